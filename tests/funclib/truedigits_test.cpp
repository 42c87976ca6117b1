// Every digit shown is the true value's: powers with fractional, negative
// and large integer exponents, exp, ln and the hyperbolic functions of
// extreme numbers, at 50, 500 and 5000 digits, against MPFR (the value at
// a far higher precision, truncated toward zero). A random test draws bases
// and exponents and prints its seed.
#include <gmpxx.h>
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "digits/kernelhooks.h"
#include "funclib/xfunclib.h"
#include "numbers/extnumberoperation.h"
#include "numbers/numberoptions.h"
#include "numbers/xnumber.h"
#include "oracle.h"
#include "settings/optionscontainer.h"

using tvtest::NumPtr;
using tvtest::Value;

namespace {

NumPtr Dec(const std::string& text) { return NumPtr(ExtNumberOperation::FromText(text.c_str(), 0)); }

// An MPFR number of a given precision.
struct Big {
  explicit Big(mpfr_prec_t bits) { mpfr_init2(v, bits); }
  ~Big() { mpfr_clear(v); }
  Big(const Big&) = delete;
  Big& operator=(const Big&) = delete;
  mpfr_t v;
};

// How the true value of a case is formed from its decimal operands.
using Oracle = std::function<void(mpfr_ptr out, const std::string& a, const std::string& b, mpfr_prec_t bits)>;

void Read(mpfr_ptr v, const std::string& text) { mpfr_set_str(v, text.c_str(), 10, MPFR_RNDN); }

// trunc(value * 10^d) of the oracle at a precision far beyond d digits, and
// whether the value lies so near a truncation boundary (a short exact
// result such as 32 or 0.6, seen through binary operands) that either
// neighbour is the truncation.
struct Truth {
  mpz_class t;
  bool nearBoundary = false;
};

Truth TruthOf(const Oracle& f, const std::string& a, const std::string& b, unsigned long d, long magnitudeDigits) {
  const mpfr_prec_t bits = static_cast<mpfr_prec_t>((d + std::max(0L, magnitudeDigits) + 60) * 3.33) + 64;
  Big v(bits), scaled(bits), up(bits);
  f(v.v, a, b, bits);
  mpz_class ten;
  mpz_ui_pow_ui(ten.get_mpz_t(), 10, d);
  mpfr_mul_z(scaled.v, v.v, ten.get_mpz_t(), MPFR_RNDN);
  Truth r;
  mpfr_get_z(r.t.get_mpz_t(), scaled.v, MPFR_RNDZ);
  // Distance to the nearest integer, against 10^-40.
  mpfr_round(up.v, scaled.v);
  mpfr_sub(up.v, up.v, scaled.v, MPFR_RNDN);
  mpfr_abs(up.v, up.v, MPFR_RNDN);
  r.nearBoundary = mpfr_cmp_d(up.v, 1e-40) < 0;
  return r;
}

// Whether x is the true value truncated toward zero to d fraction digits
// (or to its own fraction digits when it keeps more: an exact power).
::testing::AssertionResult Truncates(const ExtremNumber* x, const Oracle& f, const std::string& a,
                                     const std::string& b, unsigned long d, long magnitudeDigits) {
  if (!x) return ::testing::AssertionFailure() << "no number";
  const mpq_class value = Value(*x);
  unsigned long k = d;
  for (mpz_class den = value.get_den(); den != 1 && k < 1000000; ++k) {
    mpz_class ten;
    mpz_ui_pow_ui(ten.get_mpz_t(), 10, k);
    if (mpz_divisible_p(ten.get_mpz_t(), den.get_mpz_t())) break;
  }
  const Truth truth = TruthOf(f, a, b, k, magnitudeDigits);
  mpz_class ten;
  mpz_ui_pow_ui(ten.get_mpz_t(), 10, k);
  const mpq_class scaled = value * mpq_class(ten);
  if (scaled.get_den() != 1) return ::testing::AssertionFailure() << "not a decimal of " << k << " digits";
  const mpz_class got = scaled.get_num();
  if (got == truth.t) return ::testing::AssertionSuccess();
  if (truth.nearBoundary && abs(got - truth.t) <= 1) return ::testing::AssertionSuccess();
  mpz_class diff = got - truth.t;
  return ::testing::AssertionFailure() << "differs from the truth by " << diff.get_str() << " units of 10^-" << k;
}

void Pow(mpfr_ptr out, const std::string& a, const std::string& b, mpfr_prec_t bits) {
  Big x(bits), y(bits);
  Read(x.v, a);
  Read(y.v, b);
  mpfr_pow(out, x.v, y.v, MPFR_RNDN);
}
void Exp(mpfr_ptr out, const std::string& a, const std::string&, mpfr_prec_t bits) {
  Big x(bits);
  Read(x.v, a);
  mpfr_exp(out, x.v, MPFR_RNDN);
}
void Ln(mpfr_ptr out, const std::string& a, const std::string&, mpfr_prec_t bits) {
  Big x(bits);
  Read(x.v, a);
  mpfr_log(out, x.v, MPFR_RNDN);
}
template <int (*F)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t)>
void Unary(mpfr_ptr out, const std::string& a, const std::string&, mpfr_prec_t bits) {
  Big x(bits);
  Read(x.v, a);
  F(out, x.v, MPFR_RNDN);
}

class TrueDigitsTest : public ::testing::Test {
public:
  void SetUp() override {
    lib = std::make_unique<XFuncLib>();
    g_pXFuncLib = lib.get();
    savedNumbers = GetNumberOptions();
    savedFraction = AppOptions().NoIntegerDegreeExact;
    AppOptions().NoIntegerDegreeExact = 60;
    tv::digits::KernelRunFlags().stop = false;
  }
  void TearDown() override {
    GetNumberOptions() = savedNumbers;
    AppOptions().NoIntegerDegreeExact = savedFraction;
    g_pXFuncLib = nullptr;
  }
  // Every precision option at d digits, products and powers cut.
  void Digits(int32_t d) {
    lib->options.DivExact = d;
    lib->options.DelMoreMuch = d;
    lib->options.DelMoreStep = d;
    lib->libOptions.RadExact = d;
    lib->libOptions.LogExact = d;
    lib->DelMoreExist = 1;
    GetNumberOptions().EnableExtNumber = true;
  }
  NumPtr Power(const std::string& a, const std::string& b) {
    return NumPtr(lib->Exponent(Dec(a).get(), Dec(b).get()));
  }
  NumPtr Natural(const std::string& y, int32_t d) { return NumPtr(lib->NaturalPower(Dec(y).get(), d)); }
  // ln x: the base is a short e, which the natural flag ignores.
  NumPtr NaturalLog(const std::string& x, int32_t d) {
    return NumPtr(lib->Logarifm(Dec(x).get(), Dec("2.718281828459045").get(), d, 0, DigitKernels::kLogNatural));
  }
  NumPtr Hyperbolic(XNumber* (XFuncLib::*f)(const XNumber*), const std::string& x) {
    XNumber arg;
    arg = *Dec(x);
    std::unique_ptr<XNumber> r((lib.get()->*f)(&arg));
    if (!r || r->type != XNumber::TypeExtNumber || !r->extNumber) return nullptr;
    return NumPtr(ExtNumberOperation::CopyNumber(r->extNumber));
  }
  std::unique_ptr<XFuncLib> lib;
  NumberOptions savedNumbers;
  int32_t savedFraction = 0;
};

}  // namespace

// The cases where wrong digits or no number were shown: fractional
// exponents with many fraction digits, powers whose products were cut,
// a negative exponent whose cut power was zero, exp and ln past the stored
// constants, the hyperbolic functions of the double e.
TEST_F(TrueDigitsTest, TheFailingCasesAtFiftyFiveHundredAndFiveThousandDigits) {
  struct Case {
    const char* name;
    std::function<NumPtr(TrueDigitsTest&, int32_t)> run;
    Oracle truth;
    std::string a, b;
    long magnitude;  // decimal digits of the integer part (a bound)
  };
  using T = TrueDigitsTest;
  auto power = [](const char* a, const char* b) {
    return [a, b](T& t, int32_t) { return t.Power(a, b); };
  };
  const Case cases[] = {
      {"2^0.333333", power("2", "0.333333"), Pow, "2", "0.333333", 1},
      {"2^0.333333333", power("2", "0.333333333"), Pow, "2", "0.333333333", 1},
      {"2^0.654321", power("2", "0.654321"), Pow, "2", "0.654321", 1},
      {"2^1.999999", power("2", "1.999999"), Pow, "2", "1.999999", 1},
      {"2^0.1", power("2", "0.1"), Pow, "2", "0.1", 1},
      {"1.5^100", power("1.5", "100"), Pow, "1.5", "100", 18},
      {"-326.3246^78", power("-326.3246", "78"), Pow, "-326.3246", "78", 197},
      {"-0.23424398^-781", power("-0.23424398", "-781"), Pow, "-0.23424398", "-781", 493},
      {"3^-2.5", power("3", "-2.5"), Pow, "3", "-2.5", 1},
      {"0.7^123.456", power("0.7", "123.456"), Pow, "0.7", "123.456", 1},
      {"exp(1.1)", [](T& t, int32_t d) { return t.Natural("1.1", d); }, Exp, "1.1", "", 1},
      {"exp(100.3)", [](T& t, int32_t d) { return t.Natural("100.3", d); }, Exp, "100.3", "", 44},
      {"exp(1.5)", [](T& t, int32_t d) { return t.Natural("1.5", d); }, Exp, "1.5", "", 1},
      {"exp(-3)", [](T& t, int32_t d) { return t.Natural("-3", d); }, Exp, "-3", "", 1},
      {"ln(2)", [](T& t, int32_t d) { return t.NaturalLog("2", d); }, Ln, "2", "", 1},
      {"ln(0.001234)", [](T& t, int32_t d) { return t.NaturalLog("0.001234", d); }, Ln, "0.001234", "", 1},
      {"cosh(0.5)", [](T& t, int32_t) { return t.Hyperbolic(&XFuncLib::HyperbolicCosine, "0.5"); },
       Unary<mpfr_cosh>, "0.5", "", 1},
      {"sinh(0.5)", [](T& t, int32_t) { return t.Hyperbolic(&XFuncLib::HyperbolicSine, "0.5"); },
       Unary<mpfr_sinh>, "0.5", "", 1},
      {"tanh(0.5)", [](T& t, int32_t) { return t.Hyperbolic(&XFuncLib::HyperbolicTangent, "0.5"); },
       Unary<mpfr_tanh>, "0.5", "", 1},
      // 0.3799...437437140010...: the 50th digit lies next to a boundary.
      {"tanh(0.4)", [](T& t, int32_t) { return t.Hyperbolic(&XFuncLib::HyperbolicTangent, "0.4"); },
       Unary<mpfr_tanh>, "0.4", "", 1},
      {"sinh(0.000001)", [](T& t, int32_t) { return t.Hyperbolic(&XFuncLib::HyperbolicSine, "0.000001"); },
       Unary<mpfr_sinh>, "0.000001", "", 1},
  };
  for (int32_t d : {50, 500, 5000}) {
    Digits(d);
    for (const Case& c : cases) {
      NumPtr got = c.run(*this, d);
      EXPECT_TRUE(Truncates(got.get(), c.truth, c.a, c.b, d, c.magnitude)) << c.name << " at " << d;
    }
  }
}

// Powers that were right keep their digits: exact integer powers, exact
// short results of fractional exponents, the digit count of a cut power.
TEST_F(TrueDigitsTest, ExactResultsStayExact) {
  Digits(60);
  EXPECT_EQ(Value(*Power("4", "2.5")), 32);
  EXPECT_EQ(Value(*Power("0.36", "0.5")), mpq_class(3, 5));
  EXPECT_EQ(Value(*Power("4", "-0.5")), mpq_class(1, 2));
  EXPECT_EQ(Value(*Power("-2", "3")), -8);
  EXPECT_EQ(Value(*Power("2", "-2")), mpq_class(1, 4));
  EXPECT_EQ(Value(*Power("1.5", "4")), mpq_class(81, 16));
  // 1.1^100 has 100 fraction digits; the power keeps 60 of them.
  NumPtr p = Power("1.1", "100");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->fracCount, 60u);
}

// A random draw of bases and exponents: integers, short and long fractions,
// negatives; a^b, exp(x) and ln(x) at 50 and 500 digits.
TEST_F(TrueDigitsTest, RandomPowersExpAndLnAgainstMpfr) {
  const uint64_t seed = tvtest::FreshSeed();
  std::mt19937_64 rng(seed);
  auto digits = [&](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>('0' + rng() % 10);
    return s;
  };
  // An integer, a short or a long fraction, either sign.
  auto number = [&](int maxInt, bool allowNegative) {
    std::string s = std::to_string(rng() % maxInt);
    switch (rng() % 3) {
      case 0: break;
      case 1: s += "." + digits(1 + rng() % 4); break;
      default: s += "." + digits(10 + rng() % 30); break;
    }
    if (s.find('.') != std::string::npos && s.back() == '0') s.back() = '7';
    if (allowNegative && rng() % 3 == 0) s = "-" + s;
    return s;
  };
  for (int32_t d : {50, 500}) {
    Digits(d);
    for (int i = 0; i < 40; ++i) {
      std::string a = number(1000, true), b = number(60, true);
      if (a == "0" || a == "-0") a = "3";
      const bool whole = b.find('.') == std::string::npos;
      NumPtr got = Power(a, b);
      if (a[0] == '-' && !whole) {
        EXPECT_FALSE(got) << a << " ^ " << b;  // no real power
        continue;
      }
      Big la(200);
      Read(la.v, a[0] == '-' ? a.substr(1) : a);
      mpfr_log10(la.v, la.v, MPFR_RNDN);
      const long magnitude = static_cast<long>(mpfr_get_d(la.v, MPFR_RNDN) * std::stod(b)) + 2;
      EXPECT_TRUE(Truncates(got.get(), Pow, a, b, d, magnitude))
          << a << " ^ " << b << " at " << d << " digits, seed " << seed;
      const std::string x = number(200, true);
      EXPECT_TRUE(Truncates(Natural(x, d).get(), Exp, x, "", d, 90))
          << "exp(" << x << ") at " << d << " digits, seed " << seed;
      std::string y = number(100000, false);
      if (y == "0") y = "0.5";
      EXPECT_TRUE(Truncates(NaturalLog(y, d).get(), Ln, y, "", d, 2))
          << "ln(" << y << ") at " << d << " digits, seed " << seed;
    }
  }
}
