// Every digit a number shows is its value's, in all five digit bases: the
// kernels' results are the true values truncated toward zero in their own
// base (MPFR at a far higher precision, or exact GMP rationals), and the
// text shown for them (the display rule with D digits) is the decimal
// truncation of that value. The cases where wrong digits or a silent result
// were shown are tables; a random test draws operands across magnitudes in
// every base at 50 and 500 digits and prints its seed.
#include <gmpxx.h>
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "digits/kernelhooks.h"
#include "funclib/xfunclib.h"
#include "numbers/extnumberoperation.h"
#include "numbers/fractions.h"
#include "numbers/numberoptions.h"
#include "numbers/xnumber.h"
#include "oracle.h"
#include "settings/optionscontainer.h"

using tvtest::NumPtr;
using tvtest::Value;

namespace {

struct Big {
  explicit Big(mpfr_prec_t bits) { mpfr_init2(v, bits); }
  ~Big() { mpfr_clear(v); }
  Big(const Big&) = delete;
  Big& operator=(const Big&) = delete;
  mpfr_t v;
};

// The true value of a case at a given precision.
using Oracle = std::function<void(mpfr_ptr out, mpfr_prec_t bits)>;

void SetExact(mpfr_ptr out, const mpq_class& q) { mpfr_set_q(out, q.get_mpq_t(), MPFR_RNDN); }

mpz_class BasePow(int type, long k) { return tvtest::PowZ(type, static_cast<unsigned long>(k)); }

// The smallest k >= d for which the value is a whole number of units of B^-k
// (kNoFractionPlaces when none is: a prime of the denominator that B lacks).
// B^k is divisible by the denominator when k times each prime's power in B
// reaches its power in the denominator; trying k = d, d + 1, ... took
// minutes for a denominator of 2^700000 and more.
constexpr long kNoFractionPlaces = 4000000;
long FractionPlaces(const mpq_class& value, int type, long d) {
  uint64_t base = tvtest::BaseOf(type);
  mpz_class rest = value.get_den();
  long k = d;
  for (uint64_t p = 2; base > 1; ++p) {
    if (base % p != 0) continue;
    long inBase = 0;
    while (base % p == 0) {
      base /= p;
      ++inBase;
    }
    mpz_class prime = tvtest::ZFromU64(p);
    const long inDen = static_cast<long>(mpz_remove(rest.get_mpz_t(), rest.get_mpz_t(), prime.get_mpz_t()));
    k = std::max(k, (inDen + inBase - 1) / inBase);
  }
  return rest == 1 ? std::min(k, kNoFractionPlaces) : kNoFractionPlaces;
}

// Whether x is the true value truncated toward zero to its fraction digits
// in its own base (at least d of them). magnitude: base-B digits of the
// integer part (a bound) for the precision of the oracle.
::testing::AssertionResult TruncatesTo(const ExtremNumber* x, const Oracle& f, long d, long magnitude) {
  if (!x) return ::testing::AssertionFailure() << "no number";
  const int type = x->digitType;
  const mpq_class value = Value(*x);
  const long k = FractionPlaces(value, type, d);
  const double bitsPerDigit = std::log2(static_cast<double>(tvtest::BaseOf(type)));
  const mpfr_prec_t bits = static_cast<mpfr_prec_t>((k + std::max(0L, magnitude) + 40) * bitsPerDigit) + 128;
  Big t(bits), scaled(bits), near(bits);
  f(t.v, bits);
  mpfr_mul_z(scaled.v, t.v, BasePow(type, k).get_mpz_t(), MPFR_RNDN);
  mpz_class truth;
  mpfr_get_z(truth.get_mpz_t(), scaled.v, MPFR_RNDZ);
  const mpz_class got = mpq_class(value * mpq_class(BasePow(type, k))).get_num();
  if (got == truth) return ::testing::AssertionSuccess();
  // A true value within 2^-64 of a truncation boundary: either neighbour.
  mpfr_round(near.v, scaled.v);
  mpfr_sub(near.v, near.v, scaled.v, MPFR_RNDN);
  mpfr_abs(near.v, near.v, MPFR_RNDN);
  if (mpfr_cmp_d(near.v, std::ldexp(1.0, -64)) < 0 && abs(got - truth) <= 1) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "differs from the truth by " << mpz_class(got - truth).get_str()
                                       << " units of B^-" << k << " (base " << tvtest::BaseOf(type) << ")";
}

// The same against an exact rational. d < 0: at the fraction digits the
// result holds (a quotient by a divisor with fraction digits has fewer).
::testing::AssertionResult TruncatesToExact(const ExtremNumber* x, const mpq_class& truthValue, long d) {
  if (!x) return ::testing::AssertionFailure() << "no number";
  const int type = x->digitType;
  const mpq_class value = Value(*x);
  const long k = FractionPlaces(value, type, std::max(0L, d));
  const mpq_class scaled = truthValue * mpq_class(BasePow(type, k));
  mpz_class truth;
  mpz_tdiv_q(truth.get_mpz_t(), scaled.get_num_mpz_t(), scaled.get_den_mpz_t());
  const mpz_class got = mpq_class(value * mpq_class(BasePow(type, k))).get_num();
  if (got == truth) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "differs from the truth by " << mpz_class(got - truth).get_str()
                                       << " units of B^-" << k << " (base " << tvtest::BaseOf(type) << ")";
}

// The text a script shows for x with D digits (print, showvar, tostring).
std::string Shown(const ExtremNumber* x, int32_t D) {
  GetNumberOptions().OutputDigitExact = D;
  XNumber n;
  n = *x;
  return n.GetText(false, false, 0);
}

// A shown text read back: its value, the place of its last digit (10^place
// is its unit) and its sign.
struct ShownText {
  mpq_class value;
  long place = 0;
  bool negative = false;
  std::string error;
};

ShownText ReadShown(const std::string& text) {
  ShownText r;
  size_t i = 0;
  r.negative = !text.empty() && text[0] == '-';
  if (r.negative) ++i;
  std::string digits;
  long fraction = 0;
  bool point = false;
  for (; i < text.size() && text[i] != 'E'; ++i) {
    if (text[i] == '.') {
      point = true;
    } else if (text[i] >= '0' && text[i] <= '9') {
      digits.push_back(text[i]);
      if (point) ++fraction;
    } else {
      r.error = "not a number text: " + text;
      return r;
    }
  }
  const long exponent = i < text.size() ? std::stol(text.substr(i + 1)) : 0;
  if (digits.empty() || digits.size() > 200000) {
    r.error = "no digits: " + text;
    return r;
  }
  r.place = exponent - fraction;
  r.value = mpq_class(mpz_class(digits, 10));
  mpz_class ten;
  mpz_ui_pow_ui(ten.get_mpz_t(), 10, static_cast<unsigned long>(std::labs(r.place)));
  if (r.place >= 0) r.value *= mpq_class(ten);
  else r.value /= mpq_class(ten);
  if (r.negative) r.value = -r.value;
  return r;
}

// The decimal places a cut at B^p resolves: the most j with 10^-j >= B^p.
long ResolvedPlaces(int type, long p) {
  long j = 0;
  mpz_class ten(10);
  const mpz_class units = tvtest::PowZ(type, static_cast<unsigned long>(-p));  // B^-p (p < 0)
  while (ten <= units) {
    ++j;
    ten *= 10;
  }
  return j;
}

// Whether every digit of the text is the decimal digit of x's value at its
// place: the text, read as a number, is that value truncated toward zero
// at the place of the text's last digit. A cut number may instead show the
// decimal its cut's values straddle, at a place the cut resolves (ten or
// more places above them, or where the places every value shares would
// keep fewer than half of the digits it resolves): x < it < x + B^p in
// magnitude.
::testing::AssertionResult ShowsItsDigits(const ExtremNumber* x, int32_t D) {
  if (!x) return ::testing::AssertionFailure() << "no number";
  const std::string text = Shown(x, D);
  const ShownText read = ReadShown(text);
  if (!read.error.empty()) return ::testing::AssertionFailure() << read.error;
  const long place = read.place;
  const bool negative = read.negative;
  const mpq_class shown = read.value;
  mpz_class ten;
  mpz_ui_pow_ui(ten.get_mpz_t(), 10, static_cast<unsigned long>(std::labs(place)));
  const mpq_class value = Value(*x);
  const mpq_class units = place >= 0 ? mpq_class(value / mpq_class(ten)) : mpq_class(value * mpq_class(ten));
  mpz_class whole;
  mpz_tdiv_q(whole.get_mpz_t(), units.get_num_mpz_t(), units.get_den_mpz_t());
  mpq_class truth(whole);
  if (place >= 0) truth *= mpq_class(ten);
  else truth /= mpq_class(ten);
  if (shown == truth && !(negative && value >= 0)) return ::testing::AssertionSuccess();
  const long cutPower = x->cut ? static_cast<long>(x->GetExponent() - x->cutDigits) : 0;
  if (x->cut && cutPower < 0 && place < 0 && -place <= ResolvedPlaces(x->digitType, cutPower)) {
    mpq_class unit(1);
    unit /= mpq_class(ten);
    const mpq_class width(1, tvtest::PowZ(x->digitType, static_cast<unsigned long>(-cutPower)));
    const mpq_class magnitude = abs(value), boundary = abs(shown);
    if (boundary == abs(truth) + unit && magnitude < boundary && boundary < magnitude + width)
      return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "shows " << text << " for a value whose digits there are "
                                       << truth.get_str() << " (D " << D << ")";
}

// Whether every digit of the text is the true result's: the text, read as
// a number, is the true value (MPFR at a precision far past the text's last
// place) truncated toward zero at that place. magnitude: decimal digits of
// the value's integer part (a bound). A value within 2^-64 of a boundary
// of that place may show either neighbour; so may one whose boundary lies
// less than cutWidth (the width of the interval a cut number stands for,
// 0 for none) above it, since such a number shows the shortest decimal of
// its interval.
::testing::AssertionResult ShowsTrueDigits(const std::string& text, const Oracle& f, long magnitude,
                                           const mpq_class& cutWidth = mpq_class(0)) {
  const ShownText read = ReadShown(text);
  if (!read.error.empty()) return ::testing::AssertionFailure() << read.error;
  const mpfr_prec_t bits =
      static_cast<mpfr_prec_t>((std::labs(read.place) + std::max(0L, magnitude) + 40) * 3.33) + 128;
  Big t(bits), scaled(bits), near(bits);
  f(t.v, bits);
  mpz_class ten;
  mpz_ui_pow_ui(ten.get_mpz_t(), 10, static_cast<unsigned long>(std::labs(read.place)));
  if (read.place <= 0)
    mpfr_mul_z(scaled.v, t.v, ten.get_mpz_t(), MPFR_RNDN);
  else
    mpfr_div_z(scaled.v, t.v, ten.get_mpz_t(), MPFR_RNDN);
  mpz_class truth;
  mpfr_get_z(truth.get_mpz_t(), scaled.v, MPFR_RNDZ);
  const mpq_class units = read.place <= 0 ? mpq_class(read.value * mpq_class(ten)) : mpq_class(read.value / mpq_class(ten));
  const mpz_class got = units.get_num();
  if (got == truth && !(read.negative && mpfr_sgn(t.v) >= 0 && got != 0)) return ::testing::AssertionSuccess();
  mpfr_round(near.v, scaled.v);
  mpfr_sub(near.v, near.v, scaled.v, MPFR_RNDN);
  mpfr_abs(near.v, near.v, MPFR_RNDN);
  if (mpfr_cmp_d(near.v, std::ldexp(1.0, -64)) < 0 && abs(got - truth) <= 1) return ::testing::AssertionSuccess();
  if (cutWidth > 0 && abs(got) == abs(truth) + 1) {
    // The distance from the true value up to the shown boundary, in units
    // of the shown place, against the cut's width in the same units.
    Big gap(bits);
    mpfr_abs(gap.v, scaled.v, MPFR_RNDN);
    mpfr_ui_sub(gap.v, 0, gap.v, MPFR_RNDN);
    mpfr_add_z(gap.v, gap.v, mpz_class(abs(got)).get_mpz_t(), MPFR_RNDN);
    const mpq_class widthUnits = read.place <= 0 ? mpq_class(cutWidth * mpq_class(ten)) : mpq_class(cutWidth / mpq_class(ten));
    Big limit(bits);
    mpfr_set_q(limit.v, widthUnits.get_mpq_t(), MPFR_RNDN);
    if (mpfr_sgn(gap.v) > 0 && mpfr_cmp(gap.v, limit.v) < 0) return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "shows " << text << ": its digit at 10^" << read.place << " is off by "
                                       << mpz_class(got - truth).get_str();
}

// The decimal places of a decimal value: the fewest k with v 10^k whole.
long DecimalPlaces(const mpq_class& v) {
  const mpz_class den = v.get_den();
  long twos = static_cast<long>(mpz_scan1(den.get_mpz_t(), 0)), fives = 0;
  mpz_class rest = den >> twos;
  while (rest % 5 == 0) {
    rest /= 5;
    ++fives;
  }
  return std::max(twos, fives);
}

// Whether a fraction of x is written over a power of ten whose places
// resolve x's fraction digits: 10^J with B^m <= 10^J for m at least the
// fraction digits of x's value (to its last digit that is not 0; a cut
// after zeros resolves those too), and J the fewest places that resolve m
// digits (10^(J-1) < B^m): no place more than the digits need.
::testing::AssertionResult OverDigitsOf(const ExtFraction& f, const ExtremNumber& x) {
  const mpq_class den = Value(*f.denominator);
  const std::string text = den.get_str();
  if (den.get_den() != 1 || text[0] != '1' || text.find_first_not_of('0', 1) != std::string::npos)
    return ::testing::AssertionFailure() << "denominator " << text << " is no power of ten";
  const long J = static_cast<long>(text.size()) - 1;
  const mpz_class ten = tvtest::PowZ(0, static_cast<unsigned long>(J));
  unsigned long m = 0;
  while (tvtest::PowZ(x.digitType, m + 1) <= ten) ++m;
  const mpq_class v = abs(Value(x));
  unsigned long n = 0;
  while (mpq_class(v * mpq_class(tvtest::PowZ(x.digitType, n))).get_den() != 1) ++n;
  if (m >= n && (J == 0 || ten < tvtest::PowZ(x.digitType, m) * 10)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "10^" << J << " resolves " << m << " digits, the value has " << n;
}

// The decimal places a cut at d digits of a base determines at most.
long CutPlaces(int type, int32_t d) {
  return type == 0 ? d : static_cast<long>(std::floor(d * std::log10(static_cast<double>(tvtest::BaseOf(type)))));
}

class ShownDigitsTest : public ::testing::Test {
public:
  void SetUp() override {
    lib = std::make_unique<XFuncLib>();
    g_pXFuncLib = lib.get();
    savedNumbers = GetNumberOptions();
    savedFraction = AppOptions().NoIntegerDegreeExact;
    tv::digits::KernelRunFlags().stop = false;
  }
  void TearDown() override {
    GetNumberOptions() = savedNumbers;
    AppOptions().NoIntegerDegreeExact = savedFraction;
    g_pXFuncLib = nullptr;
  }
  // Every precision option at d digits, products and powers cut; texts in
  // digit type `type` get 2d + 40 fraction digits; exponents of fractional
  // powers 60 fraction digits.
  void Digits(int32_t d, int32_t type) {
    lib->options.TypeNumber = type;
    lib->options.DivExact = d;
    lib->options.DelMoreMuch = d;
    lib->options.DelMoreStep = d;
    lib->options.SummExact = d;
    lib->options.SubtractExact = d;
    lib->options.DigitRightTransform = 2 * d + 40;
    lib->libOptions.RadExact = d;
    lib->libOptions.LogExact = d;
    lib->DelMoreExist = 1;
    GetNumberOptions().EnableExtNumber = true;
    AppOptions().NoIntegerDegreeExact = 60;
  }
  // A decimal text as a number of digit type `type` (its fraction converted
  // to the options' digits: the operand is that number, exact as it stands,
  // not the text its conversion is cut from).
  static NumPtr In(const std::string& text, int type) {
    NumPtr x(ExtNumberOperation::FromText(text.c_str(), type));
    if (x) x->cut = 0;
    return x;
  }
  std::unique_ptr<XFuncLib> lib;
  NumberOptions savedNumbers;
  int32_t savedFraction = 0;
};

Oracle ExpOf(const mpq_class& y) {
  return [y](mpfr_ptr out, mpfr_prec_t bits) {
    Big a(bits);
    SetExact(a.v, y);
    mpfr_exp(out, a.v, MPFR_RNDN);
  };
}
Oracle LnOf(const mpq_class& x) {
  return [x](mpfr_ptr out, mpfr_prec_t bits) {
    Big a(bits);
    SetExact(a.v, x);
    mpfr_log(out, a.v, MPFR_RNDN);
  };
}
Oracle PowOf(const mpq_class& x, const mpq_class& y) {
  return [x, y](mpfr_ptr out, mpfr_prec_t bits) {
    Big a(bits), b(bits);
    SetExact(a.v, x);
    SetExact(b.v, y);
    mpfr_pow(out, a.v, b.v, MPFR_RNDN);
  };
}

// log_B |v| for sizing the oracle's precision.
long Magnitude(double log10Value, int type) {
  return static_cast<long>(std::ceil(log10Value / std::log10(static_cast<double>(tvtest::BaseOf(type))))) + 2;
}

Oracle ExactOf(const mpq_class& q) {
  return [q](mpfr_ptr out, mpfr_prec_t) { SetExact(out, q); };
}
Oracle LogOf(const mpq_class& x, const mpq_class& b) {
  return [x, b](mpfr_ptr out, mpfr_prec_t bits) {
    Big a(bits), c(bits);
    SetExact(a.v, x);
    SetExact(c.v, b);
    mpfr_log(a.v, a.v, MPFR_RNDN);
    mpfr_log(c.v, c.v, MPFR_RNDN);
    mpfr_div(out, a.v, c.v, MPFR_RNDN);
  };
}
Oracle RootOf(const mpq_class& x, unsigned long m) {
  return [x, m](mpfr_ptr out, mpfr_prec_t bits) {
    Big a(bits);
    SetExact(a.v, x);
    mpfr_rootn_ui(out, a.v, m, MPFR_RNDN);
  };
}
template <int (*F)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t)>
Oracle UnaryOf(const mpq_class& x) {
  return [x](mpfr_ptr out, mpfr_prec_t bits) {
    Big a(bits);
    SetExact(a.v, x);
    F(out, a.v, MPFR_RNDN);
  };
}
// f(2^-k) for a tiny argument (exact in MPFR).
template <int (*F)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t)>
Oracle OfTwoToMinus(long k) {
  return [k](mpfr_ptr out, mpfr_prec_t bits) {
    Big a(bits);
    mpfr_set_ui_2exp(a.v, 1, -k, MPFR_RNDN);
    F(out, a.v, MPFR_RNDN);
  };
}

const int kAllTypes[] = {0, 1, 2, 3, 4};

// The hyperbolic functions of extreme numbers (XNumber in, extreme number out).
using HyperbolicFn = XNumber* (XFuncLib::*)(const XNumber*);

}  // namespace

// A fractional power asked for more digits than the fractional-power
// option: the exponent keeps the digits the result needs, in every base,
// also with the option at 0 (4^2.5 is 32, not 4^2). A cut quotient as the
// exponent is the fraction it was cut from (2^(1/3) is the cube root of 2);
// the same digits taken as an exact number are raised as they stand.
TEST_F(ShownDigitsTest, FractionalPowersPastTheExponentOption) {
  for (int type : kAllTypes) {
    for (int32_t d : {200, 500}) {
      Digits(d, type);
      NumPtr one = In("1", type), three = In("3", type), two = In("2", type), ten = In("10", type);
      NumPtr thousand = In("1000", type);
      NumPtr third(lib->Divide(one.get(), three.get(), 0, 0, DigitKernels::kDivQuotient));
      NumPtr y(lib->Divide(thousand.get(), three.get(), 0, 0, DigitKernels::kDivQuotient));
      ASSERT_TRUE(third && y);
      NumPtr p(lib->Exponent(two.get(), third.get()));
      EXPECT_TRUE(TruncatesTo(p.get(), PowOf(2, mpq_class(1, 3)), d, 1)) << "2^(1/3) base " << type << " at " << d;
      EXPECT_TRUE(ShowsItsDigits(p.get(), d + 100)) << type;
      NumPtr q(lib->Exponent(ten.get(), y.get()));
      EXPECT_TRUE(TruncatesTo(q.get(), PowOf(10, mpq_class(1000, 3)), d, Magnitude(334, type)))
          << "10^(1000/3) base " << type << " at " << d;
      EXPECT_TRUE(ShowsItsDigits(q.get(), 1000)) << type;
      third->cut = y->cut = 0;
      NumPtr pe(lib->Exponent(two.get(), third.get()));
      EXPECT_TRUE(TruncatesTo(pe.get(), PowOf(2, Value(*third)), d, 1)) << "2^0.333... base " << type << " at " << d;
      NumPtr qe(lib->Exponent(ten.get(), y.get()));
      EXPECT_TRUE(TruncatesTo(qe.get(), PowOf(10, Value(*y)), d, Magnitude(334, type)))
          << "10^333.333... base " << type << " at " << d;
    }
    Digits(60, type);
    AppOptions().NoIntegerDegreeExact = 0;
    NumPtr half = In("2.5", type);
    NumPtr r(lib->Exponent(In("4", type).get(), half.get()));
    ASSERT_TRUE(r) << type;
    EXPECT_EQ(Value(*r), 32) << type;
  }
}

// Numbers longer than the digits shown: the text shows the value's decimal
// digits (exponent form, as base 10 does) in every base; the values are
// the true ones (MPFR; the base-256 power is exact).
TEST_F(ShownDigitsTest, LongNumbersShowTheirOwnDigitsInEveryBase) {
  for (int type : kAllTypes) {
    Digits(50, type);
    NumPtr e960(lib->NaturalPower(In("960", type).get(), 50));
    ASSERT_TRUE(e960) << type;
    EXPECT_TRUE(TruncatesTo(e960.get(), ExpOf(960), 50, Magnitude(417, type))) << type;
    // mpmath: e^960 = 8.36956000046136279588615667453991203593...E+416
    EXPECT_EQ(Shown(e960.get(), 20), "8.36956000046136279588E+416") << type;
    for (int32_t D : {20, 110, 600}) EXPECT_TRUE(ShowsItsDigits(e960.get(), D)) << type << " D " << D;
    // -142.954725488089025020599365234375 is k / 2^30: exact in every base
    // but 10 at these digits; its 333rd power (Python fractions) with 110
    // digits shown.
    NumPtr x = In("-142.954725488089025020599365234375", type);
    NumPtr n = In("333", type);
    NumPtr p(lib->Exponent(x.get(), n.get()));
    ASSERT_TRUE(p) << type;
    mpq_class xv("-142954725488089025020599365234375/1000000000000000000000000000000");
    xv.canonicalize();
    mpz_class num, den;
    mpz_pow_ui(num.get_mpz_t(), Value(*x).get_num_mpz_t(), 333);
    mpz_pow_ui(den.get_mpz_t(), Value(*x).get_den_mpz_t(), 333);
    mpq_class truth(num, den);
    truth.canonicalize();
    EXPECT_TRUE(TruncatesToExact(p.get(), truth, 50)) << type;
    if (type != 0) {
      EXPECT_EQ(Value(*x), xv) << type;
      EXPECT_EQ(Shown(p.get(), 110),
                "-4.7985032613832113119356713364487279661055250726989075542193662290293226212147121431126773957445377931"
                "6600840960E+717")
          << type;
    }
    EXPECT_TRUE(ShowsItsDigits(p.get(), 110)) << type;
  }
}

// exp of tiny arguments: the digits next to a truncation boundary settle
// (1 + 10^-25 + ...), in base 10 at the seed's 60 digits and base 16 at 50.
TEST_F(ShownDigitsTest, ExpOfTinyArguments) {
  struct Case {
    int type;
    int32_t d;
    const char* y;
  } cases[] = {
      {0, 60, "1e-25"}, {0, 60, "1e-37"}, {0, 60, "1e-40"}, {0, 60, "1e-45"}, {0, 60, "1e-55"},
      {0, 60, "1e-59"}, {0, 60, "1e-20"}, {0, 60, "1e-61"}, {0, 500, "1e-25"}, {1, 50, "9.937e-38"},
      {1, 50, "1e-25"}, {2, 50, "1e-40"},  {3, 50, "1e-55"},  {4, 50, "1e-59"},
  };
  for (const Case& c : cases) {
    Digits(c.d, c.type);
    NumPtr y = In(c.y, c.type);
    NumPtr r(lib->NaturalPower(y.get(), c.d));
    EXPECT_TRUE(TruncatesTo(r.get(), ExpOf(Value(*y)), c.d, 2)) << c.y << " base " << c.type;
    ASSERT_TRUE(r);
    EXPECT_TRUE(ExtNumberOperation::Compare(r.get(), In("1", c.type).get()) != 0) << c.y << " is not below 1";
    EXPECT_TRUE(ShowsItsDigits(r.get(), 20)) << c.y;
  }
}

// sinh, tanh, e^x - 1 and ln(1 + x) of decimal texts far below 1, read into
// every base under every placement of their exponent, at 50 and 500
// digits: the text shown (30 digits) is the true function of the decimal
// text (MPFR) truncated at its last place, never 0 (in bases 16 and 256
// the texts' conversion kept too few digits and the display too few
// places: sinh(3e-30) showed 0); a value that lies within a cube of the
// argument of a short decimal may show either neighbour there.
TEST_F(ShownDigitsTest, TinyDecimalArgumentsInEveryBaseAndForm) {
  const char* texts[] = {"3e-30", "3e-45", "-7e-40", "1e-500", "7e-550", "2.5e-47"};
  struct Fn {
    const char* name;
    std::function<ExtremNumber*(XFuncLib&, const ExtremNumber*, int32_t)> ours;
    int (*mp)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);
  };
  auto hyperbolic = [](XNumber* (XFuncLib::*f)(const XNumber*)) {
    return [f](XFuncLib& l, const ExtremNumber* x, int32_t) -> ExtremNumber* {
      XNumber v;
      v = *x;
      std::unique_ptr<XNumber> r((l.*f)(&v));
      return r && r->extNumber ? ExtNumberOperation::CopyNumber(r->extNumber) : nullptr;
    };
  };
  const Fn fns[] = {
      {"sinh", hyperbolic(&XFuncLib::HyperbolicSine), mpfr_sinh},
      {"tanh", hyperbolic(&XFuncLib::HyperbolicTangent), mpfr_tanh},
      {"exp(x) - 1",
       [](XFuncLib& l, const ExtremNumber* x, int32_t d) -> ExtremNumber* {
         NumPtr e(l.NaturalPower(x, d));
         NumPtr one(ExtNumberOperation::FromInt(1, x->digitType));
         return e ? l.Subtraction(e.get(), one.get()) : nullptr;
       },
       mpfr_expm1},
      {"ln(1 + x)",
       [](XFuncLib& l, const ExtremNumber* x, int32_t d) -> ExtremNumber* {
         NumPtr one(ExtNumberOperation::FromInt(1, x->digitType));
         NumPtr sum(l.Summation(one.get(), x, 0));
         NumPtr e(ExtNumberOperation::FromText("2.718281828459045", x->digitType));
         return sum ? l.Logarifm(sum.get(), e.get(), d, 0, DigitKernels::kLogNatural) : nullptr;
       },
       mpfr_log1p},
  };
  for (int type : kAllTypes) {
    for (int32_t d : {50, 500}) {
      for (int32_t form : {1, 2, 3}) {
        Digits(d, type);
        lib->options.mantissaType = form;
        for (const char* text : texts) {
          NumPtr x(ExtNumberOperation::FromText(text, type));
          ASSERT_TRUE(x) << text;
          mpq_class exact;
          long exp10 = 0;  // |x| >= 10^exp10
          {
            // The decimal text's exact value (mpf reads it rounded).
            std::string t = text;
            const bool negative = t[0] == '-';
            if (negative) t.erase(0, 1);
            const size_t e = t.find('e');
            std::string m = t.substr(0, e);
            long places = 0;
            const size_t point = m.find('.');
            if (point != std::string::npos) {
              places = static_cast<long>(m.size() - point - 1);
              m.erase(point, 1);
            }
            exp10 = std::stol(t.substr(e + 1));
            const long scale = places - exp10;
            exact = mpq_class(mpz_class(m), tvtest::PowZ(0, static_cast<unsigned long>(scale)));
            exact.canonicalize();
            if (negative) exact = -exact;
          }
          for (const Fn& fn : fns) {
            const std::string where = std::string(fn.name) + " of " + text + " base " + std::to_string(type) +
                                      " at " + std::to_string(d) + " form " + std::to_string(form);
            NumPtr r(fn.ours(*lib, x.get(), d));
            ASSERT_TRUE(r) << where;
            const std::string shown = Shown(r.get(), 30);
            auto truth = [&](mpfr_ptr out, mpfr_prec_t bits) {
              Big a(bits);
              SetExact(a.v, exact);
              fn.mp(out, a.v, MPFR_RNDN);
            };
            EXPECT_TRUE(ShowsTrueDigits(shown, truth, 2)) << where << ": " << shown;
            // Below the places d digits of the base reach the truncation is
            // 0; well above them some digit shows.
            if (-exp10 + 2 < CutPlaces(type, d)) EXPECT_NE(shown, "0") << where;
          }
        }
      }
    }
  }
}

// Values a few to 10^10 units of the cut above it, in every base other than
// 10 at 50 and 500 digits: 3E-k read from its text and 3 / 10^k computed,
// and sinh, tanh, e^x - 1 and ln(1 + x) of them. Each shows its true digits
// (MPFR), or the decimal boundary its cut interval straddles (the shortest
// decimal of the interval), never 0 for a value that is not 0 (3E-55 in
// base 16 at 50 digits showed 0: its places every value shares stop above
// its first digit).
TEST_F(ShownDigitsTest, ValuesNearTheCutShowTheirDigitsNotZero) {
  auto hyperbolic = [](XFuncLib& l, XNumber* (XFuncLib::*f)(const XNumber*), const ExtremNumber* x) {
    XNumber v;
    v = *x;
    std::unique_ptr<XNumber> r((l.*f)(&v));
    return NumPtr(r && r->extNumber ? ExtNumberOperation::CopyNumber(r->extNumber) : nullptr);
  };
  struct Fn {
    const char* name;
    std::function<NumPtr(XFuncLib&, const ExtremNumber*, int32_t)> ours;
    int (*mp)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);
  } fns[] = {
      {"x", [](XFuncLib&, const ExtremNumber* x, int32_t) { return NumPtr(ExtNumberOperation::CopyNumber(x)); },
       [](mpfr_ptr out, mpfr_srcptr a, mpfr_rnd_t r) { return mpfr_set(out, a, r); }},
      {"sinh", [&](XFuncLib& l, const ExtremNumber* x, int32_t) { return hyperbolic(l, &XFuncLib::HyperbolicSine, x); },
       mpfr_sinh},
      {"tanh", [&](XFuncLib& l, const ExtremNumber* x, int32_t) { return hyperbolic(l, &XFuncLib::HyperbolicTangent, x); },
       mpfr_tanh},
      {"exp(x) - 1",
       [](XFuncLib& l, const ExtremNumber* x, int32_t d) {
         NumPtr e(l.NaturalPower(x, d));
         NumPtr one(ExtNumberOperation::FromInt(1, x->digitType));
         return NumPtr(e ? l.Subtraction(e.get(), one.get()) : nullptr);
       },
       mpfr_expm1},
      {"ln(1 + x)",
       [](XFuncLib& l, const ExtremNumber* x, int32_t d) {
         NumPtr one(ExtNumberOperation::FromInt(1, x->digitType));
         NumPtr sum(l.Summation(one.get(), x, 0));
         NumPtr e(ExtNumberOperation::FromText("2.718281828459045", x->digitType));
         return NumPtr(sum ? l.Logarifm(sum.get(), e.get(), d, 0, DigitKernels::kLogNatural) : nullptr);
       },
       mpfr_log1p},
  };
  for (int type : {1, 2, 3, 4}) {
    for (int32_t d : {50, 500}) {
      Digits(d, type);
      const mpq_class width(1, BasePow(type, d));
      // 3E-k at about 3 10^m units of the cut (m = 0 ... 10).
      for (long m : {0L, 1L, 2L, 4L, 7L, 10L}) {
        const long k = CutPlaces(type, d) - m;
        const std::string text = "3e-" + std::to_string(k);
        NumPtr read(ExtNumberOperation::FromText(text.c_str(), type));
        NumPtr power(ExtNumberOperation::FromText(("1e" + std::to_string(k)).c_str(), type));
        NumPtr three(ExtNumberOperation::FromInt(3, type));
        NumPtr quotient(lib->Divide(three.get(), power.get(), d, 0, DigitKernels::kDivQuotient));
        ASSERT_TRUE(read && quotient) << text;
        for (const ExtremNumber* x : {read.get(), quotient.get()}) {
          const mpq_class exact = Value(*x);
          for (const Fn& fn : fns) {
            const std::string where = std::string(fn.name) + " of " + (x == read.get() ? text : "3 / 10^" +
                                      std::to_string(k)) + " base " + std::to_string(type) + " at " +
                                      std::to_string(d);
            NumPtr r(fn.ours(*lib, x, d));
            ASSERT_TRUE(r) << where;
            const std::string shown = Shown(r.get(), 30);
            auto truth = [&](mpfr_ptr out, mpfr_prec_t bits) {
              Big a(bits);
              SetExact(a.v, exact);
              fn.mp(out, a.v, MPFR_RNDN);
            };
            EXPECT_TRUE(ShowsTrueDigits(shown, truth, 2, width)) << where << ": " << shown;
            if (r->sign != 0) {
              EXPECT_NE(shown, "0") << where;
            }
          }
        }
      }
    }
  }
}

// Quotients p / q below 1 at a few digits of another base: where the
// places every value of the cut shares show a digit, those are the digits
// shown, each the true quotient's (359/945 in base 16 at 3 places showed
// 0.38 for 0.3798..., a boundary one place above the cut's resolution).
// Only where the shared places show none may the boundary of the interval
// stand for the value.
TEST_F(ShownDigitsTest, QuotientsAtFewDigitsShowOnlyTheTrueQuotientsDigits) {
  std::mt19937_64 rng(tvtest::TestSeed());
  for (int type : {1, 2, 3, 4}) {
    for (int32_t d : {2, 3, 5}) {
      Digits(d, type);
      const mpq_class width(1, BasePow(type, d));
      for (int i = 0; i < 400; ++i) {
        const long q = 2 + static_cast<long>(rng() % 998), p = 1 + static_cast<long>(rng() % (q - 1));
        NumPtr a(ExtNumberOperation::FromInt(p, type)), b(ExtNumberOperation::FromInt(q, type));
        NumPtr r(lib->Divide(a.get(), b.get(), d, 0, DigitKernels::kDivQuotient));
        ASSERT_TRUE(r);
        const std::string shown = Shown(r.get(), 30);
        const std::string where = std::to_string(p) + "/" + std::to_string(q) + " base " + std::to_string(type) +
                                  " at " + std::to_string(d) + ": " + shown;
        auto truth = [&](mpfr_ptr out, mpfr_prec_t) { mpfr_set_q(out, mpq_class(p, q).get_mpq_t(), MPFR_RNDN); };
        const size_t first = shown.find_first_of("123456789");
        const size_t significant =
            first == std::string::npos ? 0 : std::count_if(shown.begin() + static_cast<std::ptrdiff_t>(first),
                                                           shown.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (significant >= 2)
          EXPECT_TRUE(ShowsTrueDigits(shown, truth, 1)) << where;
        else
          EXPECT_TRUE(ShowsTrueDigits(shown, truth, 1, width)) << where;
      }
    }
  }
}

// sinh and tanh of 1e-2656 at 5,000 digits of bases 256, 65536 and 2^32,
// where x^3/6 lies above the cut (about 10^-7969 against 10^-12041 and
// below): the true value of the number the text is read as (MPFR),
// truncated, so that the term is there (it was reported dropped).
TEST_F(ShownDigitsTest, CubeTermOfATinyArgumentAtFiveThousandDigits) {
  for (int type : {2, 3, 4}) {
    Digits(5000, type);
    NumPtr x(ExtNumberOperation::FromText("1e-2656", type));
    ASSERT_TRUE(x);
    const mpq_class exact = Value(*x);
    struct Fn {
      const char* name;
      HyperbolicFn f;
      int (*mp)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);
    } fns[] = {{"sinh", &XFuncLib::HyperbolicSine, mpfr_sinh}, {"tanh", &XFuncLib::HyperbolicTangent, mpfr_tanh}};
    for (const Fn& fn : fns) {
      const char* name = fn.name;
      const HyperbolicFn f = fn.f;
      const auto mp = fn.mp;
      XNumber v;
      v = *x;
      std::unique_ptr<XNumber> r((lib.get()->*f)(&v));
      ASSERT_TRUE(r && r->extNumber) << name << " base " << type;
      auto truth = [&](mpfr_ptr out, mpfr_prec_t bits) {
        Big a(bits);
        SetExact(a.v, exact);
        mp(out, a.v, MPFR_RNDN);
      };
      EXPECT_TRUE(TruncatesTo(r->extNumber, truth, 5000, 1)) << name << " base " << type;
      // The cube's term itself: |f(x) - x| against x^3/6 (sinh) or x^3/3
      // (tanh), to two decimal digits.
      const mpq_class rest = abs(Value(*r->extNumber) - exact) / (exact * exact * exact);
      EXPECT_NEAR(rest.get_d(), std::string(name) == "sinh" ? 1.0 / 6 : 1.0 / 3, 0.01) << name << " base " << type;
    }
  }
}

// A result computed in doubles shows the double's shortest digits in every
// base (Python repr), not its conversion to the base padded with nines.
TEST_F(ShownDigitsTest, CircularFunctionsShowTheDoublesDigitsInEveryBase) {
  struct Case {
    XNumber* (XFuncLib::*f)(const XNumber*, int32_t);
    const char* x;
    const char* shown;
  } cases[] = {
      {&XFuncLib::ArcCosinus, "-0.21909332275390625", "1.7916814456880985"},  // math.acos
      {&XFuncLib::Sine, "1", "0.8414709848078965"},                           // math.sin(1)
      {&XFuncLib::ArcTangent, "2", "1.1071487177940904"},                     // math.atan(2)
      {&XFuncLib::Cosine, "0.5", "0.8775825618903728"},                       // math.cos(0.5)
  };
  for (int type : kAllTypes) {
    Digits(50, type);
    for (const Case& c : cases) {
      XNumber x;
      x = *In(c.x, type);
      std::unique_ptr<XNumber> r((lib.get()->*c.f)(&x, 1));
      ASSERT_TRUE(r) << c.x;
      GetNumberOptions().OutputDigitExact = 50;
      EXPECT_EQ(r->GetText(false, false, 0), c.shown) << c.x << " base " << type;
    }
  }
}

// A million-digit product keeps every digit: its remainder and the other
// integer operations on numbers past the digit bound are exact (Python's
// modular powers); no precision cut reaches a digit of an integer part.
TEST_F(ShownDigitsTest, NumbersPastTheDigitBoundKeepTheirIntegerDigits) {
  Digits(60, 0);
  const NumPtr m = In("1000000007", 0);
  auto mod = [&](const ExtremNumber* x) {
    NumPtr r(lib->Mod(x, m.get(), 0));
    return r ? Value(*r).get_str() : std::string("no number");
  };
  NumPtr a(lib->Exponent(In("3", 0).get(), In("1047952", 0).get()));  // 500,001 digits
  NumPtr b(lib->Exponent(In("7", 0).get(), In("591525", 0).get()));
  ASSERT_TRUE(a && b);
  NumPtr p(lib->Multiplication(a.get(), b.get(), 0));
  EXPECT_EQ(mod(p.get()), "315827594");  // pow(3,1047952,M) * pow(7,591525,M) % M
  NumPtr a1(lib->Summation(a.get(), In("1", 0).get(), 0));
  EXPECT_EQ(mod(a1.get()), "495057820");
  NumPtr aa(lib->Multiplication(a.get(), a.get(), 0));
  EXPECT_EQ(mod(aa.get()), "437461067");
  NumPtr third(lib->Divide(a.get(), In("3", 0).get(), 0, 0, DigitKernels::kDivQuotient));
  EXPECT_EQ(mod(third.get()), "165019273");  // pow(3,1047951,M)
  NumPtr twoAndHalf(lib->Multiplication(a.get(), In("2.5", 0).get(), 0));
  // 5a / 2 = (5a - 1) / 2 + 1/2: the product keeps its half, within the
  // multiplication's 60 digits after its value's point.
  EXPECT_EQ(mod(twoAndHalf.get()), "475289081/2");
  NumPtr root(lib->Radical(aa.get(), In("2", 0).get(), 60, 0));
  ASSERT_TRUE(root);
  EXPECT_EQ(ExtNumberOperation::Compare(root.get(), a.get()), 1);
  // The same in exponent form with an int exponent: 12345678901234567 E+100
  // times 3 keeps all its 17 digits (the multiplication digits are 5).
  lib->options.DelMoreMuch = 5;
  NumPtr e = In("1.2345678901234567", 0);
  e->exponentMode = kMantissaNormal;
  e->intExponent = 116;
  NumPtr e3(lib->Multiplication(e.get(), In("3", 0).get(), 0));
  ASSERT_TRUE(e3);
  EXPECT_EQ(Value(*e3), mpq_class(mpz_class("37037036703703701") * tvtest::PowZ(0, 100)));
  NumPtr ee(lib->Multiplication(e.get(), e.get(), 0));
  ASSERT_TRUE(ee);
  EXPECT_EQ(Value(*ee), mpq_class(mpz_class("152415787532388345526596755677489") * tvtest::PowZ(0, 200)));
}

// Random operands across magnitudes in every base at 50 and 500 digits:
// exp, ln, log to a random base, roots, x^y with a fractional y, x^n with
// |n| up to 1000, sinh, cosh and tanh, products and quotients; each result
// against MPFR (or exact rationals) in its own base, each digit its text
// shows against the result's value, and against the true result: a number
// cut to d digits of its base shows no decimal place its cut leaves open,
// also when more digits are asked for than the cut determines.
TEST_F(ShownDigitsTest, RandomOperandsInEveryBaseAgainstMpfr) {
  // TV_TEST_SEED repeats a run whose seed a failure printed.
  const char* given = std::getenv("TV_TEST_SEED");
  const uint64_t seed = given ? std::strtoull(given, nullptr, 10) : std::random_device{}();
  std::printf("random seed %llu\n", static_cast<unsigned long long>(seed));
  std::mt19937_64 rng(seed);
  auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  // A decimal text m.mmm...e<exp> with 1 to maxDigits significant digits.
  auto number = [&](int maxDigits, double log10Value, bool negative) {
    const int n = 1 + static_cast<int>(rng() % static_cast<uint64_t>(maxDigits));
    std::string s = negative ? "-" : "";
    s += static_cast<char>('1' + rng() % 9);
    if (n > 1) {
      s += ".";
      for (int i = 1; i < n; ++i) s += static_cast<char>('0' + rng() % 10);
    }
    return s + "e" + std::to_string(static_cast<long>(std::floor(log10Value)));
  };
  const HyperbolicFn hyperbolic[] = {&XFuncLib::HyperbolicSine, &XFuncLib::HyperbolicCosine,
                                     &XFuncLib::HyperbolicTangent};
  const char* hyperbolicNames[] = {"sinh", "cosh", "tanh"};
  Oracle (*hyperbolicTruth[])(const mpq_class&) = {UnaryOf<mpfr_sinh>, UnaryOf<mpfr_cosh>, UnaryOf<mpfr_tanh>};
  for (int type : kAllTypes) {
    for (int32_t d : {50, 500}) {
      Digits(d, type);
      // 20 to 110 digits, or past what a cut determines in this base.
      const int32_t shownDigits[] = {20, 60, 110, static_cast<int32_t>(CutPlaces(type, d)) + 40};
      for (int i = 0; i < 6; ++i) {
        const int32_t D = shownDigits[rng() % 4];
        const std::string where = " base " + std::to_string(type) + " at " + std::to_string(d) + ", D " +
                                  std::to_string(D) + ", seed " + std::to_string(seed);
        auto check = [&](const ExtremNumber* r, const Oracle& truth, long magnitude, const std::string& what) {
          if (!r) return;
          EXPECT_TRUE(ShowsItsDigits(r, D)) << what << where;
          mpq_class width(0);
          if (r->cut && r->digitType != 0) {
            const long cutPower = static_cast<long>(r->GetExponent() - r->cutDigits);
            if (cutPower < 0) width = mpq_class(1, tvtest::PowZ(r->digitType, static_cast<unsigned long>(-cutPower)));
          }
          EXPECT_TRUE(ShowsTrueDigits(Shown(r, D), truth, magnitude, width)) << what << where;
        };
        // exp(y), |y| from 1e-30 to 2000.
        const std::string ys = number(20, uniform(-30, 3.3), rng() % 2);
        NumPtr y = In(ys, type);
        const double yv = ExtNumberOperation::ToDouble(y.get());
        NumPtr ex(lib->NaturalPower(y.get(), d));
        EXPECT_TRUE(TruncatesTo(ex.get(), ExpOf(Value(*y)), d, Magnitude(yv / std::log(10.0), type)))
            << "exp(" << ys << ")" << where;
        check(ex.get(), ExpOf(Value(*y)), static_cast<long>(yv / std::log(10.0)) + 2, "exp(" + ys + ")");

        // ln(x), x from 1e-200 to 1e200, and log to a base from 1.5 to 1e5.
        const double lx = uniform(-200, 200);
        const std::string xs = number(30, lx, false);
        NumPtr x = In(xs, type);
        if (x && x->sign > 0) {
          NumPtr ln(lib->Logarifm(x.get(), In("2.718281828459045", type).get(), d, 0, DigitKernels::kLogNatural));
          EXPECT_TRUE(TruncatesTo(ln.get(), LnOf(Value(*x)), d, 2)) << "ln(" << xs << ")" << where;
          check(ln.get(), LnOf(Value(*x)), 4, "ln(" + xs + ")");
          std::string bs = number(6, uniform(0.2, 5), false);
          NumPtr b = In(bs, type);
          if (Value(*b) == 1) {  // a base of 1 has no logarithm
            bs = "7e0";
            b = In(bs, type);
          }
          NumPtr lg(lib->Logarifm(x.get(), b.get(), d, 0, 0));
          EXPECT_TRUE(TruncatesTo(lg.get(), LogOf(Value(*x), Value(*b)), d, 4)) << "log(" << xs << ", " << bs << ")"
                                                                                 << where;
          check(lg.get(), LogOf(Value(*x), Value(*b)), 4, "log(" + xs + ", " + bs + ")");
          // The m-th root, m from 2 to 7.
          const unsigned long m = 2 + rng() % 6;
          NumPtr root(lib->Radical(x.get(), In(std::to_string(m), type).get(), d, 0));
          EXPECT_TRUE(TruncatesTo(root.get(), RootOf(Value(*x), m), d, Magnitude(lx / m, type)))
              << m << "-th root of " << xs << where;
          check(root.get(), RootOf(Value(*x), m), static_cast<long>(std::fabs(lx) / m) + 2,
                std::to_string(m) + "-th root of " + xs);
        }

        // a^y, a from 1e-40 to 1e40, y with a fraction, |y lg a| below 3000.
        const double la = uniform(-40, 40);
        const std::string as = number(25, la, false);
        const double yMax = std::min(60.0, 3000.0 / std::max(1.0, std::fabs(la) + 1));
        std::string fs = number(30, std::log10(uniform(0.001, yMax)), rng() % 2);
        NumPtr a = In(as, type), f = In(fs, type);
        if (a && a->sign > 0 && f && f->fracCount > 0) {
          NumPtr pw(lib->Exponent(a.get(), f.get()));
          const double mag = std::fabs(ExtNumberOperation::ToDouble(f.get())) * (std::fabs(la) + 1);
          EXPECT_TRUE(TruncatesTo(pw.get(), PowOf(Value(*a), Value(*f)), d, Magnitude(mag, type)))
              << as << " ^ " << fs << where;
          check(pw.get(), PowOf(Value(*a), Value(*f)), static_cast<long>(mag) + 2, as + " ^ " + fs);
        }

        // b^n, |n| up to 1000, |n lg b| below 3000 (exact rationals).
        const long n = static_cast<long>(rng() % 2000) - 1000;
        const double lbMax = n == 0 ? 40.0 : std::min(40.0, 3000.0 / std::fabs(static_cast<double>(n)));
        const std::string bs = number(8, uniform(-lbMax, lbMax), rng() % 2);
        NumPtr b = In(bs, type);
        NumPtr ne = In(std::to_string(n), type);
        if (b && b->sign != 0) {
          NumPtr pn(lib->Exponent(b.get(), ne.get()));
          const mpq_class bv = Value(*b);
          // A base that is a pure fraction is raised exactly: a power of more
          // digits than a number can hold is refused (a warning at the
          // values' level), as with a base of many digits in a base that
          // writes the decimal text with many.
          const double exactDigits = static_cast<double>(b->intCount + b->fracCount) * std::labs(n);
          if (pn || b->intCount != 0 || exactDigits <= kMaxDigitCount) {
            mpz_class num, den;
            mpz_pow_ui(num.get_mpz_t(), bv.get_num_mpz_t(), static_cast<unsigned long>(std::labs(n)));
            mpz_pow_ui(den.get_mpz_t(), bv.get_den_mpz_t(), static_cast<unsigned long>(std::labs(n)));
            mpq_class truth = n < 0 ? mpq_class(den, num) : mpq_class(num, den);
            truth.canonicalize();
            EXPECT_TRUE(TruncatesToExact(pn.get(), truth, d)) << bs << " ^ " << n << where;
            check(pn.get(), ExactOf(truth), 3100, bs + " ^ " + std::to_string(n));
          }
        }

        // sinh, cosh and tanh of |x| from 1e-60 to 300.
        const int h = static_cast<int>(rng() % 3);
        const std::string hs = number(25, uniform(-60, 2.4), rng() % 2);
        NumPtr hx = In(hs, type);
        if (hx) {
          XNumber arg;
          arg = *hx;
          std::unique_ptr<XNumber> hr((lib.get()->*hyperbolic[h])(&arg));
          ASSERT_TRUE(hr && hr->type == XNumber::TypeExtNumber && hr->extNumber)
              << hyperbolicNames[h] << "(" << hs << ")" << where;
          const double hv = std::fabs(ExtNumberOperation::ToDouble(hx.get()));
          EXPECT_TRUE(TruncatesTo(hr->extNumber, hyperbolicTruth[h](Value(*hx)), d, Magnitude(hv / 2.3, type)))
              << hyperbolicNames[h] << "(" << hs << ")" << where;
          check(hr->extNumber, hyperbolicTruth[h](Value(*hx)), static_cast<long>(hv / 2.3) + 2,
                std::string(hyperbolicNames[h]) + "(" + hs + ")");
        }

        // Products and quotients of numbers from 1e-60 to 1e60 (exact).
        const std::string us = number(40, uniform(-60, 60), rng() % 2);
        const std::string vs = number(40, uniform(-60, 60), rng() % 2);
        NumPtr u = In(us, type), v = In(vs, type);
        if (u && v && u->sign != 0 && v->sign != 0) {
          NumPtr pr(lib->Multiplication(u.get(), v.get(), 0));
          EXPECT_TRUE(TruncatesToExact(pr.get(), Value(*u) * Value(*v), d)) << us << " * " << vs << where;
          check(pr.get(), ExactOf(Value(*u) * Value(*v)), 130, us + " * " + vs);
          NumPtr qu(lib->Divide(u.get(), v.get(), 0, 0, DigitKernels::kDivQuotient));
          EXPECT_TRUE(TruncatesToExact(qu.get(), Value(*u) / Value(*v), -1)) << us << " / " << vs << where;
          check(qu.get(), ExactOf(Value(*u) / Value(*v)), 130, us + " / " + vs);
        }
      }
    }
  }
}

namespace {

// Whether x is the true value truncated toward zero to d fraction digits
// of its base, the truth from MPFR at `bits` bits: no neighbour is taken,
// so the precision must settle the value (a tiny argument's e^x lies a
// square of it past a truncation boundary).
::testing::AssertionResult TruncatesStrictly(const ExtremNumber* x, const Oracle& f, long d, mpfr_prec_t bits) {
  if (!x) return ::testing::AssertionFailure() << "no number";
  const int type = x->digitType;
  Big t(bits), scaled(bits);
  f(t.v, bits);
  mpfr_mul_z(scaled.v, t.v, BasePow(type, d).get_mpz_t(), MPFR_RNDN);
  mpz_class truth;
  mpfr_get_z(truth.get_mpz_t(), scaled.v, MPFR_RNDZ);
  const mpq_class v = Value(*x) * mpq_class(BasePow(type, d));
  if (v.get_den() != 1) return ::testing::AssertionFailure() << "more than " << d << " fraction digits";
  if (v.get_num() == truth) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "differs from the truth by " << mpz_class(v.get_num() - truth).get_str()
                                       << " units of B^-" << d << " (base " << tvtest::BaseOf(type) << ")";
}

// 2^-k exactly in a digit type: one digit 2^(q b - k) at place q of a
// binary base, the digits of 5^k at place k in base 10.
NumPtr TwoToMinus(long k, int type) {
  if (type == 0) {
    mpz_class five;
    mpz_ui_pow_ui(five.get_mpz_t(), 5, static_cast<unsigned long>(k));
    const std::string s = five.get_str();
    tvtest::Digits frac(static_cast<size_t>(k) - s.size(), 0);
    for (char c : s) frac.push_back(static_cast<uint32_t>(c - '0'));
    return tvtest::Make({}, frac, 1, 0);
  }
  const long b = static_cast<long>(std::log2(static_cast<double>(tvtest::BaseOf(type))));
  const long q = (k + b - 1) / b;
  tvtest::Digits frac(static_cast<size_t>(q), 0);
  frac.back() = static_cast<uint32_t>(uint64_t{1} << (q * b - k));
  return tvtest::Make({}, frac, 1, type);
}

// The number of decimal places a shown text has after the value's point.
long PlacesShown(const std::string& text) { return -ReadShown(text).place; }

}  // namespace

// A number an operation cut shows the decimal places its cut determines:
// in the other bases about d log10 B of them (not the k log2 B of its
// digits' exact expansion), each the true result's, even when more are
// asked for; an exact value shows its whole expansion. The base-16 text of
// e^1.875 at 50 digits is mpmath's value truncated in base 16 and then to
// the 59 places its cut leaves to every value it may stand for (Python).
TEST_F(ShownDigitsTest, CutResultsShowThePlacesTheirCutDetermines) {
  Digits(50, 1);
  NumPtr e(lib->NaturalPower(In("1.875", 1).get(), 50));
  EXPECT_EQ(Shown(e.get(), 110), "6.52081912033011256532210007964615344456263081687131784185000");
  struct Case {
    const char* name;
    std::function<ExtremNumber*(XFuncLib&, int, int32_t)> run;
    Oracle truth;
  } cases[] = {
      {"exp(1.875)", [](XFuncLib& l, int t, int32_t d) { return l.NaturalPower(In("1.875", t).get(), d); },
       ExpOf(mpq_class(15, 8))},
      {"ln(3)",
       [](XFuncLib& l, int t, int32_t) {
         return l.Logarifm(In("3", t).get(), In("2.718281828459045", t).get(), 0, 0, DigitKernels::kLogNatural);
       },
       LnOf(3)},
      {"2^0.25", [](XFuncLib& l, int t, int32_t) { return l.Exponent(In("2", t).get(), In("0.25", t).get()); },
       PowOf(2, mpq_class(1, 4))},
      {"sqrt(2)", [](XFuncLib& l, int t, int32_t) { return l.Radical(In("2", t).get(), In("2", t).get(), 0, 0); }, RootOf(2, 2)},
      {"1/3", [](XFuncLib& l, int t, int32_t) { return l.Divide(In("1", t).get(), In("3", t).get(), 0, 0, 0); },
       ExactOf(mpq_class(1, 3))},
      {"sinh(0.5)",
       [](XFuncLib& l, int t, int32_t) -> ExtremNumber* {
         XNumber x;
         x = *In("0.5", t);
         std::unique_ptr<XNumber> r(l.HyperbolicSine(&x));
         return r && r->extNumber ? ExtNumberOperation::CopyNumber(r->extNumber) : nullptr;
       },
       UnaryOf<mpfr_sinh>(mpq_class(1, 2))},
  };
  for (int type : {1, 2, 3, 4}) {
    for (int32_t d : {50, 500}) {
      Digits(d, type);
      const long most = CutPlaces(type, d);
      for (const Case& c : cases) {
        NumPtr r(c.run(*lib, type, d));
        ASSERT_TRUE(r) << c.name;
        EXPECT_TRUE(r->cut) << c.name;
        const std::string text = Shown(r.get(), static_cast<int32_t>(most) + 100);
        EXPECT_TRUE(ShowsTrueDigits(text, c.truth, 2)) << c.name << " base " << type << " at " << d;
        EXPECT_LE(PlacesShown(text), most) << c.name << " base " << type << " at " << d << ": " << text;
        EXPECT_GE(PlacesShown(text), most - 4) << c.name << " base " << type << " at " << d << ": " << text;
      }
    }
  }
  // Exact values show every place: 1/16, and its sum with 2^-200 (the
  // quotient 1 / 16^50 is exact in base 16): 200 places.
  Digits(50, 1);
  NumPtr sixteenth = In("0.0625", 1);
  EXPECT_EQ(Shown(sixteenth.get(), 110), "0.0625");
  NumPtr twoTo200 = In("1606938044258990275541962092341162602522202993782792835301376", 1);
  NumPtr tiny(lib->Divide(In("1", 1).get(), twoTo200.get(), 0, 0, 0));
  ASSERT_TRUE(tiny);
  EXPECT_FALSE(tiny->cut);
  NumPtr sum(lib->Summation(sixteenth.get(), tiny.get(), 0));
  ASSERT_TRUE(sum);
  EXPECT_FALSE(sum->cut);
  GetNumberOptions().OutputDigitExact = 300;
  XNumber shown;
  shown = *sum;
  const std::string text = shown.GetText(false, false, 0);
  EXPECT_EQ(PlacesShown(text), 200) << text;
  EXPECT_TRUE(ShowsTrueDigits(text, ExactOf(mpq_class(1, 16) + mpq_class(1, mpz_class(1) << 200)), 1)) << text;
}

// exp, sinh and cosh of tiny arguments 2^-k in every base, for k across the
// bands of a number of d digits (bits = d log2 B): a square far below the
// digits, just below and just above them, the argument itself just inside
// and past the last digit, and far past it; at 50 and 500 digits, and a
// sample at 5,000. Each result is the true value truncated (MPFR at a
// precision that settles the square past the boundary), and shows its true
// digits. Also the script of the report: 2^-3320 as the power kernel cuts
// it at 1,000 digits.
TEST_F(ShownDigitsTest, ExpSinhCoshOfTinyArgumentsInEveryBaseAndBand) {
  struct Function {
    const char* name;
    HyperbolicFn f;  // null: exp
    int (*truth)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);
  } functions[] = {{"exp", nullptr, mpfr_exp},
                   {"sinh", &XFuncLib::HyperbolicSine, mpfr_sinh},
                   {"cosh", &XFuncLib::HyperbolicCosine, mpfr_cosh}};
  auto apply = [&](const Function& fn, const ExtremNumber* x, int32_t d) -> NumPtr {
    if (!fn.f) return NumPtr(lib->NaturalPower(x, d));
    XNumber v;
    v = *x;
    std::unique_ptr<XNumber> r((lib.get()->*fn.f)(&v));
    if (!r || r->type != XNumber::TypeExtNumber || !r->extNumber) return nullptr;
    return NumPtr(ExtNumberOperation::CopyNumber(r->extNumber));
  };
  struct Band {
    int type;
    int32_t d;
  };
  std::vector<Band> bands;
  for (int type : kAllTypes)
    for (int32_t d : {50, 500}) bands.push_back({type, d});
  for (int type : {0, 2, 3}) bands.push_back({type, 5000});  // the slow bases of the report, and base 10
  for (const Band& band : bands) {
    Digits(band.d, band.type);
    const double lb = std::log2(static_cast<double>(tvtest::BaseOf(band.type)));
    const long bits = static_cast<long>(band.d * lb);
    std::vector<long> ks = {bits / 2 + 3, bits + 5};
    if (band.d < 5000) ks.insert(ks.end(), {bits / 4, bits / 2 - 2, bits - 3, 3 * bits + 7});
    for (long k : ks) {
      NumPtr x = TwoToMinus(k, band.type);
      for (const Function& fn : functions) {
        NumPtr r = apply(fn, x.get(), band.d);
        const std::string what = std::string(fn.name) + "(2^-" + std::to_string(k) + ") base " +
                                 std::to_string(band.type) + " at " + std::to_string(band.d);
        ASSERT_TRUE(r) << what;
        const auto truthFn = fn.truth;
        const Oracle truth = [k, truthFn](mpfr_ptr out, mpfr_prec_t p) {
          Big a(p);
          mpfr_set_ui_2exp(a.v, 1, -k, MPFR_RNDN);
          truthFn(out, a.v, MPFR_RNDN);
        };
        const mpfr_prec_t settle = static_cast<mpfr_prec_t>(bits + 2 * k + 256);
        EXPECT_TRUE(TruncatesStrictly(r.get(), truth, band.d, settle)) << what;
        // A result a few units above its cut straddles a decimal boundary
        // far above the cut's resolution: it shows that boundary (the
        // shortest decimal of its interval), not 0.
        EXPECT_TRUE(ShowsTrueDigits(Shown(r.get(), 30), truth, 1, mpq_class(1, BasePow(band.type, band.d)))) << what;
        if (fn.f != &XFuncLib::HyperbolicCosine && r->sign != 0) {
          EXPECT_NE(Shown(r.get(), 30), "0") << what;
        }
      }
    }
  }
  // x = 2^-3320 cut by the power kernel to 1,000 digits (in base 10 it is
  // 3E-1000): exp and sinh of it give their values in every base.
  for (int type : kAllTypes) {
    Digits(1000, type);
    NumPtr x(lib->Exponent(In("2", type).get(), In("-3320", type).get()));
    ASSERT_TRUE(x) << type;
    for (const Function& fn : {functions[0], functions[1]}) {
      NumPtr r = apply(fn, x.get(), 1000);
      ASSERT_TRUE(r) << fn.name << " base " << type;
      const mpq_class xv = Value(*x);
      const auto truthFn = fn.truth;
      const Oracle truth = [xv, truthFn](mpfr_ptr out, mpfr_prec_t p) {
        Big a(p);
        SetExact(a.v, xv);
        truthFn(out, a.v, MPFR_RNDN);
      };
      EXPECT_TRUE(TruncatesStrictly(r.get(), truth, 1000, 3 * 1000 * 32 + 256)) << fn.name << " base " << type;
      EXPECT_TRUE(ShowsTrueDigits(Shown(r.get(), 30), truth, 1)) << fn.name << " base " << type;
    }
  }
}

// A power whose exponent is a quotient of integers cut to its digits is
// the power of that fraction: 5^(2/7) at 600 digits ends ...022092186885
// (mpmath), not ...186884 (5 to the cut exponent). Then a random family
// x^(p/q) in every base at 100 to 2,000 digits against MPFR.
TEST_F(ShownDigitsTest, PowersOfCutQuotientsAreTheTruePowers) {
  Digits(600, 0);
  NumPtr y(lib->Divide(In("2", 0).get(), In("7", 0).get(), 0, 0, DigitKernels::kDivQuotient));
  NumPtr r(lib->Exponent(In("5", 0).get(), y.get()));
  ASSERT_TRUE(r);
  const std::string text = Shown(r.get(), 700);
  EXPECT_EQ(text.substr(0, 22), "1.58381960876657904455");
  EXPECT_EQ(text.size(), 602u);
  EXPECT_EQ(text.substr(text.size() - 12), "022092186885");
  EXPECT_TRUE(TruncatesTo(r.get(), PowOf(5, mpq_class(2, 7)), 600, 1));

  const char* given = std::getenv("TV_TEST_SEED");
  const uint64_t seed = given ? std::strtoull(given, nullptr, 10) : std::random_device{}();
  std::printf("random seed %llu\n", static_cast<unsigned long long>(seed));
  std::mt19937_64 rng(seed);
  for (int i = 0; i < 15; ++i) {
    const int type = static_cast<int>(rng() % 5);
    const int32_t d = 100 + static_cast<int32_t>(rng() % 1901);
    Digits(d, type);
    // x: 1 to 12 significant digits, from 1e-20 to 1e20; p/q: q from 2 to
    // 200, |p| up to 400, |p/q lg x| below 2,000.
    std::string xs = std::to_string(1 + rng() % 999999) + "e" + std::to_string(static_cast<long>(rng() % 41) - 23);
    NumPtr x = In(xs, type);
    const long q = 2 + static_cast<long>(rng() % 199);
    long p = static_cast<long>(rng() % 801) - 400;
    if (p == 0) p = 1;
    const double lx = std::log10(std::max(1e-300, ExtNumberOperation::ToDouble(x.get())));
    if (std::fabs(lx * static_cast<double>(p) / q) > 2000) p = p > 0 ? 1 : -1;
    NumPtr yq(lib->Divide(In(std::to_string(p), type).get(), In(std::to_string(q), type).get(), 0, 0,
                          DigitKernels::kDivQuotient));
    ASSERT_TRUE(x && yq);
    NumPtr pw(lib->Exponent(x.get(), yq.get()));
    const std::string what = xs + " ^ (" + std::to_string(p) + "/" + std::to_string(q) + ") base " +
                             std::to_string(type) + " at " + std::to_string(d) + ", seed " + std::to_string(seed);
    const double mag = std::fabs(lx * static_cast<double>(p) / q);
    EXPECT_TRUE(TruncatesTo(pw.get(), PowOf(Value(*x), mpq_class(p, q)), d, Magnitude(mag, type) + 2)) << what;
    if (pw) {
      EXPECT_TRUE(ShowsTrueDigits(Shown(pw.get(), 60), PowOf(Value(*x), mpq_class(p, q)), static_cast<long>(mag) + 2))
          << what;
    }
  }
}

// tanh, cotanh, sech and cosech of large arguments in every base at 20 and
// 50 digits: each the true value truncated (MPFR: Q = e^-|x| held with its
// binary exponent, tanh = 1 - 2Q^2/(1 + Q^2), cotanh = 1 + 2Q^2/(1 - Q^2),
// sech = 2Q/(1 + Q^2), cosech = 2Q/(1 - Q^2), so that no cancellation
// hides the digits), with the sign of x for the odd ones. At 2,000,000 and
// 10^600, and at 3 B^(4 10^18) (an exponent number), e^|x| passes the size
// limit of a number; the four functions have values there all the same
// (they gave no number with the size warning).
TEST_F(ShownDigitsTest, HyperbolicFunctionsOfLargeArgumentsInEveryBase) {
  struct Fn {
    const char* name;
    HyperbolicFn f;
    bool odd;
  } fns[] = {{"tanh", &XFuncLib::HyperbolicTangent, true},
             {"cotanh", &XFuncLib::HyperbolicCotangent, true},
             {"sech", &XFuncLib::HyperbolicSecant, false},
             {"cosech", &XFuncLib::HyperbolicCosecant, true}};
  const char* arguments[] = {"1", "3", "50", "1000", "2000000", "1e600"};
  for (int type : kAllTypes) {
    for (int32_t d : {20, 50}) {
      Digits(d, type);
      const mpz_class scale = BasePow(type, d);
      const mpfr_prec_t bits = static_cast<mpfr_prec_t>(d * std::log2(static_cast<double>(tvtest::BaseOf(type)))) + 160;
      for (int k = 0; k <= static_cast<int>(std::size(arguments)); ++k) {
        for (int sign : {1, -1}) {
          NumPtr x;
          std::string text;
          if (k < static_cast<int>(std::size(arguments))) {
            text = std::string(sign < 0 ? "-" : "") + arguments[k];
            x = In(text, type);
          } else {
            text = std::string(sign < 0 ? "-" : "") + "3 B^(4 10^18)";
            x = tvtest::Make({3}, {}, sign, type);
            x->exponentMode = kMantissaExtreme;
            x->exponentNumber = ExtNumberOperation::FromInt64(4000000000000000000LL, 0);
          }
          ASSERT_TRUE(x) << text;
          // Q = e^-|x| (0 where it lies below every double exponent).
          Big q(bits), q2(bits), num(bits), den(bits), v(bits);
          if (k < static_cast<int>(std::size(arguments))) {
            mpfr_set_str(q.v, arguments[k], 10, MPFR_RNDN);
            mpfr_neg(q.v, q.v, MPFR_RNDN);
            mpfr_exp(q.v, q.v, MPFR_RNDN);
          } else {
            mpfr_set_zero(q.v, 1);
          }
          mpfr_sqr(q2.v, q.v, MPFR_RNDN);
          for (const Fn& fn : fns) {
            const std::string where = std::string(fn.name) + "(" + text + ") base " + std::to_string(type) +
                                      " at " + std::to_string(d);
            XNumber arg;
            arg = *x;
            std::unique_ptr<XNumber> r((lib.get()->*fn.f)(&arg));
            ASSERT_TRUE(r && r->type == XNumber::TypeExtNumber && r->extNumber) << where;
            // floor(|f| B^d): for tanh B^d - ceil(2Q^2/(1 + Q^2) B^d), for
            // cotanh B^d + floor(2Q^2/(1 - Q^2) B^d), else floor(f B^d); a
            // Q below every double leaves a part in (0, 1).
            mpz_class want;
            const bool tangent = fn.f == &XFuncLib::HyperbolicTangent, cotangent = fn.f == &XFuncLib::HyperbolicCotangent;
            if (tangent || cotangent) {
              mpfr_mul_ui(num.v, q2.v, 2, MPFR_RNDN);
              tangent ? mpfr_add_ui(den.v, q2.v, 1, MPFR_RNDN) : mpfr_ui_sub(den.v, 1, q2.v, MPFR_RNDN);
            } else {
              mpfr_mul_ui(num.v, q.v, 2, MPFR_RNDN);
              fn.f == &XFuncLib::HyperbolicSecant ? mpfr_add_ui(den.v, q2.v, 1, MPFR_RNDN)
                                                  : mpfr_ui_sub(den.v, 1, q2.v, MPFR_RNDN);
            }
            mpfr_div(v.v, num.v, den.v, MPFR_RNDN);
            mpfr_mul_z(v.v, v.v, scale.get_mpz_t(), MPFR_RNDN);
            mpz_class part;
            if (mpfr_zero_p(v.v)) {
              part = tangent ? 1 : 0;
            } else {
              mpfr_get_z(part.get_mpz_t(), v.v, tangent ? MPFR_RNDU : MPFR_RNDD);
            }
            want = tangent ? scale - part : cotangent ? scale + part : part;
            if (fn.odd && sign < 0) want = -want;
            mpq_class expected(want, scale);
            expected.canonicalize();
            EXPECT_EQ(Value(*r->extNumber), expected) << where;
          }
        }
      }
    }
  }
}

// An argument whose exponent lies far past every digit (3 B^-(4 10^18), an
// exponent number): exp, sinh, cosh and sech are decided from the sign of
// the series' rest, without forming a power of the base (which ended the
// program before).
TEST_F(ShownDigitsTest, ArgumentsFarPastEveryDigit) {
  for (int type : {0, 4}) {
    Digits(50, type);
    for (int sign : {1, -1}) {
      NumPtr x = tvtest::Make({3}, {}, sign, type);
      x->exponentMode = kMantissaExtreme;
      x->exponentNumber = ExtNumberOperation::FromInt64(-4000000000000000000LL, 0);
      const mpq_class below1 = 1 - mpq_class(1) / mpq_class(tvtest::PowZ(type, 50));
      NumPtr e(lib->NaturalPower(x.get(), 50));
      ASSERT_TRUE(e) << type;
      EXPECT_EQ(Value(*e), sign > 0 ? mpq_class(1) : below1) << type;
      auto hyperbolic = [&](HyperbolicFn f) -> mpq_class {
        XNumber v;
        v = *x;
        std::unique_ptr<XNumber> r((lib.get()->*f)(&v));
        EXPECT_TRUE(r && r->type == XNumber::TypeExtNumber && r->extNumber) << type;
        return r && r->extNumber ? Value(*r->extNumber) : mpq_class(-7);
      };
      EXPECT_EQ(hyperbolic(&XFuncLib::HyperbolicSine), 0) << type;
      EXPECT_EQ(hyperbolic(&XFuncLib::HyperbolicTangent), 0) << type;
      EXPECT_EQ(hyperbolic(&XFuncLib::HyperbolicCosine), 1) << type;
      EXPECT_EQ(hyperbolic(&XFuncLib::HyperbolicSecant), below1) << type;
    }
  }
}

// A cut number through tofraction and fromfraction, in every base and
// exponent form: the fraction is the decimal with the fewest places that
// lies in the number's cut interval (its places shown, and one or two more
// where those alone lie below the number; never the exact expansion: 1/3 in
// base 16 gave 240 places of which 72 were right), the places the number
// shows are the truth's, and the value taken back is the number itself,
// digit for digit, trip after trip (each trip lost a place, and the value
// taken back compared unequal); a quotient that lies at a short decimal
// (3/10^30) becomes that decimal. A 0 left by a cut number (c - c) carries
// no mark: added to a number, it leaves that number's places as they are
// (at 3 digits the sum showed 6553E+1 for 65535.99999999976716935634613037109375).
TEST_F(ShownDigitsTest, CutNumbersThroughFractionsKeepTheirPlaces) {
  struct Case {
    const char* a;
    const char* b;
  } cases[] = {{"1", "3"}, {"2", "7"}, {"-1", "3"}, {"3", "1000000000000000000000000000000"}};
  for (int type : kAllTypes) {
    for (int32_t form : {1, 2, 3}) {
      const int32_t d = 60;
      Digits(d, type);
      lib->options.mantissaType = form;
      for (const Case& c : cases) {
        const std::string where =
            std::string(c.a) + "/" + c.b + " base " + std::to_string(type) + " form " + std::to_string(form);
        NumPtr q(lib->Divide(In(c.a, type).get(), In(c.b, type).get(), 0, 0, DigitKernels::kDivQuotient));
        ASSERT_TRUE(q) << where;
        mpq_class truth(mpz_class(c.a), mpz_class(c.b));
        truth.canonicalize();
        const std::string shownQ = Shown(q.get(), 300);
        ExtFraction f;
        f.SetExtremNumber(q.get());
        ASSERT_EQ(f.errorFlag, 0) << where;
        // The fraction's value: a decimal of k places in the number's
        // interval [|q|, |q| + B^-d), and no decimal of fewer places is.
        mpq_class fv = f.whole ? Value(*f.whole) : mpq_class(0);
        if (f.numerator && f.denominator) fv += Value(*f.numerator) / Value(*f.denominator);
        const long k = DecimalPlaces(fv);
        if (f.numerator && f.denominator) {
          EXPECT_TRUE(OverDigitsOf(f, *q)) << where;
        }
        const mpq_class lo = abs(Value(*q)), width(1, tvtest::PowZ(type, static_cast<unsigned long>(d)));
        EXPECT_TRUE(lo <= fv && fv < lo + width) << where << ": " << fv.get_str();
        if (k > 0) {
          // The multiples of 10^-(k-1) in the interval: none.
          const mpq_class step(1, tvtest::PowZ(0, static_cast<unsigned long>(k - 1)));
          const mpq_class units = lo / step;
          mpz_class above;
          mpz_cdiv_q(above.get_mpz_t(), units.get_num_mpz_t(), units.get_den_mpz_t());
          EXPECT_GE(mpq_class(above) * step, lo + width) << where << ": " << k << " places";
        }
        if (f.sign < 0) fv = -fv;
        EXPECT_LE(k, CutPlaces(type, d) + 1) << where;
        if (std::string(c.b).size() > 20) {
          EXPECT_EQ(fv, truth) << where << " lies at the short decimal 3E-30";
        }
        // Back from the fraction: the number itself, and again after a
        // second trip; every place shown is the truth's.
        NumPtr back(f.ToExtremNumber());
        ASSERT_TRUE(back) << where;
        EXPECT_EQ(ExtNumberOperation::Compare(back.get(), q.get()), 1) << where;
        ExtFraction g;
        g.SetExtremNumber(back.get());
        NumPtr again(g.ToExtremNumber());
        ASSERT_TRUE(again) << where;
        EXPECT_EQ(ExtNumberOperation::Compare(again.get(), q.get()), 1) << where;
        const std::string shownBack = Shown(back.get(), 300);
        EXPECT_EQ(shownBack, shownQ) << where;
        EXPECT_TRUE(ShowsTrueDigits(shownQ, ExactOf(truth), 2, width)) << where << ": " << shownQ;
      }
      // Other cut values at 20 and 60 digits: a root, an exponential and a
      // quotient come back digit for digit; a product far below 1, cut after
      // its point where a quotient keeps digits after its zeros too, comes
      // back as a value of its interval, which a further trip keeps.
      for (int32_t digits : {20, 60}) {
        Digits(digits, type);
        lib->options.mantissaType = form;
        NumPtr third(lib->Divide(In("1", type).get(), In("3", type).get(), 0, 0, DigitKernels::kDivQuotient));
        ASSERT_TRUE(third);
        NumPtr made[] = {NumPtr(lib->Multiplication(third.get(), In("1e-30", type).get(), 0)),
                         NumPtr(lib->Radical(In("2", type).get(), In("2", type).get(), digits, 0)),
                         NumPtr(lib->NaturalPower(third.get(), digits)), std::move(third)};
        for (const NumPtr& v : made) {
          ASSERT_TRUE(v);
          const std::string where = "value " + Shown(v.get(), 30) + " base " + std::to_string(type) + " form " +
                                    std::to_string(form) + " at " + std::to_string(digits);
          ExtFraction f;
          f.SetExtremNumber(v.get());
          NumPtr back(f.ToExtremNumber());
          ASSERT_TRUE(back) << where;
          if (&v == &made[0]) {
            const mpq_class lo = Value(*v), width(1, tvtest::PowZ(type, static_cast<unsigned long>(digits)));
            EXPECT_TRUE(lo <= Value(*back) && Value(*back) < lo + width) << where;
            ExtFraction g;
            g.SetExtremNumber(back.get());
            NumPtr again(g.ToExtremNumber());
            ASSERT_TRUE(again) << where;
            EXPECT_EQ(ExtNumberOperation::Compare(again.get(), back.get()), 1) << where;
            continue;
          }
          EXPECT_EQ(ExtNumberOperation::Compare(back.get(), v.get()), 1) << where;
          EXPECT_EQ(Shown(back.get(), 300), Shown(v.get(), 300)) << where;
        }
      }
      // c - c at 3 digits and a number added to it.
      Digits(3, type);
      lib->options.mantissaType = form;
      lib->options.DigitRightTransform = 60;
      NumPtr c(lib->Divide(In("1", type).get(), In("3", type).get(), 0, 0, DigitKernels::kDivQuotient));
      ASSERT_TRUE(c);
      NumPtr z(lib->Subtraction(c.get(), c.get()));
      ASSERT_TRUE(z);
      EXPECT_EQ(z->sign, 0);
      EXPECT_FALSE(z->cut) << "c - c, base " << type;
      NumPtr y(ExtNumberOperation::FromText("65535.99999999976716935634613037109375", type));
      NumPtr zy(lib->Summation(z.get(), y.get(), 0));
      NumPtr zero(ExtNumberOperation::FromInt(0, type));
      NumPtr y0(lib->Summation(y.get(), zero.get(), 0));
      ASSERT_TRUE(zy && y0);
      EXPECT_EQ(Shown(zy.get(), 30), Shown(y0.get(), 30)) << "base " << type << " form " << form;
      EXPECT_EQ(Shown(zy.get(), 30), "65535.999999999767169356346130371093") << "base " << type << " form " << form;
    }
  }
}

// Numbers with more fraction digits than a quotient of their fraction's
// parts keeps come back from tofraction and fromfraction digit for digit,
// trip after trip, in every base: a quotient whose divisor has more digits
// than its dividend (1/4294967297: 15/17 in base 16 came back one digit
// short and then stayed so), a decimal text read with more digits than a
// quotient keeps (cut where its expansion goes on; exact in base 10), an
// exact number of 2d + 5 digits, a product of two cut quotients kept to
// its 2d digits, and tiny and negative values. A cut number's fraction is
// its interval's decimal written over the power of ten its digits need
// (the places that tell them); an exact one's is its value.
TEST_F(ShownDigitsTest, NumbersOfMoreDigitsThanAQuotientComeBackFromTheirFraction) {
  enum Make { kQuotient, kText, kExact, kProduct };
  struct Case {
    Make make;
    const char* a;  // dividend, text, or (product) a dividend of 1 / a
    const char* b;  // divisor (product: the other factor's divisor)
  } cases[] = {
      {kQuotient, "1", "4294967297"},
      {kQuotient, "-15", "4294967297"},
      {kQuotient, "1", "4294967297000000000000000000000000000000"},
      {kQuotient, "1000000000000", "4294967297"},
      {kText, "0.882352941176470588235294117647058823529411764705882352941176470588235294117647058823529411764", ""},
      {kText, "-12345.67890123456789012345678901234567890123456789012345678901234567890123456789012345678901", ""},
      {kExact, "", ""},
      {kProduct, "3", "7"},
  };
  std::mt19937_64 rng(20261217);
  for (int type : kAllTypes) {
    for (int32_t d : {20, 60}) {
      for (const Case& c : cases) {
        Digits(d, type);
        NumPtr x;
        if (c.make == kQuotient) {
          x.reset(lib->Divide(In(c.a, type).get(), In(c.b, type).get(), 0, 0, DigitKernels::kDivQuotient));
        } else if (c.make == kText) {
          x.reset(ExtNumberOperation::FromText(c.a, type));
        } else if (c.make == kExact) {
          tvtest::Digits frac = tvtest::RandomDigits(rng, static_cast<size_t>(2 * d + 5), type);
          frac.back() = frac.back() ? frac.back() : 1;
          x = tvtest::Make({7}, frac, 1, type);
        } else {
          lib->options.DelMoreMuch = 3 * d;  // the product keeps its 2d digits
          NumPtr p(lib->Divide(In("1", type).get(), In(c.a, type).get(), 0, 0, DigitKernels::kDivQuotient));
          NumPtr q(lib->Divide(In("1", type).get(), In(c.b, type).get(), 0, 0, DigitKernels::kDivQuotient));
          ASSERT_TRUE(p && q);
          x.reset(lib->Multiplication(p.get(), q.get(), 0));
        }
        ASSERT_TRUE(x);
        const std::string where = std::string(c.make == kExact ? "exact" : c.a) + " " + c.b + " base " +
                                  std::to_string(type) + " at " + std::to_string(d);
        const bool cut = x->cut != 0;
        EXPECT_EQ(cut, c.make == kQuotient || c.make == kProduct || (c.make == kText && type != 0)) << where;
        const mpq_class xv = Value(*x);
        NumPtr now(ExtNumberOperation::CopyNumber(x.get()));
        for (int trip = 1; trip <= 3; ++trip) {
          ExtFraction f;
          f.SetExtremNumber(now.get());
          ASSERT_EQ(f.errorFlag, 0) << where;
          mpq_class fv = f.whole ? Value(*f.whole) : mpq_class(0);
          if (f.numerator && f.denominator) fv += Value(*f.numerator) / Value(*f.denominator);
          if (f.sign < 0) fv = -fv;
          if (!cut) {
            EXPECT_EQ(fv, xv) << where;
          } else {
            // In the interval of the cut (at d digits or finer): from x
            // toward larger magnitudes.
            const mpq_class gap = abs(fv) - abs(xv);
            EXPECT_TRUE(gap >= 0 && gap * mpq_class(tvtest::PowZ(type, static_cast<unsigned long>(d))) < 1) << where;
            if (f.numerator && f.denominator) EXPECT_TRUE(OverDigitsOf(f, *x)) << where << " trip " << trip;
          }
          NumPtr back(f.ToExtremNumber());
          ASSERT_TRUE(back) << where;
          EXPECT_EQ(back->sign, x->sign) << where << " trip " << trip;
          EXPECT_EQ(tvtest::IntDigits(*back), tvtest::IntDigits(*x)) << where << " trip " << trip;
          EXPECT_EQ(tvtest::FracDigits(*back), tvtest::FracDigits(*x)) << where << " trip " << trip;
          EXPECT_EQ(ExtNumberOperation::Compare(back.get(), x.get()), 1) << where << " trip " << trip;
          now = std::move(back);
        }
      }
    }
  }
}

// A number of another base whose exponent puts its value past the digits a
// decimal number holds shows its value's leading digits with a decimal
// exponent (2^7000000 in base 16, 1 x 16^1750000, showed 1E+1750000: the
// base's exponent written after "E"), large and tiny, in both exponent
// forms; mpmath: 2^7000000 = 9.324979127169655238224981e+2107209.
TEST_F(ShownDigitsTest, ExponentsPastTheDigitBoundShowDecimalDigits) {
  struct Case {
    int type;
    int32_t exponent;  // of the base: 2^7000000 (or 2^-7000000)
  } cases[] = {{1, 1750000}, {2, 875000}, {1, -1750000}, {2, -875000}};
  for (const Case& c : cases) {
    for (int mode : {2, 3}) {
      Digits(50, c.type);
      NumPtr x = tvtest::Make({1}, {}, 1, c.type, mode, c.exponent);
      if (c.exponent > 0) EXPECT_EQ(Shown(x.get(), 20), "9.32497912716965523822E+2107209") << c.type;
      for (int32_t D : {20, 110}) EXPECT_TRUE(ShowsItsDigits(x.get(), D)) << c.type << " " << c.exponent;
      NumPtr y = tvtest::Make({0xA, 0xB}, {0x3}, -1, c.type, mode, c.exponent);
      for (int32_t D : {20, 110}) EXPECT_TRUE(ShowsItsDigits(y.get(), D)) << c.type << " " << c.exponent;
    }
  }
}
