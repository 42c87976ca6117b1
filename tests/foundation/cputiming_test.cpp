// Timing, yielding and the CPU throttle with an injected clock; the
// calibration and the CPU load on the real one.
#include "foundation/cputiming.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "foundation/threadlock.h"
#include "foundation/threadstatus.h"
#include "platform/threads.h"

namespace {

// The injected clock: the test moves time and CPU time by hand and the
// sleeps are recorded instead of slept.
std::atomic<uint32_t> g_tick{1000};
std::atomic<double> g_cpu{1.0};
std::vector<uint32_t> g_sleeps;

const TimingClock kFakeClock{
    [] { return g_tick.load(); },
    [] { return g_cpu.load(); },
    [](uint32_t ms) { g_sleeps.push_back(ms); },
};

class FakeClockTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_tick = 1000;
        g_cpu = 1.0;
        g_sleeps.clear();
        SetTimingClock(&kFakeClock);
        ResetCpuThrottle();
    }
    void TearDown() override {
        SetTimingClock(nullptr);
        SetCpuThrottleThreadCountForTest(0);
        SetThreadSyncronizationSource(nullptr);
    }
};

TEST_F(FakeClockTest, SpinBudgetYieldsEveryThirdCall) {
    SpinCounter& spin = GetSpinCounter();
    spin.count = 0;
    spin.limit = 3;
    std::vector<bool> yielded;
    for (int i = 0; i < 9; ++i) {
        const size_t before = g_sleeps.size();
        ThreadYield(true);
        yielded.push_back(g_sleeps.size() > before);
    }
    EXPECT_EQ(yielded, (std::vector<bool>{false, false, true, false, false, true, false, false, true}));
    for (uint32_t ms : g_sleeps) EXPECT_EQ(ms, 0u);
    EXPECT_FALSE(spin.Expired());
}

TEST_F(FakeClockTest, SpinsCountedInBatchesUseTheSameBudget) {
    SpinCounter& spin = GetSpinCounter();
    spin.count = 0;
    spin.limit = 5;
    ThreadYieldSpins(0);
    ThreadYieldSpins(4);
    EXPECT_TRUE(g_sleeps.empty());
    EXPECT_EQ(spin.count.load(), 4u);
    ThreadYieldSpins(2);  // the budget is used up within this batch
    ASSERT_EQ(g_sleeps.size(), 1u);
    EXPECT_EQ(g_sleeps[0], 0u);
    EXPECT_EQ(spin.count.load(), 0u);
}

TEST_F(FakeClockTest, YieldSleepsHalfTheCpuTimeUsed) {
    ThreadYield(false);  // takes the first CPU time: nothing used yet
    ThreadYield(false);
    ASSERT_EQ(g_sleeps.size(), 2u);
    EXPECT_EQ(g_sleeps[0], 0u);
    EXPECT_EQ(g_sleeps[1], 0u);
    g_cpu = 1.25;  // 250 ms of CPU time
    ThreadYield(false);
    EXPECT_EQ(g_sleeps.back(), 125u);
    g_cpu = 1.2505;  // 0.5 ms: truncated to 0
    ThreadYield(false);
    EXPECT_EQ(g_sleeps.back(), 0u);
}

TEST_F(FakeClockTest, YieldUsesPerThreadCounterWhenSynchronised) {
    ThreadLock& lock = MainLock;
    lock.Init(6);
    RegisterThreadSlot(1, tv::platform::CurrentThreadId());
    YieldCounter counter(6);
    counter.SyncThreadIds();
    counter.SetLimit(1, 2);
    SetYieldCounter(&counter);
    SetThreadSyncronizationSource([] { return true; });
    for (int i = 0; i < 6; ++i) ThreadYield(true);
    EXPECT_EQ(g_sleeps.size(), 2u);  // true, true, false, true, true, false
    // A batch ticks the thread's counter once per spin.
    ThreadYieldSpins(6);
    EXPECT_EQ(g_sleeps.size(), 4u);
    SetYieldCounter(nullptr);
    RegisterThreadSlot(1, 0);
}

TEST_F(FakeClockTest, ThrottleNeverSleepsWhileCpuKeepsUp) {
    SetCpuThrottleThreadCountForTest(2);
    CpuThrottleStart();
    for (int i = 0; i < 20; ++i) {
        g_tick += 50;
        g_cpu = g_cpu + 0.0625;  // more CPU than wall time
        CpuThrottleCheck();
    }
    EXPECT_TRUE(g_sleeps.empty());
}

TEST_F(FakeClockTest, ThrottleWaitOf25SleepsTenAndBooksTheRest) {
    SetCpuThrottleThreadCountForTest(2);
    CpuThrottleStart();
    g_tick += 50;  // 50 ms pass without CPU time: share 25, wait 50 - 25
    CpuThrottleCheck();
    ASSERT_EQ(g_sleeps.size(), 1u);
    EXPECT_EQ(g_sleeps[0], 10u);
    const CpuThrottleTotals t = GetCpuThrottleTotals();
    EXPECT_EQ(t.wallTime, 50u + 15u);
    EXPECT_EQ(t.cpuTime, 0.0);
    EXPECT_EQ(CpuThrottleSliceTime(), 25u);
}

TEST_F(FakeClockTest, ThrottleShortWaitIsSleptInFull) {
    SetCpuThrottleThreadCountForTest(1);
    CpuThrottleStart();
    g_tick += 8;
    g_cpu = 1.0 + 0.0048828125;  // 4.88 ms (exact binary): gap 3, wait 8 - 3
    CpuThrottleCheck();
    ASSERT_EQ(g_sleeps.size(), 1u);
    EXPECT_EQ(g_sleeps[0], 5u);
}

TEST_F(FakeClockTest, ThrottleWithCpuAheadTrimsWholeSeconds) {
    SetCpuThrottleThreadCountForTest(1);
    CpuThrottleStart();
    g_tick += 100;
    g_cpu = 3.5;  // 2.5 s of CPU in 100 ms (many threads)
    CpuThrottleCheck();
    EXPECT_TRUE(g_sleeps.empty());
    // 2500 - 100 = 2400 ms ahead: 2 whole seconds are taken off.
    EXPECT_DOUBLE_EQ(GetCpuThrottleTotals().cpuTime, 0.5);
}

TEST_F(FakeClockTest, ThrottleGuardsAZeroThreadCount) {
    // MainLock's recorded thread count may be 0 before its Init: no
    // division by zero, the share is the whole gap.
    CpuThrottleStart();
    g_tick += 30;
    CpuThrottleCheck();
    EXPECT_LE(g_sleeps.size(), 1u);
}

TEST(CpuTiming, CalibrationCountsLoopsPerTick) {
    const TimerLoopCalibration c = CalibrateTimerLoops();
    EXPECT_GT(c.loops64, 0u);
    EXPECT_GT(c.loops32, 0u);
}

TEST(CpuTiming, CpuLoadFormula) {
    // Kernel time includes idle time: 100 kernel (80 idle) + 60 user.
    EXPECT_FLOAT_EQ(ComputeCpuLoad(0, 0, 0, 80, 100, 60), (100.0f - 80.0f + 60.0f) * 100.0f / 160.0f);
    EXPECT_FLOAT_EQ(ComputeCpuLoad(10, 20, 30, 10, 20, 30), 0.0f) << "no time passed";
    const float load = GetSystemCpuLoad();
    EXPECT_GE(load, 0.0f);
    EXPECT_LE(load, 100.0f);
    EXPECT_FLOAT_EQ(LastCpuLoad(), load / 100.0f);
}

TEST(CpuTiming, ProcessCpuSecondsGrows) {
    const double before = ProcessCpuSeconds();
    volatile double x = 0;
    for (int i = 0; i < 20000000; ++i) x = x + 1.0;
    EXPECT_GE(ProcessCpuSeconds(), before);
}

}  // namespace
