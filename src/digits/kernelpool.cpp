// The kernel object's calculation pool: creation with the sizing of the
// per-slot tables of the whole program, the start of the pool threads with
// the stack sizes of their groups, parking and waking them all, and the
// stop of the pool when the object goes.
#include <algorithm>
#include <memory>

#include "digits/digitkernels.h"
#include "digits/threadlevels.h"
#include "digits/threadpool.h"
#include "foundation/cputiming.h"
#include "foundation/cxallocator.h"
#include "foundation/sysinfo.h"
#include "foundation/threadlock.h"
#include "foundation/threadstatus.h"
#include "platform/threads.h"
#include "settings/optionscontainer.h"

namespace {

// The status table lives for the process: slot records are read by every
// thread, so a larger table replaces it without freeing the old one.
std::vector<std::unique_ptr<ThreadStatusTable>>& StatusTables() {
    static auto* tables = new std::vector<std::unique_ptr<ThreadStatusTable>>();
    return *tables;
}

void OnThreadCounts(int32_t extra, int32_t total, int32_t pool) {
    if (ThreadPoolRegistry* r = g_pThreadPool.load(std::memory_order_acquire)) {
        r->extraThreadCount.store(extra);
        r->totalThreadCount.store(total);
        r->poolCountMirror.store(pool);
    }
}

}  // namespace

void DigitKernels::StopThreadPool() {
    if (!pool_) return;
    ThreadPoolRegistry* expected = pool_;
    g_pThreadPool.compare_exchange_strong(expected, nullptr);
    delete pool_;
    pool_ = nullptr;
}

void DigitKernels::CreateThreadPool(bool lock) {
    if (lock) MainLock.Lock(LockCritical);
    // Fixed slots 0 to 4 (main, script worker, graph queue, graph compute,
    // trace writer) are always kept; the pool begins after them, so no pool
    // thread ever shares a slot with a registered fixed thread. The window
    // thread is the main thread whatever RunInThread says: no extra thread.
    const int32_t reserved = 2 + (options.OutputErrors ? 1 : 0);
    int32_t pool = libOptions.UsingThreads ? libOptions.AllThreadsCount : 0;
    if (pool < 0) pool = 0;
    if (pool > kMaxThreadSlots - kFirstPoolSlot - 1) pool = kMaxThreadSlots - kFirstPoolSlot - 1;
    requestedPoolThreads = pool;
    const int32_t slots = kFirstPoolSlot + pool + 1;

    // A second Init replaces the pool: the old threads are stopped first.
    if (pool_) {
        ThreadPoolRegistry* old = pool_;
        ThreadPoolRegistry* expected = old;
        g_pThreadPool.compare_exchange_strong(expected, nullptr);
        pool_ = nullptr;
        delete old;
    }
    auto* registry = new ThreadPoolRegistry();
    registry->extraThreadCount.store(reserved);
    registry->totalThreadCount.store(pool + reserved);
    registry->poolCountMirror.store(pool);
    pool_ = registry;
    g_pThreadPool.store(registry, std::memory_order_release);
    ThreadCounts::SetListener(&OnThreadCounts);
    ThreadCounts::SetPoolThreads(pool);

    CreateAllocBypassTable(slots);
    ThreadStatusTable* status = GetThreadStatusTable();
    if (!status || status->Count() < slots) {
        StatusTables().push_back(std::make_unique<ThreadStatusTable>(slots));
        SetThreadStatusTable(StatusTables().back().get());
    }
    for (ThreadLock* l : {&MainLock, &ThreadLock2, &ThreadLock3}) l->Init(slots);
    MemoryManager& mm = GetMemoryManager();
    if (mm.ThreadSlotCount() == 0)
        mm.InitThreadSlots(slots);
    else
        mm.GrowThreadSlots(slots);

    const uint32_t self = tv::platform::CurrentThreadId();
    for (ThreadLock* l : {&MainLock, &ThreadLock2, &ThreadLock3}) {
        l->SetSlotThread(0, self);
        l->SetSlotThread(1, 0);
        l->SetSlotThread(2, 0);
    }
    firstPoolSlot = kFirstPoolSlot;
    CreateCpuThrottleTables(slots);
    EnterThreadLevelMaps(self);
    if (lock) MainLock.Unlock(LockCritical);

    StartPoolThreads();
    poolCreated = true;
}

void DigitKernels::StartPoolThreads() {
    ThreadPoolRegistry* registry = pool_;
    if (!registry) return;
    std::vector<uint32_t> groups;
    if (libOptions.StepThreads > 0) groups.push_back(static_cast<uint32_t>(libOptions.StepThreadsMemoryIndex));
    if (libOptions.RadicalThreads > 0) groups.push_back(static_cast<uint32_t>(libOptions.RadicalThreadsMemoryIndex));
    if (libOptions.LogarifmThreads > 0) groups.push_back(static_cast<uint32_t>(libOptions.LogarifmThreadsMemoryIndex));
    if (libOptions.FuncThreads > 0) groups.push_back(static_cast<uint32_t>(libOptions.FuncThreadsMemoryIndex));
    const int32_t count = libOptions.UsingThreads ? requestedPoolThreads : 0;
    // Any pool thread may be handed a formula to evaluate: each gets the
    // least stack that asks for as well.
    const uint64_t floor = PoolStackFloor(count);
    std::vector<size_t> sizes;
    for (int32_t i = 0; i < count; ++i)
        sizes.push_back(std::max(PoolThreadStackSize(i, groups), static_cast<size_t>(floor)));
    const int32_t started = registry->StartThreads(count, sizes, firstPoolSlot);
    if (started > 0) {
        ThreadLevelsContext* context = GetThreadLevels();
        for (int32_t i = 0; i < started; ++i)
            if (PoolThreadInfo* r = registry->Thread(i); r && context) context->AddThread(r->threadId.load());
        const int32_t logical = MainLock.LogicalProcessors() > 0 ? MainLock.LogicalProcessors() : 1;
        GetSpinCounter().limit.store(static_cast<uint64_t>(logical) * CalibrateTimerLoops().loops64);
    }
}

void DigitKernels::ResumePoolThreads() {
    if (pool_) pool_->ResumeAll();
}

void DigitKernels::SuspendPoolThreads() {
    if (pool_) pool_->SuspendAll();
}
