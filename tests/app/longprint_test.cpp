// A run that prints far more lines than the window takes in at one turn of
// its event loop: the window answers a key while the lines are still
// coming (the run held at a latch in the middle of its print, with tens of
// thousands of lines handed over and not yet taken in), and every line
// reaches the report whole and in order. The key's delay itself through a
// real X server is bench/window_keys_bench.cpp's.
#include <QAction>
#include <QPlainTextEdit>
#include <QTest>

#include <atomic>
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

class LongPrintTest : public tvtest::AppFixture {
protected:
    void TearDown() override {
        EXPECT_TRUE(EndAnyRun()) << "a run outlived its test";
        AppFixture::TearDown();
    }
};

TEST_F(LongPrintTest, AKeyIsAnsweredWhileTheLinesComeAndEveryLineArrivesInOrder) {
    tvtest::Gate reached;
    tvtest::Gate release;
    g_reached = &reached;
    g_release = &release;
    ASSERT_TRUE(RegisterBuiltin("rand", &HoldTheRun, 0));
    const tvtest::AtScopeEnd undo([&] {
        release.Open();
        RegisterBuiltin("rand", nullptr, 0);
    });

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

}  // namespace
