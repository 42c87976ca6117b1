// Texts of cells, values, arrays and sizes (see viewtexts.h).
#include "databases/ui/viewtexts.h"

#include <cmath>
#include <memory>
#include <mutex>

#include "databases/dbdata.h"
#include "databases/dbvalue.h"
#include "databases/odbcvalues.h"
#include "foundation/globfunctions.h"
#include "numbers/coordmatrix.h"
#include "numbers/extnumberoperation.h"
#include "numbers/fractions.h"
#include "numbers/xmatrix.h"
#include "numbers/xnumber.h"
#include "numbers/xvariable.h"
#include "platform/codepage.h"
#include "settings/languageitem.h"
#include "settings/langwindow.h"

namespace tv::databases::ui {

namespace {

constexpr const char16_t* kUnknown = u"<unknown>";

// Texts of the viewer's section (window "viewtable") that name what a cell
// or a column holds.
enum ViewText {
    // The values are indexes into the section's list of texts, handed to Text() as they are:
    // renumbering one makes the viewer show a different text.
    kTextArrayDimensions = 7,  // % the number of dimensions
    kTextArraySizes = 8,
    kTextCoordinates = 9,
    kTextCoordinateCount = 10,
    kTextCoordinateX = 11,
    kTextCoordinateY = 12,
};

// A text of the section in the languages in use (read once for them: a
// table may show thousands of arrays), the program's own English words
// when no language file has it.
std::u16string Text(int index, std::u16string_view builtIn) {
    // One lock covers the check, the reload and the lookup, because all callers share the static
    // texts object and a reload replaces it.
    static std::mutex guard;
    static const CLanguageItem* current = nullptr;
    static const CLanguageItem* fallback = nullptr;
    static LangWindow texts;
    static bool loaded = false;
    std::lock_guard<std::mutex> lock(guard);
    // The cached texts belong to one pair of language objects, compared by pointer: a change of
    // either the language or the default language loads the section anew.
    if (!loaded || current != AppLanguage() || fallback != AppDefLanguage()) {
        current = AppLanguage();
        fallback = AppDefLanguage();
        texts = LangWindow();
        texts.LoadTexts(u"viewtable", u"window");
        loaded = true;
    }
    const size_t i = static_cast<size_t>(index);
    // An index counts as present when either list reaches it: index 7 needs a list of at least 8
    // texts. Otherwise the built-in words are returned.
    if (i < texts.CurrentTexts().size() || i < texts.DefaultTexts().size()) return texts.GetText(index);
    return std::u16string(builtIn);
}

std::u16string Decimal(int64_t v) { return Int64ToWString(v); }

// Takes a new[] text in the ANSI code page.
std::u16string OwnedText(char* text) {
    if (!text) return {};
    std::u16string wide = tv::platform::ToWide(text);
    // The text was converted to a wide copy above, so it can be released here; the caller must not
    // use its pointer afterwards.
    delete[] text;
    return wide;
}

std::u16string ExtNumberText(const ExtremNumber& x) { return OwnedText(ExtNumberOperation::ToText(&x)); }

// A point without a y value keeps its comma, since NumberText gives an empty text for null: x = 3
// alone reads "3,".
std::u16string CoordText(const CoordItem& point) { return NumberText(point.x) + u"," + NumberText(point.y); }

}  // namespace

std::u16string NumberText(const XNumber* number) {
    if (!number) return {};
    return tv::platform::ToWide(number->GetText());
}

std::u16string ItemText(const XVariableItem* item) {
    if (!item) return {};
    return tv::platform::ToWide(item->GetText());
}

std::u16string ArraySummary(const XMatrix& matrix) {
    std::u16string text = Text(kTextArrayDimensions, u"Array of dimension (%)");
    // Only the first % is replaced, and a translation without one is shown unchanged, without the
    // number of dimensions.
    const size_t mark = text.find(u'%');
    if (mark != std::u16string::npos) text.replace(mark, 1, Decimal(matrix.GetDimCount()));
    // The language files keep no blank at a text's end: the one after the
    // label is added here.
    text += u"\r\n" + Text(kTextArraySizes, u"Sizes of the array:") + u" {";
    const std::vector<int32_t>& dims = matrix.Dims();
    // Sizes 2, 3 and 4 give "{2, 3, 4}"; an array without dimensions gives "{}".
    for (size_t i = 0; i < dims.size(); ++i) {
        if (i > 0) text += u", ";
        text += Decimal(dims[i]);
    }
    return text + u"}";
}

std::u16string CoordArraySummary(const CoordMatrix& matrix) {
    return Text(kTextCoordinates, u"Array of coordinates") + u"\r\n" +
           Text(kTextCoordinateCount, u"Number of coordinates:") + u" " + Decimal(matrix.GetPointCount());
}

std::u16string CellText(const DBData* cell) {
    // These cases are settled before Value() is asked, so that a cell without data reads as empty
    // and not as "<unknown>".
    if (!cell || cell->IsEmptySlot() || cell->Size() == 0) return {};
    const auto value = cell->Value();
    return value ? ValueText(*value) : kUnknown;
}

int EditKindOfValueType(int32_t valueType) {
    using namespace tv::databases;
    // This mapping and the one in EditKindOfCell must stay in step: they answer the same question,
    // here from a column's value type, there from the tag of a single cell.
    switch (valueType) {
        case TypeBool: return 3;
        case TypeByte:
        case TypeShort:
        case TypeInt:
        case TypeInt64: return 1;
        case TypeDouble: return 2;
        default: return 0;
    }
}

int EditKindOfCell(const DBData* cell) {
    if (!cell || cell->IsEmptySlot()) return 0;
    switch (cell->Tag()) {
        case DBData::TagBool: return 3;
        case DBData::TagByte:
        case DBData::TagShort:
        case DBData::TagInt:
        case DBData::TagInt64: return 1;
        case DBData::TagDouble: return 2;
        default: return 0;
    }
}

std::u16string ValueText(const tv::databases::DbValue& value) {
    using namespace tv::databases;
    // std::visit needs an overload that fits every alternative of DbValue. One added there needs
    // its own here, since a number type could otherwise convert silently to another overload. The
    // shared pointers may be null and then give an empty text.
    struct Visitor {
        std::u16string operator()(std::monostate) const { return {}; }
        // These two words are fixed, unlike the array summaries, which follow the interface's
        // language.
        std::u16string operator()(bool v) const { return v ? u"yes" : u"no"; }
        std::u16string operator()(uint8_t v) const { return Decimal(v); }
        std::u16string operator()(int16_t v) const { return Decimal(v); }
        std::u16string operator()(int32_t v) const { return Decimal(v); }
        std::u16string operator()(int64_t v) const { return Decimal(v); }
        std::u16string operator()(uint64_t v) const { return UInt64ToWString(v); }
        std::u16string operator()(double v) const { return ShortestDoubleText(v); }
        std::u16string operator()(const std::u16string& v) const { return v; }
        std::u16string operator()(const DbFormula& v) const { return v.text; }
        std::u16string operator()(const DbDateTime& v) const {
            // A TIME column holds a length of time: shown as hours, minutes, seconds.
            if (v.duration) return DurationText(v);
            return tv::platform::ToWide(DateTimeValueText(v.seconds, v.micros));
        }
        std::u16string operator()(const std::shared_ptr<ExtremNumber>& x) const {
            return x ? ExtNumberText(*x) : std::u16string();
        }
        std::u16string operator()(const std::shared_ptr<ExtFraction>& f) const {
            return f ? OwnedText(f->ToText()) : std::u16string();
        }
        std::u16string operator()(const std::shared_ptr<XMatrix>& m) const {
            return m ? ArraySummary(*m) : std::u16string();
        }
        std::u16string operator()(const std::shared_ptr<CoordItem>& p) const {
            return p ? CoordText(*p) : std::u16string();
        }
        std::u16string operator()(const std::shared_ptr<CoordMatrix>& c) const {
            return c ? CoordArraySummary(*c) : std::u16string();
        }
    };
    return std::visit(Visitor{}, value);
}

std::u16string ArrayColumnHeader(const XMatrix& matrix, int32_t k) {
    std::u16string text = u"[";
    text += Decimal(k);
    text += u"]";
    const std::vector<int32_t>& dims = matrix.Dims();
    for (size_t i = 1; i < dims.size(); ++i) {
        // Without this case a dimension of size 0 would read "[0..-1]".
        if (dims[i] <= 0) {
            text += u"[]";
            continue;
        }
        text += u"[0..";
        text += Decimal(dims[i] - 1);
        text += u"]";
    }
    return text;
}

ArrayLayout LayoutOfArray(const XMatrix& matrix) {
    const std::vector<int32_t>& dims = matrix.Dims();
    // Leaving here with 0 columns and 0 rows also keeps the division below from dividing by zero.
    if (dims.empty() || dims[0] <= 0) return {};
    // A 2 x 3 x 4 array has 24 cells: 2 columns of 24 / 2 = 12 rows.
    return {dims[0], matrix.GetCellCount() / dims[0]};
}

void ArrayPosition(const XMatrix& matrix, int64_t flatIndex, int64_t* column, int64_t* row) {
    const ArrayLayout layout = LayoutOfArray(matrix);
    // The rows are 0 for an array without a first dimension, and also when a further dimension has
    // size 0. Otherwise, with the 12 rows of a 2 x 3 x 4 array, flat index 17 is column 17 / 12 =
    // 1, row 17 % 12 = 5.
    if (layout.rows <= 0) {
        *column = *row = 0;
        return;
    }
    *column = flatIndex / layout.rows;
    *row = flatIndex % layout.rows;
}

std::u16string CoordinateColumnHeader(bool y) {
    return y ? Text(kTextCoordinateY, u"Coordinate Y") : Text(kTextCoordinateX, u"Coordinate X");
}

std::vector<std::pair<std::u16string, std::u16string>> CoordRows(const CoordMatrix& matrix) {
    std::vector<std::pair<std::u16string, std::u16string>> rows;
    for (const CoordDistance* series : matrix.series) {
        if (!series) continue;
        for (const CoordItem* point : series->points) {
            // Skipped points leave no gap, so a row's number need not be the point's index in its
            // series. A point with x but no y keeps its row, with an empty second text.
            if (!point || !point->x) continue;
            rows.emplace_back(NumberText(point->x), NumberText(point->y));
        }
    }
    return rows;
}

ScaledSize ScaleTableSize(int64_t bytes, int32_t option) {
    // The units each choice of the option offers (bit u: unit u).
    constexpr uint8_t kB = 1, kK = 2, kM = 4, kG = 8;
    constexpr uint8_t kUnitsOfOption[10] = {kB | kG,      kB | kK | kG, kK | kG, kB | kK | kM | kG, kM | kG,
                                            kK | kM | kG, kB | kK | kM | kG, kK | kM | kG, kM | kG, kG};
    // An option outside 0 to 9 offers gigabytes only, which also keeps the index within the table.
    const uint8_t units = option >= 0 && option <= 9 ? kUnitsOfOption[option] : kG;
    // The largest offered unit in which the size is at least 1; a size
    // below 1 in every offered unit takes the smallest one.
    int unit = -1;
    // Unit u starts at 2 to the power 10 * u bytes. With option 1, 1536 bytes are below a gigabyte
    // but reach 1024, so the unit is kilobytes and the value 1.5; option 0 offers no kilobytes and
    // leaves them as 1536 bytes.
    for (int u = 3; u >= 0 && unit < 0; --u)
        if ((units & (1 << u)) && static_cast<double>(bytes) >= std::ldexp(1.0, 10 * u)) unit = u;
    // Reached without a unit when the size is below every offered one, such as 500 bytes with
    // option 2, which become a part of a kilobyte. Each mask has at least one bit set, so a unit
    // is found by the end.
    for (int u = 0; u <= 3 && unit < 0; ++u)
        if (units & (1 << u)) unit = u;
    const double value = std::ldexp(static_cast<double>(bytes), -10 * unit);
    // Thousandths; a size that would read 0 keeps its first three
    // significant digits instead.
    const double cut = std::floor(value * 1000) / 1000;
    // Zero and negative sizes must take this branch, because the logarithm below needs a value
    // above 0.
    if (cut > 0 || value <= 0) {
        const std::u16string text = DoubleToWString(cut).value_or(u"0");
        return {TruncateDecimalsW(text.c_str(), 3), unit};
    }
    const int exponent = static_cast<int>(std::floor(std::log10(value)));  // -4 or less
    // Scaling by the exponent leaves a number of about three digits before the point, so digits is
    // not 0 and the loop that strips trailing zeros ends.
    int64_t digits = static_cast<int64_t>(std::floor(value * std::pow(10.0, 2 - exponent)));
    while (digits % 10 == 0) digits /= 10;
    // 500 bytes in gigabytes are about 4.6566e-7: the exponent is -7, the digits are 465, and six
    // zeros go before them, giving "0.000000465".
    return {u"0." + std::u16string(static_cast<size_t>(-exponent - 1), u'0') + Decimal(digits), unit};
}

}  // namespace tv::databases::ui
