// Free routines of the function library: the 64-bit power, the
// series-term helpers of the fast root, and the decimal rounding of a
// double.
#pragma once

#include <cstdint>

// base^exponent in unsigned 64 bits by repeated multiplication; 1 for an
// exponent of 0. Throws clcoverflow_error (code 2, the low 32 bits of the
// base and of the product reached) when the power leaves the 64-bit range.
// (numbers/overflowrules.h has a signed, wrapping power of the same name
// for the machine-number operators; this one takes unsigned operands.)
uint64_t PowerInt64(uint64_t base, uint64_t exponent);
// k (k - 1) ... (k - d) * a^(k - d) (the factor a^(k - d) only when k > d).
// The falling product stops after its factor reaches 0; it wraps in 64 bits.
int64_t SeriesTerm(int64_t a, int64_t k, int64_t d);
// The number of series terms whose running total (starting at 1, growing by
// SeriesTerm(count, k, decimal digits of n)) fits into n; see
// integerfunctions.cpp.
int32_t CountSeriesTerms(int32_t n, int32_t k);
// x rounded to n digits after the point (n < 0: to tens, hundreds, ...),
// half away from zero, on the shortest decimal that reads back as x (the
// number as it is printed: 2.675 at 2 digits gives 2.68, though its binary
// value lies just below 2.675); the nearest double to that decimal. Values
// with no more digits than that, infinities and NaN come back unchanged;
// a value below half a unit of that place gives 0.
double RoundDoubleDecimal(double x, int32_t n);
