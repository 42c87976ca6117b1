// The editor's document: buffer and line table.
#include "app/editor/textdocument.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>
#include <new>

#include "app/editor/textrules.h"

namespace editor {

TextDocument::TextDocument()
    : own_(std::make_unique<EditorBuffers>()), buffers_(own_.get()), lines_(*buffers_) {
    SetText(u"");
}

TextDocument::TextDocument(EditorBuffers& buffers) : buffers_(&buffers), lines_(buffers) { SetText(u""); }

TextDocument::~TextDocument() {
    lines_.Clear();
    buffers_->FreeBuffer(text_);
}

void TextDocument::Build(std::u16string_view prefix, std::u16string_view middle, std::u16string_view suffix) {
    const size_t length = prefix.size() + middle.size() + suffix.size();
    // A document longer than the line table can address is refused as a
    // lack of memory would be.
    if (length > static_cast<size_t>(INT32_MAX) - 2) throw std::bad_alloc();
    const std::u16string_view empty = u"\r\n";
    const size_t stored = length == 0 ? empty.size() : length;
    // Length x 2 + 4 bytes, zero-filled: the text and its terminating zero.
    auto* fresh = static_cast<char16_t*>(buffers_->AllocBuffer(stored * sizeof(char16_t) + 4));
    if (length == 0) {
        std::memcpy(fresh, empty.data(), empty.size() * sizeof(char16_t));
    } else {
        char16_t* at = fresh;
        for (std::u16string_view piece : {prefix, middle, suffix}) {
            if (!piece.empty()) std::memcpy(at, piece.data(), piece.size() * sizeof(char16_t));
            at += piece.size();
        }
    }
    buffers_->FreeBuffer(text_);
    text_ = fresh;
    length_ = static_cast<int32_t>(stored);
}

void TextDocument::SetText(std::u16string_view text) {
    Build(text, {}, {});
    RecalcLines();
}

std::u16string_view TextDocument::LineText(int32_t line) const {
    if (line < 0 || line >= LineCount()) return {};
    const LineInfo& info = Line(line);
    return Text().substr(static_cast<size_t>(info.start), static_cast<size_t>(info.length));
}

int32_t TextDocument::OffsetOf(int32_t line, int32_t column) const {
    if (lines_.empty()) return 0;
    line = std::clamp(line, 0, LineCount() - 1);
    return Line(line).start + column;
}

void TextDocument::PositionOf(int32_t offset, int32_t& line, int32_t& column) const {
    // The last line whose start is at or before the offset.
    const LineInfo* it = std::upper_bound(lines_.begin(), lines_.end(), offset,
                                          [](int32_t value, const LineInfo& info) { return value < info.start; });
    line = it == lines_.begin() ? 0 : static_cast<int32_t>(it - lines_.begin()) - 1;
    column = lines_.empty() ? 0 : std::max(0, offset - Line(line).start);
}

std::u16string TextDocument::Replace(int32_t offset, int32_t count, std::u16string_view text) {
    offset = std::clamp(offset, 0, Length());
    count = std::clamp(count, 0, Length() - offset);
    const std::u16string_view old = Text();
    std::u16string removed(old.substr(static_cast<size_t>(offset), static_cast<size_t>(count)));
    Build(old.substr(0, static_cast<size_t>(offset)), text, old.substr(static_cast<size_t>(offset + count)));
    RecalcLines();
    return removed;
}

void TextDocument::RecalcLines() {
    const char16_t* p = text_;
    const int32_t n = Length();
    // The lines are counted first, then the table is made at its size and
    // filled.
    int32_t count = static_cast<int32_t>(std::count(p, p + n, u'\n'));
    const char16_t* lastBreak = count > 0 ? std::find(std::make_reverse_iterator(p + n),
                                                      std::make_reverse_iterator(p), u'\n').base() : p;
    if (lastBreak < p + n) ++count;
    lines_.Assign(static_cast<size_t>(std::max(count, 1)));
    widest_ = 0;
    size_t index = 0;
    int32_t start = 0;
    // A line without a tab is as many columns wide as it has characters;
    // only a line with one is expanded.
    auto add = [&](int32_t begin, int32_t end, bool tabs) {
        LineInfo& info = lines_[index++];
        info.start = begin;
        info.length = end - begin;
        info.width = tabs ? ExpandedColumns(std::u16string_view(p + begin, static_cast<size_t>(end - begin)))
                          : end - begin;
        info.height = 1;
        widest_ = std::max(widest_, info.width);
    };
    bool tabs = false;
    for (int32_t i = 0; i < n; ++i) {
        const char16_t c = p[i];
        tabs |= c == u'\t';
        if (c != u'\n') continue;
        add(start, i > start && p[i - 1] == u'\r' ? i - 1 : i, tabs);
        start = i + 1;
        tabs = false;
    }
    if (start < n) add(start, n, tabs);
    if (count == 0) lines_[0] = LineInfo{};
}

}  // namespace editor
