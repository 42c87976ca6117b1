// The plain call path: see plaincalls.h.
#include "script/plaincalls.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <functional>
#include <mutex>
#include <type_traits>
#include <unordered_set>

#include "formula/calcexpression.h"
#include "formula/equationitem.h"
#include "formula/evalenvironment.h"
#include "formula/runtrace.h"
#include "foundation/cputiming.h"
#include "numbers/numberissues.h"
#include "numbers/xvariable.h"
#include "platform/processes.h"
#include "script/runvariables.h"
#include "script/scriptlibrary.h"
#include "script/scriptrun.h"

namespace tv::script {

namespace {

// Deepest nesting of if and else blocks a plain function takes (deeper
// bodies stay with the interpreter).
constexpr int32_t kMaxBlockDepth = 32;

// Most registers (parameters and locals) of a plain function: a call with
// stores keeps its own copy of them on the thread's stack.
constexpr size_t kMaxRegisters = 16;

// Statements counted before the thread's yield point is told of them (as
// the interpreter batches its statements).
constexpr uint32_t kYieldBatch = 64;

// The function of SetPlainCallHook, asked as each call begins; hooked
// tells without a lock that one is set.
std::atomic<bool> g_hooked{false};
std::mutex& CallBeginHookMutex() {
    static std::mutex mutex;
    return mutex;
}
std::function<bool()>& CallBeginHook() {
    static std::function<bool()> hook;
    return hook;
}

// False when the hook keeps this call to the general path.
bool HookLetsCallBegin() {
    if (!g_hooked.load(std::memory_order_acquire)) return true;
    std::function<bool()> hook;
    {
        std::lock_guard<std::mutex> lock(CallBeginHookMutex());
        hook = CallBeginHook();
    }
    return !hook || hook();
}

// Calls held to the general path on this thread (PlainCallHold).
constinit thread_local int32_t t_held = 0;

// The parameter declared without a value, as a call binds one in place.
bool HoldsNothing(const XVariableItem& item) {
    return item.kind == XVariableItem::KindValue && !item.value && !item.secondValue && !item.matrix &&
           !item.formula && !item.coordMatrix && !item.reservedText;
}

// The making of plain forms: the shape of each function on its own, then
// whether every function a call may reach has one.
class Maker {
public:
    explicit Maker(ScriptLibrary& library) : library_(library) {}

    // function's form, made whole when it is of the shape (its state
    // PlainShaped), else its state PlainRefused.
    void Shape(ScriptFunc& function) {
        if (function.plainState.load(std::memory_order_relaxed) != PlainUnknown) return;
        auto form = std::make_unique<PlainFunction>();
        form->function = &function;
        bool ok = Parameters(function, *form);
        form->registerNames = form->parameterNames;
        ok = ok && Locals(function.Statements(), *form, 0) && form->registerNames.size() <= kMaxRegisters && List(function.Statements(), *form, form->body, 0, 0) &&
             !form->body.empty();
        if (!ok) {
            function.plainState.store(PlainRefused, std::memory_order_release);
            return;
        }
        function.plainForm = std::move(form);
        function.plainState.store(PlainShaped, std::memory_order_release);
    }

    // Makes function runnable when it and every function its calls reach
    // are of the shape.
    void Close(ScriptFunc& function) {
        Shape(function);
        if (function.plainState.load(std::memory_order_relaxed) != PlainShaped) return;
        std::vector<ScriptFunc*> reached{&function};
        std::unordered_set<const ScriptFunc*> seen{&function};
        for (size_t i = 0; i < reached.size(); ++i) {
            ScriptFunc& f = *reached[i];
            Shape(f);
            if (f.plainState.load(std::memory_order_relaxed) == PlainRefused) {
                // A function that reaches one without a plain form keeps to
                // the general path.
                function.plainState.store(PlainRefused, std::memory_order_release);
                function.plainForm.reset();
                return;
            }
            for (ScriptFunc* callee : f.plainForm->calls)
                if (seen.insert(callee).second) reached.push_back(callee);
        }
        std::vector<const char*> names;
        int32_t enclosing = 0;
        for (const ScriptFunc* f : reached) {
            for (const char* name : f->plainForm->registerNames) names.push_back(name);
            enclosing = std::max(enclosing, f->plainForm->enclosing);
        }
        for (ScriptFunc* f : reached) {
            if (f->plainState.load(std::memory_order_relaxed) == PlainRunnable) continue;
            Link(f->plainForm->body);
            f->plainForm->reachableNames = names;
            f->plainForm->reachableEnclosing = enclosing;
            f->plainState.store(PlainRunnable, std::memory_order_release);
        }
    }

private:
    bool Parameters(const ScriptFunc& function, PlainFunction& form) {
        // A call record starts with the function's tables: only parameters
        // declared without values and no locals are what binding plain
        // numbers makes of them.
        if (function.locals.Count() != 0 || function.result) return false;
        for (int32_t i = 0; i < function.parameters.Count(); ++i) {
            const XVariableItem* declared = function.parameters.ItemAt(i);
            if (!declared || !declared->name || !declared->name[0] || !HoldsNothing(*declared)) return false;
            for (const char* other : form.parameterNames)
                if (std::strcmp(other, declared->name) == 0) return false;
            form.parameterNames.push_back(declared->name);
        }
        return true;
    }

    // The name a statement's formula stores into, when it is of a store's
    // shape (ForPlainStore checks the rest); null otherwise.
    static const std::string* StoredName(const EquationItem* formula) {
        if (!formula || !formula->elements || !formula->elements->elements) return nullptr;
        const auto& list = *formula->elements->elements;
        if (list.size() < 2) return nullptr;
        const int32_t first = EquationItem::GetOperatorCode(*list[0]);
        const int32_t second = EquationItem::GetOperatorCode(*list[1]);
        const EquationElementItem* named = nullptr;
        if (first == 0 && (second == OpAssign || second == OpAddAssign || second == OpSubAssign ||
                           (list.size() == 2 && (second == OpIncrement || second == OpDecrement))))
            named = list[0];
        else if (list.size() == 2 && second == 0 && (first == OpIncrement || first == OpDecrement))
            named = list[1];
        if (!named || named->kind != EquationElementItem::KindVariable || !named->name) return nullptr;
        return &*named->name;
    }

    // Adds the locals the statements store into to form's registers: every
    // name stored into that is no parameter (inside a function a name is
    // the call record's own; no global is reached).
    bool Locals(std::span<const std::unique_ptr<ScriptItem>> list, PlainFunction& form, int32_t depth) {
        if (depth > kMaxBlockDepth) return false;
        auto add = [&form](const EquationItem* formula) {
            const std::string* name = StoredName(formula);
            if (!name) return true;
            form.stores = true;
            for (const char* known : form.registerNames)
                if (*name == known) return true;
            if (form.registerNames.size() >= kMaxRegisters) return false;
            form.registerNames.push_back(name->c_str());
            return true;
        };
        for (const auto& pointer : list) {
            if (!pointer) return false;
            const ScriptItem& item = *pointer;
            if (item.kind == ScriptItem::KindFormula && !add(item.formula.get())) return false;
            if (item.kind != ScriptItem::KindKeyword) continue;
            const ScriptKeywordParts& parts = item.Parts();
            if (!parts.keywords.empty() && parts.keywords[0] == KeyFor)
                for (size_t i = 0; i < parts.keywordFormulas.size(); i += 2)
                    if (!add(parts.keywordFormulas[i].get())) return false;
            if (!Locals(parts.children, form, depth + 1)) return false;
        }
        return true;
    }

    // The statements of list (loops: the loops around it).
    bool List(std::span<const std::unique_ptr<ScriptItem>> list, PlainFunction& form,
              std::vector<PlainStatement>& out, int32_t depth, int32_t loops) {
        if (depth > kMaxBlockDepth) return false;
        bool ifSeen = false;
        for (const auto& pointer : list) {
            if (!pointer) return false;
            const ScriptItem& item = *pointer;
            if (item.kind == ScriptItem::KindBlockMark) continue;
            PlainStatement statement;
            statement.line = item.line;
            if (item.kind == ScriptItem::KindFormula) {
                statement.kind = PlainStatement::Kind::Store;
                if (!Store(item.formula.get(), form, statement)) return false;
                out.push_back(std::move(statement));
                continue;
            }
            if (item.kind != ScriptItem::KindKeyword) return false;
            const ScriptKeywordParts& parts = item.Parts();
            if (parts.keywords.empty()) return false;
            const KeyWord first = parts.keywords[0];
            const size_t words = parts.keywords.size();
            auto formulaAt = [&parts](size_t i) -> const EquationItem* {
                return i < parts.keywordFormulas.size() ? parts.keywordFormulas[i].get() : nullptr;
            };
            if (first == KeyIf && words == 1) {
                statement.kind = PlainStatement::Kind::If;
                ifSeen = true;
            } else if (first == KeyElse && words == 1) {
                statement.kind = PlainStatement::Kind::Else;
            } else if (first == KeyElse && words == 2 && parts.keywords[1] == KeyIf) {
                statement.kind = PlainStatement::Kind::ElseIf;
            } else if (first == KeyReturn && words == 1) {
                statement.kind = PlainStatement::Kind::Return;
            } else if (first == KeyWhile && words == 1) {
                statement.kind = PlainStatement::Kind::While;
            } else if (first == KeyFor && words == 1) {
                statement.kind = PlainStatement::Kind::For;
            } else if ((first == KeyBreak || first == KeyContinue) && words == 1 && loops > 0) {
                // (Outside a loop the interpreter passes them by.)
                statement.kind = first == KeyBreak ? PlainStatement::Kind::Break : PlainStatement::Kind::Continue;
            } else {
                return false;
            }
            // An else with no if before it in its block is an error of the run.
            if ((statement.kind == PlainStatement::Kind::Else || statement.kind == PlainStatement::Kind::ElseIf) &&
                !ifSeen)
                return false;
            const bool loop = statement.kind == PlainStatement::Kind::While || statement.kind == PlainStatement::Kind::For;
            if (statement.kind == PlainStatement::Kind::For) {
                // The first statement, the condition, the step: all there.
                for (const size_t i : {size_t{0}, size_t{2}}) {
                    PlainStatement part;
                    part.kind = PlainStatement::Kind::Store;
                    part.line = item.line;
                    if (!Store(formulaAt(i), form, part)) return false;
                    statement.forParts.push_back(std::move(part));
                }
                if (!Formula(formulaAt(1), form, statement)) return false;
            } else if (statement.kind != PlainStatement::Kind::Else && statement.kind != PlainStatement::Kind::Break &&
                       statement.kind != PlainStatement::Kind::Continue) {
                // A bare return gives no value; a condition must be there.
                if (!Formula(formulaAt(0), form, statement)) return false;
            }
            if (statement.kind != PlainStatement::Kind::Return && statement.kind != PlainStatement::Kind::Break &&
                statement.kind != PlainStatement::Kind::Continue &&
                !List(parts.children, form, statement.children, depth + 1, loops + (loop ? 1 : 0)))
                return false;
            out.push_back(std::move(statement));
        }
        return true;
    }

    bool Store(const EquationItem* formula, PlainFunction& form, PlainStatement& statement) {
        if (!formula || !formula->elements || formula->IncludedFile()) return false;
        statement.program = NumberProgram::ForPlainStore(*formula->elements, form.registerNames, &statement.target);
        return statement.program && Sites(*formula, form, statement);
    }

    bool Formula(const EquationItem* formula, PlainFunction& form, PlainStatement& statement) {
        // Formulas of the main script only: their calls find the main
        // script's functions first, which no include loaded later hides.
        if (!formula || !formula->elements || formula->IncludedFile()) return false;
        statement.program = NumberProgram::ForPlainCall(*formula->elements, form.registerNames);
        if (!statement.program || !Sites(*formula, form, statement)) return false;
        if (statement.kind == PlainStatement::Kind::Return && formula->elements->Count() == 1) {
            const EquationElementItem& only = *(*formula->elements->elements)[0];
            if (!only.negatedName && only.kind == EquationElementItem::KindVariable) {
                for (size_t i = 0; i < form.registerNames.size(); ++i)
                    if (*only.name == form.registerNames[i]) statement.namedParameter = static_cast<int32_t>(i);
            }
            statement.callResult = !only.negatedName && only.kind == EquationElementItem::KindCall;
        }
        return true;
    }

    // The formula, the registers read and the functions called of
    // statement's program.
    bool Sites(const EquationItem& formula, PlainFunction& form, PlainStatement& statement) {
        statement.formula = &formula;
        statement.reads = statement.program->PlainReads();
        form.enclosing = std::max(form.enclosing, Enclosing(*formula.elements, 0));
        for (const EquationElementItem* site : statement.program->CallSites()) {
            ScriptFunc* callee = Callee(formula, *site->name);
            const size_t count = site->block ? site->block->Count() : 0;
            if (!callee || static_cast<int32_t>(count) != callee->parameters.Count()) return false;
            statement.calleeFunctions.push_back(callee);
            form.calls.push_back(callee);
        }
        return true;
    }

    // The most groups and calls around a call in list (around is those
    // around list already); -1 when it holds none.
    static int32_t Enclosing(const EquationBlock& list, int32_t around) {
        int32_t most = -1;
        if (!list.elements) return most;
        for (const EquationElementItem* e : *list.elements) {
            if (e->kind == EquationElementItem::KindCall) most = std::max(most, around);
            if ((e->kind == EquationElementItem::KindCall || e->kind == EquationElementItem::KindGroup) && e->block)
                most = std::max(most, Enclosing(*e->block, around + 1));
        }
        return most;
    }

    // The function a call of that name in formula finds, as the evaluator
    // finds it (the formula's called functions, then the main script's and
    // its includes'): one of the main script's, else none.
    ScriptFunc* Callee(const EquationItem& formula, const std::string& name) {
        FunctionFrame* found = nullptr;
        if (const auto& called = formula.Rare().calledFunctions)
            for (FunctionFrame* candidate : *called)
                if (candidate && candidate->name && *candidate->name == name) {
                    found = candidate;
                    break;
                }
        if (!found) found = library_.FindFunction(name, nullptr);
        for (const auto& f : library_.functions)
            if (f.get() == found) return f.get();
        return nullptr;
    }

    // The plain forms of the functions the statements call (all made).
    static void Link(std::vector<PlainStatement>& list) {
        for (PlainStatement& statement : list) {
            statement.callees.clear();
            for (ScriptFunc* callee : statement.calleeFunctions) statement.callees.push_back(callee->plainForm.get());
            Link(statement.children);
            Link(statement.forParts);
        }
    }

    ScriptLibrary& library_;
};

std::mutex& MakerMutex() {
    static std::mutex mutex;
    return mutex;
}

// The room the calling thread's stack has left for nested calls below
// here: what the interpreter keeps free (an eighth, at least 512 KiB) set
// aside; 0 when the stack is unknown.
uint64_t StackRoom() {
    constinit thread_local uintptr_t floor = 0;
    if (floor == 0) {
        uintptr_t low = 0;
        size_t size = 0;
        if (!tv::platform::CurrentThreadStack(&low, &size) || low == 0 || size == 0) {
            floor = UINTPTR_MAX;
        } else {
            size_t reserve = size / 8;
            if (reserve < (512u << 10)) reserve = 512u << 10;
            floor = low + reserve;
        }
    }
    const auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    return here > floor ? here - floor : 0;
}

// One call on the plain path and the calls nested in it.
class Runner {
public:
    // depth: the most calls that may nest, the first included (see
    // RunPlainCall).
    Runner(EvalEnvironment& env, bool extreme, int32_t depth)
        : env_(env), extreme_(extreme), nesting_(env.NestedCalls()), lastNesting_(nesting_ + depth) {}

    // A call of function with its parameters' values; false when given up.
    // *name: the name the result's item carries (null: none).
    bool Call(const PlainFunction& function, const PlainNumber* parameters, PlainNumber& result,
              const char** name) {
        // The checks a Start and its first statement make; a pause holds
        // the run here as it holds it before a statement.
        if (!Checks(nesting_ < kMaxNestedCalls && nesting_ < lastNesting_)) {
            checkFailed_ = true;
            return false;
        }
        ++nesting_;
        // A body that stores runs on its own registers; any other reads its
        // arguments where they are (every register is a parameter, none
        // written).
        const Ended ended = __builtin_expect(function.stores, false) ? CallWithRegisters(function, parameters, result, name)
                                            : List<false>(function.body, function,
                                                          const_cast<PlainNumber*>(parameters), NoMarks{}, result,
                                                          name);
        --nesting_;
        if (ended == Ended::Returned) return true;
        // The end of the body returns no value: the general path's way.
        if (ended == Ended::Reached) valueGivenUp_ = true;
        return false;
    }

    // What the run leaves noted once the call is done.
    void Finish() {
        if (statements_ != 0) ThreadYieldSpins(statements_);
        if (lastLine_ >= 0) env_.NoteStatement(lastLine_, nullptr);
        if (lastOperator_) NumberProgram::NoteKernelLine(*lastOperator_);
    }
    // The call was given up for a value (not a check of the run).
    bool ValueGivenUp() const { return valueGivenUp_; }

private:
    // How a list of statements ended: its end reached, a return, given up,
    // a break or a continue (for the loop around it).
    enum class Ended { Reached, Returned, GivenUp, Break, Continue };

    // The registers that hold a value, a bit by index, in a body that stores;
    // nothing in one without stores (every register is a parameter).
    struct NoMarks {};
    template <bool kStores>
    using Marks = std::conditional_t<kStores, uint64_t&, NoMarks>;

    // What RunCallSite needs of the statement whose number program calls.
    struct CallSiteContext {
        Runner* runner;
        const PlainStatement* statement;
        const char* name = nullptr;
    };

    // Runs the plain function that a call site of a number program names.
    static bool RunCallSite(void* context, int32_t site, const PlainNumber* arguments, PlainNumber& result) {
        auto& c = *static_cast<CallSiteContext*>(context);
        return c.runner->Call(*c.statement->callees[static_cast<size_t>(site)], arguments, result, &c.name);
    }

    // The checks the interpreter makes before a statement of a body (a
    // pause waits here); false when the run stops, holds an error or
    // traces, or there is no room (room false).
    bool Checks(bool room = true) {
        if (env_.Flags().pause.load(std::memory_order_acquire) && WaitWhilePaused(env_)) return false;
        if (!room || env_.StopRequested() || NumberStopRequested() || env_.HasErrors() || TraceOn()) return false;
        ServeRunVariables(env_);
        return true;
    }

    // The body of a function that stores, on a copy of its parameters and
    // its locals (none stored yet). (Out of line: a body without stores
    // keeps its nested calls' frames small.)
    [[gnu::noinline]] Ended CallWithRegisters(const PlainFunction& function, const PlainNumber* parameters,
                                              PlainNumber& result, const char** name) {
        std::array<PlainNumber, kMaxRegisters> registers;
        const size_t count = function.parameterNames.size();
        std::copy(parameters, parameters + count, registers.begin());
        uint64_t assigned = (uint64_t{1} << count) - 1;  // (count <= kMaxRegisters)
        return List<true>(function.body, function, registers.data(), assigned, result, name);
    }

    // The value of statement's program; false when given up (a register
    // read before it holds a value included). (Stores: the body stores, so
    // a register may be read before it holds a value; the checks of the
    // registers are left out of a body without stores.)
    template <bool kStores>
    [[gnu::always_inline]] bool Value(const PlainStatement& statement, const PlainNumber* registers,
                                      const Marks<kStores> assigned, PlainNumber& value,
               const char** name = nullptr) {
        if (++statements_ == kYieldBatch) {
            ThreadYieldSpins(kYieldBatch);
            statements_ = 0;
        }
        lastLine_ = statement.line;
        if constexpr (kStores) {
            if ((statement.reads & ~assigned) != 0) {
                valueGivenUp_ = true;
                return false;
            }
        }
        CallSiteContext context{this, &statement};
        if (!statement.program->RunCalls(registers, extreme_, &RunCallSite, &context, statement.formula, lastOperator_,
                                         value)) {
            // A check of the run gives up without a value's fault.
            if (!checkFailed_) valueGivenUp_ = true;
            return false;
        }
        if (name) *name = statement.callResult ? context.name : nullptr;
        return true;
    }

    // A store into its register; false when given up.
    bool Store(const PlainStatement& statement, PlainNumber* registers, uint64_t& assigned) {
        PlainNumber value;
        if (!Value<true>(statement, registers, assigned, value)) return false;
        registers[statement.target] = value;
        if (statement.target < 64) assigned |= uint64_t{1} << statement.target;
        return true;
    }

    // A while or for loop as the interpreter runs it: the checks before
    // each pass, the condition, the body; a for's step after each pass
    // (a continue's too). (Out of line: the bodies without loops keep their
    // statement list small.)
    template <bool kStores>
    [[gnu::noinline]] Ended Loop(const PlainStatement& loop, const PlainFunction& function, PlainNumber* registers,
                                 Marks<kStores> assigned,
               PlainNumber& result, const char** name) {
        const bool isFor = loop.kind == PlainStatement::Kind::For;
        if constexpr (kStores) {
            if (isFor && !Store(loop.forParts[0], registers, assigned)) return Ended::GivenUp;
        } else if (isFor) {
            return Ended::GivenUp;  // (a for stores: its body is run with its registers)
        }
        for (bool first = true;; first = false) {
            if (!first) {
                if (!Checks()) {
                    checkFailed_ = true;
                    return Ended::GivenUp;
                }
                if constexpr (kStores)
                    if (isFor && !Store(loop.forParts[1], registers, assigned)) return Ended::GivenUp;
            }
            PlainNumber condition;
            if (!Value<kStores>(loop, registers, assigned, condition)) return Ended::GivenUp;
            if (!condition.IsTrue()) return Ended::Reached;
            const Ended ended = List<kStores>(loop.children, function, registers, assigned, result, name);
            if (ended == Ended::Break) return Ended::Reached;
            if (ended == Ended::Returned || ended == Ended::GivenUp) return ended;
        }
    }

    // The statements of one body as the interpreter runs them: an if sets
    // the branch taken of its body when it takes its branch, every other
    // statement but else clears it, an else runs when no branch was taken.
    template <bool kStores>
    Ended List(const std::vector<PlainStatement>& list, const PlainFunction& function, PlainNumber* registers,
               Marks<kStores> assigned, PlainNumber& result, const char** name) {
        bool branchTaken = false;
        for (const PlainStatement& statement : list) {
            bool enter = false;
            switch (statement.kind) {
            case PlainStatement::Kind::If: {
                branchTaken = false;
                PlainNumber condition;
                if (!Value<kStores>(statement, registers, assigned, condition)) return Ended::GivenUp;
                enter = condition.IsTrue();
                break;
            }
            case PlainStatement::Kind::ElseIf: {
                if (branchTaken) continue;
                PlainNumber condition;
                if (!Value<kStores>(statement, registers, assigned, condition)) return Ended::GivenUp;
                enter = condition.IsTrue();
                break;
            }
            case PlainStatement::Kind::Else: enter = !branchTaken; break;
            case PlainStatement::Kind::Return:
                if (!Value<kStores>(statement, registers, assigned, result, name)) return Ended::GivenUp;
                if (statement.namedParameter >= 0)
                    *name = function.registerNames[static_cast<size_t>(statement.namedParameter)];
                else if (!statement.callResult)
                    *name = nullptr;
                return Ended::Returned;
            case PlainStatement::Kind::Store:
                // (Only in a body that stores.)
                branchTaken = false;
                if constexpr (kStores) {
                    if (!Store(statement, registers, assigned)) return Ended::GivenUp;
                    continue;
                } else {
                    return Ended::GivenUp;
                }
            case PlainStatement::Kind::While:
            case PlainStatement::Kind::For: {
                branchTaken = false;
                const Ended ended = Loop<kStores>(statement, function, registers, assigned, result, name);
                if (ended != Ended::Reached) return ended;
                continue;
            }
            case PlainStatement::Kind::Break: return Ended::Break;
            case PlainStatement::Kind::Continue: return Ended::Continue;
            }
            if (!enter) continue;
            branchTaken = true;
            const Ended ended = List<kStores>(statement.children, function, registers, assigned, result, name);
            if (ended != Ended::Reached) return ended;
        }
        return Ended::Reached;
    }

    EvalEnvironment& env_;
    const bool extreme_;
    int32_t nesting_;
    const int32_t lastNesting_;
    uint32_t statements_ = 0;
    int32_t lastLine_ = -1;
    const EquationItem* lastOperator_ = nullptr;
    bool valueGivenUp_ = false;
    bool checkFailed_ = false;
};

}  // namespace

const PlainFunction* PlainFormOf(ScriptLibrary& library, ScriptFunc& function) {
    uint8_t state = function.plainState.load(std::memory_order_acquire);
    if (state == PlainRunnable) return function.plainForm.get();
    if (state == PlainRefused) return nullptr;
    std::lock_guard<std::mutex> lock(MakerMutex());
    Maker maker(library);
    maker.Close(function);
    state = function.plainState.load(std::memory_order_acquire);
    return state == PlainRunnable ? function.plainForm.get() : nullptr;
}

PlainCallOutcome RunPlainCall(EvalEnvironment& env, const PlainFunction& function,
                              std::span<std::unique_ptr<XVariableItem>> arguments,
                              std::span<const std::optional<PlainNumber>> plainArguments, EvalState& state,
                              std::unique_ptr<XVariableItem>& result) {
    if (t_held > 0 ||
        function.givenUp.load(std::memory_order_relaxed) >= PlainFunction::kMaxGivenUp)
        return PlainCallOutcome::NotTaken;
    const size_t count = function.parameterNames.size();
    if (arguments.size() != count || plainArguments.size() != count) return PlainCallOutcome::NotTaken;
    std::array<PlainNumber, NumberProgram::kMaxCallArguments> values;
    if (count > values.size()) return PlainCallOutcome::NotTaken;
    for (size_t i = 0; i < count; ++i) {
        if (arguments[i] || !plainArguments[i]) return PlainCallOutcome::NotTaken;
        values[i] = *plainArguments[i];
    }
    bool extreme = false;
    if (!NumberProgram::PlainRunAllowed(env) || !NumberProgram::PlainCallOptions(&extreme))
        return PlainCallOutcome::NotTaken;
    // A variable of the fixed table is found before a parameter of its name.
    if (VariableList* fixed = env.Fixed(); fixed && fixed->Count() != 0)
        for (const char* name : function.reachableNames)
            if (fixed->FindItem(name, true)) return PlainCallOutcome::NotTaken;

    // The calls nest no deeper than the general path surely could on the
    // room this thread's stack has left (each of them as much as the
    // evaluations around its call take there): deeper, the general path
    // meets the full stack or the nesting limit itself. (A plain call takes
    // far less of the stack.)
    const uint64_t perCall = kStackPerNestedCall * static_cast<uint64_t>(1 + function.reachableEnclosing);
    const uint64_t depth = std::min<uint64_t>(StackRoom() / perCall, uint64_t{kMaxNestedCalls});
    if (!HookLetsCallBegin()) return PlainCallOutcome::NotTaken;
    Runner runner(env, extreme, static_cast<int32_t>(depth));
    PlainNumber value;
    const char* name = nullptr;
    if (!runner.Call(function, values.data(), value, &name)) {
        if (runner.ValueGivenUp()) function.givenUp.fetch_add(1, std::memory_order_relaxed);
        return PlainCallOutcome::GivenUp;
    }
    runner.Finish();
    // What the general call leaves of the calling state: the function's file
    // (a function of the main script keeps the caller's), no active function.
    if (function.function->sourceFile) state.scriptFile = function.function->sourceFile;
    state.activeFunction = nullptr;
    std::unique_ptr<XVariableItem> made = TakeCleanSpareItem(env);
    if (made)
        SetPlainNumber(*made, value);
    else
        made = PlainNumberItem(value);
    if (name) made->SetName(name);
    result = std::move(made);
    return PlainCallOutcome::Done;
}

PlainCallHold::PlainCallHold() { ++t_held; }
PlainCallHold::~PlainCallHold() { --t_held; }

void SetPlainCallHook(std::function<bool()> hook) {
    std::lock_guard<std::mutex> lock(CallBeginHookMutex());
    g_hooked.store(static_cast<bool>(hook), std::memory_order_release);
    CallBeginHook() = std::move(hook);
}

}  // namespace tv::script
