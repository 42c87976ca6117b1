// DigitKernels::Exponent and its helpers: powers of extreme numbers.
//
// Method: signs, zeros, ones, exponent forms and fractional exponents are
// reduced to powers of a positive number. An integer power whose steps
// cannot be cut (an integer base, or the cut switch off) is the exact power
// by binary exponentiation on wide limbs: O(M(n) log e) for a result of n
// digits. A power whose multiplications would be cut keeps the digits the
// cuts keep, but they are the true power's, formed once with guard digits
// (RepeatOperation, guardedpower.h); a negative exponent gives the true
// reciprocal to the quotient digits the same way. A fractional exponent
// gives a^y = B^k exp(r) with y ln a = k ln B + r, at a working precision
// that grows until the digits kept are certain (guardedpower.h); a cut
// exponent whose interval holds a fraction P/Q of small Q is taken as P/Q. With the
// pool on for powers an exact integer power is split into parts whose
// powers are formed on reserved pool threads and multiplied pairwise in a
// fixed order (or, with the quick power, shared by its base-100 digits), so
// the digits do not depend on the number of threads. Before any digit work
// a power asks the user to go on when the process has reached its memory
// size.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "digits/binaryfloat.h"
#include "digits/cutmark.h"
#include "digits/digitkernels.h"
#include "digits/digitprimitives.h"
#include "digits/exactvalue.h"
#include "digits/guardedpower.h"
#include "digits/kernelcommon.h"
#include "digits/kernelhooks.h"
#include "digits/limbpowers.h"
#include "digits/poolbatch.h"
#include "digits/poweroptions.h"
#include "foundation/sysinfo.h"
#include "platform/codepage.h"
#include "platform/messaging.h"
#include "settings/langwindow.h"
#include "settings/optionscontainer.h"

using namespace tv::digits;
using tv::digits::exact::ExactValue;
using NumPtr = std::unique_ptr<ExtremNumber>;

namespace {

constexpr int32_t kLevelPower = 9;
// The work of the exponential's series beside that of its digits.
constexpr int32_t kExpStepWeight = 20;

// x^n for a positive plain or exponent-form x whose steps are exact. A
// plain x has its power's value, its leading digits where the exact power
// has more than a number holds (a fraction of many digits); an x kept with
// an exponent the power of its digits, with the exponent multiplied. Null
// past the size limit of a number (of the value, or of the digits an
// exponent form keeps) and on a stop.
ExtremNumber* ExactPower(const ExtremNumber* x, uint64_t n) {
    ExactValue v;
    if (!exact::ToExact(x, &v)) return nullptr;
    if (v.sign == 0) return kern::NewZero(x->digitType);
    if (n == 0) return kern::NewUnit(1, x->digitType);
    kern::KernelStopScope stopScope;
    try {
        if (x->exponentMode == kMantissaNone) return gp::BoundedIntPower(v, n);
        long double lb = 0;
        if (!gp::ApproxLogOfPower(x, static_cast<long double>(n), true, &lb) || gp::SurelyPastSizeLimit(lb))
            return nullptr;
        const __int128 scale = static_cast<__int128>(v.scale) * n;
        if (scale > INT64_MAX / 4 || scale < INT64_MIN / 4) return nullptr;
        const int32_t sign = (v.sign < 0 && (n & 1)) ? -1 : 1;
        tv::limb::Limbs p = pw::Pow(v.digits, n, tv::limb::RadixOf(v.type));
        if (exact::DigitCount(p, v.type) > exact::kSizeLimitDigits) return nullptr;
        return exact::FromExact(p, static_cast<int64_t>(scale), sign, v.type);
    } catch (const tv::limb::Stopped&) {
        return nullptr;
    }
}

// |y| as a count, for a whole y that fits 64 bits.
bool WholeCount(const ExtremNumber* y, uint64_t* n) {
    ExactValue ey;
    if (!exact::ToExact(y, &ey) || !exact::IsIntegral(ey)) return false;
    ey.sign = 1;
    return exact::ToU64(ey, n);
}

// True for a plain pure fraction with more than two zeros after the point:
// its power is formed from its digits and the point moved back, so no step
// is cut.
bool FractionShortcut(const ExtremNumber* x) {
    return x->exponentMode == kMantissaNone && x->intCount == 0 && x->fracCount > 0 &&
           DigitKernels::CountFractionLeadingZeros(x) > 2;
}

// The parity of an integral exact value (bases are even).
bool IsOdd(const ExactValue& v) { return v.sign != 0 && v.scale == 0 && !v.digits.empty() && (v.digits[0] & 1); }

// 1 for an odd whole y, 0 for an even one, -1 for a y with a fraction. An
// exponent number past 64 bits puts y's digits far above its point (a whole
// number, and even, as every base is) or far below it.
int WholeParity(const ExtremNumber* y) {
    ExactValue ey;
    if (exact::ToExact(y, &ey)) return !exact::IsIntegral(ey) ? -1 : IsOdd(ey) ? 1 : 0;
    return y->exponentMode == kMantissaExtreme && y->exponentNumber && y->exponentNumber->sign > 0 ? 0 : -1;
}

// The largest denominator a cut exponent is read as: fractions of a
// script (2/7, 1000/3) have small ones, and a larger one would not fit
// the power's divisor.
constexpr uint64_t kMeantDenominator = uint64_t{1} << 32;
// How unlikely a chance hit must be: a fraction of denominator at most Q
// lies in an interval of width w with a chance of about Q^2 w, which must
// stay below 2^-kMeantChanceBits.
constexpr double kMeantChanceBits = 64;

// A cut exponent stands for every value its cut leaves: [|y|, |y| + B^p)
// in magnitude. When that interval holds a fraction P/Q whose denominator
// is far too small to lie there by chance, P/Q is the exponent the script
// meant (2/7 cut to 600 digits, 1/3 + 1/7 of two cut quotients): the
// simplest fraction of the interval, by its continued fraction (each step
// one quotient of the interval's ends, stopped once the denominators pass
// the bound). False when there is none, or when it is y itself.
bool MeantFraction(const ExtremNumber* y, uint64_t* P, uint64_t* Q) {
    int64_t p = 0;
    ExactValue ey;
    if (!y || !y->cut || !cut::Power(y, &p) || !exact::ToExact(y, &ey) || ey.sign == 0) return false;
    const double lb = std::log2(static_cast<double>(DigitBase(ey.type)));
    const double room = (-kMeantChanceBits - static_cast<double>(p) * lb) / 2;  // log2 of Q's bound
    if (room < 1) return false;
    const uint64_t qMax = room >= 32 ? kMeantDenominator : static_cast<uint64_t>(std::exp2(room));
    // The ends over a common denominator B^-t: [ln / ld, hn / hd] with
    // ld = hd = B^-t; the upper end itself does not belong to the values.
    const int64_t t = std::min<int64_t>({ey.scale, p, 0});
    if (-t > 4 * exact::kMaxPowerDigits || ey.scale - t > 4 * exact::kMaxPowerDigits ||
        p - t > 4 * exact::kMaxPowerDigits)
        return false;
    const auto radix = tv::limb::RadixOf(ey.type);
    bf::Int ln, ld, hn, hd, a, tmp, h1, h2, k1, k2, yn, upper, den;
    bf::FromLimbs(ln, exact::MulPowB(ey.digits, ey.scale - t, ey.type), radix);
    bf::FromLimbs(hn, exact::MulPowB(tv::limb::Limbs{1}, p - t, ey.type), radix);
    mpz_add(hn, hn, ln);
    bf::FromLimbs(ld, exact::MulPowB(tv::limb::Limbs{1}, -t, ey.type), radix);
    mpz_set(hd, ld);
    mpz_set(yn, ln);
    mpz_set(upper, hn);
    mpz_set(den, ld);
    // Convergents h/k of the terms taken so far.
    mpz_set_ui(h1, 1);
    mpz_set_ui(h2, 0);
    mpz_set_ui(k1, 0);
    mpz_set_ui(k2, 1);
    for (;;) {
        mpz_fdiv_qr(a, tmp, ln, ld);
        bool last = bf::Sgn(tmp) == 0;  // the lower end is the whole number a
        if (!last) {
            mpz_add_ui(tmp, a, 1);
            mpz_mul(tmp, tmp, hd);
            if (mpz_cmp(tmp, hn) <= 0) {  // a + 1 lies in the interval
                mpz_add_ui(a, a, 1);
                last = true;
            }
        }
        // h = a h1 + h2, k = a k1 + k2.
        mpz_mul(tmp, a, h1);
        mpz_add(tmp, tmp, h2);
        mpz_swap(h2, h1);
        mpz_swap(h1, tmp);
        mpz_mul(tmp, a, k1);
        mpz_add(tmp, tmp, k2);
        mpz_swap(k2, k1);
        mpz_swap(k1, tmp);
        if (!mpz_fits_ulong_p(k1) || mpz_get_ui(k1) > qMax) return false;
        if (last) break;
        // The ends of 1 / (x - a): [hd / (hn - a hd), ld / (ln - a ld)].
        mpz_submul(hn, a, hd);
        mpz_submul(ln, a, ld);
        mpz_swap(ln, hd);
        mpz_swap(ld, hn);
    }
    if (!mpz_fits_ulong_p(h1) || bf::Sgn(h1) == 0) return false;
    // Neither y itself (nothing to gain) nor the end that is not a value.
    mpz_mul(tmp, h1, den);
    mpz_mul(a, yn, k1);
    if (mpz_cmp(tmp, a) == 0) return false;
    mpz_mul(a, upper, k1);
    if (mpz_cmp(tmp, a) == 0) return false;
    *P = mpz_get_ui(h1);
    *Q = mpz_get_ui(k1);
    return true;
}

// r holds p's value times B^shift in another writing (its digits, its
// exponent): it is cut where p is, moved by the shift.
void KeepCut(ExtremNumber* r, const ExtremNumber* p, int64_t shift) {
    if (!r || !p || !p->cut) return;
    int64_t q = 0;
    if (cut::Power(p, &q) && !__builtin_add_overflow(q, shift, &q)) {
        cut::MarkAtPower(r, q);
    } else if (cut::LastDigitPower(r, &q)) {
        cut::MarkAtPower(r, q);
    }
}

}  // namespace

bool DigitKernels::BelowEveryDigit(const ExtremNumber* x, const ExtremNumber* y) const {
    // Only an exponent past 64 bits: every smaller one is raised, and its
    // power truncated, by the paths below.
    const long double yv = static_cast<long double>(DigitPrimitives::ToDouble(y));
    if (!(std::fabs(yv) >= 9.2e18L)) return false;
    gp::LogInput lx;
    if (!gp::Describe(x, &lx)) return false;
    // ln |x| to 256 bits: a base so near 1 that it is below 2^-192 is left
    // to the paths below (its power may well have digits).
    bf::Float ln(320);
    gp::LnOf(ln.v, lx, 256);
    long exp2 = 0;
    const double mant = mpf_get_d_2exp(&exp2, ln.v);
    if (mant == 0 || exp2 < -192) return false;
    const long double lnA = std::ldexp(static_cast<long double>(mant), static_cast<int>(exp2));
    const long double logB = yv * lnA / std::log(static_cast<long double>(DigitBase(x->digitType)));
    // |x|^y < B^logB; the power keeps no more fraction digits than its
    // quotient or its product cut keep (or than the bound of a number).
    const int64_t kept = std::max<int64_t>({ExtInForce().DivExact, PowerCutDigits(0), 0}) +
                         static_cast<int64_t>(kMaxDigitCount);
    return logB < -static_cast<long double>(kept) - 2;
}

bool DigitKernels::PastSizeLimit(const ExtremNumber* x, const ExtremNumber* y) {
    // A value kept with an exponent is sized where its mantissa's power is
    // formed (PositivePower).
    if (x->exponentMode != kMantissaNone) return false;
    ExactValue ey;
    const long double yv = exact::ToExact(y, &ey) ? exact::ApproxValue(ey)
                                                  : static_cast<long double>(DigitPrimitives::ToDouble(y));
    long double lb = 0;
    return gp::ApproxLogOfPower(x, yv, false, &lb) && gp::SurelyPastSizeLimit(lb);
}

bool DigitKernels::PowerHasCuts(const ExtremNumber* x) const {
    return SettingsInForce().DelMoreExist != 0 && x->fracCount > 0 && !FractionShortcut(x);
}

ExtremNumber* DigitKernels::Exponent(const ExtremNumber* a, const ExtremNumber* b, int16_t /*mode*/,
                                     PoolThreadArgs* /*record*/, int32_t flags) {
    if (!a || !b) return nullptr;
    if (kern::StopRequested()) return nullptr;
    kern::TraceInit("XFuncLib: Exponent ([%], { % }) : init", a, nullptr);
    LevelScope level(kLevelPower);
    level.Text("Exponent: start");
    if (a->digitType != b->digitType) return nullptr;
    const int32_t type = a->digitType;
    // A value kept with an exponent is raised as the same value without one
    // is (the cuts count digits after the value's point, and an operand is
    // never cut at its mantissa's point); only a value past the digit bound
    // of a number keeps its exponent form here.
    NumPtr x(kern::NormalCopy(a));
    NumPtr y(kern::NormalCopy(b));
    if (x->exponentMode != kMantissaNone && y->exponentMode != kMantissaNone) {
        kern::Trace("XFuncLib: Exponent: change mantissa");
        kern::AlignmentTrace(x.get(), y.get(), alignop::kPower);
    }
    kern::FoldExponent(x.get());
    kern::FoldExponent(y.get());
    level.Text("Exponent: checks");
    kern::Trace("XFuncLib: Exponent: check for null");
    if (kern::IsZeroValue(x.get())) return kern::NewZero(type);
    if (kern::IsZeroValue(y.get())) return kern::NewUnit(1, type);
    kern::Trace("XFuncLib: Exponent: check for one");
    if (kern::IsUnitValue(x.get(), 1)) return kern::NewUnit(1, type);
    if (kern::IsUnitValue(y.get(), 1)) return DigitPrimitives::CopyNumber(x.get());
    // -1 to a whole power is 1 or -1 by its parity however large the
    // exponent (the size of a power is its value's); to any other power it
    // has no real value.
    if (kern::IsUnitValue(x.get(), -1)) {
        const int parity = WholeParity(y.get());
        return parity < 0 ? nullptr : kern::NewUnit(parity ? -1 : 1, type);
    }

    // A power below every digit a number without exponent holds is 0 (a
    // base in exponent form keeps its power in that form).
    if (a->exponentMode == kMantissaNone && BelowEveryDigit(x.get(), y.get())) return kern::NewZero(type);
    // A power whose size is known to pass the size limit of a number is
    // refused before any of its digits is formed, whichever way it would
    // be formed (one thread or the pool, exact or cut).
    if (PastSizeLimit(x.get(), y.get())) return nullptr;

    level.Text("Exponent: check for thread and memory");
    if (!ConfirmPowerMemory(x.get(), y.get())) return nullptr;
    // The total is written by the path that reports passes (the repetition
    // loop); a power formed in one piece by the limb library has no share
    // of its work to show, and a total there would stand at 0% throughout.
    level.Text("Exponent: check for optimization");
    kern::Trace("XFuncLib: Exponent: calculation of fractional power");

    bool failed = false;
    ExtremNumber* r = x->sign < 0 || y->sign < 0 ? SignedPower(x.get(), y.get(), flags, &failed)
                                                  : PositivePower(x.get(), y.get(), flags, &failed);
    if (!r) return nullptr;
    kern::Trace("XFuncLib: Exponent: Dell nulls");
    DelNulls(r);
    // The power of a number in exponent form is in that form too.
    if (a->exponentMode != kMantissaNone) kern::ToExponentForm(r, a->exponentMode == kMantissaExtreme);
    // A whole power of a cut number is cut where the product of its factors
    // is (a negative one was held as a quotient by SignedPower).
    uint64_t n = 0;
    if (x->cut && y->sign > 0 && WholeCount(y.get(), &n)) cut::CarryToPower(r, x.get(), n);
    cut::CarryToResult(r, a, b);
    level.Text("Exponent: finish");
    kern::Trace("XFuncLib: Exponent: Finish");
    return r;
}

bool DigitKernels::ConfirmPowerMemory(const ExtremNumber* a, const ExtremNumber* b) {
    const OptionsContainer& o = AppOptions();
    const uint64_t program = MemorySizeByIndex(static_cast<uint32_t>(o.ProgramMemorySizeIndex32));
    if (!PowerMemoryWarning(ReadMemoryStatus(), program, o.UseMoreMemory, o.UseMoreVirtualMemory)) return true;
    std::u16string text = Texts().GetText(tv::digits::kTextPowerMemoryQuestion);
    const size_t at = text.find(u'%');
    if (at != std::u16string::npos) {
        char* ta = DigitPrimitives::ToText(a);
        char* tb = DigitPrimitives::ToText(b);
        std::string both = std::string(ta ? ta : "") + " ^ " + (tb ? tb : "");
        delete[] ta;
        delete[] tb;
        text.replace(at, 1, tv::platform::Utf8ToUtf16(both));
    }
    const int answer = tv::platform::ShowMessageBox(0, text, Texts().GetText(tv::digits::kTextLargePowerCaption),
                                                    tv::platform::mb::YesNo | tv::platform::mb::IconWarning);
    if (answer != tv::platform::mb::IdNo) return true;
    KernelRunFlags().stop.store(true);
    return false;
}

// x^y for a negative base or exponent (x, y folded, neither 0 nor a unit
// base): a^-b is 1 / a^b to the quotient digits, a negative base has a
// real power only for a whole exponent, its sign the exponent's parity.
ExtremNumber* DigitKernels::SignedPower(const ExtremNumber* x, const ExtremNumber* y, int32_t flags, bool* failed) {
    const int32_t type = x->digitType;
    ExtremNumber* r = nullptr;
    ExactValue ey;
    if (!exact::ToExact(y, &ey)) return nullptr;
    // A negative base has a real power only for an integer exponent.
    if (x->sign < 0 && !exact::IsIntegral(ey)) return nullptr;
    if (y->sign < 0) {
        // a^-b is 1 / a^b to the quotient digits: the true value truncated,
        // with a^b formed to the digits that needs (a cut a^b would lose them).
        if (!exact::IsIntegral(ey)) {
            r = FractionalPower(x, y, flags, failed);
        } else if (x->exponentMode != kMantissaNone) {
            // A number in exponent form keeps its mantissa digits: the quotient
            // of exponent forms.
            NumPtr ax(DigitPrimitives::Abs(x));
            NumPtr ay(DigitPrimitives::Abs(y));
            NumPtr p(PositivePower(ax.get(), ay.get(), flags, failed));
            if (!p) return nullptr;
            if (x->sign < 0 && IsOdd(ey)) DigitPrimitives::NegateInPlace(p.get());
            // The quotient is held to the cut x^n has as a product.
            uint64_t n = 0;
            if (WholeCount(y, &n)) cut::CarryToPower(p.get(), x, n);
            NumPtr one(kern::NewUnit(1, type));
            r = Divide(one.get(), p.get(), ExtInForce().DivExact, 0, kDivQuotient);
        } else {
            uint64_t n = 0;
            ExactValue ex;
            if (!exact::ToExact(x, &ex)) return nullptr;
            const bool fits = exact::ToU64(ExactValue{ey.digits, ey.scale, 1, ey.type}, &n);
            kern::KernelStopScope stopScope;
            try {
                if (fits) {
                    r = HoldReciprocalPower(gp::TruncatedIntPower(ex, n, true, std::max(0, ExtInForce().DivExact)), x,
                                            n);
                } else {
                    // An exponent past 64 bits: |x|^y = exp(y ln |x|) to the
                    // quotient digits, in range for a base next to 1.
                    NumPtr ax(DigitPrimitives::Abs(x));
                    r = gp::TruncatedRealPower(ax.get(), ey, std::max(0, ExtInForce().DivExact));
                    if (r && x->sign < 0 && IsOdd(ey)) DigitPrimitives::NegateInPlace(r);
                }
            } catch (const tv::limb::Stopped&) {
                return nullptr;
            }
        }
    } else {
        NumPtr ax(DigitPrimitives::Abs(x));
        r = PositivePower(ax.get(), y, flags, failed);
        if (r && IsOdd(ey)) DigitPrimitives::NegateInPlace(r);
    }
    return r;
}

// 1 / |x|^n of a cut x is the quotient of 1 by x^n, and x^n as the product
// of n factors x stands for [|x|^n, |x|^n + B^(n p)) for the cut B^p of x:
// the reciprocal is held to what the ends of that interval share, as a
// quotient by a cut divisor is (1 / x^-1 showed the digits of 1 / |x| far
// past those 1 / x shows). |x|^n is formed to the digits that can matter:
// where its interval lies far below the digits the reciprocal keeps, their
// ends share those digits, and the interval is widened to a place that
// still lies below them.
ExtremNumber* DigitKernels::HoldReciprocalPower(ExtremNumber* r, const ExtremNumber* x, uint64_t n) {
    // Guard digits between the reciprocal's last digit and the interval's
    // width, when the width is widened.
    constexpr int64_t kGuardDigits = 8;
    if (!r || !x || !x->cut || r->sign == 0 || r->digitType == 0) {
        cut::CarryToResult(r, x);
        return r;
    }
    const int32_t type = x->digitType;
    int64_t px = 0, width = 0, last = 0;
    ExactValue ex;
    long double xLo = 0, xHi = 0, rLo = 0, rHi = 0;
    if (n > static_cast<uint64_t>(INT64_MAX) || !cut::Power(x, &px) ||
        __builtin_mul_overflow(px, static_cast<int64_t>(n), &width) || !exact::ToExact(x, &ex) ||
        !cut::Log2Bounds(x, &xLo, &xHi) || !cut::Log2Bounds(r, &rLo, &rHi) ||
        !(r->cut ? cut::Power(r, &last) : cut::LastDigitPower(r, &last))) {
        cut::CarryToResult(r, x);
        return r;
    }
    const long double lgB = std::log2(static_cast<long double>(DigitBase(type)));
    // log_B of |x|^n, and of the width the reciprocal's own digits give it:
    // r B^-last units of r's last place, so a relative width below
    // B^(last - log_B r) lies past them.
    const long double top = xHi / lgB * static_cast<long double>(n);
    const long double below = top - (rHi / lgB - static_cast<long double>(last)) - kGuardDigits;
    int64_t place = width;
    if (std::isfinite(static_cast<double>(below)) && below > static_cast<long double>(width))
        place = below > 4.0L * exact::kMaxPowerDigits ? width : static_cast<int64_t>(std::floor(below));
    if (top - static_cast<long double>(place) > static_cast<long double>(exact::kMaxPowerDigits)) {
        cut::CarryToResult(r, x);
        return r;
    }
    ex.sign = 1;
    NumPtr power;
    try {
        power.reset(gp::TruncatedIntPower(ex, n, false, std::max<int64_t>(0, -place)));
    } catch (const tv::limb::Stopped&) {
        delete r;
        throw;
    }
    if (!power || power->sign == 0) {
        cut::CarryToResult(r, x);
        return r;
    }
    // A widened width covers [|x|^n, |x|^n + B^width) from below its own
    // truncation.
    cut::MarkAtPower(power.get(), place > width ? place + 1 : place);
    const int32_t sign = r->sign;
    r->sign = 1;
    NumPtr one(kern::NewUnit(1, type));
    ExtremNumber* held = HoldQuotient(r, one.get(), power.get());
    if (held && sign < 0) DigitPrimitives::NegateInPlace(held);
    return held;
}

// x, y > 0, normalised.
ExtremNumber* DigitKernels::PositivePower(const ExtremNumber* x, const ExtremNumber* y, int32_t flags, bool* failed) {
    ExactValue ey;
    if (!exact::ToExact(y, &ey)) {
        *failed = true;
        return nullptr;
    }
    if (!exact::IsIntegral(ey)) return FractionalPower(x, y, flags, failed);
    uint64_t n = 0;
    NumPtr plainY(exact::FromExact(ey.digits, ey.scale, 1, ey.type));
    if (!exact::ToU64(ey, &n)) {
        // An exponent past 64 bits: a power whose products are cut keeps
        // their digits, one that keeps every digit the leading ones a number
        // holds, both formed from y ln x (a base next to 1 has a power in
        // range); any other power of it passes every digit bound.
        if (x->exponentMode == kMantissaNone && PowerHasCuts(x))
            if (ExtremNumber* r = RepeatOperation(x, plainY.get(), flags)) return r;
        if (x->exponentMode == kMantissaNone && !PowerHasCuts(x)) {
            kern::KernelStopScope stopScope;
            try {
                if (ExtremNumber* r = gp::BoundedRealPower(x, ey)) return r;
            } catch (const tv::limb::Stopped&) {
                return nullptr;
            }
        }
        *failed = true;
        return nullptr;
    }
    if (x->exponentMode == kMantissaNone) {
        if (FractionShortcut(x)) return ExactPower(x, n);
        return IntegerPower(x, plainY.get(), flags);
    }
    // A value of at least 1 in exponent form: the power of the value (the
    // integer part exact; a fraction truncated to the cut digits), in
    // exponent form with one integer digit, cut as its mantissa would be
    // without cutting a digit of its integer part.
    ExactValue xv;
    if (!exact::ToExact(x, &xv)) return nullptr;
    if (xv.sign > 0 && exact::DigitCount(xv.digits, xv.type) + xv.scale >= 1) {
        const int64_t keep = exact::IsIntegral(xv) ? -1 : PowerCutDigits(flags);
        NumPtr p;
        if (keep < 0) {
            p.reset(ExactPower(x, n));
        } else {
            kern::KernelStopScope stopScope;
            try {
                p.reset(gp::TruncatedIntPower(xv, n, false, keep));
            } catch (const tv::limb::Stopped&) {
                return nullptr;
            }
        }
        ExactValue pv;
        if (!p || !exact::ToExact(p.get(), &pv)) {
            *failed = true;
            return nullptr;
        }
        if (pv.sign == 0) return p.release();
        const int64_t nd = exact::DigitCount(pv.digits, pv.type);
        ExtremNumber* r = kern::FromLimbs(pv.digits, nd - 1, pv.sign, pv.type);
        kern::SetExponent(r, pv.scale + nd - 1, x->exponentMode == kMantissaExtreme);
        KeepCut(r, p.get(), 0);
        if (keep >= 0) DigitPrimitives::CutValueFraction(r, static_cast<uint32_t>(std::min<int64_t>(keep, UINT32_MAX)));
        DelNulls(r);
        return r;
    }
    // m * B^E below 1: m^n with the exponent E * n, one integer digit.
    int64_t e = 0;
    if (!kern::ExponentOf(x, &e)) return nullptr;
    NumPtr m(kern::PlainCopy(x));
    NumPtr p(IntegerPower(m.get(), plainY.get(), flags));
    if (!p) return nullptr;
    ExactValue pv;
    if (!exact::ToExact(p.get(), &pv) || pv.sign == 0) return p.release();
    const __int128 total = static_cast<__int128>(pv.scale) + static_cast<__int128>(e) * n;
    if (total > INT64_MAX / 4 || total < INT64_MIN / 4) return nullptr;
    const int64_t nd = exact::DigitCount(pv.digits, pv.type);
    ExtremNumber* r = kern::FromLimbs(pv.digits, nd - 1, pv.sign, pv.type);
    kern::SetExponent(r, static_cast<int64_t>(total) + nd - 1, x->exponentMode == kMantissaExtreme);
    KeepCut(r, p.get(), static_cast<int64_t>(static_cast<__int128>(e) * n));
    return r;
}

// x > 0 plain; y > 0 an integer without exponent.
ExtremNumber* DigitKernels::IntegerPower(const ExtremNumber* x, const ExtremNumber* y, int32_t flags) {
    if (KernelLevelSink* sink = GetKernelLevelSink()) sink->SetLevelText("Exponent: calculation");
    // (The mantissa of a number kept with an exponent comes here unsized.)
    if (PastSizeLimit(x, y)) return nullptr;
    // A power whose products would be cut is formed once with guard digits
    // (RepeatOperation): splitting it gains nothing and each split cuts. So
    // is one of a fraction whose exact power has more digits than a number
    // holds: its leading digits are formed once (parts cut each on their
    // own would give a product of cut parts).
    if (PowerHasCuts(x)) return RepeatOperation(x, y, flags);
    uint64_t count = 0;
    if (x->fracCount > 0 && !DigitPrimitives::IsAllZero(x, 2) && WholeCount(y, &count) &&
        static_cast<unsigned __int128>(x->intCount + x->fracCount) * count > static_cast<uint64_t>(exact::kMaxPowerDigits))
        return RepeatOperation(x, y, flags);
    const PowerOptions po = ReadPowerOptions();
    // The quick power comes before the pool; the test settings allow it too.
    if (QuickPowerAllowed(po)) {
        if (ExtremNumber* q = QuickExponent(x, y, flags)) return q;
        if (kern::StopRequested()) return nullptr;
    }
    if (LibInForce().UsingThreads && LibInForce().IsStepThreads) {
        // With the quick options on (but not their single-thread form inside
        // the pool), the threads share the whole exponent by its base-100 digits.
        if (po.QuickCalc && po.QuickCalcDegree && !po.QuickCalc_UseSingleInMulti) {
            NumPtr hundred(DigitPrimitives::FromUInt64(100, y->digitType));
            if (DigitPrimitives::Compare(y, hundred.get()) == 2) return QuickSplitPower(x, y);
        }
        std::vector<ExtremNumber*> parts = SplitPowerExponent(y, LibInForce().StepThreads);
        ExtremNumber* r = RunPowerParts(x, parts);
        for (ExtremNumber* p : parts) delete p;
        return r;
    }
    kern::Trace("XFuncLib: Exponent: init values");
    kern::Trace("XFuncLib: Exponent: start calculate");
    ExtremNumber* r = RepeatOperation(x, y, flags);
    kern::Trace("XFuncLib: Exponent: finish calculate");
    return r;
}

// x > 0; y with fraction digits (any sign). The result keeps the digits the
// power's steps give it: a quotient's for a negative exponent, else the root
// digits plus those of a^I (I the integer part of y), cut like a product.
// Of y's fraction digits, NoIntegerDegreeExact are used, or as many as the
// digits of the result need when it asks for more: every digit the result
// keeps is the true a^y's. When y is cut, the powers of the cut exponent and
// of its neighbour one unit of the last digit kept away bound a^y; when they
// differ, the whole exponent is used.
ExtremNumber* DigitKernels::FractionalPower(const ExtremNumber* x, const ExtremNumber* y, int32_t flags, bool* failed) {
    if (KernelLevelSink* sink = GetKernelLevelSink()) sink->SetLevelText("Exponent: float exponent");
    ExactValue ey;
    if (!exact::ToExact(y, &ey)) {
        *failed = true;
        return nullptr;
    }
    // A cut exponent that is a fraction P/Q with a small Q (the quotient
    // 2/7 cut to its digits): the power of P/Q itself, so that every digit
    // is the true power's and not that of the exponent's last digit.
    uint64_t P = 0, Q = 0;
    if (MeantFraction(y, &P, &Q)) {
        const ExactValue fraction{pw::FromU64(P, tv::limb::RadixOf(ey.type)), 0, ey.sign, ey.type};
        if (Q == 1) return PowerOfExponent(x, fraction, flags, failed);
        kern::KernelStopScope stopScope;
        try {
            ExtremNumber* r = gp::TruncatedRealPower(x, fraction, FractionalPowerDigits(x, ey, flags), Q);
            if (!r) *failed = true;
            return r;
        } catch (const tv::limb::Stopped&) {
            return nullptr;
        }
    }
    const int64_t option = std::max(0, ReadPowerOptions().NoIntegerDegreeExact);
    const int64_t used = std::max(option, ExponentDigitsNeeded(x, ey, flags));
    if (ey.scale >= -used) return PowerOfExponent(x, ey, flags, failed);
    const auto radix = tv::limb::RadixOf(ey.type);
    ExactValue lo = ey;
    lo.digits = exact::MulPowB(ey.digits, ey.scale + used, ey.type);
    lo.scale = -used;
    if (lo.digits.empty()) lo.sign = 0;
    ExactValue hi{tv::limb::Add(lo.digits, tv::limb::Limbs{1}, radix), -used, ey.sign, ey.type};
    bool failedLo = false, failedHi = false;
    NumPtr r1(PowerOfExponent(x, lo, flags, &failedLo));
    if (!r1 && kern::StopRequested()) return nullptr;
    NumPtr r2(r1 ? PowerOfExponent(x, hi, flags, &failedHi) : nullptr);
    if (r1 && r2 && DigitPrimitives::Compare(r1.get(), r2.get()) == 1) return r1.release();
    if (kern::StopRequested()) return nullptr;
    return PowerOfExponent(x, ey, flags, failed);
}

// Fraction digits of y that a power of x keeps right at the digits of its
// result: the result's digits from its first one, plus the digits of
// |y ln x| (the relative error of x^y is |ln x| times that of y), plus guard
// digits. An estimate from doubles: the bounds of FractionalPower check it.
int64_t DigitKernels::ExponentDigitsNeeded(const ExtremNumber* x, const ExactValue& ey, int32_t flags) {
    constexpr int64_t kGuardDigits = 3;
    gp::LogInput lx;
    if (!gp::Describe(x, &lx)) return 0;
    const int32_t type = ey.type;
    const long double lnB = std::log(static_cast<long double>(DigitBase(type)));
    const long double lnA = gp::ApproxLnOf(lx);
    // y's size from its leading limbs: its double would read every digit
    // once more before the power converts them.
    const long double yv = exact::ApproxValue(ey);
    const long double k = yv * lnA / lnB;  // log_B of the result
    if (!std::isfinite(static_cast<double>(k))) return 0;
    const int64_t digits = FractionalPowerDigits(x, ey, flags);
    long double significant = static_cast<long double>(digits) + std::max<long double>(0, std::floor(k) + 1);
    if (x->exponentMode != kMantissaNone) significant = static_cast<long double>(digits) + 1;
    const long double spread = std::log(std::fabs(lnA) + 1) / lnB;
    const long double need = significant + spread + kGuardDigits;
    if (need > static_cast<long double>(4 * exact::kMaxPowerDigits)) return 4 * exact::kMaxPowerDigits;
    return need < 0 ? 0 : static_cast<int64_t>(std::ceil(need));
}

// The fraction digits of a fractional power of x: a quotient's for a
// negative exponent, else the root digits plus those of a^I, cut like a
// product; for x in exponent form counted after its leading digit.
int64_t DigitKernels::FractionalPowerDigits(const ExtremNumber* x, const ExactValue& ey, int32_t flags) {
    const int32_t type = ey.type;
    int64_t digits = 0;
    if (ey.sign < 0) {
        digits = std::max(0, ExtInForce().DivExact);
    } else {
        uint64_t whole = 0;
        const bool wholeFits = exact::ToU64(ExactValue{exact::MulPowB(ey.digits, ey.scale, type), 0, 1, type}, &whole);
        const int64_t cut = PowerCutDigits(flags);
        int64_t wholeDigits = 0;  // fraction digits of a^I
        if (x->fracCount > 0 && whole > 0) {
            const long double all = static_cast<long double>(x->fracCount) * (wholeFits ? whole : UINT64_MAX);
            wholeDigits = cut >= 0 ? std::min<int64_t>(cut, all > 1e15L ? INT64_MAX / 4 : static_cast<int64_t>(all))
                                   : (all > 1e9L ? 1000000000 : static_cast<int64_t>(all));
        }
        digits = std::max(0, LibInForce().RadExact) + wholeDigits;
        if (whole > 0 && cut >= 0) digits = std::min(digits, cut);
    }
    if (x->exponentMode != kMantissaNone) {
        // A number in exponent form keeps its digits after the leading one.
        gp::LogInput lx;
        if (gp::Describe(x, &lx)) {
            const double base = static_cast<double>(DigitBase(type));
            const double lead = std::log(static_cast<double>(lx.sig[0]) + 0.5) / std::log(base);
            const double yv = static_cast<double>(exact::ApproxValue(ey));
            const double k = std::floor(yv * (static_cast<double>(lx.ex) + lead));
            if (std::isfinite(k) && std::fabs(k) < 4.0 * exact::kMaxPowerDigits)
                digits = std::max<int64_t>(0, digits - static_cast<int64_t>(k) + 1);
        }
    }
    return digits;
}

// x^y for x > 0 and the exponent ey as it is: an integral ey is an integer
// power, any other the truncated real power to FractionalPowerDigits.
ExtremNumber* DigitKernels::PowerOfExponent(const ExtremNumber* x, const ExactValue& ey, int32_t flags, bool* failed) {
    const int32_t type = x->digitType;
    if (ey.sign == 0) return kern::NewUnit(1, type);
    if (exact::IsIntegral(ey)) {
        NumPtr whole(exact::FromExact(ey.digits, ey.scale, ey.sign, type));
        if (ey.sign > 0) return PositivePower(x, whole.get(), flags, failed);
        return Exponent(x, whole.get(), 0, nullptr, flags);
    }
    const int64_t digits = FractionalPowerDigits(x, ey, flags);
    kern::KernelStopScope stopScope;
    try {
        ExtremNumber* r = gp::TruncatedRealPower(x, ey, digits);
        if (!r) *failed = true;
        return r;
    } catch (const tv::limb::Stopped&) {
        return nullptr;
    }
}

ExtremNumber* DigitKernels::NaturalPower(const ExtremNumber* y, int32_t digits) {
    if (!y) return nullptr;
    if (kern::StopRequested()) return nullptr;
    LevelScope level(kLevelExponential);
    level.Text("Exponent: float exponent");
    ExactValue ey;
    if (!exact::ToExact(y, &ey)) return nullptr;
    // Two steps: the exponential (its passes told as they go, and those of
    // ln 2 when it is formed first), then its digits, a small share.
    level.Plan(1, kExpStepWeight);
    level.Plan(1);
    kern::KernelStopScope stopScope;
    try {
        ExtremNumber* r = gp::TruncatedRealPower(nullptr, ey, std::max(0, digits));
        if (r) DelNulls(r);
        cut::CarryToResult(r, y);
        level.Step();
        return r;
    } catch (const tv::limb::Stopped&) {
        return nullptr;
    }
}

ExtremNumber* DigitKernels::QuickExponent(const ExtremNumber* a, const ExtremNumber* b, int32_t flags) {
    if (!a || !b) return nullptr;
    if (!QuickPowerAllowed(ReadPowerOptions())) return nullptr;
    ExactValue eb;
    uint64_t n = 0;
    if (!exact::ToExact(b, &eb) || !exact::ToU64(eb, &n) || n <= 100) return nullptr;
    NumPtr plainB(exact::FromExact(eb.digits, eb.scale, 1, eb.type));
    if (static_cast<int32_t>(plainB->intCount) - 3 <= DigitPrimitives::CountTrailingZeros(plainB.get())) return nullptr;
    KernelLevelSink* sink = GetKernelLevelSink();
    if (sink) sink->SetLevelText("Exponent: quick exponent");
    if (!PowerHasCuts(a)) return a->exponentMode == kMantissaNone ? ExactPower(a, n) : nullptr;
    // Products that would be cut: the power formed once with guard digits.
    return RepeatOperation(a, plainB.get(), flags);
}

ExtremNumber* DigitKernels::FinishExponent(const ExtremNumber* a, const ExtremNumber* b) {
    if (!a || !b) return nullptr;
    if (kern::StopRequested()) return nullptr;
    LevelScope level(kLevelPower);
    if (ReadPowerOptions().QuickDegree)
        if (ExtremNumber* q = QuickExponent(a, b, 0)) return q;
    kern::Trace("XFuncLib: Exponent: finish calculate");
    return RepeatOperation(a, b, 0);
}

std::vector<ExtremNumber*> DigitKernels::SplitPowerExponent(const ExtremNumber* b, int32_t threads) {
    std::vector<ExtremNumber*> parts;
    if (!b) return parts;
    const int32_t type = b->digitType;
    int32_t t = std::max(1, threads);
    const PowerOptions po = ReadPowerOptions();
    if (t > 1 && !(po.QuickCalc && po.QuickCalcDegree)) {
        NumPtr less(DigitPrimitives::FromInt(t - 1, type));
        NumPtr rest(Mod(b, less.get()));
        if (rest && !kern::IsZeroValue(rest.get())) t -= 1;
    }
    NumPtr divisor(DigitPrimitives::FromInt(t, type));
    ExtremNumber* remainder = nullptr;
    NumPtr q(Divide(b, divisor.get(), 0, 0, kDivIntAndRemainder, &remainder));
    NumPtr r(remainder ? remainder : kern::NewZero(type));
    if (!q) return parts;
    // The last part takes the remainder as well, so that the parts add up to b.
    for (int32_t i = 0; i + 1 < t; ++i) parts.push_back(DigitPrimitives::CopyNumber(q.get()));
    parts.push_back(Summation(q.get(), r.get(), 0));
    return parts;
}

ExtremNumber* DigitKernels::PowerPart(const ExtremNumber* a, const ExtremNumber* part) {
    if (kern::IsZeroValue(part)) return kern::NewUnit(1, a->digitType);
    if (QuickPowerInPoolParts(ReadPowerOptions())) {
        // The base-100 shortcut where it applies; a part too small for it is
        // raised the ordinary way (the shortcut alone would give no number).
        if (ExtremNumber* q = QuickExponent(a, part, 0)) return q;
        if (kern::StopRequested()) return nullptr;
    }
    return FinishExponent(a, part);
}

ExtremNumber* DigitKernels::RunPowerParts(const ExtremNumber* a, const std::vector<ExtremNumber*>& parts) {
    if (!a || parts.empty()) return nullptr;
    if (KernelLevelSink* sink = GetKernelLevelSink()) sink->SetLevelText("Exponent: thread exponent");
    kern::Trace("XFuncLib: Exponent: Start Threads");
    const int32_t want = std::min<int32_t>(static_cast<int32_t>(parts.size()), std::max(1, LibInForce().StepThreads));
    PoolBatch batch(KernelPool(*this, LibInForce().IsStepThreads), want);
    std::vector<NumPtr> powers(parts.size());
    bool ok = batch.Run(parts.size(), kPoolTaskPowerPart,
                        [&](size_t i) { powers[i].reset(parts[i] ? PowerPart(a, parts[i]) : nullptr); });
    for (const NumPtr& p : powers) ok = ok && p;
    if (!ok) return nullptr;
    // Pairwise products in a fixed order (neighbours, lower index on the
    // left), so that a power whose products are cut comes out the same on
    // any number of threads.
    while (powers.size() > 1) {
        const size_t pairs = powers.size() / 2;
        std::vector<NumPtr> next(pairs + powers.size() % 2);
        ok = batch.Run(pairs, kPoolTaskPowerMerge, [&](size_t i) {
            next[i].reset((this->*multiplicationOperation)(powers[2 * i].get(), powers[2 * i + 1].get(), 0));
        });
        for (size_t i = 0; i < pairs; ++i) ok = ok && next[i];
        if (!ok) return nullptr;
        if (powers.size() % 2) next.back() = std::move(powers.back());
        powers = std::move(next);
    }
    kern::Trace("XFuncLib: Exponent: Finish Threads");
    return powers[0].release();
}

ExtremNumber* DigitKernels::QuickSplitPower(const ExtremNumber* a, const ExtremNumber* b) {
    if (!a || !b) return nullptr;
    ExactValue eb;
    uint64_t n = 0;
    if (!exact::ToExact(b, &eb) || !exact::ToU64(eb, &n)) return nullptr;
    if (KernelLevelSink* sink = GetKernelLevelSink()) sink->SetLevelText("Exponent: thread exponent");
    kern::Trace("XFuncLib: Exponent: Start Threads");
    // The base-100 digits of b, most significant first.
    std::vector<uint32_t> digits;
    for (uint64_t v = n; v; v /= 100) digits.push_back(static_cast<uint32_t>(v % 100));
    if (digits.empty()) digits.push_back(0);
    std::reverse(digits.begin(), digits.end());
    const int32_t type = a->digitType;
    const int32_t want = std::min<int32_t>(static_cast<int32_t>(digits.size()), std::max(1, LibInForce().StepThreads));
    std::vector<NumPtr> powers(digits.size());
    {
        PoolBatch batch(KernelPool(*this, LibInForce().IsStepThreads), want);
        const bool ok = batch.Run(digits.size(), kPoolTaskQuickPowerStep, [&](size_t i) {
            NumPtr d(DigitPrimitives::FromUInt64(digits[i], type));
            powers[i].reset(FinishExponent(a, d.get()));
        });
        if (!ok) return nullptr;
        for (const NumPtr& p : powers)
            if (!p) return nullptr;
    }
    // a^b = (...((a^d0)^100 a^d1)^100 ...) a^dk.
    NumPtr hundred(DigitPrimitives::FromUInt64(100, type));
    NumPtr acc(std::move(powers[0]));
    for (size_t i = 1; i < powers.size(); ++i) {
        NumPtr raised(FinishExponent(acc.get(), hundred.get()));
        if (!raised) return nullptr;
        acc.reset((this->*multiplicationOperation)(raised.get(), powers[i].get(), 0));
        if (!acc) return nullptr;
    }
    kern::Trace("XFuncLib: Exponent: Finish Threads");
    return acc.release();
}

namespace {

// The factorial argument as the integer factorial counting takes it: the
// next integer up for a fraction, 0 below 1. False when it is too large.
bool FactorialArgument(const ExtremNumber* k, uint64_t* out) {
    *out = 0;
    ExactValue v;
    if (!exact::ToExact(k, &v)) return false;
    if (v.sign <= 0) return true;
    tv::limb::Limbs whole = exact::MulPowB(v.digits, v.scale, v.type);
    const bool fraction = v.scale < 0 && tv::limb::Compare(exact::MulPowB(whole, -v.scale, v.type), v.digits) != 0;
    uint64_t n = 0;
    if (!exact::ToU64(ExactValue{whole, 0, 1, v.type}, &n) || n > 1000000) return false;
    *out = n + (fraction ? 1 : 0);
    return true;
}

}  // namespace

ExtremNumber* DigitKernels::MultinomialCoefficient(const std::vector<ExtremNumber*>& k, const ExtremNumber* n) {
    if (!n) return nullptr;
    if (kern::StopRequested()) return nullptr;
    const int32_t type = n->digitType;
    const auto radix = tv::limb::RadixOf(type);
    kern::KernelStopScope stopScope;
    try {
        tv::limb::Limbs product{1};
        for (const ExtremNumber* ki : k) {
            uint64_t m = 0;
            if (!ki || !FactorialArgument(ki, &m)) return nullptr;
            product = tv::limb::Mul(product, tv::limb::RangeProduct(2, m, radix), radix);
        }
        uint64_t m = 0;
        if (!FactorialArgument(n, &m)) return nullptr;
        NumPtr top(exact::FromExact(tv::limb::RangeProduct(2, m, radix), 0, 1, type));
        NumPtr bottom(exact::FromExact(product, 0, 1, type));
        return Divide(top.get(), bottom.get(), ExtInForce().DivExact, 0, kDivQuotient);
    } catch (const tv::limb::Stopped&) {
        return nullptr;
    }
}
