// Powers and logarithms whose every digit is right: the true value truncated
// toward zero to a number of fraction digits, formed with guard digits.
//
// - TruncatedIntPower: a^n (or a^-n) by binary exponentiation on two bounds,
//   one rounded down and one up at each product, to S significant digits
//   (the result's integer digits + the digits kept + guard digits); when
//   both bounds truncate to the same digits, those are the result, else S
//   grows. A power small enough is formed exactly. O(M(S) log n).
// - TruncatedRealPower: a^y = B^k exp(r) with y ln a = k ln B + r, in
//   binary floating point (binaryfloat.h: ln by the AGM, exp by the
//   bit-burst series), with one conversion into the result's base at the
//   end; the working precision is sized from a double estimate of the
//   result and grows only when the error bound straddles a truncation
//   boundary; a result that is itself a short number (4^2.5) is confirmed
//   by an exact power. Without a base, e^y; a tiny y is decided at once
//   from 1 + y and the bound y^2 of the series' rest (TruncatedNear, which
//   also serves the hyperbolic functions). O(M(n) log^2 n).
// Results that drop digits are marked as cut there (cutmark.h).
// - The natural logarithm of a number, described by its significant digits
//   and its exponent (ln of the mantissa + exponent * ln B), shared with
//   the logarithm kernel.
// All of them throw tv::limb::Stopped on a stop request (limbmath.h).
#pragma once

#include <cstdint>
#include <vector>

#include "digits/binaryfloat.h"
#include "digits/exactvalue.h"
#include "digits/extremnumber.h"
#include "digits/limbpowers.h"

namespace tv::digits::gp {

// A positive number as d0.d1d2... * B^ex (significant digits only).
struct LogInput {
    std::vector<uint32_t> sig;
    int64_t ex = 0;
    int32_t type = 0;
};

// False for zero or an exponent number that does not fit 64 bits.
bool Describe(const ExtremNumber* x, LogInput* out);
// ln of the described number into out (its precision set here) with an
// absolute error below 2^-absBits or about; returns log2 of the bound.
double LnOf(mpf_ptr out, const LogInput& v, double absBits);
// Whether LnOf would hand back a logarithm kept from an earlier call (no
// work) for this number and error bound.
bool LnKept(const LogInput& v, double absBits);
// Forms on the calling thread the constants (pi, ln 2, ln 10) that LnOf of
// a and of b needs, those of a logarithm kept left out, each in its
// stretch of the step under way; returns the share of the step they took.
// Two logarithms formed side by side afterwards find them kept: neither
// waits while the other forms one.
double FormLnConstantsOf(const LogInput& a, double bitsA, const LogInput& b, double bitsB);
// ln of the described number to double precision (for sizing).
long double ApproxLnOf(const LogInput& v);
// Limbs that hold `digits` digits of a digit type (0 for none).
size_t LimbsForDigits(int64_t digits, int32_t type);
// Limbs of a 64-bit value in decimal limbs (an upper bound for both radices).
size_t LimbsOf(uint64_t v);

// sign(a)^n |a|^(+-n) truncated toward zero to `digits` fraction digits.
// Null when the result would pass the size limit of a number (or a is
// zero with reciprocal).
ExtremNumber* TruncatedIntPower(const exact::ExactValue& a, uint64_t n, bool reciprocal, int64_t digits);

// The size of a power before any of its digits is formed: log_B |x|^y from
// doubles (y's leading limbs, x's leading digits, a base next to 1 by its
// distance to 1). Of its value for a plain x; with mantissa set, of the
// power of x's digits read as an integer, which is what a power of a
// number kept with an exponent forms (the exponent is only multiplied).
// False for a zero x or an exponent that does not fit 64 bits.
bool ApproxLogOfPower(const ExtremNumber* x, long double y, bool mantissa, long double* out);
// Whether a value of that log_B surely lies past the size limit of a
// number (exact::kSizeLimitDigits integer digits), beyond what the
// estimate can be off by; a value at the edge is judged on its digits.
bool SurelyPastSizeLimit(long double logB);
// |v|^n with the sign of v^n: exact while its digits fit the digit bound
// of a number, else truncated to that many significant digits and marked
// as cut there (a power of a fraction of many digits: its size is its
// value's, however many digits the exact power would have). Null past the
// size limit of a number. Throws tv::limb::Stopped on a stop request.
ExtremNumber* BoundedIntPower(const exact::ExactValue& v, uint64_t n);
// a^y for a plain a > 0 and a whole y of any size that keeps every digit
// (no product cut): its leading digits, as many as a number holds, from
// exp(y ln a), as TruncatedRealPower forms them; 0 below every digit that
// leaves, null past the size limit. Throws tv::limb::Stopped on a stop.
ExtremNumber* BoundedRealPower(const ExtremNumber* a, const exact::ExactValue& y);

// An estimate of the zeros right after the point of |a|^n (0 when it is
// not below 1); it may be one off.
int64_t FractionZerosOfPower(const ExtremNumber* a, long double n);

// a^y (a > 0) or, without a, e^y, truncated toward zero to `digits`
// fraction digits; with a divisor, the exponent is y / divisor (a fraction
// P/Q that no number of the base holds, such as 2/7). Null when the result
// would exceed the digit bound.
ExtremNumber* TruncatedRealPower(const ExtremNumber* a, const exact::ExactValue& y, int64_t digits,
                                 uint64_t divisor = 1);

// floor((c + z + rho) B^digits) / B^digits for c = 0 or 1, an exact z with
// c + z > 0, and every rho of (0, B^q) (rhoSign > 0) or of (-B^q, 0)
// (rhoSign < 0): the truncation of a value known to lie that close past
// c + z, when all those values share it; null when they do not. z is never
// written out digit by digit when it lies wholly below the digits kept, so
// an argument such as 10^-100000000 costs nothing. The series of the
// functions of a tiny x give c + z and the bound of rho: e^x = 1 + x + rho
// with 0 < rho < x^2 (|x| <= 1), sinh |x| = |x| + rho with rho < |x|^3,
// cosh x = 1 + x^2/2 + rho with rho < x^4, and so on.
ExtremNumber* TruncatedNear(int c, const exact::ExactValue& z, int64_t q, int rhoSign, int64_t digits);
// n * top for the bound B^(n top) of x^n with |x| < B^top (top < 0), held
// in range for an exponent so far below the digits that only its side of
// them counts.
int64_t TimesTop(int64_t top, int n);

}  // namespace tv::digits::gp
