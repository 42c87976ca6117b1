// External tables: the table operations of scripts over the primitives of
// each kind.
#include "databases/externaltable.h"

#include "platform/codepage.h"

namespace tv::databases {

int32_t ValueTypeOfColumn(int32_t columnType) {
    switch (columnType) {
    case ColumnBool: return TypeBool;
    case ColumnByte: return TypeByte;
    case ColumnShort: return TypeShort;
    case ColumnInt: return TypeInt;
    case ColumnInt64: return TypeInt64;
    case ColumnUInt64: return TypeExtNumber;
    case ColumnDouble: return TypeDouble;
    case ColumnText:
    case ColumnLongText: return TypeString;
    case ColumnDate:
    case ColumnTime:
    case ColumnDateTime: return TypeDateTime;
    default: return 0;
    }
}

}  // namespace tv::databases

bool DBTableItem::MoveFirst() {
    if (!IsLive()) return false;
    currentRow_ = 0;
    CursorMoved();
    return true;
}

bool DBTableItem::MoveNext() {
    if (!IsLive() || currentRow_ >= rowCount_) return false;
    ++currentRow_;
    CursorMoved();
    // Moving past the last row reaches the end and says so, as an internal
    // table's cursor does: a loop "do ... while (MoveNext())" reads no row
    // beyond the table.
    return currentRow_ < rowCount_;
}

bool DBTableItem::MovePrevious() {
    if (!IsLive() || currentRow_ <= 0) return false;
    --currentRow_;
    CursorMoved();
    return true;
}

bool DBTableItem::Seek(uint32_t row) {
    if (!IsLive() || row >= rowCount_) return false;
    currentRow_ = row;
    CursorMoved();
    return true;
}

bool DBTableItem::IsEnd() const { return !IsLive() || currentRow_ >= rowCount_; }

tv::databases::DbValue DBTableItem::ReadValue(uint32_t column) {
    if (!IsLive()) return {};
    return ReadField(column);
}

bool DBTableItem::WriteValue(uint32_t column, const tv::databases::DbValue& value) {
    return IsLive() && WriteField(column, value);
}

int32_t DBTableItem::GetColumnType(uint32_t column) {
    return IsLive() ? tv::databases::ValueTypeOfColumn(ColumnType(column)) : 0;
}

int64_t DBTableItem::FindColumn(std::string_view name) {
    if (!IsLive() || !RefreshColumns()) return -1;
    // Column names are compared in their ANSI form.
    for (size_t i = 0; i < columnNames_.size(); ++i)
        if (tv::platform::FromWide(columnNames_[i]) == name) return static_cast<int64_t>(i);
    return -1;
}

std::string DBTableItem::GetColumnName(uint32_t column) {
    if (!IsLive() || !RefreshColumns() || column >= columnNames_.size()) return std::string();
    return tv::platform::FromWide(columnNames_[column]);
}

int64_t DBTableItem::GetColumnCount() {
    if (!IsLive() || !RefreshColumns()) return 0;
    return static_cast<int64_t>(columnNames_.size());
}

int64_t DBTableItem::GetSize(int64_t* rows, int64_t* columns) {
    if (!IsLive()) {
        if (rows) *rows = 0;
        if (columns) *columns = 0;
        return 0;
    }
    int64_t r = 0, c = 0;
    const int64_t size = GetStatistics(&r, &c);
    if (rows) *rows = r;
    if (columns) *columns = c;
    return size;
}
