// XNumber: the parts that hold extreme numbers (conversions, display text,
// in-place operations, comparison) and the extreme-number arithmetic that
// two-operand arithmetic hands an extreme operand to. Fractions are handled
// in xnumberfractions.cpp.
//
// Display rule of a number: a number with six or more integer digits keeps
// one integer digit and moves the rest into the exponent; a number below 1
// with eight or more leading zero fraction digits moves them into the
// exponent; then the fraction is cut to the display digit count. It reads
// the value: a number kept with an exponent is shown as the same value
// without one would be.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include <gmp.h>

#include "digits/cutmark.h"
#include "digits/digitkernels.h"
#include "digits/digitprimitives.h"
#include "digits/digitsettings.h"
#include "digits/exactvalue.h"
#include "digits/kernelcommon.h"
#include "digits/limbmath.h"
#include "numbers/extnumberoperation.h"
#include "numbers/fractions.h"
#include "numbers/intfractionops.h"
#include "numbers/numberissues.h"
#include "numbers/numberoptions.h"
#include "numbers/overflowrules.h"
#include "numbers/xnumber.h"
#include "numbers/xnumberimpl.h"

using namespace tv::xnum;

namespace {

using ExtPtr = std::unique_ptr<ExtremNumber>;

char* DupText(const std::string& s) {
    char* t = new char[s.size() + 2]();
    std::memcpy(t, s.data(), s.size());
    return t;
}

std::string IntegerText(__int128 v) {
    if (v == 0) return "0";
    const bool neg = v < 0;
    unsigned __int128 m = neg ? (unsigned __int128)(-(v + 1)) + 1 : (unsigned __int128)v;
    std::string s;
    while (m) {
        s.insert(s.begin(), char('0' + int(m % 10)));
        m /= 10;
    }
    return neg ? "-" + s : s;
}

std::string TextOf(const ExtremNumber* x, bool noExponent) {
    char* t = ExtNumberOperation::ToText(x, noExponent);
    std::string s = t ? t : "";
    delete[] t;
    return s;
}

// A number with an exponent in the form the display rule gives its value
// without one: the exponent goes into the digits when the value has one to
// five integer digits or fewer than eight zeros after its point, else the
// mantissa keeps one integer digit. So a value has one text whatever form
// holds it (0.0000005E+6 is 0.5, 15E+299 is 1.5E+300, -87656.1574660699E-1
// is -8765.61574660699).
void ToDisplayForm(ExtremNumber* x) {
    DigitKernels::DelNulls(x);
    tv::digits::kern::ValueSpan span;
    if (tv::digits::kern::SpanOf(x, &span) && span.top > -9 && span.top < 5 && tv::digits::kern::FoldExponent(x))
        return;
    tv::digits::kern::OneIntegerDigit(x);
}

// The display rule, in place, with D fraction digits.
void ApplyDisplayRule(ExtremNumber* x, int32_t digits) {
    const uint32_t d = digits < 0 ? 0 : uint32_t(digits);
    if (x->exponentMode != kMantissaNone) ToDisplayForm(x);
    const uint32_t n = x->intCount;
    if (n >= 6) {
        ExtNumberOperation::MakeMantissa(x, 1 - int32_t(n), false);
    } else if (n == 0) {
        const int32_t z = DigitKernels::CountFractionLeadingZeros(x);
        if (z >= 8) ExtNumberOperation::MakeMantissa(x, z, false);
    }
    ExtNumberOperation::CutFraction(x, d);
}

// A number of another digit base shown with D digits: its value as a
// decimal number with the decimal digits the display rule keeps, so that the
// rule cuts decimal digits of the value. (Cutting the number's own digits
// first would show the decimal digits of the cut number: 25 of 417 integer
// digits of e^960 in base 16 right.) Null when the value has no decimal form
// here (an exponent beyond the digits).
ExtremNumber* DecimalForDisplay(const ExtremNumber& x, int32_t digits) {
    const int64_t d = digits < 0 ? 0 : digits;
    // log10 |x| from its first significant cells and its exponent.
    const long double lgBase = std::log10(static_cast<long double>(DigitBase(x.digitType)));
    int64_t power = 0;
    long double lead = 0;
    int taken = 0;
    auto take = [&](NumberDigit c, int64_t position) {
        if (taken == 0 && c == 0) return;
        if (taken == 0) power = position;
        if (taken < 3) {
            lead = lead * static_cast<long double>(DigitBase(x.digitType)) + c;
            ++taken;
        }
    };
    for (uint32_t i = 0; i < x.intCount && x.intDigits; ++i) take(x.intDigits[i], int64_t(x.intCount) - 1 - i);
    for (uint32_t j = 0; j < x.fracCount && x.fracDigits; ++j) take(x.fracDigits[j], -int64_t(j) - 1);
    // Decimal places the rule needs: D after the first significant digit of
    // a large or tiny value, D after the point otherwise; two more for the
    // estimate's error.
    int64_t fraction = d + 2;
    if (taken > 0) {
        const long double lg =
            std::log10(lead) + static_cast<long double>(power - (taken - 1) + x.GetExponent()) * lgBase;
        if (lg >= 5) fraction = std::max<int64_t>(0, d - static_cast<int64_t>(std::floor(lg)) + 2);
        if (lg < 0) fraction = static_cast<int64_t>(std::ceil(-lg)) + d + 2;
    }
    // A number an operation cut shows the decimal places its cut
    // determines, no more: the exact expansion of its digits goes on far
    // past them (to k log2 B places for k base-B digits), and those places
    // are no value's (or the short decimal its values lie at, cutmark.h).
    int64_t places = 0;
    ExtPtr whole(tv::digits::cut::ShownDecimal(&x, fraction, &places));
    // An exponent past the digits a decimal number holds: its leading digits
    // (written as the base's exponent after "E" they would be no value's).
    if (!whole) return ExtNumberOperation::LeadingDecimal(&x, d + 2);
    if (places >= 0) return whole.release();
    // Not even every integer digit is determined: those below 10^-places
    // go into an exponent, as the display rule writes large numbers.
    const uint64_t drop = static_cast<uint64_t>(-places);
    if (whole->intCount <= drop) {
        whole->Clear();
        return whole.release();
    }
    const uint32_t keep = whole->intCount - static_cast<uint32_t>(drop);
    NumberDigit* kept = ExtremNumber::CopyDigits(whole->intDigits, keep);
    ExtremNumber::FreeDigits(whole->intDigits);
    whole->intDigits = kept;
    whole->intCount = keep;
    if (whole->fracDigits) {
        ExtremNumber::FreeDigits(whole->fracDigits);
        whole->fracDigits = nullptr;
        whole->fracCount = 0;
    }
    whole->exponentMode = kMantissaNormal;
    whole->intExponent = static_cast<int32_t>(drop);
    return whole.release();
}

}  // namespace

namespace tv::xnum {

ExtremNumber* NewExtremFrom(const XNumber& n) {
    switch (n.type) {
    case XNumber::TypeInt:
        switch (n.subtype) {
        case XNumber::SubInt: return ExtNumberOperation::FromInt(n.intValue, kDigitTypeDefault);
        case XNumber::SubLong: return ExtNumberOperation::FromInt(n.longValue, kDigitTypeDefault);
        case XNumber::SubUInt: return ExtNumberOperation::FromUInt64(n.uintValue, kDigitTypeDefault);
        case XNumber::SubULong: return ExtNumberOperation::FromUInt64(n.ulongValue, kDigitTypeDefault);
        case XNumber::SubInt64: return ExtNumberOperation::FromInt64(n.int64Value, kDigitTypeDefault);
        case XNumber::SubUInt64: return ExtNumberOperation::FromUInt64(n.uint64Value, kDigitTypeDefault);
        default: return ExtNumberOperation::FromInt(0, kDigitTypeDefault);
        }
    case XNumber::TypeDouble:
        if (!std::isfinite(n.doubleValue)) return nullptr;
        return ExtNumberOperation::FromDouble(n.doubleValue);
    case XNumber::TypeExtNumber:
        return n.extNumber ? ExtNumberOperation::CopyNumber(n.extNumber) : ExtNumberOperation::FromInt(0);
    default: return FractionToExtrem(n);
    }
}

}  // namespace tv::xnum

namespace {

XNumber* NewExtremResult(ExtremNumber* x) {
    auto* r = new XNumber();
    r->type = XNumber::TypeExtNumber;
    r->extNumber = x;
    return r;
}

}  // namespace

namespace tv::xnum {

long double ApproxExtremValue(const ExtremNumber& x) {
    if (x.sign == 0) return 0;
    const long double base = (long double)DigitBase(x.digitType);
    // The position (power of the base) of the first significant cell.
    int64_t power = 0;
    uint32_t start = 0;
    bool inFraction = false;
    bool found = false;
    if (x.intDigits) {
        const size_t i = DigitPrimitives::FirstNonZeroCell(x.intDigits, x.intCount);
        if (i < x.intCount) {
            power = int64_t(x.intCount) - 1 - int64_t(i);
            start = uint32_t(i);
            found = true;
        }
    }
    if (!found && x.fracDigits) {
        const size_t j = DigitPrimitives::FirstNonZeroCell(x.fracDigits, x.fracCount);
        if (j < x.fracCount) {
            power = -int64_t(j) - 1;
            start = uint32_t(j);
            inFraction = true;
            found = true;
        }
    }
    if (!found) return 0;
    // Up to 24 cells from there: more than a long double's precision in base 10.
    long double acc = 0;
    int taken = 0;
    uint32_t i = start;
    bool frac = inFraction;
    while (taken < 24) {
        NumberDigit c = 0;
        if (!frac) {
            if (i >= x.intCount) {
                frac = true;
                i = 0;
                continue;
            }
            c = x.intDigits[i];
        } else {
            if (i >= x.fracCount || !x.fracDigits) break;
            c = x.fracDigits[i];
        }
        acc = acc * base + c;
        ++taken;
        ++i;
    }
    const int64_t scale = power - (taken - 1) + int64_t(x.GetExponent());
    const long double log2Value = std::log2(acc) + (long double)scale * std::log2(base);
    long double v;
    if (log2Value > 16000)
        v = HUGE_VALL;
    else if (log2Value < -16000)
        v = LDBL_TRUE_MIN;  // tiny, but not zero
    else
        v = acc * std::pow(base, (long double)scale);
    return x.sign < 0 ? -v : v;
}

// ---------------------------------------------------------------------------
// Extreme-number arithmetic of values

namespace {

ExtremNumber* RunKernel(ArithOp op, const ExtremNumber* a, const ExtremNumber* b, int32_t divDigits) {
    DigitKernels* lib = g_pDigitKernels;
    if (!lib) return nullptr;
    switch (op) {
    case ArithOp::Add: return lib->Summation(a, b, 0);
    case ArithOp::Sub: return lib->Subtraction(a, b);
    case ArithOp::Mul: return lib->Multiplication(a, b, 0);
    case ArithOp::Div: return lib->Divide(a, b, divDigits, 0, DigitKernels::kDivQuotient);
    case ArithOp::Rem: return lib->Mod(a, b, 0);
    case ArithOp::Pow: return lib->Exponent(a, b);
    case ArithOp::Log: return lib->Logarifm(a, b);
    default: return nullptr;
    }
}

// An operand as an extreme number: an extnumber operand's own number (the
// kernels only read their operands), else a new one kept in holder; null
// when it has none.
const ExtremNumber* OperandExtrem(const XNumber& n, ExtPtr* holder) {
    if (n.type == XNumber::TypeExtNumber && n.extNumber) return n.extNumber;
    holder->reset(NewExtremFrom(n));
    return holder->get();
}

// n as a value just made (what new XNumber() gives): no objects, every slot
// and flag zero.
void BecomeNew(XNumber& n) {
    n.Reset();
    n.builtinConstant = 0;
    n.reservedFlag = 0;
}

// left op right for an extreme operand or extreme numbers on: extreme
// numbers when they are on (division: and an operand is extreme); doubles
// otherwise, and extreme numbers again when the double result is infinite.
// The result goes into `into` as a new value would hold it (false: no
// number, `into` unchanged): the value the caller made for its result is
// filled instead of replaced by another one.
bool WrapperOperation(const XNumber* left, const XNumber* right, ArithOp op, int32_t divDigits, XNumber& into) {
    if (!left || !right) return false;
    const bool extreme = NumberOptionsInForce().EnableExtNumber;
    const bool extremeOperand = left->type == XNumber::TypeExtNumber || right->type == XNumber::TypeExtNumber;
    bool useExtreme = extreme;
    if (op == ArithOp::Div) useExtreme = extreme && extremeOperand;
    if (!useExtreme) {
        double a = left->GetDouble(), b = right->GetDouble();
        double d = 0;
        switch (op) {
        case ArithOp::Add: d = a + b; break;
        case ArithOp::Sub: d = a - b; break;
        case ArithOp::Mul: d = a * b; break;
        case ArithOp::Div: d = a / b; break;
        case ArithOp::Pow: d = MachinePower(a, b); break;
        case ArithOp::Log: d = std::log(a) / std::log(b); break;
        default: break;
        }
        if (!std::isinf(d)) {
            BecomeNew(into);
            into.SetDouble(d);
            return true;
        }
    }
    ExtPtr heldLeft, heldRight;
    const ExtremNumber* ea = OperandExtrem(*left, &heldLeft);
    const ExtremNumber* eb = OperandExtrem(*right, &heldRight);
    if (!ea || !eb) return false;
    if (op == ArithOp::Pow) ReportZeroToNegativePower(*ea, *eb, "^");
    std::unique_ptr<ExtremNumber> r(RunKernel(op, ea, eb, divDigits));
    if (!r && op == ArithOp::Pow) {
        PowerWithoutNumber(*ea, *eb, into);
        return true;
    }
    if (!r) return false;
    BecomeNew(into);
    into.type = XNumber::TypeExtNumber;
    into.extNumber = r.release();
    return true;
}

}  // namespace

void ReportZeroToNegativePower(const ExtremNumber& base, const ExtremNumber& exponent, const char* operation) {
    if (!ExtNumberOperation::IsZero(&base) || exponent.sign >= 0 || ExtNumberOperation::IsZero(&exponent)) return;
    ReportNumberIssue(false, NumberIssueCode::Domain, operation,
                      IssueText::ZeroNegativePower);
}

void PowerWithoutNumber(const ExtremNumber& base, const ExtremNumber& exponent, XNumber& into, const char* operation) {
    BecomeNew(into);
    into.SetNoValue();
    if (NumberStopRequested() || tv::digits::kern::StopRequested()) return;
    tv::digits::exact::ExactValue e;
    const bool whole = tv::digits::exact::ToExact(&exponent, &e) && tv::digits::exact::IsIntegral(e);
    if (base.sign < 0 && !ExtNumberOperation::IsZero(&base) && !whole)
        ReportNumberIssue(false, NumberIssueCode::Domain, operation, IssueText::NegativeNoRealValue);
    else
        ReportNumberIssue(false, NumberIssueCode::SizeLimit, operation, IssueText::SizeLimit);
}

bool ExtremeArithmetic(const XNumber& a, const XNumber& b, ArithOp op, XNumber& into) {
    const int32_t divDigits = op == ArithOp::Div ? ExtSettingsInForce().DivExact : 0;
    return WrapperOperation(&a, &b, op, divDigits, into);
}

namespace {

// An operand of the fallback as the kernels take it: ToExtremNumber's
// number, with constants' exponents folded into their digits. An extreme
// operand that would come out as an exact copy of its own number (no
// mantissa form in force, no exponent to fold, no stop) is read where it
// lies: the kernels only read their operands, and digit arrays of long
// numbers are not copied twice to be read once.
const ExtremNumber* FallbackOperand(const XNumber& n, bool foldExponents, ExtPtr* holder) {
    const int32_t mantissa = ExtSettingsInForce().mantissaType;
    if (n.type == XNumber::TypeExtNumber && n.extNumber && mantissa != kMantissaNormal &&
        mantissa != kMantissaExtreme && !NumberStopRequested()) {
        const int32_t mode = n.extNumber->exponentMode;
        if (!foldExponents || (mode != kMantissaNormal && mode != kMantissaExtreme)) return n.extNumber;
    }
    holder->reset(new ExtremNumber());
    n.ToExtremNumber(holder->get());
    if (foldExponents) {
        // Constants carry their digits in exponent form; the kernels get them plain.
        tv::digits::kern::FoldExponent(holder->get());
    }
    return holder->get();
}

}  // namespace

XNumber* ExtremeFallback(const XNumber& a, const XNumber& b, ArithOp op, bool foldExponents, const char* operation) {
    // a's number is made before b's, as the conversions always were.
    ExtPtr heldA, heldB;
    const ExtremNumber* ea = FallbackOperand(a, foldExponents, &heldA);
    const ExtremNumber* eb = FallbackOperand(b, foldExponents, &heldB);
    ExtremNumber* r = nullptr;
    if (!operation) operation = ArithOpName(op);
    if (op == ArithOp::Pow) ReportZeroToNegativePower(*ea, *eb, operation);
    if (op == ArithOp::Div)
        r = RunKernel(op, ea, eb, ExtSettingsInForce().DivExact);
    else
        r = RunKernel(op, ea, eb, 0);
    if (!r && op == ArithOp::Pow) {
        auto* none = new XNumber();
        PowerWithoutNumber(*ea, *eb, *none, operation);
        return none;
    }
    // A zero divisor is the kernel's own error ("Division by zero"); a
    // second message about the missing number would only repeat it.
    const bool divisionByZero = op == ArithOp::Div && tv::digits::kern::IsZeroValue(eb);
    if (!r) {
        if (!divisionByZero)
            ReportNumberIssue(false, NumberIssueCode::NoNumber, ArithOpName(op), IssueText::ExtremeNoNumber);
        r = new ExtremNumber();
        r->digitType = DefaultDigitType();
    }
    return NewExtremResult(r);
}

namespace {

// Whether a value is a machine number or an integer fraction: a value a
// double can stand for, which holds no digits of an extreme number.
bool IsMachineValue(const XNumber& n) {
    return n.type == XNumber::TypeInt || n.type == XNumber::TypeDouble || n.type == XNumber::TypeIntFraction;
}

// A power of machine numbers whose extreme number came out 0: all its
// digits lie past the places an extreme number keeps after its point
// (1e-300 ^ 0.5 at 60 places), while a double holds it (1E-150). Its value
// is formed again with as many more places as its zeros take and given as
// that double (1e-300 ^ (1/3) is 1E-100, where the double power of the
// operands' doubles would be 1.0000000000000128E-100). False where the
// power is truly 0 (a base of 0) or lies below every double too.
bool TinyMachinePower(const XNumber& a, const XNumber& b, const XNumber& r, const char* operation, double* out) {
    if (!IsMachineValue(a) || !IsMachineValue(b)) return false;
    if (r.type != XNumber::TypeExtNumber || !r.extNumber || !ExtNumberOperation::IsZero(r.extNumber)) return false;
    const double x = a.GetDouble(), y = b.GetDouble();
    if (x == 0 || !std::isfinite(x) || !std::isfinite(y)) return false;
    // log10 of the power: below the smallest double (about 4.9e-324) no
    // digit of it is held.
    const double lg = y * std::log10(std::fabs(x));
    if (!(lg < 0) || lg < -330) return false;
    // Places of the digit type that its zeros take, and 24 more (the
    // double's 17 significant digits and a margin).
    const double perPlace = std::log10(static_cast<double>(DigitBase(DefaultDigitType())));
    const int64_t more = static_cast<int64_t>(std::ceil(-lg / perPlace)) + 24;
    auto raise = [more](int32_t places) {
        return static_cast<int32_t>(std::min<int64_t>(std::max<int32_t>(places, 0) + more, kMaxDigitCount));
    };
    DigitSettings raised = DigitSettingsInForce();
    raised.ext.DivExact = raise(raised.ext.DivExact);
    raised.library.RadExact = raise(raised.library.RadExact);
    if (raised.ext.DelMoreMuch > 0) raised.ext.DelMoreMuch = raise(raised.ext.DelMoreMuch);
    if (raised.ext.DelMoreStep > 0) raised.ext.DelMoreStep = raise(raised.ext.DelMoreStep);
    struct Bound {
        const DigitSettings* previous;
        ~Bound() { BindThreadDigitSettings(previous); }
    } bound{BindThreadDigitSettings(&raised)};
    std::unique_ptr<XNumber> again(ExtremeFallback(a, b, ArithOp::Pow, false, operation));
    if (!again || again->type != XNumber::TypeExtNumber || !again->extNumber) return false;
    const double v = ExtNumberOperation::ToDouble(again->extNumber);
    if (!std::isfinite(v) || v == 0) return false;
    *out = v;
    return true;
}

}  // namespace

XNumber* PowerOfValues(const XNumber& a, const XNumber& b, const char* operation) {
    // Zero to a negative power: the power kernel's answer, 0, with the
    // warning that says why.
    const bool zeroBase = a.type == XNumber::TypeExtNumber     ? !a.extNumber || ExtNumberOperation::IsZero(a.extNumber)
                          : a.type == XNumber::TypeExtFraction ? FractionIsZero(a)
                                                               : a.GetDouble() == 0;
    if (zeroBase && b.GetDouble() < 0) {
        ReportNumberIssue(false, NumberIssueCode::Domain, operation, IssueText::ZeroNegativePower);
        return NewExtremResult(ExtNumberOperation::FromInt(0, DefaultDigitType()));
    }
    if (!NumberOptionsInForce().EnableExtNumber) {
        const double x = a.GetDouble();
        const double y = b.GetDouble();
        double v = 0;
        if (!XNumber::UnitPower(a, b, &v)) v = MachinePower(x, y);
        if (std::isnan(v) && !std::isnan(x) && !std::isnan(y)) {
            auto* none = new XNumber();
            none->SetNoValue();
            ReportNumberIssue(false, NumberIssueCode::Domain, operation, IssueText::NegativeNoRealValue);
            return none;
        }
        if (std::isfinite(v)) return new XNumber(XNumber::MakeDouble(v));
    }
    std::unique_ptr<XNumber> r(ExtremeFallback(a, b, ArithOp::Pow, false, operation));
    double tiny = 0;
    if (r && TinyMachinePower(a, b, *r, operation, &tiny)) return new XNumber(XNumber::MakeDouble(tiny));
    return r.release();
}

namespace {

// RAII for a GMP rational.
struct Mpq {
    mpq_t v;
    Mpq() { mpq_init(v); }
    ~Mpq() { mpq_clear(v); }
    Mpq(const Mpq&) = delete;
    Mpq& operator=(const Mpq&) = delete;
};

void SetMpz(mpz_ptr out, __int128 v) {
    const bool negative = v < 0;
    const unsigned __int128 m = negative ? -static_cast<unsigned __int128>(v) : static_cast<unsigned __int128>(v);
    mpz_set_ui(out, static_cast<unsigned long>(m >> 64));
    mpz_mul_2exp(out, out, 64);
    mpz_add_ui(out, out, static_cast<unsigned long>(static_cast<uint64_t>(m)));
    if (negative) mpz_neg(out, out);
}

// The exact value of an extreme number's digits, its exponent applied;
// false where it lies too far out to be held so.
bool ExtremRational(const ExtremNumber* x, mpq_ptr out) {
    tv::digits::exact::ExactValue v;
    if (!x || !tv::digits::exact::ToExact(x, &v)) return false;
    mpq_set_ui(out, 0, 1);
    if (v.sign == 0) return true;
    tv::limb::LimbsToMpz(v.digits, tv::limb::RadixOf(v.type), mpq_numref(out));
    mpz_t power;
    mpz_init(power);
    mpz_ui_pow_ui(power, static_cast<unsigned long>(DigitBase(v.type)),
                  static_cast<unsigned long>(v.scale < 0 ? -v.scale : v.scale));
    if (v.scale >= 0)
        mpz_mul(mpq_numref(out), mpq_numref(out), power);
    else
        mpz_set(mpq_denref(out), power);
    mpz_clear(power);
    mpq_canonicalize(out);
    if (v.sign < 0) mpq_neg(out, out);
    return true;
}

// The exact value of an operand of the remainder: an extreme number by its
// digits, an integer fraction by its parts, a double by the decimal it
// shows, an integer by its value. False where it has none that can be held.
bool OperandRational(const XNumber& n, mpq_ptr out) {
    switch (n.type) {
    case XNumber::TypeInt:
        SetMpz(mpq_numref(out), n.IntegerValue());
        mpz_set_ui(mpq_denref(out), 1);
        return true;
    case XNumber::TypeIntFraction: {
        if (!n.intFraction || n.intFraction->overflow) return false;
        const ExactRational r = ExactRationalOf(*n.intFraction);
        if (r.q == 0) return false;
        SetMpz(mpq_numref(out), r.p);
        SetMpz(mpq_denref(out), r.q);
        mpq_canonicalize(out);
        return true;
    }
    case XNumber::TypeExtNumber: return ExtremRational(n.extNumber, out);
    default: {
        ExtPtr x(NewExtremFrom(n));
        return x && ExtremRational(x.get(), out);
    }
    }
}

// A new extreme integer of |v| in the digit type, with the sign given.
ExtremNumber* ExtremOfMpz(mpz_srcptr v, int32_t sign, int32_t type) {
    mpz_t m;
    mpz_init(m);
    mpz_abs(m, v);
    ExtremNumber* x =
        tv::digits::exact::FromExact(tv::limb::MpzToLimbs(m, tv::limb::RadixOf(type)), 0, sign, type);
    mpz_clear(m);
    return x;
}

// The exact remainder r as a value: a whole one as ExtremeRemainder gives
// it (an int where it fits), one the digits of the type hold exactly as an
// extreme number, any other (2/3) as an extended fraction.
XNumber* RemainderValue(mpq_srcptr r, int32_t type) {
    const int32_t sign = mpq_sgn(r);
    const uint64_t base = DigitBase(type);
    // k: the fewest places of the type that hold the denominator.
    mpz_t d, scaled;
    mpz_init_set(d, mpq_denref(r));
    mpz_init(scaled);
    int64_t twos = static_cast<int64_t>(mpz_scan1(d, 0));
    mpz_tdiv_q_2exp(d, d, static_cast<mp_bitcnt_t>(twos));
    int64_t fives = 0;
    if (type == 0)
        while (mpz_divisible_ui_p(d, 5)) {
            mpz_divexact_ui(d, d, 5);
            ++fives;
        }
    const bool held = mpz_cmp_ui(d, 1) == 0;
    mpz_clear(d);
    XNumber* made = nullptr;
    if (held) {
        const int bits = type == 0 ? 0 : static_cast<int>(__builtin_ctzll(base));
        const int64_t k = type == 0 ? std::max(twos, fives) : (twos + bits - 1) / bits;
        mpz_ui_pow_ui(scaled, static_cast<unsigned long>(base), static_cast<unsigned long>(k));
        mpz_mul(scaled, scaled, mpq_numref(r));
        mpz_divexact(scaled, scaled, mpq_denref(r));
        if (k == 0 && mpz_fits_slong_p(scaled) && mpz_get_si(scaled) >= INT32_MIN && mpz_get_si(scaled) <= INT32_MAX) {
            made = new XNumber();
            *made = static_cast<int32_t>(mpz_get_si(scaled));
        } else {
            mpz_abs(scaled, scaled);
            made = NewExtremResult(tv::digits::exact::FromExact(tv::limb::MpzToLimbs(scaled, tv::limb::RadixOf(type)),
                                                                -k, sign, type));
        }
    } else {
        mpz_t q, rest;
        mpz_init(q);
        mpz_init(rest);
        mpz_abs(scaled, mpq_numref(r));
        mpz_tdiv_qr(q, rest, scaled, mpq_denref(r));
        ExtPtr w(ExtremOfMpz(q, 1, type)), n(ExtremOfMpz(rest, 1, type)), den(ExtremOfMpz(mpq_denref(r), 1, type));
        mpz_clear(q);
        mpz_clear(rest);
        auto* f = new ExtFraction();
        f->Set(w.get(), n.get(), den.get(), true);
        if (sign < 0) f->Negate();
        made = new XNumber();
        made->type = XNumber::TypeExtFraction;
        made->extFraction = f;
    }
    mpz_clear(scaled);
    return made;
}

// The remainder with an integer fraction operand (an extended fraction
// takes the remainder of extended fractions), on the exact values: a fraction's
// own value, not its quotient cut to the digits a quotient keeps (10 % 5/3
// is 0, where 5/3 cut to 60 places left 4E-60).
XNumber* FractionRemainder(const XNumber& a, const XNumber& b, bool* divisionByZero) {
    Mpq x, y, q, r;
    if (!OperandRational(a, x.v) || !OperandRational(b, y.v)) return nullptr;
    if (mpq_sgn(y.v) == 0) {
        *divisionByZero = true;
        return nullptr;
    }
    mpq_div(q.v, x.v, y.v);
    mpz_tdiv_q(mpq_numref(q.v), mpq_numref(q.v), mpq_denref(q.v));  // trunc(a / b)
    mpz_set_ui(mpq_denref(q.v), 1);
    mpq_mul(q.v, q.v, y.v);
    mpq_sub(r.v, x.v, q.v);
    const XNumber& extreme = a.type == XNumber::TypeExtNumber ? a : b;
    const int32_t type =
        extreme.type == XNumber::TypeExtNumber && extreme.extNumber ? extreme.extNumber->digitType : DefaultDigitType();
    return RemainderValue(r.v, type);
}

}  // namespace

XNumber* ExtremeRemainder(const XNumber& a, const XNumber& b, bool* divisionByZero) {
    *divisionByZero = false;
    DigitKernels* lib = g_pDigitKernels;
    if (!lib) return nullptr;
    if (a.type == XNumber::TypeIntFraction || b.type == XNumber::TypeIntFraction)
        return FractionRemainder(a, b, divisionByZero);
    ExtPtr x(NewExtremFrom(a));
    ExtPtr y(NewExtremFrom(b));
    if (!x || !y || x->digitType != y->digitType) return nullptr;
    if (ExtNumberOperation::IsZero(y.get())) {
        *divisionByZero = true;
        return nullptr;
    }
    ExtPtr r(lib->Mod(x.get(), y.get(), 0));
    if (!r) return nullptr;
    // A whole remainder in the int range (whatever form holds it) keeps the
    // int result of the machine remainder; a larger one, or one with a
    // fraction, stays exact.
    tv::digits::exact::ExactValue v;
    uint64_t magnitude = 0;
    if (tv::digits::exact::ToExact(r.get(), &v) && tv::digits::exact::ToU64(v, &magnitude) &&
        magnitude <= (v.sign < 0 ? uint64_t{1} << 31 : (uint64_t{1} << 31) - 1)) {
        auto* n = new XNumber();
        *n = static_cast<int32_t>(v.sign < 0 ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude));
        return n;
    }
    return NewExtremResult(r.release());
}

}  // namespace tv::xnum

// ---------------------------------------------------------------------------
// XNumber members that touch extreme numbers

void XNumber::ReleaseObjects() {
    delete extNumber;
    extNumber = nullptr;
    FractionsRelease(*this);
}

void XNumber::ReleaseIntFractionAndExtreme() {
    delete extNumber;
    extNumber = nullptr;
    FractionsReleaseInt(*this);
}

void XNumber::CopyPlainFields(const XNumber& o) {
    type = o.type;
    subtype = o.subtype;
    intValue = o.intValue;
    uintValue = o.uintValue;
    longValue = o.longValue;
    ulongValue = o.ulongValue;
    int64Value = o.int64Value;
    uint64Value = o.uint64Value;
    doubleValue = o.doubleValue;
    builtinConstant = o.builtinConstant;
    reservedFlag = o.reservedFlag;
}

void XNumber::CopyFrom(const XNumber& o) {
    CopyPlainFields(o);
    extNumber = o.extNumber ? ExtNumberOperation::CopyNumber(o.extNumber) : nullptr;
    FractionsCopy(*this, o);
}

void XNumber::TakeFrom(XNumber& o) {
    CopyPlainFields(o);
    extNumber = o.extNumber;
    o.extNumber = nullptr;
    intFraction = o.intFraction;
    o.intFraction = nullptr;
    extFraction = o.extFraction;
    o.extFraction = nullptr;
}

void XNumber::AssignExtremNumber(const ExtremNumber& source) {
    extNumber = ExtNumberOperation::CopyNumber(&source);
    type = TypeExtNumber;
}

void XNumber::AssignExtremFromText(const std::string& lowerText) {
    ExtremNumber* x = ExtNumberOperation::FromText(lowerText.c_str(), kDigitTypeDefault);
    if (!x) {
        // A well-formed number with an exponent no number can hold, or no
        // number at all.
        bool wellFormed = !lowerText.empty();
        size_t i = (lowerText[0] == '-' || lowerText[0] == '+') ? 1 : 0;
        bool digit = false, point = false, e = false;
        for (; i < lowerText.size() && wellFormed; ++i) {
            const char c = lowerText[i];
            if (c >= '0' && c <= '9')
                digit = true;
            else if (c == '.' && !point && !e)
                point = true;
            else if (c == 'e' && digit && !e && i + 1 < lowerText.size()) {
                e = true;
                if (lowerText[i + 1] == '-' || lowerText[i + 1] == '+') ++i;
            } else
                wellFormed = false;
        }
        if (wellFormed && e)
            ReportNumberIssue(false, NumberIssueCode::Overflow, "=",
                              IssueText::NumberTextOverflow);
        else
            ReportNumberIssue(false, NumberIssueCode::NoNumber, "=", IssueText::NumberTextRefused);
        return;
    }
    extNumber = x;
    type = TypeExtNumber;
}

int32_t XNumber::ObjectToInt() const {
    if (type == TypeExtNumber) return extNumber ? ExtNumberOperation::ToInt(extNumber) : 0;
    return FractionToInt(*this);
}

double XNumber::ObjectToDouble() const {
    if (type == TypeExtNumber) return extNumber ? ExtNumberOperation::ToDouble(extNumber) : 0;
    return FractionToDouble(*this);
}

void XNumber::IncrementObject(int32_t step) {
    if (type == TypeExtNumber) {
        if (!extNumber) return;
        if (step > 0)
            ExtNumberOperation::Increment(extNumber);
        else
            ExtNumberOperation::Decrement(extNumber);
        return;
    }
    FractionIncrement(*this, step);
}

void XNumber::NegateObject() {
    if (type == TypeExtNumber) {
        if (extNumber) extNumber->sign = -extNumber->sign;
        return;
    }
    FractionNegate(*this);
}

void XNumber::RoundObject(bool ceiling) {
    if (!extNumber) return;
    // Plain form first, so that the point is where the value's digits say (a
    // value past the digit bound has no fraction digit to drop).
    ExtPtr plain(ExtNumberOperation::CopyNumber(extNumber));
    if (!tv::digits::kern::FoldExponent(plain.get())) return;
    if (!ceiling) {
        ExtremNumber* ip = ExtNumberOperation::GetIntPart(plain.get());
        delete extNumber;
        extNumber = ip;
        return;
    }
    // Round to no fraction digits, a half in the first dropped digit going
    // away from zero.
    const bool half =
        plain->fracCount > 0 && plain->fracDigits && uint64_t(plain->fracDigits[0]) * 2 >= DigitBase(plain->digitType);
    ExtremNumber* ip = ExtNumberOperation::GetIntPart(plain.get());
    if (half) {
        if (plain->sign < 0)
            ExtNumberOperation::Decrement(ip);
        else
            ExtNumberOperation::Increment(ip);
    }
    delete extNumber;
    extNumber = ip;
}

void XNumber::ChangeToExtNumber() {
    ExtPtr x(new ExtremNumber());
    ToExtremNumber(x.get());
    delete extNumber;
    extNumber = x.release();
    FractionsReleaseInt(*this);
}

bool XNumber::IsZeroValue() const {
    switch (type) {
    case TypeInt: return IntegerValue() == 0;
    case TypeDouble: return doubleValue == 0;
    case TypeExtNumber: return !extNumber || ExtNumberOperation::IsZero(extNumber);
    default: return FractionIsZero(*this);
    }
}

void XNumber::ToExtremNumber(ExtremNumber* target) const {
    if (!target || NumberStopRequested()) return;
    ExtPtr made(NewExtremFrom(*this));
    if (!made) {
        ReportNumberIssue(false, NumberIssueCode::NoNumber, "extnumber", IssueText::ValueWithoutNumber);
        made.reset(new ExtremNumber());
        made->digitType = DefaultDigitType();
    }
    target->Assign(*made);
    const int32_t mode = ExtSettingsInForce().mantissaType;
    const int32_t shift = 1 - int32_t(target->intCount);
    if (mode == kMantissaNormal) {
        ExtNumberOperation::MoveMantissa(target, shift, true);
    } else if (mode == kMantissaExtreme) {
        ExtPtr s(ExtNumberOperation::FromInt(shift, target->digitType));
        ExtNumberOperation::MoveMantissaByNumber(target, s.get(), true);
    }
}

void XNumber::GetValue(char** result, bool fullPrecision, bool withExponent, int32_t digitCount) const {
    if (!result) return;
    *result = nullptr;
    if (NumberStopRequested()) return;
    NumberTrace("XNumber: GetValue: init");
    struct Finish {
        ~Finish() { NumberTrace("XNumber: GetValue: finish"); }
    } finish;
    try {
        const NumberOptions& opt = NumberOptionsInForce();
        NumberTrace("XNumber: GetValue: init values");
        switch (type) {
        case TypeInt:
            NumberTrace("XNumber: GetValue: int");
            *result = DupText(IntegerText(IntegerValue()));
            return;
        case TypeDouble: {
            NumberTrace("XNumber: GetValue: double");
            if (std::isnan(doubleValue)) {
                *result = DupText("nan");
                return;
            }
            if (std::isinf(doubleValue)) {
                *result = DupText(doubleValue < 0 ? "-inf" : "inf");
                return;
            }
            // The double's shortest decimal text that reads back as the same
            // double: a value computed in doubles shows the digits it has, not
            // its binary value written out (0.1, not 0.1000000000000000055).
            // It is read as a decimal number whatever the default digit type:
            // in another base its truncation would show digits the double
            // never had (0.1 as 0.0999...).
            const std::string text = ExtNumberOperation::ShortestDoubleText(doubleValue);
            ExtPtr x(ExtNumberOperation::FromText(text.c_str(), 0));
            if (!x) {
                *result = DupText(text);
                return;
            }
            ApplyDisplayRule(x.get(), opt.OutputDigitExact);
            *result = DupText(TextOf(x.get(), false));
            return;
        }
        case TypeExtNumber: {
            NumberTrace("XNumber: GetValue: extnumber");
            if (!extNumber) {
                *result = DupText("0");
                return;
            }
            if (!fullPrecision && !withExponent && digitCount == 0) {
                digitCount = opt.OutputDigitExact;
                withExponent = true;
            }
            ExtPtr x;
            if (!fullPrecision && extNumber->digitType != 0) x.reset(DecimalForDisplay(*extNumber, digitCount));
            if (!x) {
                x.reset(ExtNumberOperation::CopyNumber(extNumber));
                // A decimal number is shown without zeros at the end of its
                // fraction (2, not 2.000000), whatever form left them there.
                if (!fullPrecision) DigitKernels::DelNulls(x.get());
            }
            if (!fullPrecision) ApplyDisplayRule(x.get(), digitCount);
            *result = DupText(TextOf(x.get(), !withExponent));
            return;
        }
        default:
            if (type == TypeIntFraction) NumberTrace("XNumber: GetValue: intfraction");
            *result = DupText(FractionText(*this));
            return;
        }
    } catch (const std::bad_alloc&) {
        throw std::bad_alloc();
    }
}

bool XNumber::CompareExtremNumber(const ExtremNumber& right, double code) const {
    if (NumberStopRequested()) return false;
    XNumber r;
    r.AssignExtremNumber(right);
    return CompareNumber(r, code);
}

int XNumber::OrderWithObjects(const XNumber& right) const {
    bool handled = false;
    const Order fo = FractionOrder(*this, right, &handled);
    if (handled) return int(fo);
    // A non-finite double has no extreme number: NaN is unordered, the
    // infinities lie beyond every number.
    auto infinity = [](const XNumber& n) {
        if (n.type != TypeDouble || std::isfinite(n.doubleValue)) return 0;
        return std::isnan(n.doubleValue) ? 2 : (n.doubleValue > 0 ? 1 : -1);
    };
    const int ia = infinity(*this);
    const int ib = infinity(right);
    if (ia == 2 || ib == 2) return int(Order::Unordered);
    if (ia != 0 || ib != 0) return int(OrderOfIntegers(ia, ib));
    const bool fraction = type == TypeIntFraction || type == TypeExtFraction || right.type == TypeIntFraction ||
                          right.type == TypeExtFraction;
    Order exact = Order::Unordered;
    if (fraction && FractionExactOrder(*this, right, &exact)) return int(exact);
    ExtPtr a(NewExtremFrom(*this));
    ExtPtr b(NewExtremFrom(right));
    if (!a || !b) return int(Order::Unordered);
    switch (ExtNumberOperation::Compare(a.get(), b.get())) {
    case 0: return int(Order::Less);
    case 1: return int(Order::Equal);
    default: return int(Order::Greater);
    }
}
