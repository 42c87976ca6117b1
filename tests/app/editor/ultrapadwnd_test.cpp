// The editor window: key sequences against the expected buffer and caret,
// the clipboard, scrolling, the gutter, word completion and a grab of a
// coloured script.
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QListWidget>
#include <QScrollBar>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <set>

#include "app/editor/extedit.h"
#include "app/editor/syntaxcolour.h"
#include "editor_test_support.h"
#include "qt_test_support.h"

namespace {

std::string Utf8(const std::u16string& text) { return QString::fromStdU16String(text).toStdString(); }

struct KeyRow {
    const char* name;
    std::u16string text;
    int32_t line, column;  // caret before the keys
    std::u16string keys;
    std::u16string expected;
    int32_t expectedLine, expectedColumn;
};

void RunRows(const std::vector<KeyRow>& rows) {
    for (const KeyRow& row : rows) {
        ExtEdit editor;
        editor.resize(400, 300);
        editor.SetText(row.text);
        editor.SetCaretLine(row.line);
        editor.SetCaretColumn(row.column);
        tvtest::Play(&editor, row.keys);
        EXPECT_EQ(Utf8(editor.Text()), Utf8(row.expected)) << row.name;
        EXPECT_EQ(editor.GetCaretLine(), row.expectedLine) << row.name;
        EXPECT_EQ(editor.GetCaretColumn(), row.expectedColumn) << row.name;
    }
}

}  // namespace

TEST(ScriptEditor, KeySequences) {
    RunRows({
        {"select all and delete", u"ab\r\ncd\r\n", 1, 1, u"{^A}{Delete}", u"\r\n", 0, 0},
        {"backspace everything", u"ab\r\n", 0, 2, u"{Back}{Back}{Back}", u"\r\n", 0, 0},
        {"backspace at a line start joins", u"ab\r\ncd\r\n", 1, 0, u"{Back}", u"abcd\r\n", 0, 2},
        {"backspace after a lone LF", u"ab\ncd", 1, 0, u"{Back}", u"abcd", 0, 2},
        {"delete on the final line break", u"ab\r\n", 0, 2, u"{Delete}", u"ab\r\n", 0, 2},
        {"delete on an inner line break", u"ab\r\ncd\r\n", 0, 2, u"{Delete}", u"abcd\r\n", 0, 2},
        {"typing", u"ab\r\n", 0, 1, u"xy", u"axyb\r\n", 0, 3},
        {"enter splits", u"abcd\r\n", 0, 2, u"{Enter}", u"ab\r\ncd\r\n", 1, 0},
        {"tab", u"ab\r\n", 0, 1, u"{Tab}", u"a\tb\r\n", 0, 2},
        {"left at column 0", u"ab\r\ncd\r\n", 1, 0, u"{Left}", u"ab\r\ncd\r\n", 0, 2},
        {"right at a line end", u"ab\r\ncd\r\n", 0, 2, u"{Right}", u"ab\r\ncd\r\n", 1, 0},
        {"up on the first line", u"ab\r\n", 0, 2, u"{Up}", u"ab\r\n", 0, 0},
        {"down on the last line", u"ab\r\ncd\r\n", 1, 0, u"{Down}", u"ab\r\ncd\r\n", 1, 2},
        {"down to a shorter line", u"abcd\r\nx\r\n", 0, 3, u"{Down}", u"abcd\r\nx\r\n", 1, 1},
        {"home and end", u"abcd\r\n", 0, 2, u"{End}x{Home}y", u"yabcdx\r\n", 0, 1},
        {"typing replaces a selection", u"abcd\r\n", 0, 1, u"{Shift+}{Right}{Right}{Shift-}X", u"aXd\r\n", 0, 2},
        {"backspace deletes a selection", u"abcd\r\n", 0, 3, u"{Shift+}{Left}{Left}{Shift-}{Back}", u"ad\r\n", 0,
         1},
        {"a selection over a line break", u"ab\r\ncd\r\n", 0, 2, u"{Shift+}{Right}{Shift-}{Delete}", u"abcd\r\n", 0,
         2},
        {"page keys do nothing", u"ab\r\ncd\r\n", 1, 1, u"{PgUp}{PgDn}", u"ab\r\ncd\r\n", 1, 1},
        {"a key that types nothing keeps the selection", u"abcd\r\n", 0, 0,
         u"{Shift+}{Right}{Right}{Shift-}{F2}{Esc}", u"abcd\r\n", 0, 2},
        {"ctrl+c and ctrl+v type nothing", u"ab\r\n", 0, 1, u"{^C}{^V}", u"ab\r\n", 0, 1},
    });
}

TEST(ScriptEditor, ShiftSelectionKeepsItsAnchor) {
    ExtEdit editor;
    editor.SetText(u"abcdef\r\nghij\r\n");
    editor.SetCaretColumn(2);
    tvtest::Play(&editor, u"{Shift+}{Right}{Down}{Left}");
    int32_t l1, c1, l2, c2;
    editor.GetSelection(l1, c1, l2, c2);
    EXPECT_EQ((std::array{l1, c1, l2, c2}), (std::array{0, 2, 1, 2}));
    // Shift up, then an arrow: the selection goes.
    tvtest::Play(&editor, u"{Shift-}{Right}");
    EXPECT_FALSE(editor.HasSelection());
    // Shift down again anchors at the caret as it is now.
    tvtest::Play(&editor, u"{Shift+}{Home}");
    editor.GetSelection(l1, c1, l2, c2);
    EXPECT_EQ((std::array{l1, c1, l2, c2}), (std::array{1, 3, 1, 0}));
    // Ctrl+A selects from the first character to the end of the last line.
    tvtest::Play(&editor, u"{Shift-}{^A}");
    editor.GetSelection(l1, c1, l2, c2);
    EXPECT_EQ((std::array{l1, c1, l2, c2}), (std::array{0, 0, 1, 4}));
}

TEST(ScriptEditor, PasteLeavesTheCaretBehindTheText) {
    struct Row {
        QString clip;
        std::u16string expected;
        int32_t line, column;
    } rows[] = {
        {QStringLiteral("xyz"), u"abcdexyzfg\r\n", 0, 8},
        {QStringLiteral("x\r\nyz"), u"abcdex\r\nyzfg\r\n", 1, 2},
        // Line breaks from other programs become CR LF.
        {QStringLiteral("x\nyz"), u"abcdex\r\nyzfg\r\n", 1, 2},
    };
    for (const Row& row : rows) {
        ExtEdit editor;
        editor.SetText(u"abcdefg\r\n");
        editor.SetCaretColumn(5);
        QGuiApplication::clipboard()->setText(row.clip);
        editor.Paste();
        EXPECT_EQ(Utf8(editor.Text()), Utf8(row.expected));
        EXPECT_EQ(editor.GetCaretLine(), row.line);
        EXPECT_EQ(editor.GetCaretColumn(), row.column);
    }
    // Copy takes exactly the selection, a line break at its start included.
    ExtEdit editor;
    editor.SetText(u"ab\r\ncd\r\n");
    editor.SetSelection(0, 2, 1, 1);
    editor.CopySelection();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("\r\nc"));
}

TEST(ScriptEditor, CaretAndTabExpansion) {
    ExtEdit editor;
    const int cw = editor.CharWidth();
    const int gutter = editor.GutterWidth();
    editor.SetText(u"\tab\t\r\n\t\tx\r\nline\r\n");
    EXPECT_EQ(editor.CaretPoint(0, 1).x(), gutter + 4 * cw);
    EXPECT_EQ(editor.CaretPoint(0, 4).x(), gutter + 8 * cw);   // 4 + 2 + 2
    EXPECT_EQ(editor.CaretPoint(1, 2).x(), gutter + 8 * cw);   // a tab after a tab is 4 wide
    EXPECT_EQ(editor.CaretPoint(2, 0).y(), 2 * editor.LineHeight());
    // The column under a point is the character whose right edge reaches it.
    EXPECT_EQ(editor.HitTestColumn(gutter + cw / 2, 2 * editor.LineHeight()), 0);
    EXPECT_EQ(editor.HitTestColumn(gutter + cw + 1, 2 * editor.LineHeight() + 1), 1);
    EXPECT_EQ(editor.HitTestColumn(gutter + 50 * cw, 2 * editor.LineHeight()), 4);
    // The offset of a line's first character is column 0 of that line.
    editor.SetCaretOffset(6);
    EXPECT_EQ(editor.GetCaretLine(), 1);
    EXPECT_EQ(editor.GetCaretColumn(), 0);
}

TEST(ScriptEditor, GutterWidthFollowsTheLineCount) {
    ExtEdit editor;
    struct Row {
        int lines;
        int charWidths;
    } rows[] = {{1, 4}, {9, 4}, {10, 6}, {99, 6}, {100, 8}, {1000, 10}, {10000, 12}};
    for (const Row& row : rows) {
        std::u16string text;
        for (int i = 0; i < row.lines; ++i) text += u"x\r\n";
        editor.SetText(text);
        EXPECT_EQ(editor.GetLineCount(), row.lines);
        EXPECT_EQ(editor.GutterWidth(), row.charWidths * editor.CharWidth()) << row.lines << " lines";
    }
}

TEST(ScriptEditor, WheelScrollsFiveLines) {
    ExtEdit editor;
    editor.resize(300, 10 * editor.LineHeight() + 4);
    editor.show();
    std::u16string text;
    for (int i = 0; i < 100; ++i) text += u"line\r\n";
    editor.SetText(text);
    auto wheel = [&](int delta) {
        QWheelEvent event(QPointF(10, 10), editor.mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, delta),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(editor.viewport(), &event);
    };
    wheel(-120);
    EXPECT_EQ(editor.FirstVisibleLine(), 5);
    wheel(-480);  // one message, one step, whatever its size
    EXPECT_EQ(editor.FirstVisibleLine(), 10);
    // Page Up and Page Down are not the editor's keys.
    tvtest::Play(&editor, u"{PgDn}{PgDn}{PgUp}{PgDn}");
    EXPECT_EQ(editor.FirstVisibleLine(), 10);
    wheel(120);
    wheel(120);
    wheel(120);
    EXPECT_EQ(editor.FirstVisibleLine(), 0);
    // The caret on a line below the view brings that line into view.
    editor.SetCaretOffset(editor.Document().OffsetOf(50, 0));
    const int first = editor.FirstVisibleLine();
    EXPECT_LE(first, 50);
    EXPECT_GT(first + editor.viewport()->height() / editor.LineHeight(), 50);
}

TEST(ScriptEditor, CompletionOffersKeywordsAndColoursButNoBuiltins) {
    ExtEdit editor;
    editor.resize(400, 300);
    editor.SetLanguageMode(6);
    tvtest::Play(&editor, u"sw{^Space}");
    ASSERT_TRUE(editor.IsCompletionShown());
    QListWidget* list = editor.CompletionList();
    EXPECT_EQ(list->objectName(), QStringLiteral("65537"));
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("switch"));
    EXPECT_EQ(list->currentRow(), 0);
    EXPECT_EQ(list->size(), QSize(100, 200));
    // Enter takes the word in place of what was typed.
    tvtest::Play(list, u"{Enter}");
    EXPECT_FALSE(editor.IsCompletionShown());
    EXPECT_EQ(Utf8(editor.Text()), "switch\r\n");
    EXPECT_EQ(editor.GetCaretColumn(), 6);

    // Built-in names (list 3) are never offered: "si" matches none.
    editor.SetText(u"si");
    editor.SetCaretColumn(2);
    tvtest::Play(&editor, u"{^Space}");
    EXPECT_FALSE(editor.IsCompletionShown());
    EXPECT_FALSE(editor.HasSelection());

    // Typing while the list is shown narrows it; Esc closes it.
    editor.SetText(u"x = c");
    editor.SetCaretColumn(5);
    tvtest::Play(&editor, u"{^Space}");
    ASSERT_TRUE(editor.IsCompletionShown());
    const int all = editor.CompletionList()->count();
    EXPECT_GT(all, 10);  // "case", "continue" and the colour names
    editor.show();
    tvtest::SaveScreenshot(editor, QStringLiteral("editor_completion"));
    // Each typed character opens the list anew, and the new list has the keys.
    for (char16_t c : std::u16string(u"olor_Bl")) tvtest::Play(editor.CompletionList(), std::u16string(1, c));
    ASSERT_TRUE(editor.IsCompletionShown());
    EXPECT_LT(editor.CompletionList()->count(), all);
    EXPECT_EQ(editor.CompletionList()->item(0)->text(), QStringLiteral("color_Black"));
    tvtest::Play(editor.CompletionList(), u"{Down}{Tab}");
    EXPECT_EQ(Utf8(editor.Text()), "x = color_Blue\t");
    tvtest::Play(&editor, u" s{^Space}{Esc}");
    EXPECT_FALSE(editor.IsCompletionShown());
    EXPECT_EQ(Utf8(editor.Text()), "x = color_Blue\t s");
}

TEST(ScriptEditor, MouseClickDragAndDoubleClick) {
    ExtEdit editor;
    editor.resize(400, 300);
    editor.show();
    editor.SetText(u"alpha beta(gamma)\r\nsecond\r\n");
    const int cw = editor.CharWidth();
    const int lh = editor.LineHeight();
    const int gutter = editor.GutterWidth();
    auto at = [&](int line, int column) { return QPoint(gutter + column * cw + cw / 2, line * lh + lh / 2); };
    QWidget* view = editor.viewport();
    {
        QMouseEvent press(QEvent::MouseButtonPress, at(0, 7), view->mapToGlobal(at(0, 7)), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view, &press);
        QMouseEvent move(QEvent::MouseMove, at(1, 3), view->mapToGlobal(at(1, 3)), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(view, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, at(1, 3), view->mapToGlobal(at(1, 3)), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view, &release);
    }
    int32_t l1, c1, l2, c2;
    editor.GetSelection(l1, c1, l2, c2);
    EXPECT_EQ((std::array{l1, c1, l2, c2}), (std::array{0, 7, 1, 3}));
    tvtest::SaveScreenshot(editor, QStringLiteral("editor_selection"));
    EXPECT_EQ(editor.GetCaretLine(), 1);
    EXPECT_EQ(editor.GetCaretColumn(), 3);
    // A click without a drag leaves no selection.
    {
        QMouseEvent press(QEvent::MouseButtonPress, at(0, 2), view->mapToGlobal(at(0, 2)), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at(0, 2), view->mapToGlobal(at(0, 2)), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view, &release);
    }
    EXPECT_FALSE(editor.HasSelection());
    EXPECT_EQ(editor.GetCaretColumn(), 2);
    // A double click selects the identifier under it.
    QMouseEvent twice(QEvent::MouseButtonDblClick, at(0, 12), view->mapToGlobal(at(0, 12)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &twice);
    editor.GetSelection(l1, c1, l2, c2);
    EXPECT_EQ((std::array{l1, c1, l2, c2}), (std::array{0, 11, 0, 16}));
    EXPECT_EQ(editor.GetCaretColumn(), 16);
}

TEST(ScriptEditor, GrabShowsTheColours) {
    ExtEdit editor;
    editor.SetLanguageMode(6);
    editor.resize(520, 200);
    editor.SetText(
        u"// sum of squares\r\n"
        u"s = 0;\r\n"
        u"for (i = 1; i <= 10; i = i + 1) {\r\n"
        u"\ts = s + pow(i, 2);\r\n"
        u"}\r\n"
        u"print(\"total: \", s, color_Red);\r\n");
    editor.SetCaretOffset(editor.GetTextLength());
    editor.show();
    const QString path = tvtest::SaveScreenshot(editor, QStringLiteral("editor_colours"));
    const QImage image = QImage(path).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(image.isNull());
    const QPoint origin = editor.viewport()->mapTo(&editor, QPoint(0, 0));
    // Pixels of exactly the colour within the characters [from, to) of a line.
    auto count = [&](int line, int from, int to, QColor colour) {
        const QPoint a = editor.CaretPoint(line, from) + origin;
        const QPoint b = editor.CaretPoint(line, to) + origin;
        int n = 0;
        for (int y = a.y(); y < a.y() + editor.LineHeight(); ++y)
            for (int x = a.x(); x < b.x(); ++x)
                if (image.pixelColor(x, y) == colour) ++n;
        return n;
    };
    const QColor blue(0, 0, 255), green(0, 128, 0), red(163, 21, 21), violet(128, 0, 255),
        colourName(23, 114, 69), black(0, 0, 0);
    EXPECT_GT(count(0, 0, 17, green), 20);        // the comment
    EXPECT_EQ(count(0, 0, 17, black), 0);
    EXPECT_GT(count(2, 0, 3, blue), 10);          // "for"
    EXPECT_GT(count(2, 17, 19, black), 5);        // the number 10, plain text
    EXPECT_EQ(count(2, 17, 19, blue), 0);
    EXPECT_GT(count(3, 9, 12, violet), 10);       // "pow", a built-in
    EXPECT_GT(count(5, 6, 15, red), 20);          // "total: " with its quotes
    EXPECT_GT(count(5, 20, 29, colourName), 20);  // color_Red
    EXPECT_GT(count(5, 0, 5, violet), 10);        // print
    // The line-number cells: magenta with blue digits.
    const QPoint cell(origin.x() + editor.CharWidth() + 1, origin.y() + 1);
    EXPECT_EQ(image.pixelColor(cell), QColor(255, 0, 255));
}

TEST(ScriptEditor, ACommentOpenedAboveTheViewColoursIt) {
    ExtEdit editor;
    editor.SetLanguageMode(6);
    editor.resize(400, 12 * editor.LineHeight());
    std::u16string text = u"/* opened here\r\n";
    for (int i = 1; i < 200; ++i) text += u"for x\r\n";
    editor.SetText(text);
    editor.show();
    // The view at line 100: its first lines are still inside the comment.
    editor.ScrollByLines(100);
    ASSERT_EQ(editor.FirstVisibleLine(), 100);
    auto pixels = [&](const QColor& colour) {
        const QImage image = editor.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        int n = 0;
        for (int y = 0; y < editor.LineHeight(); ++y)
            for (int x = editor.GutterWidth(); x < editor.GutterWidth() + 5 * editor.CharWidth(); ++x)
                if (image.pixelColor(x, y) == colour) ++n;
        return n;
    };
    const QColor green(0, 128, 0), blue(0, 0, 255);
    EXPECT_GT(pixels(green), 10);
    EXPECT_EQ(pixels(blue), 0);
    tvtest::SaveScreenshot(editor, QStringLiteral("editor_comment_above"));
    // Closing the comment near the top recolours the lines below it.
    editor.InsertAt(u"*/ ", editor.Document().OffsetOf(2, 0));
    editor.ScrollByLines(100 - editor.FirstVisibleLine());
    EXPECT_GT(pixels(blue), 10);
    EXPECT_EQ(pixels(green), 0);
}

// ---- long lines ---------------------------------------------------------------------------------

namespace {

// The pixel offsets of every column of a line, added up character by
// character as the editor's rules say: a tab as its run of spaces (the
// first tab and a tab after a tab 4 wide, any other 4 - r, plus 1 when
// r is not 0), a surrogate pair measured whole on its first half.
std::vector<int> ColumnOffsets(const QFont& font, std::u16string_view line) {
    const QFontMetrics metrics(font);
    std::vector<int> x(line.size() + 1, 0);
    int previousTab = -1;
    for (size_t i = 0; i < line.size(); ++i) {
        int width = 0;
        if (line[i] == u'\t') {
            const int r = previousTab < 0 ? 0 : (static_cast<int>(i) - previousTab) % 4;
            width = (previousTab < 0 || r == 0 ? 4 : 4 - r + 1) * metrics.horizontalAdvance(QChar(u' '));
            previousTab = static_cast<int>(i);
        } else if (QChar::isHighSurrogate(line[i]) && i + 1 < line.size() && QChar::isLowSurrogate(line[i + 1])) {
            width = metrics.horizontalAdvance(QString::fromUtf16(line.data() + i, 2));
        } else if (!(QChar::isLowSurrogate(line[i]) && i > 0 && QChar::isHighSurrogate(line[i - 1]))) {
            width = metrics.horizontalAdvance(QChar(line[i]));
        }
        x[i + 1] = x[i] + width;
    }
    return x;
}

}  // namespace

// A long line keeps the offsets of some of its columns: the caret, the hit
// test and the paint must stand where adding up every character puts them,
// at and between the kept columns, and after edits before, at and after
// them.
TEST(ScriptEditor, LongLinesMeasureAsTheirCharactersAddUp) {
    const unsigned seed = std::random_device{}();
    std::printf("seed %u\n", seed);
    std::mt19937 random(seed);
    const std::u16string pieces[] = {u"x = sin(y); ", u"\t", u"\t\t", u"ab\tc", u"Жук ", u"漢字", u"\U0001F600", u" "};
    std::u16string line;
    while (line.size() < 3 * editor::kLongLine) line += pieces[random() % std::size(pieces)];
    ExtEdit editor;
    editor.resize(600, 200);
    editor.SetLanguageMode(6);
    editor.SetText(line + u"\r\nshort\r\n");
    auto check = [&](const char* step) {
        const int gutter = editor.GutterWidth();
        const std::u16string now(editor.Document().LineText(0));
        const std::vector<int> x = ColumnOffsets(editor.GetFont(), now);
        const auto n = static_cast<int32_t>(now.size());
        std::vector<int32_t> columns = {0, 1, 1023, 1024, 1025, 2047, 2048, n - 1, n};
        for (int k = 0; k < 60; ++k) columns.push_back(static_cast<int32_t>(random() % (n + 1)));
        for (int32_t c : columns) {
            if (c < 0 || c > n) continue;
            ASSERT_EQ(editor.CaretPoint(0, c).x(), gutter + x[c]) << step << " column " << c << " seed " << seed;
            // The column under a point: the first character whose right edge reaches it.
            const int at = gutter + x[c] + 1;
            int32_t expected = n;
            for (int32_t i = 0; i < n; ++i)
                if (gutter + x[i + 1] >= at) {
                    expected = i;
                    break;
                }
            ASSERT_EQ(editor.HitTestColumn(at, 0), expected) << step << " x " << at << " seed " << seed;
        }
    };
    check("set");
    // Typed into the middle, deleted before a kept column, a line break
    // added and taken away again: the kept offsets before the change stand.
    editor.InsertAt(u"\tq", editor.Document().OffsetOf(0, 5000));
    check("inserted");
    editor.SelectAndErase(0, 1500, 0, 1600);
    check("erased");
    editor.InsertAt(u"\r\n", editor.Document().OffsetOf(0, 300));
    editor.SelectAndErase(0, 300, 1, 0);
    check("joined");
    QFont larger = editor.GetFont();
    larger.setPointSize(larger.pointSize() + 4);
    editor.SetFont(larger);
    check("new font");
}

// Scrolled along a long line, the view shows what the same characters show
// at the start of a short line: the same glyphs in the same colours at the
// same pixels.
TEST(ScriptEditor, ALongLineScrolledPaintsAsItsTextAtALineStart) {
    const std::u16string unit = u"a = sin(b) + color_Red; /* cc */ \"q\" if ";  // 40 characters, ends outside comments
    ASSERT_EQ(unit.size(), 40u);
    std::u16string line;
    while (line.size() < 3 * editor::kLongLine) line += unit;
    ExtEdit along;
    ExtEdit start;
    for (ExtEdit* e : {&along, &start}) {
        e->setFocusPolicy(Qt::NoFocus);  // no caret in the grabs
        e->resize(640, 120);
        e->SetLanguageMode(6);
    }
    along.SetText(line + u"\r\n");
    const int32_t from = 100 * static_cast<int32_t>(unit.size());  // past two kept columns
    start.SetText(line.substr(static_cast<size_t>(from), 40 * unit.size()) + u"\r\n");
    for (ExtEdit* e : {&along, &start}) e->show();
    along.horizontalScrollBar()->setValue(from * along.CharWidth());
    ASSERT_EQ(along.horizontalScrollBar()->value(), from * along.CharWidth());
    QApplication::processEvents();
    const QImage a = along.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage b = start.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    tvtest::SaveScreenshot(along, QStringLiteral("editor_long_line_scrolled"));
    tvtest::SaveScreenshot(start, QStringLiteral("editor_long_line_start"));
    // The text area (the gutter is scrolled away in one and not the other).
    ASSERT_EQ(a.size(), b.size());
    const int gutter = along.GutterWidth();
    int differing = 0;
    for (int y = 0; y < along.LineHeight(); ++y)
        for (int x = gutter; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) ++differing;
    EXPECT_EQ(differing, 0);
    // And it is coloured: a keyword, a built-in, a comment and a text.
    std::set<QRgb> colours;
    for (int y = 0; y < along.LineHeight(); ++y)
        for (int x = gutter; x < a.width(); ++x) colours.insert(a.pixel(x, y));
    for (const QColor c : {QColor(0, 0, 255), QColor(128, 0, 255), QColor(0, 128, 0), QColor(163, 21, 21)})
        EXPECT_TRUE(colours.count(c.rgb())) << c.name().toStdString();
}
