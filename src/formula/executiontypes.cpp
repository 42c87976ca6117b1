// The built-in dispatcher: the frame every built-in runs in (argument
// fetching and checks, the list arguments, the result slots and the common
// ending that turns them into the returned item), the choice of the handler
// registered for the id, and the name-to-id mapping.
//
// Every call keeps its state in its own BuiltinCall, so Execute may run on
// several pool threads at once; the handlers are read without a lock.
#include "formula/executiontypes.h"

#include <cstring>
#include <mutex>
#include <string_view>

#include "formula/builtinregistry.h"
#include "formula/calcexpression.h"
#include "formula/calcvalues.h"
#include "formula/equationitem.h"
#include "formula/equationeval_internal.h"
#include "formula/evalenvironment.h"
#include "formula/numberprogram.h"
#include "foundation/cxallocator.h"
#include "funclib/builtintable.h"
#include "funclib/libconstants.h"
#include "funclib/xfunclib.h"
#include "numbers/numberissues.h"

namespace {

// The library's shared numbers, which a kernel may hand back instead of a
// new one: copied into the result, never released.
bool IsSharedConstant(const XNumber* n) {
    if (!n) return false;
    if (n == g_XNumberZero || n == g_XNumberOne || n == g_XNumberMinusOne || n == g_XNumberUndefined) return true;
    if (const XFuncLib* lib = g_pXFuncLib) return lib->IsConstantValue(n);
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// NumberArgList

NumberArgList::NumberArgList(uint32_t n) : items(n ? new XNumber*[n]() : nullptr), count(n) {}

NumberArgList::~NumberArgList() {
    for (uint32_t i = 0; i < count; ++i) delete items[i];
    delete[] items;
}

// ---------------------------------------------------------------------------
// BuiltinCall

BuiltinCall::BuiltinCall(EvalEnvironment& environment, EquationItem& f, const EquationBlock* args, int32_t builtinId)
    : env(environment), formula(f), arguments(args), id(builtinId) {
    argCount = args ? static_cast<int32_t>(args->Count()) : 0;
}

BuiltinCall::~BuiltinCall() {
    // A shared constant in the number result belongs to the library.
    if (numberResultShared) (void)numberResult.release();
}

const EquationElementItem* BuiltinCall::CurrentElement() const {
    if (!arguments || !arguments->elements || cursor >= arguments->elements->size()) return nullptr;
    return (*arguments->elements)[cursor];
}

XVariableItem* BuiltinCall::FetchArgument(int slot) {
    const EquationElementItem* element = CurrentElement();
    XVariableItem* item = element ? formula.GetArgument(env, *element) : nullptr;
    if (element) ++cursor;
    if (slot >= 0 && slot < 6) {
        argItems[slot].reset(item);
    } else {
        // No slot for it: evaluated for its effects, then let go.
        delete item;
        item = nullptr;
    }
    return item;
}

const XVariableItem* BuiltinCall::PeekArgument(int slot) {
    const EquationElementItem* element = CurrentElement();
    // A lone element of the argument's group, written without a sign, read
    // where GetArgument's evaluation would have copied it: that evaluation
    // writes trace lines, copies nothing while a stop is asked and gives
    // nothing on a nearly full stack.
    const EquationElementItem* only = nullptr;
    if (element && element->kind == EquationElementItem::KindGroup && !element->negatedName)
        if (const EquationBlock* group = element->block.OfCallOrGroup(); group && group->Count() == 1)
            only = (*group->elements)[0];
    const XVariableItem* stored = nullptr;
    if (only && !only->negatedName && !tv::script::TraceOn() && !ExtSettingsInForce().OutputErrors &&
        !NumberStopRequested() && !tv::script::StackExhausted()) {
        if (only->kind == EquationElementItem::KindConstant) {
            // A constant in item form, or a shared small integer; an extreme
            // number is read in the form the options ask for (evaluated).
            const XNumber* number = only->value.Number();
            stored = number ? (only->value.NumberShared() ? SharedSmallIntItem(number) : nullptr) : only->value.get();
            if (stored && stored->value && stored->value->kind == XVariable::KindNumber && stored->value->number &&
                stored->value->number->type == XNumber::TypeExtNumber)
                stored = nullptr;
        } else if (only->kind == EquationElementItem::KindVariable && only->name.OfVariable()) {
            bool builtinName = false;
            stored = tv::script::StoredVariableOf(env, *only, &builtinName);
            if (builtinName) stored = nullptr;
        }
    }
    if (stored && stored->kind == XVariableItem::KindValue && stored->value &&
        ((stored->value->kind == XVariable::KindString && stored->value->text) ||
         (stored->value->kind == XVariable::KindNumber && stored->value->number))) {
        ++cursor;
        if (slot >= 0 && slot < 6) argItems[slot].reset();
        return stored;
    }
    return FetchArgument(slot);
}

void BuiltinCall::FetchAll() {
    cursor = 0;
    for (int32_t i = 0; i < argCount; ++i) FetchArgument(i);
}

XNumber* BuiltinCall::NumberOf(const XVariableItem* item) {
    if (!item || item->kind != XVariableItem::KindValue || !item->value) return nullptr;
    XVariable& value = *item->value;
    if (value.kind == XVariable::KindDateTime) {
        // A date-time counts as its seconds since 1970, as in arithmetic. The
        // argument is the call's own value: it becomes that number.
        std::unique_ptr<XNumber> seconds(value.DateTimeNumber());
        delete value.number;
        value.number = seconds.release();
        value.kind = XVariable::KindNumber;
    }
    // No value (also a number object without its number) is no number.
    if (value.kind != XVariable::KindNumber || value.HoldsNoNumber()) return nullptr;
    return value.number;
}

bool BuiltinCall::FetchNumbers(int32_t count, XNumber** out) {
    if (argCount != count || count > 6) return false;
    // The arguments are all evaluated before any is checked.
    FetchAll();
    for (int32_t i = 0; i < count; ++i) {
        out[i] = NumberOf(argItems[i].get());
        if (!out[i]) return false;
    }
    return true;
}

bool BuiltinCall::FetchNumberList() {
    // One pass: each argument is evaluated exactly once, so an assignment
    // or an output inside an argument happens once.
    auto list = std::make_unique<NumberArgList>(static_cast<uint32_t>(argCount));
    cursor = 0;
    for (int32_t i = 0; i < argCount; ++i) {
        const EquationElementItem* element = CurrentElement();
        if (!element) return false;
        std::unique_ptr<XVariableItem> item(formula.GetArgument(env, *element));
        ++cursor;
        XNumber* number = NumberOf(item.get());
        if (!number) return false;
        // The argument's value is already the call's own: the list takes it
        // over instead of copying it (a copy of a long number costs more
        // than most list built-ins do with it).
        item->value->number = nullptr;
        list->items[i] = number;
    }
    numberList = std::move(list);
    return true;
}

void BuiltinCall::SetNumber(XNumber* number) {
    if (numberResultShared) (void)numberResult.release();
    numberResultShared = false;
    intResultSet = false;
    uintResultSet = false;
    if (textItem) DropTextResult();
    if (IsSharedConstant(number)) {
        numberResult = std::make_unique<XNumber>(*number);
        return;
    }
    numberResult.reset(number);
}

void BuiltinCall::SetInt(int32_t value) {
    SetNumber(nullptr);
    intResultSet = true;
    // The assignment of a new number: none while a stop is asked.
    intResult = NumberStopRequested() ? 0 : value;
}

void BuiltinCall::SetUInt(uint32_t value) {
    SetNumber(nullptr);
    // While a stop is asked the new number keeps its zero (of subtype int).
    if (NumberStopRequested()) {
        intResultSet = true;
        intResult = 0;
        return;
    }
    uintResultSet = true;
    uintResult = value;
}

void BuiltinCall::SetText(std::string text) {
    DropTextResult();
    stringResult = std::move(text);
    textBuffer.reset();
    isString = true;
}

void BuiltinCall::SetTextBuffer(char* text, size_t length) {
    DropTextResult();
    stringResult.clear();
    textBuffer.reset(text);
    textBufferLength = length;
    isString = true;
}

char* BuiltinCall::TextResult(size_t length) {
    stringResult.clear();
    textBuffer.reset();
    char* text = tv::script::TakeTextItem(env, length, textItem);
    isString = true;
    return text;
}

void BuiltinCall::DropTextResult() {
    if (textItem) env.KeepSpareTextItem(std::move(textItem));
}

void BuiltinCall::LetGo(std::unique_ptr<XVariableItem>& item) {
    // Items of plain numbers and of texts serve later values of the run
    // (EvalEnvironment's spare items and spare text items).
    if (tv::script::IsPlainNumberItem(*item))
        env.KeepSpareItem(std::move(item));
    else if (tv::script::IsSpareTextItem(*item))
        env.KeepSpareTextItem(std::move(item));
    else if (tv::script::MadeSpareZero(*item, &env))
        env.KeepSpareItem(std::move(item));
    else
        item.reset();
}

namespace {

// The text result of a built-in given to v: its buffer taken over, or a
// copy of its text.
void GiveText(BuiltinCall& call, XVariable& v) {
    if (call.textBuffer)
        v.TakeText(call.textBuffer.release(), call.textBufferLength);
    else
        v.SetString(std::string_view(call.stringResult));
}

}  // namespace

std::unique_ptr<XVariableItem> BuiltinCall::Finish() {
    // Temporaries first: nothing of them reaches the result.
    for (auto& t : tempNumbers) t.reset();
    if (tempItem) LetGo(tempItem);
    numberList.reset();
    for (auto& a : argItems)
        if (a) LetGo(a);

    const bool plainEnd = !itemResult && !valueResult && !env.StopRequested();
    // A text written where it is returned.
    if (textItem) {
        if (plainEnd) return std::move(textItem);
        DropTextResult();
    }
    // A plain number result (a machine int of subtype int or a double, as
    // new numbers are made), or a machine int of subtype unsigned int: the
    // item PlainNumberItem makes of it, a spare one where the run keeps one.
    tv::script::PlainNumber plain{};
    if (plainEnd && !isString &&
        (intResultSet || uintResultSet ||
         (numberResult && !numberResultShared && tv::script::ReadExactPlainNumber(*numberResult, plain)))) {
        if (intResultSet || uintResultSet) {
            plain.integer = true;
            plain.intValue = intResultSet ? intResult : 0;
        }
        numberResult.reset();
        intResultSet = false;
        std::unique_ptr<XVariableItem> item = tv::script::PlainNumberItem(env, plain);
        if (uintResultSet) item->value->number->SetMachineInt(XNumber::SubUInt, uintResult);
        uintResultSet = false;
        return item;
    }
    if (intResultSet || uintResultSet) {
        numberResult = std::make_unique<XNumber>();
        if (intResultSet)
            *numberResult = intResult;
        else
            *numberResult = uintResult;
        intResultSet = false;
        uintResultSet = false;
    }
    // A text in a string: written into a spare text item's buffer (or a new
    // one). Any other number (no shared one, no mark) or a text buffer: a
    // spare item of the run where one is kept, given the number or the text.
    if (plainEnd && isString && !textBuffer) {
        char* text = tv::script::TakeTextItem(env, stringResult.size(), textItem);
        if (!stringResult.empty()) std::memcpy(text, stringResult.data(), stringResult.size());
        return std::move(textItem);
    }
    if (plainEnd && (isString || (numberResult && !numberResultShared && !numberResult->builtinConstant))) {
        if (std::unique_ptr<XVariableItem> item = tv::script::TakeCleanSpareItem(env)) {
            XVariable& v = *item->value;
            // Its number serves the next plain number item made anew.
            env.KeepSpareNumber(std::unique_ptr<XNumber>(v.number));
            v.number = nullptr;
            if (isString)
                GiveText(*this, v);
            else
                v.number = numberResult.release();
            return item;
        }
    }

    if (itemResult) {
        valueResult.reset();
        if (numberResultShared) (void)numberResult.release();
        numberResult.reset();
        return std::move(itemResult);
    }
    if (!valueResult) {
        auto v = std::make_unique<XVariable>();
        if (isString) {
            GiveText(*this, *v);
        } else {
            v->kind = XVariable::KindNumber;
            if (numberResult) {
                v->number = numberResultShared ? new XNumber(*numberResult) : numberResult.release();
            }
        }
        if (numberResultShared) (void)numberResult.release();
        numberResultShared = false;
        valueResult = std::move(v);
    }
    auto item = std::make_unique<XVariableItem>();
    item->kind = XVariableItem::KindValue;
    if (env.StopRequested()) {
        // While a run is being stopped nothing is copied: an undefined number.
        item->SetValue(new XVariable());
        valueResult.reset();
    } else {
        item->SetValue(valueResult.release());
    }
    numberResult.reset();
    return item;
}

// ---------------------------------------------------------------------------
// ExecutionTypesClass

namespace {

// A built-in without a handler gives the undefined number; the run says why,
// so that a script run without windows (tvrun) does not fail silently.
void WarnUnavailable(EvalEnvironment& env, int32_t id) {
    CalcErrorList* errors = &env.Errors();
    const BuiltinSpec* spec = FindBuiltinSpec(id);
    const bool needsWindows = spec && (spec->group == BuiltinGroup::Windows || spec->group == BuiltinGroup::Graphs);
    errors->AddWarning(CalcErrorList::kWarningUnavailable, BuiltinNameOfId(id), errors->CurrentLine(), nullptr, 0,
                       errors->FormatText(needsWindows ? CalcErrorList::kTextNeedsWindows
                                                       : CalcErrorList::kTextNotAvailable,
                                          {}));
}

}  // namespace

ExecutionTypesClass::ExecutionTypesClass() { RegisterScriptBuiltins(); }

ExecutionTypesClass::~ExecutionTypesClass() = default;

XVariableItem* ExecutionTypesClass::Execute(EvalEnvironment& env, EquationItem& formula, const EquationBlock* arguments,
                                            int32_t id) {
    // What the kernels report while the built-in runs (a division by zero
    // in geod) names the built-in's line, not the last line an operator ran.
    if (g_pXFuncLib && g_pXFuncLib->currentFormulaLine.load(std::memory_order_relaxed) != formula.line)
        g_pXFuncLib->currentFormulaLine.store(formula.line, std::memory_order_relaxed);
    BuiltinCall call(env, formula, arguments, id);
    call.executor = this;
    if (BuiltinHandler handler = FindBuiltinHandler(id, call.argCount))
        handler(call);
    else
        WarnUnavailable(env, id);
    return call.Finish().release();
}

ExecutionTypesClass& BuiltinDispatcher() {
    static ExecutionTypesClass* dispatcher = [] {
        RuntimeHeapScope runtime;  // outlives every run's heap
        return new ExecutionTypesClass();
    }();
    return *dispatcher;
}

void ExecutionTypesClass::LoadTexts() { texts.LoadTexts(u"funclib", u"messages"); }

int32_t ExecutionTypesClass::GetFunctionId(const std::string& name) { return BuiltinIdOfName(name); }

const char* tv::builtins::VariableNameOf(const EquationElementItem* element) {
    while (element) {
        if (element->kind == EquationElementItem::KindVariable) return element->name ? element->name->c_str() : nullptr;
        if (element->kind != EquationElementItem::KindGroup || !element->block || element->block->Count() != 1)
            return nullptr;
        element = (*element->block->elements)[0];
    }
    return nullptr;
}
