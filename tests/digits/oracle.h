// Test helpers: building extreme numbers from digit lists and reading their
// exact value with GMP (the oracle; never our own arithmetic).
#pragma once

#include <gmpxx.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "digits/digitprimitives.h"
#include "digits/extremnumber.h"
#include "test_support.h"

namespace tvtest {

using Digits = std::vector<uint32_t>;
using NumPtr = std::unique_ptr<ExtremNumber>;

inline uint64_t BaseOf(int type) { return DigitBase(type); }

inline mpz_class ZFromU64(uint64_t v) {
    mpz_class z;
    mpz_import(z.get_mpz_t(), 1, 1, sizeof(v), 0, 0, &v);
    return z;
}

inline NumPtr Make(const Digits& intPart, const Digits& fracPart, int sign, int type, int mode = 1,
                   int32_t exponent = 0) {
    auto n = std::make_unique<ExtremNumber>();
    n->digitType = type;
    n->sign = sign;
    if (!intPart.empty()) {
        n->intDigits = ExtremNumber::AllocDigits(intPart.size());
        std::copy(intPart.begin(), intPart.end(), n->intDigits);
        n->intCount = static_cast<uint32_t>(intPart.size());
    }
    if (!fracPart.empty()) {
        n->fracDigits = ExtremNumber::AllocDigits(fracPart.size());
        std::copy(fracPart.begin(), fracPart.end(), n->fracDigits);
        n->fracCount = static_cast<uint32_t>(fracPart.size());
    }
    if (mode == 2) {
        n->exponentMode = 2;
        n->intExponent = exponent;
    } else if (mode == 3) {
        n->exponentMode = 3;
        // The exponent number in base 10, built by hand.
        std::string text = std::to_string(exponent < 0 ? -static_cast<int64_t>(exponent) : exponent);
        Digits d;
        for (char ch : text)
            if (ch != '0' || !d.empty()) d.push_back(static_cast<uint32_t>(ch - '0'));
        n->exponentNumber = Make(d, {}, exponent == 0 ? 0 : (exponent < 0 ? -1 : 1), 0).release();
    }
    return n;
}

inline Digits IntDigits(const ExtremNumber& x) {
    return x.intDigits ? Digits(x.intDigits, x.intDigits + x.intCount) : Digits{};
}
inline Digits FracDigits(const ExtremNumber& x) {
    return x.fracDigits ? Digits(x.fracDigits, x.fracDigits + x.fracCount) : Digits{};
}

// Digits most significant first. Halves are joined as high * B^(low digits)
// + low: one digit at a time costs time quadratic in the length, which took
// minutes for numbers of a few hundred thousand digits.
inline mpz_class DigitsValue(const uint32_t* d, size_t n, const mpz_class& b) {
    constexpr size_t kOneByOne = 64;
    if (n <= kOneByOne) {
        mpz_class v = 0;
        for (size_t i = 0; i < n; ++i) v = v * b + ZFromU64(d[i]);
        return v;
    }
    const size_t high = n / 2;
    mpz_class scale;
    mpz_pow_ui(scale.get_mpz_t(), b.get_mpz_t(), n - high);
    return DigitsValue(d, high, b) * scale + DigitsValue(d + high, n - high, b);
}

inline mpz_class DigitsValue(const Digits& d, int type) {
    return DigitsValue(d.data(), d.size(), ZFromU64(BaseOf(type)));
}

inline mpz_class PowZ(int type, unsigned long e) {
    mpz_class r;
    mpz_pow_ui(r.get_mpz_t(), ZFromU64(BaseOf(type)).get_mpz_t(), e);
    return r;
}

// Exact value of x (exponent in modes 2 and 3 applied; small exponents only).
inline mpq_class Value(const ExtremNumber& x) {
    Digits all = IntDigits(x);
    Digits f = FracDigits(x);
    all.insert(all.end(), f.begin(), f.end());
    mpq_class v(DigitsValue(all, x.digitType), PowZ(x.digitType, f.size()));
    long e = 0;
    if (x.exponentMode == 2) e = x.intExponent;
    if (x.exponentMode == 3 && x.exponentNumber) {
        mpq_class ev = Value(*x.exponentNumber);
        e = mpz_class(ev.get_num() / ev.get_den()).get_si();
    }
    if (e > 0) v *= PowZ(x.digitType, static_cast<unsigned long>(e));
    if (e < 0) v /= PowZ(x.digitType, static_cast<unsigned long>(-e));
    v.canonicalize();
    if (x.sign < 0) v = -v;
    return v;
}

// Random digits of a type; for base 2^32 about half the cells are >= 2^31.
inline Digits RandomDigits(std::mt19937_64& rng, size_t n, int type) {
    Digits d(n);
    uint64_t b = BaseOf(type);
    for (auto& c : d) {
        uint64_t r = rng();
        c = static_cast<uint32_t>(b == 4294967296ull ? (r & 0xFFFFFFFFu) : r % b);
    }
    return d;
}

// |v| truncated toward zero to n digits after the point in the base of
// `type`, with v's sign (n <= 0: v itself).
inline mpq_class Truncated(const mpq_class& v, int type, long n) {
    if (n <= 0) return v;
    const mpz_class scale = PowZ(type, static_cast<unsigned long>(n));
    mpz_class whole = abs(v.get_num()) * scale;
    mpz_fdiv_q(whole.get_mpz_t(), whole.get_mpz_t(), v.get_den().get_mpz_t());
    mpq_class r(v < 0 ? mpz_class(-whole) : whole, scale);
    r.canonicalize();
    return r;
}

// v truncated toward zero to exactly n digits after the point (n <= 0: to
// a whole number).
inline mpq_class TruncatedTo(const mpq_class& v, int type, long n) {
    if (n > 0) return Truncated(v, type, n);
    mpz_class whole;
    mpz_tdiv_q(whole.get_mpz_t(), v.get_num_mpz_t(), v.get_den_mpz_t());
    return mpq_class(whole);
}

// Where the digits of a non-zero value v of base B stand: its leading digit
// at B^top, its last non-zero digit at B^low; power: |v| = B^top with top
// >= 1 or top <= -2, what the kernels take as a power of the base (1 and
// B^-1 are not).
struct ValueDigits {
    long top = 0;
    long low = 0;
    bool power = false;
};
inline ValueDigits DigitsOfValue(const mpq_class& v, int type) {
    const mpz_class b = ZFromU64(BaseOf(type));
    // |v| = N / B^k, k the least that makes N whole.
    long k = 0;
    mpz_class scale = 1;
    while (mpz_divisible_p(scale.get_mpz_t(), v.get_den().get_mpz_t()) == 0) {
        scale *= b;
        ++k;
    }
    mpz_class n = abs(v.get_num()) * (scale / v.get_den());
    ValueDigits d;
    long zeros = 0;
    if (k == 0)
        while (mpz_divisible_p(n.get_mpz_t(), b.get_mpz_t())) {
            n /= b;
            ++zeros;
        }
    long count = 0;
    for (mpz_class m = n; m != 0; m /= b) ++count;
    d.low = k > 0 ? -k : zeros;
    d.top = d.low + count - 1;
    d.power = n == 1 && (d.top >= 1 || d.top <= -2);
    return d;
}

// a / b (a, b > 0) as the division of values without exponents makes it:
// b = 1 gives a, a power of the base moves the point; a divisor with
// fraction digits scales both to integers A = a B^fa, D = b B^fb, divides
// them to divExact + max(0, digits(D) - digits(A)) fraction digits and
// moves the point back by fb - fa, keeping no fewer than 0 places (a whole
// quotient, not one short of its integer digits); a whole divisor gives
// `digits` + fa + max(0, integer digits of b - those of a) fraction digits.
// Truncated toward zero.
inline mpq_class PlainQuotient(const mpq_class& a, const mpq_class& b, int type, long digits, long divExact) {
    if (b == 1) return a;
    const ValueDigits da = DigitsOfValue(a, type), db = DigitsOfValue(b, type);
    if (db.power) return a / b;
    const long fa = da.low < 0 ? -da.low : 0, fb = db.low < 0 ? -db.low : 0;
    long places = 0;
    if (fb > 0) {
        const long nA = da.top + fa + 1, nD = db.top + fb + 1, shift = fb - fa;
        places = std::max(std::max(divExact, 0L) + std::max(0L, nD - nA) - shift, 0L);
    } else {
        const long ia = da.top >= 0 ? da.top + 1 : 0, ib = db.top + 1;
        places = std::max(digits, 0L) + fa + std::max(0L, ib - ia);
    }
    return TruncatedTo(a / b, type, places);
}

// The value sign * M * B^s (M the digits m, most significant first)
// written in the form `mode` (1 none, 2 int exponent, 3 exponent number)
// with the exponent e: its mantissa M * B^(s - e) in digits, with zeros at
// the end of its integer part or after its point as the placement gives
// them (e is 0 in mode 1).
inline NumPtr WrittenWithExponent(const Digits& m, long s, int sign, int type, int mode, long e) {
    if (mode == 1) e = 0;
    const long shift = s - e;
    Digits ip, fp;
    const long n = static_cast<long>(m.size());
    if (shift >= 0) {
        ip = m;
        ip.insert(ip.end(), static_cast<size_t>(shift), 0u);
    } else if (-shift < n) {
        ip.assign(m.begin(), m.end() + shift);
        fp.assign(m.end() + shift, m.end());
    } else {
        fp.assign(static_cast<size_t>(-shift - n), 0u);
        fp.insert(fp.end(), m.begin(), m.end());
    }
    return Make(ip, fp, sign, type, mode, static_cast<int32_t>(e));
}

// The value M * B^s.
inline mpq_class ValueOfDigits(const Digits& m, long s, int type) {
    mpq_class q(DigitsValue(m, type));
    if (s >= 0) q *= mpq_class(PowZ(type, static_cast<unsigned long>(s)));
    if (s < 0) q /= mpq_class(PowZ(type, static_cast<unsigned long>(-s)));
    q.canonicalize();
    return q;
}

// The seed of the random tests of a process: TV_TEST_SEED when it is set
// (to repeat a run whose seed a failure printed), else a new one; printed
// once.
inline uint64_t TestSeed() {
    static const uint64_t seed = FreshSeed();
    return seed;
}

// The digits, form and exponent of x, for failure messages.
inline std::string Describe(const ExtremNumber& x) {
    std::string s = x.sign < 0 ? "-" : "";
    for (uint32_t i = 0; i < x.intCount; ++i) s += std::to_string(x.intDigits[i]) + " ";
    s += ". ";
    for (uint32_t i = 0; i < x.fracCount; ++i) s += std::to_string(x.fracDigits[i]) + " ";
    std::string e = "0";
    if (x.exponentMode == 2) e = std::to_string(x.intExponent);
    if (x.exponentMode == 3 && x.exponentNumber) e = Value(*x.exponentNumber).get_str();
    return s + "mode " + std::to_string(x.exponentMode) + " E " + e;
}

inline std::string Str(const mpq_class& q) { return q.get_str(); }

}  // namespace tvtest
