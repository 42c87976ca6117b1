// XNumber: the parts that hold integer and extended fractions, and the
// two-operand arithmetic of integer and extended fractions.
//
// Fractions hold magnitudes with the sign apart: the value is
// sign * (whole + numerator / denominator). Integer-fraction arithmetic is
// done exactly on the improper numerators (128-bit); a result that does not
// fit the 32-bit fields carries the overflow flag.
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "digits/digitkernels.h"
#include "numbers/extnumberoperation.h"
#include "numbers/fractionkernels.h"
#include "numbers/fractions.h"
#include "numbers/intfractionops.h"
#include "numbers/numberissues.h"
#include "numbers/overflowrules.h"
#include "numbers/xnumber.h"
#include "numbers/xnumberimpl.h"

using namespace tv::xnum;

namespace {

using i128 = __int128;

using Rational = ExactRational;

// Sets f to p / q exactly; the overflow flag when a field does not fit.
void SetExact(IntFraction* f, i128 p, i128 q) { *f = IntFractionFromRational(p, q); }

Order OrderOfRationals(const Rational& a, const Rational& b) {
    const i128 l = a.p * b.q;
    const i128 r = b.p * a.q;
    return l < r ? Order::Less : (l > r ? Order::Greater : Order::Equal);
}

// An int or double value as an integer fraction (a double through its
// shortest decimal text); false when it does not fit.
bool AsIntFraction(const XNumber& n, IntFraction* f) {
    if (n.type == XNumber::TypeIntFraction) {
        if (!n.intFraction) return false;
        *f = *n.intFraction;
        return !f->overflow;
    }
    if (n.type == XNumber::TypeInt) {
        const i128 v = n.IntegerValue();
        if (v < -INT32_MAX || v > INT32_MAX) {
            SetExact(f, v, 1);
            return !f->overflow;
        }
        f->SetInt(int32_t(v));
        return true;
    }
    if (n.type == XNumber::TypeDouble) {
        if (!std::isfinite(n.doubleValue)) return false;
        f->SetDouble(n.doubleValue);
        return !f->overflow;
    }
    return false;
}

bool IsZeroExtrem(const ExtremNumber* x) { return !x || ExtNumberOperation::IsZero(x); }

}  // namespace

namespace tv::xnum {

void FractionsRelease(XNumber& n) {
    delete n.intFraction;
    n.intFraction = nullptr;
    delete n.extFraction;
    n.extFraction = nullptr;
}

void FractionsReleaseInt(XNumber& n) {
    delete n.intFraction;
    n.intFraction = nullptr;
}

void FractionsCopy(XNumber& to, const XNumber& from) {
    to.intFraction = from.intFraction ? new IntFraction(*from.intFraction) : nullptr;
    to.extFraction = from.extFraction ? new ExtFraction(*from.extFraction) : nullptr;
}

int32_t FractionToInt(const XNumber& n) {
    // Truncation toward zero is the signed whole part.
    if (n.type == XNumber::TypeIntFraction) {
        if (!n.intFraction) return 0;
        return n.intFraction->sign < 0 ? -n.intFraction->whole : n.intFraction->whole;
    }
    if (n.type == XNumber::TypeExtFraction && n.extFraction && n.extFraction->whole) {
        const int32_t w = ExtNumberOperation::ToInt(n.extFraction->whole);
        const int32_t m = w < 0 ? -w : w;
        return n.extFraction->sign < 0 ? -m : m;
    }
    return 0;
}

double FractionToDouble(const XNumber& n) {
    if (n.type == XNumber::TypeIntFraction) return n.intFraction ? n.intFraction->ToDouble() : 0;
    if (n.type != XNumber::TypeExtFraction || !n.extFraction) return 0;
    const ExtFraction& f = *n.extFraction;
    double v = f.whole ? std::fabs(ExtNumberOperation::ToDouble(f.whole)) : 0;
    if (f.numerator && f.denominator && !IsZeroExtrem(f.denominator))
        v += std::fabs(ExtNumberOperation::ToDouble(f.numerator)) /
             std::fabs(ExtNumberOperation::ToDouble(f.denominator));
    return f.sign < 0 ? -v : v;
}

ExtremNumber* FractionToExtrem(const XNumber& n) {
    if (n.type == XNumber::TypeIntFraction) {
        if (!n.intFraction) return ExtNumberOperation::FromInt(0);
        const IntFraction& f = *n.intFraction;
        // The number made of the fraction holds its whole part and the
        // texts of its numerator and denominator; a fraction part goes into
        // its digits too (the quotient, as for an extended fraction), so
        // that its value is the fraction's (0.5, not 0, for 5/10).
        std::unique_ptr<ExtremNumber> whole(ExtNumberOperation::FromIntFraction(f));
        if (f.denominator == 0 || f.numerator == 0) return whole.release();
        XNumber extended;
        extended.type = XNumber::TypeExtFraction;
        extended.extFraction = new ExtFraction();
        n.ToExtFraction(extended.extFraction);
        std::unique_ptr<ExtremNumber> value(FractionToExtrem(extended));
        if (!value) return nullptr;
        std::swap(value->fractionTexts, whole->fractionTexts);
        std::swap(value->textsOwned, whole->textsOwned);
        return value.release();
    }
    if (n.type != XNumber::TypeExtFraction || !n.extFraction) return nullptr;
    const ExtFraction& f = *n.extFraction;
    if (f.numerator && f.denominator && !IsZeroExtrem(f.numerator) && !IsZeroExtrem(f.denominator)) {
        // whole + numerator / denominator, the quotient to the division digits.
        DigitKernels* lib = g_pDigitKernels;
        if (!lib) return nullptr;
        std::unique_ptr<ExtremNumber> q(lib->Divide(f.numerator, f.denominator, 0, 0, DigitKernels::kDivQuotient));
        if (!q) return nullptr;
        q->sign = ExtNumberOperation::IsZero(q.get()) ? 0 : 1;
        std::unique_ptr<ExtremNumber> w(f.whole ? ExtNumberOperation::Abs(f.whole) : ExtNumberOperation::FromInt(0));
        ExtremNumber* v = f.whole ? lib->Summation(w.get(), q.get(), 0) : q.release();
        if (v && f.sign < 0 && v->sign > 0) v->sign = -1;
        return v;
    }
    ExtremNumber* w = f.whole ? ExtNumberOperation::CopyNumber(f.whole) : ExtNumberOperation::FromInt(0);
    if (w->sign != 0) w->sign = f.sign < 0 ? -1 : 1;
    return w;
}

void FractionIncrement(XNumber& n, int32_t step) {
    if (n.type == XNumber::TypeIntFraction) {
        if (!n.intFraction) return;
        const Rational r = ExactRationalOf(*n.intFraction);
        SetExact(n.intFraction, r.p + step * r.q, r.q);
        return;
    }
    if (n.type != XNumber::TypeExtFraction || !n.extFraction) return;
    ExtFraction& f = *n.extFraction;
    const bool hasFraction = f.numerator && f.denominator && !IsZeroExtrem(f.numerator);
    // The signed whole part steps; a fraction part stays when the value
    // keeps its sign (or the whole part becomes 0).
    std::unique_ptr<ExtremNumber> t(f.whole ? ExtNumberOperation::CopyNumber(f.whole) : ExtNumberOperation::FromInt(0));
    if (t->sign != 0) t->sign = f.sign < 0 ? -1 : 1;
    if (step > 0)
        ExtNumberOperation::Increment(t.get());
    else
        ExtNumberOperation::Decrement(t.get());
    const int32_t valueSign = hasFraction ? (f.sign < 0 ? -1 : 1) : 0;
    if (hasFraction && t->sign != 0 && t->sign != valueSign) {
        // t + s f with t and s of opposite signs is sign(t) (|t| - 1 + (1 - f)):
        // the fraction part becomes (d - n) / d.
        DigitKernels* lib = g_pDigitKernels;
        std::unique_ptr<ExtremNumber> d(ExtNumberOperation::Abs(f.denominator));
        std::unique_ptr<ExtremNumber> num(ExtNumberOperation::Abs(f.numerator));
        std::unique_ptr<ExtremNumber> rest(lib ? lib->Subtraction(d.get(), num.get()) : nullptr);
        if (!rest) {
            ReportNumberIssue(false, NumberIssueCode::NoNumber, step > 0 ? "++" : "--",
                              IssueText::FractionUnchanged);
            return;
        }
        const int32_t newSign = t->sign;
        t->sign = 1;
        ExtNumberOperation::Decrement(t.get());
        delete f.whole;
        f.whole = t.release();
        delete f.numerator;
        f.numerator = rest.release();
        f.sign = newSign;
        return;
    }
    const int32_t newSign = t->sign != 0 ? t->sign : valueSign;
    if (t->sign < 0) t->sign = 1;
    delete f.whole;
    f.whole = t.release();
    f.sign = newSign;
}

void FractionNegate(XNumber& n) {
    if (n.type == XNumber::TypeIntFraction && n.intFraction) n.intFraction->Negate();
    if (n.type == XNumber::TypeExtFraction && n.extFraction) n.extFraction->Negate();
}

bool FractionIsZero(const XNumber& n) {
    if (n.type == XNumber::TypeIntFraction) {
        const IntFraction* f = n.intFraction;
        return !f || (f->whole == 0 && (f->numerator == 0 || f->denominator == 0));
    }
    if (n.type == XNumber::TypeExtFraction) {
        const ExtFraction* f = n.extFraction;
        return !f || (IsZeroExtrem(f->whole) && (IsZeroExtrem(f->numerator) || IsZeroExtrem(f->denominator)));
    }
    return false;
}

std::string FractionText(const XNumber& n) {
    char* t = nullptr;
    if (n.type == XNumber::TypeIntFraction && n.intFraction) t = n.intFraction->ToText();
    if (n.type == XNumber::TypeExtFraction && n.extFraction) t = n.extFraction->ToText();
    std::string s = t ? t : "";
    delete[] t;
    return s;
}

Order FractionOrder(const XNumber& a, const XNumber& b, bool* handled) {
    *handled = false;
    auto fits = [](const XNumber& x) {
        return x.type == XNumber::TypeInt || x.type == XNumber::TypeDouble || x.type == XNumber::TypeIntFraction;
    };
    if (!(a.type == XNumber::TypeIntFraction || b.type == XNumber::TypeIntFraction) || !fits(a) || !fits(b))
        return Order::Unordered;
    *handled = true;
    for (const XNumber* x : {&a, &b})
        if (x->type == XNumber::TypeDouble && std::isnan(x->doubleValue)) return Order::Unordered;
    IntFraction fa, fb;
    if (AsIntFraction(a, &fa) && AsIntFraction(b, &fb))
        return OrderOfRationals(ExactRationalOf(fa), ExactRationalOf(fb));
    // A value beyond the 32-bit fields: the doubles decide.
    return OrderOfDoubles(a.GetDouble(), b.GetDouble());
}

namespace {

using ExtPtr = std::unique_ptr<ExtremNumber>;

// A value as an exact quotient p / q of extreme numbers (q > 0): fractions
// by their improper numerators, other values over 1. False for values
// without a number (NaN, infinities) and when a kernel gives none.
bool ExactQuotient(const XNumber& n, ExtPtr* p, ExtPtr* q) {
    switch (n.type) {
    case XNumber::TypeIntFraction: {
        if (!n.intFraction) return false;
        const Rational r = ExactRationalOf(*n.intFraction);
        p->reset(ExtNumberOperation::FromInt64(int64_t(r.p)));
        q->reset(ExtNumberOperation::FromInt64(int64_t(r.q)));
        return *p && *q;
    }
    case XNumber::TypeExtFraction: return n.extFraction && ExtFractionQuotient(*n.extFraction, p, q);
    case XNumber::TypeDouble:
        if (!std::isfinite(n.doubleValue)) return false;
        p->reset(ExtNumberOperation::FromDouble(n.doubleValue));
        break;
    case XNumber::TypeExtNumber:
        if (!n.extNumber) return false;
        p->reset(ExtNumberOperation::CopyNumber(n.extNumber));
        break;
    default: {
        const i128 v = n.IntegerValue();
        p->reset(v < 0 ? ExtNumberOperation::FromInt64(int64_t(v)) : ExtNumberOperation::FromUInt64(uint64_t(v)));
        break;
    }
    }
    if (!*p) return false;
    q->reset(ExtNumberOperation::FromInt(1, (*p)->digitType));
    return bool(*q);
}

}  // namespace

bool FractionExactOrder(const XNumber& a, const XNumber& b, Order* order) {
    DigitKernels* lib = g_pDigitKernels;
    if (!lib) return false;
    ExtPtr pa, qa, pb, qb;
    if (!ExactQuotient(a, &pa, &qa) || !ExactQuotient(b, &pb, &qb)) return false;
    // pa / qa against pb / qb with positive denominators: pa * qb against pb * qa.
    ExtPtr l(lib->Multiplication(pa.get(), qb.get(), DigitKernels::kMulNoCut));
    ExtPtr r(lib->Multiplication(pb.get(), qa.get(), DigitKernels::kMulNoCut));
    if (!l || !r) return false;
    switch (ExtNumberOperation::Compare(l.get(), r.get())) {
    case 0: *order = Order::Less; break;
    case 1: *order = Order::Equal; break;
    default: *order = Order::Greater; break;
    }
    return true;
}

// Integer fractions with integers or integer fractions.
XNumber* IntFractionOperation(const XNumber& a, const XNumber& b, ArithOp op, bool* fractionOverflow) {
    *fractionOverflow = false;
    if (op == ArithOp::Log) {
        // In doubles; the operands themselves stay as they are.
        XNumber da = XNumber::MakeDouble(a.GetDouble());
        XNumber db = XNumber::MakeDouble(b.GetDouble());
        auto* r = new XNumber();
        r->SetDouble(std::log(da.doubleValue) / std::log(db.doubleValue));
        return r;
    }
    auto result = std::make_unique<XNumber>();
    result->type = XNumber::TypeIntFraction;
    result->intFraction = new IntFraction();
    IntFraction* f = result->intFraction;
    if (op == ArithOp::Pow) {
        // Through doubles, of the values themselves (a 64-bit exponent
        // needs no fraction of its own).
        double unit = 0;
        f->SetDouble(XNumber::UnitPower(a, b, &unit) ? unit : MachinePower(a.GetDouble(), b.GetDouble()));
        *fractionOverflow = f->overflow != 0;
        return result.release();
    }
    IntFraction fa, fb;
    if (!AsIntFraction(a, &fa) || !AsIntFraction(b, &fb)) {
        *fractionOverflow = true;
        return nullptr;
    }
    // The improper numerators and denominators are below 2^62, so every
    // cross product and sum below is exact in 128 bits: only a result whose
    // own fields do not fit 32 bits is an overflow (1/2 + 2147483647 is the
    // fraction 2147483647 1/2, although its cross products pass 32 bits).
    // A zero divisor is not an overflow here: it is checked below.
    const Rational x = ExactRationalOf(fa);
    const Rational y = ExactRationalOf(fb);
    switch (op) {
    case ArithOp::Add: SetExact(f, x.p * y.q + y.p * x.q, x.q * y.q); break;
    case ArithOp::Sub: SetExact(f, x.p * y.q - y.p * x.q, x.q * y.q); break;
    case ArithOp::Mul: SetExact(f, x.p * y.p, x.q * y.q); break;
    case ArithOp::Div:
    case ArithOp::Rem: {
        if (y.p == 0) {
            ReportNumberIssue(true, NumberIssueCode::DivisionByZero, ArithOpName(op), IssueText::FractionDivisionByZero);
            f->SetInt(0);
            return result.release();
        }
        if (op == ArithOp::Div) {
            SetExact(f, x.p * y.q, x.q * y.p);
        } else {
            // x - trunc(x / y) * y
            const i128 num = x.p * y.q;
            const i128 den = x.q * y.p;
            const i128 t = num / den;
            SetExact(f, x.p * y.q - t * y.p * x.q, x.q * y.q);
        }
        break;
    }
    default: return nullptr;
    }
    *fractionOverflow = f->overflow != 0;
    return result.release();
}

// Extended fractions, exact through the extended-fraction kernels.
// No number (null) when a kernel gives none: a zero divisor, a stop request.
XNumber* ExtFractionOperation(const XNumber& a, const XNumber& b, ArithOp op, bool* fractionOverflow) {
    *fractionOverflow = false;
    if (op == ArithOp::Log) {
        auto* r = new XNumber();
        r->SetDouble(std::log(a.GetDouble()) / std::log(b.GetDouble()));
        return r;
    }
    ExtFraction x, y;
    a.ToExtFraction(&x);
    b.ToExtFraction(&y);
    // An operand no fraction holds (its conversion said why) or a stop.
    if (x.errorFlag || y.errorFlag) return nullptr;
    std::unique_ptr<ExtFraction> made;
    switch (op) {
    case ArithOp::Add: made.reset(ExtFractionAdd(&x, &y)); break;
    case ArithOp::Sub: made.reset(ExtFractionSubtract(&x, &y)); break;
    case ArithOp::Mul: made.reset(ExtFractionMultiply(&x, &y)); break;
    case ArithOp::Div: made.reset(ExtFractionDivide(&x, &y)); break;
    case ArithOp::Pow: made.reset(ExtFractionPower(&x, &y)); break;
    case ArithOp::Rem: {
        // x - trunc(x / y) * y, the sign of x as for the other remainders.
        std::unique_ptr<ExtFraction> q(ExtFractionDivide(&x, &y));
        if (!q || !q->whole) return nullptr;
        ExtFraction t;
        t.SetInt(0);
        delete t.whole;
        t.whole = new ExtremNumber(*q->whole);
        t.sign = ExtNumberOperation::IsAllZero(t.whole, 0) ? 0 : q->sign;
        std::unique_ptr<ExtFraction> ty(ExtFractionMultiply(&t, &y));
        if (!ty) return nullptr;
        made.reset(ExtFractionSubtract(&x, ty.get()));
        break;
    }
    default: return nullptr;
    }
    if (!made) return nullptr;
    auto result = std::make_unique<XNumber>();
    result->type = XNumber::TypeExtFraction;
    result->extFraction = made.release();
    return result.release();
}

XNumber* FractionPower(const XNumber& a, const XNumber& b, bool integerFractions) {
    // Zero to a negative power is pow's case (0, and a warning that says
    // why), not a division of fractions by zero, which ends a run.
    if (a.GetDouble() == 0 && b.GetDouble() < 0) return PowerOfValues(a, b);
    if (integerFractions) {
        bool overflow = false;
        std::unique_ptr<XNumber> made(IntFractionOperation(a, b, ArithOp::Pow, &overflow));
        if (made && !overflow) return made.release();
    }
    bool error = false;
    std::unique_ptr<XNumber> exact(ExtFractionOperation(a, b, ArithOp::Pow, &error));
    if (exact && !error) return exact.release();
    return PowerOfValues(a, b);
}

}  // namespace tv::xnum

// ---------------------------------------------------------------------------
// XNumber members that touch fractions

void XNumber::ToExtFraction(ExtFraction* target) const {
    if (!target) return;
    ExtFraction made;
    switch (type) {
    case TypeInt:
        if (subtype == SubInt64 || subtype == SubUInt64) {
            made.SetInt(0);
            delete made.whole;
            made.whole = subtype == SubInt64 ? ExtNumberOperation::FromInt64(int64Value)
                                             : ExtNumberOperation::FromUInt64(uint64Value);
            const i128 v = IntegerValue();
            made.sign = v < 0 ? -1 : (v > 0 ? 1 : 0);
            if (made.whole->sign < 0) made.whole->sign = 1;
        } else if (IntegerValue() >= INT32_MIN && IntegerValue() <= INT32_MAX) {
            made.SetInt(int32_t(IntegerValue()));
        } else {
            made.SetInt(0);
            delete made.whole;
            made.whole = ExtNumberOperation::FromUInt64(uint64_t(IntegerValue()));
            made.sign = 1;
        }
        break;
    case TypeDouble: made.SetDouble(doubleValue); break;
    case TypeIntFraction:
        if (intFraction) {
            // A denominator of 0 means no fraction: a whole number.
            const IntFraction& f = *intFraction;
            made.SetFromInts(f.whole, f.denominator != 0 ? f.numerator : 0, f.denominator != 0 ? f.denominator : 1,
                             true);
            if (f.sign < 0) made.Negate();
        }
        break;
    case TypeExtFraction:
        if (extFraction) made = *extFraction;
        break;
    case TypeExtNumber:
        if (extNumber) made.SetExtremNumber(extNumber);
        break;
    default: break;
    }
    *target = made;
}

void XNumber::ToIntFraction(IntFraction* target) const {
    if (!target) return;
    IntFraction made;
    switch (type) {
    case TypeInt: {
        const i128 v = IntegerValue();
        if (v >= INT32_MIN && v <= INT32_MAX)
            made.SetInt(int32_t(v));
        else
            SetExact(&made, v, 1);  // beyond the fields: the overflow flag
        break;
    }
    case TypeDouble: made.SetDouble(doubleValue); break;
    case TypeIntFraction:
        if (intFraction) made = *intFraction;
        break;
    default: made.SetDouble(GetDouble()); break;
    }
    *target = made;
}

void XNumber::ChangeToIntFraction() {
    auto* f = new IntFraction();
    ToIntFraction(f);
    delete intFraction;
    intFraction = f;
    delete extNumber;
    extNumber = nullptr;
}

bool XNumber::CompareIntFraction(const IntFraction& right, double code) const {
    if (NumberStopRequested()) return false;
    XNumber r;
    r.type = TypeIntFraction;
    r.intFraction = new IntFraction(right);
    return CompareNumber(r, code);
}
