// Formula operator builders: when an operator meets a symbolic operand, the
// operation is written down as a new formula instead of being computed.
//
// Every operand formula is copied into a bracketed group of its own, so the
// built formula evaluates to the operator applied to the whole operands.
// A group has the loader's shape (one part holding the copied elements), so
// the built formula prints with its brackets and loads back the same. A
// value operand is a constant element; a negative number is bracketed too,
// so that its sign is printed as part of the value and a power of it keeps
// the sign inside.
#include <algorithm>
#include <memory>
#include <string>

#include "formula/calcexpression.h"
#include "formula/equationeval_internal.h"
#include "formula/equationitem.h"
#include "numbers/comparisonops.h"
#include "numbers/numberissues.h"

namespace {

using ElementPtr = std::unique_ptr<EquationElementItem>;

// A group element whose one part holds the given elements.
ElementPtr GroupOf(std::unique_ptr<SharedBlock> content) {
    auto part = std::make_unique<EquationElementItem>();
    part->kind = EquationElementItem::KindGroup;
    part->block = std::move(content);
    auto group = std::make_unique<EquationElementItem>();
    group->kind = EquationElementItem::KindGroup;
    group->block = std::make_unique<SharedBlock>();
    group->block->Add(std::move(part));
    return group;
}

// (f): a deep copy of the formula's top-level elements in a group.
ElementPtr Bracketed(const EquationItem& f) {
    auto content = std::make_unique<SharedBlock>();
    if (f.elements && f.elements->elements) {
        for (const auto& e : *f.elements->elements) {
            auto copy = std::make_unique<EquationElementItem>();
            copy->CopyFrom(*e);
            content->Add(std::move(copy));
        }
    }
    return GroupOf(std::move(content));
}

ElementPtr OperatorElement(int32_t code) {
    auto e = std::make_unique<EquationElementItem>();
    e->kind = EquationElementItem::KindOperator;
    e->operatorCode = code;
    return e;
}

bool IsNegativeNumber(const XVariable& v) {
    if (v.kind != XVariable::KindNumber || !v.number) return false;
    return *v.number < 0;
}

// A constant holding a copy of v (bracketed when it is a negative number);
// a date-time as the number of its seconds, as arithmetic counts it, so that
// the formula's text reads back as the same formula.
ElementPtr ValueElement(const XVariable& v) {
    if (v.kind == XVariable::KindDateTime) {
        XVariable seconds;
        seconds.number = v.DateTimeNumber();
        return ValueElement(seconds);
    }
    auto e = std::make_unique<EquationElementItem>();
    e->kind = EquationElementItem::KindConstant;
    e->value = std::make_unique<XVariableItem>();
    e->value->SetValue(new XVariable(v));
    if (!IsNegativeNumber(v)) return e;
    auto content = std::make_unique<SharedBlock>();
    content->Add(std::move(e));
    return GroupOf(std::move(content));
}

ElementPtr ValueElement(int32_t value) {
    XVariable v;
    v = value;
    return ValueElement(v);
}

EquationItem* Finish(std::unique_ptr<EquationBlock> block) {
    auto* f = new EquationItem();
    f->elements = std::move(block);
    f->text = EquationBlock::ToText(*f->elements);
    f->loaded = 1;
    return f;
}

EquationItem* Build(ElementPtr left, int32_t code, ElementPtr right, int32_t nesting) {
    // The formula's own list: no element holds it.
    auto block = std::make_unique<EquationBlock>();
    block->Add(std::move(left));
    block->Add(OperatorElement(code));
    block->Add(std::move(right));
    EquationItem* built = Finish(std::move(block));
    built->nesting = nesting;
    return built;
}

// Whether a formula of that nesting may be built now. Once a stop is asked
// nothing more is copied (the run's results are dropped anyway), and a
// formula nested deeper than kMaxBuiltNesting is a run error: in both
// cases the operator gives an empty formula at once, however large its
// operands are.
bool MayBuild(int32_t nesting) {
    if (NumberStopRequested()) return false;
    if (nesting <= EquationItem::kMaxBuiltNesting) return true;
    // The builders are reached through the value classes' hooks, which
    // carry no environment: the error goes where the values' issues of
    // this thread go, the collector of the evaluation under way.
    if (CalcErrorList* errors = CalcErrorList::OfCallingThread(); errors && errors->ErrorCount() == 0)
        errors->AddError(CalcErrorList::kErrorNesting, nullptr, errors->CurrentLine(),
                         std::to_string(EquationItem::kMaxBuiltNesting), 0);
    return false;
}

EquationItem* Empty() { return Finish(std::make_unique<EquationBlock>()); }

// A bracketed operand adds two levels (the group and its part).
int32_t Deeper(const EquationItem& f) { return f.nesting + 2; }

}  // namespace

EquationItem* EquationItem::Combine(const EquationItem& right, int32_t code) const {
    const int32_t nesting = std::max(Deeper(*this), Deeper(right));
    if (!MayBuild(nesting)) return Empty();
    return Build(Bracketed(*this), code, Bracketed(right), nesting);
}

EquationItem* EquationItem::Combine(const XVariable& right, int32_t code) const {
    const int32_t nesting = std::max(Deeper(*this), 2);
    if (!MayBuild(nesting)) return Empty();
    return Build(Bracketed(*this), code, ValueElement(right), nesting);
}

EquationItem* EquationItem::CombineValueFirst(const XVariable& left, const EquationItem& right, int32_t code) {
    const int32_t nesting = std::max(Deeper(right), 2);
    if (!MayBuild(nesting)) return Empty();
    return Build(ValueElement(left), code, Bracketed(right), nesting);
}

EquationItem& EquationItem::CompoundAssign(const EquationItem& right, int32_t code) {
    std::unique_ptr<EquationItem> built(Combine(right, code));
    CopyFrom(*built);
    return *this;
}

EquationItem& EquationItem::operator++() {
    const int32_t nesting = std::max(Deeper(*this), 2);
    std::unique_ptr<EquationItem> built(MayBuild(nesting) ? Build(Bracketed(*this), OpPlus, ValueElement(1), nesting)
                                                          : Empty());
    CopyFrom(*built);
    return *this;
}

EquationItem& EquationItem::operator--() {
    const int32_t nesting = std::max(Deeper(*this), 2);
    std::unique_ptr<EquationItem> built(MayBuild(nesting) ? Build(Bracketed(*this), OpMinus, ValueElement(1), nesting)
                                                          : Empty());
    CopyFrom(*built);
    return *this;
}

EquationItem& EquationItem::operator+=(const EquationItem& right) { return CompoundAssign(right, OpPlus); }
EquationItem& EquationItem::operator-=(const EquationItem& right) { return CompoundAssign(right, OpMinus); }
EquationItem& EquationItem::operator*=(const EquationItem& right) { return CompoundAssign(right, OpMultiply); }
EquationItem& EquationItem::operator/=(const EquationItem& right) { return CompoundAssign(right, OpDivide); }
EquationItem& EquationItem::operator^=(const EquationItem& right) { return CompoundAssign(right, OpPower); }

// ---- the value classes' builder hooks ----

EquationItem* FormulaHookCombineFormulas(const EquationItem& left, const EquationItem& right, int32_t code) {
    return left.Combine(right, code);
}

EquationItem* FormulaHookCombineFormulaValue(const EquationItem& left, const XVariable& right, int32_t code) {
    return left.Combine(right, code);
}

EquationItem* FormulaHookCombineValueFormula(const XVariable& left, const EquationItem& right, int32_t code) {
    return EquationItem::CombineValueFirst(left, right, code);
}
