// Arithmetic and comparison operators of integer fractions.
//
// The fraction holds magnitudes with the sign apart (fractions.h), and every
// operator works on the signed value sign * (whole + numerator/denominator):
// products, quotients, sums and comparisons all take both signs into
// account. Operators that compute in 32-bit fields first run the overflow
// test of integer fractions (CheckIntFractionOverflow) with their operation
// code and throw std::overflow_error("error") when it fires; a result that
// still leaves the 32-bit fields is the integer 0 with the overflow flag.
// Results are new records, reduced by the greatest common divisor, with
// whole units carried into the whole part.
#pragma once

#include <cstdint>

#include "numbers/fractions.h"

// An integer fraction as an exact signed rational p / q with q > 0: every
// field is read by its magnitude (a record made elsewhere, a byte form
// among them, may hold negative fields) and the sign field gives the sign:
// p = ±(|whole| q + |numerator|), q = |denominator|, or q = 1 and no
// numerator when the denominator is 0 (no fraction). The one reading of a
// fraction's value for the operators here and the arithmetic of values.
struct ExactRational {
    __int128 p = 0;
    __int128 q = 1;
};
ExactRational ExactRationalOf(const IntFraction& f);
// p / q (q != 0) in normal form: reduced by the greatest common divisor,
// whole units carried into the whole part, the sign apart. The integer 0
// with the overflow flag when a field does not fit.
IntFraction IntFractionFromRational(__int128 p, __int128 q);

IntFraction operator*(const IntFraction& a, const IntFraction& b);
IntFraction operator*(const IntFraction& a, int32_t b);
IntFraction operator+(const IntFraction& a, const IntFraction& b);
IntFraction operator-(const IntFraction& a, const IntFraction& b);
// a / b. A zero divisor fails the division test: std::overflow_error.
IntFraction operator/(const IntFraction& a, const IntFraction& b);
// a - b * trunc(a / b): the sign of a, as the remainder of integers.
IntFraction operator%(const IntFraction& a, const IntFraction& b);
// The int added to (taken from) the value; no overflow test, the overflow
// flag when the result leaves the fields.
IntFraction operator+(const IntFraction& a, int32_t b);
IntFraction operator-(const IntFraction& a, int32_t b);
// a ^ b through doubles: a takes the power (IntFraction::SetDouble) and a
// copy of it is returned.
IntFraction operator^(IntFraction& a, const IntFraction& b);

// Comparisons by value, after the overflow test of forming the cross values
// (whole * denominator + numerator, times the other denominator).
bool operator==(const IntFraction& a, const IntFraction& b);
bool operator!=(const IntFraction& a, const IntFraction& b);
bool operator<(const IntFraction& a, const IntFraction& b);
bool operator<=(const IntFraction& a, const IntFraction& b);
bool operator>(const IntFraction& a, const IntFraction& b);
bool operator>=(const IntFraction& a, const IntFraction& b);
// The same with an int (IntFraction::SetInt) or a double
// (IntFraction::SetDouble; a double the fields cannot hold throws
// std::overflow_error("error")).
bool operator==(const IntFraction& a, int32_t b);
bool operator!=(const IntFraction& a, int32_t b);
bool operator<(const IntFraction& a, int32_t b);
bool operator<=(const IntFraction& a, int32_t b);
bool operator>(const IntFraction& a, int32_t b);
bool operator>=(const IntFraction& a, int32_t b);
bool operator==(const IntFraction& a, double b);
bool operator!=(const IntFraction& a, double b);
bool operator<(const IntFraction& a, double b);
bool operator<=(const IntFraction& a, double b);
bool operator>(const IntFraction& a, double b);
bool operator>=(const IntFraction& a, double b);
