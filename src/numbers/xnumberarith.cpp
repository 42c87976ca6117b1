// Two-operand arithmetic of numeric values (XNumber::CalculateNumber) and
// the entry of the machine-number overflow rules (XNumber::check_overflow).
//
// CalculateNumber tells the operand pair apart and hands it to one function
// per kind (CalculateByOperandPair): two machine integers compute in the
// result subtype of the subtype matrix, with two's-complement wrap-around
// while extreme numbers are off; with them on the overflow rules let only
// results that subtype holds come there, widening the operands or falling
// back otherwise, whatever the order of the operands (TwoMachineIntegers);
// an extreme operand goes to the extreme-number
// kernels (WithExtremeOperand); a double computes in doubles
// (WithDoubleOperand); fractions go to the fraction operators
// (WithFractions). An overflow falls back to doubles, extreme numbers or
// nothing as the options say (OverflowFallback); a power of machine numbers,
// which the rules do not judge, does so when its double passed the range. Operands are never
// changed: the rules and the limit work on copies (an extreme operand is
// copied only when the limit replaces it). Integer division and
// remainder are checked for a zero divisor before they run.
#include <cmath>
#include <memory>
#include <new>
#include <optional>

#include "digits/digitkernels.h"
#include "digits/digitsettings.h"
#include "digits/exactvalue.h"
#include "numbers/extnumberoperation.h"
#include "numbers/fractions.h"
#include "numbers/intfractionops.h"
#include "numbers/numberissues.h"
#include "numbers/numberoptions.h"
#include "numbers/overflowrules.h"
#include "numbers/xnumber.h"
#include "numbers/xnumberimpl.h"

using namespace tv::xnum;

namespace tv::xnum {

ArithOp ArithOpFromCode(double code) {
    if (!std::isfinite(code) || code <= -4 || code >= 4) return ArithOp::None;
    const int index = int(code) + 3;  // truncation toward zero
    if (index == 3) return code == -0.5 ? ArithOp::Rem : ArithOp::None;
    if (index < 0 || index > 6) return ArithOp::None;
    return ArithOp(index);
}

const char* ArithOpName(ArithOp op) {
    switch (op) {
    case ArithOp::Log: return "log";
    case ArithOp::Div: return "/";
    case ArithOp::Sub: return "-";
    case ArithOp::Rem: return "%";
    case ArithOp::Add: return "+";
    case ArithOp::Mul: return "*";
    case ArithOp::Pow: return "^";
    default: return "?";
    }
}

}  // namespace tv::xnum

namespace {

using i128 = __int128;

// How a power of two machine integers is formed: D the double power, I the
// integer power (exact while it fits 64 bits), T the double power of a
// whole result truncated to an unsigned 64-bit integer (left row, right
// column).
constexpr char kPowerForm[6][6] = {
    {'D', 'D', 'D', 'D', 'D', 'D'}, {'I', 'D', 'D', 'D', 'D', 'D'}, {'I', 'D', 'D', 'D', 'D', 'D'},
    {'I', 'D', 'D', 'D', 'D', 'T'}, {'I', 'I', 'D', 'I', 'I', 'D'}, {'D', 'D', 'D', 'D', 'T', 'D'},
};

double AsDouble(i128 v) {
    // Values here fit 64 bits signed or unsigned; convert from the exact type
    // so that rounding is the machine's conversion of that type.
    if (v < 0) return double(int64_t(v));
    return double(uint64_t(v));
}

double DoublePower(double x, double y) { return MachinePower(x, y); }

// Integer power of two values. An exponent of 0 gives 1 (0^0 is 0, as every
// power gives it); a negative exponent gives 1 / x^|y| as a double; a power
// beyond 64 bits gives the double power instead of a wrapped product.
double IntegerPower(i128 x, i128 y) {
    if (y < 0) return 1.0 / DoublePower(AsDouble(x), -AsDouble(y));
    if (x > INT64_MAX || y > INT64_MAX) return DoublePower(AsDouble(x), AsDouble(y));
    bool overflow = false;
    const int64_t p = PowerInt64(int64_t(x), int64_t(y), &overflow);
    if (overflow) return DoublePower(AsDouble(x), AsDouble(y));
    return double(p);
}

// Stores a value into the result as an int of the given subtype (wrapped to
// the subtype's width).
void StoreInt(XNumber* r, int st, i128 v) { r->SetMachineInt(st, int64_t(uint64_t(v))); }

// The value v as the machine type of subtype st holds it (two's complement
// of its width).
i128 InKind(int st, i128 v) {
    const bool isSigned = !tv::overflow::IsUnsignedKind(st);
    if (tv::overflow::Is64BitKind(st)) return isSigned ? i128(int64_t(uint64_t(v))) : i128(uint64_t(v));
    return isSigned ? i128(int32_t(uint32_t(uint64_t(v)))) : i128(uint32_t(uint64_t(v)));
}

// Two machine integers. The sum, difference, product and remainder are in
// the result subtype of the pair: the operands converted to it, with
// two's-complement wrap-around, as the machine computes while extreme
// numbers are off; with them on the overflow rules let only results that the
// subtype holds come here, and the remainder is that of the values
// themselves (exactRemainder: -7 % 3u is -1, of the sign of the dividend,
// where the converted operands would give 4294967289 % 3). Division,
// logarithm and power take each operand by its own value (a negative int
// is never read as a huge unsigned one) and give doubles. An integer
// remainder by zero records the issue and writes nothing.
void TwoMachineIntegers(XNumber* r, const XNumber& a, const XNumber& b, ArithOp op, bool exactRemainder) {
    const int la = a.subtype;
    const int rb = b.subtype;
    if (la < 0 || la > 5 || rb < 0 || rb > 5) return;
    const int st = tv::overflow::ResultKind(la, rb);
    const i128 va = a.IntegerValue();
    const i128 vb = b.IntegerValue();
    switch (op) {
    case ArithOp::Add: StoreInt(r, st, InKind(st, va) + InKind(st, vb)); break;
    case ArithOp::Sub: StoreInt(r, st, InKind(st, va) - InKind(st, vb)); break;
    case ArithOp::Mul: {
        // Modular product: the low 64 bits of the unsigned product.
        const uint64_t p = uint64_t(InKind(st, va)) * uint64_t(InKind(st, vb));
        StoreInt(r, st, i128(p));
        break;
    }
    case ArithOp::Rem: {
        const i128 x = exactRemainder ? va : InKind(st, va);
        const i128 y = exactRemainder ? vb : InKind(st, vb);
        if (y == 0) {
            ReportNumberIssue(true, NumberIssueCode::DivisionByZero, "%", IssueText::RemainderByZero);
            return;
        }
        // Exact truncating remainder (also for the most negative value by -1).
        StoreInt(r, st, x % y);
        break;
    }
    case ArithOp::Div: {
        if (la == XNumber::SubLong && rb == XNumber::SubInt64) {
            // The integer quotient, truncated toward zero.
            r->SetDouble(vb == 0 ? AsDouble(va) / 0.0 : AsDouble(va / vb));
            break;
        }
        r->SetDouble(AsDouble(va) / AsDouble(vb));
        break;
    }
    case ArithOp::Log: {
        const double q = std::log(AsDouble(va)) / std::log(AsDouble(vb));
        int64_t t = 0;
        if (la == XNumber::SubInt && rb == XNumber::SubInt64 && DoubleToInt64Exact(q, &t)) {
            r->SetMachineInt(XNumber::SubInt64, t);
            break;
        }
        r->SetDouble(q);
        break;
    }
    case ArithOp::Pow: {
        const char form = kPowerForm[la][rb];
        double p = 0;
        if (XNumber::UnitPower(a, b, &p)) {
            r->SetDouble(p);
            break;
        }
        if (form == 'I') {
            p = IntegerPower(va, vb);
        } else if (la == XNumber::SubInt && rb == XNumber::SubInt && vb < 0) {
            p = 1.0 / DoublePower(AsDouble(va), -AsDouble(vb));
        } else {
            p = DoublePower(AsDouble(va), AsDouble(vb));
        }
        // A whole power is made whole: truncated into the unsigned or
        // signed 64 bits of these cells (a power with a fraction, of a
        // negative exponent, keeps it).
        if (form == 'T' && vb >= 0) {
            uint64_t u = 0;
            if (DoubleToUInt64Exact(p, &u)) p = double(u);
        } else if (la == XNumber::SubInt && rb == XNumber::SubInt64 && vb >= 0) {
            int64_t s = 0;
            if (DoubleToInt64Exact(p, &s)) p = double(s);
        }
        r->SetDouble(p);
        break;
    }
    default: break;
    }
}

double DoubleOperation(double a, double b, ArithOp op) {
    switch (op) {
    case ArithOp::Log: return std::log(a) / std::log(b);
    case ArithOp::Div: return a / b;
    case ArithOp::Sub: return a - b;
    case ArithOp::Add: return a + b;
    case ArithOp::Mul: return a * b;
    case ArithOp::Pow: return DoublePower(a, b);
    case ArithOp::Rem: return std::fmod(a, b);
    default: return 0;
    }
}

// a op b in doubles of the two values; a power of 1 or -1 by the exact
// exponent (the double of a huge odd exponent is even).
double DoubleOperationOfValues(const XNumber& a, const XNumber& b, ArithOp op) {
    double unit = 0;
    if (op == ArithOp::Pow && XNumber::UnitPower(a, b, &unit)) return unit;
    return DoubleOperation(a.GetDouble(), b.GetDouble(), op);
}

// The remainder of two values in doubles, a - b trunc(a / b) with the sign
// of a (an extreme operand whose exact remainder cannot be computed).
void DoubleRemainder(XNumber* r, double a, double b) {
    r->Reset();
    if (b == 0) {
        ReportNumberIssue(true, NumberIssueCode::DivisionByZero, "%", IssueText::RemainderByZero);
        return;
    }
    r->SetDouble(std::fmod(a, b));
}

// Replaces *result by made (when made is not null).
void TakeResult(XNumber** result, XNumber* made) {
    if (!made) return;
    delete *result;
    *result = made;
}

// What the overflow rules and the fraction operations found.
enum OverflowStatus : int32_t {
    kNoOverflow = 0,
    kIntegerOverflow = 1,      // two machine integers left their range
    kDoubleRangeOverflow = 2,  // a result beyond the double range (or a built-in constant took part)
    kFractionOverflow = 3,     // a fraction result carries its overflow or error flag
};

// The kinds of operand pair, each computed its own way.
enum class OperandPair {
    MachineIntegers,   // int and int
    ExtremeOperand,    // an extnumber with an int, double, intfraction or extnumber
    DoubleOperand,     // a double with an int, double, intfraction or extfraction
    IntegerFractions,  // an intfraction with an int or intfraction
    ExtendedFraction,  // an extfraction with an int, intfraction, extfraction or extnumber
};

OperandPair PairOf(const XNumber& a, const XNumber& b) {
    const int ta = a.type, tb = b.type;
    if (ta == XNumber::TypeInt && tb == XNumber::TypeInt) return OperandPair::MachineIntegers;
    if ((ta == XNumber::TypeExtNumber && tb != XNumber::TypeExtFraction) ||
        (tb == XNumber::TypeExtNumber && ta != XNumber::TypeExtFraction))
        return OperandPair::ExtremeOperand;
    if (ta == XNumber::TypeDouble || tb == XNumber::TypeDouble) return OperandPair::DoubleOperand;
    const bool intFractions = (ta == XNumber::TypeIntFraction || ta == XNumber::TypeInt) &&
                              (tb == XNumber::TypeIntFraction || tb == XNumber::TypeInt);
    return intFractions ? OperandPair::IntegerFractions : OperandPair::ExtendedFraction;
}

// left op right through the extreme-number arithmetic of values; a kernel
// without a number leaves the zero result and records the issue.
void ExtremeArithmeticInto(XNumber** result, const XNumber& a, const XNumber& b, ArithOp op) {
    if (!ExtremeArithmetic(a, b, op, **result))
        ReportNumberIssue(false, NumberIssueCode::NoNumber, ArithOpName(op), IssueText::OperationNoNumber);
}

// An extreme operand: the extreme-number arithmetic while extreme numbers
// are on, else doubles. The remainder is exact on the values as they stand,
// fraction digits and all, for any size (doubles would lose every digit
// past their 53 bits).
void WithExtremeOperand(XNumber** result, const XNumber& a, const XNumber& b, ArithOp op) {
    (*result)->SetDouble(0);
    if (op == ArithOp::Rem) {
        bool byZero = false;
        XNumber* made = ExtremeRemainder(a, b, &byZero);
        if (made) {
            TakeResult(result, made);
        } else if (byZero) {
            (*result)->Reset();
            ReportNumberIssue(true, NumberIssueCode::DivisionByZero, "%", IssueText::RemainderByZero);
        } else {
            DoubleRemainder(*result, a.GetDouble(), b.GetDouble());
        }
        return;
    }
    if (op == ArithOp::None) return;
    if (NumberOptionsInForce().EnableExtNumber)
        ExtremeArithmeticInto(result, a, b, op);
    else
        (*result)->SetDouble(DoubleOperationOfValues(a, b, op));
}

// A double: doubles, unless extreme numbers are on and both operands carry
// an extreme number of their own (the remainder stays in doubles).
void WithDoubleOperand(XNumber** result, const XNumber& a, const XNumber& b, ArithOp op) {
    (*result)->SetDouble(0);
    if (op == ArithOp::None) return;
    const bool bothExtreme = NumberOptionsInForce().EnableExtNumber && a.extNumber != nullptr && b.extNumber != nullptr;
    if (bothExtreme && op != ArithOp::Rem)
        ExtremeArithmeticInto(result, a, b, op);
    else
        (*result)->SetDouble(DoubleOperationOfValues(a, b, op));
}

// Integer or extended fractions, exactly; kFractionOverflow when the
// result carries its overflow or error flag.
int32_t WithFractions(XNumber** result, const XNumber& a, const XNumber& b, ArithOp op, bool integerFractions) {
    if (op == ArithOp::None) return kNoOverflow;
    if (op == ArithOp::Pow) {
        TakeResult(result, FractionPower(a, b, integerFractions));
        return kNoOverflow;
    }
    bool overflow = false;
    XNumber* made =
        integerFractions ? IntFractionOperation(a, b, op, &overflow) : ExtFractionOperation(a, b, op, &overflow);
    if (made)
        TakeResult(result, made);
    else if (!overflow)
        ReportNumberIssue(false, NumberIssueCode::NoNumber, ArithOpName(op), IssueText::FractionNoNumber);
    return overflow ? kFractionOverflow : kNoOverflow;
}

// left op right by the kind of operand pair; the overflow status of the
// fraction operations.
int32_t CalculateByOperandPair(XNumber** result, const XNumber& a, const XNumber& b, ArithOp op) {
    switch (PairOf(a, b)) {
    case OperandPair::MachineIntegers:
        (*result)->type = XNumber::TypeInt;
        TwoMachineIntegers(*result, a, b, op, NumberOptionsInForce().EnableExtNumber);
        return kNoOverflow;
    case OperandPair::ExtremeOperand: WithExtremeOperand(result, a, b, op); return kNoOverflow;
    case OperandPair::DoubleOperand: WithDoubleOperand(result, a, b, op); return kNoOverflow;
    case OperandPair::IntegerFractions: return WithFractions(result, a, b, op, true);
    case OperandPair::ExtendedFraction: return WithFractions(result, a, b, op, false);
    }
    return kNoOverflow;
}

bool IsExtreme(const XNumber& n) { return n.type == XNumber::TypeExtNumber; }

// An operand as the overflow rules and the limit see it: the caller's
// operand stays as it is, so what they may change is a copy. The rules change
// only the machine integers of an integer pair, so an extreme operand (whose
// digits may run to hundreds of thousands) is read where it lies and copied
// only when the limit replaces it.
class WorkingOperand {
public:
    explicit WorkingOperand(const XNumber& n) : view_(&n) {
        if (!IsExtreme(n)) Own();
    }
    WorkingOperand(const WorkingOperand&) = delete;
    WorkingOperand& operator=(const WorkingOperand&) = delete;

    const XNumber& Get() const { return *view_; }
    XNumber& Own() {
        if (!held_) {
            held_.emplace(*view_);
            view_ = &*held_;
        }
        return *held_;
    }
    // For the overflow rules, which take pointers they may write through:
    // an operand not copied is extreme, and the rules write none of a pair
    // with an extreme operand.
    XNumber* ForRules() { return held_ ? &*held_ : const_cast<XNumber*>(view_); }

private:
    const XNumber* view_;
    std::optional<XNumber> held_;
};

// The overflow rules (extreme numbers on, not both operands extreme), then
// the upper limit: an operand above LimitMaxNumber becomes the limit.
int32_t CheckOverflowAndLimit(WorkingOperand& a, WorkingOperand& b, int truncatedCode) {
    const NumberOptions& opt = NumberOptionsInForce();
    if (IsExtreme(a.Get()) && IsExtreme(b.Get())) return kNoOverflow;
    if (!opt.EnableExtNumber) return kNoOverflow;
    NumberTrace("XNumber: CalculateNumber: start check_overflow");
    const int32_t status = XNumber::check_overflow(a.ForRules(), b.ForRules(), truncatedCode);
    NumberTrace("XNumber: CalculateNumber: finish check_overflow");
    if (status == kNoOverflow && opt.UseMaxLimit && opt.LimitMaxNumber) {
        const XNumber& limit = *opt.LimitMaxNumber;
        if (a.Get().CompareNumber(limit, kCmpGreater)) XNumber::SetValue(&a.Own(), limit);
        if (b.Get().CompareNumber(limit, kCmpGreater)) XNumber::SetValue(&b.Own(), limit);
    }
    return status;
}

// An integer overflow the rules found whose exact result a 64-bit kind
// holds is none: the sum, difference, product or remainder is stored in the
// widened pair's kind, or in the other 64-bit kind where only that one holds
// it, so that the operands' order gives one value of one kind (-1 + 0u and
// 0u + -1 are the long long -1; 2^63 - 1 + 1u and 1u + (2^63 - 1) the
// unsigned long long 2^63) and only a result no machine integer holds goes
// on as the overflow setting says.
bool HeldIn64Bits(XNumber& r, const XNumber& a, const XNumber& b, ArithOp op) {
    if (a.type != XNumber::TypeInt || b.type != XNumber::TypeInt) return false;
    const i128 x = a.IntegerValue();
    const i128 y = b.IntegerValue();
    i128 v = 0;
    switch (op) {
    case ArithOp::Add: v = x + y; break;
    case ArithOp::Sub: v = x - y; break;
    case ArithOp::Mul: {
        // Both below 2^64 in magnitude: the product's magnitude fits 128
        // unsigned bits, and a 64-bit kind holds it only below 2^64.
        const unsigned __int128 m = (unsigned __int128)(x < 0 ? -x : x) * (unsigned __int128)(y < 0 ? -y : y);
        if (m > UINT64_MAX) return false;
        v = (x < 0) != (y < 0) ? -i128(m) : i128(m);
        break;
    }
    case ArithOp::Rem:
        if (y == 0) return false;
        v = x % y;
        break;
    default: return false;
    }
    int kind = tv::overflow::ResultKind(a.subtype, b.subtype);
    if (!tv::overflow::KindHolds(kind, v)) {
        if (tv::overflow::KindHolds(XNumber::SubInt64, v))
            kind = XNumber::SubInt64;
        else if (tv::overflow::KindHolds(XNumber::SubUInt64, v))
            kind = XNumber::SubUInt64;
        else
            return false;
    }
    r.Reset();
    r.SetMachineInt(kind, int64_t(uint64_t(v)));
    return true;
}

// The 0 an overflow reported without a fallback gives, a number of the kind
// the operation makes, whatever the order of the operands: an integer
// overflow the left operand's type (two machine integers: an int); a
// double-range overflow an extreme 0 where an extreme number takes part,
// else a double 0; a fraction overflow the fraction 0 (integer fractions
// with integers, else an extended fraction).
void ReportedZero(XNumber& r, const XNumber& left, const XNumber& a, const XNumber& b, int32_t status) {
    r.Reset();
    r.type = left.type;
    if (status == kDoubleRangeOverflow) {
        if (IsExtreme(a) || IsExtreme(b)) {
            r.type = XNumber::TypeExtNumber;
            r.extNumber = ExtNumberOperation::FromInt(0);
        } else {
            r.SetDouble(0);
        }
    } else if (status == kFractionOverflow) {
        const bool integerFractions = PairOf(a, b) == OperandPair::IntegerFractions;
        r.type = integerFractions ? XNumber::TypeIntFraction : XNumber::TypeExtFraction;
        if (integerFractions) {
            r.intFraction = new IntFraction();
            r.intFraction->SetInt(0);
        } else {
            r.extFraction = new ExtFraction();
            r.extFraction->SetInt(0);
        }
    }
}

// Integer fractions past their 32-bit fields, while extreme numbers are
// on, go on as the integer overflow setting says: as an extended fraction
// (the exact value; tofraction(65536) * tofraction(65536) is 4294967296) or
// as a double. "Report the overflow", and extreme numbers off, report it.
bool IntFractionGoesOn(XNumber** result, const XNumber& a, const XNumber& b, ArithOp op) {
    const NumberOptions& opt = NumberOptionsInForce();
    if (!opt.EnableExtNumber || op == ArithOp::None || PairOf(a, b) != OperandPair::IntegerFractions) return false;
    if (opt.overflowIntIndex == 0) {
        (*result)->Reset();
        (*result)->SetDouble(DoubleOperationOfValues(a, b, op));
        return true;
    }
    if (opt.overflowIntIndex != 1) return false;
    bool error = false;
    std::unique_ptr<XNumber> exact(ExtFractionOperation(a, b, op, &error));
    if (!exact || error) return false;
    TakeResult(result, exact.release());
    return true;
}

// What an overflow falls back to: doubles or extreme numbers as the options
// say, or nothing (a zero of the left operand's type).
void OverflowFallback(XNumber** result, const XNumber& left, const XNumber& a, const XNumber& b, ArithOp op,
                      int32_t status) {
    const NumberOptions& opt = NumberOptionsInForce();
    NumberTrace("XNumber: CalculateNumber: calculating, exist matherror");
    if (status == kFractionOverflow && IntFractionGoesOn(result, a, b, op)) return;
    XNumber* r = *result;
    if (status != kFractionOverflow && (a.builtinConstant || b.builtinConstant)) status = kDoubleRangeOverflow;
    bool toExtreme = false;
    bool foldExponents = false;
    if (status == kIntegerOverflow) {
        if (opt.overflowIntIndex == 0) {
            NumberTrace("XNumber: CalculateNumber: calculating, overflowIntIndex=0");
            r->SetDouble(op == ArithOp::None ? 0 : DoubleOperation(a.GetDouble(), b.GetDouble(), op));
            NumberTrace("XNumber: CalculateNumber: calculating");
            return;
        }
        toExtreme = opt.overflowIntIndex == 1;
        if (toExtreme) NumberTrace("XNumber: CalculateNumber: calculating, overflowIntIndex=1");
    } else if (status == kDoubleRangeOverflow) {
        toExtreme = opt.overflowDoubleIndex == 0;
        foldExponents = a.builtinConstant || b.builtinConstant;
        if (toExtreme) NumberTrace("XNumber: CalculateNumber: calculating, overflowDoubleIndex=0");
    }
    if (!toExtreme) {
        ReportedZero(*r, left, a, b, status);
        ReportNumberIssue(false, NumberIssueCode::NoFallback, ArithOpName(op),
                          status == kFractionOverflow ? IssueText::FractionOverflowNoFallback
                                                      : IssueText::OverflowNoFallback);
        NumberTrace("XNumber: CalculateNumber: calculating");
        return;
    }
    if (op == ArithOp::None) {
        r->Reset();
        NumberTrace("XNumber: CalculateNumber: calculating");
        return;
    }
    if (status == kDoubleRangeOverflow) {
        NumberTrace("XNumber: CalculateNumber: calculating, get values");
        NumberTrace("XNumber: CalculateNumber: calculating, start");
    }
    TakeResult(result, ExtremeFallback(a, b, op, foldExponents));
    if (status == kDoubleRangeOverflow) {
        NumberTrace("XNumber: CalculateNumber: calculating, finish");
        NumberTrace("XNumber: CalculateNumber: calculating, del variables");
    }
    NumberTrace("XNumber: CalculateNumber: calculating");
}

// A power of doubles that gave no number (a negative base with an exponent
// that is no whole number) has no real value: the run is told, and the
// result has no value, as a power of extreme numbers without one.
void NoRealPower(XNumber& r, const XNumber& a, const XNumber& b) {
    if (r.type != XNumber::TypeDouble || !std::isnan(r.doubleValue)) return;
    if (std::isnan(a.GetDouble()) || std::isnan(b.GetDouble())) return;
    r.SetNoValue();
    ReportNumberIssue(false, NumberIssueCode::Domain, "^", IssueText::NegativeNoRealValue);
}

// Zero to a negative power formed in doubles (inf): pow's answer instead,
// 0 with a warning that says why, for every kind of number (a value that a
// double holds as 0, an extreme number far below 1, has its true power).
bool ZeroToNegativePower(const XNumber& r, const XNumber& a, const XNumber& b) {
    return r.type == XNumber::TypeDouble && std::isinf(r.doubleValue) && a.GetDouble() == 0 && b.GetDouble() < 0;
}

// A power of machine numbers past the range of doubles (2 ^ 2000 and
// 2.0 ^ 2000 are inf as doubles, while pow gives 2^2000): the overflow rules
// judge no power before it runs, so its result is judged after, and it
// falls back as a product past that range does. (0 to a negative power is
// ZeroToNegativePower's, not a large value.)
bool PowerPastDoubles(const XNumber& r, const XNumber& a, const XNumber& b) {
    const double base = a.GetDouble();
    return r.type == XNumber::TypeDouble && std::isinf(r.doubleValue) && std::isfinite(base) && base != 0 &&
           std::isfinite(b.GetDouble()) && NumberOptionsInForce().EnableExtNumber;
}

}  // namespace

XNumber* XNumber::Calculate(const XNumber& left, const XNumber& right, double code) {
    XNumber* result = new XNumber();
    try {
        CalculateNumber(&result, &left, right, code);
    } catch (...) {
        delete result;
        throw;
    }
    return result;
}

void XNumber::CalculateNumber(XNumber** result, const XNumber* left, const XNumber& right, double code) {
    if (!result || !left) return;
    if (!*result) *result = new XNumber();
    NumberTrace("XNumber: CalculateNumber: init");
    try {
        // The result starts as a zero of the left operand's type; the
        // operands are worked on as copies (the caller's stay as they are).
        (*result)->Reset();
        (*result)->type = left->type;
        if (IsExtreme(*left) && IsExtreme(right)) {
            // Two extreme numbers: neither the overflow rules nor the limit
            // apply, and the kernels only read their operands, so the digits
            // are not copied.
            WithExtremeOperand(result, *left, right, ArithOpFromCode(code));
            if (ArithOpFromCode(code) == ArithOp::Pow) {
                if (ZeroToNegativePower(**result, *left, right)) TakeResult(result, PowerOfValues(*left, right));
                NoRealPower(**result, *left, right);
            }
            return;
        }
        // (The operands' copies below are for the rules and the limit.)
        if (MachineIntegerOperation(**result, *left, right, code)) return;
        WorkingOperand a(*left);
        WorkingOperand b(right);
        NumberTrace("XNumber: CalculateNumber: get values");
        const ArithOp op = ArithOpFromCode(code);
        // (A code that computes nothing is judged by no rule: one that
        // truncates to 0 is not the remainder's.)
        const int truncatedCode =
            op != ArithOp::None && std::isfinite(code) && std::fabs(code) < 1e9 ? int(code) : 99;
        int32_t status = CheckOverflowAndLimit(a, b, truncatedCode);
        if (status == kIntegerOverflow && HeldIn64Bits(**result, a.Get(), b.Get(), op)) return;
        if (status == kNoOverflow) {
            NumberTrace("XNumber: CalculateNumber: calculating, no matherror");
            status = CalculateByOperandPair(result, a.Get(), b.Get(), op);
            if (status == kNoOverflow && op == ArithOp::Pow && ZeroToNegativePower(**result, a.Get(), b.Get()))
                TakeResult(result, PowerOfValues(a.Get(), b.Get()));
            if (status == kNoOverflow && op == ArithOp::Pow && PowerPastDoubles(**result, a.Get(), b.Get()))
                status = kDoubleRangeOverflow;
            if (status == kNoOverflow) {
                if (op == ArithOp::Pow) NoRealPower(**result, a.Get(), b.Get());
                return;
            }
        }
        OverflowFallback(result, *left, a.Get(), b.Get(), op, status);
    } catch (const std::bad_alloc&) {
        throw std::bad_alloc();
    } catch (...) {
        ReportNumberIssue(true, NumberIssueCode::OperationFailed, ArithOpName(ArithOpFromCode(code)),
                          IssueText::OperationFailed);
        (*result)->Reset();
        (*result)->type = left->type;
    }
}

bool XNumber::MachineIntegerOperation(XNumber& result, const XNumber& left, const XNumber& right, double code) {
    if (left.type != TypeInt || right.type != TypeInt) return false;
    if (unsigned(left.subtype) > 5 || unsigned(right.subtype) > 5) return false;
    const ArithOp op = ArithOpFromCode(code);
    // The power and logarithm are judged after they run: the general path.
    if (op != ArithOp::Add && op != ArithOp::Sub && op != ArithOp::Mul && op != ArithOp::Div && op != ArithOp::Rem)
        return false;
    if (ExtSettingsInForce().OutputErrors) return false;  // the general path writes its trace lines
    const NumberOptions& opt = NumberOptionsInForce();
    if (opt.EnableExtNumber) {
        if (opt.UseMaxLimit && opt.LimitMaxNumber) return false;
        const bool signedPair = (left.subtype == SubInt || left.subtype == SubInt64) &&
                                (right.subtype == SubInt || right.subtype == SubInt64);
        if (signedPair && (op == ArithOp::Add || op == ArithOp::Sub)) {
            // The sum or difference of two ints or long longs, the commonest
            // pairs, without the 128-bit rules: computed in the int of two
            // ints, else in the long long, it is an overflow exactly where
            // its magnitude passes that kind's symmetric limit (2^31 - 1 or
            // 2^63 - 1) and the right operand, and for a sum the left one
            // too, is not 0.
            const bool ints = left.subtype == SubInt && right.subtype == SubInt;
            const i128 a = left.subtype == SubInt ? i128(left.intValue) : i128(left.int64Value);
            const i128 b = right.subtype == SubInt ? i128(right.intValue) : i128(right.int64Value);
            const i128 v = op == ArithOp::Add ? a + b : a - b;
            const i128 limit = ints ? i128(INT32_MAX) : i128(INT64_MAX);
            if (b != 0 && (a != 0 || op == ArithOp::Sub) && (v > limit || v < -limit)) return false;
            result.SetMachineInt(ints ? SubInt : SubInt64, int64_t(v));
            return true;
        }
        // The code is one of the five above, so its truncation is the rules' code.
        if (tv::overflow::IntegerOperationOverflows(left.subtype, left.IntegerValue(), right.subtype,
                                                    right.IntegerValue(), int(code)))
            return false;
    }
    result.type = TypeInt;
    TwoMachineIntegers(&result, left, right, op, opt.EnableExtNumber);
    return true;
}

namespace {

// The exact value of an extreme number or extended fraction (the quotient
// of a fraction part); false when it has none.
bool ExactOf(const XNumber& n, tv::digits::exact::ExactValue* v) {
    std::unique_ptr<ExtremNumber> x(NewExtremFrom(n));
    return x && tv::digits::exact::ToExact(x.get(), v);
}

// 1 or -1 for a value of that magnitude one, 0 for any other.
int UnitSign(const XNumber& n) {
    switch (n.type) {
    case XNumber::TypeInt: {
        const i128 v = n.IntegerValue();
        return v == 1 ? 1 : (v == -1 ? -1 : 0);
    }
    case XNumber::TypeDouble: return n.doubleValue == 1.0 ? 1 : (n.doubleValue == -1.0 ? -1 : 0);
    case XNumber::TypeIntFraction: {
        if (!n.intFraction) return 0;
        const ExactRational r = ExactRationalOf(*n.intFraction);
        return r.q == 1 && (r.p == 1 || r.p == -1) ? int(r.p) : 0;
    }
    case XNumber::TypeExtFraction:
    case XNumber::TypeExtNumber: {
        tv::digits::exact::ExactValue v;
        if (!ExactOf(n, &v) || v.scale != 0 || v.digits.size() != 1 || v.digits[0] != 1) return 0;
        return v.sign;
    }
    default: return 0;
    }
}

// 1 for an odd whole value, 0 for an even one, -1 for any other.
int WholeParity(const XNumber& n) {
    switch (n.type) {
    case XNumber::TypeInt: return int(n.IntegerValue() & 1);
    case XNumber::TypeDouble: {
        const double y = n.doubleValue;
        if (!std::isfinite(y) || std::trunc(y) != y) return -1;
        return std::fmod(y, 2.0) != 0 ? 1 : 0;
    }
    case XNumber::TypeIntFraction: {
        if (!n.intFraction) return 0;
        const ExactRational r = ExactRationalOf(*n.intFraction);
        return r.q == 1 ? int(r.p & 1) : -1;
    }
    case XNumber::TypeExtFraction:
    case XNumber::TypeExtNumber: {
        namespace exact = tv::digits::exact;
        exact::ExactValue v;
        if (!ExactOf(n, &v) || !exact::IsIntegral(v)) return -1;
        if (v.sign == 0 || v.scale > 0) return 0;  // a multiple of the base, which is even
        const exact::Limbs whole = v.scale < 0 ? exact::MulPowB(v.digits, v.scale, v.type) : v.digits;
        return !whole.empty() && (whole[0] & 1) ? 1 : 0;
    }
    default: return -1;
    }
}

}  // namespace

bool XNumber::UnitPower(const XNumber& base, const XNumber& exponent, double* value) {
    const int sign = UnitSign(base);
    if (sign == 1) {
        *value = 1;
        return true;
    }
    if (sign != -1) return false;
    const int parity = WholeParity(exponent);
    if (parity < 0) return false;
    *value = parity ? -1 : 1;
    return true;
}

bool XNumber::CanAddInPlace(const XNumber& right) const {
    // Every slot and flag as a new value made for an extreme result has them.
    if (type != TypeExtNumber || !extNumber || intFraction || extFraction || builtinConstant || reservedFlag ||
        subtype != SubInt || intValue || uintValue || longValue || ulongValue || int64Value || uint64Value ||
        doubleValue != 0 || std::signbit(doubleValue))
        return false;
    if (right.type != TypeExtNumber || !right.extNumber) return false;
    // The operator's own conditions: no stop (it would give a copy of the
    // left operand), extreme numbers on (else it computes in doubles).
    return NumberOptionsInForce().EnableExtNumber && !NumberStopRequested();
}

bool XNumber::AddStaysInPlace(const XNumber& right) const {
    return g_pDigitKernels && CanAddInPlace(right) && DigitKernels::SumStaysInPlace(extNumber, right.extNumber);
}

XNumber* XNumber::AddInPlace(const XNumber& right) {
    // What CalculateNumber does for two extreme numbers, with the kernel's
    // sum written into this value's number where it fits; the value the
    // operator would have made is made only when it is needed.
    ExtremNumber* sum = nullptr;
    try {
        sum = g_pDigitKernels ? g_pDigitKernels->SummationInPlace(extNumber, right.extNumber) : nullptr;
    } catch (const std::bad_alloc&) {
        throw std::bad_alloc();
    } catch (...) {
        ReportNumberIssue(true, NumberIssueCode::OperationFailed, ArithOpName(ArithOp::Add),
                          IssueText::OperationFailed);
        auto* made = new XNumber();
        made->type = type;
        return made;
    }
    if (sum == extNumber) return nullptr;
    std::unique_ptr<ExtremNumber> held(sum);
    auto* made = new XNumber();
    if (held) {
        made->type = TypeExtNumber;
        made->extNumber = held.release();
    } else {
        made->SetDouble(0);
        ReportNumberIssue(false, NumberIssueCode::NoNumber, ArithOpName(ArithOp::Add), IssueText::OperationNoNumber);
    }
    return made;
}

// ---------------------------------------------------------------------------
// Overflow rules' entry

namespace {

// The double-class test of an integer operand of kind `kind` with a double.
bool IntDoubleOverflow(const XNumber& i, double d, int op, bool integerLeft) {
    const double v = i.subtype == XNumber::SubUInt64 ? double(i.uint64Value) : double(int64_t(i.IntegerValue()));
    return integerLeft ? tv::overflow::DoubleRule(v, d, op) : tv::overflow::DoubleRule(d, v, op);
}

// The extreme-number range check: beyond +-D, or strictly inside (-T, T)
// without being zero.
bool ExtremeOutOfDoubleRange(const ExtremNumber& x) {
    const long double v = ApproxExtremValue(x);
    if (v == 0) return false;
    const long double m = v < 0 ? -v : v;
    return m > (long double)tv::overflow::kDoubleLimit || m < (long double)tv::overflow::kTinyLimit;
}

// The double rule evaluated on a long double near the extreme value: exact
// except within a relative 1e-18 of the limits.
bool ExtremeDoubleRule(long double a, long double b, int op) { return tv::overflow::DoubleRangeRule(a, b, op); }

}  // namespace

bool OverflowDoubleExtremNumber(double a, const ExtremNumber& b, int op) {
    return ExtremeDoubleRule(a, ApproxExtremValue(b), op);
}

bool OverflowExtremNumberDouble(const ExtremNumber& a, double b, int op) {
    return ExtremeDoubleRule(ApproxExtremValue(a), b, op);
}

int32_t XNumber::check_overflow(XNumber* left, XNumber* right, int32_t op) {
    if (!left || !right) return 0;
    NumberTrace("XNumber: check_overflow...: init");
    return CheckOverflowBody(left, right, op);
}

int32_t XNumber::CheckOverflowBody(XNumber* left, XNumber* right, int32_t op) {
    const bool ext = NumberOptionsInForce().EnableExtNumber;
    auto fin = [](int32_t v) {
        if (v == 0) NumberTrace("XNumber: check_overflow...: f");
        return v;
    };
    const int lt = left->type;
    const int rt = right->type;
    if (lt == TypeInt) {
        NumberTrace("XNumber: check_overflow...: get 1:1");
        if (rt == TypeInt) {
            NumberTrace("XNumber: check_overflow...: get 1:2");
            const int ka = left->subtype;
            const int kb = right->subtype;
            if (ka < 0 || ka > 5 || kb < 0 || kb > 5) return 0;
            const i128 va = left->IntegerValue();
            const i128 vb = right->IntegerValue();
            if (!tv::overflow::IntegerOperationOverflows(ka, va, kb, vb, op)) return fin(0);
            if (tv::overflow::Is64BitKind(ka) && tv::overflow::Is64BitKind(kb)) return 1;
            const int wa = tv::overflow::WidenedLeftKind(ka, kb);
            const int wb = tv::overflow::WidenedRightKind(kb);
            // The value goes into the 64-bit slot; the 32-bit slot keeps its old value.
            auto widen = [](XNumber* n, int kind, i128 v) {
                if (kind == SubInt64)
                    n->int64Value = int64_t(v);
                else if (kind == SubUInt64)
                    n->uint64Value = uint64_t(v);
                n->subtype = kind;
            };
            widen(left, wa, va);
            widen(right, wb, vb);
            return fin(tv::overflow::IntegerOperationOverflows(wa, va, wb, vb, op) ? 1 : 0);
        }
        if (rt == TypeDouble) {
            NumberTrace("XNumber: check_overflow...: get 1:3");
            return fin(IntDoubleOverflow(*left, right->doubleValue, op, true) ? 2 : 0);
        }
        if (rt == TypeExtNumber) {
            NumberTrace("XNumber: check_overflow...: get 1:4");
            if (!ext || !right->extNumber) return 0;
            if (ExtremeOutOfDoubleRange(*right->extNumber)) return 2;
            return fin(IntDoubleOverflow(*left, double(ApproxExtremValue(*right->extNumber)), op, true) ? 2 : 0);
        }
        return fin(0);
    }
    if (lt == TypeDouble) {
        NumberTrace("XNumber: check_overflow...: get 2:1");
        if (rt == TypeInt) {
            NumberTrace("XNumber: check_overflow...: get 2:2");
            return fin(IntDoubleOverflow(*right, left->doubleValue, op, false) ? 2 : 0);
        }
        if (rt == TypeDouble) {
            NumberTrace("XNumber: check_overflow...: get 2:4");
            return fin(OverflowDoubleDouble(left->doubleValue, right->doubleValue, op) ? 2 : 0);
        }
        if (rt == TypeExtNumber && right->extNumber) {
            NumberTrace("XNumber: check_overflow...: get 2:6");
            return fin(OverflowDoubleExtremNumber(left->doubleValue, *right->extNumber, op) ? 2 : 0);
        }
        return fin(0);
    }
    if (lt == TypeExtNumber) {
        NumberTrace("XNumber: check_overflow...: get 3:1");
        if (!ext || !left->extNumber) return 0;
        if (rt == TypeInt) {
            NumberTrace("XNumber: check_overflow...: get 3:2");
            if (ExtremeOutOfDoubleRange(*left->extNumber)) return 2;
            return fin(IntDoubleOverflow(*right, double(ApproxExtremValue(*left->extNumber)), op, false) ? 2 : 0);
        }
        if (rt == TypeDouble) {
            NumberTrace("XNumber: check_overflow...: get 3:4");
            return fin(OverflowExtremNumberDouble(*left->extNumber, right->doubleValue, op) ? 2 : 0);
        }
        if (rt == TypeExtNumber) return 2;
        return fin(0);
    }
    return fin(0);
}
