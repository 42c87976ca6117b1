// Sampling a curve through the program's formula evaluation: a view 300
// pixels wide gives 1,000 points (one per 0.3 pixel). One formula works on
// machine numbers, the other on 50-digit extreme numbers (a 50-digit
// constant, extreme numbers on, quotients to 50 digits).
#include <benchmark/benchmark.h>

#include <atomic>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "digits/digitsettings.h"
#include "formula/equationitem.h"
#include "graphs/curvecompute.h"
#include "graphs/graphitem.h"
#include "graphs/pointevaluator.h"
#include "numbers/numberoptions.h"
#include "numbers/xnumber.h"
#include "script/enginestartup.h"

namespace {

using namespace tv::graphs;

// The engine as the program starts it (the Data folder beside the
// executable), once per process; curves evaluate in evaluation contexts.
void StartEngineOnce() {
    // The initialiser of a function-local static runs once, so later calls, from the other
    // benchmark or from the library calling the same one again, pass straight through.
    static const bool started = [] {
        EngineConfig config;
        config.trace = false;
        StartEngine(config);
        return true;
    }();
    (void)started;
}

GraphScale View() {
    GraphScale s;
    s.width = 300;
    s.height = 300;
    s.xMin = -40;
    s.xMax = 40;
    s.DeriveYRange();
    s.TakeViewAsComputed();
    return s;
}

void SampleCurve(benchmark::State& state, const char* formula, bool extreme) {
    StartEngineOnce();
    // Copied after the engine has started, so that what is put back at the end includes whatever
    // the start set.
    NumberOptions saved = GetNumberOptions();
    const int32_t savedDivExact = CurrentExtSettings().DivExact;
    if (extreme) {
        GetNumberOptions().EnableExtNumber = true;
        CurrentExtSettings().DivExact = 50;
    }
    GraphItem graph;
    if (!graph.SetFormulaText(formula)) {
        state.SkipWithError("formula does not load");
        return;
    }
    graph.variable = "x";
    graph.active = true;
    const GraphScale s = View();
    ComputeContext context;
    context.view = s.View();
    context.computed = s.computed;

    static const std::atomic<bool> kNotCancelled{false};
    // One untimed evaluation at x = 1.5 (the machine formula gives 0.5 + sin(1.5), about 1.4975)
    // proves the formula works, and that the extreme one really yields an extreme number;
    // otherwise the figures could be for machine arithmetic.
    std::unique_ptr<PointEvaluator> check = FormulaPointEvaluators().Make(graph, kNotCancelled);
    XNumber x;
    x.SetDouble(1.5);
    std::unique_ptr<XNumber> y = check->Evaluate(x);
    if (!y || (extreme && y->type != XNumber::TypeExtNumber)) {
        state.SkipWithError("the formula does not give the expected kind of number");
        return;
    }

    if (extreme && std::getenv("TV_BENCH_SHOW")) std::printf("y(1.5) = %s\n", y->GetText(true).c_str());
    int64_t points = 0;
    for (auto _ : state) {
        // Releasing the graph and making a fresh evaluator happen with the clock stopped, which
        // leaves ComputeCurve as the work timed.
        state.PauseTiming();
        graph.ReleaseAll();
        std::unique_ptr<PointEvaluator> evaluator = FormulaPointEvaluators().Make(graph, kNotCancelled);
        state.ResumeTiming();
        const CurveResult r = ComputeCurve(graph, -1, -1, *evaluator, context);
        points = r.stored;
        benchmark::DoNotOptimize(points);
    }
    state.counters["points"] = static_cast<double>(points);
    // An inverted rate is time divided by points times iterations, in seconds: 1,000 points in 5
    // ms give 5e-6, shown on the console as 5u.
    state.counters["us_per_point"] = benchmark::Counter(
        static_cast<double>(points) * state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // These settings outlive the call, and a benchmark run later in the process would otherwise
    // inherit the 50-digit quotients.
    GetNumberOptions() = saved;
    CurrentExtSettings().DivExact = savedDivExact;
}

void BM_CurveMachineNumbers(benchmark::State& state) { SampleCurve(state, "x/3 + sin(x)", false); }
BENCHMARK(BM_CurveMachineNumbers)->Unit(benchmark::kMillisecond);

void BM_CurveExtreme50Digits(benchmark::State& state) {
    // The division by 3 does not end in decimals for this constant, so DivExact decides its
    // length.
    SampleCurve(state, "x * 1.2345678901234567890123456789012345678901234567890 / 3", true);
}
BENCHMARK(BM_CurveExtreme50Digits)->Unit(benchmark::kMillisecond);

}  // namespace
