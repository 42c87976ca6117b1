// Circular, hyperbolic and inverse functions of the library object, in the
// machine path and in the series path, against MPFR.
#include <gmpxx.h>
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "digits/kernelhooks.h"
#include "funclib/functionhelpers.h"
#include "funclib/xfunclib.h"
#include "numbers/extnumberoperation.h"
#include "numbers/numberoptions.h"
#include "numbers/xnumber.h"
#include "platform/atomicfile.h"
#include "oracle.h"
#include "settings/optionscontainer.h"

namespace {

using Num = std::unique_ptr<XNumber>;

Num D(double v) {
    Num n(new XNumber());
    n->SetDouble(v);
    return n;
}
Num T(const char* text) {
    Num n(new XNumber());
    *n = text;
    return n;
}

// An MPFR value of 2000 bits (far beyond every precision compared here).
class Big {
public:
    Big() { mpfr_init2(v, 2000); }
    explicit Big(double d) : Big() { mpfr_set_d(v, d, MPFR_RNDN); }
    explicit Big(const char* s) : Big() { mpfr_set_str(v, s, 10, MPFR_RNDN); }
    ~Big() { mpfr_clear(v); }
    Big(const Big&) = delete;
    Big& operator=(const Big&) = delete;
    double d() const { return mpfr_get_d(v, MPFR_RNDN); }
    mpfr_t v;
};

double Mpfr(double x, int (*f)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t)) {
    Big a(x), r;
    f(r.v, a.v, MPFR_RNDN);
    return r.d();
}

class TrigTest : public ::testing::Test {
protected:
    void SetUp() override {
        lib = std::make_unique<XFuncLib>();
        g_pXFuncLib = lib.get();
        saved = GetNumberOptions();
        savedSeries = AppOptions().ExtremeTrigonometric;
        savedTerms = AppOptions().TrigonometricExact;
        lib->options.DivExact = 60;
        std::string pi;
        const char* source = std::getenv("TV_SOURCE_DIR");
        const std::string file = source ? std::string(source) + "/data/pi.txt"
                                        : std::string(TV_TEST_DATA_DIR) + "/../../../data/pi.txt";
        ASSERT_TRUE(tv::platform::ReadWholeFile(file, pi));
        tv::funclib::fn::SetPiTextForTesting(pi);
        tv::digits::KernelRunFlags().stop = false;
    }
    void TearDown() override {
        GetNumberOptions() = saved;
        AppOptions().ExtremeTrigonometric = savedSeries;
        AppOptions().TrigonometricExact = savedTerms;
        tv::funclib::fn::SetPiTextForTesting("");
        tv::digits::KernelRunFlags().stop = false;
        g_pXFuncLib = nullptr;
    }
    void Series(int32_t terms) {
        AppOptions().ExtremeTrigonometric = true;
        AppOptions().TrigonometricExact = terms;
    }
    // The double value of a result the caller owns; NaN for no number.
    static double V(XNumber* made) {
        Num owned(made);
        return owned ? owned->GetDouble() : NAN;
    }
    std::unique_ptr<XFuncLib> lib;
    NumberOptions saved;
    bool savedSeries = false;
    int32_t savedTerms = 0;
};

TEST_F(TrigTest, MachinePathUsesTheLibraryFunctions) {
    for (double x : {0.5, -3.0, 100.0, 1e10}) {
        EXPECT_EQ(V(lib->Sine(D(x).get(), 1)), std::sin(x));
        EXPECT_EQ(V(lib->Cosine(D(x).get(), 1)), std::cos(x));
        EXPECT_NEAR(V(lib->Tangent(D(x).get(), 1)), Mpfr(x, mpfr_tan), 1e-15 * std::fabs(Mpfr(x, mpfr_tan)) + 1e-15);
        EXPECT_NEAR(V(lib->Cotangent(D(x).get(), 1)), Mpfr(x, mpfr_cot), 1e-15 * std::fabs(Mpfr(x, mpfr_cot)) + 1e-15);
        EXPECT_NEAR(V(lib->Secant(D(x).get(), 1)), Mpfr(x, mpfr_sec), 1e-15 * std::fabs(Mpfr(x, mpfr_sec)));
        EXPECT_NEAR(V(lib->Cosecant(D(x).get(), 1)), Mpfr(x, mpfr_csc), 1e-15 * std::fabs(Mpfr(x, mpfr_csc)));
    }
    EXPECT_NEAR(V(lib->Sine(D(30).get(), 0)), 0.5, 1e-15);
    EXPECT_NEAR(V(lib->Cosine(D(60).get(), 0)), 0.5, 1e-15);
    EXPECT_EQ(V(lib->Sine(D(1).get(), 7)), 0.0);
    EXPECT_EQ(XFuncLib::Sign(-0.0), 0);
    EXPECT_EQ(XFuncLib::Sign(-5), -1);
    EXPECT_EQ(XFuncLib::Sign(2), 1);
    EXPECT_EQ(XFuncLib::Sign(NAN), -2);
}

TEST_F(TrigTest, SeriesReducesAnyAngleModuloTwoPi) {
    Series(30);
    // Thirty terms on an angle folded into 0 .. pi/2 leave a remainder far
    // below the double rounding of the sum: the result is sin/cos of the
    // exact angle to a few units of the last place.
    for (double x : {0.0, 0.5, 2.0, 4.0, 5.5, 7.0, -1.0, -4.0, -100.0, 1e6, 123456789.123, 1152921504606846976.0,
                     1e22, -3.7e100, 1e300, -1e300}) {
        EXPECT_NEAR(V(lib->Sine(D(x).get())), Mpfr(x, mpfr_sin), 2e-15) << x;
        EXPECT_NEAR(V(lib->Cosine(D(x).get())), Mpfr(x, mpfr_cos), 2e-15) << x;
    }
    EXPECT_NEAR(V(lib->Sine(D(7).get())), 0.6569865987187891, 1e-15);
    EXPECT_NEAR(V(lib->Sine(D(4).get())), -0.7568024953079282, 1e-15);
    EXPECT_NEAR(V(lib->Cosine(D(4).get())), -0.6536436208636119, 1e-15);
    // An extreme-number angle beyond the double range of precision.
    Num big = T("314159265358979323846264338327950288419716939937510.25");
    Big a("314159265358979323846264338327950288419716939937510.25"), s;
    mpfr_sin(s.v, a.v, MPFR_RNDN);
    EXPECT_NEAR(V(lib->Sine(big.get())), s.d(), 2e-15);
    // The quotients follow.
    EXPECT_NEAR(V(lib->Tangent(D(-1e22).get())), Mpfr(-1e22, mpfr_tan), 1e-14 * std::fabs(Mpfr(-1e22, mpfr_tan)));
}

TEST_F(TrigTest, SeriesTermCountAndFolding) {
    // Folding into 0 ... pi/2 gives each quadrant its sign; a few terms show
    // fewer digits (each of them the function's: circularbounds_test).
    Series(8);
    EXPECT_NEAR(V(lib->Sine(D(2).get())), 0.9092974268256817, 1e-5);
    EXPECT_NEAR(V(lib->Cosine(D(2).get())), -0.4161468365471424, 1e-5);
    EXPECT_NEAR(V(lib->Sine(D(4).get())), -0.7568024953079282, 1e-5);
    EXPECT_NEAR(V(lib->Cosine(D(4).get())), -0.6536436208636119, 1e-5);
    EXPECT_NEAR(V(lib->Sine(D(5.5).get())), -0.7055403255703919, 1e-5);
    EXPECT_NEAR(V(lib->Cosine(D(5.5).get())), 0.7086697742912600, 1e-5);
    // Many terms: every digit kept.
    GetNumberOptions().EnableExtNumber = true;
    Series(200);
    EXPECT_NEAR(V(lib->Sine(D(1.25).get())), Mpfr(1.25, mpfr_sin), 2e-15);
}

TEST_F(TrigTest, AngleBeyondTheDigitsOfPiGivesNoNumber) {
    Series(20);
    lib->options.DivExact = 20;
    tv::funclib::fn::SetPiTextForTesting("3.14159265358979323846264338327950288419716939937510");
    EXPECT_NEAR(V(lib->Sine(D(10).get())), std::sin(10.0), 2e-15);
    EXPECT_EQ(Num(lib->Sine(D(1e20).get())), nullptr);
    EXPECT_EQ(Num(lib->Tangent(D(1e20).get())), nullptr);
    EXPECT_EQ(Num(lib->Sine(D(INFINITY).get())), nullptr);
}

TEST_F(TrigTest, StopRequestEndsTheSeries) {
    // The reduction's kernels end on the request: no number to go on with.
    Series(30);
    tv::digits::KernelRunFlags().stop = true;
    EXPECT_EQ(Num(lib->Sine(D(0.5).get())), nullptr);
    EXPECT_EQ(Num(lib->Cosine(D(0.5).get())), nullptr);
    // So do the inverse series.
    EXPECT_EQ(Num(lib->ArcTangent(D(0.5).get())), nullptr);
}

TEST_F(TrigTest, HyperbolicFunctionsFollowTheirFormulas) {
    EXPECT_EQ(V(lib->HyperbolicCosine(D(0).get())), 1.0);
    EXPECT_EQ(V(lib->HyperbolicTangent(D(0).get())), 0.0);
    struct F { XNumber* (XFuncLib::*fn)(const XNumber*); int (*ref)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t); };
    const F fns[] = {{&XFuncLib::HyperbolicSine, mpfr_sinh}, {&XFuncLib::HyperbolicCosine, mpfr_cosh},
                     {&XFuncLib::HyperbolicTangent, mpfr_tanh}, {&XFuncLib::HyperbolicCotangent, mpfr_coth},
                     {&XFuncLib::HyperbolicSecant, mpfr_sech}, {&XFuncLib::HyperbolicCosecant, mpfr_csch}};
    for (double x : {0.75, -2.0, 10.0, -30.0}) {
        // P = e^x carries a relative error of about |x| ulp; the sums and
        // quotients of P and 1/P keep it.
        const double scale = std::exp(std::fabs(x));
        for (const F& f : fns) {
            const double want = Mpfr(x, f.ref);
            const double tol = (std::fabs(x) + 4) * 4e-16 * std::max(std::fabs(want), 1.0) * (f.ref == mpfr_sinh || f.ref == mpfr_csch ? 1.0 : 1.0);
            EXPECT_NEAR(V((lib.get()->*f.fn)(D(x).get())), want, tol * (std::fabs(x) < 1 ? scale * 4 : 1)) << x;
        }
    }
}

TEST_F(TrigTest, InverseCircularMachinePath) {
    EXPECT_EQ(V(lib->ArcSinus(D(0.5).get())), 0.5235987755982989);
    EXPECT_NEAR(V(lib->ArcSinus(D(0.5).get(), 0)), 30, 1e-13);
    EXPECT_EQ(V(lib->ArcSinus(D(0.5).get(), 3)), 0.0);
    EXPECT_EQ(V(lib->ArcCosinus(D(1).get())), 0.0);
    EXPECT_NEAR(V(lib->ArcCotangent(D(0).get())), M_PI / 2, 1e-16);
    EXPECT_NEAR(V(lib->ArcTangent(D(-3).get())), Mpfr(-3, mpfr_atan), 1e-16);
    EXPECT_NEAR(V(lib->ArcSecant(D(2).get())), M_PI / 3, 1e-15);
    EXPECT_NEAR(V(lib->ArcSecant(D(-2).get())), 2 * M_PI / 3, 1e-15);
    EXPECT_NEAR(V(lib->ArcSecant(D(-1).get())), M_PI, 1e-15);
    EXPECT_TRUE(std::isnan(V(lib->ArcSecant(D(0.5).get()))));
    EXPECT_NEAR(V(lib->ArcCosecant(D(2).get())), M_PI / 6, 1e-15);
    EXPECT_NEAR(V(lib->ArcCosecant(D(-2).get())), -M_PI / 6, 1e-15);
    // At +-1 the angle is +-pi/2.
    EXPECT_NEAR(V(lib->ArcCosecant(D(1).get())), M_PI / 2, 1e-15);
    EXPECT_NEAR(V(lib->ArcCosecant(D(-1).get())), -M_PI / 2, 1e-15);
    Num r(lib->ArcCosecant(D(0.5).get()));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->GetDouble(), 0.0);
    EXPECT_EQ(r->reservedFlag, 1);  // the undefined flag
}

TEST_F(TrigTest, InverseCircularSeries) {
    Series(1);
    EXPECT_EQ(V(lib->ArcSinus(D(0.5).get())), 0.5);
    // Three terms, 0.5 + 0.5^3/6 + 3 0.5^5/40 = 0.52318, leave a rest of up to
    // 5e-4: the places they fix of arcsin(0.5) = 0.5235987...
    Series(3);
    EXPECT_EQ(V(lib->ArcSinus(D(0.5).get())), 0.523);
    // Two terms of arctan(1) (1 - 1/3, the rest up to 1/5) fix no digit.
    Series(2);
    EXPECT_EQ(Num(lib->ArcTangent(D(1).get())), nullptr);
    Series(40);
    for (double x : {0.3, -0.45, 0.0}) {
        EXPECT_NEAR(V(lib->ArcSinus(D(x).get())), Mpfr(x, mpfr_asin), 1e-15) << x;
        EXPECT_NEAR(V(lib->ArcTangent(D(x).get())), Mpfr(x, mpfr_atan), 1e-15) << x;
        EXPECT_NEAR(V(lib->ArcCosinus(D(x).get())), Mpfr(x, mpfr_acos), 1e-15) << x;
        Big a(x), r, h;
        mpfr_atan(r.v, a.v, MPFR_RNDN);
        mpfr_const_pi(h.v, MPFR_RNDN);
        mpfr_div_ui(h.v, h.v, 2, MPFR_RNDN);
        mpfr_sub(r.v, h.v, r.v, MPFR_RNDN);
        EXPECT_NEAR(V(lib->ArcCotangent(D(x).get())), r.d(), 1e-15) << x;
    }
    // Outside |x| <= 1 the arcsine has no value; the arctangent is
    // sign(x) pi/2 - arctan(1/x), its series of 1/x.
    EXPECT_EQ(Num(lib->ArcSinus(D(1.5).get())), nullptr);
    EXPECT_EQ(Num(lib->ArcCosinus(D(3).get())), nullptr);
    EXPECT_NEAR(V(lib->ArcTangent(D(-2).get())), Mpfr(-2, mpfr_atan), 1e-15);
    // 40 terms of arctan(1/1.01) leave up to 0.0055: the first place of
    // arccotan(1.01) = 0.78042...
    EXPECT_EQ(V(lib->ArcCotangent(D(1.01).get())), 0.7);
}

TEST_F(TrigTest, InverseSeriesRunsInExtremeNumbersForExtremeArguments) {
    GetNumberOptions().EnableExtNumber = true;
    Series(40);
    Num x = T("0.30000000000000000000");
    Num r(lib->ArcTangent(x.get()));
    ASSERT_TRUE(r);
    ASSERT_EQ(r->type, XNumber::TypeExtNumber);
    // 40 terms of the arctangent at 0.3 leave a remainder below 0.3^81/81;
    // every quotient is cut at 60 digits.
    Big want("0.3"), got(r->GetText(true, false, 0).c_str()), diff;
    mpfr_atan(want.v, want.v, MPFR_RNDN);
    mpfr_sub(diff.v, got.v, want.v, MPFR_RNDN);
    EXPECT_LT(std::fabs(diff.d()), 1e-40) << r->GetText(true, false, 0);
}

// arcsin and arctan (and so arccos and arccotan) of an extreme argument
// far below the quotient digits on the series path: the value of the
// series, decided from its first term (x, then x minus or plus less than
// |x|^3), truncated to the quotient digits in the argument's base, at once
// instead of after thousands of powers of the argument that each grow
// longer (1e-3320 ran for minutes); arcsinh and arctanh of one the same
// way to the logarithm digits (their logarithm of 1 + x could miss a
// boundary x lies a cube of itself away from: arctanh(3e-30) showed
// 2.999...). Every base (the digits kept reach
// about 10^-150 in each), every exponent form of the text, both signs;
// MPFR on the exact value of the number read. Where |x|^3 reaches the
// digits kept, the series is summed. The machine path gives the same for
// an argument below the range of doubles (a subnormal one among them),
// whose double would make arcsin and arctan 0.
TEST_F(TrigTest, InverseSeriesOfTinyArgumentsInEveryBaseAndForm) {
    GetNumberOptions().EnableExtNumber = true;
    const int32_t savedPi = AppOptions().PiCount;
    AppOptions().PiCount = 200;
    const char* cases[] = {"1e-1000", "-1e-3320", "3e-60", "-7.25e-71", "1e-140", "-7.25e-315", "3e-400"};
    for (int pass = 0; pass < 2; ++pass)
    for (int type = 0; type < 5; ++type) {
        if (pass == 0) Series(1000);
        else AppOptions().ExtremeTrigonometric = false;
        const int32_t d = static_cast<int32_t>(std::ceil(150 / std::log10(static_cast<double>(tvtest::BaseOf(type)))));
        lib->options.DivExact = d;
        lib->libOptions.LogExact = d;
        for (int32_t form : {1, 2, 3}) {
            lib->options.TypeNumber = type;
            lib->options.mantissaType = form;
            lib->options.DigitRightTransform = 2 * d;
            for (const char* text : cases) {
                if (pass == 1 && std::fabs(std::atof(text)) >= 2.2250738585072014e-308) continue;
                const std::string where = std::string(text) + " base " + std::to_string(type) + " form " +
                                          std::to_string(form) + (pass == 0 ? " series" : " machine path");
                tvtest::NumPtr read(ExtNumberOperation::FromText(text, type));
                ASSERT_TRUE(read) << where;
                const mpq_class v = tvtest::Value(*read);
                XNumber x;
                x = *read;
                struct Fn {
                    const char* name;
                    std::function<XNumber*(const XNumber*)> ours;
                    int (*mp)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);
                } fns[] = {
                    {"arcsin", [&](const XNumber* v) { return lib->ArcSinus(v); }, mpfr_asin},
                    {"arctan", [&](const XNumber* v) { return lib->ArcTangent(v); }, mpfr_atan},
                    {"arcsinh", [&](const XNumber* v) { return lib->ArcHyperbolicSine(v); }, mpfr_asinh},
                    {"arctanh", [&](const XNumber* v) { return lib->ArcHyperbolicTangent(v); }, mpfr_atanh},
                };
                for (const Fn& fn : fns) {
                    Num r(fn.ours(&x));
                    ASSERT_TRUE(r && r->type == XNumber::TypeExtNumber && r->extNumber) << fn.name << " " << where;
                    // MPFR far past the digits kept, truncated toward zero.
                    Big a, f;
                    mpfr_set_q(a.v, v.get_mpq_t(), MPFR_RNDN);
                    fn.mp(f.v, a.v, MPFR_RNDN);
                    const mpz_class scale = tvtest::PowZ(type, static_cast<unsigned long>(d));
                    mpfr_mul_z(f.v, f.v, scale.get_mpz_t(), MPFR_RNDN);
                    mpz_class truth;
                    mpfr_get_z(truth.get_mpz_t(), f.v, MPFR_RNDZ);
                    mpq_class want(truth, scale);
                    want.canonicalize();
                    EXPECT_EQ(tvtest::Value(*r->extNumber), want) << fn.name << " " << where;
                }
                // The complements are pi / 2 less these (the library's pi of
                // 200 digits, base 10).
                if (type != 0) continue;
                Big a, want, diff;
                mpfr_set_q(a.v, v.get_mpq_t(), MPFR_RNDN);
                mpfr_acos(want.v, a.v, MPFR_RNDN);
                Num co(lib->ArcCosinus(&x));
                ASSERT_TRUE(co) << where;
                Big got(co->GetText(true, true, 0).c_str());
                mpfr_sub(diff.v, got.v, want.v, MPFR_RNDN);
                EXPECT_LT(std::fabs(diff.d()), 1e-140) << "arccos " << where;
            }
        }
    }
    lib->options.TypeNumber = 0;
    lib->options.mantissaType = 1;
    lib->options.DivExact = 60;
    Series(1000);
    // Where |x|^3 reaches the digits kept, the series is summed: 1e-15 at
    // 60 digits, its terms cut at 60 digits.
    tvtest::NumPtr small(ExtNumberOperation::FromText("1e-15", 0));
    XNumber x;
    x = *small;
    Num r(lib->ArcTangent(&x));
    ASSERT_TRUE(r);
    Big want("1e-15"), got(r->GetText(true, true, 0).c_str()), diff;
    mpfr_atan(want.v, want.v, MPFR_RNDN);
    mpfr_sub(diff.v, got.v, want.v, MPFR_RNDN);
    EXPECT_LT(std::fabs(diff.d()), 1e-58) << r->GetText(true, true, 0);
    AppOptions().PiCount = savedPi;
}

TEST_F(TrigTest, InverseHyperbolicFunctionsAndTheirDomains) {
    EXPECT_EQ(V(lib->ArcHyperbolicSine(D(0).get())), 0.0);
    EXPECT_EQ(V(lib->ArcHyperbolicCosine(D(1).get())), 0.0);
    EXPECT_EQ(V(lib->ArcHyperbolicTangent(D(0).get())), 0.0);
    EXPECT_EQ(V(lib->ArcHyperbolicSecant(D(1).get())), 0.0);
    EXPECT_NEAR(V(lib->ArcHyperbolicCosecant(D(1).get())), std::log(1 + std::sqrt(2.0)), 1e-15);
    auto acoth = [](mpfr_ptr r, mpfr_srcptr x, mpfr_rnd_t m) {
        mpfr_t inv;
        mpfr_init2(inv, 2000);
        mpfr_ui_div(inv, 1, x, m);
        int k = mpfr_atanh(r, inv, m);
        mpfr_clear(inv);
        return k;
    };
    auto asech = [](mpfr_ptr r, mpfr_srcptr x, mpfr_rnd_t m) {
        mpfr_t inv;
        mpfr_init2(inv, 2000);
        mpfr_ui_div(inv, 1, x, m);
        int k = mpfr_acosh(r, inv, m);
        mpfr_clear(inv);
        return k;
    };
    auto acsch = [](mpfr_ptr r, mpfr_srcptr x, mpfr_rnd_t m) {
        mpfr_t inv;
        mpfr_init2(inv, 2000);
        mpfr_ui_div(inv, 1, x, m);
        int k = mpfr_asinh(r, inv, m);
        mpfr_clear(inv);
        return k;
    };
    struct Case { XNumber* (XFuncLib::*fn)(const XNumber*); int (*ref)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t); double x; };
    const Case cases[] = {{&XFuncLib::ArcHyperbolicSine, mpfr_asinh, 2.5}, {&XFuncLib::ArcHyperbolicSine, mpfr_asinh, 0.75},
                          {&XFuncLib::ArcHyperbolicCosine, mpfr_acosh, 3.0}, {&XFuncLib::ArcHyperbolicTangent, mpfr_atanh, -0.6},
                          {&XFuncLib::ArcHyperbolicCotangent, acoth, 1.7}, {&XFuncLib::ArcHyperbolicCotangent, acoth, -4.0},
                          {&XFuncLib::ArcHyperbolicSecant, asech, 0.4}, {&XFuncLib::ArcHyperbolicCosecant, acsch, 0.5},
                          {&XFuncLib::ArcHyperbolicCosecant, acsch, -3.0}};
    for (const Case& c : cases) {
        const double want = Mpfr(c.x, c.ref);
        EXPECT_NEAR(V((lib.get()->*c.fn)(D(c.x).get())), want, 4e-15 * std::max(1.0, std::fabs(want))) << c.x;
    }
    // Outside the domains: no number.
    const Case outside[] = {{&XFuncLib::ArcHyperbolicCosine, nullptr, 0.5},  {&XFuncLib::ArcHyperbolicCosine, nullptr, -2},
                            {&XFuncLib::ArcHyperbolicTangent, nullptr, 1},   {&XFuncLib::ArcHyperbolicTangent, nullptr, -1.5},
                            {&XFuncLib::ArcHyperbolicCotangent, nullptr, 1}, {&XFuncLib::ArcHyperbolicCotangent, nullptr, 0.2},
                            {&XFuncLib::ArcHyperbolicSecant, nullptr, 0},    {&XFuncLib::ArcHyperbolicSecant, nullptr, 1.5},
                            {&XFuncLib::ArcHyperbolicSecant, nullptr, -0.5}, {&XFuncLib::ArcHyperbolicCosecant, nullptr, 0}};
    for (const Case& c : outside) EXPECT_EQ(Num((lib.get()->*c.fn)(D(c.x).get())), nullptr) << c.x;
}

}  // namespace
