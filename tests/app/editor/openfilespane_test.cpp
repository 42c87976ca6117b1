// The open-files pane: tabs and editors added and closed together.
#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "app/editor/extedit.h"
#include "app/editor/openfilespane.h"
#include "editor_test_support.h"
#include "qt_test_support.h"

namespace {

// A std::string operand lets a failed comparison print as readable text.
std::string Utf8(const std::u16string& text) { return QString::fromStdU16String(text).toStdString(); }

// The pane with three scripts, each editor holding its own name.
void AddThree(CListOpenFilesDlg& pane) {
    for (const char* name : {"first.tvnscr", "second.tvnscr", "third.tvnscr"}) {
        // The index AddFile returns is the handle SetFileText needs. Name, path and text all
        // derive from the same string, so a test can tell which file sits at an index after tabs
        // have moved.
        const int index = pane.AddFile(QString::fromLatin1(name), QStringLiteral("/scripts/") + name);
        pane.SetFileText(QString::fromLatin1(name), index);
    }
}

}  // namespace

TEST(OpenFilesPane, ClosingTheFirstOfThreeKeepsTheRightOneActive) {
    CListOpenFilesDlg pane;
    pane.resize(500, 300);
    // isVisible() is true only when the parents are shown too, so without this the visibility
    // checks below would fail.
    pane.show();
    QSignalSpy active(&pane, &CListOpenFilesDlg::activeFileChanged);
    AddThree(pane);
    ASSERT_EQ(pane.GetFileCount(), 3);
    EXPECT_EQ(pane.ActiveIndex(), 2);
    // Each added file becomes the active one and signals once, giving indices 0, 1, 2.
    EXPECT_EQ(active.count(), 3);

    // After the close, "second.tvnscr" moves from index 1 to 0. The active index is 0 before and
    // after but means another file, so the name, path, text and visible editor are checked as well
    // as the number.
    pane.SelectFile(0);
    EXPECT_TRUE(pane.Editor(0)->isVisible());
    EXPECT_FALSE(pane.Editor(1)->isVisible());
    pane.CloseActiveFile();
    ASSERT_EQ(pane.GetFileCount(), 2);
    EXPECT_EQ(pane.ActiveIndex(), 0);
    EXPECT_EQ(pane.TextPane().GetActiveIndex(), 0);
    EXPECT_EQ(pane.GetTabText(0), QStringLiteral("second.tvnscr"));
    EXPECT_EQ(pane.FilePath(0), QStringLiteral("/scripts/second.tvnscr"));
    EXPECT_EQ(Utf8(pane.ActiveText()), "second.tvnscr");
    EXPECT_TRUE(pane.Editor(0)->isVisible());
    EXPECT_TRUE(pane.Tabs().Tab(0)->IsActive());
    EXPECT_FALSE(pane.Tabs().Tab(1)->IsActive());
    tvtest::SaveScreenshot(pane, QStringLiteral("openfiles_after_close"));

    // Closing the last tab of the right leaves the one on its left active.
    pane.SelectFile(1);
    // The third file was at index 1, which no longer exists once it closes, so the active index
    // drops to 0.
    pane.CloseActiveFile();
    EXPECT_EQ(pane.ActiveIndex(), 0);
    EXPECT_EQ(pane.GetTabText(0), QStringLiteral("second.tvnscr"));
    pane.CloseActiveFile();
    EXPECT_EQ(pane.GetFileCount(), 0);
    EXPECT_EQ(pane.ActiveIndex(), -1);
    EXPECT_EQ(pane.ActiveEditor(), nullptr);
    EXPECT_TRUE(pane.ActiveText().empty());
    pane.CloseActiveFile();  // nothing left: nothing happens
}

TEST(OpenFilesPane, TabClicksAndLayout) {
    CListOpenFilesDlg pane;
    pane.resize(600, 320);
    pane.show();
    AddThree(pane);
    // A click on a tab shows its editor.
    CShadeTabButton* tab = pane.Tabs().Tab(1);
    const QPoint centre = tab->rect().center();
    QMouseEvent press(QEvent::MouseButtonPress, centre, tab->mapToGlobal(centre), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // sendEvent delivers the press before it returns, so the result can be checked at once.
    // AddThree left tab 2 active, so tab 1 is a real change, and the press alone switches without
    // a release.
    QApplication::sendEvent(tab, &press);
    EXPECT_EQ(pane.ActiveIndex(), 1);
    EXPECT_TRUE(pane.Editor(1)->isVisible());
    EXPECT_FALSE(pane.Editor(2)->isVisible());

    // Tabs stand side by side, 2 pixels apart, below them the text pane.
    EXPECT_EQ(pane.Tabs().Tab(1)->x(), pane.Tabs().Tab(0)->width() + 2);
    EXPECT_EQ(pane.TextPane().y(), BSTTabs::kStripHeight);
    // After a resize the active editor fills the text pane.
    pane.resize(700, 400);
    EXPECT_EQ(pane.TextPane().size(), QSize(700, 400 - BSTTabs::kStripHeight));
    EXPECT_EQ(pane.ActiveEditor()->geometry(), pane.TextPane().rect());

    // Renaming a tab (Save as) lays the strip out again.
    pane.SetTabText(0, QStringLiteral("a much longer name.tvnscr"));
    EXPECT_EQ(pane.Tabs().Tab(1)->x(), pane.Tabs().Tab(0)->width() + 2);

    // The active tab shows the active colour, the others the inactive one.
    const QImage image = pane.grab().toImage();
    tvtest::SaveScreenshot(pane, QStringLiteral("openfiles_tabs"));
    auto near = [&](const CShadeTabButton* button, const QColor& expected) {
        // geometry() is relative to the button's parent while the image covers the whole pane, so
        // the sample relies on the strip starting at the pane's top left corner. QRect's bottom is
        // top + height - 1: a button at (102, 0) and 20 high has its bottom left at (102, 19) and
        // is sampled at (105, 18).
        const QColor c = image.pixelColor(button->geometry().bottomLeft() + QPoint(3, -1));
        // The three channel differences are summed: 7 off in each gives 21 and passes, 8 in each
        // gives 24 and fails.
        return std::abs(c.red() - expected.red()) + std::abs(c.green() - expected.green()) +
                   std::abs(c.blue() - expected.blue()) < 24;
    };
    EXPECT_TRUE(near(pane.Tabs().Tab(1), CShadeTabButton::kActiveColour));
    EXPECT_TRUE(near(pane.Tabs().Tab(0), CShadeTabButton::kInactiveColour));
    EXPECT_TRUE(near(pane.Tabs().Tab(2), CShadeTabButton::kInactiveColour));
}

TEST(OpenFilesPane, IdsNeverGoBack) {
    CListOpenFilesDlg pane;
    pane.AddFile(QStringLiteral("a"));
    const int firstTab = pane.Tabs().Tab(0)->objectName().toInt();
    const int firstEditor = pane.Editor(0)->objectName().toInt();
    EXPECT_GE(firstTab, BSTTabs::kFirstTabId);
    EXPECT_GE(firstEditor, CMainTextDlg::kFirstEditorId);
    pane.AddFile(QStringLiteral("b"));
    pane.CloseActiveFile();
    pane.AddFile(QStringLiteral("c"));
    // "b" used up firstTab + 1 before it closed, so "c" gets firstTab + 2 although it stands at
    // index 1. An id taken from the tab count would repeat.
    EXPECT_EQ(pane.Tabs().Tab(1)->objectName().toInt(), firstTab + 2);
    EXPECT_EQ(pane.Editor(1)->objectName().toInt(), firstEditor + 2);
    EXPECT_EQ(pane.Tabs().objectName(), QStringLiteral("33080"));
    EXPECT_EQ(pane.objectName(), QStringLiteral("168"));
    EXPECT_EQ(pane.TextPane().objectName(), QStringLiteral("175"));
    // Editors of the pane colour the script language.
    EXPECT_EQ(pane.Editor(0)->LanguageMode(), 6);
}

TEST(OpenFilesPane, ModifiedFlagAndUndoStatePerTab) {
    CListOpenFilesDlg pane;
    pane.resize(400, 300);
    AddThree(pane);
    // The spies start after AddThree, so signals from filling the tabs are not counted.
    QSignalSpy modified(&pane, &CListOpenFilesDlg::modifiedChanged);
    QSignalSpy undo(&pane, &CListOpenFilesDlg::undoRedoStateChanged);
    EXPECT_FALSE(pane.IsModified(1));
    // Tab 2 is active here, so the flag and the signalled index must follow the editor that
    // changed, not the active one.
    tvtest::Play(pane.Editor(1), u"x");
    EXPECT_TRUE(pane.IsModified(1));
    EXPECT_FALSE(pane.IsModified(0));
    ASSERT_EQ(modified.count(), 1);
    EXPECT_EQ(modified[0][0].toInt(), 1);
    EXPECT_TRUE(modified[0][1].toBool());
    EXPECT_EQ(undo.count(), 1);
    pane.SelectFile(1);
    EXPECT_TRUE(pane.ActiveEditorCanUndo());
    EXPECT_FALSE(pane.ActiveEditorCanRedo());
    pane.ActiveEditor()->Undo();
    // One Undo empties the history, so SetFileText left no undo step of its own.
    EXPECT_FALSE(pane.ActiveEditorCanUndo());
    EXPECT_TRUE(pane.ActiveEditorCanRedo());
    pane.ActiveEditor()->Redo();
    pane.SetModified(1, false);
    EXPECT_FALSE(pane.IsModified(1));
    // After closing the first tab, the same editor reports as tab 0.
    pane.SelectFile(0);
    pane.CloseActiveFile();
    // This editor was at index 1 when it last signalled; the index must be looked up when the
    // signal is sent, not remembered from when the tab was added.
    tvtest::Play(pane.Editor(0), u"y");
    EXPECT_EQ(modified.last()[0].toInt(), 0);
}
