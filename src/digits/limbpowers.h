// Exact integer powers and roots on wide limbs.
//
// The power, root and logarithm kernels reduce their work to these:
// - Pow: binary exponentiation, O(M(n) log e).
// - Root: floor of the m-th root of an integer. Binary limbs go to GMP's
//   roots directly; decimal radicands of more than a few limbs are
//   converted to binary and back around them (O(M(n) log n) for the
//   conversions); small decimal ones take Newton's iteration with precision
//   doubling and an exact check of the result's m-th power.
// (The logarithm and the exponential work in binary floating point:
// binaryfloat.h.)
// All work in the limb radix of a digit type (10^9 or 2^30). Long
// operations poll the stop check of limbmath.h.
#pragma once

#include <cstdint>

#include "digits/limbmath.h"

namespace tv::digits::pw {

using tv::limb::Limbs;
using tv::limb::Radix;

// The limb base: 10^9 or 2^30.
uint32_t LimbBase(Radix r);
Limbs FromU64(uint64_t v, Radix r);
bool IsZero(const Limbs& a);
// a * L^k and floor(a / L^k).
Limbs ShiftUp(const Limbs& a, size_t k);
Limbs ShiftDown(const Limbs& a, size_t k);
Limbs MulSmall(const Limbs& a, uint32_t m, Radix r);
// floor(a / m), m > 0; the remainder to *rem when given.
Limbs DivSmall(const Limbs& a, uint32_t m, Radix r, uint32_t* rem = nullptr);
Limbs Div(const Limbs& a, const Limbs& b, Radix r);
// a^e.
Limbs Pow(const Limbs& a, uint64_t e, Radix r);
// floor(x^(1/m)), m >= 1. Square roots of more than a few limbs by the
// divide-and-conquer square root, the others by RootByNewton. *exact (when
// given): the root is exact (GMP's remainder, or the root's power for a
// short radicand).
Limbs Root(const Limbs& x, uint32_t m, Radix r, bool* exact = nullptr);
// floor(x^(1/m)) by Newton's iteration from above.
Limbs RootByNewton(const Limbs& x, uint32_t m, Radix r);
// Number of limbs of a.
inline size_t Size(const Limbs& a) { return a.size(); }

}  // namespace tv::digits::pw
