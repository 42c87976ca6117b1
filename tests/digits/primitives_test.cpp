// Digit primitives against exact values computed by GMP.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "digits/digitkernels.h"
#include "digits/digitprimitives.h"
#include "digits/radix.h"
#include "platform/messaging.h"
#include "oracle.h"

using namespace tvtest;

namespace {

constexpr uint32_t kTop = 0xFFFFFFFFu;  // base-2^32 cell at the top of the range

// Maps the exact order to the codes Compare returns: 0 when a is below b, 1 when equal, 2 when
// above.
int Expect(const mpq_class& a, const mpq_class& b) { return a < b ? 0 : (a == b ? 1 : 2); }

// A random number: up to 6 integer and 6 fraction digits (leading and
// trailing zeros allowed), random sign and exponent mode.
NumPtr RandomNumber(std::mt19937_64& rng, int type, bool exponents) {
    // The draws below happen in a fixed order, so the same generator state gives the same number.
    // A size of 0 is possible for either part, so pure integers, pure fractions and numbers
    // without digits all occur.
    size_t ni = rng() % 7, nf = rng() % 7;
    Digits i = RandomDigits(rng, ni, type), f = RandomDigits(rng, nf, type);
    // Make digit collisions likely so that equal prefixes occur.
    for (auto& c : i)
        if (rng() % 3 == 0) c = 1;
    for (auto& c : f)
        if (rng() % 3 == 0) c = 1;
    // Sign is -1, 0 or 1 and is drawn apart from the digits, so a number of sign 0 can still carry
    // non-zero digits. The tests that use these numbers have to handle that case themselves.
    int sign = static_cast<int>(rng() % 3) - 1;
    // Modes 1 to 3 when exponents are wanted, otherwise mode 1 with no draw made for it. The
    // exponent on the next line is drawn in either case and lies in -4..4.
    int mode = exponents ? 1 + static_cast<int>(rng() % 3) : 1;
    int32_t e = static_cast<int32_t>(rng() % 9) - 4;
    return Make(i, f, sign, type, mode, e);
}

}  // namespace

TEST(Compare, RandomAgainstGmpInEveryBase) {
    const uint64_t seed = tvtest::SeedOr(20261214);
    std::mt19937_64 rng(seed);
    for (int type = 0; type < 5; ++type) {
        for (int k = 0; k < 3000; ++k) {
            NumPtr a = RandomNumber(rng, type, true);
            // Two independent draws would seldom be equal, so every fourth pair is a number and
            // its copy, which makes the result 1 come up regularly.
            NumPtr b = k % 4 == 0 ? NumPtr(new ExtremNumber(*a)) : RandomNumber(rng, type, true);
            if (k % 4 == 0) b->sign = a->sign;
            // Sign 0 means zero whatever the digits say, so the expected value is set to 0 here
            // rather than taken from the digits.
            mpq_class va = a->sign == 0 ? 0 : Value(*a), vb = b->sign == 0 ? 0 : Value(*b);
            ASSERT_EQ(DigitPrimitives::Compare(a.get(), b.get()), Expect(va, vb))
                << "seed " << seed << " type " << type << " a=" << Str(va) << " b=" << Str(vb);
        }
    }
}

TEST(Compare, CellsAtAndAbove2To31AreUnsigned) {
    // Read as a signed 32-bit number, 0x80000000 would be negative and come out below 0x7FFFFFFF.
    // The second pair has equal integer parts, so there the fraction cells decide.
    NumPtr big = Make({0x80000000u}, {}, 1, 4);
    NumPtr small = Make({0x7FFFFFFFu}, {}, 1, 4);
    NumPtr top = Make({1}, {kTop}, 1, 4);
    NumPtr lower = Make({1}, {0x80000001u}, 1, 4);
    EXPECT_EQ(DigitPrimitives::Compare(big.get(), small.get()), 2);
    EXPECT_EQ(DigitPrimitives::Compare(top.get(), lower.get()), 2);
}

TEST(Compare, EdgeCases) {
    NumPtr m3 = Make({3}, {}, -1, 0), m2 = Make({2}, {}, -1, 0);
    // Among negatives the larger magnitude is the smaller number: -3 is below -2. The two checks
    // after this one make sure that Compare leaves its operand's sign and digits as they were.
    EXPECT_EQ(DigitPrimitives::Compare(m3.get(), m2.get()), 0);
    EXPECT_EQ(m3->sign, -1);
    EXPECT_EQ(IntDigits(*m3), Digits{3});
    NumPtr five = Make({5}, {}, 1, 0), p7 = Make({}, {7}, 1, 0);
    EXPECT_EQ(DigitPrimitives::Compare(five.get(), p7.get()), 2);
    // Fractions of different lengths compare as if padded with zeros: 0.25 equals 0.250 and is
    // below 0.251.
    NumPtr q25 = Make({}, {2, 5}, 1, 0), q250 = Make({}, {2, 5, 0}, 1, 0), q251 = Make({}, {2, 5, 1}, 1, 0);
    EXPECT_EQ(DigitPrimitives::Compare(q25.get(), q250.get()), 1);
    EXPECT_EQ(DigitPrimitives::Compare(q25.get(), q251.get()), 0);
    // A null operand counts as zero: 5 is above it, -3 is below it, and two nulls are equal.
    EXPECT_EQ(DigitPrimitives::Compare(five.get(), nullptr), 2);
    EXPECT_EQ(DigitPrimitives::Compare(m3.get(), nullptr), 0);
    EXPECT_EQ(DigitPrimitives::Compare(nullptr, nullptr), 1);
    // Exponents count: 1 x 10^3 is above 999.
    NumPtr e3 = Make({1}, {}, 1, 0, 2, 3), n999 = Make({9, 9, 9}, {}, 1, 0);
    EXPECT_EQ(DigitPrimitives::Compare(e3.get(), n999.get()), 2);
    // A digitless number with sign +1 (what normalising 000 leaves) is zero.
    NumPtr z = Make({0, 0, 0}, {}, 1, 0);
    // DelNulls drops the three zero cells but leaves the sign at +1, so Compare can't rely on the
    // sign alone to recognise zero.
    DigitKernels::DelNulls(z.get());
    EXPECT_EQ(DigitPrimitives::Compare(z.get(), nullptr), 1);
    // Different digit types compare by value: 255 (base 10) = FF (base 16).
    NumPtr d255 = Make({2, 5, 5}, {}, 1, 0), hFF = Make({15, 15}, {}, 1, 1), half = Make({}, {8}, 1, 1);
    EXPECT_EQ(DigitPrimitives::Compare(d255.get(), hFF.get()), 1);
    // 0.5 in base 10 equals 0.8 in base 16, since 8/16 is one half. The digit cells differ, so
    // comparing them cell by cell would give the wrong answer.
    NumPtr d05 = Make({}, {5}, 1, 0);
    EXPECT_EQ(DigitPrimitives::Compare(d05.get(), half.get()), 1);
}

TEST(IncrementDecrement, RandomAgainstGmpInEveryBase) {
    std::mt19937_64 rng(tvtest::SeedOr(77));
    for (int type = 0; type < 5; ++type) {
        for (int k = 0; k < 2000; ++k) {
            NumPtr a = RandomNumber(rng, type, true);
            // With sign 0 the leftover digits must not count: incrementing such a number has to
            // give exactly 1, and decrementing it exactly -1.
            mpq_class v = a->sign == 0 ? 0 : Value(*a);
            // Both operations work in place, so the second one needs its own copy, made before the
            // first changes a.
            NumPtr b(new ExtremNumber(*a));
            // Taken before the increment, so that a failure message shows the input and not the
            // result.
            const std::string written = Describe(*a);
            DigitPrimitives::Increment(a.get());
            ASSERT_EQ(Value(*a), v + 1) << "type " << type << " x=" << Str(v) << " written " << written;
            DigitPrimitives::Decrement(b.get());
            ASSERT_EQ(Value(*b), v - 1) << "type " << type << " x=" << Str(v) << " written " << written;
            // The right value is not enough: the fields must also stay in their allowed ranges,
            // such as the sign and the exponent mode.
            ASSERT_TRUE(DigitPrimitives::IsValid(a.get()));
        }
    }
}

TEST(IncrementDecrement, EdgeCases) {
    // -1 + 1 must end with sign 0, not as a negative number whose digits are zero.
    NumPtr x = Make({1}, {}, -1, 0);
    DigitPrimitives::Increment(x.get());
    EXPECT_EQ(x->sign, 0);
    // Adding 1 to a negative number lowers its magnitude: -2 becomes -1 and the sign stays.
    x = Make({2}, {}, -1, 0);
    DigitPrimitives::Increment(x.get());
    EXPECT_EQ(x->sign, -1);
    EXPECT_EQ(IntDigits(*x), Digits{1});
    // The carry runs through both nines and needs a new leading cell: 99 becomes 100.
    x = Make({9, 9}, {}, 1, 0);
    DigitPrimitives::Increment(x.get());
    EXPECT_EQ(IntDigits(*x), (Digits{1, 0, 0}));
    // Zero here has no digit cells at all, so the increment has to create the cell and set the
    // sign.
    x = Make({}, {}, 0, 0);
    DigitPrimitives::Increment(x.get());
    EXPECT_EQ(IntDigits(*x), Digits{1});
    EXPECT_EQ(x->sign, 1);
    // 1 - 1 leaves no integer cells and sign 0, not a single cell holding 0.
    x = Make({1}, {}, 1, 0);
    DigitPrimitives::Decrement(x.get());
    EXPECT_EQ(x->intCount, 0u);
    EXPECT_EQ(x->sign, 0);
    x = Make({}, {}, 0, 0);
    DigitPrimitives::Decrement(x.get());
    EXPECT_EQ(x->sign, -1);
    // Subtracting 1 from a negative number raises its magnitude: -5 becomes -6.
    x = Make({5}, {}, -1, 0);
    DigitPrimitives::Decrement(x.get());
    EXPECT_EQ(IntDigits(*x), Digits{6});
    // A borrow keeps the cell count: 100 becomes 0,9,9 with the leading zero still in place. Code
    // that reads the cells after a decrement has to expect it.
    x = Make({1, 0, 0}, {}, 1, 0);
    DigitPrimitives::Decrement(x.get());
    EXPECT_EQ(IntDigits(*x), (Digits{0, 9, 9}));
    // The same carry and borrow in base 2^32: the largest cell plus 1 becomes 1,0, and going back
    // leaves 0 followed by the largest cell.
    x = Make({kTop}, {}, 1, 4);
    DigitPrimitives::Increment(x.get());
    EXPECT_EQ(IntDigits(*x), (Digits{1, 0}));
    DigitPrimitives::Decrement(x.get());
    EXPECT_EQ(IntDigits(*x), (Digits{0, kTop}));
}

// A pure-fraction mantissa with as many zeros after its point as its
// exponent: 0.0118E+1 is 0.118, and 1 is added to that value, not to the
// 1.18E-1 a point move that keeps the value writes it as (0.218 came out;
// seeds 3, 11 and 13 of the random test). Every base and exponent form.
TEST(IncrementDecrement, FractionMantissasWithTheirExponentsZeros) {
    const struct {
        // In each case the number of leading zeros equals the exponent. In base 10 the values are
        // 0.118, 0.2, 0.5 and 0.1.
        Digits fraction;
        int32_t exponent;
    } cases[] = {{{0, 1, 1, 8}, 1}, {{0, 2, 0}, 1}, {{0, 0, 5}, 2}, {{0, 1}, 1}};
    for (int type = 0; type < 5; ++type) {
        for (int mode : {2, 3}) {
            for (const auto& c : cases) {
                for (int sign : {1, -1}) {
                    // Two equal numbers, because both operations change their argument. The exact
                    // value is read before either of them runs.
                    NumPtr up = Make({}, c.fraction, sign, type, mode, c.exponent);
                    NumPtr down = Make({}, c.fraction, sign, type, mode, c.exponent);
                    const mpq_class v = Value(*up);
                    DigitPrimitives::Increment(up.get());
                    DigitPrimitives::Decrement(down.get());
                    EXPECT_EQ(Value(*up), v + 1) << "type " << type << " mode " << mode << " x=" << Str(v);
                    EXPECT_EQ(Value(*down), v - 1) << "type " << type << " mode " << mode << " x=" << Str(v);
                }
            }
        }
    }
}

TEST(MoveMantissa, KeepsValueOrScalesInEveryBase) {
    std::mt19937_64 rng(tvtest::SeedOr(5));
    for (int type = 0; type < 5; ++type) {
        for (int k = 0; k < 1500; ++k) {
            NumPtr a = RandomNumber(rng, type, true);
            // With sign 0 there would be no value to keep or scale, so such numbers become
            // positive and their digits count.
            if (a->sign == 0) a->sign = 1;
            mpq_class v = Value(*a);
            // Shifts run from -8 to 8 while a part has at most 6 digits, so the point also lands
            // outside the digits on either side and zeros have to be filled in.
            int32_t i = static_cast<int32_t>(rng() % 17) - 8;
            NumPtr kept(new ExtremNumber(*a));
            // With true, the exponent takes up what the move does to the mantissa, so the value
            // must not change. The move works in place, hence the copy.
            DigitPrimitives::MoveMantissa(kept.get(), i, true);
            ASSERT_EQ(Value(*kept), v) << "type " << type << " i " << i;
            // The layout: the digits as one run cut anew at the point, zeros
            // where the point lies outside the run, a pure fraction's new
            // integer part without leading zeros; a pure fraction moved by
            // exactly its leading zeros moves one further.
            {
                const Digits ai = IntDigits(*a), af = FracDigits(*a);
                Digits run = ai;
                run.insert(run.end(), af.begin(), af.end());
                int64_t shift = i;
                // Example: .0012 moved by 2 has two leading zeros, equal to the shift, so the
                // shift becomes 3. The point then cuts 0,0,1 from 2, and stripping leaves 1.2. A
                // fraction of zeros alone has no digit to reach and keeps its shift.
                if (ai.empty() && i > 0) {
                    size_t z = 0;
                    while (z < af.size() && af[z] == 0) ++z;
                    if (z < af.size() && static_cast<int64_t>(z) == shift) ++shift;
                }
                // The point is an index into the run and may be negative or beyond its end. With
                // two integer digits and a shift of -5 it is -3, which means three zeros between
                // the point and the run.
                const int64_t point = static_cast<int64_t>(ai.size()) + shift, len = static_cast<int64_t>(run.size());
                Digits wantInt, wantFrac;
                // Places past the end of the run become zeros: the run 1,2 with the point at 4
                // gives 1,2,0,0.
                for (int64_t k = 0; k < std::max<int64_t>(point, 0); ++k) wantInt.push_back(k < len ? run[k] : 0);
                // Starting at a negative point yields the zeros before the run. If the point is at
                // or past the end of the run, no fraction is left.
                for (int64_t k = point; point < len && k < len; ++k)
                    wantFrac.push_back(k < 0 ? 0 : run[k]);
                // Leading zeros are stripped just for a number that had no integer cells. One that
                // had them keeps them: 01.5 moved by 1 is 0,1,5.
                if (ai.empty() && shift > 0)
                    while (!wantInt.empty() && wantInt.front() == 0) wantInt.erase(wantInt.begin());
                // Compared cell by cell, since equal values would not reveal extra or missing
                // zeros.
                ASSERT_EQ(IntDigits(*kept), wantInt) << "type " << type << " i " << i;
                ASSERT_EQ(FracDigits(*kept), wantFrac) << "type " << type << " i " << i;
            }
            // ShiftDigits returns a new number, owned here, and leaves the exponent out of it: the
            // value itself is multiplied by the base to the power i.
            NumPtr scaled(DigitPrimitives::ShiftDigits(a.get(), i));
            mpq_class expect = v;
            if (i > 0) expect *= PowZ(type, i);
            if (i < 0) expect /= PowZ(type, -i);
            ASSERT_EQ(Value(*scaled), expect) << "type " << type << " i " << i;
        }
    }
}

TEST(MoveMantissa, EdgeCases) {
    // 1.25 moved by 2 is 125 with exponent -2, which turns mode 1 into mode 2. Moving back brings
    // the exponent to 0, and the mode must return to 1.
    NumPtr x = Make({1}, {2, 5}, 1, 0);
    DigitPrimitives::MoveMantissa(x.get(), 2, true);
    EXPECT_EQ(IntDigits(*x), (Digits{1, 2, 5}));
    EXPECT_EQ(x->fracCount, 0u);
    EXPECT_EQ(x->exponentMode, 2);
    EXPECT_EQ(x->intExponent, -2);
    DigitPrimitives::MoveMantissa(x.get(), -2, true);
    EXPECT_EQ(IntDigits(*x), Digits{1});
    EXPECT_EQ(FracDigits(*x), (Digits{2, 5}));
    EXPECT_EQ(x->exponentMode, 1);
    // A pure fraction moved by its leading zeros gets an integer digit.
    x = Make({}, {0, 0, 1, 2}, 1, 0);
    DigitPrimitives::MoveMantissa(x.get(), 2, true);
    EXPECT_EQ(IntDigits(*x), Digits{1});
    EXPECT_EQ(FracDigits(*x), Digits{2});
    // The point moved three places, not two: 0.0012 is 1.2E-3.
    EXPECT_EQ(x->intExponent, -3);
    // Mode 3 exponents move too, and return to mode 1 at zero.
    x = Make({1, 2}, {}, 1, 0, 3, 1);
    DigitPrimitives::MoveMantissa(x.get(), 1, true);
    EXPECT_EQ(x->exponentMode, 1);
    EXPECT_EQ(IntDigits(*x), (Digits{1, 2, 0}));
}

// A move cuts the digits a number has anew at its point however many they
// are (the quotient by 10^k of a numerator of k digits, k above 2^24);
// only the zeros a move pads with are bounded (2^24), and more fail before
// anything is made.
TEST(MoveMantissa, DigitsAreCutAnewHoweverManyOnlyThePaddingIsBounded) {
    constexpr uint32_t kZerosBound = uint32_t{1} << 24;
    // The digit count itself exceeds the bound, so a limit wrongly applied to digits instead of
    // padding would fail here.
    constexpr uint32_t n = kZerosBound + 3;
    Digits digits(n);
    // Digits 1 to 9 in turn: without zeros nothing can be stripped at either end, and a run
    // displaced by one cell would not match.
    for (uint32_t k = 0; k < n; ++k) digits[k] = 1 + k % 9;
    NumPtr x = Make(digits, {}, 1, 0);
    // Moving by exactly -n puts the point before the first digit, so no padding zero is needed.
    // The way back by n needs none either.
    NumPtr fraction(DigitPrimitives::ShiftDigits(x.get(), -static_cast<int32_t>(n)));
    EXPECT_EQ(fraction->intCount, 0u);
    ASSERT_EQ(fraction->fracCount, n);
    EXPECT_TRUE(std::equal(digits.begin(), digits.end(), fraction->fracDigits));
    // Released early so that fewer of these numbers, each with more than 2^24 cells, are held at
    // once.
    x.reset();
    NumPtr back(DigitPrimitives::ShiftDigits(fraction.get(), static_cast<int32_t>(n)));
    ASSERT_EQ(back->intCount, n);
    EXPECT_EQ(back->fracCount, 0u);
    EXPECT_TRUE(std::equal(digits.begin(), digits.end(), back->intDigits));
    fraction.reset();
    back.reset();

    NumPtr one = Make({1}, {}, 1, 0);
    // To the right, a one-digit number needs bound + 2 zeros. To the left its own digit covers one
    // place, so bound + 1 zeros are needed, just one over the limit.
    for (const int32_t k : {static_cast<int32_t>(kZerosBound) + 2, -static_cast<int32_t>(kZerosBound) - 2}) {
        SCOPED_TRACE(k);
        EXPECT_THROW(NumPtr(DigitPrimitives::ShiftDigits(one.get(), k)), std::length_error);
    }
}

TEST(DigitSurgery, Tables) {
    NumPtr x = Make({1}, {2, 3, 4, 5, 6}, 1, 0);
    DigitPrimitives::CutFraction(x.get(), 3);
    EXPECT_EQ(FracDigits(*x), (Digits{2, 3, 4}));
    // The three digits kept are zeros, so the result is a true zero with sign 0 and no fraction
    // cells.
    x = Make({}, {0, 0, 0, 1, 2, 3}, 1, 0);
    DigitPrimitives::CutFraction(x.get(), 3);
    EXPECT_EQ(x->sign, 0);
    EXPECT_EQ(x->fracCount, 0u);

    x = Make({1, 2, 3}, {4, 5, 6}, 1, 0);
    // Removing as many digits as the part has changes nothing. The third argument picks the part
    // (true for the fraction), and the last one the end: true removes next to the point, so 123
    // loses its 3 and .456 its 4, while false removes at the far end.
    DigitPrimitives::RemoveDigits(x.get(), 3, false, true);
    EXPECT_EQ(IntDigits(*x), (Digits{1, 2, 3}));
    DigitPrimitives::RemoveDigits(x.get(), 1, false, true);
    EXPECT_EQ(IntDigits(*x), (Digits{1, 2}));
    DigitPrimitives::RemoveDigits(x.get(), 1, false, false);
    EXPECT_EQ(IntDigits(*x), (Digits{2}));
    DigitPrimitives::RemoveDigits(x.get(), 1, true, true);
    EXPECT_EQ(FracDigits(*x), (Digits{5, 6}));
    DigitPrimitives::RemoveDigits(x.get(), 1, true, false);
    EXPECT_EQ(FracDigits(*x), (Digits{5}));

    x = Make({1}, {}, 1, 0);
    // 10 is not a digit in base 10. The call throws and must leave the number untouched.
    EXPECT_THROW(DigitPrimitives::SetDigit(x.get(), 0, 10, 0), softerror);
    EXPECT_EQ(IntDigits(*x), Digits{1});
    // Writing past the end fills the gap with zeros: place 2 of an empty fraction gives .007. Here
    // the last argument is 0 for the integer part and 1 for the fraction.
    DigitPrimitives::SetDigit(x.get(), 2, 7, 1);
    EXPECT_EQ(FracDigits(*x), (Digits{0, 0, 7}));
    // The base itself is refused and base - 1 accepted. Type 4 is tested apart, because its base
    // 2^32 does not fit in a uint32_t and any 32-bit value is a digit there.
    for (int type = 0; type < 4; ++type) {
        NumPtr y = Make({1}, {}, 1, type);
        EXPECT_THROW(DigitPrimitives::SetDigit(y.get(), 0, static_cast<uint32_t>(BaseOf(type)), 0), softerror);
        DigitPrimitives::SetDigit(y.get(), 0, static_cast<uint32_t>(BaseOf(type) - 1), 0);
        EXPECT_EQ(IntDigits(*y), Digits{static_cast<uint32_t>(BaseOf(type) - 1)});
    }
    x = Make({1}, {}, 1, 4);
    DigitPrimitives::SetDigit(x.get(), 0, kTop, 0);
    EXPECT_EQ(IntDigits(*x), Digits{kTop});

    x = Make({1}, {}, 1, 0);
    // The part argument runs the other way round from SetDigit: 1 appends to the integer part and
    // 0 to the fraction.
    DigitPrimitives::AppendZeroDigits(x.get(), 2, 1);
    EXPECT_EQ(IntDigits(*x), (Digits{1, 0, 0}));
    DigitPrimitives::AppendZeroDigits(x.get(), 1, 0);
    EXPECT_EQ(FracDigits(*x), Digits{0});
}

TEST(DigitTests, Tables) {
    using E = DigitPrimitives;
    // 1 and 0.1 do not count as powers here, while 100 and 0.001 do. The temporary numbers live
    // until the full expression ends, so the raw pointers stay valid during the call.
    EXPECT_FALSE(E::IsPowerOfBase(Make({1}, {}, 1, 0).get()));
    EXPECT_FALSE(E::IsPowerOfBase(Make({}, {1}, 1, 0).get()));
    EXPECT_TRUE(E::IsPowerOfBase(Make({1, 0, 0}, {}, 1, 0).get()));
    EXPECT_TRUE(E::IsPowerOfBase(Make({}, {0, 0, 1}, 1, 0).get()));
    EXPECT_TRUE(E::IsPowerOfBase(Make({1, 0}, {}, 1, 4).get()));
    // Positive for zeros at the end of an integer, negative for zeros after the point of a pure
    // fraction: 100 gives 2, 0.003 gives -2.
    EXPECT_EQ(E::CountTrailingZeros(Make({1, 0, 0}, {}, 1, 0).get()), 2);
    EXPECT_EQ(E::CountTrailingZeros(Make({}, {0, 0, 3}, 1, 0).get()), -2);
    EXPECT_EQ(E::CountTrailingZeros(Make({1}, {3}, 1, 0).get()), 0);
    // The order is the number of integer digits, or minus the count of zeros after the point: 45.3
    // gives 2, 0.03 gives -1.
    EXPECT_EQ(E::GetOrder(Make({}, {0, 3}, 1, 0).get()), -1);
    EXPECT_EQ(E::GetOrder(Make({4, 5}, {3}, 1, 0).get()), 2);
    // For the integer part this is the index of the last non-zero digit, or -1 if there is none.
    // For the fraction it is the first one, with the digit count (2 for .00) when they are all
    // zero and -1 when there is no fraction.
    EXPECT_EQ(E::FindNonZeroDigit(Make({1, 2, 0}, {}, 1, 0).get(), true), 1);
    EXPECT_EQ(E::FindNonZeroDigit(Make({0, 0}, {}, 1, 0).get(), true), -1);
    EXPECT_EQ(E::FindNonZeroDigit(Make({}, {0, 0}, 1, 0).get(), false), 2);
    EXPECT_EQ(E::FindNonZeroDigit(Make({}, {0, 4}, 1, 0).get(), false), 1);
    EXPECT_EQ(E::FindNonZeroDigit(Make({5}, {}, 1, 0).get(), false), -1);
    EXPECT_STREQ(E::SignText(Make({5}, {}, -1, 0).get()), "-");
    EXPECT_STREQ(E::SignText(Make({5}, {}, 1, 0).get()), "+");
    EXPECT_STREQ(E::SignText(Make({}, {}, 0, 0).get()), "");
    EXPECT_TRUE(E::IsEmpty(nullptr));
    EXPECT_TRUE(E::IsEmpty(Make({}, {}, 1, 0).get()));
    // Emptiness is about cells, not value: a single 0 cell is not empty, while a number without
    // cells is, even with sign +1.
    EXPECT_FALSE(E::IsEmpty(Make({0}, {}, 1, 0).get()));
    EXPECT_TRUE(E::IsZero(Make({0}, {0}, 1, 0).get()));
    EXPECT_TRUE(E::IsAllZero(Make({0}, {0}, 1, 0).get(), 0));
    EXPECT_FALSE(E::IsAllZero(Make({0}, {1}, 1, 0).get(), 0));
    // The second argument chooses what is looked at: 0 covers both parts, 1 the integer part
    // alone, so 0.1 passes with 1 and fails with 0.
    EXPECT_TRUE(E::IsAllZero(Make({0}, {1}, 1, 0).get(), 1));
    EXPECT_TRUE(E::IsPartZero(Make({0}, {1}, 1, 0).get()));
    EXPECT_FALSE(E::IsPartZero(Make({}, {}, 1, 0).get()));

    auto& boxes = tv::platform::DefaultMessageBoxService();
    // Boxes recorded earlier would upset the count below, so the list is emptied first. A null
    // number returns true and also reports exactly one message.
    boxes.Clear();
    EXPECT_TRUE(E::IsAllZero(nullptr, 0));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, u"Number not valid");
    EXPECT_EQ(boxes.Boxes()[0].caption, u"Tervalon: Debug/Error Info");

    NumPtr bad = Make({1}, {}, 2, 0);
    EXPECT_FALSE(E::IsValid(bad.get()));
    // A negative exponent is valid. What makes the number invalid further down is mode 4, just
    // outside the range 1 to 3.
    NumPtr neg = Make({1}, {}, 1, 0, 2, -7);
    EXPECT_TRUE(E::IsValid(neg.get()));
    neg->exponentMode = 4;
    EXPECT_FALSE(E::IsValid(neg.get()));
}

// The first non-zero cell at every place around the sixteen-cell steps,
// values up to the largest cell (2^32 - 1) included.
TEST(DigitTests, FirstNonZeroCellAtEveryPlace) {
    // Sizes just below, at and just above one step of sixteen, then two steps plus one cell and
    // six steps plus four.
    for (size_t n : {0u, 1u, 15u, 16u, 17u, 33u, 100u}) {
        std::vector<NumberDigit> cells(n, 0);
        // With no non-zero cell the length is returned, which also covers the empty array.
        EXPECT_EQ(DigitPrimitives::FirstNonZeroCell(cells.data(), n), n);
        for (size_t at = 0; at < n; ++at) {
            // The values set the lowest bit, the highest bit alone, and all bits. A signed test
            // for "above zero" would miss the last two.
            for (NumberDigit v : {1u, 0x80000000u, 0xFFFFFFFFu}) {
                std::fill(cells.begin(), cells.end(), 0);
                cells[at] = v;
                if (at + 1 < n) cells[n - 1] = 7;  // a later one does not count
                ASSERT_EQ(DigitPrimitives::FirstNonZeroCell(cells.data(), n), at) << n << " " << at << " " << v;
            }
        }
    }
}

TEST(NumbersFromDigits, Tables) {
    using E = DigitPrimitives;
    // Leading zeros are dropped, so four cells give the two digits 4,2.
    Digits d{0, 0, 4, 2};
    NumPtr x(E::FromDigits(d.data(), 4, 3));
    EXPECT_EQ(IntDigits(*x), (Digits{4, 2}));
    EXPECT_EQ(x->digitType, 3);
    // The first argument is the digit count: 3 gives 1,0,0. A second argument of 4 leaves the
    // number in mode 2, while 0 in the next call gives mode 1.
    x.reset(E::PowerOfBase(3, 4, 2));
    EXPECT_EQ(IntDigits(*x), (Digits{1, 0, 0}));
    EXPECT_EQ(x->exponentMode, 2);
    x.reset(E::PowerOfBase(1, 0, 2));
    EXPECT_EQ(x->exponentMode, 1);
    NumPtr src = Make({1, 2, 3}, {4, 5}, -1, 0);
    x.reset(E::IntegerWithZeros(src.get(), 2, 0));
    EXPECT_EQ(IntDigits(*x), (Digits{1, 2, 3, 0, 0}));
    EXPECT_EQ(x->fracCount, 0u);
    // A range that reaches past the last digit is cut short: starting at index 1 of 123 just 2,3
    // remain.
    x.reset(E::TakeDigits(src.get(), 1, 5, false));
    EXPECT_EQ(IntDigits(*x), (Digits{2, 3}));
    x.reset(E::TakeDigits(src.get(), 0, 1, true));
    EXPECT_EQ(IntDigits(*x), Digits{4});
    Digits add{7, 8};
    // The result holds the chosen part alone, so the integer digits are gone here. With a last
    // argument of false the new digits go to the end away from the point, behind .45 or in front
    // of 123. With true they follow 123, next to the point.
    x.reset(E::AppendDigits(src.get(), add.data(), 2, true, false));
    EXPECT_EQ(FracDigits(*x), (Digits{4, 5, 7, 8}));
    EXPECT_EQ(x->intCount, 0u);
    x.reset(E::AppendDigits(src.get(), add.data(), 2, false, false));
    EXPECT_EQ(IntDigits(*x), (Digits{7, 8, 1, 2, 3}));
    x.reset(E::AppendDigits(src.get(), add.data(), 2, false, true));
    EXPECT_EQ(IntDigits(*x), (Digits{1, 2, 3, 7, 8}));
    x.reset(E::DigitsAsInteger(src.get(), false));
    EXPECT_EQ(IntDigits(*x), (Digits{1, 2, 3, 4, 5}));
    NumPtr pf = Make({}, {0, 0, 4, 5}, 1, 0);
    x.reset(E::DigitsAsInteger(pf.get(), true));
    EXPECT_EQ(IntDigits(*x), (Digits{4, 5}));
    // Numerator and denominator belong together: .0045 is 45 over 10000, so the denominator counts
    // the leading zeros that the numerator drops.
    x.reset(E::FractionAsInteger(pf.get()));
    EXPECT_EQ(IntDigits(*x), (Digits{4, 5}));
    x.reset(E::FractionDenominator(pf.get()));
    EXPECT_EQ(IntDigits(*x), (Digits{1, 0, 0, 0, 0}));
    x.reset(E::GetIntPart(src.get()));
    EXPECT_EQ(IntDigits(*x), (Digits{1, 2, 3}));
    EXPECT_EQ(x->fracCount, 0u);
    EXPECT_EQ(x->sign, -1);
    // -FF.8 is -255.5. Truncation goes toward zero, and the result is converted to base 10 with
    // its sign kept.
    NumPtr hex = Make({15, 15}, {8}, -1, 1);
    x.reset(E::TruncateToInt(hex.get()));
    EXPECT_EQ(IntDigits(*x), (Digits{2, 5, 5}));
    EXPECT_EQ(x->digitType, 0);
    EXPECT_EQ(x->sign, -1);
    x.reset(E::Abs(src.get()));
    EXPECT_EQ(x->sign, 1);
    x.reset(E::Negate(src.get()));
    EXPECT_EQ(x->sign, 1);
    // Negate returned a new number, so the source must still be negative.
    EXPECT_EQ(src->sign, -1);
}

TEST(DelNulls, Tables) {
    // Zeros that carry no value go: those before the integer part and those ending the fraction.
    // The 0 that ends 120 is significant and stays.
    NumPtr x = Make({0, 0, 1, 2, 0}, {4, 5, 0, 0}, 1, 0);
    EXPECT_TRUE(DigitKernels::DelNulls(x.get()));
    EXPECT_EQ(IntDigits(*x), (Digits{1, 2, 0}));
    EXPECT_EQ(FracDigits(*x), (Digits{4, 5}));
    x = Make({0, 0, 0}, {}, 1, 0);
    EXPECT_TRUE(DigitKernels::DelNulls(x.get()));
    EXPECT_EQ(x->intCount, 0u);
    EXPECT_EQ(x->intDigits, nullptr);
    EXPECT_EQ(x->sign, 1);
    // With sign 0 the digits are left as they are, yet the call still returns true.
    x = Make({0, 1}, {0}, 0, 0);
    EXPECT_TRUE(DigitKernels::DelNulls(x.get()));
    EXPECT_EQ(IntDigits(*x), (Digits{0, 1}));
    x = Make({0, 1}, {0}, 1, 4);
    // keepDigits makes the call return false and change nothing, zeros included.
    x->keepDigits = 1;
    EXPECT_FALSE(DigitKernels::DelNulls(x.get()));
    EXPECT_EQ(IntDigits(*x), (Digits{0, 1}));
    // Cells at and above 2^31 are not zero and must survive. A test that read them as signed and
    // looked for positive values would drop them.
    x = Make({0, kTop}, {0x80000000u, 0}, 1, 4);
    DigitKernels::DelNulls(x.get());
    EXPECT_EQ(IntDigits(*x), Digits{kTop});
    EXPECT_EQ(FracDigits(*x), Digits{0x80000000u});
}

TEST(LimbHelpers, DivisionAndGcdAgainstGmp) {
    using tv::digits::Limbs;
    std::mt19937_64 rng(tvtest::SeedOr(64));
    auto toZ = [](const Limbs& l) {
        mpz_class z;
        // The -1 tells GMP that the least significant limb comes first. Limbs are full 32-bit
        // words in native byte order, and an empty list stays 0.
        if (!l.empty()) mpz_import(z.get_mpz_t(), l.size(), -1, sizeof(uint32_t), 0, 0, l.data());
        return z;
    };
    auto randomLimbs = [&](size_t n) {
        Limbs l(n);
        for (auto& v : l) {
            uint64_t r = rng();
            // Many all-ones and top-bit limbs: they drive the quotient
            // estimate into its correction steps.
            v = r % 4 == 0 ? 0xFFFFFFFFu : (r % 4 == 1 ? 0x80000000u : static_cast<uint32_t>(r));
        }
        tv::digits::TrimLimbs(l);
        return l;
    };
    for (int k = 0; k < 3000; ++k) {
        // The dividend has up to 12 limbs and the divisor up to 8, so the divisor is sometimes the
        // longer one and the quotient is then 0.
        Limbs a = randomLimbs(1 + rng() % 12), b = randomLimbs(1 + rng() % 8);
        if (b.empty()) continue;
        Limbs q, r;
        tv::digits::DivModLimbs(a, b, &q, &r);
        mpz_class za = toZ(a), zb = toZ(b);
        // GMP's division truncates, which for these non-negative numbers is the ordinary quotient
        // with a remainder from 0 to b - 1. The operands are converted after the call, so they
        // must still hold their values.
        ASSERT_EQ(toZ(q), za / zb) << k;
        ASSERT_EQ(toZ(r), za % zb) << k;
        mpz_class g;
        mpz_gcd(g.get_mpz_t(), za.get_mpz_t(), zb.get_mpz_t());
        ASSERT_EQ(toZ(tv::digits::GcdLimbs(a, b)), g);
    }
}
