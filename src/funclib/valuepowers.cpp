// Powers, roots and logarithms of script values (XFuncLib::ExponentXNumber,
// Tetration, RadicalXNumber, LogarifmXNumber, ExpXNumber): on machine doubles while
// extreme numbers are off and the double result is finite, otherwise on the
// extreme-number kernels of the digit floor. The power is the numeric
// values' own (XNumber::Power), the one ^ takes. LogarifmXNumber is the one
// logarithm of values: the built-ins log, ln and lg and the inverse
// hyperbolic functions take it. Cost: that of the kernel used.
#include <algorithm>
#include <cmath>
#include <memory>

#include "digits/kernelcommon.h"
#include "funclib/functionhelpers.h"
#include "funclib/libconstants.h"
#include "funclib/xfunclib.h"
#include "numbers/extnumberoperation.h"
#include "numbers/numberissues.h"
#include "numbers/numberoptions.h"
#include "numbers/overflowrules.h"
#include "numbers/xnumber.h"

namespace {

// The value as a new extreme number (its own number when it is one).
std::unique_ptr<ExtremNumber> AsExtreme(const XNumber* v) {
    if (v->type == XNumber::TypeExtNumber && v->extNumber)
        return std::unique_ptr<ExtremNumber>(ExtNumberOperation::CopyNumber(v->extNumber));
    auto x = std::make_unique<ExtremNumber>();
    x->digitType = DefaultDigitType();
    v->ToExtremNumber(x.get());
    return x;
}

// A new value holding x (null for no number).
XNumber* Holding(ExtremNumber* x) {
    if (!x) return nullptr;
    std::unique_ptr<ExtremNumber> owned(x);
    auto* r = new XNumber();
    *r = *owned;
    return r;
}

// Why a power or root gave no number (nothing while the run is stopping).
void ReportNoPower(const char* name, bool domain) {
    if (tv::funclib::fn::Stopped()) return;
    if (domain)
        ReportNumberIssue(false, NumberIssueCode::Domain, name,
                          IssueText::NegativeNoRealValue);
    else
        ReportNumberIssue(false, NumberIssueCode::SizeLimit, name,
                          IssueText::SizeLimit);
}

XNumber* Double(double v) {
    auto* r = new XNumber();
    r->SetDouble(v);
    return r;
}

}  // namespace

XNumber* XFuncLib::ExponentXNumber(const XNumber* a, const XNumber* b, int32_t /*mode*/) {
    if (!a || !b) return nullptr;
    // The one power of values, which ^ takes too: the same value, and the
    // same warnings, named after pow.
    std::unique_ptr<XNumber> r(XNumber::Power(*a, *b, "pow"));
    if (!r || r->HasNoValue()) return nullptr;
    return r.release();
}

XNumber* XFuncLib::Tetration(const XNumber* a, const XNumber* n) {
    if (!a || !n) return nullptr;
    std::unique_ptr<XNumber> r(new XNumber(*a));
    const double count = n->GetDouble();
    for (double i = 1; i < count; i += 1) {
        std::unique_ptr<XNumber> next(ExponentXNumber(a, r.get(), 0));
        if (!next) return nullptr;
        r = std::move(next);
    }
    return r.release();
}

XNumber* XFuncLib::RadicalXNumber(const XNumber* x, const XNumber* index) {
    if (!x || !index) return nullptr;
    if (!NumberOptionsInForce().EnableExtNumber) {
        const double xv = x->GetDouble(), iv = index->GetDouble();
        const double v = iv == 2.0 ? std::sqrt(xv) : std::pow(xv, 1.0 / iv);
        if (!std::isinf(v)) return Double(v);
    }
    auto a = AsExtreme(x), b = AsExtreme(index);
    if (a->digitType != b->digitType) return nullptr;
    XNumber* r = Holding(Radical(a.get(), b.get(), LibInForce().RadExact, 0));
    if (!r) ReportNoPower("rad", a->sign < 0 || b->sign == 0);
    return r;
}

XNumber* XFuncLib::LogarifmXNumber(const XNumber* x, const XNumber* y, int32_t mode) {
    if (!x || !y) return nullptr;
    if (x->GetDouble() < 0 || y->GetDouble() < 0)
        return g_XNumberUndefined ? new XNumber(*g_XNumberUndefined) : nullptr;
    if (!NumberOptionsInForce().EnableExtNumber) {
        const double v = std::log(x->GetDouble()) / std::log(y->GetDouble());
        if (!std::isinf(v)) return Double(v);
    }
    auto a = AsExtreme(x);
    // The natural logarithm takes e in x's digit type, whatever type e was
    // made in.
    const bool natural = IsLibraryE(y);
    auto b = AsExtreme(natural ? ConstantValue(false, a->digitType) : y);
    if (a->digitType != b->digitType) return nullptr;
    const int32_t flags = natural ? kLogNatural : 0;
    return Holding(Logarifm(a.get(), b.get(), LibInForce().LogExact, static_cast<uint16_t>(mode), flags));
}

bool XFuncLib::IsLibraryE(const XNumber* y) const {
    if (!y || !expValue) return false;
    if (y == expValue) return true;
    if (y->type != XNumber::TypeExtNumber || !y->extNumber) return false;
    const XNumber* e = ConstantValue(false, y->extNumber->digitType);
    if (!e || e->type != XNumber::TypeExtNumber || !e->extNumber) return false;
    if (y->extNumber->digitType != e->extNumber->digitType) return false;
    return ExtNumberOperation::Compare(y->extNumber, e->extNumber) == 1;
}

int64_t XFuncLib::ExpDigits(const ExtremNumber* y) const {
    if (!y || y->sign == 0) return 0;
    if (y->sign < 0) return std::max(0, ExtInForce().DivExact);
    const int64_t cut = PowerCutDigits(0);
    const int64_t root = std::max(0, LibInForce().RadExact);
    int64_t stored = 0;
    const XNumber* e = ConstantValue(false, y->digitType);
    if (e && e->type == XNumber::TypeExtNumber && e->extNumber) stored = e->extNumber->fracCount;
    // The digits follow the value's shape, whatever form holds it; a value
    // past the digit bound keeps the rule of its exponent form.
    std::unique_ptr<ExtremNumber> whole(ExtNumberOperation::CopyNumber(y));
    tv::digits::kern::FoldExponent(whole.get());
    if (whole->exponentMode != kMantissaNone) return cut >= 0 ? cut : root + stored;
    if (whole->fracCount == 0 || ExtNumberOperation::IsAllZero(whole.get(), 2)) return cut >= 0 ? cut : stored;
    if (whole->intCount == 0 || ExtNumberOperation::IsAllZero(whole.get(), 1)) return root;
    return cut >= 0 ? std::min(root + cut, cut) : root + stored;
}

XNumber* XFuncLib::ExpXNumber(const XNumber* x) {
    if (!x || !expValue) return nullptr;
    if (!NumberOptionsInForce().EnableExtNumber) return XNumber::Calculate(*ConstantValue(false), *x, kOpPower);
    auto y = AsExtreme(x);
    if (!y) return nullptr;
    tv::digits::kern::FoldExponent(y.get());  // 1e0 is 1 as well
    // e^1 is the stored e, with all its digits.
    if (y->sign > 0 && y->exponentMode == kMantissaNone && y->intCount == 1 && y->intDigits[0] == 1 &&
        (y->fracCount == 0 || ExtNumberOperation::IsAllZero(y.get(), 2))) {
        auto* e = new XNumber(*ConstantValue(false, y->digitType));
        e->builtinConstant = 0;  // a result, not the constant itself
        return e;
    }
    XNumber* r = Holding(NaturalPower(y.get(), static_cast<int32_t>(ExpDigits(y.get()))));
    if (!r) ReportNoPower("exp", false);
    return r;
}
