// Exact integer helpers: limbs, digit-type repacking, decimal conversion and
// signed integers for orders and exponents.
#include "digits/radix.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include <gmp.h>

#include "digits/limbmath.h"

namespace tv::digits {

namespace {
// 32-bit limbs as 64-bit GMP words and back (little endian both; no high
// zero word).
std::vector<mp_limb_t> ToWords(const Limbs& a) {
    std::vector<mp_limb_t> w((a.size() + 1) / 2, 0);
    for (size_t i = 0; i < a.size(); ++i) w[i / 2] |= static_cast<mp_limb_t>(a[i]) << (32 * (i % 2));
    while (!w.empty() && w.back() == 0) w.pop_back();
    return w;
}

Limbs FromWords(const mp_limb_t* w, size_t n) {
    Limbs a(2 * n);
    for (size_t i = 0; i < n; ++i) {
        a[2 * i] = static_cast<uint32_t>(w[i]);
        a[2 * i + 1] = static_cast<uint32_t>(w[i] >> 32);
    }
    while (!a.empty() && a.back() == 0) a.pop_back();
    return a;
}

constexpr uint32_t kChunk = 1000000000u;  // 10^9, the decimal chunk
constexpr int kChunkDigits = 9;

int BitsPerDigit(int32_t digitType) {
    switch (digitType) {
    case 1: return 4;
    case 2: return 8;
    case 3: return 16;
    case 4: return 32;
    default: return 0;  // base 10
    }
}
}  // namespace

void TrimLimbs(Limbs& a) {
    while (!a.empty() && a.back() == 0) a.pop_back();
}

bool IsZeroLimbs(const Limbs& a) {
    for (uint32_t v : a)
        if (v) return false;
    return true;
}

int CompareLimbs(const Limbs& a, const Limbs& b) {
    size_t na = a.size(), nb = b.size();
    while (na > 0 && a[na - 1] == 0) --na;
    while (nb > 0 && b[nb - 1] == 0) --nb;
    if (na != nb) return na < nb ? -1 : 1;
    for (size_t i = na; i-- > 0;)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return 0;
}

Limbs AddLimbs(const Limbs& a, const Limbs& b) {
    const Limbs& lo = a.size() < b.size() ? a : b;
    const Limbs& hi = a.size() < b.size() ? b : a;
    Limbs r(hi.size() + 1, 0);
    uint64_t carry = 0;
    for (size_t i = 0; i < hi.size(); ++i) {
        uint64_t s = static_cast<uint64_t>(hi[i]) + (i < lo.size() ? lo[i] : 0) + carry;
        r[i] = static_cast<uint32_t>(s);
        carry = s >> 32;
    }
    r[hi.size()] = static_cast<uint32_t>(carry);
    TrimLimbs(r);
    return r;
}

Limbs SubLimbs(const Limbs& a, const Limbs& b) {
    Limbs r(a.size(), 0);
    int64_t borrow = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        int64_t d = static_cast<int64_t>(a[i]) - (i < b.size() ? b[i] : 0) - borrow;
        borrow = d < 0 ? 1 : 0;
        if (d < 0) d += (int64_t{1} << 32);
        r[i] = static_cast<uint32_t>(d);
    }
    TrimLimbs(r);
    return r;
}

Limbs LimbsFromU64(uint64_t v) {
    Limbs r;
    while (v) {
        r.push_back(static_cast<uint32_t>(v));
        v >>= 32;
    }
    return r;
}

uint64_t LimbsToU64(const Limbs& a, bool* fits) {
    size_t n = a.size();
    while (n > 0 && a[n - 1] == 0) --n;
    if (fits) *fits = n <= 2;
    uint64_t v = 0;
    if (n > 0) v = a[0];
    if (n > 1) v |= static_cast<uint64_t>(a[1]) << 32;
    return v;
}

void MulAddSmall(Limbs& a, uint32_t m, uint32_t add) {
    uint64_t carry = add;
    for (uint32_t& limb : a) {
        uint64_t p = static_cast<uint64_t>(limb) * m + carry;
        limb = static_cast<uint32_t>(p);
        carry = p >> 32;
    }
    if (carry) a.push_back(static_cast<uint32_t>(carry));
}

uint32_t DivSmall(Limbs& a, uint32_t d) {
    uint64_t rem = 0;
    for (size_t i = a.size(); i-- > 0;) {
        uint64_t cur = (rem << 32) | a[i];
        a[i] = static_cast<uint32_t>(cur / d);
        rem = cur % d;
    }
    TrimLimbs(a);
    return static_cast<uint32_t>(rem);
}

Limbs DigitsToLimbs(const NumberDigit* digits, size_t count, int32_t digitType) {
    Limbs r;
    if (!digits || count == 0) return r;
    int bits = BitsPerDigit(digitType);
    if (bits == 0) {
        // Base 10: GMP's subquadratic conversion (divide and conquer).
        size_t first = 0;
        while (first < count && digits[first] == 0) ++first;
        if (first == count) return r;
        std::vector<unsigned char> text(digits + first, digits + count);
        std::vector<mp_limb_t> w(static_cast<size_t>((count - first) * 0.10381025296523) + 2);
        const mp_size_t n = mpn_set_str(w.data(), text.data(), text.size(), 10);
        return FromWords(w.data(), static_cast<size_t>(n));
    }
    // Power-of-two base: pack the bits from the least significant digit.
    r.assign((count * static_cast<size_t>(bits) + 31) / 32, 0);
    size_t bitPos = 0;
    for (size_t k = count; k-- > 0;) {
        uint64_t d = digits[k];
        size_t limb = bitPos / 32, off = bitPos % 32;
        r[limb] |= static_cast<uint32_t>(d << off);
        if (off + bits > 32) r[limb + 1] |= static_cast<uint32_t>(d >> (32 - off));
        bitPos += bits;
    }
    TrimLimbs(r);
    return r;
}

std::vector<NumberDigit> LimbsToDigits(const Limbs& value, int32_t digitType) {
    std::vector<NumberDigit> out;
    Limbs a = value;
    TrimLimbs(a);
    if (a.empty()) return out;
    int bits = BitsPerDigit(digitType);
    if (bits == 0) {
        std::string text = LimbsToDecimal(a);
        out.resize(text.size());
        for (size_t i = 0; i < text.size(); ++i) out[i] = static_cast<NumberDigit>(text[i] - '0');
        return out;
    }
    size_t totalBits = a.size() * 32;
    size_t n = (totalBits + bits - 1) / bits;
    out.resize(n);
    uint32_t mask = bits == 32 ? 0xFFFFFFFFu : ((1u << bits) - 1);
    for (size_t k = 0; k < n; ++k) {
        size_t bitPos = k * bits;
        size_t limb = bitPos / 32, off = bitPos % 32;
        uint64_t w = a[limb] >> off;
        if (off + bits > 32 && limb + 1 < a.size()) w |= static_cast<uint64_t>(a[limb + 1]) << (32 - off);
        out[n - 1 - k] = static_cast<NumberDigit>(w & mask);
    }
    size_t lead = 0;
    while (lead < out.size() && out[lead] == 0) ++lead;
    out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(lead));
    return out;
}

Limbs DecimalToLimbs(const char* text, size_t count) {
    std::vector<NumberDigit> digits(count);
    for (size_t i = 0; i < count; ++i) digits[i] = static_cast<NumberDigit>(text[i] - '0');
    return DigitsToLimbs(digits.data(), count, 0);
}

std::string LimbsToDecimal(const Limbs& value) {
    Limbs a = value;
    TrimLimbs(a);
    if (a.empty()) return "0";
    // GMP's subquadratic conversion; it overwrites its input, which needs
    // one word to spare.
    std::vector<mp_limb_t> w = ToWords(a);
    const size_t n = w.size();
    w.push_back(0);
    std::vector<unsigned char> digits(static_cast<size_t>(n * 64 * 0.30102999566398120) + 3);
    const size_t len = mpn_get_str(digits.data(), 10, w.data(), static_cast<mp_size_t>(n));
    std::string text(len, '0');
    for (size_t i = 0; i < len; ++i) text[i] = static_cast<char>('0' + digits[i]);
    return text;
}

namespace {

// Below this many (fraction digits x decimal digits asked for) the
// schoolbook steps are quicker than GMP's conversion with its set-up.
constexpr uint64_t kFractionSchoolbookWork = 4096;

// Decimal digits of a fraction, nine at a time: each step multiplies the
// fraction by 10^9 and takes the integer part, the same as nine steps of
// multiplying by ten. O(len x maxDigits / 9).
std::string FractionToDecimalSchoolbook(std::vector<NumberDigit> f, size_t len, uint64_t base, size_t maxDigits) {
    std::string out;
    while (len > 0 && out.size() < maxDigits) {
        uint64_t carry = 0;
        for (size_t i = len; i-- > 0;) {
            uint64_t cur = static_cast<uint64_t>(f[i]) * kChunk + carry;
            f[i] = static_cast<NumberDigit>(cur % base);
            carry = cur / base;
        }
        while (len > 0 && f[len - 1] == 0) --len;
        char buf[kChunkDigits];
        uint64_t c = carry;
        for (int k = kChunkDigits - 1; k >= 0; --k) {
            buf[k] = static_cast<char>('0' + c % 10);
            c /= 10;
        }
        size_t take = std::min<size_t>(kChunkDigits, maxDigits - out.size());
        if (len == 0) {
            // The fraction ran out inside this chunk: nothing is written after
            // its last non-zero digit.
            size_t last = kChunkDigits;
            while (last > 0 && buf[last - 1] == '0') --last;
            take = std::min(take, last);
        }
        out.append(buf, take);
    }
    return out;
}

}  // namespace

// Decimal digits of a fraction given in base `base` (most significant
// first): at most maxDigits, ending early when the rest of the fraction is
// zero. For a base 2^b the fraction is F / 2^T (T = b x its digit count),
// whose decimal expansion ends after exactly L = T - (trailing zero bits of
// F) digits, so the digits are floor(F 10^k / 2^T) = floor(F 5^k / 2^(T-k))
// with k = min(maxDigits, L), written with k digits: one product and GMP's
// divide-and-conquer conversion, O(M(n) log n). Decimal digits are their
// own expansion: O(n).
std::string FractionToDecimal(std::vector<NumberDigit> f, uint64_t base, size_t maxDigits) {
    size_t len = f.size();
    while (len > 0 && f[len - 1] == 0) --len;
    if (len == 0 || maxDigits == 0) return std::string();
    if (base == 10) {
        std::string out(std::min(len, maxDigits), '0');
        for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>('0' + f[i]);
        return out;
    }
    const int bits = base == 16 ? 4 : base == 256 ? 8 : base == 65536 ? 16 : base == (uint64_t{1} << 32) ? 32 : 0;
    if (bits == 0 || static_cast<uint64_t>(len) * std::min<uint64_t>(maxDigits, uint64_t{32} * len) <
                         kFractionSchoolbookWork)
        return FractionToDecimalSchoolbook(std::move(f), len, base, maxDigits);
    const uint64_t totalBits = static_cast<uint64_t>(bits) * len;
    const uint64_t exact = totalBits - static_cast<uint64_t>(__builtin_ctz(f[len - 1]));
    const uint64_t k = std::min<uint64_t>(maxDigits, exact);
    // The stop check is polled between the long steps (each one GMP call).
    struct Mpz {
        mpz_t z;
        Mpz() { mpz_init(z); }
        ~Mpz() { mpz_clear(z); }
    } v, p;
    // The digits as an integer: one cell a word, the unused high bits as nails.
    mpz_import(v.z, len, 1, sizeof(NumberDigit), 0, static_cast<size_t>(32 - bits), f.data());
    tv::limb::PollStop();
    mpz_ui_pow_ui(p.z, 5, static_cast<unsigned long>(k));
    tv::limb::PollStop();
    mpz_mul(v.z, v.z, p.z);
    tv::limb::PollStop();
    mpz_tdiv_q_2exp(v.z, v.z, static_cast<mp_bitcnt_t>(totalBits - k));
    mpz_set_ui(p.z, 0);
    std::string out(static_cast<size_t>(k), '0');
    if (mpz_sgn(v.z) != 0) {
        const size_t n = mpz_size(v.z);
        std::vector<mp_limb_t> w(mpz_limbs_read(v.z), mpz_limbs_read(v.z) + n);
        w.push_back(0);  // mpn_get_str overwrites its input and needs a word to spare
        std::vector<unsigned char> digits(static_cast<size_t>(n * 64 * 0.30102999566398120) + 3);
        tv::limb::PollStop();
        const size_t got = mpn_get_str(digits.data(), 10, w.data(), static_cast<mp_size_t>(n));
        for (size_t i = 0; i < got; ++i) out[out.size() - got + i] = static_cast<char>('0' + digits[i]);
    }
    return out;
}

std::vector<NumberDigit> DecimalFractionToPowerOfTwoBase(const NumberDigit* decimal, size_t m, int bits, size_t n,
                                                         bool* exact) {
    std::vector<NumberDigit> out(n, 0);
    while (m > 0 && decimal[m - 1] == 0) --m;  // the same value
    size_t first = 0;
    while (first < m && decimal[first] == 0) ++first;
    if (exact) *exact = first == m;
    if (first == m || n == 0) return out;
    // D / 10^m = D / (5^m 2^m): floor(D 2^(bits n - m) / 5^m), the power of
    // two applied as a shift (a right shift floors first, which gives the
    // same integer quotient).
    mpz_t v, p;
    mpz_inits(v, p, nullptr);
    {
        std::vector<unsigned char> text(decimal + first, decimal + m);
        mp_limb_t* w = mpz_limbs_write(v, static_cast<mp_size_t>(text.size() * 0.10381025296523 + 2));
        mpz_limbs_finish(v, mpn_set_str(w, text.data(), text.size(), 10));
    }
    const int64_t shift = static_cast<int64_t>(bits) * static_cast<int64_t>(n) - static_cast<int64_t>(m);
    // Nothing is dropped when no bit is shifted out and 5^m divides.
    bool whole = true;
    if (shift >= 0) {
        mpz_mul_2exp(v, v, static_cast<mp_bitcnt_t>(shift));
    } else {
        whole = mpz_scan1(v, 0) >= static_cast<mp_bitcnt_t>(-shift);
        mpz_tdiv_q_2exp(v, v, static_cast<mp_bitcnt_t>(-shift));
    }
    mpz_ui_pow_ui(p, 5, static_cast<unsigned long>(m));
    if (exact) {
        mpz_t rest;
        mpz_init(rest);
        mpz_tdiv_qr(v, rest, v, p);
        *exact = whole && mpz_sgn(rest) == 0;
        mpz_clear(rest);
    } else {
        mpz_tdiv_q(v, v, p);
    }
    mpz_clear(p);
    // The quotient is below 2^(bits n): n digits, the top ones maybe zero.
    size_t count = 0;
    const size_t need = (mpz_sizeinbase(v, 2) + static_cast<size_t>(bits) - 1) / static_cast<size_t>(bits);
    if (mpz_sgn(v) != 0 && need <= n)
        mpz_export(out.data() + (n - need), &count, 1, sizeof(NumberDigit), 0, static_cast<size_t>(32 - bits), v);
    mpz_clear(v);
    return out;
}

Limbs MulLimbs(const Limbs& a, const Limbs& b) {
    std::vector<mp_limb_t> x = ToWords(a), y = ToWords(b);
    if (x.empty() || y.empty()) return {};
    if (x.size() < y.size()) std::swap(x, y);
    std::vector<mp_limb_t> r(x.size() + y.size());
    mpn_mul(r.data(), x.data(), static_cast<mp_size_t>(x.size()), y.data(), static_cast<mp_size_t>(y.size()));
    return FromWords(r.data(), r.size());
}

Limbs PowLimbs(uint64_t base, uint64_t n) {
    Limbs result{1};
    Limbs b = LimbsFromU64(base);
    while (n) {
        if (n & 1) result = MulLimbs(result, b);
        n >>= 1;
        if (n) b = MulLimbs(b, b);
    }
    return result;
}

// Knuth's algorithm D on 32-bit limbs: the divisor is normalised so that
// its top limb has its high bit set; each quotient limb is estimated from
// the top two limbs and corrected at most twice.
void DivModLimbs(const Limbs& aIn, const Limbs& bIn, Limbs* quotient, Limbs* remainder) {
    Limbs a = aIn, b = bIn;
    TrimLimbs(a);
    TrimLimbs(b);
    if (b.empty()) throw std::domain_error("division by zero");
    if (CompareLimbs(a, b) < 0) {
        if (quotient) quotient->clear();
        if (remainder) *remainder = a;
        return;
    }
    if (b.size() == 1) {
        uint32_t r = DivSmall(a, b[0]);
        if (quotient) *quotient = a;
        if (remainder) *remainder = r ? Limbs{r} : Limbs{};
        return;
    }
    int shift = __builtin_clz(b.back());
    auto shl = [shift](const Limbs& v, size_t extra) {
        Limbs r(v.size() + extra, 0);
        uint32_t carry = 0;
        for (size_t i = 0; i < v.size(); ++i) {
            r[i] = shift ? (v[i] << shift) | carry : v[i];
            carry = shift ? v[i] >> (32 - shift) : 0;
        }
        if (extra) r[v.size()] = carry;
        return r;
    };
    Limbs u = shl(a, 1), v = shl(b, 0);
    size_t n = v.size(), m = a.size() - n;
    Limbs q(m + 1, 0);
    const uint64_t base = uint64_t{1} << 32;
    for (size_t j = m + 1; j-- > 0;) {
        uint64_t num = (static_cast<uint64_t>(u[j + n]) << 32) | u[j + n - 1];
        uint64_t qhat = num / v[n - 1], rhat = num % v[n - 1];
        while (qhat >= base || qhat * v[n - 2] > ((rhat << 32) | u[j + n - 2])) {
            --qhat;
            rhat += v[n - 1];
            if (rhat >= base) break;
        }
        int64_t borrow = 0;
        uint64_t carry = 0;
        for (size_t i = 0; i < n; ++i) {
            uint64_t p = qhat * v[i] + carry;
            carry = p >> 32;
            int64_t t = static_cast<int64_t>(u[i + j]) - borrow - static_cast<int64_t>(p & 0xFFFFFFFFu);
            u[i + j] = static_cast<uint32_t>(t);
            borrow = t < 0 ? 1 : 0;
        }
        int64_t t = static_cast<int64_t>(u[j + n]) - borrow - static_cast<int64_t>(carry);
        u[j + n] = static_cast<uint32_t>(t);
        if (t < 0) {
            // Estimated one too high: add the divisor back.
            --qhat;
            uint64_t c = 0;
            for (size_t i = 0; i < n; ++i) {
                uint64_t s = static_cast<uint64_t>(u[i + j]) + v[i] + c;
                u[i + j] = static_cast<uint32_t>(s);
                c = s >> 32;
            }
            u[j + n] = static_cast<uint32_t>(static_cast<uint64_t>(u[j + n]) + c);
        }
        q[j] = static_cast<uint32_t>(qhat);
    }
    TrimLimbs(q);
    if (quotient) *quotient = q;
    if (remainder) {
        Limbs r(n, 0);
        for (size_t i = 0; i < n; ++i)
            r[i] = shift ? (u[i] >> shift) | (i + 1 < u.size() ? u[i + 1] << (32 - shift) : 0) : u[i];
        TrimLimbs(r);
        *remainder = r;
    }
}

Limbs GcdLimbs(Limbs a, Limbs b) {
    TrimLimbs(a);
    TrimLimbs(b);
    while (!b.empty()) {
        Limbs r;
        DivModLimbs(a, b, nullptr, &r);
        a = std::move(b);
        b = std::move(r);
    }
    return a;
}

// ---------------------------------------------------------------- BigInteger

BigInteger BigInteger::FromInt64(int64_t v) {
    BigInteger r;
    if (v == 0) return r;
    r.sign = v < 0 ? -1 : 1;
    uint64_t m = v < 0 ? 0ull - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    r.mag = LimbsFromU64(m);
    return r;
}

void BigInteger::Normalise() {
    TrimLimbs(mag);
    if (mag.empty()) sign = 0;
}

BigInteger BigInteger::operator+(const BigInteger& o) const {
    if (sign == 0) return o;
    if (o.sign == 0) return *this;
    BigInteger r;
    if (sign == o.sign) {
        r.sign = sign;
        r.mag = AddLimbs(mag, o.mag);
    } else {
        int c = CompareLimbs(mag, o.mag);
        if (c == 0) return r;
        if (c > 0) {
            r.sign = sign;
            r.mag = SubLimbs(mag, o.mag);
        } else {
            r.sign = o.sign;
            r.mag = SubLimbs(o.mag, mag);
        }
    }
    r.Normalise();
    return r;
}

BigInteger BigInteger::operator-(const BigInteger& o) const {
    BigInteger neg = o;
    neg.sign = -neg.sign;
    return *this + neg;
}

int BigInteger::Compare(const BigInteger& o) const {
    if (sign != o.sign) return sign < o.sign ? -1 : 1;
    if (sign == 0) return 0;
    int c = CompareLimbs(mag, o.mag);
    return sign > 0 ? c : -c;
}

bool BigInteger::FitsInt32() const {
    bool fits = false;
    uint64_t m = LimbsToU64(mag, &fits);
    if (!fits) return false;
    return sign >= 0 ? m <= 0x7FFFFFFFull : m <= 0x80000000ull;
}

int64_t BigInteger::ToInt64Saturated() const {
    bool fits = false;
    uint64_t m = LimbsToU64(mag, &fits);
    if (!fits || m > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        return sign < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    return sign < 0 ? -static_cast<int64_t>(m) : static_cast<int64_t>(m);
}

BigInteger IntegerPartOf(const ExtremNumber& x) {
    BigInteger r;
    r.mag = DigitsToLimbs(x.intDigits, x.intDigits ? x.intCount : 0, x.digitType);
    r.sign = x.sign < 0 ? -1 : 1;
    r.Normalise();
    return r;
}

ExtremNumber* NumberFromBigInteger(const BigInteger& v, int32_t digitType) {
    auto* n = new ExtremNumber();
    n->digitType = digitType;
    if (v.sign == 0 || IsZeroLimbs(v.mag)) return n;
    std::vector<NumberDigit> digits = LimbsToDigits(v.mag, digitType);
    n->intCount = static_cast<uint32_t>(digits.size());
    n->intDigits = ExtremNumber::AllocDigits(digits.size());
    std::copy(digits.begin(), digits.end(), n->intDigits);
    n->sign = v.sign;
    return n;
}

}  // namespace tv::digits
