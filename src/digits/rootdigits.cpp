// Digits of a root: the truncated root of a positive number, and the digit
// search of one position (DigitKernels::toRadical, the pool's digit task).
//
// Method: a root with d fraction digits is floor(root(x) * B^d), which is
// the integer m-th root of floor(x * B^(m d)): Newton's iteration on wide
// limbs with precision doubling, and an exact check of the m-th power of
// the result, so every digit is the largest whose candidate raised to the
// index does not exceed the radicand. Cost O(M(n) log m) for n digits of
// root. The one-position search is a bisection over the digit values with
// exact powers: O(log B) powers of the candidate; with the pool on for
// roots the candidate digits or sub-ranges of them are raised on reserved
// pool threads, which finds the same digit.
#include <memory>

#include "digits/cutmark.h"
#include "digits/digitkernels.h"
#include "digits/digitprimitives.h"
#include "digits/digittasks.h"
#include "digits/exactvalue.h"
#include "digits/kernelcommon.h"
#include "digits/kernelhooks.h"
#include "digits/limbpowers.h"
#include "digits/poolbatch.h"
#include "digits/poweroptions.h"

#include <cmath>

using namespace tv::digits;
using tv::limb::Limbs;

namespace tv::digits::exact {

int CompareExact(const ExactValue& a, const ExactValue& b) {
    if (a.sign != b.sign) return a.sign < b.sign ? -1 : 1;
    if (a.sign == 0) return 0;
    const int64_t s = std::min(a.scale, b.scale);
    Limbs x = MulPowB(a.digits, a.scale - s, a.type);
    Limbs y = MulPowB(b.digits, b.scale - s, b.type);
    int c = tv::limb::Compare(x, y);
    return a.sign < 0 ? -c : c;
}

ExtremNumber* TruncatedRoot(const ExtremNumber* x, uint32_t m, int32_t digits, bool reciprocal) {
    const int32_t type = x->digitType;
    std::unique_ptr<ExtremNumber> holder;
    const ExtremNumber* n = kern::NormalView(x, holder);
    int64_t e = 0;
    if (!kern::ExponentOf(n, &e)) return nullptr;
    const bool exponentForm = n->exponentMode != kMantissaNone && e != 0;
    // value = D * B^s * B^e; e is split into m q + r (0 <= r < m) for an
    // exponent form, and kept whole for a plain number.
    Limbs dl = kern::DigitLimbs(n, 0);
    const int64_t s = -static_cast<int64_t>(n->fracCount);
    int64_t q = 0, r = 0;
    if (exponentForm) {
        const int64_t ee = reciprocal ? -e : e;
        q = ee >= 0 ? ee / m : -((-ee + m - 1) / m);
        r = ee - q * static_cast<int64_t>(m);
    }
    // With a root exponent q above the digits, the first q digits after the
    // mantissa's point are digits of the integer part: the root has at least
    // those, so that no digit of its integer part is missing.
    const int64_t rootDigits = std::max<int64_t>(std::max(0, digits), q);
    if (rootDigits > 64 * exact::kMaxPowerDigits) return nullptr;
    const int64_t md = static_cast<int64_t>(m) * rootDigits;
    if (md > 64 * exact::kMaxPowerDigits) return nullptr;
    Limbs X;
    if (!reciprocal) {
        const int64_t k = s + r + md;
        if (exact::DigitCount(dl, type) + k > 64 * exact::kMaxPowerDigits) return nullptr;
        X = MulPowB(dl, k, type);
    } else {
        // floor(B^(r + md - s) / D)
        const int64_t k = r + md - s;
        if (k > 64 * exact::kMaxPowerDigits) return nullptr;
        if (k < 0) {
            X = {};
        } else {
            X = pw::Div(MulPowB(Limbs{1}, k, type), dl, tv::limb::RadixOf(type));
        }
    }
    bool rootExact = false;
    Limbs R = pw::Root(X, m, tv::limb::RadixOf(type), &rootExact);
    StepDone();
    // An exact root (the radicand held whole and R^m = X) is no cut: a
    // perfect power stays exact.
    const bool whole = !reciprocal && s + r + md >= 0 && rootExact;
    if (!exponentForm || R.empty()) {
        ExtremNumber* out = FromExact(R, -rootDigits, 1, type);
        if (!whole) cut::MarkAtPower(out, -rootDigits);
        return out;
    }
    const int64_t nd = exact::DigitCount(R, type);
    ExtremNumber* out = kern::FromLimbs(R, nd - 1, 1, type);
    if (!whole) cut::Mark(out, nd - 1);  // a unit of the last digit of R
    kern::SetExponent(out, q - rootDigits + nd - 1, n->exponentMode == kMantissaExtreme);
    return out;
}

int32_t CountSeriesStart(int32_t n, int32_t k) {
    auto term = [](int64_t a, int64_t kk, int64_t d) -> int64_t {
        int64_t v = 1;
        for (int64_t i = 0; i <= d && i <= kk; ++i) {
            if (__builtin_mul_overflow(v, kk - i, &v)) return INT64_MAX;
        }
        if (kk > d) {
            for (int64_t i = 0; i < kk - d; ++i)
                if (__builtin_mul_overflow(v, a, &v)) return INT64_MAX;
        }
        return v;
    };
    const int64_t d = n > 0 ? static_cast<int64_t>(std::log(static_cast<double>(n)) / std::log(10.0)) + 1 : 1;
    int64_t rest = n, total = 1, count = 0;
    for (;;) {
        if (rest <= total || rest < 1) break;
        rest -= total;
        ++count;
        int64_t t = term(count, k, d);
        if (t == INT64_MAX || __builtin_add_overflow(total, t, &total)) break;
        if (total < 0) break;
    }
    if (total == rest) ++count;
    return static_cast<int32_t>(count);
}

}  // namespace tv::digits::exact

bool DigitKernels::toRadical(RootDigitTask* task) {
    if (!task || !task->candidate || !task->radicand || !task->index) return false;
    kern::TraceInit("XFuncLib: toRadical ([%], { % }) : init", task->radicand, nullptr);
    ExtremNumber* c = task->candidate;
    const uint64_t base = DigitBase(c->digitType);
    exact::ExactValue ei, ex;
    uint64_t m = 0;
    if (!exact::ToExact(task->index, &ei) || !exact::ToU64(ei, &m) || m == 0 || !exact::ToExact(task->radicand, &ex))
        return false;
    kern::Trace("XFuncLib: toRadical: init values");
    const auto radix = tv::limb::RadixOf(c->digitType);
    const uint32_t position = task->position;
    const int32_t part = task->part;
    // x against the candidate with digit d at the position, raised to the index.
    DigitCompare compare = [&ex, m, radix, position, part](ExtremNumber* cand, uint64_t d) {
        DigitPrimitives::SetDigit(cand, position, static_cast<uint32_t>(d), part);
        exact::ExactValue cv;
        exact::ToExact(cand, &cv);
        exact::ExactValue p{pw::Pow(cv.digits, m, radix), cv.scale * static_cast<int64_t>(m), cv.sign == 0 ? 0 : 1,
                            cand->digitType};
        if (p.digits.empty()) p.sign = 0;
        return exact::CompareExact(ex, p);
    };
    uint64_t digit = 0;
    bool pooled = false;
    if (!task->subRange) {
        if (ThreadPoolRegistry* pool = KernelPool(*this, LibInForce().IsRadicalThreads)) {
            PoolBatch batch(pool, std::max(1, LibInForce().RadicalThreads));
            if (!batch.Empty()) {
                kern::Trace("XFuncLib: toRadical: calculating");
                digit = PooledDigitSearch(batch, c, base, ReadPowerOptions().RadicalThreadMethodType == 1 ? 1 : 0,
                                          kPoolTaskRootDigits, compare);
                kern::Trace("XFuncLib: toRadical: end calculating");
                pooled = true;
            }
        }
    }
    if (!pooled) {
        const uint64_t lo = task->subRange ? task->low : 0;
        const uint64_t hi = task->subRange ? std::min<uint64_t>(task->high, base - 1) : base - 1;
        kern::Trace("XFuncLib: toRadical: calculating");
        digit = SearchDigitRange(c, lo, hi, compare, task->subRange ? &task->comparisons : nullptr).digit;
        kern::Trace("XFuncLib: toRadical: end calculating");
    }
    DigitPrimitives::SetDigit(c, position, static_cast<uint32_t>(digit), part);
    task->digit = digit;
    return true;
}
