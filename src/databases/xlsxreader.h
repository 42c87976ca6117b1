// XlsxWorkbook: the sheets of an xlsx package, read only.
//
// The workbook part is found through the package's relationships, each
// sheet's part through the workbook's (never by its position), and the
// shared strings likewise. Parts are read with libxml2's text reader; a
// cell is read by its type: numbers as numbers, shared strings by their
// index, inline strings, booleans, error values, and the text a formula
// gave. A shared string of formatted runs is the text of all its runs
// (phonetic guides left out). Documents with a DTD are refused.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <libxml/xmlreader.h>

#include "databases/opcpackage.h"
#include "databases/sheetgrid.h"

namespace tv::sheets {

// What XmlPathWalk collects: the named attributes (by local name) of every
// element on a path of local names from the root, one result per element.
struct XmlPathQuery {
    std::vector<std::string> path;
    std::vector<std::string> attributes;
    std::vector<std::vector<std::string>> results;  // UTF-8, in attribute order
};

// Reads the reader's document to its end; false when the XML is damaged or
// has a DTD.
bool XmlPathWalk(xmlTextReaderPtr reader, XmlPathQuery& query);

// The shared-string table of a "sst" part.
bool ReadSharedStrings(std::string_view xml, std::vector<std::u16string>* strings);
// The cells of a worksheet part into grid (whose shared strings are the
// workbook's). False with a reason when the XML is damaged or a cell names
// a shared string the workbook does not have.
bool ReadSheetXml(std::string_view xml, SheetGrid* grid, std::string* error = nullptr);
// Column letters ("A", "AB") to the column index from 0; -1 when none or
// past the last xlsx column.
int64_t ColumnFromLetters(std::string_view letters);

class XlsxWorkbook {
public:
    bool Open(const std::filesystem::path& path, std::string* error = nullptr);
    // The package's bytes must outlive the workbook.
    bool OpenBytes(std::string_view bytes, std::string* error = nullptr);

    // The worksheets' names in workbook order.
    const std::vector<std::u16string>& SheetNames() const { return names_; }
    // The cells of sheet index; null with a reason when its part is missing
    // or damaged.
    std::unique_ptr<SheetGrid> ReadSheet(size_t index, std::string* error = nullptr) const;
    std::shared_ptr<const std::vector<std::u16string>> SharedStrings() const { return shared_; }

private:
    bool ReadWorkbook(std::string* error);

    OpcPackage package_;
    std::filesystem::path path_;  // the file opened (empty for bytes), named in the reasons
    std::vector<std::u16string> names_;
    std::vector<std::string> parts_;
    std::shared_ptr<std::vector<std::u16string>> shared_ = std::make_shared<std::vector<std::u16string>>();
};

}  // namespace tv::sheets
