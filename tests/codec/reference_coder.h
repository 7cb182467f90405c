// A second, deliberately plain implementation of the coded bit stream: one bit and
// one byte at a time, a ring buffer with wrap-around, a linear search for the
// exchange partner and byte-by-byte string compares. The codec's fast paths are
// checked against it on many inputs.
#pragma once

#include "test_util.h"

namespace reference {

// The coded bit stream of `raw` (no framing, no size).
testutil::Bytes encode(const testutil::Bytes& raw);

// `size` raw bytes from a coded bit stream; missing bits read as zeros.
testutil::Bytes decode(const testutil::Bytes& coded, size_t size);

}  // namespace reference
