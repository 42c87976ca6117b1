// Machine-number overflow rules: the range tests that decide, before a
// machine operation runs, whether it would leave the range of its types.
//
// Every test judges one "range class" (signed 32, unsigned 32, signed 64,
// unsigned 64, double) and only the four codes add (1), subtract (-1),
// multiply (2) and divide (-2); every other code (remainder 0, power 3, ...)
// never overflows. The integer classes are evaluated exactly in 128-bit
// arithmetic, so no test can itself overflow or trap.
#pragma once

#include <cstdint>

// Operation codes of the tests (the arithmetic passes its double code
// truncated toward zero, so the remainder -0.5 arrives as 0).
inline constexpr int kOverflowOpAdd = 1;
inline constexpr int kOverflowOpSubtract = -1;
inline constexpr int kOverflowOpMultiply = 2;
inline constexpr int kOverflowOpDivide = -2;
inline constexpr int kOverflowOpRemainder = 0;
inline constexpr int kOverflowOpPower = 3;

// Signed 32-bit class: int and long with each other.
bool OverflowInt32Int32(int32_t a, int32_t b, int op);
bool OverflowInt32Long(int32_t a, int32_t b, int op);
bool OverflowLongInt32(int32_t a, int32_t b, int op);
bool OverflowLongLong(int32_t a, int32_t b, int op);

// Unsigned 32-bit class: 32-bit pairs with an unsigned operand.
bool OverflowInt32UInt32(int32_t a, uint32_t b, int op);
bool OverflowInt32ULong(int32_t a, uint32_t b, int op);
bool OverflowUInt32Int32(uint32_t a, int32_t b, int op);
bool OverflowUInt32UInt32(uint32_t a, uint32_t b, int op);
bool OverflowUInt32Long(uint32_t a, int32_t b, int op);
bool OverflowLongUInt32(int32_t a, uint32_t b, int op);
bool OverflowLongULong(int32_t a, uint32_t b, int op);
bool OverflowULongLong(uint32_t a, int32_t b, int op);

// Signed 64-bit class: a 32-bit kind with long long, or two long longs.
bool OverflowInt32Int64(int32_t a, int64_t b, int op);
bool OverflowLongInt64(int32_t a, int64_t b, int op);
bool OverflowUInt32Int64(uint32_t a, int64_t b, int op);
bool OverflowInt64Int32(int64_t a, int32_t b, int op);
bool OverflowInt64Long(int64_t a, int32_t b, int op);
bool OverflowInt64UInt32(int64_t a, uint32_t b, int op);
bool OverflowInt64Int64(int64_t a, int64_t b, int op);

// Unsigned 64-bit class: any pair with unsigned long long.
bool OverflowInt32UInt64(int32_t a, uint64_t b, int op);
bool OverflowLongUInt64(int32_t a, uint64_t b, int op);
bool OverflowUInt32UInt64(uint32_t a, uint64_t b, int op);
bool OverflowInt64UInt64(int64_t a, uint64_t b, int op);
bool OverflowUInt64Int32(uint64_t a, int32_t b, int op);
bool OverflowUInt64UInt32(uint64_t a, uint32_t b, int op);
bool OverflowUInt64Long(uint64_t a, int32_t b, int op);
bool OverflowUInt64Int64(uint64_t a, int64_t b, int op);
bool OverflowUInt64UInt64(uint64_t a, uint64_t b, int op);

// Double class: a double with a double or with an integer (taken as double,
// unsigned kinds by their unsigned value).
bool OverflowInt32Double(int32_t a, double b, int op);
bool OverflowUInt32Double(uint32_t a, double b, int op);
bool OverflowLongDouble(int32_t a, double b, int op);
bool OverflowInt64Double(int64_t a, double b, int op);
bool OverflowUInt64Double(uint64_t a, double b, int op);
bool OverflowDoubleInt32(double a, int32_t b, int op);
bool OverflowDoubleUInt32(double a, uint32_t b, int op);
bool OverflowDoubleLong(double a, int32_t b, int op);
bool OverflowDoubleInt64(double a, int64_t b, int op);
bool OverflowDoubleUInt64(double a, uint64_t b, int op);
bool OverflowDoubleDouble(double a, double b, int op);

// Extreme-double class: the double rule judged on the extreme operand's own
// value, so that a number beyond the double range needs no conversion.
class ExtremNumber;
bool OverflowDoubleExtremNumber(double a, const ExtremNumber& b, int op);
bool OverflowExtremNumberDouble(const ExtremNumber& a, double b, int op);

// The overflow test of two integer fractions (whole part, numerator,
// denominator of each; a denominator of 0 counts as 1): true when forming an
// improper numerator, cross-multiplying it or combining the two by op
// overflows signed 32 bits. Signs take no part. The integer-fraction class
// forwards its CheckOverflow to this.
bool CheckIntFractionOverflow(int32_t wholeA, int32_t numA, int32_t denA, int32_t wholeB, int32_t numB, int32_t denB,
                              int op);

// base raised to exponent by repeated multiplication in 64 bits; 1 for an
// exponent of 0 or below, except 0^0, which is 0 as it is for every kind of
// number. When the true power leaves the signed 64-bit range *overflow (if
// given) is set and the wrapped product is returned.
int64_t PowerInt64(int64_t base, int64_t exponent, bool* overflow = nullptr);

// x raised to y in doubles, as every machine path of a power forms it: the
// C library's pow, but 0^0 (of either zero's sign) is 0, as the extreme
// numbers' power gives it, so that one power has one answer for every kind
// of operand.
double MachinePower(double x, double y);

namespace tv::overflow {

// Limits of the double class: both stop short of the true double range.
inline constexpr double kDoubleLimit = 1.7e308;
inline constexpr double kTinyLimit = 1.7e-308;

// Integer subtypes as the numeric value numbers them.
enum IntKind : int { KindInt = 0, KindUInt = 1, KindLong = 2, KindULong = 3, KindInt64 = 4, KindUInt64 = 5 };

inline bool IsUnsignedKind(int kind) { return kind == KindUInt || kind == KindULong || kind == KindUInt64; }
inline bool Is64BitKind(int kind) { return kind == KindInt64 || kind == KindUInt64; }

// The class rules on exact values. value is the mathematical value of the
// operand in its own kind.
bool SignedRule(__int128 a, __int128 b, __int128 limit, int op);
bool UnsignedRule(__int128 a, __int128 b, int bits, int op);

// The double class rule: a result beyond +-kDoubleLimit, or a non-zero
// result inside (-kTinyLimit, kTinyLimit). Also evaluated on long doubles
// that approximate extreme numbers, hence the template.
template <typename F>
bool DoubleRangeRule(F a, F b, int op) {
    const F D = kDoubleLimit;
    const F T = kTinyLimit;
    const F ma = a < 0 ? -a : a;
    const F mb = b < 0 ? -b : b;
    switch (op) {
    case kOverflowOpAdd:
        if (a == 0 || b == 0 || (a < 0) != (b < 0)) return false;
        return ma > D - mb;
    case kOverflowOpSubtract:
        if (a == 0 || b == 0 || (a < 0) == (b < 0)) return false;
        return ma > D - mb;
    case kOverflowOpMultiply:
        if (ma >= 1 && mb >= 1) return ma > D / mb;
        if (ma > 0 && ma < 1 && mb > 0 && mb < 1) return ma < T / mb;
        return false;
    case kOverflowOpDivide:
        if (b == 0) return true;
        return a != 0 && ma < mb * T;
    default: return false;
    }
}

inline bool DoubleRule(double a, double b, int op) { return DoubleRangeRule(a, b, op); }

// The pairwise test of two integer kinds (values given exactly): picks the
// class from the pair and applies its rule.
bool IntegerPairOverflow(int kindA, __int128 a, int kindB, __int128 b, int op);

// True when an integer of the given kind holds the value v.
bool KindHolds(int kind, __int128 v);

// The subtype two machine integers compute in (left row, right column): the
// kind of their sum, difference, product and remainder.
int ResultKind(int kindA, int kindB);

// True when the exact sum, difference, product or remainder of a and b lies
// outside the range of ResultKind(kindA, kindB). The class rules leave this
// open where a negative operand meets an unsigned one (-10 + 4u, a negative
// sum, passes the unsigned class's add rule) or an unsigned 32-bit value at
// or above 2^31 meets a signed long (the result kind is the long); a result
// there would wrap round its kind. A remainder by zero is not judged here.
bool ResultLeavesKind(int kindA, __int128 a, int kindB, __int128 b, int op);

// The test the arithmetic asks before two machine integers compute: the
// class rule of the pair, or a result that leaves the kind it is computed in.
inline bool IntegerOperationOverflows(int kindA, __int128 a, int kindB, __int128 b, int op) {
    return IntegerPairOverflow(kindA, a, kindB, b, op) || ResultLeavesKind(kindA, a, kindB, b, op);
}

// The kinds two integer operands take when their first test fires.
int WidenedLeftKind(int left, int right);
int WidenedRightKind(int right);

}  // namespace tv::overflow
