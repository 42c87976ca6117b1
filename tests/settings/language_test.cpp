// Language files, window texts and the shipped language files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <map>

#include "platform/codepage.h"
#include "platform/messaging.h"
#include "platform/paths.h"
#include "platform/registrystore.h"
#include "settings/builtinlanguage.h"
#include "settings/damagedfilemessage.h"
#include "settings/languageitem.h"
#include "settings/langwindow.h"
#include "test_support.h"

namespace fs = std::filesystem;
using tv::platform::DefaultMessageBoxService;

namespace {

// Google Test builds a new fixture object for each test, so dir_ starts afresh, while the message
// box service is reached through a function and is shared by the tests. SetUp clears it, because
// many tests count the boxes and a box left over from an earlier test would spoil the count.
class LanguageTest : public ::testing::Test {
protected:
    void SetUp() override { DefaultMessageBoxService().Clear(); }
    // Returns the path, so a test can write a file and load it in one expression.
    fs::path Write(const std::string& name, const std::string& text) {
        fs::path p = dir_.path() / name;
        tvtest::WriteFileBytes(p, text);
        return p;
    }
    tvtest::TempDir dir_;
};

// The irregular parts are test input and must survive an edit: the tail on the version, the blank
// lines, the XML comment with an equals sign in it, two windows with the id "w", a messages
// section with that same id, a window without a caption and a line without an equals sign. The
// first 200 bytes end inside the closing buttons tag, which WhatKeepsAFileFromLoadingIsNamed uses
// as its cut file.
const char* kCurrent = R"(<?xml version="1.0" encoding="UTF-8"?>
<language id="english" version="2.5beta" engcaption="English" outcaption="Texts in English" helpfile="help.pdf" other="x">
  <buttons>
ok=OK

cancel=Cancel
  </buttons>
  <window id="w" caption="Current caption">
a=first
  <!-- note=comments are for translators and are no lines -->

b=x=y=z
c=third
  </window>
  <window id="w" caption="Second copy">
a=never used
  </window>
  <window id="nocap">
a=text
  </window>
  <window id="other" caption="Other caption">
a=z
  </window>
  <messages id="w">
a=message
  </messages>
  <window id="esc">
a=Tab\there, line\nnext\tand\nagain
b=Filter (*.x)|*.x|All|*.*|
c=
no equals sign
e=after it
  </window>
</language>
)";

// Holds more than kCurrent in the places where fallback is tested: five texts against three in
// window "w", a third button, and a window the other file lacks. It has no messages section, so a
// lookup there finds nothing in this language.
const char* kDefault = R"(<?xml version="1.0"?>
<language id="russian" version="1.0">
  <buttons>
ok=ОК
cancel=Отмена
apply=Применить
  </buttons>
  <window id="w" caption="Default caption">
a=d0
b=d1
c=d2
d=d3
e=d4
  </window>
  <window id="onlydefault" caption="Только здесь">
a=Один
b=Два
  </window>
</language>
)";

TEST_F(LanguageTest, LoadReadsRootAttributesAndButtons) {
    CLanguageItem item;
    ASSERT_TRUE(item.Load(Write("cur.xml", kCurrent)));
    EXPECT_EQ(item.id, u"english");
    // The attribute reads "2.5beta"; the leading number is taken and the letters after it are
    // dropped.
    EXPECT_DOUBLE_EQ(item.version, 2.5);
    EXPECT_EQ(item.engcaption, u"English");
    EXPECT_EQ(item.outcaption, u"Texts in English");
    EXPECT_EQ(item.helpfile, u"help.pdf");
    EXPECT_EQ(item.path, dir_.path() / "cur.xml");
    // Buttons are kept by position, as the words after the equals sign. The blank line between the
    // two in the file makes no entry.
    EXPECT_EQ(item.buttons, (std::vector<std::u16string>{u"OK", u"Cancel"}));
    EXPECT_TRUE(DefaultMessageBoxService().Boxes().empty());
}

TEST_F(LanguageTest, SectionsAndLines) {
    CLanguageItem item;
    ASSERT_TRUE(item.Load(Write("cur.xml", kCurrent)));
    std::u16string caption = u"unchanged";
    // A section that is not found leaves the caller's caption as it was, which differs from a
    // found section without a caption: that one empties it, as checked further down.
    EXPECT_FALSE(item.FindSection(u"missing", u"window", &caption).has_value());
    EXPECT_EQ(caption, u"unchanged");

    auto text = item.FindSection(u"w", u"window", &caption);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(caption, u"Current caption");  // the first of two sections with one id
    std::vector<std::u16string> lines{u"stale"};
    CLanguageItem::SplitTexts(text, lines);
    // A line is split at its first equals sign, so "b=x=y=z" gives "x=y=z". The blank line and the
    // XML comment take no position, and the "stale" entry is gone because SplitTexts replaces what
    // the vector held.
    EXPECT_EQ(lines, (std::vector<std::u16string>{u"first", u"x=y=z", u"third"}));

    EXPECT_TRUE(item.FindSection(u"nocap", u"window", &caption).has_value());
    EXPECT_EQ(caption, u"");  // no caption of its own, whatever the others carry

    // The element name is part of the lookup: the id "w" belongs to a window and to a messages
    // section, and the texts must come from the latter.
    auto message = item.FindSection(u"w", u"messages");
    CLanguageItem::SplitTexts(message, lines);
    EXPECT_EQ(lines, std::vector<std::u16string>{u"message"});

    // No section gives an empty list, so texts of an earlier section cannot remain in a reused
    // vector.
    CLanguageItem::SplitTexts(std::nullopt, lines);
    EXPECT_TRUE(lines.empty());
}

TEST_F(LanguageTest, LinesWithoutTextKeepThePositionsAfterThem) {
    CLanguageItem item;
    ASSERT_TRUE(item.Load(Write("cur.xml", kCurrent)));
    std::vector<std::u16string> lines;
    CLanguageItem::SplitTexts(item.FindSection(u"esc", u"window"), lines);
    // The section has four lines with an equals sign and one without. The line "c=" and the line
    // "no equals sign" both give an empty text, so "after it" stays at index 4. Were either
    // dropped, the later texts would move up and lookups by index would return the wrong words.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[2], u"");
    EXPECT_EQ(lines[3], u"");
    EXPECT_EQ(lines[4], u"after it");
}

TEST_F(LanguageTest, MalformedFileShowsOneParserMessage) {
    CLanguageItem item;
    EXPECT_FALSE(item.Load(Write("bad.xml", "<?xml version=\"1.0\"?>\n<language id=\"x\">\n  <window id=\"a\">\n</language>\n")));
    auto boxes = DefaultMessageBoxService().Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, u"Error loading XML: loading error");
    const std::u16string& t = boxes[0].text;
    // rfind with position 0 can match at the very start alone, so a result of 0 means "begins
    // with".
    EXPECT_EQ(t.rfind(u"Tervalon: XML parser error\r\nError code: ", 0), 0u) << tv::platform::Utf16ToUtf8(t);
    EXPECT_NE(t.find(u"\r\nError message: "), std::u16string::npos);
    EXPECT_NE(t.find(u"\r\nLine and position: 4 , "), std::u16string::npos) << tv::platform::Utf16ToUtf8(t);
    EXPECT_EQ(boxes[0].style & tv::platform::mb::IconMask, tv::platform::mb::IconError);
    // After a failed load the item offers no sections, not even the window that was opened before
    // the fault.
    EXPECT_FALSE(item.FindSection(u"a", u"window").has_value());
}

TEST_F(LanguageTest, MissingFileAndChildlessRoot) {
    CLanguageItem item;
    EXPECT_FALSE(item.Load(dir_.path() / "none.xml"));
    auto boxes = DefaultMessageBoxService().Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"File not found: " + tv::platform::ToWide((dir_.path() / "none.xml").string()));
    EXPECT_EQ(boxes[0].caption, u"Tervalon: XML loading error");

    CLanguageItem empty;
    EXPECT_FALSE(empty.Load(Write("empty.xml", "<?xml version=\"1.0\"?><language id=\"e\" engcaption=\"E\"/>")));
    // The root's attributes are read before the missing children make the load fail, so the
    // caption is set although Load returned false.
    EXPECT_EQ(empty.engcaption, u"E");
    EXPECT_EQ(DefaultMessageBoxService().Boxes().size(), 1u);  // no message for that
}

// What keeps a file from loading is named: quietly in the fault, and in
// Load's box (the boxes of a missing and of a malformed file).
TEST_F(LanguageTest, WhatKeepsAFileFromLoadingIsNamed) {
    using Kind = LanguageLoadFault::Kind;
    // The bound comes from the platform header, so the large file and the expected message follow
    // it if it changes.
    const uint64_t bound = tv::platform::kMaxSettingsFileBytes;
    fs::create_directory(dir_.path() / "folder.xml");
    // Opening a FIFO for reading normally blocks until a writer appears. A loader that opened the
    // path before looking at its type would hang here instead of failing.
    ASSERT_EQ(mkfifo((dir_.path() / "fifo.xml").c_str(), 0600), 0);
    Write("large.xml", "<language/>");
    // The file is stretched to one byte over the bound, the smallest size that must be refused.
    fs::resize_file(dir_.path() / "large.xml", bound + 1);
    Write("bare.xml", "<?xml version=\"1.0\"?><language id=\"e\"/>");
    Write("cut.xml", std::string(kCurrent).substr(0, 200));
    struct Case {
        const char* file;
        Kind kind;
        const char* reason;   // the line after the file's, "" for the parser's position
        const char* boxText;  // Load's box; "" when it is the fault's lines, "-" for none
    };
    const Case cases[] = {
        {"none.xml", Kind::Missing, "Reason: No such file or directory", "File not found: "},
        {"folder.xml", Kind::Folder, "Reason: a folder stands where the file should be", ""},
        {"fifo.xml", Kind::Fifo, "Reason: a FIFO (named pipe) stands where the file should be", ""},
        {"large.xml", Kind::TooLarge, "", ""},
        {"cut.xml", Kind::Malformed, "", "Tervalon: XML parser error\r\nError code: "},
        {"bare.xml", Kind::NoTexts, "Reason: the file holds no sections of texts", "-"},
    };
    // Both numbers are known at run time only, so the table leaves this reason empty and the loop
    // compares with this string instead.
    const std::string sizeReason = "Reason: the file holds " + std::to_string(bound + 1) + " bytes, more than the " +
                                   std::to_string(bound) +
                                   " bytes a settings or language file may hold; it was not read";
    // The same item first loads quietly, which must fill the fault and show no box, and then
    // through Load, whose box is compared with the text made from that fault.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path path = dir_.path() / c.file;
        CLanguageItem item;
        LanguageLoadFault fault;
        EXPECT_FALSE(item.LoadQuietly(path, fault));
        EXPECT_EQ(fault.kind, c.kind);
        EXPECT_TRUE(DefaultMessageBoxService().Boxes().empty());
        const std::string text = tv::platform::Utf16ToUtf8(tv::settings::LanguageLoadFaultText(path, fault));
        const std::string head = "The language file " + path.string() + " cannot be read.\r\n";
        if (c.kind == Kind::TooLarge) {
            EXPECT_EQ(text, head + sizeReason);
        } else if (c.kind == Kind::Malformed) {
            EXPECT_EQ(text.rfind(head + "Line " + std::to_string(fault.parse.line) + ", column ", 0), 0u) << text;
            EXPECT_GT(fault.parse.line, 1);
        } else {
            EXPECT_EQ(text, head + c.reason);
        }

        EXPECT_FALSE(item.Load(path));
        const auto boxes = DefaultMessageBoxService().Boxes();
        // Made a std::string because comparing two char pointers with == would compare addresses,
        // not letters.
        if (std::string(c.boxText) == "-") {
            EXPECT_TRUE(boxes.empty());
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            const std::string shown = tv::platform::Utf16ToUtf8(boxes[0].text);
            // A text in the table is the expected start of the box. An empty one means the box
            // must equal the fault's text in full.
            if (*c.boxText)
                EXPECT_EQ(shown.rfind(c.boxText, 0), 0u) << shown;
            else
                EXPECT_EQ(shown, text);
            EXPECT_EQ(boxes[0].style & tv::platform::mb::IconMask, tv::platform::mb::IconError);
        }
        // The next file begins by checking that there are no boxes, so the one shown for this file
        // has to go.
        DefaultMessageBoxService().Clear();
    }
}

// Stands in for a dialog and keeps the last text given to each control id. A control that was
// never set has no entry, so comparing the whole map also shows which controls were left alone.
class RecordingDialog : public LangTextTarget {
public:
    void SetControlText(int id, const std::u16string& text) override { texts[id] = text; }
    std::map<int, std::u16string> texts;
};

TEST_F(LanguageTest, WindowTextsFallBackToDefaultThenEmpty) {
    CLanguageItem current, def;
    ASSERT_TRUE(current.Load(Write("cur.xml", kCurrent)));
    ASSERT_TRUE(def.Load(Write("def.xml", kDefault)));
    LangWindow w(&current, &def);
    std::u16string caption;
    ASSERT_TRUE(w.LoadTexts(u"w", u"window", &caption));
    EXPECT_EQ(caption, u"Current caption");
    // Fallback works text by text: indexes 0 to 2 come from the current language, 3 and 4 from the
    // default's d3 and d4, and 5 and 6 lie beyond both lists. A negative index is answered in the
    // same way as one past the end.
    const char16_t* expected[] = {u"first", u"x=y=z", u"third", u"d3", u"d4", u"EMPTY", u"EMPTY"};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(w.GetText(i), expected[i]) << i;
    EXPECT_EQ(w.GetText(-1), u"EMPTY");

    ASSERT_TRUE(w.LoadTexts(u"onlydefault", u"window", &caption));
    EXPECT_EQ(caption, u"Только здесь");
    EXPECT_EQ(w.GetText(0), u"Один");
    EXPECT_EQ(w.GetTextUtf8(1), "Два");

    // LoadTexts returns true even when neither language has the section. The caption and the texts
    // of the section loaded before must be gone, so that a window does not show another window's
    // words.
    ASSERT_TRUE(w.LoadTexts(u"nowhere", u"window", &caption));
    EXPECT_EQ(caption, u"");
    EXPECT_EQ(w.GetText(0), u"EMPTY");

    // A language that failed to load answers nothing: all from the default.
    CLanguageItem broken;
    // An item that was never loaded acts as a language without sections, so the caption and the
    // texts both come from the default.
    LangWindow fallback(&broken, &def);
    fallback.LoadTexts(u"w", u"window", &caption);
    EXPECT_EQ(caption, u"Default caption");
    EXPECT_EQ(fallback.GetText(0), u"d0");
}

// StartupText keeps the sections it read, and reads them again once the
// application's languages change, even for a language loaded anew into the
// same object.
TEST_F(LanguageTest, StartupTextFollowsAChangeOfLanguages) {
    CLanguageItem current, def;
    ASSERT_TRUE(current.Load(Write("cur.xml", kCurrent)));
    ASSERT_TRUE(def.Load(Write("def.xml", kDefault)));
    SetAppLanguages(&current, &def);
    // The second round asks for the same texts again without a change of languages, so the kept
    // sections must give the same answers as the first read.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(StartupText(u"w", u"window", 0, u"built in"), u"first");
        EXPECT_EQ(StartupText(u"w", u"window", 4, u"built in"), u"d4");
        EXPECT_EQ(StartupText(u"w", u"messages", 0, u"built in"), u"message");
    }
    SetAppLanguages(&def, nullptr);
    EXPECT_EQ(StartupText(u"w", u"window", 0, u"built in"), u"d0");
    // kDefault has no messages section and there is no second language now, so the caller's own
    // words are returned. The "message" read before the change must not come back.
    EXPECT_EQ(StartupText(u"w", u"messages", 0, u"built in"), u"built in");
    // The new file goes into the same object, so its address does not change. The call to
    // SetAppLanguages that follows is what tells StartupText to drop the texts it kept.
    ASSERT_TRUE(def.Load(Write("def2.xml", kCurrent)));
    SetAppLanguages(&def, nullptr);
    EXPECT_EQ(StartupText(u"w", u"window", 0, u"built in"), u"first");
    // The application's languages are pointers to the two local items, so they are cleared before
    // those go out of scope.
    SetAppLanguages(nullptr, nullptr);
}

TEST_F(LanguageTest, ControlTexts) {
    CLanguageItem current, def;
    ASSERT_TRUE(current.Load(Write("cur.xml", kCurrent)));
    ASSERT_TRUE(def.Load(Write("def.xml", kDefault)));
    LangWindow w(&current, &def);
    w.LoadTexts(u"w");
    RecordingDialog dlg;
    dlg.texts[5] = u"template text";
    // The arguments after the dialog are the control, the index of the text and the kind: 1 takes
    // a button text, 0 a text of the loaded section.
    w.SetDlgItemText(dlg, 1, 0, 1);
    w.SetDlgItemText(dlg, 2, 2, 1);   // only the default language has button 2
    // A button missing from both languages leaves the control alone, while a section text missing
    // from both is written as "EMPTY", as the next call shows.
    w.SetDlgItemText(dlg, 5, 3, 1);   // neither: the control keeps its text
    w.SetDlgItemText(dlg, 6, 99, 0);  // kind 0 beyond both lists
    w.SetDlgItemText(dlg, 7, 1, 0);
    w.SetDlgItemText(dlg, 8, 1, 2);   // other kinds do nothing
    // Control 8 must be absent from the map, which proves that kind 2 wrote nothing.
    EXPECT_EQ(dlg.texts, (std::map<int, std::u16string>{
                             {1, u"OK"}, {2, u"Применить"}, {5, u"template text"}, {6, u"EMPTY"}, {7, u"x=y=z"}}));
}

// A written \t becomes a tab, a written \n becomes a carriage return and line feed, and each bar
// becomes a null character, as Windows file filters need. Other backslashes stay, including one at
// the very end with nothing after it. The filter result is built with its length, 6 + 1 + 3 + 1 =
// 11, because a string made from the bare pointer would end at the first null.
TEST(LangWindowTest, UnescapeTurnsEveryEscape) {
    struct Case {
        std::u16string in, out;
    } cases[] = {
        {u"a\\tb\\tc", u"a\tb\tc"},
        {u"a\\nb\\nc", u"a\r\nb\r\nc"},
        {u"x\\ty\\nz", u"x\ty\r\nz"},
        {u"Filter|*.x|", std::u16string(u"Filter\0*.x\0", 11)},
        {u"back\\slash \\q", u"back\\slash \\q"},
        {u"end\\", u"end\\"},
    };
    for (const Case& c : cases) EXPECT_EQ(LangWindow::UnescapeText(c.in), c.out);
}

TEST_F(LanguageTest, GetTextUnescapesWithoutChangingTheStoredText) {
    CLanguageItem current;
    ASSERT_TRUE(current.Load(Write("cur.xml", kCurrent)));
    // The default language may be null; the window then has the current one alone to draw on.
    LangWindow w(&current, nullptr);
    w.LoadTexts(u"esc");
    EXPECT_EQ(w.GetText(0), u"Tab\there, line\r\nnext\tand\r\nagain");
    // Asked twice on purpose: if GetText unescaped the stored text in place, a later call would
    // work on text already changed.
    EXPECT_EQ(w.GetText(0), u"Tab\there, line\r\nnext\tand\r\nagain");
    EXPECT_EQ(w.CurrentTexts()[0], u"Tab\\there, line\\nnext\\tand\\nagain");
    // The length counts the nulls: 12 + 1 for the label, 3 + 1 for its pattern, 3 + 1 for "All"
    // and 3 + 1 for its pattern make 25.
    EXPECT_EQ(w.GetText(1), std::u16string(u"Filter (*.x)\0*.x\0All\0*.*\0", 25));
}

// ---- the shipped files

const std::pair<const char16_t*, const char16_t*> kSections[] = {
    {u"window", u"main"},          {u"menu", u"main"},          {u"toolbar", u"main"},      {u"window", u"about"},
    {u"window", u"print"},         {u"window", u"testcalc"},    {u"window", u"find"},       {u"window", u"replace"},
    {u"window", u"graphconstruct"}, {u"toolbar", u"graphconstruct"}, {u"window", u"graphicsscale"},
    {u"window", u"add_dbtable"},   {u"window", u"add_dbpole"},  {u"window", u"linkdb"},     {u"window", u"dbconnect"},
    {u"window", u"dblist"},        {u"window", u"dbload"},      {u"window", u"viewtable"},  {u"window", u"dbtables"},
    {u"window", u"languages"},     {u"window", u"options"},     {u"messages", u"errmsg"},   {u"messages", u"funclib"},
    {u"messages", u"files"},       {u"messages", u"media"},     {u"messages", u"settings"}, {u"messages", u"graphs"}, {u"messages", u"system"},
    {u"messages", u"databases"},
};

TEST(ShippedLanguages, BothFilesHoldEverySection) {
    DefaultMessageBoxService().Clear();
    for (const char* name : {"english.xml", "russian.xml"}) {
        CLanguageItem item;
        ASSERT_TRUE(item.Load(tv::platform::ProgramDataFolder() / "Languages" / name)) << name;
        // The id in the file has to match the file's name without its extension.
        EXPECT_EQ(tv::platform::Utf16ToUtf8(item.id) + ".xml", name);
        EXPECT_FALSE(item.engcaption.empty());
        ASSERT_GE(item.buttons.size(), 2u) << name;
        // The pairs hold the element first and the id second, while FindSection takes the id
        // first. Ids such as "main" occur under several elements, so both parts are needed.
        for (auto [element, id] : kSections)
            EXPECT_TRUE(item.FindSection(id, element).has_value())
                << name << ": " << tv::platform::Utf16ToUtf8(element) << " " << tv::platform::Utf16ToUtf8(id);
    }
    EXPECT_TRUE(DefaultMessageBoxService().Boxes().empty());
}

// Texts are found by position: a text added to one language at a place the
// other lacks would give every later text of that section the wrong words.
TEST(ShippedLanguages, BothFilesHoldAsManyTextsInEverySection) {
    CLanguageItem english, russian;
    ASSERT_TRUE(english.Load(tv::platform::ProgramDataFolder() / "Languages" / "english.xml"));
    ASSERT_TRUE(russian.Load(tv::platform::ProgramDataFolder() / "Languages" / "russian.xml"));
    // A section missing from both files would give two empty lists and pass here; the test before
    // this one is what proves that the sections exist.
    for (auto [element, id] : kSections) {
        std::vector<std::u16string> en, ru;
        CLanguageItem::SplitTexts(english.FindSection(id, element), en);
        CLanguageItem::SplitTexts(russian.FindSection(id, element), ru);
        EXPECT_EQ(en.size(), ru.size()) << tv::platform::Utf16ToUtf8(element) << " " << tv::platform::Utf16ToUtf8(id);
    }
}

TEST(ShippedLanguages, StartupLoadsTheFilesTheRegistryNames) {
    tvtest::IsolatedFolders folders;
    auto& reg = tv::platform::RegistryStore::Instance();
    // The registry store is one instance for the whole process, so values it holds from an earlier
    // test must go before the start-up reads any.
    reg.Reload();
    DefaultMessageBoxService().Clear();
    CLanguageItem current, def;
    EXPECT_FALSE(LoadStartupLanguages(current, def));
    auto boxes = DefaultMessageBoxService().Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    // In the texts of the default language the registry names (English,
    // where it names none).
    EXPECT_EQ(boxes[0].text, u"Error loading of language file - not exist data!!!");

    using tv::platform::RegRoot;
    using tv::platform::RegValue;
    DefaultMessageBoxService().Clear();
    reg.SetValue(RegRoot::CurrentUser, "Software\\Tervalon", "LanguageFile", RegValue::FromString("russian.xml"));
    EXPECT_TRUE(LoadStartupLanguages(current, def));
    EXPECT_EQ(current.id, u"russian");
    EXPECT_EQ(def.id, u"english");  // DefLanguageFile defaults to english.xml
    // The start-up hands out the addresses of the caller's own items, not copies, so these items
    // must live as long as the application uses them.
    EXPECT_EQ(AppLanguage(), &current);
    EXPECT_EQ(AppDefLanguage(), &def);
    EXPECT_TRUE(DefaultMessageBoxService().Boxes().empty());
    LangWindow w;  // reads the application's languages
    w.LoadTexts(u"languages");
    EXPECT_EQ(w.GetText(100000), u"EMPTY");

    CLanguageItem c2, d2;
    reg.SetValue(RegRoot::CurrentUser, "Software\\Tervalon", "LanguageFile", RegValue::FromString("klingon.xml"));
    // The result is true although the chosen file is missing, because the default language loaded
    // and can serve. False is returned in this test when no language file is named.
    EXPECT_TRUE(LoadStartupLanguages(c2, d2));
    boxes = DefaultMessageBoxService().Boxes();
    ASSERT_EQ(boxes.size(), 1u);  // the start-up's own message, with the file and why
    const std::u16string languages = (tv::platform::ProgramDataFolder() / "Languages").u16string();
    EXPECT_EQ(boxes[0].text, u"Error loading of language file!!!\r\n\r\n"
                             u"The language file " +
                                 languages + u"/klingon.xml cannot be read.\r\nReason: No such file or directory\r\n"
                                 u"The texts of " +
                                 languages + u"/english.xml are used instead.");

    // No language file named anywhere, Russian the default: the box in
    // Russian.
    SetAppLanguages(nullptr, nullptr);
    DefaultMessageBoxService().Clear();
    reg.DeleteValue(RegRoot::CurrentUser, "Software\\Tervalon", "LanguageFile");
    // An empty value in the machine key counts as no name, so the start-up must take the path for
    // a missing entry and not try to load a file with an empty name.
    reg.SetMachineValueForTesting("SOFTWARE\\Tervalon", "LanguageFile", RegValue::FromString(""));
    reg.SetValue(RegRoot::CurrentUser, "Software\\Tervalon", "DefLanguageFile", RegValue::FromString("russian.xml"));
    CLanguageItem c3, d3;
    EXPECT_FALSE(LoadStartupLanguages(c3, d3));
    boxes = DefaultMessageBoxService().Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"Ошибка загрузки языкового файла - нет записи!!!");
    SetAppLanguages(nullptr, nullptr);
    reg.Reload();
}

// The built-in texts are the shipped English file as it stands.
TEST(ShippedLanguages, TheBuiltInTextsAreTheShippedEnglishFile) {
    // Compared byte for byte, so any edit of english.xml, even of white space, fails here until
    // the built-in copy is brought in line.
    EXPECT_EQ(std::string(BuiltInLanguageBytes()),
              tvtest::ReadFileBytes(tv::platform::ProgramDataFolder() / "Languages" / "english.xml"));
    CLanguageItem builtIn;
    ASSERT_TRUE(builtIn.LoadBuiltIn());
    EXPECT_EQ(builtIn.id, u"english");
    EXPECT_TRUE(builtIn.path.empty());
    EXPECT_GE(builtIn.buttons.size(), 2u);
}

// The first fault xmllint (not our parser's wrapper) finds in a file: its line.
int XmllintFaultLine(const fs::path& file) {
    bool ok = false;
    // Faults are written to the error stream, hence the redirection. The exit state is not looked
    // at, since a failing exit is expected for a damaged file.
    const std::string out = tvtest::RunCommand("xmllint --noout '" + file.string() + "' 2>&1", &ok);
    const std::string mark = file.string() + ":";
    const size_t at = out.find(mark);
    return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + mark.size());
}

// A language file that does not load at start: one box names the file and
// what is wrong and whose texts serve; every text of every section then
// has words (the other language's, or the built-in English texts), never
// "EMPTY".
TEST(ShippedLanguages, ALanguageFileThatDoesNotLoadIsNamedAndOtherTextsServe) {
    tvtest::IsolatedFolders folders;
    tvtest::TempDir program;
    const fs::path languages = program.path() / "Data" / "Languages";
    fs::create_directories(languages);
    // The shipped folder and the English bytes are fetched before the program folder is switched,
    // because ProgramDataFolder would afterwards lead to the temporary copy.
    const fs::path shipped = tv::platform::ProgramDataFolder() / "Languages";
    const std::string english = tvtest::ReadFileBytes(shipped / "english.xml");
    tv::platform::SetProgramFolderForTesting(program.path());
    // Runs on every way out of the test, also when an ASSERT returns early. It is declared after
    // the temporary folders and so runs before they are destroyed.
    const tvtest::AtScopeEnd restore([] {
        SetAppLanguages(nullptr, nullptr);
        tv::platform::SetProgramFolderForTesting({});
        tv::platform::RegistryStore::Instance().Reload();
    });
    auto& reg = tv::platform::RegistryStore::Instance();
    reg.Reload();
    using tv::platform::RegRoot;
    using tv::platform::RegValue;

    // A row damages one file, either by cutting it or by putting a folder in its place. The last
    // member has a default, so rows whose message is in English can leave it out.
    struct Case {
        const char* what;
        const char* current;
        const char* defaultFile;
        const char* damaged;  // the file cut in half, "" for none
        const char* folder;   // a folder in place of this file, "" for none
        const char* start;    // the box's first words
        const char* instead;  // the file whose texts serve instead, "" for the built-in ones
        bool russian = false;  // the Russian texts serve
    };
    // The box's first line is in the texts that serve, as the lines after it.
    const Case cases[] = {
        {"English chosen, its file cut", "english.xml", "english.xml", "english.xml", "",
         "Error loading of language file!!!\r\n\r\n", ""},
        {"Russian chosen, its file cut", "russian.xml", "english.xml", "russian.xml", "",
         "Error loading of language file!!!\r\n\r\n", "english.xml"},
        {"a folder in place of the default", "english.xml", "russian.xml", "", "russian.xml",
         "Error loading of default language file!!!\r\n\r\n", ""},
        {"Russian chosen, a folder in place of the default", "russian.xml", "english.xml", "", "english.xml",
         "Ошибка загрузки файла языка по-умолчанию!!!\r\n\r\n", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The folder is built anew from the shipped files for each row, so damage done for one row
        // does not reach the next.
        fs::remove_all(languages);
        fs::create_directories(languages);
        for (const char* name : {"english.xml", "russian.xml"}) fs::copy_file(shipped / name, languages / name);
        fs::path bad;
        if (*c.damaged) {
            bad = languages / c.damaged;
            const std::string bytes = tvtest::ReadFileBytes(bad);
            // Half the bytes leave the root element without its closing tag, so the file cannot be
            // well formed wherever the cut falls.
            tvtest::WriteFileBytes(bad, bytes.substr(0, bytes.size() / 2));
        } else {
            bad = languages / c.folder;
            // The copied file has to go first, because a folder cannot be created where a file of
            // that name stands.
            fs::remove(bad);
            fs::create_directory(bad);
        }
        reg.SetValue(RegRoot::CurrentUser, "Software\\Tervalon", "LanguageFile", RegValue::FromString(c.current));
        reg.SetValue(RegRoot::CurrentUser, "Software\\Tervalon", "DefLanguageFile",
                     RegValue::FromString(c.defaultFile));
        DefaultMessageBoxService().Clear();
        CLanguageItem current, def;
        LanguagesLoaded loaded;
        ASSERT_TRUE(LoadStartupLanguages(current, def, &loaded));
        // The chosen language counts as loaded unless it is the file that was cut: false for the
        // first two rows and true for the last two, where the folder replaces the default file.
        EXPECT_EQ(loaded.current, !(*c.damaged && std::string(c.damaged) == c.current));

        const auto boxes = DefaultMessageBoxService().Boxes();
        // In the first row the cut file is both the chosen and the default language, and there
        // must still be one box, not one for each role.
        ASSERT_EQ(boxes.size(), 1u);
        const std::string shown = tv::platform::Utf16ToUtf8(boxes[0].text);
        std::string expected =
            std::string(c.start) + (c.russian ? "Языковой файл " + bad.string() + " не удаётся прочитать.\r\n"
                                              : "The language file " + bad.string() + " cannot be read.\r\n");
        if (*c.damaged) {
            // The expected line comes from xmllint, so the position shown to the user is checked
            // against a separate program and not against the program's own report.
            expected += "Line " + std::to_string(XmllintFaultLine(bad)) + ", column ";
            EXPECT_EQ(shown.rfind(expected, 0), 0u) << shown;
        } else {
            expected += c.russian ? "Причина: на месте файла стоит папка\r\n"
                                  : "Reason: a folder stands where the file should be\r\n";
            EXPECT_EQ(shown.rfind(expected, 0), 0u) << shown;
        }
        const std::string instead = *c.instead
                                        ? "The texts of " + (languages / c.instead).string() + " are used instead."
                                    : c.russian ? "Вместо него используются встроенные английские тексты программы."
                                                : "The program's built-in English texts are used instead.";

        // Compares the end of the box's text. The std::min keeps the start position from wrapping
        // below zero when the text is shorter than the expected ending; substr would throw on such
        // a position.
        EXPECT_EQ(shown.substr(shown.size() - std::min(shown.size(), instead.size())), instead) << shown;
        EXPECT_EQ(boxes[0].caption, u"Tervalon");

        // Every text of every section: the current language's where it
        // loaded, else English, and never "EMPTY".
        CLanguageItem reference;
        // Loaded from the bytes read at the start of the test, so the expected English texts are
        // whole even in rows where the file on disk was cut or replaced.
        ASSERT_TRUE(reference.LoadBytes(english, "english.xml"));
        CLanguageItem currentReference;
        const bool currentServes = loaded.current;
        // The chosen file is read again into an item of its own, so the expected texts do not come
        // from the object under test.
        if (currentServes) ASSERT_TRUE(currentReference.Load(languages / c.current));
        for (auto [element, id] : kSections) {
            std::vector<std::u16string> texts;
            // The expected list has the raw texts, so they are unescaped before the comparison
            // with GetText, which returns them unescaped.
            CLanguageItem::SplitTexts((currentServes ? currentReference : reference).FindSection(id, element), texts);
            LangWindow w;
            w.LoadTexts(id, element);
            for (size_t i = 0; i < texts.size(); ++i)
                ASSERT_EQ(w.GetText(static_cast<int>(i)), LangWindow::UnescapeText(texts[i]))
                    << tv::platform::Utf16ToUtf8(id) << " " << i;
        }
    }
}

}  // namespace

namespace {

TEST(ShippedRegistry, MachineKeyNamesTheLanguagesAndTheOptionsFile) {
    tvtest::IsolatedFolders folders;
    auto& reg = tv::platform::RegistryStore::Instance();
    reg.Reload();
    using tv::platform::RegRoot;
    // Read from the machine key itself, so a choice stored for the current user cannot hide a
    // missing or wrong shipped value. The values are bare file names without a folder.
    EXPECT_EQ(reg.GetString(RegRoot::LocalMachine, "Software\\Tervalon", "LanguageFile"), "english.xml");
    EXPECT_EQ(reg.GetString(RegRoot::LocalMachine, "Software\\Tervalon", "DefLanguageFile"), "english.xml");
    EXPECT_EQ(reg.GetString(RegRoot::LocalMachine, "Software\\Tervalon", "Options"), "options.xml");
}

}  // namespace
