// Room for the records of a parse: chunks carved by one thread, released by
// any (see parsedroom.h).
#include "formula/parsedroom.h"

#include <atomic>
#include <cstdint>
#include <new>

namespace tv::script {

namespace {

// Marks a record of a chunk in the 4 bytes before its 4-byte offset. The
// memory manager's block header has its magic there (never this value),
// and a malloc block its size, whose bit 3 is never set.
constexpr uint32_t kRecordMark = 0x5456434Eu;  // "TVCN"
static_assert((kRecordMark & 8) != 0, "the mark is no malloc size");

struct Chunk {
    // The records that live, plus one while a thread carves from it.
    std::atomic<int64_t> holds{1};
    size_t used = 0;  // bytes carved after the header
};

constexpr size_t kHeader = (sizeof(Chunk) + 15) / 16 * 16;
constexpr size_t kPrefix = 8;

struct ThreadRoom {
    Chunk* chunk = nullptr;
    int scopes = 0;
    const void* last = nullptr;  // the last record carved from chunk
};
thread_local ThreadRoom t_room;

void Drop(Chunk* chunk) noexcept {
    if (chunk->holds.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        chunk->~Chunk();
        ::operator delete(static_cast<void*>(chunk));
    }
}

}  // namespace

ParsedRoom::Scope::Scope() { ++t_room.scopes; }

ParsedRoom::Scope::~Scope() {
    if (--t_room.scopes > 0) return;
    if (Chunk* chunk = t_room.chunk) {
        t_room.chunk = nullptr;
        t_room.last = nullptr;
        Drop(chunk);
    }
}

bool ParsedRoom::Active() { return t_room.scopes > 0; }

void* ParsedRoom::Allocate(size_t size) {
    if (t_room.scopes <= 0 || size > kMaxRecord) return ::operator new(size);
    const size_t need = kPrefix + (size + 7) / 8 * 8;
    Chunk* chunk = t_room.chunk;
    if (!chunk || kHeader + chunk->used + need > kChunkSize) {
        Chunk* made = new (::operator new(kChunkSize)) Chunk();
        if (chunk) Drop(chunk);
        t_room.chunk = chunk = made;
    }
    char* at = reinterpret_cast<char*>(chunk) + kHeader + chunk->used;
    chunk->used += need;
    chunk->holds.fetch_add(1, std::memory_order_relaxed);
    auto* prefix = reinterpret_cast<uint32_t*>(at);
    prefix[0] = kRecordMark;
    prefix[1] = static_cast<uint32_t>((at - reinterpret_cast<char*>(chunk)) / 8);
    t_room.last = at + kPrefix;
    return at + kPrefix;
}

void* ParsedRoom::Extend(const void* record, size_t size) {
    Chunk* chunk = t_room.chunk;
    if (t_room.scopes <= 0 || !chunk || !record || record != t_room.last) return nullptr;
    const size_t need = (size + 7) / 8 * 8;
    if (need > kMaxRecord || kHeader + chunk->used + need > kChunkSize) return nullptr;
    char* at = reinterpret_cast<char*>(chunk) + kHeader + chunk->used;
    chunk->used += need;
    // Another extension would land after these bytes, not after the record.
    t_room.last = nullptr;
    return at;
}

bool ParsedRoom::Holds(const void* record) noexcept {
    return reinterpret_cast<const uint32_t*>(static_cast<const char*>(record) - kPrefix)[0] == kRecordMark;
}

void ParsedRoom::Release(void* record) noexcept {
    if (!record) return;
    const auto* prefix = reinterpret_cast<const uint32_t*>(static_cast<char*>(record) - kPrefix);
    if (prefix[0] != kRecordMark) {
        ::operator delete(record);
        return;
    }
    auto* chunk = reinterpret_cast<Chunk*>(static_cast<char*>(record) - kPrefix - size_t{prefix[1]} * 8);
    Drop(chunk);
}

}  // namespace tv::script
