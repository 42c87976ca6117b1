// The per-window command queue (merging, data commands, the blocking take
// and the spacing of full drawings) and the graph threads' stack sizes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "graphs/graphqueue.h"
#include "graphs/graphthreads.h"
#include "test_support.h"

using namespace tv::graphs;
using namespace std::chrono_literals;

namespace {

// A command merges only with an equal one directly before it in the queue. The last 1 stays
// because a 3 lies between, which keeps the order of the work.
TEST(GraphQueue, RepeatedCommandsAreMerged) {
    GraphCommandQueue q;
    for (int c : {1, 1, 3, 3, 1}) q.Post(c);
    EXPECT_EQ(q.Commands(), (std::vector<int32_t>{1, 3, 1}));
    q.Post(2);
    q.Post(2);
    EXPECT_EQ(q.Commands(), (std::vector<int32_t>{1, 3, 1, 2}));
}

TEST(GraphQueue, CommandsWithDataAreNeverMerged) {
    GraphCommandQueue q;
    for (int i = 0; i < 1000; ++i) {
        ThreadItemMessage m;
        m.command = kCommandSetPixel;
        // The command is the same each time and only the data differs, so merging by command alone
        // would lose pixels.
        m.pixel = {static_cast<double>(i), 1.0, 255};
        EXPECT_TRUE(q.Post(std::move(m)));
    }
    EXPECT_EQ(q.Size(), 1000u);
    std::atomic<bool> stop{false};
    double expected = 0;
    for (int i = 0; i < 1000; ++i) {
        auto m = q.Take([&] { return stop.load(); }, [] { return true; });
        ASSERT_TRUE(m);
        // The x values count up from 0, so this checks that commands leave in the order they were
        // posted.
        EXPECT_EQ(m->pixel.x, expected++);
        q.Executed();
    }
    EXPECT_TRUE(q.Empty());
}

TEST(GraphQueue, TakeWaitsUntilTheWindowMayRunOrStops) {
    GraphCommandQueue q;
    std::atomic<bool> stop{false};
    std::atomic<bool> visible{false};
    // Only the worker writes this, and the test reads it after join, so it needs no lock.
    std::vector<int32_t> taken;
    // Opened once the worker has seen the command while the window was hidden.
    tvtest::Gate askedWhileHidden;
    std::thread worker([&] {
        // Asked only while a command waits (under the queue's lock).
        auto mayRun = [&] {
            const bool now = visible.load();
            if (!now) askedWhileHidden.Open();
            return now;
        };
        // Take returns an empty result once stop is set, which ends the loop.
        while (auto m = q.Take([&] { return stop.load(); }, mayRun)) {
            taken.push_back(m->command);
            q.Executed();
        }
    });
    q.Post(kCommandUpdate);
    // Without this wait the window could turn visible before the worker first asks, and the hidden
    // case would go untested.
    ASSERT_TRUE(askedWhileHidden.Wait());
    EXPECT_EQ(q.Size(), 1u);  // hidden: the command waits
    visible = true;
    // Setting the flag does not notify the queue; Wake makes the waiting Take ask again. The same
    // holds for stop below.
    q.Wake();
    // Waits for the command to be done before stop is set, so that stopping cannot get ahead of
    // it.
    EXPECT_TRUE(q.WaitIdle(tvtest::kGenerousWait));
    stop = true;
    q.Wake();
    worker.join();
    EXPECT_EQ(taken, std::vector<int32_t>{kCommandUpdate});
}

TEST(GraphQueue, FullDrawingsAreSpaced) {
    GraphCommandQueue q;
    q.SetDrawSpacing(60ms);
    q.Post(kCommandDraw);
    q.Post(kCommandUpdate);
    ThreadItemMessage pixel;
    pixel.command = kCommandSetPixel;
    // With these two answers neither stopping nor a hidden window plays a part, so only the
    // spacing can delay Take.
    auto never = [] { return false; };
    auto always = [] { return true; };
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(q.Take(never, always)->command, kCommandDraw);
    q.Post(pixel);  // behind the update
    ASSERT_EQ(q.Take(never, always)->command, kCommandUpdate);
    const auto t1 = std::chrono::steady_clock::now();
    // t0 is read before the drawing is taken, so a slow machine can only lengthen the measured
    // time. The update waits out the spacing, and the pixel posted meanwhile does not overtake it.
    EXPECT_GE(t1 - t0, 60ms);
    ASSERT_EQ(q.Take(never, always)->command, kCommandSetPixel);
}

TEST(GraphThreads, StackSizesFromTheGraphicsMemory) {
    struct Case { uint64_t s; size_t stack; };
    // Each limit belongs to the larger stack: one byte below 40 MiB gives 8 MiB, 40 MiB itself
    // gives 64 MiB. From 32 GiB upwards the stack stays at 1 GiB, and 0 gets the smallest.
    const Case cases[] = {
        {512 * 1024, 8 * kMiB},  {40 * kMiB - 1, 8 * kMiB},   {40 * kMiB, 64 * kMiB},   {2 * kGiB - 1, 64 * kMiB},
        {2 * kGiB, 256 * kMiB},  {32 * kGiB - 1, 256 * kMiB}, {32 * kGiB, kGiB},        {128 * kGiB, kGiB},
        {180 * kGiB, kGiB},      {0, 8 * kMiB},
    };
    for (const Case& c : cases) EXPECT_EQ(GraphThreadStackSize(c.s), c.stack) << c.s;
}

TEST(GraphThreads, OneWindowHoldsTheSlotPair) {
    ASSERT_TRUE(ClaimGraphThreadSlots());
    EXPECT_FALSE(ClaimGraphThreadSlots());
    ReleaseGraphThreadSlots();
    EXPECT_TRUE(ClaimGraphThreadSlots());
    // The claim outlives the calls that make it, so the test gives the slots back for whatever
    // claims them next in this process.
    ReleaseGraphThreadSlots();
}

}  // namespace
