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
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "digits/digitsettings.h"
#include "formula/calcexpression.h"
#include "formula/equationeval_internal.h"
#include "formula/evalenvironment.h"
#include "formula/equationitem.h"
#include "formula/runtrace.h"
#include "funclib/xfunclib.h"
#include "numbers/comparisonops.h"
#include "numbers/numberissues.h"
#include "numbers/numberoptions.h"
#include "numbers/overflowrules.h"
#include "numbers/xnumber.h"
#include "numbers/xvariable.h"

namespace tv::script {

namespace {

using ElementList = ElementArray;

// States of a block's program word (EquationBlock::program): evaluated
// never, once, or of a shape without program; any other value is the
// program itself.
constexpr uintptr_t kNeverEvaluated = 0;
constexpr uintptr_t kEvaluatedOnce = 1;
constexpr uintptr_t kNoProgram = 2;

constexpr size_t kMaxVariables = ProgramSlots::kMaxVariables;

// The last program id handed out.
std::atomic<uint64_t> g_programIds{0};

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

// The plain form of a number: a machine integer of subtype int or a double
// holding no objects; false for any other number.
bool PlainOf(const XNumber& n, PlainNumber& out) {
    if (n.extNumber || n.intFraction || n.extFraction) return false;
    if (n.type == XNumber::TypeDouble) {
        out.integer = false;
        out.doubleValue = n.doubleValue;
        return true;
    }
    if (n.type == XNumber::TypeInt && n.subtype == XNumber::SubInt) {
        out.integer = true;
        out.intValue = n.intValue;
        return true;
    }
    return false;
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

static_assert(sizeof(NumberProgram) == 32 && sizeof(NumberProgram::Step) == 16,
              "a program's record and steps are kept small: one block per program holds them all");

// A program as the builder makes it, in arrays that grow; the program
// itself is one block made of it at the end (NumberProgram::Make).
struct NumberProgram::Draft {
    std::vector<Step> steps;
    std::vector<PlainNumber> plains;  // per step: a Constant's plain value
    std::vector<const EquationElementItem*> variables;  // the elements naming each variable read
    std::vector<const EquationElementItem*> callSites;  // ForPlainCall: the calls
    const EquationElementItem* target = nullptr;
    int32_t maxStack = 0;

    // The plain run's ops of the steps (every step has a plain form).
    std::vector<PlainOp> PlainOps() const;
};

class ProgramBuilder {
public:
    explicit ProgramBuilder(NumberProgram::Draft& p) : p_(p) {}
    // The form of a plain script function's statement (see
    // NumberProgram::ForPlainCall): variables are these parameters, calls of
    // script functions are operands.
    ProgramBuilder(NumberProgram::Draft& p, std::span<const char* const> parameters)
        : p_(p), parameters_(parameters), calls_(true) {}

    // A condition or returned value of a plain script function: a lone
    // operand (with the sign the loader folded into it), or a list with
    // operators and no assignment.
    bool Value(const ElementList& list) {
        if (list.size() == 1) {
            list_ = &list;
            pos_ = 0;
            bool negate = false;
            if (!Primary(&negate)) return false;
            if (negate) Emit({NumberProgram::StepKind::Negate});
            return true;
        }
        if (list.size() >= 2 && EquationItem::GetOperatorCode(*list[1]) == OpAssign) return false;
        return TopLevel(list);
    }

    // A statement storing into a variable (see NumberProgram::ForPlainStore):
    // the new value's steps, the variable's index in *target.
    bool Store(const ElementList& list, int32_t* target) {
        auto variable = [this](const EquationElementItem& e) -> int32_t {
            if (e.kind != EquationElementItem::KindVariable || !e.name || e.negatedName || IsBuiltinName(*e.name))
                return -1;
            return ParameterIndex(*e.name);
        };
        auto read = [this](int32_t index) {
            NumberProgram::Step step{NumberProgram::StepKind::Variable};
            step.code = 1;
            step.variable = static_cast<int16_t>(index);
            Emit(step);
        };
        list_ = &list;
        if (list.size() == 2) {
            // A step of one: the variable plus or minus the integer 1.
            const int32_t first = EquationItem::GetOperatorCode(*list[0]);
            const int32_t second = EquationItem::GetOperatorCode(*list[1]);
            const EquationElementItem* named = nullptr;
            int32_t code = 0;
            if (first == 0 && (second == OpIncrement || second == OpDecrement)) {
                named = list[0];
                code = second;
            } else if (second == 0 && (first == OpIncrement || first == OpDecrement)) {
                named = list[1];
                code = first;
            } else {
                return false;
            }
            *target = variable(*named);
            if (*target < 0) return false;
            read(*target);
            PlainNumber one{};
            one.integer = true;
            one.intValue = 1;
            Emit({NumberProgram::StepKind::Constant}, one);
            NumberProgram::Step op{NumberProgram::StepKind::Operator};
            op.code = code == OpIncrement ? OpPlus : OpMinus;
            Emit(op);
            return true;
        }
        if (list.size() < 3) return false;
        const int32_t code = EquationItem::GetOperatorCode(*list[1]);
        if (code != OpAssign && code != OpAddAssign && code != OpSubAssign) return false;
        *target = variable(*list[0]);
        if (*target < 0) return false;
        if (code != OpAssign) read(*target);
        pos_ = 2;
        if (!Expression(OperatorRank(code)) || pos_ != list.size()) return false;
        if (code != OpAssign) {
            // The compound's own code: adding or subtracting a zero leaves
            // the variable as it is, its kind too (x += 0.5 - 0.5 keeps an
            // int an int).
            NumberProgram::Step op{NumberProgram::StepKind::Operator};
            op.code = code;
            Emit(op);
        }
        return true;
    }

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
            assign.element = list[0];
            p_.target = list[0];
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

    const EquationElementItem* Peek() const { return pos_ < list_->size() ? (*list_)[pos_] : nullptr; }
    int32_t PeekCode() const {
        const EquationElementItem* e = Peek();
        return e ? EquationItem::GetOperatorCode(*e) : 0;
    }

    void Emit(const NumberProgram::Step& step, const PlainNumber& plain = {}) {
        p_.steps.push_back(step);
        p_.plains.push_back(plain);
        switch (step.kind) {
        case NumberProgram::StepKind::Constant:
        case NumberProgram::StepKind::Variable: ++depth_; break;
        case NumberProgram::StepKind::Operator: --depth_; break;
        case NumberProgram::StepKind::Call: depth_ += 1 - step.code; break;
        default: break;
        }
        if (depth_ > p_.maxStack) p_.maxStack = depth_;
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

public:
    // Every step has its plain form (after TopLevel).
    bool PlainSteps() const { return plainSteps_; }

private:
    // The register of a parameter of that name, -1 for any other name (and
    // for one past what a step's index holds).
    int32_t ParameterIndex(const std::string& name) const {
        for (size_t i = 0; i < parameters_.size() && i <= size_t(NumberProgram::kMaxIndex); ++i)
            if (parameters_[i] && name == parameters_[i]) return static_cast<int32_t>(i);
        return -1;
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
        plainSteps_ = false;  // powers stay with the numeric values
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
            const XNumber* n = ConstantNumber(e);
            if (!n) return false;
            step.kind = NumberProgram::StepKind::Constant;
            step.element = &e;
            // A call's lone constant argument or returned value is bound or
            // handed on as its copy: only one that keeps nothing else.
            PlainNumber plain{};
            if (calls_ ? !ReadExactPlainNumber(*n, plain) : !PlainOf(*n, plain)) plainSteps_ = false;
            Emit(step, plain);
            return true;
        }
        if (e.kind == EquationElementItem::KindVariable && calls_) {
            if (!e.name || IsBuiltinName(*e.name)) return false;
            const int32_t index = ParameterIndex(*e.name);
            if (index < 0) return false;  // globals and locals stay with the evaluator
            step.kind = NumberProgram::StepKind::Variable;
            step.variable = static_cast<int16_t>(index);
            Emit(step);
            return true;
        }
        if (e.kind == EquationElementItem::KindCall && calls_) return Call(e);
        if (e.kind == EquationElementItem::KindVariable) {
            if (!e.name || IsBuiltinName(*e.name)) return false;
            int32_t index = -1;
            for (size_t i = 0; i < p_.variables.size(); ++i)
                if (*p_.variables[i]->name == *e.name) index = static_cast<int32_t>(i);
            if (index < 0) {
                if (p_.variables.size() >= kMaxVariables) return false;
                index = static_cast<int32_t>(p_.variables.size());
                p_.variables.push_back(&e);
            }
            step.kind = NumberProgram::StepKind::Variable;
            step.variable = static_cast<int16_t>(index);
            Emit(step);
            return true;
        }
        return false;  // calls and array elements stay with the evaluator
    }

    // A call of a script function (calls mode): each argument, a group, as
    // the call's argument evaluation gives it (its value, then the sign
    // folded into it), then the call taking them.
    bool Call(const EquationElementItem& e) {
        if (e.builtinId != 0 || !e.name || e.name->empty()) return false;
        const size_t count = e.block ? e.block->Count() : 0;
        if (count > NumberProgram::kMaxCallArguments) return false;
        for (size_t i = 0; i < count; ++i) {
            const EquationElementItem& argument = *(*e.block->elements)[i];
            if (argument.kind != EquationElementItem::KindGroup) return false;
            if (!Group(argument)) return false;
            if (argument.negatedName) Emit({NumberProgram::StepKind::Negate});
        }
        NumberProgram::Step call{NumberProgram::StepKind::Call};
        if (p_.callSites.size() > size_t(NumberProgram::kMaxIndex)) return false;
        call.code = static_cast<int32_t>(count);
        call.variable = static_cast<int16_t>(p_.callSites.size());
        call.element = &e;
        p_.callSites.push_back(&e);
        Emit(call);
        return true;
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

    NumberProgram::Draft& p_;
    const ElementList* list_ = nullptr;
    size_t pos_ = 0;
    int32_t depth_ = 0;
    int32_t groups_ = 0;
    bool plainSteps_ = true;
    std::span<const char* const> parameters_;
    bool calls_ = false;
};

std::unique_ptr<NumberProgram> NumberProgram::ForPlainCall(const EquationBlock& block,
                                                           std::span<const char* const> parameters) {
    if (!block.elements || block.elements->empty()) return nullptr;
    Draft draft;
    ProgramBuilder builder(draft, parameters);
    if (!builder.Value(*block.elements) || !builder.PlainSteps() || draft.maxStack <= 0 ||
        draft.maxStack > kMaxCallStack)
        return nullptr;
    // Only the plain run reads it (RunCalls).
    return std::unique_ptr<NumberProgram>(Make(draft, false, true));
}

std::unique_ptr<NumberProgram> NumberProgram::ForPlainStore(const EquationBlock& block,
                                                            std::span<const char* const> variables, int32_t* target) {
    if (!block.elements || block.elements->empty()) return nullptr;
    Draft draft;
    ProgramBuilder builder(draft, variables);
    if (!builder.Store(*block.elements, target) || !builder.PlainSteps() || draft.maxStack <= 0 ||
        draft.maxStack > kMaxCallStack)
        return nullptr;
    return std::unique_ptr<NumberProgram>(Make(draft, false, true));
}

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
    Draft draft;
    ProgramBuilder builder(draft);
    const bool ok = builder.TopLevel(*block.elements) && draft.maxStack <= kMaxStack && draft.maxStack > 0;
    // The general run (Run) takes the steps whenever the plain one does not.
    std::unique_ptr<NumberProgram> made(ok ? Make(draft, true, builder.PlainSteps()) : nullptr);
    const uintptr_t wanted = ok ? reinterpret_cast<uintptr_t>(made.get()) : kNoProgram;
    if (word.compare_exchange_strong(state, wanted, std::memory_order_acq_rel)) {
        if (!ok) return nullptr;
        return made.release();
    }
    // Another thread made it first.
    return state > kNoProgram ? reinterpret_cast<const NumberProgram*>(state) : nullptr;
}

const NumberProgram* NumberProgram::Existing(const EquationBlock& block) {
    const uintptr_t state = block.program.load(std::memory_order_acquire);
    return state > kNoProgram ? reinterpret_cast<const NumberProgram*>(state) : nullptr;
}

std::vector<NumberProgram::PlainOp> NumberProgram::Draft::PlainOps() const {
    using Kind = PlainOp::Kind;
    std::vector<PlainOp> ops;
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        switch (step.kind) {
        case StepKind::Constant: {
            PlainOp op{Kind::PushConstant};
            op.constant = plains[i];
            ops.push_back(op);
            break;
        }
        case StepKind::Variable: {
            PlainOp op{Kind::PushVariable};
            op.variable = step.variable;
            ops.push_back(op);
            break;
        }
        case StepKind::Prefix:
            if (step.code != OpMinus) break;
            [[fallthrough]];
        case StepKind::Negate: ops.push_back(PlainOp{Kind::Negate}); break;
        case StepKind::Operator: {
            // A push just before is the operator's right operand (every step
            // that changes the top after a push is an op of its own).
            PlainOp* last = ops.empty() ? nullptr : &ops.back();
            if (step.code == OpAddAssign || step.code == OpSubAssign) {
                // A store's += or -=: of a constant other than 0 it is the
                // plain + or - (x += 3); else its right operand is looked at
                // when it runs.
                const int32_t code = step.code == OpAddAssign ? OpPlus : OpMinus;
                if (last && last->kind == Kind::PushConstant && last->constant.IsTrue()) {
                    last->kind = Kind::WithConstant;
                    last->code = code;
                } else {
                    PlainOp op{Kind::Compound};
                    op.code = code;
                    ops.push_back(op);
                }
                break;
            }
            if (last && last->kind == Kind::PushConstant) {
                last->kind = Kind::WithConstant;
            } else if (last && last->kind == Kind::PushVariable) {
                last->kind = Kind::WithVariable;
            } else {
                ops.push_back(PlainOp{Kind::WithTop});
                last = &ops.back();
            }
            last->code = step.code;
            break;
        }
        case StepKind::Call: {
            PlainOp op{Kind::Call};
            op.code = step.code;
            op.variable = step.variable;
            ops.push_back(op);
            break;
        }
        case StepKind::Group:
        case StepKind::Assign: break;
        }
    }
    return ops;
}

NumberProgram::NumberProgram(uint64_t id, const EquationElementItem* target, uint32_t plainOps, uint32_t steps,
                             uint32_t variables, uint32_t callSites)
    : id_(id),
      target_(target),
      plainEnd_(reinterpret_cast<const PlainOp*>(this + 1) + plainOps),
      stepCount_(steps),
      callSiteCount_(static_cast<uint16_t>(callSites)),
      variableCount_(static_cast<uint8_t>(variables)),
      plain_(plainOps != 0) {}

NumberProgram* NumberProgram::Make(const Draft& draft, bool keepSteps, bool plain) {
    const std::vector<PlainOp> ops = plain ? draft.PlainOps() : std::vector<PlainOp>{};
    const size_t steps = keepSteps ? draft.steps.size() : 0;
    const size_t variables = keepSteps ? draft.variables.size() : 0;
    const size_t calls = draft.callSites.size();
    using Element = const EquationElementItem*;
    const size_t bytes = sizeof(NumberProgram) + ops.size() * sizeof(PlainOp) + steps * sizeof(Step) +
                         (variables + calls) * sizeof(Element);
    static_assert(alignof(PlainOp) <= alignof(NumberProgram) && alignof(Step) <= alignof(NumberProgram) &&
                  alignof(Element) <= alignof(NumberProgram));
    void* block = ::operator new(bytes);
    auto* made = new (block) NumberProgram(g_programIds.fetch_add(1, std::memory_order_relaxed) + 1, draft.target,
                                           static_cast<uint32_t>(ops.size()), static_cast<uint32_t>(steps),
                                           static_cast<uint32_t>(variables), static_cast<uint32_t>(calls));
    auto* opsAt = reinterpret_cast<PlainOp*>(made + 1);
    std::uninitialized_copy(ops.begin(), ops.end(), opsAt);
    auto* stepsAt = reinterpret_cast<Step*>(opsAt + ops.size());
    std::uninitialized_copy_n(draft.steps.begin(), steps, stepsAt);
    auto* elementsAt = reinterpret_cast<Element*>(stepsAt + steps);
    std::uninitialized_copy_n(draft.variables.begin(), variables, elementsAt);
    std::uninitialized_copy_n(draft.callSites.begin(), calls, elementsAt + variables);
    return made;
}

uint64_t NumberProgram::PlainReads() const {
    uint64_t reads = 0;
    for (const PlainOp& op : PlainOps())
        if ((op.kind == PlainOp::Kind::PushVariable || op.kind == PlainOp::Kind::WithVariable) && op.variable >= 0 &&
            op.variable < 64)
            reads |= uint64_t{1} << op.variable;
    return reads;
}

namespace {

using SlotLists = std::array<const VariableList*, 3>;

// Fills e for program: the lookups of Resolve, out of its way (they run
// once per table generation).
[[gnu::noinline]] void FillSlots(ProgramSlots::Entry& e, const NumberProgram& program, EvalEnvironment& env,
                                 const SlotLists& lists) {
    FunctionFrame* frame = env.TopFrame();
    VariableList* second = frame ? &frame->parameters : env.GlobalsIfMade();
    // Looked up as the evaluator looks up a read (StoredVariable) and as an
    // assignment finds its item (EquationItem::SetVariable).
    e.program = 0;
    const auto& variables = program.Variables();
    for (size_t i = 0; i < variables.size() && i < kMaxVariables; ++i)
        e.reads[i] = StoredVariable(env, variables[i]->name->c_str(), nullptr);
    e.target = nullptr;
    if (const EquationElementItem* target = program.Target()) {
        const char* name = target->name->c_str();
        if (frame) {
            e.target = frame->parameters.FindItem(name, true);
            if (!e.target) e.target = frame->locals.FindItem(name, true);
        } else if (second) {
            e.target = second->FindItem(name, true);
        }
    }
    for (size_t i = 0; i < lists.size(); ++i) {
        e.lists[i] = lists[i];
        e.generations[i] = lists[i] ? lists[i]->Generation() : 0;
    }
    e.program = program.Id();
}

}  // namespace

// (Inline: every run of a program asks; only this file does.)
[[gnu::always_inline]] inline const ProgramSlots::Entry& ProgramSlots::Resolve(const NumberProgram& program,
                                                                                EvalEnvironment& env) {
    FunctionFrame* frame = env.TopFrame();
    const VariableList* second = frame ? &frame->parameters : env.GlobalsIfMade();
    const VariableList* third = frame ? &frame->locals : nullptr;
    const VariableList* fixed = env.Fixed();
    // The frame shifts the place: the calls of a recursive function keep an
    // entry per call record instead of taking each other's, and the
    // programs of one frame (a loop body) still take places in a row.
    const uint64_t shift =
        frame ? (uint64_t(reinterpret_cast<uintptr_t>(frame) >> 4) * 0x9E3779B97F4A7C15ull) >> 40 : 0;
    const size_t pair = (program.Id() + shift) % (kEntries / 2);
    auto valid = [&](const Entry& e) {
        auto same = [&e](size_t i, const VariableList* list) {
            return e.lists[i] == list && (!list || e.generations[i] == list->Generation());
        };
        return e.program == program.Id() && same(0, fixed) && same(1, second) && same(2, third);
    };
    Entry& first = entries_[2 * pair];
    if (valid(first)) return first;
    Entry& other = entries_[2 * pair + 1];
    if (valid(other)) return other;
    other = first;
    FillSlots(first, program, env, SlotLists{fixed, second, third});
    return first;
}

bool NumberProgram::VariablesHoldNumbers(EvalEnvironment& env) const {
    if (target_ || variableCount_ > kMaxVariables) return false;
    const ProgramSlots::Entry& slots = env.ProgramSlotTable().Resolve(*this, env);
    for (size_t i = 0; i < variableCount_; ++i)
        if (!NumberHeldIn(slots.reads[i])) return false;
    return true;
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

// a <code> b for any type with the six relations.
template <class T>
bool Compare(const T& a, const T& b, int32_t code) {
    switch (code) {
    case OpEqual: return a == b;
    case OpNotEqual: return a != b;
    case OpLess: return a < b;
    case OpLessEqual: return a <= b;
    case OpGreater: return a > b;
    default: return a >= b;
    }
}

// The comparison of two number values (XVariable's relations on numbers).
bool Relation(const XNumber& a, const XNumber& b, int32_t code) {
    if (NumberStopRequested()) return false;
    return Compare(a, b, code);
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

// Stores result for the leading "name = ...", as StoreResult does: into
// the item the slots found (the item SetVariable would find), else by name
// (a variable the assignment makes).
void StoreAssigned(EvalEnvironment& env, EquationItem& formula, const EquationElementItem* element,
                   XVariableItem* target, const XVariableItem& result) {
    if (!target) {
        formula.StoreResult(env, element, nullptr, OpAssign, result);
        return;
    }
    MaterializeBorrows();
    if (!env.StoringAllowed()) return;
    if (target != &result) *target = result;
}

// What CalcFunc of two operands notes before every operator. The library's
// line is only a label for the warnings of the kernels (their pool threads
// get it with their work): written, without a fence, only when it changes.
void NoteLine(EvalEnvironment& env, const EquationItem& formula) {
    if (g_pXFuncLib && g_pXFuncLib->currentFormulaLine.load(std::memory_order_relaxed) != formula.line)
        g_pXFuncLib->currentFormulaLine.store(formula.line, std::memory_order_relaxed);
    env.Errors().SetCurrentLine(formula.line);
}

// left <code> right for an operator of the general run: a new number.
// (Always inlined, as RunAssign is.)
[[gnu::always_inline]] inline XNumber* ApplyOperator(Value& left, Value& right, int32_t code) {
    XNumber* made;
    if (left.number->HasNoValue() || right.number->HasNoValue()) {
        // No value (a power without one) stays no value through
        // arithmetic and comparisons alike.
        made = new XNumber();
        made->SetNoValue();
    } else if (IsComparison(code)) {
        made = new XNumber();
        made->SetMachineInt(XNumber::SubInt, Relation(*left.number, *right.number, code) ? 1 : 0);
    } else {
        made = (left.Number().*ArithmeticOf(code))(right.Number());
    }
    return made;
}

// The general run's value, top, as its result item. (Always inlined.)
[[gnu::always_inline]] inline void HandOn(Value& top, std::unique_ptr<XVariableItem>& result) {
    if (top.owned) {
        result = ItemOf(top.owned);
        top.owned = nullptr;
    } else {
        // A value read in place is handed on as a copy (the evaluator's
        // operands are copies then).
        result = top.constant ? top.constant->ConstantItem() : std::make_unique<XVariableItem>(*top.item);
    }
}

// The leading assignment (the program's last step) of the value on top:
// stored as the evaluator stores it, *result the assignment's value.
// (Always inlined: a part of Run, apart only for its length.)
[[gnu::always_inline]] inline NumberProgram::Outcome RunAssign(EvalEnvironment& env, EquationItem& formula,
                                                              const NumberProgram& program, ProgramSlots& table,
                                                              const EquationElementItem* element, Value& top,
                                                              std::unique_ptr<XVariableItem>& result,
                                                              bool valueDropped) {
    if (env.HasErrors() || env.StopRequested()) return NumberProgram::Outcome::NoValue;
    std::unique_ptr<XVariableItem> r;
    if (top.owned && !top.owned->builtinConstant && !NumberStopRequested()) {
        // The evaluator assigns a copy of the value it made and drops
        // the value; the value itself is that copy's equal (no
        // constant mark, copied while no stop is asked).
        NoteLine(env, formula);
        if (valueDropped) {
            // Nobody reads the value: the number itself becomes the
            // variable's (what the copy would have been).
            XVariableItem* target = table.Resolve(program, env).target;
            if (target && target->kind == XVariableItem::KindValue && target->value &&
                target->value->kind == XVariable::KindNumber && target->value->number) {
                MaterializeBorrows();
                if (env.StoringAllowed()) target->value->number->AssignTaken(*top.owned);
                top.Release();
                result = env.TakeEmptyItem();
                return NumberProgram::Outcome::Value;
            }
        }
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
        } else if (top.constant && top.constant->value.Number()) {
            right = const_cast<XVariableItem*>(&view.emplace(*top.constant->value.Number()).Item());
        } else {
            right = const_cast<XVariableItem*>(top.constant ? top.constant->value.get() : top.item);
        }
        r.reset(formula.CalcFunc(env, nullptr, right, OpAssign));
    }
    if (!r) return NumberProgram::Outcome::NoValue;
    StoreAssigned(env, formula, element, table.Resolve(program, env).target, *r);
    result = std::move(r);
    return NumberProgram::Outcome::Value;
}

}  // namespace

NumberProgram::Outcome NumberProgram::Run(EvalEnvironment& env, EquationItem& formula,
                                          std::unique_ptr<XVariableItem>& result, bool valueDropped) const {
    // The trace lines of the evaluator are written by the evaluator only.
    // (TraceOn is the option OutputErrors, under which the number types
    // write trace lines too.)
    if (TraceOn() || StackExhausted()) return Outcome::Fallback;
    ProgramSlots& table = env.ProgramSlotTable();
    std::array<const XVariableItem*, kMaxVariables> read;
    XVariableItem* target = nullptr;  // as the entry found it before any step ran
    {
        const ProgramSlots::Entry& slots = table.Resolve(*this, env);
        for (size_t i = 0; i < variableCount_; ++i) {
            read[i] = NumberHeldIn(slots.reads[i]);
            if (!read[i]) return Outcome::Fallback;
        }
        target = slots.target;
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

    const std::span<const Step> steps = Steps();
    for (const Step& step : steps) {
        switch (step.kind) {
        case StepKind::Constant:
            if (step.code && env.StopRequested()) return Outcome::NoValue;
            stack[sp++] = Value{step.element->ConstantNumber(), nullptr, nullptr, step.element};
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
            NoteLine(env, formula);
            Value right = stack[--sp];
            Value left = stack[--sp];
            XNumber* made;
            // A running total, "s = s + a" on extreme numbers in a statement:
            // the sum goes into s's own number (and digit arrays) instead of
            // a new value handed to s. Everything the assignment would check
            // after the sum is checked before it; only a stop asked by
            // another thread meanwhile is seen at the next statement.
            if (step.code == OpPlus && valueDropped && target && left.item == target && !left.owned &&
                &step + 2 == steps.data() + steps.size() && steps.back().kind == StepKind::Assign &&
                left.number->CanAddInPlace(*right.number)) {
                MaterializeBorrows();
                if (env.StoringAllowed()) {
                    XNumber* sum = target->value->number;
                    made = sum->AddInPlace(*right.number);
                    right.Release();
                    if (!made) {
                        if (env.HasErrors() || env.StopRequested()) return Outcome::NoValue;
                        result = env.TakeEmptyItem();
                        return Outcome::Value;
                    }
                    stack[sp++] = Value{made, nullptr, made, nullptr};
                    break;
                }
            }
            made = ApplyOperator(left, right, step.code);
            left.Release();
            right.Release();
            stack[sp++] = Value{made, nullptr, made, nullptr};
            break;
        }
        case StepKind::Call: return Outcome::Fallback;  // programs of blocks hold no calls
        case StepKind::Assign:
            return RunAssign(env, formula, *this, table, step.element, stack[sp - 1], result, valueDropped);
        }
    }
    HandOn(stack[sp - 1], result);
    return Outcome::Value;
}

namespace {

// A register of the plain run: the value, and whether an operator made it
// (a value read in place, or its negation, keeps the other slots of the
// number it came from, which only the general path reproduces).
// (Left without initializers: the stack of registers is not cleared for
// every run.)
struct PlainRegister {
    PlainNumber value;
    bool made;
};

// The code the overflow rules take for an operator (the arithmetic's code
// truncated toward zero: the remainder's -0.5 is 0).
int RuleCode(int32_t code) {
    switch (code) {
    case OpPlus: return kOverflowOpAdd;
    case OpMinus: return kOverflowOpSubtract;
    case OpMultiply: return kOverflowOpMultiply;
    case OpDivide: return kOverflowOpDivide;
    default: return kOverflowOpRemainder;
    }
}

// Largest magnitude of the signed 32-bit class of the overflow rules (a
// symmetric range: INT32_MIN itself lies outside it).
constexpr int64_t kSigned32Limit = INT32_MAX;

// left op right for an arithmetic operator, as CalculateNumber computes two
// machine integers of subtype int or a double with either: false where the
// numeric values would take another way (the overflow rules fire while
// extreme numbers are on, an integer division or remainder by zero).
// (Inlined: it is the plain run's inner step.)
[[gnu::always_inline]] inline bool PlainArithmetic(PlainNumber& left, const PlainNumber& right, int32_t code,
                                                   bool extreme) {
    if (left.integer && right.integer) {
        const int64_t a = left.intValue;
        const int64_t b = right.intValue;
        int64_t v;
        switch (code) {
        case OpPlus: v = a + b; break;
        case OpMinus: v = a - b; break;
        case OpMultiply: v = a * b; break;
        case OpDivide:
            if (b == 0) return false;
            left.integer = false;
            left.doubleValue = double(a) / double(b);
            return true;
        default:  // OpModulo
            if (b == 0) return false;
            v = a % b;
            break;
        }
        // The rules fire only for a result beyond the symmetric range (and
        // not for every one: those left over go the general way too).
        if (extreme && (v > kSigned32Limit || v < -kSigned32Limit)) return false;
        left.intValue = int32_t(uint32_t(uint64_t(v)));  // the wrap-around of the int slot
        return true;
    }
    const double a = left.integer ? double(left.intValue) : left.doubleValue;
    const double b = right.integer ? double(right.intValue) : right.doubleValue;
    if (extreme && tv::overflow::DoubleRangeRule(a, b, RuleCode(code))) return false;
    double v;
    switch (code) {
    case OpPlus: v = a + b; break;
    case OpMinus: v = a - b; break;
    case OpMultiply: v = a * b; break;
    case OpDivide: v = a / b; break;
    default: v = std::fmod(a, b); break;
    }
    left.integer = false;
    left.doubleValue = v;
    return true;
}

// The comparison of two plain numbers (exact: an int is exact as a double;
// NaN is unordered, so only != holds).
// (Inlined as PlainArithmetic is.)
[[gnu::always_inline]] inline bool PlainRelation(const PlainNumber& left, const PlainNumber& right, int32_t code) {
    if (left.integer && right.integer) return Compare(left.intValue, right.intValue, code);
    const double a = left.integer ? double(left.intValue) : left.doubleValue;
    const double b = right.integer ? double(right.intValue) : right.doubleValue;
    return Compare(a, b, code);
}

// The negation of a plain number as XNumber::Negated gives it; false for
// the most negative int while extreme numbers are on (it widens).
bool PlainNegate(PlainNumber& n, bool extreme) {
    if (!n.integer) {
        n.doubleValue = -n.doubleValue;
        return true;
    }
    if (n.intValue == INT32_MIN) return !extreme;  // stays itself
    n.intValue = -n.intValue;
    return true;
}

}  // namespace

std::unique_ptr<XVariableItem> PlainNumberItem(const PlainNumber& value) {
    auto* made = new XNumber();
    if (value.integer)
        made->AssignPlainInt(value.intValue);
    else
        made->AssignPlainDouble(value.doubleValue);
    return ItemOf(made);
}

std::unique_ptr<XVariableItem> PlainNumberItem(EvalEnvironment& env, const PlainNumber& value) {
    std::unique_ptr<XVariableItem> item = TakeCleanSpareItem(env);
    if (!item) {
        // A number a spare item gave up for a text is a plain one: set as
        // a new one is.
        std::unique_ptr<XNumber> kept = env.TakeSpareNumber();
        item = ItemOf(kept ? kept.release() : new XNumber());
    }
    SetPlainNumber(*item, value);
    return item;
}

bool IsSpareTextItem(const XVariableItem& item) {
    auto any = [](auto... fields) { return ((uintptr_t(fields) != 0) | ...); };
    if (item.kind != XVariableItem::KindValue || !item.value ||
        any(item.secondValue, item.name, item.matrix, item.formula, item.coordMatrix, item.reservedText))
        return false;
    const XVariable& v = *item.value;
    // A text that strtok walks keeps its walk's id: such an item goes. So
    // does a long text, whose buffer a run would otherwise hold to its end.
    constexpr size_t kLongestKept = 256;
    return v.kind == XVariable::KindString && v.text && v.textLength <= kLongestKept &&
           !any(v.number, v.textWalk, v.object, v.subtype, v.name, v.undefined, v.sharedObject.get(),
                v.reservedWords[0], v.reservedWords[1], v.reservedWords[2]);
}

char* TakeTextItem(EvalEnvironment& env, size_t length, std::unique_ptr<XVariableItem>& item) {
    item = env.TakeSpareTextItem();
    if (!item) {
        item = TakeCleanSpareItem(env);
        if (item) {
            // Its number serves the next plain number item made anew.
            env.KeepSpareNumber(std::unique_ptr<XNumber>(item->value->number));
            item->value->number = nullptr;
        } else {
            item = std::make_unique<XVariableItem>();
            item->SetValue(new XVariable());
        }
    }
    XVariable& v = *item->value;
    // A text buffer holds its bytes and at least one zero byte: a kept one
    // takes the text and its two zero bytes where it holds as many.
    if (!v.text || v.textLength < length + 1) {
        char* made = new char[length + 2];
        delete[] v.text;
        v.text = made;
    }
    v.kind = XVariable::KindString;
    v.textLength = length;
    v.text[length] = '\0';
    v.text[length + 1] = '\0';
    v.textCompanion = 0;
    v.textWalk = 0;
    v.dateTime = 0;
    v.dateMicros = 0;
    return v.text;
}

bool IsPlainNumberItem(const XVariableItem& item) {
    PlainNumber plain;
    return ReadPlainNumberItem(item, plain);
}

bool ReadPlainNumberItem(const XVariableItem& item, PlainNumber& plain) {
    // (The fields that must all be empty are tested together: one branch.)
    auto any = [](auto... fields) { return ((uintptr_t(fields) != 0) | ...); };
    if (item.kind != XVariableItem::KindValue || !item.value ||
        any(item.secondValue, item.matrix, item.formula, item.coordMatrix, item.reservedText))
        return false;
    const XVariable& v = *item.value;
    if (v.kind != XVariable::KindNumber || !v.number ||
        any(v.text, v.textCompanion, v.object, v.subtype, v.name, v.undefined, v.sharedObject.get(), v.reservedWords[0],
            v.reservedWords[1], v.reservedWords[2]))
        return false;
    const XNumber& n = *v.number;
    return !n.builtinConstant && !n.reservedFlag && PlainOf(n, plain);
}

bool ReadExactPlainNumber(const XNumber& n, PlainNumber& plain) {
    if (n.builtinConstant || n.reservedFlag || n.extNumber || n.intFraction || n.extFraction) return false;
    // (The slots that must be zero are tested together: one branch.)
    auto any = [](auto... fields) { return ((fields != 0) | ...); };
    if (n.type == XNumber::TypeDouble) {
        if (any(n.subtype, n.intValue, n.uintValue, n.longValue, n.ulongValue, n.int64Value, n.uint64Value))
            return false;
        plain.integer = false;
        plain.doubleValue = n.doubleValue;
        return true;
    }
    if (n.type != XNumber::TypeInt || n.subtype != XNumber::SubInt ||
        any(n.uintValue, n.longValue, n.ulongValue, n.int64Value, n.uint64Value) || n.doubleValue != 0 ||
        std::signbit(n.doubleValue))
        return false;
    plain.integer = true;
    plain.intValue = n.intValue;
    return true;
}

bool ReadExactPlainNumberItem(const XVariableItem& item, PlainNumber& plain) {
    PlainNumber read;
    if (!ReadPlainNumberItem(item, read) || !ReadExactPlainNumber(*item.value->number, read)) return false;
    plain = read;
    return true;
}

std::unique_ptr<XVariableItem> TakeCleanSpareItem(EvalEnvironment& env) {
    std::unique_ptr<XVariableItem> item = env.TakeSpareItem();
    if (!item) return nullptr;
    // A spare item is a plain number item (IsPlainNumberItem), named or not.
    item->SetName(nullptr);
    XVariable& v = *item->value;
    v.dateTime = 0;
    v.dateMicros = 0;
    v.textWalk = 0;
    return item;
}

void SetPlainNumber(XVariableItem& item, const PlainNumber& value) {
    if (value.integer)
        item.value->number->AssignPlainInt(value.intValue);
    else
        item.value->number->AssignPlainDouble(value.doubleValue);
}

bool PlainOperation(EvalEnvironment& env, const EquationItem& formula, const XVariableItem& left,
                    const XVariableItem& right, int32_t code, PlainNumber& value) {
    if (!IsComparison(code) && code != OpPlus && code != OpMinus && code != OpMultiply && code != OpDivide &&
        code != OpModulo)
        return false;
    const XVariableItem* a = NumberHeldIn(&left);
    const XVariableItem* b = NumberHeldIn(&right);
    if (!a || !b) return false;
    // The conditions of the plain run (RunPlain).
    if (!NumberProgram::PlainRunAllowed(env) || StackExhausted()) return false;
    const NumberOptions& options = NumberOptionsInForce();
    const bool extreme = options.EnableExtNumber;
    if (extreme && options.UseMaxLimit && options.LimitMaxNumber) return false;
    PlainNumber x;
    PlainNumber y;
    if (!PlainOf(*a->value->number, x) || !PlainOf(*b->value->number, y)) return false;
    if (IsComparison(code)) {
        const bool holds = PlainRelation(x, y, code);
        x.integer = true;
        x.intValue = holds ? 1 : 0;
    } else if (!PlainArithmetic(x, y, code, extreme)) {
        return false;
    }
    NoteLine(env, formula);
    value = x;
    return true;
}

bool NumberProgram::PlainRunAllowed(const EvalEnvironment& env) {
    return !TraceOn() && !ExtSettingsInForce().OutputErrors && env.Errors().ErrorCount() == 0 &&
           !env.StopRequested() && !NumberStopRequested();
}

bool NumberProgram::RunPlain(EvalEnvironment& env, EquationItem& formula, PlainNumber& value) const {
    if (!Plain() || !PlainRunAllowed(env)) return false;
    return RunPlainSteps(env, formula, value);
}

NumberProgram::RunningTotal NumberProgram::RunRunningTotalChecked(EvalEnvironment& env, EquationItem& formula) const {
    // The target's check, the two reads, the sum, the assignment (the checks
    // between steps are those the caller made).
    const std::span<const Step> steps = Steps();
    if (steps.size() != 5 || steps[0].kind != StepKind::Group || steps[1].kind != StepKind::Variable ||
        steps[2].kind != StepKind::Variable || steps[3].kind != StepKind::Operator || steps[3].code != OpPlus ||
        steps[4].kind != StepKind::Assign)
        return RunningTotal::NotRun;
    if (StackExhausted()) return RunningTotal::NotRun;
    const ProgramSlots::Entry& slots = env.ProgramSlotTable().Resolve(*this, env);
    XVariableItem* target = slots.target;
    const XVariableItem* left = NumberHeldIn(slots.reads[static_cast<size_t>(steps[1].variable)]);
    const XVariableItem* right = NumberHeldIn(slots.reads[static_cast<size_t>(steps[2].variable)]);
    if (!target || left != target || !right) return RunningTotal::NotRun;
    XNumber& sum = *target->value->number;
    const XNumber& step = *right->value->number;
    if (!sum.AddStaysInPlace(step)) return RunningTotal::NotRun;
    // Run's effects before the sum is stored, in its order where it shows.
    NoteLine(env, formula);
    MaterializeBorrows();
    if (!env.StoringAllowed()) return RunningTotal::NotRun;
    std::unique_ptr<XNumber> made(sum.AddInPlace(step));
    if (!made) return RunningTotal::Quiet;
    // The kernel gave no number (a stop came): the assignment's checks, as
    // the general path makes them after an operator.
    if (!env.HasErrors() && !env.StopRequested() && !NumberStopRequested() && env.StoringAllowed())
        sum.AssignTaken(*made);
    return RunningTotal::Ran;
}

bool NumberProgram::RunPlainChecked(EvalEnvironment& env, EquationItem& formula, PlainNumber& value) const {
    return Plain() && RunPlainSteps(env, formula, value);
}

// (Flattened: the helpers of the inner loop, the overflow rules among them,
// are inlined into it.)
[[gnu::flatten]] bool NumberProgram::RunPlainSteps(EvalEnvironment& env, EquationItem& formula,
                                                   PlainNumber& value) const {
    // Every check the general path makes between steps is made once, before
    // the first step (PlainRunAllowed): no step of the plain run can raise an
    // error or a stop itself, and a request another thread makes while it
    // runs is seen by the next check, as if it had come just after.
    if (StackExhausted()) return false;
    const NumberOptions& options = NumberOptionsInForce();
    const bool extreme = options.EnableExtNumber;
    // The upper limit replaces operands above it: the general path.
    if (extreme && options.UseMaxLimit && options.LimitMaxNumber) return false;
    const ProgramSlots::Entry& slots = env.ProgramSlotTable().Resolve(*this, env);

    // The value of a variable read; false when it is not a plain number.
    auto read = [&slots](int32_t variable, PlainNumber& out) {
        const XVariableItem* item = NumberHeldIn(slots.reads[static_cast<size_t>(variable)]);
        return item && PlainOf(*item->value->number, out);
    };
    // top = top <code> right.
    auto apply = [extreme](PlainRegister& top, const PlainNumber& right, int32_t code) {
        if (IsComparison(code)) {
            const bool holds = PlainRelation(top.value, right, code);
            top.value.integer = true;
            top.value.intValue = holds ? 1 : 0;
        } else if (!PlainArithmetic(top.value, right, code, extreme)) {
            return false;
        }
        top.made = true;
        return true;
    };
    using Kind = PlainOp::Kind;
    PlainRegister stack[kMaxStack];
    int32_t sp = 0;
    for (const PlainOp& op : PlainOps()) {
        switch (op.kind) {
        case Kind::PushConstant: stack[sp++] = PlainRegister{op.constant, false}; break;
        case Kind::PushVariable: {
            PlainRegister& r = stack[sp++];
            r.made = false;
            if (!read(op.variable, r.value)) return false;
            break;
        }
        case Kind::WithConstant:
            if (!apply(stack[sp - 1], op.constant, op.code)) return false;
            break;
        case Kind::WithVariable: {
            PlainNumber right{};
            if (!read(op.variable, right) || !apply(stack[sp - 1], right, op.code)) return false;
            break;
        }
        case Kind::WithTop: {
            --sp;
            if (!apply(stack[sp - 1], stack[sp].value, op.code)) return false;
            break;
        }
        case Kind::Compound:
            --sp;
            if (stack[sp].value.IsTrue() && !apply(stack[sp - 1], stack[sp].value, op.code)) return false;
            break;
        case Kind::Negate:
            if (!PlainNegate(stack[sp - 1].value, extreme)) return false;
            break;
        case Kind::Call: return false;  // programs of blocks hold no calls
        }
    }
    // Only an operator makes a value: a value read in place goes the
    // general way (see PlainRegister).
    const PlainRegister& top = stack[sp - 1];
    if (!top.made) return false;
    if (target_ && env.StoringAllowed()) {
        // The store of the general path (StoreAssigned into a number of a
        // number variable: a copy of a fresh number): only the number
        // changes; a variable to make or of another kind goes that way.
        XVariableItem* target = slots.target;
        if (!target || target->kind != XVariableItem::KindValue || !target->value ||
            target->value->kind != XVariable::KindNumber || !target->value->number)
            return false;
        MaterializeBorrows();
        NoteLine(env, formula);
        if (top.value.integer)
            target->value->number->AssignPlainInt(top.value.intValue);
        else
            target->value->number->AssignPlainDouble(top.value.doubleValue);
        value = top.value;
        return true;
    }
    NoteLine(env, formula);
    value = top.value;
    return true;
}

void NumberProgram::NoteKernelLine(const EquationItem& formula) {
    if (g_pXFuncLib && g_pXFuncLib->currentFormulaLine.load(std::memory_order_relaxed) != formula.line)
        g_pXFuncLib->currentFormulaLine.store(formula.line, std::memory_order_relaxed);
}

bool NumberProgram::PlainCallOptions(bool* extreme) {
    const NumberOptions& options = NumberOptionsInForce();
    *extreme = options.EnableExtNumber;
    return !(options.EnableExtNumber && options.UseMaxLimit && options.LimitMaxNumber);
}

// (Flattened as RunPlainSteps is.)
[[gnu::flatten]] bool NumberProgram::RunCalls(const PlainNumber* parameters, bool extreme, CallSiteRunner runCallSite,
                                              void* context, const EquationItem* formula,
                                              const EquationItem*& lastOperator, PlainNumber& value) const {
    // The parameters hold numbers made fresh for their call (a plain
    // argument), so a value read in place is its copy's equal here.
    auto apply = [extreme, formula, &lastOperator](PlainNumber& top, const PlainNumber& right, int32_t code) {
        lastOperator = formula;
        if (IsComparison(code)) {
            const bool holds = PlainRelation(top, right, code);
            top.integer = true;
            top.intValue = holds ? 1 : 0;
            return true;
        }
        return PlainArithmetic(top, right, code, extreme);
    };
    using Kind = PlainOp::Kind;
    PlainNumber stack[kMaxCallStack];
    int32_t sp = 0;
    for (const PlainOp& op : PlainOps()) {
        switch (op.kind) {
        case Kind::PushConstant: stack[sp++] = op.constant; break;
        case Kind::PushVariable: stack[sp++] = parameters[op.variable]; break;
        case Kind::WithConstant:
            if (!apply(stack[sp - 1], op.constant, op.code)) return false;
            break;
        case Kind::WithVariable:
            if (!apply(stack[sp - 1], parameters[op.variable], op.code)) return false;
            break;
        case Kind::WithTop:
            --sp;
            if (!apply(stack[sp - 1], stack[sp], op.code)) return false;
            break;
        case Kind::Compound:
            --sp;
            if (stack[sp].IsTrue() && !apply(stack[sp - 1], stack[sp], op.code)) return false;
            break;
        case Kind::Negate:
            if (!PlainNegate(stack[sp - 1], extreme)) return false;
            break;
        case Kind::Call: {
            sp -= op.code;
            PlainNumber result;
            if (!runCallSite(context, op.variable, stack + sp, result)) return false;
            stack[sp++] = result;
            break;
        }
        }
    }
    value = stack[sp - 1];
    return true;
}

}  // namespace tv::script
