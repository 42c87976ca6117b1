// Exact values of extreme numbers for the power, root and logarithm
// kernels: a number as (integer limbs, power of the base), scaling by
// powers of the base, the truncated root of an exact value, and the way
// back to an extreme number.
#pragma once

#include <cstdint>

#include "digits/extremnumber.h"
#include "digits/limbmath.h"

namespace tv::digits::exact {

using tv::limb::Limbs;

// value = sign * digits * B^scale (digits without high zero limbs).
struct ExactValue {
    Limbs digits;
    int64_t scale = 0;
    int32_t sign = 0;
    int32_t type = 0;
};

// The exact value of x. False when an exponent number does not fit 64 bits
// or the value is too far from 1 to be held (more than kMaxShift digits).
bool ToExact(const ExtremNumber* x, ExactValue* out);
// True when the value has no fraction (scale >= 0, or the low digits vanish).
bool IsIntegral(const ExactValue& v);
// The integer value (floor of the magnitude) when it is integral and fits
// 64 bits.
bool ToU64(const ExactValue& v, uint64_t* out);
// a * B^k; for k < 0 the floor of a / B^-k.
Limbs MulPowB(const Limbs& a, int64_t k, int32_t type);
// The value as a long double, from its leading limbs (its digits are not
// converted): for estimates.
long double ApproxValue(const ExactValue& v);
// Digits of a in its digit type (0 for zero).
int64_t DigitCount(const Limbs& a, int32_t type);
// A new number of value sign * v * B^scale: plain when it fits the digit
// bound, else in exponent form.
ExtremNumber* FromExact(const Limbs& v, int64_t scale, int32_t sign, int32_t type);
// The same for v * B^scale the truncation of a value with more digits:
// the number is marked as cut at B^scale (cutmark.h).
ExtremNumber* FromTruncated(const Limbs& v, int64_t scale, int32_t sign, int32_t type);

// Largest number of digits a power may have before it is refused.
inline constexpr int64_t kMaxPowerDigits = static_cast<int64_t>(kMaxDigitCount);
// The size limit of a number, one for every way a short description makes
// a long one: a value whose integer part would have more digits of its
// digit type than this is beyond what a number can hold. A text's exponent
// adds at most kMaxDigitCount zeros to its digits (1e500000, 500,001
// digits, is the largest power of ten a text reads), and a power is held
// to the same: 10^500000 is one, 10^500001 and 2^(10^19) are refused
// before a digit of them is formed.
inline constexpr int64_t kSizeLimitDigits = kMaxPowerDigits + 1;

}  // namespace tv::digits::exact

namespace tv::digits::exact {

// floor(x^(+-1/m) * B^digits) as a number with `digits` fraction digits, for
// a positive x (reciprocal: the root of 1/x). An x with an exponent E has
// its root taken of the mantissa times B^(E mod m) and is given the
// exponent E div m, with one integer digit. Null when the work would
// exceed the digit bound. Throws tv::limb::Stopped on a stop request.
ExtremNumber* TruncatedRoot(const ExtremNumber* x, uint32_t m, int32_t digits, bool reciprocal);

// -1, 0, +1 as a <, =, > b for exact values of one digit type.
int CompareExact(const ExactValue& a, const ExactValue& b);

// The series start value of the Newton root (machine ints).
int32_t CountSeriesStart(int32_t n, int32_t k);

}  // namespace tv::digits::exact
