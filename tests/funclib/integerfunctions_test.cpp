// Integer, combinatorial and statistical functions of the library object.
// References: Python math (factorial, comb, perm, gcd, lcm) and decimal
// ROUND_HALF_UP, written in as literal values.
#include <gmpxx.h>
#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "digits/kernelhooks.h"
#include "funclib/clcoverflowerror.h"
#include "funclib/integerfunctions.h"
#include "funclib/xfunclib.h"
#include "numbers/extnumberoperation.h"
#include "numbers/fractions.h"
#include "numbers/numberoptions.h"
#include "numbers/xnumber.h"
#include "oracle.h"

namespace {

using Num = std::unique_ptr<XNumber>;
using Ext = std::unique_ptr<ExtremNumber>;

Num I(int32_t v) {
    Num n(new XNumber());
    *n = v;
    return n;
}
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
// The plain decimal text of a value (no exponent).
std::string Text(const XNumber* x) { return x ? x->GetText(true, false, 0) : std::string("<none>"); }
// The value's text without trailing fraction zeros ("1.2300" -> "1.23").
std::string Value(std::string t) {
    if (t.find('.') == std::string::npos) return t;
    while (!t.empty() && t.back() == '0') t.pop_back();
    if (!t.empty() && t.back() == '.') t.pop_back();
    return t;
}
std::string Text(const ExtremNumber* x) {
    if (!x) return "<none>";
    std::unique_ptr<char[]> t(ExtNumberOperation::ToText(x, true, false));
    return t ? std::string(t.get()) : std::string("<none>");
}

class IntegerFunctionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        lib = std::make_unique<XFuncLib>();
        g_pXFuncLib = lib.get();
        saved = GetNumberOptions();
        lib->options.DivExact = 20;
        tv::digits::KernelRunFlags().stop = false;
    }
    void TearDown() override {
        GetNumberOptions() = saved;
        tv::digits::KernelRunFlags().stop = false;
        g_pXFuncLib = nullptr;
    }
    double V(XNumber* made) {
        Num owned(made);
        EXPECT_TRUE(owned) << "no number";
        return owned ? owned->GetDouble() : NAN;
    }
    std::unique_ptr<XFuncLib> lib;
    NumberOptions saved;
};

TEST_F(IntegerFunctionsTest, FactorialsOfSmallArguments) {
    struct Case { double n; double expect; } cases[] = {
        {0, 1}, {1, 1}, {5, 120}, {2.5, 6}, {-3, 1}, {12, 479001600}};
    for (const auto& c : cases) EXPECT_EQ(V(lib->Factorial(D(c.n).get())), c.expect) << c.n;
    EXPECT_EQ(V(lib->Factorial(I(10).get())), 3628800);
    EXPECT_EQ(V(lib->DoubleFactorial(I(5).get())), 15);
    EXPECT_EQ(V(lib->DoubleFactorial(I(6).get())), 48);
    EXPECT_EQ(V(lib->DoubleFactorial(I(0).get())), 0);
    EXPECT_EQ(V(lib->MultiFactorial(I(7).get(), I(3).get())), 28);
    EXPECT_EQ(V(lib->SuperFactorial(I(3).get())), 36);
    EXPECT_EQ(V(lib->SuperFactorial(I(0).get())), 0);
    // Order 2: a * a!; order 3: a * prod(i * i!) for i = 1..a.
    EXPECT_EQ(V(lib->FactorialMultiply(I(3).get(), I(2).get())), 18);
    EXPECT_EQ(V(lib->FactorialMultiply(I(3).get(), I(3).get())), 3 * 1 * (2 * 2) * (3 * 6));
    EXPECT_EQ(V(lib->FactorialMultiply(I(4).get(), I(1).get())), 4);
    // A step that never brings the factor down gives no number.
    EXPECT_EQ(Num(lib->MultiFactorial(I(7).get(), I(0).get())), nullptr);
}

TEST_F(IntegerFunctionsTest, LargeFactorialsContinueInExtremeNumbers) {
    // With extreme numbers on, an integer overflow goes on in extreme numbers.
    GetNumberOptions().EnableExtNumber = true;
    GetNumberOptions().overflowIntIndex = 1;
    Num f(lib->Factorial(I(25).get()));
    EXPECT_EQ(Text(f.get()), "15511210043330985984000000");
    Num c(lib->CountCombinations(I(40).get(), I(20).get()));
    EXPECT_EQ(Text(c.get()), "137846528820");
    Num a(lib->Arrangement(I(30).get(), I(12).get()));
    EXPECT_EQ(Text(a.get()), "41430393164160000");
    Ext x(ExtNumberOperation::FromInt(25, 0));
    Ext fx(lib->FactorialExtNumber(x.get()));
    EXPECT_EQ(Text(fx.get()), "15511210043330985984000000");
    Ext zero(ExtNumberOperation::FromInt(0, 0));
    EXPECT_EQ(Text(Ext(lib->FactorialExtNumber(zero.get())).get()), "1");
}

TEST_F(IntegerFunctionsTest, Combinatorics) {
    EXPECT_EQ(V(lib->Arrangement(I(5).get(), I(2).get())), 20);
    EXPECT_EQ(V(lib->Arrangement(I(3).get(), I(3).get())), 6);
    EXPECT_EQ(V(lib->Arrangement(I(2).get(), I(3).get())), 0);
    EXPECT_EQ(V(lib->CountCombinations(I(5).get(), I(2).get())), 10);
    EXPECT_EQ(V(lib->CountCombinations(I(4).get(), I(4).get())), 1);
    {
        Num a = I(4), b = I(2), c = I(2);
        XNumber* list[] = {a.get(), b.get(), c.get()};
        EXPECT_EQ(V(lib->Multinomial(list, 3)), 6);
        Num d = I(5);
        list[0] = d.get();
        EXPECT_EQ(V(lib->Multinomial(list, 3)), 0);
    }
    {
        Num a = I(10), b = I(3), c = I(3), d = I(4);
        XNumber* list[] = {a.get(), b.get(), c.get(), d.get()};
        tv::digits::RecordingLevelSink levels;
        tv::digits::SetKernelLevelSink(&levels);
        EXPECT_EQ(V(lib->Multinomial(list, 4)), 4200);
        tv::digits::SetKernelLevelSink(nullptr);
        const auto events = levels.Events();
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.front().kind, 'P');
        EXPECT_EQ(events.front().a, 19);
        EXPECT_EQ(events.back().kind, 'O');
    }
    EXPECT_EQ(V(lib->Multinomial(nullptr, 0)), 0);
    Num one = I(7);
    XNumber* single[] = {one.get()};
    EXPECT_EQ(V(lib->Multinomial(single, 1)), 1);
}

TEST_F(IntegerFunctionsTest, ProgressionsAndMeans) {
    auto list = [](std::vector<double> v) {
        std::vector<Num> owned;
        for (double d : v) owned.push_back(d == std::floor(d) ? I(int32_t(d)) : D(d));
        return owned;
    };
    auto ptrs = [](std::vector<Num>& v) {
        std::vector<XNumber*> p;
        for (auto& n : v) p.push_back(n.get());
        return p;
    };
    struct Case { std::vector<double> args; int kind; int mode; double expect; } cases[] = {
        {{2, 3, 4}, 0, 0, 11}, {{1, 10, 10}, 0, 1, 55}, {{2, 3, 4}, 1, 0, 54}, {{1, 16, 2}, 1, 1, 15},
        {{2, 4}, 2, 0, 3}, {{2, 8}, 3, 0, 4}, {{3, 4, 5}, 4, 0, 2.5}, {{1, 2, 3, 4}, 2, 0, 2.5},
        {{2, 4, 8}, 3, 0, 4}};
    for (auto& c : cases) {
        auto owned = list(c.args);
        auto p = ptrs(owned);
        const int32_t n = int32_t(p.size());
        XNumber* r = nullptr;
        switch (c.kind) {
        case 0: r = lib->ArithmeticProgression(p.data(), n, c.mode); break;
        case 1: r = lib->GeometricProgression(p.data(), n, c.mode); break;
        case 2: r = lib->Mean(p.data(), n); break;
        case 3: r = lib->GeometricMean(p.data(), n); break;
        case 4: r = lib->Median(p.data(), n); break;
        }
        EXPECT_NEAR(V(r), c.expect, 1e-12) << c.kind << " " << c.mode;
        // The arguments stay as they were.
        for (size_t i = 0; i < c.args.size(); ++i) EXPECT_EQ(owned[i]->GetDouble(), c.args[i]);
    }
    EXPECT_EQ(V(lib->Mean(nullptr, 0)), 0);
    EXPECT_EQ(V(lib->ArithmeticProgression(nullptr, 0, 0)), 0);
    // Too few arguments, a ratio of 1 and sides of no triangle give no number.
    auto two = list({1, 2});
    auto p2 = ptrs(two);
    EXPECT_EQ(Num(lib->ArithmeticProgression(p2.data(), 2, 0)), nullptr);
    auto flat = list({1, 5, 1});
    auto pf = ptrs(flat);
    EXPECT_EQ(Num(lib->GeometricProgression(pf.data(), 3, 1)), nullptr);
    auto bad = list({1, 1, 5});
    auto pb = ptrs(bad);
    EXPECT_EQ(Num(lib->Median(pb.data(), 3)), nullptr);
}

TEST_F(IntegerFunctionsTest, Divisors) {
    EXPECT_EQ(XFuncLib::GcdInt(12, 18), 6);
    EXPECT_EQ(XFuncLib::GcdInt(0, 7), 7);
    EXPECT_EQ(XFuncLib::GcdInt(1071, 462), 21);
    EXPECT_EQ(V(lib->GreatestCommonDivisor(I(1071).get(), I(462).get())), 21);
    Num big1 = T("3298534883328"), big2 = T("3092376453120");  // 2^40*3, 2^35*90
    EXPECT_EQ(V(lib->GreatestCommonDivisor(big1.get(), I(1024).get())), 1024);
    Ext a(ExtNumberOperation::FromText("3298534883328", 0)), b(ExtNumberOperation::FromText("309237645312", 0));
    EXPECT_EQ(Text(Ext(lib->GcdExtNumber(a.get(), b.get())).get()), "103079215104");
    Ext z(ExtNumberOperation::FromInt(0, 0));
    EXPECT_EQ(Text(Ext(lib->GcdExtNumber(z.get(), b.get())).get()), "309237645312");
    struct L { std::vector<int32_t> v; double expect; } lcm[] = {{{4, 6}, 12}, {{3, 6}, 6}, {{4, 6, 10}, 60}, {{7}, 7}};
    for (auto& c : lcm) {
        std::vector<Num> owned;
        std::vector<XNumber*> p;
        for (int32_t v : c.v) owned.push_back(I(v)), p.push_back(owned.back().get());
        EXPECT_EQ(V(lib->LeastCommonMultiple(p.data(), int32_t(p.size()))), c.expect);
    }
    Num zero = I(0), four = I(4), half = D(1.5);
    XNumber* withZero[] = {four.get(), zero.get()};
    EXPECT_EQ(Num(lib->LeastCommonMultiple(withZero, 2)), nullptr);
    XNumber* withFraction[] = {four.get(), half.get()};
    EXPECT_EQ(Num(lib->LeastCommonMultiple(withFraction, 2)), nullptr);
}

// Remainder, gcd and lcm of integers far beyond the machine range, in every
// digit type (Python: the truncating remainder abs(a) % abs(b) with the
// sign of a; math.gcd; math.lcm).
TEST_F(IntegerFunctionsTest, ModGcdLcmOfLargeIntegersAreExact) {
    struct M { const char* a; const char* b; const char* r; } mods[] = {
        {"100000000000000000000", "97", "73"},
        {"10000000000000000000000000000000000000000", "97", "91"},
        {"-100000000000000000000", "97", "-73"},
        {"100000000000000000000", "-97", "73"},
        {"-10000000000000000000000000000000000000000", "-97", "-91"},
        {"10000000000000000000000000000000000000000", "1000000000000000000000000000007",
         "999999999999999999930000000007"},
        {"1267650600228229401496703205376", "717897987691852588770249", "691521709937297972926156"},
        {"-1606938044258990275541962092341162602522202993782792835301376", "42391158275216203514294433202",
         "-42297433651099628568538520494"},
        {"147808829414345923316083210206383297601", "18446744073709551616", "4389419161382147137"},
        {"18446744073709551616", "4294967296", "0"},
        {"1000000000000000000000000000005", "1000000000000000000000000000005", "0"},
        {"97", "100000000000000000000", "97"},
    };
    struct G { const char* a; const char* b; const char* gcd; const char* lcm; } gcds[] = {
        {"1267650600228229401496703205376", "717897987691852588770249", "1",
         "910043815000214977332758527534256632492715260325658624"},  // 2^100, 3^50
        {"23740365100944751214292470060424364032", "559776280769476284889916666460807245070336",
         "4116468447068778161879881089024", "3228323853612739006976010921479440797937799528448"},
        {"2068519589320414804131727032435322653751720110486995343327", "25126429569214840606958715",
         "12157665459056928801", nullptr},
        {"12", "18", "6", "36"},
    };
    for (int32_t type = 0; type <= 4; ++type) {
        for (const auto& c : mods) {
            Ext a(ExtNumberOperation::FromText(c.a, type)), b(ExtNumberOperation::FromText(c.b, type));
            EXPECT_EQ(Text(Ext(lib->Mod(a.get(), b.get())).get()), c.r) << c.a << " % " << c.b << " type " << type;
        }
        for (const auto& c : gcds) {
            Ext a(ExtNumberOperation::FromText(c.a, type)), b(ExtNumberOperation::FromText(c.b, type));
            EXPECT_EQ(Text(Ext(lib->GcdExtNumber(a.get(), b.get())).get()), c.gcd) << c.a << " type " << type;
        }
    }
    // The script-number functions on extreme numbers (2^100 and 6^50 as
    // powers) and on large values written as text.
    GetNumberOptions().EnableExtNumber = true;
    auto extreme = [](int32_t v) {
        Num n(new XNumber());
        *n = *Ext(ExtNumberOperation::FromInt(v));
        return n;
    };
    Num hundred = I(100), fifty = I(50);
    Num p(XNumber::Calculate(*extreme(2), *hundred, kOpPower));
    Num q(XNumber::Calculate(*extreme(6), *fifty, kOpPower));
    ASSERT_EQ(p->type, XNumber::TypeExtNumber);
    EXPECT_EQ(Text(Num(lib->GreatestCommonDivisor(p.get(), q.get())).get()), "1125899906842624");
    XNumber* pq[] = {p.get(), q.get()};
    EXPECT_EQ(Text(Num(lib->LeastCommonMultiple(pq, 2)).get()),
              "910043815000214977332758527534256632492715260325658624");  // 2^100 3^50
    for (const auto& c : gcds) {
        Num a = T(c.a), b = T(c.b);
        EXPECT_EQ(Text(Num(lib->GreatestCommonDivisor(a.get(), b.get())).get()), c.gcd) << c.a;
        if (!c.lcm) continue;
        XNumber* ab[] = {a.get(), b.get()};
        EXPECT_EQ(Text(Num(lib->LeastCommonMultiple(ab, 2)).get()), c.lcm) << c.a;
    }
    // Several large elements; a multiple in the int range stays an int.
    Num x = T("100000000000000000000"), y = I(15), z = T("1099511627776");  // 10^20, 15, 2^40
    XNumber* xyz[] = {x.get(), y.get(), z.get()};
    EXPECT_EQ(Text(Num(lib->LeastCommonMultiple(xyz, 3)).get()), "314572800000000000000000000");
    Num four = I(4), ten = I(10), sixInt = I(6);
    XNumber* small[] = {four.get(), sixInt.get(), ten.get()};
    Num m(lib->LeastCommonMultiple(small, 3));
    EXPECT_EQ(m->type, XNumber::TypeInt);
    EXPECT_EQ(Text(m.get()), "60");
}

TEST_F(IntegerFunctionsTest, RoundExtNumberHalfUp) {
    struct Case { const char* x; int n; const char* expect; } cases[] = {
        {"1.2345", 2, "1.23"}, {"1.235", 2, "1.24"}, {"9.995", 2, "10"}, {"2.5", 0, "3"}, {"-2.5", 0, "-3"},
        {"-2.4", 0, "-2"}, {"1250", -2, "1300"}, {"1249", -2, "1200"}, {"7", -1, "10"}, {"7", -2, "0"},
        {"55", -2, "100"}, {"-1.995", 2, "-2"}, {"0.004", 2, "0"}, {"123.456", 5, "123.456"}};
    for (const auto& c : cases) {
        Ext x(ExtNumberOperation::FromText(c.x, 0));
        ExtremNumber* r = XFuncLib::RoundExtNumber(x.get(), c.n);
        Ext owned(r == x.get() ? nullptr : r);
        EXPECT_EQ(Value(Text(r)), c.expect) << c.x << " at " << c.n;
    }
    // 1.2345 at 2 keeps the digit count: the cut digits become zeros.
    Ext x(ExtNumberOperation::FromText("1.2345", 0));
    XFuncLib::RoundExtNumber(x.get(), 2);
    ASSERT_EQ(x->fracCount, 4u);
    EXPECT_EQ(x->fracDigits[2], 0u);
    // Base 16: the first fraction digit 8 rounds up, 7 does not.
    for (uint32_t first : {7u, 8u}) {
        Ext h(new ExtremNumber());
        const NumberDigit ip[] = {3}, fp[] = {first, 15};
        h->SetDigits(ip, 1, fp, 2, 1, 1);
        Ext r(XFuncLib::RoundExtNumber(h.get(), 0));
        ASSERT_TRUE(r);
        ASSERT_EQ(r->intCount, 1u);
        EXPECT_EQ(r->intDigits[0], first >= 8 ? 4u : 3u);
    }
}

// A double is rounded at n digits, half away from zero, on the decimal it
// prints as. Expected values: Python,
//   float(Decimal(repr(x)).quantize(Decimal(1).scaleb(-n), ROUND_HALF_UP))
// (2.675, 1.005, 0.045 and 8.325 lie just below their halves in binary, and
// still round up as written).
TEST_F(IntegerFunctionsTest, RoundDoubleAtTheAskedDigitsHalfAwayFromZero) {
    const struct { double x; int32_t n; double expect; } cases[] = {
        {3.14159, 2, 3.14},  {2.7, 0, 3.0},         {2.675, 2, 2.68},         {-2.5, 0, -3.0},
        {1.005, 2, 1.01},    {0.125, 2, 0.13},      {-0.125, 2, -0.13},       {1250.0, -2, 1300.0},
        {1249.9, -2, 1200.0}, {0.0049, 2, 0.0},     {123456.789, -3, 123000.0}, {1e+20, 2, 1e+20},
        {9.995, 2, 10.0},    {-9.995, 2, -10.0},    {0.5, 0, 1.0},            {1.5e-10, 10, 2e-10},
        {0.045, 2, 0.05},    {8.325, 2, 8.33},      {-0.4, 0, -0.0},          {99999.5, 0, 100000.0},
        {1.7976931348623157e+308, -300, 1.79769313e+308},
    };
    for (const auto& c : cases) {
        Num r(lib->Round(D(c.x).get(), c.n));
        ASSERT_TRUE(r) << c.x;
        EXPECT_EQ(r->type, XNumber::TypeDouble) << c.x;
        EXPECT_EQ(r->GetDouble(), c.expect) << c.x << " at " << c.n;
    }
    // Not a number and the infinities stay as they are.
    EXPECT_TRUE(std::isnan(RoundDoubleDecimal(std::nan(""), 2)));
    EXPECT_EQ(RoundDoubleDecimal(INFINITY, -3), INFINITY);
    EXPECT_EQ(RoundDoubleDecimal(0.0, 2), 0.0);
}

TEST_F(IntegerFunctionsTest, RoundByKind) {
    EXPECT_EQ(V(lib->Round(I(41).get(), 2)), 41);
    Num e = T("3.14159265358979323846");
    Num r(lib->Round(e.get(), 3));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->type, XNumber::TypeExtNumber);
    EXPECT_EQ(Value(Text(r.get())), "3.142");
    EXPECT_EQ(Text(e.get()), "3.14159265358979323846");  // the argument keeps its value
}

// round for every kind of number against Python (gen_round_table.py):
// whole machine numbers rounded before the point in their own kind (or the
// kind that holds the result), doubles as they print, fractions exactly
// (0.12499999999999999999 rounds down at 2 digits, though its double is
// 0.125), extreme numbers on their digits.
struct RoundRow {
    const char* kind;
    const char* x;
    int32_t n;
    const char* expect;
    const char* resultKind;
};
#include "round_table.inc"

Num RoundArgument(const RoundRow& row) {
    const std::string kind = row.kind;
    Num x(new XNumber());
    if (kind == "int") x->SetMachineInt(XNumber::SubInt, std::strtoll(row.x, nullptr, 10));
    else if (kind == "uint") x->SetMachineInt(XNumber::SubUInt, std::strtoll(row.x, nullptr, 10));
    else if (kind == "int64") x->SetMachineInt(XNumber::SubInt64, std::strtoll(row.x, nullptr, 10));
    else if (kind == "uint64") x->SetUInt64(std::strtoull(row.x, nullptr, 10));
    else if (kind == "double") x->SetDouble(std::strtod(row.x, nullptr));
    else if (kind == "intfraction") {
        // "whole numerator denominator", the whole carrying the sign.
        char* end = nullptr;
        const long whole = std::strtol(row.x, &end, 10);
        const long num = std::strtol(end, &end, 10);
        const long den = std::strtol(end, nullptr, 10);
        x->type = XNumber::TypeIntFraction;
        x->intFraction = new IntFraction();
        x->intFraction->whole = static_cast<int32_t>(std::labs(whole));
        x->intFraction->numerator = static_cast<int32_t>(num);
        x->intFraction->denominator = static_cast<int32_t>(den);
        x->intFraction->sign = row.x[0] == '-' ? -1 : 1;
    } else if (kind == "extfraction") {
        Ext e(ExtNumberOperation::FromText(row.x, 0));
        x->type = XNumber::TypeExtFraction;
        x->extFraction = new ExtFraction();
        x->extFraction->SetExtremNumber(e.get());
    } else {
        Ext e(ExtNumberOperation::FromText(row.x, 0));
        *x = *e;
    }
    return x;
}

TEST_F(IntegerFunctionsTest, RoundEveryKindAgainstPython) {
    for (const RoundRow& row : kRoundRows) {
        SCOPED_TRACE(std::string(row.kind) + " " + row.x + " at " + std::to_string(row.n));
        const Num x = RoundArgument(row);
        const Num r(lib->Round(x.get(), row.n));
        ASSERT_TRUE(r);
        const std::string kind = row.resultKind;
        if (kind == "double") {
            EXPECT_EQ(r->type, XNumber::TypeDouble);
            EXPECT_EQ(r->GetDouble(), std::strtod(row.expect, nullptr));
        } else if (kind == "extreme") {
            EXPECT_EQ(r->type, XNumber::TypeExtNumber);
            EXPECT_EQ(Value(Text(r.get())), row.expect);
        } else {
            const int32_t subtype = kind == "int" ? XNumber::SubInt : kind == "uint" ? XNumber::SubUInt
                                  : kind == "int64" ? XNumber::SubInt64 : XNumber::SubUInt64;
            EXPECT_EQ(r->type, XNumber::TypeInt);
            EXPECT_EQ(r->subtype, subtype);
            EXPECT_EQ(Text(r.get()), row.expect);
        }
    }
}

// round counts decimal places in every digit base: an extreme number read
// from a decimal text into base 16, 256, 65536 or 2^32 rounds as the decimal
// it shows, half away from zero, and the rounded decimal is read back into
// that base as its text would be. The rows of the base-10 table above
// (Python's decimal, ROUND_HALF_UP), and the help's cases: round(2.675, 2)
// is 2.68 (in base 16 the number lies just below 2.675), round(1250, -2) is
// 1300, and round(1.7976931348623157e308, -308) is 2E+308 (Python:
// Decimal("1.7976931348623157e308").quantize(Decimal("1e308"), ROUND_HALF_UP)).
TEST_F(IntegerFunctionsTest, RoundExtremeAtDecimalPlacesInEveryBase) {
    lib->options.DigitRightTransform = 60;
    lib->options.TransformAsOptionExact = 0;
    std::vector<RoundRow> rows;
    for (const RoundRow& row : kRoundRows)
        if (std::string(row.kind) == "extreme") rows.push_back(row);
    const std::string max308 = "2" + std::string(308, '0');
    rows.push_back({"extreme", "2.675", 2, "2.68", "extreme"});
    rows.push_back({"extreme", "-2.675", 2, "-2.68", "extreme"});
    rows.push_back({"extreme", "1250", -2, "1300", "extreme"});
    rows.push_back({"extreme", "0.125", 2, "0.13", "extreme"});
    rows.push_back({"extreme", "1.7976931348623157e308", -308, max308.c_str(), "extreme"});
    for (int32_t type = 0; type <= 4; ++type) {
        for (const RoundRow& row : rows) {
            SCOPED_TRACE(std::string(row.x) + " at " + std::to_string(row.n) + " in digit type " +
                         std::to_string(type));
            Ext e(ExtNumberOperation::FromText(row.x, type));
            ASSERT_TRUE(e);
            Num x(new XNumber());
            *x = *e;
            const Num r(lib->Round(x.get(), row.n));
            ASSERT_TRUE(r);
            ASSERT_EQ(r->type, XNumber::TypeExtNumber);
            ASSERT_TRUE(r->extNumber);
            Ext want(ExtNumberOperation::FromText(row.expect, type));
            EXPECT_EQ(r->extNumber->digitType, type);
            EXPECT_EQ(ExtNumberOperation::Compare(r->extNumber, want.get()), 1)
                << Text(r->extNumber) << " for " << row.expect;
        }
    }
}

TEST_F(IntegerFunctionsTest, ConvertToBase) {
    struct Case { const char* x; int b; std::vector<uint32_t> digits; } cases[] = {
        {"255", 16, {15, 15}}, {"100", 10, {1, 0, 0}}, {"7", 10, {7}}, {"1000000", 7, {1, 1, 3, 3, 3, 3, 1, 1}},
        {"255.9", 2, {1, 1, 1, 1, 1, 1, 1, 1}},
        // 2^200 + 1 in base 65536: longer than the division digits.
        {"1606938044258990275541962092341162602522202993782792835301377", 65536,
         {256, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}}};
    for (const auto& c : cases) {
        Ext x(ExtNumberOperation::FromText(c.x, 0)), b(ExtNumberOperation::FromInt(c.b, 0));
        std::vector<ExtremNumber*> out;
        Ext steps(lib->ConvertToBase(x.get(), b.get(), out));
        ASSERT_TRUE(steps) << c.x;
        std::vector<uint32_t> got;
        for (ExtremNumber* d : out) got.push_back(uint32_t(ExtNumberOperation::ToInt(d))), delete d;
        EXPECT_EQ(got, c.digits) << c.x << " in base " << c.b;
        EXPECT_EQ(ExtNumberOperation::ToInt(steps.get()), int32_t(c.digits.size()) - 1);
    }
    Ext x(ExtNumberOperation::FromInt(9, 0)), one(ExtNumberOperation::FromInt(1, 0));
    std::vector<ExtremNumber*> out;
    EXPECT_EQ(Ext(lib->ConvertToBase(x.get(), one.get(), out)), nullptr);
    EXPECT_TRUE(out.empty());
}

TEST_F(IntegerFunctionsTest, PowerInt64ReportsOverflow) {
    EXPECT_EQ(PowerInt64(uint64_t{10}, uint64_t{19}), 10000000000000000000ULL);
    EXPECT_EQ(PowerInt64(uint64_t{7}, uint64_t{0}), 1u);
    EXPECT_EQ(PowerInt64(uint64_t{2}, uint64_t{63}), 1ULL << 63);
    EXPECT_EQ(PowerInt64(uint64_t{1}, uint64_t{1} << 60), 1u);
    try {
        PowerInt64(uint64_t{10}, uint64_t{20});
        FAIL() << "no overflow reported";
    } catch (const clcoverflow_error& e) {
        EXPECT_EQ(std::string(e.what()), "Ошибка переполнения");
        EXPECT_EQ(e.code, 2);
        EXPECT_EQ(e.detail1, 10);
        EXPECT_EQ(uint32_t(e.detail2), uint32_t(10000000000000000000ULL));
    }
    EXPECT_THROW(PowerInt64(uint64_t{2}, uint64_t{64}), clcoverflow_error);
    // k (k-1) ... (k-d) a^(k-d)
    EXPECT_EQ(SeriesTerm(3, 5, 2), 5 * 4 * 3 * 27);
    EXPECT_EQ(SeriesTerm(3, 2, 4), 2 * 1 * 0);
    EXPECT_EQ(SeriesTerm(2, 1, 1), 1 * 0);
    // n = 50, k = 3 (two decimal digits): totals 1, 7, 19, 37 against the
    // rests 50, 49, 42, 23: three terms.
    EXPECT_EQ(CountSeriesTerms(50, 3), 3);
    // k = 1 below the digit count: every term is 0, the rest counts down to 1.
    EXPECT_EQ(CountSeriesTerms(100, 1), 100);
    EXPECT_EQ(CountSeriesTerms(0, 3), 0);
}

TEST_F(IntegerFunctionsTest, StopRequestEndsTheLoopsWithoutANumber) {
    tv::digits::KernelRunFlags().stop = true;
    EXPECT_EQ(Num(lib->Factorial(I(1000000).get())), nullptr);
    Num a = I(1000003), b = I(999983);
    XNumber* list[] = {a.get(), b.get()};
    EXPECT_EQ(Num(lib->LeastCommonMultiple(list, 2)), nullptr);
}

}  // namespace

namespace {

// trunc(v * 10^50) (toward zero) of an MPFR value computed with a wide margin.
mpz_class Scaled50(mpfr_t v) {
    mpfr_t t;
    mpfr_init2(t, 1200);
    mpfr_mul_z(t, v, tvtest::PowZ(0, 50).get_mpz_t(), MPFR_RNDZ);
    mpz_class z;
    mpfr_get_z(z.get_mpz_t(), t, MPFR_RNDZ);
    mpfr_clear(t);
    return z;
}

// floor(result * 10^50) of a result the root kernel made.
mpz_class Ours50(const XNumber* r) {
    EXPECT_TRUE(r && r->type == XNumber::TypeExtNumber && r->extNumber);
    if (!r || !r->extNumber) return -1;
    mpq_class q = tvtest::Value(*r->extNumber) * mpq_class(tvtest::PowZ(0, 50));
    mpz_class z;
    mpz_fdiv_q(z.get_mpz_t(), q.get_num_mpz_t(), q.get_den_mpz_t());
    return z;
}

Num Extreme(const char* text) {
    std::unique_ptr<ExtremNumber> x(ExtNumberOperation::FromText(text, 0));
    Num n(new XNumber());
    *n = *x;
    return n;
}

}  // namespace

TEST_F(IntegerFunctionsTest, MeansAndMedianOfExtremeNumbersTakeTheRootKernel) {
    // Reference: MPFR at 1200 bits, truncated at 50 fraction digits.
    GetNumberOptions().EnableExtNumber = true;
    lib->options.DivExact = 60;
    lib->libOptions.RadExact = 50;
    struct Case { std::vector<const char*> args; bool median; } cases[] = {
        {{"2", "3"}, false},
        {{"12345678901234567890.125", "3", "7.5"}, false},
        {{"98765432109876543210", "0.000123", "17", "2.5", "31"}, false},
        {{"-5", "7", "11"}, false},
        {{"3", "4", "5"}, true},
        {{"123456789012345678901234567890.5", "98765432109876543210987654321", "7"}, true},
    };
    for (const auto& c : cases) {
        std::vector<Num> owned;
        std::vector<XNumber*> p;
        for (const char* a : c.args) {
            owned.push_back(Extreme(a));
            p.push_back(owned.back().get());
        }
        const int32_t n = int32_t(p.size());
        Num r(c.median ? lib->Median(p.data(), n) : lib->GeometricMean(p.data(), n));
        mpfr_t v, a, t;
        mpfr_inits2(1200, v, a, t, static_cast<mpfr_ptr>(nullptr));
        if (c.median) {
            mpfr_set_str(a, c.args[0], 10, MPFR_RNDN);
            mpfr_sqr(v, a, MPFR_RNDN);
            mpfr_set_str(a, c.args[1], 10, MPFR_RNDN);
            mpfr_sqr(t, a, MPFR_RNDN);
            mpfr_add(v, v, t, MPFR_RNDN);
            mpfr_mul_ui(v, v, 2, MPFR_RNDN);
            mpfr_set_str(a, c.args[2], 10, MPFR_RNDN);
            mpfr_sqr(t, a, MPFR_RNDN);
            mpfr_sub(v, v, t, MPFR_RNDN);
            mpfr_div_ui(v, v, 4, MPFR_RNDN);
            mpfr_sqrt(v, v, MPFR_RNDN);
        } else {
            mpfr_set_ui(v, 1, MPFR_RNDN);
            for (const char* x : c.args) {
                mpfr_set_str(a, x, 10, MPFR_RNDN);
                mpfr_mul(v, v, a, MPFR_RNDN);
            }
            mpfr_rootn_ui(v, v, static_cast<unsigned long>(n), MPFR_RNDN);
        }
        mpz_class want = Scaled50(v);
        mpfr_clears(v, a, t, static_cast<mpfr_ptr>(nullptr));
        // Truncation toward zero: a negative root is the negated root of its size.
        mpz_class got = Ours50(r.get());
        EXPECT_EQ(got, want) << c.args[0] << " " << n;
    }
}

// Once the product is an extreme integer the factorial loop multiplies the
// counters between by a product tree: n on both sides of the point where
// that starts (the product becomes extreme after 20 steps and leaves the
// double range after 170, and a short rest is left to the loop),
// fractional and double arguments, every digit type, and the extreme-number
// factorial; GMP's mpz_fac_ui is the reference.
TEST_F(IntegerFunctionsTest, LongFactorialsAgreeWithGmp) {
    GetNumberOptions().EnableExtNumber = true;
    GetNumberOptions().overflowIntIndex = 1;
    GetNumberOptions().overflowDoubleIndex = 0;
    const int32_t savedType = lib->options.TypeNumber;
    auto expectFactorial = [](const ExtremNumber* got, unsigned long n, int32_t type, const std::string& what) {
        mpz_class want;
        mpz_fac_ui(want.get_mpz_t(), n);
        EXPECT_EQ(got->digitType, type) << what << " n=" << n;
        EXPECT_TRUE(tvtest::Value(*got) == mpq_class(want)) << what << " n=" << n << " type " << type;
    };
    for (int32_t type : {0, 1, 4}) {
        lib->options.TypeNumber = type;
        // 21! is the first product past 64-bit integers: from there on the
        // loop runs in extreme numbers.
        for (int32_t n : {21, 22, 36, 37, 38, 40, 170, 172, 186, 187, 188, 203, 1000, 4099}) {
            Num f(lib->Factorial(I(n).get()));
            ASSERT_TRUE(f && f->extNumber) << n;
            expectFactorial(f->extNumber, static_cast<unsigned long>(n), type, "Factorial");
            Ext x(ExtNumberOperation::FromInt(n, type));
            Ext fx(lib->FactorialExtNumber(x.get()));
            ASSERT_TRUE(fx) << n;
            expectFactorial(fx.get(), static_cast<unsigned long>(n), type, "FactorialExtNumber");
        }
        // A fraction counts up to the next integer; a double as an int.
        Num f(lib->Factorial(D(500.5).get()));
        ASSERT_TRUE(f && f->extNumber);
        expectFactorial(f->extNumber, 501, type, "Factorial(500.5)");
        Num g(lib->Factorial(D(600).get()));
        ASSERT_TRUE(g && g->extNumber);
        expectFactorial(g->extNumber, 600, type, "Factorial(600.0)");
        // 300.25 in base 10; the other bases read it without fraction digits
        // (none are asked for by default), so 300.
        Ext x(DigitPrimitives::FromText("300.25", type));
        Ext fx(lib->FactorialExtNumber(x.get()));
        ASSERT_TRUE(fx);
        expectFactorial(fx.get(), type == 0 ? 301 : 300, type, "FactorialExtNumber(300.25)");
    }
    lib->options.TypeNumber = savedType;
    // Without the extreme fallback of double overflows the loop keeps its own
    // result (no number past the double range), as before.
    GetNumberOptions().overflowDoubleIndex = 1;
    Num none(lib->Factorial(I(400).get()));
    ASSERT_TRUE(none);
    EXPECT_EQ(Text(none.get()), "0");
}

// Multifactorials take the same product tree past the double range (a
// stride of k); GMP's mpz_mfac_uiui is the reference.
TEST_F(IntegerFunctionsTest, LongMultiFactorialsAgreeWithGmp) {
    GetNumberOptions().EnableExtNumber = true;
    GetNumberOptions().overflowIntIndex = 1;
    GetNumberOptions().overflowDoubleIndex = 0;
    const int32_t savedType = lib->options.TypeNumber;
    struct Row {
        int32_t n, k;
    };
    const Row rows[] = {{300, 2}, {301, 2}, {330, 2}, {331, 2}, {1000, 3}, {5001, 7}, {2000, 1}, {20000, 150}};
    for (int32_t type : {0, 4}) {
        lib->options.TypeNumber = type;
        for (const Row& row : rows) {
            Num f(row.k == 2 ? lib->DoubleFactorial(I(row.n).get()) : lib->MultiFactorial(I(row.n).get(), I(row.k).get()));
            mpz_class want;
            mpz_mfac_uiui(want.get_mpz_t(), static_cast<unsigned long>(row.n), static_cast<unsigned long>(row.k));
            ASSERT_TRUE(f && f->extNumber) << row.n << " step " << row.k;
            EXPECT_TRUE(tvtest::Value(*f->extNumber) == mpq_class(want)) << row.n << " step " << row.k << " type " << type;
        }
    }
    lib->options.TypeNumber = savedType;
}

// An upper limit replaces a product in the double range by the limit, step
// by step: the counters are multiplied at once only past the double range.
TEST_F(IntegerFunctionsTest, FactorialUnderAnUpperLimitKeepsItsSteps) {
    GetNumberOptions().EnableExtNumber = true;
    GetNumberOptions().overflowIntIndex = 1;
    GetNumberOptions().overflowDoubleIndex = 0;
    Ext limitDigits(DigitPrimitives::FromText(("1" + std::string(200, '0')).c_str(), 0));
    Num limit(new XNumber());
    limit->type = XNumber::TypeExtNumber;
    limit->extNumber = limitDigits.release();
    GetNumberOptions().UseMaxLimit = true;
    GetNumberOptions().LimitMaxNumber = limit.get();
    Num f(lib->Factorial(I(400).get()));
    GetNumberOptions().UseMaxLimit = false;
    GetNumberOptions().LimitMaxNumber = nullptr;
    // Past 10^200 each step multiplies the limit: 10^200 x 400 at the end.
    EXPECT_EQ(Text(f.get()), "4" + std::string(202, '0'));
}

TEST_F(IntegerFunctionsTest, StopEndsALongFactorial) {
    GetNumberOptions().EnableExtNumber = true;
    GetNumberOptions().overflowIntIndex = 1;
    tv::digits::KernelRunFlags().stop = true;
    EXPECT_EQ(Num(lib->Factorial(I(50000).get())), nullptr);
    Ext x(ExtNumberOperation::FromInt(50000, 0));
    EXPECT_EQ(Ext(lib->FactorialExtNumber(x.get())), nullptr);
    tv::digits::KernelRunFlags().stop = false;
}

namespace {

// The digits of a non-negative z in the base of a digit type, most
// significant first (none for zero).
tvtest::Digits DigitsOf(const mpz_class& z, int type) {
    tvtest::Digits d;
    const mpz_class base = tvtest::ZFromU64(tvtest::BaseOf(type));
    for (mpz_class q = z; q != 0; q /= base) d.push_back(static_cast<uint32_t>(mpz_class(q % base).get_ui()));
    std::reverse(d.begin(), d.end());
    return d;
}

// A positive whole extreme number of value z in a digit type, in one of the
// forms a whole number can take: plain, or with an exponent whose mantissa
// keeps some of its low zero digits or puts some digits after the point.
Ext WholeNumber(const mpz_class& z, int type, std::mt19937_64& rng) {
    tvtest::Digits d = DigitsOf(z, type);
    const int form = static_cast<int>(rng() % 4);
    if (form == 0 || d.empty()) return Ext(tvtest::Make(d, {}, d.empty() ? 0 : 1, type).release());
    // Low zero digits can go into the exponent; a positive exponent can also
    // hold digits of the integer part in the mantissa's fraction.
    size_t zeros = 0;
    while (zeros < d.size() - 1 && d[d.size() - 1 - zeros] == 0) ++zeros;
    const size_t folded = zeros ? rng() % (zeros + 1) : 0;
    d.resize(d.size() - folded);
    const size_t inFraction = form == 3 ? rng() % d.size() : 0;
    const auto point = d.end() - static_cast<std::ptrdiff_t>(inFraction);
    tvtest::Digits ip(d.begin(), point), fp(point, d.end());
    while (!fp.empty() && fp.back() == 0) fp.pop_back();
    return Ext(tvtest::Make(ip, fp, 1, type, form == 1 ? 2 : 3, static_cast<int32_t>(folded + inFraction)).release());
}

// The value of an extreme number or a machine int; a marker no divisor
// equals (-1) for any other kind.
mpq_class WholeValue(const XNumber& n) {
    if (n.type == XNumber::TypeExtNumber && n.extNumber) return tvtest::Value(*n.extNumber);
    if (n.type == XNumber::TypeInt) return mpq_class(mpz_class(static_cast<long>(n.IntegerValue())));
    return mpq_class(-1);
}

Num Value(Ext x) {
    Num n(new XNumber());
    *n = *x;
    return n;
}

// nod by its definition: while both are above zero, the greater takes
// its remainder by the other; the result is the sum (the value operators).
Num RemainderLoop(const XNumber& a, const XNumber& b) {
    Num zero = I(0), x(new XNumber(a)), y(new XNumber(b));
    while (x->CompareNumber(*zero, kCmpGreater) && y->CompareNumber(*zero, kCmpGreater)) {
        if (x->CompareNumber(*y, kCmpGreater))
            x.reset(XNumber::Calculate(*x, *y, kOpRemainder));
        else
            y.reset(XNumber::Calculate(*y, *x, kOpRemainder));
    }
    return Num(XNumber::Calculate(*x, *y, kOpAdd));
}

}  // namespace

// gcd of positive whole extreme numbers in every digit type and form, with
// common factors, one dividing the other and equal operands: the value is
// GMP's mpz_gcd; nod gives the value and kind the remainder loop gives
// (checked where that loop is quick), GcdExtNumber the value. Random
// operands, the seed printed.
TEST_F(IntegerFunctionsTest, GcdOfWholeExtremeNumbersIsGmpsInEveryBase) {
    GetNumberOptions().EnableExtNumber = true;
    const uint64_t seed = tvtest::FreshSeed();
    std::mt19937_64 rng(seed);
    gmp_randclass gmp(gmp_randinit_default);
    gmp.seed(static_cast<unsigned long>(seed));
    for (int iter = 0; iter < 250; ++iter) {
        const int type = iter % 5;
        // The default digit type is the numbers' own, as in a script (the
        // remainders' machine ints are read into it).
        lib->options.TypeNumber = type;
        const bool small = iter % 2 == 0;
        auto random = [&](unsigned long bits) { return mpz_class(gmp.get_z_bits(1 + rng() % bits) + 1); };
        const unsigned long bits = small ? 120 : 20000;
        mpz_class a = random(bits), b = random(bits);
        switch (rng() % 5) {
        case 0: {  // a common factor
            const mpz_class c = random(bits / 2);
            a *= c;
            b *= c;
            break;
        }
        case 1: a = b * random(bits / 4); break;  // b divides a
        case 2: b = a; break;
        case 3: a <<= static_cast<unsigned long>(rng() % 64); break;  // low zero digits in the binary bases
        default: break;
        }
        if (rng() % 2) std::swap(a, b);
        mpz_class g;
        mpz_gcd(g.get_mpz_t(), a.get_mpz_t(), b.get_mpz_t());
        const std::string where = "seed " + std::to_string(seed) + " iter " + std::to_string(iter) + " type " +
                                  std::to_string(type);
        Ext ea = WholeNumber(a, type, rng), eb = WholeNumber(b, type, rng);
        Ext ge(lib->GcdExtNumber(ea.get(), eb.get()));
        ASSERT_TRUE(ge) << where;
        ASSERT_EQ(tvtest::Value(*ge), mpq_class(g)) << where;
        Num va = Value(std::move(ea)), vb = Value(std::move(eb));
        Num got(lib->GreatestCommonDivisor(va.get(), vb.get()));
        ASSERT_TRUE(got) << where;
        ASSERT_EQ(WholeValue(*got), mpq_class(g)) << where;
        if (small) {
            // The loop's remainders may leave the divisor with an exponent
            // (1333687616513980 as 133368761651398E+1), which the text
            // without exponent would not show: values are compared.
            Num loop = RemainderLoop(*va, *vb);
            EXPECT_EQ(got->type, loop->type) << where;
            EXPECT_EQ(WholeValue(*loop), mpq_class(g)) << where;
        }
    }
}

// Operands the loop leaves as they are or reduces by its remainders keep
// its results: the sum when one is not above zero, fractions and doubles,
// mixed kinds (the loop's rule; values by hand: the remainders of 7.5 and 2 are
// exact, 1.5 and then 0.5, as those of the doubles 2.5 and 1).
TEST_F(IntegerFunctionsTest, GcdOfSignsZerosAndFractionsFollowsTheRemainderLoop) {
    GetNumberOptions().EnableExtNumber = true;
    struct Row {
        const char* a;
        const char* b;
        bool extreme;
        const char* want;
    } rows[] = {
        {"-12", "18", true, "6"},  {"12", "-18", true, "-6"}, {"-12", "-18", true, "-30"}, {"0", "18", true, "18"},
        {"0", "0", true, "0"},     {"7.5", "2", true, "0.5"}, {"2", "7.5", true, "0.5"},     {"7", "7", true, "7"},
        {"12", "18", false, "6"},  {"2.5", "1", false, "0.5"},
    };
    for (const Row& r : rows) {
        Num a = r.extreme ? Extreme(r.a) : T(r.a), b = r.extreme ? Extreme(r.b) : T(r.b);
        Num got(lib->GreatestCommonDivisor(a.get(), b.get()));
        ASSERT_TRUE(got) << r.a << " " << r.b;
        EXPECT_EQ(Value(Text(got.get())), r.want) << r.a << " " << r.b;
        Num loop = RemainderLoop(*a, *b);
        EXPECT_EQ(got->type, loop->type) << r.a << " " << r.b;
    }
}
