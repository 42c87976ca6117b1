#include <gtest/gtest.h>

#include <thread>

#include "platform/codepage.h"
#include "platform/registrystore.h"
#include "test_support.h"

namespace tv::platform {
namespace {

// Converts with the iconv command line tool, the independent reference.
std::string IconvTool(const std::string& bytes, const char* from, const char* to) {
    tvtest::TempDir dir;
    auto in = dir.path() / "in";
    tvtest::WriteFileBytes(in, bytes);
    bool ok = false;
    std::string out = tvtest::RunCommand(std::string("iconv -f ") + from + " -t " + to + " '" + in.string() + "'", &ok);
    EXPECT_TRUE(ok);
    return out;
}

std::string Utf16LEBytes(const std::u16string& s) {
    std::string r;
    for (char16_t c : s) {
        r += static_cast<char>(c & 0xFF);
        r += static_cast<char>(c >> 8);
    }
    return r;
}

TEST(CodePage, MatchesIconvForUtf8AndCp1251) {
    const std::string texts[] = {
        "plain ascii 123",
        "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, \xD0\xBC\xD0\xB8\xD1\x80",  // "Привет, мир"
        "\xE2\x82\xAC \xC3\xA9 \xF0\x9F\x98\x80",  // euro, e-acute, an emoji (4 bytes, surrogate pair)
    };
    for (const auto& utf8 : texts) {
        std::u16string wide = ToWide(utf8, kCodePageUtf8);
        EXPECT_EQ(Utf16LEBytes(wide), IconvTool(utf8, "UTF-8", "UTF-16LE")) << utf8;
        EXPECT_EQ(FromWide(wide, kCodePageUtf8), utf8);
    }
    // Cyrillic in CP1251: one byte a letter.
    std::string cyr = texts[1];
    std::string cp1251 = IconvTool(cyr, "UTF-8", "CP1251");
    EXPECT_EQ(cp1251.size(), 11u);
    std::u16string wide = ToWide(cyr, kCodePageUtf8);
    EXPECT_EQ(FromWide(wide, 1251), cp1251);
    EXPECT_EQ(ToWide(cp1251, 1251), wide);
    EXPECT_EQ(wide.size(), 11u);
}

// Scripts written out by iconv (the reference) in every wide form, with and
// without a byte-order mark (iconv's "UTF-16" and "UTF-32" write one), are
// told apart; text in UTF-8 or a code page, and zero bytes in no wide
// pattern, are none of them.
TEST(CodePage, WideTextIsToldByItsMarkOrItsZeroBytes) {
    const std::string script =
        "// \xD0\xBF\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80\nx = 1;\nprint(\"\xE2\x82\xAC \", x + 2);\n";
    const std::string cyrillic = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, \xD0\xBC\xD0\xB8\xD1\x80";
    struct Case { std::string bytes; std::string_view encoding; };
    const Case cases[] = {
        {IconvTool(script, "UTF-8", "UTF-16LE"), "UTF-16LE"},
        {IconvTool(script, "UTF-8", "UTF-16BE"), "UTF-16BE"},
        {IconvTool(script, "UTF-8", "UTF-32LE"), "UTF-32LE"},
        {IconvTool(script, "UTF-8", "UTF-32BE"), "UTF-32BE"},
        {"\xFF\xFE" + IconvTool(script, "UTF-8", "UTF-16LE"), "UTF-16LE"},
        {"\xFE\xFF" + IconvTool(script, "UTF-8", "UTF-16BE"), "UTF-16BE"},
        {std::string("\xFF\xFE\0\0", 4) + IconvTool(script, "UTF-8", "UTF-32LE"), "UTF-32LE"},
        {std::string("\0\0\xFE\xFF", 4) + IconvTool(script, "UTF-8", "UTF-32BE"), "UTF-32BE"},
        // A mark before text with few Latin characters; the bytes of a
        // mark as letters of a code page, without zero bytes.
        {"\xFE\xFF" + IconvTool(cyrillic, "UTF-8", "UTF-16BE"), "UTF-16BE"},
        {IconvTool("\xD1\x8F\xD1\x8E = 1;\n", "UTF-8", "CP1251"), ""},
        // One character, and more than the sample looks at.
        {IconvTool("x", "UTF-8", "UTF-16LE") + IconvTool("y", "UTF-8", "UTF-16LE"), "UTF-16LE"},
        {IconvTool(std::string(10000, 'x'), "UTF-8", "UTF-32BE"), "UTF-32BE"},
        // A UTF-8 mark before wide text, with and without the wide text's
        // own mark: the text after it is judged.
        {"\xEF\xBB\xBF" + IconvTool(script, "UTF-8", "UTF-16LE"), "UTF-16LE"},
        {"\xEF\xBB\xBF" + IconvTool(script, "UTF-8", "UTF-16BE"), "UTF-16BE"},
        {"\xEF\xBB\xBF\xFF\xFE" + IconvTool(script, "UTF-8", "UTF-16LE"), "UTF-16LE"},
        {"\xEF\xBB\xBF" + IconvTool(script, "UTF-8", "UTF-32LE"), "UTF-32LE"},
        {"\xEF\xBB\xBF" + IconvTool(script, "UTF-8", "UTF-32BE"), "UTF-32BE"},
        {script, ""},
        {"\xEF\xBB\xBF" + script, ""},
        {cyrillic, ""},
        {IconvTool(cyrillic, "UTF-8", "CP1251"), ""},
        {"", ""},
        {"x", ""},
        {std::string("x = 1;\0\ny = 2;\n", 14), ""},
        {std::string(64, '\0'), ""},
    };
    for (const Case& c : cases) EXPECT_EQ(WideTextEncoding(c.bytes), c.encoding) << c.bytes.size() << " bytes";
    // The mark iconv itself writes.
    EXPECT_EQ(WideTextEncoding(IconvTool(script, "UTF-8", "UTF-16")).substr(0, 6), "UTF-16");
    EXPECT_EQ(WideTextEncoding(IconvTool(script, "UTF-8", "UTF-32")).substr(0, 6), "UTF-32");
}

TEST(CodePage, UnmappableAndInvalidInput) {
    bool lossy = false;
    // The emoji has no CP1251 form: one '?' for the whole surrogate pair.
    EXPECT_EQ(FromWide(u"a\U0001F600b", 1251, &lossy), "a?b");
    EXPECT_TRUE(lossy);
    FromWide(u"abc", 1251, &lossy);
    EXPECT_FALSE(lossy);
    // A stray byte in UTF-8 becomes U+FFFD and the rest still converts.
    EXPECT_EQ(ToWide("a\xFF" "b", kCodePageUtf8), u"a\uFFFDb");
    EXPECT_EQ(ToWide("", 1251), u"");
    EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16("\xD0\x96")), "\xD0\x96");
}

// Texts longer than one conversion step (64 KiB), with sequences of every
// length cut by the step's edges and a bad byte far in: the same as the
// iconv tool gives for the whole text.
TEST(CodePage, LongTextsConvertWhole) {
    std::string utf8;
    const char* pieces[] = {"a", "\xD0\x96", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", " xyz "};
    for (size_t i = 0; utf8.size() < 300000; ++i) utf8 += pieces[(i * 7 + i / 3) % 5];
    const std::u16string wide = ToWide(utf8, kCodePageUtf8);
    EXPECT_EQ(Utf16LEBytes(wide), IconvTool(utf8, "UTF-8", "UTF-16LE"));
    EXPECT_EQ(FromWide(wide, kCodePageUtf8), utf8);
    // CP1251 both ways, the letters one byte each.
    std::string cyrillic;
    while (cyrillic.size() < 200000) cyrillic += "\xD0\x96\xD1\x83\xD0\xBA \x61 ";
    const std::string cp1251 = IconvTool(cyrillic, "UTF-8", "CP1251");
    EXPECT_EQ(FromWide(ToWide(cyrillic, kCodePageUtf8), 1251), cp1251);
    EXPECT_EQ(ToWide(cp1251, 1251), ToWide(cyrillic, kCodePageUtf8));
    // A stray byte past the first steps becomes U+FFFD where it stood.
    const size_t at = 200003;
    std::string broken = utf8.substr(0, at);
    while ((static_cast<unsigned char>(broken.back()) & 0xC0) == 0x80 ||
           static_cast<unsigned char>(broken.back()) >= 0xC0)
        broken.pop_back();  // end on a whole sequence
    const std::string head = broken;
    const std::string tail = " tail";
    broken += "\xFF" + tail;
    EXPECT_EQ(Utf16LEBytes(ToWide(broken, kCodePageUtf8)),
              IconvTool(head, "UTF-8", "UTF-16LE") + Utf16LEBytes(u"\uFFFD") + IconvTool(tail, "UTF-8", "UTF-16LE"));
}

// A thread keeps its converters between calls: a conversion that ended on
// a bad or incomplete sequence leaves nothing behind for the next one, in
// either direction, on this thread or a new one.
TEST(CodePage, EachConversionStartsAfresh) {
    auto convertAll = [] {
        std::vector<std::string> out;
        for (int round = 0; round < 2; ++round) {
            out.push_back(Utf16ToUtf8(ToWide("a\xE2\x82", kCodePageUtf8)));  // cut short at the end
            out.push_back(Utf16ToUtf8(ToWide("\x82" "b", kCodePageUtf8)));   // a lone continuation byte
            out.push_back(FromWide(std::u16string(u"x") + char16_t(0xD83D), 1251));  // half a surrogate pair
            out.push_back(FromWide(u"\u0416y", 1251));
        }
        return out;
    };
    const std::vector<std::string> expected = {"a\xEF\xBF\xBD\xEF\xBF\xBD", "\xEF\xBF\xBD" "b", "x?", "\xC6y"};
    std::vector<std::string> here = convertAll();
    std::vector<std::string> there;
    std::thread([&] { there = convertAll(); }).join();
    for (const std::vector<std::string>* results : {&here, &there}) {
        ASSERT_EQ(results->size(), 2 * expected.size());
        for (size_t i = 0; i < results->size(); ++i) EXPECT_EQ((*results)[i], expected[i % expected.size()]) << i;
    }
}

// The bytes 0 to 127 in every code page the program knows, converted both
// ways, as iconv converts them (a text of ASCII bytes takes a short way,
// which must give what iconv gives, and must not be taken for UTF-16).
TEST(CodePage, AsciiBytesConvertAsIconvDoesInEveryCodePage) {
    std::string ascii;
    for (int b = 0; b < 128; ++b) ascii.push_back(static_cast<char>(b));
    const int pages[] = {kCodePageUtf8, kCodePageUtf16LE, 1201, 20127, 20866, 21866, 28591, 28592, 28595,
                         932, 936, 949, 950, 866, 437, 850, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258};
    for (int page : pages) {
        const std::string name = CodePageName(page);
        ASSERT_FALSE(name.empty()) << page;
        const std::u16string wide = ToWide(ascii, page);
        EXPECT_EQ(Utf16LEBytes(wide), IconvTool(ascii, name.c_str(), "UTF-16LE")) << name;
        EXPECT_EQ(FromWide(wide, page), ascii) << name;
    }
}

// The ANSI code page is read again when the registry changes, on every
// thread (each keeps the code page it last read).
TEST(CodePage, ConversionsFollowTheAnsiCodePageOnEveryThread) {
    auto& reg = RegistryStore::Instance();
    reg.Reload();
    const char* key = "SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage";
    auto convert = [] { return std::make_pair(FromWide(u"\u0416x", 0), ToWide("\xC6x", 0)); };
    auto onOtherThread = [&] {
        std::pair<std::string, std::u16string> r;
        std::thread([&] { r = convert(); }).join();
        return r;
    };
    const auto utf8 = std::make_pair(std::string("\xD0\x96x"), std::u16string(u"\uFFFDx"));
    const auto cp1251 = std::make_pair(std::string("\xC6x"), std::u16string(u"\u0416x"));
    EXPECT_EQ(convert(), utf8);
    reg.SetMachineValueForTesting(key, "ACP", RegValue::FromString("1251"));
    EXPECT_EQ(convert(), cp1251);
    EXPECT_EQ(onOtherThread(), cp1251);
    reg.Reload();
    EXPECT_EQ(convert(), utf8);
    EXPECT_EQ(onOtherThread(), utf8);
}

TEST(CodePage, AnsiCodePageComesFromTheRegistry) {
    auto& reg = RegistryStore::Instance();
    reg.Reload();
    EXPECT_EQ(ReadAnsiCodePageFromRegistry(), 0);
    EXPECT_EQ(EffectiveCodePage(0), kCodePageUtf8);
    reg.SetMachineValueForTesting("SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage", "ACP", RegValue::FromString("1251"));
    EXPECT_EQ(ReadAnsiCodePageFromRegistry(), 1251);
    EXPECT_EQ(FromWide(u"\u0416", 0), "\xC6");  // Ж in CP1251
    reg.SetMachineValueForTesting("SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage", "ACP", RegValue::FromString("99999"));
    EXPECT_EQ(EffectiveCodePage(0), kCodePageUtf8);  // unknown number: UTF-8
    reg.Reload();
}

}  // namespace
}  // namespace tv::platform
