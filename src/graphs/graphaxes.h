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
// rounded to nearest with its last digit at the place its axis needs: the
// coarsest at which a rounding cannot move a label by more than a
// hundredth of the step (half a unit of the last digit <= step / 100), so
// labels a step apart always read apart and read as evenly spaced as the
// ticks are. The place is a decimal (0.1, 0.01, ...) or, for large steps,
// the ones, tens, thousands, ... place. Trailing zeros after the point are
// not written (8, 16, 24 at a step of 8). A plain text keeps all its
// integer digits; values above 5000 or below 1E-4 in magnitude (but not 0)
// are written in the extreme number's exponent form with the same last
// digit ("1.6E+4", "1.43E+14", "3.33E-21"), so that no label is a row of
// digits the step does not tell apart or a row of zeros.
//
// Fitting: a label is one line, whole, and never overlaps another, an
// axis, a tick mark or the centre mark. FitLabels, given the widths of
// texts in the font that draws them, moves a y label too wide to sit
// centred left of the y axis leftwards until it ends clear of the axis and
// its ticks, moves a label of the crossing that meets a tick past the
// ticks' ends (right of the y axis's, below the x axis's), leaves out a
// label the picture's edge would cut, keeps every k-th label of an axis
// for the least k of 1, 2, 5, 10, 20, 50, ... at which the kept ones stand
// apart and clear of every line (without the crossing's label where more
// labels stand without it), and then drops a label of the y axis that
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

// Pixels between an axis and the label of the crossing beside it: right of
// the y axis on the x axis's row, below the x axis on the y axis's column.
inline constexpr double kCrossingLabelGap = 4;
// Least room between two labels' texts, and twice the least room between
// a label and a line it must not meet.
inline constexpr double kLabelGap = 4;
// Half the width of the axes' lines (2 pixels wide in every back end).
inline constexpr double kAxisHalfWidth = 1;
// Half the width of the widest tick marks (3.4 pixels in modes 1 and 2).
inline constexpr double kTickHalfWidth = 1.7;
// Radius of the mark where the axes cross.
inline constexpr double kCentreMarkRadius = 3.0;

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
// Below this magnitude a plain label would start with five zeros or more:
// it is written in exponent form (where printf's %g turns to it as well).
inline constexpr double kTinyLabelLimit = 1e-4;
// The finest and the coarsest place of a label's last digit: a hundredth of
// the smallest step a double holds (4.9E-324) reads at 326 decimals, one of
// the largest (1.8E+308) at the 10^306 place.
inline constexpr int32_t kMaxLabelDecimals = 330;
// Label font: this many points at a client height of kLabelFontHeight pixels.
inline constexpr float kLabelFontPoints = 14.0f;
inline constexpr float kLabelFontHeight = 506.0f;
// A label reads its tick's value to within this share of the major step:
// closer than the tick's own pixel at any step up to 100 pixels, and two
// labels a step apart can never read alike.
inline constexpr double kLabelErrorShare = 0.01;

// Derives the y range of the scale from its x range (the scale changes),
// recomputes its steps, and plans the picture. An empty plan (no lines, no
// labels) for an empty client area. The labels are all those of the ticks;
// FitLabels chooses those that are drawn.
AxesPlan PlanAxes(GraphScale& scale);

// The decimals the labels of an axis of that step about that centre need:
// the fewest d with 0.5 x 10^-d <= kLabelErrorShare x step (below 0 for a
// last digit in the tens, hundreds, ... place); never more than a double's
// certain digits of the values allow.
int32_t LabelDecimals(double step, double centre);
// The label text of a value at that many decimals: rounded to nearest at
// max(decimals, 0) decimals, trailing zeros cut, never "-0"; above 5000 or
// below 1E-4 in magnitude (but not 0) the exponent form with its last digit
// at the place 10^-decimals (at least the first digit, at most 15).
std::u16string AxisLabelText(double value, int32_t decimals);
// The exponent form of a value other than 0 with its last digit at the
// place 10^-decimals (below 0 for the tens, hundreds, ... place), keeping at
// least its first significant digit and at most the 15 a double holds for
// certain, trailing zeros of the mantissa cut: "1.6E+4", "-8E+3",
// "3.33E-21".
std::string ExponentForm(double value, int32_t decimals);

// The numbers a refusal of a grid too fine for its values names
// (ScaleLimit::kUnresolved), as texts of 3 significant digits in the labels'
// forms: the scale's magnitude, its major step, the least step at that
// magnitude and the narrowest x range of those divisions; the last two
// rounded up, so that a range of that width is drawn.
std::vector<std::string> UnresolvedGridMarks(double xMin, double xMax, double centreX, double centreY,
                                             double divisions);

// What FitLabels knows of the font: the width of a text, and the height of
// a line.
struct LabelMetrics {
    std::function<double(const std::u16string&)> width;
    double height = 0;
};

// Sets each label's rectangle and keeps those that are drawn (see the file
// comment): every label of the plan afterwards is one line, no two
// rectangles come closer than kLabelGap, and none comes closer than half
// of it to an axis, a tick mark or the centre mark.
void FitLabels(AxesPlan& plan, const LabelMetrics& metrics);

}  // namespace tv::graphs
