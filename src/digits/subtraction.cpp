// DigitKernels::Subtraction and DigitKernels::Mod.
//
// Method: signs reduce every case to a - b with a > b > 0; the operands are
// lined up on a common exponent and fraction length and subtracted as wide
// limbs (one borrow pass), then cut to SubtractExact with its warning. Mod is
// the remainder kind of the division kernel. Cost: O(n) for Subtraction.
#include <algorithm>
#include <memory>

#include "digits/digitkernels.h"
#include "digits/digitprimitives.h"
#include "digits/kernelcommon.h"
#include "digits/kernelhooks.h"

using namespace tv::digits;

ExtremNumber* DigitKernels::Subtraction(const ExtremNumber* a, const ExtremNumber* b) {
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

    if (x->sign > 0 && y->sign < 0) {
        std::unique_ptr<ExtremNumber> t(DigitPrimitives::NegativeCopy(y));
        return Summation(x, t.get(), 0);
    }
    if (x->sign < 0 && y->sign > 0) {
        std::unique_ptr<ExtremNumber> t(DigitPrimitives::NegativeCopy(x));
        std::unique_ptr<ExtremNumber> s(Summation(t.get(), y, 0));
        return s ? DigitPrimitives::NegativeCopy(s.get()) : nullptr;
    }
    if (x->sign < 0 && y->sign < 0) {
        std::unique_ptr<ExtremNumber> nb(DigitPrimitives::NegativeCopy(y));
        std::unique_ptr<ExtremNumber> na(DigitPrimitives::NegativeCopy(x));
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
    std::unique_ptr<ExtremNumber> ax, ay;
    if (x->exponentMode != kMantissaNone && y->exponentMode != kMantissaNone) {
        ax.reset(DigitPrimitives::CopyNumber(x));
        ay.reset(DigitPrimitives::CopyNumber(y));
        DigitPrimitives::ChangeMantissas(ax.get(), ay.get(), alignop::kSubtraction);
        x = ax.get();
        y = ay.get();
    }
    kern::Trace("XFuncLib: Subtraction: mantissa");
    if (sink) sink->SetLevelText("Subtraction: to calc");

    int64_t ex = 0, ey = 0;
    if (!kern::ExponentOf(x, &ex) || !kern::ExponentOf(y, &ey)) return nullptr;
    const bool asNumber = x->exponentMode == kMantissaExtreme || y->exponentMode == kMantissaExtreme;
    const int64_t e = std::min(ex, ey);
    const int64_t kx = ex - e, ky = ey - e;
    if (kx > kern::kMaxShift) return DigitPrimitives::CopyNumber(x);  // y lies below x's last digit
    if (ky > kern::kMaxShift) return DigitPrimitives::NegativeCopy(y);
    const int64_t sx = static_cast<int64_t>(x->fracCount) - kx, sy = static_cast<int64_t>(y->fracCount) - ky;
    const int64_t scale = std::max<int64_t>(0, std::max(sx, sy));
    tv::limb::Limbs lx = kern::DigitLimbs(x, static_cast<size_t>(scale - sx));
    tv::limb::Limbs ly = kern::DigitLimbs(y, static_cast<size_t>(scale - sy));
    // The alignment's cuts may reorder operands that were close.
    const int cmp = tv::limb::Compare(lx, ly);
    tv::limb::Limbs diff =
        cmp >= 0 ? tv::limb::Sub(lx, ly, tv::limb::RadixOf(type)) : tv::limb::Sub(ly, lx, tv::limb::RadixOf(type));
    if (sink) sink->SetLevelText("Subtraction: calc");
    ExtremNumber* r = kern::FromLimbs(diff, scale, 1, type);
    kern::SetExponent(r, e, asNumber);
    if (sink) {
        sink->SetLevelValue(0, std::max(kern::TotalDigits(x), kern::TotalDigits(y)));
        sink->SetLevelText("Subtraction: to del");
    }
    if (SettingsInForce().DelMoreExist != 0)
        kern::CutWithWarning(*this, r, ExtInForce().SubtractExact, ExtInForce().SubtractExact, kTextSubtractionCut);
    if (cmp < 0 && r->sign != 0) r->sign = -1;
    return r;
}

ExtremNumber* DigitKernels::Mod(const ExtremNumber* a, const ExtremNumber* b, uint16_t modeWord) {
    kern::Trace("XFuncLib: Mod: start");
    ExtremNumber* r = Divide(a, b, 0, modeWord, kDivRemainder);
    kern::Trace("XFuncLib: Mod: finish");
    return r;
}
