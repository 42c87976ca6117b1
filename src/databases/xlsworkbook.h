// XlsWorkbook: an Excel 97-2003 workbook (BIFF8 in an OLE2 compound file)
// read into memory, changed cell by cell and written back.
//
// Loading reads the compound file through libgsf, then the "Workbook"
// stream's records: the sheet list, the shared strings and, per worksheet,
// its cells (numbers, RK numbers, texts, booleans, error values, and the
// values formulas last gave).
//
// Saving a workbook that was loaded writes its stream again record for
// record and changes only the cells the script touched (xlsrewrite.h): the
// formulas, formats, merged cells, objects and every other stream of the
// compound file (document properties, macros) stay. Where something cannot
// be carried over the save fails with the reason and the file stays as it
// was. A workbook made in memory is written as a new workbook of its cell
// values. The file is written to a temporary file and renamed over the old
// one; the save holds the file's update lock, refuses when another program
// replaced the file since it was loaded, and removes the temporaries an
// interrupted save of the file left behind.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "databases/sheetgrid.h"
#include "databases/xlsrewrite.h"
#include "platform/atomicfile.h"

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
    // Where the sheet's records begin in the stream it was loaded from; -1
    // for a sheet added since.
    int64_t SourceOffset() const { return sourceOffset_; }
    void SetSourceOffset(int64_t offset) { sourceOffset_ = offset; }

private:
    std::u16string name_;
    SheetGrid grid_;
    int64_t sourceOffset_ = -1;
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
    // file it replaces are kept). False with the reason when something
    // cannot be carried over, when the file was replaced by another program
    // since this workbook was loaded from it, or when it cannot be written;
    // the file is then as it was. After a save the written file is the one
    // the next save starts from.
    bool Save(const std::filesystem::path& path, std::string* error = nullptr);
    // The compound file's bytes, and the "Workbook" stream alone; nullopt
    // with the reason when the workbook cannot be written.
    std::optional<std::string> FileBytes(std::string* error = nullptr) const;
    std::optional<std::string> StreamBytes(std::string* error = nullptr) const;

    // The workbook counts its dates from 1 January 1904 (Excel for the old
    // Macintosh), not from 30 December 1899.
    bool Date1904() const { return date1904_; }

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
    std::string NewWorkbookStream() const;
    std::optional<RewriteResult> BuildStream(std::string* error) const;
    std::optional<std::string> ComposeFile(const std::string& stream, std::string* error) const;
    // The written stream becomes the source of the next save.
    void Adopt(std::string stream, std::vector<uint32_t> offsets, std::string file);

    std::vector<std::unique_ptr<XlsWorksheet>> sheets_;
    std::shared_ptr<std::vector<std::u16string>> shared_;
    std::string source_;      // the workbook stream loaded (or last saved); empty for a new workbook
    std::string sourceFile_;  // the compound file it came in; empty when loaded from a stream
    std::filesystem::path loadedFrom_;
    std::optional<tv::platform::FileStamp> loadedStamp_;  // the file as loaded or last saved
    bool date1904_ = false;
};

}  // namespace tv::sheets
