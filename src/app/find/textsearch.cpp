// Substring search with the whole-word test (see textsearch.h). Qt's
// case-insensitive comparison folds case character by character, so an
// occurrence always has the length of the search text.
#include "app/find/textsearch.h"

#include <QChar>
#include <QStringView>

#include "app/editor/textrules.h"

namespace tv::app {

namespace {

bool IsWordCodePoint(char32_t c) {
    return c == U'_' || (c <= 0xFFFF && editor::IsIdentifierChar(static_cast<char16_t>(c))) ||
           QChar::isLetterOrNumber(c) || QChar::category(c) == QChar::Mark_NonSpacing;
}

// The code point that ends just before offset (surrogate pairs as one).
char32_t CodePointBefore(std::u16string_view text, int32_t offset) {
    const char16_t low = text[static_cast<size_t>(offset - 1)];
    if (QChar::isLowSurrogate(low) && offset >= 2) {
        const char16_t high = text[static_cast<size_t>(offset - 2)];
        if (QChar::isHighSurrogate(high)) return QChar::surrogateToUcs4(high, low);
    }
    return low;
}

// The code point that starts at offset.
char32_t CodePointAt(std::u16string_view text, int32_t offset) {
    const char16_t high = text[static_cast<size_t>(offset)];
    if (QChar::isHighSurrogate(high) && static_cast<size_t>(offset) + 1 < text.size()) {
        const char16_t low = text[static_cast<size_t>(offset) + 1];
        if (QChar::isLowSurrogate(low)) return QChar::surrogateToUcs4(high, low);
    }
    return high;
}

}  // namespace

int32_t FindOccurrence(std::u16string_view text, std::u16string_view what, int32_t from, bool matchCase) {
    if (what.empty() || from < 0 || static_cast<size_t>(from) > text.size()) return -1;
    const QStringView haystack(text.data(), static_cast<qsizetype>(text.size()));
    const QStringView needle(what.data(), static_cast<qsizetype>(what.size()));
    const qsizetype at = haystack.indexOf(needle, from, matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive);
    return at < 0 ? -1 : static_cast<int32_t>(at);
}

bool IsWholeWord(std::u16string_view text, int32_t offset, int32_t length) {
    const int32_t size = static_cast<int32_t>(text.size());
    if (offset > 0 && IsWordCodePoint(CodePointBefore(text, offset))) return false;
    const int32_t end = offset + length;
    if (end < size && IsWordCodePoint(CodePointAt(text, end))) return false;
    return true;
}

int32_t FindMatch(std::u16string_view text, std::u16string_view what, int32_t from, bool matchCase,
                  bool wholeWord) {
    const int32_t length = static_cast<int32_t>(what.size());
    for (int32_t at = FindOccurrence(text, what, from, matchCase); at >= 0;
         at = FindOccurrence(text, what, at + length, matchCase)) {
        if (!wholeWord || IsWholeWord(text, at, length)) return at;
    }
    return -1;
}

}  // namespace tv::app
