// Formula tokenizer and loader: text -> tokens -> element list, with the
// checks of called names, argument counts and constant powers.
//
// Words have no length limit. A word in exponent form (1e5, 2.5E-3) keeps
// the sign of its exponent and loads as a number.
#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "formula/calcexpression.h"
#include "formula/equationeval_internal.h"
#include "formula/equationitem.h"
#include "formula/evalenvironment.h"
#include "foundation/globfunctions.h"
#include "foundation/sysinfo.h"
#include "digits/kernelhooks.h"
#include "funclib/builtintable.h"
#include "funclib/xfunclib.h"
#include "numbers/numberissues.h"
#include "platform/codepage.h"
#include "platform/messaging.h"
#include "settings/langwindow.h"
#include "settings/optionscontainer.h"

// A formula keeps the code of its load's error in 6 bits: the codes a load
// gives are 1 to kErrorNesting.
static_assert(CalcErrorList::kErrorNesting < (1 << 6));

namespace {

std::atomic<FormulaDebugWriter> g_debugWriter{nullptr};

void DebugOut(const std::string& text) {
    if (FormulaDebugWriter w = g_debugWriter.load()) w(text);
}

bool IsDelimiter(char c) { return std::strchr(",()[]{}+-*/%^=><!&|\"", c) != nullptr && c != '\0'; }

bool IsDigitChar(char c) { return c >= '0' && c <= '9'; }

// digits [. digits] e|E  (a mantissa waiting for its exponent's sign)
bool IsMantissaWithE(std::string_view w) {
    if (w.size() < 2 || (w.back() != 'e' && w.back() != 'E')) return false;
    bool digit = false, point = false;
    for (size_t i = 0; i + 1 < w.size(); ++i) {
        if (IsDigitChar(w[i]))
            digit = true;
        else if (w[i] == '.' && !point)
            point = true;
        else
            return false;
    }
    return digit;
}

// digits [. digits] e|E [+|-] digits
bool IsExponentNumber(std::string_view w) {
    size_t e = w.find_first_of("eE");
    if (e == std::string::npos || e == 0) return false;
    if (!IsMantissaWithE(w.substr(0, e + 1))) return false;
    size_t i = e + 1;
    if (i < w.size() && (w[i] == '+' || w[i] == '-')) ++i;
    if (i >= w.size()) return false;
    for (; i < w.size(); ++i)
        if (!IsDigitChar(w[i])) return false;
    return true;
}

bool HasHighCharacter(std::string_view t) {
    for (unsigned char c : t)
        if (c >= 0x80) return true;
    return false;
}

int32_t BracketType(std::string_view t, bool& opening) {
    static const char* kOpen = "([{";
    static const char* kClose = ")]}";
    if (t.size() != 1) return -1;
    if (const char* p = std::strchr(kOpen, t[0]); p && *p) {
        opening = true;
        return static_cast<int32_t>(p - kOpen);
    }
    if (const char* p = std::strchr(kClose, t[0]); p && *p) {
        opening = false;
        return static_cast<int32_t>(p - kClose);
    }
    return -1;
}

std::unique_ptr<EquationElementItem> MakeConstant(XVariable* v) {
    auto e = std::make_unique<EquationElementItem>();
    e->kind = EquationElementItem::KindConstant;
    e->value = std::make_unique<XVariableItem>();
    e->value->SetValue(v);
    return e;
}

// A number constant is held as its number alone (see EquationElementItem).
std::unique_ptr<EquationElementItem> MakeNumber(std::string_view text, bool negate) {
    std::string t = negate ? "-" : "";
    t += text;
    XNumber n;
    n = t.c_str();
    auto e = std::make_unique<EquationElementItem>();
    e->kind = EquationElementItem::KindConstant;
    if (const XNumber* shared = SharedSmallInt(n)) {
        e->value.SetSharedNumber(shared);
        return e;
    }
    auto number = std::make_unique<XNumber>();
    *number = n;
    e->value.SetNumber(std::move(number));
    return e;
}

// A piece of formula text short enough for an error line.
std::string Excerpt(std::string_view text) {
    constexpr size_t kMax = 120;
    if (text.size() <= kMax) return std::string(text);
    return std::string(text.substr(0, kMax)) + "...";
}

bool IsPrefixCode(int32_t code) {
    return code == OpMinus || code == OpPlus || code == OpNot || code == OpIncrement || code == OpDecrement;
}

// The operators the evaluator applies between two operands ("^" included,
// which it takes with the operands).
bool IsBinaryCode(int32_t code) {
    switch (code) {
    case OpMultiply:
    case OpDivide:
    case OpModulo:
    case OpPlus:
    case OpMinus:
    case OpLess:
    case OpGreater:
    case OpLessEqual:
    case OpGreaterEqual:
    case OpEqual:
    case OpNotEqual:
    case OpBitAnd:
    case OpBitOr:
    case OpAnd:
    case OpOr:
    case OpAssign:
    case OpAddAssign:
    case OpSubAssign:
    case OpMulAssign:
    case OpDivAssign:
    case OpPowAssign:
    case OpComma:
    case OpUnused16:
    case OpQuote:
    case OpDollar:
    case OpPower: return true;
    default: return false;
    }
}

// Checks that an element list reads as the evaluator reads it: operands
// with prefix signs, postfix ++ and --, joined by binary operators. Returns
// the position of the first element out of place (the list's size when an
// operand is missing at its end), or npos when the list reads. "++" or "--"
// between two operands is a binary sign, as in the evaluator.
size_t SyntaxErrorAt(const ElementArray& list, bool& missingOperand) {
    const size_t n = list.size();
    if (n == 0) return std::string::npos;
    auto code = [&](size_t i) { return i < n ? EquationItem::GetOperatorCode(*list[i]) : 0; };
    auto isOperand = [&](size_t i) { return i < n && list[i]->kind != EquationElementItem::KindOperator; };
    auto doubled = [&](size_t i) {
        const int32_t c = code(i);
        return (c == OpIncrement || c == OpDecrement) && isOperand(i + 1);
    };
    // A formula definition "&name = ..." begins with its "&".
    size_t i = code(0) == OpBitAnd ? 1 : 0;
    bool expectOperand = true;
    while (true) {
        if (expectOperand) {
            while (i < n && IsPrefixCode(code(i))) ++i;
            if (!isOperand(i)) {
                missingOperand = true;
                return i;
            }
            ++i;
            while ((code(i) == OpIncrement || code(i) == OpDecrement) && !doubled(i)) ++i;
            expectOperand = false;
            continue;
        }
        if (i >= n) return std::string::npos;
        if (doubled(i) || IsBinaryCode(code(i))) {
            ++i;
            expectOperand = true;
            continue;
        }
        missingOperand = false;
        return i;
    }
}

// Decimal digit count of a machine integer value.
int64_t DecimalDigits(int64_t v) {
    std::string s = std::to_string(v < 0 ? -v : v);
    return static_cast<int64_t>(s.size());
}

}  // namespace

void SetFormulaDebugWriter(FormulaDebugWriter writer) { g_debugWriter.store(writer); }


void EquationItem::Tokenize(std::string_view text, FormulaTokens& tokens) {
    tokens.Reserve(text.size());
    std::string word;
    auto flush = [&] {
        if (!word.empty()) tokens.Add(word);
        word.clear();
    };
    const size_t n = text.size();
    for (size_t i = 0; i < n; ++i) {
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == '\r') continue;
        if (c == '"') {
            // A string continues the word being collected.
            word += c;
            ++i;
            while (i < n && text[i] != '"') {
                if (text[i] == '\\' && i + 1 < n) {
                    word += text[i++];
                    word += text[i++];
                    while (i < n && IsDigitChar(text[i])) word += text[i++];
                    continue;
                }
                word += text[i++];
            }
            if (i < n) word += '"';
            continue;
        }
        if ((c == '+' || c == '-') && IsMantissaWithE(word) && i + 1 < n && IsDigitChar(text[i + 1])) {
            word += c;
            continue;
        }
        if (!IsDelimiter(c)) {
            word += c;
            continue;
        }
        flush();
        const char next = i + 1 < n ? text[i + 1] : '\0';
        std::string token(1, c);
        if (std::strchr("(){}[],", c)) {
            // a token of its own
        } else if (std::strchr("!%*/<=>^", c) && next == '=') {
            token += next;
            ++i;
        } else if ((c == '&' || c == '|') && next == c) {
            token += next;
            ++i;
        } else if ((c == '+' || c == '-') && (next == '=' || next == c)) {
            token += next;
            ++i;
        }
        tokens.Add(token);
    }
    flush();
    tokens.Trim();
    if (g_debugWriter.load()) {
        std::string line;
        for (size_t i = 0; i < tokens.size(); ++i) {
            line += tokens[i];
            line += '@';
        }
        line += "\r\n";
        DebugOut(line);
    }
}

bool EquationItem::Tokenize(const std::string& text, std::vector<std::string>& tokens) {
    FormulaTokens list;
    Tokenize(text, list);
    for (size_t i = 0; i < list.size(); ++i) tokens.emplace_back(list[i]);
    return true;
}

void FormulaTokens::Reserve(size_t textSize) {
    chars_.reserve(std::min(2 * textSize, kMaxCharacters));
    starts_.reserve(textSize);
}

void FormulaTokens::Add(std::string_view token) {
    if (chars_.size() + token.size() + 1 > kMaxCharacters) throw std::length_error("formula text too long");
    starts_.push_back(static_cast<uint32_t>(chars_.size()));
    chars_ += token;
    chars_ += '\0';
}

void FormulaTokens::Trim() {
    chars_.shrink_to_fit();
    starts_.shrink_to_fit();
}

bool EquationItem::IsBuiltinName(const std::string& name) {
    if (!IsIdentifier(name.c_str())) return false;
    for (const char* b : BuiltinNameList())
        if (name == b) return true;
    return false;
}

struct EquationItem::LoadState {
    EvalEnvironment* env = nullptr;
    // For every bracket token the position of its partner (kNoPartner for
    // the other tokens), so that a group is found without scanning what it
    // holds again; empty while the formula has no brackets. 32 bits a
    // token: a formula's tokens are fewer than its characters
    // (FormulaTokens::kMaxCharacters).
    std::vector<uint32_t> match;
    static constexpr uint32_t kNoPartner = UINT32_MAX;
    bool failedByErrors = false;  // an argument-count error of this load
};

namespace {
// The load under way on this thread and its formula: a formula keeps no
// pointer to the state of its load, which lives only while it loads.
struct ActiveLoad {
    const EquationItem* formula = nullptr;
    EquationItem::LoadState* state = nullptr;
};
thread_local ActiveLoad t_activeLoad;
}  // namespace

EquationItem::LoadState* EquationItem::CurrentLoad() const {
    return t_activeLoad.formula == this ? t_activeLoad.state : nullptr;
}

FunctionFrame* EquationItem::LookUpScriptFunction(const std::string& name) const {
    const LoadState* load = CurrentLoad();
    ScriptCalls* calls = load && load->env ? load->env->Calls() : nullptr;
    return calls ? calls->FindFunction(name, IncludedFile()) : nullptr;
}

bool EquationItem::IsFunctionName(const std::string& name) const {
    return IsBuiltinName(name) || LookUpScriptFunction(name) != nullptr;
}

bool EquationItem::CheckArgumentCount(const std::string& name, int32_t count) const {
    if (IsBuiltinName(name)) {
        const FuncInfo* info = FindBuiltinDescriptor(name);
        return info && info->Accepts(count);
    }
    if (FunctionFrame* f = LookUpScriptFunction(name)) return f->parameters.Count() == count;
    return false;
}

bool EquationItem::CheckCall(const std::string& name, int32_t builtinId, int32_t count) {
    LoadState* load = CurrentLoad();
    CalcErrorList* errors = load && load->env ? &load->env->Errors() : nullptr;
    // A wrong count is one error: a built-in's names the built-in and the
    // count; a script function's (or a name that is neither) says it in
    // the words of a call that does not match.
    bool countReported = false;
    if (builtinId > 0) {
        // Every start-up of the library appends a set of descriptors; like every
        // other lookup, only the first one of an id counts.
        for (const FuncInfo* info : BuiltinDescriptors()) {
            if (!info || info->id != builtinId) continue;
            if (!info->Accepts(count)) {
                if (errors)
                    errors->AddError(CalcErrorList::kErrorArgumentCount, name.c_str(), line, std::nullopt, count);
                if (load) load->failedByErrors = true;
                countReported = true;
            }
            break;
        }
    }
    if (!countReported && !CheckArgumentCount(name, count)) {
        std::string owner;
        if (activeFunction && activeFunction->name) owner = *activeFunction->name;
        if (errors)
            errors->AddError(CalcErrorList::kErrorBrackets, owner.empty() ? nullptr : owner.c_str(), line, std::nullopt,
                             0);
        if (load) load->failedByErrors = true;
    }
    // Only errors of this load refuse it: an error earlier in the run does
    // not make every later formula with a call fail.
    return !(load && load->failedByErrors);
}

std::unique_ptr<std::vector<std::unique_ptr<EquationElementItem>>> EquationItem::ParseGroup(
    const FormulaTokens& tokens, int32_t type, int32_t& closedParts, size_t& pos, size_t last) {
    auto parts = std::make_unique<std::vector<std::unique_ptr<EquationElementItem>>>();
    closedParts = 0;
    const size_t end = std::min(last, tokens.size());
    const LoadState* load = CurrentLoad();
    const size_t close = load && pos < load->match.size() && load->match[pos] != LoadState::kNoPartner
                             ? load->match[pos]
                             : std::string::npos;
    if (close == std::string::npos || close >= end) {
        SetError(CalcErrorList::kErrorBrackets);
        return nullptr;
    }
    size_t partStart = pos + 1;
    for (size_t i = pos + 1; i <= close; ++i) {
        // A nested group is passed over whole: every token is looked at
        // once per level that holds it, not once per level above it.
        if (i < close && load->match[i] != LoadState::kNoPartner && load->match[i] > i) {
            i = load->match[i];
            continue;
        }
        const bool closes = i == close;
        const bool splits = !closes && type != 1 && tokens[i] == ",";
        if (!closes && !splits) continue;
        if (partStart == i) {
            if (closes && parts->empty()) {  // empty brackets
                pos = i;
                return parts;
            }
            std::string group;
            for (size_t k = pos; k <= close && group.size() < 200; ++k) group += tokens[k];
            SetError(CalcErrorList::kErrorMissingOperand, Excerpt(group));
            return nullptr;
        }
        auto part = ParseTokens(tokens, partStart, i - 1);
        if (!part) return nullptr;
        parts->push_back(std::move(part));
        ++closedParts;
        partStart = i + 1;
        if (closes) {
            pos = i;
            return parts;
        }
    }
    SetError(CalcErrorList::kErrorBrackets);
    return nullptr;
}

std::unique_ptr<EquationElementItem> EquationItem::ParseTokens(const FormulaTokens& tokens, size_t first,
                                                               size_t last) {
    auto group = std::make_unique<EquationElementItem>();
    group->kind = EquationElementItem::KindGroup;
    group->block = std::make_unique<SharedBlock>();
    if (!ParseRange(tokens, first, last + 1, *group->block)) return nullptr;
    return group;
}

bool EquationItem::ParseRange(const FormulaTokens& tokens, size_t first, size_t last, EquationBlock& block) {
    bool pendingSign = false;
    bool previousWasName = false;
    bool previousClosedIndex = false;
    EquationElementItem* current = nullptr;
    // current: the element added last (in the list's array: valid until
    // the next add).
    auto add = [&](std::unique_ptr<EquationElementItem> e) {
        // Each element takes at least one token: room for all of them at
        // once, cut to size at the end, instead of a new array each time
        // the list outgrows its room.
        if (!block.elements) {
            block.elements.emplace();
            block.elements->reserve(last - first);
        }
        block.Add(std::move(e));
        current = block.elements->back();
    };
    // A bracketed group of parts; a sign before it negates the group itself,
    // never a later operand.
    auto addGroup = [&](std::vector<std::unique_ptr<EquationElementItem>>& parts) {
        auto g = std::make_unique<EquationElementItem>();
        g->kind = EquationElementItem::KindGroup;
        g->block = std::make_unique<SharedBlock>();
        for (auto& p : parts) g->block->Add(std::move(p));
        g->negatedName = pendingSign ? 1 : 0;
        pendingSign = false;
        add(std::move(g));
    };
    for (size_t pos = first; pos < last; ++pos) {
        const std::string_view t = tokens[pos];
        const bool wasName = previousWasName;
        const bool wasIndex = previousClosedIndex;
        previousWasName = false;
        previousClosedIndex = false;
        if (t == "(") {
            int32_t count = 0;
            size_t at = pos;
            if (wasName && current && current->name) {
                const std::string name = *current->name;
                if (!IsFunctionName(name)) {
                    SetError(CalcErrorList::kErrorNotFunction, Excerpt(name));
                    return false;
                }
                current->kind = EquationElementItem::KindCall;
                // The block takes the element's name over as its call name.
                current->block = std::make_unique<SharedBlock>();
                if (IsBuiltinName(name)) {
                    const FuncInfo* info = FindBuiltinDescriptor(name);
                    static_assert(kBuiltinCount <= INT16_MAX, "an element holds a built-in id in 16 bits");
                    current->builtinId = static_cast<int16_t>(info ? info->id : 0);
                } else if (FunctionFrame* f = LookUpScriptFunction(name)) {
                    auto& called = EditRare().calledFunctions;
                    if (!called) called = std::make_unique<std::vector<FunctionFrame*>>();
                    called->push_back(f);
                }
                auto parts = ParseGroup(tokens, 0, count, at, last);
                if (!parts) return false;
                for (auto& p : *parts) current->block->Add(std::move(p));
                pos = at;
                if (!CheckCall(name, current->builtinId, static_cast<int32_t>(current->block->Count()))) return false;
            } else {
                auto parts = ParseGroup(tokens, 0, count, at, last);
                if (!parts) return false;
                addGroup(*parts);
                pos = at;
            }
            continue;
        }
        if (IsNumberText(std::string_view(t), true) &&
            (std::count(t.begin(), t.end(), '.') > 1 || std::none_of(t.begin(), t.end(), IsDigitChar))) {
            SetError(CalcErrorList::kErrorBadNumber, Excerpt(t));
            return false;
        }
        if (IsNumberText(std::string_view(t), true) || IsExponentNumber(t)) {
            add(MakeNumber(t, pendingSign));
            pendingSign = false;
            // Once a stop is asked, numbers are no longer made: the constant
            // just read may be 0 (see the end of LoadFormula).
            if (NumberStopRequested()) return false;
            continue;
        }
        if (IsIdentifier(tokens.CStr(pos))) {
            auto e = std::make_unique<EquationElementItem>();
            e->kind = EquationElementItem::KindVariable;
            e->name = t;
            e->negatedName = pendingSign ? 1 : 0;
            pendingSign = false;
            add(std::move(e));
            previousWasName = true;
            continue;
        }
        if (IsQuotedString(tokens.CStr(pos))) {
            auto* v = new XVariable();
            v->SetString(std::string_view(UnquoteString(tokens.CStr(pos))));  // zero bytes of escapes kept
            add(MakeConstant(v));
            continue;
        }
        if (t == "[") {
            int32_t count = 0;
            size_t at = pos;
            auto parts = ParseGroup(tokens, 1, count, at, last);
            if (!parts) return false;
            if (!current || !(wasName || (wasIndex && current->kind == EquationElementItem::KindArrayElement))) {
                add(std::make_unique<EquationElementItem>());  // an index after no name: kept, never read
            } else {
                current->kind = EquationElementItem::KindArrayElement;
            }
            for (auto& p : *parts) current->AddIndex(std::move(p));
            pos = at;
            previousClosedIndex = true;
            continue;
        }
        if (t == "{") {
            int32_t count = 0;
            size_t at = pos;
            auto parts = ParseGroup(tokens, 2, count, at, last);
            if (!parts) return false;
            addGroup(*parts);
            pos = at;
            continue;
        }
        if ((t == "-" || t == "+") && pos == first) {
            pendingSign = t == "-";
            continue;
        }
        if (HasHighCharacter(t)) {
            SetError(CalcErrorList::kErrorNonAscii);
            return false;
        }
        const int32_t code = OperationCode(t);
        if (code == 0) {
            // A word that is no number, name, text or operator: nothing
            // would evaluate it.
            const bool numberLike = IsDigitChar(t[0]) || (t[0] == '.' && t.size() > 1 && IsDigitChar(t[1]));
            SetError(numberLike ? CalcErrorList::kErrorBadNumber : CalcErrorList::kErrorUnexpected, Excerpt(t));
            return false;
        }
        auto e = std::make_unique<EquationElementItem>();
        e->kind = EquationElementItem::KindOperator;
        e->operatorCode = code;
        add(std::move(e));
    }
    if (block.elements) {
        bool missingOperand = false;
        const size_t at = SyntaxErrorAt(*block.elements, missingOperand);
        if (at != std::string::npos) {
            std::string range;
            for (size_t k = first; k < last && range.size() < 200; ++k) range += tokens[k];
            if (missingOperand) {
                SetError(CalcErrorList::kErrorMissingOperand, Excerpt(range));
            } else {
                const std::optional<std::string> word = ElementToText(*(*block.elements)[at]);
                SetError(CalcErrorList::kErrorUnexpected, Excerpt(word.value_or(range)));
            }
            return false;
        }
    }
    // A loaded list keeps no room to grow: a script holds one per formula.
    if (block.elements) block.elements->Settle();
    return true;
}

bool EquationItem::PowerPreCheck(const EquationBlock& block, std::string_view formulaText) {
    if (!block.elements) return true;
    const auto& list = *block.elements;
    const LoadState* load = CurrentLoad();
    const int32_t memoryIndex =
        load && load->env ? load->env->Settings().ProgramMemorySizeIndex32 : AppOptions().ProgramMemorySizeIndex32;
    const int64_t limit = static_cast<int64_t>(MemorySizeByIndex(static_cast<uint32_t>(std::max(memoryIndex, 0))) / 16900);
    for (size_t i = 1; i + 1 < list.size(); ++i) {
        const EquationElementItem& op = *list[i];
        if (op.kind != EquationElementItem::KindOperator || op.operatorCode == 0) continue;
        if (op.operatorCode != OpPower && op.operatorCode != OpPowAssign) continue;
        const EquationElementItem& a = *list[i - 1];
        const EquationElementItem& b = *list[i + 1];
        if (a.kind != EquationElementItem::KindConstant || b.kind != EquationElementItem::KindConstant) continue;
        std::optional<ConstantItemView> aView, bView;
        const XVariable* aHeld =
            a.value.Number() ? &aView.emplace(*a.value.Number()).Variable() : a.value ? a.value->value : nullptr;
        const XVariable* bHeld =
            b.value.Number() ? &bView.emplace(*b.value.Number()).Variable() : b.value ? b.value->value : nullptr;
        if (!aHeld || !bHeld) continue;
        XNumber base, exponent;
        XVariable av(*aHeld), bv(*bHeld);
        av.ToNumber(&base);
        bv.ToNumber(&exponent);
        if (base.type != XNumber::TypeExtNumber && exponent.type != XNumber::TypeExtNumber) continue;
        int64_t digits = 0;
        if (base.type == XNumber::TypeExtNumber && base.extNumber)
            digits = static_cast<int64_t>(base.extNumber->intCount) + base.extNumber->fracCount;
        else
            digits = DecimalDigits(base.GetInt());
        // An exponent of more than 12 digits is far above any limit; its
        // int value is not worth expanding the whole number for.
        int64_t power = 0;
        const ExtremNumber* ex = exponent.type == XNumber::TypeExtNumber ? exponent.extNumber : nullptr;
        if (ex && (ex->intCount > 12 || (ex->exponentMode != kMantissaNone && ex->GetExponent() > 12)))
            power = ex->sign < 0 ? INT32_MIN : INT32_MAX;
        else
            power = exponent.GetInt();
        const int64_t product = digits * power;
        if (product > limit) {
            std::u16string caption, message;
            if (g_pXFuncLib) {
                caption = g_pXFuncLib->Texts().GetText(tv::digits::kTextLargePowerCaption);
                message = g_pXFuncLib->Texts().GetText(tv::digits::kTextPowerTooLarge);
            }
            std::u16string wide = tv::platform::ToWide(formulaText);
            for (size_t at = message.find(u'%'); at != std::u16string::npos; at = message.find(u'%', at + wide.size()))
                message.replace(at, 1, wide);
            tv::platform::ShowMessageBox(0, message, caption, tv::platform::mb::IconWarning);
            SetError(CalcErrorList::kErrorPowerTooLarge);
            return false;
        }
    }
    return true;
}

bool EquationItem::MatchBrackets(const FormulaTokens& tokens) {
    LoadState* load = CurrentLoad();
    load->match.clear();
    nesting = 0;
    std::vector<size_t> open;
    for (size_t i = 0; i < tokens.size(); ++i) {
        bool opening = false;
        const int32_t type = BracketType(tokens[i], opening);
        if (type < 0) continue;
        if (opening) {
            if (load->match.empty()) load->match.assign(tokens.size(), LoadState::kNoPartner);
            open.push_back(i);
            nesting = static_cast<int16_t>(std::max<size_t>(static_cast<size_t>(nesting), open.size()));
            if (open.size() > kMaxNesting) {
                SetError(CalcErrorList::kErrorNesting, std::to_string(kMaxNesting));
                return false;
            }
            continue;
        }
        bool ignored = false;
        if (open.empty() || BracketType(tokens[open.back()], ignored) != type) {
            SetError(CalcErrorList::kErrorBrackets);
            return false;
        }
        load->match[open.back()] = static_cast<uint32_t>(i);
        load->match[i] = static_cast<uint32_t>(open.back());
        open.pop_back();
    }
    if (!open.empty()) {
        SetError(CalcErrorList::kErrorBrackets);
        return false;
    }
    return true;
}

namespace {
// The lines of source joined into one (each line's CR dropped).
std::string JoinedLines(const char* source) {
    std::string joined;
    if (source) {
        joined.reserve(std::strlen(source));
        const char* p = source;
        while (true) {
            const char* nl = std::strchr(p, '\n');
            std::string_view lineText = nl ? std::string_view(p, static_cast<size_t>(nl - p)) : std::string_view(p);
            if (!lineText.empty() && lineText.back() == '\r') lineText.remove_suffix(1);
            joined += lineText;
            if (!nl) break;
            p = nl + 1;
        }
    }
    return joined;
}
}  // namespace

bool EquationItem::LoadFormula(const char* source, EvalEnvironment* env) {
    return LoadJoined(JoinedLines(source), env);
}

bool EquationItem::LoadFormula(std::string source, EvalEnvironment* env) {
    // A text of one line is the formula's text as it stands: a long
    // formula is not copied again.
    if (source.find_first_of(std::string_view("\n\0", 2)) != std::string::npos)
        return LoadJoined(JoinedLines(source.c_str()), env);
    if (!source.empty() && source.back() == '\r') source.pop_back();
    return LoadJoined(std::move(source), env);
}

bool EquationItem::LoadJoined(std::string joined, EvalEnvironment* env) {
    loaded = 0;
    // The load's own state lives as long as the load, not in the formula.
    LoadState state;
    state.env = env;
    // A load within this one (on the same thread) sets its own and puts
    // this one back when it ends.
    struct LoadScope {
        ActiveLoad before;
        ~LoadScope() { t_activeLoad = before; }
    } loadScope{t_activeLoad};
    t_activeLoad = ActiveLoad{this, &state};
    if (g_debugWriter.load()) DebugOut("to load formula: " + joined + "\r\n");
    FormulaTokens tokens;
    Tokenize(joined, tokens);
    elements.emplace();
    SetOwnText(joined);
    // The formula keeps the text in its own run: the loader's copy goes.
    std::string().swap(joined);
    const std::string_view formulaText = *text;
    if (EquationRareParts* parts = rare_.Parts()) parts->errorDetail.reset();
    if (!MatchBrackets(tokens)) return false;
    if (!ParseRange(tokens, 0, tokens.size(), *elements)) return false;
    // Values are neither made nor copied after a stop (a number read from
    // its text stays 0): a formula loaded then would hold constants that
    // are not those of its text. Such a load fails, without an error of
    // its own, as the stopped run does.
    if (NumberStopRequested()) return false;
    if (!PowerPreCheck(*elements, formulaText)) return false;
    loaded = 1;
    if (g_debugWriter.load()) DebugOut("loaded formula: " + EquationBlock::ToText(*elements) + "\r\n");
    return true;
}
