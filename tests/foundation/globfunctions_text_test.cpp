// Text buffers, copies, code-page conversion, hex text and letter numbers.
#include <gtest/gtest.h>

#include <cstring>

#include "foundation/globfunctions.h"
#include "globfunctions_oracles.h"
#include "platform/registrystore.h"

using namespace foundationtest;

namespace {

constexpr const char* kCodePageKey = "SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage";

TEST(TextBuffers, NewBuffersAreZeroFilledWithTwoSpareUnits) {
    auto narrow = NewCharBuffer(5);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(narrow[i], 0);
    auto wide = NewWCharBuffer(3);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(wide[i], 0);
}

TEST(TextBuffers, DupCopiesExactlyTheGivenLength) {
    EXPECT_EQ(DupString("abc", 2), "ab");
    EXPECT_EQ(DupString("abc"), "abc");
    EXPECT_EQ(DupString("a\0bc", 4), std::string("a\0bc", 4));  // no search for a terminator
    EXPECT_EQ(DupWString(u"xyz", 1), u"x");
    EXPECT_FALSE(DupString(nullptr));
    EXPECT_FALSE(DupString(reinterpret_cast<const char*>(uintptr_t{303})));
    EXPECT_FALSE(DupWString(reinterpret_cast<const char16_t*>(uintptr_t{0xFEEEFEEE})));
    EXPECT_FALSE(tv::foundation::PassesPointerTest(reinterpret_cast<void*>(uintptr_t{0xCDCDCDCD})));
    const char text[] = "x";
    EXPECT_TRUE(tv::foundation::PassesPointerTest(text));
}

struct CodePageCase {
    const char* utf8;
    int codePage;
    const char* iconvName;
};

TEST(CodePages, ConversionsMatchIconvBothWays) {
    const CodePageCase cases[] = {
        {"plain 123", 65001, "UTF-8"},
        {"Привет, мир", 65001, "UTF-8"},
        {"Grüße € 😀", 65001, "UTF-8"},
        {"Привет, мир", 1251, "CP1251"},
        {"€ №", 1251, "CP1251"},
        {"Grüße €", 1252, "CP1252"},
        {"Привет", 866, "CP866"},
        {"Привет", 20866, "KOI8-R"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.utf8) + " " + c.iconvName);
        const std::string ansi = ToolOver(c.utf8, std::string("iconv -f UTF-8 -t ") + c.iconvName);
        const std::u16string wide = FromLE(ToolOver(c.utf8, "iconv -f UTF-8 -t UTF-16LE"));
        EXPECT_EQ(AnsiToWide(ansi.c_str(), 0, c.codePage), wide);
        EXPECT_EQ(WideToAnsi(wide.c_str(), 0, c.codePage), ansi);
    }
}

TEST(CodePages, MultiByteTextComesBackWholeInTheDefaultCodePage) {
    // No "ACP" value in the test registry: code page 0 is UTF-8, where a
    // Cyrillic letter takes two bytes; the result must not be cut.
    const std::string utf8 = "Съешь же ещё этих мягких французских булок";
    const std::u16string wide = FromLE(ToolOver(utf8, "iconv -f UTF-8 -t UTF-16LE"));
    EXPECT_EQ(WideToAnsi(wide.c_str()), utf8);
    EXPECT_EQ(AnsiToWide(utf8.c_str()), wide);
    // An explicit length counts units of the source.
    EXPECT_EQ(WideToAnsi(wide.c_str(), 4), utf8.substr(0, 8));
}

TEST(CodePages, CharactersTheCodePageLacksBecomeQuestionMarks) {
    const std::u16string wide = u"a日本b€";
    const std::string expected = Python(
        "import sys\n"
        "sys.stdout.buffer.write('a日本b€'.encode('cp1251', errors='replace'))\n");
    EXPECT_EQ(WideToAnsi(wide.c_str(), 0, 1251), expected);
}

TEST(CodePages, EmptyNullAndEmbeddedZeros) {
    EXPECT_EQ(AnsiToWide(""), u"");
    EXPECT_FALSE(AnsiToWide(nullptr));
    EXPECT_FALSE(WideToAnsi(u""));
    EXPECT_FALSE(WideToAnsi(nullptr));
    // An explicit length converts past an embedded zero.
    EXPECT_EQ(AnsiToWide("a\0b", 3, 1251), std::u16string(u"a\0b", 3));
}

TEST(CodePages, AnsiCodePageComesFromTheRegistry) {
    auto& reg = tv::platform::RegistryStore::Instance();
    reg.Reload();
    EXPECT_EQ(GetAnsiCodePage(), 0);
    reg.SetMachineValueForTesting(kCodePageKey, "ACP", tv::platform::RegValue::FromString("1251"));
    EXPECT_EQ(GetAnsiCodePage(), 1251);
    reg.SetMachineValueForTesting(kCodePageKey, "ACP", tv::platform::RegValue::FromString("866x"));
    EXPECT_EQ(GetAnsiCodePage(), 866);  // the number at the start of the text
    reg.SetMachineValueForTesting(kCodePageKey, "ACP", tv::platform::RegValue::FromDword(1251));
    EXPECT_EQ(GetAnsiCodePage(), 0);  // not a string value
    reg.Reload();
}

// The code page is read once, at the first conversion, and kept: run in a
// fresh process so that no earlier conversion has fixed it already.
TEST(CodePagesDeathTest, AnsiCodePageIsReadOnceAndKept) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto& reg = tv::platform::RegistryStore::Instance();
            reg.SetMachineValueForTesting(kCodePageKey, "ACP", tv::platform::RegValue::FromString("1251"));
            const bool first = AnsiToWide("\xCF\xF0\xE8") == u"При" && WideToAnsi(u"При") == "\xCF\xF0\xE8";
            reg.SetMachineValueForTesting(kCodePageKey, "ACP", tv::platform::RegValue::FromString("65001"));
            const bool kept = AnsiToWide("\xCF") == u"П" && WideToAnsi(u"П") == "\xCF";
            std::exit(first && kept ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(HexText, BytesToHexMatchesXxd) {
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    all += "\x7F\x80tail";
    std::string expected = ToolOver(all, "xxd -p -c 100000 -u");
    expected.erase(expected.find_last_not_of('\n') + 1);
    EXPECT_EQ(BytesToHex(all.data(), static_cast<int>(all.size())), expected);
    // Back again: the bytes, then zeros up to the length of the text.
    auto back = HexToBytes(expected.c_str());
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), expected.size());
    EXPECT_EQ(back->substr(0, all.size()), all);
    EXPECT_EQ(back->substr(all.size()), std::string(all.size(), '\0'));
}

TEST(HexText, EdgeCases) {
    EXPECT_EQ(HexToBytes("0A1F"), std::string("\x0A\x1F\0\0", 4));
    EXPECT_EQ(HexToBytes("0a"), std::string("\0\0", 2));  // lower-case letters count 0
    EXPECT_EQ(HexToBytes("AZ"), std::string("\xA0\0", 2));
    EXPECT_EQ(HexToBytes("ABC"), std::string("\xAB\xC0\0", 3));  // odd: the last digit pairs with the terminator
    EXPECT_FALSE(HexToBytes(nullptr));
    EXPECT_EQ(BytesToHex("\x00\xAB\x10", 3), "00AB10");
    EXPECT_EQ(BytesToHex("hi"), "6869");  // count 0: read as a text
    EXPECT_EQ(HexDigit(9), '9');
    EXPECT_EQ(HexDigit(15), 'F');
    EXPECT_EQ(HexPairToByte('F', 'F'), 0xFF);
}

TEST(TextTests, NonAsciiBytes) {
    EXPECT_FALSE(HasNonAsciiChars(""));
    EXPECT_FALSE(HasNonAsciiChars("plain\x7F"));
    EXPECT_TRUE(HasNonAsciiChars("caf\xC3\xA9"));
    EXPECT_TRUE(HasNonAsciiChars("\x80"));
}

TEST(TextTests, LettersToNumberIsBase26) {
    const char* texts[] = {"A", "Z", "BA", "AB", "AA", "Ab", "XFD", "zz", "ABCDEF", "FXSHRX"};
    std::string program = "def v(s):\n    return sum((ord(c.upper()) - 65) * 26 ** i for i, c in enumerate(reversed(s)))\n";
    for (const char* t : texts) program += std::string("print(v('") + t + "'))\n";
    const auto expected = Lines(Python(program));
    ASSERT_EQ(expected.size(), std::size(texts));
    for (size_t i = 0; i < std::size(texts); ++i) EXPECT_EQ(LettersToNumber(texts[i]), std::stoll(expected[i])) << texts[i];

    // Other characters repeat the value to their right (0 at the end).
    EXPECT_EQ(LettersToNumber("B1"), 26);
    EXPECT_EQ(LettersToNumber("1B"), 27);
    EXPECT_EQ(LettersToNumber("ZZ", 1), 25);
    // Past 32 bits the value is the processor's "integer indefinite".
    EXPECT_EQ(LettersToNumber("ZZZZZZZZ"), INT32_MIN);
}

}  // namespace
