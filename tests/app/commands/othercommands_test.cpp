// The other commands of the main window: edit commands without tabs, the
// copy commands of the variables list, the font of one tab, the settings
// command's version timer, the About box against a local HTTPS server, the
// version timer's prompt, and the picture control's placeholder.
#include <QFontInfo>
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "../app_fixture.h"
#include "app/about/aboutdlg.h"
#include "app/about/imageloadpic.h"
#include "app/commandids.h"
#include "app/editor/extedit.h"
#include "app/editor/openfilespane.h"
#include "app/maintab1.h"
#include "commands_fixture.h"
#include "foundation/commondialogs.h"
#include "qt_test_support.h"
#include "settings/ui/controltexts.h"
#include "settings/versioncheck.h"

// Calls the main dialog's menu commands directly and checks what they leave in the editors, the
// clipboard, the message boxes and the version timer. A base fixture installs a queued file dialog
// provider around each test. A second fixture, built on it, starts one local HTTPS server for its
// suite and points the version check at it through a certificate file and a registry value. The
// server's answer is handed over in a reply file, so a test writes the reply first and starts the
// check afterwards. environ is declared because posix_spawn passes it on to that server.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace WindowClassesInterface;
using tv::settings::ui::IdName;
namespace cmd = tv::app::cmd;

class OtherCommandsTest : public tvtest::AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        tv::foundation::SetCommonDialogProvider(&dialogs);
    }
    // The base tears down first, while the queued provider is still set. The provider was
    // registered by address and dialogs dies with the fixture, so the pointer has to be cleared
    // here.
    void TearDown() override {
        AppFixture::TearDown();
        tv::foundation::SetCommonDialogProvider(nullptr);
    }
    // Goes through dialog, so a test may call it only once MakeDialog has succeeded.
    CListOpenFilesDlg* Pane() const { return dialog->ScriptsPage()->OpenFiles(); }

    tvtest::QueuedFileDialogs dialogs;
};

TEST_F(OtherCommandsTest, EditCommandsWithoutTabsDoNothingAndUndoWorksOnTheActiveTab) {
    ASSERT_NE(MakeDialog(), nullptr);
    QApplication::clipboard()->setText(QStringLiteral("kept"));
    // Copy and Cut could overwrite the clipboard and Paste could open a tab, so the text "kept"
    // and the file count of 0 together show that none of the commands acted.
    for (int id : {cmd::Copy, cmd::Cut, cmd::Paste, cmd::Undo, cmd::Redo, cmd::Font}) dialog->OnCommand(id);
    EXPECT_EQ(Pane()->GetFileCount(), 0);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("kept"));

    ASSERT_TRUE(dialog->OnCommand(cmd::ToolNew));
    ExtEdit* editor = Pane()->Editor(0);
    // Sent as key events, so the letters reach the editor as typed edits that Undo can take back.
    QTest::keyClicks(editor, QStringLiteral("ab"));
    // (the editor keeps a line end after the last line)
    ASSERT_EQ(editor->Text(), u"ab\r\n");
    dialog->OnMenuUndo();
    // Only a difference is asked for: whether one undo step takes back one letter or both is left
    // open. Redo must then restore the full text.
    EXPECT_NE(editor->Text(), u"ab\r\n");
    dialog->OnMenuRedo();
    EXPECT_EQ(editor->Text(), u"ab\r\n");
    // Selects the first character of the first line. Cutting it leaves "b" with the caret in front
    // of it, so the paste that follows gives "ab" again.
    editor->SetSelection(0, 0, 0, 1);
    dialog->OnMenuCut();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("a"));
    EXPECT_EQ(editor->Text(), u"b\r\n");
    dialog->OnMenuPaste();
    EXPECT_EQ(editor->Text(), u"ab\r\n");
}

TEST_F(OtherCommandsTest, CopyCommandsOfTheVariablesList) {
    ASSERT_NE(MakeDialog(), nullptr);
    // If the dialog has no control 1129, the test adds a two-column list under the same object
    // name. The dialog is its parent and so deletes it.
    auto* list = tv::settings::ui::Control<QTreeWidget>(dialog.get(), 1129);
    if (!list) {
        list = new QTreeWidget(dialog.get());
        list->setObjectName(IdName(1129));
        list->setColumnCount(2);
    }
    list->clear();
    // No row chosen: empty texts, and "=" for the block.
    dialog->OnMenuCopyVariable();
    EXPECT_EQ(QApplication::clipboard()->text(), QString());
    dialog->OnMenuCopyBlock();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("="));
    auto* row = new QTreeWidgetItem(list, QStringList{QStringLiteral("x"), QStringLiteral("5")});
    // The copy commands work on the current row, so the new row is made current explicitly. Column
    // 0 holds the name and column 1 the value.
    list->setCurrentItem(row);
    dialog->OnMenuCopyVariable();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("x"));
    dialog->OnMenuCopyValue();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("5"));
    dialog->OnMenuCopyBlock();
    // The block is name, "=" and value. With no row chosen both texts are empty, which is why the
    // same command gave a bare "=" above.
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("x=5"));
}

TEST_F(OtherCommandsTest, FontAppliesToTheActiveTabOnly) {
    ASSERT_NE(MakeDialog(), nullptr);
    dialog->OnCommand(cmd::ToolNew);
    dialog->OnCommand(cmd::ToolNew);
    ASSERT_EQ(Pane()->GetFileCount(), 2);
    // Taken from tab 0 but also compared with the active tab below, which works because both new
    // tabs start with the same font. The second ToolNew leaves the second tab active, so tab 0 is
    // the one that must not change.
    const QFont before = Pane()->Editor(0)->GetFont();
    QFont chosen(QStringLiteral("DejaVu Serif"), 17);
    QFont offered;
    dialog->SetFontChooser([&](QWidget*, const QFont& initial, bool* ok) {
        offered = initial;
        *ok = true;
        return chosen;
    });
    // OK on what the dialog showed keeps the editor's font as it was
    // (the family it asks for, not the one drawn in its place).
    dialog->SetFontChooser([&](QWidget*, const QFont& initial, bool* ok) {
        offered = initial;
        *ok = true;
        return initial;
    });
    dialog->OnMenuFont();
    EXPECT_EQ(Pane()->ActiveEditor()->GetFont(), before);
    // The active tab's font is offered as it is drawn, so a font dialog
    // shows it chosen.
    EXPECT_EQ(offered.family(), QFontInfo(before).family());
    EXPECT_EQ(offered.pointSize(), before.pointSize());
    dialog->SetFontChooser([&](QWidget*, const QFont& initial, bool* ok) {
        offered = initial;
        *ok = true;
        return chosen;
    });
    dialog->OnMenuFont();
    EXPECT_EQ(Pane()->ActiveEditor()->GetFont().pointSize(), 17);
    EXPECT_EQ(Pane()->Editor(0)->GetFont(), before);
    // Cancel changes nothing.
    dialog->SetFontChooser([](QWidget*, const QFont& f, bool* ok) {
        *ok = false;
        // The returned font differs from the current one on purpose: if the command ignored ok
        // being false, the size would become 30 instead of staying 17.
        return QFont(QStringLiteral("Sans"), 30);
    });
    dialog->OnMenuFont();
    EXPECT_EQ(Pane()->ActiveEditor()->GetFont().pointSize(), 17);
}

TEST_F(OtherCommandsTest, SwitchingTheVersionCheckOnArmsTheTimerForAMinute) {
    ASSERT_NE(MakeDialog(), nullptr);
    // Starts from off, so that switching the option on while the dialog is open is a real change.
    AppOptions().UpdateVersionInfo = false;
    // The dialog is answered by switching the option on and leaving it.
    tvtest::ModalWatch watch = tvtest::WhenModal<QDialog>([](QDialog& settings) {
        // The option is set directly and the dialog is then rejected, so the timer can only be
        // armed if the command looks at the option after the dialog closes, whatever the dialog's
        // result.
        AppOptions().UpdateVersionInfo = true;
        settings.reject();
    });
    // Does not return until the settings dialog is closed, so the watch that answers it has to be
    // in place before this call.
    dialog->OnMenuSettings();
    ASSERT_TRUE(watch.Acted());
    ASSERT_NE(dialog->VersionTimer(), nullptr);
    EXPECT_TRUE(dialog->VersionTimer()->isActive());
    EXPECT_EQ(dialog->VersionTimer()->interval(), 60000);
    AppOptions().UpdateVersionInfo = false;
}

TEST_F(OtherCommandsTest, HelpWithoutAFileWarns) {
    ASSERT_NE(MakeDialog(), nullptr);
    // Drops boxes recorded while the dialog was made, so the count of one below belongs to the
    // help command alone.
    boxes.Clear();
    // A program folder without the help document the language file names.
    const fs::path programFolder = tv::platform::ProgramFolder();
    tvtest::TempDir empty;
    tv::platform::SetProgramFolder(empty.path());
    dialog->OnMenuHelp();
    // The program folder is global state. It is restored before the first ASSERT after the change,
    // since a failing ASSERT leaves the test at once.
    tv::platform::SetProgramFolder(programFolder);
    const auto shown = boxes.Boxes();
    ASSERT_EQ(shown.size(), 1u);
    // In the interface's language only (English here).
    EXPECT_EQ(shown[0].caption, u"File of help not found");
    EXPECT_EQ(shown[0].text, u"File of help not found: discovery can not help!");
    EXPECT_EQ(shown[0].style & tv::platform::mb::IconMask, tv::platform::mb::IconWarning);
}

// ---- the version page ------------------------------------------------------------------

class VersionPageTest : public OtherCommandsTest {
protected:
    // Runs once before the tests of the suite, so what it creates is kept in static members. The
    // order matters: the folder first, then certificate and reply inside it, then the server that
    // is given that folder.
    static void SetUpTestSuite() {
        dir = new tvtest::TempDir();
        const fs::path d = dir->path();
        bool ok = false;
        tvtest::RunCommand("openssl req -x509 -newkey rsa:2048 -nodes -keyout '" + (d / "key.pem").string() +
                               "' -out '" + (d / "cert.pem").string() +
                               "' -days 1 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 2>/dev/null",
                           &ok);
        ASSERT_TRUE(ok);
        SetReply(200, "1.0");
        const std::string script = TV_VERSION_SERVER_SCRIPT;
        // These strings must stay alive until posix_spawn returns, since argv only points into
        // them.
        const std::string folder = d.string(), cert = (d / "cert.pem").string(), key = (d / "key.pem").string();
        const char* argv[] = {"/usr/bin/python3", script.c_str(), folder.c_str(), cert.c_str(), key.c_str(), nullptr};
        // posix_spawn returns an error number instead of setting errno, so 0 means success. A
        // started process is not yet a listening one, hence the wait for the port file.
        ASSERT_EQ(posix_spawn(&serverPid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ), 0);
        tvtest::WaitFor([&] { return fs::exists(d / "port"); });
        ASSERT_TRUE(fs::exists(d / "port"));
        host = "127.0.0.1:" + tvtest::ReadFileBytes(d / "port");
    }
    static void TearDownTestSuite() {
        // The check matters: kill with pid 0 would signal the whole process group of the test
        // itself. waitpid then reaps the child, so the server has ended before its folder is
        // deleted.
        if (serverPid > 0) {
            kill(serverPid, SIGTERM);
            waitpid(serverPid, nullptr, 0);
            serverPid = 0;
        }
        // The transport in use names a certificate inside dir, so it is replaced by a default one
        // before dir goes.
        tv::settings::SetVersionCheckTransportForTesting({});
        delete dir;
        dir = nullptr;
    }
    void SetUp() override {
        OtherCommandsTest::SetUp();
        tv::settings::VersionCheckTransport t;
        // A self-signed certificate is its own issuer, so naming it as the CA file lets the client
        // verify this server.
        t.caFile = (dir->path() / "cert.pem").string();
        t.timeoutMs = tvtest::kGenerousWaitMs;
        tv::settings::SetVersionCheckTransportForTesting(t);
    }
    // An empty value deletes the registry entry instead of storing an empty string. Tests end with
    // SetHost("") so that later ones do not find the server's address.
    void SetHost(const std::string& value) {
        using tv::platform::RegRoot;
        auto& store = tv::platform::RegistryStore::Instance();
        if (value.empty())
            store.DeleteValue(RegRoot::CurrentUser, "Software\\Tervalon", "VersionHost");
        else
            store.SetValue(RegRoot::CurrentUser, "Software\\Tervalon", "VersionHost",
                           tv::platform::RegValue::FromString(value));
    }
    // The file holds the status, a line with 0 and the body: SetReply(200, "1.0") writes
    // "200\n0\n1.0". It is written under another name and then renamed within the folder, so a
    // reader sees either the old reply or the new one, not half of one.
    static void SetReply(int status, const std::string& body) {
        tvtest::WriteFileBytes(dir->path() / "reply.tmp", std::to_string(status) + "\n0\n" + body);
        fs::rename(dir->path() / "reply.tmp", dir->path() / "reply");
    }
    static std::string Newer() {
        auto parts = *tv::settings::ParseVersion(tv::settings::ProgramVersionText());
        return std::to_string(parts[0] + 1) + ".0.0.0";
    }

    static inline tvtest::TempDir* dir = nullptr;
    static inline pid_t serverPid = 0;
    static inline std::string host;
};

TEST_F(VersionPageTest, AboutBoxShowsOnlyANewerVersion) {
    ASSERT_TRUE(StartApp());
    tvtest::UseLanguage(false);
    const std::string own = tv::settings::ProgramVersionText();
    struct Row {
        const char* what;
        int status;
        std::string body;
        bool shown;
    };
    // A good body is a version and a date with a blank between them. Only a strictly newer version
    // may be shown; an HTTP error or an unreadable body counts the same as no news.
    const Row rows[] = {
        {"equal", 200, own + " 1.1.2024", false},
        {"newer", 200, Newer() + " 3.7.2024", true},
        {"older", 200, "0.0.0.1 3.7.2024", false},
        {"nothing", 500, "", false},
        {"not a version", 200, "<html>", false},
    };
    SetHost(host);
    for (const Row& row : rows) {
        SetReply(row.status, row.body);
        // Each row gets a new box, so labels revealed by the "newer" row cannot carry over into
        // the rows after it. The reply must already be in place, because OnInitDialog starts the
        // check.
        CAboutDlg box;
        box.OnInitDialog();
        // The box is usable at once; the answer fills it in later.
        EXPECT_TRUE(tvtest::WaitUntil([&] { return box.CheckFinished(); }, tvtest::kGenerousWaitMs)) << row.what;
        auto* other = tvtest::Find<QLabel>(&box, CAboutDlg::kOtherVersionId);
        auto* date = tvtest::Find<QLabel>(&box, CAboutDlg::kDateId);
        auto* update = tvtest::Find<QPushButton>(&box, CAboutDlg::kUpdateId);
        // The box has not been shown yet, so isVisible would be false for every child. isHidden
        // tells whether the label itself was hidden.
        EXPECT_EQ(!other->isHidden(), row.shown) << row.what;
        EXPECT_EQ(!date->isHidden(), row.shown) << row.what;
        EXPECT_EQ(!update->isHidden(), row.shown) << row.what;
        EXPECT_EQ(tvtest::Find<QLabel>(&box, CAboutDlg::kVersionId)->text(),
                  QStringLiteral("Tervalon Version ") + QString::fromStdString(own));
        if (row.shown) {
            EXPECT_TRUE(other->text().endsWith(QStringLiteral(" Tervalon ") + QString::fromStdString(Newer())));
            EXPECT_TRUE(date->text().endsWith(QStringLiteral("07/03/2024"))) << date->text().toStdString();
            EXPECT_EQ(box.windowTitle(), QStringLiteral("About Tervalon"));
            box.show();
            tvtest::SaveScreenshot(box, QStringLiteral("about_newer"));
        }
    }
    SetHost("");
}

TEST_F(VersionPageTest, NoHostMakesNoRequest) {
    ASSERT_TRUE(StartApp());
    SetHost("");
    CAboutDlg box;
    box.OnInitDialog();
    // True without any waiting: with no host there is no request whose answer could be
    // outstanding.
    EXPECT_TRUE(box.CheckFinished());
    EXPECT_TRUE(tvtest::Find<QLabel>(&box, CAboutDlg::kOtherVersionId)->isHidden());
    box.show();
    tvtest::SaveScreenshot(box, QStringLiteral("about_plain"));
    // The shipped program picture, not the placeholder: the blue tile with
    // its white T (a 64-pixel GIF at the control's top left).
    ASSERT_TRUE(fs::exists(box.Picture()->Path().toStdString())) << box.Picture()->Path().toStdString();
    const QImage picture = box.Picture()->grab().toImage();
    // In the 64-pixel picture x = 32 is the middle, inside the stem of the T, and x = 58 lies to
    // its right on the tile.
    const QColor tile = picture.pixelColor(58, 40), stem = picture.pixelColor(32, 40);
    // The three channel differences are added up, so small colour deviations pass: (30, 70, 140)
    // gives 6 + 6 + 4 = 16, which is below 24.
    EXPECT_LT(std::abs(tile.red() - 24) + std::abs(tile.green() - 64) + std::abs(tile.blue() - 136), 24)
        << tile.name().toStdString();
    EXPECT_EQ(stem, QColor(255, 255, 255));
}

TEST_F(VersionPageTest, TimerPromptsForANewerVersionUntilNo) {
    ASSERT_NE(MakeDialog(), nullptr);
    SetHost(host);
    AppOptions().UpdateVersionInfo = true;
    SetReply(200, tv::settings::ProgramVersionText() + " 1.1.2024");
    boxes.Clear();
    // Called directly, so the test does not wait for the timer's interval. The call only starts
    // the check; the answer is handled during the wait below.
    dialog->OnTimer(1);
    EXPECT_TRUE(dialog->VersionCheckPending());
    ASSERT_TRUE(tvtest::WaitUntil([&] { return !dialog->VersionCheckPending(); }, tvtest::kGenerousWaitMs));
    EXPECT_TRUE(boxes.Boxes().empty());  // equal: no prompt

    SetReply(200, Newer() + " 1.1.2024");
    // Set before the check starts, because the prompt appears while WaitUntil is running.
    boxes.SetAnswer(tv::platform::mb::IdNo);
    dialog->OnTimer(1);
    ASSERT_TRUE(tvtest::WaitUntil([&] { return !dialog->VersionCheckPending(); }, tvtest::kGenerousWaitMs));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].style & tv::platform::mb::ButtonMask, tv::platform::mb::YesNo);
    EXPECT_TRUE(dialog->VersionPromptDeclined());
    dialog->OnTimer(1);  // declined: no further check in this run
    EXPECT_FALSE(dialog->VersionCheckPending());
    // The boxes were last cleared before the first check, so this one is the only prompt of all
    // three timer calls.
    EXPECT_EQ(boxes.Boxes().size(), 1u);
    boxes.SetAnswer(0);
    AppOptions().UpdateVersionInfo = false;
    SetHost("");
}

// ---- pieces ---------------------------------------------------------------------------

TEST(AboutBoxPieces, DateWordAndNoticeLine) {
    EXPECT_EQ(CAboutDlg::FormatAnswerDate("3.7.2024", true), QStringLiteral("07/03/2024"));
    EXPECT_EQ(CAboutDlg::FormatAnswerDate("3.7.2024", false), QStringLiteral("03.07.2024"));
    EXPECT_EQ(CAboutDlg::FormatAnswerDate("3.7", false), QStringLiteral("03.07.0000"));
    EXPECT_EQ(CAboutDlg::FormatAnswerDate("", false), QStringLiteral("00.00.0000"));
    // Each part is read on its own: the first is capped at 999999999, while "x" and "-5" both
    // count as 0 and are padded to two and four digits.
    EXPECT_EQ(CAboutDlg::FormatAnswerDate("99999999999999.x.-5", false), QStringLiteral("999999999.00.0000"));
    EXPECT_EQ(CAboutDlg::NoticeLine(2026), QStringLiteral("© Tervalon, 2018-2026"));
}

TEST(PictureControl, MissingFileShowsNoImage) {
    QWidget host;
    host.resize(200, 120);
    auto* picture = new ImageLoadPic(&host);
    picture->setGeometry(0, 0, 200, 120);
    picture->SetPath(QStringLiteral("/nonexistent/MainIcon.gif"));
    host.show();
    const QString path = tvtest::SaveScreenshot(*picture, QStringLiteral("picture_no_image"));
    const QImage image = picture->grab().toImage();
    // Counts only pure red pixels in the top left area. The low threshold leaves room for fonts
    // that draw the placeholder text differently or smooth its edges.
    int red = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 150; ++x)
            if (image.pixelColor(x, y) == QColor(255, 0, 0)) ++red;
    EXPECT_GT(red, 20);
    EXPECT_EQ(image.pixelColor(190, 110), QColor(255, 255, 255));

    // An image smaller than the control is drawn at the top left in its size.
    tvtest::TempDir temp;
    QImage small(10, 10, QImage::Format_RGB32);
    small.fill(QColor(0, 128, 0));
    const QString file = QString::fromStdString((temp.path() / "small.png").string());
    ASSERT_TRUE(small.save(file));
    picture->SetPath(file);
    const QImage drawn = picture->grab().toImage();
    EXPECT_EQ(drawn.pixelColor(5, 5), QColor(0, 128, 0));
    // Point (50, 50) lies outside the 10 by 10 image. Had the image been stretched to the 200 by
    // 120 control, this point would be green too.
    EXPECT_NE(drawn.pixelColor(50, 50), QColor(0, 128, 0));
}

}  // namespace
