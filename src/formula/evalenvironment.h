// The evaluation environment: everything one evaluation owns and reads
// besides the formula itself.
//
// A script run, the calculator pane and every graph curve own one
// environment each: its variable tables, its call frames, its stop and
// pause flags, its error and warning collector, the window its output goes
// to and the calculation settings it computes with. The evaluator, the
// built-ins and the interpreter receive it by reference; nothing of a run
// is reached through globals, so any number of environments evaluate at
// once, each on one thread at a time, and none sees another's variables.
//
//     EvalEnvironment env;                         // own tables, errors, flags
//     EvalEnvironment::ThreadBinding bound(env);   // for the kernels below
//     EquationItem f;
//     f.LoadFormula("a = 2 + 3", &env);
//     std::unique_ptr<XVariableItem> r(f.CalcEquation(env));
//     // env.Globals() now holds a = 5; env.Errors() what went wrong.
//
// The floors below the formula floor (the kernels and the numeric values)
// cannot receive an environment: they read the stop flag, the error sinks
// and the settings bound to the calling thread. ThreadBinding binds those
// of an environment for its lifetime; every entry point that starts
// evaluating in an environment on a thread makes one (the run entry, the
// evaluation contexts, the pooled evaluation of calcvalues).
//
// A script run's environment reaches the interpreter's script functions
// through ScriptCalls; an environment without one knows no script function
// (the calculator pane and the graph curves).
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "digits/kernelhooks.h"
#include "formula/calcexpression.h"
#include "formula/calcsettings.h"
#include "formula/numberprogram.h"
#include "numbers/xvariable.h"
#include "platform/messaging.h"

class CalcErrorList;
struct ErrorSource;
class EquationItem;
class EvalEnvironment;
class NumberIssueSink;
class ScriptFile;
namespace tv::script {
class NameSlots;
class ProgramSlots;
}

// The part of a script function the evaluator sees: its name and its two
// variable tables. The interpreter's ScriptFunc adds the statements; a copy
// of a function on the frames of an environment is one call of it.
class FunctionFrame {
public:
    virtual ~FunctionFrame() = default;

    std::optional<std::string> name;
    VariableList parameters;  // one per parameter, in order
    VariableList locals;
    std::unique_ptr<XVariableItem> result;  // set by return
};

// The state of one evaluation of a formula: the script function whose body
// runs and the file of the function called last. Evaluations nest (groups,
// calls, arguments); the innermost state is the environment's.
struct EvalState {
    const EquationItem* formula = nullptr;
    FunctionFrame* activeFunction = nullptr;
    ScriptFile* scriptFile = nullptr;
    EvalState* outer = nullptr;
};

// What the evaluator needs of the script interpreter above it.
class ScriptCalls {
public:
    virtual ~ScriptCalls() = default;
    // The script function of that name a formula of file sees (the file's
    // own includes first, then the main script and its includes); null when
    // there is none.
    virtual FunctionFrame* FindFunction(const std::string& name, ScriptFile* file) = 0;
    // Calls description with the argument values (in order; a null one
    // leaves its parameter as it is, unless plainArguments holds a plain
    // number for it, the value made without an item) on a copy of its own
    // pushed on env's frames; the function's result (null: it returned
    // none). The call may take argument values over (the caller releases
    // what is left). state is the calling evaluation's: its active function
    // and file follow the call.
    virtual std::unique_ptr<XVariableItem> Call(EvalEnvironment& env, FunctionFrame& description,
                                                std::span<std::unique_ptr<XVariableItem>> arguments,
                                                std::span<const std::optional<tv::script::PlainNumber>> plainArguments,
                                                EvalState& state) = 0;
};

class EvalEnvironment {
public:
    struct Setup {
        // The collector of errors and warnings; null: one of its own.
        CalcErrorList* errors = nullptr;
        // The stop and pause flags; null: flags of its own. The program's
        // script run uses the kernels' process-wide flags
        // (tv::digits::ProcessRunFlags), which the pool threads obey too;
        // every other environment has flags of its own, bound to the thread
        // that evaluates, and its kernels compute on that thread alone.
        tv::digits::RunFlags* flags = nullptr;
        // The table searched before all others; null: none.
        VariableList* fixed = nullptr;
        // The script functions; null: none.
        ScriptCalls* calls = nullptr;
        // Where print and showvar send their output (0: nowhere in particular).
        tv::platform::WindowId outputWindow = 0;
        // Assignments store while the environment runs (contexts always).
        bool running = false;
    };
    explicit EvalEnvironment(const Setup& setup);
    EvalEnvironment();
    ~EvalEnvironment();
    EvalEnvironment(const EvalEnvironment&) = delete;
    EvalEnvironment& operator=(const EvalEnvironment&) = delete;

    // A branch for another thread (a pool thread of calcvalues): the
    // variables, errors, flags, script functions and output window of
    // parent, its settings snapshot, frames starting as a copy of parent's,
    // and evaluation states of its own. parent outlives it.
    struct BranchOf {
        EvalEnvironment& parent;
    };
    explicit EvalEnvironment(BranchOf branch);

    // ---- variables --------------------------------------------------------
    // The table of top-level variables (where assignments outside a script
    // function store); made on first use.
    VariableList& Globals();
    // The same, null while none was made.
    VariableList* GlobalsIfMade() const { return globals_; }
    // A fresh, empty table of top-level variables (a new run).
    void ResetGlobals();
    // Where the number programs evaluated here found their variables
    // (formula/numberprogram.h); made on first use.
    tv::script::ProgramSlots& ProgramSlotTable() {
        if (!programSlots_) MakeProgramSlots();
        return *programSlots_;
    }
    // Where the names of elements were found (formula/numberprogram.h);
    // made on first use.
    tv::script::NameSlots& NameSlotTable() {
        if (!nameSlots_) MakeNameSlots();
        return *nameSlots_;
    }
    // The table searched before all others (null: none).
    VariableList* Fixed() const { return fixed_; }

    // ---- call frames ------------------------------------------------------
    std::vector<FunctionFrame*>& Frames() { return frames_; }
    // The function whose body runs now: the top call frame, else null.
    FunctionFrame* TopFrame() const { return frames_.empty() ? nullptr : frames_.back(); }
    // The functions whose bodies the interpreter's Start calls run,
    // innermost last (a call's copy, an included file's main program).
    std::vector<FunctionFrame*>& RunningBodies() { return runningBodies_; }
    // Nested Start calls of the interpreter (script-function calls,
    // includes and the main program), the outermost included.
    int32_t& StartNesting() { return startNesting_; }
    // Whether the outermost Start runs a main program: set by that Start
    // for its time.
    bool& MainProgramOutermost() { return mainProgramOutermost_; }
    // The nested calls of script functions and included files: the Starts
    // above the main program's.
    int32_t NestedCalls() const { return startNesting_ - (mainProgramOutermost_ ? 1 : 0); }
    // The line of the statement the interpreter runs now (from 0; -1 before
    // the first) and its file (null: the main script): what a failure that
    // ends the run names, whatever formula (a called one, defined
    // elsewhere) was being evaluated inside it. The file is valid while the
    // script is loaded.
    void NoteStatement(int32_t line, const ErrorSource* source) {
        statementLine_ = line;
        statementSource_ = source;
    }
    int32_t StatementLine() const { return statementLine_; }
    const ErrorSource* StatementSource() const { return statementSource_; }
    // Records of ended calls, emptied and kept for the next calls made in
    // this environment (the interpreter makes, reuses and releases them);
    // released when the environment's outermost Start ends.
    std::vector<std::unique_ptr<FunctionFrame>>& SpareFrames() { return spareFrames_; }
    // Value items of plain numbers that evaluations inside a Start let go
    // (tv::script::IsPlainNumberItem, named or not), kept for the next
    // such items made there; released with the spare records.
    void KeepSpareItem(std::unique_ptr<XVariableItem> item) { KeepIn(spareItems_, std::move(item), kMaxSpareItems); }
    // A kept item (null: none).
    std::unique_ptr<XVariableItem> TakeSpareItem() { return TakeLast(spareItems_); }
    // Value items of texts that built-ins let go (a text and nothing else,
    // no name: tv::script::IsSpareTextItem), kept with their buffers for the
    // next text result made there; released with the spare records.
    void KeepSpareTextItem(std::unique_ptr<XVariableItem> item) {
        KeepIn(spareTextItems_, std::move(item), kMaxSpareTextItems);
    }
    // A kept text item (null: none).
    std::unique_ptr<XVariableItem> TakeSpareTextItem() { return TakeLast(spareTextItems_); }
    // Plain numbers (what a spare item holds) that a spare item gave up to
    // hold a text, kept for the next plain number item made there.
    void KeepSpareNumber(std::unique_ptr<XNumber> number) {
        KeepIn(spareNumbers_, std::move(number), kMaxSpareTextItems);
    }
    // A kept number (null: none).
    std::unique_ptr<XNumber> TakeSpareNumber() { return TakeLast(spareNumbers_); }
    // The name buffer of such an item that took another value's place
    // (dropped from it), kept for the next item given the same name.
    void KeepSpareName(std::unique_ptr<char[]> name) {
        if (startNesting_ > 0 && spareNames_.size() < kMaxSpareItems) spareNames_.push_back(std::move(name));
    }
    // The last kept name buffer when it holds name (null: none).
    std::unique_ptr<char[]> TakeSpareName(const char* name) {
        if (spareNames_.empty() || std::strcmp(spareNames_.back().get(), name) != 0) return nullptr;
        std::unique_ptr<char[]> kept = std::move(spareNames_.back());
        spareNames_.pop_back();
        return kept;
    }
    // Releases the spare records, items and names (the end of the
    // outermost Start).
    void ReleaseSpares() {
        spareFrames_.clear();
        spareItems_.clear();
        spareTextItems_.clear();
        spareNumbers_.clear();
        spareNames_.clear();
    }
    // Spare items kept at most (deeper recursion makes and frees the rest).
    static constexpr size_t kMaxSpareItems = 64;
    // Spare text items and numbers kept at most (a statement makes few).
    static constexpr size_t kMaxSpareTextItems = 8;
    // The empty item a statement gives when its value went to the variable
    // it assigns (NumberProgram::Run for a dropped value): the kept one, or
    // a new one. A statement's end gives it back (a loop's next pass takes
    // it again instead of a new one).
    std::unique_ptr<XVariableItem> TakeEmptyItem() {
        return emptyItem_ ? std::move(emptyItem_) : std::make_unique<XVariableItem>();
    }
    void KeepEmptyItem(std::unique_ptr<XVariableItem> item) { emptyItem_ = std::move(item); }
    // The innermost evaluation state (null outside any evaluation).
    EvalState* CurrentState() const { return state_; }
    EvalState*& StateTop() { return state_; }
    // The script function the innermost evaluation runs in (null: none).
    FunctionFrame* ActiveFunction() const { return state_ ? state_->activeFunction : nullptr; }
    ScriptCalls* Calls() const { return calls_; }

    // ---- run flags --------------------------------------------------------
    tv::digits::RunFlags& Flags() { return *flags_; }
    const tv::digits::RunFlags& Flags() const { return *flags_; }
    // The flags are the process's (the program's script run).
    bool UsesProcessFlags() const { return flags_ == &tv::digits::ProcessRunFlags(); }
    bool StopRequested() const { return flags_->stop.load(std::memory_order_acquire); }
    void RequestStop() { flags_->stop.store(true, std::memory_order_release); }
    // Assignments are stored: the environment runs and no stop is asked.
    bool StoringAllowed() const { return running_->load(std::memory_order_acquire) && !StopRequested(); }
    void SetRunning(bool running) { running_->store(running, std::memory_order_release); }
    bool Running() const { return running_->load(std::memory_order_acquire); }

    // ---- errors and output ------------------------------------------------
    CalcErrorList& Errors() { return *errors_; }
    const CalcErrorList& Errors() const { return *errors_; }
    // The errors list holds an error: no operator is applied.
    bool HasErrors() const { return errors_->ErrorCount() > 0; }
    // The run error of a full stack, naming the calling thread's stack size
    // (CalcErrorList::kErrorStackFull) and the function being called, if
    // any; nothing when the run has an error already. An evaluation that
    // the stack cuts short gives no value, and never one made of what was
    // left unevaluated.
    void ReportStackFull(const char* function = nullptr);
    tv::platform::WindowId OutputWindow() const { return outputWindow_->load(std::memory_order_acquire); }
    void SetOutputWindow(tv::platform::WindowId window) { outputWindow_->store(window, std::memory_order_release); }

    // ---- settings ---------------------------------------------------------
    // The calculation settings in force (a snapshot: they never change
    // while it is held).
    const CalcSettings& Settings() const { return *settings_; }
    std::shared_ptr<const CalcSettings> SettingsSnapshot() const { return settings_; }
    // Takes a new snapshot of the settings in force for new evaluations
    // (the start of a run).
    void TakeSettings();
    // Replaces the snapshot (a script's option built-in changes a setting
    // for its run); the calling thread, when this environment's snapshot
    // is bound to it, computes with the new one at once.
    void ReplaceSettings(std::shared_ptr<const CalcSettings> settings);

    // Binds on the calling thread what the floors below read of this
    // environment: its flags (when they are its own), its error sinks and
    // its settings; gives back what was bound before on destruction.
    class ThreadBinding {
    public:
        explicit ThreadBinding(EvalEnvironment& env);
        ~ThreadBinding();
        ThreadBinding(const ThreadBinding&) = delete;
        ThreadBinding& operator=(const ThreadBinding&) = delete;

    private:
        tv::digits::RunFlags* previousFlags_;
        const std::atomic<bool>* previousStop_;
        tv::digits::KernelReportSink* previousReport_;
        NumberIssueSink* previousIssues_;
        const DigitSettings* previousSettings_;
        const NumberOptions* previousNumbers_;
        std::shared_ptr<const CalcSettings> held_;
        bool flagsBound_;
    };

private:
    std::unique_ptr<CalcErrorList> ownErrors_;
    CalcErrorList* errors_ = nullptr;
    tv::digits::RunFlags ownFlags_;
    tv::digits::RunFlags* flags_ = &ownFlags_;
    std::atomic<bool> ownRunning_{false};
    std::atomic<bool>* running_ = &ownRunning_;
    std::atomic<tv::platform::WindowId> ownOutputWindow_{0};
    std::atomic<tv::platform::WindowId>* outputWindow_ = &ownOutputWindow_;
    std::unique_ptr<VariableList> ownGlobals_;
    VariableList* globals_ = nullptr;  // a branch's: the parent's table
    VariableList* fixed_ = nullptr;
    ScriptCalls* calls_ = nullptr;
    std::shared_ptr<const CalcSettings> settings_;
    std::vector<FunctionFrame*> frames_;
    std::vector<FunctionFrame*> runningBodies_;
    std::vector<std::unique_ptr<FunctionFrame>> spareFrames_;
    std::vector<std::unique_ptr<XVariableItem>> spareItems_;
    std::vector<std::unique_ptr<XVariableItem>> spareTextItems_;
    std::vector<std::unique_ptr<XNumber>> spareNumbers_;
    std::vector<std::unique_ptr<char[]>> spareNames_;
    std::unique_ptr<XVariableItem> emptyItem_;
    int32_t startNesting_ = 0;
    bool mainProgramOutermost_ = false;
    int32_t statementLine_ = -1;
    const ErrorSource* statementSource_ = nullptr;
    EvalState* state_ = nullptr;
    std::unique_ptr<tv::script::ProgramSlots> programSlots_;
    std::unique_ptr<tv::script::NameSlots> nameSlots_;

    void MakeProgramSlots();
    void MakeNameSlots();
    // What a spare list keeps (inside a Start, up to most) and gives back
    // (the last kept; null: none).
    template <class T>
    void KeepIn(std::vector<std::unique_ptr<T>>& list, std::unique_ptr<T> kept, size_t most) {
        if (startNesting_ > 0 && list.size() < most) list.push_back(std::move(kept));
    }
    template <class T>
    static std::unique_ptr<T> TakeLast(std::vector<std::unique_ptr<T>>& list) {
        if (list.empty()) return nullptr;
        std::unique_ptr<T> last = std::move(list.back());
        list.pop_back();
        return last;
    }
};
