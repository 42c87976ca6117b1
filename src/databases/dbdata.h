// DBData: one typed cell of an internal table.
//
// A cell is a tag and the value's bytes. Machine values keep their bytes
// little-endian (bool and byte 1, short 2, int 4, int64 and double 8);
// strings keep UTF-16LE code units without a terminator; a date-time keeps
// its signed seconds since 1970 (8 bytes) and, when it has a fraction of a
// second, its microseconds after them (4 more bytes); objects (extreme
// numbers, exact fractions, arrays, coordinates, coordinate arrays) keep
// the byte form of their class. Values of up to 8 bytes live inside the
// cell itself, so a table of machine values costs one cell record per slot
// and no further allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "databases/dbvalue.h"

class ExtremNumber;
class ExtFraction;
class XMatrix;
class CoordItem;
class CoordMatrix;

class DBData {
public:
    // The cell tags (DBDataEnumTypes). Tags 10 and 12 are not used; tag 0
    // marks an empty slot of a row and never reaches a file. Tag 15 is the
    // date and time of the create-table dialogs: a point in time.
    enum Tag : int32_t {
        TagEmptySlot = 0,
        TagBool = 1,
        TagByte = 2,
        TagShort = 3,
        TagInt = 4,
        TagInt64 = 5,
        TagDouble = 6,
        TagExtNumber = 7,
        TagFraction = 8,
        TagString = 9,
        TagArray = 11,
        TagCoordArray = 13,
        TagCoord = 14,
        TagDateTime = 15,
    };

    // A new cell: tag 4 (int) and no data.
    DBData() = default;
    DBData(const DBData& other);
    DBData(DBData&& other) noexcept;
    DBData& operator=(const DBData& other);
    DBData& operator=(DBData&& other) noexcept;
    ~DBData();

    // An empty slot (what a row holds where no cell was stored).
    static DBData EmptySlot();
    bool IsEmptySlot() const { return tag_ == TagEmptySlot; }

    int32_t Tag() const { return tag_; }
    int32_t Size() const { return size_; }
    const uint8_t* Data() const { return size_ <= kInline ? inline_ : heap_; }

    // Setters store a copy of the value and set tag and size.
    void SetBool(bool v);
    void SetByte(uint8_t v);
    void SetShort(int16_t v);
    void SetInt(int32_t v);
    void SetInt64(int64_t v);
    void SetDouble(double v);
    void SetString(std::u16string_view text);
    // micros: 0 to 999999 (others are taken as 0).
    void SetDateTime(int64_t seconds, int32_t micros);
    // Objects through their byte form; false (cell unchanged) when the
    // object has none.
    bool SetExtNumber(ExtremNumber& x);
    bool SetFraction(ExtFraction& f);
    bool SetArray(XMatrix& m);
    bool SetCoordArray(CoordMatrix& c);
    bool SetCoord(CoordItem& p);
    // Any tag with bytes as given (the file reader).
    void SetRaw(int32_t tag, const uint8_t* bytes, size_t size);

    // The cell's value (tv::databases::DbValue): no value for an empty
    // slot; bool, byte, short, int, int64, double and string cells as
    // themselves (a machine cell without data, as a new cell is, reads as 0
    // of its kind); objects read by their class's bounded reader, which
    // takes the whole cell. Nullopt for a cell whose bytes are no value of
    // its tag (a size that does not fit it, an object form refused) or an
    // unknown tag.
    std::optional<tv::databases::DbValue> Value() const;
    // Stores a value: bool, byte, short, int, int64, double and texts (a
    // formula as its text) in cells of their own kind, a date-time in a
    // date-time cell (a length of time, as scripts read it, as the number of
    // its seconds: an int64 cell, a double cell with a fraction), an
    // unsigned 64-bit integer as an extreme number, objects by their byte
    // form. False (cell unchanged) for no value, a null object or one
    // without a byte form.
    bool Set(const tv::databases::DbValue& value);

private:
    static constexpr int32_t kInline = 8;

    void Release();
    uint8_t* Allocate(int32_t tag, size_t size);
    bool SetFromForm(int32_t tag, uint8_t* form, int32_t length);

    int32_t tag_ = TagInt;
    int32_t size_ = 0;
    union {
        uint8_t inline_[kInline] = {};
        uint8_t* heap_;
    };
};
