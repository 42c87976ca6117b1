// The tables of linked databases: the tagged value an external field gives
// or takes (ExternalFieldValue), the column type codes (ExternalColumnType),
// and DBTableItem, the base of every external table kind.
//
// DBTableItem implements the table operations of scripts (DbTableSource)
// once, over the primitives each kind supplies: reading and writing one
// field of the current row, the cursor, the column names, the row edits
// and saving. The conversions between the values of scripts (DbReadValue)
// and field values live here, so that spreadsheets and ODBC tables agree on
// them.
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

// A value read from or written to an external field; only the slot of its
// kind is meaningful. KindNone is a field without a value (NULL, or a type
// that has no value kind), told apart from a genuine false.
struct ExternalFieldValue {
    enum Kind : int32_t {
        KindNone = -1,
        KindBool = 0,
        KindByte = 1,
        KindShort = 2,
        KindInt = 3,
        KindInt64 = 4,
        KindUInt64 = 5,
        KindDouble = 6,
        KindText = 7,
        KindDate = 9,
        KindTime = 10,
        KindDateTime = 11,
        KindList = 12,
    };

    int32_t kind = KindNone;
    bool boolValue = false;
    uint8_t byteValue = 0;
    int16_t shortValue = 0;
    int32_t intValue = 0;
    int64_t int64Value = 0;
    uint64_t uint64Value = 0;
    double doubleValue = 0;
    std::u16string text;
    int64_t dateTime = 0;              // seconds since 1970-01-01 (UTC)
    std::vector<std::u16string> list;  // kind 12: texts

    static ExternalFieldValue Int(int32_t v);
    static ExternalFieldValue Int64(int64_t v);
    static ExternalFieldValue Double(double v);
    static ExternalFieldValue Text(std::u16string v);
    bool IsDateTime() const { return kind == KindDate || kind == KindTime || kind == KindDateTime; }
};

namespace tv::databases {

// The value of scripts a field value gives: bool, byte, short, int, int64
// as themselves, unsigned 64-bit as an extreme number, double, text as a
// string, the date-time kinds as a date-time (its seconds). Null for a
// field without value and for lists.
std::unique_ptr<DbReadValue> ValueFromField(const ExternalFieldValue& field);
// The field value a value of scripts is written as: int, int64, double and
// the texts as themselves, a date-time by its seconds, an extreme number
// and a fraction as their decimal text, an array and a coordinate array as
// their list of texts, a coordinate as "x , y", an unsigned 32-bit number
// as an int64. Nullopt for the types that have no field form (nothing is
// written then).
std::optional<ExternalFieldValue> FieldFromValue(const DbReadValue& value);
// The type code of scripts for an external column type (0 when none).
int32_t ValueTypeOfColumn(int32_t columnType);
// The texts of a list joined with ";".
std::u16string JoinList(const std::vector<std::u16string>& list);

}  // namespace tv::databases

// One open table of a linked database.
class DBTableItem : public DbTableSource {
public:
    ~DBTableItem() override = default;

    // --- What each kind supplies ------------------------------------------
    // Fills the column names (ColumnNames()); false when they cannot be read.
    virtual bool RefreshColumns() = 0;
    // The field of column i in the current row; nullopt when there is no
    // current row or no such column.
    virtual std::optional<ExternalFieldValue> ReadField(uint32_t column) = 0;
    // Writes a field of the current row; false when nothing was written.
    virtual bool WriteField(uint32_t column, const ExternalFieldValue& value) = 0;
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
    std::unique_ptr<DbReadValue> ReadValue(uint32_t column) override;
    bool WriteValue(uint32_t column, const DbReadValue& value) override;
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
