// Script windows made by a script run on its worker, with the test's Qt
// thread as the window thread: createwindow's geometry and caption, a graph
// window inside a script window (grabbed), two windows of which the user
// closes one told apart by iswindow and updatewindow, hide and show, and
// the same script with no window thread (tvrun) giving undefined values.
#include <QApplication>
#include <QThread>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "engine_fixture.h"
#include "graphs/window/graphbuiltins.h"
#include "graphs/window/graphwindow.h"
#include "platform/codepage.h"
#include "platform/windowregistry.h"
#include "platform/handoff.h"
#include "platform/windowthread.h"
#include "qt_test_support.h"
#include "formula/calcexpression.h"
#include "script/enginestartup.h"
#include "script/scriptrun.h"
#include "script/ui/scriptwindows.h"
#include "test_support.h"

using namespace std::chrono_literals;
using tv::platform::GetWindowRegistry;
using tv::platform::WindowKind;

namespace {

class QtWindowThread : public tv::platform::WindowThreadService {
public:
    bool Queue(std::function<void()> task) override {
        return QMetaObject::invokeMethod(qApp, tv::platform::HandOver(std::move(task)), Qt::QueuedConnection);
    }
    bool IsWindowThread() const override { return QThread::currentThread() == qApp->thread(); }
};

class ScriptWindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        StartEngine(tvtest::TestEngineConfig());
        tv::platform::SetWindowThreadService(&windowThread_);
        tv::scriptwindows::RegisterWindowBuiltins();
        tv::graphs::RegisterGraphBuiltins();
    }
    void TearDown() override {
        tv::graphs::StopGraphWindows();
        tv::scriptwindows::CloseScriptWindows();
        QApplication::processEvents();
        tv::platform::SetWindowThreadService(nullptr);
        ShutdownEngine();
    }

    // Runs the script on its worker while this thread serves the window
    // thread; whileRunning is called between the window thread's turns.
    void Run(const std::string& script, const std::function<void()>& whileRunning = {}) {
        auto task = std::make_unique<ScriptRunTask>();
        task->text = tv::platform::Utf8ToUtf16(script);
        ASSERT_EQ(StartScriptRun(std::move(task)), RunStart::Started);
        const auto deadline = std::chrono::steady_clock::now() + tvtest::kGenerousWait;
        while (ScriptRunActive() && std::chrono::steady_clock::now() < deadline) {
            QApplication::processEvents();
            if (whileRunning) whileRunning();
        }
        // A run that had to be stopped did not do what the test asked of it.
        if (ScriptRunActive()) {
            StopScriptRun();
            ADD_FAILURE() << "the run did not end by itself";
        }
        ASSERT_TRUE(WaitScriptRunEnd(tvtest::kGenerousWaitMs));
        QApplication::processEvents();
        CalcErrorList& errors = EngineCalcErrors();
        for (int32_t i = 0; i < errors.ErrorCount(); ++i) ADD_FAILURE() << errors.FormatError(static_cast<size_t>(i));
    }

    static QWidget* ScriptWindow(size_t index) {
        const auto ids = GetWindowRegistry().Ids(WindowKind::ScriptWindow);
        return index < ids.size() ? static_cast<QWidget*>(GetWindowRegistry().Find(ids[index])) : nullptr;
    }

    QtWindowThread windowThread_;
};

TEST_F(ScriptWindowsTest, CreateWindowWithAGraphWindowInside) {
    Run("w = createwindow(10, 20, 300, 200, 0);\n"
        "g = creategraphwindow(w, 10, 10, 200, 100);\n"
        "setgraphscale(g, -10, 10, -5, 5);\n"
        "for (i = -40; i < 40; i = i + 1) { setpoint(g, i / 4, i / 8, 255); }\n");
    ASSERT_EQ(GetWindowRegistry().Ids(WindowKind::ScriptWindow).size(), 1u);
    QWidget* window = ScriptWindow(0);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isWindow());
    EXPECT_EQ(window->frameGeometry(), QRect(10, 20, 300, 200));  // the outer rectangle
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Dialog"));
    EXPECT_NE(qobject_cast<WindowClassesInterface::CRunDlg*>(window), nullptr);
    // The graph window is a child at 10, 10 to 210, 110.
    const auto graphs = GetWindowRegistry().Ids(WindowKind::GraphWindow);
    QWidget* graph = nullptr;
    for (auto id : graphs) {
        auto* w = static_cast<QWidget*>(GetWindowRegistry().Find(id));
        if (w && w->parentWidget() == window) graph = w;
    }
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(graph->geometry(), QRect(10, 10, 200, 100));
    // The points drawn before the grab.
    auto* drawing = qobject_cast<tv::graphs::GraphWindow*>(graph);
    ASSERT_NE(drawing, nullptr);
    const auto until = std::chrono::steady_clock::now() + tvtest::kGenerousWait;
    while (!drawing->WaitUntilIdle(std::chrono::milliseconds(1))) {
        ASSERT_LT(std::chrono::steady_clock::now(), until) << "the graph window never finished drawing";
        QApplication::processEvents();
    }
    tvtest::SaveScreenshot(*window, QStringLiteral("script_window_with_graph"));
}

TEST_F(ScriptWindowsTest, ClosedWindowIsToldApart) {
    bool closed = false;
    Run("a = createwindow(10, 10, 120, 80, 0);\n"
        "b = createwindow(200, 10, 150, 90, 0);\n"
        "while (iswindow(a) == 1) { x = 1; }\n"
        "if (iswindow(b) == 1) { if (updatewindow(a) == 0) { if (updatewindow(b) == 1) { hidewindow(b); } } }\n"
        "showwindow(a);\n",
        [&] {
            if (!closed && GetWindowRegistry().Ids(WindowKind::ScriptWindow).size() == 2) {
                ScriptWindow(0)->close();  // as the user does with the close button
                closed = true;
            }
        });
    EXPECT_TRUE(closed);
    ASSERT_EQ(GetWindowRegistry().Ids(WindowKind::ScriptWindow).size(), 1u);
    QWidget* b = ScriptWindow(0);
    EXPECT_EQ(b->frameGeometry(), QRect(200, 10, 150, 90));
    EXPECT_FALSE(b->isVisible());  // iswindow and updatewindow told them apart

    Run("w = createwindow(5, 5, 100, 60, 0);\nhidewindow(w);\n");
    QWidget* w = ScriptWindow(1);
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(w->isVisible());
}

TEST_F(ScriptWindowsTest, NoWindowThreadGivesUndefinedValues) {
    tv::platform::SetWindowThreadService(nullptr);
    Run("w = createwindow(10, 20, 300, 200, 0);\n"
        "showwindow(w);\nhidewindow(w);\nr = iswindow(w);\nu = updatewindow(w);\n"
        "g = creategraphwindow(w, 1, 1, 50, 50);\nh = getwindowid(g);\nprint(r);\n");
    EXPECT_TRUE(GetWindowRegistry().Ids(WindowKind::ScriptWindow).empty());
}

}  // namespace
