/*
 * Rebuilds the installer with a signed uninstaller as its last entry. addSignedUninstaller
 * assembles the uninstaller from the built installer into a scratch file, runs the publisher's
 * command to sign it into a second one, and has checkSignedCopy compare the two. It then copies
 * every installer entry and the signed copy into a new file, which is renamed over the original.
 * Partial removes scratch and half-written files on every return, and ArchiveSession resets the
 * archive layer's shared state whenever a block of archive calls is left.
 */
#include "tools/mksetup/publish/signed_uninstaller.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "archive/archive.h"
#include "archive/signed_file.h"
#include "archive/uninstaller_image.h"
#include "startup/image_checksum.h"
#include "tools/artgen/artwork.h"
#include "tools/mksetup/builder/build_output.h"
#include "tools/mksetup/examine/installer_file.h"
#include "tools/mksetup/publish/sign_command.h"

namespace mksetup {

namespace {

// Little-endian: bytes 78 56 34 12 give 0x12345678. at + 3 must lie inside b.
uint32_t get32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

bool readAll(const std::string& path, std::vector<uint8_t>& out) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  out.clear();
  uint8_t buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) out.insert(out.end(), buffer, buffer + n);
  const bool ok = !ferror(f);
  fclose(f);
  return ok;
}

// A partial file of this build: removed on every way out unless kept.
struct Partial {
  std::string path;
  int token;
  bool keep = false;
  // Any file already at the path is removed first, so a stale copy cannot pass for one this build
  // wrote.
  explicit Partial(const std::string& p) : path(p), token(notePartial(p)) { unlink(p.c_str()); }
  ~Partial() {
    if (!keep) unlink(path.c_str());
    forgetPartial(token);
  }
};

struct ArchiveSession {
  ~ArchiveSession() { archiveReset(); }
};

}  // namespace

std::string checkSignedCopy(const std::string& unsignedPath, const std::string& signedPath) {
  std::vector<uint8_t> plain, sign;
  if (!readAll(unsignedPath, plain)) return "cannot read the assembled uninstaller " + unsignedPath;
  if (!readAll(signedPath, sign)) return "the sign command wrote no " + signedPath;
  // A result of 0 means the image has no such field. The checksum field must also sit at the same
  // offset in both files.
  const uint32_t field = imageChecksumField(sign.data(), uint32_t(sign.size()));
  const uint32_t entry = imageSecurityEntry(sign.data(), uint32_t(sign.size()));
  if (field == 0 || entry == 0 || field != imageChecksumField(plain.data(), uint32_t(plain.size())))
    return "the signed uninstaller is no longer the same program image";
  const uint32_t start = get32(sign, entry), size = get32(sign, entry + 4);
  if (start == 0 || size == 0) return "the sign command's output carries no signature";
  // The table must end the file and start at or after the end of the assembled bytes, with fewer
  // than signatureAlignment bytes between. This also makes the signed copy the longer one, so the
  // loops below stay inside it.
  if (uint64_t(start) + size != sign.size() || start < plain.size() || start - plain.size() >= signatureAlignment)
    return "the signed uninstaller holds more than the uninstaller and a signature that ends it";
  // Every byte outside the 4 checksum bytes and the 8 bytes of the security entry (offset, then
  // size) must be unchanged.
  for (size_t i = 0; i < plain.size(); ++i) {
    const bool rewritten = (i >= field && i < field + 4) || (i >= entry && i < entry + 8);
    if (!rewritten && plain[i] != sign[i])
      return "the signed uninstaller differs from the assembled one at byte " + std::to_string(i);
  }
  for (size_t i = plain.size(); i < start; ++i)
    if (sign[i] != 0) return "the signed uninstaller has other bytes than zeros before its signature";
  // WIN_CERTIFICATE: length, revision 0x0200, type 2 (PKCS#7 signed data).
  if (size < 8 || get32(sign, start) > size || get32(sign, start) < 8 || get32(sign, start + 4) != 0x00020200)
    return "the signed uninstaller's certificate table is no Authenticode signature";
  InstallerDirectory directory, original;
  std::string problem = readDirectory(signedPath, directory);
  if (!problem.empty()) return "the signed uninstaller's directory does not read: " + problem;
  problem = readDirectory(unsignedPath, original);
  if (!problem.empty()) return "the assembled uninstaller's directory does not read: " + problem;
  // Both directories must list as many entries, and the signed one must record the signature where
  // the security entry puts it.
  if (directory.count != original.count || directory.signatureStart != start)
    return "the signed uninstaller's directory is not the assembled one's";
  if (!wholeFileChecksumMatches(signedPath)) return "the signed uninstaller's checksum does not match its bytes";
  if (!wholeFileCrcMatches(signedPath, directory.archiveEnd))
    return "the signed uninstaller's CRC does not match its bytes";
  return "";
}

std::string addSignedUninstaller(const std::string& partPath, const std::string& signCommand,
                                 const std::string& scratch) {
  std::vector<const char*> pictures;
  for (const art::ArtworkInfo& a : art::artworkInfo) pictures.push_back(a.name);
  pictures.push_back(nullptr);

  // Neither scratch file is ever kept, so both are removed however the function returns.
  Partial plain(scratch + "/uninst.exe"), sign(scratch + "/uninst-signed.exe");
  {
    ArchiveSession session;
    archiveReset();
    HANDLE in = archiveOpen(partPath.c_str());
    if (in == INVALID_HANDLE_VALUE) return "cannot read back " + partPath;
    const int ok = assembleUninstaller(plain.path.c_str(), pictures.data());
    archiveClose(in);
    if (!ok) return "cannot assemble the uninstaller into " + plain.path;
  }

  std::string problem;
  const std::vector<std::string> words = signCommandWords(signCommand, plain.path, sign.path, &problem);
  if (!problem.empty()) return problem;
  problem = runSignCommand(words);
  if (!problem.empty()) return problem;
  problem = checkSignedCopy(plain.path, sign.path);
  if (!problem.empty()) return problem;

  // The installer again, every entry as it is, then UNINST.
  InstallerDirectory directory;
  problem = readDirectory(partPath, directory);
  if (!problem.empty()) return "the written installer does not read back: " + problem;
  // UNINST takes one more record, so a directory already holding archiveWritableRecords entries
  // has no room.
  if (directory.count >= archiveWritableRecords)
    return "the installer has no room for the signed uninstaller: its directory holds " +
           std::to_string(archiveWritableRecords) + " entries at most";
  Partial again(partPath + ".signed");
  {
    ArchiveSession session;
    archiveReset();
    HANDLE in = archiveOpen(partPath.c_str());
    // The output is created only when the input opened. Once ok is false the remaining copies are
    // skipped, yet each opened handle is still closed.
    HANDLE out = in == INVALID_HANDLE_VALUE ? INVALID_HANDLE_VALUE : archiveCreate(again.path.c_str());
    int ok = out != INVALID_HANDLE_VALUE;
    for (const ArchiveEntry& e : directory.entries)
      if (ok) ok = e.kind == entryInline ? archiveCopyInline(entryName(e).c_str()) : archiveCopyEntry(entryName(e).c_str(), 0);
    ok = ok && archiveAddFile(sign.path.c_str(), uninstallerEntryName, 0) && archiveAlignOutput(signatureAlignment);
    if (out != INVALID_HANDLE_VALUE) archiveClose(out);
    if (in != INVALID_HANDLE_VALUE) archiveClose(in);
    ok = ok && archiveOutputWritten() && sealProgramFile(again.path.c_str());
    if (!ok) return "cannot write the installer with the signed uninstaller to " + again.path;
  }
  // partPath is replaced only here, so every earlier return leaves it as it was and removes the
  // half-written copy.
  if (rename(again.path.c_str(), partPath.c_str()) != 0)
    return "cannot rename " + again.path + " to " + partPath + ": " + strerror(errno);
  // Kept so the destructor does not unlink the path; it still calls forgetPartial.
  again.keep = true;
  return "";
}

}  // namespace mksetup
