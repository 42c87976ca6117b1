// Substitution, assignment and variable display around the evaluator:
// formulas evaluated with variables replaced by numbers, results of the
// assigning operators stored into variables and array elements (a matrix
// grows to take an index beyond its size), and values sent to the main
// window's variables list.
#include <cstring>
#include <memory>

#include "formula/equationeval_internal.h"
#include "formula/equationitem.h"
#include "funclib/xfunclib.h"
#include "numbers/xmatrix.h"
#include "platform/appmessages.h"
#include "formula/numberprogram.h"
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
            NumberProgram::Release(*e->block);
        }
        if (e->kind == EquationElementItem::KindArrayElement) Substitute(e->indexList.Items(), lookup);
    }
}

bool QuoteTexts(const EvalEnvironment& env) { return env.Settings().digits.library.ShowvarQuote; }

}  // namespace

bool EquationBlock::SubstituteVariable(EquationBlock& block, const char* name, const XNumber& value) {
    if (!block.elements || !name) return true;
    const std::string wanted(name);
    Substitute(*block.elements, [&](const std::string& n) -> const XNumber* { return n == wanted ? &value : nullptr; });
    NumberProgram::Release(block);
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
    NumberProgram::Release(block);
    return true;
}

XVariableItem* EquationItem::CalcEquation(EvalEnvironment& env, const char* name, const XNumber& x) {
    EvalScope scope(env, *this, true);
    if (!elements) return nullptr;
    auto working = std::make_unique<EquationBlock>();
    working->CopyFrom(*elements);
    EquationBlock::SubstituteVariable(*working, name, x);
    const EquationBlock& substituted = *working;
    return FinishEvaluation(env, substituted, std::move(working)).release();
}

XVariableItem* EquationItem::CalcEquation(EvalEnvironment& env, const std::vector<std::string>& names,
                                          const std::vector<const XNumber*>& values) {
    if (names.size() != values.size()) return nullptr;
    EvalScope scope(env, *this, true);
    if (!elements) return nullptr;
    auto working = std::make_unique<EquationBlock>();
    working->CopyFrom(*elements);
    EquationBlock::SubstituteVariables(*working, names, values);
    const EquationBlock& substituted = *working;
    return FinishEvaluation(env, substituted, std::move(working)).release();
}

void EquationItem::StoreResult(EvalEnvironment& env, const EquationElementItem* left, const EquationElementItem* right,
                               int32_t code, const XVariableItem& result) {
    const bool prefixable = code == OpNot || code == OpIncrement || code == OpDecrement;
    if (code != OpAssign && !prefixable && !(code >= OpAddAssign && code <= OpPowAssign)) return;
    MaterializeBorrows();
    if (!env.StoringAllowed()) return;
    // A prefix operator has no left element: its target is on the right.
    const EquationElementItem* target = left ? left : (prefixable ? right : nullptr);
    if (!target || !target->name) return;
    if (target->kind == EquationElementItem::KindVariable) {
        if (code == OpNot) return;  // the variable keeps its value
        SetVariable(env, target->name->c_str(), result);
        return;
    }
    if (target->kind != EquationElementItem::KindArrayElement || code != OpAssign) return;

    std::vector<int32_t> indexes = EvaluateIndexes(env, target->indexList.Items());
    const int32_t n = static_cast<int32_t>(indexes.size());
    if (n == 0 || n > XMatrix::kMaxDimensions) return;
    for (int32_t i : indexes)
        if (i < 0 || i == INT32_MAX) return;
    const char* name = target->name->c_str();
    bool builtin = false;
    ColorByName(name, builtin);
    if (builtin || std::strcmp(name, "pi") == 0 || std::strcmp(name, "e") == 0) return;  // no matrix
    VariableList* table = nullptr;
    if (XVariableItem* stored = StoredVariable(env, name, &table)) {
        if (stored->kind != XVariableItem::KindMatrix || !stored->matrix) return;
        // The matrix changes where SetVariable would store it: in place,
        // without copying it twice per assignment. Found in another table
        // (fixed or a parameter), a copy is changed and stored.
        FunctionFrame* frame = env.TopFrame();
        VariableList* home = frame ? &frame->locals : &env.Globals();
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
        if (grow && !WithinValueMemoryLimit(env, CellBytes(sizes))) return;
        if (grow && !m.Resize(sizes.data(), n, true)) return;
        m.SetCellAt(result, indexes.data(), n, false);
        if (copy) SetVariable(env, name, *copy);
        return;
    }
    std::vector<int32_t> sizes(indexes.size());
    for (size_t d = 0; d < indexes.size(); ++d) sizes[d] = indexes[d] + 1;
    if (!WithinValueMemoryLimit(env, CellBytes(sizes))) return;
    auto* m = new XMatrix();
    auto item = std::make_unique<XVariableItem>();
    item->SetMatrix(m);
    if (!m->Create(sizes.data(), n)) return;
    m->SetCellAt(result, indexes.data(), n, false);
    SetVariable(env, name, *item);
}

void EquationItem::SetVariable(EvalEnvironment& env, const char* name, const XVariableItem& item) {
    if (!name) return;
    MaterializeBorrows();
    if (FunctionFrame* frame = env.TopFrame()) {
        // A parameter is what reads of that name find, so an assignment to
        // it must change the parameter itself; a local of the same name would
        // never be read (n = n - 1 in a loop would never end).
        if (frame->parameters.FindItem(name, true))
            frame->parameters.SetItem(name, item);
        else if (frame->locals.FindItem(name, true))
            frame->locals.SetItem(name, item);
        else
            frame->locals.AddItem(name, &item);
        return;
    }
    VariableList& globals = env.Globals();
    if (globals.FindItem(name, true))
        globals.SetItem(name, item);
    else
        globals.AddItem(name, &item);
}

void EquationItem::ShowVariable(EvalEnvironment& env, const XVariableItem& item, const char* name, bool flag,
                                const char* indexText) {
    if (item.kind == XVariableItem::KindValue) {
        if (item.value) SendVariableValue(env, *item.value, name, flag, indexText);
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
        if (cell) ShowVariable(env, *cell, name, flag, text.c_str());
        if (env.StopRequested()) return;
    } while (m.NextIndex(index.data()));
}

void EquationItem::SendVariableValue(EvalEnvironment& env, const XVariable& value, const char* name, bool /*flag*/,
                                     const char* indexText) {
    std::string text = value.GetText();
    if (value.kind == XVariable::KindString && QuoteTexts(env)) text = "\"" + text + "\"";
    std::string fullName = name ? name : "";
    if (indexText) fullName += indexText;
    tv::platform::SendToWindow(
        OutputWindowOf(env, *this),
        tv::platform::Message::With(tv::platform::kMsgVariableValue,
                                    tv::platform::VariableValuePayload{std::move(fullName), std::move(text)}));
}
