// The document of one script editor: a single UTF-16 buffer with CR LF line
// breaks and its line table. Qt-free; the editor window owns one.
//
// A line is each run ending in a line break (CR LF, or a lone LF); a final
// run without a line break is a line only when it is not empty. The empty
// document is one line break, "\r\n". Every change goes through Replace,
// which builds the text anew in a buffer of the editor (prefix, inserted
// text, suffix) and rebuilds the line table: linear in the text, about a
// millisecond for a 10,000-line script. Text and table come from the
// editor's buffers (editorbuffers.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "app/editor/editorbuffers.h"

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
    // With buffers of its own, or with an editor's.
    TextDocument();
    explicit TextDocument(EditorBuffers& buffers);
    ~TextDocument();
    TextDocument(const TextDocument&) = delete;
    TextDocument& operator=(const TextDocument&) = delete;

    // Replaces the whole text with a copy; an empty text becomes "\r\n".
    void SetText(std::u16string_view text);
    std::u16string_view Text() const { return std::u16string_view(text_, static_cast<size_t>(length_)); }
    int32_t Length() const { return length_; }

    int32_t LineCount() const { return static_cast<int32_t>(lines_.size()); }
    const LineInfo& Line(int32_t line) const { return lines_[static_cast<size_t>(line)]; }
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

    const EditorBuffers& Buffers() const { return *buffers_; }

private:
    // The text made of the three pieces, in a new buffer of its own (the
    // old one given back); "\r\n" when they are all empty.
    void Build(std::u16string_view prefix, std::u16string_view middle, std::u16string_view suffix);
    void RecalcLines();

    std::unique_ptr<EditorBuffers> own_;
    EditorBuffers* buffers_;
    char16_t* text_ = nullptr;
    int32_t length_ = 0;
    BufferArray<LineInfo> lines_;
    int32_t widest_ = 0;
};

}  // namespace editor
