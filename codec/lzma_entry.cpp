// Expanding and checking LZMA entries: the SDK's decoder fed from the input in
// pieces, its output passed through the x86 converter's or the text transform's
// inverse when the entry says so, written with the codec's hooks, and every byte
// read counted into the check.
#include "codec/lzma_entry.h"

#include <stdlib.h>

#include "LzmaDec.h"
#include "codec/codec_internal.h"
#include "codec/crc32.h"
#include "codec/text_filter.h"
#include "codec/x86_filter.h"

namespace {

const DWORD inputPiece = 16384;
const DWORD outputPiece = 65536;

unsigned char lzmaInput[inputPiece];
// Four bytes more than a piece: what the converter could not finish yet stays at the
// front for the next one.
unsigned char lzmaOutput[outputPiece + 4];

void* allocate(void*, size_t size) { return malloc(size); }
void release(void*, void* address) { free(address); }
ISzAlloc allocator = {allocate, release};

inline DWORD load32(const unsigned char* p) {
  return (DWORD)p[0] | (DWORD)p[1] << 8 | (DWORD)p[2] << 16 | (DWORD)p[3] << 24;
}

// Reads exactly count bytes; a short read is a damaged (cut) entry.
int readAll(HANDLE input, unsigned char* buffer, DWORD count) {
  DWORD got = 0;
  return count == 0 || (ReadFile(input, buffer, count, &got, nullptr) && got == count);
}

// Writes n expanded bytes as the block stream's writer does: to memoryOutput within
// its room, or to the output file, failing the run at the first refusal.
void writeOut(const unsigned char* bytes, DWORD n) {
  CodecContext& x = codecContext;
  if (n == 0 || x.failed) return;
  if (tickHook) tickHook();
  if (x.failed) return;
  if (outputHook) {
    if (!outputHook(const_cast<unsigned char*>(bytes), n)) {
      codecFail(codecFailWriteShort);
      return;
    }
  } else if (memoryOutput) {
    if (n > x.memoryRoom) {
      codecFail(codecFailOutputFull);
      return;
    }
    memcpy(memoryOutput, bytes, n);
    memoryOutput += n;
    x.memoryRoom -= n;
  } else {
    DWORD written = 0;
    const BOOL ok = WriteFile(x.output, bytes, n, &written, nullptr);
    if (written > n) written = n;
    if (!ok || written < n) {
      const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
      codecFail(codecFailWriteShort);
      if (codecFailure.kind == codecFailWriteShort) codecFailure.writeError = error;
    }
    n = written;
  }
  totalWritten += n;
  if (writeHook) writeHook(n);
}

int textSink(const unsigned char* bytes, DWORD count) {
  writeOut(bytes, count);
  return !codecContext.failed;
}

// Reads and checks the header; the check value starts over the fields after it.
int beginEntry(HANDLE input, DWORD storedSize, LzmaHeader* header, DWORD* crc) {
  unsigned char bytes[lzmaTextHeaderSize];
  DWORD count = lzmaHeaderSize;
  int ok = storedSize >= count && readAll(input, bytes, count);
  if (ok && bytes[4] == lzmaFilterText) {
    count = lzmaTextHeaderSize;
    ok = storedSize >= count && readAll(input, bytes + lzmaHeaderSize, count - lzmaHeaderSize);
  }
  if (!ok || !LzmaReadHeader(bytes, count, header)) {
    codecFail(codecFailEntryHeader);
    return 0;
  }
  *crc = Crc32Update(0, bytes + 4, count - 4);
  codecContext.streamOffset = count;
  return 1;
}

// The stream of an entry whose header was read: decoded piece by piece until the
// size is reached, which must be exactly where the input ends.
void expandStream(HANDLE input, DWORD storedSize, const LzmaHeader& header, DWORD* crc) {
  CodecContext& x = codecContext;
  unsigned char properties[LZMA_PROPS_SIZE];
  properties[0] = header.properties;
  // A dictionary larger than the data is never used: the stream decodes the same.
  const DWORD filtered = header.filteredSize;
  DWORD dictionary = header.dictionary < filtered ? header.dictionary : filtered;
  for (int i = 0; i < 4; ++i) properties[1 + i] = (unsigned char)(dictionary >> (8 * i));
  CLzmaDec decoder;
  LzmaDec_Construct(&decoder);
  if (LzmaDec_Allocate(&decoder, properties, LZMA_PROPS_SIZE, &allocator) != SZ_OK) {
    codecFail(codecFailNoMemory);
#ifdef _WIN32
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
#endif
    return;
  }
  LzmaDec_Init(&decoder);
  X86FilterState filter;
  X86FilterBegin(&filter);
  const int convert = (header.filters & lzmaFilterX86) != 0;
  const int text = (header.filters & lzmaFilterText) != 0;
  TextFilterBegin(header.size, textSink);

  DWORD inputLeft = storedSize - header.headerSize;
  DWORD outputLeft = filtered;
  DWORD have = 0, used = 0;  // bytes in lzmaInput, and those the decoder took
  DWORD pending = 0;         // bytes at the front of lzmaOutput not yet final
  DWORD tickBytes = 0;       // bytes expanded since the last tick
  ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
  while (!x.failed && outputLeft > 0) {
    if (used == have) {
      have = inputLeft < inputPiece ? inputLeft : inputPiece;
      used = 0;
      if (have == 0 || !readAll(input, lzmaInput, have)) {
        // The input ends before the size is reached.
        codecFail(codecFailCodedData);
        break;
      }
      inputLeft -= have;
      *crc = Crc32Update(*crc, lzmaInput, have);
      if (tickHook) tickHook();
      if (x.failed) break;
    }
    SizeT produced = outputPiece < outputLeft ? outputPiece : outputLeft;
    SizeT taken = have - used;
    const ELzmaFinishMode finish = produced == outputLeft ? LZMA_FINISH_END : LZMA_FINISH_ANY;
    const SRes result = LzmaDec_DecodeToBuf(&decoder, lzmaOutput + pending, &produced,
                                            lzmaInput + used, &taken, finish, &status);
    used += (DWORD)taken;
    x.streamOffset += (DWORD)taken;
    if (result != SZ_OK || (produced == 0 && taken == 0)) {
      codecFail(codecFailCodedData);
      break;
    }
    outputLeft -= (DWORD)produced;
    // The tick hook keeps its cadence of the block codec, about one call per 1024
    // bytes moved: the installer's message pump counts on it to stay responsive.
    tickBytes += (DWORD)produced;
    for (; tickBytes >= TICK_BYTES && !x.failed; tickBytes -= TICK_BYTES)
      if (tickHook) tickHook();
    if (x.failed) break;
    DWORD filled = pending + (DWORD)produced;
    DWORD final = convert ? X86FilterDecode(lzmaOutput, filled, &filter) : filled;
    if (outputLeft == 0) final = filled;
    if (!text) writeOut(lzmaOutput, final);
    else if (!TextFilterDecode(lzmaOutput, final) && !x.failed) codecFail(codecFailCodedData);
    pending = filled - final;
    if (pending > 0) memmove(lzmaOutput, lzmaOutput + final, pending);
  }
  // Bytes after the size would belong to no one: the stream must end with it.
  if (!x.failed && (used != have || inputLeft != 0 ||
                    status != LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK || (text && !TextFilterEnd())))
    codecFail(codecFailCodedData);
  LzmaDec_Free(&decoder, &allocator);
}

}  // namespace

int LzmaReadHeader(const unsigned char* bytes, DWORD count, LzmaHeader* header) {
  if (count < lzmaHeaderSize) return 0;
  header->check = load32(bytes);
  header->filters = bytes[4];
  header->properties = bytes[5];
  header->dictionary = load32(bytes + 6);
  header->size = load32(bytes + 10);
  header->filteredSize = header->size;
  header->headerSize = lzmaHeaderSize;
  if (header->filters == lzmaFilterText) {
    if (count < lzmaTextHeaderSize) return 0;
    header->filteredSize = load32(bytes + 14);
    header->headerSize = lzmaTextHeaderSize;
  }
  const DWORD f = header->filteredSize;
  const unsigned lc = header->properties % 9, lp = header->properties / 9 % 5;
  return header->filters <= lzmaFilterText && header->properties < 9 * 5 * 5 && lc + lp <= 4 &&
         header->dictionary <= lzmaMaxDictionary && header->size <= 0x7FFFFFFF &&
         (f <= textMaxListBytes || (f - textMaxListBytes + 1) / 2 <= header->size);
}

int LzmaCheckEntry(HANDLE input, DWORD storedSize, DWORD expandedSize) {
  codecBeginRun(input, INVALID_HANDLE_VALUE, 0);
  LzmaHeader header;
  DWORD crc = 0;
  if (beginEntry(input, storedSize, &header, &crc)) {
    if (header.size != expandedSize) codecFail(codecFailEntryHeader);
    DWORD left = storedSize - header.headerSize;
    while (left > 0 && !codecContext.failed) {
      const DWORD n = left < inputPiece ? left : inputPiece;
      if (!readAll(input, lzmaInput, n)) codecFail(codecFailCodedData);
      crc = Crc32Update(crc, lzmaInput, n);
      left -= n;
    }
    if (!codecContext.failed && crc != header.check) codecFail(codecFailEntryCheck);
  }
  return codecCloseRun();
}

int LzmaExpandEntry(HANDLE input, HANDLE output, DWORD storedSize) {
  codecBeginRun(input, output, 0);
  LzmaHeader header;
  DWORD crc = 0;
  if (beginEntry(input, storedSize, &header, &crc)) {
    if (header.filteredSize == 0 && header.filters != lzmaFilterText) {
      // Nothing to decode: the stream is the encoder's flush alone; read it for the check.
      DWORD left = storedSize - header.headerSize;
      if (left > inputPiece || !readAll(input, lzmaInput, left)) codecFail(codecFailCodedData);
      else crc = Crc32Update(crc, lzmaInput, left);
    } else {
      expandStream(input, storedSize, header, &crc);
    }
    if (!codecContext.failed && crc != header.check) codecFail(codecFailEntryCheck);
  }
  return codecCloseRun();
}
