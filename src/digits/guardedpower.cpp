// Powers with guard digits (see guardedpower.h).
#include "digits/guardedpower.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <utility>

#include "digits/binaryfloat.h"
#include "digits/kernelcommon.h"
#include "digits/kernelhooks.h"

namespace tv::digits::gp {

using exact::ExactValue;
using tv::limb::Limbs;

namespace {

int BitsOf(int32_t type) { return type == 1 ? 4 : type == 2 ? 8 : type == 3 ? 16 : 32; }

long double LnOfBase(int32_t type) { return type == 0 ? std::log(10.0L) : BitsOf(type) * std::log(2.0L); }

// Natural logarithm of the magnitude digits * B^scale, to double precision.
long double ApproxLn(const Limbs& v, int64_t scale, int32_t type) {
    const long double L = pw::LimbBase(tv::limb::RadixOf(type));
    long double top = 0;
    const size_t take = std::min<size_t>(3, v.size());
    for (size_t i = 0; i < take; ++i) top = top * L + v[v.size() - 1 - i];
    return std::log(top) + static_cast<long double>(v.size() - take) * std::log(L) +
           static_cast<long double>(scale) * LnOfBase(type);
}

// v * B^scale rounded to at most s significant digits: toward zero, or
// above the value when up.
void RoundSig(Limbs& v, int64_t& scale, int64_t s, bool up, int32_t type) {
    const int64_t n = exact::DigitCount(v, type);
    if (n <= s) return;
    const int64_t drop = n - s;
    v = exact::MulPowB(v, -drop, type);
    if (up) v = tv::limb::Add(v, Limbs{1}, tv::limb::RadixOf(type));
    scale += drop;
}

// Digits of the base that n spans (log_B n rounded up), at least 1.
int64_t DigitsOfCount(uint64_t n, int32_t type) {
    const int bits = 64 - __builtin_clzll(n | 1);
    return type == 0 ? bits / 3 + 1 : bits / BitsOf(type) + 1;
}

// The fraction y = P / Q in lowest terms (Q a divisor of a power of B).
// False when it does not fit small machine integers.
bool SmallFraction(const ExactValue& y, uint64_t* p, uint64_t* q) {
    const auto r = tv::limb::RadixOf(y.type);
    Limbs num = y.digits;
    Limbs den = exact::MulPowB(Limbs{1}, y.scale < 0 ? -y.scale : 0, y.type);
    if (y.scale > 0) num = exact::MulPowB(num, y.scale, y.type);
    for (uint32_t prime : {2u, 5u}) {
        for (int i = 0; i < 4096; ++i) {
            uint32_t rn = 0, rd = 0;
            Limbs qn = pw::DivSmall(num, prime, r, &rn);
            Limbs qd = pw::DivSmall(den, prime, r, &rd);
            if (rn != 0 || rd != 0 || qd.empty()) break;
            num = std::move(qn);
            den = std::move(qd);
        }
    }
    return exact::ToU64(ExactValue{num, 0, 1, y.type}, p) && exact::ToU64(ExactValue{den, 0, 1, y.type}, q);
}

// The fraction y / divisor in lowest terms (SmallFraction of y with the
// divisor joined to its denominator).
bool SmallFraction(const ExactValue& y, uint64_t divisor, uint64_t* p, uint64_t* q) {
    if (!SmallFraction(y, p, q) || divisor == 0) return false;
    const uint64_t g = std::gcd(*p, divisor);
    *p /= g;
    return !__builtin_mul_overflow(*q, divisor / g, q);
}

// Whether (t * B^-digits)^Q = a^(+-P) exactly, for y = +-P/Q.
bool ExactlyAt(const Limbs& t, int64_t digits, const ExtremNumber* a, const ExactValue& y, uint64_t divisor) {
    uint64_t p = 0, q = 0;
    if (t.empty() || !SmallFraction(y, divisor, &p, &q) || q < 2 || q > 4096) return false;
    ExactValue ea;
    if (!exact::ToExact(a, &ea) || ea.sign <= 0) return false;
    const int64_t nt = exact::DigitCount(t, y.type), na = exact::DigitCount(ea.digits, y.type);
    if (static_cast<double>(nt) * q + static_cast<double>(na) * p > 400000.0) return false;
    const auto r = tv::limb::RadixOf(y.type);
    Limbs tq = pw::Pow(t, q, r);
    Limbs ap = pw::Pow(ea.digits, p, r);
    const int64_t st = -digits * static_cast<int64_t>(q), sa = ea.scale * static_cast<int64_t>(p);
    if (y.sign > 0) return exact::CompareExact(ExactValue{tq, st, 1, y.type}, ExactValue{ap, sa, 1, y.type}) == 0;
    return exact::CompareExact(ExactValue{tv::limb::Mul(tq, ap, r), st + sa, 1, y.type},
                               ExactValue{Limbs{1}, 0, 1, y.type}) == 0;
}

// Roots of degree up to this are cheaper than a logarithm and an
// exponential: x^(P/Q) as the Q-th root of x^P, one integer root.
constexpr uint64_t kRootPowerIndex = 4;

// a^y for a plain a > 0 and y (over divisor) = +-P/Q with 2 <= Q <=
// kRootPowerIndex and a short a^P: the truncated Q-th root of a^P (or of
// its reciprocal). Null when the shortcut does not apply.
ExtremNumber* PowerByRoot(const ExtremNumber* a, const ExactValue& y, uint64_t divisor, int64_t digits) {
    if (a->exponentMode != kMantissaNone || digits > INT32_MAX / 8) return nullptr;
    uint64_t p = 0, q = 0;
    if (!SmallFraction(y, divisor, &p, &q) || q < 2 || q > kRootPowerIndex || p == 0 || p > 64) return nullptr;
    ExactValue ea;
    if (!exact::ToExact(a, &ea) || ea.sign <= 0) return nullptr;
    // a^P no longer than the digits of the result it serves.
    const int64_t na = exact::DigitCount(ea.digits, ea.type);
    if (static_cast<int64_t>(p) * na > digits + 64) return nullptr;
    Limbs ap = pw::Pow(ea.digits, p, tv::limb::RadixOf(ea.type));
    std::unique_ptr<ExtremNumber> z(exact::FromExact(ap, ea.scale * static_cast<int64_t>(p), 1, ea.type));
    if (!z || z->exponentMode != kMantissaNone) return nullptr;
    return exact::TruncatedRoot(z.get(), static_cast<uint32_t>(q), static_cast<int32_t>(digits), y.sign < 0);
}
}  // namespace

bool Describe(const ExtremNumber* x, LogInput* out) {
    std::unique_ptr<ExtremNumber> holder;
    const ExtremNumber* n = kern::NormalView(x, holder);
    int64_t e = 0;
    if (!kern::ExponentOf(n, &e)) return false;
    out->type = n->digitType;
    out->sig.clear();
    uint32_t lead = 0;
    if (n->intCount > 0) {
        out->sig.assign(n->intDigits, n->intDigits + n->intCount);
    } else {
        while (lead < n->fracCount && n->fracDigits[lead] == 0) ++lead;
    }
    for (uint32_t i = lead; i < n->fracCount; ++i) out->sig.push_back(n->fracDigits[i]);
    while (!out->sig.empty() && out->sig.back() == 0) out->sig.pop_back();
    if (out->sig.empty()) return false;
    out->ex = (n->intCount > 0 ? static_cast<int64_t>(n->intCount) - 1 : -static_cast<int64_t>(lead) - 1) + e;
    return true;
}

size_t LimbsForDigits(int64_t digits, int32_t type) {
    if (digits <= 0) return 0;
    return type == 0 ? static_cast<size_t>((digits + 8) / 9) : static_cast<size_t>((digits * BitsOf(type) + 29) / 30);
}

size_t LimbsOf(uint64_t v) {
    size_t n = 0;
    for (; v; v /= 1000000000ull) ++n;
    return n;
}

namespace {

// Digits of a digit type that fill a long double's 64-bit mantissa.
size_t DigitsOfLongDouble(int32_t type) { return type == 0 ? 20 : static_cast<size_t>(64 / BitsOf(type)) + 1; }

// sum of d(i) B^-(i - from) for the digits i = from, from + 1, ... that a
// long double holds (d(i) zero past `count`).
template <typename Digit>
long double LeadingValue(Digit d, size_t from, size_t count, int32_t type) {
    const long double B = DigitBase(type);
    long double m = 0, scale = 1;
    for (size_t i = from; i < std::min(count, from + DigitsOfLongDouble(type)); ++i) {
        m += static_cast<long double>(d(i)) / scale;
        scale *= B;
    }
    return m;
}

}  // namespace

long double ApproxLnOf(const LogInput& v) {
    const int32_t type = v.type;
    const size_t n = v.sig.size();
    const uint32_t top = static_cast<uint32_t>(DigitBase(type) - 1);
    // A number next to 1 (1.000...0d..., 0.999...9d...): its leading digits
    // alone say ln 0 or the ln of the wrong side of 1; its distance to 1 is
    // taken from the digits where it shows, and ln = log1p of it (an
    // exponent such as 10^20 multiplies this logarithm).
    if (v.ex == 0 && n > 1 && v.sig[0] == 1) {
        size_t i = 1;
        while (i < n && v.sig[i] == 0) ++i;
        const long double d = LeadingValue([&](size_t k) { return v.sig[k]; }, i, n, type);
        return std::log1p(d * std::pow(static_cast<long double>(DigitBase(type)), -static_cast<long double>(i)));
    }
    if (v.ex == -1 && v.sig[0] == top) {
        // 1 - x = (B^n - digits) B^-n: the complements of the digits plus one
        // unit of the last.
        size_t i = 0;
        while (i < n && v.sig[i] == top) ++i;
        auto complement = [&](size_t k) -> long double {
            return (k < n ? top - v.sig[k] : 0) + (k + 1 == n ? 1 : 0);
        };
        const long double d = LeadingValue(complement, i == n ? n - 1 : i, n, type);
        const size_t at = (i == n ? n - 1 : i) + 1;
        return std::log1p(-d * std::pow(static_cast<long double>(DigitBase(type)), -static_cast<long double>(at)));
    }
    const long double m = LeadingValue([&](size_t k) { return v.sig[k]; }, 0, n, type);
    return std::log(m) + static_cast<long double>(v.ex) * LnOfBase(type);
}

namespace {

// Logarithms of short numbers (bases such as 2, 3 or 1.5, and the
// arguments of lg and log2) kept across calls: a logarithm to a base
// computes ln of the base again at every call otherwise. Entries are
// stored only once computed, so a stopped computation leaves nothing.
constexpr size_t kShortLnDigits = 64;  // significant digits of a kept number
constexpr size_t kShortLnEntries = 8;

struct ShortLn {
    int32_t type = 0;
    int64_t ex = 0;
    std::vector<uint32_t> sig;
    double absBits = 0, err = 0;
    std::shared_ptr<bf::Float> value;
};

std::mutex& ShortLnMutex() {
    static std::mutex m;
    return m;
}
std::vector<ShortLn>& ShortLnCache() {
    static std::vector<ShortLn> c;
    return c;
}

bool SameNumber(const ShortLn& e, const LogInput& v) { return e.type == v.type && e.ex == v.ex && e.sig == v.sig; }

// What ComputeLnOf hands to LnScaled: the significant digits that reach
// 2^-(absBits + 64) of the mantissa (take of them) as m, their scale s,
// and out's precision. Returns take.
size_t ScaledArgument(mpf_ptr out, mpz_ptr m, int64_t* s, const LogInput& v, double absBits) {
    const double lb = bf::Log2Base(v.type);
    const size_t want = static_cast<size_t>((absBits + 64) / lb) + 2;
    const size_t take = std::min(v.sig.size(), want);
    bf::FromDigits(m, v.sig.data(), take, v.type);
    *s = v.ex - static_cast<int64_t>(take - 1);
    // |ln v| for the precision of out: the error is relative to it.
    const double mag = std::max(1.0L, std::fabs(ApproxLnOf(v)) + 1);
    mpf_set_prec(out, static_cast<mp_bitcnt_t>(absBits + std::log2(mag) + 16));
    return take;
}

double ComputeLnOf(mpf_ptr out, const LogInput& v, double absBits) {
    bf::Int m;
    int64_t s = 0;
    const size_t take = ScaledArgument(out, m, &s, v, absBits);
    double err = bf::LnScaled(out, m, s, v.type);
    // The digits left out: relative B^-(take - 1), as much in the logarithm.
    if (take < v.sig.size()) err = std::max(err, 1 - static_cast<double>(take - 1) * bf::Log2Base(v.type));
    return err + 1;
}

}  // namespace

bool LnKept(const LogInput& v, double absBits) {
    if (v.sig.size() > kShortLnDigits) return false;
    std::lock_guard<std::mutex> lock(ShortLnMutex());
    for (const ShortLn& e : ShortLnCache())
        if (SameNumber(e, v) && e.absBits >= absBits) return true;
    return false;
}

double FormLnConstantsOf(const LogInput& a, double bitsA, const LogInput& b, double bitsB) {
    std::optional<bf::LnConstants> need;
    for (const auto& [v, bits] : {std::pair{&a, bitsA}, std::pair{&b, bitsB}}) {
        if (LnKept(*v, bits)) continue;
        bf::Float out(64);
        bf::Int m;
        int64_t s = 0;
        ScaledArgument(out, m, &s, *v, bits);
        const bf::LnConstants c = bf::LnConstantsOf(out, m, s, v->type);
        need = need ? bf::Wider(*need, c) : c;
    }
    return need ? bf::FormLnConstants(*need) : 0;
}

double LnOf(mpf_ptr out, const LogInput& v, double absBits) {
    const bool keep = v.sig.size() <= kShortLnDigits;
    if (keep) {
        std::lock_guard<std::mutex> lock(ShortLnMutex());
        for (const ShortLn& e : ShortLnCache()) {
            if (!SameNumber(e, v) || e.absBits < absBits) continue;
            mpf_set_prec(out, mpf_get_prec(e.value->v));
            mpf_set(out, e.value->v);
            return e.err;
        }
    }
    const double err = ComputeLnOf(out, v, absBits);
    if (keep) {
        auto value = std::make_shared<bf::Float>(mpf_get_prec(out));
        mpf_set(value->v, out);
        std::lock_guard<std::mutex> lock(ShortLnMutex());
        std::vector<ShortLn>& cache = ShortLnCache();
        auto same = std::find_if(cache.begin(), cache.end(), [&](const ShortLn& e) { return SameNumber(e, v); });
        if (same != cache.end()) cache.erase(same);
        if (cache.size() >= kShortLnEntries) cache.erase(cache.begin());
        cache.push_back(ShortLn{v.type, v.ex, v.sig, absBits, err, std::move(value)});
    }
    return err;
}

namespace {

// ln |a| to double precision, for sizing: from the digits where a base next
// to 1 shows its distance to 1 (ApproxLnOf), since an exponent of up to
// 2^64 multiplies what the leading limbs alone get wrong.
long double ApproxLnExact(const ExactValue& a) {
    std::unique_ptr<ExtremNumber> x(exact::FromExact(a.digits, a.scale, 1, a.type));
    LogInput v;
    if (x && Describe(x.get(), &v)) return ApproxLnOf(v);
    return ApproxLn(a.digits, a.scale, a.type);
}

}  // namespace

ExtremNumber* TruncatedIntPower(const ExactValue& a, uint64_t n, bool reciprocal, int64_t digits) {
    const int32_t type = a.type;
    const auto r = tv::limb::RadixOf(type);
    if (digits < 0) digits = 0;
    if (a.sign == 0) return reciprocal ? nullptr : kern::NewZero(type);
    if (n == 0) return kern::NewUnit(1, type);
    const int32_t sign = (a.sign < 0 && (n & 1)) ? -1 : 1;
    // log_B of the result, to size the work.
    const long double lb = ApproxLnExact(a) / LnOfBase(type) * static_cast<long double>(n) * (reciprocal ? -1 : 1);
    if (SurelyPastSizeLimit(lb)) return nullptr;
    const int64_t guard = DigitsOfCount(n, type) + 4;
    if (lb < -static_cast<long double>(digits + guard + 2)) return kern::NewZero(type);  // below the last digit kept
    const int64_t intDigits = lb > 0 ? static_cast<int64_t>(std::floor(lb)) + 1 : 0;
    // The significant digits the truncation keeps: the zeros right after
    // the point of a result below 1 are no work (a power that keeps its
    // digits from its first significant one may lie far below 1).
    const int64_t zeros = lb < 0 ? static_cast<int64_t>(std::floor(-lb)) : 0;
    int64_t s = std::max<int64_t>(intDigits + digits + guard - zeros, guard);

    // Small enough: the exact power, truncated once.
    const int64_t na = exact::DigitCount(a.digits, type);
    const long double exactDigits = static_cast<long double>(na) * static_cast<long double>(n);
    if (exactDigits <= static_cast<long double>(std::max<int64_t>(4 * s, 4096))) {
        Limbs p = pw::Pow(a.digits, n, r);
        const int64_t sc = a.scale * static_cast<int64_t>(n);
        Limbs t;
        bool whole = true;  // nothing dropped: the power itself
        if (!reciprocal) {
            t = exact::MulPowB(p, sc + digits, type);
            if (sc + digits < 0) whole = tv::limb::Compare(exact::MulPowB(t, -(sc + digits), type), p) == 0;
        } else {
            const int64_t e = digits - sc;
            t = e >= 0 ? pw::Div(exact::MulPowB(Limbs{1}, e, type), p, r) : Limbs{};
            whole = e >= 0 && tv::limb::Compare(tv::limb::Mul(t, p, r), exact::MulPowB(Limbs{1}, e, type)) == 0;
        }
        if (exact::DigitCount(t, type) - digits > exact::kSizeLimitDigits) return nullptr;
        return whole ? exact::FromExact(t, -digits, sign, type) : exact::FromTruncated(t, -digits, sign, type);
    }

    Limbs tlo;
    for (int attempt = 0; attempt < 12; ++attempt) {
        tv::limb::PollStop();
        // Bounds of |a|^n: lo rounded down, hi up at each product.
        Limbs bl = a.digits, bh = a.digits, rl{1}, rh{1};
        int64_t sbl = a.scale, sbh = a.scale, srl = 0, srh = 0;
        RoundSig(bl, sbl, s, false, type);
        RoundSig(bh, sbh, s, true, type);
        for (uint64_t e = n;;) {
            if (e & 1) {
                rl = tv::limb::Mul(rl, bl, r);
                srl += sbl;
                RoundSig(rl, srl, s, false, type);
                rh = tv::limb::Mul(rh, bh, r);
                srh += sbh;
                RoundSig(rh, srh, s, true, type);
            }
            e >>= 1;
            if (!e) break;
            bl = tv::limb::Mul(bl, bl, r);
            sbl += sbl;
            RoundSig(bl, sbl, s, false, type);
            bh = tv::limb::Mul(bh, bh, r);
            sbh += sbh;
            RoundSig(bh, sbh, s, true, type);
        }
        Limbs th;
        if (!reciprocal) {
            tlo = exact::MulPowB(rl, srl + digits, type);
            th = exact::MulPowB(rh, srh + digits, type);
        } else {
            // 1 / (P B^sc): B^m / P has s digits; lo from the upper bound.
            if (rl.empty()) return nullptr;
            const int64_t m = exact::DigitCount(rh, type) + s;
            const Limbs top = exact::MulPowB(Limbs{1}, m, type);
            Limbs ql = pw::Div(top, rh, r);
            Limbs qh = tv::limb::Add(pw::Div(top, rl, r), Limbs{1}, r);
            tlo = exact::MulPowB(ql, digits - m - srh, type);
            th = exact::MulPowB(qh, digits - m - srl, type);
        }
        if (tv::limb::Compare(tlo, th) == 0) break;
        s += s / 2 + guard;
    }
    if (exact::DigitCount(tlo, type) - digits > exact::kSizeLimitDigits) return nullptr;
    return exact::FromTruncated(tlo, -digits, sign, type);
}

bool ApproxLogOfPower(const ExtremNumber* x, long double y, bool mantissa, long double* out) {
    LogInput v;
    if (!x || !Describe(x, &v)) return false;
    // The digits read as an integer: d0 d1 ... dk.
    if (mantissa) v.ex = static_cast<int64_t>(v.sig.size()) - 1;
    *out = y * ApproxLnOf(v) / LnOfBase(v.type);
    return true;
}

bool SurelyPastSizeLimit(long double logB) {
    // A value of log_B at least kSizeLimitDigits has more integer digits
    // than the limit; the estimates are good to a relative 1e-17 or so.
    const long double margin = 1e-6L + std::fabs(logB) * 1e-15L;
    return logB >= static_cast<long double>(exact::kSizeLimitDigits) + margin;
}

ExtremNumber* BoundedIntPower(const ExactValue& v, uint64_t n) {
    const int32_t type = v.type;
    if (v.sign == 0) return kern::NewZero(type);
    if (n == 0) return kern::NewUnit(1, type);
    const long double lb = ApproxLnExact(v) / LnOfBase(type) * static_cast<long double>(n);
    if (SurelyPastSizeLimit(lb)) return nullptr;
    const int32_t sign = (v.sign < 0 && (n & 1)) ? -1 : 1;
    const int64_t na = exact::DigitCount(v.digits, type);
    // A whole power has only the digits of its value; a power of a number
    // with a fraction has as many more after its point as it has factors.
    if (v.scale >= 0 || static_cast<unsigned __int128>(na) * n <= static_cast<uint64_t>(exact::kMaxPowerDigits)) {
        const __int128 scale = static_cast<__int128>(v.scale) * n;
        if (scale > INT64_MAX / 4 || scale < INT64_MIN / 4) return nullptr;
        Limbs p = pw::Pow(v.digits, n, tv::limb::RadixOf(type));
        if (static_cast<__int128>(exact::DigitCount(p, type)) + scale > exact::kSizeLimitDigits) return nullptr;
        return exact::FromExact(p, static_cast<int64_t>(scale), sign, type);
    }
    // Its leading digits, as many as a number holds: the fraction digits
    // that leave that many significant ones.
    const long double places = static_cast<long double>(exact::kMaxPowerDigits) - std::floor(lb) - 1;
    if (places > static_cast<long double>(INT64_MAX / 8)) return nullptr;
    return TruncatedIntPower(v, n, false, std::max<int64_t>(0, static_cast<int64_t>(places)));
}

ExtremNumber* BoundedRealPower(const ExtremNumber* a, const ExactValue& y) {
    long double lb = 0;
    if (!ApproxLogOfPower(a, exact::ApproxValue(y), false, &lb) || SurelyPastSizeLimit(lb)) return nullptr;
    const long double places = static_cast<long double>(exact::kMaxPowerDigits) - std::floor(lb) - 1;
    if (!(places < static_cast<long double>(4 * exact::kMaxPowerDigits))) return kern::NewZero(y.type);
    return TruncatedRealPower(a, y, std::max<int64_t>(0, static_cast<int64_t>(places)));
}

int64_t FractionZerosOfPower(const ExtremNumber* a, long double n) {
    LogInput v;
    if (!(n > 0) || !Describe(a, &v)) return 0;
    const long double lb = ApproxLnOf(v) / LnOfBase(v.type) * n;
    if (!(lb < 0)) return 0;
    if (-lb > 4.0L * exact::kMaxPowerDigits) return 4 * exact::kMaxPowerDigits;
    return static_cast<int64_t>(std::ceil(-lb)) - 1;
}

int64_t TimesTop(int64_t top, int n) {
    int64_t q = 0;
    // Past the range: a bound still below top (x^n < |x|), far below every
    // digit kept.
    if (__builtin_mul_overflow(top, static_cast<int64_t>(n), &q)) return INT64_MIN + 4;
    return q;
}

ExtremNumber* TruncatedNear(int c, const ExactValue& z, int64_t q, int rhoSign, int64_t d) {
    const int32_t type = z.type;
    const auto radix = tv::limb::RadixOf(type);
    if (d < 0) d = 0;
    const Limbs one{1};
    if (z.sign == 0 || z.digits.empty()) {
        if (c == 0) return nullptr;
        // 1 + rho: 1 itself, or just below it.
        if (q + d > -1) return nullptr;
        if (rhoSign > 0) return exact::FromTruncated(exact::MulPowB(one, d, type), -d, 1, type);
        return exact::FromTruncated(tv::limb::Sub(exact::MulPowB(one, d, type), one, radix), -d, 1, type);
    }
    const int64_t top = exact::DigitCount(z.digits, type) + z.scale;  // B^(top - 1) <= |z| < B^top
    if (c == 0 && z.sign < 0) return nullptr;
    if (top < -d - 1) {
        // z lies wholly below the last digit kept (|z| B^d < B^-2): the
        // result is 1, 1 - B^-d or 0, as rho leaves the side z puts it on.
        const bool below = c == 1 && z.sign < 0;  // 1 - |z|
        const bool rhoAgainst = (rhoSign > 0) == below;  // rho pushes toward the boundary z left
        if (rhoAgainst ? q > top - 1 : q + d > -1) return nullptr;
        if (c == 0) return exact::FromTruncated(Limbs{}, -d, 1, type);
        Limbs unit = exact::MulPowB(one, d, type);
        if (below) unit = tv::limb::Sub(unit, one, radix);
        return exact::FromTruncated(unit, -d, 1, type);
    }
    // c + z as an integer V times B^s, s = min(z.scale, 0).
    const int64_t s = std::min<int64_t>(z.scale, 0);
    if (-s > 4 * exact::kMaxPowerDigits) return nullptr;
    const Limbs zAbs = exact::MulPowB(z.digits, z.scale - s, type);
    const Limbs cAt = c ? exact::MulPowB(one, -s, type) : Limbs{};
    Limbs V;
    if (z.sign > 0) {
        V = tv::limb::Add(cAt, zAbs, radix);
    } else {
        if (tv::limb::Compare(cAt, zAbs) <= 0) return nullptr;
        V = tv::limb::Sub(cAt, zAbs, radix);
    }
    // A = V B^(s + d): F = floor(A), and the fraction R / B^m.
    const int64_t m = -(s + d);
    Limbs F, R;
    if (m <= 0) {
        F = exact::MulPowB(V, -m, type);
    } else {
        F = exact::MulPowB(V, -m, type);
        R = tv::limb::Sub(V, exact::MulPowB(F, m, type), radix);
    }
    const bool whole = R.empty();
    // |rho| B^d < B^(q + d), in units of B^-m of A: B^(q + d + m) = B^(q - s).
    if (whole) {
        if (q + d > 0) return nullptr;
        if (rhoSign > 0) return exact::FromTruncated(F, -d, 1, type);
        if (F.empty()) return nullptr;
        return exact::FromTruncated(tv::limb::Sub(F, one, radix), -d, 1, type);
    }
    if (q - s >= 0) {
        // The bound reaches the fraction's own digits: B^(q - s) against the
        // distance to the boundary rho moves toward.
        if (q - s > m) return nullptr;
        const Limbs slack = exact::MulPowB(one, q - s, type);
        const Limbs room = rhoSign > 0 ? tv::limb::Sub(exact::MulPowB(one, m, type), R, radix) : R;
        if (tv::limb::Compare(slack, room) > 0) return nullptr;
    }
    return exact::FromTruncated(F, -d, 1, type);
}

namespace {

// y = Y B^scale, divided by a fraction's divisor and signed, to prec bits.
// The divisor is one more rounding, within the error the caller allows for
// prec bits.
void ExponentAsFloat(mpf_ptr yf, const bf::Int& Y, const ExactValue& y, double lb, mp_bitcnt_t prec,
                     uint64_t divisor) {
    mpf_set_z(yf, Y);
    if (y.scale != 0) {
        if (y.type != 0) {
            const mp_bitcnt_t sh = static_cast<mp_bitcnt_t>(std::llabs(y.scale)) * static_cast<mp_bitcnt_t>(lb);
            if (y.scale > 0)
                mpf_mul_2exp(yf, yf, sh);
            else
                mpf_div_2exp(yf, yf, sh);
        } else {
            bf::Int p;
            mpz_ui_pow_ui(p, 10, static_cast<unsigned long>(std::llabs(y.scale)));
            bf::Float pf(prec);
            mpf_set_z(pf, p);
            if (y.scale > 0)
                mpf_mul(yf, yf, pf);
            else
                mpf_div(yf, yf, pf);
        }
    }
    if (divisor > 1) mpf_div_ui(yf, yf, static_cast<unsigned long>(divisor));
    if (y.sign < 0) mpf_neg(yf, yf);
}

// t = k ln B + rest with 0 <= rest < ln B, at prec bits: 0, or 1 (-1) when
// k is too large (too small) for a long.
int SplitByLnB(mpf_srcptr t, int32_t type, mp_bitcnt_t prec, int64_t* k, mpf_ptr rest) {
    bf::Float lnb(prec), q(prec);
    bf::LnB(lnb, type);
    mpf_div(q, t, lnb);
    mpf_floor(q, q);
    if (!mpf_fits_slong_p(q)) return bf::Sgn(q) > 0 ? 1 : -1;
    *k = mpf_get_si(q);
    mpf_mul(q, lnb, q);
    mpf_sub(rest, t, q);
    if (mpf_sgn(rest) < 0) {
        *k -= 1;
        mpf_add(rest, rest, lnb);
    }
    if (mpf_sgn(rest) < 0) mpf_set_ui(rest, 0);
    if (mpf_cmp(rest, lnb) >= 0) {
        *k += 1;
        mpf_sub(rest, rest, lnb);
    }
    return 0;
}

// e^y for a tiny y: 1 + y + rho with 0 < rho < y^2 (|y| < 1), decided from
// y's digits at once; null for a y whose square reaches the digits kept (the
// series decides it).
ExtremNumber* TinyNaturalPower(const ExactValue& y, int64_t digits) {
    const int64_t top = exact::DigitCount(y.digits, y.type) + y.scale;
    return top < 0 ? TruncatedNear(1, y, TimesTop(top, 2), 1, digits) : nullptr;
}

}  // namespace

ExtremNumber* TruncatedRealPower(const ExtremNumber* a, const ExactValue& y, int64_t digits, uint64_t divisor) {
    const int32_t type = y.type;
    if (divisor == 0) return nullptr;
    if (digits < 0) digits = 0;
    if (y.sign == 0) return kern::NewUnit(1, type);
    const bool natural = a == nullptr;
    // An exponent this far below every digit is only ever decided from the
    // series (below); its powers of the base are not formed.
    const bool remote = exact::DigitCount(y.digits, type) + y.scale < -16 * exact::kMaxPowerDigits;
    if (natural && divisor == 1)
        if (ExtremNumber* r = TinyNaturalPower(y, digits)) return r;
    if (remote) return nullptr;
    if (!natural)
        if (ExtremNumber* r = PowerByRoot(a, y, divisor, digits)) return r;
    LogInput la;
    if (!natural && !Describe(a, &la)) return nullptr;
    const double lb = bf::Log2Base(type);
    const long double lnB = LnOfBase(type);
    // y = Y B^scale.
    bf::Int Y;
    bf::FromLimbs(Y, y.digits, tv::limb::RadixOf(type));
    long yExp = 0;
    const double yTop = mpz_get_d_2exp(&yExp, Y);
    const double yLog2 = static_cast<double>(yExp) + std::log2(yTop) + static_cast<double>(y.scale) * lb -
                         std::log2(static_cast<double>(divisor));
    const long double lnA = natural ? 1.0L : ApproxLnOf(la);
    if (lnA == 0 && !natural && la.sig.size() == 1 && la.sig[0] == 1 && la.ex == 0) return kern::NewUnit(1, type);
    // The size of the result from doubles: log_B of it, to size the work.
    const long double yApprox = (y.sign < 0 ? -1.0L : 1.0L) * std::exp2(static_cast<long double>(yLog2));
    const long double kApprox = yApprox * lnA / lnB;
    if (kApprox > static_cast<long double>(exact::kMaxPowerDigits) + 2) return nullptr;
    if (kApprox + digits < -8) return kern::NewZero(type);  // below the last digit kept
    // Bits of the absolute error of t = y ln a that the digits kept need.
    auto needFor = [&](long double k) {
        const long double whole = std::max<long double>(0, k + digits + 1);
        return static_cast<double>(whole * lb) + 24;
    };
    double need = needFor(kApprox);
    bf::Int T, nearest;
    for (int attempt = 0; attempt < 14; ++attempt) {
        tv::limb::PollStop();
        // ln a first, to an absolute error that y times it keeps below the
        // bits asked for: the bits of t = y ln a follow from its own size
        // (an estimate of ln a from leading digits can be far off for a
        // base next to 1, and t's bits must cover its integer part).
        bf::Float lna(64);
        double errLn = 0, lnLog2 = 0;
        if (!natural) {
            errLn = LnOf(lna, la, need + std::max(0.0, yLog2) + 8);
            if (bf::Sgn(lna) == 0) return kern::NewUnit(1, type);
            lnLog2 = bf::Log2Abs(lna);
        }
        const double tLog2 = std::max(0.0, yLog2 + lnLog2 + 1);
        const mp_bitcnt_t tPrec = static_cast<mp_bitcnt_t>(need + tLog2 + 24);
        bf::Float t(tPrec), yf(tPrec);
        ExponentAsFloat(yf, Y, y, lb, tPrec, divisor);
        double errT;  // log2 of the absolute error of t
        if (natural) {
            mpf_set(t, yf);
            errT = bf::Log2Abs(t) + 3 - static_cast<double>(tPrec);
        } else {
            mpf_mul(t, lna, yf);
            errT = std::max(errLn + std::max(0.0, yLog2) + 1, bf::Log2Abs(t) + 4 - static_cast<double>(tPrec)) + 1;
        }
        bf::Float rest(tPrec + 16);
        int64_t k = 0;
        const int split = SplitByLnB(t, type, tPrec + 16, &k, rest);
        if (split > 0 || k > exact::kMaxPowerDigits) return nullptr;
        if (split < 0) return kern::NewZero(type);
        if (k + digits < -2) return kern::NewZero(type);  // below the last digit kept
        // The error of rest: t's and k times ln B's.
        const double errRest =
            std::max(errT, std::log2(static_cast<double>(std::llabs(k)) + 1) + 8 - static_cast<double>(tPrec)) + 1;
        const double needNow = needFor(static_cast<long double>(k));
        if (-errRest < needNow - 4) {
            need = std::max(needNow, need + 32);
            continue;
        }
        // The exponential to the precision the attempt asks: a value close to
        // a truncation boundary (e^(1e-25) = 1.000...0001000...) needs more
        // bits than the digits kept, and each attempt must bring them.
        bf::Float e(static_cast<mp_bitcnt_t>(std::max(needNow, need) + 24));
        bf::ExpReduced(e, rest);
        StepDone();
        // Relative error: rest's absolute error and the exponential's own.
        const double relE = bf::Log2Sum(errRest + 0.02, 12 - static_cast<double>(mpf_get_prec(e)));
        if (bf::FloorScaled(T, e, bf::Log2Abs(e) + relE + 0.1, k + digits, type, nearest))
            return exact::FromTruncated(bf::ToLimbs(T, type), -digits, 1, type);
        // A value on a truncation boundary: a short number such as 4^2.5.
        if (!natural && attempt >= 1) {
            const Limbs th = bf::ToLimbs(nearest, type);
            if (ExactlyAt(th, digits, a, y, divisor)) return exact::FromExact(th, -digits, 1, type);
        }
        need = need * 1.5 + 32;
    }
    // No attempt settled the digits: no number rather than a guess.
    return nullptr;
}

}  // namespace tv::digits::gp
