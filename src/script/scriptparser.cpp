// The script parser: the text of a script into the statement trees of its
// main program, its script functions and its included files.
//
// Comments are removed first (script/commentscanner.h: // to the end of the
// line, /* up to a word that begins with */, markers counting at the start
// of a word and outside quoted texts, as the editor colours them). Stage 1 then scans the lines
// character by character into records: formula statements (loaded by the
// formula loader at once), keyword statements with their formulas, and the
// marks { } ; : . Stage 2 takes each record as it is made, with an explicit
// stack of open blocks, and hangs every statement on its owner: the main
// program, a script function or the block it belongs to; so no record is
// kept, and a long script holds its statements only. An error stage 2
// meets waits until the reading ends, and is reported only when the
// reading found none, as if the stages ran one after the other.
// Statements, parts and paths have no length limit. Cost: linear in the
// text (a run of blanks, where a long comment stood, is passed in one
// step), plus the formula loader's work per formula; the stop flag is
// asked every kReadStopInterval characters, so a stop reaches the middle
// of a long line.
#include <algorithm>
#include <atomic>
#include <climits>
#include <filesystem>
#include <optional>
#include <system_error>
#include <unordered_set>

#include "formula/calcexpression.h"
#include "formula/equationitem.h"
#include "formula/outwardtexts.h"
#include "foundation/cxallocator.h"
#include "foundation/globfunctions.h"
#include "foundation/recordchunks.h"
#include "platform/codepage.h"
#include "platform/memorypages.h"
#include "script/commentscanner.h"
#include "script/scriptlibrary.h"
#include "script/scriptrun.h"
#include "settings/optionscontainer.h"

namespace {

std::atomic<ScriptLibrary::ReadStopCheckHook> g_readStopCheckHook{nullptr};

// Through the engine's trace writer, like every line of a run.
void Trace(const char* text) {
    if (AppOptions().OutputErrors) tv::script::WriteTraceLine(text);
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
bool IsWordStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsWordChar(char c) { return IsWordStart(c) || (c >= '0' && c <= '9'); }
bool IsDigitChar(char c) { return c >= '0' && c <= '9'; }
bool IsOperatorChar(char c) {
    switch (c) {
    case '%':
    case '&':
    case '*':
    case '+':
    case '-':
    case '/':
    case '<':
    case '=':
    case '>':
    case '^':
    case '|': return true;
    default: return false;
    }
}

struct KeywordName {
    const char* text;
    KeyWord key;
};
constexpr KeywordName kKeywords[] = {
    {"break", KeyBreak},     {"continue", KeyContinue}, {"case", KeyCase},     {"do", KeyDo},
    {"for", KeyFor},         {"while", KeyWhile},       {"if", KeyIf},         {"else", KeyElse},
    {"switch", KeySwitch},   {"default", KeyDefault},   {"return", KeyReturn}, {"function", KeyFunction},
    {"include", KeyInclude},
};

KeyWord KeywordOf(const std::string& word) {
    for (const auto& k : kKeywords)
        if (word == k.text) return k.key;
    return KeyNone;
}

bool IsBlockKeyword(KeyWord k) { return k >= KeyDo && k <= KeySwitch; }

// Whitespace as the editor cuts words.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The comments of text replaced by blanks (the rule of
// script/commentscanner.h); line feeds stay, so line numbers do not move,
// and inside a "/*" comment the blanks and tabs between words stay too.
void RemoveComments(std::string& text) {
    for (const tv::script::CommentSpan& c : tv::script::FindComments(text))
        for (size_t i = c.begin; i < c.end; ++i)
            if (c.block ? !IsSpace(text[i]) : text[i] != '\n') text[i] = ' ';
}

// The lines of a script's text, read in order where they stand in the
// text: split at every line feed, trailing carriage returns left out. A
// loaded script keeps the text and where its current line starts and
// ends, not a string nor a start per line. The text before the current
// line is read no more: its memory goes back to the system as the reading
// passes, so the text and the statements made of it are not held at once.
class ScriptLines {
public:
    void Split(std::string text) {
        text_ = std::move(text);
        index_ = 0;
        given_ = 0;
        Enter(0);
    }
    void Release() { std::string().swap(text_); }
    // Whether the reading went past the last line.
    bool Done() const { return begin_ > text_.size(); }
    bool IsLast() const { return next_ > text_.size(); }
    size_t Index() const { return index_; }
    std::string_view Current() const { return std::string_view(text_).substr(begin_, end_ - begin_); }
    // Where the line after the current one begins (past the text's end
    // when there is none).
    size_t NextStart() const { return next_; }
    void Next() {
        ++index_;
        Enter(next_);
        if (begin_ <= text_.size() && begin_ - given_ >= kGiveBackStep) GiveBackReadText();
    }
    const std::string& Text() const { return text_; }

private:
    void Enter(size_t start) {
        begin_ = start;
        if (start > text_.size()) return;
        const size_t feed = text_.find('\n', start);
        end_ = feed == std::string::npos ? text_.size() : feed;
        next_ = feed == std::string::npos ? text_.size() + 1 : feed + 1;
        while (end_ > begin_ && text_[end_ - 1] == '\r') --end_;
    }

    // The whole pages of the text before the current line.
    void GiveBackReadText() {
        const uintptr_t page = tv::platform::PageSize();
        const auto from = (reinterpret_cast<uintptr_t>(text_.data() + given_) + page - 1) / page * page;
        const auto to = reinterpret_cast<uintptr_t>(text_.data() + begin_) / page * page;
        if (to > from) tv::platform::DiscardPages(reinterpret_cast<void*>(from), to - from);
        given_ = begin_;
    }

    // The read text goes back in steps this long: one call of the system
    // per step, and a script of less never makes one.
    static constexpr size_t kGiveBackStep = size_t{1} << 20;

    std::string text_;
    size_t index_ = 0;  // of the current line
    size_t begin_ = 0, end_ = 0, next_ = 0;
    size_t given_ = 0;  // the text before this offset went back
};

std::string TrimBlanks(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && IsBlank(s[a])) ++a;
    while (b > a && IsBlank(s[b - 1])) --b;
    return s.substr(a, b - a);
}

// At a backslash followed by digits: the character of that code (modulo
// 256, the whole run of digits one escape) appended to out, i past the
// digits; false elsewhere.
bool ReadDigitEscape(std::string_view line, size_t& i, std::string& out) {
    if (line[i] != '\\' || i + 1 >= line.size() || !IsDigitChar(line[i + 1])) return false;
    unsigned value = 0;
    ++i;
    while (i < line.size() && IsDigitChar(line[i])) value = (value * 10 + static_cast<unsigned>(line[i++] - '0')) % 256;
    out += static_cast<char>(value);
    return true;
}

// Reads a keyword part of line from p. With group set, line[p] is the "("
// and reading ends at its matching ")"; otherwise it ends at the first
// stop character outside parentheses and quoted texts. Within a group, a
// split character at the group's own level separates parts. Outside
// quoted texts a backslash followed by digits becomes the character of that
// code (modulo 256); quoted texts are copied as they stand for the formula
// loader, which reads their escapes itself. On success p is past the ")"
// or at the stop character; nullopt when the line ends first.
std::optional<std::vector<std::string>> ReadPart(std::string_view line, size_t& p, bool group, char stop,
                                                 char split) {
    std::vector<std::string> parts(1);
    size_t i = p;
    int depth = 0;
    if (group) {
        if (i >= line.size() || line[i] != '(') return std::nullopt;
        ++i;
    }
    bool inString = false;
    while (i < line.size()) {
        const char c = line[i];
        if (inString) {
            parts.back() += c;
            if (c == '\\' && i + 1 < line.size()) {
                parts.back() += line[i + 1];
                i += 2;
                continue;
            }
            if (c == '"') inString = false;
            ++i;
            continue;
        }
        if (c == '"') {
            inString = true;
            parts.back() += c;
            ++i;
            continue;
        }
        if (ReadDigitEscape(line, i, parts.back())) continue;
        if (c == '(') {
            ++depth;
        } else if (c == ')') {
            if (depth == 0) {
                if (group) {
                    p = i + 1;
                    return parts;
                }
            } else {
                --depth;
            }
        } else if (depth == 0 && !group && c == stop) {
            p = i;
            return parts;
        } else if (depth == 0 && group && split && c == split) {
            parts.emplace_back();
            ++i;
            continue;
        }
        parts.back() += c;
        ++i;
    }
    return std::nullopt;
}

void SkipBlanks(std::string_view line, size_t& p) {
    while (p < line.size() && IsBlank(line[p])) ++p;
}

// A statement short enough for an error line.
std::string Excerpt(const std::string& text) {
    constexpr size_t kMax = 120;
    std::string out = text.size() <= kMax ? text : text.substr(0, kMax) + "...";
    for (char& c : out)
        if (c == '\n' || c == '\r') c = ' ';
    return out;
}

// The line (0-based) of a byte offset.
int32_t LineOf(const std::string& text, size_t offset) {
    return static_cast<int32_t>(
        std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(std::min(offset, text.size())), '\n'));
}

std::string CanonicalPath(const std::string& path) {
    std::error_code ec;
    std::filesystem::path c = std::filesystem::weakly_canonical(tv::foundation::NativePath(path.c_str()), ec);
    return ec ? path : c.string();
}

}  // namespace

// What only a keyword's stage-1 record holds.
struct KeywordRecord {
    StatementKeywords keywords;
    OwnedList<EquationItem> keywordFormulas;
    ScriptFunc* function = nullptr;  // function definitions: the function made
    ScriptFile* includedFile = nullptr;
    std::string text;
};

// One stage-1 record: a statement or a mark as read, handed to stage 2 at
// once (none is kept), so the keywords' part is a pointer, made for
// keyword records only.
struct PrevScriptItem {
    int32_t kind = ScriptItem::KindFormula;
    int32_t blockMarkType = 0;
    int32_t line = 0;
    std::unique_ptr<EquationItem> formula;
    std::unique_ptr<KeywordRecord> keyword;  // keyword records only
};

// One call of Open: the state of both stages.
class ScriptParser {
public:
    ScriptParser(ScriptLibrary& library, EvalEnvironment& env, ScriptFile* file)
        : lib_(library), env_(env), file_(file) {}

    // The text is the parser's: the lines are read from it, comments
    // blanked, until the first stage ends.
    bool Run(std::string text);

private:
    bool Stage1();
    bool Stage2();

    // Stage 1's readers of one line: each false when the parse ends (an
    // error was reported, or a stop was asked). p is the position in the
    // current line, moved past what was read.
    bool EndLine();
    bool ReadCharacter(std::string_view line, size_t& p);
    bool ReadBlanks(std::string_view line, size_t& p);
    bool ReadQuoted(size_t& p);  // may go on over the following lines
    bool ReadMark(char c, size_t& p);
    bool ReadWord(std::string_view line, size_t& p);

    // Stage 2's builders, fed each record as stage 1 reads it: each false
    // when the statements cannot be built (the error is kept in
    // treeError_ until the reading has ended).
    using StatementList = std::vector<std::unique_ptr<ScriptItem>>;
    StatementList& CurrentList();
    static bool IsDo(const ScriptItem* statement);
    void PopUnbraced();
    ScriptItem* Append(std::unique_ptr<ScriptItem> item);
    // r is the index-th record of the script.
    bool BuildStatement(PrevScriptItem& r, size_t index);
    bool BuildMark(const PrevScriptItem& r, int32_t index);
    bool BuildKeyword(PrevScriptItem& r, KeyWord key);
    // The statement of a record, its parts taken over from it.
    static std::unique_ptr<ScriptItem> NewStatement(PrevScriptItem& r);
    bool FailTree(int32_t code, int32_t line, std::string_view what = {});
    bool FinishTree();
    void ReserveMainList();
    // After a parse that failed: the statements it built are let go, its
    // lists left as they were before it.
    void DropStatements(size_t mainBefore, size_t functionsBefore);

    // start: the keyword's first character; p: past its last.
    bool ScanKeyword(KeyWord key, std::string_view line, size_t start, size_t& p);
    bool ReadFunction(PrevScriptItem& record, std::string_view line, size_t& p);
    bool ReadInclude(PrevScriptItem& record, std::string_view line, size_t& p);
    std::unique_ptr<EquationItem> LoadFormula(std::string text);
    void AddRecord(PrevScriptItem& record);
    void AddMark(int32_t type);
    bool EndStatementText();
    bool NextLineStartsStatement();

    // Errors of statements: added to the run's list; the parse fails.
    // what replaces the "%" of the code's text.
    bool Fail(int32_t code, int32_t line, std::string_view what = {});
    // After count more characters were read up to position p of the current
    // line: every kReadStopInterval characters, true when a stop was asked
    // (the reading then ends, with no error).
    bool StopAsked(size_t count, size_t p);

    std::vector<std::unique_ptr<ScriptFunc>>& FunctionList() { return file_ ? file_->functions : lib_.functions; }
    std::vector<std::unique_ptr<ScriptItem>>& MainList() {
        return file_ ? file_->mainProgram.body : lib_.mainProgram.body;
    }

    ScriptLibrary& lib_;
    EvalEnvironment& env_;
    ScriptFile* file_;
    ScriptLines lines_;

    // Stage 1 scanning state.
    int32_t line_ = 0;
    std::string token_;
    bool expressionOpen_ = false;
    int parenDepth_ = 0;
    int bracketDepth_ = 0;
    int braceDepth_ = 0;  // braces inside an expression
    ScriptFunc* function_ = nullptr;
    int functionBraces_ = 0;
    size_t readSinceStopCheck_ = 0;
    // The last search of NextLineStartsStatement: from which offset of the
    // text, and the offset of the first character that is not a blank nor
    // a line feed (the text's size when none), and the answer. A search
    // from an offset in between finds the same one, so the lines after an
    // unfinished statement are searched once, not once per line.
    size_t searchedFrom_ = SIZE_MAX;
    size_t searchFound_ = 0;
    bool searchAnswer_ = false;

    // Stage 2's state: the blocks open, innermost last, and where the
    // statements of the top level go. The statements are built while the
    // text is read, so no record of the whole text is ever held; an error
    // the building meets is reported only when the reading ended without
    // one, as a whole reading before it would.
    struct TreeError {
        int32_t code = 0;
        int32_t line = 0;
        std::string what;
    };
    std::optional<TreeError> treeError_;
    size_t recordIndex_ = 0;  // of the next record, counting the marks
    struct {
        std::vector<ScriptItem*> stack;
        // The statement lists that hold an if (or else-if): an else needs
        // one earlier in its own list.
        std::unordered_set<const void*> listsWithIf;
        ScriptFunc* function = nullptr;
        bool functionBodyPending = false;
        int32_t functionLine = 0;
        int bareBraces = 0;  // unnamed blocks at the top level of a list
        int32_t bareBraceLine = 0;
    } tree_;
};

bool ScriptParser::Fail(int32_t code, int32_t line, std::string_view what) {
    env_.Errors().AddError(code, nullptr, line, Excerpt(std::string(what)), 0);
    return false;
}

bool ScriptParser::StopAsked(size_t count, size_t p) {
    readSinceStopCheck_ += count;
    if (readSinceStopCheck_ < ScriptLibrary::kReadStopInterval) return false;
    readSinceStopCheck_ = 0;
    if (ScriptLibrary::ReadStopCheckHook hook = g_readStopCheckHook.load(std::memory_order_acquire))
        hook(line_, p);
    return env_.StopRequested();
}

void ScriptLibrary::SetReadStopCheckHookForTest(ReadStopCheckHook hook) {
    g_readStopCheckHook.store(hook, std::memory_order_release);
}

std::unique_ptr<EquationItem> ScriptParser::LoadFormula(std::string text) {
    auto formula = std::make_unique<EquationItem>();
    formula->activeFunction = function_;
    formula->SetIncludedFile(file_);
    formula->MarkStatement();
    formula->line = line_;
    // A number written in the statement that a value cannot hold is
    // reported while it is read: at the statement's own line.
    env_.Errors().SetCurrentLine(line_);
    const bool ok = formula->LoadFormula(std::move(text), &env_);
    if (formula->errorCode != 0) {
        env_.Errors().ReportError(formula->errorCode, line_, nullptr, formula->Rare().errorDetail);
        return nullptr;
    }
    // A load refused without a code has put its errors into the run's list.
    if (!ok) return nullptr;
    return formula;
}

void ScriptParser::AddRecord(PrevScriptItem& record) {
    record.line = line_;
    const size_t index = recordIndex_++;
    // Once the building failed, the rest is only read (for the errors of
    // the reading, which come first).
    if (!treeError_) BuildStatement(record, index);
}

void ScriptParser::AddMark(int32_t type) {
    PrevScriptItem r;
    r.kind = ScriptItem::KindBlockMark;
    r.blockMarkType = type;
    AddRecord(r);
}

// The top level of a script holds about one statement per semicolon (most
// statements end with one, and the statements of blocks are few beside
// those of the top level): its list is made that long at once. Grown by
// doubling, a long list would leave every smaller list it outgrew in the
// heap, some 8 bytes more per statement, and its slack beside.
void ScriptParser::ReserveMainList() {
    const std::string& text = lines_.Text();
    const auto semicolons = static_cast<size_t>(std::count(text.begin(), text.end(), ';'));
    StatementList& list = MainList();
    if (semicolons <= list.capacity() - list.size()) return;
    RuntimeHeapScope runtime;
    list.reserve(list.size() + semicolons);
}

// Forgets the statement being read once it has ended.
bool ScriptParser::EndStatementText() {
    token_.clear();
    expressionOpen_ = false;
    parenDepth_ = bracketDepth_ = braceDepth_ = 0;
    return true;
}

bool ScriptParser::Run(std::string text) {
    // The formulas and element lists the parse keeps are carved side by
    // side, not a block each.
    tv::foundation::RecordChunks::Scope room;
    Trace("ScriptLibrary: Open: init");
    // A UTF-8 byte-order mark is no part of the script.
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
    // A zero byte would end the text early for everything that reads it
    // as a C string. A file in UTF-16 or UTF-32 (an included file is read
    // as it stands) holds them throughout: it is told what it is.
    if (const size_t nul = text.find('\0'); nul != std::string::npos) {
        if (const std::string_view wide = tv::platform::WideTextEncoding(text); !wide.empty())
            return Fail(CalcErrorList::kErrorWideText, 0, wide);
        return Fail(CalcErrorList::kErrorUnexpected, LineOf(text, nul), "NUL (0)");
    }
    {
        std::vector<tv::script::CommentSpan> spans;
        if (tv::script::ScanComments(std::string_view(text), tv::script::CommentState::Code, spans) ==
                tv::script::CommentState::BlockComment &&
            !spans.empty())
            return Fail(CalcErrorList::kErrorCommentOpen, LineOf(text, spans.back().begin));
    }
    if (env_.StopRequested()) return false;
    RemoveComments(text);
    lines_.Split(std::move(text));
    if (env_.StopRequested()) return false;
    Trace("ScriptLibrary: Open: load text");
    if (!file_) {
        lib_.mainProgram.body.clear();
        env_.Globals();
    }
    Trace("ScriptLibrary: Open: stage 1");
    const size_t mainBefore = MainList().size();
    ReserveMainList();
    const size_t functionsBefore = FunctionList().size();
    const bool read = Stage1();
    // The lines are read by the first stage only.
    lines_.Release();
    if (!read || env_.HasErrors()) {
        // A text that does not read leaves no statement behind.
        DropStatements(mainBefore, functionsBefore);
        return false;
    }
    Trace("ScriptLibrary: Open: stage 2");
    if (!Stage2()) return false;
    Trace("ScriptLibrary: Open: finish");
    if (file_) file_->loaded = 1;
    return true;
}

bool ScriptParser::Stage1() {
    size_t p = 0;
    line_ = 0;
    while (!lines_.Done()) {
        const std::string_view s = lines_.Current();
        if (p >= s.size()) {
            if (!EndLine()) return false;
            p = 0;
            continue;
        }
        if (StopAsked(1, p)) return false;
        if (!ReadCharacter(s, p)) return false;
    }
    if (!token_.empty()) {
        line_ = static_cast<int32_t>(lines_.Index() - 1);  // the last line
        return Fail(CalcErrorList::kErrorMissingSemicolon, line_, token_);
    }
    return true;
}

bool ScriptParser::EndLine() {
    if (!token_.empty() && !expressionOpen_ && parenDepth_ == 0 && bracketDepth_ == 0 && braceDepth_ == 0 &&
        NextLineStartsStatement())
        return Fail(CalcErrorList::kErrorMissingSemicolon, line_, token_);
    ++line_;
    lines_.Next();
    // An empty line costs a little reading too.
    return !StopAsked(16, 0);
}

bool ScriptParser::ReadCharacter(std::string_view s, size_t& p) {
    const char c = s[p];
    if (IsBlank(c)) return ReadBlanks(s, p);
    if (c == '"') return ReadQuoted(p);
    if (IsOperatorChar(c)) {
        token_ += c;
        expressionOpen_ = true;
        ++p;
        return true;
    }
    if (c == ':' || c == ';' || c == '{' || c == '}') return ReadMark(c, p);
    if (token_.empty() && IsWordStart(c)) return ReadWord(s, p);
    if (c == '(') ++parenDepth_;
    if (c == ')') --parenDepth_;
    if (c == '[') ++bracketDepth_;
    if (c == ']') --bracketDepth_;
    if (parenDepth_ > 0 || bracketDepth_ > 0 || braceDepth_ > 0)
        expressionOpen_ = true;
    else if (parenDepth_ == 0 && bracketDepth_ == 0)
        expressionOpen_ = false;
    token_ += c;
    ++p;
    return true;
}

bool ScriptParser::ReadBlanks(std::string_view s, size_t& p) {
    if (token_.empty()) expressionOpen_ = false;
    // A run of blanks is one gap, read at once (a comment was blanked where
    // it stood). Blanks are dropped, except one between two signs: "- -a"
    // is minus minus a, not a decrement of a.
    size_t q = p + 1;
    while (q < s.size() && IsBlank(s[q])) ++q;
    if (!token_.empty() && (token_.back() == '+' || token_.back() == '-') && q < s.size() &&
        (s[q] == '+' || s[q] == '-'))
        token_ += ' ';
    const size_t gap = q - p;
    p = q;
    return !StopAsked(gap, p);
}

bool ScriptParser::ReadQuoted(size_t& p) {
    // A string literal, blanks and all; an escaped quote does not end it,
    // and it may go on over the following lines.
    token_ += '"';
    ++p;
    const int32_t stringLine = line_;
    while (true) {
        const std::string_view t = lines_.Current();
        if (StopAsked(1, p)) return false;
        if (p >= t.size()) {
            if (lines_.IsLast()) return Fail(CalcErrorList::kErrorStringOpen, stringLine);
            token_ += "\n\r";
            ++line_;
            lines_.Next();
            p = 0;
            continue;
        }
        const char d = t[p];
        if (d == '\\') {
            token_ += d;
            ++p;
            if (p < t.size()) token_ += t[p++];
            while (p < t.size() && IsDigitChar(t[p])) token_ += t[p++];
            continue;
        }
        token_ += d;
        ++p;
        if (d == '"') return true;
    }
}

// A colon, a semicolon or a brace of a block.
bool ScriptParser::ReadMark(char c, size_t& p) {
    if (c == ':') {
        if (!token_.empty()) return Fail(CalcErrorList::kErrorUnexpected, line_, token_ + ":");
        AddMark(ScriptItem::MarkColon);
    } else if (c == ';') {
        if (!token_.empty()) {
            PrevScriptItem r;
            r.kind = ScriptItem::KindFormula;
            r.formula = LoadFormula(std::move(token_));  // the text is read no more
            if (!r.formula) return false;
            AddRecord(r);
        }
        AddMark(ScriptItem::MarkSemicolon);
    } else if (c == '{' ? expressionOpen_ || braceDepth_ > 0 : braceDepth_ > 0) {
        // A brace inside an expression (a set or a list) is the formula's.
        token_ += c;
        if (c == '{') {
            ++braceDepth_;
            expressionOpen_ = true;
        } else {
            --braceDepth_;
        }
        ++p;
        return true;
    } else {
        // A statement cut short by a brace would be lost without a word.
        if (!token_.empty()) return Fail(CalcErrorList::kErrorMissingSemicolon, line_, token_);
        AddMark(c == '{' ? ScriptItem::MarkOpenBrace : ScriptItem::MarkCloseBrace);
        if (function_) {
            if (c == '{') {
                ++functionBraces_;
            } else if (--functionBraces_ <= 0) {
                function_ = nullptr;
                functionBraces_ = 0;
            }
        }
    }
    EndStatementText();
    ++p;
    return true;
}

bool ScriptParser::ReadWord(std::string_view s, size_t& p) {
    size_t e = p;
    while (e < s.size() && IsWordChar(s[e])) ++e;
    std::string word(s.substr(p, e - p));
    if (KeyWord key = KeywordOf(word); key != KeyNone) {
        size_t q = e;
        if (!ScanKeyword(key, s, p, q)) return false;
        p = q;
        EndStatementText();
        return true;
    }
    token_ += word;
    p = e;
    if (parenDepth_ == 0 && bracketDepth_ == 0 && braceDepth_ == 0) expressionOpen_ = false;
    return true;
}

// True when the first character after the current line begins a new
// statement (a word, a number or a text) rather than going on with an
// operator or a bracket.
bool ScriptParser::NextLineStartsStatement() {
    const std::string& text = lines_.Text();
    size_t at = lines_.NextStart();
    if (at >= searchedFrom_ && at <= searchFound_) return searchAnswer_;
    searchedFrom_ = at;
    searchAnswer_ = false;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '\n' || IsBlank(c)) continue;
        searchAnswer_ = IsWordChar(c) || c == '"';
        break;
    }
    searchFound_ = at;
    return searchAnswer_;
}

bool ScriptParser::ScanKeyword(KeyWord key, std::string_view s, size_t start, size_t& p) {
    auto r = std::make_unique<PrevScriptItem>();
    r->kind = ScriptItem::KindKeyword;
    r->keyword = std::make_unique<KeywordRecord>();
    r->keyword->keywords.push_back(key);
    const std::string head(s.substr(start, p - start));
    auto loadParts = [&](const std::vector<std::string>& parts) {
        r->keyword->keywordFormulas.reserve(parts.size());
        for (const auto& part : parts) {
            auto f = LoadFormula(TrimBlanks(part));
            if (!f) return false;
            r->keyword->keywordFormulas.push_back(std::move(f));
        }
        return true;
    };
    // A condition in parentheses: if, while, switch and else-if.
    auto readCondition = [&]() {
        SkipBlanks(s, p);
        auto parts = ReadPart(s, p, true, 0, 0);
        if (!parts || TrimBlanks((*parts)[0]).empty())
            return Fail(CalcErrorList::kErrorKeywordStatement, line_, s.substr(start));
        return loadParts(*parts);
    };
    // Blanks, then the expected delimiter, which is consumed.
    auto expect = [&](char delimiter) {
        SkipBlanks(s, p);
        if (p >= s.size() || s[p] != delimiter)
            return Fail(CalcErrorList::kErrorKeywordStatement, line_, s.substr(start));
        ++p;
        return true;
    };

    switch (key) {
    case KeyBreak:
    case KeyContinue:
    case KeyDefault:
    case KeyDo:
        if (key == KeyDefault && !expect(':')) return false;
        if ((key == KeyBreak || key == KeyContinue) && !expect(';')) return false;
        break;
    case KeyCase: {
        SkipBlanks(s, p);
        auto parts = ReadPart(s, p, false, ':', 0);
        if (!parts || TrimBlanks((*parts)[0]).empty())
            return Fail(CalcErrorList::kErrorKeywordStatement, line_, s.substr(start));
        if (!loadParts(*parts)) return false;
        ++p;  // the colon
        break;
    }
    case KeyFor: {
        SkipBlanks(s, p);
        auto parts = ReadPart(s, p, true, 0, ';');
        if (!parts || parts->size() != 3) return Fail(CalcErrorList::kErrorKeywordStatement, line_, s.substr(start));
        if (!loadParts(*parts)) return false;
        break;
    }
    case KeyWhile:
    case KeyIf:
    case KeySwitch:
        if (!readCondition()) return false;
        break;
    case KeyElse: {
        size_t q = p;
        SkipBlanks(s, q);
        if (q + 1 < s.size() && s[q] == 'i' && s[q + 1] == 'f' && (q + 2 >= s.size() || !IsWordChar(s[q + 2]))) {
            p = q + 2;
            r->keyword->keywords.push_back(KeyIf);
            if (!readCondition()) return false;
        }
        break;
    }
    case KeyReturn: {
        auto parts = ReadPart(s, p, false, ';', 0);
        if (!parts) return Fail(CalcErrorList::kErrorMissingSemicolon, line_, s.substr(start));
        const std::string value = TrimBlanks((*parts)[0]);
        if (!value.empty() && !loadParts({value})) return false;
        ++p;  // the semicolon
        break;
    }
    case KeyFunction:
        if (!ReadFunction(*r, s, p)) return false;
        break;
    case KeyInclude:
        if (!ReadInclude(*r, s, p)) return false;
        break;
    default: break;
    }
    r->keyword->text = s.substr(start, p - start);
    AddRecord(*r);
    return true;
}

bool ScriptParser::ReadFunction(PrevScriptItem& record, std::string_view s, size_t& p) {
    if (function_) return Fail(CalcErrorList::kErrorKeywordStatement, line_, s);  // definitions do not nest
    SkipBlanks(s, p);
    size_t e = p;
    while (e < s.size() && IsWordChar(s[e])) ++e;
    std::string name(s.substr(p, e - p));
    p = e;
    if (!IsIdentifier(name.c_str())) return Fail(CalcErrorList::kErrorKeywordStatement, line_, s);
    SkipBlanks(s, p);
    auto parts = ReadPart(s, p, true, 0, ',');
    if (!parts) return Fail(CalcErrorList::kErrorKeywordStatement, line_, s);
    auto function = std::make_unique<ScriptFunc>();
    function->name = name;
    const bool none = parts->size() == 1 && TrimBlanks((*parts)[0]).empty();
    for (size_t i = 0; !none && i < parts->size(); ++i) {
        const std::string part = TrimBlanks((*parts)[i]);
        size_t w = 0;
        while (w < part.size() && part[w] != ' ' && part[w] != '\t') ++w;
        const std::string type = part.substr(0, w);
        const std::string paramName = TrimBlanks(part.substr(w));
        int32_t code = type == "number"   ? ParamNumber
                       : type == "string" ? ParamString
                       : type == "object" ? ParamObject
                                          : 0;
        if (code == 0 || !IsIdentifier(paramName.c_str())) {
            env_.Errors().ReportError(CalcErrorList::kErrorStatement, line_);
            return false;
        }
        function->parameters.AddItem(paramName.c_str(), nullptr);
        function->parameterTypes.push_back(code);
    }
    record.keyword->function = function.get();
    function_ = function.get();
    functionBraces_ = 0;
    FunctionList().push_back(std::move(function));
    return true;
}

bool ScriptParser::ReadInclude(PrevScriptItem& record, std::string_view s, size_t& p) {
    SkipBlanks(s, p);
    if (p >= s.size() || s[p] != '(') return Fail(CalcErrorList::kErrorKeywordStatement, line_, s);
    ++p;
    SkipBlanks(s, p);
    if (p >= s.size() || (s[p] != '"' && s[p] != '\'')) return Fail(CalcErrorList::kErrorKeywordStatement, line_, s);
    const char quote = s[p++];
    const size_t end = s.find(quote, p);
    if (end == std::string::npos) return Fail(CalcErrorList::kErrorKeywordStatement, line_, s);
    if (end == p) return Fail(CalcErrorList::kErrorIncludeName, line_);
    // A backslash followed by digits is the character of that code, as in
    // every other text of a script (\0 a zero byte); any other backslash
    // stays in the name (a folder written the Windows way).
    std::string name;
    for (size_t i = p; i < end;) {
        if (!ReadDigitEscape(s, i, name)) name += s[i++];
    }
    p = end + 1;
    SkipBlanks(s, p);
    if (p >= s.size() || s[p] != ')') return Fail(CalcErrorList::kErrorKeywordStatement, line_, s);
    ++p;
    SkipBlanks(s, p);
    if (p >= s.size() || s[p] != ';') return Fail(CalcErrorList::kErrorMissingSemicolon, line_, s);
    ++p;

    // An absolute name is used as it stands; any other is taken from the
    // including script's folder.
    const bool absolute = name[0] == '/';
    const std::string directory = file_ ? GetDirectoryPart(file_->name.c_str()) : lib_.scriptDirectory;
    const std::string path = absolute ? name : directory + name;
    // The system reads a path up to its first zero byte: such a name would
    // include another file. Refused as every file name with one is.
    if (path.find('\0') != std::string::npos) {
        CalcErrorList& errors = env_.Errors();
        const int32_t use =
            CalcErrorList::kTextZeroByteFirstUse + static_cast<int32_t>(tv::builtins::OutwardUse::FileName);
        errors.AddError(CalcErrorList::kErrorIncludeUnreadable, nullptr, line_,
                        errors.FormatText(CalcErrorList::kTextZeroByteRefused, {errors.Text(use), QuoteString(path)}),
                        0);
        return false;
    }
    const std::string canonical = CanonicalPath(path);
    if (std::find(lib_.openFiles_.begin(), lib_.openFiles_.end(), canonical) != lib_.openFiles_.end())
        return Fail(CalcErrorList::kErrorIncludeCycle, line_, path);
    if (lib_.openFiles_.size() >= ScriptLibrary::kMaxIncludeNesting)
        return Fail(CalcErrorList::kErrorIncludeNesting, line_, std::to_string(ScriptLibrary::kMaxIncludeNesting));

    auto& holder = file_ ? file_->includes : lib_.includes;
    if (!holder) holder = std::make_unique<std::vector<std::unique_ptr<ScriptFile>>>();
    ScriptFile* included = lib_.FindIncludedFile(path, file_);
    if (!included) {
        auto created = std::make_unique<ScriptFile>();
        created->name = path;
        created->errorSource = ErrorSource::Make(path, lib_.scriptDirectory);
        included = created.get();
        holder->push_back(std::move(created));
        // The included file's formulas are loaded with their own owners.
        ScriptFunc* savedFunction = function_;
        const int32_t savedLine = line_;
        std::string reason;
        const auto loaded = lib_.LoadIncludeFile(env_, path, file_, &reason);
        function_ = savedFunction;
        line_ = savedLine;
        // A file that cannot be read is an error of the include statement;
        // one that does not parse fails the including script too.
        if (loaded == ScriptLibrary::IncludeLoad::Unreadable) {
            if (reason == "stopped") return false;
            return Fail(CalcErrorList::kErrorIncludeUnreadable, line_, reason);
        }
        if (loaded != ScriptLibrary::IncludeLoad::Loaded) return false;
    }
    record.keyword->includedFile = included;
    return true;
}

// The statements were built as the text was read: what is left is the
// building's error, if it met one, and the blocks still open.
bool ScriptParser::Stage2() {
    if (treeError_) return Fail(treeError_->code, treeError_->line, treeError_->what);
    return FinishTree();
}

bool ScriptParser::FailTree(int32_t code, int32_t line, std::string_view what) {
    treeError_ = TreeError{code, line, std::string(what)};
    return false;
}

void ScriptParser::DropStatements(size_t mainBefore, size_t functionsBefore) {
    StatementList& main = MainList();
    while (main.size() > mainBefore) main.pop_back();
    auto& functions = FunctionList();
    for (size_t i = functionsBefore; i < functions.size(); ++i) functions[i]->body.clear();
}

ScriptParser::StatementList& ScriptParser::CurrentList() {
    return tree_.function ? tree_.function->body : MainList();
}

bool ScriptParser::IsDo(const ScriptItem* s) {
    const auto& keywords = s->Parts().keywords;
    return !keywords.empty() && keywords[0] == KeyDo;
}

// Ends one-statement bodies; an unbraced do ends its body and waits for its
// while.
void ScriptParser::PopUnbraced() {
    auto& stack = tree_.stack;
    while (!stack.empty() && !stack.back()->Parts().blockOpened) {
        if (IsDo(stack.back())) {
            stack.back()->EditParts().doBlockClosed = 1;
            break;
        }
        stack.pop_back();
    }
}

ScriptItem* ScriptParser::Append(std::unique_ptr<ScriptItem> item) {
    ScriptItem* raw = item.get();
    // The lists grow from the runtime heap, as the statement records: the
    // room a list leaves behind as it grows is taken up by the records that
    // follow. (A block of one statement holds it in place.)
    auto push = [&item](auto& list) {
        if (list.size() == list.capacity()) {
            RuntimeHeapScope runtime;
            list.reserve(list.empty() ? 1 : 2 * list.size());
        }
        list.push_back(std::move(item));
    };
    if (tree_.stack.empty())
        push(CurrentList());
    else
        push(tree_.stack.back()->EditParts().children);
    return raw;
}

bool ScriptParser::BuildStatement(PrevScriptItem& r, size_t i) {
    auto& stack = tree_.stack;
    const KeyWord key = !r.keyword || r.keyword->keywords.empty() ? KeyNone : r.keyword->keywords[0];
    // A closed do waits for its while; only the semicolon of its last
    // statement may come between.
    if (!stack.empty() && IsDo(stack.back()) && stack.back()->Parts().doBlockClosed &&
        !(r.kind == ScriptItem::KindKeyword && key == KeyWhile) &&
        !(r.kind == ScriptItem::KindBlockMark && r.blockMarkType == ScriptItem::MarkSemicolon))
        return FailTree(CalcErrorList::kErrorDoWithoutWhile, stack.back()->line);
    if (tree_.functionBodyPending) {
        if (r.kind != ScriptItem::KindBlockMark || r.blockMarkType != ScriptItem::MarkOpenBrace)
            return FailTree(CalcErrorList::kErrorFunctionNoBody, tree_.functionLine);
    }

    // A mark, a function's head and the while that closes a do make no
    // statement of their own: a statement carved for them would stay
    // carved, unused, as long as the script.
    if (r.kind == ScriptItem::KindBlockMark) return BuildMark(r, static_cast<int32_t>(i));
    if (r.kind == ScriptItem::KindFormula) {
        auto item = NewStatement(r);
        item->formula = std::move(r.formula);
        Append(std::move(item));
        if (!stack.empty()) PopUnbraced();
        return true;
    }
    return BuildKeyword(r, key);
}

std::unique_ptr<ScriptItem> ScriptParser::NewStatement(PrevScriptItem& r) {
    auto item = std::make_unique<ScriptItem>();
    item->kind = static_cast<int16_t>(r.kind);
    if (r.keyword) {
        ScriptKeywordParts& parts = item->EditParts();
        parts.keywords = r.keyword->keywords;
        parts.keywordFormulas = std::move(r.keyword->keywordFormulas);
        // The text right after the parts, as a formula's after the formula.
        const std::string& text = r.keyword->text;
        parts.text.Assign(text, tv::foundation::RecordChunks::Extend(&parts, FormulaText::RunSize(text)));
        parts.includedFile = r.keyword->includedFile;
    }
    item->blockMarkType = static_cast<int16_t>(r.blockMarkType);
    item->line = r.line;
    return item;
}

bool ScriptParser::BuildMark(const PrevScriptItem& r, int32_t at) {
    auto& stack = tree_.stack;
    switch (r.blockMarkType) {
    case ScriptItem::MarkOpenBrace:
        if (stack.empty()) {
            if (tree_.functionBodyPending) {
                tree_.functionBodyPending = false;
            } else {
                if (tree_.bareBraces == 0) tree_.bareBraceLine = r.line;
                ++tree_.bareBraces;
            }
        } else if (!stack.back()->Parts().blockOpened) {
            stack.back()->EditParts().blockOpened = 1;
            stack.back()->EditParts().openBracePosition = at;
        } else {
            ++stack.back()->EditParts().bracesOpened;
        }
        break;
    case ScriptItem::MarkCloseBrace:
        if (stack.empty()) {
            if (tree_.bareBraces > 0)
                --tree_.bareBraces;
            else if (tree_.function)
                tree_.function = nullptr;
            else
                return FailTree(CalcErrorList::kErrorExtraBrace, r.line);
            break;
        }
        {
            ScriptItem* topItem = stack.back();
            if (!topItem->Parts().blockOpened) return FailTree(CalcErrorList::kErrorBlockEmpty, topItem->line);
            ScriptKeywordParts* top = &topItem->EditParts();
            if (top->bracesOpened > top->bracesClosed) {
                ++top->bracesClosed;
            } else if (IsDo(topItem)) {
                top->doBlockClosed = 1;
                top->closeBracePosition = at;
            } else {
                top->closeBracePosition = at;
                stack.pop_back();
                PopUnbraced();
            }
        }
        break;
    case ScriptItem::MarkSemicolon: PopUnbraced(); break;
    default: break;
    }
    return true;
}

bool ScriptParser::BuildKeyword(PrevScriptItem& r, KeyWord key) {
    auto& stack = tree_.stack;
    if (key == KeyFunction) {
        if (!stack.empty() || tree_.function || tree_.bareBraces > 0)
            return FailTree(CalcErrorList::kErrorKeywordStatement, r.line, r.keyword->text);
        tree_.function = r.keyword->function;
        tree_.functionBodyPending = true;
        tree_.functionLine = r.line;
        tree_.bareBraces = 0;
        return true;
    }
    if (key == KeyWhile && !stack.empty() && IsDo(stack.back()) && stack.back()->Parts().doBlockClosed) {
        // The while that closes a do: its condition becomes the do's.
        ScriptItem* loop = stack.back();
        loop->EditParts().keywordFormulas = std::move(r.keyword->keywordFormulas);
        stack.pop_back();
        PopUnbraced();
        return true;
    }
    auto item = NewStatement(r);
    if (IsBlockKeyword(key)) {
        const void* list = stack.empty() ? static_cast<const void*>(&CurrentList())
                                         : static_cast<const void*>(&stack.back()->EditParts().children);
        if (key == KeyElse && !tree_.listsWithIf.count(list))
            return FailTree(CalcErrorList::kErrorElseWithoutIf, r.line);
        if (key == KeyIf || (key == KeyElse && item->Parts().keywords.size() > 1)) tree_.listsWithIf.insert(list);
        stack.push_back(Append(std::move(item)));
        return true;
    }
    Append(std::move(item));
    if (key == KeyBreak || key == KeyContinue || key == KeyReturn || key == KeyInclude) PopUnbraced();
    return true;
}

// What is still open when the text ends.
bool ScriptParser::FinishTree() {
    const auto& stack = tree_.stack;
    if (tree_.functionBodyPending) return Fail(CalcErrorList::kErrorFunctionNoBody, tree_.functionLine);
    if (!stack.empty() && IsDo(stack.back()) && stack.back()->Parts().doBlockClosed)
        return Fail(CalcErrorList::kErrorDoWithoutWhile, stack.back()->line);
    for (const ScriptItem* open : stack) {
        if (open->Parts().blockOpened) return Fail(CalcErrorList::kErrorMissingBrace, open->line);
    }
    if (!stack.empty()) return Fail(CalcErrorList::kErrorBlockEmpty, stack.back()->line);
    if (tree_.bareBraces > 0) return Fail(CalcErrorList::kErrorMissingBrace, tree_.bareBraceLine);
    if (tree_.function) return Fail(CalcErrorList::kErrorMissingBrace, tree_.functionLine);
    return true;
}

bool ScriptLibrary::Open(EvalEnvironment& env, const std::string& text, int32_t length, ScriptFile* file) {
    return Open(env, std::string(text), length, file);
}

bool ScriptLibrary::Open(EvalEnvironment& env, std::string&& text, int32_t length, ScriptFile* file) {
    (void)length;
    // While a file is parsed, an include of it would include itself.
    struct OpenFileMark {
        std::vector<std::string>* list = nullptr;
        ~OpenFileMark() {
            if (list) list->pop_back();
        }
    } mark;
    if (file) {
        openFiles_.push_back(CanonicalPath(file->name));
        mark.list = &openFiles_;
    }
    // What is found wrong while the file is read names it; the includer's
    // file is current again afterwards.
    CalcErrorList::SourceScope source(env.Errors(), file ? file->errorSource.get() : nullptr);
    ScriptParser parser(*this, env, file);
    return parser.Run(std::move(text));
}
