// A batch of reserved calculation-pool threads for one distributed kernel
// operation (split powers, root and logarithm digit searches): the threads
// are reserved at construction (never waiting: what is idle now is what the
// batch gets), each run hands indexed work items to them under a task of
// its own and blocks until all are done, and the destructor parks the
// threads again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "digits/threadpool.h"

class ExtremNumber;
class DigitKernels;

namespace tv::digits {

class PoolBatch {
public:
    // Reserves up to `want` idle threads of `pool` (none when pool is null
    // or want <= 0).
    PoolBatch(ThreadPoolRegistry* pool, int32_t want);
    ~PoolBatch();
    PoolBatch(const PoolBatch&) = delete;
    PoolBatch& operator=(const PoolBatch&) = delete;

    // Reserved threads.
    size_t Size() const { return threads_.size(); }
    bool Empty() const { return threads_.empty(); }

    // Runs work(i) for every i below count and returns when all have run.
    // Item i goes to reserved thread i mod Size() (each thread takes its
    // items in rising order); `kind` is the task kind the records show. A
    // batch without threads runs the items on the calling thread. An
    // exception leaving an item is caught; the result is then false. With
    // callerShares the calling thread takes a share too: the items go round
    // the caller first, then the threads.
    bool Run(size_t count, int32_t kind, const std::function<void(size_t)>& work, bool callerShares = false);
    // The same with the items taken one after another by whoever is free:
    // the calling thread and the batch's threads draw the next item from a
    // common counter, so a thread that starts late (or never gets a
    // processor) leaves its share to the others instead of holding the batch
    // up. Items run in no fixed order and on no fixed thread.
    bool RunShared(size_t count, int32_t kind, const std::function<void(size_t)>& work);

private:
    ThreadPoolRegistry* pool_ = nullptr;
    std::vector<int32_t> threads_;
};

// The comparison a digit search makes: the radicand or argument x against
// the power of the candidate with digit d at the searched position: -1 x is
// smaller, 0 equal, +1 x is greater. The power rises with d. It sets the
// digit in the candidate it is given (each thread passes its own copy).
using DigitCompare = std::function<int(ExtremNumber* candidate, uint64_t d)>;

struct DigitSearchResult {
    uint64_t digit = 0;  // the largest d in the range whose power does not exceed x; the range's low end when none
    bool found = false;  // some d of the range has a power not above x
};

// Bisection over [lo, hi] on the candidate. map (when given and the range
// has at most 65536 values) receives per tried value 0 (x smaller), 1
// (equal) or 2 (x greater). Ends early on the stop flag with what it has.
DigitSearchResult SearchDigitRange(ExtremNumber* candidate, uint64_t lo, uint64_t hi, const DigitCompare& compare,
                                   std::vector<uint8_t>* map);

// The same digit over [0, base - 1], found with the batch's threads.
// Method 0: passes in which every thread raises one candidate digit (kind
// 4), narrowing the interval to the pair of candidates that brackets x. Method 1: every
// thread searches a sub-range (kind subRangeKind); the digit is the result
// of the highest sub-range that found one. Each thread works on its own
// copy of the candidate; the candidate itself is not changed.
uint64_t PooledDigitSearch(PoolBatch& batch, const ExtremNumber* candidate, uint64_t base, int32_t method,
                           int32_t subRangeKind, const DigitCompare& compare);

// The kernel object's pool while its pool use is switched on for the given group
// (null otherwise or when the pool has no threads).
ThreadPoolRegistry* KernelPool(const DigitKernels& lib, bool groupOn);

}  // namespace tv::digits
