// The engine's start-up and shutdown (see enginestartup.h).
#include "script/enginestartup.h"

#include <memory>
#include <mutex>

#include "digits/limbmath.h"
#include "digits/threadpool.h"
#include "formula/builtinregistry.h"
#include "formula/calcexpression.h"
#include "formula/executiontypes.h"
#include "foundation/cputiming.h"
#include "foundation/cxallocator.h"
#include "foundation/errortryinfo.h"
#include "foundation/foundationsetup.h"
#include "foundation/sysinfo.h"
#include "funclib/xfunclib.h"
#include "platform/paths.h"
#include "platform/threads.h"
#include "platform/windowthread.h"
#include "script/scriptlibrary.h"
#include "script/scriptrun.h"
#include "settings/languageitem.h"
#include "settings/optionscontainer.h"

namespace {

std::recursive_mutex g_mutex;
bool g_started = false;
std::unique_ptr<XFuncLib> g_library;
std::unique_ptr<CLanguageItem> g_language;
std::unique_ptr<CLanguageItem> g_defaultLanguage;

void LoadLanguages(const EngineConfig& config, EngineStartReport& report) {
    g_language = std::make_unique<CLanguageItem>();
    g_defaultLanguage = std::make_unique<CLanguageItem>();
    LanguagesLoaded loaded;
    if (config.languageFile.empty() && config.defaultLanguageFile.empty()) {
        report.languageNamed = LoadStartupLanguages(*g_language, *g_defaultLanguage, &loaded);
    } else {
        const std::string& current = config.languageFile.empty() ? config.defaultLanguageFile : config.languageFile;
        const std::string& fallback = config.defaultLanguageFile.empty() ? current : config.defaultLanguageFile;
        loaded = LoadLanguageFiles(*g_language, EngineLanguagePath(current), *g_defaultLanguage,
                                   EngineLanguagePath(fallback));
    }
    report.languageLoaded = loaded.current;
    report.defaultLanguageLoaded = loaded.defaultLanguage;
}

// The engine object as a new one would be: no script, a fresh environment
// (an empty global table), no requests, no window.
void ResetEngine(ScriptLibrary& engine) {
    engine.FreeScript();
    engine.fixedVariables.Clear();
    engine.scriptDirectory.clear();
    tv::script::ClearRunRequests(tv::digits::ProcessRunFlags());
}

// The allocator's failure box takes the library's texts 9 (text) and 8
// (caption).
void LibraryAllocFailureTexts(std::u16string& caption, std::u16string& text) {
    if (!g_pXFuncLib) return;
    caption = g_pXFuncLib->Texts().GetText(8);
    text = g_pXFuncLib->Texts().GetText(9);
}

}  // namespace

std::filesystem::path EngineLanguagePath(const std::string& name) {
    const std::filesystem::path path(name);
    if (path.is_absolute()) return path;
    return tv::platform::JoinPath(tv::platform::ProgramDataFolder(), "Languages\\" + name);
}

CalcErrorList& EngineCalcErrors() {
    // Never destroyed: hooks and threads may report until the process ends.
    static CalcErrorList* errors = [] {
        RuntimeHeapScope runtime;
        return new CalcErrorList();
    }();
    return *errors;
}

bool EngineStarted() {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    return g_started;
}

EngineStartReport StartEngine(const EngineConfig& config) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    if (g_started) ShutdownEngine();

    static std::once_flag foundation;
    std::call_once(foundation, [] {
        FoundationStartUp();
        tv::limb::RouteLimbLibraryAllocations();
    });
    SetMainThreadId(tv::platform::CurrentThreadId());
    tv::platform::EndWindowShutdown();
    tv::platform::SetProgramFolder(config.programFolder);
    tv::platform::SetUserDataFolder(config.dataFolder);
    tv::platform::SetMessageSink(config.messageSink);
    tv::platform::SetMessageBoxService(config.boxService);

    OptionsContainer& options = AppOptions();
    options.LoadOptions();
    if (config.trace) options.OutputErrors = *config.trace;
    if (config.adjustOptions) config.adjustOptions(options);

    EngineStartReport report;
    LoadLanguages(config, report);

    // The pool threads the library starts evaluate script functions too.
    SetPoolStackFloorRule(&PoolThreadStackFloor);
    {
        RuntimeHeapScope runtime;  // the library outlives every run's heap
        g_library = std::make_unique<XFuncLib>();
    }
    g_pXFuncLib = g_library.get();
    g_library->Init();
    g_library->LoadTexts();
    SetAllocFailureTextsHook(&LibraryAllocFailureTexts);
    // The timer calibration sets the spin budget of the yield points to one
    // calibration count; the pool, when it started threads, set a budget per
    // logical processor, and that one stands (a smaller budget makes every
    // statement of a run give up its time slice far more often).
    const uint64_t poolBudget = GetSpinCounter().limit.load();
    static std::once_flag timing;
    std::call_once(timing, [] { FoundationTimingStartUp(); });
    if (poolBudget > GetSpinCounter().limit.load()) GetSpinCounter().limit.store(poolBudget);

    ScriptLibrary& engine = EnsureScriptLibrary();
    ResetEngine(engine);
    CalcErrorList& errors = EngineCalcErrors();
    errors.SetReportWriter(nullptr);
    errors.ClearErrors();
    errors.ClearWarnings();
    ScriptEngineStartUp(errors, true);
    BuiltinDispatcher().LoadTexts();
    NewProgramRunEnvironment(0);
    RegisterScriptBuiltins();
    g_started = true;
    return report;
}

void ShutdownEngine() {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    if (!g_started) return;
    // Nobody may wait for the window thread any more: it may be waiting
    // for the worker right here.
    tv::platform::BeginWindowShutdown();
    StopScriptRun();
    WaitScriptRunEnd(-1);

    ResetEngine(EnsureScriptLibrary());
    ForgetProgramRunEnvironment();
    CalcErrorList& errors = EngineCalcErrors();
    errors.DisconnectHooks();
    errors.SetReportWriter(nullptr);

    // The pool threads end with the library.
    SetAllocFailureTextsHook(nullptr);
    g_library.reset();
    g_pXFuncLib = nullptr;
    g_ErrorTryInfo.Stop();

    SetAppLanguages(nullptr, nullptr);
    g_language.reset();
    g_defaultLanguage.reset();
    tv::platform::SetMessageSink(nullptr);
    tv::platform::SetMessageBoxService(nullptr);
    g_started = false;
}
