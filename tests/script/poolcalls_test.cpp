// Script functions on the calculation pool's threads: with the function
// threads on, calcvalues hands the points of a formula to pool threads,
// and a script function the formula calls recurses there as deep as a run
// allows, whatever the memory settings of the program and of the thread
// groups (a pool thread's stack used to come from its group's setting, so
// a recursion ended at some 450 calls with the error of a full stack).
// 4,000 nested calls give their value, on the general call path and on the
// plain one, through calcfunc too; the next call ends the run with the
// error of the nesting limit, never the stack's. With the function threads
// off the run's worker evaluates the points, to the same depth.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "digits/threadpool.h"
#include "engine_fixture.h"
#include "formula/calcexpression.h"
#include "foundation/sysinfo.h"
#include "funclib/xfunclib.h"
#include "platform/codepage.h"
#include "platform/messaging.h"
#include "script/scriptrun.h"
#include "settings/optionscontainer.h"
#include "test_support.h"

namespace {

// Output text and showvar lines of a run, in order.
class Sink : public tv::platform::MessageSink {
public:
    bool Post(tv::platform::WindowId, const tv::platform::Message& message) override {
        RuntimeHeapScope runtime;
        std::lock_guard<std::mutex> lock(mutex_);
        if (auto* p = message.PayloadAs<tv::platform::OutputTextPayload>()) lines_.push_back(p->text);
        return true;
    }
    intptr_t Send(tv::platform::WindowId, const tv::platform::Message& message) override {
        RuntimeHeapScope runtime;
        std::lock_guard<std::mutex> lock(mutex_);
        if (auto* p = message.PayloadAs<tv::platform::VariableValuePayload>())
            lines_.push_back(p->name + " = " + p->value);
        return 1;
    }
    std::vector<std::string> Lines() {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

struct Settings {
    const char* what;
    int32_t programMemory;  // ProgramMemorySizeIndex32
    int32_t threadMemory;   // the memory index of both thread groups
    bool funcThreads;       // IsFuncThreads: the points to the pool
};

// Starts the engine under the settings (four pool threads, two of them
// function threads), runs the script to its end and hands back its output
// lines; *evaluated: how many pool threads evaluated points of "p".
void RunUnder(const Settings& c, const char* script, std::vector<std::string>* lines, int* evaluated) {
    Sink sink;
    tv::platform::RecordingMessageBoxService boxes;
    EngineConfig config = tvtest::TestEngineConfig();
    config.messageSink = &sink;
    config.boxService = &boxes;
    config.adjustOptions = [&c](OptionsContainer& o) {
        o.ProgramMemorySizeIndex32 = c.programMemory;
        o.UsingThreads = true;
        o.AllThreadsCount = 4;
        o.IsStepThreads = true;
        o.StepThreads = 2;
        o.StepThreadsMemoryIndex = c.threadMemory;
        o.IsFuncThreads = c.funcThreads ? 1 : 0;
        o.FuncThreads = 2;
        o.FuncThreadsMemoryIndex = c.threadMemory;
    };
    ASSERT_TRUE(StartEngine(config).languageLoaded);
    const tvtest::AtScopeEnd shutdown([] { ShutdownEngine(); });
    ThreadPoolRegistry* pool = g_pXFuncLib->ThreadPool();
    ASSERT_TRUE(pool);
    ASSERT_EQ(pool->PoolThreadCount(), 4);

    auto task = std::make_unique<ScriptRunTask>();
    task->text = tv::platform::ToWide(script);
    task->mainWindow = 11;
    task->monitorWindow = 12;
    ASSERT_EQ(StartScriptRun(std::move(task)), RunStart::Started);
    ASSERT_TRUE(WaitScriptRunEnd(tvtest::kGenerousWaitMs * 5));
    *lines = sink.Lines();
    EXPECT_TRUE(boxes.Boxes().empty());
    // Every pool thread has at least the stack the deepest calls take.
    *evaluated = 0;
    for (int32_t i = 0; i < pool->PoolThreadCount(); ++i) {
        const PoolThreadInfo* thread = pool->Thread(i);
        ASSERT_TRUE(thread);
        EXPECT_GE(thread->stackSize, tv::script::kNestedCallsStack) << "thread " << i;
        if (thread->variableName == "p") ++*evaluated;
    }
}

// The one error of a run: the call past the nesting limit, at its
// statement (line: from 0).
void ExpectTheNestingLimitAt(int32_t line) {
    const std::vector<CalcErrorList::RecordView> errors = EngineCalcErrors().Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].code, CalcErrorList::kErrorCallsNesting);
    EXPECT_EQ(errors[0].line, line);
    EXPECT_NE(EngineCalcErrors().FormatError(0).find("(more than 4000 nested calls)"), std::string::npos)
        << EngineCalcErrors().FormatError(0);
}

// f recurses on the plain call path, h (a text among its locals) on the
// general one; every value is the depth of its recursion. The points of
// each calcvalues go to the two function threads when they are on, else
// the run's worker evaluates them.
constexpr const char* kScript =
    "function f(number n) { if (n == 0) return 0; return f(n - 1) + 1; }\n"
    "function h(number n) { s = \"deep\"; if (n == 0) return 0; return h(n - 1) + 1; }\n"
    "p = 0; gf = 0; gh = 0; gc = 0;\n"
    "setformula(gf, f(p)); setformula(gh, h(p)); setformula(gc, calcfunc(gh, p, \"p\"));\n"
    "vf = calcvalues(gf, 3996, 4000, 1, \"p\", 0);\nshowvar(vf);\n"
    "vh = calcvalues(gh, 3996, 4000, 1, \"p\", 0);\nshowvar(vh);\n"
    "vc = calcvalues(gc, 3998, 4000, 1, \"p\", 0);\nshowvar(vc);\n"
    "print(\"worker \", h(3999));\n"
    "vx = calcvalues(gh, 3999, 4001, 1, \"p\", 0);\n"
    "print(\"never\");\n";

TEST(PoolCalls, RecursionOnTheFunctionThreadsReachesTheNestingLimitAtEveryMemorySetting) {
    const Settings cases[] = {
        {"the least program memory the program picks, 512 KB for the thread groups", 11, 0, true},
        {"1 GiB everywhere", 16, 16, true},
        {"1 GiB of program memory, 4 GiB for the thread groups", 16, 20, true},
        {"function threads off: the points on the run's worker", 11, 0, false},
    };
    for (const Settings& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> lines;
        int evaluated = -1;
        ASSERT_NO_FATAL_FAILURE(RunUnder(c, kScript, &lines, &evaluated));
        EXPECT_EQ(lines, (std::vector<std::string>{
                             "vf[0][0] = (3996; 3996)", "vf[0][1] = (3997; 3997)", "vf[0][2] = (3998; 3998)",
                             "vf[0][3] = (3999; 3999)", "vh[0][0] = (3996; 3996)", "vh[0][1] = (3997; 3997)",
                             "vh[0][2] = (3998; 3998)", "vh[0][3] = (3999; 3999)", "vc[0][0] = (3998; 3998)",
                             "vc[0][1] = (3999; 3999)", "worker 3999",
                         }));
        // The call past the limit, at its statement in h (line 2).
        ExpectTheNestingLimitAt(1);
        // The points were the pool's (two of its threads evaluated them)
        // when the function threads are on, else the worker's.
        EXPECT_EQ(evaluated, c.funcThreads ? 2 : 0);
    }
}

// Each memory size the settings page offers the function threads (512 KB
// to 2 GB): f(3999) on a pool thread gives its value, f(4000) the error of
// the nesting limit.
TEST(PoolCalls, EveryMemorySizeOfTheFunctionThreadsHoldsTheDeepestCalls) {
    constexpr const char* kDeepest =
        "function f(number n) { if (n == 0) return 0; return f(n - 1) + 1; }\n"
        "p = 0; gf = 0; setformula(gf, f(p));\n"
        "v = calcvalues(gf, 3998, 4000, 1, \"p\", 0);\nshowvar(v);\n"
        "x = calcvalues(gf, 3999, 4001, 1, \"p\", 0);\nprint(\"never\");\n";
    const size_t sizes = MemorySizeListTexts(u"B", u"KB", u"MB", u"GB").size();
    ASSERT_EQ(MemorySizeByIndex(0), uint64_t{512} << 10);
    ASSERT_EQ(MemorySizeByIndex(static_cast<uint32_t>(sizes - 1)), uint64_t{2} << 30);
    for (size_t index = 0; index < sizes; ++index) {
        SCOPED_TRACE(index);
        std::vector<std::string> lines;
        int evaluated = -1;
        ASSERT_NO_FATAL_FAILURE(
            RunUnder({"", 11, static_cast<int32_t>(index), true}, kDeepest, &lines, &evaluated));
        EXPECT_EQ(lines, (std::vector<std::string>{"v[0][0] = (3998; 3998)", "v[0][1] = (3999; 3999)"}));
        ExpectTheNestingLimitAt(0);
        EXPECT_EQ(evaluated, 2);
    }
}

}  // namespace
