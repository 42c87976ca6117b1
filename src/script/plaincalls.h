// The plain call path: calls of script functions run on machine numbers,
// without the interpreter's statement loop and the evaluator around each.
//
// A function of the main script whose body holds only if, else-if and else
// statements on conditions, while and for loops (with break and continue),
// statements storing into its parameters or locals ("name = value",
// "+=", "-=", "++", "--") and return statements of values, each a number
// program of its parameters, locals, number constants and calls of such
// functions (NumberProgram::ForPlainCall, ForPlainStore), is made once into
// a PlainFunction (on its first call); a call whose arguments are all plain
// numbers (machine ints and doubles) then runs it directly: its parameters
// and locals in registers, its calls nested on the thread's stack, no call
// record, no value item but the result's.
//
// The results are the general path's: the same operators of the plain run
// on the same values in the same order, the same statements taken. Inside a
// function a name is its parameter, else its local (a variable of the fixed
// table aside, checked at every call): no global is read or written there.
// Whatever the plain run cannot give as the general path gives it (an
// overflow rule, an integer division by zero, a local read before it is
// stored, no value returned, the nested-call limit or a full stack, a stop,
// a pause, an error, the trace on) gives the call up before anything of the
// run has changed: the function reads and writes no variable but its own,
// so the general path then runs the same call from its start (the calls
// nested in it too), and its errors, warnings, lines and limits are what
// the run meets.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "formula/numberprogram.h"

class EquationItem;
class EvalEnvironment;
class ScriptFunc;
class ScriptLibrary;
class XVariableItem;
struct EvalState;

namespace tv::script {

class PlainFunction;

// One statement of a plain function's body (block marks left out: they
// change nothing of the run).
struct PlainStatement {
    enum class Kind : uint8_t { If, ElseIf, Else, Return, Store, While, For, Break, Continue };
    Kind kind = Kind::Return;
    int32_t line = 0;
    // The condition, the returned value or the stored value (null for else,
    // break and continue) and its formula.
    std::unique_ptr<NumberProgram> program;
    const EquationItem* formula = nullptr;
    // The function each call of the program calls (by call site), and its
    // plain form (set once every function a call reaches has one).
    std::vector<ScriptFunc*> calleeFunctions;
    std::vector<const PlainFunction*> callees;
    // The statements of an if, else-if, else or loop.
    std::vector<PlainStatement> children;
    // A for loop's first and step statements (stores).
    std::vector<PlainStatement> forParts;
    // The register a store writes; the registers the program reads (a bit
    // by index).
    int32_t target = -1;
    uint64_t reads = 0;
    // A return of a lone parameter or local: the item it gives carries its name
    // (-1: none); of a lone call: the item the call gave, as it is.
    int32_t namedParameter = -1;
    bool callResult = false;
};

class PlainFunction {
public:
    const ScriptFunc* function = nullptr;
    std::vector<const char*> parameterNames;
    // The registers: the parameters, then the locals (the names the body
    // stores into that are no parameters).
    std::vector<const char*> registerNames;
    // The body stores into a register: a call runs on its own copy of them.
    bool stores = false;
    std::vector<PlainStatement> body;
    // The functions the body calls.
    std::vector<ScriptFunc*> calls;
    // The register names of every function a call of this one may reach
    // (a variable of the fixed table of those names would hide one).
    std::vector<const char*> reachableNames;
    // The most calls and groups around a call in one of its statements, and
    // the most over every function a call of this one may reach: the
    // general path nests that many evaluations more between two calls.
    int32_t enclosing = 0;
    int32_t reachableEnclosing = 0;
    // Calls given up for a value the plain run does not give; past
    // kMaxGivenUp the function keeps to the general path.
    mutable std::atomic<int32_t> givenUp{0};
    static constexpr int32_t kMaxGivenUp = 16;
};

// The states of ScriptFunc::plainState.
enum PlainState : uint8_t { PlainUnknown = 0, PlainRefused = 1, PlainShaped = 2, PlainRunnable = 3 };

// The plain form of function, made on its first call (with those of the
// functions it calls); null when it has none.
const PlainFunction* PlainFormOf(ScriptLibrary& library, ScriptFunc& function);

enum class PlainCallOutcome {
    NotTaken,  // not of the plain path: the general path runs the call
    Done,      // *result holds the call's result
    GivenUp,   // begun and given up: the general path runs the call, and the
               // calls nested in it, from the start (PlainCallHold)
};

// The call of function on these arguments on the plain path (see the
// head of this file), from ScriptLibrary::Call.
PlainCallOutcome RunPlainCall(EvalEnvironment& env, const PlainFunction& function,
                              std::span<std::unique_ptr<XVariableItem>> arguments,
                              std::span<const std::optional<PlainNumber>> plainArguments, EvalState& state,
                              std::unique_ptr<XVariableItem>& result);

// While one lives on a thread, its calls keep to the general path (a call
// given up runs there whole: a value that left the plain ground deep
// inside it is not met again at every level above).
class PlainCallHold {
public:
    PlainCallHold();
    ~PlainCallHold();
    PlainCallHold(const PlainCallHold&) = delete;
    PlainCallHold& operator=(const PlainCallHold&) = delete;
};

// A hook (tests) asked on the calling thread as each call is about to
// begin on the plain path, after every other check: false keeps that call
// to the general path. An empty one removes it.
void SetPlainCallHook(std::function<bool()> hook);

}  // namespace tv::script
