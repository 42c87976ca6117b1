// The editor's document: buffer and line table.
#include "app/editor/textdocument.h"

#include <algorithm>

#include "app/editor/textrules.h"

namespace editor {

TextDocument::TextDocument() { SetText(u""); }

void TextDocument::SetText(std::u16string_view text) {
    text_.assign(text.empty() ? std::u16string_view(u"\r\n") : text);
    RecalcLines();
}

std::u16string_view TextDocument::LineText(int32_t line) const {
    if (line < 0 || line >= LineCount()) return {};
    return std::u16string_view(text_).substr(lines_[line].start, lines_[line].length);
}

int32_t TextDocument::OffsetOf(int32_t line, int32_t column) const {
    if (lines_.empty()) return 0;
    line = std::clamp(line, 0, LineCount() - 1);
    return lines_[line].start + column;
}

void TextDocument::PositionOf(int32_t offset, int32_t& line, int32_t& column) const {
    // The last line whose start is at or before the offset.
    auto it = std::upper_bound(lines_.begin(), lines_.end(), offset,
                               [](int32_t value, const LineInfo& info) { return value < info.start; });
    line = it == lines_.begin() ? 0 : static_cast<int32_t>(it - lines_.begin()) - 1;
    column = lines_.empty() ? 0 : std::max(0, offset - lines_[line].start);
}

std::u16string TextDocument::Replace(int32_t offset, int32_t count, std::u16string_view text) {
    offset = std::clamp(offset, 0, Length());
    count = std::clamp(count, 0, Length() - offset);
    std::u16string removed = text_.substr(offset, count);
    text_.replace(offset, count, text);
    if (text_.empty()) text_ = u"\r\n";
    RecalcLines();
    return removed;
}

void TextDocument::RecalcLines() {
    lines_.clear();
    widest_ = 0;
    const char16_t* p = text_.data();
    const int32_t n = Length();
    int32_t start = 0;
    auto add = [&](int32_t begin, int32_t end) {
        LineInfo info;
        info.start = begin;
        info.length = end - begin;
        info.width = ExpandedColumns(std::u16string_view(p + begin, end - begin));
        widest_ = std::max(widest_, info.width);
        lines_.push_back(info);
    };
    for (int32_t i = 0; i < n; ++i) {
        if (p[i] != u'\n') continue;
        add(start, i > start && p[i - 1] == u'\r' ? i - 1 : i);
        start = i + 1;
    }
    if (start < n) add(start, n);
    if (lines_.empty()) lines_.push_back(LineInfo{});
}

}  // namespace editor
