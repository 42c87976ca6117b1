// The main window walked as a new user meets it: errors of included files
// that lead into the right file, and the layout and small traps of the
// scripts page (splitter, tab strip arrows, Replace all, the script font,
// Undo without tabs, the report after a failed run, the language restart).
// Each case works through the real main window and saves a grab under
// build/screenshots.
#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QApplication>
#include <QDialog>
#include <QFontInfo>
#include <QImage>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QSplitterHandle>
#include <QTest>
#include <QTextBlock>
#include <QTableWidget>
#include <QTimer>

#include <filesystem>

#include "app/commandids.h"
#include "app/editor/extedit.h"
#include "app/editor/openfilespane.h"
#include "app/files/scriptfiles.h"
#include "app/maintab1.h"
#include "app/maintab2.h"
#include "databases/databasemanager.h"
#include "databases/ui/datagrid.h"
#include "databases/ui/dbtablesdlg.h"
#include "databases/ui/tableviewer.h"
#include "graphs/ui/graphicsdialog.h"
#include "graphs/ui/graphicsscaledlg.h"
#include "graphs/window/graphwindow.h"
#include "settings/ui/optionsdlg.h"
#include "app/monitor/executionmonitor.h"
#include "app/qtbridges.h"
#include "app_fixture.h"
#include "qt_test_support.h"
#include "script/scriptrun.h"
#include "settings/optionscontainer.h"
#include "settings/ui/fontrecord.h"
#include "settings/ui/optionspages.h"

namespace {

namespace cmd = tv::app::cmd;
using namespace WindowClassesInterface;

class MainWindowWalkTest : public tvtest::AppFixture {
protected:
    void TearDown() override {
        EXPECT_TRUE(EndAnyRun()) << "a run outlived its test";
        AppFixture::TearDown();
    }
    void ShowDialog(int width = 1000, int height = 720) {
        ASSERT_NE(MakeDialog(), nullptr);
        tv::app::InstallQtBridges();
        tv::platform::SetMessageBoxService(&boxes);
        dialog->resize(width, height);
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    }
    CListOpenFilesDlg* Pane() const { return dialog->ScriptsPage()->OpenFiles(); }
    ExecutionMonitor& Monitor() { return *dialog->ScriptsPage()->Monitor(); }
    int AddScript(const QString& name, const QString& path, const QString& text) {
        const int tab = Pane()->AddFile(name, path);
        Pane()->SetFileText(text, tab);
        return tab;
    }
    // Run, then the run's end as the window handles it.
    bool RunToEnd() { return RunUntilEnded(); }
    // Double-clicks the report line holding the text; false when none does.
    bool DoubleClickReportLine(const QString& text) {
        Monitor().SetView(0);
        QPlainTextEdit* report = Monitor().Report();
        Monitor().FlushReport();
        for (QTextBlock block = report->document()->begin(); block.isValid(); block = block.next()) {
            if (!block.text().contains(text)) continue;
            report->verticalScrollBar()->setValue(block.firstLineNumber());
            QApplication::processEvents();
            const QRect box = report->cursorRect(QTextCursor(block));
            QTest::mouseDClick(report->viewport(), Qt::LeftButton, {}, QPoint(box.left() + 20, box.center().y()));
            QApplication::processEvents();
            return true;
        }
        return false;
    }
    static QString Q(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }
    template <class T = QWidget>
    static T* Control(const QWidget& root, int id) {
        T* control = root.findChild<T*>(QString::number(id));
        EXPECT_NE(control, nullptr) << "no control " << id;
        return control;
    }
    static void Click(const QWidget& root, int id) {
        if (auto* button = Control<QAbstractButton>(root, id)) button->click();
    }
    // The text with its "%" marks replaced in order.
    static std::u16string Filled(const std::u16string& text, std::initializer_list<std::u16string_view> values) {
        std::u16string out;
        size_t from = 0;
        for (std::u16string_view value : values) {
            const size_t at = text.find(u'%', from);
            if (at == std::u16string::npos) break;
            out.append(text, from, at - from);
            out.append(value);
            from = at + 1;
        }
        out.append(text, from, std::u16string::npos);
        return out;
    }
};

// ---- errors of included files -----------------------------------------------------------------

TEST_F(MainWindowWalkTest, AnErrorInAnIncludedFileNamesItAndLeadsIntoIt) {
    tvtest::TempDir dir;
    tvtest::WriteFileBytes(dir.path() / "badlib.tvns", "a = 1;\nb = noc(0, 2);\nc = 1 / 0;\n");
    tvtest::WriteFileBytes(dir.path() / "badparse.tvns", "a = 1;\nb = (2;\n");
    ShowDialog();
    const int main = AddScript(QStringLiteral("main.tvnscr"), Q(dir.path() / "main.tvnscr"),
                               QStringLiteral("print(\"start\");\ninclude(\"badlib.tvns\");\n"));
    AddScript(QStringLiteral("other.tvnscr"), QString(), QStringLiteral("a;\nb;\nc;\nd;\n"));
    Pane()->SelectFile(main);
    ASSERT_TRUE(RunToEnd());
    const QString report = Monitor().ReportText();
    EXPECT_TRUE(report.contains(QStringLiteral("Error(line 3 of badlib.tvns)"))) << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("In line 3 of badlib.tvns an error was found"))) << report.toStdString();

    // The double click opens the included file in a tab of its own at the
    // line; the main script and the other tab keep their carets.
    Pane()->SelectFile(1);
    Pane()->Editor(main)->SetCaretOffset(0);
    ASSERT_TRUE(DoubleClickReportLine(QStringLiteral("Error(line 3 of badlib.tvns)")));
    ASSERT_EQ(Pane()->GetFileCount(), 3);
    EXPECT_EQ(Pane()->ActiveIndex(), 2);
    EXPECT_EQ(Pane()->FilePath(2), Q(dir.path() / "badlib.tvns"));
    EXPECT_EQ(Pane()->Editor(2)->GetCaretLine(), 2);
    EXPECT_EQ(Pane()->Editor(main)->GetCaretLine(), 0);
    EXPECT_EQ(Pane()->Editor(1)->GetCaretLine(), 0);
    tvtest::SaveScreenshot(*dialog, QStringLiteral("walk_include_error_opened"));
    // Once open, the same tab is used again ("Warning(line 2 of ..." too).
    Pane()->SelectFile(main);
    Pane()->Editor(2)->SetCaretOffset(0);
    ASSERT_TRUE(DoubleClickReportLine(QStringLiteral("Warning(line 2 of badlib.tvns")));
    EXPECT_EQ(Pane()->GetFileCount(), 3);
    EXPECT_EQ(Pane()->ActiveIndex(), 2);
    EXPECT_EQ(Pane()->Editor(2)->GetCaretLine(), 1);

    // A file that does not parse: reported while it is read, named too.
    Pane()->SetFileText(QStringLiteral("x = 1;\ninclude(\"badparse.tvns\");\n"), main);
    Pane()->SelectFile(main);
    ASSERT_TRUE(RunToEnd());
    ASSERT_TRUE(DoubleClickReportLine(QStringLiteral("In line 2 of badparse.tvns")));
    ASSERT_EQ(Pane()->GetFileCount(), 4);
    EXPECT_EQ(Pane()->FilePath(3), Q(dir.path() / "badparse.tvns"));
    EXPECT_EQ(Pane()->Editor(3)->GetCaretLine(), 1);

    // The main script's own lines read as before and lead to its tab.
    Pane()->SetFileText(QStringLiteral("x = 1;\ny = 1 / 0;\n"), main);
    Pane()->SelectFile(main);
    ASSERT_TRUE(RunToEnd());
    EXPECT_TRUE(Monitor().ReportText().contains(QStringLiteral("Error(line 2) :In line 2 an error was found")))
        << Monitor().ReportText().toStdString();
    Pane()->SelectFile(1);
    ASSERT_TRUE(DoubleClickReportLine(QStringLiteral("Error(line 2)")));
    EXPECT_EQ(Pane()->ActiveIndex(), main);
    EXPECT_EQ(Pane()->Editor(main)->GetCaretLine(), 1);

    // With the tab that ran closed, the line leads nowhere: no other script
    // takes its place.
    Pane()->SelectFile(main);
    boxes.SetAnswer(tv::platform::mb::IdNo);  // not saved
    dialog->OnCommand(cmd::Close);
    boxes.SetAnswer(0);
    ASSERT_TRUE(tvtest::WaitUntil([&] { return Pane()->GetFileCount() == 3; }));
    const int active = Pane()->ActiveIndex();
    for (int i = 0; i < Pane()->GetFileCount(); ++i) Pane()->Editor(i)->SetCaretOffset(0);
    ASSERT_TRUE(DoubleClickReportLine(QStringLiteral("Error(line 2)")));
    EXPECT_EQ(Pane()->ActiveIndex(), active);
    EXPECT_EQ(Pane()->GetFileCount(), 3);
    for (int i = 0; i < Pane()->GetFileCount(); ++i) EXPECT_EQ(Pane()->Editor(i)->GetCaretLine(), 0) << i;
    tvtest::SaveScreenshot(*dialog, QStringLiteral("walk_include_error_closed_tab"));
}

// ---- layout and small traps -------------------------------------------------------------------

TEST_F(MainWindowWalkTest, ASmallWindowKeepsTheEditorAndASplitterSharesTheHeight) {
    ShowDialog();
    AddScript(QStringLiteral("long.tvnscr"), QString(), QStringLiteral("x = 1;\n").repeated(60));
    dialog->resize(400, 300);
    QApplication::processEvents();
    // The window stops at a size where every part keeps room.
    EXPECT_GE(dialog->width(), dialog->minimumWidth());
    EXPECT_GE(dialog->height(), dialog->minimumHeight());
    EXPECT_GT(dialog->minimumHeight(), 300);
    QSplitter* splitter = dialog->ScriptsPage()->Splitter();
    ASSERT_NE(splitter, nullptr);
    ASSERT_EQ(splitter->count(), 2);
    EXPECT_GE(Pane()->height(), CMainTab1::kMinimumEditorHeight);
    EXPECT_GT(Pane()->Editor(0)->viewport()->height(), 3 * QFontMetrics(Pane()->Editor(0)->GetFont()).height());
    EXPECT_GT(Monitor().Report()->height(), 2 * Monitor().Report()->fontMetrics().height());
    EXPECT_LE(splitter->geometry().bottom(), dialog->ScriptsPage()->height());
    tvtest::SaveScreenshot(*dialog, QStringLiteral("walk_smallest_window"));

    // The handle shares the height: dragged up, the report grows.
    dialog->resize(900, 700);
    QApplication::processEvents();
    const int reportBefore = Monitor().Report()->height();
    QSplitterHandle* handle = splitter->handle(1);
    const QPoint grip = handle->rect().center();
    QTest::mousePress(handle, Qt::LeftButton, {}, grip);
    QTest::mouseMove(handle, grip - QPoint(0, 150));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, grip - QPoint(0, 150));
    QApplication::processEvents();
    EXPECT_GT(Monitor().Report()->height(), reportBefore + 100);
    tvtest::SaveScreenshot(*dialog, QStringLiteral("walk_splitter_dragged"));
    // A taller window gives its height to the editors; the report keeps
    // what the user gave it.
    const int reportDragged = Monitor().Report()->height();
    dialog->resize(900, 800);
    QApplication::processEvents();
    EXPECT_EQ(Monitor().Report()->height(), reportDragged);
}

TEST_F(MainWindowWalkTest, UndoFollowsTheTabsAndIsOffWithoutOne) {
    ShowDialog();
    QAction* undo = dialog->Command(cmd::Undo);
    dialog->OnCommand(cmd::New);
    ExtEdit* editor = Pane()->ActiveEditor();
    editor->setFocus();
    QTest::keyClicks(editor, QStringLiteral("abc"));
    ASSERT_TRUE(tvtest::WaitUntil([&] { return undo->isEnabled(); }));
    // A second tab has nothing to undo yet.
    dialog->OnCommand(cmd::New);
    EXPECT_TRUE(tvtest::WaitUntil([&] { return !undo->isEnabled(); }));
    Pane()->SelectFile(0);
    EXPECT_TRUE(tvtest::WaitUntil([&] { return undo->isEnabled(); }));
    boxes.SetAnswer(tv::platform::mb::IdNo);  // not saved
    dialog->OnCommand(cmd::CloseAll);
    boxes.SetAnswer(0);
    ASSERT_EQ(Pane()->GetFileCount(), 0);
    EXPECT_TRUE(tvtest::WaitUntil([&] { return !undo->isEnabled() && !dialog->Command(cmd::Redo)->isEnabled(); }));
    dialog->OnCommand(cmd::Undo);  // and does nothing
    tvtest::SaveScreenshot(*dialog, QStringLiteral("walk_no_tab_no_undo"));
}

TEST_F(MainWindowWalkTest, AFailedRunShowsOneBoxAndBringsTheReportForward) {
    ShowDialog();
    AddScript(QStringLiteral("run.tvnscr"), QString(), QString());
    const std::u16string errorsOnly = Filled(dialog->GetText(40), {u"1"});
    const std::u16string both = Filled(dialog->GetText(42), {u"1", u"1"});
    const std::u16string notRun = Filled(dialog->GetText(59), {u"1"});
    const struct {
        QString script;
        std::u16string box;
        QString report;
    } cases[] = {
        // A formula that does not load: reported while the script is read,
        // and none of the script ran.
        {QStringLiteral("x = 1;\ny = (2;\n"), notRun, QStringLiteral("In line 2 an error was found")},
        // An error of a script that ran.
        {QStringLiteral("print(\"ran\");\ny = 1 / 0;\n"), errorsOnly, QStringLiteral("ran")},
        // One error and one warning: one box that counts both.
        {QStringLiteral("x = noc(0, 2);\ny = 1 / 0;\n"), both, QStringLiteral("Warning(line 1 function noc)")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script.toStdString());
        Pane()->SetFileText(c.script, 0);
        QTest::mouseClick(Monitor().ViewButton(2), Qt::LeftButton);  // call levels in front
        ASSERT_EQ(Monitor().View(), 2);
        boxes.Clear();
        ASSERT_TRUE(RunToEnd());
        // The box is what is checked: it is waited for itself (a bounded
        // wait), then no second one may follow the run's end.
        ASSERT_TRUE(tvtest::WaitUntil([&] { return !boxes.Boxes().empty(); }));
        const auto shown = boxes.Boxes();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, c.box);
        EXPECT_EQ(Monitor().View(), 0);
        EXPECT_TRUE(Monitor().Report()->isVisible());
        EXPECT_TRUE(Monitor().ReportText().contains(c.report)) << Monitor().ReportText().toStdString();
    }
    tvtest::SaveScreenshot(*dialog, QStringLiteral("walk_failed_run_report"));
    // A run without errors leaves the view the user chose.
    Pane()->SetFileText(QStringLiteral("x = 1;\n"), 0);
    QTest::mouseClick(Monitor().ViewButton(1), Qt::LeftButton);
    boxes.Clear();
    ASSERT_TRUE(RunToEnd());
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(Monitor().View(), 1);
}

TEST_F(MainWindowWalkTest, FontDialogsShowTheEditorsFontAndOkWithoutAChangeKeepsIt) {
    ShowDialog();
    dialog->OnCommand(cmd::New);
    ExtEdit* editor = Pane()->ActiveEditor();
    const QFont before = editor->GetFont();
    ASSERT_EQ(before.family(), QStringLiteral("Courier New"));
    // View > Font: the dialog is offered the face the editor draws with
    // (what fontconfig put in place of Courier New), never the default.
    QFont offered;
    dialog->SetFontChooser([&](QWidget*, const QFont& initial, bool* ok) {
        offered = initial;
        *ok = true;
        return initial;
    });
    dialog->OnCommand(cmd::Font);
    EXPECT_EQ(offered.family(), QFontInfo(before).family());
    EXPECT_EQ(offered.pointSize(), 12);
    EXPECT_EQ(editor->GetFont(), before);
    EXPECT_TRUE(QFontInfo(editor->GetFont()).fixedPitch());

    // The script font of the settings: the same, and the option stays.
    const std::u16string face = AppOptions().ScriptFont.FaceName();
    std::optional<QFont> settingsOffered;
    tv::settings::ui::SetFontChooser([&](QWidget*, const QFont& initial) -> std::optional<QFont> {
        settingsOffered = initial;
        return initial;
    });
    tvtest::ModalWatch settingsWatch = tvtest::WhenModal<QDialog>([&](QDialog& shown) {
        QDialog* modal = &shown;
        auto* choose = modal->findChild<QPushButton*>(QStringLiteral("1182"));
        ASSERT_NE(choose, nullptr);
        choose->click();
        tvtest::SaveScreenshot(*modal, QStringLiteral("walk_settings_script_font"));
        modal->findChild<QPushButton*>(QStringLiteral("1"))->click();
    });
    dialog->OnCommand(cmd::Settings);
    tv::settings::ui::SetFontChooser(nullptr);
    ASSERT_TRUE(settingsWatch.Acted());
    ASSERT_TRUE(settingsOffered.has_value());
    EXPECT_EQ(settingsOffered->family(), QFontInfo(tv::settings::ui::FontFromRecord(AppOptions().ScriptFont)).family());
    EXPECT_EQ(AppOptions().ScriptFont.FaceName(), face);
}

TEST_F(MainWindowWalkTest, TabsComeBackAfterARestartWithTheirUnsavedText) {
    tvtest::TempDir dir;
    tvtest::WriteFileBytes(dir.path() / "saved.tvnscr", "print(\"saved\");\n");
    tvtest::WriteFileBytes(dir.path() / "changed.tvnscr", "print(\"on disk\");\n");
    ShowDialog();
    ASSERT_TRUE(dialog->FileCommands()->OnMenuOpen((dir.path() / "saved.tvnscr").u16string()));
    ASSERT_TRUE(dialog->FileCommands()->OnMenuOpen((dir.path() / "changed.tvnscr").u16string()));
    Pane()->Editor(1)->setFocus();
    QTest::keyClicks(Pane()->Editor(1), QStringLiteral("x = 1; "));
    ASSERT_TRUE(Pane()->IsModified(1));
    dialog->OnCommand(cmd::New);
    QTest::keyClicks(Pane()->Editor(2), QStringLiteral("never saved"));
    const std::u16string changedText = Pane()->Editor(1)->Text();
    const std::u16string newText = Pane()->Editor(2)->Text();
    const QString newCaption = Pane()->GetTabText(2);

    // What the language restart keeps, and a new main window (the new
    // process's) opening it again; nothing was asked, nothing written over.
    boxes.Clear();
    ASSERT_TRUE(dialog->FileCommands()->SaveSession());
    EXPECT_TRUE(boxes.Boxes().empty());
    dialog.reset();
    ShowDialog();
    ASSERT_EQ(Pane()->GetFileCount(), 3);
    EXPECT_EQ(Pane()->FilePath(0), Q(dir.path() / "saved.tvnscr"));
    EXPECT_FALSE(Pane()->IsModified(0));
    EXPECT_EQ(Pane()->FilePath(1), Q(dir.path() / "changed.tvnscr"));
    EXPECT_EQ(Pane()->Editor(1)->Text(), changedText);
    EXPECT_TRUE(Pane()->IsModified(1));
    EXPECT_EQ(Pane()->GetTabText(2), newCaption);
    EXPECT_EQ(Pane()->Editor(2)->Text(), newText);
    EXPECT_EQ(tvtest::ReadFileBytes(dir.path() / "changed.tvnscr"), "print(\"on disk\");\n");
    EXPECT_FALSE(std::filesystem::exists(ScriptFileCommands::SessionFolder()));
    tvtest::SaveScreenshot(*dialog, QStringLiteral("walk_tabs_after_restart"));
    // The next start has no session left to open.
    dialog.reset();
    ShowDialog();
    EXPECT_EQ(Pane()->GetFileCount(), 0);
}

// ---- dialogs that refuse bad input -------------------------------------------------------------

TEST_F(MainWindowWalkTest, TheGraphDialogsRefuseWhatCannotBeDrawn) {
    ShowDialog();
    QTest::mouseClick(dialog->PageButton(1), Qt::LeftButton);
    tv::graphs::GraphWindow* graph = dialog->GraphPage()->Graph();
    ASSERT_NE(graph, nullptr);
    LangWindow errmsg;
    errmsg.LoadTexts(u"errmsg", u"messages");

    // The constructor: "sin(x" is refused with the parser's reason, the
    // dialog stays on it; mended, OK hands it to the window.
    bool ran = false;
    tvtest::ModalWatch constructorWatch =
        tvtest::WhenModal<WindowClassesInterface::GraphicsDialog>([&](WindowClassesInterface::GraphicsDialog& constructor) {
        WindowClassesInterface::GraphicsDialog* d = &constructor;
        d->OnAdd();
        d->OnAdd();
        auto* formula = d->findChild<QLineEdit*>(QStringLiteral("1059"));
        formula->setText(QStringLiteral("sin(x"));
        auto* list = d->findChild<QTableWidget*>(QStringLiteral("1130"));
        list->setCurrentCell(0, 0);
        d->OnListClick();
        boxes.Clear();
        d->accept();
        EXPECT_TRUE(d->isVisible());
        const auto shown = boxes.Boxes();
        EXPECT_EQ(shown.size(), 1u);
        if (!shown.empty()) {
            const QString text = QString::fromStdU16String(shown[0].text);
            EXPECT_TRUE(text.contains(QStringLiteral("sin(x"))) << text.toStdString();
            // The reason is the brackets' text of the script errors.
            EXPECT_TRUE(text.contains(QString::fromStdU16String(errmsg.GetText(3)))) << text.toStdString();
        }
        // The refused graph is the one shown.
        EXPECT_EQ(list->currentRow(), 1);
        EXPECT_EQ(formula->text(), QStringLiteral("sin(x"));
        tvtest::SaveScreenshot(*d, QStringLiteral("walk_constructor_refused"));
        formula->setText(QStringLiteral("sin(x)"));
        d->accept();
        ran = true;
    });
    dialog->OnCommand(cmd::GraphConstructor);
    ASSERT_TRUE(ran);
    ASSERT_EQ(graph->GraphCount(), 2u);
    EXPECT_EQ(graph->Graphs()[1]->FormulaText(), "sin(x)");

    // The scale: a minimum above the maximum is refused; labels carry the
    // digits their spacing needs (0.1 apart: 0.6, 0.7, ... never
    // 0.7000000000000001).
    const tv::graphs::GraphScale before = graph->Scale();
    ran = false;
    tvtest::ModalWatch scaleWatch =
        tvtest::WhenModal<WindowClassesInterface::CGraphicsScaleDlg>([&](WindowClassesInterface::CGraphicsScaleDlg& shown) {
        WindowClassesInterface::CGraphicsScaleDlg* d = &shown;
        using Scale = WindowClassesInterface::CGraphicsScaleDlg;
        d->Edit(Scale::kXMinEdit)->setText(QStringLiteral("0"));
        d->Edit(Scale::kXMaxEdit)->setText(QStringLiteral("1"));
        d->Edit(Scale::kCentreXEdit)->setText(QStringLiteral("0.5"));
        d->Edit(Scale::kDivisionsEdit)->setText(QStringLiteral("5"));
        // The preview's drawing as a paint makes it.
        auto draw = [&] {
            QImage picture(d->Preview()->size().expandedTo(QSize(300, 200)), QImage::Format_RGB32);
            d->Preview()->Draw(picture, 1);
            return d->Preview()->XLabelTexts();
        };
        const QStringList labels = draw();
        EXPECT_EQ(labels.mid(0, 4), (QStringList{"0.6", "0.7", "0.8", "0.9"}));
        for (const QString& label : labels) EXPECT_LE(label.size(), 4) << label.toStdString();
        tvtest::SaveScreenshot(*d, QStringLiteral("walk_scale_labels"));

        // A backwards range, which OK refuses, draws nothing.
        d->Edit(Scale::kXMinEdit)->setText(QStringLiteral("50"));
        EXPECT_TRUE(draw().isEmpty());
        tvtest::SaveScreenshot(*d, QStringLiteral("walk_scale_backwards"));
        boxes.Clear();
        d->accept();
        EXPECT_TRUE(d->isVisible());
        EXPECT_EQ(boxes.Boxes().size(), 1u);
        if (!boxes.Boxes().empty()) {
            EXPECT_EQ(boxes.Boxes()[0].text, d->GetText(Scale::kTextRefusedAxis));
        }
        EXPECT_TRUE(d->Edit(Scale::kXMaxEdit)->hasFocus() || QApplication::focusWidget() == nullptr);
        d->Edit(Scale::kXMinEdit)->setText(QStringLiteral("-2"));
        d->Edit(Scale::kDivisionsEdit)->setText(QStringLiteral("0"));
        boxes.Clear();
        d->accept();
        EXPECT_TRUE(d->isVisible());
        EXPECT_EQ(boxes.Boxes().size(), 1u);
        if (!boxes.Boxes().empty()) {
            EXPECT_EQ(boxes.Boxes()[0].text, d->GetText(Scale::kTextRefusedDivisions));
        }
        d->reject();
        ran = true;
    });
    dialog->OnCommand(cmd::GraphScale);
    ASSERT_TRUE(ran);
    EXPECT_EQ(graph->Scale().xMin, before.xMin);
    EXPECT_EQ(graph->Scale().xMax, before.xMax);
}

// ---- a spreadsheet linked by its typed path, listed and viewed -------------------------------

TEST_F(MainWindowWalkTest, ASpreadsheetTypedInServerFileLinksAndShowsItsOwnSheet) {
    tvtest::TempDir dir;
    const std::filesystem::path book = dir.path() / "fruit.xls";
    // The workbook from another program: xlwt writes it, xlrd says what it
    // holds.
    bool ok = false;
    tvtest::RunCommand("/usr/bin/python3 -c \"import xlwt; b = xlwt.Workbook(); s = b.add_sheet('Fruit'); "
                       "[s.write(r, c, v) for r, row in enumerate([['name', 'count'], ['apple', 3], ['pear', 5]]) "
                       "for c, v in enumerate(row)]; b.save('" + book.string() + "')\"", &ok);
    ASSERT_TRUE(ok);
    const std::string sheets = tvtest::RunCommand(
        "/usr/bin/python3 -c \"import xlrd; b = xlrd.open_workbook('" + book.string() +
        "'); s = b.sheet_by_index(0); print(s.name, s.nrows, s.ncols)\"", &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(sheets, "Fruit 3 2\n");
    ShowDialog();

    struct Seen {
        bool serverFieldsOff = false, serverFieldsBackOn = false;
        QString name, counts, size, unitBytes;
        int columns = -1, rows = -1;
        QStringList headers;
        bool editorOpened = true;
    } seen;
    tvtest::ModalWatch listWatch(QStringLiteral("197"), [&](QWidget& list) {
        tvtest::ModalWatch addWatch(QStringLiteral("200"), [&](QWidget& add) {
            Control<QLineEdit>(add, 1169)->setText(QStringLiteral("fruit"));
            Click(add, 1165);
            tvtest::ModalWatch connectWatch(QStringLiteral("199"), [&](QWidget& connect) {
                auto* kinds = Control<QComboBox>(connect, 1166);
                kinds->setCurrentIndex(tv::databases::kKindExcel - 1);
                // Login, password and port belong to servers only.
                seen.serverFieldsOff = !Control(connect, 1167)->isEnabled() && !Control(connect, 1168)->isEnabled() &&
                                       !Control(connect, 1172)->isEnabled();
                tvtest::SaveScreenshot(connect, QStringLiteral("walk_connect_excel"));
                kinds->setCurrentIndex(tv::databases::kKindMySql - 1);
                seen.serverFieldsBackOn = Control(connect, 1167)->isEnabled() && Control(connect, 1172)->isEnabled();
                kinds->setCurrentIndex(tv::databases::kKindExcel - 1);
                // The path typed, as a user would, not chosen with Browse.
                Control<QLineEdit>(connect, 1170)->setText(Q(book));
                Click(connect, 1);
                QTimer::singleShot(0, &add, [&add] { Click(add, 1); });
            });
            Click(add, 1122);
        });
        Click(list, 1122);
        // The table list of the new link, and the viewer of its sheet.
        QTimer::singleShot(0, &list, [&] {
            auto* rows = Control<QTableWidget>(list, 1163);
            if (!rows || rows->rowCount() != 1) {
                ADD_FAILURE() << "the link was not added";
                static_cast<QDialog&>(list).reject();
                return;
            }
            rows->selectRow(0);
            rows->setCurrentCell(0, 0);
            tvtest::ModalWatch tablesWatch(QStringLiteral("212"), [&](QWidget& tables) {
                auto* names = Control<QTableWidget>(tables, 1172);
                if (names && names->rowCount() == 1) {
                    seen.name = names->item(0, 0)->text();
                    seen.counts = names->item(0, 1)->text();
                    seen.size = names->item(0, 2)->text();
                    names->selectRow(0);
                    names->setCurrentCell(0, 0);
                }
                tvtest::SaveScreenshot(tables, QStringLiteral("walk_linked_sheet_tables"));
                tvtest::ModalWatch viewerWidgetWatch(QStringLiteral("216"), [&](QWidget& viewerWidget) {
                    auto& viewer = static_cast<DBTableDlg&>(viewerWidget);
                    tv::databases::ui::CDataGrid& grid = viewer.Grid();
                    seen.columns = grid.GetColumnCount();
                    seen.rows = grid.GetRowCount();
                    for (int c = 0; c < grid.GetColumnCount(); ++c) seen.headers << grid.ColumnName(c);
                    auto* window = grid.Window();
                    window->EnsureVisible(0, 1);
                    QTest::mouseClick(window->viewport(), Qt::LeftButton, {}, window->CellRect(0, 1).center());
                    QTest::mouseDClick(window->viewport(), Qt::LeftButton, {}, window->CellRect(0, 1).center());
                    seen.editorOpened = window->Editor()->isVisible();
                    tvtest::SaveScreenshot(viewer, QStringLiteral("walk_linked_sheet_viewer"));
                    viewer.accept();
                    QTimer::singleShot(0, &tables, [&tables] { static_cast<QDialog&>(tables).reject(); });
                });
                Click(tables, 1177);
            });
            Click(list, 1123);
            QTimer::singleShot(0, &list, [&list] { static_cast<QDialog&>(list).reject(); });
        });
    });
    dialog->OnCommand(cmd::DatabaseList);

    EXPECT_TRUE(seen.serverFieldsOff);
    EXPECT_TRUE(seen.serverFieldsBackOn);
    // The sheet's own name, its rows and columns, a size that is not 0.
    EXPECT_EQ(seen.name, QStringLiteral("Fruit"));
    EXPECT_EQ(seen.counts, QStringLiteral("3/2"));
    EXPECT_FALSE(seen.size.isEmpty());
    EXPECT_FALSE(seen.size.startsWith(QStringLiteral("0 "))) << seen.size.toStdString();
    // Its two columns, headed by the first row; no empty one beside them.
    EXPECT_EQ(seen.columns, 2);
    EXPECT_EQ(seen.headers, (QStringList{"name", "count"}));
    EXPECT_EQ(seen.rows, 2);
    EXPECT_FALSE(seen.editorOpened);
    DataBaseManager* manager = AppDatabaseManager();
    ASSERT_NE(manager, nullptr);
    auto linked = manager->FindDatabase("fruit", true);
    ASSERT_TRUE(linked);
    ASSERT_TRUE(linked->settings);
    EXPECT_EQ(linked->settings->database, book.u16string());
}

}  // namespace
