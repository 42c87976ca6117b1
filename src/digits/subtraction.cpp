// DigitKernels::Subtraction and DigitKernels::Mod.
//
// Method: signs reduce every case to a - b with a > b > 0; the operands are
// placed on the positions of the difference (a common exponent, no copy or
// shift of either), the larger found by a scan from the top, and the digit
// cells subtracted straight into the result's arrays with block borrows
// (placedsum.h), keeping only the digits the SubtractExact cut leaves, with
// its warning. Mod is the remainder kind of the division kernel. Cost: O(n)
// in the digits kept for Subtraction.
#include <algorithm>
#include <memory>

#include "digits/cutmark.h"
#include "digits/digitkernels.h"
#include "digits/digitprimitives.h"
#include "digits/kernelcommon.h"
#include "digits/kernelhooks.h"
#include "digits/placedsum.h"

using namespace tv::digits;

ExtremNumber* DigitKernels::Subtraction(const ExtremNumber* a, const ExtremNumber* b) {
    ExtremNumber* r = SubtractionOfSigned(a, b);
    cut::CarryToSum(r, a, b);  // held no further than its operands
    return r;
}

ExtremNumber* DigitKernels::SubtractionOfSigned(const ExtremNumber* a, const ExtremNumber* b) {
    if (!a || !b) return nullptr;
    kern::TraceInit("XFuncLib: Subtraction([%], {%}): init", a, b);
    if (kern::StopRequested()) return nullptr;
    LevelScope level(kLevelSubtraction);
    level.Text("Subtraction: start");
    kern::Trace("XFuncLib: Subtraction: init values");

    std::unique_ptr<ExtremNumber> hx, hy;
    const ExtremNumber* x = kern::NormalView(a, hx);
    const ExtremNumber* y = kern::NormalView(b, hy);
    const bool zx = kern::IsZeroValue(x), zy = kern::IsZeroValue(y);
    if (zx && zy) return kern::NewZero(a->digitType);
    if (zx) return DigitPrimitives::NegativeCopy(y);
    if (zy) return DigitPrimitives::CopyNumber(x);
    if (x->digitType != y->digitType) return nullptr;

    // A negative operand is seen with its sign turned (a view of its digits,
    // not a copy), and a result is negated where it stands.
    if (x->sign > 0 && y->sign < 0) {
        kern::DigitView t(y);
        t->sign = 1;
        return Summation(x, t.get(), 0);
    }
    if (x->sign < 0 && y->sign > 0) {
        kern::DigitView t(x);
        t->sign = 1;
        ExtremNumber* s = Summation(t.get(), y, 0);
        if (s) s->sign = -s->sign;
        return s;
    }
    if (x->sign < 0 && y->sign < 0) {
        kern::DigitView nb(y), na(x);
        nb->sign = na->sign = 1;
        return Subtraction(nb.get(), na.get());
    }

    // Both positive: the digit work finds which one is larger (a smaller
    // minuend gives the negated difference, equal operands zero).
    level.Text("Subtraction: checks");
    kern::Trace("XFuncLib: Subtraction: verification");
    ExtremNumber* r = SubtractionPositive(x, y);
    if (r) level.Text("Subtraction: finish");
    kern::Trace("XFuncLib: Subtraction: f");
    return r;
}

// x, y > 0, normalised; not changed. The cut works on |x - y|, the sign
// comes last.
ExtremNumber* DigitKernels::SubtractionPositive(const ExtremNumber* x, const ExtremNumber* y) {
    const int32_t type = x->digitType;
    KernelLevelSink* sink = GetKernelLevelSink();
    if (sink) sink->SetLevelValue(1, std::max(kern::TotalDigits(x), kern::TotalDigits(y)));
    int64_t ex = 0, ey = 0;
    if (!kern::ExponentOf(x, &ex) || !kern::ExponentOf(y, &ey)) return nullptr;
    const int32_t cutTo = ExtInForce().SubtractExact;
    const bool asNumber = x->exponentMode == kMantissaExtreme || y->exponentMode == kMantissaExtreme;
    kern::DigitView vx(x), vy(y);
    if (x->exponentMode != kMantissaNone && y->exponentMode != kMantissaNone) {
        // Both in exponent form: each operand is cut to the subtraction's
        // digits after its value's point first, as the operand alignment
        // does, on views (its moves change no value).
        kern::AlignmentTrace(x, y, alignop::kSubtraction);
        kern::CutViewAtValuePoint(vx, &ex, static_cast<uint32_t>(std::max(cutTo, 0)));
        kern::CutViewAtValuePoint(vy, &ey, static_cast<uint32_t>(std::max(cutTo, 0)));
        x = vx.get();
        y = vy.get();
    }
    kern::Trace("XFuncLib: Subtraction: mantissa");
    if (sink) sink->SetLevelText("Subtraction: to calc");

    const bool cut = SettingsInForce().DelMoreExist != 0;
    const int64_t e = kern::PlacedExponent(std::min(ex, ey), cut, cutTo);
    const int64_t kx = ex - e, ky = ey - e;
    if (kx > kern::kMaxShift) return kern::CopyWithExponent(x, ex, asNumber);  // y lies below x's last digit
    if (ky > kern::kMaxShift) {
        ExtremNumber* r = kern::CopyWithExponent(y, ey, asNumber);
        r->sign = -r->sign;
        return r;
    }
    // The operands stay where they are: each is read at its own place on
    // the positions of the difference (units digit of x at kx, of y at ky).
    const tv::digits::placed::Placed px{x, kx}, py{y, ky};
    // The alignment's cuts may reorder operands that were close.
    const int cmp = tv::digits::placed::Compare(px, py);
    const tv::digits::placed::Placed& larger = cmp > 0 ? px : py;
    const tv::digits::placed::Placed& smaller = cmp > 0 ? py : px;
    if (sink) sink->SetLevelText("Subtraction: calc");
    auto difference = [&](int64_t keepLow) {
        ExtremNumber* d = tv::digits::placed::Difference(larger, smaller, type, keepLow);
        kern::SetSumExponent(d, e, asNumber);
        return d;
    };
    ExtremNumber* r = cmp == 0 ? kern::NewZero(type)
                               : kern::CutPlaced(*this, cut, ExtInForce().SubtractExact, cutTo, kTextSubtractionCut,
                                                 e, difference);
    if (sink) {
        sink->SetLevelValue(0, std::max(kern::TotalDigits(x), kern::TotalDigits(y)));
        sink->SetLevelText("Subtraction: to del");
    }
    if (cmp < 0 && r->sign != 0) r->sign = -1;
    return r;
}

ExtremNumber* DigitKernels::Mod(const ExtremNumber* a, const ExtremNumber* b, uint16_t modeWord) {
    kern::Trace("XFuncLib: Mod: start");
    ExtremNumber* r = Divide(a, b, 0, modeWord, kDivRemainder);
    kern::Trace("XFuncLib: Mod: finish");
    return r;
}
