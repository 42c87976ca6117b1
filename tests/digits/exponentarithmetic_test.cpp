// Arithmetic in the three forms a number can take (no exponent, an int
// exponent, an exponent number: mantissaType 0, 1 and 2 of options.xml), in
// all five digit types, against exact GMP rationals; the seed is printed
// (TV_TEST_SEED repeats it).
//
// Running sums and differences: plain sums, sums written into the left
// operand (SummationInPlace), s + s and s - s, zeros (-0 among them), mixed
// exponents and literals whose mantissa ends in zeros. A result keeps the
// addition's (subtraction's) digits after its value's point, and when both
// operands carry an exponent each is cut to those digits first.
//
// Products, quotients, remainders and integer powers of one value written
// in many ways: a mantissa with zeros after its point (0.0000005e6), with
// zeros at the end of its integer part (5000000e-7), with exponents far
// apart, or without exponent. Whatever the form, the result is the one the
// rules give the values: a product exact, cut to the multiplication's
// digits after its value's point (not when a factor is 1, -1 or a power of
// the base, or both are whole numbers); a quotient to the fraction digits
// the division's rules give the two values (PlainQuotient); a remainder
// and an integer quotient exact; a power exact, or cut to the
// multiplication's digits when the base has a fraction that is not a power
// of the base nor a pure fraction with more than two zeros after its point,
// a negative power to the division's digits, a first power the base itself.
#include <gmpxx.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>

#include "digits/digitkernels.h"
#include "digits/digitprimitives.h"
#include "digits/kernelcommon.h"
#include "digits/kernelhooks.h"
#include "oracle.h"

using namespace tvtest;

namespace {

class ExponentArithmetic : public ::testing::Test {
protected:
    void SetUp() override {
        lib = std::make_unique<DigitKernels>();
        g_pDigitKernels = lib.get();
        tv::digits::SetKernelReportSink(&report);
    }
    void TearDown() override {
        tv::digits::SetKernelReportSink(nullptr);
        g_pDigitKernels = nullptr;
    }
    std::unique_ptr<DigitKernels> lib;
    tv::digits::RecordingReportSink report;
};

bool HasExponent(const ExtremNumber& x) { return x.exponentMode != kMantissaNone; }

// What a + b (subtract: a - b) must give. A zero operand gives the other one
// as it is. Otherwise the signs decide whether magnitudes are added (the
// addition's limit) or subtracted (the subtraction's limit); two operands
// that both carry an exponent are cut to the limit first, whether or not
// results are cut; a whole number and a pure fraction without exponents are
// joined uncut.
mpq_class Expected(const ExtremNumber& a, const ExtremNumber& b, bool subtract, const DigitSettings& s) {
    const mpq_class va = Value(a), vb = subtract ? mpq_class(-Value(b)) : Value(b);
    if (vb == 0) return va;
    if (va == 0) return vb;
    const bool add = (va > 0) == (vb > 0);
    const int32_t limit = add ? s.ext.SummExact : s.ext.SubtractExact;
    mpq_class ma = abs(va), mb = abs(vb);
    const int type = a.digitType;
    if (add && !HasExponent(a) && !HasExponent(b)) {
        const auto whole = [](const mpq_class& q) { return q.get_den() == 1; };
        if ((whole(ma) && mb < 1) || (whole(mb) && ma < 1)) return va + vb;
    }
    if (HasExponent(a) && HasExponent(b)) {
        ma = Truncated(ma, type, limit);
        mb = Truncated(mb, type, limit);
    }
    mpq_class r = add ? mpq_class(ma + mb) : mpq_class(abs(ma - mb));
    if (s.DelMoreExist) r = Truncated(r, type, limit);
    const bool negative = add ? va < 0 : (ma > mb) == (va < 0);
    return negative ? mpq_class(-r) : r;
}

// The lowest place the mantissa of x covers: its exponent less its fraction
// digits.
int64_t LowestPlace(const ExtremNumber& x) {
    int64_t e = 0;
    EXPECT_TRUE(tv::digits::kern::ExponentOf(&x, &e));
    return e - static_cast<int64_t>(x.fracCount);
}

// A decimal literal as a script writes it: digits that may end in zeros,
// with or without a point and an exponent ("999999999999999000000000e-19",
// "-2749.7271494000e4", "-0", "125e-4").
std::string Literal(std::mt19937_64& rng) {
    if (rng() % 12 == 0) return rng() % 2 ? "-0" : "-0.000e7";
    std::string digits(1, static_cast<char>('1' + rng() % 9));
    for (size_t n = rng() % 14; n > 0; --n) digits += static_cast<char>('0' + rng() % 10);
    static const size_t zeros[] = {0, 0, 1, 3, 12, 24};
    digits.append(zeros[rng() % std::size(zeros)], '0');
    if (rng() % 2) digits.insert(1 + rng() % digits.size(), ".");
    if (digits.back() == '.') digits.pop_back();
    if (rng() % 4) digits += "e" + std::to_string(static_cast<int>(rng() % 66) - 40);
    return (rng() % 2 ? "-" : "") + digits;
}

// An operand of the digit type in the form `mode` (1, 2 or 3): in base 10
// often read from a literal (the form then follows mantissaType, as in a
// script), else built from digits whose integer part may end in zeros.
NumPtr Operand(std::mt19937_64& rng, DigitKernels& lib, int type, int mode) {
    if (type == 0 && rng() % 2) {
        lib.options.mantissaType = mode;
        NumPtr x(DigitPrimitives::FromText(Literal(rng).c_str(), 0));
        lib.options.mantissaType = 1;
        return x;
    }
    if (rng() % 15 == 0) return Make({}, {}, 0, type);
    Digits ip = RandomDigits(rng, rng() % 6, type), fp = RandomDigits(rng, rng() % 6, type);
    if (!ip.empty() && rng() % 2) ip.insert(ip.end(), 1 + rng() % 8, 0u);
    if (!ip.empty() && ip[0] == 0) ip[0] = 1;
    const int sign = ip.empty() && fp.empty() ? 0 : (rng() % 2 ? 1 : -1);
    return Make(ip, fp, sign, type, mode, mode == 1 ? 0 : static_cast<int32_t>(rng() % 61) - 30);
}

// A value sign * M * B^s: M of a few random digits, now and then with
// zeros inside or at its end, a power of the base or 1.
struct RandomValue {
    Digits m;  // most significant first, m[0] != 0
    long s = 0;
    int sign = 1;
};

RandomValue NewValue(std::mt19937_64& rng, int type) {
    RandomValue v;
    v.sign = rng() % 3 == 0 ? -1 : 1;
    switch (rng() % 8) {
    case 0: v.m = {1}; break;  // a power of the base
    case 1: v.m = RandomDigits(rng, 1, type); break;
    default: v.m = RandomDigits(rng, 1 + rng() % 14, type); break;
    }
    if (v.m[0] == 0) v.m[0] = 1;
    if (rng() % 4 == 0) v.m.insert(v.m.begin() + 1, 1 + rng() % 5, 0u);
    static const long places[] = {-20, -12, -9, -5, -3, -2, -1, 0, 1, 2, 4, 9, 15};
    v.s = places[rng() % std::size(places)] - static_cast<long>(v.m.size()) / 2;
    return v;
}

mpq_class ValueOf(const RandomValue& v, int type) {
    const mpq_class q = ValueOfDigits(v.m, v.s, type);
    return v.sign < 0 ? mpq_class(-q) : q;
}

// The value written in the form `mode` with a random exponent (0 in mode
// 1), now and then with zero fraction digits at the end of its mantissa
// (not normalised).
NumPtr Written(std::mt19937_64& rng, const RandomValue& v, int type, int mode) {
    static const long exponents[] = {-40, -25, -9, -3, -1, 0, 1, 2, 6, 13, 26, 37};
    const long e = exponents[rng() % std::size(exponents)];
    NumPtr x = WrittenWithExponent(v.m, v.s, v.sign, type, mode, e);
    if (rng() % 6 == 0) {
        Digits ip = IntDigits(*x), fp = FracDigits(*x);
        fp.insert(fp.end(), 1 + rng() % 3, 0u);
        x = Make(ip, fp, v.sign, type, mode, static_cast<int32_t>(mode == 1 ? 0 : e));
    }
    return x;
}

// A base-10 literal of the value read with mantissaType `mode`, its
// mantissa's point placed as Written places it.
NumPtr ValueLiteral(std::mt19937_64& rng, DigitKernels& lib, const RandomValue& v, int mode) {
    NumPtr w = Written(rng, v, 0, mode == 1 ? 2 : mode);
    std::string t = v.sign < 0 ? "-" : "";
    for (uint32_t i = 0; i < w->intCount; ++i) t += static_cast<char>('0' + w->intDigits[i]);
    if (w->intCount == 0) t += "0";
    if (w->fracCount > 0) {
        t += ".";
        for (uint32_t i = 0; i < w->fracCount; ++i) t += static_cast<char>('0' + w->fracDigits[i]);
    }
    int64_t e = 0;
    tv::digits::kern::ExponentOf(w.get(), &e);
    t += "e" + std::to_string(e);
    lib.options.mantissaType = mode;
    NumPtr x(DigitPrimitives::FromText(t.c_str(), 0));
    lib.options.mantissaType = 1;
    return x;
}

bool IsWhole(const mpq_class& v) { return v.get_den() == 1; }

// The product's rule (see the head of the file).
mpq_class ExpectedProduct(const mpq_class& a, const mpq_class& b, int type, const DigitSettings& s) {
    const mpq_class p = a * b;
    if (a == 0 || b == 0 || abs(a) == 1 || abs(b) == 1) return p;
    const ValueDigits da = DigitsOfValue(a, type), db = DigitsOfValue(b, type);
    const bool cut = s.DelMoreExist != 0 && s.ext.DelMoreMuch > 0 && !da.power && !db.power &&
                     !(IsWhole(a) && IsWhole(b));
    return cut ? Truncated(p, type, s.ext.DelMoreMuch) : p;
}

mpq_class ExpectedQuotient(const mpq_class& a, const mpq_class& b, int type, const DigitSettings& s) {
    if (a == 0) return 0;
    const mpq_class q = PlainQuotient(abs(a), abs(b), type, s.ext.DivExact, s.ext.DivExact);
    return (a < 0) != (b < 0) ? mpq_class(-q) : q;
}

mpq_class WholeQuotient(const mpq_class& a, const mpq_class& b) {
    const mpq_class q = a / b;
    mpz_class t;
    mpz_tdiv_q(t.get_mpz_t(), q.get_num_mpz_t(), q.get_den_mpz_t());
    return mpq_class(t);
}

mpq_class Power(const mpq_class& a, long n) {
    mpq_class r = 1;
    for (long i = 0; i < (n < 0 ? -n : n); ++i) r *= a;
    return n < 0 ? mpq_class(1 / r) : r;
}

mpq_class ExpectedPower(const mpq_class& a, long n, int type, const DigitSettings& s) {
    if (n == 0) return 1;
    if (a == 0) return 0;
    if (n == 1) return a;
    if (n < 0) return TruncatedTo(Power(a, n), type, s.ext.DivExact);
    const mpq_class p = Power(a, n);
    if (s.DelMoreExist == 0 || s.ext.DelMoreMuch <= 0 || IsWhole(a) || a == 1 || a == -1) return p;
    const ValueDigits d = DigitsOfValue(a, type);
    if (d.power || (d.top < 0 && -d.top - 1 > 2)) return p;
    return Truncated(p, type, s.ext.DelMoreMuch);
}

}  // namespace

// Random running totals: each step is s + p, s - p, p + s, p - s, s + s,
// s - s, or s + p and s + s written into s, with p from a small pool that
// now and then takes a new operand. Every result is the exact one under the
// cut rules, and its mantissa reaches no place below the lower of its
// operands' (a total in exponent form keeps no run of zeros below its
// digits, which grew threefold a step and lost the total).
TEST_F(ExponentArithmetic, RunningTotalsInEveryFormAndBaseMatchTheExactValue) {
    const uint64_t seed = TestSeed();
    std::mt19937_64 rng(seed);
    static const int32_t limits[] = {0, 1, 3, 8, 20};
    int inPlace = 0;
    for (int type = 0; type < 5; ++type) {
        for (int mode = 1; mode <= 3; ++mode) {
            for (int sequence = 0; sequence < 30; ++sequence) {
                DigitSettings& settings = lib->settings;
                settings.DelMoreExist = rng() % 5 ? 1 : 0;
                settings.ext.SummExact = limits[rng() % std::size(limits)];
                settings.ext.SubtractExact = rng() % 4 ? settings.ext.SummExact : limits[rng() % std::size(limits)];
                NumPtr pool[3] = {Operand(rng, *lib, type, mode), Operand(rng, *lib, type, mode),
                                  Operand(rng, *lib, type, mode)};
                NumPtr s = Operand(rng, *lib, type, mode);
                for (int step = 0; step < 25; ++step) {
                    if (rng() % 6 == 0) pool[rng() % 3] = Operand(rng, *lib, type, mode);
                    const ExtremNumber& p = *pool[rng() % 3];
                    const int kind = static_cast<int>(rng() % 8);
                    const ExtremNumber& left = kind == 2 || kind == 3 ? p : *s;
                    const bool twice = kind == 4 || kind == 5 || kind == 7;
                    const ExtremNumber& right = kind == 2 || kind == 3 || twice ? *s : p;
                    const bool subtract = kind == 1 || kind == 3 || kind == 5;
                    const std::string where = "seed " + std::to_string(seed) + " type " + std::to_string(type) +
                                              " mode " + std::to_string(mode) + " sequence " +
                                              std::to_string(sequence) + " step " + std::to_string(step) + " kind " +
                                              std::to_string(kind) + "\n  left  " + Describe(left) + "\n  right " +
                                              Describe(right);
                    const mpq_class want = Expected(left, right, subtract, settings);
                    const int64_t lowest = std::min(LowestPlace(left), LowestPlace(right));
                    NumPtr r;
                    if (kind >= 6) {
                        ExtremNumber* made = lib->SummationInPlace(s.get(), kind == 6 ? &p : s.get());
                        ASSERT_TRUE(made) << where;
                        if (made == s.get()) {
                            ++inPlace;
                        } else {
                            r.reset(made);
                        }
                    } else {
                        r.reset(subtract ? lib->Subtraction(&left, &right) : lib->Summation(&left, &right, 0));
                        ASSERT_TRUE(r) << where;
                    }
                    if (r) s = std::move(r);
                    ASSERT_EQ(Value(*s), want) << where << "\n  got   " << Describe(*s);
                    ASSERT_TRUE(DigitPrimitives::IsValid(s.get())) << where;
                    if (want != 0) {
                        ASSERT_GE(LowestPlace(*s), lowest) << where << "\n  got   " << Describe(*s);
                    }
                }
            }
        }
    }
    EXPECT_GT(inPlace, 50);
}

// The sequence of the report, s = -534.994; a = 999999999999999000000000e-19;
// b = -99990000000000000000000000000000000000e-36; 8 times s = s + b,
// s = s - a, every option at 3: in every form the totals are -100634.983,
// -200734.972, ... (the truncation of each exact step, b and a cut to 3
// digits first), the lost total of the int-exponent form's step 5 among
// them, and the mantissa stays nine digits long.
TEST_F(ExponentArithmetic, TheReportedRunningSumHasTheSameTotalsInEveryForm) {
    lib->settings.DelMoreExist = 1;
    lib->options.SummExact = lib->options.SubtractExact = 3;
    for (int mode = 1; mode <= 3; ++mode) {
        lib->options.mantissaType = mode;
        NumPtr s(DigitPrimitives::FromText("-534.994", 0));
        NumPtr a(DigitPrimitives::FromText("999999999999999000000000e-19", 0));
        NumPtr b(DigitPrimitives::FromText("-99990000000000000000000000000000000000e-36", 0));
        // Python: exact steps of s + b - a with a and b cut to 3 digits
        // (99999.999 and 99.99), each result truncated to 3 digits.
        mpq_class total(-534994, 1000);
        total.canonicalize();
        for (int i = 0; i < 8; ++i) {
            s.reset(lib->Summation(s.get(), b.get(), 0));
            total -= mpq_class(9999, 100);
            ASSERT_EQ(Value(*s), total) << "mode " << mode << " step " << i;
            s.reset(lib->Subtraction(s.get(), a.get()));
            total -= mpq_class(99999999, 1000);
            ASSERT_EQ(Value(*s), total) << "mode " << mode << " step " << i;
            EXPECT_LE(s->intCount + s->fracCount, 9u) << "mode " << mode << " step " << i << " " << Describe(*s);
        }
    }
}

// Random operand pairs, each value written in every form (and in base 10
// read from literals too): every product, quotient, remainder, integer
// quotient and small integer power is the value the rules give, the same in
// every form.
TEST_F(ExponentArithmetic, ProductsQuotientsAndPowersInEveryFormAndBaseMatchTheExactValue) {
    const uint64_t seed = TestSeed();
    std::mt19937_64 rng(seed);
    static const int32_t limits[] = {0, 1, 3, 8, 20};
    int checked = 0;
    for (int type = 0; type < 5; ++type) {
        for (int round = 0; round < 300; ++round) {
            DigitSettings& settings = lib->settings;
            settings.DelMoreExist = rng() % 5 ? 1 : 0;
            settings.ext.DelMoreMuch = limits[rng() % std::size(limits)];
            settings.ext.DivExact = limits[rng() % std::size(limits)];
            const RandomValue va = NewValue(rng, type), vb = NewValue(rng, type);
            const mpq_class a = ValueOf(va, type), b = ValueOf(vb, type);
            const long n = static_cast<long>(rng() % 7) - 2;
            const mpq_class product = ExpectedProduct(a, b, type, settings);
            const mpq_class quotient = ExpectedQuotient(a, b, type, settings);
            const mpq_class whole = WholeQuotient(a, b);
            const mpq_class remainder = a - whole * b;
            const mpq_class power = ExpectedPower(a, n, type, settings);
            for (int mode = 1; mode <= 3; ++mode) {
                for (int writing = 0; writing < (type == 0 ? 3 : 2); ++writing) {
                    const bool literal = writing == 2;
                    NumPtr x = literal ? ValueLiteral(rng, *lib, va, mode) : Written(rng, va, type, mode);
                    NumPtr y = literal ? ValueLiteral(rng, *lib, vb, mode) : Written(rng, vb, type, mode);
                    ASSERT_TRUE(x && y);
                    ASSERT_EQ(Value(*x), a);
                    ASSERT_EQ(Value(*y), b);
                    const std::string where = "seed " + std::to_string(seed) + " type " + std::to_string(type) +
                                              " round " + std::to_string(round) + " mode " + std::to_string(mode) +
                                              " cut " + std::to_string(settings.DelMoreExist) + " digits " +
                                              std::to_string(settings.ext.DelMoreMuch) + "/" +
                                              std::to_string(settings.ext.DivExact) + "\n  a " + Describe(*x) +
                                              "\n  b " + Describe(*y);
                    NumPtr p(lib->Multiplication(x.get(), y.get(), 0));
                    ASSERT_TRUE(p) << where;
                    EXPECT_EQ(Value(*p), product) << "product " << where << "\n  got " << Describe(*p);
                    EXPECT_TRUE(DigitPrimitives::IsValid(p.get())) << where;
                    NumPtr q(lib->Divide(x.get(), y.get(), 0, 0, DigitKernels::kDivQuotient));
                    ASSERT_TRUE(q) << where;
                    EXPECT_EQ(Value(*q), quotient) << "quotient " << where << "\n  got " << Describe(*q);
                    NumPtr r(lib->Mod(x.get(), y.get()));
                    ASSERT_TRUE(r) << where;
                    EXPECT_EQ(Value(*r), remainder) << "remainder " << where << "\n  got " << Describe(*r);
                    NumPtr w(lib->Divide(x.get(), y.get(), 0, 0, DigitKernels::kDivInteger));
                    ASSERT_TRUE(w) << where;
                    EXPECT_EQ(Value(*w), whole) << "integer quotient " << where << "\n  got " << Describe(*w);
                    NumPtr k(DigitPrimitives::FromInt(static_cast<int32_t>(n), type));
                    NumPtr pw(lib->Exponent(x.get(), k.get()));
                    ASSERT_TRUE(pw) << where << "\n  ^ " << n;
                    EXPECT_EQ(Value(*pw), power) << "power " << n << " " << where << "\n  got " << Describe(*pw);
                    ++checked;
                }
            }
        }
    }
    EXPECT_GT(checked, 8000);
}

// The report's lines, every precision option at 3, read with each
// mantissaType: 0.0000000000010537e13 * -65789500000000000000000e-23 is
// -6.932 (it was -6.578: the first operand was cut at its mantissa's point
// to 10), 5.93416549797e8 * 0.000000000000000000000000009818998598495e26
// is 582675627.078 and 2e0 * 0.0000005e6 is 1 (both were 0). The quotients
// of the same operands follow the scaling of a divisor with fraction
// digits: 10.537 / -0.657895 to 3 + 1 - 3 = 1 place is -16, 593416549.797
// / 0.9818998598495 to 3 + 1 - 10, no fewer than 0, places is 604355468,
// 2 / 0.5 is 4 (Python fractions, truncated toward zero).
TEST_F(ExponentArithmetic, TheReportedProductsAreTheSameInEveryForm) {
    lib->settings.DelMoreExist = 1;
    lib->options.DelMoreMuch = lib->options.DivExact = 3;
    const struct Case {
        const char* a;
        const char* b;
        mpq_class product;
        mpq_class quotient;
    } cases[] = {
        {"0.0000000000010537e13", "-65789500000000000000000e-23", mpq_class(-1733, 250), mpq_class(-16)},
        {"5.93416549797e8", "0.000000000000000000000000009818998598495e26", mpq_class(mpz_class("291337813539"), 500),
         mpq_class(604355468)},
        {"2e0", "0.0000005e6", mpq_class(1), mpq_class(4)},
    };
    for (int mode = 1; mode <= 3; ++mode) {
        lib->options.mantissaType = mode;
        for (const Case& c : cases) {
            NumPtr a(DigitPrimitives::FromText(c.a, 0)), b(DigitPrimitives::FromText(c.b, 0));
            ASSERT_TRUE(a && b);
            NumPtr p(lib->Multiplication(a.get(), b.get(), 0));
            ASSERT_TRUE(p);
            EXPECT_EQ(Value(*p), c.product) << c.a << " * " << c.b << " mode " << mode << ": " << Describe(*p);
            NumPtr q(lib->Divide(a.get(), b.get(), 0, 0, DigitKernels::kDivQuotient));
            ASSERT_TRUE(q);
            EXPECT_EQ(Value(*q), c.quotient) << c.a << " / " << c.b << " mode " << mode << ": " << Describe(*q);
        }
    }
}
