// Scale, transforms, the aspect rule and the mouse tools of a graph window.
#include "graphs/graphscale.h"

#include "numbers/coordmatrix.h"
#include "numbers/xnumber.h"

namespace tv::graphs {

double ViewRange::UnitToPixelX(double x) const { return (x - xMin) * width / (xMax - xMin); }

double ViewRange::UnitToPixelY(double y) const { return height - (y - yMin) * height / (yMax - yMin); }

double ViewRange::UnitsToPixelsX(double d) const { return d * width / (xMax - xMin); }

double ViewRange::UnitsToPixelsY(double d) const { return d * height / (yMax - yMin); }

double ViewRange::PixelToUnitX(double column) const { return xMin + column * (xMax - xMin) / width; }

double ViewRange::PixelToUnitY(double row) const { return yMax - row * (yMax - yMin) / height; }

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
    const float extent = static_cast<float>((xMax - xMin) / aspect);
    const float half = extent / 2.0f;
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
    xMax = centreX + half;
    xMin = centreX - half;
}

void GraphScale::ZoomIn() {
    const double half = (xMax - xMin) / 4;
    xMax = centreX + half;
    xMin = centreX - half;
}

void GraphScale::Recentre(double column, double row) {
    const ViewRange view = View();
    const double newCentreX = view.PixelToUnitX(column);
    const double newCentreY = view.PixelToUnitY(row);
    const double oldCentreX = centreX;
    xMin = newCentreX - (oldCentreX - xMin);
    xMax = xMax - oldCentreX + newCentreX;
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
    scale.xMin = savedXMin + dx;
    scale.xMax = savedXMax + dx;
    scale.centreX = savedCentreX + dx;
    scale.centreY = savedCentreY + dy;
}

}  // namespace tv::graphs
