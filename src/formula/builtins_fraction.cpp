// The fraction built-ins (tofraction, fromfraction, isnumber, isfraction,
// upfractionnumber, downfractionnumber) and the coordinate-matrix built-ins
// (createcoordmatrix, convertcoordmatrix, convertmatrix).
//
// Fractions hold magnitudes with the sign apart (see numbers/fractions.h);
// the numerator a script reads is that of the improper fraction with the
// value's sign, as a rational's numerator is: 2 1/4 gives 9, -2 1/4 gives
// -9. Integer parts are combined exactly: 64-bit arithmetic for integer
// fractions, the exact multiplication and summation kernels for extended
// ones. Integers beyond the 32-bit fields of an integer fraction become
// extended fractions, so no bit of a 64-bit value is lost.
#include <cstdint>
#include <limits>
#include <memory>

#include "funclib/xfunclib.h"
#include "numbers/coordmatrix.h"
#include "numbers/extnumberoperation.h"
#include "numbers/fractions.h"
#include "numbers/xmatrix.h"
#include "numbers/xnumber.h"
#include "numbers/xvariable.h"
#include "formula/builtinregistry.h"
#include "formula/executiontypes.h"

namespace {

using tv::builtins::SingleValueOf;

// The number of a number value (the undefined number has none), or null.
const XNumber* NumberValueOf(const XVariableItem* item) {
    const XVariable* v = SingleValueOf(item);
    return v && v->kind == XVariable::KindNumber ? v->number : nullptr;
}

// x: the one argument's value as a number (a number copied, a text read by
// its digit shape); a new 0 for anything else. False for no value: a
// conversion of no value gives no value.
bool FetchNumberValue(BuiltinCall& c, XNumber* x) {
    if (c.argCount != 1) return false;
    c.FetchAll();
    XVariable* v = SingleValueOf(c.argItems[0].get());
    if (v && v->HoldsNoNumber()) return false;
    if (v) v->ToNumber(x);
    return true;
}

XNumber* NewIntFractionNumber(const IntFraction& f) {
    auto* n = new XNumber();
    n->type = XNumber::TypeIntFraction;
    n->intFraction = new IntFraction(f);
    return n;
}

XNumber* NewExtFractionNumber(std::unique_ptr<ExtFraction> f) {
    auto* n = new XNumber();
    n->type = XNumber::TypeExtFraction;
    n->extFraction = f.release();
    return n;
}

// A new number holding x (x is released).
XNumber* NewExtremNumberValue(std::unique_ptr<ExtremNumber> x) {
    if (!x) return nullptr;
    auto* n = new XNumber();
    *n = *x;
    return n;
}

// A new number of the 32-bit int kind when v fits it, else of the 64-bit one.
XNumber* NewInteger(int64_t v) {
    auto* n = new XNumber();
    if (v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max()) {
        n->SetMachineInt(XNumber::SubInt, v);
    } else {
        n->SetMachineInt(XNumber::SubInt64, v);
    }
    return n;
}

bool IsNonZero(const ExtremNumber* x) { return x && !ExtNumberOperation::IsZero(x); }

// ---- fractions -----------------------------------------------------------------

void BuiltinToFraction(BuiltinCall& c) {
    XNumber x;
    if (!FetchNumberValue(c, &x)) return;
    switch (x.type) {
    case XNumber::TypeInt: {
        const __int128 v = x.IntegerValue();
        if (v > std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max()) {
            IntFraction f;
            f.SetInt(static_cast<int32_t>(v));
            c.SetNumber(NewIntFractionNumber(f));
        } else {
            // Beyond the 32-bit fields: the exact value as an extended fraction.
            auto f = std::make_unique<ExtFraction>();
            x.ToExtFraction(f.get());
            c.SetNumber(NewExtFractionNumber(std::move(f)));
        }
        return;
    }
    case XNumber::TypeDouble: {
        IntFraction f;
        f.SetDouble(x.doubleValue);
        c.SetNumber(NewIntFractionNumber(f));
        return;
    }
    case XNumber::TypeIntFraction: {
        IntFraction f;
        x.ToIntFraction(&f);
        c.SetNumber(NewIntFractionNumber(f));
        return;
    }
    case XNumber::TypeExtFraction: {
        auto f = std::make_unique<ExtFraction>();
        if (const ExtFraction* s = x.extFraction) {
            if (IsNonZero(s->denominator)) {
                f->Set(s->whole, s->numerator, s->denominator, true);
                // The parts are magnitudes: the value keeps its sign.
                if (s->sign < 0) f->Negate();
            } else {
                *f = *s;
            }
        }
        c.SetNumber(NewExtFractionNumber(std::move(f)));
        return;
    }
    case XNumber::TypeExtNumber: {
        auto f = std::make_unique<ExtFraction>();
        if (x.extNumber) f->SetExtremNumber(x.extNumber);
        // A value no fraction holds (a warning says why) or a stop: none.
        if (f->errorFlag) return;
        c.SetNumber(NewExtFractionNumber(std::move(f)));
        return;
    }
    default: c.SetNumber(new XNumber()); return;
    }
}

void BuiltinFromFraction(BuiltinCall& c) {
    XNumber x;
    if (!FetchNumberValue(c, &x)) return;
    if (x.type == XNumber::TypeIntFraction && x.intFraction) {
        const double d = x.intFraction->ToDouble();
        auto* n = new XNumber();
        // An integral value in the int range becomes an int.
        if (d >= std::numeric_limits<int32_t>::min() && d <= std::numeric_limits<int32_t>::max() &&
            d == static_cast<double>(static_cast<int32_t>(d))) {
            *n = static_cast<int32_t>(d);
        } else {
            *n = d;
        }
        c.SetNumber(n);
    } else if (x.type == XNumber::TypeExtFraction && x.extFraction) {
        c.SetNumber(NewExtremNumberValue(std::unique_ptr<ExtremNumber>(x.extFraction->ToExtremNumber())));
    } else {
        c.SetNumber(new XNumber());
    }
}

void SetFlag(BuiltinCall& c, bool flag) {
    auto* n = new XNumber();
    *n = flag ? 1 : 0;
    c.SetNumber(n);
}

void BuiltinIsNumber(BuiltinCall& c) {
    if (c.argCount != 1) return;
    c.FetchAll();
    const XNumber* n = NumberValueOf(c.argItems[0].get());
    SetFlag(
        c, n && (n->type == XNumber::TypeInt || n->type == XNumber::TypeDouble || n->type == XNumber::TypeIntFraction));
}

void BuiltinIsFraction(BuiltinCall& c) {
    if (c.argCount != 1) return;
    c.FetchAll();
    const XNumber* n = NumberValueOf(c.argItems[0].get());
    SetFlag(c, n && ((n->type == XNumber::TypeIntFraction && n->intFraction) ||
                     (n->type == XNumber::TypeExtFraction && n->extFraction)));
}

// sign * (whole * denominator + numerator) of an extended fraction whose
// whole part is not 0; null when a kernel gives no number.
XNumber* ImproperNumerator(const ExtFraction& f) {
    XFuncLib* lib = g_pXFuncLib;
    if (!lib) return nullptr;
    std::unique_ptr<ExtremNumber> result(ExtNumberOperation::Abs(f.whole));
    if (IsNonZero(f.denominator)) {
        std::unique_ptr<ExtremNumber> product(lib->Multiplication(result.get(), f.denominator, XFuncLib::kMulNoCut));
        if (!product) return nullptr;
        result = std::move(product);
        if (IsNonZero(f.numerator)) {
            std::unique_ptr<ExtremNumber> sum(lib->Summation(result.get(), f.numerator, XFuncLib::kSumNoCut));
            if (!sum) return nullptr;
            result = std::move(sum);
        }
    }
    if (f.sign < 0 && result && result->sign > 0) result->sign = -1;
    return NewExtremNumberValue(std::move(result));
}

void BuiltinUpFractionNumber(BuiltinCall& c) {
    XNumber x;
    if (!FetchNumberValue(c, &x)) return;
    if (x.type == XNumber::TypeIntFraction && x.intFraction) {
        const IntFraction& f = *x.intFraction;
        const int64_t sign = f.sign < 0 ? -1 : 1;
        if (f.whole != 0) {
            // The numerator of the improper fraction; both fields are below
            // 2^31, so the product and sum stay inside 64 bits.
            const int64_t den = f.denominator > 0 ? f.denominator : 1;
            const int64_t num = f.denominator > 0 ? f.numerator : 0;
            c.SetNumber(NewInteger(sign * (int64_t(f.whole) * den + num)));
        } else if (f.numerator != 0) {
            c.SetNumber(NewInteger(sign * f.numerator));
        }
    } else if (x.type == XNumber::TypeExtFraction && x.extFraction) {
        const ExtFraction& f = *x.extFraction;
        if (IsNonZero(f.whole)) {
            c.SetNumber(ImproperNumerator(f));
        } else if (f.numerator) {
            std::unique_ptr<ExtremNumber> n(ExtNumberOperation::Abs(f.numerator));
            if (f.sign < 0 && n->sign > 0) n->sign = -1;
            c.SetNumber(NewExtremNumberValue(std::move(n)));
        }
    }
}

void BuiltinDownFractionNumber(BuiltinCall& c) {
    XNumber x;
    if (!FetchNumberValue(c, &x)) return;
    if (x.type == XNumber::TypeIntFraction && x.intFraction) {
        if (x.intFraction->denominator != 0) c.SetNumber(NewInteger(x.intFraction->denominator));
    } else if (x.type == XNumber::TypeExtFraction && x.extFraction) {
        if (IsNonZero(x.extFraction->denominator)) {
            c.SetNumber(NewExtremNumberValue(std::make_unique<ExtremNumber>(*x.extFraction->denominator)));
        }
    }
}

// ---- coordinate matrices ---------------------------------------------------------

void BuiltinCreateCoordMatrix(BuiltinCall& c) {
    if (c.argCount != 0) return;
    auto v = std::make_unique<XVariable>();
    v->SetCoordMatrix(new CoordMatrix());
    c.valueResult = std::move(v);
}

void BuiltinConvertCoordMatrix(BuiltinCall& c) {
    if (c.argCount != 1) return;
    c.FetchAll();
    auto m = std::make_unique<XMatrix>();
    if (XVariable* v = SingleValueOf(c.argItems[0].get())) {
        if (CoordMatrix* coords = v->GetCoordMatrix()) m->FromCoordMatrix(*coords);
    }
    auto v = std::make_unique<XVariable>();
    v->SetMatrix(m.release());
    c.valueResult = std::move(v);
}

void BuiltinConvertMatrix(BuiltinCall& c) {
    if (c.argCount != 3) return;
    c.FetchAll();
    auto coords = std::make_unique<CoordMatrix>();
    const XVariable* v = SingleValueOf(c.argItems[0].get());
    const XMatrix* m = v ? v->GetMatrix() : nullptr;
    const XNumber* start = BuiltinCall::NumberOf(c.argItems[1].get());
    const XNumber* width = BuiltinCall::NumberOf(c.argItems[2].get());
    // Without a matrix, a start and a width there are no points to make:
    // the coordinate matrix stays empty.
    if (m && start && width) coords->FromXMatrix(*m, *start, *width);
    auto result = std::make_unique<XVariable>();
    result->SetCoordMatrix(coords.release());
    c.valueResult = std::move(result);
}

}  // namespace

void RegisterFractionBuiltins() {
    RegisterBuiltins({
        {"tofraction", BuiltinToFraction},
        {"fromfraction", BuiltinFromFraction},
        {"isnumber", BuiltinIsNumber},
        {"isfraction", BuiltinIsFraction},
        {"upfractionnumber", BuiltinUpFractionNumber},
        {"downfractionnumber", BuiltinDownFractionNumber},
        {"createcoordmatrix", BuiltinCreateCoordMatrix},
        {"convertcoordmatrix", BuiltinConvertCoordMatrix},
        {"convertmatrix", BuiltinConvertMatrix},
    });
}
