// Stack sizes and thread slots of the graph threads.
//
// Each graph window runs a queue thread (all its drawing) and, while curves
// need points, a compute thread. Both get a stack size derived from the
// graphics memory option. The three locks have one pair of fixed slots for
// graph threads (2 the queue thread, 3 the compute thread): the window that
// claims them first (the graph pane's) registers its threads there; other
// windows (those made by scripts) run their threads without slots.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tv::graphs {

inline constexpr int32_t kQueueThreadSlot = 2;
inline constexpr int32_t kComputeThreadSlot = 3;

inline constexpr uint64_t kMiB = 1024ull * 1024;
inline constexpr uint64_t kGiB = 1024 * kMiB;

// The stack of a graph thread for a graphics memory size S: 8 MiB below
// 40 MiB, 64 MiB below 2 GiB, 256 MiB below 32 GiB, and 1 GiB above (the
// largest stack a graph thread gets, whatever S is).
size_t GraphThreadStackSize(uint64_t memorySize);
// The same for the option GraphicsMemorySizeIndex32.
size_t GraphThreadStackSizeFromOptions();

// The pair of fixed slots: true when the caller got it (until released).
bool ClaimGraphThreadSlots();
void ReleaseGraphThreadSlots();

// Writes a thread's id (the calling thread's by default) into a slot of
// the three locks.
void RegisterInSlot(int32_t slot, uint32_t threadId = 0);
void UnregisterFromSlot(int32_t slot);

}  // namespace tv::graphs
