// ln, exp and x^y in binary floating point against MPFR: the constants and
// the exponential at precisions on both sides of every threshold of the
// method, the logarithm's error bound, the cache of the constants under a
// stop and from several threads, and the kernels (Logarifm, NaturalPower,
// Exponent with a fractional exponent) truncating the true value in bases
// 10, 256 and 2^32, with random arguments (the seed is printed) and the two
// cases that were wrong or gave nothing: ln 2 and e^0.123 to 10,000 digits.
#include <gmpxx.h>
#include <gtest/gtest.h>
#include <mpfr.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "kernel_latch.h"
#include "digits/binaryfloat.h"
#include "digits/digitkernels.h"
#include "digits/digitprimitives.h"
#include "digits/kernelhooks.h"
#include "oracle.h"
#include "settings/optionscontainer.h"

namespace bf = tv::digits::bf;
using tv::digits::KernelRunFlags;
using tvtest::NumPtr;

namespace {

struct Mp {
  explicit Mp(mpfr_prec_t bits) { mpfr_init2(v, bits); }
  ~Mp() { mpfr_clear(v); }
  Mp(const Mp&) = delete;
  Mp& operator=(const Mp&) = delete;
  mpfr_t v;
};

// log2 |got - want| / |want| (very negative when equal).
double RelativeError(mpf_srcptr got, mpfr_srcptr want) {
  Mp d(mpfr_get_prec(want) + 64);
  mpfr_set_f(d.v, got, MPFR_RNDN);
  mpfr_sub(d.v, d.v, want, MPFR_RNDN);
  if (mpfr_zero_p(d.v)) return -1e9;
  mpfr_div(d.v, d.v, want, MPFR_RNDN);
  mpfr_abs(d.v, d.v, MPFR_RNDN);
  return mpfr_get_d(d.v, MPFR_RNDN) == 0 ? -1e9 : std::log2(mpfr_get_d(d.v, MPFR_RNDN));
}

double AbsoluteError(mpf_srcptr got, mpfr_srcptr want) {
  Mp d(mpfr_get_prec(want) + 64);
  mpfr_set_f(d.v, got, MPFR_RNDN);
  mpfr_sub(d.v, d.v, want, MPFR_RNDN);
  if (mpfr_zero_p(d.v)) return -1e9;
  long e = 0;
  const double m = mpfr_get_d_2exp(&e, d.v, MPFR_RNDN);
  return static_cast<double>(e) + std::log2(std::fabs(m));
}

// Precisions around the method's thresholds (4,000 and 40,000 bits choose
// the squarings of the exponential) and a large one.
const mp_bitcnt_t kPrecisions[] = {53, 300, 3990, 4010, 39990, 40010, 130000};

}  // namespace

TEST(BinaryFloat, ConstantsAgreeWithMpfr) {
  for (mp_bitcnt_t p : kPrecisions) {
    Mp ref(p + 128);
    bf::Float v(p);
    bf::Pi(v);
    mpfr_const_pi(ref.v, MPFR_RNDN);
    EXPECT_LT(RelativeError(v, ref.v), 4.0 - static_cast<double>(p)) << "pi at " << p;
    bf::Ln2(v);
    mpfr_const_log2(ref.v, MPFR_RNDN);
    EXPECT_LT(RelativeError(v, ref.v), 4.0 - static_cast<double>(p)) << "ln 2 at " << p;
    bf::LnB(v, 0);
    mpfr_set_ui(ref.v, 10, MPFR_RNDN);
    mpfr_log(ref.v, ref.v, MPFR_RNDN);
    EXPECT_LT(RelativeError(v, ref.v), 4.0 - static_cast<double>(p)) << "ln 10 at " << p;
    bf::LnB(v, 4);
    mpfr_const_log2(ref.v, MPFR_RNDN);
    mpfr_mul_ui(ref.v, ref.v, 32, MPFR_RNDN);
    EXPECT_LT(RelativeError(v, ref.v), 5.0 - static_cast<double>(p)) << "ln 2^32 at " << p;
  }
}

TEST(BinaryFloat, ExponentialOfTheUnitIntervalAgreesWithMpfr) {
  const uint64_t seed = tvtest::SeedOr(38001);
  std::mt19937_64 rng(seed);
  gmp_randstate_t state;
  gmp_randinit_mt(state);
  gmp_randseed_ui(state, seed);
  for (mp_bitcnt_t p : kPrecisions) {
    for (int k = 0; k < 5; ++k) {
      bf::Float r(p + 64), e(p);
      if (k == 0) mpf_set_ui(r, 0);
      if (k == 1) {  // just below 1
        mpf_set_ui(r, 1);
        bf::Float tiny(p + 64);
        mpf_set_ui(tiny, 1);
        mpf_div_2exp(tiny, tiny, p + 32);
        mpf_sub(r, r, tiny);
      }
      if (k == 2) {  // far below every chunk but the last
        mpf_set_ui(r, 3);
        mpf_div_2exp(r, r, p / 2 + 7);
      }
      if (k >= 3) mpf_urandomb(r, state, p + 64);
      bf::ExpUnit(e, r);
      Mp x(p + 128), ref(p + 128);
      mpfr_set_f(x.v, r, MPFR_RNDN);
      mpfr_exp(ref.v, x.v, MPFR_RNDN);
      EXPECT_LT(RelativeError(e, ref.v), 8.0 - static_cast<double>(p)) << p << " bits, case " << k;
      // The reduced form: t up to 32 ln 2.
      mpf_mul_ui(r, r, 22);
      bf::ExpReduced(e, r);
      mpfr_set_f(x.v, r, MPFR_RNDN);
      mpfr_exp(ref.v, x.v, MPFR_RNDN);
      EXPECT_LT(RelativeError(e, ref.v), 10.0 - static_cast<double>(p)) << p << " bits, reduced case " << k;
    }
  }
  gmp_randclear(state);
  (void)rng;
}

TEST(BinaryFloat, LogarithmStaysWithinItsErrorBound) {
  const uint64_t seed = tvtest::SeedOr(38002);
  gmp_randstate_t state;
  gmp_randinit_mt(state);
  gmp_randseed_ui(state, seed);
  std::mt19937_64 rng(seed);
  for (mp_bitcnt_t p : kPrecisions) {
    for (int k = 0; k < 4; ++k) {
      for (int32_t type : {0, 4}) {
        bf::Int m;
        // Short, as long as the precision, and far longer (truncated).
        const mp_bitcnt_t mb = k == 0 ? 5 : k == 1 ? p : k == 2 ? 3 * p + 100 : 1;
        mpz_urandomb(m, state, mb);
        mpz_setbit(m, mb - 1);
        const int64_t s = k == 3 ? 0 : static_cast<int64_t>(rng() % 2000001) - 1000000;
        bf::Float out(p);
        const double bound = bf::LnScaled(out, m, s, type);
        // The truth: ln m + s ln B.
        const mpfr_prec_t w = static_cast<mpfr_prec_t>(p + 320);
        Mp mm(w), ref(w), lnb(w);
        mpfr_set_z(mm.v, m, MPFR_RNDN);
        mpfr_log(ref.v, mm.v, MPFR_RNDN);
        mpfr_set_ui(lnb.v, type == 0 ? 10 : 2, MPFR_RNDN);
        mpfr_log(lnb.v, lnb.v, MPFR_RNDN);
        if (type == 4) mpfr_mul_ui(lnb.v, lnb.v, 32, MPFR_RNDN);
        mpfr_mul_si(lnb.v, lnb.v, static_cast<long>(s), MPFR_RNDN);
        mpfr_add(ref.v, ref.v, lnb.v, MPFR_RNDN);
        EXPECT_LT(AbsoluteError(out, ref.v), bound) << p << " bits, case " << k << ", type " << type;
        // The bound is of the precision asked for, not a blanket one.
        EXPECT_LT(bound, std::log2(std::fabs(mpfr_get_d(ref.v, MPFR_RNDN)) + 2) + 24 - static_cast<double>(p));
      }
    }
  }
  gmp_randclear(state);
}

TEST(BinaryFloat, AStoppedConstantLeavesTheCacheAsItWas) {
  // A precision beyond anything computed before, stopped at its third poll.
  std::atomic<int> polls{0};
  {
    tv::limb::StopScope stop([&] { return ++polls > 3; });
    bf::Float big(4000000);
    EXPECT_THROW(bf::Ln2(big), tv::limb::Stopped);
    EXPECT_THROW(bf::Pi(big), tv::limb::Stopped);
  }
  EXPECT_GT(polls.load(), 3);
  // Shorter requests are served right, so nothing partial was kept.
  for (mp_bitcnt_t p : {1000ul, 20000ul}) {
    Mp ref(p + 128);
    bf::Float v(p);
    bf::Ln2(v);
    mpfr_const_log2(ref.v, MPFR_RNDN);
    EXPECT_LT(RelativeError(v, ref.v), 4.0 - static_cast<double>(p));
    bf::Pi(v);
    mpfr_const_pi(ref.v, MPFR_RNDN);
    EXPECT_LT(RelativeError(v, ref.v), 4.0 - static_cast<double>(p));
  }
}

TEST(BinaryFloat, ConstantsFromSeveralThreadsAtOnce) {
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([i, &wrong] {
      for (int k = 0; k < 6; ++k) {
        const mp_bitcnt_t p = 30000 + 3000 * static_cast<mp_bitcnt_t>(i + 4 * k);
        Mp ref(p + 128);
        bf::Float v(p);
        if ((i + k) % 2) {
          bf::Ln2(v);
          mpfr_const_log2(ref.v, MPFR_RNDN);
        } else {
          bf::LnB(v, 0);
          mpfr_set_ui(ref.v, 10, MPFR_RNDN);
          mpfr_log(ref.v, ref.v, MPFR_RNDN);
        }
        if (RelativeError(v, ref.v) >= 4.0 - static_cast<double>(p)) ++wrong;
      }
      mpfr_free_cache();  // MPFR keeps its constants per thread
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

// ---------------------------------------------------------------------------
// The kernels: every digit shown is the true value's, truncated toward zero.

namespace {

using Fn = std::function<int(mpfr_ptr, mpfr_srcptr, mpfr_srcptr)>;

// Whether r is f(x, y) truncated toward zero to d fraction digits of its
// type (exactly, unless the truth lies within 2^-(prec) of a boundary).
::testing::AssertionResult Truncates(const ExtremNumber* r, const Fn& f, const ExtremNumber* x,
                                     const ExtremNumber* y, uint32_t d) {
  if (!r) return ::testing::AssertionFailure() << "no number";
  const int type = r->digitType;
  const mpq_class vx = tvtest::Value(*x), vy = y ? tvtest::Value(*y) : mpq_class(0);
  const double lb = bf::Log2Base(type);
  // Room for the integer digits of a large result as well.
  const mpfr_prec_t bits = static_cast<mpfr_prec_t>((2 * d + r->intCount) * lb) + 4096;
  Mp mx(bits), my(bits), v(bits), s(bits);
  mpfr_set_q(mx.v, vx.get_mpq_t(), MPFR_RNDN);
  mpfr_set_q(my.v, vy.get_mpq_t(), MPFR_RNDN);
  f(v.v, mx.v, my.v);
  mpz_class scale = tvtest::PowZ(type, d);
  mpfr_mul_z(s.v, v.v, scale.get_mpz_t(), MPFR_RNDN);
  mpz_class truth;
  mpfr_get_z(truth.get_mpz_t(), s.v, MPFR_RNDZ);
  const mpq_class got = tvtest::Value(*r) * mpq_class(scale);
  if (got.get_den() != 1) return ::testing::AssertionFailure() << "more than " << d << " fraction digits";
  if (got.get_num() == truth) return ::testing::AssertionSuccess();
  // On a boundary (an exact result seen through a rounded oracle).
  Mp frac(bits);
  mpfr_frac(frac.v, s.v, MPFR_RNDN);
  mpfr_abs(frac.v, frac.v, MPFR_RNDN);
  const bool near = mpfr_cmp_d(frac.v, 1e-30) < 0 || mpfr_cmp_d(frac.v, 1 - 1e-30) > 0;
  if (near && abs(got.get_num() - truth) <= 1) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "differs by " << mpz_class(got.get_num() - truth).get_str() << " units";
}

int Ln(mpfr_ptr out, mpfr_srcptr x, mpfr_srcptr) { return mpfr_log(out, x, MPFR_RNDN); }
int Exp(mpfr_ptr out, mpfr_srcptr x, mpfr_srcptr) { return mpfr_exp(out, x, MPFR_RNDN); }
int Pow(mpfr_ptr out, mpfr_srcptr x, mpfr_srcptr y) { return mpfr_pow(out, x, y, MPFR_RNDN); }
int LogBase(mpfr_ptr out, mpfr_srcptr x, mpfr_srcptr b) {
  Mp lb(mpfr_get_prec(out));
  mpfr_log(out, x, MPFR_RNDN);
  mpfr_log(lb.v, b, MPFR_RNDN);
  return mpfr_div(out, out, lb.v, MPFR_RNDN);
}

class TranscendentalKernels : public ::testing::Test {
protected:
  void SetUp() override {
    lib = std::make_unique<DigitKernels>();
    g_pDigitKernels = lib.get();
    KernelRunFlags().stop = false;
    KernelRunFlags().pause = false;
    savedFraction = AppOptions().NoIntegerDegreeExact;
  }
  void TearDown() override {
    AppOptions().NoIntegerDegreeExact = savedFraction;
    KernelRunFlags().stop = false;
    g_pDigitKernels = nullptr;
  }
  NumPtr NaturalLog(const ExtremNumber* x, uint32_t d) {
    NumPtr e(DigitPrimitives::FromText("2.718281828459045", x->digitType));
    return NumPtr(lib->Logarifm(x, e.get(), static_cast<int32_t>(d), 0,
                                DigitKernels::kLogNatural | DigitKernels::kLogNoCut));
  }
  // x^y with y's fraction digits all used, to d root digits (quotient
  // digits for a negative y).
  NumPtr Power(const ExtremNumber* x, const ExtremNumber* y, uint32_t d) {
    AppOptions().NoIntegerDegreeExact = 1 << 20;
    lib->libOptions.RadExact = static_cast<int32_t>(d);
    lib->options.DivExact = static_cast<int32_t>(d);
    lib->DelMoreExist = 0;
    return NumPtr(lib->Exponent(x, y));
  }
  std::unique_ptr<DigitKernels> lib;
  int32_t savedFraction = 0;
};

// A positive number of type t with ni integer and nf fraction digits and an
// exponent e (mode 2 when not 0).
NumPtr Positive(std::mt19937_64& rng, int t, uint32_t ni, uint32_t nf, int32_t e = 0) {
  tvtest::Digits ip = tvtest::RandomDigits(rng, ni, t), fp = tvtest::RandomDigits(rng, nf, t);
  if (ni) ip[0] = ip[0] ? ip[0] : 1;
  if (nf) fp.back() = fp.back() ? fp.back() : 1;
  if (!ni && !nf) ip = {3};
  return tvtest::Make(ip, fp, 1, t, e ? 2 : 1, e);
}

}  // namespace

TEST_F(TranscendentalKernels, LnTwoAndExpOfAShortArgumentToTenThousandDigits) {
  // ln 2 had only the digits of the stored e right; e^0.123 gave no number.
  NumPtr two(DigitPrimitives::FromText("2", 0));
  NumPtr r(NaturalLog(two.get(), 10000));
  EXPECT_TRUE(Truncates(r.get(), Ln, two.get(), nullptr, 10000));
  NumPtr y(DigitPrimitives::FromText("0.123", 0));
  NumPtr e(lib->NaturalPower(y.get(), 10000));
  EXPECT_TRUE(Truncates(e.get(), Exp, y.get(), nullptr, 10000));
  // The same in base 2^32 (ln 2 and e^0.123 there to 1,040 digits).
  NumPtr two32(DigitPrimitives::FromText("2", 4));
  NumPtr r32(NaturalLog(two32.get(), 1040));
  EXPECT_TRUE(Truncates(r32.get(), Ln, two32.get(), nullptr, 1040));
}

TEST_F(TranscendentalKernels, RandomArgumentsAcrossTheThresholds) {
  const uint64_t seed = tvtest::SeedOr(38003);
  std::mt19937_64 rng(seed);
  for (int t : {0, 2, 4}) {
    const double lb = bf::Log2Base(t);
    // Digits for about 300, 3990, 4010 and 40010 bits.
    for (double bits : {300.0, 3990.0, 4010.0, 40010.0}) {
      const uint32_t d = static_cast<uint32_t>(bits / lb);
      for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE("type " + std::to_string(t) + ", " + std::to_string(d) + " digits, case " + std::to_string(k));
        // Arguments: short, as long as the result, longer than it needs.
        const uint32_t len = k == 0 ? 3 : k == 1 ? d : 2 * d + 50;
        const int32_t ex = k == 2 ? static_cast<int32_t>(rng() % 400) - 200 : 0;
        NumPtr x = Positive(rng, t, 1, len - 1, ex);
        NumPtr lx(NaturalLog(x.get(), d));
        EXPECT_TRUE(Truncates(lx.get(), Ln, x.get(), nullptr, d)) << "ln";
        // exp of a number below ln B (so that its digits stay d).
        NumPtr y = Positive(rng, t, 0, len);
        NumPtr ey(lib->NaturalPower(y.get(), static_cast<int32_t>(d)));
        EXPECT_TRUE(Truncates(ey.get(), Exp, y.get(), nullptr, d)) << "exp";
        // x^y with a fractional y, and log to a short base.
        NumPtr base = Positive(rng, t, 1, 2);
        NumPtr pxy(Power(base.get(), y.get(), d));
        EXPECT_TRUE(Truncates(pxy.get(), Pow, base.get(), y.get(), d)) << "pow";
        NumPtr lgx(lib->Logarifm(x.get(), base.get(), static_cast<int32_t>(d), 0, DigitKernels::kLogNoCut));
        EXPECT_TRUE(Truncates(lgx.get(), LogBase, x.get(), base.get(), d)) << "log";
      }
    }
  }
}

TEST_F(TranscendentalKernels, ExactResultsAndNearBoundaries) {
  struct Case {
    const char *x, *y;
    int type;
    uint32_t d;
    bool power;  // x^y, else log_y(x)
    Fn f;
  };
  const Case cases[] = {
      {"4", "2.5", 0, 40, true, Pow},             // 32 exactly
      {"0.25", "0.5", 0, 40, true, Pow},          // 0.5
      {"2", "0.5", 0, 3000, true, Pow},           // sqrt 2 (the power by a root)
      {"2", "-0.5", 0, 3000, true, Pow},          // 1 / sqrt 2
      {"3", "0.75", 2, 900, true, Pow},           // a fourth root of 27, base 256
      {"10.5", "1.25", 4, 300, true, Pow},        // base 2^32
      {"2", "0.2", 0, 300, true, Pow},            // a fifth root: by ln and exp
      {"8", "2", 4, 300, false, LogBase},         // 3, powers of two on both sides
      {"3", "2", 4, 300, false, LogBase},
      {"8", "2", 0, 40, false, LogBase},          // 3
      {"2", "4", 0, 40, false, LogBase},          // 0.5
      {"0.001", "10", 0, 40, false, LogBase},     // -3
      {"2", "16", 1, 40, false, LogBase},         // 0.4 in base 16
      {"1.00000000000000000001", "1.0000000000000000000000000000001", 0, 200, false, LogBase},  // b near 1
      {"3", "1.00000000000000000000000000000000000000001", 0, 200, false, LogBase},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.x) + (c.power ? " ^ " : " log ") + c.y);
    NumPtr x(DigitPrimitives::FromText(c.x, c.type)), y(DigitPrimitives::FromText(c.y, c.type));
    NumPtr r(c.power ? Power(x.get(), y.get(), c.d)
                     : NumPtr(lib->Logarifm(x.get(), y.get(), static_cast<int32_t>(c.d), 0, DigitKernels::kLogNoCut)));
    EXPECT_TRUE(Truncates(r.get(), c.f, x.get(), y.get(), c.d));
  }
}

TEST_F(TranscendentalKernels, AShortBaseKeptAcrossCallsGivesTheSameDigits) {
  // The logarithm of a short base is kept; a later call at more digits
  // must not be served the shorter value.
  NumPtr x(DigitPrimitives::FromText("123.456", 0)), b(DigitPrimitives::FromText("3", 0));
  for (uint32_t d : {50u, 50u, 2000u, 600u}) {
    NumPtr r(lib->Logarifm(x.get(), b.get(), static_cast<int32_t>(d), 0, DigitKernels::kLogNoCut));
    EXPECT_TRUE(Truncates(r.get(), LogBase, x.get(), b.get(), d)) << d;
  }
}

// The logarithm is held in its first kernel while the stop comes, so the
// stop always lands inside it.
TEST_F(TranscendentalKernels, AStopEndsALongLogarithmWithNoNumber) {
  std::mt19937_64 rng(tvtest::SeedOr(7));
  NumPtr x = Positive(rng, 0, 1, 300000);
  tvtest::KernelLatch latch;
  ExtremNumber* result = reinterpret_cast<ExtremNumber*>(1);
  std::thread worker([&] { result = NaturalLog(x.get(), 300000).release(); });
  EXPECT_TRUE(latch.WaitHeld());
  KernelRunFlags().stop = true;
  latch.Release();
  worker.join();
  EXPECT_EQ(result, nullptr);
  if (result != reinterpret_cast<ExtremNumber*>(1)) delete result;
  KernelRunFlags().stop = false;
}

// A base next to 1 raised to an exponent past 64 bits has a power in range
// wherever |y ln x| puts it in range: it keeps the digits a cut power keeps
// (the quotient digits for a negative exponent), every one the true
// power's (1.0000000000000000000000001 ^ 10^20 gave no number: its size was
// judged by the exponent alone). Past the size limit there is still no
// number; a power below every digit kept is 0. In every base, with x just
// above and just below 1 (1 + 3 B^-k and 1 - B^-k, B^-k about 10^-25).
TEST_F(TranscendentalKernels, BasesNextToOneWithExponentsPast64Bits) {
  const uint32_t d = 60;
  struct Case {
    bool above;     // 1 + 3 B^-k, else 1 - B^-k
    int sign;       // of the base
    const char* y;  // decimal integer
    bool value;     // a number in range (else: no number, past the limit)
  } cases[] = {
      {true, 1, "100000000000000000000", true},            // 1.0000120000...
      {false, 1, "100000000000000000000", true},           // 0.99999...
      {true, 1, "-100000000000000000000", true},           // quotient digits
      {false, 1, "-100000000000000000000", true},
      {true, -1, "100000000000000000000000001", true},     // odd: negative, about -e^30
      {true, -1, "-100000000000000000000000001", true},    // odd: negative, about -e^-30
      {false, -1, "100000000000000000000000000", true},    // even: positive
      {true, 1, "10000000000000000000000000000", true},    // about e^3000: an integer part
      {false, 1, "10000000000000000000000000000", true},   // below every digit kept: 0
      {true, 1, "1000000000000000000000000000000000000000000000", false},  // e^(3 10^21)
  };
  for (int type : {0, 1, 2, 3, 4}) {
    const double lb = bf::Log2Base(type);
    const uint32_t k = static_cast<uint32_t>(std::ceil(83 / lb));
    const uint32_t top = static_cast<uint32_t>(tvtest::BaseOf(type) - 1);
    for (const Case& c : cases) {
      SCOPED_TRACE("type " + std::to_string(type) + (c.sign < 0 ? " -" : " ") + (c.above ? "above" : "below") +
                   " ^ " + c.y);
      tvtest::Digits frac(k, c.above ? 0 : top);
      if (c.above) frac.back() = 3;
      NumPtr x = c.above ? tvtest::Make({1}, frac, c.sign, type) : tvtest::Make({}, frac, c.sign, type);
      NumPtr y(DigitPrimitives::FromText(c.y, type));
      lib->options.DivExact = static_cast<int32_t>(d);
      lib->options.DelMoreMuch = static_cast<int32_t>(d);
      lib->options.DelMoreStep = static_cast<int32_t>(d);
      lib->DelMoreExist = 1;
      NumPtr r(lib->Exponent(x.get(), y.get()));
      if (!c.value) {
        EXPECT_EQ(r, nullptr);
        continue;
      }
      EXPECT_TRUE(Truncates(r.get(), Pow, x.get(), y.get(), d));
    }
  }
}

// An exponent within 64 bits of a base next to 1: the size of the power was
// judged from the base's leading digits, whose logarithm an exponent near
// 2^64 magnified past the digits kept, and the power came out 0.
TEST_F(TranscendentalKernels, BasesNextToOneWithExponentsNear2To64) {
  struct Case {
    const char* x;
    const char* y;
    int type;
  } cases[] = {
      {"1.0000000000000000000000000000000000001", "18000000000000000000", 0},
      {"1.0000000000000000000000000000000000000000000000000000001", "18000000000000000000", 0},
      {"1.000000000000000000000000000000000000000000000000000000001", "18000000000000000000", 0},
      {"1.0000000000000000000000000000000000007", "18446744073709551615", 0},
      {"0.9999999999999999999999999999999999999", "18446744073709551615", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.x) + " ^ " + c.y);
    NumPtr x(DigitPrimitives::FromText(c.x, c.type)), y(DigitPrimitives::FromText(c.y, c.type));
    for (uint32_t d : {2u, 5u}) {
      lib->options.DelMoreMuch = static_cast<int32_t>(d);
      lib->options.DelMoreStep = static_cast<int32_t>(d);
      lib->DelMoreExist = 1;
      NumPtr r(lib->Exponent(x.get(), y.get()));
      EXPECT_TRUE(Truncates(r.get(), Pow, x.get(), y.get(), d)) << d << " digits";
    }
  }
}
