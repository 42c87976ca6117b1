// The main window: menus, tool bar, command states, texts, pages, layout,
// event routing, engine messages, shutdown, and grabs in both languages.
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <chrono>
#include <fstream>
#include <thread>

#include "app/commandids.h"
#include "app/editor/extedit.h"
#include "app/editor/openfilespane.h"
#include "app/maintab1.h"
#include "app/maintab2.h"
#include "app/maintab3.h"
#include "app/qtbridges.h"
#include "app_fixture.h"
#include "foundation/cxallocator.h"
#include "platform/paths.h"
#include "qt_test_support.h"
#include "script/scriptrun.h"
#include "settings/ui/languagedlg.h"

namespace {

namespace cmd = tv::app::cmd;
using tvtest::AppFixture;
using WindowClassesInterface::CTervalonDlg;

// Helpers for reading the window's commands. Both go straight through the fixture's dialog
// pointer, so a test must have made its dialog before it calls either of them.
class MainDialogTest : public AppFixture {
protected:
    // Turns one menu into a list of numbers, so that its entries, separators and order are
    // compared in one step: 0 for a separator, -1 for an entry that opens a submenu, otherwise the
    // id kept in the action's data. An entry without a number in its data would also read 0,
    // because toInt() gives 0 for it.
    std::vector<int> MenuIds(int position) {
        std::vector<int> ids;
        for (QAction* a : dialog->TopMenu(position)->actions())
            ids.push_back(a->isSeparator() ? 0 : a->menu() ? -1 : a->data().toInt());
        return ids;
    }
    // Reads the state from the command's action. Menu entry and tool-bar button both take theirs
    // from that action.
    bool Enabled(int id) { return dialog->Command(id)->isEnabled(); }
};

TEST_F(MainDialogTest, MenusHoldTheCommandsInTheirPlaces) {
    ASSERT_NE(MakeDialog(), nullptr);
    // Separators take up places of their own: seven commands fill places 0 to 6, a separator is 7
    // and the submenu is 8, the index used further down to fetch the recent-files popup.
    EXPECT_EQ(MenuIds(0), (std::vector<int>{cmd::New, cmd::Open, cmd::Save, cmd::SaveAs, cmd::SaveAll, cmd::Close,
                                            cmd::CloseAll, 0, -1, 0, cmd::Print, 0, cmd::Exit}));
    EXPECT_EQ(MenuIds(1), (std::vector<int>{cmd::Undo, cmd::Redo, 0, cmd::Cut, cmd::Copy, cmd::Paste, 0, cmd::Find,
                                            cmd::Replace}));
    EXPECT_EQ(MenuIds(2), (std::vector<int>{cmd::Font, cmd::GraphScale}));
    EXPECT_EQ(MenuIds(3), (std::vector<int>{cmd::Run, cmd::Pause, cmd::Stop, 0, cmd::Settings, cmd::PerformanceTest,
                                            cmd::DatabaseList, 0, cmd::GraphConstructor, cmd::Languages}));
    EXPECT_EQ(MenuIds(4), (std::vector<int>{cmd::Help, cmd::WhatsNew, cmd::About}));
    // The recent-files popup sits at position 8 of the File menu.
    EXPECT_EQ(dialog->TopMenu(0)->actions()[8]->menu(), dialog->RecentFilesMenu());
    // value(0) gives null for an empty list where operator[] would read out of range, so a popup
    // without entries ends in the assertion below.
    QAction* empty = dialog->RecentFilesMenu()->actions().value(0);
    ASSERT_NE(empty, nullptr);
    // With no recent files the popup still has one entry. It carries the id of the first recent
    // file and is told from a real entry by being disabled.
    EXPECT_EQ(empty->data().toInt(), cmd::FirstRecentFile);
    EXPECT_FALSE(empty->isEnabled());
    // Commands are found by their id.
    EXPECT_EQ(dialog->findChild<QAction*>(QStringLiteral("32796")), dialog->Command(cmd::Run));
}

TEST_F(MainDialogTest, ToolBarHasItsButtonsWithImagesAndTips) {
    ASSERT_NE(MakeDialog(), nullptr);
    const QList<QAction*> actions = dialog->ToolBar()->actions();
    // Asserted, not just expected, because the loop indexes the list up to 19.
    ASSERT_EQ(actions.size(), 20);
    for (int i = 0; i < 20; ++i) {
        // The layout table and the tool bar's actions run in step, one entry for each place; id 0
        // marks a separator, which has neither image nor button to check.
        const int id = tv::app::kToolbarLayout[static_cast<size_t>(i)];
        if (id == 0) {
            EXPECT_TRUE(actions[i]->isSeparator()) << i;
            continue;
        }
        EXPECT_EQ(actions[i]->data().toInt(), id) << i;
        EXPECT_FALSE(actions[i]->icon().isNull()) << id;
        // widgetForAction gives a plain QWidget; the cast yields null when the place holds
        // something other than a tool button.
        auto* button = qobject_cast<QToolButton*>(dialog->ToolBar()->widgetForAction(actions[i]));
        ASSERT_NE(button, nullptr);
        // The button's object name is its command id in decimal, so a button can be looked up by
        // its number.
        EXPECT_EQ(button->objectName(), QString::number(id));
    }
    // The tips of the buttons right after a separator come from texts 3, 5, 9, 12, 14.
    EXPECT_EQ(dialog->Command(cmd::Undo)->toolTip(), QStringLiteral("Undo"));
    EXPECT_EQ(dialog->Command(cmd::Cut)->toolTip(), QStringLiteral("Cut"));
    EXPECT_EQ(dialog->Command(cmd::Run)->toolTip(), QStringLiteral("Run (F5)"));
    EXPECT_EQ(dialog->Command(cmd::ToolFind)->toolTip(), QStringLiteral("Find"));
    EXPECT_EQ(dialog->Command(cmd::ToolSettings)->toolTip(), QStringLiteral("Settings"));
    // Menu items of tool bar 1052 show their images too.
    for (int id : {cmd::New, cmd::Open, cmd::Save, cmd::Replace, cmd::Settings})
        EXPECT_FALSE(dialog->Command(id)->icon().isNull()) << id;
}

TEST_F(MainDialogTest, CommandStatesForIdleRunningAndPaused) {
    ASSERT_NE(MakeDialog(), nullptr);
    // One row for each state: the method that puts the window into it, and whether Run, Pause,
    // Stop and the performance test must then be enabled.
    struct State {
        const char* name;
        void (CTervalonDlg::*set)();
        bool run, pause, stop, test;
    };
    // Idle stands last, so the checks after the loop begin with an idle window that still has its
    // tab.
    const State states[] = {
        {"running", &CTervalonDlg::SetRunningMenuState, false, true, true, false},
        {"paused", &CTervalonDlg::SetPausedMenuState, true, false, true, false},
        {"idle", &CTervalonDlg::SetIdleMenuState, true, false, false, true},
    };
    // Initially idle, and without a tab nothing to run.
    EXPECT_FALSE(Enabled(cmd::Run));
    EXPECT_FALSE(Enabled(cmd::Pause));
    EXPECT_FALSE(Enabled(cmd::Stop));
    // New opens a tab, and that alone makes Run available in the idle window. Without it the rows
    // that expect Run enabled would fail.
    dialog->OnCommand(cmd::New);
    EXPECT_TRUE(Enabled(cmd::Run));
    for (const State& s : states) {
        (dialog.get()->*s.set)();
        EXPECT_EQ(Enabled(cmd::Run), s.run) << s.name;
        EXPECT_EQ(Enabled(cmd::Pause), s.pause) << s.name;
        EXPECT_EQ(Enabled(cmd::Stop), s.stop) << s.name;
        EXPECT_EQ(Enabled(cmd::PerformanceTest), s.test) << s.name;
        // The tool-bar buttons follow the menu.
        for (int id : {cmd::Run, cmd::Pause, cmd::Stop})
            EXPECT_EQ(dialog->ToolBar()->widgetForAction(dialog->Command(id))->isEnabled(), Enabled(id)) << s.name;
    }
    // ToolSave is a command of its own beside Save, so it has to be switched along with the menu's
    // five.
    const int saveCommands[] = {cmd::Save, cmd::SaveAs, cmd::SaveAll, cmd::Close, cmd::CloseAll, cmd::ToolSave};
    for (int id : saveCommands) EXPECT_TRUE(Enabled(id)) << id;
    dialog->OnCommand(cmd::CloseAll);
    for (int id : saveCommands) EXPECT_FALSE(Enabled(id)) << id;
    // The table above expects Run enabled in both the paused and the idle state, but that holds
    // only with a tab open. After CloseAll neither state may offer it.
    dialog->SetPausedMenuState();
    EXPECT_FALSE(Enabled(cmd::Run));
    dialog->SetIdleMenuState();
    EXPECT_FALSE(Enabled(cmd::Run));
    // No tab is open here, yet all six commands come on: EnableSave and DisableSave set them
    // directly, without looking at the tabs.
    dialog->EnableSave();
    for (int id : saveCommands) EXPECT_TRUE(Enabled(id)) << id;
    dialog->DisableSave();
    for (int id : saveCommands) EXPECT_FALSE(Enabled(id)) << id;
}

TEST_F(MainDialogTest, LoadLanguageWithAFixtureLanguageFile) {
    ASSERT_NE(MakeDialog(), nullptr);
    tvtest::TempDir dir;
    std::string toolbar;
    // Fifteen tips, t0 to t14, one for each button: the tool bar's 20 places less its 5
    // separators.
    for (int i = 0; i < 15; ++i) toolbar += "    t" + std::to_string(i) + "=tip " + std::to_string(i) + "\n";
    std::string window;
    // Fifty texts are needed because the third page button takes number 49, while the first two
    // take 0 and 1.
    for (int i = 0; i < 50; ++i) window += "    w" + std::to_string(i) + "=window " + std::to_string(i) + "\n";
    // The menu part is sparse on purpose: two titles for five menus and a single command text, so
    // the checks can tell replaced texts from kept ones and from those of the default language.
    // The doubled backslash writes a backslash and a t into the file, which must come back as a
    // real tab.
    tvtest::WriteFileBytes(dir.path() / "fixture.xml",
                           "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<language id=\"fixture\" version=\"1.0\">\n"
                           "  <window id=\"main\">\n" + window + "  </window>\n"
                           "  <menu id=\"main\">\n"
                           "    top=Datei;Bearbeiten\n"
                           "    new=Neu\\tStrg+N\n"
                           "  </menu>\n"
                           "  <toolbar id=\"main\">\n" + toolbar + "  </toolbar>\n"
                           "</language>\n");
    CLanguageItem fixture;
    ASSERT_TRUE(fixture.Load(dir.path() / "fixture.xml"));
    // The application now refers to a language object on this test's stack. The checks up to the
    // last line are all EXPECTs, so a failing one does not skip the call that puts the
    // application's own language back.
    SetAppLanguages(&fixture, app->m_pDefLanguage);
    dialog->LoadLanguage();
    dialog->LoadLanguage();  // a second load gives the tips to the same buttons

    // Two parts rename only the first two menus; the others keep theirs.
    EXPECT_EQ(dialog->TopMenu(0)->title(), QStringLiteral("Datei"));
    EXPECT_EQ(dialog->TopMenu(1)->title(), QStringLiteral("Bearbeiten"));
    EXPECT_EQ(dialog->TopMenu(2)->title(), QStringLiteral("&View"));
    EXPECT_EQ(dialog->TopMenu(4)->title(), QStringLiteral("&Help"));
    EXPECT_EQ(dialog->Command(cmd::New)->text(), QStringLiteral("Neu\tStrg+N"));
    // A text the fixture lacks comes from the default language.
    EXPECT_EQ(dialog->Command(cmd::Run)->text(), QStringLiteral("&Run\tF5"));
    // Tool tips go to the buttons in order, separators skipped.
    const std::pair<int, int> tips[] = {{cmd::ToolNew, 0}, {cmd::Undo, 3},        {cmd::Cut, 5},
                                        {cmd::Run, 9},     {cmd::ToolFind, 12},   {cmd::ToolSettings, 14},
                                        {cmd::ToolUnused, 8}, {cmd::Stop, 11}};
    // The number counts buttons only. Undo stands at place 4 of the tool bar, after three buttons
    // and a separator, but takes tip 3.
    for (const auto& [id, text] : tips)
        EXPECT_EQ(dialog->Command(id)->toolTip(), QStringLiteral("tip %1").arg(text)) << id;
    EXPECT_EQ(dialog->PageButton(0)->text(), QStringLiteral("window 0"));
    EXPECT_EQ(dialog->PageButton(1)->text(), QStringLiteral("window 1"));
    EXPECT_EQ(dialog->PageButton(2)->text(), QStringLiteral("window 49"));
    // Afterwards the dialog's texts are those of the window list.
    EXPECT_EQ(dialog->GetText(7), u"window 7");
    // Must run before the fixture language goes out of scope, or the application would be left
    // with a pointer to a destroyed object.
    SetAppLanguages(app->m_pLanguage, app->m_pDefLanguage);
}

TEST_F(MainDialogTest, PageButtonsSwitchThePagesAndTheLayoutPlacesThem) {
    ASSERT_NE(MakeDialog(), nullptr);
    dialog->resize(900, 600);
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    // The first show shows the scripts page.
    EXPECT_EQ(dialog->PageHost()->GetCurrentIndex(), 0);
    EXPECT_TRUE(dialog->PageButton(0)->isChecked());

    QTest::mouseClick(dialog->PageButton(1), Qt::LeftButton);
    EXPECT_EQ(dialog->PageHost()->GetCurrentIndex(), 1);
    EXPECT_TRUE(dialog->GraphPage()->isVisible());
    EXPECT_FALSE(dialog->ScriptsPage()->isVisible());
    EXPECT_FALSE(dialog->PageButton(0)->isChecked());
    EXPECT_TRUE(dialog->PageButton(1)->isChecked());
    EXPECT_FALSE(dialog->PageButton(2)->isChecked());

    // Clicking the ticked button keeps it ticked.
    QTest::mouseClick(dialog->PageButton(1), Qt::LeftButton);
    // An ordinary checkable button would toggle off at the second click, leaving no page marked as
    // shown.
    EXPECT_TRUE(dialog->PageButton(1)->isChecked());

    // Menu bar, tool bar, buttons, then the page 10 pixels lower, full width.
    const int buttonsY = dialog->MenuBar()->height() + dialog->ToolBar()->height();
    EXPECT_EQ(dialog->PageButton(0)->pos(), QPoint(10, buttonsY));
    // The left margin and the first gap are 10 pixels each, the second gap is 20. With buttons 100
    // and 80 wide, the three start at x = 10, 120 and 220.
    EXPECT_EQ(dialog->PageButton(1)->x(), dialog->PageButton(0)->width() + 20);
    EXPECT_EQ(dialog->PageButton(2)->x(), dialog->PageButton(0)->width() + dialog->PageButton(1)->width() + 40);
    const int pageY = buttonsY + dialog->PageButton(0)->height() + 10;
    // The page takes all the height left below its top edge, so its bottom meets the window's
    // bottom.
    EXPECT_EQ(dialog->GraphPage()->geometry(), QRect(0, pageY, 900, 600 - pageY));

    dialog->resize(700, 500);
    // Only the page's size follows the window; its top stays, since the bars and buttons above
    // keep their heights.
    EXPECT_EQ(dialog->GraphPage()->geometry(), QRect(0, pageY, 700, 500 - pageY));
    dialog->SwitchPage(2);
    // This page was hidden during the resize, so it must have the new size by the time it is
    // switched to.
    EXPECT_EQ(dialog->CalculatorPage()->geometry(), QRect(0, pageY, 700, 500 - pageY));
    // Escape does not end the program.
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    // QDialog's own handling of Escape is reject(), which would hide the window.
    EXPECT_TRUE(dialog->isVisible());
}

// A calculator page that keeps Ctrl+N for itself.
class KeyPage : public WindowClassesInterface::CMainTab3 {
public:
    // Returning true keeps the event from going further. That is done for every kind of key event
    // of Ctrl+N, but only KeyPress is counted, so one stroke counts once even if other events come
    // with it. The modifiers must match exactly: Ctrl+Shift+N is let through.
    bool PreTranslateMessage(QObject*, QEvent* event) override {
        auto* key = dynamic_cast<QKeyEvent*>(event);
        if (!key || key->key() != Qt::Key_N || key->modifiers() != Qt::ControlModifier) return false;
        if (event->type() == QEvent::KeyPress) ++keyPresses;
        return true;
    }
    int keyPresses = 0;
};

// The main window with its calculator page replaced by a KeyPage. A virtual call made in the base
// constructor would not reach the override, so this works only as long as the page is made after
// construction.
class KeyDialog : public CTervalonDlg {
public:
    // Null until the page has been made. It is a second way to reach the page and is not deleted
    // here.
    KeyPage* keyPage = nullptr;

protected:
    WindowClassesInterface::CMainTab3* NewCalculatorPage() override { return keyPage = new KeyPage; }
};

TEST_F(MainDialogTest, TheShownPageGetsItsKeysBeforeTheAccelerators) {
    // Starts the application only, without the usual window, because this test supplies its own
    // dialog class. The fixture's pointer then owns that dialog.
    ASSERT_TRUE(StartApp());
    auto* keyDialog = new KeyDialog;
    dialog.reset(keyDialog);
    keyDialog->Create();
    keyDialog->show();
    // Waits for an active window, not merely an exposed one, as Qt's shortcuts work in the active
    // window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(keyDialog));
    QSignalSpy newCommand(keyDialog->Command(cmd::New), &QAction::triggered);
    QSignalSpy runCommand(keyDialog->Command(cmd::Run), &QAction::triggered);

    // The scripts page is shown: Ctrl+N is the accelerator of New.
    keyDialog->SwitchPage(0);
    QTest::keyClick(keyDialog->PageButton(0), Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(newCommand.count(), 1);

    // The calculator page is shown and keeps Ctrl+N: no command, the page
    // gets the key; other accelerators still work.
    keyDialog->SwitchPage(2);
    keyDialog->keyPage->setFocus();
    QTest::keyClick(keyDialog->keyPage, Qt::Key_N, Qt::ControlModifier);
    // Still the one trigger from the scripts page; the second Ctrl+N must add none.
    EXPECT_EQ(newCommand.count(), 1);
    EXPECT_EQ(keyDialog->keyPage->keyPresses, 1);
    // F5 can trigger Run only while that action is enabled. The first Ctrl+N saw to this by
    // opening a tab.
    QTest::keyClick(keyDialog->keyPage, Qt::Key_F5);
    EXPECT_EQ(runCommand.count(), 1);
}

TEST_F(MainDialogTest, EngineMessagesReachTheDialog) {
    ASSERT_NE(MakeDialog(), nullptr);
    tv::app::InstallQtBridges();
    // The registry holds an untyped pointer. The dialog is cast to QWidget before void because a
    // base part may lie at another address than the whole object, and the comparison is of bare
    // addresses.
    EXPECT_EQ(tv::platform::GetWindowRegistry().Find(dialog->WindowId(), tv::platform::WindowKind::MainWindow),
              static_cast<void*>(static_cast<QWidget*>(dialog.get())));
    // Without a tab Run would stay disabled even in the idle state, and the wait below would run
    // out.
    dialog->OnCommand(cmd::New);
    dialog->SetRunningMenuState();
    // The run's end makes the window idle.
    EXPECT_TRUE(tv::platform::PostToWindow(dialog->WindowId(),
                                           tv::platform::Message::Plain(tv::platform::kMsgRunFinishedMain)));
    // A posted message is handled only when the event loop turns, so the result has to be waited
    // for. The message sent below gives its answer, 1, as the return value of the call.
    ASSERT_TRUE(tvtest::WaitUntil([&] { return Enabled(cmd::Run); }));
    EXPECT_FALSE(Enabled(cmd::Stop));
    EXPECT_EQ(tv::platform::SendToWindow(dialog->WindowId(),
                                         tv::platform::Message::With(tv::platform::kMsgVariableValue,
                                                                     tv::platform::VariableValuePayload{"x", "1"})),
              1);
}

TEST_F(MainDialogTest, UndoAndRedoFollowTheActiveEditor) {
    ASSERT_NE(MakeDialog(), nullptr);
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    CListOpenFilesDlg* pane = dialog->ScriptsPage()->OpenFiles();
    ASSERT_NE(pane, nullptr);
    EXPECT_TRUE(dialog->ScriptsPage()->isAncestorOf(pane));
    pane->AddFile(QStringLiteral("file1.tvnscr"));
    pane->ActiveEditor()->setFocus();
    QTest::keyClicks(pane->ActiveEditor(), QStringLiteral("x = 1;"));
    ASSERT_TRUE(tvtest::WaitUntil([&] { return Enabled(cmd::Undo) && !Enabled(cmd::Redo); }));
    // Calls the editor itself and not the Undo command, so Redo can become enabled only by the
    // window following the editor's state.
    pane->ActiveEditor()->Undo();
    ASSERT_TRUE(tvtest::WaitUntil([&] { return Enabled(cmd::Redo); }));
    // The tool-bar buttons follow.
    EXPECT_TRUE(dialog->ToolBar()->widgetForAction(dialog->Command(cmd::Redo))->isEnabled());
}

TEST_F(MainDialogTest, RecentFilesAreShownAtStart) {
    std::filesystem::create_directories(tv::platform::UserDataFolder());
    // Written before the dialog is made, because the list is read at its start. The names are
    // separated by CR LF and the last has no line end, which must neither lose it nor add an empty
    // entry.
    tvtest::WriteFileBytes(CTervalonDlg::RecentFilesPath(), "/home/u/one.tvnscr\r\n/home/u/two.tvnscr");
    ASSERT_NE(MakeDialog(), nullptr);
    const QList<QAction*> items = dialog->RecentFilesMenu()->actions();
    // Exactly two: the disabled placeholder of an empty list must be gone.
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->text(), QStringLiteral("/home/u/one.tvnscr"));
    EXPECT_TRUE(items[0]->isEnabled());
    // Ids count up from FirstRecentFile in the order of the file's lines.
    EXPECT_EQ(items[1]->data().toInt(), cmd::FirstRecentFile + 1);
    EXPECT_EQ(dialog->RecentFilesMenu()->title(), QStringLiteral("&Recent files"));
}

TEST_F(MainDialogTest, TheMainWindowIsAHeapOwnerMadeByTheProgramsAllocator) {
    ASSERT_TRUE(StartApp());
    // Values that differ from those after a reset, so that the change to 1 and 0 shows the
    // constructor did it.
    CXAllocator::s_classPool = 5;
    CXAllocator::s_classPoolValue = 3;
    auto* made = new CTervalonDlg;
    // Construction of an allocator-aware object resets the class pool.
    EXPECT_EQ(CXAllocator::s_classPool.load(), 1);
    EXPECT_EQ(CXAllocator::s_classPoolValue.load(), 0);
    EXPECT_NE(BlockBackend(made), -1);
    EXPECT_FALSE(made->HasHeap());
    // metaObject() names the nearest class that has its own Q_OBJECT, so this chain also breaks if
    // the class in between loses that macro.
    EXPECT_STREQ(made->metaObject()->superClass()->className(), "CXAllocatorDialog");
    EXPECT_STREQ(made->metaObject()->superClass()->superClass()->className(), "QDialog");
    // The fixture does not own this object, so it is deleted here, without Create() ever having
    // been called.
    delete made;
}

TEST_F(MainDialogTest, ClosingWhileAScriptRunsEndsWithinTheBound) {
    ASSERT_NE(MakeDialog(), nullptr);
    tv::app::InstallQtBridges();
    dialog->show();
    auto task = std::make_unique<ScriptRunTask>();
    // The loop has no end of its own, so the run can finish only by being stopped.
    task->text = u"x = 0;\nwhile (1) {\n  x = x + 1;\n}\n";
    task->mainWindow = dialog->WindowId();
    task->scriptDirectory = "/tmp/";
    ASSERT_EQ(StartScriptRun(std::move(task)), RunStart::Started);
    ASSERT_TRUE(ScriptRunActive());

    // The window stops the endless run and waits for it at most its bound;
    // the loop ends at its next statement.
    const auto start = std::chrono::steady_clock::now();
    // The measured time covers both calls, so the bound holds for the shutdown as a whole,
    // whichever of them does the waiting.
    dialog->close();
    dialog->OnDestroy();
    const auto took = std::chrono::steady_clock::now() - start;
    // The extra allowance is for a slow machine; the window's own limit is kShutdownWaitMs.
    EXPECT_LT(took, std::chrono::milliseconds(CTervalonDlg::kShutdownWaitMs) + tvtest::kGenerousWait);
    EXPECT_TRUE(dialog->WorkersEnded());
    EXPECT_FALSE(ScriptRunActive());
    EXPECT_TRUE(tv::platform::WindowShutdownBegun());
}

TEST_F(MainDialogTest, SettingsAndLanguagesCommandsRunTheirDialogs) {
    // Must be written before the dialog is made: it starts with the version check off, which is
    // why there is no timer yet.
    tvtest::WriteOptions({{"UpdateVersionInfo", "0"}});
    ASSERT_NE(MakeDialog(), nullptr);
    dialog->show();
    EXPECT_EQ(dialog->VersionTimer(), nullptr);

    // Settings: OK with the version check switched on arms its timer for a
    // first check in a minute.
    {
        // The watch has to exist before the command is given. OnCommand does not return while the
        // settings dialog is open, so only the watch's function can press its buttons. Controls
        // are found by object names that are numbers; "1" is OK.
        tvtest::ModalWatch watch(QString(), [](QWidget& settings) {
            settings.findChild<QCheckBox*>(QStringLiteral("1193"))->setChecked(true);
            settings.findChild<QPushButton*>(QStringLiteral("1"))->click();
        });
        dialog->OnCommand(cmd::Settings);
        ASSERT_TRUE(watch.Acted());
    }
    EXPECT_TRUE(AppOptions().UpdateVersionInfo);
    ASSERT_NE(dialog->VersionTimer(), nullptr);
    EXPECT_TRUE(dialog->VersionTimer()->isActive());
    EXPECT_EQ(dialog->VersionTimer()->interval(), 60000);

    // Languages: Cancel keeps the window; a new language confirmed starts
    // the program again and ends this window.
    {
        tvtest::ModalWatch watch(QString(), [](QWidget& languages) {
            languages.findChild<QPushButton*>(QStringLiteral("2"))->click();
        });
        dialog->OnCommand(cmd::Languages);
        ASSERT_TRUE(watch.Acted());
    }
    EXPECT_TRUE(dialog->isVisible());

    tvtest::TempDir folder;
    const std::filesystem::path marker = folder.path() / "restarted";
    const std::filesystem::path program = folder.path() / "tervalon";
    // The program to be started again is a small shell script that creates the marker file, so the
    // marker's existence proves the restart took place.
    tvtest::WriteFileBytes(program, "#!/bin/sh\ntouch '" + marker.string() + "'\n");
    // Gives the script its execute permission, without which it could not be started.
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    app->m_pszModuleFileName = program;
    tvtest::ModalWatch watch = tvtest::WhenModal<CLanguageDlg>([this](CLanguageDlg& languages) {
        QListWidget* list = languages.Languages();
        ASSERT_GE(list->count(), 2);
        // Picks a row other than the current one, since only a changed language leads to a
        // restart: from row 0 it goes to 1, from any other to 0. The count checked above makes row
        // 1 exist.
        list->setCurrentRow(list->currentRow() == 0 ? 1 : 0);
        // Set before OK is pressed, as the question about the restart comes up inside that call.
        boxes.SetAnswer(tv::platform::mb::IdYes);
        languages.OnButtonOK();
    });
    dialog->OnCommand(cmd::Languages);
    EXPECT_TRUE(watch.Acted());
    // Takes the Yes back, so that no later message box is answered with it.
    boxes.SetAnswer(0);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), IDOK);
    // The started program runs as a separate process, so its file may appear some time after the
    // window has closed.
    EXPECT_TRUE(tvtest::WaitUntil([&] { return std::filesystem::exists(marker); }));
}

// The window as a person sees it, with its menus opened beside it.
void SaveWindowGrab(CTervalonDlg& window, const QString& name) {
    window.resize(1000, 640);
    window.show();
    // A failed assertion leaves only this function; the calling test carries on with its next
    // line.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::processEvents();
    const QPixmap main = window.grab();
    std::vector<QPixmap> menus;
    int menusWidth = 0, menusHeight = 0;
    for (int m = 0; m < 5; ++m) {
        QMenu* menu = window.TopMenu(m);
        // The menus are grabbed without ever being opened, so they must be given their proper size
        // first.
        menu->adjustSize();
        menus.push_back(menu->grab());
        menusWidth += menus.back().width() + 10;
        menusHeight = std::max(menusHeight, menus.back().height());
    }
    QPixmap recent;
    window.RecentFilesMenu()->adjustSize();
    recent = window.RecentFilesMenu()->grab();
    // Wide enough for the window or the row of menus, whichever is wider. With five menus of 150
    // and a recent list of 200 the row needs 5 * 160 + 210 = 1010 pixels, more than the window's
    // 1000.
    QImage sheet(std::max(main.width(), menusWidth + recent.width() + 10), main.height() + menusHeight + 20,
                 QImage::Format_ARGB32);
    // A QImage made from a size starts with undefined pixels, so the parts no picture covers must
    // be filled.
    sheet.fill(QColor(200, 200, 200));
    QPainter painter(&sheet);
    painter.drawPixmap(0, 0, main);
    int x = 0;
    for (const QPixmap& menu : menus) {
        painter.drawPixmap(x, main.height() + 10, menu);
        x += menu.width() + 10;
    }
    painter.drawPixmap(x, main.height() + 10, recent);
    // Painting has to be finished before the image is read for the label.
    painter.end();
    // SaveScreenshot takes a widget, so the finished sheet is put into a label of the same size.
    QLabel holder;
    holder.setPixmap(QPixmap::fromImage(sheet));
    holder.resize(sheet.size());
    tvtest::SaveScreenshot(holder, name);
}

TEST_F(MainDialogTest, GrabsInEnglishAndRussian) {
    std::filesystem::create_directories(tv::platform::UserDataFolder());
    // The second name has an ampersand, which Qt reads in a menu text as the mark of a shortcut
    // letter; the grab shows how such a name comes out.
    tvtest::WriteFileBytes(CTervalonDlg::RecentFilesPath(), "/home/user/scripts/primes.tvnscr\r\n/home/user/scripts/graphs & tables.tvnscr");
    ASSERT_NE(MakeDialog(), nullptr);
    const int tab = dialog->ScriptsPage()->OpenFiles()->AddFile(QStringLiteral("file1.tvnscr"));
    dialog->ScriptsPage()->OpenFiles()->SetFileText(
        QStringLiteral("// sum of squares\r\ns = 0;\r\nfor (i = 1; i <= 10; i = i + 1) {\r\n  s = s + i * i;\r\n}\r\n"
                       "print(\"sum: \", s);\r\n"),
        tab);
    SaveWindowGrab(*dialog, QStringLiteral("main_window_en"));
    EXPECT_EQ(dialog->TopMenu(0)->title(), QStringLiteral("&File"));
    EXPECT_EQ(dialog->PageButton(2)->text(), QStringLiteral("Calculation"));
    // A disabled button shows its grey image.
    const QIcon stop = dialog->Command(cmd::Stop)->icon();
    EXPECT_NE(stop.pixmap(16, QIcon::Disabled).toImage(), stop.pixmap(16, QIcon::Normal).toImage());
    // The English window goes before the language changes; the Russian one is built anew and takes
    // its texts from the start.
    dialog.reset();

    CLanguageItem russian;
    // Asserted before the switch, so a file that fails to load ends the test with the
    // application's languages untouched.
    ASSERT_TRUE(russian.Load(tv::platform::ProgramDataFolder() / "Languages" / "russian.xml"));
    SetAppLanguages(&russian, app->m_pDefLanguage);
    dialog.reset(new CTervalonDlg);
    dialog->Create();
    SaveWindowGrab(*dialog, QStringLiteral("main_window_ru"));
    EXPECT_EQ(dialog->TopMenu(0)->title(), QStringLiteral("&Файл"));
    EXPECT_EQ(dialog->PageButton(0)->text(), QStringLiteral("Скрипты"));
    EXPECT_EQ(dialog->Command(cmd::Run)->toolTip(), QStringLiteral("Запустить выполнение (F5)"));
    // The window is destroyed first, then the languages are put back, and last the local language
    // object goes, so nothing is left using it.
    dialog.reset();
    SetAppLanguages(app->m_pLanguage, app->m_pDefLanguage);
}

}  // namespace
