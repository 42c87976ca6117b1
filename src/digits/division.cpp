// DigitKernels::Divide: quotient, integer quotient and remainder of two extreme
// numbers.
//
// Method: the kernel's rules fix how many fraction digits a quotient has
// (the division digits, plus the dividend's fraction digits, plus the excess
// of the divisor's integer digits), how divisors with fraction digits and
// exponents are scaled, and which shortcuts apply. The quotient digits
// themselves are floor(a * B^n / b) on wide limbs: Knuth's algorithm D for
// short operands, a Newton reciprocal with blockwise quotients and an exact
// correction for long ones. Cost: O(M(n)) per block of n limbs, M the
// Karatsuba product; O(n) packing. A decimal divisor of at most nine digits
// divides the digit cells themselves, sixteen at a time, straight into the
// quotient's arrays (no limbs, no unpacking): O(n).
#include <emmintrin.h>
#include <smmintrin.h>

#include <atomic>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "digits/binaryfloat.h"
#include "digits/cutmark.h"
#include "digits/digitkernels.h"
#include "digits/digitprimitives.h"
#include "digits/exactvalue.h"
#include "digits/kernelcommon.h"
#include "digits/kernelhooks.h"
#include "digits/limbmath.h"

using namespace tv::digits;

namespace {

int32_t PowerExponent(const ExtremNumber* x) {
    return x->intCount > 0 ? static_cast<int32_t>(x->intCount) - 1 : -static_cast<int32_t>(x->fracCount);
}

// The longest decimal divisor the short division takes: with a remainder
// and a divisor below 10^9, a step's numerator (below) stays under 2^61.
constexpr uint32_t kShortDivisorDigits = 9;
constexpr uint64_t kPow10[10] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};
constexpr uint64_t kTen8 = 100000000;
constexpr uint64_t kTen16 = 10000000000000000;

// The longest decimal divisor (in 10^9 limbs) whose remainder is formed to
// tell an exact quotient from a cut one: its conversion back to decimal
// stays well below the division's own cost.
constexpr size_t kCheapDecimalRemainderLimbs = 256;

// The four decimal digits of every v < 10^4, one byte each, the most
// significant in the lowest byte: 40 KB, in the first-level cache while a
// long quotient is written.
struct FourDigitTable {
    uint32_t bytes[10000];
    constexpr FourDigitTable() : bytes() {
        for (uint32_t v = 0; v < 10000; ++v)
            bytes[v] = (v / 1000) | ((v / 100 % 10) << 8) | ((v / 10 % 10) << 16) | ((v % 10) << 24);
    }
};
constexpr FourDigitTable kFourDigits;

// The four digit cells of v < 10^4: its table entry widened from bytes to
// 32-bit cells, by two unpacks (SSE2) or one widening move (SSE4.1).
struct FourSse2 {
    static void Put(uint32_t* out, uint32_t v) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i b = _mm_cvtsi32_si128(static_cast<int>(kFourDigits.bytes[v]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(_mm_unpacklo_epi8(b, zero), zero));
    }
};
struct FourSse41 {
    __attribute__((target("sse4.1"))) static void Put(uint32_t* out, uint32_t v) {
        const __m128i b = _mm_cvtsi32_si128(static_cast<int>(kFourDigits.bytes[v]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_cvtepu8_epi32(b));
    }
};

// The eight digit cells of v < 10^8, most significant first.
template <class Four>
inline void PutEight(uint32_t* out, uint32_t v) {
    const uint32_t hi = v / 10000;
    Four::Put(out, hi);
    Four::Put(out + 4, v - hi * 10000);
}

// The sixteen digit cells of v < 10^16.
template <class Four>
inline void PutSixteen(uint32_t* out, uint64_t v) {
    const uint64_t hi = v / kTen8;
    PutEight<Four>(out, static_cast<uint32_t>(hi));
    PutEight<Four>(out + 8, static_cast<uint32_t>(v - hi * kTen8));
}

// The value of the eight decimal digits d[0..8), most significant first:
// pairs, fours, then the whole by multiply-adds of 16-bit lanes.
inline uint32_t TakeEight(const uint32_t* d) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + 4));
    const __m128i pairs = _mm_madd_epi16(_mm_packs_epi32(a, b), _mm_setr_epi16(10, 1, 10, 1, 10, 1, 10, 1));
    const __m128i fours = _mm_madd_epi16(_mm_packs_epi32(pairs, pairs), _mm_setr_epi16(100, 1, 100, 1, 100, 1, 100, 1));
    const __m128i eight =
        _mm_madd_epi16(_mm_packs_epi32(fours, fours), _mm_setr_epi16(10000, 1, 10000, 1, 10000, 1, 10000, 1));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(eight));
}

// The value of the sixteen decimal digits d[0..16): both halves of eight
// in the same lanes.
inline uint64_t TakeSixteen(const uint32_t* d) {
    const __m128i tens = _mm_setr_epi16(10, 1, 10, 1, 10, 1, 10, 1);
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + 4));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + 8));
    const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + 12));
    const __m128i pairs =
        _mm_packs_epi32(_mm_madd_epi16(_mm_packs_epi32(a, b), tens), _mm_madd_epi16(_mm_packs_epi32(c, e), tens));
    const __m128i fours = _mm_madd_epi16(pairs, _mm_setr_epi16(100, 1, 100, 1, 100, 1, 100, 1));
    const __m128i eights =
        _mm_madd_epi16(_mm_packs_epi32(fours, fours), _mm_setr_epi16(10000, 1, 10000, 1, 10000, 1, 10000, 1));
    // The first eight times 10^8 plus the second, in the low 64-bit lane.
    const __m128i high = _mm_mul_epu32(eights, _mm_setr_epi32(static_cast<int>(kTen8), 0, 0, 0));
    return static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_add_epi64(high, _mm_srli_epi64(eights, 32))));
}

// Division by a fixed 2 <= y < 10^9 of numerators below 2^61 as a product
// and a shift: m = ceil(2^(61 + l) / y) with 2^(l - 1) < y <= 2^l gives
// floor(v / y) = floor(v m / 2^(61 + l)) for every v < 2^61 (Granlund and
// Montgomery, theorem 4.2). m < 2^62; for l < 3 it is scaled up so that the
// quotient is always the high word of the product shifted right.
//
// Sixteen digits c follow a remainder r < y at each step: with 10^16 =
// K y + R, floor((r 10^16 + c) / y) = r K + floor(t / y) and the new
// remainder is t mod y, for t = r R + c < 10^18 + 10^16 < 2^61. The steps
// wait on each other only through t, one product and one reciprocal
// product per sixteen digits.
class ShortDivisor {
public:
    explicit ShortDivisor(uint64_t y) : y_(y), k16_(kTen16 / y), r16_(kTen16 % y) {
        int l = 0;
        while ((uint64_t{1} << l) < y) ++l;
        const int shift = kNumeratorBits + l;
        const unsigned __int128 top = static_cast<unsigned __int128>(1) << shift;
        m_ = static_cast<uint64_t>((top + y - 1) / y);
        if (shift < 64)
            m_ <<= 64 - shift;
        else
            post_ = shift - 64;
    }
    uint64_t Quotient(uint64_t v) const {
        return static_cast<uint64_t>((static_cast<unsigned __int128>(v) * m_) >> 64) >> post_;
    }
    uint64_t Value() const { return y_; }
    uint64_t K16() const { return k16_; }
    uint64_t R16() const { return r16_; }

private:
    static constexpr int kNumeratorBits = 61;
    uint64_t y_;
    uint64_t k16_;
    uint64_t r16_;
    uint64_t m_ = 0;
    int post_ = 0;
};

// Long division of the decimal digits d[0..count) (zeros when d is null),
// following the remainder r of the digits before them, by y: the quotient
// digits go to out[0..count) and the remainder is returned. When d is null
// and a zero remainder leaves only zeros, the digits from *made on are not
// written (made null: they are written as zeros); *made is count otherwise.
template <class Four>
inline uint64_t DivideDigits(const uint32_t* d, size_t count, const ShortDivisor& divisor, uint64_t r, uint32_t* out,
                             size_t* made) {
    // A copy that the stores of digit cells cannot alias: its fields stay
    // in registers.
    const ShortDivisor y = divisor;
    if (made) *made = count;
    size_t i = 0;
    // A head of count % 8 digits, one group of eight when the groups are
    // odd in number, then steps of sixteen.
    const size_t head = count % 8;
    if (head > 0) {
        uint64_t c = 0;
        if (d)
            for (size_t k = 0; k < head; ++k) c = c * 10 + d[k];
        const uint64_t num = r * kPow10[head] + c;
        uint64_t q = y.Quotient(num);
        r = num - q * y.Value();
        for (size_t k = head; k-- > 0;) {
            out[k] = static_cast<uint32_t>(q % 10);
            q /= 10;
        }
        i = head;
    }
    if ((count - i) % 16 != 0) {
        const uint64_t num = r * kTen8 + (d ? TakeEight(d + i) : 0);
        const uint64_t q = y.Quotient(num);
        r = num - q * y.Value();
        PutEight<Four>(out + i, static_cast<uint32_t>(q));
        i += 8;
    }
    const uint64_t yv = y.Value(), k16 = y.K16(), r16 = y.R16();
    if (d) {
        for (; i < count; i += 16) {
            const uint64_t t = r * r16 + TakeSixteen(d + i);
            const uint64_t qt = y.Quotient(t);
            const uint64_t q = r * k16 + qt;
            r = t - qt * yv;
            PutSixteen<Four>(out + i, q);
        }
        return r;
    }
    for (; i < count; i += 16) {
        if (r == 0) {
            // Only zeros are left to divide: the rest of the quotient is zero.
            if (made)
                *made = i;
            else
                std::memset(out + i, 0, (count - i) * sizeof(uint32_t));
            return 0;
        }
        const uint64_t t = r * r16;
        const uint64_t qt = y.Quotient(t);
        const uint64_t q = r * k16 + qt;
        r = t - qt * yv;
        PutSixteen<Four>(out + i, q);
    }
    return r;
}

uint64_t DivideDigitsSse2(const uint32_t* d, size_t count, const ShortDivisor& y, uint64_t r, uint32_t* out,
                          size_t* made) {
    return DivideDigits<FourSse2>(d, count, y, r, out, made);
}

__attribute__((target("sse4.1"), flatten)) uint64_t DivideDigitsSse41(const uint32_t* d, size_t count,
                                                                      const ShortDivisor& y, uint64_t r,
                                                                      uint32_t* out, size_t* made) {
    return DivideDigits<FourSse41>(d, count, y, r, out, made);
}

// SSE4.1 where the processor has it, unless a test asks for SSE2.
std::atomic<bool> g_forceSse2{false};

uint64_t ShortDivideDigits(const uint32_t* d, size_t count, const ShortDivisor& y, uint64_t r, uint32_t* out,
                           size_t* made = nullptr) {
    static const bool sse41 = __builtin_cpu_supports("sse4.1");
    if (sse41 && !g_forceSse2.load(std::memory_order_relaxed)) return DivideDigitsSse41(d, count, y, r, out, made);
    return DivideDigitsSse2(d, count, y, r, out, made);
}

// floor(x * 10^pad / y) as a number with fa + pad fraction digits, x's
// fraction having fa: what the limb division and FromLimbs make of the same
// operands, digit for digit; *inexact: a remainder is left. x decimal, positive and normal; y a positive
// decimal integer of at most kShortDivisorDigits digits.
// Digits of the pad written between two stop checks: a few milliseconds of
// writing, so that a stop ends even a quotient of 10^9 digits at once.
constexpr size_t kShortDivisionBlock = size_t{1} << 22;

ExtremNumber* ShortDecimalQuotient(const ExtremNumber* x, uint64_t divisor, size_t pad, bool* inexact) {
    const ShortDivisor y(divisor);
    const size_t ix = x->intCount, fa = x->fracCount, n = fa + pad;
    // A stop that came while the operands were prepared ends the division
    // before its (possibly huge) result is allocated.
    tv::limb::PollStop();
    std::unique_ptr<NumberDigit[]> whole(ix > 0 ? ExtremNumber::AllocDigitsForWrite(ix) : nullptr);
    std::unique_ptr<NumberDigit[]> fraction(n > 0 ? ExtremNumber::AllocDigitsForWrite(n) : nullptr);
    uint64_t r = ShortDivideDigits(x->intDigits, ix, y, 0, whole.get());
    r = ShortDivideDigits(x->fracDigits, fa, y, r, fraction.get());
    // A quotient that ends leaves the rest of its pad unwritten: those
    // zeros would only be cut again below. The pad goes in blocks (a block
    // boundary is a multiple of 16 digits, where the digit groups begin
    // anew), with the stop check between them.
    size_t made = pad;
    for (size_t done = 0; done < pad;) {
        tv::limb::PollStop();
        const size_t block = std::min(kShortDivisionBlock, pad - done);
        size_t blockMade = block;
        r = ShortDivideDigits(nullptr, block, y, r, fraction.get() + fa + done, &blockMade);
        if (blockMade < block) {
            made = done + blockMade;
            break;
        }
        done += block;
    }
    // A quotient that ended early left no remainder.
    *inexact = r != 0;

    size_t lead = 0;
    while (lead < ix && whole[lead] == 0) ++lead;
    size_t fracCount = fa + made;
    while (fracCount > 0 && fraction[fracCount - 1] == 0) --fracCount;
    if (lead == ix && fracCount == 0) return kern::FromLimbs(tv::limb::Limbs{}, static_cast<int64_t>(n), 1, 0);

    auto* r2 = new ExtremNumber();
    r2->digitType = 0;
    if (lead < ix) {
        if (lead > 0) std::memmove(whole.get(), whole.get() + lead, (ix - lead) * sizeof(NumberDigit));
        r2->intDigits = whole.release();
        r2->intCount = static_cast<uint32_t>(ix - lead);
    }
    if (fracCount > 0) {
        r2->fracDigits = fraction.release();
        r2->fracCount = static_cast<uint32_t>(fracCount);
    }
    r2->sign = 1;
    DigitKernels::DelNulls(r2);
    return r2;
}

}  // namespace

void tv::digits::ForceShortDivisionSse2ForTest(bool force) { g_forceSse2.store(force); }

namespace {

// y as a short decimal divisor (0 when it is not one).
uint64_t ShortDecimalDivisor(const ExtremNumber* y) {
    if (y->digitType != 0 || y->fracCount != 0 || y->intCount > kShortDivisorDigits) return 0;
    uint64_t v = 0;
    for (uint32_t i = 0; i < y->intCount; ++i) v = v * 10 + y->intDigits[i];
    return v >= 2 ? v : 0;  // 1 is a power of the base, taken before
}

// The decimal digits of x (normalised, without exponent, integer and
// fraction digits read as one integer) as a short divisor (0 when it is
// not one).
uint64_t ShortDecimalMantissa(const ExtremNumber* x) {
    if (x->digitType != 0 || static_cast<uint64_t>(x->intCount) + x->fracCount > kShortDivisorDigits) return 0;
    uint64_t v = 0;
    for (uint32_t i = 0; i < x->intCount; ++i) v = v * 10 + x->intDigits[i];
    for (uint32_t i = 0; i < x->fracCount; ++i) v = v * 10 + x->fracDigits[i];
    return v >= 2 ? v : 0;
}

// The fraction digits (after its value's point) of the quotient of the
// positive values a / b, b not a power of the base, as the division of the
// same values without exponents makes it: a divisor with fraction digits
// scales both values to integers A = a B^fa and D = b B^fb, divides them to
// the library's division digits plus the excess of D's digits over A's,
// and moves the point back by fb - fa (no fewer than 0 places); a whole divisor
// gives `digits` + fa + the excess of b's integer digits over a's. False
// when the count does not fit.
bool QuotientPlaces(const kern::ValueSpan& a, const kern::ValueSpan& b, int64_t digits, int32_t divExact,
                    int64_t* places) {
    const __int128 fa = a.FractionDigits(), fb = b.FractionDigits();
    __int128 p = 0;
    if (fb > 0) {
        const __int128 nA = static_cast<__int128>(a.top) + fa + 1, nD = static_cast<__int128>(b.top) + fb + 1;
        const __int128 shift = fb - fa;
        p = std::max<__int128>(std::max<__int128>(divExact, 0) + std::max<__int128>(0, nD - nA) - shift, 0);
    } else {
        p = static_cast<__int128>(std::max<int64_t>(digits, 0)) + fa +
            std::max<__int128>(0, static_cast<__int128>(b.IntegerDigits()) - a.IntegerDigits());
    }
    if (p > INT64_MAX / 4 || p < INT64_MIN / 4) return false;
    *places = static_cast<int64_t>(p);
    return true;
}

}  // namespace

// A quotient of another base than 10 with a cut operand (a, b > 0): every
// value of the operands' intervals, a in [a0, a0 + ua) and b in [b0, b0 +
// ub), gives a quotient in (a0 / (b0 + ub), (a0 + ua) / b0). Both ends are
// formed two digits past the quotient's last one: where they truncate to
// the same digits there, those are the quotient's, cut at its last digit;
// else the quotient is the lower end's truncation, and its mark reaches the
// upper end (a cut divisor may stand for a larger one: 1E-10 read into
// base 16 lies below 10^-10, and 1 / it above 10^10, so that the quotient
// of the digits held showed digits no value of the divisor gives). Base
// 10 keeps its digits, which are its values there (the mark at the last
// digit).
ExtremNumber* DigitKernels::HoldQuotient(ExtremNumber* q, const ExtremNumber* a, const ExtremNumber* b) {
    constexpr int64_t kGuardDigits = 2;
    if (!q || q->digitType == 0 || (!a->cut && !b->cut) || q->sign == 0) {
        cut::CarryToResult(q, a, b);
        return q;
    }
    std::unique_ptr<ExtremNumber> r(q);
    const int32_t type = q->digitType;
    const int bits = type == 1 ? 4 : type == 2 ? 8 : type == 3 ? 16 : 32;
    exact::ExactValue ea, eb, eq;
    int64_t pa = 0, pb = 0;
    if (!exact::ToExact(a, &ea) || !exact::ToExact(b, &eb) || !exact::ToExact(r.get(), &eq) ||
        (a->cut && !cut::Power(a, &pa)) || (b->cut && !cut::Power(b, &pb))) {
        cut::CarryToResult(r.get(), a, b);
        return r.release();
    }
    const tv::limb::Radix radix = tv::limb::RadixOf(type);
    // v = digits B^scale, and v + B^p for a cut v, as integers times B^t.
    auto ends = [&](const exact::ExactValue& v, bool isCut, int64_t p, bf::Int& low, bf::Int& high, int64_t* t) {
        *t = isCut ? std::min(v.scale, p) : v.scale;
        bf::FromLimbs(low, exact::MulPowB(v.digits, v.scale - *t, type), radix);
        mpz_set(high, low);
        if (isCut) {
            bf::Int unit;
            mpz_setbit(unit, static_cast<mp_bitcnt_t>((p - *t) * bits));
            mpz_add(high, high, unit);
        }
    };
    bf::Int aLow, aHigh, bLow, bHigh, lo, hi, num, den;
    int64_t ta = 0, tb = 0;
    ends(ea, a->cut, pa, aLow, aHigh, &ta);
    ends(eb, b->cut, pb, bLow, bHigh, &tb);
    // Both ends in units of B^m, m two digits below the quotient's last
    // place (where its division cut it: the zeros after its last digit
    // are places too).
    int64_t k = eq.scale, pq = 0;
    if (r->cut && cut::Power(r.get(), &pq)) k = std::min(k, pq);
    // Where the interval is wider than those places, two digits below its
    // width (a value on a boundary, 7 / 0.35 = 20, is then seen to lie
    // next to it): its width is about q ub / b0 + ua / b0.
    long double qLo = 0, qHi = 0, bLo = 0, bHi = 0;
    int64_t m = k - kGuardDigits;
    if (cut::Log2Bounds(r.get(), &qLo, &qHi) && cut::Log2Bounds(b, &bLo, &bHi)) {
        long double lgW = -INFINITY;
        auto add = [&lgW](long double v) {
            const long double hiV = std::max(lgW, v), loV = std::min(lgW, v);
            lgW = std::isinf(static_cast<double>(loV)) ? hiV : hiV + std::log2(1.0L + std::exp2(loV - hiV));
        };
        if (b->cut) add(qHi + static_cast<long double>(pb) * bits - bLo);
        if (a->cut) add(static_cast<long double>(pa) * bits - bLo);
        if (std::isfinite(static_cast<double>(lgW))) m = std::min(k, cut::PowerAbove(type, lgW) - 1) - kGuardDigits;
    }
    const int64_t e = ta - tb - m;
    if (e > 4 * static_cast<int64_t>(kMaxDigitCount) || e < -4 * static_cast<int64_t>(kMaxDigitCount)) {
        cut::CarryToResult(r.get(), a, b);
        return r.release();
    }
    auto scaled = [&](mpz_srcptr n, mpz_srcptr d, bool up, mpz_ptr out) {
        mpz_set(num, n);
        mpz_set(den, d);
        if (e >= 0)
            mpz_mul_2exp(num, num, static_cast<mp_bitcnt_t>(e * bits));
        else
            mpz_mul_2exp(den, den, static_cast<mp_bitcnt_t>(-e * bits));
        if (up)
            mpz_cdiv_q(out, num, den);
        else
            mpz_fdiv_q(out, num, den);
    };
    scaled(aLow, bHigh, false, lo);  // the value lies above lo B^m
    scaled(aHigh, bLow, true, hi);   // and below hi B^m
    bf::Int F, G;
    const mp_bitcnt_t below = static_cast<mp_bitcnt_t>((k - m) * bits);  // k above m
    mpz_fdiv_q_2exp(F, lo, below);
    mpz_sub_ui(G, hi, 1);
    mpz_fdiv_q_2exp(G, G, below);
    const bool exponentForm = r->exponentMode != kMantissaNone, asNumber = r->exponentMode == kMantissaExtreme;
    if (bf::Sgn(lo) <= 0) {
        // The lower end lies below the finest place: the digits stay, the
        // mark covers the interval from 0.
        cut::MarkAtPower(r.get(), cut::PowerAbove(type, static_cast<long double>(mpz_sizeinbase(hi, 2)) +
                                                            static_cast<long double>(m) * bits));
        return r.release();
    }
    const bool settled = mpz_cmp(F, G) == 0;
    // Settled: F, cut at its last place. Else the lower end itself, with
    // the width up to hi.
    r.reset(settled ? exact::FromExact(bf::ToLimbs(F, type), k, 1, type)
                    : exact::FromExact(bf::ToLimbs(lo, type), m, 1, type));
    if (!r) return nullptr;
    DigitKernels::DelNulls(r.get());
    if (exponentForm) kern::ToExponentForm(r.get(), asNumber);
    if (settled) {
        cut::MarkAtPower(r.get(), k);
    } else {
        bf::Int w;
        mpz_sub(w, hi, lo);
        cut::MarkAtPower(r.get(), cut::PowerAbove(type, static_cast<long double>(mpz_sizeinbase(w, 2)) +
                                                            static_cast<long double>(m) * bits));
    }
    return r.release();
}

int32_t DigitKernels::OwnDivisionDigits(const ExtremNumber* a, const ExtremNumber* b) const {
    const int32_t da = a->ownDivDigits, db = b->ownDivDigits;
    switch (SettingsInForce().exactnessRule) {
    case 0: return std::max(da, db);
    case 1: return std::min(da, db);
    case 2: return da;
    case 3: return db;
    default: return 0;
    }
}

ExtremNumber* DigitKernels::Divide(const ExtremNumber* a, const ExtremNumber* b, int32_t digits, uint16_t modeWord,
                                   int32_t kind, ExtremNumber** remainder) {
    if (remainder) *remainder = nullptr;
    if (!a || !b) return nullptr;
    kern::TraceInit("XFuncLib: Divide([%], {%}): init", a, b);
    if (kern::StopRequested()) return nullptr;
    if (digits == 0) digits = ExtInForce().DivExact;
    LevelScope level(kLevelDivision);
    level.Text("Divide: start");
    kern::Trace("XFuncLib: Divide: init values");

    // A result of a cut operand is held no further than its own cut or last
    // digit.
    auto held = [a, b](ExtremNumber* r) {
        cut::CarryToResult(r, a, b);
        return r;
    };
    if (kind == kDivQuotient) {
        if (kern::IsUnitValue(b, 1)) return held(DigitPrimitives::CopyNumber(a));
        if (kern::IsUnitValue(b, -1)) return held(DigitPrimitives::NegativeCopy(a));
    }
    if (a->ownDivDigits >= 1 || b->ownDivDigits >= 1) digits = OwnDivisionDigits(a, b);
    if (digits < 0) digits = 0;

    // A zero divisor gives no number and is reported; the run goes on.
    if (kern::IsZeroValue(b)) {
        if (KernelReportSink* sink = GetKernelReportSink()) sink->AddError(kErrorDivisionByZero, currentFormulaLine);
        return nullptr;
    }
    if (a->digitType != b->digitType) return nullptr;
    if (kind != kDivQuotient) {
        ExtremNumber* q = held(DivideWhole(a, b, kind, remainder));
        if (remainder) cut::CarryToResult(*remainder, a, b);
        return q;
    }
    if (kern::IsZeroValue(a)) return kern::NewZero(a->digitType);

    if (a->sign < 0 || b->sign < 0) {
        // The magnitudes are views of the operands' digits, not copies; the
        // quotient is negated where it stands.
        kern::DigitView x(a), y(b);
        if (x->sign < 0) x->sign = 1;
        if (y->sign < 0) y->sign = 1;
        x->ownDivDigits = y->ownDivDigits = 0;  // the digits are chosen already
        ExtremNumber* q = Divide(x.get(), y.get(), digits, modeWord, kind);
        if (q && (a->sign < 0) != (b->sign < 0)) q->sign = -q->sign;
        return q;
    }
    kern::Trace("XFuncLib: Divide: sign");
    ExtremNumber* q = DivideQuotient(a, b, digits);
    if (q) level.Text("Divide: finish");
    kern::Trace("XFuncLib: Divide: f");
    return HoldQuotient(q, a, b);
}

// a, b > 0, kind 0.
ExtremNumber* DigitKernels::DivideQuotient(const ExtremNumber* a, const ExtremNumber* b, int32_t digits) {
    KernelLevelSink* sink = GetKernelLevelSink();
    kern::KernelStopScope stopScope;
    try {
        std::unique_ptr<ExtremNumber> hx, hy;
        const ExtremNumber* x = kern::NormalView(a, hx);
        const ExtremNumber* y = kern::NormalView(b, hy);
        const int32_t type = x->digitType;
        const bool xExp = x->exponentMode != kMantissaNone, yExp = y->exponentMode != kMantissaNone;

        // A power of the base as divisor: the point of the dividend moves.
        if (!yExp && DigitPrimitives::IsPowerOfBase(y)) return DigitPrimitives::ShiftDigits(x, -PowerExponent(y));

        if (xExp || yExp) return ExponentFormQuotient(x, y, digits);

        if (y->fracCount > 0) {
            // Both scaled to integers; the quotient (library digits) moves back.
            std::unique_ptr<ExtremNumber> ia(kern::FromLimbs(kern::DigitLimbs(x, 0), 0, 1, type));
            std::unique_ptr<ExtremNumber> ib(kern::FromLimbs(kern::DigitLimbs(y, 0), 0, 1, type));
            // The quotient of the integers has the library's digits plus the
            // excess of ib's digits over ia's, and moves fb - fa digits to the
            // left of its point afterwards: it keeps no fewer than that many,
            // or integer digits of the result would be lost (2 / 0.5 would
            // give 0 with no division digits set), and no more, or a divisor
            // with more places than the digits asked (0.3 read into base 16)
            // would give places the rule does not.
            const int32_t shift = static_cast<int32_t>(y->fracCount) - static_cast<int32_t>(x->fracCount);
            const int32_t excess = std::max<int32_t>(0, static_cast<int32_t>(ib->intCount) - static_cast<int32_t>(ia->intCount));
            const int32_t scaledDigits = std::max(ExtInForce().DivExact, shift - excess);
            std::unique_ptr<ExtremNumber> q(Divide(ia.get(), ib.get(), scaledDigits, 0, kDivQuotient));
            if (!q) return nullptr;
            return DigitPrimitives::ShiftDigits(q.get(), shift);
        }

        // Equal operands need no shortcut: the digits give exactly 1.
        if (sink) {
            sink->SetLevelText("Divide: precalc");
            sink->SetLevelText("Divide: checks");
        }
        const int64_t fa = x->fracCount;
        const int64_t n = static_cast<int64_t>(digits) + fa +
                          std::max<int64_t>(0, static_cast<int64_t>(y->intCount) - static_cast<int64_t>(x->intCount));
        // Two steps: the quotient (a long one tells the shares of its
        // conversions and division), then its digits, which take about half
        // as long.
        if (static_cast<int64_t>(x->intCount) + n >= kern::kProgressDigits) {
            PlanSteps(1, 2);
            PlanSteps(1, 1);
        }
        if (sink) sink->SetLevelText("Divide: calc left");
        const uint64_t shortDivisor = ShortDecimalDivisor(y);
        std::unique_ptr<ExtremNumber> r;
        tv::limb::Limbs q;
        // Whether the quotient was cut: a remainder is left. A long decimal
        // remainder costs a conversion of its own; such a quotient counts as
        // cut (which only limits the digits a sum of it holds).
        bool inexact = true;
        if (shortDivisor != 0) {
            r.reset(ShortDecimalQuotient(x, shortDivisor, static_cast<size_t>(n - fa), &inexact));
        } else {
            tv::limb::Limbs num = kern::DigitLimbs(x, static_cast<size_t>(n - fa));
            tv::limb::Limbs den = kern::DigitLimbs(y, 0);
            const bool withRemainder = type != 0 || den.size() <= kCheapDecimalRemainderLimbs;
            tv::limb::Limbs rest;
            tv::limb::DivMod(num, den, tv::limb::RadixOf(type), &q, withRemainder ? &rest : nullptr);
            if (withRemainder)
                inexact = std::any_of(rest.begin(), rest.end(), [](uint32_t limb) { return limb != 0; });
        }
        StepDone();
        if (sink) {
            sink->SetLevelText("Divide: calc right");
            sink->SetLevelText("Divide: to del");
            sink->SetLevelText("Divide: move digits");
        }
        kern::Trace("XFuncLib: Divide: start calculation fraction part");
        if (!r) {
            const kern::DigitsStepParts digitsStep;
            r.reset(kern::FromLimbs(q, n, 1, type));
        }
        if (inexact && r) cut::Mark(r.get(), n);
        // A stop during the unpacking of a long quotient ends the division too.
        tv::limb::PollStop();
        StepDone();
        if (sink) sink->SetLevelText("Divide: mantissa");
        kern::Trace("XFuncLib: Divide: delete values");
        return r.release();
    } catch (const tv::limb::Stopped&) {
        return nullptr;
    }
}

// a, b > 0, normalised, at least one in exponent form; kind 0. The quotient
// keeps the fraction digits the quotient of the same values without
// exponents keeps (QuotientPlaces: counted from its value's point, decided
// by the values' shapes, whatever the mantissas look like), formed from the
// mantissas, and is brought to one integer digit. A quotient of more than
// kMaxShift digits below its mantissa's point keeps those only.
ExtremNumber* DigitKernels::ExponentFormQuotient(const ExtremNumber* x, const ExtremNumber* y, int32_t digits) {
    const int32_t type = x->digitType;
    int64_t ex = 0, ey = 0;
    kern::ValueSpan sa, sb;
    if (!kern::ExponentOf(x, &ex) || !kern::ExponentOf(y, &ey) || !kern::SpanOf(x, &sa) || !kern::SpanOf(y, &sb))
        return nullptr;
    const bool asNumber = x->exponentMode == kMantissaExtreme || y->exponentMode == kMantissaExtreme;
    kern::DigitView mx(x), my(y);
    mx.WithoutExponent();
    my.WithoutExponent();
    if (sb.powerOfBase) {
        // The point moves: x's digits with b's power taken off its exponent.
        ExtremNumber* q = kern::PlainCopy(mx.get());
        kern::SetExponent(q, ex - sb.top, asNumber);
        return q;
    }
    int64_t places = 0;
    if (!QuotientPlaces(sa, sb, digits, ExtInForce().DivExact, &places)) return nullptr;
    // q = floor(MX B^t / MY) for the mantissas' digits MX, MY read as
    // integers: the quotient's value is q B^-places.
    const __int128 lowX = static_cast<__int128>(ex) - mx->fracCount, lowY = static_cast<__int128>(ey) - my->fracCount;
    __int128 t = lowX - lowY + places;
    if (t > kern::kMaxShift) {
        places -= static_cast<int64_t>(t - kern::kMaxShift);
        t = kern::kMaxShift;
    }
    if (t < 0 && -t >= static_cast<__int128>(mx->intCount) + mx->fracCount) return kern::NewZero(type);
    const int64_t shift = static_cast<int64_t>(t);
    if (kern::TotalDigits(mx.get()) + std::max<int64_t>(shift, 0) >= kern::kProgressDigits) PlanSteps(2);
    bool inexact = true;
    std::unique_ptr<ExtremNumber> q;
    const uint64_t shortDivisor = ShortDecimalMantissa(my.get());
    if (shortDivisor != 0 && shift >= 0) {
        // q with fx + t fraction digits (mx read with t zeros appended).
        const int64_t fraction = static_cast<int64_t>(mx->fracCount) + shift;
        q.reset(ShortDecimalQuotient(mx.get(), shortDivisor, static_cast<size_t>(shift), &inexact));
        StepDone();
        if (inexact) cut::Mark(q.get(), fraction);
        kern::SetExponent(q.get(), fraction - places, asNumber);
    } else {
        tv::limb::Limbs num = kern::DigitLimbs(mx.get(), static_cast<size_t>(std::max<int64_t>(shift, 0)));
        tv::limb::Limbs den = kern::DigitLimbs(my.get(), static_cast<size_t>(std::max<int64_t>(-shift, 0)));
        const bool withRemainder = type != 0 || den.size() <= kCheapDecimalRemainderLimbs;
        tv::limb::Limbs quotient, rest;
        tv::limb::DivMod(num, den, tv::limb::RadixOf(type), &quotient, withRemainder ? &rest : nullptr);
        if (withRemainder) inexact = std::any_of(rest.begin(), rest.end(), [](uint32_t limb) { return limb != 0; });
        StepDone();
        if (quotient.empty()) {
            q.reset(kern::NewZero(type));
        } else {
            // One integer digit: the quotient's nd digits, nd - 1 of them after the point.
            const int64_t nd = exact::DigitCount(quotient, type);
            q.reset(kern::FromLimbs(quotient, nd - 1, 1, type));
            if (inexact) cut::Mark(q.get(), nd - 1);
            kern::SetExponent(q.get(), nd - 1 - places, asNumber);
        }
    }
    tv::limb::PollStop();
    StepDone();
    if (q->intCount != 1) kern::OneIntegerDigit(q.get());
    return q.release();
}

namespace {

// The remainder of a dividend whose last digit lies more than kMaxShift
// places above the divisor's (x = MX B^ex, y = MY B^ey, ex - ey past every
// digit array): B^ey ((MX B^(ex - ey)) mod MY), the power of the base taken
// modulo MY, so that 1E+100000000 % 7 costs O(log(ex - ey)) products of
// MY's size instead of the dividend's digits. The sign is the dividend's.
ExtremNumber* FarRemainder(const ExtremNumber* x, const ExtremNumber* y, int64_t ex, int64_t ey) {
    const int32_t type = x->digitType;
    const tv::limb::Radix radix = tv::limb::RadixOf(type);
    bf::Int mx, my, base, r;
    bf::FromLimbs(mx, kern::DigitLimbs(x, 0), radix);
    bf::FromLimbs(my, kern::DigitLimbs(y, 0), radix);
    mpz_set_ui(base, static_cast<unsigned long>(DigitBase(type)));
    mpz_powm_ui(r, base, static_cast<unsigned long>(ex - ey), my);
    mpz_mul(r, r, mx);
    mpz_mod(r, r, my);
    ExtremNumber* rest = kern::FromLimbs(bf::ToLimbs(r, type), 0, x->sign, type);
    kern::SetExponent(rest, ey, false);
    return rest;
}

}  // namespace

// Kinds 1 to 3: q = trunc(a / b) and r = a - q b on the exact values; the
// remainder has the sign of the dividend.
ExtremNumber* DigitKernels::DivideWhole(const ExtremNumber* a, const ExtremNumber* b, int32_t kind,
                                        ExtremNumber** remainder) {
    kern::KernelStopScope stopScope;
    try {
        // Normalised operands, copied only when they are not already.
        std::unique_ptr<ExtremNumber> holdX, holdY;
        const ExtremNumber* x = kern::NormalView(a, holdX);
        const ExtremNumber* y = kern::NormalView(b, holdY);
        const int32_t type = x->digitType;
        std::unique_ptr<ExtremNumber> q, r;
        if (kern::IsZeroValue(x)) {
            q.reset(kern::NewZero(type));
            r.reset(kern::NewZero(type));
        } else {
            int64_t ex = 0, ey = 0;
            if (!kern::ExponentOf(x, &ex) || !kern::ExponentOf(y, &ey)) return nullptr;
            const int64_t ea = ex - static_cast<int64_t>(x->fracCount), eb = ey - static_cast<int64_t>(y->fracCount);
            const int64_t s = std::min(ea, eb);
            if (ea - s > kern::kMaxShift && kind == kDivRemainder) {
                r.reset(FarRemainder(x, y, ea, eb));
            } else if (ea - s > kern::kMaxShift || eb - s > kern::kMaxShift) {
                kern::DigitView ax(x), ay(y);
                if (ax->sign < 0) ax->sign = 1;
                if (ay->sign < 0) ay->sign = 1;
                if (DigitPrimitives::Compare(ax.get(), ay.get()) != 0) return nullptr;  // not representable
                q.reset(kern::NewZero(type));
                r.reset(DigitPrimitives::CopyNumber(x));
            } else {
                tv::limb::Limbs num = kern::DigitLimbs(x, static_cast<size_t>(ea - s));
                tv::limb::Limbs den = kern::DigitLimbs(y, static_cast<size_t>(eb - s));
                // Only what the kind returns is formed: a long quotient or
                // remainder costs a conversion of its own in base 10.
                tv::limb::Limbs lq, lr;
                tv::limb::DivMod(num, den, tv::limb::RadixOf(type), kind == kDivRemainder ? nullptr : &lq,
                                 kind == kDivInteger ? nullptr : &lr);
                q.reset(kern::FromLimbs(lq, 0, x->sign * y->sign, type));
                if (s >= 0) {
                    r.reset(kern::FromLimbs(lr, 0, x->sign, type));
                    kern::SetExponent(r.get(), s, false);
                } else {
                    r.reset(kern::FromLimbs(lr, -s, x->sign, type));
                }
            }
        }
        if (kind == kDivRemainder) {
            kern::Trace("XFuncLib: Divide: finish1");
            return r.release();
        }
        if (kind == kDivIntAndRemainder) {
            kern::Trace("XFuncLib: Divide: finish2");
            if (remainder) *remainder = r.release();
        } else {
            kern::Trace("XFuncLib: Divide: finish3");
        }
        return q.release();
    } catch (const tv::limb::Stopped&) {
        return nullptr;
    }
}
