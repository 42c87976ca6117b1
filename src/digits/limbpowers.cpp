// Exact integer powers and roots, fixed-point logarithms (see limbpowers.h).
#include "digits/limbpowers.h"

#include <cmath>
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

Limbs Root(const Limbs& x, uint32_t m, Radix r, bool* exact) {
    if (r == Radix::Binary && m >= 2) return tv::limb::RootBinary(x, m, exact);
    if (m >= 2 && x.size() >= kDecimalRootViaBinary) return tv::limb::RootDecimal(x, m, exact);
    Limbs y = RootByNewton(x, m, r);
    // A short radicand: its root's power is cheap.
    if (exact) *exact = Compare(Pow(y, m, r), x) == 0;
    return y;
}

}  // namespace tv::digits::pw
