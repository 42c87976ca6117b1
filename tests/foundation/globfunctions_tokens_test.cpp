// Trimming, tokens, joining and quoted texts.
#include <gtest/gtest.h>

#include "foundation/globfunctions.h"

namespace {

TEST(Trimming, NarrowTrims) {
    struct Case {
        const char* text;
        const char* trim;
        const char* left;
        const char* right;
    } cases[] = {
        {" \t \t", "", "", ""},
        {"\tab c ", "ab c", "ab c ", "\tab c"},
        {"x\r\n", "x\r\n", "x\r\n", "x"},
        {" \r\nx ", "\r\nx", "x ", " \r\nx"},
        {" x \r\n", "x \r\n", "x \r\n", " x"},
        {"\r\n\r\n", "\r\n\r\n", "", ""},
        {"", "", "", ""},
        {"a", "a", "a", "a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TrimText(c.text), c.trim);
        EXPECT_EQ(TrimLeft(c.text), c.left);
        EXPECT_EQ(TrimRight(c.text), c.right);
    }
}

TEST(Trimming, WideTrimStripsTrailingLineBreaksOnly) {
    struct Case {
        const char16_t* text;
        const char16_t* expected;
    } cases[] = {
        {u"ab \r\n", u"ab "}, {u"abc", u"abc"}, {u"a", u"a"},         {u" \t ", u""},
        {u"\t x\n\r\n", u"x"}, {u"\r\n", u""},   {u"a\r\nb ", u"a\r\nb"}, {u"", u""},
    };
    for (const auto& c : cases) EXPECT_EQ(TrimTextW(c.text), c.expected);
}

std::vector<std::string> AllTokens(const char* text, const char* separators, bool whole) {
    std::vector<std::string> tokens;
    uint32_t position = 0;
    for (int guard = 0; guard < 100; ++guard) {
        auto token = GetNextToken(text, separators, position, whole);
        if (!token) return tokens;
        tokens.push_back(*token);
    }
    ADD_FAILURE() << "tokenizer does not end";
    return tokens;
}

using Tokens = std::vector<std::string>;

TEST(Tokens, NextToken) {
    struct Case {
        const char* text;
        const char* separators;
        bool whole;
        Tokens expected;
    } cases[] = {
        {"a,,b", ",", false, {"a", "", "b"}},
        {"a,,b", ",", true, {"a", "", "b"}},
        {"a;b,c", ",;", false, {"a", "b,c"}},  // the comma is only searched with the semicolon after it
        {"a,;b", ",;", false, {"a", "", "b"}},  // moves one character past the token only
        {"a::b:c::", "::", true, {"a", "b:c"}},
        {"a,b,", ",", false, {"a", "b"}},  // no empty token after a final separator
        {"", ",", false, {}},
        {"abc", "", true, {"abc"}},  // an empty separator never splits
        {"abc", "", false, {"abc"}},
        {",", ",", false, {""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " | " + c.separators);
        EXPECT_EQ(AllTokens(c.text, c.separators, c.whole), c.expected);
    }
    // Position is kept by the caller and never passes the end.
    uint32_t position = 2;
    EXPECT_EQ(GetNextToken("ab,cd", ",", position, false), "");
    EXPECT_EQ(position, 3u);
    position = 99;
    EXPECT_FALSE(GetNextToken("ab", ",", position, false));
}

TEST(Tokens, SplitAndJoin) {
    Tokens list;
    SplitText(list, "a,,b", ",", false, false, true);
    EXPECT_EQ(list, (Tokens{"a", "b"}));
    list.clear();
    SplitText(list, "a,,b", ",", false, false, false);
    EXPECT_EQ(list, (Tokens{"a", "", "b"}));
    // Appends; trimming and dropping work on the whole list.
    list = {"x", ""};
    SplitText(list, " a , \t,b ", ",", false, true, true);
    EXPECT_EQ(list, (Tokens{"x", "a", "b"}));

    EXPECT_EQ(JoinStrings({"a", "b"}, ";", false), "a;b");
    EXPECT_EQ(JoinStrings({"a", "b"}, ";", true), "a;b;");
    EXPECT_EQ(JoinStrings({}, ";", true), "");
    EXPECT_EQ(JoinStrings({"only"}, ", ", false), "only");
}

TEST(QuotedTexts, Unquote) {
    struct Case {
        const char* text;
        std::string expected;
    } cases[] = {
        {R"("A\65\66")", "AAB"},
        {R"('it\'s')", "it's"},
        {R"("a\qb")", R"(a\qb)"},
        {"no quotes", ""},
        {R"(  x = "in" "out")", "in"},
        {R"("a\"b")", "a\"b"},
        {R"("\n\r\t\\\?")", "\n\r\t\\?"},
        {R"("tab'inside")", "tab'inside"},
        {R"('open)", "open"},
        {R"("\321x")", "\x41x"},                          // 321 mod 256 = 65
        {R"("\0000000000000000000000065z")", "Az"},        // a long run of digits is one escape
        {R"("\99999999999999999999999999")", "\xFF"},     // (10^26 - 1) mod 256 = 255
        {R"("a\0b")", std::string("a\0b", 3)},             // a zero byte is a byte of the text
        {R"("\256\0")", std::string(2, '\0')},            // 256 mod 256 = 0
        {R"("end\)", "end\\"},
    };
    for (const auto& c : cases) EXPECT_EQ(UnquoteString(c.text), c.expected) << c.text;
}

// The literal of a text reads back as the same bytes, whatever they are;
// the expected literals are those a script writes.
TEST(QuotedTexts, QuoteReadsBackWhole) {
    struct Case {
        std::string text;
        const char* literal;
    } cases[] = {
        {"plain", R"("plain")"},
        {"say \"hi\"\\", R"("say \"hi\"\\")"},
        {"a\nb\r\tc", R"("a\nb\r\tc")"},
        {std::string("zdel\0z", 6), R"("zdel\0z")"},
        // A digit after a zero byte would join the \0 escape's run of digits.
        {std::string("a\0" "12b", 5), R"("a\0\49\50b")"},
        {std::string("\0\0", 2), R"("\0\0")"},
        {"\\0", R"("\\0")"},  // a backslash and a zero digit, no zero byte
        {"x7\x01", "\"x7\x01\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QuoteString(c.text), c.literal);
        EXPECT_EQ(UnquoteString(QuoteString(c.text).c_str()), c.text) << c.literal;
    }
    // Every byte value, in every pair, reads back.
    std::string all;
    for (int a = 0; a < 256; ++a) {
        all += static_cast<char>(a);
        all += '7';
        all += static_cast<char>(255 - a);
    }
    EXPECT_EQ(UnquoteString(QuoteString(all).c_str()), all);
}

TEST(QuotedTexts, IsQuoted) {
    struct Case {
        const char* text;
        bool expected;
    } cases[] = {
        {R"("abc" )", true},       {R"("abc)", false},          {"abc", false},
        {R"("a" "b")", true},      {R"( "a\"b" )", true},       {R"("a" x)", false},
        {"", false},               {R"("\65")", true},          {R"("\65\"")", true},
        {R"("a\)", false},         {"\t\"\"\t", true},          {R"("\)", false},
        {R"("\65" "x")", true},   // a numeric escape ends with its digits
        {R"("\65)", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsQuotedString(c.text), c.expected) << c.text;
}

}  // namespace
