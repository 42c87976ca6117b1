// The circular functions and their inverses at the edges: the series
// option's terms (ExtremeTrigonometric) where they reach the digits asked
// and where they do not, the arctangent past 1, angles past the range of
// doubles and past the digits of pi, and tiny angles, in the five digit
// bases, against MPFR (the exact value of each argument, far more bits than
// the digits compared) truncated toward zero.
#include <gmpxx.h>
#include <gtest/gtest.h>
#include <mpfr.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "digits/cutmark.h"
#include "digits/kernelhooks.h"
#include "funclib/functionhelpers.h"
#include "funclib/xfunclib.h"
#include "numbers/extnumberoperation.h"
#include "numbers/numberissues.h"
#include "numbers/numberoptions.h"
#include "numbers/xnumber.h"
#include "oracle.h"
#include "platform/atomicfile.h"
#include "settings/optionscontainer.h"
#include "test_support.h"

namespace {

using Num = std::unique_ptr<XNumber>;
using tvtest::NumPtr;
using MpfrFn = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);

// An MPFR value of 60,000 bits: past every digit compared here, the
// squares of the tiny angles included.
struct Big {
    explicit Big(mpfr_prec_t bits = 60000) { mpfr_init2(v, bits); }
    ~Big() { mpfr_clear(v); }
    Big(const Big&) = delete;
    Big& operator=(const Big&) = delete;
    mpfr_t v;
};

int Acot(mpfr_ptr r, mpfr_srcptr x, mpfr_rnd_t) {
    Big h;
    mpfr_const_pi(h.v, MPFR_RNDN);
    mpfr_div_2ui(h.v, h.v, 1, MPFR_RNDN);
    mpfr_atan(r, x, MPFR_RNDN);
    return mpfr_sub(r, h.v, r, MPFR_RNDN);
}

// The functions by their script names.
struct Fn {
    const char* name;
    XNumber* (XFuncLib::*f)(const XNumber*, int32_t);
    MpfrFn mp;
};
const Fn kSin{"sin", &XFuncLib::Sine, mpfr_sin};
const Fn kCos{"cos", &XFuncLib::Cosine, mpfr_cos};
const Fn kTan{"tan", &XFuncLib::Tangent, mpfr_tan};
const Fn kCot{"cotan", &XFuncLib::Cotangent, mpfr_cot};
const Fn kSec{"sec", &XFuncLib::Secant, mpfr_sec};
const Fn kCsc{"cosec", &XFuncLib::Cosecant, mpfr_csc};
const Fn kAsin{"arcsin", &XFuncLib::ArcSinus, mpfr_asin};
const Fn kAcos{"arccos", &XFuncLib::ArcCosinus, mpfr_acos};
const Fn kAtan{"arctan", &XFuncLib::ArcTangent, mpfr_atan};
const Fn kAcot{"arccotan", &XFuncLib::ArcCotangent, Acot};

// The truth truncated toward zero to p places of the base (p < 0: above the
// point).
mpq_class Truncated(mpfr_srcptr v, int type, long p) {
    Big w;
    mpz_class scale = tvtest::PowZ(type, static_cast<unsigned long>(std::labs(p)));
    if (p >= 0)
        mpfr_mul_z(w.v, v, scale.get_mpz_t(), MPFR_RNDN);
    else
        mpfr_div_z(w.v, v, scale.get_mpz_t(), MPFR_RNDN);
    mpz_class t;
    mpfr_get_z(t.get_mpz_t(), w.v, MPFR_RNDZ);
    mpq_class r = p >= 0 ? mpq_class(t, scale) : mpq_class(t * scale);
    r.canonicalize();
    return r;
}

// The places of the base a result shows: those up to its cut mark, else
// all that are asked for.
long ShownPlaces(const ExtremNumber& x, long asked) {
    int64_t p = 0;
    return tv::digits::cut::Power(&x, &p) ? static_cast<long>(-p) : asked;
}

// The most places (at most `most`) to which a and b have the same
// truncation toward zero (both positive).
long SharedPlaces(mpfr_srcptr a, mpfr_srcptr b, long most) {
    for (long p = most; p > -5; --p)
        if (Truncated(a, 0, p) == Truncated(b, 0, p)) return p;
    return -5;
}

class CircularBoundsTest : public ::testing::Test {
protected:
    void SetUp() override {
        lib = std::make_unique<XFuncLib>();
        g_pXFuncLib = lib.get();
        saved = GetNumberOptions();
        savedSeries = AppOptions().ExtremeTrigonometric;
        savedTerms = AppOptions().TrigonometricExact;
        std::string pi;
        const char* source = std::getenv("TV_SOURCE_DIR");
        const std::string file = source ? std::string(source) + "/data/pi.txt"
                                        : std::string(TV_TEST_DATA_DIR) + "/../../../data/pi.txt";
        ASSERT_TRUE(tv::platform::ReadWholeFile(file, pi));
        tv::funclib::fn::SetPiTextForTesting(pi);
        tv::digits::KernelRunFlags().stop = false;
        GetNumberOptions().EnableExtNumber = true;
        SetNumberIssueSink(&issues);
    }
    void TearDown() override {
        SetNumberIssueSink(nullptr);
        GetNumberOptions() = saved;
        AppOptions().ExtremeTrigonometric = savedSeries;
        AppOptions().TrigonometricExact = savedTerms;
        tv::funclib::fn::SetPiTextForTesting("");
        tv::digits::KernelRunFlags().stop = false;
        lib->options.TypeNumber = 0;
        lib->options.DigitRightTransform = 0;
        g_pXFuncLib = nullptr;
    }
    // Series option on with `terms` terms (0: off).
    void Series(int32_t terms) {
        AppOptions().ExtremeTrigonometric = terms > 0;
        AppOptions().TrigonometricExact = terms > 0 ? terms : 1000;
    }
    // d digits of the type for quotients and logarithms; a decimal text
    // read into another base keeps twice as many from its first
    // significant one.
    void Digits(int type, int32_t d) {
        lib->options.TypeNumber = type;
        lib->options.DivExact = d;
        lib->libOptions.LogExact = d;
        lib->options.DigitRightTransform = 2 * d;
    }
    // The decimal text as an extreme number of the type, with its exact
    // value (a text read into another base may be cut: the value read is
    // the argument).
    Num Arg(const std::string& text, int type, mpq_class* value) {
        NumPtr n(ExtNumberOperation::FromText(text.c_str(), type));
        EXPECT_TRUE(n) << text;
        *value = tvtest::Value(*n);
        EXPECT_NE(*value, 0) << text;
        Num x(new XNumber());
        *x = *n;
        return x;
    }
    // f of the exact value by MPFR.
    static void Truth(const Fn& f, const mpq_class& v, mpfr_ptr out) {
        Big x;
        mpfr_set_q(x.v, v.get_mpq_t(), MPFR_RNDN);
        f.mp(out, x.v, MPFR_RNDN);
    }
    Num Call(const Fn& f, const XNumber& x) { return Num((lib.get()->*f.f)(&x, 1)); }
    // f(text) must be its true value truncated to all d places of the type.
    void ExpectEveryDigit(const Fn& f, const std::string& text, int type, int32_t d) {
        mpq_class v;
        Num x = Arg(text, type, &v);
        Num r = Call(f, *x);
        const std::string what = std::string(f.name) + "(" + text + ") base type " + std::to_string(type) +
                                 " at " + std::to_string(d);
        ASSERT_TRUE(r && r->type == XNumber::TypeExtNumber && r->extNumber) << what;
        Big truth;
        Truth(f, v, truth.v);
        EXPECT_EQ(ShownPlaces(*r->extNumber, d), d) << what;
        EXPECT_EQ(tvtest::Value(*r->extNumber), Truncated(truth.v, type, d))
            << what << " gave " << r->GetText(true, true, 0);
    }
    std::unique_ptr<XFuncLib> lib;
    NumberOptions saved;
    bool savedSeries = false;
    int32_t savedTerms = 0;
    RecordingNumberIssueSink issues;
};

const char kPi80[] = "3.14159265358979323846264338327950288419716939937510582097494459230781640628620899";
const char kHalfPi64[] = "1.5707963267948966192313216916397514420985846996875529104874722961";

// Digits of a type that hold about n decimal digits.
int32_t DigitsOfType(int type, int n) {
    return static_cast<int32_t>(std::ceil(n / std::log10(static_cast<double>(tvtest::BaseOf(type)))));
}

// ---- the series option where its terms reach the digits -----------------------

// 1000 terms reach 3 and 50 decimal places: every place is the function's
// (sin(0.5) showed 0.262 and cos(2) 0 at 3 places; arctan(0.5) was 41 units
// low in its 50th place).
TEST_F(CircularBoundsTest, SeriesGivesEveryDigitWhereItsTermsReachThem) {
    Series(1000);
    struct Case {
        const Fn& f;
        const char* x;
        int decimals;
    } cases[] = {
        {kSin, "0.5", 3},    {kSin, "2", 3},       {kCos, "2", 3},      {kTan, "2", 3},     {kCot, "2", 3},
        {kSec, "2", 3},      {kCsc, "2", 3},       {kSin, "-7", 3},     {kCos, "100", 3},   {kSin, "1e6", 3},
        {kSin, "0.5", 50},   {kCos, "2", 50},      {kSin, "1e20", 50},  {kTan, "-4.5", 50}, {kAtan, "0.5", 50},
        {kAsin, "0.5", 50},  {kAcos, "-0.3", 50},  {kAcot, "0.7", 50},  {kAsin, "-0.25", 50},
        // pi and pi/2 to 80 and 64 places: an angle 10^-80 and 10^-65 from a
        // multiple of pi/2, whose quotients grow as large
        {kCot, kPi80, 50},   {kSin, kPi80, 90},    {kTan, kHalfPi64, 50}, {kSec, kHalfPi64, 50},
    };
    for (int type = 0; type < 5; ++type)
        for (const Case& c : cases) {
            const int32_t d = DigitsOfType(type, c.decimals);
            Digits(type, d);
            ExpectEveryDigit(c.f, c.x, type, d);
        }
    EXPECT_EQ(issues.Count(), 0u);
}

// The arctangent series diverges past 1: arctan x = sign(x) pi/2 -
// arctan(1/x) gives the value (arctan(2) printed an empty line, and
// arctan(3) left a variable its old value).
TEST_F(CircularBoundsTest, ArctangentPastOneHasItsValue) {
    Series(1000);
    for (int type = 0; type < 5; ++type) {
        const int32_t d = DigitsOfType(type, 50);
        Digits(type, d);
        for (const char* x : {"2", "3", "-3", "1e30", "-12.5", "1e-30"}) {
            ExpectEveryDigit(kAtan, x, type, d);
            ExpectEveryDigit(kAcot, x, type, d);
        }
    }
    // Outside -1 ... 1 the arcsine and arccosine have no value.
    mpq_class v;
    Num x = Arg("1.5", 0, &v);
    EXPECT_EQ(Call(kAsin, *x), nullptr);
    EXPECT_EQ(Call(kAcos, *x), nullptr);
}

// ---- where the terms do not reach the digits ---------------------------------------

// 1000 terms (or fewer) that leave a rest above the last place asked for:
// the result shows only places every value the sum leaves possible shares,
// each of them the function's. It shows no more places than the partial
// sum and the true value share, and not more than two fewer (MPFR sums the
// terms on its own).
TEST_F(CircularBoundsTest, SeriesShowsOnlyTheDigitsItsTermsDetermine) {
    Digits(0, 50);
    struct Case {
        const Fn& f;
        const char* x;
        int terms;
        long places;  // the places shown where known in advance (-1: not pinned)
    } cases[] = {
        {kAtan, "1", 1000, 3},    {kAsin, "1", 1000, 1},   {kAcos, "-1", 1000, 1}, {kAsin, "0.99", 1000, 10},
        {kAtan, "0.9", 100, -1},  {kAcot, "-1", 1000, -1}, {kSin, "0.5", 3, -1},   {kCos, "1.2", 4, -1},
        {kAsin, "0.7", 20, -1},
    };
    for (const Case& c : cases) {
        Series(c.terms);
        mpq_class v;
        Num x = Arg(c.x, 0, &v);
        const std::string what = std::string(c.f.name) + "(" + c.x + ") of " + std::to_string(c.terms) + " terms";
        Num r = Call(c.f, *x);
        ASSERT_TRUE(r && r->extNumber) << what;
        Big truth, sum, term, xv, half;
        Truth(c.f, v, truth.v);
        // The partial sum of the terms given, by MPFR.
        mpfr_set_q(xv.v, v.get_mpq_t(), MPFR_RNDN);
        const bool complement = &c.f == &kAcos || &c.f == &kAcot;
        mpfr_abs(xv.v, xv.v, MPFR_RNDN);
        mpfr_set_ui(sum.v, 0, MPFR_RNDN);
        Big coef;
        mpfr_set_ui(coef.v, 1, MPFR_RNDN);
        for (int i = 0; i < c.terms; ++i) {
            if (&c.f == &kSin || &c.f == &kCos) {
                const int k = &c.f == &kSin ? 2 * i + 1 : 2 * i;
                mpfr_pow_ui(term.v, xv.v, k, MPFR_RNDN);
                Big fact;
                mpfr_fac_ui(fact.v, k, MPFR_RNDN);
                mpfr_div(term.v, term.v, fact.v, MPFR_RNDN);
                if (i % 2) mpfr_neg(term.v, term.v, MPFR_RNDN);
            } else if (&c.f == &kAtan || &c.f == &kAcot) {
                mpfr_pow_ui(term.v, xv.v, 2 * i + 1, MPFR_RNDN);
                mpfr_div_ui(term.v, term.v, 2 * i + 1, MPFR_RNDN);
                if (i % 2) mpfr_neg(term.v, term.v, MPFR_RNDN);
            } else {
                // (2i)! / (4^i (i!)^2 (2i + 1)) x^(2i+1)
                if (i > 0) {
                    mpfr_mul_ui(coef.v, coef.v, 2 * i - 1, MPFR_RNDN);
                    mpfr_div_ui(coef.v, coef.v, 2 * i, MPFR_RNDN);
                }
                mpfr_pow_ui(term.v, xv.v, 2 * i + 1, MPFR_RNDN);
                mpfr_mul(term.v, term.v, coef.v, MPFR_RNDN);
                mpfr_div_ui(term.v, term.v, 2 * i + 1, MPFR_RNDN);
            }
            mpfr_add(sum.v, sum.v, term.v, MPFR_RNDN);
        }
        if (v < 0) mpfr_neg(sum.v, sum.v, MPFR_RNDN);
        if (complement) {
            mpfr_const_pi(half.v, MPFR_RNDN);
            mpfr_div_2ui(half.v, half.v, 1, MPFR_RNDN);
            mpfr_sub(sum.v, half.v, sum.v, MPFR_RNDN);
        }
        const long shared = SharedPlaces(sum.v, truth.v, 50);
        const long shown = ShownPlaces(*r->extNumber, 50);
        EXPECT_EQ(tvtest::Value(*r->extNumber), Truncated(truth.v, 0, shown)) << what << " gave " << r->GetText(true, true, 0);
        EXPECT_LE(shown, shared) << what;
        EXPECT_GE(shown, shared - 2) << what;
        EXPECT_LT(shown, 50) << what;
        if (c.places >= 0) EXPECT_EQ(shown, c.places) << what;
    }
    EXPECT_EQ(issues.Count(), 0u);
}

// A place is one digit of the base: the 1000 terms of the arc tangent of 1
// that fix 0.785 of base 10 (50 places kept) fix one digit of base 16, shown
// as 0.8, and none of the larger bases, which give no number and say why.
TEST_F(CircularBoundsTest, ArctangentOfOneFixesThePlacesOfItsBase) {
    Series(1000);
    Big truth;
    mpfr_const_pi(truth.v, MPFR_RNDN);
    mpfr_div_2ui(truth.v, truth.v, 2, MPFR_RNDN);
    for (int type = 0; type < 5; ++type) {
        Digits(type, 50);
        mpq_class v;
        Num x = Arg("1", type, &v);
        Num r = Call(kAtan, *x);
        const std::string what = "base type " + std::to_string(type);
        if (type >= 2) {
            EXPECT_FALSE(r) << what;
            continue;
        }
        ASSERT_TRUE(r && r->extNumber) << what;
        const long shown = ShownPlaces(*r->extNumber, 50);
        EXPECT_EQ(shown, type == 0 ? 3 : 1) << what;
        EXPECT_EQ(tvtest::Value(*r->extNumber), Truncated(truth.v, type, shown)) << what;
        EXPECT_EQ(r->GetText(false, false, 0), type == 0 ? "0.785" : "0.8") << what;
    }
    EXPECT_EQ(issues.Count(), 3u);
}

// A series that does not fix the value to one place after the point gives
// no number and says why (one term of sin(1.5) leaves anything from 0.94 to
// 1.5; three of sec(45.496) = 17.52... leave its units open), in both
// result kinds.
TEST_F(CircularBoundsTest, SeriesThatFixesNoPlaceGivesNoNumberWithAWarning) {
    Digits(0, 50);
    struct Case {
        const Fn& f;
        double x;
        int terms;
    } cases[] = {{kSin, 1.5, 1}, {kSec, 45.496, 3}, {kTan, -81793, 3}};
    for (const Case& c : cases)
        for (bool extreme : {true, false}) {
            Series(c.terms);
            GetNumberOptions().EnableExtNumber = extreme;
            issues.Clear();
            Num x(new XNumber());
            x->SetDouble(c.x);
            EXPECT_EQ(Call(c.f, *x), nullptr) << c.f.name << " " << c.x;
            ASSERT_EQ(issues.Count(), 1u) << c.f.name << " " << c.x;
            const NumberIssue issue = issues.Issues()[0];
            EXPECT_EQ(issue.operation, c.f.name);
            EXPECT_EQ(issue.text, IssueText::SeriesNoDigit);
            ASSERT_EQ(issue.values.size(), 1u);
            EXPECT_EQ(issue.values[0], std::to_string(c.terms));
        }
}

// With extreme numbers off, a machine argument gets a double: the value to
// about its last bit where the terms reach it, else the decimal places they
// determine.
TEST_F(CircularBoundsTest, SeriesOfMachineNumbersGivesDoubles) {
    GetNumberOptions().EnableExtNumber = false;
    Series(1000);
    for (double x : {0.5, 2.0, -7.0, 1e6, 1e300}) {
        for (const Fn* f : {&kSin, &kCos, &kTan}) {
            Num a(new XNumber());
            a->SetDouble(x);
            Num r = Call(*f, *a);
            ASSERT_TRUE(r && r->type == XNumber::TypeDouble) << f->name << " " << x;
            Big truth, xv;
            mpfr_set_d(xv.v, x, MPFR_RNDN);
            f->mp(truth.v, xv.v, MPFR_RNDN);
            const double want = mpfr_get_d(truth.v, MPFR_RNDN);
            EXPECT_NEAR(r->GetDouble(), want, 2.5e-16 * std::fabs(want)) << f->name << " " << x;
        }
    }
    Series(1000);
    Num one(new XNumber());
    one->SetDouble(1.0);
    Num r = Call(kAtan, *one);
    ASSERT_TRUE(r && r->type == XNumber::TypeDouble);
    EXPECT_EQ(r->GetDouble(), 0.785);  // pi/4 = 0.785398...: the places 1000 terms fix
}

// ---- angles past the range of doubles ----------------------------------------------

// The shipped options (series off): an extreme angle past the doubles is
// reduced exactly (sin(1e309) printed nan); the result is the double of the
// value, in every base.
TEST_F(CircularBoundsTest, MachinePathReducesHugeAnglesExactly) {
    Series(0);
    Digits(0, 60);
    const char* texts[] = {"1e309", "-1e5000", "7.25e400", "123456789012345678901234567.5",
                           "355", "-3.1415926535897932384626433832795028841971693993751", kPi80, kHalfPi64};
    for (int type = 0; type < 5; ++type)
        for (const char* text : texts)
            for (const Fn* f : {&kSin, &kCos, &kTan, &kCot, &kSec, &kCsc}) {
                mpq_class v;
                Num x = Arg(text, type, &v);
                Num r = Call(*f, *x);
                const std::string what = std::string(f->name) + "(" + text + ") type " + std::to_string(type);
                ASSERT_TRUE(r && r->type == XNumber::TypeDouble) << what;
                Big truth(256);  // a double's digits (the argument itself is held exactly)
                Truth(*f, v, truth.v);
                const double want = mpfr_get_d(truth.v, MPFR_RNDN);
                EXPECT_NEAR(r->GetDouble(), want, 8e-16 * std::fabs(want)) << what;
            }
    EXPECT_EQ(issues.Count(), 0u);
}

// An angle that needs more digits of pi than the program holds is refused
// with a warning that says how many, in both paths.
TEST_F(CircularBoundsTest, AngleBeyondTheDigitsOfPiIsRefusedWithAWarning) {
    tv::funclib::fn::SetPiTextForTesting("3.14159265358979323846264338327950288419716939937510");
    Digits(0, 20);
    for (int terms : {0, 1000}) {
        Series(terms);
        for (const Fn* f : {&kSin, &kCos, &kTan, &kCsc}) {
            issues.Clear();
            mpq_class v;
            Num x = Arg("1e60", 0, &v);
            EXPECT_EQ(Call(*f, *x), nullptr) << f->name;
            ASSERT_EQ(issues.Count(), 1u) << f->name;
            const NumberIssue issue = issues.Issues()[0];
            EXPECT_EQ(issue.text, IssueText::AnglePiDigits);
            EXPECT_EQ(issue.operation, f->name);
            ASSERT_EQ(issue.values.size(), 2u);
            EXPECT_GT(std::stol(issue.values[0]), 50);
            EXPECT_EQ(issue.values[1], "50");
        }
        // An angle these digits hold still has its value.
        mpq_class v;
        Num x = Arg("1e15", 0, &v);
        Num r = Call(kSin, *x);
        ASSERT_TRUE(r) << terms;
        Big truth;
        Truth(kSin, v, truth.v);
        EXPECT_NEAR(r->GetDouble(), mpfr_get_d(truth.v, MPFR_RNDN), 1e-15);
    }
}

// ---- tiny angles -------------------------------------------------------------------

// cotan and cosec of an angle below the doubles are about 1/x (cotan(1e-400)
// ended the run with "Division by zero"), in both paths and every base; the
// sine, cosine and tangent of such an angle are its truncations, not the
// double 0 or 1.
TEST_F(CircularBoundsTest, TinyAnglesInEveryBaseAndBothPaths) {
    for (int terms : {0, 1000}) {
        Series(terms);
        for (int type = 0; type < 5; ++type) {
            const int32_t d = DigitsOfType(type, 60);
            Digits(type, d);
            for (const char* x : {"1e-400", "-3e-500", "7.5e-330"})
                for (const Fn* f : {&kCot, &kCsc, &kSin, &kCos, &kTan, &kSec}) ExpectEveryDigit(*f, x, type, d);
        }
    }
    EXPECT_EQ(issues.Count(), 0u);
}

// Tiny angles of either sign below the square of the digits kept, where a
// negative one was folded next to -pi/2 and its cosine bounded by the digits
// of pi used (sec(-1e-1000) had no value): the circular functions, the
// arcsine and arccosine, and the even hyperbolic functions and sinh, every
// digit the function's, in every base and on both paths (MPFR at twice the
// angle's bits and more: its square shows); and one whose square shows in
// the digits kept (sec of it from the first terms of its series).
TEST_F(CircularBoundsTest, TinyAnglesOfEitherSignBelowTheSquareOfTheDigits) {
    using Unary = XNumber* (XFuncLib::*)(const XNumber*);
    // A circular function (f) or a hyperbolic one (h).
    const struct {
        const Fn* f;
        Unary h;
        MpfrFn mp;
        const char* name;
    } functions[] = {{&kSec, nullptr, mpfr_sec, "sec"},
                     {&kCos, nullptr, mpfr_cos, "cos"},
                     {&kSin, nullptr, mpfr_sin, "sin"},
                     {&kTan, nullptr, mpfr_tan, "tan"},
                     {&kCot, nullptr, mpfr_cot, "cotan"},
                     {&kCsc, nullptr, mpfr_csc, "cosec"},
                     {&kAsin, nullptr, mpfr_asin, "arcsin"},
                     {&kAcos, nullptr, mpfr_acos, "arccos"},
                     {nullptr, &XFuncLib::HyperbolicCosine, mpfr_cosh, "cosh"},
                     {nullptr, &XFuncLib::HyperbolicSecant, mpfr_sech, "sech"},
                     {nullptr, &XFuncLib::HyperbolicSine, mpfr_sinh, "sinh"}};
    for (int terms : {0, 1000}) {
        Series(terms);
        for (int type = 0; type < 5; ++type) {
            const int32_t d = DigitsOfType(type, 60);
            Digits(type, d);
            for (const char* x : {"-3e-25", "-1e-1000", "1e-1000", "-1e-3000"}) {
                // On the machine path an angle a double holds gives a double.
                if (!terms && std::string(x) == "-3e-25") continue;
                mpq_class v;
                Num a = Arg(x, type, &v);
                Big xv(25000);
                mpfr_set_q(xv.v, v.get_mpq_t(), MPFR_RNDN);
                for (const auto& fn : functions) {
                    // The option does not touch the hyperbolic functions.
                    if (terms && !fn.f) continue;
                    const std::string what = std::string(fn.name) + "(" + x + ") base type " + std::to_string(type) +
                                             (terms ? " series" : "");
                    Num r(fn.f ? Call(*fn.f, *a) : Num((lib.get()->*fn.h)(a.get())));
                    ASSERT_TRUE(r && r->type == XNumber::TypeExtNumber && r->extNumber) << what;
                    Big truth(25000);
                    fn.mp(truth.v, xv.v, MPFR_RNDN);
                    EXPECT_EQ(tvtest::Value(*r->extNumber), Truncated(truth.v, type, d))
                        << what << " gave " << r->GetText(true, true, 0);
                }
            }
        }
    }
    EXPECT_EQ(issues.Count(), 0u);
}

// At 6,000 places: cos(1e-5000) is 0.999...9 (it showed 1), sin and tan of
// +-1e-5000 on the series path their truncations (they showed 0), series
// arccotan(1e-5000) and arccotanh(+-1e5000) to their last place (one unit
// low).
TEST_F(CircularBoundsTest, TinyAndHugeArgumentsAtSixThousandPlaces) {
    Digits(0, 6000);
    for (int terms : {0, 1000}) {
        Series(terms);
        for (const char* x : {"1e-5000", "-1e-5000"})
            for (const Fn* f : {&kCos, &kSin, &kTan}) ExpectEveryDigit(*f, x, 0, 6000);
    }
    Series(1000);
    ExpectEveryDigit(kAcot, "1e-5000", 0, 6000);
    ExpectEveryDigit(kAtan, "-1e-5000", 0, 6000);
    for (const char* x : {"1e5000", "-1e5000"}) {
        mpq_class v;
        Num a = Arg(x, 0, &v);
        Num r(lib->ArcHyperbolicCotangent(a.get()));
        ASSERT_TRUE(r && r->extNumber) << x;
        // arccoth x = arctanh(1/x)
        Big inv, truth;
        mpq_class iv = 1 / v;
        mpfr_set_q(inv.v, iv.get_mpq_t(), MPFR_RNDN);
        mpfr_atanh(truth.v, inv.v, MPFR_RNDN);
        EXPECT_EQ(tvtest::Value(*r->extNumber), Truncated(truth.v, 0, 6000)) << "arccotanh " << x;
    }
}

// The stop checks a function has made, and the one at which the hook asks
// for a stop.
std::atomic<int> g_stopChecks{0};
std::atomic<int> g_stopAtCheck{0};
void StopAtCheck() {
    if (++g_stopChecks == g_stopAtCheck.load()) tv::digits::KernelRunFlags().stop = true;
}

// A stop request that comes while a series runs ends it with no number:
// the stop is asked for at the second check, once the first has let the
// work begin (2,000 places take terms enough for several checks).
TEST_F(CircularBoundsTest, StopRequestEndsTheSeries) {
    Series(1000);
    Digits(0, 2000);
    tv::digits::SetStopCheckHookForTesting(&StopAtCheck);
    const tvtest::AtScopeEnd unhook([] { tv::digits::SetStopCheckHookForTesting(nullptr); });
    for (const Fn* f : {&kSin, &kCos, &kAtan, &kAsin}) {
        mpq_class v;
        Num x = Arg("0.5", 0, &v);
        tv::digits::KernelRunFlags().stop = false;
        g_stopChecks = 0;
        g_stopAtCheck = 2;
        EXPECT_EQ(Call(*f, *x), nullptr) << f->name;
        EXPECT_GE(g_stopChecks.load(), 2) << f->name;
        // Without the stop the same call gives its number.
        tv::digits::KernelRunFlags().stop = false;
        g_stopAtCheck = 0;
        EXPECT_NE(Call(*f, *x), nullptr) << f->name;
    }
}

}  // namespace
