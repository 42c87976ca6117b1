// Comments and quoted texts of the script language, found line by line with
// the parser's rule: "//" starts a comment to the line end and "/*" a comment
// up to and including the first later word that begins with "*/"; both count
// only at the start of a word (after whitespace or at the line start) and
// outside a quoted text. Quoted texts run from a double quote to the next
// unescaped double quote (a backslash escapes the character after it) and
// may span lines. Qt-free.
//
// This is the one place the editor keeps that rule: the script parser
// removes exactly these comments, so what mode 6 paints green is what a run
// skips.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace editor {

// What a line hands on to the next one.
struct ScriptScanState {
    bool inBlockComment = false;
    bool inString = false;
    bool operator==(const ScriptScanState&) const = default;
};

struct ScriptScanRange {
    enum Kind : uint8_t { Comment, String };
    int32_t begin = 0;  // first character
    int32_t end = 0;    // one past the last character
    Kind kind = Comment;
};

// Scans one line (without its line break) from the carried state, moves the
// state on to the next line's start and, when ranges is given, appends the
// comment and quoted-text ranges of the line in order.
void ScanScriptLine(std::u16string_view line, ScriptScanState& state, std::vector<ScriptScanRange>* ranges);

}  // namespace editor
