// Helpers shared by the arithmetic kernels (see kernelcommon.h).
#include "digits/kernelcommon.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "foundation/errortryinfo.h"

#include "digits/decimalproduct.h"
#include "digits/digitkernels.h"
#include "digits/digitprimitives.h"
#include "digits/kernelhooks.h"

namespace tv::digits::kern {

// The view takes over the number's pointers and counts one by one and copies no digit, so making
// one costs the same for any length. The viewed number must outlive the view and keep its arrays
// in place meanwhile. A field left out here would stand at its default in the view.
DigitView::DigitView(const ExtremNumber* x) {
    view_.intDigits = x->intDigits;
    view_.fracDigits = x->fracDigits;
    view_.intCount = x->intCount;
    view_.fracCount = x->fracCount;
    view_.sign = x->sign;
    view_.reservedFlag = x->reservedFlag;
    view_.intOffset = x->intOffset;
    view_.intExponent = x->intExponent;
    view_.exponentNumber = x->exponentNumber;
    view_.exponentMode = x->exponentMode;
    view_.digitType = x->digitType;
    view_.ownDivDigits = x->ownDivDigits;
    view_.ownRootDigits = x->ownRootDigits;
    view_.ownLogDigits = x->ownLogDigits;
    view_.keepDigits = x->keepDigits;
    view_.cut = x->cut;
    view_.cutDigits = x->cutDigits;
    view_.reservedCount = x->reservedCount;
    view_.reservedByte = x->reservedByte;
    std::copy(std::begin(x->reservedCounts), std::end(x->reservedCounts), std::begin(view_.reservedCounts));
    // Shared, not owned: a copy made of the view copies them as it would
    // from the number.
    view_.fractionTexts = x->fractionTexts;
    view_.textsOwned = 0;
    view_.history = x->history;
}

// This body runs before view_ itself is destroyed, so the pointers are cleared in time for that
// destruction to find nothing of the viewed number.
DigitView::~DigitView() {
    // Nothing of the viewed number is released.
    view_.intDigits = nullptr;
    view_.fracDigits = nullptr;
    view_.intOffset = 0;
    view_.exponentNumber = nullptr;
    view_.fractionTexts = nullptr;
    view_.history = nullptr;
}

// Drops the exponent in the view alone: the pointer is cleared and not deleted, since the exponent
// number belongs to the viewed number. A caller that still needs the exponent reads it beforehand
// with ExponentOf.
DigitView& DigitView::WithoutExponent() {
    view_.exponentMode = kMantissaNone;
    view_.intExponent = 0;
    view_.exponentNumber = nullptr;
    return *this;
}

ExtremNumber* NewZero(int32_t digitType) {
    auto* z = new ExtremNumber();
    z->digitType = digitType;
    return z;
}

ExtremNumber* NewUnit(int32_t sign, int32_t digitType) {
    auto* one = new ExtremNumber();
    NumberDigit d = 1;
    one->SetDigits(&d, 1, nullptr, 0, sign, digitType);
    return one;
}

// Reads the exponent as a 64-bit integer. A null x or a number without an exponent gives 0 and
// true. An exponent kept as a number may carry an exponent of its own, which the recursion
// resolves first. On false *e stays 0, so the result must be tested before *e is used.
bool ExponentOf(const ExtremNumber* x, int64_t* e) {
    *e = 0;
    if (!x) return true;
    if (x->exponentMode == kMantissaNormal) {
        *e = x->intExponent;
        return true;
    }
    if (x->exponentMode != kMantissaExtreme || !x->exponentNumber) return true;
    const ExtremNumber* n = x->exponentNumber;
    int64_t inner = 0;
    if (!ExponentOf(n, &inner)) return false;
    const unsigned __int128 base = DigitBase(n->digitType);
    // The magnitude is held to INT64_MAX and tested after each digit, so v is small enough before
    // every multiplication that 128 bits cannot overflow. The sign is applied at the end; -2^63 is
    // therefore refused.
    const unsigned __int128 cap = static_cast<unsigned __int128>(std::numeric_limits<int64_t>::max());
    unsigned __int128 v = 0;
    for (uint32_t i = 0; i < n->intCount; ++i) {
        v = v * base + n->intDigits[i];
        if (v > cap) return false;
    }
    // Fraction digits must vanish once the inner exponent is applied.
    int64_t fracNeeded = 0;
    // Zeros at the end of the fraction do not count: 1.250 needs two places, so an inner exponent
    // of 1 fails and one of 2 gives 125.
    for (uint32_t i = 0; i < n->fracCount; ++i)
        if (n->fracDigits[i] != 0) fracNeeded = i + 1;
    if (inner < fracNeeded) return false;
    // Each place of the inner exponent takes in one more fraction digit, or a zero past the last
    // one: 1.2 with an inner exponent of 3 runs 1, 12, 120, 1200.
    for (int64_t i = 0; i < inner; ++i) {
        v = v * base + (i < static_cast<int64_t>(n->fracCount) ? n->fracDigits[i] : 0);
        if (v > cap) return false;
    }
    if (inner < 0) {
        for (int64_t i = 0; i < -inner; ++i) {
            if (v % base != 0) return false;
            v /= base;
        }
    }
    *e = n->sign < 0 ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
    return true;
}

// Replaces the exponent and leaves the digits alone, so the value changes unless the caller has
// moved the digits to match. The old exponent number is deleted here: x must own it, which the
// number inside a DigitView does not.
void SetExponent(ExtremNumber* x, int64_t e, bool asNumber) {
    delete x->exponentNumber;
    x->exponentNumber = nullptr;
    x->intExponent = 0;
    if (e == 0 || x->sign == 0) {
        x->exponentMode = kMantissaNone;
        return;
    }
    // The short form holds an exponent of up to kMaxDigitCount either way; a larger one, or one
    // asked for as a number, becomes an exponent number in the digit type of x.
    if (!asNumber && e >= -static_cast<int64_t>(kMaxDigitCount) && e <= static_cast<int64_t>(kMaxDigitCount)) {
        x->exponentMode = kMantissaNormal;
        x->intExponent = static_cast<int32_t>(e);
        return;
    }
    x->exponentMode = kMantissaExtreme;
    x->exponentNumber = DigitPrimitives::FromInt64(e, x->digitType);
}

ExtremNumber* NormalCopy(const ExtremNumber* x) {
    ExtremNumber* c = DigitPrimitives::CopyNumber(x);
    c->keepDigits = 0;
    DigitKernels::DelNulls(c);
    return c;
}

// Keeps the digits and the sign but drops the exponent, so the copy has the value of the mantissa
// alone. The caller owns it and carries the exponent separately, as CopyWithExponent does.
ExtremNumber* PlainCopy(const ExtremNumber* x) {
    ExtremNumber* c = NormalCopy(x);
    delete c->exponentNumber;
    c->exponentNumber = nullptr;
    c->intExponent = 0;
    c->exponentMode = kMantissaNone;
    return c;
}

// Packs integer and fraction digits into one run of limbs. Sign and exponent do not go along; the
// caller keeps them, and the place of the point, for the way back through FromLimbs.
tv::limb::Limbs DigitLimbs(const ExtremNumber* x, size_t padLow) {
    return tv::limb::Pack(x->intDigits, x->intCount, x->fracDigits, x->fracCount, padLow, x->digitType);
}

namespace {

// Depth of the DigitsStepParts scopes alive on this thread. A count and not a flag, so that the
// end of an inner scope does not silence the outer one.
thread_local int t_digitsStepParts = 0;

// Digits written between two reports of their share: about a
// millisecond's work, so a long result's step moves without its reports
// costing anything.
constexpr size_t kDigitsPerPart = size_t{1} << 20;

// Writes count digits from position low on (out[count - 1] the digit at
// low) with unpack(low, count, out) in slices, telling the share written
// of all to write when a DigitsStepParts is in force; written counts the
// digits written so far.
template <class Unpack>
void WriteDigits(size_t low, size_t count, uint32_t* out, size_t& written, size_t all, const Unpack& unpack) {
    // Without a scope, or below two slices in all, one call writes everything and nothing is
    // reported. The test is on the digits of both parts together, so a short integer part beside a
    // long fraction still reports.
    if (t_digitsStepParts == 0 || all < 2 * kDigitsPerPart) {
        unpack(low, count, out);
        written += count;
        return;
    }
    for (size_t off = 0; off < count;) {
        const size_t n = std::min(kDigitsPerPart, count - off);
        // Slices are taken from the low positions up, while out holds the highest digit first, so
        // each goes in front of the one before. With 3000000 digits the first slice of 1048576
        // lands at out + 1951424 and the last one, of 902848, at out.
        unpack(low + off, n, out + (count - off - n));
        off += n;
        written += n;
        StepPart(static_cast<double>(written) / static_cast<double>(all));
    }
}

}  // namespace

// Shares are reported while such an object lives, and just for digits written on the thread that
// made it. It must also end on that thread, or the two counts go wrong.
DigitsStepParts::DigitsStepParts() { ++t_digitsStepParts; }
DigitsStepParts::~DigitsStepParts() { --t_digitsStepParts; }

// Turns the integer v into v / B^scale with the given sign. 1200 with scale 3 has n = 4 and
// fracLow = 2, which leaves one fraction digit and one integer digit: 1.2. A negative scale
// appends zeros: 12 with scale -2 becomes 1200. Empty limbs give zero, whatever the sign passed.
ExtremNumber* FromLimbs(const tv::limb::Limbs& v, int64_t scale, int32_t sign, int32_t digitType) {
    // Held until returned: an allocation of its digits may run out of memory.
    std::unique_ptr<ExtremNumber> r(new ExtremNumber());
    r->digitType = digitType;
    if (v.empty()) return r.release();
    const int64_t n = static_cast<int64_t>(tv::limb::DigitCount(v, digitType));
    // Fraction: positions [0, scale) without their low zeros; integer: the
    // positions from max(scale, 0) up to the top digit, plus -scale zeros.
    int64_t fracLow = 0;
    if (scale > 0) {
        std::vector<uint32_t> probe(1);
        // Digits are probed singly from the lowest up, and the search ends at the first non-zero
        // one, so the fraction is allocated at its final length.
        while (fracLow < scale && fracLow < n) {
            tv::limb::UnpackRange(v, digitType, static_cast<size_t>(fracLow), 1, probe.data());
            if (probe[0] != 0) break;
            ++fracLow;
        }
        if (fracLow >= n) fracLow = scale;  // all fraction digits are zero
    }
    // The fraction may reach above the top digit of v: 12 with scale 5 asks for positions 0 to 4
    // and gets 00012, with no integer part. The unpacking has to supply those leading zeros.
    const int64_t fracCount = scale > 0 ? scale - fracLow : 0;
    const int64_t intCount = n > std::max<int64_t>(scale, 0) ? n - std::max<int64_t>(scale, 0) : 0;
    const int64_t zeros = scale < 0 ? -scale : 0;
    // The unpacking writes every digit it is asked for: the arrays are not
    // zero-filled first (only the integer part's trailing zeros are).
    const auto unpack = [&](size_t low, size_t count, uint32_t* out) {
        tv::limb::UnpackRange(v, digitType, low, count, out);
    };
    const size_t all = static_cast<size_t>(fracCount + intCount);
    size_t written = 0;
    if (fracCount > 0) {
        r->fracDigits = ExtremNumber::AllocDigitsForWrite(static_cast<size_t>(fracCount));
        WriteDigits(static_cast<size_t>(fracLow), static_cast<size_t>(fracCount), r->fracDigits, written, all, unpack);
        r->fracCount = static_cast<uint32_t>(fracCount);
    }
    if (intCount > 0) {
        r->intDigits = ExtremNumber::AllocDigitsForWrite(static_cast<size_t>(intCount + zeros));
        WriteDigits(static_cast<size_t>(std::max<int64_t>(scale, 0)), static_cast<size_t>(intCount), r->intDigits,
                    written, all, unpack);
        if (zeros > 0) std::memset(r->intDigits + intCount, 0, static_cast<size_t>(zeros) * sizeof(NumberDigit));
        r->intCount = static_cast<uint32_t>(intCount + zeros);
    }
    r->sign = sign;
    DigitKernels::DelNulls(r.get());
    return r.release();
}

// The counterpart of FromLimbs for decimal chunks. The scale must not be negative: no zeros are
// appended here, and scale is used as a digit position. DelNulls is not needed, since the integer
// part starts at the top digit and the fraction ends at a non-zero one.
ExtremNumber* FromChunks(const std::vector<uint64_t>& v, int64_t scale, int32_t sign) {
    std::unique_ptr<ExtremNumber> r(new ExtremNumber());
    r->digitType = 0;
    const int64_t n = static_cast<int64_t>(tv::limb::ChunkDigitCount(v));
    // This return also protects the search below: with at least one digit, a non-zero chunk
    // exists, so v[k] is in range and the division by 10 comes to an end.
    if (n == 0) return r.release();
    // The lowest non-zero digit: the fraction ends there.
    int64_t low = 0;
    size_t k = 0;
    while (k < v.size() && v[k] == 0) ++k;
    low = static_cast<int64_t>(k * tv::limb::kChunkDigits);
    for (uint64_t x = v[k]; x % 10 == 0; x /= 10) ++low;
    // When the lowest non-zero digit lies at or above the point, the minimum is scale itself and
    // the fraction comes out empty: 1200 with scale 2 has low = 2 and no fraction digits.
    const int64_t fracLow = std::min(low, scale);
    const int64_t fracCount = scale - fracLow;
    const int64_t intCount = n > scale ? n - scale : 0;
    const auto unpack = [&](size_t low, size_t count, uint32_t* out) { tv::limb::ChunksToCells(v, low, count, out); };
    const size_t all = static_cast<size_t>(fracCount + intCount);
    size_t written = 0;
    if (fracCount > 0) {
        r->fracDigits = ExtremNumber::AllocDigitsForWrite(static_cast<size_t>(fracCount));
        WriteDigits(static_cast<size_t>(fracLow), static_cast<size_t>(fracCount), r->fracDigits, written, all, unpack);
        r->fracCount = static_cast<uint32_t>(fracCount);
    }
    if (intCount > 0) {
        r->intDigits = ExtremNumber::AllocDigitsForWrite(static_cast<size_t>(intCount));
        WriteDigits(static_cast<size_t>(scale), static_cast<size_t>(intCount), r->intDigits, written, all, unpack);
        r->intCount = static_cast<uint32_t>(intCount);
    }
    r->sign = sign;
    return r.release();
}

// Adds in 64 bits, as two 32-bit counts can pass their own range, and holds the result at
// INT32_MAX.
int32_t TotalDigits(const ExtremNumber* x) {
    uint64_t t = static_cast<uint64_t>(x->intCount) + x->fracCount;
    return t > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) ? std::numeric_limits<int32_t>::max()
                                                                          : static_cast<int32_t>(t);
}

// Normal means no zero at the outer ends: none leading the integer part, none ending the fraction.
// 100 and 0.001 are normal, 012 and 1.50 are not. Looking at the two end cells is enough, so the
// test does not depend on the length.
bool IsNormal(const ExtremNumber* x) {
    if (x->sign == 0) return x->intCount == 0 && x->fracCount == 0;
    if (x->intCount > 0 && (!x->intDigits || x->intDigits[0] == 0)) return false;
    if (x->fracCount > 0 && (!x->fracDigits || x->fracDigits[x->fracCount - 1] == 0)) return false;
    return x->intCount > 0 || x->fracCount > 0;
}

// Copies only when it must. The result is either x or the copy owned by holder, so it is valid as
// long as both are, and the caller does not delete it.
const ExtremNumber* NormalView(const ExtremNumber* x, std::unique_ptr<ExtremNumber>& holder) {
    if (IsNormal(x)) return x;
    holder.reset(NormalCopy(x));
    return holder.get();
}

namespace {
// Non-zero digits of x, counting up to two; *first receives the first one.
int NonZeroDigits(const ExtremNumber* x, uint32_t* first) {
    int n = 0;
    const auto scan = [&n, first](const NumberDigit* d, size_t count) {
        // The count n runs on from the integer part into the fraction, and the scan ends at the
        // second non-zero digit: callers need to tell one from more, not the full number.
        for (size_t i = 0; n < 2; ++i) {
            i += DigitPrimitives::FirstNonZeroCell(d + i, count - i);
            if (i >= count) return;
            if (n++ == 0) *first = d[i];
        }
    };
    if (x->intCount > 0) scan(x->intDigits, x->intCount);
    if (x->fracCount > 0) scan(x->fracDigits, x->fracCount);
    return n;
}
}  // namespace

// Goes by the digits and not the sign alone, so a number with a sign but nothing but zero cells is
// zero too, as is null. The exponent plays no part.
bool IsZeroValue(const ExtremNumber* x) {
    if (!x || x->sign == 0) return true;
    // One non-zero cell decides; a normalised number's leading cell is one.
    if (x->intCount > 0 &&
        (x->intDigits[0] != 0 || DigitPrimitives::FirstNonZeroCell(x->intDigits, x->intCount) < x->intCount))
        return false;
    return x->fracCount == 0 || DigitPrimitives::FirstNonZeroCell(x->fracDigits, x->fracCount) == x->fracCount;
}

// The digit count is a quick filter: exactly one non-zero digit, and that a 1. It does not settle
// the place, as 100 passes it as well, so the comparison with a real unit decides; its answer 1 is
// taken as equal.
bool IsUnitValue(const ExtremNumber* x, int32_t sign) {
    if (!x || x->sign != sign) return false;
    uint32_t first = 0;
    if (NonZeroDigits(x, &first) != 1 || first != 1) return false;
    std::unique_ptr<ExtremNumber> unit(NewUnit(sign, x->digitType));
    return DigitPrimitives::Compare(x, unit.get()) == 1;
}

void Trace(const char* line) {
    if (ExtSettingsInForce().OutputErrors) g_ErrorTryInfo.AddLine(line);
}

// Puts the text of a in place of the first [%] and that of b in place of the first {%}; a null
// number leaves the slot empty. The settings are tested first because writing out a long number is
// costly.
void TraceInit(const char* pattern, const ExtremNumber* a, const ExtremNumber* b) {
    if (!ExtSettingsInForce().OutputErrors) return;
    std::string line(pattern);
    auto put = [&line](const char* slot, const ExtremNumber* x) {
        const size_t at = line.find(slot);
        if (at == std::string::npos) return;
        char* text = x ? DigitPrimitives::ToText(x) : nullptr;
        // The 3 is the length of either slot mark.
        line.replace(at, 3, text ? text : "");
        delete[] text;
    };
    put("[%]", a);
    put("{%}", b);
    g_ErrorTryInfo.AddLine(line);
}

bool StopRequested() { return WaitWhilePausedThenStop(); }

KernelStopScope::KernelStopScope() : scope_([] { return WaitWhilePausedThenStop(); }) {}

// Warns before it cuts, so the copy given to the sink still has its digits. The zeros are counted
// in the mantissa without regard to an exponent; CutSumWithWarning counts them in the value. With
// cutTo at 0 or below there is neither a warning nor a cut.
void CutWithWarning(const DigitKernels& lib, ExtremNumber* r, int32_t limit, int32_t cutTo, int32_t textIndex,
                    int32_t opNumber) {
    if (!r || DigitPrimitives::IsEmpty(r)) return;
    if (r->intCount == 0 && cutTo > 0) {
        int32_t z = DigitKernels::CountFractionLeadingZeros(r);
        if (z > limit) {
            if (KernelReportSink* sink = GetKernelReportSink())
                sink->AddWarning(kWarningPrecisionCut, textIndex, lib.currentFormulaLine,
                                 DigitPrimitives::CopyNumber(r), opNumber >= 0 ? opNumber : z + limit);
        }
    }
    if (cutTo > 0) {
        DigitPrimitives::CutValueFraction(r, static_cast<uint32_t>(cutTo));
        DigitKernels::DelNulls(r);
    }
}

// Cuts the value view * B^e to n fraction digits by lowering the view's counts; the shared digit
// arrays are not written. 1.2345 with e = 1 and n = 2 keeps 3 fraction digits, 1.234. An n of 0
// means no cut.
void CutViewAtValuePoint(DigitView& view, int64_t* e, uint32_t n) {
    ExtremNumber* v = view.get();
    // Exponents beyond a quarter of the 64-bit range are left alone, which keeps the sums with n
    // and drop below from overflowing.
    if (n == 0 || *e > INT64_MAX / 4 || *e < INT64_MIN / 4) return;
    // Mantissa fraction digits above the cut: n + e (negative: the cut
    // stands that many places inside the integer part).
    const int64_t keep = static_cast<int64_t>(n) + *e;
    if (keep >= static_cast<int64_t>(v->fracCount)) return;
    if (keep >= 0) {
        v->fracCount = static_cast<uint32_t>(keep);
        return;
    }
    // The cut falls inside the integer part: 123.45 with e = -3 and n = 2 has keep = -1, so the
    // fraction and the 3 go, and 12 with e = -2 remains, which is 0.12.
    v->fracCount = 0;
    const int64_t drop = -keep;
    // Nothing lies above the cut. The counts become 0 but the sign stays, so the result has to be
    // recognised by IsZeroValue and not by its sign.
    if (drop >= static_cast<int64_t>(v->intCount)) {
        v->intCount = 0;
        return;
    }
    // The leading digits stay where they are; the units digit moves up.
    v->intCount -= static_cast<uint32_t>(drop);
    *e += drop;
}

// Runs the alignment on copies that are then dropped, so a and b stay as they are, and does so
// only while error output is on.
void AlignmentTrace(const ExtremNumber* a, const ExtremNumber* b, int32_t operation) {
    if (!ExtSettingsInForce().OutputErrors) return;
    std::unique_ptr<ExtremNumber> ca(DigitPrimitives::CopyNumber(a)), cb(DigitPrimitives::CopyNumber(b));
    DigitPrimitives::ChangeMantissas(ca.get(), cb.get(), operation);
}

ExtremNumber* CopyWithExponent(const ExtremNumber* view, int64_t e, bool asNumber) {
    ExtremNumber* r = PlainCopy(view);
    SetSumExponent(r, e, asNumber);
    return r;
}

// Counts the zeros between the point and the first non-zero digit of the value, exponent included.
// 0.05 with exponent -3 has top = -2, so top + e = -5 and the answer is 4, as in 0.00005. The
// answer is -1 for zero, for a value of 1 or more and for an exponent out of range.
int64_t ValueFractionZeros(const ExtremNumber* x) {
    if (!x || x->sign == 0) return -1;
    int64_t e = 0;
    if (!ExponentOf(x, &e)) return -1;
    // The position of the leading digit in the mantissa (units digit 0).
    int64_t top = 0;
    if (x->intCount > 0) {
        // Takes the first integer cell as the leading digit, so x must have no leading zeros
        // there.
        top = static_cast<int64_t>(x->intCount) - 1;
    } else {
        const size_t first = DigitPrimitives::FirstNonZeroCell(x->fracDigits, x->fracCount);
        if (first >= x->fracCount) return -1;
        top = -static_cast<int64_t>(first) - 1;
    }
    if (e > INT64_MAX / 4 || e < INT64_MIN / 4 || top + e >= 0) return -1;
    return -(top + e) - 1;
}

// Sets the exponent after moving the trailing zeros of a whole mantissa into it: 1200 with e = 3
// becomes 12 with e = 5, and with e = -2 it becomes plain 12. With e = 0 the zeros stay, so 1200
// is not turned into an exponent form.
void SetSumExponent(ExtremNumber* x, int64_t e, bool asNumber) {
    if (e != 0 && x->sign != 0 && x->fracCount == 0 && x->intCount > 1) {
        uint32_t zeros = 0;
        while (zeros < x->intCount - 1 && x->intDigits[x->intCount - 1 - zeros] == 0) ++zeros;
        if (zeros > 0) {
            const uint32_t n = x->intCount - zeros;
            // The shorter array is allocated and filled before the old one is freed, so running
            // out of memory leaves x whole. The old one is freed here, hence x must own its
            // digits.
            NumberDigit* kept = ExtremNumber::AllocDigitsForWrite(n);
            std::memcpy(kept, x->intDigits, n * sizeof(NumberDigit));
            ExtremNumber::FreeDigits(x->intDigits);
            x->intDigits = kept;
            x->intCount = n;
            e += zeros;
        }
    }
    SetExponent(x, e, asNumber);
}

// Differs from CutWithWarning in counting the zeros of the value, exponent included. The -1 for a
// value without such zeros stays below any limit from 0 up and raises no warning.
void CutSumWithWarning(const DigitKernels& lib, ExtremNumber* r, int32_t limit, int32_t cutTo, int32_t textIndex) {
    if (!r || DigitPrimitives::IsEmpty(r)) return;
    const int64_t zeros = ValueFractionZeros(r);
    if (zeros > limit && cutTo > 0) {
        if (KernelReportSink* sink = GetKernelReportSink())
            sink->AddWarning(kWarningPrecisionCut, textIndex, lib.currentFormulaLine, DigitPrimitives::CopyNumber(r),
                             static_cast<int32_t>(std::min<int64_t>(zeros + limit, INT32_MAX)));
    }
    CutResultAtValuePoint(r, cutTo);
}

void CutResultAtValuePoint(ExtremNumber* r, int32_t n) {
    if (!r || n <= 0) return;
    const bool hadExponent = r->exponentMode != kMantissaNone;
    int64_t e = 0;
    // The form of the exponent is noted before the cut, which may change it, so that it can be set
    // again in the same form.
    const bool asNumber = r->exponentMode == kMantissaExtreme;
    DigitPrimitives::CutAtValuePoint(r, static_cast<uint32_t>(n));
    DigitKernels::DelNulls(r);
    // Setting the exponent anew moves the zeros that the cut left at the end of a whole mantissa
    // into it. A result that has lost its exponent is left plain.
    if (hadExponent && r->exponentMode != kMantissaNone && ExponentOf(r, &e)) SetSumExponent(r, e, asNumber);
}

// Asks whether the digits, once written out in place, stay within kMaxDigitCount on each side of
// the point. An exponent that cannot be read counts as not fitting.
bool FitsWithoutExponent(const ExtremNumber* x) {
    if (!x || x->exponentMode == kMantissaNone || IsZeroValue(x)) return true;
    ValueSpan span;
    return SpanOf(x, &span) && span.IntegerDigits() <= kMaxDigitCount && span.FractionDigits() <= kMaxDigitCount;
}


namespace {
// Moves the digits by the exponent e until none is left in it; false when
// the exponent does not fit an int or a place stays in it.
bool MoveExponentIntoDigits(ExtremNumber* x, int64_t e) {
    // MoveMantissa takes a 32-bit distance; a larger exponent is refused before any digit moves.
    if (e < INT32_MIN || e > INT32_MAX) return false;
    // A move by exactly the leading zeros of a pure fraction leaves one
    // place in the exponent (MoveMantissa): a second move takes it.
    for (int moves = 0; moves < 3 && e != 0; ++moves) {
        DigitPrimitives::MoveMantissa(x, static_cast<int32_t>(e), true);
        if (!ExponentOf(x, &e)) return false;
    }
    return e == 0;
}
}  // namespace

// Writes the exponent out into the digits, keeping the value. The tests up front refuse without
// touching x, but a move that fails later may already have shifted digits; a caller that needs the
// original works on a copy, as PlainValue does.
bool FoldExponent(ExtremNumber* x) {
    if (!x || x->exponentMode == kMantissaNone) return true;
    int64_t e = 0;
    if (!ExponentOf(x, &e) || !FitsWithoutExponent(x)) return false;
    if (!IsZeroValue(x)) {
        if (!MoveExponentIntoDigits(x, e)) return false;
    }
    SetExponent(x, 0, false);
    DigitKernels::DelNulls(x);
    return true;
}

// A looser limit for numbers that are long themselves: not the cells but the zeros added as
// padding must stay within kMaxDigitCount. 1.5 with exponent 3 takes 4 cells for 2 significant
// digits, so 2 count.
bool FoldExponentKeepingDigits(ExtremNumber* x) {
    if (FoldExponent(x)) return true;
    ValueSpan span;
    if (!SpanOf(x, &span)) return false;
    const int64_t cells = span.IntegerDigits() + span.FractionDigits();
    const int64_t significant = span.top - span.low + 1;
    if (cells - significant > static_cast<int64_t>(kMaxDigitCount)) return false;
    int64_t e = 0;
    // The exponent is read afresh, because the failed FoldExponent above may have moved part of it
    // already.
    if (!ExponentOf(x, &e) || !MoveExponentIntoDigits(x, e)) return false;
    SetExponent(x, 0, false);
    DigitKernels::DelNulls(x);
    return true;
}

// Hands back x itself when there is no exponent or when it cannot be folded, so the caller must
// still be ready for an exponent. A folded copy belongs to holder and lives as long as it does.
const ExtremNumber* PlainValue(const ExtremNumber* x, std::unique_ptr<ExtremNumber>& holder) {
    if (!x || x->exponentMode == kMantissaNone) return x;
    std::unique_ptr<ExtremNumber> c(DigitPrimitives::CopyNumber(x));
    if (!FoldExponent(c.get())) return x;
    holder = std::move(c);
    return holder.get();
}

void OneIntegerDigit(ExtremNumber* x) {
    if (!x || IsZeroValue(x)) return;
    DigitKernels::DelNulls(x);
    // The leading digit becomes the integer digit: a move past the zeros
    // of a pure fraction and its first digit.
    const int64_t k = x->intCount > 0 ? 1 - static_cast<int64_t>(x->intCount)
                                      : static_cast<int64_t>(DigitPrimitives::FirstNonZeroCell(x->fracDigits, x->fracCount)) + 1;
    // A negative k moves digits behind the point, a positive one brings them before it: 123.4 has
    // k = -2 and becomes 1.234 with exponent 2, and 0.0012 has k = 3 and becomes 1.2 with exponent
    // -3. DelNulls had to run first, since k counts from the leading digit.
    if (k != 0 && k >= INT32_MIN && k <= INT32_MAX) DigitPrimitives::MoveMantissa(x, static_cast<int32_t>(k), true);
    DigitKernels::DelNulls(x);
}

// Leaves zero and a number that already has an exponent alone. A single integer digit such as 5
// needs no move, so it stays without an exponent even when asNumber is set.
void ToExponentForm(ExtremNumber* x, bool asNumber) {
    if (!x || x->exponentMode != kMantissaNone || IsZeroValue(x)) return;
    OneIntegerDigit(x);
    int64_t e = 0;
    if (asNumber && x->exponentMode == kMantissaNormal && ExponentOf(x, &e)) SetExponent(x, e, true);
}

// Finds the places of the highest and lowest non-zero digits of the value, units at 0, without
// moving a digit. 0.0120 with exponent 5 has top = -2 and low = -3 in the mantissa, so 3 and 2 in
// the value, 1200. False for zero and for an exponent too large to add safely; *s is then not
// written.
bool SpanOf(const ExtremNumber* x, ValueSpan* s) {
    if (!x || x->sign == 0) return false;
    int64_t e = 0;
    if (!ExponentOf(x, &e) || e > INT64_MAX / 4 || e < INT64_MIN / 4) return false;
    const uint32_t ni = x->intDigits ? x->intCount : 0, nf = x->fracDigits ? x->fracCount : 0;
    // Positions in the mantissa: its units digit at 0.
    int64_t top = 0, low = 0;
    uint32_t lead = 0;
    while (lead < ni && x->intDigits[lead] == 0) ++lead;
    NumberDigit leading = 0;
    if (lead < ni) {
        top = static_cast<int64_t>(ni - 1 - lead);
        leading = x->intDigits[lead];
    } else {
        const size_t first = DigitPrimitives::FirstNonZeroCell(x->fracDigits, nf);
        if (first >= nf) return false;
        top = -static_cast<int64_t>(first) - 1;
        leading = x->fracDigits[first];
    }
    uint32_t last = nf;
    while (last > 0 && x->fracDigits[last - 1] == 0) --last;
    if (last > 0) {
        low = -static_cast<int64_t>(last);
    } else {
        uint32_t zeros = 0;
        while (zeros < ni && x->intDigits[ni - 1 - zeros] == 0) ++zeros;
        // Without a non-zero fraction digit the lowest one lies in the integer part, above its
        // trailing zeros: 1200 gives low = 2.
        low = zeros;
    }
    s->top = top + e;
    s->low = low + e;
    // B^k as the kernels take a power of the base: k >= 1 or k <= -2
    // (IsPowerOfBase; 1 and B^-1 are not).
    s->powerOfBase = top == low && leading == 1 && (s->top >= 1 || s->top <= -2);
    return true;
}

}  // namespace tv::digits::kern
