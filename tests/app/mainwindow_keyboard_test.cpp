// The main window with the keyboard alone: the keys of a tabbed editor
// (Ctrl+Tab, Ctrl+Shift+Tab, Ctrl+Page Down, Ctrl+Page Up switch the script
// tabs; Ctrl+W and Ctrl+F4 close one), Escape out of the editor to the
// execution monitor's views and back, and Undo as a user counts its steps
// (a word typed is one step; a click or an arrow key is none). Keys go
// through the window's shortcuts as a user presses them, in both languages
// where the window shows them; every menu gives each item a letter of its
// own.
#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "app/commandids.h"
#include "app/editor/extedit.h"
#include "app/editor/openfilespane.h"
#include "app/maintab1.h"
#include "app/monitor/executionmonitor.h"
#include "app_fixture.h"
#include "commands/commands_fixture.h"
#include "qt_test_support.h"
#include "shown_widgets.h"

namespace {

namespace cmd = tv::app::cmd;
namespace mb = tv::platform::mb;
using namespace WindowClassesInterface;

class MainWindowKeyboardTest : public tvtest::AppFixture, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        tv::platform::RegistryStore::Instance().SetValue(
            tv::platform::RegRoot::CurrentUser, "Software\\Tervalon", "LanguageFile",
            tv::platform::RegValue::FromString(Russian() ? "russian.xml" : "english.xml"));
        ShowDialog(&boxes);
        dialog->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    }
    bool Russian() const { return GetParam(); }
    QString Suffix() const { return Russian() ? QStringLiteral("_ru") : QStringLiteral("_en"); }
    CListOpenFilesDlg* Pane() const { return dialog->ScriptsPage()->OpenFiles(); }
    ExecutionMonitor& Monitor() const { return *dialog->ScriptsPage()->Monitor(); }
    // New tabs with these texts; the last is in front with the focus.
    void NewTabs(std::initializer_list<const char16_t*> texts) {
        for (const char16_t* text : texts) {
            dialog->OnCommand(cmd::New);
            Pane()->SetFileText(std::u16string_view(text), Pane()->ActiveIndex());
        }
        Pane()->RefreshActiveEditor();
        ASSERT_TRUE(tvtest::WaitUntil([&] { return QApplication::focusWidget() == Pane()->ActiveEditor(); }));
    }
    // Presses a key where the focus is, as the user would.
    void Press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, static_cast<Qt::Key>(key), modifiers);
    }
};

TEST_P(MainWindowKeyboardTest, TheKeysOfATabbedEditorSwitchAndCloseScriptTabs) {
    NewTabs({u"a = 1;", u"b = 2;", u"c = 3;"});
    ASSERT_EQ(Pane()->ActiveIndex(), 2);
    // Each key gives the tab it leads to, with its editor focused and no
    // text typed.
    const struct {
        int key;
        Qt::KeyboardModifiers modifiers;
        int tab;
    } steps[] = {
        {Qt::Key_Tab, Qt::ControlModifier, 0},                             // round the end
        {Qt::Key_PageDown, Qt::ControlModifier, 1},
        {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, 0},
        {Qt::Key_PageUp, Qt::ControlModifier, 2},                          // round the start
        {Qt::Key_Tab, Qt::ControlModifier, 0},
    };
    for (const auto& step : steps) {
        Press(step.key, step.modifiers);
        EXPECT_EQ(Pane()->ActiveIndex(), step.tab) << step.key;
        EXPECT_EQ(QApplication::focusWidget(), Pane()->ActiveEditor()) << step.key;
    }
    EXPECT_EQ(tvtest::Utf8(Pane()->Editor(0)->Text()), "a = 1;");
    EXPECT_EQ(tvtest::Utf8(Pane()->Editor(2)->Text()), "c = 3;");
    // Tab alone is the editor's: it types a tab.
    Press(Qt::Key_Tab);
    EXPECT_EQ(tvtest::Utf8(Pane()->Editor(0)->Text()), "\ta = 1;");

    // From another page, Ctrl+Tab brings the scripts page back.
    dialog->SwitchPage(2);
    QTest::keyClick(dialog.get(), Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(dialog->PageHost()->GetCurrentIndex(), 0);
    EXPECT_EQ(Pane()->ActiveIndex(), 1);
    ASSERT_TRUE(tvtest::WaitUntil([&] { return QApplication::focusWidget() == Pane()->ActiveEditor(); }));

    // Ctrl+W and Ctrl+F4 close the tab in front (a changed one asks first;
    // No discards it); the File menu names the key.
    const QString close = dialog->Command(cmd::Close)->text();
    EXPECT_EQ(close, Russian() ? QStringLiteral("&Закрыть\tCtrl+W") : QStringLiteral("&Close\tCtrl+W"));
    boxes.SetAnswer(mb::IdNo);
    Press(Qt::Key_W, Qt::ControlModifier);
    ASSERT_EQ(Pane()->GetFileCount(), 2);
    EXPECT_EQ(tvtest::Utf8(Pane()->Editor(0)->Text()), "\ta = 1;");
    EXPECT_EQ(tvtest::Utf8(Pane()->Editor(1)->Text()), "c = 3;");
    EXPECT_TRUE(boxes.Boxes().empty());
    ASSERT_EQ(Pane()->ActiveIndex(), 0);
    ASSERT_TRUE(tvtest::WaitUntil([&] { return QApplication::focusWidget() == Pane()->ActiveEditor(); }));
    Press(Qt::Key_F4, Qt::ControlModifier);
    ASSERT_EQ(Pane()->GetFileCount(), 1);
    EXPECT_EQ(tvtest::Utf8(Pane()->Editor(0)->Text()), "c = 3;");
    EXPECT_EQ(boxes.Boxes().size(), 1u);
    boxes.SetAnswer(0);
    // With one tab left the keys stay on it; with none they do nothing.
    Pane()->RefreshActiveEditor();
    Press(Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(Pane()->ActiveIndex(), 0);
    dialog->SwitchScriptTab(1);
    EXPECT_EQ(Pane()->ActiveIndex(), 0);

    QMenu* file = dialog->TopMenu(0);
    file->popup(dialog->mapToGlobal(QPoint(10, 30)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(file));
    tvtest::SaveScreenshot(*file, QStringLiteral("keyboard_file_menu") + Suffix());
    file->close();
}

TEST_P(MainWindowKeyboardTest, EscapeLeavesTheEditorForTheViewsAndComesBack) {
    NewTabs({u"x = 1;"});
    ExtEdit* editor = Pane()->ActiveEditor();
    // Escape first closes a completion list, and the editor keeps the keys.
    editor->SetCaretOffset(6);
    QTest::keyClicks(editor, QStringLiteral(" sw"));
    Press(Qt::Key_Space, Qt::ControlModifier);
    ASSERT_TRUE(editor->IsCompletionShown());
    QTest::keyClick(editor->CompletionList(), Qt::Key_Escape);
    EXPECT_FALSE(editor->IsCompletionShown());
    ASSERT_TRUE(tvtest::WaitUntil([&] { return QApplication::focusWidget() == editor; }));

    // Out of the editor: the button of the view shown (the report).
    Press(Qt::Key_Escape);
    EXPECT_EQ(QApplication::focusWidget(), Monitor().ViewButton(0));
    EXPECT_EQ(tvtest::Utf8(editor->Text()), "x = 1; sw");
    // Tab goes along the buttons; Space shows a view.
    const int views[] = {1, 2, 3};
    for (int view : views) {
        Press(Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), Monitor().ViewButton(view)) << view;
    }
    Press(Qt::Key_Backtab, Qt::ShiftModifier);
    Press(Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_EQ(QApplication::focusWidget(), Monitor().ViewButton(1));
    Press(Qt::Key_Space);
    EXPECT_EQ(Monitor().View(), 1);
    // On along the buttons into the view shown (the variables).
    Press(Qt::Key_Tab);
    Press(Qt::Key_Tab);
    Press(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), Monitor().Variables());
    tvtest::SaveScreenshot(*dialog, QStringLiteral("keyboard_variables_view") + Suffix());
    // Escape in the monitor: back to the editor, where it was.
    Press(Qt::Key_Escape);
    EXPECT_EQ(QApplication::focusWidget(), editor);
    EXPECT_EQ(editor->CaretOffset(), 9);
    // The report is reached the same way.
    Press(Qt::Key_Escape);
    EXPECT_EQ(QApplication::focusWidget(), Monitor().ViewButton(1));
    Press(Qt::Key_Backtab, Qt::ShiftModifier);
    Press(Qt::Key_Space);
    EXPECT_EQ(Monitor().View(), 0);
    Press(Qt::Key_Tab);
    Press(Qt::Key_Tab);
    Press(Qt::Key_Tab);
    Press(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), Monitor().Report());
}

// A user's undo steps: a word typed is one step (with its blanks), so is a
// run of Backspaces; a click or an arrow key is none, so every Ctrl+Z
// changes the text.
TEST_P(MainWindowKeyboardTest, UndoTakesBackWhatWasTypedAWordAtATime) {
    NewTabs({u""});
    ExtEdit* editor = Pane()->ActiveEditor();
    QAction* undo = dialog->Command(cmd::Undo);
    QAction* redo = dialog->Command(cmd::Redo);
    QTest::keyClicks(editor, QStringLiteral("alpha beta"));
    // A click in the text and arrow keys move only the caret.
    const QPoint inText(editor->GutterWidth() + 2 * editor->CharWidth(), editor->LineHeight() / 2);
    QTest::mouseClick(editor->viewport(), Qt::LeftButton, {}, inText);
    Press(Qt::Key_Right);
    Press(Qt::Key_End);
    ASSERT_TRUE(tvtest::WaitUntil([&] { return undo->isEnabled(); }));
    EXPECT_FALSE(redo->isEnabled());

    const char* const texts[] = {"alpha \r\n", "\r\n"};
    for (const char* text : texts) {
        Press(Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(tvtest::Utf8(editor->Text()), text);
        EXPECT_TRUE(redo->isEnabled());
    }
    EXPECT_FALSE(undo->isEnabled());
    Press(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(tvtest::Utf8(editor->Text()), "alpha \r\n");
    // Typing after a click where the caret was is a step of its own.
    Press(Qt::Key_End);
    QTest::keyClicks(editor, QStringLiteral("x"));
    Press(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(tvtest::Utf8(editor->Text()), "alpha \r\n");
    EXPECT_TRUE(undo->isEnabled());
    // A word rubbed out key by key comes back with one Ctrl+Z.
    QTest::keyClicks(editor, QStringLiteral("gamma"));
    for (int i = 0; i < 5; ++i) Press(Qt::Key_Backspace);
    EXPECT_EQ(tvtest::Utf8(editor->Text()), "alpha \r\n");
    Press(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(tvtest::Utf8(editor->Text()), "alpha gamma\r\n");
    tvtest::SaveScreenshot(*dialog, QStringLiteral("keyboard_undo") + Suffix());
}

// Every menu gives each of its items a letter of its own (Alt+letter on
// the menu bar, the letter in an open menu): the menu bar, each menu and
// submenu, the editor's and the variables list's context menus. Alt with
// a menu's letter opens that menu.
TEST_P(MainWindowKeyboardTest, EveryMenuGivesEachItemItsOwnAccessLetter) {
    NewTabs({u"x = 1;"});
    auto* bar = dialog->findChild<QMenuBar*>();
    ASSERT_NE(bar, nullptr);
    std::vector<std::string> clashes = tvtest::MenuAccessLetterClashes(bar->actions(), "menu bar");
    std::unique_ptr<QMenu> editorMenu(Pane()->ActiveEditor()->CreateContextMenu(nullptr));
    for (QMenu* menu : {editorMenu.get(), dialog->findChild<QMenu*>(QStringLiteral("170"))}) {
        ASSERT_NE(menu, nullptr);
        const std::vector<std::string> more =
            tvtest::MenuAccessLetterClashes(menu->actions(), "context menu " + menu->objectName().toStdString());
        clashes.insert(clashes.end(), more.begin(), more.end());
    }
    std::string all;
    for (const std::string& clash : clashes) all += "\n  " + clash;
    EXPECT_TRUE(clashes.empty()) << all;

    for (QAction* top : bar->actions()) {
        const QString letter = tvtest::AccessLetter(top->text());
        if (!top->menu() || letter.isEmpty()) continue;
        SCOPED_TRACE(top->text().toStdString());
        const auto key = static_cast<Qt::Key>(letter.toUpper().at(0).unicode());
        QTest::sendKeyEvent(QTest::Press, dialog.get(), key, letter, Qt::AltModifier);
        QTest::sendKeyEvent(QTest::Release, dialog.get(), key, letter, Qt::AltModifier);
        EXPECT_TRUE(tvtest::WaitUntil([&] { return QApplication::activePopupWidget() == top->menu(); }));
        top->menu()->close();
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, MainWindowKeyboardTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Russian" : "English");
                         });

}  // namespace
