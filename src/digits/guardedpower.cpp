// Powers with guard digits (see guardedpower.h).
#include "digits/guardedpower.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "digits/kernelcommon.h"

namespace tv::digits::gp {

using exact::ExactValue;
using tv::limb::Limbs;

namespace {

int BitsOf(int32_t type) { return type == 1 ? 4 : type == 2 ? 8 : type == 3 ? 16 : 32; }

long double LnOfBase(int32_t type) { return type == 0 ? std::log(10.0L) : BitsOf(type) * std::log(2.0L); }

size_t DigitsPerLimbs(size_t limbs, int32_t type) {
    return type == 0 ? 9 * limbs + 1 : (30 * limbs) / BitsOf(type) + 2;
}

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

// Whether (t * B^-digits)^Q = a^(+-P) exactly, for y = +-P/Q.
bool ExactlyAt(const Limbs& t, int64_t digits, const ExtremNumber* a, const ExactValue& y) {
    uint64_t p = 0, q = 0;
    if (t.empty() || !SmallFraction(y, &p, &q) || q < 2 || q > 4096) return false;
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

pw::Fixed LnBase(int32_t type, size_t w) {
    const auto r = tv::limb::RadixOf(type);
    if (type == 0) return pw::LnSmall(10, w, r);
    return pw::FMulInt(pw::Fixed{pw::Ln2(w, r), 1}, BitsOf(type), r);
}

namespace {

// ln of the mantissa d0.d1d2... with w fraction limbs.
pw::Fixed LnMantissa(const LogInput& v, size_t w) {
    const auto r = tv::limb::RadixOf(v.type);
    if (v.sig.size() == 1) {
        const uint32_t d = v.sig[0];
        if (d == 1) return pw::Fixed{};
        if ((d & (d - 1)) == 0) return pw::FMulInt(pw::Fixed{pw::Ln2(w, r), 1}, __builtin_ctz(d), r);
    }
    const size_t take = std::min(v.sig.size(), DigitsPerLimbs(w + 2, v.type));
    std::vector<uint32_t> key(v.sig.begin(), v.sig.begin() + static_cast<std::ptrdiff_t>(take));
    Limbs d = tv::limb::Pack(key.data(), key.size(), nullptr, 0, 0, v.type);
    tv::limb::Trim(d);
    Limbs fixed = exact::MulPowB(pw::ShiftUp(d, w), -static_cast<int64_t>(take - 1), v.type);
    return pw::Ln(fixed, w, r);
}

}  // namespace

pw::Fixed LnOf(const LogInput& v, size_t w) {
    const auto r = tv::limb::RadixOf(v.type);
    pw::Fixed m = LnMantissa(v, w);
    if (v.ex == 0) return m;
    return pw::FAdd(m, pw::FMulInt(LnBase(v.type, w), v.ex, r), r);
}

ExtremNumber* TruncatedIntPower(const ExactValue& a, uint64_t n, bool reciprocal, int64_t digits) {
    const int32_t type = a.type;
    const auto r = tv::limb::RadixOf(type);
    if (digits < 0) digits = 0;
    if (a.sign == 0) return reciprocal ? nullptr : kern::NewZero(type);
    if (n == 0) return kern::NewUnit(1, type);
    const int32_t sign = (a.sign < 0 && (n & 1)) ? -1 : 1;
    // log_B of the result, to size the work.
    const long double lb =
        ApproxLn(a.digits, a.scale, type) / LnOfBase(type) * static_cast<long double>(n) * (reciprocal ? -1 : 1);
    if (lb > static_cast<long double>(exact::kMaxPowerDigits)) return nullptr;
    const int64_t guard = DigitsOfCount(n, type) + 4;
    if (lb < -static_cast<long double>(digits + guard + 2)) return kern::NewZero(type);  // below the last digit kept
    const int64_t intDigits = lb > 0 ? static_cast<int64_t>(std::floor(lb)) + 1 : 0;
    int64_t s = std::max<int64_t>(intDigits + digits + guard, guard);

    // Small enough: the exact power, truncated once.
    const int64_t na = exact::DigitCount(a.digits, type);
    const long double exactDigits = static_cast<long double>(na) * static_cast<long double>(n);
    if (exactDigits <= static_cast<long double>(std::max<int64_t>(4 * s, 4096))) {
        Limbs p = pw::Pow(a.digits, n, r);
        const int64_t sc = a.scale * static_cast<int64_t>(n);
        Limbs t;
        if (!reciprocal) {
            t = exact::MulPowB(p, sc + digits, type);
        } else {
            const int64_t e = digits - sc;
            t = e >= 0 ? pw::Div(exact::MulPowB(Limbs{1}, e, type), p, r) : Limbs{};
        }
        return exact::FromExact(t, -digits, sign, type);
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
        if (tv::limb::Compare(tlo, th) == 0) return exact::FromExact(tlo, -digits, sign, type);
        s += s / 2 + guard;
    }
    return exact::FromExact(tlo, -digits, sign, type);
}

int64_t FractionZerosOfPower(const ExactValue& a, uint64_t n) {
    if (a.sign == 0 || n == 0) return 0;
    const long double lb = ApproxLn(a.digits, a.scale, a.type) / LnOfBase(a.type) * static_cast<long double>(n);
    if (lb >= 0) return 0;
    if (-lb > 4.0L * exact::kMaxPowerDigits) return 4 * exact::kMaxPowerDigits;
    return static_cast<int64_t>(std::ceil(-lb)) - 1;
}

ExtremNumber* TruncatedRealPower(const ExtremNumber* a, const ExactValue& y, int64_t digits) {
    const int32_t type = y.type;
    const auto r = tv::limb::RadixOf(type);
    if (digits < 0) digits = 0;
    if (y.sign == 0) return kern::NewUnit(1, type);
    const bool natural = a == nullptr;
    LogInput la;
    if (!natural && !Describe(a, &la)) return nullptr;
    // Limbs of the integer part of |y| + 1 and of |exponent of a| + 2: they
    // scale the error of y ln a.
    const Limbs yWhole = tv::limb::Add(exact::MulPowB(y.digits, y.scale, type), Limbs{1}, r);
    const size_t gy = yWhole.size();
    const size_t gex = natural ? 0 : LimbsOf(static_cast<uint64_t>(std::llabs(la.ex)) + 2);
    size_t w = LimbsForDigits(digits, type) + gy + gex + 6;
    Limbs tlo;
    for (int attempt = 0; attempt < 14; ++attempt) {
        tv::limb::PollStop();
        // t = y ln a, error below L^(gy + gex + 2 - w).
        pw::Fixed t;
        if (natural) {
            t.mag = exact::MulPowB(pw::ShiftUp(y.digits, w), y.scale, type);
            t.sign = y.sign;
        } else {
            const pw::Fixed lna = LnOf(la, w);
            if (lna.sign == 0) return kern::NewUnit(1, type);
            t.mag = exact::MulPowB(tv::limb::Mul(lna.mag, y.digits, r), y.scale, type);
            t.sign = lna.sign * y.sign;
        }
        if (t.mag.empty()) t.sign = 0;
        // t = k ln B + rest, 0 <= rest < ln B.
        const pw::Fixed lnb = LnBase(type, w);
        const Limbs q = pw::Div(t.mag, lnb.mag, r);
        uint64_t qv = 0;
        if (!exact::ToU64(ExactValue{q, 0, 1, type}, &qv) || qv > static_cast<uint64_t>(exact::kMaxPowerDigits) * 4)
            return nullptr;
        int64_t k = t.sign >= 0 ? static_cast<int64_t>(qv) : -static_cast<int64_t>(qv) - 1;
        if (k > exact::kMaxPowerDigits) return nullptr;
        pw::Fixed rest = pw::FAdd(t, pw::FNeg(pw::FMulInt(lnb, k, r)), r);
        if (rest.sign < 0) {
            k -= 1;
            rest = pw::FAdd(rest, lnb, r);
        }
        if (rest.sign < 0) rest = pw::Fixed{};
        if (k + digits < -2) return kern::NewZero(type);  // below the last digit kept
        const size_t gr = gy + gex + 3 + LimbsOf(static_cast<uint64_t>(k < 0 ? -k : k) + 1);
        const size_t need = gr + 6 + LimbsForDigits(k + digits + 1, type);
        if (w < need) {
            w = need;
            continue;
        }
        const Limbs e = pw::Exp(rest.mag, w, r);
        const Limbs err = pw::ShiftUp(Limbs{1}, gr + 3);
        const Limbs elo = tv::limb::Compare(e, err) > 0 ? tv::limb::Sub(e, err, r) : Limbs{};
        const Limbs ehi = tv::limb::Add(e, err, r);
        tlo = pw::ShiftDown(exact::MulPowB(elo, k + digits, type), w);
        const Limbs thi = pw::ShiftDown(exact::MulPowB(ehi, k + digits, type), w);
        if (tv::limb::Compare(tlo, thi) == 0) return exact::FromExact(tlo, -digits, 1, type);
        // A value on a truncation boundary: a short number such as 4^2.5.
        if (!natural && attempt >= 1 && ExactlyAt(thi, digits, a, y)) return exact::FromExact(thi, -digits, 1, type);
        w += w / 2 + 2;
    }
    return exact::FromExact(tlo, -digits, 1, type);
}

}  // namespace tv::digits::gp
