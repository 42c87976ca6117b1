// Block reallocation strategies: see reallocstrategy.h.
//
// Each call reallocates the whole array (the arrays grow by one element per
// call), so the cost per call is one resize or one move of the block.
#include "foundation/reallocstrategy.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "foundation/cxallocator.h"
#include "foundation/privateheap.h"
#include "foundation/sysinfo.h"
#include "foundation/threadstatus.h"
#include "platform/memorypages.h"

namespace {

// Attempts on the process heap for one request. NewBlock uses this count while moved_ is false and
// the smaller one once a move has succeeded.
constexpr int kFirstCallHeapTries = 2500;
constexpr int kLaterCallHeapTries = 40;
// Large-page mappings are tried this often before the strategy gives up.
constexpr int kLargePageTries = 3;

std::atomic<uint32_t> g_failMask{0};

// Both routines consult the same mask: 0b101 makes stores 0 and 2 fail, for new blocks and for
// resizes in place.
bool StoreFails(int store) { return (g_failMask.load(std::memory_order_relaxed) & (1u << store)) != 0; }

// For example, 5000 rounded to 4096 gives 8192. Sanitizer builds compile out the only caller,
// hence maybe_unused.
[[maybe_unused]] size_t RoundUp(size_t v, size_t to) { return to == 0 ? v : (v + to - 1) / to * to; }

// Created on first use and never deleted, so no destructor at exit can pull memory from under
// blocks still held.
PrivateHeap& ReallocProcessHeap() {
    static PrivateHeap* heap = new PrivateHeap(size_t{1} << 20, 0);
    return *heap;
}

struct Tracked {
    int store;
    size_t size;    // bytes asked for
    size_t mapped;  // bytes of a store-5 mapping
};

// One escalating allocator with its own lock, current store and block table. The strategy only
// rises, until Reset; blocks made earlier stay in their old store until they are next resized,
// which moves them to the current one.
class Routine {
public:
    explicit Routine(bool grid) : grid_(grid) {}

    void* Realloc(GridReallocState* state, void* block, size_t size) {
        RuntimeHeapScope runtimeHeap;  // the block table lives for the whole process
        std::lock_guard<std::mutex> g(mutex_);
        // The editor passes a null state, which is safe because it is dereferenced only for the
        // grid. Each grid brings its own store-2 heap, while all editor arrays share one.
        PrivateHeap** heapSlot = grid_ ? &state->heap : &editorHeap_;
        // With rowCount 3 a move copies at most 60 bytes; the editor has no such limit.
        const size_t copyLimit = grid_ ? static_cast<size_t>(state->rowCount) * kGridRowBytes : SIZE_MAX;
        for (;;) {
            if (strategy_ == 5 && largeMinimum_ == 0) {
                size_t large = 0;
                if (grid_)
                    large = LargePageSize() != 0 ? LargePageSize() : 4096;
                else if (SystemVersionCode() > 8)
                    large = LargePageSize();
                // Never 0: the block size is rounded to it below.
                largeMinimum_ = static_cast<uint32_t>(large != 0 ? large : SystemPageSize());
            }
            // Counts one page beyond the whole pages in size, so with 4096-byte pages a request of
            // 8192 counts 3. The count is taken before the attempt and includes requests that then
            // fail.
            if (strategy_ == 5) {
                pagesLastCall_ = static_cast<uint32_t>(size / SystemPageSize() + 1);
                pagesTotal_ += pagesLastCall_;
            }
            bool raiseTwice = false;
            // A failed attempt leaves the old block allocated and tracked, so the next store can
            // still copy from it.
            if (void* p = Try(block, size, copyLimit, heapSlot, raiseTwice)) return p;
            strategy_ += raiseTwice ? 2 : 1;
            if (strategy_ > 5) {
                // The strategy stays at the last store, so later calls try large pages again. The
                // caller still owns the old block after this null.
                strategy_ = 5;
                return nullptr;
            }
        }
    }

    void Free(GridReallocState* state, void* block) {
        if (!block) return;
        RuntimeHeapScope runtimeHeap;
        std::lock_guard<std::mutex> g(mutex_);
        PrivateHeap** heapSlot = grid_ ? &state->heap : &editorHeap_;
        Release(block, heapSlot);
    }

    int32_t StoreOf(const void* block) {
        std::lock_guard<std::mutex> g(mutex_);
        auto it = blocks_.find(block);
        // Unlike Lookup, an untracked block is reported as unknown, not as store 0.
        return it == blocks_.end() ? -1 : it->second.store;
    }

    ReallocRoutineState State() {
        std::lock_guard<std::mutex> g(mutex_);
        return {strategy_, moved_, largeMinimum_, pagesTotal_, pagesLastCall_, largeAllocations_};
    }

    void Reset() {
        std::lock_guard<std::mutex> g(mutex_);
        // The block table and the editor's private heap are kept; only the escalation state and
        // the page counters start over.
        strategy_ = 0;
        moved_ = false;
        largeMinimum_ = 0;
        pagesTotal_ = pagesLastCall_ = largeAllocations_ = 0;
    }

private:
    // The store and size of a block; a block not handed out here is the
    // caller's first malloc block.
    Tracked Lookup(void* block) {
        if (!block) return {0, 0, 0};
        auto it = blocks_.find(block);
        if (it != blocks_.end()) return it->second;
        // The size asked for is unknown here, so the usable size bounds the copy. Store 0 makes
        // the block resizable with realloc and releasable with free.
        return {0, malloc_usable_size(block), 0};
    }

    void* NewBlock(int store, size_t size, PrivateHeap** heapSlot, bool firstCall, size_t& mapped) {
        mapped = 0;
        if (StoreFails(store)) return nullptr;
        switch (store) {
        case 0:
        case 3:
        // malloc(0) may return null, which would look like exhaustion and raise the strategy, so
        // at least one byte is requested.
        case 4: return std::malloc(size == 0 ? 1 : size);
        case 1: {
            const int tries = firstCall ? kFirstCallHeapTries : kLaterCallHeapTries;
            for (int i = 0; i < tries; ++i) {
                if (void* p = ReallocProcessHeap().Allocate(size, kMemoryProcessHeap)) return p;
                // Another attempt is worthwhile only if the working set could be enlarged;
                // otherwise the loop ends early and the caller moves to the next store.
                if (!EnlargeWorkingSet()) break;
                ReallocProcessHeap().Compact();
            }
            return nullptr;
        }
        case 2: {
            if (!*heapSlot) {
                *heapSlot = new PrivateHeap(kReallocPrivateHeapBytes, kReallocPrivateHeapBytes);
                // Try has already passed firstCall by value and sets moved_ again when the move
                // succeeds, so this reset lasts only if the allocation below fails.
                moved_ = false;
            }
            return (*heapSlot)->Allocate(size, kMemoryPrivateHeap);
        }
        case 5: return NewLargePageBlock(size, mapped);
        default: return nullptr;
        }
    }

    void* NewLargePageBlock(size_t size, size_t& mapped) {
#if defined(__SANITIZE_ADDRESS__)
        // Runtime-heap blocks in sanitizer builds, so the leak checker scans them.
        mapped = 0;
        ++largeAllocations_;
        return std::malloc(size == 0 ? 1 : size);
#else
        // largeMinimum_ is nonzero by now, because Realloc sets it before any attempt at store 5.
        // The rounded length is recorded in mapped, since unmapping needs it and not the size
        // asked for.
        const size_t bytes = RoundUp(size == 0 ? 1 : size, largeMinimum_);
        for (int i = 0; i < kLargePageTries; ++i) {
            void* p = tv::platform::MapHugePages(bytes);
            if (p) {
                mapped = bytes;
                ++largeAllocations_;
                return p;
            }
        }
        return nullptr;
#endif
    }

    void ReleaseTracked(void* block, const Tracked& t, PrivateHeap** heapSlot) {
        switch (t.store) {
        case 0:
        case 3:
        case 4: std::free(block); break;
        case 1: ReallocProcessHeap().Free(block); break;
        case 2:
            if (*heapSlot) (*heapSlot)->Free(block);
            break;
        case 5:
            // A zero length marks a store-5 block that came from malloc, as in sanitizer builds.
            if (t.mapped != 0)
                tv::platform::UnmapPages(block, t.mapped);
            else
                std::free(block);
            break;
        default: break;
        }
    }

    void Release(void* block, PrivateHeap** heapSlot) {
        // The entry is copied before the erase, because the store and mapped length are still
        // needed to release the memory.
        Tracked t = Lookup(block);
        blocks_.erase(block);
        ReleaseTracked(block, t, heapSlot);
    }

    void* Try(void* block, size_t size, size_t copyLimit, PrivateHeap** heapSlot, bool& raiseTwice) {
        const int store = strategy_;
        const Tracked old = Lookup(block);
        // Resize in place when the block already lives in this store.
        if (block && old.store == store && store != 5) {
            // Resizing in place bypasses NewBlock, so the test mask has to be checked here too.
            if (StoreFails(store)) {
                if (store == 0) moved_ = false;
                // A failed resize in the private heap goes from store 2 straight to 4. A failed
                // new block in store 2 leaves raiseTwice false and goes to 3.
                if (store == 2) raiseTwice = true;
                return nullptr;
            }
            void* p = nullptr;
            switch (store) {
            case 0:
            case 3:
            // realloc with size 0 may free the block and return null, which would be taken for a
            // failure with the old block still valid.
            case 4: p = std::realloc(block, size == 0 ? 1 : size); break;
            case 1:
                for (int i = 0; i < kLaterCallHeapTries && !p; ++i) {
                    p = ReallocProcessHeap().Reallocate(block, size);
                    if (!p && !EnlargeWorkingSet()) break;
                }
                break;
            case 2:
                p = *heapSlot ? (*heapSlot)->Reallocate(block, size) : nullptr;
                if (!p) raiseTwice = true;
                break;
            default: break;
            }
            if (!p) {
                // Leaving store 0 clears moved_, so the first move into the process heap gets the
                // larger number of attempts.
                if (store == 0) moved_ = false;
                return nullptr;
            }
            // After a move the old address is no longer ours. A stale entry would give a later
            // block at that address the wrong store and size.
            if (p != block) blocks_.erase(block);
            blocks_[p] = {store, size, 0};
            return p;
        }
        // Otherwise move it here: a zero-filled new block with the old
        // contents (never more than the old block holds), the old block
        // released by the store that holds it.
        size_t mapped = 0;
        void* p = NewBlock(store, size, heapSlot, !moved_, mapped);
        if (!p) {
            if (store == 0) moved_ = false;
            return nullptr;
        }
        std::memset(p, 0, size);
        if (block) {
            // Three bounds apply: with 100 old bytes, 120 new ones and 3 grid rows, 60 bytes are
            // copied and the other 60 stay zero.
            size_t copy = old.size < size ? old.size : size;
            if (copy > copyLimit) copy = copyLimit;
            std::memcpy(p, block, copy);
            // Must follow the copy. The old block's own entry decides how it is released, which
            // may be a different store from the one just used.
            Release(block, heapSlot);
        }
        if (store != 5) moved_ = true;
        blocks_[p] = {store, size, mapped};
        return p;
    }

    const bool grid_;
    std::mutex mutex_;
    int32_t strategy_ = 0;
    bool moved_ = false;
    uint32_t largeMinimum_ = 0;
    uint32_t pagesTotal_ = 0;
    uint32_t pagesLastCall_ = 0;
    uint32_t largeAllocations_ = 0;
    PrivateHeap* editorHeap_ = nullptr;
    std::map<const void*, Tracked> blocks_;
};

// Editor and grid escalate independently, as each has its own Routine. Neither is destroyed, so
// their tables outlive static destruction.
Routine& EditorRoutine() {
    static Routine* routine = new Routine(false);
    return *routine;
}

Routine& GridRoutine() {
    static Routine* routine = new Routine(true);
    return *routine;
}

}  // namespace

void* XRealloc(void* block, size_t size) { return EditorRoutine().Realloc(nullptr, block, size); }
void XReallocFree(void* block) { EditorRoutine().Free(nullptr, block); }

void* XReallocRows(GridReallocState* grid, void* block, size_t size) {
    // Without a state there is no heap slot or row count to work with; block is left untouched.
    if (!grid) return nullptr;
    return GridRoutine().Realloc(grid, block, size);
}

void XReallocRowsFree(GridReallocState* grid, void* block) {
    if (!grid) return;
    GridRoutine().Free(grid, block);
}

void ReleaseGridReallocState(GridReallocState* grid) {
    if (!grid) return;
    // The block table is not updated here, so blocks of this grid in store 2 must go through
    // XReallocRowsFree first. Clearing the pointer makes a repeated call harmless and lets a later
    // store-2 request create a new heap.
    delete grid->heap;
    grid->heap = nullptr;
}

ReallocRoutineState XReallocState() { return EditorRoutine().State(); }
ReallocRoutineState XReallocRowsState() { return GridRoutine().State(); }
int32_t XReallocStoreOf(const void* block) { return EditorRoutine().StoreOf(block); }
int32_t XReallocRowsStoreOf(const void* block) { return GridRoutine().StoreOf(block); }

void SetReallocFailureMaskForTest(uint32_t mask) { g_failMask.store(mask); }

void ResetReallocRoutinesForTest() {
    EditorRoutine().Reset();
    GridRoutine().Reset();
}
