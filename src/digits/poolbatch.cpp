// Reserved pool threads of one distributed kernel operation: reservation,
// the hand-off of indexed work items under a task id of their own, the
// blocking wait and the parking of the threads at the end.
#include "digits/poolbatch.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>

#include "digits/digitkernels.h"
#include "digits/digitprimitives.h"
#include "digits/kernelhooks.h"
#include "foundation/cxallocator.h"
#include "foundation/threadlock.h"

namespace tv::digits {

namespace {

// Fills task for registering: a new id for `used` pool threads, with the
// calling thread's lock slot.
void OpenTask(ThreadPoolRegistry& pool, ThreadTask& task, size_t used) {
    task.taskId = pool.NewTaskId();
    task.threadCount = static_cast<int32_t>(used);
    const int32_t slot = MainLock.IsInitialized() ? MainLock.CurrentSlot() : 0;
    task.callerSlot = slot < 0 ? 0 : slot;
}

}  // namespace

ThreadPoolRegistry* KernelPool(const DigitKernels& lib, bool groupOn) {
    if (!groupOn || !lib.LibInForce().UsingThreads) return nullptr;
    ThreadPoolRegistry* pool = lib.ThreadPool();
    return pool && pool->PoolThreadCount() > 0 ? pool : nullptr;
}

PoolBatch::PoolBatch(ThreadPoolRegistry* pool, int32_t want) : pool_(pool) {
    if (pool_ && want > 0) threads_ = pool_->ReserveThreads(want);
}

PoolBatch::~PoolBatch() {
    if (pool_ && !threads_.empty()) pool_->ReleaseThreads(threads_);
}

bool PoolBatch::Run(size_t count, int32_t kind, const std::function<void(size_t)>& work, bool callerShares) {
    if (count == 0) return true;
    std::atomic<bool> ok{true};
    std::atomic<bool> outOfMemory{false};
    auto guarded = [&](size_t i) {
        try {
            work(i);
        } catch (const std::bad_alloc&) {
            ok.store(false, std::memory_order_relaxed);
            outOfMemory.store(true, std::memory_order_relaxed);
        } catch (...) {
            ok.store(false, std::memory_order_relaxed);
        }
    };
    // The caller's computation cannot go on without the memory an item
    // lacked: it fails as if its own allocation had failed (the threads
    // are back first).
    auto raise = [&] {
        if (outOfMemory.load()) throw badmemory_alloc(0);
    };
    const size_t shift = callerShares ? 1 : 0;
    const size_t used = std::min(threads_.size(), count - std::min(count, shift));
    if (used == 0) {
        for (size_t i = 0; i < count; ++i) guarded(i);
        raise();
        return ok.load();
    }
    const size_t workers = used + shift;
    std::vector<int32_t> batch(threads_.begin(), threads_.begin() + static_cast<std::ptrdiff_t>(used));
    ThreadTask task;
    OpenTask(*pool_, task, used);
    RegisteredTask registered(*pool_, task);
    for (size_t j = 0; j < used; ++j) {
        pool_->HandTask(batch[j], task.taskId, kind, [&, j](PoolThreadInfo& r) {
            r.task = &task;
            r.call = [&, j] {
                for (size_t i = j + shift; i < count; i += workers) guarded(i);
            };
        });
    }
    pool_->Launch(batch);
    if (callerShares)
        for (size_t i = 0; i < count; i += workers) guarded(i);
    pool_->WaitForThreads(batch);
    pool_->WithLock([&] {
        for (int32_t i : batch)
            if (PoolThreadInfo* r = pool_->ThreadUnlocked(i)) r->task = nullptr;
    });
    raise();
    return ok.load();
}

bool PoolBatch::RunShared(size_t count, int32_t kind, const std::function<void(size_t)>& work) {
    if (count == 0) return true;
    std::atomic<bool> ok{true};
    std::atomic<bool> outOfMemory{false};
    std::atomic<size_t> next{0};
    auto drain = [&] {
        for (size_t i = next.fetch_add(1, std::memory_order_relaxed); i < count;
             i = next.fetch_add(1, std::memory_order_relaxed)) {
            try {
                work(i);
            } catch (const std::bad_alloc&) {
                ok.store(false, std::memory_order_relaxed);
                outOfMemory.store(true, std::memory_order_relaxed);
            } catch (...) {
                ok.store(false, std::memory_order_relaxed);
            }
        }
    };
    // As in Run: an item that lacked memory fails the caller's computation.
    auto raise = [&] {
        if (outOfMemory.load()) throw badmemory_alloc(0);
    };
    // The caller takes items too: with one item, or no thread, it alone.
    const size_t used = std::min(threads_.size(), count - 1);
    if (used == 0) {
        drain();
        raise();
        return ok.load();
    }
    std::vector<int32_t> batch(threads_.begin(), threads_.begin() + static_cast<std::ptrdiff_t>(used));
    ThreadTask task;
    OpenTask(*pool_, task, used);
    RegisteredTask registered(*pool_, task);
    for (size_t j = 0; j < used; ++j) {
        pool_->HandTask(batch[j], task.taskId, kind, [&](PoolThreadInfo& r) {
            r.task = &task;
            r.call = drain;
        });
    }
    pool_->Launch(batch);
    drain();
    pool_->WaitForThreads(batch);
    pool_->WithLock([&] {
        for (int32_t i : batch)
            if (PoolThreadInfo* r = pool_->ThreadUnlocked(i)) r->task = nullptr;
    });
    raise();
    return ok.load();
}

DigitSearchResult SearchDigitRange(ExtremNumber* candidate, uint64_t lo, uint64_t hi, const DigitCompare& compare,
                                   std::vector<uint8_t>* map) {
    DigitSearchResult out;
    out.digit = lo;
    const bool keepMap = map && hi >= lo && hi - lo < 65536;
    if (map) map->assign(keepMap ? hi - lo + 1 : 0, 0);
    uint64_t a = lo, b = hi;
    while (a <= b) {
        if (WaitWhilePausedThenStop()) break;
        const uint64_t mid = a + (b - a) / 2;
        const int cmp = compare(candidate, mid);
        if (keepMap) (*map)[mid - lo] = static_cast<uint8_t>(cmp + 1);
        if (cmp >= 0) {
            out.digit = mid;
            out.found = true;
            if (cmp == 0 || mid == b) break;
            a = mid + 1;
        } else {
            if (mid == a) break;
            b = mid - 1;
        }
    }
    return out;
}

uint64_t PooledDigitSearch(PoolBatch& batch, const ExtremNumber* candidate, uint64_t base, int32_t method,
                           int32_t subRangeKind, const DigitCompare& compare) {
    if (base == 0) return 0;
    const uint64_t threads = std::max<uint64_t>(1, std::min<uint64_t>(batch.Size(), base));
    using Owned = std::unique_ptr<ExtremNumber>;
    if (method == 1) {
        const uint64_t stride = (base - 1) / threads + 1;
        const size_t ranges = static_cast<size_t>((base + stride - 1) / stride);
        std::vector<DigitSearchResult> results(ranges);
        batch.Run(ranges, subRangeKind, [&](size_t j) {
            Owned copy(DigitPrimitives::CopyNumber(candidate));
            const uint64_t lo = j * stride;
            const uint64_t hi = std::min(base - 1, lo + stride - 1);
            results[j] = SearchDigitRange(copy.get(), lo, hi, compare, nullptr);
        });
        for (size_t j = ranges; j-- > 0;)
            if (results[j].found) return results[j].digit;
        return 0;
    }
    // Each pass raises t candidates that cut the interval into t + 1 nearly
    // equal parts (every value when it has no more than t), and keeps the part
    // between the last candidate whose power does not exceed x and the next.
    uint64_t lo = 0, hi = base - 1, best = 0;
    while (lo <= hi) {
        if (WaitWhilePausedThenStop()) break;
        const uint64_t span = hi - lo + 1;
        std::vector<uint64_t> digits;
        if (span <= threads) {
            for (uint64_t d = lo; d <= hi; ++d) digits.push_back(d);
        } else {
            for (uint64_t k = 1; k <= threads; ++k) {
                const uint64_t d =
                    lo + static_cast<uint64_t>((static_cast<unsigned __int128>(span) * k) / (threads + 1));
                if (digits.empty() || d > digits.back()) digits.push_back(d);
            }
        }
        std::vector<int> cmp(digits.size(), -2);
        batch.Run(digits.size(), kPoolTaskPower, [&](size_t k) {
            Owned copy(DigitPrimitives::CopyNumber(candidate));
            cmp[k] = compare(copy.get(), digits[k]);
        });
        if (WaitWhilePausedThenStop()) break;
        size_t last = digits.size();
        for (size_t k = 0; k < digits.size(); ++k)
            if (cmp[k] >= 0) last = k;
        if (last == digits.size()) {  // x lies below every power of the pass
            if (digits[0] == lo) break;
            hi = digits[0] - 1;
            continue;
        }
        best = digits[last];
        if (cmp[last] == 0) break;
        lo = digits[last] + 1;
        if (last + 1 < digits.size()) hi = digits[last + 1] - 1;
    }
    return best;
}

}  // namespace tv::digits
