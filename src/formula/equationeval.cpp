// Formula evaluation: the value of a loaded formula against the variables
// of its evaluation environment.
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

void AppendShownText(std::string& out, std::string_view text) {
    for (size_t zero = text.find('\0'); zero != std::string_view::npos; zero = text.find('\0')) {
        out.append(text.substr(0, zero)).append(kShownZeroByte);
        text.remove_prefix(zero + 1);
    }
    out.append(text);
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
    auto valid = [&](const NameSlots::Entry& e) {
        bool same = e.name == name;
        for (size_t i = 0; same && i < lists.size(); ++i)
            same = e.lists[i] == lists[i] && (!lists[i] || e.generations[i] == lists[i]->Generation());
        return same;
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
        e.name = name;
        found = &e;
    }
    if (builtinName) *builtinName = found->builtinName;
    if (table) *table = found->item ? const_cast<VariableList*>(found->lists[found->table]) : nullptr;
    return found->item;
}

const XVariableItem* BorrowableVariable(EvalEnvironment& env, const EquationElementItem& element) {
    if (!element.name.OfVariable()) return nullptr;
    // The library constants and the colours come first and are made anew.
    bool builtinName = false;
    const XVariableItem* item = StoredVariableOf(env, element, &builtinName);
    return builtinName ? nullptr : NumberHeldIn(item);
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

}  // namespace

int32_t tv::script::OperatorRank(int32_t code) { return BinaryRank(code); }

namespace {

bool IsRightGrouping(int32_t code) { return code == OpAssign || (code >= OpAddAssign && code <= OpPowAssign); }

bool IsCompound(int32_t code) { return code >= OpAddAssign && code <= OpPowAssign; }

// Arithmetic (+ - * / % ^ and their compound forms) between numbers where
// one of them holds no number.
bool NoNumberArithmetic(const XVariableItem* a, const XVariableItem* b, int32_t code) {
    const bool arithmetic = (code >= OpPlus && code <= OpPower) || IsCompound(code);
    if (!arithmetic || !a || !b || (!a->HoldsNoNumber() && !b->HoldsNoNumber())) return false;
    auto number = [](const XVariableItem& i) {
        return i.kind == XVariableItem::KindValue && i.value && i.value->kind == XVariable::KindNumber;
    };
    return number(*a) && number(*b);
}

std::unique_ptr<XVariableItem> NoNumberItem() {
    auto none = std::make_unique<XVariableItem>();
    none->value = new XVariable();
    return none;
}


struct Operand;
thread_local Operand* t_newestBorrow = nullptr;

// One operand on its way through the reduction: its value (null: none),
// the element it is when it is a lone variable or array element (the
// target of an assignment), and a sign still to apply after a power.
//
// A variable holding a number is read in place (borrowed), not copied: the
// operators only read their operands. Before anything that could change a
// variable runs (a store, a call), every pending borrow of the thread is
// turned into a copy (MaterializeBorrows), so an operand keeps the value it
// had when it was read, exactly as a copy made at that moment would.
//
// A text (a text constant, or a variable holding a text) is read in place
// too, but only the join of two texts uses it as it stands: every other
// operator gets a copy first (ForOperator), as some change an operand they
// are given (a comparison with no number marks its left operand).
struct Operand {
    std::unique_ptr<XVariableItem> value;
    // A stored variable read in place, or a constant of the formula (which
    // nothing changes: it is never on the list of pending borrows).
    const XVariableItem* borrowed = nullptr;
    const EquationElementItem* target = nullptr;
    // With a cell as target: the indexes its read evaluated, for the store.
    std::optional<CellIndexes> cell;
    bool negate = false;
    bool textInPlace = false;  // borrowed is a text: see ForOperator
    Operand* newer = nullptr;  // the thread's list of pending borrows
    Operand* older = nullptr;

    Operand() = default;
    Operand(const Operand&) = delete;
    Operand& operator=(const Operand&) = delete;
    ~Operand() { Unlink(); }

    // The operand's value (owned or borrowed); null when it has none.
    XVariableItem* Get() const { return borrowed ? const_cast<XVariableItem*>(borrowed) : value.get(); }
    void Own(std::unique_ptr<XVariableItem> v) {
        Unlink();
        borrowed = nullptr;
        textInPlace = false;
        value = std::move(v);
    }
    void Borrow(const XVariableItem* item);
    // A text constant of the formula read in place.
    void BorrowConstantText(const XVariableItem* item) {
        Unlink();
        value.reset();
        borrowed = item;
        textInPlace = true;
    }
    // A text read in place becomes a copy: what every operator but the
    // join of two texts is given.
    void ForOperator() {
        if (textInPlace) Materialize();
    }
    // The value as an owned item (a copy of a borrowed one).
    std::unique_ptr<XVariableItem> Take() {
        if (borrowed) Materialize();
        return std::move(value);
    }
    // Takes over other's value, borrowed or owned.
    void MoveFrom(Operand& other) {
        if (other.borrowed) {
            const bool linked = other.Linked();
            const bool text = other.textInPlace;
            if (linked)
                Borrow(other.borrowed);
            else
                BorrowConstantText(other.borrowed);
            textInPlace = text;
            other.Unlink();
            other.borrowed = nullptr;
            other.textInPlace = false;
        } else {
            Own(std::move(other.value));
        }
    }
    void Materialize() {
        if (!borrowed) return;
        value = std::make_unique<XVariableItem>(*borrowed);
        borrowed = nullptr;
        textInPlace = false;
        Unlink();
    }
    // An owned item of a plain number that the operand is done with is
    // kept for the next such item the run makes (EvalEnvironment's spare
    // items) rather than released.
    void KeepPlainItem(EvalEnvironment& env) {
        if (!borrowed && value && (IsPlainNumberItem(*value) || MadeSpareZero(*value)))
            env.KeepSpareItem(std::move(value));
    }
    // On the thread's list of pending borrows.
    bool Linked() const { return newer || older || t_newestBorrow == this; }
    // The value read is done with (an operator has used it): a reading in
    // place is let go without a copy.
    void Done() {
        Unlink();
        borrowed = nullptr;
        textInPlace = false;
        value.reset();
    }

private:
    void Unlink();
};

const CellIndexes* CellOf(const Operand& o) { return o.cell ? &*o.cell : nullptr; }

void Operand::Borrow(const XVariableItem* item) {
    Unlink();
    value.reset();
    borrowed = item;
    textInPlace = false;
    older = t_newestBorrow;
    if (older) older->newer = this;
    t_newestBorrow = this;
}

}  // namespace

void tv::script::MaterializeBorrows() {
    while (t_newestBorrow) t_newestBorrow->Materialize();
}

namespace {

void Operand::Unlink() {
    if (!borrowed && !newer && !older && t_newestBorrow != this) return;
    if (newer) newer->older = older;
    if (older) older->newer = newer;
    if (t_newestBorrow == this) t_newestBorrow = older;
    newer = older = nullptr;
}

class Reducer {
public:
    // valueDropped: the caller never reads the list's value (a statement).
    Reducer(EvalEnvironment& env, EquationItem& formula, const ElementList& list, bool valueDropped = false)
        : env_(env), f_(formula), list_(list), valueDropped_(valueDropped) {}

    // The value of the list; null when it has none.
    std::unique_ptr<XVariableItem> Run() {
        bool anyOperator = false;
        for (const auto& e : list_)
            if (IsOperator(*e)) anyOperator = true;
        if (!anyOperator && list_.size() >= 2) return std::make_unique<XVariableItem>();
        Operand result;
        if (!Expression(0, result)) return nullptr;
        if (pos_ != list_.size()) return nullptr;  // operands without an operator between them
        return result.Take();
    }

private:
    const EquationElementItem* Peek() const { return pos_ < list_.size() ? list_[pos_] : nullptr; }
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
        ++depth_;
        const bool done = ExpressionAt(minRank, out);
        --depth_;
        return done;
    }

    bool ExpressionAt(int32_t minRank, Operand& out) {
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
            // The last operator of the outermost level makes the list's value.
            lastDropped_ = valueDropped_ && depth_ == 1 && pos_ == list_.size();
            if (!Apply(out, right, code)) return false;
            right.KeepPlainItem(env_);
        }
    }

    // Prefix operators, then a power.
    bool Unary(Operand& out) {
        if (StackExhausted()) {
            env_.ReportStackFull();
            return false;
        }
        if (pendingNegate_) {
            pendingNegate_ = false;
            Operand operand;
            if (!Unary(operand)) return false;
            if (!operand.Get() || Blocked(env_)) return false;
            out.Own(Negate(env_, operand.Take()));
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
            if (!operand.Get() || Blocked(env_)) return false;
            if (code == OpDecrement)
                out.Own(Negate(env_, Negate(env_, operand.Take())));
            else
                out.MoveFrom(operand);
            out.target = nullptr;
            return true;
        }
        if (code == OpMinus || code == OpPlus || code == OpNot || code == OpIncrement || code == OpDecrement) {
            ++pos_;
            Operand operand;
            if (!Unary(operand)) return false;
            if (!operand.Get() || Blocked(env_)) return false;
            if (code == OpPlus) {
                out.MoveFrom(operand);
            } else if (code == OpMinus) {
                out.Own(Negate(env_, operand.Take()));
            } else {
                operand.ForOperator();
                out.Own(std::unique_ptr<XVariableItem>(f_.CalcFunc(env_, nullptr, operand.Get(), code)));
                if (!out.value) return false;
                if (code != OpNot) {
                    // Only other readings in place need their copies before the store.
                    operand.Done();
                    f_.StoreResult(env_, nullptr, operand.target, code, *out.value, CellOf(operand));
                }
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
                if (!out.Get()) return false;
                out.Own(Negate(env_, out.Take()));
                out.negate = false;
                out.target = nullptr;
            }
            return true;
        }
        ++pos_;
        Operand exponent;
        if (!Unary(exponent)) return false;
        if (!out.Get() || !exponent.Get() || Blocked(env_)) return false;
        out.ForOperator();
        exponent.ForOperator();
        std::unique_ptr<XVariableItem> r(NoNumberArithmetic(out.Get(), exponent.Get(), OpPower)
                                             ? NoNumberItem().release()
                                             : f_.CalcFunc(env_, out.Get(), exponent.Get(), OpPower));
        if (!r) return false;
        if (out.negate) r = Negate(env_, std::move(r));
        out.Own(std::move(r));
        out.negate = false;
        out.target = nullptr;
        return true;
    }

    bool Postfix(Operand& out) {
        if (!Primary(out)) return false;
        while ((PeekCode() == OpIncrement || PeekCode() == OpDecrement) && !IsDoubledSign(PeekCode()) && out.target) {
            const int32_t code = PeekCode();
            ++pos_;
            if (!out.Get() || Blocked(env_)) return false;
            out.ForOperator();
            std::unique_ptr<XVariableItem> r(f_.CalcFunc(env_, out.Get(), nullptr, code));
            if (!r) return false;
            out.Done();  // only other readings in place need their copies before the store
            f_.StoreResult(env_, out.target, nullptr, code, *r, CellOf(out));
            out.Own(std::move(r));
            out.target = nullptr;
        }
        return true;
    }

    bool Primary(Operand& out) {
        const EquationElementItem* e = Peek();
        if (!e || e->kind == EquationElementItem::KindOperator) return false;
        // Reading a variable copies its value, which may be a huge formula:
        // after a stop nothing more is read.
        if (env_.StopRequested()) return false;
        ++pos_;
        if (const XVariableItem* stored = e->kind == EquationElementItem::KindVariable ? BorrowableVariable(env_, *e) : nullptr) {
            out.Borrow(stored);
        } else if (const XVariableItem* text = TextInPlace(*e)) {
            if (e->kind == EquationElementItem::KindConstant) {
                out.BorrowConstantText(text);
            } else {
                out.Borrow(text);
                out.textInPlace = true;
            }
        } else {
            out.Own(RawElementValue(env_, f_, *e, e->kind == EquationElementItem::KindArrayElement ? &out.cell.emplace() : nullptr));
        }
        out.negate = e->negatedName != 0;
        if (e->kind == EquationElementItem::KindVariable || e->kind == EquationElementItem::KindArrayElement)
            out.target = out.negate ? nullptr : e;
        // A sign the loader folded into a constant belongs before a power.
        if (e->kind == EquationElementItem::KindConstant && PeekCode() == OpPower &&
            IsNegativeNumberItem(out.Get())) {
            out.Own(Negate(env_, out.Take()));
            out.negate = !out.negate;
        }
        return true;
    }

    bool Apply(Operand& left, Operand& right, int32_t code) {
        if (Blocked(env_)) return false;
        if (!right.Get()) return false;
        if (!left.Get() && code != OpAssign) return false;
        if (code == OpPlus) {
            switch (JoinTexts(left, right)) {
            case Join::Joined: return true;
            case Join::Refused: return false;
            case Join::NotTexts: break;
            }
        }
        if (code == OpAssign && lastDropped_ && left.target &&
            left.target->kind == EquationElementItem::KindVariable && !TraceOn()) {
            // The value goes to the variable and nowhere else: the
            // variable takes what the right operand holds over.
            NoteOperatorLine();
            std::unique_ptr<XVariableItem> assigned = right.Take();
            // A copy of a variable being walked by strtok walks from the start.
            StartWalksAnew(*assigned);
            // The variable's value read before is not needed: no copy of it.
            left.Done();
            f_.StoreAssignedTaken(env_, *left.target, *assigned, CellOf(left));
            // What the variable gave up for a plain number serves the next
            // value of the run.
            if (IsPlainNumberItem(*assigned)) env_.KeepSpareItem(std::move(assigned));
            left.Own(env_.TakeEmptyItem());
            left.target = nullptr;
            left.negate = false;
            return true;
        }
        if (NoNumberArithmetic(left.Get(), right.Get(), code)) {
            // A number that a function could not give (its warning told
            // why) stays no number through arithmetic: 2 * ln(-1) is no
            // value, not 0.
            std::unique_ptr<XVariableItem> none = NoNumberItem();
            if (IsCompound(code)) f_.StoreResult(env_, left.target, right.target, code, *none, CellOf(left));
            left.Own(std::move(none));
            left.target = nullptr;
            left.negate = false;
            return true;
        }
        // Two plain numbers (a sum of two calls' results): computed as the
        // plain run of a number program computes them, into an operand's
        // own item where one holds nothing else (the new item's equal once
        // its name is gone).
        PlainNumber plain;
        if (code != OpAssign && !IsCompound(code) && PlainOperation(env_, f_, *left.Get(), *right.Get(), code, plain)) {
            auto reusable = [](const Operand& o) { return !o.borrowed && o.value && IsPlainNumberItem(*o.value); };
            bool leftReusable = reusable(left);
            const bool rightReusable = reusable(right);
            bool keepRight = false;
            if (!leftReusable) {
                if (rightReusable) left.Own(std::move(right.value));
                leftReusable = rightReusable;
            } else if (rightReusable) {
                // Of two such items an unnamed one takes the result and a
                // named one is kept (a returned parameter's item, which the
                // next return names the same): no name is dropped and made
                // anew.
                if (left.value->name && !right.value->name) std::swap(left.value, right.value);
                keepRight = true;
            }
            if (leftReusable) {
                // A name dropped is kept for the next returned parameter of
                // that name (see TakeFrameVariable).
                if (keepRight && left.value->name) {
                    env_.KeepSpareName(std::unique_ptr<char[]>(left.value->name));
                    left.value->name = nullptr;
                }
                left.value->SetName(nullptr);
                SetPlainNumber(*left.value, plain);
            } else {
                left.Own(PlainNumberItem(plain));
            }
            // The other operand's own item is kept for the next parameter.
            if (keepRight) env_.KeepSpareItem(std::move(right.value));
            left.target = nullptr;
            left.negate = false;
            return true;
        }
        if (NumbersCombined(left, right, code)) return true;
        left.ForOperator();
        right.ForOperator();
        std::unique_ptr<XVariableItem> r(f_.CalcFunc(env_, left.Get(), right.Get(), code));
        if (!r) return false;
        if (code == OpAssign || IsCompound(code)) {
            // The operands are done with: only other readings in place need
            // their copies before the store.
            left.Done();
            right.Done();
            f_.StoreResult(env_, left.target, right.target, code, *r, CellOf(left));
        }
        left.KeepPlainItem(env_);
        left.Own(std::move(r));
        left.target = nullptr;
        left.negate = false;
        return true;
    }

    // What CalcFunc notes of every operator it applies.
    void NoteOperatorLine() {
        if (g_pXFuncLib) g_pXFuncLib->currentFormulaLine = f_.line;
        env_.Errors().SetCurrentLine(f_.line);
    }

    // A text that element reads and that may be read in place (see
    // Operand): a text constant, or a variable holding a text (not a
    // library constant or colour, which are made at every reading); null
    // otherwise.
    const XVariableItem* TextInPlace(const EquationElementItem& e) const {
        // The read of an element writes its trace lines.
        if (TraceOn()) return nullptr;
        const XVariableItem* item = nullptr;
        if (e.kind == EquationElementItem::KindConstant) {
            item = e.value.get();
        } else if (e.kind == EquationElementItem::KindVariable && e.name.OfVariable() && !e.negatedName) {
            bool builtinName = false;
            item = StoredVariableOf(env_, e, &builtinName);
            if (builtinName) return nullptr;
        }
        if (!item || item->kind != XVariableItem::KindValue || !item->value ||
            item->value->kind != XVariable::KindString || !item->value->text)
            return nullptr;
        return item;
    }

    // "+" of two texts (each a value item holding a text), as CalcFunc
    // makes it: a new value item holding the joined text and nothing else,
    // built in an operand's own item where that holds a text and nothing
    // else (no copy of either text, no item made). NotTexts: another pair
    // (CalcFunc computes it); Refused: the joined text passes the memory
    // setting (the run error is added, as CalcFunc adds it).
    enum class Join { NotTexts, Joined, Refused };
    Join JoinTexts(Operand& left, Operand& right) {
        const XVariableItem* a = left.Get();
        const XVariableItem* b = right.Get();
        auto text = [](const XVariableItem* item) -> const XVariable* {
            if (item->kind != XVariableItem::KindValue || !item->value || item->value->kind != XVariable::KindString ||
                !item->value->text)
                return nullptr;
            return item->value;
        };
        const XVariable* first = text(a);
        const XVariable* second = first ? text(b) : nullptr;
        if (!second || TraceOn()) return Join::NotTexts;
        NoteOperatorLine();
        // Every byte of both texts (a text may hold zero bytes).
        const size_t firstLength = first->textLength;
        const size_t secondLength = second->textLength;
        if (!WithinValueMemoryLimit(env_, uint64_t(firstLength) + secondLength)) return Join::Refused;
        std::unique_ptr<char[]> joined(new char[firstLength + secondLength + 1]);
        std::memcpy(joined.get(), first->text, firstLength);
        std::memcpy(joined.get() + firstLength, second->text, secondLength + 1);
        std::unique_ptr<XVariableItem> result = FreshValueItem(left, right);
        XVariable& v = *result->value;
        delete v.number;
        v.number = nullptr;
        v.TakeText(joined.release(), firstLength + secondLength);
        left.Own(std::move(result));
        left.target = nullptr;
        left.negate = false;
        return Join::Joined;
    }

    // A value item as a new one is, to take an operator's result: an
    // operand's own item where it holds a value and nothing of the kinds
    // an operator's result cannot have (what the item and its value held
    // besides, names included, is let go as a new item would not have it),
    // else a new one. Its value's number and text are the caller's to set.
    static std::unique_ptr<XVariableItem> FreshValueItem(Operand& left, Operand& right) {
        auto reusable = [](const Operand& o) {
            if (o.borrowed || !o.value) return false;
            const XVariableItem& i = *o.value;
            if (i.kind != XVariableItem::KindValue || !i.value || i.secondValue || i.matrix || i.formula ||
                i.coordMatrix || i.reservedText)
                return false;
            const XVariable& v = *i.value;
            return !v.object && !v.sharedObject && v.subtype == XVariable::ObjNone && !v.undefined &&
                   !v.reservedWords[0] && !v.reservedWords[1] && !v.reservedWords[2];
        };
        std::unique_ptr<XVariableItem> result;
        if (reusable(left)) {
            result = std::move(left.value);
        } else if (reusable(right)) {
            result = std::move(right.value);
        } else {
            result = std::make_unique<XVariableItem>();
            result->value = new XVariable();
            return result;
        }
        XVariable& v = *result->value;
        v.kind = XVariable::KindNumber;
        delete[] v.text;
        v.text = nullptr;
        v.textLength = 0;
        v.textCompanion = 0;
        v.textWalk = 0;
        v.dateTime = 0;
        v.dateMicros = 0;
        delete[] v.name;
        v.name = nullptr;
        delete[] result->name;
        result->name = nullptr;
        return result;
    }

    // left op right of two numbers (value items holding a number each, of
    // any kind the plain run does not take) for +, -, *, / and %, as
    // CalcFunc makes it: a value item holding the number the numbers'
    // operator makes (none for a result without a value), in an operand's
    // own item where it can take it (FreshValueItem). False, with nothing
    // changed, for any other pair or operator.
    bool NumbersCombined(Operand& left, Operand& right, int32_t code) {
        XNumber* (XNumber::*op)(XNumber&) = nullptr;
        switch (code) {
        case OpPlus: op = &XNumber::operator+; break;
        case OpMinus: op = &XNumber::operator-; break;
        case OpMultiply: op = &XNumber::operator*; break;
        case OpDivide: op = &XNumber::operator/; break;
        case OpModulo: op = &XNumber::operator%; break;
        default: return false;
        }
        auto number = [](XVariableItem* i) -> XNumber* {
            return i->kind == XVariableItem::KindValue && i->value && i->value->kind == XVariable::KindNumber
                       ? i->value->number
                       : nullptr;
        };
        XNumber* x = number(left.Get());
        XNumber* y = x ? number(right.Get()) : nullptr;
        // (The operators of the values write trace lines.)
        if (!y || TraceOn() || ExtSettingsInForce().OutputErrors) return false;
        if (MachineIntegersCombined(left, right, *x, *y, code)) return true;
        NoteOperatorLine();
        std::unique_ptr<XNumber> made((x->*op)(*y));
        if (made && made->HasNoValue()) made.reset();
        std::unique_ptr<XVariableItem> result = FreshValueItem(left, right);
        XVariable& v = *result->value;
        delete v.number;
        v.number = made.release();
        left.Own(std::move(result));
        left.target = nullptr;
        left.negate = false;
        return true;
    }

    // Two machine integers of any subtypes whose operator the overflow rules
    // let pass: the number the operator would make, written into the item
    // FreshValueItem gives without a number made and freed for it.
    bool MachineIntegersCombined(Operand& left, Operand& right, const XNumber& x, const XNumber& y, int32_t code) {
        if (x.type != XNumber::TypeInt || y.type != XNumber::TypeInt || NumberStopRequested()) return false;
        const double numberCode = code == OpPlus       ? kOpAdd
                                  : code == OpMinus    ? kOpSubtract
                                  : code == OpMultiply ? kOpMultiply
                                  : code == OpDivide   ? kOpDivide
                                                       : kOpRemainder;
        NoteOperatorLine();
        XNumber made;
        if (!XNumber::MachineIntegerOperation(made, x, y, numberCode)) return false;
        std::unique_ptr<XVariableItem> result = FreshValueItem(left, right);
        XVariable& v = *result->value;
        if (!v.number) v.number = new XNumber();
        v.number->AssignTaken(made);
        left.Own(std::move(result));
        left.target = nullptr;
        left.negate = false;
        return true;
    }

    EvalEnvironment& env_;
    EquationItem& f_;
    const ElementList& list_;
    size_t pos_ = 0;
    bool pendingNegate_ = false;  // a doubled sign's minus for the next operand
    const bool valueDropped_;
    int32_t depth_ = 0;         // Expression calls under way
    bool lastDropped_ = false;  // the operator being applied makes the dropped value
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
    std::unique_ptr<XVariableItem> r = Reducer(env, *this, list, valueDropped).Run();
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
