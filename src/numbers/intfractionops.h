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
