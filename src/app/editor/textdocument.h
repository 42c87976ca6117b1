// The document of one script editor: a single UTF-16 buffer with CR LF line
// breaks and its line table. Qt-free; the editor window owns one.
//
// A line is each run ending in a line break (CR LF, or a lone LF); a final
// run without a line break is a line only when it is not empty. The empty
// document is one line break, "\r\n". Every change goes through Replace,
// which rebuilds the line table: linear in the text, about a millisecond for
// a 10,000-line script.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace editor {

// One entry of the line table.
struct LineInfo {
    int32_t start = 0;   // offset of the line's first character
    int32_t length = 0;  // characters without the line break
    int32_t width = 0;   // the line's tab-expanded columns (the window turns them into pixels)
    int32_t height = 1;  // in lines
};

class TextDocument {
public:
    TextDocument();

    // Replaces the whole text with a copy; an empty text becomes "\r\n".
    void SetText(std::u16string_view text);
    const std::u16string& Text() const { return text_; }
    int32_t Length() const { return static_cast<int32_t>(text_.size()); }

    int32_t LineCount() const { return static_cast<int32_t>(lines_.size()); }
    const LineInfo& Line(int32_t line) const { return lines_[line]; }
    std::u16string_view LineText(int32_t line) const;
    // The widest line in tab-expanded columns.
    int32_t WidestColumns() const { return widest_; }

    // Start of the line plus the column (neither is clamped).
    int32_t OffsetOf(int32_t line, int32_t column) const;
    // The line whose start is at or before the offset and whose next line
    // starts after it (the last line takes every offset from its start on),
    // and the column within it.
    void PositionOf(int32_t offset, int32_t& line, int32_t& column) const;

    // Replaces count characters at offset (both clamped to the text) with
    // text and rebuilds the line table; a text left empty becomes "\r\n".
    // Returns the characters removed.
    std::u16string Replace(int32_t offset, int32_t count, std::u16string_view text);

private:
    void RecalcLines();

    std::u16string text_;
    std::vector<LineInfo> lines_;
    int32_t widest_ = 0;
};

}  // namespace editor
