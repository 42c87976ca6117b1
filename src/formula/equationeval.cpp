// Formula evaluation: the value of a loaded formula against the variables
// of its evaluation environment.
//
// An operand without value (an unknown variable, a call that cannot be
// made) leaves the whole list without value, and the formula's result is
// symbolic: an item holding the formula itself. The loaded element list is
// never changed, and nothing is written into the formula: the active
// script function and script file of an evaluation live in the stack of
// evaluation states of its environment, so one formula can be evaluated in
// several environments at once and the built-in dispatcher, called back
// through GetArgument, sees the state of the evaluation that made the call.

#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>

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

namespace tv::script {

constinit thread_local uintptr_t t_stackFloor = 0;

uintptr_t StackFloor() {
    // Deeply nested groups or long chains of signs: the evaluation gives no
    // value rather than overflowing the stack (evaluations nest through
    // groups, calls and script functions). Room kept below the floor:
    constexpr uintptr_t kReserve = 512 * 1024;
    uintptr_t low = 0;
    size_t size = 0;
    // An unknown stack is never exhausted (1 lies below every frame).
    t_stackFloor = tv::platform::CurrentThreadStack(&low, &size) && low != 0 ? low + kReserve : 1;
    return t_stackFloor;
}

uint64_t ValueMemoryLimit(const EvalEnvironment& env) {
    const int32_t index = env.Settings().ProgramMemorySizeIndex32;
    const uint64_t bytes = MemorySizeByIndex(static_cast<uint32_t>(index > 0 ? index : 0));
    return bytes > 0 ? bytes : (uint64_t{1} << 30);
}

bool MadeSpareZero(XVariableItem& item, EvalEnvironment* env) {
    if (item.kind != XVariableItem::KindValue || !item.value || item.secondValue || item.matrix || item.formula ||
        item.coordMatrix || item.reservedText)
        return false;
    XVariable& v = *item.value;
    if (v.object || v.subtype || v.name || v.undefined || v.sharedObject || v.reservedWords[0] ||
        v.reservedWords[1] || v.reservedWords[2])
        return false;
    if (v.kind == XVariable::KindString && !v.number) {
        // The number first: nothing is changed when it cannot be made.
        XNumber* zero = env ? env->TakeSpareNumber().release() : nullptr;
        if (zero) zero->AssignPlainInt(0);
        try {
            if (!zero) zero = new XNumber();
        } catch (const std::bad_alloc&) {
            return false;
        }
        delete[] v.text;
        v.text = nullptr;
        v.textLength = 0;
        v.textCompanion = 0;
        v.textWalk = 0;
        v.kind = XVariable::KindNumber;
        v.number = zero;
    } else if (v.kind == XVariable::KindNumber && v.number && !v.text && !v.textCompanion) {
        XNumber& n = *v.number;
        if (n.type != XNumber::TypeInt || n.builtinConstant || n.reservedFlag || n.extNumber || n.intFraction ||
            n.extFraction)
            return false;
        n.AssignPlainInt(0);
    } else {
        return false;
    }
    return IsPlainNumberItem(item);
}

bool WithinValueMemoryLimit(EvalEnvironment& env, uint64_t bytes) {
    if (bytes <= ValueMemoryLimit(env)) return true;
    CalcErrorList& errors = env.Errors();
    errors.AddError(CalcErrorList::kErrorMemoryLimit, nullptr, errors.CurrentLine(),
                    std::to_string(bytes) + " B > " + std::to_string(ValueMemoryLimit(env)) + " B", 0);
    return false;
}

XVariableItem* StoredVariable(EvalEnvironment& env, const char* name, VariableList** table) {
    if (!name) return nullptr;
    auto in = [&](VariableList* list) -> XVariableItem* {
        XVariableItem* item = list ? list->FindItem(name, true) : nullptr;
        if (item && table) *table = list;
        return item;
    };
    if (XVariableItem* item = in(env.Fixed())) return item;
    if (FunctionFrame* frame = env.TopFrame()) {
        if (XVariableItem* item = in(&frame->parameters)) return item;
        return in(&frame->locals);
    }
    return in(env.GlobalsIfMade());
}

XVariableItem* StoredVariableOf(EvalEnvironment& env, const EquationElementItem& element, bool* builtinName,
                                VariableList** table) {
    const std::string* name = element.name.OfVariable();
    FunctionFrame* frame = env.TopFrame();
    const std::array<const VariableList*, 3> lists{env.Fixed(), frame ? &frame->parameters : env.GlobalsIfMade(),
                                                   frame ? &frame->locals : nullptr};
    // The frame shifts the place (as for the number programs' slots): the
    // calls of a recursive function keep an entry per call record instead
    // of taking each other's.
    const uint64_t shift =
        frame ? (uint64_t(reinterpret_cast<uintptr_t>(frame) >> 4) * 0x9E3779B97F4A7C15ull) >> 40 : 0;
    NameSlots& slots = env.NameSlotTable();
    const size_t pair = ((reinterpret_cast<uintptr_t>(name) >> 4) + shift) % (NameSlots::kEntries / 2);
    // (No list of the process changed since an entry was last checked: its
    // generations hold without a look at each list.)
    const uint64_t last = VariableList::LastGeneration();
    auto valid = [&](NameSlots::Entry& e) {
        if (e.name != name || e.lists[0] != lists[0] || e.lists[1] != lists[1] || e.lists[2] != lists[2])
            return false;
        if (e.checked == last) return true;
        for (size_t i = 0; i < lists.size(); ++i)
            if (lists[i] && e.generations[i] != lists[i]->Generation()) return false;
        e.checked = last;
        return true;
    };
    NameSlots::Entry* found = &slots.entries[2 * pair];
    if (!valid(*found) && !valid(*++found)) {
        // Looked up anew into the pair's first place.
        NameSlots::Entry& e = slots.entries[2 * pair];
        *found = e;
        e.name = nullptr;
        VariableList* holder = nullptr;
        e.item = StoredVariable(env, name->c_str(), &holder);
        e.table = 0;
        e.builtinName = IsBuiltinValueName(name->c_str());
        for (size_t i = 0; i < lists.size(); ++i) {
            e.lists[i] = lists[i];
            e.generations[i] = lists[i] ? lists[i]->Generation() : 0;
            if (e.item && holder == lists[i]) e.table = static_cast<uint8_t>(i);
        }
        e.checked = last;
        e.name = name;
        found = &e;
    }
    if (builtinName) *builtinName = found->builtinName;
    if (table) *table = found->item ? const_cast<VariableList*>(found->lists[found->table]) : nullptr;
    return found->item;
}

const XVariableItem* StoredNumberVariable(EvalEnvironment& env, const EquationElementItem& element) {
    return NumberHeldIn(StoredVariableOf(env, element));
}

void WriteEvalTrace(const char* line, const char* next, const char* third) {
    tv::script::WriteTraceLine(line);
    if (next) tv::script::WriteTraceLine(next);
    if (third) tv::script::WriteTraceLine(third);
}

tv::platform::WindowId OutputWindowOf(EvalEnvironment& env, const EquationItem& f) {
    if (const tv::platform::WindowId own = f.MainWindow()) return own;
    return env.OutputWindow();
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
std::unique_ptr<XVariableItem> Negate(EvalEnvironment& env, std::unique_ptr<XVariableItem> item) {
    if (IsNumberItem(item.get())) {
        std::unique_ptr<XNumber> negated(XNumber::Negated(item->value->number));
        if (negated) return NumberItem(*negated);
        return item;
    }
    if (IsFormulaItem(item.get())) {
        if (item->formula->nesting + 2 > EquationItem::kMaxBuiltNesting || env.StopRequested()) return item;
        auto inner = std::make_unique<EquationElementItem>();
        inner->kind = EquationElementItem::KindGroup;
        inner->block = std::make_unique<SharedBlock>();
        if (item->formula->elements) inner->block->CopyFrom(*item->formula->elements);
        auto group = std::make_unique<EquationElementItem>();
        group->kind = EquationElementItem::KindGroup;
        group->negatedName = 1;
        group->block = std::make_unique<SharedBlock>();
        group->block->Add(std::move(inner));
        auto* f = new EquationItem();
        f->nesting = item->formula->nesting + 2;
        f->elements.emplace();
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

using ElementList = ElementArray;

bool IsOperator(const EquationElementItem& e) { return EquationItem::GetOperatorCode(e) != 0; }

// Reads a value's text as a base-10 integer, as strtol does.
int32_t IndexOf(const XVariableItem* item) {
    if (!item) return 0;
    const std::string text = item->GetText();
    const long v = std::strtol(text.c_str(), nullptr, 10);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

std::unique_ptr<XVariableItem> ConstantItem(const EvalEnvironment& env, const char* name) {
    const bool isPi = std::strcmp(name, "pi") == 0;
    XNumber n;
    const bool asExtreme = env.Settings().ViewConstAsExtnum;
    if (g_pXFuncLib && (isPi ? g_pXFuncLib->piValue : g_pXFuncLib->expValue)) {
        // In the evaluation's digit type, whatever type the constants were made in.
        const int32_t type = env.Settings().digits.ext.TypeNumber;
        const XNumber& c = *g_pXFuncLib->ConstantValue(isPi, type);
        const ExtremNumber* x = g_pXFuncLib->ConstantNumber(isPi, type);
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
std::unique_ptr<XVariableItem> BuiltinVariable(const EvalEnvironment& env, const char* name) {
    if (std::strcmp(name, "pi") == 0 || std::strcmp(name, "e") == 0) return ConstantItem(env, name);
    bool found = false;
    const int32_t colour = EquationItem::ColorByName(name, found);
    if (found) return IntItem(colour);
    return nullptr;
}

// The kind of the item FindVariable would copy for a variable element;
// false when there is none. The library constants and the colours count as
// values. Nothing is copied, so the checks before a call cost nothing for
// large matrices.
bool LookUpKind(EvalEnvironment& env, const EquationElementItem& element, int32_t* kind) {
    bool builtinName = false;
    const XVariableItem* item = tv::script::StoredVariableOf(env, element, &builtinName);
    if (builtinName || (item && item->kind == XVariableItem::KindValue)) {
        *kind = XVariableItem::KindValue;
        return true;
    }
    if (!item) return false;
    *kind = item->kind;
    return true;
}

std::unique_ptr<XVariableItem> TableVariable(EvalEnvironment& env, const char* name) {
    if (VariableList* fixed = env.Fixed())
        if (XVariableItem* item = fixed->FindItem(name, false)) return std::unique_ptr<XVariableItem>(item);
    if (FunctionFrame* frame = env.TopFrame()) {
        if (XVariableItem* item = frame->parameters.FindItem(name, false)) return std::unique_ptr<XVariableItem>(item);
        if (XVariableItem* item = frame->locals.FindItem(name, false)) return std::unique_ptr<XVariableItem>(item);
        return nullptr;
    }
    if (VariableList* globals = env.GlobalsIfMade())
        if (XVariableItem* item = globals->FindItem(name, false)) return std::unique_ptr<XVariableItem>(item);
    return nullptr;
}

void ReportEvaluationError(EvalEnvironment& env, const EquationItem& f, int32_t code) {
    std::string owner;
    if (FunctionFrame* active = env.ActiveFunction()) owner = active->name.value_or(std::string());
    env.Errors().AddError(code, owner.empty() ? nullptr : owner.c_str(), f.line, std::nullopt, 0);
}

void ShowEvaluationFailure(EvalEnvironment& env, const char* what) {
    tv::platform::ShowMessageBox(0, tv::platform::Utf8ToUtf16(what ? what : ""),
                                 tv::platform::Utf8ToUtf16(env.Errors().FormatText(CalcErrorList::kTextFailureCaption, {})),
                                 tv::platform::mb::IconError);
}

bool BlockHasUnknown(const EquationBlock& block, EvalEnvironment& env, int32_t code, int32_t itemKind);

// Walks an element for variables (recursing into calls, groups and the
// indexes of array elements). itemKind < 0: unknown ones, else found ones of
// that kind.
bool ElementHasVariable(const EquationElementItem& e, EvalEnvironment& env, int32_t itemKind) {
    if (e.kind == EquationElementItem::KindVariable && e.name) {
        int32_t kind = 0;
        const bool found = LookUpKind(env, e, &kind);
        if (itemKind < 0) return !found;
        return found && kind == itemKind;
    }
    if ((e.kind == EquationElementItem::KindCall || e.kind == EquationElementItem::KindGroup) && e.block)
        return BlockHasUnknown(*e.block, env, 0, itemKind);
    return false;
}

bool BlockHasUnknown(const EquationBlock& block, EvalEnvironment& env, int32_t code, int32_t itemKind) {
    if (!block.elements) return false;
    bool examine = code == 0;
    for (const auto& e : *block.elements) {
        if (!examine) {
            if (EquationItem::GetOperatorCode(*e) == code) examine = true;
            continue;
        }
        if (ElementHasVariable(*e, env, itemKind)) return true;
    }
    return false;
}

// Whether a variable element names one FindVariable does not find;
// formulaSeen set when the one found holds a formula.
inline bool VariableUnknown(EvalEnvironment& env, const EquationElementItem& e, bool& formulaSeen) {
    if (!e.name.OfVariable()) return false;
    int32_t kind = 0;
    if (!LookUpKind(env, e, &kind)) return true;
    if (kind == XVariableItem::KindFormula) formulaSeen = true;
    return false;
}

}  // namespace

bool tv::script::ArgumentsHaveUnknown(const EquationBlock& block, EvalEnvironment& env, bool& formulaSeen) {
    if (!block.elements) return false;
    for (const auto& e : *block.elements) {
        if (e->kind == EquationElementItem::KindVariable) {
            if (VariableUnknown(env, *e, formulaSeen)) return true;
        } else if ((e->kind == EquationElementItem::KindCall || e->kind == EquationElementItem::KindGroup) &&
                   e->block.OfCallOrGroup()) {
            if (e->kind == EquationElementItem::KindGroup) {
                // Most arguments are a lone constant or variable: looked at
                // here, without a walk of their own.
                if (e->block->Count() == 1) {
                    const EquationElementItem& only = *(*e->block->elements)[0];
                    if (only.kind == EquationElementItem::KindConstant) continue;
                    if (only.kind == EquationElementItem::KindVariable) {
                        if (VariableUnknown(env, only, formulaSeen)) return true;
                        continue;
                    }
                }
                // A group with a number program whose variables all hold
                // numbers has neither (fib(n - 1)): its slots say so at
                // once.
                if (const NumberProgram* program = NumberProgram::Existing(*e->block))
                    if (program->VariablesHoldNumbers(env)) continue;
            }
            if (ArgumentsHaveUnknown(*e->block, env, formulaSeen)) return true;
        }
    }
    return false;
}


// ---- queries ----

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

bool EquationBlock::HasUnknownVariable(const EquationBlock& block, EvalEnvironment& env, int32_t code) {
    return BlockHasUnknown(block, env, code, -1);
}

bool EquationBlock::HasVariableOfKind(const EquationBlock& block, EvalEnvironment& env, int32_t itemKind,
                                      int32_t code) {
    return BlockHasUnknown(block, env, code, itemKind);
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

// ---- evaluation ----

XVariableItem* EquationItem::CalcEquation(EvalEnvironment& env) { return Calculate(env, false); }

namespace {

// The value of a statement that no one reads: a plain number (a built-in's
// answer used as a statement) serves the next value of the run instead of
// being freed. Out of line: most statements leave an empty item.
[[gnu::noinline]] void LetStatementValueGo(EvalEnvironment& env, XVariableItem* value) {
    std::unique_ptr<XVariableItem> r(value);
    if (IsPlainNumberItem(*r)) env.KeepSpareItem(std::move(r));
}

}  // namespace

void EquationItem::ExecuteEquation(EvalEnvironment& env) {
    XVariableItem* r = Calculate(env, true);
    if (!r) return;
    // An empty item (the value went to the assigned variable) serves the
    // next statement.
    if (r->kind == XVariableItem::KindValue && !r->value && !r->secondValue && !r->name && !r->matrix &&
        !r->reservedText && !r->formula && !r->coordMatrix)
        env.KeepEmptyItem(std::unique_ptr<XVariableItem>(r));
    else
        LetStatementValueGo(env, r);
}

XVariableItem* EquationItem::Calculate(EvalEnvironment& env, bool valueDropped) {
    EvalScope scope(env, *this, true);
    try {
        if (!elements) {
            EvalTrace("EquationItem: CalcEquation: init");
            return nullptr;
        }
        // The loaded elements are evaluated as they stand (the evaluation
        // never changes them); a copy is made only for a symbolic result.
        EvalTrace("EquationItem: CalcEquation: init", "EquationItem: CalcEquation: start",
                  "EquationItem: CalcFunc(.): init values");
        std::unique_ptr<XVariableItem> r = FinishEvaluation(env, *elements, nullptr, valueDropped);
        EvalTrace("EquationItem: CalcEquation: finish");
        return r.release();
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const clcoverflow_error&) {
        ReportEvaluationError(env, *this, CalcErrorList::kErrorOverflow);
    } catch (const softerror&) {
        ReportEvaluationError(env, *this, CalcErrorList::kErrorDigit);
    } catch (const std::overflow_error&) {
        ReportEvaluationError(env, *this, CalcErrorList::kErrorOverflow);
    } catch (const std::exception& e) {
        ShowEvaluationFailure(env, e.what());
    }
    return nullptr;
}

std::unique_ptr<XVariableItem> EquationItem::FinishEvaluation(EvalEnvironment& env, const EquationBlock& evaluated,
                                                              std::unique_ptr<EquationBlock> working,
                                                              bool valueDropped) {
    std::unique_ptr<XVariableItem> r(CalcList(env, &evaluated, valueDropped));
    if (r) return r;
    // An evaluation that an error or a stop cut short has no value: what it
    // left unevaluated is no formula of the script's.
    if (Blocked(env)) return nullptr;
    if (!working) {
        working = std::make_unique<EquationBlock>();
        working->CopyFrom(evaluated);
    }
    // Symbolic: the formula itself, and the right side of a leading
    // assignment stored as a formula in the variable it names.
    std::unique_ptr<XVariableItem> assigned;
    std::string target;
    if (working->elements && working->elements->size() > 2 && GetOperatorCode(*(*working->elements)[1]) == OpAssign &&
        (*working->elements)[0]->name && (*working->elements)[0]->kind == EquationElementItem::KindVariable) {
        target = *(*working->elements)[0]->name;
        auto* rest = new EquationItem();
        rest->elements.emplace();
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
    symbolic->SetMainWindow(WindowForMade(env));
    if (assigned && env.StoringAllowed()) SetVariable(env, target.c_str(), *assigned);
    return FormulaItem(symbolic);
}

bool EquationItem::CalcPlainNumber(EvalEnvironment& env, PlainNumber& value) {
    // CalcEquation evaluates the top-level list through CalcFunc, which runs
    // its number program: the same program, run before anything else.
    if (!elements) return false;
    const NumberProgram* program = NumberProgram::Existing(*elements);
    return program && program->RunPlain(env, *this, value);
}

XVariableItem* EquationItem::CalcFunc(EvalEnvironment& env, const EquationBlock* block) {
    return CalcList(env, block, false);
}

XVariableItem* EquationItem::CalcList(EvalEnvironment& env, const EquationBlock* block, bool valueDropped) {
    if (!block || !block->elements) return nullptr;
    if (StackExhausted()) {
        env.ReportStackFull();
        return nullptr;
    }
    EvalScope scope(env, *this, false);
    EvalState& state = scope.State();
    state.activeFunction = env.TopFrame();
    const ElementList& list = *block->elements;
    if (list.empty()) return nullptr;

    // The formula definition &f=...: the right side kept unevaluated.
    if (list.size() >= 3 && GetOperatorCode(*list[0]) == OpBitAnd) {
        const EquationElementItem& name = *list[1];
        if (name.kind != EquationElementItem::KindVariable || !name.name || GetOperatorCode(*list[2]) != OpAssign)
            return nullptr;
        auto* defined = new EquationItem();
        defined->elements.emplace();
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
        defined->SetMainWindow(WindowForMade(env));
        auto* v = new XVariable();
        v->SetFormula(defined);
        auto item = std::make_unique<XVariableItem>();
        item->SetValue(v);
        if (env.StoringAllowed()) SetVariable(env, name.name->c_str(), *item);
        return item.release();
    }

    EvalTrace("EquationItem: CalcFunc(.): init");
    if (list.size() == 1 && !IsOperator(*list[0])) return GetEquationElementItemValue(env, *list[0]);
    // A list of numbers, variables and operators runs as its number program
    // (numberprogram.h) once it has one; the result is the reduction's.
    if (const NumberProgram* program = NumberProgram::For(*block)) {
        PlainNumber plain;
        if (program->RunPlain(env, *this, plain)) {
            // A spare item of the run given the number is the new item's equal.
            if (std::unique_ptr<XVariableItem> spare = TakeCleanSpareItem(env)) {
                SetPlainNumber(*spare, plain);
                return spare.release();
            }
            return PlainNumberItem(plain).release();
        }
        std::unique_ptr<XVariableItem> r;
        switch (program->Run(env, *this, r, valueDropped)) {
        case NumberProgram::Outcome::Value: return r.release();
        case NumberProgram::Outcome::NoValue: return nullptr;
        case NumberProgram::Outcome::Fallback: break;
        }
    }
    EvalTrace("EquationItem: CalcFunc(.): execution");
    std::unique_ptr<XVariableItem> r = ReduceList(env, *this, list, valueDropped);
    // The reducer's intermediate values are gone with it; only the result stays.
    EvalTrace("EquationItem: CalcFunc(.): del useless values", "EquationItem: CalcFunc(.): finish");
    return r.release();
}

XVariableItem* EquationItem::GetEquationElementItemValue(EvalEnvironment& env, const EquationElementItem& element) {
    EvalScope scope(env, *this, false);
    std::unique_ptr<XVariableItem> v = RawElementValue(env, *this, element);
    if (v && element.negatedName) v = Negate(env, std::move(v));
    return v.release();
}

XVariableItem* EquationItem::GetArgument(EvalEnvironment& env, const EquationElementItem& element) {
    return GetEquationElementItemValue(env, element);
}

XNumber* EquationItem::GetNumberArgument(EvalEnvironment& env, const EquationElementItem& element) {
    std::unique_ptr<XVariableItem> v(GetArgument(env, element));
    if (IsNumberItem(v.get())) return new XNumber(*v->value->number);
    return new XNumber();
}

std::unique_ptr<XVariableItem> tv::script::RawElementValue(EvalEnvironment& env, EquationItem& f,
                                                           const EquationElementItem& e, CellIndexes* cell) {
    std::unique_ptr<XVariableItem> r;
    constexpr const char* kInit = "EquationItem: GetEquationElementItemValue : init";
    constexpr const char* kFull = "EquationItem: GetEquationElementItemValue : full";
    switch (e.kind) {
    case EquationElementItem::KindConstant: {
        EvalTrace(kInit, "EquationItem: GetEquationElementItemValue : number");
        // A plain number constant takes a spare item of the run where one
        // is kept (the copy's equal).
        PlainNumber plain;
        const XNumber* number = e.value.Number();
        if (number && ReadExactPlainNumber(*number, plain) && (r = TakeCleanSpareItem(env))) {
            SetPlainNumber(*r, plain);
        } else {
            r = e.ConstantItem();
        }
        // An extreme constant is read in the exponent form the options
        // ask for when that is not the plain digit form.
        if (IsNumberItem(r.get()) && r->value->number->type == XNumber::TypeExtNumber &&
            env.Settings().digits.ext.mantissaType != 1) {
            ExtremNumber x;
            r->value->number->ToExtremNumber(&x);
            *r->value->number = x;
        }
        EvalTrace("EquationItem: GetEquationElementItemValue : number fin", kFull);
        break;
    }
    case EquationElementItem::KindVariable:
        EvalTrace(kInit, "EquationItem: GetEquationElementItemValue : variable");
        if (const std::string* name = e.name.OfVariable()) r.reset(f.FindVariable(env, name->c_str()));
        EvalTrace("EquationItem: GetEquationElementItemValue : variable fin", kFull);
        break;
    case EquationElementItem::KindCall:
        EvalTrace(kInit, "EquationItem: GetEquationElementItemValue : func");
        r.reset(f.CallFunction(env, e));
        EvalTrace("EquationItem: GetEquationElementItemValue : func fin", kFull);
        break;
    case EquationElementItem::KindGroup:
        EvalTrace(kInit, "EquationItem: GetEquationElementItemValue : block");
        r.reset(f.CalcFunc(env, e.block.get()));
        EvalTrace("EquationItem: GetEquationElementItemValue : block fin", kFull);
        break;
    case EquationElementItem::KindArrayElement: {
        EvalTrace(kInit, "EquationItem: GetEquationElementItemValue : array");
        r = ReadCell(env, f, e, cell);
        EvalTrace("EquationItem: GetEquationElementItemValue : array fin", kFull);
        break;
    }
    default: EvalTrace(kInit, kFull); break;
    }
    return r;
}

std::vector<int32_t> EquationItem::EvaluateIndexes(EvalEnvironment& env,
                                                   const std::vector<std::unique_ptr<EquationElementItem>>& indexes) {
    std::vector<int32_t> out;
    out.reserve(indexes.size());
    for (const auto& index : indexes) {
        std::unique_ptr<XVariableItem> v;
        if (index->kind == EquationElementItem::KindGroup)
            v.reset(CalcFunc(env, index->block.get()));
        else
            v.reset(GetEquationElementItemValue(env, *index));
        out.push_back(IndexOf(v.get()));
    }
    return out;
}

XVariableItem* EquationItem::FindVariable(EvalEnvironment& env, const char* name) {
    if (!name) return nullptr;
    try {
        if (auto builtin = BuiltinVariable(env, name)) return builtin.release();
        return TableVariable(env, name).release();
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        ShowEvaluationFailure(env, e.what());
    }
    return nullptr;
}

XVariable* EquationItem::FindVariableValue(EvalEnvironment& env, const char* name) {
    if (!name) return nullptr;
    try {
        std::unique_ptr<XVariableItem> item;
        if (VariableList* fixed = env.Fixed()) item.reset(fixed->FindItem(name, false));
        if (!item) item = BuiltinVariable(env, name);
        if (!item) item = TableVariable(env, name);
        if (!item || !item->value) return nullptr;
        return new XVariable(*item->value);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        ShowEvaluationFailure(env, e.what());
    }
    return nullptr;
}

std::unique_ptr<XVariableItem> EquationItem::TakeFrameVariable(EvalEnvironment& env, FunctionFrame& frame) {
    if (!elements || !elements->elements || elements->elements->size() != 1) return nullptr;
    const EquationElementItem& e = *elements->elements->front();
    if (e.kind != EquationElementItem::KindVariable || !e.name || e.negatedName) return nullptr;
    // The evaluation writes trace lines and gives no value on a nearly full
    // stack: it is left to do both.
    if (env.TopFrame() != &frame || tv::script::TraceOn() || StackExhausted()) return nullptr;
    // FindVariable's order: the library constants and colours, the fixed
    // table, then the frame's parameters and locals.
    bool builtinName = false;
    VariableList* table = nullptr;
    XVariableItem* item = StoredVariableOf(env, e, &builtinName, &table);
    if (builtinName || !item || (table != &frame.parameters && table != &frame.locals)) return nullptr;
    // Only a value item holding a plain number and nothing else is its own
    // copy's equal (a copy drops a constant's mark, and copies nothing
    // while a stop is asked).
    if (!item || item->kind != XVariableItem::KindValue || !item->value || item->secondValue || item->matrix ||
        item->formula || item->coordMatrix || item->reservedText)
        return nullptr;
    const XVariable& v = *item->value;
    if (v.kind != XVariable::KindNumber || !v.number || v.number->builtinConstant || v.text || v.object ||
        v.sharedObject || v.subtype != XVariable::ObjNone || v.undefined || NumberStopRequested())
        return nullptr;
    // A plain number goes on in another item given its number and name (the
    // item's equal; a spare one of env where it keeps one): the record keeps its parameter, so the next call of
    // the function binds into it in place and what the number programs
    // found in the record stays where it was.
    PlainNumber plain;
    if (ReadPlainNumberItem(*item, plain)) {
        std::unique_ptr<XVariableItem> made = env.TakeSpareItem();
        if (made)
            SetPlainNumber(*made, plain);
        else
            made = PlainNumberItem(plain);
        // An unnamed item takes a kept buffer of the same name where there is one.
        if (!made->name && item->name)
            if (std::unique_ptr<char[]> kept = env.TakeSpareName(item->name)) made->name = kept.release();
        made->SetName(item->name);
        return made;
    }
    return table->TakeItem(item);
}
