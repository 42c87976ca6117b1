// The editor's buffer routines: every block of the text, the line table and
// the word lists is counted out and back, and the word lists grow through
// the reallocation routine that moves blocks when the runtime heap fails.
#include <gtest/gtest.h>

#include <string>

#include "app/editor/editorbuffers.h"
#include "app/editor/scriptwords.h"
#include "app/editor/syntaxcolour.h"
#include "app/editor/textdocument.h"
#include "foundation/reallocstrategy.h"

namespace {

using editor::EditorBuffers;

TEST(EditorBuffers, EveryBlockOfTheTextAndItsTableComesBack) {
    EditorBuffers buffers;
    {
        editor::TextDocument doc(buffers);
        // The text and its line table.
        EXPECT_EQ(buffers.Outstanding(), 2);
        doc.SetText(u"x = 1;\r\ny = 2;\r\n");
        const int32_t before = buffers.AllocationCount();
        // An edit makes the text anew (one block) and the table (one block)
        // and gives both old ones back.
        EXPECT_EQ(doc.Replace(4, 1, u"42"), u"1");
        EXPECT_EQ(doc.Text(), u"x = 42;\r\ny = 2;\r\n");
        EXPECT_EQ(buffers.AllocationCount(), before + 2);
        EXPECT_EQ(buffers.Outstanding(), 2);
        // The text is zero-terminated in its buffer.
        EXPECT_EQ(doc.Text().data()[doc.Length()], u'\0');
        doc.Replace(0, doc.Length(), u"");
        EXPECT_EQ(doc.Text(), u"\r\n");
        ASSERT_EQ(doc.LineCount(), 1);
        EXPECT_EQ(doc.Line(0).length, 0);
    }
    EXPECT_EQ(buffers.Outstanding(), 0);
    EXPECT_GT(buffers.FreeCount(), 4);
}

TEST(EditorBuffers, WordListsGrowThroughTheReallocationRoutine) {
    // With the runtime heap failing, the routine moves the growing entry
    // arrays into the process heap; every entry is still there.
    ResetReallocRoutinesForTest();
    SetReallocFailureMaskForTest(1u << 0);
    EditorBuffers buffers;
    {
        editor::SyntaxRules rules(buffers);
        rules.SetLanguageMode(6, editor::ScriptWordText1(), editor::ScriptWordText2());
        EXPECT_EQ(XReallocState().strategy, 1);
        EXPECT_EQ(rules.List(1).Count(), 16);
        EXPECT_EQ(rules.List(3).Count(), 157);
        EXPECT_EQ(rules.List(3).Entry(0), u"log");
        EXPECT_EQ(rules.List(2).Entry(rules.List(2).Count() - 1), u"color_Zinnwaldite");
        // Entries and the texts of every entry of the three lists.
        EXPECT_EQ(buffers.Outstanding(), 3 + 16 + 157 + rules.List(2).Count());
        int32_t entry = 0, position = 0;
        EXPECT_TRUE(rules.FindWord(3, u"factorial", entry, position));
    }
    EXPECT_EQ(buffers.Outstanding(), 0);
    SetReallocFailureMaskForTest(0);
    ResetReallocRoutinesForTest();
}

}  // namespace
