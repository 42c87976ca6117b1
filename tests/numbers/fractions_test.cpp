// Integer and extended fractions. Expected values come from Python's
// fractions.Fraction and repr() (shortest round-trip text), written out as
// tables below.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "digits/cutmark.h"
#include "digits/digitkernels.h"
#include "digits/kernelhooks.h"
#include "kernel_latch.h"
#include "test_support.h"
#include "numbers/extnumberoperation.h"
#include "numbers/fractions.h"
#include "numbers/numberissues.h"

namespace {

std::string Text(const IntFraction& f) {
    std::unique_ptr<char[]> t(f.ToText());
    return t.get();
}
std::string Text(const ExtFraction& f) {
    std::unique_ptr<char[]> t(f.ToText());
    return t.get();
}
std::string Text(const ExtremNumber* x) {
    if (!x) return "<none>";
    std::unique_ptr<char[]> t(ExtNumberOperation::ToText(x, false, false));
    return t.get();
}

}  // namespace

TEST(IntFraction, SetCarriesReducesAndKeepsOneSignConvention) {
    struct Row {
        int32_t w, n, d;
        bool add;
        int32_t whole, num, den, sign;
        double value;  // float(Fraction(...)) in Python
    };
    const Row rows[] = {
        {0, 7, 2, true, 3, 1, 2, 1, 3.5},
        {0, 4, 4, false, 1, 0, 0, 1, 1.0},
        {0, -7, 2, false, 3, 1, 2, -1, -3.5},
        {0, 7, -2, false, 3, 1, 2, -1, -3.5},
        {0, -7, -2, false, 3, 1, 2, 1, 3.5},
        {5, 6, 4, true, 6, 1, 2, 1, 6.5},
        {5, 6, 4, false, 1, 1, 2, 1, 1.5},
        {-1, 1, 2, true, 0, 1, 2, -1, -0.5},
        {2, -6, 3, true, 0, 0, 0, 0, 0.0},
        {0, 3, 9, false, 0, 1, 3, 1, 1.0 / 3},
        {INT_MAX, INT_MAX, 1, true, 0, 0, 0, 1, 4294967294.0},
    };
    for (const Row& r : rows) {
        IntFraction f;
        ASSERT_TRUE(f.Set(r.w, r.n, r.d, r.add));
        if (r.w == INT_MAX) {
            EXPECT_EQ(f.overflow, 1);
            continue;
        }
        EXPECT_EQ(f.whole, r.whole) << r.w << " " << r.n << "/" << r.d;
        EXPECT_EQ(f.numerator, r.num);
        EXPECT_EQ(f.denominator, r.den);
        EXPECT_EQ(f.sign, r.sign);
        EXPECT_EQ(f.overflow, 0);
        EXPECT_DOUBLE_EQ(f.ToDouble(), r.value);
    }
    IntFraction z;
    z.SetInt(5);
    EXPECT_FALSE(z.Set(1, 1, 0, true));
    EXPECT_EQ(z.overflow, 1);
    EXPECT_EQ(z.whole, 5);
}

TEST(IntFraction, SetIntNegateAndText) {
    IntFraction f;
    f.SetInt(-9);
    EXPECT_EQ(f.whole, 9);
    EXPECT_EQ(f.sign, -1);
    EXPECT_DOUBLE_EQ(f.ToDouble(), -9.0);
    EXPECT_EQ(Text(f), "-9");
    f.Negate();
    EXPECT_EQ(f.sign, 1);
    f.SetInt(0);
    EXPECT_EQ(f.sign, 0);
    f.Negate();
    EXPECT_EQ(f.sign, 0);
    f.SetInt(INT_MIN);
    EXPECT_EQ(f.overflow, 1);

    IntFraction t;
    t.Set(2, 1, 3, true);
    EXPECT_EQ(Text(t), "2   1/3");
    t = IntFraction();
    t.Set(0, 1, 3, false);
    EXPECT_EQ(Text(t), "1/3");
    t.SetInt(5);
    EXPECT_EQ(Text(t), "5");
    t.Set(0, -7, 2, false);
    EXPECT_EQ(Text(t), "-3   1/2");
    std::unique_ptr<char[]> raw(t.ToText());
    for (int i = 8; i < 200; ++i) ASSERT_EQ(raw[i], 0);
}

TEST(IntFraction, SetDoubleUsesTheShortestText) {
    struct Row {
        double x;
        int32_t whole, num, den, sign, overflow;
    };
    // From Python: repr(x), its whole part and fraction digits.
    const Row rows[] = {
        {0.1, 0, 1, 10, 1, 0},
        {2.25, 2, 25, 100, 1, 0},
        {0.5, 0, 5, 10, 1, 0},
        {3.0, 3, 0, 0, 1, 0},
        {-2.25, 2, 25, 100, -1, 0},
        {-0.1, 0, 1, 10, -1, 0},
        {123456.789, 123456, 789, 1000, 1, 0},
        {-7.5, 7, 5, 10, -1, 0},
        {1e-05, 0, 1, 100000, 1, 0},
        {0.000123, 0, 123, 1000000, 1, 0},
        {2147483647.5, 2147483647, 5, 10, 1, 0},
        {0.0, 0, 0, 0, 0, 0},
        // 0.3333333333333333 has 16 fraction digits: cut to 9, flagged.
        {1.0 / 3, 0, 333333333, 1000000000, 1, 1},
        {3e9, INT_MAX, 0, 0, 1, 1},
    };
    for (const Row& r : rows) {
        IntFraction f;
        f.SetDouble(r.x);
        EXPECT_EQ(f.whole, r.whole) << r.x;
        EXPECT_EQ(f.numerator, r.num) << r.x;
        EXPECT_EQ(f.denominator, r.den) << r.x;
        EXPECT_EQ(f.sign, r.sign) << r.x;
        EXPECT_EQ(f.overflow, r.overflow) << r.x;
        if (!r.overflow) {
            EXPECT_DOUBLE_EQ(f.ToDouble(), r.x);
        }
    }
}

TEST(ExtFraction, SettersAndText) {
    ExtFraction f;
    f.SetInt(-12);
    EXPECT_EQ(f.sign, -1);
    EXPECT_EQ(Text(f.whole), "12");
    EXPECT_EQ(Text(f), "-12");

    ASSERT_TRUE(f.SetFromInts(0, 6, 6, false));
    EXPECT_EQ(Text(f.whole), "1");
    EXPECT_EQ(f.numerator, nullptr);
    EXPECT_EQ(f.denominator, nullptr);
    ASSERT_TRUE(f.SetFromInts(1, -7, 2, true));
    EXPECT_EQ(f.sign, -1);
    EXPECT_EQ(Text(f), "-2   1/2");
    EXPECT_FALSE(f.SetFromInts(0, 1, 0, false));
    EXPECT_EQ(f.errorFlag, 1);

    f.SetDouble(-2.25);
    EXPECT_EQ(Text(f), "-2   25/100");
    f.SetDouble(1.0 / 3);
    EXPECT_EQ(Text(f), "3333333333333333/10000000000000000");
    f.SetDouble(0.0);
    EXPECT_EQ(f.sign, 0);
    EXPECT_EQ(Text(f), "0");  // the fraction 0 shows as 0, not as nothing

    ExtFraction copy(f);
    copy.SetDouble(5.5);
    ExtFraction other;
    other = copy;
    EXPECT_NE(other.whole, copy.whole);
    EXPECT_EQ(Text(other), "5   5/10");
}

TEST(ExtFraction, FromExtremeNumbersInEveryBase) {
    // 12.375 in every base: whole 12, fraction digits 375 / 1000.
    const char* decimal = "12.375";
    for (int type = 0; type < 5; ++type) {
        ExtNumberSettings& opt = CurrentExtSettings();
        opt.DigitRightTransform = 8;
        std::unique_ptr<ExtremNumber> x(ExtNumberOperation::FromText(decimal, type));
        opt = ExtNumberSettings{};
        x->sign = -1;
        ExtFraction f;
        f.SetExtremNumber(x.get());
        EXPECT_EQ(f.sign, -1) << type;
        EXPECT_EQ(Text(f.whole), "12") << type;
        EXPECT_EQ(Text(f.numerator), "375") << type;
        EXPECT_EQ(Text(f.denominator), "1000") << type;
        EXPECT_EQ(f.numerator->digitType, type);
    }
    ExtFraction z;
    std::unique_ptr<ExtremNumber> zero(ExtNumberOperation::FromInt(0, 0));
    z.SetExtremNumber(zero.get());
    EXPECT_EQ(z.sign, 0);
}

TEST(ExtFraction, SetFromExtremeNumbersIsExact) {
    auto num = [](const char* text, int type = 0) {
        CurrentExtSettings().DigitRightTransform = 4;
        ExtremNumber* x = ExtNumberOperation::FromText(text, type);
        CurrentExtSettings() = ExtNumberSettings{};
        return std::unique_ptr<ExtremNumber>(x);
    };
    struct Row {
        const char *w, *n, *d;
        bool add;
        const char* text;  // str(Fraction) laid out as whole, three blanks, rest
    };
    const Row rows[] = {
        {"0", "6", "6", false, "1"},
        {"0", "7", "2", true, "3   1/2"},
        {"0", "-7", "2", false, "-3   1/2"},
        {"5", "-7", "2", true, "1   1/2"},
        {"1", "-7", "2", true, "-2   1/2"},
        {"0", "1.5", "0.25", false, "6"},
        {"0", "123456789012345678901234567890", "9876543210", false,
         "12499999887343749990   17361111/109739369"},
        {"2", "0", "3", true, "2"},
    };
    for (const Row& r : rows) {
        for (int type : {0, 4}) {
            ExtFraction f;
            auto w = num(r.w, type), n = num(r.n, type), d = num(r.d, type);
            f.Set(w.get(), n.get(), d.get(), r.add);
            EXPECT_EQ(f.errorFlag, 0);
            EXPECT_EQ(Text(f), r.text) << r.n << "/" << r.d << " type " << type;
            if (f.whole) {
                EXPECT_EQ(f.whole->digitType, type);
            }
        }
    }
    ExtFraction f;
    f.SetInt(4);
    auto one = num("1"), zero = num("0");
    f.Set(nullptr, one.get(), zero.get(), false);
    EXPECT_EQ(f.errorFlag, 1);
    EXPECT_EQ(Text(f), "4");
}

TEST(ExtFraction, ToExtremNumberThroughTheDivisionKernel) {
    auto lib = std::make_unique<DigitKernels>();
    g_pDigitKernels = lib.get();
    lib->options.DivExact = 5;
    struct Row {
        int32_t w, n, d;
        const char* text;  // Python: Decimal(Fraction) cut to 5 fraction digits
    };
    const Row rows[] = {{2, 1, 4, "2.25"}, {0, -7, 2, "-3.5"}, {0, 1, 3, "0.33333"}, {4, 0, 1, "4"}, {0, 0, 1, "0"}};
    for (const Row& r : rows) {
        ExtFraction f;
        ASSERT_TRUE(f.SetFromInts(r.w, r.n, r.d, true));
        std::unique_ptr<ExtremNumber> x(f.ToExtremNumber());
        ASSERT_NE(x, nullptr);
        CurrentExtSettings().DivExact = 5;
        EXPECT_EQ(Text(x.get()), r.text) << r.w << " " << r.n << "/" << r.d;
    }
    g_pDigitKernels = nullptr;
}

TEST(ExtFraction, ALongDecimalFractionKeepsEveryDigit) {
    // Random fraction digits (seed printed), then zeros that the numerator
    // drops: numerator = the digits as written, denominator 10^(their count).
    const uint64_t seed = tvtest::SeedOr(60605u);
    std::mt19937 rng(static_cast<uint32_t>(seed));
    std::string digits(200000, '0');
    for (char& d : digits) d = static_cast<char>('0' + rng() % 10);
    digits.back() = '7';
    const std::string text = "41." + digits + "000";
    std::unique_ptr<ExtremNumber> x(ExtNumberOperation::FromText(text.c_str(), 0));
    ExtFraction f;
    f.SetExtremNumber(x.get());
    EXPECT_EQ(f.errorFlag, 0) << "seed " << seed;
    EXPECT_EQ(f.sign, 1);
    EXPECT_EQ(Text(f.whole), "41");
    EXPECT_EQ(Text(f.numerator), digits.substr(digits.find_first_not_of('0'))) << "seed " << seed;
    EXPECT_EQ(Text(f.denominator), "1" + std::string(digits.size(), '0'));

    // As many places as leave the denominator 10^k a number: held whole.
    std::vector<uint32_t> threes(kMaxDigitCount - 1, 3);
    ExtremNumber most;
    most.SetDigits(nullptr, 0, threes.data(), static_cast<uint32_t>(threes.size()), 1, 0);
    ExtFraction g;
    g.SetExtremNumber(&most);
    EXPECT_EQ(g.errorFlag, 0);
    ASSERT_NE(g.numerator, nullptr);
    ASSERT_NE(g.denominator, nullptr);
    EXPECT_EQ(g.numerator->intCount, kMaxDigitCount - 1);
    EXPECT_EQ(g.denominator->intCount, kMaxDigitCount);
}

// The text of 10^k.
std::string TenTo(size_t k) {
    std::string text(k + 1, '0');
    text[0] = '1';
    return text;
}

// Every place of a decimal number goes into its fraction, however many (a
// quotient of 600,000 digits). A number of another base whose exact
// expansion has more places than the digit bound and than its own digits
// is refused with a warning that names both counts, never cut without a
// word; one place fewer than the bound in base 16 is held.
TEST(ExtFraction, MorePlacesThanAFractionHoldsAreRefusedWithAWarning) {
    RecordingNumberIssueSink issues;
    SetNumberIssueSink(&issues);
    const tvtest::AtScopeEnd unset([] { SetNumberIssueSink(nullptr); });
    struct Case {
        int32_t type;
        uint32_t digits;  // fraction digits, all 3 but a last 1
        int64_t places;   // of the exact expansion
        bool held;
        int64_t most;     // the places the warning names
    } cases[] = {
        {0, 600000, 600000, true, 0},
        {0, kMaxDigitCount, kMaxDigitCount, true, 0},
        {1, 125000, 500000, false, 499999},  // 4 bits a digit, the last one odd
        {1, 124999, 499996, true, 0},
        {1, 600000, 2400000, false, 600000},
        {4, 20000, 640000, false, 499999},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> cells(c.digits, 3);
        cells.back() = 1;
        ExtremNumber x;
        x.SetDigits(nullptr, 0, cells.data(), c.digits, 1, c.type);
        issues.Clear();
        ExtFraction f;
        f.SetExtremNumber(&x);
        if (c.held) {
            EXPECT_EQ(f.errorFlag, 0) << c.digits;
            ASSERT_NE(f.denominator, nullptr);
            EXPECT_EQ(issues.Count(), 0u);
            if (c.type == 0) {
                // 0.33...31 is 33...31 / 10^k, k its places.
                EXPECT_TRUE(Text(f.numerator) == std::string(c.digits - 1, '3') + "1") << c.digits;
                EXPECT_TRUE(Text(f.denominator) == TenTo(c.digits)) << c.digits;
            }
            continue;
        }
        EXPECT_EQ(f.errorFlag, 1) << c.digits;
        EXPECT_EQ(f.numerator, nullptr);
        ASSERT_EQ(issues.Count(), 1u) << c.digits;
        const NumberIssue issue = issues.Issues()[0];
        EXPECT_EQ(issue.text, IssueText::FractionTooManyPlaces);
        EXPECT_EQ(issue.values, (std::vector<std::string>{std::to_string(c.places), std::to_string(c.most)}))
            << c.digits;
    }
}

// A value kept with an exponent goes into its fraction with all its digits
// when the exponent only places them (a mantissa of 600,001 digits with
// E+600000, as a kernel keeps a long power); one whose exponent would add
// more zeros than the digit bound is refused with a warning, not silently.
TEST(ExtFraction, AValueWithAnExponentIsTakenWholeOrRefusedWithAWarning) {
    RecordingNumberIssueSink issues;
    SetNumberIssueSink(&issues);
    const tvtest::AtScopeEnd unset([] { SetNumberIssueSink(nullptr); });
    std::mt19937_64 rng(tvtest::SeedOr(20261216));
    std::string digits(600001, '0');
    for (char& d : digits) d = static_cast<char>('0' + rng() % 10);
    digits.front() = '7';
    digits.back() = '9';
    struct Case {
        int32_t exponent;
        std::string whole, numerator;  // of the value's digits, independent of the conversion
        bool held;
    } cases[] = {
        {600000, digits, "", true},
        {599990, digits.substr(0, 599991), digits.substr(599991), true},
        {-3, "", "", true},  // 0.000 and the digits
        {1100001, "", "", false},
    };
    for (const Case& c : cases) {
        ExtremNumber x;
        std::vector<uint32_t> cells(digits.size());
        for (size_t i = 0; i < cells.size(); ++i) cells[i] = static_cast<uint32_t>(digits[i] - '0');
        x.SetDigits(cells.data(), 1, cells.data() + 1, static_cast<uint32_t>(cells.size() - 1), 1, 0);
        x.exponentMode = kMantissaNormal;
        x.intExponent = c.exponent;
        issues.Clear();
        ExtFraction f;
        f.SetExtremNumber(&x);
        if (!c.held) {
            EXPECT_EQ(f.errorFlag, 1) << c.exponent;
            ASSERT_EQ(issues.Count(), 1u) << c.exponent;
            EXPECT_EQ(issues.Issues()[0].text, IssueText::SizeLimit);
            continue;
        }
        EXPECT_EQ(f.errorFlag, 0) << c.exponent;
        EXPECT_EQ(issues.Count(), 0u) << c.exponent;
        if (c.exponent < 0) {
            EXPECT_EQ(Text(f.whole), "0");
            ASSERT_NE(f.numerator, nullptr);
            EXPECT_TRUE(Text(f.numerator) == digits) << c.exponent;
            EXPECT_TRUE(Text(f.denominator) == TenTo(digits.size() + 2)) << c.exponent;
            continue;
        }
        EXPECT_TRUE(Text(f.whole) == c.whole) << c.exponent;
        if (c.numerator.empty()) {
            EXPECT_EQ(f.numerator, nullptr) << c.exponent;
        } else {
            ASSERT_NE(f.numerator, nullptr);
            EXPECT_TRUE(Text(f.numerator) == c.numerator.substr(c.numerator.find_first_not_of('0'))) << c.exponent;
            EXPECT_TRUE(Text(f.denominator) == TenTo(c.numerator.size())) << c.exponent;
        }
    }
}

// A stop reaches the long steps themselves: a cut number of base 16 is
// held inside the search for the decimal places its cut determines (once
// that search has told some progress), the stop comes, and the search
// ends at its next GMP step; no numerator or denominator is made. Without
// the stop the same number converts.
TEST(ExtFraction, AStopReachesTheSearchForACutNumbersPlaces) {
    std::vector<uint32_t> cells(20000, 3);
    cells.back() = 1;
    ExtremNumber x;
    x.SetDigits(nullptr, 0, cells.data(), static_cast<uint32_t>(cells.size()), 1, 1);
    tv::digits::cut::Mark(&x, static_cast<int64_t>(cells.size()));
    tv::digits::RecordingLevelSink steps;
    tv::digits::SetKernelLevelSink(&steps);
    tv::digits::KernelRunFlags().stop = false;
    ExtFraction f;
    {
        tvtest::KernelLatch latch(tv::digits::kLevelFraction, tvtest::KernelLatch::HoldAt::Progress);
        std::thread worker([&] { f.SetExtremNumber(&x); });
        EXPECT_TRUE(latch.WaitHeld());
        tv::digits::KernelRunFlags().stop = true;
        latch.Release();
        worker.join();
    }
    tv::digits::SetKernelLevelSink(nullptr);
    tv::digits::KernelRunFlags().stop = false;
    EXPECT_EQ(f.errorFlag, 1);
    EXPECT_EQ(f.numerator, nullptr);
    for (const auto& e : steps.Events()) EXPECT_NE(e.text, "Fraction: numerator");
    ExtFraction g;
    g.SetExtremNumber(&x);
    EXPECT_EQ(g.errorFlag, 0);
    EXPECT_NE(g.numerator, nullptr);
}

// The conversion is held at its start while the stop comes: it ends
// without making numerator and denominator.
TEST(ExtFraction, AStopEndsTheConversionOfALongFraction) {
    const std::string text = "0." + std::string(300000, '3');
    std::unique_ptr<ExtremNumber> x(ExtNumberOperation::FromText(text.c_str(), 0));
    tv::digits::RecordingLevelSink steps;
    tv::digits::SetKernelLevelSink(&steps);
    const tvtest::AtScopeEnd unset([] {
        tv::digits::SetKernelLevelSink(nullptr);
        tv::digits::KernelRunFlags().stop = false;
    });
    tv::digits::KernelRunFlags().stop = false;
    ExtFraction f;
    {
        tvtest::KernelLatch latch(tv::digits::kLevelFraction);
        std::thread worker([&] { f.SetExtremNumber(x.get()); });
        EXPECT_TRUE(latch.WaitHeld());
        tv::digits::KernelRunFlags().stop = true;
        latch.Release();
        worker.join();
    }
    tv::digits::SetKernelLevelSink(nullptr);
    tv::digits::KernelRunFlags().stop = false;
    EXPECT_EQ(f.errorFlag, 1);
    EXPECT_EQ(f.numerator, nullptr);
    EXPECT_EQ(f.denominator, nullptr);
    for (const auto& e : steps.Events()) EXPECT_NE(e.text, "Fraction: numerator");
    // Without a stop the same number converts whole.
    ExtFraction g;
    g.SetExtremNumber(x.get());
    EXPECT_EQ(g.errorFlag, 0);
    EXPECT_EQ(Text(g.numerator), std::string(300000, '3'));
}
