// Substitution, assignment and variable display around the evaluator:
// formulas evaluated with variables replaced by numbers, results of the
// assigning operators stored into variables and array elements (a matrix
// grows to take an index beyond its size), and values sent to the main
// window's variables list.
#include <cstring>
#include <memory>

#include "funclib/xfunclib.h"
#include "numbers/xmatrix.h"
#include "platform/appmessages.h"
#include "formula/equationeval_internal.h"
#include "formula/equationitem.h"
#include "formula/evalcontext.h"
#include "formula/enginelink.h"
#include "settings/optionscontainer.h"

using namespace tv::script;

namespace {

// Bytes an array of those sizes takes at least: a cell pointer and a cell
// item each.
uint64_t CellBytes(const std::vector<int32_t>& sizes) {
    uint64_t cells = 1;
    for (int32_t size : sizes) {
        cells *= static_cast<uint64_t>(size > 0 ? size : 0);
        if (cells > (uint64_t{1} << 40)) break;
    }
    return cells * (sizeof(void*) + sizeof(XVariableItem));
}

// The element a substituted variable becomes: a constant holding a copy of
// the value. A negative value, or a variable written with a sign, becomes a
// bracketed constant, so that it prints as such and the sign stays with
// the value under a power.
std::unique_ptr<EquationElementItem> SubstitutedElement(const XNumber& value, bool negatedName) {
    auto constant = std::make_unique<EquationElementItem>();
    constant->kind = EquationElementItem::KindConstant;
    constant->value = std::make_unique<XVariableItem>();
    auto* v = new XVariable();
    v->SetNumber(value);
    constant->value->SetValue(v);
    if (!negatedName && !IsNegativeNumberItem(constant->value.get())) return constant;
    auto part = std::make_unique<EquationElementItem>();
    part->kind = EquationElementItem::KindGroup;
    part->block = std::make_unique<EquationBlock>();
    part->block->Add(std::move(constant));
    auto group = std::make_unique<EquationElementItem>();
    group->kind = EquationElementItem::KindGroup;
    group->negatedName = negatedName ? 1 : 0;
    group->block = std::make_unique<EquationBlock>();
    group->block->Add(std::move(part));
    return group;
}

// Replaces in place, at any depth; lookup gives the value of a name or null.
template <typename Lookup>
void Substitute(std::vector<std::unique_ptr<EquationElementItem>>& list, const Lookup& lookup) {
    for (auto& e : list) {
        if (e->kind == EquationElementItem::KindVariable && e->name) {
            if (const XNumber* value = lookup(*e->name)) e = SubstitutedElement(*value, e->negatedName != 0);
            continue;
        }
        if ((e->kind == EquationElementItem::KindCall || e->kind == EquationElementItem::KindGroup) && e->block &&
            e->block->elements) {
            // Blocks are shared between copies of a formula: the one that
            // is changed here becomes this copy's own first (its own
            // elements; the blocks below stay shared until changed too).
            if (e->block.use_count() > 1) {
                auto own = std::make_shared<EquationBlock>();
                own->CopyFrom(*e->block);
                e->block = std::move(own);
            }
            Substitute(*e->block->elements, lookup);
        }
        if (e->kind == EquationElementItem::KindArrayElement) Substitute(e->indexList, lookup);
    }
}

bool QuoteTexts() { return g_pXFuncLib ? g_pXFuncLib->libOptions.ShowvarQuote : AppOptions().ShowvarQuote; }

}  // namespace

bool EquationBlock::SubstituteVariable(EquationBlock& block, const char* name, const XNumber& value) {
    if (!block.elements || !name) return true;
    const std::string wanted(name);
    Substitute(*block.elements, [&](const std::string& n) -> const XNumber* { return n == wanted ? &value : nullptr; });
    return true;
}

bool EquationBlock::SubstituteVariables(EquationBlock& block, const std::vector<std::string>& names,
                                        const std::vector<const XNumber*>& values) {
    if (!block.elements) return true;
    Substitute(*block.elements, [&](const std::string& n) -> const XNumber* {
        for (size_t j = 0; j < names.size() && j < values.size(); ++j)
            if (names[j] == n) return values[j];
        return nullptr;
    });
    return true;
}

XVariableItem* EquationItem::CalcEquation(const char* name, const XNumber& x) {
    EvalScope scope(*this, true);
    if (!elements) return nullptr;
    auto working = std::make_unique<EquationBlock>();
    working->CopyFrom(*elements);
    EquationBlock::SubstituteVariable(*working, name, x);
    return FinishEvaluation(std::move(working)).release();
}

XVariableItem* EquationItem::CalcEquation(const std::vector<std::string>& names,
                                          const std::vector<const XNumber*>& values) {
    if (names.size() != values.size()) return nullptr;
    EvalScope scope(*this, true);
    if (!elements) return nullptr;
    auto working = std::make_unique<EquationBlock>();
    working->CopyFrom(*elements);
    EquationBlock::SubstituteVariables(*working, names, values);
    return FinishEvaluation(std::move(working)).release();
}

void EquationItem::StoreResult(const EquationElementItem* left, const EquationElementItem* right, int32_t code,
                               const XVariableItem& result) {
    const bool prefixable = code == OpNot || code == OpIncrement || code == OpDecrement;
    if (code != OpAssign && !prefixable && !(code >= OpAddAssign && code <= OpPowAssign)) return;
    if (!StoringAllowed()) return;
    // A prefix operator has no left element: its target is on the right.
    const EquationElementItem* target = left ? left : (prefixable ? right : nullptr);
    if (!target || !target->name) return;
    if (target->kind == EquationElementItem::KindVariable) {
        if (code == OpNot) return;  // the variable keeps its value
        SetVariable(target->name->c_str(), result);
        return;
    }
    if (target->kind != EquationElementItem::KindArrayElement || code != OpAssign) return;

    std::vector<int32_t> indexes = EvaluateIndexes(target->indexList);
    const int32_t n = static_cast<int32_t>(indexes.size());
    if (n == 0 || n > XMatrix::kMaxDimensions) return;
    for (int32_t i : indexes)
        if (i < 0 || i == INT32_MAX) return;
    const char* name = target->name->c_str();
    bool builtin = false;
    ColorByName(name, builtin);
    if (builtin || std::strcmp(name, "pi") == 0 || std::strcmp(name, "e") == 0) return;  // no matrix
    VariableList* table = nullptr;
    if (XVariableItem* stored = StoredVariable(name, &table)) {
        if (stored->kind != XVariableItem::KindMatrix || !stored->matrix) return;
        // The matrix changes where SetVariable would store it: in place,
        // without copying it twice per assignment. Found in another table
        // (fixed or a parameter), a copy is changed and stored.
        ScriptEngineLink* lib = EvaluationContext::Current() ? nullptr : LinkedScriptEngine();
        ScriptFunc* frame = lib ? lib->TopFrame() : nullptr;
        VariableList* home = frame ? &lib->FrameLocals(*frame) : GlobalTable();
        std::unique_ptr<XVariableItem> copy;
        XVariableItem* variable = stored;
        if (table != home) {
            copy = std::make_unique<XVariableItem>(*stored);
            variable = copy.get();
        }
        XMatrix& m = *variable->matrix;
        if (m.GetDimCount() != n) return;
        std::vector<int32_t> sizes = m.Dims();
        bool grow = false;
        for (int32_t d = 0; d < n; ++d) {
            if (indexes[static_cast<size_t>(d)] >= sizes[static_cast<size_t>(d)]) {
                sizes[static_cast<size_t>(d)] = indexes[static_cast<size_t>(d)] + 1;
                grow = true;
            }
        }
        if (grow && !WithinValueMemoryLimit(CellBytes(sizes))) return;
        if (grow && !m.Resize(sizes.data(), n, true)) return;
        m.SetCellAt(result, indexes.data(), n, false);
        if (copy) SetVariable(name, *copy);
        return;
    }
    std::vector<int32_t> sizes(indexes.size());
    for (size_t d = 0; d < indexes.size(); ++d) sizes[d] = indexes[d] + 1;
    if (!WithinValueMemoryLimit(CellBytes(sizes))) return;
    auto* m = new XMatrix();
    auto item = std::make_unique<XVariableItem>();
    item->SetMatrix(m);
    if (!m->Create(sizes.data(), n)) return;
    m->SetCellAt(result, indexes.data(), n, false);
    SetVariable(name, *item);
}

void EquationItem::SetVariable(const char* name, const XVariableItem& item) {
    if (!name) return;
    ScriptEngineLink* lib = EvaluationContext::Current() ? nullptr : LinkedScriptEngine();
    if (ScriptFunc* frame = lib ? lib->TopFrame() : nullptr) {
        // A parameter is what reads of that name find, so an assignment to
        // it must change the parameter itself; a local of the same name would
        // never be read (n = n - 1 in a loop would never end).
        VariableList& parameters = lib->FrameParameters(*frame);
        VariableList& locals = lib->FrameLocals(*frame);
        if (parameters.FindItem(name, true))
            parameters.SetItem(name, item);
        else if (locals.FindItem(name, true))
            locals.SetItem(name, item);
        else
            locals.AddItem(name, &item);
        return;
    }
    VariableList* globals = GlobalTable();
    if (!globals) return;
    if (globals->FindItem(name, true))
        globals->SetItem(name, item);
    else
        globals->AddItem(name, &item);
}

void EquationItem::ShowVariable(const XVariableItem& item, const char* name, bool flag, const char* indexText) {
    if (item.kind == XVariableItem::KindValue) {
        if (item.value) SendVariableValue(*item.value, name, flag, indexText);
        return;
    }
    if (item.kind != XVariableItem::KindMatrix || !item.matrix) return;
    const XMatrix& m = *item.matrix;
    const int32_t n = m.GetDimCount();
    if (n <= 0 || m.GetCellCount() <= 0) return;
    std::vector<int32_t> index(static_cast<size_t>(n), 0);
    do {
        std::string text = indexText ? indexText : "";
        for (int32_t i : index) {
            text += '[';
            text += std::to_string(i);
            text += ']';
        }
        std::unique_ptr<XVariableItem> cell(m.GetCell(index.data(), n, false));
        if (cell) ShowVariable(*cell, name, flag, text.c_str());
        if (StopRequested()) return;
    } while (m.NextIndex(index.data()));
}

void EquationItem::SendVariableValue(const XVariable& value, const char* name, bool /*flag*/, const char* indexText) {
    std::string text = value.GetText();
    if (value.kind == XVariable::KindString && QuoteTexts()) text = "\"" + text + "\"";
    std::string fullName = name ? name : "";
    if (indexText) fullName += indexText;
    tv::platform::SendToWindow(
        OutputWindowOf(*this),
        tv::platform::Message::With(tv::platform::kMsgVariableValue,
                                    tv::platform::VariableValuePayload{std::move(fullName), std::move(text)}));
}
