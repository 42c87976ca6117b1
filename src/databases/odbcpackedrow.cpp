// The packed values of a cached row (see odbcpackedrow.h).
//
// The block: a uint32 count of fields (its top bit set where the ends are
// four bytes each), where each field ends (counted from the first field's
// first byte: two bytes each while the fields take at most 64 KiB, four
// bytes past that), then the fields. A field is a tag byte and its bytes; a
// text's length is its field's length, so that it needs no length of its
// own. Values are copied in and out with memcpy: the block keeps no
// alignment.
#include "databases/odbcpackedrow.h"

#include <cstring>
#include <new>
#include <type_traits>

namespace tv::databases {

namespace {

// The tag is the first byte of each field and alone decides how UnpackValue reads the rest.
// TagNone has no bytes after it. TagDateTime and TagDuration share one layout, so the duration
// flag is kept in the tag itself. A new tag needs its case in UnpackValue, and one that owns a
// pointer also needs handling in the copy constructor, Free and Set.
enum Tag : unsigned char {
    TagNone,
    TagBool,
    TagByte,
    TagShort,
    TagInt,
    TagInt64,
    TagUInt64,
    TagDouble,
    TagTextNarrow,  // every character below 256: a byte each
    TagTextWide,    // two bytes a character
    TagFormula,     // two bytes a character
    TagDateTime,
    TagDuration,
    TagObject,  // a pointer to a DbValue of its own (the objects of scripts)
};

constexpr size_t kCountBytes = sizeof(uint32_t);
// The mark of a block whose ends take four bytes each.
constexpr uint32_t kWideEnds = 0x80000000u;
// The bytes of fields whose ends fit two bytes.
constexpr size_t kMostNarrowEndBytes = 0xFFFF;
// Seconds and microseconds are written one after the other, 8 + 4 = 12 bytes, not as a struct, so
// no padding is stored.
constexpr size_t kStampBytes = sizeof(int64_t) + sizeof(int32_t);
// Texts longer than this many characters are held through a pointer, as
// objects are: a long value is not copied again when another field of its
// row changes, and a row's block stays far below the 4 GiB its uint32 ends
// can count, whatever its column count.
constexpr size_t kInlineTextChars = 16 * 1024;

// An empty text counts as narrow and packs as its tag alone.
bool Narrow(const std::u16string& text) {
    for (char16_t c : text)
        if (c > 0xFF) return false;
    return true;
}

// The bytes a value takes packed, its tag among them.
struct PackedSizeOf {
    // Each size here must match what Packer writes for the same type: Room reserves exactly this
    // many bytes, and a text's length is later worked out from them.
    size_t operator()(std::monostate) const { return 1; }
    size_t operator()(bool) const { return 2; }
    size_t operator()(uint8_t) const { return 2; }
    size_t operator()(int16_t) const { return 1 + sizeof(int16_t); }
    size_t operator()(int32_t) const { return 1 + sizeof(int32_t); }
    size_t operator()(int64_t) const { return 1 + sizeof(int64_t); }
    size_t operator()(uint64_t) const { return 1 + sizeof(uint64_t); }
    size_t operator()(double) const { return 1 + sizeof(double); }
    // A three-letter ASCII text takes 1 + 3 = 4 bytes; with one character above 255 among the
    // three it takes 1 + 6 = 7. A text past kInlineTextChars takes only the tag and a pointer.
    size_t operator()(const std::u16string& t) const {
        if (t.size() > kInlineTextChars) return 1 + sizeof(DbValue*);
        return 1 + t.size() * (Narrow(t) ? 1 : 2);
    }
    // A formula has no one-byte form, so that its single tag is enough to tell the width of its
    // characters.
    size_t operator()(const DbFormula& f) const {
        if (f.text.size() > kInlineTextChars) return 1 + sizeof(DbValue*);
        return 1 + f.text.size() * 2;
    }
    size_t operator()(const DbDateTime&) const { return 1 + kStampBytes; }
    // Takes every alternative of DbValue without an overload above, so a type added to the variant
    // is held through a pointer until it gets a packed form here and in Packer.
    size_t operator()(const auto&) const { return 1 + sizeof(DbValue*); }
};

size_t PackedSize(const DbValue& v) { return std::visit(PackedSizeOf{}, v); }

template <typename T>
void Put(unsigned char* to, T value) {
    // The type of the argument sets how many bytes are written, which is why callers cast counts
    // and ends to the exact width before the call.
    std::memcpy(to, &value, sizeof value);
}

template <typename T>
T Got(const unsigned char* from) {
    T value;
    std::memcpy(&value, from, sizeof value);
    return value;
}

// Writes the value's tag and bytes at to (PackedSize of them).
struct Packer {
    unsigned char* to;
    void operator()(std::monostate) const { *to = TagNone; }
    void operator()(bool b) const {
        to[0] = TagBool;
        to[1] = b ? 1 : 0;
    }
    void operator()(uint8_t b) const {
        to[0] = TagByte;
        to[1] = b;
    }
    void operator()(int16_t n) const {
        *to = TagShort;
        Put(to + 1, n);
    }
    void operator()(int32_t n) const {
        *to = TagInt;
        Put(to + 1, n);
    }
    void operator()(int64_t n) const {
        *to = TagInt64;
        Put(to + 1, n);
    }
    void operator()(uint64_t n) const {
        *to = TagUInt64;
        Put(to + 1, n);
    }
    void operator()(double d) const {
        *to = TagDouble;
        Put(to + 1, d);
    }
    void operator()(const std::u16string& t) const {
        // The same limit as in PackedSizeOf; if the two differed, the bytes written would not fit
        // the room reserved.
        if (t.size() > kInlineTextChars) {
            Boxed(t);
        } else if (Narrow(t)) {
            *to = TagTextNarrow;
            // The cast loses nothing, since Narrow has just found every character below 256.
            for (size_t k = 0; k < t.size(); ++k) to[1 + k] = static_cast<unsigned char>(t[k]);
        } else {
            *to = TagTextWide;
            if (!t.empty()) std::memcpy(to + 1, t.data(), t.size() * 2);
        }
    }
    void operator()(const DbFormula& f) const {
        if (f.text.size() > kInlineTextChars) return Boxed(f);
        *to = TagFormula;
        if (!f.text.empty()) std::memcpy(to + 1, f.text.data(), f.text.size() * 2);
    }
    void operator()(const DbDateTime& t) const {
        *to = t.duration ? TagDuration : TagDateTime;
        Put(to + 1, t.seconds);
        Put(to + 1 + sizeof(int64_t), t.micros);
    }
    void operator()(const auto& object) const { Boxed(object); }
    void Boxed(const auto& value) const {
        *to = TagObject;
        // The new value belongs to the block the field ends up in: Free or Set deletes it, and a
        // copy of the block makes its own.
        Put(to + 1, new DbValue(value));
    }
};

void PackValue(const DbValue& v, unsigned char* to) { std::visit(Packer{to}, v); }

// bytes is the whole field with its tag, as Span gives it, so a text's length is bytes - 1, halved
// for the two-byte forms.
DbValue UnpackValue(const unsigned char* from, size_t bytes) {
    const unsigned char* data = from + 1;
    const size_t length = bytes - 1;
    switch (static_cast<Tag>(*from)) {
    case TagNone: return {};
    case TagBool: return DbValue{*data != 0};
    case TagByte: return DbValue{static_cast<uint8_t>(*data)};
    case TagShort: return DbValue{Got<int16_t>(data)};
    case TagInt: return DbValue{Got<int32_t>(data)};
    case TagInt64: return DbValue{Got<int64_t>(data)};
    case TagUInt64: return DbValue{Got<uint64_t>(data)};
    case TagDouble: return DbValue{Got<double>(data)};
    case TagTextNarrow: {
        std::u16string text(length, u'\0');
        for (size_t k = 0; k < length; ++k) text[k] = data[k];
        return DbValue{std::move(text)};
    }
    case TagTextWide:
    case TagFormula: {
        std::u16string text(length / 2, u'\0');
        if (length > 0) std::memcpy(text.data(), data, length / 2 * 2);
        if (*from == TagFormula) return DbValue{DbFormula{std::move(text)}};
        return DbValue{std::move(text)};
    }
    case TagDateTime:
    case TagDuration:
        return DbValue{DbDateTime{Got<int64_t>(data), Got<int32_t>(data + sizeof(int64_t)), *from == TagDuration}};
    // Returns a copy of the value pointed to; the block keeps its own.
    case TagObject: return *Got<const DbValue*>(data);
    }
    return {};
}

// A builder for each thread: its room is used again from row to row.
PackedValuesBuilder& Builder() {
    // The constructors and Set share this builder within a thread. Each calls Start first and
    // takes the result with Finish before anything else uses it, so no fields are carried over
    // from one row to the next.
    thread_local PackedValuesBuilder builder;
    return builder;
}

}  // namespace

// The pointer holds only until the next call, as growing the vector can move its bytes; callers
// write the field at once and then call Ended.
unsigned char* PackedValuesBuilder::Room(size_t bytes) {
    const size_t at = data_.size();
    data_.resize(at + bytes);
    return data_.data() + at;
}

void PackedValuesBuilder::Add(const DbValue& value) {
    PackValue(value, Room(PackedSize(value)));
    Ended();
}

void PackedValuesBuilder::AddNone() {
    *Room(1) = TagNone;
    Ended();
}

void PackedValuesBuilder::AddInt32(int32_t n) {
    // Gives the same bytes as Add with an int32_t value, without making a DbValue for each field
    // of a result.
    unsigned char* to = Room(1 + sizeof n);
    *to = TagInt;
    Put(to + 1, n);
    Ended();
}

void PackedValuesBuilder::AddInt64(int64_t n) {
    unsigned char* to = Room(1 + sizeof n);
    *to = TagInt64;
    Put(to + 1, n);
    Ended();
}

void PackedValuesBuilder::AddDouble(double d) {
    unsigned char* to = Room(1 + sizeof d);
    *to = TagDouble;
    Put(to + 1, d);
    Ended();
}

void PackedValuesBuilder::AddNarrowText(const unsigned char* bytes, size_t count) {
    // Over the limit each byte is widened to a character and goes through Add, which holds the
    // text through a pointer as for any other long text.
    if (count > kInlineTextChars) return Add(DbValue{std::u16string(bytes, bytes + count)});
    unsigned char* to = Room(1 + count);
    *to = TagTextNarrow;
    if (count > 0) std::memcpy(to + 1, bytes, count);
    Ended();
}

void PackedValuesBuilder::AddPacked(const unsigned char* field, size_t bytes) {
    // Copies a pointer field as it stands, so the source must give up its object without deleting
    // it, as Set does.
    std::memcpy(Room(bytes), field, bytes);
    Ended();
}

// For an int32_t, no value and the text "ab" the fields take 5 + 1 + 3 = 9 bytes with ends 5, 6
// and 9; the header is 4 + 3 * 2 = 10 bytes and the block 19. The builder keeps its bytes
// afterwards, so with pointer fields Finish may be called only once per Start, or two blocks would
// own the same objects.
PackedValues PackedValuesBuilder::Finish() const {
    const size_t count = ends_.size();
    if (count == 0) return PackedValues();
    // The size of the data is also the last and largest end, so this one test covers them all:
    // 65535 bytes still use two-byte ends, 65536 use four.
    const bool wide = data_.size() > kMostNarrowEndBytes;
    const size_t endBytes = wide ? sizeof(uint32_t) : sizeof(uint16_t);
    const size_t header = kCountBytes + count * endBytes;
    auto* block = new unsigned char[header + data_.size()];
    // The top bit is the mark of wide ends, so the count itself must stay below 2^31.
    Put(block, static_cast<uint32_t>(count) | (wide ? kWideEnds : 0));
    for (size_t i = 0; i < count; ++i) {
        if (wide)
            Put(block + kCountBytes + i * endBytes, ends_[i]);
        else
            Put(block + kCountBytes + i * endBytes, static_cast<uint16_t>(ends_[i]));
    }
    if (!data_.empty()) std::memcpy(block + header, data_.data(), data_.size());
    return PackedValues(block);
}

PackedValues::PackedValues(size_t count) {
    PackedValuesBuilder& b = Builder();
    b.Start();
    for (size_t i = 0; i < count; ++i) b.AddNone();
    *this = b.Finish();
}

PackedValues::PackedValues(const std::vector<DbValue>& values) {
    PackedValuesBuilder& b = Builder();
    b.Start();
    for (const DbValue& v : values) b.Add(v);
    *this = b.Finish();
}

size_t PackedValues::BlockBytes() const {
    const size_t count = size();
    if (count == 0) return 0;
    size_t begin = 0, end = 0;
    Span(count - 1, &begin, &end);
    // The last field ends where the block ends, so the block's size need not be stored.
    return end;
}

PackedValues::PackedValues(const PackedValues& other) {
    const size_t bytes = other.BlockBytes();
    if (bytes == 0) return;
    block_ = new unsigned char[bytes];
    // Until the loop below has replaced them, the pointers copied here are still those of the
    // other block.
    std::memcpy(block_, other.block_, bytes);
    // Each object is a value of its own: the copy holds copies.
    for (size_t i = 0; i < size(); ++i) {
        size_t begin = 0, end = 0;
        Span(i, &begin, &end);
        if (block_[begin] == TagObject) Put(block_ + begin + 1, new DbValue(*Got<const DbValue*>(block_ + begin + 1)));
    }
}

PackedValues& PackedValues::operator=(const PackedValues& other) {
    // The copy is complete before the move assignment frees the old block.
    if (this != &other) *this = PackedValues(other);
    return *this;
}

PackedValues& PackedValues::operator=(PackedValues&& other) noexcept {
    // Without this test a move onto itself would free the block and lose the values.
    if (this != &other) {
        Free();
        block_ = other.block_;
        other.block_ = nullptr;
    }
    return *this;
}

void PackedValues::Free() {
    if (!block_) return;
    const size_t count = size();
    for (size_t i = 0; i < count; ++i) {
        size_t begin = 0, end = 0;
        Span(i, &begin, &end);
        // The objects go before the block, since their pointers are read out of it.
        if (block_[begin] == TagObject) delete Got<DbValue*>(block_ + begin + 1);
    }
    delete[] block_;
    block_ = nullptr;
}

size_t PackedValues::size() const { return block_ ? Got<uint32_t>(block_) & ~kWideEnds : 0; }

// Needs a block and i below size(); callers check both. A field begins where the one before it
// ends, the first right after the header: with ends 5, 6 and 9 and a 10-byte header, field 2 is
// [16, 19).
void PackedValues::Span(size_t i, size_t* begin, size_t* end) const {
    const size_t count = size();
    if ((Got<uint32_t>(block_) & kWideEnds) != 0) {
        const size_t header = kCountBytes + count * sizeof(uint32_t);
        *begin = header + (i == 0 ? 0 : Got<uint32_t>(block_ + kCountBytes + (i - 1) * sizeof(uint32_t)));
        *end = header + Got<uint32_t>(block_ + kCountBytes + i * sizeof(uint32_t));
    } else {
        const size_t header = kCountBytes + count * sizeof(uint16_t);
        *begin = header + (i == 0 ? 0 : Got<uint16_t>(block_ + kCountBytes + (i - 1) * sizeof(uint16_t)));
        *end = header + Got<uint16_t>(block_ + kCountBytes + i * sizeof(uint16_t));
    }
}

const DbValue PackedValues::operator[](size_t i) const {
    // An index past the end reads as no value instead of failing.
    if (i >= size()) return {};
    size_t begin = 0, end = 0;
    Span(i, &begin, &end);
    return UnpackValue(block_ + begin, end - begin);
}

bool PackedValues::Holds(size_t i) const {
    if (i >= size()) return false;
    size_t begin = 0, end = 0;
    Span(i, &begin, &end);
    return block_[begin] != TagNone;
}

int64_t PackedValues::CountedBytes(size_t i) const {
    if (i >= size()) return 0;
    size_t begin = 0, end = 0;
    Span(i, &begin, &end);
    switch (block_[begin]) {
    case TagNone: return 0;
    // Doubled so that a text counts the same however it is packed: "abc" gives 6 here, as it would
    // with two bytes a character.
    case TagTextNarrow: return static_cast<int64_t>(end - begin - 1) * 2;
    case TagTextWide: return static_cast<int64_t>(end - begin - 1);
    case TagObject: {
        // A long text held through its pointer counts as the others do.
        const auto* text = std::get_if<std::u16string>(Got<const DbValue*>(block_ + begin + 1));
        // A boxed value that is not a plain text, a long formula among them, counts 8 like the
        // short ones in the default case.
        return text ? static_cast<int64_t>(text->size() * 2) : 8;
    }
    default: return 8;
    }
}

std::vector<DbValue> PackedValues::Unpacked() const {
    const size_t count = size();
    std::vector<DbValue> values(count);
    for (size_t i = 0; i < count; ++i) {
        size_t begin = 0, end = 0;
        Span(i, &begin, &end);
        values[i] = UnpackValue(block_ + begin, end - begin);
    }
    return values;
}

// Fields lie end to end and a new value may differ in size, so the whole block is built anew, at a
// cost that grows with the row. An index past the end changes nothing.
void PackedValues::Set(size_t i, const DbValue& value) {
    const size_t count = size();
    if (i >= count) return;
    PackedValuesBuilder& b = Builder();
    b.Start();
    size_t begin = 0, end = 0;
    for (size_t k = 0; k < count; ++k) {
        Span(k, &begin, &end);
        if (k == i)
            b.Add(value);
        else
            b.AddPacked(block_ + begin, end - begin);
    }
    // The other fields' objects move to the new block with their pointers;
    // the old value's object goes.
    Span(i, &begin, &end);
    // Span is asked again because the loop left begin and end on the last field.
    if (block_[begin] == TagObject) delete Got<DbValue*>(block_ + begin + 1);
    // Not Free, which would also delete the other fields' objects, now held by the builder. The
    // null below keeps the move assignment from freeing this block a second time.
    delete[] block_;
    block_ = nullptr;
    *this = b.Finish();
}

ColumnMarks::ColumnMarks(const std::vector<bool>& marks) {
    assign(marks.size(), false);
    for (size_t i = 0; i < marks.size(); ++i)
        if (marks[i]) Set(i, true);
}

ColumnMarks& ColumnMarks::operator=(const ColumnMarks& other) {
    if (this == &other) return *this;
    Free();
    // A word with its count in it, or zero for no columns, is complete in itself; any other word
    // is a pointer, whose block has to be copied so that each side frees its own.
    if (other.Inline() || other.word_ == 0) {
        word_ = other.word_;
    } else {
        const size_t words = 1 + WordsFor(other.size());
        auto* block = new uint64_t[words];
        std::memcpy(block, other.Block(), words * sizeof(uint64_t));
        word_ = reinterpret_cast<uint64_t>(block);
    }
    return *this;
}

void ColumnMarks::Free() {
    // A word of zero is neither inline nor a pointer: it stands for no columns.
    if (!Inline() && word_ != 0) delete[] Block();
    word_ = 0;
}

size_t ColumnMarks::size() const {
    if (Inline()) return static_cast<size_t>(word_ >> kCountShift);
    return word_ == 0 ? 0 : static_cast<size_t>(Block()[0]);
}

uint64_t ColumnMarks::Word(size_t w) const {
    // The mask takes off the count byte, so that Any, Count and == see only marks.
    if (Inline()) return w == 0 ? word_ & ((uint64_t{1} << kCountShift) - 1) : 0;
    return word_ == 0 ? 0 : Block()[1 + w];
}

void ColumnMarks::assign(size_t count, bool mark) {
    Free();
    if (count == 0) return;
    if (count <= kInlineMarks) {
        // Three marked columns give 3 in the top byte and 7 in the low bits. The count is never
        // zero here, which is what makes Inline true.
        word_ = (static_cast<uint64_t>(count) << kCountShift) | (mark ? (uint64_t{1} << count) - 1 : 0);
        return;
    }
    // 70 columns need 2 words of marks, a block of 3 with the count; when all are marked, the last
    // word keeps only its 6 low bits, (1 << 6) - 1 = 63.
    const size_t words = WordsFor(count);
    auto* block = new uint64_t[1 + words];
    block[0] = count;
    for (size_t w = 0; w < words; ++w) block[1 + w] = mark ? ~uint64_t{0} : 0;
    // The bits past the last column stay clear: Any, Count and == read
    // whole words.
    if (mark && count % 64 != 0) block[words] = (uint64_t{1} << (count % 64)) - 1;
    word_ = reinterpret_cast<uint64_t>(block);
}

void ColumnMarks::Set(size_t i, bool mark) {
    // Besides keeping within the block, this protects the inline form, where a bit from 56 up
    // would change the count.
    if (i >= size()) return;
    uint64_t& word = Inline() ? word_ : Block()[1 + i / 64];
    const uint64_t bit = uint64_t{1} << (i % 64);
    word = mark ? word | bit : word & ~bit;
}

bool ColumnMarks::Any() const {
    for (size_t w = 0; w < WordsFor(size()); ++w)
        if (Word(w) != 0) return true;
    return false;
}

size_t ColumnMarks::Count() const {
    size_t marked = 0;
    for (size_t w = 0; w < WordsFor(size()); ++w) marked += static_cast<size_t>(__builtin_popcountll(Word(w)));
    return marked;
}

bool ColumnMarks::operator==(const ColumnMarks& other) const {
    // With equal sizes both sides have the same number of words, and the same form, inline or
    // block.
    if (size() != other.size()) return false;
    for (size_t w = 0; w < WordsFor(size()); ++w)
        if (Word(w) != other.Word(w)) return false;
    return true;
}

ColumnMarks::operator std::vector<bool>() const {
    std::vector<bool> marks(size());
    for (size_t i = 0; i < marks.size(); ++i) marks[i] = (*this)[i];
    return marks;
}

}  // namespace tv::databases
