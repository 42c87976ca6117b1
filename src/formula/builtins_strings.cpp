// The string built-ins of the dispatcher: trimming (trim, ltrim, rtrim),
// the code of the first byte (asc), comparison (strcmp), length (strlen),
// search (strpos), reversal (strrev), tokens (strtok), case (strtolower,
// strtoupper) and substrings (substr).
//
// Texts are ANSI byte strings that carry their length (a zero byte, as a
// table cell can hold, is one byte among the others); lengths and
// positions count bytes. Apart from trim, ltrim, rtrim and asc, which want a text value,
// each works on the text form of its argument (a text copied, a number
// rendered). Every search and copy stays inside its text, whatever start
// or length a script passes. Searches cost the text's length plus the
// pattern's and give up at a stop of the run (foundation/textsearch.h).
#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formula/builtinregistry.h"
#include "formula/equationeval_internal.h"
#include "formula/equationitem.h"
#include "formula/evalenvironment.h"
#include "formula/executiontypes.h"
#include "formula/runendhooks.h"
#include "foundation/cxallocator.h"
#include "foundation/globfunctions.h"
#include "foundation/textsearch.h"
#include "numbers/numberissues.h"
#include "funclib/builtintable.h"

namespace {

using tv::builtins::NewInt;
using tv::builtins::VariableNameOf;

// The value an item holds (a single value or the first of a pair).
const XVariable* ValueOf(const XVariableItem* item) {
    if (!item) return nullptr;
    if (item->kind != XVariableItem::KindValue && item->kind != XVariableItem::KindPair) return nullptr;
    return item->value;
}

// The text form of a value: a text's every byte (zero bytes included), or
// XVariable::GetValue of another value; none for objects, matrices and
// the like. A text is read where it stands (view); another value's text
// form is made into made, which view then shows.
struct TextRead {
    std::string made;
    std::string_view view;
    // Makes the view the reader's own copy: needed before anything that
    // could change the value it was read from is evaluated.
    void Keep() {
        if (view.data() == made.data()) return;
        made.assign(view);
        view = made;
    }
};

bool ReadTextOf(const XVariable* v, TextRead& out) {
    if (!v || (v->kind == XVariable::KindString && !v->text)) return false;
    // A text is its own text form, read as it stands (GetValue's copy of it
    // would write a trace line, and give nothing while a stop is asked).
    if (v->kind == XVariable::KindString && !ExtSettingsInForce().OutputErrors && !NumberStopRequested()) {
        out.view = v->TextView();
        return true;
    }
    if (v->kind == XVariable::KindString) {
        // Traced or stopping: GetValue's rule (its trace line; nothing while
        // a stop is asked), every byte of the text.
        char* text = nullptr;
        v->GetValue(&text);
        if (!text) return false;
        delete[] text;
        out.made.assign(v->TextView());
    } else {
        char* text = nullptr;
        v->GetValue(&text);
        if (!text) return false;
        out.made.assign(text);
        delete[] text;
    }
    out.view = out.made;
    return true;
}

std::optional<std::string> TextOf(const XVariable* v) {
    TextRead read;
    if (!ReadTextOf(v, read)) return std::nullopt;
    return std::string(read.view);
}
// The text form of an argument (of its value).
std::optional<std::string> TextForm(const XVariableItem* item) { return TextOf(ValueOf(item)); }
bool ReadTextForm(const XVariableItem* item, TextRead& out) { return ReadTextOf(ValueOf(item), out); }

// The text of a text value (one that holds a buffer), else null.
const XVariable* TextValueOf(const XVariableItem* item) {
    const XVariable* v = ValueOf(item);
    return v && v->kind == XVariable::KindString && v->text ? v : nullptr;
}

// Whether the argument at the call's cursor is read without effects on any
// value: a lone constant or variable name (a group of one element written
// without a sign), as PeekArgument reads where it stands.
bool QuietArgument(const BuiltinCall& call) {
    const EquationElementItem* element = call.CurrentElement();
    if (!element || element->kind != EquationElementItem::KindGroup || element->negatedName) return false;
    const EquationBlock* group = element->block.OfCallOrGroup();
    if (!group || group->Count() != 1) return false;
    const EquationElementItem* only = (*group->elements)[0];
    return !only->negatedName &&
           (only->kind == EquationElementItem::KindConstant || only->kind == EquationElementItem::KindVariable);
}

// Whether every argument from the call's cursor on is quiet (QuietArgument).
// The call's arguments are looked at once, from the last one back, for
// the first from which all are quiet (their written form never changes).
bool RestQuiet(BuiltinCall& call) {
    if (call.quietFrom < 0) {
        const size_t at = call.cursor;
        int32_t from = call.argCount;
        for (; from > 0; --from) {
            call.cursor = static_cast<size_t>(from - 1);
            if (!QuietArgument(call)) break;
        }
        call.cursor = at;
        call.quietFrom = from;
    }
    return call.cursor >= static_cast<size_t>(call.quietFrom);
}

// A text argument peeked at the cursor, kept as its reader's own copy when
// a later argument could change the value it stands in.
bool PeekText(BuiltinCall& call, int slot, TextRead& out) {
    if (!ReadTextForm(call.PeekArgument(slot), out)) return false;
    // A fetched argument is the call's own; one read where it is stored
    // could be changed by a later argument.
    if (!call.argItems[slot] && !RestQuiet(call)) out.Keep();
    return true;
}

// A count of a number without its fraction; at the end of the int64 range
// beyond it, far outside any text.
int64_t WholeCount(const XNumber& number) {
    // (A machine int of subtype int is its own count, exactly as its double.)
    if (number.type == XNumber::TypeInt && number.subtype == XNumber::SubInt) return number.intValue;
    const double v = std::trunc(number.GetDouble());
    if (std::isnan(v)) return 0;
    if (v >= 0x1p63) return INT64_MAX;
    if (v <= -0x1p63) return INT64_MIN;
    return static_cast<int64_t>(v);
}

// A start or length of substr. A number is read as its value, without its
// fraction (its printed text may be in exponent form, "1E+10"); a text is
// read as tonumber reads it ("1e3" is 1000, "2.7" is 2, a text without a
// number 0); any other value by its text form, the same way. None when the
// value has no text form.
std::optional<int64_t> CountOf(const XVariableItem* item) {
    if (const XNumber* number = BuiltinCall::NumberOf(item)) return WholeCount(*number);
    const XVariable* value = ValueOf(item);
    std::optional<std::string> text;
    // A text's number ends at a zero byte, as at any byte that is no digit.
    const char* digits = value && value->kind == XVariable::KindString ? value->text : nullptr;
    if (!digits) {
        text = TextForm(item);
        if (!text) return std::nullopt;
        digits = text->c_str();
    }
    XNumber read;
    read = digits;
    return WholeCount(read);
}

// A search of a short pattern through a short text is made directly: it
// costs at most their product, which these bounds keep far below a moment
// (no stop needs to reach it), and it prepares no tables.
constexpr size_t kDirectSearchText = size_t{1} << 16;
constexpr size_t kDirectSearchPattern = 8;
bool DirectSearch(size_t textBytes, size_t patternBytes) {
    return textBytes <= kDirectSearchText && patternBytes <= kDirectSearchPattern;
}

// A stop of the run gives a long search up.
tv::text::StopCheck RunStop(BuiltinCall& call) {
    return [&env = call.env] { return env.StopRequested(); };
}

// The next token of text from position: the bytes up to the first
// occurrence of the separator, or when it does not occur of its longest
// end piece that does (the separator without its first byte, then without
// its first two, ...), or up to the end. The position moves past the token
// and the whole piece of the separator that ended it (so a separator of
// several bytes never leaves its tail to begin the next token), and never
// beyond the end of the text. None at or past the end, and when a stop
// gave the search up (the position then stays).
std::optional<std::string> NextToken(std::string_view text, std::string_view separator, uint32_t& position,
                                     const tv::text::StopCheck& stop) {
    if (position >= text.size()) return std::nullopt;
    tv::text::SearchResult r;
    if (!separator.empty()) {
        tv::text::PatternSearcher whole;
        if (!whole.Prepare(separator, stop)) return std::nullopt;
        r = whole.Find(text, position, stop);
        if (!r.stopped && r.at == std::string_view::npos) r = tv::text::FindLongestEnd(text, position, separator, stop);
        if (r.stopped) return std::nullopt;
    }
    if (r.at == std::string_view::npos) {
        r.at = text.size();
        r.length = 0;
    }
    std::string token(text.substr(position, r.at - position));
    position = static_cast<uint32_t>(r.at + r.length);
    return token;
}

// What one walk of strtok over a stored text has learnt, kept for its next
// call: the separator's prepared search; from where on the whole separator
// is known not to occur, and the text's length once read to its end; and
// from there on the last start of each of the separator's end pieces, with
// the longest piece still ahead. With it each call reads only its token and
// the piece that ends it, also where the whole separator no longer occurs
// (every call would read the rest of the text again otherwise). The walk
// belongs to the variable whose textWalk holds its id: a copy, a new text
// or a copied position drops the id (numbers/xvariable.h), and ids are
// never given twice, so it is never applied to another text.
struct TextWalk {
    uint32_t id = 0;
    const XVariable* variable = nullptr;
    const char* text = nullptr;
    std::string separator;
    tv::text::PatternSearcher whole;
    size_t wholeAbsentFrom = std::string_view::npos;
    size_t length = std::string_view::npos;
    size_t piecesFrom = std::string_view::npos;
    std::vector<size_t> lastStart;  // by piece length, from piecesFrom on
    size_t level = 0;               // the longest piece that may still be ahead
    tv::text::PatternSearcher piece;
    size_t pieceLevel = 0;          // the piece `piece` searches for
};

// The one walk kept (the last one made by any thread), under its mutex. A
// call that finds it taken makes a walk of its own for that call. The walk
// is dropped at the end of every run (its blocks belong to the run's
// memory), and a walk with a separator longer than kKeptSeparator is not
// kept at all (its tables grow with the separator).
constexpr size_t kKeptSeparator = size_t{1} << 16;
std::mutex g_walkMutex;
std::atomic<uint32_t> g_lastWalkId{0};

TextWalk& KeptWalk() {
    static TextWalk* walk = [] {
        RuntimeHeapScope runtime;  // the holder outlives every run's heap
        return new TextWalk();
    }();
    return *walk;
}

void DropKeptWalk() {
    std::lock_guard<std::mutex> lock(g_walkMutex);
    KeptWalk() = TextWalk();
}

// Makes w the walk of stored's text with this separator, unless it is that
// already. False when a stop came first.
bool WalkOf(TextWalk& w, XVariable& stored, const std::string& separator, const tv::text::StopCheck& stop) {
    if (stored.textWalk != 0 && w.id == stored.textWalk && w.variable == &stored && w.text == stored.text &&
        w.separator == separator)
        return true;
    w = TextWalk();
    if (!w.whole.Prepare(separator, stop)) return false;
    uint32_t id = ++g_lastWalkId;
    if (id == 0) id = ++g_lastWalkId;
    w.id = id;
    w.variable = &stored;
    w.text = stored.text;
    w.separator = separator;
    stored.textWalk = id;
    return true;
}

// strtok's next token of a stored text variable (the rule of NextToken),
// read where it is stored; its position moves on in place. None at the end
// and when a stop gave the search up (the position then stays).
std::optional<std::string> WalkStored(XVariable& stored, const std::string& separator, TextWalk& walk,
                                      const tv::text::StopCheck& stop) {
    const char* text = stored.text;
    // A kept position lies inside its text (numbers/xvariable.h); every
    // byte of the text is walked, zero bytes included.
    const std::string_view all(text, stored.textLength);
    size_t position = static_cast<uint32_t>(stored.textCompanion);
    if (position >= all.size()) return std::nullopt;
    if (separator.empty()) {
        stored.textCompanion = static_cast<int32_t>(all.size());
        return std::string(all.substr(position));
    }
    if (!WalkOf(walk, stored, separator, stop)) return std::nullopt;
    TextWalk* w = &walk;
    size_t end = 0, matched = 0;
    if (w->wholeAbsentFrom == std::string_view::npos || position < w->wholeAbsentFrom) {
        const tv::text::SearchResult r = w->whole.Find(all, position, stop);
        if (r.stopped) return std::nullopt;
        if (r.at != std::string_view::npos) {
            end = r.at;
            matched = r.length;
        } else {
            w->wholeAbsentFrom = position;
            w->length = all.size();
        }
    }
    if (matched == 0) {
        if (w->piecesFrom == std::string_view::npos || position < w->piecesFrom) {
            if (!tv::text::LastEndStarts(all, position, separator, w->lastStart, stop)) return std::nullopt;
            w->piecesFrom = position;
            w->level = separator.size() - 1;
        }
        // The longest end piece that starts at or after the position (the
        // whole separator does not).
        while (w->level > 0 &&
               (w->lastStart[w->level] == std::string_view::npos || w->lastStart[w->level] < position))
            --w->level;
        if (w->level == 0) {
            end = w->length;
        } else {
            if (w->pieceLevel != w->level) {
                w->pieceLevel = 0;
                if (!w->piece.Prepare(std::string_view(separator).substr(separator.size() - w->level), stop))
                    return std::nullopt;
                w->pieceLevel = w->level;
            }
            const tv::text::SearchResult r = w->piece.Find(all, position, stop);
            if (r.stopped) return std::nullopt;
            end = r.at;
            matched = r.length;
        }
    }
    std::string token(text + position, end - position);
    stored.textCompanion = static_cast<int32_t>(end + matched);
    return token;
}

// The argument element itself, through groups of one element (whose
// value is that element's value).
const EquationElementItem* Unwrapped(const EquationElementItem* e) {
    while (e && !e->negatedName && e->kind == EquationElementItem::KindGroup) {
        const EquationBlock* group = e->block.OfCallOrGroup();
        if (!group || group->Count() != 1) break;
        e = (*group->elements)[0];
    }
    return e;
}

// The variable element an argument element reads when it is a plain
// variable name (no sign, no indexes); else null.
const EquationElementItem* PlainVariableElement(const EquationElementItem* e) {
    e = Unwrapped(e);
    return e && e->kind == EquationElementItem::KindVariable && e->name && !e->negatedName ? e : nullptr;
}

// The same for a cell of an array or matrix variable (a[i], m[i][j]).
const EquationElementItem* CellElement(const EquationElementItem* e) {
    e = Unwrapped(e);
    return e && e->kind == EquationElementItem::KindArrayElement && e->name && !e->negatedName ? e : nullptr;
}

// The table a store under a name reaches from where the evaluation stands:
// the top frame's, else the run's top level (the fixed table is never
// written; a value found there is stored as a copy elsewhere).
bool IsHomeTable(BuiltinCall& call, const VariableList* table) {
    if (!table || table == call.env.Fixed()) return false;
    if (FunctionFrame* frame = call.env.TopFrame()) return table == &frame->parameters || table == &frame->locals;
    return table == call.env.GlobalsIfMade();
}

// The value of a stored item that strtok walks where it is (a value, or
// the first of a pair), else null.
XVariable* WalkedValue(XVariableItem* item) {
    if (!item || (item->kind != XVariableItem::KindValue && item->kind != XVariableItem::KindPair)) return nullptr;
    return item->value;
}

// The end of the text: the empty text, as two separators in a row give.
void SetNoToken(BuiltinCall& call) { call.SetText(std::string()); }

// ---------------------------------------------------------------------------
// Handlers.

template <std::string (*Trim)(std::string_view)>
void TrimBuiltin(BuiltinCall& call) {
    if (call.argCount != 1) return;
    const XVariable* text = TextValueOf(call.FetchArgument(0));
    if (text) call.SetText(Trim(text->TextView()));
}

void Asc(BuiltinCall& call) {
    if (call.argCount != 1) return;
    const XVariable* text = TextValueOf(call.FetchArgument(0));
    call.SetNumber(NewInt(text ? static_cast<int32_t>(static_cast<signed char>(text->text[0])) : 0));
}

void StrCmp(BuiltinCall& call) {
    if (call.argCount != 2) return;
    TextRead a, b;
    const bool hasA = PeekText(call, 0, a);
    const bool hasB = PeekText(call, 1, b);
    int32_t order = 0;
    if (hasA && hasB) {
        // Byte by byte as unsigned bytes, as strcmp orders, over every byte.
        const int c = a.view.compare(b.view);
        order = c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    call.SetInt(order);
}

void StrLen(BuiltinCall& call) {
    if (call.argCount != 1) return;
    TextRead text;
    const bool has = ReadTextForm(call.PeekArgument(0), text);
    call.SetInt(has ? static_cast<int32_t>(std::min<size_t>(text.view.size(), INT32_MAX)) : 0);
}

void StrPos(BuiltinCall& call) {
    if (call.argCount != 3) return;
    TextRead text, pattern;
    const bool hasText = PeekText(call, 0, text);
    const bool hasPattern = PeekText(call, 1, pattern);
    // (NumberOf changes only a date-time, which PeekArgument never reads in place.)
    const XNumber* startNumber = BuiltinCall::NumberOf(call.PeekArgument(2));
    uint32_t index = 0;
    if (startNumber && hasText && hasPattern) {
        int32_t start = 0;
        startNumber->ToInt(&start);
        // A start outside the text finds nothing.
        if (start >= 0 && static_cast<size_t>(start) <= text.view.size()) {
            if (DirectSearch(text.view.size() - static_cast<size_t>(start), pattern.view.size())) {
                const size_t at = text.view.find(pattern.view, static_cast<size_t>(start));
                if (at != std::string_view::npos) index = static_cast<uint32_t>(at - static_cast<size_t>(start));
            } else {
                const tv::text::StopCheck stop = RunStop(call);
                tv::text::PatternSearcher searcher;
                if (searcher.Prepare(pattern.view, stop)) {
                    const tv::text::SearchResult r = searcher.Find(text.view, static_cast<size_t>(start), stop);
                    if (!r.stopped && r.at != std::string_view::npos)
                        index = static_cast<uint32_t>(r.at - static_cast<size_t>(start));
                }
            }
        }
    }
    call.SetUInt(index);
}

void StrRev(BuiltinCall& call) {
    if (call.argCount != 1) return;
    auto text = TextForm(call.FetchArgument(0));
    if (!text) {
        call.SetNumber(new XNumber());
        return;
    }
    std::reverse(text->begin(), text->end());
    call.SetText(std::move(*text));
}

template <bool Upper>
void ChangeCase(BuiltinCall& call) {
    if (call.argCount != 1) return;
    auto text = TextForm(call.FetchArgument(0));
    if (!text) {
        call.SetNumber(new XNumber());
        return;
    }
    // Letters of the C locale only: bytes of other code-page letters stay.
    for (char& c : *text) {
        if (Upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (!Upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    call.SetText(std::move(*text));
}

// The next token of a stored value, walked where it is stored: a text is
// read only as far as its token (WalkStored); another value (a number) by
// its text form. The position moves on in place, which is what storing an
// evaluated copy back would leave. None when the value has no text form.
std::optional<std::optional<std::string>> WalkInPlace(XVariable& value, const std::string& separator,
                                                      const tv::text::StopCheck& stop) {
    if (value.kind == XVariable::KindString && value.text) {
        std::unique_lock<std::mutex> lock(g_walkMutex, std::try_to_lock);
        TextWalk own;
        TextWalk& walk = lock.owns_lock() ? KeptWalk() : own;
        std::optional<std::string> token = WalkStored(value, separator, walk, stop);
        if (separator.size() > kKeptSeparator) walk = TextWalk();
        return token;
    }
    const auto text = TextOf(&value);
    if (!text) return std::nullopt;
    uint32_t position = static_cast<uint32_t>(value.textCompanion);
    std::optional<std::string> token = NextToken(*text, separator, position, stop);
    value.textCompanion = static_cast<int32_t>(position);
    return token;
}

// The next token of an evaluated copy of the first argument (holder), whose
// position then goes back with the copy: stored under the name of the
// variable written in the first argument, or into its cell. None when the
// value has no text form.
std::optional<std::optional<std::string>> WalkCopy(BuiltinCall& call, XVariableItem* holder,
                                                   const std::string& separator, const EquationElementItem* first,
                                                   const EquationElementItem* cell,
                                                   const tv::script::CellIndexes& at) {
    const auto text = TextForm(holder);
    if (!text) return std::nullopt;
    XVariable* value = holder->value;
    uint32_t position = static_cast<uint32_t>(value->textCompanion);
    std::optional<std::string> token = NextToken(*text, separator, position, RunStop(call));
    value->textCompanion = static_cast<int32_t>(position);
    if (cell)
        tv::script::StoreCell(call.env, call.formula, *cell, *holder, &at);
    else if (const char* name = VariableNameOf(first))
        EquationItem::SetVariable(call.env, name, *holder);
    return token;
}

// strtok(first, separator): the walk belongs to the text, wherever it is
// held. A variable or a cell of an array or matrix keeps the position of
// its walk; a text that an expression makes is a new text at every call,
// walked from its start. Each call reads the first argument once (a
// cell's indexes are evaluated once) and the separator once, whatever
// expression gives it; a text held in a variable or cell is read where it
// is stored, only as far as its token, so a walk through a text is linear
// in its length in every form.
void StrTok(BuiltinCall& call) {
    if (call.argCount != 2) return;
    call.cursor = 0;
    const EquationElementItem* first = call.CurrentElement();
    auto finish = [&call](const std::optional<std::optional<std::string>>& token) {
        if (!token)
            call.SetNumber(new XNumber());
        else if (*token)
            call.SetText(**token);
        else
            SetNoToken(call);
    };
    const EquationElementItem* cell = CellElement(first);
    tv::script::CellIndexes at;
    // While the evaluation is traced, or the stack nearly full (where an
    // evaluation gives no value), the first argument is evaluated as any
    // argument is, before the separator.
    if (tv::script::TraceOn() || tv::script::StackExhausted()) {
        std::unique_ptr<XVariableItem> cellValue;
        XVariableItem* holder = nullptr;
        if (cell) {
            tv::script::EvalScope scope(call.env, call.formula, false);
            cellValue = tv::script::RawElementValue(call.env, call.formula, *cell, &at);
            holder = cellValue.get();
            call.cursor = 1;
        } else {
            holder = call.FetchArgument(0);
        }
        const auto separator = TextForm(call.FetchArgument(1));
        if (!separator) return finish(std::nullopt);
        return finish(WalkCopy(call, holder, *separator, first, cell, at));
    }

    // The first argument's own evaluation has no effect but a cell's
    // indexes: they come first; then the separator, which may change the
    // variable, before the variable is looked at.
    const EquationElementItem* variable = PlainVariableElement(first);
    if (cell) at = tv::script::EvaluateCellIndexes(call.env, call.formula, *cell);
    call.cursor = 1;
    const auto separator = TextForm(call.FetchArgument(1));
    const tv::text::StopCheck stop = RunStop(call);
    if (cell) {
        XVariableItem* stored = nullptr;
        VariableList* table = nullptr;
        if (tv::script::FindStoredCell(call.env, call.formula, *cell, at, &stored, &table) !=
            tv::script::CellLookup::Cell)
            return finish(std::nullopt);
        if (!separator) return finish(std::nullopt);
        if (XVariable* value = WalkedValue(stored); value && IsHomeTable(call, table))
            return finish(WalkInPlace(*value, *separator, stop));
        XVariableItem copy(*stored);
        return finish(WalkCopy(call, &copy, *separator, first, cell, at));
    }
    if (variable) {
        const char* name = variable->name->c_str();
        VariableList* table = nullptr;
        XVariableItem* stored =
            tv::script::IsBuiltinValueName(name) ? nullptr : tv::script::StoredVariable(call.env, name, &table);
        XVariable* value = stored && stored->kind == XVariableItem::KindValue ? stored->value : nullptr;
        if (value && IsHomeTable(call, table) && (!value->name || std::strcmp(value->name, name) == 0)) {
            if (!separator) return finish(std::nullopt);
            return finish(WalkInPlace(*value, *separator, stop));
        }
    }
    // Anything else (an expression, a constant, a name no table of this
    // level holds): its value, evaluated now.
    call.cursor = 0;
    XVariableItem* holder = call.FetchArgument(0);
    if (!separator) return finish(std::nullopt);
    return finish(WalkCopy(call, holder, *separator, first, nullptr, at));
}

void SubStr(BuiltinCall& call) {
    if (call.argCount != 3) return;
    TextRead text;
    const bool hasText = PeekText(call, 0, text);
    const std::optional<int64_t> start = CountOf(call.PeekArgument(1));
    if (!hasText || !start) {
        call.FetchArgument(2);
        return;
    }
    const int64_t length = CountOf(call.PeekArgument(2)).value_or(0);
    // Only the bytes that lie inside the text are copied: a start outside
    // it gives the empty text, a length past its end the rest of it.
    std::string_view part;
    if (*start >= 0 && static_cast<uint64_t>(*start) < text.view.size() && length > 0)
        part = text.view.substr(static_cast<size_t>(*start), static_cast<size_t>(std::min<uint64_t>(
                                                                    static_cast<uint64_t>(length), text.view.size())));
    // (The text read is the call's own or a variable's: never the buffer
    // the result is written into.)
    char* out = call.TextResult(part.size());
    if (!part.empty()) std::memcpy(out, part.data(), part.size());
}

}  // namespace

void RegisterStringBuiltins() {
    AddRunEndHook("strtok walks", &DropKeptWalk);
    RegisterBuiltins({
        {"trim", &TrimBuiltin<TrimText>},
        {"ltrim", &TrimBuiltin<TrimLeft>},
        {"rtrim", &TrimBuiltin<TrimRight>},
        {"asc", &Asc},
        {"strcmp", &StrCmp},
        {"strlen", &StrLen},
        {"strpos", &StrPos},
        {"strrev", &StrRev},
        {"strtok", &StrTok},
        {"strtolower", &ChangeCase<false>},
        {"strtoupper", &ChangeCase<true>},
        {"substr", &SubStr},
    });
}
