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

double MajorStep(double range, double divisions) { return range / (2 * divisions); }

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

bool LabelsOverlap(const AxisLabel& a, const AxisLabel& b) {
    return a.left < b.left + b.width + kLabelGap && b.left < a.left + a.width + kLabelGap &&
           a.top < b.top + b.height + kLabelGap && b.top < a.top + a.height + kLabelGap;
}

namespace {

// How far left and right of the y axis's middle a label keeps off: the
// axis's line for labels of the x axis, its ticks for those of the y axis,
// and half the gap between labels beyond.
double YAxisClearance(const AxisLabel& label) {
    return (label.onYAxis ? kTickHalfLength : kAxisHalfWidth) + kLabelGap / 2;
}

}  // namespace

bool LabelMeetsYAxis(const AxisLabel& label, double cx) {
    const double clear = YAxisClearance(label);
    return label.left < cx + clear && label.left + label.width > cx - clear;
}

namespace {

// The least stride of 1, 2, 5, 10, 20, 50, ... at which the labels of one
// axis whose step it divides stand apart and clear of the y axis at cx
// (the crossing's, step 0, always among them); labels off that stride go.
void ThinAxis(std::vector<AxisLabel>& labels, double cx) {
    int32_t farthest = 0;
    for (const AxisLabel& l : labels) farthest = std::max(farthest, std::abs(l.step));
    auto keptAt = [&labels](int64_t stride) {
        std::vector<const AxisLabel*> kept;
        for (const AxisLabel& l : labels)
            if (l.step % stride == 0) kept.push_back(&l);
        return kept;
    };
    // The labels of an axis stand in one row (or column): when any two
    // meet, two neighbours in it do.
    auto apart = [cx](std::vector<const AxisLabel*> kept) {
        std::sort(kept.begin(), kept.end(), [](const AxisLabel* a, const AxisLabel* b) {
            return a->onYAxis ? a->top < b->top : a->left < b->left;
        });
        for (size_t i = 0; i < kept.size(); ++i)
            if (LabelMeetsYAxis(*kept[i], cx) || (i > 0 && LabelsOverlap(*kept[i - 1], *kept[i]))) return false;
        return true;
    };
    static constexpr int64_t kMantissas[] = {1, 2, 5};
    for (int64_t decade = 1; decade <= 2 * static_cast<int64_t>(farthest) + 1; decade *= 10) {
        for (int64_t m : kMantissas) {
            const int64_t stride = m * decade;
            if (!apart(keptAt(stride))) continue;
            labels.erase(std::remove_if(labels.begin(), labels.end(),
                                        [stride](const AxisLabel& l) { return l.step % stride != 0; }),
                         labels.end());
            return;
        }
    }
    // Not even the crossing's labels stand apart alone (a text wider than
    // the picture): only the crossing's is kept.
    labels.erase(std::remove_if(labels.begin(), labels.end(), [](const AxisLabel& l) { return l.step != 0; }),
                 labels.end());
}

}  // namespace

void FitLabels(AxesPlan& plan, const LabelMetrics& metrics) {
    std::vector<AxisLabel> xLabels;
    std::vector<AxisLabel> yLabels;
    for (AxisLabel& l : plan.labels) {
        if (l.text.empty()) continue;
        l.width = metrics.width ? metrics.width(l.text) : 0;
        l.height = metrics.height;
        l.left = l.besideAxis ? l.x : l.x - l.width / 2;
        // A y label too wide to stand centred left of the axis ends clear
        // of it and its ticks instead.
        if (l.onYAxis) l.left = std::min(l.left, plan.cx - YAxisClearance(l) - l.width);
        l.top = l.y;
        // A label wholly outside the picture is not drawn, and takes no
        // room from those that are.
        if (l.left + l.width <= 0 || l.left >= plan.width || l.top + l.height <= 0 || l.top >= plan.height) continue;
        (l.onYAxis ? yLabels : xLabels).push_back(l);
    }
    ThinAxis(xLabels, plan.cx);
    ThinAxis(yLabels, plan.cx);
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
        AxisLabel crossing{cx - kYLabelOffset, cy};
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
    plan.cx = static_cast<int32_t>(cxExact);
    plan.cy = static_cast<int32_t>(cyExact);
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
