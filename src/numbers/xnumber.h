// XNumber: the numeric value a script variable holds.
//
// One value of one of five types: a machine integer of one of six subtypes
// (signed and unsigned 32 and 64 bits; `long` and `unsigned long` are 32
// bits wide and have slots of their own), a double, an integer fraction, an
// extended fraction or an extreme number. Assignment from other values and
// from text, conversions, display text, in-place increment, negation and
// rounding, two-operand arithmetic with the machine-number overflow rules
// and their fallbacks, type change and comparison.
//
// A value owns its fraction and extreme-number objects; copying copies them.
// Operations never change their operands: results are new values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "digits/extremnumber.h"

class IntFraction;
class ExtFraction;

// Operation codes of two-operand arithmetic (doubles, as the operators pass them).
inline constexpr double kOpLogarithm = -3;
inline constexpr double kOpDivide = -2;
inline constexpr double kOpSubtract = -1;
inline constexpr double kOpRemainder = -0.5;
inline constexpr double kOpAdd = 1;
inline constexpr double kOpMultiply = 2;
inline constexpr double kOpPower = 3;

// Comparison codes.
inline constexpr double kCmpNotEqual = -2;
inline constexpr double kCmpLess = -1;
inline constexpr double kCmpEqual = 0;
inline constexpr double kCmpGreater = 1;
inline constexpr double kCmpZero = 2;
inline constexpr double kCmpGreaterEqual = 3;
inline constexpr double kCmpLessEqual = 4;

class XNumber : public ExtraObjectClone {
public:
    enum Type : int32_t { TypeInt = 0, TypeDouble = 1, TypeIntFraction = 2, TypeExtFraction = 3, TypeExtNumber = 4 };
    enum Subtype : int32_t {
        SubInt = 0,     // int
        SubUInt = 1,    // unsigned int
        SubLong = 2,    // long (32-bit)
        SubULong = 3,   // unsigned long (32-bit)
        SubInt64 = 4,   // long long
        SubUInt64 = 5,  // unsigned long long
    };

    int32_t type = TypeInt;
    int32_t intValue = 0;
    uint32_t uintValue = 0;
    int32_t longValue = 0;
    uint32_t ulongValue = 0;
    int64_t int64Value = 0;
    uint64_t uint64Value = 0;
    double doubleValue = 0;
    int32_t subtype = SubInt;
    IntFraction* intFraction = nullptr;  // owned; value of type intfraction
    ExtremNumber* extNumber = nullptr;   // owned; value of type extnumber
    ExtFraction* extFraction = nullptr;  // owned; value of type extfraction
    uint8_t builtinConstant = 0;         // pi, e and marked constants
    uint8_t reservedFlag = 0;

    XNumber() = default;
    // A deep copy of everything, the built-in constant flag included.
    XNumber(const XNumber& other);
    ~XNumber() override;

    // Assignments (all through SetValue: nothing changes while the stop flag
    // is set; the built-in constant flag is not taken over).
    XNumber& operator=(const XNumber& other);
    XNumber& operator=(const ExtremNumber& x);
    XNumber& operator=(int32_t v);
    XNumber& operator=(double v);
    XNumber& operator=(const char* text);
    XNumber& operator=(uint32_t v);  // type int, subtype unsigned int
    void AssignLong(int32_t v);      // type int, subtype long (32-bit)
    void AssignULong(uint32_t v);    // type int, subtype unsigned long (32-bit)

    // Convenience makers (tests and callers that build values directly).
    static XNumber MakeInt(int32_t subtypeOfValue, int64_t value);  // value cast to the subtype's width
    static XNumber MakeUInt64(uint64_t value);
    static XNumber MakeDouble(double value);

    // Stores value in the slot of the given subtype (cast to its width) and
    // makes this an int of that subtype; other objects are released.
    void SetMachineInt(int32_t newSubtype, int64_t value);
    void SetUInt64(uint64_t value);
    void SetDouble(double value);
    // This number becomes what assigning source would make of it (its
    // value, the constant mark dropped), taking source's objects over
    // instead of copying them: source is left without them. Unlike the
    // assignments, the stop flag is the caller's to test.
    void AssignTaken(XNumber& source);
    // This number becomes what assigning a fresh int (subtype int) or
    // double leaves: that slot set, every other slot and flag zero, no
    // objects. (Assignment from a computed plain number, without the copy.)
    void AssignPlainInt(int32_t value) {
        ClearForPlain();
        intValue = value;
    }
    void AssignPlainDouble(double value) {
        ClearForPlain();
        type = TypeDouble;
        doubleValue = value;
    }
    // Releases the fraction and extreme-number objects and zeroes every slot.
    void Reset();
    // A result without a value: the type of an extreme number that holds
    // none. A power gives it where no real value exists or where its value
    // would pass the size limit of a number; the operators of script values
    // make it the undefined value (isset gives 0).
    void SetNoValue() {
        Reset();
        type = TypeExtNumber;
    }
    // Also a fraction value without its fraction: either is no value.
    bool HasNoValue() const {
        return (type == TypeExtNumber && !extNumber) || (type == TypeIntFraction && !intFraction);
    }

    // A running total, this = this + right, for a value that holds an
    // extreme number and nothing else (as an operator's result does) and an
    // extreme right operand while extreme numbers are on and no stop is
    // asked: CanAddInPlace says whether that holds. AddInPlace then writes
    // the sum into this value's own number (its digit arrays where the
    // sum's digits lie where its digits do) and returns null: this value is
    // what assigning the result of this + right would leave. Otherwise this
    // value is unchanged and the value this + right makes is returned (the
    // caller's; a failure reported as the operator reports it).
    bool CanAddInPlace(const XNumber& right) const;
    XNumber* AddInPlace(const XNumber& right);
    // CanAddInPlace, and AddInPlace is sure to write the sum into this
    // value with no issue reported (unless a stop ends it).
    bool AddStaysInPlace(const XNumber& right) const;

    // The exact value of an integer (any subtype); 0 for other types.
    __int128 IntegerValue() const;
    bool IsInteger() const { return type == TypeInt; }

    // --- Assignment -------------------------------------------------------
    // destination = source: a copy of a number (assigning a number to itself
    // keeps it), an int32 (in the `int` slot), a double, an extreme number,
    // a zero-terminated ANSI text read as a number. Nothing while the stop
    // flag is set; a failure leaves a zero and reports an issue.
    static void SetValue(XNumber* destination, const XNumber& source);
    static void SetValue(XNumber* destination, int32_t source);
    static void SetValue(XNumber* destination, double source);
    static void SetValue(XNumber* destination, const ExtremNumber& source);
    static void SetValue(XNumber* destination, const char* text);
    // Assignment from text (kind 6).
    void SetText(const std::string& text);

    // --- Conversions (the number is not changed) --------------------------
    void ToInt(int32_t* result) const;
    int32_t GetInt() const;
    void ToInt64(int64_t* result) const;
    void ToDouble(double* result) const;
    double GetDouble() const;
    void ToExtremNumber(ExtremNumber* target) const;
    void ToExtFraction(ExtFraction* target) const;
    void ToIntFraction(IntFraction* target) const;

    // The text shown for the number: a new zero-terminated buffer (new[])
    // owned by the caller; nullptr while the stop flag is set.
    void GetValue(char** result, bool fullPrecision, bool withExponent, int32_t digitCount) const;
    std::string GetText(bool fullPrecision = false, bool withExponent = false, int32_t digitCount = 0) const;

    // --- In-place operations ----------------------------------------------
    // ++ (step 1) and -- (step -1): a machine number steps in its own slot;
    // with extreme numbers on, a step the overflow rules judge an overflow
    // (or whose operand the upper limit replaces) is made as += 1 or -= 1
    // makes it. Without extreme numbers an int wraps round its subtype.
    void Increment(int32_t step);
    // In place; a negation that leaves its subtype (the most negative value,
    // an unsigned one other than 0) goes on as 0 - x with extreme numbers on.
    void Negate();
    void Round(bool ceiling);
    void ChangeType(int32_t newType);

    // --- Two-operand arithmetic ---------------------------------------------
    // *result receives a new value (an existing one is released) holding
    // left op right. Neither operand is changed.
    static void CalculateNumber(XNumber** result, const XNumber* left, const XNumber& right, double code);
    // Convenience: a new value left op right (both numbers).
    static XNumber* Calculate(const XNumber& left, const XNumber& right, double code);
    // left op right (add, subtract, multiply, divide, remainder) of two
    // machine integers, where the overflow rules let it pass (or extreme
    // numbers are off), no upper limit replaces an operand and no trace is
    // written: result (a new, untouched value, neither operand) becomes what
    // CalculateNumber makes then. False, with result untouched, otherwise.
    static bool MachineIntegerOperation(XNumber& result, const XNumber& left, const XNumber& right, double code);
    // 1 and -1 have their powers however large the exponent: true, with
    // *value 1 or -1, when base is 1 (any exponent) or -1 with a whole
    // exponent (its parity read exactly, also where a double of it would
    // be even: 2^64 - 1, 10^20 + 1). The powers formed in doubles (machine
    // numbers, extreme numbers off) take it so; false for any other base.
    static bool UnitPower(const XNumber& base, const XNumber& exponent, double* value);

    // The overflow rules: 0 none, 1 integer overflow, 2 double-range
    // overflow. May widen 32-bit integer operands to 64 bits in place.
    static int32_t check_overflow(XNumber* left, XNumber* right, int32_t op);

    // --- Negation and comparison ------------------------------------------
    static XNumber* Negated(const XNumber* source);
    // This number against right by the comparison code (kCmp...); kCmpZero
    // asks whether this number is zero (right is not read). False while the
    // stop flag is set.
    bool CompareInt(int32_t right, double code) const;
    bool CompareDouble(double right, double code) const;
    bool CompareExtremNumber(const ExtremNumber& right, double code) const;
    bool CompareIntFraction(const IntFraction& right, double code) const;
    bool CompareNumber(const XNumber& right, double code) const;

    // --- Operators (numberoperators.cpp) ----------------------------------
    // Every operator tests the stop flag first. Arithmetic returns a new
    // number the caller owns (left op right through CalculateNumber); while
    // the stop flag is set it returns a new unchanged copy of the left
    // operand, so the caller always owns what it gets.
    XNumber* operator+(XNumber& right);
    XNumber* operator+(int32_t right);
    XNumber* operator+(double right);
    XNumber* operator-(XNumber& right);
    XNumber* operator-(int32_t right);
    XNumber* operator-(double right);
    XNumber* operator*(XNumber& right);
    XNumber* operator*(int32_t right);
    XNumber* operator/(XNumber& right);
    XNumber* operator/(int32_t right);
    XNumber* operator%(XNumber& right);
    XNumber* operator^(XNumber& right);
    XNumber* operator^(int32_t right);
    XNumber* operator-();  // a new negated copy

    // Logical operators by the truth of both numbers (a number is true when
    // its value is not zero, for every type); false while stopped.
    bool operator!() const;
    bool operator&&(XNumber& right);
    bool operator&&(int32_t right);
    bool operator&&(double right);
    bool operator&&(IntFraction& right);
    bool operator&&(ExtremNumber& right);
    bool operator||(XNumber& right);
    bool operator||(int32_t right);
    bool operator||(double right);
    bool operator||(IntFraction& right);
    bool operator||(ExtremNumber& right);
    // True when the value is not zero (integer slot of the subtype, double,
    // fractions and extreme numbers by value).
    bool IsTrue() const;

    // Bitwise and and or: a new number the caller owns (neither operand
    // changes), the operation on the whole parts of the two values (each
    // cut toward zero, negative ones in two's complement of unlimited
    // width, so -1 has every bit set), the same in either order. The kind:
    // an extreme number when either operand is an extreme number or an
    // extended fraction and extreme numbers are on, else a double when
    // either is one (or an extreme operand is there with them off), else a
    // whole number of the kind + gives the pair, or long long, or unsigned
    // long long where the value needs it. An operand without a whole part
    // (a NaN or infinite double) or one past the size limit of a number
    // gives no value with a warning. While stopped: a copy of this number.
    XNumber* operator&(const XNumber& right) const;
    XNumber* operator&(int32_t right) const;
    XNumber* operator&(double right) const;
    XNumber* operator&(const IntFraction& right) const;
    XNumber* operator|(const XNumber& right) const;
    XNumber* operator|(int32_t right) const;
    XNumber* operator|(double right) const;
    XNumber* operator|(const IntFraction& right) const;

    // Compound assignment: this number becomes this op right. Adding or
    // subtracting zero leaves the number as it was, type included.
    XNumber& operator+=(XNumber& right);
    XNumber& operator+=(const int32_t& right);
    XNumber& operator+=(const double& right);
    XNumber& operator-=(XNumber& right);
    XNumber& operator-=(const int32_t& right);
    XNumber& operator-=(const double& right);
    XNumber& operator*=(XNumber& right);
    XNumber& operator*=(const int32_t& right);
    XNumber& operator/=(XNumber& right);
    XNumber& operator/=(const int32_t& right);
    XNumber& operator/=(const double& right);
    XNumber& operator^=(XNumber& right);
    XNumber& operator%=(XNumber& right);

    // --- Byte form ----------------------------------------------------------
    uint8_t* WriteBytes(int32_t* length) override;
    // Fills this number from a form of at most available bytes; *consumed
    // receives the bytes read. False for a form that runs past the input.
    bool ReadBytes(const uint8_t* bytes, size_t available, int32_t* consumed);

private:
    // An int 0 in every machine field (the objects are the caller's).
    void ZeroPlainFields() {
        type = TypeInt;
        subtype = SubInt;
        intValue = 0;
        uintValue = 0;
        longValue = 0;
        ulongValue = 0;
        int64Value = 0;
        uint64Value = 0;
        doubleValue = 0;
    }
    void ClearForPlain() {
        if (extNumber || intFraction || extFraction) ReleaseObjects();
        ZeroPlainFields();
        builtinConstant = 0;
        reservedFlag = 0;
    }
    static int32_t CheckOverflowBody(XNumber* left, XNumber* right, int32_t op);
    // Parts that touch fractions and extreme numbers (xnumberobjects.cpp).
    void ReleaseObjects();
    void ReleaseIntFractionAndExtreme();
    // The kind and the plain values, the objects left to the caller.
    void CopyPlainFields(const XNumber& other);
    void CopyFrom(const XNumber& other);
    // As CopyFrom, but other's objects are taken over (other keeps none).
    void TakeFrom(XNumber& other);
    void AssignExtremNumber(const ExtremNumber& source);
    void AssignExtremFromText(const std::string& lowerText);
    int32_t ObjectToInt() const;
    double ObjectToDouble() const;
    void IncrementObject(int32_t step);
    void NegateObject();
    void RoundObject(bool ceiling);
    void ChangeToIntFraction();
    void ChangeToExtNumber();
    bool IsZeroValue() const;
    int OrderWithObjects(const XNumber& right) const;  // a tv::xnum::Order
};
