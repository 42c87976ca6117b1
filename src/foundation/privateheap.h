// Growable heaps over our own arenas, in place of the platform heaps.
//
// Method: memory comes from mapped chunks (platform/memorypages.h; read
// and write, never executable). Small requests are rounded to a size class
// (16-byte steps up to 1 KiB, then four steps per power of two up to 1 MiB)
// and served from a per-class free list or by bumping through the current
// chunk: O(1) per allocation and release. Requests from 64 KiB on get a
// mapping of their own. A released one is kept for the next large blocks
// (a few, up to a cap; the rest go back to the system): a request it holds
// takes it as it is, a larger one takes the largest kept mapping grown by
// the system (its pages carried over, only the added ones new), so an
// array that grows step by step does not touch fresh pages for every
// size it passes through. Kept mappings go when the heap is compacted with
// no block in use, and with the heap. Every block is
// preceded by a BlockHeader that names its heap, so a release always finds
// its heap.
//
// In AddressSanitizer builds (or when asked for) a heap is in block-list
// mode: every block is a malloc block of its own, linked into the heap, so
// the sanitizer sees each block with its own bounds and leaks.
//
// A heap is destroyed whole: when blocks are still in use at that moment it
// is only orphaned and goes when its last block is released, so a late
// release through a block's header never touches freed memory.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

class CXAllocator;
class PrivateHeap;

// The five counters of one heap owner (bytes and blocks in use, allocations,
// releases, bytes allocated in total), kept as four running sums: what is in
// use is what was allocated less what was released, so a block costs two
// additions when made and two when released. The slow path of a heap writes
// the base row under the heap's mutex; a thread serving blocks from its own
// cache writes its own row with plain stores. A reading sums the rows, so
// no allocation takes a lock or a locked instruction for the counters. The
// record is shared by the owner and its heaps (reference counted): a thread
// that still frees a block of a heap whose owner is gone writes into a live
// record.
struct HeapCounters {
    struct alignas(64) Row {
        std::atomic<int64_t> allocations{0};
        std::atomic<int64_t> releases{0};
        std::atomic<int64_t> bytesAllocated{0};
        std::atomic<int64_t> bytesReleased{0};
    };
    // Thread rows: one per thread that uses a heap cache at the same time;
    // threads beyond them take the locked path.
    static constexpr int kThreadRows = 64;

    std::atomic<int32_t> references{1};
    HeapCounters* nextHeld = nullptr;  // a heap's earlier records (see PrivateHeap)
    Row base;
    Row rows[kThreadRows];

    static HeapCounters* Create();
    void Reference() { references.fetch_add(1, std::memory_order_relaxed); }
    void Release();
    int64_t Sum(std::atomic<int64_t> Row::*field) const;
    int64_t BytesInUse() const { return Sum(&Row::bytesAllocated) - Sum(&Row::bytesReleased); }
    int64_t BlocksInUse() const { return Sum(&Row::allocations) - Sum(&Row::releases); }

    // One block of size bytes made or released, in a row only one thread
    // (or the heap's mutex) writes: plain read-modify-writes suffice.
    static void CountAllocation(Row& row, uint64_t size) {
        Add(row.allocations, 1);
        Add(row.bytesAllocated, static_cast<int64_t>(size));
    }
    static void CountRelease(Row& row, uint64_t size) {
        Add(row.releases, 1);
        Add(row.bytesReleased, static_cast<int64_t>(size));
    }

private:
    static void Add(std::atomic<int64_t>& counter, int64_t delta) {
        counter.store(counter.load(std::memory_order_relaxed) + delta, std::memory_order_relaxed);
    }
};

// Precedes every block the memory manager hands out (32 bytes, so the
// payload keeps the 16-byte alignment of malloc).
struct BlockHeader {
    uint64_t size;      // bytes asked for
    PrivateHeap* heap;  // heap of back ends 1-3, null otherwise
    void* link;         // free-list link of a free block
    uint32_t magic;     // kBlockMagic while the block is in use
    uint8_t backend;    // memory type that served the block
    uint8_t sizeClass;  // arena size class, kLargeClass for own mappings
    uint16_t flags;
};
static_assert(sizeof(BlockHeader) == 32, "the header keeps payloads 16-byte aligned");

inline constexpr uint32_t kBlockMagic = 0x5456424Bu;  // "TVBK"
inline constexpr uint32_t kFreedMagic = 0x54564646u;  // "TVFF"

// A block may be released on another thread than the one that made it,
// handed over under a lock the allocator cannot see (Qt's posted-event
// queue, a library's own mutex). The marking of a block in use is its
// header's last write, a release store, and a release reads the magic
// first with an acquire load: the allocator orders the header's making
// before its release by itself. Both compile to plain moves on x86-64.
inline void PublishHeader(BlockHeader* h) {
    std::atomic_ref<uint32_t>(h->magic).store(kBlockMagic, std::memory_order_release);
}
inline uint32_t ReadMagic(const BlockHeader* h) {
    return std::atomic_ref<uint32_t>(const_cast<BlockHeader*>(h)->magic).load(std::memory_order_acquire);
}

inline BlockHeader* HeaderOf(void* payload) { return static_cast<BlockHeader*>(payload) - 1; }
inline void* PayloadOf(BlockHeader* h) { return h + 1; }

class PrivateHeap {
public:
    enum class Mode { Arena, BlockList };
    static constexpr size_t kMinChunk = 64 * 1024;
    static constexpr size_t kMaxChunk = 64 * 1024 * 1024;

    // initialSize: first chunk; maximumSize: 0 = growable without limit.
    PrivateHeap(size_t initialSize, size_t maximumSize, Mode mode);
    PrivateHeap(size_t initialSize, size_t maximumSize);  // default mode of the build
    ~PrivateHeap();
    PrivateHeap(const PrivateHeap&) = delete;
    PrivateHeap& operator=(const PrivateHeap&) = delete;

    static Mode DefaultMode();

    // A block of size bytes with its header filled in (backend given), or
    // null when the memory cannot be had (or the maximum is reached).
    void* Allocate(size_t size, uint8_t backend);
    // Releases a block of this heap. Returns true when the heap was orphaned
    // and this was its last block: the caller then deletes the heap.
    bool Free(void* payload);
    // Grows or shrinks a block, keeping min(old, new) bytes; null on failure
    // (the old block stays valid).
    void* Reallocate(void* payload, size_t size);
    // Gives unused chunks back: with no block in use the heap returns to its
    // first chunk (and gives its kept mappings back).
    void Compact();
    // Gives the kept mappings back (blocks in use or not).
    void ReleaseKept();

    // Owner side. Detach clears the owner; when no block is in use the
    // caller deletes the heap at once (true), else it is orphaned.
    bool DetachOwner();
    void SetOwner(CXAllocator* owner);
    // The counters the heap's blocks count in (the owner's record); the
    // heap holds a reference until it goes. Blocks are cached per thread
    // only while the heap has an owner and counters.
    void SetCounters(HeapCounters* counters);
    // Hands the calling thread's cached blocks of every heap back (a thread
    // that ends does it by itself).
    static void FlushThreadCache();
    // Makes the calling thread's shortcut (blockshortcut.h) to the heap
    // that served payload through the thread's cache, for allocations of
    // memory type backend, valid while the selection epoch stays at epoch
    // (read before the allocation selected its heap). Nothing happens when
    // the heap is not cached by the thread.
    static void MakeShortcut(const void* payload, uint8_t backend, uint64_t epoch);
    // Lets threads cache blocks of this heap although it has no owner (the
    // process heap, which is never deleted).
    void AllowThreadCache();
    // The owner stops using the heap but keeps its record: the owner goes
    // (blocks still in use count for nobody) and, when no block is in use,
    // every chunk is returned.
    void RetireFromOwner();
    // Takes owner on when no block is in use (a retired heap used again).
    bool AdoptIfEmpty(CXAllocator* owner);
    // The first chunk a heap of that initial size maps, and this heap's.
    static size_t FirstChunkFor(size_t initialSize);
    size_t FirstChunk() const { return initialSize_; }
    // The most the heap maps at once (0: no maximum). A lower maximum than
    // the heap maps already lets it grow no further.
    size_t MaximumSize() const { return maximumSize_.load(std::memory_order_relaxed); }
    void SetMaximumSize(size_t maximum);
    // Link of the owner's list of retired heaps (the owner's mutex guards it).
    PrivateHeap* nextRetired = nullptr;
    CXAllocator* Owner() const { return owner_; }

    uint64_t BlocksInUse() const { return blocksInUse_.load(std::memory_order_relaxed); }
    uint64_t BytesInUse() const { return bytesInUse_.load(std::memory_order_relaxed); }
    uint64_t MappedBytes() const { return mappedBytes_.load(std::memory_order_relaxed); }
    bool Orphaned() const { return orphaned_.load(std::memory_order_relaxed); }
    Mode HeapMode() const { return mode_; }

    // The mutex of the heap (held inside every operation); the memory
    // manager holds it while it updates the owner's counters.
    std::mutex& Mutex() { return mutex_; }

    // Test hook: the next mappings fail while set.
    static void FailMappingsForTest(bool fail);

    // Size class helpers (exposed for the tests).
    static int ClassOf(size_t total);
    static size_t ClassSize(int cls);
    static constexpr int kLargeClass = 255;

private:
    struct Chunk {
        Chunk* next;
        size_t bytes;
    };
    struct ListLinks {
        ListLinks* prev;
        ListLinks* next;
    };

    void* AllocateLocked(size_t size, uint8_t backend);
    // The first chunk (and the chunk after a compaction) under a maximum.
    size_t FirstChunkUnder(size_t maximum) const;
    // The thread-cache paths (see privateheap.cpp); null / false when the
    // cache cannot serve.
    void* AllocateCached(size_t size, uint8_t backend);
    bool FreeCached(BlockHeader* h);
    // Under the mutex: up to n blocks of class cls for a thread's cache,
    // counted as in use; and blocks coming back from one (linked through
    // link). ReturnCached is true when the heap is orphaned and now unused.
    BlockHeader* TakeForCacheLocked(int cls, int n, int* taken);
    bool ReturnCached(BlockHeader* first, int count);

public:
    // For the thread caches (privateheap.cpp): ReturnCached from outside.
    bool ReturnCachedBlocks(BlockHeader* first, int count);

private:
    void UpdateCacheable();
    static uint64_t AccountedBytes(const BlockHeader* h);
    void FreeLocked(BlockHeader* h);
    BlockHeader* CarveLocked(size_t total, int cls);
    void* MapLocked(size_t bytes);
    void UnmapLocked(void* p, size_t bytes);
    // An own mapping of at least bytes, a kept one where that serves
    // (*mapped receives its size); and the keeping or unmapping of one
    // released.
    void* MapOwnLocked(size_t bytes, size_t* mapped);
    void ReleaseOwnLocked(void* base, size_t mapped);
    void DropKeptLocked();
    void ReleaseAllLocked(bool keepFirst);
    void CompactLocked();

    std::mutex mutex_;
    const Mode mode_;
    const size_t initialSize_;
    std::atomic<size_t> maximumSize_;
    size_t nextChunk_;
    Chunk* chunks_ = nullptr;  // newest first; the first chunk is last
    char* bump_ = nullptr;
    char* bumpEnd_ = nullptr;
    BlockHeader* freeLists_[128] = {};
    // Released own mappings kept for reuse (see MapOwnLocked).
    struct KeptMapping {
        void* base;
        size_t bytes;
    };
    static constexpr int kKeptSlots = 8;  // a few arrays of a long computation at once
    KeptMapping kept_[kKeptSlots] = {};
    int keptCount_ = 0;
    size_t keptBytes_ = 0;
    ListLinks largeOrListed_{&largeOrListed_, &largeOrListed_};
    CXAllocator* owner_ = nullptr;
    bool retired_ = false;  // retired by its owner (RetireFromOwner)
    std::atomic<HeapCounters*> counters_{nullptr};
    // Threads may cache this heap's blocks (owned, counted, arena mode,
    // neither retired nor orphaned).
    std::atomic<bool> cacheable_{false};
    bool cacheWithoutOwner_ = false;  // AllowThreadCache
    std::atomic<bool> orphaned_{false};
    std::atomic<uint64_t> blocksInUse_{0};
    std::atomic<uint64_t> bytesInUse_{0};
    std::atomic<uint64_t> mappedBytes_{0};
};

// ---- the thread caches ---------------------------------------------------------

// Classes 0..31 (blocks of up to 512 bytes, header included) are cached per
// thread; a class holds at most kCacheMaxPerClass blocks before half of them
// go back to the heap.
inline constexpr int kCachedClasses = 32;
inline constexpr size_t kMaxCachedRequest = 512 - sizeof(BlockHeader);
inline constexpr int kCacheMaxPerClass = 64;
// The class of a request of size bytes whose block, header included, is at
// most 1024 bytes (PrivateHeap::ClassOf's small classes, without the call).
inline constexpr int SmallClassOf(size_t size) { return static_cast<int>((size + sizeof(BlockHeader) + 15) / 16) - 1; }

// A thread's cached free blocks of one heap, per size class. A cached block
// keeps its heap and class in its header, and flags 0 as every arena block.
struct BlockCacheEntry {
    PrivateHeap* heap;
    BlockHeader* lists[kCachedClasses];
    uint16_t counts[kCachedClasses];
    uint32_t total;  // blocks held
};
