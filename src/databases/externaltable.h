// The tables of linked databases: the column type codes
// (ExternalColumnType) and DBTableItem, the base of every external table
// kind.
//
// DBTableItem implements the table operations of scripts (DbTableSource)
// once, over the primitives each kind supplies: reading and writing one
// field of the current row (as the DbValue every table kind uses), the
// cursor, the column names, the row edits and saving.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "databases/dbtablehandle.h"

// Column type codes of external tables.
enum ExternalColumnType : int32_t {
    ColumnBool = 0,
    ColumnByte = 1,
    ColumnShort = 2,
    ColumnInt = 3,
    ColumnInt64 = 4,
    ColumnUInt64 = 5,
    ColumnDouble = 6,
    ColumnText = 7,
    ColumnLongText = 8,
    ColumnDate = 9,
    ColumnTime = 10,
    ColumnDateTime = 11,
    ColumnBinary = 12,
};

namespace tv::databases {

// The type code of scripts for an external column type (0 when none).
int32_t ValueTypeOfColumn(int32_t columnType);

}  // namespace tv::databases

// One open table of a linked database.
class DBTableItem : public DbTableSource {
public:
    ~DBTableItem() override = default;

    // --- What each kind supplies ------------------------------------------
    // Fills the column names (ColumnNames()); false when they cannot be read.
    virtual bool RefreshColumns() = 0;
    // The field of column i in the current row; no value when there is no
    // current row, no such column, or the field is NULL.
    virtual tv::databases::DbValue ReadField(uint32_t column) = 0;
    // Writes a field of the current row; false when nothing was written.
    virtual bool WriteField(uint32_t column, const tv::databases::DbValue& value) = 0;
    // The current row's values as texts, appended to texts.
    virtual bool ReadRowTexts(std::vector<std::u16string>* texts) = 0;
    // The column's ExternalColumnType (0 when unknown).
    virtual int32_t ColumnType(uint32_t column) = 0;
    // Size in bytes of the table; rows and columns receive its counts.
    virtual int64_t GetStatistics(int64_t* rows, int64_t* columns) = 0;
    virtual bool AddNew() = 0;
    virtual bool Truncate() = 0;

    const std::u16string& TableName() const { return tableName_; }
    const std::vector<std::u16string>& ColumnNames() const { return columnNames_; }
    int64_t RowCount() const { return rowCount_; }
    int64_t CurrentRow() const { return currentRow_; }

    // --- The table operations of scripts, once for every kind --------------
    bool MoveFirst() override;
    bool MoveNext() override;
    bool MovePrevious() override;
    bool Seek(uint32_t row) override;
    bool IsEnd() const override;
    tv::databases::DbValue ReadValue(uint32_t column) override;
    bool WriteValue(uint32_t column, const tv::databases::DbValue& value) override;
    int32_t GetColumnType(uint32_t column) override;
    int64_t FindColumn(std::string_view name) override;
    std::string GetColumnName(uint32_t column) override;
    int64_t GetRowCount() override { return IsLive() ? rowCount_ : 0; }
    int64_t GetColumnCount() override;
    int64_t GetSize(int64_t* rows, int64_t* columns) override;
    bool AddRow() override { return IsLive() && AddNew(); }
    bool ClearTable() override { return IsLive() && Truncate(); }

protected:
    // Called after every move of the cursor by the operations above.
    virtual void CursorMoved() {}

    std::u16string tableName_;
    std::vector<std::u16string> columnNames_;
    int64_t rowCount_ = 0;
    int64_t currentRow_ = 0;
};
