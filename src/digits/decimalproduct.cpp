// Products of decimal chunks by two-point Kronecker substitution (see
// decimalproduct.h).
#include "digits/decimalproduct.h"

#include <gmp.h>

#include <algorithm>
#include <cmath>
#include <cassert>
#include <cstring>

#include "digits/kernelhooks.h"
#include "digits/limbmath.h"

namespace tv::limb {

namespace {

using Words = std::vector<mp_limb_t>;

unsigned BitLength(uint64_t v) { return v ? 64 - static_cast<unsigned>(__builtin_clzll(v)) : 0; }

// v (< 2^64) into the zeroed words w at bit offset `bit`.
inline void PutBits(mp_limb_t* w, uint64_t bit, uint64_t v) {
    const size_t k = static_cast<size_t>(bit >> 6);
    const unsigned off = static_cast<unsigned>(bit & 63);
    w[k] |= v << off;
    if (off) w[k + 1] |= v >> (64 - off);
}

// `width` (at most 192) bits of w[0..n) from bit offset `bit`, in three words.
inline void GetBits(const mp_limb_t* w, size_t n, uint64_t bit, unsigned width, uint64_t out[3]) {
    const size_t k = static_cast<size_t>(bit >> 6);
    const unsigned off = static_cast<unsigned>(bit & 63);
    uint64_t x[4];
    for (size_t i = 0; i < 4; ++i) x[i] = k + i < n ? w[k + i] : 0;
    for (size_t i = 0; i < 3; ++i) out[i] = off ? (x[i] >> off) | (x[i + 1] << (64 - off)) : x[i];
    for (unsigned i = 0; i < 3; ++i) {
        const unsigned low = 64 * i;
        if (width <= low)
            out[i] = 0;
        else if (width < low + 64)
            out[i] &= (uint64_t{1} << (width - low)) - 1;
    }
}

// (hi * 2^64 + lo) / d for hi < d; the remainder in *rem.
inline uint64_t DivWide(uint64_t hi, uint64_t lo, uint64_t d, uint64_t* rem) {
#if defined(__x86_64__)
    uint64_t q, r;
    __asm__("divq %4" : "=a"(q), "=d"(r) : "a"(lo), "d"(hi), "rm"(d) : "cc");
    *rem = r;
    return q;
#else
    const unsigned __int128 v = (static_cast<unsigned __int128>(hi) << 64) | lo;
    *rem = static_cast<uint64_t>(v % d);
    return static_cast<uint64_t>(v / d);
#endif
}

// A factor evaluated at 2^b and at -2^b: the coefficients at stride b
// (even and odd ones apart), plus = E + O and minus = |E - O| with its sign.
struct Evaluated {
    Words plus, minus;
    int sign = 0;  // of E - O
};

void Trim(Words& w) {
    while (!w.empty() && w.back() == 0) w.pop_back();
}

Evaluated Evaluate(const uint64_t* f, size_t n, unsigned b) {
    Evaluated r;
    const size_t words = static_cast<size_t>((static_cast<uint64_t>(n) * b + 63) / 64 + 1);
    Words even(words, 0), odd(words, 0);
    for (size_t i = 0; i < n; ++i) PutBits((i & 1) ? odd.data() : even.data(), static_cast<uint64_t>(i) * b, f[i]);
    r.plus.resize(words);
    // The slots do not overlap: the sum is the union of the bits.
    for (size_t k = 0; k < words; ++k) r.plus[k] = even[k] | odd[k];
    const int cmp = mpn_cmp(even.data(), odd.data(), static_cast<mp_size_t>(words));
    if (cmp >= 0) {
        mpn_sub_n(even.data(), even.data(), odd.data(), static_cast<mp_size_t>(words));
    } else {
        mpn_sub_n(even.data(), odd.data(), even.data(), static_cast<mp_size_t>(words));
    }
    r.sign = cmp > 0 ? 1 : (cmp < 0 ? -1 : 0);
    r.minus = std::move(even);
    Trim(r.plus);
    Trim(r.minus);
    return r;
}

// x * y (both trimmed, either may be empty), square when the same.
Words Product(const Words& x, const Words& y, bool square) {
    if (x.empty() || y.empty()) return {};
    PollStop();
    Words p(x.size() + y.size());
    if (square) {
        mpn_sqr(p.data(), x.data(), static_cast<mp_size_t>(x.size()));
    } else if (x.size() >= y.size()) {
        mpn_mul(p.data(), x.data(), static_cast<mp_size_t>(x.size()), y.data(), static_cast<mp_size_t>(y.size()));
    } else {
        mpn_mul(p.data(), y.data(), static_cast<mp_size_t>(y.size()), x.data(), static_cast<mp_size_t>(x.size()));
    }
    return p;
}

// dst[0..n) op= src (src shorter or as long), op +1 add, -1 subtract; no
// carry or borrow leaves dst (the caller knows the result fits).
void AddTo(Words& dst, const Words& src, int op) {
    if (src.empty() || op == 0) return;
    assert(dst.size() >= src.size());
    const mp_size_t n = static_cast<mp_size_t>(dst.size()), m = static_cast<mp_size_t>(src.size());
    if (op > 0)
        mpn_add(dst.data(), dst.data(), n, src.data(), m);
    else
        mpn_sub(dst.data(), dst.data(), n, src.data(), m);
}

// Factors with at most this many chunks are multiplied chunk by chunk: the
// packing and GMP's set-up cost more below.
constexpr size_t kSchoolbookChunks = 6;

// a * b chunk by chunk, min(na, nb) <= kSchoolbookChunks: a column of at
// most that many products of two chunks (each below 10^36) fits 128 bits.
Chunks MulChunksSchoolbook(const uint64_t* a, size_t na, const uint64_t* b, size_t nb) {
    if (na < nb) {
        std::swap(a, b);
        std::swap(na, nb);
    }
    Chunks r(na + nb, 0);
    unsigned __int128 carry = 0;
    for (size_t k = 0; k + 1 < na + nb; ++k) {
        unsigned __int128 column = carry;
        const size_t jLow = k >= na ? k - na + 1 : 0, jHigh = std::min(k, nb - 1);
        for (size_t j = jLow; j <= jHigh; ++j) column += static_cast<unsigned __int128>(a[k - j]) * b[j];
        uint64_t rem = 0;
        const uint64_t hi = static_cast<uint64_t>(column >> 64), lo = static_cast<uint64_t>(column);
        // column / 10^18 in two steps (the high word may exceed 10^18).
        uint64_t hiRem = 0;
        const uint64_t qHi = hi / kChunkBase;
        hiRem = hi % kChunkBase;
        const uint64_t qLo = DivWide(hiRem, lo, kChunkBase, &rem);
        r[k] = rem;
        carry = (static_cast<unsigned __int128>(qHi) << 64) | qLo;
    }
    r[na + nb - 1] = static_cast<uint64_t>(carry);
    while (!r.empty() && r.back() == 0) r.pop_back();
    return r;
}

}  // namespace

Chunks MulChunks(const uint64_t* a, size_t na, const uint64_t* b, size_t nb) {
    if (na == 0 || nb == 0) return {};
    if (std::min(na, nb) <= kSchoolbookChunks) return MulChunksSchoolbook(a, na, b, nb);
    const bool square = a == b && na == nb;
    // Every coefficient of the product is below min(na, nb) * 10^36 < 2^H.
    const unsigned H = 120 + BitLength(std::min(na, nb));
    const unsigned stride = (H + 1) / 2;
    // The shares of the work, for the level of the kernel that multiplies:
    // the two products are most of it.
    Evaluated ea = Evaluate(a, na, stride);
    Evaluated eb = square ? Evaluated{} : Evaluate(b, nb, stride);
    tv::digits::StepPart(0.1);
    const Evaluated& fb = square ? ea : eb;
    // P+ = f(2^b) g(2^b), P- = f(-2^b) g(-2^b) = s |E_f - O_f| |E_g - O_g|.
    Words plus = Product(ea.plus, fb.plus, square);
    tv::digits::StepPart(0.45);
    Words minus = Product(ea.minus, fb.minus, square);
    tv::digits::StepPart(0.8);
    const int s = ea.sign * fb.sign;
    Words().swap(ea.plus);
    Words().swap(ea.minus);
    Words().swap(eb.plus);
    Words().swap(eb.minus);
    // S = P+ + P- = 2 (even coefficients at stride 2b), D = P+ - P- =
    // 2^(b+1) (odd ones at stride 2b); both are >= 0. Coefficient k sits at
    // bit 1 + b k of S (k even) or of D (k odd).
    Trim(minus);
    Words sum(plus.size() + 1, 0);
    std::copy(plus.begin(), plus.end(), sum.begin());
    AddTo(sum, minus, s);
    plus.push_back(0);
    AddTo(plus, minus, -s);
    Words().swap(minus);
    const Words& even = sum;
    const Words& odd = plus;

    const size_t terms = na + nb - 1;
    Chunks r(na + nb + 1, 0);
    uint64_t carry = 0, pend1 = 0, pend2a = 0, pend2b = 0;  // d1 of k-1, d2 of k-2 and of k-1
    for (size_t k = 0; k < terms; ++k) {
        if ((k & 0x3FFF) == 0x3FFF) {
            PollStop();
            tv::digits::StepPart(0.8 + 0.2 * static_cast<double>(k) / static_cast<double>(terms));
        }
        const Words& src = (k & 1) ? odd : even;
        uint64_t h[3];
        GetBits(src.data(), src.size(), 1 + static_cast<uint64_t>(stride) * k, 2 * stride, h);
        // h = d2 10^36 + d1 10^18 + d0, by long division word by word: h is
        // below 2^(2 stride) <= 2^153, so its top word is below 10^18 and the
        // quotient h div 10^18 = q1 2^64 + q0 has q1 below 10^18 too.
        uint64_t rem = 0;
        const uint64_t q1 = DivWide(h[2], h[1], kChunkBase, &rem);
        const uint64_t q0 = DivWide(rem, h[0], kChunkBase, &rem);
        const uint64_t d0 = rem;
        uint64_t d1 = 0;
        const uint64_t d2 = DivWide(q1, q0, kChunkBase, &d1);
        const uint64_t acc = d0 + pend1 + pend2a + carry;
        r[k] = acc % kChunkBase;
        carry = acc / kChunkBase;
        pend2a = pend2b;
        pend2b = d2;
        pend1 = d1;
    }
    for (size_t k = terms; k < r.size(); ++k) {
        const uint64_t acc = pend1 + pend2a + carry;
        r[k] = acc % kChunkBase;
        carry = acc / kChunkBase;
        pend1 = 0;
        pend2a = pend2b;
        pend2b = 0;
    }
    assert(carry == 0 && pend2a == 0);
    while (!r.empty() && r.back() == 0) r.pop_back();
    return r;
}

Chunks CellsToChunks(const uint32_t* hi, size_t nHi, const uint32_t* lo, size_t nLo) {
    const size_t total = nHi + nLo;
    Chunks r((total + kChunkDigits - 1) / kChunkDigits);
    auto at = [&](size_t i) -> uint64_t { return i < nHi ? hi[i] : lo[i - nHi]; };
    size_t end = total;
    for (size_t k = 0; k < r.size(); ++k) {
        const size_t start = end >= kChunkDigits ? end - kChunkDigits : 0;
        uint64_t v = 0;
        if (end - start == kChunkDigits && (end <= nHi || start >= nHi)) {
            // A whole chunk in one array: two independent halves of nine digits.
            const uint32_t* d = end <= nHi ? hi + start : lo + (start - nHi);
            uint64_t top = 0, bottom = 0;
            for (size_t i = 0; i < 9; ++i) {
                top = top * 10 + d[i];
                bottom = bottom * 10 + d[9 + i];
            }
            v = top * 1000000000ull + bottom;
        } else {
            for (size_t i = start; i < end; ++i) v = v * 10 + at(i);
        }
        r[k] = v;
        end = start;
    }
    while (!r.empty() && r.back() == 0) r.pop_back();
    return r;
}

size_t ChunkDigitCount(const Chunks& v) {
    if (v.empty()) return 0;
    size_t top = 0;
    for (uint64_t x = v.back(); x; x /= 10) ++top;
    return (v.size() - 1) * kChunkDigits + top;
}

namespace {

// The four digits of v < 10^4 into o[0..4), most significant first.
inline void WriteDigits4(uint32_t* o, uint32_t v) {
    const uint32_t a = v / 100, b = v % 100;
    o[0] = a / 10;
    o[1] = a % 10;
    o[2] = b / 10;
    o[3] = b % 10;
}

// The five digits of v < 10^5 into o[0..5).
inline void WriteDigits5(uint32_t* o, uint32_t v) {
    o[0] = v / 10000;
    WriteDigits4(o + 1, v % 10000);
}

}  // namespace

void ChunksToCells(const Chunks& v, size_t low, size_t count, uint32_t* out) {
    // out[count - 1 - j] is the digit at position low + j.
    size_t j = 0;
    while (j < count) {
        const size_t pos = low + j, k = pos / kChunkDigits, skip = pos % kChunkDigits;
        const uint64_t x = k < v.size() ? v[k] : 0;
        if (skip == 0 && count - j >= kChunkDigits) {
            // A whole chunk: four groups of four or five digits taken apart
            // side by side, two digits a step.
            uint32_t* o = out + (count - 1 - j) - (kChunkDigits - 1);  // the chunk's most significant cell
            const uint64_t high = x / 1000000000ull, low = x % 1000000000ull;
            const uint32_t g[4] = {static_cast<uint32_t>(high / 10000), static_cast<uint32_t>(high % 10000),
                                   static_cast<uint32_t>(low / 10000), static_cast<uint32_t>(low % 10000)};
            // Cells 0-4, 5-8, 9-13, 14-17 of the chunk.
            WriteDigits5(o, g[0]);
            WriteDigits4(o + 5, g[1]);
            WriteDigits5(o + 9, g[2]);
            WriteDigits4(o + 14, g[3]);
            j += kChunkDigits;
            continue;
        }
        uint64_t y = x;
        for (size_t i = 0; i < skip; ++i) y /= 10;
        for (size_t i = skip; i < kChunkDigits && j < count; ++i, ++j) {
            out[count - 1 - j] = static_cast<uint32_t>(y % 10);
            y /= 10;
        }
    }
}

namespace {

// The product of the words as chunks, by a balanced tree of chunk products.
Chunks ProductOfWords(const std::vector<uint64_t>& words) {
    std::vector<Chunks> level;
    level.reserve(words.size());
    for (uint64_t w : words) {
        Chunks c;
        for (uint64_t x = w; x; x /= kChunkBase) c.push_back(x % kChunkBase);
        level.push_back(std::move(c));
    }
    if (level.empty()) return Chunks{1};
    while (level.size() > 1) {
        PollStop();
        std::vector<Chunks> next;
        next.reserve(level.size() / 2 + 1);
        for (size_t i = 0; i + 1 < level.size(); i += 2)
            next.push_back(MulChunks(level[i].data(), level[i].size(), level[i + 1].data(), level[i + 1].size()));
        if (level.size() % 2) next.push_back(std::move(level.back()));
        level.swap(next);
    }
    return std::move(level[0]);
}

// swing(n) = n! / (floor(n / 2)!)^2 as the product of its prime powers.
Chunks Swing(uint64_t n, const std::vector<uint32_t>& primes) {
    std::vector<uint64_t> words;
    unsigned __int128 acc = 1;
    auto put = [&](uint64_t factor) {
        const unsigned __int128 next = acc * factor;
        if (next >> 64) {
            words.push_back(static_cast<uint64_t>(acc));
            acc = factor;
        } else {
            acc = next;
        }
    };
    for (uint32_t p : primes) {
        if (p > n) break;
        // The exponent of p: the odd quotients floor(n / p^k).
        for (uint64_t q = n / p; q > 0; q /= p)
            if (q & 1) put(p);
    }
    words.push_back(static_cast<uint64_t>(acc));
    return ProductOfWords(words);
}

}  // namespace

Chunks FactorialChunks(uint64_t n) {
    // Up to 20! the value fits a word: the plain product.
    constexpr uint64_t kWordFactorial = 20;
    if (n <= kWordFactorial) {
        uint64_t f = 1;
        for (uint64_t k = 2; k <= n; ++k) f *= k;
        Chunks c;
        for (; f; f /= kChunkBase) c.push_back(f % kChunkBase);
        return c;
    }
    // The primes up to n, by the sieve of Eratosthenes on the odd numbers.
    std::vector<uint32_t> primes{2};
    {
        std::vector<bool> composite(static_cast<size_t>(n / 2 + 1), false);
        for (uint64_t i = 3; i <= n; i += 2) {
            if (composite[static_cast<size_t>(i / 2)]) continue;
            primes.push_back(static_cast<uint32_t>(i));
            for (uint64_t j = i * i; j <= n; j += 2 * i) composite[static_cast<size_t>(j / 2)] = true;
        }
    }
    // n! = ((n / 2)!)^2 swing(n), from the small factorials up.
    std::vector<uint64_t> steps;
    for (uint64_t m = n; m > kWordFactorial; m /= 2) steps.push_back(m);
    Chunks f;
    {
        tv::digits::QuietStepParts quiet;
        f = FactorialChunks(steps.back() / 2);
    }
    // Each pass costs about twice the one before: after pass j of s (from
    // the smallest), (2^(j+1) - 1) / (2^s - 1) of the work is done.
    const double whole = std::ldexp(1.0, static_cast<int>(std::min<size_t>(steps.size(), 60))) - 1;
    double done = 0;
    for (size_t i = steps.size(); i-- > 0;) {
        const uint64_t m = steps[i];
        {
            tv::digits::QuietStepParts quiet;
            Chunks square = MulChunks(f.data(), f.size(), f.data(), f.size());
            Chunks().swap(f);
            const Chunks swing = Swing(m, primes);
            f = MulChunks(square.data(), square.size(), swing.data(), swing.size());
        }
        done = done * 2 + 1;
        tv::digits::StepPart(done / whole);
    }
    return f;
}

}  // namespace tv::limb
