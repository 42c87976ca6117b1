// Scale of a graph window: transforms and their inverses, the aspect rule,
// visibility and the mouse tools. Expected y ranges come from Python's
// single-precision arithmetic (struct-packed floats), the rest by hand.
#include <gtest/gtest.h>

#include <cmath>

#include "graphs/graphscale.h"

using tv::graphs::DragState;
using tv::graphs::GraphScale;
using tv::graphs::ViewRange;

namespace {

GraphScale Sized(int w, int h) {
    GraphScale s;
    s.width = w;
    s.height = h;
    s.DeriveYRange();
    return s;
}

TEST(GraphScale, AspectRuleDerivesTheYRange) {
    struct Case { int w, h; double xMin, xMax, centreY, yMin, yMax; };
    const Case cases[] = {
        {400, 300, -40, 40, 0, -30.0, 30.0},
        {640, 480, -40, 40, 0, -30.0, 30.0},
        {500, 300, -40, 40, 2.5, -21.5, 26.5},
        {300, 400, -40, 40, 0, -53.33333206176758, 53.33333206176758},
    };
    for (const Case& c : cases) {
        GraphScale s;
        s.width = c.w;
        s.height = c.h;
        s.xMin = c.xMin;
        s.xMax = c.xMax;
        s.centreY = c.centreY;
        s.yMin = -999;  // written directly: replaced
        s.yMax = 999;
        s.DeriveYRange();
        EXPECT_EQ(s.yMin, c.yMin) << c.w << "x" << c.h;
        EXPECT_EQ(s.yMax, c.yMax) << c.w << "x" << c.h;
    }
}

TEST(GraphScale, ResizingKeepsTheXRange) {
    GraphScale s = Sized(400, 300);
    s.width = 300;
    s.height = 400;
    s.DeriveYRange();
    EXPECT_EQ(s.xMin, -40);
    EXPECT_EQ(s.xMax, 40);
    EXPECT_NEAR(s.yMax, 53.3333, 1e-4);
}

TEST(GraphScale, TransformsAndTheirInverses) {
    const GraphScale s = Sized(400, 300);  // x -40..40, y -30..30
    const ViewRange v = s.View();
    struct Case { double x, y, px, py; };
    const Case cases[] = {
        {0, 0, 200, 150}, {-40, 30, 0, 0}, {40, -30, 400, 300}, {20, 15, 300, 75}, {-10, -7.5, 150, 187.5},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(v.UnitToPixelX(c.x), c.px);
        EXPECT_DOUBLE_EQ(v.UnitToPixelY(c.y), c.py);
        EXPECT_DOUBLE_EQ(v.PixelToUnitX(c.px), c.x);
        EXPECT_DOUBLE_EQ(v.PixelToUnitY(c.py), c.y);
    }
    EXPECT_DOUBLE_EQ(v.UnitsToPixelsX(8), 40);
    EXPECT_DOUBLE_EQ(v.UnitsToPixelsY(6), 30);
    for (double px = 0; px <= 400; px += 37.5) EXPECT_NEAR(v.UnitToPixelX(v.PixelToUnitX(px)), px, 1e-9);
    for (double py = 0; py <= 300; py += 12.25) EXPECT_NEAR(v.UnitToPixelY(v.PixelToUnitY(py)), py, 1e-9);
}

TEST(GraphScale, VisibilityIsOpenAtTheEdges) {
    const ViewRange v = Sized(400, 300).View();
    EXPECT_TRUE(v.IsVisible(0, 0));
    EXPECT_FALSE(v.IsVisible(-40, 0));  // pixel column 0
    EXPECT_FALSE(v.IsVisible(40, 0));
    EXPECT_FALSE(v.IsVisible(0, 30));   // pixel row 0
    EXPECT_FALSE(v.IsVisible(0, 31));
    EXPECT_FALSE(v.IsVisible(NAN, 0));
    EXPECT_FALSE(v.IsVisible(0, NAN));
    EXPECT_TRUE(v.IsVisible(39.9, -29.9));
    EXPECT_FALSE(v.IsVisible(nullptr));
    EXPECT_FALSE(ViewRange().IsVisible(0, 0));  // nothing computed
}

TEST(GraphScale, ZoomOutAndInAboutTheCentre) {
    GraphScale s = Sized(400, 300);
    s.ZoomOut();
    s.ZoomOut();
    EXPECT_EQ(s.xMin, -160);
    EXPECT_EQ(s.xMax, 160);
    s.ZoomIn();
    EXPECT_EQ(s.xMin, -80);
    EXPECT_EQ(s.xMax, 80);
    EXPECT_EQ(s.centreX, 0);

    // Off-centre ranges become symmetric about centre x.
    GraphScale t = Sized(400, 300);
    t.centreX = 5;
    t.xMin = -10;
    t.xMax = 30;  // width 40
    t.ZoomIn();
    EXPECT_EQ(t.xMin, -5);
    EXPECT_EQ(t.xMax, 15);
    t.ZoomOut();  // back to the first width, centred on centre x
    EXPECT_EQ(t.xMin, -15);
    EXPECT_EQ(t.xMax, 25);
}

TEST(GraphScale, RecentreKeepsTheWidth) {
    GraphScale s = Sized(400, 300);
    s.Recentre(200, 150);  // where the axes cross
    EXPECT_EQ(s.xMin, -40);
    EXPECT_EQ(s.xMax, 40);
    EXPECT_EQ(s.centreX, 0);
    EXPECT_EQ(s.centreY, 0);

    s.Recentre(300, 75);  // the unit point (20, 15)
    EXPECT_EQ(s.centreX, 20);
    EXPECT_EQ(s.centreY, 15);
    EXPECT_EQ(s.xMin, -20);
    EXPECT_EQ(s.xMax, 60);
}

TEST(GraphScale, DragFollowsTheMouse) {
    GraphScale s = Sized(400, 300);
    DragState drag;
    drag.Start(s, 100, 100);
    drag.MoveTo(s, 150, 100);  // 50 pixels right, no row moved: 10 units
    EXPECT_EQ(s.xMin, -30);
    EXPECT_EQ(s.xMax, 50);
    EXPECT_EQ(s.centreX, 10);
    EXPECT_EQ(s.centreY, 0);
    drag.MoveTo(s, 100, 120);  // from the saved start: back in x, 20 rows down
    EXPECT_EQ(s.xMin, -40);
    EXPECT_EQ(s.centreX, 0);
    EXPECT_EQ(s.centreY, -4);
}

TEST(GraphScale, ComputedRangeComparison) {
    GraphScale s = Sized(400, 300);
    EXPECT_TRUE(s.ViewDiffersFromComputed());  // nothing computed yet
    s.TakeViewAsComputed();
    EXPECT_FALSE(s.ViewDiffersFromComputed());
    EXPECT_EQ(s.computed.width, 400);
    s.xMax = 41;  // one bound is enough
    EXPECT_TRUE(s.ViewDiffersFromComputed());
    s.TakeViewAsComputed();
    s.ForgetComputed();
    EXPECT_TRUE(s.ViewDiffersFromComputed());
}

}  // namespace
