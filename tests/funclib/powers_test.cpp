// Powers, roots and logarithms of extreme numbers checked against GMP and
// MPFR: exact powers (mpz_pow_ui, rationals for negative exponents), roots
// (mpz_root of the scaled radicand), logarithms (MPFR at a much higher
// precision, truncated), in all five digit types; the split power of the
// pool seam, the stepwise cuts of repeated multiplication, the edge cases,
// warnings, levels and the stop flag.
#include <gmpxx.h>
#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "digits/digittasks.h"
#include "digits/kernelhooks.h"
#include "funclib/xfunclib.h"
#include "numbers/extnumberoperation.h"
#include "numbers/numberoptions.h"
#include "numbers/xnumber.h"
#include "settings/optionscontainer.h"
#include "oracle.h"

using tv::digits::KernelRunFlags;
using tv::digits::RecordingLevelSink;
using tv::digits::RecordingReportSink;
using tvtest::NumPtr;
using tvtest::PowZ;
using tvtest::Value;

namespace {

NumPtr Dec(const char* text) { return NumPtr(ExtNumberOperation::FromText(text, 0)); }

NumPtr Int(uint64_t v, int type) { return NumPtr(ExtNumberOperation::FromUInt64(v, type)); }

// A random positive number of a type with up to the given digits per part.
NumPtr RandomPositive(std::mt19937_64& rng, int type, uint32_t maxInt, uint32_t maxFrac) {
  tvtest::Digits ip = tvtest::RandomDigits(rng, rng() % (maxInt + 1), type);
  tvtest::Digits fp = tvtest::RandomDigits(rng, maxFrac ? rng() % (maxFrac + 1) : 0, type);
  if (!ip.empty() && ip[0] == 0) ip[0] = 1;
  if (!fp.empty() && fp.back() == 0) fp.back() = 1;
  if (ip.empty() && fp.empty()) ip.push_back(2);
  return tvtest::Make(ip, fp, 1, type);
}

mpz_class Floor(const mpq_class& q) {
  mpz_class z;
  mpz_fdiv_q(z.get_mpz_t(), q.get_num_mpz_t(), q.get_den_mpz_t());
  return z;
}

mpq_class PowQ(const mpq_class& q, unsigned long n) {
  mpz_class a, b;
  mpz_pow_ui(a.get_mpz_t(), q.get_num_mpz_t(), n);
  mpz_pow_ui(b.get_mpz_t(), q.get_den_mpz_t(), n);
  mpq_class r(a, b);
  r.canonicalize();
  return r;
}

// floor(root_m(v) * B^d) for v >= 0.
mpz_class RootOracle(const mpq_class& v, unsigned long m, int type, unsigned long d) {
  mpq_class scaled = v * mpq_class(PowZ(type, m * d));
  mpz_class x = Floor(scaled), r;
  mpz_root(r.get_mpz_t(), x.get_mpz_t(), m);
  return r;
}

// trunc(log_b(x) * B^d) (toward zero) by MPFR with a wide margin. A
// logarithm that is a fraction p/q of few digits (log_0.64(0.8) = 1/2) may
// lie on a boundary of the digits, where MPFR's rounding falls on either
// side: x^q = b^p decides it exactly.
mpz_class LogOracle(const mpq_class& x, const mpq_class& b, int type, unsigned long d) {
  const double bitsPerDigit = type == 0 ? 3.33 : type == 1 ? 4 : type == 2 ? 8 : type == 3 ? 16 : 32;
  const mpfr_prec_t prec = static_cast<mpfr_prec_t>(d * bitsPerDigit) + 400 +
                           static_cast<mpfr_prec_t>(mpz_sizeinbase(x.get_num_mpz_t(), 2) +
                                                    mpz_sizeinbase(x.get_den_mpz_t(), 2) +
                                                    mpz_sizeinbase(b.get_num_mpz_t(), 2) +
                                                    mpz_sizeinbase(b.get_den_mpz_t(), 2));
  mpfr_t fx, fb, t;
  mpfr_inits2(prec, fx, fb, t, static_cast<mpfr_ptr>(nullptr));
  mpfr_set_q(fx, x.get_mpq_t(), MPFR_RNDN);
  mpfr_set_q(fb, b.get_mpq_t(), MPFR_RNDN);
  mpfr_log(fx, fx, MPFR_RNDN);
  mpfr_log(fb, fb, MPFR_RNDN);
  mpfr_div(t, fx, fb, MPFR_RNDN);
  mpz_class scale = PowZ(type, d);
  mpfr_mul_z(t, t, scale.get_mpz_t(), MPFR_RNDN);
  mpz_class z, nearest;
  mpfr_get_z(z.get_mpz_t(), t, MPFR_RNDZ);
  mpfr_get_z(nearest.get_mpz_t(), t, MPFR_RNDN);
  mpfr_sub_z(t, t, nearest.get_mpz_t(), MPFR_RNDN);
  mpfr_abs(t, t, MPFR_RNDN);
  const bool onBoundary = mpfr_cmp_ui_2exp(t, 1, -64) < 0;
  mpfr_clears(fx, fb, t, static_cast<mpfr_ptr>(nullptr));
  if (onBoundary) {
    mpq_class y(nearest, scale);
    y.canonicalize();  // p / q
    const mpz_class p = abs(y.get_num()), q = y.get_den();
    if (q.fits_ulong_p() && p.fits_ulong_p() && q.get_ui() <= 64 && p.get_ui() <= 1000) {
      const mpq_class xq = PowQ(x, q.get_ui());
      const mpq_class bp = PowQ(b, p.get_ui());
      if (y >= 0 ? xq == bp : xq * bp == 1) return nearest;
    }
  }
  return z;
}

// The value of r times B^d as an integer (r must have at most d fraction digits).
mpz_class Scaled(const ExtremNumber& r, int type, unsigned long d) {
  mpq_class v = Value(r) * mpq_class(PowZ(type, d));
  EXPECT_EQ(v.get_den(), 1) << "more than " << d << " fraction digits";
  return v.get_num();
}

std::string Text(const ExtremNumber* x) {
  if (!x) return "(null)";
  char* t = ExtNumberOperation::ToText(x, true);
  std::string s = t ? t : "";
  delete[] t;
  return s;
}

// Text of a result that the call hands over (released here).
std::string Took(ExtremNumber* x) {
  NumPtr owned(x);
  return Text(owned.get());
}

class PowerTest : public ::testing::Test {
protected:
  void SetUp() override {
    lib = std::make_unique<XFuncLib>();
    g_pXFuncLib = lib.get();
    saved = AppOptions().NoIntegerDegreeExact;
    savedQuick = {AppOptions().QuickCalc, AppOptions().QuickCalcDegree};
    tv::digits::SetKernelReportSink(&report);
    tv::digits::SetKernelLevelSink(&levels);
    KernelRunFlags().stop = false;
    KernelRunFlags().pause = false;
    lib->options.DivExact = 30;
    lib->libOptions.RadExact = 20;
    lib->libOptions.LogExact = 20;
  }
  void TearDown() override {
    AppOptions().NoIntegerDegreeExact = saved;
    AppOptions().QuickCalc = savedQuick.first;
    AppOptions().QuickCalcDegree = savedQuick.second;
    tv::digits::SetKernelReportSink(nullptr);
    tv::digits::SetKernelLevelSink(nullptr);
    KernelRunFlags().stop = false;
    g_pXFuncLib = nullptr;
  }
  std::unique_ptr<XFuncLib> lib;
  RecordingReportSink report;
  RecordingLevelSink levels;
  int32_t saved = 0;
  std::pair<bool, bool> savedQuick;
};

}  // namespace

TEST_F(PowerTest, IntegerPowersAreExactInEveryDigitType) {
  std::mt19937_64 rng(tvtest::SeedOr(11));
  for (int type = 0; type < 5; ++type) {
    for (int i = 0; i < 25; ++i) {
      NumPtr a = RandomPositive(rng, type, 6, 5);
      if (rng() % 3 == 0) a->sign = -1;
      const unsigned long n = 2 + rng() % 30;
      NumPtr r(lib->Exponent(a.get(), Int(n, type).get()));
      ASSERT_TRUE(r) << type;
      EXPECT_EQ(Value(*r), PowQ(Value(*a), n)) << "type " << type << " n " << n;
    }
  }
  // A large power: 3^5000 against GMP.
  NumPtr big(lib->Exponent(Int(3, 0).get(), Int(5000, 0).get()));
  mpz_class p;
  mpz_ui_pow_ui(p.get_mpz_t(), 3, 5000);
  EXPECT_EQ(Value(*big), mpq_class(p));
}

TEST_F(PowerTest, NegativeExponentsDivideOneWithTheDivisionDigits) {
  std::mt19937_64 rng(tvtest::SeedOr(12));
  for (int type = 0; type < 5; ++type) {
    for (int i = 0; i < 10; ++i) {
      NumPtr a = RandomPositive(rng, type, 3, 0);
      const unsigned long n = 1 + rng() % 6;
      NumPtr b = Int(n, type);
      b->sign = -1;
      NumPtr r(lib->Exponent(a.get(), b.get()));
      ASSERT_TRUE(r);
      mpq_class exact = 1 / PowQ(Value(*a), n);
      mpq_class got = Value(*r);
      // Truncated: not above the exact value, within the division digits.
      EXPECT_LE(got, exact);
      EXPECT_LT(exact - got, mpq_class(1, PowZ(type, 30))) << type;
    }
  }
  EXPECT_EQ(Took(lib->Exponent(Dec("2").get(), Dec("-2").get())), "0.25");
  NumPtr m(lib->Exponent(Dec("-2").get(), Dec("-3").get()));
  EXPECT_EQ(Value(*m), mpq_class(-1, 8));
}

TEST_F(PowerTest, EdgeCasesAndShortcuts) {
  struct Case {
    const char *a, *b, *want;
  } cases[] = {
      {"0", "5", "0"},         {"0", "0", "0"},       {"5", "0", "1"},      {"1", "7", "1"},
      {"7", "1", "7"},         {"-2", "3", "-8"},     {"-2", "4", "16"},    {"1000", "3", "1000000000"},
      {"0.0005", "2", "0.00000025"}, {"0.0002", "2", "0.00000004"}, {"0.00011", "2", "0.0000000121"},
      {"1.5", "3", "3.375"},
  };
  for (const Case& c : cases) {
    NumPtr r(lib->Exponent(Dec(c.a).get(), Dec(c.b).get()));
    ASSERT_TRUE(r) << c.a << "^" << c.b;
    EXPECT_EQ(Value(*r), Value(*Dec(c.want))) << c.a << "^" << c.b << " gave " << Text(r.get());
  }
  // A negative base has no real power for a non-integer exponent.
  AppOptions().NoIntegerDegreeExact = 5;
  EXPECT_EQ(lib->Exponent(Dec("-8").get(), Dec("0.5").get()), nullptr);
  // Different digit types give no number.
  EXPECT_EQ(lib->Exponent(Int(2, 0).get(), Int(2, 1).get()), nullptr);
  // An exponent form keeps its exponent: (2E10)^3 = 8E30.
  NumPtr e = Dec("2");
  e->exponentMode = kMantissaNormal;
  e->intExponent = 10;
  NumPtr pe(lib->Exponent(e.get(), Dec("3").get()));
  ASSERT_TRUE(pe);
  EXPECT_EQ(Value(*pe), mpq_class(PowZ(0, 30) * 8));
  EXPECT_EQ(pe->intCount, 1u);
}

// 1, -1 and 0 to whole exponents past 64 bits, however written (an
// exponent past the digits a number holds, an exponent number past 64
// bits): the size of a power is its value's, so -1 gives 1 or -1 by the
// exponent's parity (exact integers), in every digit type.
TEST_F(PowerTest, UnitAndZeroBasesToHugeExponentsInEveryDigitType) {
  lib->options.DigitRightTransform = 30;  // 2.5 keeps its fraction in every base
  for (int type = 0; type < 5; ++type) {
    auto number = [type](const char* text) { return NumPtr(ExtNumberOperation::FromText(text, type)); };
    // B^2000000000 and B^(10^30): whole, even.
    NumPtr farInt = number("1");
    farInt->exponentMode = kMantissaNormal;
    farInt->intExponent = 2000000000;
    NumPtr farNumber = number("3");
    farNumber->exponentMode = kMantissaExtreme;
    farNumber->exponentNumber = ExtNumberOperation::FromText("1000000000000000000000000000000", 0);
    struct Case {
      const ExtremNumber* exponent;
      int parity;  // 1 odd, 0 even
    } cases[] = {
        {number("100000000000000000000").release(), 0},
        {number("100000000000000000001").release(), 1},
        {number("-100000000000000000001").release(), 1},
        {number("18446744073709551617").release(), 1},
        {number("1000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000001").release(), 1},
        {farInt.get(), 0},
        {farNumber.get(), 0},
    };
    const std::string where = "type " + std::to_string(type);
    for (const Case& c : cases) {
      NumPtr m1(lib->Exponent(number("-1").get(), c.exponent));
      ASSERT_TRUE(m1) << where << " " << Text(c.exponent);
      EXPECT_EQ(Value(*m1), c.parity ? -1 : 1) << where << " " << Text(c.exponent);
      NumPtr p1(lib->Exponent(number("1").get(), c.exponent));
      ASSERT_TRUE(p1) << where;
      EXPECT_EQ(Value(*p1), 1) << where;
      if (c.exponent->sign > 0) {
        NumPtr z(lib->Exponent(number("0").get(), c.exponent));
        ASSERT_TRUE(z) << where;
        EXPECT_EQ(Value(*z), 0) << where;
      }
      if (c.exponent != farInt.get() && c.exponent != farNumber.get()) delete c.exponent;
    }
    // -1 to an exponent with a fraction, or far below the point, has no real value.
    NumPtr tiny = number("3");
    tiny->exponentMode = kMantissaExtreme;
    tiny->exponentNumber = ExtNumberOperation::FromText("-1000000000000000000000000000000", 0);
    EXPECT_EQ(NumPtr(lib->Exponent(number("-1").get(), number("2.5").get())), nullptr) << where;
    EXPECT_EQ(NumPtr(lib->Exponent(number("-1").get(), tiny.get())), nullptr) << where;
  }
}

TEST_F(PowerTest, FractionalExponents) {
  AppOptions().NoIntegerDegreeExact = 3;
  EXPECT_EQ(Took(lib->Exponent(Dec("4").get(), Dec("2.5").get())), "32");
  // 2^0.5 = sqrt(2) with the root digits.
  NumPtr s(lib->Exponent(Dec("2").get(), Dec("0.5").get()));
  ASSERT_TRUE(s);
  EXPECT_EQ(Scaled(*s, 0, 20), RootOracle(2, 2, 0, 20));
  // 10^1.25 = the 4th root of 10^5, truncated (not 10 times the truncated
  // root, whose last digit is wrong).
  NumPtr q(lib->Exponent(Dec("10").get(), Dec("1.25").get()));
  ASSERT_TRUE(q);
  EXPECT_EQ(Scaled(*q, 0, 20), RootOracle(100000, 4, 0, 20));
  // In every digit base: 2^(1/2) and 3^(3/2) (a half is one digit in each
  // base) truncated to the root digits, and 2^(-1/2) to the quotient digits.
  for (int type = 0; type < 5; ++type) {
    const unsigned long half = tvtest::BaseOf(type) / 2;
    NumPtr h(lib->Exponent(Int(2, type).get(), tvtest::Make({}, {static_cast<uint32_t>(half)}, 1, type).get()));
    ASSERT_TRUE(h) << type;
    EXPECT_EQ(Scaled(*h, type, 20), RootOracle(2, 2, type, 20)) << type;
    NumPtr q(lib->Exponent(Int(3, type).get(), tvtest::Make({1}, {static_cast<uint32_t>(half)}, 1, type).get()));
    ASSERT_TRUE(q) << type;
    EXPECT_EQ(Scaled(*q, type, 20), RootOracle(27, 2, type, 20)) << type;
    NumPtr r(lib->Exponent(Int(2, type).get(), tvtest::Make({}, {static_cast<uint32_t>(half)}, -1, type).get()));
    ASSERT_TRUE(r) << type;
    EXPECT_EQ(Scaled(*r, type, 30), RootOracle(mpq_class(1, 2), 2, type, 30)) << type;
  }
  // Without fraction digits of the exponent in the option, the exponent
  // keeps the digits the result needs: its digits are 4^2.5's, not 4^2's.
  AppOptions().NoIntegerDegreeExact = 0;
  EXPECT_EQ(Took(lib->Exponent(Dec("4").get(), Dec("2.5").get())), "32");
}

TEST_F(PowerTest, QuickPowerGivesTheSameDigits) {
  AppOptions().QuickCalc = true;
  AppOptions().QuickCalcDegree = true;
  NumPtr q(lib->Exponent(Dec("2").get(), Dec("1234").get()));
  mpz_class p;
  mpz_ui_pow_ui(p.get_mpz_t(), 2, 1234);
  EXPECT_EQ(Value(*q), mpq_class(p));
  EXPECT_EQ(lib->QuickExponent(Dec("2").get(), Dec("1000").get(), 0), nullptr);  // 4 - 3 digits, 3 zeros
  NumPtr direct(lib->QuickExponent(Dec("3").get(), Dec("1234").get(), 0));
  ASSERT_TRUE(direct);
  mpz_ui_pow_ui(p.get_mpz_t(), 3, 1234);
  EXPECT_EQ(Value(*direct), mpq_class(p));
}

TEST_F(PowerTest, SplitPowerAddsUpAndPooledEqualsSequential) {
  for (int threads = 0; threads <= 9; ++threads) {
    for (uint64_t n : {1ull, 2ull, 7ull, 36ull, 1001ull}) {
      std::vector<ExtremNumber*> parts = lib->SplitPowerExponent(Int(n, 0).get(), threads);
      mpq_class sum = 0;
      for (ExtremNumber* p : parts) {
        sum += Value(*p);
        delete p;
      }
      EXPECT_EQ(sum, mpq_class(n)) << threads << " threads, exponent " << n;
    }
  }
  std::mt19937_64 rng(tvtest::SeedOr(13));
  for (int type = 0; type < 5; ++type) {
    NumPtr a = RandomPositive(rng, type, 4, 3);
    NumPtr b = Int(157, type);
    NumPtr sequential(lib->Exponent(a.get(), b.get()));
    lib->libOptions.UsingThreads = true;
    lib->libOptions.IsStepThreads = true;
    for (int threads : {1, 2, 3, 4, 8}) {
      lib->libOptions.StepThreads = threads;
      NumPtr pooled(lib->Exponent(a.get(), b.get()));
      ASSERT_TRUE(pooled);
      EXPECT_EQ(Value(*pooled), Value(*sequential)) << type << " with " << threads;
    }
    lib->libOptions.UsingThreads = false;
    EXPECT_EQ(Value(*sequential), PowQ(Value(*a), 157));
  }
}

TEST_F(PowerTest, RepeatOperationCutsEveryStep) {
  EXPECT_EQ(Took(lib->RepeatOperation(Dec("7").get(), Dec("0").get(), 0)), "1");
  EXPECT_EQ(Took(lib->RepeatOperation(Dec("7").get(), Dec("3").get(), 0)), "343");
  lib->DelMoreExist = -1;
  lib->options.DelMoreMuch = 2;
  lib->options.DelMoreStep = 3;
  // 0.5, 0.25, then 0.125 cut to two digits by the multiplication.
  EXPECT_EQ(Took(lib->RepeatOperation(Dec("0.5").get(), Dec("3").get(), 0)), "0.12");
  // The digits kept are the true power's: 1.1^7 = 1.9487171 -> 1.94 (cutting
  // every product gives 1.93).
  NumPtr r(lib->RepeatOperation(Dec("1.1").get(), Dec("7").get(), 0));
  EXPECT_EQ(Text(r.get()), "1.94");
  // Warning when the leading zeros outnumber the kept digits: 0.000001 has
  // five zeros, one digit is kept.
  lib->options.DelMoreMuch = 1;
  lib->options.DelMoreStep = 4;
  report.Clear();
  NumPtr z(lib->RepeatOperation(Dec("0.01").get(), Dec("3").get(), 0));
  EXPECT_TRUE(ExtNumberOperation::IsZero(z.get())) << Text(z.get());
  auto w = report.Warnings();
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0].code, 1);
  EXPECT_EQ(w[0].operationNumber, 6);
  // The no-cut flag leaves the trimming out.
  report.Clear();
  NumPtr keep(lib->RepeatOperation(Dec("0.01").get(), Dec("3").get(), XFuncLib::kPowNoCut));
  EXPECT_EQ(Text(keep.get()), "0.000001");
  EXPECT_TRUE(report.Warnings().empty());
}

TEST_F(PowerTest, MultinomialCoefficient) {
  std::vector<ExtremNumber*> k{Dec("2").release(), Dec("3").release()};
  NumPtr c(lib->MultinomialCoefficient(k, Dec("5").get()));
  EXPECT_EQ(Text(c.get()), "10");
  for (auto* p : k) delete p;
  std::vector<ExtremNumber*> k3{Dec("10").release(), Dec("20").release(), Dec("30").release()};
  NumPtr m(lib->MultinomialCoefficient(k3, Dec("60").get()));
  mpz_class f60, f10, f20, f30;
  mpz_fac_ui(f60.get_mpz_t(), 60);
  mpz_fac_ui(f10.get_mpz_t(), 10);
  mpz_fac_ui(f20.get_mpz_t(), 20);
  mpz_fac_ui(f30.get_mpz_t(), 30);
  EXPECT_EQ(Value(*m), mpq_class(f60 / (f10 * f20 * f30)));
  for (auto* p : k3) delete p;
}

TEST_F(PowerTest, RootsAreTruncatedExactRootsInEveryDigitType) {
  std::mt19937_64 rng(tvtest::SeedOr(21));
  for (int type = 0; type < 5; ++type) {
    for (int i = 0; i < 20; ++i) {
      NumPtr x = RandomPositive(rng, type, 12, 6);
      const unsigned long m = std::vector<unsigned long>{2, 3, 5, 7}[rng() % 4];
      const unsigned long d = 1 + rng() % 25;
      NumPtr r(lib->Radical(x.get(), Int(m, type).get(), static_cast<int32_t>(d)));
      ASSERT_TRUE(r);
      EXPECT_EQ(Scaled(*r, type, d), RootOracle(Value(*x), m, type, d)) << "type " << type << " m " << m;
    }
  }
  // 10,000-digit square root of 2 in base 10 and base 2^32.
  NumPtr s(lib->Radical(Int(2, 0).get(), Int(2, 0).get(), 10000));
  EXPECT_EQ(Scaled(*s, 0, 10000), RootOracle(2, 2, 0, 10000));
  NumPtr s4(lib->Radical(Int(2, 4).get(), Int(3, 4).get(), 1000));
  EXPECT_EQ(Scaled(*s4, 4, 1000), RootOracle(2, 3, 4, 1000));
}

TEST_F(PowerTest, RootEdgeCases) {
  EXPECT_EQ(Took(lib->Radical(Dec("7.5").get(), Dec("0").get())), "1");
  EXPECT_EQ(Took(lib->Radical(Dec("7.5").get(), Dec("1").get())), "7.5");
  EXPECT_EQ(Took(lib->Radical(Dec("1").get(), Dec("9").get())), "1");
  EXPECT_EQ(Took(lib->Radical(Dec("1000000").get(), Dec("2").get())), "1000");
  EXPECT_EQ(Took(lib->Radical(Dec("144").get(), Dec("2").get())), "12");
  EXPECT_EQ(Took(lib->Radical(Dec("0.0625").get(), Dec("2").get())), "0.25");
  EXPECT_EQ(Took(lib->Radical(Dec("2").get(), Dec("2").get(), 5)), "1.41421");
  EXPECT_EQ(Took(lib->Radical(Dec("-8").get(), Dec("3").get())), "-2");
  EXPECT_EQ(lib->Radical(Dec("-4").get(), Dec("2").get()), nullptr);
  // A negative index: the reciprocal of the root; the index keeps its sign.
  NumPtr idx = Dec("-2");
  EXPECT_EQ(Took(lib->Radical(Dec("4").get(), idx.get())), "0.5");
  EXPECT_EQ(idx->sign, -1);
  NumPtr inv(lib->Radical(Dec("2").get(), Dec("-2").get(), 10));
  EXPECT_EQ(Scaled(*inv, 0, 10), RootOracle(mpq_class(1, 2), 2, 0, 10));
  // A negative exponent of the radicand is kept: sqrt(4E-2) = 0.2.
  NumPtr e = Dec("4");
  e->exponentMode = kMantissaNormal;
  e->intExponent = -2;
  NumPtr r(lib->Radical(e.get(), Dec("2").get()));
  ASSERT_TRUE(r);
  EXPECT_EQ(Value(*r), mpq_class(1, 5));
  // sqrt(2E7) is the root of 20000000 to 8 digits after its point, as the
  // same value without exponent gives it (not sqrt(20) to 8 digits times
  // 10^3), in exponent form.
  NumPtr big = Dec("2");
  big->exponentMode = kMantissaNormal;
  big->intExponent = 7;
  NumPtr rb(lib->Radical(big.get(), Dec("2").get(), 8));
  ASSERT_TRUE(rb);
  mpq_class want(RootOracle(20000000, 2, 0, 8), 100000000);
  want.canonicalize();
  EXPECT_EQ(Value(*rb), want);
  EXPECT_EQ(rb->exponentMode, kMantissaNormal);
  // A fractional index goes through the power: 8^(1/1.5) = 4.
  AppOptions().NoIntegerDegreeExact = 10;
  lib->options.DivExact = 1;
  NumPtr fi(lib->Radical(Dec("8").get(), Dec("1.5").get()));
  ASSERT_TRUE(fi);
  EXPECT_EQ(Scaled(*fi, 0, 20), RootOracle(512, 5, 0, 20));  // 8^0.6 = 512^(1/5)
  // All digits zero: the value and warning code 1.
  report.Clear();
  NumPtr tiny(lib->Radical(Dec("0.000001").get(), Dec("2").get(), 2));
  ASSERT_TRUE(tiny);
  EXPECT_TRUE(ExtNumberOperation::IsZero(tiny.get()));
  ASSERT_EQ(report.Warnings().size(), 1u);
  EXPECT_EQ(report.Warnings()[0].code, 1);
  EXPECT_EQ(report.Warnings()[0].textIndex, 7);
}

TEST_F(PowerTest, AlternativeRootMethods) {
  NumPtr q(lib->QuickRadical(Dec("4.41").get(), Dec("2").get(), 5));
  EXPECT_EQ(Text(q.get()), "2.1");
  AppOptions().QuickRadical = true;
  AppOptions().AlternateRootIndex = 1;
  AppOptions().FastRootIndex = 0;
  NumPtr f(lib->Radical(Dec("100").get(), Dec("2").get()));
  ASSERT_TRUE(f);
  EXPECT_GE(ExtNumberOperation::ToInt(f.get()), 2);
  AppOptions().FastRootIndex = 8;
  lib->options.DivExact = 30;
  NumPtr g(lib->Radical(Dec("2").get(), Dec("2").get()));
  ASSERT_TRUE(g);
  mpq_class v = Value(*g);
  EXPECT_LT(abs(v * v - 2), mpq_class(1, 1000000000));
  AppOptions().QuickRadical = false;
  AppOptions().AlternateRootIndex = 0;
  AppOptions().FastRootIndex = 0;
}

TEST_F(PowerTest, LogarithmsAreTruncatedExactValuesInEveryDigitType) {
  std::mt19937_64 rng(tvtest::SeedOr(31));
  for (int type = 0; type < 5; ++type) {
    for (int i = 0; i < 12; ++i) {
      NumPtr x = RandomPositive(rng, type, 5, 4);
      NumPtr b = RandomPositive(rng, type, 2, 2);
      mpq_class bv = Value(*b);
      if (bv == 1) continue;
      const unsigned long d = 1 + rng() % 30;
      NumPtr r(lib->Logarifm(x.get(), b.get(), static_cast<int32_t>(d)));
      ASSERT_TRUE(r);
      EXPECT_EQ(Scaled(*r, type, d), LogOracle(Value(*x), bv, type, d))
          << "type " << type << " x " << Text(x.get()) << " b " << Text(b.get());
    }
  }
}

TEST_F(PowerTest, LogarithmCases) {
  EXPECT_EQ(Took(lib->Logarifm(Dec("100").get(), Dec("10").get())), "2");
  EXPECT_EQ(Took(lib->Logarifm(Dec("10").get(), Dec("10").get())), "1");
  EXPECT_EQ(Took(lib->Logarifm(Dec("1").get(), Dec("10").get())), "0");
  EXPECT_EQ(Took(lib->Logarifm(Dec("8").get(), Dec("2").get())), "3");
  EXPECT_EQ(Took(lib->Logarifm(Dec("8").get(), Dec("4").get())), "1.5");
  // 0.64 = 0.8^2 (seed 120 of the random logarithms, whose oracle took
  // MPFR's rounding of 1/2 for the value).
  EXPECT_EQ(Took(lib->Logarifm(Dec("0.8").get(), Dec("0.64").get())), "0.5");
  // A value on a truncation boundary is confirmed exactly, also with many
  // digits of a wide digit type: log_4(8) = 1.5 = 1.8000... in base 16.
  for (int type = 0; type < 5; ++type) {
    NumPtr l(lib->Logarifm(Int(8, type).get(), Int(4, type).get(), 200));
    ASSERT_TRUE(l) << type;
    EXPECT_EQ(Value(*l), mpq_class(3, 2)) << type;
  }
  EXPECT_EQ(Took(lib->Logarifm(Dec("2").get(), Dec("10").get(), 5)), "0.30102");
  EXPECT_EQ(Took(lib->Logarifm(Dec("2").get(), Dec("10").get(), 11)), "0.30102999566");
  // Whatever the fraction digits of exponents the power kernel uses.
  AppOptions().NoIntegerDegreeExact = 0;
  EXPECT_EQ(Took(lib->Logarifm(Dec("2").get(), Dec("10").get(), 11)), "0.30102999566");
  // Arguments below one give negative logarithms.
  EXPECT_EQ(Took(lib->Logarifm(Dec("0.5").get(), Dec("10").get(), 5)), "-0.30102");
  EXPECT_EQ(Took(lib->Logarifm(Dec("0.01").get(), Dec("10").get())), "-2");
  EXPECT_EQ(Took(lib->Logarifm(Dec("8").get(), Dec("0.5").get())), "-3");
  // No number: x <= 0, base <= 0, base 1, base 0, different types.
  EXPECT_EQ(lib->Logarifm(Dec("0").get(), Dec("10").get()), nullptr);
  EXPECT_EQ(lib->Logarifm(Dec("-5").get(), Dec("10").get()), nullptr);
  EXPECT_EQ(lib->Logarifm(Dec("5").get(), Dec("1").get()), nullptr);
  EXPECT_EQ(lib->Logarifm(Dec("5").get(), Dec("0").get()), nullptr);
  EXPECT_EQ(lib->Logarifm(Dec("5").get(), Dec("-10").get()), nullptr);
  EXPECT_EQ(lib->Logarifm(Int(5, 0).get(), Int(10, 1).get()), nullptr);
  // A 1,000-digit argument and one with a large exponent.
  std::string digits(1000, '7');
  NumPtr big(lib->Logarifm(Dec(digits.c_str()).get(), Dec("10").get(), 30));
  ASSERT_TRUE(big);
  mpz_class bigv(digits);
  EXPECT_EQ(Scaled(*big, 0, 30), LogOracle(mpq_class(bigv), 10, 0, 30));
  NumPtr e = Dec("3");
  e->exponentMode = kMantissaNormal;
  e->intExponent = -400000;
  NumPtr le(lib->Logarifm(e.get(), Dec("10").get(), 15, 0, XFuncLib::kLogNoCut));
  ASSERT_TRUE(le);
  mpfr_t t;
  mpfr_init2(t, 300);
  mpfr_set_ui(t, 3, MPFR_RNDN);
  mpfr_log10(t, t, MPFR_RNDN);
  mpfr_sub_ui(t, t, 400000, MPFR_RNDN);
  mpfr_mul_z(t, t, PowZ(0, 15).get_mpz_t(), MPFR_RNDN);
  mpz_class want;
  mpfr_get_z(want.get_mpz_t(), t, MPFR_RNDZ);
  mpfr_clear(t);
  EXPECT_EQ(Scaled(*le, 0, 15), want);
  // A base close to one.
  NumPtr near(lib->Logarifm(Dec("2").get(), Dec("1.000000000000000001").get(), 10));
  ASSERT_TRUE(near);
  EXPECT_EQ(Scaled(*near, 0, 10), LogOracle(2, Value(*Dec("1.000000000000000001")), 0, 10));
}

TEST_F(PowerTest, DigitTasksFindTheLargestDigit) {
  // sqrt(2): the digits 1, 4, 1, 4 one position at a time.
  NumPtr cand = Dec("1");
  NumPtr two = Dec("2"), idx = Dec("2");
  RootDigitTask task;
  task.candidate = cand.get();
  task.radicand = two.get();
  task.index = idx.get();
  task.part = 1;
  for (uint32_t p = 0; p < 4; ++p) {
    task.position = p;
    ASSERT_TRUE(lib->toRadical(&task));
  }
  EXPECT_EQ(Text(cand.get()), "1.4142");
  NumPtr lc = tvtest::Make({0}, {}, 1, 0);
  LogDigitTask lt;
  lt.candidate = lc.get();
  lt.argument = two.get();
  NumPtr ten = Dec("10");
  lt.base = ten.get();
  lt.fraction = true;
  for (uint32_t p = 0; p < 5; ++p) {
    lt.position = p;
    ASSERT_TRUE(lib->CalcLogarifmDigits(&lt));
  }
  EXPECT_EQ(Value(*lc), Value(*Dec("0.30102")));
}

TEST_F(PowerTest, LevelsAndStop) {
  NumPtr p(lib->Exponent(Dec("3").get(), Dec("4").get()));
  NumPtr r(lib->Radical(Dec("3").get(), Dec("2").get()));
  NumPtr l(lib->Logarifm(Dec("3").get(), Dec("2").get()));
  int depth = 0;
  std::vector<int> pushed;
  for (const auto& e : levels.Events()) {
    if (e.kind == 'P') {
      ++depth;
      pushed.push_back(e.a);
    } else if (e.kind == 'O') {
      --depth;
    }
  }
  EXPECT_EQ(depth, 0);
  for (int code : {9, 10, 15}) EXPECT_NE(std::find(pushed.begin(), pushed.end(), code), pushed.end()) << code;
  KernelRunFlags().stop = true;
  EXPECT_EQ(lib->Exponent(Dec("3").get(), Dec("4").get()), nullptr);
  EXPECT_EQ(lib->Radical(Dec("3").get(), Dec("2").get()), nullptr);
  EXPECT_EQ(lib->Logarifm(Dec("3").get(), Dec("2").get()), nullptr);
  EXPECT_EQ(lib->RepeatOperation(Dec("3").get(), Dec("4").get(), 0), nullptr);
  EXPECT_EQ(lib->FinishExponent(Dec("3").get(), Dec("4").get()), nullptr);
}

TEST_F(PowerTest, PauseHoldsTheKernelsUntilItIsCleared) {
  for (int which = 0; which < 3; ++which) {
    KernelRunFlags().pause = true;
    std::atomic<bool> done{false};
    ExtremNumber* result = nullptr;
    std::thread worker([&] {
      NumPtr a = Dec("3"), b = Dec("2");
      result = which == 0 ? lib->Logarifm(a.get(), b.get(), 500)
                          : which == 1 ? lib->Radical(a.get(), b.get(), 500) : lib->Exponent(a.get(), Dec("500").get());
      done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    EXPECT_FALSE(done.load()) << which;
    KernelRunFlags().pause = false;
    worker.join();
    NumPtr owned(result);
    EXPECT_TRUE(owned) << which;
  }
  // A stop while paused ends the kernel with no number.
  KernelRunFlags().pause = true;
  ExtremNumber* result = reinterpret_cast<ExtremNumber*>(1);
  std::thread worker([&] { result = lib->Radical(Dec("3").get(), Dec("2").get(), 500); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  KernelRunFlags().stop = true;
  worker.join();
  KernelRunFlags().pause = false;
  EXPECT_EQ(result, nullptr);
}

TEST_F(PowerTest, ScriptValueWrappers) {
  NumberOptions& no = GetNumberOptions();
  const bool saved = no.EnableExtNumber;
  no.EnableExtNumber = false;
  XNumber one, two, three, eight, hundred;
  one = 1;
  two = 2;
  three = 3;
  eight = 8;
  hundred = 100;
  std::unique_ptr<XNumber> t(lib->Tetration(&two, &three));
  ASSERT_TRUE(t);
  EXPECT_DOUBLE_EQ(t->GetDouble(), 16.0);
  std::unique_ptr<XNumber> t1(lib->Tetration(&three, &one));
  EXPECT_DOUBLE_EQ(t1->GetDouble(), 3.0);
  std::unique_ptr<XNumber> l(lib->LogarifmXNumber(&eight, &two, 0));
  EXPECT_DOUBLE_EQ(l->GetDouble(), 3.0);
  std::unique_ptr<XNumber> c(lib->RadicalXNumber(&eight, &three));
  EXPECT_NEAR(c->GetDouble(), 2.0, 1e-12);
  no.EnableExtNumber = true;
  std::unique_ptr<XNumber> p(lib->ExponentXNumber(&two, &hundred, 0));
  ASSERT_TRUE(p && p->type == XNumber::TypeExtNumber && p->extNumber);
  mpz_class want;
  mpz_ui_pow_ui(want.get_mpz_t(), 2, 100);
  EXPECT_EQ(Value(*p->extNumber), mpq_class(want));
  std::unique_ptr<XNumber> s(lib->RadicalXNumber(&two, &two));
  ASSERT_TRUE(s && s->extNumber);
  EXPECT_EQ(Scaled(*s->extNumber, 0, 20), RootOracle(2, 2, 0, 20));
  std::unique_ptr<XNumber> le(lib->LogarifmXNumber(&eight, &two, 0));
  ASSERT_TRUE(le && le->extNumber);
  EXPECT_EQ(Text(le->extNumber), "3");
  no.EnableExtNumber = saved;
}
