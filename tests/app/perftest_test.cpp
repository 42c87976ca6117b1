// The performance test: its score texts (against single-precision values
// worked out in Python), the five runs with small operands and a stepping
// clock (each run's kernel path seen through the kernels' level texts),
// everything the test changed put back, a stop after the first run, the
// worker's slot and script-running flag it takes, and its dialog from the
// main window's command, grabbed in English and Russian.
#include <QApplication>
#include <QPushButton>

#include <array>
#include <atomic>
#include <mutex>
#include <vector>

#include "app/commandids.h"
#include "app/perftest/testdlg.h"
#include "app_fixture.h"
#include "commands/commands_fixture.h"
#include "digits/kernelhooks.h"
#include "digits/threadpool.h"
#include "funclib/xfunclib.h"
#include "numbers/numberoptions.h"
#include "qt_test_support.h"
#include "script/performancetest.h"
#include "script/scriptrun.h"

namespace {

using namespace WindowClassesInterface;
namespace ps = tv::script;

// Values made by /usr/bin/python3: the float quotient of float(P) / float(t)
// (struct 'f' rounding), its exact decimal expansion cut to five places.
TEST(PerformanceScore, TextOfTheSinglePrecisionQuotient) {
    struct Row {
        uint32_t product, ms;
        const char* text;
    };
    const Row rows[] = {
        {78320, 1, "78320"},
        {78320, 3, "26106.66601"},
        {78320, 7, "11188.57128"},
        {78320, 0, ">78320"},  // faster than the clock: above the one-millisecond score
        {1, 3, "0.33333"},
        {16, 4000000000u, "0"},
        {4294967295u, 1, "4294967296"},  // P as a float
        {4294967295u, 7, "613566784"},
        {12345, 100, "123.44999"},
        {4172, 3, "1390.66662"},
    };
    for (const Row& row : rows) EXPECT_EQ(ps::PerformanceScoreText(row.product, row.ms), row.text) << row.product;
}

// What the test changes, to compare before and after.
struct LibraryState {
    int32_t divExact, radExact, logExact, delMoreExist, delMoreMuch, delMoreStep, summExact, subtractExact;
    int32_t stepMemoryOption, requestedPool, poolThreads;
    DigitKernels::LibraryOptionCopies copies;

    static LibraryState Read(const XFuncLib& lib) {
        LibraryState s{};
        s.divExact = lib.options.DivExact;
        s.radExact = lib.libOptions.RadExact;
        s.logExact = lib.libOptions.LogExact;
        s.delMoreExist = lib.DelMoreExist;
        s.delMoreMuch = lib.options.DelMoreMuch;
        s.delMoreStep = lib.options.DelMoreStep;
        s.summExact = lib.options.SummExact;
        s.subtractExact = lib.options.SubtractExact;
        s.stepMemoryOption = AppOptions().StepThreadsMemoryIndex;
        s.requestedPool = lib.requestedPoolThreads;
        s.poolThreads = lib.ThreadPool() ? lib.ThreadPool()->PoolThreadCount() : 0;
        s.copies = lib.libOptions;
        return s;
    }
    void ExpectEqual(const LibraryState& o) const {
        EXPECT_EQ(divExact, o.divExact);
        EXPECT_EQ(radExact, o.radExact);
        EXPECT_EQ(logExact, o.logExact);
        EXPECT_EQ(delMoreExist, o.delMoreExist);
        EXPECT_EQ(delMoreMuch, o.delMoreMuch);
        EXPECT_EQ(delMoreStep, o.delMoreStep);
        EXPECT_EQ(summExact, o.summExact);
        EXPECT_EQ(subtractExact, o.subtractExact);
        EXPECT_EQ(stepMemoryOption, o.stepMemoryOption);
        EXPECT_EQ(poolThreads, o.poolThreads);
        const auto& a = copies;
        const auto& b = o.copies;
        EXPECT_EQ(a.UsingThreads, b.UsingThreads);
        EXPECT_EQ(a.IsStepThreads, b.IsStepThreads);
        EXPECT_EQ(a.IsRadicalThreads, b.IsRadicalThreads);
        EXPECT_EQ(a.IsLogarifmThreads, b.IsLogarifmThreads);
        EXPECT_EQ(a.IsFuncThreads, b.IsFuncThreads);
        EXPECT_EQ(a.AllThreadsCount, b.AllThreadsCount);
        EXPECT_EQ(a.StepThreads, b.StepThreads);
        EXPECT_EQ(a.RadicalThreads, b.RadicalThreads);
        EXPECT_EQ(a.LogarifmThreads, b.LogarifmThreads);
        EXPECT_EQ(a.FuncThreads, b.FuncThreads);
        EXPECT_EQ(a.StepThreadsMemoryIndex, b.StepThreadsMemoryIndex);
        EXPECT_EQ(a.RadicalThreadsMemoryIndex, b.RadicalThreadsMemoryIndex);
        EXPECT_EQ(a.LogarifmThreadsMemoryIndex, b.LogarifmThreadsMemoryIndex);
        EXPECT_EQ(a.FuncThreadsMemoryIndex, b.FuncThreadsMemoryIndex);
    }
};

class PerformanceTestApp : public tvtest::AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        ASSERT_NE(MakeDialog(), nullptr);
        ASSERT_NE(g_pXFuncLib, nullptr);
        tvtest::UseLanguage(false);
        lib = g_pXFuncLib;
        // Values the test's own would hide.
        lib->options.DivExact = 41;
        lib->libOptions.RadExact = 42;
        lib->libOptions.LogExact = 43;
        lib->DelMoreExist = -1;
        lib->options.DelMoreMuch = 44;
        lib->options.DelMoreStep = 45;
        lib->options.SummExact = 46;
        lib->options.SubtractExact = 47;
        lib->libOptions.StepThreadsMemoryIndex = 3;
        AppOptions().StepThreadsMemoryIndex = 3;
        oldSink = tv::digits::GetKernelLevelSink();
    }
    void TearDown() override {
        if (ps::PerformanceTestRunning()) {
            release = true;
            ps::RequestPerformanceTestStop();
            tvtest::WaitUntil([] { return !ps::PerformanceTestRunning(); }, tvtest::kGenerousWaitMs);
        }
        ps::JoinPerformanceTest();
        ps::SetPerformanceTestSetup({});
        tv::digits::SetKernelLevelSink(oldSink);
        AppFixture::TearDown();
    }

    // Small operands (7^1234: 1043 digits, P = 1043 * 1 * 4 = 4172) and a
    // clock that moves 3 ms per reading, so every run scores 4172 / 3.
    ps::PerformanceTestSetup SmallSetup(int32_t multi) {
        ps::PerformanceTestSetup setup;
        setup.base = 7;
        setup.exponent = 1234;
        setup.multi = multi;
        setup.clock = [tick = std::make_shared<std::atomic<uint32_t>>(0)] { return tick->fetch_add(3) + 3; };
        setup.beforeRun = [this](int32_t run) {
            {
                std::lock_guard<std::mutex> g(marksMutex);
                marks[run] = texts.Events().size();
            }
            if (run == holdRun) {
                held = true;
                while (!release) tv::platform::SleepMs(1);
            }
        };
        return setup;
    }
    // The level texts reported during run n.
    std::vector<std::string> RunTexts(int32_t n) {
        const auto events = texts.Events();
        size_t from = 0, to = events.size();
        {
            std::lock_guard<std::mutex> g(marksMutex);
            from = marks[n];
            for (int32_t k = n + 1; k <= ps::kPerformanceRuns; ++k)
                if (marks[k] > 0) {
                    to = marks[k];
                    break;
                }
        }
        std::vector<std::string> out;
        for (size_t i = from; i < to && i < events.size(); ++i)
            if (events[i].kind == 'T') out.push_back(events[i].text);
        return out;
    }
    static bool Has(const std::vector<std::string>& texts, const char* text) {
        for (const auto& t : texts)
            if (t == text) return true;
        return false;
    }
    bool RunToTheEnd() {
        const bool ended = tvtest::WaitUntil([] { return !ps::PerformanceTestRunning(); }, tvtest::kGenerousWaitMs);
        ps::JoinPerformanceTest();
        return ended;
    }

    XFuncLib* lib = nullptr;
    tv::digits::KernelLevelSink* oldSink = nullptr;
    tv::digits::RecordingLevelSink texts;
    std::mutex marksMutex;
    std::array<size_t, ps::kPerformanceRuns + 1> marks{};
    int32_t holdRun = 0;
    std::atomic<bool> held{false}, release{false};
};

TEST_F(PerformanceTestApp, FiveRunsTakeTheirPathsAndEverythingComesBack) {
    const LibraryState before = LibraryState::Read(*lib);
    tv::digits::SetKernelLevelSink(&texts);
    ps::SetPerformanceTestSetup(SmallSetup(1));
    ps::ResetPerformanceTestResults();
    std::atomic<int> notified{0};
    // The test is held in its first run while a second one is asked for:
    // a test of these small operands may otherwise end first.
    holdRun = 1;
    ASSERT_TRUE(ps::StartPerformanceTest([&] { ++notified; }));
    ASSERT_TRUE(tvtest::WaitUntil([this] { return held.load(); }, tvtest::kGenerousWaitMs));
    EXPECT_FALSE(ps::StartPerformanceTest({}));  // one test at a time
    release = true;
    ASSERT_TRUE(RunToTheEnd());
    tv::digits::SetKernelLevelSink(oldSink);

    const ps::PerformanceTestResults r = ps::PerformanceTestSnapshot();
    EXPECT_EQ(r.count, 5);
    for (const auto& score : r.scores) EXPECT_EQ(score.value_or("none"), "1390.66662");
    EXPECT_GE(notified.load(), 6);  // registration, five runs

    // Run 1 alone, run 2 split over the pool, run 3 the quick power of the
    // test precision; runs 4 and 5 keep the quick flags, and the quick
    // power comes before the pool.
    const char* kQuick = "Exponent: quick exponent";
    const char* kSplit = "Exponent: thread exponent";
    const char* kPlain = "Exponent: calculation";
    EXPECT_TRUE(Has(RunTexts(1), kPlain));
    EXPECT_FALSE(Has(RunTexts(1), kSplit) || Has(RunTexts(1), kQuick));
    EXPECT_TRUE(Has(RunTexts(2), kSplit));
    EXPECT_FALSE(Has(RunTexts(2), kQuick));
    EXPECT_TRUE(Has(RunTexts(3), kQuick));
    EXPECT_FALSE(Has(RunTexts(3), kSplit));
    EXPECT_TRUE(Has(RunTexts(4), kQuick));
    EXPECT_TRUE(Has(RunTexts(5), kQuick));

    LibraryState::Read(*lib).ExpectEqual(before);
    EXPECT_FALSE(ScriptRunActive());
    EXPECT_EQ(MainLock.GetSlotThread(1), 0u);
}

TEST_F(PerformanceTestApp, OneProcessorScoresRunsOneAndThree) {
    ps::SetPerformanceTestSetup(SmallSetup(0));
    ps::ResetPerformanceTestResults();
    ASSERT_TRUE(ps::StartPerformanceTest({}));
    ASSERT_TRUE(RunToTheEnd());
    const ps::PerformanceTestResults r = ps::PerformanceTestSnapshot();
    EXPECT_EQ(r.count, 2);
    EXPECT_TRUE(r.scores[0] && r.scores[2]);
    EXPECT_FALSE(r.scores[1] || r.scores[3] || r.scores[4]);
    CTestDlg box;
    box.OnInitDialog();
    EXPECT_EQ(box.ResultLines(r),
              (QStringList{QStringLiteral("Speed scores (higher is faster)"),
                           QStringLiteral("Single thread: 1390.66662"), QStringLiteral("Calculation threads: none "),
                           QStringLiteral("Test precision:  1390.66662")}));
}

TEST_F(PerformanceTestApp, StopAfterTheFirstRunPutsEverythingBackAndHoldsTheWorkersPlace) {
    const LibraryState before = LibraryState::Read(*lib);
    holdRun = 1;
    ps::SetPerformanceTestSetup(SmallSetup(1));
    ps::ResetPerformanceTestResults();
    ASSERT_TRUE(ps::StartPerformanceTest({}));
    ASSERT_TRUE(tvtest::WaitUntil([&] { return held.load(); }, tvtest::kGenerousWaitMs));
    // The test sits in the worker's place: no script starts, slot 1 is its.
    EXPECT_TRUE(ScriptRunActive());
    EXPECT_NE(MainLock.GetSlotThread(1), 0u);
    auto task = std::make_unique<ScriptRunTask>();
    task->text = u"a = 1;";
    EXPECT_EQ(StartScriptRun(std::move(task)), RunStart::Busy);
    ps::RequestPerformanceTestStop();
    release = true;
    ASSERT_TRUE(RunToTheEnd());
    const ps::PerformanceTestResults r = ps::PerformanceTestSnapshot();
    EXPECT_EQ(r.count, 1);
    EXPECT_TRUE(r.scores[0].has_value());
    LibraryState::Read(*lib).ExpectEqual(before);
    EXPECT_FALSE(ScriptRunActive());

    // A later test starts normally; none starts while the mark is taken.
    holdRun = 0;
    ASSERT_TRUE(ClaimScriptRunMark());
    EXPECT_FALSE(ps::StartPerformanceTest({}));
    ReleaseScriptRunMark();
    ASSERT_TRUE(ps::StartPerformanceTest({}));
    ASSERT_TRUE(RunToTheEnd());
    EXPECT_EQ(ps::PerformanceTestSnapshot().count, 5);
    LibraryState::Read(*lib).ExpectEqual(before);
}

// The command shows the dialog; the real test (2756^1422, the real clock)
// runs from its start button and the scores are painted. Grabbed in both
// languages.
TEST_F(PerformanceTestApp, CommandRunsTheDialogAndPaintsTheScores) {
    EXPECT_TRUE(dialog->Command(tv::app::cmd::PerformanceTest)->isEnabled());
    dialog->SetRunningMenuState();
    EXPECT_FALSE(dialog->Command(tv::app::cmd::PerformanceTest)->isEnabled());
    dialog->SetIdleMenuState();
    for (bool russian : {false, true}) {
        tvtest::UseLanguage(russian);
        tvtest::ModalWatch watch = tvtest::WhenModal<CTestDlg>([&](CTestDlg& shown) {
            CTestDlg* box = &shown;
            EXPECT_EQ(box->windowTitle(),
                      russian ? QStringLiteral("Тест производительности") : QStringLiteral("Performance test"));
            tvtest::Find<QPushButton>(box, CTestDlg::kStartId)->click();
            EXPECT_TRUE(tvtest::WaitUntil([] { return !ps::PerformanceTestRunning(); }, tvtest::kGenerousWaitMs));
            QApplication::processEvents();
            const ps::PerformanceTestResults r = ps::PerformanceTestSnapshot();
            EXPECT_EQ(r.count, 5);
            const QStringList lines = box->ResultLines(r);
            EXPECT_EQ(lines.size(), 7) << lines.join(QLatin1Char('|')).toStdString();
            tvtest::SaveScreenshot(*box, russian ? QStringLiteral("perftest_result_ru")
                                                 : QStringLiteral("perftest_result"));
            tvtest::Find<QPushButton>(box, 1)->click();
        });
        dialog->OnMenuPerformanceTest();
        EXPECT_TRUE(watch.Acted());
    }
    tvtest::UseLanguage(false);
}

}  // namespace
