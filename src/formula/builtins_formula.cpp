// The formula, series and precision built-ins: setformula, setexact,
// setexactoption, sizeof, summation, multiplying and calcfunc.
//
// Several of them read an argument in its written form instead of its
// value: sizeof, summation and multiplying look at the array element
// written as their argument (its name and the number of its indexes),
// setformula keeps its second argument as a new formula, and calcfunc takes
// bracketed lists of values and names part by part. Every argument is
// evaluated at most once, so its side effects happen once.
//
// Costs: summation and multiplying are the series kernels (spread over the
// calculation pool when enabled); calcfunc is one evaluation of the formula.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formula/builtinregistry.h"
#include "formula/calcvalues.h"
#include "formula/equationeval_internal.h"
#include "formula/equationitem.h"
#include "formula/evalenvironment.h"
#include "formula/executiontypes.h"
#include "formula/outwardtexts.h"
#include "funclib/xfunclib.h"
#include "numbers/xmatrix.h"
#include "numbers/xnumber.h"
#include "numbers/xvariable.h"

namespace {

using tv::builtins::SingleValueOf;

// The argument element i of the call, or null.
const EquationElementItem* ArgumentElement(const BuiltinCall& c, int32_t i) {
    if (!c.arguments || !c.arguments->elements || i < 0 || static_cast<size_t>(i) >= c.arguments->elements->size()) {
        return nullptr;
    }
    return (*c.arguments->elements)[static_cast<size_t>(i)];
}

// The first element written for an argument (an argument is a group of the
// elements written for it).
const EquationElementItem* FirstWritten(const EquationElementItem* argument) {
    if (!argument) return nullptr;
    if (argument->kind != EquationElementItem::KindGroup) return argument;
    if (!argument->block || argument->block->Count() == 0) return nullptr;
    return (*argument->block->elements)[0];
}

// The array element written as an argument (a name with indexes), or null.
const EquationElementItem* ArrayElementArgument(const EquationElementItem* argument) {
    const EquationElementItem* first = FirstWritten(argument);
    if (!first || first->kind != EquationElementItem::KindArrayElement || !first->name) return nullptr;
    return first;
}

// The parts of a list argument: a bracketed group of more than one
// comma-separated part, written first in the argument. Null otherwise.
const EquationBlock* ListParts(const EquationElementItem* argument) {
    const EquationElementItem* first = FirstWritten(argument);
    if (!first || first->kind != EquationElementItem::KindGroup || !first->block) return nullptr;
    return first->block->Count() > 1 ? first->block.get() : nullptr;
}

// The matrix a variable holds as an array (item of kind 2) or as a matrix
// object; null when it holds none.
const XMatrix* MatrixOfItem(const XVariableItem* item) {
    if (!item) return nullptr;
    if (item->kind == XVariableItem::KindMatrix) return item->matrix;
    const XVariable* v = SingleValueOf(item);
    return v ? v->GetMatrix() : nullptr;
}

// The formula of a formula item or of a formula value, or null.
EquationItem* FormulaOf(const XVariableItem* item) {
    if (!item) return nullptr;
    if (item->kind == XVariableItem::KindFormula) return item->formula;
    const XVariable* v = SingleValueOf(item);
    return v ? v->GetFormula() : nullptr;
}

// ---- setformula ------------------------------------------------------------------

void BuiltinSetFormula(BuiltinCall& c) {
    if (c.argCount != 2) return;
    const EquationElementItem* expression = ArgumentElement(c, 1);
    if (!expression) return;
    // A variable written as the first argument is the one set, whether or
    // not it exists yet (a new one holds nothing to evaluate); any other
    // argument names the variable its value comes from.
    const char* name = tv::builtins::VariableNameOf(ArgumentElement(c, 0));
    if (!name) {
        const XVariableItem* target = c.FetchArgument(0);
        if (!target) return;
        name = target->value && target->value->name ? target->value->name : target->name;
    }
    if (!name || !*name) return;
    if (tv::script::IsBuiltinValueName(name)) {
        // pi, e and the colours keep their values.
        CalcErrorList& errors = c.env.Errors();
        errors.AddWarning(CalcErrorList::kWarningConstant, "setformula", errors.CurrentLine(), nullptr, 0,
                          errors.FormatText(CalcErrorList::kTextConstantAssigned, {name, name}));
        return;
    }

    // The expression is kept as written: a new formula over a copy of its elements.
    auto formula = std::make_unique<EquationItem>();
    formula->elements.emplace();
    if (expression->kind == EquationElementItem::KindGroup) {
        if (expression->block) formula->elements->CopyFrom(*expression->block);
    } else {
        auto copy = std::make_unique<EquationElementItem>();
        copy->CopyFrom(*expression);
        formula->elements->Add(std::move(copy));
    }
    formula->text = EquationBlock::ToText(*formula->elements);
    formula->SetMainWindow(c.formula.WindowForMade(c.env));
    formula->line = c.formula.line;
    formula->loaded = 1;

    auto value = std::make_unique<XVariable>();
    value->SetFormula(formula.release());
    // Into the run's global table (an evaluation context's own table), also
    // when called inside a script function.
    {
        VariableList& globals = c.env.Globals();
        std::unique_ptr<XVariable> existing(globals.FindVariable(name));
        if (existing) {
            globals.SetVariable(name, *value);
        } else {
            globals.Add(name, *value);
        }
    }
    c.valueResult = std::move(value);
}

// ---- precision -------------------------------------------------------------------

void BuiltinSetExact(BuiltinCall& c) {
    XNumber* a[4];
    if (!c.FetchNumbers(4, a)) return;
    int32_t digits[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) a[i + 1]->ToInt(&digits[i]);
    auto result = std::make_unique<XNumber>();
    if (a[0]->type == XNumber::TypeExtNumber && a[0]->extNumber) {
        *result = *a[0];
    } else {
        ExtremNumber x;
        a[0]->ToExtremNumber(&x);
        *result = x;
    }
    if (result->type != XNumber::TypeExtNumber || !result->extNumber) return;
    result->extNumber->ownDivDigits = digits[0];
    result->extNumber->ownRootDigits = digits[1];
    result->extNumber->ownLogDigits = digits[2];
    c.SetNumber(result.release());
}

void BuiltinSetExactOption(BuiltinCall& c) {
    if (c.argCount != 1) return;
    c.FetchAll();
    const XNumber* n = BuiltinCall::NumberOf(c.argItems[0].get());
    XFuncLib* lib = g_pXFuncLib;
    if (!n || !lib) return;
    int32_t mode = 0;
    n->ToInt(&mode);
    // A signed test: negative modes are stored and then select no count.
    if (mode >= 4) return;
    // The run computes with the new rule from here on; the process keeps
    // it for the runs that start later.
    std::shared_ptr<CalcSettings> changed = CalcSettings::CopyOf(c.env.Settings());
    changed->digits.exactnessRule = mode;
    c.env.ReplaceSettings(std::move(changed));
    __atomic_store_n(&lib->exactnessRule, mode, __ATOMIC_RELAXED);
}

// ---- arrays ------------------------------------------------------------------------

void BuiltinSizeOf(BuiltinCall& c) {
    if (c.argCount != 1) return;
    const EquationElementItem* array = ArrayElementArgument(ArgumentElement(c, 0));
    if (!array) {
        auto* one = new XNumber();
        *one = 1;
        c.SetNumber(one);
        return;
    }
    const int32_t indexes = static_cast<int32_t>(array->Indexes().size());
    std::unique_ptr<XVariableItem> variable(c.formula.FindVariable(c.env, array->name->c_str()));
    const XMatrix* m = MatrixOfItem(variable.get());
    // More indexes than the matrix has dimensions have no sizes to give.
    if (!m || indexes < 1 || indexes > m->GetDimCount()) return;
    if (indexes == 1) {
        int32_t size = 0;
        m->GetDims(&size, 1);
        auto* n = new XNumber();
        *n = size;
        c.SetNumber(n);
        return;
    }
    auto item = std::make_unique<XVariableItem>();
    m->GetSizeAsMatrix(item.get(), indexes);
    c.itemResult = std::move(item);
}

// summation (multiply false) and multiplying (true).
void SeriesBuiltin(BuiltinCall& c, bool multiply) {
    if (c.argCount != 1) return;
    const EquationElementItem* argument = ArgumentElement(c, 0);
    if (const EquationElementItem* array = ArrayElementArgument(argument)) {
        std::unique_ptr<XVariableItem> variable(c.formula.FindVariable(c.env, array->name->c_str()));
        const XMatrix* m = MatrixOfItem(variable.get());
        XFuncLib* lib = g_pXFuncLib;
        if (!m || !lib) return;
        c.SetNumber(multiply ? lib->MultiplyingSeries(m, 0) : lib->SummationSeries(m, 0));
        return;
    }
    // A plain variable gives its value unchanged.
    const EquationElementItem* first = FirstWritten(argument);
    if (first && first->kind == EquationElementItem::KindVariable && first->name) {
        c.itemResult.reset(c.formula.FindVariable(c.env, first->name->c_str()));
    }
}

void BuiltinSummation(BuiltinCall& c) { SeriesBuiltin(c, false); }
void BuiltinMultiplying(BuiltinCall& c) { SeriesBuiltin(c, true); }

// ---- calcfunc ----------------------------------------------------------------------

// The text of a name part or cell; empty when it gives none, nullopt when
// it is a text holding a zero byte (refused with the run's warning: the
// formula would read the name up to that byte).
std::optional<std::string> NameText(BuiltinCall& c, const XVariableItem* item) {
    if (!item) return std::string();
    if (const std::optional<std::string_view> text = tv::builtins::TextArgument(item)) {
        if (!tv::builtins::MayLeaveRun(c, *text, tv::builtins::OutwardUse::VariableName)) return std::nullopt;
        return std::string(*text);
    }
    char* text = nullptr;
    item->GetValue(&text);
    std::string name = text ? text : "";
    delete[] text;
    return name;
}

// The owned values of a substitution; an empty slot is a value that was no number.
struct SubstitutionValues {
    std::vector<std::unique_ptr<XNumber>> owned;
    std::vector<const XNumber*> values;
    void Add(const XNumber* n) {
        owned.push_back(n ? std::make_unique<XNumber>(*n) : nullptr);
        values.push_back(owned.back().get());
    }
};

void BuiltinCalcFunc(BuiltinCall& c) {
    if (c.argCount != 3) return;
    c.FetchArgument(0);
    EquationItem* formula = FormulaOf(c.argItems[0].get());
    if (!formula) return;

    std::vector<std::string> names;
    SubstitutionValues values;

    // List form: two bracketed lists of values and names, walked in step.
    if (const EquationBlock* valueParts = ListParts(ArgumentElement(c, 1))) {
        const EquationBlock* nameParts = ListParts(ArgumentElement(c, 2));
        // Lists of different lengths pair no names with values.
        if (!nameParts || nameParts->Count() != valueParts->Count()) return;
        // Every part is evaluated (once), also after a name that is refused.
        bool refused = false;
        for (size_t i = 0; i < valueParts->Count(); ++i) {
            std::unique_ptr<XVariableItem> value(c.formula.GetArgument(c.env, *(*valueParts->elements)[i]));
            std::unique_ptr<XVariableItem> name(c.formula.GetArgument(c.env, *(*nameParts->elements)[i]));
            const std::optional<std::string> text = NameText(c, name.get());
            refused = refused || !text;
            names.push_back(text.value_or(std::string()));
            values.Add(BuiltinCall::NumberOf(value.get()));
        }
        if (!refused) c.itemResult.reset(formula->CalcEquation(c.env, names, values.values));
        return;
    }

    // Each remaining argument is evaluated once and serves both forms below.
    c.FetchArgument(1);
    c.FetchArgument(2);
    const XMatrix* valueMatrix = MatrixOfItem(c.argItems[1].get());
    if (valueMatrix) {
        // Matrix form: names and values in cells at the same positions.
        const XMatrix* nameMatrix = MatrixOfItem(c.argItems[2].get());
        if (!nameMatrix || !nameMatrix->SameDimensions(*valueMatrix)) return;
        bool refused = false;
        for (int32_t i = 0; i < nameMatrix->GetCellCount(); ++i) {
            const std::optional<std::string> text = NameText(c, nameMatrix->CellAt(i));
            refused = refused || !text;
            names.push_back(text.value_or(std::string()));
            values.Add(BuiltinCall::NumberOf(valueMatrix->CellAt(i)));
        }
        if (!refused) c.itemResult.reset(formula->CalcEquation(c.env, names, values.values));
        return;
    }

    // Single form: one value and one name (none, or one refused: nothing to
    // put the value in).
    const std::optional<std::string_view> name =
        tv::builtins::OutwardTextView(c, c.argItems[2].get(), tv::builtins::OutwardUse::VariableName);
    if (!name) return;
    XNumber value;
    if (const XNumber* n = BuiltinCall::NumberOf(c.argItems[1].get())) value = *n;
    c.itemResult.reset(formula->CalcEquation(c.env, std::string(*name).c_str(), value));
}

}  // namespace

void RegisterFormulaBuiltins() {
    RegisterBuiltins({
        {"setformula", BuiltinSetFormula},
        {"setexact", BuiltinSetExact},
        {"setexactoption", BuiltinSetExactOption},
        {"sizeof", BuiltinSizeOf},
        {"summation", BuiltinSummation},
        {"multiplying", BuiltinMultiplying},
        {"calcfunc", BuiltinCalcFunc},
        {"calcvalues", &BuiltinCalcValues},
    });
}
