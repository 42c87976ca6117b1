// The graph built-ins in a script run on its worker thread, with the test's
// Qt thread as the window thread: drawgraph and setgraphscale on the pane's
// window, every setpoint of a loop drawn, creategraphwindow inside a script
// window (a stand-in createwindow), the window the script made becoming the
// target of drawgraph but not the pane's current window, and a window that
// was closed found no more; arguments of a wrong subtype give no value.
#include <QApplication>
#include <QThread>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "../graphs_fixture.h"
#include "graphs/window/graphbuiltins.h"
#include "graphs/window/graphpane.h"
#include "graphs/window/graphwindow.h"
#include "platform/appmessages.h"
#include "platform/codepage.h"
#include "platform/messaging.h"
#include "platform/windowregistry.h"
#include "platform/handoff.h"
#include "platform/windowthread.h"
#include "qt_test_support.h"
#include "formula/builtinregistry.h"
#include "formula/calcexpression.h"
#include "script/enginestartup.h"
#include "formula/executiontypes.h"
#include "script/scriptrun.h"
#include "test_support.h"

using namespace tv::graphs;
using tv::graphs::GraphPane;
using namespace std::chrono_literals;

namespace {

// The window thread of these tests: the Qt thread, served by processEvents.
class QtWindowThread : public tv::platform::WindowThreadService {
public:
    bool Queue(std::function<void()> task) override {
        return QMetaObject::invokeMethod(qApp, tv::platform::HandOver(std::move(task)), Qt::QueuedConnection);
    }
    bool IsWindowThread() const override { return QThread::currentThread() == qApp->thread(); }
};

// A stand-in of createwindow: a plain top-level window registered as a
// script window.
void StandInCreateWindow(BuiltinCall& call) {
    XNumber* box[5] = {};
    if (!call.FetchNumbers(5, box)) return;
    int32_t v[4] = {};
    for (int i = 0; i < 4; ++i) box[i]->ToInt(&v[i]);
    const tv::platform::WindowId id = tv::platform::CallOnWindowThread(tv::platform::WindowId{0}, [&] {
        auto* w = new QWidget();
        w->setAttribute(Qt::WA_DeleteOnClose);
        w->setGeometry(v[0], v[1], v[2], v[3]);
        w->show();
        const tv::platform::WindowId made =
            tv::platform::GetWindowRegistry().Add(w, tv::platform::WindowKind::ScriptWindow);
        QObject::connect(w, &QObject::destroyed, [made] { tv::platform::GetWindowRegistry().Remove(made); });
        return made;
    });
    if (id) call.valueResult.reset(tv::builtins::NewWindowObject(XVariable::ObjScriptWindow, id));
}

constexpr RgbValue kRed = MakeRgb(255, 0, 0);
constexpr RgbValue kBlue = MakeRgb(0, 0, 255);

class GraphBuiltinsTest : public graphtest::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        tv::platform::SetWindowThreadService(&windowThread_);
        RegisterGraphBuiltins();
        ASSERT_TRUE(RegisterBuiltin("createwindow", &StandInCreateWindow));
    }
    void TearDown() override {
        RegisterBuiltin("createwindow", nullptr);
        StopGraphWindows();
        for (tv::platform::WindowId id : tv::platform::GetWindowRegistry().Ids(tv::platform::WindowKind::ScriptWindow))
            delete static_cast<QWidget*>(tv::platform::GetWindowRegistry().Find(id));
        QApplication::processEvents();
        tv::platform::SetWindowThreadService(nullptr);
        EngineTest::TearDown();
    }

    // Runs the script on its worker while this thread serves the window
    // thread, then lets the window thread finish what the run handed it.
    void Run(const std::string& script) {
        auto task = std::make_unique<ScriptRunTask>();
        task->text = tv::platform::Utf8ToUtf16(script);
        ASSERT_EQ(StartScriptRun(std::move(task)), RunStart::Started);
        const auto deadline = std::chrono::steady_clock::now() + tvtest::kGenerousWait;
        while (ScriptRunActive() && std::chrono::steady_clock::now() < deadline) QApplication::processEvents();
        ASSERT_TRUE(WaitScriptRunEnd(tvtest::kGenerousWaitMs));
        QApplication::processEvents();
        CalcErrorList& errors = EngineCalcErrors();
        for (int32_t i = 0; i < errors.ErrorCount(); ++i) ADD_FAILURE() << errors.FormatError(static_cast<size_t>(i));
    }

    // The pane shown, drawing without pauses, once its window is idle.
    static void ShowPane(GraphPane& pane) {
        pane.Graph()->SetDrawSpacing(0ms);
        pane.resize(600, 400);
        pane.show();
        ASSERT_TRUE(pane.Graph()->WaitUntilIdle(tvtest::kGenerousWait));
    }

    static std::set<int> RedColumns(const QImage& image, int row) {
        std::set<int> columns;
        for (int x = 0; x < image.width(); ++x)
            for (int y = std::max(0, row - 2); y <= std::min(image.height() - 1, row + 2); ++y)
                if (qRed(image.pixel(x, y)) > 200 && qGreen(image.pixel(x, y)) < 80 && qBlue(image.pixel(x, y)) < 80)
                    columns.insert(x);
        return columns;
    }

    QtWindowThread windowThread_;
};

TEST_F(GraphBuiltinsTest, ScriptDrawsIntoThePaneWindow) {
    GraphPane pane;
    pane.Graph()->ForceDrawMode(kDrawPlain);
    ShowPane(pane);

    Run("x = 0;\n"
        "f = 0;\n"
        "setformula(f, sin(x) * 3);\n"
        "drawgraph(f, \"x\", 16711680);\n"
        "w = getmaingraphwindow();\n"
        "setgraphscale(w, -10, 10, -5, 5);\n");
    ASSERT_TRUE(pane.Graph()->WaitUntilIdle(tvtest::kGenerousWait));
    QApplication::processEvents();
    // Points of setpoint last until the next full drawing, so they come
    // once the curve is drawn.
    Run("w = getmaingraphwindow();\n"
        "for (i = 0; i < 150; i = i + 1) { setpoint(w, i * 0.1 - 7.5, -4, 255); }\n"
        "setpoint(0, 1, 2, 255);\n");  // no window: nothing
    ASSERT_TRUE(pane.Graph()->WaitUntilIdle(tvtest::kGenerousWait));
    QApplication::processEvents();

    GraphWindow& w = *pane.Graph();
    ASSERT_EQ(w.GraphCount(), 1u);
    const std::shared_ptr<GraphItem> g = w.Graphs()[0];
    EXPECT_TRUE(g->active);
    EXPECT_TRUE(g->madeByScript);
    EXPECT_EQ(g->VariableName(), "x");
    EXPECT_EQ(g->colour, kBlue);
    EXPECT_EQ(w.XMin(), -10);
    EXPECT_EQ(w.XMax(), 10);
    EXPECT_GT(g->PointCount(), 100);
    // The curve's formula saw none of the run's variables: its values are 3 sin(x).
    for (const CoordItem* p : g->points) {
        const double x = p->x->GetDouble();
        ASSERT_NEAR(p->y->GetDouble(), 3 * std::sin(x), 1e-12) << x;
    }

    // Every point of the loop is in the picture: 150 points 0.1 apart over
    // a view 20 wide and 554 pixels across lie 2.77 pixels apart.
    const QImage picture = w.Picture();
    const int row = static_cast<int>(w.Scale().View().UnitToPixelY(-4));
    EXPECT_EQ(RedColumns(picture, row).size(), 150u);
    tvtest::SaveScreenshot(pane, QStringLiteral("graphs_builtins_pane"));

    // A range far beyond single precision draws, with the curve; one past
    // 1E+300 leaves the scale as it was.
    Run("w = getmaingraphwindow();\n"
        "x = 0;\n"
        "f = 0;\n"
        "setformula(f, x / 2);\n"
        "drawgraph(f, \"x\", 255);\n"
        "setgraphscale(w, -1e39, 1e39, 0, 0);\n");
    ASSERT_TRUE(w.WaitUntilIdle(tvtest::kGenerousWait));
    EXPECT_EQ(w.XMax(), 1e39);
    EXPECT_TRUE(std::isfinite(w.YMax()) && w.YMax() > 0);
    // y = x / 2 at x = 5E+38, to a few pixels.
    const tv::graphs::ViewRange view = w.Scale().View();
    const std::set<int> red = RedColumns(w.Picture(), static_cast<int>(view.UnitToPixelY(2.5e38)));
    const int column = static_cast<int>(view.UnitToPixelX(5e38));
    EXPECT_NE(red.lower_bound(column - 3), red.upper_bound(column + 3));
    Run("w = getmaingraphwindow();\n"
        "setgraphscale(w, -1e301, 1e301, 0, 0);\n");
    ASSERT_TRUE(w.WaitUntilIdle(tvtest::kGenerousWait));
    EXPECT_EQ(w.XMax(), 1e39);
}

TEST_F(GraphBuiltinsTest, WindowMadeByAScript) {
    GraphPane pane;
    pane.resize(600, 400);
    pane.show();
    const tv::platform::WindowId paneId = pane.Graph()->Id();
    ASSERT_NE(paneId, 0u);
    EXPECT_EQ(ScriptGraphWindowId(), paneId);

    Run("sw = createwindow(10, 10, 400, 300, 0);\n"
        "gw = creategraphwindow(sw, 10, 20, 200, 100);\n"
        "bad = creategraphwindow(5, 10, 20, 200, 100);\n"
        "x = 0;\n"
        "f = 0;\n"
        "setformula(f, x ^ 2 / 10);\n"
        "drawgraph(f, \"x\", 255);\n");

    const std::vector<tv::platform::WindowId> graphs =
        tv::platform::GetWindowRegistry().Ids(tv::platform::WindowKind::GraphWindow);
    ASSERT_EQ(graphs.size(), 2u);
    const tv::platform::WindowId made = graphs[1];
    GraphWindow* window = GraphWindow::FromId(made);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->WindowKind(), GraphWindow::Kind::Script);
    EXPECT_EQ(window->geometry(), QRect(10, 20, 200, 100));
    ASSERT_NE(window->parentWidget(), nullptr);
    // The script's window is the target of drawgraph and getmaingraphwindow
    // from now on; the pane's window stays the current one of the dialogs.
    EXPECT_EQ(ScriptGraphWindowId(), made);
    EXPECT_EQ(GraphWindow::Current(), pane.Graph());
    EXPECT_EQ(window->GraphCount(), 1u);
    EXPECT_EQ(pane.Graph()->GraphCount(), 0u);

    // Closing the script window takes its graph window along: no id stays
    // live, and drawgraph goes back to the pane's window.
    delete window->parentWidget();
    QApplication::processEvents();
    EXPECT_EQ(GraphWindow::FromId(made), nullptr);
    EXPECT_EQ(ScriptGraphWindowId(), paneId);
    Run("x = 0;\n"
        "f = 0;\n"
        "setformula(f, x);\n"
        "drawgraph(f, \"x\", 255);\n"
        "setpoint(gw, 1, 1, 255);\n");  // a variable of the old run: gone, nothing happens
    EXPECT_EQ(pane.Graph()->GraphCount(), 1u);
}

// A curve whose formula makes a window: the compute thread never waits for
// the window thread (which may be joining it), so the call gives nothing
// and the window can still be drawn and destroyed.
TEST_F(GraphBuiltinsTest, CurveFormulaCannotMakeWindows) {
    const size_t before = tv::platform::GetWindowRegistry().Ids(tv::platform::WindowKind::GraphWindow).size();
    {
        GraphPane pane;
        pane.Graph()->SetDrawSpacing(0ms);
        pane.resize(600, 400);
        pane.show();
        auto g = std::make_unique<GraphItem>();
        ASSERT_TRUE(g->SetFormulaText("creategraphwindow(getmaingraphwindow(), 0, 0, 50, 50)"));
        g->active = true;
        pane.Graph()->AppendGraph(std::move(g));
        EXPECT_TRUE(pane.Graph()->WaitUntilIdle(tvtest::kGenerousWait));
        QApplication::processEvents();
        EXPECT_EQ(tv::platform::GetWindowRegistry().Ids(tv::platform::WindowKind::GraphWindow).size(), before + 1);
    }
    EXPECT_EQ(tv::platform::GetWindowRegistry().Ids(tv::platform::WindowKind::GraphWindow).size(), before);
}


// A curve's variable named by a text holding a zero byte would be read up
// to that byte ("x" + zero + "y" the variable x): drawgraph refuses it with
// the run's warning, which shows the name as a script writes it, and draws
// nothing; the name without it draws.
TEST_F(GraphBuiltinsTest, AVariableNameHoldingAZeroByteDrawsNothing) {
    GraphPane pane;
    ShowPane(pane);
    Run("x = 0;\n"
        "f = 0;\n"
        "setformula(f, x / 2);\n"
        "drawgraph(f, \"x\\0y\", 255);\n"
        "drawgraph(\"x * 3\", \"x\" + \"\\0\", 255);\n"
        "drawgraph(f, \"x\", 255);\n");
    ASSERT_TRUE(pane.Graph()->WaitUntilIdle(tvtest::kGenerousWait));
    QApplication::processEvents();
    EXPECT_EQ(pane.Graph()->GraphCount(), 1u);
    CalcErrorList& errors = EngineCalcErrors();
    ASSERT_EQ(errors.WarningCount(), 2u);
    const char* names[] = {"x\\0y", "x\\0"};
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(errors.Warnings()[i].name.value_or(""), "drawgraph");
        EXPECT_EQ(errors.FormatWarning(i).rfind(std::string("The variable name \"") + names[i] +
                                                    "\" holds a zero byte and is refused",
                                                0),
                  0u)
            << errors.FormatWarning(i);
    }
}

// Arguments of a wrong subtype or kind: nothing is done and the result is
// the undefined number; getwindowid gives a window handle of a graph
// window only.
TEST_F(GraphBuiltinsTest, WrongSubtypesGiveNoValue) {
    GraphPane pane;
    ShowPane(pane);
    const double xMin = pane.Graph()->XMin();
    tv::platform::RecordingMessageSink sink;
    tv::platform::SetMessageSink(&sink);

    Run("sw = createwindow(10, 10, 300, 200, 0);\n"
        "q = setpoint(3, 4);\n"
        "w = getmaingraphwindow();\n"
        "x = 0;\n"
        "f = 0;\n"
        "setformula(f, x / 2);\n"
        "print(isset(creategraphwindow(q, 0, 0, 50, 50)), isset(creategraphwindow(sw, \"a\", 0, 50, 50)));\n"
        "print(isset(getwindowid(sw)), isset(getwindowid(q)), isset(getwindowid(w)));\n"
        "setgraphscale(q, -1, 1, -1, 1);\n"
        "setgraphscale(sw, -1, 1, -1, 1);\n"
        "setgraphscale(w, \"a\", 1, -1, 1);\n"
        "drawgraph(f, 5, 255);\n"
        "drawgraph(f, \"x\", \"red\");\n"
        "drawgraph(x, \"x\", 255);\n"
        "drawpoints(w, q, 0);\n"
        "setpoint(sw, 1, 1, 255);\n"
        "print(isset(drawgraph(f, \"x\", 255)), isset(setgraphscale(w, -2, 2, -1, 1)));\n");
    tv::platform::SetMessageSink(nullptr);
    ASSERT_TRUE(pane.Graph()->WaitUntilIdle(tvtest::kGenerousWait));
    QApplication::processEvents();

    std::vector<std::string> lines;
    for (const auto& m : sink.Messages())
        if (auto* p = m.PayloadAs<tv::platform::OutputTextPayload>()) lines.push_back(p->text);
    EXPECT_EQ(lines, (std::vector<std::string>{"00", "001", "00"}));
    // Only the last drawgraph and setgraphscale reached the window.
    EXPECT_EQ(pane.Graph()->GraphCount(), 1u);
    EXPECT_NE(xMin, -2);
    EXPECT_EQ(pane.Graph()->XMin(), -2);
    EXPECT_EQ(tv::platform::GetWindowRegistry().Ids(tv::platform::WindowKind::GraphWindow).size(), 1u);
}

}  // namespace
