// The foundation's part of the start-up and of the calculation pool's
// set-up, in the order the rest of the system relies on.
#pragma once

#include <cstdint>

#include "foundation/cputiming.h"

// Slots that always exist: 0 main thread (the window thread), 1 script
// worker or performance test, 2 graph queue, 3 graph compute, 4 trace
// writer. The calculation pool's threads take the slots after them. (The
// window thread always runs on the main thread: the option that once moved
// it to a thread of its own has no slot and no effect.)
inline constexpr int32_t kFixedThreadSlots = 5;

// The application's initialisation, before anything allocates under the
// locks or writes a file: a write past the file-size limit made an error
// (platform/atomicfile.h), default memory type 0 and the memory manager's
// slot table for the fixed slots.
void FoundationStartUp();

// The pool's set-up: the bypass table, the thread status table, the three
// locks, the memory manager's slot table and the throttle tables sized for
// the thread total (never fewer than the fixed slots); the calling (main)
// thread registered in slot 0 with slots 1 and 2 cleared; the pool threads
// counted. Returns the slot count used.
int32_t FoundationSlotSetUp(int32_t threadTotal, int32_t poolThreads);

// The timing part of the start-up: throttle totals zeroed, timer loops
// calibrated, the spin budget set to the 64-bit count, the yield counter
// made for MainLock's slots and the CPU load measured once.
TimerLoopCalibration FoundationTimingStartUp();
