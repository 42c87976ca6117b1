// The calculation thread pool: the registry, the record of each pool thread
// and the task shared by the threads of one batch.
//
// Pool threads are made once and park on a condition variable of their own
// record between tasks; a caller reserves idle threads (never waiting for
// one: it gets what is idle), hands each a task through its record, wakes
// it, blocks until the batch is done and parks the threads again. Every
// change of a record's task state happens under the registry's mutex, so a
// waiter never misses a change.
//
// The pool knows no script values: every task is a callable handed over by
// its caller (digits/poolbatch.h); the kind only tells what the thread is
// doing. The sums and products of script values over the pool are the
// function library's (funclib/pooledreduce.h).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/foundationsetup.h"
#include "platform/threads.h"

class ExtremNumber;
struct DigitSettings;
namespace tv::digits {
class KernelReportSink;
}

// Task kinds of a pool thread's record.
enum PoolTaskKind : int32_t {
    kPoolTaskNone = 0,
    kPoolTaskIdle = 3,
    kPoolTaskSumTerms = 6,      // a run of terms of a sum
    kPoolTaskSumMerge = 7,      // adding partial sums
    kPoolTaskProductTerms = 8,  // a run of factors of a product
    kPoolTaskProductMerge = 9,  // multiplying partial products
    // Kernel steps handed over as a callable (run once, then kind 0); the
    // kind tells what the thread is doing: 1 a part of a split power, 2 a
    // product of two partial powers, 4 the power of one candidate digit, 10 a
    // root digit search over a sub-range, 11 a logarithm
    // digit search, 12 a digit power of the quick split power.
    kPoolTaskPowerPart = 1,
    kPoolTaskPowerMerge = 2,
    kPoolTaskPower = 4,  // one power of a candidate digit (digit searches)
    kPoolTaskRootDigits = 10,
    kPoolTaskLogDigits = 11,
    kPoolTaskQuickPowerStep = 12,
    // A callable handed over by a kernel (powers, roots, logarithm digits):
    // runs once, then kind 0.
    kPoolTaskCall = 100,
};

// The first pool slot: slots 0 to 4 belong to the main thread, the script
// worker, the graph queue, the graph compute thread and the trace writer,
// whatever the options, so no pool thread ever shares a slot with them.
inline constexpr int32_t kFirstPoolSlot = kFixedThreadSlots;

// Smallest stack a pool thread gets (the kernels recurse on signs and
// fraction shapes, and sanitizer builds need deeper frames).
inline constexpr size_t kMinPoolStackSize = 2u * 1024u * 1024u;

// Result of a power task: the power in `power`, seven spare fields.
struct PoolTaskResult {
    ExtremNumber* power = nullptr;
    int32_t fields[7] = {};
};

// Argument record of the digit routines and the power task.
struct PoolThreadArgs {
    void* fields[3] = {nullptr, nullptr, nullptr};
    // Takes over each field of other where its own value is a valid pointer.
    void CopyFrom(const PoolThreadArgs& other);
};

// Per-thread scratch memory of the power and root kernels.
struct PoolThreadBuffers {
    void* buffers[2] = {nullptr, nullptr};
    PoolThreadBuffers() = default;
    ~PoolThreadBuffers();
    PoolThreadBuffers(const PoolThreadBuffers&) = delete;
    PoolThreadBuffers& operator=(const PoolThreadBuffers&) = delete;
};

// One distributed operation (one pass of a reduction, one power).
struct ThreadTask {
    int32_t taskId = 0;
    int32_t ints[2] = {0, 0};
    int32_t taskIndex = -1;
    int32_t callerSlot = 0;  // registry slot of the thread that made the task
    int32_t threadCount = 0;
    int32_t completedSteps = 0;
    ExtremNumber* result = nullptr;
    int32_t stepCounter = 0;
};

// The record of one pool thread. Task fields are written by the caller
// before `ready` is raised and read by the worker after it sees it; every
// flag change goes through the registry's mutex.
struct PoolThreadInfo {
    std::atomic<int32_t> taskKind{0};
    ExtremNumber* operands[2] = {nullptr, nullptr};
    int32_t digits = 0;
    void* values[2] = {nullptr, nullptr};  // kept empty: the kinds 6 to 9 are calls
    PoolTaskResult* powerResult = nullptr;
    std::atomic<uint32_t> threadId{0};
    // The formula a formula-value task evaluates (the script engine's, opaque
    // here) and the variable it replaces, kept on the record for inspection.
    const void* formula = nullptr;
    std::string variableName;
    void* finalValue = nullptr;  // kept empty: the kinds 6 to 9 are calls
    std::atomic<bool> stopRequest{false};
    std::atomic<bool> finished{false};
    std::atomic<bool> ready{false};
    int32_t index = 0;
    std::atomic<bool> alive{false};
    std::atomic<bool> suspended{true};  // parked: may not take a task
    std::atomic<bool> paired{false};
    std::atomic<bool> exited{false};
    std::atomic<bool> resetByte{false};
    std::atomic<bool> idle{true};     // may be reserved
    std::atomic<bool> parked{false};  // the worker sits in its wait
    int32_t outValue = 0;
    uint8_t digitFlag = 0;
    uint8_t digitResult = 0;
    int32_t digitParams[3] = {0, 0, 0};
    PoolThreadArgs* args = nullptr;
    std::atomic<int32_t> taskId{0};
    ThreadTask* task = nullptr;
    std::function<void()> call;  // the task of every kind but 0 and 3
    // What the handing thread had bound (its evaluation's settings snapshot
    // and report sink), bound on the pool thread while it runs the task.
    const DigitSettings* settings = nullptr;
    tv::digits::KernelReportSink* reportSink = nullptr;
    int32_t slot = 0;            // lock slot of the thread
    size_t stackSize = 0;        // what the thread was given

    std::condition_variable wake;  // the worker parks here
    tv::platform::PlatformThread thread;
};

class ThreadPoolRegistry {
public:
    ThreadPoolRegistry() = default;
    // Stops and joins every pool thread.
    ~ThreadPoolRegistry();
    ThreadPoolRegistry(const ThreadPoolRegistry&) = delete;
    ThreadPoolRegistry& operator=(const ThreadPoolRegistry&) = delete;

    // Starts `count` pool threads with the given stack sizes (missing entries:
    // the minimum), pool thread i in lock slot firstSlot + i. A thread that
    // cannot be made ends the start with a message box; the pool keeps the
    // threads made so far. Returns the number of threads running.
    int32_t StartThreads(int32_t count, const std::vector<size_t>& stackSizes, int32_t firstSlot = kFirstPoolSlot);

    // Index of the first idle pool thread, -1 when there is none.
    int32_t FindIdleThread() const;
    // A task id in 1..99999 that no pool thread holds. Draws from a generator
    // of its own, so the script's rand sequence is not disturbed.
    int32_t NewTaskId();
    // Sum of the thread counts of the registered tasks (also stored).
    int32_t RecountBusyThreads();

    // Reserves up to k idle threads (never waits: fewer when fewer are idle)
    // and returns their indexes; none for a thread with run flags of its own
    // (kernelhooks.h), which computes alone.
    std::vector<int32_t> ReserveThreads(int32_t k);
    // Hands a reserved thread its task: fill() writes the record's task
    // fields under the registry's mutex; then the flags are reset, the task
    // id and kind set, ready raised last, and the thread woken.
    void HandTask(int32_t index, int32_t taskId, int32_t kind, const std::function<void(PoolThreadInfo&)>& fill);
    // Raises ready on all the handed threads at once and wakes them.
    void Launch(const std::vector<int32_t>& indexes);
    // Blocks until none of the threads has ready set.
    void WaitForThreads(const std::vector<int32_t>& indexes);
    // Parks the threads (waits until each sits in its wait) and marks them idle.
    void ReleaseThreads(const std::vector<int32_t>& indexes);
    // Parks every pool thread that is not parked (the end of a run).
    void SuspendAll();
    // Lets every parked pool thread take tasks again (the performance test).
    void ResumeAll();

    void AddTask(ThreadTask* task);
    void RemoveTask(ThreadTask* task);
    size_t TaskCount() const;
    // Stops and joins every pool thread (the pool then has none).
    void StopThreads();

    int32_t PoolThreadCount() const { return poolThreadCount_.load(std::memory_order_acquire); }
    PoolThreadInfo* Thread(int32_t index) const;
    // Runs f under the registry's mutex; inside it, ThreadUnlocked reads the
    // records.
    void WithLock(const std::function<void()>& f) const;
    PoolThreadInfo* ThreadUnlocked(int32_t index) const {
        return index >= 0 && static_cast<size_t>(index) < threads_.size() ? threads_[static_cast<size_t>(index)].get()
                                                                          : nullptr;
    }

    // Bookkeeping of the thread counters (outside the pool).
    std::atomic<int32_t> poolCountMirror{0};
    std::atomic<int32_t> totalThreadCount{0};
    std::atomic<int32_t> extraThreadCount{0};

private:
    friend void CalcThreadProc(ThreadPoolRegistry* registry, PoolThreadInfo* record);
    void RunTask(PoolThreadInfo& rec, std::unique_lock<std::mutex>& lk);
    void FinishTask(PoolThreadInfo& rec);  // under the mutex

    std::vector<std::unique_ptr<PoolThreadInfo>> threads_;
    std::atomic<int32_t> poolThreadCount_{0};
    std::vector<ThreadTask*> tasks_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;  // any record's task state changed
    uint64_t idState_ = 0;
};

// A task registered with the pool for the time of a scope: it leaves the
// registry however the scope ends (an allocation that fails while the batch
// is handed out included), so the registry never keeps a task that is gone.
class RegisteredTask {
public:
    RegisteredTask(ThreadPoolRegistry& pool, ThreadTask& task) : pool_(pool), task_(task) { pool_.AddTask(&task_); }
    ~RegisteredTask() { pool_.RemoveTask(&task_); }
    RegisteredTask(const RegisteredTask&) = delete;
    RegisteredTask& operator=(const RegisteredTask&) = delete;

private:
    ThreadPoolRegistry& pool_;
    ThreadTask& task_;
};

// Makes the start of pool thread `index` fail (tests); -1 switches it off.
void ThreadPoolFailStartForTest(int32_t index);

// The worker loop of a pool thread.
void CalcThreadProc(ThreadPoolRegistry* registry, PoolThreadInfo* record);

// The pool of the process (made by DigitKernels::CreateThreadPool); null before.
extern std::atomic<ThreadPoolRegistry*> g_pThreadPool;

// The stack size of pool thread i: groups by ln(i + 1) / ln(levels) over the
// memory indexes of the groups in use (sizes in bytes, one hundredth of the
// group's memory size), clamped to kMinPoolStackSize.
int32_t PoolThreadGroup(int32_t i, int32_t levels);
size_t PoolThreadStackSize(int32_t i, const std::vector<uint32_t>& groupMemoryIndexes);

// The least stack of each of `threads` pool threads about to start, beside
// what its group asks. Pool threads evaluate the formulas of calcvalues,
// and with them script functions nested as deep as a run allows; the
// script engine knows that stack and sets the rule before the library
// starts its pool. Without a rule, 0.
using PoolStackFloorRule = uint64_t (*)(int32_t threads);
void SetPoolStackFloorRule(PoolStackFloorRule rule);
uint64_t PoolStackFloor(int32_t threads);
