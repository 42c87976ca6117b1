// ln, exp and their constants in binary floating point (see binaryfloat.h).
#include "digits/binaryfloat.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "digits/kernelhooks.h"

namespace tv::digits::bf {

namespace {

int BitsOf(int32_t type) { return type == 1 ? 4 : type == 2 ? 8 : type == 3 ? 16 : 32; }

// Bits of |v| for sizing (0 for 0).
mp_bitcnt_t BitsOfU64(uint64_t v) { return v ? static_cast<mp_bitcnt_t>(64 - __builtin_clzll(v)) : 0; }

// ---------------------------------------------------------------------------
// The constants' cache: the most precise value computed so far, per
// constant. A request at a precision the value does not reach computes a
// new value (with room for the next, wider request) under the constant's
// own lock, so that two threads do not compute it twice; the value is
// stored only once its computation has finished, so a stopped computation
// leaves the cache as it was.

struct CachedConstant {
    std::mutex compute;  // held while a new value is computed
    std::mutex guard;    // guards value and has
    mpf_t value;
    bool has = false;
    CachedConstant() { mpf_init2(value, 64); }
    ~CachedConstant() { mpf_clear(value); }
};

template <class F>
void ServeCached(CachedConstant& c, mpf_ptr out, F compute) {
    const mp_bitcnt_t want = mpf_get_prec(out) + 8;
    auto serve = [&]() {
        std::lock_guard<std::mutex> lock(c.guard);
        if (!c.has || mpf_get_prec(c.value) < want) return false;
        mpf_set(out, c.value);
        return true;
    };
    if (serve()) return;
    std::lock_guard<std::mutex> computing(c.compute);
    if (serve()) return;
    // A quarter more than asked: a caller that widens its precision step
    // by step does not pay for each step.
    const mp_bitcnt_t bits = want + want / 4 + 64;
    Float v(bits);
    compute(v.v, bits);
    {
        std::lock_guard<std::mutex> lock(c.guard);
        mpf_set_prec(c.value, bits);
        mpf_set(c.value, v);
        c.has = true;
    }
    mpf_set(out, v);
}

// Whether the cache serves out's precision without computing a value.
bool Serves(CachedConstant& c, mpf_srcptr out) {
    std::lock_guard<std::mutex> lock(c.guard);
    return c.has && mpf_get_prec(c.value) >= mpf_get_prec(out) + 8;
}

CachedConstant& PiCache() {
    static CachedConstant c;
    return c;
}
CachedConstant& Ln2Cache() {
    static CachedConstant c;
    return c;
}
CachedConstant& Ln10Cache() {
    static CachedConstant c;
    return c;
}

// Chudnovsky's series by binary splitting: terms a+1 .. b (a = -1 takes
// the term 0 as well).
void ChudnovskySplit(int64_t a, int64_t b, mpz_ptr P, mpz_ptr Q, mpz_ptr T) {
    if (b - a == 1) {
        if (b == 0) {
            mpz_set_ui(P, 1);
            mpz_set_ui(Q, 1);
        } else {
            const uint64_t k = static_cast<uint64_t>(b);
            mpz_set_ui(P, 6 * k - 5);
            mpz_mul_ui(P, P, 2 * k - 1);
            mpz_mul_ui(P, P, 6 * k - 1);
            mpz_neg(P, P);
            mpz_set_ui(Q, k);
            mpz_mul_ui(Q, Q, k);
            mpz_mul_ui(Q, Q, k);
            mpz_mul_ui(Q, Q, 10939058860032000ull);  // 640320^3 / 24
        }
        mpz_set_ui(T, 545140134ull);
        mpz_mul_ui(T, T, static_cast<uint64_t>(b));
        mpz_add_ui(T, T, 13591409ull);
        mpz_mul(T, T, P);
        return;
    }
    if (b - a > 64) tv::limb::PollStop();
    const int64_t m = a + (b - a) / 2;
    Int P2, Q2, T2;
    ChudnovskySplit(a, m, P, Q, T);
    ChudnovskySplit(m, b, P2, Q2, T2);
    mpz_mul(T, T, Q2);
    mpz_addmul(T, P, T2);
    mpz_mul(P, P, P2);
    mpz_mul(Q, Q, Q2);
}

// The passes pi tells: its series' two halves, their join, the quotient.
constexpr int32_t kPiPasses = 4;
// The work of pi by Chudnovsky's series in the time of an AGM at its
// precision: about half of it.
constexpr double kPiWork = 0.5;

void ComputePi(mpf_ptr out, mp_bitcnt_t bits) {
    // Each term adds 47.11 bits.
    const int64_t terms = static_cast<int64_t>(bits / 47.11) + 2;
    Int P, Q, T;
    // The split's top level here, so that the shares of its two halves, of
    // their join and of the quotient are told as they end (the later half's
    // numbers are the longer); each is a pass of the step.
    {
        tv::digits::PlanStepPasses(kPiPasses);
        const int64_t m = -1 + (terms + 1) / 2;
        Int P2, Q2, T2;
        ChudnovskySplit(-1, m, P, Q, T);
        StepPart(0.3);
        tv::digits::StepPassDone();
        ChudnovskySplit(m, terms, P2, Q2, T2);
        StepPart(0.65);
        tv::digits::StepPassDone();
        mpz_mul(T, T, Q2);
        mpz_addmul(T, P, T2);
        mpz_mul(Q, Q, Q2);
        StepPart(0.8);
        tv::digits::StepPassDone();
    }
    // pi = 426880 sqrt(10005) Q / T
    const mp_bitcnt_t w = bits + 32;
    Float root(w), q(w), t(w);
    mpf_set_ui(root, 10005);
    mpf_sqrt(root, root);
    mpf_set_z(q, Q);
    mpf_mul(q, q, root);
    mpf_mul_ui(q, q, 426880);
    mpf_set_z(t, T);
    mpf_div(out, q, t);
    tv::digits::StepPassDone();
}

// AGM(1, b) for 0 < b < 1 at the precision of out; the last step's
// arithmetic mean once a and b agree to half the bits.
void AgmOne(mpf_ptr out, mpf_srcptr b0) {
    const mp_bitcnt_t w = mpf_get_prec(out);
    Float a(w), b(w), d(w), p(w);
    mpf_set_ui(a, 1);
    mpf_set(b, b0);
    const double stop = static_cast<double>(w) / 2 + 4;
    // The passes: while b is far below a, each takes about the square root
    // of their ratio, log2(-log2 b) of them until they agree to a bit; the
    // agreement then doubles at each up to half the bits, log2(w / 2) more
    // (its share of the level's step is told pass by pass).
    const double tiny = std::max(2.0, -Log2Abs(b0));
    const double passes = std::log2(tiny) + std::log2(static_cast<double>(w) / 2 + 2);
    // Each pass also counts as one of the step's: a long AGM counts as it
    // goes, and those it did not need are counted at its end.
    const int32_t planned = static_cast<int32_t>(passes);
    tv::digits::PlanStepPasses(planned);
    int32_t done = 0;
    for (int i = 0; i < 200; ++i) {
        tv::limb::PollStop();
        mpf_sub(d, a, b);
        if (Sgn(d) == 0 || Log2Abs(a) - Log2Abs(d) > stop) break;
        mpf_mul(p, a, b);
        mpf_add(a, a, b);
        mpf_div_2exp(a, a, 1);
        mpf_sqrt(b, p);
        tv::digits::StepPart(std::min(0.95, (i + 1) / passes));
        if (done < planned) {
            tv::digits::StepPassDone();
            ++done;
        }
    }
    tv::digits::StepPassDone(planned - done);
    mpf_add(out, a, b);
    mpf_div_2exp(out, out, 1);
}

// ln S = pi / (2 AGM(1, 4/S)) for S >= 2^(prec/2 + 20), given as the
// reciprocal 4/S; relative error below 2^(10 - prec) for up to 2^20 bits
// (a few units per AGM step, and the formula's own error is far below).
void LnOfLarge(mpf_ptr out, mpf_srcptr fourOverS) {
    const mp_bitcnt_t w = mpf_get_prec(out) + 16;
    Float agm(w), pi(w);
    // pi first, when no earlier call left it at this precision, in a stretch
    // of its own: formed after the AGM, its work stood still at the AGM's
    // last share (a constant formed for a logarithm needs pi at more
    // precision than the logarithm's own).
    const double piShare = Serves(PiCache(), pi) ? 0 : kPiWork / (1 + kPiWork);
    {
        const StepPartWindow window(0, piShare);
        Pi(pi);
    }
    const StepPartWindow rest(piShare, 1);
    AgmOne(agm, fourOverS);
    mpf_mul_2exp(agm, agm, 1);
    mpf_div(out, pi, agm);
}

void ComputeLn2(mpf_ptr out, mp_bitcnt_t bits) {
    // ln 2 = ln(2^m) / m with 2^m beyond 2^(bits/2 + 20).
    const uint64_t m = bits / 2 + 24;
    Float four(bits + 16), l(bits + 16);
    mpf_set_ui(four, 1);
    mpf_div_2exp(four, four, m - 2);
    LnOfLarge(l, four);
    mpf_div_ui(out, l, static_cast<unsigned long>(m));
}

void ComputeLn10(mpf_ptr out, mp_bitcnt_t bits) {
    Int ten;
    mpz_set_ui(ten, 10);
    Float v(bits);
    LnScaled(v, ten, 0, 4);
    mpf_set(out, v);
}

// ---------------------------------------------------------------------------
// The exponential: binary splitting of the Taylor series of p / 2^q.

// Terms a+1 .. b of sum_k prod_{i<=k} p / (i 2^q): the sum over the range
// is T / (Q 2^(q (b - a))); P = p^(b - a) (left out when not needed).
void ExpSplit(uint64_t a, uint64_t b, mpz_srcptr p, mp_bitcnt_t q, mpz_ptr P, mpz_ptr Q, mpz_ptr T, bool needP) {
    if (b - a == 1) {
        if (needP) mpz_set(P, p);
        mpz_set_ui(Q, a + 1);
        mpz_set(T, p);
        return;
    }
    if (b - a == 2) {
        // T = p (a+2) 2^q + p^2, Q = (a+1)(a+2), P = p^2.
        mpz_mul_ui(T, p, a + 2);
        mpz_mul_2exp(T, T, q);
        mpz_set_ui(Q, a + 1);
        mpz_mul_ui(Q, Q, a + 2);
        if (needP) {
            mpz_mul(P, p, p);
            mpz_add(T, T, P);
        } else {
            Int sq;
            mpz_mul(sq, p, p);
            mpz_add(T, T, sq);
        }
        return;
    }
    if (b - a > 64) tv::limb::PollStop();
    const uint64_t m = a + (b - a) / 2;
    Int P1, P2, Q2, T2;
    ExpSplit(a, m, p, q, P1, Q, T, true);
    ExpSplit(m, b, p, q, P2, Q2, T2, needP);
    // T = T1 Q2 2^(q (b - m)) + P1 T2
    mpz_mul(T, T, Q2);
    mpz_mul_2exp(T, T, q * (b - m));
    mpz_addmul(T, P1, T2);
    mpz_mul(Q, Q, Q2);
    if (needP) mpz_mul(P, P1, P2);
}

// exp(c / 2^q) for c < 2^(q - lo) (so the argument is below 2^-lo), the
// series cut where its terms fall below 2^-(bits + 8).
void ExpChunk(mpf_ptr out, mpz_srcptr c, mp_bitcnt_t q, mp_bitcnt_t lo, mp_bitcnt_t bits) {
    // Terms: lo N + log2 N! >= bits + 8 (N! from Stirling).
    uint64_t n = 1;
    for (;; ++n) {
        const double logFact = std::lgamma(static_cast<double>(n) + 1) / std::log(2.0);
        if (static_cast<double>(lo) * static_cast<double>(n) + logFact >= static_cast<double>(bits) + 8) break;
    }
    Int P, Q, T;
    ExpSplit(0, n, c, q, P, Q, T, false);
    const mp_bitcnt_t w = mpf_get_prec(out);
    Float t(w), d(w);
    mpf_set_z(t, T);
    mpf_set_z(d, Q);
    mpf_div(t, t, d);
    mpf_div_2exp(t, t, q * n);
    mpf_add_ui(out, t, 1);
}

// The squarings that follow the reduced argument: r / 2^k. Fewer at small
// precision, where a squaring costs about as much as a short chunk.
mp_bitcnt_t ShiftFor(mp_bitcnt_t bits) {
    if (bits < 4000) return 12;
    if (bits < 40000) return 16;
    return 24;
}

}  // namespace

double Log2Base(int32_t type) { return type == 0 ? 3.321928094887362 : BitsOf(type); }

double Log2Sum(double a, double b) {
    const double hi = std::max(a, b), lo = std::min(a, b);
    return hi + std::log2(1 + std::exp2(std::max(lo - hi, -200.0)));
}

double Log2Abs(mpf_srcptr v) {
    if (Sgn(v) == 0) return -1e18;
    long e = 0;
    const double d = mpf_get_d_2exp(&e, v);
    return static_cast<double>(e) + std::log2(std::fabs(d));
}

void Pi(mpf_ptr out) { ServeCached(PiCache(), out, ComputePi); }
void Ln2(mpf_ptr out) { ServeCached(Ln2Cache(), out, ComputeLn2); }

void LnB(mpf_ptr out, int32_t type) {
    if (type == 0) {
        ServeCached(Ln10Cache(), out, ComputeLn10);
        return;
    }
    Ln2(out);
    mpf_mul_ui(out, out, static_cast<unsigned long>(BitsOf(type)));
}

void FromDigits(mpz_ptr out, const uint32_t* digits, size_t count, int32_t type) {
    if (count == 0) {
        mpz_set_ui(out, 0);
        return;
    }
    if (type == 0) {
        std::string s(count, '0');
        for (size_t i = 0; i < count; ++i) s[i] = static_cast<char>('0' + digits[i]);
        mpz_set_str(out, s.c_str(), 10);
        return;
    }
    mpz_import(out, count, 1, sizeof(uint32_t), 0, static_cast<size_t>(32 - BitsOf(type)), digits);
}

void FromLimbs(mpz_ptr out, const tv::limb::Limbs& a, tv::limb::Radix r) { tv::limb::LimbsToMpz(a, r, out); }

tv::limb::Limbs ToLimbs(mpz_srcptr v, int32_t type) { return tv::limb::MpzToLimbs(v, tv::limb::RadixOf(type)); }

namespace {

// Shares of work in the time of the logarithm's own AGM at its precision:
// pi costs about half of it (kPiWork); ln 2 and ln 10, each an AGM of their
// own at a quarter more precision (and pi there), about 1.6.
constexpr double kLnConstantWork = 1.6;

// LnScaled's working precision for out's precision prec, m and s.
mp_bitcnt_t LnWorkBits(mp_bitcnt_t prec, mpz_srcptr m, int64_t s) {
    const uint64_t absS = static_cast<uint64_t>(s < 0 ? -(s + 1) + 1 : s);
    // Magnitude of the terms: ln S below (prec + 64) ln 2 and |s| ln B.
    const mp_bitcnt_t mag =
        std::max({BitsOfU64(prec + 128), BitsOfU64(absS) + 5, BitsOfU64(mpz_sizeinbase(m, 2) + 64)}) + 2;
    return prec + mag + 16;
}
// m as M 2^-j with M of at most w + 64 bits (not yet widened to w/2 + 24).
void CutArgument(mpz_ptr M, int64_t* j, mpz_srcptr m, mp_bitcnt_t w) {
    *j = 0;
    const mp_bitcnt_t nb = mpz_sizeinbase(m, 2);
    if (nb > w + 64) {
        mpz_tdiv_q_2exp(M, m, nb - w - 64);
        *j = -static_cast<int64_t>(nb - w - 64);
    } else {
        mpz_set(M, m);
    }
}

// The constants of LnScaled at the working precision w for the cut
// argument M 2^-j: pi for the AGM unless M is a power of 2; ln 2 for the
// power of 2, the scale j (made below when M is too short) and a base
// 2^bits; ln 10 for a decimal scale.
LnConstants ConstantsFor(mp_bitcnt_t w, mpz_srcptr M, int64_t j, int64_t s, int32_t type) {
    const mp_bitcnt_t low = mpz_scan1(M, 0);
    const bool power = low + 1 == mpz_sizeinbase(M, 2);
    const Float like(w);  // the precision GMP gives w bits
    LnConstants c;
    c.w = mpf_get_prec(like);
    c.piBits = power ? 0 : c.w + 16;
    c.ln2 = power || j != 0 || mpz_sizeinbase(M, 2) < w / 2 + 24 || (s != 0 && type != 0);
    c.ln10 = s != 0 && type == 0;
    return c;
}

}  // namespace

LnConstants LnConstantsOf(mpf_srcptr out, mpz_srcptr m, int64_t s, int32_t type) {
    const mp_bitcnt_t w = LnWorkBits(mpf_get_prec(out), m, s);
    Int M;
    int64_t j = 0;
    CutArgument(M, &j, m, w);
    return ConstantsFor(w, M, j, s, type);
}

LnConstants Wider(const LnConstants& a, const LnConstants& b) {
    LnConstants c;
    c.w = std::max(a.w, b.w);
    c.piBits = std::max(a.piBits, b.piBits);
    c.ln2 = a.ln2 || b.ln2;
    c.ln10 = a.ln10 || b.ln10;
    return c;
}

// The first logarithm at a new precision spends most of its time forming
// its constants: each constant formed gets its stretch of the step's
// progress, in proportion to its work, so the progress moves while they
// are formed instead of standing still after the logarithm's own passes.
double FormLnConstants(const LnConstants& need) {
    Float pi(need.piBits ? need.piBits : 64), l2(need.w), l10(need.w);
    const bool formLn2 = need.ln2 && !Serves(Ln2Cache(), l2);
    const bool formLn10 = need.ln10 && !Serves(Ln10Cache(), l10);
    // ln 2 and ln 10 are formed first: each forms pi on its way at more
    // precision than asked here, which then serves; formed before them, pi
    // would be formed twice.
    const bool formPi = need.piBits != 0 && !formLn2 && !formLn10 && !Serves(PiCache(), pi);
    const double whole = 1 + (formPi ? kPiWork : 0) + (formLn2 ? kLnConstantWork : 0) +
                         (formLn10 ? kLnConstantWork : 0);
    double at = 0;
    auto form = [&](bool needed, double work, const auto& compute) {
        if (!needed) return;
        StepPartWindow window(at / whole, (at + work) / whole);
        compute();
        at += work;
        StepPart(1);
    };
    form(formLn2, kLnConstantWork, [&] { Ln2(l2); });
    form(formLn10, kLnConstantWork, [&] { LnB(l10, 0); });
    form(formPi, kPiWork, [&] { Pi(pi); });
    return at / whole;
}

double LnScaled(mpf_ptr out, mpz_srcptr m, int64_t s, int32_t type) {
    const mp_bitcnt_t prec = mpf_get_prec(out);
    const uint64_t absS = static_cast<uint64_t>(s < 0 ? -(s + 1) + 1 : s);
    const mp_bitcnt_t w = LnWorkBits(prec, m, s);
    const mp_bitcnt_t mag = w - prec - 16;
    // m ~ M 2^-j with M of about w/2 + 24 bits at least and w + 64 at most.
    Int M;
    int64_t j = 0;
    CutArgument(M, &j, m, w);
    Float r(w), t(w), c(w);
    const mp_bitcnt_t low = mpz_scan1(M, 0);
    const bool power = low + 1 == mpz_sizeinbase(M, 2);
    // The constants first, then the logarithm's own passes in the rest of
    // the step.
    const StepPartWindow rest(FormLnConstants(ConstantsFor(w, M, j, s, type)), 1);
    if (power) {
        // M = 2^low: ln m = (low - j) ln 2, no AGM.
        const int64_t k = static_cast<int64_t>(low) - j;
        Ln2(c);
        mpf_mul_ui(r, c, static_cast<unsigned long>(k < 0 ? -k : k));
        if (k < 0) mpf_neg(r, r);
    } else {
        const mp_bitcnt_t target = w / 2 + 24;
        const mp_bitcnt_t nm = mpz_sizeinbase(M, 2);
        if (nm < target) {
            mpz_mul_2exp(M, M, target - nm);
            j += static_cast<int64_t>(target - nm);
        }
        mpf_set_z(t, M);
        mpf_ui_div(t, 4, t);
        LnOfLarge(r, t);
        if (j != 0) {
            Ln2(c);
            mpf_mul_ui(c, c, static_cast<unsigned long>(j > 0 ? j : -j));
            if (j > 0)
                mpf_sub(r, r, c);
            else
                mpf_add(r, r, c);
        }
    }
    if (s != 0) {
        LnB(c, type);
        Float k(w);
        mpf_set_ui(k, static_cast<unsigned long>(absS));
        mpf_mul(c, c, k);
        if (s > 0)
            mpf_add(r, r, c);
        else
            mpf_sub(r, r, c);
    }
    mpf_set(out, r);
    // Absolute error: relative 2^(12 - w) on terms of up to 2^mag, the
    // truncated m, and the rounding into out.
    const double terms = static_cast<double>(mag) + 12 - static_cast<double>(w) + 2;
    const double rounding = Log2Abs(r) + 2 - static_cast<double>(prec);
    return std::max(terms, rounding) + 1;
}

void ExpUnit(mpf_ptr out, mpf_srcptr r) {
    const mp_bitcnt_t prec = mpf_get_prec(out);
    const mp_bitcnt_t k = ShiftFor(prec);
    const mp_bitcnt_t w = prec + k + 24;
    // x = r / 2^k = R / 2^(w + k), R = floor(r 2^w) < 2^w.
    const mp_bitcnt_t q = w + k;
    Int R;
    {
        Float scaled(w + 64);
        mpf_mul_2exp(scaled, r, w);
        mpz_set_f(R, scaled);
    }
    Float acc(w), e(w);
    mpf_set_ui(acc, 1);
    Int c;
    // Bits (lo, hi] of x: the chunk c / 2^hi with c < 2^(hi - lo).
    mp_bitcnt_t lo = k, hi = std::min<mp_bitcnt_t>(q, 2 * k + 8);
    // Passes: the chunks (their lengths double) and the k squarings; each is
    // told as a share of the level's step.
    double chunks = 1;
    for (mp_bitcnt_t h = hi; h < q; h *= 2) ++chunks;
    const double passes = chunks + static_cast<double>(k);
    tv::digits::PlanStepPasses(static_cast<int32_t>(passes));
    double done = 0;
    while (lo < q) {
        if (done > 0) tv::digits::StepPassDone();
        tv::digits::StepPart(done++ / passes);
        tv::limb::PollStop();
        mpz_tdiv_q_2exp(c, R, q - hi);
        mpz_fdiv_r_2exp(c, c, hi - lo);
        if (Sgn(c) != 0) {
            ExpChunk(e, c, hi, lo, q);
            mpf_mul(acc, acc, e);
        }
        lo = hi;
        hi = std::min<mp_bitcnt_t>(q, 2 * hi);
    }
    for (mp_bitcnt_t i = 0; i < k; ++i) {
        tv::digits::StepPassDone();
        tv::digits::StepPart(done++ / passes);
        tv::limb::PollStop();
        mpf_mul(acc, acc, acc);
    }
    tv::digits::StepPassDone();
    mpf_set(out, acc);
}

namespace {
// The share of ln 2 in an exponential that has to form it first.
constexpr double kLn2InExpWork = 0.5;
}  // namespace

void ExpReduced(mpf_ptr out, mpf_srcptr t) {
    const mp_bitcnt_t prec = mpf_get_prec(out);
    const mp_bitcnt_t w = prec + 16;
    Float l2(w), r(w), c(w);
    // ln 2 first, when no earlier call left it at this precision: its AGM
    // tells its passes in a stretch of the step of its own, and the series
    // below in the rest.
    const double ln2Share = Serves(Ln2Cache(), l2) ? 0 : kLn2InExpWork;
    {
        const StepPartWindow window(0, ln2Share);
        Ln2(l2);
    }
    const StepPartWindow rest(ln2Share, 1);
    // j = floor(t / ln 2), at most bits - 1 for base 2^bits (and 3 for 10).
    int64_t j = static_cast<int64_t>(std::floor(mpf_get_d(t) / 0.6931471805599453));
    if (j < 0) j = 0;
    mpf_mul_ui(c, l2, static_cast<unsigned long>(j));
    mpf_sub(r, t, c);
    while (Sgn(r) < 0 && j > 0) {
        --j;
        mpf_add(r, r, l2);
    }
    if (Sgn(r) < 0) mpf_set_ui(r, 0);
    while (mpf_cmp_ui(r, 1) >= 0) {
        ++j;
        mpf_sub(r, r, l2);
    }
    Float e(w);
    ExpUnit(e, r);
    mpf_mul_2exp(out, e, static_cast<mp_bitcnt_t>(j));
}

bool FloorScaled(mpz_ptr out, mpf_srcptr v, double errLog2, int64_t k, int32_t type, mpz_ptr nearest) {
    const double lb = Log2Base(type);
    const double vBits = Log2Abs(v) + static_cast<double>(k) * lb;
    const double errBits = errLog2 + static_cast<double>(k) * lb;
    if (errBits > -3) return false;  // the error reaches a unit: no nearest either
    const double precD = std::max(vBits, 0.0) - errBits + 24;
    const mp_bitcnt_t prec = static_cast<mp_bitcnt_t>(precD);
    Float V(prec);
    if (type != 0) {
        const mp_bitcnt_t sh = static_cast<mp_bitcnt_t>(k < 0 ? -k : k) * static_cast<mp_bitcnt_t>(BitsOf(type));
        if (k >= 0)
            mpf_mul_2exp(V, v, sh);
        else
            mpf_div_2exp(V, v, sh);
    } else {
        Int p;
        mpz_ui_pow_ui(p, 10, static_cast<unsigned long>(k < 0 ? -k : k));
        Float pf(prec);
        mpf_set_z(pf, p);
        if (k >= 0)
            mpf_mul(V, v, pf);
        else
            mpf_div(V, v, pf);
    }
    Float F(prec), frac(prec), rest(prec);
    mpf_floor(F, V);
    mpf_sub(frac, V, F);
    mpf_ui_sub(rest, 1, frac);
    // The error of V (v's own, and the product's rounding) against the
    // distances to both boundaries, as logarithms: a value just past a
    // boundary (e^x for a tiny x: 1 + x + x^2/2 with x^2 below the digits)
    // lies far below the range of a double, and taken as a double its
    // distance would read as 0 however precise v is.
    const double err = Log2Sum(errBits + std::log2(1.0625), vBits + 2 - precD);
    if (Sgn(frac) == 0 || Log2Abs(frac) <= err || Log2Abs(rest) <= err) {
        if (nearest) {
            mpz_set_f(nearest, F);
            if (mpf_cmp_d(frac, 0.5) >= 0) mpz_add_ui(nearest, nearest, 1);
        }
        return false;
    }
    mpz_set_f(out, F);
    return true;
}

}  // namespace tv::digits::bf
