// Installers that a publisher has signed, and the checksum that covers a whole file.
//
// A signing tool (osslsigncode, signtool) appends a certificate table after our
// directory, names it in the image's security directory and rewrites the image's
// checksum for the whole signed file:
//
//   offset 0                                                            end of file
//   +-----------+------------------+-----------+-------+-------------------------+
//   | program   | entry data       | directory | 0..7  | certificate table       |
//   | image     |                  |           | zeros | (named by the security  |
//   | (MAIN)    |                  |           |       |  directory entry)       |
//   +-----------+------------------+-----------+-------+-------------------------+
//   | CheckSum: the whole file     ^ the archive ends here
//   | security entry: {table start, table size}, ending at the end of the file
//
// The signer pads the file with zeros to a multiple of 8 before the table; mksetup
// writes installers whose length is already one, so for them the archive ends right
// at the table. A file whose security entry names no table that ends the file is
// read as an unsigned one: its archive ends at its last byte, exactly as before.
//
// The checksum is the program image's own (startup/image_checksum.h) taken over
// every byte of the file. mksetup writes it for the installer; the installer checks
// it before its welcome; the uninstaller that an installation assembles is sealed
// with it as well, its copied signature entry cleared.
//
// Being a sum, the checksum misses two bytes exchanged or two bits flipped the
// opposite way. So the file also carries a CRC-32 (codec/crc32.h) of every byte
// from its start to the archive's end, kept in reserved words of the image's DOS
// header that no loader reads:
//
//   0x34  tag "CRC1": the file carries the CRC (a file without it is refused)
//   0x38  the CRC, little-endian
//
// The CRC takes as zero the bytes a signing tool rewrites (the checksum field and
// the security entry) and its own four bytes; whatever follows the archive's end
// (the signer's zeros and certificate table) lies outside it. It is written before
// the checksum, which then covers it like every other byte.
#pragma once

#include <cstdint>

#include "platform/win32file.h"

const uint32_t signatureAlignment = 8;  // a certificate table starts at a multiple of 8
const int archiveEndCandidates = 8;     // the table itself, or up to 7 zeros before it

// Where a file's directory may end, nearest the end of the file first.
struct ArchiveEnds {
  uint32_t end[archiveEndCandidates];
  int count;            // at least 1 for a file that could be read
  uint32_t tableStart;  // the certificate table of a signed file; 0 when unsigned
  uint32_t tableSize;
};

// Fills ends for an open file. Returns 1, or 0 when the file cannot be read or is
// 4 GiB or larger. An unsigned file has the one candidate: its size.
int archiveFindEnds(HANDLE file, ArchiveEnds* ends);

// The whole-file checksum of an open program image: stored gets the header's
// field, computed the sum over every byte. Returns 1, or 0 when the file is no
// program image or cannot be read whole.
int fileChecksum(HANDLE file, uint32_t* stored, uint32_t* computed);

// 1 when the open file is a program image that carries no checksum (0) or the
// right one for all its bytes; 0 otherwise.
int fileChecksumSound(HANDLE file);

const uint32_t fileCrcTagOffset = 0x34;
const uint32_t fileCrcOffset = 0x38;
const uint32_t fileCrcTag = 0x31435243;  // "CRC1"

// The whole-file CRC of an open program image whose archive ends at end (at most
// the file's size): stored gets the value in its header, computed the CRC of bytes
// 0..end as described above. Returns 1, or 0 when the file is no program image,
// carries no CRC tag, or cannot be read up to end.
int fileCrc(HANDLE file, uint32_t end, uint32_t* stored, uint32_t* computed);

// 1 when the open input archive's file carries the tag and the right CRC for its
// bytes up to the archive's end; 0 otherwise, or when no input archive is open.
int archiveCrcSound(void);

// Makes a program image written here whole: clears its security entry (a copied one
// would name a certificate table that is not in this file), writes the tag and the
// CRC of the whole file, then its checksum. imageBytes is the length of the image at the file's start, as
// copied: a header whose checksum field, security entry or CRC lies past it is no header
// of that image, and writing there would change what follows it (the archive's
// other entries or its directory). Returns 1, or 0 when the file cannot be read or
// written, is no program image, or its header reaches past imageBytes.
int sealProgramFile(const char* path, uint32_t imageBytes = 0xFFFFFFFFu);
