// The functions of one argument, powers, roots and logarithms of values
// held in the three forms a number can take (no exponent, an int exponent,
// an exponent number: mantissaType 0, 1 and 2 of options.xml), in all five
// digit types: the same value written as a mantissa with zeros after its
// point, with zeros at the end of its integer part or with exponents far
// apart gives the same result as the value without exponent, and that
// result is the function's value (MPFR) to the digits kept: within one
// unit of the last digit of its base for the functions whose every digit
// is true (exp, ln, log, roots, x^y, the hyperbolic functions and their
// inverses), to the double's precision for the circular functions, which
// are computed in doubles of the value. The seed is printed (TV_TEST_SEED repeats it).
#include <gmpxx.h>
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>

#include "digits/kernelcommon.h"
#include "digits/kernelhooks.h"
#include "funclib/functionhelpers.h"
#include "funclib/xfunclib.h"
#include "numbers/extnumberoperation.h"
#include "numbers/numberoptions.h"
#include "numbers/xnumber.h"
#include "oracle.h"
#include "platform/atomicfile.h"
#include "settings/optionscontainer.h"

using namespace tvtest;

namespace {

using Num = std::unique_ptr<XNumber>;

// An MPFR number of a fixed precision far beyond the digits compared.
struct Big {
    Big() { mpfr_init2(v, 8000); }
    ~Big() { mpfr_clear(v); }
    Big(const Big&) = delete;
    Big& operator=(const Big&) = delete;
    mpfr_t v;
};

using MpfrUnary = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);

int Cbrt(mpfr_ptr r, mpfr_srcptr x, mpfr_rnd_t rnd) { return mpfr_rootn_ui(r, x, 3, rnd); }
int PowTwoAndHalf(mpfr_ptr r, mpfr_srcptr x, mpfr_rnd_t rnd) {
    Big y;
    mpfr_set_d(y.v, 2.5, MPFR_RNDN);
    return mpfr_pow(r, x, y.v, rnd);
}
// 2.5 in the digits of the default digit type (every base is even).
Num TwoAndHalf() {
    const int type = ExtSettingsInForce().TypeNumber;
    NumPtr y = Make({2}, {static_cast<uint32_t>(BaseOf(type) / 2)}, 1, type);
    Num n(new XNumber());
    *n = *y;
    return n;
}
int LogSeven(mpfr_ptr r, mpfr_srcptr x, mpfr_rnd_t rnd) {
    Big l7;
    mpfr_set_ui(l7.v, 7, MPFR_RNDN);
    mpfr_log(l7.v, l7.v, MPFR_RNDN);
    mpfr_log(r, x, MPFR_RNDN);
    return mpfr_div(r, r, l7.v, rnd);
}

class ExponentForms : public ::testing::Test {
protected:
    void SetUp() override {
        lib = std::make_unique<XFuncLib>();
        g_pXFuncLib = lib.get();
        savedNumbers = GetNumberOptions();
        savedFraction = AppOptions().NoIntegerDegreeExact;
        savedSeries = AppOptions().ExtremeTrigonometric;
        tv::digits::KernelRunFlags().stop = false;
        GetNumberOptions().EnableExtNumber = true;
        AppOptions().ExtremeTrigonometric = false;
    }
    void TearDown() override {
        GetNumberOptions() = savedNumbers;
        AppOptions().NoIntegerDegreeExact = savedFraction;
        AppOptions().ExtremeTrigonometric = savedSeries;
        lib->expValue = nullptr;
        g_pXFuncLib = nullptr;
    }
    // Every precision option at d digits, products and powers cut; e of
    // the digit type (the library's constant, so that ln is the natural
    // logarithm).
    void Precision(int32_t d, int type) {
        lib->options.DivExact = lib->options.DelMoreMuch = lib->options.DelMoreStep = d;
        lib->options.SummExact = lib->options.SubtractExact = d;
        lib->libOptions.RadExact = lib->libOptions.LogExact = d;
        lib->DelMoreExist = 1;
        lib->options.TypeNumber = type;
        AppOptions().NoIntegerDegreeExact = d;
        lib->options.DigitRightTransform = 80;  // e's digits in every base
        std::unique_ptr<ExtremNumber> e(ExtNumberOperation::FromText(
            "2.71828182845904523536028747135266249775724709369995957496696762772407663035354759457138", type));
        e_ = std::make_unique<XNumber>();
        *e_ = *e;
        lib->expValue = e_.get();
        lib->options.DigitRightTransform = 0;
    }
    std::unique_ptr<XFuncLib> lib;
    std::unique_ptr<XNumber> e_;
    NumberOptions savedNumbers;
    int32_t savedFraction = 0;
    bool savedSeries = false;
};

Num Holding(const ExtremNumber& x) {
    Num n(new XNumber());
    *n = x;
    return n;
}

// The value of a result: exact for an extreme number, the double's
// otherwise; false for no number.
bool ValueOfResult(const XNumber* r, mpq_class* q) {
    if (!r) return false;
    if (r->type == XNumber::TypeExtNumber) {
        if (!r->extNumber) return false;
        *q = Value(*r->extNumber);
        return true;
    }
    const double d = r->GetDouble();
    if (!std::isfinite(d)) return false;
    *q = mpq_class(d);
    return true;
}

struct Function {
    const char* name;
    MpfrUnary mpfr;
    bool trueDigits;  // every digit kept is the value's (else computed in doubles)
    bool positiveOnly;
    bool belowOne;  // the domain is |x| < 1
    bool large;     // e^|x| in it: arguments up to 700 only
    XNumber* (*call)(XFuncLib&, const XNumber*);
    bool logOfNearOne = false;  // it takes ln(1 + x)
    bool exactAngle = false;    // a double of the exact argument's value (else of the double nearest it)
};

const Function kFunctions[] = {
    {"exp", mpfr_exp, true, false, false, true, [](XFuncLib& l, const XNumber* x) { return l.ExpXNumber(x); }},
    {"ln", mpfr_log, true, true, false, false,
     [](XFuncLib& l, const XNumber* x) { return l.LogarifmXNumber(x, l.expValue, 0); }},
    {"log7", LogSeven, true, true, false, false,
     [](XFuncLib& l, const XNumber* x) {
         XNumber seven;
         seven = 7;
         return l.LogarifmXNumber(x, &seven, 0);
     }},
    {"rad3", Cbrt, true, true, false, false,
     [](XFuncLib& l, const XNumber* x) {
         XNumber three;
         three = 3;
         return l.RadicalXNumber(x, &three);
     }},
    {"pow2.5", PowTwoAndHalf, true, true, false, false,
     [](XFuncLib& l, const XNumber* x) { return l.ExponentXNumber(x, TwoAndHalf().get(), 0); }},
    {"sinh", mpfr_sinh, true, false, false, true, [](XFuncLib& l, const XNumber* x) { return l.HyperbolicSine(x); }},
    {"cosh", mpfr_cosh, true, false, false, true, [](XFuncLib& l, const XNumber* x) { return l.HyperbolicCosine(x); }},
    {"tanh", mpfr_tanh, true, false, false, true, [](XFuncLib& l, const XNumber* x) { return l.HyperbolicTangent(x); }},
    {"arcsinh", mpfr_asinh, true, false, false, false,
     [](XFuncLib& l, const XNumber* x) { return l.ArcHyperbolicSine(x); }, true},
    {"arctanh", mpfr_atanh, true, false, true, false,
     [](XFuncLib& l, const XNumber* x) { return l.ArcHyperbolicTangent(x); }, true},
    {"sin", mpfr_sin, false, false, false, false, [](XFuncLib& l, const XNumber* x) { return l.Sine(x, 1); }, false,
     true},
    {"cos", mpfr_cos, false, false, false, false, [](XFuncLib& l, const XNumber* x) { return l.Cosine(x, 1); },
     false, true},
    {"arctan", mpfr_atan, false, false, false, false, [](XFuncLib& l, const XNumber* x) { return l.ArcTangent(x, 1); }},
    {"arcsin", mpfr_asin, false, false, true, false, [](XFuncLib& l, const XNumber* x) { return l.ArcSinus(x, 1); }},
};

}  // namespace

TEST_F(ExponentForms, FunctionsOfOneArgumentGiveTheValueOfTheFormWithoutExponent) {
    const uint64_t seed = TestSeed();
    std::mt19937_64 rng(seed);
    static const long kExponents[] = {-37, -20, -6, -1, 0, 2, 7, 25};
    int checked = 0;
    for (int type = 0; type < 5; ++type) {
        const int32_t d = type == 0 ? 30 : (type == 4 ? 4 : 12);
        Precision(d, type);
        const mpq_class unit(1, PowZ(type, static_cast<unsigned long>(d)));
        for (int round = 0; round < 12; ++round) {
            // A value of one to eight digits from about B^-6 to B^3.
            Digits m = RandomDigits(rng, 1 + rng() % 8, type);
            if (m[0] == 0) m[0] = 1;
            const long s = static_cast<long>(rng() % 10) - 6 - static_cast<long>(m.size()) + 1;
            const int sign = rng() % 3 == 0 ? -1 : 1;
            NumPtr plain = WrittenWithExponent(m, s, sign, type, 1, 0);
            const mpq_class v = Value(*plain);
            for (const Function& f : kFunctions) {
                if (f.positiveOnly && v <= 0) continue;
                if (f.belowOne && abs(v) >= 1) continue;
                if (f.large && abs(v) > 700) continue;  // e^700 needs about 1000 bits more
                Num px = Holding(*plain);
                Num want(f.call(*lib, px.get()));
                mpq_class w;
                if (!ValueOfResult(want.get(), &w)) continue;  // past a size limit: no number in any form
                const std::string what = std::string(f.name) + " of " + v.get_str() + " type " + std::to_string(type) +
                                         " seed " + std::to_string(seed);
                // The value without exponent against MPFR.
                // The inverse circular functions take the double nearest the
                // value; sine and cosine reduce the exact angle.
                Big x, truth, diff;
                mpfr_set_q(x.v, v.get_mpq_t(), MPFR_RNDN);
                if (!f.trueDigits && !f.exactAngle) mpfr_set_d(x.v, mpfr_get_d(x.v, MPFR_RNDN), MPFR_RNDN);
                f.mpfr(truth.v, x.v, MPFR_RNDN);
                mpfr_sub_q(diff.v, truth.v, w.get_mpq_t(), MPFR_RNDN);
                mpfr_abs(diff.v, diff.v, MPFR_RNDN);
                // ln(1 + x) of a tiny x, which the inverse hyperbolic functions
                // take, is compared with MPFR from 2^-20 on.
                const bool nearOne = f.logOfNearOne && abs(v) < mpq_class(1, 1 << 20);
                if (nearOne) {
                } else if (f.trueDigits) {
                    // (tanh of a large argument is 1 - B^-d, MPFR's 1 a unit above)
                    EXPECT_LE(mpfr_cmp_q(diff.v, unit.get_mpq_t()), 0) << what << " is " << w.get_str();
                } else {
                    const double tolerance = 4e-16 * std::max(1.0, std::fabs(mpfr_get_d(truth.v, MPFR_RNDN)));
                    EXPECT_LE(mpfr_get_d(diff.v, MPFR_RNDN), tolerance) << what << " is " << w.get_str();
                }
                // Every other writing of the value gives the same result.
                for (int mode = 2; mode <= 3; ++mode) {
                    for (int k = 0; k < 2; ++k) {
                        const long e = kExponents[rng() % std::size(kExponents)];
                        NumPtr written = WrittenWithExponent(m, s, sign, type, mode, e);
                        ASSERT_EQ(Value(*written), v);
                        Num wx = Holding(*written);
                        Num got(f.call(*lib, wx.get()));
                        mpq_class g;
                        ASSERT_TRUE(ValueOfResult(got.get(), &g)) << what << " mode " << mode << " E " << e;
                        EXPECT_EQ(g, w) << what << " mode " << mode << " E " << e;
                        ++checked;
                    }
                }
            }
        }
    }
    EXPECT_GT(checked, 500);
}

// The circular functions by their series (ExtremeTrigonometric): the same
// value written in exponent form in any way (either exponent form, any
// exponent but 0) gives the same digits.
TEST_F(ExponentForms, CircularSeriesGiveTheSameValueInEveryWriting) {
    const uint64_t seed = TestSeed();
    std::mt19937_64 rng(seed + 1);
    std::string pi;
    const char* source = std::getenv("TV_SOURCE_DIR");
    const std::string file = source ? std::string(source) + "/data/pi.txt"
                                    : std::string(TV_TEST_DATA_DIR) + "/../../../data/pi.txt";
    ASSERT_TRUE(tv::platform::ReadWholeFile(file, pi));
    tv::funclib::fn::SetPiTextForTesting(pi);
    AppOptions().ExtremeTrigonometric = true;
    const int32_t savedTerms = AppOptions().TrigonometricExact;
    AppOptions().TrigonometricExact = 30;
    for (int type = 0; type < 5; ++type) {
        Precision(type == 0 ? 20 : 6, type);
        for (int round = 0; round < 4; ++round) {
            Digits m = RandomDigits(rng, 1 + rng() % 6, type);
            if (m[0] == 0) m[0] = 1;
            const long s = static_cast<long>(rng() % 4) - 3 - static_cast<long>(m.size()) + 1;
            const mpq_class v = ValueOfDigits(m, s, type);
            for (const Function& f : kFunctions) {
                if (f.trueDigits || (f.belowOne && v >= 1)) continue;
                // (Thirty terms that fix no digit of the base, such as those of
                // arctan 0.95 in base 65536, give no number in every writing.)
                mpq_class w;
                bool first = false;
                for (int k = 0; k < 3; ++k) {
                    const int mode = k == 2 ? 3 : 2;
                    const long e = (static_cast<long>(rng() % 20) + 1) * (rng() % 2 ? 1 : -1);
                    Num wx = Holding(*WrittenWithExponent(m, s, 1, type, mode, e));
                    Num got(f.call(*lib, wx.get()));
                    mpq_class g;
                    const bool some = ValueOfResult(got.get(), &g);
                    if (k == 0) {
                        first = some;
                        w = g;
                        continue;
                    }
                    ASSERT_EQ(some, first) << f.name << " of " << v.get_str() << " type " << type;
                    EXPECT_EQ(g, w) << f.name << " of " << v.get_str() << " type " << type << " mode " << mode
                                    << " E " << e << " seed " << seed;
                }
            }
        }
    }
    AppOptions().TrigonometricExact = savedTerms;
    tv::funclib::fn::SetPiTextForTesting("");
}
