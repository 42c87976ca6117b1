// Extended-fraction arithmetic. Expected texts come from Python's
// fractions.Fraction (gen_fraction_kernels_table.py), negatives included.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "digits/digitkernels.h"
#include "extremefixture.h"
#include "numbers/extnumberoperation.h"
#include "numbers/fractionkernels.h"
#include "numbers/fractions.h"
#include "numbers/numberissues.h"
#include "numbers/numberoptions.h"

namespace {

// The form is chosen by den: 0 means the whole part alone, anything else whole + num/den. A sign
// of 0 or 1 leaves the value as built; only a negative one negates it.
struct Operand {
    int32_t whole, num, den, sign;
};

struct Row {
    Operand a, b;
    char op;
    const char* expected;
};

const Row kRows[] = {
#include "fraction_kernels_table.inc"
};

// The parts are decimal texts, so they can be longer than an int32_t holds. Unlike Operand there
// is no shortcut for a den of 0: each part is parsed and passed to Set.
struct BigOperand {
    const char *whole, *num, *den;
    int32_t sign;
};

struct BigRow {
    BigOperand a, b;
    char op;
    const char* expected;
};

const BigRow kBigRows[] = {
#include "fraction_kernels_big_table.inc"
};

class FractionKernelsTest : public ExtremeNumbersTest {
protected:
    // Both settings belong to the test's own library object, so a test may change them again, as
    // the loops over digit types and digit counts do, without affecting the next test.
    void SetUp() override {
        ExtremeNumbersTest::SetUp();
        lib_.options.DivExact = 40;
        lib_.libOptions.RadExact = 40;
    }
};

// The digits are made in the thread's current digit type, so a test that changes
// CurrentExtSettings().TypeNumber has to do so before it builds its operands.
std::unique_ptr<ExtFraction> Make(const Operand& o) {
    auto f = std::make_unique<ExtFraction>();
    if (o.den == 0) f->SetInt(o.whole);
    else f->SetFromInts(o.whole, o.num, o.den, true);
    if (o.sign < 0) f->Negate();
    return f;
}

std::unique_ptr<ExtFraction> Make(int32_t w, int32_t n, int32_t d, int32_t s = 1) { return Make(Operand{w, n, d, s}); }

// The three parsed parts stay owned here and are freed on return. A refused Set shows only in
// errorFlag, which the caller has to check.
std::unique_ptr<ExtFraction> Make(const BigOperand& o) {
    std::unique_ptr<ExtremNumber> w(ExtNumberOperation::FromText(o.whole));
    std::unique_ptr<ExtremNumber> n(ExtNumberOperation::FromText(o.num));
    std::unique_ptr<ExtremNumber> d(ExtNumberOperation::FromText(o.den));
    auto f = std::make_unique<ExtFraction>();
    f->Set(w.get(), n.get(), d.get(), true);
    if (o.sign < 0) f->Negate();
    return f;
}

std::string Text(const ExtFraction* f) {
    if (!f) return "<none>";
    std::unique_ptr<char[]> t(f->ToText());
    return t.get();
}

std::string Text(const ExtremNumber* x) {
    if (!x) return "<none>";
    std::unique_ptr<char[]> t(ExtNumberOperation::ToText(x, false, false));
    return t.get();
}

using Kernel = ExtFraction* (*)(const ExtFraction*, const ExtFraction*);

// Anything but '+', '-' and '*' is taken as division. Power is not among these choices; its test
// calls ExtFractionPower directly.
Kernel KernelOf(char op) {
    switch (op) {
    case '+': return ExtFractionAdd;
    case '-': return ExtFractionSubtract;
    case '*': return ExtFractionMultiply;
    default: return ExtFractionDivide;
    }
}

}  // namespace

TEST_F(FractionKernelsTest, RandomOperandsMatchExactRationals) {
    // The same rows run once for each digit type, with the operands rebuilt in it, and the decimal
    // texts must not depend on the type.
    for (int32_t digitType : {0, 3, 4}) {
    CurrentExtSettings().TypeNumber = digitType;
    // The type is set in the library's options as well as in the thread's settings, so that
    // kernels and operands agree on it.
    lib_.options.TypeNumber = digitType;
    SCOPED_TRACE(testing::Message() << "digit type " << digitType);
    for (const Row& r : kRows) {
        auto a = Make(r.a);
        auto b = Make(r.b);
        const std::string before = Text(a.get()) + "|" + Text(b.get());
        std::unique_ptr<ExtFraction> c(KernelOf(r.op)(a.get(), b.get()));
        // A null result ends the whole test here, since the lines below read through c.
        ASSERT_TRUE(c) << before << " " << r.op;
        ASSERT_EQ(c->whole->digitType, digitType);
        EXPECT_EQ(Text(c.get()), r.expected) << before << " " << r.op;
        EXPECT_EQ(c->errorFlag, 0);
        // Normal form: no fractional part without a remainder, numerator
        // below denominator.
        if (c->numerator) {
            ASSERT_TRUE(c->denominator);
            // Compare gives 0 when the first number is the smaller one, not when both are equal.
            // An equal pair such as 4/4 would have to be carried into the whole part.
            EXPECT_EQ(ExtNumberOperation::Compare(c->numerator, c->denominator), 0) << r.expected;
        }
        // The operands are read, never changed.
        EXPECT_EQ(Text(a.get()) + "|" + Text(b.get()), before);
    }
    }
}

TEST_F(FractionKernelsTest, LongOperandsMatchExactRationals) {
    for (const BigRow& r : kBigRows) {
        auto a = Make(r.a);
        auto b = Make(r.b);
        // Checked before the kernel runs, so that a table operand that Set refused is not mistaken
        // for an arithmetic fault.
        ASSERT_EQ(a->errorFlag, 0);
        ASSERT_EQ(b->errorFlag, 0);
        std::unique_ptr<ExtFraction> c(KernelOf(r.op)(a.get(), b.get()));
        ASSERT_TRUE(c) << r.op;
        EXPECT_EQ(Text(c.get()), r.expected) << Text(a.get()) << " " << r.op << " " << Text(b.get());
    }
}

TEST_F(FractionKernelsTest, NormalFormOfTypicalResults) {
    struct Case {
        Operand a, b;
        char op;
        const char* text;
        // True when a remainder is left, and then numerator and denominator must both exist;
        // otherwise both must be null, not a stored 0 over 1.
        bool hasFraction;
    };
    // The rows cover carrying, reducing and signs. 2/3 * 3/4 = 6/12 reduces to 1/2; 1/4 - 3/4 =
    // -2/4 becomes -1/2; -1/2 divided by 1/3 is -3/2, shown as -1   1/2, where the one sign covers
    // the whole part and the fraction.
    const Case cases[] = {
        {{0, 1, 3, 1}, {0, 2, 3, 1}, '+', "1", false},
        {{1, 1, 2, 1}, {0, 1, 2, 1}, '+', "2", false},
        {{0, 1, 2, 1}, {0, 1, 3, 1}, '+', "5/6", true},
        {{0, 3, 4, 1}, {0, 1, 4, 1}, '-', "1/2", true},
        {{0, 2, 3, 1}, {0, 3, 4, 1}, '*', "1/2", true},
        {{0, 1, 2, 1}, {0, 1, 4, 1}, '/', "2", false},
        {{0, 1, 4, 1}, {0, 3, 4, 1}, '-', "-1/2", true},
        {{0, 1, 2, 1}, {0, 1, 2, 1}, '-', "0", false},
        {{0, 1, 2, -1}, {0, 1, 3, -1}, '*', "1/6", true},
        {{0, 1, 2, -1}, {0, 1, 3, 1}, '/', "-1   1/2", true},
    };
    for (const Case& c : cases) {
        auto a = Make(c.a);
        auto b = Make(c.b);
        std::unique_ptr<ExtFraction> r(KernelOf(c.op)(a.get(), b.get()));
        ASSERT_TRUE(r);
        EXPECT_EQ(Text(r.get()), c.text) << c.op;
        EXPECT_EQ(r->numerator != nullptr, c.hasFraction) << c.text;
        EXPECT_EQ(r->denominator != nullptr, c.hasFraction) << c.text;
    }
    // 1/2 - 1/2 is zero: sign 0.
    std::unique_ptr<ExtFraction> z(ExtFractionSubtract(Make(0, 1, 2).get(), Make(0, 1, 2).get()));
    ASSERT_TRUE(z);
    EXPECT_EQ(z->sign, 0);
}

TEST_F(FractionKernelsTest, DivisionByZeroGivesNoFraction) {
    auto a = Make(0, 1, 2);
    ExtFraction zero;
    zero.SetInt(0);
    EXPECT_EQ(ExtFractionDivide(a.get(), &zero), nullptr);
    // Exactly one issue is expected for the zero divisor. The count is taken before the calls with
    // null operands, so it says nothing about what those report.
    EXPECT_EQ(sink.Count(), 1u);
    EXPECT_EQ(ExtFractionAdd(a.get(), nullptr), nullptr);
    EXPECT_EQ(ExtFractionValue(nullptr), nullptr);
}

TEST_F(FractionKernelsTest, Powers) {
    struct Case {
        Operand base, exponent;
        const char* text;  // Python Fraction ** int, or the exact root
    };
    // A negative exponent inverts the power: (-2/3)^-3 is -27/8, or -3   3/8. A mixed exponent
    // splits into whole and fractional part: 4^(1 1/2) = 4 * 2 = 8, and (9/4)^(1 1/2) = 9/4 * 3/2
    // = 27/8.
    const Case cases[] = {
        {{0, 1, 2, 1}, {3, 0, 0, 1}, "1/8"},
        {{0, 2, 3, -1}, {3, 0, 0, 1}, "-8/27"},
        {{0, 2, 3, -1}, {2, 0, 0, 1}, "4/9"},
        {{0, 2, 3, 1}, {2, 0, 0, -1}, "2   1/4"},
        {{0, 2, 3, -1}, {3, 0, 0, -1}, "-3   3/8"},
        {{5, 0, 0, 1}, {0, 0, 0, 0}, "1"},
        // 0^0 is 0, as the power of every kind of number gives it.
        {{0, 0, 0, 0}, {0, 0, 0, 0}, "0"},
        {{0, 0, 0, 0}, {4, 0, 0, 1}, "0"},
        // 1 and -1 to a whole power past the count of products: by its parity.
        {{1, 0, 0, -1}, {1000000000, 0, 0, 1}, "1"},
        {{1, 0, 0, -1}, {1000000001, 0, 0, 1}, "-1"},
        {{1, 0, 0, 1}, {1000000001, 0, 0, -1}, "1"},
        // Fraction(3, 2) ** 37
        {{1, 1, 2, 1}, {37, 0, 0, 1}, "3276246   84334171251/137438953472"},
        // The fractional part of the exponent: (9/4)^(1/2) = 3/2, 4^(3/2) = 8,
        // (9/4)^(3/2) = 27/8, (1/4)^(-1/2) = 2.
        {{2, 1, 4, 1}, {0, 1, 2, 1}, "1   1/2"},
        {{4, 0, 0, 1}, {1, 1, 2, 1}, "8"},
        {{2, 1, 4, 1}, {1, 1, 2, 1}, "3   3/8"},
        {{0, 1, 4, 1}, {0, 1, 2, -1}, "2"},
    };
    for (const Case& c : cases) {
        auto a = Make(c.base);
        auto b = Make(c.exponent);
        std::unique_ptr<ExtFraction> r(ExtFractionPower(a.get(), b.get()));
        ASSERT_TRUE(r) << c.text;
        EXPECT_EQ(Text(r.get()), c.text);
    }
    // 0 to a negative power has no value; neither has an even root of a
    // negative value.
    ExtFraction zero;
    zero.SetInt(0);
    // The temporary from Make lives until the statement ends, so its raw pointer stays valid
    // during the call.
    EXPECT_EQ(ExtFractionPower(&zero, Make(1, 0, 0, -1).get()), nullptr);
    EXPECT_EQ(ExtFractionPower(Make(4, 0, 0, -1).get(), Make(0, 1, 2).get()), nullptr);
    // A whole exponent past the limit is refused before any product.
    auto big = Make(0, 0, 0, 1);
    // SetInt gives the fraction a positive sign and a whole part; only the whole part is then
    // swapped for one above the limit.
    big->SetInt(kMaxFractionPower);
    // The old whole part is deleted first because the assignment overwrites its pointer; the new
    // one then belongs to big. The sum is formed in 64 bits, so adding 1 cannot overflow an
    // int32_t limit.
    big->whole = [&] {
        delete big->whole;
        return ExtNumberOperation::FromInt64(int64_t(kMaxFractionPower) + 1);
    }();
    // The base must not be 1 or -1, since those are answered by parity even for an exponent of
    // 1000000001, as the cases above show.
    EXPECT_EQ(ExtFractionPower(Make(0, 1, 2).get(), big.get()), nullptr);
}

TEST_F(FractionKernelsTest, StopFlagMakesNoResult) {
    // The operand below is built while the flag is already set and must still be valid, because
    // the addition at the end uses it. Only the kernels give up on a stop.
    std::atomic<bool> stop{true};
    SetNumberStopFlag(&stop);
    auto a = Make(0, 1, 2);
    EXPECT_EQ(ExtFractionAdd(a.get(), a.get()), nullptr);
    EXPECT_EQ(ExtFractionPower(a.get(), Make(3, 0, 0).get()), nullptr);
    // Clearing the flag is enough to make the kernels work again, without registering it anew: 1/2
    // + 1/2 is then 1.
    stop = false;
    std::unique_ptr<ExtFraction> r(ExtFractionAdd(a.get(), a.get()));
    EXPECT_EQ(Text(r.get()), "1");
}

TEST_F(FractionKernelsTest, ValueTakesTheQuotientAndLeavesTheFraction) {
    // 9/4 needs exactly two decimal places, so even the smallest setting gives 2.25, and the
    // larger ones must not add zeros.
    for (int digits : {2, 5, 30}) {
        CurrentExtSettings().DivExact = digits;
        lib_.options.DivExact = digits;
        auto f = Make(2, 1, 4);
        std::unique_ptr<ExtremNumber> x(ExtFractionValue(f.get()));
        EXPECT_EQ(Text(x.get()), "2.25") << digits;
        EXPECT_EQ(Text(f.get()), "2   1/4");
    }
    // The loop leaves its last setting of 30 digits in force, which is more than -3/4 needs.
    std::unique_ptr<ExtremNumber> neg(ExtFractionValue(Make(0, 3, 4, -1).get()));
    EXPECT_EQ(Text(neg.get()), "-0.75");
}
