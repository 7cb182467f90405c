// The payload archive: the enciphered directory at the end of a file, the transfer
// engine that moves entry data (raw, masked, through the codec, with the
// configuration patch), and the writer that builds a new archive.
//
// File layout (all integers little-endian):
//
//   offset 0                                                    end of file
//   +------------------------------+-------+-------+-----+-------+-------+
//   | entry data, at the absolute  | rec   | rec   | ... | rec   | rec   |
//   | offsets the records give;    | n-1   | n-2   |     | 1     | 0     |
//   | anything may lie between     |       |       |     |       | count |
//   | (the program image, say)     |       |       |     |       | magic |
//   +------------------------------+-------+-------+-----+-------+-------+
//                                  |<-- one cipher stream under "KNOT" ->|
//
//   Record 0 is the first one added; it ends the file, its byte 0 holds the number
//   of records (low 4 bits) and its magic is the only one ever checked. Walking
//   back from the end visits the records in the order they were added, which is
//   also the order of lookups: the first name that matches decides.
//
//   The writer leaves unused bytes 0, except one in record n-1 (its byte 0, or the
//   low byte of the data offset when it is inline): that one it chooses so that no
//   shorter span at the end of the file also deciphers to the magic, which would
//   make a reader take the wrong span and refuse the archive.
//
//   A file that begins with a program image may be taken for a signed one
//   (archive/signed_file.h): when its security entry names a table that ends the
//   file, a reader looks for the directory before that table. A copied image names
//   the table of the file it came from, so when that would end exactly where the
//   new directory ends, the writer puts eight zero bytes before the directory;
//   the named table then ends short of the file, which reads as unsigned.
//
// One 40-byte record (ArchiveEntry):
//
//    0  countOrLength  count (record 0) / inline length (signed, 0..16) / unused
//    1  kind           0 stored, 1 compressed (codec/codec.h), 2 LZMA
//                     (codec/lzma_entry.h), 0xFF inline; a reader takes any other
//                     value for compressed, as readers before LZMA take 2
//    2  maskByte       XOR mask of a stored entry's data (0 = none)
//    3  name[16]       NUL-padded; a 16-character name has no terminator
//   19  dataOffset     absolute offset of the first data byte     \  an inline
//   23  storedSize     bytes in the file (signed)                  |  entry keeps
//   27  extractedSize  bytes once extracted (signed)               |  up to 16
//   31  configPosition where the configuration block was patched, |  data bytes
//                      or -1                                       |  at 23..38
//   35  recordSize     40                                          |
//   36  magic          0x474C5545 ("EULG")                        /
//
// Products beyond what the directory holds (more files, sub-folders, long or
// non-ASCII names) carry, after MAIN and the pictures:
//
//   FTBL     the file table (archive/file_table.h), compressed when that is smaller
//   PRODUCT  the product's whole texts (startup/product_text.h), stored
//   FDATA    the files' data back to back, stored, at the offsets the table gives
//   UNINST   (built with --sign-command) the signed uninstaller, written as it is
//
// and their record names the uninstaller alone. An installer carries File1 or
// FDATA; the uninstaller it writes carries FTBL and PRODUCT but never FDATA.
// Products within the directory's limits carry none of these.
//
// The module keeps one input archive, one output archive, one shared extraction
// target and one configuration patch as static state, used by one thread at a time.
// Operations return 1 for success and 0 for failure; handles are Win32 HANDLEs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win32file.h"

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the archive's records are read in place and need a little-endian machine"
#endif

#pragma pack(push, 1)
struct ArchiveEntry {
  uint8_t countOrLength;
  uint8_t kind;
  uint8_t maskByte;
  char name[16];
  uint32_t dataOffset;
  int32_t storedSize;
  int32_t extractedSize;
  int32_t configPosition;
  uint8_t recordSize;
  uint32_t magic;
};
#pragma pack(pop)

static_assert(sizeof(ArchiveEntry) == 40, "a record is 40 bytes");
static_assert(offsetof(ArchiveEntry, kind) == 1, "layout");
static_assert(offsetof(ArchiveEntry, maskByte) == 2, "layout");
static_assert(offsetof(ArchiveEntry, name) == 3, "layout");
static_assert(offsetof(ArchiveEntry, dataOffset) == 19, "layout");
static_assert(offsetof(ArchiveEntry, storedSize) == 23, "layout");
static_assert(offsetof(ArchiveEntry, extractedSize) == 27, "layout");
static_assert(offsetof(ArchiveEntry, configPosition) == 31, "layout");
static_assert(offsetof(ArchiveEntry, recordSize) == 35, "layout");
static_assert(offsetof(ArchiveEntry, magic) == 36, "layout");

const uint32_t archiveEntryMagic = 0x474C5545;
const int archiveMaxRecords = 16;      // room in a directory
const int archiveWritableRecords = 15; // the count must survive the reader's 4 bits
const int archiveNameSize = 16;
const int inlineDataOffset = 23;       // inline data overlays storedSize..magic
const int inlineCapacity = 16;

const uint8_t entryStored = 0;
const uint8_t entryCompressed = 1;
const uint8_t entryLzma = 2;
const uint8_t entryInline = 0xFF;

// Kind masks of archiveFindEntry.
const int findData = 1;    // stored, compressed and LZMA entries
const int findInline = 2;  // inline entries
const int findAny = 3;

// The flags word of every transfer.
typedef uint32_t TransferFlags;
const TransferFlags XferMaskByte = 0x000000FF;    // XOR mask of raw copies / compressor input
const TransferFlags XferCompress = 0x00000100;
const TransferFlags XferExpand = 0x00000200;      // wins over XferCompress
const TransferFlags XferLzma = 0x00000400;        // the data is an LZMA entry: with XferExpand it
                                                  // is expanded as one, otherwise it is moved
                                                  // raw and its record says LZMA
const TransferFlags XferPatchConfig = 0x00001000; // fails unless the record went in whole
const TransferFlags XferUnmask = 0x00002000;      // mask before the data hook only
const TransferFlags XferToMemory = 0x01000000;
const TransferFlags XferFromMemory = 0x02000000;
const TransferFlags XferRemask = 0x08000000;      // mask before and after the data hook
const TransferFlags XferClearMask = 0x7FFFFF00;   // AND with this to drop the mask byte

// Options of archiveSetConfigPatch.
const uint32_t patchWriteOffset = 1;  // store the record's offset in its first 4 bytes
const uint32_t patchEncipher = 2;     // encipher the inserted record (default key)

// Per-operation hooks: set just before an operation, cleared by it (see each one).
typedef int (*OverwriteHook)(const char* path);          // non-zero allows replacing
typedef void (*FileOpenedHook)(HANDLE file, int32_t byteCount);
typedef void (*FileDoneHook)(HANDLE file);
extern OverwriteHook onOverwrite;
extern FileOpenedHook onFileOpened;
extern FileDoneHook onFileDone;

// ---- Directory and input archive ----------------------------------------------

// Checks every entry of the open input archive without expanding anything: its data
// lies before the directory, a stored entry's two sizes agree, a compressed entry is
// a sound block stream (the size block naming its expanded size, every block's
// magic, length and checksum, the final block ending exactly at the entry's end),
// and an LZMA entry has a sound header naming its expanded size and matches its CRC-32.
// Returns 1 when all are sound; 0 for a damaged file or no open input archive.
int archiveCheckEntries(void);

// Opens path (null: the program's own file, see archiveSetOwnFile) as the input
// archive, closing the one that is open. Returns its handle, or INVALID_HANDLE_VALUE when the file cannot be
// opened or ends in no directory. A directory is the shortest span of records at
// the end of the file that deciphers to the magic, and its count must name exactly
// that many records: a file cut at a record boundary is refused, not read short.
// In a signed file the archive ends where the certificate table begins
// (archive/signed_file.h).
HANDLE archiveOpen(const char* path);

// The running program's own file, opened once at its start: archiveOpen(nullptr)
// reads its directory through this handle, and archiveClose leaves the handle open
// (its owner closes it). INVALID_HANDLE_VALUE, as at process start: archiveOpen(nullptr)
// fails. The program never opens its own file by name again, since whoever can
// write the folder it was started from could by then have put another file there.
void archiveSetOwnFile(HANDLE file);

// Closes the input archive, or finishes the output archive (its directory is
// written); any other handle is ignored.
void archiveClose(HANDLE handle);

// The record called name (ASCII case ignored, at most 16 characters compared) of
// a kind that kindMask accepts, or null. The first record of that name decides.
const ArchiveEntry* archiveFindEntry(const char* name, int kindMask);

// Stored and extracted size of a stored or compressed entry, -1 when there is none.
int32_t archiveEntryStoredSize(const char* name);
int32_t archiveEntrySize(const char* name);

// True when both names are stored or compressed entries with the same data offset.
int archiveSameData(const char* nameA, const char* nameB);

// Copies an inline entry's data into buffer (room for 16 bytes); length gets the
// number of bytes (0 when nothing was found). Needs an open input archive.
int archiveReadInline(const char* name, unsigned char* buffer, int* length);

// The configuration record (startup/config_record.h) of the open input archive's
// program image, deciphered into *record: MAIN stored and unmasked, the block at its
// configPosition with the magic and the record's length, and the record naming that
// place as its own (configOffset). Returns 1, or 0 for an archive without one.
struct ConfigRecord;
int archiveReadConfigRecord(ConfigRecord* record);

// On: the first failure latches, and the archive operations fail at once until
// this is called again. Always clears the latch.
void archiveSetStopOnError(int on);

// Back to the state of process start: closes every handle the module holds
// (an output archive without writing its directory) and forgets every record,
// hook and patch. For tests and tools that run several jobs in one process.
void archiveReset(void);

// ---- Transfer engine ------------------------------------------------------------

// Moves *count bytes (raw) or a codec stream from source to destination as flags
// say. Source and destination are file handles, or memory addresses under
// XferFromMemory / XferToMemory. On return *count holds the bytes written.
int transferData(void* source, void* destination, int32_t* count, TransferFlags flags);

// The raw branch of transferData: 16384-byte chunks, masking, the data hook.
int copyRaw(void* source, void* destination, int32_t* count, TransferFlags flags);

// Creates path for writing (access: GENERIC_WRITE, with GENERIC_READ for a file that
// is read back as it is written); an existing file is replaced unless onOverwrite
// refuses.
HANDLE openOutputFile(const char* path, DWORD access = GENERIC_WRITE);

// Extracts the entry name of the input archive to path, or to the shared target.
int archiveExtract(const char* name, const char* path);

// The same into file, an open handle (INVALID_HANDLE_VALUE: path as above), written
// from its position and left open: a file read back through that handle cannot be
// swapped between the writing and the reading.
int archiveExtractTo(const char* name, const char* path, HANDLE file);

// With a path: every later extraction appends to that one file. Null closes it.
int archiveSetExtractTarget(const char* path);

// Reads the entry name into buffer; never writes more than maxBytes there. A
// compressed or LZMA entry whose expanded size exceeds maxBytes fails.
int archiveReadToMemory(const char* name, void* buffer, int32_t maxBytes);

// Copies the entry name of the input archive into the output archive, converting
// its storage as flags ask (mask, compress, expand, patch).
int archiveCopyEntry(const char* name, TransferFlags flags);

// Sets the record that the next XferPatchConfig transfer writes over the
// placeholder. source must stay valid (and writable when patchWriteOffset is set)
// until that transfer has run.
void archiveSetConfigPatch(unsigned char* source, int32_t length, int encipher,
                           uint32_t options);

// The data hook that XferPatchConfig installs. Returns 0 once it has nothing more
// to do in this transfer.
int configPatchHook(unsigned char* buffer, DWORD count);

// ---- Output archive -------------------------------------------------------------

// Creates path as the output archive (onOverwrite applies), finishing an open one.
HANDLE archiveCreate(const char* path);

// The record the next addition fills, or null when no more may be added.
ArchiveEntry* archiveNextSlot(void);

// Fills the next record; does nothing when there is none.
void archiveAppendEntry(const char* name, TransferFlags flags, int32_t storedSize,
                        int32_t extractedSize, uint32_t dataOffset, int32_t configPosition);

// 1 when the directory of the output archive closed last went to the file whole
// (or it had no records), 0 when that write failed, as on a full disk, or the
// finished file could not be read back to check where a reader will look for it.
int archiveOutputWritten(void);

// Writes zero bytes after the data so far until its length is a multiple of
// alignment, so that the directory, and whatever a signing tool appends after it,
// starts there. Returns 1, or 0 when no output archive is open or the write fails.
int archiveAlignOutput(uint32_t alignment);

int archiveAddFile(const char* path, const char* name, TransferFlags flags);
// With XferLzma, data is a whole LZMA entry (codec/lzma_entry.h) made elsewhere: it is
// copied as it is, and the record takes the expanded size from its header. Fails when
// that header is not sound.
int archiveAddMemory(const void* data, int32_t length, const char* name, TransferFlags flags);
int archiveAddInline(const char* name, const unsigned char* data, int length);
int archiveCopyInline(const char* name);
int archiveRenameEntry(const char* oldName, const char* newName);
int archiveAddAlias(const char* newName, const char* existingName);
