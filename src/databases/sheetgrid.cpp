// SheetGrid: sparse rows of sorted cells, texts by index.
#include "databases/sheetgrid.h"

#include <algorithm>
#include <utility>

namespace tv::sheets {

namespace {
const std::u16string kNoText;
}  // namespace

static_assert(sizeof(SheetCell) == 24, "a cell of a large sheet stays small");

const char16_t* ErrorText(uint8_t code) {
    switch (code) {
    case 0x00: return u"#NULL!";
    case 0x07: return u"#DIV/0!";
    case 0x0F: return u"#VALUE!";
    case 0x17: return u"#REF!";
    case 0x1D: return u"#NAME?";
    case 0x24: return u"#NUM!";
    default: return u"#N/A";
    }
}

SheetGrid::SheetGrid(uint32_t maxRows, uint32_t maxColumns, std::shared_ptr<const std::vector<std::u16string>> shared)
    : maxRows_(maxRows), maxColumns_(maxColumns), shared_(std::move(shared)) {}

uint32_t SheetGrid::ColumnCount() const {
    uint32_t count = 0;
    for (const auto& row : rows_)
        if (!row.cells.empty()) count = std::max(count, row.cells.back().column + 1);
    return count;
}

const SheetRow* SheetGrid::Row(uint32_t row) const {
    auto it = std::lower_bound(rows_.begin(), rows_.end(), row,
                               [](const SheetRow& r, uint32_t index) { return r.index < index; });
    return it != rows_.end() && it->index == row ? &*it : nullptr;
}

SheetRow* SheetGrid::FindRow(uint32_t row) { return const_cast<SheetRow*>(std::as_const(*this).Row(row)); }

const SheetCell* SheetGrid::Cell(uint32_t row, uint32_t column) const {
    const SheetRow* r = Row(row);
    if (!r) return nullptr;
    auto it = std::lower_bound(r->cells.begin(), r->cells.end(), column,
                               [](const SheetCell& c, uint32_t col) { return c.column < col; });
    return it != r->cells.end() && it->column == column ? &*it : nullptr;
}

const std::u16string* SheetGrid::SharedText(uint32_t index) const {
    if (!shared_ || index >= shared_->size()) return nullptr;
    return &(*shared_)[index];
}

const std::u16string& SheetGrid::TextOf(const SheetCell& cell) const {
    if (cell.type != SheetCell::TypeText) return kNoText;
    if (cell.sharedText) {
        // An index past the table reads as an empty text.
        const std::u16string* text = SharedText(cell.textIndex);
        return text ? *text : kNoText;
    }
    return cell.textIndex < own_.size() ? own_[cell.textIndex] : kNoText;
}

std::u16string SheetGrid::DisplayText(const SheetCell& cell, std::u16string (*numberText)(double)) const {
    switch (cell.type) {
    case SheetCell::TypeInt: {
        const std::string digits = std::to_string(cell.intValue);
        return std::u16string(digits.begin(), digits.end());
    }
    case SheetCell::TypeDouble: return numberText(cell.number);
    case SheetCell::TypeText: return TextOf(cell);
    case SheetCell::TypeBool: return cell.code ? u"TRUE" : u"FALSE";
    case SheetCell::TypeError: return ErrorText(cell.code);
    default: return std::u16string();
    }
}

bool SheetGrid::Put(uint32_t row, SheetCell cell) {
    if (row >= maxRows_ || cell.column >= maxColumns_) return false;
    if (tracking_) {
        cell.touched = true;
        changed_ = true;
        const uint64_t key = uint64_t{row} << 32 | cell.column;
        auto at = std::lower_bound(erased_.begin(), erased_.end(), key);
        if (at != erased_.end() && *at == key) erased_.erase(at);
    }
    SheetRow* target = nullptr;
    if (rows_.empty() || rows_.back().index < row) {
        // Readers give rows in ascending order: appending is the common case.
        rows_.push_back(SheetRow{row, {}});
        target = &rows_.back();
    } else {
        auto it = std::lower_bound(rows_.begin(), rows_.end(), row,
                                   [](const SheetRow& r, uint32_t index) { return r.index < index; });
        if (it == rows_.end() || it->index != row) it = rows_.insert(it, SheetRow{row, {}});
        target = &*it;
    }
    auto& cells = target->cells;
    if (cells.empty() || cells.back().column < cell.column) {
        cells.push_back(cell);
        ++cellCount_;
        return true;
    }
    auto it = std::lower_bound(cells.begin(), cells.end(), cell.column,
                               [](const SheetCell& c, uint32_t col) { return c.column < col; });
    if (it != cells.end() && it->column == cell.column) {
        *it = cell;
    } else {
        cells.insert(it, cell);
        ++cellCount_;
    }
    return true;
}

bool SheetGrid::SetInt(uint32_t row, uint32_t column, int32_t value) {
    SheetCell c;
    c.column = column;
    c.type = SheetCell::TypeInt;
    c.intValue = value;
    return Put(row, c);
}

bool SheetGrid::SetDouble(uint32_t row, uint32_t column, double value) {
    SheetCell c;
    c.column = column;
    c.type = SheetCell::TypeDouble;
    c.number = value;
    return Put(row, c);
}

bool SheetGrid::SetDate(uint32_t row, uint32_t column, double serial, bool fraction) {
    SheetCell c;
    c.column = column;
    c.type = SheetCell::TypeDouble;
    c.number = serial;
    c.date = true;
    c.fraction = fraction;
    return Put(row, c);
}

bool SheetGrid::SetText(uint32_t row, uint32_t column, std::u16string text) {
    if (row >= maxRows_ || column >= maxColumns_) return false;
    SheetCell c;
    c.column = column;
    c.type = SheetCell::TypeText;
    c.textIndex = static_cast<uint32_t>(own_.size());
    own_.push_back(std::move(text));
    return Put(row, c);
}

bool SheetGrid::SetSharedText(uint32_t row, uint32_t column, uint32_t sharedIndex) {
    SheetCell c;
    c.column = column;
    c.type = SheetCell::TypeText;
    c.sharedText = true;
    c.textIndex = sharedIndex;
    return Put(row, c);
}

bool SheetGrid::SetBool(uint32_t row, uint32_t column, bool value) {
    SheetCell c;
    c.column = column;
    c.type = SheetCell::TypeBool;
    c.code = value ? 1 : 0;
    return Put(row, c);
}

bool SheetGrid::SetError(uint32_t row, uint32_t column, uint8_t code) {
    SheetCell c;
    c.column = column;
    c.type = SheetCell::TypeError;
    c.code = code;
    return Put(row, c);
}

void SheetGrid::Erase(uint32_t row, uint32_t column) {
    SheetRow* r = FindRow(row);
    if (!r) return;
    auto it = std::lower_bound(r->cells.begin(), r->cells.end(), column,
                               [](const SheetCell& c, uint32_t col) { return c.column < col; });
    if (it == r->cells.end() || it->column != column) return;
    r->cells.erase(it);
    --cellCount_;
    if (r->cells.empty()) rows_.erase(rows_.begin() + (r - rows_.data()));
    if (tracking_) {
        changed_ = true;
        const uint64_t key = uint64_t{row} << 32 | column;
        erased_.insert(std::lower_bound(erased_.begin(), erased_.end(), key), key);
    }
}

void SheetGrid::DeleteRow(uint32_t row) {
    if (row >= maxRows_) return;
    auto it = std::lower_bound(rows_.begin(), rows_.end(), row,
                               [](const SheetRow& r, uint32_t index) { return r.index < index; });
    if (it != rows_.end() && it->index == row) {
        cellCount_ -= it->cells.size();
        it = rows_.erase(it);
    }
    for (; it != rows_.end(); ++it) --it->index;
    if (!tracking_) return;
    changed_ = true;
    if (origins_.empty()) {
        origins_.resize(maxRows_);
        for (uint32_t r = 0; r < maxRows_; ++r) origins_[r] = static_cast<int32_t>(r);
    }
    if (origins_[row] >= 0) ++deletedRows_;
    origins_.erase(origins_.begin() + row);
    origins_.push_back(-1);
    ErasedRowDeleted(row);
}

void SheetGrid::ErasedRowDeleted(uint32_t row) {
    // Erased positions move with their rows; those of the deleted row go.
    std::vector<uint64_t> moved;
    moved.reserve(erased_.size());
    for (uint64_t key : erased_) {
        const uint32_t r = static_cast<uint32_t>(key >> 32);
        if (r == row) continue;
        moved.push_back(r > row ? key - (uint64_t{1} << 32) : key);
    }
    erased_ = std::move(moved);
}

void SheetGrid::RestoreRow(uint32_t row, const std::vector<SheetCell>& cells) {
    auto it = std::lower_bound(rows_.begin(), rows_.end(), row,
                               [](const SheetRow& r, uint32_t index) { return r.index < index; });
    if (it != rows_.end() && it->index == row) {
        cellCount_ -= it->cells.size();
        if (cells.empty()) {
            rows_.erase(it);
        } else {
            it->cells = cells;
        }
    } else if (!cells.empty()) {
        rows_.insert(it, SheetRow{row, cells});
    }
    cellCount_ += cells.size();
    // A cell put back is no longer erased.
    std::erase_if(erased_, [&](uint64_t key) {
        if (static_cast<uint32_t>(key >> 32) != row) return false;
        const auto column = static_cast<uint32_t>(key & 0xFFFFFFFFu);
        return std::any_of(cells.begin(), cells.end(), [&](const SheetCell& c) { return c.column == column; });
    });
}

void SheetGrid::RemoveAddedRow(uint32_t row) {
    // Once rows were deleted the row's place is followed already.
    if (!tracking_ || !origins_.empty()) return DeleteRow(row);
    tracking_ = false;
    DeleteRow(row);
    tracking_ = true;
    changed_ = true;
    ErasedRowDeleted(row);
}

void SheetGrid::Clear() {
    rows_.clear();
    own_.clear();
    cellCount_ = 0;
    if (tracking_) {
        changed_ = true;
        cleared_ = true;
        erased_.clear();
    }
}

void SheetGrid::StartTracking() {
    tracking_ = true;
    changed_ = cleared_ = false;
    erased_.clear();
    origins_.clear();
    deletedRows_ = 0;
    for (auto& row : rows_)
        for (auto& cell : row.cells) cell.touched = false;
}

int64_t SheetGrid::OriginalRow(uint32_t row) const {
    if (origins_.empty()) return row;
    return row < origins_.size() ? origins_[row] : -1;
}

int64_t SheetGrid::CurrentRow(uint32_t originalRow) const {
    if (origins_.empty()) return originalRow;
    // Rows keep their order: the original rows ascend in origins_, and the
    // rows without one stand at its end.
    auto end = origins_.end() - deletedRows_;
    auto it = std::lower_bound(origins_.begin(), end, static_cast<int32_t>(originalRow));
    return it != end && *it == static_cast<int32_t>(originalRow) ? it - origins_.begin() : -1;
}

bool SheetGrid::Erased(uint32_t row, uint32_t column) const {
    const uint64_t key = uint64_t{row} << 32 | column;
    return std::binary_search(erased_.begin(), erased_.end(), key);
}

}  // namespace tv::sheets
