// Colouring tables: a line, the state it starts in, the kind of every
// character and the state it hands on. Kinds are written one character per
// text character: '.' plain, '1' '2' '3' word lists, 'S' quoted text,
// 'C' comment.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "app/editor/scriptwords.h"
#include "app/editor/syntaxcolour.h"
#include "app/editor/textdocument.h"
#include "app/editor/textrules.h"
#include "app/editor/wordlists.h"

namespace {

using editor::LineState;
using editor::SpanKind;
using editor::SyntaxRules;

std::string Mask(const SyntaxRules& rules, std::u16string_view line, LineState& state) {
    std::string mask(line.size(), '?');
    for (const auto& span : rules.ColourLine(line, state)) {
        char c = '.';
        switch (span.kind) {
            case SpanKind::Word1: c = '1'; break;
            case SpanKind::Word2: c = '2'; break;
            case SpanKind::Word3: c = '3'; break;
            case SpanKind::String: c = 'S'; break;
            case SpanKind::Comment: c = 'C'; break;
            default: break;
        }
        for (int32_t i = span.start; i < span.start + span.length; ++i) mask[i] = c;
    }
    return mask;
}

struct ColourRow {
    int mode;
    std::u16string line;
    std::string mask;
    LineState in{};
    LineState out{};
};

SyntaxRules RulesFor(int mode) {
    SyntaxRules rules;
    rules.SetLanguageMode(mode, editor::ScriptWordText1(), editor::ScriptWordText2());
    return rules;
}

void CheckRows(const std::vector<ColourRow>& rows) {
    for (const ColourRow& row : rows) {
        const SyntaxRules rules = RulesFor(row.mode);
        LineState state = row.in;
        const std::string mask = Mask(rules, row.line, state);
        const std::string shown(row.line.begin(), row.line.end());
        EXPECT_EQ(mask, row.mask) << "mode " << row.mode << ": " << shown;
        EXPECT_EQ(state.inBlockComment, row.out.inBlockComment) << "mode " << row.mode << ": " << shown;
        EXPECT_EQ(state.inString, row.out.inString) << "mode " << row.mode << ": " << shown;
        // The pre-scan hands on the same state as the painter.
        LineState scanned = row.in;
        rules.ScanLineState(row.line, scanned);
        EXPECT_EQ(scanned, state) << "mode " << row.mode << ": " << shown;
    }
}

constexpr LineState kNone{};
constexpr LineState kBlock{true, false};
constexpr LineState kString{false, true};

}  // namespace

TEST(SyntaxColour, ScriptModeWordsCommentsAndStrings) {
    CheckRows({
        // Keywords are case-sensitive in the script mode.
        {6, u"while x", "11111.."},
        {6, u"While x", "......."},
        {6, u"include", "1111111"},
        {6, u"Include", "......."},
        // Built-ins are list 3, colour names list 2.
        {6, u"a=sin(x)", "..333..."},
        {6, u"c=color_Red", "..222222222"},
        // Digits, '_' and '.' beside an occurrence do not block it; letters do.
        {6, u"x1if2", "..11."},
        {6, u"ifx", "..."},
        {6, u"12.5", "...."},
        // Comments: markers at the start of a word only.
        {6, u"// if x", "CCCCCCC"},
        {6, u"a // b", "..CCCC"},
        {6, u"a//b", "...."},
        {6, u"x/*y", "...."},
        {6, u"/* x */ if", "CCCCCCC.11"},
        {6, u"/**/ if", "CCCCCCC", kNone, kBlock},
        {6, u"if x", "CCCC", kBlock, kBlock},
        {6, u"*/x if", "CCC.11", kBlock, kNone},
        {6, u"a */ b", "CCCC..", kBlock, kNone},
        // Quoted texts: double quotes, backslash escapes, markers inside
        // them start nothing, and they may run on to the next line.
        {6, u"x=\"a // b\" if", "..SSSSSSSS.11"},
        {6, u"s=\"a\\\" // b\"", "..SSSSSSSSSS"},
        {6, u"\"abc", "SSSS", kNone, kString},
        {6, u"de\" if", "SSS.11", kString, kNone},
        {6, u"// \"x", "CCCCC"},
        {6, u"'if'", ".11."},
    });
}

TEST(SyntaxColour, OtherModes) {
    CheckRows({
        {1, u"int x; // c", "111....CCCC"},
        {1, u"Int", "..."},
        {1, u"#include <a>", "11111111...."},
        {1, u"x1if2", "..11."},
        {1, u"printf(\"if\");", ".......SSSS.."},
        {1, u"/*a*/ b", "CCCCC.C", kNone, kBlock},
        {1, u"*/ if", "CC.11", kBlock, kNone},
        // A quoted text over two words, then a keyword.
        {1, u"\"a b\" if", "SS.SS.11"},
        {1, u"x = \"ab", "....SSS", kNone, kString},
        {1, u"no quote", "SS.SSSSS", kString, kString},
        {2, u"TRUE NULL", "2222.2222"},
        {2, u"bool", "1111"},
        {3, u"<!-- x --> y", "CCCC.C.CCC.."},
        {4, u"If TRUE", "11.2222"},
        {4, u"// x", "CCCC"},
        {5, u"select * from t -- c", "111111...1111...CCCC"},
        {5, u"SELECT", "111111"},
        {5, u"max(a)", "222..."},
        {0, u"if // x", "......."},
    });
}

// A part of a long line is coloured as the whole line colours it, in every
// mode: random lines of words, markers, quotes, escapes and tokens around
// the longest matched length, random parts, every state at the start.
TEST(SyntaxColour, PartsOfLongLinesColourAsTheWholeLine) {
    const unsigned seed = std::random_device{}();
    std::printf("seed %u\n", seed);
    std::mt19937 random(seed);
    const std::u16string pieces[] = {
        u"if",  u"while", u"sin",  u"color_Red", u"x",   u"12",  u" ",      u"  ",   u"\t", u"\"",
        u"\\",  u"//",    u"/*",   u"*/",        u"(",   u")",   u"+",      u"=",    u";",  u"'",
        u"<!--", u"-->",  u"--",   u"select",    u"int", u"TRUE", u"printf", u"\r",  u"if(", u"x/**/y",
    };
    auto longToken = [&] {
        // Around the longest token the word lists are matched against, a
        // keyword at its start.
        const int32_t length = editor::kLongestMatchedToken - 2 + static_cast<int32_t>(random() % 5);
        return u"if" + std::u16string(static_cast<size_t>(length - 2), u'z');
    };
    for (int mode = 0; mode <= 6; ++mode) {
        const SyntaxRules rules = RulesFor(mode);
        for (int round = 0; round < 12; ++round) {
            std::u16string line;
            while (line.size() < 20000) line += random() % 200 == 0 ? longToken() : pieces[random() % std::size(pieces)];
            const LineState start{random() % 3 == 0, random() % 3 == 0 && random() % 2 == 0};
            LineState whole = start;
            const std::vector<editor::ColourSpan> spans = rules.ColourLine(line, whole);
            std::vector<SpanKind> expected(line.size());
            for (const auto& span : spans)
                for (int32_t i = span.start; i < span.start + span.length; ++i) expected[i] = span.kind;
            editor::LongLineColouring prepared;
            rules.PrepareLongLine(line, start, prepared);
            ASSERT_EQ(prepared.end, whole) << "mode " << mode << " seed " << seed;
            const auto n = static_cast<int32_t>(line.size());
            for (int part = 0; part < 200; ++part) {
                const int32_t from = static_cast<int32_t>(random() % (n + 1));
                const int32_t to = std::min<int32_t>(n, from + static_cast<int32_t>(random() % 400));
                const std::vector<editor::ColourSpan> got = rules.ColourLinePart(line, prepared, from, to);
                int32_t covered = from;
                for (const auto& span : got) {
                    ASSERT_EQ(span.start, covered) << "mode " << mode << " seed " << seed;
                    for (int32_t i = span.start; i < span.start + span.length; ++i)
                        ASSERT_EQ(span.kind, expected[i]) << "mode " << mode << " at " << i << " of part " << from
                                                          << ".." << to << " seed " << seed;
                    covered += span.length;
                }
                ASSERT_EQ(covered, to) << "mode " << mode << " seed " << seed;
            }
        }
    }
}

TEST(SyntaxColour, WordListsHoldTheirEntries) {
    struct Row {
        int mode;
        int list;
        size_t entries;
        bool caseSensitive;
        editor::ColorRef colour;
    };
    const Row rows[] = {
        {1, 1, 67, true, 0xFF0000},   {2, 1, 142, true, 0xFF0000},  {2, 2, 3, true, 0x808080},
        {3, 1, 314, false, 0xFF0000}, {4, 1, 24, false, 0xFF0000},  {4, 2, 3, false, 0x808080},
        {5, 1, 173, false, 0xFF0000}, {5, 2, 85, false, 0x808080},  {6, 1, 16, true, 0xFF0000},
        {6, 2, 181, true, 0x457217},  {6, 3, 157, true, 0xFF0080},
    };
    for (const Row& row : rows) {
        const SyntaxRules rules = RulesFor(row.mode);
        const editor::WordList& list = rules.List(row.list);
        EXPECT_EQ(list.Entries().size(), row.entries) << "mode " << row.mode << " list " << row.list;
        EXPECT_EQ(list.CaseSensitive(), row.caseSensitive) << "mode " << row.mode << " list " << row.list;
        EXPECT_EQ(list.colour, row.colour) << "mode " << row.mode << " list " << row.list;
        EXPECT_EQ(rules.CommentColour(), 0x8000u);
        EXPECT_EQ(rules.StringColour(), 0x1515A3u);
    }
    // Before any mode the comment and string colours are 0.
    const SyntaxRules fresh;
    EXPECT_EQ(fresh.CommentColour(), 0u);
    EXPECT_EQ(fresh.StringColour(), 0u);
    // Insensitive lists keep their entries in capitals.
    EXPECT_EQ(RulesFor(5).List(2).Entries()[0], u"INNER");
    EXPECT_EQ(RulesFor(3).List(1).Entries()[1], u"</A>");
    // A mode leaves the lists it does not load as they were.
    SyntaxRules rules = RulesFor(6);
    rules.SetLanguageMode(1);
    EXPECT_EQ(rules.List(1).Entries().size(), 67u);
    EXPECT_EQ(rules.List(3).Entries().size(), 157u);
}

TEST(SyntaxColour, ScriptWordsComeFromTheEngineTables) {
    const std::u16string& builtins = editor::ScriptWordText1();
    EXPECT_EQ(builtins.substr(0, 11), u"log;ln;lg;e");
    EXPECT_EQ(builtins.substr(builtins.size() - 12), u"dbseek;pi;e;");
    const std::u16string& colours = editor::ScriptWordText2();
    EXPECT_EQ(colours.substr(0, 22), u"color_AlizarinCrimson;");
    EXPECT_NE(colours.find(u";color_Red;"), std::u16string::npos);
    // The same text object every time: built once per process.
    EXPECT_EQ(&editor::ScriptWordText1(), &builtins);
}

TEST(SyntaxColour, KeywordMatchTakesTheFirstEntryThatFits) {
    SyntaxRules rules;
    rules.SetWordList(1, u"in;int;print;", true);
    struct Row {
        std::u16string token;
        int32_t entry;
        int32_t position;
    } rows[] = {
        {u"int", 1, 0},       // "in" has a letter after it
        {u"x_in", 0, 2},      // '_' does not block
        {u"printf", -1, 0},   // every occurrence has a letter beside it
        {u"1print", 2, 1},
        {u"", -1, 0},
    };
    for (const Row& row : rows) {
        int32_t entry = -1, position = 0;
        const bool found = rules.FindWord(1, row.token, entry, position);
        EXPECT_EQ(found ? entry : -1, row.entry) << std::string(row.token.begin(), row.token.end());
        if (found) {
            EXPECT_EQ(position, row.position);
        }
    }
    // Text after the last ";" is no entry; an insensitive list matches any case.
    rules.SetWordList(2, u"Select;from", false);
    EXPECT_EQ(rules.List(2).Entries().size(), 1u);
    int32_t entry = 0, position = 0;
    EXPECT_TRUE(rules.FindWord(2, u"sElEcT", entry, position));
}

TEST(SyntaxColour, FindQuotes) {
    struct Row {
        std::u16string token;
        bool found;
        int32_t open, close;
    } rows[] = {
        {u"\"ab\"", true, 0, 3},   {u"a\"b", true, 1, -1}, {u"'x'", true, 0, 2},
        {u"\"a'b'", true, 0, -1},  {u"abc", false, -1, -1}, {u"\"a\"b\"", true, 0, 4},
    };
    for (const Row& row : rows) {
        int32_t open = 9, close = 9;
        EXPECT_EQ(editor::FindQuotes(row.token, open, close), row.found);
        EXPECT_EQ(open, row.open);
        EXPECT_EQ(close, row.close);
    }
}

TEST(SyntaxColour, TabWidthRule) {
    // The first tab of a line and a tab right after a tab are 4 wide; any
    // other tab 4 - r (+1 when r is not 0), r the distance to the previous
    // tab modulo 4.
    struct Row {
        std::u16string line;
        int columns;
    } rows[] = {
        {u"\t", 4},        {u"abc\t", 7},     {u"\t\t", 8},     {u"\tab\t", 4 + 2 + 2},
        {u"\ta\t", 4 + 1 + 3}, {u"\tabc\t", 4 + 3 + 4}, {u"\tabcd\t", 4 + 4 + 4}, {u"\tabcdef\t", 4 + 6 + 2},
    };
    for (const Row& row : rows)
        EXPECT_EQ(editor::ExpandedColumns(row.line), row.columns) << row.line.size();
}

TEST(TextDocument, LineTableAndPositions) {
    editor::TextDocument doc;
    EXPECT_EQ(doc.Text(), u"\r\n");
    EXPECT_EQ(doc.LineCount(), 1);
    doc.SetText(u"ab\r\ncde\r\n\r\nx");
    ASSERT_EQ(doc.LineCount(), 4);
    EXPECT_EQ(doc.Line(1).start, 4);
    EXPECT_EQ(doc.Line(1).length, 3);
    EXPECT_EQ(doc.Line(2).length, 0);
    EXPECT_EQ(doc.LineText(3), u"x");
    // A lone LF is a line break of one character.
    doc.SetText(u"ab\ncd\r\n");
    ASSERT_EQ(doc.LineCount(), 2);
    EXPECT_EQ(doc.Line(1).start, 3);
    // The first character of a line is column 0 of that line; the last line
    // takes every offset from its start on.
    int32_t line = 0, column = 0;
    doc.PositionOf(3, line, column);
    EXPECT_EQ(line, 1);
    EXPECT_EQ(column, 0);
    doc.PositionOf(7, line, column);
    EXPECT_EQ(line, 1);
    EXPECT_EQ(column, 4);
    EXPECT_EQ(doc.OffsetOf(1, 2), 5);
    // Removing everything leaves one line break.
    doc.Replace(0, doc.Length(), u"");
    EXPECT_EQ(doc.Text(), u"\r\n");
}
