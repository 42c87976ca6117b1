// XlsxWorkbook: workbook, shared strings and sheets through the text reader.
#include "databases/xlsxreader.h"

#include <charconv>
#include <cstring>

#include "databases/dberrors.h"
#include "platform/codepage.h"

using tv::databases::DbReason;
using tv::databases::DbReasonText;

namespace tv::sheets {

namespace {

// Returns false in every case, so a bool function can set its reason and leave in one expression;
// callers with another return type call it as a statement. A null error pointer just drops the
// reason.
bool Fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

// The namespace prefix is left off, so "x:row" and "row" compare equal. The view points into
// memory the reader owns, so callers that keep a name copy it into a string.
std::string_view LocalName(xmlTextReaderPtr reader) {
    const xmlChar* name = xmlTextReaderConstLocalName(reader);
    return name ? std::string_view(reinterpret_cast<const char*>(name)) : std::string_view();
}

// Gives an empty view for null, since a string_view must not be built from a null pointer. The
// view lasts only until the reader moves on, so callers append or copy it at once.
std::string_view Value(xmlTextReaderPtr reader) {
    const xmlChar* value = xmlTextReaderConstValue(reader);
    return value ? std::string_view(reinterpret_cast<const char*>(value)) : std::string_view();
}

// The whitespace kinds count as text too: a shared string or cell made only of spaces arrives as
// such a node and would otherwise come out empty.
bool IsTextNode(int type) {
    return type == XML_READER_TYPE_TEXT || type == XML_READER_TYPE_CDATA || type == XML_READER_TYPE_WHITESPACE ||
           type == XML_READER_TYPE_SIGNIFICANT_WHITESPACE;
}

// The attribute of the current element with that local name ("" when none).
std::string AttributeByLocalName(xmlTextReaderPtr reader, std::string_view name) {
    std::string value;
    if (xmlTextReaderMoveToFirstAttribute(reader) == 1) {
        do {
            if (LocalName(reader) == name) {
                value = std::string(Value(reader));
                break;
            }
        } while (xmlTextReaderMoveToNextAttribute(reader) == 1);
        // The attribute calls move the reader off the element. Without stepping back, later
        // questions about the current node, such as its depth or name, would be answered for the
        // attribute.
        xmlTextReaderMoveToElement(reader);
    }
    return value;
}

// Takes both letter cases and gives -1 for anything else, which DecodeText uses to tell an escape
// from ordinary text.
int HexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    return -1;
}

// Texts of spreadsheet parts write characters XML cannot hold as _xHHHH_.
std::u16string DecodeText(std::string_view utf8) {
    std::u16string text = tv::platform::Utf8ToUtf16(utf8);
    if (text.find(u"_x") == std::u16string::npos) return text;
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // An escape is seven characters, so the closing underscore sits at i + 6 and must lie
        // inside the text. For "_x000D_" the four digits give v = 13 and one carriage return is
        // written.
        if (text[i] == u'_' && i + 6 < text.size() && text[i + 1] == u'x' && text[i + 6] == u'_') {
            int v = 0;
            bool hex = true;
            for (size_t k = 2; k < 6 && hex; ++k) {
                const int d = HexValue(text[i + k]);
                hex = d >= 0;
                v = v * 16 + d;
            }
            if (hex) {
                // Each escape yields one UTF-16 unit, so a character beyond the basic plane takes
                // two escapes in a row.
                out.push_back(static_cast<char16_t>(v));
                // Six here and one from the loop step over the whole escape. The decoded character
                // is not looked at again, so an escaped underscore protects what follows:
                // "_x005F_x000D_" becomes the literal text "_x000D_".
                i += 6;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

// The element path of the reader's node: stack holds the local names of the
// open elements; a node at depth d has d ancestors.
struct PathStack {
    std::vector<std::string> names;
    // Cuts the path back to the node's ancestors, which drops elements already closed. After
    // sst/si/t, a new si at depth 1 leaves only sst, and the caller then adds si. At an end tag
    // callers pass depth + 1, so that the closing element itself stays on the path.
    void Ancestors(int depth) { names.resize(depth < 0 ? 0 : static_cast<size_t>(depth)); }
    // Matches the whole path from the root, not just its tail, so an element of the same name
    // nested elsewhere is not taken for the wanted one.
    bool Is(std::initializer_list<const char*> path) const {
        if (names.size() != path.size()) return false;
        size_t i = 0;
        for (const char* p : path)
            if (names[i++] != p) return false;
        return true;
    }
    bool Contains(std::string_view name) const {
        for (const auto& n : names)
            if (n == name) return true;
        return false;
    }
};

// A cell reference "AB12" split into column (from 0) and row (from 0).
bool ParseReference(std::string_view ref, int64_t* column, int64_t* row) {
    // Letters first, then digits to the end: "AB12" gives column 27 and row 11. Absolute forms
    // such as "$A$1" fail. The column may be written even when the result is false, so callers use
    // the outputs only on success.
    size_t i = 0;
    while (i < ref.size() && ((ref[i] >= 'A' && ref[i] <= 'Z') || (ref[i] >= 'a' && ref[i] <= 'z'))) ++i;
    *column = ColumnFromLetters(ref.substr(0, i));
    uint64_t number = 0;
    const size_t digits = ref.size() - i;
    // At most eight digits keeps the number below 100,000,000, far from overflow. The sheet's row
    // limit is not tested here; ReadSheetXml compares the row with the grid before storing.
    if (digits == 0 || digits > 8) return false;
    for (size_t k = i; k < ref.size(); ++k) {
        if (ref[k] < '0' || ref[k] > '9') return false;
        number = number * 10 + static_cast<uint64_t>(ref[k] - '0');
    }
    if (*column < 0 || number == 0) return false;
    *row = static_cast<int64_t>(number - 1);
    return true;
}

// Maps the error texts to the one-byte codes that the .xls format uses. Any text not listed,
// including newer errors such as "#SPILL!", comes out as 0x2A.
uint8_t ErrorCode(std::string_view text) {
    if (text == "#NULL!") return 0x00;
    if (text == "#DIV/0!") return 0x07;
    if (text == "#VALUE!") return 0x0F;
    if (text == "#REF!") return 0x17;
    if (text == "#NAME?") return 0x1D;
    if (text == "#NUM!") return 0x24;
    return 0x2A;  // #N/A
}

// The letters and number of a cell position (column and row from 0): "B3".
std::string CellName(uint32_t row, uint32_t column) {
    std::string letters;
    // Letters have no zero digit, hence the c - 1 in both the remainder and the division. Column
    // 27 starts with c = 28: 27 % 26 gives B, then c = 1 gives A, so the name is "AB".
    for (uint64_t c = uint64_t{column} + 1; c > 0; c = (c - 1) / 26)
        letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
    return letters + std::to_string(uint64_t{row} + 1);
}

// Stores one cell by its type attribute. False with the reason when the
// cell names a shared string the workbook does not have: its text is lost,
// and an empty text in its place would pass for the cell's value.
bool StoreCell(SheetGrid* grid, uint32_t row, uint32_t column, std::string_view type, std::string_view value,
               bool hasValue, std::u16string inlineText, bool hasInline, std::string* why) {
    if (type == "inlineStr") {
        if (hasInline) grid->SetText(row, column, std::move(inlineText));
        return true;
    }
    // A cell with no value element, for example one that carries only a format, leaves the grid
    // untouched. An inline text is handled before this because it lives in its own element, not in
    // the value.
    if (!hasValue) return true;
    if (type == "s") {
        uint32_t index = 0;
        auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), index);
        // The index must use up the whole text; a sign, a space or trailing characters make the
        // cell unreadable. The message quotes at most 40 bytes of the value, so a damaged file
        // cannot blow it up.
        if (ec != std::errc() || end != value.data() + value.size())
            return Fail(why, DbReasonText(DbReason::CellBadSharedIndex,
                                           {CellName(row, column), std::string(value.substr(0, 40))}));
        // Indexes count from 0, so with 10 shared texts the last usable index is 9 and 10 is
        // already refused.
        if (index >= grid->SharedTextCount())
            return Fail(why, DbReasonText(DbReason::CellSharedOutOfRange,
                                           {CellName(row, column), std::to_string(index),
                                            std::to_string(grid->SharedTextCount())}));
        grid->SetSharedText(row, column, index);
        return true;
    }
    if (type == "b") {
        grid->SetBool(row, column, value == "1" || value == "true");
        return true;
    }
    if (type == "e") {
        grid->SetError(row, column, ErrorCode(value));
        return true;
    }
    // "str" is the text a formula gave and "d" an ISO 8601 date; the date is stored as its text
    // and not turned into a serial number.
    if (type == "str" || type == "d") {
        grid->SetText(row, column, DecodeText(value));
        return true;
    }
    // A number ("n" or no type).
    const char* begin = value.data();
    const char* end = value.data() + value.size();
    while (begin < end && (*begin == ' ' || *begin == '\t' || *begin == '\n' || *begin == '\r')) ++begin;
    while (end > begin && (end[-1] == ' ' || end[-1] == '\t' || end[-1] == '\n' || end[-1] == '\r')) --end;
    // Whole numbers are tried first, and the parse counts only if it reaches the end. "42" is
    // stored as an integer; "4.5" stops at the point and "3000000000" does not fit 32 bits, so
    // both go on to the double below.
    int32_t integer = 0;
    auto intResult = std::from_chars(begin, end, integer);
    if (intResult.ec == std::errc() && intResult.ptr == end && begin != end) {
        grid->SetInt(row, column, integer);
        return true;
    }
    double number = 0;
    // from_chars ignores the locale, so the point is the decimal sign on every system, as the XML
    // writes it.
    auto doubleResult = std::from_chars(begin, end, number);
    if (doubleResult.ec == std::errc() && doubleResult.ptr == end && begin != end) {
        grid->SetDouble(row, column, number);
        return true;
    }
    // Not a number after all: kept as the text it is.
    grid->SetText(row, column, DecodeText(value));
    return true;
}

}  // namespace

// Reads the letters as a base-26 number with digits 1 to 26: "AB" is 1 * 26 + 2 = 28, which gives
// column 27. An empty text or a character other than a letter gives -1.
int64_t ColumnFromLetters(std::string_view letters) {
    if (letters.empty()) return -1;
    int64_t value = 0;
    for (char c : letters) {
        int digit;
        if (c >= 'A' && c <= 'Z')
            digit = c - 'A' + 1;
        else if (c >= 'a' && c <= 'z')
            digit = c - 'a' + 1;
        else
            return -1;
        // Letters count from A = 1 (AA follows Z), so that A is column 0.
        value = value * 26 + digit;
        // Tested after each letter, so a long run of letters stops here before the value can
        // overflow.
        if (value > kXlsxMaxColumns) return -1;
    }
    return value - 1;
}

// Collects the wanted attributes of each element whose full path equals the query's, in document
// order. Results are appended to what the query already holds. The caller still owns the reader
// and frees it, whatever the outcome.
bool XmlPathWalk(xmlTextReaderPtr reader, XmlPathQuery& query) {
    PathStack stack;
    int ret;
    while ((ret = xmlTextReaderRead(reader)) == 1) {
        const int type = xmlTextReaderNodeType(reader);
        if (type == XML_READER_TYPE_DOCUMENT_TYPE) return false;
        if (type != XML_READER_TYPE_ELEMENT) continue;
        stack.Ancestors(xmlTextReaderDepth(reader));
        stack.names.emplace_back(LocalName(reader));
        if (stack.names != query.path) continue;
        std::vector<std::string> values;
        // A missing attribute is stored as an empty text, so each result has as many entries as
        // the query has attributes and callers can index it by position.
        for (const auto& attribute : query.attributes) values.push_back(AttributeByLocalName(reader, attribute));
        query.results.push_back(std::move(values));
    }
    // The reader gives 0 at the proper end of the document and a negative number on an error, so
    // damaged XML fails even when matches were found before it.
    return ret == 0;
}

// Appends one text per item, in file order, because cells refer to them by position. On failure
// the list may be partly filled, so the caller must discard it.
bool ReadSharedStrings(std::string_view xml, std::vector<std::u16string>* strings) {
    xmlTextReaderPtr reader = NewXmlReader(xml);
    if (!reader) return false;
    PathStack stack;
    std::string current;
    bool inItem = false;
    int ret;
    bool ok = true;
    while ((ret = xmlTextReaderRead(reader)) == 1) {
        const int type = xmlTextReaderNodeType(reader);
        const int depth = xmlTextReaderDepth(reader);
        if (type == XML_READER_TYPE_DOCUMENT_TYPE) {
            ok = false;
            break;
        }
        if (type == XML_READER_TYPE_ELEMENT) {
            stack.Ancestors(depth);
            stack.names.emplace_back(LocalName(reader));
            if (stack.Is({"sst", "si"})) {
                current.clear();
                inItem = true;
                if (xmlTextReaderIsEmptyElement(reader)) {
                    // An empty element produces no end tag event, so its empty text is added here.
                    // Skipping it would shift every later index by one.
                    strings->emplace_back();
                    inItem = false;
                }
            }
        } else if (type == XML_READER_TYPE_END_ELEMENT) {
            stack.Ancestors(depth + 1);
            if (inItem && stack.Is({"sst", "si"})) {
                // Decoding waits until the item is complete, since its text may arrive in several
                // nodes and runs.
                strings->push_back(DecodeText(current));
                inItem = false;
            }
        } else if (inItem && IsTextNode(type)) {
            stack.Ancestors(depth);
            // The text of the item, or of its formatted runs; phonetic
            // guides are no part of it.
            if (stack.Is({"sst", "si", "t"}) || stack.Is({"sst", "si", "r", "t"})) current += Value(reader);
        }
    }
    xmlFreeTextReader(reader);
    return ok && ret == 0;
}

namespace {

// The first error the XML reader met, with its line.
struct FirstXmlError {
    std::string text;
    int line = 0;
};

// Later errors are often only consequences of the first, so just that one is kept; warnings are
// passed over. The trailing line break is cut off because the message is built into a longer
// sentence. Without a locator the line stays 0, which ReadSheetXml leaves out.
void KeepFirstXmlError(void* arg, const char* msg, xmlParserSeverities severity, xmlTextReaderLocatorPtr locator) {
    auto* first = static_cast<FirstXmlError*>(arg);
    if (!first->text.empty() || !msg ||
        (severity != XML_PARSER_SEVERITY_ERROR && severity != XML_PARSER_SEVERITY_VALIDITY_ERROR))
        return;
    first->text = msg;
    while (!first->text.empty() && (first->text.back() == '\n' || first->text.back() == ' ')) first->text.pop_back();
    first->line = locator ? xmlTextReaderLocatorLineNumber(locator) : 0;
}

}  // namespace

// Walks the sheet once. A start tag of a cell fixes its position and type, the text nodes gather
// its value, and its end tag stores it. On failure the grid may already hold the cells read before
// the fault.
bool ReadSheetXml(std::string_view xml, SheetGrid* grid, std::string* error) {
    xmlTextReaderPtr reader = NewXmlReader(xml);
    if (!reader) return Fail(error, DbReasonText(DbReason::XlsxSheetUnreadable));
    FirstXmlError first;
    xmlTextReaderSetErrorHandler(reader, KeepFirstXmlError, &first);
    PathStack stack;
    // Starting at -1 makes a first row without a number row 0. After a row numbered 5 (index 4),
    // an unnumbered one gets index 5.
    int64_t rowIndex = -1, nextColumn = 0;
    // The cell being read.
    bool inCell = false, hasValue = false, hasInline = false;
    int64_t cellRow = 0, cellColumn = 0;
    std::string cellType, value, inlineText;
    std::string damage;  // a cell whose value cannot be had
    // Stores the gathered cell once it is complete. A position outside the grid is dropped without
    // an error, which also makes the casts to unsigned lossless. StoreCell's result is not needed,
    // because a failure leaves its reason in damage and the loop stops on that.
    auto finishCell = [&] {
        if (inCell && cellRow >= 0 && cellRow < grid->MaxRows() && cellColumn >= 0 && cellColumn < grid->MaxColumns())
            StoreCell(grid, static_cast<uint32_t>(cellRow), static_cast<uint32_t>(cellColumn), cellType, value,
                      hasValue, DecodeText(inlineText), hasInline, &damage);
        inCell = false;
    };
    int ret;
    bool ok = true;
    while ((ret = xmlTextReaderRead(reader)) == 1) {
        const int type = xmlTextReaderNodeType(reader);
        const int depth = xmlTextReaderDepth(reader);
        if (type == XML_READER_TYPE_DOCUMENT_TYPE) {
            ok = false;
            break;
        }
        if (type == XML_READER_TYPE_ELEMENT) {
            stack.Ancestors(depth);
            stack.names.emplace_back(LocalName(reader));
            const bool empty = xmlTextReaderIsEmptyElement(reader);
            if (stack.Is({"worksheet", "sheetData", "row"})) {
                // Rows without a number follow the one before.
                const std::string r = AttributeByLocalName(reader, "r");
                uint64_t number = 0;
                auto [end, ec] = std::from_chars(r.data(), r.data() + r.size(), number);
                if (!r.empty() && ec == std::errc() && end == r.data() + r.size() && number > 0 &&
                    number <= kXlsxMaxRows)
                    rowIndex = static_cast<int64_t>(number - 1);
                else
                    ++rowIndex;
                nextColumn = 0;
            } else if (stack.Is({"worksheet", "sheetData", "row", "c"})) {
                inCell = true;
                hasValue = hasInline = false;
                value.clear();
                inlineText.clear();
                cellType = AttributeByLocalName(reader, "t");
                const std::string ref = AttributeByLocalName(reader, "r");
                int64_t column = 0, row = 0;
                // A cell's own reference wins over the row element's number. Cells without one
                // then continue from the column after it: after "C2" the next goes to column index
                // 3.
                if (!ref.empty() && ParseReference(ref, &column, &row)) {
                    cellColumn = column;
                    cellRow = row;
                } else {
                    // Cells without a reference follow the one before.
                    cellColumn = nextColumn;
                    cellRow = rowIndex;
                }
                nextColumn = cellColumn + 1;
                // A cell written as an empty element has no end tag event, so it is finished at
                // once.
                if (empty) finishCell();
                if (!damage.empty()) break;
            } else if (inCell && stack.Is({"worksheet", "sheetData", "row", "c", "v"})) {
                hasValue = true;
            } else if (inCell && stack.Is({"worksheet", "sheetData", "row", "c", "is"})) {
                hasInline = true;
            }
        } else if (type == XML_READER_TYPE_END_ELEMENT) {
            stack.Ancestors(depth + 1);
            if (stack.Is({"worksheet", "sheetData", "row", "c"})) finishCell();
            if (!damage.empty()) break;
        } else if (inCell && IsTextNode(type)) {
            stack.Ancestors(depth);
            if (stack.Is({"worksheet", "sheetData", "row", "c", "v"}))
                value += Value(reader);
            else if (stack.Is({"worksheet", "sheetData", "row", "c", "is", "t"}) ||
                     stack.Is({"worksheet", "sheetData", "row", "c", "is", "r", "t"}))
                inlineText += Value(reader);
        }
    }
    xmlFreeTextReader(reader);
    // The order matters: leaving the loop early keeps ret at 1, so a damaged cell or a document
    // type must be reported before the test of ret, which would call both damaged XML.
    if (!damage.empty()) return Fail(error, damage);
    if (!ok) return Fail(error, DbReasonText(DbReason::SheetXmlDoctype));
    if (ret != 0) {
        std::string why = DbReasonText(DbReason::SheetXmlDamaged);
        if (!first.text.empty()) why += ": " + first.text;
        if (first.line > 0) why += " (line " + std::to_string(first.line) + ")";
        return Fail(error, why);
    }
    return true;
}

// The path is remembered for ReadSheet, which names the file in its error messages.
bool XlsxWorkbook::Open(const std::filesystem::path& path, std::string* error) {
    names_.clear();
    parts_.clear();
    path_ = path;
    if (!package_.Open(path, error)) return false;
    return ReadWorkbook(error);
}

bool XlsxWorkbook::OpenBytes(std::string_view bytes, std::string* error) {
    names_.clear();
    parts_.clear();
    // With no path, ReadSheet's messages name only the part, not a file opened earlier.
    path_.clear();
    if (!package_.OpenBytes(bytes, error)) return false;
    return ReadWorkbook(error);
}

bool XlsxWorkbook::ReadWorkbook(std::string* error) {
    // The main part is found through the package's own relationships, since its name is not fixed;
    // the customary name serves when that leads nowhere.
    std::string workbookPart = package_.RelatedPart("", "/officeDocument");
    if (workbookPart.empty() || !package_.HasPart(workbookPart)) workbookPart = "xl/workbook.xml";
    auto workbook = package_.ReadPart(workbookPart, error);
    if (!workbook) return Fail(error, DbReasonText(DbReason::NotXlsx));
    xmlTextReaderPtr reader = NewXmlReader(*workbook);
    if (!reader) return Fail(error, DbReasonText(DbReason::WorkbookPartUnreadable));
    XmlPathQuery query;
    query.path = {"workbook", "sheets", "sheet"};
    // Attributes are matched by local name, so "id" finds the relationship id whatever its prefix
    // and does not pick up sheetId. In each result, index 0 is the name and index 1 the id.
    query.attributes = {"name", "id"};
    const bool walked = XmlPathWalk(reader, query);
    xmlFreeTextReader(reader);
    if (!walked) return Fail(error, DbReasonText(DbReason::WorkbookPartDamaged));

    const auto relationships = package_.Relationships(workbookPart);
    for (size_t i = 0; i < query.results.size(); ++i) {
        const auto& sheet = query.results[i];
        std::string part;
        if (relationships.empty()) {
            // A package without the workbook's relationships: the parts'
            // customary names are all that is left.
            part = "xl/worksheets/sheet" + std::to_string(i + 1) + ".xml";
        } else {
            bool worksheet = false;
            for (const auto& r : relationships) {
                if (r.id != sheet[1] || r.external) continue;
                const std::string_view type = r.type;
                // Only the end of the type is compared, as the transitional and strict forms of
                // the format use different namespaces before it. A sheet whose id matches no
                // internal relationship also stays false and is left out.
                worksheet = type.size() >= 10 && type.substr(type.size() - 10) == "/worksheet";
                part = r.target;
                break;
            }
            // Chart sheets and dialog sheets hold no table.
            if (!worksheet) continue;
        }
        // Both lists grow together, so one index serves for name and part. It counts worksheets
        // only: with a chart sheet as the second tab, the third tab has index 1.
        names_.push_back(DecodeText(sheet[0]));
        parts_.push_back(part);
    }

    std::string sharedPart = package_.RelatedPart(workbookPart, "/sharedStrings");
    if (sharedPart.empty()) sharedPart = "xl/sharedStrings.xml";
    // A workbook without shared texts need not have this part, so its absence is no error; a part
    // that is there but cannot be read fails the open.
    if (package_.HasPart(sharedPart)) {
        auto bytes = package_.ReadPart(sharedPart, error);
        if (!bytes) return false;
        auto strings = std::make_shared<std::vector<std::u16string>>();
        if (!ReadSharedStrings(*bytes, strings.get())) return Fail(error, DbReasonText(DbReason::XlsxSharedStringsDamaged));
        // The table is set only after it was read completely. ReadSheet hands it to the grids,
        // whose shared text cells refer to it by index.
        shared_ = std::move(strings);
    }
    return true;
}

// Reads and parses the part anew on each call and gives the caller ownership of the grid. Null
// means failure with the reason in error; a grid filled only in part is discarded.
std::unique_ptr<SheetGrid> XlsxWorkbook::ReadSheet(size_t index, std::string* error) const {
    if (index >= parts_.size()) {
        Fail(error, DbReasonText(DbReason::NoSuchSheet));
        return nullptr;
    }
    // Every reason names the part.
    auto bytes = package_.ReadPart(parts_[index], error);
    if (!bytes) return nullptr;
    auto grid = std::make_unique<SheetGrid>(kXlsxMaxRows, kXlsxMaxColumns, shared_);
    std::string why;
    if (!ReadSheetXml(*bytes, grid.get(), &why)) {
        Fail(error, path_.empty() ? DbReasonText(DbReason::PartUnreadable, {parts_[index], why})
                                  : DbReasonText(DbReason::PartOfUnreadable, {parts_[index], path_.string(), why}));
        return nullptr;
    }
    return grid;
}

}  // namespace tv::sheets
