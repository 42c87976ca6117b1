// The operating-system calls of the platform layer: memory pages, this
// process's facts, the calling thread's stack and starting a program.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <thread>

#include "platform/memorypages.h"
#include "platform/processes.h"

namespace {

using namespace tv::platform;

TEST(MemoryPages, MapTouchDiscardUnmap) {
    const size_t bytes = 4 * PageSize();
    ASSERT_EQ(PageSize(), static_cast<size_t>(sysconf(_SC_PAGESIZE)));
    for (bool reserveOnly : {false, true}) {
        auto* p = static_cast<unsigned char*>(MapPages(bytes, reserveOnly));
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(IsMappedAddress(p + bytes - 1));
        std::memset(p, 0xAB, bytes);
        DiscardPages(p, bytes);
        EXPECT_EQ(p[0], 0);  // discarded pages read as zero
        EXPECT_EQ(p[bytes - 1], 0);
        UnmapPages(p, bytes);
    }
    void* huge = MapHugePages(bytes);
    ASSERT_NE(huge, nullptr);
    UnmapPages(huge, bytes);
    int error = 0;
    EXPECT_EQ(MapPages(size_t{1} << 62, false, &error), nullptr);
    EXPECT_NE(error, 0);
}

TEST(MemoryPages, LockAndMemoryFigures) {
    const size_t bytes = PageSize();
    void* p = MapPages(bytes);
    ASSERT_NE(p, nullptr);
    int error = 0;
    if (LockPages(p, bytes, &error)) UnlockPages(p, bytes);
    else EXPECT_NE(error, 0);  // a locked-memory limit may refuse it
    UnmapPages(p, bytes);
    EXPECT_GT(PhysicalMemoryBytes(), uint64_t{0});
    EXPECT_GT(AvailableMemoryBytes(), uint64_t{0});
    EXPECT_LE(AvailableMemoryBytes(), PhysicalMemoryBytes());
}

TEST(Processes, ThisProcessAndItsThreads) {
    EXPECT_EQ(ProcessId(), static_cast<uint32_t>(getpid()));
    const int32_t before = ProcessThreadCount(ProcessId());
    EXPECT_GE(before, 1);
    std::thread other([&] { EXPECT_GE(ProcessThreadCount(ProcessId()), before + 1); });
    other.join();
    EXPECT_EQ(ProcessThreadCount(0xFFFFFFF0u), 0);
    EXPECT_GE(OnlineProcessorCount(), 1);
    // The thread asking is running, so the machine has at least one.
    EXPECT_GE(RunnableThreadCount(), 1);
    ProcessorTimes t;
    ASSERT_TRUE(ReadProcessorTimes(&t));
    EXPECT_GT(t.user + t.system + t.idle, uint64_t{0});
    EXPECT_GT(PeakResidentBytes(), uint64_t{0});
    EXPECT_GE(ProcessUserCpuSeconds(), 0.0);
}

TEST(Processes, CurrentThreadStackHoldsALocal) {
    auto check = [] {
        uintptr_t low = 0;
        size_t size = 0;
        ASSERT_TRUE(CurrentThreadStack(&low, &size));
        const int local = 0;
        const uintptr_t here = reinterpret_cast<uintptr_t>(&local);
        EXPECT_GE(here, low);
        EXPECT_LT(here, low + size);
    };
    check();
    std::thread(check).join();
}

TEST(Processes, StartProgramByName) {
    EXPECT_TRUE(StartProgram("true", {"an argument", "another"}));
    EXPECT_FALSE(StartProgram("no-such-program-tervalon", {}));
}

}  // namespace
