// The graph pane offscreen: layout, tool buttons, mouse tools, the
// coordinate text, and grabs of sin(x), x^2/10 and tan(x) in each of the
// three drawing modes (saved under build/screenshots).
#include <QApplication>
#include <QToolButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "../graphs_fixture.h"
#include "graphs/window/coordinfo.h"
#include "graphs/window/graphpane.h"
#include "graphs/window/graphwindow.h"
#include "qt_test_support.h"
#include "test_support.h"

using namespace tv::graphs;
using tv::graphs::GraphPane;
using namespace std::chrono_literals;

namespace {

class GraphPaneTest : public graphtest::EngineTest {
protected:
    void SetUpPane(GraphPane& pane, int mode) {
        pane.Graph()->ForceDrawMode(mode);
        pane.Graph()->SetDrawSpacing(0ms);
        pane.resize(600, 400);
    }
    void Settle(GraphPane& pane) {
        ASSERT_TRUE(pane.Graph()->WaitUntilIdle(tvtest::kGenerousWait));
        QApplication::processEvents();
    }
    // The pane shown with a graph area of 400 x 300 (5 pixels a unit of
    // the default scale), its drawing done.
    GraphWindow* ShowSmall(GraphPane& pane) {
        SetUpPane(pane, kDrawSmooth);
        pane.resize(446, 310);
        pane.show();
        Settle(pane);
        EXPECT_EQ(pane.Graph()->size(), QSize(400, 300));
        return pane.Graph();
    }
    int CheckedButtons(const GraphPane& pane) {
        int n = 0;
        for (int m = 0; m < 5; ++m) n += pane.ModeButton(m)->isChecked() ? 1 : 0;
        return n;
    }
};

TEST_F(GraphPaneTest, LayoutAfterTheFirstShowOnly) {
    GraphPane pane;
    pane.resize(300, 200);  // not shown yet: not laid out
    EXPECT_FALSE(pane.IsLaidOut());
    EXPECT_NE(pane.Graph()->geometry(), QRect(40, 10, 254, 190));
    SetUpPane(pane, kDrawSmooth);
    pane.show();
    EXPECT_TRUE(pane.IsLaidOut());
    EXPECT_EQ(pane.Graph()->geometry(), QRect(40, 10, 554, 390));
    EXPECT_EQ(pane.Strip()->geometry(), QRect(10, 360, 600, 40));
    for (int m = 0; m < 5; ++m) EXPECT_EQ(pane.ModeButton(m)->geometry(), QRect(5, 10 + 37 * m, 32, 32));
    pane.resize(700, 500);
    EXPECT_EQ(pane.Graph()->geometry(), QRect(40, 10, 654, 490));
    EXPECT_TRUE(pane.IsPaneWindow(pane.Graph()));
    EXPECT_TRUE(pane.IsPaneWindow(pane.ModeButton(3)));
    EXPECT_TRUE(pane.IsPaneWindow(pane.Strip()));
    EXPECT_FALSE(pane.IsPaneWindow(nullptr));
    EXPECT_EQ(pane.findChild<QWidget*>(QStringLiteral("1052")), pane.Graph());
    Settle(pane);
}

TEST_F(GraphPaneTest, ToolButtonsTickOneMode) {
    GraphPane pane;
    SetUpPane(pane, kDrawSmooth);
    pane.show();
    EXPECT_EQ(CheckedButtons(pane), 1);
    EXPECT_TRUE(pane.ModeButton(0)->isChecked());
    for (int m : {2, 4, 1, 3, 0}) {
        QTest::mouseClick(pane.ModeButton(m), Qt::LeftButton);
        EXPECT_EQ(CheckedButtons(pane), 1);
        EXPECT_TRUE(pane.ModeButton(m)->isChecked());
        EXPECT_EQ(pane.Graph()->ToolMode(), m);
    }
    Settle(pane);
    tvtest::SaveScreenshot(pane, QStringLiteral("graphs_pane_tools"));
}

TEST_F(GraphPaneTest, ZoomAndRecentreClicks) {
    GraphPane pane;
    SetUpPane(pane, kDrawSmooth);
    pane.show();
    Settle(pane);
    GraphWindow* w = pane.Graph();
    const QPoint somewhere(100, 80);
    pane.SetMode(kToolZoomOut);
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, somewhere);
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, somewhere);
    EXPECT_EQ(w->XMin(), -160);
    EXPECT_EQ(w->XMax(), 160);
    pane.SetMode(kToolZoomIn);
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, somewhere);
    EXPECT_EQ(w->XMin(), -80);
    EXPECT_EQ(w->XMax(), 80);
    EXPECT_EQ(w->Scale().centreX, 0);
    Settle(pane);

    pane.SetMode(kToolRecentre);
    const GraphScale before = w->Scale();
    const QPoint crossing(static_cast<int>(before.View().UnitToPixelX(0)), static_cast<int>(before.View().UnitToPixelY(0)));
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, crossing);
    EXPECT_NEAR(w->Scale().centreX, 0, 0.2);
    EXPECT_NEAR(w->XMax() - w->XMin(), 160, 1e-9);  // the width is kept
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(crossing.x() + 100, crossing.y()));
    EXPECT_NEAR(w->XMax() - w->XMin(), 160, 1e-9);
    EXPECT_GT(w->Scale().centreX, 20);
    Settle(pane);
}

TEST_F(GraphPaneTest, DragMovesTheViewWithTheMouse) {
    GraphPane pane;
    SetUpPane(pane, kDrawSmooth);
    pane.resize(446, 310);  // a graph area of 400 x 300: 5 pixels a unit
    pane.show();
    Settle(pane);
    GraphWindow* w = pane.Graph();
    pane.SetMode(kToolDrag);
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    QTest::mouseMove(w, QPoint(150, 100));
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, QPoint(150, 100));
    EXPECT_EQ(w->XMin(), -30);
    EXPECT_EQ(w->XMax(), 50);
    EXPECT_EQ(w->Scale().centreX, 10);
    EXPECT_EQ(w->Scale().centreY, 0);
    QTest::mouseMove(w, QPoint(200, 120));  // no button: no drag
    EXPECT_EQ(w->XMin(), -30);
    Settle(pane);
}

TEST_F(GraphPaneTest, CoordinateTextUnderTheMouse) {
    GraphPane pane;
    GraphWindow* w = ShowSmall(pane);
    EXPECT_EQ(w->CoordinateText(QPoint(200, 150)), QStringLiteral("X = 0, Y =  0"));
    EXPECT_EQ(w->CoordinateText(QPoint(0, 0)), QStringLiteral("X = -40, Y =  30"));
    QTest::mouseMove(w, QPoint(300, 75));
    QApplication::processEvents();
    EXPECT_EQ(pane.Strip()->Text(), QStringLiteral("X = 20, Y =  15"));
    EXPECT_EQ(pane.Strip()->TextPosition(), QPoint(10, 10));
    // The read-out has the digits that tell one pixel from the next and
    // no more: a pixel of a range 0 to 1 over 400 pixels spans 0.0025
    // (never the 40 digits of the double, 0.3250000000000000111...).
    struct Row {
        double xMin, xMax, centreY;
        QPoint pixel;
        const char* text;
    };
    const Row rows[] = {
        {0, 1, 0, {130, 0}, "X = 0.325, Y =  0.375"},
        {0, 1, 0, {133, 150}, "X = 0.333, Y =  0"},
        {-4e6, 4e6, 1e6, {1, 299}, "X = -3980000, Y =  -1980000"},
        // A pixel spans 2.5E+9 here: the last digit at the 10^9 place.
        {1e20, 1.00000001e20, 0, {200, 150}, "X = 1.000000005E+20, Y =  0"},
    };
    for (const Row& r : rows) {
        w->SetScale((r.xMin + r.xMax) / 2, r.centreY, 5, r.xMin, r.xMax);
        EXPECT_EQ(w->CoordinateText(r.pixel), QString::fromLatin1(r.text));
    }
}

// The read-out of the point under the mouse follows every change of the
// scale at once, with no mouse move: setgraphscale's ranges (from the
// script's thread too), a new window size, the zoom tools.
TEST_F(GraphPaneTest, CoordinateTextFollowsTheScaleWithoutAMouseMove) {
    GraphPane pane;
    GraphWindow* w = ShowSmall(pane);
    // (From elsewhere: a move to where the mouse already is moves nothing.)
    QTest::mouseMove(w, QPoint(50, 50));
    QTest::mouseMove(w, QPoint(300, 75));
    QApplication::processEvents();
    EXPECT_EQ(pane.Strip()->Text(), QStringLiteral("X = 20, Y =  15"));

    w->SetRanges(-80, 80, 0, 0);
    w->RedrawAxes();
    EXPECT_EQ(pane.Strip()->Text(), QStringLiteral("X = 40, Y =  30"));
    std::thread script([w] {
        w->SetRanges(-1e39, 1e39, 0, 0);
        w->RedrawAxes();
    });
    script.join();
    QApplication::processEvents();
    EXPECT_EQ(pane.Strip()->Text(), QStringLiteral("X = 5E+38, Y =  3.75E+38"));

    w->SetRanges(-80, 80, 0, 0);
    w->RedrawAxes();
    pane.resize(446, 410);  // 400 x 400: y from -80 to 80
    EXPECT_EQ(pane.Strip()->Text(), QStringLiteral("X = 40, Y =  50"));
    pane.SetMode(kToolZoomIn);
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(300, 75));
    EXPECT_EQ(pane.Strip()->Text(), QStringLiteral("X = 20, Y =  25"));
    pane.SetMode(kToolPointer);
    Settle(pane);
    EXPECT_EQ(pane.Strip()->TextPosition(), QPoint(10, 10));
}

TEST_F(GraphPaneTest, GrabsOfThreeCurvesInEachMode) {
    for (int mode : {kDrawPlain, kDrawSmooth, kDrawRasterSurface}) {
        GraphPane pane;
        SetUpPane(pane, mode);
        pane.resize(646, 490);  // a graph area of 600 x 480
        pane.Graph()->SetScale(0, 0, 5, -10, 10);
        struct Curve { const char* formula; RgbValue colour; double width; };
        const Curve curves[] = {
            {"sin(x)", MakeRgb(220, 0, 0), 2},
            {"x^2/10", MakeRgb(0, 120, 0), 2},
            {"tan(x)", MakeRgb(0, 0, 220), 1.5},
        };
        std::vector<std::unique_ptr<GraphItem>> list;
        for (const Curve& c : curves) {
            auto g = std::make_unique<GraphItem>();
            ASSERT_TRUE(g->SetFormulaText(c.formula));
            g->variable = "x";
            g->active = true;
            g->colour = c.colour;
            g->lineWidth = c.width;
            g->solid = 1;
            list.push_back(std::move(g));
        }
        pane.Graph()->SetGraphs(std::move(list));
        pane.show();
        Settle(pane);
        QTest::mouseMove(pane.Graph(), QPoint(450 + 10 * mode, 120));
        QApplication::processEvents();
        const QImage picture = pane.Graph()->Picture();
        ASSERT_EQ(picture.size(), QSize(600, 480));
        // sin(x) at x = pi/2: pixel column 300 + 1.5708 * 30 = 347, row 240 - 30 = 210.
        bool sinFound = false;
        for (int dy = -3; dy <= 3; ++dy) {
            const QColor c(picture.pixel(347, 210 + dy));
            sinFound = sinFound || (c.red() > 150 && c.green() < 100 && c.blue() < 100);
        }
        EXPECT_TRUE(sinFound) << "mode " << mode;
        // x^2/10 at x = 5: row 240 - 2.5 * 30 = 165, column 450.
        bool parabolaFound = false;
        for (int dy = -3; dy <= 3; ++dy) {
            const QColor c(picture.pixel(450, 165 + dy));
            parabolaFound = parabolaFound || (c.green() > 80 && c.red() < 100 && c.blue() < 100);
        }
        EXPECT_TRUE(parabolaFound) << "mode " << mode;
        for (const auto& g : pane.Graph()->Graphs()) EXPECT_GT(g->PointCount(), 500) << g->FormulaText();
        tvtest::SaveScreenshot(pane, QStringLiteral("graphs_pane_curves_mode%1").arg(mode));
    }
}

}  // namespace
