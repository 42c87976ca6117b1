// The library object's calculation pool: creation with the sizing of the
// per-slot tables of the whole program, the start of the pool threads with
// the stack sizes of their groups, parking and waking them all, and the
// pooled form of the sums and products of many values.
#include <memory>

#include "foundation/cputiming.h"
#include "foundation/cxallocator.h"
#include "foundation/sysinfo.h"
#include "foundation/threadlock.h"
#include "foundation/threadstatus.h"
#include "funclib/threadlevels.h"
#include "funclib/threadpool.h"
#include "funclib/xfunclib.h"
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

XFuncLib::PoolHolder::~PoolHolder() {
  if (!pool) return;
  ThreadPoolRegistry* expected = pool;
  g_pThreadPool.compare_exchange_strong(expected, nullptr);
  delete pool;
  pool = nullptr;
}

void XFuncLib::CreateThreadPool(bool lock) {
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
  if (poolHolder_.pool) {
    ThreadPoolRegistry* old = poolHolder_.pool;
    ThreadPoolRegistry* expected = old;
    g_pThreadPool.compare_exchange_strong(expected, nullptr);
    poolHolder_.pool = nullptr;
    delete old;
  }
  auto* registry = new ThreadPoolRegistry();
  registry->extraThreadCount.store(reserved);
  registry->totalThreadCount.store(pool + reserved);
  registry->poolCountMirror.store(pool);
  poolHolder_.pool = registry;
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
  if (mm.ThreadSlotCount() == 0) mm.InitThreadSlots(slots);
  else mm.GrowThreadSlots(slots);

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

void XFuncLib::StartPoolThreads() {
  ThreadPoolRegistry* registry = poolHolder_.pool;
  if (!registry) return;
  std::vector<uint32_t> groups;
  if (libOptions.StepThreads > 0) groups.push_back(static_cast<uint32_t>(libOptions.StepThreadsMemoryIndex));
  if (libOptions.RadicalThreads > 0) groups.push_back(static_cast<uint32_t>(libOptions.RadicalThreadsMemoryIndex));
  if (libOptions.LogarifmThreads > 0) groups.push_back(static_cast<uint32_t>(libOptions.LogarifmThreadsMemoryIndex));
  if (libOptions.FuncThreads > 0) groups.push_back(static_cast<uint32_t>(libOptions.FuncThreadsMemoryIndex));
  const int32_t count = libOptions.UsingThreads ? requestedPoolThreads : 0;
  std::vector<size_t> sizes;
  for (int32_t i = 0; i < count; ++i) sizes.push_back(PoolThreadStackSize(i, groups));
  const int32_t started = registry->StartThreads(count, sizes, firstPoolSlot);
  if (started > 0) {
    ThreadLevelsContext* context = GetThreadLevels();
    for (int32_t i = 0; i < started; ++i)
      if (PoolThreadInfo* r = registry->Thread(i); r && context) context->AddThread(r->threadId.load());
    const int32_t logical = MainLock.LogicalProcessors() > 0 ? MainLock.LogicalProcessors() : 1;
    GetSpinCounter().limit.store(static_cast<uint64_t>(logical) * CalibrateTimerLoops().loops64);
  }
}

void XFuncLib::ResumePoolThreads() {
  if (poolHolder_.pool) poolHolder_.pool->ResumeAll();
}

void XFuncLib::SuspendPoolThreads() {
  if (poolHolder_.pool) poolHolder_.pool->SuspendAll();
}

XNumber* XFuncLib::PooledSeries(const std::vector<const XNumber*>& terms, bool product) {
  ThreadPoolRegistry* registry = poolHolder_.pool;
  if (!registry || !libOptions.UsingThreads || !libOptions.IsFuncThreads || registry->PoolThreadCount() == 0)
    return nullptr;
  // The sums record the calling thread's slot in their task; the products
  // do not.
  return tv::funclib::PooledReduce(*registry, terms, product, libOptions.FuncThreads, !product);
}
