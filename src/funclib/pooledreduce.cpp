// The sums and products of script values over the calculation pool.
//
// The plain loop folds the terms one by one with the value operators; each
// step copies both values and, for a product, multiplies a growing
// accumulator by one more term, O(n^2) digit work for n terms. The pooled
// form gives every thread a run of consecutive terms of about equal digit
// count, read straight from the callers' numbers (no copies). A sum's thread
// adds the digits into 64-bit lanes, one per digit position, without carries;
// the lanes of all threads are added and carried once. A product's thread
// packs its factors into limbs and multiplies them as a balanced tree; the
// threads' products are multiplied pairwise, a tree again, and the last
// products, fewer than the threads, are each cut into pieces multiplied side
// by side. One conversion back to digits ends the work.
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
// first factor, 1, has the default type, and a product of two types is none).
bool Describe(const std::vector<const ExtremNumber*>& terms, bool product, Shape* shape) {
    *shape = Shape();
    shape->digitType = product || terms.empty() || !terms[0] ? DefaultDigitType() : terms[0]->digitType;
    for (const ExtremNumber* x : terms) {
        if (!x || x->exponentMode != kMantissaNone || x->digitType != shape->digitType) return false;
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

// Runs work(i) for i below count on the batch's threads (on the caller when
// it has none); false when an item stopped or failed.
bool RunOn(tv::digits::PoolBatch& batch, size_t count, int32_t kind, const std::function<bool(size_t)>& work) {
    std::atomic<bool> ok{true};
    const bool ran = batch.Run(count, kind, [&](size_t i) {
        if (!ok.load(std::memory_order_relaxed)) return;
        // Long limb products poll the run's stop and pause on every thread.
        tv::digits::kern::KernelStopScope stopScope;
        try {
            if (!work(i)) ok.store(false);
        } catch (const tv::limb::Stopped&) {
            ok.store(false);
        }
    });
    return ran && ok.load();
}

// A sum in digit lanes: lane i holds the signed sum of the digits at
// position i (B^(i - scale)) of the terms added so far. A digit is below
// 2^32 and a sum has fewer than 2^31 terms, so a lane never leaves 64 bits
// and the terms are added without a carry, without packing and without any
// allocation but the lanes'.
using Lanes = std::vector<int64_t>;

void AddToLanes(Lanes& lanes, const ExtremNumber* x, size_t scale) {
    const int64_t sign = x->sign < 0 ? -1 : 1;
    // Fraction digit j sits at scale - 1 - j, integer digit k (most
    // significant first) at scale + intCount - 1 - k.
    int64_t* at = lanes.data() + scale;
    for (uint32_t j = 0; j < x->fracCount; ++j) at[-1 - static_cast<int64_t>(j)] += sign * x->fracDigits[j];
    at += x->intCount;
    for (uint32_t k = 0; k < x->intCount; ++k) at[-1 - static_cast<int64_t>(k)] += sign * x->intDigits[k];
}

// The number the lanes stand for: one carry pass in base B, and the
// complement when the sum is negative.
ExtremNumber* LanesToNumber(const Lanes& lanes, size_t scale, int32_t digitType) {
    const int64_t base = static_cast<int64_t>(DigitBase(digitType));
    std::vector<NumberDigit> digits;  // least significant first
    digits.reserve(lanes.size() + 12);
    __int128 carry = 0;
    for (size_t i = 0; i < lanes.size() || (carry != 0 && carry != -1); ++i) {
        const __int128 t = (i < lanes.size() ? lanes[i] : 0) + carry;
        __int128 d = t % base;
        if (d < 0) d += base;
        digits.push_back(static_cast<NumberDigit>(d));
        carry = (t - d) / base;
    }
    int32_t sign = 1;
    if (carry < 0) {
        // The sum is D - B^n for the n digits D: its magnitude is B^n - D.
        sign = -1;
        size_t low = 0;
        while (low < digits.size() && digits[low] == 0) ++low;
        if (low == digits.size()) {
            digits.push_back(1);
        } else {
            digits[low] = static_cast<NumberDigit>(base - digits[low]);
            for (size_t i = low + 1; i < digits.size(); ++i) digits[i] = static_cast<NumberDigit>(base - 1 - digits[i]);
        }
    }
    // Most significant first, without leading integer or trailing fraction
    // zeros.
    while (digits.size() < scale) digits.push_back(0);
    size_t top = digits.size();
    while (top > scale && digits[top - 1] == 0) --top;
    size_t bottom = 0;
    while (bottom < scale && digits[bottom] == 0) ++bottom;
    std::vector<NumberDigit> integer(digits.rend() - static_cast<std::ptrdiff_t>(top),
                                     digits.rend() - static_cast<std::ptrdiff_t>(scale));
    std::vector<NumberDigit> fraction;
    if (bottom < scale)
        fraction.assign(digits.rend() - static_cast<std::ptrdiff_t>(scale),
                        digits.rend() - static_cast<std::ptrdiff_t>(bottom));
    auto* r = new ExtremNumber();
    const bool zero = integer.empty() && fraction.empty();
    r->SetDigits(integer.empty() ? nullptr : integer.data(), static_cast<uint32_t>(integer.size()),
                 fraction.empty() ? nullptr : fraction.data(), static_cast<uint32_t>(fraction.size()), zero ? 0 : sign,
                 digitType);
    return r;
}

ExtremNumber* PooledSum(tv::digits::PoolBatch& batch, const std::vector<const ExtremNumber*>& terms,
                        const Shape& shape) {
    const size_t scale = shape.fractionMax;
    uint32_t longest = 0;
    for (const ExtremNumber* x : terms) longest = std::max(longest, x->intCount);
    const size_t width = scale + longest;
    const auto runs = Runs(terms, std::max<size_t>(1, batch.Size()));
    std::vector<Lanes> partial(runs.size());
    const bool ok = RunOn(batch, runs.size(), kPoolTaskSumTerms, [&](size_t j) {
        Lanes& lanes = partial[j];
        lanes.assign(width, 0);
        for (size_t i = runs[j].first; i < runs[j].second; ++i) {
            if (Stopping()) return false;
            if (!tv::digits::kern::IsZeroValue(terms[i])) AddToLanes(lanes, terms[i], scale);
        }
        return true;
    });
    if (!ok) return nullptr;
    Lanes& sum = partial[0];
    for (size_t j = 1; j < partial.size(); ++j)
        for (size_t i = 0; i < width; ++i) sum[i] += partial[j][i];
    return LanesToNumber(sum, scale, shape.digitType);
}

// Product of parts[begin, end) as a balanced tree, into parts[begin].
void TreeProduct(std::vector<Limbs>& parts, size_t begin, size_t end, Radix radix) {
    for (size_t step = 1; begin + step < end; step *= 2)
        for (size_t i = begin; i + step < end; i += 2 * step) {
            parts[i] = tv::limb::Mul(parts[i], parts[i + step], radix);
            Limbs().swap(parts[i + step]);
        }
}

// The limbs a[from, to), trimmed.
Limbs Slice(const Limbs& a, size_t from, size_t to) {
    from = std::min(from, a.size());
    Limbs r(a.begin() + static_cast<std::ptrdiff_t>(from),
            a.begin() + static_cast<std::ptrdiff_t>(std::min(to, a.size())));
    tv::limb::Trim(r);
    return r;
}

// acc += part shifted up by `offset` limbs.
void AddAt(Limbs& acc, const Limbs& part, size_t offset, Radix radix) {
    if (part.empty()) return;
    if (acc.size() < offset) acc.resize(offset, 0);
    Limbs high(acc.begin() + static_cast<std::ptrdiff_t>(offset), acc.end());
    high = high.empty() ? part : tv::limb::Add(high, part, radix);
    acc.resize(offset);
    acc.insert(acc.end(), high.begin(), high.end());
    tv::limb::Trim(acc);
}

// a * b with the batch's threads: a cut into p and b into q pieces (p * q
// threads at most), the p * q partial products side by side, then added at
// their places. Cost per thread about M(n / p, n / q); the additions O(pq n).
bool SplitProduct(tv::digits::PoolBatch& batch, const Limbs& a, const Limbs& b, Radix radix, Limbs* out) {
    const size_t threads = batch.Size();
    if (threads < 2 || std::min(a.size(), b.size()) < SplitLimbs()) {
        *out = tv::limb::Mul(a, b, radix);
        return true;
    }
    size_t p = threads, q = 1;
    for (size_t qq = 2; qq * qq <= threads; ++qq)
        if ((threads / qq) * qq >= p * q) {
            p = threads / qq;
            q = qq;
        }
    const size_t stepA = (a.size() + p - 1) / p, stepB = (b.size() + q - 1) / q;
    std::vector<Limbs> parts(p * q);
    const bool ok = RunOn(batch, p * q, kPoolTaskProductMerge, [&](size_t k) {
        if (Stopping()) return false;
        const size_t i = k / q, j = k % q;
        const Limbs x = Slice(a, i * stepA, (i + 1) * stepA), y = Slice(b, j * stepB, (j + 1) * stepB);
        if (!x.empty() && !y.empty()) parts[k] = tv::limb::Mul(x, y, radix);
        return true;
    });
    if (!ok) return false;
    Limbs sum;
    for (size_t k = 0; k < parts.size(); ++k) AddAt(sum, parts[k], (k / q) * stepA + (k % q) * stepB, radix);
    *out = std::move(sum);
    return true;
}

ExtremNumber* PooledProduct(tv::digits::PoolBatch& batch, const std::vector<const ExtremNumber*>& terms,
                            const Shape& shape) {
    const Radix radix = tv::limb::RadixOf(shape.digitType);
    int32_t sign = 1;
    for (const ExtremNumber* x : terms) {
        if (tv::digits::kern::IsZeroValue(x)) return tv::digits::kern::NewZero(shape.digitType);
        if (x->sign < 0) sign = -sign;
    }
    const auto runs = Runs(terms, std::max<size_t>(1, batch.Size()));
    std::vector<Limbs> partial(runs.size());
    bool ok = RunOn(batch, runs.size(), kPoolTaskProductTerms, [&](size_t j) {
        const size_t begin = runs[j].first, end = runs[j].second;
        std::vector<Limbs> leaves(end - begin);
        for (size_t i = begin; i < end; ++i) {
            if (Stopping()) return false;
            leaves[i - begin] = tv::digits::kern::DigitLimbs(terms[i], 0);
        }
        TreeProduct(leaves, 0, leaves.size(), radix);
        partial[j] = std::move(leaves[0]);
        return true;
    });
    // The threads' products, pairwise, one level at a time: while there are
    // as many pairs as threads each thread takes a pair, then every product
    // is split over all the threads.
    for (size_t step = 1; ok && step < partial.size(); step *= 2) {
        const size_t pairs = (partial.size() - step + 2 * step - 1) / (2 * step);
        if (pairs >= batch.Size()) {
            ok = RunOn(batch, pairs, kPoolTaskProductMerge, [&, step](size_t k) {
                const size_t i = 2 * step * k;
                if (i + step >= partial.size()) return true;
                if (Stopping()) return false;
                partial[i] = tv::limb::Mul(partial[i], partial[i + step], radix);
                Limbs().swap(partial[i + step]);
                return true;
            });
            continue;
        }
        for (size_t i = 0; ok && i + step < partial.size(); i += 2 * step) {
            Limbs product;
            ok = SplitProduct(batch, partial[i], partial[i + step], radix, &product);
            partial[i] = std::move(product);
            Limbs().swap(partial[i + step]);
        }
    }
    if (!ok) return nullptr;
    return tv::digits::kern::FromLimbs(partial[0], static_cast<int64_t>(shape.fractionSum), sign, shape.digitType);
}

XNumber* NewStart(bool product) {
    auto* x = new XNumber();
    *x = product ? 1 : 0;
    return x;
}

}  // namespace

void SetPooledReduceThresholdsForTest(int64_t minimumDigits, int64_t digitsPerThread, size_t splitLimbs) {
    g_minimumForTest.store(minimumDigits);
    g_perThreadForTest.store(digitsPerThread);
    g_splitForTest.store(splitLimbs);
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
    // Too few digits for two threads, or no thread idle: the calling thread
    // does the work alone, still without the loop's copies and growth.
    const int64_t wanted =
        std::max<int64_t>(1, std::min<int64_t>(threads, shape.totalDigits / DigitsPerThread(product)));
    auto batch = std::make_unique<tv::digits::PoolBatch>(wanted >= 2 ? pool : nullptr, static_cast<int32_t>(wanted));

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
