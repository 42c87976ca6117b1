// Scale, transforms, the aspect rule and the mouse tools of a graph window.
#include "graphs/graphscale.h"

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

bool ScaleFits(double xMin, double xMax, double centreY) {
    auto within = [](double v) { return std::isfinite(v) && std::fabs(v) <= kLargestScaleValue; };
    return within(xMin) && within(xMax) && within(centreY) && xMax > xMin && xMax - xMin >= kNarrowestScaleSpan;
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

void GraphScale::ZoomOut() {
    const double half = xMax - xMin;
    if (!ScaleFits(centreX - half, centreX + half, centreY)) return;
    xMax = centreX + half;
    xMin = centreX - half;
}

void GraphScale::ZoomIn() {
    const double half = (xMax - xMin) / 4;
    if (!ScaleFits(centreX - half, centreX + half, centreY)) return;
    xMax = centreX + half;
    xMin = centreX - half;
}

void GraphScale::Recentre(double column, double row) {
    const ViewRange view = View();
    const double newCentreX = view.PixelToUnitX(column);
    const double newCentreY = view.PixelToUnitY(row);
    const double oldCentreX = centreX;
    const double newXMin = newCentreX - (oldCentreX - xMin);
    const double newXMax = xMax - oldCentreX + newCentreX;
    if (!ScaleFits(newXMin, newXMax, newCentreY)) return;
    xMin = newXMin;
    xMax = newXMax;
    centreX = newCentreX;
    centreY = newCentreY;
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

void DragState::MoveTo(GraphScale& scale, double column, double row) const {
    const ViewRange view = scale.View();
    const double dx = view.PixelToUnitX(column) - view.PixelToUnitX(startColumn);
    const double dy = view.PixelToUnitY(row) - view.PixelToUnitY(startRow);
    if (!ScaleFits(savedXMin + dx, savedXMax + dx, savedCentreY + dy)) return;
    scale.xMin = savedXMin + dx;
    scale.xMax = savedXMax + dx;
    scale.centreX = savedCentreX + dx;
    scale.centreY = savedCentreY + dy;
}

}  // namespace tv::graphs
