// Block reallocation strategies of the growing arrays of the script
// editor (XRealloc) and the data grid (XReallocRows).
//
// When memory runs short a routine escalates, one way and process-wide,
// through six stores: 0 the runtime heap, 1 the process heap, 2 a private
// heap of 200 MiB, 3 local and 4 global memory (runtime-heap blocks of
// their own kind), 5 virtual memory with large pages (platform::MapHugePages:
// huge pages, else pages advised huge). Every block the routines hand out is tracked
// with its store and size, so a block is always resized and released by
// the store that holds it, and a move copies no more than the block holds.
#pragma once

#include <cstddef>
#include <cstdint>

class PrivateHeap;

// Rows of the data grid never exceed this count.
inline constexpr uint32_t kMaxGridRows = 32000;
// Bytes of one grid row.
inline constexpr uint32_t kGridRowBytes = 20;
// Initial and maximum size of the private heap of strategy 2.
inline constexpr size_t kReallocPrivateHeapBytes = 209715200;

// The editor's routine. The first block of an array comes from malloc;
// later ones from here. Null when no store can give the memory.
void* XRealloc(void* block, size_t size);
// Releases a block that XRealloc returned (or the first malloc block).
void XReallocFree(void* block);

// What the grid keeps for its routine: its private heap and its rows.
struct GridReallocState {
    PrivateHeap* heap = nullptr;
    uint32_t rowCount = 0;
};
// The grid's routine: on a move it copies rowCount * 20 bytes.
void* XReallocRows(GridReallocState* grid, void* block, size_t size);
void XReallocRowsFree(GridReallocState* grid, void* block);
// Destroys the grid's private heap (with the grid object).
void ReleaseGridReallocState(GridReallocState* grid);

// State of a routine, for the tests and the performance view.
struct ReallocRoutineState {
    int32_t strategy;
    bool moved;
    uint32_t largePageMinimum;
    uint32_t pagesTotal;
    uint32_t pagesLastCall;
    uint32_t largePageAllocations;
};
ReallocRoutineState XReallocState();
ReallocRoutineState XReallocRowsState();
// The store (0-5) that holds a block of the editor's routine; -1 unknown.
int32_t XReallocStoreOf(const void* block);
int32_t XReallocRowsStoreOf(const void* block);

// Test hooks: the stores whose bit (1 << store) is set fail; Reset puts a
// routine back to strategy 0 (its tracked blocks must have been freed).
void SetReallocFailureMaskForTest(uint32_t mask);
void ResetReallocRoutinesForTest();
