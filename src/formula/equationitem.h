// Formulas of a script: the parsed element list, its byte form, the loader
// that builds it from text, and the lookup of the named colours.
//
// An EquationItem holds the formula text, the element list the evaluator
// walks (constants, variables, calls, bracketed groups, array elements and
// operators) and where it stands in a script (line number, the script
// function and included file it belongs to, the window of a formula made
// as a value). The element list is rebuilt
// from the text whenever a formula is read from its byte form. Everything
// an evaluation reads or changes besides the formula (variables, frames,
// flags, errors, settings) is the evaluation environment's, passed to every
// call (formula/evalenvironment.h).
#pragma once

#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "digits/extremnumber.h"
#include "numbers/xvariable.h"
#include "platform/messaging.h"

class EvalEnvironment;
namespace tv::script {
struct CellIndexes;
struct PlainNumber;
}
class FunctionFrame;
class ScriptFile;

// Operator codes of formulas (16 has no operator text).
enum __OperationMath : int32_t {
    OpAssign = 1,        // =
    OpComma = 2,         // ,
    OpEqual = 3,         // ==
    OpLess = 4,          // <
    OpGreater = 5,       // >
    OpLessEqual = 6,     // <=
    OpGreaterEqual = 7,  // >=
    OpNot = 8,           // !
    OpNotEqual = 9,      // !=
    OpPlus = 10,         // +
    OpMinus = 11,        // -
    OpMultiply = 12,     // *
    OpDivide = 13,       // /
    OpModulo = 14,       // %
    OpPower = 15,        // ^
    OpUnused16 = 16,
    OpQuote = 17,      // '
    OpDollar = 18,     // $
    OpIncrement = 19,  // ++
    OpDecrement = 20,  // --
    OpAddAssign = 21,  // +=
    OpSubAssign = 22,  // -=
    OpMulAssign = 23,  // *=
    OpDivAssign = 24,  // /=
    OpPowAssign = 25,  // ^=
    OpBitAnd = 26,     // &
    OpBitOr = 27,      // |
    OpAnd = 28,        // &&
    OpOr = 29,         // ||
};

// The text of an operator code ("" for 16 and unknown codes).
const char* OperationText(int32_t code);
// The code of an operator text, 0 when the text is no operator.
int32_t OperationCode(std::string_view text);

class EquationElementItem;
class EquationBlock;
class SharedBlock;
class EquationItem;

// An optional text that most formulas never set: one pointer while it is
// unset, instead of a whole string held in every loaded formula.
class RareText {
public:
    RareText() = default;
    RareText(const RareText& other) { *this = other; }
    RareText& operator=(const RareText& other) {
        if (this != &other) text_ = other.text_ ? std::make_unique<std::string>(*other.text_) : nullptr;
        return *this;
    }
    RareText& operator=(std::string text) {
        text_ = std::make_unique<std::string>(std::move(text));
        return *this;
    }
    RareText& operator=(const char* text) { return *this = std::string(text); }
    RareText& operator=(std::optional<std::string> text) {
        if (text) return *this = std::move(*text);
        text_.reset();
        return *this;
    }
    void reset() { text_.reset(); }
    explicit operator bool() const { return text_ != nullptr; }
    bool has_value() const { return text_ != nullptr; }
    const std::string& operator*() const { return *text_; }
    std::string value_or(std::string fallback) const { return text_ ? *text_ : std::move(fallback); }
    const std::string* operator->() const { return text_.get(); }
    operator std::optional<std::string>() const {
        return text_ ? std::optional<std::string>(*text_) : std::nullopt;
    }
    bool operator==(const std::optional<std::string>& other) const {
        return text_ ? other && *other == *text_ : !other;
    }

private:
    std::unique_ptr<std::string> text_;
};

// An element's name, its constant and its block share one word: a
// constant has no name, a name no constant, and a call keeps its name in
// its block (an array element's index groups go to a side record that
// keeps its name). A loaded script keeps an element per name, constant and
// operator, so the word saves 16 bytes on each. The low bits say what the
// word holds (records and kept names are aligned to at least 8 bytes): 0 a
// name (or nothing), 1 a number, 2 an array element's index groups with its
// name, 3 a shared number, 4 a value item, 6 a block.
class ElementWord {
public:
    using IndexList = std::vector<std::unique_ptr<EquationElementItem>>;

protected:
    static constexpr uintptr_t kNumberTag = 1;
    static constexpr uintptr_t kIndexTag = 2;
    static constexpr uintptr_t kSharedNumberTags = 3;
    static constexpr uintptr_t kItemTag = 4;
    static constexpr uintptr_t kBlockTag = 6;
    // Set in a block's tag and in no name's (a call's or group's word).
    static constexpr uintptr_t kBlockBit = 2;
    static constexpr uintptr_t kTags = 7;

    // The index groups of an array element and its name, in one record.
    struct ArrayParts {
        const std::string* name = nullptr;
        IndexList groups;
    };
    ArrayParts* Parts() const {
        return (bits_ & kTags) == kIndexTag ? reinterpret_cast<ArrayParts*>(bits_ & ~kTags) : nullptr;
    }
    // Releases what the word owns (a name is kept for the process).
    // Out of line: the elements of index groups are complete there.
    static void Release(uintptr_t bits) noexcept;

    friend class EquationElementItem;
    uintptr_t bits_ = 0;
};

// The name of an element in one pointer: the process's one copy of that
// name, shared by every element that names it (a loaded script keeps an
// element per name it writes, most of them the same few names). Reads as
// an optional text. Names are kept for the process: a script names few.
class ElementName : private ElementWord {
public:
    ElementName() = default;
    // A copy of the name alone.
    ElementName(const ElementName& other) : ElementWord() { bits_ = reinterpret_cast<uintptr_t>(other.get()); }
    ElementName& operator=(const ElementName& other) { return Set(other.get()); }
    ElementName& operator=(std::string_view text) { return Set(Intern(text)); }
    ElementName& operator=(const std::string& text) { return *this = std::string_view(text); }
    ElementName& operator=(const char* text) { return *this = std::string_view(text); }
    ElementName& operator=(const std::optional<std::string>& text) { return Set(text ? Intern(*text) : nullptr); }
    void reset() { Set(nullptr); }
    // The kept name; null when the element has none.
    const std::string* get() const {
        if ((bits_ & kTags) == 0) return reinterpret_cast<const std::string*>(bits_);
        return Elsewhere();
    }
    // The name of a variable element (kind 2), or a block's call name,
    // which the word holds as it stands: one load where the kind is known.
    const std::string* OfVariable() const { return reinterpret_cast<const std::string*>(bits_); }
    explicit operator bool() const { return get() != nullptr; }
    bool has_value() const { return get() != nullptr; }
    const std::string& operator*() const { return *get(); }
    const std::string* operator->() const { return get(); }
    const std::string& value() const { return *get(); }
    std::string value_or(std::string fallback) const {
        const std::string* name = get();
        return name ? *name : std::move(fallback);
    }
    operator std::optional<std::string>() const {
        const std::string* name = get();
        return name ? std::optional<std::string>(*name) : std::nullopt;
    }
    bool operator==(const ElementName& other) const {
        const std::string* a = get();
        const std::string* b = other.get();
        return a == b || (a && b && *a == *b);
    }
    bool operator==(const std::optional<std::string>& other) const {
        const std::string* name = get();
        return name ? other && *other == *name : !other;
    }

private:
    friend class EquationElementItem;
    friend class BlockRef;
    // A name given to an element that holds a constant replaces it; a
    // call's name goes to its block.
    ElementName& Set(const std::string* name) {
        if (ArrayParts* parts = Parts()) {
            parts->name = name;
        } else if ((bits_ & kTags) == kBlockTag) {
            SetCallName(name);
        } else {
            Release(bits_);
            bits_ = reinterpret_cast<uintptr_t>(name);
        }
        return *this;
    }
    // The name of an array element or a call (out of line: the block is
    // complete there).
    const std::string* Elsewhere() const;
    void SetCallName(const std::string* name);
    // The kept copy of text (made on its first use; thread-safe).
    static const std::string* Intern(std::string_view text);
};

// The constant of an element in one pointer: a value item, or a number
// alone (the loader's number constants: one block instead of the value
// item, script value and number of a general value; a loaded script keeps
// one per constant). A small integer constant points to the one shared,
// never changed number of that value (SharedSmallInt) instead of a number
// of its own. As a pointer it reads as the value item, null for a number
// alone.
//
// An array element has no constant: the same word holds its index groups
// instead (only array elements have any, made on the first index).
class ElementConstant : private ElementWord {
public:
    using ElementWord::IndexList;

    ElementConstant() = default;
    ElementConstant(const ElementConstant&) = delete;
    ElementConstant& operator=(const ElementConstant&) = delete;

    // A constant given to an element that holds a name replaces it.
    ElementConstant& operator=(std::unique_ptr<XVariableItem> item) {
        Replace(item ? reinterpret_cast<uintptr_t>(item.release()) | kItemTag : 0);
        return *this;
    }
    void SetNumber(std::unique_ptr<XNumber> number) {
        Replace(number ? reinterpret_cast<uintptr_t>(number.release()) | kNumberTag : 0);
    }
    // A number this constant reads but does not own (one of the shared
    // small integers, which live as long as the process).
    void SetSharedNumber(const XNumber* number) {
        Replace(number ? reinterpret_cast<uintptr_t>(number) | kSharedNumberTags : 0);
    }
    bool NumberShared() const { return (bits_ & kTags) == kSharedNumberTags; }
    XVariableItem* get() const {
        return (bits_ & kTags) == kItemTag ? reinterpret_cast<XVariableItem*>(bits_ - kItemTag) : nullptr;
    }
    XVariableItem* operator->() const { return get(); }
    XVariableItem& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }
    // The number of a number held alone; null otherwise.
    // A shared number is never changed through it: it is read as const.
    XNumber* Number() const {
        return bits_ & kNumberTag ? reinterpret_cast<XNumber*>(bits_ & ~kTags) : nullptr;
    }
    // The index groups of an array element; null when there are none.
    IndexList* Indexes() const {
        ArrayParts* parts = Parts();
        return parts ? &parts->groups : nullptr;
    }
    // The index groups, made (in place of a constant; a name is kept) when
    // there are none.
    IndexList& MakeIndexes() {
        if (ArrayParts* parts = Parts()) return parts->groups;
        auto* parts = new ArrayParts();
        if ((bits_ & kTags) == 0) parts->name = reinterpret_cast<const std::string*>(bits_);
        Replace(reinterpret_cast<uintptr_t>(parts) | kIndexTag);
        return parts->groups;
    }
    // No constant and no index groups; the element's name (or block) stays.
    void reset() {
        const uintptr_t tag = bits_ & kTags;
        if (tag == 0 || tag == kBlockTag) return;
        const ArrayParts* parts = Parts();
        Replace(parts ? reinterpret_cast<uintptr_t>(parts->name) : 0);
    }

private:
    friend class EquationElementItem;
    void Replace(uintptr_t bits) {
        const uintptr_t old = bits_;
        bits_ = bits;
        Release(old);
    }
};

// The shared number of a small integer constant as the loader reads it
// (what assigning its text to a number makes), or null when number is not
// one: most constants of scripts are small integers, and a loaded script
// keeps one per constant. The shared numbers are made once, never changed
// and never released.
const XNumber* SharedSmallInt(const XNumber& number);
// A value item holding one of the shared small integers (a number
// SharedSmallInt gave), for reading it where a value item is read: made on
// first use and, as the numbers, never changed or released. Null for any
// other number.
const XVariableItem* SharedSmallIntItem(const XNumber* number);

// The block of a call or group, shared by the copies of its element (see
// EquationElementItem::block): one pointer, the count of its holders kept
// in the block.
class BlockRef : private ElementWord {
public:
    BlockRef() = default;
    BlockRef(const BlockRef&) = delete;
    // Shares the block of other (null: as reset).
    BlockRef& operator=(const BlockRef& other) {
        EquationBlock* block = other.get();
        if (block != get()) Hold(block);
        return *this;
    }
    // A new block; a name the element held goes to the block when it has
    // none (a name followed by its arguments is a call).
    BlockRef& operator=(std::unique_ptr<SharedBlock> block);
    // The same for a list made as a block of no element's: its elements and
    // call name move into a block of their own.
    BlockRef& operator=(std::unique_ptr<EquationBlock> block);

    EquationBlock* get() const {
        return (bits_ & kTags) == kBlockTag ? reinterpret_cast<EquationBlock*>(bits_ - kBlockTag) : nullptr;
    }
    // The block of a call or group element, whose word holds a block, a
    // name or nothing: one bit tells them apart where the kind is known.
    EquationBlock* OfCallOrGroup() const {
        if (!(bits_ & kBlockBit)) return nullptr;
        auto* block = reinterpret_cast<EquationBlock*>(bits_ - kBlockTag);
        if (!block) __builtin_unreachable();  // a held block is never at 0: no second test
        return block;
    }
    // Read only where a block is held (as a pointer's target): no test.
    EquationBlock* operator->() const { return reinterpret_cast<EquationBlock*>(bits_ - kBlockTag); }
    EquationBlock& operator*() const { return *operator->(); }
    explicit operator bool() const { return (bits_ & kTags) == kBlockTag; }
    // No block; a call's name stays with the element.
    void reset() { Hold(nullptr); }
    // How many elements hold the block (0 for none).
    long use_count() const;

private:
    friend class EquationElementItem;
    // The word holds block (one more holder) in place of what it held.
    void Hold(EquationBlock* block);
};

class EquationElementItem {
public:
    enum Kind : int32_t {
        KindConstant = 1,
        KindVariable = 2,
        KindCall = 3,
        KindOperator = 4,
        KindGroup = 5,
        KindArrayElement = 7
    };

    EquationElementItem() : value() {}
    EquationElementItem(const EquationElementItem&) = delete;
    EquationElementItem& operator=(const EquationElementItem&) = delete;
    // Moved when the array of a list grows (see ElementArray).
    EquationElementItem(EquationElementItem&& other) noexcept
        : value(), kind(other.kind), builtinId(other.builtinId), operatorCode(other.operatorCode),
          negatedName(other.negatedName) {
        value.bits_ = other.value.bits_;
        other.value.bits_ = 0;
    }
    EquationElementItem& operator=(EquationElementItem&& other) noexcept {
        if (this != &other) {
            const uintptr_t old = value.bits_;
            value.bits_ = other.value.bits_;
            other.value.bits_ = 0;
            ElementWord::Release(old);
            kind = other.kind;
            builtinId = other.builtinId;
            operatorCode = other.operatorCode;
            negatedName = other.negatedName;
        }
        return *this;
    }
    ~EquationElementItem() { ElementWord::Release(value.bits_); }

    // One word for the three (see ElementWord). kind 1: the constant
    // (ConstantItem gives it as a value item in either form); kind 7: the
    // index groups (Indexes). block, kinds 3 and 5: copies of an element
    // share its block: a block is never changed once built (substitution
    // copies the blocks it changes), so a formula built on another
    // (f = f + 1) costs the copy of its top level, not of the whole tree.
    union {
        ElementConstant value;
        ElementName name;  // kinds 2, 3 (held by its block), 7
        BlockRef block;
    };
    // The small members in 8 bytes: a loaded script keeps an element per
    // name, constant and operator (16 bytes in all).
    int16_t kind = KindConstant;
    int16_t builtinId = 0;  // kind 3: 0 for a script function
    // kind 4: the operator's code (0 for none). Held in the element, not in
    // a list of its own: a loaded script keeps one per operator.
    int16_t operatorCode = 0;
    uint8_t negatedName = 0;

    void CopyFrom(const EquationElementItem& source);
    int32_t GetMemorySize() const;

    // kind 7: one group per index (held where a constant would be).
    const ElementConstant::IndexList& Indexes() const {
        static const ElementConstant::IndexList none;
        const ElementConstant::IndexList* list = value.Indexes();
        return list ? *list : none;
    }
    void AddIndex(std::unique_ptr<EquationElementItem> group) { value.MakeIndexes().push_back(std::move(group)); }

    // A constant element holds a value (either form).
    bool HasConstant() const { return value.Number() || value; }
    // A new value item holding a copy of the constant; null when there is none.
    std::unique_ptr<XVariableItem> ConstantItem() const;
    // The number of a number constant (either form); null for any other.
    const XNumber* ConstantNumber() const;
};

// The elements of a list side by side in one block (a loaded script keeps
// a list per formula: one block for all its elements, not one each). Read
// as a list of element pointers: indexing and walking give the address of
// an element, which stays where it is while the list is not changed.
class ElementArray {
public:
    template <typename Element>
    class Walker {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = Element*;
        using difference_type = std::ptrdiff_t;
        using pointer = Element**;
        using reference = Element*;
        Walker() = default;
        explicit Walker(Element* at) : at_(at) {}
        Element* operator*() const { return at_; }
        Walker& operator++() {
            ++at_;
            return *this;
        }
        Walker operator++(int) { return Walker(at_++); }
        Walker& operator--() {
            --at_;
            return *this;
        }
        Walker operator+(difference_type n) const { return Walker(at_ + n); }
        difference_type operator-(const Walker& other) const { return at_ - other.at_; }
        bool operator==(const Walker& other) const { return at_ == other.at_; }
        bool operator!=(const Walker& other) const { return at_ != other.at_; }

    private:
        Element* at_ = nullptr;
    };
    using iterator = Walker<EquationElementItem>;
    using const_iterator = Walker<const EquationElementItem>;

    ElementArray() = default;
    ElementArray(const ElementArray&) = delete;
    ElementArray& operator=(const ElementArray&) = delete;
    ElementArray(ElementArray&& other) noexcept
        : items_(other.items_), size_(other.size_), capacity_(other.capacity_) {
        other.items_ = nullptr;
        other.size_ = other.capacity_ = 0;
    }
    ElementArray& operator=(ElementArray&& other) noexcept {
        if (this != &other) {
            clear();
            Reallocate(0);
            items_ = other.items_;
            size_ = other.size_;
            capacity_ = other.capacity_;
            other.items_ = nullptr;
            other.size_ = other.capacity_ = 0;
        }
        return *this;
    }
    ~ElementArray() {
        clear();
        Reallocate(0);
    }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    EquationElementItem* operator[](size_t i) { return items_ + i; }
    const EquationElementItem* operator[](size_t i) const { return items_ + i; }
    EquationElementItem* front() { return items_; }
    const EquationElementItem* front() const { return items_; }
    EquationElementItem* back() { return items_ + size_ - 1; }
    const EquationElementItem* back() const { return items_ + size_ - 1; }
    iterator begin() { return iterator(items_); }
    iterator end() { return iterator(items_ + size_); }
    const_iterator begin() const { return const_iterator(items_); }
    const_iterator end() const { return const_iterator(items_ + size_); }

    // Moves the element into the array (the pointer's block is released);
    // elements read before may move with the array.
    void push_back(std::unique_ptr<EquationElementItem> element) { push_back(std::move(*element)); }
    void push_back(EquationElementItem&& element);
    void reserve(size_t n) {
        if (n > capacity_) Reallocate(n);
    }
    // No room beyond the elements: a loaded script keeps a list per formula.
    void shrink_to_fit() {
        if (capacity_ > size_) Reallocate(size_);
    }
    // As shrink_to_fit; while a script is parsed, a small list moves into
    // the parse's room beside its formula (recordchunks.h).
    void Settle();
    void clear();

    // The most elements a list holds: the room's count shares its 32 bits
    // with the mark of an optional list (a formula's text would run out of
    // memory long before).
    static constexpr size_t kMaxElements = (size_t{1} << 31) - 1;

private:
    friend class OptionalElementArray;
    // Moves the elements into room for n (n >= size; 0 releases the room).
    void Reallocate(size_t n);
    // The array's own room, sized exactly (a vector would keep 24 bytes and
    // spare room).
    EquationElementItem* items_ = nullptr;
    uint32_t size_ = 0;
    uint32_t capacity_ : 31 = 0;
    // Set while an OptionalElementArray holding this array holds one.
    uint32_t present_ : 1 = 0;
};

// An element array that may be absent, in the array's own 16 bytes (an
// optional would add 8 to every list of a loaded script). Reads as
// std::optional<ElementArray>.
class OptionalElementArray {
public:
    OptionalElementArray() = default;
    OptionalElementArray(OptionalElementArray&& other) noexcept : array_(std::move(other.array_)) {
        array_.present_ = other.array_.present_;
    }
    OptionalElementArray& operator=(OptionalElementArray&& other) noexcept {
        if (this != &other) {
            array_ = std::move(other.array_);
            array_.present_ = other.array_.present_;
        }
        return *this;
    }

    explicit operator bool() const { return array_.present_ != 0; }
    bool has_value() const { return array_.present_ != 0; }
    // An empty array in place of the one held.
    ElementArray& emplace() {
        Release();
        array_.present_ = 1;
        return array_;
    }
    void reset() {
        Release();
        array_.present_ = 0;
    }
    ElementArray* operator->() { return &array_; }
    const ElementArray* operator->() const { return &array_; }
    ElementArray& operator*() { return array_; }
    const ElementArray& operator*() const { return array_; }

private:
    void Release() {
        array_.clear();
        array_.Reallocate(0);
    }
    ElementArray array_;
};

// An element list; for a call's arguments the call name repeats the name.
class EquationBlock {
public:
    EquationBlock() = default;
    EquationBlock(const EquationBlock&) = delete;
    EquationBlock& operator=(const EquationBlock&) = delete;
    ~EquationBlock();

    // The element array exists from the first element on.
    OptionalElementArray elements;
    ElementName callName;  // one pointer: only argument lists have a name
    // The list's number program, or how often the list was evaluated before
    // it has one (see numberprogram.h); cleared whenever the elements change.
    mutable std::atomic<uintptr_t> program{0};

    void Add(std::unique_ptr<EquationElementItem> element);
    // No elements and no call name.
    void Clear();
    // Takes the elements and call name of source over (source is left
    // without them).
    void TakeFrom(EquationBlock& source);
    size_t Count() const { return elements ? elements->size() : 0; }
    void CopyFrom(const EquationBlock& source);
    int32_t GetMemorySize() const;
    // The formula text of the list: the elements' texts one after another.
    static std::string ToText(const EquationBlock& block);

    // Queries of the evaluator and the built-in dispatcher (see
    // equationeval.cpp). An operator of that code in the list or, at any
    // depth, in a call's arguments or a group.
    static bool HasOperator(const EquationBlock& block, int32_t code);
    // A variable, at any depth, that FindVariable does not find in env;
    // with code != 0 the top level is examined only after the first
    // operator of that code.
    static bool HasUnknownVariable(const EquationBlock& block, EvalEnvironment& env, int32_t code);
    // A variable that is found and whose item has that kind (same rules).
    static bool HasVariableOfKind(const EquationBlock& block, EvalEnvironment& env, int32_t itemKind, int32_t code);
    // The argument block of the first element when it is a call, else null;
    // its argument count, -1 when there is none.
    static const EquationBlock* FirstCallArguments(const EquationBlock& block);
    static int32_t FirstCallArgumentCount(const EquationBlock& block);
    // Replace every variable element of that name (any depth) by a constant
    // holding a copy of value; always true.
    static bool SubstituteVariable(EquationBlock& block, const char* name, const XNumber& value);
    static bool SubstituteVariables(EquationBlock& block, const std::vector<std::string>& names,
                                    const std::vector<const XNumber*>& values);

private:
    friend class FormulaElements;
    // Set while the formula this list is part of holds a list (see
    // FormulaElements); in the room the members above leave.
    uint8_t heldByFormula_ = 0;
};

// The block of a call or group, which elements hold (BlockRef): the count
// of its holders in the room the list leaves at its end. A formula's own
// list is held by no element, and a loaded script keeps one per formula:
// it has no count.
class SharedBlock : public EquationBlock {
public:
    mutable std::atomic<uint32_t> holders{0};
};

// A formula's own element list, held inside the formula: a loaded script
// keeps one per formula, so the list takes no block (and no block header)
// of its own. Reads as the pointer it stands for, null while the formula
// has no list. A list given to it is moved in; the list stays where the
// formula is.
class FormulaElements {
public:
    FormulaElements() = default;
    FormulaElements(const FormulaElements&) = delete;
    FormulaElements& operator=(const FormulaElements&) = delete;

    // The elements and call name of block moved in (block itself goes);
    // null: no list.
    FormulaElements& operator=(std::unique_ptr<EquationBlock> block) {
        if (block)
            emplace().TakeFrom(*block);
        else
            reset();
        return *this;
    }
    // An empty list in place of the one held.
    EquationBlock& emplace() {
        block_.Clear();
        block_.heldByFormula_ = 1;
        return block_;
    }
    void reset() {
        block_.Clear();
        block_.heldByFormula_ = 0;
    }
    EquationBlock* get() const { return block_.heldByFormula_ ? &block_ : nullptr; }
    EquationBlock* operator->() const { return &block_; }
    EquationBlock& operator*() const { return block_; }
    explicit operator bool() const { return block_.heldByFormula_ != 0; }
    bool operator==(std::nullptr_t) const { return !*this; }

private:
    // The block's tail room is the formula's for its small members.
    [[no_unique_address]] mutable EquationBlock block_;
};

// What few formulas have: the second and third texts of the byte form, the
// detail of a load error and the script functions the formula calls. One
// pointer in a formula while none is set.
struct EquationRareParts {
    tv::platform::WindowId mainWindow = 0;  // see EquationItem::MainWindow
    RareText thirdText;
    RareText secondText;
    // What the error of the load concerns (a word, the formula, a limit);
    // replaces the "%" of the error's text.
    RareText errorDetail;
    std::unique_ptr<std::vector<FunctionFrame*>> calledFunctions;  // not owned
    ScriptFile* includedFile = nullptr;  // see EquationItem::IncludedFile
};

// A formula's rare parts in one word, which holds instead the included
// file the formula belongs to while it has no other rare part: the
// formulas of an included file need no rare parts for it, and the file,
// which every statement and evaluation reads, is the word itself. The low
// bit marks the rare parts (files and parts are aligned to at least 8
// bytes).
class FormulaRareWord {
public:
    FormulaRareWord() = default;
    FormulaRareWord(const FormulaRareWord&) = delete;
    FormulaRareWord& operator=(const FormulaRareWord&) = delete;
    ~FormulaRareWord() { delete Parts(); }

    // The rare parts; null while there are none.
    EquationRareParts* Parts() const {
        return bits_ & kPartsTag ? reinterpret_cast<EquationRareParts*>(bits_ - kPartsTag) : nullptr;
    }
    // The rare parts, made on first use (they take the file over).
    EquationRareParts& Edit() {
        if (EquationRareParts* parts = Parts()) return *parts;
        auto* parts = new EquationRareParts();
        parts->includedFile = reinterpret_cast<ScriptFile*>(bits_);
        bits_ = reinterpret_cast<uintptr_t>(parts) | kPartsTag;
        return *parts;
    }
    ScriptFile* File() const {
        const uintptr_t bits = bits_;
        if (__builtin_expect(bits == 0, 1)) return nullptr;  // most formulas: one load and one test
        if (bits & kPartsTag) return reinterpret_cast<const EquationRareParts*>(bits - kPartsTag)->includedFile;
        return reinterpret_cast<ScriptFile*>(bits);
    }
    void SetFile(ScriptFile* file) {
        if (EquationRareParts* parts = Parts())
            parts->includedFile = file;
        else
            bits_ = reinterpret_cast<uintptr_t>(file);
    }

private:
    static constexpr uintptr_t kPartsTag = 1;
    uintptr_t bits_ = 0;
};


inline long BlockRef::use_count() const {
    const auto* block = static_cast<const SharedBlock*>(get());
    return block ? static_cast<long>(block->holders.load(std::memory_order_acquire)) : 0;
}

// The tokens of a formula's text while it loads: their characters side by
// side in one buffer, each token ended by a zero byte, and where each one
// starts (a list of strings would take a string, 32 bytes, per token of a
// long formula).
class FormulaTokens {
public:
    size_t size() const { return starts_.size(); }
    bool empty() const { return starts_.empty(); }
    std::string_view operator[](size_t i) const {
        const size_t start = starts_[i];
        const size_t end = i + 1 < starts_.size() ? starts_[i + 1] - 1 : chars_.size() - 1;
        return std::string_view(chars_).substr(start, end - start);
    }
    // The token as a zero-ended text.
    const char* CStr(size_t i) const { return chars_.c_str() + starts_[i]; }
    // Room for the tokens of a text of that many characters (at most one
    // token per character).
    void Reserve(size_t textSize);
    void Add(std::string_view token);
    // Room beyond the tokens given back (the buffer is read from here on).
    void Trim();

    // The most characters the tokens of one formula hold, their ends
    // included: where a token starts is kept in 32 bits.
    static constexpr size_t kMaxCharacters = UINT32_MAX;

private:
    std::string chars_;
    std::vector<uint32_t> starts_;
};

// A value item over a number constant's number, as the loader's value item
// held it, for reading the constant without a copy. The number is borrowed:
// the view neither copies nor releases it, and must not outlive it.
class ConstantItemView {
public:
    explicit ConstantItemView(const XNumber& number);
    ~ConstantItemView();
    ConstantItemView(const ConstantItemView&) = delete;
    ConstantItemView& operator=(const ConstantItemView&) = delete;
    const XVariableItem& Item() const { return item_; }
    const XVariable& Variable() const { return variable_; }

private:
    XVariable variable_;
    XVariableItem item_;
};

// The text of a formula in one pointer (a string and its flag took 40
// bytes of every formula a loaded script keeps): a run of the length, the
// characters and a zero. While a script is parsed, the run of a formula
// it loads is carved right after the formula in the parse's room and goes
// with it; any other text is a block of its own. Reads as an optional
// text.
class FormulaText {
public:
    // The text as read: a view that converts to a string and ends with a
    // zero byte.
    struct View : std::string_view {
        View(std::string_view text) : std::string_view(text) {}
        operator std::string() const { return std::string(data(), size()); }
        const char* c_str() const { return data(); }
    };
    struct Arrow {
        View view;
        const View* operator->() const { return &view; }
    };

    FormulaText() = default;
    FormulaText(const FormulaText&) = delete;
    FormulaText& operator=(const FormulaText& other) {
        if (this != &other) {
            if (other)
                Assign(*other);
            else
                reset();
        }
        return *this;
    }
    FormulaText& operator=(std::string_view text) {
        Assign(text);
        return *this;
    }
    FormulaText& operator=(const std::string& text) { return *this = std::string_view(text); }
    FormulaText& operator=(const char* text) { return *this = std::string_view(text); }
    FormulaText& operator=(const std::optional<std::string>& text) {
        if (text)
            Assign(*text);
        else
            reset();
        return *this;
    }
    ~FormulaText() { reset(); }

    // The text in a run at room (RunSize(text) bytes the caller keeps as
    // long as this text); a block of its own when room is null.
    void Assign(std::string_view text, void* room = nullptr);
    void reset();
    // The bytes of the run of a text.
    static size_t RunSize(std::string_view text) { return (text.size() < kLongLength ? 4 : 12) + text.size() + 1; }

    explicit operator bool() const { return bits_ != 0; }
    bool has_value() const { return bits_ != 0; }
    View operator*() const;
    Arrow operator->() const { return Arrow{**this}; }
    std::string value_or(std::string fallback) const { return *this ? std::string(**this) : std::move(fallback); }
    operator std::optional<std::string>() const {
        return *this ? std::optional<std::string>(std::string(**this)) : std::nullopt;
    }
    bool operator==(const std::optional<std::string>& other) const {
        return *this ? other && std::string_view(**this) == *other : !other;
    }

private:
    // A length from this one on is written in the 8 bytes after it.
    static constexpr uint32_t kLongLength = UINT32_MAX;
    // Set in the pointer when the run is not this text's own block.
    static constexpr uintptr_t kBorrowed = 1;
    uintptr_t bits_ = 0;
};

// A loaded script keeps one per formula (64 bytes): no virtual functions
// and no room kept for later, the small members side by side in the room
// the list leaves, what few formulas have in the rare parts' one word.
class EquationItem {
public:
    EquationItem() = default;
    EquationItem(const EquationItem&) = delete;
    EquationItem& operator=(const EquationItem&) = delete;
    ~EquationItem();
    // A script's parse carves its formulas side by side (recordchunks.h).
    static void* operator new(size_t size);
    static void operator delete(void* block) noexcept;

    // The small members after it take the room the list leaves at its end:
    // a loaded script keeps a formula per statement.
    [[no_unique_address]] FormulaElements elements;
    // Set once the text has loaded; beside it the code of a load error (0:
    // none; a load's codes are small, at most kErrorNesting) and the mark
    // of a statement's formula (IsStatement).
    uint8_t loaded : 1 = 0;
    uint8_t errorCode : 6 = 0;

private:
    uint8_t statement_ : 1 = 0;

public:
    // The deepest nesting of brackets in the elements (loaded or built; at
    // most kMaxBuiltNesting + 2).
    int16_t nesting = 0;
    int32_t line = 0;
    FormulaText text;  // the formula text that was loaded
    FunctionFrame* activeFunction = nullptr;  // the script function it belongs to; not owned

    // The included file the formula belongs to; null for the main script's
    // (not owned).
    ScriptFile* IncludedFile() const { return rare_.File(); }
    void SetIncludedFile(ScriptFile* file) { rare_.SetFile(file); }

    // The window the formula's output goes to; 0: the output window of the
    // environment that evaluates it. Only formulas made as values (by a
    // built-in or a symbolic result) and their copies have one.
    tv::platform::WindowId MainWindow() const {
        const EquationRareParts* parts = rare_.Parts();
        return parts ? parts->mainWindow : 0;
    }
    void SetMainWindow(tv::platform::WindowId window) {
        if (window || rare_.Parts()) EditRare().mainWindow = window;
    }
    // The formula of a parsed script's statement (or its copy), which an
    // interpreter runs: its output, and that of the formulas it makes, goes
    // to the window of the environment that runs it. Marked when it is
    // parsed: a run writes nothing into the formulas it shares.
    bool IsStatement() const { return statement_; }
    void MarkStatement() { statement_ = 1; }
    // The window a formula this one makes while it is evaluated in env
    // takes over: its own, else env's for a statement's formula.
    tv::platform::WindowId WindowForMade(const EvalEnvironment& env) const;

    // The rare parts to read (empty ones when the formula has none): never
    // makes them.
    const EquationRareParts& Rare() const {
        const EquationRareParts* parts = rare_.Parts();
        return parts ? *parts : NoRareParts();
    }
    // The rare parts to fill, made on first use.
    EquationRareParts& EditRare() { return rare_.Edit(); }

    // Texts and a deep copy of the element list; nothing else.
    void CopyFrom(const EquationItem& source);
    // A formula never counts as empty.
    bool IsTrue() const { return false; }
    int32_t GetMemorySize() const;

    // Byte form: L1, L(text length), text, L2, L(second length), second text.
    // The buffer (new[]) is two zero bytes longer than *length.
    uint8_t* Serialize(int32_t* length) const;
    int32_t GetSerializedSize() const;
    uint8_t* WriteBytes(int32_t* length) const { return Serialize(length); }
    // Reads the byte form (at most available bytes) and loads the text.
    // False for a short or inconsistent form, or a text that does not load.
    bool Deserialize(const uint8_t* bytes, size_t available, int32_t* consumed);

    // Text of one element; nullopt when it gives none.
    static std::optional<std::string> ElementToText(const EquationElementItem& element);

    void SetError(int32_t code) { errorCode = code; }
    void SetError(int32_t code, std::string detail) {
        errorCode = code;
        EditRare().errorDetail = std::move(detail);
    }
    // Deepest nesting of brackets (of any kind: groups, calls, indexes) a
    // formula may have; deeper ones do not load.
    static constexpr size_t kMaxNesting = 256;
    // Deepest nesting a formula built by operators on formulas may reach
    // (each operator brackets its operands): copying, printing and freeing
    // walk the nesting, so it is kept within what a thread's stack holds.
    static constexpr int32_t kMaxBuiltNesting = 2048;

    // ---- evaluation. Everything an evaluation reads or changes besides the
    // formula lives in env (never in the shared formula), so one formula can
    // be evaluated in several environments, on several threads, at once.
    // Every returned item is new and owned by the caller; null means no value.

    XVariableItem* CalcEquation(EvalEnvironment& env);
    // Evaluates the formula for its effects, the value dropped (a
    // statement): the same evaluation, except that the number a number
    // program assigns is handed to the variable rather than copied.
    void ExecuteEquation(EvalEnvironment& env);
    // The formula with the variable name replaced by the number x.
    XVariableItem* CalcEquation(EvalEnvironment& env, const char* name, const XNumber& x);
    // The formula with each names[j] replaced by values[j]; null when the
    // counts differ.
    XVariableItem* CalcEquation(EvalEnvironment& env, const std::vector<std::string>& names,
                                const std::vector<const XNumber*>& values);
    // The value of the formula when its number program (once it has one)
    // computes it on plain numbers, a leading assignment stored; false when
    // it does not, and nothing has happened then (CalcEquation gives the
    // value). For callers that only test or drop the value.
    bool CalcPlainNumber(EvalEnvironment& env, tv::script::PlainNumber& value);
    // The value of a formula that is a lone variable of frame, the call
    // record on top of env's frames whose body ends with it ("return n;"):
    // where CalcEquation would give a copy equal to it, a spare item of env
    // made its equal (a plain number), else the stored item itself, taken
    // out of the record's table. Null,
    // with nothing changed, for any other formula or value (CalcEquation
    // gives the value then).
    std::unique_ptr<XVariableItem> TakeFrameVariable(EvalEnvironment& env, FunctionFrame& frame);
    XVariableItem* CalcFunc(EvalEnvironment& env, const EquationBlock* block);
    XVariableItem* CalcFunc(EvalEnvironment& env, XVariableItem* left, XVariableItem* right, int32_t code);
    XVariableItem* GetEquationElementItemValue(EvalEnvironment& env, const EquationElementItem& element);
    // The value of one argument element of a built-in call.
    XVariableItem* GetArgument(EvalEnvironment& env, const EquationElementItem& element);
    // A new number copying the argument's value when it is a plain number,
    // else a new zero.
    XNumber* GetNumberArgument(EvalEnvironment& env, const EquationElementItem& element);
    XVariableItem* CallFunction(EvalEnvironment& env, const EquationElementItem& call);
    XVariableItem* FindVariable(EvalEnvironment& env, const char* name);
    XVariable* FindVariableValue(EvalEnvironment& env, const char* name);

    // One int per index element (each a group): its value's text read as a
    // base-10 integer (0 when it has no value).
    std::vector<int32_t> EvaluateIndexes(EvalEnvironment& env,
                                         const std::vector<std::unique_ptr<EquationElementItem>>& indexes);
    // The code of an operator element, 0 for any other element.
    // (Inline: the evaluator asks at every element.)
    static int32_t GetOperatorCode(const EquationElementItem& element) {
        return element.kind == EquationElementItem::KindOperator ? element.operatorCode : 0;
    }
    // Stores the result of an assigning operator (=, !, ++, --, +=, -=, *=,
    // /=, ^=) into the variable or array element it names: left, or right
    // for a prefix operator. Nothing while env does not store (no run, or a
    // stop is asked).
    // cell: the indexes the operator's read of a target cell evaluated
    // (the store takes them rather than evaluating them again); null to
    // evaluate them here.
    void StoreResult(EvalEnvironment& env, const EquationElementItem* left, const EquationElementItem* right,
                     int32_t code, const XVariableItem& result, const tv::script::CellIndexes* cell = nullptr);
    // StoreResult of "=" for a result nobody reads afterwards: a variable
    // takes what result holds over instead of a copy (result is left to be
    // released); a cell takes a copy.
    void StoreAssignedTaken(EvalEnvironment& env, const EquationElementItem& target, XVariableItem& result,
                            const tv::script::CellIndexes* cell = nullptr);
    // Assigns item to name in the current table of env: the parameters or
    // locals of the top call frame, else its top-level table.
    static void SetVariable(EvalEnvironment& env, const char* name, const XVariableItem& item);
    // The same, with what item holds taken over rather than copied.
    static void SetVariableTaken(EvalEnvironment& env, const char* name, XVariableItem& item);
    // Sends the value(s) of item under name to env's output window
    // (WM_APP+10): one message for a value, one per cell (name[i][j]) for a
    // matrix, an array or a matrix object, one per point (name[s][i] =
    // (x; y)) for a coordinate matrix.
    void ShowVariable(EvalEnvironment& env, const XVariableItem& item, const char* name, bool flag,
                      const char* indexText);
    void SendVariableValue(EvalEnvironment& env, const XVariable& value, const char* name, bool flag,
                           const char* indexText);
    void SendVariableText(EvalEnvironment& env, std::string text, const char* name, const char* indexText);

private:
    void ShowMatrixCells(EvalEnvironment& env, const XMatrix& m, const char* name, bool flag, const char* indexText);
    void ShowCoordMatrix(EvalEnvironment& env, const CoordMatrix& c, const char* name, const char* indexText);

public:

    // ---- operator builders: new formulas that write an operation down ----
    // (this) op (right), (this) op value; the caller owns the result.
    EquationItem* Combine(const EquationItem& right, int32_t code) const;
    EquationItem* Combine(const XVariable& right, int32_t code) const;
    // value op (right); the right formula is always bracketed.
    static EquationItem* CombineValueFirst(const XVariable& left, const EquationItem& right, int32_t code);
    // In place: this becomes (this) + 1, (this) - 1, (this) op (right).
    EquationItem& operator++();
    EquationItem& operator--();
    EquationItem& operator+=(const EquationItem& right);
    EquationItem& operator-=(const EquationItem& right);
    EquationItem& operator*=(const EquationItem& right);
    EquationItem& operator/=(const EquationItem& right);
    EquationItem& operator^=(const EquationItem& right);
    EquationItem& CompoundAssign(const EquationItem& right, int32_t code);

    // ---- loading (the text of one formula into its element list) ----

    // Joins the lines of text, tokenizes and builds the element list. True
    // with the loaded flag set; false with the error code set (1, 2, 4, 10)
    // or with argument-count errors of this load (added to env's errors).
    // The script functions a call may name are env's; without env none is
    // known and the errors are only the formula's own.
    bool LoadFormula(const char* text, EvalEnvironment* env = nullptr);
    // The same; a text of one line becomes the formula's text itself.
    bool LoadFormula(std::string text, EvalEnvironment* env);
    // Splits text into tokens (always true).
    static bool Tokenize(const std::string& text, std::vector<std::string>& tokens);
    static void Tokenize(std::string_view text, FormulaTokens& tokens);
    // Parses the group whose opening bracket is at pos (type 0 "(", 1 "[",
    // 2 "{"); pos ends at its closing bracket. last: the last usable token
    // position. Null (with error 2 or the part's error) when it fails.
    std::unique_ptr<std::vector<std::unique_ptr<EquationElementItem>>> ParseGroup(
        const FormulaTokens& tokens, int32_t type, int32_t& closedParts, size_t& pos, size_t last);
    // A kind-5 element holding the elements of tokens first..last; null when
    // the range does not load.
    std::unique_ptr<EquationElementItem> ParseTokens(const FormulaTokens& tokens, size_t first, size_t last);
    bool IsFunctionName(const std::string& name) const;
    static bool IsBuiltinName(const std::string& name);
    bool CheckArgumentCount(const std::string& name, int32_t count) const;
    // The script function of that name the formula's load sees (included
    // files first, then the main script); null when there is none.
    FunctionFrame* LookUpScriptFunction(const std::string& name) const;

    // The colour value of a named colour ("color_Red"), exact and
    // case-sensitive; 0 and found = false for any other name.
    static int32_t ColorByName(std::string_view name, bool& found);

private:
    // The result of evaluating a list, or the symbolic result: working is
    // the list when the caller owns it, else null (a copy is made for a
    // symbolic result only).
    std::unique_ptr<XVariableItem> FinishEvaluation(EvalEnvironment& env, const EquationBlock& evaluated,
                                                    std::unique_ptr<EquationBlock> working,
                                                    bool valueDropped = false);
    // CalcEquation; with valueDropped the caller never reads the value (an
    // item is still returned whenever CalcEquation would return one).
    XVariableItem* Calculate(EvalEnvironment& env, bool valueDropped);
    // CalcFunc of a list, told whether the caller drops the value.
    XVariableItem* CalcList(EvalEnvironment& env, const EquationBlock* block, bool valueDropped);
    // LoadFormula of the text with its lines joined.
    bool LoadJoined(std::string joined, EvalEnvironment* env);
    // Sets the text, its run carved right after this formula when the
    // formula is the last record a parse carved on this thread.
    void SetOwnText(std::string_view source);
    // Builds the elements of tokens [first, last) into block.
    bool ParseRange(const FormulaTokens& tokens, size_t first, size_t last, EquationBlock& block);
    bool CheckCall(const std::string& name, int32_t builtinId, int32_t count);
    // Fills the load's bracket partners; false (error 2, or the nesting
    // error) when the brackets do not pair up or nest deeper than
    // kMaxNesting.
    bool MatchBrackets(const FormulaTokens& tokens);
    bool PowerPreCheck(const EquationBlock& block, std::string_view formulaText);

public:
    // The state of the load under way (on LoadFormula's stack): a loaded
    // formula keeps nothing of it.
    struct LoadState;

private:
    // This formula's load under way on the calling thread; null when none.
    LoadState* CurrentLoad() const;
    FormulaRareWord rare_;
    static const EquationRareParts& NoRareParts();
};

// The debugger output of the loader: the text to load, its tokens (each
// followed by '@') and the loaded formula, each ended by CR LF. Null (the
// default): nothing is written.
using FormulaDebugWriter = void (*)(const std::string& text);
void SetFormulaDebugWriter(FormulaDebugWriter writer);

// Registers the formula operations with the value classes (copy, destroy,
// size, text and byte form of formulas held in values).
void RegisterFormulaHooks();
