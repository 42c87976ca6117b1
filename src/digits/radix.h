// Exact integer helpers under the digit primitives and the conversions:
// magnitudes held as base-2^32 limbs (least significant first), moved to and
// from the digit arrays of every digit type, and the signed small integers
// that exponents and orders need.
//
// Method and cost: power-of-two bases (16, 256, 65536, 2^32) are repacked
// bit by bit in O(n). Base 10 goes through GMP's subquadratic conversions
// (mpn_set_str, mpn_get_str: divide and conquer, O(M(n) log n)); products
// are GMP's mpn_mul on the limbs paired into 64-bit words.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "digits/extremnumber.h"

namespace tv::digits {

using Limbs = std::vector<uint32_t>;  // least significant first, no high zero limbs

void TrimLimbs(Limbs& a);
bool IsZeroLimbs(const Limbs& a);
int CompareLimbs(const Limbs& a, const Limbs& b);  // -1, 0, 1
Limbs AddLimbs(const Limbs& a, const Limbs& b);
Limbs SubLimbs(const Limbs& a, const Limbs& b);  // a >= b
Limbs LimbsFromU64(uint64_t v);
Limbs MulLimbs(const Limbs& a, const Limbs& b);  // GMP's mpn_mul
Limbs PowLimbs(uint64_t base, uint64_t n);
// a = q * b + r with 0 <= r < b (Knuth's algorithm D). b must not be 0.
void DivModLimbs(const Limbs& a, const Limbs& b, Limbs* quotient, Limbs* remainder);
Limbs GcdLimbs(Limbs a, Limbs b);
// The value when it fits 64 bits; fits is set false otherwise.
uint64_t LimbsToU64(const Limbs& a, bool* fits);
// a = a * m + add, in place.
void MulAddSmall(Limbs& a, uint32_t m, uint32_t add);
// a = a / d in place; returns the remainder. d > 0.
uint32_t DivSmall(Limbs& a, uint32_t d);

// Digits of a digit type (most significant first) to limbs and back.
Limbs DigitsToLimbs(const NumberDigit* digits, size_t count, int32_t digitType);
std::vector<NumberDigit> LimbsToDigits(const Limbs& value, int32_t digitType);  // empty for 0

// Decimal digit characters ('0'..'9', most significant first) to limbs, and
// limbs to decimal text without leading zeros ("0" for zero).
Limbs DecimalToLimbs(const char* text, size_t count);
std::string LimbsToDecimal(const Limbs& value);

// Decimal digits of a fraction given as digits in `base` (first after the
// point first): at most maxDigits, stopping after the last non-zero digit
// when the fraction runs out; the digits of taking the fraction times ten
// and its integer part, step by step. Short fractions go nine digits a step
// (O(n k)); longer ones in a power-of-two base by one product and GMP's
// divide-and-conquer conversion (O(M(n) log n)), with the calling thread's
// stop check (tv::limb::PollStop) polled between those long steps.
std::string FractionToDecimal(std::vector<NumberDigit> fraction, uint64_t base, size_t maxDigits);
// n digits in base 2^bits (bits 4, 8, 16 or 32) of a decimal fraction given
// as m decimal digits (first after the point first): floor(D 2^(bits n) /
// 10^m) for the digits' integer D, the digits of taking the fraction times
// the base and its integer part n times. GMP's divide-and-conquer
// conversion and division, O(M(n) log n). With `exact`, whether the n
// digits hold the fraction whole (nothing was dropped).
std::vector<NumberDigit> DecimalFractionToPowerOfTwoBase(const NumberDigit* decimal, size_t m, int bits, size_t n,
                                                         bool* exact = nullptr);

// A signed integer of any size (used for orders and exponents).
struct BigInteger {
    int sign = 0;  // -1, 0, +1
    Limbs mag;

    static BigInteger FromInt64(int64_t v);
    void Normalise();
    BigInteger operator+(const BigInteger& o) const;
    BigInteger operator-(const BigInteger& o) const;
    int Compare(const BigInteger& o) const;  // -1, 0, 1
    bool FitsInt32() const;
    int64_t ToInt64Saturated() const;
};

// The integer part of an extreme number (exponent not applied), signed.
BigInteger IntegerPartOf(const ExtremNumber& x);
// A new extreme number of the digit type holding v (no fraction, mode 1).
ExtremNumber* NumberFromBigInteger(const BigInteger& v, int32_t digitType);

}  // namespace tv::digits
