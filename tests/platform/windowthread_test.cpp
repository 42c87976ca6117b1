// The window-thread bridge and the window registry: requests answered on
// the window thread, defaults without one and after shutdown begins
// (pending requests released, their functions never run), and closed
// window ids that find nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "platform/threads.h"
#include "platform/windowregistry.h"
#include "platform/windowthread.h"

namespace tv::platform {
namespace {

class WindowThreadTest : public ::testing::Test {
protected:
    void SetUp() override { EndWindowShutdown(); }
    void TearDown() override {
        SetWindowThreadService(nullptr);
        EndWindowShutdown();
    }
};

TEST_F(WindowThreadTest, WithoutAWindowThreadRequestsAnswerTheirDefault) {
    bool ran = false;
    EXPECT_EQ(CallOnWindowThread(-1, [&] {
                  ran = true;
                  return 7;
              }),
              -1);
    EXPECT_FALSE(RunOnWindowThread([&] { ran = true; }));
    EXPECT_FALSE(PostToWindowThread([&] { ran = true; }));
    EXPECT_FALSE(ran);
}

TEST_F(WindowThreadTest, ARequestRunsOnTheWindowThreadAndItsAnswerComesBack) {
    RecordingWindowThread window;
    SetWindowThreadService(&window);
    int local = 20;
    uint32_t ranOn = 0;
    const int answer = CallOnWindowThread(0, [&] {
        ranOn = CurrentThreadId();
        return local + 1;  // the caller's locals, by reference
    });
    EXPECT_EQ(answer, 21);
    EXPECT_EQ(ranOn, window.ThreadId());
    EXPECT_NE(ranOn, CurrentThreadId());
    EXPECT_EQ(window.RanCount(), 1u);

    // Asked on the window thread itself, a request runs directly: a queued
    // hand-off to oneself would never be served.
    const int nested = CallOnWindowThread(0, [&] { return CallOnWindowThread(0, [] { return 5; }) + 1; });
    EXPECT_EQ(nested, 6);
    EXPECT_EQ(window.RanCount(), 2u);

    // Posted work runs without anyone waiting for it.
    std::atomic<bool> posted{false};
    EXPECT_TRUE(PostToWindowThread([&] { posted = true; }));
    EXPECT_TRUE(RunOnWindowThread([] {}));  // in order: the post ran before
    EXPECT_TRUE(posted.load());
}

TEST_F(WindowThreadTest, AnExceptionOnTheWindowThreadReachesTheCaller) {
    RecordingWindowThread window;
    SetWindowThreadService(&window);
    EXPECT_THROW(CallOnWindowThread(0, []() -> int { throw std::runtime_error("dialog failed"); }),
                 std::runtime_error);
    EXPECT_EQ(CallOnWindowThread(0, [] { return 3; }), 3);  // the thread serves on
}

TEST_F(WindowThreadTest, ShutdownReleasesPendingRequestsWithTheirDefaultAndRefusesNewOnes) {
    RecordingWindowThread window;
    SetWindowThreadService(&window);
    window.Hold();  // the window thread is busy (e.g. waiting for the worker)
    std::atomic<bool> ran{false};
    std::atomic<int> answer{0};
    std::thread worker([&] {
        answer = CallOnWindowThread(-1, [&] {
            ran = true;
            return 1;
        });
    });
    window.WaitQueued(1);
    BeginWindowShutdown();
    worker.join();  // released: it no longer waits for the window thread
    EXPECT_EQ(answer.load(), -1);

    // A new request is answered at once, and nothing more is queued.
    EXPECT_EQ(CallOnWindowThread(-2, [&] {
                  ran = true;
                  return 2;
              }),
              -2);
    EXPECT_FALSE(PostToWindowThread([&] { ran = true; }));
    EXPECT_EQ(window.QueuedCount(), 1u);

    // When the window thread gets to the abandoned request, its function
    // does not run (the caller's locals are gone).
    window.Release();
    EndWindowShutdown();
    EXPECT_TRUE(RunOnWindowThread([] {}));
    EXPECT_FALSE(ran.load());
}

TEST_F(WindowThreadTest, ARequestThatHasStartedRunsToItsEndWhenShutdownBegins) {
    RecordingWindowThread window;
    SetWindowThreadService(&window);
    std::atomic<bool> started{false};
    std::atomic<bool> finish{false};
    std::atomic<int> answer{0};
    std::thread worker([&] {
        answer = CallOnWindowThread(-1, [&] {
            started = true;
            while (!finish) std::this_thread::yield();
            return 9;
        });
    });
    while (!started) std::this_thread::yield();
    BeginWindowShutdown();
    finish = true;
    worker.join();
    EXPECT_EQ(answer.load(), 9);
}

TEST(WindowRegistry, ClosedWindowsAreNotFoundAndIdsAreNeverReused) {
    BasicWindowRegistry registry;
    int main = 0, script = 0, graph = 0;
    const WindowId mainId = registry.Add(&main, WindowKind::MainWindow);
    const WindowId scriptId = registry.Add(&script, WindowKind::ScriptWindow);
    EXPECT_GE(mainId, BasicWindowRegistry::kFirstId);
    EXPECT_NE(mainId, scriptId);
    EXPECT_EQ(registry.Add(nullptr, WindowKind::Dialog), 0u);

    EXPECT_EQ(registry.Find(scriptId), &script);
    EXPECT_EQ(registry.Find(scriptId, WindowKind::ScriptWindow), &script);
    EXPECT_EQ(registry.Find(scriptId, WindowKind::GraphWindow), nullptr);  // not that kind
    EXPECT_EQ(registry.KindOf(mainId), WindowKind::MainWindow);
    EXPECT_EQ(registry.Ids(WindowKind::ScriptWindow), std::vector<WindowId>{scriptId});

    // The script closes its window: the id finds nothing any more.
    EXPECT_TRUE(registry.Remove(scriptId));
    EXPECT_FALSE(registry.Remove(scriptId));
    EXPECT_EQ(registry.Find(scriptId), nullptr);
    EXPECT_FALSE(registry.IsLive(scriptId));
    EXPECT_EQ(registry.KindOf(scriptId), WindowKind::Any);
    // A new window, even at the same address, gets a new id.
    const WindowId again = registry.Add(&script, WindowKind::ScriptWindow);
    EXPECT_NE(again, scriptId);
    EXPECT_EQ(registry.Find(scriptId), nullptr);
    const WindowId graphId = registry.Add(&graph, WindowKind::GraphWindow);
    EXPECT_EQ(registry.Ids(), (std::vector<WindowId>{mainId, again, graphId}));

    // The installed registry: the basic one until another is set.
    EXPECT_EQ(&GetWindowRegistry(), &DefaultWindowRegistry());
    SetWindowRegistry(&registry);
    EXPECT_EQ(GetWindowRegistry().Find(mainId), &main);
    SetWindowRegistry(nullptr);
    EXPECT_EQ(&GetWindowRegistry(), &DefaultWindowRegistry());
}

}  // namespace
}  // namespace tv::platform
