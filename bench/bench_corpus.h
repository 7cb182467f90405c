// The benchmark's data, made the same way on every run: no files to download or
// keep, and figures that can be compared from one machine to the next.
#pragma once

#include <cstddef>
#include <vector>

namespace benchcorpus {

// Prose: a vocabulary of a few thousand made-up words whose frequencies fall off
// like a natural language's, in sentences with punctuation and line breaks.
std::vector<unsigned char> text(size_t size);

// Program-like data: stretches of machine-code-like bytes with a skewed opcode
// distribution, tables of growing 32-bit values, zero padding, embedded strings
// and a share of incompressible bytes, as in an installer's executables.
std::vector<unsigned char> binary(size_t size);

}  // namespace benchcorpus
