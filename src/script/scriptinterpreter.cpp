// The script interpreter: ScriptLibrary::Start walks a statement list made
// by the parser (the main program, the body of a called script function or
// the main program of an included file).
//
// Control statements run on an explicit stack of block frames, not by
// recursion: entering a body pushes the block statement, the end of the
// body lets the frame decide (a loop tests again, if/else/switch are left).
// Only script-function calls and includes nest Start calls, each of which
// checks the room left on the thread's stack first. Every statement passes
// a yield point and the stop and pause requests; the first evaluation that
// leaves an error in the run's list ends the run.
//
// The checks a number program makes before it runs on plain numbers (trace
// lines, errors, stop requests) are made once at the start of a statement;
// the plain runs of that statement (a loop's step and condition included)
// rely on them while nothing else ran in between, since a plain run changes
// no flag, setting or error.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "formula/calcexpression.h"
#include "formula/equationitem.h"
#include "formula/numberprogram.h"
#include "foundation/cputiming.h"
#include "foundation/cxallocator.h"
#include "numbers/comparisonops.h"
#include "numbers/extnumberoperation.h"
#include "numbers/xvariable.h"
#include "platform/processes.h"
#include "script/runvariables.h"
#include "script/scriptlibrary.h"
#include "script/scriptrun.h"

namespace {

// A statement list where it stands (a body or a block's statements): read
// once per statement, so its start and size are taken once per block.
// (Trivial, as the frames that hold one.)
struct StatementList {
    const std::unique_ptr<ScriptItem>* first;
    size_t count;
    static StatementList Of(std::span<const std::unique_ptr<ScriptItem>> list) { return {list.data(), list.size()}; }
};

constexpr const char* kEmpty = "<empty>";

// Statements whose yield-point spins are counted together: the spin budget
// is millions of spins, so the batch changes nothing of when a thread gives
// up its slice, and the shared counter is written once per batch.
constexpr uint32_t kYieldBatch = 64;

// The statements left before the thread's next batch is counted, shared by
// the nested Starts of a run (a call's Start does not count its few
// statements on its own); the outermost Start counts what is left.
constinit thread_local uint32_t t_yieldCountdown = kYieldBatch;

// True when the calling thread's stack has less room left than a nested
// call of a script function may need.
bool StackNearlyFull() {
    // The lowest address a Start may begin at, found once per thread (1:
    // the stack is unknown, never full).
    constinit thread_local uintptr_t floor = 0;
    if (floor == 0) {
        uintptr_t low = 0;
        size_t size = 0;
        if (!tv::platform::CurrentThreadStack(&low, &size) || low == 0 || size == 0) {
            floor = 1;
        } else {
            // Keep an eighth of the stack, at least 512 KiB, for the
            // evaluation that runs between two Start calls.
            size_t reserve = size / 8;
            if (reserve < (512u << 10)) reserve = 512u << 10;
            floor = low + reserve;
        }
    }
    char probe = 0;
    return reinterpret_cast<uintptr_t>(&probe) < floor;
}

KeyWord FirstKeyword(const ScriptItem& item) {
    const auto& keywords = item.Parts().keywords;
    return keywords.empty() ? KeyNone : keywords[0];
}

bool IsElseIf(const ScriptItem& item) {
    const auto& keywords = item.Parts().keywords;
    return keywords.size() > 1 && keywords[0] == KeyElse && keywords[1] == KeyIf;
}

bool IsLoop(KeyWord k) { return k == KeyWhile || k == KeyDo || k == KeyFor; }

EquationItem* KeywordFormula(const ScriptItem& item, size_t index) {
    const auto& formulas = item.Parts().keywordFormulas;
    return index < formulas.size() ? formulas[index].get() : nullptr;
}

std::string FormulaText(const EquationItem* formula) {
    if (!formula || !formula->text) return kEmpty;
    return *formula->text;
}

// A condition holds when its value is a number not equal to 0 (a date-time
// other than the first instant of 1970, as its seconds); texts, objects,
// formulas and no value (a number that holds none) are false.
bool IsTrue(const XVariableItem* item) {
    if (!item || item->kind != XVariableItem::KindValue || !item->value) return false;
    XVariable& value = *item->value;
    if (value.kind == XVariable::KindDateTime) return value.dateTime != 0 || value.dateMicros != 0;
    if (value.kind != XVariable::KindNumber || value.HoldsNoNumber()) return false;
    return value != 0;
}

// Case labels match numbers of equal value only; no value matches none (its
// comparison is no value, which is false).
bool CaseMatches(const XVariableItem* switchValue, const XVariableItem* caseValue) {
    if (!switchValue || !caseValue) return false;
    if (switchValue->kind != XVariableItem::KindValue || caseValue->kind != XVariableItem::KindValue) return false;
    if (!switchValue->value || !caseValue->value) return false;
    XVariable& left = *switchValue->value;
    const XVariable& right = *caseValue->value;
    if (left.kind != XVariable::KindNumber || right.kind != XVariable::KindNumber) return false;
    if (left.HoldsNoNumber() || right.HoldsNoNumber()) return false;
    return left == right;
}

std::string ValueText(const XVariableItem* item) {
    if (!item) return "<null>";
    std::string text;
    if (ExtNumberOperation::VariableItemToText(*item, &text)) return text;
    return item->GetText();
}

// The state of one body being run lives here, never in the statements:
// the statements are shared by every call of a script function (recursion
// included) and stay unchanged while they run.
// The statement of the bottom frame of every Start: a function keyword
// (no loop, no switch). Shared: the interpreter never changes a statement.
ScriptItem& BottomItem() {
    static ScriptItem* const bottom = [] {
        // Kept for the process: never from a run's heap.
        RuntimeHeapScope runtime;
        auto* item = new ScriptItem();
        item->kind = ScriptItem::KindKeyword;
        item->EditParts().keywords.push_back(KeyFunction);
        return item;
    }();
    return *bottom;
}

// (No member initializers: the frames held in place are not cleared for
// every Start; a frame pushed is made whole.)
struct Frame {
    ScriptItem* block;    // the statement whose body runs (the bottom frame's own item)
    StatementList list;  // the list that holds the block statement; empty for the top level
    size_t savedPosition;
    uint8_t branchTaken;  // an if or else-if of this body took its branch
    uint8_t ifSeen;       // an if of this body ran (an else may follow)
};

// The block frames of one Start: the first few in place (most bodies never
// go deeper), more on the heap; a call of a script function then allocates
// nothing for its frames.
class FrameStack {
public:
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    Frame& operator[](size_t i) { return i < kInline ? inline_[i] : more_[i - kInline]; }
    Frame& back() { return (*this)[size_ - 1]; }
    void push_back(const Frame& frame) {
        if (size_ < kInline)
            inline_[size_] = frame;
        else
            more_.push_back(frame);
        ++size_;
    }
    void pop_back() {
        --size_;
        if (size_ >= kInline) more_.pop_back();
    }

private:
    // Frames most bodies never go beyond.
    static constexpr size_t kInline = 8;
    std::array<Frame, kInline> inline_;
    std::vector<Frame> more_;
    size_t size_ = 0;
};

// One call of Start. The statements come by depth and position, as the
// library's GetStatement gives them: the top level is the body of the
// function this Start runs (marked in its environment's running bodies for
// the time of the run), deeper levels the block being run.
class Interpreter {
public:
    // top: the statements of the body this Start runs.
    Interpreter(ScriptLibrary& library, EvalEnvironment& env, std::span<const std::unique_ptr<ScriptItem>> top,
                bool outermost)
        : library_(library), env_(env), top_(StatementList::Of(top)), outermost_(outermost) {}
    bool Run();

private:
    enum class Outcome { Next, Entered, Failed, Returned };

    // Evaluates a formula of statement item; false when the run's error
    // list is not empty afterwards.
    bool Evaluate(EquationItem* formula, ScriptItem& item, std::unique_ptr<XVariableItem>& value);
    // The same for a formula whose value is only tested (a condition) or
    // dropped (truth may be null): a formula that runs on plain numbers
    // makes no value item.
    bool EvaluateTruth(EquationItem* formula, ScriptItem& item, bool* truth);
    // What every evaluation of a statement's formula notes first.
    void Prepare(EquationItem& formula, ScriptItem& item);
    bool HasErrors() const { return env_.HasErrors(); }
    void AddRunError(int32_t line, const char* text);
    // The trace option, known off while the statement's checks hold.
    bool TraceNow() const { return !quiet_ && tv::script::TraceOn(); }
    // The yield point of a statement (see kYieldBatch); the spins not yet
    // counted are counted when the outermost Start ends.
    void YieldPoint() {
        if (--t_yieldCountdown == 0) {
            ThreadYieldSpins(kYieldBatch);
            t_yieldCountdown = kYieldBatch;
        }
    }
    void FlushYields() {
        ThreadYieldSpins(kYieldBatch - t_yieldCountdown);
        t_yieldCountdown = kYieldBatch;
    }

    Frame& Current() { return frames_.back(); }
    // The statement at the current position; null at the end of its list
    // (the body's own list at the top level, else the block being run).
    ScriptItem* Statement() const {
        const StatementList& list = frames_.size() <= 1 ? top_ : list_;
        return position_ < list.count ? list.first[position_].get() : nullptr;
    }
    void Enter(ScriptItem& block, size_t startPosition);
    void Leave();
    void LeaveAll();
    // The end of the current body (or a continue): a loop tests again,
    // other frames are left. False on an evaluation error.
    bool EndOfBody();
    // Condition of a loop frame's next pass; false on an error.
    bool LoopTest(ScriptItem& loop, bool& again);

    Outcome RunFormula(ScriptItem& item);
    Outcome RunKeyword(ScriptItem& item);
    Outcome RunFor(ScriptItem& item);
    Outcome RunSwitch(ScriptItem& item);
    void Break();
    bool Continue();

    void TraceFormula(const EquationItem& formula);
    void TraceForVariable(const ScriptItem& item, bool first);
    std::optional<std::string> VariableText(const std::string& name) const;

    ScriptLibrary& library_;
    EvalEnvironment& env_;
    const StatementList top_;
    FrameStack frames_;
    StatementList list_{nullptr, 0};
    size_t position_ = 0;
    // The checks of a plain number run were made at the start of this
    // statement and only plain runs came after them.
    bool quiet_ = false;
    bool outermost_;  // no other Start of the run is running
};

// Where the errors of a formula's statement are reported: its included
// file's source, null for the main script's.
inline ErrorSource* ErrorSourceOf(const EquationItem& formula) {
    const ScriptFile* file = formula.IncludedFile();
    return file ? file->errorSource.get() : nullptr;
}

void Interpreter::AddRunError(int32_t line, const char* text) {
    env_.Errors().AddError(CalcErrorList::kErrorStatement, nullptr, line, std::string(text), 0);
}

// A statement's formula carries the statement's line from its reading on.
// The formulas of a script function are shared by every thread that calls
// it (calcvalues hands points to pool threads): the line is written only
// where it differs, never again once it holds.
inline void KeepLine(EquationItem& formula, const ScriptItem& item) {
    if (formula.line != item.line) formula.line = item.line;
}

void Interpreter::Prepare(EquationItem& formula, ScriptItem& item) {
    KeepLine(formula, item);
    ErrorSource* const source = ErrorSourceOf(formula);
    env_.NoteStatement(item.line, source);
    CalcErrorList& errors = env_.Errors();
    errors.SetCurrentLine(item.line);
    // A body of an included file (its main program, or one of its functions
    // called from anywhere) reports in that file.
    errors.SetCurrentSource(source);
}

bool Interpreter::Evaluate(EquationItem* formula, ScriptItem& item, std::unique_ptr<XVariableItem>& value) {
    value.reset();
    // What the evaluation runs may change what the checks read.
    quiet_ = false;
    if (!formula) return !HasErrors();
    Prepare(*formula, item);
    value.reset(formula->CalcEquation(env_));
    return !HasErrors();
}

bool Interpreter::EvaluateTruth(EquationItem* formula, ScriptItem& item, bool* truth) {
    if (formula) {
        tv::script::PlainNumber plain;
        if (quiet_) {
            // The checks hold (no error among them): the program runs as it
            // is. A formula with a program was prepared at its first (general)
            // evaluation; the plain run notes the current line itself.
            const tv::script::NumberProgram* program =
                formula->elements ? tv::script::NumberProgram::Existing(*formula->elements) : nullptr;
            if (program) {
                KeepLine(*formula, item);
                env_.NoteStatement(item.line, ErrorSourceOf(*formula));
                if (program->RunPlainChecked(env_, *formula, plain)) {
                    if (truth) *truth = plain.IsTrue();
                    return true;
                }
                if (!truth) {
                    // A running total of extreme numbers summed in place
                    // leaves the checks holding, as a plain run does.
                    switch (program->RunRunningTotalChecked(env_, *formula)) {
                    case tv::script::NumberProgram::RunningTotal::Quiet: return true;
                    case tv::script::NumberProgram::RunningTotal::Ran: quiet_ = false; return !HasErrors();
                    case tv::script::NumberProgram::RunningTotal::NotRun: break;
                    }
                }
            }
            Prepare(*formula, item);
        } else {
            Prepare(*formula, item);
            if (formula->CalcPlainNumber(env_, plain)) {
                if (truth) *truth = plain.IsTrue();
                return !HasErrors();
            }
        }
    }
    quiet_ = false;
    if (!truth && formula) {
        formula->ExecuteEquation(env_);
        return !HasErrors();
    }
    std::unique_ptr<XVariableItem> value;
    if (!Evaluate(formula, item, value)) return false;
    if (truth) *truth = IsTrue(value.get());
    return true;
}

void Interpreter::Enter(ScriptItem& block, size_t startPosition) {
    frames_.push_back(Frame{&block, list_, position_, 0, 0});
    list_ = StatementList::Of(block.Parts().children);
    position_ = startPosition;
}

void Interpreter::Leave() {
    Frame frame = frames_.back();
    frames_.pop_back();
    list_ = frame.list;
    position_ = frame.savedPosition + 1;
}

void Interpreter::LeaveAll() {
    while (frames_.size() > 1) frames_.pop_back();
}

bool Interpreter::LoopTest(ScriptItem& loop, bool& again) {
    again = false;
    switch (FirstKeyword(loop)) {
    case KeyWhile: return EvaluateTruth(KeywordFormula(loop, 0), loop, &again);
    case KeyDo:
        // A do without a while after its block runs once.
        if (!KeywordFormula(loop, 0)) return true;
        return EvaluateTruth(KeywordFormula(loop, 0), loop, &again);
    case KeyFor:
        if (!EvaluateTruth(KeywordFormula(loop, 2), loop, nullptr)) return false;
        if (TraceNow()) TraceForVariable(loop, false);
        return EvaluateTruth(KeywordFormula(loop, 1), loop, &again);
    default: return true;
    }
}

bool Interpreter::EndOfBody() {
    Frame& frame = Current();
    ScriptItem& block = *frame.block;
    if (IsLoop(FirstKeyword(block))) {
        bool again = false;
        if (!LoopTest(block, again)) return false;
        if (again) {
            position_ = 0;
            return true;
        }
    }
    Leave();
    return true;
}

void Interpreter::Break() {
    for (size_t i = frames_.size(); i-- > 1;) {
        const KeyWord k = FirstKeyword(*frames_[i].block);
        if (IsLoop(k) || k == KeySwitch) {
            while (frames_.size() > i + 1) frames_.pop_back();
            Leave();
            return;
        }
    }
    // Outside every loop and switch a break does nothing.
    ++position_;
}

bool Interpreter::Continue() {
    for (size_t i = frames_.size(); i-- > 1;) {
        if (IsLoop(FirstKeyword(*frames_[i].block))) {
            while (frames_.size() > i + 1) frames_.pop_back();
            list_ = StatementList::Of(frames_.back().block->Parts().children);
            return EndOfBody();
        }
    }
    ++position_;
    return true;
}

std::optional<std::string> Interpreter::VariableText(const std::string& name) const {
    auto lookIn = [&name](const VariableList* list) -> std::optional<std::string> {
        if (!list) return std::nullopt;
        std::unique_ptr<XVariable> v(list->FindVariable(name.c_str()));
        if (!v) return std::nullopt;
        return v->GetText();
    };
    if (const FunctionFrame* function = env_.TopFrame()) {
        if (auto t = lookIn(&function->locals)) return t;
        if (auto t = lookIn(&function->parameters)) return t;
    }
    return lookIn(env_.GlobalsIfMade());
}

void Interpreter::TraceForVariable(const ScriptItem& item, bool first) {
    const EquationItem* init = KeywordFormula(item, 0);
    std::string name;
    if (init && init->elements && init->elements->elements && !init->elements->elements->empty()) {
        const EquationElementItem& element = *init->elements->elements->front();
        if (element.name) name = *element.name;
    }
    std::string value = VariableText(name).value_or("");
    if (first) {
        // The integer value of the loop variable.
        try {
            value = std::to_string(static_cast<long long>(std::stod(value)));
        } catch (...) {
            value = "0";
        }
        tv::script::Trace("ScriptLibrary: Start : key for, variable " + name + "=" + value);
    } else {
        tv::script::Trace("ScriptLibrary: Start: key for, change variable of cicle " + name + "=" + value);
    }
}

void Interpreter::TraceFormula(const EquationItem& formula) {
    const std::string text = FormulaText(&formula);
    tv::script::Trace("ScriptLibrary: Start: Execute " + text);
    const FunctionFrame* function = env_.TopFrame();
    if (!function) {
        tv::script::Trace("<execute_script:main> " + text);
        return;
    }
    std::string shown = function->name.value_or("");
    shown += ": (";
    for (int32_t i = 0; i < function->parameters.Count(); ++i) {
        const XVariableItem* p = function->parameters.ItemAt(i);
        if (i > 0) shown += ", ";
        shown += p && p->name ? p->name : "";
        shown += " = ";
        shown += p ? p->GetText() : "";
    }
    shown += ")";
    tv::script::Trace("<execute_script:" + shown + "> " + text);
}

// Most statements are formulas: run in place in the statement loop.
[[gnu::always_inline]] inline Interpreter::Outcome Interpreter::RunFormula(ScriptItem& item) {
    EquationItem* formula = item.formula.get();
    const bool trace = TraceNow();
    if (formula) {
        KeepLine(*formula, item);
        env_.NoteStatement(item.line, ErrorSourceOf(*formula));
        if (trace) TraceFormula(*formula);
        if (formula->elements && tv::script::DebugOutputOn())
            tv::script::DebugOutput(EquationBlock::ToText(*formula->elements) + "\r\n");
    }
    if (trace) {
        std::unique_ptr<XVariableItem> value;
        if (!Evaluate(formula, item, value)) return Outcome::Failed;
        tv::script::Trace("ScriptLibrary: Start: Execute (" + FormulaText(formula) + "), value " +
                          ValueText(value.get()));
    } else if (!EvaluateTruth(formula, item, nullptr)) {
        return Outcome::Failed;
    }
    ++position_;
    return Outcome::Next;
}

Interpreter::Outcome Interpreter::RunFor(ScriptItem& item) {
    // A for statement is reached here only when it starts (its later passes
    // run from the end of its body), so its init runs every time.
    if (!EvaluateTruth(KeywordFormula(item, 0), item, nullptr)) return Outcome::Failed;
    if (TraceNow()) TraceForVariable(item, true);
    bool yes = false;
    if (!EvaluateTruth(KeywordFormula(item, 1), item, &yes)) return Outcome::Failed;
    if (!yes) {
        ++position_;
        return Outcome::Next;
    }
    Enter(item, 0);
    return Outcome::Entered;
}

Interpreter::Outcome Interpreter::RunSwitch(ScriptItem& item) {
    tv::script::Trace("ScriptLibrary: Start : key switch");
    std::unique_ptr<XVariableItem> value;
    if (!Evaluate(KeywordFormula(item, 0), item, value)) return Outcome::Failed;
    const std::unique_ptr<XVariableItem> switchValue = std::move(value);
    std::optional<size_t> target;
    std::optional<size_t> firstDefault;
    const auto& children = item.Parts().children;
    for (size_t i = 0; i < children.size(); ++i) {
        ScriptItem& child = *children[i];
        if (child.kind != ScriptItem::KindKeyword) continue;
        const KeyWord k = FirstKeyword(child);
        if (k == KeyDefault) {
            if (!firstDefault) firstDefault = i;
        } else if (k == KeyCase) {
            std::unique_ptr<XVariableItem> label;
            if (!Evaluate(KeywordFormula(child, 0), child, label)) return Outcome::Failed;
            if (CaseMatches(switchValue.get(), label.get())) {
                target = i;
                break;
            }
        }
    }
    if (!target) target = firstDefault;
    if (!target) {
        ++position_;
        return Outcome::Next;
    }
    Enter(item, *target + 1);
    return Outcome::Entered;
}

Interpreter::Outcome Interpreter::RunKeyword(ScriptItem& item) {
    // The frame of the body this statement belongs to (by index: entering a
    // body below grows the frame stack).
    const size_t here = frames_.size() - 1;
    auto owner = [this, here]() -> Frame& { return frames_[here]; };
    std::unique_ptr<XVariableItem> value;
    switch (FirstKeyword(item)) {
    case KeyIf: {
        owner().ifSeen = 1;
        bool yes = false;
        if (!EvaluateTruth(KeywordFormula(item, 0), item, &yes)) return Outcome::Failed;
        if (TraceNow())
            tv::script::Trace(std::string("ScriptLibrary: Start : key if: ") + (yes ? "yes" : "no") + " : formula " +
                              FormulaText(KeywordFormula(item, 0)));
        if (!yes) break;
        owner().branchTaken = 1;
        Enter(item, 0);
        return Outcome::Entered;
    }
    case KeyElse: {
        tv::script::Trace("ScriptLibrary: Start : key else");
        if (!owner().ifSeen) {
            // An else with no if before it in its block: the run ends, and
            // the error list says why.
            AddRunError(item.line, "else without if");
            return Outcome::Failed;
        }
        if (owner().branchTaken) break;
        if (IsElseIf(item)) {
            owner().ifSeen = 1;
            bool yes = false;
            if (!EvaluateTruth(KeywordFormula(item, 0), item, &yes)) return Outcome::Failed;
            if (!yes) break;
            if (TraceNow())
                tv::script::Trace("ScriptLibrary: Start : key if: yes : formula " +
                                  FormulaText(KeywordFormula(item, 0)));
        }
        owner().branchTaken = 1;
        Enter(item, 0);
        return Outcome::Entered;
    }
    case KeyWhile: {
        tv::script::Trace("ScriptLibrary: Start : key while");
        bool yes = false;
        if (!EvaluateTruth(KeywordFormula(item, 0), item, &yes)) return Outcome::Failed;
        if (!yes) break;
        Enter(item, 0);
        return Outcome::Entered;
    }
    case KeyDo:
        tv::script::Trace("ScriptLibrary: Start : key do");
        Enter(item, 0);
        return Outcome::Entered;
    case KeyFor: return RunFor(item);
    case KeySwitch: return RunSwitch(item);
    case KeyCase: tv::script::Trace("ScriptLibrary: Start : key case"); break;
    case KeyBreak:
        tv::script::Trace("ScriptLibrary: Start : key break");
        Break();
        return Outcome::Entered;
    case KeyContinue:
        if (!Continue()) return Outcome::Failed;
        return Outcome::Entered;
    case KeyReturn: {
        if (!quiet_) tv::script::Trace("ScriptLibrary: Start : key return");
        // The call ends here: a variable of its own record is handed on
        // rather than copied (only when this Start runs that record: the
        // main program of an included file returns into the body that
        // included it, which goes on).
        FunctionFrame* top = env_.TopFrame();
        EquationItem* returned = KeywordFormula(item, 0);
        if (top && returned && !HasErrors() && !env_.RunningBodies().empty() && env_.RunningBodies().back() == top) {
            Prepare(*returned, item);
            if (auto taken = returned->TakeFrameVariable(env_, *top)) {
                top->result = std::move(taken);
                return Outcome::Returned;
            }
            // Evaluate, the formula prepared already (nothing has run since).
            quiet_ = false;
            value.reset(returned->CalcEquation(env_));
            if (HasErrors()) return Outcome::Failed;
        } else if (!Evaluate(returned, item, value)) {
            return Outcome::Failed;
        }
        if (FunctionFrame* function = env_.TopFrame()) {
            function->result = std::move(value);
            return Outcome::Returned;
        }
        // At the top level the value is discarded and the program goes on.
        break;
    }
    case KeyInclude:
        tv::script::Trace("ScriptLibrary: Start : key include");
        if (ScriptFile* included = item.Parts().includedFile) {
            CalcErrorList::SourceScope source(env_.Errors(), included->errorSource.get());
            library_.Start(env_, &included->mainProgram);
            // An error inside the included program ends this run as well.
            if (HasErrors()) return Outcome::Failed;
        }
        break;
    default:  // default labels, function definitions
        break;
    }
    ++position_;
    return Outcome::Next;
}

bool Interpreter::Run() {
    if (tv::script::TraceOn()) {
        tv::script::Trace("ScriptLibrary: Start: init");
        tv::script::Trace("ScriptLibrary: Start: init 2");
    }
    list_ = {nullptr, 0};
    position_ = 0;
    frames_.push_back(Frame{&BottomItem(), {nullptr, 0}, 0, 0, 0});
    struct YieldFlush {
        Interpreter& interpreter;
        ~YieldFlush() {
            if (interpreter.outermost_) interpreter.FlushYields();
        }
    } flushYields{*this};
    for (;;) {
        YieldPoint();
        if (env_.StopRequested()) {
            LeaveAll();
            return true;
        }
        if (env_.Flags().pause.load(std::memory_order_acquire) && tv::script::WaitWhilePaused(env_)) {
            LeaveAll();
            return true;
        }
        // Between two statements the run's variables are whole: a copy asked
        // for beside the run (the calculator) is taken here.
        ServeRunVariables(env_);
        quiet_ = tv::script::NumberProgram::PlainRunAllowed(env_);
        ScriptItem* statement = Statement();
        if (!statement) {
            if (frames_.size() == 1) {
                tv::script::Trace("ScriptLibrary: Start : finish");
                return true;
            }
            if (!EndOfBody()) {
                LeaveAll();
                return false;
            }
            continue;
        }
        ScriptItem& item = *statement;
        if (TraceNow())
            tv::script::Trace("ScriptLibrary: Start: get script item :" + item.Parts().text.value_or(kEmpty));
        const KeyWord k = FirstKeyword(item);
        const bool keyword = item.kind == ScriptItem::KindKeyword;
        if (item.kind == ScriptItem::KindBlockMark) {
            ++position_;
            continue;
        }
        if (!keyword || (k != KeyElse && k != KeyDefault && k != KeyInclude && k != KeyFunction))
            Current().branchTaken = 0;
        const Outcome outcome = keyword ? RunKeyword(item) : RunFormula(item);
        if (outcome == Outcome::Failed) {
            LeaveAll();
            return false;
        }
        if (outcome == Outcome::Returned) {
            LeaveAll();
            return true;
        }
    }
}

}  // namespace

bool ScriptLibrary::Start(EvalEnvironment& env, ScriptFunc* function) {
    int32_t& nesting = env.StartNesting();
    // A call (of a script function, or an included file's main program)
    // past the most a run allows; the main program itself is no call.
    const bool tooDeep = function && env.NestedCalls() >= tv::script::kMaxNestedCalls;
    if (tooDeep || StackNearlyFull()) {
        // Each limit by its own name: the count of nested calls, or the
        // thread's stack when it is full first.
        const std::string name = function && function->name ? *function->name : std::string();
        if (!tooDeep) {
            env.ReportStackFull(name.empty() ? nullptr : name.c_str());
            return false;
        }
        CalcErrorList& errors = env.Errors();
        errors.AddError(CalcErrorList::kErrorCallsNesting, name.empty() ? nullptr : name.c_str(), errors.CurrentLine(),
                        std::to_string(tv::script::kMaxNestedCalls), 0);
        return false;
    }
    const bool outermost = nesting == 0;
    ScriptFunc* body = function ? function : &mainProgram;
    // Pushed before the guard exists: a push that cannot get its memory
    // leaves nothing for the guard to undo.
    env.RunningBodies().push_back(body);
    if (outermost) env.MainProgramOutermost() = function == nullptr;
    ++nesting;
    // The function whose body this Start runs, for the time of the run.
    struct RunningGuard {
        EvalEnvironment& env;
        ~RunningGuard() {
            env.RunningBodies().pop_back();
            // The call records and items kept for reuse go with the
            // outermost body.
            if (--env.StartNesting() == 0) {
                env.MainProgramOutermost() = false;
                env.ReleaseSpares();
            }
        }
    } guard{env};
    // The body that returns leaves its caller's file and line current.
    CalcErrorList::SourceScope source(env.Errors());
    Interpreter interpreter(*this, env, body->Statements(), outermost);
    return interpreter.Run();
}
