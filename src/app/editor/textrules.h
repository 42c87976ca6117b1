// Character classes and the tab rule of the script editor. Qt-free: the
// document model, the colouring function and the painter all read them, so
// measuring, hit testing, caret placement and painting expand a tab the same
// way.
#pragma once

#include <cstdint>
#include <string_view>

namespace editor {

// The width of a tab is counted in this many blanks.
inline constexpr int kTabSize = 4;

// Tab, line feed, carriage return and space: the word boundaries.
constexpr bool IsWhitespace(char16_t c) { return c == u'\t' || c == u'\n' || c == u'\r' || c == u' '; }

// The characters that cut a word into tokens for the keyword match.
constexpr bool IsTokenSeparator(char16_t c) {
    switch (c) {
        case u'\t': case u'\n': case u'\r': case u' ': case u'!': case u'%': case u'&': case u'(': case u')':
        case u'*': case u'+': case u'-': case u'/': case u':': case u'<': case u'=': case u'>': case u'[':
        case u']': case u'^': case u'{': case u'|': case u'}':
            return true;
        default:
            return false;
    }
}

// Letters, digits, '#', '_' and the Cyrillic letters U+0410..U+044F: what a
// double click selects and what word completion extends.
constexpr bool IsIdentifierChar(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'#' ||
           c == u'_' || (c >= 0x0410 && c <= 0x044F);
}

// Only these letters next to an occurrence block a keyword match.
constexpr bool IsLatinLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

// The blanks a tab at index of a line occupies, given the index of the tab
// before it in the same line (-1 when it is the line's first tab). The first
// tab, and a tab right after another one, is kTabSize wide; any other tab is
// kTabSize - r wide plus one when r is not 0, r being the distance to the
// previous tab modulo kTabSize.
constexpr int TabSpaces(int index, int previousTab) {
    if (previousTab < 0) return kTabSize;
    const int r = (index - previousTab) % kTabSize;
    return r == 0 ? kTabSize : kTabSize - r + 1;
}

// The line's characters with every tab counted as its blanks.
inline int ExpandedColumns(std::u16string_view line) {
    int columns = 0;
    int previousTab = -1;
    for (int i = 0; i < static_cast<int>(line.size()); ++i) {
        if (line[i] == u'\t') {
            columns += TabSpaces(i, previousTab);
            previousTab = i;
        } else {
            ++columns;
        }
    }
    return columns;
}

}  // namespace editor
