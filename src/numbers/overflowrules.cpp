// Machine-number overflow rules (see overflowrules.h).
//
// Signed classes use a symmetric range [-L, L]; unsigned classes [0, U] with
// negative signed operands taken as their two's-complement value; the double
// class stops at 1.7e308 above and 1.7e-308 below. All comparisons are
// strict. Cost: O(1) per test.
#include "numbers/overflowrules.h"

#include <climits>
#include <cmath>
#include <cstdint>

namespace tv::overflow {
namespace {

using i128 = __int128;
using u128 = unsigned __int128;

constexpr i128 kSigned32Limit = 0x7FFFFFFF;
constexpr i128 kSigned64Limit = 0x7FFFFFFFFFFFFFFFLL;

i128 Magnitude(i128 v) { return v < 0 ? -v : v; }

int SignOf(i128 v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// Truncating quotient (both operands exact; b is never zero here).
i128 TruncDiv(i128 a, i128 b) { return a / b; }

}  // namespace

bool SignedRule(i128 a, i128 b, i128 limit, int op) {
    switch (op) {
    case kOverflowOpAdd:
        if (a == 0 || b == 0 || SignOf(a) != SignOf(b)) return false;
        return Magnitude(a) > limit - Magnitude(b);
    case kOverflowOpSubtract:
        // 0 - b is -b: only the most negative value of a two's-complement
        // class (beyond the symmetric range) has no negation inside it.
        if (a == 0) return Magnitude(b) > limit;
        if (b == 0 || SignOf(a) == SignOf(b)) return false;
        return Magnitude(a) > limit - Magnitude(b);
    case kOverflowOpMultiply:
        if (a == 0 || b == 0) return false;
        if (a > 0 && b > 0) return a > TruncDiv(limit, b);
        if (a > 0 && b < 0) return a > TruncDiv(-limit, b);
        if (a < 0 && b > 0) return a < TruncDiv(-limit, b);
        return Magnitude(a) > TruncDiv(limit, Magnitude(b));
    case kOverflowOpDivide: return b == 0;
    default: return false;
    }
}

bool UnsignedRule(i128 a, i128 b, int bits, int op) {
    const u128 modulus = u128(1) << bits;
    const u128 limit = modulus - 1;
    // Two's-complement value of the class width.
    const u128 ua = u128(a) & limit;
    const u128 ub = u128(b) & limit;
    switch (op) {
    case kOverflowOpAdd:
        // A signed operand must be positive and an unsigned one nonzero.
        if (a <= 0 || b <= 0) return false;
        return ua > limit - ub;
    case kOverflowOpSubtract:
        // A negative difference leaves the class, also when the left operand
        // is zero (0 - 5 would wrap to a huge value).
        return ua < ub;
    case kOverflowOpMultiply:
        if (ua == 0 || ub == 0) return false;
        return ua > limit / ub;
    case kOverflowOpDivide: return ub == 0;
    default: return false;
    }
}

bool IntegerPairOverflow(int kindA, i128 a, int kindB, i128 b, int op) {
    if (kindA == KindUInt64 || kindB == KindUInt64) return UnsignedRule(a, b, 64, op);
    if (kindA == KindInt64 || kindB == KindInt64) return SignedRule(a, b, kSigned64Limit, op);
    if (IsUnsignedKind(kindA) || IsUnsignedKind(kindB)) return UnsignedRule(a, b, 32, op);
    return SignedRule(a, b, kSigned32Limit, op);
}

bool KindHolds(int kind, i128 v) {
    switch (kind) {
    case KindInt:
    case KindLong: return v >= INT32_MIN && v <= INT32_MAX;
    case KindUInt:
    case KindULong: return v >= 0 && v <= UINT32_MAX;
    case KindInt64: return v >= INT64_MIN && v <= INT64_MAX;
    default: return v >= 0 && v <= i128(UINT64_MAX);
    }
}

int ResultKind(int kindA, int kindB) {
    static constexpr int kResult[6][6] = {
        {KindInt, KindUInt, KindLong, KindULong, KindInt64, KindUInt64},
        {KindInt64, KindUInt, KindLong, KindULong, KindInt64, KindUInt64},
        {KindInt64, KindLong, KindLong, KindULong, KindInt64, KindUInt64},
        {KindInt64, KindULong, KindULong, KindULong, KindInt64, KindUInt64},
        {KindInt64, KindInt64, KindInt64, KindInt64, KindInt64, KindUInt64},
        {KindUInt64, KindUInt64, KindUInt64, KindUInt64, KindUInt64, KindUInt64},
    };
    if (kindA < 0 || kindA > 5 || kindB < 0 || kindB > 5) return KindInt;
    return kResult[kindA][kindB];
}

bool ResultLeavesKind(int kindA, i128 a, int kindB, i128 b, int op) {
    // The exact result as a sign and a magnitude: the operands are below
    // 2^64 in magnitude, so a product's magnitude fits 128 unsigned bits.
    bool negative = false;
    u128 magnitude = 0;
    auto set = [&](i128 v) {
        negative = v < 0;
        magnitude = negative ? u128(0) - u128(v) : u128(v);
    };
    switch (op) {
    case kOverflowOpAdd: set(a + b); break;
    case kOverflowOpSubtract: set(a - b); break;
    case kOverflowOpMultiply:
        negative = (a < 0) != (b < 0) && a != 0 && b != 0;
        magnitude = u128(Magnitude(a)) * u128(Magnitude(b));
        break;
    case kOverflowOpRemainder:
        if (b == 0) return false;
        set(a % b);  // truncating: the sign of the dividend
        break;
    default: return false;
    }
    switch (ResultKind(kindA, kindB)) {
    case KindInt:
    case KindLong: return magnitude > (negative ? u128(1) << 31 : u128(INT32_MAX));
    case KindUInt:
    case KindULong: return negative ? magnitude != 0 : magnitude > UINT32_MAX;
    case KindInt64: return magnitude > (negative ? u128(1) << 63 : u128(INT64_MAX));
    default: return negative ? magnitude != 0 : magnitude > UINT64_MAX;
    }
}

int WidenedLeftKind(int left, int right) {
    switch (left) {
    case KindInt:
    case KindLong: return KindInt64;
    case KindUInt:
    case KindULong:
        // An unsigned 32-bit left operand stays unsigned unless the right
        // operand is a signed long or long long.
        return (right == KindLong || right == KindInt64) ? KindInt64 : KindUInt64;
    default: return left;
    }
}

int WidenedRightKind(int right) {
    switch (right) {
    case KindInt:
    case KindLong: return KindInt64;
    case KindUInt:
    case KindULong: return KindUInt64;
    default: return right;
    }
}

}  // namespace tv::overflow

using tv::overflow::DoubleRule;
using tv::overflow::IntegerPairOverflow;
using namespace tv::overflow;

#define TV_INT_PAIR(name, TA, KA, TB, KB) \
    bool name(TA a, TB b, int op) { return IntegerPairOverflow(KA, __int128(a), KB, __int128(b), op); }

TV_INT_PAIR(OverflowInt32Int32, int32_t, KindInt, int32_t, KindInt)
TV_INT_PAIR(OverflowInt32Long, int32_t, KindInt, int32_t, KindLong)
TV_INT_PAIR(OverflowLongInt32, int32_t, KindLong, int32_t, KindInt)
TV_INT_PAIR(OverflowLongLong, int32_t, KindLong, int32_t, KindLong)

TV_INT_PAIR(OverflowInt32UInt32, int32_t, KindInt, uint32_t, KindUInt)
TV_INT_PAIR(OverflowInt32ULong, int32_t, KindInt, uint32_t, KindULong)
TV_INT_PAIR(OverflowUInt32Int32, uint32_t, KindUInt, int32_t, KindInt)
TV_INT_PAIR(OverflowUInt32UInt32, uint32_t, KindUInt, uint32_t, KindUInt)
TV_INT_PAIR(OverflowUInt32Long, uint32_t, KindUInt, int32_t, KindLong)
TV_INT_PAIR(OverflowLongUInt32, int32_t, KindLong, uint32_t, KindUInt)
TV_INT_PAIR(OverflowLongULong, int32_t, KindLong, uint32_t, KindULong)
TV_INT_PAIR(OverflowULongLong, uint32_t, KindULong, int32_t, KindLong)

TV_INT_PAIR(OverflowInt32Int64, int32_t, KindInt, int64_t, KindInt64)
TV_INT_PAIR(OverflowLongInt64, int32_t, KindLong, int64_t, KindInt64)
TV_INT_PAIR(OverflowUInt32Int64, uint32_t, KindUInt, int64_t, KindInt64)
TV_INT_PAIR(OverflowInt64Int32, int64_t, KindInt64, int32_t, KindInt)
TV_INT_PAIR(OverflowInt64Long, int64_t, KindInt64, int32_t, KindLong)
TV_INT_PAIR(OverflowInt64UInt32, int64_t, KindInt64, uint32_t, KindUInt)
TV_INT_PAIR(OverflowInt64Int64, int64_t, KindInt64, int64_t, KindInt64)

TV_INT_PAIR(OverflowInt32UInt64, int32_t, KindInt, uint64_t, KindUInt64)
TV_INT_PAIR(OverflowLongUInt64, int32_t, KindLong, uint64_t, KindUInt64)
TV_INT_PAIR(OverflowUInt32UInt64, uint32_t, KindUInt, uint64_t, KindUInt64)
TV_INT_PAIR(OverflowInt64UInt64, int64_t, KindInt64, uint64_t, KindUInt64)
TV_INT_PAIR(OverflowUInt64Int32, uint64_t, KindUInt64, int32_t, KindInt)
TV_INT_PAIR(OverflowUInt64UInt32, uint64_t, KindUInt64, uint32_t, KindUInt)
TV_INT_PAIR(OverflowUInt64Long, uint64_t, KindUInt64, int32_t, KindLong)
TV_INT_PAIR(OverflowUInt64Int64, uint64_t, KindUInt64, int64_t, KindInt64)
TV_INT_PAIR(OverflowUInt64UInt64, uint64_t, KindUInt64, uint64_t, KindUInt64)

#undef TV_INT_PAIR

bool OverflowInt32Double(int32_t a, double b, int op) { return DoubleRule(double(a), b, op); }
bool OverflowUInt32Double(uint32_t a, double b, int op) { return DoubleRule(double(a), b, op); }
bool OverflowLongDouble(int32_t a, double b, int op) { return DoubleRule(double(a), b, op); }
bool OverflowInt64Double(int64_t a, double b, int op) { return DoubleRule(double(a), b, op); }
bool OverflowUInt64Double(uint64_t a, double b, int op) { return DoubleRule(double(a), b, op); }
bool OverflowDoubleInt32(double a, int32_t b, int op) { return DoubleRule(a, double(b), op); }
bool OverflowDoubleUInt32(double a, uint32_t b, int op) { return DoubleRule(a, double(b), op); }
bool OverflowDoubleLong(double a, int32_t b, int op) { return DoubleRule(a, double(b), op); }
bool OverflowDoubleInt64(double a, int64_t b, int op) { return DoubleRule(a, double(b), op); }
bool OverflowDoubleUInt64(double a, uint64_t b, int op) { return DoubleRule(a, double(b), op); }
bool OverflowDoubleDouble(double a, double b, int op) { return DoubleRule(a, b, op); }

bool CheckIntFractionOverflow(int32_t wholeA, int32_t numA, int32_t denA, int32_t wholeB, int32_t numB, int32_t denB,
                              int op) {
    if (denA == 0) denA = 1;
    if (denB == 0) denB = 1;
    // Each step is judged before it runs; the values carried on are exact
    // only when no earlier step fired, and the first firing step ends it.
    auto improper = [&](int32_t whole, int32_t num, int32_t den, int32_t otherDen, int32_t* cross) {
        if (OverflowInt32Int32(whole, den, kOverflowOpMultiply)) return true;
        const int32_t scaled = int32_t(int64_t(whole) * den);
        if (OverflowInt32Int32(scaled, num, kOverflowOpAdd)) return true;
        const int32_t numerator = int32_t(int64_t(scaled) + num);
        if (OverflowInt32Int32(numerator, otherDen, kOverflowOpMultiply)) return true;
        *cross = int32_t(int64_t(numerator) * otherDen);
        return false;
    };
    int32_t crossA = 0;
    int32_t crossB = 0;
    if (improper(wholeA, numA, denA, denB, &crossA)) return true;
    if (improper(wholeB, numB, denB, denA, &crossB)) return true;
    return OverflowInt32Int32(crossA, crossB, op);
}

int64_t PowerInt64(int64_t base, int64_t exponent, bool* overflow) {
    if (overflow) *overflow = false;
    if (base == 0 && exponent == 0) return 0;
    if (exponent <= 0) return 1;
    // The wrapped product, formed in unsigned 64 bits (a wrap is defined
    // there), by squaring: the same low 64 bits as repeated multiplication.
    uint64_t product = 1;
    uint64_t square = uint64_t(base);
    for (uint64_t rest = uint64_t(exponent); rest != 0; rest >>= 1) {
        if (rest & 1) product *= square;
        square *= square;
    }
    if (overflow && base != 0 && base != 1 && base != -1) {
        // |base| >= 2 leaves 64 bits within 63 steps, so this loop is short.
        __int128 exact = 1;
        for (int64_t i = 0; i < exponent; ++i) {
            exact *= base;
            if (exact > INT64_MAX || exact < INT64_MIN) {
                *overflow = true;
                break;
            }
        }
    }
    return int64_t(product);
}

double MachinePower(double x, double y) {
    if (x == 0 && y == 0) return 0;
    return std::pow(x, y);
}
