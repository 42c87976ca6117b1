// Trimming, the tokenizer and its join, and quoted texts with their escapes.
#include <cstring>

#include "foundation/globfunctions.h"

namespace {

bool IsBlankTab(char c) { return c == ' ' || c == '\t'; }
bool IsBlankOrBreak(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string TrimText(const char* text) { return TrimText(std::string_view(text)); }

std::string TrimText(std::string_view text) {
    const size_t n = text.size();
    size_t i = 0;
    while (i < n && IsBlankTab(text[i])) ++i;
    if (i == n) return {};
    size_t j = n - 1;
    while (j > i && IsBlankTab(text[j])) --j;
    return std::string(text.substr(i, j - i + 1));
}

std::u16string TrimTextW(const char16_t* text) {
    const std::u16string_view s(text);
    const size_t n = s.size();
    size_t i = 0;
    while (i < n && (s[i] == u' ' || s[i] == u'\t')) ++i;
    if (i == n) return {};
    size_t j = n - 1;
    while (j > i && (s[j] == u' ' || s[j] == u'\t')) --j;
    // Line breaks go only at the very end; blanks in front of them stay.
    size_t end = j + 1;
    while (end > i && (s[end - 1] == u'\n' || s[end - 1] == u'\r')) --end;
    return std::u16string(s.substr(i, end - i));
}

std::string TrimLeft(const char* text) { return TrimLeft(std::string_view(text)); }

std::string TrimLeft(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && IsBlankOrBreak(text[i])) ++i;
    return std::string(text.substr(i));
}

std::string TrimRight(const char* text) { return TrimRight(std::string_view(text)); }

std::string TrimRight(std::string_view text) {
    size_t n = text.size();
    while (n > 0 && IsBlankOrBreak(text[n - 1])) --n;
    return std::string(text.substr(0, n));
}

std::optional<std::string> GetNextToken(const char* text, const char* separators, uint32_t& position,
                                        bool wholeSeparator) {
    const std::string_view s(text);
    const std::string_view sep(separators);
    if (position >= s.size()) return std::nullopt;

    size_t end = std::string_view::npos;
    size_t step = 1;
    if (sep.empty()) {
        // No separator: the rest is one token (an empty separator found at
        // every position would never move on).
        step = 0;
    } else if (wholeSeparator) {
        end = s.find(sep, position);
        step = sep.size();
    } else {
        // The separators text from its first character on, then from its
        // second, ...: the earliest try that occurs at all ends the token.
        for (size_t k = 0; k < sep.size() && end == std::string_view::npos; ++k) end = s.find(sep.substr(k), position);
    }
    if (end == std::string_view::npos) end = s.size();
    std::string token(s.substr(position, end - position));
    uint64_t next = static_cast<uint64_t>(position) + token.size() + step;
    if (next > s.size()) next = s.size();
    position = static_cast<uint32_t>(next);
    return token;
}

void SplitText(std::vector<std::string>& list, const char* text, const char* separators, bool wholeSeparator, bool trim,
               bool dropEmpty) {
    uint32_t position = 0;
    while (auto token = GetNextToken(text, separators, position, wholeSeparator)) {
        if (trim) *token = TrimText(token->c_str());
        list.push_back(std::move(*token));
    }
    if (dropEmpty) {
        // The whole list is swept, entries that were there before included.
        for (size_t i = list.size(); i-- > 0;)
            if (list[i].empty()) list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

std::string JoinStrings(const std::vector<std::string>& list, const char* separator, bool trailing) {
    std::string out;
    for (size_t i = 0; i < list.size(); ++i) {
        out += list[i];
        if (i + 1 < list.size() || trailing) out += separator;
    }
    return out;
}

std::string UnquoteString(const char* text) {
    const char* p = text;
    while (*p && *p != '"' && *p != '\'') ++p;
    if (*p == '\0') return {};
    const char quote = *p++;
    std::string out;
    while (*p && *p != quote) {
        if (*p != '\\') {
            out += *p++;
            continue;
        }
        const char e = p[1];
        switch (e) {
        case '"':
            out += '"';
            p += 2;
            continue;
        case '\'':
            out += '\'';
            p += 2;
            continue;
        case '?':
            out += '?';
            p += 2;
            continue;
        case '\\':
            out += '\\';
            p += 2;
            continue;
        case 'n':
            out += '\n';
            p += 2;
            continue;
        case 'r':
            out += '\r';
            p += 2;
            continue;
        case 't':
            out += '\t';
            p += 2;
            continue;
        default: break;
        }
        if (IsDigit(e)) {
            // The whole run of digits is one escape; its value is taken
            // modulo 256 digit by digit, so a run of any length is safe.
            unsigned value = 0;
            ++p;
            while (IsDigit(*p)) value = (value * 10 + static_cast<unsigned>(*p++ - '0')) % 256;
            out += static_cast<char>(value);
            continue;
        }
        // Unknown escape: the backslash and the character stay.
        out += '\\';
        ++p;
        if (*p) out += *p++;
    }
    // A \0 escape (or any numeric escape of a multiple of 256) is a zero
    // byte of the text like any other byte; it does not end the text.
    return out;
}

std::string QuoteString(std::string_view text) {
    std::string out = "\"";
    bool afterNumber = false;  // a digit right after a numeric escape would join its run
    for (const char c : text) {
        const bool digit = IsDigit(c);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\0': out += "\\0"; break;
        default:
            if (digit && afterNumber)
                out += "\\" + std::to_string(static_cast<unsigned char>(c));
            else
                out += c;
        }
        afterNumber = c == '\0' || (digit && afterNumber);
    }
    out += '"';
    return out;
}

bool IsQuotedString(const char* text) {
    bool seenQuote = false;
    const char* p = text;
    while (*p) {
        if (*p == '"') {
            seenQuote = true;
            ++p;
            while (*p && *p != '"') {
                if (*p == '\\') {
                    // A numeric escape is its run of digits, as UnquoteString
                    // reads it; any other escape is the one character after
                    // the backslash. A backslash at the end escapes nothing.
                    ++p;
                    if (IsDigit(*p)) {
                        while (IsDigit(*p)) ++p;
                        continue;
                    }
                    if (*p == '\0') break;
                }
                ++p;
            }
            if (*p == '\0') return false;  // no closing quote
            ++p;
            continue;
        }
        if (*p != ' ' && *p != '\t') return false;
        ++p;
    }
    return seenQuote;
}
