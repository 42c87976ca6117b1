// Thread status table, yield counter and system version code: see
// threadstatus.h.
#include "foundation/threadstatus.h"

#include "foundation/cputiming.h"
#include "foundation/sysinfo.h"
#include "platform/threads.h"

namespace {

// Both globals hold plain pointers: the setters below only store the address, so they delete no
// earlier object. The release store pairs with the acquire load in the getters, so a thread that
// sees a pointer also sees the object as it was when published.
std::atomic<ThreadStatusTable*> g_statusTable{nullptr};
std::atomic<YieldCounter*> g_yieldCounter{nullptr};

// Budget of a thread that has no slot: per thread, so that such threads do
// not share (and race on) one counter.
std::atomic<uint64_t> g_unregisteredLimit{0};
// Zero means that no budget is chosen yet. The first Tick of a thread without a slot fills it in,
// and the thread then keeps that value, so a later preset reaches only threads that have not yet
// done so.
thread_local uint64_t t_unregisteredLimit = 0;
thread_local uint64_t t_unregisteredCounter = 0;

// Half the calibrated loop count, but at least 1, because 0 marks a limit as not yet set: loops64
// of 1 would halve to 0 and becomes 1.
uint64_t CalibratedLimit() {
    uint64_t limit = CalibrateTimerLoops().loops64 / 2;
    return limit == 0 ? 1 : limit;
}


}  // namespace

// The count is clamped first and the array is sized from it, which works because count_ is
// declared before records_. A count of 0 still allocates one record, though Record hands out none.
ThreadStatusTable::ThreadStatusTable(int32_t n)
    : count_(n < 0 ? 0 : (n > kMaxThreadSlots ? kMaxThreadSlots : n)),
      records_(new ThreadStatus[static_cast<size_t>(count_ == 0 ? 1 : count_)]) {
    GetProcessorTopology(packages_, cores_, logical_);
}

ThreadStatus* ThreadStatusTable::Record(int32_t slot) {
    if (slot < 0 || slot >= count_) return nullptr;
    return &records_[static_cast<size_t>(slot)];
}

void ThreadStatusTable::ClearAll() {
    // One atomic step per record, so changes other threads make to the upper bits at the same time
    // are not lost: 0x1234 becomes 0x1200.
    for (int32_t i = 0; i < count_; ++i) records_[static_cast<size_t>(i)].first.fetch_and(~0xFFu);
}

ThreadStatusTable* GetThreadStatusTable() { return g_statusTable.load(std::memory_order_acquire); }
void SetThreadStatusTable(ThreadStatusTable* table) { g_statusTable.store(table, std::memory_order_release); }

void SetCurrentThreadRunning(bool running) {
    ThreadStatusTable* table = GetThreadStatusTable();
    if (!table) return;
    // Record does the range check, so a CurrentSlot outside the table simply changes nothing.
    if (ThreadStatus* record = table->Record(MainLock.CurrentSlot())) record->SetRunning(running ? 1 : 0);
}

YieldCounter::YieldCounter(int32_t n)
    : ids_(new std::atomic<uint32_t>[kMaxThreadSlots]),
      limits_(new std::atomic<uint64_t>[kMaxThreadSlots]),
      counters_(new std::atomic<uint64_t>[kMaxThreadSlots]) {
    GetProcessorTopology(packages_, cores_, logical_);
    ThreadLockGuard guard(MainLock, LockCritical);
    for (int32_t i = 0; i < kMaxThreadSlots; ++i) {
        ids_[i].store(0, std::memory_order_relaxed);
        limits_[i].store(0, std::memory_order_relaxed);
        counters_[i].store(0, std::memory_order_relaxed);
    }
    if (n < 0) n = 0;
    if (n > kMaxThreadSlots) n = kMaxThreadSlots;
    // Stored last and with release, so a reader that acquires the count also sees the cleared
    // entries.
    count_.store(n, std::memory_order_release);
}

// Refreshes only the ids and the count; limits and counters stay with their slot.
void YieldCounter::SyncThreadIds() {
    int32_t n = MainLock.SlotCount();
    for (int32_t i = 0; i < kMaxThreadSlots; ++i) {
        uint32_t id = MainLock.GetSlotThread(i);
        // With a SlotCount of 3 and a thread in slot 5, n becomes 6, so the scan in Tick reaches
        // that slot.
        if (id != 0 && i >= n) n = i + 1;  // a registered slot beyond the count still counts
        ids_[i].store(id, std::memory_order_relaxed);
    }
    count_.store(n, std::memory_order_release);
}

// A limit of 3 gives true three times, then false once with the counter back at 0. Registered
// threads use their slot's entries, others their thread-local pair.
bool YieldCounter::Tick() {
    const uint32_t self = tv::platform::CurrentThreadId();
    const int32_t n = count_.load(std::memory_order_acquire);
    int32_t slot = -1;
    for (int32_t i = 0; i < n; ++i) {
        if (ids_[i].load(std::memory_order_relaxed) == self) {
            slot = i;
            break;
        }
    }
    if (slot < 0) {
        if (t_unregisteredLimit == 0) {
            uint64_t preset = g_unregisteredLimit.load(std::memory_order_relaxed);
            t_unregisteredLimit = preset != 0 ? preset : CalibratedLimit();
        }
        if (t_unregisteredCounter >= t_unregisteredLimit) {
            t_unregisteredCounter = 0;
            return false;
        }
        ++t_unregisteredCounter;
        return true;
    }
    if (limits_[slot].load(std::memory_order_relaxed) == 0)
        limits_[slot].store(CalibratedLimit(), std::memory_order_relaxed);
    const uint64_t limit = limits_[slot].load(std::memory_order_relaxed);
    const uint64_t count = counters_[slot].load(std::memory_order_relaxed);
    if (count >= limit) {
        counters_[slot].store(0, std::memory_order_relaxed);
        return false;
    }
    // Separate load and store are enough for counting, as Tick advances a slot's counter only from
    // the thread whose id stands there.
    counters_[slot].store(count + 1, std::memory_order_relaxed);
    return true;
}

uint32_t YieldCounter::ThreadId(int32_t slot) const {
    return (slot >= 0 && slot < kMaxThreadSlots) ? ids_[slot].load(std::memory_order_relaxed) : 0;
}
uint64_t YieldCounter::Limit(int32_t slot) const {
    return (slot >= 0 && slot < kMaxThreadSlots) ? limits_[slot].load(std::memory_order_relaxed) : 0;
}
uint64_t YieldCounter::Counter(int32_t slot) const {
    return (slot >= 0 && slot < kMaxThreadSlots) ? counters_[slot].load(std::memory_order_relaxed) : 0;
}
void YieldCounter::SetLimit(int32_t slot, uint64_t limit) {
    if (slot < 0 || slot >= kMaxThreadSlots) return;
    limits_[slot].store(limit, std::memory_order_relaxed);
    // The count restarts so that the new budget applies in full.
    counters_[slot].store(0, std::memory_order_relaxed);
}
void YieldCounter::SetUnregisteredLimit(uint64_t limit) {
    g_unregisteredLimit.store(limit);
    t_unregisteredLimit = limit;
    t_unregisteredCounter = 0;
}

YieldCounter* GetYieldCounter() { return g_yieldCounter.load(std::memory_order_acquire); }
void SetYieldCounter(YieldCounter* counter) { g_yieldCounter.store(counter, std::memory_order_release); }

int32_t SystemVersionCodeFor(uint32_t major, uint32_t minor) {
    struct Row {
        uint32_t major, minor;
        int32_t code;
    };
    static constexpr Row kVersions[] = {{4, 0, 5},  {5, 0, 6},  {5, 1, 7},  {5, 2, 8},  {6, 0, 9},
                                        {6, 1, 10}, {6, 2, 12}, {6, 3, 13}, {10, 0, 14}};
    // Both numbers must match exactly, so 10.1 gives 16, not 14.
    for (const Row& r : kVersions)
        if (r.major == major && r.minor == minor) return r.code;
    return 16;
}

int32_t SystemVersionCode() {
    // Asked for at first use, not by a static initializer: finding the large
    // page size reads system files, which no start-up needs.
    static const int32_t code = LargePageSize() > 0 ? 14 : 8;
    return code;
}
