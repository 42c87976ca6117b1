// Substitution, assignment and variable display around the evaluator:
// formulas evaluated with variables replaced by numbers, results of the
// assigning operators stored into variables and array elements (a matrix
// grows to take an index beyond its size), and values sent to the main
// window's variables list.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "formula/calcexpression.h"
#include "numbers/coordmatrix.h"
#include "formula/equationeval_internal.h"
#include "formula/equationitem.h"
#include "funclib/functionhelpers.h"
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
    auto number = std::make_unique<XNumber>();
    *number = value;
    constant->value.SetNumber(std::move(number));
    if (!negatedName && !IsNegativeNumberItem(&ConstantItemView(*constant->value.Number()).Item())) return constant;
    auto part = std::make_unique<EquationElementItem>();
    part->kind = EquationElementItem::KindGroup;
    part->block = std::make_unique<SharedBlock>();
    part->block->Add(std::move(constant));
    auto group = std::make_unique<EquationElementItem>();
    group->kind = EquationElementItem::KindGroup;
    group->negatedName = negatedName ? 1 : 0;
    group->block = std::make_unique<SharedBlock>();
    group->block->Add(std::move(part));
    return group;
}

// Replaces in place, at any depth; lookup gives the value of a name or null.
// list: an element array, or the index list of an array element.
template <typename List, typename Lookup>
void Substitute(List& list, const Lookup& lookup) {
    for (auto&& e : list) {
        if (e->kind == EquationElementItem::KindVariable && e->name) {
            if (const XNumber* value = lookup(*e->name)) *e = std::move(*SubstitutedElement(*value, e->negatedName != 0));
            continue;
        }
        if ((e->kind == EquationElementItem::KindCall || e->kind == EquationElementItem::KindGroup) && e->block &&
            e->block->elements) {
            // Blocks are shared between copies of a formula: the one that
            // is changed here becomes this copy's own first (its own
            // elements; the blocks below stay shared until changed too).
            if (e->block.use_count() > 1) {
                auto own = std::make_unique<SharedBlock>();
                own->CopyFrom(*e->block);
                e->block = std::move(own);
            }
            Substitute(*e->block->elements, lookup);
            NumberProgram::Release(*e->block);
        }
        if (e->kind == EquationElementItem::KindArrayElement)
            if (ElementConstant::IndexList* indexes = e->value.Indexes()) Substitute(*indexes, lookup);
    }
}

bool QuoteTexts(const EvalEnvironment& env) { return env.Settings().digits.library.ShowvarQuote; }

}  // namespace

// ---- cells of arrays and matrices ----------------------------------------------

namespace tv::script {

// The name of a value that no table holds (the library constants and the
// colours): it is known, but it is no array, and nothing can be stored
// under it.
bool IsBuiltinValueName(const char* name) {
    bool colour = false;
    EquationItem::ColorByName(name, colour);
    return colour || std::strcmp(name, "pi") == 0 || std::strcmp(name, "e") == 0;
}

namespace {

std::vector<std::string> IndexTexts(const std::vector<int32_t>& values) {
    std::vector<std::string> texts;
    texts.reserve(values.size());
    for (int32_t v : values) texts.push_back(std::to_string(v));
    return texts;
}

// The stored value of an index written as a lone number or a lone
// variable of a table (not a library constant or colour, which are made
// when read), without copying it; null for any other index.
// A number constant is read through view.
const XVariableItem* PlainIndexValue(EvalEnvironment& env, const EquationElementItem& index,
                                     std::optional<ConstantItemView>& view) {
    const EquationElementItem* e = &index;
    if (e->kind == EquationElementItem::KindGroup) {
        if (!e->block || e->block->Count() != 1 || e->negatedName) return nullptr;
        e = (*e->block->elements)[0];
    }
    if (e->negatedName) return nullptr;
    if (e->kind == EquationElementItem::KindConstant) {
        if (const XNumber* number = e->value.Number()) return &view.emplace(*number).Item();
        return e->value.get();
    }
    if (e->kind != EquationElementItem::KindVariable || !e->name || IsBuiltinValueName(e->name->c_str())) return nullptr;
    return StoredVariable(env, e->name->c_str(), nullptr);
}

// The element as the run saw it, for the error text: the name and the
// value of each index ("m[2][-1]"; "?" for an index without value).
std::string CellText(const std::string& name, const std::vector<std::string>& indexTexts) {
    std::string text = name;
    for (const std::string& index : indexTexts) text += "[" + index + "]";
    return text;
}

}  // namespace

CellIndexes EvaluateCellIndexes(EvalEnvironment& env, EquationItem& f, const EquationElementItem& element) {
    CellIndexes at;
    at.values.reserve(element.Indexes().size());
    // The texts of the indexes that are no index, by position; made only
    // when something is wrong.
    std::vector<std::pair<size_t, std::string>> odd;
    for (const auto& index : element.Indexes()) {
        // A lone variable or number is read where it is stored; anything
        // else is evaluated.
        std::unique_ptr<XVariableItem> evaluated;
        std::optional<ConstantItemView> view;
        const XVariableItem* v = PlainIndexValue(env, *index, view);
        if (!v) {
            if (index->kind == EquationElementItem::KindGroup)
                evaluated.reset(f.CalcFunc(env, index->block.get()));
            else
                evaluated.reset(f.GetEquationElementItemValue(env, *index));
            v = evaluated.get();
        }
        // A whole number is taken as it is, a text by its leading digits
        // (as strtol reads it); a number with a fraction ("a[0.5]") and
        // anything else is no index: no cell is near enough to guess.
        int32_t fault = CalcErrorList::kErrorIndexValue;
        double value = 0;
        const XVariable* held = v && v->kind == XVariableItem::KindValue ? v->value : nullptr;
        if (held && held->kind == XVariable::KindNumber && held->number) {
            value = tv::funclib::fn::IsWhole(*held->number) ? held->number->GetDouble() : std::nan("");
        } else if (held && held->kind == XVariable::KindString && held->text) {
            char* end = nullptr;
            value = static_cast<double>(std::strtoll(held->text, &end, 10));
            if (end == held->text) value = std::nan("");
        } else {
            value = std::nan("");
        }
        if (std::isnan(value) || value < 0)
            fault = CalcErrorList::kErrorIndexValue;
        else if (value >= static_cast<double>(XMatrix::kMaxMatrixCells))
            fault = CalcErrorList::kErrorIndexTooLarge;
        else
            fault = 0;
        if (fault) {
            if (!at.fault) at.fault = fault;
            std::string text = v ? v->GetText() : std::string();
            odd.emplace_back(at.values.size(), text.empty() ? std::string("?") : std::move(text));
        }
        at.values.push_back(fault ? 0 : static_cast<int32_t>(value));
    }
    if (!at.fault && element.Indexes().size() > static_cast<size_t>(XMatrix::kMaxDimensions))
        at.fault = CalcErrorList::kErrorIndexCount;
    if (at.fault) {
        std::vector<std::string> texts = IndexTexts(at.values);
        for (auto& [position, text] : odd) texts[position] = std::move(text);
        at.text = CellText(element.name ? *element.name : std::string(), texts);
    }
    return at;
}

void ReportCellError(EvalEnvironment& env, const EquationItem& f, int32_t code, const std::string& element) {
    std::string owner;
    if (FunctionFrame* active = env.ActiveFunction()) owner = active->name.value_or(std::string());
    env.Errors().AddError(code, owner.empty() ? nullptr : owner.c_str(), f.line, element, 0);
}

XMatrix* MatrixOfVariable(const XVariableItem* item) {
    if (!item) return nullptr;
    if (item->kind == XVariableItem::KindMatrix) return item->matrix;
    if (item->kind == XVariableItem::KindValue && item->value) return item->value->GetMatrix();
    return nullptr;
}

CellLookup FindStoredCell(EvalEnvironment& env, EquationItem& f, const EquationElementItem& element,
                          const CellIndexes& at, XVariableItem** cell, VariableList** table) {
    *cell = nullptr;
    if (!element.name) return CellLookup::Unknown;
    const char* name = element.name->c_str();
    const XVariableItem* variable = StoredVariable(env, name, table);
    if (!variable && !IsBuiltinValueName(name)) return CellLookup::Unknown;  // the formula stays symbolic
    auto fail = [&](int32_t code, const std::string& text) {
        ReportCellError(env, f, code, text);
        return CellLookup::Refused;
    };
    if (at.fault) return fail(at.fault, at.text);
    const XMatrix* m = MatrixOfVariable(variable);
    if (!m) return fail(CalcErrorList::kErrorIndexNoArray, CellText(*element.name, IndexTexts(at.values)));
    const int32_t n = static_cast<int32_t>(at.values.size());
    // A matrix without a size has no cell yet: every cell reads empty.
    if (m->GetDimCount() == 0) return CellLookup::Empty;
    if (n != m->GetDimCount()) return fail(CalcErrorList::kErrorIndexCount, CellText(*element.name, IndexTexts(at.values)));
    // A cell beyond the matrix in any dimension reads empty, as one that
    // was never set.
    for (int32_t d = 0; d < n; ++d)
        if (at.values[static_cast<size_t>(d)] >= m->Dims()[static_cast<size_t>(d)]) return CellLookup::Empty;
    *cell = m->CellAt(static_cast<int32_t>(m->FlatIndex(at.values.data(), n, false)));
    return *cell ? CellLookup::Cell : CellLookup::Empty;
}

std::unique_ptr<XVariableItem> ReadCell(EvalEnvironment& env, EquationItem& f, const EquationElementItem& element,
                                        CellIndexes* evaluated) {
    if (!element.name) return nullptr;
    CellIndexes own;
    CellIndexes& at = evaluated ? *evaluated : own;
    at = EvaluateCellIndexes(env, f, element);
    // The cell is copied out of the stored matrix; the matrix itself is
    // never copied (a loop over its cells stays linear).
    XVariableItem* cell = nullptr;
    switch (FindStoredCell(env, f, element, at, &cell, nullptr)) {
        case CellLookup::Cell: return std::make_unique<XVariableItem>(*cell);
        case CellLookup::Empty: return std::make_unique<XVariableItem>();
        case CellLookup::Unknown:
        case CellLookup::Refused: break;
    }
    return nullptr;
}

void StoreCell(EvalEnvironment& env, EquationItem& f, const EquationElementItem& element,
               const XVariableItem& result, const CellIndexes* evaluated) {
    if (!element.name) return;
    CellIndexes own;
    if (!evaluated) own = EvaluateCellIndexes(env, f, element);
    const CellIndexes& at = evaluated ? *evaluated : own;
    const char* name = element.name->c_str();
    auto fail = [&](int32_t code) {
        ReportCellError(env, f, code, at.fault ? at.text : CellText(*element.name, IndexTexts(at.values)));
    };
    if (at.fault) return fail(at.fault);
    if (IsBuiltinValueName(name)) return fail(CalcErrorList::kErrorIndexNoArray);
    const int32_t n = static_cast<int32_t>(at.values.size());
    // The sizes a cell at these indexes needs at least.
    auto grownSizes = [&](const std::vector<int32_t>& from) {
        std::vector<int32_t> sizes = from;
        sizes.resize(static_cast<size_t>(n), 0);
        for (int32_t d = 0; d < n; ++d)
            sizes[static_cast<size_t>(d)] = std::max(sizes[static_cast<size_t>(d)], at.values[static_cast<size_t>(d)] + 1);
        return sizes;
    };
    // False (with the run error said) when a matrix of those sizes cannot be.
    auto allowed = [&](const std::vector<int32_t>& sizes) {
        int64_t cells = 1;
        for (int32_t size : sizes) {
            cells *= size;
            if (cells > XMatrix::kMaxMatrixCells) {
                fail(CalcErrorList::kErrorIndexTooLarge);
                return false;
            }
        }
        return WithinValueMemoryLimit(env, CellBytes(sizes));
    };

    VariableList* table = nullptr;
    if (XVariableItem* stored = StoredVariable(env, name, &table)) {
        if (!MatrixOfVariable(stored)) return fail(CalcErrorList::kErrorIndexNoArray);
        // The matrix changes where SetVariable would store it: in place,
        // without copying it twice per assignment. Found in another table
        // (the fixed one), a copy is changed and stored.
        FunctionFrame* frame = env.TopFrame();
        const bool home = frame ? (table == &frame->parameters || table == &frame->locals) : table == &env.Globals();
        std::unique_ptr<XVariableItem> copy;
        XVariableItem* variable = stored;
        if (!home) {
            copy = std::make_unique<XVariableItem>(*stored);
            variable = copy.get();
        }
        XMatrix& m = *MatrixOfVariable(variable);
        if (m.GetDimCount() == 0) {
            // A matrix made without a size takes the size of its first cell.
            const std::vector<int32_t> sizes = grownSizes({});
            if (!allowed(sizes) || !m.Create(sizes.data(), n)) return;
        } else {
            if (m.GetDimCount() != n) return fail(CalcErrorList::kErrorIndexCount);
            bool inside = true;
            for (int32_t d = 0; d < n && inside; ++d)
                inside = at.values[static_cast<size_t>(d)] < m.Dims()[static_cast<size_t>(d)];
            if (!inside) {
                const std::vector<int32_t> sizes = grownSizes(m.Dims());
                if (!allowed(sizes) || !m.Resize(sizes.data(), n, true)) return;
            }
        }
        m.SetCellAt(result, at.values.data(), n, false);
        if (copy) f.SetVariable(env, name, *copy);
        return;
    }
    // A new array, just large enough for the cell.
    const std::vector<int32_t> sizes = grownSizes({});
    if (!allowed(sizes)) return;
    auto* m = new XMatrix();
    auto item = std::make_unique<XVariableItem>();
    item->SetMatrix(m);
    if (!m->Create(sizes.data(), n)) return;
    m->SetCellAt(result, at.values.data(), n, false);
    f.SetVariable(env, name, *item);
}

}  // namespace tv::script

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

namespace tv::script {

void StartWalksAnew(XVariableItem& item) {
    for (XVariable* v : {item.value, item.secondValue})
        if (v) {
            v->textCompanion = 0;
            v->textWalk = 0;
        }
    if (item.matrix)
        for (int32_t i = 0; i < item.matrix->GetCellCount(); ++i)
            if (XVariableItem* cell = item.matrix->CellAt(i)) StartWalksAnew(*cell);
}

}  // namespace tv::script

void EquationItem::StoreResult(EvalEnvironment& env, const EquationElementItem* left, const EquationElementItem* right,
                               int32_t code, const XVariableItem& result, const tv::script::CellIndexes* cell) {
    const bool prefixable = code == OpNot || code == OpIncrement || code == OpDecrement;
    if (code != OpAssign && !prefixable && !(code >= OpAddAssign && code <= OpPowAssign)) return;
    MaterializeBorrows();
    if (!env.StoringAllowed()) return;
    // A prefix operator has no left element: its target is on the right.
    const EquationElementItem* target = left ? left : (prefixable ? right : nullptr);
    if (!target || !target->name) return;
    if (code == OpNot) return;  // the variable or cell keeps its value
    if (target->kind == EquationElementItem::KindVariable) {
        SetVariable(env, target->name->c_str(), result);
        return;
    }
    // A cell takes the result of every assigning operator, as a variable
    // does: a[i] += 1 and a[i]++ change the cell.
    if (target->kind == EquationElementItem::KindArrayElement) StoreCell(env, *this, *target, result, cell);
}

namespace {

// The table an assignment to name stores into, with whether it holds the
// name already; null (with the run told) for a name nothing can be stored
// under.
VariableList* AssignedTable(EvalEnvironment& env, const char* name, bool& exists) {
    // pi, e and the colours are made anew at every reading: a value stored
    // under such a name would never be read, so the run is told instead.
    if (tv::script::IsBuiltinValueName(name)) {
        CalcErrorList& errors = env.Errors();
        errors.AddWarning(CalcErrorList::kWarningConstant, nullptr, errors.CurrentLine(), nullptr, 0,
                          errors.FormatText(CalcErrorList::kTextConstantAssigned, {name, name}));
        return nullptr;
    }
    MaterializeBorrows();
    exists = true;
    if (FunctionFrame* frame = env.TopFrame()) {
        // A parameter is what reads of that name find, so an assignment to
        // it must change the parameter itself; a local of the same name would
        // never be read (n = n - 1 in a loop would never end).
        if (frame->parameters.FindItem(name, true)) return &frame->parameters;
        exists = frame->locals.FindItem(name, true) != nullptr;
        return &frame->locals;
    }
    VariableList& globals = env.Globals();
    exists = globals.FindItem(name, true) != nullptr;
    return &globals;
}

}  // namespace

void EquationItem::SetVariable(EvalEnvironment& env, const char* name, const XVariableItem& item) {
    if (!name) return;
    bool exists = false;
    VariableList* table = AssignedTable(env, name, exists);
    if (!table) return;
    if (exists)
        table->SetItem(name, item);
    else
        table->AddItem(name, &item);
}

void EquationItem::SetVariableTaken(EvalEnvironment& env, const char* name, XVariableItem& item) {
    if (!name) return;
    bool exists = false;
    VariableList* table = AssignedTable(env, name, exists);
    if (!table) return;
    if (exists)
        table->SetItemTaken(name, item);
    else
        table->AddItemTaken(name, item);
}

void EquationItem::StoreAssignedTaken(EvalEnvironment& env, const EquationElementItem& target, XVariableItem& result,
                                      const tv::script::CellIndexes* cell) {
    MaterializeBorrows();
    if (!env.StoringAllowed() || !target.name) return;
    if (target.kind == EquationElementItem::KindVariable) {
        SetVariableTaken(env, target.name->c_str(), result);
        return;
    }
    if (target.kind == EquationElementItem::KindArrayElement) StoreCell(env, *this, target, result, cell);
}

namespace {

// The text of one point of a coordinate matrix: "(x; y)".
std::string PointText(const CoordItem& point) {
    std::string text = "(";
    if (point.x) text += point.x->GetText();
    text += "; ";
    if (point.y) text += point.y->GetText();
    text += ')';
    return text;
}

}  // namespace

void EquationItem::ShowMatrixCells(EvalEnvironment& env, const XMatrix& m, const char* name, bool flag,
                                   const char* indexText) {
    const int32_t n = m.GetDimCount();
    if (n <= 0 || m.GetCellCount() <= 0) {
        // An empty matrix still shows that the variable holds one.
        SendVariableText(env, std::string(), name, indexText);
        return;
    }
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

void EquationItem::ShowCoordMatrix(EvalEnvironment& env, const CoordMatrix& c, const char* name,
                                   const char* indexText) {
    // Each point as name[series][point] = (x; y), series after series.
    bool any = false;
    for (size_t s = 0; s < c.series.size(); ++s) {
        const CoordDistance* series = c.series[s];
        if (!series) continue;
        for (size_t i = 0; i < series->points.size(); ++i) {
            if (!series->points[i]) continue;
            std::string text = indexText ? indexText : "";
            text += '[';
            text += std::to_string(s);
            text += "][";
            text += std::to_string(i);
            text += ']';
            SendVariableText(env, PointText(*series->points[i]), name, text.c_str());
            any = true;
            if (env.StopRequested()) return;
        }
    }
    if (!any) SendVariableText(env, std::string(), name, indexText);
}

void EquationItem::ShowVariable(EvalEnvironment& env, const XVariableItem& item, const char* name, bool flag,
                                const char* indexText) {
    if (item.kind == XVariableItem::KindValue) {
        if (!item.value) return;
        // A matrix or coordinate matrix held as a value shows what it holds,
        // as an array variable does, not an empty text.
        if (const XMatrix* m = item.value->GetMatrix()) return ShowMatrixCells(env, *m, name, flag, indexText);
        if (const CoordMatrix* c = item.value->GetCoordMatrix()) return ShowCoordMatrix(env, *c, name, indexText);
        if (const CoordItem* p = item.value->GetCoordItem())
            return SendVariableText(env, PointText(*p), name, indexText);
        SendVariableValue(env, *item.value, name, flag, indexText);
        return;
    }
    if (item.kind == XVariableItem::KindCoordMatrix && item.coordMatrix)
        return ShowCoordMatrix(env, *item.coordMatrix, name, indexText);
    if (item.kind != XVariableItem::KindMatrix || !item.matrix) return;
    ShowMatrixCells(env, *item.matrix, name, flag, indexText);
}

void EquationItem::SendVariableValue(EvalEnvironment& env, const XVariable& value, const char* name, bool /*flag*/,
                                     const char* indexText) {
    std::string text;
    if (value.kind == XVariable::KindString) {
        // Every byte of the text, zero bytes included: the receiver shows
        // them (the window by a mark of its own, tvrun as they are).
        const bool quoted = QuoteTexts(env);
        if (quoted) text += '"';
        text += value.GetText();
        if (quoted) text += '"';
    } else {
        text = value.GetText();
    }
    SendVariableText(env, std::move(text), name, indexText);
}

void EquationItem::SendVariableText(EvalEnvironment& env, std::string text, const char* name,
                                    const char* indexText) {
    std::string fullName = name ? name : "";
    if (indexText) fullName += indexText;
    tv::platform::SendToWindow(
        OutputWindowOf(env, *this),
        tv::platform::Message::With(tv::platform::kMsgVariableValue,
                                    tv::platform::VariableValuePayload{std::move(fullName), std::move(text)}));
}
