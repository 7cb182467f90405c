// Writes the seeds of the `archive` target that begin with a program image: unsigned
// and signed installers in miniature, and the damaged variants the signed-file and
// checksum code must tell apart. Built with the host tests; to write them again:
//
//   build/host/fuzz/make_archive_seeds fuzz/corpus/archive
//
// Each seed is a 512-byte program image (MZ, a PE32 header with 16 data
// directories, code-like bytes), a masked stored file, an inline entry and the
// directory, its CRC and checksum sealed; a signed one has the signer's zeros and a
// small certificate table after that. The target picks the copy flags from an input's last byte, so the
// tables end in different bytes.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/signed_file.h"
#include "codec/crc32.h"
#include "startup/cipher.h"
#include "startup/image_checksum.h"

namespace {

typedef std::vector<unsigned char> Bytes;

const uint32_t peAt = 0x40;
const uint32_t imageSize = 512;

Bytes pseudoRandom(size_t n, uint32_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    b[i] = (unsigned char)seed;
  }
  return b;
}

void put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + (size_t)i] = (unsigned char)(v >> (8 * i));
}

// magic 0x10B is PE32, 0x20B PE32+; directories is the optional header's count.
Bytes programImage(uint16_t magic = 0x10B, uint32_t directories = 16) {
  Bytes image(imageSize, 0);
  image[0] = 'M';
  image[1] = 'Z';
  put32(image, 0x3C, peAt);
  memcpy(&image[peAt], "PE\0\0", 4);
  image[peAt + 4] = 0x4C;  // i386
  image[peAt + 5] = 0x01;
  const uint32_t optional = peAt + 24;
  image[optional] = (unsigned char)magic;
  image[optional + 1] = (unsigned char)(magic >> 8);
  put32(image, optional + (magic == 0x20B ? 108 : 92), directories);
  const Bytes code = pseudoRandom(imageSize - 0x180, 7);
  memcpy(&image[0x180], code.data(), code.size());
  return image;
}

ArchiveEntry record(const char* name, uint8_t kind, uint8_t mask, uint32_t offset, int32_t size) {
  ArchiveEntry e;
  memset(&e, 0, sizeof e);
  strncpy(e.name, name, sizeof e.name);
  e.kind = kind;
  e.maskByte = mask;
  e.dataOffset = offset;
  e.storedSize = size;
  e.extractedSize = size;
  e.configPosition = -1;
  e.recordSize = 40;
  e.magic = archiveEntryMagic;
  return e;
}

// Records in order of addition, enciphered in file order, as the writer does.
Bytes directory(std::vector<ArchiveEntry> records) {
  records[0].countOrLength = (uint8_t)records.size();
  Bytes out;
  for (size_t i = records.size(); i-- > 0;) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(&records[i]);
    out.insert(out.end(), p, p + sizeof(ArchiveEntry));
  }
  cipherSetKey(directoryKey);
  cipherApply(out.data(), (uint32_t)out.size(), 1);
  return out;
}

// Where the security entry is, or would be in a PE32 header that had room for it.
uint32_t securityEntry(const Bytes& file) {
  const uint32_t entry = imageSecurityEntry(file.data(), (uint32_t)file.size());
  return entry != 0 ? entry : peAt + 24 + 96 + 8 * 4;
}

void writeChecksum(Bytes& file, uint32_t value) {
  put32(file, imageChecksumField(file.data(), (uint32_t)file.size()), value);
}

void sealChecksum(Bytes& file) {
  const uint32_t field = imageChecksumField(file.data(), (uint32_t)file.size());
  writeChecksum(file, imageChecksum(file.data(), (uint32_t)file.size(), field));
}

// The tag and the CRC of an unsigned file, as sealing writes them: the checksum
// field, the security entry and the CRC's own bytes taken as zero.
void sealCrc(Bytes& file) {
  put32(file, fileCrcTagOffset, fileCrcTag);
  Bytes zeroed = file;
  put32(zeroed, imageChecksumField(file.data(), (uint32_t)file.size()), 0);
  const uint32_t entry = imageSecurityEntry(file.data(), (uint32_t)file.size());
  if (entry != 0) {
    put32(zeroed, entry, 0);
    put32(zeroed, entry + 4, 0);
  }
  put32(zeroed, fileCrcOffset, 0);
  put32(file, fileCrcOffset, Crc32Update(0, zeroed.data(), (uint32_t)zeroed.size()));
}

// Exchanges two unequal bytes at offsets of the same parity (a search moves on by
// two while they are equal): the checksum stays, the CRC does not.
void swapKeepingSum(Bytes& file, size_t at, size_t other) {
  while (file[at] == file[other]) other += 2;
  const unsigned char c = file[at];
  file[at] = file[other];
  file[other] = c;
}

// MAIN (the image), File1 (61 bytes masked with 0x21), an inline Note, then `gap`
// zeros and the directory; the CRC and the checksum written for the whole file.
Bytes installer(const Bytes& image, size_t gap) {
  Bytes file = image;
  const Bytes payload = pseudoRandom(61, 3);
  for (unsigned char c : payload) file.push_back(c ^ 0x21);
  ArchiveEntry note = record("Note", entryInline, 0, 0, 0);
  note.countOrLength = 5;
  memcpy(reinterpret_cast<unsigned char*>(&note) + inlineDataOffset, "hello", 5);
  const Bytes dir = directory({record("MAIN", entryStored, 0, 0, (int32_t)image.size()),
                               record("File1", entryStored, 0x21, imageSize, (int32_t)payload.size()),
                               note});
  file.insert(file.end(), gap, 0);
  file.insert(file.end(), dir.begin(), dir.end());
  sealCrc(file);
  sealChecksum(file);
  return file;
}

// As a signing tool does: zeros to a multiple of 8, the table, the security entry
// naming it, the checksum over everything. Returns the table's start.
uint32_t sign(Bytes& file, unsigned char lastByte, uint32_t tableSize = 48) {
  while (file.size() % 8 != 0) file.push_back(0);
  const uint32_t start = (uint32_t)file.size();
  Bytes table = pseudoRandom(tableSize, 5);
  put32(table, 0, tableSize);  // WIN_CERTIFICATE: length, revision 2.0, PKCS#7
  table[4] = 0x00;
  table[5] = 0x02;
  table[6] = 0x02;
  table[7] = 0x00;
  table.back() = lastByte;
  file.insert(file.end(), table.begin(), table.end());
  put32(file, securityEntry(file), start);
  put32(file, securityEntry(file) + 4, tableSize);
  sealChecksum(file);
  return start;
}

// The gap that leaves the signer `pad` zeros to add.
size_t gapForPad(size_t pad) {
  const size_t length = installer(programImage(), 0).size();
  return (8 - (length + pad) % 8) % 8;
}

// An archive of MAIN alone whose image names a table of the directory's 40 bytes
// right after itself, with 8 bytes in between that no entry uses: the file itself
// is unsigned (the table would end 8 bytes short of its end), but a copy of MAIN
// into an archive of its own ends exactly where the named table would.
Bytes copyEndsAtTable() {
  Bytes image = programImage();
  const uint32_t entry = imageSecurityEntry(image.data(), (uint32_t)image.size());
  put32(image, entry, imageSize);
  put32(image, entry + 4, 40);
  // The target copies with flags chosen by the last byte; 0, 1 and 3 of 8 copy the
  // image unchanged. The record's unused configuration position picks that byte.
  for (int32_t position = -1;; --position) {
    ArchiveEntry main = record("MAIN", entryStored, 0, 0, (int32_t)imageSize);
    main.configPosition = position;
    const Bytes dir = directory({main});
    const unsigned selector = dir.back() % 8;
    if (selector != 0 && selector != 1 && selector != 3) continue;
    Bytes file = image;
    file.insert(file.end(), 8, 0);
    file.insert(file.end(), dir.begin(), dir.end());
    sealChecksum(file);
    return file;
  }
}

// MAIN is only the first 72 bytes of an image whose header (at 0x40) reaches 92
// bytes further; two 4-byte entries follow, then the directory. In a copy of all
// three, the header's checksum field falls into the copy's directory: sealing the
// copy as the uninstaller is sealed must not write there.
Bytes sealPastImage() {
  Bytes data(80, 0x11);
  data[0] = 'M';
  data[1] = 'Z';
  put32(data, 0x3C, peAt);
  memcpy(&data[peAt], "PE\0\0", 4);
  for (int32_t position = -1;; --position) {
    ArchiveEntry main = record("MAIN", entryStored, 0, 0, 72);
    main.configPosition = position;
    const Bytes dir = directory({main, record("A1", entryStored, 0, 72, 4), record("A2", entryStored, 0, 76, 4)});
    const unsigned selector = dir.back() % 8;
    if (selector != 0 && selector != 1 && selector != 3) continue;  // MAIN copied as it is
    Bytes file = data;
    file.insert(file.end(), dir.begin(), dir.end());
    return file;
  }
}

bool save(const std::string& folder, const char* name, const Bytes& b) {
  FILE* f = fopen((folder + "/" + name).c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = fwrite(b.data(), 1, b.size(), f) == b.size();
  return fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: make_archive_seeds FOLDER\n");
    return 2;
  }
  const std::string out = argv[1];
  bool ok = true;

  const Bytes plain = installer(programImage(), gapForPad(0));
  ok = ok && save(out, "image-unsigned.exe", plain);
  Bytes b = plain;
  writeChecksum(b, 0);
  ok = ok && save(out, "image-unsigned-checksum-0.exe", b);
  b = plain;
  writeChecksum(b, imageChecksum(b.data(), (uint32_t)b.size(), imageChecksumField(b.data(), (uint32_t)b.size())) + 1);
  ok = ok && save(out, "image-unsigned-checksum-wrong.exe", b);

  // Damage that keeps the checksum: only the CRC sees it.
  b = plain;
  swapKeepingSum(b, imageSize + 4, imageSize + 30);
  ok = ok && save(out, "image-crc-swap-in-stored-file.exe", b);
  b = plain;
  swapKeepingSum(b, 0x190, 0x1F0);
  ok = ok && save(out, "image-crc-swap-in-image.exe", b);
  b = plain;
  {
    size_t at = 0x1A0, other = imageSize + 8;
    while (b[at] == 0xFF || b[other] == 0) at += 2, other += 2;
    ++b[at];
    --b[other];
  }
  ok = ok && save(out, "image-crc-compensating-flips.exe", b);
  b = plain;
  put32(b, fileCrcTagOffset, 0);
  sealChecksum(b);
  ok = ok && save(out, "image-crc-tag-cleared.exe", b);

  // Signed, with every number of zeros the signer may add.
  for (size_t pad = 0; pad < 8; ++pad) {
    b = installer(programImage(), gapForPad(pad));
    sign(b, (unsigned char)pad);
    ok = ok && save(out, ("image-signed-pad" + std::to_string(pad) + ".exe").c_str(), b);
  }

  Bytes signedFile = installer(programImage(), gapForPad(3));
  const uint32_t table = sign(signedFile, 0x13);
  const uint32_t entry = securityEntry(signedFile);
  struct Variant {
    const char* name;
    void (*change)(Bytes&, uint32_t entry, uint32_t table);
  } variants[] = {
      {"image-signed-checksum-0.exe", [](Bytes& f, uint32_t, uint32_t) { writeChecksum(f, 0); }},
      {"image-signed-checksum-wrong.exe",
       [](Bytes& f, uint32_t, uint32_t) {
         const uint32_t field = imageChecksumField(f.data(), (uint32_t)f.size());
         writeChecksum(f, imageChecksum(f.data(), (uint32_t)f.size(), field) ^ 0x100);
       }},
      {"image-signed-table-not-at-end.exe",
       [](Bytes& f, uint32_t, uint32_t) {
         f.insert(f.end(), {1, 2, 3, 4, 5, 6, 7, 8});
         sealChecksum(f);
       }},
      {"image-signed-size-plus-1.exe", [](Bytes& f, uint32_t e, uint32_t) { put32(f, e + 4, 49); sealChecksum(f); }},
      {"image-signed-size-minus-1.exe", [](Bytes& f, uint32_t e, uint32_t) { put32(f, e + 4, 47); sealChecksum(f); }},
      {"image-signed-start-plus-1.exe",
       [](Bytes& f, uint32_t e, uint32_t t) {
         put32(f, e, t + 1);
         put32(f, e + 4, 47);
         sealChecksum(f);
       }},
      {"image-signed-start-minus-1.exe",
       [](Bytes& f, uint32_t e, uint32_t t) {
         put32(f, e, t - 1);
         put32(f, e + 4, 49);
         sealChecksum(f);
       }},
      {"image-signed-zeros-damaged.exe",
       [](Bytes& f, uint32_t, uint32_t t) {
         f[t - 2] = 0x40;
         sealChecksum(f);
       }},
  };
  for (const Variant& v : variants) {
    b = signedFile;
    v.change(b, entry, table);
    ok = ok && save(out, v.name, b);
  }
  b = signedFile;
  swapKeepingSum(b, imageSize + 2, imageSize + 40);
  ok = ok && save(out, "image-signed-crc-swap.exe", b);

  // The table gone but still named: an unsigned file whose directory ends it.
  b = installer(programImage(), gapForPad(0));
  b.resize(sign(b, 0));
  sealChecksum(b);
  ok = ok && save(out, "image-signed-table-cut.exe", b);

  // Headers the security entry is found in, or not.
  b = installer(programImage(0x20B), gapForPad(1));
  sign(b, 0x2B);
  ok = ok && save(out, "image-signed-pe32plus.exe", b);
  b = installer(programImage(0x10B, 4), gapForPad(2));
  sign(b, 0x0A);
  ok = ok && save(out, "image-signed-no-security-directory.exe", b);

  ok = ok && save(out, "regression-copy-ends-at-table.exe", copyEndsAtTable());
  ok = ok && save(out, "regression-seal-past-image.exe", sealPastImage());
  if (!ok) fprintf(stderr, "make_archive_seeds: cannot write into %s\n", out.c_str());
  return ok ? 0 : 1;
}
