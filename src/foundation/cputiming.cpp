// Timing, CPU load and yielding: see cputiming.h.
#include "foundation/cputiming.h"

#include <cmath>
#include <cstdio>
#include <mutex>

#include "foundation/threadlock.h"
#include "foundation/threadstatus.h"
#include "platform/processes.h"
#include "platform/threads.h"

namespace {

// Supplies ticks, sleeps and CPU figures, and uses them to slow busy threads down. Most readings
// go through g_clock, so an injected clock steers the yields, the throttle and the choice of
// calibration method, while GetSystemCpuLoad sleeps on the platform directly. ThreadYield either
// sleeps by the CPU time used or counts spins; the throttle keeps running totals of wall and CPU
// time under g_throttleMutex. CpuThrottleStart has to come before the first CpuThrottleCheck,
// since it sets the readings that the checks measure from.
std::atomic<const TimingClock*> g_clock{nullptr};
std::atomic<OptionFlagSource> g_threadSyncSource{nullptr};
std::atomic<int32_t> g_throttleThreadsForTest{0};
std::atomic<float> g_cpuLoad{0.0f};

double RealCpuSeconds() { return tv::platform::ProcessUserCpuSeconds(); }

// Yield state: CPU time at the last ThreadYield(false).
std::mutex g_yieldMutex;
double g_yieldLastCpu = 0.0;

// Throttle state, guarded by one mutex (the sleeps happen outside it).
std::mutex g_throttleMutex;
CpuThrottleTotals g_throttle{0.0, 0, 0, 0.0};
std::atomic<bool> g_throttleTablesMade{false};
uint32_t g_sliceStart[kMaxThreadSlots];
uint32_t g_sliceTime[kMaxThreadSlots];
thread_local uint32_t t_sliceStart = 0;  // threads without a slot
thread_local uint32_t t_sliceTime = 0;

// The slice values of the calling thread (its slot's, else its own).
void SliceOf(uint32_t*& start, uint32_t*& time) {
    const int32_t slot = MainLock.CurrentSlot();
    // The acquire pairs with the release in CreateCpuThrottleTables, so a thread that sees the
    // flag also sees the cleared arrays. Callers hold g_throttleMutex while they use the pointers.
    if (slot >= 0 && slot < kMaxThreadSlots && g_throttleTablesMade.load(std::memory_order_acquire)) {
        start = &g_sliceStart[slot];
        time = &g_sliceTime[slot];
    } else {
        start = &t_sliceStart;
        time = &t_sliceTime;
    }
}

int32_t ThrottleThreads() {
    int32_t forced = g_throttleThreadsForTest.load();
    if (forced > 0) return forced;
    int32_t n = MainLock.ProcessThreads();
    return n > 0 ? n : 1;  // the division below never meets 0
}

template <class Counter>
Counter CalibrateOnce() {
    // How many reads of the timer return the same value.
    Counter n = 0;
    const uint32_t start = TimingTickMs();
    while (TimingTickMs() == start && n < (Counter{1} << 26)) ++n;
    // n is 0 when the tick turned over at once, and doubling 0 would never get anywhere.
    if (n == 0) n = 1;
    // Double until an empty loop of n spans a tick.
    int doublings = 0;
    const int maxDoublings = static_cast<int>(sizeof(Counter) * 8) - 2;
    for (;;) {
        const uint32_t t1 = TimingTickMs();
        // The empty asm takes i as input and output, which keeps the compiler from dropping the
        // loop.
        for (Counter i = 0; i < n; ++i) asm volatile("" : "+r"(i));
        const uint32_t t2 = TimingTickMs();
        if (t1 != t2 || doublings >= maxDoublings) break;
        n *= 2;
        ++doublings;
    }
    // Narrow down by halving steps.
    n /= 2;
    // If 4096 loops were the first to span a tick, the search starts at 2048 with a step of 1024.
    // It goes up while the loop fits within one tick, down when it crosses one, and halves the
    // step each round.
    Counter step = n / 2;
    for (int d = 0; d < doublings; ++d) {
        const uint32_t t1 = TimingTickMs();
        for (Counter i = 0; i < n; ++i) asm volatile("" : "+r"(i));
        const uint32_t t2 = TimingTickMs();
        if (t1 == t2)
            n += step;
        else
            n -= step;
        step /= 2;
    }
    return n;
}

bool ReadCpuTimes(uint64_t& idle, uint64_t& kernel, uint64_t& user) {
    tv::platform::ProcessorTimes t;
    if (!tv::platform::ReadProcessorTimes(&t)) return false;
    // Waiting for I/O counts as idle, so it lowers the load figure.
    idle = t.idle + t.ioWait;
    // The kernel time includes the idle time, as the system's counters of
    // the load figure do.
    kernel = t.system + t.irq + t.softIrq + t.steal + idle;
    user = t.user + t.nice;
    return true;
}

}  // namespace

// Only the pointer is kept, so the clock must outlive its use. Null brings the platform's
// functions back, and so does a null member for that one function.
void SetTimingClock(const TimingClock* clock) { g_clock.store(clock); }

uint32_t TimingTickMs() {
    const TimingClock* c = g_clock.load(std::memory_order_acquire);
    return (c && c->tickMs) ? c->tickMs() : tv::platform::TickCountMs();
}

void TimingSleepMs(uint32_t ms) {
    const TimingClock* c = g_clock.load(std::memory_order_acquire);
    if (c && c->sleepMs)
        c->sleepMs(ms);
    else
        tv::platform::SleepMs(ms);
}

double ProcessCpuSeconds() {
    const TimingClock* c = g_clock.load(std::memory_order_acquire);
    return (c && c->cpuSeconds) ? c->cpuSeconds() : RealCpuSeconds();
}

namespace {

// Loops of an empty counting loop per millisecond, measured on the
// microsecond clock: a quarter millisecond of loops in chunks, then scaled.
// A fraction of the time the tick-by-tick narrowing takes (which waits for
// two dozen ticks), and still far more exact than a millisecond tick allows.
template <class Counter>
Counter CalibrateOnMicroseconds() {
    // Long enough for thousands of chunk loops, short beside a start-up.
    constexpr uint64_t kWindowUs = 250;
    constexpr uint64_t kMillisecondUs = 1000;
    const Counter cap = Counter{1} << (sizeof(Counter) * 8 - 2);
    Counter chunk = 1024;
    uint64_t loops = 0;
    const uint64_t start = tv::platform::MonotonicUs();
    uint64_t elapsed = 0;
    while (elapsed < kWindowUs) {
        for (Counter i = 0; i < chunk; ++i) asm volatile("" : "+r"(i));
        loops += chunk;
        // Growing chunks make the clock reads a smaller part of the measured time. The test keeps
        // a doubled chunk below cap, so Counter cannot overflow.
        if (chunk < cap / 2) chunk *= 2;
        elapsed = tv::platform::MonotonicUs() - start;
    }
    // elapsed is at least kWindowUs here, so the division never meets 0. For example, 523264 loops
    // in 400 microseconds give 523264 * 1000 / 400 = 1308160 per millisecond.
    const uint64_t perMs = loops * kMillisecondUs / elapsed;
    if (perMs == 0) return 1;
    return perMs >= cap ? cap : static_cast<Counter>(perMs);
}

}  // namespace

TimerLoopCalibration CalibrateTimerLoops() {
    TimerLoopCalibration result{};
    if (g_clock.load(std::memory_order_acquire)) {
        // An injected clock ticks as its owner says: the tick-by-tick method.
        result.loops64 = CalibrateOnce<uint64_t>();
        result.loops32 = CalibrateOnce<uint32_t>();
        return result;
    }
    // The machine's speed does not change while the program runs: measured
    // once, for start-up, the pool and every thread's yield budget.
    static const TimerLoopCalibration measured = [] {
        TimerLoopCalibration m{};
        m.loops64 = CalibrateOnMicroseconds<uint64_t>();
        m.loops32 = CalibrateOnMicroseconds<uint32_t>();
        return m;
    }();
    return measured;
}

SpinCounter& GetSpinCounter() {
    static SpinCounter counter;
    return counter;
}

void SetThreadSyncronizationSource(OptionFlagSource source) { g_threadSyncSource.store(source); }

void ThreadYield(bool spinning) {
    if (!spinning) {
        double last;
        {
            std::lock_guard<std::mutex> g(g_yieldMutex);
            // 0.0 stands for no reading yet: the first call measures from now and sleeps for next
            // to nothing.
            if (g_yieldLastCpu == 0.0) g_yieldLastCpu = ProcessCpuSeconds();
            last = g_yieldLastCpu;
        }
        const double now = ProcessCpuSeconds();
        // Half the CPU time the process used, in milliseconds: going from 10.0 to 10.5 seconds
        // gives 250.
        double ms = (now - last) * 1000.0 / 2.0;
        // The negated test turns NaN into 0 as well as a negative value. With the upper bound
        // below, this keeps the conversion to uint32_t within its range, outside which it is
        // undefined.
        if (!(ms > 0.0)) ms = 0.0;
        if (ms > 4294967295.0) ms = 4294967295.0;
        TimingSleepMs(static_cast<uint32_t>(ms));
        std::lock_guard<std::mutex> g(g_yieldMutex);
        // Read anew after the sleep, so the next yield does not count CPU time that other threads
        // used meanwhile.
        g_yieldLastCpu = ProcessCpuSeconds();
        return;
    }
    ThreadYieldSpins(1);
}

void ThreadYieldSpins(uint64_t spins) {
    if (spins == 0) return;
    OptionFlagSource source = g_threadSyncSource.load(std::memory_order_relaxed);
    YieldCounter* counter = GetYieldCounter();
    if (source && source() && counter) {
        // The per-thread budgets count every spin on its own.
        for (uint64_t i = 0; i < spins; ++i)
            if (!counter->Tick()) TimingSleepMs(0);
        return;
    }
    // Without the option or a counter of its own, a thread adds to this one shared count. Whoever
    // finds it expired gives up its time slice and starts the count again from 0.
    SpinCounter& spin = GetSpinCounter();
    spin.count.fetch_add(spins, std::memory_order_relaxed);
    if (spin.Expired()) {
        TimingSleepMs(0);
        spin.count.store(0, std::memory_order_relaxed);
    }
}

// Clears the totals and the calling thread's own slice; the slices kept by slot are cleared in
// CreateCpuThrottleTables. The zeroed readings make the next CpuThrottleStart sample afresh.
void ResetCpuThrottle() {
    std::lock_guard<std::mutex> g(g_throttleMutex);
    g_throttle = {0.0, 0, 0, 0.0};
    t_sliceStart = 0;
    t_sliceTime = 0;
}

void CreateCpuThrottleTables(int32_t n) {
    std::lock_guard<std::mutex> g(g_throttleMutex);
    if (n > kMaxThreadSlots) n = kMaxThreadSlots;
    for (int32_t i = 0; i < n; ++i) g_sliceStart[i] = g_sliceTime[i] = 0;
    g_throttleTablesMade.store(true, std::memory_order_release);
}

CpuThrottleTotals GetCpuThrottleTotals() {
    std::lock_guard<std::mutex> g(g_throttleMutex);
    return g_throttle;
}

uint32_t CpuThrottleSliceTime() {
    std::lock_guard<std::mutex> g(g_throttleMutex);
    uint32_t *start, *time;
    SliceOf(start, time);
    return *time;
}

void SetCpuThrottleThreadCountForTest(int32_t count) { g_throttleThreadsForTest.store(count); }

void CpuThrottleStart() {
    const double cpu = ProcessCpuSeconds();
    const uint32_t now = TimingTickMs();
    std::lock_guard<std::mutex> g(g_throttleMutex);
    // 0 means not sampled yet. Taking the current reading makes the first interval empty, instead
    // of counting everything since the clocks' zero.
    if (g_throttle.lastCpu == 0.0) g_throttle.lastCpu = cpu;
    if (g_throttle.lastTick == 0) g_throttle.lastTick = now;
    uint32_t *start, *time;
    SliceOf(start, time);
    *start = now;
    *time = 0;
    g_throttle.wallTime += now - g_throttle.lastTick;
    g_throttle.lastTick = now;
}

void CpuThrottleCheck() {
    uint32_t sleepFor = 0;
    bool doSleep = false;
    {
        const double cpuNow = ProcessCpuSeconds();
        const uint32_t now = TimingTickMs();
        std::lock_guard<std::mutex> g(g_throttleMutex);
        CpuThrottleTotals& t = g_throttle;
        t.cpuTime += cpuNow - t.lastCpu;
        t.wallTime += now - t.lastTick;
        t.lastCpu = cpuNow;
        t.lastTick = now;
        uint32_t *start, *slice;
        // The slice grows by the ticks since its start, which then moves to now, so no time is
        // charged twice. Unsigned arithmetic carries this over a tick wrap: a start of 4294967290
        // and a now of 4 give 10.
        SliceOf(start, slice);
        *slice += now - *start;
        *start = now;
        if (static_cast<double>(t.wallTime) > t.cpuTime * 1000.0) {
            const int64_t gap = static_cast<int64_t>(static_cast<double>(t.wallTime) - t.cpuTime * 1000.0);
            // wallTime is in milliseconds, cpuTime in seconds. With wallTime 1000, cpuTime 0.2 and
            // 4 threads, the gap is 800 and the share 200. A slice of 50 lies below the share, so
            // wait is 50, the slice is used up and wallTime falls to 950.
            const int64_t share = gap / ThrottleThreads();
            uint32_t wait;
            if (share > static_cast<int64_t>(*slice)) {
                wait = *slice;
                *slice = 0;
                t.wallTime = wait > t.wallTime ? 0 : t.wallTime - wait;
            } else {
                wait = static_cast<uint32_t>(static_cast<int64_t>(*slice) - share);
                *slice = static_cast<uint32_t>(share);
            }
            if (static_cast<double>(t.wallTime) > t.cpuTime * 1000.0) {
                doSleep = true;
                if (wait < 10) {
                    sleepFor = wait;
                } else {
                    // One check sleeps at most 10 ms; the rest of wait goes back into wallTime and
                    // counts in later checks. In the example above 40 go back, which makes
                    // wallTime 990.
                    sleepFor = 10;
                    t.wallTime += wait - 10;
                }
            } else if (t.cpuTime < 0.0 && t.wallTime > 0 &&
                       static_cast<double>(t.wallTime) > std::fabs(t.cpuTime) * 1000.0) {
                const int64_t back = static_cast<int64_t>(-t.cpuTime);
                t.wallTime -= static_cast<uint32_t>(back);
                t.cpuTime += static_cast<double>(back);
            }
        } else if (t.cpuTime * 1000.0 > static_cast<double>(t.wallTime)) {
            const int64_t excess = static_cast<int64_t>(t.cpuTime * 1000.0 - static_cast<double>(t.wallTime));
            // Drops only whole seconds of surplus: 3.5 CPU seconds against 1000 ms of wall time is
            // an excess of 2500, so 2 seconds go and 1.5 remain.
            t.cpuTime -= static_cast<double>(excess / 1000);
        }
    }
    if (doSleep) TimingSleepMs(sleepFor);
}

// The kernel figures must include the idle time, as ReadCpuTimes delivers them, so the busy part
// is dk - di + du. Differences of 60 idle, 80 kernel and 20 user give (80 - 60 + 20) * 100 / 100 =
// 40 percent.
float ComputeCpuLoad(uint64_t idle1, uint64_t kernel1, uint64_t user1, uint64_t idle2, uint64_t kernel2,
                     uint64_t user2) {
    const float di = static_cast<float>(idle2) - static_cast<float>(idle1);
    const float dk = static_cast<float>(kernel2) - static_cast<float>(kernel1);
    const float du = static_cast<float>(user2) - static_cast<float>(user1);
    const float total = dk + du;
    if (!(total > 0.0f)) return 0.0f;  // no time passed between the samples
    return (dk - di + du) * 100.0f / total;
}

float GetSystemCpuLoad() {
    uint64_t i1 = 0, k1 = 0, u1 = 0, i2 = 0, k2 = 0, u2 = 0;
    float load = 0.0f;
    if (ReadCpuTimes(i1, k1, u1)) {
        tv::platform::SleepMs(1);
        if (ReadCpuTimes(i2, k2, u2)) load = ComputeCpuLoad(i1, k1, u1, i2, k2, u2);
    }
    // Stored as a fraction but returned as a percentage: 40 is kept as 0.4. When either read
    // fails, 0 is both stored and returned.
    g_cpuLoad.store(load / 100.0f);
    return load;
}

float LastCpuLoad() { return g_cpuLoad.load(); }
