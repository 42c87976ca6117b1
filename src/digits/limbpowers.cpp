// Exact integer powers and roots, fixed-point logarithms (see limbpowers.h).
#include "digits/limbpowers.h"

#include <cmath>
#include <map>
#include <mutex>
#include <utility>

namespace tv::digits::pw {

// Decimal radicands of at least this many limbs are rooted through binary
// (conversion, GMP's root, conversion back), faster than the decimal Newton
// iteration from here on (measured).
constexpr size_t kDecimalRootViaBinary = 8;

using tv::limb::Add;
using tv::limb::Compare;
using tv::limb::Mul;
using tv::limb::Sub;

uint32_t LimbBase(Radix r) { return r == Radix::Decimal ? 1000000000u : (1u << 30); }

Limbs FromU64(uint64_t v, Radix r) {
    Limbs out;
    const uint64_t base = LimbBase(r);
    while (v) {
        out.push_back(static_cast<uint32_t>(v % base));
        v /= base;
    }
    return out;
}

bool IsZero(const Limbs& a) { return a.empty(); }

Limbs ShiftUp(const Limbs& a, size_t k) {
    if (a.empty() || k == 0) return a;
    Limbs out(k, 0);
    out.insert(out.end(), a.begin(), a.end());
    return out;
}

Limbs ShiftDown(const Limbs& a, size_t k) {
    if (k >= a.size()) return {};
    return Limbs(a.begin() + static_cast<std::ptrdiff_t>(k), a.end());
}

Limbs MulSmall(const Limbs& a, uint32_t m, Radix r) {
    if (a.empty() || m == 0) return {};
    const uint64_t base = LimbBase(r);
    Limbs out(a.size());
    uint64_t carry = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        uint64_t cur = static_cast<uint64_t>(a[i]) * m + carry;
        out[i] = static_cast<uint32_t>(cur % base);
        carry = cur / base;
    }
    while (carry) {
        out.push_back(static_cast<uint32_t>(carry % base));
        carry /= base;
    }
    return out;
}

Limbs DivSmall(const Limbs& a, uint32_t m, Radix r, uint32_t* rem) {
    const uint64_t base = LimbBase(r);
    Limbs q(a.size());
    uint64_t cur = 0;
    for (size_t i = a.size(); i-- > 0;) {
        cur = cur * base + a[i];
        q[i] = static_cast<uint32_t>(cur / m);
        cur %= m;
    }
    tv::limb::Trim(q);
    if (rem) *rem = static_cast<uint32_t>(cur);
    return q;
}

Limbs Div(const Limbs& a, const Limbs& b, Radix r) {
    if (b.size() == 1) return DivSmall(a, b[0], r);
    Limbs q;
    tv::limb::DivMod(a, b, r, &q, nullptr);
    return q;
}

Limbs Pow(const Limbs& a, uint64_t e, Radix r) {
    Limbs result{1};
    if (e == 0) return result;
    if (a.empty()) return {};
    Limbs base = a;
    bool first = true;
    for (;;) {
        if (e & 1) {
            if (first) {
                result = base;
                first = false;
            } else {
                result = Mul(result, base, r);
            }
        }
        e >>= 1;
        if (!e) break;
        base = Mul(base, base, r);
    }
    return result;
}

namespace {

long double ApproxLog(const Limbs& x, Radix r) {
    const long double L = LimbBase(r);
    long double top = 0;
    size_t take = std::min<size_t>(3, x.size());
    for (size_t i = 0; i < take; ++i) top = top * L + x[x.size() - 1 - i];
    return std::log(top) + static_cast<long double>(x.size() - take) * std::log(L);
}

// Largest y < 2^63 with y^m <= x (x > 0, the root known to fit 2 limbs).
Limbs SmallRoot(const Limbs& x, uint32_t m, Radix r) {
    const long double est = std::exp(ApproxLog(x, r) / m);
    auto fits = [&](uint64_t y) { return Compare(Pow(FromU64(y, r), m, r), x) <= 0; };
    const long double cap = 9.0e18L;
    uint64_t lo = est * (1 - 1e-12L) > 2 ? static_cast<uint64_t>(est * (1 - 1e-12L)) - 2 : 0;
    long double h = est * (1 + 1e-12L) + 2;
    uint64_t hi = h >= cap ? static_cast<uint64_t>(cap) : static_cast<uint64_t>(h);
    if (!fits(lo)) lo = 0;
    if (fits(hi)) hi = static_cast<uint64_t>(cap);
    // Invariant: lo fits, hi does not.
    while (hi - lo > 1) {
        uint64_t mid = lo + (hi - lo) / 2;
        if (fits(mid))
            lo = mid;
        else
            hi = mid;
    }
    return FromU64(lo, r);
}

}  // namespace

Limbs RootByNewton(const Limbs& x, uint32_t m, Radix r) {
    if (x.empty() || m <= 1) return x;
    const size_t n = (x.size() + m - 1) / m;  // limbs of the root, at most
    if (n <= 2) return SmallRoot(x, m, r);
    const size_t h = std::max<size_t>(1, (n - 2) / 2);
    Limbs top = RootByNewton(ShiftDown(x, static_cast<size_t>(m) * h), m, r);
    // (top + 1) * L^h is above the root: Newton from above keeps y >= floor.
    Limbs y = ShiftUp(Add(top, Limbs{1}, r), h);
    for (int guard = 0; guard < 200; ++guard) {
        tv::limb::PollStop();
        Limbs pm1 = Pow(y, m - 1, r);
        // The start is above the root, so its check is left out.
        if (guard > 0 && Compare(Mul(pm1, y, r), x) <= 0) return y;
        Limbs t = Add(MulSmall(y, m - 1, r), Div(x, pm1, r), r);
        Limbs next = DivSmall(t, m, r);
        if (Compare(next, y) >= 0) next = Sub(y, Limbs{1}, r);
        y = std::move(next);
    }
    return y;
}

Limbs Root(const Limbs& x, uint32_t m, Radix r) {
    if (r == Radix::Binary && m >= 2) return tv::limb::RootBinary(x, m);
    if (m >= 2 && x.size() >= kDecimalRootViaBinary) return tv::limb::RootDecimal(x, m);
    return RootByNewton(x, m, r);
}

// ---------------------------------------------------------------------------
// Fixed point

Fixed FNeg(const Fixed& a) { return Fixed{a.mag, -a.sign}; }

Fixed FAdd(const Fixed& a, const Fixed& b, Radix r) {
    if (a.sign == 0) return b;
    if (b.sign == 0) return a;
    if (a.sign == b.sign) return Fixed{Add(a.mag, b.mag, r), a.sign};
    int c = Compare(a.mag, b.mag);
    if (c == 0) return Fixed{};
    if (c > 0) return Fixed{Sub(a.mag, b.mag, r), a.sign};
    return Fixed{Sub(b.mag, a.mag, r), b.sign};
}

Fixed FMulInt(const Fixed& a, int64_t k, Radix r) {
    if (k == 0 || a.sign == 0) return Fixed{};
    uint64_t u = k < 0 ? static_cast<uint64_t>(-(k + 1)) + 1 : static_cast<uint64_t>(k);
    return Fixed{Mul(a.mag, FromU64(u, r), r), k < 0 ? -a.sign : a.sign};
}

Fixed FDiv(const Fixed& a, const Fixed& b, size_t prec, Radix r) {
    if (a.sign == 0) return Fixed{};
    Limbs q = Div(ShiftUp(a.mag, prec), b.mag, r);
    if (q.empty()) return Fixed{};
    return Fixed{std::move(q), a.sign * b.sign};
}

namespace {

constexpr size_t kGuard = 3;  // limbs of guard in the AGM

double BitsPerLimb(Radix r) { return r == Radix::Decimal ? 29.897352853986263 : 30.0; }

Limbs AbsDiff(const Limbs& a, const Limbs& b, Radix r) { return Compare(a, b) >= 0 ? Sub(a, b, r) : Sub(b, a, r); }

// sqrt(a b) for a step of an AGM, whose mean is the start: once a and b
// agree to a third of their limbs, one Newton step from the mean (which is
// not below the root) is exact to within a unit; the AGM absorbs such units
// in its guard limbs. Before that, the exact root.
Limbs AgmSqrt(const Limbs& a, const Limbs& b, const Limbs& mean, Radix r) {
    Limbs prod = Mul(a, b, r);
    Limbs diff = AbsDiff(a, b, r);
    if (diff.size() + a.size() / 3 + 2 > a.size()) return Root(prod, 2, r);
    Limbs y = Add(mean, Limbs{1}, r);
    return DivSmall(Add(y, Div(prod, y, r), r), 2, r);
}

// AGM(a, b) in fixed point with wp fraction limbs.
Limbs Agm(Limbs a, Limbs b, Radix r) {
    const Limbs tol = {64};
    for (int i = 0; i < 200; ++i) {
        tv::limb::PollStop();
        if (Compare(AbsDiff(a, b, r), tol) <= 0) break;
        Limbs an = DivSmall(Add(a, b, r), 2, r);
        Limbs bn = AgmSqrt(a, b, an, r);
        a = std::move(an);
        b = std::move(bn);
    }
    return a;
}

// Gauss-Legendre pi with wp fraction limbs.
Limbs ComputePi(size_t wp, Radix r) {
    Limbs one = ShiftUp(Limbs{1}, wp);
    Limbs a = one;
    Limbs b = Root(DivSmall(ShiftUp(Limbs{1}, 2 * wp), 2, r), 2, r);
    Limbs t = DivSmall(one, 4, r);
    Limbs p{1};
    const Limbs tol = {64};
    for (int i = 0; i < 200; ++i) {
        tv::limb::PollStop();
        if (Compare(AbsDiff(a, b, r), tol) <= 0) break;
        Limbs an = DivSmall(Add(a, b, r), 2, r);
        Limbs bn = AgmSqrt(a, b, an, r);
        Limbs d = AbsDiff(a, an, r);
        Limbs dd = Mul(ShiftDown(Mul(d, d, r), wp), p, r);
        t = Compare(t, dd) >= 0 ? Sub(t, dd, r) : Limbs{};
        p = MulSmall(p, 2, r);
        a = std::move(an);
        b = std::move(bn);
    }
    Limbs s = Add(a, b, r);
    return Div(Mul(s, s, r), MulSmall(t, 4, r), r);
}

struct ConstCache {
    std::mutex mutex;
    std::map<std::pair<int, int>, std::pair<size_t, Limbs>> values;  // (radix, which) -> (prec, value)
};
ConstCache& Cache() {
    static ConstCache c;
    return c;
}

// A cached constant (which: 0 pi, 1 ln 2, 2 ln 10) with prec fraction limbs.
template <class F>
Limbs Cached(int which, size_t prec, Radix r, F compute) {
    ConstCache& c = Cache();
    const auto key = std::make_pair(static_cast<int>(r), which);
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        auto it = c.values.find(key);
        if (it != c.values.end() && it->second.first >= prec)
            return ShiftDown(it->second.second, it->second.first - prec);
    }
    Limbs v = compute(prec + kGuard);
    std::lock_guard<std::mutex> lock(c.mutex);
    auto& slot = c.values[key];
    if (slot.first < prec + kGuard) slot = {prec + kGuard, v};
    return ShiftDown(v, kGuard);
}

Limbs Pi(size_t prec, Radix r) {
    return Cached(0, prec, r, [r](size_t wp) { return ComputePi(wp, r); });
}

// ln s for a large s (s >= 2^(bits/2)) with wp fraction limbs:
// pi / (2 AGM(1, 4/s)) = pi s / (8 AGM(s/4, 1)). The scaled form keeps the
// small start value's relative precision (4/s itself would lose half the
// bits to the fixed point).
Limbs LnLarge(const Limbs& s, size_t wp, Radix r) {
    Limbs agm = Agm(DivSmall(s, 4, r), ShiftUp(Limbs{1}, wp), r);
    Limbs pi = Pi(wp, r);
    return Div(Mul(pi, s, r), MulSmall(agm, 8, r), r);
}

}  // namespace

Limbs Ln2(size_t prec, Radix r) {
    return Cached(1, prec, r, [r](size_t wp) {
        const uint64_t k = static_cast<uint64_t>(wp * BitsPerLimb(r) / 2) + 16;
        Limbs s = ShiftUp(Pow(Limbs{2}, k, r), wp);
        return Div(LnLarge(s, wp, r), FromU64(k, r), r);
    });
}

Fixed Ln(const Limbs& value, size_t prec, Radix r) {
    if (value.empty()) return Fixed{};
    const size_t wp = prec + kGuard;
    Limbs v = ShiftUp(value, kGuard);
    // s = v * 2^k above 2^(bits/2 + 16).
    const long double log2v =
        (ApproxLog(v, r) - static_cast<long double>(wp) * std::log(static_cast<long double>(LimbBase(r)))) /
        std::log(2.0L);
    const long double want = wp * BitsPerLimb(r) / 2 + 16;
    int64_t k = static_cast<int64_t>(std::ceil(want - log2v));
    if (k < 0) k = 0;
    Limbs s = k > 0 ? Mul(v, Pow(Limbs{2}, static_cast<uint64_t>(k), r), r) : v;
    Fixed lns{LnLarge(s, wp, r), 1};
    Fixed ln2{Ln2(wp, r), 1};
    Fixed result = FAdd(lns, FNeg(FMulInt(ln2, k, r)), r);
    result.mag = ShiftDown(result.mag, kGuard);
    if (result.mag.empty()) result.sign = 0;
    return result;
}

Fixed LnSmall(uint32_t v, size_t prec, Radix r) {
    if (v == 1) return Fixed{};
    if (v == 2) return Fixed{Ln2(prec, r), 1};
    if (v == 10) {
        Limbs l = Cached(2, prec, r, [r](size_t wp) { return Ln(ShiftUp(Limbs{10}, wp), wp, r).mag; });
        return Fixed{l, 1};
    }
    return Ln(ShiftUp(FromU64(v, r), prec), prec, r);
}

Limbs Exp(const Limbs& t, size_t prec, Radix r) {
    const double bits = static_cast<double>(prec) * BitsPerLimb(r);
    // t / 2^s below 2^-(s - 6): the series then needs about bits / (s - 6)
    // terms, and s squarings double the relative error s times.
    const size_t s = static_cast<size_t>(std::sqrt(bits) / 2) + 8;
    const size_t guard = (s + 96) / 30 + 2;
    const size_t wp = prec + guard;
    Limbs x = ShiftUp(t, guard);
    for (size_t left = s; left > 0;) {
        const size_t k = std::min<size_t>(left, 29);
        x = DivSmall(x, uint32_t{1} << k, r);
        left -= k;
    }
    Limbs sum = ShiftUp(Limbs{1}, wp);
    Limbs term = sum;
    for (uint32_t k = 1; !term.empty(); ++k) {
        if ((k & 7) == 0) tv::limb::PollStop();
        term = DivSmall(ShiftDown(Mul(term, x, r), wp), k, r);
        sum = Add(sum, term, r);
    }
    for (size_t i = 0; i < s; ++i) {
        tv::limb::PollStop();
        sum = ShiftDown(Mul(sum, sum, r), wp);
    }
    return ShiftDown(sum, guard);
}

}  // namespace tv::digits::pw
