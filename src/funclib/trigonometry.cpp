// Circular and hyperbolic functions of the library object.
//
// Method. Machine path (ExtremeTrigonometric off): one call of the C
// library's sin or cos on the double value. Series path: the angle is
// reduced to 0 <= R < 2*pi by an exact remainder modulo 2*pi on extreme
// numbers, with as many digits of pi as the angle has integer digits plus
// guard digits (so any sign and size reduces correctly), folded into
// 0 ... pi/2 by quadrant, rounded to a double, and the Taylor series of
// TrigonometricExact terms is summed through the value operators with the
// working numbers marked as constants (a factorial past the double range
// continues in extreme numbers). The other circular functions are quotients
// of sine and cosine; the hyperbolic functions are built from P = e^x and
// Q = 1/P: on machine numbers through the value operators, on extreme
// numbers from truncations of e^|x| and e^-|x| of e itself to guard digits
// past the quotient digits, whose bounds give the result's every digit (the
// guard digits double until they do), tanh, cotanh, sech and cosech of
// |x| >= 1 from e^-|x| alone (e^|x| may pass the size limit of a number
// where they have values), and for a tiny x from its series.
// Cost: machine path O(1); series path one multiplication and one division
// of a number with d digits for the reduction (d = integer digits of the
// angle + 40), then three multiplications and one division per term;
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
#include "funclib/functionhelpers.h"
#include "funclib/xfunclib.h"
#include "numbers/extnumberoperation.h"
#include "numbers/numberissues.h"
#include "numbers/numberoptions.h"
#include "numbers/xnumber.h"
#include "settings/optionscontainer.h"

using namespace tv::funclib::fn;

namespace {

using ExtPtr = std::unique_ptr<ExtremNumber>;

// Guard digits of pi beyond the integer digits of the angle.
constexpr int32_t kReductionGuardDigits = 40;

void Trace(const char* text) {
    if (ExtSettingsInForce().OutputErrors) g_ErrorTryInfo.AddLine(text);
}

// x as a decimal extreme number holding its exact value (a double's binary
// value written out in full); null for infinities and NaN.
ExtremNumber* ExactDecimal(const XNumber& x) {
    if (x.type == XNumber::TypeExtNumber) {
        if (!x.extNumber) return nullptr;
        if (x.extNumber->digitType == 0) {
            std::unique_ptr<ExtremNumber> c(ExtNumberOperation::CopyNumber(x.extNumber));
            if (!tv::digits::kern::FoldExponent(c.get())) return nullptr;  // past the digit bound
            return c.release();
        }
        std::unique_ptr<char[]> text(ExtNumberOperation::ToText(x.extNumber, true, false));
        return text ? ExtNumberOperation::FromText(text.get(), 0) : nullptr;
    }
    if (x.type == XNumber::TypeInt) {
        if (x.subtype == XNumber::SubUInt64) return ExtNumberOperation::FromUInt64(x.uint64Value, 0);
        return ExtNumberOperation::FromInt64(static_cast<int64_t>(x.IntegerValue()), 0);
    }
    const double d = x.GetDouble();
    if (!std::isfinite(d)) return nullptr;
    // glibc writes the exact binary value; 1100 fraction digits hold any double.
    std::string text(1500, '\0');
    const int n = std::snprintf(text.data(), text.size(), "%.1100f", d);
    if (n <= 0 || static_cast<size_t>(n) >= text.size()) return nullptr;
    text.resize(static_cast<size_t>(n));
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
    return ExtNumberOperation::FromText(text.c_str(), 0);
}

// The folded angle of the series: R in 0 ... pi/2 and whether the result
// changes sign. False when the angle cannot be reduced.
bool ReduceAngle(XFuncLib& lib, const XNumber& x, bool cosine, double* folded, bool* negate) {
    ExtPtr X(ExactDecimal(x));
    if (!X) return false;
    const int32_t digits = static_cast<int32_t>(X->intCount) + kReductionGuardDigits;
    const std::string piText = PiText(digits);
    if (piText.empty()) return false;  // the angle is too large for the digits of pi at hand
    ExtPtr pi(ExtNumberOperation::FromText(piText.c_str(), 0));
    ExtPtr two(ExtNumberOperation::FromInt(2, 0));
    ExtPtr half(ExtNumberOperation::FromText("0.5", 0));
    ExtPtr threeHalves(ExtNumberOperation::FromText("1.5", 0));
    if (!pi || !two || !half || !threeHalves) return false;
    ExtPtr T(lib.Multiplication(pi.get(), two.get(), XFuncLib::kMulNoCut));
    ExtPtr Q(lib.Multiplication(pi.get(), half.get(), XFuncLib::kMulNoCut));
    ExtPtr H(lib.Multiplication(pi.get(), threeHalves.get(), XFuncLib::kMulNoCut));
    if (!T || !Q || !H) return false;
    const uint32_t flags = XFuncLib::kSumNoCut | XFuncLib::kSumQuiet;
    auto add = [&](const ExtremNumber* a, const ExtremNumber* b) { return lib.Summation(a, b, flags); };
    auto sub = [&](const ExtremNumber* a, const ExtremNumber* b) {
        ExtPtr nb(ExtNumberOperation::Negate(b));
        return lib.Summation(a, nb.get(), flags);
    };
    auto cmp = [](const ExtremNumber* a, const ExtremNumber* b) { return ExtNumberOperation::Compare(a, b); };
    ExtPtr zero(ExtNumberOperation::FromInt(0, 0));

    // R = X - 2*pi * trunc(X / 2*pi), then into [0, 2*pi).
    ExtPtr R(ExtNumberOperation::CopyNumber(X.get()));
    if (cmp(R.get(), T.get()) != 0 || cmp(R.get(), zero.get()) == 0) {
        ExtPtr k(lib.Divide(X.get(), T.get(), 0, 0, XFuncLib::kDivInteger));
        if (!k) return false;
        ExtPtr m(lib.Multiplication(k.get(), T.get(), XFuncLib::kMulNoCut));
        if (!m) return false;
        R.reset(sub(X.get(), m.get()));
        if (!R) return false;
        if (cmp(R.get(), zero.get()) == 0) R.reset(add(R.get(), T.get()));
        if (R && cmp(R.get(), T.get()) != 0) R.reset(sub(R.get(), T.get()));
        if (!R) return false;
    }
    bool flag = false;
    if (cmp(R.get(), Q.get()) == 2 && cmp(R.get(), pi.get()) != 2) {
        R.reset(sub(pi.get(), R.get()));
        flag = cosine;
    } else if (cmp(R.get(), pi.get()) == 2 && cmp(R.get(), H.get()) != 2) {
        R.reset(sub(R.get(), pi.get()));
        flag = true;
    } else if (cmp(R.get(), H.get()) == 2 && cmp(R.get(), T.get()) != 2) {
        R.reset(sub(T.get(), R.get()));
        flag = !cosine;
    }
    if (!R) return false;
    *folded = ExtNumberOperation::ToDouble(R.get());
    *negate = flag;
    return true;
}

int32_t SeriesTerms() {
    const int32_t t = AppOptions().TrigonometricExact;
    return t < 1 ? 1 : t;
}

bool SeriesMode() { return AppOptions().ExtremeTrigonometric; }

// The machine path of sine and cosine.
XNumber* MachineSineCosine(const XNumber& x, int32_t angleMode, bool cosine) {
    const double d = x.GetDouble();
    double r = 0.0;
    if (angleMode == 1)
        r = cosine ? std::cos(d) : std::sin(d);
    else if (angleMode == 0) {
        const double a = d * PiNumber().GetDouble() / 180.0;
        r = cosine ? std::cos(a) : std::sin(a);
    }
    return Dbl(r).release();
}

}  // namespace

XNumber* XFuncLib::SeriesSineCosine(const XNumber* x, bool cosine) {
    double folded = 0;
    bool negate = false;
    if (!ReduceAngle(*this, *x, cosine, &folded, &negate)) return nullptr;
    auto mark = [](Num& n) {
        n->builtinConstant = 1;
        return n.get();
    };
    Num R = Dbl(folded);
    mark(R);
    Num result = cosine ? Dbl(1) : Dbl(folded);
    Num S = cosine ? Dbl(1) : Dbl(folded);
    Num N = Dbl(cosine ? 0 : 1);
    Num D = Dbl(1);
    mark(result), mark(S), mark(N), mark(D);
    const Num one = Dbl(1);
    const int32_t terms = SeriesTerms();
    for (int32_t i = 1; i < terms; ++i) {
        S = Mul(*S, *R);
        mark(S);
        if (cosine && Stopped()) return result.release();
        S = Mul(*S, *R);
        mark(S);
        if (!cosine && Stopped()) return result.release();
        N = Add(*N, *one);
        mark(N);
        D = Mul(*D, *N);
        mark(D);
        N = Add(*N, *one);
        mark(N);
        D = Mul(*D, *N);
        mark(D);
        if (Stopped()) return result.release();
        Num term = Div(*S, *D);
        result = (i % 2 == 1) ? Sub(*result, *term) : Add(*result, *term);
        mark(result);
        if (Stopped()) return result.release();
    }
    if (cosine) result->builtinConstant = 0;
    if (negate) result->Negate();
    return result.release();
}

XNumber* XFuncLib::Sine(const XNumber* x, int32_t angleMode) {
    if (!x) return nullptr;
    TraceInit("Sine", x);
    try {
        if (!SeriesMode()) {
            Trace("XFuncLib: Sine: calculation");
            XNumber* r = MachineSineCosine(*x, angleMode, false);
            TraceFinish("Sine");
            return r;
        }
        Trace("XFuncLib: Sine: ExtremeTrigonometric");
        return SeriesSineCosine(x, false);
    } catch (const std::bad_alloc&) {
        throw std::bad_alloc();
    } catch (...) {
        // A failure inside gives no number; the caller carries on.
        return nullptr;
    }
}

XNumber* XFuncLib::Cosine(const XNumber* x, int32_t angleMode) {
    if (!x) return nullptr;
    TraceInit("Cosine", x);
    try {
        if (!SeriesMode()) {
            XNumber* r = MachineSineCosine(*x, angleMode, true);
            TraceFinish("Cosine");
            return r;
        }
        return SeriesSineCosine(x, true);
    } catch (const std::bad_alloc&) {
        throw std::bad_alloc();
    } catch (...) {
        return nullptr;
    }
}

XNumber* XFuncLib::Tangent(const XNumber* x, int32_t angleMode) {
    if (!x) return nullptr;
    TraceInit("Tangent", x);
    Num s(Sine(x, angleMode)), c(Cosine(x, angleMode));
    if (!s || !c) return nullptr;
    Num r = Div(*s, *c);
    TraceFinish("Tangent");
    return r.release();
}

XNumber* XFuncLib::Cotangent(const XNumber* x, int32_t angleMode) {
    if (!x) return nullptr;
    TraceInit("Cotangent", x);
    Num s(Sine(x, angleMode)), c(Cosine(x, angleMode));
    if (!s || !c) return nullptr;
    Num r = Div(*c, *s);
    TraceFinish("Cotangent");
    return r.release();
}

XNumber* XFuncLib::Secant(const XNumber* x, int32_t angleMode) {
    if (!x) return nullptr;
    TraceInit("Secant", x);
    Num c(Cosine(x, angleMode));
    if (!c) return nullptr;
    return Div(*Int(1), *c).release();
}

XNumber* XFuncLib::Cosecant(const XNumber* x, int32_t angleMode) {
    if (!x) return nullptr;
    TraceInit("Cosecant", x);
    Num s(Sine(x, angleMode));
    if (!s) return nullptr;
    Num r = Div(*Int(1), *s);
    TraceFinish("Cosecant");
    return r.release();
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
