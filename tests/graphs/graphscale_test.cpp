// Scale of a graph window: transforms and their inverses, the aspect rule,
// visibility, the mouse tools and the limits of a scale that is drawn.
// Expected y ranges come from Python's doubles and its single-precision
// arithmetic (struct-packed floats), the rest by hand.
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
        // The half extent in single precision while it is a normal float...
        {400, 300, -1e38, 1e38, 0, -7.500000013744389e+37, 7.500000013744389e+37},
        // ... and in double precision past them: no infinite y range (a
        // blank page) beyond 3.4E+38, nor one that lost its digits below
        // 1.2E-38.
        {400, 300, -1e39, 1e39, 0, -7.499999776482588e+38, 7.499999776482588e+38},
        {300, 400, -1e300, 1e300, 5e299, -8.333333333333334e+299, 1.8333333333333334e+300},
        {400, 300, -1e-38, 1e-38, 0, -7.499999776482588e-39, 7.499999776482588e-39},
        {400, 300, -1e-300, 1e-300, 0, -7.49999977648259e-301, 7.49999977648259e-301},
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

// Transforms of the widest and the narrowest scale stay finite and are
// still each other's inverses.
TEST(GraphScale, TransformsOfWideAndTinyScales) {
    for (double end : {1e39, 1e300, 1e-20, 1e-300}) {
        SCOPED_TRACE(end);
        for (const auto& [w, h] : {std::pair{400, 300}, {1, 10000}, {10000, 1}}) {
            GraphScale s = Sized(w, h);
            s.xMin = -end;
            s.xMax = end;
            s.centreY = end;
            s.DeriveYRange();
            const ViewRange v = s.View();
            ASSERT_TRUE(std::isfinite(v.yMin) && std::isfinite(v.yMax)) << w << "x" << h;
            EXPECT_DOUBLE_EQ(v.UnitToPixelX(end / 2), 0.75 * w);
            EXPECT_NEAR(v.UnitToPixelY(s.centreY), h / 2.0, 1e-6 * h);
            EXPECT_NEAR(v.UnitToPixelY(v.yMin), h, 1e-6 * h);
            EXPECT_DOUBLE_EQ(v.PixelToUnitX(0.75 * w), end / 2);
            EXPECT_NEAR(v.PixelToUnitY(0) / v.yMax, 1, 1e-12);
            EXPECT_GT(v.UnitsToPixelsX(end), 0);
            EXPECT_TRUE(std::isfinite(v.UnitsToPixelsY(end)));
        }
    }
}

using tv::graphs::ScaleLimit;

TEST(GraphScale, WhatAScaleFitsWithin) {
    struct Case {
        double xMin, xMax, centreY, divisions;
        ScaleLimit limit;
    };
    const Case cases[] = {
        {-40, 40, 0, 5, ScaleLimit::kNone},
        {-1e300, 1e300, 1e300, 5, ScaleLimit::kNone},
        {-1e300, 1e300, -1e300, 5, ScaleLimit::kNone},
        {-1e-300, 1e-300, 0, 5, ScaleLimit::kNone},
        {-1.01e300, 0, 0, 5, ScaleLimit::kLarge},  // an end past the largest value
        {0, 1e301, 0, 5, ScaleLimit::kLarge},
        {-1, 1, 2e300, 5, ScaleLimit::kLarge},  // centre y past it
        {-1e308, 1e308, 0, 5, ScaleLimit::kLarge},  // the span is no double at all
        {0, 9e-301, 0, 5, ScaleLimit::kNarrow},  // narrower than 1E-300
        {0, 1e-300, 0, 5, ScaleLimit::kNone},
        {40, -40, 0, 5, ScaleLimit::kNoRange},
        {5, 5, 0, 5, ScaleLimit::kNoRange},
        {-40, 40, 0, 0, ScaleLimit::kNoRange},
        {NAN, 1, 0, 5, ScaleLimit::kNoRange},
        {-INFINITY, 1, 0, 5, ScaleLimit::kNoRange},
        {-1, 1, NAN, 5, ScaleLimit::kNoRange},
        // A grid finer than 10^4 units in the last place of the largest
        // value (Python: math.ulp(1e15) * 1e4 == 1250.0, math.ulp(1.0) *
        // 1e4 == 2.220446049250313e-12, math.ulp(3e9) * 1e4 ==
        // 0.00476837158203125).
        {1e15, 1000000000000001, 0, 7, ScaleLimit::kUnresolved},  // a step of 1/14
        {1e15, 1000000000017500, 0, 7, ScaleLimit::kNone},         // 1250
        {1e15, 1000000000017499, 0, 7, ScaleLimit::kUnresolved},   // 1249.93
        {1e15, 1000000000017500, 0, 8, ScaleLimit::kUnresolved},   // 1093.75
        {1, 1.000000000000001, 0, 1, ScaleLimit::kUnresolved},
        {1, 1.0000000001, 0, 7, ScaleLimit::kNone},
        {-1, 1, 1e15, 5, ScaleLimit::kUnresolved},  // the y axis's values
        {-1, 1, 1e9, 5, ScaleLimit::kNone},
        {-3000000000.035, -3000000000, 0, 3, ScaleLimit::kNone},  // 0.00583
        {-3000000000.035, -3000000000, 0, 4, ScaleLimit::kUnresolved},  // 0.004375
    };
    for (const Case& c : cases) {
        const double centreX = (c.xMin + c.xMax) / 2;
        EXPECT_EQ(tv::graphs::CheckScale(c.xMin, c.xMax, centreX, c.centreY, c.divisions), c.limit)
            << c.xMin << " " << c.xMax << " " << c.centreY << " " << c.divisions;
        EXPECT_EQ(tv::graphs::ScaleFits(c.xMin, c.xMax, centreX, c.centreY, c.divisions), c.limit == ScaleLimit::kNone);
    }
    // The least step and the narrowest span of 7 divisions against
    // Python's math.ulp: 10^4 units in the last place of the magnitude,
    // and 14 such steps at the magnitude the span itself reaches.
    EXPECT_EQ(tv::graphs::LeastGridStep(1e15), 1250.0);
    EXPECT_EQ(tv::graphs::LeastGridStep(1.0), 2.220446049250313e-12);
    EXPECT_EQ(tv::graphs::LeastGridStep(1e-300), 1.65780921169e-312);
    EXPECT_EQ(tv::graphs::LeastGridStep(1e300), 1.487016908477783e+288);
    EXPECT_EQ(tv::graphs::NarrowestResolvedSpan(1e15, 7), 17500.0);
    // 2^52 - 1 lies a binade below 2^52, where a unit doubles.
    EXPECT_EQ(tv::graphs::NarrowestResolvedSpan(4503599627370495.0, 1), 20000.0);
}

// The mouse tools stop at the limits: a zoom, recentre or drag that would
// leave them keeps the scale as it is and says which limit it met.
TEST(GraphScale, ToolsKeepTheScaleAtItsLimits) {
    GraphScale wide = Sized(400, 300);
    wide.xMin = -6e299;
    wide.xMax = 6e299;
    EXPECT_EQ(wide.ZoomOut().limit, ScaleLimit::kLarge);  // to +-1.2E+300: beyond
    EXPECT_EQ(wide.xMin, -6e299);
    EXPECT_EQ(wide.xMax, 6e299);
    EXPECT_TRUE(wide.ZoomIn().Taken());
    EXPECT_EQ(wide.xMax, 3e299);

    GraphScale narrow = Sized(400, 300);
    narrow.xMin = -1e-300;
    narrow.xMax = 1e-300;
    EXPECT_TRUE(narrow.ZoomIn().Taken());  // to a span of 1E-300: still drawn
    EXPECT_EQ(narrow.xMax - narrow.xMin, 1e-300);
    const tv::graphs::ScaleAttempt refused = narrow.ZoomIn();  // to 5E-301: kept
    EXPECT_EQ(refused.limit, ScaleLimit::kNarrow);
    EXPECT_EQ(refused.xMax - refused.xMin, 5e-301);  // what was tried
    EXPECT_EQ(narrow.xMax - narrow.xMin, 1e-300);

    // At 1E+15 with 5 divisions a step is at least 1250: a range of 2E+4
    // halves once to 1E+4 (a step of 1000) only if that still holds.
    GraphScale large = Sized(400, 300);
    large.xMin = 1e15 - 2e4;
    large.xMax = 1e15 + 2e4;
    large.centreX = 1e15;
    EXPECT_TRUE(large.ZoomIn().Taken());  // a span of 2E+4, a step of 2000
    EXPECT_EQ(large.xMax - large.xMin, 2e4);
    EXPECT_EQ(large.ZoomIn().limit, ScaleLimit::kUnresolved);  // 1E+4, a step of 1000
    EXPECT_EQ(large.xMax - large.xMin, 2e4);

    GraphScale edge = Sized(400, 300);
    edge.xMin = 8e299;
    edge.xMax = 1e300;
    edge.centreX = 9e299;
    EXPECT_EQ(edge.Recentre(300, 150).limit, ScaleLimit::kLarge);  // to the right by a quarter of the width
    EXPECT_EQ(edge.xMax, 1e300);
    EXPECT_EQ(edge.centreX, 9e299);
    DragState drag;
    drag.Start(edge, 100, 150);
    EXPECT_EQ(drag.MoveTo(edge, 300, 150).limit, ScaleLimit::kLarge);  // the view moves right, past 1E+300
    EXPECT_EQ(edge.xMax, 1e300);
    EXPECT_TRUE(drag.MoveTo(edge, 50, 150).Taken());  // leftwards it may
    EXPECT_LT(edge.xMax, 1e300);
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
