// The Qt bridges: the window thread, the window registry, engine messages
// as events, blocking sends, boxes, and the shutdown rule that answers
// every blocking request at once.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "app/qtbridges.h"
#include "app/windowtaskqueue.h"
#include "app_fixture.h"
#include "platform/appmessages.h"
#include "qt_test_support.h"

namespace {

namespace mb = tv::platform::mb;
using tv::app::EngineMessageEvent;
using tv::platform::kAppMessageBase;
using tv::platform::Message;
using tv::platform::WindowId;
using tv::platform::WindowKind;

constexpr uint32_t kTestMessage = kAppMessageBase + 10;

class Receiver : public QObject {
public:
    bool event(QEvent* e) override {
        if (auto* m = dynamic_cast<EngineMessageEvent*>(e)) {
            received.push_back(m->message.wparam);
            onWindowThread.push_back(tv::app::OnWindowThread());
            if (auto* text = m->message.PayloadAs<tv::platform::OutputTextPayload>()) texts.push_back(text->text);
            m->result = static_cast<intptr_t>(m->message.wparam * 2);
            return true;
        }
        return QObject::event(e);
    }
    std::vector<uintptr_t> received;
    std::vector<bool> onWindowThread;
    std::vector<std::string> texts;
};

template <class T>
bool Ready(const std::future<T>& f) {
    return f.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready;
}

class BridgesTest : public ::testing::Test {
protected:
    void SetUp() override {
        tv::platform::EndWindowShutdown();
        tv::app::InstallQtBridges();
    }
    void TearDown() override {
        tv::app::RemoveQtBridges();
        tv::platform::EndWindowShutdown();
    }
};

TEST_F(BridgesTest, EventTypesFollowTheMessageNumbers) {
    EXPECT_EQ(EngineMessageEvent::TypeOf(kAppMessageBase + 7), QEvent::User + 7);
    EXPECT_EQ(EngineMessageEvent::TypeOf(kAppMessageBase + 0x6C5), QEvent::User + 0x6C5);
    EXPECT_EQ(EngineMessageEvent::TypeOf(kAppMessageBase - 1), QEvent::None);
    EXPECT_EQ(EngineMessageEvent::TypeOf(0xFFFFFFFFu), QEvent::None);
}

TEST_F(BridgesTest, PostsFromAWorkerArriveInOrderOnTheWindowThread) {
    Receiver receiver;
    const WindowId id = tv::app::RegisterWindow(&receiver);
    std::thread worker([&] {
        for (uintptr_t i = 0; i < 200; ++i) ASSERT_TRUE(tv::platform::PostToWindow(id, Message::Plain(kTestMessage, i)));
        tv::platform::PostToWindow(id, Message::With(kTestMessage, tv::platform::OutputTextPayload{"last line"}));
    });
    worker.join();
    ASSERT_TRUE(tvtest::WaitUntil([&] { return receiver.received.size() == 201; }));
    for (uintptr_t i = 0; i < 200; ++i) EXPECT_EQ(receiver.received[i], i);
    for (bool b : receiver.onWindowThread) EXPECT_TRUE(b);
    EXPECT_EQ(receiver.texts, std::vector<std::string>{"last line"});
}

// A run may post far more than the window takes in at once: one turn of
// the window thread's posted events takes a slice of them, so keys and
// paints come between slices; all of them arrive, in order.
TEST_F(BridgesTest, AFloodOfPostsIsTakenASliceAtATimeAndArrivesWholeInOrder) {
    Receiver receiver;
    const WindowId id = tv::app::RegisterWindow(&receiver);
    constexpr uintptr_t kPosts = 5 * tv::app::WindowTaskQueue::kMaxTasksPerSlice + 7;
    std::thread worker([&] {
        for (uintptr_t i = 0; i < kPosts; ++i) tv::platform::PostToWindow(id, Message::Plain(kTestMessage, i));
    });
    worker.join();
    // One turn: what was posted before it began, no more.
    QCoreApplication::sendPostedEvents();
    EXPECT_GT(receiver.received.size(), 0u);
    EXPECT_LE(receiver.received.size(), static_cast<size_t>(tv::app::WindowTaskQueue::kMaxTasksPerSlice));
    ASSERT_TRUE(tvtest::WaitUntil([&] { return receiver.received.size() == kPosts; }));
    for (uintptr_t i = 0; i < kPosts; ++i)
        if (receiver.received[i] != i) {
            ADD_FAILURE() << "post " << i << " arrived as " << receiver.received[i];
            break;
        }
}

// The printed lines posted to a window and not delivered yet can be taken
// out unrun (Stop on a long print): their number is told, the other
// messages to it keep their order, another window's printed lines stay,
// and a line printed after the taking out arrives in its place.
TEST_F(BridgesTest, QueuedPrintedLinesAreTakenOutAndTheOtherMessagesKeepTheirOrder) {
    Receiver receiver;
    Receiver other;
    const WindowId id = tv::app::RegisterWindow(&receiver);
    const WindowId otherId = tv::app::RegisterWindow(&other);
    auto printed = [](uintptr_t n, const std::string& text) {
        Message m = Message::With(kTestMessage, tv::platform::PrintedLinePayload{text});
        m.wparam = n;
        return m;
    };
    std::thread worker([&] {
        tv::platform::PostToWindow(id, printed(1, "a"));
        tv::platform::PostToWindow(id, printed(2, "b"));
        tv::platform::PostToWindow(id, Message::With(kTestMessage, tv::platform::OutputTextPayload{"report"}));
        tv::platform::PostToWindow(otherId, printed(3, "elsewhere"));
        tv::platform::PostToWindow(id, printed(4, "c"));
        tv::platform::PostToWindow(id, Message::Plain(kTestMessage, 5));
        tv::platform::PostToWindow(id, printed(6, "d"));
    });
    worker.join();
    EXPECT_EQ(tv::app::DropQueuedPrintedLines(id), 4u);
    EXPECT_EQ(tv::app::DropQueuedPrintedLines(id), 0u);
    tv::platform::PostToWindow(id, printed(7, "after"));
    ASSERT_TRUE(tvtest::WaitUntil([&] { return receiver.received.size() == 3 && other.received.size() == 1; }));
    EXPECT_EQ(receiver.received, (std::vector<uintptr_t>{0, 5, 7}));
    EXPECT_EQ(receiver.texts, (std::vector<std::string>{"report", "after"}));
    EXPECT_EQ(other.texts, std::vector<std::string>{"elsewhere"});
}

// A function that runs an event loop of its own (a modal box does) lets the
// functions queued behind it run inside that loop, in their order.
TEST_F(BridgesTest, FunctionsBehindOneThatRunsAnEventLoopRunInsideIt) {
    std::vector<int> order;
    auto& service = tv::app::TheQtWindowThread();
    service.Queue([&] {
        order.push_back(1);
        EXPECT_TRUE(tvtest::WaitUntil([&] { return order.size() >= 3; }));
        order.push_back(4);
    });
    service.Queue([&] { order.push_back(2); });
    service.Queue([&] { order.push_back(3); });
    ASSERT_TRUE(tvtest::WaitUntil([&] { return order.size() == 4; }));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(BridgesTest, ABlockingSendFromAWorkerIsAnsweredAfterTheEarlierPosts) {
    Receiver receiver;
    const WindowId id = tv::app::RegisterWindow(&receiver);
    std::promise<intptr_t> answer;
    std::future<intptr_t> future = answer.get_future();
    std::thread worker([&] {
        tv::platform::PostToWindow(id, Message::Plain(kTestMessage, 1));
        answer.set_value(tv::platform::SendToWindow(id, Message::Plain(kTestMessage, 21)));
    });
    ASSERT_TRUE(tvtest::WaitUntil([&] { return Ready(future); }));
    worker.join();
    EXPECT_EQ(future.get(), 42);
    EXPECT_EQ(receiver.received, (std::vector<uintptr_t>{1, 21}));
    // On the window thread a send is delivered directly.
    EXPECT_EQ(tv::platform::SendToWindow(id, Message::Plain(kTestMessage, 5)), 10);
    // Engine code runs work on the window thread through the same service.
    std::future<bool> there = std::async(std::launch::async, [] {
        return tv::platform::CallOnWindowThread(false, [] { return tv::app::OnWindowThread(); });
    });
    ASSERT_TRUE(tvtest::WaitUntil([&] { return Ready(there); }));
    EXPECT_TRUE(there.get());
}

TEST_F(BridgesTest, TheRegistryForgetsADestroyedWindow) {
    WindowId id;
    auto& registry = tv::platform::GetWindowRegistry();
    {
        Receiver receiver;
        id = tv::app::RegisterWindow(&receiver, WindowKind::MonitorPane);
        EXPECT_TRUE(registry.IsLive(id));
        EXPECT_EQ(registry.Find(id, WindowKind::MonitorPane), static_cast<void*>(&receiver));
        EXPECT_EQ(registry.Find(id, WindowKind::MainWindow), nullptr);
        EXPECT_EQ(registry.KindOf(id), WindowKind::MonitorPane);
    }
    EXPECT_FALSE(registry.IsLive(id));
    EXPECT_EQ(registry.Find(id), nullptr);
    EXPECT_FALSE(tv::platform::PostToWindow(id, Message::Plain(kTestMessage, 1)));
    EXPECT_EQ(tv::platform::SendToWindow(id, Message::Plain(kTestMessage, 1)), 0);
    EXPECT_FALSE(tv::platform::PostToWindow(12345678, Message::Plain(kTestMessage, 1)));
    // Ids are never given twice.
    Receiver other;
    EXPECT_GT(tv::app::RegisterWindow(&other), id);
}

TEST_F(BridgesTest, AfterShutdownBeginsBlockingRequestsAreAnsweredAtOnce) {
    Receiver receiver;
    const WindowId id = tv::app::RegisterWindow(&receiver);
    // A send that waits while the window thread does not answer (it is
    // busy, as when it waits for the worker) ... The window-thread service
    // tells when the send's request is queued: from then on the sender
    // waits for an answer that this test thread never gives.
    struct QueueWatch : tv::platform::WindowThreadService {
        tv::platform::WindowThreadService* real = tv::platform::GetWindowThreadService();
        tvtest::Gate queued;
        bool Queue(std::function<void()> task) override {
            const bool taken = real->Queue(std::move(task));
            queued.Open();
            return taken;
        }
        bool IsWindowThread() const override { return real->IsWindowThread(); }
    } watch;
    tv::platform::SetWindowThreadService(&watch);
    std::atomic<bool> returned{false};
    intptr_t result = -1;
    std::thread worker([&] {
        result = tv::platform::SendToWindow(id, Message::Plain(kTestMessage, 21));
        returned = true;
    });
    ASSERT_TRUE(watch.queued.Wait());
    EXPECT_FALSE(returned.load());
    // ... is released by the shutdown with the default answer.
    tv::platform::BeginWindowShutdown();
    worker.join();
    tv::platform::SetWindowThreadService(watch.real);
    EXPECT_EQ(result, 0);

    // New requests get their defaults without waiting and without a box.
    std::thread later([&] {
        EXPECT_EQ(tv::platform::SendToWindow(id, Message::Plain(kTestMessage, 21)), 0);
        EXPECT_EQ(tv::platform::ShowMessageBox(0, u"text", u"caption", mb::YesNo | mb::DefButton2), mb::IdNo);
        EXPECT_EQ(tv::app::TheQtMessageBoxService().Show(0, u"text", u"caption", mb::OkCancel), mb::IdOk);
    });
    later.join();
    EXPECT_EQ(tv::app::TheQtMessageBoxService().Show(0, u"text", u"caption", mb::YesNoCancel), mb::IdYes);
    // The abandoned send is not delivered afterwards.
    QApplication::processEvents();
    EXPECT_TRUE(receiver.received.empty());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(BridgesTest, ABoxFromAWorkerShowsOnTheWindowThreadAndGivesTheChosenButton) {
    QString shownText;
    bool boxOnWindowThread = false;
    // Answers the box once it is up: "No".
    tvtest::ModalWatch watch = tvtest::WhenModal<QMessageBox>([&](QMessageBox& box) {
        shownText = box.text();
        boxOnWindowThread = box.thread() == QApplication::instance()->thread();
        box.button(QMessageBox::No)->click();
    });
    std::promise<int> answer;
    std::future<int> future = answer.get_future();
    std::thread worker([&] {
        answer.set_value(tv::platform::ShowMessageBox(0, u"Line 1\r\nLine 2", u"Question", mb::YesNo | mb::IconQuestion));
    });
    ASSERT_TRUE(tvtest::WaitUntil([&] { return Ready(future); }));
    worker.join();
    EXPECT_EQ(future.get(), mb::IdNo);
    EXPECT_EQ(shownText, QStringLiteral("Line 1\nLine 2"));
    EXPECT_TRUE(boxOnWindowThread);
}

}  // namespace
