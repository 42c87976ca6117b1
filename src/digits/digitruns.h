// Runs of digit cells added and subtracted in place of the result, with the
// carries of a whole block found at once.
//
// A run is n cells of one digit type, most significant first, as the digit
// arrays of an extreme number hold them. The sum (or difference) of two runs
// is written straight into the result's cells: no packing into limbs, no
// scratch array, no copy of an operand. For the bases below 2^32 (10, 16,
// 256, 65536) a block of 64 cells is added lane-wise (AVX-512 or AVX2
// where the processor has them), the cells that generate a carry (sum >= B) and those
// that pass one on (sum == B - 1) become two 64-bit masks, and one 64-bit
// addition of the masks gives the carry into every cell of the block; base
// 2^32 does the same with unsigned comparisons. Cost: O(n), a few
// instructions per eight cells.
#pragma once

#include <cstddef>
#include <cstdint>

#include "digits/extremnumber.h"

namespace tv::digits::runs {

// r = x + y + carry over n cells in `base` (10, 16, 256, 65536 or 2^32);
// returns the carry out of the most significant cell. r may alias x or y.
uint32_t Add(NumberDigit* r, const NumberDigit* x, const NumberDigit* y, size_t n, uint32_t carry, uint64_t base);
// r = x - y - borrow; returns the borrow out. r may alias x or y.
uint32_t Sub(NumberDigit* r, const NumberDigit* x, const NumberDigit* y, size_t n, uint32_t borrow, uint64_t base);
// r = x + carry (x null: zeros); returns the carry out.
uint32_t Inc(NumberDigit* r, const NumberDigit* x, size_t n, uint32_t carry, uint64_t base);
// r = x - borrow (x null: zeros); returns the borrow out.
uint32_t Dec(NumberDigit* r, const NumberDigit* x, size_t n, uint32_t borrow, uint64_t base);
// r = 0 - y - borrow (y not all zero or borrow 1 gives a borrow out of 1).
uint32_t Neg(NumberDigit* r, const NumberDigit* y, size_t n, uint32_t borrow, uint64_t base);

// The block kernels in use on this processor: 0 the portable loops, 2 AVX2,
// 5 AVX-512 (tests name the path they checked).
int BlockKernels();
// Forces the kernels of that number (one the processor has; -1 or another:
// the processor decides again); tests run every path.
void ForceBlockKernelsForTest(int kernels);

}  // namespace tv::digits::runs
