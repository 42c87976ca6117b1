// The scale of a graph window and its transforms between units and pixels.
//
// A view is an x range and a y range over a client area of width x height
// pixels. The y range is never kept on its own: every axes drawing derives
// it from the x range and the client area's aspect (DeriveYRange), so one x
// unit and one y unit have the same length on screen. The computed range is
// the view for which the curves were last extended, with the client size it
// had then.
//
// Pixel x = (x - x min) * width / (x max - x min); pixel y = height - (y -
// y min) * height / (y max - y min). PixelToUnitX and PixelToUnitY are
// their exact inverses.
//
// Every quantity of the drawing is a double, but for the aspect and the
// half extent of an ordinary y range (DeriveYRange). A scale is drawn only
// within the limits below (ScaleFits): the windows and the scale dialog
// keep or refuse a scale beyond them, so nothing derived from it (span, y
// range, steps, pixels, sampling step) leaves a double's normal numbers.
#pragma once

#include <cmath>
#include <cstdint>

class CoordItem;

namespace tv::graphs {

// The largest magnitude of a scale's values (the ends of the x range and
// the centre): every quantity derived from them, the span (2E+300), the y
// range of a window 10^4 times taller than wide (2E+304), the steps and the
// ticks, stays finite below a double's largest value (1.8E+308).
inline constexpr double kLargestScaleValue = 1e300;
// The narrowest x range: its sampling step (0.3 pixel of a window 10^4
// pixels wide, 3E-305) is still a normal double (above 2.2E-308) with all
// its 15 digits.
inline constexpr double kNarrowestScaleSpan = 1e-300;
// The finest grid a double draws true: a major step of at least this many
// units in the last place of the scale's largest value. A tick carries a
// few units of rounding (the ends read from text, the centre, i x step and
// the sum), so it lies within 1/2500 of a step of its exact value and its
// pixel; and the labels, which read a tick to a hundredth of a step with
// no more than the 15 digits a double holds for certain, still tell every
// tick from the next (the 15th digit of a value is at most 90 units in its
// last place). A finer grid would show ticks that share one value, labels
// that read alike, and grid lines bunched where a value cannot lie.
inline constexpr double kLeastStepUnits = 1e4;

// What keeps a window from drawing a scale.
enum class ScaleLimit {
    kNone,        // it is drawn
    kNoRange,     // a value no number, x max not above x min, or no divisions
    kLarge,       // a value beyond kLargestScaleValue
    kNarrow,      // an x range narrower than kNarrowestScaleSpan
    kUnresolved,  // a grid finer than a double draws true (LeastGridStep)
};

// The major step of a grid: range / (2 x divisions).
inline double MajorStep(double range, double divisions) { return range / (2 * divisions); }

// The largest magnitude among the values a grid is computed from: the ends
// of the x range and the centre.
double ScaleMagnitude(double xMin, double xMax, double centreX, double centreY);
// The least major step of a grid among values of that magnitude:
// kLeastStepUnits units in its last place (1250 at 1E+15, 2.22E-12 at 1).
double LeastGridStep(double magnitude);
// The narrowest x range about values of that magnitude that a grid of
// that many divisions draws: wide enough for the magnitude it reaches
// when widened by as much.
double NarrowestResolvedSpan(double magnitude, double divisions);

// Why a window would not draw the x range x min .. x max with that centre
// and divisions (kNone when it would): all finite, x max above x min,
// divisions above 0, the values within kLargestScaleValue, the span at least kNarrowestScaleSpan and the major
// step at least LeastGridStep of the scale's magnitude.
ScaleLimit CheckScale(double xMin, double xMax, double centreX, double centreY, double divisions);
inline bool ScaleFits(double xMin, double xMax, double centreX, double centreY, double divisions) {
    return CheckScale(xMin, xMax, centreX, centreY, divisions) == ScaleLimit::kNone;
}

// A scale a mouse tool tried, and why it was not taken (kNone: taken).
struct ScaleAttempt {
    ScaleLimit limit = ScaleLimit::kNone;
    double xMin = 0;
    double xMax = 0;
    double centreX = 0;
    double centreY = 0;
    double divisions = 0;
    bool Taken() const { return limit == ScaleLimit::kNone; }
};

struct ViewRange {
    double xMin = NAN;
    double xMax = NAN;
    double yMin = NAN;
    double yMax = NAN;
    int32_t width = 0;
    int32_t height = 0;

    bool Empty() const { return width <= 0 || height <= 0; }
    double UnitToPixelX(double x) const;
    double UnitToPixelY(double y) const;
    double UnitsToPixelsX(double d) const;
    double UnitsToPixelsY(double d) const;
    double PixelToUnitX(double column) const;
    double PixelToUnitY(double row) const;
    // Inside the ranges, and its pixel strictly inside the client area.
    bool IsVisible(double x, double y) const;
    // False for no point or a point without x or y.
    bool IsVisible(const CoordItem* point) const;
};

class GraphScale {
public:
    // Defaults of a new window.
    static constexpr double kDefaultXMin = -40.0;
    static constexpr double kDefaultXMax = 40.0;
    static constexpr double kDefaultDivisions = 5.0;

    double centreX = 0;
    double centreY = 0;
    double divisions = kDefaultDivisions;  // major steps from the centre to each edge
    double xStep = 5.0;                    // recomputed on every axes drawing
    double yStep = 4.0;
    double xMin = kDefaultXMin;
    double xMax = kDefaultXMax;
    double yMin = 0;  // derived (DeriveYRange)
    double yMax = 0;
    int32_t width = 0;  // client area
    int32_t height = 0;
    ViewRange computed;  // nothing computed yet: every bound NaN

    ViewRange View() const { return {xMin, xMax, yMin, yMax, width, height}; }
    ViewRange Range(bool useComputed) const { return useComputed ? computed : View(); }

    // The y range from the x range and the aspect of the client area: the
    // aspect and the extent in single precision as the drawing has always
    // done it, in double precision where the extent leaves the normal
    // numbers of single precision (a span beyond 3.4E+38 or below
    // 1.2E-38, which single precision makes infinite or loses). Nothing
    // without a client area.
    void DeriveYRange();

    // The computed range becomes the view (with today's client size).
    void TakeViewAsComputed();
    // Forgets the computed range, so that the next drawing computes again.
    void ForgetComputed() { computed = ViewRange(); }
    // Whether the view differs from the computed range in any bound.
    bool ViewDiffersFromComputed() const;

    // Mouse tools. Zoom out doubles and zoom in halves the x range about
    // centre x; recentre moves the centre to a pixel keeping the range's
    // offsets from it. Each keeps the scale as it is where the new one
    // would not be drawn, and says why (CheckScale).
    ScaleAttempt ZoomOut();
    ScaleAttempt ZoomIn();
    ScaleAttempt Recentre(double column, double row);
    // Takes the x range and centre when CheckScale draws them with the
    // scale's divisions; the attempt either way.
    ScaleAttempt TryRange(double newXMin, double newXMax, double newCentreX, double newCentreY);
};

// What a drag remembers when it starts.
struct DragState {
    bool dragging = false;
    double startColumn = 0;
    double startRow = 0;
    double savedXMin = 0;
    double savedXMax = 0;
    double savedCentreX = 0;
    double savedCentreY = 0;

    void Start(const GraphScale& scale, double column, double row);
    // Shifts the x range and the centre by the distance moved in units, so
    // the view follows the mouse; never to a scale that is not drawn
    // (CheckScale), and then says why.
    ScaleAttempt MoveTo(GraphScale& scale, double column, double row) const;
};

}  // namespace tv::graphs
