// Evaluation contexts: formulas evaluated outside a run with their own
// variables, errors and cancel flag; two curves and a script run at once,
// each stopped or cancelled alone.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <string>
#include <thread>

#include "engine_fixture.h"
#include "formula/calcexpression.h"
#include "formula/equationitem.h"
#include "formula/evalcontext.h"
#include "formula/executiontypes.h"
#include "platform/appmessages.h"
#include "platform/codepage.h"
#include "script/enginestartup.h"
#include "script/scriptlibrary.h"
#include "script/scriptrun.h"
#include "settings/optionscontainer.h"
#include "test_support.h"

namespace {

using ItemPtr = std::unique_ptr<XVariableItem>;

double DoubleOf(const XVariableItem* item) {
    const XNumber* n = BuiltinCall::NumberOf(item);
    return n ? n->GetDouble() : NAN;
}

// Counts the output lines of a run.
class CountingSink : public tv::platform::MessageSink {
public:
    bool Post(tv::platform::WindowId, const tv::platform::Message& message) override {
        if (message.PayloadAs<tv::platform::OutputTextPayload>()) {
            std::lock_guard<std::mutex> lock(mutex_);
            ++lines_;
        }
        return true;
    }
    intptr_t Send(tv::platform::WindowId, const tv::platform::Message&) override { return 0; }
    int Lines() {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }
    void WaitForMore(int than) {
        const auto deadline = std::chrono::steady_clock::now() + tvtest::kGenerousWait;
        while (Lines() <= than && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

private:
    std::mutex mutex_;
    int lines_ = 0;
};

class EvalContextTest : public ::testing::Test {
protected:
    void SetUp() override {
        EngineConfig config = tvtest::TestEngineConfig();
        config.messageSink = &sink_;
        config.adjustOptions = [](OptionsContainer& o) { o.EnableExtNumber = false; };
        StartEngine(config);
    }
    void TearDown() override { ShutdownEngine(); }
    CountingSink sink_;
};

TEST_F(EvalContextTest, AContextHasItsOwnVariablesAndErrors) {
    EvaluationContext calculator;
    ItemPtr r = calculator.Evaluate("a = 2 + 3");
    EXPECT_EQ(DoubleOf(r.get()), 5.0);
    ASSERT_NE(calculator.Variables().FindItem("a", true), nullptr);
    EXPECT_EQ(DoubleOf(calculator.Evaluate("a * 2").get()), 10.0);
    EXPECT_NEAR(DoubleOf(calculator.Evaluate("pi").get()), 3.141592653589793, 1e-15);
    EXPECT_NEAR(DoubleOf(calculator.Evaluate("sin(a)").get()), -0.9589242746631385, 1e-15);  // math.sin(5)
    // The run's global table saw nothing, and the context sees none of it.
    EXPECT_EQ(tvtest::TestEnvironment().Globals().FindItem("a", true), nullptr);
    XVariable seven;
    seven = 7;
    tvtest::TestEnvironment().Globals().Add("b", seven);
    EXPECT_TRUE(std::isnan(DoubleOf(calculator.Evaluate("b + 1").get())));  // symbolic: b is unknown here
    EXPECT_EQ(calculator.Variables().FindItem("b", true), nullptr);

    // Its errors are its own; the next evaluation starts without them.
    EXPECT_EQ(calculator.Evaluate("log(1)"), nullptr);  // log takes two arguments
    EXPECT_GT(calculator.Errors().ErrorCount(), 0);
    EXPECT_EQ(EngineCalcErrors().ErrorCount(), 0);
    EXPECT_EQ(DoubleOf(calculator.Evaluate("1 + 1").get()), 2.0);
    EXPECT_EQ(calculator.Errors().ErrorCount(), 0);

    // A curve point: the variable replaced by a number.
    EquationItem curve;
    ASSERT_TRUE(calculator.Load(curve, "x * x + 1"));
    XNumber x;
    x = 1.5;
    EXPECT_EQ(DoubleOf(calculator.Evaluate(curve, "x", x).get()), 3.25);
    // Cancelled, it gives no value until the cancel is reset.
    calculator.Cancel();
    EXPECT_TRUE(std::isnan(DoubleOf(calculator.Evaluate(curve, "x", x).get())));
    calculator.ResetCancel();
    EXPECT_EQ(DoubleOf(calculator.Evaluate(curve, "x", x).get()), 3.25);
}

// Evaluates a curve over and over until its context is cancelled; counts
// the points that gave a number.
struct Curve {
    EvaluationContext context;
    std::atomic<int> points{0};
    std::atomic<bool> gaveNoNumber{false};
    std::thread thread;

    void Start(const char* text) {
        thread = std::thread([this, text] {
            EquationItem formula;
            if (!context.Load(formula, text)) return;
            for (int i = 0; !context.Cancelled(); ++i) {
                XNumber x;
                x = 0.001 * (i % 1000);
                ItemPtr y = context.Evaluate(formula, "x", x);
                if (context.Cancelled()) break;
                if (std::isnan(DoubleOf(y.get()))) gaveNoNumber = true;
                ++points;
            }
        });
    }
    void WaitForMore(int than) const {
        const auto deadline = std::chrono::steady_clock::now() + tvtest::kGenerousWait;
        while (points.load() <= than && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
};

TEST_F(EvalContextTest, TwoCurvesAndAScriptRunGoOnAtOnceAndEachStopsAlone) {
    auto task = std::make_unique<ScriptRunTask>();
    task->text = tv::platform::ToWide("i = 0;\nwhile (1) { i = i + 1; if (i % 200 == 0) { print(i); } }\n");
    task->mainWindow = 1;
    ASSERT_EQ(StartScriptRun(std::move(task)), RunStart::Started);
    sink_.WaitForMore(0);

    Curve a, b;
    a.Start("x * x + sin(x)");
    b.Start("cos(x) * 2 - x");
    a.WaitForMore(20);
    b.WaitForMore(20);

    // Cancelling a curve stops that curve only.
    a.context.Cancel();
    a.thread.join();
    int lines = sink_.Lines();
    sink_.WaitForMore(lines);
    EXPECT_GT(sink_.Lines(), lines) << "the script stopped with the curve";
    int bPoints = b.points.load();
    b.WaitForMore(bPoints);
    EXPECT_GT(b.points.load(), bPoints) << "the other curve stopped with the first";
    EXPECT_TRUE(ScriptRunActive());

    // A stop of the script stops the script only.
    StopScriptRun();
    ASSERT_TRUE(WaitScriptRunEnd(tvtest::kGenerousWaitMs));
    bPoints = b.points.load();
    b.WaitForMore(bPoints + 20);
    EXPECT_GT(b.points.load(), bPoints + 20) << "the curve stopped with the script";
    EXPECT_FALSE(b.context.Cancelled());

    // A run that starts while the curve computes (it copies the options)
    // runs, and goes on when the curve is cancelled.
    auto again = std::make_unique<ScriptRunTask>();
    again->text = tv::platform::ToWide("j = 0;\nwhile (1) { j = j + 1; if (j % 200 == 0) { print(j); } }\n");
    again->mainWindow = 1;
    lines = sink_.Lines();
    ASSERT_EQ(StartScriptRun(std::move(again)), RunStart::Started);
    sink_.WaitForMore(lines);
    b.context.Cancel();
    b.thread.join();
    lines = sink_.Lines();
    sink_.WaitForMore(lines);
    EXPECT_GT(sink_.Lines(), lines) << "the script stopped with the curve";
    StopScriptRun();
    ASSERT_TRUE(WaitScriptRunEnd(tvtest::kGenerousWaitMs));

    EXPECT_FALSE(a.gaveNoNumber.load());
    EXPECT_FALSE(b.gaveNoNumber.load());
    EXPECT_EQ(a.context.Errors().ErrorCount(), 0);
    EXPECT_EQ(b.context.Errors().ErrorCount(), 0);
}

}  // namespace

