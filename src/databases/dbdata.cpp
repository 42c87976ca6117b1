// DBData: cell storage (small values inline), setters and typed readers.
#include "databases/dbdata.h"

#include <cstring>
#include <new>
#include <utility>

#include "digits/extremnumber.h"
#include "numbers/byteform.h"
#include "numbers/coordmatrix.h"
#include "numbers/fractions.h"
#include "numbers/xmatrix.h"

DBData::DBData(const DBData& other) {
    uint8_t* p = Allocate(other.tag_, static_cast<size_t>(other.size_));
    if (other.size_ > 0) std::memcpy(p, other.Data(), static_cast<size_t>(other.size_));
}

DBData::DBData(DBData&& other) noexcept : tag_(other.tag_), size_(other.size_) {
    if (size_ <= kInline) {
        std::memcpy(inline_, other.inline_, kInline);
    } else {
        heap_ = other.heap_;
    }
    other.tag_ = TagInt;
    other.size_ = 0;
}

DBData& DBData::operator=(const DBData& other) {
    if (this != &other) {
        DBData copy(other);
        *this = std::move(copy);
    }
    return *this;
}

DBData& DBData::operator=(DBData&& other) noexcept {
    if (this != &other) {
        Release();
        tag_ = other.tag_;
        size_ = other.size_;
        if (size_ <= kInline) {
            std::memcpy(inline_, other.inline_, kInline);
        } else {
            heap_ = other.heap_;
        }
        other.tag_ = TagInt;
        other.size_ = 0;
    }
    return *this;
}

DBData::~DBData() { Release(); }

DBData DBData::EmptySlot() {
    DBData d;
    d.tag_ = TagEmptySlot;
    return d;
}

void DBData::Release() {
    if (size_ > kInline) delete[] heap_;
    size_ = 0;
}

uint8_t* DBData::Allocate(int32_t tag, size_t size) {
    // The new buffer first: a failed allocation leaves the cell as it was.
    uint8_t* fresh = size > static_cast<size_t>(kInline) ? new uint8_t[size] : nullptr;
    Release();
    tag_ = tag;
    size_ = static_cast<int32_t>(size);
    if (fresh) {
        heap_ = fresh;
        return heap_;
    }
    return inline_;
}

void DBData::SetRaw(int32_t tag, const uint8_t* bytes, size_t size) {
    uint8_t* p = Allocate(tag, size);
    if (size > 0) std::memcpy(p, bytes, size);
}

void DBData::SetBool(bool v) {
    const uint8_t b = v ? 1 : 0;
    SetRaw(TagBool, &b, 1);
}

void DBData::SetByte(uint8_t v) { SetRaw(TagByte, &v, 1); }

void DBData::SetShort(int16_t v) {
    const uint8_t b[2] = {uint8_t(v), uint8_t(uint16_t(v) >> 8)};
    SetRaw(TagShort, b, 2);
}

void DBData::SetInt(int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    const uint8_t b[4] = {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
    SetRaw(TagInt, b, 4);
}

void DBData::SetInt64(int64_t v) {
    uint8_t b[8];
    uint64_t u = static_cast<uint64_t>(v);
    for (int i = 0; i < 8; ++i) b[i] = uint8_t(u >> (8 * i));
    SetRaw(TagInt64, b, 8);
}

void DBData::SetDouble(double v) {
    uint64_t u;
    std::memcpy(&u, &v, 8);
    uint8_t b[8];
    for (int i = 0; i < 8; ++i) b[i] = uint8_t(u >> (8 * i));
    SetRaw(TagDouble, b, 8);
}

void DBData::SetString(std::u16string_view text) {
    uint8_t* p = Allocate(TagString, text.size() * 2);
    for (size_t i = 0; i < text.size(); ++i) {
        p[2 * i] = uint8_t(text[i]);
        p[2 * i + 1] = uint8_t(text[i] >> 8);
    }
}

bool DBData::SetFromForm(int32_t tag, uint8_t* form, int32_t length) {
    if (!form || length < 0) {
        delete[] form;
        return false;
    }
    SetRaw(tag, form, static_cast<size_t>(length));
    delete[] form;
    return true;
}

bool DBData::SetExtNumber(ExtremNumber& x) {
    int32_t length = 0;
    uint8_t* form = x.WriteBytes(&length);
    return SetFromForm(TagExtNumber, form, length);
}

bool DBData::SetFraction(ExtFraction& f) {
    int32_t length = 0;
    uint8_t* form = f.WriteBytes(&length);
    return SetFromForm(TagFraction, form, length);
}

bool DBData::SetArray(XMatrix& m) {
    int32_t length = 0;
    uint8_t* form = m.WriteBytes(&length);
    return SetFromForm(TagArray, form, length);
}

bool DBData::SetCoordArray(CoordMatrix& c) {
    int32_t length = 0;
    uint8_t* form = c.WriteBytes(&length);
    return SetFromForm(TagCoordArray, form, length);
}

bool DBData::SetCoord(CoordItem& p) {
    int32_t length = 0;
    uint8_t* form = p.WriteBytes(&length);
    return SetFromForm(TagCoord, form, length);
}

namespace {
uint64_t LittleValue(const uint8_t* p, int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v |= uint64_t(p[i]) << (8 * i);
    return v;
}
}  // namespace

bool DBData::GetBool(bool* v) const {
    if (tag_ != TagBool || size_ != 1) return false;
    *v = Data()[0] != 0;
    return true;
}

bool DBData::GetByte(uint8_t* v) const {
    if (tag_ != TagByte || size_ != 1) return false;
    *v = Data()[0];
    return true;
}

bool DBData::GetShort(int16_t* v) const {
    if (tag_ != TagShort || size_ != 2) return false;
    *v = static_cast<int16_t>(LittleValue(Data(), 2));
    return true;
}

bool DBData::GetInt(int32_t* v) const {
    if (tag_ != TagInt || size_ != 4) return false;
    *v = static_cast<int32_t>(static_cast<uint32_t>(LittleValue(Data(), 4)));
    return true;
}

bool DBData::GetInt64(int64_t* v) const {
    if (tag_ != TagInt64 || size_ != 8) return false;
    *v = static_cast<int64_t>(LittleValue(Data(), 8));
    return true;
}

bool DBData::GetDouble(double* v) const {
    if (tag_ != TagDouble || size_ != 8) return false;
    const uint64_t u = LittleValue(Data(), 8);
    std::memcpy(v, &u, 8);
    return true;
}

std::optional<std::u16string> DBData::GetString() const {
    if (tag_ != TagString) return std::nullopt;
    std::u16string text(static_cast<size_t>(size_) / 2, u'\0');
    const uint8_t* p = Data();
    for (size_t i = 0; i < text.size(); ++i) text[i] = char16_t(p[2 * i] | (p[2 * i + 1] << 8));
    return text;
}

// The object readers take the whole cell: a form that is shorter than the
// cell says is refused as well as one that runs past it.
bool DBData::GetExtNumber(ExtremNumber& x) const {
    if (tag_ != TagExtNumber) return false;
    ExtremNumber read;
    int32_t consumed = 0;
    if (!tv::byteform::ReadExtremNumber(read, Data(), static_cast<size_t>(size_), &consumed) || consumed != size_)
        return false;
    x = std::move(read);
    return true;
}

bool DBData::GetFraction(ExtFraction& f) const {
    if (tag_ != TagFraction) return false;
    ExtFraction read;
    if (!tv::byteform::ReadExtFraction(read, Data(), static_cast<size_t>(size_))) return false;
    f = read;
    return true;
}

bool DBData::GetArray(XMatrix& m) const {
    if (tag_ != TagArray) return false;
    XMatrix read;
    int32_t consumed = 0;
    if (!read.ReadBytes(Data(), static_cast<size_t>(size_), &consumed) || consumed != size_) return false;
    m = read;
    return true;
}

bool DBData::GetCoordArray(CoordMatrix& c) const {
    if (tag_ != TagCoordArray) return false;
    CoordMatrix read;
    int32_t consumed = 0;
    if (!read.ReadBytes(Data(), static_cast<size_t>(size_), &consumed) || consumed != size_) return false;
    c = read;
    return true;
}

bool DBData::GetCoord(CoordItem& p) const {
    if (tag_ != TagCoord) return false;
    CoordItem read;
    int32_t consumed = 0;
    if (!read.ReadBytes(Data(), static_cast<size_t>(size_), &consumed) || consumed != size_) return false;
    p = read;
    return true;
}
