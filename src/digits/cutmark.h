// The cut mark of an extreme number: where its digits stop being its
// value's.
//
// A kernel that truncates its result (a quotient, a root, a logarithm, an
// exponential, a product or sum cut by its digit option) marks it: the true
// value's magnitude lies in [|x|, |x| + B^p) for the power p of the cut. In
// base 10 the number's own digits are then exactly the digits the cut
// determines. In the other bases they are not: a number cut to k base-B
// fraction digits has about k log10(B) decimal digits that every value of
// [|x|, |x| + B^-k) shares, and the exact decimal expansion of x goes on
// for k log2(B) digits more, none of which belongs to the value. The
// display shows the shared ones only (DeterminedDecimalPlaces).
//
// How a mark travels:
// - copies, negation, absolute value, normalisation and every point move
//   keep it (the mark is counted from the mantissa's point, so exponent
//   changes leave it as it is and MoveMantissa moves it with the digits);
// - a sum or difference with a cut operand is held down to the coarsest
//   cut of its operands (the digits below it are no value's), a product
//   down to the sum of its operands' last places (a cut operand counting
//   at its cut), as base 10 keeps the digits it holds; any other result
//   of a cut operand down to its own cut, or its last digit;
// - a result of exact operands that no cut touched is exact, and so is a
//   number made from text, an integer or a double; the byte form has no
//   place for the mark, so a number read back is exact as stored.
//
// The count of decimal places a cut determines: for the interval
// [lo, lo + w) with w = B^p, the truncation of a value to j decimal places
// is the same for every value of the interval exactly when no multiple of
// 10^-j lies strictly inside it, i.e. floor(lo 10^j) = ceil((lo + w) 10^j)
// - 1 (truncation is monotone, so the two ends decide). For j with
// 10^-j < w a multiple always lies inside, so at most
// floor(-p log10 B) places are determined (exactly -p in base 10, where
// lo is a multiple of 10^p); fewer when a multiple of 10^-j lies close
// above lo (0.0999...9 cut may be 0.1).
#pragma once

#include <cstdint>

#include "digits/extremnumber.h"

namespace tv::digits::cut {

// x was cut after its k-th mantissa fraction digit: the mark is set, or
// moved to k where that is coarser than the mark it had.
void Mark(ExtremNumber* x, int64_t k);
// The same at an absolute power of the base (the unit of the cut is B^p).
void MarkAtPower(ExtremNumber* x, int64_t p);
// The power of x's cut; false when x is not cut or its exponent does not
// fit 64 bits.
bool Power(const ExtremNumber* x, int64_t* p);
// The power of x's last digit (its exponent minus its fraction digits);
// false for an exponent that does not fit.
bool LastDigitPower(const ExtremNumber* x, int64_t* p);
// Whether any digit of x's mantissa after its k-th fraction digit is not
// zero (what a cut there drops).
bool DropsDigits(const ExtremNumber* x, int64_t k);

// The mark a result takes from its operands (b may be null); a result
// without a cut operand is left as its kernel made it.
void CarryToSum(ExtremNumber* r, const ExtremNumber* a, const ExtremNumber* b);
void CarryToProduct(ExtremNumber* r, const ExtremNumber* a, const ExtremNumber* b);
void CarryToResult(ExtremNumber* r, const ExtremNumber* a, const ExtremNumber* b = nullptr);

// The most decimal places, at most `most`, to which every value the cut
// of x leaves has the same truncation toward zero: `most` for an exact x.
// Negative when even integer digits differ: -2 means the hundreds are the
// last digit every value shares.
int64_t DeterminedDecimalPlaces(const ExtremNumber* x, int64_t most);

}  // namespace tv::digits::cut
