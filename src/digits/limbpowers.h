// Exact integer powers and roots, and fixed-point logarithms, on wide limbs.
//
// The power, root and logarithm kernels reduce their work to these:
// - Pow: binary exponentiation, O(M(n) log e).
// - Root: floor of the m-th root of an integer. Binary limbs go to GMP's
//   roots directly; decimal radicands of more than a few limbs are
//   converted to binary and back around them (O(M(n) log n) for the
//   conversions); small decimal ones take Newton's iteration with precision
//   doubling and an exact check of the result's m-th power.
// - Ln: natural logarithm in fixed point by the arithmetic-geometric mean
//   (ln s ~ pi / (2 AGM(1, 4/s)) for s > 2^(bits/2)); pi by Gauss-Legendre
//   and ln 2 by the same AGM, both cached per radix and precision.
//   O(M(n) log n).
// - Exp: exponential in fixed point by the Taylor series of a reduced
//   argument and repeated squaring, O(M(n) sqrt(n)).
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
// divide-and-conquer square root, the others by RootByNewton.
Limbs Root(const Limbs& x, uint32_t m, Radix r);
// floor(x^(1/m)) by Newton's iteration from above.
Limbs RootByNewton(const Limbs& x, uint32_t m, Radix r);
// Number of limbs of a.
inline size_t Size(const Limbs& a) { return a.size(); }

// Signed fixed-point value mag * L^-prec.
struct Fixed {
    Limbs mag;
    int sign = 0;  // -1, 0, +1
};

// ln(v) for v = value * L^-prec > 0, to prec fraction limbs; the absolute
// error is a few units of L^-(prec - 1). (value: fixed point, same prec.)
Fixed Ln(const Limbs& value, size_t prec, Radix r);
// ln of a small positive integer.
Fixed LnSmall(uint32_t v, size_t prec, Radix r);
// ln 2 (cached).
Limbs Ln2(size_t prec, Radix r);

Fixed FAdd(const Fixed& a, const Fixed& b, Radix r);
Fixed FNeg(const Fixed& a);
// a * k for an integer k (any sign).
Fixed FMulInt(const Fixed& a, int64_t k, Radix r);
// a / b in fixed point with prec fraction limbs (b non-zero).
Fixed FDiv(const Fixed& a, const Fixed& b, size_t prec, Radix r);

// exp(t) for 0 <= t < 64 (t: fixed point with prec fraction limbs), to prec
// fraction limbs: the Taylor series of t / 2^s, then s squarings, with guard
// limbs for the error the squarings double. The error is below 4 units of
// L^-prec times max(1, exp(t) / L^2).
Limbs Exp(const Limbs& t, size_t prec, Radix r);

}  // namespace tv::digits::pw
