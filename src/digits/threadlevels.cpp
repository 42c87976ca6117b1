// Thread levels and progress: the per-thread level stacks of a run, the
// throttled progress writes and the two process-wide level maps.
#include "digits/threadlevels.h"

#include <mutex>
#include <unordered_map>

#include "digits/digitkernels.h"
#include "foundation/cxallocator.h"
#include "foundation/threadlock.h"
#include "platform/threads.h"

namespace {

uint32_t ResolveThread(uint32_t threadId) { return threadId != 0 ? threadId : tv::platform::CurrentThreadId(); }

// The level depth map and the shown-rows map. Entries are atomics so that
// the owning thread can change its own value while the monitor reads it;
// the lock guards the maps' structure against threads entering and leaving.
struct LevelMaps {
    std::shared_mutex mutex;
    std::unordered_map<uint32_t, std::atomic<int32_t>> depth;
    std::unordered_map<uint32_t, std::atomic<int32_t>> shownRows;
};

LevelMaps& Maps() {
    static LevelMaps maps;
    return maps;
}

// Counts every change to a map a thread's own look-ups go through (a stack
// added or removed in any context, a context freed, a thread entering or
// leaving the level maps). A thread-local look-up made at the same count is
// still what a locked look-up would find: the only entries that can go away
// are those of the thread itself, and a new entry bumps the count.
std::atomic<uint64_t> g_levelChanges{1};

void NoteLevelChange() { g_levelChanges.fetch_add(1, std::memory_order_acq_rel); }
uint64_t LevelChanges() { return g_levelChanges.load(std::memory_order_acquire); }

int32_t ReadMap(const std::unordered_map<uint32_t, std::atomic<int32_t>>& map, uint32_t threadId) {
    auto it = map.find(threadId);
    return it == map.end() ? 0 : it->second.load(std::memory_order_relaxed);
}

void WriteMap(std::unordered_map<uint32_t, std::atomic<int32_t>>& map, uint32_t threadId, int32_t value) {
    auto it = map.find(threadId);
    if (it != map.end()) it->second.store(value, std::memory_order_relaxed);
}

// The calling thread's depth entry (null when it is not entered). Entries of
// an unordered_map keep their address when the map grows.
std::atomic<int32_t>* LookUpSelfDepth() {
    const uint32_t self = tv::platform::CurrentThreadId();
    LevelMaps& m = Maps();
    std::shared_lock lock(m.mutex);
    auto it = m.depth.find(self);
    return it == m.depth.end() ? nullptr : &it->second;
}

// The calling thread's last look-ups, made at the count `changes` (0 is
// never current): its depth entry, and its stack in the context `levels`.
struct SelfLevels {
    uint64_t changes = 0;
    std::atomic<int32_t>* depth = nullptr;
    const ThreadLevels* levels = nullptr;
    ThreadLevelsOfThreadStack* stack = nullptr;
};
thread_local SelfLevels t_self;

// The cache renewed: the depth entry when the maps changed since it was
// filled, the stack when it was looked up in another context.
[[gnu::noinline]] SelfLevels& RenewSelfLevels(const ThreadLevels* levels, uint64_t now) {
    SelfLevels& c = t_self;
    if (c.changes != now) {
        c.depth = LookUpSelfDepth();
        c.levels = nullptr;
    }
    if (levels && c.levels != levels) {
        c.stack = levels->Find(tv::platform::CurrentThreadId());
        c.levels = levels;
    }
    c.changes = now;
    return c;
}

// The cache as it stands when nothing changed (every report of a running
// kernel), else renewed.
inline SelfLevels& SelfLevelsFor(const ThreadLevels* levels) {
    SelfLevels& c = t_self;
    const uint64_t now = LevelChanges();
    if (c.changes == now && c.levels == levels) [[likely]]
        return c;
    return RenewSelfLevels(levels, now);
}

std::atomic<int32_t>* SelfDepth() {
    SelfLevels& c = t_self;
    if (c.changes == LevelChanges()) return c.depth;
    return SelfLevelsFor(nullptr).depth;
}

}  // namespace

// ---------------------------------------------------------------------------
// Process-wide maps
// ---------------------------------------------------------------------------

void EnterThreadLevelMaps(uint32_t threadId) {
    threadId = ResolveThread(threadId);
    LevelMaps& m = Maps();
    // The maps are the process's: an entry made in the heap of a run (or
    // in the heap a pool thread computes in) would keep it mapped.
    RuntimeHeapScope runtime;
    std::unique_lock lock(m.mutex);
    m.depth[threadId].store(0, std::memory_order_relaxed);
    m.shownRows[threadId].store(0, std::memory_order_relaxed);
    NoteLevelChange();
}

void LeaveThreadLevelMaps(uint32_t threadId) {
    threadId = ResolveThread(threadId);
    LevelMaps& m = Maps();
    std::unique_lock lock(m.mutex);
    m.depth.erase(threadId);
    m.shownRows.erase(threadId);
    NoteLevelChange();
}

bool IsInThreadLevelMaps(uint32_t threadId) {
    threadId = ResolveThread(threadId);
    LevelMaps& m = Maps();
    std::shared_lock lock(m.mutex);
    return m.depth.count(threadId) != 0;
}

int32_t GetLevelDepth(uint32_t threadId) {
    if (threadId == 0 || threadId == tv::platform::CurrentThreadId()) {
        const std::atomic<int32_t>* depth = SelfDepth();
        return depth ? depth->load(std::memory_order_relaxed) : 0;
    }
    LevelMaps& m = Maps();
    std::shared_lock lock(m.mutex);
    return ReadMap(m.depth, threadId);
}

void SetLevelDepth(uint32_t threadId, int32_t depth) {
    if (threadId == 0 || threadId == tv::platform::CurrentThreadId()) {
        if (std::atomic<int32_t>* own = SelfDepth()) own->store(depth, std::memory_order_relaxed);
        return;
    }
    LevelMaps& m = Maps();
    std::shared_lock lock(m.mutex);
    WriteMap(m.depth, threadId, depth);
}

int32_t GetShownRows(uint32_t threadId) {
    threadId = ResolveThread(threadId);
    LevelMaps& m = Maps();
    std::shared_lock lock(m.mutex);
    return ReadMap(m.shownRows, threadId);
}

void SetShownRows(uint32_t threadId, int32_t rows) {
    threadId = ResolveThread(threadId);
    LevelMaps& m = Maps();
    std::shared_lock lock(m.mutex);
    WriteMap(m.shownRows, threadId, rows);
}

// ---------------------------------------------------------------------------
// Stacks
// ---------------------------------------------------------------------------

ThreadLevelsOfThreadStack::~ThreadLevelsOfThreadStack() {
    for (ThreadStackParam* p : levels) delete p;
}

ThreadLevels::~ThreadLevels() {
    for (auto& [id, stack] : stacks_) delete stack;
    // A later context may be made at the same address.
    NoteLevelChange();
}

ThreadLevelsOfThreadStack* ThreadLevels::Find(uint32_t threadId) const {
    std::shared_lock lock(mutex_);
    auto it = stacks_.find(threadId);
    return it == stacks_.end() ? nullptr : it->second;
}

ThreadLevelsOfThreadStack* ThreadLevels::FindSelf() const { return SelfLevelsFor(this).stack; }

bool ThreadLevels::Add(uint32_t threadId) {
    if (Find(threadId)) return false;
    // MainLock is never taken while mutex_ is held: the monitor takes them
    // in the other order.
    // A context outlives the run it was made for (the library keeps it),
    // and a pool thread's stack stays in it until the thread ends: the
    // stack, its entries and its place in the map come from the runtime
    // heap, never from the heap of a run, which they would keep mapped.
    RuntimeHeapScope runtime;
    ThreadLevelsOfThreadStack* stack = nullptr;
    {
        ThreadLockGuard guard(MainLock, LockCritical);
        stack = new ThreadLevelsOfThreadStack();
    }
    bool added = false;
    {
        std::unique_lock lock(mutex_);
        added = stacks_.emplace(threadId, stack).second;
        if (added) NoteLevelChange();
    }
    if (!added) {
        ThreadLockGuard guard(MainLock, LockCritical);
        delete stack;
    }
    return added;
}

void ThreadLevels::Remove(uint32_t threadId) {
    ThreadLevelsOfThreadStack* stack = nullptr;
    {
        std::unique_lock lock(mutex_);
        auto it = stacks_.find(threadId);
        if (it == stacks_.end()) return;
        stack = it->second;
        stacks_.erase(it);
        NoteLevelChange();
    }
    // The monitor reads stacks under MainLock: free it under the same lock.
    ThreadLockGuard guard(MainLock, LockCritical);
    delete stack;
}

// ---------------------------------------------------------------------------
// Context
// ---------------------------------------------------------------------------

ThreadLevelsContext::ThreadLevelsContext() {
    ThreadLockGuard guard(MainLock, LockCritical);
    levels_ = new ThreadLevels();
}

ThreadLevelsContext::~ThreadLevelsContext() { delete levels_; }

void ThreadLevelsContext::AddThread(uint32_t threadId) { levels_->Add(ResolveThread(threadId)); }

void ThreadLevelsContext::AddThreadLocked(uint32_t threadId) {
    ThreadLockGuard guard(ThreadLock3, LockCritical);
    levels_->Add(ResolveThread(threadId));
}

void ThreadLevelsContext::RemoveThread(uint32_t threadId) { levels_->Remove(ResolveThread(threadId)); }

bool ThreadLevelsContext::HasThread(uint32_t threadId) const {
    return levels_->Find(ResolveThread(threadId)) != nullptr;
}

inline ThreadLevelsOfThreadStack* ThreadLevelsContext::SelfStack(std::atomic<int32_t>** depth) const {
    const SelfLevels& c = SelfLevelsFor(levels_);
    *depth = c.stack ? c.depth : nullptr;
    return c.stack;
}

// A thread with a stack but not entered in the level maps has depth 0: its
// pushes reuse or add the first entry and leave the depth as it is.
void ThreadLevelsContext::PushLevel(int32_t code, bool clearFigures) {
    std::atomic<int32_t>* depth = nullptr;
    ThreadLevelsOfThreadStack* stack = SelfStack(&depth);
    if (!stack) return;
    const int32_t d = depth ? depth->load(std::memory_order_relaxed) : 0;
    const size_t size = stack->levels.size();
    if (d >= 0 && static_cast<size_t>(d) < size) {
        ThreadStackParam& entry = *stack->levels[static_cast<size_t>(d)];
        entry.code.store(code, std::memory_order_relaxed);
        if (depth) {
            // (Without a depth slot no level is written to.)
            if (clearFigures) {
                entry.done.store(0, std::memory_order_relaxed);
                entry.total.store(0, std::memory_order_relaxed);
                entry.stepsDone.store(0, std::memory_order_relaxed);
                entry.steps.store(0, std::memory_order_relaxed);
            }
            depth->store(d + 1, std::memory_order_relaxed);
        }
        return;
    }
    ThreadLockGuard guard(MainLock, LockCritical);
    RuntimeHeapScope runtime;  // the stack's entries live as long as the stack
    auto* entry = new ThreadStackParam();
    entry->code.store(code, std::memory_order_relaxed);
    stack->levels.push_back(entry);
    if (depth) depth->store(static_cast<int32_t>(stack->levels.size()), std::memory_order_relaxed);
}

void ThreadLevelsContext::PopLevel() {
    std::atomic<int32_t>* depth = nullptr;
    if (!SelfStack(&depth) || !depth) return;
    depth->store(depth->load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
}

template <class Write>
void ThreadLevelsContext::WriteLevel(int32_t position, Write write) {
    std::atomic<int32_t>* depthSlot = nullptr;
    ThreadLevelsOfThreadStack* stack = SelfStack(&depthSlot);
    const int32_t depth = depthSlot ? depthSlot->load(std::memory_order_relaxed) : 0;
    if (!stack || depth <= 0 || stack->levels.empty()) return;
    const int64_t size = static_cast<int64_t>(stack->levels.size());
    // 1-based entry number.
    const int64_t number = position == -1 ? std::min<int64_t>(depth, size) : size - position;
    if (number >= 1 && number <= size) write(*stack->levels[static_cast<size_t>(number - 1)]);
}

template <class Write>
void ThreadLevelsContext::UpdateLevel(int32_t position, Write write) {
    // The counter is shared by every thread of the run and updated without
    // a lock: a lost or doubled increment only moves the next write a little.
    const int64_t calls = callCounter_.load(std::memory_order_relaxed);
    if (calls >= updateInterval_.load(std::memory_order_relaxed)) {
        WriteLevel(position, write);
        callCounter_.store(0, std::memory_order_relaxed);
    }
    // A plain load and store rather than an atomic increment: this runs in
    // the kernels' innermost loops, and a lost count is accepted.
    callCounter_.store(callCounter_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

namespace {

// Field 0 is the progress, 1 the total; other fields write nothing.
void StoreLevelValue(ThreadStackParam& entry, int32_t field, int32_t value) {
    if (field == 0)
        entry.done.store(value, std::memory_order_relaxed);
    else if (field == 1)
        entry.total.store(value, std::memory_order_relaxed);
}

void StoreLevelText(ThreadStackParam& entry, const char* text) {
    if (text) entry.text.store(text, std::memory_order_release);
}

}  // namespace

void ThreadLevelsContext::SetLevelValue(int32_t field, int32_t value, int32_t position) {
    UpdateLevel(position, [field, value](ThreadStackParam& entry) { StoreLevelValue(entry, field, value); });
}

void ThreadLevelsContext::SetLevelText(const char* text, int32_t position) {
    UpdateLevel(position, [text](ThreadStackParam& entry) { StoreLevelText(entry, text); });
}

void ThreadLevelsContext::WriteLevelValue(int32_t field, int32_t value, int32_t position) {
    WriteLevel(position, [field, value](ThreadStackParam& entry) { StoreLevelValue(entry, field, value); });
}

void ThreadLevelsContext::WriteLevelText(const char* text, int32_t position) {
    WriteLevel(position, [text](ThreadStackParam& entry) { StoreLevelText(entry, text); });
}

void ThreadLevelsContext::WriteLevelSteps(int32_t done, int32_t planned, int32_t position) {
    WriteLevel(position, [done, planned](ThreadStackParam& entry) {
        entry.stepsDone.store(done, std::memory_order_relaxed);
        entry.steps.store(planned, std::memory_order_relaxed);
    });
}

int32_t ThreadLevelsContext::GetDepth(uint32_t threadId) const {
    ThreadLevelsOfThreadStack* stack = levels_->Find(ResolveThread(threadId));
    if (!stack) return 0;
    ThreadLockGuard guard(MainLock, LockCritical);
    return static_cast<int32_t>(stack->levels.size());
}

int32_t ThreadLevelsContext::GetBaseLevel(uint32_t threadId) const {
    // MainLock before the look-up: a stack is freed under MainLock, so it
    // cannot go away between finding it and reading it.
    ThreadLockGuard guard(MainLock, LockCritical);
    ThreadLevelsOfThreadStack* stack = levels_->Find(ResolveThread(threadId));
    if (!stack) return 0;
    return stack->levels.empty() ? 0 : stack->levels.back()->code.load(std::memory_order_relaxed);
}

namespace {
std::string LevelTextOf(const ThreadStackParam& entry) {
    const char* text = entry.text.load(std::memory_order_acquire);
    return text ? std::string(text) : std::string();
}
}  // namespace

std::vector<ThreadLevelSnapshot> ThreadLevelsContext::GetLevels(uint32_t threadId) const {
    std::vector<ThreadLevelSnapshot> out;
    ThreadLockGuard guard(MainLock, LockCritical);  // see GetBaseLevel
    ThreadLevelsOfThreadStack* stack = levels_->Find(ResolveThread(threadId));
    if (!stack) return out;
    out.reserve(stack->levels.size());
    for (const ThreadStackParam* p : stack->levels)
        out.push_back({p->code.load(std::memory_order_relaxed), p->done.load(std::memory_order_relaxed),
                       p->total.load(std::memory_order_relaxed), LevelTextOf(*p),
                       p->stepsDone.load(std::memory_order_relaxed), p->steps.load(std::memory_order_relaxed)});
    return out;
}

// ---------------------------------------------------------------------------
// The kernels' level sink
// ---------------------------------------------------------------------------

namespace tv::digits {

namespace {
ThreadLevelsContext* CurrentContext() { return g_pDigitKernels ? g_pDigitKernels->GetThreadLevels() : nullptr; }
}  // namespace

void LibraryLevelSink::PushLevel(int32_t code) {
    ThreadLevelsContext* c = CurrentContext();
    if (!c) return;
    // The entry may be reused from an earlier level at this depth: a kernel
    // starts with no figures, not with those of the one before it (a done
    // count of a longer addition would read as more than 100%).
    c->PushLevel(code, true);
}

void LibraryLevelSink::PopLevel() {
    if (ThreadLevelsContext* c = CurrentContext()) c->PopLevel();
}

// The kernels report a total when a level starts and its progress once per
// step of their own (a pass, a Newton step, the end of a product), never
// per digit: the digit work is the limb library's. Those few reports are
// written as they come; the call counter's throttle, made for reports from
// per-digit loops, would drop nearly all of them and leave the monitor's
// levels without their totals.
void LibraryLevelSink::SetLevelValue(int32_t field, int32_t value) {
    if (ThreadLevelsContext* c = CurrentContext()) c->WriteLevelValue(field, value, -1);
}

void LibraryLevelSink::SetLevelText(const char* text) {
    if (ThreadLevelsContext* c = CurrentContext()) c->WriteLevelText(text, -1);
}

void LibraryLevelSink::SetLevelSteps(int32_t done, int32_t planned) {
    if (ThreadLevelsContext* c = CurrentContext()) c->WriteLevelSteps(done, planned, -1);
}

LibraryLevelSink& TheLibraryLevelSink() {
    static LibraryLevelSink sink;
    return sink;
}

}  // namespace tv::digits
