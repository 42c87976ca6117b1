// The reduction of an element list to its value (ReduceList).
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

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>

#include "formula/equationeval_internal.h"
#include "formula/equationitem.h"
#include "formula/executiontypes.h"
#include "formula/numberprogram.h"
#include "formula/runtrace.h"
#include "funclib/xfunclib.h"
#include "numbers/numberissues.h"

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

// A text that a join made in an operand's own item with room after it:
// the item, its text and length then, and the bytes of the buffer.
struct TextRoom {
    const XVariableItem* item = nullptr;
    const char* text = nullptr;
    size_t length = 0;
    size_t bytes = 0;
};

class Reducer {
public:
    // valueDropped: the caller never reads the list's value (a statement).
    Reducer(EvalEnvironment& env, EquationItem& formula, const ElementList& list, bool valueDropped = false)
        : env_(env), f_(formula), list_(list), valueDropped_(valueDropped) {}

    // The value of the list; null when it has none.
    std::unique_ptr<XVariableItem> Run() {
        // Operands without any operator: an empty item. (Most lists have
        // one at their second element.)
        if (list_.size() >= 2 && std::none_of(list_.begin() + 1, list_.end(), [](const EquationElementItem* e) {
                return IsOperator(*e);
            }) && !IsOperator(*list_[0]))
            return std::make_unique<XVariableItem>();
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
        // A variable's stored item, looked up once (null for pi, e and the
        // colours, which are made at every reading).
        const XVariableItem* stored = nullptr;
        if (e->kind == EquationElementItem::KindVariable && e->name.OfVariable()) {
            bool builtinName = false;
            stored = StoredVariableOf(env_, *e, &builtinName);
            if (builtinName) stored = nullptr;
        }
        if (NumberHeldIn(stored)) {
            out.Borrow(stored);
        } else if (const XVariableItem* text = TextInPlace(*e, stored)) {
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
        // Room made by the join just before is for this operator alone.
        const TextRoom room = room_;
        room_ = TextRoom{};
        if (code == OpPlus) {
            switch (JoinTexts(left, right, room)) {
            case Join::Joined: return true;
            case Join::Refused: return false;
            case Join::NotTexts: break;
            }
        }
        if (code == OpAssign && lastDropped_ && left.target &&
            left.target->kind == EquationElementItem::KindVariable && !TraceOn())
            return AssignDropped(left, right);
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

    // An assignment to a variable whose value goes nowhere else (the
    // statement's value is dropped): the variable takes what the right
    // operand holds over.
    bool AssignDropped(Operand& left, Operand& right) {
        NoteOperatorLine();
        std::unique_ptr<XVariableItem> assigned = right.Take();
        // A copy of a variable being walked by strtok walks from the start.
        StartWalksAnew(*assigned);
        // The variable's value read before is not needed: no copy of it.
        left.Done();
        StoreTaken(*left.target, *assigned);
        // What the variable gave up (for a plain number, or a text: a
        // zero then) serves the next value of the run.
        if (IsPlainNumberItem(*assigned) || MadeSpareZero(*assigned)) env_.KeepSpareItem(std::move(assigned));
        left.Own(env_.TakeEmptyItem());
        left.target = nullptr;
        left.negate = false;
        return true;
    }

    // StoreAssignedTaken into a variable: one that exists takes the value
    // in the item its name slot finds, where the assignment stores (not in
    // the fixed table, not pi, e or a colour, which take the general way).
    void StoreTaken(const EquationElementItem& target, XVariableItem& assigned) {
        MaterializeBorrows();
        bool builtinName = false;
        VariableList* table = nullptr;
        XVariableItem* stored =
            target.name.OfVariable() ? StoredVariableOf(env_, target, &builtinName, &table) : nullptr;
        if (stored && !builtinName && table != env_.Fixed() && env_.StoringAllowed())
            VariableList::SetFoundItemTaken(*stored, assigned);
        else
            f_.StoreAssignedTaken(env_, target, assigned, nullptr);
    }

    // What CalcFunc notes of every operator it applies.
    void NoteOperatorLine() {
        if (g_pXFuncLib) g_pXFuncLib->currentFormulaLine = f_.line;
        env_.Errors().SetCurrentLine(f_.line);
    }

    // A text that element reads and that may be read in place (see
    // Operand): a text constant, or a variable holding a text (stored: the
    // variable's stored item, null for a library constant or colour, which
    // are made at every reading); null otherwise.
    static const XVariableItem* TextInPlace(const EquationElementItem& e, const XVariableItem* stored) {
        // The read of an element writes its trace lines.
        if (TraceOn()) return nullptr;
        const XVariableItem* item = nullptr;
        if (e.kind == EquationElementItem::KindConstant)
            item = e.value.get();
        else if (e.kind == EquationElementItem::KindVariable && !e.negatedName)
            item = stored;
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
    // The joined text is made with room for the constant texts that the
    // next "+" operators join to it (TextsJoinedNext); the join that comes
    // next extends it in place (room: what the join before left).
    enum class Join { NotTexts, Joined, Refused };
    Join JoinTexts(Operand& left, Operand& right, const TextRoom& room) {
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
        const size_t length = firstLength + secondLength;
        if (!WithinValueMemoryLimit(env_, length)) return Join::Refused;
        if (room.item && left.value.get() == room.item && first->text == room.text &&
            firstLength == room.length && length < room.bytes) {
            // The text the join before made, as FreshValueItem left its item.
            XVariable& v = *left.value->value;
            std::memcpy(v.text + firstLength, second->text, secondLength + 1);
            v.textLength = length;
            KeepRoom(*left.value, room.bytes);
        } else {
            const uint64_t next = TextsJoinedNext();
            const size_t bytes = length + 1 + (length + next <= ValueMemoryLimit(env_) ? next : 0);
            std::unique_ptr<char[]> joined(new char[bytes]);
            std::memcpy(joined.get(), first->text, firstLength);
            std::memcpy(joined.get() + firstLength, second->text, secondLength + 1);
            std::unique_ptr<XVariableItem> result = FreshValueItem(left, right);
            XVariable& v = *result->value;
            delete v.number;
            v.number = nullptr;
            v.TakeText(joined.release(), length);
            left.Own(std::move(result));
            if (bytes > length + 1) KeepRoom(*left.value, bytes);
        }
        left.target = nullptr;
        left.negate = false;
        return Join::Joined;
    }

    // Bytes of the constant texts that the "+" operators right after pos_
    // join, one after another, to what this level's join makes: each
    // written alone, without a sign, followed by the end or an operator that
    // takes it as no operand of its own.
    uint64_t TextsJoinedNext() const {
        uint64_t bytes = 0;
        for (size_t at = pos_; at + 1 < list_.size(); at += 2) {
            const EquationElementItem& operand = *list_[at + 1];
            if (EquationItem::GetOperatorCode(*list_[at]) != OpPlus ||
                operand.kind != EquationElementItem::KindConstant || operand.negatedName)
                break;
            const XVariableItem* item = operand.value.get();
            if (!item || item->kind != XVariableItem::KindValue || !item->value ||
                item->value->kind != XVariable::KindString || !item->value->text)
                break;
            if (at + 2 < list_.size()) {
                const int32_t after = EquationItem::GetOperatorCode(*list_[at + 2]);
                if (after == OpPower || BinaryRank(after) > BinaryRank(OpPlus)) break;
            }
            bytes += item->value->textLength;
        }
        return bytes;
    }

    // The room of item's text, a join's own (bytes in all, the zero after
    // the text among them), for the next operator.
    void KeepRoom(const XVariableItem& item, size_t bytes) {
        room_ = TextRoom{&item, item.value->text, item.value->textLength, bytes};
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
    TextRoom room_;             // room the last join left in its text
};

}  // namespace

std::unique_ptr<XVariableItem> tv::script::ReduceList(EvalEnvironment& env, EquationItem& f, const ElementArray& list,
                                                      bool valueDropped) {
    return Reducer(env, f, list, valueDropped).Run();
}
