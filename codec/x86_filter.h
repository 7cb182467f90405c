// The inverse of the x86 branch converter that the host tool applies to program code
// before LZMA compression: a near CALL (E8) or JMP (E9) holds a displacement relative
// to the next instruction, which the converter turned into an absolute address, so
// that calls to one function look alike wherever they are and compress better. This
// turns them back. The converter is xz's x86 filter with start offset 0; its rules
// about which E8/E9 bytes it took for instructions are followed to the byte.
#pragma once

#include "platform/win32file.h"

struct X86FilterState {
  DWORD start;   // stream offset of the next call's first byte
  DWORD lastAt;  // stream offset of the last E8/E9 byte looked at
  DWORD mask;    // which of the three bytes before lastAt were E8/E9 bytes left alone
};

// A state for the start of a stream.
void X86FilterBegin(X86FilterState* state);

// Converts data[0..size) in place, the bytes that follow it in the stream coming in
// the next call. Returns how many bytes at the start are final; the others (at
// most four, which may still be part of an instruction) must be passed again at
// the front of the next call. At the end of the stream those are final as they are.
DWORD X86FilterDecode(unsigned char* data, DWORD size, X86FilterState* state);
