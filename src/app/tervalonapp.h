// CTervalonApp: the program's one application object. InitInstance is the
// whole life of the process: it probes the machine, brings the
// calculation engine up through the engine's one start-up (memory manager
// and locks, options, then the databases folder and the first-run registry
// values, languages, the function library and the script engine with their
// texts), loads the accelerators, installs the Qt bridges and runs the main
// dialog until it ends; then it shuts the engine down.
//
// What has no meaning on Linux is left out (COM, common controls and rich
// edit set-up, the timer resolution, the profile key); GDI+ needs no start:
// the option GraphicDrawMode still chooses the drawing (1: antialiased).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>
#include <string_view>

#include "app/commandids.h"
#include "foundation/registryhelper.h"
#include "formula/calcexpression.h"
#include "settings/languageitem.h"

class OptionsContainer;

namespace WindowClassesInterface {
class CTervalonDlg;
class CMainTab1;
}  // namespace WindowClassesInterface

// The status m_nGdiplusStatus keeps until the drawing library is started
// (the platform's "not initialised" status).
inline constexpr int32_t kDrawingNotStarted = 18;

class CTervalonApp {
public:
    // Trace lines and start-up steps as they happen (tests watch the order).
    using StepObserver = std::function<void(std::string_view)>;

    CTervalonApp();
    ~CTervalonApp();
    CTervalonApp(const CTervalonApp&) = delete;
    CTervalonApp& operator=(const CTervalonApp&) = delete;

    // The whole start-up, the main dialog and the clean-up. The exit status
    // of the process: 0 after the main dialog ended, 1 when start-up had to
    // end the program (a box said why).
    int InitInstance();

    // The start-up steps up to the accelerators; false when the program must
    // end (no LanguageFile value for the current user). The engine's own
    // start-up (script/enginestartup.h) runs inside.
    bool StartUp();
    // Creates the main dialog, runs it until it ends and deletes it; the
    // answer it ended with.
    int RunMainDialog();
    // What start-up undoes at the end: the engine is shut down (its pool,
    // the trace writer) and the bridges are taken out.
    void CleanUp();

    // The first-run registry step: copies LanguageFile, DefLanguageFile and
    // Options from the machine values (else "english.xml", "english.xml",
    // "options.xml") to the current user where the user has none, and marks
    // the copy by writing the program folder as the key's default value.
    // Nothing happens once that mark is there.
    void InitRegistryDefaults();

    // The internal databases' folder: when the option InternalDataBasePath
    // is not set it becomes the user data folder's "databases" folder, which
    // is created. A folder that cannot be created is reported in a box.
    void PrepareDatabaseFolder();

    // Starts the program again (the same executable, no arguments) as a
    // process of its own; the caller then ends this one. False when it could
    // not be started.
    bool RestartProgram();

    // The script paths given on the command line, in their order (none:
    // empty); the main window opens each.
    void SetCommandLine(std::vector<std::u16string> paths) { m_lpCmdLine = std::move(paths); }
    const std::vector<std::u16string>& CommandLine() const { return m_lpCmdLine; }

    // Writes a trace line (only while the option OutputErrors is on) and
    // tells the step observer.
    void Trace(std::string_view line);
    // Tells the step observer that a start-up step runs.
    void Step(std::string_view name);
    static void SetStepObserver(StepObserver observer);

    // Tests run start-up with their own message-box service: then start-up
    // installs no Qt bridges.
    void SetInstallQtBridges(bool install) { installQtBridges_ = install; }
    bool InstallsQtBridges() const { return installQtBridges_; }

    // ---- members other parts read ---------------------------------------------------
    WindowClassesInterface::CTervalonDlg* m_pMainDlg = nullptr;  // set by the dialog's initialisation
    WindowClassesInterface::CMainTab1* m_pOutputWnd = nullptr;   // the scripts page
    RegistryHelper m_Registry;
    OptionsContainer& m_Options;
    CalcErrorList& m_CalcErrors;  // the engine's one collector
    uint32_t m_nProcessorMHz = 0;
    int32_t m_nGdiplusStatus = kDrawingNotStarted;
    const CLanguageItem* m_pLanguage = nullptr;
    const CLanguageItem* m_pDefLanguage = nullptr;
    std::filesystem::path m_pszProgramDir;
    std::filesystem::path m_pszModuleFileName;
    uint32_t m_nMainThreadId = 0;
    size_t m_nPageSize = 0;
    int32_t m_nProcessorPackages = 0;
    int32_t m_nProcessorCores = 0;
    int32_t m_nLogicalProcessors = 0;
    // The accelerator table (null until start-up loads it).
    const std::array<tv::app::Accelerator, 18>* m_hAccel = nullptr;

private:
    std::vector<std::u16string> m_lpCmdLine;
    bool engineStarted_ = false;
    bool databasesStarted_ = false;
    bool installQtBridges_ = true;
};

// The application object of the process (null before one is constructed).
CTervalonApp* GetTervalonApp();

// The processor clock in MHz from the system (0 when it cannot be read).
uint32_t ReadProcessorMHz();
