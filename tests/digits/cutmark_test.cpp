// The cut mark: the decimal places a cut determines, checked exhaustively on
// small cuts against the definition (the truncations of both ends of the
// interval a cut number stands for, in exact GMP rationals), and how the
// mark travels through copies, point moves, the byte form and the kernels.
#include <gmpxx.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "digits/cutmark.h"
#include "digits/digitkernels.h"
#include "digits/digitprimitives.h"
#include "digits/extrembytes.h"
#include "digits/kernelhooks.h"
#include "oracle.h"

using tvtest::Make;
using tvtest::NumPtr;
using tvtest::Str;
using tvtest::Value;

namespace {

// trunc(v * 10^j) toward zero of a non-negative rational (j may be < 0).
mpz_class TruncAt(const mpq_class& v, long j) {
  mpz_class ten;
  mpz_ui_pow_ui(ten.get_mpz_t(), 10, static_cast<unsigned long>(std::labs(j)));
  const mpq_class s = j >= 0 ? mpq_class(v * mpq_class(ten)) : mpq_class(v / mpq_class(ten));
  mpz_class q;
  mpz_tdiv_q(q.get_mpz_t(), s.get_num_mpz_t(), s.get_den_mpz_t());
  return q;
}

// Whether every value of [lo, lo + width) has one truncation to j places:
// truncation is monotone, so the lowest value and one just below the upper
// end decide (eps below any cell a place of the test can have).
bool SharedAt(const mpq_class& lo, const mpq_class& width, long j, const mpq_class& eps) {
  return TruncAt(lo, j) == TruncAt(lo + width - eps, j);
}

mpq_class Unit(int type, long k) {
  mpq_class u(1);
  u /= mpq_class(tvtest::PowZ(type, static_cast<unsigned long>(k)));
  return u;
}

}  // namespace

// Every fraction of k digits (and a few integer parts and exponents) cut
// there: the places shown are shared by every value of the cut's interval,
// one more place is not, and no cut determines more than floor(k log10 B)
// places (k in base 10), nor fewer than the cells of 10^-j that hold the
// interval whole.
TEST(CutMark, DeterminedPlacesMatchTheDefinitionOnEverySmallCut) {
  struct Case {
    int type;
    long k;
  } cases[] = {{0, 1}, {0, 2}, {0, 3}, {1, 1}, {1, 2}, {1, 3}, {2, 1}, {2, 2}, {3, 1}};
  for (const Case& c : cases) {
    const uint64_t base = tvtest::BaseOf(c.type);
    const uint64_t count = static_cast<uint64_t>(std::pow(static_cast<double>(base), static_cast<double>(c.k)));
    const long ceiling =
        c.type == 0 ? c.k : static_cast<long>(std::floor(static_cast<double>(c.k) * std::log10(static_cast<double>(base))));
    const mpq_class width = Unit(c.type, c.k);
    mpq_class eps = width;
    eps /= mpq_class(tvtest::PowZ(0, static_cast<unsigned long>(ceiling + 4)));
    long fewest = ceiling;
    for (uint64_t X = 0; X < count; ++X) {
      // X / B^k with k fraction digits, or with an integer part 7 before it.
      tvtest::Digits frac(static_cast<size_t>(c.k));
      uint64_t rest = X;
      for (long i = c.k - 1; i >= 0; --i) {
        frac[static_cast<size_t>(i)] = static_cast<uint32_t>(rest % base);
        rest /= base;
      }
      for (bool withInteger : {false, true}) {
        if (withInteger && X % 7 != 0) continue;
        NumPtr x = Make(withInteger ? tvtest::Digits{7} : tvtest::Digits{}, frac, X == 0 && !withInteger ? 0 : 1,
                        c.type);
        tv::digits::cut::Mark(x.get(), c.k);
        const long j = static_cast<long>(tv::digits::cut::DeterminedDecimalPlaces(x.get(), 1000));
        const mpq_class lo = Value(*x);
        ASSERT_TRUE(SharedAt(lo, width, j, eps)) << "base " << base << " k " << c.k << " X " << X << " j " << j;
        ASSERT_FALSE(SharedAt(lo, width, j + 1, eps)) << "base " << base << " k " << c.k << " X " << X << " j " << j;
        ASSERT_LE(j, ceiling) << "base " << base << " X " << X;
        fewest = std::min(fewest, j);
      }
    }
    if (c.type == 0) {
      EXPECT_EQ(fewest, c.k) << "a decimal cut determines exactly its own digits";
    }
    std::printf("base %llu, %ld digits cut: %ld to %ld places\n", static_cast<unsigned long long>(base), c.k, fewest,
                ceiling);
  }
}

// The interval of a number in exponent form, and one whose cut lies above
// its units digit: integer digits that not every value shares are not
// determined (a negative count of places).
TEST(CutMark, PlacesOfExponentFormsAndOfCutsAboveThePoint) {
  // 0.8 * 16^3 = 2048, cut after the first fraction digit of the mantissa:
  // [2048, 2048 + 256): the hundreds differ, the thousands do not.
  NumPtr x = Make({}, {8}, 1, 1, 2, 3);
  tv::digits::cut::Mark(x.get(), 1);
  EXPECT_EQ(tv::digits::cut::DeterminedDecimalPlaces(x.get(), 50), -3);
  // The same after the point moves with the value kept.
  DigitPrimitives::MoveMantissa(x.get(), 2, true);
  EXPECT_EQ(tv::digits::cut::DeterminedDecimalPlaces(x.get(), 50), -3);
  int64_t p = 0;
  ASSERT_TRUE(tv::digits::cut::Power(x.get(), &p));
  EXPECT_EQ(p, 2);
  // An exact number shows all it is asked for.
  NumPtr e = Make({}, {8}, 1, 1, 2, 3);
  EXPECT_EQ(tv::digits::cut::DeterminedDecimalPlaces(e.get(), 50), 50);
}

namespace {

class CutMarkKernels : public ::testing::Test {
protected:
  void SetUp() override {
    lib = std::make_unique<DigitKernels>();
    g_pDigitKernels = lib.get();
    tv::digits::KernelRunFlags().stop = false;
    lib->options.DivExact = 20;
    lib->options.DelMoreMuch = 20;
    lib->options.DelMoreStep = 20;
    lib->options.SummExact = 20;
    lib->options.SubtractExact = 20;
    lib->libOptions.RadExact = 20;
    lib->libOptions.LogExact = 20;
    lib->DelMoreExist = 1;
  }
  void TearDown() override { g_pDigitKernels = nullptr; }
  NumPtr Int(int v, int type) { return NumPtr(DigitPrimitives::FromInt(v, type)); }
  NumPtr Quotient(int a, int b, int type) {
    return NumPtr(lib->Divide(Int(a, type).get(), Int(b, type).get(), 0, 0, DigitKernels::kDivQuotient));
  }
  std::unique_ptr<DigitKernels> lib;
};

int64_t PowerOf(const ExtremNumber* x) {
  int64_t p = 0;
  EXPECT_TRUE(tv::digits::cut::Power(x, &p));
  return p;
}

}  // namespace

// Copies keep the mark; the byte form has no place for it; a new value
// clears it.
TEST_F(CutMarkKernels, CopiesKeepTheMarkAndTheByteFormDoesNot) {
  NumPtr q = Quotient(1, 3, 1);
  ASSERT_TRUE(q && q->cut);
  EXPECT_EQ(PowerOf(q.get()), -20);
  ExtremNumber copy(*q);
  ExtremNumber assigned;
  assigned = *q;
  ExtremNumber moved(std::move(copy));
  NumPtr viaCopy(DigitPrimitives::CopyNumber(q.get()));
  NumPtr negated(DigitPrimitives::Negate(q.get()));
  NumPtr absolute(DigitPrimitives::Abs(negated.get()));
  for (const ExtremNumber* c : {&assigned, &moved, viaCopy.get(), negated.get(), absolute.get()}) {
    EXPECT_TRUE(c->cut);
    EXPECT_EQ(PowerOf(c), -20);
  }
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(tv::byteform::WriteExtremNumber(*q, bytes));
  ExtremNumber read;
  int32_t used = 0;
  ASSERT_TRUE(tv::byteform::ReadExtremNumber(read, bytes.data(), bytes.size(), &used));
  EXPECT_EQ(Value(read), Value(*q));
  EXPECT_FALSE(read.cut) << "a number read back is exact as stored";
  assigned = 5;
  EXPECT_FALSE(assigned.cut);
  moved.Clear();
  EXPECT_FALSE(moved.cut);
}

// Which results are cut: inexact quotients, roots and products past their
// digits are, and so is a decimal text read into a base its expansion does
// not end in (0.1 in base 16); exact quotients and roots, sums of exact
// operands and texts whose digits the base holds are not. Sums and
// products of a cut number carry it (the in-place sum of a running total
// too), at the digits they hold; a sum that comes out 0 carries nothing.
TEST_F(CutMarkKernels, KernelsMarkWhatTheyCutAndCarryWhatTheyAreGiven) {
  for (int type : {0, 1, 4}) {
    NumPtr exact = Quotient(1, 16, type);  // 0.0625: exact in every base
    ASSERT_TRUE(exact);
    EXPECT_FALSE(exact->cut) << type;
    NumPtr third = Quotient(1, 3, type);
    EXPECT_TRUE(third->cut) << type;
    NumPtr root(lib->Radical(Int(2, type).get(), Int(2, type).get(), 20, 0));
    ASSERT_TRUE(root);
    EXPECT_TRUE(root->cut) << type;
    NumPtr square(lib->Radical(Quotient(25, 4, type).get(), Int(2, type).get(), 20, 0));  // 2.5
    ASSERT_TRUE(square);
    EXPECT_FALSE(square->cut) << type;
    lib->options.DigitRightTransform = 20;
    NumPtr text(DigitPrimitives::FromText("0.1", type));
    EXPECT_EQ(text->cut != 0, type != 0) << "0.1 read into base " << type;
    if (type != 0) {
      EXPECT_EQ(PowerOf(text.get()), -static_cast<int64_t>(text->fracCount)) << type;
    }
    NumPtr ending(DigitPrimitives::FromText("0.0625", type));
    EXPECT_FALSE(ending->cut) << "0.0625 ends in base " << type;
    NumPtr none(lib->Subtraction(third.get(), third.get()));
    ASSERT_TRUE(none);
    EXPECT_EQ(none->sign, 0) << type;
    EXPECT_FALSE(none->cut) << "c - c is an exact 0, base " << type;
    NumPtr afterNone(lib->Summation(none.get(), exact.get(), 0));
    EXPECT_FALSE(afterNone->cut) << "0 + 0.0625 is exact, base " << type;
    lib->options.DigitRightTransform = 0;

    NumPtr exactSum(lib->Summation(exact.get(), Int(7, type).get(), 0));
    EXPECT_FALSE(exactSum->cut) << type;
    NumPtr sum(lib->Summation(third.get(), exact.get(), 0));
    ASSERT_TRUE(sum);
    EXPECT_TRUE(sum->cut) << type;
    EXPECT_EQ(PowerOf(sum.get()), -20) << "held down to the cut operand's digits";
    NumPtr difference(lib->Subtraction(exact.get(), third.get()));
    EXPECT_TRUE(difference->cut) << type;
    NumPtr product(lib->Multiplication(third.get(), Int(3, type).get(), 0));
    EXPECT_TRUE(product->cut) << type;
    EXPECT_EQ(PowerOf(product.get()), -20) << type;

    NumPtr total = Int(1, type);
    lib->DelMoreExist = 0;  // a running total keeps its own digits
    ExtremNumber* s = lib->SummationInPlace(total.get(), third.get());
    ASSERT_TRUE(s);
    if (s != total.get()) total.reset(s);
    EXPECT_TRUE(total->cut) << "an in-place sum with a cut operand, base " << type;
    lib->DelMoreExist = 1;

    // A point move keeps the mark with its digit.
    NumPtr moved(DigitPrimitives::CopyNumber(third.get()));
    DigitPrimitives::MakeMantissa(moved.get(), 3);
    EXPECT_EQ(PowerOf(moved.get()), -20) << type;
  }
}

// Quotients of numbers read from decimal texts into another
// base (cut where their expansion goes on) show only digits their values
// have: every value of the operands' intervals gives them. The true value
// is the exact rational of the two texts; what is shown is its truncation
// to the places shown (or, next to a decimal boundary the interval
// straddles, that boundary), with no fewer places than a tenth of those the
// digits kept resolve where the truth has that many. Divisors below 1
// magnify the divisor's cut.
TEST_F(CutMarkKernels, QuotientsOfCutTextsShowOnlyDigitsOfTheirValues) {
  struct Case {
    const char* a;
    const char* b;
  } cases[] = {{"1", "1E-10"},   {"1", "3E-10"},    {"7", "0.3"},  {"1", "1.0E-33"},     {"2", "0.000123"},
               {"1", "0.1"},     {"7", "0.35"},     {"0.1", "0.7"}, {"123.456", "0.00789"}, {"5", "7E+12"}};
  for (int type : {1, 2, 4}) {
    for (int digits : {20, 60, 400}) {
      lib->options.DigitRightTransform = digits;
      lib->options.DivExact = digits;
      for (const Case& c : cases) {
        const std::string what =
            std::string(c.a) + " / " + c.b + ", base " + std::to_string(type) + ", " +
            std::to_string(digits) + " digits";
        NumPtr a(DigitPrimitives::FromText(c.a, type)), b(DigitPrimitives::FromText(c.b, type));
        ASSERT_TRUE(a && b) << what;
        NumPtr r(lib->Divide(a.get(), b.get(), 0, 0, DigitKernels::kDivQuotient));
        ASSERT_TRUE(r) << what;
        NumPtr ta(DigitPrimitives::FromText(c.a, 0)), tb(DigitPrimitives::FromText(c.b, 0));
        const mpq_class truth = Value(*ta) / Value(*tb);
        int64_t places = 0;
        NumPtr shown(tv::digits::cut::ShownDecimal(r.get(), 100000, &places));
        ASSERT_TRUE(shown) << what;
        const mpq_class s = Value(*shown);
        const bool truncation = TruncAt(s, places) == TruncAt(truth, places) && s <= truth;
        // The boundary above: the truth below it by far less than a place.
        const bool boundary = s > truth && (s - truth) * mpq_class(tvtest::PowZ(0, places > 0 ? places : 0)) <
                                               mpq_class(1, 1000);
        EXPECT_TRUE(truncation || boundary) << what << ": shows " << Str(s) << " at " << places << " places";
        // Enough places where the truth has more: the divisor's cut of
        // `digits` places of base B resolves about digits log10 B
        // significant digits (a short truth, 1E+10, is shown as it is).
        if (s == truth || boundary) continue;
        const double resolved = digits * std::log10(static_cast<double>(DigitBase(type)));
        const double magnitude = std::log10(std::fabs(truth.get_d()));
        EXPECT_GE(static_cast<double>(places) + magnitude, resolved / 10) << what << ": " << places << " places";
      }
    }
  }
  lib->options.DigitRightTransform = 0;
}
