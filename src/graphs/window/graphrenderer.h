// The three drawing back ends of a graph window, over one off-screen
// picture: mode 0 draws with QPainter without antialiasing, mode 1 with
// antialiasing, mode 2 through the raster surface. Each draws the same
// axes plan, curve runs, points and point matrices with the pens, colours
// and label rules of its mode.
//
// A renderer belongs to one window's queue thread; the window shows what
// Picture() gives after each command.
#pragma once

#include <QFont>
#include <QImage>
#include <QString>

#include <memory>
#include <vector>

#include "graphs/curvecompute.h"
#include "graphs/graphaxes.h"
#include "graphs/graphdefs.h"
#include "graphs/window/rastersurface.h"

class CoordMatrix;

namespace tv::graphs {

// Colours and widths of the axes drawing.
inline constexpr RgbValue kBackgroundColour = MakeRgb(255, 255, 255);
inline constexpr RgbValue kAxesColour = MakeRgb(0, 0, 0);
inline constexpr double kAxesWidth = 2 * kAxisHalfWidth;
inline constexpr RgbValue kSmoothTickColour = MakeRgb(20, 20, 20);
inline constexpr double kTickWidth = 2 * kTickHalfWidth;  // modes 1 and 2
inline constexpr RgbValue kSmoothGridColour = MakeRgb(50, 50, 50);
inline constexpr double kThinGridWidth = 0.4;  // modes 1 and 2
inline constexpr RgbValue kSurfaceGridColour = 601106;
inline constexpr RgbValue kPlainGridColour = MakeRgb(100, 100, 100);  // mode 0 grid and ticks, width 1
inline constexpr char kLabelFace[] = "Times New Roman";

class GraphRenderer {
public:
    GraphRenderer() = default;
    GraphRenderer(const GraphRenderer&) = delete;
    GraphRenderer& operator=(const GraphRenderer&) = delete;

    // Makes the picture (or the surface) fit the client area for the mode;
    // the surface takes the script font and the screen's dots per inch.
    void Prepare(int mode, int width, int height, float dpi, const QFont& scriptFont);
    int Mode() const { return mode_; }
    bool Empty() const;

    // Background, grid, ticks, axes, centre mark and labels (those of the
    // plan that FitLabels keeps in this mode's font, each on one line).
    void DrawAxes(AxesPlan plan);
    // The labels the last DrawAxes drew, with their text rectangles.
    const std::vector<AxisLabel>& DrawnLabels() const { return drawnLabels_; }
    // One curve: each run joined as a polyline in the graph's colour and
    // width (mode 2 draws only solid graphs).
    void DrawCurve(const std::vector<PixelRun>& runs, RgbValue colour, double width, int solid);
    // One point of setpoint at pixel (x, y).
    void DrawPixel(double x, double y, RgbValue colour);
    // The points of a coordinate matrix at their view pixels: style 0 as
    // points, style 1 as one polyline of width 1; other styles nothing.
    void PlotCoordMatrix(const CoordMatrix& matrix, RgbValue colour, int style, const ViewRange& view);

    // The finished picture.
    QImage Picture() const;

private:
    void DrawLabel(const AxisLabel& label, float pointSize);
    QFont LabelFont(float pointSize) const;
    TextFormat SurfaceFormat(float pointSize) const;
    // Widths and line height of label texts as this mode draws them.
    LabelMetrics Metrics(float pointSize) const;

    int mode_ = kDrawSmooth;
    QImage picture_;  // modes 0 and 1
    std::unique_ptr<RasterSurface> surface_;
    float dpi_ = 96;
    std::vector<AxisLabel> drawnLabels_;
};

}  // namespace tv::graphs
