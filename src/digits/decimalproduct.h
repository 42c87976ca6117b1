// Products of long decimal numbers: base-10^18 chunks multiplied by a
// two-point Kronecker substitution on GMP.
//
// A decimal number of n digits is a polynomial with n / 18 coefficients
// (its base-10^18 chunks) at x = 10^18. Plain Kronecker substitution packs
// the coefficients at a stride wide enough for every coefficient of the
// product (2 x 60 bits and the bits of their count) and multiplies once:
// more than twice the binary size. Here each factor is evaluated at 2^b
// and at -2^b with b half that stride, and the two products of half the
// size give the even and the odd coefficients of the product apart
// ((P+ + P-) / 2 and (P+ - P-) / 2^(b+1)), which are carried back in base
// 10^18. Two half-size products cost less than one of full size below
// GMP's FFT range and about the same in it. Cost: O(M(n)) for M the GMP
// product of about 1.15 times the binary size of the factors, O(n) packing
// and carrying.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tv::limb {

// A decimal number in base 10^18, least significant chunk first.
using Chunks = std::vector<uint64_t>;
inline constexpr uint64_t kChunkBase = 1000000000000000000ull;  // 10^18
inline constexpr size_t kChunkDigits = 18;

// a * b in base 10^18, exact, without high zero chunks; empty when either
// is empty. a and b have no high zero chunks; a == b (same array and
// length) squares.
Chunks MulChunks(const uint64_t* a, size_t na, const uint64_t* b, size_t nb);

// n! in base 10^18, by the prime swing: n! = ((n / 2)!)^2 swing(n), where
// swing(n) is the product of the primes p <= n each to the power
// sum_k (floor(n / p^k) mod 2); the squares and products are chunk
// products, so no conversion from binary is needed. O(M(n log n)).
Chunks FactorialChunks(uint64_t n);

// The chunks of the decimal digit string hi[0..nHi) lo[0..nLo) (base-10
// cells, most significant first), no high zero chunks.
Chunks CellsToChunks(const uint32_t* hi, size_t nHi, const uint32_t* lo, size_t nLo);
// Number of decimal digits of v (0 for zero).
size_t ChunkDigitCount(const Chunks& v);
// Writes the digits at positions [low, low + count) counted from the units
// digit (0) upwards into out, most significant first (out[count - 1] is the
// digit at position low); positions above the top digit are zeros.
void ChunksToCells(const Chunks& v, size_t low, size_t count, uint32_t* out);

}  // namespace tv::limb
