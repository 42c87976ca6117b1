#include <gtest/gtest.h>

#include <atomic>
#include <set>

#include "platform/threads.h"

namespace tv::platform {
namespace {

// Sanitizer run-times start threads with stacks of their own choosing,
// larger than asked (room for their shadow and bookkeeping).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizerBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitizerBuild = true;
#else
constexpr bool kSanitizerBuild = false;
#endif
#else
constexpr bool kSanitizerBuild = false;
#endif

TEST(Threads, StackSizeIsHonoured) {
    for (size_t requested : {size_t(256) * 1024, size_t(8) * 1024 * 1024, size_t(3000)}) {
        PlatformThread t;
        size_t seen = 0;
        ASSERT_TRUE(t.Start([&] { seen = CurrentThreadStackSize(); }, requested));
        t.Join();
        EXPECT_GE(seen, requested);
        if (kSanitizerBuild) {
            // Never smaller than asked, and not without bound.
            EXPECT_LT(seen, 4 * requested + (size_t(64) << 20));
            continue;
        }
        EXPECT_EQ(seen, t.StackSize());
        if (requested >= 65536) {
            EXPECT_LT(seen, requested + 65536);
        }
    }
}

TEST(Threads, IdsAreDistinctAndStable) {
    std::set<uint32_t> ids{CurrentThreadId()};
    EXPECT_EQ(CurrentThreadId(), *ids.begin());
    PlatformThread a, b;
    std::atomic<uint32_t> ia{0}, ib{0};
    std::atomic<bool> release{false};
    ASSERT_TRUE(a.Start([&] { ia = CurrentThreadId(); while (!release) SleepMs(1); }));
    ASSERT_TRUE(b.Start([&] { ib = CurrentThreadId(); while (!release) SleepMs(1); }));
    while (!ia || !ib) SleepMs(1);
    release = true;
    a.Join();
    b.Join();
    EXPECT_EQ(ia.load(), a.Id());
    EXPECT_EQ(ib.load(), b.Id());
    ids.insert(ia);
    ids.insert(ib);
    EXPECT_EQ(ids.size(), 3u);
    EXPECT_EQ(ids.count(0), 0u);
}

TEST(Threads, SleepAndClockAgree) {
    uint64_t t0 = MonotonicMs();
    SleepMs(30);
    uint64_t dt = MonotonicMs() - t0;
    EXPECT_GE(dt, 30u);
    EXPECT_LE(MonotonicMs(), MonotonicUs() / 1000 + 1);
}

}  // namespace
}  // namespace tv::platform
