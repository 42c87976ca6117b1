// SheetGrid: the cells of one worksheet in memory, as the xls and xlsx
// readers give them and the xls writer takes them.
//
// Cells are kept sparse (rows sorted by index, cells of a row sorted by
// column), so a sheet costs memory in proportion to the cells its file
// holds, not to the area they span. Texts are held by index: a cell of a
// workbook's shared-string table refers to that table (shared by every
// sheet of the workbook), any other text lives in the grid's own list. A
// file whose many cells name one long shared string thus stays small in
// memory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tv::sheets {

// The largest sheets of the two formats.
inline constexpr uint32_t kXlsMaxRows = 65536;
inline constexpr uint32_t kXlsMaxColumns = 256;
inline constexpr uint32_t kXlsxMaxRows = 1048576;
inline constexpr uint32_t kXlsxMaxColumns = 16384;

struct SheetCell {
    // The cell types of the workbook object (1 integer, 2 double, 4 wide
    // text), with booleans and error values besides.
    enum Type : uint8_t { TypeEmpty = 0, TypeInt = 1, TypeDouble = 2, TypeText = 4, TypeBool = 5, TypeError = 6 };

    uint32_t column = 0;
    Type type = TypeEmpty;
    bool sharedText = false;  // textIndex refers to the shared-string table
    uint8_t code = 0;         // the boolean (0 or 1) or the error code
    // Bits, so that a cell stays 24 bytes: a sheet may hold millions.
    bool touched : 1 = false;   // set by a setter while changes are tracked
    bool date : 1 = false;      // a double that is a date serial, written with a date format
    bool fraction : 1 = false;  // ... of a time with a fraction of a second, a format that shows it
    int32_t intValue = 0;
    uint32_t textIndex = 0;
    double number = 0;
};

struct SheetRow {
    uint32_t index = 0;
    std::vector<SheetCell> cells;  // sorted by column, no two alike
};

// The text of a spreadsheet error code ("#DIV/0!"); "#N/A" for unknown codes.
const char16_t* ErrorText(uint8_t code);

class SheetGrid {
public:
    SheetGrid(uint32_t maxRows, uint32_t maxColumns,
              std::shared_ptr<const std::vector<std::u16string>> shared = nullptr);

    uint32_t MaxRows() const { return maxRows_; }
    uint32_t MaxColumns() const { return maxColumns_; }

    // The last used row and column plus one; 0 for an empty sheet.
    uint32_t RowCount() const { return rows_.empty() ? 0 : rows_.back().index + 1; }
    uint32_t ColumnCount() const;
    uint64_t CellCount() const { return cellCount_; }

    // The cell at a position; null when there is none.
    const SheetCell* Cell(uint32_t row, uint32_t column) const;
    // The row of that index; null when it holds no cell.
    const SheetRow* Row(uint32_t row) const;
    const std::vector<SheetRow>& Rows() const { return rows_; }

    // How many shared strings the grid's texts can name.
    size_t SharedTextCount() const { return shared_ ? shared_->size() : 0; }
    // The text of a text cell (empty for other types).
    const std::u16string& TextOf(const SheetCell& cell) const;
    // A cell's value as text: integers in decimal, doubles as numberText
    // gives them, booleans "TRUE"/"FALSE", errors their code's text.
    std::u16string DisplayText(const SheetCell& cell, std::u16string (*numberText)(double)) const;

    // Setters replace what the position held; false (nothing changed) when
    // the position lies outside the format's sheet.
    bool SetInt(uint32_t row, uint32_t column, int32_t value);
    bool SetDouble(uint32_t row, uint32_t column, double value);
    // A date serial (days since the workbook's first day, the time of day
    // the fraction): a double that the writer gives a date format, one
    // that shows milliseconds for a time with a fraction of a second.
    bool SetDate(uint32_t row, uint32_t column, double serial, bool fraction = false);
    bool SetText(uint32_t row, uint32_t column, std::u16string text);
    bool SetSharedText(uint32_t row, uint32_t column, uint32_t sharedIndex);
    bool SetBool(uint32_t row, uint32_t column, bool value);
    bool SetError(uint32_t row, uint32_t column, uint8_t code);
    void Erase(uint32_t row, uint32_t column);
    // Removes a row; the rows below it move up by one.
    void DeleteRow(uint32_t row);
    void Clear();
    // Puts a row back as it was: cells (sorted by column, with the marks
    // they had then) replace what the row holds now. For a row whose
    // change is undone before a save.
    void RestoreRow(uint32_t row, const std::vector<SheetCell>& cells);
    // Removes a row added since tracking started (at or past the rows the
    // file holds): the rows below it move up, and no row of the file moves,
    // so that the save need not follow a deletion.
    void RemoveAddedRow(uint32_t row);

    // --- Change tracking ----------------------------------------------------
    // From now on the cells held are the original ones and every change is
    // recorded (an earlier record is forgotten; touched marks are cleared).
    void StartTracking();
    bool Tracking() const { return tracking_; }
    // Something was set, erased, cleared or deleted since StartTracking.
    bool Changed() const { return changed_; }
    // Clear was called: no original cell is left.
    bool Cleared() const { return cleared_; }
    bool RowsDeleted() const { return !origins_.empty(); }
    // The original row that row now stands in; -1 for a row that came up
    // from below the sheet's end when rows were deleted.
    int64_t OriginalRow(uint32_t row) const;
    // The current row of an original row; -1 when that row was deleted.
    int64_t CurrentRow(uint32_t originalRow) const;
    // The position was erased (and nothing was set there since).
    bool Erased(uint32_t row, uint32_t column) const;

private:
    bool Put(uint32_t row, SheetCell cell);
    // The erased positions after row was deleted.
    void ErasedRowDeleted(uint32_t row);
    SheetRow* FindRow(uint32_t row);
    const std::u16string* SharedText(uint32_t index) const;

    uint32_t maxRows_;
    uint32_t maxColumns_;
    std::shared_ptr<const std::vector<std::u16string>> shared_;
    std::vector<std::u16string> own_;
    std::vector<SheetRow> rows_;
    uint64_t cellCount_ = 0;

    bool tracking_ = false;
    bool changed_ = false;
    bool cleared_ = false;
    std::vector<uint64_t> erased_;  // sorted positions, row << 32 | column
    std::vector<int32_t> origins_;  // original row of each row; empty while no row was deleted
    uint32_t deletedRows_ = 0;      // the rows without an original one at the end of origins_
};

}  // namespace tv::sheets
