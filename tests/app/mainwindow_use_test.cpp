// The main window as a user meets it: error lines that match the editor's
// gutter and lead there, a calculator that says what went wrong, copy from
// the variables list's menu, coloured words that line up with plain text,
// tabs that stay reachable, a title that follows the active tab, the
// settings' memory list and graph precision. Each case works through the
// real main window and saves a grab under build/screenshots.
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTableWidget>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <filesystem>
#include <functional>

#include "app/calculator/calculatorpane.h"
#include "app/commandids.h"
#include "app/editor/extedit.h"
#include "app/editor/openfilespane.h"
#include "app/editor/scriptwords.h"
#include "app/maintab1.h"
#include "app/maintab3.h"
#include "app/monitor/executionmonitor.h"
#include "app/qtbridges.h"
#include "app_fixture.h"
#include "commands/commands_fixture.h"
#include "databases/databasemanager.h"
#include "databases/dbtablehandle.h"
#include "databases/interiordatabase.h"
#include "formula/calcexpression.h"
#include "funclib/builtintable.h"
#include "qt_test_support.h"
#include "script/scriptrun.h"
#include "settings/ui/controltexts.h"
#include "settings/ui/optionsdlg.h"
#include "settings/ui/optionspages.h"

namespace {

namespace cmd = tv::app::cmd;
using namespace WindowClassesInterface;

class MainWindowUseTest : public tvtest::AppFixture {
protected:
    void TearDown() override {
        EXPECT_TRUE(EndAnyRun()) << "a run outlived its test";
        AppFixture::TearDown();
    }

    // The dialog shown with the Qt bridges (boxes still recorded).
    void ShowDialog(int width = 1000, int height = 720) {
        ASSERT_NE(MakeDialog(), nullptr);
        tv::app::InstallQtBridges();
        tv::platform::SetMessageBoxService(&boxes);
        dialog->resize(width, height);
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    }
    // One tab with the script.
    void OpenScript(const QString& script) {
        ShowDialog();
        const int tab = Pane()->AddFile(QStringLiteral("use.tvnscr"), QStringLiteral("/tmp/scripts/use.tvnscr"));
        Pane()->SetFileText(script, tab);
    }
    CListOpenFilesDlg* Pane() const { return dialog->ScriptsPage()->OpenFiles(); }
    ExecutionMonitor& Monitor() { return *dialog->ScriptsPage()->Monitor(); }
    bool RunToEnd() { return RunUntilEnded(); }
    // Double-clicks the report line holding the text; false when none does.
    bool DoubleClickReportLine(const QString& text) {
        QPlainTextEdit* report = Monitor().Report();
        Monitor().FlushReport();
        for (QTextBlock block = report->document()->begin(); block.isValid(); block = block.next()) {
            if (!block.text().contains(text)) continue;
            report->verticalScrollBar()->setValue(block.firstLineNumber());
            QApplication::processEvents();
            const QRect box = report->cursorRect(QTextCursor(block));
            QTest::mouseDClick(report->viewport(), Qt::LeftButton, {}, QPoint(box.left() + 20, box.center().y()));
            return true;
        }
        return false;
    }
};

// ---- 1: error lines as the gutter numbers them ----------------------------------------------

TEST_F(MainWindowUseTest, ErrorLinesFollowTheGutterAndADoubleClickLeadsToThem) {
    // The wrong argument count is on the line the gutter numbers 3.
    OpenScript(QStringLiteral("print(\"one\");\nprint(\"two\");\nx = sin(1, 2);\nprint(\"four\");\n"));
    ASSERT_TRUE(RunToEnd());
    const QString report = Monitor().ReportText();
    EXPECT_TRUE(report.contains(QStringLiteral("Error(line 3 function sin)"))) << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("In line 3 an error was found"))) << report.toStdString();

    ExtEdit* editor = Pane()->Editor(0);
    editor->SetCaretOffset(0);
    ASSERT_EQ(editor->GetCaretLine(), 0);
    ASSERT_TRUE(DoubleClickReportLine(QStringLiteral("Error(line 3")));
    EXPECT_EQ(editor->GetCaretLine(), 2);
    EXPECT_EQ(editor->GetCaretColumn(), 0);
    EXPECT_TRUE(tvtest::WaitUntil([&] { return editor->hasFocus(); }));
    tvtest::SaveScreenshot(*dialog, QStringLiteral("use_error_line"));

    // An unknown name is reported while the script is read, on its line too;
    // a second tab is in front, the caret goes to the tab that ran.
    Pane()->SetFileText(QStringLiteral("x = 1;\n\ny = nosuch(2);\n"), 0);
    ASSERT_TRUE(RunToEnd());
    EXPECT_TRUE(Monitor().ReportText().startsWith(QStringLiteral("In line 3 an error was found")))
        << Monitor().ReportText().toStdString();
    Pane()->AddFile(QStringLiteral("other.tvnscr"), QString());
    Pane()->SetFileText(QStringLiteral("a;\nb;\nc;\nd;\n"), 1);
    ASSERT_EQ(Pane()->ActiveIndex(), 1);
    editor->SetCaretOffset(0);
    ASSERT_TRUE(DoubleClickReportLine(QStringLiteral("In line 3")));
    EXPECT_EQ(Pane()->ActiveIndex(), 0);
    EXPECT_EQ(editor->GetCaretLine(), 2);
    EXPECT_EQ(Pane()->Editor(1)->GetCaretLine(), 0);

    // A line that names no script line leads nowhere.
    EXPECT_EQ(ExecutionMonitor::ScriptLineOfReportLine(QStringLiteral("four")), -1);
    EXPECT_EQ(ExecutionMonitor::ScriptLineOfReportLine(QStringLiteral("Warning(line 12 function /) :x")), 12);
}

// ---- 2: the calculator says what went wrong ---------------------------------------------------

TEST_F(MainWindowUseTest, TheCalculatorShowsFailuresEnterCalculatesAndCtrlCCopies) {
    ShowDialog();
    QTest::mouseClick(dialog->PageButton(2), Qt::LeftButton);
    CalculatorPane* calc = dialog->CalculatorPage()->Calculator();
    ASSERT_NE(calc, nullptr);
    ASSERT_TRUE(calc->CalculateButton()->isDefault());
    auto enter = [&](const QString& formula) {
        calc->FormulaEdit()->setFocus();
        calc->FormulaEdit()->clear();
        QTest::keyClicks(calc->FormulaEdit(), formula);
        QTest::keyClick(calc->FormulaEdit(), Qt::Key_Return);
        return tvtest::WaitUntil([&] { return !calc->Working() && calc->LastOutcome() != CalculatorPane::Outcome::None; },
                                 tvtest::kGenerousWaitMs);
    };
    const CalcErrorList& errors = ProgramRunErrors();
    ASSERT_TRUE(enter(QStringLiteral("1/0")));
    EXPECT_EQ(calc->ResultEdit()->toPlainText().toStdString(), errors.CodeReason(15));
    tvtest::SaveScreenshot(*dialog, QStringLiteral("use_calculator_division_by_zero"));
    ASSERT_TRUE(enter(QStringLiteral("2 $ 3")));
    EXPECT_EQ(calc->LastOutcome(), CalculatorPane::Outcome::NotParsed);
    EXPECT_FALSE(calc->ResultEdit()->toPlainText().isEmpty());
    tvtest::SaveScreenshot(*dialog, QStringLiteral("use_calculator_garbage"));

    ASSERT_TRUE(enter(QStringLiteral("6*7")));
    EXPECT_EQ(calc->ResultEdit()->toPlainText(), QStringLiteral("42"));
    QApplication::clipboard()->setText(QStringLiteral("before"));
    calc->ResultEdit()->setFocus();
    calc->ResultEdit()->selectAll();
    QTest::keyClick(calc->ResultEdit(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("42"));
}

// ---- 3: Copy in the variables list's menu ------------------------------------------------------

TEST_F(MainWindowUseTest, TheVariablesMenuPutsTheRowOnTheClipboard) {
    OpenScript(QStringLiteral("x = 5;\nshowvar(x);\nname = \"abc\";\nshowvar(name);\n"));
    ASSERT_TRUE(RunToEnd());
    QTest::mouseClick(Monitor().ViewButton(1), Qt::LeftButton);
    QTreeWidget* list = Monitor().Variables();
    ASSERT_TRUE(list->isVisible());
    ASSERT_EQ(list->topLevelItemCount(), 2);
    const struct {
        int item;
        QString copied;
    } cases[] = {{0, QStringLiteral("name")}, {1, QStringLiteral("abc")}, {2, QStringLiteral("name=abc")}};
    for (const auto& c : cases) {
        QApplication::clipboard()->setText(QStringLiteral("before"));
        // A right click on the second row chooses it and opens the menu.
        const QPoint at = list->visualItemRect(list->topLevelItem(1)).center();
        QTest::mouseClick(list->viewport(), Qt::RightButton, {}, at);
        QMenu* menu = Monitor().VariablesMenu();
        if (!menu->isVisible()) {
            QContextMenuEvent event(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
            QApplication::sendEvent(list->viewport(), &event);
        }
        ASSERT_TRUE(tvtest::WaitUntil([&] { return menu->isVisible(); }));
        if (c.item == 0) tvtest::SaveScreenshot(*menu, QStringLiteral("use_variables_menu"));
        QAction* action = menu->actions().at(c.item);
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
        EXPECT_TRUE(tvtest::WaitUntil([&] { return QApplication::clipboard()->text() == c.copied; }))
            << "item " << c.item << ": " << QApplication::clipboard()->text().toStdString();
    }
    tvtest::SaveScreenshot(*dialog, QStringLiteral("use_variables"));
}

// showvar of a matrix object lists its cells, and of a coordinate matrix
// its points, in the variables list (not the name alone).
TEST_F(MainWindowUseTest, TheVariablesListShowsAMatrixCellByCellAndACoordinateMatrixPointByPoint) {
    OpenScript(QStringLiteral("m = creatematrix();\nm[0][0] = 1; m[0][1] = 2; m[1][0] = 3; m[1][1] = 4;\nshowvar(m);\n"
                              "x = 0; f = 0; setformula(f, x * x);\nc = calcvalues(f, 0, 0.75, 0.25, \"x\", 0);\n"
                              "showvar(c);\n"));
    ASSERT_TRUE(RunToEnd());
    QTest::mouseClick(Monitor().ViewButton(1), Qt::LeftButton);
    QTreeWidget* list = Monitor().Variables();
    QStringList rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        rows << list->topLevelItem(i)->text(0) + QStringLiteral(" = ") + list->topLevelItem(i)->text(1);
    // (Values by hand: x * x at 0, 0.25 and 0.5.)
    EXPECT_EQ(rows, (QStringList{"m[0][0] = 1", "m[0][1] = 2", "m[1][0] = 3", "m[1][1] = 4", "c[0][0] = (0; 0)",
                                 "c[0][1] = (0.25; 0.0625)", "c[0][2] = (0.5; 0.25)"}));
    tvtest::SaveScreenshot(*dialog, QStringLiteral("use_variables_matrices"));
}

// ---- 3a: a zero byte shows as a mark no typed text gives ----------------------------------------

// A zero byte of a text (a \0 escape makes one, a table cell can hold one)
// shows as the symbol for null, U+2400, in the report and the variables
// list; the two characters backslash and zero show as they are. Each line
// shows every byte after the zero byte too.
TEST_F(MainWindowUseTest, AZeroByteShowsAsTheNullSymbolAndABackslashAndZeroAsThemselves) {
    OpenScript(QStringLiteral("t = \"a\\0b\";\nu = \"a\\\\0b\";\nprint(t, \"|\", u, \"|\", strlen(t), \" \", strlen(u));\n"
                              "showvar(t);\nshowvar(u);\n"));
    ASSERT_TRUE(RunToEnd());
    const QString report = Monitor().ReportText();
    EXPECT_TRUE(report.contains(QString::fromUtf8("a\u2400b|a\\0b|3 4"))) << report.toStdString();
    EXPECT_FALSE(report.contains(QChar(u'\0'))) << report.toStdString();
    tvtest::SaveScreenshot(*dialog, QStringLiteral("use_zero_byte_report"));
    QTest::mouseClick(Monitor().ViewButton(1), Qt::LeftButton);
    QTreeWidget* list = Monitor().Variables();
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->topLevelItem(0)->text(1), QString::fromUtf8("a\u2400b"));
    EXPECT_EQ(list->topLevelItem(1)->text(1), QStringLiteral("a\\0b"));
    tvtest::SaveScreenshot(*dialog, QStringLiteral("use_zero_byte_mark"));
}

// ---- 3b: a date read from a table shows as a date -----------------------------------------------

// A date-time cell of an internal table (2024-02-29 23:59:58.123456 UTC,
// 1709251198.123456 s by Python's datetime) shows as its date in the report,
// the variables list and the calculator.
TEST_F(MainWindowUseTest, ADateFromATableShowsAsADateEverywhere) {
    ASSERT_NE(MakeDialog(), nullptr);
    DataBaseManager* manager = AppDatabaseManager();
    ASSERT_NE(manager, nullptr);
    std::string error;
    auto entry = manager->AddDatabase(0, nullptr, "when", &error);
    ASSERT_TRUE(entry && manager->RegisterDatabase(entry, &error)) << error;
    // Registered without a table file: its first table makes it.
    entry->database = std::make_shared<InteriorDataBase>();
    DbColumnSpec at;
    at.name = "at";
    auto table = entry->CreateTable("log", {at}, &error);
    ASSERT_TRUE(table) << error;
    ASSERT_TRUE(table->AddRow());
    ASSERT_TRUE(table->WriteValue(0, tv::databases::DbValue{tv::databases::DbDateTime{1709251198, 123456}}));
    ASSERT_TRUE(entry->Save(&error)) << error;
    table.reset();

    OpenScript(
        QStringLiteral("t = opentable(opendb(\"when\"), \"log\");\nat = readfromdb(t, \"at\");\n"
                       "showvar(at);\nprint(\"at \", at, \" gettype \", gettype(at));\n"));
    ASSERT_TRUE(RunToEnd());
    const QString report = Monitor().ReportText();
    EXPECT_TRUE(report.contains(QStringLiteral("at 29.02.2024 23:59:58.123456 gettype 8"))) << report.toStdString();
    QTest::mouseClick(Monitor().ViewButton(1), Qt::LeftButton);
    QTreeWidget* list = Monitor().Variables();
    ASSERT_TRUE(list->isVisible());
    ASSERT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(list->topLevelItem(0)->text(0), QStringLiteral("at"));
    EXPECT_EQ(list->topLevelItem(0)->text(1), QStringLiteral("29.02.2024 23:59:58.123456"));
    tvtest::SaveScreenshot(*dialog, QStringLiteral("use_date_variables"));

    QTest::mouseClick(dialog->PageButton(2), Qt::LeftButton);
    CalculatorPane* calc = dialog->CalculatorPage()->Calculator();
    ASSERT_NE(calc, nullptr);
    calc->FormulaEdit()->setFocus();
    calc->FormulaEdit()->clear();
    QTest::keyClicks(calc->FormulaEdit(), QStringLiteral("readfromdb(opentable(opendb(\"when\"), \"log\"), 0)"));
    QTest::keyClick(calc->FormulaEdit(), Qt::Key_Return);
    ASSERT_TRUE(tvtest::WaitUntil(
        [&] { return !calc->Working() && calc->LastOutcome() != CalculatorPane::Outcome::None; }));
    EXPECT_EQ(calc->ResultEdit()->toPlainText(), QStringLiteral("29.02.2024 23:59:58.123456"));
    tvtest::SaveScreenshot(*dialog, QStringLiteral("use_date_calculator"));
}

// ---- 4: coloured words line up with plain text -------------------------------------------------

// The columns of a line's grab that hold ink (any pixel darker than the
// background), top to bottom of the text.
std::vector<bool> InkColumns(const QImage& image, int top, int height, int from) {
    std::vector<bool> ink(static_cast<size_t>(image.width() - from), false);
    for (int x = from; x < image.width(); ++x)
        for (int y = top; y < top + height && y < image.height(); ++y)
            if (qGray(image.pixel(x, y)) < 200) {
                ink[static_cast<size_t>(x - from)] = true;
                break;
            }
    return ink;
}

TEST_F(MainWindowUseTest, ColouredWordsLineUpWithPlainTextToThePixel) {
    const QString text = QStringLiteral("showvar (s);\nfactorial (50);\n");
    OpenScript(text);
    ExtEdit* coloured = Pane()->Editor(0);
    // The editor's buffers: a typed character makes the text and its line
    // table anew and gives the old ones back.
    {
        const int32_t out = coloured->AllocationCount() - coloured->FreeCount();
        const int32_t made = coloured->AllocationCount();
        coloured->setFocus();
        QTest::keyClick(coloured, Qt::Key_Space);
        QTest::keyClick(coloured, Qt::Key_Backspace);
        EXPECT_GE(coloured->AllocationCount(), made + 4);
        EXPECT_EQ(coloured->AllocationCount() - coloured->FreeCount(), out);
        Pane()->SetFileText(text, 0);
    }
    // The same text in an editor that knows no built-in names: all plain.
    const std::u16string none;
    ExtEdit plain;
    plain.setFocusPolicy(Qt::NoFocus);  // no caret in its grab
    plain.SetScriptWordTexts(&none, &none);
    plain.SetLanguageMode(6);
    plain.SetText(text.toStdU16String());
    for (int points : {12, 16}) {
        QFont font = coloured->GetFont();
        font.setPointSize(points);
        coloured->SetFont(font);
        plain.SetFont(font);
        plain.resize(coloured->size());
        plain.show();
        coloured->ClearSelection();
        plain.ClearSelection();
        coloured->clearFocus();
        QApplication::processEvents();
        const QImage a = coloured->viewport()->grab().toImage();
        const QImage b = plain.viewport()->grab().toImage();
        tvtest::SaveScreenshot(*dialog, QStringLiteral("use_colouring_%1pt").arg(points));
        // The words are coloured in one and black in the other...
        const QColor builtin(128, 0, 255);
        bool sawColour = false;
        for (int x = 0; x < a.width() && !sawColour; ++x)
            for (int y = 0; y < a.height() && !sawColour; ++y) sawColour = QColor(a.pixel(x, y)) == builtin;
        EXPECT_TRUE(sawColour) << points;
        // ...and every glyph stands in the same columns in both.
        const int lineHeight = QFontMetrics(font).height();
        const int from = coloured->GutterWidth();
        for (int line = 0; line < 2; ++line)
            EXPECT_EQ(InkColumns(a, line * lineHeight, lineHeight, from), InkColumns(b, line * lineHeight, lineHeight, from))
                << points << " pt, line " << line;
    }
}

// ---- 5 and 6: tabs stay reachable, the title follows the active tab ------------------------------

TEST_F(MainWindowUseTest, ManyTabsScrollAndTheActiveTabStaysInView) {
    ShowDialog(900, 700);
    auto activeInView = [&] {
        BSTTabs& tabs = Pane()->Tabs();
        const QRect tab = Pane()->Tabs().Tab(tabs.GetActiveIndex())->geometry();
        const int right = tabs.NextButton()->isVisible() ? tabs.PreviousButton()->x() : tabs.width();
        return tab.left() >= 0 && tab.right() < right && tabs.geometry().right() < Pane()->width() + 1;
    };
    for (int i = 0; i < 12; ++i) {
        Pane()->AddFile(QStringLiteral("a_rather_long_script_name_%1.tvnscr").arg(i), QString());
        EXPECT_TRUE(activeInView()) << i;
    }
    BSTTabs& tabs = Pane()->Tabs();
    ASSERT_TRUE(tabs.NextButton()->isVisible());
    EXPECT_LE(tabs.width(), Pane()->width());
    EXPECT_FALSE(tabs.NextButton()->isEnabled());
    tvtest::SaveScreenshot(*dialog, QStringLiteral("use_tabs_last"));

    // The arrows scroll the strip a tab at a time, as a scrolled strip
    // does; the active tab and the title stay as they are.
    const QString lastTitle = QStringLiteral("a_rather_long_script_name_11.tvnscr - ") + dialog->Caption();
    int steps = 0;
    while (tabs.PreviousButton()->isEnabled() && steps < 20) {
        const int before = tabs.ScrollOffset();
        QTest::mouseClick(tabs.PreviousButton(), Qt::LeftButton);
        EXPECT_LT(tabs.ScrollOffset(), before);
        ASSERT_EQ(Pane()->ActiveIndex(), 11);
        EXPECT_EQ(dialog->windowTitle(), lastTitle);
        ++steps;
    }
    EXPECT_GT(steps, 1);
    EXPECT_EQ(tabs.ScrollOffset(), 0);
    EXPECT_EQ(tabs.Tab(0)->x(), 0);
    EXPECT_TRUE(tabs.NextButton()->isEnabled());
    tvtest::SaveScreenshot(*dialog, QStringLiteral("use_tabs_first"));
    // A tab scrolled into view is chosen with a click; Next scrolls on and
    // leaves it active.
    QTest::mouseClick(tabs.Tab(0), Qt::LeftButton);
    EXPECT_EQ(Pane()->ActiveIndex(), 0);
    EXPECT_TRUE(activeInView());
    QTest::mouseClick(tabs.NextButton(), Qt::LeftButton);
    EXPECT_GT(tabs.ScrollOffset(), 0);
    EXPECT_EQ(Pane()->ActiveIndex(), 0);

    // A wider window shows them all without arrows.
    dialog->resize(4000, 700);
    QApplication::processEvents();
    EXPECT_FALSE(tabs.NextButton()->isVisible());
    EXPECT_EQ(tabs.ScrollOffset(), 0);
}

TEST_F(MainWindowUseTest, TheTitleFollowsNewTabSwitchesAndClosingTheLastTab) {
    ShowDialog();
    const QString caption = dialog->Caption();
    EXPECT_EQ(dialog->windowTitle(), caption);
    dialog->OnCommand(cmd::New);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("file0.tvnscr - ") + caption);
    dialog->OnCommand(cmd::New);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("file1.tvnscr - ") + caption);
    // A click on the first tab.
    QTest::mouseClick(Pane()->Tabs().Tab(0), Qt::LeftButton);
    EXPECT_EQ(Pane()->ActiveIndex(), 0);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("file0.tvnscr - ") + caption);
    tvtest::SaveScreenshot(*dialog, QStringLiteral("use_title"));
    dialog->OnCommand(cmd::Close);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("file1.tvnscr - ") + caption);
    dialog->OnCommand(cmd::Close);
    EXPECT_EQ(Pane()->GetFileCount(), 0);
    EXPECT_EQ(dialog->windowTitle(), caption);
}

// ---- 10: long operations show their call level ------------------------------------------------

TEST_F(MainWindowUseTest, LongOperationsShowTheirCallLevelWhileTheyRun) {
    // A factorial whose counters are multiplied at once, a large product
    // and a power: each shows its level on the script thread while it runs.
    const struct {
        const char* script;
        int level;
        const char* grab;
    } cases[] = {
        {"while (1) {\n  f = factorial(3000000);\n}\n", 7, "use_levels_factorial"},
        // (7^4000000 as three squarings: a power of it at once would pass
        // the size limit of a number.)
        {"x = toextnumber(7)^500000;\nx = x * x;\nx = x * x;\nx = x * x;\nwhile (1) {\n  y = x * x;\n}\n", 7,
         "use_levels_product"},
        {"while (1) {\n  y = toextnumber(3)^1000000;\n}\n", 9, "use_levels_power"},
    };
    ShowDialog();
    Pane()->AddFile(QStringLiteral("long.tvnscr"), QStringLiteral("/tmp/scripts/long.tvnscr"));
    QTest::mouseClick(Monitor().ViewButton(2), Qt::LeftButton);
    ASSERT_TRUE(Monitor().StackList()->isVisible());
    // The stack view shows the script thread without being asked.
    EXPECT_EQ(Monitor().ThreadCombo()->currentText().toStdU16String(), Monitor().GetText(38));
    for (const auto& c : cases) {
        Pane()->SetFileText(QString::fromLatin1(c.script), 0);
        dialog->OnCommand(cmd::Run);
        ASSERT_TRUE(tvtest::WaitUntil([] { return ScriptRunActive(); }));
        const QString name = Monitor().LevelName(c.level);
        // The view refreshes itself once a second.
        const bool shown = tvtest::WaitUntil(
            [&] {
                QTreeWidget* stack = Monitor().StackList();
                for (int i = 0; i < stack->topLevelItemCount(); ++i)
                    if (stack->topLevelItem(i)->text(1) == name) return true;
                return false;
            },
            tvtest::kGenerousWaitMs);
        tvtest::SaveScreenshot(*dialog, QString::fromLatin1(c.grab));
        EXPECT_TRUE(shown) << c.script;
        dialog->OnCommand(cmd::Stop);
        ASSERT_TRUE(tvtest::WaitUntil([&] { return !ScriptRunActive() && dialog->Command(cmd::Run)->isEnabled(); },
                                      tvtest::kGenerousWaitMs));
    }
}

// ---- 7: the settings' memory list and graph precision ---------------------------------------------

// Runs the Settings command; while its dialog is up, act(dialog) runs.
void WithSettingsDialog(CTervalonDlg& window, const std::function<void(OptionsDlg&)>& act) {
    tvtest::ModalWatch watch = tvtest::WhenModal<OptionsDlg>([&](OptionsDlg& options) {
        act(options);
        if (options.isVisible()) options.reject();
    });
    window.OnCommand(cmd::Settings);
    EXPECT_TRUE(watch.Acted());
}

TEST_F(MainWindowUseTest, SettingsShowTheMemoryTakenThePrecisionAsWrittenAndRefuseNoDensity) {
    // 14 GB, past the list's end (its last size is 2 GB), as the program
    // derives it on a large machine.
    tvtest::WriteOptions({{"ProgramMemorySizeIndex32", "25"}, {"DencityGraph", "0.01"}});
    ShowDialog();
    const CLanguageItem* startLanguage = AppLanguage();
    const CLanguageItem* startDefault = AppDefLanguage();
    for (bool russian : {false, true}) {
        tvtest::UseLanguage(russian);
        WithSettingsDialog(*dialog, [&](OptionsDlg& options) {
            options.Tree()->setCurrentItem(options.TreeItem(8));
            auto* memory = tv::settings::ui::Control<QComboBox>(options.Page(8), 1124);
            ASSERT_NE(memory, nullptr);
            EXPECT_TRUE(memory->currentText().startsWith(QStringLiteral("14 "))) << memory->currentText().toStdString();
            tvtest::SaveScreenshot(options, russian ? QStringLiteral("use_settings_memory_ru")
                                                    : QStringLiteral("use_settings_memory_en"));
            options.Tree()->setCurrentItem(options.TreeItem(OptionsDlg::kOutputPage));
            auto* density = tv::settings::ui::Control<QLineEdit>(options.Page(OptionsDlg::kOutputPage), 1098);
            ASSERT_NE(density, nullptr);
            EXPECT_EQ(density->text(), QStringLiteral("0.01"));
            tvtest::SaveScreenshot(options, russian ? QStringLiteral("use_settings_output_ru")
                                                    : QStringLiteral("use_settings_output_en"));
        });
    }
    SetAppLanguages(startLanguage, startDefault);
    LangWindow optionTexts;
    optionTexts.LoadTexts(u"options", u"window");
    for (const QString& refused : {QStringLiteral("0"), QStringLiteral("-2"), QStringLiteral("abc")}) {
        boxes.Clear();
        QString pageName;
        WithSettingsDialog(*dialog, [&](OptionsDlg& options) {
            pageName = options.TreeItem(OptionsDlg::kOutputPage)->text(0);
            auto* density = tv::settings::ui::Control<QLineEdit>(options.Page(OptionsDlg::kOutputPage), 1098);
            density->setText(refused);
            options.OnButtonOK();
            EXPECT_TRUE(options.isVisible()) << refused.toStdString();
            EXPECT_TRUE(options.Page(OptionsDlg::kOutputPage)->isVisible());
        });
        ASSERT_EQ(boxes.Boxes().size(), 1u) << refused.toStdString();
        EXPECT_EQ(boxes.Boxes()[0].text, optionTexts.GetText(OptionsDlg::kTextDensityRefused));
        // Captioned with the page the field is on, not "Memory".
        EXPECT_FALSE(pageName.isEmpty());
        EXPECT_EQ(QString::fromStdU16String(boxes.Boxes()[0].caption), pageName);
        EXPECT_NE(boxes.Boxes()[0].caption, optionTexts.GetText(121));
        EXPECT_EQ(AppOptions().DencityGraph, 0.01);
    }
    WithSettingsDialog(*dialog, [&](OptionsDlg& options) {
        tv::settings::ui::Control<QLineEdit>(options.Page(OptionsDlg::kOutputPage), 1098)->setText(QStringLiteral("0.5"));
        options.OnButtonOK();
    });
    EXPECT_EQ(AppOptions().DencityGraph, 0.5);
    EXPECT_EQ(AppOptions().ProgramMemorySizeIndex32, 25);
}

}  // namespace

// ---- 8: every dialog's texts fit and are of the language in use --------------------------------

namespace dialogs {

bool HasCyrillic(const QString& text) {
    for (QChar c : text)
        if (c.unicode() >= 0x0400 && c.unicode() <= 0x04FF) return true;
    return false;
}

// What of root's visible texts is cut (wider than its control), and, in
// the English interface, what is written in Cyrillic.
QStringList TextFaults(QWidget& root, bool russian) {
    QStringList faults;
    auto check = [&](QWidget* widget, const QString& text, bool cut) {
        const QString name = widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                                             : widget->objectName();
        if (cut) faults << QStringLiteral("cut %1: \"%2\"").arg(name, text);
        if (!russian && HasCyrillic(text)) faults << QStringLiteral("Cyrillic %1: \"%2\"").arg(name, text);
    };
    if (!russian && HasCyrillic(root.windowTitle())) faults << QStringLiteral("Cyrillic title: ") + root.windowTitle();
    for (QWidget* widget : root.findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(&root)) continue;
        const QFontMetrics metrics = widget->fontMetrics();
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            if (label->text().isEmpty() || label->textFormat() == Qt::RichText) continue;
            const bool cut = !label->wordWrap() && label->pixmap().isNull() &&
                             metrics.horizontalAdvance(label->text()) > label->contentsRect().width();
            check(label, label->text(), cut);
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            if (button->text().isEmpty()) continue;
            check(button, button->text(), button->width() < button->sizeHint().width());
        } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
            check(group, group->title(), metrics.horizontalAdvance(group->title()) + 16 > group->width());
        } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            // (The default languages of the language dialog are each named
            // in its own language, whatever the interface's.)
            if (combo->objectName() == QStringLiteral("1077")) continue;
            for (int i = 0; i < combo->count(); ++i) check(combo, combo->itemText(i), false);
        } else if (auto* tree = qobject_cast<QTreeWidget*>(widget)) {
            for (QTreeWidgetItemIterator it(tree); *it; ++it) check(tree, (*it)->text(0), false);
            if (QTreeWidgetItem* header = tree->headerItem())
                for (int c = 0; c < tree->columnCount(); ++c) check(tree, header->text(c), false);
        }
    }
    return faults;
}

// Runs command on the main window; act(dialog) runs while its modal dialog
// is up, then the dialog is closed.
void WithModal(CTervalonDlg& window, int command, const std::function<void(QDialog&)>& act) {
    tvtest::ModalWatch watch = tvtest::WhenModal<QDialog>([&](QDialog& modal) {
        QApplication::processEvents();
        act(modal);
        modal.reject();
    });
    window.OnCommand(command);
    EXPECT_TRUE(watch.Acted()) << "command " << command;
}

}  // namespace dialogs

TEST_F(MainWindowUseTest, EveryDialogsTextsFitAndAreOfTheLanguageInUse) {
    ASSERT_TRUE(StartApp());
    const CLanguageItem* startLanguage = AppLanguage();
    const CLanguageItem* startDefault = AppDefLanguage();
    const struct {
        int command;
        const char* name;
    } modals[] = {
        {cmd::Languages, "languages"},        {cmd::About, "about"},
        {cmd::PerformanceTest, "performance"}, {cmd::GraphConstructor, "graph_constructor"},
        {cmd::GraphScale, "graph_scale"},     {cmd::DatabaseList, "database_list"},
        {cmd::Print, "print"},
    };
    for (bool russian : {false, true}) {
        // A main window of the language: its find and replace dialogs
        // live with it.
        tvtest::UseLanguage(russian);
        ShowDialog();
        dialog->OnCommand(cmd::New);
        const QString suffix = russian ? QStringLiteral("_ru") : QStringLiteral("_en");
        for (const auto& m : modals) {
            dialogs::WithModal(*dialog, m.command, [&](QDialog& shown) {
                tvtest::SaveScreenshot(shown, QStringLiteral("use_dialog_") + QString::fromLatin1(m.name) + suffix);
                const QStringList faults = dialogs::TextFaults(shown, russian);
                EXPECT_TRUE(faults.isEmpty()) << m.name << suffix.toStdString() << ": "
                                              << faults.join(QStringLiteral("; ")).toStdString();
                // The database list's columns share its width in thirds.
                if (auto* list = tv::settings::ui::Control<QTableWidget>(&shown, 1163)) {
                    for (int c = 0; c < 3; ++c)
                        EXPECT_GE(list->columnWidth(c), list->viewport()->width() / 3 - 20) << "column " << c;
                }
            });
        }
        // Every page of the settings.
        dialogs::WithModal(*dialog, cmd::Settings, [&](QDialog& shown) {
            auto& options = static_cast<OptionsDlg&>(shown);
            for (int page = 0; page < OptionsDlg::kPageCount; ++page) {
                options.Tree()->setCurrentItem(options.TreeItem(page));
                QApplication::processEvents();
                tvtest::SaveScreenshot(options, QStringLiteral("use_dialog_settings_%1").arg(page) + suffix);
                const QStringList faults = dialogs::TextFaults(options, russian);
                EXPECT_TRUE(faults.isEmpty()) << "settings page " << page << suffix.toStdString() << ": "
                                              << faults.join(QStringLiteral("; ")).toStdString();
            }
        });
        // The modeless find and replace dialogs.
        for (const auto& [command, id] : {std::pair{cmd::Find, 1063}, std::pair{cmd::Replace, 1064}}) {
            dialog->OnCommand(command);
            QApplication::processEvents();
            auto* shown = tv::settings::ui::Control<QDialog>(dialog.get(), id);
            if (!shown) {
                for (QWidget* top : QApplication::topLevelWidgets())
                    if (top->objectName() == QString::number(id) && top->isVisible()) shown = qobject_cast<QDialog*>(top);
            }
            ASSERT_NE(shown, nullptr) << id;
            tvtest::SaveScreenshot(*shown, QStringLiteral("use_dialog_%1").arg(id) + suffix);
            const QStringList faults = dialogs::TextFaults(*shown, russian);
            EXPECT_TRUE(faults.isEmpty()) << id << suffix.toStdString() << ": "
                                          << faults.join(QStringLiteral("; ")).toStdString();
            shown->close();
        }
    }
    SetAppLanguages(startLanguage, startDefault);
}

// ---- large scripts cost what the editor shows -------------------------------------------------

// A large script costs the editor what it shows, not what it holds: opened
// through File Open, a keystroke at the end of a 10 MB line of code or of a
// 1 MB comment line colours and measures the columns in view and reads the
// changed line once for its comments and quoted texts; a repaint without a
// change (the caret's blink) reads no line at all. Before, every paint
// coloured and measured the whole line, which kept a processor busy for
// minutes.
TEST_F(MainWindowUseTest, ALargeScriptCostsTheEditorWhatItShows) {
    ShowDialog();
    tvtest::QueuedFileDialogs files;
    tv::foundation::SetCommonDialogProvider(&files);
    tvtest::TempDir temp;
    std::string code;
    while (code.size() < 10000000) code += "x = x + sin(y) * 2; ";
    std::string comment = "// ";
    while (comment.size() < 1000000) comment += "the rest is comment ";
    struct Case {
        const char* name;
        std::string text;
        QColor shown;   // a colour the end of the line shows
        QColor absent;  // one it does not
    };
    const Case cases[] = {
        {"code_10mb", code + "\r\nprint(x);\r\n", QColor(128, 0, 255), QColor(0, 128, 0)},
        {"comment_1mb", comment + "\r\nprint(1);\r\n", QColor(0, 128, 0), QColor(128, 0, 255)},
    };
    for (const Case& c : cases) {
        const std::filesystem::path path = temp.path() / (std::string(c.name) + ".tvnscr");
        tvtest::WriteFileBytes(path, c.text);
        files.openAnswers.push_back(path);
        dialog->OnCommand(cmd::Open);
        ExtEdit* editor = Pane()->ActiveEditor();
        ASSERT_NE(editor, nullptr);
        const int32_t length = editor->Document().Line(0).length;
        ASSERT_EQ(static_cast<size_t>(length), c.text.size() - std::string_view(c.text).substr(length).size());
        editor->setFocus();
        QTest::keyClick(editor, Qt::Key_End);
        QApplication::processEvents();

        // One keystroke and the paint that shows it.
        editor->ResetPaintWork();
        QTest::keyClick(editor, Qt::Key_A);
        ASSERT_TRUE(tvtest::WaitUntil([&] { return editor->Work().linesColoured > 0; })) << c.name;
        const CUltraPadWnd::PaintWork work = editor->Work();
        EXPECT_EQ(editor->Document().LineText(0).back(), u'a') << c.name;
        const int64_t lines = editor->viewport()->height() / editor->LineHeight() + 1;
        const int64_t columns = editor->viewport()->width() / editor->CharWidth() + 2;
        EXPECT_LE(work.linesColoured, 2 * lines) << c.name;
        EXPECT_LE(work.charactersColoured, 2 * lines * columns) << c.name;
        EXPECT_LE(work.charactersMeasured, 20000) << c.name;
        EXPECT_LE(work.charactersScanned, length + 1) << c.name;

        // A repaint without a change.
        editor->ResetPaintWork();
        editor->viewport()->repaint();
        EXPECT_EQ(editor->Work().charactersScanned, 0) << c.name;
        EXPECT_LE(editor->Work().charactersMeasured, 5000) << c.name;

        // The end of the line, as coloured as it would be in a short line.
        const QImage image = editor->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        auto pixels = [&](const QColor& colour) {
            int n = 0;
            for (int y = 0; y < editor->LineHeight(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (image.pixelColor(x, y) == colour) ++n;
            return n;
        };
        EXPECT_GT(pixels(c.shown), 20) << c.name;
        EXPECT_EQ(pixels(c.absent), 0) << c.name;
        tvtest::SaveScreenshot(*dialog, QStringLiteral("use_large_script_%1").arg(QLatin1String(c.name)));
    }
    tv::foundation::SetCommonDialogProvider(nullptr);
}
