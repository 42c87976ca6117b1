// External tables: field values, their conversions, and the table
// operations of scripts over the primitives of each kind.
#include "databases/externaltable.h"

#include <memory>

#include "digits/extremnumber.h"
#include "numbers/coordmatrix.h"
#include "numbers/extnumberoperation.h"
#include "numbers/fractions.h"
#include "numbers/xmatrix.h"
#include "numbers/xnumber.h"
#include "platform/codepage.h"

ExternalFieldValue ExternalFieldValue::Int(int32_t v) {
    ExternalFieldValue f;
    f.kind = KindInt;
    f.intValue = v;
    return f;
}

ExternalFieldValue ExternalFieldValue::Int64(int64_t v) {
    ExternalFieldValue f;
    f.kind = KindInt64;
    f.int64Value = v;
    return f;
}

ExternalFieldValue ExternalFieldValue::Double(double v) {
    ExternalFieldValue f;
    f.kind = KindDouble;
    f.doubleValue = v;
    return f;
}

ExternalFieldValue ExternalFieldValue::Text(std::u16string v) {
    ExternalFieldValue f;
    f.kind = KindText;
    f.text = std::move(v);
    return f;
}

namespace tv::databases {

namespace {

// A new[] text of the number library, as wide text.
std::u16string TakeText(char* text) {
    std::unique_ptr<char[]> owned(text);
    return owned ? tv::platform::ToWide(owned.get()) : std::u16string();
}

}  // namespace

std::unique_ptr<DbReadValue> ValueFromField(const ExternalFieldValue& field) {
    auto v = std::make_unique<DbReadValue>();
    switch (field.kind) {
    case ExternalFieldValue::KindBool:
        v->type = DbReadValue::TypeBool;
        v->boolValue = field.boolValue;
        break;
    case ExternalFieldValue::KindByte:
        v->type = DbReadValue::TypeByte;
        v->byteValue = field.byteValue;
        break;
    case ExternalFieldValue::KindShort:
        v->type = DbReadValue::TypeShort;
        v->shortValue = field.shortValue;
        break;
    case ExternalFieldValue::KindInt:
        v->type = DbReadValue::TypeInt;
        v->intValue = field.intValue;
        break;
    case ExternalFieldValue::KindInt64:
        v->type = DbReadValue::TypeInt64;
        v->int64Value = field.int64Value;
        break;
    case ExternalFieldValue::KindUInt64:
        v->type = DbReadValue::TypeExtNumber;
        v->extNumber.reset(ExtNumberOperation::FromUInt64(field.uint64Value));
        if (!v->extNumber) return nullptr;
        break;
    case ExternalFieldValue::KindDouble:
        v->type = DbReadValue::TypeDouble;
        v->doubleValue = field.doubleValue;
        break;
    case ExternalFieldValue::KindText:
        v->type = DbReadValue::TypeString;
        v->text = field.text;
        break;
    case ExternalFieldValue::KindDate:
    case ExternalFieldValue::KindTime:
    case ExternalFieldValue::KindDateTime:
        v->type = DbReadValue::TypeDateTime;
        v->int64Value = field.dateTime;
        break;
    default: return nullptr;
    }
    return v;
}

std::optional<ExternalFieldValue> FieldFromValue(const DbReadValue& value) {
    ExternalFieldValue f;
    switch (value.type) {
    case DbReadValue::TypeInt: return ExternalFieldValue::Int(value.intValue);
    case DbReadValue::TypeInt64: return ExternalFieldValue::Int64(value.int64Value);
    case DbReadValue::TypeDouble: return ExternalFieldValue::Double(value.doubleValue);
    case DbReadValue::TypeString:
    case DbReadValue::TypeLongString: return ExternalFieldValue::Text(value.text);
    case DbReadValue::TypeDateTime:
        f.kind = ExternalFieldValue::KindDateTime;
        f.dateTime = value.int64Value;
        return f;
    case DbReadValue::TypeExtNumber:
        if (!value.extNumber) return std::nullopt;
        return ExternalFieldValue::Text(TakeText(ExtNumberOperation::ToText(value.extNumber.get())));
    case DbReadValue::TypeFraction:
        if (!value.fraction) return std::nullopt;
        return ExternalFieldValue::Text(TakeText(value.fraction->ToText()));
    case DbReadValue::TypeArray:
        if (!value.matrix || !value.matrix->ToSafeArray(&f.list)) return std::nullopt;
        f.kind = ExternalFieldValue::KindList;
        return f;
    case DbReadValue::TypeCoordArray:
        if (!value.coordMatrix || !value.coordMatrix->ToSafeArray(&f.list)) return std::nullopt;
        f.kind = ExternalFieldValue::KindList;
        return f;
    case DbReadValue::TypeCoord: {
        if (!value.coord || !value.coord->x || !value.coord->y) return std::nullopt;
        const std::string text = value.coord->x->GetText() + " , " + value.coord->y->GetText();
        return ExternalFieldValue::Text(tv::platform::ToWide(text));
    }
    case DbReadValue::TypeUInt32: return ExternalFieldValue::Int64(static_cast<int64_t>(value.uintValue));
    default: return std::nullopt;
    }
}

int32_t ValueTypeOfColumn(int32_t columnType) {
    switch (columnType) {
    case ColumnBool: return DbReadValue::TypeBool;
    case ColumnByte: return DbReadValue::TypeByte;
    case ColumnShort: return DbReadValue::TypeShort;
    case ColumnInt: return DbReadValue::TypeInt;
    case ColumnInt64: return DbReadValue::TypeInt64;
    case ColumnUInt64: return DbReadValue::TypeExtNumber;
    case ColumnDouble: return DbReadValue::TypeDouble;
    case ColumnText:
    case ColumnLongText: return DbReadValue::TypeString;
    case ColumnDate:
    case ColumnTime:
    case ColumnDateTime: return DbReadValue::TypeDateTime;
    default: return 0;
    }
}

std::u16string JoinList(const std::vector<std::u16string>& list) {
    std::u16string joined;
    for (size_t i = 0; i < list.size(); ++i) {
        if (i) joined += u';';
        joined += list[i];
    }
    return joined;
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

std::unique_ptr<DbReadValue> DBTableItem::ReadValue(uint32_t column) {
    if (!IsLive()) return nullptr;
    auto field = ReadField(column);
    return field ? tv::databases::ValueFromField(*field) : nullptr;
}

bool DBTableItem::WriteValue(uint32_t column, const DbReadValue& value) {
    if (!IsLive()) return false;
    auto field = tv::databases::FieldFromValue(value);
    return field && WriteField(column, *field);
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
