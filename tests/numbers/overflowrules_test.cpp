// Machine-number overflow rules: the range classes, the fraction test and
// the integer power, on values whose answers follow from exact arithmetic.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "numbers/overflowrules.h"

TEST(OverflowRules, SignedAndUnsignedClasses) {
    // Symmetric signed range: -2147483647 - 1 leaves it.
    EXPECT_TRUE(OverflowInt32Int32(2147483647, 1, 1));
    EXPECT_TRUE(OverflowInt32Int32(-2147483647, 1, -1));
    EXPECT_FALSE(OverflowInt32Int32(5, -3, -1));
    EXPECT_FALSE(OverflowInt32Int32(-5, 3, -1));
    EXPECT_FALSE(OverflowInt32Int32(-5, -3, -1));
    EXPECT_TRUE(OverflowInt32Int32(-65536, -65536, 2));
    EXPECT_FALSE(OverflowInt32Int32(-46340, 46340, 2));
    EXPECT_TRUE(OverflowInt32Int32(INT32_MIN, 1, 2));
    EXPECT_TRUE(OverflowInt64Int64(4294967296LL, 4294967296LL, 2));
    EXPECT_FALSE(OverflowInt64Int64(INT64_MAX, -1, 1));
    // Unsigned classes: a negative signed operand is its two's complement.
    EXPECT_FALSE(OverflowUInt32UInt32(1, 2, 1));
    EXPECT_TRUE(OverflowUInt32UInt32(4294967295u, 1, 1));
    EXPECT_FALSE(OverflowInt32UInt32(-1, 1, 1));  // a signed operand must be positive
    EXPECT_TRUE(OverflowUInt32UInt32(3, 5, -1));
    EXPECT_TRUE(OverflowUInt32UInt32(0, 5, -1));  // a negative difference from zero too
    EXPECT_FALSE(OverflowUInt32UInt32(5, 0, -1));
    EXPECT_TRUE(OverflowInt32UInt32(-1, 2, 2));
    EXPECT_TRUE(OverflowUInt64UInt64(UINT64_MAX, 1, 1));
    EXPECT_TRUE(OverflowUInt64Int32(1, -1, -1));
    // Division overflows only by a zero divisor; remainder and power never.
    EXPECT_TRUE(OverflowLongLong(7, 0, -2));
    EXPECT_FALSE(OverflowInt32Int32(INT32_MIN, -1, -2));
    EXPECT_FALSE(OverflowInt32Int32(7, 0, 0));
    EXPECT_FALSE(OverflowInt32Int32(2147483647, 2147483647, 3));
    EXPECT_FALSE(OverflowUInt64UInt64(UINT64_MAX, UINT64_MAX, 3));
}

TEST(OverflowRules, DoubleClass) {
    struct Case {
        double a, b;
        int op;
        bool overflow;
    } cases[] = {
        {1e300, 1e10, 2, true},   {1e-200, 1e-200, 2, true}, {0.0, 5.0, -2, false}, {1e-10, 1e300, -2, true},
        {1e308, 1e308, 1, true},  {1e308, -1e308, -1, true}, {1e308, 1e308, -1, false}, {5, 0, -2, true},
        {-1e300, 1e10, 2, true},  {0.5, 4, 2, false},        {1, 1, 0, false},          {1e308, 1e308, 3, false},
        {NAN, 1, 1, false},       {INFINITY, 1, 1, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OverflowDoubleDouble(c.a, c.b, c.op), c.overflow) << c.a << " op " << c.op << " " << c.b;
    EXPECT_TRUE(OverflowInt32Double(2, 1e308, 2));
    EXPECT_TRUE(OverflowDoubleUInt64(1e-300, UINT64_MAX, -2));
    EXPECT_FALSE(OverflowDoubleInt32(1.5, 0, 2));
}

TEST(OverflowRules, IntFractionCheck) {
    // whole * den beyond 2^31 - 1 fires before the operation is looked at.
    EXPECT_TRUE(CheckIntFractionOverflow(70000, 1, 40000, 0, 0, 1, 0));
    EXPECT_FALSE(CheckIntFractionOverflow(2, 1, 3, 1, 1, 2, 1));
    // The cross-multiplied numerators overflow in the product.
    EXPECT_TRUE(CheckIntFractionOverflow(0, 50000, 3, 0, 50000, 3, 2));
    EXPECT_FALSE(CheckIntFractionOverflow(0, 50000, 3, 0, 50000, 3, 1));
}

TEST(OverflowRules, PowerInt64) {
    bool over = true;
    EXPECT_EQ(PowerInt64(3, 39, &over), 4052555153018976267LL);
    EXPECT_FALSE(over);
    EXPECT_EQ(PowerInt64(2, 64, &over), 0);  // wrapped
    EXPECT_TRUE(over);
    EXPECT_EQ(PowerInt64(-2, 63, &over), INT64_MIN);
    EXPECT_FALSE(over);
    EXPECT_EQ(PowerInt64(5, 0), 1);
    EXPECT_EQ(PowerInt64(5, -3), 1);
    EXPECT_EQ(PowerInt64(-1, INT64_MAX, &over), -1);
    EXPECT_FALSE(over);
    EXPECT_EQ(PowerInt64(1, INT64_MAX, &over), 1);
}
