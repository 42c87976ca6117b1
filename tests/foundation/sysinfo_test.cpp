// Processor, memory and thread bookkeeping: the memory-size table, the
// topology against nproc and sysfs, thread counts, the message queue and
// slot guard, physical pages and the periodic clean-up.
#include "foundation/sysinfo.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/threads.h"
#include "test_support.h"

namespace {

// Index 9 stands for 92 MB: 92 * 1048576 = 96468992. The last valid index is 43, and larger ones,
// up to 0xFFFFFFFF, must give 0 instead of reading past the table.
TEST(Sysinfo, MemorySizeTable) {
    // Expected bytes written out from the units of the option list.
    const struct {
        uint32_t index;
        // From index 20 on the sizes no longer fit in 32 bits: 4294967296 is one more than the
        // largest uint32_t.
        uint64_t bytes;
    } rows[] = {{0, 524288},          {1, 1048576},         {7, 50331648},        {9, 96468992},
                {10, 134217728},      {15, 805306368},      {17, 1610612736},     {18, 2147483648ull},
                {19, 3221225472ull},  {20, 4294967296ull},  {25, 15032385536ull}, {35, 94489280512ull},
                {36, 107374182400ull}, {42, 182536110080ull}, {43, 193273528320ull}, {44, 0},
                {1000, 0},            {0xFFFFFFFFu, 0}};
    for (const auto& r : rows) EXPECT_EQ(MemorySizeByIndex(r.index), r.bytes) << r.index;
    // Every size grows with its index.
    for (uint32_t i = 1; i <= 43; ++i) EXPECT_GT(MemorySizeByIndex(i), MemorySizeByIndex(i - 1)) << i;
}

TEST(Sysinfo, TopologyMatchesNprocAndSysfs) {
    int32_t packages = 0, cores = 0, logical = 0;
    EXPECT_TRUE(GetProcessorTopology(packages, cores, logical));
    bool ok = false;
    const std::string nproc = tvtest::RunCommand("nproc --all", &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(logical, std::stoi(nproc));
    // Each logical processor names its package, so the number of different ids is the number of
    // packages.
    const std::string pkgs = tvtest::RunCommand(
        "cat /sys/devices/system/cpu/cpu[0-9]*/topology/physical_package_id | sort -u | wc -l", &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(packages, std::stoi(pkgs));
    // A core_id is unique only within its package, so cores are counted as pairs of package and
    // core. Two packages with cores 0 to 3 each give 8 pairs but only 4 different core ids.
    const std::string coreCount = tvtest::RunCommand(
        "for c in /sys/devices/system/cpu/cpu[0-9]*/topology; do echo $(cat $c/physical_package_id) $(cat $c/core_id); "
        "done | sort -u | wc -l",
        &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(cores, std::stoi(coreCount));
}

TEST(Sysinfo, TopologyOfAFakeMachine) {
    // One package, 4 cores, 8 logical processors (two per core).
    tvtest::TempDir dir;
    std::ofstream(dir.path() / "online") << "0-7\n";
    for (int cpu = 0; cpu < 8; ++cpu) {
        auto topo = dir.path() / ("cpu" + std::to_string(cpu)) / "topology";
        std::filesystem::create_directories(topo);
        std::ofstream(topo / "physical_package_id") << "0\n";
        // Processors 0 and 4 share core 0, 1 and 5 share core 1, and so on. The eight entries thus
        // hold four different pairs, while the range 0-7 gives eight logical processors.
        std::ofstream(topo / "core_id") << (cpu % 4) << "\n";
    }
    int32_t packages = 0, cores = 0, logical = 0;
    ASSERT_TRUE(ReadProcessorTopology(dir.path().c_str(), packages, cores, logical));
    EXPECT_EQ(packages, 1);
    EXPECT_EQ(cores, 4);
    EXPECT_EQ(logical, 8);
    // A folder without any processor files must be reported as a failure, not as a machine with
    // zero processors.
    tvtest::TempDir empty;
    EXPECT_FALSE(ReadProcessorTopology(empty.path().c_str(), packages, cores, logical));
}

TEST(Sysinfo, ProcessThreadCount) {
    const uint32_t pid = static_cast<uint32_t>(getpid());
    // The count is taken before the extra thread starts, as the baseline for the "before + 1"
    // check. It is at least 1 because the calling thread belongs to the process.
    const int32_t before = CountProcessThreads(pid);
    EXPECT_GE(before, 1);
    // The flag keeps the thread alive while both counts are taken; if it ended between them, the
    // two numbers could differ.
    std::atomic<bool> stop{false};
    std::thread t([&] {
        while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    // Sanitizers may add threads of their own: compare with the system's list.
    bool ok = false;
    const std::string listed = tvtest::RunCommand("ls /proc/" + std::to_string(pid) + "/task | wc -l", &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(CountProcessThreads(pid), std::stoi(listed));
    EXPECT_GE(CountProcessThreads(pid), before + 1);
    stop = true;
    t.join();
    // No process has this id, and a missing process counts as 0 threads.
    EXPECT_EQ(CountProcessThreads(0xFFFFFFF0u), 0);
}

// The counter is shared by the process and may stand anywhere at the start, so the loop first runs
// it round to 0.
TEST(Sysinfo, PeriodicHeapCompactActsEvery1821Calls) {
    while (PeriodicHeapCompactCounter() != 0) PeriodicHeapCompact();
    // From 0, these 1820 calls each return false and leave the counter at 1820. Call 1821 returns
    // true and sets it back to 0.
    for (int i = 0; i < 1820; ++i) ASSERT_FALSE(PeriodicHeapCompact()) << i;
    EXPECT_EQ(PeriodicHeapCompactCounter(), 1820u);
    EXPECT_TRUE(PeriodicHeapCompact());
    EXPECT_EQ(PeriodicHeapCompactCounter(), 0u);
    EXPECT_TRUE(SetWorkingSetByOption(true));
}

TEST(Sysinfo, ThreadCounts) {
    // It is static so that the listener, a lambda without captures, can reach it. The start value
    // -1 cannot be mistaken for a reported total.
    static std::atomic<int32_t> seenTotal{-1};
    ThreadCounts::SetListener([](int32_t, int32_t total, int32_t) { seenTotal = total; });
    ThreadCounts::SetPoolThreads(3);
    // Taken after the pool is set to 3, so the pool's share is already in the total. With no extra
    // threads before, the total goes from 3 to 4 on AddThread and back to 3 on RemoveThread.
    const ThreadCounts before = ThreadCounts::Get();
    ThreadCounts::AddThread();
    EXPECT_EQ(ThreadCounts::Get().extraThreads, before.extraThreads + 1);
    EXPECT_EQ(ThreadCounts::Get().total, before.extraThreads + 1 + 3);
    EXPECT_EQ(seenTotal.load(), before.extraThreads + 1 + 3);
    ThreadCounts::RemoveThread();
    EXPECT_EQ(ThreadCounts::Get().total, before.extraThreads + 3);
    // The listener and the pool count are global, so they are put back for the tests that follow.
    ThreadCounts::SetListener(nullptr);
    ThreadCounts::SetPoolThreads(0);
}

TEST(Sysinfo, ThreadMessagesGoToTheirThread) {
    const uint32_t self = tv::platform::CurrentThreadId();
    intptr_t data = 0;
    EXPECT_EQ(TakeThrMessage(7, &data), -1);
    uint32_t otherId = 0;
    // This thread serves just to supply an id different from the caller's. It has ended before the
    // post, so it cannot take the message itself.
    std::thread other([&] { otherId = tv::platform::CurrentThreadId(); });
    other.join();
    EXPECT_EQ(PostThrMessage(otherId, 7, 111), 1);
    EXPECT_EQ(PostThrMessage(self, 8, 222), 1);
    EXPECT_EQ(PostThrMessage(self, 7, 333), 1);
    // The queue now holds 111, 222 and 333. The first has the right number but belongs to another
    // thread, and the second has number 8, so 333 is taken although it was posted last.
    EXPECT_EQ(TakeThrMessage(7, &data), 2) << "the message for another thread is not taken";
    EXPECT_EQ(data, 333);
    EXPECT_EQ(TakeThrMessage(8, &data), 1);
    EXPECT_EQ(data, 222);
    EXPECT_EQ(TakeThrMessage(7, &data), -1);
    EXPECT_EQ(PendingThrMessages(), 1u);
    // The other thread's message stays until that thread takes it.
    std::thread taker([&] {
        intptr_t d = 0;
        // Message 111 with the same number 7 is still queued ahead of this one. The taker must
        // pass over it and get 444.
        PostThrMessage(tv::platform::CurrentThreadId(), 7, 444);
        EXPECT_EQ(TakeThrMessage(7, &d), 1);
        EXPECT_EQ(d, 444);
    });
    taker.join();
    EXPECT_EQ(PendingThrMessages(), 1u);
}

// Each thread posts 500 messages to itself and then takes until the answer is negative, which
// means that none is left for it. A lost message would bring the sum below 4 * 500 = 2000.
TEST(Sysinfo, MessageQueueUnderContention) {
    std::vector<std::thread> threads;
    std::atomic<int> taken{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            const uint32_t self = tv::platform::CurrentThreadId();
            for (int i = 0; i < 500; ++i) PostThrMessage(self, 20, i);
            intptr_t d;
            while (TakeThrMessage(20, &d) >= 0) ++taken;
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(taken.load(), 2000);
}

TEST(Sysinfo, MessageSlotGuard) {
    // Releasing a slot that nobody holds is reported with false and changes nothing.
    EXPECT_FALSE(ReleaseMessageSlot(12345, 99));
    EXPECT_EQ(IsMessageSlotHeld(1, 99), 0);
    const uint32_t main = MainThreadId();
    EXPECT_NE(main, 0u);
    AcquireMessageSlot(main, 5, 1);
    // The answer depends on who asks: it is 1 only if a different id holds the slot. So main gets
    // 0 and main + 1 gets 1 for the same held slot.
    EXPECT_EQ(IsMessageSlotHeld(main, 5), 0) << "its own holder is not kept out";
    EXPECT_EQ(IsMessageSlotHeld(main + 1, 5), 1);
    std::atomic<bool> acquired{false};
    std::thread other([&] {
        // The holder is identified by the id passed in, so main + 1 will do without being a real
        // thread id. The call waits here until main releases slot 5.
        AcquireMessageSlot(main + 1, 5, 1);
        acquired = true;
        ReleaseMessageSlot(main + 1, 5);
    });
    // The pause gives the other thread time to reach its Acquire. If it is slower than that, the
    // check still holds, because main keeps the slot until after it.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(acquired);
    EXPECT_TRUE(ReleaseMessageSlot(main, 5));
    other.join();
    EXPECT_TRUE(acquired);
}

// These counters stand at namespace scope so that the hook, a lambda without captures, can reach
// them.
std::atomic<int> g_waitingStops{0};
std::atomic<int> g_plainStops{0};

// The two calls must pass different wait flags to the hook: with the same flag one counter would
// be 2 and the other 0. The hook is removed before the counters are checked.
TEST(Sysinfo, StopScriptHook) {
    StopScript();  // no engine yet: nothing happens
    SetStopScriptHook([](bool wait) { ++(wait ? g_waitingStops : g_plainStops); });
    StopScript();
    RequestScriptStop();
    SetStopScriptHook(nullptr);
    EXPECT_EQ(g_waitingStops.load(), 1);
    EXPECT_EQ(g_plainStops.load(), 1);
}

TEST(Sysinfo, PhysicalPages) {
    uint32_t count = 4;
    uint32_t* pages = AllocatePhysicalPages(nullptr, &count);
    // A null result is accepted, as physical pages may not be available to the process. If they
    // are, the count stays at 4 and the first two page numbers must be adjacent.
    if (pages) {
        EXPECT_EQ(count, 4u);
        EXPECT_EQ(pages[1], pages[0] + 1);
        FreePhysicalPages(pages);
    }
    // A request for zero pages and a missing count both give null.
    uint32_t none = 0;
    EXPECT_EQ(AllocatePhysicalPages(nullptr, &none), nullptr);
    EXPECT_EQ(AllocatePhysicalPages(nullptr, nullptr), nullptr);
}

TEST(Sysinfo, PageSizes) {
    EXPECT_EQ(SystemPageSize(), static_cast<size_t>(sysconf(_SC_PAGESIZE)));
    EXPECT_GT(TotalPhysicalMemory(), 0u);
    bool ok = false;
    // The value in /proc/meminfo is in kB, hence the factor 1024: 2048 becomes 2097152 bytes.
    // Without such a line the comparison is skipped.
    const std::string huge = tvtest::RunCommand("awk '/Hugepagesize/ {print $2}' /proc/meminfo", &ok);
    if (ok && !huge.empty()) {
        EXPECT_EQ(LargePageSize(), std::stoull(huge) * 1024);
    }
}

}  // namespace

namespace {

// The entries keep the indexes of MemorySizeByIndex, so indexes 0 to 18 make 19 entries.
TEST(Sysinfo, MemorySizeListTexts) {
    const auto entries = MemorySizeListTexts(u"B", u"KB", u"MB", u"GB");
    ASSERT_EQ(entries.size(), 19u) << "up to 2 GB; 3 GB and beyond are left out";
    // Index 17 is 1610612736 bytes, or 1.5 * 1073741824, and must show its fraction. The step from
    // index 15 to 16 covers the change of unit from MB to GB.
    const struct {
        size_t index;
        const char16_t* text;
    } rows[] = {{0, u"512 KB"}, {1, u"1 MB"}, {7, u"48 MB"}, {9, u"92 MB"},
                {15, u"768 MB"}, {16, u"1 GB"}, {17, u"1.5 GB"}, {18, u"2 GB"}};
    for (const auto& r : rows) EXPECT_EQ(entries[r.index], r.text) << r.index;
}

}  // namespace
