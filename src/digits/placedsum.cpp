// Sums and differences of placed operands (see placedsum.h).
#include "digits/placedsum.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>

#include "digits/cutmark.h"
#include "digits/digitkernels.h"
#include "digits/digitruns.h"

namespace tv::digits::placed {

NumberDigit Placed::At(int64_t p) const {
    if (p >= units && p < High()) return x->intDigits[static_cast<int64_t>(x->intCount) - 1 - (p - units)];
    if (p < units && p >= Low()) return x->fracDigits[units - 1 - p];
    return 0;
}

const NumberDigit* Placed::Run(int64_t p0, int64_t p1) const {
    if (p0 >= units && p1 <= High()) return x->intDigits + (static_cast<int64_t>(x->intCount) - (p1 - units));
    if (p0 >= Low() && p1 <= units) return x->fracDigits + (units - p1);
    return nullptr;
}

namespace {

// The positions where a run of either operand or of the result (split at
// the point) begins or ends, inside [low, high], in rising order.
struct Cuts {
    std::array<int64_t, 9> at{};
    size_t count = 0;

    Cuts(const Placed& a, const Placed& b, int64_t low, int64_t high) {
        const int64_t all[] = {low, high, 0, a.Low(), a.units, a.High(), b.Low(), b.units, b.High()};
        // Insertion into the sorted list, each position once.
        for (int64_t p : all) {
            p = std::clamp(p, low, high);
            size_t i = 0;
            while (i < count && at[i] < p) ++i;
            if (i < count && at[i] == p) continue;
            for (size_t j = count; j > i; --j) at[j] = at[j - 1];
            at[i] = p;
            ++count;
        }
    }
};

// The arrays the result's digits are written into.
struct ResultArrays {
    NumberDigit* intDigits;
    int64_t intCount;
    NumberDigit* fracDigits;
};

// The result's cells of positions [p0, p1) (one side of the point),
// most significant first.
NumberDigit* ResultRun(const ResultArrays& r, int64_t p0, int64_t p1) {
    if (p0 >= 0) return r.intDigits + (r.intCount - p1);
    return r.fracDigits - p1;
}

// Allocates the result's arrays for positions [low, 0) and [0, intCount).
ExtremNumber* NewResult(int32_t digitType, int64_t low, int64_t intCount) {
    auto* r = new ExtremNumber();
    r->digitType = digitType;
    r->sign = 1;
    if (intCount > 0) {
        r->intDigits = ExtremNumber::AllocDigitsForWrite(static_cast<size_t>(intCount));
        r->intCount = static_cast<uint32_t>(intCount);
    }
    if (low < 0) {
        r->fracDigits = ExtremNumber::AllocDigitsForWrite(static_cast<size_t>(-low));
        r->fracCount = static_cast<uint32_t>(-low);
    }
    return r;
}

// The carry a sum sends into position `at` from positions [from, at).
uint32_t CarryInto(const Placed& a, const Placed& b, int64_t at, int64_t from, uint64_t base) {
    for (int64_t p = at - 1; p >= from; --p) {
        const uint64_t s = static_cast<uint64_t>(a.At(p)) + b.At(p);
        if (s >= base) return 1;
        if (s + 1 < base) return 0;
    }
    return 0;
}

// The borrow a difference a - b sends into position `at` from positions
// [from, at).
uint32_t BorrowInto(const Placed& a, const Placed& b, int64_t at, int64_t from) {
    for (int64_t p = at - 1; p >= from; --p) {
        const NumberDigit x = a.At(p), y = b.At(p);
        if (x != y) return x < y ? 1 : 0;
    }
    return 0;
}

// The first position from the top where a and b differ, with the sign of
// a - b there (0 and *where untouched when they are equal).
int FirstDifference(const Placed& a, const Placed& b, int64_t* where) {
    const int64_t lo = std::min(a.Low(), b.Low()), hi = std::max(a.High(), b.High());
    const Cuts cuts(a, b, lo, hi);
    for (size_t k = cuts.count - 1; k-- > 0;) {
        const int64_t p0 = cuts.at[k], p1 = cuts.at[k + 1];
        const size_t n = static_cast<size_t>(p1 - p0);
        const NumberDigit* ra = a.Run(p0, p1);
        const NumberDigit* rb = b.Run(p0, p1);
        if (ra && rb) {
            size_t i = 0;
            // Whole blocks that agree are passed over at memory speed.
            constexpr size_t kStride = 64;
            while (i + kStride <= n && std::memcmp(ra + i, rb + i, kStride * sizeof(NumberDigit)) == 0) i += kStride;
            for (; i < n; ++i) {
                if (ra[i] != rb[i]) {
                    *where = p1 - 1 - static_cast<int64_t>(i);
                    return ra[i] > rb[i] ? 1 : -1;
                }
            }
        } else if (ra || rb) {
            const NumberDigit* run = ra ? ra : rb;
            for (size_t i = 0; i < n; ++i) {
                if (run[i] != 0) {
                    *where = p1 - 1 - static_cast<int64_t>(i);
                    return ra ? 1 : -1;
                }
            }
        }
    }
    return 0;
}

}  // namespace

ExtremNumber* Sum(const Placed& a, const Placed& b, int32_t digitType, int64_t keepLow, ExtremNumber* into) {
    const uint64_t base = DigitBase(digitType);
    const int64_t lo = std::min(a.Low(), b.Low()), hi = std::max(a.High(), b.High());
    const int64_t low = std::min<int64_t>(std::max(lo, keepLow), 0);
    const int64_t top = std::max<int64_t>(hi, 0);
    uint32_t carry = low > lo ? CarryInto(a, b, low, lo, base) : 0;
    // Whether a carry leaves the top position: found before the result is
    // allocated, so that its integer array has its final size at once.
    uint32_t out = carry;
    for (int64_t p = hi - 1; p >= low; --p) {
        const uint64_t s = static_cast<uint64_t>(a.At(p)) + b.At(p);
        if (s >= base) {
            out = 1;
            break;
        }
        if (s + 1 < base) {
            out = 0;
            break;
        }
    }
    if (hi < 0) out = 0;  // a carry ends in the zero positions up to the point
    // Written in place: the sum's cells of a's positions are a's own cells
    // (same array, same index), so every cell is read before it is written.
    // (a normalised and positive with cells at positions [0, intCount): the
    // sum has the same integer length only without a carry out, and its
    // leading digit is not below a's.)
    const bool inPlace = into && into == a.x && a.units == 0 && into->intCount > 0 && top + out == into->intCount;
    ExtremNumber* r = nullptr;
    ResultArrays arrays{};
    NumberDigit* oldFraction = nullptr;  // into's fraction array when the sum needs a longer one
    if (inPlace) {
        r = into;
        arrays = {into->intDigits, top, into->fracDigits};
        if (-low > static_cast<int64_t>(into->fracCount) || low == 0) {
            oldFraction = into->fracDigits;
            arrays.fracDigits = low < 0 ? ExtremNumber::AllocDigitsForWrite(static_cast<size_t>(-low)) : nullptr;
        }
    } else {
        r = NewResult(digitType, low, top + out);
        arrays = {r->intDigits, static_cast<int64_t>(r->intCount), r->fracDigits};
    }
    if (inPlace && b.units == 0) {
        // Both at position 0 (a running total): the longer fraction's cells
        // below the shorter one's, the cells both fractions have, then the
        // integer cells both have and a's above b's. (The kept fraction
        // cells are those of the longer fraction, cut.)
        const size_t kept = static_cast<size_t>(-low);
        const ExtremNumber& x = *a.x;
        const ExtremNumber& y = *b.x;
        const size_t fx = std::min<size_t>(x.fracCount, kept), fy = std::min<size_t>(y.fracCount, kept);
        const size_t both = std::min(fx, fy);
        if (fx > both || fy > both) {
            const NumberDigit* longer = fx > both ? x.fracDigits : y.fracDigits;
            carry = runs::Inc(arrays.fracDigits + both, longer + both, std::max(fx, fy) - both, carry, base);
        }
        if (both > 0) carry = runs::Add(arrays.fracDigits, x.fracDigits, y.fracDigits, both, carry, base);
        const size_t above = x.intCount - y.intCount;  // y is no longer than x here
        if (y.intCount > 0)
            carry = runs::Add(arrays.intDigits + above, x.intDigits + above, y.intDigits, y.intCount, carry, base);
        carry = runs::Inc(arrays.intDigits, x.intDigits, above, carry, base);
    } else {
        const Cuts cuts(a, b, low, top);
        for (size_t k = 0; k + 1 < cuts.count; ++k) {
            const int64_t p0 = cuts.at[k], p1 = cuts.at[k + 1];
            const size_t n = static_cast<size_t>(p1 - p0);
            const NumberDigit* ra = a.Run(p0, p1);
            const NumberDigit* rb = b.Run(p0, p1);
            NumberDigit* rr = ResultRun(arrays, p0, p1);
            if (ra && rb)
                carry = runs::Add(rr, ra, rb, n, carry, base);
            else
                carry = runs::Inc(rr, ra ? ra : rb, n, carry, base);
        }
    }
    assert(carry == out);
    if (inPlace) {
        // a is read no more: its record takes the sum's shape.
        ExtremNumber::FreeDigits(oldFraction);
        r->fracDigits = arrays.fracDigits;
        r->fracCount = static_cast<uint32_t>(-low);
        r->sign = 1;
        r->digitType = digitType;
    }
    if (out) r->intDigits[0] = carry;
    DigitKernels::DelNulls(r);
    if (r->intCount == 0 && r->fracCount == 0) r->sign = 0;  // everything kept was zero
    if (low > lo) cut::Mark(r, -low);  // digits below the cut were dropped
    return r;
}

int Compare(const Placed& a, const Placed& b) {
    int64_t where = 0;
    return FirstDifference(a, b, &where);
}

ExtremNumber* Difference(const Placed& a, const Placed& b, int32_t digitType, int64_t keepLow) {
    const uint64_t base = DigitBase(digitType);
    const int64_t lo = std::min(a.Low(), b.Low());
    int64_t first = 0;
    [[maybe_unused]] const int sign = FirstDifference(a, b, &first);
    assert(sign > 0);
    const int64_t low = std::min<int64_t>(std::max(lo, keepLow), 0);
    // Above the first differing position every digit of the difference is 0.
    const int64_t top = std::max<int64_t>(first + 1, 0);
    uint32_t borrow = low > lo ? BorrowInto(a, b, low, lo) : 0;
    ExtremNumber* r = NewResult(digitType, low, top);
    const Cuts cuts(a, b, low, top);
    for (size_t k = 0; k + 1 < cuts.count; ++k) {
        const int64_t p0 = cuts.at[k], p1 = cuts.at[k + 1];
        const size_t n = static_cast<size_t>(p1 - p0);
        const NumberDigit* ra = a.Run(p0, p1);
        const NumberDigit* rb = b.Run(p0, p1);
        NumberDigit* rr = ResultRun({r->intDigits, static_cast<int64_t>(r->intCount), r->fracDigits}, p0, p1);
        if (ra && rb)
            borrow = runs::Sub(rr, ra, rb, n, borrow, base);
        else if (rb)
            borrow = runs::Neg(rr, rb, n, borrow, base);
        else
            borrow = runs::Dec(rr, ra, n, borrow, base);
    }
    assert(borrow == 0);
    DigitKernels::DelNulls(r);
    if (r->intCount == 0 && r->fracCount == 0) r->sign = 0;  // everything kept was zero
    if (low > lo) cut::Mark(r, -low);  // digits below the cut were dropped
    return r;
}

}  // namespace tv::digits::placed
