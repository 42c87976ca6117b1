// The axes picture of a graph window as plain data: major steps, grid
// lines, tick marks, the two axes and the labels with their texts, all in
// pixels of the view. The three drawing back ends draw the same plan, so
// every rule about steps, counts and label texts lives here once.
//
// Steps: the major step is the range / (2 x divisions), rounded up at the
// third decimal; there are 4 minor grid lines per major step. The number of
// major steps tried on each side of the centre is bounded by the centre
// pixel / 8 (so nothing is drawn along an axis whose centre lies before the
// client area); each step tests the range before it draws.
//
// Label texts: the value rounded down at the third decimal, written with up
// to 40 significant digits and cut after 3 decimals; values above 5000 in
// magnitude are written in the extreme number's exponent form with at most
// 3 fraction digits.
#pragma once

#include <cstdint>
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
    bool first = false;  // the first label of its row or column
    // The label of the crossing on the x axis starts right of the y axis
    // rather than centred on it, where the axis would strike through it.
    bool besideAxis = false;
    bool onYAxis = false;  // a value of the y axis (else of the x axis)
};

// Pixels between the y axis and the label of the crossing on the x axis.
inline constexpr double kCrossingLabelGap = 4;

struct AxesPlan {
    int32_t width = 0;
    int32_t height = 0;
    int32_t cx = 0;  // where the axes cross
    int32_t cy = 0;
    int32_t nx = 0;  // major steps tried on each side
    int32_t ny = 0;
    double xStep = 0;
    double yStep = 0;
    int32_t labelRoom = 0;      // 0.9 x the major x step in pixels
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
inline constexpr double kLabelRoomShare = 0.9;
inline constexpr double kExponentLabelLimit = 5000;
// Label font: this many points at a client height of kLabelFontHeight pixels.
inline constexpr float kLabelFontPoints = 14.0f;
inline constexpr float kLabelFontHeight = 506.0f;

// (range / (2 x divisions)) rounded up at 3 decimals.
double MajorStep(double range, double divisions);

// Derives the y range of the scale from its x range (the scale changes),
// recomputes its steps, and plans the picture. An empty plan (no lines, no
// labels) for an empty client area.
AxesPlan PlanAxes(GraphScale& scale);

// The label text of a value. fromRounded: the text is written from the
// value rounded down at 3 decimals (right of and along the y axis); else
// from the value itself (left of the centre). The 5000 test always uses the
// rounded value.
std::u16string AxisLabelText(double value, bool fromRounded);
// The exponent form of a label value.
std::u16string ExponentLabelText(double value);
// v rounded down at 3 decimals; a value within rounding noise of a
// thousandth counts as that thousandth.
double FloorToThousandths(double v);

// A label that does not fit is written in pieces of n characters, one under
// the other: n = length x distance / text width, at least 1.
std::vector<std::u16string> SplitLabel(const std::u16string& text, double textWidth, double distance);

}  // namespace tv::graphs
