// The comments of a script text, line by line, with the parser's rule: a
// marker counts only at the start of a word (the start of the text or after
// a blank, tab, carriage return or line feed) and outside a quoted text
// ("...", where a backslash escapes the next character on the same line);
// "//" runs to the end of the line, "/*" up to and including the first later
// word that begins with "*/" (the opening word belongs to the comment
// whatever it holds). Qt-free.
//
// The one place the editor keeps that rule, in the form of the engine's own
// comment scanner, so that what mode 6 paints as a comment is exactly what a
// run skips.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace editor {

// Where a piece of text ends: in code, inside a quoted text, or inside a
// "/*" comment.
enum class CommentState : uint8_t { Code, QuotedText, BlockComment };

// One comment: code units [begin, end) of the scanned piece; block is true
// for a "/*" comment.
struct CommentSpan {
    size_t begin;
    size_t end;
    bool block;
};

// Scans one line (without its line break) starting in state; appends its
// comments to spans and returns the state at its end.
CommentState ScanComments(std::u16string_view text, CommentState state, std::vector<CommentSpan>& spans);

}  // namespace editor
