// Growable heaps over our own arenas: see privateheap.h.
#include "foundation/privateheap.h"

#include <cstdlib>
#include <cstring>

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

size_t PageSize() { return tv::platform::PageSize(); }

size_t RoundUp(size_t v, size_t to) { return (v + to - 1) / to * to; }

}  // namespace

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
      // With a maximum the first chunk takes a quarter of it, so that large
      // blocks (mapped on their own) still fit under the maximum.
      nextChunk_(maximumSize != 0 && initialSize_ > maximumSize / 4 ? RoundUp(maximumSize / 4, PageSize())
                                                                    : initialSize_) {}

PrivateHeap::PrivateHeap(size_t initialSize, size_t maximumSize)
    : PrivateHeap(initialSize, maximumSize, DefaultMode()) {}

PrivateHeap::~PrivateHeap() {
    std::lock_guard<std::mutex> g(mutex_);
    ReleaseAllLocked(false);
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
    if (maximumSize_ != 0 && mappedBytes_.load(std::memory_order_relaxed) + bytes > maximumSize_) return nullptr;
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

BlockHeader* PrivateHeap::CarveLocked(size_t total, int cls) {
    const size_t need = ClassSize(cls);
    (void)total;
    if (static_cast<size_t>(bumpEnd_ - bump_) < need || bump_ == nullptr) {
        size_t bytes = nextChunk_;
        if (bytes < need + sizeof(Chunk)) bytes = RoundUp(need + sizeof(Chunk), PageSize());
        void* mem = MapLocked(bytes);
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
        if (cls == kLargeClass) {
            const size_t bytes = RoundUp(kLinkBytes + total, PageSize());
            void* mem = MapLocked(bytes);
            if (!mem) return nullptr;
            auto* links = static_cast<ListLinks*>(mem);
            links->next = largeOrListed_.next;
            links->prev = &largeOrListed_;
            largeOrListed_.next->prev = links;
            largeOrListed_.next = links;
            h = reinterpret_cast<BlockHeader*>(static_cast<char*>(mem) + kLinkBytes);
        } else if (freeLists_[cls]) {
            h = freeLists_[cls];
            freeLists_[cls] = static_cast<BlockHeader*>(h->link);
        } else {
            h = CarveLocked(total, cls);
            if (!h) return nullptr;
        }
    }
    h->size = size;
    h->heap = this;
    h->link = nullptr;
    h->magic = kBlockMagic;
    h->backend = backend;
    h->sizeClass = static_cast<uint8_t>(cls);
    h->flags = 0;
    Add(blocksInUse_, 1);
    Add(bytesInUse_, size);
    if (owner_ && owner_->NoteHeapAllocation(size)) CompactLocked();
    return PayloadOf(h);
}

void* PrivateHeap::Allocate(size_t size, uint8_t backend) {
    std::lock_guard<std::mutex> g(mutex_);
    return AllocateLocked(size, backend);
}

void PrivateHeap::FreeLocked(BlockHeader* h) {
    const uint64_t size = h->size;
    h->magic = kFreedMagic;
    if (h->sizeClass == kListedClass || h->sizeClass == kLargeClass) {
        auto* links = reinterpret_cast<ListLinks*>(reinterpret_cast<char*>(h) - kLinkBytes);
        links->prev->next = links->next;
        links->next->prev = links->prev;
        const size_t total = RoundUp(size + kHeaderBytes, 16);
        const size_t bytes = h->sizeClass == kListedClass ? kLinkBytes + kHeaderBytes + h->size
                                                          : RoundUp(kLinkBytes + total, PageSize());
        UnmapLocked(links, bytes);
    } else {
        h->link = freeLists_[h->sizeClass];
        freeLists_[h->sizeClass] = h;
    }
    Sub(blocksInUse_, 1);
    Sub(bytesInUse_, size);
}

bool PrivateHeap::Free(void* payload) {
    std::lock_guard<std::mutex> g(mutex_);
    BlockHeader* h = HeaderOf(payload);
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
        Add(bytesInUse_, size);
        Sub(bytesInUse_, oldSize);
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
        const size_t total = RoundUp(h->size + kHeaderBytes, 16);
        const size_t bytes = h->sizeClass == kListedClass ? kLinkBytes + kHeaderBytes + h->size
                                                          : RoundUp(kLinkBytes + total, PageSize());
        largeOrListed_.next = links->next;
        links->next->prev = &largeOrListed_;
        UnmapLocked(links, bytes);
    }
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
    nextChunk_ =
        maximumSize_ != 0 && initialSize_ > maximumSize_ / 4 ? RoundUp(maximumSize_ / 4, PageSize()) : initialSize_;
    blocksInUse_.store(0, std::memory_order_relaxed);
    bytesInUse_.store(0, std::memory_order_relaxed);
}

bool PrivateHeap::DetachOwner() {
    std::lock_guard<std::mutex> g(mutex_);
    owner_ = nullptr;
    if (blocksInUse_.load(std::memory_order_relaxed) == 0) return true;
    orphaned_.store(true, std::memory_order_relaxed);
    return false;
}

void PrivateHeap::SetOwner(CXAllocator* owner) {
    std::lock_guard<std::mutex> g(mutex_);
    owner_ = owner;
}

void PrivateHeap::RetireFromOwner() {
    std::lock_guard<std::mutex> g(mutex_);
    owner_ = nullptr;
    retired_ = true;
    if (blocksInUse_.load(std::memory_order_relaxed) == 0) ReleaseAllLocked(false);
}

bool PrivateHeap::AdoptIfEmpty(CXAllocator* owner) {
    std::lock_guard<std::mutex> g(mutex_);
    if (blocksInUse_.load(std::memory_order_relaxed) != 0 || orphaned_.load(std::memory_order_relaxed)) return false;
    owner_ = owner;
    retired_ = false;
    return true;
}
