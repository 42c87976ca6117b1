// Syntax colouring of the script editor as a pure function: a line and the
// state carried from the line above in, coloured spans and the next line's
// state out. Qt-free; the editor window paints the spans, the tests read them.
//
// Seven language modes: 0 none, 1 C, 2 C++, 3 HTML, 4 JScript, 5 SQL and 6
// the script language. A mode loads up to three word lists (keywords first);
// a token of a word is matched against list 1, then 2, then 3, and the first
// hit is coloured. Modes 0 to 5 find comments by their markers at the start
// of a word and quoted texts by the quotes of each word; mode 6 takes its
// comments from the script language's comment scanner (what a run skips)
// and its quoted texts from the same rule: "..." outside comments, a
// backslash escaping the next character.
//
// A long line (more than kLongLine characters) is coloured a part at a
// time: PrepareLongLine reads it once (linear, without the keyword match)
// and keeps what the colouring of any part needs; ColourLinePart then
// colours only the columns asked for, with the same result as ColourLine
// gives for them.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/editor/editorbuffers.h"

namespace editor {

// A colour as red + 256 * green + 65536 * blue.
using ColorRef = uint32_t;
constexpr ColorRef Rgb(int red, int green, int blue) {
    return static_cast<ColorRef>(red) | (static_cast<ColorRef>(green) << 8) | (static_cast<ColorRef>(blue) << 16);
}
constexpr int RedOf(ColorRef c) { return c & 0xFF; }
constexpr int GreenOf(ColorRef c) { return (c >> 8) & 0xFF; }
constexpr int BlueOf(ColorRef c) { return (c >> 16) & 0xFF; }

inline constexpr ColorRef kKeywordColour = 0xFF0000;      // list 1, every mode: blue
inline constexpr ColorRef kList2Colour = 0x808080;        // list 2 of modes 2, 4, 5: grey
inline constexpr ColorRef kScriptList2Colour = 0x457217;  // list 2 of mode 6 (colour names): green
inline constexpr ColorRef kScriptList3Colour = 0xFF0080;  // list 3 of mode 6 (built-ins): violet
inline constexpr ColorRef kCommentColour = 0x8000;        // dark green
inline constexpr ColorRef kStringColour = 0x1515A3;       // dark red

// The highest language mode; other values colour nothing new.
inline constexpr int kLastLanguageMode = 6;

// In rising priority: a later kind painted over a character wins.
enum class SpanKind : uint8_t { Plain, Word1, Word2, Word3, String, Comment };

struct ColourSpan {
    int32_t start = 0;
    int32_t length = 0;
    SpanKind kind = SpanKind::Plain;
    bool operator==(const ColourSpan&) const = default;
};

// The colouring state at a line's start: the line opens inside a block
// comment or inside a quoted text.
struct LineState {
    bool inBlockComment = false;
    bool inString = false;
    bool operator==(const LineState&) const = default;
};

// A token longer than this is matched against no word list: no word is
// that long, and matching it would cost in proportion to its length for
// every entry that shares a character with it.
inline constexpr int32_t kLongestMatchedToken = 1024;
// Lines longer than this are coloured and measured a part at a time.
inline constexpr int32_t kLongLine = 4096;

// What PrepareLongLine keeps of one long line.
struct LongLineColouring {
    LineState start;  // the state it was read from
    LineState end;    // the state at the next line's start
    // Mode 6: the comments and quoted texts of the line, in order (they
    // never overlap).
    std::vector<ColourSpan> marks;
    // Other modes: a word start about every kWordStateStep characters and
    // the state before that word.
    std::vector<std::pair<int32_t, LineState>> wordStates;
    // Other modes: where a line comment begins (the rest of the line is
    // comment), or -1.
    int32_t lineComment = -1;
    static constexpr int32_t kWordStateStep = 1024;
};

// One word list: entries in list order, upper-cased when the list is not
// case-sensitive, and an index of the entries by first character (the
// keyword match only tries entries whose first character occurs in the
// token, in list order, which gives the same first hit as trying them all).
class WordList {
public:
    // The entries and their texts live in buffers of the editor: the array
    // grows by one entry per word (EditorBuffers::ReallocBuffer), each text
    // is a block of its own.
    explicit WordList(EditorBuffers& buffers) : buffers_(&buffers), entries_(buffers) {}
    ~WordList() { Clear(); }
    WordList(WordList&& other) noexcept = default;
    WordList(const WordList&) = delete;
    WordList& operator=(const WordList&) = delete;

    void Set(std::u16string_view text, bool caseSensitive);
    void Clear();
    int32_t Count() const { return static_cast<int32_t>(entries_.size()); }
    std::u16string_view Entry(int32_t index) const {
        const WordEntry& e = entries_[static_cast<size_t>(index)];
        return std::u16string_view(e.text, static_cast<size_t>(e.length - 1));
    }
    // The entries in list order.
    std::vector<std::u16string_view> Entries() const;
    bool CaseSensitive() const { return caseSensitive_; }
    // The keyword match of one token: the first entry in list order whose
    // first occurrence in the token has no Latin letter right after it, nor
    // (unless testBefore is false) right before it.
    bool Find(std::u16string_view token, bool testBefore, int32_t& entry, int32_t& position) const;

    ColorRef colour = 0;

private:
    // An owned text (zero-terminated) and its length + 1.
    struct WordEntry {
        char16_t* text;
        int32_t length;
    };

    EditorBuffers* buffers_;
    BufferArray<WordEntry> entries_;
    bool caseSensitive_ = true;
    std::array<std::vector<int32_t>, 128> asciiIndex_;
    std::vector<std::pair<char16_t, int32_t>> otherIndex_;  // sorted by character, then entry
    std::vector<int32_t> emptyEntries_;
};

// The index of the first double quote of a token and of the last double
// quote after it (-1 when missing); without a double quote, the same for
// single quotes. True when an opening quote was found.
bool FindQuotes(std::u16string_view token, int32_t& open, int32_t& close);

class SyntaxRules {
public:
    // With buffers of its own, or with an editor's.
    SyntaxRules();
    explicit SyntaxRules(EditorBuffers& buffers);
    SyntaxRules(SyntaxRules&&) noexcept = default;

    // Stores the mode and, for modes 1 to 6, loads its lists and sets the
    // comment and string colours; lists a mode does not load keep their
    // entries. Mode 6 takes the built-in names (scriptWords1, list 3) and
    // the colour names (scriptWords2, list 2), each entry followed by ";".
    void SetLanguageMode(int mode, std::u16string_view scriptWords1 = {}, std::u16string_view scriptWords2 = {});
    int LanguageMode() const { return mode_; }

    // list is 1, 2 or 3.
    void SetWordList(int list, std::u16string_view text, bool caseSensitive);
    void SetWordColour(int list, ColorRef colour);
    const WordList& List(int list) const { return lists_[list - 1]; }
    bool FindWord(int list, std::u16string_view token, int32_t& entry, int32_t& position) const;
    void SetCommentColour(ColorRef colour) { commentColour_ = colour; }
    void SetStringColour(ColorRef colour) { stringColour_ = colour; }
    ColorRef CommentColour() const { return commentColour_; }
    ColorRef StringColour() const { return stringColour_; }
    // The colour of a kind; plain text takes the given colour.
    ColorRef ColourOf(SpanKind kind, ColorRef plain) const;

    // The spans of one line, covering it from its first to its last
    // character; the state moves on to the next line's start.
    std::vector<ColourSpan> ColourLine(std::u16string_view line, LineState& state) const;
    // Only the state carried over a line (no keyword matching).
    void ScanLineState(std::u16string_view line, LineState& state) const;

    // Reads a line once, from the state at its start, for ColourLinePart;
    // linear in the line, without the keyword match.
    void PrepareLongLine(std::u16string_view line, LineState start, LongLineColouring& out) const;
    // The spans of line[from, to) (clamped to the line), covering it, as
    // ColourLine colours those characters; prepared is the line's
    // PrepareLongLine. The work is in proportion to to - from (plus the
    // tokens and words cut by its ends).
    std::vector<ColourSpan> ColourLinePart(std::u16string_view line, const LongLineColouring& prepared, int32_t from,
                                           int32_t to) const;

private:
    // kinds: one entry per character of line[offset, offset + kinds.size()).
    void Process(std::u16string_view line, LineState& state, std::vector<uint8_t>* kinds,
                 LongLineColouring* prepare = nullptr) const;
    void ProcessScript(std::u16string_view line, LineState& state, std::vector<uint8_t>* kinds) const;
    // The comments and quoted texts of a script line, in order; returns the
    // state at the line's end.
    LineState ScriptMarks(std::u16string_view line, LineState state, std::vector<ColourSpan>& marks) const;
    void ColourTokens(std::u16string_view line, int32_t from, int32_t to, std::vector<uint8_t>& kinds,
                      bool quotes) const;
    // The keyword colour of one token at line[begin, end), marked in kinds
    // (whose first entry is line[offset]; marks outside kinds are dropped).
    void ColourWord(std::u16string_view token, int32_t begin, std::vector<uint8_t>& kinds, int32_t offset) const;

    std::unique_ptr<EditorBuffers> own_;
    int mode_ = 0;
    std::array<WordList, 3> lists_;
    ColorRef commentColour_ = 0;
    ColorRef stringColour_ = 0;
};

}  // namespace editor
