// CTervalonDlg: the program's main window. A dialog with the menu, the tool
// bar, three page buttons and the page host of its three pages (scripts,
// graph, calculator). This file holds the window itself: its members, its
// initialisation, the language texts of its menu, tool bar and buttons,
// the command states, the layout, the routing of key and mouse events and
// the shutdown.
//
// How other parts plug in:
//  - Pages: ScriptsPage() (CMainTab1, with the open-files pane,
//    CMainTab1::OpenFiles()), GraphPage() (CMainTab2), CalculatorPage()
//    (CMainTab3). The shown page gets the key and mouse events of its own
//    windows first (MainPage::PreTranslateMessage) and is laid out on
//    every resize (MainPage::Layout).
//  - Commands: every command is a QAction named by its id (Command(id));
//    OnCommand routes it to its handler. The handlers of the file, run and
//    other commands live in tervalondlg_file.cpp, tervalondlg_run.cpp and
//    tervalondlg_other.cpp.
//  - Engine messages: the dialog is registered as a window (WindowId());
//    messages sent or posted to it arrive in OnEngineMessage.
#pragma once

#include <QFont>
#include <QPointer>
#include <QString>

#include <array>
#include <filesystem>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "app/cxallocatordialog.h"
#include "settings/ui/dialogpagehost.h"
#include "app/recentfiles.h"
#include "platform/appmessages.h"
#include "platform/messaging.h"
#include "settings/langwindow.h"

class QAction;
class QMenu;
class QMenuBar;
class QPushButton;
class QTimer;
class QToolBar;

namespace WindowClassesInterface {

class CMainTab1;
class CMainTab2;
class CMainTab3;
class FindReplaceCommands;
class HelpWindow;
class MainPage;
class ScriptFileCommands;
class ScriptPrintCommand;

class CTervalonDlg : public CXAllocatorDialog, public LangWindow, public LangTextTarget {
    Q_OBJECT
public:
    // Dialog template, menu, icon and tool-bar resources of the window.
    static constexpr int kTemplateId = 102;
    static constexpr int kMenuId = 129;
    static constexpr int kIconId = 128;
    static constexpr int kToolbarId = 173;
    static constexpr int kMenuIconsId = 1052;
    static constexpr int kToolbarControlId = 0xE800;
    // Version check period (timer 1): three hours.
    static constexpr int kVersionTimerMs = 10800000;
    // How long closing waits in all for the script worker, the calculation
    // pool and the graph threads. A stop request is honoured at the next
    // statement or kernel step, so this is ample; past it the process ends
    // without waiting longer.
    static constexpr int64_t kShutdownWaitMs = 5000;

    explicit CTervalonDlg(QWidget* parent = nullptr);
    ~CTervalonDlg() override;

    // Creates the tool bar and the page host, then runs the dialog until it
    // ends; the wait for the worker threads follows (OnDestroy).
    int DoModal() override;
    bool OnInitDialog() override;

    // The texts of the page buttons, the menus and the tool tips.
    void LoadLanguage();
    // Images of the tool bar's buttons (normal and disabled) from the
    // program's resources; false when an image is missing.
    bool LoadToolbarImages(QToolBar* toolbar, int bitmapId, int depth, int imageSize);
    // The command whose button gets tool tip i.
    static int ToolbarCommandId(int i);
    // Gives the next tool-bar button (separators skipped) its tip.
    void AddToolTip(const std::u16string& text, int commandId);

    // Command states. Run is offered by the idle and paused states, and
    // only while a tab exists.
    void SetIdleMenuState();
    void SetRunningMenuState();
    void SetPausedMenuState();
    void EnableSave();
    void DisableSave();
    // The commands on a tab (the Save commands, Close, Close all, Print,
    // Run, Cut, Copy, Paste, Find, Replace and Font) are offered exactly
    // while a tab exists: closing the last tab turns them off as they are
    // at start-up.
    void UpdateFileCommandStates();

    // Shows page i (0 scripts, 1 graph, 2 calculator) and ticks its button.
    void SwitchPage(int i);
    // The script tab step tabs on from the active one (1 the next, -1 the
    // previous, round the ends) comes to the front with its editor, on the
    // scripts page (the keys Ctrl+Tab, Ctrl+Page Down; Ctrl+Shift+Tab,
    // Ctrl+Page Up). Nothing without tabs.
    void SwitchScriptTab(int step);
    // Lays the window out; 0 x 0 takes the window's size.
    void OnSize(int type, int width, int height);
    // The least size at which the menus, the tool bar, the page buttons,
    // the editors and the monitor all keep room (set after the texts,
    // whose widths it depends on).
    void UpdateMinimumSize();
    // The routing of key and mouse events (see the .cpp); true: consumed.
    bool PreTranslateMessage(QObject* target, QEvent* event);
    // Routes a command to its handler (recent files first).
    bool OnCommand(int id);
    // The program's messages to the main window.
    intptr_t OnEngineMessage(const tv::platform::Message& message);
    intptr_t OnUpdateUndoRedo();
    // The close button: the graph threads are told to leave, the dialog ends
    // with IDCANCEL.
    void OnClose();
    // After the dialog ended: begins window shutdown, stops a running script
    // and waits, bounded, for the script worker and the graph threads (the
    // application then ends the engine with its pool).
    void OnDestroy();
    // False when a thread was still running when the wait gave up.
    bool WorkersEnded() const { return workersEnded_; }

    void SetControlText(int controlId, const std::u16string& text) override;

    // ---- parts -------------------------------------------------------------------------
    QAction* Command(int id) const;
    QMenuBar* MenuBar() const { return menuBar_; }
    // Top-level menu by position (0 File, 1 Edit, 2 View, 3 Service, 4 Help).
    QMenu* TopMenu(int position) const;
    QMenu* RecentFilesMenu() const { return recentMenu_; }
    QToolBar* ToolBar() const { return toolBar_; }
    QPushButton* PageButton(int i) const;
    DialogPageHost* PageHost() const { return pageHost_.get(); }
    CMainTab1* ScriptsPage() const { return tab1_; }
    CMainTab2* GraphPage() const { return tab2_; }
    CMainTab3* CalculatorPage() const { return tab3_; }
    MainPage* CurrentPage() const;
    RecentFilesList& RecentFiles() { return recentFiles_; }
    // The file, find and replace, and print commands over the scripts page's
    // open-files pane (null before the initialisation).
    ScriptFileCommands* FileCommands() const { return files_.get(); }
    FindReplaceCommands* FindReplace() const { return findReplace_.get(); }
    ScriptPrintCommand* PrintCommand() const { return print_.get(); }
    tv::platform::WindowId WindowId() const { return windowId_; }
    const QString& Caption() const { return caption_; }
    // The window title: the active tab's file name, " - " and the caption;
    // the caption alone without tabs.
    void UpdateTitle();
    // Puts the caret at the start of script line (from 1, as the gutter
    // numbers it) and gives that editor the focus: in the tab of the last
    // run when file is empty (nothing once that tab is closed), else in
    // the tab of that included file, which is opened when no tab holds it
    // (nothing when it is no regular file).
    void GoToScriptLine(int line, const QString& file = QString());
    bool Initialised() const { return initialised_; }
    // The version-check timer (null while the check is off).
    QTimer* VersionTimer() const { return versionTimer_; }
    // Where the recent-files list is kept.
    static std::filesystem::path RecentFilesPath();

    // Windows that scripts create see every key and mouse event after the
    // dialog (their answers are ignored); the script-window part installs
    // this once.
    using ScriptWindowsFilter = std::function<void(QObject* target, QEvent* event)>;
    static void SetScriptWindowsFilter(ScriptWindowsFilter filter);

    // ---- command handlers ----------------------------------------------------------------
    // File commands and find / replace (tervalondlg_file.cpp).
    void OnMenuNew();
    void OnMenuOpen(const std::u16string& path = {});
    void OnMenuSave();
    void OnMenuSaveAs();
    void OnMenuSaveAll();
    void OnMenuClose();
    void OnMenuCloseAll();
    void OnMenuPrint();
    void OpenRecentFile(int index);
    void OnMenuFind();
    void OnMenuReplace();
    intptr_t OnFindReplaceMessage(const tv::platform::Message& message);
    // Before the program ends: false when the user keeps it running (the
    // question about unsaved scripts was cancelled or a save failed).
    bool QueryEndSession();
    // Running a script (tervalondlg_run.cpp).
    void OnMenuStart();
    void OnMenuPause();
    void OnMenuStop();
    intptr_t OnRunFinished();
    intptr_t OnVariableValue(const tv::platform::VariableValuePayload* value);
    intptr_t OnOutputText(const tv::platform::OutputTextPayload* text);
    // The other commands (tervalondlg_other.cpp).
    void OnMenuExit();
    void OnMenuUndo();
    void OnMenuRedo();
    void OnMenuCut();
    void OnMenuCopy();
    void OnMenuPaste();
    void OnMenuFont();
    void OnMenuGraphScale();
    void OnMenuSettings();
    void OnMenuPerformanceTest();
    void OnMenuGraphConstructor();
    void OnMenuDatabaseList();
    void OnMenuLanguages();
    void OnMenuHelp();
    void OnMenuWhatsNew();
    // The window of the help and what's-new documents (made on first use).
    HelpWindow* Help();
    HelpWindow* HelpWindowIfMade() const;
    void OnMenuAbout();
    void OnMenuCopyVariable();
    void OnMenuCopyValue();
    void OnMenuCopyBlock();
    void OnTimer(int id);
    // Puts a text on the clipboard.
    void CopyTextToClipboard(const QString& text);
    // The font dialog of the Font command (tests answer it themselves).
    using FontChooser = std::function<QFont(QWidget* owner, const QFont& initial, bool* ok)>;
    void SetFontChooser(FontChooser chooser) { fontChooser_ = std::move(chooser); }
    // Whether the version prompt was declined in this run, a check is under way.
    bool VersionPromptDeclined() const { return versionPromptDeclined_; }
    bool VersionCheckPending() const { return versionCheckPending_; }

protected:
    // The three pages, made by the initialisation.
    virtual CMainTab1* NewScriptsPage();
    virtual CMainTab2* NewGraphPage();
    virtual CMainTab3* NewCalculatorPage();

    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void done(int result) override;

private:
    void Trace(const char* line) const;
    bool CreateToolBar();
    void BuildMenus();
    QAction* MakeCommand(int id, const QString& text);
    void ApplyAccelerators();
    // The keys of a tabbed editor besides the accelerators: the next and
    // the previous script tab, and Close (Ctrl+W, Ctrl+F4).
    void AddTabKeys();
    void SetMenuIcons();
    void SizePageButtons();
    // OnInitDialog's steps: the buttons that switch the pages; the three
    // pages in their host; the Undo and Redo commands kept to the
    // editors' state; the scripts of a restart and of the command line.
    void CreatePageButtons();
    void CreatePages();
    void FollowUndoRedoState();
    void OpenStartupScripts();
    // Makes the file, find and replace, and print commands over the pane.
    void CreateFileCommands();

    QMenuBar* menuBar_ = nullptr;
    QToolBar* toolBar_ = nullptr;
    QMenu* recentMenu_ = nullptr;
    std::array<QMenu*, 5> topMenus_{};
    std::map<int, QAction*> commands_;
    RecentFilesList recentFiles_;
    std::array<QPushButton*, 3> pageButtons_{};
    std::u16string pathToOpen_;
    QString caption_;
    CMainTab1* tab1_ = nullptr;
    CMainTab2* tab2_ = nullptr;
    CMainTab3* tab3_ = nullptr;
    bool initialised_ = false;
    std::unique_ptr<DialogPageHost> pageHost_;
    std::unique_ptr<ScriptFileCommands> files_;
    std::unique_ptr<FindReplaceCommands> findReplace_;
    std::unique_ptr<ScriptPrintCommand> print_;
    QPointer<HelpWindow> helpWindow_;
    QTimer* versionTimer_ = nullptr;
    FontChooser fontChooser_;
    bool versionPromptDeclined_ = false;
    bool versionCheckPending_ = false;
    int toolTipPosition_ = 0;
    tv::platform::WindowId windowId_ = 0;
    // Run as the run's state offers it (idle, paused), before the tabs
    // are asked.
    bool runOffered_ = true;
    bool filterInstalled_ = false;
    bool ended_ = false;
    bool destroyed_ = false;
    bool workersEnded_ = true;
};

}  // namespace WindowClassesInterface
