// Comparison operators of extreme numbers, numeric values and variables.
// Expected orders are those of the exact values (Python Fraction and int
// comparisons of the values written beside each row).
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "digits/digitkernels.h"
#include "numbers/comparisonops.h"
#include "numbers/extnumberoperation.h"
#include "numbers/fractions.h"
#include "numbers/numberissues.h"
#include "numbers/numberoptions.h"
#include "numbers/xnumber.h"
#include "numbers/xvariable.h"
#include "extremefixture.h"

namespace {

// Checks the six relational operators on extreme numbers, on numbers and on variables, mostly by
// tables that give one expected order per pair. From that single order the expected result of
// every operator is derived, so two operators cannot contradict each other unnoticed. Ext, ExtFrac
// and Frac build operands by value for the table of mixed types. The later tests cover results
// that no order explains: a raised stop flag, a string against a number, and a number variable
// that has no number object yet.
class ComparisonOpsTest : public ExtremeNumbersTest {};

// The parsed object is freed when x goes out of scope, so n must hold a value of its own after the
// assignment.
XNumber Ext(const char* text) {
    std::unique_ptr<ExtremNumber> x(ExtNumberOperation::FromText(text));
    XNumber n;
    n = *x;
    return n;
}

// The type tag and the matching pointer are set by hand and must agree. The parts are given as
// magnitudes and the sign is applied to the whole value afterwards: 1, 1, 3 with sign -1 is -4/3,
// not -1 + 1/3.
XNumber ExtFrac(int32_t w, int32_t num, int32_t den, int32_t sign) {
    XNumber n;
    n.type = XNumber::TypeExtFraction;
    n.extFraction = new ExtFraction();
    n.extFraction->SetFromInts(w, num, den, true);
    if (sign < 0) n.extFraction->Negate();
    return n;
}

XNumber Frac(int32_t w, int32_t num, int32_t den, int32_t sign) {
    XNumber n;
    n.type = XNumber::TypeIntFraction;
    n.intFraction = new IntFraction();
    n.intFraction->Set(w, num, den, true);
    if (sign < 0) n.intFraction->Negate();
    return n;
}

// All six relations against an expected order (-1, 0, 1).
void ExpectOrder(const XNumber& a, const XNumber& b, int order, const char* what) {
    // With order -1, for example, !=, < and <= must be true and ==, > and >= false.
    EXPECT_EQ(a == b, order == 0) << what;
    EXPECT_EQ(a != b, order != 0) << what;
    EXPECT_EQ(a < b, order < 0) << what;
    EXPECT_EQ(a <= b, order <= 0) << what;
    EXPECT_EQ(a > b, order > 0) << what;
    EXPECT_EQ(a >= b, order >= 0) << what;
}

}  // namespace

TEST_F(ComparisonOpsTest, ExtremeNumbers) {
    struct Row {
        const char *a, *b;
        int order;
    };
    // The 30-digit pair differs only in its last digit, which a double would lose. The last row
    // shows that a larger magnitude means a smaller value below zero.
    const Row rows[] = {
        {"5", "5", 0},
        {"-3.5", "2", -1},
        {"123456789012345678901234567890", "123456789012345678901234567889", 1},
        {"0.1", "0.10", 0},
        {"-0.25", "-0.5", 1},
    };
    for (const Row& r : rows) {
        std::unique_ptr<ExtremNumber> a(ExtNumberOperation::FromText(r.a)), b(ExtNumberOperation::FromText(r.b));
        EXPECT_EQ(*a == *b, r.order == 0) << r.a << " " << r.b;
        EXPECT_EQ(*a != *b, r.order != 0) << r.a << " " << r.b;
        EXPECT_EQ(*a < *b, r.order < 0) << r.a << " " << r.b;
        EXPECT_EQ(*a <= *b, r.order <= 0) << r.a << " " << r.b;
        EXPECT_EQ(*a > *b, r.order > 0) << r.a << " " << r.b;
        EXPECT_EQ(*a >= *b, r.order >= 0) << r.a << " " << r.b;
    }
    std::unique_ptr<ExtremNumber> x(ExtNumberOperation::FromText("-7"));
    // Both operands are the same object here, which must count as equal.
    EXPECT_TRUE(*x == *x);
    EXPECT_TRUE(*x <= *x);
    EXPECT_TRUE(*x >= *x);
    EXPECT_FALSE(*x != *x);
    // A plain int on the right needs no ExtremNumber built by the caller.
    EXPECT_TRUE(*x == -7);
    EXPECT_TRUE(*x != 7);
    EXPECT_TRUE(*x < -6);
    EXPECT_TRUE(*x > -8);
}

TEST_F(ComparisonOpsTest, NumbersOfEveryType) {
    struct Row {
        XNumber a, b;
        int order;
        const char* what;
    };
    // Signed against unsigned is the delicate case: under the built-in C++ conversions -3 would
    // become a huge unsigned value, and -1 would equal the largest 64-bit one. The fraction rows
    // cross representations, as in -4/3 = -1.333..., which lies below -1.3, and 2/7 = 0.2857...,
    // which lies above 1/4.
    const Row rows[] = {
        {XNumber::MakeInt(XNumber::SubInt, 3), XNumber::MakeInt(XNumber::SubInt, 3), 0, "3 3"},
        {XNumber::MakeInt(XNumber::SubInt, -3), XNumber::MakeInt(XNumber::SubUInt, 2), -1, "-3 2u"},
        {XNumber::MakeDouble(2.5), XNumber::MakeInt(XNumber::SubInt64, 2), 1, "2.5 2ll"},
        {XNumber::MakeUInt64(18446744073709551615ull), XNumber::MakeInt(XNumber::SubInt64, -1), 1, "max u64 -1"},
        {Frac(2, 3, 4, 1), XNumber::MakeDouble(2.75), 0, "2 3/4 2.75"},
        {Frac(0, 1, 3, -1), Frac(0, 1, 4, -1), -1, "-1/3 -1/4"},
        {Ext("100000000000000000000"), XNumber::MakeDouble(1e19), 1, "1e20 1e19"},
        {Ext("-0.5"), Frac(0, 1, 2, -1), 0, "-0.5 -1/2"},
        {ExtFrac(1, 1, 3, 1), Frac(1, 1, 3, 1), 0, "ext 1 1/3, int 1 1/3"},
        {ExtFrac(1, 1, 3, -1), XNumber::MakeDouble(-1.3), -1, "ext -1 1/3, -1.3"},
        {ExtFrac(0, 2, 7, 1), ExtFrac(0, 1, 4, 1), 1, "ext 2/7, ext 1/4"},
    };
    for (const Row& r : rows) ExpectOrder(r.a, r.b, r.order, r.what);
    const XNumber five = XNumber::MakeInt(XNumber::SubInt, 5);
    EXPECT_TRUE(five == 5);
    EXPECT_TRUE(five != 4);
    EXPECT_TRUE(five < 6);
    EXPECT_TRUE(five > 4);
    // The right side is now a double, so 5 must lie below 5.5 and equal 5.0 exactly.
    EXPECT_TRUE(five < 5.5);
    EXPECT_TRUE(five <= 5.0);
    EXPECT_TRUE(five >= 5.0);
    EXPECT_FALSE(five > 5.0);
}

TEST_F(ComparisonOpsTest, StopFlagMakesEveryNumberComparisonFalse) {
    std::atomic<bool> stop{true};
    // The flag is handed over by address and already reads true, so the comparisons below run in
    // the stopped state.
    SetNumberStopFlag(&stop);
    const XNumber a = XNumber::MakeInt(XNumber::SubInt, 1), b = XNumber::MakeInt(XNumber::SubInt, 2);
    EXPECT_FALSE(a == a);
    // With the flag up != is not the negation of ==: both give false, so neither result may be
    // inferred from the other.
    EXPECT_FALSE(a != b);
    EXPECT_FALSE(a < b);
    EXPECT_FALSE(a <= b);
    EXPECT_FALSE(b > a);
    EXPECT_FALSE(b >= a);
    EXPECT_FALSE(a != 2);
    EXPECT_FALSE(a <= 3.0);
    XVariable x, y;
    x.SetNumber(a);
    y.SetNumber(b);
    EXPECT_FALSE(x != y);
}

TEST_F(ComparisonOpsTest, VariablesNumbersAndStrings) {
    XVariable one, two, s1, s2, s3;
    one.SetNumber(XNumber::MakeInt(XNumber::SubInt, 1));
    two.SetNumber(XNumber::MakeDouble(2.0));
    s1.SetString("apple");
    s2.SetString("apple");
    s3.SetString("banana");
    EXPECT_TRUE(one < two);
    EXPECT_TRUE(one != two);
    EXPECT_FALSE(one == two);
    EXPECT_TRUE(two >= one);
    // Strings compare by their text; a string never equals a number.
    EXPECT_TRUE(s1 == s2);
    EXPECT_FALSE(s1 != s2);
    EXPECT_TRUE(s1 < s3);
    EXPECT_TRUE(s3 > s1);
    EXPECT_TRUE(s1 <= s2);
    EXPECT_FALSE(s1 == one);
    EXPECT_TRUE(s1 != one);
    EXPECT_FALSE(one == s1);
    EXPECT_TRUE(one != s1);
    EXPECT_FALSE(one < s1);
    // The int form differs from the variable form: this string is unequal to the variable one, yet
    // != 0 gives false for it.
    EXPECT_FALSE(s1 != 0);
    // The interpreter's condition test.
    EXPECT_TRUE(one != 0);
    EXPECT_FALSE(one != 1);
}

TEST_F(ComparisonOpsTest, NumberVariablesWithoutANumberObject) {
    const XNumber zero = XNumber::MakeInt(XNumber::SubInt, 0);
    const XNumber oneN = XNumber::MakeInt(XNumber::SubInt, 1);
    {
        // With the number missing on the left, == and <= give false and mark the variable by
        // setting undefined to 1.
        XVariable x;  // a number variable without a number object
        EXPECT_FALSE(x == zero);
        EXPECT_EQ(x.undefined, 1);
    }
    {
        XVariable x;
        EXPECT_FALSE(x <= zero);
        EXPECT_EQ(x.undefined, 1);
    }
    {
        // The < operator behaves differently: it gives the left variable a number object equal to
        // 0, so 0 < 1 holds and undefined stays 0.
        XVariable x;
        EXPECT_TRUE(x < oneN);
        EXPECT_EQ(x.undefined, 0);
        ASSERT_NE(x.number, nullptr);
        EXPECT_TRUE(*x.number == 0);
    }
    {
        XVariable x;
        EXPECT_FALSE(x != 0);
        EXPECT_EQ(x.undefined, 1);
    }
    {
        // Here the right side lacks the number. The > operator records that in undefined of the
        // left variable, while == and < merely return false, which is why a fresh l2 is used for
        // them.
        XVariable left, right;
        left.SetNumber(oneN);
        EXPECT_FALSE(left > right);
        EXPECT_EQ(left.undefined, 1);
        XVariable l2;
        l2.SetNumber(oneN);
        EXPECT_FALSE(l2 == right);
        EXPECT_FALSE(l2 < right);
        EXPECT_EQ(l2.undefined, 0);
    }
}
