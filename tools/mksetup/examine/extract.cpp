#include "tools/mksetup/examine/extract.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "archive/archive.h"
#include "archive/signed_file.h"
#include "codec/codec.h"
#include "tools/artgen/artwork.h"
#include "tools/mksetup/examine/verify.h"

namespace mksetup {

namespace {

void makeFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
    throw ExtractError("cannot create folder " + path + ": " + strerror(errno));
}

// Each file is written under a temporary name and renamed when complete.
void finish(const std::string& part, const std::string& path, int ok, std::vector<std::string>& written) {
  if (!ok || rename(part.c_str(), path.c_str()) != 0) {
    unlink(part.c_str());
    throw ExtractError("cannot write " + path);
  }
  written.push_back(path);
}

}  // namespace

std::vector<std::string> extractInstaller(const std::string& path, const std::string& folder, bool allEntries) {
  Inspection in = inspectInstaller(path);
  if (!in.problems.empty())
    throw ExtractError(path + " is damaged (" + in.problems.front() + "); run mksetup verify for details");

  makeFolder(folder);
  std::vector<std::string> written;
  archiveReset();
  codecReset();
  struct Close {
    ~Close() {
      archiveReset();
      codecReset();
    }
  } close;
  HANDLE input = archiveOpen(path.c_str());
  if (input == INVALID_HANDLE_VALUE) throw ExtractError("cannot open " + path + " as an installer");

  for (int i = 0; i < in.record.fileCount; ++i) {
    std::string dir = folder;
    if (i >= 4) {
      dir += "/Samples";
      makeFolder(dir);
    }
    // Names come from a record that passed the checks: plain names, no separators.
    std::string target = dir + "/" + recordFileName(in.record, i);
    std::string part = target + ".part";
    int ok = 1;
    if (i == 0) {
      HANDLE output = archiveCreate(part.c_str());
      ok = output != INVALID_HANDLE_VALUE && archiveCopyEntry("MAIN", 0);
      for (const art::ArtworkInfo& a : art::artworkInfo) ok = ok && archiveCopyEntry(a.name, 0);
      if (output != INVALID_HANDLE_VALUE) archiveClose(output);
      // Its directory must have gone to the file whole (a disk that fills up just
      // then leaves a file that is no archive); then, as the installer makes it:
      // without the installer's signature entry, with the checksum of its own
      // bytes, written inside the copied image only.
      ok = ok && archiveOutputWritten() && sealProgramFile(part.c_str(), uint32_t(archiveEntryStoredSize("MAIN")));
    } else {
      ok = archiveExtract(("File" + std::to_string(i)).c_str(), part.c_str());
    }
    finish(part, target, ok, written);
  }
  archiveClose(input);

  if (allEntries) {
    std::string dir = folder + "/entries";
    makeFolder(dir);
    for (const ArchiveEntry& e : in.directory.entries) {
      std::string target = dir + "/" + entryName(e);
      std::string part = target + ".part";
      std::string problem = expandEntry(path, e, part);
      if (!problem.empty()) {
        unlink(part.c_str());
        throw ExtractError("entry " + entryName(e) + ": " + problem);
      }
      finish(part, target, 1, written);
    }
  }
  return written;
}

}  // namespace mksetup
