// The script run entry and the run control; the interpreter's trace,
// debugger output and stop/pause helpers; the engine's start-up wiring.
//
// A run holds slot 1 of the three locks, allocates from the library's
// private heap (a heap destroyed at the end of a run stays alive while
// blocks from it are still held, e.g. the run's variable table, which stays
// after the run for the calculator until the next run replaces it)
// and always ends with the run-end hooks, then kMsgRunFinishedMonitor to
// the monitor and kMsgRunFinishedMain to the main window, both posted.
// Stop only sets the flags: it never waits for the worker, which may itself
// be waiting on the window.
#include "script/scriptrun.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>

#include "digits/kernelhooks.h"
#include "digits/threadlevels.h"
#include "formula/calcexpression.h"
#include "formula/equationitem.h"
#include "formula/evalenvironment.h"
#include "formula/runendhooks.h"
#include "foundation/cputiming.h"
#include "foundation/cxallocator.h"
#include "foundation/errortryinfo.h"
#include "foundation/privateheap.h"
#include "foundation/sysinfo.h"
#include "foundation/threadlock.h"
#include "foundation/threadstatus.h"
#include "funclib/clcoverflowerror.h"
#include "funclib/xfunclib.h"
#include "numbers/extnumberoperation.h"
#include "numbers/numberissues.h"
#include "numbers/numberoptions.h"
#include "platform/codepage.h"
#include "platform/memorypages.h"
#include "platform/processes.h"
#include "platform/threads.h"
#include "script/runvariables.h"
#include "script/scriptlibrary.h"
#include "settings/optionscontainer.h"

namespace {

// ---- interpreter helpers' state ---------------------------------------------

std::mutex g_writerMutex;
tv::script::TextWriter g_debugWriter;
std::atomic<bool> g_debugInstalled{false};

std::mutex g_pauseMutex;
std::condition_variable g_pauseWake;

// ---- run state ----------------------------------------------------------------

std::atomic<bool> g_scriptRunning{false};  // set exactly while a run is active
// The last run's text was refused while it was read: none of it ran.
std::atomic<bool> g_lastRunRefused{false};
// A stop ended the last run before its statements were done.
std::atomic<bool> g_lastRunStopped{false};
// The test hook called once a run's statements are done.
std::mutex g_statementsDoneHookMutex;
std::function<void()> g_statementsDoneHook;
std::atomic<int32_t> g_lastRunError{0};

// The environment of the program's current or last run, and the collector
// of its errors.
std::unique_ptr<EvalEnvironment> g_runEnvironment;
std::atomic<CalcErrorList*> g_runErrors{nullptr};

std::mutex g_workerMutex;
std::unique_ptr<tv::platform::PlatformThread> g_worker;
std::condition_variable g_workerDone;
bool g_workerFinished = true;

void RunErrorHandler(int32_t code) { g_lastRunError.store(code, std::memory_order_relaxed); }

void StopHook(bool /*wait*/) {
    // Asking is all a stop does: a caller that waited here could be the
    // very thread the worker is waiting for.
    StopScriptRun();
}

void NumberTraceLine(const char* line) {
    if (line) g_ErrorTryInfo.AddLine(line);
}

// Processor clock in MHz (1000 when unknown), for the update interval of
// the thread levels.
int64_t ProcessorMhz() {
    static const int64_t mhz = [] {
        const double v = tv::platform::ProcessorClockMhz();
        return v >= 1 ? static_cast<int64_t>(v) : int64_t{1000};
    }();
    return mhz;
}

int64_t ProcessorCores() {
    int32_t packages = 0, cores = 0, logical = 0;
    if (GetProcessorTopology(packages, cores, logical) && cores > 0) return cores;
    return 1;
}

bool TraceLogOn() { return CurrentExtSettings().OutputErrors; }

void RunTrace(const char* line) {
    if (TraceLogOn()) tv::script::Trace(line);
}

// Room of the address space that a run leaves to the rest of the program
// when the process has a limit (ulimit -v): the window thread must still be
// able to draw, and the run to report its failure, once the run's heap is
// full. A sixteenth of the limit, at least 64 MiB.
constexpr uint64_t kMinAddressSpaceReserve = uint64_t{64} << 20;

std::atomic<uint64_t> g_runHeapLimitForTest{0};

// What the address-space limit of the process leaves a run, beside what
// the process maps now and the reserve of the rest of the program: in
// *room, and true when there is a limit.
bool AddressSpaceRoom(uint64_t* room) {
    const uint64_t limit = tv::platform::AddressSpaceLimit();
    if (limit == 0) return false;
    const uint64_t reserve = std::max(kMinAddressSpaceReserve, limit / 16);
    const uint64_t used = tv::platform::AddressSpaceInUse();
    *room = used + reserve < limit ? limit - used - reserve : 0;
    return true;
}

// The most the run's heap may map: what the address-space limit leaves
// (no maximum without a limit), and the test limit when one is set.
uint64_t RunHeapMaximum() {
    uint64_t maximum = g_runHeapLimitForTest.load(std::memory_order_relaxed);
    if (uint64_t room = 0; AddressSpaceRoom(&room)) {
        // A limit already (nearly) reached still leaves the run a heap of
        // one page: its first allocation then fails at once.
        room = std::max<uint64_t>(room, 4096);
        if (maximum == 0 || room < maximum) maximum = room;
    }
    return maximum;
}

// Everything a run set up, undone in reverse order whatever way it ends.
struct RunScope {
    uint32_t threadId = tv::platform::CurrentThreadId();
    XFuncLib* library = nullptr;
    bool heapCreated = false;
    bool memoryTypePushed = false;
    ThreadLevelsContext* levels = nullptr;
    bool inLevelMaps = false;
    bool slotEntered = false;

    EvalEnvironment* Begin(ScriptLibrary& engine, const ScriptRunTask& task) {
        library = g_pXFuncLib;
        // The last run's warnings and errors go first: they may hold blocks
        // of its heap (a flood of warnings, all of it), which goes back to
        // the system with its last block, before this run's maximum is
        // measured against what the process holds.
        CalcErrorList& errors = ProgramRunErrors();
        errors.ClearWarnings();
        errors.ClearErrors();
        tv::platform::ReturnFreedHeapMemory();
        if (library) {
            CXAllocator& owner = library->HeapOwner();
            // A heap that a pool thread's allocation made outside a run is
            // retired first: the run computes in a heap of its own, with the
            // maximum of this run.
            if (owner.HasHeap()) owner.DestroyPrivateHeap();
            owner.SetMaximumHeapSize(RunHeapMaximum());
            // Set before the heap is made: the first run of the process too
            // computes in a heap of its own, with its maximum, and not in
            // the process heap, which would keep its memory after the run.
            owner.SetInitialHeapSize(MemorySizeByIndex(static_cast<uint32_t>(AppOptions().ProgramMemorySizeIndex32)));
            heapCreated = owner.CreatePrivateHeap();
        }
        RunTrace("MainDlg: >>ExecuteScript: init");
        g_lastRunError.store(0, std::memory_order_relaxed);
        {
            // The engine outlives the run: a block of its heap held here
            // would keep the whole heap mapped after the run.
            RuntimeHeapScope runtime;
            engine.scriptDirectory = task.scriptDirectory;
        }
        CopyNumberOptions(AppOptions(), GetNumberOptions());
        if (library) {
            library->UpdateSettings();
            library->MarkScriptRunActive(true);
        }
        SetCurrentThreadRunning(true);
        RegisterThreadSlot(1, threadId);
        slotEntered = true;
        if (library) {
            GetMemoryManager().PushMemoryType(threadId, heapCreated ? kMemoryPrivateHeap : kMemoryProcessHeap,
                                              &library->HeapOwner());
            memoryTypePushed = true;
        }
        {
            // The level context outlives the run (the library keeps every
            // context it made) and the level maps are process-wide: neither
            // may hold the run's heap alive, so they come from the runtime
            // heap.
            RuntimeHeapScope runtime;
            if (library) {
                {
                    ThreadLockGuard guard(MainLock, LockCritical);
                    levels = library->NewThreadLevels();
                    if (levels) levels->SetUpdateInterval(ProcessorMhz() * ProcessorCores() * 5000);
                }
                if (levels && MainThreadId() != 0 && MainThreadId() != threadId) levels->AddThread(MainThreadId());
            }
            EnterThreadLevelMaps(threadId);
            inLevelMaps = true;
            if (levels) levels->AddThreadLocked(threadId);
        }
        EvalEnvironment* env = nullptr;
        {
            ThreadLockGuard guard(ThreadLock3, LockCritical);
            env = &NewProgramRunEnvironment(task.mainWindow);
            env->SetRunning(true);
        }
        return env;
    }

    // Steps after the run: the pool parked, slot 1 cleared, the thread out
    // of the level maps and its memory type popped.
    void ReleaseThreadState() {
        if (library) library->SuspendPoolThreads();
        if (slotEntered) RegisterThreadSlot(1, 0);
        slotEntered = false;
        RuntimeHeapScope runtime;
        if (inLevelMaps) LeaveThreadLevelMaps(threadId);
        inLevelMaps = false;
        if (levels) levels->RemoveThread(threadId);
        levels = nullptr;
        if (memoryTypePushed) GetMemoryManager().PopMemoryType(threadId);
        memoryTypePushed = false;
    }

    // A failed run's heap, before its box: this thread no longer allocates
    // in it, and it is retired, so that it goes back to the system with its
    // last block (End finds it gone).
    void GiveHeapBack() {
        // The pool's threads end their tasks and give back the blocks they
        // kept for themselves; the thread's level texts go with its levels.
        try {
            ReleaseThreadState();
        } catch (const std::bad_alloc&) {}
        PrivateHeap::FlushThreadCache();
        if (library) library->HeapOwner().DestroyPrivateHeap();
        tv::platform::ReturnFreedHeapMemory();
    }

    void End() {
        // Popped here when ReleaseThreadState could not get that far: the
        // heap goes now, and no later allocation of this thread may go to it.
        if (memoryTypePushed) GetMemoryManager().PopMemoryType(threadId);
        memoryTypePushed = false;
        SetCurrentThreadRunning(false);
        if (library) {
            library->HeapOwner().DestroyPrivateHeap();
            library->MarkScriptRunActive(false);
        }
        // A run without a private heap computed on the process heap: the
        // large blocks it kept for reuse go with the run.
        ReleaseProcessHeapKeptMappings();
    }
};

void Deliver(tv::platform::WindowId target, uint32_t message) {
    tv::platform::PostToWindow(target, tv::platform::Message::Plain(message));
}

std::atomic<bool> g_failNextStart{false};

}  // namespace

// ---- interpreter helpers -------------------------------------------------------

namespace tv::script {

void SetDebugWriter(TextWriter writer) {
    std::lock_guard<std::mutex> lock(g_writerMutex);
    g_debugInstalled.store(static_cast<bool>(writer), std::memory_order_release);
    g_debugWriter = std::move(writer);
}

bool DebugOutputOn() { return g_debugInstalled.load(std::memory_order_acquire); }

void DebugOutput(const std::string& text) {
    TextWriter writer;
    {
        std::lock_guard<std::mutex> lock(g_writerMutex);
        writer = g_debugWriter;
    }
    if (writer) writer(text);
}

bool StopRequested(const EvalEnvironment& env) { return env.Flags().stop.load(std::memory_order_acquire); }

bool PauseRequested(const EvalEnvironment& env) { return env.Flags().pause.load(std::memory_order_acquire); }

bool WaitWhilePaused(EvalEnvironment& env) {
    std::unique_lock<std::mutex> lock(g_pauseMutex);
    while (PauseRequested(env)) {
        if (StopRequested(env)) {
            env.Flags().pause.store(false, std::memory_order_release);
            return true;
        }
        // A paused run stands between two statements: its variables are
        // whole.
        ServeRunVariables(env);
        g_pauseWake.wait_for(lock, std::chrono::milliseconds(2));
    }
    return StopRequested(env);
}

void RequestStop(tv::digits::RunFlags& flags) {
    {
        std::lock_guard<std::mutex> lock(g_pauseMutex);
        flags.stop.store(true, std::memory_order_release);
    }
    g_pauseWake.notify_all();
}

void RequestPause(tv::digits::RunFlags& flags) {
    std::lock_guard<std::mutex> lock(g_pauseMutex);
    flags.pause.store(true, std::memory_order_release);
}

void RequestResume(tv::digits::RunFlags& flags) {
    {
        std::lock_guard<std::mutex> lock(g_pauseMutex);
        flags.pause.store(false, std::memory_order_release);
    }
    g_pauseWake.notify_all();
}

void ClearRunRequests(tv::digits::RunFlags& flags) {
    {
        std::lock_guard<std::mutex> lock(g_pauseMutex);
        flags.stop.store(false, std::memory_order_release);
        flags.pause.store(false, std::memory_order_release);
    }
    g_pauseWake.notify_all();
}

}  // namespace tv::script

// ---- start-up wiring -----------------------------------------------------------------

ScriptLibrary& EnsureScriptLibrary() {
    static ScriptLibrary* engine = [] {
        RuntimeHeapScope runtime;  // the engine outlives every run's heap
        return new ScriptLibrary();
    }();
    return *engine;
}

EvalEnvironment* ProgramRunEnvironment() { return g_runEnvironment.get(); }

EvalEnvironment& NewProgramRunEnvironment(tv::platform::WindowId outputWindow) {
    // A fresh global table, the settings as they stand now, the process's
    // run flags (the pool obeys them).
    EvalEnvironment::Setup setup;
    setup.errors = &ProgramRunErrors();
    setup.flags = &tv::digits::ProcessRunFlags();
    setup.outputWindow = outputWindow;
    // The new table is made while the last one still stands: the two are
    // never at one address.
    std::unique_ptr<EvalEnvironment> env = EnsureScriptLibrary().NewEnvironment(setup);
    env->Globals();
    g_runEnvironment = std::move(env);
    return *g_runEnvironment;
}

void ForgetProgramRunEnvironment() { g_runEnvironment.reset(); }

// An empty environment in place of the program's run environment failed,
// made in the runtime heap; failed stays when even that cannot be had.
static EvalEnvironment* ReplaceProgramRunEnvironment(EvalEnvironment* failed, tv::platform::WindowId outputWindow) {
    if (!failed || failed != g_runEnvironment.get()) return failed;
    try {
        RuntimeHeapScope runtime;
        ThreadLockGuard guard(ThreadLock3, LockCritical);
        return &NewProgramRunEnvironment(outputWindow);
    } catch (const std::bad_alloc&) {
        return failed;
    }
}

CalcErrorList& ProgramRunErrors() {
    if (CalcErrorList* errors = g_runErrors.load()) return *errors;
    // Before start-up connected the program's collector: one of our own.
    static CalcErrorList* own = [] {
        RuntimeHeapScope runtime;
        return new CalcErrorList();
    }();
    return *own;
}

void ScriptEngineStartUp(CalcErrorList& errors, bool loadTexts) {
    EnsureScriptLibrary();
    g_runErrors.store(&errors);
    if (loadTexts) errors.LoadTexts();
    errors.ConnectHooks();
    RegisterFormulaHooks();
    ExtNumberOperation::SetRunErrorHandler(&RunErrorHandler);
    SetStopScriptHook(&StopHook);
    SetNumberStopFlag(&tv::digits::ProcessRunFlags().stop);
    SetNumberTraceWriter(&NumberTraceLine);
    CopyNumberOptions(AppOptions(), GetNumberOptions());
}

// ---- the run ---------------------------------------------------------------------------

int32_t ScriptRunLastError() { return g_lastRunError.load(std::memory_order_relaxed); }

// The script as 8-bit text, converted in pieces of whole lines so that a
// stop asked while a long script is converted is seen at once (false then).
// A byte-order mark at the start is no part of the script.
static bool ScriptTextOf(std::u16string_view wide, const EvalEnvironment& env, std::string& text) {
    if (!wide.empty() && wide.front() == u'\uFEFF') wide.remove_prefix(1);
    // One byte per character at least: the text is not grown piece by piece
    // to twice its length. From the runtime heap: the parser releases the
    // text once it has read the lines, and the statement records it makes
    // next (runtime heap blocks too) take that room up.
    {
        RuntimeHeapScope runtime;
        text.reserve(wide.size());
    }
    constexpr size_t kPiece = 1 << 16;
    size_t at = 0;
    while (at < wide.size()) {
        if (tv::script::StopRequested(env)) return false;
        size_t end = std::min(wide.size(), at + kPiece);
        if (end < wide.size()) {
            const size_t newline = wide.find(u'\n', end);
            end = newline == std::u16string_view::npos ? wide.size() : newline + 1;
        }
        text += tv::platform::FromWide(wide.substr(at, end - at));
        at = end;
    }
    return true;
}

// A script text this long (in UTF-16 units) goes back to the system as
// soon as it is converted: its pages would otherwise stay while the script
// loads and runs.
constexpr int32_t kLongScriptText = 1 << 20;

// Everything the script made goes, so that the memory a failed allocation
// lacked is there again before anything is shown of the failure.
void ReleaseRunData(ScriptLibrary& engine, EvalEnvironment* env, bool keepGlobals = false) {
    try {
        engine.FreeScript(env, keepGlobals);
    } catch (...) {}
    if (env) {
        env->ReleaseSpares();
        env->KeepEmptyItem(nullptr);
    }
    // The blocks this thread keeps for later go back to the run's heap.
    PrivateHeap::FlushThreadCache();
}

// Posts a run-finished message; a post that cannot be made for lack of
// memory is made again once the run's heap has given its blocks back (the
// window must learn of the end in any case).
bool DeliverSafely(tv::platform::WindowId target, uint32_t message) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            Deliver(target, message);
            return true;
        } catch (const std::bad_alloc&) {
            PrivateHeap::FlushThreadCache();
            tv::platform::ReturnFreedHeapMemory();
        }
    }
    return false;
}

// The run ended for lack of memory: its error recorded at the statement
// that ran, its data given back (the memory the failure lacked is there
// again before anything is shown of it), the report's records out of the
// run's heap.
void RecordRunOutOfMemory(ScriptLibrary& engine, EvalEnvironment* env, RunScope& scope) {
    CalcErrorList& errors = ProgramRunErrors();
    // The statement that ran, in its file: a formula it called may have
    // set the current line to where that formula was defined.
    const bool noted = env && env->StatementLine() >= 0;
    const int32_t line = noted ? env->StatementLine() : errors.CurrentLine();
    // The heap's freed blocks serve only the sizes they had: what the
    // rest of the run needs may take a little more than its maximum.
    if (scope.library) scope.library->HeapOwner().SetMaximumHeapSize(0);
    // The report outlives the run: its memory is not the run's heap.
    RuntimeHeapScope runtime;
    // The error is a small record, taken while the statement's file is
    // still loaded (it names the file); when even that cannot be had it
    // is made again, without the file, once the run's data is gone.
    bool recorded = false;
    try {
        if (noted) errors.SetCurrentSource(env->StatementSource());
        errors.AddError(CalcErrorList::kErrorOutOfMemory, nullptr, line, std::nullopt, 0);
        recorded = true;
    } catch (const std::bad_alloc&) {}
    errors.SetCurrentSource(nullptr);
    ReleaseRunData(engine, env);
    if (!recorded) {
        try {
            errors.AddError(CalcErrorList::kErrorOutOfMemory, nullptr, line, std::nullopt, 0);
        } catch (const std::bad_alloc&) {}
    }
    // The report's records (the warnings of the run, at most what a run
    // keeps of them, and the files they name) leave the run's heap too.
    errors.MoveRecords();
}

// The box of a failure that ended the run (its text failure).
void ShowRunFailureBox(const ScriptRunTask& task, int32_t failure) {
    try {
        const CalcErrorList& texts = ProgramRunErrors();
        tv::platform::ShowMessageBox(task.mainWindow, tv::platform::ToWide(texts.FormatText(failure, {})),
                                     tv::platform::ToWide(texts.FormatText(CalcErrorList::kTextRunFailedCaption, {})),
                                     tv::platform::mb::Ok | tv::platform::mb::IconError);
    } catch (const std::bad_alloc&) {}
}

// The statements of a run are done (or a stop or an error ended them):
// whether a stop had been asked by then. A stop asked later (while the run
// frees its data, a time limit in its last moment) finds a run that has
// done all it had to do. The test hook is called here.
bool StatementsDone(const EvalEnvironment& env) {
    const bool stopped = tv::script::StopRequested(env);
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> lock(g_statementsDoneHookMutex);
        hook = g_statementsDoneHook;
    }
    if (hook) hook();
    return stopped;
}

// The script of the task converted, read and run, and what its parse made
// freed (the variables stay); whether a stop had been asked when its
// statements ended (StatementsDone).
bool LoadAndRun(ScriptLibrary& engine, ScriptRunTask& task, EvalEnvironment& env) {
    std::string text;
    const bool converted = ScriptTextOf(task.text, env, text);
    const auto wideLength = static_cast<int32_t>(task.text.size());
    std::u16string().swap(task.text);
    // The text of a long script was made on another thread, whose heap
    // would keep its pages for allocations that never come.
    if (wideLength >= kLongScriptText) tv::platform::ReturnFreedHeapMemory();
    const bool opened = converted && engine.Open(env, std::move(text), wideLength, nullptr);
    RunTrace("MainDlg: >>ExecuteScript: load & start script");
    if (!opened) {
        const bool stopped = StatementsDone(env);
        g_lastRunRefused.store(true, std::memory_order_release);
        // Nothing of a parse that failed is kept for the next run.
        engine.FreeScript(&env, true);
        return stopped;
    }
    bool stopped = false;
    {
        // While the script runs, what comes after its error or stop records
        // no warning; what the run's end does (the tables and files it
        // closes) warns as ever.
        struct QuietAfterError {
            CalcErrorList& errors;
            explicit QuietAfterError(CalcErrorList& e) : errors(e) { errors.SetQuietAfterError(true); }
            ~QuietAfterError() { errors.SetQuietAfterError(false); }
        } quiet{env.Errors()};
        engine.Start(env, nullptr);
        stopped = StatementsDone(env);
        engine.FreeScript(&env, true);
    }
    RunTrace("MainDlg: >>ExecuteScript: finish script");
    return stopped;
}

bool ExecuteScript(ScriptRunTask& task) {
    ScriptLibrary& engine = EnsureScriptLibrary();
    g_scriptRunning.store(true, std::memory_order_release);
    g_lastRunRefused.store(false, std::memory_order_release);
    g_lastRunStopped.store(false, std::memory_order_release);
    // What this thread allocates is the run's: a failure is reported below,
    // once the run's memory is given back. A failure of an earlier
    // computation is not this run's.
    RunAllocationScope forRun;
    TakeRunAllocationFailures();
    // From here the run's variables are its worker's alone; the last run's
    // table may be replaced.
    BeginRunVariables();

    RunScope scope;
    EvalEnvironment* env = nullptr;
    std::optional<EvalEnvironment::ThreadBinding> bound;
    // The text of the box of a failure that ended the run; -1 none.
    int32_t failure = -1;
    bool outOfMemory = false;
    // Whether a stop had been asked when the statements ended.
    bool stoppedBeforeTheEnd = false;
    try {
        env = scope.Begin(engine, task);
        AttachRunVariables(*env);
        bound.emplace(*env);
        stoppedBeforeTheEnd = LoadAndRun(engine, task, *env);
    } catch (const std::bad_alloc&) {
        outOfMemory = true;
    } catch (const clcoverflow_error&) {
        failure = CalcErrorList::kTextRunOverflow;
    } catch (...) {
        failure = CalcErrorList::kTextRunFailed;
    }
    // A failure that a computation caught and turned into "no result" still
    // ended the run (the failure path asked for the stop).
    if (TakeRunAllocationFailures() > 0) outOfMemory = true;
    if (outOfMemory) {
        RecordRunOutOfMemory(engine, env, scope);
    } else if (failure >= 0) {
        ShowRunFailureBox(task, failure);
        // The calculator may go on with the variables the run had set.
        ReleaseRunData(engine, env, true);
    }

    // What libraries hold for the run (files, players, windows, tables).
    // What a hook makes outlives the run (its library's state, made at its
    // first use): never from the run's heap.
    try {
        RuntimeHeapScope runtime;
        RunRunEndHooks();
    } catch (...) {}
    bound.reset();
    // A run that a failure ended was not stopped, even where the failure
    // asked for the stop itself (a lack of memory).
    g_lastRunStopped.store(stoppedBeforeTheEnd && !outOfMemory && failure < 0, std::memory_order_release);
    tv::script::ClearRunRequests(tv::digits::ProcessRunFlags());
    if (env) env->SetRunning(false);
    if (outOfMemory) {
        // The environment (its tables' storage, the records it keeps for
        // reuse) was made in the run's heap: an empty one made outside takes
        // its place while the run still owns its variables (their values are
        // gone already), and the heap goes with the run's last block, before
        // the box. From here the worker allocates from the runtime heap.
        env = ReplaceProgramRunEnvironment(env, task.mainWindow);
        scope.GiveHeapBack();
    }
    // Who waits for the run's variables gets them as the run left them;
    // from now on they can be lent.
    EndRunVariables(env);
    if (outOfMemory) ShowAllocFailureBox(task.mainWindow);
    // Posted on every path: a blocking send could wait for a window thread
    // that is itself waiting for this run to end.
    DeliverSafely(task.monitorWindow, tv::platform::kMsgRunFinishedMonitor);
    try {
        scope.ReleaseThreadState();
    } catch (const std::bad_alloc&) {}
    DeliverSafely(task.mainWindow, tv::platform::kMsgRunFinishedMain);
    scope.End();
    g_scriptRunning.store(false, std::memory_order_release);
    return true;
}

uint32_t ExecuteScriptThreadProc(ScriptRunTask& task) {
    const uint32_t id = tv::platform::CurrentThreadId();
    ThreadCounts::AddThread();
    RegisterThreadSlot(1, id);
    if (YieldCounter* counter = GetYieldCounter()) counter->SyncThreadIds();
    ExecuteScript(task);
    ThreadCounts::RemoveThread();
    RegisterThreadSlot(1, 0);
    GetMemoryManager().ForgetThread(id);
    return 0;
}

// ---- run control -------------------------------------------------------------------------

bool ScriptRunActive() { return g_scriptRunning.load(std::memory_order_acquire); }

bool LastScriptRunRefused() { return g_lastRunRefused.load(std::memory_order_acquire); }

bool LastScriptRunStopped() { return g_lastRunStopped.load(std::memory_order_acquire); }

void SetRunStatementsDoneHookForTest(std::function<void()> hook) {
    std::lock_guard<std::mutex> lock(g_statementsDoneHookMutex);
    g_statementsDoneHook = std::move(hook);
}

bool ClaimScriptRunMark() {
    std::lock_guard<std::mutex> lock(g_workerMutex);
    if (!g_workerFinished) return false;
    bool expected = false;
    return g_scriptRunning.compare_exchange_strong(expected, true, std::memory_order_acq_rel);
}

void ReleaseScriptRunMark() { g_scriptRunning.store(false, std::memory_order_release); }

void FailNextScriptRunStartForTest() { g_failNextStart.store(true); }

namespace {
std::mutex g_leaveHoldMutex;
std::condition_variable g_leaveHoldChanged;
bool g_leaveHeld = false;
}  // namespace

void HoldScriptWorkerLeavingForTest(bool hold) {
    {
        std::lock_guard<std::mutex> lock(g_leaveHoldMutex);
        g_leaveHeld = hold;
    }
    g_leaveHoldChanged.notify_all();
}

void SetRunHeapLimitForTest(uint64_t bytes) { g_runHeapLimitForTest.store(bytes, std::memory_order_relaxed); }

uint64_t RunStackSize() {
    // The least an evaluation needs: the interpreter and the evaluator each
    // keep 512 KiB free.
    constexpr uint64_t kLeastRunStack = uint64_t{2} << 20;
    const uint64_t asked = MemorySizeByIndex(static_cast<uint32_t>(AppOptions().ProgramMemorySizeIndex32)) / 100;
    uint64_t stack = std::max({asked, kLeastRunStack, tv::script::kNestedCallsStack});
    // Under an address-space limit the whole stack counts from the start:
    // at most a quarter of the room the limit leaves beside what the
    // process holds and the reserve, the rest being the run heap's. A run
    // that nests deeper than such a stack holds ends with the error of a
    // full stack.
    if (uint64_t room = 0; AddressSpaceRoom(&room)) stack = std::min(stack, std::max(kLeastRunStack, room / 4));
    return stack;
}

uint64_t PoolThreadStackFloor(int32_t threads) {
    uint64_t stack = tv::script::kNestedCallsStack;
    // Under an address-space limit the pool's stacks count from its start,
    // before any run: together they take at most an eighth of the room the
    // limit leaves, so that a run's worker, which runs script functions far
    // more often, keeps most of its quarter (a recursion deeper than a pool
    // thread's stack then holds ends with the error of a full stack).
    if (uint64_t room = 0; threads > 0 && AddressSpaceRoom(&room))
        stack = std::min(stack, room / 8 / static_cast<uint64_t>(threads));
    return stack;
}

RunStart StartScriptRun(std::unique_ptr<ScriptRunTask> task) {
    if (!task) return RunStart::Failed;
    std::unique_lock<std::mutex> lock(g_workerMutex);
    // A run on the worker, or one that ExecuteScript runs on another thread.
    if (!g_workerFinished || ScriptRunActive()) return RunStart::Busy;
    if (g_worker) {
        g_worker->Join();
        g_worker.reset();
    }
    EnsureScriptLibrary();
    tv::script::ClearRunRequests(tv::digits::ProcessRunFlags());
    g_scriptRunning.store(true, std::memory_order_release);
    // The variables are the run's before Run returns: nothing lends the last
    // run's table while the worker replaces it.
    BeginRunVariables();
    g_workerFinished = false;
    const uint64_t stack = RunStackSize();
    auto thread = std::make_unique<tv::platform::PlatformThread>();
    std::shared_ptr<ScriptRunTask> shared(task.release());
    const bool started =
        !g_failNextStart.exchange(false) && thread->Start(
                                                [shared] {
                                                    // Nothing may end the process from here:
                                                    // the run's own paths catch what they
                                                    // can; what still escapes ends the run.
                                                    try {
                                                        ExecuteScriptThreadProc(*shared);
                                                    } catch (...) {
                                                        g_scriptRunning.store(false, std::memory_order_release);
                                                    }
                                                    {
                                                        std::unique_lock<std::mutex> hold(g_leaveHoldMutex);
                                                        g_leaveHoldChanged.wait(hold, [] { return !g_leaveHeld; });
                                                    }
                                                    {
                                                        std::lock_guard<std::mutex> done(g_workerMutex);
                                                        g_workerFinished = true;
                                                    }
                                                    g_workerDone.notify_all();
                                                },
                                                static_cast<size_t>(stack));
    if (!started) {
        g_workerFinished = true;
        EndRunVariables(nullptr);
        g_scriptRunning.store(false, std::memory_order_release);
        return RunStart::Failed;
    }
    g_worker = std::move(thread);
    return RunStart::Started;
}

void StopScriptRun() {
    if (!ScriptRunActive()) return;
    tv::script::RequestStop(tv::digits::ProcessRunFlags());
}

void PauseScriptRun() {
    if (!ScriptRunActive()) return;
    tv::script::RequestPause(tv::digits::ProcessRunFlags());
}

void ResumeScriptRun() { tv::script::RequestResume(tv::digits::ProcessRunFlags()); }

bool ScriptRunPaused() { return tv::digits::ProcessRunFlags().pause.load(std::memory_order_acquire); }

bool WaitScriptRunEnd(int64_t timeoutMs) {
    std::unique_lock<std::mutex> lock(g_workerMutex);
    auto finished = [] { return g_workerFinished; };
    if (timeoutMs < 0)
        g_workerDone.wait(lock, finished);
    else if (!g_workerDone.wait_for(lock, std::chrono::milliseconds(timeoutMs), finished))
        return false;
    if (g_worker) {
        g_worker->Join();
        g_worker.reset();
    }
    return true;
}
