// The inverse hyperbolic functions in extreme digits: 50 and 500 logarithm
// digits of each function at several arguments, truncated toward zero,
// against mpmath (gen_inverse_hyperbolic_table.py); every digit is the
// function's own.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "digits/kernelhooks.h"
#include "funclib/xfunclib.h"
#include "numbers/extnumberoperation.h"
#include "numbers/numberoptions.h"
#include "numbers/xnumber.h"

namespace {

struct Row {
    const char* function;
    const char* argument;
    int32_t digits;
    const char* expected;
};

#include "inverse_hyperbolic_table.inc"

using Num = std::unique_ptr<XNumber>;
using Function = XNumber* (XFuncLib::*)(const XNumber*);

Function FunctionNamed(const char* name) {
    const struct {
        const char* name;
        Function f;
    } functions[] = {{"arcsinh", &XFuncLib::ArcHyperbolicSine},     {"arccosh", &XFuncLib::ArcHyperbolicCosine},
                     {"arctanh", &XFuncLib::ArcHyperbolicTangent},  {"arccotanh", &XFuncLib::ArcHyperbolicCotangent},
                     {"arcsech", &XFuncLib::ArcHyperbolicSecant},   {"arccosech", &XFuncLib::ArcHyperbolicCosecant}};
    for (const auto& f : functions)
        if (std::strcmp(f.name, name) == 0) return f.f;
    return nullptr;
}

// An extreme number of the default digit type read from decimal text.
Num Extreme(const char* text) {
    std::unique_ptr<ExtremNumber> x(ExtNumberOperation::FromText(text));
    Num n(new XNumber());
    *n = *x;
    return n;
}

// The value's decimal digits as they stand in its arrays ("-", integer
// digits or 0, and the fraction digits after a point).
std::string Digits(const XNumber* n) {
    if (!n || n->type != XNumber::TypeExtNumber || !n->extNumber) return "<no extreme number>";
    const ExtremNumber& x = *n->extNumber;
    if (x.digitType != 0 || x.exponentMode != kMantissaNone) return "<not plain decimal>";
    std::string t = x.sign < 0 ? "-" : "";
    for (uint32_t i = 0; i < x.intCount; ++i) t += char('0' + x.intDigits[i]);
    if (x.intCount == 0) t += '0';
    if (x.fracCount > 0) t += '.';
    for (uint32_t i = 0; i < x.fracCount; ++i) t += char('0' + x.fracDigits[i]);
    return t;
}

class InverseHyperbolicDigits : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = GetNumberOptions();
        GetNumberOptions().EnableExtNumber = true;
        g_pXFuncLib = &lib_;
        lib_.expValue = Extreme(kEDigits).release();  // the library owns its e
        tv::digits::KernelRunFlags().stop = false;
    }
    void TearDown() override {
        g_pXFuncLib = nullptr;
        GetNumberOptions() = saved_;
    }
    XFuncLib lib_;
    NumberOptions saved_;
};

TEST_F(InverseHyperbolicDigits, EveryDigitAgainstMpmath) {
    for (const Row& r : kRows) {
        Function f = FunctionNamed(r.function);
        ASSERT_NE(f, nullptr) << r.function;
        lib_.libOptions.LogExact = r.digits;
        // The other precision options stay small and their cuts on: the
        // functions choose their own working digits.
        lib_.libOptions.RadExact = 10;
        lib_.options.DivExact = 10;
        lib_.DelMoreExist = 1;
        lib_.options.DelMoreMuch = 10;
        lib_.options.SummExact = 10;
        lib_.options.SubtractExact = 10;
        Num x = Extreme(r.argument);
        Num result((lib_.*f)(x.get()));
        EXPECT_EQ(Digits(result.get()), r.expected) << r.function << "(" << r.argument << ") to " << r.digits;
    }
}

TEST_F(InverseHyperbolicDigits, MachineIntegersGiveExtremeDigitsToo) {
    lib_.libOptions.LogExact = 50;
    Num three(new XNumber());
    *three = 3;
    Num r(lib_.ArcHyperbolicSine(three.get()));
    EXPECT_EQ(Digits(r.get()), "1.81844645923206682348369896356070899378625394276812");  // mpmath, truncated
}

TEST_F(InverseHyperbolicDigits, OwnLogarithmDigitsOfTheArgumentCount) {
    // A number with logarithm digits of its own (setexact) gets them, as ln
    // of that number would.
    lib_.libOptions.LogExact = 10;
    Num x = Extreme("3");
    x->extNumber->ownLogDigits = 50;
    Num r(lib_.ArcHyperbolicCosine(x.get()));
    EXPECT_EQ(Digits(r.get()), "1.76274717403908605046521864995958461805632065652327");  // mpmath, truncated
}

TEST_F(InverseHyperbolicDigits, OutsideTheDomainNoNumber) {
    lib_.libOptions.LogExact = 50;
    struct Outside {
        Function f;
        const char* argument;
    };
    const Outside outside[] = {{&XFuncLib::ArcHyperbolicCosine, "0.5"},   {&XFuncLib::ArcHyperbolicTangent, "1"},
                               {&XFuncLib::ArcHyperbolicCotangent, "-1"}, {&XFuncLib::ArcHyperbolicSecant, "0"},
                               {&XFuncLib::ArcHyperbolicSecant, "1.5"},   {&XFuncLib::ArcHyperbolicCosecant, "0"}};
    for (const Outside& o : outside) {
        Num x = Extreme(o.argument);
        EXPECT_EQ(Num((lib_.*o.f)(x.get())), nullptr) << o.argument;
    }
}

}  // namespace
