// The axes plan: steps, grid lines, ticks, axes, label texts and the
// fitting of labels.
//
// Values along an axis are computed as centre + i x step rather than by
// adding the step again and again, so the i-th tick carries one rounding of
// its value, not i of them; label texts are rounded from that value by the
// C library's correctly rounded conversion.
#include "graphs/graphaxes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/codepage.h"

namespace tv::graphs {

namespace {

// Significant digits a double holds for certain: a label never shows more,
// which would show the binary error of its value (0.7 as 0.6999...).
constexpr int32_t kCertainDigits = 15;
// The step and the powers of ten carry binary noise: a half unit this
// share above the bound still counts as within it (a step of 0.05 is read
// at 3 decimals, as 5 is at 1).
constexpr double kBoundNoise = 1e-9;

// printf of one double, whatever length it takes.
std::string Printed(const char* format, int32_t precision, double value) {
    const int length = std::snprintf(nullptr, 0, format, precision, value);
    if (length <= 0) return std::string();
    std::string text(static_cast<size_t>(length) + 1, '\0');
    std::snprintf(text.data(), text.size(), format, precision, value);
    text.resize(static_cast<size_t>(length));
    return text;
}

// The digits after the point that are zeros go, and the point with them.
void CutTrailingZeros(std::string& text) {
    if (text.find('.') == std::string::npos) return;
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
}

// value rounded to nearest at decimals, as text: trailing zeros cut,
// never "-0".
std::string PlainText(double value, int32_t decimals) {
    std::string text = Printed("%.*f", decimals, value + 0.0);
    CutTrailingZeros(text);
    if (text == "-0") text = "0";
    return text;
}

// A positive finite value as m x 10^e with 1 <= m < 10, read from its
// correctly rounded decimal text (log10 may land a power of ten on either
// side).
void DecimalParts(double value, double& mantissa, int32_t& exponent) {
    const std::string printed = Printed("%.*e", 16, value);
    const size_t e = printed.find('e');
    mantissa = std::strtod(printed.substr(0, e).c_str(), nullptr);
    exponent = e == std::string::npos ? 0 : static_cast<int32_t>(std::strtol(printed.c_str() + e + 1, nullptr, 10));
}


// Decimal exponent of a positive finite value.
int32_t DecimalExponent(double value) {
    double mantissa = 1;
    int32_t exponent = 0;
    DecimalParts(value, mantissa, exponent);
    return exponent;
}

}  // namespace

std::string ExponentForm(double value, int32_t decimals) {
    if (!std::isfinite(value)) return std::string();
    if (value == 0) return "0";
    const int32_t exponent = DecimalExponent(std::fabs(value));
    const int32_t digits = std::clamp(exponent + decimals, 0, kCertainDigits - 1);
    const std::string printed = Printed("%.*E", digits, value);
    const size_t e = printed.find('E');
    if (e == std::string::npos) return printed;
    std::string mantissa = printed.substr(0, e);
    CutTrailingZeros(mantissa);
    const char sign = e + 1 < printed.size() ? printed[e + 1] : '+';
    size_t first = e + 2;
    while (first + 1 < printed.size() && printed[first] == '0') ++first;
    return mantissa + 'E' + sign + printed.substr(first);
}

int32_t LabelDecimals(double step, double centre) {
    const double bound = std::fabs(step) * kLabelErrorShare * (1 + kBoundNoise);
    if (!(bound > 0) || !std::isfinite(bound)) return 0;
    // With bound = m x 10^e, half a unit of the d-th decimal, 5 x 10^(-d-1),
    // is within it from d = -e on, and from d = -e - 1 on when m >= 5.
    double mantissa = 1;
    int32_t exponent = 0;
    DecimalParts(bound, mantissa, exponent);
    const int32_t fewest = mantissa >= 5 ? -exponent - 1 : -exponent;
    // Past the certain digits of the values a further decimal says nothing.
    const double magnitude = std::max(std::fabs(step), std::isfinite(centre) ? std::fabs(centre) : 0.0);
    const int32_t most = kCertainDigits - 1 - DecimalExponent(magnitude);
    return std::clamp(std::min(fewest, most), -kMaxLabelDecimals, kMaxLabelDecimals);
}

std::u16string AxisLabelText(double value, int32_t decimals) {
    if (!std::isfinite(value)) return std::u16string();
    decimals = std::clamp(decimals, -kMaxLabelDecimals, kMaxLabelDecimals);
    // A plain text has no place above the ones for its last digit.
    const std::string plain = PlainText(value, std::max(decimals, 0));
    const double shown = std::fabs(std::strtod(plain.c_str(), nullptr));
    if (shown > kExponentLabelLimit || (shown > 0 && shown < kTinyLabelLimit))
        return tv::platform::Utf8ToUtf16(ExponentForm(value, decimals));
    return tv::platform::Utf8ToUtf16(plain);
}

namespace {

// A positive value in 3 significant digits as labels read; rounded up
// rather than to nearest when up is set.
std::string ThreeDigits(double value, bool up) {
    if (!(value > 0) || !std::isfinite(value)) return tv::platform::Utf16ToUtf8(AxisLabelText(value, 0));
    const int32_t decimals = 2 - DecimalExponent(value);
    std::string text = tv::platform::Utf16ToUtf8(AxisLabelText(value, decimals));
    const double shown = std::strtod(text.c_str(), nullptr);
    if (up && shown < value)
        text = tv::platform::Utf16ToUtf8(AxisLabelText(shown + std::pow(10.0, -decimals), decimals));
    return text;
}

}  // namespace

std::vector<std::string> UnresolvedGridMarks(double xMin, double xMax, double centreX, double centreY,
                                             double divisions) {
    const double magnitude = ScaleMagnitude(xMin, xMax, centreX, centreY);
    return {ThreeDigits(magnitude, false), ThreeDigits(MajorStep(xMax - xMin, divisions), false),
            ThreeDigits(LeastGridStep(magnitude), true),
            ThreeDigits(NarrowestResolvedSpan(magnitude, divisions), true)};
}

namespace {

// Whether two labels' rectangles, grown by half the gap each, meet.
bool LabelsOverlap(const AxisLabel& a, const AxisLabel& b) {
    return a.left < b.left + b.width + kLabelGap && b.left < a.left + a.width + kLabelGap &&
           a.top < b.top + b.height + kLabelGap && b.top < a.top + a.height + kLabelGap;
}

// How far a tick mark's ink reaches from its axis's middle: its half
// length and, at its square end, half its width.
constexpr double kTickReach = kTickHalfLength + kTickHalfWidth;

// What a label must keep off: the axes, the tick marks and the centre
// mark, each as the rectangle its ink covers.
struct Box {
    double left, top, right, bottom;
};

Box LineBox(const PixelLine& l, double halfWidth) {
    return {std::min(l.x1, l.x2) - halfWidth, std::min(l.y1, l.y2) - halfWidth, std::max(l.x1, l.x2) + halfWidth,
            std::max(l.y1, l.y2) + halfWidth};
}

std::vector<Box> LinesOf(const AxesPlan& plan) {
    std::vector<Box> lines = {LineBox(plan.xAxis, kAxisHalfWidth), LineBox(plan.yAxis, kAxisHalfWidth),
                              {plan.cx - kCentreMarkRadius, plan.cy - kCentreMarkRadius, plan.cx + kCentreMarkRadius,
                               plan.cy + kCentreMarkRadius}};
    for (const PixelLine& t : plan.ticks) lines.push_back(LineBox(t, kTickHalfWidth));
    return lines;
}

// Whether a label's rectangle comes closer than half the gap to a line.
// A label of the y axis hangs from the line of its tick, its text's top on
// it, as the crossing's does from the x axis (the first line): the
// text's leading above its figures keeps them off the line.
bool MeetsALine(const AxisLabel& l, const std::vector<Box>& lines) {
    const double g = kLabelGap / 2;
    const bool hangsFromXAxis = l.onYAxis && l.step == 0;
    for (size_t i = hangsFromXAxis ? 1 : 0; i < lines.size(); ++i) {
        const Box& b = lines[i];
        if (l.left < b.right + g && b.left < l.left + l.width + g && l.top < b.bottom + g &&
            b.top < l.top + l.height + g)
            return true;
    }
    return false;
}

// The least stride of 1, 2, 5, 10, 20, 50, ... at which the labels of one
// axis whose step it divides stand apart and clear of every line (the
// crossing's, step 0, among them when there is one); 0 when none does.
int64_t LeastStride(const std::vector<AxisLabel>& labels, const std::vector<Box>& lines) {
    int32_t farthest = 0;
    for (const AxisLabel& l : labels) farthest = std::max(farthest, std::abs(l.step));
    // The labels of an axis stand in one row (or column): when any two
    // meet, two neighbours in it do.
    auto apartAt = [&](int64_t stride) {
        std::vector<const AxisLabel*> kept;
        for (const AxisLabel& l : labels)
            if (l.step % stride == 0) kept.push_back(&l);
        std::sort(kept.begin(), kept.end(), [](const AxisLabel* a, const AxisLabel* b) {
            return a->onYAxis ? a->top < b->top : a->left < b->left;
        });
        for (size_t i = 0; i < kept.size(); ++i)
            if (MeetsALine(*kept[i], lines) || (i > 0 && LabelsOverlap(*kept[i - 1], *kept[i]))) return false;
        return true;
    };
    static constexpr int64_t kMantissas[] = {1, 2, 5};
    for (int64_t decade = 1; decade <= 2 * static_cast<int64_t>(farthest) + 1; decade *= 10)
        for (int64_t m : kMantissas)
            if (apartAt(m * decade)) return m * decade;
    return 0;
}

// Keeps the labels of one axis at the least stride at which they stand
// apart. The crossing's label gives way where more labels stand without it
// (a text beside the y axis, or past its ticks, that reaches the next
// labels and would thin them all).
void ThinAxis(std::vector<AxisLabel>& labels, const std::vector<Box>& lines) {
    auto keptAt = [&lines](std::vector<AxisLabel> from) {
        const int64_t stride = LeastStride(from, lines);
        if (stride == 0) return std::vector<AxisLabel>();
        from.erase(
            std::remove_if(from.begin(), from.end(), [stride](const AxisLabel& l) { return l.step % stride != 0; }),
            from.end());
        return from;
    };
    std::vector<AxisLabel> kept = keptAt(labels);
    std::vector<AxisLabel> others = labels;
    others.erase(std::remove_if(others.begin(), others.end(), [](const AxisLabel& l) { return l.step == 0; }),
                 others.end());
    if (others.size() < labels.size()) {
        std::vector<AxisLabel> keptOthers = keptAt(std::move(others));
        if (keptOthers.size() > kept.size()) kept = std::move(keptOthers);
    }
    labels = std::move(kept);
}

// A label of the crossing that meets a line where it stands moves past the
// ticks of the other axis (right of the y axis's on the x axis's row,
// below the x axis's on the y axis's column); it goes when it meets one
// there too.
bool PlaceCrossing(AxisLabel& l, const AxesPlan& plan, const std::vector<Box>& lines) {
    if (!MeetsALine(l, lines)) return true;
    if (l.onYAxis) l.top = plan.cy + kTickReach + kLabelGap / 2;
    else l.left = plan.cx + kTickReach + kLabelGap / 2;
    return !MeetsALine(l, lines);
}

}  // namespace

void FitLabels(AxesPlan& plan, const LabelMetrics& metrics) {
    const std::vector<Box> lines = LinesOf(plan);
    std::vector<AxisLabel> xLabels;
    std::vector<AxisLabel> yLabels;
    for (AxisLabel& l : plan.labels) {
        if (l.text.empty()) continue;
        l.width = metrics.width ? metrics.width(l.text) : 0;
        l.height = metrics.height;
        l.left = l.besideAxis ? l.x : l.x - l.width / 2;
        // A y label too wide to stand centred left of the axis ends clear
        // of it and its ticks instead.
        if (l.onYAxis) l.left = std::min(l.left, plan.cx - kTickReach - kLabelGap / 2 - l.width);
        l.top = l.y;
        if (l.step == 0 && !PlaceCrossing(l, plan, lines)) continue;
        // A label the picture's edge would cut is not drawn (its remains
        // would read another value), and takes no room from those that are.
        if (l.left < 0 || l.left + l.width > plan.width || l.top < 0 || l.top + l.height > plan.height) continue;
        (l.onYAxis ? yLabels : xLabels).push_back(l);
    }
    ThinAxis(xLabels, lines);
    ThinAxis(yLabels, lines);
    // The row of the x axis comes first: a label of the y axis that would
    // meet one of it goes.
    plan.labels = xLabels;
    for (const AxisLabel& y : yLabels)
        if (std::none_of(xLabels.begin(), xLabels.end(), [&y](const AxisLabel& x) { return LabelsOverlap(x, y); }))
            plan.labels.push_back(y);
}

namespace {

// A tick this close to a range's end (in shares of a step) lies on it:
// centre + i x step carries the rounding of a double, and the tick at the
// end itself is never drawn.
constexpr double kEndNoise = 1e-9;

// A pixel position truncated towards 0, forgiving the rounding of a double
// just short of a whole pixel.
int32_t TruncatedPixel(double exact) {
    constexpr double kPixelNoise = 1e-9;
    return static_cast<int32_t>(exact >= 0 ? exact + kPixelNoise : exact - kPixelNoise);
}

// Whether v lies at or beyond the end of the range on its side (side +1:
// the maximum, -1: the minimum).
bool AtOrBeyond(double v, double end, int side, double step) {
    const double noise = std::fabs(step) * kEndNoise;
    return side > 0 ? v >= end - noise : v <= end + noise;
}

// The labels of both axes, on their ticks (plan's steps, counts and
// crossing already set), with the decimals of each axis.
void PlanLabels(const GraphScale& scale, const ViewRange& view, AxesPlan& plan) {
    const double cx = plan.cx;
    const double cy = plan.cy;
    std::vector<AxisLabel> xLabels;
    std::vector<AxisLabel> yLabels;
    // The axes cross at the centre of the view, which is rarely 0: its
    // values are labelled there too (else a range 0 to 10 reads 1 to 4 and
    // 6 to 9, and the middle value has no label).
    if (plan.nx > 0) {
        AxisLabel crossing{cx + kCrossingLabelGap, cy + kXLabelOffset};
        crossing.value = scale.centreX;
        crossing.besideAxis = true;
        xLabels.push_back(crossing);
    }
    if (plan.ny > 0) {
        // Hung from the x axis as other y labels hang from their ticks' grid
        // lines, but a pixel lower: its figures keep off the axis's black
        // line, as faint grey grid lines need not be kept off.
        AxisLabel crossing{cx - kYLabelOffset, cy + kAxisHalfWidth + 1};
        crossing.value = scale.centreY;
        crossing.onYAxis = true;
        yLabels.push_back(crossing);
    }
    // Labels along the x axis: rightwards, then leftwards; each direction
    // ends at the range's end or the picture's left edge.
    for (int side = 1; side >= -1; side -= 2) {
        for (int32_t i = 1; i <= plan.nx; ++i) {
            const double v = scale.centreX + side * i * plan.xStep;
            const double px = view.UnitToPixelX(v);
            if (AtOrBeyond(v, side > 0 ? scale.xMax : scale.xMin, side, plan.xStep) || px < 0) break;
            AxisLabel label{px, cy + kXLabelOffset};
            label.value = v;
            label.step = side * i;
            xLabels.push_back(label);
        }
    }
    // Labels along the y axis: upwards, then downwards.
    for (int side = 1; side >= -1; side -= 2) {
        for (int32_t i = 1; i <= plan.ny; ++i) {
            const double v = scale.centreY + side * i * plan.yStep;
            const double py = view.UnitToPixelY(v);
            if (AtOrBeyond(v, side > 0 ? scale.yMax : scale.yMin, side, plan.yStep) || py < 0) break;
            AxisLabel label{cx - kYLabelOffset, py};
            label.value = v;
            label.step = side * i;
            label.onYAxis = true;
            yLabels.push_back(label);
        }
    }
    plan.xDecimals = LabelDecimals(plan.xStep, scale.centreX);
    plan.yDecimals = LabelDecimals(plan.yStep, scale.centreY);
    for (AxisLabel& l : xLabels) l.text = AxisLabelText(l.value, plan.xDecimals);
    for (AxisLabel& l : yLabels) l.text = AxisLabelText(l.value, plan.yDecimals);
    plan.labels = std::move(xLabels);
    plan.labels.insert(plan.labels.end(), yLabels.begin(), yLabels.end());
}

}  // namespace

AxesPlan PlanAxes(GraphScale& scale) {
    AxesPlan plan;
    plan.width = scale.width;
    plan.height = scale.height;
    if (scale.width <= 0 || scale.height <= 0) return plan;

    scale.DeriveYRange();
    scale.xStep = MajorStep(scale.xMax - scale.xMin, scale.divisions);
    // The y range follows the x range at the window's aspect, so a unit is
    // as many pixels up as across: the y axis takes the x axis's step, and
    // its grid is square and its labels the same round values (a step of
    // its own, a share of a height, read 0.652, 1.304, ...).
    scale.yStep = scale.xStep;
    const ViewRange view = scale.View();
    plan.xStep = scale.xStep;
    plan.yStep = scale.yStep;
    plan.labelPointSize = static_cast<float>(scale.height) / kLabelFontHeight * kLabelFontPoints;

    const double cxExact = view.UnitToPixelX(scale.centreX);
    const double cyExact = view.UnitToPixelY(scale.centreY);
    // A centre far outside any client area cannot be drawn at.
    if (!std::isfinite(cxExact) || !std::isfinite(cyExact) || std::fabs(cxExact) > 1e9 || std::fabs(cyExact) > 1e9)
        return plan;
    // Truncated for drawing, as the ticks' pixels are not: a crossing the
    // double's rounding puts a hair short of a whole pixel (476.99999999999994
    // for 477) is that pixel, or the axes would stand a pixel off their grid.
    plan.cx = TruncatedPixel(cxExact);
    plan.cy = TruncatedPixel(cyExact);
    plan.nx = static_cast<int32_t>((static_cast<float>(plan.cx) / 4.0f) / 2.0f);
    plan.ny = static_cast<int32_t>((static_cast<float>(plan.cy) / 4.0f) / 2.0f);

    const double w = scale.width;
    const double h = scale.height;
    plan.xAxis = {0, static_cast<double>(plan.cy), w, static_cast<double>(plan.cy)};
    plan.yAxis = {static_cast<double>(plan.cx), 0, static_cast<double>(plan.cx), h};

    const double xMinor = plan.xStep / kMinorLinesPerStep;
    const double yMinor = plan.yStep / kMinorLinesPerStep;
    const double cx = plan.cx;
    const double cy = plan.cy;

    // x grid: rightwards, then leftwards.
    for (int side = 1; side >= -1; side -= 2) {
        for (int32_t i = 1; i <= plan.nx; ++i) {
            const double v = scale.centreX + side * i * plan.xStep;
            if (!AtOrBeyond(v, side > 0 ? scale.xMax : scale.xMin, side, plan.xStep)) {
                const double px = view.UnitToPixelX(v);
                plan.ticks.push_back({px, cy - kTickHalfLength, px, cy + kTickHalfLength});
            }
            for (int32_t k = 1; k <= kMinorLinesPerStep; ++k) {
                const double p = scale.centreX + side * ((i - 1) * plan.xStep + k * xMinor);
                if (AtOrBeyond(p, side > 0 ? scale.xMax : scale.xMin, side, plan.xStep)) continue;
                const double px = view.UnitToPixelX(p);
                plan.gridLines.push_back({px, 0, px, h});
            }
        }
    }
    // y grid: upwards, then downwards.
    for (int side = 1; side >= -1; side -= 2) {
        for (int32_t i = 1; i <= plan.ny; ++i) {
            const double v = scale.centreY + side * i * plan.yStep;
            if (!AtOrBeyond(v, side > 0 ? scale.yMax : scale.yMin, side, plan.yStep)) {
                const double py = view.UnitToPixelY(v);
                plan.ticks.push_back({cx - kTickHalfLength, py, cx + kTickHalfLength, py});
            }
            for (int32_t k = 1; k <= kMinorLinesPerStep; ++k) {
                const double p = scale.centreY + side * ((i - 1) * plan.yStep + k * yMinor);
                if (AtOrBeyond(p, side > 0 ? scale.yMax : scale.yMin, side, plan.yStep)) continue;
                const double py = view.UnitToPixelY(p);
                plan.gridLines.push_back({0, py, w, py});
            }
        }
    }

    PlanLabels(scale, view, plan);
    return plan;
}

}  // namespace tv::graphs
