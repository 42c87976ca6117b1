// The circular functions and their inverses from bounds on their values
// (see circularbounds.h for the method).
#include "funclib/circularbounds.h"

#include <gmp.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "digits/binaryfloat.h"
#include "digits/exactvalue.h"
#include "digits/guardedpower.h"
#include "digits/kernelcommon.h"
#include "digits/limbpowers.h"
#include "funclib/functionhelpers.h"
#include "funclib/xfunclib.h"
#include "numbers/extnumberoperation.h"
#include "numbers/numberissues.h"

namespace tv::funclib::circ {
namespace {

namespace bf = tv::digits::bf;
namespace exact = tv::digits::exact;
namespace gp = tv::digits::gp;
using fn::Num;
using Z = bf::Int;
using ExtPtr = std::unique_ptr<ExtremNumber>;

// Bits past the digits asked for that the sums carry: the terms' own
// truncations (under two units of 2^-w each) stay far below the last digit.
constexpr int64_t kGuardBits = 96;
// Bits past the digits asked for to which an angle is reduced.
constexpr int64_t kReductionGuardBits = 24;
// Attempts with more working bits before the digits the bounds agree on
// are taken as they are.
constexpr int kAttempts = 8;
// A series stops once its rest lies below this many units of 2^-w.
constexpr double kNegligibleUnits = 65536.0;
constexpr double kLog2Of10 = 3.321928094887362;

int BitsPerDigit(int32_t type) { return type == 0 ? 0 : 2 << type; }

double Log2OfBase(int32_t type) { return type == 0 ? kLog2Of10 : BitsPerDigit(type); }

// out = B^k for k >= 0.
void PowB(mpz_ptr out, int64_t k, int32_t type) {
    if (type == 0) {
        mpz_ui_pow_ui(out, 10, static_cast<unsigned long>(k));
    } else {
        mpz_set_ui(out, 1);
        mpz_mul_2exp(out, out, static_cast<mp_bitcnt_t>(k) * static_cast<mp_bitcnt_t>(BitsPerDigit(type)));
    }
}

// log2 |v| (minus infinity for 0).
double Log2(mpz_srcptr v) {
    if (bf::Sgn(v) == 0) return -INFINITY;
    long e = 0;
    const double m = mpz_get_d_2exp(&e, v);
    return static_cast<double>(e) + std::log2(std::fabs(m));
}

// a / b as a double (b > 0) at any size: the quotient's first 64 bits,
// rounded to the double's.
double Quotient(mpz_srcptr a, mpz_srcptr b) {
    if (bf::Sgn(a) == 0) return 0.0;
    const long shift = 64 - static_cast<long>(mpz_sizeinbase(a, 2)) + static_cast<long>(mpz_sizeinbase(b, 2));
    Z q;
    if (shift >= 0)
        mpz_mul_2exp(q, a, static_cast<mp_bitcnt_t>(shift));
    else
        mpz_fdiv_q_2exp(q, a, static_cast<mp_bitcnt_t>(-shift));
    mpz_tdiv_q(q, q, b);
    const bool negative = bf::Sgn(q) < 0;
    mpz_abs(q, q);
    const size_t bits = mpz_sizeinbase(q, 2);
    if (bits > 53) {
        Z half;
        mpz_setbit(half, static_cast<mp_bitcnt_t>(bits - 54));
        mpz_add(q, q, half);
    }
    long e = 0;
    const double m = mpz_get_d_2exp(&e, q);
    const double v = std::ldexp(m, static_cast<int>(std::clamp<long>(e - shift, -100000, 100000)));
    return negative ? -v : v;
}

// An argument's exact value: sign * m * 2^e2 * 10^e10.
struct Arg {
    Z m;
    int64_t e2 = 0, e10 = 0;
    int32_t sign = 0;
    double Log2Abs() const { return Log2(m) + static_cast<double>(e2) + static_cast<double>(e10) * kLog2Of10; }
};

bool ExactArg(const XNumber& x, Arg* a) {
    if (x.type == XNumber::TypeExtNumber) {
        exact::ExactValue v;
        if (!x.extNumber || !exact::ToExact(x.extNumber, &v)) return false;
        a->sign = v.sign;
        if (v.sign == 0) return true;
        bf::FromLimbs(a->m, v.digits, tv::limb::RadixOf(v.type));
        if (v.type == 0)
            a->e10 = v.scale;
        else
            a->e2 = v.scale * BitsPerDigit(v.type);
        return true;
    }
    if (x.type == XNumber::TypeInt) {
        const __int128 i = x.IntegerValue();
        const unsigned __int128 u = i < 0 ? -static_cast<unsigned __int128>(i) : static_cast<unsigned __int128>(i);
        const uint64_t words[2] = {static_cast<uint64_t>(u), static_cast<uint64_t>(u >> 64)};
        mpz_import(a->m, 2, -1, sizeof(uint64_t), 0, 0, words);
        a->sign = i < 0 ? -1 : (i > 0 ? 1 : 0);
        return true;
    }
    const double d = x.GetDouble();
    if (!std::isfinite(d)) return false;
    if (d == 0) return true;
    int e = 0;
    const double f = std::frexp(std::fabs(d), &e);
    mpz_set_d(a->m, std::ldexp(f, 53));  // 53 bits: exact
    a->e2 = e - 53;
    a->sign = d < 0 ? -1 : 1;
    return true;
}

// The argument with m prime to 10 (its factors 2 and 5 moved into the
// exponents): one form for one value, so that every writing of it (any
// exponent form, any trailing zeros) is worked on alike.
void Canonical(Arg* a) {
    if (a->sign == 0) return;
    const mp_bitcnt_t zeros = mpz_scan1(a->m, 0);
    mpz_fdiv_q_2exp(a->m, a->m, zeros);
    a->e2 += static_cast<int64_t>(zeros);
    while (mpz_divisible_ui_p(a->m, 5) != 0) {
        mpz_divexact_ui(a->m, a->m, 5);
        ++a->e10;
        --a->e2;  // 10 / 5 = 2: the factor 2 moves to the binary exponent
    }
}

// The exact value of a number, canonical; false for no finite number.
bool ArgOf(const XNumber& x, Arg* a) {
    if (!ExactArg(x, a)) return false;
    Canonical(a);
    return true;
}

// p / q with q > 0; q = 2^shift when shift >= 0.
struct Ratio {
    Z p, q;
    int64_t shift = -1;
};

void RatioOf(const Arg& a, bool magnitude, Ratio* r) {
    mpz_set(r->p, a.m);
    if (!magnitude && a.sign < 0) mpz_neg(r->p, r->p);
    mpz_set_ui(r->q, 1);
    Z t;
    if (a.e10 > 0) {
        mpz_ui_pow_ui(t, 10, static_cast<unsigned long>(a.e10));
        mpz_mul(r->p, r->p, t);
    } else if (a.e10 < 0) {
        mpz_ui_pow_ui(r->q, 10, static_cast<unsigned long>(-a.e10));
    }
    if (a.e2 > 0) mpz_mul_2exp(r->p, r->p, static_cast<mp_bitcnt_t>(a.e2));
    if (a.e2 < 0) mpz_mul_2exp(r->q, r->q, static_cast<mp_bitcnt_t>(-a.e2));
    r->shift = a.e10 < 0 ? -1 : std::max<int64_t>(0, -a.e2);
}

// A real value known to lie strictly between lo and hi (units of 2^-w).
// capped: the value is a series' whose term count ended it before its
// rest fell below the working bits (more bits cannot narrow it).
struct Bounds {
    Z lo, hi;
    bool capped = false;
};

void Negate(Bounds* b) {
    mpz_swap(b->lo, b->hi);
    mpz_neg(b->lo, b->lo);
    mpz_neg(b->hi, b->hi);
}

// c - b.
void SubtractFrom(const Bounds& c, Bounds* b) {
    Z lo;
    mpz_sub(lo, c.lo, b->hi);
    mpz_sub(b->hi, c.hi, b->lo);
    mpz_swap(b->lo, lo);
    b->capped = b->capped || c.capped;
}

// ---- the series ---------------------------------------------------------------

enum class Series { Sine, Cosine, ArcTangent, ArcSine };

// x^2 = p / q (q = 2^shift when shift >= 0).
struct Square {
    Z p, q;
    int64_t shift = -1;
};

// t = floor(t x^2 num / den); true when nothing was dropped.
bool Step(mpz_ptr t, const Square& s, unsigned long num, unsigned long den, mpz_ptr work) {
    mpz_mul(t, t, s.p);
    if (num != 1) mpz_mul_ui(t, t, num);
    if (s.shift >= 0) {
        bool exact = bf::Sgn(t) == 0 || mpz_scan1(t, 0) >= static_cast<mp_bitcnt_t>(s.shift);
        mpz_fdiv_q_2exp(t, t, static_cast<mp_bitcnt_t>(s.shift));
        if (den != 1 && mpz_fdiv_q_ui(t, t, den) != 0) exact = false;
        return exact;
    }
    mpz_mul_ui(work, s.q, den);
    const bool exact = mpz_divisible_p(t, work) != 0;
    mpz_fdiv_q(t, t, work);
    return exact;
}

// floor(x 2^w); true when exact.
bool Fixed(const Ratio& x, int64_t w, mpz_ptr out) {
    mpz_mul_2exp(out, x.p, static_cast<mp_bitcnt_t>(w));
    if (x.shift >= 0) {
        const bool exact = bf::Sgn(out) == 0 || mpz_scan1(out, 0) >= static_cast<mp_bitcnt_t>(x.shift);
        mpz_fdiv_q_2exp(out, out, static_cast<mp_bitcnt_t>(x.shift));
        return exact;
    }
    const bool exact = mpz_divisible_p(out, x.q) != 0;
    mpz_fdiv_q(out, out, x.q);
    return exact;
}

// The rest of the arcsine series from its term n on (t: that term as
// computed, under two units below its value), for 0 < x <= 1: the terms
// shrink by at least x^2 each (rest < t / (1 - x^2) for x < 1), and every
// one is below 1 / (2 sqrt(pi) k^(3/2)) (rest < 1 / sqrt(pi (n - 1/2))).
void ArcSineRest(const Z& t, int64_t n, const Ratio& x, int64_t w, mpz_ptr out) {
    // 1 / sqrt(pi (n - 1/2)), rounded up generously, times 2^w.
    const double c = 1.000001 / std::sqrt(M_PI * (static_cast<double>(n) - 0.5)) + 1e-15;
    mpz_set_d(out, std::ceil(std::ldexp(c, 60)));
    if (w >= 60)
        mpz_mul_2exp(out, out, static_cast<mp_bitcnt_t>(w - 60));
    else
        mpz_cdiv_q_2exp(out, out, static_cast<mp_bitcnt_t>(60 - w));
    if (mpz_cmp(x.p, x.q) >= 0) return;
    Z p2, q2, r;
    mpz_mul(p2, x.p, x.p);
    mpz_mul(q2, x.q, x.q);
    mpz_add_ui(r, t, 2);
    mpz_mul(r, r, q2);
    mpz_sub(q2, q2, p2);
    mpz_cdiv_q(r, r, q2);
    if (mpz_cmp(r, out) < 0) mpz_swap(r, out);
}

// Term i (i >= 1) of a series into t, from term i - 1 (for the arctangent
// and the arcsine, P carries x^(2i+1) and its coefficient apart from the
// divisor 2i + 1); true when nothing was dropped.
bool NextTerm(Series f, int64_t i, const Square& s, mpz_ptr t, mpz_ptr P, mpz_ptr work) {
    const unsigned long k = static_cast<unsigned long>(i);
    switch (f) {
    case Series::Sine: return Step(t, s, 1, (2 * k) * (2 * k + 1), work);
    case Series::Cosine: return Step(t, s, 1, (2 * k - 1) * (2 * k), work);
    case Series::ArcTangent: {
        const bool exact = Step(P, s, 1, 1, work);
        return mpz_fdiv_q_ui(t, P, 2 * k + 1) == 0 && exact;
    }
    case Series::ArcSine: {
        const bool exact = Step(P, s, 2 * k - 1, 2 * k, work);
        return mpz_fdiv_q_ui(t, P, 2 * k + 1) == 0 && exact;
    }
    }
    return false;
}

// Bounds at 2^-w of f at x = p / q, x > 0 (at most pi/2 and a little for
// the sine and cosine, at most 1 for the others), from at most `terms`
// terms. Every term as computed lies under two units below its own, so
// the sum of n terms is within 2n + 1 units of theirs (the same when no
// term dropped a digit); the rest after it
// lies between 0 and the next term for the alternating series (their
// terms shrink from the second on), above 0 and below ArcSineRest for the
// arcsine. False on a stop request.
bool SeriesBounds(Series f, const Ratio& x, int64_t w, int64_t terms, Bounds* out) {
    Square s;
    mpz_mul(s.p, x.p, x.p);
    mpz_mul(s.q, x.q, x.q);
    s.shift = x.shift >= 0 ? 2 * x.shift : -1;
    Z t, P, S, work;
    // Whether every term summed is exact (then so is the sum).
    bool exact = true;
    if (f == Series::Cosine)
        mpz_setbit(t, static_cast<mp_bitcnt_t>(w));
    else
        exact = Fixed(x, w, t);
    mpz_set(P, t);
    mpz_set(S, t);
    // How much the arcsine's rest exceeds its next term (1 / (1 - x^2)).
    const double xd = Quotient(x.p, x.q);
    const double restFactor = f == Series::ArcSine ? (xd < 1 ? 1 / (1 - xd * xd) : INFINITY) : 1.0;
    int64_t used = 1, i = 1;
    bool capped = false;
    for (;; ++i) {
        if ((i & 31) == 1 && fn::Stopped()) return false;
        const bool termExact = NextTerm(f, i, s, t, P, work) && exact;
        const bool negligible =
            mpz_sizeinbase(t, 2) < 48 && (mpz_get_d(t) + 2) * restFactor <= kNegligibleUnits;
        if (used >= terms || negligible) {
            capped = !negligible;
            break;
        }
        exact = termExact;
        if (f != Series::ArcSine && (i & 1))
            mpz_sub(S, S, t);
        else
            mpz_add(S, S, t);
        ++used;
    }
    // Term i is the first one left out.
    const unsigned long err =
        exact ? 0 : static_cast<unsigned long>(std::min<int64_t>(2 * used + 1, INT64_C(1) << 40));
    mpz_sub_ui(out->lo, S, err);
    mpz_add_ui(out->hi, S, err);
    if (f == Series::ArcSine) {
        ArcSineRest(t, i, x, w, work);
        mpz_add(out->hi, out->hi, work);
    } else {
        mpz_add_ui(t, t, 2);
        if (i & 1)
            mpz_sub(out->lo, out->lo, t);
        else
            mpz_add(out->hi, out->hi, t);
    }
    out->capped = capped;
    return true;
}

// ---- pi and the reduction of an angle ------------------------------------------

void ReportPiDigits(int64_t needed, const char* name) {
    ReportNumberIssue(false, NumberIssueCode::Domain, name, IssueText::AnglePiDigits,
                      {std::to_string(needed), std::to_string(fn::PiDigitsHeld())});
}

// floor(pi 10^D) from the program's digits of pi; false (with a run
// warning) when they do not reach D.
bool PiScaled(int64_t D, mpz_ptr out, const char* name) {
    const std::string text = D <= fn::PiDigitsHeld() ? fn::PiText(static_cast<int32_t>(D)) : std::string();
    std::string digits;
    for (char c : text)
        if (c != '.') digits.push_back(c);
    if (digits.empty() || mpz_set_str(out, digits.c_str(), 10) != 0) {
        ReportPiDigits(D, name);
        return false;
    }
    return true;
}

// Decimal digits of pi that hold an angle's multiples of pi/2 to `bits`
// bits below the point.
int64_t PiDigitsFor(const Arg& a, int64_t bits) {
    const double lg = std::max(0.0, a.Log2Abs());
    return static_cast<int64_t>(std::ceil((lg + static_cast<double>(bits)) / kLog2Of10)) + 4;
}

// Bounds of pi/2 at 2^-w.
bool HalfPi(int64_t w, int64_t bits, Bounds* out, const char* name) {
    const int64_t D = static_cast<int64_t>(std::ceil(static_cast<double>(bits) / kLog2Of10)) + 4;
    Z P, Bd;
    if (!PiScaled(D, P, name)) return false;
    // P / Bd < pi/2 < (P + 1) / Bd, Bd = 2 10^D.
    mpz_ui_pow_ui(Bd, 10, static_cast<unsigned long>(D));
    mpz_mul_2exp(Bd, Bd, 1);
    mpz_mul_2exp(out->lo, P, static_cast<mp_bitcnt_t>(w));
    mpz_fdiv_q(out->lo, out->lo, Bd);
    mpz_add_ui(out->hi, P, 1);
    mpz_mul_2exp(out->hi, out->hi, static_cast<mp_bitcnt_t>(w));
    mpz_cdiv_q(out->hi, out->hi, Bd);
    return true;
}

// An angle folded as the series takes it: x = k pi/2 + r (0 <= r < pi/2),
// and the series' angle R = r for an even k, pi/2 - r for an odd one, so
// that sin x is +-sin R and cos x is +-cos R by the quadrant k mod 4.
struct Folded {
    Ratio angle;        // R >= 0, within `delta` units of 2^-w of its value
    Z delta;
    int quadrant = 0;
    double log2Angle = 0;       // log2 R
    double log2Complement = 0;  // log2 (pi/2 - R)
};

// x itself when 0 < x < 1.5707963 (below pi/2): no digit of pi is needed.
bool FoldSmall(const Arg& a, const Ratio& x, Folded* f) {
    Z lhs, rhs;
    mpz_mul_ui(lhs, x.p, 10000000);
    mpz_mul_ui(rhs, x.q, 15707963);
    if (a.sign <= 0 || mpz_cmp(lhs, rhs) > 0) return false;
    mpz_set(f->angle.p, x.p);
    mpz_set(f->angle.q, x.q);
    f->angle.shift = x.shift;
    mpz_set_ui(f->delta, 0);
    f->quadrant = 0;
    f->log2Angle = a.Log2Abs();
    f->log2Complement = std::log2(M_PI / 2 - Quotient(x.p, x.q));
    return true;
}

// False (with a run warning) when the digits of pi held do not reach.
bool Fold(const Arg& a, int64_t w, int64_t bits, Folded* f, const char* name) {
    Ratio x;
    RatioOf(a, false, &x);
    if (FoldSmall(a, x, f)) return true;
    const int64_t D = PiDigitsFor(a, bits + kReductionGuardBits);
    Z P, Bd, pB, qP, k, kqP, even, odd, den, c;
    if (!PiScaled(D, P, name)) return false;
    mpz_ui_pow_ui(Bd, 10, static_cast<unsigned long>(D));
    mpz_mul_2exp(Bd, Bd, 1);
    // pi/2 lies in [P / Bd, (P + 1) / Bd): k = floor(x / (P / Bd)).
    mpz_mul(pB, x.p, Bd);
    mpz_mul(qP, x.q, P);
    mpz_fdiv_q(k, pB, qP);
    f->quadrant = static_cast<int>(mpz_fdiv_ui(k, 4));
    mpz_mul(kqP, k, qP);
    mpz_sub(even, pB, kqP);  // (x - k pi/2) q Bd
    mpz_add(odd, kqP, qP);
    mpz_sub(odd, odd, pB);   // ((k + 1) pi/2 - x) q Bd
    mpz_mul(den, x.q, Bd);
    const bool isOdd = f->quadrant & 1;
    // The error: the count of pi/2 in R times less than 1 / Bd.
    if (isOdd) mpz_add_ui(c, k, 1); else mpz_set(c, k);
    mpz_abs(c, c);
    const Z& num = isOdd ? odd : even;
    // An angle no larger than its own error (x on a multiple of pi/2 as far
    // as these digits tell) counts as that small: the quotients then ask
    // for bits enough to see it.
    const double log2Error = Log2(c) - Log2(Bd) + 1;
    f->log2Angle = std::max(Log2(num) - Log2(den), log2Error);
    f->log2Complement = std::max(Log2(isOdd ? even : odd) - Log2(den), log2Error);
    mpz_mul_2exp(f->angle.p, num, static_cast<mp_bitcnt_t>(w));
    mpz_fdiv_q(f->angle.p, f->angle.p, den);
    mpz_set_ui(f->angle.q, 1);
    mpz_mul_2exp(f->angle.q, f->angle.q, static_cast<mp_bitcnt_t>(w));
    f->angle.shift = w;
    mpz_mul_2exp(f->delta, c, static_cast<mp_bitcnt_t>(w));
    mpz_cdiv_q(f->delta, f->delta, Bd);
    mpz_add_ui(f->delta, f->delta, 1);
    return true;
}

// ---- the digits the bounds agree on ------------------------------------------------

struct Agreed {
    Z F;               // the truncation's digits, F B^-places
    int64_t places = 0;
    int32_t sign = 0;
};

void DivideByBase(mpz_ptr v, int32_t type) {
    if (type == 0)
        mpz_fdiv_q_ui(v, v, 10);
    else
        mpz_fdiv_q_2exp(v, v, static_cast<mp_bitcnt_t>(BitsPerDigit(type)));
}

// The truncation toward zero to the most places (at most d) that every
// value strictly between the bounds shares.
void AgreedDigits(const Bounds& b, int64_t w, int64_t d, int32_t type, Agreed* out) {
    Z lo, hi, scale;
    if (bf::Sgn(b.lo) >= 0) {
        out->sign = 1;
        mpz_set(lo, b.lo);
        mpz_set(hi, b.hi);
    } else if (bf::Sgn(b.hi) <= 0) {
        out->sign = -1;
        mpz_neg(lo, b.hi);
        mpz_neg(hi, b.lo);
    } else {
        // Both signs: the shared truncation can only be 0.
        out->sign = 0;
        mpz_set_ui(lo, 0);
        mpz_neg(hi, b.lo);
        if (mpz_cmp(hi, b.hi) < 0) mpz_set(hi, b.hi);
    }
    PowB(scale, std::max<int64_t>(d, 0), type);
    mpz_mul(lo, lo, scale);
    mpz_fdiv_q_2exp(lo, lo, static_cast<mp_bitcnt_t>(w));
    mpz_mul(hi, hi, scale);
    mpz_cdiv_q_2exp(hi, hi, static_cast<mp_bitcnt_t>(w));
    mpz_sub_ui(hi, hi, 1);  // the largest truncation strictly below hi
    int64_t places = std::max<int64_t>(d, 0);
    while (mpz_cmp(lo, hi) != 0) {
        DivideByBase(lo, type);
        DivideByBase(hi, type);
        --places;
    }
    mpz_swap(out->F, lo);
    out->places = places;
}

// The result of the agreed digits; null (with a run warning) when they do
// not reach one place after the point (a value known only to its tens would
// show zeros in places it does not know).
Num Build(const Agreed& a, const Request& r) {
    const int64_t d = std::max<int64_t>(r.digits, 0);
    if (a.places < std::min<int64_t>(d, 1)) {
        ReportNumberIssue(false, NumberIssueCode::NoNumber, r.name, IssueText::SeriesNoDigit,
                          {std::to_string(r.terms)});
        return nullptr;
    }
    if (r.toDouble) {
        std::unique_ptr<char, void (*)(void*)> text(mpz_get_str(nullptr, 10, a.F), std::free);
        const std::string s = std::string(text.get()) + "e" + std::to_string(-a.places);
        const double v = std::strtod(s.c_str(), nullptr);
        return fn::Dbl(a.sign < 0 ? -v : v);
    }
    ExtPtr n(exact::FromTruncated(bf::ToLimbs(a.F, r.type), -a.places, a.sign < 0 ? -1 : 1, r.type));
    if (!n) return nullptr;
    DigitKernels::DelNulls(n.get());
    Num out(new XNumber());
    *out = *n;
    return out;
}

// Working bits of the digits asked for.
int64_t DigitBits(const Request& r) {
    return static_cast<int64_t>(std::ceil(static_cast<double>(std::max<int64_t>(r.digits, 0)) * Log2OfBase(r.type)));
}

int64_t GuardBits(const Request& r) {
    const double n = static_cast<double>(std::min<int64_t>(r.terms, INT64_C(1) << 40));
    return kGuardBits + 2 * static_cast<int64_t>(std::ceil(std::log2(n + 2)));
}

// ---- circular functions ----------------------------------------------------------------

bool IsQuotient(Circular f) { return f != Circular::Sine && f != Circular::Cosine; }

void Take(Bounds* from, Bounds* to) {
    mpz_swap(from->lo, to->lo);
    mpz_swap(from->hi, to->hi);
    to->capped = from->capped;
}

// num / den for den of one sign (else false: its sign is not known); den
// is changed.
bool Divide(const Bounds& num, Bounds* den, int64_t w, Bounds* out) {
    Z nlo, nhi;
    mpz_set(nlo, num.lo);
    mpz_set(nhi, num.hi);
    if (bf::Sgn(den->hi) <= 0) {
        Negate(den);
        mpz_swap(nlo, nhi);
        mpz_neg(nlo, nlo);
        mpz_neg(nhi, nhi);
    }
    if (bf::Sgn(den->lo) <= 0) return false;
    // The smallest and the largest quotient of the corners.
    const Z& loDiv = bf::Sgn(nlo) >= 0 ? den->hi : den->lo;
    const Z& hiDiv = bf::Sgn(nhi) >= 0 ? den->lo : den->hi;
    mpz_mul_2exp(out->lo, nlo, static_cast<mp_bitcnt_t>(w));
    mpz_fdiv_q(out->lo, out->lo, loDiv);
    mpz_mul_2exp(out->hi, nhi, static_cast<mp_bitcnt_t>(w));
    mpz_cdiv_q(out->hi, out->hi, hiDiv);
    return true;
}

// Sine and cosine of the folded angle with the quadrant's signs.
bool SineCosine(const Folded& f, int64_t w, int64_t terms, bool needSine, bool needCosine, Bounds* s, Bounds* c) {
    if (needSine && !SeriesBounds(Series::Sine, f.angle, w, terms, s)) return false;
    if (needCosine && !SeriesBounds(Series::Cosine, f.angle, w, terms, c)) return false;
    for (Bounds* b : {s, c}) {
        mpz_sub(b->lo, b->lo, f.delta);
        mpz_add(b->hi, b->hi, f.delta);
    }
    if (f.quadrant == 2 || f.quadrant == 3) Negate(s);
    if (f.quadrant == 1 || f.quadrant == 2) Negate(c);
    return true;
}

// The value's bounds from the folded angle. False when a divisor's sign is
// not known at these bits (more bits will tell, or the terms never will),
// or on a stop request (stopped set).
bool CircularBounds(Circular f, const Folded& fo, int64_t w, int64_t terms, Bounds* v, bool* stopped) {
    Bounds s, c, one;
    const bool sine = f != Circular::Cosine && f != Circular::Secant;
    const bool cosine = f != Circular::Sine && f != Circular::Cosecant;
    if (!SineCosine(fo, w, terms, sine, cosine, &s, &c)) {
        *stopped = true;
        return false;
    }
    v->capped = (sine && s.capped) || (cosine && c.capped);
    mpz_setbit(one.lo, static_cast<mp_bitcnt_t>(w));
    mpz_set(one.hi, one.lo);
    switch (f) {
    case Circular::Sine: Take(&s, v); return true;
    case Circular::Cosine: Take(&c, v); return true;
    case Circular::Tangent: return Divide(s, &c, w, v);
    case Circular::Cotangent: return Divide(c, &s, w, v);
    case Circular::Secant: return Divide(one, &c, w, v);
    case Circular::Cosecant: return Divide(one, &s, w, v);
    }
    return false;
}

// x^2 / 2 as an exact value (x = m, |x| < B^top).
exact::ExactValue HalfSquare(const exact::ExactValue& m, int64_t top, int32_t sign) {
    if (top <= INT64_MIN / 64) return exact::ExactValue{tv::limb::Limbs{1}, INT64_MIN / 32, sign, m.type};
    const auto radix = tv::limb::RadixOf(m.type);
    const tv::limb::Limbs sq = tv::limb::Mul(m.digits, m.digits, radix);
    const uint32_t half = static_cast<uint32_t>(DigitBase(m.type) / 2);
    return exact::ExactValue{tv::digits::pw::MulSmall(sq, half, radix), 2 * m.scale - 1, sign, m.type};
}

// sin, cos, tan and sec of an extreme x below 1/B from the first terms of
// their series, when the bound of the rest decides the digits: sin |x| =
// |x| - rho, 0 < rho < |x|^3; cos x = 1 - x^2/2 + rho, 0 < rho < x^4;
// tan |x| = |x| + rho, 0 < rho < |x|^3; sec x = 1 + x^2/2 + rho,
// 0 < rho < x^4 (with two terms or more the sum's own rest lies inside
// these). Null where they do not decide (the series is summed).
Num TinyAngle(Circular f, const XNumber& x, const Request& r) {
    if (r.terms < 2 || r.toDouble || x.type != XNumber::TypeExtNumber || !x.extNumber) return nullptr;
    const bool even = f == Circular::Cosine || f == Circular::Secant;
    if (f != Circular::Sine && f != Circular::Tangent && !even) return nullptr;
    exact::ExactValue m;
    if (!exact::ToExact(x.extNumber, &m) || m.sign == 0 || m.type != r.type) return nullptr;
    const int64_t top = exact::DigitCount(m.digits, m.type) + m.scale;
    if (top >= 0) return nullptr;
    const int32_t sign = m.sign;
    m.sign = 1;
    const int64_t d = std::max<int64_t>(r.digits, 0);
    ExtPtr v;
    switch (f) {
    case Circular::Sine: v.reset(gp::TruncatedNear(0, m, gp::TimesTop(top, 3), -1, d)); break;
    case Circular::Tangent: v.reset(gp::TruncatedNear(0, m, gp::TimesTop(top, 3), 1, d)); break;
    case Circular::Secant: v.reset(gp::TruncatedNear(1, HalfSquare(m, top, 1), gp::TimesTop(top, 4), 1, d)); break;
    default: v.reset(gp::TruncatedNear(1, HalfSquare(m, top, -1), gp::TimesTop(top, 4), 1, d)); break;
    }
    if (!v) return nullptr;
    if (sign < 0 && !even && v->sign != 0) v->sign = -v->sign;
    DigitKernels::DelNulls(v.get());
    Num out(new XNumber());
    *out = *v;
    return out;
}

// ---- inverse functions ----------------------------------------------------------------

// A value strictly between 0 and one unit of 2^-w, with a sign.
void BelowOneUnit(int32_t sign, Bounds* v) {
    mpz_set_si(v->lo, sign < 0 ? -1 : 0);
    mpz_set_si(v->hi, sign < 0 ? 0 : 1);
}

// arcsin |x| or arctan |x| for |x| > 0 from their series (the arctangent
// of |x| > 1 as pi/2 - arctan(1/|x|)); an argument below 2^-(w+8) (and
// arctan of one above 2^(w+8)) lies within a unit of its first term.
bool InverseMagnitude(bool arcSine, const Arg& a, int64_t w, int64_t bits, const Request& r, Bounds* v,
                      bool* stopped) {
    const double lg = a.Log2Abs();
    if (lg < -static_cast<double>(w + 8)) {
        BelowOneUnit(1, v);
        return true;
    }
    Ratio y;
    RatioOf(a, true, &y);
    const bool reciprocal = !arcSine && mpz_cmp(y.p, y.q) > 0;
    if (reciprocal) {
        mpz_swap(y.p, y.q);
        y.shift = -1;
    }
    if (reciprocal && lg > static_cast<double>(w + 8)) {
        BelowOneUnit(1, v);
    } else if (!SeriesBounds(arcSine ? Series::ArcSine : Series::ArcTangent, y, w, r.terms, v)) {
        *stopped = true;
        return false;
    }
    if (!reciprocal) return true;
    Bounds h;
    if (!HalfPi(w, bits, &h, r.name)) return false;
    SubtractFrom(h, v);
    return true;
}

// An exact 0 of the request's kind.
Num ExactZero(const Request& r) {
    if (r.toDouble) return fn::Dbl(0.0);
    ExtPtr z(ExtNumberOperation::FromInt(0, r.type));
    Num out(new XNumber());
    *out = *z;
    return out;
}

}  // namespace

XNumber* CircularValue(Circular f, const XNumber& x, const Request& r) {
    if (Num tiny = TinyAngle(f, x, r)) return tiny.release();
    Arg a;
    if (!ArgOf(x, &a) || a.sign == 0) {
        if (!fn::Stopped()) ReportNumberIssue(false, NumberIssueCode::SizeLimit, r.name, IssueText::SizeLimit);
        return nullptr;
    }
    // The function of |x|, negated for the odd ones: a negative angle
    // folded as it stands lies next to a multiple of pi/2 below it (-1e-1000
    // is -pi/2 plus nearly pi/2), where the digits of pi used, not its own,
    // would bound the cosine.
    const bool negate = a.sign < 0 && f != Circular::Cosine && f != Circular::Secant;
    a.sign = 1;
    const int64_t bits = DigitBits(r);
    // cot and cosec of a tiny x are about 1/x: its digits must fit a number.
    if ((f == Circular::Cotangent || f == Circular::Cosecant) &&
        -a.Log2Abs() / Log2OfBase(r.type) > static_cast<double>(kMaxDigitCount) - 2) {
        ReportNumberIssue(false, NumberIssueCode::SizeLimit, r.name, IssueText::SizeLimit);
        return nullptr;
    }
    int64_t extra = 0;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const int64_t w = bits + GuardBits(r) + extra;
        Folded fo;
        if (!Fold(a, w, bits + extra, &fo, r.name)) return nullptr;
        if (IsQuotient(f)) {
            // A quotient by a divisor D needs 2 log2(1/D) more bits; sin R
            // >= 2R/pi and cos R >= 2(pi/2 - R)/pi.
            const bool bySine = f == Circular::Cotangent || f == Circular::Cosecant;
            const double lg = (bySine ? fo.log2Angle : fo.log2Complement) - 0.66;
            const int64_t need = 2 * static_cast<int64_t>(std::ceil(std::max(0.0, -lg))) + 8;
            if (need > extra) {
                extra = need;
                --attempt;
                continue;
            }
        }
        Bounds v;
        bool stopped = false;
        const bool known = CircularBounds(f, fo, w, r.terms, &v, &stopped);
        if (stopped) return nullptr;
        if (known) {
            if (negate) Negate(&v);
            Agreed ag;
            AgreedDigits(v, w, r.digits, r.type, &ag);
            if (ag.places >= r.digits || v.capped || attempt + 1 == kAttempts) return Build(ag, r).release();
        } else if (v.capped || attempt + 1 == kAttempts) {
            ReportNumberIssue(false, NumberIssueCode::NoNumber, r.name, IssueText::SeriesNoDigit,
                              {std::to_string(r.terms)});
            return nullptr;
        }
        extra += std::max<int64_t>(64, w / 2);
    }
    return nullptr;
}

XNumber* InverseValue(Inverse f, const XNumber& x, const Request& r) {
    Arg a;
    if (!ArgOf(x, &a)) {
        if (!fn::Stopped()) ReportNumberIssue(false, NumberIssueCode::SizeLimit, r.name, IssueText::SizeLimit);
        return nullptr;
    }
    const bool arcSine = f == Inverse::ArcSine || f == Inverse::ArcCosine;
    const bool complement = f == Inverse::ArcCosine || f == Inverse::ArcCotangent;
    if (a.sign == 0 && !complement) return ExactZero(r).release();
    if (arcSine && a.sign != 0) {
        Ratio y;
        RatioOf(a, true, &y);
        if (mpz_cmp(y.p, y.q) > 0) return nullptr;  // no real value
    }
    const int64_t bits = DigitBits(r);
    int64_t extra = 0;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const int64_t w = bits + GuardBits(r) + extra;
        const int64_t piBits = bits + extra + kReductionGuardBits;
        Bounds v;
        bool stopped = false;
        if (a.sign != 0) {
            if (!InverseMagnitude(arcSine, a, w, piBits, r, &v, &stopped)) return nullptr;
            if (a.sign < 0) Negate(&v);
        }
        if (complement) {
            Bounds h;
            if (!HalfPi(w, piBits, &h, r.name)) return nullptr;
            if (a.sign == 0)
                Take(&h, &v);
            else
                SubtractFrom(h, &v);
        }
        Agreed ag;
        AgreedDigits(v, w, r.digits, r.type, &ag);
        if (ag.places >= r.digits || v.capped || attempt + 1 == kAttempts) return Build(ag, r).release();
        extra += std::max<int64_t>(64, w / 2);
    }
    return nullptr;
}

bool ReduceToQuarter(const XNumber& x, double* r, int* quadrant, const char* name) {
    Arg a;
    if (!ArgOf(x, &a)) {
        ReportNumberIssue(false, NumberIssueCode::SizeLimit, name, IssueText::SizeLimit);
        return false;
    }
    *r = 0;
    *quadrant = 0;
    if (a.sign == 0) return true;
    Ratio xr;
    RatioOf(a, false, &xr);
    // r to 64 bits past its own first bit: more digits of pi when x lies
    // close to a multiple of pi/2.
    int64_t D = PiDigitsFor(a, 64 + kReductionGuardBits);
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        Z P, Bd, num, den, k, rnum, rden;
        if (!PiScaled(D, P, name)) return false;
        mpz_ui_pow_ui(Bd, 10, static_cast<unsigned long>(D));
        mpz_mul_2exp(Bd, Bd, 1);
        // k = round(x / (pi/2)) = floor((2 p Bd + q P) / (2 q P)).
        mpz_mul(num, xr.p, Bd);
        mpz_mul_2exp(num, num, 1);
        mpz_mul(den, xr.q, P);
        mpz_add(num, num, den);
        mpz_mul_2exp(den, den, 1);
        mpz_fdiv_q(k, num, den);
        // r = x - k P / Bd, within |k| / Bd of x - k pi/2.
        mpz_mul(rnum, xr.p, Bd);
        mpz_mul(num, k, P);
        mpz_mul(num, num, xr.q);
        mpz_sub(rnum, rnum, num);
        mpz_mul(rden, xr.q, Bd);
        const double lgErr = Log2(k) - Log2(Bd);
        const double lgR = Log2(rnum) - Log2(rden);
        if (bf::Sgn(k) == 0 || lgErr < lgR - 64) {
            *r = Quotient(rnum, rden);
            *quadrant = static_cast<int>(mpz_fdiv_ui(k, 4));
            return true;
        }
        // r within its error of 0 (x on a multiple of pi/2 as far as D
        // digits tell): twice the digits.
        D += bf::Sgn(rnum) == 0 ? D : static_cast<int64_t>(std::ceil((lgErr - lgR + 64) / kLog2Of10)) + 4;
    }
    ReportPiDigits(D, name);
    return false;
}

Request ExtremeRequest(const XNumber& x, int64_t terms, const char* name) {
    Request r;
    r.terms = terms;
    r.name = name;
    const ExtremNumber* e = x.type == XNumber::TypeExtNumber ? x.extNumber : nullptr;
    r.type = e ? e->digitType : DigitKernels::ExtInForce().TypeNumber;
    r.digits = std::max(0, e && e->ownDivDigits >= 1 ? e->ownDivDigits : DigitKernels::ExtInForce().DivExact);
    return r;
}

Request DoubleRequest(double estimate, int64_t terms, const char* name) {
    Request r;
    r.terms = terms;
    r.name = name;
    r.toDouble = true;
    r.digits = 20;
    if (std::isfinite(estimate) && estimate != 0)
        r.digits = std::clamp<int64_t>(19 - static_cast<int64_t>(std::floor(std::log10(std::fabs(estimate)))), 0, 1100);
    return r;
}

bool BelowDoubles(const XNumber& x) {
    if (x.type != XNumber::TypeExtNumber || !x.extNumber || tv::digits::kern::IsZeroValue(x.extNumber)) return false;
    const double d = std::fabs(x.GetDouble());
    return d < DBL_MIN;
}

}  // namespace tv::funclib::circ
