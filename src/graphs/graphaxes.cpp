// The axes plan: steps, grid lines, ticks, axes and label texts.
//
// Values along an axis are computed as centre + i x step rather than by
// adding the step again and again, and label texts are written from the
// double's certain digits, so a label never reads 0.799 or 0.699 where 0.8
// or 0.7 is meant.
#include "graphs/graphaxes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "digits/extremnumber.h"
#include "foundation/globfunctions.h"
#include "numbers/extnumberoperation.h"
#include "platform/codepage.h"

namespace tv::graphs {

namespace {

// Digits kept behind the point of a label.
constexpr int kLabelDecimals = 3;
// Fraction digits kept in the exponent form of a label.
constexpr uint32_t kExponentLabelDecimals = 3;

// Significant digits a double holds for certain; writing more would show
// its binary error (0.7 as 0.6999...), which cutting at 3 decimals keeps.
constexpr int kDoubleDigits = 15;

std::u16string PlainText(double value) {
    if (!std::isfinite(value)) return std::u16string();
    char text[64];
    std::snprintf(text, sizeof text, "%.*g", kDoubleDigits, value + 0.0);
    const std::u16string wide = tv::platform::Utf8ToUtf16(text);
    return TruncateDecimalsW(wide.c_str(), kLabelDecimals);
}

}  // namespace

namespace {

// Sums and products of steps carry noise in the last bits of a double; a
// value this close to a whole number of thousandths is that number.
bool NearThousandths(double v, double* thousandths) {
    const double scaled = v * 1000;
    const double nearest = std::round(scaled);
    if (std::fabs(scaled - nearest) > 1e-9 * std::max(1.0, std::fabs(scaled))) return false;
    *thousandths = nearest;
    return true;
}

}  // namespace

double MajorStep(double range, double divisions) {
    const double step = range / (2 * divisions);
    double thousandths = 0;
    if (NearThousandths(step, &thousandths)) return thousandths / 1000;
    return RoundUpDecimals(step, 3);
}

double FloorToThousandths(double v) {
    double thousandths = 0;
    if (NearThousandths(v, &thousandths)) return thousandths / 1000;
    return std::floor(v * 1000) / 1000;
}

std::u16string ExponentLabelText(double value) {
    std::unique_ptr<ExtremNumber> x(ExtNumberOperation::FromDouble(value));
    if (!x) return std::u16string();
    // One integer digit remains; the rest goes into the exponent.
    const int32_t intDigits = static_cast<int32_t>(x->intCount);
    ExtNumberOperation::MakeMantissa(x.get(), 1 - intDigits);
    if (x->fracCount > kExponentLabelDecimals)
        ExtNumberOperation::RemoveDigits(x.get(), x->fracCount - kExponentLabelDecimals, true, false);
    std::unique_ptr<char[]> text(ExtNumberOperation::ToText(x.get()));
    if (!text) return std::u16string();
    return tv::platform::Utf8ToUtf16(text.get());
}

std::u16string AxisLabelText(double value, bool fromRounded) {
    const double rounded = FloorToThousandths(value);
    if (std::fabs(rounded) > kExponentLabelLimit) return ExponentLabelText(fromRounded ? rounded : value);
    return PlainText(fromRounded ? rounded : value);
}

std::vector<std::u16string> SplitLabel(const std::u16string& text, double textWidth, double distance) {
    std::vector<std::u16string> pieces;
    if (text.empty()) return pieces;
    size_t n = 1;
    if (textWidth > 0 && distance > 0) {
        const double share = static_cast<double>(text.size()) * distance / textWidth;
        if (share >= 1) n = static_cast<size_t>(std::min(share, static_cast<double>(text.size())));
    }
    for (size_t pos = 0; pos < text.size(); pos += n) pieces.push_back(text.substr(pos, n));
    return pieces;
}

namespace {

// The labels of both axes, on their ticks (plan's steps, counts and
// crossing already set).
void PlanLabels(const GraphScale& scale, const ViewRange& view, AxesPlan& plan) {
    const double cx = plan.cx;
    const double cy = plan.cy;
    // The axes cross at the centre of the view, which is rarely 0: its
    // values are labelled there too (else a range 0 to 10 reads 1 to 4 and
    // 6 to 9, and the middle value has no label).
    if (plan.nx > 0)
        plan.labels.push_back(
            {cx + kCrossingLabelGap, cy + kXLabelOffset, AxisLabelText(scale.centreX, true), true, true});
    if (plan.ny > 0)
        plan.labels.push_back({cx - kYLabelOffset, cy, AxisLabelText(scale.centreY, true), true, false, true});
    // Labels along the x axis: rightwards, then leftwards.
    for (int32_t i = 1; i <= plan.nx; ++i) {
        const double v = scale.centreX + i * plan.xStep;
        if (v >= scale.xMax) break;
        plan.labels.push_back({view.UnitToPixelX(v), cy + kXLabelOffset, AxisLabelText(v, true), i == 1});
    }
    for (int32_t i = 1; i <= plan.nx; ++i) {
        const double v = scale.centreX - i * plan.xStep;
        const double px = view.UnitToPixelX(v);
        if (v <= scale.xMin || px < 0) break;
        plan.labels.push_back({px, cy + kXLabelOffset, AxisLabelText(v, false), i == 1});
    }
    // Labels along the y axis: upwards, then downwards.
    for (int side = 1; side >= -1; side -= 2) {
        for (int32_t i = 1; i <= plan.ny; ++i) {
            const double v = scale.centreY + side * i * plan.yStep;
            const double py = view.UnitToPixelY(v);
            const bool beyond = side > 0 ? v >= scale.yMax : v <= scale.yMin;
            if (beyond || py < 0) break;
            plan.labels.push_back({cx - kYLabelOffset, py, AxisLabelText(v, true), i == 1, false, true});
        }
    }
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
    plan.labelRoom = static_cast<int32_t>(view.UnitsToPixelsX(plan.xStep) * kLabelRoomShare);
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
            const bool inside = side > 0 ? v < scale.xMax : v > scale.xMin;
            if (inside) {
                const double px = view.UnitToPixelX(v);
                plan.ticks.push_back({px, cy - kTickHalfLength, px, cy + kTickHalfLength});
            }
            for (int32_t k = 1; k <= kMinorLinesPerStep; ++k) {
                const double p = scale.centreX + side * ((i - 1) * plan.xStep + k * xMinor);
                const bool beyond = side > 0 ? p >= scale.xMax : p <= scale.xMin;
                if (beyond) continue;
                const double px = view.UnitToPixelX(p);
                plan.gridLines.push_back({px, 0, px, h});
            }
        }
    }
    // y grid: upwards, then downwards.
    for (int side = 1; side >= -1; side -= 2) {
        for (int32_t i = 1; i <= plan.ny; ++i) {
            const double v = scale.centreY + side * i * plan.yStep;
            const bool inside = side > 0 ? v < scale.yMax : v > scale.yMin;
            if (inside) {
                const double py = view.UnitToPixelY(v);
                plan.ticks.push_back({cx - kTickHalfLength, py, cx + kTickHalfLength, py});
            }
            for (int32_t k = 1; k <= kMinorLinesPerStep; ++k) {
                const double p = scale.centreY + side * ((i - 1) * plan.yStep + k * yMinor);
                const bool beyond = side > 0 ? p >= scale.yMax : p <= scale.yMin;
                if (beyond) continue;
                const double py = view.UnitToPixelY(p);
                plan.gridLines.push_back({0, py, w, py});
            }
        }
    }

    PlanLabels(scale, view, plan);
    return plan;
}

}  // namespace tv::graphs
