// The comment rule shared by the parser and the editor: cases written out
// by hand, and random texts scanned line by line against the whole text.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "script/commentscanner.h"

namespace {

using tv::script::CommentSpan;
using tv::script::CommentState;

// The comments of text as the characters they cover, in order.
std::vector<std::string> Comments(const std::string& text) {
    std::vector<std::string> out;
    for (const CommentSpan& c : tv::script::FindComments(text)) out.push_back(text.substr(c.begin, c.end - c.begin));
    return out;
}

TEST(CommentScanner, MarkersCountAtTheStartOfAWordOutsideTexts) {
    struct Row {
        const char* text;
        std::vector<std::string> comments;
    } rows[] = {
        {"a = 1; // note", {"// note"}},
        {"// whole line\nb = 2;", {"// whole line"}},
        {"a = b//c;", {}},                                // not at the start of a word
        {"a = \"// no\"; // yes", {"// yes"}},              // inside a text: no comment
        {"s = \"a\\\" // still text\"; //c", {"//c"}},      // an escaped quote keeps the text open
        {"/* one */ x = 1;", {"/* one */"}},
        {"x /* two\nlines */ y", {"/* two\nlines */"}},
        {"/*x*/ y */ z", {"/*x*/ y */"}},                  // the opening word never closes it
        {"a /* b */c d", {"/* b */c"}},                    // the closing word is taken whole
        {"a /* b *x/ c", {"/* b *x/ c"}},                  // never closed: to the end
        {"a\t// tab\r\nb", {"// tab\r"}},                  // the carriage return is part of the line
        {"\"open\n// in text\"", {}},                      // a text goes on across lines
    };
    for (const auto& r : rows) EXPECT_EQ(Comments(r.text), r.comments) << r.text;
}

TEST(CommentScanner, Utf16TextsGiveTheSameSpans) {
    const std::string text = "x = 1; /* a\nb */ // c\n\"// d\"";
    const std::u16string wide(text.begin(), text.end());
    const auto narrow = tv::script::FindComments(text);
    const auto spans = tv::script::FindComments(std::u16string_view(wide));
    ASSERT_EQ(narrow.size(), spans.size());
    for (size_t i = 0; i < spans.size(); ++i) {
        EXPECT_EQ(narrow[i].begin, spans[i].begin);
        EXPECT_EQ(narrow[i].end, spans[i].end);
        EXPECT_EQ(narrow[i].block, spans[i].block);
    }
}

// The characters marked as comment, one flag per character.
std::vector<bool> Marks(const std::string& text, const std::vector<CommentSpan>& spans, size_t offset = 0) {
    std::vector<bool> m(text.size(), false);
    for (const CommentSpan& c : spans)
        for (size_t i = c.begin; i < c.end; ++i) m[offset + i] = true;
    return m;
}

TEST(CommentScanner, LineByLineEqualsTheWholeText) {
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    const char alphabet[] = {'/', '/', '*', '*', '"', '\\', ' ', '\t', '\n', '\r', 'a', 'b', ';'};
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        const int length = static_cast<int>(rng() % 60);
        for (int i = 0; i < length; ++i) text += alphabet[rng() % sizeof(alphabet)];
        const std::vector<bool> whole = Marks(text, tv::script::FindComments(text));
        // Each line without its line feed; a line feed is never a comment
        // character of a "//" comment, and inside a "/*" comment it is.
        std::vector<bool> lines(text.size(), false);
        CommentState state = CommentState::Code;
        size_t start = 0;
        while (start <= text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            std::vector<CommentSpan> spans;
            state = tv::script::ScanComments(std::string_view(text).substr(start, end - start), state, spans);
            for (const CommentSpan& c : spans)
                for (size_t i = c.begin; i < c.end; ++i) lines[start + i] = true;
            if (end < text.size() && state == CommentState::BlockComment)
                lines[end] = true;  // the line feed inside a block comment
            start = end + 1;
        }
        ASSERT_EQ(lines, whole) << "text: " << text;
    }
}

}  // namespace
