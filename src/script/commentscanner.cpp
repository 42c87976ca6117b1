// The comment scanner (see commentscanner.h): one pass over the code units,
// linear in the text; between the characters that matter (a slash or a
// quote in code, a backslash or a quote in a text) it only looks for the
// next one.
#include "script/commentscanner.h"

namespace tv::script {

namespace {

// Whitespace as the editor cuts words.
template <class Char>
bool IsSpace(Char c) {
    return c == Char(' ') || c == Char('\t') || c == Char('\r') || c == Char('\n');
}

// From j, on a word boundary inside a "/*" comment: skips words up to and
// including the first that begins with "*/". Returns the end of that word
// (or n) and whether the comment was closed.
template <class Char>
size_t SkipToCommentEnd(std::basic_string_view<Char> t, size_t j, bool& closed) {
    const size_t n = t.size();
    closed = false;
    while (j < n) {
        if (IsSpace(t[j])) {
            ++j;
            continue;
        }
        const bool ends = t[j] == Char('*') && j + 1 < n && t[j + 1] == Char('/');
        while (j < n && !IsSpace(t[j])) ++j;
        if (ends) {
            closed = true;
            return j;
        }
    }
    return n;
}

template <class Char>
CommentState Scan(std::basic_string_view<Char> t, CommentState state, std::vector<CommentSpan>& spans) {
    const size_t n = t.size();
    size_t i = 0;
    if (state == CommentState::BlockComment) {
        bool closed = false;
        const size_t end = SkipToCommentEnd(t, 0, closed);
        if (end > 0) spans.push_back({0, end, true});
        if (!closed) return CommentState::BlockComment;
        i = end;
        state = CommentState::Code;
    }
    bool inText = state == CommentState::QuotedText;
    while (i < n) {
        if (inText) {
            // Only a backslash or a quote changes anything inside a text.
            while (i < n && t[i] != Char('\\') && t[i] != Char('"')) ++i;
            if (i >= n) break;
            if (t[i] == Char('\\') && i + 1 < n && t[i + 1] != Char('\n')) {
                i += 2;
                continue;
            }
            if (t[i] == Char('"')) inText = false;
            ++i;
            continue;
        }
        // Outside a text only a slash or a quote begins something.
        while (i < n && t[i] != Char('/') && t[i] != Char('"')) ++i;
        if (i >= n) break;
        const Char c = t[i];
        const bool wordStart = i == 0 || IsSpace(t[i - 1]);
        if (wordStart && c == Char('/') && i + 1 < n && t[i + 1] == Char('/')) {
            size_t end = i;
            while (end < n && t[end] != Char('\n')) ++end;
            spans.push_back({i, end, false});
            i = end;
            continue;
        }
        if (wordStart && c == Char('/') && i + 1 < n && t[i + 1] == Char('*')) {
            // The opening word belongs to the comment whatever it holds.
            size_t j = i;
            while (j < n && !IsSpace(t[j])) ++j;
            bool closed = false;
            const size_t end = SkipToCommentEnd(t, j, closed);
            spans.push_back({i, end, true});
            if (!closed) return CommentState::BlockComment;
            i = end;
            continue;
        }
        if (c == Char('"')) inText = true;
        ++i;
    }
    return inText ? CommentState::QuotedText : CommentState::Code;
}

}  // namespace

CommentState ScanComments(std::string_view text, CommentState state, std::vector<CommentSpan>& spans) {
    return Scan(text, state, spans);
}

CommentState ScanComments(std::u16string_view text, CommentState state, std::vector<CommentSpan>& spans) {
    return Scan(text, state, spans);
}

std::vector<CommentSpan> FindComments(std::string_view text) {
    std::vector<CommentSpan> spans;
    Scan(text, CommentState::Code, spans);
    return spans;
}

std::vector<CommentSpan> FindComments(std::u16string_view text) {
    std::vector<CommentSpan> spans;
    Scan(text, CommentState::Code, spans);
    return spans;
}

}  // namespace tv::script
