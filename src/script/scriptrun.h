// The script run entry: one run of a script on its worker thread, and the
// run control (start, pause, resume, stop) of the user-interface side.
//
// A run clears the error lists, copies the current options, makes the
// run's heap, thread-level context and evaluation environment (its global
// variable table, call frames and settings snapshot), parses the text
// (ScriptLibrary::Open), runs the main program (ScriptLibrary::Start),
// frees the parse (ScriptLibrary::FreeScript), parks the calculation pool
// and ends with the run-end hooks (formula/runendhooks.h) and the two
// run-finished messages (the monitor's first, then the main window's),
// whatever happened inside: success, a text that does not parse, a stop or
// an exception. The run's global variables stay after it, until the next
// run makes a fresh table: the calculator reads and assigns them
// (script/runvariables.h).
//
// The program's run uses the kernels' process-wide run flags
// (tv::digits::ProcessRunFlags), which its pool threads obey too; Stop and
// Pause set them. The interpreter's own helpers live here too: the
// debugger output of formula statements and the stop and pause requests on
// a set of run flags.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "digits/kernelhooks.h"
#include "formula/runtrace.h"
#include "platform/appmessages.h"

class CalcErrorList;
class EvalEnvironment;
class ScriptLibrary;

// What the Run command hands to the worker.
// The messages of a run are in platform/appmessages.h: kMsgOutputText
// (print, posted), kMsgVariableValue (showvar, sent), kMsgRunFinishedMonitor
// and then kMsgRunFinishedMain at the end of every run (posted).
struct ScriptRunTask {
    std::u16string text;                       // the script (UTF-16)
    tv::platform::WindowId mainWindow = 0;     // receives the end of the run (kMsgRunFinishedMain)
    tv::platform::WindowId monitorWindow = 0;  // the execution monitor (kMsgRunFinishedMonitor)
    std::string scriptDirectory;               // the script's folder, ending with its separator
};

// The run itself, on the calling thread: always true. Needs the library
// object (g_pXFuncLib); runs in the program's engine (EnsureScriptLibrary).
// The task's text is released once it is converted: the run reads the
// converted copy, and a long script is not held twice while it loads.
bool ExecuteScript(ScriptRunTask& task);

// The worker's thread procedure: registers the thread in slot 1 of the
// locks, runs ExecuteScript, unregisters; returns 0.
uint32_t ExecuteScriptThreadProc(ScriptRunTask& task);

// ---- start-up wiring (the steps StartEngine takes, script/enginestartup.h) ---

// The program's engine object, made on first use.
ScriptLibrary& EnsureScriptLibrary();
// The environment of the program's current or last run, or the fresh one
// start-up made (null before start-up): read it only while no run is active.
EvalEnvironment* ProgramRunEnvironment();
// A fresh environment of the program's engine in place of the last one: an
// empty global table, the runs' collector, the process's run flags, the
// settings as they stand now, output to outputWindow; not running. Tools
// and tests evaluate formulas in it as a run would.
EvalEnvironment& NewProgramRunEnvironment(tv::platform::WindowId outputWindow);
// Releases the last environment (the engine's shutdown).
void ForgetProgramRunEnvironment();
// The error collector of the program's runs.
CalcErrorList& ProgramRunErrors();
// Connects the engine with the rest of the program, at start-up after
// the language files and the library object: the runs' error collector
// (errors) with its texts (when loadTexts), as the process-wide sinks of
// the kernels and the numeric values; the formula hooks of the values, the
// arithmetic's run-error handler, the stop hook of the memory manager, the
// numbers' stop flag and trace writer, and the numbers' copy of the
// options.
void ScriptEngineStartUp(CalcErrorList& errors, bool loadTexts);

// ---- run control (user-interface thread) ----------------------------------

// What StartScriptRun did.
enum class RunStart {
    Started,  // the worker runs the task
    Busy,     // a run is still active: nothing was started
    Failed,   // no task, or the worker thread could not be made
};
// Starts a run on a new worker thread (stack: RunStackSize).
RunStart StartScriptRun(std::unique_ptr<ScriptRunTask> task);
// The worker's stack: the program memory size (ProgramMemorySizeIndex32) /
// 100, and never less than NestedCallsStackSize; under an address-space
// limit at most a quarter of the room the limit leaves (at least 2 MiB).
uint64_t RunStackSize();
// The least stack of each of `threads` pool threads (the pool's floor rule,
// digits/threadpool.h, which StartEngine sets): kNestedCallsStack, as a
// run's worker has; under an address-space limit at most an eighth of the
// room the limit leaves, shared by the threads.
uint64_t PoolThreadStackFloor(int32_t threads);
// Test hook: the next StartScriptRun fails as if no thread could be made.
void FailNextScriptRunStartForTest();
// Test hook: while held, a run's worker thread stays after its run has
// ended (as a thread the system is slow to let go of).
void HoldScriptWorkerLeavingForTest(bool hold);
// Test hook: the most the heap of the runs started from now on may map (0:
// only the limit of the process's address space, when it has one, bounds
// it). A run that needs more ends as it would when the machine's memory is
// used up.
void SetRunHeapLimitForTest(uint64_t bytes);
// True from the start of a run until its end (the script-running flag).
bool ScriptRunActive();
// True when the last run's text was refused while it was read (it did not
// parse): no statement of it ran. Set before the run's end is posted.
bool LastScriptRunRefused();
// True when a stop ended the last run before its statements were done: the
// stop was asked while it was read or while its statements ran. A stop
// asked once the last statement was done (while the run frees what it
// made) leaves the run finished; a run that a failure ended (an exception,
// a lack of memory) was not stopped. Set before the run's end is posted.
bool LastScriptRunStopped();
// Test hook: called on the worker once a run's statements are done (or a
// stop or an error ended them) and what LastScriptRunStopped will say is
// settled, before the run frees what it made and ends. An empty one
// removes it.
void SetRunStatementsDoneHookForTest(std::function<void()> hook);
// The script-running flag taken by another user of the worker's slot (the
// performance test), so that no run starts meanwhile: false when a run is
// active or its worker has not ended yet. Released by ReleaseScriptRunMark.
bool ClaimScriptRunMark();
void ReleaseScriptRunMark();
// Asks the running script to stop and returns at once; the run ends at the
// next statement (or kernel loop) and the window learns it from
// kMsgRunFinishedMain.
void StopScriptRun();
void PauseScriptRun();
void ResumeScriptRun();
bool ScriptRunPaused();
// Waits until the worker of the last run has ended and joins it; false
// when it is still running after timeoutMs (negative: no limit).
bool WaitScriptRunEnd(int64_t timeoutMs);

// The code the arithmetic last handed to the run as its last error (0 when
// none since the run started).
int32_t ScriptRunLastError();

// ---- interpreter helpers ---------------------------------------------------
namespace tv::script {

// The trace lines: TraceOn, Trace, SetTraceWriter (formula/runtrace.h).
// The debugger output of formula statements (each formula written back as
// text, ended by CR LF). Nothing is written until one is installed.
void SetDebugWriter(TextWriter writer);
bool DebugOutputOn();
void DebugOutput(const std::string& text);

// The stop and pause requests of a run as the interpreter sees them: the
// flags of its environment (those the run's kernels obey too).
bool StopRequested(const EvalEnvironment& env);
bool PauseRequested(const EvalEnvironment& env);
// Sleeps in 2 ms steps while a pause is requested. True when a stop ended
// the wait (the pause is then cleared).
bool WaitWhilePaused(EvalEnvironment& env);
// Sets or clears the flags and wakes a paused run.
void RequestStop(tv::digits::RunFlags& flags);
void RequestPause(tv::digits::RunFlags& flags);
void RequestResume(tv::digits::RunFlags& flags);
// Clears the stop and pause requests (the start and the end of a run).
void ClearRunRequests(tv::digits::RunFlags& flags);

// The most nested calls a run allows: calls of script functions, and the
// main programs of included files that include statements run, counted
// above the main program. 4,000 calls nest, the next one is a run error
// (CalcErrorList::kErrorCallsNesting, "more than 4000 nested calls")
// instead of a stack overflow; every thread that runs script functions
// has the stack they take (NestedCallsStackSize).
inline constexpr int32_t kMaxNestedCalls = 4000;

// The stack one nested call of a script function may take: a plain
// recursion (return f(n - 1) + 1) takes about 3 KiB, and a call's
// arguments and brackets take more beside it. Instrumented builds take
// several times as much.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr uint64_t kStackPerNestedCall = uint64_t{64} << 10;
#else
inline constexpr uint64_t kStackPerNestedCall = uint64_t{8} << 10;
#endif

// The stack of a thread that runs script functions (a run's worker, a pool
// thread): the deepest nesting a run allows, kMaxNestedCalls calls above
// the main program's Start, whatever the memory setting, with the part the
// interpreter keeps free for the evaluation between two calls (an eighth).
inline constexpr uint64_t kNestedCallsStack =
    static_cast<uint64_t>(kMaxNestedCalls + 1) * kStackPerNestedCall / 7 * 8;

}  // namespace tv::script
