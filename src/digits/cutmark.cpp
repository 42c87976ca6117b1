// The cut mark of an extreme number (see cutmark.h): setting it, carrying it
// to results, and the decimal places a cut determines (exact integer
// arithmetic on GMP: a few divisions of the number's digits by powers of
// ten, O(M(n)) each).
#include "digits/cutmark.h"

#include <gmp.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>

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
// The nearer rule (a boundary the shared places would drop most digits
// below) wants three places: the values then agree with it to three places
// past its last one.
constexpr int64_t kNearBoundaryMargin = 3;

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

    // c = B^t 10^j = num / den.
    void Scale(int64_t j, Z& num, Z& den) const {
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
    }

    bool SameAt(int64_t j) const {
        // floor(lo c) against ceil(hi c) - 1, which is floor((hi num - 1) / den).
        Z num, den, a, b;
        Scale(j, num, den);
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

    // Whether the lowest value truncated at j places is 0 (lo c < 1).
    bool ZeroAt(int64_t j) const {
        Z num, den, a;
        Scale(j, num, den);
        tv::limb::PollStop();
        mpz_mul(a.v, lo.v, num.v);
        return mpz_cmp(a.v, den.v) < 0;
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

bool Log2Bounds(const ExtremNumber* x, long double* lo, long double* hi) {
    int64_t e = 0;
    if (!x || !Exponent(x, &e)) return false;
    const long double lgB = std::log2(static_cast<long double>(DigitBase(x->digitType)));
    const uint32_t ni = x->intDigits ? x->intCount : 0, nf = x->fracDigits ? x->fracCount : 0;
    for (uint32_t k = 0; k < ni + nf; ++k) {
        const NumberDigit d = k < ni ? x->intDigits[k] : x->fracDigits[k - ni];
        if (d == 0) continue;
        // |x| lies in [d B^position, (d + 1) B^position).
        const int64_t position = static_cast<int64_t>(ni) - 1 - static_cast<int64_t>(k) + e;
        *lo = std::log2(static_cast<long double>(d)) + static_cast<long double>(position) * lgB;
        *hi = std::log2(static_cast<long double>(d) + 1) + static_cast<long double>(position) * lgB;
        return true;
    }
    return false;
}

int64_t PowerAbove(int32_t type, long double lg) {
    const long double lgB = std::log2(static_cast<long double>(DigitBase(type)));
    return static_cast<int64_t>(std::floor((lg + 1e-9L) / lgB)) + 1;
}

void CarryToProduct(ExtremNumber* r, const ExtremNumber* a, const ExtremNumber* b) {
    if (!r || !a || !b || (!a->cut && !b->cut) || r->sign == 0 || !HasDigit(r)) return;
    int64_t pa = 0, pb = 0, p = 0;
    if (!(a->cut ? Power(a, &pa) : LastDigitPower(a, &pa))) return;
    if (!(b->cut ? Power(b, &pb) : LastDigitPower(b, &pb))) return;
    if (__builtin_add_overflow(pa, pb, &p)) return;
    MarkAtPower(r, p);
}

void CarryToPower(ExtremNumber* r, const ExtremNumber* x, uint64_t n) {
    if (!r || !x || !x->cut || n == 0 || n > static_cast<uint64_t>(INT64_MAX) || r->sign == 0 || !HasDigit(r)) return;
    int64_t px = 0, p = 0;
    if (!Power(x, &px) || __builtin_mul_overflow(px, static_cast<int64_t>(n), &p)) return;
    MarkAtPower(r, p);
}

void CarryToResult(ExtremNumber* r, const ExtremNumber* a, const ExtremNumber* b) {
    if (!r || r->cut || ((!a || !a->cut) && (!b || !b->cut)) || r->sign == 0 || !HasDigit(r)) return;
    int64_t p = 0;
    if (LastDigitPower(r, &p)) MarkAtPower(r, p);
}

namespace {

// The interval [lo, hi) * B^t of the magnitudes a cut x stands for, and
// the power p of its cut; false when x is not cut or lies too far out.
bool CutRange(const ExtremNumber* x, Range* range, int64_t* pOut) {
    int64_t p = 0, e = 0;
    if (!x || !x->cut || !Power(x, &p) || !Exponent(x, &e)) return false;
    const int64_t nf = x->fracDigits ? x->fracCount : 0;
    const int64_t s = e - nf;  // power of the last digit
    if (p > kFarPlaces || p < -kFarPlaces || s > kFarPlaces || s < -kFarPlaces) return false;
    const int32_t type = x->digitType;
    range->type = type;
    range->t = std::min(s, p);
    // lo: the digits as an integer, in units of B^t; hi = lo + B^(p - t).
    {
        tv::digits::bf::Int whole, part;
        if (x->intDigits && x->intCount) tv::digits::bf::FromDigits(whole, x->intDigits, x->intCount, type);
        if (nf) tv::digits::bf::FromDigits(part, x->fracDigits, static_cast<size_t>(nf), type);
        mpz_set(range->lo.v, whole);
        MulPowB(range->lo.v, type, nf);
        mpz_add(range->lo.v, range->lo.v, part);
    }
    MulPowB(range->lo.v, type, s - range->t);
    mpz_set_ui(range->hi.v, 1);
    MulPowB(range->hi.v, type, p - range->t);
    mpz_add(range->hi.v, range->hi.v, range->lo.v);
    *pOut = p;
    return true;
}

}  // namespace

namespace {

// DeterminedDecimalPlaces of the interval `range` of a cut at B^p.
int64_t DeterminedPlacesOf(const Range& range, int64_t p, int64_t most) {
    const int32_t type = range.type;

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

}  // namespace

int64_t DeterminedDecimalPlaces(const ExtremNumber* x, int64_t most) {
    Range range;
    int64_t p = 0;
    if (!CutRange(x, &range, &p)) return most;
    return DeterminedPlacesOf(range, p, most);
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

// The decimal place of x's leading digit, counted as places after the
// point (3E-55: 55; 120: -2), from its first significant digits; it may be
// one off. False for zero or an exponent that does not fit.
bool LeadingPlace(const ExtremNumber* x, int64_t* place) {
    int64_t e = 0;
    if (!Exponent(x, &e)) return false;
    const long double lgB = std::log10(static_cast<long double>(DigitBase(x->digitType)));
    const uint32_t ni = x->intDigits ? x->intCount : 0, nf = x->fracDigits ? x->fracCount : 0;
    for (uint32_t k = 0; k < ni + nf; ++k) {
        const NumberDigit d = k < ni ? x->intDigits[k] : x->fracDigits[k - ni];
        if (d == 0) continue;
        const int64_t position = static_cast<int64_t>(ni) - 1 - static_cast<int64_t>(k) + e;  // d * B^position
        const long double lg = std::log10(static_cast<long double>(d)) + static_cast<long double>(position) * lgB;
        *place = -static_cast<int64_t>(std::floor(lg));
        return true;
    }
    return false;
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
    const int64_t resolved = ResolvedPlaces(x->digitType, p);
    bool up = shown.places + 1 + kBoundaryMargin <= resolved;
    // Nearer the resolution, the boundary is shown too where the shared
    // places would keep fewer than half of the significant digits the cut
    // resolves (3E-55 in base 16 cut at 6.2E-61 would show 0): its values
    // agree with it to the places past it that the cut resolves, which the
    // shared places would drop.
    // Where the shared places show a digit, only a boundary
    // kNearBoundaryMargin places or more above the resolution: one nearer
    // has values on either side of it that the shown digits would belie
    // (359/945 in base 16 at 3 places would show 0.38 for 0.3798..., where
    // the shared places show 0.3). Where they show none, the boundary is
    // shown however near: 0 belies every value.
    int64_t lead = 0;
    if (!up && shown.places + 1 <= resolved && LeadingPlace(x, &lead)) {
        up = shown.places + 1 + kNearBoundaryMargin <= resolved && 2 * (shown.places - lead + 1) < resolved - lead + 1;
        // Whether the shared places show no digit is read from the cut's
        // interval only where the leading place (maybe one off) leaves it
        // open: building the interval converts every digit of x.
        if (!up && shown.places <= lead + 1) {
            Range range;
            int64_t power = 0;
            up = CutRange(x, &range, &power) && range.ZeroAt(shown.places);
        }
    }
    if (up) {
        ++shown.places;
        shown.up = true;
    }
    return shown;
}

namespace {

// IntervalDecimal, from `determined` places on (the places every value of
// the cut shares, when the caller has them already: the search for them
// reads every digit again); `shown`, when given, is ShownDecimalPlaces(x,
// most), for the fallback.
ExtremNumber* IntervalDecimalFrom(const ExtremNumber* x, int64_t most, const int64_t* determined,
                                  const Shown* shown, int64_t* placesOut) {
    auto fallback = [&]() -> ExtremNumber* {
        if (!shown || !x || x->digitType == 0) return ShownDecimal(x, most, placesOut);
        if (placesOut) *placesOut = shown->places;
        return ShownDecimal(x, *shown);
    };
    Range range;
    int64_t p = 0;
    if (!x || x->digitType == 0 || !CutRange(x, &range, &p)) return fallback();
    // From the places every value shares on, the first count of places at
    // which a multiple of 10^-j lies in [lo, hi) (at the latest where 10^-j
    // is no wider than the interval).
    for (int64_t j = determined ? *determined : DeterminedPlacesOf(range, p, most); j <= most; ++j) {
        // c = B^t 10^j = num / den; the multiples q / (c units) in [lo, hi):
        // q from ceil(lo num / den) while q den < hi num.
        Z num, den, a, b, q, mid;
        mpz_set_ui(num.v, 1);
        mpz_set_ui(den.v, 1);
        if (range.t >= 0)
            MulPowB(num.v, range.type, range.t);
        else
            MulPowB(den.v, range.type, -range.t);
        Z ten;
        mpz_ui_pow_ui(ten.v, 10, static_cast<unsigned long>(j >= 0 ? j : -j));
        mpz_mul(j >= 0 ? num.v : den.v, j >= 0 ? num.v : den.v, ten.v);
        mpz_mul(a.v, range.lo.v, num.v);
        mpz_mul(b.v, range.hi.v, num.v);
        mpz_cdiv_q(q.v, a.v, den.v);
        mpz_mul(mid.v, q.v, den.v);
        if (mpz_cmp(mid.v, b.v) >= 0) continue;
        // Of several, the one nearest the middle of the interval.
        mpz_add(mid.v, a.v, b.v);
        mpz_add(mid.v, mid.v, den.v);
        mpz_mul_2exp(den.v, den.v, 1);
        mpz_fdiv_q(mid.v, mid.v, den.v);
        mpz_fdiv_q_2exp(den.v, den.v, 1);
        Z at;
        mpz_mul(at.v, mid.v, den.v);
        if (mpz_cmp(at.v, a.v) >= 0 && mpz_cmp(at.v, b.v) < 0) mpz_set(q.v, mid.v);
        // q 10^-j as a decimal number.
        std::unique_ptr<char, void (*)(void*)> text(mpz_get_str(nullptr, 10, q.v), std::free);
        std::string digits = text.get();
        if (j <= 0) {
            digits.append(static_cast<size_t>(-j), '0');
        } else {
            if (digits.size() <= static_cast<size_t>(j)) digits.insert(0, static_cast<size_t>(j) + 1 - digits.size(), '0');
            digits.insert(digits.size() - static_cast<size_t>(j), 1, '.');
        }
        if (x->sign < 0) digits.insert(0, 1, '-');
        ExtremNumber* r = DigitPrimitives::FromText(digits.c_str(), 0);
        if (!r) break;
        if (placesOut) *placesOut = j;
        return r;
    }
    return fallback();
}

}  // namespace

ExtremNumber* IntervalDecimal(const ExtremNumber* x, int64_t most, int64_t* placesOut) {
    return IntervalDecimalFrom(x, most, nullptr, nullptr, placesOut);
}

ExtremNumber* IntervalDecimal(const ExtremNumber* x, int64_t most, const Shown& shown, int64_t* placesOut) {
    // The shown places are the determined ones, or one more when the
    // values straddle the boundary shown.
    const int64_t determined = shown.places - (shown.up ? 1 : 0);
    return IntervalDecimalFrom(x, most, &determined, &shown, placesOut);
}

int64_t PlacesOfDigits(int32_t type, int64_t k, int64_t most) {
    if (k <= 0) return 0;
    if (type == 0) return k <= most ? k : -1;
    // 10^j >= B^k = 2^bits exactly when 10^j has more than `bits` bits (it
    // is no power of two); the estimate from the logarithm is checked so.
    const int bits = type == 1 ? 4 : type == 2 ? 8 : type == 3 ? 16 : 32;
    const long double total = static_cast<long double>(k) * bits;
    const long double estimate = std::ceil(total * std::log10(2.0L));
    if (estimate > static_cast<long double>(most) + 2) return -1;
    int64_t j = static_cast<int64_t>(estimate);
    const size_t need = static_cast<size_t>(k) * static_cast<size_t>(bits);
    Z t;
    mpz_ui_pow_ui(t.v, 10, static_cast<unsigned long>(j));
    while (mpz_sizeinbase(t.v, 2) <= need) {
        mpz_mul_ui(t.v, t.v, 10);
        ++j;
    }
    while (j > 1) {
        Z u;
        mpz_divexact_ui(u.v, t.v, 10);
        if (mpz_sizeinbase(u.v, 2) <= need) break;
        mpz_swap(t.v, u.v);
        --j;
    }
    return j <= most ? j : -1;
}

int64_t DigitsOfPlaces(const ExtremNumber* d) {
    if (!d || d->exponentMode != kMantissaNone || d->sign <= 0 || d->fracCount > 0 || !d->intDigits ||
        d->intCount == 0 || d->intDigits[0] == 0)
        return -1;
    const int64_t k = static_cast<int64_t>(d->intCount) - 1;
    if (d->digitType == 0) {
        if (d->intDigits[0] != 1) return -1;
        for (uint32_t i = 1; i < d->intCount; ++i)
            if (d->intDigits[i]) return -1;
        return k;
    }
    // A power of ten 10^j = 2^j 5^j: its value over 2^j is 5^j.
    tv::digits::bf::Int v;
    tv::digits::bf::FromDigits(v, d->intDigits, d->intCount, d->digitType);
    const mp_bitcnt_t j = mpz_scan1(v, 0);
    Z five;
    mpz_ui_pow_ui(five.v, 5, static_cast<unsigned long>(j));
    mpz_tdiv_q_2exp(v, v, j);
    return mpz_cmp(v, five.v) == 0 ? k : -1;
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
