// Thread status table, yield counter and the system version code.
#include "foundation/threadstatus.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "foundation/sysinfo.h"
#include "platform/threads.h"

namespace {

// With 6 records the valid slots are 0 to 5; the first index past the end and a negative one both
// give null.
TEST(ThreadStatus, RecordsPerSlot) {
    ThreadStatusTable table(6);
    EXPECT_EQ(table.Count(), 6);
    ASSERT_NE(table.Record(5), nullptr);
    EXPECT_EQ(table.Record(6), nullptr);
    EXPECT_EQ(table.Record(-1), nullptr);
    EXPECT_FALSE(table.Record(2)->IsRunning());
    table.Record(2)->SetRunning(1);
    EXPECT_TRUE(table.Record(2)->IsRunning());
    table.Record(3)->first = 0x1234;
    table.ClearAll();
    // ClearAll clears only the low byte of the field: 0x1234 becomes 0x1200, and the upper bits
    // survive.
    EXPECT_EQ(table.Record(3)->first.load(), 0x1200u);
    int32_t packages, cores, logical;
    GetProcessorTopology(packages, cores, logical);
    EXPECT_EQ(table.LogicalProcessors(), logical);
    EXPECT_EQ(table.Cores(), cores);
    EXPECT_EQ(table.Packages(), packages);
}

TEST(ThreadStatus, CurrentThreadRunningFlag) {
    MainLock.Init(6);
    ThreadStatusTable table(6);
    // The global pointer refers to a local table, so it has to be reset to null before the table
    // goes out of scope at the end of the test.
    SetThreadStatusTable(&table);
    // The worker registers its slot first, because SetCurrentThreadRunning finds the record
    // through the calling thread's slot. The flag is lowered before the slot is given up, since
    // without a slot the call does nothing.
    std::thread worker([&] {
        RegisterThreadSlot(1, tv::platform::CurrentThreadId());
        SetCurrentThreadRunning(true);
        EXPECT_TRUE(table.Record(1)->IsRunning());
        SetCurrentThreadRunning(false);
        RegisterThreadSlot(1, 0);
    });
    worker.join();
    EXPECT_FALSE(table.Record(1)->IsRunning());
    SetCurrentThreadRunning(true);  // no slot: nothing happens
    SetThreadStatusTable(nullptr);
}

TEST(YieldCounter, BudgetOfLThenOneYield) {
    MainLock.Init(6);
    RegisterThreadSlot(2, tv::platform::CurrentThreadId());
    YieldCounter counter(6);
    EXPECT_EQ(counter.SlotCount(), 6);
    // The counter keeps its own list of thread ids, so it must be synced after the thread has been
    // registered.
    counter.SyncThreadIds();
    EXPECT_EQ(counter.ThreadId(2), tv::platform::CurrentThreadId());
    counter.SetLimit(2, 4);
    std::vector<bool> answers;
    for (int i = 0; i < 10; ++i) answers.push_back(counter.Tick());
    // With a limit of 4, four ticks answer true and the fifth answers false and starts a new
    // round. Ten ticks therefore make exactly two rounds.
    EXPECT_EQ(answers, (std::vector<bool>{true, true, true, true, false, true, true, true, true, false}));
    RegisterThreadSlot(2, 0);
}

// A limit of 0 means not yet measured. The first Tick sets a limit, counts itself, which makes the
// counter 1, and answers true.
TEST(YieldCounter, FirstTickCalibratesTheLimit) {
    MainLock.Init(6);
    RegisterThreadSlot(3, tv::platform::CurrentThreadId());
    YieldCounter counter(6);
    counter.SyncThreadIds();
    EXPECT_EQ(counter.Limit(3), 0u);
    EXPECT_TRUE(counter.Tick());
    EXPECT_GT(counter.Limit(3), 0u);
    EXPECT_EQ(counter.Counter(3), 1u);
    RegisterThreadSlot(3, 0);
}

TEST(YieldCounter, ThreadsWithoutSlotAndGrownLocks) {
    MainLock.Init(6);
    YieldCounter counter(6);
    // Threads without a slot use this limit instead of one of their own: with 2, two ticks pass
    // and the third answers false.
    YieldCounter::SetUnregisteredLimit(2);
    EXPECT_TRUE(counter.Tick());
    EXPECT_TRUE(counter.Tick());
    EXPECT_FALSE(counter.Tick());
    // MainLock grown past the counter's first size: still within the tables.
    MainLock.ResizeSlots(40);
    RegisterThreadSlot(39, tv::platform::CurrentThreadId());
    // The sync also picks up the lock's new size, so slot 39 exists in the counter before its
    // limit is set.
    counter.SyncThreadIds();
    EXPECT_GE(counter.SlotCount(), 40);
    counter.SetLimit(39, 1);
    EXPECT_TRUE(counter.Tick());
    EXPECT_FALSE(counter.Tick());
    RegisterThreadSlot(39, 0);
}

TEST(SystemVersion, Table) {
    // Pairs that are not in the table, such as 6.4, 11.0 and 0.0, all give 16.
    const struct {
        uint32_t major, minor;
        int32_t code;
    } rows[] = {{4, 0, 5},   {5, 0, 6},   {5, 1, 7},   {5, 2, 8}, {6, 0, 9}, {6, 1, 10},
                {6, 2, 12},  {6, 3, 13},  {10, 0, 14}, {6, 4, 16}, {11, 0, 16}, {0, 0, 16}};
    for (const auto& r : rows) EXPECT_EQ(SystemVersionCodeFor(r.major, r.minor), r.code) << r.major << "." << r.minor;
    // The system's own code depends on large page support: 14, the code of 10.0, if there is a
    // large page size, and otherwise 8, the code of 5.2.
    EXPECT_EQ(SystemVersionCode(), LargePageSize() > 0 ? 14 : 8);
}

}  // namespace
