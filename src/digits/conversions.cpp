// Number and text conversions of extreme numbers: machine integers, doubles
// and decimal text, in every digit type. (Conversions to and from script
// values are numbers/extnumberoperation.cpp.)
//
// Method: integer parts change base exactly through base-2^32 limbs
// (radix.h; linear for power-of-two bases, GMP's divide-and-conquer
// conversion for base 10). Fraction parts give the digits of the
// digit-by-digit rule of the system (multiply the fraction by the new base,
// take the integer part as the next digit): short ones step by step, nine
// decimal digits at a time (O(n k / 9)); long ones at once as the integer
// part of the fraction times a power of the new base, by GMP's conversions
// and division (O(M(n) log n)).
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "digits/binaryfloat.h"
#include "digits/cutmark.h"
#include "digits/digitkernels.h"
#include "digits/digitprimitives.h"
#include "digits/kernelcommon.h"
#include "digits/radix.h"

using tv::digits::BigInteger;
using tv::digits::Limbs;

namespace {

constexpr uint32_t kChunk = 1000000000u;  // 10^9
constexpr int kChunkDigits = 9;

char* NewText(const std::string& s) {
    auto* t = new char[s.size() + 2]();
    std::memcpy(t, s.data(), s.size());
    return t;
}

void SetPart(NumberDigit*& arr, uint32_t& count, const std::vector<NumberDigit>& v) {
    NumberDigit* d = ExtremNumber::AllocDigits(v.size());
    if (!v.empty()) std::memcpy(d, v.data(), v.size() * sizeof(NumberDigit));
    ExtremNumber::FreeDigits(arr);
    arr = d;
    count = static_cast<uint32_t>(v.size());
}

bool AnyNonZero(const std::vector<NumberDigit>& v) {
    return std::any_of(v.begin(), v.end(), [](NumberDigit d) { return d != 0; });
}

ExtremNumber* FromMagnitude(uint64_t magnitude, int sign, int32_t digitType) {
    auto* n = new ExtremNumber();
    n->digitType = ResolveDigitType(digitType);
    if (magnitude == 0) return n;
    uint64_t base = DigitBase(n->digitType);
    std::vector<NumberDigit> d;
    for (uint64_t m = magnitude; m; m /= base) d.push_back(static_cast<NumberDigit>(m % base));
    std::reverse(d.begin(), d.end());
    SetPart(n->intDigits, n->intCount, d);
    n->sign = sign;
    return n;
}

// Below this many (decimal digits x digits made) the schoolbook steps are
// quicker than GMP's conversion and division with their set-up.
constexpr uint64_t kDecimalFractionSchoolbookWork = 4096;

// n digits in base `base` of a decimal fraction (digit characters, first
// after the point first): multiply by the base, take the integer part.
// Short ones step by step, O(m n / 9); longer ones by GMP (radix.h).
// *exact: whether the n digits hold the fraction whole.
std::vector<NumberDigit> DecimalFractionToBase(const std::vector<NumberDigit>& dec, uint64_t base, size_t n,
                                               bool* exact) {
    const int bits = base == 16 ? 4 : base == 256 ? 8 : base == 65536 ? 16 : base == (uint64_t{1} << 32) ? 32 : 0;
    if (bits != 0 && static_cast<uint64_t>(dec.size()) * n >= kDecimalFractionSchoolbookWork)
        return tv::digits::DecimalFractionToPowerOfTwoBase(dec.data(), dec.size(), bits, n, exact);
    // The fraction as base-10^9 limbs, most significant first, padded on the
    // right with zeros to whole limbs.
    std::vector<uint32_t> limbs((dec.size() + kChunkDigits - 1) / kChunkDigits, 0);
    for (size_t i = 0; i < dec.size(); ++i) {
        size_t li = i / kChunkDigits;
        limbs[li] = limbs[li] * 10 + dec[i];
    }
    if (!limbs.empty()) {
        size_t lastDigits = dec.size() - (limbs.size() - 1) * kChunkDigits;
        for (size_t k = lastDigits; k < kChunkDigits; ++k) limbs.back() *= 10;
    }
    std::vector<NumberDigit> out(n, 0);
    size_t len = limbs.size();
    while (len > 0 && limbs[len - 1] == 0) --len;
    for (size_t k = 0; k < n && len > 0; ++k) {
        uint64_t carry = 0;
        for (size_t i = len; i-- > 0;) {
            uint64_t cur = static_cast<uint64_t>(limbs[i]) * base + carry;
            limbs[i] = static_cast<uint32_t>(cur % kChunk);
            carry = cur / kChunk;
        }
        out[k] = static_cast<NumberDigit>(carry);
        while (len > 0 && limbs[len - 1] == 0) --len;
    }
    *exact = len == 0;
    return out;
}

// The zero digits a decimal fraction (m digits, k of them zeros right after
// the point) has right after the point in base B, at least: f < 10^-k gives
// B^-z > f for every z below k log_B 10. One less than the floor, so that
// the rounding of the logarithm never overstates it.
int64_t LeadingZerosInBase(size_t k, uint64_t base) {
    if (k == 0) return 0;
    const long double z = static_cast<long double>(k) * std::log(10.0L) / std::log(static_cast<long double>(base));
    return std::max<int64_t>(0, static_cast<int64_t>(std::floor(z)) - 1);
}

// The decimal digits of the integer part of x (no sign, no leading zeros;
// empty for no integer digits or all zero).
std::string IntegerToDecimal(const ExtremNumber* x) {
    if (!x->intDigits || x->intCount == 0) return std::string();
    if (x->digitType == 0) {
        std::string s;
        s.reserve(x->intCount);
        for (uint32_t i = 0; i < x->intCount; ++i) s.push_back(static_cast<char>('0' + x->intDigits[i] % 10));
        return s;
    }
    Limbs v = tv::digits::DigitsToLimbs(x->intDigits, x->intCount, x->digitType);
    if (tv::digits::IsZeroLimbs(v)) return std::string();
    return tv::digits::LimbsToDecimal(v);
}

BigInteger ExponentValue(const ExtremNumber* x) {
    if (x->exponentMode == kMantissaNormal) return BigInteger::FromInt64(x->intExponent);
    if (x->exponentMode == kMantissaExtreme && x->exponentNumber) return tv::digits::IntegerPartOf(*x->exponentNumber);
    return BigInteger{};
}

bool HasDigitValue(const ExtremNumber* x) {
    for (uint32_t i = 0; x->intDigits && i < x->intCount; ++i)
        if (x->intDigits[i]) return true;
    for (uint32_t i = 0; x->fracDigits && i < x->fracCount; ++i)
        if (x->fracDigits[i]) return true;
    return false;
}

// "E", one sign character and the magnitude of a non-zero exponent.
std::string ExponentText(const ExtremNumber* x) {
    if (x->exponentMode == kMantissaNormal) {
        if (x->intExponent == 0) return std::string();
        int64_t e = x->intExponent;
        return std::string("E") + (e > 0 ? "+" : "-") + std::to_string(e < 0 ? -e : e);
    }
    if (x->exponentMode == kMantissaExtreme && x->exponentNumber) {
        const ExtremNumber* e = x->exponentNumber;
        if (!HasDigitValue(e) || e->sign == 0) return std::string();
        ExtremNumber* mag = DigitPrimitives::Abs(e);
        char* t = DigitPrimitives::ToText(mag, true, false);
        std::string s = std::string("E") + (e->sign > 0 ? "+" : "-") + t;
        delete[] t;
        delete mag;
        return s;
    }
    return std::string();
}

// The decimal text of x without exponent (sign included); fraction digits
// of a non-decimal number limited to maxFrac.
std::string PlainText(const ExtremNumber* c, size_t maxFrac, bool pointEvenWithoutDigits) {
    std::string t;
    bool negative = c->sign < 0 && HasDigitValue(c);
    if (negative) t.push_back('-');
    bool hasInt = c->intDigits && c->intCount > 0;
    bool hasFrac = c->fracDigits && c->fracCount > 0;
    if (c->digitType == 0) {
        if (hasInt) t += IntegerToDecimal(c);
        if (hasInt && hasFrac)
            t += ".";
        else if (hasFrac)
            t += "0.";
        for (uint32_t i = 0; hasFrac && i < c->fracCount; ++i)
            t.push_back(static_cast<char>('0' + c->fracDigits[i] % 10));
        if (!hasInt && !hasFrac) t += "0";
        return t;
    }
    std::string ip = IntegerToDecimal(c);
    t += ip.empty() ? "0" : ip;
    if (hasFrac) {
        std::vector<NumberDigit> f(c->fracDigits, c->fracDigits + c->fracCount);
        std::string fd = tv::digits::FractionToDecimal(f, DigitBase(c->digitType), maxFrac);
        if (!fd.empty() || pointEvenWithoutDigits) t += "." + fd;
    }
    return t;
}

// Parse of "[-]digits[.digits][(e|E)exponent]" as FromText reads it.
struct ParsedText {
    bool negative = false;
    std::vector<NumberDigit> intDigits, fracDigits;
    bool hasExponent = false;
    bool exponentTooLong = false;
    BigInteger exponent;
};

// An exponent text with more significant digits than this is refused: no
// number could use it, and reading it would cost quadratic time.
constexpr size_t kMaxExponentDigits = 10000;

ParsedText ParseNumberText(const char* text) {
    ParsedText p;
    const char* s = text;
    if (*s == '-') {
        p.negative = true;
        ++s;
    }
    while (*s >= '0' && *s <= '9') p.intDigits.push_back(static_cast<NumberDigit>(*s++ - '0'));
    if (*s == '.') {
        ++s;
        while (*s >= '0' && *s <= '9') p.fracDigits.push_back(static_cast<NumberDigit>(*s++ - '0'));
    }
    if (*s == 'e' || *s == 'E') {
        // The exponent is read like the C library's text-to-int (blanks, a
        // sign, digits), but without overflow: any length is held exactly.
        p.hasExponent = true;
        ++s;
        while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r' || *s == '\f' || *s == '\v') ++s;
        int sign = 1;
        if (*s == '+' || *s == '-') {
            if (*s == '-') sign = -1;
            ++s;
        }
        while (*s == '0') ++s;
        const char* start = s;
        while (*s >= '0' && *s <= '9') ++s;
        size_t n = static_cast<size_t>(s - start);
        if (n > kMaxExponentDigits) {
            p.exponentTooLong = true;
            return p;
        }
        p.exponent.mag = tv::digits::DecimalToLimbs(start, n);
        p.exponent.sign = sign;
        p.exponent.Normalise();
    }
    return p;
}

}  // namespace

// ================================================================ integers

ExtremNumber* DigitPrimitives::FromInt(int32_t v, int32_t digitType) {
    uint64_t m = v < 0 ? static_cast<uint64_t>(-static_cast<int64_t>(v)) : static_cast<uint64_t>(v);
    return FromMagnitude(m, v < 0 ? -1 : 1, digitType);
}

ExtremNumber* DigitPrimitives::FromInt64(int64_t v, int32_t digitType) {
    uint64_t m = v < 0 ? 0ull - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    return FromMagnitude(m, v < 0 ? -1 : 1, digitType);
}

ExtremNumber* DigitPrimitives::FromUInt64(uint64_t v, int32_t digitType) { return FromMagnitude(v, 1, digitType); }

NumberDigit* DigitPrimitives::IntToDigits(int32_t v, int32_t digitType, uint32_t* count) {
    uint64_t base = DigitBase(ResolveDigitType(digitType));
    uint64_t m = v < 0 ? static_cast<uint64_t>(-static_cast<int64_t>(v)) : static_cast<uint64_t>(v);
    std::vector<NumberDigit> d;
    for (; m; m /= base) d.push_back(static_cast<NumberDigit>(m % base));
    std::reverse(d.begin(), d.end());
    if (count) *count = static_cast<uint32_t>(d.size());
    NumberDigit* out = ExtremNumber::AllocDigits(d.size());
    if (!d.empty()) std::memcpy(out, d.data(), d.size() * sizeof(NumberDigit));
    return out;
}

int32_t DigitPrimitives::ToInt(const ExtremNumber* x) {
    if (!x || x->sign == 0 || !HasDigitValue(x)) return 0;
    // The integer part of the value, exponent applied; a value beyond the
    // int range gives the nearest int instead of a wrapped one.
    BigInteger e = ExponentValue(x);
    const int32_t limit = static_cast<int32_t>(kMaxDigitCount);
    int64_t ev = e.FitsInt32() ? e.ToInt64Saturated() : (e.sign > 0 ? limit + 1 : -(limit + 1));
    bool negative = x->sign < 0;
    if (ev > limit) return negative ? std::numeric_limits<int32_t>::min() : std::numeric_limits<int32_t>::max();
    std::vector<NumberDigit> digits;
    if (x->intDigits) digits.assign(x->intDigits, x->intDigits + x->intCount);
    if (ev > 0) {
        for (int64_t k = 0; k < ev; ++k)
            digits.push_back(x->fracDigits && static_cast<uint32_t>(k) < x->fracCount ? x->fracDigits[k] : 0);
    } else if (ev < 0) {
        size_t drop = std::min<size_t>(digits.size(), static_cast<size_t>(-ev));
        digits.resize(digits.size() - drop);
    }
    Limbs v = tv::digits::DigitsToLimbs(digits.data(), digits.size(), x->digitType);
    bool fits = false;
    uint64_t m = tv::digits::LimbsToU64(v, &fits);
    if (!negative) return (!fits || m > 0x7FFFFFFFull) ? std::numeric_limits<int32_t>::max() : static_cast<int32_t>(m);
    if (!fits || m >= 0x80000000ull) return std::numeric_limits<int32_t>::min();
    return -static_cast<int32_t>(m);
}

// ================================================================ doubles and fractions

std::string DigitPrimitives::ShortestDoubleText(double x) {
    char plain[64];
    auto res = std::to_chars(plain, plain + sizeof(plain) - 1, x);
    if (res.ec != std::errc()) {
        std::snprintf(plain, sizeof(plain), "%.17g", x);
        return plain;
    }
    std::string text(plain, res.ptr);
    if (!std::isfinite(x) || text.find('e') != std::string::npos || std::fabs(x) < 1) return text;
    // The plain form of a large double writes its whole binary value
    // (12157665459056928768 for 3^40); the scientific form has only the
    // digits that tell the double apart. Its digits are written plain.
    char sci[64];
    auto s = std::to_chars(sci, sci + sizeof(sci) - 1, x, std::chars_format::scientific);
    if (s.ec != std::errc()) return text;
    std::string mantissa(sci, s.ptr);
    const size_t e = mantissa.find('e');
    if (e == std::string::npos) return text;
    const long exponent = std::strtol(mantissa.c_str() + e + 1, nullptr, 10);
    std::string digits;
    for (size_t i = 0; i < e; ++i)
        if (mantissa[i] >= '0' && mantissa[i] <= '9') digits.push_back(mantissa[i]);
    if (digits.empty() || exponent < 0) return text;
    const size_t whole = static_cast<size_t>(exponent) + 1;
    std::string out = x < 0 ? "-" : "";
    if (digits.size() <= whole)
        out += digits + std::string(whole - digits.size(), '0');
    else
        out += digits.substr(0, whole) + "." + digits.substr(whole);
    return out;
}

ExtremNumber* DigitPrimitives::FromDouble(double x) {
    // The double's shortest decimal text that reads back as the same double:
    // the digits the double holds and no more (its exact binary value would
    // show digits no calculation in doubles gave, 1.1 as
    // 1.100000000000000088817841970012523...).
    return FromText(ShortestDoubleText(x).c_str(), kDigitTypeDefault);
}

double DigitPrimitives::ToDouble(const ExtremNumber* x) {
    if (!x) return 0.0;
    // Enough decimal digits that the C library rounds the exact value
    // correctly; the fraction of a non-decimal number is expanded exactly up
    // to that many digits (the text form would stop at DivExact).
    constexpr size_t kDoubleDigits = 800;
    std::string t = PlainText(x, kDoubleDigits, false);
    std::string e = ExponentText(x);
    if (!e.empty()) {
        if (x->digitType == 0) {
            t += e;
        } else {
            // A non-decimal exponent is a power of the digit base: it goes
            // into the digits, so that neither the mantissa's value nor the
            // power has to fit a double on its own (a mantissa of 40 base
            // 2^32 integer digits with the exponent -40 is a small number).
            std::unique_ptr<ExtremNumber> folded(CopyNumber(x));
            if (tv::digits::kern::FoldExponent(folded.get()))
                return std::strtod(PlainText(folded.get(), kDoubleDigits, false).c_str(), nullptr);
            BigInteger ev = ExponentValue(x);
            double scale =
                std::pow(static_cast<double>(DigitBase(x->digitType)), static_cast<double>(ev.ToInt64Saturated()));
            return std::strtod(t.c_str(), nullptr) * scale;
        }
    }
    return std::strtod(t.c_str(), nullptr);
}

// ================================================================ text

ExtremNumber* DigitPrimitives::FromText(const char* text, int32_t digitType) {
    int32_t type = ResolveDigitType(digitType);
    if (!text) return new ExtremNumber();
    ParsedText p = ParseNumberText(text);
    // The digits a text holds are all kept, however many (the text of a
    // number of 600,000 digits reads back as that number); only digits an
    // exponent would add are bounded, below.
    if (p.exponentTooLong) return nullptr;
    bool anyDigit = !p.intDigits.empty() || !p.fracDigits.empty();
    bool nonZero = AnyNonZero(p.intDigits) || AnyNonZero(p.fracDigits);
    const ExtNumberSettings& opt = ExtSettingsInForce();
    int32_t placement =
        opt.mantissaType == kMantissaNormal || opt.mantissaType == kMantissaExtreme ? opt.mantissaType : kMantissaNone;
    // A non-decimal number cannot carry a power of ten: its exponent is
    // applied to the digits, keeping the value.
    if (type != 0) placement = kMantissaNone;

    auto* n = new ExtremNumber();
    n->digitType = 0;
    n->sign = !anyDigit ? 0 : (p.negative ? -1 : 1);
    std::vector<NumberDigit> ip = std::move(p.intDigits), fp = std::move(p.fracDigits);

    if (p.hasExponent && p.exponent.sign != 0 && nonZero) {
        if (placement == kMantissaNone) {
            if (!p.exponent.FitsInt32()) {
                delete n;
                return nullptr;
            }
            int64_t e = p.exponent.ToInt64Saturated();
            int64_t point = static_cast<int64_t>(ip.size()) + e;
            int64_t total = static_cast<int64_t>(ip.size() + fp.size());
            int64_t cells = std::max(point, total) - std::min<int64_t>(point, 0);
            // The zeros the exponent adds to the text's own digits are what
            // the bound limits: 1e600000 would be 600,000 cells out of a
            // text of eight characters.
            if (cells - total > static_cast<int64_t>(kMaxDigitCount)) {
                delete n;
                return nullptr;
            }
            std::vector<NumberDigit> all = ip;
            all.insert(all.end(), fp.begin(), fp.end());
            ip.clear();
            fp.clear();
            if (point >= total) {
                ip = all;
                ip.resize(static_cast<size_t>(point), 0);
            } else if (point > 0) {
                ip.assign(all.begin(), all.begin() + point);
                fp.assign(all.begin() + point, all.end());
            } else {
                fp.assign(static_cast<size_t>(-point), 0);
                fp.insert(fp.end(), all.begin(), all.end());
            }
        } else if (placement == kMantissaNormal && p.exponent.FitsInt32()) {
            n->exponentMode = kMantissaNormal;
            n->intExponent = static_cast<int32_t>(p.exponent.ToInt64Saturated());
        } else {
            // Mode 3, or an int exponent beyond the int range: the exponent
            // is kept whole as a number instead of wrapping.
            n->exponentMode = kMantissaExtreme;
            n->exponentNumber = tv::digits::NumberFromBigInteger(p.exponent, DefaultDigitType());
        }
    } else if (p.hasExponent && placement != kMantissaNone && nonZero) {
        // An exponent of 0 is still an exponent in modes 2 and 3.
        n->exponentMode = placement;
        if (placement == kMantissaExtreme) {
            n->exponentNumber = new ExtremNumber();
            n->exponentNumber->digitType = DefaultDigitType();
        }
    }
    SetPart(n->intDigits, n->intCount, ip);
    SetPart(n->fracDigits, n->fracCount, fp);
    DigitKernels::DelNulls(n);
    if (!HasDigitValue(n)) n->sign = 0;
    if (type == 0) return n;

    // Into another digit type: the integer part exactly, the fraction to the
    // number of digits the options ask for.
    auto* r = new ExtremNumber();
    r->digitType = type;
    r->sign = n->sign;
    if (n->intCount) {
        Limbs v = tv::digits::DigitsToLimbs(n->intDigits, n->intCount, 0);
        std::vector<NumberDigit> d = tv::digits::LimbsToDigits(v, type);
        SetPart(r->intDigits, r->intCount, d);
    }
    if (n->fracCount) {
        int64_t count = opt.TransformAsOptionExact
                            ? static_cast<int64_t>(n->fracCount) * 10 / static_cast<int64_t>(DigitBase(type)) + 1
                            : opt.DigitRightTransform;
        // Never fewer than a quotient keeps: a text read with fewer digits
        // than the calculation works to would lose the precision asked for
        // at its input (1e-2656 with 60 digits under 5,000-digit division).
        if (count > 0) count = std::max<int64_t>(count, opt.DivExact);
        count = std::clamp<int64_t>(count, 0, kMaxDigitCount);
        // A pure fraction keeps `count` digits from its first significant
        // one on: counted from the point, a value smaller than B^-count
        // would become 0 and a small one would keep only a few digits
        // (3e-45 has 37 zero digits after the point in base 16).
        const uint64_t base = DigitBase(type);
        const bool pure = count > 0 && n->intCount == 0;
        int64_t zeros = 0;
        if (pure) {
            size_t k = 0;
            while (k < n->fracCount && n->fracDigits[k] == 0) ++k;
            zeros = LeadingZerosInBase(k, base);
        }
        // Two digits more than the lower bound of the zeros need, trimmed
        // to the count past the first significant digit below.
        const int64_t made = std::min<int64_t>(count + (pure ? zeros + 2 : 0), kMaxDigitCount);
        bool exact = true;
        if (made > 0) {
            std::vector<NumberDigit> dec(n->fracDigits, n->fracDigits + n->fracCount);
            std::vector<NumberDigit> f = DecimalFractionToBase(dec, base, static_cast<size_t>(made), &exact);
            if (pure) {
                size_t first = 0;
                while (first < f.size() && f[first] == 0) ++first;
                const size_t keep = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(first) + count, made));
                if (keep < f.size()) {
                    exact = exact && !AnyNonZero(std::vector<NumberDigit>(f.begin() + keep, f.end()));
                    f.resize(keep);
                }
            }
            SetPart(r->fracDigits, r->fracCount, f);
        } else {
            exact = !AnyNonZero(std::vector<NumberDigit>(n->fracDigits, n->fracDigits + n->fracCount));
        }
        // Digits dropped: the number is the value cut there (cutmark.h).
        if (!exact) tv::digits::cut::Mark(r, static_cast<int64_t>(r->fracCount));
    }
    if (!HasDigitValue(r)) r->sign = 0;
    delete n;
    return r;
}

char* DigitPrimitives::ToText(const ExtremNumber* x, bool noExponent, bool scientific) {
    if (!x) return NewText("0");
    const ExtNumberSettings& opt = ExtSettingsInForce();
    size_t divExact = static_cast<size_t>(std::max(0, opt.DivExact));
    // The number is read where it is; a copy is made only when its point or
    // exponent must move for the text (the digits of a long number are
    // not copied just to be written out).
    std::unique_ptr<ExtremNumber> owned;
    const ExtremNumber* c = x;
    auto changeable = [&]() {
        if (!owned) owned.reset(CopyNumber(x));
        c = owned.get();
        return owned.get();
    };

    if (c->digitType != 0 && c->exponentMode != kMantissaNone) {
        // The text is decimal, so a power of the digit base cannot be written
        // as "E": it goes into the digits (value kept) while the zeros it
        // adds are in range, so that a number with more digits than the
        // bound is written whole.
        if (!tv::digits::kern::FoldExponentKeepingDigits(changeable())) {
            if (ExtremNumber* lead = LeadingDecimal(c, std::max<int64_t>(static_cast<int64_t>(divExact), 20))) {
                // Past the digits a decimal number holds: the value's leading
                // digits with a decimal exponent.
                owned.reset(lead);
                c = lead;
            }
        }
    }

    if (scientific) {
        // Decimal digits of the value and the decimal exponent of the first.
        std::string plain = PlainText(c, c->digitType == 0 ? std::numeric_limits<size_t>::max() : divExact + 64, false);
        bool negative = !plain.empty() && plain[0] == '-';
        if (negative) plain.erase(0, 1);
        std::string digits;
        int64_t pointPos = -1;
        for (char ch : plain) {
            if (ch == '.')
                pointPos = static_cast<int64_t>(digits.size());
            else
                digits.push_back(ch);
        }
        if (pointPos < 0) pointPos = static_cast<int64_t>(digits.size());
        size_t lead = digits.find_first_not_of('0');
        std::string result;
        if (lead == std::string::npos) {
            result = "0";
        } else {
            BigInteger e10 = BigInteger::FromInt64(pointPos - static_cast<int64_t>(lead) - 1);
            if (c->digitType == 0) e10 = e10 + ExponentValue(c);
            std::string sig = digits.substr(lead);
            while (sig.size() > 1 && sig.back() == '0') sig.pop_back();
            int64_t ev = e10.ToInt64Saturated();
            if (ev >= 1 && ev <= 12) {
                // Plain digits with a point.
                std::string ip = sig.substr(0, std::min<size_t>(sig.size(), static_cast<size_t>(ev + 1)));
                ip.resize(static_cast<size_t>(ev + 1), '0');
                std::string fp =
                    sig.size() > static_cast<size_t>(ev + 1) ? sig.substr(static_cast<size_t>(ev + 1)) : "";
                if (fp.size() > divExact) fp.resize(divExact);
                result = ip + (fp.empty() ? "" : "." + fp);
            } else {
                std::string fp = sig.substr(1);
                if (fp.size() > divExact) fp.resize(divExact);
                result = sig.substr(0, 1) + (fp.empty() ? "" : "." + fp) + "E";
                if (ev > 0) result += "+";
                BigInteger mag = e10;
                if (mag.sign < 0) {
                    result += "-";
                    mag.sign = 1;
                }
                result += mag.sign == 0 ? "0" : tv::digits::LimbsToDecimal(mag.mag);
            }
        }
        return NewText((negative && result != "0" ? "-" : "") + result);
    }

    if (c->digitType == 0 && (!c->intDigits || c->intCount == 0)) {
        int32_t zeros = DigitKernels::CountFractionLeadingZeros(c);
        // A pure fraction with many zeros after the point is shown as its
        // significant digits with an exponent.
        if (zeros > 7) MakeMantissa(changeable(), zeros);
    }
    std::string t = PlainText(c, divExact, true);
    if (!noExponent) t += ExponentText(c);
    return NewText(t);
}

ExtremNumber* DigitPrimitives::ToDecimal(const ExtremNumber* x, int64_t fracDigits) {
    if (!x) return nullptr;
    std::unique_ptr<ExtremNumber> c(CopyNumber(x));
    if (c->digitType == 0) return c.release();
    if (!tv::digits::kern::FoldExponent(c.get())) return nullptr;
    std::unique_ptr<ExtremNumber> r(new ExtremNumber());
    r->digitType = 0;
    tv::limb::PollStop();
    const std::string ip = IntegerToDecimal(c.get());
    std::vector<NumberDigit> id;
    id.reserve(ip.size());
    for (char ch : ip) id.push_back(static_cast<NumberDigit>(ch - '0'));
    SetPart(r->intDigits, r->intCount, id);
    if (c->fracDigits && c->fracCount > 0 && fracDigits > 0) {
        std::vector<NumberDigit> f(c->fracDigits, c->fracDigits + c->fracCount);
        const std::string fd = tv::digits::FractionToDecimal(f, DigitBase(c->digitType), static_cast<size_t>(fracDigits));
        std::vector<NumberDigit> fv;
        fv.reserve(fd.size());
        for (char ch : fd) fv.push_back(static_cast<NumberDigit>(ch - '0'));
        SetPart(r->fracDigits, r->fracCount, fv);
    }
    // A fraction cut short keeps its zeros, as a decimal number cut to
    // those digits does; no digit at all is zero.
    r->sign = c->sign;
    if (!HasDigitValue(r.get())) {
        DigitKernels::DelNulls(r.get());
        r->sign = 0;
    }
    return r.release();
}

namespace {

// floor(v 2^s / 10^k) into q, for v >= 0 (v is used up): whether nothing
// was dropped.
bool ScaledToDecimal(tv::digits::bf::Int& q, tv::digits::bf::Int& v, int64_t s, int64_t k) {
    tv::digits::bf::Int p, rest;
    // floor(v 2^(s - k) / 5^k), or v 5^-k 2^(s - k).
    mpz_ui_pow_ui(p, 5, static_cast<unsigned long>(k < 0 ? -k : k));
    if (k < 0) mpz_mul(v, v, p);
    const int64_t shift = s - k;
    bool exact = true;
    if (shift >= 0) {
        mpz_mul_2exp(v, v, static_cast<mp_bitcnt_t>(shift));
    } else {
        exact = tv::digits::bf::Sgn(v) == 0 || mpz_scan1(v, 0) >= static_cast<mp_bitcnt_t>(-shift);
        mpz_fdiv_q_2exp(v, v, static_cast<mp_bitcnt_t>(-shift));
    }
    if (k > 0) {
        mpz_fdiv_qr(q, rest, v, p);
        exact = exact && tv::digits::bf::Sgn(rest) == 0;
    } else {
        mpz_swap(q, v);
    }
    return exact;
}

std::string DecimalText(const tv::digits::bf::Int& v) {
    std::string text(mpz_sizeinbase(v, 10) + 2, '\0');
    mpz_get_str(text.data(), 10, v);
    text.resize(std::strlen(text.c_str()));
    return text;
}

// Margins of the boundary a cut's values straddle, as the display of
// numbers within the digit bound has them (cutmark.cpp): shown ten places
// or more above the cut's resolution, three where the shared digits would
// keep fewer than half of those it resolves, however near where they keep
// none.
constexpr int64_t kBoundaryMargin = 10;
constexpr int64_t kNearBoundaryMargin = 3;

// The leading digits of a cut number's interval, whose ends truncated to
// 10^k are lo and hi (as decimal texts): the digits every value shares,
// or the boundary the values straddle (the shared digits and one more,
// plus one unit). *k becomes the power of ten of the last digit.
std::string SharedLeadingDigits(const std::string& lo, const std::string& hi, int64_t* k) {
    if (lo == hi) return lo;
    size_t c = 0;
    if (hi.size() == lo.size())
        while (c < lo.size() && lo[c] == hi[c]) ++c;
    // The leading digits the cut resolves: those above the width hi - lo.
    tv::digits::bf::Int a, b;
    mpz_set_str(a, lo.c_str(), 10);
    mpz_set_str(b, hi.c_str(), 10);
    mpz_sub(b, b, a);
    mpz_add_ui(b, b, 1);
    const int64_t resolved = static_cast<int64_t>(lo.size()) - static_cast<int64_t>(mpz_sizeinbase(b, 10));
    const int64_t shared = static_cast<int64_t>(c);
    const bool up = shared + 1 <= resolved &&
                    (shared == 0 || shared + 1 + kBoundaryMargin <= resolved ||
                     (shared + 1 + kNearBoundaryMargin <= resolved && 2 * shared < resolved));
    const size_t keep = up ? c + 1 : c;
    *k += static_cast<int64_t>(lo.size() - keep);
    std::string digits = lo.substr(0, keep);
    if (!up) return digits.empty() ? "0" : digits;
    // One unit of the last digit kept.
    mpz_set_str(a, digits.c_str(), 10);
    mpz_add_ui(a, a, 1);
    return DecimalText(a);
}

}  // namespace

ExtremNumber* DigitPrimitives::LeadingDecimal(const ExtremNumber* x, int64_t significant) {
    if (!x || x->digitType == 0 || !HasDigitValue(x)) return nullptr;
    int64_t e = 0;
    if (!tv::digits::kern::ExponentOf(x, &e)) return nullptr;
    // |x| = M 2^s for the integer M of all its digits.
    const int64_t bits = x->digitType == 1 ? 4 : x->digitType == 2 ? 8 : x->digitType == 3 ? 16 : 32;
    const int64_t nf = x->fracDigits ? x->fracCount : 0;
    int64_t s = 0;
    if (__builtin_sub_overflow(e, nf, &s) || __builtin_mul_overflow(s, bits, &s)) return nullptr;
    std::vector<NumberDigit> all(x->intDigits, x->intDigits + (x->intDigits ? x->intCount : 0));
    if (nf) all.insert(all.end(), x->fracDigits, x->fracDigits + nf);
    tv::digits::bf::Int m, q, hi, unit;
    tv::digits::bf::FromDigits(m, all.data(), all.size(), x->digitType);
    std::vector<NumberDigit>().swap(all);
    // The decimal exponent of the leading digit, from the sizes (one off
    // at most), and K: |x| / 10^K keeps `significant` digits and two more.
    const long double lg = static_cast<long double>(mpz_sizeinbase(m, 2)) * std::log10(2.0L) +
                           static_cast<long double>(s) * std::log10(2.0L);
    int64_t k = static_cast<int64_t>(std::floor(lg)) - std::max<int64_t>(significant, 1) - 2;
    if (k > kFarDecimalExponent || k < -kFarDecimalExponent) return nullptr;
    // A cut number stands for every value of [|x|, |x| + B^p): its upper
    // end, M 2^(s - t) + 2^(p bits - t) in units of 2^t.
    int64_t t = s;
    bool cut = false;
    int64_t p = 0;
    if (x->cut && tv::digits::cut::Power(x, &p) && !__builtin_mul_overflow(p, bits, &p)) {
        t = std::min(s, p);
        if (s - t <= 64 * static_cast<int64_t>(kMaxDigitCount) && p - t <= 64 * static_cast<int64_t>(kMaxDigitCount)) {
            mpz_mul_2exp(hi, m, static_cast<mp_bitcnt_t>(s - t));
            mpz_set_ui(unit, 1);
            mpz_mul_2exp(unit, unit, static_cast<mp_bitcnt_t>(p - t));
            mpz_add(hi, hi, unit);
            cut = true;
        }
    }
    ScaledToDecimal(q, m, s, k);
    std::string text = DecimalText(q);
    if (cut) {
        // The values below the upper end: one less where it is a multiple
        // of 10^K itself.
        tv::digits::bf::Int qh;
        if (ScaledToDecimal(qh, hi, t, k)) mpz_sub_ui(qh, qh, 1);
        text = SharedLeadingDigits(text, DecimalText(qh), &k);
    }
    auto* r = new ExtremNumber();
    r->digitType = 0;
    std::vector<NumberDigit> d;
    for (const char* c = text.c_str(); *c >= '0' && *c <= '9'; ++c) d.push_back(static_cast<NumberDigit>(*c - '0'));
    SetPart(r->intDigits, r->intCount, d);
    r->sign = x->sign < 0 ? -1 : 1;
    r->exponentMode = kMantissaNormal;
    r->intExponent = static_cast<int32_t>(k);
    DigitKernels::DelNulls(r);
    if (!HasDigitValue(r)) r->sign = 0;
    return r;
}

// ================================================================ run errors

namespace {
std::atomic<DigitPrimitives::RunErrorHandler> g_runErrorHandler{nullptr};
}  // namespace

void DigitPrimitives::SetRunErrorHandler(RunErrorHandler handler) { g_runErrorHandler.store(handler); }

ExtremNumber* DigitPrimitives::SetRunError(int32_t code) {
    if (RunErrorHandler h = g_runErrorHandler.load()) h(code);
    return nullptr;
}
