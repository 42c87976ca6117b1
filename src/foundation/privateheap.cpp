// Growable heaps over our own arenas: see privateheap.h.
#include "foundation/privateheap.h"

#include <cstdlib>
#include <cstring>

#include "foundation/blockshortcut.h"
#include "foundation/cxallocator.h"
#include "platform/memorypages.h"

namespace {

std::atomic<bool> g_failMappings{false};

// The heap's counters change only under its mutex: a plain read-modify-write
// suffices, and readers elsewhere still see whole values.
inline void Add(std::atomic<uint64_t>& counter, uint64_t delta) {
    counter.store(counter.load(std::memory_order_relaxed) + delta, std::memory_order_relaxed);
}
inline void Sub(std::atomic<uint64_t>& counter, uint64_t delta) {
    counter.store(counter.load(std::memory_order_relaxed) - delta, std::memory_order_relaxed);
}

constexpr size_t kHeaderBytes = sizeof(BlockHeader);
constexpr size_t kLinkBytes = 16;  // list links before a listed or large block
constexpr int kListedClass = 254;

// Blocks from this size on (header included) get a mapping of their own
// rather than a size class: the classes never merge released blocks, so an
// array growing a page at a time would touch new pages in every class it
// passes through.
constexpr size_t kOwnMappingFrom = size_t{64} << 10;
// An own mapping starts with its mapped size and the bytes of it backed
// so far (16 bytes, payload alignment kept), then the list links and the
// header.
constexpr size_t kOwnLead = 16;
// Released own mappings kept for reuse, in bytes at most: what a run's
// largest arrays need again soon, not its whole peak.
constexpr size_t kKeptBytesCap = size_t{32} << 20;
// A kept mapping serves requests down to a quarter of its size; smaller
// ones would hold memory a larger request could use.
constexpr size_t kKeptSlack = 4;
// New and grown own mappings get an eighth more room, so that a block
// released and asked for again a little larger still fits; pages never
// touched cost nothing (the mappings reserve no swap).
constexpr size_t kOwnHeadroom = 8;
// The race checker follows mappings made and removed, not moved ones: in
// race-checked builds a kept mapping is only taken as it is, never grown.
#if defined(__SANITIZE_THREAD__)
constexpr bool kGrowKeptMappings = false;
#else
constexpr bool kGrowKeptMappings = true;
#endif

size_t PageSize() { return tv::platform::PageSize(); }

size_t RoundUp(size_t v, size_t to) { return (v + to - 1) / to * to; }

// ---- the per-thread block cache --------------------------------------------
//
// A thread keeps small free blocks of the heaps it uses, per size class, and
// serves allocations and releases from them without any lock; it goes to the
// heap (under its mutex) only to fetch a batch of blocks or to hand surplus
// back. Cached blocks count as in use for the heap, so a heap never unmaps
// memory a cache still holds, and a heap is deleted only after every cache
// has handed its blocks back. The owner's counters stay exact: the thread
// writes them in its own row of the owner's HeapCounters. The classes
// cached and the entry of one heap are in privateheap.h; blockshortcut.h
// reaches a thread's entry of its current heap in a few instructions.

// Heaps one thread caches blocks of at once (the run's heap, a thread heap,
// the trace log's); a further one takes the place of the oldest.
constexpr int kCacheEntries = 4;
// Blocks fetched from the heap at once.
constexpr int kCacheBatch = 16;

using CacheEntry = BlockCacheEntry;

struct ThreadCache {
    CacheEntry entries[kCacheEntries];
    int32_t row;     // the thread's row of the counters, -1 none yet, -2 none to have
    uint8_t closed;  // the thread is ending: no caching any more
    uint8_t nextVictim;
};

// Plain data: usable at any moment of the thread's life, also after the
// guard below has run.
constinit thread_local ThreadCache t_cache{{}, -1, 0, 0};

std::mutex g_rowMutex;
uint64_t g_rowsUsed = 0;  // one bit per row of HeapCounters::rows
static_assert(HeapCounters::kThreadRows <= 64, "rows fit the bit set");

int32_t ClaimRow() {
    std::lock_guard<std::mutex> g(g_rowMutex);
    for (int32_t i = 0; i < HeapCounters::kThreadRows; ++i) {
        if (!(g_rowsUsed & (uint64_t{1} << i))) {
            g_rowsUsed |= uint64_t{1} << i;
            return i;
        }
    }
    return -2;
}

void ReleaseRow(int32_t row) {
    if (row < 0) return;
    std::lock_guard<std::mutex> g(g_rowMutex);
    g_rowsUsed &= ~(uint64_t{1} << row);
}

// Hands a thread's cached blocks back when the thread ends.
struct ThreadCacheGuard {
    bool armed = false;
    ~ThreadCacheGuard() {
        PrivateHeap::FlushThreadCache();
        t_cache.closed = 1;
        ReleaseRow(t_cache.row);
        t_cache.row = -2;
    }
};
thread_local ThreadCacheGuard t_cacheGuard;

// The header of a block handed out: its size, heap, back end and class.
inline void MarkInUse(BlockHeader* h, PrivateHeap* heap, size_t size, uint8_t backend, int cls) {
    h->size = size;
    h->heap = heap;
    h->link = nullptr;
    h->backend = backend;
    h->sizeClass = static_cast<uint8_t>(cls);
    h->flags = 0;
    PublishHeader(h);
}

void DeleteOrphanedHeap(PrivateHeap* heap) {
    // Heaps are made with malloc and placement new (cxallocator.cpp).
    heap->~PrivateHeap();
    std::free(heap);
}

}  // namespace

constinit thread_local BlockShortcut t_blockShortcut [[gnu::tls_model("initial-exec")]]{0, nullptr, nullptr, nullptr,
                                                                                      0};
constinit BlockCacheEntry g_runtimeHeapEntry = [] {
    BlockCacheEntry e{};
    for (uint16_t& count : e.counts) count = kCacheMaxPerClass;
    return e;
}();
// Starts at 1: a shortcut of epoch 0 is none.
std::atomic<uint64_t> g_selectionEpoch{1};

void AdvanceSelectionEpoch() { g_selectionEpoch.fetch_add(1, std::memory_order_acq_rel); }

// ---- HeapCounters -------------------------------------------------------------

HeapCounters* HeapCounters::Create() {
    void* mem = std::aligned_alloc(alignof(HeapCounters), RoundUp(sizeof(HeapCounters), alignof(HeapCounters)));
    if (!mem) return nullptr;
    return new (mem) HeapCounters();
}

void HeapCounters::Release() {
    if (references.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    this->~HeapCounters();
    std::free(this);
}

int64_t HeapCounters::Sum(std::atomic<int64_t> Row::*field) const {
    int64_t sum = (base.*field).load(std::memory_order_relaxed);
    for (const Row& row : rows) sum += (row.*field).load(std::memory_order_relaxed);
    return sum;
}

PrivateHeap::Mode PrivateHeap::DefaultMode() {
#if defined(__SANITIZE_ADDRESS__)
    return Mode::BlockList;
#else
    return Mode::Arena;
#endif
}

size_t PrivateHeap::FirstChunkFor(size_t initialSize) {
    return initialSize < kMinChunk ? kMinChunk : RoundUp(initialSize, PageSize());
}

PrivateHeap::PrivateHeap(size_t initialSize, size_t maximumSize, Mode mode)
    : mode_(mode),
      initialSize_(FirstChunkFor(initialSize)),
      maximumSize_(maximumSize),
      nextChunk_(FirstChunkUnder(maximumSize)) {}

size_t PrivateHeap::FirstChunkUnder(size_t maximum) const {
    // With a maximum the first chunk takes a quarter of it at most, so that
    // large blocks (mapped on their own) still fit under the maximum.
    return maximum != 0 && initialSize_ > maximum / 4 ? RoundUp(maximum / 4, PageSize()) : initialSize_;
}

void PrivateHeap::SetMaximumSize(size_t maximum) {
    std::lock_guard<std::mutex> g(mutex_);
    maximumSize_.store(maximum, std::memory_order_relaxed);
    if (maximum != 0 && nextChunk_ > FirstChunkUnder(maximum)) nextChunk_ = FirstChunkUnder(maximum);
}

PrivateHeap::PrivateHeap(size_t initialSize, size_t maximumSize)
    : PrivateHeap(initialSize, maximumSize, DefaultMode()) {}

PrivateHeap::~PrivateHeap() {
    {
        std::lock_guard<std::mutex> g(mutex_);
        ReleaseAllLocked(false);
    }
    HeapCounters* c = counters_.exchange(nullptr);
    while (c) {
        HeapCounters* next = c->nextHeld;
        c->Release();
        c = next;
    }
}

void PrivateHeap::FailMappingsForTest(bool fail) { g_failMappings.store(fail); }

int PrivateHeap::ClassOf(size_t total) {
    if (total <= 1024) return static_cast<int>((total + 15) / 16) - 1;
    if (total > (size_t{1} << 20)) return kLargeClass;
    int k = 10;
    while ((size_t{1} << (k + 1)) < total) ++k;
    const size_t base = size_t{1} << k;
    const size_t step = base / 4;
    const size_t sub = (total - base + step - 1) / step;  // 1..4
    return 64 + (k - 10) * 4 + static_cast<int>(sub) - 1;
}

size_t PrivateHeap::ClassSize(int cls) {
    if (cls < 64) return static_cast<size_t>(cls + 1) * 16;
    const int k = 10 + (cls - 64) / 4;
    const size_t sub = static_cast<size_t>((cls - 64) % 4) + 1;
    const size_t base = size_t{1} << k;
    return base + sub * (base / 4);
}

void* PrivateHeap::MapLocked(size_t bytes) {
    if (g_failMappings.load(std::memory_order_relaxed)) return nullptr;
    const size_t maximum = MaximumSize();
    if (maximum != 0 && mappedBytes_.load(std::memory_order_relaxed) + bytes > maximum) return nullptr;
    void* p;
    if (mode_ == Mode::BlockList) {
        p = std::malloc(bytes);
        if (!p) return nullptr;
    } else {
        p = tv::platform::MapPages(bytes, true);
        if (!p) return nullptr;
    }
    Add(mappedBytes_, bytes);
    return p;
}

void PrivateHeap::UnmapLocked(void* p, size_t bytes) {
    if (mode_ == Mode::BlockList)
        std::free(p);
    else
        tv::platform::UnmapPages(p, bytes);
    Sub(mappedBytes_, bytes);
}

void* PrivateHeap::MapOwnLocked(size_t bytes, size_t* mapped) {
    // The smallest kept mapping that holds the request, and the largest
    // one that does not.
    int fit = -1, largest = -1;
    for (int i = 0; i < keptCount_; ++i) {
        const size_t b = kept_[i].bytes;
        if (b >= bytes) {
            if (b / kKeptSlack <= bytes && (fit < 0 || b < kept_[fit].bytes)) fit = i;
        } else if (largest < 0 || b > kept_[largest].bytes) {
            largest = i;
        }
    }
    auto take = [this](int i) {
        const KeptMapping k = kept_[i];
        kept_[i] = kept_[--keptCount_];
        keptBytes_ -= k.bytes;
        return k;
    };
    if (fit >= 0) {
        const KeptMapping k = take(fit);
        *mapped = k.bytes;
        return k.base;
    }
    const size_t roomy = RoundUp(bytes + bytes / kOwnHeadroom, PageSize());
    const auto fits = [this](size_t more) {
        const size_t maximum = MaximumSize();
        return maximum == 0 || mappedBytes_.load(std::memory_order_relaxed) + more <= maximum;
    };
    if (kGrowKeptMappings && largest >= 0 && mode_ == Mode::Arena && !g_failMappings.load(std::memory_order_relaxed) &&
        fits(roomy - kept_[largest].bytes)) {
        if (void* p = tv::platform::RemapPages(kept_[largest].base, kept_[largest].bytes, roomy)) {
            const KeptMapping k = take(largest);
            Add(mappedBytes_, roomy - k.bytes);
            *mapped = roomy;
            return p;
        }
    }
    void* p = fits(roomy) ? MapLocked(roomy) : nullptr;
    if (p) {
        *mapped = roomy;
        return p;
    }
    // Under the maximum the kept mappings make way for the request.
    DropKeptLocked();
    p = MapLocked(bytes);
    *mapped = bytes;
    return p;
}

void PrivateHeap::ReleaseOwnLocked(void* base, size_t mapped) {
    if (mapped <= kKeptBytesCap) {
        // Smaller kept mappings make room for a larger one.
        while (keptCount_ > 0 && (keptCount_ == kKeptSlots || keptBytes_ + mapped > kKeptBytesCap)) {
            int smallest = 0;
            for (int i = 1; i < keptCount_; ++i)
                if (kept_[i].bytes < kept_[smallest].bytes) smallest = i;
            if (kept_[smallest].bytes >= mapped) break;
            UnmapLocked(kept_[smallest].base, kept_[smallest].bytes);
            keptBytes_ -= kept_[smallest].bytes;
            kept_[smallest] = kept_[--keptCount_];
        }
        if (keptCount_ < kKeptSlots && keptBytes_ + mapped <= kKeptBytesCap) {
            kept_[keptCount_++] = KeptMapping{base, mapped};
            keptBytes_ += mapped;
            return;
        }
    }
    UnmapLocked(base, mapped);
}

void PrivateHeap::DropKeptLocked() {
    while (keptCount_ > 0) {
        --keptCount_;
        UnmapLocked(kept_[keptCount_].base, kept_[keptCount_].bytes);
    }
    keptBytes_ = 0;
}

BlockHeader* PrivateHeap::CarveLocked(size_t total, int cls) {
    const size_t need = ClassSize(cls);
    (void)total;
    if (static_cast<size_t>(bumpEnd_ - bump_) < need || bump_ == nullptr) {
        size_t bytes = nextChunk_;
        if (bytes < need + sizeof(Chunk)) bytes = RoundUp(need + sizeof(Chunk), PageSize());
        void* mem = MapLocked(bytes);
        // Near the maximum a chunk just large enough may still fit where the
        // next chunk of the growing sequence does not.
        const size_t least = RoundUp(need + sizeof(Chunk), PageSize());
        if (!mem && MaximumSize() != 0 && bytes > least) {
            bytes = least;
            mem = MapLocked(bytes);
        }
        if (!mem) return nullptr;
        auto* chunk = static_cast<Chunk*>(mem);
        chunk->next = chunks_;
        chunk->bytes = bytes;
        chunks_ = chunk;
        bump_ = static_cast<char*>(mem) + 16;
        bumpEnd_ = static_cast<char*>(mem) + bytes;
        if (nextChunk_ < kMaxChunk) nextChunk_ = nextChunk_ * 2 > kMaxChunk ? kMaxChunk : nextChunk_ * 2;
    }
    auto* h = reinterpret_cast<BlockHeader*>(bump_);
    bump_ += need;
    return h;
}

void* PrivateHeap::AllocateLocked(size_t size, uint8_t backend) {
    if (size > (SIZE_MAX >> 2)) return nullptr;
    const size_t total = RoundUp(size + kHeaderBytes, 16);
    BlockHeader* h = nullptr;
    int cls;
    if (mode_ == Mode::BlockList) {
        // Exactly the bytes asked for, so the sanitizer sees the block's end.
        void* mem = MapLocked(kLinkBytes + kHeaderBytes + size);
        if (!mem) return nullptr;
        auto* links = static_cast<ListLinks*>(mem);
        links->next = largeOrListed_.next;
        links->prev = &largeOrListed_;
        largeOrListed_.next->prev = links;
        largeOrListed_.next = links;
        h = reinterpret_cast<BlockHeader*>(static_cast<char*>(mem) + kLinkBytes);
        cls = kListedClass;
    } else {
        cls = ClassOf(total);
        if (cls == kLargeClass || total >= kOwnMappingFrom) {
            cls = kLargeClass;
            size_t mapped = 0;
            const size_t bytes = RoundUp(kOwnLead + kLinkBytes + total, PageSize());
            void* mem = MapOwnLocked(bytes, &mapped);
            if (!mem) return nullptr;
            auto* lead = static_cast<size_t*>(mem);
            // A block of a size worth keeping is backed in one call, not
            // by a page fault per page as it is first written; a kept
            // mapping backed that far already costs nothing.
            if (bytes <= kKeptBytesCap && lead[1] < bytes) {
                tv::platform::PopulatePages(static_cast<char*>(mem) + lead[1], bytes - lead[1]);
                lead[1] = bytes;
            }
            lead[0] = mapped;
            auto* links = reinterpret_cast<ListLinks*>(static_cast<char*>(mem) + kOwnLead);
            links->next = largeOrListed_.next;
            links->prev = &largeOrListed_;
            largeOrListed_.next->prev = links;
            largeOrListed_.next = links;
            h = reinterpret_cast<BlockHeader*>(reinterpret_cast<char*>(links) + kLinkBytes);
        } else if (freeLists_[cls]) {
            h = freeLists_[cls];
            freeLists_[cls] = static_cast<BlockHeader*>(h->link);
        } else {
            h = CarveLocked(total, cls);
            if (!h) return nullptr;
        }
    }
    MarkInUse(h, this, size, backend, cls);
    Add(blocksInUse_, 1);
    Add(bytesInUse_, AccountedBytes(h));
    if (owner_ && owner_->NoteHeapAllocation(size)) CompactLocked();
    return PayloadOf(h);
}

// The heap's own byte count: an arena block counts its whole size class
// (whatever it was asked for, so that it may pass through a thread's cache
// and be asked for again with another size), other blocks their size.
uint64_t PrivateHeap::AccountedBytes(const BlockHeader* h) {
    if (h->sizeClass == kListedClass || h->sizeClass == kLargeClass) return h->size;
    return ClassSize(h->sizeClass);
}

void* PrivateHeap::Allocate(size_t size, uint8_t backend) {
    if (size <= kMaxCachedRequest && cacheable_.load(std::memory_order_acquire))
        if (void* p = AllocateCached(size, backend)) return p;
    std::lock_guard<std::mutex> g(mutex_);
    return AllocateLocked(size, backend);
}

void PrivateHeap::FreeLocked(BlockHeader* h) {
    const uint64_t size = AccountedBytes(h);
    h->magic = kFreedMagic;
    if (h->sizeClass == kListedClass || h->sizeClass == kLargeClass) {
        auto* links = reinterpret_cast<ListLinks*>(reinterpret_cast<char*>(h) - kLinkBytes);
        links->prev->next = links->next;
        links->next->prev = links->prev;
        if (h->sizeClass == kListedClass) {
            UnmapLocked(links, kLinkBytes + kHeaderBytes + h->size);
        } else {
            char* base = reinterpret_cast<char*>(links) - kOwnLead;
            ReleaseOwnLocked(base, *reinterpret_cast<size_t*>(base));
        }
    } else {
        h->link = freeLists_[h->sizeClass];
        freeLists_[h->sizeClass] = h;
    }
    Sub(blocksInUse_, 1);
    Sub(bytesInUse_, size);
}

bool PrivateHeap::Free(void* payload) {
    BlockHeader* h = HeaderOf(payload);
    if (h->sizeClass < kCachedClasses && cacheable_.load(std::memory_order_acquire) && FreeCached(h)) return false;
    std::lock_guard<std::mutex> g(mutex_);
    const uint64_t size = h->size;
    FreeLocked(h);
    if (owner_ && owner_->NoteHeapRelease(size)) CompactLocked();
    // A retired heap gives its memory back with its last block.
    if (retired_ && mode_ == Mode::Arena && blocksInUse_.load(std::memory_order_relaxed) == 0) ReleaseAllLocked(false);
    return orphaned_.load(std::memory_order_relaxed) && blocksInUse_.load(std::memory_order_relaxed) == 0;
}

void* PrivateHeap::Reallocate(void* payload, size_t size) {
    std::lock_guard<std::mutex> g(mutex_);
    BlockHeader* h = HeaderOf(payload);
    const uint64_t oldSize = h->size;
    if (mode_ == Mode::Arena && h->sizeClass != kLargeClass && size <= (SIZE_MAX >> 2) &&
        ClassSize(h->sizeClass) >= RoundUp(size + kHeaderBytes, 16)) {
        h->size = size;
        return payload;
    }
    void* fresh = AllocateLocked(size, h->backend);
    if (!fresh) return nullptr;
    std::memcpy(fresh, payload, oldSize < size ? oldSize : size);
    FreeLocked(h);
    return fresh;
}

void PrivateHeap::Compact() {
    std::lock_guard<std::mutex> g(mutex_);
    CompactLocked();
}

void PrivateHeap::ReleaseKept() {
    std::lock_guard<std::mutex> g(mutex_);
    DropKeptLocked();
}

void PrivateHeap::CompactLocked() {
    if (blocksInUse_.load(std::memory_order_relaxed) != 0 || mode_ == Mode::BlockList) return;
    ReleaseAllLocked(true);
}

void PrivateHeap::ReleaseAllLocked(bool keepFirst) {
    // Large or listed blocks (only present when the heap goes as a whole).
    while (largeOrListed_.next != &largeOrListed_) {
        ListLinks* links = largeOrListed_.next;
        auto* h = reinterpret_cast<BlockHeader*>(reinterpret_cast<char*>(links) + kLinkBytes);
        h->magic = kFreedMagic;
        largeOrListed_.next = links->next;
        links->next->prev = &largeOrListed_;
        if (h->sizeClass == kListedClass) {
            UnmapLocked(links, kLinkBytes + kHeaderBytes + h->size);
        } else {
            char* base = reinterpret_cast<char*>(links) - kOwnLead;
            UnmapLocked(base, *reinterpret_cast<size_t*>(base));
        }
    }
    DropKeptLocked();
    Chunk* first = nullptr;
    while (chunks_) {
        Chunk* c = chunks_;
        chunks_ = c->next;
        if (keepFirst && chunks_ == nullptr) {
            first = c;
            break;
        }
        UnmapLocked(c, c->bytes);
    }
    for (auto& list : freeLists_) list = nullptr;
    if (first) {
        first->next = nullptr;
        chunks_ = first;
        bump_ = reinterpret_cast<char*>(first) + 16;
        bumpEnd_ = reinterpret_cast<char*>(first) + first->bytes;
        // Give the pages back while keeping the mapping.
        tv::platform::DiscardPages(bump_ - 16 + PageSize(), first->bytes > PageSize() ? first->bytes - PageSize() : 0);
    } else {
        bump_ = bumpEnd_ = nullptr;
    }
    nextChunk_ = FirstChunkUnder(MaximumSize());
    blocksInUse_.store(0, std::memory_order_relaxed);
    bytesInUse_.store(0, std::memory_order_relaxed);
}

bool PrivateHeap::DetachOwner() {
    std::lock_guard<std::mutex> g(mutex_);
    owner_ = nullptr;
    UpdateCacheable();
    if (blocksInUse_.load(std::memory_order_relaxed) == 0) return true;
    orphaned_.store(true, std::memory_order_relaxed);
    return false;
}

// A block a thread's cache hands out again is reused out of the race
// checker's sight (no lock or free it knows of lies between its two owners),
// so its next owner would look as if it raced the last one: race-checked
// builds take every block through the heap's lock.
#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadCacheAllowed = false;
#else
constexpr bool kThreadCacheAllowed = true;
#endif

void PrivateHeap::UpdateCacheable() {
    const bool counted = owner_ != nullptr && counters_.load(std::memory_order_relaxed) != nullptr;
    cacheable_.store(kThreadCacheAllowed && (counted || cacheWithoutOwner_) && !retired_ && mode_ == Mode::Arena &&
                         !orphaned_.load(std::memory_order_relaxed),
                     std::memory_order_release);
    // A thread's shortcut to this heap stands for its being cacheable.
    AdvanceSelectionEpoch();
}

void PrivateHeap::AllowThreadCache() {
    std::lock_guard<std::mutex> g(mutex_);
    cacheWithoutOwner_ = true;
    UpdateCacheable();
}

void PrivateHeap::SetCounters(HeapCounters* counters) {
    std::lock_guard<std::mutex> g(mutex_);
    HeapCounters* old = counters_.load(std::memory_order_relaxed);
    if (old == counters) return;
    if (counters) counters->Reference();
    if (old && counters) {
        // A thread may still write the old record: it stays held until the
        // heap goes.
        counters->nextHeld = old;
    }
    counters_.store(counters, std::memory_order_release);
    UpdateCacheable();
}

void PrivateHeap::SetOwner(CXAllocator* owner) {
    std::lock_guard<std::mutex> g(mutex_);
    owner_ = owner;
    UpdateCacheable();
}

void PrivateHeap::RetireFromOwner() {
    std::lock_guard<std::mutex> g(mutex_);
    owner_ = nullptr;
    retired_ = true;
    UpdateCacheable();
    if (blocksInUse_.load(std::memory_order_relaxed) == 0) ReleaseAllLocked(false);
}

bool PrivateHeap::AdoptIfEmpty(CXAllocator* owner) {
    std::lock_guard<std::mutex> g(mutex_);
    if (blocksInUse_.load(std::memory_order_relaxed) != 0 || orphaned_.load(std::memory_order_relaxed)) return false;
    owner_ = owner;
    retired_ = false;
    UpdateCacheable();
    return true;
}

// ---- the thread cache ----------------------------------------------------------

namespace {

CacheEntry* FindEntry(ThreadCache& tc, const PrivateHeap* heap) {
    for (CacheEntry& e : tc.entries)
        if (e.heap == heap) return &e;
    return nullptr;
}

}  // namespace

BlockHeader* PrivateHeap::TakeForCacheLocked(int cls, int n, int* taken) {
    BlockHeader* first = nullptr;
    int count = 0;
    const size_t need = ClassSize(cls);
    while (count < n) {
        BlockHeader* h = freeLists_[cls];
        if (h) {
            freeLists_[cls] = static_cast<BlockHeader*>(h->link);
        } else {
            h = CarveLocked(need, cls);
            if (!h) break;
        }
        // What a thread's shortcut leaves as it is when it hands the block out.
        h->heap = this;
        h->sizeClass = static_cast<uint8_t>(cls);
        h->flags = 0;
        h->magic = kFreedMagic;
        h->link = first;
        first = h;
        ++count;
    }
    Add(blocksInUse_, static_cast<uint64_t>(count));
    Add(bytesInUse_, static_cast<uint64_t>(count) * need);
    *taken = count;
    return first;
}

bool PrivateHeap::ReturnCached(BlockHeader* first, int count) {
    (void)count;
    std::lock_guard<std::mutex> g(mutex_);
    uint64_t blocks = 0;
    uint64_t bytes = 0;
    for (BlockHeader* h = first; h;) {
        BlockHeader* next = static_cast<BlockHeader*>(h->link);
        h->magic = kFreedMagic;
        h->link = freeLists_[h->sizeClass];
        freeLists_[h->sizeClass] = h;
        ++blocks;
        bytes += ClassSize(h->sizeClass);
        h = next;
    }
    Sub(blocksInUse_, blocks);
    Sub(bytesInUse_, bytes);
    if (blocksInUse_.load(std::memory_order_relaxed) == 0) {
        // A retired heap gives its memory back with its last block; an
        // orphaned one goes as a whole (the caller deletes it).
        if (orphaned_.load(std::memory_order_relaxed)) return true;
        if (retired_ && mode_ == Mode::Arena) ReleaseAllLocked(false);
    }
    return false;
}

namespace {

// Gives an entry's blocks back to its heap and empties it.
void FlushEntry(CacheEntry& e) {
    if (t_blockShortcut.entry == &e) ForgetShortcut();
    if (e.total == 0 || !e.heap) {
        e.heap = nullptr;
        return;
    }
    // One chain of every class.
    BlockHeader* chain = nullptr;
    for (int c = 0; c < kCachedClasses; ++c) {
        while (BlockHeader* h = e.lists[c]) {
            e.lists[c] = static_cast<BlockHeader*>(h->link);
            h->link = chain;
            chain = h;
        }
        e.counts[c] = 0;
    }
    PrivateHeap* heap = e.heap;
    const int n = static_cast<int>(e.total);
    e.total = 0;
    e.heap = nullptr;
    if (heap->ReturnCachedBlocks(chain, n)) DeleteOrphanedHeap(heap);
}

}  // namespace

bool PrivateHeap::ReturnCachedBlocks(BlockHeader* first, int count) { return ReturnCached(first, count); }

void PrivateHeap::FlushThreadCache() {
    for (CacheEntry& e : t_cache.entries) FlushEntry(e);
}

void* PrivateHeap::AllocateCached(size_t size, uint8_t backend) {
    ThreadCache& tc = t_cache;
    if (tc.closed || tc.row == -2) return nullptr;
    HeapCounters* counters = counters_.load(std::memory_order_acquire);
    const size_t total = RoundUp(size + kHeaderBytes, 16);
    const int cls = total <= 1024 ? SmallClassOf(size) : ClassOf(total);
    CacheEntry* e = FindEntry(tc, this);
    if (!e) {
        if (tc.row == -1) {
            tc.row = ClaimRow();
            if (tc.row < 0) return nullptr;
            t_cacheGuard.armed = true;  // registers the hand-back at thread end
        }
        e = FindEntry(tc, nullptr);
        if (!e) {
            e = &tc.entries[tc.nextVictim];
            tc.nextVictim = static_cast<uint8_t>((tc.nextVictim + 1) % kCacheEntries);
            FlushEntry(*e);
        }
        *e = CacheEntry{};
        e->heap = this;
    }
    BlockHeader* h = e->lists[cls];
    if (!h) {
        int taken = 0;
        {
            std::lock_guard<std::mutex> g(mutex_);
            if (!cacheable_.load(std::memory_order_relaxed)) return nullptr;
            h = TakeForCacheLocked(cls, kCacheBatch, &taken);
        }
        if (!h) return nullptr;
        e->lists[cls] = h;
        e->counts[cls] = static_cast<uint16_t>(taken);
        e->total += static_cast<uint32_t>(taken);
    }
    e->lists[cls] = static_cast<BlockHeader*>(h->link);
    --e->counts[cls];
    --e->total;
    MarkInUse(h, this, size, backend, cls);
    if (counters) HeapCounters::CountAllocation(counters->rows[tc.row], size);
    return PayloadOf(h);
}

void PrivateHeap::MakeShortcut(const void* payload, uint8_t backend, uint64_t epoch) {
    ThreadCache& tc = t_cache;
    if (tc.closed || tc.row < 0) return;
    const BlockHeader* h = static_cast<const BlockHeader*>(payload) - 1;
    PrivateHeap* heap = h->heap;
    if (h->backend != backend || !heap || !heap->cacheable_.load(std::memory_order_acquire)) return;
    HeapCounters* counters = heap->counters_.load(std::memory_order_acquire);
    CacheEntry* e = FindEntry(tc, heap);
    if (!counters || !e) return;
    t_blockShortcut = BlockShortcut{epoch, heap, e, &counters->rows[tc.row], backend};
}

bool PrivateHeap::FreeCached(BlockHeader* h) {
    ThreadCache& tc = t_cache;
    if (tc.closed || tc.row < 0) return false;
    HeapCounters* counters = counters_.load(std::memory_order_acquire);
    CacheEntry* e = FindEntry(tc, this);
    if (!e) return false;  // blocks of a heap this thread does not cache go back at once
    const int cls = h->sizeClass;
    if (e->counts[cls] >= kCacheMaxPerClass) {
        // Half of the class goes back to the heap.
        BlockHeader* chain = nullptr;
        int n = 0;
        while (n < kCacheMaxPerClass / 2) {
            BlockHeader* b = e->lists[cls];
            e->lists[cls] = static_cast<BlockHeader*>(b->link);
            b->link = chain;
            chain = b;
            ++n;
        }
        e->counts[cls] = static_cast<uint16_t>(e->counts[cls] - n);
        e->total -= static_cast<uint32_t>(n);
        if (ReturnCached(chain, n)) {
            // Cannot be: the block being released is still in use.
        }
    }
    const int64_t size = static_cast<int64_t>(h->size);
    h->magic = kFreedMagic;
    h->link = e->lists[cls];
    e->lists[cls] = h;
    ++e->counts[cls];
    ++e->total;
    if (counters) HeapCounters::CountRelease(counters->rows[tc.row], static_cast<uint64_t>(size));
    return true;
}
