// The main window as a user meets it, after a run: a calculator that works
// with the script's variables (and says when a running script's variables
// are a copy), that says why a function has no value; drawgraph that draws
// a formula text and says why it draws nothing; round and constants in a
// run; call levels whose progress moves while a long kernel works and that
// are gone when the run ends. Each case works through the real main window
// and saves a grab under build/screenshots.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTreeWidget>

#include <memory>
#include <string>

#include "app/calculator/calculatorpane.h"
#include "app/commandids.h"
#include "app/editor/openfilespane.h"
#include "app/maintab1.h"
#include "app/maintab2.h"
#include "app/maintab3.h"
#include "app/monitor/executionmonitor.h"
#include "app/qtbridges.h"
#include "app_fixture.h"
#include "digits/digitkernels.h"
#include "formula/calcexpression.h"
#include "graphs/graphitem.h"
#include "graphs/window/graphwindow.h"
#include "kernel_latch.h"
#include "qt_test_support.h"
#include "script/scriptrun.h"
#include "settings/languageitem.h"
#include "settings/langwindow.h"
#include "platform/paths.h"

namespace {

namespace cmd = tv::app::cmd;
using namespace WindowClassesInterface;
using tvtest::KernelLatch;

QString Qt16(const std::u16string& text) { return QString::fromStdU16String(text); }

// A text of the "run" section (the calculator's status line).
QString RunText(int index) {
    LangWindow texts;
    texts.LoadTexts(u"run", u"window");
    return Qt16(texts.GetText(index));
}

class CalculatorGraphLevelsTest : public tvtest::AppFixture {
protected:
    void TearDown() override {
        EXPECT_TRUE(EndAnyRun()) << "a run outlived its test";
        AppFixture::TearDown();
    }
    void OpenScript(const QString& script) {
        script_ = script;
        // The Qt bridges before the windows: the graph window registers in
        // the window registry the graph built-ins find it in.
        if (!app) {
            ASSERT_TRUE(StartApp());
        }
        tv::app::InstallQtBridges();
        ASSERT_NE(MakeDialog(), nullptr);
        tv::platform::SetMessageBoxService(&boxes);
        dialog->resize(1000, 720);
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        const int tab = Pane()->AddFile(QStringLiteral("use.tvnscr"), QStringLiteral("/tmp/scripts/use.tvnscr"));
        Pane()->SetFileText(script, tab);
    }
    CListOpenFilesDlg* Pane() const { return dialog->ScriptsPage()->OpenFiles(); }
    ExecutionMonitor& Monitor() { return *dialog->ScriptsPage()->Monitor(); }
    CalculatorPane& Calc() { return *dialog->CalculatorPage()->Calculator(); }
    bool RunToEnd(const QString& script) {
        Pane()->SetFileText(script, 0);
        return RunUntilEnded();
    }
    // Run without waiting for the end; RunEnded() waits for it.
    void Start(const QString& script) {
        Pane()->SetFileText(script, 0);
        endsBeforeStart_ = RunEnds();
        dialog->OnCommand(cmd::Run);
        ASSERT_TRUE(tvtest::WaitUntil([] { return ScriptRunActive(); }));
    }
    void StopRun() {
        dialog->OnCommand(cmd::Stop);
        ASSERT_TRUE(RunEnded());
    }
    bool RunEnded() { return WaitRunEnds(endsBeforeStart_ + 1); }
    int endsBeforeStart_ = 0;
    // The run whose kernel the latch holds is stopped as the latch goes,
    // before its kernel goes on: the test never waits for the rest of the
    // kernel's work.
    void StopRunAtLatchEnd(KernelLatch& latch) {
        latch.StopWith([this] { dialog->OnCommand(cmd::Stop); });
    }
    // Types the formula into the calculator and presses Enter; the result
    // field's text once it has answered.
    QString Calculate(const QString& formula) {
        dialog->SwitchPage(2);
        Calc().FormulaEdit()->setFocus();
        Calc().FormulaEdit()->clear();
        QTest::keyClicks(Calc().FormulaEdit(), formula);
        QTest::keyClick(Calc().FormulaEdit(), Qt::Key_Return);
        EXPECT_TRUE(tvtest::WaitUntil([&] { return !Calc().Working(); })) << formula.toStdString();
        return Calc().ResultEdit()->toPlainText();
    }
    QStringList ReportLines() {
        Monitor().FlushReport();
        return Monitor().ReportText().split(QLatin1Char('\n'));
    }
    QString Cell(QTreeWidget* list, int row, int column) {
        QTreeWidgetItem* item = list->topLevelItem(row);
        return item ? item->text(column) : QStringLiteral("<no row>");
    }
    QString script_;  // the text OpenScript put in the tab
};

// ---- the calculator and the script's variables ----------------------------------------------

TEST_F(CalculatorGraphLevelsTest, TheCalculatorReadsAndAssignsTheLastRunsVariables) {
    OpenScript(QStringLiteral("x = 5;\nname = \"abc\";\n"));
    ASSERT_TRUE(RunToEnd(script_));
    EXPECT_EQ(Calculate(QStringLiteral("x * 2")), QStringLiteral("10"));
    EXPECT_EQ(Calc().LastVariables(), CalculatorPane::Variables::LastRun);
    EXPECT_EQ(Calculate(QStringLiteral("y = x + 1")), QStringLiteral("6"));
    EXPECT_EQ(Calculate(QStringLiteral("strlen(name) + y")), QStringLiteral("9"));
    // An assignment stores the variable as a script statement would: the
    // variables list shows it as a showvar of a script does.
    Calculate(QStringLiteral("showvar(y)"));
    ASSERT_TRUE(tvtest::WaitUntil([&] { return Monitor().FindVariableRow("y") >= 0; }));
    EXPECT_EQ(Cell(Monitor().Variables(), Monitor().FindVariableRow("y"), 1), QStringLiteral("6"));
    Calculate(QStringLiteral("x * 2"));
    tvtest::SaveScreenshot(*dialog, QStringLiteral("use_calculator_last_run_variables"));

    // Run again: a run starts with fresh variables; y was the last run's.
    dialog->SwitchPage(0);
    ASSERT_TRUE(RunToEnd(QStringLiteral("z = 1;\nprint(\"run two\");\n")));
    EXPECT_EQ(Calculate(QStringLiteral("z + 41")), QStringLiteral("42"));
    EXPECT_NE(Calculate(QStringLiteral("y")), QStringLiteral("6"));
    EXPECT_NE(Calculate(QStringLiteral("x")), QStringLiteral("5"));
}

TEST_F(CalculatorGraphLevelsTest, WhileAScriptRunsTheCalculatorUsesACopyAndKeepsItsAssignments) {
    // i and j change in two statements: a copy taken between two statements
    // has j equal to i or one below it.
    OpenScript(QStringLiteral("i = 0;\nj = 0;\nprint(\"looping\");\nwhile (1) {\n  i = i + 1;\n  j = i;\n}\n"));
    Start(script_);
    ASSERT_TRUE(tvtest::WaitUntil([&] { return Monitor().ReportText().contains(QStringLiteral("looping")); }));
    const QString difference = Calculate(QStringLiteral("i - j"));
    EXPECT_TRUE(difference == QStringLiteral("0") || difference == QStringLiteral("1")) << difference.toStdString();
    EXPECT_EQ(Calc().LastVariables(), CalculatorPane::Variables::RunCopy);
    EXPECT_EQ(Calc().StatusLine()->text(), RunText(10));
    EXPECT_EQ(Calculate(QStringLiteral("k = 7")), QStringLiteral("7"));
    // The assignment stays in the calculator while the run goes on.
    EXPECT_EQ(Calculate(QStringLiteral("k * 2 + (i > 0)")), QStringLiteral("15"));
    tvtest::SaveScreenshot(*dialog, QStringLiteral("use_calculator_during_a_run"));
    dialog->SwitchPage(0);
    StopRun();
    // The run never saw k; its own variables are the calculator's again.
    EXPECT_EQ(Calculate(QStringLiteral("i > 0")), QStringLiteral("1"));
    EXPECT_EQ(Calc().LastVariables(), CalculatorPane::Variables::LastRun);
    EXPECT_TRUE(Calc().StatusLine()->text().isEmpty());
    EXPECT_NE(Calculate(QStringLiteral("k")), QStringLiteral("7"));
}

// ---- values outside a function's domain ----------------------------------------------------

TEST_F(CalculatorGraphLevelsTest, TheCalculatorSaysWhyAFunctionHasNoValue) {
    OpenScript(QStringLiteral("print(1);\n"));
    const CalcErrorList& errors = ProgramRunErrors();
    const struct {
        const char* formula;
        const char* reason;
    } cases[] = {
        {"arcsin(2)", "arcsin: the argument must lie between -1 and 1; the result is empty"},
        {"arccos(-1.5)", "arccos: the argument must lie between -1 and 1; the result is empty"},
        {"factorial(-3)", "factorial: the factorial needs a number of 0 or more; the result is empty"},
        {"ln(0)", "ln: the logarithm needs a number above zero; the result is empty"},
        {"lg(0)", "lg: the logarithm needs a number above zero; the result is empty"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Calculate(QString::fromLatin1(c.formula)), QString::fromLatin1(c.reason)) << c.formula;
        EXPECT_EQ(Calc().LastOutcome(), CalculatorPane::Outcome::NoValue) << c.formula;
        if (std::string(c.formula) == "arcsin(2)") tvtest::SaveScreenshot(*dialog, QStringLiteral("use_calculator_arcsin_2"));
    }
    // A value with a warning shows both, the value first.
    const QString constant =
        QString::fromStdString(errors.FormatText(CalcErrorList::kTextConstantAssigned, {"e", "e"}));
    EXPECT_EQ(Calculate(QStringLiteral("e = 5")), QStringLiteral("5\n") + constant);
    tvtest::SaveScreenshot(*dialog, QStringLiteral("use_calculator_constant"));
    EXPECT_TRUE(Calculate(QStringLiteral("e")).startsWith(QStringLiteral("2.71828182845904")));
    EXPECT_EQ(Calculate(QStringLiteral("round(3.14159, 2)")), QStringLiteral("3.14"));
    EXPECT_EQ(Calculate(QStringLiteral("round(2.675, 2)")), QStringLiteral("2.68"));
    // A whole number rounds before the point too.
    EXPECT_EQ(Calculate(QStringLiteral("round(1250.0, -2)")), QStringLiteral("1300"));
    EXPECT_EQ(Calculate(QStringLiteral("round(tofraction(toextnumber(\"0.12499999999999999999\")), 2)")),
              QStringLiteral("0.12"));
}

TEST_F(CalculatorGraphLevelsTest, ARunRoundsAtTheAskedDigitsAndSaysThatAConstantKeepsItsValue) {
    OpenScript(QStringLiteral("print(round(3.14159, 2), \" \", round(2.7, 0), \" \", round(-2.5, 0), \" \", round(1250.0, -2), "
                              "\" \", round(2147483647, -1));\n"
                              "e = 5;\nprint(e);\npi = 3;\n"));
    ASSERT_TRUE(RunToEnd(script_));
    const CalcErrorList& errors = ProgramRunErrors();
    ASSERT_EQ(errors.WarningCount(), 2u);
    const QStringList lines = ReportLines();
    ASSERT_GE(lines.size(), 4) << Monitor().ReportText().toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("3.14 3 -3 1300 2147483650"));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("2.71828182845904")));
    EXPECT_TRUE(Monitor().ReportText().contains(
        QString::fromStdString(errors.FormatText(CalcErrorList::kTextConstantAssigned, {"e", "e"}))));
    EXPECT_TRUE(Monitor().ReportText().contains(
        QString::fromStdString(errors.FormatText(CalcErrorList::kTextConstantAssigned, {"pi", "pi"}))));
    tvtest::SaveScreenshot(*dialog, QStringLiteral("use_round_and_constants"));
}

// ---- drawgraph ------------------------------------------------------------------------------

TEST_F(CalculatorGraphLevelsTest, DrawGraphDrawsAFormulaTextAndSaysWhyItDrawsNothing) {
    OpenScript(QStringLiteral("drawgraph(\"sin(x)\", \"x\", color_Red);\n"
                              "setformula(f, cos(t) / 2);\ndrawgraph(f, \"t\", color_Blue);\n"
                              "drawgraph(\"y = x / 4 + pi - e + color_Black\", \"x\", color_Green);\n"
                              "drawgraph(g, \"x\", color_Red);\nh = 3;\ndrawgraph(h, \"x\", color_Red);\n"
                              "drawgraph(\"sin(x\", \"x\", color_Red);\n"
                              "drawgraph(\"sin(y)\", \"x\", color_Green);\n"
                              "setformula(k, a * sin(x));\ndrawgraph(k, \"x\", color_Green);\n"
                              "drawgraph(\"x + b[1]\", \"x\", color_Green);\n"
                              "drawgraph(5, \"x\", color_Red);\n"));
    tv::graphs::GraphWindow* graph = dialog->GraphPage()->Graph();
    ASSERT_NE(graph, nullptr);
    ASSERT_TRUE(RunToEnd(script_));
    const QString report = Monitor().ReportText();
    dialog->SwitchPage(1);
    ASSERT_TRUE(tvtest::WaitUntil([&] { return graph->GraphCount() == 3 && graph->WaitUntilIdle(std::chrono::milliseconds(1)); },
                                  tvtest::kGenerousWaitMs)) << graph->GraphCount();
    const auto curves = graph->Graphs();
    ASSERT_EQ(curves.size(), 3u);
    EXPECT_EQ(curves[0]->FormulaText(), "sin(x)");
    EXPECT_EQ(curves[1]->VariableName(), "t");
    // A name the formula assigns itself, the constants and the colours are
    // known to a curve.
    EXPECT_EQ(curves[2]->FormulaText(), "y = x / 4 + pi - e + color_Black");
    for (const auto& curve : curves) EXPECT_GT(curve->PointCount(), 100);
    // Those that draw nothing say why, naming what is wrong.
    const CalcErrorList& errors = ProgramRunErrors();
    EXPECT_EQ(errors.WarningCount(), 7u) << report.toStdString();
    const std::string unknownA =
        errors.FormatText(CalcErrorList::kTextDrawGraphUnknownName, {"a*sin(x)", "a", "x", "x", "a"});
    const std::string unknownY =
        errors.FormatText(CalcErrorList::kTextDrawGraphUnknownName, {"sin(y)", "y", "x", "x", "y"});
    const std::string notFormula = errors.FormatText(CalcErrorList::kTextDrawGraphNotFormula, {"5"});
    for (const std::string& text :
         {errors.FormatText(CalcErrorList::kTextDrawGraphNoVariable, {"g", "g"}),
          errors.FormatText(CalcErrorList::kTextDrawGraphNoFormula, {"h", "h"}),
          errors.FormatText(CalcErrorList::kTextDrawGraphBadText, {"sin(x", errors.CodeReason(2)}), unknownY,
          unknownA, errors.FormatText(CalcErrorList::kTextDrawGraphUnknownName, {"x + b[1]", "b", "x", "x", "b"}),
          notFormula})
        EXPECT_TRUE(report.contains(QString::fromStdString(text))) << text << "\n" << report.toStdString();
    EXPECT_EQ(unknownY,
              "drawgraph draws nothing: the formula sin(y) uses y, but a curve knows no name besides its variable x "
              "(and pi, e, the colours). Write the formula in x, or give y as the curve's variable.");
    // The warning for a value that is no formula is whole, with its examples.
    EXPECT_EQ(notFormula,
              "drawgraph draws nothing: its first argument 5 is no formula. Pass the formula as a text, e.g. "
              "drawgraph(\"sin(x)\", \"x\", color_Red), or a variable that holds one, e.g. setformula(f, sin(x)); "
              "drawgraph(f, \"x\", color_Red)");
    QApplication::processEvents();
    tvtest::SaveScreenshot(*dialog, QStringLiteral("use_drawgraph_curves"));
    dialog->SwitchPage(0);
    QApplication::processEvents();
    tvtest::SaveScreenshot(*dialog, QStringLiteral("use_drawgraph_warnings"));
}

TEST_F(CalculatorGraphLevelsTest, TheNewTextsInRussian) {
    ASSERT_TRUE(StartApp());
    CLanguageItem russian;
    ASSERT_TRUE(russian.Load(tv::platform::ProgramDataFolder() / "Languages" / "russian.xml"));
    SetAppLanguages(&russian, app->m_pDefLanguage);
    ProgramRunErrors().LoadTexts();
    OpenScript(QStringLiteral(
        "e = 5;\ndrawgraph(g, \"x\", color_Red);\ndrawgraph(\"sin(t)\", \"x\", color_Red);\ndrawgraph(5, \"x\", color_Red);\n"
        "i = 0;\nprint(\"looping\");\nwhile (1) {\n  i = i + 1;\n}\n"));
    Start(script_);
    ASSERT_TRUE(tvtest::WaitUntil([&] { return Monitor().ReportText().contains(QStringLiteral("looping")); }));
    EXPECT_EQ(Calculate(QStringLiteral("i > 0")), QStringLiteral("1"));
    EXPECT_EQ(Calc().StatusLine()->text(), QStringLiteral(
        "Выполняется скрипт: калькулятор взял его переменные такими, какими они были после последнего оператора. "
        "То, что вы присваиваете здесь, остаётся в калькуляторе до конца выполнения."));
    tvtest::SaveScreenshot(*dialog, QStringLiteral("use_calculator_during_a_run_ru"));
    dialog->SwitchPage(0);
    StopRun();
    const QString report = Monitor().ReportText();
    EXPECT_TRUE(report.contains(QStringLiteral("e — постоянная: присваивание не выполнено"))) << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("drawgraph ничего не рисует: переменной g не существует")))
        << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral(
        "drawgraph ничего не рисует: формула sin(t) использует t, а кривая не знает других имён, кроме своей "
        "переменной x (и pi, e, цветов)."))) << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral(
        "drawgraph ничего не рисует: первый аргумент 5 не является формулой. Передайте формулу текстом, например "
        "drawgraph(\"sin(x)\", \"x\", color_Red), или переменной, которая её содержит, например setformula(f, sin(x)); "
        "drawgraph(f, \"x\", color_Red)"))) << report.toStdString();
    tvtest::SaveScreenshot(*dialog, QStringLiteral("use_warnings_ru"));
    // The call levels in Russian: the operation, its share and its steps.
    ExecutionMonitor& monitor = Monitor();
    QTest::mouseClick(monitor.ViewButton(2), Qt::LeftButton);
    {
        KernelLatch latch(tv::digits::kLevelExponential, KernelLatch::HoldAt::Progress);
        StopRunAtLatchEnd(latch);
        Start(QStringLiteral("enable_extnumber(1);\ny = exp(toextnumber(\"2.5\"));\n"));
        ASSERT_TRUE(latch.WaitHeld());
        monitor.OnTimer();
        QTreeWidget* stack = monitor.StackList();
        ASSERT_EQ(stack->topLevelItemCount(), 1);
        EXPECT_EQ(stack->headerItem()->text(3), QStringLiteral("Сделано"));
        EXPECT_EQ(Cell(stack, 0, 1), QStringLiteral("Экспонента"));
        // (Put so that no count needs its own plural form: "шагов: 1 из 21".)
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^шагов: \\d+ из \\d+$")).match(Cell(stack, 0, 3)).hasMatch())
            << Cell(stack, 0, 3).toStdString();
        tvtest::SaveScreenshot(*dialog, QStringLiteral("use_levels_ru"));
    }
    ASSERT_TRUE(RunEnded());
    dialog.reset();
    SetAppLanguages(app->m_pLanguage, app->m_pDefLanguage);
    ProgramRunErrors().LoadTexts();
}

// ---- call levels and threads ----------------------------------------------------------------

TEST_F(CalculatorGraphLevelsTest, CallLevelsShowProgressWhileAKernelWorksAndGoWhenTheRunEnds) {
    tvtest::WriteOptions({{"LogExact", "30000"}, {"RadExact", "30000"}, {"DivExact", "30000"}});
    // Each kernel is held twice: once it has reported some of its work done
    // (the monitor then shows a share between 0 and 100 %, and the steps it
    // has done of those it planned), and at its end (100 %, every step
    // done). The share follows the work: a logarithm's or a product's last
    // step, its digits, is a small part of it.
    const struct {
        const char* script;
        int32_t level;
        const char* name;
        const char* grab;
    } cases[] = {
        {"x = toextnumber(3)^20000;\ny = ln(x);\n", 15, "Logarithm", "use_levels_progress_ln"},
        {"x = toextnumber(3)^20000;\ny = rad(x, 2);\n", 10, "Root", "use_levels_progress_root"},
        {"x = toextnumber(3)^20000;\ny = x / toextnumber(7)^9000;\n", 8, "Division", "use_levels_progress_division"},
        {"x = toextnumber(3)^200000;\ny = x * (x + 1);\n", 7, "Multiplication", "use_levels_progress_product"},
        {"f = factorial(300000);\n", 7, "Multiplication", "use_levels_progress_factorial"},
        {"enable_extnumber(1);\ny = exp(toextnumber(\"1.5\"));\n", tv::digits::kLevelExponential, "Exponential",
         "use_levels_progress_exp"},
    };
    OpenScript(QStringLiteral("print(1);\n"));
    ExecutionMonitor& monitor = Monitor();
    QTest::mouseClick(monitor.ViewButton(2), Qt::LeftButton);
    monitor.ThreadCombo()->setCurrentIndex(1);  // the script thread
    const QRegularExpression doneSteps(QStringLiteral("^(\\d+) of (\\d+) steps$"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        for (const int atLeast : {1, 100}) {
            SCOPED_TRACE(atLeast);
            {
                KernelLatch latch(c.level, KernelLatch::HoldAt::Progress, atLeast);
                StopRunAtLatchEnd(latch);
                Start(QString::fromLatin1(c.script));
                ASSERT_TRUE(latch.WaitHeld());
                // Through the view's button, as a user switches: the view shows
                // the levels at once.
                QTest::mouseClick(monitor.ViewButton(2), Qt::LeftButton);
                QTreeWidget* stack = monitor.StackList();
                int row = -1;
                for (int i = 0; i < stack->topLevelItemCount(); ++i)
                    if (stack->topLevelItem(i)->text(1) == monitor.LevelName(c.level)) row = i;
                ASSERT_GE(row, 0);
                EXPECT_EQ(Cell(stack, row, 1), QString::fromLatin1(c.name));
                const QString share = Cell(stack, row, 2);
                ASSERT_TRUE(share.endsWith(QLatin1Char('%'))) << share.toStdString();
                const int percent = share.chopped(1).toInt();
                const QRegularExpressionMatch done = doneSteps.match(Cell(stack, row, 3));
                ASSERT_TRUE(done.hasMatch()) << Cell(stack, row, 3).toStdString();
                const int stepsDone = done.captured(1).toInt(), steps = done.captured(2).toInt();
                EXPECT_GT(steps, 0);
                if (atLeast < 100) {
                    EXPECT_GT(percent, 0);
                    EXPECT_LT(percent, 100);
                    EXPECT_LT(stepsDone, steps);
                    tvtest::SaveScreenshot(*dialog, QString::fromLatin1(c.grab));
                } else {
                    EXPECT_EQ(percent, 100);
                    EXPECT_EQ(stepsDone, steps);
                    tvtest::SaveScreenshot(*dialog, QString::fromLatin1(c.grab) + QStringLiteral("_end"));
                }
                // The threads view names the script thread's operation as soon
                // as it is shown.
                QTest::mouseClick(monitor.ViewButton(3), Qt::LeftButton);
                EXPECT_EQ(Cell(monitor.ThreadList(), 1, 2), QString::fromLatin1(c.name));
                QTest::mouseClick(monitor.ViewButton(2), Qt::LeftButton);
            }
            ASSERT_TRUE(RunEnded());
            // The run has ended: no level of it stays listed.
            monitor.OnTimer();
            EXPECT_EQ(monitor.StackList()->topLevelItemCount(), 0);
            EXPECT_TRUE(Cell(monitor.ThreadList(), 1, 2).isEmpty());
        }
    }
    tvtest::SaveScreenshot(*dialog, QStringLiteral("use_levels_after_the_run"));
}

// A logarithm at many digits forms the constants it needs first (pi, ln 2)
// and then its own AGM: the share moves through both, and the Done column
// counts their passes as it goes (never "0 of 2 steps" with most of the
// work behind it); its last step, the digits of the result, is a small
// part. A logarithm to a base forms ln x and ln b side by side on the
// pool: the share moves with the pair, also when ln 7 is kept from the ln
// before it and ln 10 is all the work of lg 7 (it stood at 48 %, then
// jumped to 97 %). (The pool serves logarithms as the Settings' option
// asks.)
TEST_F(CalculatorGraphLevelsTest, ALogarithmsShareFollowsItsWorkToTheEnd) {
    tvtest::WriteOptions({{"LogExact", "60000"}, {"IsLogarifmThreads", "1"}});
    OpenScript(QStringLiteral("print(1);\n"));
    ExecutionMonitor& monitor = Monitor();
    QTest::mouseClick(monitor.ViewButton(2), Qt::LeftButton);
    // (Numbers not met before: the logarithm of a short number is kept for
    // the next call.)
    const struct {
        const char* script;
        int atLeast;
    } cases[] = {
        {"y = ln(toextnumber(5));\n", 25},
        {"y = ln(toextnumber(7));\n", 60},
        {"y = log(toextnumber(11), toextnumber(13));\n", 25},
        {"y = lg(toextnumber(7));\n", 60},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        {
            KernelLatch latch(15, KernelLatch::HoldAt::Progress, c.atLeast);
            StopRunAtLatchEnd(latch);
            Start(QString::fromLatin1(c.script));
            ASSERT_TRUE(latch.WaitHeld());
            monitor.OnTimer();
            QTreeWidget* stack = monitor.StackList();
            ASSERT_EQ(stack->topLevelItemCount(), 1);
            const int percent = Cell(stack, 0, 2).chopped(1).toInt();
            // Held at the first share past the mark: the share moves in
            // small strides.
            EXPECT_GE(percent, c.atLeast);
            EXPECT_LT(percent, c.atLeast + 15);
            const QRegularExpressionMatch done =
                QRegularExpression(QStringLiteral("^(\\d+) of (\\d+) steps$")).match(Cell(stack, 0, 3));
            ASSERT_TRUE(done.hasMatch()) << Cell(stack, 0, 3).toStdString();
            const int stepsDone = done.captured(1).toInt(), steps = done.captured(2).toInt();
            EXPECT_GE(stepsDone, 1);
            EXPECT_LT(stepsDone, steps);
            // Past half of the work, at least a quarter of the steps told.
            if (c.atLeast >= 50) {
                EXPECT_GE(stepsDone * 4, steps) << stepsDone << " of " << steps;
            }
            tvtest::SaveScreenshot(*dialog, QStringLiteral("use_levels_log_share_%1_%2")
                                                .arg(&c - cases)
                                                .arg(c.atLeast));
        }
        ASSERT_TRUE(RunEnded());
    }
}

TEST_F(CalculatorGraphLevelsTest, TheThreadsViewNumbersPoolThreadsAndNamesAFactorialsOperation) {
    OpenScript(QStringLiteral("print(1);\n"));
    ExecutionMonitor& monitor = Monitor();
    QTest::mouseClick(monitor.ViewButton(3), Qt::LeftButton);
    QTreeWidget* threads = monitor.ThreadList();
    for (int row = 3; row < threads->topLevelItemCount(); ++row) EXPECT_EQ(Cell(threads, row, 1), QString::number(row));
    {
        KernelLatch latch(7, KernelLatch::HoldAt::Progress);
        StopRunAtLatchEnd(latch);
        Start(QStringLiteral("f = factorial(300000);\n"));
        ASSERT_TRUE(latch.WaitHeld());
        monitor.OnTimer();
        EXPECT_EQ(Cell(threads, 1, 2), monitor.LevelName(7));
        tvtest::SaveScreenshot(*dialog, QStringLiteral("use_threads_factorial"));
    }
    ASSERT_TRUE(RunEnded());
    EXPECT_TRUE(Cell(threads, 1, 2).isEmpty());
}

}  // namespace
