// The sums and products of script values over the calculation pool: the
// terms are handed out in pairs, each pool thread adds or multiplies its
// pair with the value operators, and the partial results are paired again
// on the pool threads until one value remains (the pairing itself is the
// pool's, digits/threadpool.cpp). Cost: that of the arithmetic, spread
// over the reserved threads, plus a pass per batch of terms.
#include "funclib/pooledreduce.h"

#include <algorithm>

#include "digits/kernelhooks.h"
#include "digits/threadpool.h"
#include "foundation/threadlock.h"
#include "funclib/xfunclib.h"
#include "numbers/xnumber.h"

namespace tv::funclib {

namespace {

bool StopFlag() { return tv::digits::KernelRunFlags().stop.load(std::memory_order_acquire); }

// The pool's view of XNumber terms: left op right as a new value, and the
// release of a value.
PoolReduction MakeReduction(double op) {
    PoolReduction r;
    r.combine = [op](void* left, void* right) -> void* {
        return XNumber::Calculate(*static_cast<XNumber*>(left), *static_cast<XNumber*>(right), op);
    };
    r.release = [](void* value) { delete static_cast<XNumber*>(value); };
    return r;
}

const PoolReduction& SumReduction() {
    static const PoolReduction r = MakeReduction(kOpAdd);
    return r;
}

const PoolReduction& ProductReduction() {
    static const PoolReduction r = MakeReduction(kOpMultiply);
    return r;
}

}  // namespace

XNumber* PooledReduce(ThreadPoolRegistry& pool, const std::vector<const XNumber*>& termsIn, bool product,
                      int32_t threads, bool recordCallerSlot) {
    if (threads <= 0) return nullptr;
    std::vector<const XNumber*> terms;
    terms.reserve(termsIn.size());
    for (const XNumber* t : termsIn)
        if (t) terms.push_back(t);
    // Never waits for a thread: what is idle now is what the caller gets.
    const std::vector<int32_t> claimed = pool.ReserveThreads(threads);
    if (claimed.empty()) return nullptr;

    auto neutral = [product] {
        auto* x = new XNumber();
        *x = product ? 1 : 0;
        return x;
    };
    const int32_t termKind = product ? kPoolTaskProductTerms : kPoolTaskSumTerms;
    const PoolReduction& reduction = product ? ProductReduction() : SumReduction();
    ThreadTask task;
    if (recordCallerSlot) {
        const int32_t slot = MainLock.CurrentSlot();
        task.callerSlot = slot < 0 ? 0 : slot;
    }

    XNumber* prev = nullptr;
    size_t next = 0;
    bool stopped = false;
    if (terms.empty()) prev = neutral();
    while (next < terms.size()) {
        if (StopFlag()) {
            stopped = true;
            break;
        }
        const size_t items = terms.size() - next + (prev ? 1 : 0);
        const size_t n = std::min(claimed.size(), (items + 1) / 2);
        task.taskId = pool.NewTaskId();
        task.threadCount = static_cast<int32_t>(n);
        pool.AddTask(&task);
        std::vector<int32_t> used;
        for (size_t j = 0; j < n; ++j) {
            XNumber* a;
            if (j == 0 && prev) {
                a = prev;
                prev = nullptr;
            } else {
                a = new XNumber(*terms[next++]);
            }
            XNumber* b = next < terms.size() ? new XNumber(*terms[next++]) : neutral();
            pool.HandTask(claimed[j], task.taskId, termKind, [&](PoolThreadInfo& r) {
                r.values[0] = a;
                r.values[1] = b;
                r.finalValue = nullptr;
                r.reduction = &reduction;
                r.task = &task;
            });
            used.push_back(claimed[j]);
        }
        pool.Launch(used);
        pool.WaitForThreads(used);
        pool.RemoveTask(&task);

        // Take the pass's result; everything else left in the records (after a
        // stop) is freed here.
        XNumber* result = nullptr;
        std::vector<XNumber*> leftovers;
        pool.WithLock([&] {
            for (int32_t i : used) {
                PoolThreadInfo* r = pool.ThreadUnlocked(i);
                if (!r) continue;
                auto* final = static_cast<XNumber*>(r->finalValue);
                if (final && !result)
                    result = final;
                else if (final)
                    leftovers.push_back(final);
                for (void* v : r->values)
                    if (v) leftovers.push_back(static_cast<XNumber*>(v));
                r->finalValue = r->values[0] = r->values[1] = nullptr;
                r->task = nullptr;
                r->reduction = nullptr;
            }
        });
        for (XNumber* v : leftovers) delete v;
        if (!result || StopFlag()) {
            delete result;
            stopped = true;
            break;
        }
        prev = result;
    }
    pool.ReleaseThreads(claimed);
    if (stopped && !prev) prev = neutral();
    return prev;
}

}  // namespace tv::funclib

XNumber* XFuncLib::PooledSeries(const std::vector<const XNumber*>& terms, bool product) {
    ThreadPoolRegistry* registry = ThreadPool();
    if (!registry || !libOptions.UsingThreads || !libOptions.IsFuncThreads || registry->PoolThreadCount() == 0)
        return nullptr;
    // The sums record the calling thread's slot in their task; the products
    // do not.
    return tv::funclib::PooledReduce(*registry, terms, product, libOptions.FuncThreads, !product);
}
