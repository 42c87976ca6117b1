// The operating-system calls of the platform layer: memory pages, this
// process's facts, the calling thread's stack and starting a program.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <thread>

#include "platform/memorypages.h"
#include "platform/processes.h"
#include "platform/sharedlibrary.h"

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

// A library opened at first use: all its functions or none, and every
// failure names the library (and the function that is missing).
TEST(SharedLibraries, LoadsAllOrNothingAndNamesWhatFailed) {
    using Cosine = double (*)(double);
    struct Case {
        const char* library;
        const char* second;       // the second function asked for
        bool loads;
        const char* errorNames;   // what the error must name
    };
    const Case cases[] = {
        {"libm.so.6", "sin", true, ""},
        {"libm.so.6", "no_such_function_tervalon", false, "libm.so.6 has no function no_such_function_tervalon"},
        {"libno-such-library-tervalon.so.1", "sin", false, "cannot load the library libno-such-library-tervalon.so.1"},
        {"", "sin", false, "without a name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.library);
        void* cosine = nullptr;
        void* second = nullptr;
        const LibrarySymbol wanted[] = {{"cos", &cosine}, {c.second, &second}};
        std::string error;
        EXPECT_EQ(LoadLibrarySymbols(c.library, wanted, &error), c.loads);
        if (c.loads) {
            ASSERT_NE(cosine, nullptr);
            EXPECT_NE(second, nullptr);
            EXPECT_DOUBLE_EQ(reinterpret_cast<Cosine>(cosine)(0.5), std::cos(0.5));
            EXPECT_TRUE(error.empty());
        } else {
            EXPECT_EQ(cosine, nullptr);  // nothing written when one is missing
            EXPECT_EQ(second, nullptr);
            EXPECT_NE(error.find(c.errorNames), std::string::npos) << error;
        }
    }
}

// A function of a table that did not load answers a failure, never calls
// through a null pointer.
struct MissingTable {
    int (*number)(int) = nullptr;
    const char* (*text)() = nullptr;
    void (*nothing)(int*) = nullptr;
    int (*format)(char*, size_t, const char*, ...) = nullptr;
    static const MissingTable& Get() {
        static const MissingTable table;
        return table;
    }
};

TEST(SharedLibraries, FunctionsOfAMissingLibraryAnswerFailure) {
    EXPECT_EQ((LibraryCall<MissingTable, &MissingTable::number, int (*)(int)>::Call(5)), -1);
    EXPECT_EQ((LibraryCall<MissingTable, &MissingTable::text, const char* (*)()>::Call()), nullptr);
    int untouched = 7;
    LibraryCall<MissingTable, &MissingTable::nothing, void (*)(int*)>::Call(&untouched);
    EXPECT_EQ(untouched, 7);
    char text[8] = "same";
    const LibraryVariadicCall<MissingTable, &MissingTable::format, int (*)(char*, size_t, const char*, ...)> format;
    EXPECT_EQ(format(text, sizeof text, "%d", 5), -1);
    EXPECT_STREQ(text, "same");
}

// A function with a variable argument list passes its further arguments as
// a direct call does (snprintf of the C library, loaded by name).
struct FormatTable {
    int (*snprintf)(char*, size_t, const char*, ...) = nullptr;
    static const FormatTable& Get() {
        static const FormatTable table = [] {
            FormatTable t;
            const LibrarySymbol wanted[] = {{"snprintf", reinterpret_cast<void**>(&t.snprintf)}};
            std::string error;
            EXPECT_TRUE(LoadLibrarySymbols("libc.so.6", wanted, &error)) << error;
            return t;
        }();
        return table;
    }
};

TEST(SharedLibraries, VariableArgumentsPassAsGiven) {
    const LibraryVariadicCall<FormatTable, &FormatTable::snprintf, int (*)(char*, size_t, const char*, ...)> format;
    char text[64];
    EXPECT_EQ(format(text, sizeof text, "%s %ld %.2f", "pi", 3L, 3.14159), 9);
    EXPECT_STREQ(text, "pi 3 3.14");
}

}  // namespace
