// DigitKernels::Summation: the sum of two extreme numbers.
//
// Method: signs and shortcuts as the kernel defines them; the general case
// places both operands on the positions of the sum (a common exponent, no
// copy or shift of either) and adds their digit cells straight into the
// result's arrays with block carries (placedsum.h), keeping only the digits
// the SummExact cut leaves, with its warning. Cost: O(n) in the digits kept.
#include <algorithm>
#include <memory>

#include "digits/digitkernels.h"
#include "digits/digitprimitives.h"
#include "digits/kernelcommon.h"
#include "digits/kernelhooks.h"
#include "digits/placedsum.h"

using namespace tv::digits;

namespace {

bool HasExponent(const ExtremNumber* x) { return x->exponentMode != kMantissaNone; }

}  // namespace

ExtremNumber* DigitKernels::Summation(const ExtremNumber* a, const ExtremNumber* b, int32_t flags) {
    if (!a || !b) return nullptr;
    kern::TraceInit("XFuncLib: Summation([%], {%}): init", a, b);
    if (kern::StopRequested()) return nullptr;
    LevelScope level(kLevelSummation);
    kern::Trace("XFuncLib: Summation: add level");
    const bool quiet = (flags & kSumQuiet) != 0;
    if (!quiet) level.Text("Summation: init");

    // Normalised views: the caller's numbers (the shared constants among
    // them) are never changed.
    std::unique_ptr<ExtremNumber> hx, hy;
    const ExtremNumber* x = kern::NormalView(a, hx);
    const ExtremNumber* y = kern::NormalView(b, hy);
    const bool zx = kern::IsZeroValue(x), zy = kern::IsZeroValue(y);
    if (zx && zy) return kern::NewZero(a->digitType);
    if (zx) return DigitPrimitives::CopyNumber(y);
    if (zy) return DigitPrimitives::CopyNumber(x);

    level.Text("Summation: to checks");
    kern::Trace("XFuncLib: Summation: DigitCapacity start");
    if (x->digitType != y->digitType) {
        kern::Trace("XFuncLib: Summation: DigitCapacity not equal");
        return nullptr;
    }
    kern::Trace("XFuncLib: Summation: DigitCapacity equal");
    level.Text("Summation: checks");

    // A negative operand is seen with its sign turned (a view of its digits,
    // not a copy), and a result is negated where it stands.
    if (x->sign < 0 && y->sign < 0) {
        kern::DigitView na(x), nb(y);
        na->sign = nb->sign = 1;
        ExtremNumber* s = Summation(na.get(), nb.get(), 0);
        if (s) s->sign = -s->sign;
        return s;
    }
    if (x->sign < 0) {
        kern::DigitView t(x);
        t->sign = 1;
        return Subtraction(y, t.get());
    }
    if (y->sign < 0) {
        kern::DigitView t(y);
        t->sign = 1;
        return Subtraction(x, t.get());
    }
    ExtremNumber* r = SummationPositive(x, y, flags);
    if (r && !quiet) level.Text("Summation: finish");
    kern::Trace("XFuncLib: Summation: fix");
    return r;
}

// x, y: positive and normalised; not changed.
ExtremNumber* DigitKernels::SummationPositive(const ExtremNumber* x, const ExtremNumber* y, int32_t flags) {
    const int32_t type = x->digitType;
    KernelLevelSink* sink = GetKernelLevelSink();
    const bool quiet = (flags & kSumQuiet) != 0;

    // A pure integer and a pure fraction: the digits are joined, no cut.
    if (!HasExponent(x) && !HasExponent(y)) {
        const ExtremNumber* whole = nullptr;
        const ExtremNumber* part = nullptr;
        if (x->fracCount == 0 && y->intCount == 0) {
            whole = x;
            part = y;
        } else if (y->fracCount == 0 && x->intCount == 0) {
            whole = y;
            part = x;
        }
        if (whole && part) {
            auto* r = new ExtremNumber();
            r->SetDigits(whole->intDigits, whole->intCount, part->fracDigits, part->fracCount, 1, type);
            return r;
        }
    }

    if (sink) sink->SetLevelText("Summation: verification");
    kern::Trace("XFuncLib: Summation: verification");
    const uint32_t longerFraction = std::max(x->fracCount, y->fracCount);
    std::unique_ptr<ExtremNumber> ax, ay;
    if (HasExponent(x) && HasExponent(y)) {
        // The alignment works on copies of its own.
        ax.reset(DigitPrimitives::CopyNumber(x));
        ay.reset(DigitPrimitives::CopyNumber(y));
        DigitPrimitives::ChangeMantissas(ax.get(), ay.get(), alignop::kSummation);
        x = ax.get();
        y = ay.get();
    }
    if (sink) {
        sink->SetLevelValue(1, 1 + std::max(kern::TotalDigits(x), kern::TotalDigits(y)));
        sink->SetLevelText("Summation: precalc");
    }

    int64_t ex = 0, ey = 0;
    if (!kern::ExponentOf(x, &ex) || !kern::ExponentOf(y, &ey)) return nullptr;
    const bool asNumber = x->exponentMode == kMantissaExtreme || y->exponentMode == kMantissaExtreme;
    const int64_t e = std::min(ex, ey);
    const int64_t kx = ex - e, ky = ey - e;
    if (kx > kern::kMaxShift || ky > kern::kMaxShift) {
        // The smaller operand lies entirely below the last digit the other can
        // ever carry: the sum is the larger one.
        return DigitPrimitives::CopyNumber(kx > ky ? x : y);
    }
    // The operands stay where they are: each is read at its own place on
    // the positions of the sum (units digit of x at kx, of y at ky).
    const tv::digits::placed::Placed px{x, kx}, py{y, ky};
    if (!quiet && sink) sink->SetLevelText("Summation: calculation");
    const bool cut = SettingsInForce().DelMoreExist != 0 && (flags & kSumNoCut) == 0;
    const int32_t cutTo = (flags & kSumKeepLonger) ? static_cast<int32_t>(longerFraction) : ExtInForce().SummExact;
    ExtremNumber* r = kern::CutPlaced(*this, cut, ExtInForce().SummExact, cutTo, kTextSummationCut, e, [&](int64_t keepLow) {
        ExtremNumber* s = tv::digits::placed::Sum(px, py, type, keepLow);
        kern::SetExponent(s, e, asNumber);
        return s;
    });
    if (sink) {
        sink->SetLevelValue(0, 1 + std::max(kern::TotalDigits(x), kern::TotalDigits(y)));
        if (!quiet) sink->SetLevelText("Summation: begin to del");
    }
    return r;
}
