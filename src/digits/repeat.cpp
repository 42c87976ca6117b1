// DigitKernels::RepeatOperation: base^count as count multiplications of one by
// the base.
//
// Method: when no multiplication of the chain can cut digits (an integer
// base, or the cut switch DelMoreExist off), the chain equals the exact
// power, formed by binary exponentiation on wide limbs: O(M(n) log count).
// When the products are cut (DelMoreMuch, and DelMoreStep when DelMoreExist
// is -1), the result keeps the digits the cuts keep, but they are the true
// power's: formed with guard digits and truncated once (guardedpower.h);
// a count past 64 bits as exp(count ln |base|) to those digits, O(M(n)
// log^2 n). A base in exponent form runs every step as the chain says, each product
// through the kernel object's multiplication record: O(count) products.
#include <algorithm>
#include <memory>

#include "digits/digitkernels.h"
#include "digits/digitprimitives.h"
#include "digits/exactvalue.h"
#include "digits/guardedpower.h"
#include "digits/kernelcommon.h"
#include "digits/kernelhooks.h"
#include "digits/limbpowers.h"

using namespace tv::digits;
using NumPtr = std::unique_ptr<ExtremNumber>;

ExtremNumber* DigitKernels::RepeatOperation(const ExtremNumber* base, const ExtremNumber* count, int32_t flags) {
    if (!base || !count) return nullptr;
    const int32_t type = base->digitType;
    if (kern::StopRequested()) return nullptr;
    KernelLevelSink* sink = GetKernelLevelSink();

    // The number of passes: count's integer value (no passes for count <= 0).
    // A count past 64 bits is no chain that could be run: only the digits
    // its cuts keep are formed (below).
    exact::ExactValue ec;
    if (!exact::ToExact(count, &ec)) return nullptr;
    uint64_t passes = 0;
    tv::limb::Limbs whole;
    bool huge = false;
    if (ec.sign > 0) {
        whole = exact::MulPowB(ec.digits, ec.scale, ec.type);
        huge = !exact::ToU64(exact::ExactValue{whole, 0, 1, ec.type}, &passes);
    }
    if (passes == 0 && !huge) return kern::NewUnit(1, type);

    const bool trims = SettingsInForce().DelMoreExist == -1 && (flags & kPowNoCut) == 0;
    if (base->exponentMode == kMantissaNone) {
        // The fraction digits the chain's cuts keep; an integer base is never
        // cut, nor is a power of the base, whose products only move the point.
        // The true power truncated once to them is what every digit shown asks
        // for (cutting each product instead lets the error grow with count).
        const bool cuts =
            base->fracCount > 0 && !DigitPrimitives::IsAllZero(base, 2) && !DigitPrimitives::IsPowerOfBase(base);
        const int64_t keep = cuts ? PowerCutDigits(flags) : -1;
        exact::ExactValue v;
        if (!exact::ToExact(base, &v)) return nullptr;
        if (v.sign == 0) return kern::NewZero(type);
        kern::KernelStopScope stopScope;
        try {
            ExtremNumber* r = nullptr;
            if (huge && keep < 0) {
                // Uncut, a count past 64 bits: the leading digits of the
                // power, as many as a number holds (a base next to 1 has a
                // power in range), the sign by the count's parity.
                NumPtr magnitude(DigitPrimitives::Abs(base));
                r = gp::BoundedRealPower(magnitude.get(), exact::ExactValue{whole, 0, 1, type});
                if (r && v.sign < 0 && !whole.empty() && (whole[0] & 1)) DigitPrimitives::NegateInPlace(r);
            } else if (keep >= 0) {
                // With the trimming, the warning on a pure fraction needs the true
                // power's leading zeros: a few digits past them are formed as well.
                int64_t wide = keep;
                if (trims) {
                    const long double n =
                        huge ? static_cast<long double>(DigitPrimitives::ToDouble(count)) : static_cast<long double>(passes);
                    const int64_t zeros = gp::FractionZerosOfPower(base, n);
                    if (zeros < exact::kMaxPowerDigits) wide = std::max(keep, zeros + 3);
                }
                if (!huge) {
                    r = gp::TruncatedIntPower(v, passes, false, wide);
                } else {
                    // x^n = exp(n ln |x|) truncated to the same digits, its size
                    // judged by n ln |x| (a base next to 1 keeps its power in
                    // range however large n is); the sign by n's parity.
                    NumPtr magnitude(DigitPrimitives::Abs(base));
                    r = gp::TruncatedRealPower(magnitude.get(), exact::ExactValue{whole, 0, 1, type}, wide);
                    if (r && v.sign < 0 && !whole.empty() && (whole[0] & 1)) DigitPrimitives::NegateInPlace(r);
                }
                if (r && trims) {
                    kern::CutWithWarning(*this, r, ExtInForce().DelMoreMuch, ExtInForce().DelMoreStep, kTextMultiplicationCut);
                    if (r->fracCount > keep) DigitPrimitives::CutFraction(r, static_cast<uint32_t>(keep));
                    DelNulls(r);
                    return r;
                }
            } else {
                // Uncut: the power itself, or its leading digits where it has
                // more than a number holds (the size is its value's).
                r = gp::BoundedIntPower(v, passes);
            }
            if (!r) return nullptr;
            if (sink) sink->SetLevelValue(0, static_cast<int32_t>(huge || passes > INT32_MAX ? INT32_MAX : passes - 1));
            if (trims) kern::CutWithWarning(*this, r, ExtInForce().DelMoreMuch, ExtInForce().DelMoreStep, kTextMultiplicationCut);
            return r;
        } catch (const tv::limb::Stopped&) {
            return nullptr;
        }
    }

    // Every pass as the chain says; the passes are the level's progress.
    if (huge) return nullptr;
    if (sink) sink->SetLevelValue(1, static_cast<int32_t>(passes > INT32_MAX ? INT32_MAX : passes));
    NumPtr result(kern::NewUnit(1, type));
    for (uint64_t i = 0; i < passes; ++i) {
        if (kern::StopRequested()) return nullptr;
        NumPtr r((this->*multiplicationOperation)(result.get(), base, flags));
        if (!r) return nullptr;
        if (kern::StopRequested()) return nullptr;
        result = std::move(r);
        if (sink) sink->SetLevelValue(0, static_cast<int32_t>(i > INT32_MAX ? INT32_MAX : i));
        if (trims)
            kern::CutWithWarning(*this, result.get(), ExtInForce().DelMoreMuch, ExtInForce().DelMoreStep, kTextMultiplicationCut);
    }
    return result.release();
}

int64_t DigitKernels::PowerCutDigits(int32_t flags) const {
    if (SettingsInForce().DelMoreExist == 0) return -1;
    int64_t keep = ExtInForce().DelMoreMuch > 0 ? ExtInForce().DelMoreMuch : -1;
    if (SettingsInForce().DelMoreExist == -1 && (flags & kPowNoCut) == 0 && ExtInForce().DelMoreStep > 0)
        keep = keep < 0 ? ExtInForce().DelMoreStep : std::min<int64_t>(keep, ExtInForce().DelMoreStep);
    return keep;
}
