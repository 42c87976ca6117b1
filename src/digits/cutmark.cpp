// The cut mark of an extreme number (see cutmark.h): setting it, carrying it
// to results, and the decimal places a cut determines (exact integer
// arithmetic on GMP: a few divisions of the number's digits by powers of
// ten, O(M(n)) each).
#include "digits/cutmark.h"

#include <gmp.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "digits/binaryfloat.h"
#include "digits/digitprimitives.h"
#include "digits/kernelcommon.h"
#include "digits/kernelhooks.h"
#include "digits/limbmath.h"

namespace tv::digits::cut {

namespace {

// Powers and place counts past this are not worked out: no number of the
// digit bound reaches them, and the powers of ten they need would be huge.
constexpr int64_t kFarPlaces = 8 * static_cast<int64_t>(kMaxDigitCount);

// How far above a cut's resolution a decimal boundary its values straddle
// must lie to be shown as the value: ten places, so that the values agree
// with it to ten places past its last one (a cut straddles a boundary
// that far up by chance once in about 10^9 cuts; a value such as 3E-30 in
// base 16 lies there by its own nature).
constexpr int64_t kBoundaryMargin = 10;

bool Exponent(const ExtremNumber* x, int64_t* e) { return kern::ExponentOf(x, e); }

bool HasDigit(const ExtremNumber* x) {
    for (uint32_t i = 0; x->intDigits && i < x->intCount; ++i)
        if (x->intDigits[i]) return true;
    for (uint32_t i = 0; x->fracDigits && i < x->fracCount; ++i)
        if (x->fracDigits[i]) return true;
    return false;
}

// An mpz that frees itself.
struct Z {
    Z() { mpz_init(v); }
    ~Z() { mpz_clear(v); }
    Z(const Z&) = delete;
    Z& operator=(const Z&) = delete;
    mpz_t v;
};

// v = v * B^k (k >= 0) for base B of a digit type.
void MulPowB(mpz_ptr v, int32_t type, int64_t k) {
    if (k <= 0) return;
    if (type == 0) {
        Z p;
        mpz_ui_pow_ui(p.v, 10, static_cast<unsigned long>(k));
        mpz_mul(v, v, p.v);
        return;
    }
    const int bits = type == 1 ? 4 : type == 2 ? 8 : type == 3 ? 16 : 32;
    mpz_mul_2exp(v, v, static_cast<mp_bitcnt_t>(k) * static_cast<mp_bitcnt_t>(bits));
}

// The interval [lo, hi) * B^t of the magnitudes a cut number stands for,
// and whether its truncation to j decimal places is one number.
struct Range {
    int32_t type = 0;
    int64_t t = 0;
    Z lo, hi;

    bool SameAt(int64_t j) const {
        // c = B^t 10^j = num / den; floor(lo c) against ceil(hi c) - 1,
        // which is floor((hi num - 1) / den).
        Z num, den, a, b;
        mpz_set_ui(num.v, 1);
        mpz_set_ui(den.v, 1);
        if (t >= 0)
            MulPowB(num.v, type, t);
        else
            MulPowB(den.v, type, -t);
        Z ten;
        mpz_ui_pow_ui(ten.v, 10, static_cast<unsigned long>(j >= 0 ? j : -j));
        if (j >= 0)
            mpz_mul(num.v, num.v, ten.v);
        else
            mpz_mul(den.v, den.v, ten.v);
        tv::limb::PollStop();
        mpz_mul(a.v, lo.v, num.v);
        tv::limb::PollStop();
        mpz_fdiv_q(a.v, a.v, den.v);
        tv::limb::PollStop();
        mpz_mul(b.v, hi.v, num.v);
        mpz_sub_ui(b.v, b.v, 1);
        tv::limb::PollStop();
        mpz_fdiv_q(b.v, b.v, den.v);
        return mpz_cmp(a.v, b.v) == 0;
    }
};

}  // namespace

void Mark(ExtremNumber* x, int64_t k) {
    if (!x) return;
    if (!x->cut || k < x->cutDigits) x->cutDigits = k;
    x->cut = 1;
}

void MarkAtPower(ExtremNumber* x, int64_t p) {
    int64_t e = 0, k = 0;
    if (!x || !Exponent(x, &e) || __builtin_sub_overflow(e, p, &k)) return;
    Mark(x, k);
}

bool Power(const ExtremNumber* x, int64_t* p) {
    int64_t e = 0;
    if (!x || !x->cut || !Exponent(x, &e)) return false;
    return !__builtin_sub_overflow(e, x->cutDigits, p);
}

bool LastDigitPower(const ExtremNumber* x, int64_t* p) {
    int64_t e = 0;
    if (!x || !Exponent(x, &e)) return false;
    *p = e - static_cast<int64_t>(x->fracDigits ? x->fracCount : 0);
    return true;
}

bool DropsDigits(const ExtremNumber* x, int64_t k) {
    if (!x) return false;
    const int64_t nf = x->fracDigits ? x->fracCount : 0;
    const int64_t ni = x->intDigits ? x->intCount : 0;
    for (int64_t i = std::max<int64_t>(k, 0); i < nf; ++i)
        if (x->fracDigits[i]) return true;
    for (int64_t i = std::max<int64_t>(ni + k, 0); k < 0 && i < ni; ++i)
        if (x->intDigits[i]) return true;
    return false;
}

void CarryToSum(ExtremNumber* r, const ExtremNumber* a, const ExtremNumber* b) {
    // A sum that comes out 0 is exact (the operands' digits cancel: c - c
    // of a cut c) and carries no mark to what it is added to next.
    if (!r || r->sign == 0 || !HasDigit(r)) return;
    bool any = false;
    int64_t coarsest = 0;
    for (const ExtremNumber* op : {a, b}) {
        int64_t p = 0;
        if (!op || !op->cut) continue;
        if (!Power(op, &p)) return;
        coarsest = any ? std::max(coarsest, p) : p;
        any = true;
    }
    if (any) MarkAtPower(r, coarsest);
}

void CarryToProduct(ExtremNumber* r, const ExtremNumber* a, const ExtremNumber* b) {
    if (!r || !a || !b || (!a->cut && !b->cut) || r->sign == 0 || !HasDigit(r)) return;
    int64_t pa = 0, pb = 0, p = 0;
    if (!(a->cut ? Power(a, &pa) : LastDigitPower(a, &pa))) return;
    if (!(b->cut ? Power(b, &pb) : LastDigitPower(b, &pb))) return;
    if (__builtin_add_overflow(pa, pb, &p)) return;
    MarkAtPower(r, p);
}

void CarryToResult(ExtremNumber* r, const ExtremNumber* a, const ExtremNumber* b) {
    if (!r || r->cut || ((!a || !a->cut) && (!b || !b->cut)) || r->sign == 0 || !HasDigit(r)) return;
    int64_t p = 0;
    if (LastDigitPower(r, &p)) MarkAtPower(r, p);
}

int64_t DeterminedDecimalPlaces(const ExtremNumber* x, int64_t most) {
    int64_t p = 0, e = 0;
    if (!x || !x->cut || !Power(x, &p) || !Exponent(x, &e)) return most;
    const int64_t nf = x->fracDigits ? x->fracCount : 0;
    const int64_t s = e - nf;  // power of the last digit
    if (p > kFarPlaces || p < -kFarPlaces || s > kFarPlaces || s < -kFarPlaces) return most;
    const int32_t type = x->digitType;
    Range range;
    range.type = type;
    range.t = std::min(s, p);
    // lo: the digits as an integer, in units of B^t; hi = lo + B^(p - t).
    {
        tv::digits::bf::Int whole, part;
        if (x->intDigits && x->intCount) tv::digits::bf::FromDigits(whole, x->intDigits, x->intCount, type);
        if (nf) tv::digits::bf::FromDigits(part, x->fracDigits, static_cast<size_t>(nf), type);
        mpz_set(range.lo.v, whole);
        MulPowB(range.lo.v, type, nf);
        mpz_add(range.lo.v, range.lo.v, part);
    }
    MulPowB(range.lo.v, type, s - range.t);
    mpz_set_ui(range.hi.v, 1);
    MulPowB(range.hi.v, type, p - range.t);
    mpz_add(range.hi.v, range.hi.v, range.lo.v);

    // No more places than floor(-p log10 B): a cell of 10^-j narrower than
    // the interval always has a boundary inside it (one above, for safety
    // against the rounding of the logarithm).
    const long double lg = std::log10(static_cast<long double>(DigitBase(type)));
    const int64_t ceiling = type == 0 ? -p : static_cast<int64_t>(std::floor(-static_cast<long double>(p) * lg)) + 1;
    int64_t hiJ = std::min(most, ceiling);
    // The progress of the calling thread's level (a long conversion's): the
    // interval made, the first test, then the search narrowing.
    StepPart(0.1);
    if (range.SameAt(hiJ)) return hiJ;
    StepPart(0.5);
    // A place every value shares: above the highest decimal digit of hi.
    const long double top = static_cast<long double>(mpz_sizeinbase(range.hi.v, 2)) * std::log10(2.0L) +
                            static_cast<long double>(range.t) * lg;
    int64_t loJ = -static_cast<int64_t>(std::ceil(top)) - 2;
    if (loJ >= hiJ) loJ = hiJ - 1;
    while (!range.SameAt(loJ)) --loJ;  // hi lies below 10^-loJ: at once
    // Near the ceiling first (the common case is one or two places short),
    // then halving.
    for (int step = 0; step < 3 && hiJ - loJ > 1; ++step) {
        if (range.SameAt(hiJ - 1)) return hiJ - 1;
        --hiJ;
    }
    const double gap = static_cast<double>(hiJ - loJ);
    while (hiJ - loJ > 1) {
        StepPart(0.5 + 0.4 * (1.0 - static_cast<double>(hiJ - loJ) / gap));
        const int64_t mid = loJ + (hiJ - loJ) / 2;
        if (range.SameAt(mid))
            loJ = mid;
        else
            hiJ = mid;
    }
    return loJ;
}

namespace {

// The decimal places B^p resolves: the most j with 10^-j >= B^p (a unit
// of the cut's last place is no wider than one of the j-th decimal place).
int64_t ResolvedPlaces(int32_t type, int64_t p) {
    if (type == 0) return -p;
    const long double lg = std::log10(static_cast<long double>(DigitBase(type)));
    const long double v = -static_cast<long double>(p) * lg;
    const long double f = std::floor(v);
    // -p log10 B is never a whole number for p != 0; one that comes out
    // within rounding of one is taken on the safe side.
    return static_cast<int64_t>(f) - (v - f < 1e-9L ? 1 : 0);
}

// |r| plus one unit of its decimal place `places` (negative: of the
// integer digit 10^-places), digits of a decimal number without exponent.
void AddUnit(ExtremNumber* r, int64_t places, int sign) {
    std::vector<NumberDigit> whole(r->intDigits, r->intDigits + (r->intDigits ? r->intCount : 0));
    std::vector<NumberDigit> part(r->fracDigits, r->fracDigits + (r->fracDigits ? r->fracCount : 0));
    if (places > 0) part.resize(static_cast<size_t>(places), 0);
    const size_t low = places < 0 ? static_cast<size_t>(-places) : 0;
    if (whole.size() < low + 1) whole.insert(whole.begin(), low + 1 - whole.size(), 0);
    bool carry = true;
    for (size_t i = part.size(); carry && i-- > 0;) {
        carry = part[i] == 9;
        part[i] = carry ? 0 : part[i] + 1;
    }
    for (size_t i = whole.size() - low; carry && i-- > 0;) {
        carry = whole[i] == 9;
        whole[i] = carry ? 0 : whole[i] + 1;
    }
    if (carry) whole.insert(whole.begin(), 1);
    size_t lead = 0;
    while (lead < whole.size() && whole[lead] == 0) ++lead;
    whole.erase(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(lead));
    ExtremNumber::FreeDigits(r->intDigits);
    ExtremNumber::FreeDigits(r->fracDigits);
    r->intDigits = whole.empty() ? nullptr : ExtremNumber::CopyDigits(whole.data(), whole.size());
    r->intCount = static_cast<uint32_t>(whole.size());
    r->fracDigits = part.empty() ? nullptr : ExtremNumber::CopyDigits(part.data(), part.size());
    r->fracCount = static_cast<uint32_t>(part.size());
    r->sign = sign < 0 ? -1 : 1;
}

}  // namespace

Shown ShownDecimalPlaces(const ExtremNumber* x, int64_t most) {
    Shown shown;
    shown.places = DeterminedDecimalPlaces(x, most);
    int64_t p = 0;
    if (shown.places >= most || !Power(x, &p) || p > kFarPlaces || p < -kFarPlaces) return shown;
    // The one multiple of 10^-(places + 1) the values straddle, when it
    // lies kBoundaryMargin places or more above the resolution: every value
    // agrees with it to that many places past its last one, so it is the
    // value as far as any place shown can tell (3E-30, where the places
    // every value shares would show 0). Closer to the resolution a straddle
    // is the ordinary lot of a cut (one or two places lost) and the shared
    // places are shown.
    if (shown.places + 1 + kBoundaryMargin <= ResolvedPlaces(x->digitType, p)) {
        ++shown.places;
        shown.up = true;
    }
    return shown;
}

ExtremNumber* ShownDecimal(const ExtremNumber* x, int64_t most, int64_t* placesOut) {
    if (!x) return nullptr;
    if (x->digitType == 0) {
        // Decimal digits are the ones shown: a cut one's are determined.
        if (placesOut) *placesOut = most;
        ExtremNumber* r = DigitPrimitives::CopyNumber(x);
        r->cut = 0;
        r->cutDigits = 0;
        return r;
    }
    const Shown shown = ShownDecimalPlaces(x, most);
    if (placesOut) *placesOut = shown.places;
    return ShownDecimal(x, shown);
}

ExtremNumber* ShownDecimal(const ExtremNumber* x, const Shown& shown) {
    if (!x) return nullptr;
    if (x->digitType == 0) {
        ExtremNumber* r = DigitPrimitives::CopyNumber(x);
        r->cut = 0;
        r->cutDigits = 0;
        return r;
    }
    ExtremNumber* r = DigitPrimitives::ToDecimal(x, std::max<int64_t>(shown.places, 0));
    if (!r) return nullptr;
    r->cut = 0;
    r->cutDigits = 0;
    if (shown.places < 0) {
        // The integer digits below the last one shown are no value's.
        const uint64_t drop = static_cast<uint64_t>(-shown.places);
        for (uint64_t i = 0; r->intDigits && i < drop && i < r->intCount; ++i) r->intDigits[r->intCount - 1 - i] = 0;
    }
    if (shown.up) AddUnit(r, shown.places, x->sign);
    if (!HasDigit(r)) r->sign = 0;
    return r;
}

}  // namespace tv::digits::cut
