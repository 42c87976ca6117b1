// The calculation thread pool: thread start, the worker loop with its task
// kinds, reservation, hand-off, waiting and parking.
//
// Every change of a record's task state (kind, ready, parked) is made under
// the registry's mutex and announced on its condition variable, so the
// callers block instead of polling. The tasks themselves run outside the
// mutex.
#include "digits/threadpool.h"

#include <chrono>
#include <cmath>
#include <ctime>

#include "digits/digitkernels.h"
#include "digits/kernelhooks.h"
#include "digits/threadlevels.h"
#include "foundation/cxallocator.h"
#include "foundation/privateheap.h"
#include "foundation/sysinfo.h"
#include "foundation/threadlock.h"
#include "foundation/threadstatus.h"
#include "platform/codepage.h"
#include "platform/messaging.h"
#include "settings/langwindow.h"

std::atomic<ThreadPoolRegistry*> g_pThreadPool{nullptr};

namespace {

// Index of the thread whose start is made to fail (tests); -1 none.
std::atomic<int32_t> g_failStartAt{-1};

// The box of a thread that did not start: its text ("%i" the thread's
// number) and, at the next index, its caption (section messages "funclib").
constexpr int kTextThreadNotStarted = 25;

}  // namespace

void ThreadPoolFailStartForTest(int32_t index) { g_failStartAt.store(index); }

// ---------------------------------------------------------------------------
// Small records
// ---------------------------------------------------------------------------

void PoolThreadArgs::CopyFrom(const PoolThreadArgs& other) {
    for (int i = 0; i < 3; ++i)
        if (IsValidPointerValue(fields[i], false)) fields[i] = other.fields[i];
}

PoolThreadBuffers::~PoolThreadBuffers() {
    for (void*& b : buffers) {
        if (IsValidPointerValue(b, false)) XFreeTyped(b, 0, 0, false, 0);
        b = nullptr;
    }
}

// ---------------------------------------------------------------------------
// Groups and stack sizes
// ---------------------------------------------------------------------------

int32_t PoolThreadGroup(int32_t i, int32_t levels) {
    if (levels <= 1 || i < 0) return 0;
    // The small margin keeps exact powers (ln 9 / ln 3) from falling short.
    return static_cast<int32_t>(std::floor(std::log(i + 1.0) / std::log(static_cast<double>(levels)) + 1e-9));
}

size_t PoolThreadStackSize(int32_t i, const std::vector<uint32_t>& groupMemoryIndexes) {
    const int32_t levels = static_cast<int32_t>(groupMemoryIndexes.size());
    const int32_t g = PoolThreadGroup(i, levels);
    uint32_t m = 0;
    if (g < levels)
        m = groupMemoryIndexes[static_cast<size_t>(g)];
    else if (levels > 0)
        m = groupMemoryIndexes[0];
    const uint64_t size = MemorySizeByIndex(m) / 100;
    return size < kMinPoolStackSize ? kMinPoolStackSize : static_cast<size_t>(size);
}

namespace {
std::atomic<PoolStackFloorRule> g_stackFloorRule{nullptr};
}  // namespace

void SetPoolStackFloorRule(PoolStackFloorRule rule) { g_stackFloorRule.store(rule, std::memory_order_release); }

uint64_t PoolStackFloor(int32_t threads) {
    const PoolStackFloorRule rule = g_stackFloorRule.load(std::memory_order_acquire);
    return rule && threads > 0 ? rule(threads) : 0;
}

// ---------------------------------------------------------------------------
// Registry
// ---------------------------------------------------------------------------

ThreadPoolRegistry::~ThreadPoolRegistry() { StopThreads(); }

void ThreadPoolRegistry::StopThreads() {
    std::vector<std::unique_ptr<PoolThreadInfo>> old;
    {
        std::lock_guard<std::mutex> g(mutex_);
        for (auto& r : threads_) {
            r->stopRequest.store(true, std::memory_order_release);
            r->wake.notify_all();
        }
        changed_.notify_all();
    }
    for (auto& r : threads_)
        if (r->thread.Joinable()) r->thread.Join();
    std::lock_guard<std::mutex> g(mutex_);
    old.swap(threads_);
    poolThreadCount_.store(0, std::memory_order_release);
}

int32_t ThreadPoolRegistry::StartThreads(int32_t count, const std::vector<size_t>& stackSizes, int32_t firstSlot) {
    if (!threads_.empty()) StopThreads();
    if (count < 0) count = 0;
    if (firstSlot + count + 1 > kMaxThreadSlots) count = kMaxThreadSlots - firstSlot - 1;
    const int32_t slots = firstSlot + count + 1;
    for (ThreadLock* lock : {&MainLock, &ThreadLock2, &ThreadLock3})
        if (lock->IsInitialized()) lock->ResizeSlots(slots);
    GetMemoryManager().GrowThreadSlots(slots);
    {
        std::lock_guard<std::mutex> g(mutex_);
        threads_.clear();
        for (int32_t i = 0; i < count; ++i) {
            auto r = std::make_unique<PoolThreadInfo>();
            r->index = i;
            r->slot = firstSlot + i;
            r->stackSize = static_cast<size_t>(i) < stackSizes.size() ? stackSizes[static_cast<size_t>(i)] : 0;
            if (r->stackSize < kMinPoolStackSize) r->stackSize = kMinPoolStackSize;
            threads_.push_back(std::move(r));
        }
    }
    int32_t started = 0;
    for (int32_t i = 0; i < count; ++i) {
        PoolThreadInfo* rec = threads_[static_cast<size_t>(i)].get();
        const bool ok =
            g_failStartAt.load() != i && rec->thread.Start([this, rec] { CalcThreadProc(this, rec); }, rec->stackSize);
        if (!ok) {
            // The pool starts before the engine's texts are loaded: the
            // language files the registry names give them.
            std::u16string text = StartupText(u"funclib", u"messages", kTextThreadNotStarted,
                                              u"Thread %i did not start! Check the settings!");
            const std::u16string number = tv::platform::Utf8ToUtf16(std::to_string(i + 1));
            if (const size_t at = text.find(u"%i"); at != std::u16string::npos) text.replace(at, 2, number);
            tv::platform::ShowMessageBox(0, text,
                                         StartupText(u"funclib", u"messages", kTextThreadNotStarted + 1,
                                                     u"Thread start error!"),
                                         tv::platform::mb::Ok | tv::platform::mb::IconWarning);
            break;
        }
        ++started;
    }
    {
        // Each thread registers its slot itself; wait until all sit parked,
        // so that their slots and level stacks exist before any task is
        // handed out. (One wait for all: the threads start side by side.)
        std::unique_lock<std::mutex> lk(mutex_);
        changed_.wait(lk, [this, started] {
            for (int32_t i = 0; i < started; ++i)
                if (!threads_[static_cast<size_t>(i)]->parked.load(std::memory_order_acquire)) return false;
            return true;
        });
    }
    {
        std::lock_guard<std::mutex> g(mutex_);
        // Records of threads that never started are dropped (only the caller
        // and not-yet-started workers could see them).
        threads_.resize(static_cast<size_t>(started));
        poolThreadCount_.store(started, std::memory_order_release);
    }
    return started;
}

PoolThreadInfo* ThreadPoolRegistry::Thread(int32_t index) const {
    std::lock_guard<std::mutex> g(mutex_);
    if (index < 0 || static_cast<size_t>(index) >= threads_.size()) return nullptr;
    return threads_[static_cast<size_t>(index)].get();
}

void ThreadPoolRegistry::WithLock(const std::function<void()>& f) const {
    std::lock_guard<std::mutex> g(mutex_);
    f();
}

int32_t ThreadPoolRegistry::FindIdleThread() const {
    std::lock_guard<std::mutex> g(mutex_);
    for (const auto& r : threads_)
        if (r->idle.load(std::memory_order_acquire)) return r->index;
    return -1;
}

int32_t ThreadPoolRegistry::NewTaskId() {
    std::lock_guard<std::mutex> g(mutex_);
    if (idState_ == 0) idState_ = static_cast<uint64_t>(std::time(nullptr)) ^ 0x9E3779B97F4A7C15ull;
    for (;;) {
        // splitmix64: the pool's own sequence; the C generator behind the
        // script's rand is never touched.
        uint64_t z = (idState_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        const int32_t id = static_cast<int32_t>(z % 100000u);
        if (id <= 0) continue;
        bool used = false;
        for (const auto& r : threads_)
            if (r->taskId.load(std::memory_order_relaxed) == id) used = true;
        for (const ThreadTask* t : tasks_)
            if (t->taskId == id) used = true;
        if (!used) return id;
    }
}

int32_t ThreadPoolRegistry::RecountBusyThreads() {
    std::lock_guard<std::mutex> g(mutex_);
    int32_t sum = 0;
    for (const ThreadTask* t : tasks_) sum += t->threadCount;
    totalThreadCount.store(sum, std::memory_order_relaxed);
    return sum;
}

std::vector<int32_t> ThreadPoolRegistry::ReserveThreads(int32_t k) {
    std::vector<int32_t> out;
    // An evaluation beside the script run computes alone: the end of each
    // run parks every pool thread, and its stop would reach the threads.
    if (tv::digits::ThreadHasOwnRunFlags()) return out;
    std::lock_guard<std::mutex> g(mutex_);
    for (auto& r : threads_) {
        if (static_cast<int32_t>(out.size()) >= k) break;
        if (r->idle.load(std::memory_order_acquire)) {
            r->idle.store(false, std::memory_order_release);
            out.push_back(r->index);
        }
    }
    return out;
}

void ThreadPoolRegistry::HandTask(int32_t index, int32_t taskId, int32_t kind,
                                  const std::function<void(PoolThreadInfo&)>& fill) {
    std::lock_guard<std::mutex> g(mutex_);
    if (index < 0 || static_cast<size_t>(index) >= threads_.size()) return;
    PoolThreadInfo& r = *threads_[static_cast<size_t>(index)];
    r.settings = ThreadDigitSettings();
    r.reportSink = tv::digits::ThreadReportSink();
    if (fill) {
        // The record outlives the run that hands it a task: what the task
        // leaves in it (a variable's name, the call) must not keep the run's
        // heap mapped once the run has ended.
        RuntimeHeapScope runtime;
        fill(r);
    }
    r.taskId.store(taskId, std::memory_order_relaxed);
    r.taskKind.store(kind, std::memory_order_relaxed);
    r.stopRequest.store(false, std::memory_order_relaxed);
    r.finished.store(false, std::memory_order_relaxed);
    r.resetByte.store(false, std::memory_order_relaxed);
    r.paired.store(false, std::memory_order_relaxed);
}

void ThreadPoolRegistry::Launch(const std::vector<int32_t>& indexes) {
    std::lock_guard<std::mutex> g(mutex_);
    // All records of the batch carry their kind before any of them may start,
    // so the last-holder count of a reduction never sees a half-handed batch.
    for (int32_t i : indexes) {
        if (i < 0 || static_cast<size_t>(i) >= threads_.size()) continue;
        PoolThreadInfo& r = *threads_[static_cast<size_t>(i)];
        r.suspended.store(false, std::memory_order_release);
        r.ready.store(true, std::memory_order_release);
        r.wake.notify_all();
    }
}

void ThreadPoolRegistry::WaitForThreads(const std::vector<int32_t>& indexes) {
    std::unique_lock<std::mutex> lk(mutex_);
    changed_.wait(lk, [&] {
        for (int32_t i : indexes)
            if (i >= 0 && static_cast<size_t>(i) < threads_.size() &&
                threads_[static_cast<size_t>(i)]->ready.load(std::memory_order_acquire))
                return false;
        return true;
    });
}

void ThreadPoolRegistry::ReleaseThreads(const std::vector<int32_t>& indexes) {
    std::unique_lock<std::mutex> lk(mutex_);
    for (int32_t i : indexes) {
        if (i < 0 || static_cast<size_t>(i) >= threads_.size()) continue;
        PoolThreadInfo& r = *threads_[static_cast<size_t>(i)];
        r.suspended.store(true, std::memory_order_release);
        changed_.wait(lk, [&r] { return r.parked.load(std::memory_order_acquire) || !r.alive.load(); });
        r.idle.store(true, std::memory_order_release);
    }
}

void ThreadPoolRegistry::SuspendAll() {
    std::unique_lock<std::mutex> lk(mutex_);
    for (auto& p : threads_) {
        PoolThreadInfo& r = *p;
        r.suspended.store(true, std::memory_order_release);
        // A thread still inside a task finishes it (the run is over, so it
        // ends soon on the stop flag); then it parks and may be reserved again.
        changed_.wait(lk, [&r] { return r.parked.load(std::memory_order_acquire) || !r.alive.load(); });
        if (!r.ready.load()) r.idle.store(true, std::memory_order_release);
    }
}

void ThreadPoolRegistry::ResumeAll() {
    std::lock_guard<std::mutex> g(mutex_);
    for (auto& r : threads_) {
        r->suspended.store(false, std::memory_order_release);
        r->wake.notify_all();
    }
    if (YieldCounter* yc = GetYieldCounter()) yc->SyncThreadIds();
}

void ThreadPoolRegistry::AddTask(ThreadTask* task) {
    ThreadLockGuard main(MainLock, LockCritical);
    // The list is the process's: grown in a run's heap it would keep that
    // heap mapped after the run.
    RuntimeHeapScope runtime;
    std::lock_guard<std::mutex> g(mutex_);
    task->taskIndex = static_cast<int32_t>(tasks_.size());
    tasks_.push_back(task);
}

void ThreadPoolRegistry::RemoveTask(ThreadTask* task) {
    ThreadLockGuard main(MainLock, LockCritical);
    std::lock_guard<std::mutex> g(mutex_);
    for (size_t i = 0; i < tasks_.size(); ++i)
        if (tasks_[i] == task) {
            tasks_.erase(tasks_.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
}

size_t ThreadPoolRegistry::TaskCount() const {
    std::lock_guard<std::mutex> g(mutex_);
    return tasks_.size();
}

// ---------------------------------------------------------------------------
// Worker
// ---------------------------------------------------------------------------

void ThreadPoolRegistry::FinishTask(PoolThreadInfo& rec) {
    rec.taskKind.store(kPoolTaskNone, std::memory_order_relaxed);
    rec.paired.store(false, std::memory_order_relaxed);
    rec.finished.store(true, std::memory_order_relaxed);
    rec.ready.store(false, std::memory_order_release);
    changed_.notify_all();
}

void ThreadPoolRegistry::RunTask(PoolThreadInfo& rec, std::unique_lock<std::mutex>& lk) {
    const int32_t kind = rec.taskKind.load(std::memory_order_relaxed);
    switch (kind) {
    case kPoolTaskSumTerms:
    case kPoolTaskSumMerge:
    case kPoolTaskProductTerms:
    case kPoolTaskProductMerge:
    case kPoolTaskPowerPart:
    case kPoolTaskPowerMerge:
    case kPoolTaskPower:
    case kPoolTaskRootDigits:
    case kPoolTaskLogDigits:
    case kPoolTaskQuickPowerStep:
    case kPoolTaskCall: {
        std::function<void()> f = std::move(rec.call);
        rec.call = nullptr;
        const DigitSettings* settings = rec.settings;
        tv::digits::KernelReportSink* reportSink = rec.reportSink;
        lk.unlock();
        if (f) {
            // The task computes as the thread that handed it out would.
            struct Bound {
                const DigitSettings* settings;
                tv::digits::KernelReportSink* sink;
                ~Bound() {
                    tv::digits::BindThreadReportSink(sink);
                    BindThreadDigitSettings(settings);
                }
            } bound{BindThreadDigitSettings(settings), tv::digits::BindThreadReportSink(reportSink)};
            // Nothing may end the thread: the callers catch what their items
            // raise (a lack of memory reaches them as theirs); anything else
            // leaves the task without its result.
            try {
                f();
            } catch (...) {}
        }
        lk.lock();
        FinishTask(rec);
        return;
    }
    default: FinishTask(rec); return;
    }
}

void CalcThreadProc(ThreadPoolRegistry* registry, PoolThreadInfo* rec) {
    const uint32_t id = tv::platform::CurrentThreadId();
    // The pool computes for the thread that hands out its tasks: a failed
    // allocation goes up to that caller (PoolBatch) and is reported there.
    RunAllocationScope forRun;
    rec->threadId.store(id, std::memory_order_release);
    RegisterThreadSlot(rec->slot, id);
    SetCurrentThreadRunning(true);
    // Allocations go to the run's private heap (the kernel object's) while it can have one
    // (after start-up); otherwise to the thread's default back end.
    bool pushed = false;
    if (g_pDigitKernels && g_pDigitKernels->HeapOwner().PrivateHeapFlag() &&
        g_pDigitKernels->HeapOwner().InitialHeapSize() > 0) {
        GetMemoryManager().PushMemoryType(id, kMemoryPrivateHeap, &g_pDigitKernels->HeapOwner());
        pushed = true;
    }
    EnterThreadLevelMaps(id);
    ThreadLevelsContext* context = g_pDigitKernels ? g_pDigitKernels->GetThreadLevels() : nullptr;
    if (context) context->AddThreadLocked(id);
    rec->alive.store(true, std::memory_order_release);

    std::unique_lock<std::mutex> lk(registry->mutex_);
    for (;;) {
        rec->parked.store(true, std::memory_order_release);
        registry->changed_.notify_all();
        rec->wake.wait(lk, [rec] {
            return rec->stopRequest.load() || !rec->alive.load() || (!rec->suspended.load() && rec->ready.load());
        });
        if (rec->stopRequest.load() || !rec->alive.load()) break;
        rec->parked.store(false, std::memory_order_release);
        // A run makes a new level context; the thread's stack joins it.
        ThreadLevelsContext* now = g_pDigitKernels ? g_pDigitKernels->GetThreadLevels() : nullptr;
        if (now && now != context) {
            lk.unlock();
            try {
                // The last run's context keeps no stack of this thread.
                if (context) context->RemoveThread(id);
                context = nullptr;
                now->AddThreadLocked(id);
                context = now;
            } catch (const std::bad_alloc&) {
                // Without its level stack the thread still computes; the
                // levels view just does not show it.
            }
            lk.lock();
        }
        registry->RunTask(*rec, lk);
        // The small blocks this thread kept for itself go back to their
        // heaps: a parked thread holds none (a run's heap can then give its
        // memory back when the run ends).
        lk.unlock();
        PrivateHeap::FlushThreadCache();
        lk.lock();
    }
    rec->stopRequest.store(false);
    rec->finished.store(true);
    rec->alive.store(false);
    lk.unlock();

    if (context) context->RemoveThread(id);
    LeaveThreadLevelMaps(id);
    if (pushed) GetMemoryManager().PopMemoryType(id);
    SetCurrentThreadRunning(false);
    RegisterThreadSlot(rec->slot, 0);
    lk.lock();
    rec->exited.store(true);
    rec->parked.store(true);
    registry->changed_.notify_all();
}
