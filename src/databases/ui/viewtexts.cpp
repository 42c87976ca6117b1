// Texts of cells, values, arrays and sizes (see viewtexts.h).
#include "databases/ui/viewtexts.h"

#include <cmath>
#include <memory>

#include "databases/dbdata.h"
#include "databases/dbreadvalue.h"
#include "foundation/globfunctions.h"
#include "numbers/extnumberoperation.h"
#include "numbers/coordmatrix.h"
#include "numbers/fractions.h"
#include "numbers/xmatrix.h"
#include "numbers/xnumber.h"
#include "numbers/xvariable.h"
#include "platform/codepage.h"

namespace tv::databases::ui {

namespace {

constexpr const char16_t* kUnknown = u"<unknown>";

std::u16string Decimal(int64_t v) { return Int64ToWString(v); }

std::u16string DoubleText(double v) {
    if (std::isnan(v)) return u"nan";
    if (std::isinf(v)) return v > 0 ? u"inf" : u"-inf";
    return DoubleToWString(v).value_or(std::u16string());
}

// Takes a new[] text in the ANSI code page.
std::u16string OwnedText(char* text) {
    if (!text) return {};
    std::u16string wide = tv::platform::ToWide(text);
    delete[] text;
    return wide;
}

std::u16string ExtNumberText(const ExtremNumber& x) { return OwnedText(ExtNumberOperation::ToText(&x)); }

std::u16string CoordText(const CoordItem& point) { return NumberText(point.x) + u"," + NumberText(point.y); }

}  // namespace

std::u16string NumberText(const XNumber* number) {
    if (!number) return {};
    return tv::platform::ToWide(number->GetText());
}

std::u16string ItemText(const XVariableItem* item) {
    if (!item) return {};
    return tv::platform::ToWide(item->GetText());
}

std::u16string ArraySummary(const XMatrix& matrix) {
    std::u16string text = u"Массив размерностью (" + Decimal(matrix.GetDimCount()) + u")\r\nРазмеры массива:{";
    const std::vector<int32_t>& dims = matrix.Dims();
    for (size_t i = 0; i < dims.size(); ++i) {
        if (i > 0) text += u", ";
        text += Decimal(dims[i]);
    }
    return text + u"}";
}

std::u16string CoordArraySummary(const CoordMatrix& matrix) {
    return u"Массив координат\r\nКоличество координат:" + Decimal(matrix.GetPointCount());
}

std::u16string CellText(const DBData* cell) {
    if (!cell || cell->IsEmptySlot() || cell->Size() == 0) return {};
    switch (cell->Tag()) {
        case DBData::TagBool: {
            bool v = false;
            return cell->GetBool(&v) ? (v ? u"yes" : u"no") : kUnknown;
        }
        case DBData::TagByte: {
            uint8_t v = 0;
            return cell->GetByte(&v) ? Decimal(v) : kUnknown;
        }
        case DBData::TagShort: {
            int16_t v = 0;
            return cell->GetShort(&v) ? Decimal(v) : kUnknown;
        }
        case DBData::TagInt: {
            int32_t v = 0;
            return cell->GetInt(&v) ? Decimal(v) : kUnknown;
        }
        case DBData::TagInt64: {
            int64_t v = 0;
            return cell->GetInt64(&v) ? Decimal(v) : kUnknown;
        }
        case DBData::TagDouble: {
            double v = 0;
            return cell->GetDouble(&v) ? DoubleText(v) : kUnknown;
        }
        case DBData::TagExtNumber: {
            ExtremNumber x;
            return cell->GetExtNumber(x) ? ExtNumberText(x) : kUnknown;
        }
        case DBData::TagFraction: {
            ExtFraction f;
            return cell->GetFraction(f) ? OwnedText(f.ToText()) : kUnknown;
        }
        case DBData::TagString: return cell->GetString().value_or(std::u16string());
        case DBData::TagArray: {
            XMatrix m;
            return cell->GetArray(m) ? ArraySummary(m) : kUnknown;
        }
        case DBData::TagCoordArray: {
            CoordMatrix c;
            return cell->GetCoordArray(c) ? CoordArraySummary(c) : kUnknown;
        }
        case DBData::TagCoord: {
            CoordItem p;
            return cell->GetCoord(p) ? CoordText(p) : kUnknown;
        }
        default: return kUnknown;
    }
}

int EditKindOfValueType(int32_t valueType) {
    switch (valueType) {
        case DbReadValue::TypeBool: return 3;
        case DbReadValue::TypeByte:
        case DbReadValue::TypeShort:
        case DbReadValue::TypeInt:
        case DbReadValue::TypeInt64:
        case DbReadValue::TypeUInt32: return 1;
        case DbReadValue::TypeDouble: return 2;
        default: return 0;
    }
}

int EditKindOfCell(const DBData* cell) {
    if (!cell || cell->IsEmptySlot()) return 0;
    switch (cell->Tag()) {
        case DBData::TagBool: return 3;
        case DBData::TagByte:
        case DBData::TagShort:
        case DBData::TagInt:
        case DBData::TagInt64: return 1;
        case DBData::TagDouble: return 2;
        default: return 0;
    }
}

std::u16string ValueText(const DbReadValue& value) {
    switch (value.type) {
        case DbReadValue::TypeBool: return value.boolValue ? u"yes" : u"no";
        case DbReadValue::TypeByte: return Decimal(value.byteValue);
        case DbReadValue::TypeShort: return Decimal(value.shortValue);
        case DbReadValue::TypeInt: return Decimal(value.intValue);
        case DbReadValue::TypeInt64: return Decimal(value.int64Value);
        case DbReadValue::TypeUInt32: return Decimal(value.uintValue);
        case DbReadValue::TypeDouble: return DoubleText(value.doubleValue);
        case DbReadValue::TypeString:
        case DbReadValue::TypeLongString: return value.text;
        case DbReadValue::TypeDateTime: {
            std::u16string out;
            return FormatTimeT(out, value.int64Value, false);
        }
        case DbReadValue::TypeExtNumber: return value.extNumber ? ExtNumberText(*value.extNumber) : std::u16string();
        case DbReadValue::TypeFraction: return value.fraction ? OwnedText(value.fraction->ToText()) : std::u16string();
        case DbReadValue::TypeArray: return value.matrix ? ArraySummary(*value.matrix) : std::u16string();
        case DbReadValue::TypeCoordArray:
            return value.coordMatrix ? CoordArraySummary(*value.coordMatrix) : std::u16string();
        case DbReadValue::TypeCoord: return value.coord ? CoordText(*value.coord) : std::u16string();
        default: return kUnknown;
    }
}

std::u16string ArrayColumnHeader(const XMatrix& matrix, int32_t k) {
    std::u16string text = u"От" + Decimal(k) + u"До {";
    const std::vector<int32_t>& dims = matrix.Dims();
    for (size_t i = 1; i < dims.size(); ++i) {
        if (i > 1) text += u", ";
        text += u".." + Decimal(dims[i]);
    }
    return text + u"}";
}

ArrayLayout LayoutOfArray(const XMatrix& matrix) {
    const std::vector<int32_t>& dims = matrix.Dims();
    if (dims.empty() || dims[0] <= 0) return {};
    return {dims[0], matrix.GetCellCount() / dims[0]};
}

void ArrayPosition(const XMatrix& matrix, int64_t flatIndex, int64_t* column, int64_t* row) {
    const ArrayLayout layout = LayoutOfArray(matrix);
    if (layout.rows <= 0) {
        *column = *row = 0;
        return;
    }
    *column = flatIndex / layout.rows;
    *row = flatIndex % layout.rows;
}

std::vector<std::pair<std::u16string, std::u16string>> CoordRows(const CoordMatrix& matrix) {
    std::vector<std::pair<std::u16string, std::u16string>> rows;
    for (const CoordDistance* series : matrix.series) {
        if (!series) continue;
        for (const CoordItem* point : series->points) {
            if (!point || !point->x) continue;
            rows.emplace_back(NumberText(point->x), NumberText(point->y));
        }
    }
    return rows;
}

ScaledSize ScaleTableSize(int64_t bytes, int32_t option) {
    auto in = [option](std::initializer_list<int32_t> set) {
        for (int32_t v : set)
            if (v == option) return true;
        return false;
    };
    double value = static_cast<double>(bytes);
    int unit = 0;
    if (value >= 1024 || !in({0, 1, 3, 6})) {
        value /= 1024;
        unit = 1;
        if (value >= 1024 || !in({1, 2, 3, 5, 6, 7})) {
            value /= 1024;
            unit = 2;
            if (value >= 1024 || !in({3, 4, 5, 6, 7, 8})) {
                value /= 1024;
                unit = 3;
            }
        }
    }
    const double cut = std::floor(value * 1000) / 1000;
    const std::u16string text = DoubleToWString(cut).value_or(u"0");
    return {TruncateDecimalsW(text.c_str(), 3), unit};
}

}  // namespace tv::databases::ui
