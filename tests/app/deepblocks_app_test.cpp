// A script of blocks nested far deeper than a thread's stack could recurse
// (kRunBlocksDepth: 800,000 of them), run with F5 in the main window: the
// run prints its lines and ends as any run does, and the window goes on
// with every tab as it was; the same blocks never closed end the reading
// with the error that says which block is open, in the report and the
// end-of-run box. (The release of such a parse used to recurse once a block
// and take the program down after F5.) Grabs under build/screenshots.
#include <QTest>

#include <string>
#include <tuple>
#include <vector>

#include "app/editor/extedit.h"
#include "app/editor/openfilespane.h"
#include "app/maintab1.h"
#include "app/monitor/executionmonitor.h"
#include "app_fixture.h"
#include "qt_test_support.h"

namespace {

using namespace WindowClassesInterface;

class DeepBlocksWindowTest : public tvtest::AppFixture {
protected:
    void TearDown() override {
        EXPECT_TRUE(EndAnyRun()) << "a run outlived its test";
        AppFixture::TearDown();
    }
    CListOpenFilesDlg* Pane() const { return dialog->ScriptsPage()->OpenFiles(); }
    ExecutionMonitor& Monitor() { return *dialog->ScriptsPage()->Monitor(); }
    // The tabs: captions, texts and modified marks.
    std::vector<std::tuple<QString, std::u16string, bool>> Tabs() const {
        std::vector<std::tuple<QString, std::u16string, bool>> tabs;
        for (int i = 0; i < Pane()->GetFileCount(); ++i)
            tabs.emplace_back(Pane()->GetTabText(i), Pane()->Editor(i)->Text(), Pane()->IsModified(i));
        return tabs;
    }
    // F5 on the tab, as a user starts a run, and the end of that run.
    void PressF5On(int tab) {
        Pane()->SelectFile(tab);
        dialog->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
        const int ends = RunEnds();
        QTest::keyClick(dialog.get(), Qt::Key_F5);
        ASSERT_TRUE(WaitRunEnds(ends + 1));
        Monitor().FlushReport();
    }
};

TEST_F(DeepBlocksWindowTest, F5OnBlocksNestedDeeperThanAnyStackRunsOrSaysWhatIsMissing) {
    std::string opens, closes;
    tvtest::NestedBlocks(tvtest::kRunBlocksDepth, &opens, &closes);
    ASSERT_NO_FATAL_FAILURE(ShowDialog(&boxes));
    const int notes = Pane()->AddFile(QStringLiteral("notes.tvnscr"), QStringLiteral("/tmp/scripts/notes.tvnscr"));
    Pane()->SetFileText(QStringLiteral("// notes not saved yet\nx = 1;\n"), notes);
    Pane()->SetModified(notes, true);
    const int closed = Pane()->AddFile(QStringLiteral("deep.tvnscr"), QStringLiteral("/tmp/scripts/deep.tvnscr"));
    Pane()->SetFileText(QString::fromStdString("print(\"start\");\n" + opens + "print(\"in\");\n" + closes +
                                               "print(\"end\");\n"),
                        closed);
    const int open = Pane()->AddFile(QStringLiteral("open.tvnscr"), QStringLiteral("/tmp/scripts/open.tvnscr"));
    Pane()->SetFileText(QString::fromStdString("print(\"start\");\n" + opens + "print(\"in\");\n"), open);
    const auto before = Tabs();

    boxes.Clear();
    ASSERT_NO_FATAL_FAILURE(PressF5On(closed));
    EXPECT_EQ(Monitor().ReportText(), QStringLiteral("start\nin\nend")) << Monitor().ReportText().toStdString();
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(Tabs() == before);
    tvtest::SaveScreenshot(*dialog, QStringLiteral("deepblocks_closed"));

    boxes.Clear();
    ASSERT_NO_FATAL_FAILURE(PressF5On(open));
    ASSERT_TRUE(tvtest::WaitUntil([&] { return !boxes.Boxes().empty(); }));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    // The box of a script refused while it was read, with its one error.
    std::u16string refused = dialog->GetText(59);
    refused.replace(refused.find(u'%'), 1, u"1");
    EXPECT_EQ(boxes.Boxes()[0].text, refused);
    const QString report = Monitor().ReportText();
    EXPECT_TRUE(report.contains(QStringLiteral("In line 2 an error was found")) &&
                report.contains(QStringLiteral("A block is not closed: a '}' is missing")))
        << report.toStdString();
    EXPECT_FALSE(report.contains(QStringLiteral("start"))) << report.toStdString();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(Tabs() == before);
    tvtest::SaveScreenshot(*dialog, QStringLiteral("deepblocks_never_closed"));
}

}  // namespace
