// The main window walked as a new user meets it: errors of included files
// that lead into the right file, and the layout and small traps of the
// scripts page (splitter, tab strip arrows, Replace all, the script font,
// Undo without tabs, the report after a failed run, the language restart).
// Each case works through the real main window and saves a grab under
// build/screenshots.
#include <QApplication>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>

#include <filesystem>

#include "app/commandids.h"
#include "app/editor/extedit.h"
#include "app/editor/openfilespane.h"
#include "app/maintab1.h"
#include "app/monitor/executionmonitor.h"
#include "app/qtbridges.h"
#include "app_fixture.h"
#include "qt_test_support.h"
#include "script/scriptrun.h"

namespace {

namespace cmd = tv::app::cmd;
using namespace WindowClassesInterface;

class MainWindowWalkTest : public tvtest::AppFixture {
protected:
    void TearDown() override {
        if (ScriptRunActive()) StopScriptRun();
        WaitScriptRunEnd(5000);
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
    bool RunToEnd() {
        dialog->OnCommand(cmd::Run);
        return tvtest::WaitUntil(
            [&] { return !ScriptRunActive() && dialog->Command(cmd::Run)->isEnabled(); }, 20000);
    }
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
};

// ---- errors of included files -----------------------------------------------------------------

TEST_F(MainWindowWalkTest, AnErrorInAnIncludedFileNamesItAndLeadsIntoIt) {
    tvtest::TempDir dir;
    tvtest::WriteFileBytes(dir.path() / "badlib.tvns", "a = 1;\nb = 2;\nc = 1 / 0;\n");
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
    // Once open, the same tab is used again ("Warning(line 3 of ..." too).
    Pane()->SelectFile(main);
    Pane()->Editor(2)->SetCaretOffset(0);
    ASSERT_TRUE(DoubleClickReportLine(QStringLiteral("Warning(line 3 of badlib.tvns")));
    EXPECT_EQ(Pane()->GetFileCount(), 3);
    EXPECT_EQ(Pane()->ActiveIndex(), 2);
    EXPECT_EQ(Pane()->Editor(2)->GetCaretLine(), 2);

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
    ASSERT_TRUE(tvtest::WaitUntil([&] { return Pane()->GetFileCount() == 3; }, 5000));
    const int active = Pane()->ActiveIndex();
    for (int i = 0; i < Pane()->GetFileCount(); ++i) Pane()->Editor(i)->SetCaretOffset(0);
    ASSERT_TRUE(DoubleClickReportLine(QStringLiteral("Error(line 2)")));
    EXPECT_EQ(Pane()->ActiveIndex(), active);
    EXPECT_EQ(Pane()->GetFileCount(), 3);
    for (int i = 0; i < Pane()->GetFileCount(); ++i) EXPECT_EQ(Pane()->Editor(i)->GetCaretLine(), 0) << i;
    tvtest::SaveScreenshot(*dialog, QStringLiteral("walk_include_error_closed_tab"));
}

}  // namespace
