// A run that prints far more lines than the window takes in at one turn of
// its event loop: the window answers a key while the lines are still
// coming (the run held at a latch in the middle of its print, with tens of
// thousands of lines handed over and not yet taken in), and every line
// reaches the report whole and in order. Stop while lines are still to be
// shown ends the showing at once, with a line that says how many were left
// out, and Run is offered again; a Stop that comes once the run's last
// statement is done says nothing of a stopped run. The key's delay itself
// through a real X server is bench/window_keys_bench.cpp's.
#include <QAction>
#include <QPlainTextEdit>
#include <QTest>

#include <atomic>
#include <iterator>
#include <string>

#include "app/editor/openfilespane.h"
#include "app/maintab1.h"
#include "app/monitor/executionmonitor.h"
#include "app/windowtaskqueue.h"
#include "app_fixture.h"
#include "formula/builtinregistry.h"
#include "formula/executiontypes.h"
#include "numbers/xnumber.h"

namespace {

using WindowClassesInterface::ExecutionMonitor;

// Lines printed before the latch and after it: each many slices of the
// window's queue.
constexpr int kLinesBefore = 20 * tv::app::WindowTaskQueue::kMaxTasksPerSlice;
constexpr int kLinesAfter = 5000;

// The latch the run waits at: rand() of the script, in place of the
// built-in for this test.
tvtest::Gate* g_reached = nullptr;
tvtest::Gate* g_release = nullptr;

void HoldTheRun(BuiltinCall& call) {
    g_reached->Open();
    g_release->Wait();
    call.SetNumber(new XNumber());
}

// For its life, rand() of a script opens reached and waits at release;
// at its end release is opened and rand() is the library's again.
class RandLatch {
public:
    RandLatch(tvtest::Gate& reached, tvtest::Gate& release) : release_(release) {
        g_reached = &reached;
        g_release = &release;
        registered_ = RegisterBuiltin("rand", &HoldTheRun, 0);
    }
    ~RandLatch() {
        release_.Open();
        RegisterBuiltin("rand", nullptr, 0);
    }
    RandLatch(const RandLatch&) = delete;
    RandLatch& operator=(const RandLatch&) = delete;
    bool Registered() const { return registered_; }

private:
    tvtest::Gate& release_;
    bool registered_ = false;
};

// The script that prints lines first to last - 1 ("line i").
QString PrintLines(int first, int last) {
    return QStringLiteral("for (i = %1; i < %2; i = i + 1) { print(\"line \", i); }\n").arg(first).arg(last);
}

class LongPrintTest : public tvtest::AppFixture {
protected:
    void TearDown() override {
        EXPECT_TRUE(EndAnyRun()) << "a run outlived its test";
        SetRunStatementsDoneHookForTest({});
        AppFixture::TearDown();
    }
    bool Enabled(int id) const { return dialog->Command(id)->isEnabled(); }
    ExecutionMonitor& Monitor() const { return *dialog->ScriptsPage()->Monitor(); }
    QStringList ReportLines() const { return Monitor().ReportText().split(QLatin1Char('\n')); }
    // A tab with the script, made the active one.
    void OpenScript(const QString& text) {
        CListOpenFilesDlg* pane = dialog->ScriptsPage()->OpenFiles();
        const int tab = pane->AddFile(QStringLiteral("print.tvnscr"), QStringLiteral("/tmp/scripts/print.tvnscr"));
        pane->SetFileText(text, tab);
        pane->SelectFile(tab);
    }
    // Turns of the event loop, at most `most`, until Run is offered again;
    // the turns taken (most + 1 when it was not).
    int TurnsUntilRunIsOffered(int most) {
        for (int turns = 0; turns <= most; ++turns) {
            if (Enabled(tv::app::cmd::Run)) return turns;
            QCoreApplication::processEvents();
        }
        return most + 1;
    }
    // The lines "line first" to "line last - 1", in order, from row `from`
    // of the report: false (with the first that differs) otherwise.
    static ::testing::AssertionResult LinesInOrder(const QStringList& lines, int from, int first, int last) {
        if (lines.size() < from + (last - first))
            return ::testing::AssertionFailure() << "only " << lines.size() << " lines";
        for (int i = first; i < last; ++i)
            if (lines[from + i - first] != QStringLiteral("line %1").arg(i))
                return ::testing::AssertionFailure()
                       << "row " << from + i - first << " reads " << lines[from + i - first].toStdString();
        return ::testing::AssertionSuccess();
    }
};

TEST_F(LongPrintTest, AKeyIsAnsweredWhileTheLinesComeAndEveryLineArrivesInOrder) {
    tvtest::Gate reached;
    tvtest::Gate release;
    const RandLatch latch(reached, release);
    ASSERT_TRUE(latch.Registered());

    ASSERT_NO_FATAL_FAILURE(ShowDialog(&boxes));
    CListOpenFilesDlg* pane = dialog->ScriptsPage()->OpenFiles();
    const int printing = pane->AddFile(QStringLiteral("print.tvnscr"), QStringLiteral("/tmp/scripts/print.tvnscr"));
    pane->SetFileText(QStringLiteral("for (i = 0; i < %1; i = i + 1) { print(\"line \", i); }\n"
                                     "r = rand();\n"
                                     "for (i = %1; i < %2; i = i + 1) { print(\"line \", i); }\n")
                          .arg(kLinesBefore)
                          .arg(kLinesBefore + kLinesAfter),
                      printing);
    pane->AddFile(QStringLiteral("other.tvnscr"), QStringLiteral("/tmp/scripts/other.tvnscr"));
    pane->SelectFile(printing);
    const QString titleBefore = dialog->windowTitle();
    ExecutionMonitor& monitor = *dialog->ScriptsPage()->Monitor();

    // F5; the window thread then waits, taking nothing in, until the run
    // has handed over every line before the latch and waits there.
    const int endsBefore = RunEnds();
    QTest::keyClick(dialog.get(), Qt::Key_F5);
    ASSERT_TRUE(reached.Wait()) << "the run did not reach its latch";

    // Ctrl+Page Down comes now, behind all those lines: it is answered at
    // the next turn of the event loop, with most of them still to come.
    int linesWhenAnswered = -1;
    bool heldWhenAnswered = false;
    QAction* next = dialog->findChild<QAction*>(QStringLiteral("nextTab"));
    ASSERT_NE(next, nullptr);
    const QMetaObject::Connection seen = QObject::connect(next, &QAction::triggered, [&] {
        linesWhenAnswered = static_cast<int>(monitor.ReportText().count(QLatin1Char('\n'))) + 1;
        heldWhenAnswered = !release.IsOpen();
    });
    QMetaObject::invokeMethod(
        dialog.get(), [this] { QTest::keyClick(dialog.get(), Qt::Key_PageDown, Qt::ControlModifier); },
        Qt::QueuedConnection);
    ASSERT_TRUE(tvtest::WaitUntil([&] { return linesWhenAnswered >= 0; })) << "the key was not answered";
    QObject::disconnect(seen);
    EXPECT_TRUE(heldWhenAnswered);
    EXPECT_LT(linesWhenAnswered, kLinesBefore / 2) << "the key waited for the lines";
    EXPECT_EQ(pane->ActiveIndex(), printing + 1);
    EXPECT_NE(dialog->windowTitle(), titleBefore);

    // The run goes on; every line arrives, in order, each whole.
    release.Open();
    ASSERT_TRUE(WaitRunEnds(endsBefore + 1));
    const QStringList lines = monitor.ReportText().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), kLinesBefore + kLinesAfter);
    for (int i = 0; i < lines.size(); ++i)
        if (lines[i] != QStringLiteral("line %1").arg(i)) {
            ADD_FAILURE() << "line " << i << " reads " << lines[i].toStdString();
            break;
        }
    EXPECT_TRUE(boxes.Boxes().empty());
}

// The run has printed every line and ended; its end waits in the window's
// queue behind tens of thousands of lines not shown yet, and the window
// still offers Stop. Stop leaves those lines out at once: the report ends
// with a line that says how many, the run's end comes at the next turns of
// the event loop (not after the lines), Run is offered again, and the
// report says nothing of a stopped run (the run had finished). F5 then
// runs the script again, every line shown.
TEST_F(LongPrintTest, StopWhileTheLinesOfAnEndedRunAreShownLeavesThemOutAndOffersRun) {
    constexpr int kLines = 20 * tv::app::WindowTaskQueue::kMaxTasksPerSlice;
    ASSERT_NO_FATAL_FAILURE(ShowDialog(&boxes));
    OpenScript(PrintLines(0, kLines));
    const int endsBefore = RunEnds();
    QTest::keyClick(dialog.get(), Qt::Key_F5);
    // The window thread takes nothing in until the run has ended: its
    // lines and its end all wait.
    ASSERT_TRUE(tvtest::WaitFor([] { return !ScriptRunActive(); })) << "the run did not end";
    // A few turns of the event loop: the first lines are shown.
    for (int turn = 0; turn < 3; ++turn) QCoreApplication::processEvents();
    ASSERT_TRUE(Enabled(tv::app::cmd::Stop)) << "the window showed every line at once";
    ASSERT_FALSE(Enabled(tv::app::cmd::Run));
    const int shownBefore =
        Monitor().Report()->document()->isEmpty() ? 0 : static_cast<int>(Monitor().Report()->document()->blockCount());
    ASSERT_GT(shownBefore, 0);

    QTest::keyClick(dialog.get(), Qt::Key_F6);
    EXPECT_LE(TurnsUntilRunIsOffered(4), 2) << "Run waited for the lines";
    EXPECT_FALSE(Enabled(tv::app::cmd::Stop));
    EXPECT_EQ(RunEnds(), endsBefore + 1);
    const QStringList lines = ReportLines();
    ASSERT_GE(lines.size(), 2);
    const int shown = static_cast<int>(lines.size()) - 1;
    EXPECT_LT(shown, kLines);
    EXPECT_GE(shown, shownBefore);
    EXPECT_TRUE(LinesInOrder(lines, 0, 0, shown));
    EXPECT_EQ(lines.back(), QStringLiteral("Stop: the lines the run printed are no longer shown; %1 of them were "
                                           "still waiting to be shown.")
                                .arg(kLines - shown));
    EXPECT_TRUE(boxes.Boxes().empty());

    // F5 is taken: the script runs again, every line shown.
    QTest::keyClick(dialog.get(), Qt::Key_F5);
    ASSERT_TRUE(WaitRunEnds(endsBefore + 2));
    const QStringList again = ReportLines();
    EXPECT_EQ(again.size(), kLines);
    EXPECT_TRUE(LinesInOrder(again, 0, 0, kLines));
}

// Stop while the run itself is still going (held at a latch with tens of
// thousands of lines handed over): the lines not shown are left out at
// once, the run stops before the lines after the latch, and its report
// ends with the line of the showing and then the line of the stopped run.
TEST_F(LongPrintTest, StopWhileARunPrintsLeavesOutItsWaitingLinesAndStopsIt) {
    constexpr int kLines = 20 * tv::app::WindowTaskQueue::kMaxTasksPerSlice;
    tvtest::Gate reached;
    tvtest::Gate release;
    const RandLatch latch(reached, release);
    ASSERT_TRUE(latch.Registered());
    ASSERT_NO_FATAL_FAILURE(ShowDialog(&boxes));
    OpenScript(PrintLines(0, kLines) + QStringLiteral("r = rand();\n") + PrintLines(kLines, kLines + 100));
    const int endsBefore = RunEnds();
    QTest::keyClick(dialog.get(), Qt::Key_F5);
    ASSERT_TRUE(reached.Wait()) << "the run did not reach its latch";

    QTest::keyClick(dialog.get(), Qt::Key_F6);
    release.Open();
    ASSERT_TRUE(WaitRunEnds(endsBefore + 1));
    EXPECT_TRUE(Enabled(tv::app::cmd::Run));
    const QStringList lines = ReportLines();
    ASSERT_GE(lines.size(), 2);
    const int shown = static_cast<int>(lines.size()) - 2;
    EXPECT_TRUE(LinesInOrder(lines, 0, 0, shown));
    EXPECT_EQ(lines[shown], QStringLiteral("Stop: the lines the run printed are no longer shown; %1 of them were "
                                           "still waiting to be shown.")
                                .arg(kLines - shown));
    EXPECT_EQ(lines.back(), QStringLiteral("The run was stopped."));
}

// Stop that comes once the run's last statement is done (the run held
// there, every line shown): the run has finished, and its report says
// nothing of a stop. Stop before the last statement (held at a latch) is
// told as ever.
TEST_F(LongPrintTest, AStopAfterTheLastStatementFindsAFinishedRun) {
    // Each case's run waits at its own gate: at the end of its statements,
    // or at rand() before its last ones.
    tvtest::Gate held[2];
    tvtest::Gate go[2];
    const RandLatch latch(held[1], go[1]);
    ASSERT_TRUE(latch.Registered());
    const tvtest::AtScopeEnd undo([&] {
        SetRunStatementsDoneHookForTest({});
        go[0].Open();
    });
    ASSERT_NO_FATAL_FAILURE(ShowDialog(&boxes));
    const struct {
        const char* what;
        bool afterTheLastStatement;
        QString script;
        QStringList report;
    } cases[] = {
        {"after the last statement", true, PrintLines(0, 3), {"line 0", "line 1", "line 2"}},
        {"before the last statement",
         false,
         PrintLines(0, 3) + QStringLiteral("r = rand();\n") + PrintLines(3, 5),
         {"line 0", "line 1", "line 2", "The run was stopped."}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.what);
        SetRunStatementsDoneHookForTest({});
        if (c.afterTheLastStatement)
            SetRunStatementsDoneHookForTest([&held, &go, i] {
                held[i].Open();
                go[i].Wait();
            });
        OpenScript(c.script);
        const int endsBefore = RunEnds();
        QTest::keyClick(dialog.get(), Qt::Key_F5);
        ASSERT_TRUE(held[i].Wait());
        // Every line printed so far shown, then Stop.
        ASSERT_TRUE(tvtest::WaitUntil([&] { return ReportLines().size() == 3; }));
        QTest::keyClick(dialog.get(), Qt::Key_F6);
        go[i].Open();
        ASSERT_TRUE(WaitRunEnds(endsBefore + 1));
        EXPECT_EQ(ReportLines(), c.report);
        EXPECT_TRUE(Enabled(tv::app::cmd::Run));
    }
}

}  // namespace
