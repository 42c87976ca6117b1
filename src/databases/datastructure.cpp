// DataStructure: rows, cursor, cells, and the table record of the table file.
//
// Record: row count (code), column count (code), then per row its length
// (code: the bytes of its cells) and, when the length is above 0,
// column-count cells in column order. A cell is a file tag byte and a
// payload:
//
//   file tag  cell tag           payload
//   0         1 bool             1 byte
//   1         2 byte             1 byte
//   2         3 short            2 bytes
//   3         4 int              4 bytes
//   4         5 int64            8 bytes
//   5         6 double           8 bytes
//   7         9 string           4-byte length L, L bytes of UTF-16LE
//   8         7 extreme number   4-byte length L, the byte form
//   9         14 coordinate      4-byte length L, the byte form
//   10        13 coord. array    4-byte length L, the byte form
//   11        11 array           4-byte length L, the byte form
//   12        8 exact fraction   4-byte length L, the byte form
//   13        15 date-time       8 bytes of seconds since 1970
//   14        9 string           as tag 7 (a long string; read only)
//   15        15 date-time       8 bytes of seconds, 4 of microseconds
//
// A date-time of whole seconds is written with tag 13, one with a fraction
// of a second with tag 15 (a reader that does not know tag 15 leaves the
// rest of that row empty and reads on).
// An empty slot is written as an int cell of four zero bytes. Reading is
// bounded twice over: by the record and by each row's own length.
#include "databases/datastructure.h"

#include <algorithm>
#include <cstring>

#include "databases/dberrors.h"
#include "databases/interiordatabase.h"
#include "databases/lengthcode.h"
#include "numbers/byteform.h"
#include "numbers/coordmatrix.h"
#include "numbers/fractions.h"
#include "numbers/xmatrix.h"

using tv::databases::DbReason;
using tv::databases::DbReasonText;

using tv::databases::ByteCursor;
using tv::databases::CodeSize;
using tv::databases::PutCode;

namespace {

const std::string kNoName;

// Slots a row's array takes at once when a cell is stored past its end: a
// row of up to this many columns is allocated once.
constexpr size_t kSlotsAtOnce = 16;

enum FileTag : uint8_t {
    FileBool = 0,
    FileByte = 1,
    FileShort = 2,
    FileInt = 3,
    FileInt64 = 4,
    FileDouble = 5,
    FileString = 7,
    FileExtNumber = 8,
    FileCoord = 9,
    FileCoordArray = 10,
    FileArray = 11,
    FileFraction = 12,
    FileDateTime = 13,
    FileLongString = 14,
    // A date-time with a fraction of a second: 8 bytes of seconds, then 4
    // of microseconds. Whole seconds keep tag 13, which other readers of the
    // format know.
    FileDateTimeMicros = 15,
};

void PutU32(std::string& out, uint32_t v) {
    const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    out.append(b, 4);
}

// Appends one cell (file tag and payload).
void AppendCell(std::string& out, const DBData* cell) {
    auto fixed = [&](uint8_t fileTag, int32_t size) {
        out.push_back(static_cast<char>(fileTag));
        if (cell->Size() == size) {
            out.append(reinterpret_cast<const char*>(cell->Data()), static_cast<size_t>(size));
        } else {
            out.append(static_cast<size_t>(size), '\0');
        }
    };
    auto framed = [&](uint8_t fileTag) {
        out.push_back(static_cast<char>(fileTag));
        PutU32(out, static_cast<uint32_t>(cell->Size()));
        out.append(reinterpret_cast<const char*>(cell->Data()), static_cast<size_t>(cell->Size()));
    };
    if (!cell || cell->IsEmptySlot() || (cell->Tag() == DBData::TagInt && cell->Size() != 4)) {
        out.push_back(static_cast<char>(FileInt));
        out.append(4, '\0');
        return;
    }
    switch (cell->Tag()) {
    case DBData::TagBool: fixed(FileBool, 1); break;
    case DBData::TagByte: fixed(FileByte, 1); break;
    case DBData::TagShort: fixed(FileShort, 2); break;
    case DBData::TagInt: fixed(FileInt, 4); break;
    case DBData::TagInt64: fixed(FileInt64, 8); break;
    case DBData::TagDouble: fixed(FileDouble, 8); break;
    case DBData::TagDateTime:
        if (cell->Size() == 12)
            fixed(FileDateTimeMicros, 12);
        else
            fixed(FileDateTime, 8);
        break;
    case DBData::TagString: framed(FileString); break;
    case DBData::TagExtNumber: framed(FileExtNumber); break;
    case DBData::TagCoord: framed(FileCoord); break;
    case DBData::TagCoordArray: framed(FileCoordArray); break;
    case DBData::TagArray: framed(FileArray); break;
    case DBData::TagFraction: framed(FileFraction); break;
    default:
        // No other tag is ever made; keep the file readable regardless.
        out.push_back(static_cast<char>(FileInt));
        out.append(4, '\0');
        break;
    }
}

// The bytes AppendCell writes for a cell.
size_t CellSize(const DBData* cell) {
    if (!cell || cell->IsEmptySlot() || (cell->Tag() == DBData::TagInt && cell->Size() != 4)) return 5;
    switch (cell->Tag()) {
    case DBData::TagBool:
    case DBData::TagByte: return 2;
    case DBData::TagShort: return 3;
    case DBData::TagInt: return 5;
    case DBData::TagInt64:
    case DBData::TagDouble: return 9;
    case DBData::TagDateTime: return cell->Size() == 12 ? 13 : 9;
    case DBData::TagString:
    case DBData::TagExtNumber:
    case DBData::TagCoord:
    case DBData::TagCoordArray:
    case DBData::TagArray:
    case DBData::TagFraction: return 5 + static_cast<size_t>(cell->Size());
    default: return 5;
    }
}

// An object payload becomes a cell through its class: read, then stored by
// the matching setter, so the cell holds the class's own byte form. False
// when the class refuses the bytes.
bool ObjectCell(uint8_t fileTag, const uint8_t* bytes, size_t size, DBData* cell) {
    int32_t consumed = 0;
    switch (fileTag) {
    case FileExtNumber: {
        ExtremNumber x;
        if (!tv::byteform::ReadExtremNumber(x, bytes, size, &consumed) || size_t(consumed) != size) return false;
        return cell->SetExtNumber(x);
    }
    case FileCoord: {
        CoordItem p;
        if (!p.ReadBytes(bytes, size, &consumed) || size_t(consumed) != size) return false;
        return cell->SetCoord(p);
    }
    case FileCoordArray: {
        CoordMatrix c;
        if (!c.ReadBytes(bytes, size, &consumed) || size_t(consumed) != size) return false;
        return cell->SetCoordArray(c);
    }
    case FileArray: {
        XMatrix m;
        if (!m.ReadBytes(bytes, size, &consumed) || size_t(consumed) != size) return false;
        return cell->SetArray(m);
    }
    case FileFraction: {
        ExtFraction f;
        if (!tv::byteform::ReadExtFraction(f, bytes, size)) return false;
        return cell->SetFraction(f);
    }
    default: return false;
    }
}

enum class CellRead { Ok, UnknownTag, Short };

// Reads one cell from a row's bytes. An object payload its class refuses
// leaves *cell an empty slot and still counts as read.
CellRead ReadCell(ByteCursor& in, DBData* cell) {
    uint8_t fileTag = 0;
    if (!in.ReadByte(&fileTag)) return CellRead::Short;
    const uint8_t* p = nullptr;
    auto fixed = [&](int32_t tag, size_t size) {
        if (!in.Take(size, &p)) return CellRead::Short;
        cell->SetRaw(tag, p, size);
        return CellRead::Ok;
    };
    switch (fileTag) {
    case FileBool: return fixed(DBData::TagBool, 1);
    case FileByte: return fixed(DBData::TagByte, 1);
    case FileShort: return fixed(DBData::TagShort, 2);
    case FileInt: return fixed(DBData::TagInt, 4);
    case FileInt64: return fixed(DBData::TagInt64, 8);
    case FileDateTime: return fixed(DBData::TagDateTime, 8);
    case FileDateTimeMicros: {
        if (!in.Take(12, &p)) return CellRead::Short;
        const uint32_t micros = uint32_t(p[8]) | uint32_t(p[9]) << 8 | uint32_t(p[10]) << 16 | uint32_t(p[11]) << 24;
        // Microseconds past a second are no value: the cell stays empty.
        if (micros > 999999) {
            *cell = DBData::EmptySlot();
        } else {
            cell->SetRaw(DBData::TagDateTime, p, micros == 0 ? 8 : 12);
        }
        return CellRead::Ok;
    }
    case FileDouble: return fixed(DBData::TagDouble, 8);
    case FileString:
    case FileLongString:
    case FileExtNumber:
    case FileCoord:
    case FileCoordArray:
    case FileArray:
    case FileFraction: {
        uint32_t length = 0;
        if (!in.ReadU32(&length) || !in.Take(length, &p)) return CellRead::Short;
        if (fileTag == FileString || fileTag == FileLongString) {
            cell->SetRaw(DBData::TagString, p, length);
        } else if (!ObjectCell(fileTag, p, length, cell)) {
            *cell = DBData::EmptySlot();
        }
        return CellRead::Ok;
    }
    default: return CellRead::UnknownTag;
    }
}

}  // namespace

DataStructure::DataStructure(const DataStructure& other) : ExtraObjectClone(other) { Assign(other); }

DataStructure& DataStructure::operator=(const DataStructure& other) {
    if (this != &other) Assign(other);
    return *this;
}

bool DataStructure::SetColumnCount(uint32_t n) {
    if (n > tv::databases::kMaxColumnCount) return false;
    columnCount_ = n;
    columnNames_.clear();
    for (Row& row : rows_)
        if (row.size() > n) row.resize(n);
    return true;
}

bool DataStructure::SetColumnName(uint32_t i, std::string_view text) {
    if (i >= columnCount_) return false;
    if (columnNames_.size() <= i) {
        if (text.empty()) return true;  // it has no name already
        columnNames_.resize(i + 1);
    }
    columnNames_[i] = std::string(text);
    return true;
}

const std::string& DataStructure::GetColumnName(uint32_t i) const {
    return i < columnNames_.size() ? columnNames_[i] : kNoName;
}

int64_t DataStructure::FindColumn(std::string_view text) const {
    for (size_t i = 0; i < columnNames_.size(); ++i)
        if (columnNames_[i] == text) return static_cast<int64_t>(i);
    // Names are kept up to the last named column: the first column after
    // them has no name either.
    if (text.empty() && columnNames_.size() < columnCount_) return static_cast<int64_t>(columnNames_.size());
    return -1;
}

bool DataStructure::AddRow() {
    if (columnCount_ == 0) return false;
    rows_.emplace_back();
    if (rows_.size() == 1) cursor_ = 0;
    return true;
}

bool DataStructure::DeleteRow(uint32_t n) {
    if (n >= rows_.size()) return false;
    rows_.erase(rows_.begin() + n);
    refused_.RowDeleted(n);
    if (cursor_ != kNoRow) {
        if (cursor_ > n) {
            --cursor_;
        } else if (cursor_ == n && cursor_ >= rows_.size()) {
            cursor_ = rows_.empty() ? kNoRow : rows_.size() - 1;
        }
    }
    return true;
}

void DataStructure::ClearRows() {
    rows_.clear();
    rows_.shrink_to_fit();
    cursor_ = kNoRow;
    refused_.Cleared();
}

bool DataStructure::MoveFirst() {
    if (rows_.empty()) return false;
    cursor_ = 0;
    return true;
}

bool DataStructure::MoveNext() {
    if (cursor_ == kNoRow) return false;
    if (cursor_ + 1 < rows_.size()) {
        ++cursor_;
        return true;
    }
    cursor_ = kNoRow;
    return false;
}

bool DataStructure::MovePrevious() {
    if (rows_.empty()) return false;
    if (cursor_ == kNoRow) {
        cursor_ = rows_.size() - 1;
        return true;
    }
    if (cursor_ == 0) return false;
    --cursor_;
    return true;
}

bool DataStructure::Seek(uint32_t n) {
    if (n >= rows_.size()) return false;
    cursor_ = n;
    return true;
}

const DBData* DataStructure::CellAt(uint32_t row, uint32_t column) const {
    if (row >= rows_.size() || column >= columnCount_) return nullptr;
    const Row& r = rows_[row];
    if (column >= r.size() || r[column].IsEmptySlot()) return nullptr;
    return &r[column];
}

const DBData* DataStructure::GetCell(uint32_t i) const {
    if (cursor_ == kNoRow) return nullptr;
    return CellAt(static_cast<uint32_t>(cursor_), i);
}

const DBData* DataStructure::FindCell(std::string_view text) const {
    const int64_t i = FindColumn(text);
    return i < 0 ? nullptr : GetCell(static_cast<uint32_t>(i));
}

DBData& DataStructure::SlotFor(size_t r, uint32_t i) {
    Row& row = rows_[r];
    if (row.size() <= i) {
        // A row is mostly written column after column: room for the next
        // few slots at once, not one allocation and move per cell (never
        // more than the table's columns).
        if (row.capacity() <= i)
            row.reserve(std::min<size_t>(columnCount_, std::max<size_t>(i + 1, kSlotsAtOnce)));
        if (row.size() == i)
            row.push_back(DBData::EmptySlot());
        else
            row.resize(i + 1, DBData::EmptySlot());
    }
    return row[i];
}

void DataStructure::KeepBeforeChange(uint32_t r, uint32_t i) {
    auto [kept, fresh] = refused_.Keep(r);
    if (!kept) return;
    Row& row = rows_[r];
    // Room for every cell the row holds: a script that changes one cell of
    // a row mostly changes the others too.
    if (fresh) kept->reserve(std::max<size_t>(row.size(), 1));
    for (const auto& [column, cell] : *kept)
        if (column == i) return;  // kept at its first change
    // The cell goes to the kept ones: it is replaced, never copied.
    kept->emplace_back(i, i < row.size() ? std::move(row[i]) : DBData::EmptySlot());
}

bool DataStructure::SetCellAt(uint32_t row, uint32_t column, DBData cell) {
    if (row >= rows_.size() || column >= columnCount_) return false;
    KeepBeforeChange(row, column);
    refused_.Accept(row, column);
    SlotFor(row, column) = std::move(cell);
    return true;
}

bool DataStructure::SetCell(uint32_t i, DBData cell) {
    if (cursor_ == kNoRow) return false;
    return SetCellAt(static_cast<uint32_t>(cursor_), i, std::move(cell));
}

bool DataStructure::RefuseCell(uint32_t i, const std::string& why) {
    if (cursor_ == kNoRow || i >= columnCount_) return false;
    const auto row = static_cast<uint32_t>(cursor_);
    refused_.Keep(row);
    refused_.Refuse(row, i, tv::databases::RefusedColumnText(i, GetColumnName(i), why));
    return true;
}

std::vector<std::string> DataStructure::DropRefusedRows() {
    std::vector<std::string> texts;
    auto refusals = refused_.Take();
    for (const auto& refusal : refusals) {
        // Named by what the file holds of it (an added row by what it holds now).
        const Row& now = rows_[refusal.row];
        std::vector<std::pair<std::string, std::u16string>> values;
        for (uint32_t c = 0; c < columnCount_; ++c) {
            const DBData* cell = c < now.size() ? &now[c] : nullptr;
            for (const auto& [column, was] : refusal.before)
                if (column == c) cell = &was;
            if (!cell || cell->IsEmptySlot()) continue;
            const auto value = cell->Value();
            if (value && tv::databases::HasValue(*value))
                values.emplace_back(GetColumnName(c).empty() ? std::to_string(c) : GetColumnName(c),
                                    tv::databases::FieldText(*value));
        }
        for (const auto& [column, reason] : refusal.reasons)
            texts.push_back(tv::databases::RefusedRowText(refusal.row, values, name_, reason));
    }
    for (auto refusal = refusals.rbegin(); refusal != refusals.rend(); ++refusal) {
        if (refusal->added) {
            DeleteRow(refusal->row);
            continue;
        }
        for (auto& [column, was] : refusal->before) SlotFor(refusal->row, column) = std::move(was);
    }
    return texts;
}

void DataStructure::Assign(const DataStructure& source) {
    if (this == &source) return;
    name_ = source.name_;
    columnCount_ = source.columnCount_;
    columnNames_ = source.columnNames_;
    rows_ = source.rows_;
    cursor_ = rows_.empty() ? kNoRow : 0;
    MarkSaved();
}

int64_t DataStructure::GetDataSize() const {
    int64_t total = 0;
    for (const Row& row : rows_)
        for (const DBData& cell : row)
            if (!cell.IsEmptySlot()) total += cell.Size();
    return total;
}

bool DataStructure::SaveDatabase(std::string* error) {
    if (!owner_) {
        if (error) *error = DbReasonText(DbReason::TableNoDatabase);
        return false;
    }
    return owner_->Save(std::nullopt, error);
}

void DataStructure::AppendRecord(std::string& out) const {
    PutCode(out, static_cast<uint32_t>(rows_.size()));
    PutCode(out, columnCount_);
    std::string row;
    for (const Row& r : rows_) {
        row.clear();
        for (uint32_t i = 0; i < columnCount_; ++i) AppendCell(row, i < r.size() ? &r[i] : nullptr);
        PutCode(out, static_cast<uint32_t>(row.size()));
        out += row;
    }
}

size_t DataStructure::RecordSize() const {
    size_t size = CodeSize(static_cast<uint32_t>(rows_.size())) + CodeSize(columnCount_);
    for (const Row& r : rows_) {
        size_t row = 0;
        for (uint32_t i = 0; i < columnCount_; ++i) row += CellSize(i < r.size() ? &r[i] : nullptr);
        size += CodeSize(static_cast<uint32_t>(row)) + row;
    }
    return size;
}

uint8_t* DataStructure::WriteBytes(int32_t* length) {
    std::string record;
    AppendRecord(record);
    auto* buffer = new uint8_t[record.size() + 2]();
    std::memcpy(buffer, record.data(), record.size());
    if (length) *length = static_cast<int32_t>(record.size());
    return buffer;
}

bool DataStructure::Parse(const uint8_t* bytes, size_t size, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    ByteCursor in(bytes, size);
    uint32_t rowCount = 0, columnCount = 0;
    if (!in.ReadCode(&rowCount) || !in.ReadCode(&columnCount)) return fail(DbReasonText(DbReason::RecordEndsInHeader));
    if (columnCount > tv::databases::kMaxColumnCount)
        return fail(DbReasonText(DbReason::TooManyTableColumns,
                                 {std::to_string(columnCount), std::to_string(tv::databases::kMaxColumnCount)}));
    // Every row takes at least the two bytes of its length code.
    if (rowCount > in.Left() / 2)
        return fail(DbReasonText(DbReason::RowsBeyondRecord, {std::to_string(rowCount)}));

    std::vector<Row> rows(rowCount);
    for (uint32_t r = 0; r < rowCount; ++r) {
        uint32_t rowLength = 0;
        const uint8_t* rowBytes = nullptr;
        if (!in.ReadCode(&rowLength) || !in.Take(rowLength, &rowBytes))
            return fail(DbReasonText(DbReason::RowPastRecord, {std::to_string(r + 1)}));
        if (rowLength == 0) continue;
        ByteCursor cells(rowBytes, rowLength);
        Row& row = rows[r];
        // Room for the row's cells at once: each takes at least two of its
        // bytes, so a damaged column count reserves no more than the row
        // could hold.
        row.reserve(std::min<size_t>(columnCount, rowLength / 2));
        for (uint32_t c = 0; c < columnCount; ++c) {
            // Each cell takes at least two bytes; a row cannot hold more.
            if (cells.Left() == 0) return fail(DbReasonText(DbReason::RowEndsEarly, {std::to_string(r + 1)}));
            DBData cell;
            const CellRead got = ReadCell(cells, &cell);
            if (got == CellRead::Short)
                return fail(DbReasonText(DbReason::CellPastRow, {std::to_string(r + 1)}));
            if (got == CellRead::UnknownTag) break;  // the rest of the row stays empty
            if (cell.IsEmptySlot()) continue;
            if (row.size() == c) {
                row.push_back(std::move(cell));  // the next column, as rows mostly run
                continue;
            }
            if (row.size() < c) row.resize(c + 1, DBData::EmptySlot());
            row[c] = std::move(cell);
        }
    }
    columnCount_ = columnCount;
    columnNames_.clear();
    rows_ = std::move(rows);
    cursor_ = rows_.empty() ? kNoRow : 0;
    MarkSaved();
    return true;
}
