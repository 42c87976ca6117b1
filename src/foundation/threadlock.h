// The multi-mode thread lock and its thread slots.
//
// One ThreadLock object offers six ways of locking, chosen per call, and a
// table of thread slots in which the long-lived threads register their ids.
// Re-entrance is counted per real thread (not per slot), so a thread that is
// not registered is still excluded from every other thread. Every table has
// a fixed capacity from construction and is never reallocated, so readers on
// other threads never see a table move. The object is constant-initialised:
// the global instances are usable during static initialisation and do
// nothing until Init is called.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

// Ways of locking; any other value only counts a nesting level.
enum LockMode : int32_t {
    LockMutex = 0,
    LockSemaphore = 1,
    LockFair = 2,
    LockRecursive = 3,
    LockFairHandOff = 4,
    LockCritical = 5,
};

// Room of every per-slot table: the fixed slots plus the largest pool.
inline constexpr int32_t kMaxThreadSlots = 1024;

class ThreadLock {
public:
    constexpr ThreadLock() = default;
    ~ThreadLock() = default;
    ThreadLock(const ThreadLock&) = delete;
    ThreadLock& operator=(const ThreadLock&) = delete;

    // Sizes the lock for n slots (clamped to 1..kMaxThreadSlots): the
    // semaphore gets n counts, every slot an empty owner stack, and the
    // logical-processor and process-thread counts are recorded. A second
    // call only grows the slot count.
    void Init(int32_t n);
    bool IsInitialized() const { return initialized_.load(std::memory_order_acquire); }

    void Lock(int32_t mode);
    void Unlock(int32_t mode);

    // Slot registration. Slots at or beyond the capacity are ignored; a slot
    // beyond the slot count widens the scanned range so it is still found.
    void SetSlotThread(int32_t slot, uint32_t threadId);
    uint32_t GetSlotThread(int32_t slot) const;
    int32_t FindSlot(uint32_t threadId) const;
    int32_t CurrentSlot() const;

    // Grows every per-slot table to n entries (never shrinks).
    void ResizeSlots(int32_t n);
    int32_t SlotCount() const { return slotCount_.load(std::memory_order_acquire); }

    // Bookkeeping, for the performance view and the tests.
    int32_t LogicalProcessors() const { return logicalProcessors_.load(std::memory_order_relaxed); }
    int32_t ProcessThreads() const { return processThreads_.load(std::memory_order_relaxed); }
    bool SlotHeld(int32_t slot) const;
    int32_t SlotRecursion(int32_t slot) const;
    int32_t OwnerStackDepth(int32_t slot) const;
    uint32_t OwnerStackEntry(int32_t slot, int index) const;
    int32_t OwnerSlot() const { return ownerSlot_.load(std::memory_order_relaxed); }
    int32_t HolderCount() const { return holderCount_.load(std::memory_order_relaxed); }
    int32_t WaitingCount() const { return waitingCount_.load(std::memory_order_relaxed); }

    // When a lock cannot be set up the program cannot go on: a message box,
    // the text on standard error, and exit code 3.
    [[noreturn]] static void FatalCreationFailure(const char16_t* text, const char16_t* caption);

    // Makes the next Init fail as if its semaphore could not be made (tests).
    static void InjectInitFailureForTest(bool fail);

private:
    int32_t ScanCount() const;
    void Acquire(int32_t mode, int32_t slot);
    void Release(int32_t mode, int32_t slot);
    void AcquireFair(int32_t slot);
    void ReleaseFair(int32_t slot);
    void SemaphoreAcquire();
    void SemaphoreRelease();
    uint64_t Identity() const;

    // Slot tables (fixed capacity, read by every thread).
    std::array<std::atomic<uint32_t>, kMaxThreadSlots> threadIds_{};
    std::array<std::atomic<uint8_t>, kMaxThreadSlots> held_{};
    std::array<std::atomic<int32_t>, kMaxThreadSlots> recursion_{};
    std::array<std::atomic<int32_t>, kMaxThreadSlots> ownerDepth_{};
    std::array<std::array<std::atomic<uint32_t>, 4>, kMaxThreadSlots> ownerStacks_{};
    std::array<std::atomic<uint32_t>, kMaxThreadSlots> requesterIds_{};

    std::atomic<int32_t> slotCount_{0};
    std::atomic<int32_t> highestRegistered_{-1};
    std::atomic<bool> initialized_{false};
    std::atomic<int32_t> logicalProcessors_{0};
    std::atomic<int32_t> processThreads_{0};
    std::atomic<int32_t> holderCount_{0};
    std::atomic<int32_t> waitingCount_{0};
    std::atomic<int32_t> ownerSlot_{-1};
    mutable std::atomic<uint64_t> identity_{0};

    // Mode 0: the mutex. Mode 5: the critical section. Mode 3: the recursive
    // owner lock (exclusive between threads; nesting is counted above).
    std::mutex mutex_;
    std::mutex critical_;
    std::mutex recursive_;

    // Mode 1: a counting semaphore of n counts.
    std::mutex semMutex_;
    std::atomic<int32_t> semCount_{0};
    std::atomic<int32_t> semMax_{0};
    std::atomic<uint32_t> semWake_{0};

    // Modes 2 and 4: the ordered hand-off. The lowest waiting slot wins
    // whenever nobody owns it (unregistered threads rank after every slot).
    std::mutex fairMutex_;
    std::array<std::atomic<uint8_t>, kMaxThreadSlots + 1> fairWaiting_{};
    std::atomic<uint32_t> fairOwnerThread_{0};
    std::atomic<uint32_t> fairWake_{0};
};

// The three process-wide locks: MainLock around allocations and the shared
// structures of the calculation, ThreadLock2 for slot registration only,
// ThreadLock3 for the trace log and the pool bookkeeping.
extern ThreadLock MainLock;
extern ThreadLock ThreadLock2;
extern ThreadLock ThreadLock3;

// MainLock in mode 5, for code that does not name the lock.
void LockMainCritical();
void UnlockMainCritical();

// Writes threadId into slot of all three global locks (0 clears it).
void RegisterThreadSlot(int32_t slot, uint32_t threadId);

// Holds a lock for a scope.
class ThreadLockGuard {
public:
    ThreadLockGuard(ThreadLock& lock, int32_t mode) : lock_(lock), mode_(mode) { lock_.Lock(mode_); }
    ~ThreadLockGuard() { lock_.Unlock(mode_); }
    ThreadLockGuard(const ThreadLockGuard&) = delete;
    ThreadLockGuard& operator=(const ThreadLockGuard&) = delete;

private:
    ThreadLock& lock_;
    int32_t mode_;
};
