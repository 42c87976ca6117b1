// The axes plan as a pure function: steps, counts, ticks, grid lines, label
// texts (worked by hand, and read against the exact tick values of
// axislabels_table.inc, made with fractions by gen_axislabels_table.py) and
// the fitting of labels that keeps each on one line, apart from the others.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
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

// Where the plan puts its vertical lines (columns) or horizontal ones
// (rows), sorted, each checked to run from `from` to `to` across.
std::vector<double> Positions(const std::vector<PixelLine>& lines, bool vertical, double from, double to) {
    std::vector<double> at;
    for (const PixelLine& l : lines) {
        if ((l.x1 == l.x2) != vertical) continue;
        at.push_back(vertical ? l.x1 : l.y1);
        EXPECT_DOUBLE_EQ(std::min(vertical ? l.y1 : l.x1, vertical ? l.y2 : l.x2), from);
        EXPECT_DOUBLE_EQ(std::max(vertical ? l.y1 : l.x1, vertical ? l.y2 : l.x2), to);
    }
    std::sort(at.begin(), at.end());
    return at;
}

// centre + k x pitch for k = -n .. n but 0, sorted.
std::vector<double> EveryPitch(double centre, double pitch, int n) {
    std::vector<double> at;
    for (int k = -n; k <= n; ++k)
        if (k != 0) at.push_back(centre + k * pitch);
    return at;
}

void ExpectAt(const std::vector<double>& got, const std::vector<double>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-3) << i;
}

// The picture of x from -40 to 40 (or any range in that shape) at 400 x
// 300 pixels, 5 pixels a unit about (200, 150): worked by hand, a major
// tick every 8 units (40 pixels) short of the range's ends (4 right and
// left; 3 up and down within the y range of +-30), a grid line every 2
// units (10 pixels) short of them (19 each side across, 14 each side up
// and down), each over the whole picture; the ticks 10 pixels either side
// of their axis.
void ExpectTheDefaultPicture(const AxesPlan& plan) {
    ExpectAt(Positions(plan.ticks, true, 140, 160), EveryPitch(200, 40, 4));
    ExpectAt(Positions(plan.ticks, false, 190, 210), EveryPitch(150, 40, 3));
    ExpectAt(Positions(plan.gridLines, true, 0, 300), EveryPitch(200, 10, 19));
    ExpectAt(Positions(plan.gridLines, false, 0, 400), EveryPitch(150, 10, 14));
}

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
    EXPECT_EQ(plan.xDecimals, 1);  // 0.05 <= 8 / 100: "8", never "8.0"
    EXPECT_FLOAT_EQ(plan.labelPointSize, 300.0f / 506.0f * 14.0f);
    // The crossing's values first, then each side.
    EXPECT_EQ(XLabels(plan), (Texts{"0", "8", "16", "24", "32", "-8", "-16", "-24", "-32"}));
    EXPECT_EQ(YLabels(plan), (Texts{"0", "8", "16", "24", "-8", "-16", "-24"}));
    ExpectTheDefaultPicture(plan);
    // The crossing's x label starts right of the y axis, not on it.
    EXPECT_TRUE(plan.labels[0].besideAxis);
    EXPECT_DOUBLE_EQ(plan.labels[0].x, 200 + kCrossingLabelGap);
    EXPECT_DOUBLE_EQ(plan.labels[0].y, 170);
    // Labels know their ticks, and sit on them.
    EXPECT_EQ(plan.labels[0].step, 0);
    EXPECT_EQ(plan.labels[2].step, 2);
    EXPECT_EQ(plan.labels[5].step, -1);
    EXPECT_EQ(plan.labels[2].value, 16);
    EXPECT_FALSE(plan.labels[2].besideAxis);
    EXPECT_DOUBLE_EQ(plan.labels[2].x, 280);
    EXPECT_DOUBLE_EQ(plan.labels[2].y, 170);
    EXPECT_DOUBLE_EQ(plan.xAxis.y1, 150);
    EXPECT_DOUBLE_EQ(plan.yAxis.x1, 200);
}

// The ticks divide each half of the range into exactly its divisions: a
// step is never rounded, so the i-th tick is at centre + i x range / (2 x
// divisions), and no tick lies on a range's end.
TEST(AxesPlan, StepsDivideTheRangeExactly) {
    EXPECT_DOUBLE_EQ(MajorStep(1, 3), 1.0 / 6);
    EXPECT_DOUBLE_EQ(MajorStep(80, 5), 8);
    EXPECT_DOUBLE_EQ(MajorStep(80, 3), 40.0 / 3);

    GraphScale s = Sized(400, 300);
    s.divisions = 3;
    const AxesPlan plan = PlanAxes(s);
    EXPECT_DOUBLE_EQ(plan.xStep, 40.0 / 3);
    // Two ticks on each side of the crossing (the third would lie on 40),
    // on the x axis; the y axis (-30 to 30) has two on each side as well.
    size_t xTicks = 0;
    for (const PixelLine& t : plan.ticks)
        if (t.x1 == t.x2) {
            ++xTicks;
            const double units = (t.x1 - 200) / 5;  // 5 pixels a unit
            const double steps = units / (40.0 / 3);
            EXPECT_NEAR(steps, std::round(steps), 1e-9) << t.x1;
        }
    EXPECT_EQ(xTicks, 4u);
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

// Ranges far beyond single precision, and tiny ones, plan a whole picture:
// grid lines, ticks and labels, all at finite pixels inside the area.
TEST(AxesPlan, WideAndTinyRangesPlanAWholePicture) {
    struct Case {
        double end;
        Texts right;  // the x labels right of the crossing
    };
    const Case cases[] = {
        {1e39, {"2E+38", "4E+38", "6E+38", "8E+38"}},
        {1e300, {"2E+299", "4E+299", "6E+299", "8E+299"}},
        {1e-20, {"2E-21", "4E-21", "6E-21", "8E-21"}},
        {1e-300, {"2E-301", "4E-301", "6E-301", "8E-301"}},
        {40, {"8", "16", "24", "32"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.end);
        GraphScale s = Sized(400, 300);
        s.xMin = -c.end;
        s.xMax = c.end;
        const AxesPlan plan = PlanAxes(s);
        EXPECT_EQ(plan.cx, 200);
        EXPECT_EQ(plan.cy, 150);
        // The same picture as -40 to 40, line for line.
        ExpectTheDefaultPicture(plan);
        const Texts x = XLabels(plan);
        ASSERT_EQ(x.size(), 9u);
        EXPECT_EQ(x[0], "0");
        EXPECT_EQ(Texts(x.begin() + 1, x.begin() + 5), c.right);
        EXPECT_EQ(YLabels(plan).size(), 7u);
    }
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
    struct Case {
        double v;
        int32_t decimals;
        const char* text;
    };
    const Case cases[] = {
        {8, 1, "8"},          {0.7, 3, "0.7"},          {0.1 * 7, 3, "0.7"},       {0.8999999999999999, 3, "0.9"},
        {1.23456, 3, "1.235"}, {-1.23456, 3, "-1.235"}, {-0.0001, 3, "0"},          {5000, 0, "5000"},
        {5001.5, 1, "5.0015E+3"}, {-12345.678, 0, "-1.2346E+4"}, {123456789, 0, "1.23456789E+8"},
        {9999.96, 1, "1E+4"}, {0, 5, "0"},
        // Large and tiny values (texts from gen_axislabels_table.py's rule):
        // the last digit at the tens, ..., 10^12 place, or far right of the
        // point, in exponent form; at least the first digit.
        {1e15 / 7, -12, "1.43E+14"}, {-1e15 / 7, -12, "-1.43E+14"}, {9.996e14, -12, "1E+15"},
        {3.333e-21, 23, "3.33E-21"}, {0.00005, 6, "5E-5"}, {0.0001, 6, "0.0001"}, {-0.00009999, 5, "-0.0001"},
        {6000, -4, "6E+3"}, {1e300, -297, "1E+300"},
    };
    for (const Case& c : cases) EXPECT_EQ(U8(AxisLabelText(c.v, c.decimals)), c.text) << c.v;
}

// The fewest decimals at which half a unit of the last one is at most a
// hundredth of the step.
TEST(AxesPlan, LabelDecimals) {
    struct Case {
        double step, centre;
        int32_t decimals;
    };
    const Case cases[] = {
        {8, 0, 1}, {50, 0, 0}, {49, 0, 1}, {40.0 / 3, 0, 1}, {1.0 / 6, 0, 3}, {0.05, 0, 3}, {0.1, 0, 3},
        {2.5e-7, 2e-6, 9},
        // A large step reads at the tens, hundreds, ... place.
        {8000, 0, -2}, {2e15 / 14, 0, -12}, {2e38, 0, -36}, {2e300, 0, -298},
        {2e-21, 0, 23}, {2e-301, 0, 303},
        // A double holds no more than 15 certain digits of the values.
        {1e-6, 1e9, 5}, {1, 1e20, -6},
    };
    for (const Case& c : cases) EXPECT_EQ(LabelDecimals(c.step, c.centre), c.decimals) << c.step;
}

// Every label of an axis is the exact value at its tick rounded to nearest
// at the axis's decimals (rows from exact fractions), for the x axis about
// the range's middle and, with the same rows, for the y axis about its
// centre.
TEST(AxesPlan, LabelsReadTheExactTickValues) {
    struct Row {
        const char* what;
        const char* xMin;
        const char* xMax;
        int divisions;
        const char* centre;
        int32_t decimals;
        int32_t firstStep;
        std::vector<const char*> texts;
    };
    const Row rows[] = {
#include "axislabels_table.inc"
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const double xMin = std::strtod(r.xMin, nullptr);
        const double xMax = std::strtod(r.xMax, nullptr);
        const double centre = *r.centre ? std::strtod(r.centre, nullptr) : (xMin + xMax) / 2;
        for (bool yAxis : {false, true}) {
            // Wide enough that every tick of the row is on the picture.
            GraphScale s = Sized(yAxis ? 400 : 1600, yAxis ? 1200 : 400);
            s.xMin = yAxis ? xMin : centre - (xMax - xMin) / 2;
            s.xMax = yAxis ? xMax : centre + (xMax - xMin) / 2;
            if (yAxis) s.centreX = (xMin + xMax) / 2;
            else s.centreX = centre;
            s.centreY = yAxis ? centre : 0;
            s.divisions = r.divisions;
            const AxesPlan plan = PlanAxes(s);
            EXPECT_EQ(yAxis ? plan.yDecimals : plan.xDecimals, r.decimals);
            std::map<int32_t, std::string> byStep;
            for (const AxisLabel& l : plan.labels)
                if (l.onYAxis == yAxis) byStep[l.step] = U8(l.text);
            for (size_t k = 0; k < r.texts.size(); ++k) {
                const int32_t step = r.firstStep + static_cast<int32_t>(k);
                // The x axis of a row about its middle reaches its ends only.
                if (!byStep.count(step)) {
                    EXPECT_TRUE(!yAxis && std::abs(step) >= r.divisions) << step;
                    continue;
                }
                EXPECT_EQ(byStep[step], r.texts[k]) << (yAxis ? "y " : "x ") << step;
            }
        }
    }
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

// Metrics of a font whose characters are all w pixels wide.
LabelMetrics Fixed(double w, double height) {
    return {[w](const std::u16string& text) { return w * static_cast<double>(text.size()); }, height};
}

// Where a label's text lies when drawn at the place the plan gives it, in
// a font whose characters are all charWidth pixels wide and 16 high.
struct TextBox {
    double left, right, top, bottom;
};
TextBox BoxOf(const AxisLabel& l, double charWidth) {
    return {l.left, l.left + charWidth * static_cast<double>(l.text.size()), l.top, l.top + 16};
}

// Judged by the texts' extents alone: every label of the x axis sits
// centred on its tick (x = width / 2 + value x pixels a unit, the range
// being symmetric about 0), the crossing's starting right of the y axis's
// line; every label of the y axis ends left of the y axis's ticks (10
// pixels long, 3.4 wide with square ends); and no two texts come within 2
// pixels of each other.
void ExpectApart(const AxesPlan& plan, double charWidth, double xMin, double xMax) {
    const double unit = plan.width / (xMax - xMin);
    for (size_t i = 0; i < plan.labels.size(); ++i) {
        const AxisLabel& l = plan.labels[i];
        const TextBox b = BoxOf(l, charWidth);
        if (l.onYAxis) {
            EXPECT_LE(b.right, plan.cx - 10 - 1.7 - 2) << U8(l.text);
        } else if (l.step == 0) {
            EXPECT_GE(b.left, plan.cx + 1 + 2) << U8(l.text);
        } else {
            EXPECT_NEAR((b.left + b.right) / 2, plan.width / 2.0 + l.value * unit, 1e-6) << U8(l.text);
            EXPECT_TRUE(b.right < plan.cx - 1 || b.left > plan.cx + 1) << U8(l.text) << " across the y axis";
        }
        // Clear of every tick mark (3.4 pixels wide, square ends) by a
        // pixel at least.
        for (const PixelLine& t : plan.ticks) {
            const TextBox m{std::min(t.x1, t.x2) - 1.7, std::max(t.x1, t.x2) + 1.7, std::min(t.y1, t.y2) - 1.7,
                            std::max(t.y1, t.y2) + 1.7};
            EXPECT_TRUE(b.right + 1 <= m.left || m.right + 1 <= b.left || b.bottom + 1 <= m.top ||
                        m.bottom + 1 <= b.top)
                << U8(l.text) << " meets the tick at " << t.x1 << "," << t.y1;
        }
        for (size_t j = i + 1; j < plan.labels.size(); ++j) {
            const TextBox o = BoxOf(plan.labels[j], charWidth);
            const bool apart = b.right + 2 <= o.left || o.right + 2 <= b.left || b.bottom + 2 <= o.top ||
                               o.bottom + 2 <= b.top;
            EXPECT_TRUE(apart) << U8(l.text) << " / " << U8(plan.labels[j].text);
        }
    }
}

// Labels that would run into each other keep every k-th of their axis for
// the least k of 1, 2, 5, 10, 20, ... at which they stand apart; a y label that
// would meet the row of x labels goes.
TEST(AxesPlan, FittedLabelsAreOneLineAndNeverOverlap) {
    struct Case {
        const char* what;
        int width, height;
        double xMin, xMax, divisions, charWidth;
        int32_t xStride;  // the steps kept on the x axis are its multiples
    };
    const Case cases[] = {
        {"room for all", 1000, 700, -40, 40, 5, 8, 1},
        {"7 divisions at 800 x 600 zoomed out", 800, 600, -80, 80, 7, 9, 1},
        {"every other", 400, 300, -40, 40, 7, 9, 2},
        {"every fifth", 400, 300, -40, 40, 20, 9, 5},
        {"every twentieth", 400, 300, -1000, 1000, 60, 9, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GraphScale s = Sized(c.width, c.height);
        s.xMin = c.xMin;
        s.xMax = c.xMax;
        s.divisions = c.divisions;
        AxesPlan plan = PlanAxes(s);
        const size_t planned = plan.labels.size();
        FitLabels(plan, Fixed(c.charWidth, 16));
        ExpectApart(plan, c.charWidth, c.xMin, c.xMax);
        EXPECT_LE(plan.labels.size(), planned);
        int32_t least = 0;
        std::vector<int32_t> xSteps;
        for (const AxisLabel& l : plan.labels)
            if (!l.onYAxis) {
                EXPECT_EQ(l.step % c.xStride, 0) << l.step;
                xSteps.push_back(l.step);
                if (l.step != 0) least = least == 0 ? std::abs(l.step) : std::min(least, std::abs(l.step));
            }
        EXPECT_EQ(least, c.xStride);
        // The crossing is labelled (it takes no room the others need here).
        EXPECT_NE(std::find(xSteps.begin(), xSteps.end(), 0), xSteps.end());
    }
}

// A y label too wide to stand centred 50 pixels left of the axis ends clear
// of the axis and its ticks; no x label stands on the y axis (the
// crossing's starts right of it).
TEST(AxesPlan, LabelsStandClearOfTheYAxis) {
    struct Case {
        double xMin, xMax, divisions, charWidth;
    };
    const Case cases[] = {
        {-1e15, 1e15, 7, 9}, {-1e15, 1e15, 7, 14}, {-40, 40, 20, 9}, {-1e-20, 1e-20, 5, 12}, {-40, 40, 5, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xMax);
        SCOPED_TRACE(c.charWidth);
        GraphScale s = Sized(600, 400);
        s.xMin = c.xMin;
        s.xMax = c.xMax;
        s.divisions = c.divisions;
        AxesPlan plan = PlanAxes(s);
        FitLabels(plan, Fixed(c.charWidth, 16));
        ExpectApart(plan, c.charWidth, c.xMin, c.xMax);
        int yLabels = 0;
        for (const AxisLabel& l : plan.labels) {
            if (!l.onYAxis) continue;
            ++yLabels;
            // Centred 50 pixels left of the axis where it ends clear of the
            // ticks there (half its width at most 50 - 11.7 - 2 pixels).
            const TextBox b = BoxOf(l, c.charWidth);
            if (b.right - b.left <= 2 * (50 - 11.7 - 2)) {
                EXPECT_DOUBLE_EQ((b.left + b.right) / 2, plan.cx - 50) << U8(l.text);
            }
        }
        EXPECT_GE(yLabels, 3);
    }
}

}  // namespace
