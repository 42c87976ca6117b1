// DataStructure: one table of an internal database.
//
// A table is a grid of typed cells (DBData) with named columns and a row
// cursor. Every row has column-count slots; a slot holds one cell or is
// empty. Rows keep only the slots up to their last stored cell, and the
// names only up to the last named column, so what a table costs follows
// what it holds, never the column count a file claims.
//
// The table record of the table file (row count, column count, and per row
// its length and its cells, each a file tag and a payload) is written by
// AppendRecord / WriteBytes and read by Parse; the two agree field for
// field. Names are not part of the record (see interiordatabase.h for where
// they are kept).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "databases/dbdata.h"
#include "databases/refusedrows.h"
#include "digits/extremnumber.h"

class InteriorDataBase;

namespace tv::databases {
// Most columns a table may have. Far above what any table or spreadsheet
// holds (xlsx sheets stop at 16384), low enough that a damaged count cannot
// make the reader reserve gigabytes of column names.
inline constexpr uint32_t kMaxColumnCount = 65536;
}  // namespace tv::databases

class DataStructure : public ExtraObjectClone {
public:
    using Row = std::vector<DBData>;
    static constexpr size_t kNoRow = static_cast<size_t>(-1);

    DataStructure() = default;
    DataStructure(const DataStructure& other);             // as Assign; owner not copied
    DataStructure& operator=(const DataStructure& other);  // as Assign
    ~DataStructure() override = default;

    const std::string& Name() const { return name_; }
    void SetName(std::string_view name) { name_ = name; }
    InteriorDataBase* Owner() const { return owner_; }
    void SetOwner(InteriorDataBase* owner) { owner_ = owner; }

    // Sets the column count to n, every column without a name (for tables
    // without columns yet); false when n is above kMaxColumnCount.
    bool SetColumnCount(uint32_t n);
    // Stores a copy of text as the name of column i; false when i is not
    // below the column count.
    bool SetColumnName(uint32_t i, std::string_view text);
    // The name of column i (empty when it has none or i is out of range).
    const std::string& GetColumnName(uint32_t i) const;
    // The first column whose name equals text byte for byte; -1 when none.
    int64_t FindColumn(std::string_view text) const;
    uint32_t GetColumnCount() const { return columnCount_; }
    uint32_t GetRowCount() const { return static_cast<uint32_t>(rows_.size()); }

    // Appends a row of empty slots; the cursor moves to it when it is the
    // first row. False (nothing added) when the column count is 0.
    bool AddRow();
    // Removes row n; false when n is not below the row count. The cursor
    // stays on the row it was on; when that row was deleted it moves to the
    // row that took its place, else to the new last row, else to none.
    bool DeleteRow(uint32_t n);
    // Removes every row; the cursor becomes none.
    void ClearRows();

    // Cursor (see the table operations for scripts for each rule).
    bool MoveFirst();
    bool MoveNext();
    bool MovePrevious();
    bool Seek(uint32_t n);
    bool IsEnd() const { return cursor_ == kNoRow; }
    size_t Cursor() const { return cursor_; }

    // The cell in column i of the current row; null when the slot is empty,
    // i is out of range or no row is current.
    const DBData* GetCell(uint32_t i) const;
    // The same for the first column whose name equals text.
    const DBData* FindCell(std::string_view text) const;
    // Stores cell in slot i of the current row, replacing what was there;
    // false when i is not below the column count or no row is current. A
    // value refused for slot i earlier no longer stands.
    bool SetCell(uint32_t i, DBData cell);
    // A value for slot i of the current row was refused (why: the reason):
    // the row is not written until a value slot i takes replaces it (see
    // DropRefusedRows). False when no row is current or i is out of range.
    bool RefuseCell(uint32_t i, const std::string& why);
    // Direct access to any row (the viewer, the file writer, tests).
    const DBData* CellAt(uint32_t row, uint32_t column) const;
    bool SetCellAt(uint32_t row, uint32_t column, DBData cell);

    // Makes this table a copy of source: name, columns, names and every row
    // with copies of its cells; the cursor is on the first row when there is
    // one. The owner stays.
    void Assign(const DataStructure& source);

    // The sum of the sizes of all cells of all rows.
    int64_t GetDataSize() const;

    // Writes the owner database to its stored path (InteriorDataBase::Save).
    bool SaveDatabase(std::string* error = nullptr);
    // Before a save: each row with a refused value goes back to what the
    // file holds (a row added since the last save goes); one text per
    // refused value says so.
    std::vector<std::string> DropRefusedRows();
    // The rows as they are now are what the file holds (after a save).
    void MarkSaved() { refused_.Reset(static_cast<uint32_t>(rows_.size())); }

    // Appends the table record to out. The cursor does not move.
    void AppendRecord(std::string& out) const;
    // The number of bytes AppendRecord appends.
    size_t RecordSize() const;
    // The byte form: the table record in a new[] buffer.
    uint8_t* WriteBytes(int32_t* length) override;
    // Replaces rows, column count and names with the record at bytes (size
    // bytes, never read beyond). False with a reason in error when the
    // record is damaged; the table is then unchanged. A cell whose file tag
    // is unknown ends its row (the row's further slots stay empty), and an
    // object payload its class refuses gives an empty slot.
    bool Parse(const uint8_t* bytes, size_t size, std::string* error = nullptr);

private:
    // The slot array of row r, grown to hold column i.
    DBData& SlotFor(size_t r, uint32_t i);

    std::string name_;
    std::vector<std::string> columnNames_;
    uint32_t columnCount_ = 0;
    std::vector<Row> rows_;
    size_t cursor_ = kNoRow;
    InteriorDataBase* owner_ = nullptr;
    // Of a stored row changed since the last save: the cells its changes
    // replaced, as they were (an empty slot where there was none).
    using ReplacedCells = std::vector<std::pair<uint32_t, DBData>>;
    // Keeps the cell in slot i of row r before a change replaces it.
    void KeepBeforeChange(uint32_t r, uint32_t i);
    // The rows with a value refused since the last save or load.
    tv::databases::RefusedRows<ReplacedCells> refused_;
};
