// Syntax colouring: word lists, the keyword match, comments and quoted texts.
//
// A line is cut into words at whitespace; a word is cut into tokens at the
// token separators. Each character gets the highest kind painted over it
// (plain < keyword lists < quoted text < comment), and the kinds are then
// joined into spans. Cost per line: linear in its length for the comment and
// string rules; per token, the entries of each list whose first character
// occurs in the token are searched in list order.
//
// A part of a long line is coloured from what PrepareLongLine kept: in the
// script mode the comments and quoted texts of the whole line (the tokens
// of the part are matched where they stand, as a token never crosses a
// comment's edge); in the other modes the state before a word every
// kWordStateStep characters, from which the words up to the part's end are
// coloured as the whole line would colour them.
#include "app/editor/syntaxcolour.h"

#include <algorithm>

#include "script/commentscanner.h"
#include "app/editor/textrules.h"
#include "app/editor/wordlists.h"

namespace editor {
using tv::script::CommentSpan;
using tv::script::CommentState;
using tv::script::ScanComments;
namespace {

char16_t UpperAscii(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

// kinds[0] is the character at offset.
void Mark(std::vector<uint8_t>& kinds, int32_t begin, int32_t end, SpanKind kind, int32_t offset = 0) {
    begin = std::max(begin - offset, 0);
    end = std::min<int32_t>(end - offset, static_cast<int32_t>(kinds.size()));
    const auto k = static_cast<uint8_t>(kind);
    for (int32_t i = begin; i < end; ++i) kinds[i] = std::max(kinds[i], k);
}

struct Markers {
    std::u16string_view line;        // to the line end
    std::u16string_view blockStart;  // up to a word that begins with blockEnd
    std::u16string_view blockEnd;
};

Markers MarkersOf(int mode) {
    switch (mode) {
        case 1: case 2: case 4: return {u"//", u"/*", u"*/"};
        case 3: return {{}, u"<!--", u"-->"};
        case 5: return {u"--", u"/*", u"*/"};
        default: return {};
    }
}

bool BeginsWith(std::u16string_view word, std::u16string_view marker) {
    return !marker.empty() && word.substr(0, marker.size()) == marker;
}

// Kinds joined into spans; the first kind is the character at offset.
std::vector<ColourSpan> JoinKinds(const std::vector<uint8_t>& kinds, int32_t offset) {
    std::vector<ColourSpan> spans;
    for (int32_t i = 0; i < static_cast<int32_t>(kinds.size());) {
        int32_t j = i + 1;
        while (j < static_cast<int32_t>(kinds.size()) && kinds[j] == kinds[i]) ++j;
        spans.push_back({offset + i, j - i, static_cast<SpanKind>(kinds[i])});
        i = j;
    }
    return spans;
}

}  // namespace

// ---- word lists -------------------------------------------------------------

void WordList::Clear() {
    for (const WordEntry& e : entries_) buffers_->FreeBuffer(e.text);
    entries_.Clear();
    for (auto& bucket : asciiIndex_) bucket.clear();
    otherIndex_.clear();
    emptyEntries_.clear();
}

std::vector<std::u16string_view> WordList::Entries() const {
    std::vector<std::u16string_view> out;
    out.reserve(entries_.size());
    for (int32_t i = 0; i < Count(); ++i) out.push_back(Entry(i));
    return out;
}

void WordList::Set(std::u16string_view text, bool caseSensitive) {
    Clear();
    caseSensitive_ = caseSensitive;
    // Each entry is the text before a ";"; text after the last ";" is not one.
    size_t start = 0;
    for (size_t semi = text.find(u';'); semi != std::u16string_view::npos; semi = text.find(u';', start)) {
        const std::u16string_view word = text.substr(start, semi - start);
        auto* copy = static_cast<char16_t*>(buffers_->AllocBuffer((word.size() + 1) * sizeof(char16_t)));
        for (size_t k = 0; k < word.size(); ++k) copy[k] = caseSensitive ? word[k] : UpperAscii(word[k]);
        try {
            entries_.Append(WordEntry{copy, static_cast<int32_t>(word.size() + 1)});
        } catch (...) {
            buffers_->FreeBuffer(copy);
            throw;
        }
        const auto index = static_cast<int32_t>(entries_.size() - 1);
        if (word.empty())
            emptyEntries_.push_back(index);
        else if (copy[0] < 128)
            asciiIndex_[copy[0]].push_back(index);
        else
            otherIndex_.emplace_back(copy[0], index);
        start = semi + 1;
    }
    std::sort(otherIndex_.begin(), otherIndex_.end());
}

bool WordList::Find(std::u16string_view token, bool testBefore, int32_t& entry, int32_t& position) const {
    if (token.empty() || entries_.empty()) return false;
    std::u16string upper;
    if (!caseSensitive_) {
        upper.assign(token);
        for (auto& c : upper) c = UpperAscii(c);
        token = upper;
    }
    // The candidates: entries starting with a character of the token.
    std::vector<int32_t> candidates(emptyEntries_);
    char16_t seen[128] = {};
    for (char16_t c : token) {
        if (c < 128) {
            if (seen[c]) continue;
            seen[c] = 1;
            candidates.insert(candidates.end(), asciiIndex_[c].begin(), asciiIndex_[c].end());
        } else {
            auto it = std::lower_bound(otherIndex_.begin(), otherIndex_.end(), std::make_pair(c, int32_t{-1}));
            for (; it != otherIndex_.end() && it->first == c; ++it) candidates.push_back(it->second);
        }
    }
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    for (int32_t index : candidates) {
        const std::u16string_view word = Entry(index);
        const size_t at = token.find(word);
        if (at == std::u16string_view::npos) continue;
        if (testBefore && at > 0 && IsLatinLetter(token[at - 1])) continue;
        const size_t after = at + word.size();
        if (after < token.size() && IsLatinLetter(token[after])) continue;
        entry = index;
        position = static_cast<int32_t>(at);
        return true;
    }
    return false;
}

bool FindQuotes(std::u16string_view token, int32_t& open, int32_t& close) {
    for (char16_t quote : {u'"', u'\''}) {
        const size_t first = token.find(quote);
        if (first == std::u16string_view::npos) continue;
        const size_t last = token.rfind(quote);
        open = static_cast<int32_t>(first);
        close = last > first ? static_cast<int32_t>(last) : -1;
        return true;
    }
    open = close = -1;
    return false;
}

// ---- rules ------------------------------------------------------------------

SyntaxRules::SyntaxRules()
    : own_(std::make_unique<EditorBuffers>()), lists_{WordList(*own_), WordList(*own_), WordList(*own_)} {}

SyntaxRules::SyntaxRules(EditorBuffers& buffers) : lists_{WordList(buffers), WordList(buffers), WordList(buffers)} {}

void SyntaxRules::SetWordList(int list, std::u16string_view text, bool caseSensitive) {
    if (list >= 1 && list <= 3) lists_[list - 1].Set(text, caseSensitive);
}

void SyntaxRules::SetWordColour(int list, ColorRef colour) {
    if (list >= 1 && list <= 3) lists_[list - 1].colour = colour;
}

bool SyntaxRules::FindWord(int list, std::u16string_view token, int32_t& entry, int32_t& position) const {
    if (list < 1 || list > 3) return false;
    // HTML tags match whatever stands before them.
    const bool testBefore = !(mode_ == 3 && list == 1);
    return lists_[list - 1].Find(token, testBefore, entry, position);
}

void SyntaxRules::SetLanguageMode(int mode, std::u16string_view scriptWords1, std::u16string_view scriptWords2) {
    mode_ = mode;
    if (mode < 1 || mode > kLastLanguageMode) return;
    const bool sensitive = mode == 1 || mode == 2 || mode == 6;
    SetWordList(1, ModeWordText(mode, 1), sensitive);
    SetWordColour(1, kKeywordColour);
    if (mode == 2 || mode == 4 || mode == 5) {
        SetWordList(2, ModeWordText(mode, 2), sensitive);
        SetWordColour(2, kList2Colour);
    } else if (mode == 6) {
        SetWordList(2, scriptWords2, true);
        SetWordColour(2, kScriptList2Colour);
        SetWordList(3, scriptWords1, true);
        SetWordColour(3, kScriptList3Colour);
    }
    commentColour_ = kCommentColour;
    stringColour_ = kStringColour;
}

ColorRef SyntaxRules::ColourOf(SpanKind kind, ColorRef plain) const {
    switch (kind) {
        case SpanKind::Word1: return lists_[0].colour;
        case SpanKind::Word2: return lists_[1].colour;
        case SpanKind::Word3: return lists_[2].colour;
        case SpanKind::String: return stringColour_;
        case SpanKind::Comment: return commentColour_;
        default: return plain;
    }
}

void SyntaxRules::ColourWord(std::u16string_view token, int32_t begin, std::vector<uint8_t>& kinds,
                             int32_t offset) const {
    if (static_cast<int32_t>(token.size()) > kLongestMatchedToken) return;
    for (int list = 1; list <= 3; ++list) {
        int32_t entry = 0, position = 0;
        if (!FindWord(list, token, entry, position)) continue;
        const auto length = static_cast<int32_t>(lists_[list - 1].Entry(entry).size());
        Mark(kinds, begin + position, begin + position + length,
             static_cast<SpanKind>(static_cast<int>(SpanKind::Word1) + list - 1), offset);
        return;
    }
}

// The tokens of line[from, to): keywords, and with quotes the quoted texts
// closed within the word.
void SyntaxRules::ColourTokens(std::u16string_view line, int32_t from, int32_t to, std::vector<uint8_t>& kinds,
                               bool quotes) const {
    int32_t i = from;
    while (i < to) {
        while (i < to && IsTokenSeparator(line[i])) ++i;
        if (i >= to) break;
        const int32_t begin = i;
        while (i < to && !IsTokenSeparator(line[i])) ++i;
        const std::u16string_view token = line.substr(begin, i - begin);
        ColourWord(token, begin, kinds, 0);
        if (!quotes) continue;
        int32_t open = 0, close = 0;
        if (!FindQuotes(token, open, close)) continue;
        if (close >= 0) {
            Mark(kinds, begin + open, begin + close + 1, SpanKind::String);
            continue;
        }
        // An opening quote only: the following tokens of the word join it
        // until one of them holds the same quote.
        const char16_t quote = token[open];
        int32_t j = i;
        while (j < to) {
            while (j < to && IsTokenSeparator(line[j])) ++j;
            const int32_t next = j;
            while (j < to && !IsTokenSeparator(line[j])) ++j;
            const std::u16string_view joined = line.substr(next, j - next);
            const size_t last = joined.rfind(quote);
            if (last == std::u16string_view::npos) continue;
            Mark(kinds, begin + open, next + static_cast<int32_t>(last) + 1, SpanKind::String);
            i = j;
            break;
        }
    }
}

void SyntaxRules::Process(std::u16string_view line, LineState& state, std::vector<uint8_t>* kinds,
                          LongLineColouring* prepare) const {
    if (mode_ == 6) {
        ProcessScript(line, state, kinds);
        return;
    }
    const Markers markers = MarkersOf(mode_);
    const auto n = static_cast<int32_t>(line.size());
    int32_t i = 0;
    int32_t nextWordState = 0;
    while (i < n) {
        while (i < n && IsWhitespace(line[i])) ++i;
        if (i >= n) break;
        const int32_t begin = i;
        if (prepare && begin >= nextWordState) {
            prepare->wordStates.emplace_back(begin, state);
            nextWordState = begin + LongLineColouring::kWordStateStep;
        }
        while (i < n && !IsWhitespace(line[i])) ++i;
        const std::u16string_view word = line.substr(begin, i - begin);
        if (state.inBlockComment) {
            if (kinds) Mark(*kinds, begin, i, SpanKind::Comment);
            if (BeginsWith(word, markers.blockEnd)) state.inBlockComment = false;
            continue;
        }
        if (!state.inString) {
            if (BeginsWith(word, markers.line)) {
                if (kinds) Mark(*kinds, begin, n, SpanKind::Comment);
                if (prepare) prepare->lineComment = begin;
                return;
            }
            if (BeginsWith(word, markers.blockStart)) {
                if (kinds) Mark(*kinds, begin, i, SpanKind::Comment);
                state.inBlockComment = true;
                continue;
            }
        }
        int32_t open = 0, close = 0;
        const bool quoted = FindQuotes(word, open, close);
        if (state.inString) {
            // A quoted text carried from before ends at the word's first quote.
            if (!quoted) {
                if (kinds) Mark(*kinds, begin, i, SpanKind::String);
                continue;
            }
            state.inString = false;
            if (kinds) {
                Mark(*kinds, begin, begin + open + 1, SpanKind::String);
                ColourTokens(line, begin + open + 1, i, *kinds, true);
            }
            continue;
        }
        if (kinds) ColourTokens(line, begin, i, *kinds, true);
        if (quoted && close < 0) {
            // An opening quote without its closing one opens a quoted text.
            state.inString = true;
            if (kinds) Mark(*kinds, begin + open, i, SpanKind::String);
        }
    }
}

LineState SyntaxRules::ScriptMarks(std::u16string_view line, LineState state, std::vector<ColourSpan>& marks) const {
    const CommentState in = state.inBlockComment ? CommentState::BlockComment
                            : state.inString     ? CommentState::QuotedText
                                                 : CommentState::Code;
    std::vector<CommentSpan> comments;
    const CommentState out = ScanComments(line, in, comments);
    // Quoted texts: from a double quote outside comments to the next one
    // not escaped by a backslash; a comment never starts inside one.
    const auto n = static_cast<int32_t>(line.size());
    bool inText = in == CommentState::QuotedText;
    int32_t textBegin = 0;
    size_t next = 0;      // the next comment
    bool passed = false;  // one began inside a text: the loop skips no comment after it
    for (int32_t i = 0; i < n;) {
        if (inText) {
            while (i < n && line[i] != u'\\' && line[i] != u'"') ++i;
            if (i >= n) break;
            if (line[i] == u'\\') {
                i += 2;
                continue;
            }
            marks.push_back({textBegin, i + 1 - textBegin, SpanKind::String});
            inText = false;
            ++i;
            continue;
        }
        if (!passed && next < comments.size() && static_cast<int32_t>(comments[next].begin) < i) passed = true;
        const int32_t limit = !passed && next < comments.size() ? static_cast<int32_t>(comments[next].begin) : n;
        while (i < limit && line[i] != u'"') ++i;
        if (i == limit && limit < n) {
            const CommentSpan& c = comments[next++];
            marks.push_back({static_cast<int32_t>(c.begin), static_cast<int32_t>(c.end - c.begin), SpanKind::Comment});
            i = static_cast<int32_t>(c.end);
            continue;
        }
        if (i >= n) break;
        inText = true;
        textBegin = i;
        ++i;
    }
    if (inText) marks.push_back({textBegin, n - textBegin, SpanKind::String});
    // Comments the loop did not meet (none, as the scanner and the loop
    // read quoted texts alike) would still be comments.
    for (; next < comments.size(); ++next)
        marks.push_back({static_cast<int32_t>(comments[next].begin),
                         static_cast<int32_t>(comments[next].end - comments[next].begin), SpanKind::Comment});
    std::stable_sort(marks.begin(), marks.end(),
                     [](const ColourSpan& a, const ColourSpan& b) { return a.start < b.start; });
    return LineState{out == CommentState::BlockComment, out == CommentState::QuotedText};
}

void SyntaxRules::ProcessScript(std::u16string_view line, LineState& state, std::vector<uint8_t>* kinds) const {
    if (!kinds) {
        const CommentState in = state.inBlockComment ? CommentState::BlockComment
                                : state.inString     ? CommentState::QuotedText
                                                     : CommentState::Code;
        std::vector<CommentSpan> comments;
        const CommentState out = ScanComments(line, in, comments);
        state.inBlockComment = out == CommentState::BlockComment;
        state.inString = out == CommentState::QuotedText;
        return;
    }
    std::vector<ColourSpan> marks;
    state = ScriptMarks(line, state, marks);
    // Keywords in every token, then the comments and quoted texts painted
    // over them: a comment begins after whitespace and ends before it, so
    // no token crosses its edge, and what it covers is comment whatever
    // the tokens gave.
    ColourTokens(line, 0, static_cast<int32_t>(line.size()), *kinds, false);
    for (const ColourSpan& m : marks) Mark(*kinds, m.start, m.start + m.length, m.kind);
}

void SyntaxRules::ScanLineState(std::u16string_view line, LineState& state) const { Process(line, state, nullptr); }

std::vector<ColourSpan> SyntaxRules::ColourLine(std::u16string_view line, LineState& state) const {
    std::vector<uint8_t> kinds(line.size(), static_cast<uint8_t>(SpanKind::Plain));
    Process(line, state, &kinds);
    return JoinKinds(kinds, 0);
}

void SyntaxRules::PrepareLongLine(std::u16string_view line, LineState start, LongLineColouring& out) const {
    out = LongLineColouring{};
    out.start = start;
    if (mode_ == 6) {
        out.end = ScriptMarks(line, start, out.marks);
        return;
    }
    LineState state = start;
    Process(line, state, nullptr, &out);
    out.end = state;
}

std::vector<ColourSpan> SyntaxRules::ColourLinePart(std::u16string_view line, const LongLineColouring& prepared,
                                                    int32_t from, int32_t to) const {
    const auto n = static_cast<int32_t>(line.size());
    from = std::clamp(from, 0, n);
    to = std::clamp(to, from, n);
    std::vector<uint8_t> kinds(static_cast<size_t>(to - from), static_cast<uint8_t>(SpanKind::Plain));
    if (mode_ == 6) {
        // The tokens that touch the part, the ones cut by its ends read
        // whole (a token too long to match has no colour wherever it is cut).
        int32_t i = from;
        if (i < n && !IsTokenSeparator(line[i])) {
            int32_t b = i;
            while (b > 0 && !IsTokenSeparator(line[b - 1]) && i - b <= kLongestMatchedToken) --b;
            if (b == 0 || IsTokenSeparator(line[b - 1]))
                i = b;
            else
                while (i < to && !IsTokenSeparator(line[i])) ++i;
        }
        while (i < to) {
            while (i < to && IsTokenSeparator(line[i])) ++i;
            if (i >= to) break;
            const int32_t b = i;
            while (i < n && !IsTokenSeparator(line[i]) && i - b <= kLongestMatchedToken) ++i;
            if (i - b > kLongestMatchedToken) {
                while (i < to && !IsTokenSeparator(line[i])) ++i;
                continue;
            }
            ColourWord(line.substr(b, i - b), b, kinds, from);
        }
        // The comments and quoted texts over the part.
        const auto& marks = prepared.marks;
        auto m = std::partition_point(marks.begin(), marks.end(),
                                      [from](const ColourSpan& s) { return s.start + s.length <= from; });
        for (; m != marks.end() && m->start < to; ++m) Mark(kinds, m->start, m->start + m->length, m->kind, from);
        return JoinKinds(kinds, from);
    }
    if (prepared.lineComment >= 0 && prepared.lineComment <= from) {
        std::fill(kinds.begin(), kinds.end(), static_cast<uint8_t>(SpanKind::Comment));
        return JoinKinds(kinds, from);
    }
    // From the last word start at or before the part, to the end of the
    // word the part ends in.
    int32_t begin = 0;
    LineState state = prepared.start;
    const auto& states = prepared.wordStates;
    auto w = std::partition_point(states.begin(), states.end(),
                                  [from](const std::pair<int32_t, LineState>& s) { return s.first <= from; });
    if (w != states.begin()) {
        --w;
        begin = w->first;
        state = w->second;
    }
    int32_t end = to;
    if (end > 0 && !IsWhitespace(line[end - 1]))
        while (end < n && !IsWhitespace(line[end])) ++end;
    std::vector<uint8_t> words(static_cast<size_t>(end - begin), static_cast<uint8_t>(SpanKind::Plain));
    Process(line.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin)), state, &words);
    std::copy(words.begin() + (from - begin), words.begin() + (to - begin), kinds.begin());
    return JoinKinds(kinds, from);
}

}  // namespace editor
