// Operators of numeric values (XNumber) and extended fractions
// (ExtFraction): arithmetic, logical, bitwise and compound assignment. (The
// operators of extreme numbers themselves are digits/extremoperators.cpp.)
//
// Method: XNumber arithmetic goes through CalculateNumber (machine numbers
// with the overflow rules and their fallbacks, fractions, extreme numbers);
// extended fractions through the exact fraction kernels; & and | through
// BitwiseOfValues (bitwiseops.cpp). Every XNumber operator tests the stop
// flag first. Cost: that of the underlying operation plus one copy.
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>

#include "digits/digitkernels.h"
#include "numbers/comparisonops.h"
#include "numbers/extnumberoperation.h"
#include "numbers/fractionkernels.h"
#include "numbers/fractions.h"
#include "numbers/numberissues.h"
#include "numbers/xnumber.h"
#include "numbers/xnumberimpl.h"

namespace {

using ExtPtr = std::unique_ptr<ExtremNumber>;

// The operand of an int or a double, as the operators pass them.
XNumber IntOperand(int32_t value) {
    // Built by value: the temporary lives until the end of the caller's full expression, long
    // enough for Arith or ArithInPlace to read it through a reference.
    XNumber n;
    n.SetMachineInt(XNumber::SubInt, value);
    return n;
}

XNumber DoubleOperand(double value) {
    XNumber n;
    n.SetDouble(value);
    return n;
}

// left op right as a new number. While the stop flag is set the result is
// an unchanged copy of the left operand.
XNumber* Arith(XNumber& left, const XNumber& right, double code) {
    // The caller owns the returned number on every path, the copy made here included.
    if (NumberStopRequested()) return new XNumber(left);
    // Declared outside the try block, so that the handler can still reach a number that
    // CalculateNumber had stored before it threw.
    XNumber* result = nullptr;
    try {
        XNumber::CalculateNumber(&result, &left, right, code);
    } catch (...) {
        delete result;  // made before the operation ran out of memory
        throw;
    }
    // A calculation that stores nothing still yields a default number, so the operators built on
    // this never return null.
    if (!result) result = new XNumber();
    return result;
}

// Replaces target by left op right (the compound forms).
void ArithInPlace(XNumber& target, const XNumber& right, double code) {
    // A requested stop leaves the target exactly as it was, the in-place counterpart of the
    // unchanged copy from Arith.
    if (NumberStopRequested()) return;
    XNumber* result = nullptr;
    try {
        // The result is a separate number and the target is written only afterwards, so x += x
        // reads both operands intact, and an exception from the calculation comes before any write
        // here.
        XNumber::CalculateNumber(&result, &target, right, code);
    } catch (...) {
        delete result;
        throw;
    }
    // Frees the result on every path below. When there is none, neither branch runs and the target
    // keeps its value.
    std::unique_ptr<XNumber> owned(result);
    if (owned && owned->HasNoValue())
        target.SetNoValue();  // a power without a value (SetValue would make it 0)
    else if (owned)
        XNumber::SetValue(&target, *owned);
}

// True for a null pointer too, so a missing whole part or numerator counts as 0.
bool ExtremIsZero(const ExtremNumber* x) {
    if (!x) return true;
    // The zero is made with the digit type of x, so that both sides of the comparison have the
    // same one. If it cannot be made, the sign alone decides.
    ExtPtr zero(ExtNumberOperation::FromInt(0, x->digitType));
    if (!zero) return x->sign == 0;
    // A Compare result of 1 is taken as equal.
    return ExtNumberOperation::Compare(x, zero.get()) == 1;
}

// A fraction part counts only with a nonzero denominator: 0 1/2 is true, 2 0/5 is true through its
// whole part, while 0 0/5 and 0 3/0 are false.
bool IntFractionIsTrue(const IntFraction& f) { return f.whole != 0 || (f.denominator != 0 && f.numerator != 0); }

// Same rule as IntFractionIsTrue, with null parts allowed: a null denominator or numerator adds
// nothing, so the whole part alone decides.
bool ExtFractionIsTrue(const ExtFraction* f) {
    if (!f) return false;
    if (!ExtremIsZero(f->whole)) return true;
    return f->denominator && !ExtremIsZero(f->denominator) && !ExtremIsZero(f->numerator);
}

// The stop test comes first, so during a stop every && below is false without looking at either
// operand's value.
bool NumberTruth(const XNumber& n) { return !NumberStopRequested() && n.IsTrue(); }

}  // namespace

// ===================================================================== XNumber

XNumber* XNumber::operator+(XNumber& right) { return Arith(*this, right, kOpAdd); }
// The int and double overloads wrap the operand in a temporary number and share the path of the
// XNumber overload, so both follow the same overflow and fallback rules.
XNumber* XNumber::operator+(int32_t right) { return Arith(*this, IntOperand(right), kOpAdd); }
XNumber* XNumber::operator+(double right) { return Arith(*this, DoubleOperand(right), kOpAdd); }
XNumber* XNumber::operator-(XNumber& right) { return Arith(*this, right, kOpSubtract); }
XNumber* XNumber::operator-(int32_t right) { return Arith(*this, IntOperand(right), kOpSubtract); }
XNumber* XNumber::operator-(double right) { return Arith(*this, DoubleOperand(right), kOpSubtract); }
XNumber* XNumber::operator*(XNumber& right) {
    // Arith tests the flag again; this earlier test also keeps the trace lines from being written
    // when a stop is already requested.
    if (NumberStopRequested()) return new XNumber(*this);
    NumberTrace("XNumber: operator*(XNumber&) : start");
    XNumber* result = Arith(*this, right, kOpMultiply);
    NumberTrace("XNumber: operator*(XNumber&) : finish");
    return result;
}
XNumber* XNumber::operator*(int32_t right) { return Arith(*this, IntOperand(right), kOpMultiply); }
XNumber* XNumber::operator/(XNumber& right) { return Arith(*this, right, kOpDivide); }
XNumber* XNumber::operator/(int32_t right) { return Arith(*this, IntOperand(right), kOpDivide); }
XNumber* XNumber::operator%(XNumber& right) { return Arith(*this, right, kOpRemainder); }
XNumber* XNumber::operator^(XNumber& right) { return Arith(*this, right, kOpPower); }
XNumber* XNumber::operator^(int32_t right) { return Arith(*this, IntOperand(right), kOpPower); }

XNumber* XNumber::operator-() {
    // During a stop the copy keeps its sign: the operand comes back, not its negation.
    if (NumberStopRequested()) return new XNumber(*this);
    return Negated(this);
}

// Does not test the stop flag itself; callers that must give false during a stop test it before
// calling.
bool XNumber::IsTrue() const {
    switch (type) {
    case TypeInt:
        switch (subtype) {
        case SubInt: return intValue != 0;
        case SubUInt: return uintValue != 0;
        case SubLong: return longValue != 0;
        case SubULong: return ulongValue != 0;
        case SubInt64: return int64Value != 0;
        case SubUInt64: return uint64Value != 0;
        // Any other subtype of an integer number is judged by its double field.
        default: return doubleValue != 0;
        }
    // Both 0.0 and -0.0 are false, while a NaN is true because it compares unequal to 0.
    case TypeDouble: return doubleValue != 0;
    case TypeIntFraction: return intFraction && IntFractionIsTrue(*intFraction);
    case TypeExtFraction: return ExtFractionIsTrue(extFraction);
    case TypeExtNumber: return extNumber && !ExtremIsZero(extNumber);
    default: return false;
    }
}

bool XNumber::operator!() const {
    if (NumberStopRequested()) return false;
    // Relies on the order of the type constants from TypeInt to TypeExtNumber. A type outside that
    // range gives false here and false from IsTrue, so !x is not simply the opposite of IsTrue;
    // the same holds during a stop.
    if (type < TypeInt || type > TypeExtNumber) return false;
    return !IsTrue();
}

// As with any overloaded &&, both operand expressions are already evaluated before the call; only
// the truth test of the right side is skipped when the left is false.
bool XNumber::operator&&(XNumber& right) { return NumberTruth(*this) && right.IsTrue(); }
bool XNumber::operator&&(int32_t right) { return NumberTruth(*this) && right != 0; }
bool XNumber::operator&&(double right) { return NumberTruth(*this) && right != 0; }
bool XNumber::operator&&(IntFraction& right) { return NumberTruth(*this) && IntFractionIsTrue(right); }
bool XNumber::operator&&(ExtremNumber& right) { return NumberTruth(*this) && !ExtremIsZero(&right); }
// The flag is tested ahead of the whole disjunction. Using NumberTruth for the left side alone
// would let a true right operand give true during a stop.
bool XNumber::operator||(XNumber& right) { return !NumberStopRequested() && (IsTrue() || right.IsTrue()); }
bool XNumber::operator||(int32_t right) { return !NumberStopRequested() && (IsTrue() || right != 0); }
bool XNumber::operator||(double right) { return !NumberStopRequested() && (IsTrue() || right != 0); }
bool XNumber::operator||(IntFraction& right) {
    return !NumberStopRequested() && (IsTrue() || IntFractionIsTrue(right));
}
bool XNumber::operator||(ExtremNumber& right) { return !NumberStopRequested() && (IsTrue() || !ExtremIsZero(&right)); }

namespace {

// The number gets its own heap copy of the fraction, so it never points into the caller's object.
XNumber IntFractionOperand(const IntFraction& f) {
    XNumber n;
    n.type = XNumber::TypeIntFraction;
    n.intFraction = new IntFraction(f);
    return n;
}

}  // namespace

// The last argument selects the operation: true for &, false for |. The other overloads convert
// their operand and come back to these two.
XNumber* XNumber::operator&(const XNumber& right) const { return tv::xnum::BitwiseOfValues(*this, right, true); }
XNumber* XNumber::operator&(int32_t right) const { return *this & IntOperand(right); }
XNumber* XNumber::operator&(double right) const { return *this & DoubleOperand(right); }
XNumber* XNumber::operator&(const IntFraction& right) const { return *this & IntFractionOperand(right); }
XNumber* XNumber::operator|(const XNumber& right) const { return tv::xnum::BitwiseOfValues(*this, right, false); }
XNumber* XNumber::operator|(int32_t right) const { return *this | IntOperand(right); }
XNumber* XNumber::operator|(double right) const { return *this | DoubleOperand(right); }
XNumber* XNumber::operator|(const IntFraction& right) const { return *this | IntFractionOperand(right); }

XNumber& XNumber::operator+=(XNumber& right) {
    // Adding zero is skipped, so the number keeps its value and its type without a calculation.
    // During a stop ArithInPlace changes nothing, whatever this comparison gives.
    if (!(right == int32_t(0))) ArithInPlace(*this, right, kOpAdd);
    return *this;
}
XNumber& XNumber::operator+=(const int32_t& right) {
    if (right != 0) ArithInPlace(*this, IntOperand(right), kOpAdd);
    return *this;
}
XNumber& XNumber::operator+=(const double& right) {
    // A NaN is unequal to 0 and therefore still goes through the calculation.
    if (right != 0) ArithInPlace(*this, DoubleOperand(right), kOpAdd);
    return *this;
}
XNumber& XNumber::operator-=(XNumber& right) {
    // Subtracting zero takes the same shortcut as adding it.
    if (!(right == int32_t(0))) ArithInPlace(*this, right, kOpSubtract);
    return *this;
}
XNumber& XNumber::operator-=(const int32_t& right) {
    if (right != 0) ArithInPlace(*this, IntOperand(right), kOpSubtract);
    return *this;
}
XNumber& XNumber::operator-=(const double& right) {
    if (right != 0) ArithInPlace(*this, DoubleOperand(right), kOpSubtract);
    return *this;
}
XNumber& XNumber::operator*=(XNumber& right) {
    // No shortcut for a zero operand here, since multiplying by 0 changes the value. The same goes
    // for the division, power and remainder forms below, whose zero cases are left to
    // CalculateNumber.
    ArithInPlace(*this, right, kOpMultiply);
    return *this;
}
XNumber& XNumber::operator*=(const int32_t& right) {
    ArithInPlace(*this, IntOperand(right), kOpMultiply);
    return *this;
}
XNumber& XNumber::operator/=(XNumber& right) {
    ArithInPlace(*this, right, kOpDivide);
    return *this;
}
XNumber& XNumber::operator/=(const int32_t& right) {
    ArithInPlace(*this, IntOperand(right), kOpDivide);
    return *this;
}
XNumber& XNumber::operator/=(const double& right) {
    ArithInPlace(*this, DoubleOperand(right), kOpDivide);
    return *this;
}
XNumber& XNumber::operator^=(XNumber& right) {
    ArithInPlace(*this, right, kOpPower);
    return *this;
}
XNumber& XNumber::operator%=(XNumber& right) {
    ArithInPlace(*this, right, kOpRemainder);
    return *this;
}

// ================================================================= ExtFraction

namespace {

// Takes ownership of what a fraction kernel returned and hands it back by value. A null pointer
// becomes a default fraction with errorFlag 1, which is how callers can tell that the kernel made
// nothing.
ExtFraction TakeFraction(ExtFraction* made) {
    std::unique_ptr<ExtFraction> owned(made);
    ExtFraction result;
    if (owned) {
        result = *owned;
        // Copied on its own, so the flag reaches the result without depending on what the
        // assignment carries over.
        result.errorFlag = owned->errorFlag;
    } else {
        result.errorFlag = 1;
    }
    return result;
}

}  // namespace

// The right operand is a by-value parameter, so the kernel gets the address of a private copy and
// the caller's fraction is out of its reach.
ExtFraction ExtFraction::operator+(ExtFraction right) { return TakeFraction(ExtFractionAdd(this, &right)); }
ExtFraction ExtFraction::operator-(ExtFraction right) { return TakeFraction(ExtFractionSubtract(this, &right)); }
ExtFraction ExtFraction::operator*(ExtFraction right) { return TakeFraction(ExtFractionMultiply(this, &right)); }
ExtFraction ExtFraction::operator/(ExtFraction right) { return TakeFraction(ExtFractionDivide(this, &right)); }
ExtFraction ExtFraction::operator^(ExtFraction right) { return TakeFraction(ExtFractionPower(this, &right)); }

ExtFraction ExtFraction::operator%(ExtFraction right) {
    // a - b * trunc(a / b): the quotient's whole part with the quotient's
    // sign is the truncated quotient, so the remainder has the sign of a.
    std::unique_ptr<ExtFraction> q(ExtFractionDivide(this, &right));
    if (!q) return TakeFraction(nullptr);
    ExtFraction w;
    if (q->whole) {
        w.SetExtremNumber(q->whole);
        // The whole part is stored without the quotient's sign, so the sign has to be put back
        // before multiplying.
        if (q->sign < 0) w.Negate();
    } else {
        // No whole part means a truncated quotient of 0: the product is then 0 and the remainder
        // is the left operand, as in 1/2 % 3 = 1/2.
        w.SetInt(0);
    }
    std::unique_ptr<ExtFraction> p(ExtFractionMultiply(&w, &right));
    // A step that gives no fraction ends the remainder with the error flag set, as the missing
    // quotient does above.
    if (!p) return TakeFraction(nullptr);
    return TakeFraction(ExtFractionSubtract(this, p.get()));
}
