// Inverse circular and inverse hyperbolic functions of the library object.
//
// Method. Machine path: the C library's asin, acos and atan on the double
// value, the angle mode applied to the double. Series path
// (ExtremeTrigonometric on, arcsine and arctangent and their complements):
// the Taylor series of TrigonometricExact terms summed through the value
// operators, so an extreme argument is summed in extreme numbers; the
// series converge only for |x| <= 1, and any other argument gives no
// number. The inverse hyperbolic functions are the logarithm formulas on
// script numbers, with their domains checked first (no number outside).
// Cost: machine path O(1); the arcsine series five multiplications and one
// division per term, the arctangent series two multiplications and one
// division per term.
#include <cmath>
#include <memory>
#include <string>

#include "foundation/errortryinfo.h"
#include "foundation/globfunctions.h"
#include "funclib/functionhelpers.h"
#include "funclib/xfunclib.h"
#include "numbers/xnumber.h"
#include "settings/optionscontainer.h"

using namespace tv::funclib::fn;

namespace {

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

// The series argument: extreme numbers stay extreme, every other kind is
// summed as a double (integer division would cut the terms).
Num SeriesArgument(const XNumber& x) {
    Num a = Copy(x);
    if (a->type != XNumber::TypeExtNumber) a->ChangeType(XNumber::TypeDouble);
    return a;
}

// |x| <= 1: where the arcsine and arctangent series converge.
bool InsideUnit(const XNumber& x) {
    Num one = Int(1), minusOne = Int(-1);
    return LessEq(x, *one) && GreaterEq(x, *minusOne);
}

// pi / 2 as the library's pi divided by the int 2.
Num HalfPi() { return Div(PiNumber(), *Int(2)); }

// ln(a) for a > 0 (the logarithm to base e); null otherwise.
Num Ln(const XNumber& a) {
    if (!Greater(a, *Int(0))) return nullptr;
    // In doubles while the operands are within the double range.
    const double q = std::log(a.GetDouble()) / std::log(EDouble());
    return Dbl(q);
}

}  // namespace

XNumber* XFuncLib::SeriesArcSinus(const XNumber* x) {
    if (!InsideUnit(*x)) return nullptr;  // the series diverges
    Num xs = SeriesArgument(*x);
    auto c = [&](int32_t v) { return SeriesNumber(*xs, v); };
    Num R = Copy(*xs), F = c(1), P = c(1), N = c(0), M = c(0), G = c(1), K = c(1), X = Copy(*xs);
    const Num one = c(1), two = c(2), four = c(4);
    const int32_t terms = SeriesTerms();
    for (int32_t i = 1; i < terms; ++i) {
        N = Add(*N, *one);
        F = Mul(*F, *N);
        N = Add(*N, *one);
        F = Mul(*F, *N);
        if (Stopped()) return R.release();
        P = Mul(*P, *four);
        M = Add(*M, *one);
        G = Mul(*G, *M);
        if (Stopped()) return R.release();
        K = Add(*K, *two);
        if (Stopped()) return R.release();
        X = Mul(*Mul(*X, *xs), *xs);
        Num den = Mul(*Mul(*Mul(*K, *G), *G), *P);
        R = Add(*R, *Div(*Mul(*X, *F), *den));
        if (Stopped()) return R.release();
    }
    return R.release();
}

XNumber* XFuncLib::SeriesArcTangent(const XNumber* x) {
    if (!InsideUnit(*x)) return nullptr;  // the series diverges
    Num xs = SeriesArgument(*x);
    Num R = Copy(*xs), X = Copy(*xs), K = SeriesNumber(*xs, 1);
    const Num two = SeriesNumber(*xs, 2);
    const int32_t terms = SeriesTerms();
    for (int32_t i = 1; i < terms; ++i) {
        X = Mul(*Mul(*X, *xs), *xs);
        K = Add(*K, *two);
        Num term = Div(*X, *K);
        R = (i % 2 == 1) ? Sub(*R, *term) : Add(*R, *term);
        if (Stopped()) return R.release();
    }
    return R.release();
}

XNumber* XFuncLib::ArcSinus(const XNumber* x, int32_t angleMode) {
    if (!x) return nullptr;
    TraceInit("ArcSinus", x);
    XNumber* r = SeriesMode() ? SeriesArcSinus(x) : Angle(std::asin(x->GetDouble()), angleMode);
    TraceFinish("ArcSinus");
    return r;
}

XNumber* XFuncLib::ArcCosinus(const XNumber* x, int32_t angleMode) {
    if (!x) return nullptr;
    TraceInit("ArcCosinus", x);
    XNumber* r = nullptr;
    if (SeriesMode()) {
        Num s(ArcSinus(x, 1));
        if (s) r = Sub(*HalfPi(), *s).release();
    } else {
        r = Angle(std::acos(x->GetDouble()), angleMode);
    }
    TraceFinish("ArcCosinus");
    return r;
}

XNumber* XFuncLib::ArcTangent(const XNumber* x, int32_t angleMode) {
    if (!x) return nullptr;
    TraceInit("ArcTangent", x);
    XNumber* r = SeriesMode() ? SeriesArcTangent(x) : Angle(std::atan(x->GetDouble()), angleMode);
    TraceFinish("ArcTangent");
    return r;
}

XNumber* XFuncLib::ArcCotangent(const XNumber* x, int32_t angleMode) {
    if (!x) return nullptr;
    TraceInit("ArcCotangent", x);
    XNumber* r = nullptr;
    if (SeriesMode()) {
        Num t(ArcTangent(x, 1));
        if (t) r = Sub(*HalfPi(), *t).release();
    } else {
        r = Angle(2 * std::atan(1.0) - std::atan(x->GetDouble()), angleMode);
    }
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

XNumber* XFuncLib::ArcHyperbolicSine(const XNumber* x) {
    if (!x) return nullptr;
    TraceInit("ArcHyperbolicSine", x);
    Num A = Add(*Pow(*x, *Int(2)), *Int(1));
    Num S = SquareRoot(*A);
    if (!S) return nullptr;
    Num r = Ln(*Add(*S, *x));
    TraceFinish("ArcHyperbolicSine");
    return r.release();
}

XNumber* XFuncLib::ArcHyperbolicCosine(const XNumber* x) {
    if (!x) return nullptr;
    TraceInit("ArcHyperbolicCosine", x);
    if (Less(*x, *Int(1))) return nullptr;  // defined for x >= 1
    Num A = Sub(*Pow(*x, *Int(2)), *Int(1));
    Num S = SquareRoot(*A);
    if (!S) return nullptr;
    Num r = Ln(*Add(*S, *x));
    TraceFinish("ArcHyperbolicCosine");
    return r.release();
}

XNumber* XFuncLib::ArcHyperbolicTangent(const XNumber* x) {
    if (!x) return nullptr;
    TraceInit("ArcHyperbolicTangent", x);
    if (!Less(*x, *Int(1)) || !Greater(*x, *Int(-1))) return nullptr;  // defined for |x| < 1
    Num A = Div(*Add(*x, *Int(1)), *Sub(*Int(1), *x));
    Num l = Ln(*A);
    if (!l) return nullptr;
    Num r = Div(*l, *Int(2));
    TraceFinish("ArcHyperbolicTangent");
    return r.release();
}

XNumber* XFuncLib::ArcHyperbolicCotangent(const XNumber* x) {
    if (!x) return nullptr;
    TraceInit("ArcHyperbolicCotangent", x);
    if (!Greater(*x, *Int(1)) && !Less(*x, *Int(-1))) return nullptr;  // defined for |x| > 1
    Num A = Div(*Add(*x, *Int(1)), *Sub(*x, *Int(1)));
    Num l = Ln(*A);
    if (!l) return nullptr;
    Num r = Div(*l, *Int(2));
    TraceFinish("ArcHyperbolicCotangent");
    return r.release();
}

XNumber* XFuncLib::ArcHyperbolicSecant(const XNumber* x) {
    if (!x) return nullptr;
    TraceInit("ArcHyperbolicSecant", x);
    if (!Greater(*x, *Int(0)) || Greater(*x, *Int(1))) return nullptr;  // defined for 0 < x <= 1
    Num A = Pow(*x, *Int(2));
    A->Negate();
    A = Add(*A, *Int(1));
    Num S = SquareRoot(*A);
    if (!S) return nullptr;
    Num r = Ln(*Div(*Add(*S, *Int(1)), *x));
    TraceFinish("ArcHyperbolicSecant");
    return r.release();
}

XNumber* XFuncLib::ArcHyperbolicCosecant(const XNumber* x) {
    if (!x) return nullptr;
    TraceInit("ArcHyperbolicCosecant", x);
    if (Equal(*x, *Int(0))) return nullptr;  // defined for x != 0
    // The function is odd: a negative x is taken as -x and the result
    // negated (the formula itself would take the logarithm of a negative).
    const bool negative = Less(*x, *Int(0));
    Num ax = Copy(*x);
    if (negative) ax->Negate();
    Num A = Add(*Pow(*ax, *Int(2)), *Int(1));
    Num S = SquareRoot(*A);
    if (!S) return nullptr;
    Num r = Ln(*Div(*Add(*S, *Int(1)), *ax));
    if (r && negative) r->Negate();
    TraceFinish("ArcHyperbolicCosecant");
    return r.release();
}
