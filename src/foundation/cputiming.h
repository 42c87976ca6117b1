// Timing, CPU load and yielding: calibration of empty loops against the
// millisecond timer, the process's CPU time, the program's yield point
// ThreadYield with its spin budget, the CPU throttle of the drawing threads
// and the system's CPU load (from the platform's processor times).
//
// The timer is the platform's monotonic millisecond tick (32-bit, wrapping).
// Clock, CPU time and sleep can be replaced for tests (SetTimingClock).
#pragma once

#include <atomic>
#include <cstdint>

struct TimerLoopCalibration {
    uint32_t loops32;  // empty-loop iterations with a 32-bit counter per tick
    uint64_t loops64;  // the same with a 64-bit counter
};

// Takes a few timer ticks.
TimerLoopCalibration CalibrateTimerLoops();

// User-mode CPU time of the process in seconds; 0 when unknown.
double ProcessCpuSeconds();

// The process-wide spin budget of ThreadYield(true).
struct SpinCounter {
    std::atomic<uint64_t> count{0};
    std::atomic<uint64_t> limit{0};
    bool Expired() const { return count.load(std::memory_order_relaxed) >= limit.load(std::memory_order_relaxed); }
};
SpinCounter& GetSpinCounter();

// The program's yield point. spinning=false: sleeps half the CPU time the
// process used since the last such call. spinning=true: counts one spin
// and gives up the time slice when the budget is used up (the per-thread
// yield counter when the option ThreadSyncronization is on).
void ThreadYield(bool spinning);
// spins calls of ThreadYield(true) in one: the counting of a caller that
// passes its yield point often and reports its spins in batches.
void ThreadYieldSpins(uint64_t spins);

// Where ThreadYield reads the option ThreadSyncronization (the options
// store installs it; off until then).
using OptionFlagSource = bool (*)();
void SetThreadSyncronizationSource(OptionFlagSource source);

// CPU throttle of the drawing threads.
void CpuThrottleStart();
void CpuThrottleCheck();
// Start-up: zeroes the totals. Pool set-up: the per-slot slice tables for n
// slots (the tables have fixed room; n only marks them as made).
void ResetCpuThrottle();
void CreateCpuThrottleTables(int32_t n);

struct CpuThrottleTotals {
    double lastCpu;
    uint32_t lastTick;
    uint32_t wallTime;
    double cpuTime;
};
CpuThrottleTotals GetCpuThrottleTotals();
uint32_t CpuThrottleSliceTime();  // of the calling thread

// The share divisor of the throttle: the number of threads the process had
// when MainLock was initialised (at least 1). Tests may fix it (0 = off).
void SetCpuThrottleThreadCountForTest(int32_t count);

// System CPU load in percent over 1 ms; load / 100 is kept as well.
float GetSystemCpuLoad();
float LastCpuLoad();
// The load from two samples of idle, kernel (idle included, as the system
// counts it) and user time; 0 when no time passed.
float ComputeCpuLoad(uint64_t idle1, uint64_t kernel1, uint64_t user1, uint64_t idle2, uint64_t kernel2,
                     uint64_t user2);

// Replaceable clock for tests; null members keep the real ones.
struct TimingClock {
    uint32_t (*tickMs)();
    double (*cpuSeconds)();
    void (*sleepMs)(uint32_t ms);
};
void SetTimingClock(const TimingClock* clock);  // null restores the real one
uint32_t TimingTickMs();
void TimingSleepMs(uint32_t ms);
