// Sampling of curves and the decisions around it: whether a drawing pass
// must compute, one compute pass over a window's graphs, the sampling of
// one curve, and the runs of pixel points the drawing joins by lines.
//
// Sampling: one evaluation per 0.3 pixel of the view while the curve is
// visible. Outside the computed range the step grows to at most 8 times
// that; the first visible point after an invisible stretch is approached
// again with the base step, so the curve re-enters the view at full
// resolution. Points outside the view are not stored, and the last stored
// point before such a stretch keeps no link to the next one, so the drawing
// never joins the two sides of a gap (the poles of tan).
//
// Extending: a graph with points is extended only where the computed range
// reaches beyond them: from the new left end up to its first point (the
// new points go in x order in front of the old ones), and from its last
// point up to the new right end. A graph whose points over the computed
// range lie farther apart than the sampling ever steps where it stores
// points (a view zoomed in far past them: a tiny range after a wide one,
// which would show no point of the curve at all) is sampled over the whole
// range again, the new points going in among the old.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "graphs/graphscale.h"

class GraphItem;
class XNumber;

namespace tv::graphs {

class ComputeCancel;
class PointEvaluator;
class PointEvaluatorFactory;

// Sampling step in pixels of the view.
inline constexpr double kSampleStepPixels = 0.3;
// Largest multiple of the step taken outside the view.
inline constexpr int32_t kMaxInvisibleStepFactor = 8;
// Least time between two progress reports.
inline constexpr uint32_t kProgressIntervalMs = 1000;
// Linked points farther apart than this many pixels of the computed range
// are sparser than any sampling leaves them (its widest step).
inline constexpr double kSparsePixels = kMaxInvisibleStepFactor * kSampleStepPixels;

// What a compute pass reports while it runs (on the compute thread).
class ComputeObserver {
public:
    virtual ~ComputeObserver() = default;
    // At most once per progress interval: the x just reached and the share
    // of the computed range done (0 to 1).
    virtual void Progress(double /*x*/, double /*fraction*/) {}
    // One curve's computation ended (its new points can be drawn).
    virtual void CurveDone(GraphItem& /*graph*/) {}
    // The evaluation failed with an error other than running out of memory;
    // the curve's computation ended.
    virtual void Failure(const std::string& /*text*/) {}
};

struct ComputeContext {
    ViewRange view;                             // the view when the pass began (gives the step)
    ViewRange computed;                         // the range to cover, with its client size
    const std::atomic<bool>* cancel = nullptr;  // tested between points
    // The window's cancel request, told which evaluator works (null: the
    // flag above is all there is).
    ComputeCancel* canceller = nullptr;
    ComputeObserver* observer = nullptr;
    uint32_t progressIntervalMs = kProgressIntervalMs;
    // The clock of the progress reports (milliseconds); null: monotonic.
    uint64_t (*clockMs)() = nullptr;
};

struct CurveResult {
    int32_t stored = 0;       // points added to the graph
    int32_t evaluations = 0;  // formula evaluations made
    double lastX = 0;         // x of the last point made
    bool cancelled = false;
};

// Samples one curve from the point at fromIndex (-1: the computed x min)
// to the point at toIndex (-1: the computed x max). With no points the
// whole computed range is sampled; otherwise -1 at one end means the curve
// is extended at that end.
CurveResult ComputeCurve(GraphItem& graph, int32_t fromIndex, int32_t toIndex, PointEvaluator& evaluator,
                         const ComputeContext& context);

// One pass over the graphs, in list order: every active graph that is not
// being computed gets the points it lacks on the computed range.
void ComputeGraphs(const std::vector<std::shared_ptr<GraphItem>>& graphs, PointEvaluatorFactory& evaluators,
                   const ComputeContext& context);

// Whether a drawing pass must start the compute pass, the scale's computed
// range having just been set to the view: an active graph without points,
// a graph whose points end inside the range, or points sparser than the
// rule below or than PointsSparseOver.
bool CurvesNeedComputing(const std::vector<std::shared_ptr<GraphItem>>& graphs, const GraphScale& scale);

// Whether two neighbouring points of the graph that the sampling linked lie
// more than kSparsePixels apart within the range (stretches it left out,
// where the curve was outside the view, do not count). The caller holds the
// graph's points mutex. Cost: one look at each point from the one at or
// before the range's x min to the one at or after its x max.
bool PointsSparseOver(const GraphItem& graph, const ViewRange& range);

struct PixelPoint {
    double x = 0;
    double y = 0;
};
using PixelRun = std::vector<PixelPoint>;

// The runs of view pixels of a graph's points that the drawing joins by
// lines: a run ends at a point outside the computed range and at a point
// without a link whose next neighbour lies more than 0.3 pixel away. The
// caller holds the graph's points mutex.
std::vector<PixelRun> CurveRuns(const GraphItem& graph, const ViewRange& view, const ViewRange& computed);

}  // namespace tv::graphs
