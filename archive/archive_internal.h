// State and helpers that the archive's source files share; not for callers.
#pragma once

#include "archive/archive.h"
#include "platform/utf8_api.h"

// Records are kept in order of addition: records[0] is the one that ends the file.
struct ArchiveDirectory {
  ArchiveEntry records[archiveMaxRecords];
  int count;
};

// The directories are kept apart from the handles: starting as zeros, they take no
// room in the program's file, while a closed handle is INVALID_HANDLE_VALUE.
struct InputArchive {
  HANDLE handle;
  uint32_t end;  // where the directory ends: the file's end, or a signature's start
};

struct OutputArchive {
  HANDLE handle;
  uint32_t runningOffset;  // bytes written so far; the next entry's data starts here
};

struct ConfigPatch {
  unsigned char* source;  // the plaintext record still to insert
  int32_t remaining;      // its bytes not yet inserted; 0 after every transfer
  uint32_t options;       // patchWriteOffset, patchEncipher
  int pending;            // the hook still has work in this transfer
  int done;               // the whole record went in (or no patch was asked for)
  int spill;              // the record continues at the start of the next buffer
  int headerWritten;      // the counter below has stopped at the placeholder
  int32_t position;       // bytes seen so far, then the placeholder's offset
};

extern InputArchive inputArchive;
extern ArchiveDirectory inputDirectory;
extern OutputArchive outputArchive;
extern ArchiveDirectory outputDirectory;
extern ConfigPatch configPatch;

// The error latch: non-zero makes the checking operations fail at once.
extern int errorLatch;
extern int stopValue;

inline void setLatchFrom(int result) { errorLatch = result ? 0 : stopValue; }

// Finds where the enciphered directory begins among the n records (file order) at
// records: only a span that starts at the directory's first byte deciphers to the
// magic at its very end, because every byte's key stream depends on all the
// plaintext before it. Tries the shortest span first. Returns the number of records
// in the first span that matched, left deciphered in place, or 0 when none did (the
// bytes are then as they were).
int findDirectorySpan(unsigned char* records, int n);

// Compares name with a 16-byte name field, ASCII letters without regard to case.
int entryNameEquals(const char* name, const char* field);

// Stores name into a 16-byte field, cut and NUL-padded.
void entryNameStore(char* field, const char* name);

// The number of data bytes of an inline record: its signed length byte, 0 when
// that is out of range.
int inlineLength(const ArchiveEntry* entry);

// Moves the file pointer to an absolute offset; 0 when the system refuses.
int seekTo(HANDLE file, uint32_t offset);

// Writes the output directory and closes the output file (writer.cpp).
void finishOutputArchive(void);

// Per-file parts of archiveReset.
void transferReset(void);
void extractReset(void);
void writerReset(void);
