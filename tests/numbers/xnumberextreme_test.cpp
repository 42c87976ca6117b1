// Numeric values with extreme numbers: the overflow fallbacks to the
// function library's kernels and the route of extnumber operands. Expected
// values are Python integers and decimal quotients.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "digits/digitkernels.h"
#include "digits/kernelhooks.h"
#include "extremefixture.h"
#include "numbers/extnumberoperation.h"
#include "numbers/fractions.h"
#include "numbers/numberissues.h"
#include "numbers/numberoptions.h"
#include "numbers/xnumber.h"

namespace {

class XNumberExtremeTest : public ExtremeNumbersTest {
protected:
    void SetUp() override {
        ExtremeNumbersTest::SetUp();
        CurrentExtSettings().mantissaType = 1;
    }
};

XNumber Text(const char* t) {
    XNumber n;
    n = t;
    return n;
}

std::unique_ptr<XNumber> Calc(const XNumber& a, const XNumber& b, double code) {
    return std::unique_ptr<XNumber>(XNumber::Calculate(a, b, code));
}

std::string Full(const XNumber& n) { return n.GetText(true, false, 0); }

}  // namespace

TEST_F(XNumberExtremeTest, IntegerOverflowFallsBackToExtremeNumbers) {
    GetNumberOptions().overflowIntIndex = 1;
    auto r = Calc(XNumber::MakeInt(XNumber::SubInt64, INT64_MAX), XNumber::MakeInt(XNumber::SubInt64, 4), kOpMultiply);
    ASSERT_EQ(r->type, XNumber::TypeExtNumber);
    EXPECT_EQ(Full(*r), "36893488147419103228");
    r = Calc(XNumber::MakeUInt64(UINT64_MAX), XNumber::MakeUInt64(UINT64_MAX), kOpAdd);
    EXPECT_EQ(Full(*r), "36893488147419103230");
    // Results a 64-bit whole number holds are no overflow: (2^63 - 1) * 2 is
    // the unsigned 2^64 - 2, 3u - 5u the long long -2.
    r = Calc(XNumber::MakeInt(XNumber::SubInt64, INT64_MAX), XNumber::MakeInt(XNumber::SubInt64, 2), kOpMultiply);
    EXPECT_EQ(r->type, XNumber::TypeInt);
    EXPECT_EQ(r->subtype, XNumber::SubUInt64);
    EXPECT_EQ(r->uint64Value, 18446744073709551614ULL);
    r = Calc(XNumber::MakeInt(XNumber::SubUInt, 3), XNumber::MakeInt(XNumber::SubUInt, 5), kOpSubtract);
    EXPECT_EQ(r->type, XNumber::TypeInt);
    EXPECT_EQ(r->subtype, XNumber::SubInt64);
    EXPECT_EQ(r->int64Value, -2);
    EXPECT_TRUE(sink.Issues().empty());

    // A zero divisor: the kernel gives no number and reports the division
    // by zero itself; the result is zero, and no second warning repeats it.
    tv::digits::RecordingReportSink kernelReports;
    tv::digits::SetKernelReportSink(&kernelReports);
    r = Calc(XNumber::MakeInt(XNumber::SubInt, 7), XNumber::MakeInt(XNumber::SubInt, 0), kOpDivide);
    tv::digits::SetKernelReportSink(nullptr);
    ASSERT_EQ(r->type, XNumber::TypeExtNumber);
    EXPECT_TRUE(r->CompareInt(0, kCmpZero));
    ASSERT_EQ(kernelReports.Errors().size(), 1u);
    EXPECT_EQ(kernelReports.Errors()[0].code, tv::digits::kErrorDivisionByZero);
    EXPECT_TRUE(sink.Issues().empty());
}

TEST_F(XNumberExtremeTest, ExtremeOperandsGoToTheKernels) {
    const XNumber big = Text("12345678901234567890");
    auto r = Calc(big, XNumber::MakeInt(XNumber::SubInt, 10), kOpAdd);
    ASSERT_EQ(r->type, XNumber::TypeExtNumber);
    EXPECT_EQ(Full(*r), "12345678901234567900");
    r = Calc(big, XNumber::MakeInt(XNumber::SubInt64, INT64_MAX), kOpMultiply);
    EXPECT_EQ(Full(*r), "113868789553634906998935175104471037230");
    r = Calc(big, Text("99999999999999999999"), kOpSubtract);
    EXPECT_EQ(Full(*r), "-87654321098765432109");
    CurrentExtSettings().DivExact = 20;
    r = Calc(big, XNumber::MakeInt(XNumber::SubInt, 7), kOpDivide);
    EXPECT_EQ(Full(*r), "1763668414462081127.14285714285714285714");
    // The remainder with an extreme operand is exact (Python: 100000000000007 % 7).
    r = Calc(Text("100000000000007"), XNumber::MakeInt(XNumber::SubInt, 7), kOpRemainder);
    EXPECT_EQ(r->type, XNumber::TypeInt);
    EXPECT_EQ(r->intValue, 2);
    // Powers go to the power kernel (Python: 12345678901234567890 ** 3).
    r = Calc(big, XNumber::MakeInt(XNumber::SubInt, 3), kOpPower);
    ASSERT_EQ(r->type, XNumber::TypeExtNumber);
    EXPECT_EQ(Full(*r), "1881676372353657772490265749424677022198701224860897069000");
    // The operands are untouched.
    EXPECT_EQ(Full(big), "12345678901234567890");

    // Extreme numbers off: doubles.
    GetNumberOptions().EnableExtNumber = false;
    r = Calc(big, XNumber::MakeInt(XNumber::SubInt, 10), kOpAdd);
    ASSERT_EQ(r->type, XNumber::TypeDouble);
    EXPECT_EQ(r->doubleValue, 12345678901234567890.0 + 10);
}

TEST_F(XNumberExtremeTest, DoubleRangeOverflowFallsBackToExtremeNumbers) {
    auto r = Calc(XNumber::MakeDouble(1e308), XNumber::MakeDouble(1e308), kOpAdd);
    ASSERT_EQ(r->type, XNumber::TypeExtNumber);
    EXPECT_TRUE(r->CompareNumber(Text("1.9999e308"), kCmpGreater));
    EXPECT_TRUE(r->CompareNumber(Text("2.0001e308"), kCmpLess));
    r = Calc(XNumber::MakeDouble(1e-200), XNumber::MakeDouble(1e-200), kOpMultiply);
    ASSERT_EQ(r->type, XNumber::TypeExtNumber);
    EXPECT_TRUE(r->CompareNumber(Text("0.9999e-400"), kCmpGreater));
    EXPECT_TRUE(r->CompareNumber(Text("1.0001e-400"), kCmpLess));

    // An extreme number beyond the double range with an integer.
    const XNumber huge = Text("1e400");
    XNumber a = huge, b = XNumber::MakeInt(XNumber::SubInt, 1);
    EXPECT_EQ(XNumber::check_overflow(&a, &b, 1), 2);
    XNumber tiny = Text("1e-400");
    EXPECT_EQ(XNumber::check_overflow(&tiny, &b, 1), 2);
    XNumber one = Text("150000000000000000000");  // 1.5e20 as an extreme number
    EXPECT_EQ(XNumber::check_overflow(&one, &b, 1), 0);
    EXPECT_EQ(XNumber::check_overflow(&one, &one, 1), 2);  // two extreme numbers
    XNumber d = XNumber::MakeDouble(1e300);
    EXPECT_EQ(XNumber::check_overflow(&d, &one, 2), 2);  // 1.5e320 leaves the double range
    EXPECT_EQ(XNumber::check_overflow(&one, &d, -2), 0);
    GetNumberOptions().EnableExtNumber = false;
    EXPECT_EQ(XNumber::check_overflow(&a, &b, 1), 0);
    EXPECT_EQ(XNumber::check_overflow(&d, &one, 2), 2);  // a double with an extreme right operand is still judged
}

TEST_F(XNumberExtremeTest, ExtendedFractionsCompareNegateAndIncrement) {
    // -(2 + 1/4) as an extended fraction.
    XNumber f;
    f.type = XNumber::TypeExtFraction;
    f.extFraction = new ExtFraction();
    f.extFraction->SetFromInts(2, 1, 4, true);
    f.extFraction->Negate();
    EXPECT_EQ(f.GetDouble(), -2.25);
    CurrentExtSettings().DivExact = 10;
    EXPECT_TRUE(f.CompareNumber(XNumber::MakeDouble(-2.25), kCmpEqual));
    EXPECT_TRUE(f.CompareNumber(XNumber::MakeInt(XNumber::SubInt, -2), kCmpLess));
    EXPECT_TRUE(f.CompareNumber(Text("-123456789012345678"), kCmpGreater));
    f.Negate();
    EXPECT_EQ(f.GetDouble(), 2.25);
    f.Increment(1);
    EXPECT_EQ(f.GetDouble(), 3.25);
    f.Increment(-1);
    f.Increment(-1);
    EXPECT_EQ(f.GetDouble(), 1.25);
    EXPECT_FALSE(f.CompareInt(0, kCmpZero));
    // Crossing zero: 1.25 - 1 - 1 = -0.75, then + 1 + 1 = 1.25 again.
    f.Increment(-1);
    f.Increment(-1);
    EXPECT_EQ(f.GetDouble(), -0.75);
    EXPECT_TRUE(f.CompareNumber(XNumber::MakeDouble(-0.75), kCmpEqual));
    f.Increment(1);
    EXPECT_EQ(f.GetDouble(), 0.25);
    f.Increment(1);
    EXPECT_EQ(f.GetDouble(), 1.25);
    EXPECT_TRUE(sink.Issues().empty());
}

TEST_F(XNumberExtremeTest, FallbacksInEveryDigitType) {
    GetNumberOptions().overflowIntIndex = 1;
    for (int32_t type = 0; type < 5; ++type) {
        CurrentExtSettings().TypeNumber = type;
        auto r = Calc(XNumber::MakeInt(XNumber::SubInt64, INT64_MIN), XNumber::MakeInt(XNumber::SubInt64, 3),
                      kOpMultiply);
        ASSERT_EQ(r->type, XNumber::TypeExtNumber) << type;
        EXPECT_EQ(r->extNumber->digitType, type);
        EXPECT_EQ(Full(*r), "-27670116110564327424") << type;
        r = Calc(XNumber::MakeUInt64(UINT64_MAX), XNumber::MakeInt(XNumber::SubUInt, 1), kOpAdd);
        EXPECT_EQ(Full(*r), "18446744073709551616") << type;
        EXPECT_TRUE(r->CompareNumber(XNumber::MakeUInt64(UINT64_MAX), kCmpGreater)) << type;
    }
    EXPECT_TRUE(sink.Issues().empty());
}

TEST_F(XNumberExtremeTest, FractionsCompareExactlyWithExtremeNumbers) {
    CurrentExtSettings().DivExact = 5;  // a quotient cut this short must not decide
    XNumber third;
    third.type = XNumber::TypeIntFraction;
    third.intFraction = new IntFraction();
    third.intFraction->Set(0, 1, 3, true);
    const XNumber approx = Text("0.333333333333333333");
    EXPECT_TRUE(third.CompareNumber(approx, kCmpGreater));
    EXPECT_TRUE(approx.CompareNumber(third, kCmpLess));
    EXPECT_TRUE(third.CompareNumber(approx, kCmpNotEqual));

    XNumber half;
    half.type = XNumber::TypeIntFraction;
    half.intFraction = new IntFraction();
    half.intFraction->Set(0, 1, 2, true);
    EXPECT_TRUE(half.CompareNumber(Text("0.50000000000000000"), kCmpEqual));
    EXPECT_TRUE(half.CompareNumber(Text("000000000000000000"), kCmpGreater));

    XNumber ef;  // -(1 + 1/3)
    ef.type = XNumber::TypeExtFraction;
    ef.extFraction = new ExtFraction();
    ef.extFraction->SetFromInts(1, 1, 3, true);
    ef.extFraction->Negate();
    EXPECT_TRUE(ef.CompareNumber(Text("-1.33333333333333333"), kCmpLess));
    XNumber fourThirds;  // -4/3 as an integer fraction
    fourThirds.type = XNumber::TypeIntFraction;
    fourThirds.intFraction = new IntFraction();
    fourThirds.intFraction->Set(0, 4, 3, true);
    fourThirds.intFraction->Negate();
    EXPECT_TRUE(ef.CompareNumber(fourThirds, kCmpEqual));
    EXPECT_TRUE(ef.CompareNumber(XNumber::MakeDouble(NAN), kCmpNotEqual));
    EXPECT_FALSE(ef.CompareNumber(XNumber::MakeDouble(NAN), kCmpEqual));
    EXPECT_TRUE(ef.CompareNumber(XNumber::MakeDouble(-INFINITY), kCmpGreater));
}

TEST_F(XNumberExtremeTest, ExtendedFractionArithmeticIsExact) {
    // Expected values are Python fractions: a = -9/4, b = 5/6.
    CurrentExtSettings().DivExact = 40;
    XNumber a, b;
    a.type = b.type = XNumber::TypeExtFraction;
    a.extFraction = new ExtFraction();
    a.extFraction->SetFromInts(2, 1, 4, true);
    a.extFraction->Negate();
    b.extFraction = new ExtFraction();
    b.extFraction->SetFromInts(0, 5, 6, true);
    struct Row {
        double code;
        double expected;
    } rows[] = {
        {kOpAdd, -17.0 / 12}, {kOpSubtract, -37.0 / 12}, {kOpMultiply, -15.0 / 8},
        {kOpDivide, -27.0 / 10}, {kOpRemainder, -7.0 / 12},
    };
    for (const auto& r : rows) {
        auto made = Calc(a, b, r.code);
        ASSERT_TRUE(made) << r.code;
        EXPECT_EQ(made->type, XNumber::TypeExtFraction) << r.code;
        EXPECT_DOUBLE_EQ(made->GetDouble(), r.expected) << r.code;
    }
    auto sq = Calc(b, XNumber::MakeInt(XNumber::SubInt, 2), kOpPower);
    EXPECT_DOUBLE_EQ(sq->GetDouble(), 25.0 / 36);
    EXPECT_EQ(a.GetDouble(), -2.25);  // operands untouched
    EXPECT_TRUE(sink.Issues().empty());
}

// The remainder of an extreme number with any operand: a - b trunc(a / b)
// on the values as they stand, with the sign of the dividend, exact at any
// size and in every digit type; an int when it is whole and fits (Python's
// fractions: abs(a) % abs(b) with the sign of a).
TEST_F(XNumberExtremeTest, RemainderWithExtremeOperandsIsExact) {
    struct Row {
        const char* a;
        const char* b;  // text; nullptr: the int divisor
        int32_t bInt;
        const char* expected;
        bool asInt;
    } rows[] = {
        {"100000000000000000000", nullptr, 97, "73", true},
        {"10000000000000000000000000000000000000000", nullptr, 97, "91", true},
        {"-100000000000000000000", nullptr, 97, "-73", true},
        {"100000000000000000000", nullptr, -97, "73", true},
        {"-10000000000000000000000000000000000000000", "-97", 0, "-91", true},
        {"10000000000000000000000000000000000000000", "1000000000000000000000000000007", 0, "999999999999999999930000000007", false},
        {"1267650600228229401496703205376", "717897987691852588770249", 0, "691521709937297972926156", false},
        {"147808829414345923316083210206383297601", "18446744073709551616", 0, "4389419161382147137", false},
        {"12345678901234567890.75", nullptr, 7, "1.75", false},
        {"-12345678901234567890.75", "-7.875", 0, "-5.25", false},
        {"7.5", nullptr, 2, "1.5", false},
        {"-2147483648", nullptr, -1, "0", true},
        {"97", "100000000000000000000", 0, "97", true},
        {"4294967296", nullptr, 65536, "0", true},
    };
    // Texts keep their fraction digits in every digit type (the operands'
    // fractions are of 2^-k steps: exact in base 2^32).
    CurrentExtSettings().DigitRightTransform = 20;
    CurrentExtSettings().DivExact = 20;
    for (int32_t type : {0, 4}) {
        CurrentExtSettings().TypeNumber = type;
        // Both text operands as extreme numbers of the digit type.
        auto extreme = [type](const char* t) {
            std::unique_ptr<ExtremNumber> x(ExtNumberOperation::FromText(t, type));
            XNumber n;
            n = *x;
            return n;
        };
        for (const auto& row : rows) {
            const XNumber b = row.b ? extreme(row.b) : XNumber::MakeInt(XNumber::SubInt, row.bInt);
            const XNumber a = extreme(row.a);
            ASSERT_EQ(a.type, XNumber::TypeExtNumber);
            auto r = Calc(a, b, kOpRemainder);
            ASSERT_TRUE(r) << row.a;
            EXPECT_EQ(r->type, row.asInt ? XNumber::TypeInt : XNumber::TypeExtNumber) << row.a << " type " << type;
            EXPECT_EQ(Full(*r), row.expected) << row.a << " type " << type;
        }
    }
    EXPECT_TRUE(sink.Issues().empty());

    // A divisor of zero is a division by zero: int 0 and an error.
    for (const char* zero : {"0", "0.0"}) {
        std::unique_ptr<ExtremNumber> a(ExtNumberOperation::FromText("100000000000000000000", 0));
        std::unique_ptr<ExtremNumber> b(ExtNumberOperation::FromText(zero, 0));
        XNumber x, y;
        x = *a;
        y = *b;
        auto r = Calc(x, y, kOpRemainder);
        EXPECT_EQ(r->type, XNumber::TypeInt);
        EXPECT_EQ(r->intValue, 0);
        ASSERT_FALSE(sink.Issues().empty());
        EXPECT_EQ(sink.Issues().back().code, NumberIssueCode::DivisionByZero);
    }
}
