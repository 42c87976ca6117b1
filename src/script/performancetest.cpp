// The performance test (see performancetest.h): its process-wide state, the
// start on the user-interface thread, the measuring thread and the score.
#include "script/performancetest.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <memory>
#include <mutex>

#include "digits/digitprimitives.h"
#include "digits/kernelhooks.h"
#include "digits/threadlevels.h"
#include "digits/threadpool.h"
#include "foundation/cputiming.h"
#include "foundation/cxallocator.h"
#include "foundation/sysinfo.h"
#include "foundation/threadlock.h"
#include "foundation/threadstatus.h"
#include "funclib/xfunclib.h"
#include "platform/processes.h"
#include "platform/threads.h"
#include "script/scriptrun.h"
#include "script/testsettings.h"
#include "settings/optionscontainer.h"

namespace tv::script {

namespace {

using NumPtr = std::unique_ptr<ExtremNumber>;

// The score's decimal text keeps at most this many significant digits and
// this many digits after the point.
constexpr int kScoreSignificantDigits = 40;
constexpr int kScoreFractionDigits = 5;
// Smallest stack of the measuring thread (the power kernels recurse).
constexpr uint64_t kMinTestStack = uint64_t{64} << 20;

// Shared by the starting thread, the measuring thread and whoever asks for results. The flags are
// atomic so that they can be polled without the mutex, which guards the other members.
struct TestState {
    std::mutex mutex;  // results, setup, the thread object
    PerformanceTestResults results;
    PerformanceTestSetup setup;
    std::unique_ptr<tv::platform::PlatformThread> thread;
    std::atomic<bool> running{false};
    std::atomic<bool> stopRequest{false};
    std::atomic<bool> stopped{false};
};

TestState& State() {
    static TestState* state = new TestState();  // lives for the process: the thread may end late
    return *state;
}

// What the start changed and the end puts back.
struct Restore {
    XFuncLib* lib = nullptr;
    // Set only when the pool was off before the test; a pool that was already in use must not be
    // stopped at the end.
    bool poolStartedHere = false;
    int32_t stepThreadsMemoryIndexOption = 0;
    bool multi = false;
    std::function<void()> notify;
};

// A clock that reads below 1 MHz counts as unknown and is replaced by 1000, so the update interval
// computed from it cannot become 0.
int64_t ProcessorMhz() {
    const double v = tv::platform::ProcessorClockMhz();
    return v >= 1 ? static_cast<int64_t>(v) : int64_t{1000};
}

// The limit grows with the slots of MainLock, so it is computed again after the measuring thread
// registers and again after it leaves.
void SetSpinLimit() {
    const int32_t slots = std::max(1, MainLock.SlotCount());
    GetSpinCounter().limit.store(static_cast<uint64_t>(slots) * CalibrateTimerLoops().loops64);
}

void StoreScore(int32_t run, const std::optional<std::string>& text) {
    TestState& s = State();
    RuntimeHeapScope runtime;  // the texts outlive the test's private heap
    std::lock_guard<std::mutex> g(s.mutex);
    s.results.scores[run - 1] = text;
    // Counts the stored runs, refused ones included, and is not the index of the last score:
    // without the multi-thread runs only runs 1 and 3 take place, which fills scores[0] and
    // scores[2] and leaves count at 2.
    s.results.count += 1;
}

// One run: the power of the setup's operands, timed and scored.
bool MeasureRun(XFuncLib& lib, const PerformanceTestSetup& setup, int32_t run) {
    // Called before the clock is first read, so its time is not part of the score.
    if (setup.beforeRun) setup.beforeRun(run);
    const int32_t type = DefaultDigitType();
    NumPtr base(DigitPrimitives::FromInt(setup.base, type));
    NumPtr exponent(DigitPrimitives::FromInt(setup.exponent, type));
    const auto now = [&setup] { return setup.clock ? setup.clock() : tv::platform::TickCountMs(); };
    const uint32_t start = now();
    NumPtr power(base && exponent ? lib.Exponent(base.get(), exponent.get()) : nullptr);
    // Unsigned subtraction stays right when the tick count wraps once: a start of 4294967290 and
    // an end of 10 give 16 ms.
    const uint32_t elapsed = now() - start;
    if (!power) {
        // Refused (the memory question answered No) or stopped: no score.
        StoreScore(run, std::nullopt);
        return false;
    }
    const uint32_t product = power->intCount * base->intCount * exponent->intCount;
    std::string text;
    {
        RuntimeHeapScope runtime;
        text = PerformanceScoreText(product, elapsed);
    }
    StoreScore(run, text);
    return true;
}

// Body of the measuring thread: it registers itself, does up to five runs under changing settings,
// then undoes everything in an order that keeps the heap alive until its last user is gone. The
// notify callback is called on this thread, after the registration, after each run and at the very
// end, so it must not join the test.
void TestThreadProc(Restore restore) {
    TestState& s = State();
    XFuncLib& lib = *restore.lib;
    PerformanceTestSetup setup;
    {
        std::lock_guard<std::mutex> g(s.mutex);
        // A private copy lets the callbacks of the setup run without the mutex held, and a setup
        // installed later does not change the runs in progress.
        setup = s.setup;
        s.results.count = 0;
    }
    // Registration, as the script worker registers.
    const uint32_t id = tv::platform::CurrentThreadId();
    if (YieldCounter* counter = GetYieldCounter()) counter->SyncThreadIds();
    ThreadCounts::AddThread();
    RegisterThreadSlot(1, id);
    if (YieldCounter* counter = GetYieldCounter()) counter->SyncThreadIds();
    lib.HeapOwner().SetInitialHeapSize(MemorySizeByIndex(static_cast<uint32_t>(AppOptions().ProgramMemorySizeIndex32)));
    // This may fail; the thread then works on the process heap, and the end skips the destruction.
    const bool heapCreated = lib.HeapOwner().CreatePrivateHeap();
    SetCurrentThreadRunning(true);
    GetMemoryManager().PushMemoryType(id, heapCreated ? kMemoryPrivateHeap : kMemoryProcessHeap, &lib.HeapOwner());
    ThreadLevelsContext* levels = lib.GetThreadLevels();
    {
        RuntimeHeapScope runtime;
        EnterThreadLevelMaps(id);
        if (levels) levels->AddThreadLocked(id);
    }
    SetSpinLimit();
    if (restore.notify) restore.notify();

    // A stop is noticed only here, before the first run and after each successful one; a power
    // already being computed runs to its end.
    auto stopNow = [&s] {
        if (!s.stopRequest.load()) return false;
        s.stopped.store(true);
        return true;
    };
    bool refused = false;
    auto run = [&](int32_t n) {
        const bool ok = MeasureRun(lib, setup, n);
        refused = refused || !ok;
        if (restore.notify) restore.notify();
        return ok && !stopNow();
    };
    const int32_t logical = [] {
        int32_t packages = 0, cores = 0, logicalCount = 0;
        GetProcessorTopology(packages, cores, logicalCount);
        return std::max(1, logicalCount);
    }();
    ThreadPoolRegistry* pool = lib.ThreadPool();
    // The loop body runs once; it is there so that break can leave for the clean-up from every
    // step. Run 1 uses one thread and run 2 the pool; runs 3 to 5 use the test precision, first on
    // one thread, then with step threads, then with the last test setting added. Without multi,
    // runs 2, 4 and 5 are left out.
    do {
        if (stopNow()) break;
        lib.libOptions.UsingThreads = false;
        if (!run(1)) break;
        if (restore.multi) {
            lib.libOptions.UsingThreads = true;
            // With 8 logical processors and 2 extra threads the total becomes 10.
            if (pool) pool->totalThreadCount.store(logical + pool->extraThreadCount.load());
            if (!run(2)) break;
        }
        lib.libOptions.UsingThreads = false;
        SetTestPrecision(lib, true, true);
        lib.SuspendPoolThreads();
        if (!run(3)) break;
        if (!restore.multi) break;
        lib.libOptions.UsingThreads = lib.libOptions.IsStepThreads = true;
        AppOptions().StepThreadsMemoryIndex = kPerformanceStepMemoryIndex;
        lib.ResumePoolThreads();
        if (!run(4)) break;
        SetTestSettings(lib, true, true, true);
        run(5);
    } while (false);

    // The end: everything the test changed goes back.
    lib.SuspendPoolThreads();
    SetTestSettings(lib, false, false, false);
    SetTestPrecision(lib, false, false);
    AppOptions().StepThreadsMemoryIndex = restore.stepThreadsMemoryIndexOption;
    if (restore.poolStartedHere && pool) pool->StopThreads();
    // A power refused at the memory question set the run's stop flag; no
    // script runs during the test, so it is nobody else's.
    if (refused) tv::digits::KernelRunFlags().stop.store(false);
    {
        RuntimeHeapScope runtime;
        if (levels) levels->RemoveThread(id);
        LeaveThreadLevelMaps(id);
    }
    SetCurrentThreadRunning(false);
    // The thread must stop allocating from the private heap before that heap is destroyed on the
    // next line.
    GetMemoryManager().PopMemoryType(id);
    if (heapCreated) lib.HeapOwner().DestroyPrivateHeap();
    RegisterThreadSlot(1, 0);
    ThreadCounts::RemoveThread();
    SetSpinLimit();
    if (ThreadStatusTable* table = GetThreadStatusTable()) table->ClearAll();
    GetMemoryManager().ForgetThread(id);
    // The run mark is given back before running turns false, so a start that sees no running test
    // does not fail on this test's own mark. The last notification follows both, and its receiver
    // already sees the test as ended.
    ReleaseScriptRunMark();
    s.running.store(false);
    if (restore.notify) restore.notify();
}

}  // namespace

void SetPerformanceTestSetup(PerformanceTestSetup setup) {
    TestState& s = State();
    std::lock_guard<std::mutex> g(s.mutex);
    s.setup = std::move(setup);
}

// Digits per millisecond as text: 10 and 4 give 2.5, 1000 and 4 give 250. A time of 0 cannot be
// divided by, so it is scored as 1 ms with a mark in front: 500 and 0 give >500.
std::string PerformanceScoreText(uint32_t digitsProduct, uint32_t milliseconds) {
    if (milliseconds == 0) {
        std::string text(1, '>');
        text += PerformanceScoreText(digitsProduct, 1);
        return text;
    }
    const float score = static_cast<float>(digitsProduct) / static_cast<float>(milliseconds);
    // The float's exact decimal expansion (a float has at most 39 integer
    // digits), locale-free.
    char buffer[128];
    const auto done = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(score),
                                    std::chars_format::fixed, kScoreSignificantDigits);
    std::string text(buffer, done.ec == std::errc() ? done.ptr : buffer);
    const size_t point = text.find('.');
    if (point == std::string::npos) return text;
    // At most 40 significant digits, then at most 5 after the point (cut, not rounded).
    const size_t firstSignificant = text.find_first_not_of("0.");
    size_t end = text.size();
    if (firstSignificant != std::string::npos) {
        size_t counted = 0;
        for (size_t i = firstSignificant; i < text.size(); ++i)
            if (text[i] != '.' && ++counted == kScoreSignificantDigits) {
                // Never cuts before the point, because dropping integer digits would change the
                // size of the number.
                end = std::max(i + 1, point);
                break;
            }
    }
    // The cut shows in 2 / 3: the float begins 0.6666666 and is kept as 0.66666, where rounding
    // would give 0.66667.
    end = std::min(end, point + 1 + kScoreFractionDigits);
    text.resize(end);
    // Removes trailing zeros of the fraction and then a bare point: 2.50000 becomes 2.5 and
    // 250.00000 becomes 250. Zeros before the point are out of reach, since the loop ends once the
    // point is gone.
    while (text.size() > point && (text.back() == '0' || text.back() == '.')) {
        const bool wasPoint = text.back() == '.';
        text.pop_back();
        if (wasPoint) break;
    }
    return text;
}

// Prepares the settings and the pool on the calling thread, then hands over to the measuring
// thread, which puts them back. False means that no test was started: there is no library, a test
// is running, the run mark is taken, or the thread could not be created.
bool StartPerformanceTest(std::function<void()> notify) {
    TestState& s = State();
    XFuncLib* lib = g_pXFuncLib;
    if (!lib || s.running.load()) return false;
    // The previous thread may still be in its last notification although running is already false;
    // it has to be over before its object is replaced.
    JoinPerformanceTest();
    if (!ClaimScriptRunMark()) return false;
    s.running.store(true);
    s.stopRequest.store(false);
    s.stopped.store(false);

    Restore restore;
    restore.lib = lib;
    restore.notify = std::move(notify);
    // Saved now because run 4 overwrites the option.
    restore.stepThreadsMemoryIndexOption = AppOptions().StepThreadsMemoryIndex;
    int32_t packages = 0, cores = 0, logical = 0;
    GetProcessorTopology(packages, cores, logical);
    // Read before the test settings are applied, as it tells whether the pool was in use before
    // the test.
    const bool usingThreads = lib->libOptions.UsingThreads;
    {
        ThreadLockGuard guard(MainLock, LockCritical);
        RuntimeHeapScope runtime;
        if (ThreadLevelsContext* levels = lib->NewThreadLevels())
            levels->SetUpdateInterval(ProcessorMhz() * std::max(1, cores) * 5000);
    }
    if (ThreadLevelsContext* levels = lib->GetThreadLevels()) {
        RuntimeHeapScope runtime;
        levels->AddThread(tv::platform::CurrentThreadId());
    }
    SetTestSettings(*lib, true, false, false);
    if (!usingThreads) {
        // The pool (sized by the test settings) is started for the test and
        // stopped again at its end.
        lib->StartPoolThreads();
        restore.poolStartedHere = true;
    }
    ThreadPoolRegistry* pool = lib->ThreadPool();
    PerformanceTestSetup setup;
    {
        std::lock_guard<std::mutex> g(s.mutex);
        setup = s.setup;
    }
    // A multi of 1 forces the multi-thread runs and any other value from 0 up prevents them; a
    // negative one leaves it to the processor topology. The pool must have threads in every case.
    const bool severalProcessors = setup.multi >= 0 ? setup.multi == 1 : (packages > 1 || cores > 1 || logical > 1);
    restore.multi = severalProcessors && pool && pool->PoolThreadCount() > 0;

    // One hundredth of the program's memory, but at least 64 MiB: 4 GiB would give about 43
    // million bytes and is raised, 16 GiB gives about 172 million and stays.
    uint64_t stack = MemorySizeByIndex(static_cast<uint32_t>(AppOptions().ProgramMemorySizeIndex32)) / 100;
    stack = std::max(stack, kMinTestStack);
    auto thread = std::make_unique<tv::platform::PlatformThread>();
    // The thread gets its own copy of restore, since this function returns while the test is still
    // running.
    const bool started = thread->Start([restore] { TestThreadProc(restore); }, static_cast<size_t>(stack));
    if (!started) {
        SetTestSettings(*lib, false, false, false);
        if (restore.poolStartedHere && pool) pool->StopThreads();
        ReleaseScriptRunMark();
        s.running.store(false);
        return false;
    }
    std::lock_guard<std::mutex> g(s.mutex);
    s.thread = std::move(thread);
    return true;
}

bool PerformanceTestRunning() { return State().running.load(); }

// Only asks and does not wait; JoinPerformanceTest does the waiting.
void RequestPerformanceTestStop() {
    if (PerformanceTestRunning()) State().stopRequest.store(true);
}

void JoinPerformanceTest() {
    TestState& s = State();
    std::unique_ptr<tv::platform::PlatformThread> thread;
    {
        // The thread object is taken out under the mutex but joined without it: the measuring
        // thread needs the same mutex to store its scores, and holding it here would block both. A
        // second call finds no thread and returns at once.
        std::lock_guard<std::mutex> g(s.mutex);
        thread = std::move(s.thread);
    }
    if (thread) thread->Join();
}

// Returns a copy taken under the mutex, so it can be read while further runs store their scores.
PerformanceTestResults PerformanceTestSnapshot() {
    TestState& s = State();
    std::lock_guard<std::mutex> g(s.mutex);
    return s.results;
}

// Drops the score texts too, whereas the start of a test only sets the count to 0.
void ResetPerformanceTestResults() {
    TestState& s = State();
    std::lock_guard<std::mutex> g(s.mutex);
    s.results = PerformanceTestResults();
}

}  // namespace tv::script
