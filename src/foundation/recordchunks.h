// RecordChunks: many small records carved side by side from shared chunks,
// instead of a block of the memory manager each, for records that are made
// in great numbers by one thread and live about as long as each other (a
// script's parse keeps a statement, a formula and an element array per
// line; a block's header and rounding would cost as much as a small
// element array holds).
//
// Records sit in a chunk with nothing between them: chunks are aligned to
// their size, so a record's chunk is its address rounded down, and the
// chunks that live are kept to tell a carved record from a block of the
// memory manager. A chunk counts its records that live (and, while a thread
// carves from it, that thread's hold) and goes with the last of them.
// Records are released through Release, carved or not, on any thread.
#pragma once

#include <cstddef>

namespace tv::foundation {

class RecordChunks {
public:
    // While a scope lives on a thread (scopes nest), Allocate carves small
    // records from the thread's chunk; the chunk is let go when the
    // outermost scope ends.
    class Scope {
    public:
        Scope();
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
    };

    // A record of size bytes (aligned to 8): from the thread's chunk inside
    // a scope when it is small, else a block of the memory manager (which
    // may throw as operator new does).
    static void* Allocate(size_t size);
    // size more bytes (aligned to 8) right after record, when record is
    // the last one carved on this thread and its chunk has the room; null
    // otherwise. The bytes go with the record's chunk.
    static void* Extend(const void* record, size_t size);
    // Whether Allocate carves from a chunk on this thread now.
    static bool Active();
    // Releases a record, carved or not (null: nothing).
    static void Release(void* record) noexcept;
    // Whether a record (not null) was carved from a chunk.
    static bool Holds(const void* record) noexcept;

    // The largest record carved from a chunk: larger ones are worth their
    // block's header.
    static constexpr size_t kMaxRecord = 1024;
    // The room of one chunk (and its alignment): its header is paid once for
    // hundreds of records.
    static constexpr size_t kChunkSize = 64 * 1024;
};

}  // namespace tv::foundation
