// Values and cells: the mapping of DbReadValue type codes to cell tags and back.
#include "databases/dbreadvalue.h"

#include "digits/extremnumber.h"
#include "numbers/coordmatrix.h"
#include "numbers/fractions.h"
#include "numbers/xmatrix.h"

// Converts between table cells and the value struct used by the script built-ins, in which a type
// code says which slot counts. ValueFromCell takes the code from ValueTypeOfCell and then fills
// the matching slot; CellFromValue picks the cell setter by the code. The way back is narrower
// than the way in: date-time and unsigned 32-bit values go into 64-bit integer cells and long
// strings into string cells, so their own codes are not restored on reading.
DbReadValue::DbReadValue() = default;
// Defaulted here and not in the header, because the header only forward-declares the object
// classes and a unique_ptr needs the complete type to delete its object.
DbReadValue::~DbReadValue() = default;
DbReadValue::DbReadValue(DbReadValue&&) noexcept = default;
DbReadValue& DbReadValue::operator=(DbReadValue&&) noexcept = default;

namespace tv::databases {

int32_t ValueTypeOfCell(const DBData* cell) {
    if (!cell) return 0;
    switch (cell->Tag()) {
    case DBData::TagBool: return DbReadValue::TypeBool;
    case DBData::TagByte: return DbReadValue::TypeByte;
    case DBData::TagShort: return DbReadValue::TypeShort;
    case DBData::TagInt: return DbReadValue::TypeInt;
    case DBData::TagInt64: return DbReadValue::TypeInt64;
    case DBData::TagDouble: return DbReadValue::TypeDouble;
    case DBData::TagString: return DbReadValue::TypeString;
    case DBData::TagExtNumber: return DbReadValue::TypeExtNumber;
    case DBData::TagFraction: return DbReadValue::TypeFraction;
    case DBData::TagArray: return DbReadValue::TypeArray;
    case DBData::TagCoordArray: return DbReadValue::TypeCoordArray;
    case DBData::TagCoord: return DbReadValue::TypeCoord;
    // The 0 given here equals TypeBool, so a caller that must tell "no value" from a bool has to
    // test the cell itself.
    default: return 0;
    }
}

std::unique_ptr<DbReadValue> ValueFromCell(const DBData* cell) {
    // Empty slots have to be caught before the type is looked up, since ValueTypeOfCell would
    // report them with the code of bool.
    if (!cell || cell->IsEmptySlot()) return nullptr;
    auto v = std::make_unique<DbReadValue>();
    v->type = ValueTypeOfCell(cell);
    switch (cell->Tag()) {
    case DBData::TagBool: cell->GetBool(&v->boolValue); break;
    case DBData::TagByte: cell->GetByte(&v->byteValue); break;
    case DBData::TagShort: cell->GetShort(&v->shortValue); break;
    case DBData::TagInt: cell->GetInt(&v->intValue); break;
    case DBData::TagInt64: cell->GetInt64(&v->int64Value); break;
    case DBData::TagDouble: cell->GetDouble(&v->doubleValue); break;
    // A string cell that yields no text still gives a value, with empty text; the object cases
    // below give null instead.
    case DBData::TagString: v->text = cell->GetString().value_or(std::u16string()); break;
    case DBData::TagExtNumber:
        // The getter fills an existing object through a reference, so the object is created first;
        // if the getter refuses, the half-made value is dropped as a whole.
        v->extNumber = std::make_unique<ExtremNumber>();
        if (!cell->GetExtNumber(*v->extNumber)) return nullptr;
        break;
    case DBData::TagFraction:
        v->fraction = std::make_unique<ExtFraction>();
        if (!cell->GetFraction(*v->fraction)) return nullptr;
        break;
    case DBData::TagArray:
        v->matrix = std::make_unique<XMatrix>();
        if (!cell->GetArray(*v->matrix)) return nullptr;
        break;
    case DBData::TagCoordArray:
        v->coordMatrix = std::make_unique<CoordMatrix>();
        if (!cell->GetCoordArray(*v->coordMatrix)) return nullptr;
        break;
    case DBData::TagCoord:
        v->coord = std::make_unique<CoordItem>();
        if (!cell->GetCoord(*v->coord)) return nullptr;
        break;
    default: return nullptr;
    }
    return v;
}

bool CellFromValue(const DbReadValue& value, DBData* cell) {
    // The cell is built in a local and moved out only at the end, so every false return leaves the
    // caller's cell as it was.
    DBData made;
    switch (value.type) {
    case DbReadValue::TypeBool: made.SetBool(value.boolValue); break;
    case DbReadValue::TypeByte: made.SetByte(value.byteValue); break;
    case DbReadValue::TypeShort: made.SetShort(value.shortValue); break;
    case DbReadValue::TypeInt: made.SetInt(value.intValue); break;
    case DbReadValue::TypeInt64:
    // Date-time shares the int64Value slot, so its 8 bytes are stored unchanged as one integer.
    case DbReadValue::TypeDateTime: made.SetInt64(value.int64Value); break;
    case DbReadValue::TypeDouble: made.SetDouble(value.doubleValue); break;
    case DbReadValue::TypeString:
    case DbReadValue::TypeLongString: made.SetString(value.text); break;
    // An unsigned 32-bit value is kept whole in a 64-bit cell.
    case DbReadValue::TypeUInt32: made.SetInt64(static_cast<int64_t>(value.uintValue)); break;
    case DbReadValue::TypeExtNumber:
        // The null test comes first because the setter takes the object by reference.
        if (!value.extNumber || !made.SetExtNumber(*value.extNumber)) return false;
        break;
    case DbReadValue::TypeArray:
        if (!value.matrix || !made.SetArray(*value.matrix)) return false;
        break;
    case DbReadValue::TypeCoord:
        if (!value.coord || !made.SetCoord(*value.coord)) return false;
        break;
    case DbReadValue::TypeCoordArray:
        if (!value.coordMatrix || !made.SetCoordArray(*value.coordMatrix)) return false;
        break;
    case DbReadValue::TypeFraction:
        if (!value.fraction || !made.SetFraction(*value.fraction)) return false;
        break;
    // TypeNone and the unused code 7 end here.
    default: return false;
    }
    *cell = std::move(made);
    return true;
}

}  // namespace tv::databases
