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
    void Free();
    // The bytes of field i: [*begin, *end) in the block.
    void Span(size_t i, size_t* begin, size_t* end) const;

    unsigned char* block_ = nullptr;
};

// A mark for each column of a row (the columns a script wrote, changed, or
// a statement sent): the bits of up to 64 columns in the record itself,
// more in a block of their own. Read and set as a vector of bools is.
class ColumnMarks {
public:
    ColumnMarks() = default;
    ColumnMarks(const std::vector<bool>& marks);  // NOLINT(google-explicit-constructor): stands for the vector
    ColumnMarks(const ColumnMarks& other) { *this = other; }
    ColumnMarks& operator=(const ColumnMarks& other);
    ~ColumnMarks() { Free(); }

    size_t size() const { return count_; }
    void assign(size_t count, bool mark);
    bool operator[](size_t i) const { return i < count_ && (Words()[i / 64] >> (i % 64) & 1) != 0; }
    void Set(size_t i, bool mark);
    bool Any() const;
    bool All() const;
    bool operator==(const ColumnMarks& other) const;
    size_t Count() const;
    operator std::vector<bool>() const;  // NOLINT(google-explicit-constructor): read as the vector

private:
    static size_t WordsFor(size_t count) { return (count + 63) / 64; }
    const uint64_t* Words() const { return count_ <= 64 ? &bits_ : more_; }
    uint64_t* Words() { return count_ <= 64 ? &bits_ : more_; }
    void Free() {
        if (count_ > 64) delete[] more_;
        count_ = 0;
        bits_ = 0;
    }

    uint32_t count_ = 0;
    union {
        uint64_t bits_ = 0;
        uint64_t* more_;
    };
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
