// The comments of a script text, as the parser skips them and the editor
// colours them: one rule, one scanner.
//
// A comment marker counts only at the start of a word (the start of the
// text or after a blank, tab, carriage return or line feed) and outside a
// quoted text ("...", where a backslash escapes the next character on the
// same line). "//" runs to the end of the line. "/*" runs up to and
// including the first later word that begins with "*/"; the word that
// opens the comment is part of it whatever it holds ("/*x*/" does not close
// itself).
//
// How to use:
//
//     // the whole text (the parser):
//     for (const CommentSpan& c : tv::script::FindComments(text)) Blank(c.begin, c.end);
//     // line by line (the editor's colouring keeps the state per line):
//     CommentState state = previousLineState;
//     std::vector<CommentSpan> spans;
//     state = tv::script::ScanComments(lineText, state, spans);
//
// Offsets count code units of the text given: bytes for std::string_view,
// UTF-16 units for std::u16string_view (the editor's text). A text scanned
// line by line, each line without its line feed and starting from the
// state the previous line ended in, gives the same comments as the whole
// text scanned at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tv::script {

// Where a piece of text ends: in code, inside a quoted text, or inside a
// "/*" comment (between words).
enum class CommentState : uint8_t { Code, QuotedText, BlockComment };

// One comment: code units [begin, end) of the scanned piece; block is true
// for a "/*" comment (whose span may reach to the end of the piece and go
// on in the next one).
struct CommentSpan {
    size_t begin;
    size_t end;
    bool block;
};

// Scans one piece of text (a line without its line feed, or a whole text)
// starting in state; appends its comments to spans and returns the state at
// its end.
CommentState ScanComments(std::string_view text, CommentState state, std::vector<CommentSpan>& spans);
CommentState ScanComments(std::u16string_view text, CommentState state, std::vector<CommentSpan>& spans);

// The comments of a whole text.
std::vector<CommentSpan> FindComments(std::string_view text);
std::vector<CommentSpan> FindComments(std::u16string_view text);

}  // namespace tv::script
