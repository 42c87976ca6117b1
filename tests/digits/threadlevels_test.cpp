// Level stacks of calculating threads and the throttle of progress writes.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "digits/threadlevels.h"
#include "foundation/threadlock.h"
#include "platform/threads.h"

namespace {

class ThreadLevelsTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnterThreadLevelMaps();
        context.AddThread(0);
    }
    void TearDown() override {
        context.RemoveThread(0);
        LeaveThreadLevelMaps();
    }
    int32_t Done(size_t i) { return context.GetLevels(0).at(i).done; }
    void SetDone(int32_t v, int32_t position = -1) { context.SetLevelValue(0, v, position); }

    ThreadLevelsContext context;
};

// The monitor's reads and the calculating threads' writes meet under
// MainLock, which only locks once the start-up has given it its slots.
class MainLockSetUp : public ::testing::Environment {
public:
    void SetUp() override { MainLock.Init(8); }
};
const auto* const g_mainLockSetUp = ::testing::AddGlobalTestEnvironment(new MainLockSetUp);

TEST_F(ThreadLevelsTest, PushPopReusesEntriesWithTheirProgress) {
    context.PushLevel(7);
    context.PushLevel(2);
    SetDone(42);
    int32_t total = 100;
    context.SetLevelValue(1, total, -1);
    context.SetLevelText("stage", -1);
    context.PopLevel();
    context.PushLevel(9);

    auto levels = context.GetLevels(0);
    ASSERT_EQ(levels.size(), 2u);
    EXPECT_EQ(levels[0].code, 7);
    EXPECT_EQ(levels[1].code, 9);
    EXPECT_EQ(levels[1].done, 42);  // written while the entry held 2
    EXPECT_EQ(levels[1].total, 100);
    EXPECT_EQ(levels[1].text, "stage");
    EXPECT_EQ(GetLevelDepth(), 2);
    EXPECT_EQ(context.GetDepth(0), 2);
    EXPECT_EQ(context.GetBaseLevel(0), 9);
}

TEST_F(ThreadLevelsTest, PositionAddressesEntriesFromTheTop) {
    context.PushLevel(7);
    context.PushLevel(8);
    context.PushLevel(9);
    SetDone(5, 2);  // entry size - 2 = 1 (1-based): the 7
    SetDone(6, 0);  // entry 3: the 9
    EXPECT_EQ(Done(0), 5);
    EXPECT_EQ(Done(2), 6);
    context.PopLevel();
    SetDone(11);  // position -1: entry min(depth, size) = 2
    EXPECT_EQ(Done(1), 11);
}

TEST_F(ThreadLevelsTest, IntervalLetsOneCallInNWrite) {
    context.PushLevel(2);
    context.SetUpdateInterval(3);
    // The counter starts at 0 below the interval: calls 1..3 only count; the
    // fourth writes and restarts the count, then every third call writes.
    std::vector<int32_t> written;
    for (int32_t call = 1; call <= 10; ++call) {
        SetDone(call);
        if (written.empty() || written.back() != Done(0)) written.push_back(Done(0));
    }
    EXPECT_EQ(written, (std::vector<int32_t>{0, 4, 7, 10}));
}

TEST_F(ThreadLevelsTest, ReportsOfAKernelsStepsAreWrittenAtOnce) {
    // The kernels report once per step of their own: those writes pass the
    // throttle by, and leave its count alone.
    context.PushLevel(8);
    context.SetUpdateInterval(1000000);
    context.WriteLevelValue(1, 40);
    context.WriteLevelValue(0, 10);
    context.WriteLevelText("Divide: start");
    const auto levels = context.GetLevels(0);
    ASSERT_EQ(levels.size(), 1u);
    EXPECT_EQ(levels[0].total, 40);
    EXPECT_EQ(levels[0].done, 10);
    EXPECT_EQ(levels[0].text, "Divide: start");
    EXPECT_EQ(context.CallCounter(), 0);
    // At depth 0 nothing is written.
    context.PopLevel();
    context.WriteLevelValue(0, 99);
    EXPECT_EQ(Done(0), 10);
}

TEST_F(ThreadLevelsTest, CallsAtDepthZeroWriteNothingButCount) {
    context.PushLevel(2);
    context.PopLevel();  // depth 0, entry kept
    context.SetUpdateInterval(1);
    SetDone(1);  // counter 0 < 1: counts only
    EXPECT_EQ(context.CallCounter(), 1);
    SetDone(2);  // reached: nothing written at depth 0, counter restarts, then counts
    EXPECT_EQ(context.CallCounter(), 1);
    EXPECT_EQ(Done(0), 0);
    int32_t bad = 3;
    context.SetLevelValue(7, bad, -1);  // unknown field: still counted
    EXPECT_EQ(context.CallCounter(), 1);
}

TEST(ThreadLevelsContextTest, ThreadsWithoutStacksAnswerZero) {
    ThreadLevelsContext context;
    EXPECT_FALSE(context.HasThread(0));
    EXPECT_EQ(context.GetDepth(12345), 0);
    EXPECT_EQ(context.GetBaseLevel(12345), 0);
    context.PushLevel(7);  // no stack: nothing happens
    int32_t v = 1;
    context.SetLevelValue(0, v, -1);
    EXPECT_TRUE(context.GetLevels(0).empty());
}

TEST(ThreadLevelsContextTest, DepthOfAnotherThreadIsThatThreadsVector) {
    ThreadLevelsContext context;
    uint32_t other = 0;
    std::mutex m;
    std::condition_variable cv;
    bool pushed = false, release = false;
    std::thread worker([&] {
        EnterThreadLevelMaps();
        context.AddThreadLocked(0);
        context.PushLevel(10);
        context.PushLevel(15);
        context.PopLevel();
        {
            std::unique_lock lock(m);
            other = tv::platform::CurrentThreadId();
            pushed = true;
            cv.notify_all();
            cv.wait(lock, [&] { return release; });
        }
        context.RemoveThread(0);
        LeaveThreadLevelMaps();
    });
    {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return pushed; });
    }
    EXPECT_TRUE(context.HasThread(other));
    EXPECT_EQ(context.GetDepth(other), 2);       // vector size, not the open depth
    EXPECT_EQ(GetLevelDepth(other), 1);
    EXPECT_EQ(context.GetBaseLevel(other), 15);  // code of the last entry
    EXPECT_FALSE(context.HasThread(0));
    {
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    worker.join();
    EXPECT_FALSE(context.HasThread(other));
    EXPECT_FALSE(IsInThreadLevelMaps(other));
}

TEST(ThreadLevelsContextTest, ManyThreadsPushAndReportConcurrently) {
    ThreadLevelsContext context;
    context.SetUpdateInterval(5);
    std::vector<std::thread> threads;
    std::array<std::atomic<uint32_t>, 6> ids{};
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&context, &ids, t] {
            ids[t] = tv::platform::CurrentThreadId();
            EnterThreadLevelMaps();
            context.AddThread(0);
            for (int i = 0; i < 2000; ++i) {
                context.PushLevel(2 + t);
                context.PushLevel(7);
                context.SetLevelValue(0, i, -1);
                context.SetLevelText("step", -1);
                context.PopLevel();
                context.PopLevel();
            }
            EXPECT_EQ(GetLevelDepth(), 0);
            EXPECT_EQ(context.GetDepth(0), 2);
            context.RemoveThread(0);
            LeaveThreadLevelMaps();
        });
    }
    // The monitor reads meanwhile.
    for (int i = 0; i < 200; ++i)
        for (auto& id : ids) {
            for (const auto& level : context.GetLevels(id.load())) EXPECT_TRUE(level.code == 7 || level.code < 8);
            (void)context.GetBaseLevel(id.load());
        }
    for (auto& th : threads) th.join();
}

TEST(ThreadLevelMapsTest, EnterSetLeave) {
    EnterThreadLevelMaps(777);
    EXPECT_TRUE(IsInThreadLevelMaps(777));
    SetShownRows(777, 4);
    SetLevelDepth(777, 3);
    EXPECT_EQ(GetShownRows(777), 4);
    EXPECT_EQ(GetLevelDepth(777), 3);
    LeaveThreadLevelMaps(777);
    EXPECT_FALSE(IsInThreadLevelMaps(777));
    SetLevelDepth(777, 3);  // not entered: nothing
    EXPECT_EQ(GetLevelDepth(777), 0);
}

}  // namespace
