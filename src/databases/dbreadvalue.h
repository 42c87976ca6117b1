// DbReadValue: the typed value that the table operations exchange with the
// database built-ins of scripts, and the cell it becomes in an internal
// table.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "databases/dbdata.h"

class ExtremNumber;
class ExtFraction;
class XMatrix;
class CoordItem;
class CoordMatrix;

struct DbReadValue {
    // Type codes; only the slot of the code is meaningful. Code 7 is not used.
    enum Type : int32_t {
        TypeNone = -1,
        TypeBool = 0,
        TypeByte = 1,
        TypeShort = 2,
        TypeInt = 3,
        TypeInt64 = 4,
        TypeDouble = 5,
        TypeString = 6,
        TypeDateTime = 8,  // 8 bytes (two 32-bit words)
        TypeExtNumber = 9,
        TypeArray = 10,
        TypeCoord = 11,
        TypeCoordArray = 12,
        TypeFraction = 13,
        TypeUInt32 = 14,      // what scripts store from an unsigned 32-bit number
        TypeLongString = 15,  // a formula's text (the string slot)
    };

    DbReadValue();
    ~DbReadValue();
    DbReadValue(const DbReadValue&) = delete;
    DbReadValue& operator=(const DbReadValue&) = delete;
    DbReadValue(DbReadValue&&) noexcept;
    DbReadValue& operator=(DbReadValue&&) noexcept;

    int32_t type = TypeNone;
    bool boolValue = false;
    uint8_t byteValue = 0;
    int16_t shortValue = 0;
    int32_t intValue = 0;
    int64_t int64Value = 0;  // also the date-time's 8 bytes
    double doubleValue = 0;
    uint32_t uintValue = 0;
    std::u16string text;  // string and long string
    std::unique_ptr<ExtremNumber> extNumber;
    std::unique_ptr<XMatrix> matrix;
    std::unique_ptr<CoordItem> coord;
    std::unique_ptr<CoordMatrix> coordMatrix;
    std::unique_ptr<ExtFraction> fraction;
};

namespace tv::databases {

// The type code a cell gives when read (bool 0, byte 1, short 2, int 3,
// int64 4, double 5, string 6, extreme number 9, array 10, coordinate 11,
// coordinate array 12, fraction 13); 0 for an empty slot or no cell.
int32_t ValueTypeOfCell(const DBData* cell);
// A new value read from a cell; null for an empty slot, no cell, or an
// object form that its class refuses.
std::unique_ptr<DbReadValue> ValueFromCell(const DBData* cell);
// The cell a value is stored as. False when the value's type has no cell or
// its object is missing or has no byte form: nothing is stored then.
bool CellFromValue(const DbReadValue& value, DBData* cell);

}  // namespace tv::databases
