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

TEST(Threads, ADoorbellKeepsItsRingsUntilTheyAreTaken) {
    Doorbell bell;
    ASSERT_TRUE(bell.Valid());
    EXPECT_FALSE(bell.Wait(0));
    bell.Ring();
    EXPECT_TRUE(bell.Wait(0));
    EXPECT_FALSE(bell.Wait(0));
    // Far more rings than the pipe holds: ringing never waits, and the
    // waits take them all in the end.
    for (int i = 0; i < 100000; ++i) bell.Ring();
    int waits = 0;
    while (bell.Wait(0)) ++waits;
    EXPECT_GE(waits, 1);
    EXPECT_FALSE(bell.Wait(0));
}

TEST(Threads, ARingWakesAThreadWaitingWithoutALimit) {
    // Only the thread waits on request (its wait is a plain read); the
    // answer's wait looks first.
    Doorbell request(Doorbell::Waiters::One), answer;
    std::atomic<int> rounds{0};
    PlatformThread t;
    ASSERT_TRUE(t.Start([&] {
        for (int i = 0; i < 100; ++i) {
            while (rounds.load() == 2 * i) request.Wait(-1);
            rounds.fetch_add(1);
            answer.Ring();
        }
    }));
    for (int i = 0; i < 100; ++i) {
        rounds.fetch_add(1);
        request.Ring();
        while (rounds.load() != 2 * i + 2) answer.Wait(-1);
    }
    t.Join();
    EXPECT_EQ(rounds.load(), 200);
}

}  // namespace
}  // namespace tv::platform
