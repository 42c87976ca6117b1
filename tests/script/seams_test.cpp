// The seams that windows, graphs, sound and databases build on: handlers
// registered from outside the script engine and reached by loaded
// formulas, handlers of one argument count beside the engine's own, the
// point forms of setpoint and getpoint, run-end hooks on every way a run
// ends, StartScriptRun telling busy from failed, and a shutdown that
// releases a run waiting for the window thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine_fixture.h"
#include "formula/builtinregistry.h"
#include "formula/calcexpression.h"
#include "formula/equationitem.h"
#include "formula/runendhooks.h"
#include "numbers/xnumber.h"
#include "numbers/xvariable.h"
#include "platform/appmessages.h"
#include "platform/codepage.h"
#include "platform/windowregistry.h"
#include "platform/windowthread.h"
#include "script/scriptlibrary.h"
#include "script/scriptrun.h"
#include "settings/optionscontainer.h"
#include "test_support.h"

namespace {

using ItemPtr = std::unique_ptr<XVariableItem>;
using tv::platform::WindowId;

const XNumber* NumberOf(const XVariableItem* item) { return BuiltinCall::NumberOf(item); }

bool IsUndefined(const XVariableItem* item) {
    return item && item->kind == XVariableItem::KindValue && item->value &&
           item->value->kind == XVariable::KindNumber && !item->value->number;
}

int32_t IntOf(const XVariableItem* item) {
    const XNumber* n = NumberOf(item);
    int32_t v = -999;
    if (n) n->ToInt(&v);
    return v;
}

class SeamsTest : public ::testing::Test {
protected:
    void SetUp() override {
        EngineConfig config = tvtest::TestEngineConfig();
        config.messageSink = &sink_;
        config.adjustOptions = [](OptionsContainer& o) { o.EnableExtNumber = false; };
        tvtest::StartTestEngine(config);
    }
    void TearDown() override {
        tv::platform::SetWindowThreadService(nullptr);
        ShutdownEngine();
    }

    ItemPtr Eval(const std::string& text) {
        EquationItem f;
        EXPECT_TRUE(f.LoadFormula(text.c_str(), &tvtest::TestEnvironment())) << text;
        return ItemPtr(f.CalcEquation(tvtest::CurrentEnvironment()));
    }

    // Runs a script on the worker and waits for its end.
    void Run(const std::string& text) {
        auto task = std::make_unique<ScriptRunTask>();
        task->text = tv::platform::ToWide(text);
        task->mainWindow = 1;
        task->monitorWindow = 2;
        ASSERT_EQ(StartScriptRun(std::move(task)), RunStart::Started);
        ASSERT_TRUE(WaitScriptRunEnd(tvtest::kGenerousWaitMs));
    }

    size_t FinishedMessages() const {
        size_t n = 0;
        for (const auto& m : sink_.Messages())
            if (m.message == tv::platform::kMsgRunFinishedMain || m.message == tv::platform::kMsgRunFinishedMonitor) ++n;
        return n;
    }

    tv::platform::RecordingMessageSink sink_;
};

// ---- handlers of a "library" outside the script engine ---------------------------

std::atomic<int32_t> g_openDbCalls{0};

void TestOpenDb(BuiltinCall& call) {
    ++g_openDbCalls;
    call.SetNumber(tv::builtins::NewInt(700 + call.argCount));
}

TEST_F(SeamsTest, AHandlerRegisteredFromOutsideIsCalledByALoadedFormula) {
    ASSERT_FALSE(HasBuiltinHandler(132));
    EXPECT_TRUE(IsUndefined(Eval("opendb(\"stock\")").get()));  // no handler: the undefined number
    ASSERT_TRUE(RegisterBuiltins({{"opendb", &TestOpenDb}}));
    g_openDbCalls = 0;
    EXPECT_EQ(IntOf(Eval("opendb(\"stock\") + 1").get()), 702);
    EXPECT_EQ(g_openDbCalls.load(), 1);
    // Removed again, the row gives the undefined number as before.
    ASSERT_TRUE(RegisterBuiltin(132, nullptr));
    EXPECT_FALSE(HasBuiltinHandler(132));
    EXPECT_TRUE(IsUndefined(Eval("opendb(\"stock\")").get()));
    // Rows and counts that do not exist are refused.
    EXPECT_FALSE(RegisterBuiltin(0, &TestOpenDb));
    EXPECT_FALSE(RegisterBuiltin(156, &TestOpenDb));
    EXPECT_FALSE(RegisterBuiltin("nosuch", &TestOpenDb));
    EXPECT_FALSE(RegisterBuiltin("opendb", &TestOpenDb, -2));
    EXPECT_FALSE(RegisterBuiltins({{"opendb", &TestOpenDb}, {"nosuch", &TestOpenDb}}));
    ASSERT_TRUE(RegisterBuiltin(132, nullptr));
}

// A stand-in for the window library: createwindow makes a "window" on the
// window thread and hands the script its id; iswindow asks the registry.
struct FakeWindow {
    int32_t x, y, width, height;
};
std::vector<std::unique_ptr<FakeWindow>> g_windows;
std::vector<int32_t> g_createArguments;

void TestCreateWindow(BuiltinCall& call) {
    XNumber* args[4] = {};
    if (call.argCount != 5) return;
    // The fifth argument is not evaluated.
    for (int i = 0; i < 4; ++i) {
        args[i] = BuiltinCall::NumberOf(call.FetchArgument(i));
        if (!args[i]) return;
    }
    int32_t box[4] = {};
    for (int i = 0; i < 4; ++i) args[i]->ToInt(&box[i]);
    g_createArguments.assign(box, box + 4);
    const WindowId id = tv::platform::CallOnWindowThread(WindowId{0}, [&] {
        g_windows.push_back(std::make_unique<FakeWindow>(FakeWindow{box[0], box[1], box[2], box[3]}));
        return tv::platform::GetWindowRegistry().Add(g_windows.back().get(), tv::platform::WindowKind::ScriptWindow);
    });
    if (id == 0) return;  // no window thread: the undefined number
    call.valueResult.reset(tv::builtins::NewWindowObject(XVariable::ObjScriptWindow, id));
}

void TestIsWindow(BuiltinCall& call) {
    if (call.argCount != 1) return;
    const WindowId id = tv::builtins::WindowIdOf(call.FetchArgument(0), XVariable::ObjScriptWindow);
    if (id == 0) return;
    const bool live = tv::platform::CallOnWindowThread(false, [&] {
        return tv::platform::GetWindowRegistry().Find(id, tv::platform::WindowKind::ScriptWindow) != nullptr;
    });
    call.SetNumber(tv::builtins::NewInt(live ? 1 : 0));
}

TEST_F(SeamsTest, CreateWindowLoadsByNameAndReachesItsHandler) {
    ASSERT_TRUE(RegisterBuiltins({{"createwindow", &TestCreateWindow}, {"iswindow", &TestIsWindow}}));
    // Without a window thread (tvrun, engine tests) there are no windows.
    g_createArguments.clear();
    EXPECT_TRUE(IsUndefined(Eval("createwindow(10, 20, 300, 200, 0)").get()));
    EXPECT_EQ(g_createArguments, (std::vector<int32_t>{10, 20, 300, 200}));

    tv::platform::RecordingWindowThread window;
    tv::platform::SetWindowThreadService(&window);
    Eval("w = createwindow(10, 20, 300, 200, 0)");
    ItemPtr w(EquationItem().FindVariable(tvtest::TestEnvironment(), "w"));
    const WindowId id = tv::builtins::WindowIdOf(w.get(), XVariable::ObjScriptWindow);
    ASSERT_NE(id, 0u);
    ASSERT_EQ(g_windows.size(), 1u);
    EXPECT_EQ(g_windows[0]->width, 300);
    EXPECT_EQ(tv::platform::GetWindowRegistry().Find(id), g_windows[0].get());
    EXPECT_EQ(IntOf(Eval("iswindow(w)").get()), 1);
    // The window closes: the script's id finds nothing any more.
    tv::platform::RunOnWindowThread([&] { tv::platform::GetWindowRegistry().Remove(id); });
    EXPECT_EQ(IntOf(Eval("iswindow(w)").get()), 0);
    EXPECT_TRUE(IsUndefined(Eval("iswindow(5)").get()));  // not a window object

    tv::platform::SetWindowThreadService(nullptr);
    RegisterBuiltin("createwindow", nullptr);
    RegisterBuiltin("iswindow", nullptr);
    g_windows.clear();
}

void TestDrawPoint(BuiltinCall& call) { call.SetNumber(tv::builtins::NewInt(400 + call.argCount)); }

TEST_F(SeamsTest, PointFormsOfSetpointAndGetpointNeedNoWindow) {
    ItemPtr p = Eval("p = setpoint(3.7, -4)");
    ASSERT_TRUE(p && p->value);
    const XPoint* point = p->value->GetPoint();
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(point->x, 3);
    EXPECT_EQ(point->y, -4);
    struct Row {
        const char* text;
        int32_t value;  // -999: the undefined number
    } rows[] = {
        {"getpoint(p, 0)", 3},       {"getpoint(p, 1)", -4},        {"getpoint(p, 2)", 0},
        {"getpoint(p, -1)", 0},      {"getpoint(p, \"x\")", 3},     // an index that is no number counts as 0
        {"getpoint(7, 0)", -999},    {"setpoint(\"a\", 1)", -999},
        {"getpoint(setpoint(8, 9), 1)", 9},
    };
    for (const auto& r : rows) {
        ItemPtr v = Eval(r.text);
        if (r.value == -999)
            EXPECT_TRUE(IsUndefined(v.get())) << r.text;
        else
            EXPECT_EQ(IntOf(v.get()), r.value) << r.text;
    }
    // The graph library's four-argument form sits beside the point form;
    // counts that neither serves give the undefined number.
    EXPECT_TRUE(IsUndefined(Eval("setpoint(p, 1, 2, 3)").get()));
    ASSERT_TRUE(RegisterBuiltin("setpoint", &TestDrawPoint, 4));
    EXPECT_EQ(IntOf(Eval("setpoint(p, 1, 2, 3)").get()), 404);
    EXPECT_NE(Eval("setpoint(1, 2)")->value->GetPoint(), nullptr);
    ASSERT_TRUE(RegisterBuiltin("setpoint", nullptr, 4));
    EXPECT_TRUE(IsUndefined(Eval("setpoint(p, 1, 2, 3)").get()));
}

// ---- runs ---------------------------------------------------------------------------

struct HookRecord {
    std::mutex mutex;
    int calls = 0;
    std::vector<int32_t> globalsAtEnd;
    std::vector<size_t> finishedBefore;
};

TEST_F(SeamsTest, ARunEndHookRunsOncePerRunOnEveryWayARunEnds) {
    HookRecord record;
    const int32_t hook = AddRunEndHook("test", [&] {
        std::lock_guard<std::mutex> lock(record.mutex);
        ++record.calls;
        EvalEnvironment* env = ProgramRunEnvironment();
        record.globalsAtEnd.push_back(env && env->GlobalsIfMade() ? env->GlobalsIfMade()->Count() : -1);
        record.finishedBefore.push_back(FinishedMessages());
    });
    // A hook that fails does not keep the others from running.
    const int32_t failing = AddRunEndHook("failing", [] { throw std::runtime_error("hook failed"); });
    ASSERT_GT(hook, 0);

    Run("a = 1;\nb = 2;\n");                         // success
    Run("else { a = 1; }\n");                        // a text that does not parse
    AppOptions().OutputErrors = true;                // an exception inside the run
    tv::script::SetTraceWriter([](const std::string& line) {
        if (line == "ScriptLibrary: Start: init") throw std::runtime_error("trace failed");
    });
    Run("a = 1;\n");
    tv::script::SetTraceWriter(nullptr);
    AppOptions().OutputErrors = false;
    auto task = std::make_unique<ScriptRunTask>();     // a stop, once the loop runs
    task->text = u"i = 0;\nprint(\"looping\");\nwhile (1) { i = i + 1; }\n";
    task->mainWindow = 1;
    task->monitorWindow = 2;
    ASSERT_EQ(StartScriptRun(std::move(task)), RunStart::Started);
    ASSERT_TRUE(tvtest::WaitFor([&] {
        for (const auto& m : sink_.Messages())
            if (m.message == tv::platform::kMsgOutputText) return true;
        return false;
    }));
    StopScriptRun();
    ASSERT_TRUE(WaitScriptRunEnd(tvtest::kGenerousWaitMs));

    std::lock_guard<std::mutex> lock(record.mutex);
    EXPECT_EQ(record.calls, 4);
    // Before the run-finished messages; the variables a run made stay after
    // it (the calculator reads them): a and b, none, none, i.
    EXPECT_EQ(record.globalsAtEnd, (std::vector<int32_t>{2, 0, 0, 1}));
    EXPECT_EQ(record.finishedBefore, (std::vector<size_t>{0, 2, 4, 6}));
    EXPECT_TRUE(RemoveRunEndHook(hook));
    EXPECT_TRUE(RemoveRunEndHook(failing));
    EXPECT_FALSE(RemoveRunEndHook(hook));
}

// A built-in that fails (an error, or a stop asked) and then warns of what
// the failure left: the run's statements record no warning once it has
// failed, and what the run's end does (a run-end hook here, as the tables
// and files closed at the end) warns as ever.
std::atomic<bool> g_failByStop{false};

void FailThenWarn(BuiltinCall& call) {
    if (g_failByStop)
        StopScriptRun();
    else
        call.env.Errors().AddError(CalcErrorList::kErrorMemoryLimit, nullptr, 0, std::string("a point"), 0);
    call.env.Errors().AddWarning(CalcErrorList::kWarningConstant, nullptr, 2, nullptr, 0, std::string("broken"));
    call.SetNumber(tv::builtins::NewInt(0));
}

TEST_F(SeamsTest, AFailedRunRecordsNoWarningOfItsStatementsButItsEndWarns) {
    ASSERT_TRUE(RegisterBuiltins({{"opendb", &FailThenWarn}}));
    const int32_t hook = AddRunEndHook("warns", [] {
        ProgramRunErrors().AddWarning(CalcErrorList::kWarningConstant, nullptr, 3, nullptr, 0, std::string("at the end"));
    });
    for (const bool byStop : {false, true}) {
        SCOPED_TRACE(byStop ? "stop" : "error");
        g_failByStop = byStop;
        Run("a = 1;\nopendb(\"x\");\na = 2;\n");
        const std::vector<CalcErrorList::RecordView> warnings = ProgramRunErrors().Warnings();
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_EQ(warnings[0].text, std::optional<std::string>("at the end"));
        EXPECT_EQ(warnings[0].line, 3);
        EXPECT_EQ(ProgramRunErrors().Errors().size(), byStop ? 0u : 1u);
    }
    EXPECT_TRUE(RemoveRunEndHook(hook));
    ASSERT_TRUE(RegisterBuiltin(132, nullptr));
    // Outside a run the collector records what comes after an error.
    ProgramRunErrors().ClearWarnings();
    ProgramRunErrors().ClearErrors();
    ProgramRunErrors().AddError(CalcErrorList::kErrorMemoryLimit, nullptr, 0, std::string("a point"), 0);
    ProgramRunErrors().AddWarning(CalcErrorList::kWarningConstant, nullptr, 4, nullptr, 0, std::string("kept"));
    EXPECT_EQ(ProgramRunErrors().Warnings().size(), 1u);
    ProgramRunErrors().ClearWarnings();
    ProgramRunErrors().ClearErrors();
}

TEST_F(SeamsTest, StartScriptRunTellsBusyFromFailed) {
    auto loop = std::make_unique<ScriptRunTask>();
    loop->text = u"i = 0;\nwhile (1) { i = i + 1; }\n";
    ASSERT_EQ(StartScriptRun(std::move(loop)), RunStart::Started);
    auto second = std::make_unique<ScriptRunTask>();
    second->text = u"a = 1;\n";
    EXPECT_EQ(StartScriptRun(std::move(second)), RunStart::Busy);
    StopScriptRun();
    ASSERT_TRUE(WaitScriptRunEnd(tvtest::kGenerousWaitMs));

    EXPECT_EQ(StartScriptRun(nullptr), RunStart::Failed);
    FailNextScriptRunStartForTest();
    auto failing = std::make_unique<ScriptRunTask>();
    failing->text = u"a = 1;\n";
    EXPECT_EQ(StartScriptRun(std::move(failing)), RunStart::Failed);
    EXPECT_FALSE(ScriptRunActive());
    // Nothing is left behind: the next run starts.
    Run("a = 1;\n");
}

std::atomic<int32_t> g_answer{0};

void AskTheWindowThread(BuiltinCall& call) {
    g_answer = tv::platform::CallOnWindowThread(-1, [] { return 1; });
    call.SetNumber(tv::builtins::NewInt(g_answer));
}

TEST_F(SeamsTest, ShutdownReleasesARunThatWaitsForTheWindowThread) {
    tv::platform::RecordingWindowThread window;
    tv::platform::SetWindowThreadService(&window);
    window.Hold();  // the window thread is busy: it will wait for the worker
    ASSERT_TRUE(RegisterBuiltin("playsound", &AskTheWindowThread));
    g_answer = 0;
    auto task = std::make_unique<ScriptRunTask>();
    task->text = u"x = playsound(\"a.wav\", 0);\n";
    ASSERT_EQ(StartScriptRun(std::move(task)), RunStart::Started);
    window.WaitQueued(1);
    ShutdownEngine();  // returns: the request is answered with its default
    EXPECT_FALSE(ScriptRunActive());
    EXPECT_EQ(g_answer.load(), -1);
    EXPECT_TRUE(tv::platform::WindowShutdownBegun());
    window.Release();
    RegisterBuiltin("playsound", nullptr);

    // The engine starts again and runs scripts.
    SetUp();
    EXPECT_FALSE(tv::platform::WindowShutdownBegun());
    Run("print(\"again\");\n");
    bool printed = false;
    for (const auto& m : sink_.Messages())
        if (auto* p = m.PayloadAs<tv::platform::OutputTextPayload>()) printed = printed || p->text == "again";
    EXPECT_TRUE(printed);
}

}  // namespace
