// Operators of integer fractions.
//
// Method: after the overflow test of the operation, both operands are taken
// as exact rationals p/q (p = ±(whole * den + num), q = den or 1) in 128-bit
// integers, combined exactly, reduced by the gcd and split into whole part
// and proper fraction. Within the range the test lets through this gives
// the same digits as computing in the 32-bit fields; it cannot wrap.
#include "numbers/intfractionops.h"

#include <cmath>
#include <stdexcept>

#include "numbers/overflowrules.h"

namespace {

using i128 = __int128;

using Rat = ExactRational;

i128 Abs(i128 v) { return v < 0 ? -v : v; }

i128 Gcd(i128 a, i128 b) {
    a = Abs(a);
    b = Abs(b);
    while (b != 0) {
        const i128 t = a % b;
        a = b;
        b = t;
    }
    return a;
}

void Check(const IntFraction& a, const IntFraction& b, int code) {
    if (CheckIntFractionOverflow(a.whole, a.numerator, a.denominator, b.whole, b.numerator, b.denominator, code))
        throw std::overflow_error("error");
}

// -1, 0, +1 for a against b by value. A comparison forms the operands'
// cross values but never their product, so only the forming is tested (a
// code no pairwise rule judges leaves out the combining step); testing the
// product threw for ordinary values such as 24 21/100 against itself.
constexpr int kComparisonTest = kOverflowOpPower;

int Order(const IntFraction& a, const IntFraction& b) {
    Check(a, b, kComparisonTest);
    const Rat x = ExactRationalOf(a), y = ExactRationalOf(b);
    const i128 l = x.p * y.q, r = y.p * x.q;
    return l < r ? -1 : (l > r ? 1 : 0);
}

IntFraction FromInt(int32_t v) {
    IntFraction f;
    f.SetInt(v);
    return f;
}

IntFraction FromDouble(double v) {
    IntFraction f;
    if (!std::isfinite(v)) throw std::overflow_error("error");
    f.SetDouble(v);
    if (f.overflow) throw std::overflow_error("error");
    return f;
}

IntFraction WholeShift(const IntFraction& a, int64_t k) {
    const Rat x = ExactRationalOf(a);
    return IntFractionFromRational(x.p + i128(k) * x.q, x.q);
}

}  // namespace

ExactRational ExactRationalOf(const IntFraction& f) {
    const i128 d = f.denominator != 0 ? i128(f.denominator < 0 ? -i128(f.denominator) : f.denominator) : 1;
    const i128 n = f.denominator != 0 ? i128(f.numerator < 0 ? -i128(f.numerator) : f.numerator) : 0;
    const i128 w = f.whole < 0 ? -i128(f.whole) : i128(f.whole);
    const i128 m = w * d + n;
    return {f.sign < 0 ? -m : m, d};
}

IntFraction IntFractionFromRational(i128 p, i128 q) {
    IntFraction f;
    f.SetInt(0);
    if (q < 0) {
        p = -p;
        q = -q;
    }
    const i128 g = Gcd(p, q);
    if (g > 1) {
        p /= g;
        q /= g;
    }
    const i128 m = Abs(p);
    const i128 whole = m / q;
    const i128 rest = m % q;
    if (whole > INT32_MAX || (rest != 0 && q > INT32_MAX)) {
        f.overflow = 1;
        return f;
    }
    f.whole = int32_t(whole);
    if (rest != 0) {
        f.numerator = int32_t(rest);
        f.denominator = int32_t(q);
    }
    f.sign = p < 0 ? -1 : (p > 0 ? 1 : 0);
    return f;
}

IntFraction operator*(const IntFraction& a, const IntFraction& b) {
    Check(a, b, kOverflowOpMultiply);
    const Rat x = ExactRationalOf(a), y = ExactRationalOf(b);
    return IntFractionFromRational(x.p * y.p, x.q * y.q);
}

IntFraction operator*(const IntFraction& a, int32_t b) { return a * FromInt(b); }

IntFraction operator+(const IntFraction& a, const IntFraction& b) {
    Check(a, b, kOverflowOpAdd);
    const Rat x = ExactRationalOf(a), y = ExactRationalOf(b);
    return IntFractionFromRational(x.p * y.q + y.p * x.q, x.q * y.q);
}

IntFraction operator-(const IntFraction& a, const IntFraction& b) {
    Check(a, b, kOverflowOpSubtract);
    const Rat x = ExactRationalOf(a), y = ExactRationalOf(b);
    return IntFractionFromRational(x.p * y.q - y.p * x.q, x.q * y.q);
}

IntFraction operator/(const IntFraction& a, const IntFraction& b) {
    Check(a, b, kOverflowOpDivide);
    // The division test fires for a zero divisor, so y.p is not 0 here.
    const Rat x = ExactRationalOf(a), y = ExactRationalOf(b);
    return IntFractionFromRational(x.p * y.q, x.q * y.p);
}

IntFraction operator%(const IntFraction& a, const IntFraction& b) {
    Check(a, b, kOverflowOpMultiply);
    Check(a, b, kOverflowOpDivide);
    const Rat x = ExactRationalOf(a), y = ExactRationalOf(b);
    const i128 t = (x.p * y.q) / (x.q * y.p);  // truncated toward zero
    return IntFractionFromRational(x.p * y.q - t * y.p * x.q, x.q * y.q);
}

IntFraction operator+(const IntFraction& a, int32_t b) { return WholeShift(a, b); }
IntFraction operator-(const IntFraction& a, int32_t b) { return WholeShift(a, -int64_t(b)); }

IntFraction operator^(IntFraction& a, const IntFraction& b) {
    a.SetDouble(MachinePower(a.ToDouble(), b.ToDouble()));
    return a;
}

bool operator==(const IntFraction& a, const IntFraction& b) { return Order(a, b) == 0; }
bool operator!=(const IntFraction& a, const IntFraction& b) { return Order(a, b) != 0; }
bool operator<(const IntFraction& a, const IntFraction& b) { return Order(a, b) < 0; }
bool operator<=(const IntFraction& a, const IntFraction& b) { return Order(a, b) <= 0; }
bool operator>(const IntFraction& a, const IntFraction& b) { return Order(a, b) > 0; }
bool operator>=(const IntFraction& a, const IntFraction& b) { return Order(a, b) >= 0; }

bool operator==(const IntFraction& a, int32_t b) { return a == FromInt(b); }
bool operator!=(const IntFraction& a, int32_t b) { return a != FromInt(b); }
bool operator<(const IntFraction& a, int32_t b) { return a < FromInt(b); }
bool operator<=(const IntFraction& a, int32_t b) { return a <= FromInt(b); }
bool operator>(const IntFraction& a, int32_t b) { return a > FromInt(b); }
bool operator>=(const IntFraction& a, int32_t b) { return a >= FromInt(b); }

bool operator==(const IntFraction& a, double b) { return a == FromDouble(b); }
bool operator!=(const IntFraction& a, double b) { return a != FromDouble(b); }
bool operator<(const IntFraction& a, double b) { return a < FromDouble(b); }
bool operator<=(const IntFraction& a, double b) { return a <= FromDouble(b); }
bool operator>(const IntFraction& a, double b) { return a > FromDouble(b); }
bool operator>=(const IntFraction& a, double b) { return a >= FromDouble(b); }
