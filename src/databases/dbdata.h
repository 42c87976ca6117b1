// DBData: one typed cell of an internal table.
//
// A cell is a tag and the value's bytes. Machine values keep their bytes
// little-endian (bool and byte 1, short 2, int 4, int64 and double 8);
// strings keep UTF-16LE code units without a terminator; objects (extreme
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

class ExtremNumber;
class ExtFraction;
class XMatrix;
class CoordItem;
class CoordMatrix;

class DBData {
public:
    // The cell tags (DBDataEnumTypes). Tags 10 and 12 are not used; tag 0
    // marks an empty slot of a row and never reaches a file.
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
    // Objects through their byte form; false (cell unchanged) when the
    // object has none.
    bool SetExtNumber(ExtremNumber& x);
    bool SetFraction(ExtFraction& f);
    bool SetArray(XMatrix& m);
    bool SetCoordArray(CoordMatrix& c);
    bool SetCoord(CoordItem& p);
    // Any tag with bytes as given (the file reader).
    void SetRaw(int32_t tag, const uint8_t* bytes, size_t size);

    // Typed readers: copy the value out only when tag and size match, else
    // leave the target as it was and answer false.
    bool GetBool(bool* v) const;
    bool GetByte(uint8_t* v) const;
    bool GetShort(int16_t* v) const;
    bool GetInt(int32_t* v) const;
    bool GetInt64(int64_t* v) const;
    bool GetDouble(double* v) const;
    std::optional<std::u16string> GetString() const;
    // Objects are filled by their class's bounded reader; false when the tag
    // differs or the form is refused (the object is then left as it was).
    bool GetExtNumber(ExtremNumber& x) const;
    bool GetFraction(ExtFraction& f) const;
    bool GetArray(XMatrix& m) const;
    bool GetCoordArray(CoordMatrix& c) const;
    bool GetCoord(CoordItem& p) const;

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
