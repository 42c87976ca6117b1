// The axes picture of a graph window as plain data: major steps, grid
// lines, tick marks, the two axes and the labels with their texts, all in
// pixels of the view. The three drawing back ends draw the same plan, so
// every rule about steps, counts and label texts lives here once.
//
// Steps: the major step is the range / (2 x divisions), so that the ticks
// divide each half of the range into exactly that many parts; there are 4
// minor grid lines per major step. The number of major steps tried on each
// side of the centre is bounded by the centre pixel / 8 (so nothing is
// drawn along an axis whose centre lies before the client area); each step
// tests the range before it draws.
//
// Label texts: each label is the value at its tick (centre + i x step),
// rounded to nearest at the decimals its axis needs: the fewest at which a
// rounding cannot move a label by more than a hundredth of the step (half a
// unit of the last decimal <= step / 100), so labels a step apart always
// read apart and read as evenly spaced as the ticks are. Trailing zeros
// after the point are not written (8, 16, 24 at a step of 8).
// Values above 5000 in magnitude are written in the extreme number's
// exponent form ("1.6E+4") with the same last digit.
//
// Fitting: a label is one line and never overlaps another. FitLabels,
// given the widths of texts in the font that draws them, keeps every k-th
// label of an axis for the least k of 1, 2, 5, 10, 20, 50, ... at which
// the kept ones stand apart, and then drops a label of the y axis that
// would overlap one of the x axis.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "graphs/graphscale.h"

namespace tv::graphs {

struct PixelLine {
    double x1 = 0;
    double y1 = 0;
    double x2 = 0;
    double y2 = 0;
};

struct AxisLabel {
    double x = 0;  // centre of the text (its left end when beside the axis)
    double y = 0;  // top of the text
    std::u16string text;
    double value = 0;  // the tick's value the text reads
    // The tick from the crossing: 0 the crossing, +i / -i the i-th major
    // step right (up) or left (down).
    int32_t step = 0;
    // The label of the crossing on the x axis starts right of the y axis
    // rather than centred on it, where the axis would strike through it.
    bool besideAxis = false;
    bool onYAxis = false;  // a value of the y axis (else of the x axis)
    // The text's rectangle, set by FitLabels.
    double left = 0;
    double top = 0;
    double width = 0;
    double height = 0;
};

// Pixels between the y axis and the label of the crossing on the x axis.
inline constexpr double kCrossingLabelGap = 4;
// Least room between two labels' texts.
inline constexpr double kLabelGap = 4;

struct AxesPlan {
    int32_t width = 0;
    int32_t height = 0;
    int32_t cx = 0;  // where the axes cross
    int32_t cy = 0;
    int32_t nx = 0;  // major steps tried on each side
    int32_t ny = 0;
    double xStep = 0;
    double yStep = 0;
    int32_t xDecimals = 0;  // of the labels of each axis
    int32_t yDecimals = 0;
    double labelPointSize = 0;  // of the label font
    PixelLine xAxis;
    PixelLine yAxis;
    std::vector<PixelLine> gridLines;
    std::vector<PixelLine> ticks;
    std::vector<AxisLabel> labels;
};

// Pixel and layout constants of the axes.
inline constexpr int32_t kTickHalfLength = 10;
inline constexpr int32_t kMinorLinesPerStep = 4;
inline constexpr int32_t kXLabelOffset = 20;  // below the x axis
inline constexpr int32_t kYLabelOffset = 50;  // left of the y axis
inline constexpr double kExponentLabelLimit = 5000;
// Label font: this many points at a client height of kLabelFontHeight pixels.
inline constexpr float kLabelFontPoints = 14.0f;
inline constexpr float kLabelFontHeight = 506.0f;
// A label reads its tick's value to within this share of the major step:
// closer than the tick's own pixel at any step up to 100 pixels, and two
// labels a step apart can never read alike.
inline constexpr double kLabelErrorShare = 0.01;

// range / (2 x divisions).
double MajorStep(double range, double divisions);

// Derives the y range of the scale from its x range (the scale changes),
// recomputes its steps, and plans the picture. An empty plan (no lines, no
// labels) for an empty client area. The labels are all those of the ticks;
// FitLabels chooses those that are drawn.
AxesPlan PlanAxes(GraphScale& scale);

// The decimals the labels of an axis of that step about that centre need:
// the fewest d with 0.5 x 10^-d <= kLabelErrorShare x step; never more
// than a double's certain digits of the values allow.
int32_t LabelDecimals(double step, double centre);
// The label text of a value at that many decimals: rounded to nearest,
// trailing zeros cut, never "-0"; above 5000 in magnitude the exponent form
// with the same last digit.
std::u16string AxisLabelText(double value, int32_t decimals);

// What FitLabels knows of the font: the width of a text, and the height of
// a line.
struct LabelMetrics {
    std::function<double(const std::u16string&)> width;
    double height = 0;
};

// Sets each label's rectangle and keeps those that are drawn (see the file
// comment): every label of the plan afterwards is one line, and no two
// rectangles come closer than kLabelGap.
void FitLabels(AxesPlan& plan, const LabelMetrics& metrics);
// Whether two labels' rectangles, grown by half the gap each, meet.
bool LabelsOverlap(const AxisLabel& a, const AxisLabel& b);

}  // namespace tv::graphs
