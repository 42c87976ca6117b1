// Every digit a cut number shows is its value's, in all five digit bases:
// the places a cut determines, tiny and huge arguments of the exponential
// and hyperbolic functions, powers of cut quotients, and cut numbers
// through fractions and back (MPFR and exact GMP rationals as the truth).
#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "digits/cutmark.h"
#include "showndigits_support.h"

using namespace showndigits;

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

  const uint64_t seed = tvtest::FreshSeed();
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
  std::mt19937_64 rng(tvtest::SeedOr(20261217));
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
            if (f.numerator && f.denominator) {
              EXPECT_TRUE(OverDigitsOf(f, *x)) << where << " trip " << trip;
            }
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

// Decimal texts read with the digits a quotient keeps (the shipped options:
// 60 digits for quotients and for a text read into another base) come back
// from tofraction and fromfraction as the same number, in every base: a
// whole part and a fraction whose first digit of the base is 0 (531.0506...
// in base 16) came back with one digit more, above the number. Random texts
// of 0 to 30 integer digits and 1 to 40 places, the seed printed, after a
// few written out.
TEST_F(ShownDigitsTest, TextsComeBackFromTheirFractionAtTheShippedDigits) {
  const uint64_t seed = tvtest::FreshSeed();
  std::mt19937_64 rng(seed);
  std::vector<std::string> texts = {"531.050699079802", "-531.050699079802", "0.0506990798", "7.000000000001"};
  for (int i = 0; i < 60; ++i) {
    std::string t = rng() % 3 == 0 ? "-" : "";
    const int whole = static_cast<int>(rng() % 31), places = 1 + static_cast<int>(rng() % 40);
    for (int k = 0; k < whole; ++k) t += static_cast<char>('0' + (k == 0 ? 1 + rng() % 9 : rng() % 10));
    if (whole == 0) t += "0";
    t += ".";
    for (int k = 0; k < places; ++k) t += static_cast<char>('0' + rng() % 10);
    texts.push_back(t);
  }
  for (int type : kAllTypes) {
    Digits(60, type);
    lib->options.DigitRightTransform = 60;
    for (const std::string& text : texts) {
      const std::string where = text + " base " + std::to_string(type) + " seed " + std::to_string(seed);
      NumPtr x(ExtNumberOperation::FromText(text.c_str(), type));
      ASSERT_TRUE(x) << where;
      NumPtr now(ExtNumberOperation::CopyNumber(x.get()));
      for (int trip = 1; trip <= 2; ++trip) {
        ExtFraction f;
        f.SetExtremNumber(now.get());
        ASSERT_EQ(f.errorFlag, 0) << where;
        NumPtr back(f.ToExtremNumber());
        ASSERT_TRUE(back) << where;
        // The same value, cut at the same place (the text's last digit of
        // the base may be a 0 that the fraction's quotient drops).
        int64_t pb = 0, px = 0;
        EXPECT_EQ(tv::digits::cut::Power(back.get(), &pb), tv::digits::cut::Power(x.get(), &px)) << where;
        EXPECT_EQ(pb, px) << where << " trip " << trip;
        EXPECT_EQ(ExtNumberOperation::Compare(back.get(), x.get()), 1) << where << " trip " << trip;
        now = std::move(back);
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
      if (c.exponent > 0) {
        EXPECT_EQ(Shown(x.get(), 20), "9.32497912716965523822E+2107209") << c.type;
      }
      for (int32_t D : {20, 110}) EXPECT_TRUE(ShowsItsDigits(x.get(), D)) << c.type << " " << c.exponent;
      NumPtr y = tvtest::Make({0xA, 0xB}, {0x3}, -1, c.type, mode, c.exponent);
      for (int32_t D : {20, 110}) EXPECT_TRUE(ShowsItsDigits(y.get(), D)) << c.type << " " << c.exponent;
    }
  }
}

// A power of a number so small that its exponent keeps it past the digit
// bound (m B^E, |E| above the bound) is formed from its mantissa's power,
// cut to the product digits, and keeps that cut: in every base and both
// exponent forms the value lies in [r, r + B^p) of its mark (exact GMP),
// the mark leaves at least 40 digits of the base, and the text shows only
// the places the cut determines (its whole exact expansion before: 200
// places of which about 60 were the power's in base 16).
TEST_F(ShownDigitsTest, PowersPastTheDigitBoundKeepTheirCut) {
  for (int type : kAllTypes) {
    for (int mode : {2, 3}) {
      Digits(50, type);
      const int32_t e = -static_cast<int32_t>(kMaxDigitCount) - 10;
      NumPtr x = In("1.2345678901234567890123456789", type);
      ASSERT_TRUE(x);
      const mpq_class m = Value(*x);
      NumPtr small = tvtest::Make(tvtest::IntDigits(*x), tvtest::FracDigits(*x), 1, type, mode, e);
      NumPtr r(lib->Exponent(small.get(), In("2", type).get()));
      const std::string where = "base " + std::to_string(type) + " mode " + std::to_string(mode);
      ASSERT_TRUE(r) << where;
      const mpq_class truth = m * m / mpq_class(tvtest::PowZ(type, static_cast<unsigned long>(-2L * e)));
      int64_t p = 0;
      ASSERT_TRUE(r->cut && tv::digits::cut::Power(r.get(), &p)) << where;
      ASSERT_LT(p, 0) << where;
      const mpq_class width(1, tvtest::PowZ(type, static_cast<unsigned long>(-p)));
      const mpq_class value = Value(*r);
      EXPECT_TRUE(value <= truth && truth < value + width) << where;
      EXPECT_TRUE(width < value / mpq_class(tvtest::PowZ(type, 40))) << where;
      // The texts of bases 16 and 256 (a decimal exponent within the one
      // the display writes digits for): the power's digits, and those of
      // the top of the cut's interval.
      if (type == 1 || type == 2) {
        const std::string text = Shown(r.get(), 200);
        EXPECT_TRUE(ShowsTrueDigits(text, ExactOf(truth), 1, width)) << where;
        const mpq_class top = value + width - width / mpq_class(tvtest::PowZ(type, 8));
        EXPECT_TRUE(ShowsTrueDigits(text, ExactOf(top), 1, width)) << where;
        EXPECT_GE(text.find('E'), 55u) << text;
      }
    }
  }
}

// A cut number whose exponent puts it past the digit bound shows the
// leading digits every value of its cut shares, as a nearer one shows its
// places (Python's decimal): 1/3 16^-1000019 cut after 50 digits of its
// mantissa shows 58 digits, not the 200 of its digits' exact expansion, and
// a number cut just below 3E-1204144 (GMP: floor(3 16^(1000070) / 10^1204144)
// 16^-1000070) shows that decimal, as the values of its cut straddle it.
TEST_F(ShownDigitsTest, CutNumbersPastTheDigitBoundShowWhatTheirCutDetermines) {
  Digits(50, 1);
  NumPtr third = tvtest::Make({}, tvtest::Digits(50, 5), 1, 1, 2, -1000019);
  tv::digits::cut::Mark(third.get(), 50);
  EXPECT_EQ(Shown(third.get(), 200), "4.59137906888900232693369955838320153867216068541930134288E-1204144");
  const mpz_class m = 3 * tvtest::PowZ(1, 1000070) / tvtest::PowZ(0, 1204144);
  const std::string hex = m.get_str(16);
  ASSERT_EQ(hex.size(), 51u);
  tvtest::Digits digits;
  for (char c : hex) digits.push_back(static_cast<uint32_t>(c <= '9' ? c - '0' : c - 'a' + 10));
  NumPtr three = tvtest::Make({digits[0]}, tvtest::Digits(digits.begin() + 1, digits.end()), 1, 1, 3, -1000020);
  tv::digits::cut::Mark(three.get(), 50);
  EXPECT_EQ(Shown(three.get(), 200), "3E-1204144");
  three->cut = 0;  // exact, it shows its own digits
  EXPECT_EQ(Shown(three.get(), 60).substr(0, 62), "2.999999999999999999999999999999999999999999999999999999999999");
}

// Whether two texts of one value agree where both show digits: the one
// with fewer places is the other truncated there, or one unit more (the
// boundary the values of a cut straddle).
::testing::AssertionResult AgreeWhereBothShow(const std::string& a, const std::string& b) {
  const ShownText ra = ReadShown(a), rb = ReadShown(b);
  if (!ra.error.empty() || !rb.error.empty()) return ::testing::AssertionFailure() << ra.error << rb.error;
  const ShownText& coarse = ra.place >= rb.place ? ra : rb;
  const ShownText& fine = ra.place >= rb.place ? rb : ra;
  const mpq_class unit = coarse.place >= 0 ? mpq_class(tvtest::PowZ(0, static_cast<unsigned long>(coarse.place)))
                                           : mpq_class(1, tvtest::PowZ(0, static_cast<unsigned long>(-coarse.place)));
  const mpq_class units = abs(fine.value) / unit;
  mpz_class whole;
  mpz_tdiv_q(whole.get_mpz_t(), units.get_num_mpz_t(), units.get_den_mpz_t());
  const mpq_class truncated = mpq_class(whole) * unit;
  if (ra.negative == rb.negative && (abs(coarse.value) == truncated || abs(coarse.value) == truncated + unit))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << a << " and " << b << " differ";
}

// A whole power of a cut number is cut as the product of its factors is,
// and a negative one is held as the quotient of 1 by that product: x^n
// shows what x * x * ... * x shows, and x^-n the digits 1 / (x * ... * x)
// shows (each to the quotient digits its own rule keeps), in every base
// other than 10 (the power showed the digits of the exact power of the
// digits held: 3.7E-10 read into base 16, to the -1, showed
// 2.70270270...27027106778142565... where 1 / x shows the 95 places every
// value of x gives, MPFR's 1 / 3.7E-10). The operands: decimal texts read
// into the base (cut where their expansion goes on) and a sum of one with
// an exact number (digits past its cut).
TEST_F(ShownDigitsTest, WholePowersOfCutNumbersAreCutAsProductsAndQuotients) {
  for (int type : {1, 2, 3, 4}) {
    Digits(20, type);
    lib->options.DivExact = 200;
    lib->options.DelMoreMuch = 400;
    NumPtr one = In("1", type);
    std::vector<std::pair<std::string, NumPtr>> operands;
    for (const char* text : {"3.7E-10", "-12345.678", "0.3"}) {
      NumPtr x(ExtNumberOperation::FromText(text, type));
      ASSERT_TRUE(x && x->cut) << text << " base " << type;
      operands.emplace_back(text, std::move(x));
    }
    NumPtr tail = tvtest::Make({}, tvtest::Digits(60, 0), 1, type);
    tail->fracDigits[59] = 1;  // B^-60, past the cut of 0.3 at 20 digits
    lib->options.DivExact = 20;
    operands.emplace_back("0.3 at 20 digits + B^-60", NumPtr(lib->Summation(NumPtr(ExtNumberOperation::FromText("0.3", type)).get(), tail.get(), 0)));
    lib->options.DivExact = 200;
    for (const auto& [text, x] : operands) {
      NumPtr chain = tvtest::Make({1}, {}, 1, type);
      for (int n = 1; n <= 3; ++n) {
        chain.reset(lib->Multiplication(chain.get(), x.get(), 0));
        NumPtr inverse(lib->Divide(one.get(), chain.get(), 0, 0, DigitKernels::kDivQuotient));
        NumPtr power(lib->Exponent(x.get(), In(std::to_string(n), type).get()));
        NumPtr reciprocal(lib->Exponent(x.get(), In(std::to_string(-n), type).get()));
        const std::string where = text + " ^ " + std::to_string(n) + " base " + std::to_string(type);
        ASSERT_TRUE(chain && inverse && power && reciprocal) << where;
        EXPECT_EQ(Shown(power.get(), 300), Shown(chain.get(), 300)) << where;
        EXPECT_TRUE(AgreeWhereBothShow(Shown(reciprocal.get(), 300), Shown(inverse.get(), 300))) << where;
      }
    }
    // x^-1 of the decimal text shows MPFR's 1 / 3.7E-10 as far as it goes.
    NumPtr r(lib->Exponent(operands[0].second.get(), In("-1", type).get()));
    ASSERT_TRUE(r && r->cut);
    const long cutPower = static_cast<long>(r->GetExponent() - r->cutDigits);
    const mpq_class width(1, tvtest::PowZ(type, static_cast<unsigned long>(-cutPower)));
    EXPECT_TRUE(ShowsTrueDigits(Shown(r.get(), 300), ExactOf(mpq_class(mpz_class("100000000000"), 37)), 10, width))
        << type;
  }
}
