// Small records carved side by side from chunks by one thread, released by
// any (see recordchunks.h).
#include "foundation/recordchunks.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "platform/memorypages.h"

namespace tv::foundation {

namespace {

constexpr size_t kChunkSize = RecordChunks::kChunkSize;
constexpr unsigned kChunkShift = 16;
static_assert(size_t{1} << kChunkShift == kChunkSize, "a chunk is found by rounding a record's address down");

// A chunk's count starts this high while a thread carves from it, so that
// carving a record touches no shared count: the thread takes off the bias
// less the records it carved when it lets the chunk go, each record one
// when it is released, and the last of them frees the chunk.
constexpr int64_t kCarverBias = int64_t{1} << 40;

struct Region;

struct Chunk {
    std::atomic<int64_t> holds{kCarverBias};
    uint32_t used;     // bytes of the chunk carved, header included
    uint32_t carved;   // records carved (by the carving thread only)
    Region* region;    // the block of the memory manager the chunk is cut from
};

constexpr uint32_t kHeader = 24;
static_assert(sizeof(Chunk) <= kHeader, "records start after the header");

Chunk* ChunkOf(const void* record) {
    return reinterpret_cast<Chunk*>(reinterpret_cast<uintptr_t>(record) & ~uintptr_t{kChunkSize - 1});
}

// The live chunks, a bit each by address: Holds and Release ask it about any
// block, carved or not, so it never reads memory around the
// block. Leaves of 4 GiB of address space each are made when a chunk first
// lands in one and kept for the process (8 KiB each; few are ever made).
// Addresses past 2^47 are no chunk's (chunks are never made there).
constexpr unsigned kLeafShift = 32;
constexpr unsigned kAddressBits = 47;
constexpr size_t kLeaves = size_t{1} << (kAddressBits - kLeafShift);
constexpr size_t kLeafWords = (size_t{1} << (kLeafShift - kChunkShift)) / 64;

struct Leaf {
    std::atomic<uint64_t> words[kLeafWords];
};
std::atomic<Leaf*> g_leaves[kLeaves];

struct RegistryPlace {
    std::atomic<uint64_t>* word;
    uint64_t bit;
};

// The word and bit of a chunk's address; word null when its leaf is not
// made (and make is false) or the address is past the registry.
RegistryPlace PlaceOf(uintptr_t address, bool make) {
    const uintptr_t top = address >> kLeafShift;
    if (top >= kLeaves) return {nullptr, 0};
    Leaf* leaf = g_leaves[top].load(std::memory_order_acquire);
    if (!leaf && make) {
        // From the runtime heap, not the memory manager: a leaf stays for the
        // process and must not keep the heap of the run that made it.
        void* memory = std::calloc(1, sizeof(Leaf));
        if (!memory) return {nullptr, 0};
        auto* made = new (memory) Leaf();
        if (g_leaves[top].compare_exchange_strong(leaf, made, std::memory_order_acq_rel))
            leaf = made;
        else
            std::free(memory);  // another thread made it first: leaf holds its
    }
    if (!leaf) return {nullptr, 0};
    const uintptr_t index = (address >> kChunkShift) & ((uintptr_t{1} << (kLeafShift - kChunkShift)) - 1);
    return {&leaf->words[index / 64], uint64_t{1} << (index % 64)};
}

// Whether the chunk at an address (any address inside it) lives: asked at
// each release of a record, carved or not, so kept to a few loads.
inline bool Registered(uintptr_t address) {
    const uintptr_t top = address >> kLeafShift;
    if (top >= kLeaves) return false;
    const Leaf* leaf = g_leaves[top].load(std::memory_order_acquire);
    if (!leaf) return false;
    const uint64_t word = leaf->words[(address >> (kChunkShift + 6)) & (kLeafWords - 1)].load(std::memory_order_acquire);
    return ((word >> ((address >> kChunkShift) & 63)) & 1) != 0;
}

// Where chunks come from: blocks of the memory manager, taken from the heap
// the carving thread allocates from (a run's own heap during a run), so that
// the records count where the rest of the run's memory counts and a run's
// heap maximum bounds its parse too. A block holds several chunks aligned to
// their size, and goes back when the last of them that was handed out has
// gone. A thread's first blocks are small (a short script takes one chunk),
// later ones larger (the alignment's slack is then a small share).
constexpr uint32_t kFirstRegionChunks = 2;
constexpr uint32_t kMaxRegionChunks = 32;
// A block of n + 1 chunks holds at least n - 1 aligned ones after its
// header (n when the header fits before the first boundary).
static_assert(kFirstRegionChunks >= 2, "every region holds a chunk");

struct Region {
    void* block;  // the memory manager's block
    // The chunks handed out that live, plus one while a thread cuts chunks
    // from the region.
    std::atomic<uint32_t> live{1};
    uint32_t next;   // chunks handed out (by the cutting thread only)
    uint32_t count;  // chunks the block holds
};

char* FirstChunkOf(Region* region) {
    const uintptr_t after = reinterpret_cast<uintptr_t>(region) + sizeof(Region);
    return reinterpret_cast<char*>((after + kChunkSize - 1) & ~uintptr_t{kChunkSize - 1});
}

// A region of about chunks chunks from the calling thread's heap; null when
// the memory manager has no room for it.
Region* MakeRegion(uint32_t chunks) {
    // One chunk more than asked for leaves room for the header and the
    // alignment (a chunk fewer where the header crosses a boundary).
    const size_t bytes = size_t{chunks + 1} * kChunkSize;
    void* block = ::operator new(bytes, std::nothrow);
    if (!block) return nullptr;
    auto* region = new (block) Region();
    region->block = block;
    region->next = 0;
    region->count = static_cast<uint32_t>((reinterpret_cast<uintptr_t>(block) + bytes -
                                           reinterpret_cast<uintptr_t>(FirstChunkOf(region))) /
                                          kChunkSize);
    // The memory manager may have backed the whole block at once; pages are
    // worth memory only once records are carved there (a parse rarely fills
    // its last region).
    const size_t page = tv::platform::PageSize();
    const uintptr_t from = (reinterpret_cast<uintptr_t>(region) + sizeof(Region) + page - 1) & ~uintptr_t{page - 1};
    const uintptr_t to = (reinterpret_cast<uintptr_t>(block) + bytes) & ~uintptr_t{page - 1};
    if (to > from) tv::platform::DiscardPages(reinterpret_cast<void*>(from), to - from);
    return region;
}

void DropRegion(Region* region) noexcept {
    if (region->live.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        void* block = region->block;
        region->~Region();
        ::operator delete(block);
    }
}

struct ThreadRoom {
    Chunk* chunk = nullptr;
    int scopes = 0;
    const void* last = nullptr;  // the last record carved from chunk
    Region* region = nullptr;    // the region chunks are cut from
    uint32_t regionChunks = kFirstRegionChunks;  // the size of the next region
};
thread_local ThreadRoom t_room;

// A chunk of the thread's region, registered and held by the calling
// thread; null when no memory or no registry leaf could be had (Allocate
// then fails as operator new does).
Chunk* MakeChunk() {
    ThreadRoom& room = t_room;
    Region* region = room.region;
    if (!region || region->next == region->count) {
        Region* made = MakeRegion(room.regionChunks);
        // A heap near its maximum may still have room for a small region.
        if (!made && room.regionChunks > kFirstRegionChunks) made = MakeRegion(kFirstRegionChunks);
        if (!made) return nullptr;
        if (region) DropRegion(region);
        room.region = region = made;
        room.regionChunks = std::min(room.regionChunks * 2, kMaxRegionChunks);
    }
    char* memory = FirstChunkOf(region) + size_t{region->next} * kChunkSize;
    const RegistryPlace place = PlaceOf(reinterpret_cast<uintptr_t>(memory), true);
    if (!place.word) return nullptr;
    ++region->next;
    region->live.fetch_add(1, std::memory_order_relaxed);
    Chunk* chunk = new (memory) Chunk();
    chunk->used = kHeader;
    chunk->carved = 0;
    chunk->region = region;
    place.word->fetch_or(place.bit, std::memory_order_release);
    return chunk;
}

void FreeChunk(Chunk* chunk) noexcept {
    // Out of the registry before the memory can serve anyone else.
    const RegistryPlace place = PlaceOf(reinterpret_cast<uintptr_t>(chunk), false);
    place.word->fetch_and(~place.bit, std::memory_order_release);
    Region* region = chunk->region;
    chunk->~Chunk();
    DropRegion(region);
}

void Drop(Chunk* chunk, int64_t holds) noexcept {
    if (chunk->holds.fetch_sub(holds, std::memory_order_acq_rel) == holds) FreeChunk(chunk);
}

// The carving thread lets its chunk go: its records hold it from now on.
void LetGo(Chunk* chunk) noexcept { Drop(chunk, kCarverBias - chunk->carved); }

}  // namespace

RecordChunks::Scope::Scope() { ++t_room.scopes; }

RecordChunks::Scope::~Scope() {
    if (--t_room.scopes > 0) return;
    if (Chunk* chunk = t_room.chunk) {
        t_room.chunk = nullptr;
        t_room.last = nullptr;
        LetGo(chunk);
    }
    // The chunks not cut yet go with the region's last chunk; the next parse
    // starts with a small region again.
    if (Region* region = t_room.region) {
        t_room.region = nullptr;
        DropRegion(region);
    }
    t_room.regionChunks = kFirstRegionChunks;
}

bool RecordChunks::Active() { return t_room.scopes > 0; }

void* RecordChunks::Allocate(size_t size) {
    if (t_room.scopes <= 0 || size > kMaxRecord) return ::operator new(size);
    // At least 8 bytes: a record never starts at its chunk's end.
    const uint32_t need = size < 8 ? 8 : static_cast<uint32_t>((size + 7) / 8 * 8);
    Chunk* chunk = t_room.chunk;
    if (!chunk || chunk->used + need > kChunkSize) {
        // A record made inside a scope is always carved (its owner's
        // release tells the rooms apart by that): no room is a memory
        // failure, as it is for any other record.
        Chunk* made = MakeChunk();
        if (!made) throw std::bad_alloc();
        if (chunk) LetGo(chunk);
        t_room.chunk = chunk = made;
    }
    char* at = reinterpret_cast<char*>(chunk) + chunk->used;
    chunk->used += need;
    ++chunk->carved;
    t_room.last = at;
    return at;
}

void* RecordChunks::Extend(const void* record, size_t size) {
    Chunk* chunk = t_room.chunk;
    if (t_room.scopes <= 0 || !chunk || !record || record != t_room.last) return nullptr;
    const size_t need = (size + 7) / 8 * 8;
    if (need > kMaxRecord || chunk->used + need > kChunkSize) return nullptr;
    char* at = reinterpret_cast<char*>(chunk) + chunk->used;
    chunk->used += static_cast<uint32_t>(need);
    // Another extension would land after these bytes, not after the record.
    t_room.last = nullptr;
    return at;
}

bool RecordChunks::Holds(const void* record) noexcept { return Registered(reinterpret_cast<uintptr_t>(record)); }

void RecordChunks::Release(void* record) noexcept {
    if (!record) return;
    if (!Registered(reinterpret_cast<uintptr_t>(record))) {
        ::operator delete(record);
        return;
    }
    Drop(ChunkOf(record), 1);
}

}  // namespace tv::foundation
