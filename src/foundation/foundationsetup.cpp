// The foundation's start-up steps: see foundationsetup.h.
#include "foundation/foundationsetup.h"

#include "foundation/cxallocator.h"
#include "foundation/sysinfo.h"
#include "foundation/threadlock.h"
#include "foundation/threadstatus.h"
#include "platform/atomicfile.h"
#include "platform/threads.h"

void FoundationStartUp() {
    // Before anything writes: a file-size limit fails a write, never ends
    // the program.
    tv::platform::KeepFileSizeLimitAWriteError();
    MemoryManager& mm = GetMemoryManager();
    mm.SetDefaultMemoryType(kMemoryRuntime);
    mm.InitThreadSlots(kFixedThreadSlots);
}

int32_t FoundationSlotSetUp(int32_t threadTotal, int32_t poolThreads) {
    int32_t n = threadTotal < kFixedThreadSlots ? kFixedThreadSlots : threadTotal;
    if (n > kMaxThreadSlots) n = kMaxThreadSlots;
    // Made once and kept for the whole process, as the tables they replace.
    RuntimeHeapScope runtimeHeap;
    CreateAllocBypassTable(n);
    if (!GetThreadStatusTable()) SetThreadStatusTable(new ThreadStatusTable(n));
    MainLock.Init(n);
    ThreadLock2.Init(n);
    ThreadLock3.Init(n);
    GetMemoryManager().GrowThreadSlots(n);
    RegisterThreadSlot(0, tv::platform::CurrentThreadId());
    RegisterThreadSlot(1, 0);
    RegisterThreadSlot(2, 0);
    ThreadCounts::SetPoolThreads(poolThreads);
    CreateCpuThrottleTables(n);
    return n;
}

TimerLoopCalibration FoundationTimingStartUp() {
    RuntimeHeapScope runtimeHeap;
    ResetCpuThrottle();
    const TimerLoopCalibration calibration = CalibrateTimerLoops();
    SpinCounter& spin = GetSpinCounter();
    spin.count.store(0);
    spin.limit.store(calibration.loops64);
    if (!GetYieldCounter()) SetYieldCounter(new YieldCounter(MainLock.SlotCount()));
    GetSystemCpuLoad();
    return calibration;
}
