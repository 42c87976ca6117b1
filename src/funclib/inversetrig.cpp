// Inverse circular and inverse hyperbolic functions of the library object.
//
// Method. Machine path: the C library's asin, acos and atan on the double
// value, the angle mode applied to the double; an extreme argument in
// radians below the range of doubles is computed on extreme numbers as the
// series path does, its series summed until it has converged. Series path
// (ExtremeTrigonometric on, arcsine and arctangent and their complements):
// the Taylor series of TrigonometricExact terms summed through the value
// operators, so an extreme argument is summed in extreme numbers; the
// series converge only for |x| <= 1, and any other argument gives no
// number. An extreme argument so small that the series' second term lies
// below the quotient digits is decided from its first term and the bound
// of the rest (as the hyperbolic functions of a tiny argument are), and so
// are arcsinh and arctanh of one. The inverse hyperbolic functions are
// logarithms, ln(A) or ln(A)/2,
// of an argument A made from x (arcsinh: x + sqrt(x^2 + 1), arccosh:
// x + sqrt(x^2 - 1), arctanh: (1 + x)/(1 - x), arccoth: (x + 1)/(x - 1),
// arcsech: (1 + sqrt(1 - x^2))/x, arccosech: (1 + sqrt(x^2 + 1))/x), with
// their domains checked first (no number outside); the logarithm is
// LogarifmXNumber to the library's e, as the built-in ln takes it. While
// extreme numbers are on, A is made in extreme numbers with guard digits
// beyond the logarithm's digits (the odd functions on |x|, so that A is
// never a small difference), and the result has the logarithm's digits,
// each of them the function's own; otherwise A is made by the value
// operators with the machine square root. Cost: machine path O(1); the
// arcsine series five multiplications and one division per term, the
// arctangent series two multiplications and one division per term; the
// extreme inverse hyperbolic functions one root, one division and one
// logarithm of the working digits.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "digits/binaryfloat.h"
#include "digits/cutmark.h"
#include "digits/digitprimitives.h"
#include "digits/exactvalue.h"
#include "digits/guardedpower.h"
#include "digits/kernelcommon.h"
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

int32_t SeriesTerms() {
    const int32_t t = AppOptions().TrigonometricExact;
    return t < 1 ? 1 : t;
}

bool SeriesMode() { return AppOptions().ExtremeTrigonometric; }

// A radian double as the angle mode asks: 1 radians, 0 degrees, else 0.0.
XNumber* Angle(double radians, int32_t angleMode) {
    if (angleMode == 1) return Dbl(radians).release();
    if (angleMode == 0) return Dbl(radians * 180.0 / PiNumber().GetDouble()).release();
    return Dbl(0.0).release();
}

// The series of an extreme argument below 1/B whose next term lies below
// the quotient digits, decided at once from its first term and the bound
// of the rest: arcsin |x| = |x| + rho with 0 < rho < |x|^3, arctan |x| =
// |x| - rho with 0 < rho < |x|^3 / 3, truncated to the quotient digits as
// the terms of the series are (gp::TruncatedNear, as the hyperbolic
// functions of a tiny argument). Null where the bound does not decide them:
// the series is summed then. An argument far below the digits would
// otherwise form thousands of powers of itself, each longer than the last.
Num TinySeries(XFuncLib& lib, const XNumber& x, int rhoSign, int64_t digits, int64_t terms) {
    namespace exact = tv::digits::exact;
    namespace gp = tv::digits::gp;
    // One term is the argument itself.
    if (terms < 2 || x.type != XNumber::TypeExtNumber || !x.extNumber) return nullptr;
    exact::ExactValue m;
    if (!exact::ToExact(x.extNumber, &m) || m.sign == 0) return nullptr;
    const int64_t top = exact::DigitCount(m.digits, m.type) + m.scale;  // |x| < B^top
    if (top >= 0) return nullptr;
    const int32_t sign = m.sign;
    m.sign = 1;
    std::unique_ptr<ExtremNumber> r(gp::TruncatedNear(0, m, gp::TimesTop(top, 3), rhoSign, digits));
    if (!r) return nullptr;
    if (sign < 0 && r->sign != 0) r->sign = -r->sign;
    lib.DelNulls(r.get());
    Num out(new XNumber());
    *out = *r;
    return out;
}

// The machine path: the C library's function of the double, in the angle
// mode. An extreme argument in radians below the range of doubles (whose
// double is 0, and so would be its arcsine and arctangent) is computed on
// extreme numbers as the series path does, its series summed until it has
// converged, as the sine and cosine of such an angle are.
XNumber* MachineInverse(XFuncLib& lib, circ::Inverse f, const XNumber& x, int32_t angleMode) {
    static const char* const kNames[] = {"arcsin", "arccos", "arctan", "arccotan"};
    if (angleMode == 1 && circ::BelowDoubles(x)) {
        const circ::Request r = circ::ExtremeRequest(x, INT64_MAX, kNames[static_cast<int>(f)]);
        try {
            if (f == circ::Inverse::ArcSine || f == circ::Inverse::ArcTangent)
                if (Num tiny = TinySeries(lib, x, f == circ::Inverse::ArcSine ? 1 : -1, r.digits, r.terms))
                    return tiny.release();
            return circ::InverseValue(f, x, r);
        } catch (const tv::limb::Stopped&) {
            return nullptr;
        }
    }
    const double d = x.GetDouble();
    switch (f) {
    case circ::Inverse::ArcSine: return Angle(std::asin(d), angleMode);
    case circ::Inverse::ArcCosine: return Angle(std::acos(d), angleMode);
    case circ::Inverse::ArcTangent: return Angle(std::atan(d), angleMode);
    case circ::Inverse::ArcCotangent: return Angle(2 * std::atan(1.0) - std::atan(d), angleMode);
    }
    return nullptr;
}

}  // namespace

XNumber* XFuncLib::SeriesInverse(int32_t which, const XNumber* x) {
    const auto f = static_cast<circ::Inverse>(which);
    static const char* const kNames[] = {"arcsin", "arccos", "arctan", "arccotan"};
    circ::Request r;
    if (x->type == XNumber::TypeExtNumber || NumberOptionsInForce().EnableExtNumber) {
        r = circ::ExtremeRequest(*x, SeriesTerms(), kNames[which]);
    } else {
        const double d = x->GetDouble();
        const double estimates[] = {std::asin(d), std::acos(d), std::atan(d), M_PI / 2 - std::atan(d)};
        r = circ::DoubleRequest(estimates[which], SeriesTerms(), kNames[which]);
    }
    try {
        if (f == circ::Inverse::ArcSine || f == circ::Inverse::ArcTangent)
            if (Num tiny = TinySeries(*this, *x, f == circ::Inverse::ArcSine ? 1 : -1, r.digits, SeriesTerms()))
                return tiny.release();
        return circ::InverseValue(f, *x, r);
    } catch (const tv::limb::Stopped&) {
        return nullptr;
    }
}

XNumber* XFuncLib::ArcSinus(const XNumber* x, int32_t angleMode) {
    if (!x) return nullptr;
    TraceInit("ArcSinus", x);
    XNumber* r = SeriesMode() ? SeriesInverse(static_cast<int32_t>(circ::Inverse::ArcSine), x)
                              : MachineInverse(*this, circ::Inverse::ArcSine, *x, angleMode);
    TraceFinish("ArcSinus");
    return r;
}

XNumber* XFuncLib::ArcCosinus(const XNumber* x, int32_t angleMode) {
    if (!x) return nullptr;
    TraceInit("ArcCosinus", x);
    XNumber* r = SeriesMode() ? SeriesInverse(static_cast<int32_t>(circ::Inverse::ArcCosine), x)
                              : MachineInverse(*this, circ::Inverse::ArcCosine, *x, angleMode);
    TraceFinish("ArcCosinus");
    return r;
}

XNumber* XFuncLib::ArcTangent(const XNumber* x, int32_t angleMode) {
    if (!x) return nullptr;
    TraceInit("ArcTangent", x);
    XNumber* r = SeriesMode() ? SeriesInverse(static_cast<int32_t>(circ::Inverse::ArcTangent), x)
                              : MachineInverse(*this, circ::Inverse::ArcTangent, *x, angleMode);
    TraceFinish("ArcTangent");
    return r;
}

XNumber* XFuncLib::ArcCotangent(const XNumber* x, int32_t angleMode) {
    if (!x) return nullptr;
    TraceInit("ArcCotangent", x);
    XNumber* r = SeriesMode() ? SeriesInverse(static_cast<int32_t>(circ::Inverse::ArcCotangent), x)
                              : MachineInverse(*this, circ::Inverse::ArcCotangent, *x, angleMode);
    TraceFinish("ArcCotangent");
    return r;
}

XNumber* XFuncLib::ArcSecant(const XNumber* x, int32_t angleMode) {
    if (!x) return nullptr;
    TraceInit("ArcSecant", x);
    const double d = x->GetDouble();
    const double q = std::atan(Sign(d) / std::sqrt(d * d - 1));
    return Angle(2 * std::atan(1.0) - q, angleMode);
}

XNumber* XFuncLib::ArcCosecant(const XNumber* x, int32_t angleMode) {
    if (!x) return nullptr;
    TraceInit("ArcCosecant", x);
    const double d = x->GetDouble();
    const double a = std::fabs(d);
    if (a > 1) return Angle(std::atan(Sign(d) / std::sqrt(d * d - 1)), angleMode);
    // At |d| = 1 the angle is +-pi/2, the limit the formula approaches.
    if (a == 1) return Angle(Sign(d) * 2 * std::atan(1.0), angleMode);
    XNumber* r = Angle(0.0, angleMode);
    if (a < 1) r->reservedFlag = 1;  // the undefined flag: no value in the domain
    return r;
}

namespace {

using ExtPtr = std::unique_ptr<ExtremNumber>;

enum class InverseHyperbolic { Sine, Cosine, Tangent, Cotangent, Secant, Cosecant };

// Fraction digits the argument of the logarithm keeps beyond the
// logarithm's own: its error (below one unit of its last digit) then moves
// the logarithm by less than a unit of the logarithm's last digit, so only
// a logarithm whose next twelve digits are all nines or all zeros could
// show a last digit off by one.
constexpr int32_t kGuardDigits = 12;

// x inside the function's domain.
bool InDomain(InverseHyperbolic f, const XNumber& x) {
    switch (f) {
    case InverseHyperbolic::Sine: return true;
    case InverseHyperbolic::Cosine: return !Less(x, *Int(1));                            // x >= 1
    case InverseHyperbolic::Tangent: return Less(x, *Int(1)) && Greater(x, *Int(-1));    // |x| < 1
    case InverseHyperbolic::Cotangent: return Greater(x, *Int(1)) || Less(x, *Int(-1));  // |x| > 1
    case InverseHyperbolic::Secant: return Greater(x, *Int(0)) && !Greater(x, *Int(1));  // 0 < x <= 1
    case InverseHyperbolic::Cosecant: return !Equal(x, *Int(0));                         // x != 0
    }
    return false;
}

// Why a value outside the domain has no result: the run warning's text.
IssueText DomainText(InverseHyperbolic f) {
    switch (f) {
    case InverseHyperbolic::Sine: break;
    case InverseHyperbolic::Cosine: return IssueText::ArgumentAtLeastOne;
    case InverseHyperbolic::Tangent: return IssueText::ArgumentInsideOne;
    case InverseHyperbolic::Cotangent: return IssueText::ArgumentOutsideOne;
    case InverseHyperbolic::Secant: return IssueText::ArgumentAboveZeroAtMostOne;
    case InverseHyperbolic::Cosecant: return IssueText::ArgumentNotZero;
    }
    return IssueText::ArgumentOutsideDomain;
}

// The built-in's name in the script.
const char* ScriptName(InverseHyperbolic f) {
    switch (f) {
    case InverseHyperbolic::Sine: return "arcsinh";
    case InverseHyperbolic::Cosine: return "arccosh";
    case InverseHyperbolic::Tangent: return "arctanh";
    case InverseHyperbolic::Cotangent: return "arccotanh";
    case InverseHyperbolic::Secant: return "arcsech";
    case InverseHyperbolic::Cosecant: return "arccosech";
    }
    return "";
}

bool IsOdd(InverseHyperbolic f) { return f != InverseHyperbolic::Cosine && f != InverseHyperbolic::Secant; }
bool IsHalved(InverseHyperbolic f) { return f == InverseHyperbolic::Tangent || f == InverseHyperbolic::Cotangent; }

// ---- machine path: the value operators and the machine square root --------

// ln(a) (the logarithm to the library's e); null for a <= 0.
Num Ln(XFuncLib& lib, const XNumber& a, const XNumber& e) {
    if (!Greater(a, *Int(0))) return nullptr;
    return Num(lib.LogarifmXNumber(&a, &e, 0));
}

Num MachineLogarithm(XFuncLib& lib, InverseHyperbolic f, const XNumber& x, const XNumber& e) {
    switch (f) {
    case InverseHyperbolic::Sine: {
        Num S = SquareRoot(*Add(*Pow(x, *Int(2)), *Int(1)));
        return S ? Ln(lib, *Add(*S, x), e) : nullptr;
    }
    case InverseHyperbolic::Cosine: {
        Num S = SquareRoot(*Sub(*Pow(x, *Int(2)), *Int(1)));
        return S ? Ln(lib, *Add(*S, x), e) : nullptr;
    }
    case InverseHyperbolic::Tangent:
    case InverseHyperbolic::Cotangent: {
        Num A = f == InverseHyperbolic::Tangent ? Div(*Add(x, *Int(1)), *Sub(*Int(1), x))
                                                : Div(*Add(x, *Int(1)), *Sub(x, *Int(1)));
        Num l = Ln(lib, *A, e);
        return l ? Div(*l, *Int(2)) : nullptr;
    }
    case InverseHyperbolic::Secant: {
        Num A = Pow(x, *Int(2));
        A->Negate();
        Num S = SquareRoot(*Add(*A, *Int(1)));
        return S ? Ln(lib, *Div(*Add(*S, *Int(1)), x), e) : nullptr;
    }
    case InverseHyperbolic::Cosecant: {
        // The function is odd: a negative x is taken as -x and the result
        // negated (the formula itself would take the logarithm of a negative).
        const bool negative = Less(x, *Int(0));
        Num ax = Copy(x);
        if (negative) ax->Negate();
        Num S = SquareRoot(*Add(*Pow(*ax, *Int(2)), *Int(1)));
        if (!S) return nullptr;
        Num r = Ln(lib, *Div(*Add(*S, *Int(1)), *ax), e);
        if (r && negative) r->Negate();
        return r;
    }
    }
    return nullptr;
}

// ---- extreme path -------------------------------------------------------------

// The value as a new extreme number of the default digit type (an extreme
// value's own), its exponent folded into its digits so that no alignment
// cut of the kernels applies to it; null past the digit bound.
ExtPtr PlainExtreme(const XNumber& v) {
    ExtPtr x;
    if (v.type == XNumber::TypeExtNumber && v.extNumber) {
        x.reset(ExtNumberOperation::CopyNumber(v.extNumber));
    } else {
        x = std::make_unique<ExtremNumber>();
        x->digitType = DefaultDigitType();
        v.ToExtremNumber(x.get());
    }
    if (!tv::digits::kern::FoldExponent(x.get())) return nullptr;  // past the digit bound
    return x;
}

// The kernels at a fixed number of fraction digits, without the cuts of
// the precision options.
class WorkingDigits {
public:
    WorkingDigits(XFuncLib& lib, int32_t type, int32_t digits) : lib_(lib), type_(type), digits_(digits) {}
    ExtPtr Int(int32_t v) const { return ExtPtr(ExtNumberOperation::FromInt(v, type_)); }
    // Sums and differences exactly: the addition kernel cuts a difference to
    // the subtraction digits, so both operands are scaled to integers
    // (which no cut touches) and the point put back.
    ExtPtr Sum(const ExtPtr& a, const ExtPtr& b) const {
        if (!a || !b) return nullptr;
        DigitKernels::DelNulls(a.get());
        DigitKernels::DelNulls(b.get());
        const int32_t scale = static_cast<int32_t>(std::max(a->fracCount, b->fracCount));
        ExtPtr ia(ExtNumberOperation::ShiftDigits(a.get(), scale));
        ExtPtr ib(ExtNumberOperation::ShiftDigits(b.get(), scale));
        if (!ia || !ib) return nullptr;
        ExtPtr sum(lib_.Summation(ia.get(), ib.get(), DigitKernels::kSumNoCut | DigitKernels::kSumQuiet));
        return sum ? ExtPtr(ExtNumberOperation::ShiftDigits(sum.get(), -scale)) : nullptr;
    }
    ExtPtr Difference(const ExtPtr& a, const ExtPtr& b) const {
        if (!a || !b) return nullptr;
        return Sum(a, ExtPtr(ExtNumberOperation::Negate(b.get())));
    }
    // The multiplication kernel cuts a product of numbers with fractions to
    // the multiplication digits: the square is taken of the digits as an
    // integer, and the point put back. (So is every operand here: the
    // results are the exact values, or truncated to the working digits.)
    ExtPtr Square(const ExtPtr& a) const {
        if (!a) return nullptr;
        DigitKernels::DelNulls(a.get());
        const int32_t scale = static_cast<int32_t>(a->fracCount);
        ExtPtr whole(ExtNumberOperation::ShiftDigits(a.get(), scale));
        if (!whole) return nullptr;
        ExtPtr square(lib_.Multiplication(whole.get(), whole.get(), DigitKernels::kMulNoCut));
        return square ? ExtPtr(ExtNumberOperation::ShiftDigits(square.get(), -2 * scale)) : nullptr;
    }
    // The division kernel divides by a number with fraction digits at the
    // library's division digits: both operands are first scaled so that the
    // divisor is an integer, and the quotient keeps the working digits.
    ExtPtr Quotient(const ExtPtr& a, const ExtPtr& b) const {
        if (!a || !b) return nullptr;
        DigitKernels::DelNulls(b.get());
        const int32_t scale = static_cast<int32_t>(b->fracCount);
        ExtPtr sa(ExtNumberOperation::ShiftDigits(a.get(), scale));
        ExtPtr sb(ExtNumberOperation::ShiftDigits(b.get(), scale));
        if (!sa || !sb) return nullptr;
        return ExtPtr(lib_.Divide(sa.get(), sb.get(), digits_, 0, DigitKernels::kDivQuotient));
    }
    ExtPtr SquareRoot(const ExtPtr& a) const {
        return a ? ExtPtr(lib_.Radical(a.get(), Int(2).get(), digits_, 0)) : nullptr;
    }

private:
    XFuncLib& lib_;
    int32_t type_;
    int32_t digits_;
};

// A for x >= 0 (x > 0 where the domain excludes 0), in working digits.
ExtPtr ExtremeArgument(InverseHyperbolic f, const WorkingDigits& w, const ExtPtr& x) {
    const ExtPtr one = w.Int(1);
    switch (f) {
    case InverseHyperbolic::Sine: return w.Sum(w.SquareRoot(w.Sum(w.Square(x), one)), x);
    case InverseHyperbolic::Cosine: return w.Sum(w.SquareRoot(w.Difference(w.Square(x), one)), x);
    case InverseHyperbolic::Tangent: return w.Quotient(w.Sum(one, x), w.Difference(one, x));
    case InverseHyperbolic::Cotangent: return w.Quotient(w.Sum(x, one), w.Difference(x, one));
    case InverseHyperbolic::Secant: return w.Quotient(w.Sum(one, w.SquareRoot(w.Difference(one, w.Square(x)))), x);
    case InverseHyperbolic::Cosecant: return w.Quotient(w.Sum(one, w.SquareRoot(w.Sum(w.Square(x), one))), x);
    }
    return nullptr;
}

// arccoth |x| of a large |x| from its series: 1/|x| + rho with 0 < rho <
// 1/|x|^3 (|x| >= 2), truncated to `digits` when every such value shares
// the digits (the logarithm of 1 + 2/(|x| - 1) made with guard digits can
// miss a boundary 1/|x| lies on: arccoth(1e5000) at 6,000 digits showed
// one unit less). Null where they do not.
ExtPtr LargeCotangent(const ExtremNumber* ax, int64_t digits) {
    namespace exact = tv::digits::exact;
    namespace bf = tv::digits::bf;
    exact::ExactValue m;
    if (!exact::ToExact(ax, &m) || m.sign == 0) return nullptr;
    const int64_t top = exact::DigitCount(m.digits, m.type) + m.scale;  // B^(top-1) <= |x| < B^top
    if (3 * (top - 1) <= digits + 1) return nullptr;
    const auto radix = tv::limb::RadixOf(m.type);
    const tv::limb::Limbs one{1};
    // |x| = p / q; the bounds q/p and q/p + (q/p)^3 times B^digits.
    bf::Int p, q, scale, lo, hi, p2, q3;
    bf::FromLimbs(p, m.digits, radix);
    bf::FromLimbs(q, exact::MulPowB(one, std::max<int64_t>(0, -m.scale), m.type), radix);
    bf::FromLimbs(scale, exact::MulPowB(one, std::max<int64_t>(0, m.scale), m.type), radix);
    mpz_mul(p, p, scale);
    bf::FromLimbs(scale, exact::MulPowB(one, digits, m.type), radix);
    mpz_mul(lo, q, scale);
    mpz_fdiv_q(lo, lo, p);
    mpz_mul(p2, p, p);
    mpz_mul(q3, q, q);
    mpz_mul(q3, q3, q);
    mpz_mul(hi, q, p2);
    mpz_add(hi, hi, q3);
    mpz_mul(hi, hi, scale);
    mpz_mul(p2, p2, p);
    mpz_cdiv_q(hi, hi, p2);
    mpz_sub_ui(hi, hi, 1);  // the largest truncation strictly below the upper bound
    if (mpz_cmp(lo, hi) != 0) return nullptr;
    return ExtPtr(exact::FromTruncated(bf::ToLimbs(lo, m.type), -digits, 1, m.type));
}

// A script value holding x (null for no number).
Num Holding(ExtPtr x) {
    if (!x) return nullptr;
    Num r(new XNumber());
    *r = *x;
    return r;
}

Num ExtremeLogarithm(XFuncLib& lib, InverseHyperbolic f, const XNumber& x, const XNumber& e) {
    ExtPtr ax = PlainExtreme(x);
    ExtPtr base = PlainExtreme(e);
    if (!ax || !base || ax->digitType != base->digitType) return nullptr;
    // The logarithm's digits are those LogarifmXNumber(x, e) has: the
    // library's, or x's own by the exactness rule.
    int32_t digits = lib.LibInForce().LogExact;
    if (ax->ownLogDigits >= 1) digits = lib.SelectExactDigits(ax.get(), base.get(), 2);
    const int32_t ownLogDigits = ax->ownLogDigits;
    ax->ownDivDigits = ax->ownRootDigits = ax->ownLogDigits = 0;  // the working digits are chosen here
    const bool negative = IsOdd(f) && ax->sign < 0;
    if (negative) ax->sign = 1;
    // arcsinh and arctanh of a tiny x from their series, as the arcsine and
    // arctangent: x - rho and x + rho with 0 < rho < x^3 (|x| < 1/B), when
    // the bound decides the digits (a logarithm of 1 + x made with guard
    // digits could miss a boundary x lies a cube of itself away from).
    if (f == InverseHyperbolic::Sine || f == InverseHyperbolic::Tangent) {
        namespace exact = tv::digits::exact;
        exact::ExactValue m;
        if (exact::ToExact(ax.get(), &m) && m.sign != 0) {
            const int64_t top = exact::DigitCount(m.digits, m.type) + m.scale;
            ExtPtr tiny(top < 0 ? tv::digits::gp::TruncatedNear(0, m, tv::digits::gp::TimesTop(top, 3),
                                                                 f == InverseHyperbolic::Sine ? -1 : 1,
                                                                 std::max(0, digits))
                                : nullptr);
            if (tiny) {
                lib.DelNulls(tiny.get());
                if (negative && tiny->sign != 0) tiny->sign = -1;
                return Holding(std::move(tiny));
            }
        }
    }
    if (f == InverseHyperbolic::Cotangent) {
        if (ExtPtr large = LargeCotangent(ax.get(), std::max(0, digits))) {
            lib.DelNulls(large.get());
            if (negative && large->sign != 0) large->sign = -1;
            return Holding(std::move(large));
        }
    }
    const WorkingDigits w(lib, ax->digitType, std::max(0, digits) + kGuardDigits);
    ExtPtr a = ExtremeArgument(f, w, ax);
    if (!a) return nullptr;
    a->ownLogDigits = ownLogDigits;
    Num A = Holding(std::move(a));
    Num B = Holding(std::move(base));
    if (!A || !B) return nullptr;
    Num r(lib.LogarifmXNumber(A.get(), B.get(), 0));
    if (!r) return nullptr;
    if (IsHalved(f) && r->type == XNumber::TypeExtNumber && r->extNumber) {
        // Half of the logarithm truncated to its digits, truncated again, is
        // half the logarithm truncated: one more digit holds the exact half.
        // Its digits are those it was asked for (a logarithm whose last
        // digits are zeros holds fewer, and its half would lose one).
        const uint32_t logDigits = static_cast<uint32_t>(std::max(0, digits));
        ExtPtr two(ExtNumberOperation::FromInt(2, r->extNumber->digitType));
        ExtPtr half(
            lib.Divide(r->extNumber, two.get(), static_cast<int32_t>(logDigits) + 1, 0, DigitKernels::kDivQuotient));
        if (!half) return nullptr;
        if (logDigits == 0) {
            // No place kept: the whole part, cut toward zero (a cut to 0
            // places is no cut for CutFraction, and half of ln 4 cut to
            // its whole part would show 0.5 for arctanh(0.6) = 0.69...).
            ExtPtr whole(DigitPrimitives::GetIntPart(half.get()));
            if (!whole) return nullptr;
            if (whole->sign == 0 || whole->intCount == 0)
                whole.reset(ExtNumberOperation::FromInt(0, half->digitType));
            else if (half->fracCount > 0)
                tv::digits::cut::Mark(whole.get(), 0);
            half = std::move(whole);
        } else {
            ExtNumberOperation::CutFraction(half.get(), logDigits);
        }
        DigitKernels::DelNulls(half.get());
        r = Holding(std::move(half));
    }
    if (r && negative) r->Negate();
    return r;
}

}  // namespace

XNumber* XFuncLib::InverseHyperbolicFunction(int32_t which, const XNumber* x, const char* name) {
    if (!x) return nullptr;
    TraceInit(name, x);
    const auto f = static_cast<InverseHyperbolic>(which);
    if (!InDomain(f, *x)) {
        ReportNumberIssue(false, NumberIssueCode::Domain, ScriptName(f), DomainText(f));
        return nullptr;
    }
    // The library's e in the digit type in force (a double e before start-up).
    const XNumber* libraryE = ConstantValue(false);
    Num e = libraryE ? Copy(*libraryE) : Dbl(EDouble());
    Num r =
        NumberOptionsInForce().EnableExtNumber ? ExtremeLogarithm(*this, f, *x, *e) : MachineLogarithm(*this, f, *x, *e);
    TraceFinish(name);
    return r.release();
}

XNumber* XFuncLib::ArcHyperbolicSine(const XNumber* x) {
    return InverseHyperbolicFunction(int32_t(InverseHyperbolic::Sine), x, "ArcHyperbolicSine");
}

XNumber* XFuncLib::ArcHyperbolicCosine(const XNumber* x) {
    return InverseHyperbolicFunction(int32_t(InverseHyperbolic::Cosine), x, "ArcHyperbolicCosine");
}

XNumber* XFuncLib::ArcHyperbolicTangent(const XNumber* x) {
    return InverseHyperbolicFunction(int32_t(InverseHyperbolic::Tangent), x, "ArcHyperbolicTangent");
}

XNumber* XFuncLib::ArcHyperbolicCotangent(const XNumber* x) {
    return InverseHyperbolicFunction(int32_t(InverseHyperbolic::Cotangent), x, "ArcHyperbolicCotangent");
}

XNumber* XFuncLib::ArcHyperbolicSecant(const XNumber* x) {
    return InverseHyperbolicFunction(int32_t(InverseHyperbolic::Secant), x, "ArcHyperbolicSecant");
}

XNumber* XFuncLib::ArcHyperbolicCosecant(const XNumber* x) {
    return InverseHyperbolicFunction(int32_t(InverseHyperbolic::Cosecant), x, "ArcHyperbolicCosecant");
}
