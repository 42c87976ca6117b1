// Reading the rows of a result: each field into the DbValue of its
// column's kind (numbers of their own width, the exact digits of DECIMAL,
// binary data as hexadecimal text, dates and times with their microseconds,
// a TIME column as a signed duration), the rows handed one by one to where
// they go. Nothing here talks to the server by itself: the calls of a
// connection hand it their executed statements.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "databases/dbvalue.h"
#include "databases/odbcvalues.h"

namespace tv::databases {

// The columns of a row whose value the driver refused to give: nearly
// always none, so that a row of a table's cache keeps a pointer for them
// only, and a list of its own where there are some. The operations of the
// vector it stands for, where the cache uses them.
class ColumnList {
public:
    ColumnList() = default;
    ColumnList(const ColumnList& other)
        : list_(other.list_ ? std::make_unique<std::vector<uint32_t>>(*other.list_) : nullptr) {}
    ColumnList& operator=(const ColumnList& other) {
        if (this != &other) list_ = other.list_ ? std::make_unique<std::vector<uint32_t>>(*other.list_) : nullptr;
        return *this;
    }
    ColumnList(ColumnList&&) noexcept = default;
    ColumnList& operator=(ColumnList&&) noexcept = default;

    uint32_t* begin() { return list_ ? list_->data() : nullptr; }
    uint32_t* end() { return list_ ? list_->data() + list_->size() : nullptr; }
    const uint32_t* begin() const { return list_ ? list_->data() : nullptr; }
    const uint32_t* end() const { return list_ ? list_->data() + list_->size() : nullptr; }
    bool empty() const { return !list_ || list_->empty(); }
    size_t size() const { return list_ ? list_->size() : 0; }
    void push_back(uint32_t column) {
        if (!list_) list_ = std::make_unique<std::vector<uint32_t>>();
        list_->push_back(column);
    }
    // Removes [first, last), iterators of this list.
    void erase(uint32_t* first, uint32_t* last) {
        if (!list_ || first == last) return;
        list_->erase(list_->begin() + (first - list_->data()), list_->begin() + (last - list_->data()));
        if (list_->empty()) list_.reset();
    }
    void clear() { list_.reset(); }

private:
    std::unique_ptr<std::vector<uint32_t>> list_;
};

// One row as read: its fields as their columns' kinds of values, and the
// columns whose value the driver refused to give.
struct OdbcFetchedRow {
    std::vector<DbValue> fields;
    ColumnList unreadable;
};

struct PackedRow;

// Where the rows of a result go as they are read.
class RowSink {
public:
    virtual ~RowSink() = default;
    // The number of rows the result holds, where the driver tells it before
    // they are read: room for them is made once.
    virtual void Expect(size_t rows) { (void)rows; }
    // The row may be left as it came (a sink that copies what it keeps):
    // the reader then uses its room again for the next row.
    virtual void Take(OdbcFetchedRow&& row) = 0;
    // A sink that keeps its rows packed (a table's cache) takes rows read
    // in blocks so, straight from the driver's arrays.
    virtual bool TakesPacked() const { return false; }
    virtual void TakePacked(PackedRow&& row) { (void)row; }
    // The rows taken so far.
    virtual size_t Count() const = 0;
};

// Reads the current row of a statement field by field. False when a stop
// (CallStopRequested) ended the read (*stopped set); a field the driver
// refused stands in unreadable. utf8Texts: texts come as the driver's UTF-8
// bytes (MySQL's connectors, whose wide texts end at a zero character), else
// wide. scratch holds the pieces of long values between calls: a field
// takes only the bytes of its value, whatever the pieces were.
bool FetchRow(SQLHSTMT st, const std::vector<OdbcColumn>& columns, bool utf8Texts, OdbcFetchedRow* row, bool* stopped,
              std::vector<unsigned char>* scratch);

// How reading the rows of a result ended.
enum class FetchEnd { Done, Failed, Stopped };
// Reads the rows of an executed statement into rows, at most maxRows (room
// made for them where the driver tells their number first): in a MySQL
// session (utf8Texts) in blocks of many rows a call of the driver where
// every column has a bounded size, else row by row (FetchRow). Failed: the driver failed (its
// diagnostics are the statement's); Stopped: a stop of the run was seen
// between two blocks, rows or pieces of a long value.
FetchEnd FetchRows(SQLHSTMT st, const std::vector<OdbcColumn>& columns, bool utf8Texts, size_t maxRows,
                   RowSink& rows);

// UTF-8 bytes as wide text; a byte that starts no valid sequence becomes
// U+FFFD (as the code-page conversions make it), and zero bytes stay.
std::u16string Utf8Text(const unsigned char* bytes, size_t count);

// Test hook of the long-value reader: called after every piece but the last
// with its size in bytes (see SetLongValuePieceHook in odbclayer.h).
std::function<void(size_t)>& LongValuePieceHook();

}  // namespace tv::databases
