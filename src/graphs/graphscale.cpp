// Scale, transforms, the aspect rule and the mouse tools of a graph window.
#include "graphs/graphscale.h"

#include <algorithm>
#include <cfloat>

#include "numbers/coordmatrix.h"
#include "numbers/xnumber.h"

namespace tv::graphs {

namespace {

// a x b / c, multiplied first as the transforms always have; divided first
// where the product leaves the doubles (values near the largest scale in a
// tall window), which only a value far outside the view makes infinite.
double Scaled(double a, double b, double c) {
    const double product = a * b;
    if (std::isfinite(product) || !std::isfinite(a) || !std::isfinite(b)) return product / c;
    return a / c * b;
}

}  // namespace

double ScaleMagnitude(double xMin, double xMax, double centreX, double centreY) {
    return std::max({std::fabs(xMin), std::fabs(xMax), std::fabs(centreX), std::fabs(centreY)});
}

double LeastGridStep(double magnitude) {
    if (!std::isfinite(magnitude)) return INFINITY;
    // The unit in the last place of a magnitude (of the smallest normal
    // double's for magnitudes below it, whose last place is no finer).
    const double m = std::max(std::fabs(magnitude), DBL_MIN);
    return kLeastStepUnits * std::ldexp(1.0, std::ilogb(m) - (DBL_MANT_DIG - 1));
}

double NarrowestResolvedSpan(double magnitude, double divisions) {
    // Widening a range by w moves its largest value by w at most: the span
    // is taken again at that magnitude until it holds (a unit in the last
    // place doubles at most once per step here).
    double span = 2 * divisions * LeastGridStep(magnitude);
    for (int i = 0; i < 4; ++i) {
        const double wider = 2 * divisions * LeastGridStep(std::fabs(magnitude) + span);
        if (!(wider > span)) break;
        span = wider;
    }
    return span;
}

ScaleLimit CheckScale(double xMin, double xMax, double centreX, double centreY, double divisions) {
    auto within = [](double v) { return std::fabs(v) <= kLargestScaleValue; };
    if (!std::isfinite(xMin) || !std::isfinite(xMax) || !std::isfinite(centreX) || !std::isfinite(centreY) ||
        !(xMax > xMin) || !(divisions > 0) || !std::isfinite(divisions))
        return ScaleLimit::kNoRange;
    if (!within(xMin) || !within(xMax) || !within(centreX) || !within(centreY)) return ScaleLimit::kLarge;
    const double span = xMax - xMin;
    if (!(span >= kNarrowestScaleSpan)) return ScaleLimit::kNarrow;
    const double step = MajorStep(span, divisions);
    if (!(step >= LeastGridStep(ScaleMagnitude(xMin, xMax, centreX, centreY)))) return ScaleLimit::kUnresolved;
    return ScaleLimit::kNone;
}

double ViewRange::UnitToPixelX(double x) const { return Scaled(x - xMin, width, xMax - xMin); }

double ViewRange::UnitToPixelY(double y) const { return height - Scaled(y - yMin, height, yMax - yMin); }

double ViewRange::UnitsToPixelsX(double d) const { return Scaled(d, width, xMax - xMin); }

double ViewRange::UnitsToPixelsY(double d) const { return Scaled(d, height, yMax - yMin); }

double ViewRange::PixelToUnitX(double column) const { return xMin + Scaled(column, xMax - xMin, width); }

double ViewRange::PixelToUnitY(double row) const { return yMax - Scaled(row, yMax - yMin, height); }

bool ViewRange::IsVisible(double x, double y) const {
    if (x > xMax || x < xMin || y > yMax || y < yMin) return false;
    const double column = UnitToPixelX(x);
    const double row = UnitToPixelY(y);
    // Open intervals; NaN coordinates fail every test.
    return column > 0 && column < width && row > 0 && row < height;
}

bool ViewRange::IsVisible(const CoordItem* point) const {
    if (!point || !point->x || !point->y) return false;
    return IsVisible(point->x->GetDouble(), point->y->GetDouble());
}

void GraphScale::DeriveYRange() {
    if (width <= 0 || height <= 0) return;
    const float aspect = static_cast<float>(width) / static_cast<float>(height);
    const double extent = (xMax - xMin) / aspect;
    const float shortExtent = static_cast<float>(extent);
    const float shortHalf = shortExtent / 2.0f;
    // Single precision holds the half extent of every ordinary range; past
    // its normal numbers it would make the range infinite (a blank page)
    // or lose its digits, and the double is kept.
    const bool fitsShort = std::isfinite(shortHalf) && std::fabs(shortHalf) >= FLT_MIN;
    const double half = fitsShort ? static_cast<double>(shortHalf) : extent / 2;
    yMax = centreY + half;
    yMin = centreY - half;
}

void GraphScale::TakeViewAsComputed() { computed = View(); }

bool GraphScale::ViewDiffersFromComputed() const {
    // NaN bounds (nothing computed yet) differ from everything.
    return !(computed.xMin == xMin) || !(computed.xMax == xMax) || !(computed.yMin == yMin) || !(computed.yMax == yMax);
}

ScaleAttempt GraphScale::TryRange(double newXMin, double newXMax, double newCentreX, double newCentreY) {
    ScaleAttempt attempt{CheckScale(newXMin, newXMax, newCentreX, newCentreY, divisions), newXMin, newXMax,
                         newCentreX, newCentreY, divisions};
    if (!attempt.Taken()) return attempt;
    xMin = newXMin;
    xMax = newXMax;
    centreX = newCentreX;
    centreY = newCentreY;
    return attempt;
}

ScaleAttempt GraphScale::ZoomOut() {
    const double half = xMax - xMin;
    return TryRange(centreX - half, centreX + half, centreX, centreY);
}

ScaleAttempt GraphScale::ZoomIn() {
    const double half = (xMax - xMin) / 4;
    return TryRange(centreX - half, centreX + half, centreX, centreY);
}

ScaleAttempt GraphScale::Recentre(double column, double row) {
    const ViewRange view = View();
    const double newCentreX = view.PixelToUnitX(column);
    const double newCentreY = view.PixelToUnitY(row);
    return TryRange(newCentreX - (centreX - xMin), xMax - centreX + newCentreX, newCentreX, newCentreY);
}

void DragState::Start(const GraphScale& scale, double column, double row) {
    dragging = true;
    startColumn = column;
    startRow = row;
    savedXMin = scale.xMin;
    savedXMax = scale.xMax;
    savedCentreX = scale.centreX;
    savedCentreY = scale.centreY;
}

ScaleAttempt DragState::MoveTo(GraphScale& scale, double column, double row) const {
    const ViewRange view = scale.View();
    const double dx = view.PixelToUnitX(column) - view.PixelToUnitX(startColumn);
    const double dy = view.PixelToUnitY(row) - view.PixelToUnitY(startRow);
    return scale.TryRange(savedXMin + dx, savedXMax + dx, savedCentreX + dx, savedCentreY + dy);
}

}  // namespace tv::graphs
