// Natural logarithm and exponential in binary floating point (GMP's mpf on
// its mpn layer), for the logarithm and power kernels, which take one
// conversion into binary at the start and one into the result's base at the
// end.
//
// - Ln: ln(M * B^s) = ln S - j ln 2 + s ln B with S = M 2^j above
//   2^(prec/2), and ln S = pi / (2 AGM(1, 4/S)) (Brent; Sasaki and Kanada):
//   about log2(prec) steps of one product and one square root each,
//   O(M(n) log n).
// - Exp: exp(r) for 0 <= r < 1 by the bit-burst method: r / 2^k split into
//   chunks of doubling length, the exponential of each chunk by binary
//   splitting of its Taylor series (exact integers), the chunks multiplied
//   and the product squared k times. O(M(n) log^2 n).
// - Constants: pi (Chudnovsky's series by binary splitting), ln 2 (the AGM
//   of 2^m) and ln 10, each computed once and kept at the highest precision
//   asked for so far; a shorter request is served from the kept value. The
//   cache is shared by all threads; a computation that is stopped stores
//   nothing.
// Errors: every function states its error bound; the callers widen the
// precision until the bound no longer straddles a truncation boundary.
// Long loops poll the stop check of limbmath.h (tv::limb::Stopped).
#pragma once

#include <gmp.h>

#include <cstdint>
#include <vector>

#include "digits/extremnumber.h"
#include "digits/limbmath.h"

namespace tv::digits::bf {

// An mpf_t of a given precision that frees itself.
class Float {
public:
    explicit Float(mp_bitcnt_t bits) { mpf_init2(v, bits); }
    ~Float() { mpf_clear(v); }
    Float(const Float&) = delete;
    Float& operator=(const Float&) = delete;
    operator mpf_ptr() { return v; }
    operator mpf_srcptr() const { return v; }
    mpf_t v;
};

// An mpz_t that frees itself.
class Int {
public:
    Int() { mpz_init(v); }
    ~Int() { mpz_clear(v); }
    Int(const Int&) = delete;
    Int& operator=(const Int&) = delete;
    operator mpz_ptr() { return v; }
    operator mpz_srcptr() const { return v; }
    mpz_t v;
};

// Signs (GMP's own are macros that need the raw types).
inline int Sgn(mpf_srcptr v) { return mpf_sgn(v); }
inline int Sgn(mpz_srcptr v) { return mpz_sgn(v); }

// log2 of the base of a digit type (3.32... for base 10).
double Log2Base(int32_t type);

// pi, ln 2 and ln B (ln 10, or bits * ln 2) to the precision of out, with
// a relative error below 2^(4 - prec).
void Pi(mpf_ptr out);
void Ln2(mpf_ptr out);
void LnB(mpf_ptr out, int32_t type);

// The integer of a digit run of a digit type (most significant first).
void FromDigits(mpz_ptr out, const uint32_t* digits, size_t count, int32_t type);
// Wide limbs (10^9 or 2^30) to an integer and back.
void FromLimbs(mpz_ptr out, const tv::limb::Limbs& a, tv::limb::Radix r);
tv::limb::Limbs ToLimbs(mpz_srcptr v, int32_t type);

// ln(m * B^s) for an integer m > 0 of a digit type, to the precision of
// out: returns log2 of a bound on the absolute error.
double LnScaled(mpf_ptr out, mpz_srcptr m, int64_t s, int32_t type);

// The constants (pi, ln 2, ln 10) a logarithm forms before its AGM: pi at
// piBits (0: none), ln 2 and ln 10 when asked at w bits.
struct LnConstants {
    mp_bitcnt_t w = 0, piBits = 0;
    bool ln2 = false, ln10 = false;
};
// Those of LnScaled(out, m, s, type).
LnConstants LnConstantsOf(mpf_srcptr out, mpz_srcptr m, int64_t s, int32_t type);
// Those of two logarithms, each at the higher of the two precisions.
LnConstants Wider(const LnConstants& a, const LnConstants& b);
// Forms on the calling thread the constants asked for that no earlier call
// left at that precision, each in a stretch of the step under way in
// proportion to its work beside the logarithm's own AGM, and returns the
// share of the step they took (the rest is the AGM's). LnScaled calls it
// first; a caller that forms them beforehand leaves LnScaled only its AGM.
double FormLnConstants(const LnConstants& need);

// exp(r) for 0 <= r < 1 to the precision of out, relative error below
// 2^(8 - prec) plus the error r itself carries.
void ExpUnit(mpf_ptr out, mpf_srcptr r);

// exp(t) for 0 <= t < 32 ln 2: exp(t - j ln 2) 2^j. The relative error is
// below 2^(10 - prec) plus the absolute error of t.
void ExpReduced(mpf_ptr out, mpf_srcptr t);

// floor(v * B^k) for v >= 0 when v's error bound 2^errLog2 (absolute) does
// not reach a boundary; false when it does, with the integer nearest to
// v * B^k in nearest (when given) unless the error reaches a whole unit.
bool FloorScaled(mpz_ptr out, mpf_srcptr v, double errLog2, int64_t k, int32_t type, mpz_ptr nearest = nullptr);

// log2(2^a + 2^b) without leaving the logarithms (error bounds lie far
// below the range of a double).
double Log2Sum(double a, double b);

// log2 |v| (for sizing; -inf-ish for zero).
double Log2Abs(mpf_srcptr v);

}  // namespace tv::digits::bf
