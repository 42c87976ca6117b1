// DigitKernels::Summation: the sum of two extreme numbers.
//
// Method: signs and shortcuts as the kernel defines them; the general case
// places both operands on the positions of the sum (a common exponent, no
// copy or shift of either) and adds their digit cells straight into the
// result's arrays with block carries (placedsum.h), keeping only the digits
// the SummExact cut leaves, with its warning. Cost: O(n) in the digits kept.
#include <algorithm>
#include <memory>

#include "digits/cutmark.h"
#include "digits/digitkernels.h"
#include "digits/digitprimitives.h"
#include "digits/kernelcommon.h"
#include "digits/kernelhooks.h"
#include "digits/placedsum.h"

using namespace tv::digits;

namespace {

bool HasExponent(const ExtremNumber* x) { return x->exponentMode != kMantissaNone; }

// Below this many cells in both operands together a sum is over in well
// under a millisecond, a thousandth of the execution monitor's refresh:
// its level shows only the text of its calculation, not every step's text
// and figures (each report is a write the sum would otherwise mostly
// spend its time on).
constexpr uint64_t kSumStepReportCells = uint64_t{1} << 16;

// Whether a sum reports every step. With an exponent the sum may span far
// more positions than its operands have cells: such sums always do.
bool ReportsSteps(const ExtremNumber* a, const ExtremNumber* b) {
    if (HasExponent(a) || HasExponent(b)) return true;
    return uint64_t{a->intCount} + a->fracCount + b->intCount + b->fracCount >= kSumStepReportCells;
}

// A record as a kernel's new result has it (no exponent, texts, history,
// own digit counts or marks): the sum may be written into it.
bool IsPlainRecord(const ExtremNumber* x) {
    return x->exponentMode == kMantissaNone && !x->exponentNumber && x->intExponent == 0 && !x->fractionTexts &&
           x->textsOwned == 0 && !x->history && x->intOffset == 0 && x->keepDigits == 0 && x->temporary == 0 &&
           x->ownDivDigits == 0 && x->ownRootDigits == 0 && x->ownLogDigits == 0 && x->reservedFlag == 0 &&
           x->reservedCount == 0 && x->reservedByte == 0 && x->reservedCounts[0] == 0 && x->reservedCounts[1] == 0 &&
           x->reservedCounts[2] == 0;
}

}  // namespace

ExtremNumber* DigitKernels::Summation(const ExtremNumber* a, const ExtremNumber* b, int32_t flags) {
    ExtremNumber* r = SummationInto(a, b, flags, nullptr);
    cut::CarryToSum(r, a, b);  // held no further than its operands
    return r;
}

ExtremNumber* DigitKernels::SummationInPlace(ExtremNumber* a, const ExtremNumber* b) {
    if (!a || !b) return nullptr;
    ExtremNumber* r = SummationInto(a, b, 0, IsPlainRecord(a) ? a : nullptr);
    cut::CarryToSum(r, a, b);
    return r;
}

bool DigitKernels::SumStaysInPlace(const ExtremNumber* a, const ExtremNumber* b) {
    if (!a || !b || !IsPlainRecord(a) || HasExponent(b) || a->digitType != b->digitType) return false;
    if (a->sign <= 0 || b->sign <= 0 || !kern::IsNormal(a) || !kern::IsNormal(b)) return false;
    // A whole number and a pure fraction are joined into a new number.
    if (a->fracCount == 0 && b->intCount == 0) return false;
    if (a->intCount == 0 || a->intCount < b->intCount) return false;
    // At most 1 is carried into a's leading digit from below.
    const uint64_t top = a->intDigits[0] + (a->intCount == b->intCount ? uint64_t{b->intDigits[0]} : 0);
    return top + 1 < DigitBase(a->digitType);
}

ExtremNumber* DigitKernels::SummationInto(const ExtremNumber* a, const ExtremNumber* b, int32_t flags,
                                          ExtremNumber* into) {
    if (!a || !b) return nullptr;
    kern::TraceInit("XFuncLib: Summation([%], {%}): init", a, b);
    if (kern::StopRequested()) return nullptr;
    LevelScope level(kLevelSummation);
    kern::Trace("XFuncLib: Summation: add level");
    const bool quiet = (flags & kSumQuiet) != 0;
    const bool steps = ReportsSteps(a, b);
    if (!steps) {
        // The text a longer sum shows while its digits are made.
        level.Text(quiet ? "Summation: precalc" : "Summation: calculation");
    } else if (!quiet) {
        level.Text("Summation: init");
    }

    // Normalised views: the caller's numbers (the shared constants among
    // them) are never changed.
    std::unique_ptr<ExtremNumber> hx, hy;
    const ExtremNumber* x = kern::NormalView(a, hx);
    const ExtremNumber* y = kern::NormalView(b, hy);
    const bool zx = kern::IsZeroValue(x), zy = kern::IsZeroValue(y);
    if (zx && zy) return kern::NewZero(a->digitType);
    if (zx) return DigitPrimitives::CopyNumber(y);
    if (zy) return DigitPrimitives::CopyNumber(x);

    if (steps) level.Text("Summation: to checks");
    kern::Trace("XFuncLib: Summation: DigitCapacity start");
    if (x->digitType != y->digitType) {
        kern::Trace("XFuncLib: Summation: DigitCapacity not equal");
        return nullptr;
    }
    kern::Trace("XFuncLib: Summation: DigitCapacity equal");
    if (steps) level.Text("Summation: checks");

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
    // Only the caller's own number is written into (not a normalised copy).
    ExtremNumber* r = SummationPositive(x, y, flags, steps, x == into ? into : nullptr);
    if (r && !quiet && steps) level.Text("Summation: finish");
    kern::Trace("XFuncLib: Summation: fix");
    return r;
}

// x, y: positive and normalised; not changed, but for into (x itself or
// null), which may be given the sum (see placed::Sum).
ExtremNumber* DigitKernels::SummationPositive(const ExtremNumber* x, const ExtremNumber* y, int32_t flags, bool steps,
                                              ExtremNumber* into) {
    const int32_t type = x->digitType;
    KernelLevelSink* sink = steps ? GetKernelLevelSink() : nullptr;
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
    int64_t ex = 0, ey = 0;
    if (!kern::ExponentOf(x, &ex) || !kern::ExponentOf(y, &ey)) return nullptr;
    // The longer fraction of the two values (digits after each value's point).
    const int64_t longerFraction = std::max<int64_t>(
        {int64_t{0}, static_cast<int64_t>(x->fracCount) - ex, static_cast<int64_t>(y->fracCount) - ey});
    const DigitSettings& settings = SettingsInForce();
    const bool asNumber = x->exponentMode == kMantissaExtreme || y->exponentMode == kMantissaExtreme;
    kern::DigitView vx(x), vy(y);
    if (HasExponent(x) && HasExponent(y)) {
        // Both in exponent form: each operand is cut to the addition's
        // digits after its value's point first, as the operand alignment
        // does. Its moves change no value and so nothing the sum keeps: the
        // cut is made on views of the operands, not on aligned copies.
        kern::AlignmentTrace(x, y, alignop::kSummation);
        kern::CutViewAtValuePoint(vx, &ex, static_cast<uint32_t>(std::max(settings.ext.SummExact, 0)));
        kern::CutViewAtValuePoint(vy, &ey, static_cast<uint32_t>(std::max(settings.ext.SummExact, 0)));
        x = vx.get();
        y = vy.get();
        into = nullptr;
    }
    if (sink) {
        sink->SetLevelValue(1, 1 + std::max(kern::TotalDigits(x), kern::TotalDigits(y)));
        sink->SetLevelText("Summation: precalc");
    }

    const bool cut = settings.DelMoreExist != 0 && (flags & kSumNoCut) == 0;
    const int32_t cutTo = (flags & kSumKeepLonger) ? static_cast<int32_t>(std::min<int64_t>(longerFraction, INT32_MAX))
                                                   : settings.ext.SummExact;
    const int64_t e = kern::PlacedExponent(std::min(ex, ey), cut, cutTo);
    const int64_t kx = ex - e, ky = ey - e;
    if (kx > kern::kMaxShift || ky > kern::kMaxShift) {
        // The smaller operand lies entirely below the last digit the other can
        // ever carry: the sum is the larger one.
        return kx > ky ? kern::CopyWithExponent(x, ex, asNumber) : kern::CopyWithExponent(y, ey, asNumber);
    }
    // The operands stay where they are: each is read at its own place on
    // the positions of the sum (units digit of x at kx, of y at ky).
    const tv::digits::placed::Placed px{x, kx}, py{y, ky};
    if (!quiet && sink) sink->SetLevelText("Summation: calculation");
    ExtremNumber* r =
        kern::CutPlaced(*this, cut, settings.ext.SummExact, cutTo, kTextSummationCut, e, [&](int64_t keepLow) {
            ExtremNumber* s = tv::digits::placed::Sum(px, py, type, keepLow, into);
            kern::SetSumExponent(s, e, asNumber);
            return s;
        });
    if (sink) {
        sink->SetLevelValue(0, 1 + std::max(kern::TotalDigits(x), kern::TotalDigits(y)));
        if (!quiet) sink->SetLevelText("Summation: begin to del");
    }
    return r;
}
