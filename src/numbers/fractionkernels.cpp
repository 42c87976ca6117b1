// Arithmetic of extended fractions.
//
// Method: each operand is taken as an exact signed quotient p / q of
// extreme numbers (p = ±(whole * denominator + numerator), q = denominator,
// or q = 1 without a fraction). The two quotients are combined by the
// library's exact kernels (products and sums without cuts):
//   a + b: (pa qb + pb qa) / (qa qb)     a - b: (pa qb - pb qa) / (qa qb)
//   a * b: (pa pb) / (qa qb)             a / b: (pa qb) / (qa pb)
// and ExtFraction::Set brings the quotient into normal form (integer
// quotient carried into the whole part, the rest reduced by the greatest
// common divisor, sign apart). Cost: four multiplications of the operand
// lengths and one integer division with a gcd of the result's length.
// The power squares and multiplies: O(log e) products for a whole exponent e;
// a power whose parts would pass the size limit of a number is refused
// before its first product.
#include "numbers/fractionkernels.h"

#include <memory>

#include "digits/digitkernels.h"
#include "digits/exactvalue.h"
#include "digits/guardedpower.h"
#include "numbers/extnumberoperation.h"
#include "numbers/fractions.h"
#include "numbers/numberissues.h"

namespace {

using ExtPtr = std::unique_ptr<ExtremNumber>;
using FracPtr = std::unique_ptr<ExtFraction>;

bool HasFraction(const ExtFraction& f) {
    return f.numerator && f.denominator && !ExtNumberOperation::IsZero(f.denominator) &&
           !ExtNumberOperation::IsZero(f.numerator);
}

int32_t DigitTypeOf(const ExtFraction& f) {
    if (f.whole) return f.whole->digitType;
    if (f.denominator) return f.denominator->digitType;
    return kDigitTypeDefault;
}

// The fraction as p / q with q > 0 and the sign on p.
struct Quotient {
    ExtPtr p, q;
};

bool ToQuotient(DigitKernels* lib, const ExtFraction& f, Quotient* out) {
    const int32_t type = DigitTypeOf(f);
    ExtPtr w(f.whole ? ExtNumberOperation::Abs(f.whole) : ExtNumberOperation::FromInt(0, type));
    if (!w || !lib) return false;
    if (HasFraction(f)) {
        ExtPtr d(ExtNumberOperation::Abs(f.denominator));
        ExtPtr n(ExtNumberOperation::Abs(f.numerator));
        if (ExtNumberOperation::IsZero(w.get())) {
            out->p = std::move(n);
        } else {
            ExtPtr wd(lib->Multiplication(w.get(), d.get(), DigitKernels::kMulNoCut));
            if (!wd) return false;
            out->p.reset(lib->Summation(wd.get(), n.get(), DigitKernels::kSumNoCut | DigitKernels::kSumQuiet));
        }
        out->q = std::move(d);
    } else {
        out->p = std::move(w);
        out->q.reset(ExtNumberOperation::FromInt(1, out->p->digitType));
    }
    if (!out->p || !out->q) return false;
    if (ExtNumberOperation::IsZero(out->p.get()))
        out->p->sign = 0;
    else
        out->p->sign = f.sign < 0 ? -1 : 1;
    return true;
}

ExtremNumber* Product(DigitKernels* lib, const ExtremNumber* a, const ExtremNumber* b) {
    return lib->Multiplication(a, b, DigitKernels::kMulNoCut);
}

// A new fraction n / d in normal form; null when Set refuses it.
ExtFraction* FromQuotient(const ExtremNumber* n, const ExtremNumber* d) {
    if (!n || !d) return nullptr;
    FracPtr r(new ExtFraction());
    r->Set(nullptr, n, d, false);
    if (r->errorFlag) return nullptr;
    return r.release();
}

enum class Op { Add, Sub, Mul, Div };

ExtFraction* Combine(const ExtFraction* a, const ExtFraction* b, Op op) {
    DigitKernels* lib = g_pDigitKernels;
    if (!a || !b || !lib || NumberStopRequested()) return nullptr;
    Quotient x, y;
    if (!ToQuotient(lib, *a, &x) || !ToQuotient(lib, *b, &y)) return nullptr;
    ExtPtr n, d;
    switch (op) {
    case Op::Add:
    case Op::Sub: {
        ExtPtr l(Product(lib, x.p.get(), y.q.get()));
        ExtPtr r(Product(lib, y.p.get(), x.q.get()));
        if (!l || !r) return nullptr;
        n.reset(op == Op::Add ? lib->Summation(l.get(), r.get(), DigitKernels::kSumNoCut | DigitKernels::kSumQuiet)
                              : lib->Subtraction(l.get(), r.get()));
        d.reset(Product(lib, x.q.get(), y.q.get()));
        break;
    }
    case Op::Mul:
        n.reset(Product(lib, x.p.get(), y.p.get()));
        d.reset(Product(lib, x.q.get(), y.q.get()));
        break;
    case Op::Div:
        if (ExtNumberOperation::IsZero(y.p.get())) {
            ReportNumberIssue(true, NumberIssueCode::DivisionByZero, "/", IssueText::FractionDivisionByZero);
            return nullptr;
        }
        n.reset(Product(lib, x.p.get(), y.q.get()));
        d.reset(Product(lib, x.q.get(), y.p.get()));
        break;
    }
    return FromQuotient(n.get(), d.get());
}

ExtFraction* One(int32_t type) {
    auto* f = new ExtFraction();
    f->whole = ExtNumberOperation::FromInt(1, type);
    f->sign = 1;
    return f;
}

bool IsZeroFraction(const ExtFraction& f) {
    return f.sign == 0 || ((!f.whole || ExtNumberOperation::IsZero(f.whole)) && !HasFraction(f));
}

// Whether f is 1 or -1 (the sign apart).
bool IsUnitMagnitude(const ExtFraction& f) {
    if (HasFraction(f) || !f.whole) return false;
    tv::digits::exact::ExactValue v;
    return tv::digits::exact::ToExact(f.whole, &v) && v.scale == 0 && v.digits.size() == 1 && v.digits[0] == 1;
}

// Whether the whole part of a fraction is odd (every base is even: the
// parity is that of its units digit).
bool OddWhole(const ExtFraction& f) {
    tv::digits::exact::ExactValue v;
    if (!f.whole || !tv::digits::exact::ToExact(f.whole, &v) || v.sign == 0) return false;
    return v.scale == 0 && !v.digits.empty() && (v.digits[0] & 1);
}

// Whether the exact power f^count has a numerator or denominator past the
// size limit of a number ((w d + n)^count over d^count): judged from their
// sizes before a product is formed.
bool PartsPastSizeLimit(DigitKernels* lib, const ExtFraction& f, uint32_t count) {
    Quotient r;
    if (!ToQuotient(lib, f, &r)) return false;
    for (const ExtremNumber* part : {r.p.get(), r.q.get()}) {
        long double size = 0;
        if (!ExtNumberOperation::IsZero(part) &&
            tv::digits::gp::ApproxLogOfPower(part, static_cast<long double>(count), false, &size) &&
            tv::digits::gp::SurelyPastSizeLimit(size))
            return true;
    }
    return false;
}

}  // namespace

ExtFraction* ExtFractionAdd(const ExtFraction* left, const ExtFraction* right) { return Combine(left, right, Op::Add); }

ExtFraction* ExtFractionSubtract(const ExtFraction* left, const ExtFraction* right) {
    return Combine(left, right, Op::Sub);
}

ExtFraction* ExtFractionMultiply(const ExtFraction* left, const ExtFraction* right) {
    return Combine(left, right, Op::Mul);
}

ExtFraction* ExtFractionDivide(const ExtFraction* left, const ExtFraction* right) {
    return Combine(left, right, Op::Div);
}

ExtFraction* ExtFractionPower(const ExtFraction* left, const ExtFraction* right) {
    DigitKernels* lib = g_pDigitKernels;
    if (!left || !right || !lib || NumberStopRequested()) return nullptr;
    const int32_t type = DigitTypeOf(*left);
    // 0, 1 and -1 have their powers however large the exponent (the count
    // of products below is bounded): 0 to a power of 0 or more is 0 (0^0
    // too, as for every number), 1 and -1 to a whole power 1 or -1 by its
    // parity.
    if (IsZeroFraction(*left) && right->sign >= 0) {
        auto* zero = new ExtFraction();
        zero->whole = ExtNumberOperation::FromInt(0, type);
        return zero;
    }
    if (IsUnitMagnitude(*left) && !HasFraction(*right)) {
        FracPtr unit(One(type));
        if (left->sign < 0 && OddWhole(*right)) unit->Negate();
        return unit.release();
    }
    FracPtr base(new ExtFraction(*left));
    if (right->sign < 0) {
        // A negative exponent raises the reciprocal.
        FracPtr one(One(type));
        base.reset(ExtFractionDivide(one.get(), left));
        if (!base) return nullptr;
    }
    // The whole part of the exponent as a count.
    uint32_t count = 0;
    if (right->whole && !ExtNumberOperation::IsZero(right->whole)) {
        ExtPtr w(ExtNumberOperation::Abs(right->whole));
        ExtPtr limit(ExtNumberOperation::FromInt(kMaxFractionPower, w->digitType));
        if (ExtNumberOperation::Compare(w.get(), limit.get()) == 2) return nullptr;
        count = uint32_t(ExtNumberOperation::ToInt(w.get()));
    }
    if (count > 1 && PartsPastSizeLimit(lib, *base, count)) return nullptr;
    FracPtr acc(One(type));
    FracPtr square(new ExtFraction(*base));
    while (count > 0) {
        if (NumberStopRequested()) return nullptr;
        if (count & 1u) {
            acc.reset(ExtFractionMultiply(acc.get(), square.get()));
            if (!acc) return nullptr;
        }
        count >>= 1;
        if (count > 0) {
            square.reset(ExtFractionMultiply(square.get(), square.get()));
            if (!square) return nullptr;
        }
    }
    if (!HasFraction(*right)) return acc.release();
    // The fractional rest n/d of the exponent: root_d(value^n), computed in
    // extreme numbers and taken back as a decimal fraction.
    ExtPtr x(ExtFractionValue(base.get()));
    if (!x) return nullptr;
    ExtPtr n(ExtNumberOperation::Abs(right->numerator));
    ExtPtr d(ExtNumberOperation::Abs(right->denominator));
    ExtPtr e(lib->Exponent(x.get(), n.get()));
    if (!e) return nullptr;
    ExtPtr r(lib->Radical(e.get(), d.get()));
    if (!r) return nullptr;
    FracPtr f(new ExtFraction());
    f->SetExtremNumber(r.get());
    if (f->errorFlag) return nullptr;
    return ExtFractionMultiply(acc.get(), f.get());
}

ExtremNumber* ExtFractionValue(const ExtFraction* f) {
    if (!f) return nullptr;
    return f->ToExtremNumber();
}

bool ExtFractionQuotient(const ExtFraction& f, std::unique_ptr<ExtremNumber>* p, std::unique_ptr<ExtremNumber>* q) {
    Quotient r;
    if (!ToQuotient(g_pDigitKernels, f, &r)) return false;
    *p = std::move(r.p);
    *q = std::move(r.q);
    return true;
}
