// Sampling of curves (see curvecompute.h for the rules).
//
// Cost: one formula evaluation per 0.3 pixel over the visible stretches of
// a curve, about width / 2.4 evaluations over invisible ones; inserting a
// point is O(1) amortised at the ends and O(n) in the middle of a graph.
#include "graphs/curvecompute.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <mutex>
#include <new>
#include <string>

#include "graphs/graphitem.h"
#include "graphs/pointevaluator.h"
#include "numbers/xnumber.h"
#include "platform/threads.h"
#include "settings/langwindow.h"

namespace tv::graphs {

namespace {

// A failure without a text of its own: its text in the section messages
// "graphs" of the language files.
constexpr int kTextUnknownFailure = 6;

double XOf(const CoordItem* p) { return p && p->x ? p->x->GetDouble() : NAN; }

struct Sample {
    double x = NAN;
    std::unique_ptr<XNumber> y;
    double YValue() const { return y ? y->GetDouble() : NAN; }
};

const std::atomic<bool> kNeverCancelled{false};

bool Cancelled(const ComputeContext& context) {
    return context.cancel && context.cancel->load(std::memory_order_relaxed);
}

}  // namespace

CurveResult ComputeCurve(GraphItem& graph, int32_t fromIndex, int32_t toIndex, PointEvaluator& evaluator,
                         const ComputeContext& context) {
    CurveResult result;
    const ViewRange& range = context.computed;
    const double step = kSampleStepPixels * (context.view.xMax - context.view.xMin) / context.view.width;
    if (!(step > 0) || !std::isfinite(step) || range.Empty()) return result;
    auto now = [&]() -> uint64_t { return context.clockMs ? context.clockMs() : tv::platform::MonotonicMs(); };

    bool hadPoints = false;
    double firstX = NAN;
    double startX = range.xMin;
    double endX = range.xMax;
    GraphPoint* fromPoint = nullptr;
    {
        std::lock_guard<std::mutex> lock(graph.PointsMutex());
        const int32_t n = graph.PointCount();
        hadPoints = n > 0;
        if (hadPoints) firstX = graph.PointX(0);
        if (fromIndex >= 0 && fromIndex < n) {
            startX = graph.PointX(fromIndex);
            fromPoint = dynamic_cast<GraphPoint*>(graph.points[static_cast<size_t>(fromIndex)]);
        }
        if (toIndex >= 0 && toIndex < n) endX = graph.PointX(toIndex);
    }
    const bool extendLeft = hadPoints && fromIndex < 0;
    const bool extendRight = hadPoints && toIndex < 0 && !extendLeft;
    if (!std::isfinite(startX) || !std::isfinite(endX)) return result;

    auto evaluate = [&](double x) {
        Sample s;
        s.x = x;
        XNumber xn;
        xn.SetDouble(x);
        s.y = evaluator.Evaluate(xn);
        ++result.evaluations;
        return s;
    };

    graph.computing.store(true);
    int32_t hint = 0;
    uint64_t lastProgress = now();

    // The stepping starts at the start point; that first point is not
    // stored (it is the given point itself, or lies on the range's edge).
    double previousX = startX;
    GraphPoint* previousStored = fromPoint;
    Sample q;
    try {
        do {
            if (Cancelled(context)) {
                result.cancelled = true;
                break;
            }
            q = evaluate(previousX + step);
            // A step below the precision of x cannot move on.
            if (!(q.x > previousX)) break;
            result.lastX = q.x;

            if (!range.IsVisible(q.x, q.YValue())) {
                // An invisible stretch: nothing is stored and nothing links
                // across it. The step widens up to 8 times; once a visible
                // point turns up, it is approached again at the base step.
                if (previousStored) previousStored->linked = false;
                previousStored = nullptr;
                double invisibleX = q.x;
                int32_t k = 1;
                bool reentered = false;
                bool found = false;
                while (invisibleX <= range.xMax) {
                    if (Cancelled(context)) {
                        result.cancelled = true;
                        break;
                    }
                    Sample next = evaluate(invisibleX + (k >= 2 ? k * step : step));
                    if (!(next.x > invisibleX)) break;
                    result.lastX = next.x;
                    if (range.IsVisible(next.x, next.YValue())) {
                        if (reentered) {
                            q = std::move(next);
                            found = true;
                            break;
                        }
                        reentered = true;
                        k = 0;
                        continue;
                    }
                    invisibleX = next.x;
                    if (!reentered) k = std::min(k + 1, kMaxInvisibleStepFactor);
                }
                if (!found) break;
                lastProgress = now();
            }

            const uint64_t t = now();
            if (t - lastProgress > context.progressIntervalMs) {
                lastProgress = t;
                if (context.observer) {
                    const double share = (q.x - range.xMin) / (range.xMax - range.xMin);
                    context.observer->Progress(q.x, std::clamp(share, 0.0, 1.0));
                }
            }

            auto* point = new GraphPoint(q.x, q.y.get());
            {
                std::lock_guard<std::mutex> lock(graph.PointsMutex());
                if (previousStored) previousStored->linked = true;
                const int32_t n = graph.PointCount();
                if (!hadPoints || extendRight) {
                    point->index = n;
                    graph.points.push_back(point);
                    hint = n;
                } else if (extendLeft && q.x < firstX) {
                    // The new stretch is built in x order in front of the old points.
                    const int32_t at = std::clamp(hint, 0, n);
                    graph.points.insert(graph.points.begin() + at, point);
                    hint = at + 1;
                } else {
                    graph.InsertPoint(point, hint);
                }
            }
            ++result.stored;
            previousStored = point;
            previousX = q.x;
        } while (q.x <= endX);
    } catch (const std::bad_alloc&) {
        graph.computing.store(false);
        throw;
    } catch (const std::exception& e) {
        if (context.observer) context.observer->Failure(e.what());
    } catch (...) {
        if (context.observer) {
            // Said in the interface's language (section messages "graphs").
            LangWindow texts;
            texts.LoadTexts(u"graphs", u"messages");
            context.observer->Failure(texts.GetTextUtf8(kTextUnknownFailure));
        }
    }
    graph.computing.store(false);
    return result;
}

void ComputeGraphs(const std::vector<std::shared_ptr<GraphItem>>& graphs, PointEvaluatorFactory& evaluators,
                   const ComputeContext& context) {
    const ViewRange& range = context.computed;
    for (const std::shared_ptr<GraphItem>& graph : graphs) {
        if (Cancelled(context)) return;
        if (!graph || !graph->active || graph->computing.load()) continue;
        std::unique_ptr<PointEvaluator> evaluator =
            evaluators.Make(*graph, context.cancel ? *context.cancel : kNeverCancelled);
        if (!evaluator) continue;
        // The window's cancel reaches the evaluator while it works; it lets
        // go of it before the evaluator goes.
        struct Attachment {
            ComputeCancel* canceller;
            Attachment(ComputeCancel* c, PointEvaluator* e) : canceller(c) {
                if (canceller) canceller->Attach(e);
            }
            ~Attachment() {
                if (canceller) canceller->Attach(nullptr);
            }
        } attachment(context.canceller, evaluator.get());

        int32_t p = -1;
        bool sparse = false;
        bool aside = false;
        {
            std::lock_guard<std::mutex> lock(graph->PointsMutex());
            p = graph->FindIndexByX(range.xMin, 1);
            sparse = PointsSparseOver(*graph, range);
            // A view that holds no point (moved far away: a range at 1E+15
            // after one about 0, or into a gap between earlier views) is
            // sampled on its own: extending the points across the gap would
            // take as many evaluations as the gap holds steps.
            const double next = graph->PointX(graph->FindIndexByX(range.xMin, 4));
            aside = graph->PointCount() > 0 && !(next >= range.xMin && next <= range.xMax);
        }
        bool computed = false;
        if (p < 0 || sparse || aside) {
            ComputeCurve(*graph, -1, -1, *evaluator, context);
            computed = true;
        } else {
            double px = NAN;
            {
                std::lock_guard<std::mutex> lock(graph->PointsMutex());
                px = graph->PointX(p);
            }
            if (px > range.xMin) {
                ComputeCurve(*graph, -1, p, *evaluator, context);
                computed = true;
            }
            if (Cancelled(context)) return;
            int32_t q = -1;
            double qx = NAN;
            {
                std::lock_guard<std::mutex> lock(graph->PointsMutex());
                q = graph->FindIndexByX(range.xMax, 4);
                qx = graph->PointX(q);
            }
            if (q >= 0 && qx < range.xMax) {
                ComputeCurve(*graph, q, -1, *evaluator, context);
                computed = true;
            }
        }
        if (computed && context.observer && !Cancelled(context)) context.observer->CurveDone(*graph);
    }
}

bool CurvesNeedComputing(const std::vector<std::shared_ptr<GraphItem>>& graphs, const GraphScale& scale) {
    const ViewRange& range = scale.computed;
    const double pixelsPerUnit = range.UnitsToPixelsX(1);
    bool need = false;
    for (const std::shared_ptr<GraphItem>& graph : graphs) {
        if (!graph || !graph->active) continue;
        std::lock_guard<std::mutex> lock(graph->PointsMutex());
        if (graph->PointCount() == 0) {
            need = true;  // a new or emptied graph
            continue;
        }
        const int32_t p = graph->FindIndexByX(range.xMin, 1);
        const int32_t q = graph->FindIndexByX(range.xMax, 4);
        const double px = graph->PointX(p);
        const double qx = graph->PointX(q);
        if (px > range.xMin) need = true;
        if (qx < range.xMax) need = true;
        // Equal positions give NaN or infinity here and raise nothing.
        const double d = (qx - px) / static_cast<double>(q - p);
        if (pixelsPerUnit < d) need = true;
        if (PointsSparseOver(*graph, range)) need = true;
    }
    return need;
}

bool PointsSparseOver(const GraphItem& graph, const ViewRange& range) {
    const int32_t p = graph.FindIndexByX(range.xMin, 1);
    const int32_t q = graph.FindIndexByX(range.xMax, 4);
    if (p < 0 || q <= p) return false;
    for (int32_t i = p; i < q; ++i) {
        // A gap after a point without a link is a stretch the sampling left
        // out on purpose (the curve outside the view there).
        const auto* point = dynamic_cast<const GraphPoint*>(graph.points[static_cast<size_t>(i)]);
        if (!point || !point->linked) continue;
        const double from = std::max(graph.PointX(i), range.xMin);
        const double to = std::min(graph.PointX(i + 1), range.xMax);
        if (to > from && range.UnitsToPixelsX(to - from) > kSparsePixels) return true;
    }
    return false;
}

std::vector<PixelRun> CurveRuns(const GraphItem& graph, const ViewRange& view, const ViewRange& computed) {
    std::vector<PixelRun> runs;
    PixelRun run;
    const int32_t n = graph.PointCount();
    for (int32_t i = 0; i < n; ++i) {
        const CoordItem* point = graph.points[static_cast<size_t>(i)];
        const double x = XOf(point);
        if (computed.IsVisible(point)) {
            const PixelPoint pixel{view.UnitToPixelX(x), view.UnitToPixelY(point->y->GetDouble())};
            run.push_back(pixel);
            const auto* computedPoint = dynamic_cast<const GraphPoint*>(point);
            const bool linked = computedPoint && computedPoint->linked;
            if (!linked && i + 1 < n) {
                const CoordItem* next = graph.points[static_cast<size_t>(i + 1)];
                if (next && next->x && next->y) {
                    const double nx = view.UnitToPixelX(XOf(next));
                    const double ny = view.UnitToPixelY(next->y->GetDouble());
                    if (std::hypot(nx - pixel.x, ny - pixel.y) > kSampleStepPixels) {
                        runs.push_back(std::move(run));
                        run.clear();
                    }
                }
            }
        } else if (!run.empty()) {
            runs.push_back(std::move(run));
            run.clear();
        }
        if (x > computed.xMax) break;
    }
    if (!run.empty()) runs.push_back(std::move(run));
    return runs;
}

}  // namespace tv::graphs
