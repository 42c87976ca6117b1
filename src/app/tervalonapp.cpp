// The application object: start-up in the order the rest of the program
// relies on, the main dialog, the clean-up.
#include "app/tervalonapp.h"

#include <QCoreApplication>
#include <QProcess>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <system_error>

#include "app/calculator/calculatorpane.h"
#include "app/graphsetup.h"
#include "app/qtbridges.h"
#include "app/qttranslations.h"
#include "app/screenfit.h"
#include "app/scriptwindowsetup.h"
#include "app/tervalondlg.h"
#include "databases/databasesetup.h"
#include "databases/passwordprompt.h"
#include "databases/ui/passworddlg.h"
#include "foundation/errortryinfo.h"
#include "foundation/sysinfo.h"
#include "platform/codepage.h"
#include "platform/messaging.h"
#include "platform/paths.h"
#include "platform/threads.h"
#include "script/enginestartup.h"
#include "settings/langwindow.h"
#include "settings/optionscontainer.h"
#include "settings/systemreasons.h"

namespace {

CTervalonApp* g_app = nullptr;
std::mutex g_observerMutex;
CTervalonApp::StepObserver g_observer;

// The box of a databases folder that cannot be made (section messages
// "skipped_databases"): its text (%1 the folder, %2 the reason) and the
// reason when something that is no folder stands in the way.
constexpr int kTextNoDatabaseFolder = 2;
constexpr int kTextNotAFolder = 3;

constexpr const char* kUserKey = "Software\\Tervalon";
constexpr const char* kMachineKey = "SOFTWARE\\Tervalon";
constexpr const char* kMachineKey32 = "SOFTWARE\\WOW6432Node\\Tervalon";

}  // namespace

CTervalonApp* GetTervalonApp() { return g_app; }

CTervalonApp::CTervalonApp() : m_Options(AppOptions()), m_CalcErrors(EngineCalcErrors()) { g_app = this; }

CTervalonApp::~CTervalonApp() {
    // What an exit without CleanUp left running ends in the same order: a
    // graph window a script made keeps a thread that draws until it is
    // stopped, and must not draw once the application is gone.
    CleanUp();
    if (g_app == this) g_app = nullptr;
}

void CTervalonApp::SetStepObserver(StepObserver observer) {
    std::lock_guard<std::mutex> lock(g_observerMutex);
    g_observer = std::move(observer);
}

void CTervalonApp::Step(std::string_view name) {
    StepObserver observer;
    {
        std::lock_guard<std::mutex> lock(g_observerMutex);
        observer = g_observer;
    }
    if (observer) observer(name);
}

void CTervalonApp::Trace(std::string_view line) {
    if (m_Options.OutputErrors) g_ErrorTryInfo.AddLine(line);
    Step(line);
}

uint32_t ReadProcessorMHz() {
    // The highest clock the kernel reports (kHz), else the current one of
    // the first processor in /proc/cpuinfo.
    {
        std::ifstream in("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq");
        unsigned long long khz = 0;
        if (in >> khz && khz > 0) return static_cast<uint32_t>(khz / 1000);
    }
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("cpu MHz", 0) != 0) continue;
        const size_t colon = line.find(':');
        if (colon == std::string::npos) break;
        return static_cast<uint32_t>(std::strtod(line.c_str() + colon + 1, nullptr));
    }
    return 0;
}

void CTervalonApp::InitRegistryDefaults() {
    using Root = RegistryHelper::Root;
    // Written last, so its presence says that the defaults were copied.
    const auto mark = m_Registry.ReadString(Root::CurrentUser, kUserKey, nullptr);
    if (mark && !mark->empty()) return;

    const char* machineKey =
        m_Registry.ReadString(Root::LocalMachine, kMachineKey, "LanguageFile") ? kMachineKey : kMachineKey32;
    auto copyValue = [&](const char* name, const char* fallback) {
        if (m_Registry.ReadString(Root::CurrentUser, kUserKey, name)) return;
        const auto machine = m_Registry.ReadString(Root::LocalMachine, machineKey, name);
        m_Registry.WriteString(Root::CurrentUser, kUserKey, name, machine ? machine->c_str() : fallback);
    };
    copyValue("LanguageFile", "english.xml");
    copyValue("DefLanguageFile", "english.xml");
    copyValue("Options", "options.xml");
    const std::string folder = tv::platform::FromWide(m_pszProgramDir.u16string());
    m_Registry.WriteString(Root::CurrentUser, kUserKey, nullptr, folder.c_str());
}

void CTervalonApp::PrepareDatabaseFolder() {
    if (m_Options.InternalDataBasePath) return;
    const std::filesystem::path folder = tv::platform::UserDataFolder() / "databases";
    m_Options.InternalDataBasePath = tv::platform::FromWide(folder.u16string());
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec || !std::filesystem::is_directory(folder)) {
        // The databases would fail later with no word on why: say it now.
        // The languages are not loaded yet: the files the registry names
        // give the texts.
        const std::u16string path = folder.u16string();
        const std::u16string reason =
            ec ? SystemReasonText(ec.value())
               : StartupText(u"skipped_databases", u"messages", kTextNotAFolder, u"it is not a folder");
        std::u16string text = StartupText(u"skipped_databases", u"messages", kTextNoDatabaseFolder,
                                          u"The folder of the internal databases cannot be created:\r\n%1\r\n%2");
        text = QString::fromStdU16String(text)
                   .replace(QStringLiteral("%1"), QString::fromStdU16String(path))
                   .replace(QStringLiteral("%2"), QString::fromStdU16String(reason))
                   .toStdU16String();
        tv::platform::ShowMessageBox(0, text, u"Tervalon", tv::platform::mb::Ok | tv::platform::mb::IconWarning);
    }
}

bool CTervalonApp::StartUp() {
    // Every window from the first box on lies inside its screen.
    if (QCoreApplication::instance()) tv::app::InstallScreenFit();
    Step("probe machine");
    m_nPageSize = SystemPageSize();
    GetProcessorTopology(m_nProcessorPackages, m_nProcessorCores, m_nLogicalProcessors);
    m_nMainThreadId = tv::platform::CurrentThreadId();
    m_pszProgramDir = tv::platform::ProgramFolder();
    m_pszModuleFileName = QCoreApplication::instance()
                              ? std::filesystem::path(QCoreApplication::applicationFilePath().toStdString())
                              : m_pszProgramDir;
    m_nProcessorMHz = ReadProcessorMHz();

    // The engine in its order: memory manager and locks, options (then the
    // databases folder and the first-run registry values, which name the
    // language files), languages, the function library with its pool,
    // constants and texts, the script engine with its error collector.
    // Start-up failures show real boxes.
    Step("calculation engine");
    EngineConfig config;
    config.messageSink = installQtBridges_ ? &tv::app::TheQtMessageSink() : &tv::platform::GetMessageSink();
    config.boxService = installQtBridges_ ? &tv::app::TheQtMessageBoxService() : &tv::platform::GetMessageBoxService();
    config.programFolder = m_pszProgramDir;  // where Data is, as found above
    config.languageFile.clear();             // the names in the registry
    config.defaultLanguageFile.clear();
    config.adjustOptions = [this](OptionsContainer&) {
        Step("databases folder");
        PrepareDatabaseFolder();
        Step("registry defaults");
        InitRegistryDefaults();
    };
    const EngineStartReport report = StartEngine(config);
    engineStarted_ = true;
    if (!report.languageNamed) return false;
    tv::app::StartScriptWindowsAndSound();

    // The database built-ins, and the registered databases of the folder
    // the options name (a folder that could not be made was reported).
    Step("registered databases");
    const std::filesystem::path databases =
        m_Options.InternalDataBasePath ? std::filesystem::path(tv::platform::ToWide(*m_Options.InternalDataBasePath))
                                       : std::filesystem::path();
    tv::databases::StartDatabases(databases);
    databasesStarted_ = true;
    m_pLanguage = AppLanguage();
    m_pDefLanguage = AppDefLanguage();
    // Qt's own texts (standard buttons, file dialogs) in the same language
    // as the program's; without Qt's translation on the machine they stay
    // English.
    if (QCoreApplication::instance() && m_pLanguage && !tv::app::UseQtTranslations(m_pLanguage->id))
        Trace("Init App: no translation of Qt's texts for the language");
    Trace("Init App: Init");

    // Antialiased drawing needs nothing started; the status says it is on.
    if (m_Options.GraphicDrawMode == 1) m_nGdiplusStatus = 0;
    Trace("Init App: Init Language, Step 2");

    m_hAccel = &tv::app::AcceleratorTable();
    Trace("Init App: LoadAccelerators");

    // The engine is up: from now on its requests reach the windows.
    if (installQtBridges_) {
        tv::app::InstallQtBridges();
        InstallPasswordDialog();
    }
    tv::app::StartGraphs();
    return true;
}

int CTervalonApp::RunMainDialog() {
    // The window-thread mode runs as the normal one: the dialog is modal on
    // the main thread whatever RunInThread says.
    auto* dialog = new WindowClassesInterface::CTervalonDlg(nullptr);
    const int answer = dialog->DoModal();
    const bool workersEnded = dialog->WorkersEnded();
    delete dialog;
    if (!workersEnded) {
        // A thread that ignored the stop request could touch what the exit
        // of the process destroys: write the trace out and end the process
        // here.
        g_ErrorTryInfo.Stop();
        std::fflush(nullptr);
        std::_Exit(0);
    }
    return answer;
}

void CTervalonApp::CleanUp() {
    // Ends the pool and the trace writer (the run has ended: the main
    // window waited for it, or start-up never got so far).
    if (databasesStarted_ && !tv::databases::StopDatabases()) {
        // A call to a database server still runs inside its driver: the
        // process ends here, as when a worker ignored the stop, without
        // tearing down what that call may use.
        g_ErrorTryInfo.Stop();
        std::fflush(nullptr);
        std::_Exit(0);
    }
    databasesStarted_ = false;
    // Graph windows first: one may sit inside a script window.
    tv::app::StopGraphs();
    if (engineStarted_) tv::app::StopScriptWindowsAndSound();
    // A calculation a closed calculator let go still uses the engine.
    if (engineStarted_) WindowClassesInterface::CalculatorPane::WaitForCalculationsLetGo();
    if (engineStarted_) ShutdownEngine();
    engineStarted_ = false;
    if (installQtBridges_) {
        tv::databases::SetPasswordDialog({});
        tv::app::RemoveQtBridges();
    }
}

int CTervalonApp::InitInstance() {
    if (!StartUp()) {
        CleanUp();
        return 1;
    }
    RunMainDialog();
    CleanUp();
    return 0;
}

bool CTervalonApp::RestartProgram() {
    return QProcess::startDetached(QString::fromStdU16String(m_pszModuleFileName.u16string()), {});
}
