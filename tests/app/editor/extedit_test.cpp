// Undo and redo over every kind of edit, and the editor's context menu.
#include <QApplication>
#include <QClipboard>
#include <QListWidget>
#include <QMenu>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include "app/editor/extedit.h"
#include "editor_test_support.h"
#include "qt_test_support.h"
#include "settings/languageitem.h"

namespace {

// Comparing as UTF-8 std::string lets a failed EXPECT_EQ print readable text, with the line breaks
// shown as \r\n, where a std::u16string would be harder to read.
std::string Utf8(const std::u16string& text) { return QString::fromStdU16String(text).toStdString(); }

// Line and column count from 0 and are taken from the top left of the view, so the target has to
// be visible without scrolling. The point is the middle of a character cell, one pixel below the
// top of the line. A click in cell 3 of "abcdef" puts the caret before the "d", as the click test
// below relies on.
void Click(ExtEdit& editor, int line, int column, Qt::MouseButton button = Qt::LeftButton) {
    const QPoint p(editor.GutterWidth() + column * editor.CharWidth() + editor.CharWidth() / 2,
                   line * editor.LineHeight() + 1);
    QWidget* view = editor.viewport();
    // The events go to the viewport because the point is in its coordinates. The press lists the
    // button among those held and the release lists none, as with a real mouse.
    QMouseEvent press(QEvent::MouseButtonPress, p, view->mapToGlobal(p), button, button, Qt::NoModifier);
    QApplication::sendEvent(view, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, p, view->mapToGlobal(p), button, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view, &release);
}

}  // namespace

// Walks one typed character through the smallest history. An editor nobody has written in already
// holds one line break, so taking "a" back leaves "\r\n" and not an empty string.
TEST(EditorUndo, TheFirstEditCanBeUndone) {
    ExtEdit editor;
    QSignalSpy states(&editor, &ExtEdit::undoRedoStateChanged);
    EXPECT_FALSE(editor.CanUndo());
    tvtest::Play(&editor, u"a");
    EXPECT_EQ(states.count(), 1);
    EXPECT_TRUE(editor.CanUndo());
    EXPECT_FALSE(editor.CanRedo());
    EXPECT_TRUE(editor.Undo());
    EXPECT_EQ(Utf8(editor.Text()), "\r\n");
    EXPECT_FALSE(editor.CanUndo());
    EXPECT_TRUE(editor.CanRedo());
    // With nothing left to take back, Undo only answers false, and what can be redone stays: the
    // Redo that follows still brings the "a" back. The loops in the tests below end on that
    // answer.
    EXPECT_FALSE(editor.Undo());
    EXPECT_TRUE(editor.Redo());
    EXPECT_EQ(Utf8(editor.Text()), "a\r\n");
    EXPECT_EQ(editor.GetCaretColumn(), 1);
    EXPECT_FALSE(editor.CanRedo());
}

// Each row runs one edit in a new editor, then checks the text, the records made, the steps Undo
// needs, the caret after the last Undo, and the text again after redoing everything.
TEST(EditorUndo, EachKindOfEditComesBack) {
    struct Row {
        const char* name;
        std::u16string text;
        int32_t caret;
        std::function<void(ExtEdit&)> edit;
        std::u16string edited;
        // This is compared with Count() before anything is undone. Records and steps differ:
        // typing "xy" makes two records, one for each character, but comes back in one step.
        int undos;              // records the edit made
        int32_t caretAfterUndo;
        // Undo steps that take it back: a replacement's two records (typing
        // or pasting over a selection, Replace, a completion) are one.
        int steps;
    };
    // The caret offsets follow one pattern: undoing a removal leaves the caret behind the text
    // that came back, and undoing an insertion leaves it where the insertion began. Delete at
    // offset 1 of "abc" therefore ends at 2, and typing "xy" at 1 ends at 1. A line break counts
    // as two characters, so Backspace at offset 4 of "ab\r\ncd" removes offsets 2 and 3 and its
    // Undo ends at 4 again.
    const std::vector<Row> rows = {
        {"typing", u"ab\r\n", 1, [](ExtEdit& e) { tvtest::Play(&e, u"xy"); }, u"axyb\r\n", 2, 1, 1},
        {"enter at a line end", u"ab\r\n", 2, [](ExtEdit& e) { tvtest::Play(&e, u"{Enter}"); }, u"ab\r\n\r\n", 1, 2, 1},
        {"tab", u"ab\r\n", 0, [](ExtEdit& e) { tvtest::Play(&e, u"{Tab}"); }, u"\tab\r\n", 1, 0, 1},
        {"backspace over a line break", u"ab\r\ncd\r\n", 4, [](ExtEdit& e) { tvtest::Play(&e, u"{Back}"); },
         u"abcd\r\n", 1, 4, 1},
        {"delete", u"abc\r\n", 1, [](ExtEdit& e) { tvtest::Play(&e, u"{Delete}"); }, u"ac\r\n", 1, 2, 1},
        {"delete a selection", u"abcd\r\n", 1, [](ExtEdit& e) { tvtest::Play(&e, u"{Shift+}{Right}{Right}{Shift-}{Delete}"); },
         u"ad\r\n", 1, 3, 1},
        {"type over a selection", u"abcd\r\n", 1,
         [](ExtEdit& e) { tvtest::Play(&e, u"{Shift+}{Right}{Right}{Shift-}X"); }, u"aXd\r\n", 2, 3, 1},
        {"backspace a selection", u"abcd\r\n", 3, [](ExtEdit& e) { tvtest::Play(&e, u"{Shift+}{Left}{Left}{Shift-}{Back}"); },
         u"ad\r\n", 1, 3, 1},
        {"paste over a selection", u"abcd\r\n", 0,
         [](ExtEdit& e) {
             QGuiApplication::clipboard()->setText(QStringLiteral("1\r\n2"));
             e.SetSelection(0, 1, 0, 3);
             e.Paste();
         },
         u"a1\r\n2d\r\n", 2, 3, 1},
        {"cut from the menu", u"abcd\r\n", 0,
         [](ExtEdit& e) {
             e.SetSelection(0, 0, 0, 2);
             e.OnContextCommand(ExtEdit::kCommandCut);
         },
         u"cd\r\n", 1, 2, 1},
        {"delete from the menu", u"ab\r\ncd\r\n", 0,
         [](ExtEdit& e) {
             e.SetSelection(0, 2, 1, 0);
             e.OnContextCommand(ExtEdit::kCommandDelete);
         },
         u"abcd\r\n", 1, 4, 1},
        {"replace", u"one two\r\n", 0,
         [](ExtEdit& e) {
             // Both arguments are offsets, start and end: 4 to 7 is the word "two".
             e.SelectOffsets(4, 7);
             e.ReplaceSelection(u"three");
         },
         u"one three\r\n", 2, 7, 1},
        {"insert at an offset", u"ab\r\n", 0, [](ExtEdit& e) { e.InsertAt(u"xy", 1); }, u"axyb\r\n", 1, 1, 1},
        {"completion", u"sw\r\n", 2, [](ExtEdit& e) { tvtest::Play(&e, u"{^Space}{Enter}"); }, u"switch\r\n", 2, 2, 1},
    };
    for (const Row& row : rows) {
        ExtEdit editor;
        editor.resize(300, 200);
        editor.SetLanguageMode(6);
        // The text has to be set before the caret, whose offset refers to it. Setting a text also
        // starts a new history, so Count() below sees the records of the row's edit alone.
        editor.SetText(row.text);
        editor.SetCaretOffset(row.caret);
        row.edit(editor);
        // An ASSERT here leaves the whole test, so the rows after a failing one are not run. The
        // row name in the message tells which one it was.
        ASSERT_EQ(Utf8(editor.Text()), Utf8(row.edited)) << row.name;
        EXPECT_EQ(editor.Count(), row.undos) << row.name;
        int steps = 0;
        while (editor.Undo()) ++steps;
        EXPECT_EQ(steps, row.steps) << row.name;
        EXPECT_FALSE(editor.CanUndo()) << row.name;
        EXPECT_EQ(Utf8(editor.Text()), Utf8(row.text)) << row.name;
        EXPECT_EQ(editor.CaretOffset(), row.caretAfterUndo) << row.name;
        while (editor.Redo()) {
        }
        EXPECT_EQ(Utf8(editor.Text()), Utf8(row.edited)) << row.name;
    }
}

// Mixes typing, rubbing out, a paste over two lines and typing over a selection in one history, so
// that an error in one record would shift the offsets of those after it and show in the final
// texts.
TEST(EditorUndo, ALongSessionUndoesAndRedoesExactly) {
    ExtEdit editor;
    editor.resize(300, 200);
    editor.SetLanguageMode(6);
    std::vector<std::u16string> texts{editor.Text()};
    QObject::connect(&editor, &CUltraPadWnd::textChanged, [&] { texts.push_back(editor.Text()); });
    // Leaves "x = 1;" and " = x + \tz": the two Backspaces take the ";" and the "2", the tab and
    // the "z" follow, and Delete removes the "y" at the start of the line.
    tvtest::Play(&editor, u"x = 1;{Enter}y = x + 2;{Enter}{Up}{End}{Back}{Back}{Tab}z{Home}{Delete}");
    QGuiApplication::clipboard()->setText(QStringLiteral("pa\r\nste"));
    // The selection runs from behind the "x" of the first line to behind the "=" of the second, so
    // the paste leaves "xpa" and "ste x + \tz".
    editor.SetSelection(0, 1, 1, 2);
    editor.Paste();
    tvtest::Play(&editor, u"{Shift+}{Left}{Left}{Left}{Shift-}q{Enter}{Back}{^A}{Delete}abc");
    const std::u16string last = editor.Text();
    // Undo everything, then redo everything: back at the start and at the end.
    while (editor.Undo()) {
    }
    EXPECT_EQ(Utf8(editor.Text()), "\r\n");
    while (editor.Redo()) {
    }
    EXPECT_EQ(Utf8(editor.Text()), Utf8(last));
    // Half way back and forth again: every text on the way was one the
    // session had.
    for (int round = 0; round < 2; ++round) {
        // Count() counts records and one step may cover several, so this can go back further than
        // half way. That does no harm, as the loop below redoes up to the end from wherever it
        // stopped.
        for (int i = 0; i < editor.Count() / 2; ++i) editor.Undo();
        while (editor.Redo()) {
        }
        EXPECT_EQ(Utf8(editor.Text()), Utf8(last));
    }
}

// Undo changes the text every time: a click or an arrow key is no step,
// and typing comes back a word at a time (with the blanks after it), as
// editors do. A caret move, a click, another edit, a save and Undo itself
// end the word being typed; Enter is a step of its own. Characters rubbed
// out one after another with Backspace or Delete come back together.
TEST(EditorUndo, TypingComesBackAWordAtATimeAndCaretMovesAreNoSteps) {
    // Unlike the rows of the test above, these list the text after every single Undo, which fixes
    // where one step ends and the next begins and not just how many there are.
    struct Row {
        const char* name;
        std::u16string text;  // before
        int32_t caret;
        std::function<void(ExtEdit&)> edit;
        // The text after each Undo, the last one being the text before.
        std::vector<std::u16string> undone;
    };
    // A new step begins with the first character that is no blank after a blank: "x  = 12;" splits
    // into "x  ", "= " and "12;", and a tab counts as a blank. A line break rubbed out does not
    // join the Backspace after it, so "ab{Enter}{Back}{Back}" takes four steps. Characters typed
    // on over a selection stay with the replacement: "XY" over "bc" comes back in one.
    const std::vector<Row> rows = {
        {"a word", u"\r\n", 0, [](ExtEdit& e) { tvtest::Play(&e, u"alpha"); }, {u"\r\n"}},
        {"words and their blanks", u"\r\n", 0, [](ExtEdit& e) { tvtest::Play(&e, u"x  = 12;"); },
         {u"x  = \r\n", u"x  \r\n", u"\r\n"}},
        {"enter between lines", u"\r\n", 0, [](ExtEdit& e) { tvtest::Play(&e, u"ab{Enter}cd"); },
         {u"ab\r\n\r\n", u"ab\r\n", u"\r\n"}},
        {"a tab after a word", u"\r\n", 0, [](ExtEdit& e) { tvtest::Play(&e, u"ab{Tab}cd"); },
         {u"ab\t\r\n", u"\r\n"}},
        {"arrow keys in between", u"\r\n", 0, [](ExtEdit& e) { tvtest::Play(&e, u"ab{Left}{Right}cd"); },
         {u"ab\r\n", u"\r\n"}},
        {"a backspace in between", u"\r\n", 0, [](ExtEdit& e) { tvtest::Play(&e, u"abc{Back}d"); },
         {u"ab\r\n", u"abc\r\n", u"\r\n"}},
        {"backspaces in a row", u"\r\n", 0, [](ExtEdit& e) { tvtest::Play(&e, u"ab cdef{Back}{Back}{Back}{Back}"); },
         {u"ab cdef\r\n", u"ab \r\n", u"\r\n"}},
        {"deletes in a row", u"abcdef\r\n", 1, [](ExtEdit& e) { tvtest::Play(&e, u"{Delete}{Delete}{Delete}"); },
         {u"abcdef\r\n"}},
        {"backspaces after an arrow key", u"abcd\r\n", 4,
         [](ExtEdit& e) { tvtest::Play(&e, u"{Back}{Left}{Back}{Back}"); }, {u"abc\r\n", u"abcd\r\n"}},
        {"a line break rubbed out", u"\r\n", 0, [](ExtEdit& e) { tvtest::Play(&e, u"ab{Enter}{Back}{Back}"); },
         {u"ab\r\n", u"ab\r\n\r\n", u"ab\r\n", u"\r\n"}},
        {"typed over a selection", u"abcd\r\n", 1,
         [](ExtEdit& e) { tvtest::Play(&e, u"{Shift+}{Right}{Right}{Shift-}XY"); }, {u"abcd\r\n"}},
        {"typed elsewhere", u"abcd\r\n", 0,
         [](ExtEdit& e) {
             tvtest::Play(&e, u"x");
             // Offset 4 of "xabcd" lies before the "d". A caret set by a call ends the word just
             // as an arrow key does.
             e.SetCaretOffset(4);
             tvtest::Play(&e, u"y");
         },
         {u"xabcd\r\n", u"abcd\r\n"}},
        {"a paste in between", u"\r\n", 0,
         [](ExtEdit& e) {
             QGuiApplication::clipboard()->setText(QStringLiteral("P"));
             tvtest::Play(&e, u"ab");
             // Without the paste, "ab" and "cd" would be one word and one step; with it there are
             // three.
             e.Paste();
             tvtest::Play(&e, u"cd");
         },
         {u"abP\r\n", u"ab\r\n", u"\r\n"}},
        {"saved in the middle of a word", u"\r\n", 0,
         [](ExtEdit& e) {
             tvtest::Play(&e, u"ab");
             // Clearing the modified mark stands for the save. The word is cut there, so one Undo
             // leads back to exactly the saved text, "ab".
             e.SetModified(false);
             tvtest::Play(&e, u"cd");
         },
         {u"ab\r\n", u"\r\n"}},
    };
    for (const Row& row : rows) {
        ExtEdit editor;
        editor.resize(300, 200);
        editor.SetText(row.text);
        editor.SetCaretOffset(row.caret);
        row.edit(editor);
        const std::u16string edited = editor.Text();
        for (const std::u16string& expected : row.undone) {
            ASSERT_TRUE(editor.Undo()) << row.name;
            EXPECT_EQ(Utf8(editor.Text()), Utf8(expected)) << row.name;
        }
        // Together with the asserted Undo for each listed text, this proves the number of steps:
        // not one fewer and not one more.
        EXPECT_FALSE(editor.CanUndo()) << row.name;
        while (editor.Redo()) {
        }
        EXPECT_EQ(Utf8(editor.Text()), Utf8(edited)) << row.name;
        // Undo after Redo takes the same steps back.
        for (const std::u16string& expected : row.undone) {
            ASSERT_TRUE(editor.Undo()) << row.name;
            EXPECT_EQ(Utf8(editor.Text()), Utf8(expected)) << row.name;
        }
    }
}

TEST(EditorUndo, ClicksAreNoStepsAndTheRedoTail) {
    ExtEdit editor;
    editor.resize(300, 200);
    editor.show();
    editor.SetText(u"abcdef\r\n");
    Click(editor, 0, 3);
    EXPECT_EQ(editor.Count(), 0);
    EXPECT_FALSE(editor.CanUndo());
    tvtest::Play(&editor, u"xy");
    // A click between two words typed at the same place: two steps.
    Click(editor, 0, 5);
    // The caret already stands at 5 after "xy" typed at 3, so these clicks do not move it and
    // still end the word. Sent directly as plain presses, the two do not turn into a double click,
    // which could select a word for the "z" to replace.
    Click(editor, 0, 5);
    tvtest::Play(&editor, u"z");
    EXPECT_EQ(Utf8(editor.Text()), "abcxyzdef\r\n");
    editor.Undo();
    EXPECT_EQ(Utf8(editor.Text()), "abcxydef\r\n");
    // The caret stands where the step was taken back.
    EXPECT_EQ(editor.CaretOffset(), 5);
    editor.Undo();
    EXPECT_EQ(Utf8(editor.Text()), "abcdef\r\n");
    EXPECT_EQ(editor.CaretOffset(), 3);
    EXPECT_FALSE(editor.CanUndo());
    EXPECT_TRUE(editor.CanRedo());
    // A caret move keeps what could be redone; a new edit drops it.
    tvtest::Play(&editor, u"{Right}");
    EXPECT_TRUE(editor.CanRedo());
    tvtest::Play(&editor, u"q");
    EXPECT_FALSE(editor.CanRedo());
    // The three records of "x", "y" and "z" had all been undone, and the new edit takes their
    // place, so only the one for "q" is left.
    EXPECT_EQ(editor.Count(), 1);
    // The right button never moves the caret of a script editor.
    QTimer closer;
    // A context menu opened by the right click may run an event loop of its own and keep Click
    // from returning. The timer repeats every 10 ms, also inside such a loop, and closes the popup
    // as soon as there is one.
    QObject::connect(&closer, &QTimer::timeout, [] {
        if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    });
    closer.start(10);
    Click(editor, 0, 1, Qt::RightButton);
    // Stopped at once, so that it cannot close a popup opened later.
    closer.stop();
    // {Right} moved the caret from 3 to 4 and "q" to 5; the right click in cell 1 has left it
    // there.
    EXPECT_EQ(editor.GetCaretColumn(), 5);
    // A new text is a new history.
    editor.SetText(u"new\r\n");
    EXPECT_EQ(editor.Count(), 0);
    EXPECT_FALSE(editor.CanUndo());
}

// Checks the menu in three passes: the built-in commands and texts, what Copy, Paste and Delete do
// to the text, and the texts taken from the language files.
TEST(EditorContextMenu, CommandsAndTexts) {
    ExtEdit editor;
    // Made without a parent, the menu belongs to the caller, hence the unique_ptr.
    std::unique_ptr<QMenu> menu(editor.CreateContextMenu(nullptr));
    // Asserted because the actions are picked by index from here on: 0 cut, 1 copy, 2 paste, 3
    // delete.
    ASSERT_EQ(menu->actions().size(), 4);
    const QStringList ids{QStringLiteral("32903"), QStringLiteral("32904"), QStringLiteral("32905"),
                          QStringLiteral("32906")};
    const QStringList builtin{QStringLiteral("Вырезать"), QStringLiteral("Копировать"), QStringLiteral("Вставить"),
                              QStringLiteral("Удалить")};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(menu->actions()[i]->objectName(), ids[i]);
        EXPECT_EQ(menu->actions()[i]->text(), builtin[i]);
    }

    // Copy, then paste the copy twice; Delete removes the selection.
    editor.SetText(u"abc\r\n");
    editor.SetSelection(0, 0, 0, 2);
    menu->actions()[1]->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("ab"));
    // With "ab" no longer selected, the paste inserts at the caret behind "abc" instead of
    // replacing the selection.
    editor.ClearSelection();
    editor.SetCaretOffset(3);
    menu->actions()[2]->trigger();
    EXPECT_EQ(Utf8(editor.Text()), "abcab\r\n");
    editor.SetSelection(0, 3, 0, 5);
    menu->actions()[3]->trigger();
    EXPECT_EQ(Utf8(editor.Text()), "abc\r\n");

    // The language files give the texts.
    const std::string source = std::getenv("TV_SOURCE_DIR") ? std::getenv("TV_SOURCE_DIR") : "";
    // The checks above have run by then and their failures still count; only the language files
    // are left out when the source folder is unknown.
    if (source.empty()) GTEST_SKIP() << "TV_SOURCE_DIR not set";
    struct Language {
        const char* file;
        QStringList texts;
    } languages[] = {
        {"english.xml", {QStringLiteral("Cut"), QStringLiteral("Copy"), QStringLiteral("Paste"), QStringLiteral("Delete")}},
        {"russian.xml", builtin},
    };
    for (const Language& language : languages) {
        CLanguageItem item;
        ASSERT_TRUE(item.Load(source + "/data/Languages/" + language.file));
        // The menu has to be created after this call, since it takes its texts from the languages
        // set at that moment.
        SetAppLanguages(&item, &item);
        std::unique_ptr<QMenu> localised(editor.CreateContextMenu(nullptr));
        // EXPECT and not ASSERT: a wrong text must not leave the loop before the languages are
        // reset below.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(localised->actions()[i]->text(), language.texts[i]) << language.file;
        // The menu is never shown, so it has to be given its size before the grab.
        localised->adjustSize();
        // chopped(4) takes off ".xml", so "english.xml" is saved as editor_menu_english.
        tvtest::SaveScreenshot(*localised, QStringLiteral("editor_menu_") + QString::fromLatin1(language.file).chopped(4));
        // The item lives for one round of the loop, so its pointers have to be withdrawn before it
        // is destroyed.
        SetAppLanguages(nullptr, nullptr);
    }
}
