// The dispatcher of the built-in functions (ids 1 to 155).
//
// A formula's call of a built-in reaches Execute with the evaluation
// environment, the call's argument elements and the built-in's id. Each
// built-in is a handler that works on one BuiltinCall: it fetches and checks
// its arguments through the call and leaves its result in one of the result
// slots; the common ending turns the slots into the returned item. All
// per-call state lives in the BuiltinCall, and all state of the evaluation
// (variables, errors, flags, settings, output window) in its environment
// (call.env), so calls on several threads at once never share anything.
// Handlers are registered for the rows of the built-in table
// (formula/builtinregistry.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "numbers/xnumber.h"
#include "numbers/xvariable.h"
#include "settings/langwindow.h"

class EquationItem;
class EquationBlock;
class EvalEnvironment;
class EquationElementItem;
class ExecutionTypesClass;

// The collected arguments of the list built-ins, read by the library kernels
// (XFuncLib::SummAll(list.items, list.count) and the like).
struct NumberArgList {
    explicit NumberArgList(uint32_t n);
    NumberArgList(const NumberArgList&) = delete;
    NumberArgList& operator=(const NumberArgList&) = delete;
    ~NumberArgList();  // releases every number, then the array

    XNumber** items = nullptr;  // one new number per argument, owned
    uint32_t count = 0;
};

class BuiltinCall {
public:
    BuiltinCall(EvalEnvironment& env, EquationItem& formula, const EquationBlock* arguments, int32_t id);
    BuiltinCall(const BuiltinCall&) = delete;
    BuiltinCall& operator=(const BuiltinCall&) = delete;
    ~BuiltinCall();  // releases whatever is still held

    EvalEnvironment& env;                           // the evaluation the call belongs to
    EquationItem& formula;                          // the formula that made the call (not owned)
    const ExecutionTypesClass* executor = nullptr;  // the dispatcher running it (its texts)
    const EquationBlock* arguments;                 // the argument elements (not owned; may be null)
    int32_t id;
    int32_t argCount = 0;
    size_t cursor = 0;
    // The first argument from which every argument is a lone constant or
    // name, read without effects (the string built-ins' reads); -1 while
    // not yet looked for.
    int32_t quietFrom = -1;

    // Work slots.
    std::unique_ptr<XVariableItem> argItems[6];
    std::unique_ptr<XNumber> numberResult;
    bool numberResultShared = false;            // a library constant: copied, never released
    std::string stringResult;  // set together with isString
    bool isString = false;
    // A text result in a new[] buffer of textBufferLength bytes and a zero
    // byte, taken over as it is (SetTextBuffer); else stringResult is copied.
    std::unique_ptr<char[]> textBuffer;
    size_t textBufferLength = 0;
    std::unique_ptr<XVariable> valueResult;
    std::unique_ptr<XVariableItem> itemResult;
    std::unique_ptr<XNumber> tempNumbers[4];
    std::unique_ptr<XVariableItem> tempItem;
    std::unique_ptr<NumberArgList> numberList;
    // A number result set by SetInt or SetUInt (no number made for it).
    bool intResultSet = false;
    bool uintResultSet = false;
    int32_t intResult = 0;
    uint32_t uintResult = 0;
    // A text result written by the handler into the item that returns it
    // (TextResult).
    std::unique_ptr<XVariableItem> textItem;

    // The argument element at the cursor (null past the end).
    const EquationElementItem* CurrentElement() const;
    // Evaluates the argument at the cursor (EquationItem::GetArgument in env) into
    // argItems[slot] and moves the cursor on; returns the item (may be null).
    XVariableItem* FetchArgument(int slot);
    // The same for a handler that only reads the argument, and is done with
    // it before anything else is evaluated: a lone variable holding a text
    // or a number (no date-time), or a lone text constant, is read where it
    // is stored (what GetArgument would copy), argItems[slot] left empty;
    // any other argument is fetched.
    const XVariableItem* PeekArgument(int slot);
    // Evaluates every argument in order into argItems[0..argCount-1].
    void FetchAll();
    // The standard number check of one argument item: null unless it is a
    // kind-0 item whose value is a number holding an XNumber (no value is
    // none: a number object without its number counts as none). A date-time
    // value (the call's own argument) is turned into the number of its
    // seconds since 1970 first.
    static XNumber* NumberOf(const XVariableItem* item);
    // Fixed-count shape: false unless argCount == count; then evaluates all
    // arguments (FetchAll) and puts the number of argument i into out[i];
    // false at the first argument that fails the standard number check.
    bool FetchNumbers(int32_t count, XNumber** out);
    // List shape: evaluates every argument once, in order, and collects a
    // new copy of each number into numberList. False (numberList empty) at
    // the first argument that is no number: the rest are not evaluated.
    bool FetchNumberList();
    // Sets the number result (takes ownership; null leaves it undefined). A
    // shared constant of the library (the shared zero, one, minus one,
    // undefined, pi or e) is copied and never released.
    void SetNumber(XNumber* number);
    // The number result of a machine int (subtype int), as SetNumber of a
    // new one gives it.
    void SetInt(int32_t value);
    // The same for a machine int of subtype unsigned int.
    void SetUInt(uint32_t value);
    void SetText(std::string text);
    // The same with a new[] buffer of length bytes followed by a zero byte
    // (a value's text as GetValue gives it), which the result takes over.
    void SetTextBuffer(char* text, size_t length);
    // The text result of length bytes, which the handler writes into the
    // buffer returned (the zero bytes after them are written): the buffer
    // of the item Finish returns, a spare one of the run where it keeps one.
    char* TextResult(size_t length);

    // The common ending: the item to return (never null).
    std::unique_ptr<XVariableItem> Finish();

private:
    // A text result held in textItem goes back to the run's spare text items.
    void DropTextResult();
    // An argument or temporary item (not null) the call is done with: kept
    // as one of the run's spare items where it can serve as one, else
    // released.
    void LetGo(std::unique_ptr<XVariableItem>& item);
};

using BuiltinHandler = void (*)(BuiltinCall& call);

class ExecutionTypesClass {
public:
    ExecutionTypesClass();
    ~ExecutionTypesClass();

    // Runs the built-in of that id on the argument elements of a call of
    // formula; a new item the caller owns (an undefined number when the call
    // cannot be computed).
    // The handler is the one registered for the id and the call's argument
    // count (formula/builtinregistry.h); an id without one gives the
    // undefined number.
    XVariableItem* Execute(EvalEnvironment& env, EquationItem& formula, const EquationBlock* arguments, int32_t id);
    void LoadTexts();
    // The built-in id of a name, 0 when it is no built-in.
    static int32_t GetFunctionId(const std::string& name);

    LangWindow texts;
};

// The dispatcher of the process: one for every evaluation (its texts are
// loaded at start-up); never destroyed.
ExecutionTypesClass& BuiltinDispatcher();

// Small helpers shared by the built-in groups.
namespace tv::builtins {
// The value of a kind-0 item (a single value), else null.
inline XVariable* SingleValueOf(const XVariableItem* item) {
    if (!item || item->kind != XVariableItem::KindValue) return nullptr;
    return item->value;
}
// A new integer number (the caller owns it).
inline XNumber* NewInt(int32_t value) {
    auto* n = new XNumber();
    *n = value;
    return n;
}
// The name of the variable an argument element names: a variable element,
// or a group holding just one; null for anything else.
const char* VariableNameOf(const EquationElementItem* element);
}  // namespace tv::builtins
