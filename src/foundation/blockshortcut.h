// The calling thread's shortcut to the back end its memory type selects.
//
// Most blocks a thread asks for come from the same place as its last one:
// a script's run makes and releases small short-lived blocks through
// operator new and delete in the owner heap its memory type selects, and
// threads without a memory type take every block from the runtime heap.
// Finding that place (the thread's memory-type stack, its top owner, the
// owner's heap, the thread's cache entry of it) costs more than handing out
// the block, so a thread keeps what it found last, with the selection epoch
// it found it in: the heap, its cache entry and the thread's row of the
// owner's counters, or that the runtime heap serves.
//
// Every change that could alter what an allocation of some thread selects,
// or whether a heap may be cached (memory types pushed or popped for another
// thread, thread heaps and default types set, an owner's heap made, retired
// or detached, bypasses and test failures set) advances the epoch once it is
// stored: a shortcut of an older epoch is never used, the allocation takes
// the full path, which makes the shortcut anew. A change of the calling
// thread's own memory-type stack (a RuntimeHeapScope, say) drops only that
// thread's shortcut. A shortcut is made only for pool 0 without a bypass,
// while no bypass and no test failure is set anywhere, and serves only what
// the full path would serve from the same place (a heap's cached blocks, or
// a runtime-heap block), so a heap's maximum, the owner's counters and the
// blocks' headers stay as they are.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "foundation/privateheap.h"

struct BlockShortcut {
    uint64_t epoch;          // 0: no shortcut
    PrivateHeap* heap;       // null: the runtime heap serves
    BlockCacheEntry* entry;  // the thread's cache entry of heap (g_runtimeHeapEntry for none)
    HeapCounters::Row* row;  // the thread's row of the owner's counters
    uint8_t backend;         // the memory type that selected the heap (2 or 3)
};
// Initial-exec: the foundation is linked into executables only, and the
// shortcut's read needs no call of the dynamic TLS resolver (nor registers
// saved for one).
extern constinit thread_local BlockShortcut t_blockShortcut [[gnu::tls_model("initial-exec")]];
extern std::atomic<uint64_t> g_selectionEpoch;
// The entry of a shortcut to the runtime heap: it holds no block and takes
// none (every class full), so the paths below need no test of their own for
// it.
extern BlockCacheEntry g_runtimeHeapEntry;

inline uint64_t SelectionEpoch() { return g_selectionEpoch.load(std::memory_order_acquire); }
// Called after a change of the kind named above has been stored.
void AdvanceSelectionEpoch();
// The calling thread's shortcut goes (a change that concerns this thread
// alone, or its cache entry emptied).
inline void ForgetShortcut() { t_blockShortcut = BlockShortcut{0, nullptr, nullptr, nullptr, 0}; }
// The runtime heap serves the calling thread while the epoch stays at epoch.
inline void MakeRuntimeShortcut(uint64_t epoch) {
    t_blockShortcut = BlockShortcut{epoch, nullptr, &g_runtimeHeapEntry, nullptr, 0};
}

// A runtime-heap block of size bytes with its header (cxallocator.cpp); null
// when malloc has none.
void* RuntimeHeapBlock(size_t size);

// XAllocTyped and XFreeTyped past the shortcut, for callers that tried it.
void* XAllocTypedFullPath(size_t size, int32_t pool, uint32_t value, bool bypass);
bool XFreeTypedFullPath(void* block);

// A block of size bytes from the calling thread's shortcut, for an
// allocation of pool 0 without a bypass; null when the shortcut cannot
// serve it (none, out of date, too large for the cache, its class empty).
inline void* TakeShortcutBlock(size_t size) {
    BlockShortcut& s = t_blockShortcut;
    if (s.epoch != SelectionEpoch()) return nullptr;
    if (size <= kMaxCachedRequest) {
        const int cls = SmallClassOf(size);
        BlockCacheEntry& e = *s.entry;
        if (BlockHeader* h = e.lists[cls]) {
            e.lists[cls] = static_cast<BlockHeader*>(h->link);
            --e.counts[cls];
            --e.total;
            h->size = size;
            h->link = nullptr;
            h->backend = s.backend;
            PublishHeader(h);
            HeapCounters::CountAllocation(*s.row, size);
            return PayloadOf(h);
        }
    }
    return s.heap ? nullptr : RuntimeHeapBlock(size);
}

// Keeps a released block of the shortcut's heap in the thread's cache; false
// when the block takes the full path (null, not ours, of another heap or
// none, of a large class, its class full, the shortcut out of date).
inline bool GiveShortcutBlock(void* payload) {
    if (!payload) return false;
    BlockHeader* h = HeaderOf(payload);
    BlockShortcut& s = t_blockShortcut;
    if (ReadMagic(h) != kBlockMagic || h->heap != s.heap || s.epoch != SelectionEpoch()) return false;
    const unsigned cls = h->sizeClass;
    BlockCacheEntry& e = *s.entry;
    if (cls >= kCachedClasses || e.counts[cls] >= kCacheMaxPerClass) return false;
    const uint64_t size = h->size;
    h->magic = kFreedMagic;
    h->link = e.lists[cls];
    e.lists[cls] = h;
    ++e.counts[cls];
    ++e.total;
    HeapCounters::CountRelease(*s.row, size);
    return true;
}
