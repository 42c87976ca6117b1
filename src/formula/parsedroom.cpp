// Room for the records of a parse: chunks carved by one thread, released by
// any (see parsedroom.h).
#include "formula/parsedroom.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>

#include "platform/memorypages.h"

namespace tv::script {

namespace {

constexpr size_t kChunkSize = ParsedRoom::kChunkSize;
constexpr unsigned kChunkShift = 16;
static_assert(size_t{1} << kChunkShift == kChunkSize, "a chunk is found by rounding a record's address down");

// A chunk's count starts this high while a thread carves from it, so that
// carving a record touches no shared count: the thread takes off the bias
// less the records it carved when it lets the chunk go, each record one
// when it is released, and the last of them frees the chunk.
constexpr int64_t kCarverBias = int64_t{1} << 40;

struct Chunk {
    std::atomic<int64_t> holds{kCarverBias};
    uint32_t used;     // bytes of the chunk carved, header included
    uint32_t carved;   // records carved (by the carving thread only)
};

constexpr uint32_t kHeader = 16;
static_assert(sizeof(Chunk) <= kHeader, "records start after the header");

Chunk* ChunkOf(const void* record) {
    return reinterpret_cast<Chunk*>(reinterpret_cast<uintptr_t>(record) & ~uintptr_t{kChunkSize - 1});
}

// The live chunks, a bit each by address: Holds and Release ask it about any
// block, whatever room it came from, so it never reads memory around the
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
// each release of a record of either room, so kept to a few loads.
inline bool Registered(uintptr_t address) {
    const uintptr_t top = address >> kLeafShift;
    if (top >= kLeaves) return false;
    const Leaf* leaf = g_leaves[top].load(std::memory_order_acquire);
    if (!leaf) return false;
    const uint64_t word = leaf->words[(address >> (kChunkShift + 6)) & (kLeafWords - 1)].load(std::memory_order_acquire);
    return ((word >> ((address >> kChunkShift) & 63)) & 1) != 0;
}

// Where chunks come from. Chunks are aligned to their size: in regions of
// mapped pages cut into chunks one after another (a chunk's pages are
// given back on their own when it goes), or, in sanitizer builds, runtime
// heap blocks so that the leak checker scans the records. A few freed
// chunks are kept for the next parse (a parse of a short script takes one
// chunk, and a mapping costs system calls).
constexpr size_t kRegionChunks = 32;
constexpr int kKeptChunks = 2;

struct Supply {
    std::mutex mutex;
    char* next = nullptr;  // the region's chunks not handed out yet
    char* end = nullptr;
    void* kept[kKeptChunks] = {};
    int keptCount = 0;
};
Supply g_supply;

#if defined(__SANITIZE_ADDRESS__)
void* MapChunk() { return ::operator new(kChunkSize, std::align_val_t{kChunkSize}, std::nothrow); }
void UnmapChunk(void* chunk) { ::operator delete(chunk, std::align_val_t{kChunkSize}); }
#else
void* MapChunk() {
    Supply& s = g_supply;
    if (s.next == s.end) {
        // One chunk more than the region, less a page, holds an aligned
        // region; the pages before and after it go back at once.
        const size_t page = tv::platform::PageSize();
        const size_t mapped = kRegionChunks * kChunkSize + kChunkSize - page;
        char* raw = static_cast<char*>(tv::platform::MapPages(mapped));
        if (!raw) return nullptr;
        const uintptr_t at = (reinterpret_cast<uintptr_t>(raw) + kChunkSize - 1) & ~uintptr_t{kChunkSize - 1};
        char* region = reinterpret_cast<char*>(at);
        if (region > raw) tv::platform::UnmapPages(raw, static_cast<size_t>(region - raw));
        char* regionEnd = region + kRegionChunks * kChunkSize;
        if (raw + mapped > regionEnd) tv::platform::UnmapPages(regionEnd, static_cast<size_t>(raw + mapped - regionEnd));
        s.next = region;
        s.end = regionEnd;
    }
    void* chunk = s.next;
    s.next += kChunkSize;
    return chunk;
}
void UnmapChunk(void* chunk) { tv::platform::UnmapPages(chunk, kChunkSize); }
#endif

// A chunk registered and held by the calling thread; null when no memory
// or no registry leaf could be had (the record is then a block of its own).
Chunk* MakeChunk() {
    void* memory = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_supply.mutex);
        memory = g_supply.keptCount > 0 ? g_supply.kept[--g_supply.keptCount] : MapChunk();
    }
    if (!memory) return nullptr;
    const RegistryPlace place = PlaceOf(reinterpret_cast<uintptr_t>(memory), true);
    if (!place.word) {
        std::lock_guard<std::mutex> lock(g_supply.mutex);
        UnmapChunk(memory);
        return nullptr;
    }
    Chunk* chunk = new (memory) Chunk();
    chunk->used = kHeader;
    chunk->carved = 0;
    place.word->fetch_or(place.bit, std::memory_order_release);
    return chunk;
}

void FreeChunk(Chunk* chunk) noexcept {
    // Out of the registry before the memory can serve anyone else.
    const RegistryPlace place = PlaceOf(reinterpret_cast<uintptr_t>(chunk), false);
    place.word->fetch_and(~place.bit, std::memory_order_release);
    chunk->~Chunk();
    std::lock_guard<std::mutex> lock(g_supply.mutex);
    if (g_supply.keptCount < kKeptChunks)
        g_supply.kept[g_supply.keptCount++] = chunk;
    else
        UnmapChunk(chunk);
}

void Drop(Chunk* chunk, int64_t holds) noexcept {
    if (chunk->holds.fetch_sub(holds, std::memory_order_acq_rel) == holds) FreeChunk(chunk);
}

// The carving thread lets its chunk go: its records hold it from now on.
void LetGo(Chunk* chunk) noexcept { Drop(chunk, kCarverBias - chunk->carved); }

struct ThreadRoom {
    Chunk* chunk = nullptr;
    int scopes = 0;
    const void* last = nullptr;  // the last record carved from chunk
};
thread_local ThreadRoom t_room;

}  // namespace

ParsedRoom::Scope::Scope() { ++t_room.scopes; }

ParsedRoom::Scope::~Scope() {
    if (--t_room.scopes > 0) return;
    if (Chunk* chunk = t_room.chunk) {
        t_room.chunk = nullptr;
        t_room.last = nullptr;
        LetGo(chunk);
    }
}

bool ParsedRoom::Active() { return t_room.scopes > 0; }

void* ParsedRoom::Allocate(size_t size) {
    if (t_room.scopes <= 0 || size > kMaxRecord) return ::operator new(size);
    // At least 8 bytes: a record never starts at its chunk's end.
    const uint32_t need = size < 8 ? 8 : static_cast<uint32_t>((size + 7) / 8 * 8);
    Chunk* chunk = t_room.chunk;
    if (!chunk || chunk->used + need > kChunkSize) {
        Chunk* made = MakeChunk();
        if (!made) return ::operator new(size);
        if (chunk) LetGo(chunk);
        t_room.chunk = chunk = made;
    }
    char* at = reinterpret_cast<char*>(chunk) + chunk->used;
    chunk->used += need;
    ++chunk->carved;
    t_room.last = at;
    return at;
}

void* ParsedRoom::Extend(const void* record, size_t size) {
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

bool ParsedRoom::Holds(const void* record) noexcept { return Registered(reinterpret_cast<uintptr_t>(record)); }

void ParsedRoom::Release(void* record) noexcept {
    if (!record) return;
    if (!Registered(reinterpret_cast<uintptr_t>(record))) {
        ::operator delete(record);
        return;
    }
    Drop(ChunkOf(record), 1);
}

}  // namespace tv::script
