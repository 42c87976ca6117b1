// Sums and differences of two positive numbers placed on common digit
// positions, written straight into the result's digit arrays.
//
// The operands are never copied, shifted or padded: each is read where it
// lies, its units digit placed at a position of the result (position 0 is
// the result's units digit, negative positions are its fraction digits).
// The result's arrays are allocated once, at their final size, and every
// cell is written once by the runs of digitruns.h, from the least
// significant position up. A cut of the fraction (the kernels' digit
// limits) is applied while the digits are made: positions below it are not
// formed, only the carry or borrow they send up is found. Cost: O(n) in the
// positions kept, plus the short scans that settle a carry, a borrow or the
// order of the operands.
#pragma once

#include <cstdint>

#include "digits/extremnumber.h"

namespace tv::digits::placed {

// A positive number without exponent (its digits only) whose units digit
// sits at position `units`.
struct Placed {
    const ExtremNumber* x = nullptr;
    int64_t units = 0;

    int64_t Low() const { return units - static_cast<int64_t>(x->fracCount); }
    int64_t High() const { return units + static_cast<int64_t>(x->intCount); }
    // The digit at position p (0 outside the number).
    NumberDigit At(int64_t p) const;
    // The cells of positions [p0, p1), most significant first, when they lie
    // in one of the two arrays; null when they lie outside the number.
    const NumberDigit* Run(int64_t p0, int64_t p1) const;
};

// No cut: every position of the exact result is kept.
inline constexpr int64_t kKeepAll = INT64_MIN;

// a + b: a new number (sign +1, no exponent, normalised) of the digit type,
// whose fraction keeps positions from keepLow up (kKeepAll: all of them;
// the digits below are dropped, the truncation of the exact sum).
// into: null, or a's own number when its record is as a new result's; when
// a sits at position 0 and the sum has a's integer length, the sum is
// written into a's arrays (each cell read before it is written; the
// fraction array too when it is long enough, else a new one) and into is
// returned, holding the sum.
ExtremNumber* Sum(const Placed& a, const Placed& b, int32_t digitType, int64_t keepLow = kKeepAll,
                  ExtremNumber* into = nullptr);

// Compares the placed values: -1 a < b, 0 equal, +1 a > b.
int Compare(const Placed& a, const Placed& b);

// a - b for a > b (Compare gives +1): as Sum.
ExtremNumber* Difference(const Placed& a, const Placed& b, int32_t digitType, int64_t keepLow = kKeepAll);

}  // namespace tv::digits::placed
