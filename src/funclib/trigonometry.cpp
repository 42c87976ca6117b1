// Circular and hyperbolic functions of the library object.
//
// Method. Machine path (ExtremeTrigonometric off): one call of the C
// library's sin and cos on the double value; an extreme angle in radians
// keeps its exact value: past pi/4 it is reduced by pi/2 exactly, with the
// digits of pi it needs, before the double is taken, and one below the
// range of doubles is computed on extreme numbers as the series path does,
// its series summed until it has converged. Series path (circularbounds.h):
// the angle folded into 0 ... pi/2 by quadrant with the digits of pi it
// needs, the Taylor series of at most TrigonometricExact terms summed with
// guard bits, and only the digits that the sum and the bound of its rest
// determine shown. The other circular functions are quotients of sine and
// cosine; the hyperbolic functions are built from P = e^x and
// Q = 1/P: on machine numbers through the value operators, on extreme
// numbers from truncations of e^|x| and e^-|x| of e itself to guard digits
// past the quotient digits, whose bounds give the result's every digit (the
// guard digits double until they do), tanh, cotanh, sech and cosech of
// |x| >= 1 from e^-|x| alone (e^|x| may pass the size limit of a number
// where they have values), and for a tiny x from its series.
// Cost: machine path O(1) (an extreme angle past pi/4: one division of its
// digits by those of pi); series path as circularbounds.h says;
// hyperbolic functions two exponentials and two divisions per attempt.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "digits/kernelcommon.h"
#include "digits/binaryfloat.h"
#include "digits/exactvalue.h"
#include "digits/guardedpower.h"
#include "digits/limbpowers.h"
#include "foundation/errortryinfo.h"
#include "foundation/globfunctions.h"
#include "funclib/circularbounds.h"
#include "funclib/functionhelpers.h"
#include "funclib/xfunclib.h"
#include "numbers/extnumberoperation.h"
#include "numbers/numberissues.h"
#include "numbers/numberoptions.h"
#include "numbers/xnumber.h"
#include "settings/optionscontainer.h"

using namespace tv::funclib::fn;

namespace {

namespace circ = tv::funclib::circ;
using ExtPtr = std::unique_ptr<ExtremNumber>;

void Trace(const char* text) {
    if (ExtSettingsInForce().OutputErrors) g_ErrorTryInfo.AddLine(text);
}

int32_t SeriesTerms() {
    const int32_t t = AppOptions().TrigonometricExact;
    return t < 1 ? 1 : t;
}

bool SeriesMode() { return AppOptions().ExtremeTrigonometric; }

// The function's name in the script (run warnings) and in trace lines.
const char* ScriptName(circ::Circular f) {
    static const char* const kNames[] = {"sin", "cos", "tan", "cotan", "sec", "cosec"};
    return kNames[static_cast<int>(f)];
}
const char* TraceName(circ::Circular f) {
    static const char* const kNames[] = {"Sine", "Cosine", "Tangent", "Cotangent", "Secant", "Cosecant"};
    return kNames[static_cast<int>(f)];
}

// Results are extreme numbers when the argument is one or extreme numbers
// are on.
bool ExtremeResult(const XNumber& x) {
    return x.type == XNumber::TypeExtNumber || NumberOptionsInForce().EnableExtNumber;
}

bool IsZeroArgument(const XNumber& x) {
    if (x.type == XNumber::TypeExtNumber) return !x.extNumber || tv::digits::kern::IsZeroValue(x.extNumber);
    return x.GetDouble() == 0.0;
}

// The function from the sine and cosine as doubles; the quotients by the
// value operator's division (a zero divisor as it rules).
Num Combine(circ::Circular f, double s, double c) {
    switch (f) {
    case circ::Circular::Sine: return Dbl(s);
    case circ::Circular::Cosine: return Dbl(c);
    case circ::Circular::Tangent: return Div(*Dbl(s), *Dbl(c));
    case circ::Circular::Cotangent: return Div(*Dbl(c), *Dbl(s));
    case circ::Circular::Secant: return Div(*Int(1), *Dbl(c));
    case circ::Circular::Cosecant: return Div(*Int(1), *Dbl(s));
    }
    return nullptr;
}

// f(x) from bounds on its value (circularbounds.h): an extreme number with
// the quotient digits, or a double while the argument is a machine number
// and extreme numbers are off; a series of at most `terms` terms.
Num BoundedCircular(circ::Circular f, const XNumber& x, int64_t terms) {
    if (ExtremeResult(x)) return Num(circ::CircularValue(f, x, circ::ExtremeRequest(x, terms, ScriptName(f))));
    const double d = x.GetDouble();
    Num estimate = Combine(f, std::sin(d), std::cos(d));
    const circ::Request r = circ::DoubleRequest(estimate ? estimate->GetDouble() : 0.0, terms, ScriptName(f));
    return Num(circ::CircularValue(f, x, r));
}

// The machine path: the C library's sine and cosine of the double, in the
// angle mode (any mode but 0 and 1 gives 0.0 for both). An extreme angle in
// radians keeps its exact value: beyond pi/4 it is reduced by pi/2 exactly
// before the double is taken, and one below the range of doubles (which
// would be 0 there) is computed on extreme numbers.
Num MachineCircular(circ::Circular f, const XNumber& x, int32_t angleMode) {
    if (angleMode == 1 && x.type == XNumber::TypeExtNumber && !IsZeroArgument(x)) {
        if (circ::BelowDoubles(x)) return BoundedCircular(f, x, INT64_MAX);
        if (circ::AtLeastOne(x) || !(std::fabs(x.GetDouble()) <= M_PI / 4)) {
            double r = 0;
            int quadrant = 0;
            if (!circ::ReduceToQuarter(x, &r, &quadrant, ScriptName(f))) return nullptr;
            // tan and cotan from the tangent of r itself (one rounding less
            // than its sine over its cosine).
            const bool odd = quadrant & 1;
            if (f == circ::Circular::Tangent || f == circ::Circular::Cotangent) {
                const double t = std::tan(r);
                if ((f == circ::Circular::Tangent) == odd) return Div(*Dbl(odd ? -1.0 : 1.0), *Dbl(t));
                return Dbl(odd ? -t : t);
            }
            const double s = std::sin(r), c = std::cos(r);
            const double sines[4] = {s, c, -s, -c}, cosines[4] = {c, -s, -c, s};
            return Combine(f, sines[quadrant], cosines[quadrant]);
        }
    }
    const double d = x.GetDouble();
    if (angleMode == 1) return Combine(f, std::sin(d), std::cos(d));
    if (angleMode == 0) {
        const double a = d * PiNumber().GetDouble() / 180.0;
        return Combine(f, std::sin(a), std::cos(a));
    }
    return Combine(f, 0.0, 0.0);
}

// The series path (the argument in radians whatever the angle mode). At 0
// the values are exact, and cot and cosec divide by the zero sine as the
// value operator does.
Num SeriesCircular(XFuncLib& lib, circ::Circular f, const XNumber& x) {
    if (IsZeroArgument(x)) {
        auto value = [&](int32_t v) -> Num {
            if (!ExtremeResult(x)) return Dbl(v);
            ExtPtr n(ExtNumberOperation::FromInt(
                v, x.type == XNumber::TypeExtNumber ? x.extNumber->digitType : lib.ExtInForce().TypeNumber));
            Num out(new XNumber());
            *out = *n;
            return out;
        };
        switch (f) {
        case circ::Circular::Sine:
        case circ::Circular::Tangent: return value(0);
        case circ::Circular::Cosine:
        case circ::Circular::Secant: return value(1);
        default: return Div(*value(1), *value(0));
        }
    }
    return BoundedCircular(f, x, SeriesTerms());
}

}  // namespace

XNumber* XFuncLib::CircularFunction(int32_t which, const XNumber* x, int32_t angleMode) {
    if (!x) return nullptr;
    const auto f = static_cast<circ::Circular>(which);
    TraceInit(TraceName(f), x);
    try {
        Num r;
        if (!SeriesMode()) {
            if (f == circ::Circular::Sine) Trace("XFuncLib: Sine: calculation");
            r = MachineCircular(f, *x, angleMode);
        } else {
            if (f == circ::Circular::Sine) Trace("XFuncLib: Sine: ExtremeTrigonometric");
            r = SeriesCircular(*this, f, *x);
        }
        if (f != circ::Circular::Secant) TraceFinish(TraceName(f));
        return r.release();
    } catch (const std::bad_alloc&) {
        throw std::bad_alloc();
    } catch (...) {
        // A failure inside (a stop request among them) gives no number; the
        // caller carries on.
        return nullptr;
    }
}

XNumber* XFuncLib::Sine(const XNumber* x, int32_t angleMode) {
    return CircularFunction(static_cast<int32_t>(circ::Circular::Sine), x, angleMode);
}

XNumber* XFuncLib::Cosine(const XNumber* x, int32_t angleMode) {
    return CircularFunction(static_cast<int32_t>(circ::Circular::Cosine), x, angleMode);
}

XNumber* XFuncLib::Tangent(const XNumber* x, int32_t angleMode) {
    return CircularFunction(static_cast<int32_t>(circ::Circular::Tangent), x, angleMode);
}

XNumber* XFuncLib::Cotangent(const XNumber* x, int32_t angleMode) {
    return CircularFunction(static_cast<int32_t>(circ::Circular::Cotangent), x, angleMode);
}

XNumber* XFuncLib::Secant(const XNumber* x, int32_t angleMode) {
    return CircularFunction(static_cast<int32_t>(circ::Circular::Secant), x, angleMode);
}

XNumber* XFuncLib::Cosecant(const XNumber* x, int32_t angleMode) {
    return CircularFunction(static_cast<int32_t>(circ::Circular::Cosecant), x, angleMode);
}

namespace {

// P = e^x and Q = 1 / P through the value operators (machine numbers).
void ExpPair(const XNumber& x, Num* P, Num* Q) {
    Num E = Dbl(EDouble());
    *P = Pow(*E, x);
    *Q = Div(*Int(1), **P);
}

enum class Hyperbolic { Sine, Cosine, Tangent, Cotangent, Secant, Cosecant };

// The guard digits a hyperbolic function starts with past the quotient
// digits; each attempt that cannot settle the digits doubles them.
constexpr int64_t kHyperbolicGuardDigits = 12;
constexpr int kHyperbolicAttempts = 10;

bool IsOdd(Hyperbolic f) {
    return f == Hyperbolic::Sine || f == Hyperbolic::Tangent || f == Hyperbolic::Cotangent ||
           f == Hyperbolic::Cosecant;
}

// The function of a tiny |x| (below 1/B) from its series, when the bound
// of the series' rest decides the digits: sinh = |x| + rho, rho < |x|^3;
// cosh = 1 + x^2/2 + rho, rho < x^4; tanh = |x| - rho, rho < |x|^3/3;
// sech = 1 - x^2/2 + rho, rho < 5x^4/24. Null when it does not apply.
ExtremNumber* TinyHyperbolic(const tv::digits::exact::ExactValue& m, Hyperbolic f, int64_t digits) {
    using tv::digits::exact::ExactValue;
    namespace gp = tv::digits::gp;
    const int64_t top = tv::digits::exact::DigitCount(m.digits, m.type) + m.scale;  // |x| < B^top
    if (top >= 0) return nullptr;
    // x^2 / 2 = (X^2 B/2) B^(2s - 1): exact in every (even) base. For an x
    // so small that the square's exponent would leave the range of a
    // number, any value that far below the digits decides the same.
    auto halfSquare = [&m, top](int32_t sign) {
        if (top <= INT64_MIN / 64) return ExactValue{tv::limb::Limbs{1}, INT64_MIN / 32, sign, m.type};
        const auto radix = tv::limb::RadixOf(m.type);
        const tv::limb::Limbs sq = tv::limb::Mul(m.digits, m.digits, radix);
        const uint32_t half = static_cast<uint32_t>(DigitBase(m.type) / 2);
        return ExactValue{tv::digits::pw::MulSmall(sq, half, radix), 2 * m.scale - 1, sign, m.type};
    };
    switch (f) {
    case Hyperbolic::Sine: return gp::TruncatedNear(0, m, gp::TimesTop(top, 3), 1, digits);
    case Hyperbolic::Tangent: return gp::TruncatedNear(0, m, gp::TimesTop(top, 3), -1, digits);
    case Hyperbolic::Cosine: return gp::TruncatedNear(1, halfSquare(1), gp::TimesTop(top, 4), 1, digits);
    case Hyperbolic::Secant: return gp::TruncatedNear(1, halfSquare(-1), gp::TimesTop(top, 4), 1, digits);
    default: return nullptr;
    }
}

bool FromReciprocalOnly(Hyperbolic f) {
    return f == Hyperbolic::Tangent || f == Hyperbolic::Cotangent || f == Hyperbolic::Secant ||
           f == Hyperbolic::Cosecant;
}

// A new value holding x (null for no number), normalised.
Num Holding(ExtremNumber* x) {
    if (!x) return nullptr;
    ExtPtr owned(x);
    XFuncLib::DelNulls(owned.get());
    Num out(new XNumber());
    *out = *owned;
    return out;
}

// floor(lo B^d) of the bounds' lower end nlo / dlo against ceil(hi B^d) - 1
// of their upper end nhi / dhi (B^d = scaleD): true, with F the former, when
// every value between them truncates to the same d digits.
bool SameTruncation(mpz_srcptr nlo, mpz_srcptr dlo, mpz_srcptr nhi, mpz_srcptr dhi, mpz_srcptr scaleD, mpz_ptr F) {
    tv::digits::bf::Int hi;
    mpz_mul(F, nlo, scaleD);
    mpz_fdiv_q(F, F, dlo);
    mpz_mul(hi, nhi, scaleD);
    mpz_sub_ui(hi, hi, 1);
    mpz_fdiv_q(hi, hi, dhi);
    return mpz_cmp(F, hi) == 0;
}

// tanh, cotanh, sech or cosech of |x| >= 1 from Q = e^-|x| alone, every
// digit the function's: Q truncated to w = d + guard digits gives the
// integer q with Q B^w in [q, q + 1); with S = B^w the functions are
// monotone in Q S on [0, S / e]: tanh = (S^2 - (QS)^2) / (S^2 + (QS)^2)
// falls, sech = 2 QS S / (S^2 + (QS)^2), cotanh = (S^2 + (QS)^2) /
// (S^2 - (QS)^2) and cosech = 2 QS S / (S^2 - (QS)^2) rise, so q and q + 1
// bound the value; when both bounds truncate to the same d digits those are
// the result, else the guard digits double. nx is -|x| (null: |x| so large
// that Q lies below every digit, q = 0). The sign of an odd function
// follows x. Null when no number results.
ExtremNumber* ReciprocalHyperbolic(XFuncLib& lib, const ExtremNumber* nx, Hyperbolic f, int64_t digits,
                                   int32_t resultSign, int32_t type) {
    namespace exact = tv::digits::exact;
    namespace bf = tv::digits::bf;
    const auto radix = tv::limb::RadixOf(type);
    int64_t guard = kHyperbolicGuardDigits;
    for (int attempt = 0; attempt < kHyperbolicAttempts; ++attempt, guard *= 2) {
        if (Stopped()) return nullptr;
        const int64_t w = digits + guard;
        if (w > 4 * static_cast<int64_t>(kMaxDigitCount)) break;
        bf::Int q, q1, S, S2, a, b, scaleD, nlo, dlo, nhi, dhi, F;
        if (nx) {
            ExtPtr Q(lib.NaturalPower(nx, static_cast<int32_t>(w)));
            exact::ExactValue qv;
            if (!Q || !exact::ToExact(Q.get(), &qv)) return nullptr;
            if (qv.sign != 0 && qv.scale + w < 0) return nullptr;
            if (qv.sign != 0) bf::FromLimbs(q, exact::MulPowB(qv.digits, qv.scale + w, type), radix);
        }
        mpz_add_ui(q1, q, 1);
        bf::FromLimbs(S, exact::MulPowB(tv::limb::Limbs{1}, w, type), radix);
        bf::FromLimbs(scaleD, exact::MulPowB(tv::limb::Limbs{1}, digits, type), radix);
        mpz_mul(S2, S, S);
        // The value lies in (nlo / dlo, nhi / dhi).
        switch (f) {
        case Hyperbolic::Tangent:
            mpz_mul(a, q1, q1), mpz_sub(nlo, S2, a), mpz_add(dlo, S2, a);
            mpz_mul(b, q, q), mpz_sub(nhi, S2, b), mpz_add(dhi, S2, b);
            break;
        case Hyperbolic::Cotangent:
            mpz_mul(a, q, q), mpz_add(nlo, S2, a), mpz_sub(dlo, S2, a);
            mpz_mul(b, q1, q1), mpz_add(nhi, S2, b), mpz_sub(dhi, S2, b);
            break;
        case Hyperbolic::Secant:
            mpz_mul(a, q, q), mpz_mul(nlo, q, S), mpz_mul_2exp(nlo, nlo, 1), mpz_add(dlo, S2, a);
            mpz_mul(b, q1, q1), mpz_mul(nhi, q1, S), mpz_mul_2exp(nhi, nhi, 1), mpz_add(dhi, S2, b);
            break;
        default:  // Cosecant
            mpz_mul(a, q, q), mpz_mul(nlo, q, S), mpz_mul_2exp(nlo, nlo, 1), mpz_sub(dlo, S2, a);
            mpz_mul(b, q1, q1), mpz_mul(nhi, q1, S), mpz_mul_2exp(nhi, nhi, 1), mpz_sub(dhi, S2, b);
            break;
        }
        if (bf::Sgn(dhi) <= 0 || bf::Sgn(dlo) <= 0 || !SameTruncation(nlo, dlo, nhi, dhi, scaleD, F)) continue;
        ExtremNumber* r = exact::FromTruncated(bf::ToLimbs(F, type), -digits, 1, type);
        if (r && resultSign < 0 && r->sign != 0) r->sign = -r->sign;
        return r;
    }
    return nullptr;
}

// The hyperbolic function of |x| = ax (nx = -|x|) from P = e^|x| and
// Q = e^-|x| of e itself, each the truncation of its value to w = d + guard
// digits (the exponential kernel's own truncation), so that 2 sinh |x| B^w
// lies in (Pw - Qw - 1, Pw - Qw + 1) and 2 cosh x B^w in [Pw + Qw, Pw + Qw + 2)
// for the integers Pw, Qw of their digits; the formula's value lies between
// the bounds these give, and when both truncate to the same d digits those
// are the result, else the guard digits double. Unsettled after every
// attempt: the lower bound's digits, within a unit of the last digit of the
// value. Null with *sized false when P or Q passes the size limit of a number.
ExtremNumber* BoundedHyperbolic(XFuncLib& lib, const ExtremNumber* ax, const ExtremNumber* nx, Hyperbolic f,
                                int64_t digits, int64_t guard, bool* sized) {
    namespace exact = tv::digits::exact;
    namespace bf = tv::digits::bf;
    const int32_t type = ax->digitType;
    const auto radix = tv::limb::RadixOf(type);
    bf::Int F;
    bool settled = false, any = false;
    for (int attempt = 0; !settled && attempt < kHyperbolicAttempts; ++attempt, guard *= 2) {
        if (Stopped()) return nullptr;
        const int64_t w = digits + guard;
        if (w > 4 * static_cast<int64_t>(kMaxDigitCount)) break;
        ExtPtr P(lib.NaturalPower(ax, static_cast<int32_t>(w)));
        ExtPtr Q(lib.NaturalPower(nx, static_cast<int32_t>(w)));
        exact::ExactValue pv, qv;
        if (!P || !Q || !exact::ToExact(P.get(), &pv) || !exact::ToExact(Q.get(), &qv) || pv.scale + w < 0 ||
            qv.scale + w < 0) {
            *sized = Stopped();
            return nullptr;
        }
        bf::Int p, q, s2lo, s2hi, c2lo, c2hi, two, scaleW, scaleD, nlo, dlo, nhi, dhi;
        bf::FromLimbs(p, exact::MulPowB(pv.digits, pv.scale + w, type), radix);
        bf::FromLimbs(q, exact::MulPowB(qv.digits, qv.scale + w, type), radix);
        bf::FromLimbs(scaleW, exact::MulPowB(tv::limb::Limbs{1}, w, type), radix);
        bf::FromLimbs(scaleD, exact::MulPowB(tv::limb::Limbs{1}, digits, type), radix);
        mpz_sub(s2lo, p, q);
        mpz_add_ui(s2hi, s2lo, 1);
        mpz_sub_ui(s2lo, s2lo, 1);
        mpz_add(c2lo, p, q);
        mpz_add_ui(c2hi, c2lo, 2);
        mpz_mul_ui(two, scaleW, 2);  // 2 B^w
        // The function's value lies in (nlo / dlo, nhi / dhi).
        switch (f) {
        case Hyperbolic::Sine: mpz_set(nlo, s2lo), mpz_set(dlo, two), mpz_set(nhi, s2hi), mpz_set(dhi, two); break;
        case Hyperbolic::Cosine: mpz_set(nlo, c2lo), mpz_set(dlo, two), mpz_set(nhi, c2hi), mpz_set(dhi, two); break;
        case Hyperbolic::Tangent:
            mpz_set(nlo, s2lo), mpz_set(dlo, c2hi), mpz_set(nhi, s2hi), mpz_set(dhi, c2lo);
            break;
        case Hyperbolic::Cotangent:
            mpz_set(nlo, c2lo), mpz_set(dlo, s2hi), mpz_set(nhi, c2hi), mpz_set(dhi, s2lo);
            break;
        case Hyperbolic::Secant: mpz_set(nlo, two), mpz_set(dlo, c2hi), mpz_set(nhi, two), mpz_set(dhi, c2lo); break;
        case Hyperbolic::Cosecant: mpz_set(nlo, two), mpz_set(dlo, s2hi), mpz_set(nhi, two), mpz_set(dhi, s2lo); break;
        }
        if (bf::Sgn(nlo) < 0) mpz_set_ui(nlo, 0);
        if (bf::Sgn(dhi) <= 0) continue;  // a divisor not yet known to be above 0
        any = true;
        settled = SameTruncation(nlo, dlo, nhi, dhi, scaleD, F);
    }
    if (!any) {
        *sized = Stopped();
        return nullptr;
    }
    return exact::FromTruncated(bf::ToLimbs(F, type), -digits, 1, type);
}

// The hyperbolic functions on extreme numbers, every digit the function's:
// a tiny |x| decided from the series first (cosh and sech of a tiny x lie
// too close to 1 for any P and Q), tanh, cotanh, sech and cosech of |x| >= 1
// from e^-|x| alone, the rest from bounds on e^|x| and e^-|x|. The sign of
// an odd function follows x. Null when no number results.
Num ExtremeHyperbolic(XFuncLib& lib, const XNumber& x, Hyperbolic f) {
    namespace exact = tv::digits::exact;
    ExtPtr X;
    if (x.type == XNumber::TypeExtNumber && x.extNumber) {
        X.reset(ExtNumberOperation::CopyNumber(x.extNumber));
    } else {
        X.reset(new ExtremNumber());
        X->digitType = lib.ExtInForce().TypeNumber;
        x.ToExtremNumber(X.get());
    }
    if (!X) return nullptr;
    const int64_t digits = std::max(0, lib.ExtInForce().DivExact);
    const int32_t type = X->digitType;
    auto sizeLimit = []() {
        if (!Stopped())
            ReportNumberIssue(false, NumberIssueCode::SizeLimit, "e^x",
                              IssueText::SizeLimit);
        return nullptr;
    };
    auto noValueAtZero = [f]() {
        ReportNumberIssue(false, NumberIssueCode::Domain, f == Hyperbolic::Cotangent ? "cotanh" : "cosech",
                          IssueText::NoValueAtZero);
        return nullptr;
    };
    exact::ExactValue m;
    if (!exact::ToExact(X.get(), &m)) {
        // Too far from 1 to be held exactly: a huge |x|, where e^-|x| lies
        // below every digit, settles the functions of e^-|x| alone.
        tv::digits::kern::ValueSpan span;
        if (!FromReciprocalOnly(f) || !tv::digits::kern::SpanOf(X.get(), &span) || span.top < 0) return sizeLimit();
        return Holding(ReciprocalHyperbolic(lib, nullptr, f, digits, X->sign < 0 && IsOdd(f) ? -1 : 1, type));
    }
    const int32_t sign = m.sign;
    ExtPtr r;
    if (sign == 0) {
        if (f == Hyperbolic::Cotangent || f == Hyperbolic::Cosecant) return noValueAtZero();
        r.reset(f == Hyperbolic::Cosine || f == Hyperbolic::Secant ? ExtNumberOperation::FromInt(1, type)
                                                                   : ExtNumberOperation::FromInt(0, type));
    } else {
        m.sign = 1;
        const int32_t resultSign = IsOdd(f) ? sign : 1;
        r.reset(TinyHyperbolic(m, f, digits));
        const int64_t top = exact::DigitCount(m.digits, type) + m.scale;
        // A quotient by sinh of a tiny x needs twice its leading zeros more.
        int64_t guard = kHyperbolicGuardDigits;
        if ((f == Hyperbolic::Cotangent || f == Hyperbolic::Cosecant) && top < 0) guard += -2 * top;
        ExtPtr ax(exact::FromExact(m.digits, m.scale, 1, type));
        ExtPtr nx(exact::FromExact(m.digits, m.scale, -1, type));
        // |x| >= 1: tanh, cotanh, sech and cosech from e^-|x| alone (e^|x|
        // may pass the size limit of a number where they have a value).
        if (!r && top >= 1 && FromReciprocalOnly(f))
            return Holding(ReciprocalHyperbolic(lib, nx.get(), f, digits, resultSign, type));
        if (!r) {
            bool sized = true;
            r.reset(BoundedHyperbolic(lib, ax.get(), nx.get(), f, digits, guard, &sized));
            if (!sized) return sizeLimit();
            if (!r) return nullptr;
        }
        if (resultSign < 0 && r->sign != 0) r->sign = -r->sign;
    }
    return Holding(r.release());
}

bool OnExtremeNumbers(const XNumber& x) {
    return x.type == XNumber::TypeExtNumber || NumberOptionsInForce().EnableExtNumber;
}

}  // namespace

XNumber* XFuncLib::HyperbolicSine(const XNumber* x) {
    if (!x) return nullptr;
    TraceInit("HyperbolicSine", x);
    if (OnExtremeNumbers(*x)) return ExtremeHyperbolic(*this, *x, Hyperbolic::Sine).release();
    Num P, Q;
    ExpPair(*x, &P, &Q);
    Num r = Div(*Sub(*P, *Q), *Int(2));
    TraceFinish("HyperbolicSine");
    return r.release();
}

XNumber* XFuncLib::HyperbolicCosine(const XNumber* x) {
    if (!x) return nullptr;
    TraceInit("HyperbolicCosine", x);
    if (OnExtremeNumbers(*x)) return ExtremeHyperbolic(*this, *x, Hyperbolic::Cosine).release();
    Num P, Q;
    ExpPair(*x, &P, &Q);
    Num r = Div(*Add(*P, *Q), *Int(2));
    TraceFinish("HyperbolicCosine");
    return r.release();
}

XNumber* XFuncLib::HyperbolicTangent(const XNumber* x) {
    if (!x) return nullptr;
    TraceInit("HyperbolicTangent", x);
    if (OnExtremeNumbers(*x)) return ExtremeHyperbolic(*this, *x, Hyperbolic::Tangent).release();
    Num P, Q;
    ExpPair(*x, &P, &Q);
    Num r = Div(*Sub(*P, *Q), *Add(*P, *Q));
    TraceFinish("HyperbolicTangent");
    return r.release();
}

XNumber* XFuncLib::HyperbolicCotangent(const XNumber* x) {
    if (!x) return nullptr;
    TraceInit("HyperbolicCotangent", x);
    if (OnExtremeNumbers(*x)) return ExtremeHyperbolic(*this, *x, Hyperbolic::Cotangent).release();
    Num P, Q;
    ExpPair(*x, &P, &Q);
    Num r = Div(*Add(*P, *Q), *Sub(*P, *Q));
    TraceFinish("HyperbolicCotangent");
    return r.release();
}

XNumber* XFuncLib::HyperbolicSecant(const XNumber* x) {
    if (!x) return nullptr;
    TraceInit("HyperbolicSecant", x);
    if (OnExtremeNumbers(*x)) return ExtremeHyperbolic(*this, *x, Hyperbolic::Secant).release();
    Num P, Q;
    ExpPair(*x, &P, &Q);
    Num r = Div(*Int(2), *Add(*P, *Q));
    TraceFinish("HyperbolicSecant");
    return r.release();
}

XNumber* XFuncLib::HyperbolicCosecant(const XNumber* x) {
    if (!x) return nullptr;
    TraceInit("HyperbolicCosecant", x);
    if (OnExtremeNumbers(*x)) return ExtremeHyperbolic(*this, *x, Hyperbolic::Cosecant).release();
    Num P, Q;
    ExpPair(*x, &P, &Q);
    Num r = Div(*Int(2), *Sub(*P, *Q));
    TraceFinish("HyperbolicCosecant");
    return r.release();
}

int32_t XFuncLib::Sign(double d) {
    if (d < 0.0) return -1;
    if (d == 0.0) return 0;
    if (d > 0.0) return 1;
    return -2;
}
