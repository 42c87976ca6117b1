// Formula evaluation: the value of a loaded formula against the variables
// of the run.
//
// Method: precedence climbing over the element list. Operands are
// constants, variables, calls, bracketed groups and array elements; binary
// operators of equal rank group from the left, except "^" and the
// assignments, which group from the right. Ranks, highest first:
//   postfix ++ --;  ^;  prefix - + ! ++ --;  * / %;  + -;  < > <= >=;
//   == !=;  &;  |;  &&;  ||;  = += -= *= /= ^=;  ,;  ' $
// A sign is a prefix operator wherever an operand is expected (at the
// start, after an operator or an opening bracket). A sign that the loader
// folded into a constant or a name applies after a power of that operand,
// so -2^2 is -(2^2). Cost: one pass over the elements per list; groups,
// arguments and indexes are lists of their own.
//
// An operand without value (an unknown variable, a call that cannot be
// made) leaves the whole list without value, and the formula's result is
// symbolic: an item holding the formula itself. The loaded element list is
// never changed, and nothing is written into the formula: the active
// script function and script file of an evaluation live in a per-thread
// stack of evaluation states, so one formula can be evaluated on several
// threads at once and the built-in dispatcher, called back through
// GetArgument, sees the state of the evaluation that made the call.

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

#include "digits/kernelhooks.h"
#include "foundation/sysinfo.h"
#include "funclib/clcoverflowerror.h"
#include "funclib/xfunclib.h"
#include "numbers/comparisonops.h"
#include "numbers/extnumberoperation.h"
#include "numbers/xmatrix.h"
#include "platform/codepage.h"
#include "platform/messaging.h"
#include "platform/processes.h"
#include "formula/calcexpression.h"
#include "formula/equationeval_internal.h"
#include "formula/equationitem.h"
#include "formula/evalcontext.h"
#include "formula/executiontypes.h"
#include "formula/enginelink.h"
#include "formula/runtrace.h"
#include "settings/optionscontainer.h"

namespace tv::script {

namespace {

thread_local EvalState* t_top = nullptr;

std::atomic<ScriptEngineLink*> g_engineLink{nullptr};

// The lowest usable address of the calling thread's stack (0: unknown).
uintptr_t StackLimit() {
    thread_local uintptr_t limit = [] {
        uintptr_t low = 0;
        size_t size = 0;
        return tv::platform::CurrentThreadStack(&low, &size) ? low : uintptr_t{0};
    }();
    return limit;
}

}  // namespace

bool StackExhausted() {
    // Deeply nested groups or long chains of signs: the evaluation gives no
    // value rather than overflowing the stack (evaluations nest through
    // groups, calls and script functions).
    constexpr uintptr_t kReserve = 512 * 1024;
    const uintptr_t limit = StackLimit();
    if (limit == 0) return false;
    const uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    return here < limit + kReserve;
}

EvalState* CurrentEvalState() { return t_top; }

}  // namespace tv::script

ScriptEngineLink* LinkedScriptEngine() {
    ScriptEngineLink* link = tv::script::g_engineLink.load(std::memory_order_acquire);
    return link && link->Present() ? link : nullptr;
}

void SetScriptEngineLink(ScriptEngineLink* link) { tv::script::g_engineLink.store(link, std::memory_order_release); }

namespace tv::script {

uint64_t ValueMemoryLimit() {
    const int32_t index = AppOptions().ProgramMemorySizeIndex32;
    const uint64_t bytes = MemorySizeByIndex(static_cast<uint32_t>(index > 0 ? index : 0));
    return bytes > 0 ? bytes : (uint64_t{1} << 30);
}

bool WithinValueMemoryLimit(uint64_t bytes) {
    if (bytes <= ValueMemoryLimit()) return true;
    if (CalcErrorList* errors = AppCalcErrors())
        errors->AddError(CalcErrorList::kErrorMemoryLimit, nullptr, errors->CurrentLine(),
                         std::to_string(bytes) + " B > " + std::to_string(ValueMemoryLimit()) + " B", 0);
    return false;
}

EvalScope::EvalScope(const EquationItem& formula, bool fresh) {
    if (!fresh && t_top && t_top->formula == &formula) return;
    state_.formula = &formula;
    state_.scriptFile = formula.scriptFile;
    state_.outer = t_top;
    t_top = &state_;
    pushed_ = true;
}

EvalScope::~EvalScope() {
    if (pushed_) t_top = state_.outer;
}

EvalState& EvalScope::State() { return pushed_ ? state_ : *t_top; }

XVariableItem* StoredVariable(const char* name, VariableList** table) {
    if (!name) return nullptr;
    auto in = [&](VariableList* list) -> XVariableItem* {
        XVariableItem* item = list ? list->FindItem(name, true) : nullptr;
        if (item && table) *table = list;
        return item;
    };
    if (EvaluationContext* context = EvaluationContext::Current()) return in(&context->Variables());
    ScriptEngineLink* lib = LinkedScriptEngine();
    if (!lib) return nullptr;
    if (XVariableItem* item = in(&lib->FixedVariables())) return item;
    if (ScriptFunc* frame = lib->TopFrame()) {
        if (XVariableItem* item = in(&lib->FrameParameters(*frame))) return item;
        return in(&lib->FrameLocals(*frame));
    }
    return in(lib->Globals(false));
}

void EvalTrace(const char* line) {
    if (tv::script::TraceOn()) tv::script::Trace(line);
}

bool StopRequested() {
    if (EvaluationContext* context = EvaluationContext::Current()) return context->Cancelled();
    if (ScriptEngineLink* lib = LinkedScriptEngine(); lib && lib->Stopped()) return true;
    return tv::digits::KernelRunFlags().stop.load();
}

bool StoringAllowed() {
    if (EvaluationContext* context = EvaluationContext::Current()) return !context->Cancelled();
    ScriptEngineLink* lib = LinkedScriptEngine();
    return lib && lib->Running() && !lib->Stopped() && !tv::digits::KernelRunFlags().stop.load();
}

VariableList* GlobalTable() {
    if (EvaluationContext* context = EvaluationContext::Current()) return &context->Variables();
    ScriptEngineLink* lib = LinkedScriptEngine();
    return lib ? lib->Globals(true) : nullptr;
}

void RequestEvaluationStop() {
    if (EvaluationContext* context = EvaluationContext::Current()) {
        context->Cancel();
        return;
    }
    tv::digits::KernelRunFlags().stop.store(true);
    if (ScriptEngineLink* lib = LinkedScriptEngine()) lib->MarkStopped();
}

ScriptFunctionLookup* ScriptFunctionsHere() {
    return EvaluationContext::Current() ? nullptr : GetScriptFunctionLookup();
}

tv::platform::WindowId OutputWindowOf(const EquationItem& f) {
    if (f.mainWindow) return reinterpret_cast<tv::platform::WindowId>(f.mainWindow);
    if (EvaluationContext* context = EvaluationContext::Current()) return context->OutputWindow();
    ScriptEngineLink* lib = LinkedScriptEngine();
    return lib ? reinterpret_cast<tv::platform::WindowId>(lib->MainWindow()) : 0;
}

bool RunHasErrors() {
    const CalcErrorList* errors = AppCalcErrors();
    return errors && errors->ErrorCount() > 0;
}

bool IsNumberItem(const XVariableItem* item) {
    return item && item->kind == XVariableItem::KindValue && item->value &&
           item->value->kind == XVariable::KindNumber && item->value->number;
}

bool IsFormulaItem(const XVariableItem* item) {
    return item && item->kind == XVariableItem::KindFormula && item->formula;
}

bool IsNegativeNumberItem(const XVariableItem* item) { return IsNumberItem(item) && *item->value->number < 0; }

std::unique_ptr<XVariableItem> NumberItem(const XNumber& n) {
    auto item = std::make_unique<XVariableItem>();
    auto* v = new XVariable();
    v->SetNumber(n);
    item->SetValue(v);
    return item;
}

std::unique_ptr<XVariableItem> IntItem(int32_t value) {
    XNumber n;
    n = value;
    return NumberItem(n);
}

std::unique_ptr<XVariableItem> FormulaItem(EquationItem* formula) {
    auto item = std::make_unique<XVariableItem>();
    item->SetFormula(formula);
    return item;
}

// -item: numbers negated, formulas written as -(formula); other values
// stay as they are.
std::unique_ptr<XVariableItem> Negate(std::unique_ptr<XVariableItem> item) {
    if (IsNumberItem(item.get())) {
        std::unique_ptr<XNumber> negated(XNumber::Negated(item->value->number));
        if (negated) return NumberItem(*negated);
        return item;
    }
    if (IsFormulaItem(item.get())) {
        if (item->formula->nesting + 2 > EquationItem::kMaxBuiltNesting || StopRequested()) return item;
        auto inner = std::make_unique<EquationElementItem>();
        inner->kind = EquationElementItem::KindGroup;
        inner->block = std::make_unique<EquationBlock>();
        if (item->formula->elements) inner->block->CopyFrom(*item->formula->elements);
        auto group = std::make_unique<EquationElementItem>();
        group->kind = EquationElementItem::KindGroup;
        group->negatedName = 1;
        group->block = std::make_unique<EquationBlock>();
        group->block->Add(std::move(inner));
        auto* f = new EquationItem();
        f->nesting = item->formula->nesting + 2;
        f->elements = std::make_unique<EquationBlock>();
        f->elements->Add(std::move(group));
        f->text = EquationBlock::ToText(*f->elements);
        f->loaded = 1;
        return FormulaItem(f);
    }
    return item;
}

}  // namespace tv::script

using namespace tv::script;

namespace {

using ElementList = std::vector<std::unique_ptr<EquationElementItem>>;

bool IsOperator(const EquationElementItem& e) { return EquationItem::GetOperatorCode(e) != 0; }

// Ranks of the binary operators (higher binds tighter); -1 for an operator
// that is no binary one here ("^" is handled with the operands).
int32_t BinaryRank(int32_t code) {
    switch (code) {
    case OpMultiply:
    case OpDivide:
    case OpModulo: return 20;
    case OpPlus:
    case OpMinus: return 16;
    case OpLess:
    case OpGreater:
    case OpLessEqual:
    case OpGreaterEqual: return 10;
    case OpEqual:
    case OpNotEqual: return 9;
    case OpBitAnd: return 8;
    case OpBitOr: return 6;
    case OpAnd: return 5;
    case OpOr: return 4;
    case OpAssign:
    case OpAddAssign:
    case OpSubAssign:
    case OpMulAssign:
    case OpDivAssign:
    case OpPowAssign: return 2;
    case OpComma: return 1;
    case OpUnused16:
    case OpQuote:
    case OpDollar: return 0;
    default: return -1;
    }
}

bool IsRightGrouping(int32_t code) { return code == OpAssign || (code >= OpAddAssign && code <= OpPowAssign); }

bool IsCompound(int32_t code) { return code >= OpAddAssign && code <= OpPowAssign; }

// No operator is applied while the run has an error, nor once a stop is
// asked (the value operators do nothing then, and the formula builders
// would go on copying).
bool Blocked() { return RunHasErrors() || StopRequested(); }

// One operand on its way through the reduction: its value (null: none),
// the element it is when it is a lone variable or array element (the
// target of an assignment), and a sign still to apply after a power.
struct Operand {
    std::unique_ptr<XVariableItem> value;
    const EquationElementItem* target = nullptr;
    bool negate = false;
};

class Reducer {
public:
    Reducer(EquationItem& formula, const ElementList& list) : f_(formula), list_(list) {}

    // The value of the list; null when it has none.
    std::unique_ptr<XVariableItem> Run() {
        bool anyOperator = false;
        for (const auto& e : list_)
            if (IsOperator(*e)) anyOperator = true;
        if (!anyOperator && list_.size() >= 2) return std::make_unique<XVariableItem>();
        Operand result;
        if (!Expression(0, result)) return nullptr;
        if (pos_ != list_.size()) return nullptr;  // operands without an operator between them
        return std::move(result.value);
    }

private:
    const EquationElementItem* Peek() const { return pos_ < list_.size() ? list_[pos_].get() : nullptr; }
    int32_t PeekCode() const {
        const EquationElementItem* e = Peek();
        return e ? EquationItem::GetOperatorCode(*e) : 0;
    }

    // "++" or "--" between two operands: the script parser drops blanks,
    // so "a - -b" reaches the loader as "a--b"; it is a binary operator
    // with a sign on the right operand.
    bool IsDoubledSign(int32_t code) const {
        if (code != OpIncrement && code != OpDecrement) return false;
        const size_t next = pos_ + 1;
        return next < list_.size() && !IsOperator(*list_[next]);
    }

    // True when the element after the current one is a variable or an array
    // element (without a sign folded into it).
    bool BeforeVariable() const {
        const size_t next = pos_ + 1;
        if (next >= list_.size()) return false;
        const EquationElementItem& e = *list_[next];
        return (e.kind == EquationElementItem::KindVariable || e.kind == EquationElementItem::KindArrayElement) &&
               e.negatedName == 0;
    }

    bool Expression(int32_t minRank, Operand& out) {
        if (!Unary(out)) return false;
        while (true) {
            int32_t code = PeekCode();
            bool signed_ = false;
            // A "++" or "--" the postfix step left (no variable before it, or
            // an operand after it) is a binary sign and a sign of the right
            // operand.
            if (code == OpIncrement || code == OpDecrement) {
                signed_ = code == OpDecrement;
                code = code == OpDecrement ? OpMinus : OpPlus;
            }
            const int32_t rank = code ? BinaryRank(code) : -1;
            if (rank < 0 || rank < minRank) return true;
            ++pos_;
            Operand right;
            pendingNegate_ = signed_;
            if (!Expression(IsRightGrouping(code) ? rank : rank + 1, right)) return false;
            if (!Apply(out, right, code)) return false;
        }
    }

    // Prefix operators, then a power.
    bool Unary(Operand& out) {
        if (StackExhausted()) return false;
        if (pendingNegate_) {
            pendingNegate_ = false;
            Operand operand;
            if (!Unary(operand)) return false;
            if (!operand.value || Blocked()) return false;
            out.value = Negate(std::move(operand.value));
            out.target = nullptr;
            return true;
        }
        const int32_t code = PeekCode();
        if ((code == OpIncrement || code == OpDecrement) && !BeforeVariable()) {
            // "--" or "++" before a number, a bracket, a call or another sign
            // is two signs: an increment or decrement needs a variable.
            ++pos_;
            Operand operand;
            if (!Unary(operand)) return false;
            if (!operand.value || Blocked()) return false;
            out.value = code == OpDecrement ? Negate(Negate(std::move(operand.value))) : std::move(operand.value);
            out.target = nullptr;
            return true;
        }
        if (code == OpMinus || code == OpPlus || code == OpNot || code == OpIncrement || code == OpDecrement) {
            ++pos_;
            Operand operand;
            if (!Unary(operand)) return false;
            if (!operand.value || Blocked()) return false;
            if (code == OpPlus) {
                out.value = std::move(operand.value);
            } else if (code == OpMinus) {
                out.value = Negate(std::move(operand.value));
            } else {
                out.value.reset(f_.CalcFunc(nullptr, operand.value.get(), code));
                if (!out.value) return false;
                if (code != OpNot) f_.StoreResult(nullptr, operand.target, code, *out.value);
            }
            out.target = nullptr;
            return true;
        }
        return Power(out);
    }

    bool Power(Operand& out) {
        if (!Postfix(out)) return false;
        if (PeekCode() != OpPower) {
            if (out.negate) {
                if (!out.value) return false;
                out.value = Negate(std::move(out.value));
                out.negate = false;
                out.target = nullptr;
            }
            return true;
        }
        ++pos_;
        Operand exponent;
        if (!Unary(exponent)) return false;
        if (!out.value || !exponent.value || Blocked()) return false;
        std::unique_ptr<XVariableItem> r(f_.CalcFunc(out.value.get(), exponent.value.get(), OpPower));
        if (!r) return false;
        if (out.negate) r = Negate(std::move(r));
        out.value = std::move(r);
        out.negate = false;
        out.target = nullptr;
        return true;
    }

    bool Postfix(Operand& out) {
        if (!Primary(out)) return false;
        while ((PeekCode() == OpIncrement || PeekCode() == OpDecrement) && !IsDoubledSign(PeekCode()) && out.target) {
            const int32_t code = PeekCode();
            ++pos_;
            if (!out.value || Blocked()) return false;
            std::unique_ptr<XVariableItem> r(f_.CalcFunc(out.value.get(), nullptr, code));
            if (!r) return false;
            f_.StoreResult(out.target, nullptr, code, *r);
            out.value = std::move(r);
            out.target = nullptr;
        }
        return true;
    }

    bool Primary(Operand& out) {
        const EquationElementItem* e = Peek();
        if (!e || e->kind == EquationElementItem::KindOperator) return false;
        // Reading a variable copies its value, which may be a huge formula:
        // after a stop nothing more is read.
        if (StopRequested()) return false;
        ++pos_;
        out.value = RawElementValue(f_, *e);
        out.negate = e->negatedName != 0;
        if (e->kind == EquationElementItem::KindVariable || e->kind == EquationElementItem::KindArrayElement)
            out.target = out.negate ? nullptr : e;
        // A sign the loader folded into a constant belongs before a power.
        if (e->kind == EquationElementItem::KindConstant && PeekCode() == OpPower &&
            IsNegativeNumberItem(out.value.get())) {
            out.value = Negate(std::move(out.value));
            out.negate = !out.negate;
        }
        return true;
    }

    bool Apply(Operand& left, Operand& right, int32_t code) {
        if (Blocked()) return false;
        if (!right.value) return false;
        if (!left.value && code != OpAssign) return false;
        std::unique_ptr<XVariableItem> r(f_.CalcFunc(left.value.get(), right.value.get(), code));
        if (!r) return false;
        if (code == OpAssign || IsCompound(code)) f_.StoreResult(left.target, right.target, code, *r);
        left.value = std::move(r);
        left.target = nullptr;
        left.negate = false;
        return true;
    }

    EquationItem& f_;
    const ElementList& list_;
    size_t pos_ = 0;
    bool pendingNegate_ = false;  // a doubled sign's minus for the next operand
};

// Reads a value's text as a base-10 integer, as strtol does.
int32_t IndexOf(const XVariableItem* item) {
    if (!item) return 0;
    const std::string text = item->GetText();
    const long v = std::strtol(text.c_str(), nullptr, 10);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

std::unique_ptr<XVariableItem> ConstantItem(const char* name) {
    const bool isPi = std::strcmp(name, "pi") == 0;
    XNumber n;
    const bool asExtreme = AppOptions().ViewConstAsExtnum;
    if (g_pXFuncLib && (isPi ? g_pXFuncLib->piValue : g_pXFuncLib->expValue)) {
        const XNumber& c = *(isPi ? g_pXFuncLib->piValue : g_pXFuncLib->expValue);
        const ExtremNumber* x = isPi ? g_pXFuncLib->piNumber : g_pXFuncLib->eNumber;
        if (asExtreme && x) {
            n = *x;
        } else {
            n = c.GetDouble();
        }
        n.builtinConstant = 1;
    } else {
        n = isPi ? M_PI : M_E;
    }
    return NumberItem(n);
}

// The library constants and named colours, null for any other name.
std::unique_ptr<XVariableItem> BuiltinVariable(const char* name) {
    if (std::strcmp(name, "pi") == 0 || std::strcmp(name, "e") == 0) return ConstantItem(name);
    bool found = false;
    const int32_t colour = EquationItem::ColorByName(name, found);
    if (found) return IntItem(colour);
    return nullptr;
}

// The kind of the item FindVariable would copy; false when there is none.
// The library constants and the colours count as values. Nothing is
// copied, so the checks before a call cost nothing for large matrices.
bool LookUpKind(const char* name, int32_t* kind) {
    if (std::strcmp(name, "pi") == 0 || std::strcmp(name, "e") == 0) {
        *kind = XVariableItem::KindValue;
        return true;
    }
    bool colour = false;
    EquationItem::ColorByName(name, colour);
    if (colour) {
        *kind = XVariableItem::KindValue;
        return true;
    }
    const XVariableItem* item = tv::script::StoredVariable(name, nullptr);
    if (!item) return false;
    *kind = item->kind;
    return true;
}

std::unique_ptr<XVariableItem> TableVariable(const char* name) {
    if (EvaluationContext* context = EvaluationContext::Current())
        return std::unique_ptr<XVariableItem>(context->Variables().FindItem(name, false));
    ScriptEngineLink* lib = LinkedScriptEngine();
    if (!lib) return nullptr;
    if (XVariableItem* item = lib->FixedVariables().FindItem(name, false)) return std::unique_ptr<XVariableItem>(item);
    if (ScriptFunc* frame = lib->TopFrame()) {
        if (XVariableItem* item = lib->FrameParameters(*frame).FindItem(name, false))
            return std::unique_ptr<XVariableItem>(item);
        if (XVariableItem* item = lib->FrameLocals(*frame).FindItem(name, false))
            return std::unique_ptr<XVariableItem>(item);
        return nullptr;
    }
    if (VariableList* globals = lib->Globals(false))
        if (XVariableItem* item = globals->FindItem(name, false)) return std::unique_ptr<XVariableItem>(item);
    return nullptr;
}

void ReportEvaluationError(const EquationItem& f, int32_t code) {
    CalcErrorList* errors = AppCalcErrors();
    if (!errors) return;
    std::string owner;
    if (ScriptFunc* active = EquationItem::CurrentActiveFunction())
        if (ScriptEngineLink* lib = LinkedScriptEngine()) owner = lib->FunctionName(*active);
    errors->AddError(code, owner.empty() ? nullptr : owner.c_str(), f.line, std::nullopt, 0);
}

void ShowEvaluationFailure(const char* what) {
    tv::platform::ShowMessageBox(0, tv::platform::Utf8ToUtf16(what ? what : ""), u"Tervalon Error",
                                 tv::platform::mb::IconError);
}

bool BlockHasUnknown(const EquationBlock& block, EquationItem& f, int32_t code, int32_t itemKind);

// Walks an element for variables (recursing into calls, groups and the
// indexes of array elements). itemKind < 0: unknown ones, else found ones of
// that kind.
bool ElementHasVariable(const EquationElementItem& e, EquationItem& f, int32_t itemKind) {
    if (e.kind == EquationElementItem::KindVariable && e.name) {
        int32_t kind = 0;
        const bool found = LookUpKind(e.name->c_str(), &kind);
        if (itemKind < 0) return !found;
        return found && kind == itemKind;
    }
    if ((e.kind == EquationElementItem::KindCall || e.kind == EquationElementItem::KindGroup) && e.block)
        return BlockHasUnknown(*e.block, f, 0, itemKind);
    return false;
}

bool BlockHasUnknown(const EquationBlock& block, EquationItem& f, int32_t code, int32_t itemKind) {
    if (!block.elements) return false;
    bool examine = code == 0;
    for (const auto& e : *block.elements) {
        if (!examine) {
            if (EquationItem::GetOperatorCode(*e) == code) examine = true;
            continue;
        }
        if (ElementHasVariable(*e, f, itemKind)) return true;
    }
    return false;
}

}  // namespace

// ---- queries ----

int32_t EquationItem::GetOperatorCode(const EquationElementItem& element) {
    if (element.kind != EquationElementItem::KindOperator || element.operators.empty()) return 0;
    return element.operators.front();
}

bool EquationBlock::HasOperator(const EquationBlock& block, int32_t code) {
    if (!block.elements) return false;
    for (const auto& e : *block.elements) {
        if (EquationItem::GetOperatorCode(*e) == code && code != 0) return true;
        if ((e->kind == EquationElementItem::KindCall || e->kind == EquationElementItem::KindGroup) && e->block &&
            HasOperator(*e->block, code))
            return true;
    }
    return false;
}

bool EquationBlock::HasUnknownVariable(const EquationBlock& block, EquationItem& formula, int32_t code) {
    return BlockHasUnknown(block, formula, code, -1);
}

bool EquationBlock::HasVariableOfKind(const EquationBlock& block, EquationItem& formula, int32_t itemKind,
                                      int32_t code) {
    return BlockHasUnknown(block, formula, code, itemKind);
}

const EquationBlock* EquationBlock::FirstCallArguments(const EquationBlock& block) {
    if (!block.elements || block.elements->empty()) return nullptr;
    const EquationElementItem& first = *block.elements->front();
    if (first.kind != EquationElementItem::KindCall) return nullptr;
    return first.block.get();
}

int32_t EquationBlock::FirstCallArgumentCount(const EquationBlock& block) {
    const EquationBlock* args = FirstCallArguments(block);
    return args ? static_cast<int32_t>(args->Count()) : -1;
}

ScriptFunc* EquationItem::CurrentActiveFunction() {
    EvalState* s = CurrentEvalState();
    return s ? s->activeFunction : nullptr;
}

// ---- evaluation ----

XVariableItem* EquationItem::CalcEquation() {
    EvalScope scope(*this, true);
    EvalTrace("EquationItem: CalcEquation: init");
    try {
        if (!elements) return nullptr;
        auto working = std::make_unique<EquationBlock>();
        working->CopyFrom(*elements);
        EvalTrace("EquationItem: CalcEquation: start");
        // The working copy holds the values the reduction starts from.
        EvalTrace("EquationItem: CalcFunc(.): init values");
        std::unique_ptr<XVariableItem> r = FinishEvaluation(std::move(working));
        EvalTrace("EquationItem: CalcEquation: finish");
        return r.release();
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const clcoverflow_error&) {
        ReportEvaluationError(*this, CalcErrorList::kErrorOverflow);
    } catch (const softerror&) {
        ReportEvaluationError(*this, CalcErrorList::kErrorDigit);
    } catch (const std::overflow_error&) {
        ReportEvaluationError(*this, CalcErrorList::kErrorOverflow);
    } catch (const std::exception& e) {
        ShowEvaluationFailure(e.what());
    }
    return nullptr;
}

std::unique_ptr<XVariableItem> EquationItem::FinishEvaluation(std::unique_ptr<EquationBlock> working) {
    std::unique_ptr<XVariableItem> r(CalcFunc(working.get()));
    if (r) return r;
    // Symbolic: the formula itself, and the right side of a leading
    // assignment stored as a formula in the variable it names.
    std::unique_ptr<XVariableItem> assigned;
    std::string target;
    if (working->elements && working->elements->size() > 2 && GetOperatorCode(*(*working->elements)[1]) == OpAssign &&
        (*working->elements)[0]->name && (*working->elements)[0]->kind == EquationElementItem::KindVariable) {
        target = *(*working->elements)[0]->name;
        auto* rest = new EquationItem();
        rest->elements = std::make_unique<EquationBlock>();
        for (size_t i = 2; i < working->elements->size(); ++i) {
            auto copy = std::make_unique<EquationElementItem>();
            copy->CopyFrom(*(*working->elements)[i]);
            rest->elements->Add(std::move(copy));
        }
        rest->text = EquationBlock::ToText(*rest->elements);
        rest->loaded = 1;
        rest->line = line;
        assigned = FormulaItem(rest);
    }
    auto* symbolic = new EquationItem();
    symbolic->text = EquationBlock::ToText(*working);
    symbolic->elements = std::move(working);
    symbolic->loaded = 1;
    symbolic->line = line;
    symbolic->mainWindow = mainWindow;
    if (assigned && StoringAllowed()) SetVariable(target.c_str(), *assigned);
    return FormulaItem(symbolic);
}

XVariableItem* EquationItem::CalcFunc(const EquationBlock* block) {
    if (!block || !block->elements || StackExhausted()) return nullptr;
    EvalScope scope(*this, false);
    EvalState& state = scope.State();
    ScriptEngineLink* lib = LinkedScriptEngine();
    state.activeFunction = lib ? lib->TopFrame() : nullptr;
    const ElementList& list = *block->elements;
    if (list.empty()) return nullptr;

    // The formula definition &f=...: the right side kept unevaluated.
    if (list.size() >= 3 && GetOperatorCode(*list[0]) == OpBitAnd) {
        const EquationElementItem& name = *list[1];
        if (name.kind != EquationElementItem::KindVariable || !name.name || GetOperatorCode(*list[2]) != OpAssign)
            return nullptr;
        auto* defined = new EquationItem();
        defined->elements = std::make_unique<EquationBlock>();
        for (size_t i = 3; i < list.size(); ++i) {
            auto copy = std::make_unique<EquationElementItem>();
            copy->CopyFrom(*list[i]);
            defined->elements->Add(std::move(copy));
        }
        std::string definition;
        if (text) {
            const size_t eq = text->find('=');
            if (eq != std::string::npos) {
                definition = text->substr(eq + 1);
                const size_t semicolon = definition.find(';');
                if (semicolon != std::string::npos) definition.resize(semicolon);
            }
        }
        defined->text = definition;
        defined->loaded = 1;
        defined->line = line;
        defined->mainWindow = mainWindow;
        auto* v = new XVariable();
        v->SetFormula(defined);
        auto item = std::make_unique<XVariableItem>();
        item->SetValue(v);
        if (StoringAllowed()) SetVariable(name.name->c_str(), *item);
        return item.release();
    }

    EvalTrace("EquationItem: CalcFunc(.): init");
    if (list.size() == 1 && !IsOperator(*list[0])) return GetEquationElementItemValue(*list[0]);
    EvalTrace("EquationItem: CalcFunc(.): execution");
    std::unique_ptr<XVariableItem> r = Reducer(*this, list).Run();
    // The reducer's intermediate values are gone with it; only the result stays.
    EvalTrace("EquationItem: CalcFunc(.): del useless values");
    EvalTrace("EquationItem: CalcFunc(.): finish");
    return r.release();
}

XVariableItem* EquationItem::GetEquationElementItemValue(const EquationElementItem& element) {
    EvalScope scope(*this, false);
    std::unique_ptr<XVariableItem> v = RawElementValue(*this, element);
    if (v && element.negatedName) v = Negate(std::move(v));
    return v.release();
}

XVariableItem* EquationItem::GetArgument(const EquationElementItem& element) {
    return GetEquationElementItemValue(element);
}

XNumber* EquationItem::GetNumberArgument(const EquationElementItem& element) {
    std::unique_ptr<XVariableItem> v(GetArgument(element));
    if (IsNumberItem(v.get())) return new XNumber(*v->value->number);
    return new XNumber();
}

std::unique_ptr<XVariableItem> tv::script::RawElementValue(EquationItem& f, const EquationElementItem& e) {
    EvalTrace("EquationItem: GetEquationElementItemValue : init");
    std::unique_ptr<XVariableItem> r;
    switch (e.kind) {
    case EquationElementItem::KindConstant:
        EvalTrace("EquationItem: GetEquationElementItemValue : number");
        if (e.value) r = std::make_unique<XVariableItem>(*e.value);
        // An extreme constant is read in the exponent form the options
        // ask for when that is not the plain digit form.
        if (IsNumberItem(r.get()) && r->value->number->type == XNumber::TypeExtNumber &&
            CurrentExtSettings().mantissaType != 1) {
            ExtremNumber x;
            r->value->number->ToExtremNumber(&x);
            *r->value->number = x;
        }
        EvalTrace("EquationItem: GetEquationElementItemValue : number fin");
        break;
    case EquationElementItem::KindVariable:
        EvalTrace("EquationItem: GetEquationElementItemValue : variable");
        if (e.name) r.reset(f.FindVariable(e.name->c_str()));
        EvalTrace("EquationItem: GetEquationElementItemValue : variable fin");
        break;
    case EquationElementItem::KindCall:
        EvalTrace("EquationItem: GetEquationElementItemValue : func");
        r.reset(f.CallFunction(e));
        EvalTrace("EquationItem: GetEquationElementItemValue : func fin");
        break;
    case EquationElementItem::KindGroup:
        EvalTrace("EquationItem: GetEquationElementItemValue : block");
        r.reset(f.CalcFunc(e.block.get()));
        EvalTrace("EquationItem: GetEquationElementItemValue : block fin");
        break;
    case EquationElementItem::KindArrayElement: {
        EvalTrace("EquationItem: GetEquationElementItemValue : array");
        if (!e.name) break;
        // The cell is copied out of the stored matrix; the matrix itself
        // is never copied (a loop over its cells stays linear). The
        // library constants and colours hold no matrix.
        const std::vector<int32_t> indexes = f.EvaluateIndexes(e.indexList);
        const XVariableItem* variable = StoredVariable(e.name->c_str(), nullptr);
        if (variable && variable->kind == XVariableItem::KindMatrix && variable->matrix)
            r.reset(variable->matrix->GetCell(indexes.data(), static_cast<int32_t>(indexes.size()), false));
        EvalTrace("EquationItem: GetEquationElementItemValue : array fin");
        break;
    }
    default: break;
    }
    EvalTrace("EquationItem: GetEquationElementItemValue : full");
    return r;
}

std::vector<int32_t> EquationItem::EvaluateIndexes(const std::vector<std::unique_ptr<EquationElementItem>>& indexes) {
    std::vector<int32_t> out;
    out.reserve(indexes.size());
    for (const auto& index : indexes) {
        std::unique_ptr<XVariableItem> v;
        if (index->kind == EquationElementItem::KindGroup)
            v.reset(CalcFunc(index->block.get()));
        else
            v.reset(GetEquationElementItemValue(*index));
        out.push_back(IndexOf(v.get()));
    }
    return out;
}

XVariableItem* EquationItem::FindVariable(const char* name) {
    if (!name) return nullptr;
    try {
        if (auto builtin = BuiltinVariable(name)) return builtin.release();
        return TableVariable(name).release();
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        ShowEvaluationFailure(e.what());
    }
    return nullptr;
}

XVariable* EquationItem::FindVariableValue(const char* name) {
    if (!name) return nullptr;
    try {
        std::unique_ptr<XVariableItem> item;
        ScriptEngineLink* lib = LinkedScriptEngine();
        if (lib && !EvaluationContext::Current()) item.reset(lib->FixedVariables().FindItem(name, false));
        if (!item) item = BuiltinVariable(name);
        if (!item) item = TableVariable(name);
        if (!item || !item->value) return nullptr;
        return new XVariable(*item->value);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        ShowEvaluationFailure(e.what());
    }
    return nullptr;
}

// ---- calls ----

namespace {

// The called function's description: the formula's called functions by
// name, else the interpreter's lookup.
ScriptFunc* FindScriptFunction(const EquationItem& f, const std::string& name, ScriptFile* file) {
    // In an evaluation context no script function exists (the script's may
    // be freed by its run at any moment).
    if (EvaluationContext::Current()) return nullptr;
    ScriptEngineLink* lib = LinkedScriptEngine();
    if (f.calledFunctions && lib)
        for (ScriptFunc* candidate : *f.calledFunctions)
            if (candidate && lib->FunctionName(*candidate) == name) return candidate;
    if (ScriptFunctionLookup* lookup = ScriptFunctionsHere()) return lookup->FindFunction(name, file);
    return nullptr;
}

bool IsFormulaBuiltin(const std::string& name) { return name == "calcvalues" || name == "calcfunc"; }

}  // namespace

XVariableItem* EquationItem::CallFunction(const EquationElementItem& call) {
    if (StackExhausted()) return nullptr;
    EvalScope scope(*this, false);
    EvalState& state = scope.State();
    const std::string name = call.name.value_or(call.block && call.block->callName ? *call.block->callName : "");
    if (call.block) {
        if (EquationBlock::HasUnknownVariable(*call.block, *this, 0)) return nullptr;
        if (!IsFormulaBuiltin(name) &&
            EquationBlock::HasVariableOfKind(*call.block, *this, XVariableItem::KindFormula, 0))
            return nullptr;
    }
    std::unique_ptr<XVariableItem> result;
    ScriptEngineLink* lib = LinkedScriptEngine();
    if (call.builtinId > 0) {
        if (ExecutionTypesClass* dispatcher = lib ? lib->Dispatcher(*this) : nullptr)
            result.reset(dispatcher->Execute(*this, call.block.get(), call.builtinId));
    } else if (lib) {
        if (ScriptFunc* description = FindScriptFunction(*this, name, state.scriptFile)) {
            result.reset(lib->CallScriptFunction(*this, *description, call, state));
        } else {
            result = std::make_unique<XVariableItem>();
        }
    }
    if (!result) {
        result = std::make_unique<XVariableItem>();
        result->SetValue(new XVariable());
    }
    return result.release();
}
