// Start-up of the program: first-run registry values, the language file
// check, the databases folder, the order of the steps and the drawing mode.
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QWidget>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "app_fixture.h"
#include "databases/databasemanager.h"
#include "foundation/errortryinfo.h"
#include "platform/codepage.h"
#include "platform/paths.h"
#include "platform/registrystore.h"
#include "qt_test_support.h"
#include "settings/languageitem.h"

namespace {

namespace fs = std::filesystem;
using tv::platform::RegistryStore;
using tv::platform::RegRoot;
using tv::platform::RegValue;
using tvtest::AppFixture;

// Most of these tests run the start-up inside the test process: they first put registry values, an
// options file or database descriptions in place, then call a single step of CTervalonApp or let
// the fixture's StartApp and MakeDialog run the whole sequence. That order matters, because
// start-up reads its settings while it runs and later changes would go unnoticed. The outcome is
// read back from the registry, AppOptions, the observed steps, the trace log and the message
// boxes. Boxes go to the fixture's recorder, except where ShowAndGrabTheBox puts the real Qt
// service in its place for a while. The last test launches the real executable as a separate
// process.
constexpr const char* kKey = "Software\\Tervalon";

// An absent value gives an empty optional, so a test can tell "not written" from "written as an
// empty text". The empty name reads the key's unnamed value, which holds the program folder.
std::optional<std::string> UserValue(const char* name) {
    return RegistryStore::Instance().GetString(RegRoot::CurrentUser, kKey, name);
}

class StartupTest : public AppFixture {};

// InitRegistryDefaults is called twice on the same store: the first call copies the machine values
// and writes the unnamed value, and the second finds that mark and leaves the user's values alone.
TEST_F(StartupTest, FirstStartCopiesMachineValuesOnce) {
    auto& registry = RegistryStore::Instance();
    registry.SetMachineValueForTesting("SOFTWARE\\Tervalon", "LanguageFile", RegValue::FromString("russian.xml"));
    registry.SetMachineValueForTesting("SOFTWARE\\Tervalon", "DefLanguageFile", RegValue::FromString("english.xml"));
    registry.SetMachineValueForTesting("SOFTWARE\\Tervalon", "Options", RegValue::FromString("machine.xml"));
    // Precondition: with a value left over from elsewhere, the checks after the first call could
    // pass without any copying.
    ASSERT_FALSE(UserValue("LanguageFile"));

    CTervalonApp app;
    // InitInstance is not called here, so the folder that InitRegistryDefaults stores as the
    // unnamed value has to be set by hand.
    app.m_pszProgramDir = tv::platform::ProgramFolder();
    app.InitRegistryDefaults();
    EXPECT_EQ(UserValue("LanguageFile"), "russian.xml");
    EXPECT_EQ(UserValue("DefLanguageFile"), "english.xml");
    EXPECT_EQ(UserValue("Options"), "machine.xml");
    EXPECT_EQ(UserValue(""), tv::platform::ProgramFolder().string());

    // The user's own choice stays, and a second start copies nothing.
    registry.SetValue(RegRoot::CurrentUser, kKey, "LanguageFile", RegValue::FromString("english.xml"));
    // The machine value changes and the user's copy is deleted, so a second copying would show up
    // as "other.xml". An absent value proves that nothing was copied.
    registry.SetMachineValueForTesting("SOFTWARE\\Tervalon", "Options", RegValue::FromString("other.xml"));
    registry.DeleteValue(RegRoot::CurrentUser, kKey, "Options");
    app.InitRegistryDefaults();
    EXPECT_EQ(UserValue("LanguageFile"), "english.xml");
    EXPECT_FALSE(UserValue("Options"));
    EXPECT_TRUE(boxes.Boxes().empty());

    // The values were saved to the user's registry file.
    registry.Reload();
    EXPECT_EQ(UserValue("LanguageFile"), "english.xml");
}

TEST_F(StartupTest, WithoutMachineValuesTheDefaultsAreWritten) {
    tvtest::TempDir emptyProgram;
    // Machine values are read relative to the program folder, so the reload has to happen while
    // the empty folder is in force. The override is dropped only after that, and the store keeps
    // what it loaded.
    tv::platform::SetProgramFolderForTesting(emptyProgram.path());
    RegistryStore::Instance().Reload();  // no machine values now
    tv::platform::SetProgramFolderForTesting({});
    CTervalonApp app;
    // This path differs from ProgramFolder(), so the last check shows that the unnamed value comes
    // from m_pszProgramDir.
    app.m_pszProgramDir = "/opt/tervalon";
    app.InitRegistryDefaults();
    EXPECT_EQ(UserValue("LanguageFile"), "english.xml");
    EXPECT_EQ(UserValue("DefLanguageFile"), "english.xml");
    EXPECT_EQ(UserValue("Options"), "options.xml");
    EXPECT_EQ(UserValue(""), "/opt/tervalon");
}

TEST_F(StartupTest, MissingLanguageFileEndsTheProgramWithoutAWindow) {
    // Defaults copied before (the mark is there), but no LanguageFile.
    auto& registry = RegistryStore::Instance();
    // Only the presence of this value counts, not its text. Without it the first-run copying would
    // supply a LanguageFile, and the error under test would not arise.
    registry.SetValue(RegRoot::CurrentUser, kKey, "", RegValue::FromString("/somewhere"));
    registry.SetValue(RegRoot::CurrentUser, kKey, "DefLanguageFile", RegValue::FromString("english.xml"));
    registry.DeleteValue(RegRoot::CurrentUser, kKey, "LanguageFile");

    CTervalonApp app;
    app.SetInstallQtBridges(false);
    // InitInstance is called directly so that its result can be checked: 1 is returned when
    // start-up gives up.
    EXPECT_EQ(app.InitInstance(), 1);
    const auto shown = boxes.Boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, u"Error loading of language file - not exist data!!!");
    // The mask keeps just the button bits of the style, so the icon chosen for the box does not
    // affect this check.
    EXPECT_EQ(shown[0].style & tv::platform::mb::ButtonMask, tv::platform::mb::Ok);
    // The search covers all top-level widgets because a window could have been created without
    // being stored in m_pMainDlg, which the check below would not notice.
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_EQ(dynamic_cast<WindowClassesInterface::CTervalonDlg*>(w), nullptr);
    EXPECT_EQ(app.m_pMainDlg, nullptr);
}

TEST_F(StartupTest, LanguageFilesThatDoNotLoadAreReportedAndStartUpGoesOn) {
    auto& registry = RegistryStore::Instance();
    registry.SetValue(RegRoot::CurrentUser, kKey, "", RegValue::FromString("/somewhere"));
    registry.SetValue(RegRoot::CurrentUser, kKey, "LanguageFile", RegValue::FromString("missing.xml"));
    registry.SetValue(RegRoot::CurrentUser, kKey, "DefLanguageFile", RegValue::FromString("english.xml"));
    // StartApp must succeed here: a LanguageFile value naming an unreadable file is survivable,
    // while an absent value ends the program.
    ASSERT_TRUE(StartApp());
    const std::u16string missing = (tv::platform::ProgramDataFolder() / "Languages" / "missing.xml").u16string();
    const std::u16string english = (tv::platform::ProgramDataFolder() / "Languages" / "english.xml").u16string();
    const std::u16string said =
        u"Error loading of language file!!!\r\n\r\n"
        u"The language file " +
        missing + u" cannot be read.\r\n" + u"Reason: No such file or directory\r\nThe texts of " + english +
        u" are used instead.";
    // Each comparison adds 0 or 1, so the sum counts the boxes with exactly this text. Zero means
    // the fault was not reported, two that it was reported twice.
    int reported = 0;
    for (const auto& box : boxes.Boxes()) reported += box.text == said;
    EXPECT_EQ(reported, 1);
    // Texts then come from the default language.
    LangWindow texts;
    texts.LoadTexts(u"main", u"menu");
    EXPECT_EQ(texts.GetText(16), u"&Run\tF5");
}

// A language file cut in half: one box names it and where it breaks, in the
// words of the texts that serve, and the window opens with words on every
// control, none "EMPTY": the built-in English ones where English was
// chosen, the Russian file's where Russian was.
class DamagedLanguageTest : public AppFixture {
protected:
    // Starts the program on a private copy of the data folder, so the shipped english.xml stays
    // whole. The argument names the chosen language file, while the default one is the damaged
    // english.xml in both uses. The file has to be cut and the folder switched before MakeDialog,
    // which loads the languages.
    void StartWithDamagedEnglish(const char* current) {
        fs::copy(tv::platform::ProgramDataFolder(), program_.path() / "Data", fs::copy_options::recursive);
        english_ = program_.path() / "Data" / "Languages" / "english.xml";
        const std::string bytes = tvtest::ReadFileBytes(english_);
        // Integer division: of 1001 bytes the first 500 remain, so the closing tag of the root
        // element is lost and the XML is no longer well-formed.
        tvtest::WriteFileBytes(english_, bytes.substr(0, bytes.size() / 2));
        tv::platform::SetProgramFolderForTesting(program_.path());
        auto& registry = RegistryStore::Instance();
        // The reload follows the switch of folder because machine values are looked up there. The
        // user's values are set afterwards, so the reload cannot replace them.
        registry.Reload();
        registry.SetValue(RegRoot::CurrentUser, kKey, "", RegValue::FromString(program_.path().string()));
        registry.SetValue(RegRoot::CurrentUser, kKey, "LanguageFile", RegValue::FromString(current));
        registry.SetValue(RegRoot::CurrentUser, kKey, "DefLanguageFile", RegValue::FromString("english.xml"));
        ASSERT_NE(MakeDialog(), nullptr);
        dialog->resize(1000, 720);
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    }
    // The override is removed last, so the base class still cleans up with the copied folder in
    // force. Without the reset, later tests in this process would look for their data in this
    // test's folder.
    void TearDown() override {
        AppFixture::TearDown();
        tv::platform::SetProgramFolderForTesting({});
    }
    // The texts of the window's controls and menus.
    QStringList Texts() const {
        // The search goes through the whole widget tree below the window, and tool tips are
        // included because they come from the language texts too. Controls without a text add
        // empty strings, which are removed at the end so that failure messages stay readable.
        QStringList texts{dialog->windowTitle()};
        for (QWidget* w : dialog->findChildren<QWidget*>()) {
            if (auto* label = qobject_cast<QLabel*>(w)) texts << label->text();
            if (auto* button = qobject_cast<QAbstractButton*>(w)) texts << button->text() << button->toolTip();
        }
        for (QAction* a : dialog->findChildren<QAction*>()) texts << a->text() << a->toolTip();
        texts.removeAll(QString());
        return texts;
    }
    // The one box that names the file, or an empty text.
    std::string Box() const {
        // A second box naming the file gives an empty result just as no box does, so a test that
        // compares the text also proves that the fault was reported once.
        std::string found;
        int count = 0;
        for (const auto& box : boxes.Boxes()) {
            const std::string text = tv::platform::Utf16ToUtf8(box.text);
            // The comma joins both assignments into the one statement governed by the if, so the
            // text and the count change together.
            if (text.find(english_.string()) != std::string::npos) found = text, ++count;
        }
        return count == 1 ? found : std::string();
    }
    // Where xmllint (not our wrapper of the parser) finds the file's first fault.
    std::string FaultLine() const {
        bool ok = false;
        // xmllint writes its complaints to the error stream, hence the redirection. A line such as
        // "/tmp/x/english.xml:212: parser error" is searched for the path and its colon, and atoi
        // then reads 212 and stops at the next colon.
        const std::string out = tvtest::RunCommand("xmllint --noout '" + english_.string() + "' 2>&1", &ok);
        const std::string mark = english_.string() + ":";
        const size_t at = out.find(mark);
        // When the path is not found, "?" goes into the expected text, which then cannot match a
        // box with a real line number.
        return at == std::string::npos ? "?" : std::to_string(std::atoi(out.c_str() + at + mark.size()));
    }

    tvtest::TempDir program_;
    // Set by StartWithDamagedEnglish, which must run before Box and FaultLine: an empty path would
    // be found in any box text.
    fs::path english_;
};

// The chosen and the default language are the same damaged file here, so neither can supply texts
// and the built-in English ones remain.
TEST_F(DamagedLanguageTest, EnglishChosenTheBuiltInEnglishTextsServe) {
    StartWithDamagedEnglish("english.xml");
    const std::string box = Box();
    // The expected start ends before the column number, because FaultLine supplies only the line.
    // Searching backwards from position 0 with rfind is a "starts with" test.
    const std::string start =
        "Error loading of language file!!!\r\n\r\n"
        "The language file " +
        english_.string() + " cannot be read.\r\nLine " + FaultLine() + ", column ";
    EXPECT_EQ(box.rfind(start, 0), 0u) << box;
    EXPECT_NE(box.find("\r\nThe program's built-in English texts are used instead."), std::string::npos) << box;
    // The box is in the texts that serve, its first line too: no Russian.
    for (char16_t c : tv::platform::Utf8ToUtf16(box)) ASSERT_FALSE(c >= 0x0400 && c <= 0x04FF) << box;
    const QStringList texts = Texts();
    EXPECT_FALSE(texts.contains(QStringLiteral("EMPTY"))) << texts.join(QStringLiteral(" | ")).toStdString();
    // The range 0x0400 to 0x04FF is the Cyrillic block of Unicode, so one Russian letter in any
    // control is enough to fail.
    for (const QString& t : texts)
        for (QChar c : t) ASSERT_FALSE(c.unicode() >= 0x0400 && c.unicode() <= 0x04FF) << t.toStdString();
    // A positive check is needed as well: an empty list of texts would pass both searches above.
    EXPECT_TRUE(texts.contains(QStringLiteral("&Run\tF5"))) << texts.join(QStringLiteral(" | ")).toStdString();
    tvtest::SaveScreenshot(*dialog, QStringLiteral("damaged_language_file_en"));
}

// The chosen Russian file is whole and only the default language is damaged. The box therefore
// speaks Russian and opens with the wording for the default language, though it names the built-in
// English texts as the replacement for that file.
TEST_F(DamagedLanguageTest, RussianChosenItsTextsServeAndTheBoxIsInRussian) {
    StartWithDamagedEnglish("russian.xml");
    const std::string box = Box();
    const std::string start =
        "Ошибка загрузки файла языка по-умолчанию!!!\r\n\r\nЯзыковой файл " +
        english_.string() + " не удаётся прочитать.\r\nСтрока " + FaultLine() + ", позиция ";
    EXPECT_EQ(box.rfind(start, 0), 0u) << box;
    EXPECT_NE(box.find("\r\nВместо него используются встроенные английские тексты программы."), std::string::npos)
        << box;
    const QStringList texts = Texts();
    EXPECT_FALSE(texts.contains(QStringLiteral("EMPTY"))) << texts.join(QStringLiteral(" | ")).toStdString();
    tvtest::SaveScreenshot(*dialog, QStringLiteral("damaged_language_file_ru"));
}

TEST_F(StartupTest, StepsRunInOrderAndTraceTheirLines) {
    // Switches the trace log on. It has to be in the options file before MakeDialog, because the
    // start-up lines are traced while the program starts.
    tvtest::WriteOptions({{"OutputErrors", "1"}});
    std::vector<std::string> steps;
    CTervalonApp::SetStepObserver([&](std::string_view step) { steps.emplace_back(step); });
    // The observer is static and refers to the local vector. If an ASSERT leaves the test early,
    // this guard still removes it, so that a later start does not write into a destroyed vector.
    const tvtest::AtScopeEnd unobserve([] { CTervalonApp::SetStepObserver({}); });
    ASSERT_NE(MakeDialog(), nullptr);
    dialog->show();
    // Lets pending events run before the observer is removed, so that OnShowWindow, the last
    // expected step, can still arrive.
    QApplication::processEvents();
    CTervalonApp::SetStepObserver({});

    // The first five entries are plain step names that are not looked for in the log. Those with a
    // colon, and OnShowWindow, are also trace lines, so this one list serves both comparisons.
    const std::vector<std::string> startOrder = {"probe machine",
                                                 "calculation engine",
                                                 "databases folder",
                                                 "registry defaults",
                                                 "registered databases",
                                                 "Init App: Init",
                                                 "Init App: Init Language, Step 2",
                                                 "Init App: LoadAccelerators",
                                                 "MainDlg: Construct",
                                                 "MainDlg: DoDataExchange",
                                                 "Init MainDlg: Init",
                                                 "Init MainDlg: Init Icon",
                                                 "Init MainDlg: Init Toolbar & tooltip",
                                                 "MainDlg: LoadLanguage: Load title menu",
                                                 "MainDlg: LoadLanguage: Load menus",
                                                 "MainDlg: LoadLanguage: Load toolbar",
                                                 "Init MainDlg: Init Recents",
                                                 "Init MainDlg: Update Recents",
                                                 "Init MainDlg: Enable Start & Disable Save",
                                                 "Init MainDlg: Init Main Tabs",
                                                 "Init MainDlg: Loading pages",
                                                 "Init MainDlg: Init ADB",
                                                 "Init MainDlg: pre open file",
                                                 "Init MainDlg: load ok",
                                                 "OnShowWindow"};
    // Must stop the test when steps are missing, since the range built below would otherwise run
    // past the end of the vector. Further steps after the listed ones are allowed.
    ASSERT_GE(steps.size(), startOrder.size());
    EXPECT_EQ(std::vector<std::string>(steps.begin(), steps.begin() + static_cast<long>(startOrder.size())),
              startOrder);

    // The trace log holds the trace lines (not the step names) in the same
    // order: "h:m:s.ms text" lines.
    g_ErrorTryInfo.Stop();
    const std::string log = tvtest::ReadFileBytes(g_ErrorTryInfo.FileName());
    std::vector<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        while (!line.empty() && (line.back() == '\r')) line.pop_back();
        // Only the first blank separates the time from the text: "12:5:7.31 Init App: Init"
        // becomes "Init App: Init". Lines without a blank are left out.
        const size_t blank = line.find(' ');
        if (blank != std::string::npos) lines.push_back(line.substr(blank + 1));
    }
    std::vector<std::string> traced;
    for (const std::string& step : startOrder)
        if (step.find(':') != std::string::npos || step == "OnShowWindow") traced.push_back(step);
    // Keeps the log's own order and repetitions while ignoring unrelated lines, so a trace line
    // that is swapped, missing or written twice makes the lists differ.
    std::vector<std::string> found;
    for (const std::string& line : lines)
        for (const std::string& t : traced)
            if (line == t) found.push_back(line);
    EXPECT_EQ(found, traced);
}

TEST_F(StartupTest, NoTraceLinesWhileTheTraceLogIsOff) {
    ASSERT_TRUE(StartApp());
    EXPECT_FALSE(AppOptions().OutputErrors);
    EXPECT_FALSE(g_ErrorTryInfo.Running());
}

TEST_F(StartupTest, DatabasesFolderIsMadeInTheUserDataFolder) {
    ASSERT_TRUE(StartApp());
    const std::filesystem::path folder = tv::platform::UserDataFolder() / "databases";
    // Checked with ASSERT because the optional is dereferenced right below.
    ASSERT_TRUE(AppOptions().InternalDataBasePath);
    EXPECT_EQ(*AppOptions().InternalDataBasePath, folder.string());
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(StartupTest, TheRegisteredDatabasesOfTheFolderAreLoaded) {
    // A database registered by an earlier run of the program.
    {
        // The inner block destroys this manager before the program starts, so the entry found
        // later must have been read from the folder and not from memory.
        DataBaseManager earlier(tv::platform::UserDataFolder() / "databases");
        ASSERT_TRUE(earlier.StartUp());
        auto entry = earlier.AddDatabase(0, nullptr, "ledger");
        ASSERT_NE(entry, nullptr);
        ASSERT_TRUE(earlier.RegisterDatabase(entry));
    }
    ASSERT_TRUE(StartApp());
    DataBaseManager* manager = AppDatabaseManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->Folder(), tv::platform::UserDataFolder() / "databases");
    ASSERT_EQ(manager->Entries().size(), 1u);
    EXPECT_EQ(manager->Entries()[0]->name, "ledger");
    // The manager goes away with the application object and the accessor then gives null, so the
    // pointer fetched above must not be used after this line.
    app.reset();
    EXPECT_EQ(AppDatabaseManager(), nullptr);
}

TEST_F(StartupTest, DatabasesFolderThatCannotBeMadeIsReported) {
    std::filesystem::create_directories(tv::platform::UserDataFolder());
    // An earlier test may have left a real folder here. It has to go first, because a file cannot
    // be written under the name of an existing folder.
    std::filesystem::remove_all(tv::platform::UserDataFolder() / "databases");
    tvtest::WriteFileBytes(tv::platform::UserDataFolder() / "databases", "a file, not a folder");
    CTervalonApp app;
    // AppOptions is shared by the whole process, so a path left by an earlier start is cleared
    // before the step runs by itself.
    AppOptions().InternalDataBasePath.reset();
    app.PrepareDatabaseFolder();
    const auto shown = boxes.Boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].text.find(u"databases"), std::u16string::npos);
    EXPECT_EQ(shown[0].style & tv::platform::mb::IconMask, tv::platform::mb::IconWarning);
    // The file would keep later tests from creating their databases folder.
    std::filesystem::remove(tv::platform::UserDataFolder() / "databases");
}

// Shows the dialog with the real message-box service, grabs the window and
// the box it shows as <name>.png, closes the box; its caption and text.
std::pair<QString, QString> ShowAndGrabTheBox(QWidget& window, const QString& name) {
    // The recorder is remembered so that it can be put back at the end. Only while the real
    // service is installed does a QMessageBox appear that can be grabbed.
    tv::platform::MessageBoxService* recording = &tv::platform::GetMessageBoxService();
    tv::platform::SetMessageBoxService(&tv::app::TheQtMessageBoxService());
    QString text, caption;
    // The watch is set up before the window is shown, because the box comes up during showing and
    // blocks in its own event loop. The callback runs inside that loop.
    tvtest::ModalWatch watch = tvtest::WhenModal<QMessageBox>([&](QMessageBox& shown) {
        QMessageBox* box = &shown;
        text = box->text();
        caption = box->windowTitle();
        const QPixmap shot = window.grab(), message = box->grab();
        // The sheet is as wide as the wider picture and leaves a gap of 10 pixels: a window of
        // 800x500 and a box of 400x150 give 800x660.
        QImage sheet(std::max(shot.width(), message.width()), shot.height() + message.height() + 10,
                     QImage::Format_ARGB32);
        sheet.fill(QColor(200, 200, 200));
        QPainter painter(&sheet);
        painter.drawPixmap(0, 0, shot);
        painter.drawPixmap(0, shot.height() + 10, message);
        // Painting has to be finished before the image is read for the pixmap.
        painter.end();
        QLabel holder;
        holder.setPixmap(QPixmap::fromImage(sheet));
        holder.resize(sheet.size());
        tvtest::SaveScreenshot(holder, name);
        // Ends the box's event loop. Without the click the box would stay open and start-up would
        // not go on.
        box->button(QMessageBox::Ok)->click();
    });
    window.resize(800, 500);
    window.show();
    // EXPECT and not ASSERT: this function returns a value, and the recorder has to be restored
    // even when no box appeared.
    EXPECT_TRUE(tvtest::WaitUntil([&] { return !text.isEmpty(); }));
    tv::platform::SetMessageBoxService(recording);
    return {caption, text};
}

// Descriptions of databases that could not be read: once the main window
// shows, one box says which files were skipped and why, in English and in
// Russian; it is said once.
TEST_F(StartupTest, SkippedDatabaseDescriptionsAreSaidOnceTheWindowShows) {
    const std::filesystem::path folder = tv::platform::UserDataFolder() / "databases";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    // Three different faults: an element that is not closed, a database name that leads out of the
    // folder, and a pipe in place of a file.
    tvtest::WriteFileBytes(folder / "broken.tvdml", "<dboptions><type value=\"file\">");
    tvtest::WriteFileBytes(folder / "climbing.tvdml",
                           "<dboptions><type value=\"file\"/><file value=\"../outside\"/></dboptions>");
    // Opening a pipe for reading normally blocks until somebody writes to it, so the file type has
    // to be checked first or the start would hang.
    ASSERT_EQ(::mkfifo((folder / "pipe.tvdml").c_str(), 0600), 0);

    ASSERT_NE(MakeDialog(), nullptr);
    auto [caption, text] = ShowAndGrabTheBox(*dialog, QStringLiteral("skipped_databases_en"));
    EXPECT_EQ(caption, QStringLiteral("Databases not registered"));
    const QStringList lines = text.split(QStringLiteral("\n"));
    // One heading and one line for each of the three files. The ASSERT protects the indexing
    // below.
    ASSERT_EQ(lines.size(), 4) << text.toStdString();
    EXPECT_EQ(lines[0],
              QStringLiteral("These database descriptions could not be read, so their databases are not registered:"));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("broken.tvdml: not well-formed XML"))) << lines[1].toStdString();
    EXPECT_EQ(lines[2], QStringLiteral("climbing.tvdml: \"../outside\" is no valid database name"));
    EXPECT_EQ(lines[3], QStringLiteral("pipe.tvdml: it is not a regular file"));
    // Said once: another window of the same run says nothing.
    dialog.reset();
    // The application object is still the same, so this is a second window of one run. The
    // recorder is back in place and would catch a repeated box.
    ASSERT_NE(MakeDialog(), nullptr);
    dialog->show();
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_TRUE(boxes.Boxes().empty());
    dialog.reset();

    // The next start says it again, here in Russian.
    app.reset();
    ASSERT_TRUE(StartApp());
    CLanguageItem russian;
    ASSERT_TRUE(russian.Load(tv::platform::ProgramDataFolder() / "Languages" / "russian.xml"));
    // The languages are swapped between StartApp and MakeDialog, so the window is built with
    // Russian texts. The item is a local object, so the application's own languages are put back
    // before the test ends.
    SetAppLanguages(&russian, app->m_pDefLanguage);
    ASSERT_NE(MakeDialog(), nullptr);
    std::tie(caption, text) = ShowAndGrabTheBox(*dialog, QStringLiteral("skipped_databases_ru"));
    dialog.reset();
    SetAppLanguages(app->m_pLanguage, app->m_pDefLanguage);
    EXPECT_EQ(caption, QStringLiteral("Базы данных не зарегистрированы"));
    EXPECT_TRUE(text.startsWith(QStringLiteral("Не удалось прочитать эти описания баз данных"))) << text.toStdString();
    std::filesystem::remove_all(folder);
}

TEST_F(StartupTest, OptionValuesOutsideTheirControlsAreSaidOnceAndReplaced) {
    // The second value is the smallest 32-bit integer: it still is a whole number, so it is
    // refused for its range and not for its form.
    tvtest::WriteOptions({{"DivExact", "-5"}, {"RadExact", "-2147483648"}, {"ExpCount", "-1"},
                          {"AllThreadsCount", "100000"}});
    ASSERT_NE(MakeDialog(), nullptr);
    // The shipped defaults serve: the next calculation has its digits.
    EXPECT_EQ(AppOptions().DivExact, 60);
    EXPECT_EQ(AppOptions().RadExact, 60);
    EXPECT_EQ(AppOptions().ExpCount, 1000);
    EXPECT_EQ(AppOptions().AllThreadsCount, 2);
    auto [caption, text] = ShowAndGrabTheBox(*dialog, QStringLiteral("option_values_en"));
    EXPECT_EQ(caption, QStringLiteral("Option values replaced"));
    const QStringList lines = text.split(QStringLiteral("\n"));
    ASSERT_EQ(lines.size(), 5) << text.toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("The options file ")) &&
                lines[0].contains(QStringLiteral("options.xml holds values the program cannot use")))
        << lines[0].toStdString();
    EXPECT_EQ(lines[1], QStringLiteral("DivExact = \"-5\": a whole number from 0 to 1000000 is allowed; 60 is used instead."));
    EXPECT_EQ(lines[2], QStringLiteral("RadExact = \"-2147483648\": a whole number from 0 to 1000000 is allowed; 60 is used "
                                       "instead."));
    EXPECT_EQ(lines[3], QStringLiteral("ExpCount = \"-1\": a whole number from 2 to 5000 is allowed; 1000 is used instead."));
    EXPECT_EQ(lines[4], QStringLiteral("AllThreadsCount = \"100000\": a whole number from 2 to 8192 is allowed; 2 is used "
                                       "instead."));
    // Said once: another window of the same run says nothing.
    dialog.reset();
    ASSERT_NE(MakeDialog(), nullptr);
    dialog->show();
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_TRUE(boxes.Boxes().empty());
    dialog.reset();

    // The next start (the file unchanged: nothing was saved) says it again,
    // here in Russian.
    app.reset();
    ASSERT_TRUE(StartApp());
    CLanguageItem russian;
    ASSERT_TRUE(russian.Load(tv::platform::ProgramDataFolder() / "Languages" / "russian.xml"));
    SetAppLanguages(&russian, app->m_pDefLanguage);
    ASSERT_NE(MakeDialog(), nullptr);
    std::tie(caption, text) = ShowAndGrabTheBox(*dialog, QStringLiteral("option_values_ru"));
    dialog.reset();
    SetAppLanguages(app->m_pLanguage, app->m_pDefLanguage);
    EXPECT_EQ(caption, QStringLiteral("Значения настроек заменены"));
    EXPECT_TRUE(text.contains(QStringLiteral("DivExact = \"-5\": допустимо целое число от 0 до 1000000; вместо него "
                                             "используется 60.")))
        << text.toStdString();
}

TEST_F(StartupTest, DrawingModeChoosesTheAntialiasedDrawing) {
    struct Case {
        const char* mode;
        int32_t status;
    };
    // Only mode 1 starts the antialiased drawing, which leaves status 0. Modes 0 and 2 keep the
    // "not started" value. The application is destroyed in each round because the mode is read at
    // start-up.
    for (const Case& c : {Case{"0", kDrawingNotStarted}, Case{"1", 0}, Case{"2", kDrawingNotStarted}}) {
        tvtest::WriteOptions({{"GraphicDrawMode", c.mode}});
        ASSERT_TRUE(StartApp());
        EXPECT_EQ(app->m_nGdiplusStatus, c.status) << "mode " << c.mode;
        app.reset();
    }
}

TEST_F(StartupTest, TheWindowThreadModeRunsAsTheNormalMode) {
    tvtest::WriteOptions({{"RunInThread", "1"}});
    ASSERT_NE(MakeDialog(), nullptr);
    // The option keeps its value although it does not move the dialog to another thread.
    EXPECT_TRUE(AppOptions().RunInThread);
    // The dialog lives on the main thread, as in the normal mode.
    EXPECT_EQ(dialog->thread(), QApplication::instance()->thread());
    EXPECT_EQ(app->m_pMainDlg, dialog.get());
}

TEST_F(StartupTest, AcceleratorsAreTheShortcutsOfTheirCommands) {
    ASSERT_NE(MakeDialog(), nullptr);
    ASSERT_NE(app->m_hAccel, nullptr);
    for (const auto& accel : *app->m_hAccel) {
        QAction* action = dialog->Command(accel.command);
        ASSERT_NE(action, nullptr) << accel.command;
        // The table stores key and modifiers as one combined number, which is split again to
        // compare it with the action's shortcut.
        EXPECT_EQ(action->shortcut(), QKeySequence(QKeyCombination::fromCombined(accel.key))) << accel.command;
    }
    // A fixed expectation apart from the table: with an empty table the loop above would check
    // nothing.
    EXPECT_EQ(dialog->Command(32796)->shortcut(), QKeySequence(Qt::Key_F5));
}

}  // namespace

namespace {

TEST(ProgramTest, TheProgramStartsAndKeepsItsWindowOpen) {
    // The real program, offscreen, with this test's folders: it writes the
    // first-run registry values and then waits in its window's loop.
    const std::filesystem::path registry = tv::platform::ConfigFolder() / "registry.xml";
    // Removed so that its reappearance shows that the new process has written its first-run
    // values.
    std::filesystem::remove(registry);
    std::filesystem::remove_all(tv::platform::UserDataFolder() / "databases");
    QProcess program;
    // The child gets a copy of this process's environment, so it uses the same test folders. The
    // offscreen platform lets it open its window without a display.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
    program.start(QString::fromStdString((tv::platform::ProgramFolder() / "tervalon").string()), {});
    ASSERT_TRUE(program.waitForStarted(tvtest::kGenerousWaitMs));
    ASSERT_TRUE(tvtest::WaitUntil([&] { return std::filesystem::exists(registry); }, tvtest::kGenerousWaitMs));
    // A false result is the wanted one: the program is still running after a second and has not
    // quit by itself.
    EXPECT_FALSE(program.waitForFinished(1000)) << program.readAllStandardError().toStdString();
    EXPECT_EQ(program.state(), QProcess::Running);
    program.kill();
    // The killed process has to be waited for before the QProcess object is destroyed.
    EXPECT_TRUE(program.waitForFinished(tvtest::kGenerousWaitMs));
    EXPECT_TRUE(std::filesystem::is_directory(tv::platform::UserDataFolder() / "databases"));
}

}  // namespace
