// Language files, window texts and the shipped language files.
#include <gtest/gtest.h>

#include <map>

#include "platform/codepage.h"
#include "platform/messaging.h"
#include "platform/paths.h"
#include "platform/registrystore.h"
#include "settings/langwindow.h"
#include "settings/languageitem.h"
#include "test_support.h"

namespace fs = std::filesystem;
using tv::platform::DefaultMessageBoxService;

namespace {

class LanguageTest : public ::testing::Test {
protected:
    void SetUp() override { DefaultMessageBoxService().Clear(); }
    fs::path Write(const std::string& name, const std::string& text) {
        fs::path p = dir_.path() / name;
        tvtest::WriteFileBytes(p, text);
        return p;
    }
    tvtest::TempDir dir_;
};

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
    EXPECT_DOUBLE_EQ(item.version, 2.5);
    EXPECT_EQ(item.engcaption, u"English");
    EXPECT_EQ(item.outcaption, u"Texts in English");
    EXPECT_EQ(item.helpfile, u"help.pdf");
    EXPECT_EQ(item.path, dir_.path() / "cur.xml");
    EXPECT_EQ(item.buttons, (std::vector<std::u16string>{u"OK", u"Cancel"}));
    EXPECT_TRUE(DefaultMessageBoxService().Boxes().empty());
}

TEST_F(LanguageTest, SectionsAndLines) {
    CLanguageItem item;
    ASSERT_TRUE(item.Load(Write("cur.xml", kCurrent)));
    std::u16string caption = u"unchanged";
    EXPECT_FALSE(item.FindSection(u"missing", u"window", &caption).has_value());
    EXPECT_EQ(caption, u"unchanged");

    auto text = item.FindSection(u"w", u"window", &caption);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(caption, u"Current caption");  // the first of two sections with one id
    std::vector<std::u16string> lines{u"stale"};
    CLanguageItem::SplitTexts(text, lines);
    EXPECT_EQ(lines, (std::vector<std::u16string>{u"first", u"x=y=z", u"third"}));

    EXPECT_TRUE(item.FindSection(u"nocap", u"window", &caption).has_value());
    EXPECT_EQ(caption, u"");  // no caption of its own, whatever the others carry

    auto message = item.FindSection(u"w", u"messages");
    CLanguageItem::SplitTexts(message, lines);
    EXPECT_EQ(lines, std::vector<std::u16string>{u"message"});

    CLanguageItem::SplitTexts(std::nullopt, lines);
    EXPECT_TRUE(lines.empty());
}

TEST_F(LanguageTest, LinesWithoutTextKeepThePositionsAfterThem) {
    CLanguageItem item;
    ASSERT_TRUE(item.Load(Write("cur.xml", kCurrent)));
    std::vector<std::u16string> lines;
    CLanguageItem::SplitTexts(item.FindSection(u"esc", u"window"), lines);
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
    EXPECT_EQ(t.rfind(u"Tervalon: XML parser error\r\nError code: ", 0), 0u) << tv::platform::Utf16ToUtf8(t);
    EXPECT_NE(t.find(u"\r\nError message: "), std::u16string::npos);
    EXPECT_NE(t.find(u"\r\nLine and position: 4 , "), std::u16string::npos) << tv::platform::Utf16ToUtf8(t);
    EXPECT_EQ(boxes[0].style & tv::platform::mb::IconMask, tv::platform::mb::IconError);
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
    EXPECT_EQ(empty.engcaption, u"E");
    EXPECT_EQ(DefaultMessageBoxService().Boxes().size(), 1u);  // no message for that
}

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
    const char16_t* expected[] = {u"first", u"x=y=z", u"third", u"d3", u"d4", u"EMPTY", u"EMPTY"};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(w.GetText(i), expected[i]) << i;
    EXPECT_EQ(w.GetText(-1), u"EMPTY");

    ASSERT_TRUE(w.LoadTexts(u"onlydefault", u"window", &caption));
    EXPECT_EQ(caption, u"Только здесь");
    EXPECT_EQ(w.GetText(0), u"Один");
    EXPECT_EQ(w.GetTextUtf8(1), "Два");

    ASSERT_TRUE(w.LoadTexts(u"nowhere", u"window", &caption));
    EXPECT_EQ(caption, u"");
    EXPECT_EQ(w.GetText(0), u"EMPTY");

    // A language that failed to load answers nothing: all from the default.
    CLanguageItem broken;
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
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(StartupText(u"w", u"window", 0, u"built in"), u"first");
        EXPECT_EQ(StartupText(u"w", u"window", 4, u"built in"), u"d4");
        EXPECT_EQ(StartupText(u"w", u"messages", 0, u"built in"), u"message");
    }
    SetAppLanguages(&def, nullptr);
    EXPECT_EQ(StartupText(u"w", u"window", 0, u"built in"), u"d0");
    EXPECT_EQ(StartupText(u"w", u"messages", 0, u"built in"), u"built in");
    ASSERT_TRUE(def.Load(Write("def2.xml", kCurrent)));
    SetAppLanguages(&def, nullptr);
    EXPECT_EQ(StartupText(u"w", u"window", 0, u"built in"), u"first");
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
    w.SetDlgItemText(dlg, 1, 0, 1);
    w.SetDlgItemText(dlg, 2, 2, 1);   // only the default language has button 2
    w.SetDlgItemText(dlg, 5, 3, 1);   // neither: the control keeps its text
    w.SetDlgItemText(dlg, 6, 99, 0);  // kind 0 beyond both lists
    w.SetDlgItemText(dlg, 7, 1, 0);
    w.SetDlgItemText(dlg, 8, 1, 2);   // other kinds do nothing
    EXPECT_EQ(dlg.texts, (std::map<int, std::u16string>{
                             {1, u"OK"}, {2, u"Применить"}, {5, u"template text"}, {6, u"EMPTY"}, {7, u"x=y=z"}}));
}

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
    LangWindow w(&current, nullptr);
    w.LoadTexts(u"esc");
    EXPECT_EQ(w.GetText(0), u"Tab\there, line\r\nnext\tand\r\nagain");
    EXPECT_EQ(w.GetText(0), u"Tab\there, line\r\nnext\tand\r\nagain");
    EXPECT_EQ(w.CurrentTexts()[0], u"Tab\\there, line\\nnext\\tand\\nagain");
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
        EXPECT_EQ(tv::platform::Utf16ToUtf8(item.id) + ".xml", name);
        EXPECT_FALSE(item.engcaption.empty());
        ASSERT_GE(item.buttons.size(), 2u) << name;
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
    reg.Reload();
    DefaultMessageBoxService().Clear();
    CLanguageItem current, def;
    EXPECT_FALSE(LoadStartupLanguages(current, def));
    auto boxes = DefaultMessageBoxService().Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
              u"Error loading of language file - not exist data!!!\r\nОшибка загрузки языкового файла - нет записи!!!");

    using tv::platform::RegRoot;
    using tv::platform::RegValue;
    DefaultMessageBoxService().Clear();
    reg.SetValue(RegRoot::CurrentUser, "Software\\Tervalon", "LanguageFile", RegValue::FromString("russian.xml"));
    EXPECT_TRUE(LoadStartupLanguages(current, def));
    EXPECT_EQ(current.id, u"russian");
    EXPECT_EQ(def.id, u"english");  // DefLanguageFile defaults to english.xml
    EXPECT_EQ(AppLanguage(), &current);
    EXPECT_EQ(AppDefLanguage(), &def);
    EXPECT_TRUE(DefaultMessageBoxService().Boxes().empty());
    LangWindow w;  // reads the application's languages
    w.LoadTexts(u"languages");
    EXPECT_EQ(w.GetText(100000), u"EMPTY");

    CLanguageItem c2, d2;
    reg.SetValue(RegRoot::CurrentUser, "Software\\Tervalon", "LanguageFile", RegValue::FromString("klingon.xml"));
    EXPECT_TRUE(LoadStartupLanguages(c2, d2));
    boxes = DefaultMessageBoxService().Boxes();
    ASSERT_EQ(boxes.size(), 2u);  // file not found, then the start-up's own message
    EXPECT_EQ(boxes[1].text, u"Error loading of language file!!!\r\nОшибка загрузки языкового файла!!!");
    SetAppLanguages(nullptr, nullptr);
    reg.Reload();
}

}  // namespace

namespace {

TEST(ShippedRegistry, MachineKeyNamesTheLanguagesAndTheOptionsFile) {
    tvtest::IsolatedFolders folders;
    auto& reg = tv::platform::RegistryStore::Instance();
    reg.Reload();
    using tv::platform::RegRoot;
    EXPECT_EQ(reg.GetString(RegRoot::LocalMachine, "Software\\Tervalon", "LanguageFile"), "english.xml");
    EXPECT_EQ(reg.GetString(RegRoot::LocalMachine, "Software\\Tervalon", "DefLanguageFile"), "english.xml");
    EXPECT_EQ(reg.GetString(RegRoot::LocalMachine, "Software\\Tervalon", "Options"), "options.xml");
}

}  // namespace
