// Formula model: element records, copies, memory sizes, the formula text
// printer, the byte form and the named-colour lookup.
#include "formula/equationitem.h"
#include "formula/equationeval_internal.h"
#include "formula/numberprogram.h"
#include "foundation/recordchunks.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <stdexcept>
#include <unordered_set>

#include "foundation/cxallocator.h"
#include "foundation/globfunctions.h"
#include "funclib/namedcolors.h"
#include "numbers/byteform.h"
#include "numbers/numberissues.h"

namespace {

// Holds, copies, measures, prints and serializes parsed formulas. A formula has a block, a block a
// list of 16-byte elements, and an element keeps its name, constant, block or indexes behind one
// tagged word; printing and size counting walk that tree downwards. Names and small integers live
// in process-wide tables, and the blocks of calls and groups are shared between copies by a count
// of holders, so shared data must stay as it was built. The byte form carries two texts and no
// elements: reading it loads the first text again to rebuild them. The value classes reach
// formulas through the table of functions that RegisterFormulaHooks hands over.
constexpr const char* kOperatorTexts[30] = {
    "",  "=", ",", "==", "<",  ">",  "<=", ">=", "!",  "!=", "+",  "-", "*", "/",  "%",
    "^", "",  "'", "$",  "++", "--", "+=", "-=", "*=", "/=", "^=", "&", "|", "&&", "||",
};

// Declared ahead because the helpers call each other: an element prints its parts, and each part
// prints its elements.
bool AppendElementText(std::string& out, const EquationElementItem& element);

// The texts of a list's elements one after another.
void AppendBlockText(std::string& out, const EquationBlock& block) {
    if (!block.elements) return;
    for (const auto& e : *block.elements) AppendElementText(out, *e);
}

// The text of one part of a group: its elements without brackets.
void AppendPartText(std::string& out, const EquationElementItem& part) {
    // Brackets and commas come from the caller, so a part that is itself a group adds none: the
    // part (a+b) of a call f prints as f(a+b), not f((a+b)).
    if (part.kind == EquationElementItem::KindGroup && part.block) {
        AppendBlockText(out, *part.block);
        return;
    }
    AppendElementText(out, part);
}

// The parts of a group or of a call's arguments, separated by ", ".
void AppendPartsText(std::string& out, const EquationBlock* block) {
    // No block or no list prints nothing, which leaves a call without arguments as "f()".
    if (!block || !block->elements) return;
    bool first = true;
    for (const auto& part : *block->elements) {
        // The separator goes before every part but the first, so three parts 1, 2 and 3 give "1,
        // 2, 3" with nothing to trim at the end.
        if (!first) out += ", ";
        first = false;
        AppendPartText(out, *part);
    }
}

// Appends the element's text; false (nothing appended) for an element
// without text. Nested groups append into the one text, so printing a
// formula costs its length, not its length times its depth.
bool AppendElementText(std::string& out, const EquationElementItem& element) {
    switch (element.kind) {
    case EquationElementItem::KindConstant: {
        // A constant is held either as a bare number or as a whole value item. The view lends the
        // bare number to a temporary item that lives until the text is appended, so no number is
        // copied.
        if (const XNumber* number = element.value.Number()) {
            out += ConstantItemView(*number).Item().GetText();
            return true;
        }
        if (!element.value) return false;
        const XVariable* v = element.value->value;
        if (v && v->kind == XVariable::KindString)
            out += QuoteString(v->TextView());  // as the loader reads it back, zero bytes included
        else
            out += element.value->GetText();
        return true;
    }
    case EquationElementItem::KindVariable:
        if (!element.name) {
            out += "<empty>";
            return true;
        }
        if (element.negatedName) out += '-';
        out += *element.name;
        return true;
    case EquationElementItem::KindOperator: {
        int32_t code = element.operatorCode;
        if (code == 0) return false;
        // The unused code lies inside the range but its table entry is empty, so it is refused by
        // name; codes outside 1 to 29 have no entry to print.
        if (code == OpUnused16 || code < 1 || code > 29) return false;
        out += OperationText(code);
        return true;
    }
    case EquationElementItem::KindCall:
    case EquationElementItem::KindGroup:
        if (element.negatedName) out += '-';
        // Calls and groups differ only in the name: a call prints as "f(a, b)", a group as "(a,
        // b)".
        if (element.kind == EquationElementItem::KindCall && element.name) out += *element.name;
        out += '(';
        AppendPartsText(out, element.block.get());
        out += ')';
        return true;
    case EquationElementItem::KindArrayElement:
        if (element.negatedName) out += '-';
        if (element.name) out += *element.name;
        // Every index gets its own pair of brackets, so two indexes print as "m[2][3]", not "m[2,
        // 3]".
        for (const auto& index : element.Indexes()) {
            out += '[';
            AppendPartText(out, *index);
            out += ']';
        }
        return true;
    default: return false;
    }
}

// One optional text of the byte form: L, L(length) and the text.
void PutText(std::vector<uint8_t>& out, const std::string_view* text) {
    if (!text) {
        out.push_back(0);
        return;
    }
    int32_t length = static_cast<int32_t>(text->size());
    // The first byte tells how many bytes the length code takes, which ReadText checks against
    // what it decodes. A first byte of 0 is kept for an absent text.
    out.push_back(static_cast<uint8_t>(tv::byteform::LengthCodeSize(length)));
    tv::byteform::PutLength(out, length);
    out.insert(out.end(), text->begin(), text->end());
}

// Has to count exactly what PutText writes: one byte for an absent text, else the leading byte,
// the length code and the characters. A change to one needs the same change in the other.
int32_t TextSize(const std::string_view* text) {
    if (!text) return 1;
    int32_t length = static_cast<int32_t>(text->size());
    return 1 + tv::byteform::LengthCodeSize(length) + length;
}

// The texts of a formula's byte form as views; absent ones null.
struct ByteFormTexts {
    std::string_view first, second;
    // These point at the two views inside this same object, and the views at the formula's texts.
    // A copy of the object would still point into the first one, and the formula must keep its
    // texts while it is used.
    const std::string_view* firstAt = nullptr;
    const std::string_view* secondAt = nullptr;
    explicit ByteFormTexts(const EquationItem& f) {
        if (f.text) {
            first = *f.text;
            firstAt = &first;
        }
        if (const RareText& text = f.Rare().secondText) {
            second = *text;
            secondAt = &second;
        }
    }
};

// Reads one optional text; false when the form is short or inconsistent.
bool ReadText(const uint8_t* bytes, size_t available, size_t& pos, std::optional<std::string>& text) {
    // Every check comes before the read it guards, and pos never passes available, so the
    // subtractions below cannot wrap around.
    if (pos >= available) return false;
    uint8_t codeSize = bytes[pos++];
    if (codeSize == 0) {
        // An absent text is a valid result, not a failure: the caller gets true and an empty
        // optional.
        text.reset();
        return true;
    }
    if (codeSize > available - pos) return false;
    int32_t used = 0;
    int32_t length = tv::byteform::ReadLength(bytes + pos, codeSize, &used);
    // The length code must fill exactly the bytes announced for it; a shorter or longer one makes
    // the form inconsistent.
    if (length < 0 || used != codeSize) return false;
    pos += codeSize;
    // Compared with what is left instead of adding to pos: with 10 bytes available and pos at 4, a
    // length of 6 passes and 7 is refused.
    if (static_cast<size_t>(length) > available - pos) return false;
    text = std::string(reinterpret_cast<const char*>(bytes + pos), static_cast<size_t>(length));
    pos += static_cast<size_t>(length);
    return true;
}

}  // namespace

// A code outside the table gives an empty text, never null, so the result can be appended or
// compared as it is.
const char* OperationText(int32_t code) { return code >= 1 && code <= 29 ? kOperatorTexts[code] : ""; }

// The inverse of OperationText by a search through the table, 0 when nothing matches. The early
// return matters: entry 16 is empty, and an empty text would otherwise come back as code 16.
int32_t OperationCode(std::string_view text) {
    if (text.empty()) return 0;
    for (int32_t code = 1; code <= 29; ++code)
        if (text == kOperatorTexts[code]) return code;
    return 0;
}

// ---- element names ----

namespace {

// Hashes and compares kept names by their text, so a lookup takes a view.
struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
};

struct NameTable {
    std::mutex mutex;
    // The comparison is transparent like the hash; find accepts a view without building a string
    // only when both are.
    std::unordered_set<std::string, NameHash, std::equal_to<>> names;
};

NameTable& Names() {
    // Never destroyed: formulas that outlive every other static may still
    // read their names.
    static NameTable* table = [] {
        RuntimeHeapScope runtime;  // kept for the process: never on a run's heap
        return new NameTable();
    }();
    return *table;
}

}  // namespace

// Gives equal texts the same address. The address stays good because no entry is ever removed and
// an unordered_set does not move its elements when it grows.
const std::string* ElementName::Intern(std::string_view text) {
    NameTable& table = Names();
    std::lock_guard<std::mutex> lock(table.mutex);
    auto found = table.names.find(text);
    if (found != table.names.end()) return &*found;
    // Opened only for a new name: the string and its node must outlive the run that first used the
    // name, so they may not come from that run's heap.
    RuntimeHeapScope runtime;
    return &*table.names.emplace(text).first;
}

// ---- shared small integers ----

namespace {

// The small integers shared by constants: the values scripts write most
// (counters, steps, indexes, small factors).
constexpr int32_t kSharedIntLow = -128;
constexpr int32_t kSharedIntHigh = 1023;
// Both ends are included: 1023 + 128 + 1 = 1152 numbers.
constexpr size_t kSharedIntCount = static_cast<size_t>(kSharedIntHigh - kSharedIntLow + 1);

// Everything a number holds is the same (no objects: only plain ints qualify).
bool SamePlainInt(const XNumber& a, const XNumber& b) {
    // The double is compared by its bytes, which tells -0.0 from 0.0, and any attached object on
    // either side refuses the match. A field added to XNumber has to be compared here too, or
    // numbers that differ in it would be merged.
    return a.type == b.type && a.subtype == b.subtype && a.intValue == b.intValue && a.uintValue == b.uintValue &&
           a.longValue == b.longValue && a.ulongValue == b.ulongValue && a.int64Value == b.int64Value &&
           a.uint64Value == b.uint64Value && std::memcmp(&a.doubleValue, &b.doubleValue, sizeof(double)) == 0 &&
           a.builtinConstant == b.builtinConstant && a.reservedFlag == b.reservedFlag && !a.intFraction &&
           !b.intFraction && !a.extNumber && !b.extNumber && !a.extFraction && !b.extFraction;
}

// Made once in static storage (not on a heap a run may take down), never
// destroyed: formulas that outlive every other static may still read them.
const XNumber* SharedIntTable() {
    // Raw aligned storage filled by placement new, so no destructor is registered for the numbers.
    // The initializer of the static pointer runs once, even when several threads ask first at the
    // same time.
    alignas(XNumber) static unsigned char storage[kSharedIntCount * sizeof(XNumber)];
    static const XNumber* table = [] {
        auto* numbers = reinterpret_cast<XNumber*>(storage);
        for (size_t i = 0; i < kSharedIntCount; ++i) {
            XNumber* n = new (&numbers[i]) XNumber();
            // Slot i holds -128 + i, the order SharedSmallInt relies on: slot 0 is -128, slot 128
            // is 0 and slot 1023 + 128 = 1151 is the last.
            n->SetMachineInt(XNumber::SubInt, kSharedIntLow + static_cast<int32_t>(i));
        }
        return numbers;
    }();
    return table;
}

}  // namespace

// Gives the table's number equal to the one passed, or null when it has to be kept as a number of
// its own.
const XNumber* SharedSmallInt(const XNumber& number) {
    if (number.type != XNumber::TypeInt || number.subtype != XNumber::SubInt) return nullptr;
    if (number.intValue < kSharedIntLow || number.intValue > kSharedIntHigh) return nullptr;
    // The range check above keeps the index inside the table; the value 5 is found at 5 + 128 =
    // 133.
    const XNumber& shared = SharedIntTable()[number.intValue - kSharedIntLow];
    // The right value is not enough: a number that also carries a mark, such as that of a built-in
    // constant, would lose it by being shared.
    return SamePlainInt(number, shared) ? &shared : nullptr;
}

// Tells a shared number by its address alone: only a pointer into the table gets an item, null and
// any other number give null. The item is made at the first request and then handed to every
// caller, so nobody may change or delete it.
const XVariableItem* SharedSmallIntItem(const XNumber* number) {
    const XNumber* table = SharedIntTable();
    const auto at = reinterpret_cast<uintptr_t>(number);
    const auto first = reinterpret_cast<uintptr_t>(table);
    if (at < first || at >= first + kSharedIntCount * sizeof(XNumber)) return nullptr;
    static std::atomic<const XVariableItem*> items[kSharedIntCount] = {};
    std::atomic<const XVariableItem*>& slot = items[(at - first) / sizeof(XNumber)];
    // The acquire pairs with the exchange below that publishes the item, so a thread that sees the
    // pointer also sees the finished item behind it.
    if (const XVariableItem* item = slot.load(std::memory_order_acquire)) return item;
    // Kept for the process: never from a run's heap.
    RuntimeHeapScope runtime;
    auto made = std::make_unique<XVariableItem>();
    made->value = new XVariable();
    // The item only borrows the table's number. That holds because a published item is never
    // destroyed.
    made->value->number = const_cast<XNumber*>(number);
    const XVariableItem* expected = nullptr;
    if (slot.compare_exchange_strong(expected, made.get(), std::memory_order_acq_rel)) return made.release();
    // Another thread made it first; this one lets the shared number go first.
    made->value->number = nullptr;
    // The failed exchange has put the winner's pointer into expected, so all threads return the
    // same item while made deletes the spare one.
    return expected;
}

// ---- ElementArray ----

void ElementArray::push_back(EquationElementItem&& element) {
    // Room doubles from 1: 1, 2, 4, 8. The product is computed as size_t so that it cannot wrap in
    // 32 bits before Reallocate checks it. The element passed must not lie in this list, since
    // growing lets the old room go before the element is moved in.
    if (size_ == capacity_) Reallocate(capacity_ == 0 ? 1 : size_t{capacity_} * 2);
    new (items_ + size_) EquationElementItem(std::move(element));
    ++size_;
}

// The elements are destroyed but the room and capacity_ stay for the next ones.
void ElementArray::clear() {
    for (uint32_t i = 0; i < size_; ++i) items_[i].~EquationElementItem();
    size_ = 0;
}

// Trims a finished list to its exact size. While record chunks are active it moves there: 5
// elements in room for 8 take 80 bytes instead of 128. An empty list, one too large for a record,
// or a time without chunks falls back to shrink_to_fit.
void ElementArray::Settle() {
    const size_t bytes = size_t{size_} * sizeof(EquationElementItem);
    if (size_ == 0 || !tv::foundation::RecordChunks::Active() || bytes > tv::foundation::RecordChunks::kMaxRecord) {
        shrink_to_fit();
        return;
    }
    auto* moved = static_cast<EquationElementItem*>(tv::foundation::RecordChunks::Allocate(bytes));
    for (uint32_t i = 0; i < size_; ++i) {
        new (moved + i) EquationElementItem(std::move(items_[i]));
        items_[i].~EquationElementItem();
    }
    tv::foundation::RecordChunks::Release(items_);
    items_ = moved;
    // Leaves no spare room, so a later push_back reallocates instead of writing past the record.
    capacity_ = size_;
}

// Moves the list into room for n elements. n must be at least size_, since every element is moved
// without a look at n; 0 is for an empty list and leaves no room at all.
void ElementArray::Reallocate(size_t n) {
    // Thrown before anything is moved, so the list is still whole. The allocation below also comes
    // before the first move.
    if (n > kMaxElements) throw std::length_error("formula element list too long");
    EquationElementItem* moved = nullptr;
    if (n > 0) {
        moved = static_cast<EquationElementItem*>(::operator new(n * sizeof(EquationElementItem)));
        for (uint32_t i = 0; i < size_; ++i) {
            new (moved + i) EquationElementItem(std::move(items_[i]));
            items_[i].~EquationElementItem();
        }
    }
    // The room may be the parse's (Settle).
    tv::foundation::RecordChunks::Release(items_);
    items_ = moved;
    capacity_ = static_cast<uint32_t>(n);
}

// ---- EquationBlock ----

EquationBlock::~EquationBlock() { tv::script::NumberProgram::Release(*this); }

// The block's NumberProgram is released before the list changes, as in TakeFrom, Add, CopyFrom and
// the destructor. Any new method that changes the elements has to do the same.
void EquationBlock::Clear() {
    tv::script::NumberProgram::Release(*this);
    elements.reset();
    callName.reset();
}

void EquationBlock::TakeFrom(EquationBlock& source) {
    if (this == &source) return;
    tv::script::NumberProgram::Release(*this);
    // The source loses its list as well, so its program has to go too.
    tv::script::NumberProgram::Release(source);
    elements = std::move(source.elements);
    // Leaves the source without a list, whatever the move left behind in it.
    source.elements.reset();
    callName = source.callName;
    source.callName.reset();
}

void EquationBlock::Add(std::unique_ptr<EquationElementItem> element) {
    tv::script::NumberProgram::Release(*this);
    // The list is made with the first element; a block without a list and one with an empty list
    // are different states, and GetMemorySize counts them differently.
    if (!elements) elements.emplace();
    elements->push_back(std::move(element));
}

void EquationBlock::CopyFrom(const EquationBlock& source) {
    // Copies of huge symbolic formulas can take seconds: once a stop is
    // asked the copy ends early (what an evaluation makes after a stop is
    // dropped, and nothing is stored then).
    thread_local uint32_t copied = 0;
    // The old list goes before the source is read, so a block must not be copied from itself.
    tv::script::NumberProgram::Release(*this);
    elements.reset();
    if (source.elements) {
        elements.emplace();
        elements->reserve(source.elements->size());
        for (const auto& e : *source.elements) {
            // The counter belongs to the thread and runs on across copies, so the stop is asked
            // for once in 4096 elements, however these are spread over small blocks. After a stop
            // the copy is simply shorter.
            if ((++copied & 0xFFF) == 0 && NumberStopRequested()) break;
            elements->push_back(EquationElementItem());
            elements->back()->CopyFrom(*e);
        }
    }
    callName = source.callName;
}

// Counts with fixed figures, not with sizeof: a block of two operators is 24 + 20 + 2 * 48 = 140.
// The sum runs in 64 bits and is capped at INT32_MAX, so a huge formula cannot come out negative.
int32_t EquationBlock::GetMemorySize() const {
    int64_t size = 24;
    if (elements) {
        size += 20;
        for (const auto& e : *elements) size += e->GetMemorySize();
    }
    return static_cast<int32_t>(std::min<int64_t>(size, INT32_MAX));
}

std::string EquationBlock::ToText(const EquationBlock& block) {
    std::string out;
    AppendBlockText(out, block);
    return out;
}

// ---- EquationElementItem ----

void ElementWord::Release(uintptr_t bits) noexcept {
    // The low bits of the word name what it points to; taking the tag off again gives the real
    // address.
    switch (bits & kTags) {
    case kItemTag: delete reinterpret_cast<XVariableItem*>(bits - kItemTag); break;
    case kNumberTag: delete reinterpret_cast<XNumber*>(bits - kNumberTag); break;
    case kIndexTag: delete reinterpret_cast<ArrayParts*>(bits - kIndexTag); break;
    case kBlockTag: {
        auto* block = reinterpret_cast<SharedBlock*>(bits - kBlockTag);
        // fetch_sub returns the count before the change, so 1 means this was the last holder. The
        // acquire and release order makes the other holders' use of the block finish before it is
        // deleted.
        if (block->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) delete block;
        break;
    }
    default: break;  // a kept name or a shared number: not owned
    }
}

// Finds the name when the word is taken by something else: array parts and blocks carry it
// themselves. Any other content gives null.
const std::string* ElementName::Elsewhere() const {
    if (const ArrayParts* parts = Parts()) return parts->name;
    if ((bits_ & kTags) == kBlockTag) return reinterpret_cast<const EquationBlock*>(bits_ - kBlockTag)->callName.get();
    return nullptr;
}

// The word must already hold a block, which is not checked. The name lives in the shared block, so
// all elements holding that block see the change.
void ElementName::SetCallName(const std::string* name) {
    reinterpret_cast<EquationBlock*>(bits_ - kBlockTag)->callName.Set(name);
}

BlockRef& BlockRef::operator=(std::unique_ptr<SharedBlock> block) {
    // An untagged word that is not 0 is a name set before the block came. It is moved into the
    // block because Hold overwrites the word; a block that already has a call name keeps its own.
    if (block && !block->callName && (bits_ & kTags) == 0 && bits_)
        block->callName.Set(reinterpret_cast<const std::string*>(bits_));
    Hold(block.release());
    return *this;
}

// Moves the contents into a block that can be shared, since the word holds no other kind. The
// emptied plain block ends with the argument.
BlockRef& BlockRef::operator=(std::unique_ptr<EquationBlock> block) {
    std::unique_ptr<SharedBlock> shared;
    if (block) {
        shared = std::make_unique<SharedBlock>();
        shared->TakeFrom(*block);
    }
    return *this = std::move(shared);
}

void BlockRef::Hold(EquationBlock* held) {
    // The old word is released last, after the new block is counted. Assigning the block already
    // held thus goes from 1 holder to 2 and back to 1; the other order would delete it on the way.
    const uintptr_t old = bits_;
    // Every block a word holds was made as a shared one.
    if (auto* block = static_cast<SharedBlock*>(held)) {
        block->holders.fetch_add(1, std::memory_order_relaxed);
        bits_ = reinterpret_cast<uintptr_t>(block) | kBlockTag;
    } else if ((old & kTags) == kBlockTag) {
        // The name of a call stays with the element.
        bits_ = reinterpret_cast<uintptr_t>(reinterpret_cast<const EquationBlock*>(old - kBlockTag)->callName.get());
    } else {
        return;  // no block to let go: a name or constant stays
    }
    Release(old);
}

static_assert(sizeof(SharedBlock) == sizeof(EquationBlock), "the count of holders takes the room a list leaves");
static_assert(sizeof(EquationElementItem) == 16, "a loaded script keeps an element per name, constant and operator");

static_assert(sizeof(EquationItem) == 64, "a loaded script keeps a formula per statement");

// Formulas come from the record allocator because SetOwnText asks it to extend a formula's own
// record by the room for its text. operator delete must stay paired with it.
void* EquationItem::operator new(size_t size) { return tv::foundation::RecordChunks::Allocate(size); }
void EquationItem::operator delete(void* block) noexcept { tv::foundation::RecordChunks::Release(block); }

void EquationElementItem::CopyFrom(const EquationElementItem& source) {
    kind = source.kind;
    // What the word held goes first: the name, constant and block share it.
    ElementWord::Release(value.bits_);
    value.bits_ = 0;
    name = source.name;
    negatedName = source.negatedName;
    operatorCode = 0;
    switch (kind) {
    case KindConstant:
        if (source.value) value = std::make_unique<XVariableItem>(*source.value);
        // A constant kept as a bare number is copied as a bare number, without a value item around
        // it.
        if (const XNumber* number = source.value.Number()) {
            auto copy = std::make_unique<XNumber>();
            *copy = *number;
            value.SetNumber(std::move(copy));
        }
        break;
    case KindCall:
    case KindGroup:
        block = source.block;  // shared: blocks are not changed once built
        if (kind == KindCall) builtinId = source.builtinId;
        break;
    case KindOperator: operatorCode = source.operatorCode; break;
    case KindArrayElement:
        // Unlike blocks, indexes are not shared: each is copied as an element of its own, down to
        // nested ones.
        for (const auto& index : source.Indexes()) {
            auto copy = std::make_unique<EquationElementItem>();
            copy->CopyFrom(*index);
            AddIndex(std::move(copy));
        }
        break;
    default: break;
    }
}

// 48 is a counting figure, not the real size of an element. An array element with one variable
// without a value as index counts 48 + 20 + 48 = 116. A shared block is counted in full at each
// element that holds it.
int32_t EquationElementItem::GetMemorySize() const {
    int64_t size = 48;
    if ((kind == KindConstant || kind == KindVariable) && value) size += value->GetMemorySize();
    if (kind == KindConstant && value.Number()) size += ConstantItemView(*value.Number()).Item().GetMemorySize();
    if (kind == KindArrayElement) {
        size += 20;
        for (const auto& index : Indexes()) size += index->GetMemorySize();
    }
    if ((kind == KindCall || kind == KindGroup) && block) size += block->GetMemorySize();
    return static_cast<int32_t>(std::min<int64_t>(size, INT32_MAX));
}

// Returns a separate item that belongs to the caller, whichever way the constant is held; null for
// an element without a constant.
std::unique_ptr<XVariableItem> EquationElementItem::ConstantItem() const {
    if (value) return std::make_unique<XVariableItem>(*value);
    if (const XNumber* number = value.Number())
        return std::make_unique<XVariableItem>(ConstantItemView(*number).Item());
    return nullptr;
}

// Gives the number in place, not a copy, so it is good only while the element keeps its constant.
// Null for a constant that is no number, such as a text.
const XNumber* EquationElementItem::ConstantNumber() const {
    if (XNumber* number = value.Number()) return number;
    if (value && value->kind == XVariableItem::KindValue && value->value &&
        value->value->kind == XVariable::KindNumber)
        return value->value->number;
    return nullptr;
}

// Wraps a number as an item without copying it. The const_cast only fits the field's type: the
// item is for reading, and the number must outlive the view.
ConstantItemView::ConstantItemView(const XNumber& number) {
    variable_.kind = XVariable::KindNumber;
    variable_.number = const_cast<XNumber*>(&number);
    item_.value = &variable_;
}

ConstantItemView::~ConstantItemView() {
    // Both links are cut before the members are destroyed; otherwise they would free the borrowed
    // number and a variable that is part of this object.
    item_.value = nullptr;
    variable_.number = nullptr;
}

// ---- FormulaText ----

void FormulaText::Assign(std::string_view text, void* room) {
    // A run is the length in 4 bytes, the characters and a closing zero: "abc" takes 4 + 3 + 1 = 8
    // bytes. From kLongLength on, the 4 bytes hold that mark, the real length follows in 8 bytes
    // and the characters start at byte 12.
    const size_t size = RunSize(text);
    char* run = static_cast<char*>(room ? room : ::operator new(size));
    char* chars = run + 4;
    if (text.size() < kLongLength) {
        const auto length = static_cast<uint32_t>(text.size());
        std::memcpy(run, &length, 4);
    } else {
        const uint64_t length = text.size();
        std::memcpy(run, &kLongLength, 4);
        std::memcpy(run + 4, &length, 8);
        chars += 8;
    }
    // An empty view may have a null data pointer, which memcpy must not be given even for 0 bytes.
    if (!text.empty()) std::memcpy(chars, text.data(), text.size());
    chars[text.size()] = '\0';
    // The old run goes only after the copy, so text may be a view of it when a new run is
    // allocated.
    reset();
    // The mark in a low bit of the address records that the room belongs to someone else, and
    // reset then leaves it alone.
    bits_ = reinterpret_cast<uintptr_t>(run) | (room ? kBorrowed : 0);
}

void FormulaText::reset() {
    if (bits_ && !(bits_ & kBorrowed)) ::operator delete(reinterpret_cast<void*>(bits_));
    bits_ = 0;
}

// Only for a formula text that is set: without one the address read here would be 0. The view ends
// with the next Assign or reset.
FormulaText::View FormulaText::operator*() const {
    const char* run = reinterpret_cast<const char*>(bits_ & ~kBorrowed);
    uint32_t length = 0;
    std::memcpy(&length, run, 4);
    if (length < kLongLength) return std::string_view(run + 4, length);
    uint64_t longLength = 0;
    std::memcpy(&longLength, run + 4, 8);
    return std::string_view(run + 12, static_cast<size_t>(longLength));
}

// ---- EquationItem ----

EquationItem::~EquationItem() = default;

void EquationItem::SetOwnText(std::string_view source) {
    // Extend offers room with the formula's own record; when it gives null, Assign allocates a run
    // instead.
    text.Assign(source, tv::foundation::RecordChunks::Extend(this, FormulaText::RunSize(source)));
}

// One constant empty set for the whole process, so reading absent parts costs no allocation.
// Changes go through EditRare.
const EquationRareParts& EquationItem::NoRareParts() {
    static const EquationRareParts none;
    return none;
}

// Copies the texts, the nesting and the elements only. The window, line, error code and the other
// state of a formula stay as they were; HookCopy adds those for a full copy.
void EquationItem::CopyFrom(const EquationItem& source) {
    if (this == &source) return;
    const EquationRareParts& rare = source.Rare();
    // EditRare is called only when there is a text to store, which spares plain formulas the extra
    // part. Without one, parts that already exist still have to lose their old texts.
    if (rare.thirdText || rare.secondText) {
        EquationRareParts& own = EditRare();
        own.thirdText = rare.thirdText;
        own.secondText = rare.secondText;
    } else if (EquationRareParts* own = rare_.Parts()) {
        own->thirdText.reset();
        own->secondText.reset();
    }
    if (source.text)
        SetOwnText(*source.text);
    else
        text.reset();
    nesting = source.nesting;
    elements.reset();
    if (source.elements) elements.emplace().CopyFrom(*source.elements);
}

// A formula with a text of 5 characters and nothing else counts 88 + 5 = 93; the total is capped
// like that of a block.
int32_t EquationItem::GetMemorySize() const {
    int64_t size = 88;
    if (elements) size += elements->GetMemorySize();
    const EquationRareParts& rare = Rare();
    if (rare.thirdText) size += static_cast<int64_t>(rare.thirdText->size());
    if (text) size += static_cast<int64_t>(text->size());
    if (rare.secondText) size += static_cast<int64_t>(rare.secondText->size());
    // The active script function is counted by the interpreter, which owns
    // its description; formulas outside a run have none.
    return static_cast<int32_t>(std::min<int64_t>(size, INT32_MAX));
}

std::optional<std::string> EquationItem::ElementToText(const EquationElementItem& element) {
    std::string out;
    if (!AppendElementText(out, element)) return std::nullopt;
    return out;
}

// The size Serialize will produce, without building it; a formula with neither text takes 2 bytes,
// one for each absent mark.
int32_t EquationItem::GetSerializedSize() const {
    const ByteFormTexts texts(*this);
    return TextSize(texts.firstAt) + TextSize(texts.secondAt);
}

uint8_t* EquationItem::Serialize(int32_t* length) const {
    const ByteFormTexts texts(*this);
    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(TextSize(texts.firstAt) + TextSize(texts.secondAt)));
    // The order is part of the form: Deserialize reads the first text, then the second.
    PutText(out, texts.firstAt);
    PutText(out, texts.secondAt);
    return tv::byteform::ToBuffer(out, length);
}

bool EquationItem::Deserialize(const uint8_t* bytes, size_t available, int32_t* consumed) {
    if (!bytes) return false;
    size_t pos = 0;
    std::optional<std::string> first, second;
    if (!ReadText(bytes, available, pos, first)) return false;
    // Loading the text is what rebuilds the elements. A failure after this point leaves the
    // formula partly changed, so a caller that gets false should drop it, as HookDeserialize does.
    if (first && !LoadFormula(first->c_str())) return false;
    if (!ReadText(bytes, available, pos, second)) return false;
    if (second)
        EditRare().secondText = std::move(second);
    else if (EquationRareParts* own = rare_.Parts())
        own->secondText.reset();
    // Set on success only; it tells the caller where the data after this formula begins.
    if (consumed) *consumed = static_cast<int32_t>(pos);
    return true;
}

int32_t EquationItem::ColorByName(std::string_view name, bool& found) { return LookupNamedColor(name, found); }

tv::platform::WindowId EquationItem::WindowForMade(const EvalEnvironment& env) const {
    // The formula's own window comes first; only a statement falls back to the environment's,
    // anything else gives 0.
    if (const tv::platform::WindowId own = MainWindow()) return own;
    return IsStatement() ? env.OutputWindow() : 0;
}

// ---- hooks of the value classes ----

namespace {

// Completes CopyFrom with the state it leaves out. A new field of EquationItem that a copy should
// keep has to be added here or in CopyFrom. The caller owns the result.
EquationItem* HookCopy(const EquationItem& source) {
    auto* f = new EquationItem();
    f->CopyFrom(source);
    f->SetMainWindow(source.MainWindow());
    f->activeFunction = source.activeFunction;
    f->SetIncludedFile(source.IncludedFile());
    f->line = source.line;
    f->errorCode = source.errorCode;
    f->loaded = source.loaded;
    // The list is copied but its frames are not: both formulas point to the same ones.
    if (const auto& called = source.Rare().calledFunctions)
        f->EditRare().calledFunctions = std::make_unique<std::vector<FunctionFrame*>>(*called);
    return f;
}

void HookDestroy(EquationItem* f) { delete f; }
int32_t HookMemorySize(const EquationItem& f) { return f.GetMemorySize(); }

// Gives the caller a duplicate of the text, or null for a formula without one.
char* HookText(const EquationItem& f) { return f.text ? DupText(f.text->c_str()) : nullptr; }

uint8_t* HookSerialize(const EquationItem& f, int32_t* length) { return f.Serialize(length); }

EquationItem* HookDeserialize(const uint8_t* bytes, size_t available, int32_t* consumed) {
    auto f = std::make_unique<EquationItem>();
    // The unique_ptr deletes the half-read formula when the bytes are refused.
    if (!f->Deserialize(bytes, available, consumed)) return nullptr;
    return f.release();
}

}  // namespace

// The operator builders (equationbuilders.cpp).
EquationItem* FormulaHookCombineFormulas(const EquationItem& left, const EquationItem& right, int32_t code);
EquationItem* FormulaHookCombineFormulaValue(const EquationItem& left, const XVariable& right, int32_t code);
EquationItem* FormulaHookCombineValueFormula(const XVariable& left, const EquationItem& right, int32_t code);

namespace {

// Filled by position, so the order must follow the fields of FormulaHooks; HookCopy has to stay
// first and the three builders last.
const FormulaHooks kHooks = {HookCopy,
                             HookDestroy,
                             HookMemorySize,
                             HookText,
                             HookSerialize,
                             HookDeserialize,
                             FormulaHookCombineFormulas,
                             FormulaHookCombineFormulaValue,
                             FormulaHookCombineValueFormula};

}  // namespace

// Passes the address of the table, which stays valid because kHooks has static storage.
void RegisterFormulaHooks() { SetFormulaHooks(&kHooks); }
