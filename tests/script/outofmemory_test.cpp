// A run that runs out of memory: with the run's heap held small
// (SetRunHeapLimitForTest), every kind of value a script can grow (array
// and matrix cells, strings, extreme numbers, formulas, and values made on
// calculation pool threads) ends the run with the allocator's box and an
// error at the line of the statement, both run-finished messages arrive,
// the memory is given back and the next run works as if nothing happened.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "digits/threadpool.h"
#include "engine_fixture.h"
#include "formula/calcexpression.h"
#include "foundation/cxallocator.h"
#include "funclib/xfunclib.h"
#include "platform/codepage.h"
#include "platform/messaging.h"
#include "platform/processes.h"
#include "script/scriptrun.h"
#include "settings/optionscontainer.h"
#include "test_support.h"

namespace {

using tv::platform::kMsgRunFinishedMain;
using tv::platform::kMsgRunFinishedMonitor;

class Sink : public tv::platform::MessageSink {
public:
    bool Post(tv::platform::WindowId, const tv::platform::Message& message) override {
        // The test keeps what it is sent beyond the run: never in its heap.
        RuntimeHeapScope runtime;
        std::lock_guard<std::mutex> lock(mutex_);
        if (auto* p = message.PayloadAs<tv::platform::OutputTextPayload>())
            output_.push_back(p->text);
        else
            finished_.push_back(message.number);
        return true;
    }
    intptr_t Send(tv::platform::WindowId target, const tv::platform::Message& message) override {
        Post(target, message);
        return 1;
    }
    std::vector<std::string> Output() {
        std::lock_guard<std::mutex> lock(mutex_);
        return output_;
    }
    std::vector<uint32_t> Finished() {
        std::lock_guard<std::mutex> lock(mutex_);
        return finished_;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        output_.clear();
        finished_.clear();
    }

private:
    std::mutex mutex_;
    std::vector<std::string> output_;
    std::vector<uint32_t> finished_;
};

// Notes, as each box comes up, what the heaps of runs still map: -1 while
// a run's heap is in use, else what the retired ones map.
class HeapAtBox : public tv::platform::RecordingMessageBoxService {
public:
    int Show(tv::platform::WindowId owner, const std::u16string& text, const std::u16string& caption,
             uint32_t style) override {
        const CXAllocator& heap = g_pXFuncLib->HeapOwner();
        heldAtBox.store(heap.HasHeap() ? -1 : static_cast<int64_t>(heap.RetiredMappedBytes()));
        return RecordingMessageBoxService::Show(owner, text, caption, style);
    }
    std::atomic<int64_t> heldAtBox{-2};
};

Sink* g_sink = nullptr;
HeapAtBox* g_boxes = nullptr;

// The engine once per process, with a pool of calculation threads for
// powers and for the values of formulas (the pool path of a failure).
class EngineEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        EngineConfig config = tvtest::TestEngineConfig();
        config.messageSink = &sink_;
        config.boxService = &boxes_;
        config.adjustOptions = [](OptionsContainer& o) {
            o.UsingThreads = true;
            o.AllThreadsCount = 4;
            o.IsStepThreads = true;
            o.StepThreads = 2;
            o.IsFuncThreads = 1;
            o.FuncThreads = 2;
        };
        ASSERT_TRUE(StartEngine(config).languageLoaded);
        g_sink = &sink_;
        g_boxes = &boxes_;
    }
    void TearDown() override {
        SetRunHeapLimitForTest(0);
        ShutdownEngine();
    }

private:
    Sink sink_;
    HeapAtBox boxes_;
};

const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new EngineEnvironment);

// The run's heap in these tests: small enough that each script below
// outgrows it in well under a second (and a sanitizer's build on a loaded
// machine within seconds), large enough for the engine's own needs of a
// run and for the 1 MB text of the formula's case.
constexpr uint64_t kRunHeapLimit = uint64_t{8} << 20;

class OutOfMemory : public ::testing::Test {
protected:
    void SetUp() override {
        g_sink->Clear();
        g_boxes->Clear();
        EngineCalcErrors().ClearErrors();
        SetRunHeapLimitForTest(kRunHeapLimit);
    }
    void TearDown() override { SetRunHeapLimitForTest(0); }

    void Run(const std::string& text, const std::string& directory = "") {
        // What the heaps of earlier runs (and one that a pool thread made
        // outside a run, retired as a run retires it) map before this run.
        CXAllocator& heap = g_pXFuncLib->HeapOwner();
        if (heap.HasHeap()) heap.DestroyPrivateHeap();
        retiredBefore_ = static_cast<int64_t>(heap.RetiredMappedBytes());
        g_boxes->heldAtBox.store(-2);
        auto task = std::make_unique<ScriptRunTask>();
        task->text = tv::platform::ToWide(text);
        task->mainWindow = 1;
        task->monitorWindow = 2;
        task->scriptDirectory = directory;
        ASSERT_EQ(StartScriptRun(std::move(task)), RunStart::Started);
        ASSERT_TRUE(WaitScriptRunEnd(tvtest::kGenerousWaitMs)) << "the run did not end";
    }

    // The run ended as an allocation failure ends it: one box with the
    // library's texts, one error at the statement's line (counted from 0),
    // both run-finished messages in order; output before the failure only.
    void ExpectOutOfMemoryAt(int32_t line, bool heapGoneAtBox = true) {
        ASSERT_EQ(g_boxes->Boxes().size(), 1u);
        EXPECT_EQ(g_boxes->Boxes()[0].caption, g_pXFuncLib->Texts().GetText(8));
        EXPECT_EQ(g_boxes->Boxes()[0].text, g_pXFuncLib->Texts().GetText(9));
        const std::vector<CalcErrorList::RecordView> errors = EngineCalcErrors().Errors();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].code, CalcErrorList::kErrorOutOfMemory);
        EXPECT_EQ(errors[0].line, line);
        EXPECT_NE(EngineCalcErrors().FormatError(0).find("Not enough memory"), std::string::npos)
            << EngineCalcErrors().FormatError(0);
        EXPECT_EQ(g_sink->Finished(), (std::vector<uint32_t>{kMsgRunFinishedMonitor, kMsgRunFinishedMain}));
        EXPECT_FALSE(ScriptRunActive());
        // By the box the run's heap is retired and gone: what the heaps map
        // then is at most what the earlier runs' held before.
        EXPECT_GE(g_boxes->heldAtBox.load(), 0);
        if (heapGoneAtBox) {
            EXPECT_LE(g_boxes->heldAtBox.load(), retiredBefore_);
        }
    }
    int64_t retiredBefore_ = 0;

    // A run after the failure computes normally.
    void ExpectNextRunWorks() {
        g_sink->Clear();
        g_boxes->Clear();
        Run("s = \"ok\";\nfor (i = 0; i < 1000; i = i + 1) b[i] = i;\nprint(s, \" \", b[999]);\n");
        EXPECT_EQ(g_sink->Output(), (std::vector<std::string>{"ok 999"}));
        EXPECT_TRUE(g_boxes->Boxes().empty());
        EXPECT_EQ(EngineCalcErrors().ErrorCount(), 0);
    }
};

struct Case {
    const char* what;
    const char* script;
    int32_t line;  // of the failing statement, from 0
    uint64_t heap = kRunHeapLimit;  // the run's heap
};

// Room for the first 16 MB of warnings a run keeps and for an array after
// them: the warnings' case shows that they stop growing there.
constexpr uint64_t kWarningsRunHeapLimit = uint64_t{24} << 20;

// Each path through which a script grows its memory.
const Case kCases[] = {
    {"array cells", "for (i = 0; i < 10000000; i = i + 1) a[i] = i;\nprint(\"never\");\n", 0},
    {"matrix cells",
     "m = creatematrix();\nsetmatrixsize(m, 4000, 4000);\n"
     "for (i = 0; i < 4000; i = i + 1) for (j = 0; j < 4000; j = j + 1) m[i][j] = i * j;\n"
     "print(m[3999][3999]);\n",
     1},
    {"a string that doubles", "a = \"0123456789abcdef\";\nwhile (1) a = a + a;\nprint(\"never\");\n", 1},
    // Warnings no longer grow without end (a run keeps its first 16 MB of
    // them): those beyond are counted, and the array after them fails.
    {"warnings, each of its own, then array cells",
     "m = creatematrix();\nfor (i = 0; i < 70000; i = i + 1) setmatrixsize(m, -1 - i, 2);\n"
     "for (i = 0; i < 10000000; i = i + 1) a[i] = i;\nprint(\"never\");\n",
     2, kWarningsRunHeapLimit},
    {"an extreme number that squares",
     "enable_extnumber(1);\na = toextnumber(3);\nwhile (1) a = a * a;\nprint(\"never\");\n", 2},
    {"the values of a formula",
     "p = 0;\ng = 0;\nb = \"0123456789abcdef\";\nfor (i = 0; i < 16; i = i + 1) b = b + b;\nsetformula(g, b + p);\n"
     "for (i = 0; i < 1000; i = i + 1) r[i] = calcfunc(g, i, \"p\");\nprint(\"never\");\n",
     5},
};

TEST_F(OutOfMemory, EveryGrowingValueEndsTheRunAtItsLineAndTheNextRunWorks) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        SetUp();
        SetRunHeapLimitForTest(c.heap);
        Run(c.script);
        ExpectOutOfMemoryAt(c.line);
        EXPECT_TRUE(g_sink->Output().empty());
        ExpectNextRunWorks();
    }
}

// A block lost on the way out of the failed statement (a value made and
// not yet handed on when the next allocation failed) keeps the whole heap
// of its run mapped. The first round may leave what first uses keep for the
// process; every further round gives back all it took.
TEST_F(OutOfMemory, RepeatedFailuresGiveTheirMemoryBack) {
    uint64_t afterFirstRound = 0;
    for (int round = 0; round < 3; ++round) {
        for (const Case& c : kCases) {
            SCOPED_TRACE(std::string(c.what) + ", round " + std::to_string(round));
            SetUp();
            SetRunHeapLimitForTest(c.heap);
            Run(c.script);
            ExpectOutOfMemoryAt(c.line);
            ExpectNextRunWorks();
        }
        const uint64_t mapped = g_pXFuncLib->HeapOwner().RetiredMappedBytes();
        if (round == 0)
            afterFirstRound = mapped;
        else
            EXPECT_LE(mapped, afterFirstRound) << "round " << round;
    }
}

TEST_F(OutOfMemory, AFailureOnAPoolThreadEndsTheRunOfTheWorker) {
    // The values of the formula are computed on the pool's two function
    // threads; each value needs a text larger than the run's heap.
    ASSERT_GE(g_pXFuncLib->ThreadPool()->PoolThreadCount(), 2);
    Run("p = 0;\ng = 0;\nb = \"0123456789abcdef\";\nfor (i = 0; i < 16; i = i + 1) b = b + b;\n"
        "setformula(g, strlen(b + b + b + b + b + b + b + b + b + b + b + b + b + b + b + b + b + b + b + b + b + b "
        "+ b + b + b + b) + p);\n"
        "v = calcvalues(g, 0, 8, 1, \"p\", 0);\nprint(\"never\");\n");
    // The pool thread leaves nothing of the run's heap behind: the heap is
    // gone by the box, as after a failure on the worker.
    ExpectOutOfMemoryAt(5);
    ExpectNextRunWorks();
}

// Under the machine's address-space limit, failures on pool threads, one
// after the other, keep the address space where the first left it (each
// used to keep a heap of its run mapped), and the run after them still has
// its whole budget.
TEST_F(OutOfMemory, UnderTheAddressSpaceLimitPoolFailuresLeaveTheNextRunItsWholeBudget) {
    if (!tvtest::kAddressSpaceLimitsWork) GTEST_SKIP() << "a sanitizer's shadow memory does not live under a limit";
    ASSERT_GE(g_pXFuncLib->ThreadPool()->PoolThreadCount(), 2);
    SetRunHeapLimitForTest(0);
    // A first run maps what the process keeps from then on (the worker's
    // stack until the next run replaces it).
    Run("print(1);\n");
    // A budget of 384 MiB: the limit leaves the run's reserve (a sixteenth
    // of the limit, 64 MiB at least) beside what the process maps now.
    const uint64_t budget = uint64_t{384} << 20;
    const uint64_t used = tv::platform::AddressSpaceInUse();
    const uint64_t limit = std::max(used + (uint64_t{64} << 20) + budget, (used + budget) / 15 * 16);
    tvtest::AddressSpaceLimit limited(limit);
    ASSERT_TRUE(limited.Set());
    // What a run can have of the budget: a text of 64 MiB made from one of
    // 32 MiB, twice over (the value and its copy in the variable).
    const std::string large =
        "a = \"0123456789abcdef\";\nfor (i = 0; i < 22; i = i + 1) a = a + a;\nprint(strlen(a));\n";
    auto expectLargeRuns = [&] {
        g_sink->Clear();
        g_boxes->Clear();
        Run(large);
        EXPECT_EQ(g_sink->Output(), (std::vector<std::string>{"67108864"}));
        EXPECT_TRUE(g_boxes->Boxes().empty());
    };
    expectLargeRuns();
    // Each value of the formula, computed on the pool's two function
    // threads, needs a text of 432 MiB.
    const std::string failing =
        "p = 0;\ng = 0;\nb = \"0123456789abcdef\";\nfor (i = 0; i < 20; i = i + 1) b = b + b;\n"
        "setformula(g, strlen(b + b + b + b + b + b + b + b + b + b + b + b + b + b + b + b + b + b + b + b + b + b "
        "+ b + b + b + b + b) + p);\n"
        "v = calcvalues(g, 0, 8, 1, \"p\", 0);\nprint(\"never\");\n";
    uint64_t afterFirst = 0;
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE("failure " + std::to_string(round + 1));
        g_sink->Clear();
        g_boxes->Clear();
        Run(failing);
        ExpectOutOfMemoryAt(5);
        const uint64_t after = tv::platform::AddressSpaceInUse();
        if (round == 0)
            afterFirst = after;
        else
            EXPECT_LE(after, afterFirst + (uint64_t{8} << 20)) << "after the first " << afterFirst << ", now " << after;
    }
    expectLargeRuns();
}

// The deepest nesting a run allows (kMaxNestedCalls calls of script
// functions) fits the worker's stack under the memory settings, the
// smallest one the program chooses itself (index 11, 192 MiB) among them:
// f(3999), 4,000 nested calls, gives its value, and one call more ends the
// run with the error of that limit, not of the stack, before its statement
// writes anything.
TEST_F(OutOfMemory, TheDeepestNestedCallsFitTheStackOfEveryMemorySetting) {
    const int32_t saved = AppOptions().ProgramMemorySizeIndex32;
    for (const int32_t index : {11, 16}) {  // 192 MiB, 1 GiB
        SCOPED_TRACE("memory index " + std::to_string(index));
        AppOptions().ProgramMemorySizeIndex32 = index;
        SetUp();
        SetRunHeapLimitForTest(0);
        Run("function f(number n) { if (n == 0) return 0; return f(n - 1) + 1; }\nprint(f(3999));\n"
            "print(\"a \", f(4000));\nprint(\"never\");\n");
        EXPECT_EQ(g_sink->Output(), (std::vector<std::string>{"3999"}));
        const std::vector<CalcErrorList::RecordView> errors = EngineCalcErrors().Errors();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].code, CalcErrorList::kErrorCallsNesting);
        EXPECT_EQ(errors[0].line, 0);
        EXPECT_NE(EngineCalcErrors().FormatError(0).find("(more than 4000 nested calls)"), std::string::npos)
            << EngineCalcErrors().FormatError(0);
        EXPECT_TRUE(g_boxes->Boxes().empty());
    }
    AppOptions().ProgramMemorySizeIndex32 = saved;
}

TEST_F(OutOfMemory, AStatementOfAnIncludedFileIsNamedInItsFile) {
    tvtest::TempDir dir;
    tvtest::WriteFileBytes(dir.path() / "grow.tvns", "x = 1;\nfor (i = 0; i < 10000000; i = i + 1) a[i] = i;\n");
    // The first include of the process may leave what a first use keeps
    // for the process in its heap; the next one gives back all it took.
    for (const bool first : {true, false}) {
        SCOPED_TRACE(first ? "first" : "second");
        SetUp();
        Run("print(\"start\");\ninclude(\"grow.tvns\");\nprint(\"never\");\n", dir.path().string() + "/");
        ExpectOutOfMemoryAt(1, !first);
        const std::vector<CalcErrorList::RecordView> errors = EngineCalcErrors().Errors();
        ASSERT_EQ(errors.size(), 1u);
        ASSERT_TRUE(errors[0].file.has_value());
        EXPECT_EQ(std::filesystem::path(*errors[0].file).filename(), "grow.tvns");
        EXPECT_NE(EngineCalcErrors().FormatError(0).find("grow.tvns"), std::string::npos)
            << EngineCalcErrors().FormatError(0);
    }
    ExpectNextRunWorks();
}

// The same warning over and over is one record with its count: a loop of
// them fits a heap that one record each would outgrow many times over. The
// heap is held smaller here, so that a few thousand records fill it and the
// loop stays short: how many records of warnings that differ fit is seen
// first.
TEST_F(OutOfMemory, AWarningInALoopIsOneRecordWithItsCount) {
    constexpr uint64_t kHeap = uint64_t{3} << 19;
    constexpr uint64_t kRounds = 10000;
    SetRunHeapLimitForTest(kHeap);
    Run("m = creatematrix();\nfor (i = 0; i < 10000000; i = i + 1) setmatrixsize(m, -1 - i, 2);\n");
    ExpectOutOfMemoryAt(1);
    const uint64_t fit = EngineCalcErrors().Warnings().size();
    ASSERT_GT(fit, 0u);
    EXPECT_LT(fit * 4, 3 * kRounds) << "one record each would not outgrow the heap";

    SetUp();
    SetRunHeapLimitForTest(kHeap);
    Run("for (i = 0; i < " + std::to_string(kRounds) +
        "; i = i + 1) {\n  y = ln(0);\n  z = rad(-1, 2); w = ln(0);\n}\nprint(\"done\");\n");
    EXPECT_EQ(g_sink->Output(), (std::vector<std::string>{"done"}));
    EXPECT_TRUE(g_boxes->Boxes().empty());
    EXPECT_EQ(EngineCalcErrors().ErrorCount(), 0);
    // The logarithm's warning at two lines, and another one at the second.
    const std::vector<CalcErrorList::RecordView> warnings = EngineCalcErrors().Warnings();
    ASSERT_EQ(warnings.size(), 3u);
    for (const CalcErrorList::RecordView& w : warnings) EXPECT_EQ(w.repeats, kRounds - 1) << w.line;
    EXPECT_EQ(warnings[0].line, 1);
    EXPECT_EQ(warnings[1].line, 2);
    EXPECT_EQ(warnings[2].line, 2);
    EXPECT_EQ(warnings[0].text, warnings[2].text);
    EXPECT_NE(warnings[1].text, warnings[2].text);
}

// A script's parsed form lives in the run's heap like its values: a text
// whose statements outgrow the heap ends the run while it is read, and
// without the limit the same text runs.
TEST_F(OutOfMemory, AScriptTooLargeForTheHeapEndsWhileItIsRead) {
    std::string text = "x = 0;\n";
    for (int i = 0; i < 200000; ++i) text += "x = x + 1;\n";
    text += "print(x);\n";
    Run(text);
    ExpectOutOfMemoryAt(0);
    EXPECT_TRUE(g_sink->Output().empty());
    ExpectNextRunWorks();
    g_sink->Clear();
    SetRunHeapLimitForTest(0);
    Run(text);
    EXPECT_EQ(g_sink->Output(), (std::vector<std::string>{"200000"}));
}

TEST_F(OutOfMemory, WithoutTheLimitTheSameKindOfScriptRunsToItsEnd) {
    SetRunHeapLimitForTest(0);
    Run("for (i = 0; i < 100000; i = i + 1) b[i] = i;\na = \"0123456789abcdef\";\n"
        "for (i = 0; i < 16; i = i + 1) a = a + a;\nprint(b[99999] + strlen(a));\n");
    EXPECT_EQ(g_sink->Output(), (std::vector<std::string>{"1148575"}));
    EXPECT_TRUE(g_boxes->Boxes().empty());
}

}  // namespace
