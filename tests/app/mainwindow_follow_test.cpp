// The main window keeps up with what the user changes while it runs: the
// digit base changed in the settings (the logarithm and every function
// that uses e or pi answer in the new base and after going back), a script
// opened again (its tab comes forward), the file commands after the last
// tab closes, Replace all and Undo back to the saved text. Each case works
// through the real main window and saves a grab under build/screenshots.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTest>
#include <QTableWidget>
#include <QTimer>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/about/aboutdlg.h"
#include "app/calculator/calculatorpane.h"
#include "app/commandids.h"
#include "app/editor/extedit.h"
#include "app/editor/openfilespane.h"
#include "app/files/scriptfiles.h"
#include "app/find/finddlg.h"
#include "app/find/findreplace.h"
#include "app/helpwindow/helpwindow.h"
#include "app/maintab1.h"
#include "app/maintab3.h"
#include "app/monitor/executionmonitor.h"
#include "app/qtbridges.h"
#include "databases/ui/datagrid.h"
#include "databases/ui/tableviewer.h"
#include "app_fixture.h"
#include "commands/commands_fixture.h"
#include "help_examples.h"
#include "qt_test_support.h"
#include "script/scriptrun.h"
#include "platform/registrystore.h"
#include "settings/languageitem.h"
#include "settings/optionscontainer.h"
#include "settings/systemreasons.h"
#include "settings/ui/controltexts.h"
#include "settings/ui/optionsdlg.h"
#include "settings/ui/optionspages.h"

namespace {

namespace cmd = tv::app::cmd;
namespace fs = std::filesystem;
namespace mb = tv::platform::mb;
using namespace WindowClassesInterface;

class MainWindowFollowTest : public tvtest::AppFixture {
protected:
    void TearDown() override {
        EXPECT_TRUE(EndAnyRun()) << "a run outlived its test";
        tv::foundation::SetCommonDialogProvider(nullptr);
        AppFixture::TearDown();
    }
    void ShowDialog() { AppFixture::ShowDialog(&boxes); }
    // A start of the program in that language (a new one after any before).
    void StartIn(bool russian) {
        dialog.reset();
        app.reset();
        tv::platform::RegistryStore::Instance().SetValue(
            tv::platform::RegRoot::CurrentUser, "Software\\Tervalon", "LanguageFile",
            tv::platform::RegValue::FromString(russian ? "russian.xml" : "english.xml"));
        ShowDialog();
    }
    // The main window with file dialogs that answer from files' queues.
    void ShowDialogWithFileDialogs() {
        ShowDialog();
        // After the start-up, which installs the program's own dialogs.
        tv::foundation::SetCommonDialogProvider(&files);
    }
    // File, Open answered with path.
    void Open(const fs::path& path) {
        files.openAnswers.push_back(path);
        dialog->OnCommand(cmd::Open);
    }
    CListOpenFilesDlg* Pane() const { return dialog->ScriptsPage()->OpenFiles(); }
    ExecutionMonitor& Monitor() { return *dialog->ScriptsPage()->Monitor(); }
    // Run, then the run's end as the window handles it. The report's lines.
    std::vector<std::string> RunToEnd() {
        EXPECT_TRUE(RunUntilEnded());
        Monitor().FlushReport();
        std::vector<std::string> lines;
        std::istringstream report(Monitor().ReportText().toStdString());
        for (std::string line; std::getline(report, line);) {
            while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
            lines.push_back(line);
        }
        return lines;
    }
    // Service, Settings: the extreme-number type chosen on the Constants
    // page (the question about it answered Yes), then OK.
    void ChooseDigitType(int type) {
        tvtest::ModalWatch watch = tvtest::WhenModal<OptionsDlg>([&](OptionsDlg& shown) {
            OptionsDlg* options = &shown;
            options->Tree()->setCurrentItem(options->TreeItem(0));
            auto* types = tv::settings::ui::Control<QComboBox>(options->Page(0), 1120);
            ASSERT_NE(types, nullptr);
            // Chosen from the keyboard as a user does; each type other than
            // the first asks first.
            boxes.SetAnswer(mb::IdYes);
            types->setFocus();
            QTest::keyClick(types, Qt::Key_Home);
            for (int i = 0; i < type; ++i) QTest::keyClick(types, Qt::Key_Down);
            boxes.SetAnswer(0);
            EXPECT_EQ(types->currentIndex(), type);
            tvtest::SaveScreenshot(*options, QStringLiteral("follow_settings_type_%1").arg(type));
            options->OnButtonOK();
        });
        dialog->OnCommand(cmd::Settings);
        ASSERT_TRUE(watch.Acted());
        ASSERT_EQ(AppOptions().TypeNumber, type);
    }

    tvtest::QueuedFileDialogs files;
};

// ---- the digit base changed while the program runs ---------------------------------------------

// Functions that use e (ln, the inverse hyperbolic functions, exp, sinh),
// pi and e themselves, and others beside them, one value a line; and what
// bc -l gives for each.
constexpr const char* kFunctionsScript =
    "print(ln(5));\nprint(ln(toextnumber(5)));\nprint(arcsinh(1));\nprint(lg(100));\nprint(log(8, 2));\n"
    "print(exp(1));\nprint(exp(toextnumber(2)));\nprint(arccosh(2));\nprint(arctanh(0.5));\n"
    "print(ln(toextnumber(10) ^ 30));\nprint(rad(2, 3));\nprint(sinh(toextnumber(1)));\n"
    "print(e + toextnumber(1));\nprint(pi * toextnumber(2));\nprint(ln(e));\n";
const std::vector<std::string> kFunctionsBc = {
    "l(5)", "l(5)",   "l(1+sqrt(2))", "2",       "3",           "e(1)", "e(2)", "l(2+sqrt(3))",
    "l(3)/2", "30*l(10)", "e(l(2)/3)", "(e(1)-e(-1))/2", "e(1)+1", "8*a(1)", "1"};

// Each value is its bc expression's value to within 2 units of the 20th
// decimal (the output shows 20 digits after the point, cut).
void ExpectNearBc(const std::vector<std::string>& values, const std::vector<std::string>& refs) {
    ASSERT_GE(values.size(), refs.size());
    std::string program = "scale=40\ndefine m(x) {\n  if (x < 0) return (-x)\n  return (x)\n}\n";
    static const std::regex number("-?[0-9]+(\\.[0-9]+)?");
    for (size_t i = 0; i < refs.size(); ++i) {
        // A call that gives no value prints nothing.
        ASSERT_TRUE(std::regex_match(values[i], number)) << "line " << i + 1 << " reads \"" << values[i]
                                                         << "\" for " << refs[i];
        program += "m((" + values[i] + ") - (" + refs[i] + ")) < 2*10^-20\n";
    }
    tvtest::TempDir dir;
    tvtest::WriteFileBytes(dir.path() / "check.bc", program + "quit\n");
    bool ok = false;
    std::istringstream answers(tvtest::RunCommand("bc -l '" + (dir.path() / "check.bc").string() + "'", &ok));
    ASSERT_TRUE(ok);
    size_t n = 0;
    for (std::string a; std::getline(answers, a) && n < refs.size(); ++n)
        EXPECT_EQ(a, "1") << values[n] << " is not " << refs[n];
    EXPECT_EQ(n, refs.size());
}

TEST_F(MainWindowFollowTest, TheLogarithmAndTheFunctionsOfEFollowAChangeOfTheDigitBase) {
    // pi and e read as extreme numbers, so that their own digits count.
    tvtest::WriteOptions({{"ViewConstAsExtnum", "1"}});
    ShowDialog();
    const int tab = Pane()->AddFile(QStringLiteral("base.tvnscr"), QString());
    Pane()->SetFileText(QString::fromLatin1(kFunctionsScript), tab);
    {
        SCOPED_TRACE("decimal at start-up");
        ExpectNearBc(RunToEnd(), kFunctionsBc);
    }
    CalculatorPane* calc = dialog->CalculatorPage()->Calculator();
    ASSERT_NE(calc, nullptr);
    // Hexadecimal, base 65536, base 256, base 2^32 and back to decimal.
    for (int type : {1, 3, 2, 4, 0}) {
        SCOPED_TRACE("digit type " + std::to_string(type));
        ChooseDigitType(type);
        boxes.Clear();
        // The calculator first: it follows the settings before any run.
        QTest::mouseClick(dialog->PageButton(2), Qt::LeftButton);
        calc->FormulaEdit()->setFocus();
        calc->FormulaEdit()->setText(QStringLiteral("ln(11)"));
        QTest::keyClick(calc->FormulaEdit(), Qt::Key_Return);
        ASSERT_TRUE(tvtest::WaitUntil([&] { return !calc->Working(); }));
        tvtest::SaveScreenshot(*dialog, QStringLiteral("follow_base_calculator_%1").arg(type));
        ExpectNearBc({calc->ResultEdit()->toPlainText().toStdString()}, {"l(11)"});
        QTest::mouseClick(dialog->PageButton(0), Qt::LeftButton);
        ExpectNearBc(RunToEnd(), kFunctionsBc);
        // No warning, no box: every call gave its value.
        EXPECT_TRUE(boxes.Boxes().empty()) << tvtest::Utf8(boxes.Boxes()[0].text);
        tvtest::SaveScreenshot(*dialog, QStringLiteral("follow_base_report_%1").arg(type));
    }
}

}  // namespace

namespace {

// ---- the help window's history -------------------------------------------------------------------

TEST_F(MainWindowFollowTest, ForwardAfterBackInTheHelpLandsOnTheEntry) {
    ShowDialog();
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    QTest::keyClick(dialog.get(), Qt::Key_F1);
    HelpWindow* help = dialog->HelpWindowIfMade();
    ASSERT_NE(help, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(help));
    QTextBrowser* browser = help->Browser();
    auto shows = [&](const QString& text) {
        const QTextCursor found = browser->document()->find(text, 0, QTextDocument::FindCaseSensitively);
        if (found.isNull()) return false;
        const QRect box = browser->cursorRect(found);
        return box.top() >= 0 && box.bottom() <= browser->viewport()->height();
    };
    // A built-in's name in the contents leads to its entry.
    const QTextCursor link = browser->document()->find(QStringLiteral("median"), 0, QTextDocument::FindCaseSensitively);
    ASSERT_FALSE(link.isNull());
    QTextCursor middle(link);
    middle.setPosition((link.selectionStart() + link.selectionEnd()) / 2);
    QTest::mouseClick(browser->viewport(), Qt::LeftButton, {}, browser->cursorRect(middle).center());
    QApplication::processEvents();
    ASSERT_EQ(browser->source().fragment(), QStringLiteral("median"));
    ASSERT_TRUE(shows(QStringLiteral("median(a, b, c)")));
    const int entry = browser->verticalScrollBar()->value();
    ASSERT_GT(entry, 0);
    // Back: the contents at the top, as the reader left them.
    help->BackAction()->trigger();
    EXPECT_TRUE(browser->source().fragment().isEmpty());
    EXPECT_EQ(browser->verticalScrollBar()->value(), 0);
    // Forward: the entry again, not the contents.
    help->ForwardAction()->trigger();
    EXPECT_EQ(browser->source().fragment(), QStringLiteral("median"));
    EXPECT_EQ(browser->verticalScrollBar()->value(), entry);
    EXPECT_TRUE(shows(QStringLiteral("median(a, b, c)")));
    tvtest::SaveScreenshot(*help, QStringLiteral("follow_help_forward"));
}

}  // namespace

namespace {

// ---- a script that a tab holds, opened again ---------------------------------------------------------

TEST_F(MainWindowFollowTest, OpeningAScriptATabHoldsBringsThatTabForward) {
    tvtest::TempDir dir;
    const fs::path first = dir.path() / "first.tvnscr";
    const fs::path second = dir.path() / "second.tvnscr";
    tvtest::WriteFileBytes(first, "x = 1;\r\n");
    tvtest::WriteFileBytes(second, "y = 2;\r\n");
    fs::create_symlink(first, dir.path() / "link.tvnscr");
    ShowDialogWithFileDialogs();

    Open(first);
    ASSERT_EQ(Pane()->GetFileCount(), 1);
    // An edit not saved yet.
    ExtEdit* editor = Pane()->Editor(0);
    editor->setFocus();
    editor->SetCaretOffset(0);
    QTest::keyClicks(editor, QStringLiteral("z = 3; "));
    ASSERT_TRUE(Pane()->IsModified(0));
    const std::u16string edited = editor->Text();
    Open(second);
    ASSERT_EQ(Pane()->GetFileCount(), 2);
    ASSERT_EQ(Pane()->ActiveIndex(), 1);

    // File, Open; the recent file; the command line; another spelling of
    // the same file: each brings the first tab forward with its edit, and
    // no tab holds the text on disk beside it.
    const std::vector<std::pair<std::string, std::function<void()>>> ways = {
        {"File, Open", [&] { Open(first); }},
        {"recent files", [&] { dialog->OpenRecentFile(0); }},
        {"command line", [&] { dialog->FileCommands()->OpenStartupScript(first.u16string()); }},
        {"a link to it", [&] { Open(dir.path() / "link.tvnscr"); }},
        {"a path with dots", [&] { Open(dir.path() / "." / "first.tvnscr"); }},
    };
    for (const auto& [what, open] : ways) {
        SCOPED_TRACE(what);
        Pane()->SelectFile(1);
        open();
        EXPECT_EQ(Pane()->GetFileCount(), 2);
        EXPECT_EQ(Pane()->ActiveIndex(), 0);
        EXPECT_EQ(Pane()->ActiveEditor()->Text(), edited);
        EXPECT_TRUE(Pane()->IsModified(0));
        EXPECT_TRUE(dialog->windowTitle().startsWith(QStringLiteral("first.tvnscr - ")))
            << dialog->windowTitle().toStdString();
    }
    EXPECT_TRUE(boxes.Boxes().empty());
    tvtest::SaveScreenshot(*dialog, QStringLiteral("follow_open_again"));
}

// ---- the file commands follow whether a tab exists ---------------------------------------------------

TEST_F(MainWindowFollowTest, TheFileCommandsAreOfferedExactlyWhileATabExists) {
    tvtest::TempDir dir;
    ShowDialogWithFileDialogs();
    const int fileCommands[] = {cmd::Save, cmd::SaveAs, cmd::SaveAll, cmd::Close, cmd::CloseAll, cmd::Print,
                                cmd::ToolSave};
    auto offered = [&](bool expected, const char* when) {
        for (int id : fileCommands) EXPECT_EQ(dialog->Command(id)->isEnabled(), expected) << when << ": " << id;
    };
    offered(false, "start-up");
    dialog->OnCommand(cmd::New);
    offered(true, "New");
    dialog->OnCommand(cmd::New);
    dialog->OnCommand(cmd::Close);
    offered(true, "one of two tabs closed");
    dialog->OnCommand(cmd::Close);
    offered(false, "the last tab closed");
    tvtest::SaveScreenshot(*dialog, QStringLiteral("follow_file_commands_closed"));
    const fs::path script = dir.path() / "s.tvnscr";
    tvtest::WriteFileBytes(script, "print(1);\r\n");
    Open(script);
    offered(true, "Open");
    dialog->OnCommand(cmd::New);
    dialog->OnCommand(cmd::CloseAll);
    offered(false, "Close all");
    // The shortcut of Save does nothing then, and asks nothing.
    const size_t asked = files.calls.size();
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    QTest::keyClick(dialog.get(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(files.calls.size(), asked);
    EXPECT_TRUE(boxes.Boxes().empty());
}

// ---- Replace all, Undo, and the text as saved ---------------------------------------------------------

TEST_F(MainWindowFollowTest, ReplaceAllIsOneUndoStepAndUndoBackToTheSavedTextIsUnchanged) {
    tvtest::TempDir dir;
    const fs::path script = dir.path() / "replace.tvnscr";
    const std::u16string saved = u"a = one + one;\r\nb = one * 2;\r\n";
    tvtest::WriteFileBytes(script, QString::fromStdU16String(saved).toStdString());
    ShowDialogWithFileDialogs();
    Open(script);
    ASSERT_EQ(Pane()->GetFileCount(), 1);
    ExtEdit* editor = Pane()->ActiveEditor();
    ASSERT_FALSE(Pane()->IsModified(0));

    dialog->OnCommand(cmd::ToolReplace);
    CReplaceDlg* replace = dialog->FindReplace()->ReplaceDialog();
    ASSERT_NE(replace, nullptr);
    replace->SearchEdit()->setText(QStringLiteral("one"));
    replace->ReplaceEdit()->setText(QStringLiteral("eleven"));
    tvtest::Find<QPushButton>(replace, 1065)->click();
    const std::u16string replaced = u"a = eleven + eleven;\r\nb = eleven * 2;\r\n";
    ASSERT_TRUE(tvtest::WaitUntil([&] { return editor->Text() == replaced; }));
    ASSERT_TRUE(tvtest::WaitUntil([&] { return boxes.Boxes().size() == 1u; }));
    EXPECT_TRUE(Pane()->IsModified(0));
    tvtest::Find<QPushButton>(replace, 2)->click();

    // One Undo takes every replacement back, and the text is the file's
    // again: nothing to save.
    ASSERT_TRUE(tvtest::WaitUntil([&] { return dialog->Command(cmd::Undo)->isEnabled(); }));
    dialog->OnCommand(cmd::Undo);
    EXPECT_EQ(editor->Text(), saved);
    EXPECT_FALSE(Pane()->IsModified(0));
    EXPECT_FALSE(dialog->Command(cmd::Undo)->isEnabled());
    tvtest::SaveScreenshot(*dialog, QStringLiteral("follow_replace_all_undone"));
    // Redo puts them all back in one step.
    dialog->OnCommand(cmd::Redo);
    EXPECT_EQ(editor->Text(), replaced);
    EXPECT_TRUE(Pane()->IsModified(0));
    EXPECT_FALSE(dialog->Command(cmd::Redo)->isEnabled());
    dialog->OnCommand(cmd::Undo);
    EXPECT_EQ(editor->Text(), saved);

    // Typed, moved about, undone: unchanged again; Close asks nothing.
    editor->setFocus();
    editor->SetCaretOffset(0);
    QTest::keyClicks(editor, QStringLiteral("zz"));
    QTest::keyClick(editor, Qt::Key_Right);
    EXPECT_TRUE(Pane()->IsModified(0));
    // The word typed is one step; the caret move none.
    dialog->OnCommand(cmd::Undo);
    EXPECT_FALSE(dialog->Command(cmd::Undo)->isEnabled());
    EXPECT_EQ(editor->Text(), saved);
    EXPECT_FALSE(Pane()->IsModified(0));
    // Saved with a change, the older text is a change again.
    QTest::keyClicks(editor, QStringLiteral("q"));
    dialog->OnCommand(cmd::Save);
    EXPECT_FALSE(Pane()->IsModified(0));
    dialog->OnCommand(cmd::Undo);
    EXPECT_TRUE(Pane()->IsModified(0));
    dialog->OnCommand(cmd::Redo);
    EXPECT_FALSE(Pane()->IsModified(0));
    boxes.Clear();
    dialog->OnCommand(cmd::Close);
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(Pane()->GetFileCount(), 0);
}

}  // namespace

namespace {

// ---- a failed run started from the graph page -----------------------------------------------------------

TEST_F(MainWindowFollowTest, AFailedRunFromTheGraphPageBringsTheReportForward) {
    ShowDialog();
    const int tab = Pane()->AddFile(QStringLiteral("fails.tvnscr"), QString());
    Pane()->SetFileText(QStringLiteral("print(\"start\");\nx = sin(1, 2);\n"), tab);
    Monitor().SetView(1);  // the variables in front
    for (int page : {1, 2}) {
        SCOPED_TRACE("page " + std::to_string(page));
        QTest::mouseClick(dialog->PageButton(page), Qt::LeftButton);
        ASSERT_EQ(dialog->PageHost()->ShownPage(), page);
        boxes.Clear();
        // F5 from that page, as a user starts it.
        dialog->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
        const int ends = RunEnds();
        QTest::keyClick(dialog.get(), Qt::Key_F5);
        ASSERT_TRUE(WaitRunEnds(ends + 1));
        ASSERT_TRUE(tvtest::WaitUntil([&] { return !boxes.Boxes().empty(); }));
        EXPECT_EQ(dialog->PageHost()->ShownPage(), 0);
        EXPECT_TRUE(Monitor().Report()->isVisible());
        EXPECT_TRUE(Monitor().ReportText().contains(QStringLiteral("Error(line 2 function sin)")))
            << Monitor().ReportText().toStdString();
        EXPECT_EQ(boxes.Boxes().size(), 1u);
    }
    tvtest::SaveScreenshot(*dialog, QStringLiteral("follow_failed_run_from_graph"));
    // A run without errors leaves the page where it is.
    Pane()->SetFileText(QStringLiteral("print(1);\n"), tab);
    QTest::mouseClick(dialog->PageButton(1), Qt::LeftButton);
    RunToEnd();
    EXPECT_EQ(dialog->PageHost()->ShownPage(), 1);
}

// ---- the About box and a database's refusal in Russian --------------------------------------------------

TEST_F(MainWindowFollowTest, TheAboutBoxAndADatabasesRefusalSpeakTheInterfacesLanguage) {
    // A linked workbook whose file is not there.
    tvtest::TempDir dir;
    const fs::path missing = dir.path() / "gone.xlsx";
    for (bool russian : {false, true}) {
        SCOPED_TRACE(russian ? "Russian" : "English");
        const fs::path databases = tv::platform::UserDataFolder() / "databases";
        fs::create_directories(databases);
        tvtest::WriteFileBytes(databases / "gone.tvdml", tvtest::LinkedWorkbookDescription("gone", missing));
        StartIn(russian);
        const QString version = QString::fromStdU16String(CAboutDlg::GetVersionText());
        tvtest::ModalWatch watch = tvtest::WhenModal<CAboutDlg>([&](CAboutDlg& shown) {
            CAboutDlg* about = &shown;
            const QString line = tvtest::Find<QLabel>(about, CAboutDlg::kVersionId)->text();
            EXPECT_EQ(line, russian ? QStringLiteral("Tervalon, версия ") + version
                                    : QStringLiteral("Tervalon Version ") + version);
            EXPECT_EQ(tvtest::Find<QPushButton>(about, 1)->text(), russian ? QStringLiteral("ОК") : QStringLiteral("OK"));
            tvtest::SaveScreenshot(*about, QStringLiteral("follow_about_%1").arg(russian ? "ru" : "en"));
            about->accept();
        });
        dialog->OnCommand(cmd::About);
        EXPECT_TRUE(watch.Acted());

        // The refusal ends with the system's reason in the same language.
        const int tab = Pane()->AddFile(QStringLiteral("gone.tvnscr"), QString());
        Pane()->SetFileText(QStringLiteral("db = opendb(\"gone\");\n"), tab);
        boxes.Clear();
        RunToEnd();
        const QString report = Monitor().ReportText();
        const QString reason = QString::fromStdU16String(SystemReasonText(ENOENT));
        EXPECT_EQ(reason, russian ? QStringLiteral("Нет такого файла или каталога")
                                  : QStringLiteral("No such file or directory"));
        QString refusal;
        for (const QString& line : report.split(QLatin1Char('\n')))
            if (line.contains(QStringLiteral("opendb"))) refusal = line.trimmed();
        EXPECT_TRUE(refusal.contains(QString::fromStdString(missing.string()))) << refusal.toStdString();
        EXPECT_TRUE(refusal.endsWith(reason)) << refusal.toStdString();
        if (russian) {
            // No English word but the program's and the names of the script.
            static const QRegularExpression word(QStringLiteral("[A-Za-z]{2,}"));
            QString words = refusal;
            words.remove(QString::fromStdString(missing.string()));
            for (auto it = word.globalMatch(words); it.hasNext();) {
                const QString w = it.next().captured();
                EXPECT_TRUE(w == QStringLiteral("opendb") || w == QStringLiteral("gone")) << w.toStdString();
            }
        }
        tvtest::SaveScreenshot(*dialog, QStringLiteral("follow_refusal_%1").arg(russian ? "ru" : "en"));
    }
}

}  // namespace

namespace {

// ---- the database list: a workbook's rows, and arrays in the viewer ----------------------------------------

void DoubleClick(QWidget* widget, const QPoint& position) {
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, position);
    QTest::mouseDClick(widget, Qt::LeftButton, Qt::NoModifier, position);
    QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, position);
}

// Selects the row of the table widget whose first column reads name.
bool SelectRow(QTableWidget& list, const QString& name) {
    for (int row = 0; row < list.rowCount(); ++row)
        if (list.item(row, 0) && list.item(row, 0)->text() == name) {
            list.selectRow(row);
            list.setCurrentCell(row, 0);
            return true;
        }
    return false;
}

// Service, Database list: the database's Tables dialog with its table
// selected; seen(tables) runs there; then View, and viewed(viewer) runs in
// the viewer before it closes.
void ViewTable(CTervalonDlg& window, const QString& database, const QString& table,
               const std::function<void(QWidget&)>& seen, const std::function<void(DBTableDlg&)>& viewed) {
    bool reached = false;
    tvtest::ModalWatch listWatch(QStringLiteral("197"), [&](QWidget& list) {
        auto* databases = tvtest::Find<QTableWidget>(&list, 1163);
        if (!databases || !SelectRow(*databases, database)) {
            ADD_FAILURE() << "no database " << database.toStdString();
            static_cast<QDialog&>(list).reject();
            return;
        }
        tvtest::ModalWatch tablesWatch(QStringLiteral("212"), [&](QWidget& tables) {
            auto* names = tvtest::Find<QTableWidget>(&tables, 1172);
            if (!names || !SelectRow(*names, table)) {
                ADD_FAILURE() << "no table " << table.toStdString();
                static_cast<QDialog&>(tables).reject();
                return;
            }
            seen(tables);
            tvtest::ModalWatch viewerWatch(QStringLiteral("216"), [&](QWidget& viewer) {
                reached = true;
                viewed(static_cast<DBTableDlg&>(viewer));
                static_cast<QDialog&>(viewer).accept();
                QTimer::singleShot(0, &tables, [&tables] { static_cast<QDialog&>(tables).reject(); });
            });
            tvtest::Find<QPushButton>(&tables, 1177)->click();
        });
        tvtest::Find<QPushButton>(&list, 1123)->click();
        QTimer::singleShot(0, &list, [&list] { static_cast<QDialog&>(list).reject(); });
    });
    window.OnCommand(cmd::DatabaseList);
    EXPECT_TRUE(reached);
}

QString CellText(tv::databases::ui::CDataGrid& grid, int row, int column) {
    QString text;
    grid.GetCellText(row, column, &text);
    return text;
}

TEST_F(MainWindowFollowTest, TheDatabaseListSaysWhatAScriptSeesOfASheetAndNamesArraysInTheLanguage) {
    tvtest::TempDir dir;
    // A workbook from another program: the header row and three rows.
    const fs::path book = dir.path() / "sheets.xls";
    ASSERT_TRUE(tvtest::WriteGuideWorkbook(book));
    const fs::path databases = tv::platform::UserDataFolder() / "databases";
    fs::create_directories(databases);
    tvtest::WriteFileBytes(databases / "sheets.tvdml", tvtest::LinkedWorkbookDescription("sheets", book));
    // An internal database whose table holds an array and a coordinate array.
    tvtest::WriteFileBytes(databases / "cells.tvdml",
                           "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<dboptions version=\"1.0\"><type "
                           "value=\"file\"/><stream name=\"cells\"/><file value=\"cells\"/></dboptions>\n");
    tvtest::WriteFileBytes(databases / "cells.tvfdb", std::string("\x02\x05\x00" "cells" "\x01\x00", 10));

    for (bool russian : {false, true}) {
        SCOPED_TRACE(russian ? "Russian" : "English");
        StartIn(russian);
        const char* suffix = russian ? "ru" : "en";
        // What a script sees of the sheet.
        const int tab = Pane()->AddFile(QStringLiteral("sheet.tvnscr"), QString());
        Pane()->SetFileText(QStringLiteral("t = opentable(opendb(\"sheets\"), \"fruit\");\n"
                                           "print(countrowdb(t));\n"
                                           "dbmovefirst(t); print(readfromdb(t, \"name\"));\n"
                                           "dbseek(t, 1); print(readfromdb(t, \"name\"));\n"),
                            tab);
        EXPECT_EQ(RunToEnd(), (std::vector<std::string>{"4", "name", "apple"}));
        if (!russian) {
            Pane()->SetFileText(
                QStringLiteral("db = opendb(\"cells\");\n"
                               "t = createtabledb(db, \"cells\", (\"name\", \"data\"));\n"
                               "addrowdb(t); savetodb(t, \"name\", \"array\");\n"
                               "m = creatematrix(); setmatrixsize(m, 2, 3); savetodb(t, \"data\", m);\n"
                               "n = creatematrix(); n[0] = 1; n[1] = 4; n[2] = 9;\n"
                               "addrowdb(t); dbmovenext(t); savetodb(t, \"name\", \"points\");\n"
                               "savetodb(t, \"data\", convertmatrix(n, 0, 3));\n"
                               "print(updatedb(db));\n"),
                tab);
            ASSERT_EQ(RunToEnd(), (std::vector<std::string>{"1"}));
        }

        LangWindow texts;
        texts.LoadTexts(u"dbtables");
        ViewTable(
            *dialog, QStringLiteral("sheets"), QStringLiteral("fruit"),
            [&](QWidget& tables) {
                // The count a script gets, and a line that says why.
                auto* names = tvtest::Find<QTableWidget>(&tables, 1172);
                EXPECT_EQ(names->item(0, 1)->text(), QStringLiteral("4/3"));
                auto* note = tables.findChild<QLabel*>(QStringLiteral("sheetRowsNote"));
                ASSERT_NE(note, nullptr);
                EXPECT_TRUE(note->isVisible());
                EXPECT_EQ(note->text(), tv::settings::ui::DisplayText(texts.GetText(32)));
                EXPECT_EQ(names->item(0, 1)->toolTip(), note->text());
                tvtest::SaveScreenshot(tables, QStringLiteral("follow_sheet_tables_%1").arg(suffix));
            },
            [&](DBTableDlg& viewer) {
                // The first row heads the columns above the three rows of data.
                tv::databases::ui::CDataGrid& grid = viewer.Grid();
                EXPECT_EQ(grid.ColumnName(0), QStringLiteral("name"));
                EXPECT_EQ(grid.GetRowCount(), 3);
                EXPECT_EQ(CellText(grid, 0, 0), QStringLiteral("apple"));
                tvtest::SaveScreenshot(viewer, QStringLiteral("follow_sheet_viewer_%1").arg(suffix));
            });

        // An internal database's tables: no such line.
        ViewTable(
            *dialog, QStringLiteral("cells"), QStringLiteral("cells"),
            [&](QWidget& tables) {
                auto* note = tables.findChild<QLabel*>(QStringLiteral("sheetRowsNote"));
                ASSERT_NE(note, nullptr);
                EXPECT_FALSE(note->isVisible());
            },
            [&](DBTableDlg& viewer) {
                tv::databases::ui::CDataGrid& grid = viewer.Grid();
                ASSERT_EQ(grid.GetRowCount(), 2);
                EXPECT_EQ(CellText(grid, 0, 1),
                          russian ? QStringLiteral("Массив размерностью (2)\r\nРазмеры массива: {2, 3}")
                                  : QStringLiteral("Array of dimension (2)\r\nSizes of the array: {2, 3}"));
                EXPECT_EQ(CellText(grid, 1, 1),
                          russian ? QStringLiteral("Массив координат\r\nКоличество координат: 3")
                                  : QStringLiteral("Array of coordinates\r\nNumber of coordinates: 3"));
                tvtest::SaveScreenshot(viewer, QStringLiteral("follow_cells_viewer_%1").arg(suffix));
                // The coordinate array's own viewer, from a double click.
                tvtest::ModalWatch innerWatch(QStringLiteral("216"), [&](QWidget& inner) {
                    tv::databases::ui::CDataGrid& points = static_cast<DBTableDlg&>(inner).Grid();
                    EXPECT_EQ(points.ColumnName(0), russian ? QStringLiteral("Координата X") : QStringLiteral("Coordinate X"));
                    EXPECT_EQ(points.ColumnName(1), russian ? QStringLiteral("Координата Y") : QStringLiteral("Coordinate Y"));
                    EXPECT_EQ(points.GetRowCount(), 3);
                    tvtest::SaveScreenshot(inner, QStringLiteral("follow_coordinates_viewer_%1").arg(suffix));
                    static_cast<QDialog&>(inner).accept();
                }, &viewer);
                auto* window = grid.Window();
                window->EnsureVisible(1, 1);
                DoubleClick(window->viewport(), window->CellRect(1, 1).center());
                EXPECT_TRUE(innerWatch.Acted());
            });

        // The help says the same, with its example, in the language in use.
        dialog->OnCommand(cmd::Help);
        HelpWindow* help = dialog->HelpWindowIfMade();
        ASSERT_NE(help, nullptr);
        QUrl workbooks = help->Browser()->source();
        workbooks.setFragment(QStringLiteral("workbooks"));
        help->Browser()->setSource(workbooks);
        const QString page = help->Browser()->toPlainText();
        EXPECT_TRUE(page.contains(QStringLiteral("dbseek(t, 3); print(readfromdb(t, \"name\"), \" \", readfromdb(t, \"stock\"));")));
        EXPECT_TRUE(page.contains(russian ? QStringLiteral("строка 0 таблицы") : QStringLiteral("row 0 of the table")));
        tvtest::SaveScreenshot(*help, QStringLiteral("follow_help_workbooks_%1").arg(suffix));
        help->close();
    }
}

}  // namespace
