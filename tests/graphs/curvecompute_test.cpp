// Sampling of curves: whole ranges, invisible stretches and re-entry, the
// poles of tan, extension at both ends, the decision to compute, cancel,
// progress spacing, and the program's evaluator on real formulas (checked
// against the C library's functions).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "graphs/curvecompute.h"
#include "graphs/pointevaluator.h"
#include "graphs_fixture.h"
#include "kernel_latch.h"
#include "numbers/numberoptions.h"
#include "numbers/xnumber.h"
#include "formula/calcexpression.h"

using namespace tv::graphs;

namespace {

class FunctionEvaluator : public PointEvaluator {
public:
    explicit FunctionEvaluator(std::function<double(double)> f) : f_(std::move(f)) {}
    std::unique_ptr<XNumber> Evaluate(const XNumber& x) override {
        ++calls;
        const double y = f_(x.GetDouble());
        if (std::isnan(y)) return nullptr;
        auto n = std::make_unique<XNumber>();
        n->SetDouble(y);
        return n;
    }
    int calls = 0;

private:
    std::function<double(double)> f_;
};

class FunctionFactory : public PointEvaluatorFactory {
public:
    explicit FunctionFactory(std::function<double(double)> f) : f_(std::move(f)) {}
    std::unique_ptr<PointEvaluator> Make(const GraphItem&, const std::atomic<bool>&) override {
        return std::make_unique<FunctionEvaluator>(f_);
    }

private:
    std::function<double(double)> f_;
};

GraphScale View(double xMin, double xMax, int w = 400, int h = 300) {
    GraphScale s;
    s.width = w;
    s.height = h;
    s.xMin = xMin;
    s.xMax = xMax;
    s.centreX = (xMin + xMax) / 2;
    s.DeriveYRange();
    s.TakeViewAsComputed();
    return s;
}

ComputeContext Context(const GraphScale& s, const std::atomic<bool>* cancel = nullptr,
                       ComputeObserver* observer = nullptr) {
    ComputeContext c;
    c.view = s.View();
    c.computed = s.computed;
    c.cancel = cancel;
    c.observer = observer;
    return c;
}

std::shared_ptr<GraphItem> Active() {
    auto g = std::make_shared<GraphItem>();
    g->active = true;
    return g;
}

std::vector<double> Xs(const GraphItem& g) {
    std::vector<double> xs;
    for (const CoordItem* p : g.points) xs.push_back(p->x->GetDouble());
    return xs;
}

bool Ascending(const std::vector<double>& xs) {
    for (size_t i = 1; i < xs.size(); ++i)
        if (!(xs[i - 1] < xs[i])) return false;
    return true;
}

TEST(ComputeCurve, WholeRangeAtAThirdOfAPixel) {
    const GraphScale s = View(-40, 40);
    auto g = Active();
    FunctionEvaluator f([](double x) { return x / 2; });
    const CurveResult r = ComputeCurve(*g, -1, -1, f, Context(s));
    const std::vector<double> xs = Xs(*g);
    ASSERT_GT(xs.size(), 1300u);
    EXPECT_NEAR(xs.front(), -40 + 0.06, 1e-9);
    EXPECT_GT(xs.back(), 40 - 0.06);
    EXPECT_LT(xs.back(), 40);
    EXPECT_TRUE(Ascending(xs));
    for (size_t i = 1; i < xs.size(); ++i) ASSERT_NEAR(xs[i] - xs[i - 1], 0.06, 1e-9);
    EXPECT_EQ(r.stored, static_cast<int32_t>(xs.size()));
    EXPECT_FALSE(g->computing.load());
    // Neighbours are linked, the last point is not.
    for (size_t i = 0; i + 1 < xs.size(); ++i) ASSERT_TRUE(dynamic_cast<GraphPoint*>(g->points[i])->linked) << i;
    EXPECT_FALSE(dynamic_cast<GraphPoint*>(g->points.back())->linked);
    EXPECT_EQ(CurveRuns(*g, s.View(), s.computed).size(), 1u);
}

// Far beyond single precision and far below it the sampling is the same:
// a point every 0.3 pixel over the range, joined into one run of pixels
// inside the view.
TEST(ComputeCurve, WideAndTinyRangesAreSampledAlike) {
    for (double end : {1e39, 1e300, 1e-20, 1e-300}) {
        SCOPED_TRACE(end);
        const GraphScale s = View(-end, end);
        auto g = Active();
        FunctionEvaluator f([](double x) { return x / 2; });
        ComputeCurve(*g, -1, -1, f, Context(s));
        const std::vector<double> xs = Xs(*g);
        ASSERT_GT(xs.size(), 1300u);
        EXPECT_TRUE(Ascending(xs));
        EXPECT_NEAR(xs[1] - xs[0], 0.3 * 2 * end / 400, 1e-9 * end);
        const auto runs = CurveRuns(*g, s.View(), s.computed);
        ASSERT_EQ(runs.size(), 1u);
        for (const PixelPoint& p : runs[0]) {
            ASSERT_TRUE(p.x > 0 && p.x < 400 && p.y > 0 && p.y < 300) << p.x << " " << p.y;
            // y = x / 2 at 5 pixels a unit's 400th: 150 - (p.x - 200) / 2 rows.
            ASSERT_NEAR(p.y, 150 - (p.x - 200) / 2, 1e-4);
        }
    }
}

TEST(ComputeCurve, InvisibleStretchIsSkippedAndReenteredAtTheBaseStep) {
    const GraphScale s = View(-40, 40);
    auto g = Active();
    FunctionEvaluator f([](double x) { return (x > -10 && x < 10) ? 100.0 : 1.0; });
    const CurveResult r = ComputeCurve(*g, -1, -1, f, Context(s));
    const std::vector<double> xs = Xs(*g);
    for (double x : xs) ASSERT_FALSE(x > -10 && x < 10) << x;
    // Fewer evaluations than steps: the invisible stretch is crossed faster.
    EXPECT_LT(r.evaluations, static_cast<int32_t>(80 / 0.06));
    size_t after = 0;
    while (xs[after] < 0) ++after;
    EXPECT_GE(xs[after], 10);
    EXPECT_LE(xs[after], 10 + 0.06 + 1e-9);  // the base step, not 8 of them
    EXPECT_FALSE(dynamic_cast<GraphPoint*>(g->points[after - 1])->linked);
    EXPECT_EQ(CurveRuns(*g, s.View(), s.computed).size(), 2u);
}

TEST(ComputeCurve, NoLineAcrossTheTanPoles) {
    const GraphScale s = View(-4, 4);  // y from -3 to 3
    auto g = Active();
    FunctionEvaluator f([](double x) { return std::tan(x); });
    ComputeCurve(*g, -1, -1, f, Context(s));
    const auto runs = CurveRuns(*g, s.View(), s.computed);
    ASSERT_EQ(runs.size(), 3u);  // poles at -pi/2 and pi/2
    for (const PixelRun& run : runs)
        for (size_t i = 1; i < run.size(); ++i) ASSERT_LT(std::fabs(run[i].y - run[i - 1].y), 50);
}

TEST(ComputeCurve, UndefinedValuesAndTinyStepsEnd) {
    GraphScale s = View(-40, 40);
    auto g = Active();
    FunctionEvaluator none([](double) { return NAN; });
    const CurveResult r = ComputeCurve(*g, -1, -1, none, Context(s));
    EXPECT_EQ(r.stored, 0);
    EXPECT_LT(r.evaluations, 400);

    // A step below the precision of x cannot move x on.
    s = View(1e20, 1e20 + 1000);
    FunctionEvaluator line([](double) { return 0.0; });
    EXPECT_EQ(ComputeCurve(*g, -1, -1, line, Context(s)).stored, 0);
}

TEST(ComputeCurve, CancelStopsBetweenPoints) {
    const GraphScale s = View(-40, 40);
    auto g = Active();
    std::atomic<bool> cancel{false};
    int n = 0;
    FunctionEvaluator f([&](double) {
        if (++n == 100) cancel = true;
        return 0.0;
    });
    const CurveResult r = ComputeCurve(*g, -1, -1, f, Context(s, &cancel));
    EXPECT_TRUE(r.cancelled);
    EXPECT_LE(r.stored, 100);
    EXPECT_FALSE(g->computing.load());
}

struct RecordingObserver : ComputeObserver {
    void Progress(double x, double fraction) override { reports.push_back({x, fraction, clock}); }
    void CurveDone(GraphItem&) override { ++done; }
    void Failure(const std::string& text) override { failures.push_back(text); }
    struct Report { double x, fraction; uint64_t at; };
    std::vector<Report> reports;
    std::vector<std::string> failures;
    int done = 0;
    static uint64_t clock;
};
uint64_t RecordingObserver::clock = 0;

TEST(ComputeCurve, ProgressAtMostOncePerInterval) {
    const GraphScale s = View(-40, 40);
    auto g = Active();
    RecordingObserver observer;
    RecordingObserver::clock = 0;
    ComputeContext c = Context(s, nullptr, &observer);
    c.clockMs = [] { return RecordingObserver::clock += 7; };
    FunctionEvaluator f([](double x) { return std::sin(x); });
    ComputeCurve(*g, -1, -1, f, c);
    ASSERT_GT(observer.reports.size(), 5u);
    for (size_t i = 1; i < observer.reports.size(); ++i) {
        EXPECT_GT(observer.reports[i].at - observer.reports[i - 1].at, 1000u);
        EXPECT_GT(observer.reports[i].fraction, observer.reports[i - 1].fraction);
    }
    EXPECT_LE(observer.reports.back().fraction, 1.0);
}

TEST(ComputeCurve, EvaluationErrorsEndTheCurve) {
    const GraphScale s = View(-40, 40);
    auto g = Active();
    RecordingObserver observer;
    FunctionEvaluator f([](double x) -> double {
        if (x > 0) throw std::runtime_error("formula failed");
        return 0.0;
    });
    ComputeCurve(*g, -1, -1, f, Context(s, nullptr, &observer));
    EXPECT_EQ(observer.failures, std::vector<std::string>{"formula failed"});
    EXPECT_GT(g->PointCount(), 0);
    EXPECT_FALSE(g->computing.load());
}

TEST(ComputeGraphs, ExtendsAtTheLeftAndAtTheRight) {
    FunctionFactory factory([](double x) { return x / 4; });
    auto g = Active();
    std::vector<std::shared_ptr<GraphItem>> graphs{g};
    RecordingObserver observer;
    GraphScale s = View(-40, 40);
    ComputeGraphs(graphs, factory, Context(s, nullptr, &observer));
    const std::vector<double> first = Xs(*g);
    EXPECT_EQ(observer.done, 1);

    // The view moves left: new points from -60 up to the old first point.
    s = View(-60, 20);
    ComputeGraphs(graphs, factory, Context(s, nullptr, &observer));
    std::vector<double> xs = Xs(*g);
    EXPECT_TRUE(Ascending(xs)) << "left";
    EXPECT_NEAR(xs.front(), -60 + 0.06, 1e-9);
    EXPECT_GT(xs.size(), first.size() + 300);
    EXPECT_EQ(xs.back(), first.back());  // the old points are kept
    EXPECT_EQ(observer.done, 2);

    // The view moves right: from the old last point up to 70.
    s = View(-10, 70);
    const size_t before = xs.size();
    ComputeGraphs(graphs, factory, Context(s, nullptr, &observer));
    xs = Xs(*g);
    EXPECT_TRUE(Ascending(xs)) << "right";
    EXPECT_GT(xs.back(), 70 - 0.06);
    EXPECT_GT(xs.size(), before + 400);
    // The old stretch and the new one are joined: one run over the view.
    EXPECT_EQ(CurveRuns(*g, s.View(), s.computed).size(), 1u);

    // Inside what is computed nothing more is done.
    s = View(-20, 20);
    ComputeGraphs(graphs, factory, Context(s, nullptr, &observer));
    EXPECT_EQ(Xs(*g).size(), xs.size());
    EXPECT_EQ(observer.done, 3);
}

// A view moved far from the points is sampled on its own, never by
// extending the old points across the gap: as many evaluations as the view
// alone takes (a third of a pixel over 400 pixels), whichever side it lies
// on, and no line joins the old stretch to the new.
TEST(ComputeGraphs, AViewFarFromThePointsIsSampledOnItsOwn) {
    FunctionFactory factory([](double x) { return x / 2; });
    auto g = Active();
    std::vector<std::shared_ptr<GraphItem>> graphs{g};
    ComputeGraphs(graphs, factory, Context(View(-40, 40)));
    for (double from : {1e15, -1e15, 1e6, -3e9}) {
        SCOPED_TRACE(from);
        // A line across the middle of the view, wholly inside it.
        FunctionFactory flat([from](double x) { return (x - from - 1e4) / 2; });
        const size_t before = g->points.size();
        GraphScale s = View(from, from + 2e4);
        RecordingObserver observer;
        ComputeContext context = Context(s, nullptr, &observer);
        ComputeGraphs(graphs, flat, context);
        EXPECT_EQ(observer.done, 1);
        const std::vector<double> xs = Xs(*g);
        EXPECT_TRUE(Ascending(xs));
        EXPECT_GT(xs.size(), before + 1000);
        EXPECT_LT(xs.size(), before + 1400);  // 400 pixels / 0.3, and nothing across the gap
        const auto runs = CurveRuns(*g, s.View(), s.computed);
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_GT(runs[0].size(), 1000u);
    }
}

TEST(ComputeGraphs, InactiveGraphsAreLeftAlone) {
    FunctionFactory factory([](double) { return 0.0; });
    auto g = Active();
    g->active = false;
    ComputeGraphs({g}, factory, Context(View(-40, 40)));
    EXPECT_EQ(g->PointCount(), 0);
}

TEST(CurvesNeedComputing, Rules) {
    FunctionFactory factory([](double x) { return x / 4; });
    auto g = Active();
    std::vector<std::shared_ptr<GraphItem>> graphs{g};
    GraphScale s = View(-40, 40);
    EXPECT_TRUE(CurvesNeedComputing(graphs, s));  // no points yet
    ComputeGraphs(graphs, factory, Context(s));
    EXPECT_TRUE(CurvesNeedComputing(graphs, s));  // the last point lies a hair inside x max
    s = View(-20, 20);
    EXPECT_FALSE(CurvesNeedComputing(graphs, s));  // zoomed in: covered
    s = View(-80, 80);
    EXPECT_TRUE(CurvesNeedComputing(graphs, s));  // zoomed out
    g->active = false;
    EXPECT_FALSE(CurvesNeedComputing(graphs, s));

    // A new active graph beside an inactive one is computed.
    auto fresh = Active();
    graphs.push_back(fresh);
    s = View(-20, 20);
    EXPECT_TRUE(CurvesNeedComputing(graphs, s));
}

// A view zoomed in far past the points (a tiny range after a wide one, a
// range of 1E+15 after one of 1E+300) would hold no point of the curve: it
// is sampled again over the whole view, the new points among the old.
TEST(CurvesNeedComputing, AViewFarInsideThePointsIsSampledAgain) {
    FunctionFactory factory([](double x) { return x / 2; });
    auto g = Active();
    std::vector<std::shared_ptr<GraphItem>> graphs{g};
    GraphScale s = View(-40, 40);
    ComputeGraphs(graphs, factory, Context(s));
    const size_t wide = g->points.size();
    s = View(-10, 10);  // 4 times in: 1.2 pixels apart, still drawn as sampled
    EXPECT_FALSE(PointsSparseOver(*g, s.computed));
    for (double end : {0.4, 1e-20, 1e-300, 1e15, 1e300, 1e15}) {
        SCOPED_TRACE(end);
        s = View(-end, end);
        ComputeGraphs(graphs, factory, Context(s));
        const std::vector<double> xs = Xs(*g);
        for (size_t i = 1; i < xs.size(); ++i) ASSERT_LT(xs[i - 1], xs[i]) << i << " of " << xs.size();
        EXPECT_FALSE(PointsSparseOver(*g, s.computed));
        const auto runs = CurveRuns(*g, s.View(), s.computed);
        ASSERT_FALSE(runs.empty());
        size_t inView = 0;
        for (const PixelRun& run : runs) inView += run.size();
        EXPECT_GT(inView, 1000u);
    }
    EXPECT_GT(g->points.size(), wide);
}

class FormulaCurves : public graphtest::EngineTest {};

TEST_F(FormulaCurves, ProgramEvaluatorFollowsTheFormula) {
    struct Case { const char* formula; double (*f)(double); };
    const Case cases[] = {
        {"sin(x)", [](double x) { return std::sin(x); }},
        {"x^2/10", [](double x) { return x * x / 10; }},
        {"tan(t)", [](double x) { return std::tan(x); }},
    };
    const GraphScale s = View(-6, 6);
    for (const Case& c : cases) {
        auto g = graphtest::MakeGraph(c.formula, 0, std::string(c.formula).find('t') == 0 ? "t" : "x");
        ComputeGraphs({g}, FormulaPointEvaluators(), Context(s));
        ASSERT_GT(g->PointCount(), 100) << c.formula;
        for (const CoordItem* p : g->points) {
            const double x = p->x->GetDouble();
            ASSERT_NEAR(p->y->GetDouble(), c.f(x), 1e-12 * std::max(1.0, std::fabs(c.f(x)))) << c.formula << " at " << x;
        }
    }
    // The curves' evaluations report into their own contexts, never into the run's list.
    EXPECT_EQ(EngineCalcErrors().ErrorCount(), 0);
}

// The name check of drawgraph and the graph constructor agrees with the
// evaluation: a formula with no unknown name gives a value at a point, one
// that names a name the curve cannot know gives none, and the check names
// the first such name.
TEST_F(FormulaCurves, UnknownCurveNameIsTheNameThatLeavesTheCurveEmpty) {
    struct Case {
        const char* formula;
        const char* variable;
        const char* unknown;
    };
    const Case cases[] = {
        {"sin(x)", "x", ""},
        {"sin(t) / 2", "t", ""},
        {"x * pi - e + color_Red", "x", ""},
        {"y = x / 4", "x", ""},
        {"-x + 1", "x", ""},
        {"5", "x", ""},
        {"sin(y)", "x", "y"},
        {"sin(t)", "x", "t"},
        {"a * x + b", "x", "a"},
        {"x + b[1]", "x", "b"},
        {"cos(x) + sin(2 * (x + t))", "x", "t"},
        {"X", "x", "X"},
    };
    XNumber at;
    at = 0.5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.formula);
        auto g = graphtest::MakeGraph(c.formula, 0, c.variable);
        ASSERT_TRUE(g->formula && g->formula->elements);
        EXPECT_EQ(UnknownCurveName(*g->formula, c.variable), c.unknown);
        ComputeCancel cancel;
        std::unique_ptr<PointEvaluator> evaluator = FormulaPointEvaluators().Make(*g, cancel.Flag());
        ASSERT_NE(evaluator, nullptr);
        EXPECT_EQ(evaluator->Evaluate(at) != nullptr, std::string(c.unknown).empty());
    }
}

// A window that closes while one point takes long (the factorial of
// 150000 in extreme digits) does not wait for that point: the cancel
// reaches the evaluation context, which stops at its next kernel step and
// gives no value. The point is held inside its first kernel while the
// cancel comes, however fast or slow the machine is.
TEST_F(FormulaCurves, CancelReachesThePointBeingEvaluated) {
    const NumberOptions saved = GetNumberOptions();
    GetNumberOptions().EnableExtNumber = true;
    auto g = graphtest::MakeGraph("factorial(toextnumber(x) * 100000)");
    ComputeCancel cancel;
    std::unique_ptr<PointEvaluator> evaluator = FormulaPointEvaluators().Make(*g, cancel.Flag());
    ASSERT_NE(evaluator, nullptr);
    cancel.Attach(evaluator.get());
    tvtest::KernelLatch latch;
    std::unique_ptr<XNumber> y;
    std::thread compute([&] {
        XNumber x;
        x.SetDouble(1.5);
        y = evaluator->Evaluate(x);
    });
    const bool held = latch.WaitHeld();
    EXPECT_TRUE(held) << "the factorial never reached a kernel";
    cancel.Cancel();
    latch.Release();
    compute.join();
    cancel.Attach(nullptr);
    GetNumberOptions() = saved;
    EXPECT_EQ(y, nullptr);
    // The run's error list saw nothing of it.
    EXPECT_EQ(EngineCalcErrors().ErrorCount(), 0);
}

}  // namespace
