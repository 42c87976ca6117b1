// Arithmetic of extended fractions: sum, difference, product, quotient and
// power of two fractions, and the value of a fraction as one extreme number.
//
// Every kernel reads its operands without changing them and returns a new
// fraction in normal form (whole units carried into the whole part, the
// rest reduced, sign apart: see fractions.h), owned by the caller. Signs of
// both operands count. Null when no fraction results: a missing operand, a
// zero divisor, a stop request, operands of different digit types, or a
// power that cannot be formed (see ExtFractionPower).
#pragma once

#include <cstdint>
#include <memory>

class ExtFraction;
class ExtremNumber;

// The fraction as an exact quotient p / q of new extreme numbers with
// q > 0 and the sign on p: p = ±(|whole| |denominator| + |numerator|),
// q = |denominator|, or q = 1 without a fraction. False when a kernel
// gives no number (no kernel object, a stop request). The one reading of
// an extended fraction's value for its arithmetic and the comparison of
// values.
bool ExtFractionQuotient(const ExtFraction& f, std::unique_ptr<ExtremNumber>* p, std::unique_ptr<ExtremNumber>* q);

ExtFraction* ExtFractionAdd(const ExtFraction* left, const ExtFraction* right);
ExtFraction* ExtFractionSubtract(const ExtFraction* left, const ExtFraction* right);
ExtFraction* ExtFractionMultiply(const ExtFraction* left, const ExtFraction* right);
ExtFraction* ExtFractionDivide(const ExtFraction* left, const ExtFraction* right);

// left ^ right. The whole part of the exponent is applied exactly by binary
// exponentiation (the stop flag is tested between the squarings); a negative
// exponent raises the reciprocal. A fractional rest n/d of the exponent
// adds the factor root_d(value^n), computed in extreme numbers and taken
// back as a decimal fraction. 0 to a power of 0 or more is 0 (0^0 too), 1
// and -1 to a whole power 1 or -1 however large it is. Null for 0 raised
// to a negative power, for another base with a whole exponent beyond
// kMaxFractionPower or a power whose numerator or denominator would pass
// the size limit of a number, and for an even root of a negative value.
ExtFraction* ExtFractionPower(const ExtFraction* left, const ExtFraction* right);

// The largest whole exponent ExtFractionPower takes: a larger one would
// give numbers beyond any digit count an extreme number can hold.
inline constexpr int32_t kMaxFractionPower = 1 << 24;

// A new extreme number sign * (whole + numerator / denominator), the
// quotient to the DivExact fraction digits; null for a missing fraction.
ExtremNumber* ExtFractionValue(const ExtFraction* f);
