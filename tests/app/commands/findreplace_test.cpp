// Find and replace: the search table, the dialogs' requests (through a
// recording message sink), and the main window's handlers over the active
// editor with the boxes they show.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/find/findreplace.h"
#include "app/find/textsearch.h"
#include "commands_fixture.h"
#include "foundation/ui/ownerwindow.h"
#include "qt_test_support.h"
#include "settings/ui/controltexts.h"

namespace mb = tv::platform::mb;
using namespace WindowClassesInterface;

namespace {

// Checks the text search on its own with a table, then the find and replace commands over an
// editor tab. Requests reach the commands by two routes: button clicks post messages that a
// recording sink keeps until Deliver replays them, while Find, FindNext and Replace call the
// handlers directly. The place where a search goes on is kept in the dialogs, as m_FindPos and
// m_ReplacePos, so the tests open the dialog before they send requests and set its position by
// hand where a case needs a known start. What the user would be told is read from the recorded
// message boxes.
struct SearchCase {
    const char* name;
    std::u16string text;
    std::u16string what;
    int from;
    bool matchCase;
    bool wholeWord;
    int expected;
};

TEST(TextSearch, SubstringCaseAndWholeWord) {
    // Offsets count UTF-16 units from 0, and -1 means no match. In "xab ab_ (ab)" the hit at 1 is
    // rejected for the x before it and the one at 4 for the underscore behind it, so 9, between
    // the brackets, is the answer. A start of 9 in a text of three characters has to give -1 too,
    // not a read past the end.
    const SearchCase cases[] = {
        {"plain", u"xx ab ab", u"ab", 0, true, false, 3},
        {"from behind the first", u"xx ab ab", u"ab", 4, true, false, 6},
        {"none left", u"xx ab ab", u"ab", 7, true, false, -1},
        {"case matters when asked", u"AB ab", u"ab", 0, true, false, 3},
        {"case ignored otherwise", u"AB ab", u"ab", 0, false, false, 0},
        {"cyrillic case ignored", u"Привет ПРИВЕТ", u"привет", 1, false, false, 7},
        {"whole word at the text's start", u"ab ab", u"ab", 0, true, true, 0},
        {"whole word at the text's end", u"abc ab", u"ab", 0, true, true, 4},
        {"inside a word skipped", u"xab ab_ (ab)", u"ab", 0, true, true, 9},
        {"digits are word characters", u"ab1 ab", u"ab", 0, true, true, 4},
        {"cyrillic letters are word characters", u"абв бв", u"бв", 0, true, true, 4},
        {"punctuation is a boundary", u"f(ab,ab)", u"ab", 3, true, true, 5},
        {"no word at all", u"abab", u"ab", 0, true, true, -1},
        {"empty search text", u"abc", u"", 0, true, false, -1},
        {"start past the text", u"abc", u"a", 9, true, false, -1},
    };
    for (const SearchCase& c : cases) {
        // Puts the row's name into a failure's output, since all rows share one expectation line.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tv::app::FindMatch(c.text, c.what, c.from, c.matchCase, c.wholeWord), c.expected);
    }
}

class FindReplaceTest : public tvtest::CommandsTest {
protected:
    // The order matters: the base fixture comes first because the commands are built on its pane
    // and window, and the sink is in place before a dialog can post anything.
    void SetUp() override {
        CommandsTest::SetUp();
        tv::platform::SetMessageSink(&sink);
        commands = std::make_unique<FindReplaceCommands>(*pane, window.get(), kMainWindowId, mainTexts);
        window->show();
    }
    // Undoes SetUp in reverse. The commands go while the pane and window they were built on are
    // still there, and the sink is uninstalled before this fixture, which owns it, is destroyed.
    void TearDown() override {
        commands.reset();
        tv::platform::SetMessageSink(nullptr);
        CommandsTest::TearDown();
    }

    // Adds a tab and fills it through the index AddFile returns. Tests that call this once can
    // later swap the text with SetFileText at index 0.
    void OpenText(const std::u16string& text) {
        const int index = pane->AddFile(QStringLiteral("t.tvnscr"));
        pane->SetFileText(text, index);
    }
    // The selected characters of the active editor as offsets.
    std::pair<int, int> Selection() const {
        // The end is one past the last selected character: "ab" found at 1 reads as (1, 3).
        int32_t start = 0, end = 0;
        pane->ActiveEditor()->GetSelectionOffsets(start, end);
        return {start, end};
    }
    // Goes round the dialog's controls and the sink, so the search text and flags come from the
    // arguments alone, while the start still comes from the dialog's m_FindPos. The request lives
    // on the stack and is gone once the call returns.
    void Find(const std::u16string& what, bool wholeWord = false, bool matchCase = true) {
        const FindRequest request(what, matchCase ? 1 : 0, wholeWord ? 1 : 0);
        commands->OnFindData(&request);
    }
    // Builds the one record type that serves Replace, Replace all and Find next of the replace
    // dialog. Matching case is fixed at 1, and the scope is left as the record's own default.
    static ReplaceRequest MakeReplace(const std::u16string& what, const std::u16string& with, bool all,
                                      bool wholeWord = false) {
        ReplaceRequest request;
        request.searchText = what;
        request.replaceText = with;
        request.matchCase = 1;
        request.wholeWord = wholeWord ? 1 : 0;
        request.replaceAll = all ? 1 : 0;
        return request;
    }
    void Replace(const std::u16string& what, const std::u16string& with, bool all, bool wholeWord = false) {
        const ReplaceRequest request = MakeReplace(what, with, all, wholeWord);
        commands->OnReplaceData(&request);
    }
    // Find next of the replace dialog carries a ReplaceRequest as well; the replacement is empty
    // because this handler only selects. It moves m_ReplacePos, not m_FindPos.
    void FindNext(const std::u16string& what) {
        const ReplaceRequest request = MakeReplace(what, u"", false);
        commands->OnRPFindData(&request);
    }
    // Hands a message the sink kept to the handlers, as the main window does.
    bool Deliver(const tv::platform::RecordedMessage& recorded, intptr_t& result) {
        // Plain takes the numbers only, so the payload has to be copied over separately; without
        // that the handler would see a request message with no request in it.
        tv::platform::Message message = tv::platform::Message::Plain(recorded.message, recorded.wparam, recorded.lparam);
        message.payload = recorded.payload;
        return commands->HandleMessage(message, result);
    }

    static constexpr tv::platform::WindowId kMainWindowId = 77;
    tv::platform::RecordingMessageSink sink;
    std::unique_ptr<FindReplaceCommands> commands;
};

TEST_F(FindReplaceTest, DialogsPostTheirRequestsToTheMainWindow) {
    commands->OnMenuFind();
    CFindDlg* find = commands->FindDialog();
    ASSERT_NE(find, nullptr);
    EXPECT_TRUE(find->isVisible());
    find->SearchEdit()->setText(QStringLiteral("needle"));
    find->WholeWordBox()->setChecked(true);
    auto* findButton = tvtest::Find<QPushButton>(find, 1);
    findButton->click();
    findButton->click();
    tvtest::Find<QPushButton>(find, 2)->click();
    // Two records of their own, then the close message; the buttons close nothing.
    auto messages = sink.Messages();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].target, kMainWindowId);
    EXPECT_EQ(messages[0].message, 0x8001u);
    EXPECT_EQ(messages[0].wparam, 0u);
    EXPECT_EQ(messages[0].lparam, 0);
    // A posted message is handled later than the click, so each click needs its own record: with a
    // shared one, a second click could change what the first had asked for.
    EXPECT_NE(messages[0].payload, messages[1].payload);
    auto* first = messages[0].PayloadAs<FindRequest>();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->searchText, u"needle");
    // Only the whole-word box was ticked, so the two flags differ and a mix-up between them would
    // show.
    EXPECT_EQ(first->matchCase, 0);
    EXPECT_EQ(first->wholeWord, 1);
    EXPECT_EQ(messages[2].message, 0x8002u);
    EXPECT_EQ(messages[2].lparam, 0);
    EXPECT_EQ(messages[2].payload, nullptr);
    EXPECT_TRUE(find->isVisible());
    // The close message hides the dialog.
    intptr_t result = -1;
    // No tab is open yet, so the two find requests are accepted without effect and the third
    // message does the hiding. True means that the message was recognised, not that something was
    // found.
    for (const auto& m : messages) EXPECT_TRUE(Deliver(m, result));
    EXPECT_FALSE(find->isVisible());

    // Empties the record so that the replace dialog's messages are counted from index 0.
    sink.Clear();
    commands->OnMenuReplace();
    CReplaceDlg* replace = commands->ReplaceDialog();
    ASSERT_NE(replace, nullptr);
    replace->SearchEdit()->setText(QStringLiteral("a"));
    replace->ReplaceEdit()->setText(QStringLiteral("b"));
    replace->MatchCaseBox()->setChecked(true);
    tvtest::Find<QPushButton>(replace, 1)->click();
    tvtest::Find<QPushButton>(replace, 1071)->click();
    tvtest::Find<QPushButton>(replace, 1065)->click();
    replace->reject();  // Escape
    messages = sink.Messages();
    ASSERT_EQ(messages.size(), 4u);
    // In the order of the clicks: Find next, Replace, Replace all, close. Replace and Replace all
    // share 0x8004 and are told apart only by replaceAll in the payload.
    const uint32_t expectedMessages[] = {0x8003, 0x8004, 0x8004, 0x8005};
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(messages[i].message, expectedMessages[i]) << i;
    auto* replaceOne = messages[1].PayloadAs<ReplaceRequest>();
    auto* replaceAll = messages[2].PayloadAs<ReplaceRequest>();
    ASSERT_NE(replaceOne, nullptr);
    ASSERT_NE(replaceAll, nullptr);
    EXPECT_EQ(replaceOne->replaceText, u"b");
    EXPECT_EQ(replaceOne->matchCase, 1);
    EXPECT_EQ(replaceOne->replaceAll, 0);
    EXPECT_EQ(replaceAll->replaceAll, 1);
    EXPECT_EQ(replaceAll->scope, 0);
    // Without tabs every request goes without effect.
    for (const auto& m : messages) EXPECT_TRUE(Deliver(m, result));
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_FALSE(replace->isVisible());
    // A number outside the dialogs' messages gives false, which tells "not mine" from "handled
    // without effect".
    EXPECT_FALSE(commands->HandleMessage(tv::platform::Message::Plain(0x8006), result));
    // A request message without its request does nothing.
    OpenText(u"a");
    // With a tab open, the missing request is the only thing left that can stop the replacement;
    // without one the check would pass for the wrong reason.
    EXPECT_TRUE(commands->HandleMessage(tv::platform::Message::Plain(0x8004), result));
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(FindReplaceTest, ADialogWithoutAMainWindowPostsNothing) {
    // Each dialog here lacks one half of what posting needs: this one has a target but no parent
    // window, the next has a parent but no target.
    CFindDlg orphan(nullptr);
    orphan.SetMessageTarget(kMainWindowId);
    orphan.SearchEdit()->setText(QStringLiteral("x"));
    orphan.OnButtonFind();
    CFindDlg untargeted(window.get());
    // Shown first, so that being hidden at the end proves Close did it.
    untargeted.show();
    untargeted.OnButtonFind();
    EXPECT_TRUE(sink.Messages().empty());
    // With no one to close it, Close hides the dialog itself.
    untargeted.OnButtonClose();
    EXPECT_FALSE(untargeted.isVisible());
}

TEST_F(FindReplaceTest, FindSelectsEachWholeWordThenGoesOnFromTheTop) {
    OpenText(u" ab ab xab");
    commands->OnMenuFind();
    Find(u"ab", true);
    EXPECT_EQ(Selection(), std::make_pair(1, 3));
    // The position is the end of the match, so the next search starts at 3 and finds the word at
    // 4. From 6 only the "ab" inside "xab" is left, which is no whole word, and the search wraps.
    EXPECT_EQ(commands->FindDialog()->m_FindPos, 3);
    Find(u"ab", true);
    EXPECT_EQ(Selection(), std::make_pair(4, 6));
    EXPECT_TRUE(boxes.Boxes().empty());
    // xab is no whole word: past the last match the search goes on from
    // the top, and says so.
    Find(u"ab", true);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    auto box = boxes.Boxes()[0];
    EXPECT_EQ(tvtest::Utf8(box.text), "The end of the script was reached: the search went on from the top.");
    EXPECT_EQ(tvtest::Utf8(box.caption), "Tervalon");
    EXPECT_EQ(box.style, mb::Ok | mb::IconInformation);
    EXPECT_EQ(box.owner, tv::foundation::ui::OwnerId(window.get()));
    EXPECT_EQ(Selection(), std::make_pair(1, 3));
    EXPECT_EQ(commands->FindDialog()->m_FindPos, 3);
    // A text with no match at all is not found, and the selection stays.
    boxes.Clear();
    // "xa" does occur in "xab", but the b behind it makes it part of a word. One box is expected:
    // the failed search from the top must not announce the wrap as well.
    Find(u"xa", true);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    box = boxes.Boxes()[0];
    EXPECT_EQ(tvtest::Utf8(box.text), "The text was not found.");
    EXPECT_EQ(box.style, mb::Ok | mb::IconInformation);
    EXPECT_EQ(Selection(), std::make_pair(1, 3));
    // The next Find starts from the top again.
    Find(u"ab", true);
    // Had the failed search left the position at 3, this would select (4, 6) instead.
    EXPECT_EQ(Selection(), std::make_pair(1, 3));
    // Match case off finds AB in any case.
    pane->SetFileText(std::u16string(u"Ab aB"), 0);
    // The position belongs to the dialog, not to the text, so it is put back by hand for the new
    // text. Two searches then pass "Ab" at 0 and end on "aB" at 3.
    commands->FindDialog()->m_FindPos = 0;
    Find(u"ab", false, false);
    Find(u"ab", false, false);
    EXPECT_EQ(Selection(), std::make_pair(3, 5));
    tvtest::SaveScreenshot(*pane, QStringLiteral("find_selection"));
}

TEST_F(FindReplaceTest, ASearchPastAShortenedTextStartsAtTheCaret) {
    OpenText(u"one two one two one");
    commands->OnMenuFind();
    // The text has 19 characters, so 500 lies past its end. With the caret at 5 the match has to
    // be the one at 8; a start from the top would give (0, 3), so the two cannot be confused.
    commands->FindDialog()->m_FindPos = 500;
    pane->ActiveEditor()->SetCaretOffset(5);
    Find(u"one");
    EXPECT_EQ(Selection(), std::make_pair(8, 11));
    EXPECT_TRUE(boxes.Boxes().empty());

    commands->OnMenuReplace();
    commands->ReplaceDialog()->m_ReplacePos = 500;
    // The same for the replace dialog: from 12 the next "one" is at 16, and a start from the top
    // would again give (0, 3).
    pane->ActiveEditor()->SetCaretOffset(12);
    FindNext(u"one");
    EXPECT_EQ(Selection(), std::make_pair(16, 19));
    EXPECT_EQ(commands->ReplaceDialog()->m_ReplacePos, 19);
    // Past the last occurrence Find next goes on from the top, and says so.
    FindNext(u"one");
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(tvtest::Utf8(boxes.Boxes()[0].text), "The end of the script was reached: the search went on from the top.");
    EXPECT_EQ(Selection(), std::make_pair(0, 3));
    EXPECT_EQ(commands->ReplaceDialog()->m_ReplacePos, 3);
}

// One row of the replace table. A count of 0 also selects which box is expected: the one saying
// that nothing was found, in place of the number of replacements.
struct ReplaceCase {
    const char* name;
    std::u16string text, what, with;
    bool all;
    bool wholeWord;
    std::u16string result;
    int count;
};

TEST_F(FindReplaceTest, ReplaceTable) {
    // "aaaa" holds "aa" at three offsets, but matches may not overlap, so 0 and 2 are replaced and
    // the count is 2. Replacing "a" by "ba" must go on behind the inserted text: its own "a" would
    // otherwise be found again without end. In the last row only the first match from position 0
    // changes.
    const ReplaceCase cases[] = {
        {"replace all of aa by b", u"aaaa", u"aa", u"b", true, false, u"bb", 2},
        {"replace all of a by ba", u"aa", u"a", u"ba", true, false, u"baba", 2},
        {"replace all of whole words", u"ab xab ab", u"ab", u"Z", true, true, u"Z xab Z", 2},
        {"replace all, nothing there", u"xyz", u"q", u"r", true, false, u"xyz", 0},
        {"replace one", u"a-a-a", u"a", u"bb", false, false, u"bb-a-a", 1},
    };
    OpenText(u"");
    commands->OnMenuReplace();
    for (const ReplaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        pane->SetFileText(c.text, 0);
        // The rows share one tab and one dialog, so a position left by the row before would make
        // this search start too late.
        commands->ReplaceDialog()->m_ReplacePos = 0;
        boxes.Clear();
        Replace(c.what, c.with, c.all, c.wholeWord);
        EXPECT_EQ(tvtest::Utf8(pane->ActiveText()), tvtest::Utf8(c.result));
        // One box: the count of what was replaced, or, when nothing was,
        // that there was nothing.
        const std::vector<std::string> expected{c.count > 0 ? "Replacements made: " + std::to_string(c.count)
                                                            : std::string("No further occurrence was found.")};
        EXPECT_EQ(BoxTexts(), expected);
        const auto shown = boxes.Boxes();
        // Stops the test here if no box was shown, because back() on an empty list is undefined.
        ASSERT_FALSE(shown.empty());
        if (c.count > 0) {
            EXPECT_EQ(tvtest::Utf8(shown.back().caption), "Replace");
            EXPECT_EQ(shown.back().style, mb::Ok | mb::IconInformation);
        }
    }
}

TEST_F(FindReplaceTest, SingleReplacementsGoOnBehindTheReplacement) {
    OpenText(u"aa");
    commands->OnMenuReplace();
    // The first call turns "aa" into "baa" and goes on from 2, the second replaces the "a" there
    // and goes on from 4. The third finds nothing although "baba" still holds an "a" at 1 and 3: a
    // single replacement does not wrap to the top as Find does.
    Replace(u"a", u"ba", false);
    Replace(u"a", u"ba", false);
    EXPECT_EQ(tvtest::Utf8(pane->ActiveText()), "baba");
    boxes.Clear();
    Replace(u"a", u"ba", false);
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"No further occurrence was found."}));
    EXPECT_EQ(tvtest::Utf8(pane->ActiveText()), "baba");
    // Replacements are edits of the editor's undo history, each one step
    // (its removal and insertion together).
    ExtEdit* editor = pane->ActiveEditor();
    // If removal and insertion were separate steps, this Undo would take back the insertion alone
    // and leave "ba".
    editor->Undo();
    EXPECT_EQ(tvtest::Utf8(pane->ActiveText()), "baa");
    editor->Undo();
    EXPECT_EQ(tvtest::Utf8(pane->ActiveText()), "aa");
}

TEST_F(FindReplaceTest, DialogTextsInBothLanguages) {
    for (const bool russian : {false, true}) {
        // The language is switched before the dialogs are built, and both are built anew in each
        // round, so each pair is checked in its own language.
        tvtest::UseLanguage(russian);
        CFindDlg find(window.get());
        CReplaceDlg replace(window.get());
        const char* suffix = russian ? "_ru" : "_en";
        if (!russian) {
            EXPECT_EQ(find.windowTitle(), QStringLiteral("Find"));
            EXPECT_EQ(tvtest::Find<QLabel>(&find, 1057)->text(), QStringLiteral("Find what:"));
            EXPECT_EQ(tvtest::Find<QPushButton>(&find, 2)->text(), QStringLiteral("Close"));
            EXPECT_EQ(tvtest::Find<QCheckBox>(&find, 1062)->text(), QStringLiteral("Whole word only"));
            EXPECT_EQ(tvtest::Find<QPushButton>(&replace, 2)->text(), QStringLiteral("Cancel"));
            EXPECT_EQ(tvtest::Find<QPushButton>(&replace, 1065)->text(), QStringLiteral("Replace all"));
            EXPECT_EQ(tvtest::Find<QLabel>(&replace, 1068)->text(), QStringLiteral("Replace options"));
        } else {
            EXPECT_EQ(tvtest::Find<QLabel>(&find, 1057)->text(), QStringLiteral("Ищем:"));
            EXPECT_EQ(tvtest::Find<QCheckBox>(&replace, 1070)->text(), QStringLiteral("Только целое слово"));
        }
        // Holds in both languages: two scopes to choose from, with the first one preset, which is
        // the scope 0 that a Replace all request carries when the box is left alone.
        EXPECT_EQ(replace.ScopeBox()->count(), 2);
        EXPECT_EQ(replace.ScopeBox()->currentIndex(), 0);
        find.show();
        replace.show();
        tvtest::SaveScreenshot(find, QStringLiteral("find_dialog") + suffix);
        tvtest::SaveScreenshot(replace, QStringLiteral("replace_dialog") + suffix);
    }
}

}  // namespace
