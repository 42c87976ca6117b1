// File commands over the editor tabs: names of new tabs, open and save with
// the file dialogs answered from a queue, the question before unsaved text
// is discarded, failed saves, and the text form of script files (decoded
// and checked with iconv).
#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <filesystem>
#include <fstream>

#include "app/files/scriptfiles.h"
#include "commands_fixture.h"
#include "platform/atomicfile.h"
#include "qt_test_support.h"

namespace mb = tv::platform::mb;
using WindowClassesInterface::CommandLineScriptPaths;
using WindowClassesInterface::DecodeScriptBytes;
using WindowClassesInterface::ScriptFileCommands;

namespace {

class ScriptFilesTest : public tvtest::CommandsTest {
protected:
    void SetUp() override {
        CommandsTest::SetUp();
        documents = temp.path() / "Documents";
        std::filesystem::create_directories(documents);
        files = std::make_unique<ScriptFileCommands>(*pane, window.get(), mainTexts);
        files->SetDocumentsFolder(documents);
        files->onEnableSave = [this] { ++enableSaveCalls; };
        files->onFileTitle = [this](const QString& name) { titles << name; };
        files->onFileOpened = [this](const std::u16string& path) { opened.push_back(path); };
    }
    void TearDown() override {
        files.reset();
        tv::platform::SetAtomicWriteFailureForTesting(false);
        CommandsTest::TearDown();
    }

    std::filesystem::path Write(const std::string& name, const std::string& bytes) {
        const std::filesystem::path path = temp.path() / name;
        tvtest::WriteFileBytes(path, bytes);
        return path;
    }
    void Type(int index, const std::u16string& text) { pane->Editor(index)->InsertAt(text, 0); }

    std::filesystem::path documents;
    std::unique_ptr<ScriptFileCommands> files;
    int enableSaveCalls = 0;
    QStringList titles;
    std::vector<std::u16string> opened;
};

TEST_F(ScriptFilesTest, NewTabsTakeFreeNamesInTheDocumentsFolder) {
    files->OnMenuNew();
    files->OnMenuNew();
    files->OnMenuNew();
    ASSERT_EQ(pane->GetFileCount(), 3);
    EXPECT_EQ(pane->GetTabText(0), QStringLiteral("file0.tvnscr"));
    EXPECT_EQ(pane->GetTabText(2), QStringLiteral("file2.tvnscr"));
    EXPECT_EQ(pane->FilePath(1).toStdU16String(), (documents / "file1.tvnscr").u16string());
    EXPECT_EQ(enableSaveCalls, 3);
    EXPECT_FALSE(pane->IsModified(2));
    EXPECT_EQ(tvtest::Utf8(pane->ActiveText()), "\r\n");

    // With file3 on disk and file2 closed, the fourth tab is neither file2
    // (the tab count) when it is open nor file3 (an existing file).
    tvtest::WriteFileBytes(documents / "file3.tvnscr", "x");
    pane->SelectFile(0);
    files->OnMenuClose();  // file0 goes; file1 and file2 stay
    files->OnMenuNew();    // 2 tabs: file2 is open, file3 exists
    EXPECT_EQ(pane->GetTabText(2), QStringLiteral("file4.tvnscr"));
}

TEST_F(ScriptFilesTest, OpenAndSaveKeepNonAsciiTextExactly) {
    const std::string script = "// Привет, мир — ∑ 𝔘\r\nx = 1;\r\n\tprint(\"ё\");";
    const std::filesystem::path path = Write("кириллица и пробел.tvnscr", script);
    dialogs.openAnswers.push_back(path);
    ASSERT_TRUE(files->OnMenuOpen());
    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_FALSE(dialogs.calls[0].save);
    EXPECT_EQ(dialogs.calls[0].initialFolder, documents.u16string());
    EXPECT_EQ(tvtest::Utf8(dialogs.calls[0].title), "Open script");
    ASSERT_EQ(dialogs.lastFilter.size(), 1u);
    EXPECT_EQ(tvtest::Utf8(dialogs.lastFilter[0].description), "Tervalon Script (*.tvnscr)");
    EXPECT_EQ(tvtest::Utf8(dialogs.lastFilter[0].pattern), "*.tvnscr");

    ASSERT_EQ(pane->GetFileCount(), 1);
    EXPECT_EQ(pane->GetTabText(0), QStringLiteral("кириллица и пробел.tvnscr"));
    EXPECT_EQ(tvtest::Utf8(pane->ActiveText()), script);
    EXPECT_EQ(opened, std::vector<std::u16string>{path.u16string()});
    EXPECT_EQ(titles, QStringList{QStringLiteral("кириллица и пробел.tvnscr")});
    EXPECT_TRUE(boxes.Boxes().empty());

    // An edit, then Save writes the file without asking for a name.
    Type(0, u"// ещё\r\n");
    EXPECT_TRUE(pane->IsModified(0));
    ASSERT_TRUE(files->OnMenuSave());
    EXPECT_EQ(dialogs.calls.size(), 1u);
    EXPECT_FALSE(pane->IsModified(0));
    const std::string saved = tvtest::ReadFileBytes(path);
    EXPECT_EQ(saved, "// ещё\r\n" + script);
    // Another program reads it as UTF-8 and finds the same characters.
    bool ok = false;
    const std::string utf16 = tvtest::RunCommand("iconv -f UTF-8 -t UTF-16LE '" + path.string() + "' | od -An -tx1 | tr -d ' \\n'", &ok);
    ASSERT_TRUE(ok);
    std::string expected;
    const std::u16string text = tvtest::U16("// ещё\r\n" + script);
    char hex[8];
    for (char16_t c : text) {
        std::snprintf(hex, sizeof hex, "%02x%02x", c & 0xFF, c >> 8);
        expected += hex;
    }
    EXPECT_EQ(utf16, expected);
}

TEST_F(ScriptFilesTest, OpenEndsSilentlyForACancelOrAMissingFile) {
    dialogs.openAnswers.push_back({});
    EXPECT_FALSE(files->OnMenuOpen());
    EXPECT_FALSE(files->OnMenuOpen((temp.path() / "missing.tvnscr").u16string()));
    // A path with quotes around it does not exist as written.
    const std::filesystem::path path = Write("real.tvnscr", "a");
    std::u16string quoted = path.u16string();
    quoted.insert(quoted.begin(), u'"');
    quoted.push_back(u'"');
    EXPECT_FALSE(files->OnMenuOpen(quoted));
    EXPECT_EQ(pane->GetFileCount(), 0);
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(enableSaveCalls, 0);
    // A path given to Open is used once; the next Open shows the dialog.
    EXPECT_TRUE(files->OnMenuOpen(path.u16string()));
    EXPECT_EQ(dialogs.calls.size(), 1u);
    dialogs.openAnswers.push_back(path);
    EXPECT_TRUE(files->OnMenuOpen());
    EXPECT_EQ(dialogs.calls.size(), 2u);
    // The same file again: its tab, not a second one.
    EXPECT_EQ(pane->GetFileCount(), 1);
}

TEST_F(ScriptFilesTest, CommandLinePathsComeFromTheArguments) {
    using Paths = std::vector<std::u16string>;
    const std::filesystem::path path = Write("with blank.tvnscr", "x = 2;");
    EXPECT_EQ(CommandLineScriptPaths({QStringLiteral("tervalon")}), Paths{});
    // Quoted by the shell: one argument with its blank.
    EXPECT_EQ(CommandLineScriptPaths({QStringLiteral("tervalon"), QString::fromStdU16String(path.u16string())}),
              Paths{path.u16string()});
    // Every argument is a path of its own, in its order; a relative one is
    // taken from the working folder, written without "." and "..".
    const QString folder = QString::fromStdU16String(temp.path().u16string());
    const QString cwd = QDir::currentPath();
    EXPECT_EQ(CommandLineScriptPaths({QStringLiteral("tervalon"), folder + QStringLiteral("/with"),
                                      QStringLiteral("blank.tvnscr"), QString(), QStringLiteral("./x.tvnscr"),
                                      QStringLiteral("sub/../y.tvnscr")}),
              (Paths{(folder + QStringLiteral("/with")).toStdU16String(),
                     (cwd + QStringLiteral("/blank.tvnscr")).toStdU16String(),
                     (cwd + QStringLiteral("/x.tvnscr")).toStdU16String(),
                     (cwd + QStringLiteral("/y.tvnscr")).toStdU16String()}));
}

TEST_F(ScriptFilesTest, SaveOfANewTabAsksForANameThenWritesWithoutAsking) {
    files->OnMenuNew();
    Type(0, u"y = 3;");
    const std::filesystem::path target = temp.path() / "named.tvnscr";
    dialogs.saveAnswers.push_back(target);
    ASSERT_TRUE(files->OnMenuSave());
    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_TRUE(dialogs.calls[0].save);
    EXPECT_EQ(dialogs.calls[0].initialFolder, u"");
    EXPECT_EQ(tvtest::Utf8(dialogs.calls[0].title), "Save script as");
    EXPECT_EQ(tvtest::ReadFileBytes(target), "y = 3;\r\n");
    EXPECT_EQ(pane->GetTabText(0), QStringLiteral("named.tvnscr"));
    EXPECT_EQ(pane->FilePath(0).toStdU16String(), target.u16string());
    EXPECT_EQ(titles, QStringList{QStringLiteral("named.tvnscr")});
    EXPECT_FALSE(pane->IsModified(0));

    Type(0, u"z;");
    ASSERT_TRUE(files->OnMenuSave());
    EXPECT_EQ(dialogs.calls.size(), 1u);
    EXPECT_EQ(tvtest::ReadFileBytes(target), "z;y = 3;\r\n");

    // A cancelled Save as changes nothing.
    Type(0, u"w;");
    dialogs.saveAnswers.push_back({});
    EXPECT_FALSE(files->OnMenuSaveAs());
    EXPECT_EQ(pane->FilePath(0).toStdU16String(), target.u16string());
    EXPECT_TRUE(pane->IsModified(0));
}

TEST_F(ScriptFilesTest, SaveAsAddsTheExtensionAndAsksBeforeReplacingThatFile) {
    files->OnMenuNew();
    Type(0, u"new");
    const std::filesystem::path existing = Write("taken.tvnscr", "keep me");
    // Typed without the extension: the dialog knew of no "taken".
    dialogs.saveAnswers.push_back(temp.path() / "taken");
    EXPECT_FALSE(files->OnMenuSaveAs());  // the question's default is No
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(tvtest::Utf8(boxes.Boxes()[0].text), "The file " + existing.string() + " already exists.\r\nReplace it?");
    EXPECT_EQ(tvtest::ReadFileBytes(existing), "keep me");
    EXPECT_TRUE(pane->IsModified(0));

    boxes.Clear();
    dialogs.saveAnswers.push_back(temp.path() / "fresh");
    EXPECT_TRUE(files->OnMenuSaveAs());
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(tvtest::ReadFileBytes(temp.path() / "fresh.tvnscr"), "new\r\n");
    EXPECT_EQ(pane->GetTabText(0), QStringLiteral("fresh.tvnscr"));
}

TEST_F(ScriptFilesTest, SaveAllAsksOnlyForTheNewTabs) {
    const std::filesystem::path existing = Write("existing.tvnscr", "old");
    files->OnMenuNew();
    ASSERT_TRUE(files->OnMenuOpen(existing.u16string()));
    files->OnMenuNew();
    Type(0, u"first");
    Type(1, u"new ");
    Type(2, u"third");
    const std::filesystem::path a = temp.path() / "a.tvnscr";
    const std::filesystem::path b = temp.path() / "b.tvnscr";
    dialogs.saveAnswers = {a, b};
    ASSERT_TRUE(files->OnMenuSaveAll());
    ASSERT_EQ(dialogs.calls.size(), 2u);
    // Each dialog came up with its own tab shown.
    EXPECT_EQ(dialogs.calls[0].activeTab, 0);
    EXPECT_EQ(dialogs.calls[1].activeTab, 2);
    EXPECT_EQ(pane->ActiveIndex(), 2);
    EXPECT_EQ(tvtest::ReadFileBytes(a), "first\r\n");
    EXPECT_EQ(tvtest::ReadFileBytes(existing), "new old");
    EXPECT_EQ(tvtest::ReadFileBytes(b), "third\r\n");
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(pane->IsModified(i)) << i;
    EXPECT_EQ(pane->GetTabText(0), QStringLiteral("a.tvnscr"));
    EXPECT_EQ(pane->GetTabText(2), QStringLiteral("b.tvnscr"));
}

TEST_F(ScriptFilesTest, UnsavedChangesAreNeverDiscardedWithoutAsking) {
    const std::filesystem::path path = Write("kept.tvnscr", "v1");
    ASSERT_TRUE(files->OnMenuOpen(path.u16string()));
    // Unchanged: Close asks nothing.
    EXPECT_TRUE(files->OnMenuClose());
    EXPECT_TRUE(boxes.Boxes().empty());

    ASSERT_TRUE(files->OnMenuOpen(path.u16string()));
    Type(0, u"v2 ");
    // Cancel keeps the tab.
    boxes.SetAnswer(mb::IdCancel);
    EXPECT_FALSE(files->OnMenuClose());
    ASSERT_EQ(pane->GetFileCount(), 1);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    const auto box = boxes.Boxes()[0];
    EXPECT_EQ(tvtest::Utf8(box.text), "The script \"kept.tvnscr\" has been changed.\r\nSave the changes?");
    EXPECT_EQ(box.style & mb::ButtonMask, mb::YesNoCancel);
    // Yes saves, then closes.
    boxes.SetAnswer(mb::IdYes);
    EXPECT_TRUE(files->OnMenuClose());
    EXPECT_EQ(pane->GetFileCount(), 0);
    EXPECT_EQ(tvtest::ReadFileBytes(path), "v2 v1");

    // No discards; Close all asks once per changed tab; the program's end
    // asks too and Cancel keeps it running.
    ASSERT_TRUE(files->OnMenuOpen(path.u16string()));
    files->OnMenuNew();
    files->OnMenuNew();
    Type(0, u"lost ");
    Type(2, u"also lost");
    boxes.Clear();
    boxes.SetAnswer(mb::IdCancel);
    EXPECT_FALSE(files->QueryExit());
    EXPECT_EQ(boxes.Boxes().size(), 1u);
    boxes.SetAnswer(mb::IdNo);
    boxes.Clear();
    EXPECT_TRUE(files->QueryExit());
    EXPECT_EQ(boxes.Boxes().size(), 2u);
    boxes.Clear();
    EXPECT_TRUE(files->OnMenuCloseAll());
    EXPECT_EQ(pane->GetFileCount(), 0);
    EXPECT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_EQ(tvtest::ReadFileBytes(path), "v2 v1");

    // Yes on a new tab whose Save as is cancelled keeps the tab.
    files->OnMenuNew();
    Type(0, u"text");
    boxes.SetAnswer(mb::IdYes);
    dialogs.saveAnswers.push_back({});
    EXPECT_FALSE(files->OnMenuCloseAll());
    EXPECT_EQ(pane->GetFileCount(), 1);
}

TEST_F(ScriptFilesTest, AFailedSaveKeepsTheOldFileAndTheTab) {
    const std::filesystem::path path = Write("safe.tvnscr", "original");
    ASSERT_TRUE(files->OnMenuOpen(path.u16string()));
    Type(0, u"changed ");
    tv::platform::SetAtomicWriteFailureForTesting(true);
    EXPECT_FALSE(files->OnMenuSave());
    EXPECT_EQ(tvtest::ReadFileBytes(path), "original");
    EXPECT_TRUE(pane->IsModified(0));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].style & mb::IconMask, mb::IconError);
    EXPECT_NE(tvtest::Utf8(boxes.Boxes()[0].text).find("could not be saved as " + path.string()), std::string::npos);

    // Save as to a folder that cannot be written: path, caption and title stay.
    tv::platform::SetAtomicWriteFailureForTesting(false);
    dialogs.saveAnswers.push_back(temp.path() / "no such folder" / "x.tvnscr");
    EXPECT_FALSE(files->OnMenuSaveAs());
    EXPECT_EQ(pane->FilePath(0).toStdU16String(), path.u16string());
    EXPECT_EQ(pane->GetTabText(0), QStringLiteral("safe.tvnscr"));
    EXPECT_EQ(titles, QStringList{QStringLiteral("safe.tvnscr")});
    EXPECT_TRUE(pane->IsModified(0));
    EXPECT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "no such folder"));
}

struct DecodeCase {
    const char* name;
    std::string bytes;
    int codePage;
    bool valid;
    const char* iconvFrom;  // the reference decoder, or null when bytes are lost
};

TEST(ScriptFileText, DecodingByTheRulesOfScriptFiles) {
    const DecodeCase cases[] = {
        {"ascii", "x = 1;\r\n", 1251, true, "UTF-8"},
        {"utf-8 cyrillic", "\xD0\xBF\xD1\x80\xD0\xB8", 1251, true, "UTF-8"},
        {"utf-8 astral", "\xF0\x9D\x94\x98", 65001, true, "UTF-8"},
        {"cp1251 when not utf-8", "\xEF\xF0\xE8\xE2\xE5\xF2", 1251, true, "CP1251"},
        {"cp1252 when not utf-8", "caf\xE9", 1252, true, "CP1252"},
        {"utf-8 setting: bytes lost", "caf\xE9", 65001, false, nullptr},
        {"overlong form is not utf-8", "\xC0\xAF", 65001, false, nullptr},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto decoded = DecodeScriptBytes(c.bytes, c.codePage);
        EXPECT_EQ(decoded.valid, c.valid);
        if (c.iconvFrom) {
            tvtest::TempDir dir;
            tvtest::WriteFileBytes(dir.path() / "in", c.bytes);
            bool ok = false;
            const std::string utf8 = tvtest::RunCommand(std::string("iconv -f ") + c.iconvFrom + " -t UTF-8 '" +
                                                            (dir.path() / "in").string() + "'",
                                                        &ok);
            ASSERT_TRUE(ok);
            EXPECT_EQ(tvtest::Utf8(decoded.text), utf8);
        } else {
            EXPECT_NE(decoded.text.find(u'\uFFFD'), std::u16string::npos);
        }
    }
    // A byte-order mark is not part of the text.
    EXPECT_EQ(tvtest::Utf8(DecodeScriptBytes("\xEF\xBB\xBFx", 65001).text), "x");
}

TEST_F(ScriptFilesTest, ATextThatWasNotValidAsksBeforeItsFileIsReplaced) {
    // Latin-1 bytes while the settings' code page is UTF-8 (the default).
    const std::filesystem::path path = Write("latin.tvnscr", "caf\xE9 = 1;");
    ASSERT_TRUE(files->OnMenuOpen(path.u16string()));
    EXPECT_TRUE(files->ReadWithLoss(0));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_NE(tvtest::Utf8(boxes.Boxes()[0].text).find("is not valid text"), std::string::npos);
    EXPECT_EQ(tvtest::Utf8(pane->ActiveText()), "caf\xEF\xBF\xBD = 1;");

    // Its default answer is No: the file keeps its bytes.
    boxes.Clear();
    EXPECT_FALSE(files->OnMenuSave());
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].style & mb::ButtonMask, mb::YesNo);
    EXPECT_EQ(tvtest::ReadFileBytes(path), "caf\xE9 = 1;");
    // Saved elsewhere nothing is asked; over it, Yes replaces it.
    boxes.Clear();
    dialogs.saveAnswers.push_back(temp.path() / "copy.tvnscr");
    EXPECT_TRUE(files->OnMenuSaveAs());
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_FALSE(files->ReadWithLoss(0));

    ASSERT_TRUE(files->OnMenuOpen(path.u16string()));
    boxes.Clear();
    boxes.SetAnswer(mb::IdYes);
    EXPECT_TRUE(files->OnMenuSave());
    EXPECT_EQ(tvtest::ReadFileBytes(path), "caf\xEF\xBF\xBD = 1;");
}

// A script saved as UTF-16 or UTF-32 (written by iconv, with and without
// its byte-order mark) is not opened: the box says what the file is and
// that scripts are UTF-8; no tab holds its zero bytes.
TEST_F(ScriptFilesTest, AScriptInUtf16OrUtf32IsRefusedWithItsEncoding) {
    const std::filesystem::path utf8 = Write("utf8.tvnscr", "x = 1;\nprint(\"ё\", x);\n");
    struct Case { const char* to; bool mark; const char* says; };
    const Case cases[] = {
        {"UTF-16LE", false, "UTF-16LE"}, {"UTF-16BE", false, "UTF-16BE"}, {"UTF-32LE", false, "UTF-32LE"},
        {"UTF-32BE", false, "UTF-32BE"}, {"UTF-16LE", true, "UTF-16LE"},  {"UTF-16BE", true, "UTF-16BE"},
        {"UTF-32LE", true, "UTF-32LE"},  {"UTF-32BE", true, "UTF-32BE"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.to) + (c.mark ? " with its mark" : ""));
        const std::filesystem::path path = temp.path() / ("wide" + std::to_string(n++) + ".tvnscr");
        bool ok = false;
        // The mark is U+FEFF written in the file's own encoding.
        tvtest::RunCommand(std::string("{ ") + (c.mark ? "printf '\\357\\273\\277'; " : "") + "cat '" + utf8.string() +
                               "'; } | iconv -f UTF-8 -t " + c.to + " > '" + path.string() + "'",
                           &ok);
        ASSERT_TRUE(ok);
        boxes.Clear();
        EXPECT_FALSE(files->OnMenuOpen(path.u16string()));
        EXPECT_EQ(pane->GetFileCount(), 0);
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        const std::string text = tvtest::Utf8(boxes.Boxes()[0].text);
        EXPECT_NE(text.find(path.string() + " is " + c.says + " text and is not opened: scripts are read as UTF-8 only"),
                  std::string::npos)
            << text;
    }
    EXPECT_TRUE(opened.empty());
    // The same script in UTF-8 opens.
    boxes.Clear();
    EXPECT_TRUE(files->OnMenuOpen(utf8.u16string()));
    EXPECT_TRUE(boxes.Boxes().empty());
}

}  // namespace
