// The script language's comment and quoted-text rule, one line at a time.
// Cost: linear in the line.
#include "app/editor/scriptcomments.h"

#include "app/editor/textrules.h"

namespace editor {
namespace {

bool StartsWith(std::u16string_view text, size_t at, std::u16string_view marker) {
    return text.substr(at, marker.size()) == marker;
}

// Appends a range; a comment that goes on where the last one ended extends it.
void Add(std::vector<ScriptScanRange>* ranges, int32_t begin, int32_t end, ScriptScanRange::Kind kind) {
    if (!ranges || end <= begin) return;
    if (!ranges->empty() && ranges->back().kind == kind && kind == ScriptScanRange::Comment &&
        ranges->back().end == begin) {
        ranges->back().end = end;
        return;
    }
    ranges->push_back({begin, end, kind});
}

// Inside a block comment from index i: every word is comment up to and
// including the first word that begins with "*/". Returns the index after
// that word, or the line's length when the comment goes on.
int32_t SkipBlockComment(std::u16string_view line, int32_t i, ScriptScanState& state,
                         std::vector<ScriptScanRange>* ranges) {
    const int32_t n = static_cast<int32_t>(line.size());
    const int32_t begin = i;
    while (i < n) {
        if (IsWhitespace(line[i])) {
            ++i;
            continue;
        }
        const bool ends = StartsWith(line, i, u"*/");
        while (i < n && !IsWhitespace(line[i])) ++i;
        if (ends) {
            state.inBlockComment = false;
            break;
        }
    }
    Add(ranges, begin, i, ScriptScanRange::Comment);
    return i;
}

}  // namespace

void ScanScriptLine(std::u16string_view line, ScriptScanState& state, std::vector<ScriptScanRange>* ranges) {
    const int32_t n = static_cast<int32_t>(line.size());
    int32_t i = 0;
    int32_t stringBegin = 0;  // where the open quoted text began on this line
    if (state.inBlockComment) i = SkipBlockComment(line, 0, state, ranges);
    while (i < n) {
        const char16_t c = line[i];
        if (state.inString) {
            if (c == u'\\') {
                i += 2;
                continue;
            }
            ++i;
            if (c == u'"') {
                state.inString = false;
                Add(ranges, stringBegin, i, ScriptScanRange::String);
            }
            continue;
        }
        const bool wordStart = i == 0 || IsWhitespace(line[i - 1]);
        if (wordStart && StartsWith(line, i, u"//")) {
            Add(ranges, i, n, ScriptScanRange::Comment);
            return;
        }
        if (wordStart && StartsWith(line, i, u"/*")) {
            // The opening word is comment whatever follows the marker in it.
            const int32_t begin = i;
            while (i < n && !IsWhitespace(line[i])) ++i;
            Add(ranges, begin, i, ScriptScanRange::Comment);
            state.inBlockComment = true;
            i = SkipBlockComment(line, i, state, ranges);
            continue;
        }
        if (c == u'"') {
            state.inString = true;
            stringBegin = i;
        }
        ++i;
    }
    if (state.inString) Add(ranges, stringBegin, n, ScriptScanRange::String);
}

}  // namespace editor
