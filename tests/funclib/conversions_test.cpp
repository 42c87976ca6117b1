// Number and text conversions against GMP and MPFR (exact oracles).
#include <gtest/gtest.h>
#include <mpfr.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "funclib/xfunclib.h"
#include "numbers/extnumberoperation.h"
#include "numbers/fractions.h"
#include "numbers/numberissues.h"
#include "numbers/xnumber.h"
#include "numbers/xvariable.h"
#include "oracle.h"
#include "test_support.h"

using namespace tvtest;

namespace {

using E = ExtNumberOperation;

// Sets option values for one test and restores the defaults after it.
class Conversions : public ::testing::Test {
protected:
    void TearDown() override { CurrentExtSettings() = ExtNumberSettings{}; }
    ExtNumberSettings& opt() { return CurrentExtSettings(); }
};

std::string Text(const ExtremNumber* x, bool noExp = false, bool sci = false) {
    std::unique_ptr<char[]> t(E::ToText(x, noExp, sci));
    return t.get();
}

NumPtr Read(const char* text, int type = 0) { return NumPtr(E::FromText(text, type)); }

// Digits of a non-negative integer in a digit type, by GMP.
Digits GmpDigits(mpz_class v, int type) {
    Digits d;
    mpz_class b = ZFromU64(BaseOf(type));
    while (v > 0) {
        mpz_class r = v % b;
        d.insert(d.begin(), static_cast<uint32_t>(r.get_ui()));
        v /= b;
    }
    return d;
}

std::string RandomDecimal(std::mt19937_64& rng, size_t n, bool leadingNonZero) {
    std::string s(n, '0');
    for (auto& c : s) c = static_cast<char>('0' + rng() % 10);
    if (leadingNonZero && n) s[0] = static_cast<char>('1' + rng() % 9);
    return s;
}

// The zero digits of base B right after the point of num / den (< 1):
// the k with B^-(k + 1) <= num / den < B^-k.
size_t LeadingZeroDigits(const mpz_class& num, const mpz_class& den, int type) {
    if (num == 0) return 0;
    size_t k = 0;
    while (num * PowZ(type, k + 1) < den) ++k;
    return k;
}

double CorrectlyRounded(const mpq_class& q) {
    mpfr_t f;
    mpfr_init2(f, 53);
    mpfr_set_q(f, q.get_mpq_t(), MPFR_RNDN);
    double d = mpfr_get_d(f, MPFR_RNDN);
    mpfr_clear(f);
    return d;
}

}  // namespace

TEST_F(Conversions, FromIntegersInEveryBase) {
    const int64_t values[] = {0, 1, -1, 9, 10, 255, 256, 65535, 65536, INT_MAX, INT_MIN, 4294967295ll,
                              (int64_t{1} << 40) + 1, INT64_MAX, INT64_MIN};
    for (int type = 0; type < 5; ++type) {
        for (int64_t v : values) {
            mpz_class mag = v < 0 ? -mpz_class(std::to_string(v)) : mpz_class(std::to_string(v));
            NumPtr n(E::FromInt64(v, type));
            EXPECT_EQ(IntDigits(*n), GmpDigits(mag, type)) << v << " type " << type;
            EXPECT_EQ(n->sign, v == 0 ? 0 : (v < 0 ? -1 : 1));
            EXPECT_EQ(n->digitType, type);
            if (v >= INT_MIN && v <= INT_MAX) {
                NumPtr m(E::FromInt(static_cast<int32_t>(v), type));
                EXPECT_EQ(IntDigits(*m), IntDigits(*n));
                EXPECT_EQ(E::ToInt(m.get()), v);
            }
        }
        NumPtr u(E::FromUInt64(UINT64_MAX, type));
        EXPECT_EQ(IntDigits(*u), GmpDigits(mpz_class("18446744073709551615"), type));
        uint32_t count = 0;
        std::unique_ptr<NumberDigit[]> d(E::IntToDigits(1000000, type, &count));
        EXPECT_EQ(Digits(d.get(), d.get() + count), GmpDigits(1000000, type));
    }
    // -1 is the default digit type.
    opt().TypeNumber = 3;
    NumPtr n(E::FromInt(65536, -1));
    EXPECT_EQ(n->digitType, 3);
    EXPECT_EQ(IntDigits(*n), (Digits{1, 0}));
}

TEST_F(Conversions, FromTextEdgeCases) {
    NumPtr x = Read("-12.50");
    EXPECT_EQ(x->sign, -1);
    EXPECT_EQ(IntDigits(*x), (Digits{1, 2}));
    EXPECT_EQ(FracDigits(*x), Digits{5});
    x = Read(".5");
    EXPECT_EQ(x->intCount, 0u);
    EXPECT_EQ(FracDigits(*x), Digits{5});
    for (const char* zero : {"", "abc", "+5", " 5", "0", "-0", "000.000"}) {
        x = Read(zero);
        EXPECT_EQ(x->sign, 0) << zero;
        EXPECT_EQ(Text(x.get()), "0") << zero;
    }
    EXPECT_EQ(Text(Read("7x9").get()), "7");
    struct Row {
        const char* in;
        const char* out;
    };
    const Row mode1[] = {{"1.5e+3", "1500"}, {"1.25e1", "12.5"}, {"125e-4", "0.0125"}, {"5e3", "5000"},
                         {"1.2345e2", "123.45"}, {"0e99999999999999", "0"}, {"1.5e 2", "150"}};
    for (const Row& r : mode1) EXPECT_EQ(Text(Read(r.in).get()), r.out) << r.in;

    opt().mantissaType = 2;
    x = Read("1.5e3");
    EXPECT_EQ(x->exponentMode, 2);
    EXPECT_EQ(x->intExponent, 3);
    EXPECT_EQ(IntDigits(*x), Digits{1});
    EXPECT_EQ(FracDigits(*x), Digits{5});
    EXPECT_EQ(Text(x.get()), "1.5E+3");
    EXPECT_EQ(Text(x.get(), true), "1.5");
    EXPECT_EQ(Text(Read("1.5e-3").get()), "1.5E-3");
    // An exponent beyond the int range is kept whole as a number.
    x = Read("2e-12345678901234567890");
    EXPECT_EQ(x->exponentMode, 3);
    EXPECT_EQ(Text(x.get()), "2E-12345678901234567890");

    opt().mantissaType = 3;
    x = Read("-4.5E+20");
    EXPECT_EQ(x->exponentMode, 3);
    ASSERT_NE(x->exponentNumber, nullptr);
    EXPECT_EQ(E::ToInt(x->exponentNumber), 20);
    EXPECT_EQ(Text(x.get()), "-4.5E+20");
}

TEST_F(Conversions, HugeTextsAreRefusedNotOverflowed) {
    // Mode 1 would need more digits than a number may hold.
    EXPECT_EQ(E::FromText("1e600000", 0), nullptr);
    EXPECT_EQ(E::FromText("1e-600000", 0), nullptr);
    EXPECT_EQ(E::FromText("1e99999999999999999999", 0), nullptr);
    std::string hugeExponent = "1e" + std::string(20000, '9');
    EXPECT_EQ(E::FromText(hugeExponent.c_str(), 0), nullptr);
    NumPtr ok = Read("1e499999");
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->intCount, 500000u);
}

TEST_F(Conversions, TheDigitsOfALongTextAreAllKept) {
    // The text of a number past the digit bound (what a product or a power
    // of that many digits prints) reads back as that number, in every part
    // and with an exponent placed among its own digits; only zeros an
    // exponent adds are bounded.
    const std::string whole(kMaxDigitCount + 1, '7'), fraction(600000, '3');
    struct Case {
        std::string text;
        std::string shown;
        uint32_t intCount, fracCount;
    };
    const Case cases[] = {
        {whole, whole, kMaxDigitCount + 1, 0},
        {"-0." + fraction, "-0." + fraction, 0, 600000},
        {"1" + whole + "." + fraction, "1" + whole + "." + fraction, kMaxDigitCount + 2, 600000},
        {"9." + fraction + "e3", "9333." + fraction.substr(3), 4, 600000 - 3},
        {whole + "e-" + std::to_string(kMaxDigitCount + 1), "0." + whole, 0, kMaxDigitCount + 1},
    };
    for (const Case& c : cases) {
        NumPtr x = Read(c.text.c_str());
        ASSERT_NE(x, nullptr) << c.text.size();
        EXPECT_EQ(x->intCount, c.intCount) << c.text.size();
        EXPECT_EQ(x->fracCount, c.fracCount) << c.text.size();
        EXPECT_TRUE(Text(x.get()) == c.shown) << c.text.size();
    }
    // Past the bound only by the zeros of its exponent: refused.
    EXPECT_EQ(E::FromText((whole + "e" + std::to_string(kMaxDigitCount + 1)).c_str(), 0), nullptr);
}

TEST_F(Conversions, IntoOtherDigitTypes) {
    NumPtr x = Read("255", 1);
    EXPECT_EQ(IntDigits(*x), (Digits{15, 15}));
    EXPECT_EQ(Text(x.get()), "255");
    x->sign = -1;
    EXPECT_EQ(Text(x.get()), "-255");
    x = Read("0.5", 1);
    EXPECT_EQ(x->fracCount, 0u);
    opt().DigitRightTransform = 3;
    x = Read("0.5", 1);
    EXPECT_EQ(FracDigits(*x), (Digits{8, 0, 0}));
    // The point is written even when no fraction digit is (DivExact 0).
    EXPECT_EQ(Text(x.get()), "0.");
    opt().DivExact = 5;
    EXPECT_EQ(Text(x.get()), "0.5");
    opt().DigitRightTransform = 0;
    opt().DivExact = 0;
    opt().TransformAsOptionExact = true;
    x = Read("0.75", 2);  // 2 * 10 / 256 + 1 = 1 digit
    EXPECT_EQ(FracDigits(*x), Digits{192});
    // A base-16 exponent is written into the digits of the decimal text.
    NumPtr h = Make({1}, {8}, 1, 1, 2, 2);  // 1.8 (hex) * 16^2 = 384
    EXPECT_EQ(Text(h.get()), "384");
}

// A decimal text read into another base keeps its digits from the first
// significant one on (a tiny value is no longer 0), never fewer than a
// quotient keeps, and is cut where its expansion goes on: the digits are
// floor(f B^n) (GMP) for n = the zeros of the base after the point plus
// the count, in every base, under every placement of the exponent.
TEST_F(Conversions, TinyDecimalTextsKeepTheirDigitsInEveryBase) {
    struct Case {
        const char* text;
        int32_t transform;
        int32_t division;
    } cases[] = {
        {"3e-30", 50, 0},   {"3e-45", 50, 0},     {"3e-45", 10, 50}, {"1e-500", 500, 0},   {"7e-550", 60, 500},
        {"1e-2656", 60, 5000}, {"-2.5e-7", 20, 0}, {"0.5", 3, 0},     {"0.0625", 30, 0},  {"12.3e-40", 0, 0},
    };
    for (int type = 1; type < 5; ++type) {
        for (const Case& c : cases) {
            for (int32_t placement : {1, 2, 3}) {
                opt() = ExtNumberSettings{};
                opt().mantissaType = placement;
                opt().DigitRightTransform = c.transform;
                opt().DivExact = c.division;
                NumPtr x = Read(c.text, type);
                ASSERT_NE(x, nullptr) << c.text;
                // The exact value of the text as num / den.
                std::string t = c.text;
                const bool negative = t[0] == '-';
                if (negative) t.erase(0, 1);
                const size_t e = t.find('e');
                const long exponent = e == std::string::npos ? 0 : std::stol(t.substr(e + 1));
                std::string mantissa = t.substr(0, e);
                const size_t point = mantissa.find('.');
                long places = 0;
                if (point != std::string::npos) {
                    places = static_cast<long>(mantissa.size() - point - 1);
                    mantissa.erase(point, 1);
                }
                mpz_class num(mantissa, 10), den(1);
                const long shift = places - exponent;
                if (shift >= 0)
                    mpz_ui_pow_ui(den.get_mpz_t(), 10, static_cast<unsigned long>(shift));
                else
                    num *= PowZ(0, static_cast<unsigned long>(-shift));
                const std::string where = std::string(c.text) + " base " + std::to_string(type) + " form " +
                                          std::to_string(placement);
                EXPECT_EQ(x->exponentMode, kMantissaNone) << where;
                const mpz_class whole = num / den;
                EXPECT_EQ(IntDigits(*x), GmpDigits(whole, type)) << where;
                const mpz_class restNum = num - whole * den;
                // A count of 0 keeps no fraction digit at all.
                const int32_t count = c.transform > 0 ? std::max(c.transform, c.division) : 0;
                const size_t n = count == 0 ? 0 : count + (whole == 0 ? LeadingZeroDigits(restNum, den, type) : 0);
                const mpz_class scaled = restNum * PowZ(type, n);
                Digits expect = GmpDigits(scaled / den, type);
                expect.insert(expect.begin(), n - expect.size(), 0);
                EXPECT_EQ(FracDigits(*x), expect) << where;
                const bool zero = whole == 0 && scaled / den == 0;
                EXPECT_EQ(x->sign, zero ? 0 : (negative ? -1 : 1)) << where;
                const bool exact = scaled % den == 0;
                EXPECT_EQ(x->cut != 0, !exact) << where;
                if (!exact) EXPECT_EQ(x->cutDigits, static_cast<int64_t>(n)) << where;
            }
        }
    }
}

// The text of a number of another base whose exponent puts its value past
// the digits a decimal number holds: its leading decimal digits (at least
// 20, truncated) and a decimal exponent, never the base's exponent after
// "E" (2^7000000 in base 16 was written 1E+1750000).
TEST_F(Conversions, TextOfAnExponentPastTheDigitBound) {
    for (int type : {1, 2}) {
        const int32_t bits = type == 1 ? 4 : 8;
        NumPtr x = Make({1}, {}, 1, type, 2, 7000000 / bits);
        const std::string text = Text(x.get());
        const size_t e = text.find('E');
        ASSERT_NE(e, std::string::npos) << text.substr(0, 80);
        const std::string digits = text.substr(0, e);
        ASSERT_EQ(digits.find('.'), std::string::npos) << text.substr(0, 80);
        EXPECT_GE(digits.size(), 20u);
        const long exponent = std::stol(text.substr(e + 1));
        ASSERT_GT(exponent, 0);
        mpz_class shown(digits, 10), truth, unit;
        mpz_ui_pow_ui(unit.get_mpz_t(), 10, static_cast<unsigned long>(exponent));
        mpz_ui_pow_ui(truth.get_mpz_t(), 2, 7000000);
        shown *= unit;
        EXPECT_TRUE(shown <= truth && truth < shown + unit) << text.substr(0, 80);
    }
}

// A number of another base with more digits than the bound, kept with an
// exponent that only places them (as a kernel keeps a long power), is
// written with all its decimal digits (GMP's conversion of the same
// digits); its text reads back as the same value.
TEST_F(Conversions, TextOfANumberPastTheDigitBoundIsWhole) {
    opt().DivExact = 60;  // the places of a non-decimal fraction's text: all 8 or 16 of them
    std::mt19937_64 rng(tvtest::SeedOr(600001));
    for (int type : {1, 2}) {
        const int bits = type == 1 ? 4 : 8;
        const uint32_t count = type == 1 ? 600001 : 520000;
        Digits fraction(count - 1);
        for (auto& d : fraction) d = static_cast<uint32_t>(rng() & ((uint64_t{1} << bits) - 1));
        fraction.back() |= 1;
        const int32_t exponent = static_cast<int32_t>(count) - 3;  // two places after the point
        NumPtr x = Make({5}, fraction, -1, type, 2, exponent);
        const std::string text = Text(x.get());
        // The truth: the digits as one integer over 2^(2 bits).
        std::vector<uint32_t> cells = {5};
        cells.insert(cells.end(), fraction.begin(), fraction.end());
        mpz_class all;
        mpz_import(all.get_mpz_t(), cells.size(), 1, sizeof(uint32_t), 0, static_cast<size_t>(32 - bits), cells.data());
        mpz_class whole = all >> (2 * bits), rest = all - (whole << (2 * bits));
        std::string expected = "-" + whole.get_str(10) + ".";
        // rest / 2^(2 bits) in decimal: exactly 2 bits places.
        mpz_class scaled = rest;
        mpz_class five;
        mpz_ui_pow_ui(five.get_mpz_t(), 5, static_cast<unsigned long>(2 * bits));
        scaled *= five;
        std::string places = scaled.get_str(10);
        places.insert(0, static_cast<size_t>(2 * bits) - places.size(), '0');
        while (!places.empty() && places.back() == '0') places.pop_back();
        expected += places;
        ASSERT_EQ(text.size(), expected.size()) << type << ": " << text.substr(text.size() - 12) << " for "
                                                 << expected.substr(expected.size() - 12);
        EXPECT_TRUE(text == expected) << type;
        NumPtr back = Read(text.c_str(), 0);
        ASSERT_NE(back, nullptr) << type;
        EXPECT_EQ(back->intCount, whole.get_str(10).size()) << type;
    }
}

TEST_F(Conversions, ZeroAndSmallFractions) {
    EXPECT_EQ(Text(Make({}, {}, 0, 0).get()), "0");
    EXPECT_EQ(Text(Make({}, {5}, 1, 0).get()), "0.5");
    EXPECT_EQ(Text(Make({}, {0, 0, 0, 0, 0, 0, 0, 0, 1}, 1, 0).get()), "1E-9");
    EXPECT_EQ(Text(Make({}, {0, 0, 0, 0, 0, 0, 0, 1}, 1, 0).get()), "0.00000001");
    EXPECT_EQ(Text(nullptr), "0");
    NumPtr x = Read("-42.9");
    EXPECT_EQ(E::ToInt(x.get()), -42);
    // Exponents count; values beyond the int range give the nearest int.
    EXPECT_EQ(E::ToInt(Make({1, 2}, {3}, 1, 0, 2, 2).get()), 1230);
    EXPECT_EQ(E::ToInt(Read("2147483648").get()), INT_MAX);
    EXPECT_EQ(E::ToInt(Read("-2147483648").get()), INT_MIN);
    EXPECT_EQ(E::ToInt(Make({0x80000000u}, {}, 1, 4).get()), INT_MAX);
}

TEST_F(Conversions, RoundTripRandomNumbersInEveryBase) {
    const uint64_t seed = tvtest::SeedOr(4109);
    std::mt19937_64 rng(seed);
    const size_t sizes[] = {1, 7, 64, 500, 3000, 10000};
    for (int type = 0; type < 5; ++type) {
        int bits = type == 0 ? 0 : (type == 1 ? 4 : type == 2 ? 8 : type == 3 ? 16 : 32);
        for (size_t decimalDigits : sizes) {
            // Integer part: random decimal text -> base B digits (GMP) -> text.
            std::string intText = RandomDecimal(rng, decimalDigits, true);
            NumPtr n = Read(intText.c_str(), type);
            ASSERT_NE(n, nullptr);
            ASSERT_EQ(IntDigits(*n), GmpDigits(mpz_class(intText, 10), type)) << "seed " << seed << " type " << type;
            ASSERT_EQ(Text(n.get()), intText);

            // Fraction: random base-B digits; their exact decimal text comes
            // back to the same digits.
            size_t fracCells = type == 0 ? decimalDigits : std::max<size_t>(1, decimalDigits * 10 / (3 * bits) / 4);
            Digits frac = RandomDigits(rng, fracCells, type);
            frac.back() = frac.back() ? frac.back() : 1;
            NumPtr x = Make(IntDigits(*n), frac, rng() % 2 ? 1 : -1, type);
            mpq_class v = Value(*x);
            size_t exactDigits = type == 0 ? fracCells : fracCells * bits;  // B^n divides 10^(n log2 B)
            opt().DivExact = static_cast<int32_t>(exactDigits);
            std::string text = Text(x.get());
            // GMP: the exact decimal expansion.
            mpq_class av = abs(v);
            mpz_class ip = av.get_num() / av.get_den();
            mpq_class fq = av - ip;
            mpz_class pow10;
            mpz_ui_pow_ui(pow10.get_mpz_t(), 10, exactDigits);
            mpq_class fs = fq * pow10;
            ASSERT_EQ(fs.get_den(), 1) << "expansion must be exact";
            std::string fd = fs.get_num().get_str();
            fd = std::string(exactDigits - fd.size(), '0') + fd;
            while (!fd.empty() && fd.back() == '0') fd.pop_back();
            std::string expect = v < 0 ? "-" : "";
            expect += ip.get_str();
            expect += '.';
            expect += fd;
            ASSERT_EQ(text, expect) << "seed " << seed << " type " << type << " size " << decimalDigits;

            opt().DigitRightTransform = static_cast<int32_t>(fracCells);
            opt().DivExact = 0;
            NumPtr back = Read(text.c_str(), type);
            ASSERT_NE(back, nullptr);
            ASSERT_EQ(IntDigits(*back), IntDigits(*x));
            ASSERT_EQ(FracDigits(*back), frac) << "seed " << seed << " type " << type;
            ASSERT_EQ(back->sign, x->sign);
            opt() = ExtNumberSettings{};
        }
    }
}

TEST_F(Conversions, DecimalFractionIntoOtherBasesTruncates) {
    // n digits of floor(f * B^n), checked by GMP for random decimal fractions.
    std::mt19937_64 rng(tvtest::SeedOr(31));
    for (int type = 1; type < 5; ++type) {
        for (int k = 0; k < 40; ++k) {
            std::string fd = RandomDecimal(rng, 1 + rng() % 60, false);
            size_t n = 1 + rng() % 30;
            opt().DigitRightTransform = static_cast<int32_t>(n);
            NumPtr x = Read(("0." + fd).c_str(), type);
            mpz_class pow10;
            mpz_ui_pow_ui(pow10.get_mpz_t(), 10, fd.size());
            mpz_class num(fd, 10);
            const size_t made = n + LeadingZeroDigits(num, pow10, type);
            mpz_class scaled = num * PowZ(type, made) / pow10;
            Digits expect = GmpDigits(scaled, type);
            expect.insert(expect.begin(), made - expect.size(), 0);
            if (num == 0) {
                EXPECT_EQ(x->fracCount, 0u);
                continue;
            }
            ASSERT_EQ(FracDigits(*x), expect) << "type " << type << " 0." << fd << " n " << n;
        }
    }
}

// Fractions between decimal text and the power-of-two bases on both sides
// of the size where the step-by-step conversion gives way to GMP's
// divide-and-conquer one (4096 digit pairs), with random sizes: the text of
// a fraction is its exact expansion cut to the digits asked for, and a text
// read into a base gives floor(f B^n), as GMP computes them.
TEST_F(Conversions, LongFractionsMatchGmpOnBothSidesOfTheSchoolbookLimit) {
    const uint64_t seed = tvtest::FreshSeed();
    std::mt19937_64 rng(seed);
    for (int iter = 0; iter < 120; ++iter) {
        const int type = 1 + iter % 4;
        const int bits = type == 1 ? 4 : type == 2 ? 8 : type == 3 ? 16 : 32;
        const std::string where = "seed " + std::to_string(seed) + " iter " + std::to_string(iter);
        // Base-B fraction to text: len cells, DivExact digits at most.
        const size_t len = 1 + rng() % (iter % 3 == 0 ? 400 : 40);
        Digits frac = RandomDigits(rng, len, type);
        if (rng() % 4 == 0) frac.back() = 1u << (rng() % bits);  // trailing zero bits shorten the expansion
        frac.back() = frac.back() ? frac.back() : 1;
        const size_t exact = static_cast<size_t>(bits) * len - static_cast<size_t>(__builtin_ctz(frac.back()));
        const size_t want = rng() % 2 ? 1 + rng() % (exact + 20) : 4096 / len + rng() % 3;
        opt().DivExact = static_cast<int32_t>(want);
        NumPtr x = Make({}, frac, 1, type);
        const size_t k = std::min(want, exact);
        mpz_class digits = DigitsValue(frac, type);
        mpz_class pow10;
        mpz_ui_pow_ui(pow10.get_mpz_t(), 10, k);
        mpz_class scaled = digits * pow10 / PowZ(type, len);
        std::string fd = scaled.get_str();
        fd = std::string(k - fd.size(), '0') + fd;
        ASSERT_EQ(Text(x.get()), "0." + fd) << where << " len " << len << " want " << want;

        // Decimal text to base B: m digits, n digits made.
        const size_t m = 1 + rng() % (iter % 3 == 0 ? 3000 : 150);
        const size_t n = rng() % 2 ? 1 + rng() % 300 : 4096 / m + rng() % 3;
        std::string text = RandomDecimal(rng, m, false);
        if (rng() % 4 == 0) text.back() = '0';
        opt().DigitRightTransform = static_cast<int32_t>(n);
        opt().DivExact = 0;
        NumPtr y = Read(("0." + text).c_str(), type);
        ASSERT_NE(y, nullptr) << where;
        mpz_ui_pow_ui(pow10.get_mpz_t(), 10, m);
        const mpz_class num(text, 10);
        // n digits from the first significant one of the base on.
        const size_t made = n + LeadingZeroDigits(num, pow10, type);
        Digits expect = GmpDigits(num * PowZ(type, made) / pow10, type);
        expect.insert(expect.begin(), made - expect.size(), 0);
        if (num == 0) expect.clear();  // a zero fraction leaves no digits to convert
        ASSERT_EQ(FracDigits(*y), expect) << where << " m " << m << " n " << n;
        opt() = ExtNumberSettings{};
    }
}

TEST_F(Conversions, DoublesAreCorrectlyRounded) {
    std::mt19937_64 rng(tvtest::SeedOr(9));
    for (int type = 0; type < 5; ++type) {
        for (int k = 0; k < 300; ++k) {
            NumPtr x = Make(RandomDigits(rng, rng() % 4, type), RandomDigits(rng, 1 + rng() % 5, type),
                            rng() % 2 ? 1 : -1, type, 1 + static_cast<int>(rng() % 2),
                            static_cast<int32_t>(rng() % 7) - 3);
            ASSERT_EQ(E::ToDouble(x.get()), CorrectlyRounded(Value(*x))) << "type " << type;
        }
    }
    NumPtr d(E::FromDouble(0.1));
    EXPECT_EQ(Text(d.get()), "0.1");  // the shortest text that reads back as the double
    d.reset(E::FromDouble(std::sin(1.0)));
    EXPECT_EQ(Text(d.get()), "0.8414709848078965");
    d.reset(E::FromDouble(1.5e-7));
    EXPECT_EQ(Text(d.get()), "0.00000015");
    d.reset(E::FromDouble(-2.5));
    EXPECT_EQ(Text(d.get()), "-2.5");
    d.reset(E::FromDouble(1e300));
    EXPECT_EQ(d->intCount, 301u);
    EXPECT_EQ(E::ToDouble(d.get()), 1e300);
}

TEST_F(Conversions, FromIntFractionCarriesTexts) {
    IntFraction f;
    f.Set(0, -7, 2, false);
    NumPtr n(E::FromIntFraction(f));
    EXPECT_EQ(IntDigits(*n), Digits{3});
    EXPECT_EQ(n->sign, -1);
    ASSERT_NE(n->fractionTexts, nullptr);
    EXPECT_STREQ(n->fractionTexts->numerator, "1");
    EXPECT_STREQ(n->fractionTexts->denominator, "2");
    EXPECT_EQ(n->textsOwned, 1);
    NumPtr copy(E::CopyNumber(n.get()));
    EXPECT_NE(copy->fractionTexts, n->fractionTexts);
    EXPECT_STREQ(copy->fractionTexts->denominator, "2");
}

TEST_F(Conversions, ScientificForm) {
    opt().DivExact = 3;
    EXPECT_EQ(Text(Read("12345678901234567").get(), false, true), "1.234E+16");
    EXPECT_EQ(Text(Read("1234.5").get(), false, true), "1234.5");
    EXPECT_EQ(Text(Read("0.0012345").get(), false, true), "1.234E-3");
    EXPECT_EQ(Text(Read("-7").get(), false, true), "-7E0");
}

TEST_F(Conversions, TextToXNumberChoosesTheKind) {
    std::unique_ptr<XNumber> n(E::TextToXNumber("123456789"));
    EXPECT_EQ(n->type, XNumber::TypeInt);
    EXPECT_EQ(n->intValue, 123456789);
    n.reset(E::TextToXNumber("1234567890"));
    EXPECT_EQ(n->type, XNumber::TypeExtNumber);
    ASSERT_NE(n->extNumber, nullptr);
    EXPECT_EQ(Text(n->extNumber), "1234567890");
    n.reset(E::TextToXNumber("2.5"));
    EXPECT_EQ(n->type, XNumber::TypeDouble);
    EXPECT_EQ(n->doubleValue, 2.5);
    n.reset(E::TextToXNumber("3E5"));
    EXPECT_EQ(n->type, XNumber::TypeExtNumber);
    EXPECT_EQ(Text(n->extNumber), "300000");

    XNumber big = XNumber::MakeInt(XNumber::SubInt64, -(int64_t{1} << 40));
    E::NegateXNumber(big);
    EXPECT_EQ(big.int64Value, int64_t{1} << 40);
    XNumber d = XNumber::MakeDouble(1.5);
    E::NegateXNumber(d);
    EXPECT_EQ(d.doubleValue, -1.5);
}

namespace {
int32_t g_lastRunError = 0;
void RecordRunError(int32_t code) { g_lastRunError = code; }
}  // namespace

// A text taken as a number (a script value's text where a number is asked
// for) keeps every digit however many it has; one whose exponent no number
// holds gives 0 and a warning that says so, never 0 without a word.
TEST_F(Conversions, TextsTakenAsNumbersKeepTheirDigitsOrSayWhyNot) {
    RecordingNumberIssueSink issues;
    SetNumberIssueSink(&issues);
    const tvtest::AtScopeEnd unset([] { SetNumberIssueSink(nullptr); });
    const std::string digits = "9" + std::string(600000, '1');
    struct Case {
        std::string text;
        std::string value;  // empty: refused
    } cases[] = {
        {digits, digits},
        {"0." + digits, "0." + digits},
        {"1e600000", ""},
        {"-2.5e-600001", ""},
    };
    for (const Case& c : cases) {
        issues.Clear();
        XVariable v;
        v.SetString(c.text.c_str());
        XNumber n;
        v.ToNumber(&n);
        if (c.value.empty()) {
            EXPECT_EQ(n.GetInt(), 0) << c.text;
            ASSERT_EQ(issues.Count(), 1u) << c.text;
            EXPECT_EQ(issues.Issues()[0].text, IssueText::NumberTextOverflow) << c.text;
            continue;
        }
        EXPECT_EQ(issues.Count(), 0u) << c.text.size();
        ASSERT_EQ(n.type, XNumber::TypeExtNumber) << c.text.size();
        EXPECT_TRUE(Text(n.extNumber) == c.value) << c.text.size();
    }
}

TEST_F(Conversions, ScriptValuesToNumbers) {
    E::SetRunErrorHandler(&RecordRunError);
    XVariable num;
    num.SetNumber(XNumber::MakeDouble(-2.5));
    EXPECT_EQ(E::VariableToDouble(num), -2.5);
    NumPtr x(E::VariableToNumber(num));
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(Text(x.get()), "-2.5");
    XVariable str;
    str.SetString("12.75");
    EXPECT_EQ(E::VariableToDouble(str), 12.75);
    x.reset(E::VariableToNumber(str));
    EXPECT_EQ(Text(x.get()), "12.75");
    XVariable point;
    point.SetPoint(XPoint{1, 2});
    g_lastRunError = 0;
    EXPECT_EQ(E::VariableToDouble(point), 0.0);
    EXPECT_EQ(g_lastRunError, 8);
    g_lastRunError = 0;
    EXPECT_EQ(E::VariableToNumber(point), nullptr);
    EXPECT_EQ(g_lastRunError, 8);
    E::SetRunErrorHandler(nullptr);
}
