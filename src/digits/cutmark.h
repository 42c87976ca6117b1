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
//   cut of its operands (the digits below it are no value's), unless it
//   is 0 (an exact 0 carries no mark: c - c is 0 whatever c's cut); a
//   product down to the sum of its operands' last places (a cut operand
//   counting at its cut), as base 10 keeps the digits it holds, and a whole
//   power x^n down to n times x's cut, as the product of its n factors; a
//   quotient of another base than 10 with a cut operand is formed from
//   both ends of its interval, and holds the digits they share or the
//   lower end with the width up to the upper one (division.cpp), and a
//   negative whole power is held as the quotient of 1 by the positive one
//   (powers.cpp); any other result of a cut operand down to its own cut,
//   or its last digit;
// - a result of exact operands that no cut touched is exact, and so is a
//   number made from an integer, or from text (a double's too) in base 10;
//   a decimal text read into another base is cut after its last digit when
//   its expansion goes on (0.1 in base 16); the byte form has no place for
//   the mark, so a number read back is exact as stored.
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

// log2 of bounds lo <= |x| < hi of the value x's digits hold, from its
// leading digits; false for zero or an exponent that does not fit.
bool Log2Bounds(const ExtremNumber* x, long double* lo, long double* hi);
// The smallest power P of x's base with B^P above 2^lg (a little above,
// against the rounding of the logarithms).
int64_t PowerAbove(int32_t type, long double lg);

// The mark a result takes from its operands (b may be null); a result
// without a cut operand is left as its kernel made it.
void CarryToSum(ExtremNumber* r, const ExtremNumber* a, const ExtremNumber* b);
void CarryToProduct(ExtremNumber* r, const ExtremNumber* a, const ExtremNumber* b);
// A whole power x^n (n > 0): down to n times x's cut, as the product of n
// factors x.
void CarryToPower(ExtremNumber* r, const ExtremNumber* x, uint64_t n);
void CarryToResult(ExtremNumber* r, const ExtremNumber* a, const ExtremNumber* b = nullptr);

// The most decimal places, at most `most`, to which every value the cut
// of x leaves has the same truncation toward zero: `most` for an exact x.
// Negative when even integer digits differ: -2 means the hundreds are the
// last digit every value shares.
int64_t DeterminedDecimalPlaces(const ExtremNumber* x, int64_t most);

// The decimal places x is shown with (at most `most`) and whether the
// decimal shown is its truncation there or the next one up. The
// determined places, unless the values of the cut straddle a decimal
// boundary far above the cut's own resolution (x lies just below a short
// decimal: 3 / 10^30 in base 16 is 2.99999..., its cut reaching 10^-60):
// then every value agrees with the boundary to ten or more places past its
// last one, and the boundary is shown (one place more than the determined
// ones, the truncation plus one unit) where the determined places would
// show 0 or drop most digits.
struct Shown {
    int64_t places = 0;
    bool up = false;
};
Shown ShownDecimalPlaces(const ExtremNumber* x, int64_t most);

// A number of another digit base than 10 as the decimal number it is
// shown as, to at most `most` places: its value's truncation when it is
// exact, else the decimal of ShownDecimalPlaces, the integer digits below
// 10^-places zero when places is negative; no exponent, no mark. Null when x's exponent puts its value
// beyond the digit bound. `places` (optional) receives the places shown.
// A decimal x is copied as it stands (its digits are the ones shown).
ExtremNumber* ShownDecimal(const ExtremNumber* x, int64_t most, int64_t* places = nullptr);
// The same for the places ShownDecimalPlaces gave (a caller that looks at
// them first). Both poll the calling thread's stop check between their long
// steps (tv::limb::PollStop, which throws tv::limb::Stopped where a stop
// scope is installed) and tell the calling thread's level how far the
// places' search has got (StepPart).
ExtremNumber* ShownDecimal(const ExtremNumber* x, const Shown& shown);
// The decimal with the fewest places (at most `most`) that lies in the
// interval of a cut number of another base than 10, of several the one
// nearest its middle: the decimal a quotient at x's digits brings back to
// x (the boundary ShownDecimal shows where its values straddle one, else
// the places they share and one or two more). Otherwise, as ShownDecimal.
ExtremNumber* IntervalDecimal(const ExtremNumber* x, int64_t most, int64_t* places = nullptr);
// The same for a caller that has ShownDecimalPlaces(x, most) already (the
// places every value shares are searched for once).
ExtremNumber* IntervalDecimal(const ExtremNumber* x, int64_t most, const Shown& shown, int64_t* places);

// A decimal fraction and the digits of a base it stands for. A number cut
// after k fraction digits has in its interval a decimal of
// PlacesOfDigits(type, k) places, the fewest places whose unit 10^-j is no
// wider than B^-k (k itself in base 10); -1 when that count passes `most`.
// A fraction over 10^j resolves the fraction digits whose unit is no finer
// than 10^-j, the most k with B^k <= 10^j: DigitsOfPlaces, which gives k
// back for j = PlacesOfDigits(type, k), so a fraction written over that
// denominator tells which digits the number had. It is counted from the
// denominator itself (its digits in its own base, less one); -1 when the
// denominator is no power of ten.
int64_t PlacesOfDigits(int32_t type, int64_t k, int64_t most);
int64_t DigitsOfPlaces(const ExtremNumber* denominator);

}  // namespace tv::digits::cut
