// The main window's File, Find and Replace commands reach the commands over
// its open-files pane: menu and tool-bar commands, the command line, a
// recent file, the question before the window closes or Exit ends it, and
// the find dialog's request delivered through the Qt message sink.
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <optional>

#include "../app_fixture.h"
#include "app/commandids.h"
#include "app/editor/extedit.h"
#include "app/editor/openfilespane.h"
#include "app/files/scriptfiles.h"
#include "app/find/findreplace.h"
#include "app/maintab1.h"
#include "commands_fixture.h"
#include "qt_test_support.h"
#include "platform/paths.h"

namespace {

namespace cmd = tv::app::cmd;
namespace mb = tv::platform::mb;
using WindowClassesInterface::CTervalonDlg;

class MainWindowCommandsTest : public tvtest::AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        tv::foundation::SetCommonDialogProvider(&dialogs);
        // Every test starts without recent files.
        std::error_code ec;
        std::filesystem::remove(CTervalonDlg::RecentFilesPath(), ec);
    }
    void TearDown() override {
        AppFixture::TearDown();
        tv::foundation::SetCommonDialogProvider(nullptr);
    }

    CListOpenFilesDlg* Pane() const { return dialog->ScriptsPage()->OpenFiles(); }
    bool Enabled(int id) const { return dialog->Command(id)->isEnabled(); }
    std::filesystem::path Write(const std::string& name, const std::string& bytes) {
        const std::filesystem::path path = temp.path() / name;
        tvtest::WriteFileBytes(path, bytes);
        return path;
    }

    tvtest::QueuedFileDialogs dialogs;
    tvtest::TempDir temp;
};

TEST_F(MainWindowCommandsTest, FileCommandsWorkOnTheScriptTabs) {
    ASSERT_NE(MakeDialog(), nullptr);
    ASSERT_NE(dialog->FileCommands(), nullptr);
    dialogs.pane = Pane();
    EXPECT_FALSE(Enabled(cmd::Save));

    // New makes a tab and enables the Save commands; Save asks for a name.
    ASSERT_TRUE(dialog->OnCommand(cmd::ToolNew));
    ASSERT_EQ(Pane()->GetFileCount(), 1);
    EXPECT_TRUE(Enabled(cmd::Save));
    EXPECT_TRUE(Enabled(cmd::CloseAll));
    Pane()->Editor(0)->InsertAt(u"x = 1;", 0);
    const std::filesystem::path saved = temp.path() / "one.tvnscr";
    dialogs.saveAnswers.push_back(saved);
    dialog->OnCommand(cmd::Save);
    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_TRUE(dialogs.calls[0].save);
    EXPECT_EQ(tvtest::ReadFileBytes(saved), "x = 1;\r\n");
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("one.tvnscr - ") + dialog->Caption());

    // Open through the file dialog: a second tab, and the file joins the
    // recent-files popup.
    const std::filesystem::path other = Write("two.tvnscr", "y = 2;");
    dialogs.openAnswers.push_back(other);
    dialog->OnCommand(cmd::Open);
    ASSERT_EQ(Pane()->GetFileCount(), 2);
    EXPECT_EQ(tvtest::Utf8(Pane()->ActiveText()), "y = 2;");
    ASSERT_EQ(dialog->RecentFiles().Entries().size(), 1u);
    EXPECT_EQ(dialog->RecentFiles().Entries()[0], other.u16string());
    EXPECT_EQ(dialog->RecentFilesMenu()->actions().value(0)->text(), QString::fromStdU16String(other.u16string()));

    // Close all: nothing changed, so nothing is asked.
    dialog->OnCommand(cmd::CloseAll);
    EXPECT_EQ(Pane()->GetFileCount(), 0);
    EXPECT_TRUE(boxes.Boxes().empty());

    // The recent file opens without the dialog; a later Open asks again.
    const size_t calls = dialogs.calls.size();
    ASSERT_TRUE(dialog->OnCommand(cmd::FirstRecentFile));
    ASSERT_EQ(Pane()->GetFileCount(), 1);
    EXPECT_EQ(tvtest::Utf8(Pane()->ActiveText()), "y = 2;");
    EXPECT_EQ(dialogs.calls.size(), calls);
    dialog->OnCommand(cmd::ToolOpen);  // cancelled
    EXPECT_EQ(dialogs.calls.size(), calls + 1);
    EXPECT_EQ(Pane()->GetFileCount(), 1);
}

// Two main windows on one data folder, each opening a script: the recent
// files keep both, whichever window closes last, and a window that adds a
// file takes in what the other added.
TEST_F(MainWindowCommandsTest, TwoWindowsKeepEachOthersRecentFiles) {
    ASSERT_NE(MakeDialog(), nullptr);
    auto second = std::make_unique<CTervalonDlg>(nullptr);
    second->Create();
    const std::filesystem::path first = Write("first.tvnscr", "a = 1;");
    const std::filesystem::path other = Write("second.tvnscr", "b = 2;");
    const std::filesystem::path third = Write("third.tvnscr", "c = 3;");
    dialogs.openAnswers.push_back(first);
    dialog->OnCommand(cmd::Open);
    dialogs.openAnswers.push_back(other);
    second->OnCommand(cmd::Open);
    const std::vector<std::u16string> both{first.u16string(), other.u16string()};
    EXPECT_EQ(second->RecentFiles().Entries(), both);
    const QList<QAction*> items = second->RecentFilesMenu()->actions();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->text(), QString::fromStdU16String(first.u16string()));
    EXPECT_EQ(items[1]->data().toInt(), cmd::FirstRecentFile + 1);

    dialogs.openAnswers.push_back(third);
    dialog->OnCommand(cmd::Open);
    const std::vector<std::u16string> all{first.u16string(), other.u16string(), third.u16string()};
    EXPECT_EQ(dialog->RecentFiles().Entries(), all);
    EXPECT_EQ(dialog->RecentFilesMenu()->actions().size(), 3);

    // Both closed: the file holds all three, read by another reader.
    second.reset();
    dialog.reset();
    bool ok = false;
    const std::string lines =
        tvtest::RunCommand("tr -d '\\r' < '" + CTervalonDlg::RecentFilesPath().string() + "'; echo", &ok);
    EXPECT_EQ(lines, first.string() + "\n" + other.string() + "\n" + third.string() + "\n");
    ASSERT_NE(MakeDialog(), nullptr);
    EXPECT_EQ(dialog->RecentFiles().Entries(), all);
}

TEST_F(MainWindowCommandsTest, TheCommandLineScriptOpensAtStart) {
    const std::filesystem::path script = Write("with blank.tvnscr", "z = 3;");
    ASSERT_TRUE(StartApp());
    app->SetCommandLine(WindowClassesInterface::CommandLineScriptPaths(
        {QStringLiteral("tervalon"), QString::fromStdU16String(script.u16string())}));
    ASSERT_NE(MakeDialog(), nullptr);
    ASSERT_EQ(Pane()->GetFileCount(), 1);
    EXPECT_EQ(tvtest::Utf8(Pane()->ActiveText()), "z = 3;");
    EXPECT_EQ(Pane()->GetTabText(0), QStringLiteral("with blank.tvnscr"));
    EXPECT_TRUE(dialogs.calls.empty());
    EXPECT_TRUE(Enabled(cmd::Save));
}

// tervalon first.tvnscr ./first.tvnscr "with blank.tvnscr" missing.tvnscr,
// started in the folder of the scripts: each script opens in a tab of its
// own, in the order given, the same file by another spelling in one tab;
// the missing one is said in a box in the interface's language, and the
// others open all the same.
class CommandLineTest : public MainWindowCommandsTest, public ::testing::WithParamInterface<bool> {};

TEST_P(CommandLineTest, EachScriptGivenOpensInItsOwnTab) {
    const bool russian = GetParam();
    const std::filesystem::path first = Write("first.tvnscr", "a = 1;");
    Write("with blank.tvnscr", "b = 2;");
    tv::platform::RegistryStore::Instance().SetValue(
        tv::platform::RegRoot::CurrentUser, "Software\\Tervalon", "LanguageFile",
        tv::platform::RegValue::FromString(russian ? "russian.xml" : "english.xml"));
    const QString folderBefore = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdU16String(temp.path().u16string())));
    const std::vector<std::u16string> paths = WindowClassesInterface::CommandLineScriptPaths(
        {QStringLiteral("tervalon"), QStringLiteral("first.tvnscr"), QStringLiteral("./first.tvnscr"),
         QStringLiteral("with blank.tvnscr"), QStringLiteral("missing.tvnscr")});
    QDir::setCurrent(folderBefore);
    ASSERT_TRUE(StartApp());
    app->SetCommandLine(paths);
    ASSERT_NE(MakeDialog(), nullptr);

    ASSERT_EQ(Pane()->GetFileCount(), 2);
    EXPECT_EQ(Pane()->GetTabText(0), QStringLiteral("first.tvnscr"));
    EXPECT_EQ(Pane()->FilePath(0).toStdU16String(), first.u16string());
    EXPECT_EQ(tvtest::Utf8(Pane()->Editor(0)->Text()), "a = 1;");
    EXPECT_EQ(Pane()->GetTabText(1), QStringLiteral("with blank.tvnscr"));
    EXPECT_EQ(tvtest::Utf8(Pane()->Editor(1)->Text()), "b = 2;");
    // The last one opened is in front.
    EXPECT_EQ(Pane()->ActiveIndex(), 1);
    const auto shown = boxes.Boxes();
    ASSERT_EQ(shown.size(), 1u);
    const std::string missing = (temp.path() / "missing.tvnscr").string();
    EXPECT_EQ(tvtest::Utf8(shown[0].text),
              russian ? "Не удалось открыть скрипт " + missing + ", указанный при запуске программы:\r\nфайл не существует."
                      : "The script " + missing + " given when the program was started could not be opened:\r\n"
                                                  "the file does not exist.");
    EXPECT_TRUE(dialogs.calls.empty());
    dialog->show();
    tvtest::SaveScreenshot(*dialog, QStringLiteral("command_line_scripts_") + (russian ? "ru" : "en"));
}

INSTANTIATE_TEST_SUITE_P(Languages, CommandLineTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Russian" : "English");
                         });

// Started with a script it cannot open, the program says which file and
// why, and shows its window without a tab. A FIFO is never opened (a read
// could wait forever). The FIFO's box is shown by the program's own box
// service and grabbed.
TEST_F(MainWindowCommandsTest, AStartupScriptThatCannotBeOpenedIsSaid) {
    const std::filesystem::path folder = temp.path() / "scripts.tvnscr";
    std::filesystem::create_directory(folder);
    const std::filesystem::path fifo = temp.path() / "pipe.tvnscr";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::filesystem::path missing = temp.path() / "missing.tvnscr";
    struct Case {
        std::filesystem::path path;
        std::string reason;
    };
    const Case cases[] = {
        {missing, "the file does not exist."},
        {folder, "it is a folder, not a file."},
        {fifo, "it is not a regular file but a FIFO, a device or a socket; scripts are read from regular files only."},
    };
    ASSERT_TRUE(StartApp());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        const bool grabbed = c.path == fifo;
        QString seen;
        std::optional<tvtest::ModalWatch> watch;
        if (grabbed) {
            tv::platform::SetMessageBoxService(&tv::app::TheQtMessageBoxService());
            watch.emplace(QString(), [&](QWidget& shown) {
                auto* box = qobject_cast<QMessageBox*>(&shown);
                ASSERT_NE(box, nullptr);
                seen = box->text();
                tvtest::SaveScreenshot(*box, QStringLiteral("startup_script_not_opened"));
                box->accept();
            });
        }
        boxes.Clear();
        app->SetCommandLine(WindowClassesInterface::CommandLineScriptPaths(
            {QStringLiteral("tervalon"), QString::fromStdU16String(c.path.u16string())}));
        ASSERT_NE(MakeDialog(), nullptr);
        const std::string expected =
            "The script " + c.path.string() + " given when the program was started could not be opened:\r\n" + c.reason;
        if (grabbed) {
            tv::platform::SetMessageBoxService(&boxes);
            // The box shows the line break as a plain one.
            EXPECT_EQ(seen, QString::fromStdString(expected).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        } else {
            const auto shown = boxes.Boxes();
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(tvtest::Utf8(shown[0].text), expected);
            EXPECT_EQ(shown[0].caption, u"Tervalon");
            EXPECT_EQ(shown[0].style, mb::Ok | mb::IconError);
        }
        EXPECT_EQ(Pane()->GetFileCount(), 0);
        EXPECT_TRUE(dialogs.calls.empty());
    }
    dialog->show();
    tvtest::SaveScreenshot(*dialog, QStringLiteral("startup_script_not_opened_window"));
}

TEST_F(MainWindowCommandsTest, ClosingAndExitAskAboutUnsavedScripts) {
    ASSERT_NE(MakeDialog(), nullptr);
    dialog->show();
    const std::filesystem::path script = Write("kept.tvnscr", "a = 1;");
    dialogs.openAnswers.push_back(script);
    dialog->OnCommand(cmd::Open);
    ASSERT_EQ(Pane()->GetFileCount(), 1);
    Pane()->Editor(0)->InsertAt(u"b = 2;\r\n", 0);

    // Cancel keeps the window and the text.
    boxes.SetAnswer(mb::IdCancel);
    EXPECT_FALSE(dialog->close());
    EXPECT_TRUE(dialog->isVisible());
    dialog->OnCommand(cmd::Exit);
    EXPECT_TRUE(dialog->isVisible());
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_EQ(boxes.Boxes()[0].style & mb::ButtonMask, mb::YesNoCancel);
    EXPECT_EQ(tvtest::ReadFileBytes(script), "a = 1;");

    // Yes saves, and the window closes.
    boxes.SetAnswer(mb::IdYes);
    EXPECT_TRUE(dialog->close());
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(tvtest::ReadFileBytes(script), "b = 2;\r\na = 1;");
}

TEST_F(MainWindowCommandsTest, TheFindDialogsRequestReachesTheActiveEditor) {
    ASSERT_NE(MakeDialog(), nullptr);
    // The Qt message sink delivers; boxes and file dialogs stay recorded.
    tv::app::InstallQtBridges();
    tv::platform::SetMessageBoxService(&boxes);
    tv::foundation::SetCommonDialogProvider(&dialogs);
    dialog->show();
    dialogs.openAnswers.push_back(Write("find.tvnscr", "one two one"));
    dialog->OnCommand(cmd::Open);
    ASSERT_EQ(Pane()->GetFileCount(), 1);

    dialog->OnCommand(cmd::Find);
    WindowClassesInterface::CFindDlg* find = dialog->FindReplace()->FindDialog();
    ASSERT_NE(find, nullptr);
    EXPECT_TRUE(find->isVisible());
    EXPECT_EQ(find->parentWidget(), dialog.get());
    find->SearchEdit()->setText(QStringLiteral("one"));
    tvtest::Find<QPushButton>(find, 1)->click();
    tvtest::Find<QPushButton>(find, 1)->click();
    int32_t start = -1, end = -1;
    ASSERT_TRUE(tvtest::WaitUntil([&] {
        Pane()->ActiveEditor()->GetSelectionOffsets(start, end);
        return start == 8;
    }));
    EXPECT_EQ(end, 11);
    tvtest::SaveScreenshot(*dialog, QStringLiteral("mainwindow_find"));
    // Close goes through the main window, which hides the dialog.
    tvtest::Find<QPushButton>(find, 2)->click();
    EXPECT_TRUE(tvtest::WaitUntil([&] { return !find->isVisible(); }));

    // Replace all through the replace dialog.
    dialog->OnCommand(cmd::ToolReplace);
    WindowClassesInterface::CReplaceDlg* replace = dialog->FindReplace()->ReplaceDialog();
    ASSERT_NE(replace, nullptr);
    replace->SearchEdit()->setText(QStringLiteral("one"));
    replace->ReplaceEdit()->setText(QStringLiteral("1"));
    tvtest::Find<QPushButton>(replace, 1065)->click();
    ASSERT_TRUE(tvtest::WaitUntil([&] { return Pane()->ActiveText() == u"1 two 1"; }));
    // One box: the count of replacements (no "no further occurrence" box).
    EXPECT_TRUE(tvtest::WaitUntil([&] { return boxes.Boxes().size() == 1u; }));
    EXPECT_EQ(QString::fromStdU16String(boxes.Boxes()[0].text),
              QString::fromStdU16String(dialog->GetText(54)).replace(QLatin1Char('%'), QStringLiteral("2")));
}

}  // namespace
