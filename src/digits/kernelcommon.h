// Helpers shared by the arithmetic kernels: exponents as 64-bit values,
// plain (exponent-free) copies, digits <-> limbs, zero and unit numbers, the
// precision cut with its warning, and the stop check of a kernel call.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "digits/extremnumber.h"
#include "digits/limbmath.h"

class DigitKernels;

namespace tv::digits::kern {

// Largest digit shift the kernels materialise when they line up exponents.
inline constexpr int64_t kMaxShift = 4 * static_cast<int64_t>(kMaxDigitCount);

// Another number's digits seen with a sign or exponent of the view's own:
// the record shares the number's digit arrays and exponent number, never
// owns or frees them, and is read only (kernels take it as const). It
// stands in for a negated, absolute or exponent-free copy of an operand,
// so that signs and exponents are set aside without copying digits. The
// number must outlive the view and stay unchanged meanwhile.
class DigitView {
public:
    explicit DigitView(const ExtremNumber* x);
    ~DigitView();
    DigitView(const DigitView&) = delete;
    DigitView& operator=(const DigitView&) = delete;
    ExtremNumber* get() { return &view_; }
    ExtremNumber* operator->() { return &view_; }
    // The view without its exponent (mode 1, the digits as they stand).
    DigitView& WithoutExponent();

private:
    ExtremNumber view_;
};

// New zero (no digits, sign 0, no exponent) of a digit type.
ExtremNumber* NewZero(int32_t digitType);
// New +1 / -1 of a digit type.
ExtremNumber* NewUnit(int32_t sign, int32_t digitType);

// The exponent of x as a 64-bit value (0 without one). False when an
// exponent number is not an integer that fits.
bool ExponentOf(const ExtremNumber* x, int64_t* e);
// Gives x (plain) the exponent e: none for 0, an int exponent when it fits
// and no exponent number was asked for, else an exponent number.
void SetExponent(ExtremNumber* x, int64_t e, bool asNumber);

// Deep copy without the exponent (mode 1), normalised.
ExtremNumber* PlainCopy(const ExtremNumber* x);
// Normalised deep copy.
ExtremNumber* NormalCopy(const ExtremNumber* x);

// The digits of x (integer then fraction) followed by padLow zeros.
tv::limb::Limbs DigitLimbs(const ExtremNumber* x, size_t padLow);
// A new number of value v * B^-scale (scale < 0 appends zero digits),
// normalised; sign 0 when v is zero.
ExtremNumber* FromLimbs(const tv::limb::Limbs& v, int64_t scale, int32_t sign, int32_t digitType);

// The same for base-10 digits held as base-10^18 chunks (decimalproduct.h):
// a new number of value v * 10^-scale (scale >= 0), its arrays written once
// at their final size.
ExtremNumber* FromChunks(const std::vector<uint64_t>& v, int64_t scale, int32_t sign);

// While one lives on a thread, FromLimbs and FromChunks there tell the
// share of the digits they have written to the step under way: the step
// of a long product or quotient whose work is its digits (millions of
// cells take a good part of its time). Anywhere else their digits are a
// part of some other step, whose shares they must not tell.
class DigitsStepParts {
public:
    DigitsStepParts();
    ~DigitsStepParts();
    DigitsStepParts(const DigitsStepParts&) = delete;
    DigitsStepParts& operator=(const DigitsStepParts&) = delete;
};

// True when x is normalised (no high zero integer digit, no low zero
// fraction digit) and so needs no copy before the digit work.
bool IsNormal(const ExtremNumber* x);
// x itself when it is normalised, else a normalised copy kept in holder.
const ExtremNumber* NormalView(const ExtremNumber* x, std::unique_ptr<ExtremNumber>& holder);
// Zero without a copy: sign 0 or no non-zero digit.
bool IsZeroValue(const ExtremNumber* x);
// x == sign * 1 (exponents count). Cheap unless x has exactly one non-zero
// digit, which is 1.
bool IsUnitValue(const ExtremNumber* x, int32_t sign);

// Total digit count, saturated into int.
int32_t TotalDigits(const ExtremNumber* x);

// One trace line when the trace log is on (OutputErrors).
void Trace(const char* line);
// The opening trace line of a kernel: pattern with "[%]" and "{%}" replaced
// by the decimal texts of a and b (built only when the trace log is on).
void TraceInit(const char* pattern, const ExtremNumber* a, const ExtremNumber* b);

// True when the script's stop flag is set (after waiting out a pause).
bool StopRequested();

// Operands (or results) of at least this many digits are worth reporting the
// progress of: a product or quotient of fewer ends in microseconds, before
// the monitor could show it, and is often one of millions in a loop, which
// the level's writes would slow.
inline constexpr int64_t kProgressDigits = 2000;

// Installs the stop check of a kernel call for the limb arithmetic.
class KernelStopScope {
public:
    KernelStopScope();

private:
    tv::limb::StopScope scope_;
};

// The cut every additive kernel ends with: when the result is a pure
// fraction with more leading zeros than `limit`, warning code 1 with the
// given text and operation number (zeros + limit unless opNumber >= 0); then
// the fraction is cut to `cutTo` digits after the value's point (0 cuts
// nothing, and so says nothing: no warning of a cut that is not made;
// DigitPrimitives::CutValueFraction).
void CutWithWarning(const DigitKernels& lib, ExtremNumber* r, int32_t limit, int32_t cutTo, int32_t textIndex,
                    int32_t opNumber = -1);

// Zeros right after the point of x's value (its exponent applied) when x
// is normalised and 0 < |x| < 1; -1 otherwise.
int64_t ValueFractionZeros(const ExtremNumber* x);

// Gives the digits of a sum, difference or product (plain, normalised) the
// exponent e, as SetExponent; a mantissa in exponent form then keeps no zero
// digit at the end of its integer part when it has no fraction (those
// places go into the exponent), so that a running total does not carry the
// zeros each operand's placing added below its digits, nor a running
// product the zeros at the end of its factors' mantissas.
void SetSumExponent(ExtremNumber* x, int64_t e, bool asNumber);

// The operand cut of a sum or difference of two numbers in exponent form
// (n digits after the value's point, DigitPrimitives::CutAtValuePoint, as
// the operand alignment makes it), on a view of x's digits instead of a
// copy: the view keeps the mantissa's leading digits down to the cut and *e,
// x's exponent on entry, becomes the exponent of the digits kept (the view's
// own exponent fields are not changed). n = 0 cuts nothing.
void CutViewAtValuePoint(DigitView& view, int64_t* e, uint32_t n);

// The trace lines of the operand alignment (DigitPrimitives::
// ChangeMantissas) of a and b for the operation code, when the trace log is
// on; the operands are not changed.
void AlignmentTrace(const ExtremNumber* a, const ExtremNumber* b, int32_t operation);

// A new number holding what the view shows, with the exponent e.
ExtremNumber* CopyWithExponent(const ExtremNumber* view, int64_t e, bool asNumber);

// The lowest exponent a cut sum or difference is placed at: positions below
// the `cutTo`-th digit after the value's point are never formed (0: no cut).
inline int64_t PlacedExponent(int64_t e, bool cut, int32_t cutTo) {
    return cut && cutTo > 0 ? std::max<int64_t>(e, -static_cast<int64_t>(cutTo)) : e;
}

// Where the digits of x's value stand, whatever form holds it: its leading
// digit at B^top and its last non-zero digit at B^low (the exponent
// applied). The kernels decide how a result of numbers in exponent form is
// cut from these, as they decide it from the digits of numbers without
// exponent, so that a result never depends on where a mantissa's point was
// written.
struct ValueSpan {
    int64_t top = 0;
    int64_t low = 0;
    bool powerOfBase = false;  // the value is B^top, top >= 1 or top <= -2 (IsPowerOfBase)
    int64_t IntegerDigits() const { return top >= 0 ? top + 1 : 0; }
    int64_t FractionDigits() const { return low < 0 ? -low : 0; }
    bool Integral() const { return low >= 0; }
    bool PureFraction() const { return top < 0; }
};
// False for zero, and for an exponent that does not fit 64 bits with room
// (|E| above 2^61).
bool SpanOf(const ExtremNumber* x, ValueSpan* s);

// Whether x's value fits a number without exponent (kMaxDigitCount digits
// on each side of the point): always for a number without exponent, or
// zero.
bool FitsWithoutExponent(const ExtremNumber* x);
// Moves x's exponent into its digits (value kept) when the number without
// exponent fits the digit bound (kMaxDigitCount digits on each side of
// the point); false, and x unchanged, when it does not or its exponent
// does not fit. A number without exponent stays as it is (true).
bool FoldExponent(ExtremNumber* x);
// As FoldExponent, bounded by the zeros the exponent adds to x's digits
// (before its first and after its last significant one) instead of by the
// digits of the result: a number with more digits than the bound that a
// kernel kept with an exponent (a power of 620,000 digits) is folded whole,
// a value such as 1E+600000 is not. False, value kept, when the zeros
// would be more than kMaxDigitCount or the exponent does not fit.
bool FoldExponentKeepingDigits(ExtremNumber* x);
// The value of x without exponent: x itself when it has none, else a
// copy with its exponent folded (FoldExponent) kept in holder; x itself
// too when the fold is not possible. Kernels whose cuts count digits after
// a number's point run on it, so that a value kept with an exponent gives
// what the same value without one gives.
const ExtremNumber* PlainValue(const ExtremNumber* x, std::unique_ptr<ExtremNumber>& holder);

// x with its leading digit as its one integer digit, value kept (its
// exponent takes the move; a number without exponent gets an int
// exponent), normalised; zero stays as it is.
void OneIntegerDigit(ExtremNumber* x);
// x (normalised, non-zero) with one integer digit in exponent form (an
// exponent number when asNumber), value kept; a number already in exponent
// form keeps its own.
void ToExponentForm(ExtremNumber* x, bool asNumber);

// r (exponent set) keeps n digits after its value's point
// (DigitPrimitives::CutAtValuePoint; n <= 0 cuts nothing), normalised; a
// result in exponent form then keeps no zeros at the end of an integer
// mantissa (SetSumExponent).
void CutResultAtValuePoint(ExtremNumber* r, int32_t n);

// The cut of a sum or difference r made whole (exponent set): when its
// value is a pure fraction with more zeros after the point than `limit`,
// warning code 1 with the given text, a copy of r and the operation number
// zeros + limit; then r keeps `cutTo` digits after its value's point (0 cuts
// nothing and warns of nothing; DigitPrimitives::CutAtValuePoint).
void CutSumWithWarning(const DigitKernels& lib, ExtremNumber* r, int32_t limit, int32_t cutTo, int32_t textIndex);

// A sum or difference with that cut, made by make(keepLow) (placedsum.h)
// at the exponent `exponent` (PlacedExponent: the cut's digit is not below
// the mantissa's units digit): the positions below the cut are not formed
// at all, unless the warning needs the whole value (a pure fraction whose
// kept digits leave more than `limit` zeros after the point possible); cut
// false: the exact result. The cut counts digits after the value's point
// in every form.
template <class Make>
ExtremNumber* CutPlaced(const DigitKernels& lib, bool cut, int32_t limit, int32_t cutTo, int32_t textIndex,
                        int64_t exponent, Make make) {
    if (!cut) return make(INT64_MIN);
    if (cutTo > 0) {
        const int64_t keep = std::clamp<int64_t>(static_cast<int64_t>(cutTo) + exponent, 0, INT64_MAX / 2);
        ExtremNumber* r = make(-keep);
        if (!r) return r;
        const int64_t zeros = ValueFractionZeros(r);
        if (r->sign != 0 && zeros <= limit) return r;
        delete r;
    }
    ExtremNumber* r = make(INT64_MIN);
    CutSumWithWarning(lib, r, limit, cutTo, textIndex);
    return r;
}

}  // namespace tv::digits::kern
