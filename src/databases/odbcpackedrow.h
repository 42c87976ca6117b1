// The values of a row of a linked table's cache packed into one block of
// bytes: a table of many rows is held at about the bytes of its values,
// not at the size of a DbValue (and a block of its own for each text) a
// field. The values a script reads and writes go in and out as DbValues.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "databases/dbvalue.h"
#include "databases/odbcfetch.h"

namespace tv::databases {

class PackedValuesBuilder;

// A row's values in one block: the count of fields, where each field
// ends, and each field as a tag byte and its value's bytes (a text as its
// characters, one byte each where every one is below 256; an object of a
// script through a pointer to its value). No block at all for no fields.
class PackedValues {
public:
    PackedValues() = default;
    // count fields with no value.
    explicit PackedValues(size_t count);
    explicit PackedValues(const std::vector<DbValue>& values);
    PackedValues(const PackedValues& other);
    PackedValues& operator=(const PackedValues& other);
    PackedValues(PackedValues&& other) noexcept : block_(other.block_) { other.block_ = nullptr; }
    PackedValues& operator=(PackedValues&& other) noexcept;
    ~PackedValues() { Free(); }

    size_t size() const;
    bool empty() const { return size() == 0; }
    // The value of field i (a copy: nothing can be written through it; Set
    // writes).
    const DbValue operator[](size_t i) const;
    void Set(size_t i, const DbValue& value);
    std::vector<DbValue> Unpacked() const;
    // True when field i holds a value (not NULL), without making it.
    bool Holds(size_t i) const;
    // The bytes a field's value takes as the table's size counts them: a
    // text two a character, any other value 8; 0 for no value.
    int64_t CountedBytes(size_t i) const;

private:
    friend class PackedValuesBuilder;
    explicit PackedValues(unsigned char* block) : block_(block) {}
    void Free();
    // The bytes of field i: [*begin, *end) in the block.
    void Span(size_t i, size_t* begin, size_t* end) const;
    // The bytes the block takes.
    size_t BlockBytes() const;

    unsigned char* block_ = nullptr;
};

// Makes packed values a field at a time, in order: the rows of a result go
// from the driver's arrays straight into their packed form. Its room is
// used again for the next row.
class PackedValuesBuilder {
public:
    void Start() {
        data_.clear();
        ends_.clear();
    }
    void Add(const DbValue& value);
    void AddNone();
    void AddInt32(int32_t n);
    void AddInt64(int64_t n);
    void AddDouble(double d);
    // A text whose characters are all below 256, as their bytes (the UTF-8
    // of an ASCII text).
    void AddNarrowText(const unsigned char* bytes, size_t count);
    // The values added since Start, in one block.
    PackedValues Finish() const;

private:
    friend class PackedValues;
    // A field as packed (a pointer it holds moves with it).
    void AddPacked(const unsigned char* field, size_t bytes);
    unsigned char* Room(size_t bytes);
    void Ended() { ends_.push_back(static_cast<uint32_t>(data_.size())); }

    std::vector<unsigned char> data_;
    std::vector<uint32_t> ends_;
};

// A mark for each column of a row (the columns a script wrote, changed, or
// a statement sent), in one word: the count and the marks of up to 56
// columns in the word itself, else the word points to a block of the count
// and the marks (a pointer's top byte is zero in a process's own memory,
// where the count of marks in the word is not). Read and set as a vector of
// bools is.
class ColumnMarks {
public:
    ColumnMarks() = default;
    ColumnMarks(const std::vector<bool>& marks);  // NOLINT(google-explicit-constructor): stands for the vector
    ColumnMarks(const ColumnMarks& other) { *this = other; }
    ColumnMarks& operator=(const ColumnMarks& other);
    ~ColumnMarks() { Free(); }

    size_t size() const;
    void assign(size_t count, bool mark);
    bool operator[](size_t i) const { return i < size() && (Word(i / 64) >> (i % 64) & 1) != 0; }
    void Set(size_t i, bool mark);
    bool Any() const;
    bool All() const { return Count() == size(); }
    bool operator==(const ColumnMarks& other) const;
    size_t Count() const;
    operator std::vector<bool>() const;  // NOLINT(google-explicit-constructor): read as the vector

private:
    static_assert(sizeof(uint64_t*) == sizeof(uint64_t), "a pointer fits the word");
    // Columns whose marks the word holds itself, below its count byte.
    static constexpr size_t kInlineMarks = 56;
    static constexpr int kCountShift = 56;
    static size_t WordsFor(size_t count) { return (count + 63) / 64; }
    bool Inline() const { return (word_ >> kCountShift) != 0; }
    uint64_t* Block() const { return reinterpret_cast<uint64_t*>(word_); }
    // Word w of the marks (64 columns each).
    uint64_t Word(size_t w) const;
    void Free();

    uint64_t word_ = 0;
};

// A row of the cache: its values packed, and the columns whose value the
// driver refused to give.
struct PackedRow {
    PackedValues fields;
    ColumnList unreadable;

    PackedRow() = default;
    explicit PackedRow(const OdbcFetchedRow& row) : fields(row.fields), unreadable(row.unreadable) {}
    PackedRow& operator=(const OdbcFetchedRow& row) {
        fields = PackedValues(row.fields);
        unreadable = row.unreadable;
        return *this;
    }
    OdbcFetchedRow Unpacked() const {
        OdbcFetchedRow row;
        row.fields = fields.Unpacked();
        row.unreadable = unreadable;
        return row;
    }
};

}  // namespace tv::databases
