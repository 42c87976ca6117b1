// The script language's comment rule, one line at a time. Linear in the line.
#include "app/editor/scriptcomments.h"

#include "app/editor/textrules.h"

namespace editor {
namespace {

// From j, on a word boundary inside a "/*" comment: skips words up to and
// including the first that begins with "*/". Returns the end of that word
// (or the line's length) and whether the comment was closed.
size_t SkipToCommentEnd(std::u16string_view t, size_t j, bool& closed) {
    const size_t n = t.size();
    closed = false;
    while (j < n) {
        if (IsWhitespace(t[j])) {
            ++j;
            continue;
        }
        const bool ends = t[j] == u'*' && j + 1 < n && t[j + 1] == u'/';
        while (j < n && !IsWhitespace(t[j])) ++j;
        if (ends) {
            closed = true;
            return j;
        }
    }
    return n;
}

}  // namespace

CommentState ScanComments(std::u16string_view t, CommentState state, std::vector<CommentSpan>& spans) {
    const size_t n = t.size();
    size_t i = 0;
    if (state == CommentState::BlockComment) {
        bool closed = false;
        const size_t end = SkipToCommentEnd(t, 0, closed);
        if (end > 0) spans.push_back({0, end, true});
        if (!closed) return CommentState::BlockComment;
        i = end;
    }
    bool inText = state == CommentState::QuotedText;
    while (i < n) {
        const char16_t c = t[i];
        if (inText) {
            if (c == u'\\' && i + 1 < n && t[i + 1] != u'\n') {
                i += 2;
                continue;
            }
            if (c == u'"') inText = false;
            ++i;
            continue;
        }
        const bool wordStart = i == 0 || IsWhitespace(t[i - 1]);
        if (wordStart && c == u'/' && i + 1 < n && t[i + 1] == u'/') {
            spans.push_back({i, n, false});
            return CommentState::Code;
        }
        if (wordStart && c == u'/' && i + 1 < n && t[i + 1] == u'*') {
            size_t j = i;
            while (j < n && !IsWhitespace(t[j])) ++j;
            bool closed = false;
            const size_t end = SkipToCommentEnd(t, j, closed);
            spans.push_back({i, end, true});
            if (!closed) return CommentState::BlockComment;
            i = end;
            continue;
        }
        if (c == u'"') inText = true;
        ++i;
    }
    return inText ? CommentState::QuotedText : CommentState::Code;
}

}  // namespace editor
