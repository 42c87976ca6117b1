// The foundation's start-up order: slots, locks and tables made together.
#include "foundation/foundationsetup.h"

#include <gtest/gtest.h>

#include "foundation/cxallocator.h"
#include "foundation/sysinfo.h"
#include "foundation/threadlock.h"
#include "foundation/threadstatus.h"
#include "platform/threads.h"

namespace {

TEST(FoundationSetUp, StartUpThenPoolSetUp) {
    FoundationStartUp();
    EXPECT_EQ(GetMemoryManager().DefaultMemoryType(), kMemoryRuntime);
    EXPECT_EQ(GetMemoryManager().ThreadSlotCount(), kFixedThreadSlots);
    // A thread total below the fixed slots still gives every fixed slot.
    EXPECT_EQ(FoundationSlotSetUp(3, 0), kFixedThreadSlots);
    EXPECT_EQ(FoundationSlotSetUp(9, 4), 9);
    const uint32_t self = tv::platform::CurrentThreadId();
    for (ThreadLock* lock : {&MainLock, &ThreadLock2, &ThreadLock3}) {
        EXPECT_TRUE(lock->IsInitialized());
        EXPECT_EQ(lock->SlotCount(), 9);
        EXPECT_EQ(lock->CurrentSlot(), 0);
        EXPECT_EQ(lock->GetSlotThread(1), 0u);
    }
    EXPECT_EQ(GetMemoryManager().ThreadSlotCount(), 9);
    ASSERT_NE(GetThreadStatusTable(), nullptr);
    EXPECT_GE(GetThreadStatusTable()->Count(), kFixedThreadSlots);
    EXPECT_EQ(ThreadCounts::Get().poolThreads, 4);
    // The bypass table exists: the main thread's byte is its slot's.
    SetThreadAllocBypass(self, 1);
    EXPECT_EQ(GetThreadAllocBypass(self), 1);
    EXPECT_EQ(GetThreadAllocBypass(self + 100000), 0) << "a thread without a slot reads the process byte";
    SetThreadAllocBypass(self, 0);

    const TimerLoopCalibration calibration = FoundationTimingStartUp();
    EXPECT_EQ(GetSpinCounter().limit.load(), calibration.loops64);
    ASSERT_NE(GetYieldCounter(), nullptr);
    EXPECT_EQ(GetYieldCounter()->SlotCount(), 9);
}

}  // namespace
