// The graph window offscreen: what each back end draws (pixels counted in
// the picture), the command queue under a script thread, the compute thread
// and its end, the current window, and the slots of the graph threads.
#include <QApplication>
#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>

#include "../graphs_fixture.h"
#include "../held_evaluators.h"
#include "../label_ink.h"
#include "settings/optionscontainer.h"
#include "foundation/threadlock.h"
#include "graphs/window/coordinfo.h"
#include "graphs/window/graphpane.h"
#include "graphs/graphthreads.h"
#include "graphs/window/graphwindow.h"
#include "graphs/pointevaluator.h"
#include "numbers/coordmatrix.h"
#include "numbers/xnumber.h"
#include "platform/messaging.h"
#include "qt_test_support.h"
#include "test_support.h"

using namespace tv::graphs;
using namespace std::chrono_literals;

namespace {

constexpr RgbValue kRed = MakeRgb(255, 0, 0);

bool IsRed(QRgb c) { return qRed(c) > 200 && qGreen(c) < 80 && qBlue(c) < 80; }

// How many pixels of the column are red.
int RedRun(const QImage& image, int column) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y) n += IsRed(image.pixel(column, y)) ? 1 : 0;
    return n;
}

// The font the labels of a mode are drawn in at a client height: the
// raster surface writes in the face of the option ScriptFont.
QFont LabelFontOfMode(int mode, int height) {
    QFont font = graphtest::LabelFontOf(height, mode == kDrawPlain);
    if (mode == kDrawRasterSurface) {
        const OptionsFont& script = AppOptions().ScriptFont;
        if (!script.FaceName().empty()) font.setFamily(QString::fromStdU16String(script.FaceName()));
        if (script.lfWeight > 0) font.setWeight(static_cast<QFont::Weight>(script.lfWeight));
        font.setItalic(script.lfItalic != 0);
    }
    return font;
}

class GraphWindowTest : public graphtest::EngineTest {
protected:
    // A window made by a script: 400 x 300, shown, drawing at once.
    std::unique_ptr<GraphWindow> ScriptWindow(int mode) {
        auto w = std::make_unique<GraphWindow>(nullptr, GraphWindow::Kind::Script);
        w->ForceDrawMode(mode);
        w->SetDrawSpacing(0ms);
        w->resize(400, 300);
        return w;
    }
    void ShowAndSettle(GraphWindow& w) {
        w.show();
        ASSERT_TRUE(w.WaitUntilIdle(tvtest::kGenerousWait));
        QApplication::processEvents();
    }
};

TEST_F(GraphWindowTest, RedWidthThreeCurveIsThreePixelsWide) {
    for (int mode : {kDrawPlain, kDrawSmooth, kDrawRasterSurface}) {
        auto w = ScriptWindow(mode);
        auto g = std::make_unique<GraphItem>();
        ASSERT_TRUE(g->SetFormulaText("7.5"));
        g->active = true;
        g->colour = kRed;
        g->lineWidth = 3;
        g->solid = 1;
        w->AppendGraph(std::move(g));
        ShowAndSettle(*w);
        const QImage picture = w->Picture();
        ASSERT_EQ(picture.size(), QSize(400, 300)) << mode;
        for (int column : {50, 120, 333}) {
            const int run = RedRun(picture, column);
            EXPECT_GE(run, 2) << "mode " << mode << " column " << column;
            EXPECT_LE(run, 4) << "mode " << mode << " column " << column;
        }
        // The line lies at y = 7.5 units: row 150 - 7.5 * 5 = 112.5.
        int firstRed = -1;
        for (int y = 0; y < 300 && firstRed < 0; ++y)
            if (IsRed(picture.pixel(200, y))) firstRed = y;
        EXPECT_NEAR(firstRed, 111, 2) << mode;
        tvtest::SaveScreenshot(*w, QStringLiteral("graphs_red_width3_mode%1").arg(mode));
    }
}

TEST_F(GraphWindowTest, NewWindowShowsAxesOnly) {
    auto w = ScriptWindow(kDrawSmooth);
    ShowAndSettle(*w);
    const QImage picture = w->Picture();
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(QColor(picture.pixel(200, 150)), QColor(Qt::black));  // centre mark
    EXPECT_EQ(QColor(picture.pixel(5, 150)).lightness(), 0);       // x axis
    EXPECT_EQ(QColor(picture.pixel(3, 3)), QColor(Qt::white));
    EXPECT_EQ(w->XMin(), -40);
    EXPECT_EQ(w->YMax(), 30);  // derived at the drawing
}

// Every back end fits the labels in its own font, as the picture shows
// them: each label, drawn alone where the window says it drew it, is found
// in the picture, and nothing else touches its ink (no other label, no
// axis, no tick), also where 7 divisions of a range of 160 crowd them at
// 400 x 300 (and a tick of the y axis crosses the row of x labels). The
// labels kept read ticks a step apart.
TEST_F(GraphWindowTest, EachBackEndDrawsItsLabelsApart) {
    for (int mode : {kDrawPlain, kDrawSmooth, kDrawRasterSurface}) {
        SCOPED_TRACE(mode);
        auto w = ScriptWindow(mode);
        w->SetScale(0, 0, 7, -80, 80);
        ShowAndSettle(*w);
        const std::vector<AxisLabel> labels = w->DrawnLabels();
        ASSERT_GE(labels.size(), 4u);
        const QImage picture = w->Picture();
        graphtest::ExpectLabelsStandApart(picture, labels, LabelFontOfMode(mode, 300),
                                          mode != kDrawPlain);
        for (const AxisLabel& l : labels) {
            // 80 / 7 a step (Python: 80/7 = 11.428571...), read at one
            // decimal.
            const QString text = QString::fromStdU16String(l.text);
            const double ticks = text.toDouble() / (80.0 / 7);
            EXPECT_NEAR(ticks, std::round(ticks), 0.05 / (80.0 / 7) + 1e-9) << text.toStdString();
        }
        tvtest::SaveScreenshot(*w, QStringLiteral("graphs_labels_apart_mode%1").arg(mode));
    }
}

// Ranges far beyond single precision (where the y range was once infinite
// and the page blank) and tiny ones draw axes, grid, labels and the curve
// in every back end, with the labels clear of the axes and of each other
// as the picture shows them.
TEST_F(GraphWindowTest, WideAndTinyRangesDrawInEachBackEnd) {
    struct Range {
        double end;
        const char* name;
        int longest;  // characters of the longest label ("-8E+299")
    };
    const Range ranges[] = {
        {1e39, "1e39", 6}, {1e300, "1e300", 7}, {1e-20, "1e-20", 6}, {1e-300, "1e-300", 7}, {40, "40", 3},
    };
    for (int mode : {kDrawPlain, kDrawSmooth, kDrawRasterSurface}) {
        for (const Range& r : ranges) {
            SCOPED_TRACE(std::string("mode ") + std::to_string(mode) + " range " + r.name);
            auto w = ScriptWindow(mode);
            w->SetScale(0, 0, 5, -r.end, r.end);
            ASSERT_EQ(w->XMax(), r.end);
            auto g = std::make_unique<GraphItem>();
            ASSERT_TRUE(g->SetFormulaText("x/2"));
            g->active = true;
            g->colour = kRed;
            g->lineWidth = 2;
            g->solid = 1;
            w->AppendGraph(std::move(g));
            ShowAndSettle(*w);
            const QImage picture = w->Picture();
            ASSERT_EQ(picture.size(), QSize(400, 300));
            // The axes cross in the middle; the curve y = x / 2 passes a
            // quarter of the width right of it, 50 rows up.
            EXPECT_LT(QColor(picture.pixel(13, 150)).lightness(), 60);
            EXPECT_LT(QColor(picture.pixel(200, 13)).lightness(), 60);
            int red = 0;
            for (int y = 95; y <= 105; ++y) red += IsRed(picture.pixel(300, y)) ? 1 : 0;
            EXPECT_GE(red, 1);
            EXPECT_GE(RedRun(picture, 80) + RedRun(picture, 120), 2);
            const std::vector<AxisLabel> labels = w->DrawnLabels();
            ASSERT_GE(labels.size(), 6u);
            const double step = r.end / 5;
            int right = 0;
            for (const AxisLabel& l : labels) {
                const std::string text = QString::fromStdU16String(l.text).toStdString();
                right += !l.onYAxis && l.step > 0 ? 1 : 0;
                // A few characters that read a multiple of the step (the
                // ticks lie at multiples of end / 5 both ways) within a
                // hundredth of a step.
                EXPECT_LE(text.size(), static_cast<size_t>(r.longest)) << text;
                const double ticks = std::strtod(text.c_str(), nullptr) / step;
                EXPECT_NEAR(ticks, std::round(ticks), 0.01) << text;
            }
            // The curve is drawn over the labels it passes: a little of a
            // label's ink may be red.
            graphtest::ExpectLabelsStandApart(picture, labels, LabelFontOfMode(mode, 300),
                                              mode != kDrawPlain, 0.7);
            EXPECT_GE(right, 2);
            if (r.end == 1e39 || mode == kDrawSmooth)
                tvtest::SaveScreenshot(*w, QStringLiteral("graphs_range_%1_mode%2").arg(QString::fromLatin1(r.name)).arg(mode));
        }
    }
}

TEST_F(GraphWindowTest, SetPointInALoopLosesNoPoint) {
    auto w = ScriptWindow(kDrawPlain);
    ShowAndSettle(*w);
    // A script thread sets 200 points in a row.
    std::thread script([&] {
        for (int i = 0; i < 200; ++i) {
            XNumber x, y;
            x.SetDouble(-39.5 + 0.35 * i);
            y.SetDouble(-20 + 0.2 * i);
            CoordItem p(x, y);
            w->SetPixelAt(p, kRed);
        }
    });
    script.join();
    ASSERT_TRUE(w->WaitUntilIdle(tvtest::kGenerousWait));
    const QImage picture = w->Picture();
    std::set<std::pair<int, int>> red;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (IsRed(picture.pixel(x, y))) red.insert({x, y});
    EXPECT_EQ(red.size(), 200u);
}

TEST_F(GraphWindowTest, CoordinateMatrixAsPointsAndPolyline) {
    auto w = ScriptWindow(kDrawSmooth);
    ShowAndSettle(*w);
    CoordMatrix m;
    XNumber from, to, step;
    from.SetDouble(-30);
    to.SetDouble(30);
    step.SetDouble(10);
    m.AddSeries(from, to, step);
    for (double x = -30; x <= 30; x += 10) {
        XNumber xn, yn;
        xn.SetDouble(x);
        yn.SetDouble(x / 2);
        m.AddPoint(xn, yn);
    }
    w->DrawCoordMatrix(&m, kRed, 1);
    ASSERT_TRUE(w->WaitUntilIdle(tvtest::kGenerousWait));
    QImage picture = w->Picture();
    // The polyline passes (0, 0) and (20, 10): pixels (200, 150) and (300, 100).
    EXPECT_TRUE(IsRed(picture.pixel(250, 125)) || IsRed(picture.pixel(250, 124)) || IsRed(picture.pixel(250, 126)));
    w->DrawCoordMatrix(nullptr, kRed, 1);  // nothing to draw, nothing queued
    EXPECT_TRUE(w->QueuedCommands().empty());
}

TEST_F(GraphWindowTest, CommandsWaitWhileHidden) {
    auto w = ScriptWindow(kDrawSmooth);
    ShowAndSettle(*w);
    auto other = ScriptWindow(kDrawSmooth);  // never shown
    w->hide();
    w->PostCommand(kCommandUpdate);
    w->PostCommand(kCommandUpdate);
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(w->QueuedCommands(), std::vector<int32_t>{kCommandUpdate});
    EXPECT_TRUE(other->QueuedCommands().empty());  // each window has its own queue
    w->show();
    EXPECT_TRUE(w->WaitUntilIdle(tvtest::kGenerousWait));
}

// The window goes while its pass is held at a point: the destruction
// cancels the pass there and joins the compute thread.
TEST_F(GraphWindowTest, DestroyStopsAndJoinsTheComputeThread) {
    graphtest::HeldEvaluators held(20);
    {
        auto w = ScriptWindow(kDrawSmooth);
        w->SetEvaluators(&held);
        auto g = std::make_unique<GraphItem>();
        ASSERT_TRUE(g->SetFormulaText("sin(x)"));
        g->active = true;
        std::vector<std::unique_ptr<GraphItem>> list;
        list.push_back(std::move(g));
        w->SetGraphs(std::move(list));
        w->show();
        ASSERT_TRUE(held.WaitHolding());
        ASSERT_TRUE(w->IsComputing());
        w.reset();  // cancels the held point and joins
    }
    EXPECT_TRUE(held.cancelled.IsOpen());
    EXPECT_EQ(held.heldCalls.load(), 20);  // nothing evaluated after the cancel
}

// Each progress report is a line of its own, 10 pixels below the one
// before. The pass is paced point by point on a clock of the test's own: a
// point evaluated after the progress interval has passed on that clock
// reports, and the test looks at each line.
std::atomic<uint64_t> g_progressClockMs{0};
uint64_t ProgressClockMs() { return g_progressClockMs.load(); }

TEST_F(GraphWindowTest, ProgressLinesAndTheMouseText) {
    graphtest::PacedEvaluators paced;
    tv::graphs::GraphPane pane;
    pane.resize(600, 400);
    GraphWindow* w = pane.Graph();
    w->ForceDrawMode(kDrawSmooth);
    w->SetDrawSpacing(0ms);
    constexpr int kIntervalMs = 200;
    w->SetProgressInterval(kIntervalMs);
    w->SetProgressClock(&ProgressClockMs);
    w->SetEvaluators(&paced);
    auto g = std::make_unique<GraphItem>();
    ASSERT_TRUE(g->SetFormulaText("sin(x)"));
    g->active = true;
    w->AppendGraph(std::move(g));
    pane.show();
    std::vector<int> ys;
    auto newLine = [&] {
        QApplication::processEvents();
        const int y = pane.Strip()->TextPosition().y();
        return !pane.Strip()->Text().isEmpty() && (ys.empty() || ys.back() != y);
    };
    for (int line = 0; line < 3; ++line) {
        // A point reports when the interval has passed since the last
        // report (or the start of the pass). The clock moves past the
        // interval before each waiting point is let go, so the next point
        // evaluated reports however slowly the window's events or the pass
        // run. A report made while the last one is not shown yet is
        // dropped, so each line seen is one report.
        const auto until = std::chrono::steady_clock::now() + tvtest::kGenerousWait;
        while (!newLine()) {
            ASSERT_LT(std::chrono::steady_clock::now(), until) << line;
            if (paced.PointWaiting()) {
                g_progressClockMs += kIntervalMs + 1;
                ASSERT_TRUE(paced.Allow(1)) << line;
            }
        }
        ys.push_back(pane.Strip()->TextPosition().y());
    }
    EXPECT_EQ(ys[1] - ys[0], 10);
    EXPECT_TRUE(pane.Strip()->Text().startsWith(QStringLiteral("X = ")));
    EXPECT_GT(pane.Strip()->Progress(), 0);
    tvtest::SaveScreenshot(pane, QStringLiteral("graphs_pane_progress"));
    w->SetClosing();
}

TEST_F(GraphWindowTest, CurrentWindowAndThreadSlots) {
    MainLock.Init(8);
    {
        auto pane = std::make_unique<tv::graphs::GraphPane>();
        GraphWindow* paneWindow = pane->Graph();
        EXPECT_EQ(GraphWindow::Current(), paneWindow);
        EXPECT_EQ(MainLock.GetSlotThread(kQueueThreadSlot), paneWindow->QueueThreadId());
        // A window made by a script neither becomes current nor takes slots.
        std::unique_ptr<GraphWindow> script(GraphWindow::CreateScriptWindow(nullptr, QRect(10, 10, 200, 150)));
        EXPECT_EQ(GraphWindow::Current(), paneWindow);
        ASSERT_TRUE(script->WaitUntilIdle(tvtest::kGenerousWait));
        EXPECT_EQ(script->Picture().size(), QSize(200, 150));
        EXPECT_EQ(MainLock.GetSlotThread(kQueueThreadSlot), paneWindow->QueueThreadId());
        EXPECT_GE(script->QueueThreadStackSize(), 8 * kMiB);
        script.reset();
        pane.reset();
        EXPECT_EQ(GraphWindow::Current(), nullptr);  // nothing points to a destroyed window
        EXPECT_EQ(MainLock.GetSlotThread(kQueueThreadSlot), 0u);
    }
}

TEST_F(GraphWindowTest, DeleteCommandRemovesOnlyScriptGraphs) {
    auto w = ScriptWindow(kDrawSmooth);
    std::vector<std::unique_ptr<GraphItem>> list;
    for (bool byScript : {false, true, true}) {
        auto g = std::make_unique<GraphItem>();
        ASSERT_TRUE(g->SetFormulaText("x"));
        g->active = true;
        g->madeByScript = byScript;
        list.push_back(std::move(g));
    }
    w->SetGraphs(std::move(list));
    ShowAndSettle(*w);
    w->ClearGraphs();
    ASSERT_TRUE(w->WaitUntilIdle(tvtest::kGenerousWait));
    ASSERT_EQ(w->GraphCount(), 1u);
    EXPECT_FALSE(w->Graphs()[0]->madeByScript);
    // The constructor's copies carry settings and formulas, no points.
    auto copies = w->CopyGraphs();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0]->FormulaText(), "x");
    EXPECT_EQ(copies[0]->PointCount(), 0);
    EXPECT_GT(w->Graphs()[0]->PointCount(), 100);
}

TEST_F(GraphWindowTest, EvaluationFailuresAreShownOnTheWindowThread) {
    tv::platform::RecordingMessageBoxService boxes;
    tv::platform::SetMessageBoxService(&boxes);
    const tvtest::AtScopeEnd unset([] { tv::platform::SetMessageBoxService(nullptr); });
    class Failing : public PointEvaluatorFactory {
        class F : public PointEvaluator {
            std::unique_ptr<XNumber> Evaluate(const XNumber&) override { throw std::runtime_error("no value here"); }
        };
        std::unique_ptr<PointEvaluator> Make(const GraphItem&, const std::atomic<bool>&) override {
            return std::make_unique<F>();
        }
    } failing;
    auto w = ScriptWindow(kDrawSmooth);
    w->SetEvaluators(&failing);
    auto g = std::make_unique<GraphItem>();
    g->active = true;
    w->AppendGraph(std::move(g));
    ShowAndSettle(*w);
    QApplication::processEvents();
    const auto shown = boxes.Boxes();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown[0].caption, u"Painting Error");
    EXPECT_EQ(shown[0].text, u"no value here");
}

}  // namespace
