// The sums and products of script values over the calculation pool.
//
// The plain loop folds the terms one by one with the value operators; each
// step copies both values and, for a product, multiplies a growing
// accumulator by one more term, O(n^2) digit work for n terms. The pooled
// form reads the callers' numbers where they are (no copies). A sum is cut
// into ranges of digit positions: an item adds the digits of every term
// inside its range into 64-bit lanes and carries them through the range;
// the carries between the ranges follow at the end. A product gives each
// item a run of consecutive factors of about equal digit count, packed
// (base-10^18 chunks for base 10, 2^30 limbs for the binary bases) and
// multiplied as a balanced tree; the runs' products are multiplied
// pairwise, a tree again, and the last products are each cut into pieces
// multiplied side by side. One conversion back to digits ends the work.
//
// The calling thread takes items too, and the items go to whoever is free,
// so a pool thread that starts late holds nothing up; pool threads join only
// as far as processors are idle when the reduction starts (a thread woken on
// a busy machine waits for a processor while the others wait for it).
//
// Identical to the plain loop to the digit: the pooled form only runs where
// no step of either order cuts or warns (extreme numbers on, every term an
// extreme number of one digit type without exponent, the fraction
// lengths within the cut limits or the cut switch off, no value limit), so
// every partial result is exact and the order of the steps cannot show. The
// first and the last step are the plain loop's own (start op first term, and
// everything before the last term op the last term), so the result carries
// exactly what the loop's last step gives: the kernels read their operands'
// values only.
//
// Where the pool cannot help (small totals, the pool off) the plain loop
// runs. Terms too short to share among threads, or no idle thread, leave the
// same work to the calling thread: the lanes and the tree alone save the
// loop's copies and, for a product, its quadratic growth.
#include "funclib/pooledreduce.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>

#include "digits/decimalproduct.h"
#include "digits/digitkernels.h"
#include "digits/digitsettings.h"
#include "digits/kernelcommon.h"
#include "digits/kernelhooks.h"
#include "digits/limbmath.h"
#include "digits/poolbatch.h"
#include "digits/threadpool.h"
#include "funclib/libconstants.h"
#include "funclib/xfunclib.h"
#include "numbers/numberoptions.h"
#include "numbers/xnumber.h"
#include "platform/processes.h"

namespace tv::funclib {

namespace {

using tv::limb::Limbs;
using tv::limb::Radix;
using Owned = std::unique_ptr<XNumber>;

// Below these totals the plain loop is as fast: a sum is one linear pass,
// and waking threads costs tens of microseconds.
constexpr int64_t kDefaultSumMinimum = 50000;
constexpr int64_t kDefaultProductMinimum = 2000;
// Each thread is worth waking for this many digits: a sum adds a digit in
// about a nanosecond, a product's tree works far longer per digit.
constexpr int64_t kDefaultSumDigitsPerThread = 250000;
constexpr int64_t kDefaultProductDigitsPerThread = 100000;
std::atomic<int64_t> g_minimumForTest{0};
std::atomic<int64_t> g_perThreadForTest{0};
std::atomic<uint64_t> g_runs{0};
// Below this many limbs in the shorter factor one product is not split.
constexpr size_t kDefaultSplitLimbs = 2000;
std::atomic<size_t> g_splitForTest{0};

size_t SplitLimbs() {
    const size_t t = g_splitForTest.load(std::memory_order_relaxed);
    return t > 0 ? t : kDefaultSplitLimbs;
}

int64_t MinimumDigits(bool product) {
    const int64_t t = g_minimumForTest.load(std::memory_order_relaxed);
    return t > 0 ? t : (product ? kDefaultProductMinimum : kDefaultSumMinimum);
}

int64_t DigitsPerThread(bool product) {
    const int64_t t = g_perThreadForTest.load(std::memory_order_relaxed);
    return t > 0 ? t : (product ? kDefaultProductDigitsPerThread : kDefaultSumDigitsPerThread);
}

bool Stopping() { return tv::digits::WaitWhilePausedThenStop(); }

int64_t Digits(const ExtremNumber* x) { return static_cast<int64_t>(x->intCount) + x->fracCount; }

// What the terms look like, and whether the pooled form is sure to give the
// plain loop's digits.
struct Shape {
    int32_t digitType = 0;
    int64_t totalDigits = 0;
    uint64_t fractionSum = 0;  // of every term: the fraction of the whole product
    uint32_t fractionMax = 0;  // of every term: the fraction of every partial sum
    bool negative = false;     // a term below zero: a sum's steps subtract too
};

// The shape of extreme numbers; false unless all are plain numbers (no
// exponent) of one digit type, the default one for a product (the loop's
// first factor, 1, has the default type, and a product of two types is none),
// none of them cut (the loop's kernels carry a cut to the result).
bool Describe(const std::vector<const ExtremNumber*>& terms, bool product, Shape* shape) {
    *shape = Shape();
    shape->digitType = product || terms.empty() || !terms[0] ? DefaultDigitType() : terms[0]->digitType;
    for (const ExtremNumber* x : terms) {
        if (!x || x->exponentMode != kMantissaNone || x->digitType != shape->digitType || x->cut) return false;
        shape->totalDigits += Digits(x);
        shape->fractionSum += x->fracCount;
        shape->fractionMax = std::max(shape->fractionMax, x->fracCount);
        if (x->sign < 0) shape->negative = true;
    }
    return true;
}

// No step of any order cuts or warns: every partial result is exact. A sum's
// partial sums have at most the longest fraction (a step of two signs is a
// subtraction, with a cut of its own), a product's partial products at most
// the fractions of all its factors.
bool CutFree(const Shape& shape, bool product, const DigitKernels& lib) {
    if (lib.SettingsInForce().DelMoreExist == 0) return true;
    int32_t limit = product ? lib.ExtInForce().DelMoreMuch : lib.ExtInForce().SummExact;
    if (!product && shape.negative) limit = std::min(limit, lib.ExtInForce().SubtractExact);
    if (limit < 0) return false;
    return product ? shape.fractionSum <= static_cast<uint64_t>(limit)
                   : shape.fractionMax <= static_cast<uint32_t>(limit);
}

// Whether the pooled form is sure to give the plain loop's digits: extreme
// numbers on (doubles round by the order), no value limit (the loop's first
// step clamps to it), every term a plain extreme number of one type, no cut.
bool ExactInAnyOrder(const std::vector<const XNumber*>& terms, bool product, const DigitKernels& lib, Shape* shape) {
    const NumberOptions& options = NumberOptionsInForce();
    if (!options.EnableExtNumber) return false;
    if (options.UseMaxLimit && options.LimitMaxNumber) return false;
    std::vector<const ExtremNumber*> numbers;
    numbers.reserve(terms.size());
    for (const XNumber* t : terms) {
        if (!t || t->type != XNumber::TypeExtNumber || !t->extNumber) return false;
        numbers.push_back(t->extNumber);
    }
    return Describe(numbers, product, shape) && CutFree(*shape, product, lib);
}

// Consecutive runs of about equal digit count, at most `parts` of them.
std::vector<std::pair<size_t, size_t>> Runs(const std::vector<const ExtremNumber*>& terms, size_t parts) {
    int64_t total = 0;
    for (const ExtremNumber* x : terms) total += Digits(x) + 1;
    std::vector<std::pair<size_t, size_t>> out;
    size_t begin = 0;
    int64_t done = 0;
    for (size_t p = 0; p < parts && begin < terms.size(); ++p) {
        const int64_t goal = total * static_cast<int64_t>(p + 1) / static_cast<int64_t>(parts);
        size_t end = begin;
        while (end < terms.size() && (done < goal || end == begin)) done += Digits(terms[end++]) + 1;
        if (p + 1 == parts) end = terms.size();
        out.emplace_back(begin, end);
        begin = end;
    }
    return out;
}

// Runs work(i) for i below count, the items shared out as they come among
// the batch's threads and the calling thread (a thread that starts late
// leaves its items to the others); false when an item stopped or failed.
bool RunShared(tv::digits::PoolBatch& batch, size_t count, int32_t kind, const std::function<bool(size_t)>& work) {
    std::atomic<bool> ok{true};
    const bool ran = batch.RunShared(count, kind, [&](size_t i) {
        if (!ok.load(std::memory_order_relaxed)) return;
        tv::digits::kern::KernelStopScope stopScope;
        try {
            if (!work(i)) ok.store(false);
        } catch (const tv::limb::Stopped&) {
            ok.store(false);
        }
    });
    return ran && ok.load();
}

// Digit positions of a sum per item of work: enough that an item outweighs
// handing it out, few enough that the items spread over the threads.
constexpr size_t kSumItemColumns = 16384;
std::atomic<size_t> g_sumItemColumnsForTest{0};

size_t SumItemColumns() {
    const size_t t = g_sumItemColumnsForTest.load(std::memory_order_relaxed);
    return t > 0 ? t : kSumItemColumns;
}

// d = t mod B in 0..B-1 and the carry (t - d) / B, for the five bases.
struct Carry {
    int64_t base;
    int shift;  // log2 of a power-of-two base, 0 for base 10
    explicit Carry(int32_t digitType) : base(static_cast<int64_t>(DigitBase(digitType))) {
        shift = digitType == 0 ? 0 : __builtin_ctzll(static_cast<uint64_t>(base));
    }
    // Splits t into its digit (returned) and *carry.
    int64_t Split(int64_t t, int64_t* carry) const {
        if (shift) {
            *carry = t >> shift;  // arithmetic shift: the floor for negative t
            return t & (base - 1);
        }
        int64_t q = t / 10, d = t - 10 * q;
        if (d < 0) {
            d += 10;
            --q;
        }
        *carry = q;
        return d;
    }
};

// The sum of the terms (plain numbers of one digit type, signs of their
// own): the digit positions are cut into ranges, and each item adds the
// digits of every term inside its range into 64-bit lanes and carries them
// through its range with a carry in of 0; the carries between the ranges
// follow one after another at the end, most of them ending in the first
// digit they reach. Every position is touched by one thread only, and the
// lanes of all items together are one position wide (not one per thread).
ExtremNumber* PooledSum(tv::digits::PoolBatch& batch, const std::vector<const ExtremNumber*>& terms,
                        const Shape& shape) {
    const size_t scale = shape.fractionMax;
    uint32_t longest = 0;
    for (const ExtremNumber* x : terms) longest = std::max(longest, x->intCount);
    const size_t width = scale + longest;
    const Carry carry(shape.digitType);
    // A lane holds at most (terms) x (B - 1) in magnitude, below 2^63 for
    // fewer than 2^31 terms; with its carry it stays in 64 bits.
    const size_t participants = batch.Size() + 1;
    const size_t columns = SumItemColumns();
    const size_t items = std::max<size_t>(1, std::min(4 * participants, (width + columns - 1) / columns));
    std::vector<size_t> edge(items + 1);
    for (size_t j = 0; j <= items; ++j) edge[j] = width * j / items;
    // Position p (from the lowest fraction digit up) at index p.
    std::unique_ptr<NumberDigit[]> digits(new NumberDigit[width + 1]);
    std::vector<int64_t> carryOut(items, 0);
    const bool ok = RunShared(batch, items, kPoolTaskSumTerms, [&](size_t j) {
        const size_t p0 = edge[j], p1 = edge[j + 1];
        std::vector<int64_t> lanes(p1 - p0, 0);
        int64_t* lane = lanes.data() - p0;  // lane[p] for p in [p0, p1)
        for (const ExtremNumber* x : terms) {
            if (Stopping()) return false;
            if (tv::digits::kern::IsZeroValue(x)) continue;
            const int64_t sign = x->sign < 0 ? -1 : 1;
            // Fraction digit k sits at scale - 1 - k, integer digit k at
            // scale + intCount - 1 - k.
            const size_t fracLow = scale - x->fracCount, intHigh = scale + x->intCount;
            for (size_t p = std::max(p0, fracLow), e = std::min(p1, scale); p < e; ++p)
                lane[p] += sign * x->fracDigits[scale - 1 - p];
            for (size_t p = std::max(p0, scale), e = std::min(p1, intHigh); p < e; ++p)
                lane[p] += sign * x->intDigits[intHigh - 1 - p];
        }
        int64_t c = 0;
        for (size_t p = p0; p < p1; ++p) digits[p] = static_cast<NumberDigit>(carry.Split(lane[p] + c, &c));
        carryOut[j] = c;
        return true;
    });
    if (!ok) return nullptr;
    // The carries between the ranges, from the lowest up.
    std::vector<NumberDigit> high;  // digits above the width, least significant first
    int64_t c = 0;
    for (size_t j = 0; j < items; ++j) {
        for (size_t p = edge[j]; p < edge[j + 1] && c != 0; ++p)
            digits[p] = static_cast<NumberDigit>(carry.Split(static_cast<int64_t>(digits[p]) + c, &c));
        c += carryOut[j];
    }
    while (c != 0 && c != -1) high.push_back(static_cast<NumberDigit>(carry.Split(c, &c)));
    const size_t total = width + high.size();
    auto at = [&](size_t p) -> NumberDigit& { return p < width ? digits[p] : high[p - width]; };
    int32_t sign = 1;
    if (c < 0) {
        // The sum is D - B^total for the digits D: its magnitude is B^total - D.
        sign = -1;
        size_t low = 0;
        while (low < total && at(low) == 0) ++low;
        if (low == total) {
            high.push_back(1);
        } else {
            at(low) = static_cast<NumberDigit>(carry.base - at(low));
            for (size_t p = low + 1; p < total; ++p) at(p) = static_cast<NumberDigit>(carry.base - 1 - at(p));
        }
    }
    const size_t size = width + high.size();
    size_t top = size;
    while (top > scale && at(top - 1) == 0) --top;
    size_t bottom = 0;
    while (bottom < scale && at(bottom) == 0) ++bottom;
    auto* r = new ExtremNumber();
    r->digitType = shape.digitType;
    if (top > scale) {
        r->intCount = static_cast<uint32_t>(top - scale);
        r->intDigits = ExtremNumber::AllocDigitsForWrite(r->intCount);
        for (size_t k = 0; k < r->intCount; ++k) r->intDigits[k] = at(top - 1 - k);
    }
    if (bottom < scale) {
        r->fracCount = static_cast<uint32_t>(scale - bottom);
        r->fracDigits = ExtremNumber::AllocDigitsForWrite(r->fracCount);
        for (size_t k = 0; k < r->fracCount; ++k) r->fracDigits[k] = at(scale - 1 - k);
    }
    r->sign = r->intCount + r->fracCount == 0 ? 0 : sign;
    return r;
}

// The integers of a product: base-10^18 chunks for base 10 (the chunk
// product of decimalproduct.h, no conversion at each node), 2^30 limbs on
// GMP for the binary bases.
struct ChunkArith {
    using Num = tv::limb::Chunks;
    static constexpr size_t kLimbsPerElement = 2;  // a chunk holds two 10^9 limbs
    Num From(const ExtremNumber* x) const {
        return tv::limb::CellsToChunks(x->intDigits, x->intCount, x->fracDigits, x->fracCount);
    }
    Num Mul(const Num& a, const Num& b) const { return tv::limb::MulChunks(a.data(), a.size(), b.data(), b.size()); }
    // acc += part * 10^(18 offset).
    void AddAt(Num& acc, const Num& part, size_t offset) const {
        if (part.empty()) return;
        if (acc.size() < offset + part.size()) acc.resize(offset + part.size(), 0);
        uint64_t carry = 0;
        size_t i = 0;
        for (; i < part.size() || carry; ++i) {
            if (offset + i >= acc.size()) acc.push_back(0);
            const uint64_t s = acc[offset + i] + (i < part.size() ? part[i] : 0) + carry;
            carry = s >= tv::limb::kChunkBase ? 1 : 0;
            acc[offset + i] = s - (carry ? tv::limb::kChunkBase : 0);
        }
    }
    ExtremNumber* To(const Num& v, int64_t scale, int32_t sign, int32_t) const {
        return tv::digits::kern::FromChunks(v, scale, sign);
    }
};

struct LimbArith {
    using Num = Limbs;
    static constexpr size_t kLimbsPerElement = 1;
    Radix radix;
    Num From(const ExtremNumber* x) const { return tv::digits::kern::DigitLimbs(x, 0); }
    Num Mul(const Num& a, const Num& b) const { return tv::limb::Mul(a, b, radix); }
    void AddAt(Num& acc, const Num& part, size_t offset) const {
        if (part.empty()) return;
        if (acc.size() < offset) acc.resize(offset, 0);
        Num high(acc.begin() + static_cast<std::ptrdiff_t>(offset), acc.end());
        high = high.empty() ? part : tv::limb::Add(high, part, radix);
        acc.resize(offset);
        acc.insert(acc.end(), high.begin(), high.end());
        tv::limb::Trim(acc);
    }
    ExtremNumber* To(const Num& v, int64_t scale, int32_t sign, int32_t type) const {
        return tv::digits::kern::FromLimbs(v, scale, sign, type);
    }
};

template <class Arith>
void TrimNum(typename Arith::Num& v) {
    while (!v.empty() && v.back() == 0) v.pop_back();
}

// The elements a[from, to), trimmed.
template <class Arith>
typename Arith::Num Slice(const typename Arith::Num& a, size_t from, size_t to) {
    from = std::min(from, a.size());
    typename Arith::Num r(a.begin() + static_cast<std::ptrdiff_t>(from),
                          a.begin() + static_cast<std::ptrdiff_t>(std::min(to, a.size())));
    TrimNum<Arith>(r);
    return r;
}

// a * b with the batch's threads and the calling thread: a cut into p and b
// into q pieces, the p * q partial products taken as they come, then added
// at their places. Cost per piece about M(n / p, n / q); the additions
// O(pq n).
template <class Arith>
bool SplitProduct(const Arith& arith, tv::digits::PoolBatch& batch, const typename Arith::Num& a,
                  const typename Arith::Num& b, typename Arith::Num* out) {
    using Num = typename Arith::Num;
    const size_t workers = batch.Size() + 1;
    if (batch.Size() == 0 || std::min(a.size(), b.size()) * Arith::kLimbsPerElement < SplitLimbs()) {
        *out = arith.Mul(a, b);
        return true;
    }
    size_t p = workers, q = 1;
    for (size_t qq = 2; qq * qq <= workers; ++qq)
        if ((workers / qq) * qq >= p * q) {
            p = workers / qq;
            q = qq;
        }
    const size_t stepA = (a.size() + p - 1) / p, stepB = (b.size() + q - 1) / q;
    std::vector<Num> parts(p * q);
    const bool ok = RunShared(batch, p * q, kPoolTaskProductMerge, [&](size_t k) {
        if (Stopping()) return false;
        const size_t i = k / q, j = k % q;
        const Num x = Slice<Arith>(a, i * stepA, (i + 1) * stepA), y = Slice<Arith>(b, j * stepB, (j + 1) * stepB);
        if (!x.empty() && !y.empty()) parts[k] = arith.Mul(x, y);
        return true;
    });
    if (!ok) return false;
    Num sum;
    for (size_t k = 0; k < parts.size(); ++k) arith.AddAt(sum, parts[k], (k / q) * stepA + (k % q) * stepB);
    TrimNum<Arith>(sum);
    *out = std::move(sum);
    return true;
}

template <class Arith>
ExtremNumber* PooledProductOf(const Arith& arith, tv::digits::PoolBatch& batch,
                              const std::vector<const ExtremNumber*>& terms, const Shape& shape, int32_t sign) {
    using Num = typename Arith::Num;
    const size_t workers = batch.Size() + 1;
    const auto runs = Runs(terms, workers);
    std::vector<Num> partial(runs.size());
    // Each run of factors as a balanced tree, the runs taken as they come.
    bool ok = RunShared(batch, runs.size(), kPoolTaskProductTerms, [&](size_t j) {
        const size_t begin = runs[j].first, end = runs[j].second;
        std::vector<Num> leaves(end - begin);
        for (size_t i = begin; i < end; ++i) {
            if (Stopping()) return false;
            leaves[i - begin] = arith.From(terms[i]);
        }
        for (size_t step = 1; step < leaves.size(); step *= 2)
            for (size_t i = 0; i + step < leaves.size(); i += 2 * step) {
                leaves[i] = arith.Mul(leaves[i], leaves[i + step]);
                Num().swap(leaves[i + step]);
            }
        partial[j] = std::move(leaves[0]);
        return true;
    });
    // The runs' products, pairwise, one level at a time: while there are at
    // least as many pairs as workers each takes pairs, then every product
    // is split over all of them.
    for (size_t step = 1; ok && step < partial.size(); step *= 2) {
        const size_t pairs = (partial.size() - step + 2 * step - 1) / (2 * step);
        if (pairs >= workers) {
            ok = RunShared(batch, pairs, kPoolTaskProductMerge, [&, step](size_t k) {
                const size_t i = 2 * step * k;
                if (i + step >= partial.size()) return true;
                if (Stopping()) return false;
                partial[i] = arith.Mul(partial[i], partial[i + step]);
                Num().swap(partial[i + step]);
                return true;
            });
            continue;
        }
        for (size_t i = 0; ok && i + step < partial.size(); i += 2 * step) {
            Num product;
            ok = SplitProduct(arith, batch, partial[i], partial[i + step], &product);
            partial[i] = std::move(product);
            Num().swap(partial[i + step]);
        }
    }
    if (!ok) return nullptr;
    return arith.To(partial[0], static_cast<int64_t>(shape.fractionSum), sign, shape.digitType);
}

ExtremNumber* PooledProduct(tv::digits::PoolBatch& batch, const std::vector<const ExtremNumber*>& terms,
                            const Shape& shape) {
    int32_t sign = 1;
    for (const ExtremNumber* x : terms) {
        if (tv::digits::kern::IsZeroValue(x)) return tv::digits::kern::NewZero(shape.digitType);
        if (x->sign < 0) sign = -sign;
    }
    if (shape.digitType == 0) return PooledProductOf(ChunkArith{}, batch, terms, shape, sign);
    return PooledProductOf(LimbArith{tv::limb::RadixOf(shape.digitType)}, batch, terms, shape, sign);
}

XNumber* NewStart(bool product) {
    auto* x = new XNumber();
    *x = product ? 1 : 0;
    return x;
}

}  // namespace

void SetPooledReduceThresholdsForTest(int64_t minimumDigits, int64_t digitsPerThread, size_t splitLimbs,
                                      size_t sumItemColumns) {
    g_minimumForTest.store(minimumDigits);
    g_perThreadForTest.store(digitsPerThread);
    g_splitForTest.store(splitLimbs);
    g_sumItemColumnsForTest.store(sumItemColumns);
}

uint64_t PooledReduceRunsForTest() { return g_runs.load(); }

XNumber* FoldTerms(XNumber* start, const std::vector<const XNumber*>& terms, size_t first, bool product) {
    Owned acc(start);
    for (size_t i = first; i < terms.size(); ++i) {
        const XNumber* v = terms[i];
        if (!v) continue;
        if (tv::digits::kern::StopRequested()) break;
        Owned next(XNumber::Calculate(*acc, *v, product ? kOpMultiply : kOpAdd));
        if (!next) break;  // stopped inside the operation
        acc = std::move(next);
    }
    return acc.release();
}

XNumber* PooledReduce(ThreadPoolRegistry* pool, const std::vector<const XNumber*>& termsIn, bool product,
                      int32_t threads) {
    DigitKernels* lib = g_pDigitKernels;
    if (!lib || threads <= 0) return nullptr;
    std::vector<const XNumber*> terms;
    terms.reserve(termsIn.size());
    for (const XNumber* t : termsIn)
        if (t) terms.push_back(t);
    // The first and the last step are the loop's own, so at least one term
    // between them.
    if (terms.size() < 3) return nullptr;
    Shape shape;
    if (!ExactInAnyOrder(terms, product, *lib, &shape)) return nullptr;
    if (shape.totalDigits < MinimumDigits(product)) return nullptr;
    // The calling thread works too; pool threads join it for as many of the
    // threads asked for as the digits are worth, and only as far as there
    // are processors idle right now: a thread woken on a busy machine only
    // waits for a processor and holds the others up. Too few digits for two
    // threads, or nothing idle: the calling thread does the work alone,
    // still without the loop's copies and growth.
    const int64_t wanted =
        std::max<int64_t>(1, std::min<int64_t>(threads, shape.totalDigits / DigitsPerThread(product)));
    int64_t helpers = wanted - 1;
    if (g_minimumForTest.load(std::memory_order_relaxed) == 0) {
        const int32_t runnable = tv::platform::RunnableThreadCount();
        if (runnable >= 0)
            helpers = std::min<int64_t>(helpers, std::max<int32_t>(0, tv::platform::OnlineProcessorCount() - runnable));
    }
    auto batch =
        std::make_unique<tv::digits::PoolBatch>(helpers >= 1 ? pool : nullptr, static_cast<int32_t>(helpers));

    // Step one as the loop takes it: start op first term. From here on a
    // way out goes on with the loop itself, so that nothing it reports (an
    // overflow rule's warning) is reported twice.
    Owned first(FoldTerms(NewStart(product), {terms.front()}, 0, product));
    auto plainFromHere = [&] {
        batch.reset();
        return FoldTerms(first.release(), terms, 1, product);
    };
    if (!first || first->type != XNumber::TypeExtNumber || !first->extNumber) return plainFromHere();
    const XNumber* last = terms.back();
    std::vector<const ExtremNumber*> middle;
    middle.reserve(terms.size() - 1);
    middle.push_back(first->extNumber);
    for (size_t i = 1; i + 1 < terms.size(); ++i) middle.push_back(terms[i]->extNumber);
    Shape inner;
    if (!Describe(middle, product, &inner) || !CutFree(inner, product, *lib)) return plainFromHere();

    ExtremNumber* reduced = nullptr;
    try {
        // The calling thread's own limb products poll the stop and pause too.
        tv::digits::kern::KernelStopScope stopScope;
        reduced = product ? PooledProduct(*batch, middle, inner) : PooledSum(*batch, middle, inner);
    } catch (const std::bad_alloc&) {
        reduced = nullptr;
    } catch (const tv::limb::Stopped&) {
        reduced = nullptr;
    }
    // A stop: the loop ends at once with the first step.
    if (!reduced) return plainFromHere();
    batch.reset();
    g_runs.fetch_add(1, std::memory_order_relaxed);
    // The last step as the loop takes it: everything before op last term.
    // For two extreme numbers the value operator is the kernel on copies of
    // both; the kernel reads its operands' values only and changes neither,
    // so it runs on them directly (the copies of a product of a million
    // digits cost more than the multiplication by the last term).
    Owned before(new XNumber());
    before->type = XNumber::TypeExtNumber;
    before->extNumber = reduced;
    ExtremNumber* r =
        product ? lib->Multiplication(reduced, last->extNumber, 0) : lib->Summation(reduced, last->extNumber, 0);
    if (!r) return FoldTerms(before.release(), {last}, 0, product);  // stopped: as the loop has it
    auto* result = new XNumber();
    result->type = XNumber::TypeExtNumber;
    result->extNumber = r;
    return result;
}

}  // namespace tv::funclib

XNumber* XFuncLib::PooledSeries(const std::vector<const XNumber*>& terms, bool product) {
    ThreadPoolRegistry* registry = ThreadPool();
    if (!registry || !LibInForce().UsingThreads || !LibInForce().IsFuncThreads || registry->PoolThreadCount() == 0)
        return nullptr;
    return tv::funclib::PooledReduce(registry, terms, product, LibInForce().FuncThreads);
}
