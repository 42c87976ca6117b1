// Thread status table, yield counter and system version code.
//
// The status table has one record per thread slot of MainLock that says
// whether the slot's thread runs; the yield counter gives every registered
// thread a budget of busy-wait spins after which it gives up its time
// slice. Both tables have the fixed room of kMaxThreadSlots entries, so a
// slot count that grows later never reaches past them.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "foundation/threadlock.h"

struct ThreadStatus {
    std::atomic<uint32_t> first{0};
    std::atomic<uint8_t> running{0};

    void SetRunning(uint8_t flag) { running.store(flag, std::memory_order_relaxed); }
    bool IsRunning() const { return running.load(std::memory_order_relaxed) != 0; }
};

class ThreadStatusTable {
public:
    explicit ThreadStatusTable(int32_t n);
    ThreadStatusTable(const ThreadStatusTable&) = delete;
    ThreadStatusTable& operator=(const ThreadStatusTable&) = delete;

    int32_t Count() const { return count_; }
    // The record of a slot; null outside 0..Count()-1.
    ThreadStatus* Record(int32_t slot);
    // Clears the low byte of every record's first field.
    void ClearAll();

    int32_t Cores() const { return cores_; }
    int32_t LogicalProcessors() const { return logical_; }
    int32_t Packages() const { return packages_; }

private:
    int32_t count_;
    std::unique_ptr<ThreadStatus[]> records_;
    int32_t cores_ = 0, logical_ = 0, packages_ = 0;
};

// The one table (made by the calculation pool's set-up); null before.
ThreadStatusTable* GetThreadStatusTable();
void SetThreadStatusTable(ThreadStatusTable* table);
// Marks the calling thread's MainLock slot running or not (when the table
// exists and the thread has a slot).
void SetCurrentThreadRunning(bool running);

class YieldCounter {
public:
    explicit YieldCounter(int32_t n);
    YieldCounter(const YieldCounter&) = delete;
    YieldCounter& operator=(const YieldCounter&) = delete;

    // Slot count and thread ids from MainLock.
    void SyncThreadIds();
    // One busy-wait spin of the calling thread: false when it should give up
    // its time slice (its budget is used up; the counter starts again).
    bool Tick();

    int32_t SlotCount() const { return count_.load(std::memory_order_acquire); }
    uint32_t ThreadId(int32_t slot) const;
    uint64_t Limit(int32_t slot) const;
    uint64_t Counter(int32_t slot) const;
    // Sets a slot's budget (0 = computed again on the next spin).
    void SetLimit(int32_t slot, uint64_t limit);
    // The budget of threads without a slot (per thread).
    static void SetUnregisteredLimit(uint64_t limit);

    int32_t LogicalProcessors() const { return logical_; }
    int32_t Cores() const { return cores_; }
    int32_t Packages() const { return packages_; }

private:
    std::atomic<int32_t> count_{0};
    int32_t logical_ = 0, cores_ = 0, packages_ = 0;
    std::unique_ptr<std::atomic<uint32_t>[]> ids_;
    std::unique_ptr<std::atomic<uint64_t>[]> limits_;
    std::unique_ptr<std::atomic<uint64_t>[]> counters_;
};

YieldCounter* GetYieldCounter();
void SetYieldCounter(YieldCounter* counter);

// The system version code: the version table of the original platform
// (4.0 -> 5 ... 10.0 -> 14, anything else 16), and the process's code.
int32_t SystemVersionCodeFor(uint32_t major, uint32_t minor);
// On Linux: 14 when the system offers large pages (a huge-page size in
// /proc/meminfo), else 8, so the large-page strategies know what to use.
int32_t SystemVersionCode();
