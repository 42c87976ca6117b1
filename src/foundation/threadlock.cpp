// The multi-mode thread lock: see threadlock.h.
//
// Nesting is counted in a small per-thread table keyed by the lock's
// identity; only the outermost Lock acquires and only the outermost Unlock
// releases, always in the mode of the outermost Lock. The slot tables mirror
// that state for registered threads so that other threads can observe it.
#include "foundation/threadlock.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/sysinfo.h"
#include "platform/codepage.h"
#include "platform/messaging.h"
#include "platform/processes.h"
#include "platform/threads.h"

constinit ThreadLock MainLock;
constinit ThreadLock ThreadLock2;
constinit ThreadLock ThreadLock3;

namespace {

std::atomic<uint64_t> g_nextLockIdentity{1};
std::atomic<bool> g_injectInitFailure{false};

// A thread rarely holds more than a few locks at once; the table is plain
// thread-local storage so that Lock never allocates.
constexpr int kMaxHeldPerThread = 32;

}  // namespace

namespace {
struct HeldTable {
    uint64_t lock[kMaxHeldPerThread];
    int32_t depth[kMaxHeldPerThread];
    int32_t mode[kMaxHeldPerThread];
    int32_t slot[kMaxHeldPerThread];
};
thread_local HeldTable t_held{};
}  // namespace

uint64_t ThreadLock::Identity() const {
    uint64_t id = identity_.load(std::memory_order_acquire);
    if (id != 0) return id;
    uint64_t fresh = g_nextLockIdentity.fetch_add(1, std::memory_order_relaxed);
    if (identity_.compare_exchange_strong(id, fresh, std::memory_order_acq_rel)) return fresh;
    return id;
}

namespace {
int FindHeldIndex(uint64_t lock) {
    for (int i = 0; i < kMaxHeldPerThread; ++i)
        if (t_held.lock[i] == lock) return i;
    return -1;
}
}  // namespace

void ThreadLock::FatalCreationFailure(const char16_t* text, const char16_t* caption) {
    std::string narrow = tv::platform::Utf16ToUtf8(text);
    std::fprintf(stderr, "%s\n", narrow.c_str());
    std::fflush(stderr);
    tv::platform::ShowMessageBox(0, text, caption, tv::platform::mb::Ok | tv::platform::mb::IconError);
    std::_Exit(3);
}

void ThreadLock::InjectInitFailureForTest(bool fail) { g_injectInitFailure.store(fail); }

void ThreadLock::Init(int32_t n) {
    if (g_injectInitFailure.load()) FatalCreationFailure(u"Found error", u"Tervalon Error");
    if (n < 1) n = 1;
    if (n > kMaxThreadSlots) n = kMaxThreadSlots;
    int32_t packages = 0, cores = 0, logical = 0;
    GetProcessorTopology(packages, cores, logical);
    logicalProcessors_.store(logical, std::memory_order_relaxed);
    processThreads_.store(CountProcessThreads(tv::platform::ProcessId()), std::memory_order_relaxed);
    {
        std::lock_guard<std::mutex> g(semMutex_);
        int32_t old = semMax_.load(std::memory_order_relaxed);
        if (n > old) {
            semCount_.fetch_add(n - old);
            semMax_.store(n, std::memory_order_relaxed);
        }
    }
    int32_t old = slotCount_.load(std::memory_order_relaxed);
    if (n > old) slotCount_.store(n, std::memory_order_release);
    initialized_.store(true, std::memory_order_release);
}

void ThreadLock::ResizeSlots(int32_t n) {
    if (n > kMaxThreadSlots) n = kMaxThreadSlots;
    // Only the tables grow; the semaphore keeps the count Init gave it.
    int32_t old = slotCount_.load(std::memory_order_acquire);
    if (n <= old) return;
    slotCount_.store(n, std::memory_order_release);
}

int32_t ThreadLock::ScanCount() const {
    int32_t n = slotCount_.load(std::memory_order_acquire);
    int32_t high = highestRegistered_.load(std::memory_order_acquire) + 1;
    return high > n ? high : n;
}

void ThreadLock::SetSlotThread(int32_t slot, uint32_t threadId) {
    if (slot < 0 || slot >= kMaxThreadSlots) return;
    threadIds_[slot].store(threadId, std::memory_order_release);
    if (threadId != 0) {
        int32_t high = highestRegistered_.load(std::memory_order_relaxed);
        while (slot > high && !highestRegistered_.compare_exchange_weak(high, slot, std::memory_order_acq_rel)) {}
    }
}

uint32_t ThreadLock::GetSlotThread(int32_t slot) const {
    if (slot < 0 || slot >= kMaxThreadSlots) return 0;
    return threadIds_[slot].load(std::memory_order_acquire);
}

int32_t ThreadLock::FindSlot(uint32_t threadId) const {
    int32_t count = ScanCount();
    for (int32_t i = 0; i < count; ++i)
        if (threadIds_[i].load(std::memory_order_acquire) == threadId) return i;
    return -1;
}

int32_t ThreadLock::CurrentSlot() const { return FindSlot(tv::platform::CurrentThreadId()); }

bool ThreadLock::SlotHeld(int32_t slot) const {
    return slot >= 0 && slot < kMaxThreadSlots && held_[slot].load(std::memory_order_relaxed) != 0;
}
int32_t ThreadLock::SlotRecursion(int32_t slot) const {
    return (slot >= 0 && slot < kMaxThreadSlots) ? recursion_[slot].load(std::memory_order_relaxed) : 0;
}
int32_t ThreadLock::OwnerStackDepth(int32_t slot) const {
    return (slot >= 0 && slot < kMaxThreadSlots) ? ownerDepth_[slot].load(std::memory_order_relaxed) : 0;
}
uint32_t ThreadLock::OwnerStackEntry(int32_t slot, int index) const {
    if (slot < 0 || slot >= kMaxThreadSlots || index < 0 || index >= 4) return 0;
    return ownerStacks_[slot][index].load(std::memory_order_relaxed);
}

void ThreadLock::Lock(int32_t mode) {
    if (slotCount_.load(std::memory_order_acquire) == 0) return;
    const uint64_t id = Identity();
    int idx = FindHeldIndex(id);
    if (idx >= 0) {
        // Nested acquisition in any mode only counts.
        ++t_held.depth[idx];
        int32_t slot = t_held.slot[idx];
        if (slot >= 0) recursion_[slot].store(t_held.depth[idx] - 1, std::memory_order_relaxed);
        return;
    }
    idx = FindHeldIndex(0);
    if (idx < 0) {
        // More locks held at once than the table has room for: a design
        // fault of the caller, not something to survive silently.
        FatalCreationFailure(u"Found error", u"Tervalon Error");
    }
    const int32_t slot = CurrentSlot();
    t_held.lock[idx] = id;
    t_held.depth[idx] = 1;
    t_held.mode[idx] = mode;
    t_held.slot[idx] = slot;
    if (slot >= 0) {
        held_[slot].store(1, std::memory_order_relaxed);
        recursion_[slot].store(0, std::memory_order_relaxed);
        requesterIds_[slot].store(threadIds_[slot].load(std::memory_order_relaxed), std::memory_order_relaxed);
    }
    Acquire(mode, slot);
}

void ThreadLock::Unlock(int32_t mode) {
    (void)mode;  // the outermost acquisition's mode decides the release
    if (slotCount_.load(std::memory_order_acquire) == 0) return;
    int idx = FindHeldIndex(Identity());
    if (idx < 0) return;  // a release without a matching acquisition has no effect
    int32_t slot = t_held.slot[idx];
    if (t_held.depth[idx] > 1) {
        --t_held.depth[idx];
        if (slot >= 0) recursion_[slot].store(t_held.depth[idx] - 1, std::memory_order_relaxed);
        return;
    }
    int32_t heldMode = t_held.mode[idx];
    t_held.lock[idx] = 0;
    t_held.depth[idx] = 0;
    if (slot >= 0) {
        held_[slot].store(0, std::memory_order_relaxed);
        recursion_[slot].store(0, std::memory_order_relaxed);
    }
    Release(heldMode, slot);
    if (holderCount_.load(std::memory_order_relaxed) < 0) holderCount_.store(0, std::memory_order_relaxed);
}

void ThreadLock::Acquire(int32_t mode, int32_t slot) {
    switch (mode) {
    case LockMutex: mutex_.lock(); break;
    case LockSemaphore: SemaphoreAcquire(); break;
    case LockFair:
    case LockFairHandOff: AcquireFair(slot); break;
    case LockRecursive: {
        recursive_.lock();
        if (slot >= 0) {
            uint32_t self = tv::platform::CurrentThreadId();
            for (auto& e : ownerStacks_[slot]) {
                if (e.load(std::memory_order_relaxed) == 0) {
                    e.store(self, std::memory_order_relaxed);
                    break;
                }
            }
            ownerDepth_[slot].fetch_add(1, std::memory_order_relaxed);
        }
        break;
    }
    case LockCritical: critical_.lock(); break;
    default: break;  // only marks the nesting
    }
}

void ThreadLock::Release(int32_t mode, int32_t slot) {
    switch (mode) {
    case LockMutex: mutex_.unlock(); break;
    case LockSemaphore: SemaphoreRelease(); break;
    case LockFair:
    case LockFairHandOff: ReleaseFair(slot); break;
    case LockRecursive: {
        if (slot >= 0 && ownerDepth_[slot].load(std::memory_order_relaxed) > 0) {
            auto& st = ownerStacks_[slot];
            for (int i = 0; i < 3; ++i)
                st[i].store(st[i + 1].load(std::memory_order_relaxed), std::memory_order_relaxed);
            st[3].store(0, std::memory_order_relaxed);
            if (ownerDepth_[slot].fetch_sub(1, std::memory_order_relaxed) - 1 <= 0) {
                ownerDepth_[slot].store(0, std::memory_order_relaxed);
                st[0].store(0, std::memory_order_relaxed);
            }
        }
        recursive_.unlock();
        break;
    }
    case LockCritical: critical_.unlock(); break;
    default: break;
    }
    if (slot >= 0) requesterIds_[slot].store(0, std::memory_order_relaxed);
}

void ThreadLock::SemaphoreAcquire() {
    for (;;) {
        uint32_t seen;
        {
            std::lock_guard<std::mutex> g(semMutex_);
            if (semCount_.load(std::memory_order_relaxed) > 0) {
                semCount_.fetch_sub(1, std::memory_order_relaxed);
                return;
            }
            seen = semWake_.load(std::memory_order_acquire);
        }
        semWake_.wait(seen, std::memory_order_acquire);
    }
}

void ThreadLock::SemaphoreRelease() {
    {
        std::lock_guard<std::mutex> g(semMutex_);
        // A semaphore never holds more than its maximum count.
        if (semCount_.load(std::memory_order_relaxed) < semMax_.load(std::memory_order_relaxed))
            semCount_.fetch_add(1, std::memory_order_relaxed);
        semWake_.fetch_add(1, std::memory_order_release);
    }
    semWake_.notify_all();
}

void ThreadLock::AcquireFair(int32_t slot) {
    const int32_t rank = slot >= 0 ? slot : kMaxThreadSlots;
    const uint32_t self = tv::platform::CurrentThreadId();
    waitingCount_.fetch_add(1, std::memory_order_relaxed);
    {
        std::lock_guard<std::mutex> g(fairMutex_);
        fairWaiting_[rank].fetch_add(1, std::memory_order_relaxed);
    }
    for (;;) {
        uint32_t seen;
        {
            std::lock_guard<std::mutex> g(fairMutex_);
            if (fairOwnerThread_.load(std::memory_order_relaxed) == 0) {
                int32_t lowest = kMaxThreadSlots;
                int32_t count = ScanCount();
                for (int32_t i = 0; i < count; ++i) {
                    if (fairWaiting_[i].load(std::memory_order_relaxed) != 0) {
                        lowest = i;
                        break;
                    }
                }
                if (rank == lowest) {
                    fairWaiting_[rank].fetch_sub(1, std::memory_order_relaxed);
                    fairOwnerThread_.store(self, std::memory_order_relaxed);
                    ownerSlot_.store(slot, std::memory_order_relaxed);
                    holderCount_.store(1, std::memory_order_relaxed);
                    break;
                }
            }
            seen = fairWake_.load(std::memory_order_acquire);
        }
        fairWake_.wait(seen, std::memory_order_acquire);
    }
    waitingCount_.fetch_sub(1, std::memory_order_relaxed);
}

void ThreadLock::ReleaseFair(int32_t) {
    {
        std::lock_guard<std::mutex> g(fairMutex_);
        fairOwnerThread_.store(0, std::memory_order_relaxed);
        ownerSlot_.store(-1, std::memory_order_relaxed);
        holderCount_.store(0, std::memory_order_relaxed);
        fairWake_.fetch_add(1, std::memory_order_release);
    }
    fairWake_.notify_all();
}

void LockMainCritical() { MainLock.Lock(LockCritical); }
void UnlockMainCritical() { MainLock.Unlock(LockCritical); }

void RegisterThreadSlot(int32_t slot, uint32_t threadId) {
    MainLock.SetSlotThread(slot, threadId);
    ThreadLock2.SetSlotThread(slot, threadId);
    ThreadLock3.SetSlotThread(slot, threadId);
}
