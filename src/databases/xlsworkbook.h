// XlsWorkbook: an Excel 97-2003 workbook (BIFF8 in an OLE2 compound file)
// read into memory, changed cell by cell and written back.
//
// Loading reads the compound file through libgsf, then the "Workbook"
// stream's records: the sheet list, the shared strings and, per worksheet,
// its cells (numbers, RK numbers, texts, booleans, error values, and the
// values formulas last gave). Saving writes a new workbook of the cell
// values: formulas are kept as their values, formatting, charts and
// objects are not written. The file is written to a temporary file and
// renamed over the old one, so a failed save keeps the workbook as it was.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "databases/sheetgrid.h"

namespace tv::sheets {

// The largest workbook file read (and stream held): far above what Excel
// 97-2003 workbooks reach, and a bound on what a damaged file can make us
// allocate.
inline constexpr uint64_t kMaxXlsFileBytes = 512ull * 1024 * 1024;
// The most characters of a sheet name.
inline constexpr size_t kMaxSheetNameChars = 31;

class XlsWorksheet {
public:
    XlsWorksheet(std::u16string name, std::shared_ptr<const std::vector<std::u16string>> shared)
        : name_(std::move(name)), grid_(kXlsMaxRows, kXlsMaxColumns, std::move(shared)) {}

    const std::u16string& Name() const { return name_; }
    SheetGrid& Grid() { return grid_; }
    const SheetGrid& Grid() const { return grid_; }
    uint32_t GetTotalRows() const { return grid_.RowCount(); }
    uint32_t GetTotalCols() const { return grid_.ColumnCount(); }

private:
    std::u16string name_;
    SheetGrid grid_;
};

class XlsWorkbook {
public:
    XlsWorkbook();
    ~XlsWorkbook();
    XlsWorkbook(const XlsWorkbook&) = delete;
    XlsWorkbook& operator=(const XlsWorkbook&) = delete;

    // Reads a workbook file; false (with a reason) when it is no BIFF8
    // workbook or is damaged. A failed load leaves the workbook empty.
    bool Load(const std::filesystem::path& path, std::string* error = nullptr);
    // The same from the file's bytes.
    bool LoadBytes(std::string_view file, std::string* error = nullptr);
    // From the "Workbook" stream's bytes alone.
    bool LoadStream(std::string_view stream, std::string* error = nullptr);

    // Writes the workbook to path (atomically; the permission bits of a
    // file it replaces are kept).
    bool Save(const std::filesystem::path& path, std::string* error = nullptr) const;
    // The compound file's bytes, and the "Workbook" stream alone.
    std::optional<std::string> FileBytes(std::string* error = nullptr) const;
    std::string StreamBytes() const;

    size_t GetTotalWorkSheets() const { return sheets_.size(); }
    const std::u16string& GetSheetName(size_t index) const { return sheets_[index]->Name(); }
    XlsWorksheet* GetWorksheet(size_t index) { return index < sheets_.size() ? sheets_[index].get() : nullptr; }
    // The first worksheet of that name (exact comparison); null when none.
    XlsWorksheet* GetWorksheet(std::u16string_view name);
    // Appends an empty worksheet; null when the name cannot be a sheet's
    // (empty, longer than 31 characters, one of : \ / ? * [ ], or taken).
    XlsWorksheet* AddWorksheet(std::u16string_view name);
    static bool IsValidSheetName(std::u16string_view name);
    // Takes back the worksheet added last (a copy that could not be saved).
    void RemoveLastWorksheet() {
        if (!sheets_.empty()) sheets_.pop_back();
    }

    void Clear();

private:
    bool ParseGlobals(std::string_view stream, std::string* error);
    std::vector<std::unique_ptr<XlsWorksheet>> sheets_;
    std::shared_ptr<std::vector<std::u16string>> shared_;
};

}  // namespace tv::sheets
