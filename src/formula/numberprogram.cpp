// The number program of an element list: see numberprogram.h.
//
// The builder follows the evaluator's reduction (equationeval.cpp) rule by
// rule: precedence climbing over the same ranks, a prefix sign before a
// power, a sign the loader folded into a name or a constant applied after a
// power, a negative constant before "^" made positive first. Every check the
// evaluator makes between two operands (the stop request before an operand
// is read, the run's errors and the stop request before an operator) is a
// step of the program at the same place, so a stop or an error that an
// operator itself raises ends the program where it ends the evaluator.
#include "formula/numberprogram.h"

#include <array>
#include <atomic>
#include <cstring>

#include "formula/calcexpression.h"
#include "formula/equationeval_internal.h"
#include "formula/equationitem.h"
#include "formula/runtrace.h"
#include "funclib/xfunclib.h"
#include "numbers/comparisonops.h"
#include "numbers/numberissues.h"
#include "numbers/numberoptions.h"
#include "numbers/xnumber.h"
#include "numbers/xvariable.h"

namespace tv::script {

namespace {

using ElementList = std::vector<std::unique_ptr<EquationElementItem>>;

// States of a block's program word (EquationBlock::program): evaluated
// never, once, or of a shape without program; any other value is the
// program itself.
constexpr uintptr_t kNeverEvaluated = 0;
constexpr uintptr_t kEvaluatedOnce = 1;
constexpr uintptr_t kNoProgram = 2;

// Most distinct variables one program reads.
constexpr size_t kMaxVariables = 16;

bool IsTakenOperator(int32_t code) {
    switch (code) {
    case OpPlus:
    case OpMinus:
    case OpMultiply:
    case OpDivide:
    case OpModulo:
    case OpPower:
    case OpLess:
    case OpGreater:
    case OpLessEqual:
    case OpGreaterEqual:
    case OpEqual:
    case OpNotEqual: return true;
    default: return false;
    }
}

bool IsComparison(int32_t code) {
    return code == OpLess || code == OpGreater || code == OpLessEqual || code == OpGreaterEqual ||
           code == OpEqual || code == OpNotEqual;
}

// A number constant the program may read in place: a machine integer or a
// double (an extreme constant is read in the exponent form the options ask
// for, which the evaluator does itself), without the built-in constant mark
// (which a copy would drop).
const XNumber* ConstantNumber(const EquationElementItem& e) {
    const XNumber* n = e.ConstantNumber();
    if (!n || n->builtinConstant) return nullptr;
    if (n->type != XNumber::TypeInt && n->type != XNumber::TypeDouble) return nullptr;
    return n;
}

// The sign test the evaluator makes of a constant before "^".
bool IsNegative(const XNumber& n) {
    if (n.type == XNumber::TypeDouble) return n.doubleValue < 0;
    switch (n.subtype) {
    case XNumber::SubInt: return n.intValue < 0;
    case XNumber::SubLong: return n.longValue < 0;
    case XNumber::SubInt64: return n.int64Value < 0;
    default: return false;  // the unsigned slots
    }
}

// Names the evaluator makes anew at every reading (the library constants
// and the colours): never read in place.
bool IsBuiltinName(const std::string& name) {
    if (name == "pi" || name == "e") return true;
    bool colour = false;
    EquationItem::ColorByName(name, colour);
    return colour;
}

}  // namespace

class ProgramBuilder {
public:
    explicit ProgramBuilder(NumberProgram& p) : p_(p) {}

    // The whole top-level list; false when it has another shape.
    bool TopLevel(const ElementList& list) {
        bool anyOperator = false;
        for (const auto& e : list)
            if (EquationItem::GetOperatorCode(*e) != 0) anyOperator = true;
        if (!anyOperator) return false;
        // A leading "name = ...": the target is read (a stop check), the
        // right side reduced at the rank of "=".
        if (list.size() >= 3 && list[0]->kind == EquationElementItem::KindVariable && list[0]->name &&
            !list[0]->negatedName && EquationItem::GetOperatorCode(*list[1]) == OpAssign) {
            list_ = &list;
            pos_ = 2;
            Emit({NumberProgram::StepKind::Group});  // the target's stop check
            if (!Expression(OperatorRank(OpAssign))) return false;
            if (pos_ != list.size()) return false;
            NumberProgram::Step assign{NumberProgram::StepKind::Assign};
            assign.element = list[0].get();
            Emit(assign);
            return true;
        }
        return ListAt(list);
    }

private:
    // A list reduced from its start; all of it must be taken.
    bool ListAt(const ElementList& list) {
        const ElementList* outer = list_;
        const size_t outerPos = pos_;
        list_ = &list;
        pos_ = 0;
        const bool ok = Expression(0) && pos_ == list.size();
        list_ = outer;
        pos_ = outerPos;
        return ok;
    }

    const EquationElementItem* Peek() const { return pos_ < list_->size() ? (*list_)[pos_].get() : nullptr; }
    int32_t PeekCode() const {
        const EquationElementItem* e = Peek();
        return e ? EquationItem::GetOperatorCode(*e) : 0;
    }

    void Emit(const NumberProgram::Step& step) {
        p_.steps_.push_back(step);
        switch (step.kind) {
        case NumberProgram::StepKind::Constant:
        case NumberProgram::StepKind::Variable: ++depth_; break;
        case NumberProgram::StepKind::Operator: --depth_; break;
        default: break;
        }
        if (depth_ > p_.maxStack_) p_.maxStack_ = depth_;
    }

    bool Expression(int32_t minRank) {
        if (!Unary()) return false;
        while (true) {
            const int32_t code = PeekCode();
            if (code == OpIncrement || code == OpDecrement) return false;
            const int32_t rank = code ? OperatorRank(code) : -1;
            if (rank < 0 || rank < minRank) return true;
            if (!IsTakenOperator(code) || code == OpPower) return false;
            ++pos_;
            if (!Expression(rank + 1)) return false;  // none of the taken ones groups from the right
            NumberProgram::Step op{NumberProgram::StepKind::Operator};
            op.code = code;
            Emit(op);
        }
    }

    bool Unary() {
        const int32_t code = PeekCode();
        if (code == OpMinus || code == OpPlus) {
            ++pos_;
            if (!Unary()) return false;
            NumberProgram::Step prefix{NumberProgram::StepKind::Prefix};
            prefix.code = code;
            Emit(prefix);
            return true;
        }
        if (code != 0) return false;  // !, ++, -- and the rest stay with the evaluator
        return Power();
    }

    bool Power() {
        bool negate = false;
        if (!Primary(&negate)) return false;
        const int32_t next = PeekCode();
        if (next == OpIncrement || next == OpDecrement) return false;  // postfix steps and doubled signs
        if (next != OpPower) {
            if (negate) Emit({NumberProgram::StepKind::Negate});
            return true;
        }
        ++pos_;
        if (!Unary()) return false;
        NumberProgram::Step op{NumberProgram::StepKind::Operator};
        op.code = OpPower;
        Emit(op);
        if (negate) Emit({NumberProgram::StepKind::Negate});
        return true;
    }

    // One operand read through the evaluator's Primary (checked: a stop
    // request is tested first).
    bool Primary(bool* negate) {
        const EquationElementItem* e = Peek();
        if (!e || e->kind == EquationElementItem::KindOperator) return false;
        ++pos_;
        *negate = e->negatedName != 0;
        if (e->kind == EquationElementItem::KindGroup) {
            Emit({NumberProgram::StepKind::Group});
            return Group(*e);
        }
        if (!Operand(*e, true)) return false;
        // A sign the loader folded into a negative constant belongs after a
        // power: the constant is read positive and the sign kept for later.
        if (e->kind == EquationElementItem::KindConstant && PeekCode() == OpPower && IsNegative(*ConstantNumber(*e))) {
            Emit({NumberProgram::StepKind::Negate});
            *negate = !*negate;
        }
        return true;
    }

    // A constant or a variable pushed; checked: with the stop test first.
    bool Operand(const EquationElementItem& e, bool checked) {
        NumberProgram::Step step{};
        step.code = checked ? 1 : 0;
        if (e.kind == EquationElementItem::KindConstant) {
            if (!ConstantNumber(e)) return false;
            step.kind = NumberProgram::StepKind::Constant;
            step.constant = &e;
            Emit(step);
            return true;
        }
        if (e.kind == EquationElementItem::KindVariable) {
            if (!e.name || IsBuiltinName(*e.name)) return false;
            int32_t index = -1;
            for (size_t i = 0; i < p_.variables_.size(); ++i)
                if (*p_.variables_[i]->name == *e.name) index = static_cast<int32_t>(i);
            if (index < 0) {
                if (p_.variables_.size() >= kMaxVariables) return false;
                index = static_cast<int32_t>(p_.variables_.size());
                p_.variables_.push_back(&e);
            }
            step.kind = NumberProgram::StepKind::Variable;
            step.variable = index;
            Emit(step);
            return true;
        }
        return false;  // calls and array elements stay with the evaluator
    }

    // The value of a group element (EquationItem::CalcFunc of its list): a
    // lone element is read without a stop test and takes its own sign at
    // once; a longer list is reduced as a list of its own.
    bool Group(const EquationElementItem& g) {
        if (!g.block || !g.block->elements || g.block->elements->empty()) return false;
        if (++groups_ > NumberProgram::kMaxGroupDepth) return false;
        const ElementList& inner = *g.block->elements;
        bool ok;
        if (inner.size() == 1 && EquationItem::GetOperatorCode(*inner[0]) == 0) {
            const EquationElementItem& only = *inner[0];
            if (only.kind == EquationElementItem::KindGroup) {
                ok = Group(only);
            } else {
                ok = Operand(only, false);
            }
            if (ok && only.negatedName) Emit({NumberProgram::StepKind::Negate});
        } else {
            bool anyOperator = false;
            for (const auto& e : inner)
                if (EquationItem::GetOperatorCode(*e) != 0) anyOperator = true;
            ok = anyOperator && ListAt(inner);
        }
        --groups_;
        return ok;
    }

    NumberProgram& p_;
    const ElementList* list_ = nullptr;
    size_t pos_ = 0;
    int32_t depth_ = 0;
    int32_t groups_ = 0;
};

const NumberProgram* NumberProgram::For(const EquationBlock& block) {
    std::atomic<uintptr_t>& word = block.program;
    uintptr_t state = word.load(std::memory_order_acquire);
    if (state == kNoProgram) return nullptr;
    if (state > kNoProgram) return reinterpret_cast<const NumberProgram*>(state);
    if (state == kNeverEvaluated) {
        // The first evaluation only counts (a racing one may count too).
        word.compare_exchange_strong(state, kEvaluatedOnce, std::memory_order_acq_rel);
        return nullptr;
    }
    if (!block.elements) {
        word.compare_exchange_strong(state, kNoProgram, std::memory_order_acq_rel);
        return nullptr;
    }
    auto made = std::make_unique<NumberProgram>();
    ProgramBuilder builder(*made);
    const bool ok = builder.TopLevel(*block.elements) && made->maxStack_ <= kMaxStack && made->maxStack_ > 0;
    const uintptr_t wanted = ok ? reinterpret_cast<uintptr_t>(made.get()) : kNoProgram;
    if (word.compare_exchange_strong(state, wanted, std::memory_order_acq_rel)) {
        if (!ok) return nullptr;
        return made.release();
    }
    // Another thread made it first.
    return state > kNoProgram ? reinterpret_cast<const NumberProgram*>(state) : nullptr;
}

void NumberProgram::Release(const EquationBlock& block) {
    const uintptr_t state = block.program.exchange(kNeverEvaluated, std::memory_order_acq_rel);
    if (state > kNoProgram) delete reinterpret_cast<NumberProgram*>(state);
}

namespace {

// One value of the program: a number read in place (with its item, for a
// copy of it as a result), or a number the program made and owns.
struct Value {
    const XNumber* number;
    const XVariableItem* item;  // the item of a variable read in place
    XNumber* owned;
    const EquationElementItem* constant;  // the element of a constant read in place

    XNumber& Number() const { return const_cast<XNumber&>(*number); }
    void Release() {
        delete owned;
        owned = nullptr;
    }
};

// The value item the evaluator makes of a number it computed: the number in
// a new script value of a new item.
std::unique_ptr<XVariableItem> ItemOf(XNumber* made) {
    auto item = std::make_unique<XVariableItem>();
    auto* v = new XVariable();
    v->kind = XVariable::KindNumber;
    v->number = made;
    item->SetValue(v);
    return item;
}

using NumberOperator = XNumber* (XNumber::*)(XNumber&);

NumberOperator ArithmeticOf(int32_t code) {
    switch (code) {
    case OpPlus: return &XNumber::operator+;
    case OpMinus: return &XNumber::operator-;
    case OpMultiply: return &XNumber::operator*;
    case OpDivide: return &XNumber::operator/;
    case OpModulo: return &XNumber::operator%;
    default: return &XNumber::operator^;
    }
}

// The comparison of two number values (XVariable's relations on numbers).
bool Relation(const XNumber& a, const XNumber& b, int32_t code) {
    if (NumberStopRequested()) return false;
    switch (code) {
    case OpEqual: return a == b;
    case OpNotEqual: return a != b;
    case OpLess: return a < b;
    case OpLessEqual: return a <= b;
    case OpGreater: return a > b;
    default: return a >= b;
    }
}

// A number negated as the evaluator negates a value item: the negated
// number copied into a new one (a copy that keeps no constant mark).
XNumber* Negated(const XNumber& n) {
    std::unique_ptr<XNumber> negated(XNumber::Negated(&n));
    if (!negated) return nullptr;
    auto* copy = new XNumber();
    *copy = *negated;
    return copy;
}

}  // namespace

NumberProgram::Outcome NumberProgram::Run(EvalEnvironment& env, EquationItem& formula,
                                          std::unique_ptr<XVariableItem>& result) const {
    // The trace lines of the evaluator are written by the evaluator only.
    // (TraceOn is the option OutputErrors, under which the number types
    // write trace lines too.)
    if (TraceOn() || StackExhausted()) return Outcome::Fallback;
    std::array<const XVariableItem*, kMaxVariables> read;
    for (size_t i = 0; i < variables_.size(); ++i) {
        read[i] = StoredNumberVariable(env, *variables_[i]);
        if (!read[i]) return Outcome::Fallback;
    }

    Value stack[kMaxStack];  // slots below sp only are read
    int32_t sp = 0;
    struct Cleanup {
        Value* stack;
        int32_t& sp;
        ~Cleanup() {
            while (sp > 0) stack[--sp].Release();
        }
    } cleanup{stack, sp};

    auto negateTop = [&]() {
        Value& top = stack[sp - 1];
        if (XNumber* n = Negated(*top.number)) {
            top.Release();
            top = Value{n, nullptr, n, nullptr};
        }
    };
    auto noteLine = [&env, &formula]() {
        // What CalcFunc of two operands notes before every operator.
        if (g_pXFuncLib) g_pXFuncLib->currentFormulaLine = formula.line;
        env.Errors().SetCurrentLine(formula.line);
    };

    for (const Step& step : steps_) {
        switch (step.kind) {
        case StepKind::Constant:
            if (step.code && env.StopRequested()) return Outcome::NoValue;
            stack[sp++] = Value{step.constant->ConstantNumber(), nullptr, nullptr, step.constant};
            break;
        case StepKind::Variable: {
            if (step.code && env.StopRequested()) return Outcome::NoValue;
            const XVariableItem* item = read[static_cast<size_t>(step.variable)];
            stack[sp++] = Value{item->value->number, item, nullptr, nullptr};
            break;
        }
        case StepKind::Group:
            if (env.StopRequested()) return Outcome::NoValue;
            break;
        case StepKind::Negate: negateTop(); break;
        case StepKind::Prefix:
            if (env.HasErrors() || env.StopRequested()) return Outcome::NoValue;
            if (step.code == OpMinus) negateTop();
            break;
        case StepKind::Operator: {
            if (env.HasErrors() || env.StopRequested()) return Outcome::NoValue;
            noteLine();
            Value right = stack[--sp];
            Value left = stack[--sp];
            XNumber* made;
            if (IsComparison(step.code)) {
                made = new XNumber();
                made->SetMachineInt(XNumber::SubInt, Relation(*left.number, *right.number, step.code) ? 1 : 0);
            } else {
                made = (left.Number().*ArithmeticOf(step.code))(right.Number());
            }
            left.Release();
            right.Release();
            stack[sp++] = Value{made, nullptr, made, nullptr};
            break;
        }
        case StepKind::Assign: {
            if (env.HasErrors() || env.StopRequested()) return Outcome::NoValue;
            Value& top = stack[sp - 1];
            std::unique_ptr<XVariableItem> r;
            if (top.owned && !top.owned->builtinConstant && !NumberStopRequested()) {
                // The evaluator assigns a copy of the value it made and drops
                // the value; the value itself is that copy's equal (no
                // constant mark, copied while no stop is asked).
                noteLine();
                r = ItemOf(top.owned);
                top.owned = nullptr;
            } else {
                std::unique_ptr<XVariableItem> made;
                std::optional<ConstantItemView> view;
                XVariableItem* right;
                if (top.owned) {
                    made = ItemOf(top.owned);
                    top.owned = nullptr;
                    right = made.get();
                } else if (top.constant && !top.constant->value) {
                    right = const_cast<XVariableItem*>(&view.emplace(*top.constant->number).Item());
                } else {
                    right = const_cast<XVariableItem*>(top.constant ? top.constant->value.get() : top.item);
                }
                r.reset(formula.CalcFunc(env, nullptr, right, OpAssign));
            }
            if (!r) return Outcome::NoValue;
            formula.StoreResult(env, step.element, nullptr, OpAssign, *r);
            result = std::move(r);
            return Outcome::Value;
        }
        }
    }
    Value& top = stack[sp - 1];
    if (top.owned) {
        result = ItemOf(top.owned);
        top.owned = nullptr;
    } else {
        // A value read in place is handed on as a copy (the evaluator's
        // operands are copies then).
        result = top.constant ? top.constant->ConstantItem() : std::make_unique<XVariableItem>(*top.item);
    }
    return Outcome::Value;
}

}  // namespace tv::script
