// Integer-fraction operators. Expected values come from Python's
// fractions.Fraction (gen_intfraction_ops_table.py), negatives included.
#include <gtest/gtest.h>

#include <stdexcept>

#include "numbers/intfractionops.h"

namespace {

// Checks the IntFraction operators field by field, so a result with the right value in another
// form still fails. Operands and expected results share one plain four-field form: Make turns it
// into an IntFraction, and ExpectFraction compares a result with it. One test runs the table rows;
// the others take chosen values, range overflows and zero divisors. Operators may throw
// std::overflow_error, which a test either records as a failure or demands.
struct F4 {
    int32_t whole, num, den, sign;
};

// The table test reads results by position, in the order of the operators named beside it. The
// sign of order alone decides all six comparisons: below 0 for a < b, 0 for equal, above 0 for a >
// b.
struct Row {
    F4 a, b;
    F4 results[5];  // + - * / %
    int order;
};

const Row kRows[] = {
#include "intfraction_ops_table.inc"
};

// The sign stands apart from the magnitudes: {2, 1, 4, -1} is -2 1/4. A whole number has 0 as both
// numerator and denominator, as in {7, 0, 0, 1}.
IntFraction Make(const F4& v) {
    IntFraction f;
    f.whole = v.whole;
    f.numerator = v.num;
    f.denominator = v.den;
    f.sign = v.sign;
    return f;
}

void ExpectFraction(const IntFraction& f, const F4& e, const char* what) {
    EXPECT_EQ(f.whole, e.whole) << what;
    EXPECT_EQ(f.numerator, e.num) << what;
    EXPECT_EQ(f.denominator, e.den) << what;
    EXPECT_EQ(f.sign, e.sign) << what;
    EXPECT_EQ(f.overflow, 0) << what;
}

}  // namespace

TEST(IntFractionOps, RandomOperandsMatchExactRationals) {
    for (const Row& r : kRows) {
        const IntFraction a = Make(r.a), b = Make(r.b);
        SCOPED_TRACE(testing::Message() << r.a.sign << "*(" << r.a.whole << " " << r.a.num << "/" << r.a.den
                                        << ") op " << r.b.sign << "*(" << r.b.whole << " " << r.b.num << "/"
                                        << r.b.den << ")");
        // Catching inside the loop costs only the rest of this row; the following rows still run.
        try {
        ExpectFraction(a + b, r.results[0], "+");
        ExpectFraction(a - b, r.results[1], "-");
        ExpectFraction(a * b, r.results[2], "*");
        ExpectFraction(a / b, r.results[3], "/");
        ExpectFraction(a % b, r.results[4], "%");
        EXPECT_EQ(a == b, r.order == 0);
        EXPECT_EQ(a != b, r.order != 0);
        EXPECT_EQ(a < b, r.order < 0);
        EXPECT_EQ(a <= b, r.order <= 0);
        EXPECT_EQ(a > b, r.order > 0);
        EXPECT_EQ(a >= b, r.order >= 0);
        } catch (const std::overflow_error&) { ADD_FAILURE() << "overflow"; }
    }
}

TEST(IntFractionOps, EdgeCases) {
    ExpectFraction(Make({0, 1, 2, 1}) + Make({0, 1, 3, 1}), {0, 5, 6, 1}, "1/2+1/3");
    // The full fraction carries into whole and leaves 0/0, not 2/2 or 0/1.
    ExpectFraction(Make({0, 1, 2, 1}) + Make({0, 1, 2, 1}), {1, 0, 0, 1}, "1/2+1/2");
    ExpectFraction(Make({3, 1, 2, 1}) * 1, {3, 1, 2, 1}, "3 1/2 * 1");
    // The remainder depends on its operands only.
    for (int i = 0; i < 3; ++i) {
        ExpectFraction(Make({7, 0, 0, 1}) % Make({2, 0, 0, 1}), {1, 0, 0, 1}, "7%2");
        ExpectFraction(Make({9, 0, 0, 1}) % Make({4, 0, 0, 1}), {1, 0, 0, 1}, "9%4");
        // The remainder takes the sign of the left operand: -7 - 2 * trunc(-3.5) = -7 + 6 = -1.
        ExpectFraction(Make({7, 0, 0, -1}) % Make({2, 0, 0, 1}), {1, 0, 0, -1}, "-7%2");
    }
    const IntFraction two = Make({2, 0, 0, 1}), twoThreeQuarters = Make({2, 3, 4, 1});
    EXPECT_TRUE(two < twoThreeQuarters);
    EXPECT_FALSE(two == twoThreeQuarters);
    // Int forms: 5 - 7 = -2; 5 1/2 - 7 = -1 1/2; -1/2 + 3 = 2 1/2.
    ExpectFraction(Make({5, 0, 0, 1}) - 7, {2, 0, 0, -1}, "5-7");
    ExpectFraction(Make({5, 1, 2, 1}) - 7, {1, 1, 2, -1}, "5 1/2-7");
    ExpectFraction(Make({0, 1, 2, -1}) + 3, {2, 1, 2, 1}, "-1/2+3");
    // Comparisons with ints and doubles, signs included.
    EXPECT_TRUE(Make({0, 1, 2, -1}) < 0);
    EXPECT_TRUE(Make({0, 1, 2, -1}) > -1);
    EXPECT_TRUE(Make({2, 1, 4, 1}) == 2.25);
    EXPECT_TRUE(Make({2, 1, 4, -1}) == -2.25);
    EXPECT_TRUE(Make({2, 1, 4, -1}) < -2.2);
    EXPECT_TRUE(Make({3, 0, 0, 1}) >= 3);
    // Power through doubles, in place: (1/2)^3 = 0.125 = 125/1000.
    IntFraction half = Make({0, 1, 2, 1});
    IntFraction p = half ^ Make({3, 0, 0, 1});
    EXPECT_DOUBLE_EQ(p.ToDouble(), 0.125);
    // The left operand has changed too: half was 1/2 and now holds the power, so a caller that
    // still needs the base must copy it first.
    EXPECT_DOUBLE_EQ(half.ToDouble(), 0.125);
}

TEST(IntFractionOps, OverflowTestThrowsBeforeComputing) {
    // As improper fractions the operands are 210001/3 and 490001/7. Those numerators fit in 32
    // bits, but their product, 102900700001, does not.
    const IntFraction big = Make({70000, 1, 3, 1});
    const IntFraction other = Make({70000, 1, 7, 1});
    const auto expectError = [](auto&& f) {
        try {
            f();
            ADD_FAILURE() << "no exception";
        } catch (const std::overflow_error& e) {
            EXPECT_STREQ(e.what(), "error");
        }
    };
    expectError([&] { (void)(big * other); });
    // A comparison tests only the forming of the cross values, which it
    // compares without multiplying them.
    EXPECT_FALSE(big == other);
    // Over the common denominator 21 the numerators are 1470007 and 1470003, so big is larger by
    // only 4/21.
    EXPECT_TRUE(big > other);
    const IntFraction ordinary = Make({24, 21, 100, 1});
    EXPECT_TRUE(ordinary == ordinary);
    EXPECT_FALSE(ordinary < ordinary);
    EXPECT_TRUE(ordinary >= Make({24, 1, 5, 1}));
    // The improper numerator is already too large: 1073741824 * 3 + 1 = 3221225473, above
    // 2147483647. Even a comparison with 1 must throw.
    const IntFraction unformable = Make({1 << 30, 1, 3, 1});
    expectError([&] { (void)(unformable == Make({1, 0, 0, 1})); });
    expectError([&] { (void)(big % other); });
    const IntFraction nearMax = Make({INT32_MAX - 1, 0, 0, 1});
    expectError([&] { (void)(nearMax + Make({5, 0, 0, 1})); });
    // The int forms make no test; a result past the fields has the flag.
    IntFraction r = nearMax + 5;
    // The same sum, 2147483651, threw above with a fraction operand. With an int operand nothing
    // is thrown, so the caller has to look at the flag.
    EXPECT_EQ(r.overflow, 1);
}

TEST(IntFractionOps, DivisionByZeroFailsTheDivisionTest) {
    IntFraction zero;
    zero.SetInt(0);
    // A zero divisor raises the same exception type as a range overflow, so a handler cannot tell
    // the two apart by type.
    EXPECT_THROW((void)(Make({1, 1, 2, 1}) / zero), std::overflow_error);
    EXPECT_THROW((void)(Make({1, 1, 2, 1}) % zero), std::overflow_error);
}
