// Running a script from the main window (Run, Pause, Stop and the run's
// messages), the execution monitor's views, and the calculator pane.
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <chrono>
#include <thread>

#include "app/calculator/calculatorpane.h"
#include "app/commandids.h"
#include "app/editor/openfilespane.h"
#include "app/maintab1.h"
#include "app/maintab3.h"
#include "app/monitor/executionmonitor.h"
#include "app/print/printcommand.h"
#include "app/print/printdlg.h"
#include "app/qtbridges.h"
#include "app_fixture.h"
#include "digits/digitkernels.h"
#include "digits/threadlevels.h"
#include "digits/threadpool.h"
#include "formula/calcexpression.h"
#include "kernel_latch.h"
#include "foundation/threadlock.h"
#include "platform/codepage.h"
#include "platform/threads.h"
#include "qt_test_support.h"
#include "script/scriptrun.h"
#include "settings/languageitem.h"

namespace {

namespace cmd = tv::app::cmd;
using WindowClassesInterface::CalculatorPane;
using WindowClassesInterface::CTervalonDlg;
using WindowClassesInterface::CPrintDlg;
using WindowClassesInterface::ExecutionMonitor;

class RunTest : public tvtest::AppFixture {
protected:
    void TearDown() override {
        EXPECT_TRUE(EndAnyRun()) << "a run outlived its test";
        AppFixture::TearDown();
    }

    // The dialog shown, the Qt bridges in (boxes still recorded), one tab
    // with the script.
    void OpenScript(const QString& script) {
        ASSERT_NO_FATAL_FAILURE(ShowDialog(&boxes));
        CListOpenFilesDlg* pane = dialog->ScriptsPage()->OpenFiles();
        const int tab = pane->AddFile(QStringLiteral("run.tvnscr"), QStringLiteral("/tmp/scripts/run.tvnscr"));
        pane->SetFileText(script, tab);
    }
    ExecutionMonitor& Monitor() { return *dialog->ScriptsPage()->Monitor(); }
    bool Enabled(int id) { return dialog->Command(id)->isEnabled(); }
    // After Stop of a run seen active: its end handled by the window.
    bool WaitIdle(int ms = tvtest::kGenerousWaitMs) {
        return tvtest::WaitUntil([&] { return !ScriptRunActive() && Enabled(cmd::Run) && !Enabled(cmd::Stop); }, ms);
    }
    QStringList ReportLines() { return Monitor().ReportText().split(QLatin1Char('\n')); }
    QString Cell(QTreeWidget* list, int row, int column) {
        QTreeWidgetItem* item = list->topLevelItem(row);
        return item ? item->text(column) : QStringLiteral("<no row>");
    }
};

constexpr const char* kLoopScript = "print(\"start\");\nx = 0;\nwhile (1) {\n  x = x + 1;\n}\n";

TEST_F(RunTest, AScriptRunsThroughRunAndItsMessagesArrive) {
    OpenScript(QStringLiteral("print(\"one\");\nprint(\"two\");\nx = 1;\nshowvar(x);\ny = 7;\nshowvar(y);\n"
                              "x = 2;\nshowvar(x);\nx = 3;\nshowvar(x);\nprint(\"three\");\n"));
    ASSERT_TRUE(RunUntilEnded());
    EXPECT_EQ(ReportLines(), (QStringList{"one", "two", "three"}));
    // One row per name, in the order of its first showvar, with the last value.
    QTreeWidget* vars = Monitor().Variables();
    ASSERT_EQ(vars->topLevelItemCount(), 2);
    EXPECT_EQ(Cell(vars, 0, 0), "x");
    EXPECT_EQ(Cell(vars, 0, 1), "3");
    EXPECT_EQ(Cell(vars, 1, 0), "y");
    EXPECT_EQ(Cell(vars, 1, 1), "7");
    EXPECT_EQ(Monitor().FindVariableRow("y"), 1);
    EXPECT_EQ(Monitor().FindVariableRow("X"), -1);
    EXPECT_TRUE(Enabled(cmd::PerformanceTest));
    EXPECT_TRUE(boxes.Boxes().empty());
    // Print takes the report and the variables from the monitor.
    ASSERT_NE(dialog->PrintCommand(), nullptr);
    EXPECT_EQ(dialog->PrintCommand()->TextOf(CPrintDlg::kReportField), u"one\ntwo\nthree");
    EXPECT_EQ(dialog->PrintCommand()->TextOf(CPrintDlg::kOutputVariables), u"x = 3\r\ny = 7\r\n");

    // The next run clears the report and the variables first.
    dialog->ScriptsPage()->OpenFiles()->SetFileText(QStringLiteral("print(\"again\");\n"), 0);
    ASSERT_TRUE(RunUntilEnded());
    EXPECT_EQ(ReportLines(), (QStringList{"again"}));
    EXPECT_EQ(vars->topLevelItemCount(), 0);

    // An empty text starts nothing.
    dialog->ScriptsPage()->OpenFiles()->SetFileText(QString(), 0);
    dialog->OnCommand(cmd::Run);
    EXPECT_FALSE(ScriptRunActive());
    EXPECT_EQ(ReportLines(), (QStringList{"again"}));
}

TEST_F(RunTest, ErrorsAndWarningsAreCountedInBoxesThenPrinted) {
    OpenScript(QStringLiteral("print(\"x\");\n"));
    CalcErrorList* errors = &ProgramRunErrors();
    ASSERT_NE(errors, nullptr);
    errors->ClearErrors();
    errors->ClearWarnings();
    errors->AddError(CalcErrorList::kErrorArgumentCount, "sin", 3, std::nullopt, 2);
    errors->AddError(CalcErrorList::kErrorBrackets, nullptr, 5, std::nullopt, 0);
    for (int i = 0; i < 3; ++i) errors->AddWarning(CalcErrorList::kNumberIssueBase, nullptr, 10 + i, nullptr, 0, "cut");
    dialog->OnRunFinished();
    // One box gives both counts (two boxes of the same words would read
    // as the same message twice).
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    QString both = QString::fromStdU16String(dialog->GetText(42));
    both.replace(both.indexOf(QLatin1Char('%')), 1, QStringLiteral("2"));
    both.replace(both.indexOf(QLatin1Char('%')), 1, QStringLiteral("3"));
    EXPECT_EQ(QString::fromStdU16String(boxes.Boxes()[0].text), both);
    EXPECT_EQ(boxes.Boxes()[0].caption, dialog->GetText(41));
    EXPECT_EQ(boxes.Boxes()[0].style & tv::platform::mb::IconMask, tv::platform::mb::IconWarning);
    // Two error lines, then three warning lines (each record begins with a
    // line break of its own).
    const QString report = Monitor().ReportText();
    EXPECT_EQ(report.count(QStringLiteral("cut")), 3) << report.toStdString();
    // The record of parser line 5 is named as the gutter numbers it.
    EXPECT_TRUE(report.contains(QStringLiteral("line 6"))) << report.toStdString();
    EXPECT_LT(report.indexOf(QStringLiteral("sin")), report.indexOf(QStringLiteral("cut")));

    // With NoShowWarningMessage only the lines come.
    boxes.Clear();
    AppOptions().NoShowWarningMessage = true;
    Monitor().ClearReport();
    dialog->OnRunFinished();
    AppOptions().NoShowWarningMessage = false;
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(Monitor().ReportText(), report);

    // Warnings alone: text 40 with their count.
    boxes.Clear();
    errors->ClearErrors();
    dialog->OnRunFinished();
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(QString::fromStdU16String(boxes.Boxes()[0].text),
              QString::fromStdU16String(dialog->GetText(40)).replace(QLatin1Char('%'), QStringLiteral("3")));
    errors->ClearErrors();
    errors->ClearWarnings();
}

TEST_F(RunTest, AScriptErrorEndsInTheBoxAndTheReport) {
    OpenScript(QStringLiteral("print(\"before\");\nx = sin(1, 2);\n"));
    ASSERT_TRUE(RunUntilEnded());
    ASSERT_GE(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].caption, dialog->GetText(41));
    EXPECT_GT(ReportLines().size(), 1);
}

TEST_F(RunTest, RunWhileRunningDoesNothingPauseThenRunResumesAndStopIsQuick) {
    OpenScript(QString::fromLatin1(kLoopScript));
    dialog->OnCommand(cmd::Run);
    ASSERT_TRUE(tvtest::WaitUntil([&] { return Monitor().ReportText() == QStringLiteral("start"); }));
    EXPECT_TRUE(ScriptRunActive());
    EXPECT_FALSE(Enabled(cmd::Run));
    EXPECT_TRUE(Enabled(cmd::Pause));
    EXPECT_TRUE(Enabled(cmd::Stop));
    EXPECT_FALSE(Enabled(cmd::PerformanceTest));

    // Run again (F5 reaches the handler even with the command disabled):
    // nothing changes, the report is not cleared.
    dialog->OnMenuStart();
    EXPECT_EQ(Monitor().ReportText(), QStringLiteral("start"));
    EXPECT_TRUE(ScriptRunActive());
    EXPECT_FALSE(ScriptRunPaused());

    dialog->OnCommand(cmd::Pause);
    EXPECT_TRUE(ScriptRunPaused());
    EXPECT_TRUE(Enabled(cmd::Run));
    EXPECT_FALSE(Enabled(cmd::Pause));
    EXPECT_TRUE(Enabled(cmd::Stop));

    // Run in another tab does nothing; Run in the paused tab resumes.
    CListOpenFilesDlg* pane = dialog->ScriptsPage()->OpenFiles();
    const int other = pane->AddFile(QStringLiteral("other.tvnscr"));
    pane->SetFileText(QStringLiteral("print(\"other\");\n"), other);
    dialog->OnCommand(cmd::Run);
    EXPECT_TRUE(ScriptRunPaused());
    pane->SelectFile(0);
    dialog->OnCommand(cmd::Run);
    EXPECT_FALSE(ScriptRunPaused());
    EXPECT_TRUE(ScriptRunActive());
    EXPECT_FALSE(Enabled(cmd::Run));
    EXPECT_EQ(Monitor().ReportText(), QStringLiteral("start"));

    dialog->OnCommand(cmd::Stop);
    // Stop only asks: the window does not wait, Performance test comes back
    // at once; the loop ends at its next statement.
    EXPECT_TRUE(Enabled(cmd::PerformanceTest));
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(boxes.Boxes().empty());
    // The report says once that the run was stopped.
    EXPECT_EQ(ReportLines(), QStringList({QStringLiteral("start"), QStringLiteral("The run was stopped.")}));
    // A run that ends by itself says nothing of a stop (nor does Stop
    // pressed after it).
    pane->SelectFile(other);
    dialog->OnCommand(cmd::Run);
    ASSERT_TRUE(WaitIdle());
    dialog->OnCommand(cmd::Stop);
    EXPECT_EQ(ReportLines(), QStringList({QStringLiteral("other")}));
}

TEST_F(RunTest, StopWhilePausedAndWhileShowvarWaitsEndsTheRun) {
    OpenScript(QStringLiteral("x = 0;\nwhile (1) {\n  x = x + 1;\n  showvar(x);\n}\n"));
    dialog->OnCommand(cmd::Run);
    ASSERT_TRUE(tvtest::WaitUntil([&] { return Monitor().Variables()->topLevelItemCount() == 1; }));
    dialog->OnCommand(cmd::Pause);
    dialog->OnCommand(cmd::Stop);
    ASSERT_TRUE(WaitIdle());
    // Again, stopped while the worker keeps sending values to the window.
    dialog->OnCommand(cmd::Run);
    ASSERT_TRUE(tvtest::WaitUntil([&] { return Monitor().Variables()->topLevelItemCount() == 1; }));
    dialog->OnCommand(cmd::Stop);
    ASSERT_TRUE(WaitIdle());
}

TEST_F(RunTest, AWorkerThatCannotStartLeavesTheWindowIdleWithABox) {
    OpenScript(QStringLiteral("print(1);\n"));
    FailNextScriptRunStartForTest();
    dialog->OnCommand(cmd::Run);
    EXPECT_FALSE(ScriptRunActive());
    EXPECT_TRUE(Enabled(cmd::Run));
    EXPECT_FALSE(Enabled(cmd::Stop));
    EXPECT_TRUE(Enabled(cmd::PerformanceTest));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_NE(boxes.Boxes()[0].text.find(u"thread"), std::u16string::npos);
    // The next Run works.
    ASSERT_TRUE(RunUntilEnded());
    EXPECT_EQ(Monitor().ReportText(), QStringLiteral("1"));
}

// Run pressed while the last run's thread is still leaving waits for it;
// one that never leaves gets a box instead of a press lost without a word.
TEST_F(RunTest, ARunWhoseLastThreadDoesNotLeaveSaysSo) {
    OpenScript(QStringLiteral("print(1);\n"));
    // However the test ends, no worker of a later test is held.
    const tvtest::AtScopeEnd letGo([] { HoldScriptWorkerLeavingForTest(false); });
    HoldScriptWorkerLeavingForTest(true);
    ASSERT_TRUE(RunUntilEnded());
    dialog->OnCommand(cmd::Run);
    EXPECT_TRUE(tvtest::WaitUntil([&] { return !boxes.Boxes().empty(); }, tvtest::kGenerousWaitMs));
    HoldScriptWorkerLeavingForTest(false);
    ASSERT_TRUE(WaitScriptRunEnd(tvtest::kGenerousWaitMs));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_NE(boxes.Boxes()[0].text.find(u"has not ended"), std::u16string::npos);
    EXPECT_TRUE(Enabled(cmd::Run));
    EXPECT_FALSE(Enabled(cmd::Stop));
    // Released in time, the thread is waited for and the press runs.
    HoldScriptWorkerLeavingForTest(true);
    ASSERT_TRUE(RunUntilEnded());
    CListOpenFilesDlg* pane = dialog->ScriptsPage()->OpenFiles();
    pane->SetFileText(QStringLiteral("print(2);\n"), pane->ActiveIndex());
    const int ends = RunEnds();
    dialog->OnCommand(cmd::Run);
    QTimer::singleShot(100, [] { HoldScriptWorkerLeavingForTest(false); });
    ASSERT_TRUE(WaitRunEnds(ends + 1));
    EXPECT_EQ(Monitor().ReportText(), QStringLiteral("2"));
    EXPECT_EQ(boxes.Boxes().size(), 1u);
}

TEST_F(RunTest, TheReportAppendsAHundredThousandLinesInBatches) {
    OpenScript(QStringLiteral("print(1);\n"));
    ExecutionMonitor& monitor = Monitor();
    EXPECT_FALSE(monitor.AppendOutputText(""));
    EXPECT_TRUE(monitor.AppendOutputText("first"));
    EXPECT_EQ(monitor.ReportText(), QStringLiteral("first"));  // no leading line break
    EXPECT_TRUE(monitor.AppendOutputText("second"));
    EXPECT_EQ(monitor.ReportText(), QStringLiteral("first\nsecond"));
    monitor.ClearReport();
    // From a worker, in order, as the print built-in posts them.
    std::thread worker([&] {
        for (int i = 0; i < 100000; ++i)
            tv::platform::PostToWindow(dialog->WindowId(),
                                       tv::platform::Message::With(tv::platform::kMsgOutputText,
                                                                   tv::platform::OutputTextPayload{std::to_string(i)}));
    });
    worker.join();
    ASSERT_TRUE(tvtest::WaitUntil([&] { return monitor.Report()->document()->blockCount() >= 100000; }, tvtest::kGenerousWaitMs));
    const QStringList lines = monitor.ReportText().split('\n');
    ASSERT_EQ(lines.size(), 100000);
    EXPECT_EQ(lines.front(), "0");
    EXPECT_EQ(lines[54321], "54321");
    EXPECT_EQ(lines.back(), "99999");
    // The global AppendOutputText reaches the same report.
    EXPECT_TRUE(AppendOutputText("tail"));
    EXPECT_TRUE(monitor.ReportText().endsWith(QStringLiteral("\ntail")));
}

TEST_F(RunTest, TheMonitorsViewsAndTheLevelsWithTheirProgress) {
    OpenScript(QStringLiteral("print(1);\n"));
    ExecutionMonitor& monitor = Monitor();
    ASSERT_TRUE(monitor.Initialised());
    EXPECT_EQ(monitor.View(), 0);
    for (int v = 0; v < 4; ++v) {
        QTest::mouseClick(monitor.ViewButton(v), Qt::LeftButton);
        EXPECT_EQ(monitor.View(), v);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(monitor.ViewButton(k)->isChecked(), k == v);
        EXPECT_EQ(monitor.Report()->isVisible(), v == 0);
        EXPECT_EQ(monitor.Variables()->isVisible(), v == 1);
        EXPECT_EQ(monitor.StackList()->isVisible(), v == 2);
        EXPECT_EQ(monitor.ThreadCombo()->isVisible(), v == 2);
        EXPECT_EQ(monitor.ThreadList()->isVisible(), v == 3);
        EXPECT_EQ(monitor.TimerRunning(), v >= 2);
    }
    // Thread rows: main, script, graph, then pool thread i numbered 3 + i.
    QTreeWidget* threads = monitor.ThreadList();
    const int pool = g_pDigitKernels && g_pDigitKernels->ThreadPool() ? g_pDigitKernels->ThreadPool()->PoolThreadCount() : 0;
    ASSERT_EQ(threads->topLevelItemCount(), 3 + pool);
    EXPECT_EQ(monitor.ThreadCombo()->count(), 3 + pool);
    // The script thread first: the levels of a run are what the view is for.
    EXPECT_EQ(monitor.ThreadCombo()->currentIndex(), 1);
    EXPECT_EQ(Cell(threads, 1, 1), "1");
    for (int i = 0; i < pool; ++i) EXPECT_EQ(Cell(threads, 3 + i, 1), QString::number(3 + i));

    // Levels on this thread, read through slot 0.
    RegisterThreadSlot(0, tv::platform::CurrentThreadId());
    ThreadLevelsContext* levels = g_pDigitKernels->NewThreadLevels();
    levels->SetUpdateInterval(0);
    levels->AddThread(0);
    EnterThreadLevelMaps();
    const int32_t codes[5] = {9, 7, 2, 8, 19};
    for (int32_t code : codes) levels->PushLevel(code);
    const int32_t one = 1, three = 3, zero = 0;
    // Entry size - position: entry 1 (the power) done 1 of 3, entry 2 total 0.
    levels->SetLevelValue(1, three, 4);
    levels->SetLevelValue(0, one, 4);
    levels->SetLevelValue(1, zero, 3);
    monitor.SetView(2);
    monitor.ThreadCombo()->setCurrentIndex(0);
    monitor.OnTimer();
    QTreeWidget* stack = monitor.StackList();
    ASSERT_EQ(stack->topLevelItemCount(), 5);
    EXPECT_EQ(Cell(stack, 0, 1), monitor.LevelName(9));
    EXPECT_EQ(Cell(stack, 0, 2), "33%");
    // A level that counts no steps shows its done figure with its whole.
    EXPECT_EQ(Cell(stack, 0, 3), "1 of 3");
    EXPECT_EQ(Cell(stack, 1, 1), monitor.LevelName(7));
    EXPECT_EQ(Cell(stack, 1, 2), "");
    EXPECT_EQ(monitor.LevelName(19), "19");
    EXPECT_EQ(monitor.LevelName(7), QString::fromStdU16String(monitor.GetText(20)));
    // Shrinks to two levels, then grows again.
    levels->PopLevel();
    levels->PopLevel();
    levels->PopLevel();
    monitor.OnTimer();
    EXPECT_EQ(stack->topLevelItemCount(), 2);
    levels->PushLevel(10);
    monitor.OnTimer();
    EXPECT_EQ(stack->topLevelItemCount(), 3);
    // A slot with no thread leaves the list as it is.
    monitor.ThreadCombo()->setCurrentIndex(2);
    monitor.OnTimer();
    EXPECT_EQ(stack->topLevelItemCount(), 3);
    monitor.ThreadCombo()->setCurrentIndex(0);
    monitor.OnTimer();
    tvtest::SaveScreenshot(*dialog, QStringLiteral("monitor_levels"));

    // The run's end clears the kernel columns of row 2, every thread's
    // operation and the stack view's levels.
    threads->topLevelItem(2)->setText(2, QStringLiteral("x"));
    threads->topLevelItem(1)->setText(2, QStringLiteral("y"));
    EXPECT_EQ(monitor.OnRunFinished(1, 0), 0);
    EXPECT_EQ(Cell(threads, 2, 2), "x");
    EXPECT_EQ(stack->topLevelItemCount(), 3);
    EXPECT_EQ(monitor.OnRunFinished(0, 0), 1);
    EXPECT_EQ(Cell(threads, 2, 1), "");
    EXPECT_EQ(Cell(threads, 2, 2), "");
    EXPECT_EQ(Cell(threads, 1, 2), "");
    EXPECT_EQ(Cell(threads, 1, 1), "1");
    EXPECT_EQ(stack->topLevelItemCount(), 0);

    for (int i = 0; i < 3; ++i) levels->PopLevel();
    LeaveThreadLevelMaps();
    levels->RemoveThread(0);
}

TEST_F(RunTest, GrabsAfterARunAndDuringALongOne) {
    OpenScript(QStringLiteral("// squares and a showvar per step\r\ns = 0;\r\nfor (i = 1; i <= 5; i = i + 1) {\r\n"
                              "  s = s + i * i;\r\n  print(\"i = \", i, \", s = \", s);\r\n  showvar(s);\r\n}\r\n"
                              "t = toextnumber(2)^200;\r\nshowvar(t);\r\nprint(\"done\");\r\n"));
    ASSERT_TRUE(RunUntilEnded());
    EXPECT_EQ(ReportLines().size(), 6);
    ASSERT_EQ(Monitor().Variables()->topLevelItemCount(), 2);
    EXPECT_EQ(Cell(Monitor().Variables(), 0, 1), "55");
    // 2^200 (Python: 2**200), as an extreme number's text.
    QString digits = Cell(Monitor().Variables(), 1, 1);
    EXPECT_TRUE(digits.endsWith(QStringLiteral("E+60"))) << digits.toStdString();
    digits.remove(QLatin1Char('.')).chop(4);
    EXPECT_GE(digits.size(), 15);
    EXPECT_TRUE(QStringLiteral("1606938044258990275541962092341162602522202993782792835301376").startsWith(digits));
    tvtest::SaveScreenshot(*dialog, QStringLiteral("run_report"));
    Monitor().SetView(1);
    tvtest::SaveScreenshot(*dialog, QStringLiteral("run_variables"));

    // A long run: big multiplications on the worker.
    dialog->ScriptsPage()->OpenFiles()->SetFileText(
        QStringLiteral("x = toextnumber(3)^200000;\r\nwhile (1) {\r\n  y = x * x + x;\r\n  z = x / 7;\r\n}\r\n"), 0);
    dialog->OnCommand(cmd::Run);
    ASSERT_TRUE(tvtest::WaitUntil([] { return ScriptRunActive(); }));
    ThreadLevelsContext* levels = nullptr;
    ASSERT_TRUE(tvtest::WaitUntil([&] { return (levels = g_pDigitKernels->GetThreadLevels()) != nullptr; }));
    levels->SetUpdateInterval(1000);  // progress often enough to be seen here
    ExecutionMonitor& monitor = Monitor();
    monitor.SetView(2);
    monitor.ThreadCombo()->setCurrentIndex(1);
    // Wait for a refresh that shows a level of the worker.
    ASSERT_TRUE(tvtest::WaitUntil([&] { monitor.OnTimer(); return monitor.StackList()->topLevelItemCount() > 0; }, tvtest::kGenerousWaitMs));
    // And, when the kernels report it soon, one with its progress.
    tvtest::WaitUntil([&] {
        monitor.OnTimer();
        QTreeWidgetItem* top = monitor.StackList()->topLevelItem(0);
        return top && !top->text(2).isEmpty();
    }, 3000);
    tvtest::SaveScreenshot(*dialog, QStringLiteral("monitor_stack_long_run"));
    monitor.SetView(3);
    monitor.OnTimer();
    tvtest::SaveScreenshot(*dialog, QStringLiteral("monitor_threads_long_run"));
    dialog->OnCommand(cmd::Stop);
    ASSERT_TRUE(WaitIdle());
}

TEST_F(RunTest, TheCalculatorGivesValuesSaysWhyOnErrorsAndCanBeCancelled) {
    OpenScript(QStringLiteral("print(1);\n"));
    dialog->SwitchPage(2);
    CalculatorPane* calc = dialog->CalculatorPage()->Calculator();
    ASSERT_NE(calc, nullptr);
    auto calculate = [&](const QString& formula) {
        calc->FormulaEdit()->setText(formula);
        QTest::mouseClick(calc->CalculateButton(), Qt::LeftButton);
        return tvtest::WaitUntil([&] { return !calc->Working(); }, tvtest::kGenerousWaitMs);
    };
    ASSERT_TRUE(calculate(QStringLiteral("2+3")));
    EXPECT_EQ(calc->LastOutcome(), CalculatorPane::Outcome::Value);
    EXPECT_EQ(calc->ResultEdit()->toPlainText(), "5");
    // A formula that does not read says why, in the result field.
    ASSERT_TRUE(calculate(QStringLiteral("2+*(")));
    EXPECT_EQ(calc->LastOutcome(), CalculatorPane::Outcome::NotParsed);
    EXPECT_EQ(calc->ResultEdit()->toPlainText(), QString::fromStdString(ProgramRunErrors().CodeReason(2)));
    // Variables stay for the next formula (the script's table; no run yet).
    ASSERT_TRUE(calculate(QStringLiteral("a = 6 * 7")));
    ASSERT_TRUE(calculate(QStringLiteral("a + 1")));
    EXPECT_EQ(calc->ResultEdit()->toPlainText(), "43");
    // print reaches the report.
    ASSERT_TRUE(calculate(QStringLiteral("print(\"calc \", a)")));
    ASSERT_TRUE(tvtest::WaitUntil([&] { return Monitor().ReportText().endsWith(QStringLiteral("calc 42")); }));
    ASSERT_TRUE(calculate(QStringLiteral("pi")));
    EXPECT_TRUE(calc->ResultEdit()->toPlainText().startsWith(QStringLiteral("3.14159265")));
    tvtest::SaveScreenshot(*dialog, QStringLiteral("calculator"));

    // A long formula works off the window thread and is cancelled; it is
    // held in its first kernel until the cancel has been asked. The result
    // of the formula before it is not shown as this one's.
    ASSERT_FALSE(calc->ResultEdit()->toPlainText().isEmpty());
    {
        tvtest::KernelLatch latch;
        latch.StopWith([calc] { calc->Cancel(); });
        calc->FormulaEdit()->setText(QStringLiteral("toextnumber(3)^300000000"));
        QTest::mouseClick(calc->CalculateButton(), Qt::LeftButton);
        ASSERT_TRUE(calc->Working());
        EXPECT_FALSE(calc->CalculateButton()->isEnabled());
        EXPECT_TRUE(calc->CancelButton()->isVisible());
        EXPECT_TRUE(calc->BusyBar()->isVisible());
        ASSERT_TRUE(latch.WaitHeld());
        // The window answers meanwhile.
        QApplication::processEvents();
        EXPECT_TRUE(calc->Working());
        EXPECT_EQ(calc->ResultEdit()->toPlainText(), QString());
        tvtest::SaveScreenshot(*dialog, QStringLiteral("calculator_working"));
        QTest::mouseClick(calc->CancelButton(), Qt::LeftButton);
        latch.Release();
        ASSERT_TRUE(tvtest::WaitUntil([&] { return !calc->Working(); }, tvtest::kGenerousWaitMs));
        EXPECT_EQ(calc->LastOutcome(), CalculatorPane::Outcome::Cancelled);
        EXPECT_EQ(calc->ResultEdit()->toPlainText(), QString());
        EXPECT_EQ(calc->StatusLine()->text(), QStringLiteral("The calculation was cancelled."));
    }
    EXPECT_TRUE(calc->CalculateButton()->isEnabled());
    EXPECT_FALSE(calc->BusyBar()->isVisible());
    ASSERT_TRUE(calculate(QStringLiteral("2+3")));
    EXPECT_EQ(calc->ResultEdit()->toPlainText(), "5");
}

TEST_F(RunTest, ClosingDuringALongCalculationDoesNotHang) {
    OpenScript(QStringLiteral("print(1);\n"));
    CalculatorPane* calc = dialog->CalculatorPage()->Calculator();
    // The calculation is held in its first kernel while the window closes:
    // the close must not wait for it (it gives the calculation its bounded
    // time to leave, then lets it go).
    {
        tvtest::KernelLatch latch;
        // (Once the window has gone, its close has cancelled it.)
        QPointer<CalculatorPane> pane(calc);
        latch.StopWith([pane] {
            if (pane) pane->Cancel();
        });
        calc->FormulaEdit()->setText(QStringLiteral("toextnumber(7)^300000000"));
        calc->Calculate();
        ASSERT_TRUE(calc->Working());
        ASSERT_TRUE(latch.WaitHeld());
        dialog.reset();
        EXPECT_TRUE(latch.Holding()) << "the close waited for the calculation";
        EXPECT_FALSE(CalculatorPane::WaitForCalculationsLetGo(0)) << "the engine's end would not wait for it";
        // The latch lets the cancelled calculation go.
    }
    // It leaves, and the engine's end (TearDown) finds nothing that still uses it.
    EXPECT_TRUE(CalculatorPane::WaitForCalculationsLetGo(tvtest::kGenerousWaitMs));
}

TEST_F(RunTest, RussianTextsOfTheMonitorAndTheCalculator) {
    CLanguageItem russian;
    ASSERT_TRUE(StartApp());
    ASSERT_TRUE(russian.Load(tv::platform::ProgramDataFolder() / "Languages" / "russian.xml"));
    SetAppLanguages(&russian, app->m_pDefLanguage);
    OpenScript(QString::fromLatin1(kLoopScript));
    dialog->OnCommand(cmd::Run);
    ASSERT_TRUE(tvtest::WaitUntil([&] { return Monitor().ReportText() == QStringLiteral("start"); }));
    dialog->OnCommand(cmd::Stop);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(ReportLines(), QStringList({QStringLiteral("start"), QStringLiteral("Выполнение остановлено.")}));
    dialog->ScriptsPage()->OpenFiles()->SetFileText(QStringLiteral("x = 1;\nshowvar(x);\nprint(\"готово\");\n"), 0);
    ASSERT_TRUE(RunUntilEnded());
    EXPECT_EQ(Monitor().ViewButton(0)->text(), QStringLiteral("Отчёт"));
    EXPECT_EQ(Monitor().ViewButton(3)->text(), QStringLiteral("Потоки"));
    tvtest::SaveScreenshot(*dialog, QStringLiteral("run_report_ru"));
    Monitor().SetView(3);
    tvtest::SaveScreenshot(*dialog, QStringLiteral("monitor_threads_ru"));
    dialog->SwitchPage(2);
    CalculatorPane* calc = dialog->CalculatorPage()->Calculator();
    EXPECT_EQ(calc->CalculateButton()->text(), QStringLiteral("Вычислить"));
    calc->FormulaEdit()->setText(QStringLiteral("2^10"));
    calc->Calculate();
    ASSERT_TRUE(tvtest::WaitUntil([&] { return !calc->Working(); }));
    tvtest::SaveScreenshot(*dialog, QStringLiteral("calculator_ru"));
    dialog.reset();
    SetAppLanguages(app->m_pLanguage, app->m_pDefLanguage);
}

}  // namespace
