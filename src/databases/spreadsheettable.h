// Spreadsheet files as linked databases (kind 3): the workbook is the
// database, its worksheets are the tables.
//
// An xls workbook (Excel 97-2003) is read into memory when the connection
// opens, changed cell by cell and written back by Save (atomically). An
// xlsx package is read only: writing, adding and deleting rows, clearing,
// creating sheets and saving fail, each with the reason, so that no change
// seems kept that is not.
//
// A sheet's first row serves both as its column names and as its first
// row of data. The cursor counts rows from 0; an xls table reads the cell
// of the current row, an xlsx table fetches rows the way its readers
// always have: reading column 0 fetches the next row unless the current
// row has not been fetched yet (or the cursor was moved onto it), and the
// other columns come from the row fetched last. Each table keeps its own
// fetch state. A missing cell reads
// as an empty text in an xlsx row and as no value in an xls sheet.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "databases/externaldatabase.h"
#include "databases/externaltable.h"

namespace tv::sheets {
class SheetGrid;
class XlsWorksheet;
}  // namespace tv::sheets

struct SpreadsheetBook;

// A date-time (seconds since 1970) as a workbook's date serial: days since
// 30 December 1899, or since 1 January 1904 in the 1904 date system, the
// time of day the fraction. Nullopt for a date no serial shows as itself
// (before 1 March 1900 or 1 January 1904, after 31 December 9999).
std::optional<double> WorkbookDateSerial(int64_t seconds, bool date1904);
// The same to the microsecond: the double nearest the exact serial.
std::optional<double> WorkbookDateSerial(int64_t seconds, int32_t micros, bool date1904);
// The date-time a date serial of a workbook stands for, to the microsecond;
// nullopt for a serial no date shows as itself (below 61, the first of
// March 1900, where the 1900 system counts a 29 February that never was and
// readers disagree; below 0 in the 1904 system; from 1 January 10000 on).
std::optional<tv::databases::DbDateTime> DateOfWorkbookSerial(double serial, bool date1904);

class SpreadsheetConnection final : public DbConnection {
public:
    // Opens the file named by the settings' database: an xls workbook, or
    // an xlsx package when its extension is "xlsx" (any case). Null with a
    // reason when it cannot be read.
    static std::unique_ptr<SpreadsheetConnection> Open(const DbConnectionSettings& settings, std::string* error);
    ~SpreadsheetConnection() override;

    bool IsXlsx() const;
    // The sheet names in workbook order.
    std::vector<std::u16string> TableNames() const;

    bool Disconnect() override;
    bool RefreshTables(std::vector<std::u16string>* names, std::vector<int64_t>* sizes) override;
    std::unique_ptr<DbTableSource> OpenTable(std::u16string_view name) override;
    // A new sheet at the end of an xls workbook whose first row holds the
    // columns' names; null (with the reason) for an xlsx package, a column
    // without a name or a name that cannot be a sheet's.
    std::unique_ptr<DbTableSource> CreateTable(std::u16string_view name,
                                               const std::vector<DbColumnSpec>& columns) override;
    // Sheets are not dropped, and spreadsheets run no statements.
    bool DropTable(std::u16string_view name) override;
    bool Execute(std::u16string_view statement) override;
    bool Save() override;
    bool ReadOnly() const override { return IsXlsx(); }
    // A new sheet named after the table: its column names in the first row,
    // its rows below; the workbook is saved at once (and left as it was when
    // that fails).
    bool CopyTable(DbTableHandle& table) override;

    std::string LastError() const override { return lastError_; }
    // After a save: each row it left out for a value the sheet refused
    // (then why the file was not written, when it was not).
    std::vector<std::string> SaveFailures() const override { return saveFailures_; }

private:
    SpreadsheetConnection() = default;
    std::shared_ptr<SpreadsheetBook> book_;
    std::string lastError_;
    std::vector<std::string> saveFailures_;
};

// One worksheet of an open spreadsheet.
class SpreadsheetTableItem final : public DBTableItem {
public:
    SpreadsheetTableItem(std::weak_ptr<SpreadsheetBook> book, std::u16string name, tv::sheets::XlsWorksheet* sheet);
    SpreadsheetTableItem(std::weak_ptr<SpreadsheetBook> book, std::u16string name,
                         std::shared_ptr<const tv::sheets::SheetGrid> grid);
    ~SpreadsheetTableItem() override;

    bool IsLive() const override;
    bool RefreshColumns() override;
    tv::databases::DbValue ReadField(uint32_t column) override;
    bool WriteField(uint32_t column, const tv::databases::DbValue& value) override;
    bool ReadRowTexts(std::vector<std::u16string>* texts) override;
    int32_t ColumnType(uint32_t column) override;
    int64_t GetStatistics(int64_t* rows, int64_t* columns) override;
    bool AddNew() override;
    bool DeleteRow(uint32_t row) override;
    bool Truncate() override;
    bool Save(std::string* error) override;
    bool Close() override;
    std::string LastError() const override { return lastError_; }
    std::string LastNote() const override { return lastNote_; }
    std::vector<std::string> SaveFailures() const override { return saveFailures_; }
    // A save dropped row of sheet (added since the last save, with a value
    // the sheet refused): the rows after it moved up.
    void SheetRowDropped(const tv::sheets::XlsWorksheet* sheet, uint32_t row);

protected:
    // A moved cursor makes the next read of column 0 fetch the row it stands on.
    void CursorMoved() override { fetchedRow_ = -1; }

private:
    const tv::sheets::SheetGrid& Grid() const;
    uint32_t SheetColumns() const;

    std::weak_ptr<SpreadsheetBook> book_;
    tv::sheets::XlsWorksheet* sheet_ = nullptr;          // xls
    std::shared_ptr<const tv::sheets::SheetGrid> grid_;  // xlsx
    bool closed_ = false;
    bool namesValid_ = false;
    int64_t fetchedRow_ = -1;  // xlsx: the row read last (this table's row cache)
    std::string lastError_;    // why the last write was refused
    std::string lastNote_;     // what the last write kept of a value it shortened
    std::vector<std::string> saveFailures_;  // the rows the last save left out
    // The workbook counts its dates from 1904.
    bool Date1904() const;
};

// The external layer of spreadsheet files.
class SpreadsheetDataBase final : public ExternalDataBase {
public:
    std::unique_ptr<DbConnection> Connect(const DbConnectionSettings& settings, int32_t openMode,
                                          std::string* error) override;
    // Spreadsheet files need no driver: true for kind 3.
    bool HasDriverForKind(int32_t kind) override { return kind == tv::databases::kKindExcel; }
};
