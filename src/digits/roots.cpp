// DigitKernels::Radical and its alternative methods: roots of extreme numbers.
//
// Method: the index is reduced (0 and 1, a fractional index through the
// power kernel, a negative index to the reciprocal, a negative radicand to
// its magnitude for odd indices), then the root is the exact root truncated
// to the requested fraction digits (rootdigits.cpp: integer Newton root with
// an exact check of the last digit). The long-hand method gives the same
// digits and uses the same engine; the Newton method of FastRadical runs its
// fixed number of steps on the division and multiplication kernels.
// Cost: O(M(n) log m) for n digits of root and index m. An index so large
// that the integer root would work on m n digits takes the root as the
// power x^(1/m) (exp(ln x / m), guardedpower.h): its size is the root's.
#include <memory>

#include "digits/cutmark.h"
#include "digits/digitkernels.h"
#include "digits/digitprimitives.h"
#include "digits/exactvalue.h"
#include "digits/guardedpower.h"
#include "digits/kernelcommon.h"
#include "digits/kernelhooks.h"
#include "digits/poweroptions.h"

using namespace tv::digits;
using NumPtr = std::unique_ptr<ExtremNumber>;

namespace {
constexpr int32_t kLevelRoot = 10;
constexpr int32_t kTextRootZero = 7;  // the library's text of a root whose digits are all zero
}  // namespace

ExtremNumber* DigitKernels::Radical(const ExtremNumber* a, const ExtremNumber* b, int32_t digits,
                                    int32_t mode) {
    if (!a || !b) return nullptr;
    // A value kept with an exponent has the root the same value without one
    // has (its digits count after the value's point), in exponent form;
    // only a value past the digit bound of a number is rooted in its
    // exponent form.
    std::unique_ptr<ExtremNumber> px, pb;
    const ExtremNumber* x = kern::PlainValue(a, px);
    const ExtremNumber* index = kern::PlainValue(b, pb);
    ExtremNumber* r = RadicalOfValue(x, index, digits, mode);
    if (r && a->exponentMode != kMantissaNone) kern::ToExponentForm(r, a->exponentMode == kMantissaExtreme);
    return r;
}

ExtremNumber* DigitKernels::RadicalOfValue(const ExtremNumber* x, const ExtremNumber* index, int32_t digits,
                                           int32_t /*mode*/) {
    if (!x || !index) return nullptr;
    kern::TraceInit("XFuncLib: Radical ([%], { % }) : init", x, nullptr);
    if (digits <= 0) digits = LibInForce().RadExact;
    if (digits < 0) digits = 0;
    if (kern::StopRequested()) return nullptr;
    LevelScope level(kLevelRoot);
    level.Text("Radical: start");
    const int32_t type = x->digitType;
    if (kern::IsZeroValue(index)) return kern::NewUnit(1, type);
    if (kern::IsUnitValue(index, 1)) return DigitPrimitives::CopyNumber(x);
    if (x->digitType != index->digitType) return nullptr;
    if (x->ownRootDigits >= 1 || index->ownRootDigits >= 1) digits = std::max(0, SelectExactDigits(x, index, 1));
    level.Text("Radical: optimization");

    exact::ExactValue ei;
    if (!exact::ToExact(index, &ei)) return nullptr;
    if (!exact::IsIntegral(ei)) {
        // x^(1/index) through the power kernel.
        NumPtr one(kern::NewUnit(1, type));
        NumPtr e(Divide(one.get(), index, ExtInForce().DivExact, 0, kDivQuotient));
        if (!e) return nullptr;
        return Exponent(x, e.get(), 0, nullptr, 0);
    }
    kern::Trace("XFuncLib: Radical: check for minus");
    const bool reciprocal = ei.sign < 0;
    uint64_t m = 0;
    ei.sign = 1;
    if (!exact::ToU64(ei, &m) || m > 0x7FFFFFFFu) return nullptr;
    if (kern::IsZeroValue(x)) return reciprocal ? nullptr : kern::NewZero(type);
    if (reciprocal && m == 1) {
        NumPtr one(kern::NewUnit(1, type));
        return Divide(one.get(), x, ExtInForce().DivExact, 0, kDivQuotient);
    }
    // A negative radicand: the negative root for an odd index, none for an even.
    const bool negative = x->sign < 0;
    if (negative && m % 2 == 0) return nullptr;
    NumPtr ax(negative ? DigitPrimitives::Abs(x) : nullptr);
    const ExtremNumber* radicand = negative ? ax.get() : x;

    kern::Trace("XFuncLib: Radical: check for right");
    const PowerOptions po = ReadPowerOptions();
    if (po.QuickRadical && po.AlternateRootIndex == 0) kern::Trace("XFuncLib: Radical: QuickRadical");
    if (po.QuickRadical && po.AlternateRootIndex == 1) {
        kern::Trace("XFuncLib: Radical: FastRadical");
        NumPtr mi(DigitPrimitives::FromUInt64(m, type));
        NumPtr r(FastRadical(radicand, mi.get(), po.FastRootIndex));
        if (!r) return nullptr;
        if (reciprocal) {
            NumPtr one(kern::NewUnit(1, type));
            r.reset(Divide(one.get(), r.get(), ExtInForce().DivExact, 0, kDivQuotient));
            if (!r) return nullptr;
        }
        if (negative) DigitPrimitives::NegateInPlace(r.get());
        return r.release();
    }
    kern::Trace("XFuncLib: Radical: compare for one");
    if (kern::IsUnitValue(radicand, 1)) {
        NumPtr one(kern::NewUnit(1, type));
        if (negative) DigitPrimitives::NegateInPlace(one.get());
        return one.release();
    }

    kern::Trace("XFuncLib: Radical: mantissa");
    level.Text("Radical: calc digits");
    kern::Trace("XFuncLib: Radical: init values");
    // Two steps: the integer root (a long one tells the shares of its
    // conversions and root), then the root's digits.
    level.Plan(2);
    NumPtr r;
    {
        kern::KernelStopScope stopScope;
        try {
            r.reset(exact::TruncatedRoot(radicand, static_cast<uint32_t>(m), digits, reciprocal));
            if (!r && !kern::StopRequested()) {
                // (rad(16, 1000000) is 1.0000027726, however many digits the
                // integer root of 16 B^(1000000 n) would take.)
                const exact::ExactValue unit{tv::limb::Limbs{1}, 0, reciprocal ? -1 : 1, type};
                r.reset(gp::TruncatedRealPower(radicand, unit, digits, m));
            }
        } catch (const tv::limb::Stopped&) {
            return nullptr;
        }
    }
    if (!r) return nullptr;
    level.Step();
    kern::Trace("XFuncLib: Radical: find number digit");
    if (kern::IsZeroValue(r.get()) && digits > 0) {
        // Every digit of the root came out zero: the digits asked for are too few.
        if (KernelReportSink* sink = GetKernelReportSink())
            sink->AddWarning(kWarningPrecisionCut, kTextRootZero, currentFormulaLine,
                             DigitPrimitives::CopyNumber(r.get()), digits);
    }
    if (negative) DigitPrimitives::NegateInPlace(r.get());
    level.Text("Radical: finish");
    DelNulls(r.get());
    cut::CarryToResult(r.get(), x);
    kern::Trace("XFuncLib: Radical: del null");
    kern::Trace("XFuncLib: Radical: finish");
    return r.release();
}

ExtremNumber* DigitKernels::QuickRadical(const ExtremNumber* a, const ExtremNumber* index, int32_t digits) {
    if (!a || !index) return nullptr;
    std::unique_ptr<ExtremNumber> px;
    const ExtremNumber* x = kern::PlainValue(a, px);
    kern::TraceInit("XFuncLib: QuickRadical ([%], { % }) : init", a, nullptr);
    if (digits < 0) digits = 0;
    exact::ExactValue ei;
    uint64_t m = 0;
    if (!exact::ToExact(index, &ei) || !exact::ToU64(ei, &m) || m == 0 || m > 0x7FFFFFFFu) return nullptr;
    if (kern::IsZeroValue(x) || x->sign < 0) return kern::NewZero(x->digitType);
    // The long-hand groups give each digit as the largest whose increment
    // fits the remainder: the truncated root.
    kern::KernelStopScope stopScope;
    try {
        kern::Trace("XFuncLib: QuickRadical: init values");
        ExtremNumber* r = exact::TruncatedRoot(x, static_cast<uint32_t>(m), digits, false);
        kern::Trace("XFuncLib: QuickRadical: finish calculating");
        if (r) DelNulls(r);
        if (r && a->exponentMode != kMantissaNone) kern::ToExponentForm(r, a->exponentMode == kMantissaExtreme);
        kern::Trace("XFuncLib: QuickRadical: del vars");
        return r;
    } catch (const tv::limb::Stopped&) {
        return nullptr;
    }
}

ExtremNumber* DigitKernels::FastRadical(const ExtremNumber* x, const ExtremNumber* index, int32_t steps) {
    if (!x || !index) return nullptr;
    const int32_t type = x->digitType;
    KernelLevelSink* sink = GetKernelLevelSink();
    if (sink) sink->SetLevelValue(1, steps);
    const int32_t g = std::max(2, exact::CountSeriesStart(DigitPrimitives::ToInt(x), DigitPrimitives::ToInt(index)));
    NumPtr X(DigitPrimitives::FromInt(g, type));
    NumPtr one(kern::NewUnit(1, type));
    NumPtr k(Subtraction(index, one.get()));
    if (!k) return nullptr;
    for (int32_t i = 0; i < steps; ++i) {
        NumPtr xk(Exponent(X.get(), k.get(), 0, nullptr, 0));
        if (!xk) return nullptr;
        NumPtr quotient(Divide(x, xk.get(), ExtInForce().DivExact, 0, kDivQuotient));
        NumPtr kx(Multiplication(k.get(), X.get(), 0));
        if (!quotient || !kx) return nullptr;
        NumPtr sum(Summation(kx.get(), quotient.get(), 0));
        if (!sum) return nullptr;
        NumPtr next(Divide(sum.get(), index, ExtInForce().DivExact, 0, kDivQuotient));
        if (!next) return nullptr;
        if (LibInForce().RadExact > 0)
            DigitPrimitives::CutFraction(next.get(), static_cast<uint32_t>(LibInForce().RadExact));
        DelNulls(next.get());
        X = std::move(next);
        if (sink) sink->SetLevelValue(0, i);
    }
    return X.release();
}
