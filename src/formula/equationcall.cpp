// Calls in a formula: a built-in or a script function, its arguments
// evaluated once each, in order, before the call; a few plain numbers are
// bound in place, the rest as value items.
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <string_view>

#include "digits/kernelhooks.h"
#include "formula/calcexpression.h"
#include "formula/equationeval_internal.h"
#include "formula/equationitem.h"
#include "formula/executiontypes.h"
#include "formula/numberprogram.h"
#include "formula/runtrace.h"
#include "foundation/sysinfo.h"
#include "funclib/builtintable.h"
#include "funclib/clcoverflowerror.h"
#include "funclib/xfunclib.h"
#include "numbers/comparisonops.h"
#include "numbers/extnumberoperation.h"
#include "numbers/numberissues.h"
#include "numbers/xmatrix.h"
#include "platform/codepage.h"
#include "platform/messaging.h"
#include "platform/processes.h"
#include "settings/optionscontainer.h"

using namespace tv::script;

namespace {

// The called function's description: the formula's called functions by
// name, else the interpreter's lookup. An environment without script
// functions (the calculator pane, a graph curve) knows none, also when a
// formula made in a run names one.
FunctionFrame* FindScriptFunction(EvalEnvironment& env, const EquationItem& f, const std::string& name,
                                  ScriptFile* file) {
    ScriptCalls* calls = env.Calls();
    if (!calls) return nullptr;
    if (const auto& called = f.Rare().calledFunctions)
        for (FunctionFrame* candidate : *called)
            if (candidate && candidate->name && *candidate->name == name) return candidate;
    return calls->FindFunction(name, file);
}

// (Names compared as views: their lengths first, no strlen per call.)
bool IsFormulaBuiltin(const std::string& name) {
    using namespace std::string_view_literals;
    const std::string_view n = name;
    return n == "calcvalues"sv || n == "calcfunc"sv;
}

// Built-ins that read what is written for an argument rather than its
// value: setformula keeps its expression unevaluated and names a variable
// that may not exist yet; drawgraph takes a formula variable (or says why
// it cannot). Unknown variables in their arguments never hold them back.
bool TakesWrittenArguments(const std::string& name) {
    using namespace std::string_view_literals;
    const std::string_view n = name;
    return n == "setformula"sv || n == "drawgraph"sv;
}

// A call that changes no variable: a built-in that only reads its
// arguments (texts, conversions, tests of values; the row and cell work of
// open tables, which changes tables, never variables), whose arguments are
// lone constants or variables, or lone calls that change no variable
// either (strlen(substr(t, 2, 6)), strlen(readfromdb(t, 1))), whose
// evaluation changes nothing.
// How deep ChangesNoVariable looks into calls in arguments: the check of
// every call of a nest would otherwise cost the square of its depth (a
// deeper nest is taken as one that may change a variable, which is safe).
constexpr int32_t kReaderNestingLooked = 4;

// The answer ChangesNoVariable keeps for a built-in: 2 when it only reads
// (or only works on open tables), else 1.
[[gnu::noinline]] uint8_t ReadsOnlyAnswer(int32_t id) {
    static constexpr std::string_view kReaders[] = {
        "trim", "ltrim", "rtrim", "asc", "strcmp", "strlen", "strpos", "strrev", "strtolower", "strtoupper",
        "substr", "gettype", "tonumber", "toextnumber", "tostring", "isint", "isfloat", "isstring",
        "isextnumber", "isset", "isarray", "ismatrix", "isnumber", "isfraction", "readfromdb", "savetodb",
        "dbmovefirst", "dbmovenext", "dbmoveprev", "dbtableend", "addrowdb", "deleterowdb", "dbseek",
        "countrowdb", "countcolumndb", "gettypedb", "getdatatypedb"};
    const BuiltinSpec* spec = FindBuiltinSpec(id);
    if (!spec || !spec->name) return 1;
    return std::find(std::begin(kReaders), std::end(kReaders), std::string_view(spec->name)) != std::end(kReaders)
               ? 2
               : 1;
}

bool ChangesNoVariable(const EquationElementItem& call, int32_t nesting = 0) {
    const EquationBlock* arguments = call.block.OfCallOrGroup();
    if (call.builtinId <= 0 || call.builtinId > kBuiltinCount || !arguments) return false;
    // Whether a built-in only reads, found by its name once per built-in a
    // run calls (0 not yet asked, 1 no, 2 yes); threads that ask at once
    // write the same answer.
    static std::array<std::atomic<uint8_t>, kBuiltinCount + 1> known{};
    std::atomic<uint8_t>& answer = known[static_cast<size_t>(call.builtinId)];
    uint8_t reads = answer.load(std::memory_order_relaxed);
    if (reads == 0) {
        reads = ReadsOnlyAnswer(call.builtinId);
        answer.store(reads, std::memory_order_relaxed);
    }
    if (reads != 2) return false;
    if (!arguments->elements) return true;
    for (const auto& argument : *arguments->elements) {
        if (argument->kind != EquationElementItem::KindGroup) return false;
        const EquationBlock* group = argument->block.OfCallOrGroup();
        if (!group || group->Count() != 1) return false;
        const EquationElementItem& only = *(*group->elements)[0];
        if (only.kind != EquationElementItem::KindConstant && only.kind != EquationElementItem::KindVariable &&
            !(only.kind == EquationElementItem::KindCall && nesting < kReaderNestingLooked &&
              ChangesNoVariable(only, nesting + 1)))
            return false;
    }
    return true;
}

// Arguments of a script-function call held without an allocation (most
// calls pass no more).
constexpr size_t kArgumentsInPlace = 4;

// The number of a lone argument, a number constant or a variable (no
// library constant or colour) written without a sign, where GetArgument
// would give exactly PlainNumberItem of it (a name aside); false, with
// nothing changed, for any other argument. The caller made the checks of
// a plain run (NumberProgram::PlainRunAllowed).
[[gnu::noinline]] bool LoneArgument(EvalEnvironment& env, EquationItem& f, const EquationElementItem& e,
                                   PlainNumber& value) {
    if (e.kind != EquationElementItem::KindGroup || e.negatedName) return false;
    const EquationBlock* group = e.block.OfCallOrGroup();
    if (!group || group->Count() != 1) return false;
    const EquationElementItem& only = *(*group->elements)[0];
    if (only.negatedName) return false;
    PlainNumber read;
    if (only.kind == EquationElementItem::KindConstant) {
        if (const XNumber* number = only.value.Number()) {
            if (!ReadExactPlainNumber(*number, read)) return false;
        } else if (!only.value || !ReadExactPlainNumberItem(*only.value, read)) {
            return false;
        }
    } else if (only.kind == EquationElementItem::KindVariable && only.name.OfVariable()) {
        bool builtinName = false;
        const XVariableItem* item = StoredVariableOf(env, only, &builtinName);
        if (!item || builtinName || !ReadExactPlainNumberItem(*item, read)) return false;
    } else {
        return false;
    }
    if (StackExhausted()) return false;
    // What the evaluation of the list leaves in the calling state (CalcList).
    EvalScope scope(env, f, false);
    scope.State().activeFunction = env.TopFrame();
    value = read;
    return true;
}

// The value of a group argument whose number program runs on plain numbers
// (fib(n - 1)), computed as CalcList computes it, without the value item
// it would be wrapped in, or of a lone argument (LoneArgument); false, with
// nothing changed, for any other argument (GetArgument gives its value
// then).
// pure: only a program that assigns nothing.
inline bool PlainArgument(EvalEnvironment& env, EquationItem& f, const EquationElementItem& e, PlainNumber& value,
                          bool pure = false) {
    if (e.kind != EquationElementItem::KindGroup || e.negatedName) return false;
    const EquationBlock* group = e.block.OfCallOrGroup();
    if (!group || !group->elements) return false;
    if (group->Count() == 1) return NumberProgram::PlainRunAllowed(env) && LoneArgument(env, f, e, value);
    // Only a program that exists already: CalcList counts the evaluations
    // before it makes one.
    const NumberProgram* program = NumberProgram::Existing(*group);
    if (!program || (pure && program->Target()) || StackExhausted()) return false;
    EvalScope scope(env, f, false);
    scope.State().activeFunction = env.TopFrame();
    return program->RunPlain(env, f, value);
}

}  // namespace

XVariableItem* EquationItem::CallFunction(EvalEnvironment& env, const EquationElementItem& call) {
    if (StackExhausted()) {
        env.ReportStackFull();
        return nullptr;
    }
    // Once the run has an error (its statement ends the run) or a stop is
    // asked, nothing is called: a built-in or a function would only act on
    // values the failure left broken.
    if (Blocked(env)) return nullptr;
    // A call may change any variable: what was read in place is copied now
    // (unless the call is one that changes none).
    if (call.builtinId <= 0 || !ChangesNoVariable(call)) MaterializeBorrows();
    EvalScope scope(env, *this, false);
    EvalState& state = scope.State();
    static const std::string kNoName;
    // The arguments (null for none) and the name: a call's word holds its
    // block, which holds the name, or the name while there is no block.
    const EquationBlock* list =
        call.kind == EquationElementItem::KindCall ? call.block.OfCallOrGroup() : call.block.get();
    const std::string* named = call.kind != EquationElementItem::KindCall ? call.name.get()
                               : list                                     ? list->callName.OfVariable()
                                                                          : call.name.OfVariable();
    const std::string& name = named ? *named : list && list->callName ? *list->callName : kNoName;
    // A few arguments of a script function may be plain numbers, made
    // without a value item. When every one is a group whose program runs on
    // plain numbers and assigns nothing (fib(n - 1)), they read only
    // variables holding numbers, which is what the walk below would find:
    // their runs are the check and the values at once.
    const size_t count = list ? list->Count() : 0;
    std::array<std::optional<PlainNumber>, kArgumentsInPlace> plainFew;
    FunctionFrame* description =
        call.builtinId <= 0 ? FindScriptFunction(env, *this, name, state.scriptFile) : nullptr;
    bool allPlain = description && count > 0 && count <= kArgumentsInPlace;
    for (size_t i = 0; allPlain && i < count; ++i) {
        PlainNumber value;
        allPlain = PlainArgument(env, *this, *(*list->elements)[i], value, true);
        if (allPlain) plainFew[i] = value;
    }
    if (!allPlain && description) plainFew.fill(std::nullopt);
    if (list && !allPlain && !(call.builtinId > 0 && TakesWrittenArguments(name))) {
        // One walk over the arguments: any unknown variable, else a formula
        // variable (only calcvalues and calcfunc take those).
        bool formulaSeen = false;
        if (ArgumentsHaveUnknown(*list, env, formulaSeen)) return nullptr;
        if (formulaSeen && !IsFormulaBuiltin(name)) return nullptr;
    }
    std::unique_ptr<XVariableItem> result;
    if (call.builtinId > 0) {
        result.reset(BuiltinDispatcher().Execute(env, *this, list, call.builtinId));
    } else if (description) {
        // The arguments in order, each evaluated once, before the call; a
        // few in place, more on the heap.
        std::array<std::unique_ptr<XVariableItem>, kArgumentsInPlace> few;
        std::vector<std::unique_ptr<XVariableItem>> many;
        std::span<std::unique_ptr<XVariableItem>> arguments(few.data(), count <= few.size() ? count : 0);
        std::span<const std::optional<PlainNumber>> plain(plainFew.data(), count <= few.size() ? count : 0);
        if (count > few.size()) {
            many.resize(count);
            arguments = many;
        }
        for (size_t i = 0; i < count && !allPlain; ++i) {
            const EquationElementItem& argument = *(*list->elements)[i];
            PlainNumber value;
            if (i < plain.size() && PlainArgument(env, *this, argument, value)) {
                plainFew[i] = value;
                continue;
            }
            arguments[i].reset(GetArgument(env, argument));
            if (arguments[i]) StartWalksAnew(*arguments[i]);
            // A plain number made by the argument's evaluation (a call's
            // result) is bound as one; its item serves a later value.
            if (i < plain.size() && arguments[i] && ReadExactPlainNumberItem(*arguments[i], value)) {
                plainFew[i] = value;
                env.KeepSpareItem(std::move(arguments[i]));
            }
        }
        result = env.Calls()->Call(env, *description, arguments, plain, state);
        // What the call left of its arguments goes now, in order, before
        // anything else happens.
        for (auto& argument : arguments) argument.reset();
    } else {
        result = std::make_unique<XVariableItem>();
    }
    if (!result) {
        result = std::make_unique<XVariableItem>();
        result->SetValue(new XVariable());
    }
    return result.release();
}
