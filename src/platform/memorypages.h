// Memory pages from the operating system: mapping and unmapping anonymous
// pages (huge pages where the system has them), giving pages back, pinning
// them in physical memory, and the page sizes and memory totals of the
// machine. The program's allocators and private heaps (foundation) sit on
// these calls; nothing else maps memory.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tv::platform {

// The size of a memory page (4096 when the system does not say).
size_t PageSize();
// The size of a huge page (the system's Hugepagesize); 0 when it has none.
size_t HugePageSize();
// Physical memory of the machine in bytes (0 when unknown).
uint64_t PhysicalMemoryBytes();
// Memory the system could give to programs now without swapping
// (MemAvailable), in bytes; 0 when unknown.
uint64_t AvailableMemoryBytes();

// bytes of new zero-filled read-write pages, or null; *error receives the
// system's error number on failure. reserveOnly: no swap space is set aside
// for them (pages are committed as they are first touched).
void* MapPages(size_t bytes, bool reserveOnly = false, int* error = nullptr);
// bytes of huge pages when the system has them ready, else ordinary pages
// that the system is asked to back with huge pages; null on failure.
void* MapHugePages(size_t bytes);
// Grows or shrinks pages made by MapPages from oldBytes to newBytes,
// moving them elsewhere when they cannot grow where they lie: the pages
// kept are carried over by the system (no copy, no new page faults), the
// added ones read as zero. The new address, or null (the old pages stay
// as they were).
void* RemapPages(void* pages, size_t oldBytes, size_t newBytes);
// Backs the pages with memory now, as written pages, in one call instead of
// a page fault each on their first writes; nothing happens where the
// system cannot do it (the pages are then backed as they are touched).
void PopulatePages(void* pages, size_t bytes);
// Returns pages made by MapPages or MapHugePages (the same byte count).
void UnmapPages(void* pages, size_t bytes);
// Gives the physical memory behind the pages back; they read as zero when
// next touched.
void DiscardPages(void* pages, size_t bytes);
// Pins the pages in physical memory (they are never swapped out); false
// with the system's error number in *error when that is refused.
bool LockPages(void* pages, size_t bytes, int* error = nullptr);
void UnlockPages(void* pages, size_t bytes);
// True when the page holding address is mapped in this process.
bool IsMappedAddress(const void* address);

// Lets the C runtime heap keep what is freed for the next allocations
// instead of giving it back to the system at each free: blocks below
// kHeapMapLimit come from the heap (not from a mapping of their own each
// time), and free memory at the heap's end goes back to the system only
// past kHeapKeepLimit. Digit arrays of hundreds of kilobytes are made and
// freed by every operation on long numbers; returning them each time costs
// a page fault per page and a flush of every processor's address cache.
inline constexpr size_t kHeapMapLimit = size_t{32} << 20;   // the largest limit the runtime accepts
inline constexpr size_t kHeapKeepLimit = size_t{128} << 20;  // kept at most; PeriodicHeapCompact trims it
// It also keeps the runtime heap to one arena for all threads: every further
// arena reserves 64 MiB of address space for the thread that first needs it,
// and the threads' own memory comes from the program's heaps (with their
// per-thread caches) anyway.
inline constexpr int kHeapArenas = 1;
void KeepFreedHeapMemory();
// Gives the free pages of the C runtime heap back to the system at once
// (what KeepFreedHeapMemory keeps): for a large block freed for good, such
// as a script's text once it is converted, which the heap would otherwise
// keep for allocations that may never come on its thread.
void ReturnFreedHeapMemory();

}  // namespace tv::platform
