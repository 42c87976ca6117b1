// Every digit a number shows is its value's, in all five digit bases: the
// kernels' results are the true values truncated toward zero in their own
// base (MPFR at a far higher precision, or exact GMP rationals), and the
// text shown for them (the display rule with D digits) is the decimal
// truncation of that value. The cases where wrong digits or a silent result
// were shown are tables; a random test draws operands across magnitudes in
// every base at 50 and 500 digits and prints its seed.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "showndigits_support.h"

using namespace showndigits;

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
            if (-exp10 + 2 < CutPlaces(type, d)) {
              EXPECT_NE(shown, "0") << where;
            }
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
// truncated, so that a cut that drops the term shows.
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
  const uint64_t seed = tvtest::FreshSeed();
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

        // b^n, |n| up to 1000, the exponent of b's text below 3000 / |n|
        // (exact rationals). b's mantissa puts |n lg b| up to |n| above
        // 3000: the truth is held to the places of the power's own integer
        // digits, so that MPFR does not round it above the digits shown.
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
            const double lgb = std::fabs(std::log10(std::fabs(ExtNumberOperation::ToDouble(b.get()))));
            check(pn.get(), ExactOf(truth), static_cast<long>(std::labs(n) * lgb) + 3, bs + " ^ " + std::to_string(n));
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

// A whole power of more integer digits than the oracle's old precision held
// (random seed 2372320365): 8918.1188 ^ 961 at 500 digits of base 2^32, its
// 3,797 integer digits shown with 1,060 places, every one the exact power's
// (GMP's rationals; Python's fractions give the same digits for the decimal
// 8918.1188).
TEST_F(ShownDigitsTest, WholePowerOfThousandsOfIntegerDigitsShowsTheExactPowersPlaces) {
  constexpr int kType = 4;
  Digits(500, kType);
  const NumPtr b = In("8.9181188e3", kType);
  ASSERT_TRUE(b);
  NumPtr p(lib->Exponent(b.get(), In("961", kType).get()));
  ASSERT_TRUE(p);
  mpz_class num, den;
  const mpq_class bv = Value(*b);
  mpz_pow_ui(num.get_mpz_t(), bv.get_num_mpz_t(), 961);
  mpz_pow_ui(den.get_mpz_t(), bv.get_den_mpz_t(), 961);
  mpq_class truth(num, den);
  truth.canonicalize();
  EXPECT_TRUE(TruncatesToExact(p.get(), truth, 500));
  const int32_t D = static_cast<int32_t>(CutPlaces(kType, 500)) + 40;
  const std::string text = Shown(p.get(), D);
  EXPECT_EQ(ReadShown(text).place, -1060) << text.substr(0, 40);
  EXPECT_TRUE(ShowsItsDigits(p.get(), D));
  EXPECT_TRUE(ShowsTrueDigits(text, ExactOf(truth), 3800));
}
