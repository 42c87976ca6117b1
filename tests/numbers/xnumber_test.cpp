// Numeric values: assignment from text, conversions, in-place operations,
// type change, negation, comparison, the arithmetic routes and fallbacks
// that are not in the generated table, and the byte form of machine values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>

#include "digits/digitkernels.h"
#include "numbers/extnumberoperation.h"
#include "numbers/fractions.h"
#include "numbers/intfractionops.h"
#include "numbers/numberissues.h"
#include "numbers/numberoptions.h"
#include "numbers/xnumber.h"
#include "settings/optionscontainer.h"
#include "test_support.h"

namespace {

// Fixture for the tests below. Options, issue sink and stop flag are set through global functions,
// so each test starts from default options and a recording sink, and may change options freely
// because TearDown puts the former ones back.
class XNumberTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Save first, then reset: the other way round, saved_ would hold the defaults and TearDown
        // could not bring the earlier options back.
        saved_ = GetNumberOptions();
        GetNumberOptions() = NumberOptions();
        SetNumberIssueSink(&sink);
    }
    void TearDown() override {
        // This also drops any limit pointer a test stored in the options, such as the address of
        // its own local variable, before the next test calculates.
        GetNumberOptions() = saved_;
        // The registered sink is a member of this fixture and dies with it, so the global pointer
        // has to be cleared here.
        SetNumberIssueSink(nullptr);
        // One test registers a flag that is its own local variable and leaves it set. Without this
        // reset, later assignments would look at a variable that is gone.
        SetNumberStopFlag(nullptr);
    }
    RecordingNumberIssueSink sink;

private:
    NumberOptions saved_;
};

// The text decides the kind of the result: "12" gives an int, "12.5" a double and
// "123456789012345" an extreme number. Tests that need an extreme number therefore pass long
// literals.
XNumber FromText(const std::string& text) {
    XNumber n;
    XNumber::SetValue(&n, text.c_str());
    return n;
}

// Calculate returns a raw pointer that the caller has to delete, which the unique_ptr takes over.
// The code is a double because tests also pass codes such as 0.25, 1.5 and NaN.
std::unique_ptr<XNumber> Calc(const XNumber& a, const XNumber& b, double code) {
    return std::unique_ptr<XNumber>(XNumber::Calculate(a, b, code));
}

// Stores the four fields exactly as given, without reducing or checking them, so tests can also
// build forms such as 5/0 or a negative denominator. The sign is a field of its own: -(3 + 1/2) is
// passed as 3, 1, 2, -1.
XNumber IntFractionValue(int32_t w, int32_t n, int32_t d, int32_t sign) {
    XNumber x;
    x.type = XNumber::TypeIntFraction;
    x.intFraction = new IntFraction();
    x.intFraction->whole = w;
    x.intFraction->numerator = n;
    x.intFraction->denominator = d;
    x.intFraction->sign = sign;
    return x;
}

}  // namespace

// The rows sit at the borders between the kinds. A whole value within 32 bits becomes an int even
// when written as 1E5 or 0.5e1; 2147483648 is one too large and becomes a double, while
// -2147483648 still fits. Fifteen digits, or an exponent beyond the range of double such as 1e400
// or 1e-400, give an extreme number.
TEST_F(XNumberTest, SetValueFromText) {
    struct Case {
        const char* text;
        int type;
        double value;  // for int and double
    } cases[] = {
        {"12", XNumber::TypeInt, 12},
        {"12.5", XNumber::TypeDouble, 12.5},
        {"3000000000", XNumber::TypeDouble, 3e9},
        {"123456789012345", XNumber::TypeExtNumber, 0},
        {"1e400", XNumber::TypeExtNumber, 0},
        {"1e-400", XNumber::TypeExtNumber, 0},
        {"1E5", XNumber::TypeInt, 100000},
        {"-7", XNumber::TypeInt, -7},
        {"2147483648", XNumber::TypeDouble, 2147483648.0},
        {"-2147483648", XNumber::TypeInt, -2147483648.0},
        {"1e305", XNumber::TypeDouble, 1e305},
        {"0.5e1", XNumber::TypeInt, 5},
    };
    for (const Case& c : cases) {
        XNumber n = FromText(c.text);
        // Fatal on a mismatch, because the branches below read the slot that belongs to the
        // expected type.
        ASSERT_EQ(n.type, c.type) << c.text;
        if (c.type == XNumber::TypeInt) {
            EXPECT_EQ(n.subtype, XNumber::SubInt) << c.text;
            EXPECT_EQ(n.intValue, int32_t(c.value)) << c.text;
        } else if (c.type == XNumber::TypeDouble) {
            EXPECT_EQ(n.doubleValue, c.value) << c.text;
        } else {
            // For extreme numbers the table's value is just a filler 0; here it is enough that the
            // object exists, and the digits are checked once after the loop.
            ASSERT_NE(n.extNumber, nullptr) << c.text;
        }
    }
    // 15 digits: the digits survive exactly.
    XNumber big = FromText("123456789012345");
    // These arguments ask for the digits as they are kept. The default text may shorten a long
    // number and give it an exponent, which would hide a lost digit.
    EXPECT_EQ(big.GetText(true, false, 0), "123456789012345");
}

TEST_F(XNumberTest, SetValueKindsAndSelfAssignment) {
    // Starting from a 64-bit value makes the next assignment prove that the subtype is reset along
    // with the value; if it stayed SubInt64, the 7 would be looked up in the wrong slot.
    XNumber n = XNumber::MakeInt(XNumber::SubInt64, 5000000000LL);
    int32_t v = 7;
    XNumber::SetValue(&n, v);
    EXPECT_EQ(n.type, XNumber::TypeInt);
    EXPECT_EQ(n.subtype, XNumber::SubInt);
    EXPECT_EQ(n.intValue, 7);

    double d = 2.5;
    XNumber::SetValue(&n, d);
    EXPECT_EQ(n.type, XNumber::TypeDouble);
    EXPECT_EQ(n.doubleValue, 2.5);

    // MakeInt takes a signed 64-bit argument, so the largest unsigned value is passed as the same
    // bit pattern, which is -1.
    XNumber src = XNumber::MakeInt(XNumber::SubUInt64, int64_t(18446744073709551615ULL));
    XNumber::SetValue(&n, src);
    EXPECT_EQ(n.subtype, XNumber::SubUInt64);
    EXPECT_EQ(n.uint64Value, 18446744073709551615ULL);
    XNumber::SetValue(&n, n);  // assigning a value to itself keeps it
    EXPECT_EQ(n.uint64Value, 18446744073709551615ULL);

    XNumber frac = IntFractionValue(2, 1, 3, 1);
    XNumber::SetValue(&n, frac);
    ASSERT_EQ(n.type, XNumber::TypeIntFraction);
    ASSERT_NE(n.intFraction, frac.intFraction);  // a copy, never shared
    EXPECT_EQ(n.intFraction->numerator, 1);

    // While the stop flag is set, assignments change nothing.
    std::atomic<bool> stop{true};
    // The number is still the fraction from the step above, so an unchanged type shows that both
    // the int and the text overload gave up before touching it. TearDown clears the flag.
    SetNumberStopFlag(&stop);
    XNumber::SetValue(&n, v);
    EXPECT_EQ(n.type, XNumber::TypeIntFraction);
    XNumber::SetValue(&n, "12");
    EXPECT_EQ(n.type, XNumber::TypeIntFraction);
}

TEST_F(XNumberTest, Conversions) {
    double d = 0;
    XNumber::MakeInt(XNumber::SubUInt, 4294967295LL).ToDouble(&d);
    EXPECT_EQ(d, 4294967295.0);
    // The stored bits of -1 mean 2^64 - 1 in this subtype. A double has 53 bits of precision, so
    // the nearest one is 2^64, which is why the expected value ends in 616 and not in 615.
    XNumber::MakeInt(XNumber::SubUInt64, -1).ToDouble(&d);
    EXPECT_EQ(d, 18446744073709551616.0);
    XNumber::MakeInt(XNumber::SubInt64, INT64_MIN).ToDouble(&d);
    EXPECT_EQ(d, -9223372036854775808.0);

    int64_t i64 = 0;
    XNumber::MakeInt(XNumber::SubUInt, 4294967295LL).ToInt64(&i64);
    EXPECT_EQ(i64, 4294967295LL);
    XNumber::MakeInt(XNumber::SubLong, -5).ToInt64(&i64);
    EXPECT_EQ(i64, -5);
    // Unlike the conversion to double, this one hands the 64 bits over unchanged: 2^64 - 1 comes
    // back as -1 and is not held at INT64_MAX.
    XNumber::MakeInt(XNumber::SubUInt64, -1).ToInt64(&i64);
    EXPECT_EQ(i64, -1);

    // The 64-bit subtypes give their low 32 bits; doubles truncate toward
    // zero and out-of-range doubles stop at the ends.
    EXPECT_EQ(XNumber::MakeInt(XNumber::SubInt64, 0x100000005LL).GetInt(), 5);
    EXPECT_EQ(XNumber::MakeDouble(-2.7).GetInt(), -2);
    EXPECT_EQ(XNumber::MakeDouble(1e300).GetInt(), INT32_MAX);
    EXPECT_EQ(XNumber::MakeDouble(-1e300).GetInt(), INT32_MIN);
    // NaN has no nearest end to stop at, so it gets a fixed result of its own.
    EXPECT_EQ(XNumber::MakeDouble(NAN).GetInt(), 0);

    // Fractions: -(3 + 1/2).
    XNumber f = IntFractionValue(3, 1, 2, -1);
    EXPECT_EQ(f.GetDouble(), -3.5);
    EXPECT_EQ(f.GetInt(), -3);

    IntFraction target;
    // 2.25 splits into the whole part 2 and a fraction worth 1/4. The same target is reused below,
    // so the next conversion has to overwrite these fields.
    XNumber::MakeDouble(2.25).ToIntFraction(&target);
    EXPECT_EQ(target.whole, 2);
    EXPECT_EQ(target.ToDouble(), 2.25);
    // Keeping just the low 32 bits would turn 5000000000 into 705032704, a plausible but wrong
    // number; the overflow field tells the caller instead.
    XNumber::MakeInt(XNumber::SubInt64, 5000000000LL).ToIntFraction(&target);
    EXPECT_EQ(target.overflow, 1);  // beyond the 32-bit fields, never its low bits

    ExtremNumber x;
    XNumber::MakeInt(XNumber::SubUInt64, -1).ToExtremNumber(&x);
    // ToText returns a new character array that the caller owns, so it has to be released with the
    // array form of delete.
    std::unique_ptr<char[]> t(ExtNumberOperation::ToText(&x, true));
    EXPECT_STREQ(t.get(), "18446744073709551615");
}

TEST_F(XNumberTest, IncrementNegateRoundUseTheirOwnSlot) {
    // 5000000000 does not fit 32 bits, so an operation that worked on the int slot by mistake
    // would show up in int64Value at once.
    XNumber n = XNumber::MakeInt(XNumber::SubInt64, 5000000000LL);
    n.Increment(1);
    EXPECT_EQ(n.int64Value, 5000000001LL);
    n.Increment(2);  // other steps do nothing
    EXPECT_EQ(n.int64Value, 5000000001LL);
    n.Negate();
    EXPECT_EQ(n.int64Value, -5000000001LL);

    XNumber u = XNumber::MakeInt(XNumber::SubUInt, 0);
    // Unsigned arithmetic wraps: 0 - 1 is 2^32 - 1.
    u.Increment(-1);
    EXPECT_EQ(u.uintValue, 4294967295u);

    XNumber m = XNumber::MakeInt(XNumber::SubInt, INT32_MIN);
    // With the default options the negation stays in 32 bits, where 2^31 has no place, so the
    // value comes back as itself. NegatingTheMostNegativeIntWidens covers the other setting.
    m.Negate();
    EXPECT_EQ(m.intValue, INT32_MIN);

    XNumber f = IntFractionValue(0, 1, 2, 1);  // 1/2
    // The step crosses zero: 1/2 - 1 leaves the magnitude 1/2 and has to flip the sign field. The
    // next step moves away from zero, so there the magnitude grows to 3/2 and the sign stays.
    f.Increment(-1);                           // -1/2
    EXPECT_EQ(f.GetDouble(), -0.5);
    f.Increment(-1);
    EXPECT_EQ(f.GetDouble(), -1.5);
    f.Negate();
    EXPECT_EQ(f.GetDouble(), 1.5);

    XNumber d = XNumber::MakeDouble(-2.7);
    // With false the fraction is dropped toward zero, so -2.7 gives -2 and not -3. With true the
    // positive values below go up to the next whole number: 2.1 gives 3.
    d.Round(false);
    EXPECT_EQ(d.doubleValue, -2.0);
    d = XNumber::MakeDouble(3e10);
    // 3e10 is beyond the 32-bit range, so rounding by way of an int would damage it.
    d.Round(false);
    EXPECT_EQ(d.doubleValue, 3e10);
    d = XNumber::MakeDouble(2.1);
    d.Round(true);
    EXPECT_EQ(d.doubleValue, 3.0);

    XNumber e = FromText("12345678901234.5");
    e.Round(true);
    EXPECT_EQ(e.GetText(true, false, 0), "12345678901235");
    e = FromText("-12345678901234.7");
    e.Round(false);
    EXPECT_EQ(e.GetText(true, false, 0), "-12345678901234");
}

// Negated returns a new object and leaves its operand alone, which the checks on big and e
// confirm. Negate, tested above, changes the number in place.
TEST_F(XNumberTest, NegatedCopies) {
    const XNumber zero = XNumber::MakeDouble(0.0);
    std::unique_ptr<XNumber> z(XNumber::Negated(&zero));
    // The sign bit has to be tested directly, because -0.0 == 0.0 holds. Computing 0 - x would
    // give +0.0 here, so a zero shows that the sign itself is flipped.
    EXPECT_TRUE(std::signbit(z->doubleValue));
    XNumber m = XNumber::MakeInt(XNumber::SubInt, INT32_MIN);
    std::unique_ptr<XNumber> mn(XNumber::Negated(&m));
    EXPECT_EQ(mn->intValue, INT32_MIN);
    XNumber big = XNumber::MakeInt(XNumber::SubInt64, 5000000000LL);
    std::unique_ptr<XNumber> bn(XNumber::Negated(&big));
    EXPECT_EQ(bn->int64Value, -5000000000LL);
    EXPECT_EQ(big.int64Value, 5000000000LL);
    XNumber e = FromText("-123456789012345678");
    std::unique_ptr<XNumber> en(XNumber::Negated(&e));
    EXPECT_EQ(en->extNumber->sign, 1);
    EXPECT_EQ(e.extNumber->sign, -1);
}

// With extreme numbers on, the negation of the most negative value of a
// signed kind widens by the overflow rules as 0 - x does, instead of
// wrapping to itself: -(-2^31) is the long long 2^31, -(-2^63) the double
// 2^63 (integer overflow to doubles); 0 - (-2^31) as well.
TEST_F(XNumberTest, NegatingTheMostNegativeIntWidens) {
    GetNumberOptions().EnableExtNumber = true;
    // Index 0 lets an integer overflow go on in a wider kind; index 2, used in
    // FallbackModesAndLimit, gives a zero and a warning instead.
    GetNumberOptions().overflowIntIndex = 0;
    for (int32_t sub : {XNumber::SubInt, XNumber::SubLong}) {
        XNumber m = XNumber::MakeInt(sub, INT32_MIN);
        std::unique_ptr<XNumber> mn(XNumber::Negated(&m));
        EXPECT_EQ(mn->type, XNumber::TypeInt);
        EXPECT_EQ(mn->subtype, XNumber::SubInt64);
        EXPECT_EQ(mn->int64Value, 2147483648LL);
        EXPECT_EQ(int64_t(m.IntegerValue()), INT32_MIN);
        // Works on a copy because m is needed once more as the right operand of the subtraction.
        // All three routes, Negated, Negate and 0 - m, have to agree on 2147483648.
        XNumber inPlace = m;
        inPlace.Negate();
        EXPECT_EQ(int64_t(inPlace.IntegerValue()), 2147483648LL);
        std::unique_ptr<XNumber> d(XNumber::Calculate(XNumber::MakeInt(XNumber::SubInt, 0), m, kOpSubtract));
        EXPECT_EQ(int64_t(d->IntegerValue()), 2147483648LL);
    }
    // -(-2^63) is 2^63, which the unsigned 64 bits hold.
    XNumber m64 = XNumber::MakeInt(XNumber::SubInt64, INT64_MIN);
    std::unique_ptr<XNumber> n64(XNumber::Negated(&m64));
    EXPECT_EQ(n64->type, XNumber::TypeInt);
    EXPECT_EQ(n64->subtype, XNumber::SubUInt64);
    EXPECT_EQ(n64->uint64Value, 9223372036854775808ULL);
    // Every other value negates in its own kind.
    XNumber near = XNumber::MakeInt(XNumber::SubInt, INT32_MIN + 1);
    // One above the minimum is the border case: -(-2147483647) is exactly INT32_MAX, so nothing
    // has to widen.
    std::unique_ptr<XNumber> nn(XNumber::Negated(&near));
    EXPECT_EQ(nn->subtype, XNumber::SubInt);
    EXPECT_EQ(nn->intValue, INT32_MAX);
    // Widening is a normal result, so the sink must not have received a warning for it.
    EXPECT_TRUE(sink.Issues().empty());
}

TEST_F(XNumberTest, ChangeType) {
    XNumber n = XNumber::MakeDouble(2.75);
    // The steps form a chain in which each starts from the value the last one left. The fraction
    // of 2.75 is lost in this first change, so the later kinds all hold 2.
    n.ChangeType(XNumber::TypeInt);
    EXPECT_EQ(n.type, XNumber::TypeInt);
    EXPECT_EQ(n.intValue, 2);
    // The pointer of a kind that is not in use has to be null. The same is checked below, after
    // the extreme number has been turned back into a double.
    EXPECT_EQ(n.extNumber, nullptr);
    n.ChangeType(XNumber::TypeInt);
    EXPECT_EQ(n.intValue, 2);
    n.ChangeType(XNumber::TypeExtNumber);
    ASSERT_NE(n.extNumber, nullptr);
    EXPECT_EQ(n.GetText(true, false, 0), "2");
    n.ChangeType(XNumber::TypeDouble);
    EXPECT_EQ(n.doubleValue, 2.0);
    EXPECT_EQ(n.extNumber, nullptr);
    n.ChangeType(XNumber::TypeIntFraction);
    ASSERT_NE(n.intFraction, nullptr);
    EXPECT_EQ(n.intFraction->whole, 2);
}

// A Python script computes the expected answers independently and prints rows of left kind and
// value, right kind and value, comparison code and a 0 or 1. The script is looked up under
// TV_SOURCE_DIR, or under the current directory if that is not set.
TEST_F(XNumberTest, ComparisonMatrixWithNaNAnd64BitValues) {
    const char* src = std::getenv("TV_SOURCE_DIR");
    bool ok = false;
    const std::string table = tvtest::RunCommand(
        std::string("/usr/bin/python3 ") + (src ? src : ".") + "/tests/numbers/gen_compare_table.py", &ok);
    ASSERT_TRUE(ok);
    std::istringstream in(table);
    std::string lk, lv, rk, rv, code;
    int expected = 0;
    size_t rows = 0, failures = 0;
    // The kind "d" marks a double, whose text may also be nan or inf, since strtod reads both. Any
    // other kind is the number of an integer subtype.
    auto make = [](const std::string& k, const std::string& v) {
        if (k == "d") return XNumber::MakeDouble(std::strtod(v.c_str(), nullptr));
        const int st = std::atoi(k.c_str());
        // Unsigned 64-bit values need their own parser, because strtoll stops at INT64_MAX and
        // would turn the upper half of the range into that one value.
        if (st == XNumber::SubUInt64) return XNumber::MakeUInt64(std::strtoull(v.c_str(), nullptr, 10));
        return XNumber::MakeInt(st, std::strtoll(v.c_str(), nullptr, 10));
    };
    while (in >> lk >> lv >> rk >> rv >> code >> expected) {
        ++rows;
        const XNumber l = make(lk, lv);
        const XNumber r = make(rk, rv);
        const double c = std::strtod(code.c_str(), nullptr);
        const bool got = l.CompareNumber(r, c);
        // Failures are counted to the end, but just the first 20 are printed, so one broken rule
        // does not flood the log with thousands of lines.
        if (got != bool(expected) && ++failures <= 20)
            ADD_FAILURE() << lk << " " << lv << " vs " << rk << " " << rv << " code " << code;
    }
    // A script that printed little or nothing would leave zero failures, so the number of rows is
    // checked too.
    EXPECT_GT(rows, 10000u);
    EXPECT_EQ(failures, 0u);
}

TEST_F(XNumberTest, ComparisonsWithOtherKinds) {
    const XNumber three = XNumber::MakeInt(XNumber::SubInt, 3);
    IntFraction fiveHalves;
    // Improper on purpose: 5/2 with a whole part of 0 still has to compare as 2.5, which is below
    // 3.
    fiveHalves.Set(0, 5, 2, true);
    EXPECT_TRUE(three.CompareIntFraction(fiveHalves, kCmpGreater));
    EXPECT_FALSE(three.CompareIntFraction(fiveHalves, kCmpLessEqual));
    EXPECT_TRUE(three.CompareInt(4, kCmpLess));
    EXPECT_TRUE(three.CompareDouble(NAN, kCmpNotEqual));
    EXPECT_FALSE(three.CompareDouble(NAN, kCmpEqual));

    // Extreme numbers with 64-bit integers.
    const XNumber big = FromText("18446744073709551616");  // 2^64
    const XNumber umax = XNumber::MakeUInt64(UINT64_MAX);
    // The two values differ by one. Comparing them as doubles would round 2^64 - 1 up to 2^64 and
    // find them equal.
    EXPECT_TRUE(umax.CompareNumber(big, kCmpLess));
    EXPECT_TRUE(big.CompareNumber(umax, kCmpGreater));
    EXPECT_TRUE(big.CompareNumber(XNumber::MakeDouble(INFINITY), kCmpLess));
    EXPECT_TRUE(big.CompareNumber(XNumber::MakeDouble(NAN), kCmpNotEqual));
    EXPECT_FALSE(big.CompareNumber(XNumber::MakeDouble(NAN), kCmpGreaterEqual));

    // The zero test reads the value's own slot.
    const XNumber z64 = XNumber::MakeInt(XNumber::SubInt64, 0x100000000LL);
    // 0x100000000 has 32 zero bits at the low end, so a test that looked at the int slot would
    // take it for zero.
    EXPECT_FALSE(z64.CompareInt(0, kCmpZero));
    // For the zero test the right operand has no say: 7 is passed here and a non-zero 64-bit value
    // below, yet both give true.
    EXPECT_TRUE(XNumber::MakeInt(XNumber::SubUInt64, 0).CompareInt(7, kCmpZero));
    EXPECT_TRUE(FromText("0.0000000000000000").CompareNumber(z64, kCmpZero));
}

TEST_F(XNumberTest, ArithmeticEdgeCases) {
    auto I = [](int64_t v, int st = XNumber::SubInt) { return XNumber::MakeInt(st, v); };
    // Extreme numbers off: the int sum wraps.
    auto r = Calc(I(2147483647), I(1), kOpAdd);
    EXPECT_EQ(r->subtype, XNumber::SubInt);
    EXPECT_EQ(r->intValue, INT32_MIN);
    GetNumberOptions().EnableExtNumber = true;
    // The same sum as above: with extreme numbers enabled the result moves to 64 bits instead of
    // wrapping.
    r = Calc(I(2147483647), I(1), kOpAdd);
    EXPECT_EQ(r->subtype, XNumber::SubInt64);
    EXPECT_EQ(r->int64Value, 2147483648LL);
    GetNumberOptions().EnableExtNumber = false;

    r = Calc(I(7), I(2), kOpDivide);
    EXPECT_EQ(r->type, XNumber::TypeDouble);
    EXPECT_EQ(r->doubleValue, 3.5);
    // This pair of subtypes divides as integers, so the fraction is gone, yet the quotient is
    // still delivered in doubleValue. Two plain ints above give 3.5.
    r = Calc(I(7, XNumber::SubLong), I(2, XNumber::SubInt64), kOpDivide);
    EXPECT_EQ(r->doubleValue, 3.0);
    // The remainder takes the sign of the dividend: -7 is -3 * 2 - 1.
    r = Calc(I(-7), I(2), kOpRemainder);
    EXPECT_EQ(r->intValue, -1);
    r = Calc(I(7, XNumber::SubUInt), I(2), kOpRemainder);
    EXPECT_EQ(r->subtype, XNumber::SubInt64);
    EXPECT_EQ(r->int64Value, 1);
    r = Calc(XNumber::MakeDouble(7.5), XNumber::MakeDouble(2), kOpRemainder);
    EXPECT_EQ(r->doubleValue, 1.5);  // fmod
    r = Calc(I(2), I(-1), kOpPower);
    EXPECT_EQ(r->doubleValue, 0.5);
    r = Calc(I(2, XNumber::SubUInt), I(-1), kOpPower);
    EXPECT_EQ(r->doubleValue, 0.5);  // a negative exponent is not 1
    // 3^40 is 12157665459056928801, above the largest signed 64-bit value of 9223372036854775807,
    // so the result has to leave the integer kind.
    r = Calc(I(3, XNumber::SubInt64), I(40, XNumber::SubInt64), kOpPower);
    EXPECT_EQ(r->doubleValue, std::pow(3.0, 40.0));  // detected, not wrapped
    r = Calc(I(9), I(2), kOpLogarithm);
    EXPECT_NEAR(r->doubleValue, 3.1699, 5e-5);
    // The kind of the operands decides the kind of the logarithm: two ints give the double 3.1699
    // above, while a 64-bit operand makes it the integer 3.
    r = Calc(I(9), I(2, XNumber::SubInt64), kOpLogarithm);
    EXPECT_EQ(r->type, XNumber::TypeInt);
    EXPECT_EQ(r->subtype, XNumber::SubInt64);
    EXPECT_EQ(r->int64Value, 3);
    // The order of the operands matters for mixed signs. With the int on the left the sum is
    // unsigned, and 4294967295 + 1 wraps to 0; with the unsigned value on the left, below, the sum
    // is made in 64 bits.
    r = Calc(I(-1), I(1, XNumber::SubUInt), kOpAdd);
    EXPECT_EQ(r->subtype, XNumber::SubUInt);
    EXPECT_EQ(r->uintValue, 0u);
    r = Calc(I(1, XNumber::SubUInt), I(-1), kOpAdd);
    EXPECT_EQ(r->subtype, XNumber::SubInt64);
    EXPECT_EQ(r->int64Value, 0);

    // Codes that select nothing: a zero of the left operand's type.
    r = Calc(I(5), I(3), 0.25);
    EXPECT_EQ(r->type, XNumber::TypeInt);
    EXPECT_EQ(r->intValue, 0);
    r = Calc(I(5), XNumber::MakeDouble(3), 0.25);
    EXPECT_EQ(r->type, XNumber::TypeDouble);
    EXPECT_EQ(r->doubleValue, 0);
    r = Calc(I(5), I(3), NAN);
    EXPECT_EQ(r->intValue, 0);
    // Codes are truncated: 1.5 adds.
    r = Calc(I(5), I(3), 1.5);
    EXPECT_EQ(r->intValue, 8);

    // A double with an integer fraction.
    r = Calc(XNumber::MakeDouble(1.0), IntFractionValue(0, 1, 4, 1), kOpAdd);
    EXPECT_EQ(r->type, XNumber::TypeDouble);
    EXPECT_EQ(r->doubleValue, 1.25);
    // Nothing in this test is reported, neither the wrapped sum nor the codes that select no
    // operation.
    EXPECT_TRUE(sink.Issues().empty());
}

TEST_F(XNumberTest, IntegerFractionRoute) {
    const XNumber half = IntFractionValue(0, 1, 2, 1);
    const XNumber third = IntFractionValue(0, 1, 3, 1);
    auto r = Calc(half, third, kOpAdd);
    ASSERT_EQ(r->type, XNumber::TypeIntFraction);
    EXPECT_EQ(r->intFraction->numerator, 5);
    EXPECT_EQ(r->intFraction->denominator, 6);
    r = Calc(half, third, kOpSubtract);
    EXPECT_EQ(r->intFraction->numerator, 1);
    EXPECT_EQ(r->intFraction->denominator, 6);
    r = Calc(third, half, kOpSubtract);
    EXPECT_EQ(r->intFraction->sign, -1);
    EXPECT_EQ(r->GetDouble(), -1.0 / 6.0);
    // 1/2 * 3 is 3/2, which is returned in mixed form as 1 and 1/2.
    r = Calc(half, XNumber::MakeInt(XNumber::SubInt, 3), kOpMultiply);
    EXPECT_EQ(r->intFraction->whole, 1);
    EXPECT_EQ(r->intFraction->numerator, 1);
    // -7/2 divided by 1/3 is -10.5. Cut toward zero that is -10, and -7/2 + 10/3 leaves -1/6, with
    // the sign of the left operand.
    r = Calc(IntFractionValue(3, 1, 2, -1), third, kOpRemainder);  // -7/2 rem 1/3 = -1/6
    EXPECT_EQ(r->GetDouble(), -1.0 / 6.0);
    // A fraction whose fields are all 0 counts as zero even though its denominator is 0 as well.
    // The result keeps the fraction kind, and the problem is reported through the sink.
    r = Calc(half, IntFractionValue(0, 0, 0, 0), kOpDivide);
    EXPECT_EQ(r->type, XNumber::TypeIntFraction);
    ASSERT_EQ(sink.Count(), 1u);
    EXPECT_EQ(sink.Issues()[0].code, NumberIssueCode::DivisionByZero);
    // The checks below expect exact counts, so the division's report has to go first.
    sink.Clear();
    // A result its 32-bit fields hold is one, however large the products on
    // the way (70000 1/40000 + 1/2 is 70000 20001/40000).
    r = Calc(IntFractionValue(70000, 1, 40000, 1), half, kOpAdd);
    ASSERT_EQ(r->type, XNumber::TypeIntFraction);
    EXPECT_EQ(r->intFraction->whole, 70000);
    EXPECT_EQ(r->intFraction->numerator, 20001);
    EXPECT_EQ(r->intFraction->denominator, 40000);
    EXPECT_EQ(sink.Count(), 0u);
    // One they do not (1/65537 squared: a denominator of 4295098369): no
    // fallback, a warning, the fraction 0.
    const XNumber small = IntFractionValue(0, 1, 65537, 1);
    r = Calc(small, small, kOpMultiply);
    ASSERT_EQ(r->type, XNumber::TypeIntFraction);
    ASSERT_NE(r->intFraction, nullptr);
    EXPECT_EQ(r->GetDouble(), 0.0);
    ASSERT_EQ(sink.Count(), 1u);
    EXPECT_EQ(sink.Issues()[0].code, NumberIssueCode::NoFallback);
    // The logarithm leaves its operands as they were.
    const XNumber eight = IntFractionValue(8, 0, 0, 1);
    // log2(8) is 3, but a logarithm is in general no fraction, so the result is a double. The last
    // check makes sure that no conversion was done on the operand itself.
    r = Calc(eight, IntFractionValue(2, 0, 0, 1), kOpLogarithm);
    EXPECT_EQ(r->type, XNumber::TypeDouble);
    EXPECT_DOUBLE_EQ(r->doubleValue, 3.0);
    EXPECT_EQ(eight.type, XNumber::TypeIntFraction);
}

TEST_F(XNumberTest, FractionFieldsReadAsMagnitudesEverywhere) {
    // Fields as a byte form may hold them: a negative denominator, numerator
    // or whole part is read by its magnitude, the sign field gives the sign.
    // The integer-fraction operators and the arithmetic and comparison of
    // values read the same value.
    struct Row {
        int32_t whole, numerator, denominator, sign;
        double value;
    };
    // In the fourth row both parts of the fraction are negative: the magnitudes give 2 + 3/4, and
    // the sign field alone makes it -2.75. In the last row a zero denominator makes 5/0 read as 0.
    const Row rows[] = {
        {1, 1, -2, 1, 1.5}, {1, -1, 2, 1, 1.5}, {-1, 1, 2, -1, -1.5}, {2, -3, -4, -1, -2.75}, {0, 5, 0, 1, 0.0},
    };
    auto value = [](const IntFraction& f) { return f.ToDouble(); };  // signed, in normal form
    for (const Row& r : rows) {
        const XNumber x = IntFractionValue(r.whole, r.numerator, r.denominator, r.sign);
        IntFraction zero;
        zero.SetInt(0);
        // Adding zero leaves the value alone but sends the fields through the operator, whose
        // result is in normal form. The next lines do the same through Calculate.
        EXPECT_EQ(value(*x.intFraction + zero), r.value) << r.whole << " " << r.denominator;
        auto sum = Calc(x, XNumber::MakeInt(XNumber::SubInt, 0), kOpAdd);
        ASSERT_EQ(sum->type, XNumber::TypeIntFraction);
        EXPECT_EQ(value(*sum->intFraction), r.value) << r.whole << " " << r.denominator;
        // Two strict comparisons, 0.25 above and below the expected value, enclose it. If the sign
        // or a magnitude were misread, at least one of them would fail.
        EXPECT_TRUE(x.CompareNumber(XNumber::MakeDouble(r.value + 0.25), kCmpLess)) << r.whole << " " << r.denominator;
        EXPECT_TRUE(x.CompareNumber(XNumber::MakeDouble(r.value - 0.25), kCmpGreater)) << r.whole << " " << r.denominator;
    }
}

TEST_F(XNumberTest, FallbackModesAndLimit) {
    auto I = [](int64_t v, int st = XNumber::SubInt) { return XNumber::MakeInt(st, v); };
    GetNumberOptions().EnableExtNumber = true;
    GetNumberOptions().overflowIntIndex = 2;
    // 2^32 * 2^32 is 2^64, one more than even an unsigned 64-bit integer holds, so no integer kind
    // can take the product.
    auto r = Calc(I(4294967296LL, XNumber::SubInt64), I(4294967296LL, XNumber::SubInt64), kOpMultiply);
    EXPECT_EQ(r->type, XNumber::TypeInt);
    EXPECT_EQ(r->subtype, XNumber::SubInt);
    EXPECT_EQ(r->intValue, 0);
    ASSERT_EQ(sink.Count(), 1u);
    EXPECT_EQ(sink.Issues()[0].code, NumberIssueCode::NoFallback);
    EXPECT_FALSE(sink.Issues()[0].isError);
    sink.Clear();

    GetNumberOptions().overflowIntIndex = 0;
    // Index 0 sends the same product on to double, which holds 2^64 exactly because it is a power
    // of two.
    r = Calc(I(4294967296LL, XNumber::SubInt64), I(4294967296LL, XNumber::SubInt64), kOpMultiply);
    EXPECT_EQ(r->type, XNumber::TypeDouble);
    EXPECT_EQ(r->doubleValue, 18446744073709551616.0);

    // A double-range overflow without fallback.
    GetNumberOptions().overflowDoubleIndex = 1;
    // The product 1e310 is beyond the largest double, about 1.8e308. With this index the result is
    // 0 and one report, not an infinity.
    r = Calc(XNumber::MakeDouble(1e300), XNumber::MakeDouble(1e10), kOpMultiply);
    EXPECT_EQ(r->type, XNumber::TypeDouble);
    EXPECT_EQ(r->doubleValue, 0);
    EXPECT_EQ(sink.Count(), 1u);
    sink.Clear();

    // The limit applies to copies: the operand keeps its value.
    XNumber limit = I(1000);
    GetNumberOptions().UseMaxLimit = true;
    // The options hold just the address, so limit has to stay in scope while calculations use it.
    GetNumberOptions().LimitMaxNumber = &limit;
    const XNumber left = I(5000);
    // The limit is applied to the operand before the addition: 5000 becomes 1000, and 1000 + 1 is
    // 1001. The sum itself is not cut back to 1000.
    r = Calc(left, I(1), kOpAdd);
    EXPECT_EQ(r->intValue, 1001);
    EXPECT_EQ(left.intValue, 5000);
    GetNumberOptions().EnableExtNumber = false;
    r = Calc(left, I(1), kOpAdd);
    EXPECT_EQ(r->intValue, 5001);  // no limit without extreme numbers
}

// Nine left values meet nine zeros in seven operations under four option settings, 2268 calls in
// total. The loop just asks that each returns an object; the values are checked elsewhere.
TEST_F(XNumberTest, EveryOperationWithAZeroDivisor) {
    // No combination of kinds, options and operations may trap.
    const double codes[] = {kOpAdd, kOpSubtract, kOpMultiply, kOpDivide, kOpRemainder, kOpPower, kOpLogarithm};
    std::vector<XNumber> lefts, zeros;
    for (int st = 0; st < 6; ++st) {
        // The even subtypes are signed and get their most negative value, where a division or
        // negation overflows most easily; subtype 4 is the 64-bit one. The odd, unsigned subtypes
        // get 7.
        lefts.push_back(XNumber::MakeInt(st, st == 0 || st == 2 || st == 4 ? (st == 4 ? INT64_MIN : INT32_MIN) : 7));
        zeros.push_back(XNumber::MakeInt(st, 0));
    }
    lefts.push_back(XNumber::MakeDouble(7));
    zeros.push_back(XNumber::MakeDouble(0));
    lefts.push_back(IntFractionValue(3, 1, 2, -1));
    zeros.push_back(IntFractionValue(0, 0, 0, 0));
    lefts.push_back(FromText("123456789012345678"));
    zeros.push_back(FromText("000000000000000000"));
    for (bool ext : {false, true}) {
        for (int intIndex : {0, 2}) {
            GetNumberOptions().EnableExtNumber = ext;
            GetNumberOptions().overflowIntIndex = intIndex;
            GetNumberOptions().overflowDoubleIndex = 1;
            for (const XNumber& a : lefts)
                for (const XNumber& b : zeros)
                    for (double c : codes) {
                        auto r = Calc(a, b, c);
                        ASSERT_NE(r, nullptr);
                    }
        }
    }
    // INT_MIN % -1 is 0, not a trap.
    auto r = Calc(XNumber::MakeInt(0, INT32_MIN), XNumber::MakeInt(0, -1), kOpRemainder);
    EXPECT_EQ(r->intValue, 0);
    // The same case in 64 bits: the quotient would be 2^63, one above INT64_MAX, although the
    // remainder is plainly 0.
    r = Calc(XNumber::MakeInt(4, INT64_MIN), XNumber::MakeInt(4, -1), kOpRemainder);
    EXPECT_EQ(r->int64Value, 0);
}

TEST_F(XNumberTest, TextsOfMachineValues) {
    EXPECT_EQ(XNumber::MakeInt(XNumber::SubUInt, 4294967295LL).GetText(), "4294967295");
    // The most negative value has no positive counterpart in 64 bits, so its digits cannot be
    // produced by negating it in the same type first.
    EXPECT_EQ(XNumber::MakeInt(XNumber::SubInt64, INT64_MIN).GetText(), "-9223372036854775808");
    EXPECT_EQ(XNumber::MakeUInt64(UINT64_MAX).GetText(), "18446744073709551615");
    EXPECT_EQ(XNumber::MakeInt(XNumber::SubLong, -5).GetText(), "-5");
    // The three spaces between the whole part and the fraction belong to the text.
    EXPECT_EQ(IntFractionValue(2, 1, 3, 1).GetText(), "2   1/3");
    EXPECT_EQ(XNumber::MakeDouble(NAN).GetText(), "nan");
    EXPECT_EQ(XNumber::MakeDouble(-INFINITY).GetText(), "-inf");
}

TEST_F(XNumberTest, ByteFormOfMachineValues) {
    std::vector<XNumber> values = {XNumber::MakeInt(0, -5), XNumber::MakeInt(1, 4294967295LL), XNumber::MakeInt(2, 7),
                                   XNumber::MakeInt(3, 9), XNumber::MakeInt(4, INT64_MIN),
                                   XNumber::MakeUInt64(UINT64_MAX), XNumber::MakeDouble(-0.1),
                                   IntFractionValue(3, 1, 2, -1)};
    // The lengths include one tag byte: 1 + 4 for the 32-bit subtypes, 1 + 8 for 64-bit integers
    // and doubles, 1 + 20 for a fraction.
    const int sizes[] = {5, 5, 5, 5, 9, 9, 9, 21};
    for (size_t i = 0; i < values.size(); ++i) {
        int32_t len = 0;
        std::unique_ptr<uint8_t[]> bytes(values[i].WriteBytes(&len));
        ASSERT_EQ(len, sizes[i]);
        XNumber back;
        int32_t used = 0;
        ASSERT_TRUE(back.ReadBytes(bytes.get(), size_t(len), &used));
        EXPECT_EQ(used, len);
        EXPECT_TRUE(back.CompareNumber(values[i], kCmpEqual)) << i;
        // Comparison for equality looks at the value, so a 7 read back in another integer subtype
        // could still pass the line above; the subtype is checked separately.
        EXPECT_EQ(back.subtype, values[i].subtype);
        // A form cut short is refused.
        XNumber cut;
        // One missing byte is the smallest possible cut, so this also finds a length check that is
        // off by one.
        EXPECT_FALSE(cut.ReadBytes(bytes.get(), size_t(len - 1), &used));
    }
    // An unknown tag consumes its byte and leaves the number as it was.
    const uint8_t unknown[] = {42};
    XNumber n = XNumber::MakeInt(0, 3);
    int32_t used = 0;
    // The return value is true although no number was read, so true alone does not tell a caller
    // that the value changed.
    EXPECT_TRUE(n.ReadBytes(unknown, 1, &used));
    EXPECT_EQ(used, 1);
    EXPECT_EQ(n.intValue, 3);
}

TEST_F(XNumberTest, DisplayTextOfDoublesAgainstDecimal) {
    const char* src = std::getenv("TV_SOURCE_DIR");
    // The seed is passed to the script through its environment, so a run with the same seed draws
    // the same doubles again.
    const uint64_t seed = tvtest::SeedOr(20261214);  // of the random doubles the table draws
    bool ok = false;
    const std::string table =
        tvtest::RunCommand("TV_TEST_SEED=" + std::to_string(seed) + " /usr/bin/python3 " + (src ? src : ".") +
                               "/tests/numbers/gen_display_table.py",
                           &ok);
    ASSERT_TRUE(ok);
    std::istringstream in(table);
    std::string hex, expected;
    int32_t digits = 0;
    size_t rows = 0, failures = 0;
    while (in >> hex >> digits >> expected) {
        ++rows;
        // strtod also accepts hexadecimal floating-point text, which names a double exactly and
        // keeps decimal rounding out of the input.
        const double v = std::strtod(hex.c_str(), nullptr);
        // GetText takes no digit count here but reads this global option, so it has to be set for
        // the row before the call.
        GetNumberOptions().OutputDigitExact = digits;
        const std::string got = XNumber::MakeDouble(v).GetText();
        if (got != expected && ++failures <= 20)
            ADD_FAILURE() << hex << " (" << digits << " digits): " << got << " expected " << expected;
    }
    EXPECT_GT(rows, 800u);
    EXPECT_EQ(failures, 0u);
}

TEST_F(XNumberTest, DisplayTextOfExtremeNumbers) {
    const XNumber e = FromText("1234567890123456789.123");
    EXPECT_EQ(e.GetText(), "1.234567890123E+18");              // the default: 12 digits with exponent
    EXPECT_EQ(e.GetText(true, false, 0), "1234567890123456789.123");  // full precision
    // Three digits after the point are asked for. The digits are cut, not rounded: 1.234567 gives
    // 1.234 and not 1.235.
    EXPECT_EQ(e.GetText(false, true, 3), "1.234E+18");
    const XNumber small = FromText("0.000000000012345678901234567");
    EXPECT_EQ(small.GetText(), "1.234567890123E-11");
    const XNumber plain = FromText("12345.678901234567890123");
    // Five integer digits are too few for an exponent, so the point stays in place and 12 digits
    // after it are kept. The next digit, 8, is dropped without rounding up.
    EXPECT_EQ(plain.GetText(), "12345.678901234567");
}

// A number kept with an exponent is shown as the same value without one
// is: the display rule reads the value (six or more integer digits keep
// one, eight or more zeros after the point go into the exponent, else the
// digits as they stand), whatever form holds it and wherever its
// mantissa's point was written.
TEST_F(XNumberTest, ExponentFormsShowTheTextOfTheirValue) {
    const struct Case {
        const char* literal;
        const char* shown;
    } cases[] = {
        {"0.0000005e6", "0.5"},
        {"5e-1", "0.5"},
        {"5000000e-7", "0.5"},
        {"15e299", "1.5E+300"},
        {"0.0015e303", "1.5E+300"},
        {"-87656.1574660699e-1", "-8765.61574660699"},
        {"2000000e-6", "2"},
        {"2.000000e0", "2"},
        {"0.000001e6", "1"},
        {"123456e0", "1.23456E+5"},
        {"0.000012345e9", "12345"},
        {"123e-10", "0.0000000123"},  // seven zeros after the point
        {"123e-11", "1.23E-9"},       // eight
        {"0.0000000000000000000000000001e20", "0.00000001"},
        {"-1234567890123456789.123e0", "-1.234567890123E+18"},
    };
    ExtNumberSettings& opt = CurrentExtSettings();
    // These settings are global and not part of what the fixture restores, so the test saves and
    // resets this field itself. The checks in the loop are non-fatal, so the reset is reached even
    // after a failure.
    const int32_t saved = opt.mantissaType;
    // The setting is read while the literal is parsed, so the same text is parsed again under each
    // mode and has to be shown alike.
    for (int mode = 1; mode <= 3; ++mode) {
        opt.mantissaType = mode;
        for (const Case& c : cases) {
            std::unique_ptr<ExtremNumber> e(ExtNumberOperation::FromText(c.literal, 0));
            XNumber x;
            x = *e;
            EXPECT_EQ(x.GetText(), c.shown) << c.literal << " mode " << mode;
        }
    }
    opt.mantissaType = saved;
    // A decimal number whose fraction ends in zeros, as a quotient brought to
    // one integer digit leaves it: 2, not 2.000000.
    {
        const uint32_t two[] = {2}, zeros[] = {0, 0, 0, 0, 0, 0};
        ExtremNumber e;
        e.SetDigits(two, 1, zeros, 6, 1, 0);
        XNumber x;
        x = e;
        // The default text drops the six zeros after the point and then the point itself, while
        // the full form below shows the stored digits.
        EXPECT_EQ(x.GetText(), "2");
        EXPECT_EQ(x.GetText(true, false, 0), "2.000000");  // the digits as they are kept
    }
    // Base 16: 0.5 (0.8 in hex digits) kept as 0.0000008 with the exponent
    // 6, 0.09375 (0.18) as 0.00018 with the exponent 3 (each a move by
    // exactly the zeros after the mantissa's point), 6144 as 0.00018 with
    // the exponent 7: the value's decimal digits.
    const uint32_t half[] = {0, 0, 0, 0, 0, 0, 8}, small[] = {0, 0, 0, 1, 8};
    for (int mode = 2; mode <= 3; ++mode) {
        // Inside a tuple the arrays become plain pointers, which lets rows with 7 and 5 digits
        // share one list; the length has to travel along as count.
        for (const auto& [digits, count, exponent, shown] :
             {std::tuple{half, 7u, 6, "0.5"}, std::tuple{small, 5u, 3, "0.09375"},
              std::tuple{small, 5u, 7, "6144"}}) {
            ExtremNumber e;
            // The number has no integer digits, just a fraction. The digits 0,0,0,1,8 are worth
            // 24/16^5: times 16^3 that is 24/256 = 0.09375, and times 16^7 it is 24 * 256 = 6144.
            e.SetDigits(nullptr, 0, digits, count, 1, 1);
            // The two modes keep the exponent in different places, mode 2 as a plain int and mode
            // 3 as an extreme number of its own; the shown text must not depend on that.
            if (mode == 2) {
                e.exponentMode = kMantissaNormal;
                e.intExponent = exponent;
            } else {
                e.exponentMode = kMantissaExtreme;
                e.exponentNumber = ExtNumberOperation::FromInt(exponent, 0);
            }
            XNumber x;
            x = e;
            EXPECT_EQ(x.GetText(), shown) << "base 16 mode " << mode;
        }
    }
}

TEST_F(XNumberTest, OptionsCopiedFromTheStore) {
    OptionsContainer store;
    store.EnableExtNumber = true;
    store.UseMaxLimit = true;
    store.overflowIntIndex = 2;
    store.overflowDoubleIndex = 1;
    store.OutputDigitExact = 7;
    // The store holds the limit as text, and CopyNumberOptions turns it into a number.
    store.LimitMaxNumberText = u"1000";
    NumberOptions& opt = GetNumberOptions();
    CopyNumberOptions(store, opt);
    EXPECT_TRUE(opt.EnableExtNumber);
    EXPECT_EQ(opt.overflowIntIndex, 2);
    EXPECT_EQ(opt.OutputDigitExact, 7);
    ASSERT_NE(opt.LimitMaxNumber, nullptr);
    EXPECT_TRUE(opt.LimitMaxNumber->CompareNumber(XNumber::MakeInt(XNumber::SubInt, 1000), kCmpEqual));
    // Shows that the copied options steer the arithmetic: 5000 is limited to 1000 before 1 is
    // added. This needs EnableExtNumber, UseMaxLimit and the limit together.
    auto r = Calc(XNumber::MakeInt(XNumber::SubInt, 5000), XNumber::MakeInt(XNumber::SubInt, 1), kOpAdd);
    EXPECT_EQ(r->intValue, 1001);
    store.LimitMaxNumberText.clear();
    // Copying again has to remove the old limit. UseMaxLimit is still true in the store, so the
    // flag and a null limit can occur together.
    CopyNumberOptions(store, opt);
    EXPECT_EQ(opt.LimitMaxNumber, nullptr);
}
