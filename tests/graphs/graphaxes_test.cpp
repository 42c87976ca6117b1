// The axes plan as a pure function: steps, counts, ticks, grid lines and
// label texts (expected values worked by hand from the drawing rules).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "graphs/graphaxes.h"
#include "graphs_fixture.h"
#include "platform/codepage.h"

using namespace tv::graphs;

namespace {

std::string U8(const std::u16string& s) { return tv::platform::Utf16ToUtf8(s); }

GraphScale Sized(int w, int h) {
    GraphScale s;
    s.width = w;
    s.height = h;
    return s;
}

// Label texts in plan order for the labels of the x axis (on its row) or
// of the y axis (on its column).
std::vector<std::string> XLabels(const AxesPlan& plan) {
    std::vector<std::string> out;
    for (const AxisLabel& l : plan.labels)
        if (!l.onYAxis) {
            EXPECT_EQ(l.y, plan.cy + kXLabelOffset);
            out.push_back(U8(l.text));
        }
    return out;
}
std::vector<std::string> YLabels(const AxesPlan& plan) {
    std::vector<std::string> out;
    for (const AxisLabel& l : plan.labels)
        if (l.onYAxis) {
            EXPECT_EQ(l.x, plan.cx - kYLabelOffset);
            out.push_back(U8(l.text));
        }
    return out;
}

using Texts = std::vector<std::string>;

TEST(AxesPlan, DefaultScale) {
    GraphScale s = Sized(400, 300);
    const AxesPlan plan = PlanAxes(s);
    EXPECT_EQ(plan.xStep, 8);
    // A unit is as many pixels up as across: the y axis takes the x step.
    EXPECT_EQ(plan.yStep, 8);
    EXPECT_EQ(s.xStep, 8);  // written back into the scale
    EXPECT_EQ(s.yMin, -30);
    EXPECT_EQ(plan.cx, 200);
    EXPECT_EQ(plan.cy, 150);
    EXPECT_EQ(plan.nx, 25);
    EXPECT_EQ(plan.ny, 18);
    EXPECT_EQ(plan.labelRoom, 36);
    EXPECT_FLOAT_EQ(plan.labelPointSize, 300.0f / 506.0f * 14.0f);
    // The crossing's values first, then each side.
    EXPECT_EQ(XLabels(plan), (Texts{"0", "8", "16", "24", "32", "-8", "-16", "-24", "-32"}));
    EXPECT_EQ(YLabels(plan), (Texts{"0", "8", "16", "24", "-8", "-16", "-24"}));
    EXPECT_EQ(plan.ticks.size(), 14u);
    // 19 minor lines on each half of the x axis, 14 on each half of the y
    // axis (every 2 up to 28, inside 30).
    EXPECT_EQ(plan.gridLines.size(), 66u);
    // The crossing's x label starts right of the y axis, not on it.
    EXPECT_TRUE(plan.labels[0].besideAxis);
    EXPECT_DOUBLE_EQ(plan.labels[0].x, 200 + kCrossingLabelGap);
    EXPECT_DOUBLE_EQ(plan.labels[0].y, 170);
    // The first label of each side is marked, and labels sit on their ticks.
    EXPECT_TRUE(plan.labels[2].first);
    EXPECT_FALSE(plan.labels[3].first);
    EXPECT_FALSE(plan.labels[2].besideAxis);
    EXPECT_DOUBLE_EQ(plan.labels[2].x, 240);
    EXPECT_DOUBLE_EQ(plan.labels[2].y, 170);
    EXPECT_DOUBLE_EQ(plan.xAxis.y1, 150);
    EXPECT_DOUBLE_EQ(plan.yAxis.x1, 200);
}

TEST(AxesPlan, StepsRoundUpAtTheThirdDecimal) {
    EXPECT_DOUBLE_EQ(MajorStep(1, 3), 0.167);
    EXPECT_DOUBLE_EQ(MajorStep(80, 5), 8);
    EXPECT_DOUBLE_EQ(MajorStep(0.3, 5), 0.03);   // no step up from binary noise
    EXPECT_DOUBLE_EQ(MajorStep(0.07, 1), 0.035);
    EXPECT_DOUBLE_EQ(MajorStep(0.0701, 1), 0.036);

    GraphScale s = Sized(400, 300);
    s.xMin = -0.5;
    s.xMax = 0.5;
    s.divisions = 3;
    const AxesPlan plan = PlanAxes(s);
    EXPECT_DOUBLE_EQ(plan.xStep, 0.167);
    EXPECT_EQ(XLabels(plan), (Texts{"0", "0.167", "0.334", "-0.167", "-0.334"}));
}

TEST(AxesPlan, LabelsOfSmallStepsReadTheirDecimals) {
    GraphScale s = Sized(400, 300);
    s.xMin = -1;
    s.xMax = 1;
    s.divisions = 10;  // step 0.1
    const AxesPlan plan = PlanAxes(s);
    EXPECT_EQ(XLabels(plan), (Texts{"0", "0.1", "0.2", "0.3", "0.4", "0.5", "0.6", "0.7", "0.8", "0.9", "-0.1", "-0.2",
                                    "-0.3", "-0.4", "-0.5", "-0.6", "-0.7", "-0.8", "-0.9"}));
}

TEST(AxesPlan, LargeLabelsInExponentForm) {
    GraphScale s = Sized(400, 300);
    s.xMin = -40000;
    s.xMax = 40000;
    const AxesPlan plan = PlanAxes(s);
    EXPECT_EQ(XLabels(plan), (Texts{"0", "8E+3", "1.6E+4", "2.4E+4", "3.2E+4", "-8E+3", "-1.6E+4", "-2.4E+4", "-3.2E+4"}));
}

// A range that does not hold 0 crosses its axes at its middle, and that
// value has its label too; the y axis reads the same round steps as the x
// axis whatever the window's shape.
TEST(AxesPlan, TheCrossingIsLabelledAndBothAxesShareTheStep) {
    struct Case {
        int width, height;
        double xMin, xMax, centreY;
        Texts x, y;
    };
    const Case cases[] = {
        {400, 300, 0, 10, 0, {"5", "6", "7", "8", "9", "4", "3", "2", "1"}, {"0", "1", "2", "3", "-1", "-2", "-3"}},
        {920, 460, 0, 10, 2.5, {"5", "6", "7", "8", "9", "4", "3", "2", "1"}, {"2.5", "3.5", "4.5", "1.5", "0.5"}},
    };
    for (const Case& c : cases) {
        GraphScale s = Sized(c.width, c.height);
        s.xMin = c.xMin;
        s.xMax = c.xMax;
        s.centreX = (c.xMin + c.xMax) / 2;
        s.centreY = c.centreY;
        const AxesPlan plan = PlanAxes(s);
        EXPECT_EQ(plan.yStep, plan.xStep);
        EXPECT_EQ(XLabels(plan), c.x);
        EXPECT_EQ(YLabels(plan), c.y);
    }
}

TEST(AxesPlan, LabelTexts) {
    struct Case { double v; bool rounded; const char* text; };
    const Case cases[] = {
        {8, true, "8"}, {0.7, true, "0.7"}, {0.1 * 7, true, "0.7"}, {0.8999999999999999, true, "0.9"},
        {1.23456, true, "1.234"}, {1.23456, false, "1.234"}, {-1.2345, true, "-1.235"}, {-1.2345, false, "-1.234"},
        {5000, true, "5000"}, {5001.5, true, "5.001E+3"}, {-12345.678, true, "-1.234E+4"}, {123456789, false, "1.234E+8"},
        {0, true, "0"},
    };
    for (const Case& c : cases) EXPECT_EQ(U8(AxisLabelText(c.v, c.rounded)), c.text) << c.v;
}

TEST(AxesPlan, NothingAlongAnAxisWhoseCentreLiesBeforeTheArea) {
    GraphScale left = Sized(400, 300);
    left.centreX = -50;  // left of x min
    const AxesPlan a = PlanAxes(left);
    EXPECT_LT(a.cx, 0);
    EXPECT_TRUE(XLabels(a).empty());
    EXPECT_TRUE(std::none_of(a.gridLines.begin(), a.gridLines.end(), [](const PixelLine& l) { return l.x1 == l.x2; }));
    EXPECT_FALSE(std::none_of(a.gridLines.begin(), a.gridLines.end(), [](const PixelLine& l) { return l.y1 == l.y2; }));
    // (The y range is always centred on centre y, so the centre never lies
    // above the area.)
}

TEST(AxesPlan, EmptyAreaPlansNothing) {
    GraphScale s = Sized(0, 300);
    const AxesPlan plan = PlanAxes(s);
    EXPECT_TRUE(plan.labels.empty());
    EXPECT_TRUE(plan.gridLines.empty());
}

TEST(AxesPlan, SplitLabels) {
    struct Case { const char16_t* text; double width, distance; std::vector<std::u16string> pieces; };
    const Case cases[] = {
        {u"12345", 50, 20, {u"12", u"34", u"5"}},
        {u"12345", 50, 100, {u"12345"}},
        {u"-0.167", 60, 5, {u"-", u"0", u".", u"1", u"6", u"7"}},  // at least one character
        {u"", 10, 10, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(SplitLabel(c.text, c.width, c.distance), c.pieces);
}

}  // namespace
