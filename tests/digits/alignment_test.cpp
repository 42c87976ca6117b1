// Operand alignment and MakeMantissa: values are kept (checked with GMP),
// representations and cuts follow the operation code.
#include <gtest/gtest.h>

#include "digits/digitkernels.h"
#include "digits/digitprimitives.h"
#include "oracle.h"

using namespace tvtest;

namespace {
using E = DigitPrimitives;

// Each test starts from default settings because the teardown resets them. CutsFollowTheOperation
// writes the shared options, and left in place they would cut fraction digits in the tests that
// compare exact values.
class Alignment : public ::testing::Test {
protected:
    void TearDown() override { CurrentExtSettings() = ExtNumberSettings{}; }
};
}  // namespace

TEST_F(Alignment, MultiplicationBringsOneIntegerDigit) {
    // 123.4 with exponent 5 has its point moved left by two, giving 1.234 with exponent 7. 56 with
    // exponent -2 moves by one, to 5.6 with exponent -1.
    NumPtr a = Make({1, 2, 3}, {4}, 1, 0, 2, 5);
    NumPtr b = Make({5, 6}, {}, 1, 0, 2, -2);
    E::ChangeMantissas(a.get(), b.get(), alignop::kMultiplication);
    EXPECT_EQ(IntDigits(*a), Digits{1});
    EXPECT_EQ(FracDigits(*a), (Digits{2, 3, 4}));
    EXPECT_EQ(a->intExponent, 7);
    EXPECT_EQ(IntDigits(*b), Digits{5});
    EXPECT_EQ(FracDigits(*b), Digits{6});
    EXPECT_EQ(b->intExponent, -1);
}

TEST_F(Alignment, ValuesAreKeptForEveryCodeModeAndBase) {
    std::mt19937_64 rng(tvtest::SeedOr(108));
    for (int type = 0; type < 5; ++type) {
        for (int k = 0; k < 600; ++k) {
            // Both operands are in an exponent mode, 2 or 3, with exponents from -4 to 8. Either
            // digit part may be empty, since its length is drawn from 0 to 4.
            int ma = 2 + static_cast<int>(rng() % 2), mb = 2 + static_cast<int>(rng() % 2);
            NumPtr a = Make(RandomDigits(rng, rng() % 5, type), RandomDigits(rng, rng() % 5, type), 1, type, ma,
                            static_cast<int32_t>(rng() % 13) - 4);
            NumPtr b = Make(RandomDigits(rng, rng() % 5, type), RandomDigits(rng, rng() % 5, type), -1, type, mb,
                            static_cast<int32_t>(rng() % 13) - 4);
            // The exact values are taken before the call, because ChangeMantissas rewrites both
            // operands in place.
            mpq_class va = Value(*a), vb = Value(*b);
            int code = 1 + static_cast<int>(rng() % 9);
            E::ChangeMantissas(a.get(), b.get(), code);
            ASSERT_EQ(Value(*a), va) << "type " << type << " code " << code;
            ASSERT_EQ(Value(*b), vb) << "type " << type << " code " << code;
            ASSERT_TRUE(E::IsValid(a.get()));
        }
    }
}

TEST_F(Alignment, AdditionMovesOnlyWithPositiveIntExponents) {
    // The exponents differ by 3, yet neither operand moves, because one of them is 0 and not
    // positive.
    NumPtr a = Make({1}, {}, 1, 0, 2, 0), b = Make({2}, {}, 1, 0, 2, 3);
    E::ChangeMantissas(a.get(), b.get(), alignop::kSummation);
    EXPECT_EQ(a->intExponent, 0);
    EXPECT_EQ(b->intExponent, 3);
    EXPECT_EQ(IntDigits(*b), Digits{2});
    // Both positive: the smaller exponent's operand moves by the distance
    // plus the difference of the integer counts (value kept).
    a = Make({1, 2}, {}, 1, 0, 2, 4);
    // The distance 4 - 2 and the count difference 2 - 1 make three places: 3 with exponent 2
    // becomes 3000 with exponent -1, still 300.
    b = Make({3}, {}, 1, 0, 2, 2);
    E::ChangeMantissas(a.get(), b.get(), alignop::kSummation);
    EXPECT_EQ(IntDigits(*b), (Digits{3, 0, 0, 0}));
    EXPECT_EQ(b->intExponent, -1);
    EXPECT_EQ(IntDigits(*a), (Digits{1, 2}));
}

TEST_F(Alignment, CutsFollowTheOperation) {
    struct Row {
        int code;
        uint32_t keepA, keepB;
    };
    ExtNumberSettings& opt = CurrentExtSettings();
    // The five values differ, so the number of digits left tells which option made the cut.
    opt.SummExact = 1;
    opt.SubtractExact = 2;
    opt.DelMoreMuch = 3;
    opt.DivExact = 4;
    opt.DelMoreStep = 5;
    // A 6 means that all six fraction digits stay, as for codes 1 and 6. Code 7 cuts its operands
    // differently: a by DelMoreMuch to 3, b by DelMoreStep to 5.
    const Row rows[] = {{1, 6, 6}, {2, 1, 1}, {3, 2, 2}, {4, 3, 3}, {5, 4, 4}, {6, 6, 6}, {7, 3, 5}, {8, 5, 5}, {9, 5, 5}};
    for (const Row& r : rows) {
        // Mode 1 operands: no alignment, only the cut.
        NumPtr a = Make({1}, {1, 2, 3, 4, 5, 6}, 1, 0), b = Make({2}, {1, 2, 3, 4, 5, 6}, 1, 0);
        E::ChangeMantissas(a.get(), b.get(), r.code);
        EXPECT_EQ(a->fracCount, r.keepA) << r.code;
        EXPECT_EQ(b->fracCount, r.keepB) << r.code;
    }
    // With every option 0 nothing is cut.
    opt = ExtNumberSettings{};
    NumPtr a = Make({1}, {1, 2, 3}, 1, 0, 2, 1), b = Make({2}, {4}, 1, 0, 2, 1);
    E::ChangeMantissas(a.get(), b.get(), alignop::kSubtraction);
    EXPECT_EQ(FracDigits(*a), (Digits{1, 2, 3}));
}

TEST_F(Alignment, PowersFoldTheExponentOfTheExponent) {
    // The base 12 with exponent 2 becomes 1.2 with exponent 3. The power 25 with exponent 1 is
    // written out as 250 and leaves exponent form.
    NumPtr a = Make({1, 2}, {}, 1, 0, 2, 2), b = Make({2, 5}, {}, 1, 0, 2, 1);
    E::ChangeMantissas(a.get(), b.get(), alignop::kPower);
    EXPECT_EQ(IntDigits(*a), Digits{1});
    EXPECT_EQ(a->intExponent, 3);
    EXPECT_EQ(b->exponentMode, 1);
    EXPECT_EQ(IntDigits(*b), (Digits{2, 5, 0}));
}

TEST_F(Alignment, MakeMantissa) {
    NumPtr x = Make({1, 2}, {5}, 1, 0);
    // A positive count moves the point right and lowers the exponent: 12.5 becomes 125 with
    // exponent -1, which also turns the mode 1 number into mode 2.
    E::MakeMantissa(x.get(), 1);
    EXPECT_EQ(IntDigits(*x), (Digits{1, 2, 5}));
    EXPECT_EQ(x->exponentMode, 2);
    EXPECT_EQ(x->intExponent, -1);
    x = Make({1, 2, 5}, {}, 1, 0);
    E::MakeMantissa(x.get(), -1);
    EXPECT_EQ(IntDigits(*x), (Digits{1, 2}));
    EXPECT_EQ(FracDigits(*x), Digits{5});
    EXPECT_EQ(x->intExponent, 1);
    x = Make({1, 2}, {}, 1, 0, 3, 4);
    // The copy keeps the value from before the moves, as MakeMantissa changes x itself.
    NumPtr same(new ExtremNumber(*x));
    E::MakeMantissa(x.get(), 0);
    EXPECT_EQ(x->exponentMode, 3);
    // A mode-3 number keeps its exponent's value in the int form.
    E::MakeMantissa(x.get(), -1);
    EXPECT_EQ(x->exponentMode, 2);
    EXPECT_EQ(Value(*x), Value(*same));
}
