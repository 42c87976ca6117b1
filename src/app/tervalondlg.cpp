// The main window: construction, initialisation, texts, command states,
// layout, event routing and shutdown.
#include "app/tervalondlg.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QShowEvent>
#include <QSplitter>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <cstdio>
#include <mutex>

#include "app/commandids.h"
#include "app/editor/openfilespane.h"
#include "app/files/scriptfiles.h"
#include "app/find/findreplace.h"
#include "app/maintab1.h"
#include "app/monitor/executionmonitor.h"
#include "app/maintab2.h"
#include "app/maintab3.h"
#include "app/print/printcommand.h"
#include "app/qtbridges.h"
#include "app/run/runcontroller.h"
#include "app/skippeddatabases.h"
#include "app/tervalonapp.h"
#include "app/toolbarimages.h"
#include "foundation/cxallocator.h"
#include "foundation/errortryinfo.h"
#include "funclib/xfunclib.h"
#include "platform/paths.h"
#include "platform/threads.h"
#include "platform/windowthread.h"
#include "script/scriptrun.h"
#include "settings/damagedfilemessage.h"
#include "settings/optionscontainer.h"

namespace WindowClassesInterface {

namespace cmd = tv::app::cmd;

namespace {

// Guards g_scriptWindowsFilter. PreTranslateMessage copies the filter under this lock and calls
// the copy after letting it go, so a filter may itself call SetScriptWindowsFilter without locking
// the mutex twice.
std::mutex g_filterMutex;
CTervalonDlg::ScriptWindowsFilter g_scriptWindowsFilter;

QString Qt16(const std::u16string& text) { return QString::fromStdU16String(text); }

// Picks the events that eventFilter hands to PreTranslateMessage. ShortcutOverride belongs to them
// because Qt sends it before it tries a shortcut: it is the moment at which a page can keep a key
// that would otherwise run a command.
bool IsRoutedInput(QEvent::Type type) {
    switch (type) {
        case QEvent::ShortcutOverride:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
            return true;
        default:
            return false;
    }
}

// Menu items of the built-in menu (texts of the menu resource), in order;
// 0 is a separator, -1 the recent-files popup.
struct MenuItem {
    int id;
    const char16_t* text;
};

// BuildMenus asks for the menus 0 to 4, in the order of kTopMenuTexts; another number gives the
// empty list. The tables are built once, on the first call, and the texts in them show until
// LoadLanguage puts the language's own in their place.
const std::vector<MenuItem>& MenuItems(int menu) {
    static const std::vector<MenuItem> file = {
        {cmd::New, u"Новый\tCtrl+N"},       {cmd::Open, u"Открыть\tCtrl+O"},
        {cmd::Save, u"Сохранить\tCtrl+S"},  {cmd::SaveAs, u"Сохранить как..."},
        {cmd::SaveAll, u"Сохранить все"},   {cmd::Close, u"Закрыть"},
        {cmd::CloseAll, u"Закрыть все"},    {0, nullptr},
        {-1, u"Используемые файлы"},        {0, nullptr},
        {cmd::Print, u"Печать\tCtrl + P"},  {0, nullptr},
        {cmd::Exit, u"Выход"}};
    static const std::vector<MenuItem> edit = {
        {cmd::Undo, u"Отменить\tCtrl+Z"},  {cmd::Redo, u"Повторить\tCtrl+Y"},  {0, nullptr},
        {cmd::Cut, u"Вырезать\tCtrl+X"},   {cmd::Copy, u"Копировать\tCtrl+C"}, {cmd::Paste, u"Вставить\tCtrl+V"},
        {0, nullptr},                       {cmd::Find, u"Найти\tCtrl+F"},      {cmd::Replace, u"Заменить\tCtrl+H"}};
    static const std::vector<MenuItem> view = {{cmd::Font, u"Шрифт\tCtrl+I"},
                                               {cmd::GraphScale, u"Изменить масштаб графика"}};
    static const std::vector<MenuItem> service = {
        {cmd::Run, u"Запустить выполнение\tF5"},
        {cmd::Pause, u"Приостановить выполнение"},
        {cmd::Stop, u"Остановить выполнение\tF6"},
        {0, nullptr},
        {cmd::Settings, u"Настройки\tCtrl+T"},
        {cmd::PerformanceTest, u"Тест производительности"},
        {cmd::DatabaseList, u"Список баз данных"},
        {0, nullptr},
        {cmd::GraphConstructor, u"Конструктор графиков"},
        {cmd::Languages, u"Languages"}};
    static const std::vector<MenuItem> help = {{cmd::Help, u"Вызов Справки"},
                                               {cmd::WhatsNew, u"Что нового..."},
                                               {cmd::About, u"О программе...\tCtrl+F1"}};
    static const std::vector<MenuItem> none;
    switch (menu) {
        case 0: return file;
        case 1: return edit;
        case 2: return view;
        case 3: return service;
        case 4: return help;
        default: return none;
    }
}

// Top-level menu captions of the menu resource.
constexpr const char16_t* kTopMenuTexts[5] = {u"Файл", u"Правка", u"Вид", u"Сервис", u"Справка"};

// Language texts of the menu list -> command ids (item captions).
struct MenuText {
    int text;
    int id;
};
// Text 0 is missing here because it holds the titles of the top menus, and 5 because it names the
// popup; LoadLanguage sets both apart. The item of FirstRecentFile is made without MakeCommand, so
// its text arrives through the search of recentMenu_ in Command.
constexpr MenuText kMenuTexts[] = {
    // File
    {1, cmd::New}, {2, cmd::Open}, {3, cmd::Save}, {4, cmd::SaveAs}, {26, cmd::Print}, {7, cmd::Exit},
    {30, cmd::SaveAll}, {31, cmd::Close}, {32, cmd::CloseAll},
    // recent-files popup
    {6, cmd::FirstRecentFile},
    // Edit
    {8, cmd::Undo}, {9, cmd::Redo}, {10, cmd::Cut}, {11, cmd::Copy}, {12, cmd::Paste}, {13, cmd::Find},
    {14, cmd::Replace},
    // View
    {15, cmd::Font}, {27, cmd::GraphScale},
    // Service
    {16, cmd::Run}, {24, cmd::Pause}, {17, cmd::Stop}, {18, cmd::Settings}, {36, cmd::PerformanceTest},
    {37, cmd::DatabaseList}, {19, cmd::GraphConstructor}, {20, cmd::Languages},
    // Help
    {21, cmd::Help}, {28, cmd::WhatsNew}, {22, cmd::About}};
// The text of the recent-files popup itself.
constexpr int kRecentPopupText = 5;
constexpr int kRecentPopupPosition = 8;

// Commands that carry an image beside their menu item (tool bar 1052).
constexpr int kMenuIconCommands[] = {cmd::New,   cmd::Open,  cmd::Save,  cmd::Undo,    cmd::Redo,
                                     cmd::Cut,   cmd::Copy,  cmd::Paste, cmd::Run,     cmd::Pause,
                                     cmd::Stop,  cmd::Replace, cmd::Settings};

}  // namespace

// ---- construction ----------------------------------------------------------------------------

CTervalonDlg::CTervalonDlg(QWidget* parent) : CXAllocatorDialog(parent), LangWindow() {
    // Only the bare window is made here. The tool bar and the page host follow in DoModal, the
    // menus, buttons and pages in OnInitDialog, so code that may run in between has to expect null
    // members.
    setObjectName(QString::number(kTemplateId));
    setWindowTitle(QStringLiteral("Tervalon"));
    setWindowIcon(tv::app::ProgramIcon());
    setWindowFlags(Qt::Window | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(false);
    resize(1000, 720);
    windowId_ = tv::app::RegisterWindow(this, tv::platform::WindowKind::MainWindow);
    Trace("MainDlg: Construct");
}

// After DoModal the shutdown has already run and destroyed_ skips it. The application's pointers
// are cleared only while they name this dialog, so that one dialog going away does not take the
// entry of another. qApp is null once the application object is gone, hence the test before the
// filter is removed.
CTervalonDlg::~CTervalonDlg() {
    if (!destroyed_) OnDestroy();
    if (filterInstalled_ && qApp) qApp->removeEventFilter(this);
    tv::app::UnregisterWindow(windowId_);
    if (CTervalonApp* app = GetTervalonApp(); app && app->m_pMainDlg == this) {
        app->m_pMainDlg = nullptr;
        app->m_pOutputWnd = nullptr;
    }
}

// The application object is called whatever the option says, since it tests OutputErrors itself
// and tells its step observer in either case. Without that object the option has to be tested
// here.
void CTervalonDlg::Trace(const char* line) const {
    if (CTervalonApp* app = GetTervalonApp()) app->Trace(line);
    else if (AppOptions().OutputErrors) g_ErrorTryInfo.AddLine(line);
}

// Replaces the filter for the whole process, not for one dialog. An empty function takes it out,
// as PreTranslateMessage tests the copy before it calls it.
void CTervalonDlg::SetScriptWindowsFilter(ScriptWindowsFilter filter) {
    std::lock_guard<std::mutex> lock(g_filterMutex);
    g_scriptWindowsFilter = std::move(filter);
}

std::filesystem::path CTervalonDlg::RecentFilesPath() { return tv::platform::UserDataFolder() / "recents.lst"; }

// Makes the tool bar and the page host before the dialog runs; OnInitDialog and CreatePages keep
// what they find and make only what is absent. OnDestroy comes before the return, so the caller
// can ask WorkersEnded as soon as it has the answer and then delete the dialog.
int CTervalonDlg::DoModal() {
    if (!toolBar_) {
        toolBar_ = new QToolBar(this);
        toolBar_->setObjectName(QString::number(kToolbarControlId));
    }
    if (!pageHost_) pageHost_ = std::make_unique<DialogPageHost>();
    const int answer = CXAllocatorDialog::DoModal();
    OnDestroy();
    return answer;
}

// One action serves an id in the menu and on the tool bar, so its text, icon, shortcut and enabled
// state are set once for both. A second call with the same id would replace the entry in commands_
// while the first action stayed connected; CreateToolBar therefore asks Command first.
QAction* CTervalonDlg::MakeCommand(int id, const QString& text) {
    auto* action = new QAction(text, this);
    action->setObjectName(QString::number(id));
    action->setData(id);
    connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
    commands_[id] = action;
    addAction(action);  // the shortcuts work anywhere in the window
    return action;
}

// Finds the commands made by MakeCommand in the map, and after them the items of the recent-files
// popup, which are not in it. The answer is null for an id that has no action, and callers must
// test for that.
QAction* CTervalonDlg::Command(int id) const {
    auto it = commands_.find(id);
    if (it != commands_.end()) return it->second;
    if (recentMenu_) {
        for (QAction* item : recentMenu_->actions())
            if (item->data().toInt() == id) return item;
    }
    return nullptr;
}

QMenu* CTervalonDlg::TopMenu(int position) const {
    return position >= 0 && position < static_cast<int>(topMenus_.size()) ? topMenus_[static_cast<size_t>(position)]
                                                                          : nullptr;
}

QPushButton* CTervalonDlg::PageButton(int i) const {
    return i >= 0 && i < 3 ? pageButtons_[static_cast<size_t>(i)] : nullptr;
}

// Null before the page host exists and also when the host's current page is not a MainPage, so
// every use needs the test.
MainPage* CTervalonDlg::CurrentPage() const {
    if (!pageHost_) return nullptr;
    return dynamic_cast<MainPage*>(pageHost_->Page(pageHost_->GetCurrentIndex()));
}

CMainTab1* CTervalonDlg::NewScriptsPage() { return new CMainTab1; }
CMainTab2* CTervalonDlg::NewGraphPage() { return new CMainTab2; }
CMainTab3* CTervalonDlg::NewCalculatorPage() { return new CMainTab3; }

void CTervalonDlg::BuildMenus() {
    menuBar_ = new QMenuBar(this);
    // Keeps the bar inside the window even on a desktop that shows menus in a bar of its own.
    // OnSize and UpdateMinimumSize count the bar's height as part of this window.
    menuBar_->setNativeMenuBar(false);
    menuBar_->setObjectName(QString::number(kMenuId));
    for (int m = 0; m < 5; ++m) {
        QMenu* menu = menuBar_->addMenu(Qt16(kTopMenuTexts[m]));
        menu->setObjectName(QStringLiteral("%1:%2").arg(kMenuId).arg(m));
        topMenus_[static_cast<size_t>(m)] = menu;
        for (const MenuItem& item : MenuItems(m)) {
            if (item.id == 0) {
                menu->addSeparator();
            } else if (item.id == -1) {
                recentMenu_ = menu->addMenu(Qt16(item.text));
                recentMenu_->setObjectName(QStringLiteral("recent"));
                // The placeholder of the empty list.
                auto* empty = new QAction(QStringLiteral("Пусто"), recentMenu_);
                empty->setObjectName(QString::number(cmd::FirstRecentFile));
                // Carries the id of the first entry so that Command finds it for its text in the
                // language. Being disabled, it cannot be chosen and so never reaches OnCommand as
                // a file to open.
                empty->setData(cmd::FirstRecentFile);
                empty->setEnabled(false);
                recentMenu_->addAction(empty);
                // Connected to the popup and not to its items, so that entries put in later need
                // no connection of their own. The chosen item's data is the command id.
                connect(recentMenu_, &QMenu::triggered, this,
                        [this](QAction* chosen) { OnCommand(chosen->data().toInt()); });
            } else {
                menu->addAction(MakeCommand(item.id, Qt16(item.text)));
            }
        }
    }
}

bool CTervalonDlg::CreateToolBar() {
    if (!toolBar_) return false;
    toolBar_->setMovable(false);
    toolBar_->setFloatable(false);
    toolBar_->setIconSize(QSize(16, 16));
    toolBar_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // Runs after BuildMenus, so that a command already in a menu is found and shared. An id
    // without a menu item gets an action here with an empty text, and 0 in the layout stands for a
    // separator.
    for (int id : tv::app::kToolbarLayout) {
        if (id == 0) {
            toolBar_->addSeparator();
            continue;
        }
        QAction* action = Command(id);
        if (!action) action = MakeCommand(id, QString());
        toolBar_->addAction(action);
        if (QWidget* button = toolBar_->widgetForAction(action)) button->setObjectName(QString::number(id));
    }
    // The button has an image but no command behind it.
    if (QAction* unused = Command(cmd::ToolUnused)) unused->setEnabled(false);
    return true;
}

// Gives each button the icon of the command id kept in its action's data, in the colours of the
// bar's palette. A missing image is reported and the remaining buttons still get theirs; the
// answer is false if one was missing, which does not stop OnInitDialog. The bitmap number and the
// depth play no part.
bool CTervalonDlg::LoadToolbarImages(QToolBar* toolbar, int bitmapId, int depth, int imageSize) {
    (void)bitmapId;
    (void)depth;
    if (!toolbar) return false;
    toolbar->setIconSize(QSize(imageSize, imageSize));
    const QPalette palette = toolbar->palette();
    bool all = true;
    for (QAction* action : toolbar->actions()) {
        if (action->isSeparator()) continue;
        const QIcon icon = tv::app::CommandIcon(action->data().toInt(), palette.color(QPalette::Button),
                                                palette.color(QPalette::Dark));
        if (icon.isNull()) {
            std::fputs("Can't load image tool bar from bitmap !\n", stderr);
            all = false;
            continue;
        }
        action->setIcon(icon);
    }
    return all;
}

void CTervalonDlg::SetMenuIcons() {
    const QPalette palette = this->palette();
    for (int id : kMenuIconCommands) {
        // An action shared with the tool bar already has its icon from LoadToolbarImages and keeps
        // it; only those still without one are filled in here.
        QAction* action = Command(id);
        if (action && action->icon().isNull())
            action->setIcon(tv::app::CommandIcon(id, palette.color(QPalette::Button), palette.color(QPalette::Dark)));
    }
}

// Runs after the menus and the tool bar are built, because an accelerator whose command has no
// action yet is passed over without a word. A dialog made before the application's start-up has
// set m_hAccel takes the table directly.
void CTervalonDlg::ApplyAccelerators() {
    CTervalonApp* app = GetTervalonApp();
    const auto& table = app && app->m_hAccel ? *app->m_hAccel : tv::app::AcceleratorTable();
    for (const tv::app::Accelerator& accel : table)
        if (QAction* action = Command(accel.command))
            action->setShortcut(QKeySequence(QKeyCombination::fromCombined(accel.key)));
}

void CTervalonDlg::AddTabKeys() {
    // setShortcuts replaces the whole list of an action, one set by ApplyAccelerators included.
    // That is why AddTabKeys is called after it: in the other order a table entry for Close would
    // remove both keys.
    if (QAction* close = Command(cmd::Close))
        close->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_W), QKeySequence(Qt::CTRL | Qt::Key_F4)});
    struct TabKeys {
        const char* name;
        int step;
        QList<QKeySequence> keys;
    };
    // Ctrl+Shift+Tab arrives as Backtab with Shift on some platforms and as
    // Tab with Shift on others: both are taken.
    const TabKeys tabKeys[] = {
        {"nextTab", 1, {QKeySequence(Qt::CTRL | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageDown)}},
        {"previousTab", -1,
         {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab),
          QKeySequence(Qt::CTRL | Qt::Key_PageUp)}},
    };
    for (const TabKeys& keys : tabKeys) {
        // These actions stay out of commands_, so Command does not find them and the methods that
        // set command states never disable them. SwitchScriptTab copes with having no file.
        auto* action = new QAction(this);
        action->setObjectName(QString::fromLatin1(keys.name));
        action->setShortcuts(keys.keys);
        const int step = keys.step;
        connect(action, &QAction::triggered, this, [this, step] { SwitchScriptTab(step); });
        addAction(action);
    }
}

void CTervalonDlg::SwitchScriptTab(int step) {
    CListOpenFilesDlg* pane = tab1_ ? tab1_->OpenFiles() : nullptr;
    const int count = pane ? pane->GetFileCount() : 0;
    if (count == 0) return;
    // The keys also work from the graph and calculator pages: the scripts page is brought to the
    // front first, so that the newly selected file is seen.
    if (pageHost_ && pageHost_->GetCurrentIndex() != 0) SwitchPage(0);
    // The second remainder keeps the index in range when the first is negative, as it is in C++
    // for a negative left side. With 3 files, going back from file 0 gives -1, then 2, the last
    // file; going on from file 2 gives 0.
    pane->SelectFile(((pane->ActiveIndex() + step) % count + count) % count);
    pane->RefreshActiveEditor();
}

// Sizes the buttons by their captions, so it has to run again whenever LoadLanguage changes these.
// OnSize only places the buttons and relies on the sizes set here.
void CTervalonDlg::SizePageButtons() {
    for (QPushButton* button : pageButtons_) {
        if (!button) continue;
        const QSize hint = button->sizeHint();
        // At least 110 by 28 pixels, with 16 added to the width the caption asks for: a hint of 80
        // gives 110, a hint of 100 gives 116.
        button->resize(std::max(hint.width() + 16, 110), std::max(hint.height(), 28));
    }
}

// ---- initialisation ------------------------------------------------------------------------

void CTervalonDlg::CreatePageButtons() {
    const char16_t* buttonTexts[3] = {u"Скрипты", u"График", u"Вычисление"};
    const int buttonIds[3] = {tv::app::ctl::PageScripts, tv::app::ctl::PageGraph, tv::app::ctl::PageCalculator};
    for (int i = 0; i < 3; ++i) {
        auto* button = new QPushButton(Qt16(buttonTexts[i]), this);
        button->setObjectName(QString::number(buttonIds[i]));
        button->setCheckable(true);
        // In a dialog Qt makes push buttons automatic defaults, and Enter pressed elsewhere in the
        // window could then switch the page.
        button->setAutoDefault(false);
        button->setFocusPolicy(Qt::TabFocus);
        connect(button, &QPushButton::clicked, this, [this, i] { SwitchPage(i); });
        pageButtons_[static_cast<size_t>(i)] = button;
    }
}

void CTervalonDlg::CreatePages() {
    if (!pageHost_) pageHost_ = std::make_unique<DialogPageHost>();
    pageHost_->SetOwner(this);
    // The order of the AddPage calls below gives the pages their numbers: 0 scripts, 1 graph, 2
    // calculator. The page buttons, SwitchPage and PreTranslateMessage count on them. The
    // rectangles are empty because OnSize gives a page its place when it is current.
    tab1_ = NewScriptsPage();
    tab2_ = NewGraphPage();
    tab3_ = NewCalculatorPage();
    pageHost_->AddPage(tab1_, QRect(), tv::app::kTemplateScriptsPage);
    pageHost_->AddPage(tab2_, QRect(), tv::app::kTemplateGraphPage);
    pageHost_->AddPage(tab3_, QRect(), tv::app::kTemplateCalculatorPage);
}

void CTervalonDlg::FollowUndoRedoState() {
    // The editors tell the window after each recorded edit; the first state
    // comes now.
    if (CListOpenFilesDlg* pane = tab1_->OpenFiles()) {
        // Posts the message instead of updating at once, so that the editor finishes its edit
        // before its undo state is asked. The event comes back through event and OnEngineMessage
        // to OnUpdateUndoRedo; Qt deletes it once it is delivered.
        auto undoRedoChanged = [this] {
            QCoreApplication::postEvent(
                this, new tv::app::EngineMessageEvent(tv::platform::Message::Plain(tv::platform::kMsgUndoRedoChanged)));
        };
        connect(pane, &CListOpenFilesDlg::undoRedoStateChanged, this, undoRedoChanged);
        // Another tab in front has a history of its own (or none is left).
        connect(pane, &CListOpenFilesDlg::activeFileChanged, this, undoRedoChanged);
    }
    QCoreApplication::postEvent(
        this, new tv::app::EngineMessageEvent(tv::platform::Message::Plain(tv::platform::kMsgUndoRedoChanged)));
}

void CTervalonDlg::OpenStartupScripts() {
    // The tabs of a restart (a change of the language) come back first.
    if (files_) files_->RestoreSession();
    if (CTervalonApp* app = GetTervalonApp()) {
        // Each script given, in its order; one that cannot be opened is
        // said in a box of its own, and the others open all the same.
        for (const std::u16string& path : app->CommandLine()) {
            pathToOpen_ = path;
            if (files_) files_->OpenStartupScript(pathToOpen_);
        }
        pathToOpen_.clear();
    }
}

// The order matters. Actions must exist before LoadLanguage, ApplyAccelerators and SetMenuIcons
// look them up, and the pages before their signals are connected and scripts are opened. A tool
// bar that cannot be made is the one failure that ends the initialisation early with false.
bool CTervalonDlg::OnInitDialog() {
    CXAllocatorDialog::OnInitDialog();
    // The controls of the dialog template.
    BuildMenus();
    CreatePageButtons();
    Trace("MainDlg: DoDataExchange");
    Trace("Init MainDlg: Init");

    // No system menu to extend here: the About box is in the Help menu.
    setWindowIcon(tv::app::ProgramIcon());
    Trace("Init MainDlg: Init Icon");

    if (!toolBar_) toolBar_ = new QToolBar(this);
    if (!CreateToolBar()) {
        std::fputs("Failed to create toolbar\n", stderr);
        return false;
    }
    LoadToolbarImages(toolBar_, kToolbarId, 1, 16);
    ApplyAccelerators();
    AddTabKeys();
    Trace("Init MainDlg: Init Toolbar & tooltip");

    // At this point the popup still holds nothing but its placeholder, so the text for
    // FirstRecentFile lands on that item. The list of recent files is put in afterwards.
    LoadLanguage();

    recentFiles_.SetPath(RecentFilesPath());
    recentFiles_.Load();
    Trace("Init MainDlg: Init Recents");
    recentFiles_.RebuildMenu(recentMenu_);
    Trace("Init MainDlg: Update Recents");

    SetMenuIcons();

    // The scripts page is not made yet, which counts as having no tab: Run and the commands that
    // need a script start disabled.
    SetIdleMenuState();
    DisableSave();
    Trace("Init MainDlg: Enable Start & Disable Save");
    SizePageButtons();
    Trace("Init MainDlg: Init Main Tabs");

    CreatePages();
    Trace("Init MainDlg: Loading pages");
    FollowUndoRedoState();
    CreateFileCommands();

    if (AppOptions().UpdateVersionInfo) {
        versionTimer_ = new QTimer(this);
        versionTimer_->setInterval(kVersionTimerMs);
        connect(versionTimer_, &QTimer::timeout, this, [this] { OnTimer(1); });
        versionTimer_->start();
    }

    Trace("Init MainDlg: Init ADB");
    // Waits until the pages exist, because m_pOutputWnd takes the scripts page. The destructor
    // takes both pointers back.
    if (CTervalonApp* app = GetTervalonApp()) {
        app->m_pMainDlg = this;
        app->m_pOutputWnd = tab1_;
    }
    caption_ = windowTitle();
    tab2_->SetDrawMode(AppOptions().GraphicDrawMode);
    Trace("Init MainDlg: pre open file");

    OpenStartupScripts();

    // Option values that were replaced by defaults, and databases whose
    // descriptions could not be read, are said once the window shows.
    QTimer::singleShot(0, this, [] {
        // Runs from the event loop, after this method has returned. The dialog is the timer's
        // context, so the call is dropped if the dialog is destroyed first.
        tv::settings::TellOptionValueFaults(AppOptions());
        tv::app::TellSkippedDatabases();
    });

    // Installed on the application, the filter sees the events of all its objects, which is why
    // eventFilter sorts out its own. filterInstalled_ tells the destructor that there is something
    // to remove.
    qApp->installEventFilter(this);
    filterInstalled_ = true;
    // Until this is set, resizeEvent, showEvent, changeEvent and eventFilter leave out the work
    // that needs the controls and pages. Set it no earlier than the last of them is made.
    initialised_ = true;
    Trace("Init MainDlg: load ok");
    UpdateMinimumSize();
    OnSize(0, 0, 0);
    return true;
}

// ---- language texts -------------------------------------------------------------------------

void CTervalonDlg::LoadLanguage() {
    // GetText reads the section loaded last, so each block below loads its own section before it
    // uses an index; the same index means another text in another section.
    LoadTexts(u"main", u"window");
    SetDlgItemText(*this, tv::app::ctl::PageScripts, 0, 0);
    SetDlgItemText(*this, tv::app::ctl::PageGraph, 1, 0);
    SetDlgItemText(*this, tv::app::ctl::PageCalculator, 49, 0);
    SizePageButtons();

    LoadTexts(u"main", u"menu");
    const QString titles = Qt16(GetText(0));
    // Text 0 holds the titles in one string with semicolons between them, in the order of the
    // menus. With fewer parts than menus the remaining menus keep their titles, and parts beyond
    // the last menu are ignored.
    const QStringList parts = titles.split(QLatin1Char(';'));
    for (int k = 0; k < parts.size() && k < static_cast<int>(topMenus_.size()); ++k)
        if (topMenus_[static_cast<size_t>(k)]) topMenus_[static_cast<size_t>(k)]->setTitle(parts[k]);
    Trace("MainDlg: LoadLanguage: Load title menu");
    for (const MenuText& item : kMenuTexts)
        if (QAction* action = Command(item.id)) action->setText(Qt16(GetText(item.text)));
    if (recentMenu_) recentMenu_->setTitle(Qt16(GetText(kRecentPopupText)));
    Trace("MainDlg: LoadLanguage: Load menus");

    LoadTexts(u"main", u"toolbar");
    // Each load gives the tips to the buttons from the first one on.
    toolTipPosition_ = 0;
    for (int i = 0; i < 15; ++i) AddToolTip(GetText(i), ToolbarCommandId(i));
    Trace("MainDlg: LoadLanguage: Load toolbar");

    // Leaves the window section loaded, so that later calls of GetText in this class find the
    // window's texts and not those of the tool bar.
    LoadTexts(u"main", u"window");
}

int CTervalonDlg::ToolbarCommandId(int i) { return tv::app::ToolbarCommandId(i); }

// Gives the tip to the next button that is no separator, whatever commandId says, so the texts
// must stand in the order of the buttons. On a bar of button, separator, button the second call
// steps over position 1 and writes to position 2. Tips beyond the last button are dropped.
void CTervalonDlg::AddToolTip(const std::u16string& text, int commandId) {
    (void)commandId;
    if (!toolBar_) return;
    const QList<QAction*> buttons = toolBar_->actions();
    while (toolTipPosition_ < buttons.size() && buttons[toolTipPosition_]->isSeparator()) ++toolTipPosition_;
    if (toolTipPosition_ >= buttons.size()) return;
    buttons[toolTipPosition_]->setToolTip(Qt16(text));
    ++toolTipPosition_;
}

void CTervalonDlg::SetControlText(int controlId, const std::u16string& text) {
    // Controls are found by their object name, the id written as a number, as CreatePageButtons
    // sets it. Nothing happens for an id that no button bears.
    if (auto* button = findChild<QAbstractButton*>(QString::number(controlId))) button->setText(Qt16(text));
}

// ---- command states ---------------------------------------------------------------------------

namespace {
void Enable(QAction* action, bool on) {
    // Command gives null for an id without an action; the test here spares each caller its own.
    if (action) action->setEnabled(on);
}
}  // namespace

void CTervalonDlg::SetIdleMenuState() {
    // Set before the call below, which combines it with the number of tabs to decide on Run. The
    // same order holds in the running and the paused state.
    runOffered_ = true;
    UpdateFileCommandStates();
    Enable(Command(cmd::Pause), false);
    Enable(Command(cmd::Stop), false);
    Enable(Command(cmd::PerformanceTest), true);
}

void CTervalonDlg::SetRunningMenuState() {
    runOffered_ = false;
    UpdateFileCommandStates();
    Enable(Command(cmd::Pause), true);
    Enable(Command(cmd::Stop), true);
    Enable(Command(cmd::PerformanceTest), false);
}

// Run is offered again while a run is paused, and Stop stays available. PerformanceTest is not
// touched, so it remains disabled as SetRunningMenuState left it.
void CTervalonDlg::SetPausedMenuState() {
    runOffered_ = true;
    UpdateFileCommandStates();
    Enable(Command(cmd::Stop), true);
    Enable(Command(cmd::Pause), false);
}

void CTervalonDlg::EnableSave() {
    for (int id : {cmd::Save, cmd::SaveAs, cmd::SaveAll, cmd::Close, cmd::CloseAll, cmd::ToolSave})
        Enable(Command(id), true);
}

void CTervalonDlg::DisableSave() {
    for (int id : {cmd::Save, cmd::SaveAs, cmd::SaveAll, cmd::Close, cmd::CloseAll, cmd::ToolSave})
        Enable(Command(id), false);
}

void CTervalonDlg::UpdateFileCommandStates() {
    // A scripts page that is not made yet counts as one without tabs, which lets the state methods
    // be called during initialisation.
    const bool tabs = tab1_ && tab1_->TabCount() > 0;
    if (tabs)
        EnableSave();
    else
        DisableSave();
    // Without a tab these have nothing to work on.
    for (int id : {cmd::Print, cmd::Cut, cmd::Copy, cmd::Paste, cmd::Find, cmd::ToolFind, cmd::Replace,
                   cmd::ToolReplace, cmd::Font})
        Enable(Command(id), tabs);
    // Run needs both a state that offers it and a script to run. In the idle state with no tab it
    // is disabled; the first tab enables it at the next call, and a running script keeps it
    // disabled however many tabs there are.
    Enable(Command(cmd::Run), runOffered_ && tabs);
}

intptr_t CTervalonDlg::OnUpdateUndoRedo() {
    if (!tab1_) return 0;
    // Without a tab there is nothing to undo or redo.
    const bool tabs = tab1_->TabCount() > 0;
    // The editor is asked only when there is a tab; otherwise both commands are simply disabled.
    Enable(Command(cmd::Undo), tabs && tab1_->ActiveEditorCanUndo());
    Enable(Command(cmd::Redo), tabs && tab1_->ActiveEditorCanRedo());
    Trace("MainDlg: OnUpdateUndoRedo");
    return 0;
}

// ---- pages and layout -------------------------------------------------------------------------

void CTervalonDlg::SwitchPage(int i) {
    if (pageHost_) pageHost_->ShowPage(i);
    if (i >= 0 && i < 3) {
        // A click on a checkable button toggles it, so a click on the current page's button would
        // leave it unchecked. Setting all three leaves exactly button i checked.
        for (int k = 0; k < 3; ++k)
            if (pageButtons_[static_cast<size_t>(k)]) pageButtons_[static_cast<size_t>(k)]->setChecked(k == i);
        // Told at every switch, so the graph page also learns that it has been left.
        if (tab2_) tab2_->SetGraphVisible(i == 1);
        if (QWidget* page = pageHost_ ? pageHost_->Page(i) : nullptr) {
            // A first place only: the OnSize at the end sets the final geometry of the current
            // page. That call is needed because a page that was hidden while the window changed
            // size has not been laid out since.
            page->move(tv::app::kPageSwitchX, tv::app::kPageSwitchY);
            if (auto* mainPage = dynamic_cast<MainPage*>(page)) mainPage->OnShowPage();
        }
    }
    OnSize(0, 0, 0);
}

void CTervalonDlg::UpdateMinimumSize() {
    // Adds up the same rows that OnSize stacks: menu bar, tool bar, page buttons, then the page. A
    // row added to one of the two methods has to be added to the other.
    int top = 0;
    if (menuBar_) top += menuBar_->sizeHint().height();
    if (toolBar_) top += toolBar_->sizeHint().height();
    int buttons = 0;
    if (pageButtons_[0] && pageButtons_[1] && pageButtons_[2]) {
        top += pageButtons_[0]->height();
        // OnSize puts the third button at w0 + w1 + 40, so it ends at the sum of the widths plus
        // 40; 50 leaves 10 pixels to its right. Widths of 110, 110 and 116 end at 376 and ask for
        // 386.
        buttons = pageButtons_[0]->width() + pageButtons_[1]->width() + pageButtons_[2]->width() + 50;
    }
    int width = std::max(buttons, toolBar_ ? toolBar_->sizeHint().width() : 0);
    int page = 0;
    if (tab1_ && tab1_->Monitor()) {
        width = std::max(width, tab1_->Monitor()->ButtonsWidth() + 30);
        // The page's margins (10 above, 10 below, 5 above the splitter and
        // under the monitor) around both sides' least heights.
        page = 30 + CMainTab1::kMinimumEditorHeight + CMainTab1::kMinimumMonitorHeight +
               (tab1_->Splitter() ? tab1_->Splitter()->handleWidth() : 0);
    }
    setMinimumSize(width, top + page);
}

void CTervalonDlg::OnSize(int type, int width, int height) {
    (void)type;
    // Both sizes 0 stand for the present size of the window, as SwitchPage and OnInitDialog ask
    // for it. A window without any area is not laid out.
    if (width == 0 && height == 0) {
        width = this->width();
        height = this->height();
        if (width <= 0 || height <= 0) return;
    }
    // The y at which the next row starts; each row that exists moves it down by its own height, so
    // a missing one leaves no gap.
    int y = 0;
    // The menu bar is part of the client area here.
    if (menuBar_) {
        const int h = menuBar_->sizeHint().height();
        menuBar_->setGeometry(0, 0, width, h);
        y += h;
    }
    if (toolBar_) {
        const int h = toolBar_->sizeHint().height();
        toolBar_->setGeometry(0, y, width, h);
        y += h;
    }
    if (pageButtons_[0] && pageButtons_[1] && pageButtons_[2]) {
        const int w0 = pageButtons_[0]->width();
        const int w1 = pageButtons_[1]->width();
        // The gaps are 10 pixels before the first button, 10 before the second and 20 before the
        // third: with widths of 110 and 120 the buttons start at 10, 130 and 270.
        pageButtons_[0]->move(10, y);
        pageButtons_[1]->move(w0 + 20, y);
        pageButtons_[2]->move(w0 + w1 + 40, y);
        y += pageButtons_[0]->height();
    }
    if (MainPage* page = CurrentPage()) {
        // The page begins 10 pixels below the buttons. The bound of 0 keeps its height from
        // turning negative in a window lower than its bars.
        page->setGeometry(0, y + 10, width, std::max(height - y - 10, 0));
        page->Layout(width, height - y);
        // The page takes the focus unless a window of its own has it.
        QWidget* focus = QApplication::focusWidget();
        if (isActiveWindow() && (!focus || !page->isAncestorOf(focus))) page->setFocus();
    }
}

void CTervalonDlg::resizeEvent(QResizeEvent* event) {
    CXAllocatorDialog::resizeEvent(event);
    if (initialised_) OnSize(0, width(), height());
}

void CTervalonDlg::showEvent(QShowEvent* event) {
    CXAllocatorDialog::showEvent(event);
    // A restore from the minimised state is no show of the window.
    if (event->spontaneous() || !initialised_) return;
    // Each time the program shows the window, the active editor is refreshed and the scripts page
    // comes to the front, whichever page was there before.
    if (tab1_ && tab1_->TabCount() > 0) tab1_->RefreshActiveEditor();
    SwitchPage(0);
    if (MainPage* page = CurrentPage()) page->OnShowPage();
    Trace("OnShowWindow");
}

void CTervalonDlg::changeEvent(QEvent* event) {
    CXAllocatorDialog::changeEvent(event);
    // The event comes both when the window gains and when it loses activation; isActiveWindow
    // keeps the first case only.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && initialised_) {
        update();
        if (tab1_ && tab1_->TabCount() > 0) tab1_->RefreshActiveEditor();
    }
}

// ---- events ---------------------------------------------------------------------------------------

bool CTervalonDlg::PreTranslateMessage(QObject* target, QEvent* event) {
    bool handled = false;
    MainPage* pages[3] = {tab1_, tab2_, tab3_};
    const int shown = pageHost_ ? pageHost_->GetCurrentIndex() : -1;
    for (int i = 0; i < 3; ++i) {
        if (pages[i] && i == shown && pages[i]->IsPaneWindow(target)) {
            handled = pages[i]->PreTranslateMessage(target, event);
            break;
        }
    }
    // A key the page keeps for itself is no accelerator: an accepted
    // override stops the shortcut, and the key press then reaches the page.
    if (handled && event->type() == QEvent::ShortcutOverride) event->accept();
    ScriptWindowsFilter filter;
    {
        std::lock_guard<std::mutex> lock(g_filterMutex);
        filter = g_scriptWindowsFilter;
    }
    // Called even when the page has handled the event, and without effect on the answer returned
    // below.
    if (filter) filter(target, event);
    return handled;
}

bool CTervalonDlg::eventFilter(QObject* watched, QEvent* event) {
    // The cheap tests come first, since this runs for every event of the application. Objects that
    // are no widgets, such as the native window a key press reaches first, fail the cast below, so
    // they are not routed in addition to the widget.
    if (initialised_ && IsRoutedInput(event->type())) {
        // Only events on this window's widgets and on the windows of scripts
        // (top-level windows of their own) pass through the routing.
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && (widget->window() == this || widget->isWindow()))
            if (PreTranslateMessage(watched, event)) return true;
    }
    return CXAllocatorDialog::eventFilter(watched, event);
}

bool CTervalonDlg::event(QEvent* event) {
    // Engine messages arrive here as events, and the handler's answer is stored in the event
    // itself. Other events go on to the base class.
    if (auto* message = dynamic_cast<tv::app::EngineMessageEvent*>(event)) {
        // Nothing may leave an event handler: a report line or a value too
        // large for the memory left ends the run instead.
        try {
            message->result = OnEngineMessage(message->message);
        } catch (const badmemory_alloc&) {
            // The result is set here too, so that whoever reads it after a failed handler finds 0.
            // The flag passed on tells RunController which of the two exceptions it was.
            message->result = 0;
            RunController::OnWindowOutOfMemory(true);
        } catch (const std::bad_alloc&) {
            message->result = 0;
            RunController::OnWindowOutOfMemory(false);
        }
        return true;
    }
    return CXAllocatorDialog::event(event);
}

// Sends a message to its handler by number. Values and output text travel as typed payloads, the
// five find and replace messages share a handler that gets the whole message, and an unknown
// number is answered with 0.
intptr_t CTervalonDlg::OnEngineMessage(const tv::platform::Message& message) {
    using namespace tv::platform;
    switch (message.number) {
        case kMsgUndoRedoChanged: return OnUpdateUndoRedo();
        case kMsgRunFinishedMain: return OnRunFinished();
        case kMsgVariableValue: return OnVariableValue(message.PayloadAs<VariableValuePayload>());
        case kMsgOutputText: return OnOutputText(message.PayloadAs<OutputTextPayload>());
        case kMsgFindRequest:
        case kMsgFindClosed:
        case kMsgReplaceFindRequest:
        case kMsgReplaceRequest:
        case kMsgReplaceClosed:
            return OnFindReplaceMessage(message);
        default:
            return 0;
    }
}

void CTervalonDlg::keyPressEvent(QKeyEvent* event) {
    // Escape does not end the program (a dialog would close on it).
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    CXAllocatorDialog::keyPressEvent(event);
}

// Menu items, tool buttons, shortcuts and recent files all end up here. The ids of recent files
// are tested first, as they are turned into an entry index instead of having cases of their own; a
// negative index means another command. False says that the id is unknown.
bool CTervalonDlg::OnCommand(int id) {
    const int recent = RecentFilesList::EntryIndexOfCommand(id);
    if (recent >= 0) {
        OpenRecentFile(recent);
        return true;
    }
    switch (id) {
        case cmd::New: case cmd::ToolNew: OnMenuNew(); break;
        case cmd::Open: case cmd::ToolOpen: OnMenuOpen(); break;
        case cmd::Save: case cmd::ToolSave: OnMenuSave(); break;
        case cmd::SaveAs: OnMenuSaveAs(); break;
        case cmd::SaveAll: OnMenuSaveAll(); break;
        case cmd::Close: OnMenuClose(); break;
        case cmd::CloseAll: OnMenuCloseAll(); break;
        case cmd::Print: OnMenuPrint(); break;
        case cmd::Exit: OnMenuExit(); break;
        case cmd::Undo: OnMenuUndo(); break;
        case cmd::Redo: OnMenuRedo(); break;
        case cmd::Cut: OnMenuCut(); break;
        case cmd::Copy: OnMenuCopy(); break;
        case cmd::Paste: OnMenuPaste(); break;
        case cmd::Find: case cmd::ToolFind: OnMenuFind(); break;
        case cmd::Replace: case cmd::ToolReplace: OnMenuReplace(); break;
        case cmd::Font: OnMenuFont(); break;
        case cmd::GraphScale: OnMenuGraphScale(); break;
        case cmd::Run: OnMenuStart(); break;
        case cmd::Pause: OnMenuPause(); break;
        case cmd::Stop: OnMenuStop(); break;
        case cmd::Settings: case cmd::ToolSettings: OnMenuSettings(); break;
        case cmd::PerformanceTest: OnMenuPerformanceTest(); break;
        case cmd::GraphConstructor: OnMenuGraphConstructor(); break;
        case cmd::DatabaseList: OnMenuDatabaseList(); break;
        case cmd::Languages: OnMenuLanguages(); break;
        case cmd::Help: OnMenuHelp(); break;
        case cmd::WhatsNew: OnMenuWhatsNew(); break;
        case cmd::About: OnMenuAbout(); break;
        case cmd::CopyVariable: OnMenuCopyVariable(); break;
        case cmd::CopyValue: OnMenuCopyValue(); break;
        case cmd::CopyBlock: OnMenuCopyBlock(); break;
        default: return false;
    }
    return true;
}

// ---- closing --------------------------------------------------------------------------------------

void CTervalonDlg::done(int result) {
    // Set before the base class ends the dialog, because OnDestroy reads it to decide whether
    // there are workers to wait for. QDialog's accept and reject pass through done as well.
    ended_ = true;
    CXAllocatorDialog::done(result);
}

void CTervalonDlg::OnClose() {
    // The graph page hears of the closing before the dialog ends; OnDestroy tells it again for a
    // dialog that ended some other way.
    if (tab2_) tab2_->SetClosing();
    EndDialog(IDCANCEL);
}

void CTervalonDlg::closeEvent(QCloseEvent* event) {
    // Unsaved scripts are asked about first; Cancel keeps the program.
    if (!QueryEndSession()) {
        event->ignore();
        return;
    }
    OnClose();
    event->accept();
}

// Runs once, from DoModal or, for a dialog that never ran, from the destructor. It stops the
// script run and waits for it and the graph threads; workersEnded_ then tells RunMainDialog
// whether the process can go on to its normal clean-up.
void CTervalonDlg::OnDestroy() {
    if (destroyed_) return;
    destroyed_ = true;
    // A dialog that never ended (one made and dropped again, as tests do)
    // leaves the engine alone.
    if (!ended_) return;
    Trace("MainDlg: OnDestroy: wait for threads");
    // Blocking requests from the worker are answered at once from here on:
    // this thread is about to wait for it.
    tv::platform::BeginWindowShutdown();
    if (tab2_) tab2_->SetClosing();
    const uint64_t start = tv::platform::MonotonicMs();
    if (ScriptRunActive()) StopScriptRun();
    const bool engineEnded = WaitScriptRunEnd(kShutdownWaitMs);
    // Both waits share one limit. Were it 1000 ms and the script run took 300 to end, the graph
    // threads would get 700; once the limit is used up they get 0, never a negative time.
    const int64_t left = kShutdownWaitMs - static_cast<int64_t>(tv::platform::MonotonicMs() - start);
    const bool graphEnded = !tab2_ || tab2_->WaitForGraphThreads(left > 0 ? left : 0);
    // Both must have ended. A missing graph page counts as ended, while one thread still running
    // makes RunMainDialog end the process at once, without destroying what that thread may use.
    workersEnded_ = engineEnded && graphEnded;
}

}  // namespace WindowClassesInterface
