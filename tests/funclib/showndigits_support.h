// Helpers of the shown-digits tests: exact and MPFR truths, the text a
// number shows read back, and whether its digits are the true value's
// truncation (with the allowance a cut number's interval gives).
#pragma once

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

namespace showndigits {

using tvtest::NumPtr;
using tvtest::Value;


struct Big {
  explicit Big(mpfr_prec_t bits) { mpfr_init2(v, bits); }
  ~Big() { mpfr_clear(v); }
  Big(const Big&) = delete;
  Big& operator=(const Big&) = delete;
  mpfr_t v;
};

// The true value of a case at a given precision.
using Oracle = std::function<void(mpfr_ptr out, mpfr_prec_t bits)>;

inline void SetExact(mpfr_ptr out, const mpq_class& q) { mpfr_set_q(out, q.get_mpq_t(), MPFR_RNDN); }

inline mpz_class BasePow(int type, long k) { return tvtest::PowZ(type, static_cast<unsigned long>(k)); }

// The smallest k >= d for which the value is a whole number of units of B^-k
// (kNoFractionPlaces when none is: a prime of the denominator that B lacks).
// B^k is divisible by the denominator when k times each prime's power in B
// reaches its power in the denominator; trying k = d, d + 1, ... took
// minutes for a denominator of 2^700000 and more.
constexpr long kNoFractionPlaces = 4000000;
inline long FractionPlaces(const mpq_class& value, int type, long d) {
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
inline ::testing::AssertionResult TruncatesTo(const ExtremNumber* x, const Oracle& f, long d, long magnitude) {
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
inline ::testing::AssertionResult TruncatesToExact(const ExtremNumber* x, const mpq_class& truthValue, long d) {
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
inline std::string Shown(const ExtremNumber* x, int32_t D) {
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

inline ShownText ReadShown(const std::string& text) {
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
inline long ResolvedPlaces(int type, long p) {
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
inline ::testing::AssertionResult ShowsItsDigits(const ExtremNumber* x, int32_t D) {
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
inline ::testing::AssertionResult ShowsTrueDigits(const std::string& text, const Oracle& f, long magnitude,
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
inline long DecimalPlaces(const mpq_class& v) {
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
inline ::testing::AssertionResult OverDigitsOf(const ExtFraction& f, const ExtremNumber& x) {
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
inline long CutPlaces(int type, int32_t d) {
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

inline Oracle ExpOf(const mpq_class& y) {
  return [y](mpfr_ptr out, mpfr_prec_t bits) {
    Big a(bits);
    SetExact(a.v, y);
    mpfr_exp(out, a.v, MPFR_RNDN);
  };
}
inline Oracle LnOf(const mpq_class& x) {
  return [x](mpfr_ptr out, mpfr_prec_t bits) {
    Big a(bits);
    SetExact(a.v, x);
    mpfr_log(out, a.v, MPFR_RNDN);
  };
}
inline Oracle PowOf(const mpq_class& x, const mpq_class& y) {
  return [x, y](mpfr_ptr out, mpfr_prec_t bits) {
    Big a(bits), b(bits);
    SetExact(a.v, x);
    SetExact(b.v, y);
    mpfr_pow(out, a.v, b.v, MPFR_RNDN);
  };
}

// log_B |v| for sizing the oracle's precision.
inline long Magnitude(double log10Value, int type) {
  return static_cast<long>(std::ceil(log10Value / std::log10(static_cast<double>(tvtest::BaseOf(type))))) + 2;
}

inline Oracle ExactOf(const mpq_class& q) {
  return [q](mpfr_ptr out, mpfr_prec_t) { SetExact(out, q); };
}
inline Oracle LogOf(const mpq_class& x, const mpq_class& b) {
  return [x, b](mpfr_ptr out, mpfr_prec_t bits) {
    Big a(bits), c(bits);
    SetExact(a.v, x);
    SetExact(c.v, b);
    mpfr_log(a.v, a.v, MPFR_RNDN);
    mpfr_log(c.v, c.v, MPFR_RNDN);
    mpfr_div(out, a.v, c.v, MPFR_RNDN);
  };
}
inline Oracle RootOf(const mpq_class& x, unsigned long m) {
  return [x, m](mpfr_ptr out, mpfr_prec_t bits) {
    Big a(bits);
    SetExact(a.v, x);
    mpfr_rootn_ui(out, a.v, m, MPFR_RNDN);
  };
}
template <int (*F)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t)>
inline Oracle UnaryOf(const mpq_class& x) {
  return [x](mpfr_ptr out, mpfr_prec_t bits) {
    Big a(bits);
    SetExact(a.v, x);
    F(out, a.v, MPFR_RNDN);
  };
}
// f(2^-k) for a tiny argument (exact in MPFR).
template <int (*F)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t)>
inline Oracle OfTwoToMinus(long k) {
  return [k](mpfr_ptr out, mpfr_prec_t bits) {
    Big a(bits);
    mpfr_set_ui_2exp(a.v, 1, -k, MPFR_RNDN);
    F(out, a.v, MPFR_RNDN);
  };
}

const int kAllTypes[] = {0, 1, 2, 3, 4};

// The hyperbolic functions of extreme numbers (XNumber in, extreme number out).
using HyperbolicFn = XNumber* (XFuncLib::*)(const XNumber*);


}  // namespace showndigits
