// Evaluations at once keep to themselves: the program's script run, a
// second run of another engine, the calculator pane's context and a graph
// curve's evaluator run on four threads at the same time, each with the
// same variable name, and the program's run changes a setting of its own
// (extreme numbers on) while the others are in the middle of theirs. None
// sees another's variable, and only the run that changed the setting
// computes with it.
//
// The evaluations are held at two gates by the message sink: every showvar
// is a blocking send to the evaluation's window, and the sink lets the
// first one of each evaluation through only when all four have arrived,
// the second one likewise. Between the two gates the program's run turns
// extreme numbers on; after the second gate each evaluation makes a number
// of 1 in the mode it computes in (toextnumber)
// and shows its own variable.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine_fixture.h"
#include "formula/evalcontext.h"
#include "formula/evalenvironment.h"
#include "formula/executiontypes.h"
#include "graphs/graphitem.h"
#include "graphs/pointevaluator.h"
#include "numbers/numberoptions.h"
#include "platform/appmessages.h"
#include "platform/codepage.h"
#include "platform/messaging.h"
#include "script/scriptlibrary.h"
#include "script/scriptrun.h"
#include "settings/optionscontainer.h"
#include "test_support.h"

namespace {

using tv::platform::WindowId;

// The windows the evaluations show their variables in (the graph's
// evaluator has none of its own: 0).
constexpr WindowId kProgramRun = 101;
constexpr WindowId kSecondRun = 102;
constexpr WindowId kCalculator = 103;
constexpr WindowId kGraph = 0;
constexpr int kEvaluations = 4;
// A bound on every wait: far beyond what the evaluations need, so only a
// hang ends one.
constexpr auto kPatience = tvtest::kGenerousWait;

// Lets the evaluations through a gate all at once.
class Gate {
public:
    // False when not everyone arrived within the patience.
    bool ArriveAndWait() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (++arrived_ == kEvaluations) opened_.notify_all();
        return opened_.wait_for(lock, kPatience, [this] { return arrived_ >= kEvaluations; });
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    int arrived_ = 0;
};

// Keeps every variable shown (window, name, value) and holds the first and
// the second showvar of each window at the two gates.
class GatedSink : public tv::platform::MessageSink {
public:
    struct Shown {
        WindowId window;
        std::string name, value;
    };

    bool Post(WindowId, const tv::platform::Message&) override { return true; }

    intptr_t Send(WindowId window, const tv::platform::Message& message) override {
        const auto* value = message.PayloadAs<tv::platform::VariableValuePayload>();
        if (message.number != tv::platform::kMsgVariableValue || !value) return 1;
        int count = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            shown_.push_back({window, value->name, value->value});
            count = ++perWindow_[window];
        }
        if (count == 1 && !first_.ArriveAndWait()) timedOut_ = true;
        if (count == 2 && !second_.ArriveAndWait()) timedOut_ = true;
        return 1;
    }

    // The values shown in a window after the two gates, by name.
    std::map<std::string, std::vector<std::string>> After(WindowId window) const {
        std::lock_guard<std::mutex> lock(mutex_);
        std::map<std::string, std::vector<std::string>> out;
        int seen = 0;
        for (const Shown& s : shown_)
            if (s.window == window && ++seen > 2) out[s.name].push_back(s.value);
        return out;
    }
    // The values shown at the gates (before anything was computed).
    std::vector<std::string> AtGates(WindowId window) const {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> out;
        for (const Shown& s : shown_)
            if (s.window == window && out.size() < 2) out.push_back(s.name + "=" + s.value);
        return out;
    }
    bool TimedOut() const { return timedOut_; }

private:
    mutable std::mutex mutex_;
    std::vector<Shown> shown_;
    std::map<WindowId, int> perWindow_;
    Gate first_, second_;
    std::atomic<bool> timedOut_{false};
};

class IsolationTest : public ::testing::Test {
protected:
    void SetUp() override {
        EngineConfig config = tvtest::TestEngineConfig();
        config.messageSink = &sink_;
        // Machine numbers: toextnumber gives a double unless extreme numbers are on.
        config.adjustOptions = [](OptionsContainer& o) { o.EnableExtNumber = false; };
        tvtest::StartTestEngine(config);
    }
    void TearDown() override { ShutdownEngine(); }

    GatedSink sink_;
};

TEST_F(IsolationTest, TwoRunsTheCalculatorAndACurveAtOnceSeeOnlyTheirOwn) {
    // The second run: an engine and an environment of its own (its own
    // tables, errors and flags), with the settings as they stand now.
    ScriptLibrary secondEngine;
    EvalEnvironment::Setup setup;
    setup.outputWindow = kSecondRun;
    setup.running = true;
    std::unique_ptr<EvalEnvironment> secondEnv = secondEngine.NewEnvironment(setup);

    // The calculator pane's context, and a curve's evaluator made at the
    // start of its computation: both take their settings now.
    EvaluationContext calculator;
    calculator.SetOutputWindow(kCalculator);
    ASSERT_NE(calculator.Evaluate("v = 33"), nullptr);
    GraphItem graph;
    ASSERT_TRUE(graph.SetFormulaText("showvar(x)*0 + showvar(x)*0 + gettype(toextnumber(x))"));
    graph.variable = "x";
    static const std::atomic<bool> kNotCancelled{false};
    std::unique_ptr<tv::graphs::PointEvaluator> curve =
        tv::graphs::FormulaPointEvaluators().Make(graph, kNotCancelled);
    ASSERT_NE(curve, nullptr);

    // The program's run turns extreme numbers on between the gates; a
    // variable only the second run has (w) it cannot show.
    auto task = std::make_unique<ScriptRunTask>();
    task->text = tv::platform::ToWide(
        "v = 11;\nshowvar(v);\nenable_extnumber(1);\nshowvar(v);\nt = gettype(toextnumber(1));\nshowvar(t);\nshowvar(v);\n"
        "showvar(w);\n");
    task->mainWindow = kProgramRun;
    task->monitorWindow = 201;
    ASSERT_EQ(StartScriptRun(std::move(task)), RunStart::Started);

    std::thread second([&] {
        EvalEnvironment::ThreadBinding bound(*secondEnv);
        const std::string text =
            "v = 22;\nw = 5;\nshowvar(v);\nshowvar(v);\nt = gettype(toextnumber(1));\nshowvar(t);\nshowvar(v);\n";
        if (secondEngine.Open(*secondEnv, text, static_cast<int32_t>(text.size()), nullptr))
            secondEngine.Start(*secondEnv, nullptr);
    });
    std::unique_ptr<XVariableItem> calculated;
    std::thread calculating(
        [&] { calculated = calculator.Evaluate("showvar(v)*0 + showvar(v)*0 + showvar(v)*0 + gettype(toextnumber(1))"); });
    std::unique_ptr<XNumber> point;
    std::thread drawing([&] {
        XNumber x;
        x = 1;
        point = curve->Evaluate(x);
    });

    const bool ended = WaitScriptRunEnd(tvtest::kGenerousWaitMs);
    second.join();
    calculating.join();
    drawing.join();
    ASSERT_TRUE(ended);
    ASSERT_FALSE(sink_.TimedOut()) << "an evaluation never reached a gate";

    // At the gates every evaluation had its own value of v.
    EXPECT_EQ(sink_.AtGates(kProgramRun), (std::vector<std::string>{"v=11", "v=11"}));
    EXPECT_EQ(sink_.AtGates(kSecondRun), (std::vector<std::string>{"v=22", "v=22"}));
    EXPECT_EQ(sink_.AtGates(kCalculator), (std::vector<std::string>{"v=33", "v=33"}));

    // After them: the program's run computes in extreme numbers (type 3)
    // and still sees its own v and no w; the others keep doubles (type 1).
    const auto programRun = sink_.After(kProgramRun);
    EXPECT_EQ(programRun.at("t"), std::vector<std::string>{"3"});
    EXPECT_EQ(programRun.at("v"), std::vector<std::string>{"11"});
    EXPECT_EQ(programRun.count("w"), 0u);
    const auto secondRun = sink_.After(kSecondRun);
    EXPECT_EQ(secondRun.at("t"), std::vector<std::string>{"1"});
    EXPECT_EQ(secondRun.at("v"), std::vector<std::string>{"22"});
    EXPECT_EQ(sink_.After(kCalculator).at("v"), std::vector<std::string>{"33"});
    ASSERT_NE(calculated, nullptr);
    ASSERT_NE(BuiltinCall::NumberOf(calculated.get()), nullptr);
    EXPECT_EQ(BuiltinCall::NumberOf(calculated.get())->GetInt(), 1);
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(point->GetInt(), 1);

    // The tables: each has its own v; w lives in the second run's alone.
    EXPECT_EQ(secondEnv->Globals().FindItem("v", true)->GetText(), "22");
    EXPECT_NE(secondEnv->Globals().FindItem("w", true), nullptr);
    EXPECT_EQ(calculator.Variables().FindItem("v", true)->GetText(), "33");
    EXPECT_EQ(calculator.Variables().FindItem("w", true), nullptr);
    // The settings: only the program's run had extreme numbers on.
    EXPECT_FALSE(secondEnv->Settings().numbers.EnableExtNumber);
    EXPECT_FALSE(calculator.Environment().Settings().numbers.EnableExtNumber);
    EXPECT_EQ(secondEnv->Errors().ErrorCount(), 0);
    EXPECT_EQ(calculator.Errors().ErrorCount(), 0);

    // As before, the option stays on for what starts later.
    EXPECT_TRUE(GetNumberOptions().EnableExtNumber);
    EvaluationContext later;
    std::unique_ptr<XVariableItem> type = later.Evaluate("gettype(toextnumber(1))");
    ASSERT_NE(BuiltinCall::NumberOf(type.get()), nullptr);
    EXPECT_EQ(BuiltinCall::NumberOf(type.get())->GetInt(), 3);
    secondEngine.FreeScript(secondEnv.get());
}

}  // namespace
