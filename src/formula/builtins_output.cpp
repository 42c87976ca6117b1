// The output, time, type and number built-ins of the dispatcher: the clock
// (gettimems), output to the run's report (print) and to the variables list
// (showvar), type codes, tests and conversions (gettype, tonumber,
// toextnumber, tostring, isint, isfloat, isstring, isextnumber), pausing
// (sleep), truncation (onlyint), colours (color), random numbers (rand),
// powers (pow), absolute values (abs) and comparison (equal).
//
// Output leaves through the platform's message sink, so a windowed run and
// a headless one share this code: print posts its line (a new[] text the
// receiver takes over); showvar sends name and value text through the
// formula's variable display.
#include "formula/builtins_output.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "digits/digitsettings.h"
#include "digits/kernelhooks.h"
#include "formula/builtinregistry.h"
#include "formula/equationeval_internal.h"
#include "formula/equationitem.h"
#include "formula/executiontypes.h"
#include "funclib/builtintable.h"
#include "funclib/xfunclib.h"
#include "numbers/extnumberoperation.h"
#include "numbers/numberissues.h"
#include "numbers/numberoptions.h"
#include "platform/appmessages.h"
#include "platform/messaging.h"
#include "platform/threads.h"

namespace {

using tv::builtins::NewInt;
using tv::builtins::SingleValueOf;
using tv::builtins::VariableNameOf;

// ---------------------------------------------------------------------------
// The rand generator: the classic linear congruential generator of the C
// run-time library (state * 214013 + 2531011, the value bits 16 to 30), so
// that a script draws the sequence it always drew, from 0 to 32767. It is
// the built-in's own: nothing else reseeds it or draws from it.

constexpr uint32_t kRandomSeed = 32767;

struct RandomGenerator {
    std::mutex mutex;
    uint32_t state = 0;
    bool seeded = false;
    // The run the sequence belongs to: the library's thread-level context,
    // which every run makes anew and which stays alive as long as the
    // library does, so no later run can carry the same one.
    const ThreadLevelsContext* run = nullptr;
};

const ThreadLevelsContext* CurrentRun() { return g_pXFuncLib ? g_pXFuncLib->GetThreadLevels() : nullptr; }

RandomGenerator& Generator() {
    static RandomGenerator generator;
    return generator;
}

// ---------------------------------------------------------------------------
// Helpers of the handlers.

// The value of an item that holds one (a single value or the first of a pair).
const XVariable* ValueOf(const XVariableItem* item) {
    if (!item) return nullptr;
    if (item->kind != XVariableItem::KindValue && item->kind != XVariableItem::KindPair) return nullptr;
    return item->value;
}

// The text of a value as XVariable::GetValue renders it; false for none
// (no value has no text: print writes nothing for it).
bool ValueText(const XVariable& value, std::string& out) {
    if (value.kind == XVariable::KindString && !value.text) return false;  // a text value without text
    if (value.HoldsNoNumber()) return false;
    char* text = nullptr;
    value.GetValue(&text);
    if (!text) return false;
    // A text gives every byte, zero bytes included (the buffer ends at the
    // first of them).
    if (value.kind == XVariable::KindString)
        out.assign(value.TextView());
    else
        out.assign(text);
    delete[] text;
    return true;
}


// Whether the evaluation is being stopped.
bool StopRequested(const BuiltinCall& call) { return call.env.StopRequested(); }

// The library object for the comparisons and the power; a private one
// before start-up made the process's (they read no start-up state).
XFuncLib& Library() {
    if (g_pXFuncLib) return *g_pXFuncLib;
    static XFuncLib fallback;
    return fallback;
}

// The window that receives the output of a formula: its own main window,
// else its environment's.
tv::platform::WindowId WindowOf(const BuiltinCall& call) { return tv::script::OutputWindowOf(call.env, call.formula); }

// ---------------------------------------------------------------------------
// Handlers.

void GetTimeMs(BuiltinCall& call) {
    if (call.argCount != 0) return;
    auto* n = new XNumber();
    *n = tv::platform::TickCountMs();
    call.SetNumber(n);
}

void Print(BuiltinCall& call) {
    std::string line;
    call.cursor = 0;
    for (int32_t i = 0; i < call.argCount; ++i) {
        // One slot serves every argument: each piece is taken before the
        // next argument is evaluated.
        const XVariableItem* item = call.FetchArgument(0);
        std::string piece;
        bool hasPiece = false;
        if (item && (item->kind == XVariableItem::KindValue || item->kind == XVariableItem::KindPair)) {
            if (item->value) hasPiece = ValueText(*item->value, piece);
        } else if (item && item->kind == XVariableItem::KindFormula && item->formula) {
            EquationItem& f = *item->formula;
            if (!f.text && f.elements) f.text = EquationBlock::ToText(*f.elements);
            if (f.text) {
                piece = *f.text;
                hasPiece = true;
            }
        }
        // Every byte of a text, zero bytes included: the receiver shows
        // them (the window by a mark of its own, tvrun as they are).
        if (hasPiece)
            line += piece;
        else
            line += ' ';
    }
    call.argItems[0].reset();
    // Every argument is evaluated before anything is written, and the line
    // goes whole or not at all: not when an argument ended the run with an
    // error (1/0 gives no piece of it) or a stop came meanwhile.
    if (call.env.HasErrors() || StopRequested(call)) return;
    if (!line.empty())
        tv::platform::PostToWindow(WindowOf(call),
                                   tv::platform::Message::With(tv::platform::kMsgOutputText,
                                                               tv::platform::PrintedLinePayload{std::move(line)}));
    call.SetNumber(new XNumber());
}

void ShowVar(BuiltinCall& call) {
    if (call.argCount != 1) return;
    call.cursor = 0;
    const char* written = VariableNameOf(call.CurrentElement());
    const XVariableItem* item = call.FetchArgument(0);
    if (item) {
        // The value's own name; a value or matrix that a variable gave keeps
        // that variable's name, so the cells of a matrix show as m[i][j].
        std::string name = "unknown";
        if (item->kind == XVariableItem::KindValue && item->value && item->value->name)
            name = item->value->name;
        else if ((item->kind == XVariableItem::KindValue || item->kind == XVariableItem::KindMatrix ||
                  item->kind == XVariableItem::KindCoordMatrix) && written)
            name = written;
        call.formula.ShowVariable(call.env, *item, name.c_str(), false, nullptr);
    }
    call.SetNumber(new XNumber());
}

// The type code of gettype.
int32_t TypeCode(const XVariableItem& item) {
    // Matrices, formulas and coordinate matrices held by an item count as
    // objects, like the same objects held by a value.
    if (item.kind != XVariableItem::KindValue && item.kind != XVariableItem::KindPair) return 4 + XVariable::KindObject;
    const XVariable* v = item.value;
    if (!v) return 0;
    if (v->kind != XVariable::KindNumber) return 4 + v->kind;
    if (v->HoldsNoNumber()) return 0;  // as a variable given no value holds none
    switch (v->number->type) {
    case XNumber::TypeInt: return 0;
    case XNumber::TypeDouble: return 1;
    case XNumber::TypeIntFraction: return 0;
    case XNumber::TypeExtFraction: return 2;
    case XNumber::TypeExtNumber: return 3;
    default: return 5;
    }
}

void GetType(BuiltinCall& call) {
    if (call.argCount != 1) return;
    const XVariableItem* item = call.FetchArgument(0);
    call.SetNumber(NewInt(item ? TypeCode(*item) : 0));
}

// A text whose number is a whole number (digits with an optional sign, no
// point, exponent or hexadecimal mark after them) that a machine integer
// holds: that whole number in *n, an int while it fits one, else a long
// long, else an unsigned long long. False for any other text.
bool ReadWholeNumberText(const char* text, XNumber* n) {
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;  // the blanks strtod skips
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    const char* digits = p;
    unsigned __int128 magnitude = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        magnitude = magnitude * 10 + unsigned(*p - '0');
        if (magnitude > UINT64_MAX) return false;
    }
    if (p == digits) return false;
    if (*p == '.' || *p == 'e' || *p == 'E' || *p == 'x' || *p == 'X') return false;
    const __int128 v = negative ? -__int128(magnitude) : __int128(magnitude);
    if (v >= INT32_MIN && v <= INT32_MAX)
        n->SetMachineInt(XNumber::SubInt, int64_t(v));
    else if (v >= INT64_MIN && v <= INT64_MAX)
        n->SetMachineInt(XNumber::SubInt64, int64_t(v));
    else if (v >= 0)
        n->SetUInt64(uint64_t(v));
    else
        return false;
    return true;
}

// A text as tonumber reads it: a whole number while a machine integer holds
// it, else the number the text assigns, a double where extreme numbers are
// off (a long text or a large exponent is read as an extreme number).
void ReadNumberText(const char* text, XNumber* n) {
    if (ReadWholeNumberText(text, n)) return;
    *n = text;
    if (n->type == XNumber::TypeExtNumber && n->extNumber && !NumberOptionsInForce().EnableExtNumber)
        n->SetDouble(n->GetDouble());
}

void ToNumber(BuiltinCall& call) {
    if (call.argCount != 1) return;
    const XVariable* v = ValueOf(call.FetchArgument(0));
    if (v && v->HoldsNoNumber()) return;  // a conversion of no value gives no value
    auto* n = new XNumber();
    if (v && v->kind == XVariable::KindNumber && v->number)
        *n = *v->number;
    else if (v && v->kind == XVariable::KindString && v->text)
        ReadNumberText(static_cast<const char*>(v->text), n);
    else if (v && v->kind == XVariable::KindDateTime) {
        std::unique_ptr<XNumber> seconds(v->DateTimeNumber("tonumber"));  // its seconds since 1970
        *n = *seconds;
    }
    call.SetNumber(n);
}

// How far a text is a number as the number reader takes it: an optional
// "-", digits with an optional point and fraction digits, an optional
// exponent ("e" or "E", an optional sign, digits).
enum class NumberTextShape { NoNumber, LeadingNumber, Number };

NumberTextShape ShapeOfNumberText(const char* text) {
    const char* p = text;
    if (*p == '-') ++p;
    const char* start = p;
    while (*p >= '0' && *p <= '9') ++p;
    bool digit = p != start;
    if (*p == '.') {
        start = ++p;
        while (*p >= '0' && *p <= '9') ++p;
        digit = digit || p != start;
    }
    if (!digit) return NumberTextShape::NoNumber;
    if (*p == 'e' || *p == 'E') {
        const char* q = p + 1;
        if (*q == '+' || *q == '-') ++q;
        if (*q < '0' || *q > '9') return NumberTextShape::LeadingNumber;
        while (*q >= '0' && *q <= '9') ++q;
        p = q;
    }
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;  // blanks after the number do not count
    return *p == '\0' ? NumberTextShape::Number : NumberTextShape::LeadingNumber;
}

// A text toextnumber reads says in a run warning when it gives an empty
// result or a number that is not the whole text.
void ReportNumberText(const char* text, bool refused) {
    const NumberTextShape shape = ShapeOfNumberText(text);
    if (refused) {
        const bool exponent = std::strchr(text, 'e') || std::strchr(text, 'E');
        ReportNumberIssue(false, NumberIssueCode::Overflow, "toextnumber",
                          exponent && shape == NumberTextShape::Number
                              ? IssueText::TextExponentTooLarge
                              : IssueText::TextTooManyDigits);
    } else if (shape == NumberTextShape::NoNumber) {
        ReportNumberIssue(false, NumberIssueCode::NoNumber, "toextnumber", IssueText::TextNotNumber);
    } else if (shape == NumberTextShape::LeadingNumber) {
        ReportNumberIssue(false, NumberIssueCode::NoNumber, "toextnumber",
                          IssueText::TextLeadingNumber);
    }
}

void ToExtNumber(BuiltinCall& call) {
    if (call.argCount != 1) return;
    const XVariable* v = SingleValueOf(call.FetchArgument(0));
    if (!v || v->HoldsNoNumber()) return;
    if (NumberOptionsInForce().EnableExtNumber) {
        std::unique_ptr<ExtremNumber> x(ExtNumberOperation::VariableToNumber(*v));
        if (v->kind == XVariable::KindString) ReportNumberText(v->text ? v->text : "", !x);
        if (!x) return;  // no number can be made of the value
        auto* n = new XNumber();
        *n = *x;
        call.SetNumber(n);
    } else {
        auto* n = new XNumber();
        *n = ExtNumberOperation::VariableToDouble(*v);
        call.SetNumber(n);
    }
}

void ToString(BuiltinCall& call) {
    if (call.argCount != 1) return;
    const XVariable* v = SingleValueOf(call.PeekArgument(0));
    if (v && v->kind == XVariable::KindNumber && v->number && v->number->type == XNumber::TypeInt &&
        !ExtSettingsInForce().OutputErrors && !NumberStopRequested()) {
        // A machine int's digits (GetValue's text of it, which writes no
        // trace line here), written where the result is returned.
        char digits[48];
        const __int128 value = v->number->IntegerValue();
        const auto written = value < 0 ? std::to_chars(digits, digits + sizeof digits, static_cast<int64_t>(value))
                                       : std::to_chars(digits, digits + sizeof digits, static_cast<uint64_t>(value));
        const size_t length = static_cast<size_t>(written.ptr - digits);
        std::memcpy(call.TextResult(length), digits, length);
        return;
    }
    if (v && v->kind == XVariable::KindNumber && !v->HoldsNoNumber()) {
        // A number's text, in the buffer GetValue makes for it.
        char* text = nullptr;
        v->GetValue(&text);
        if (text) call.SetTextBuffer(text, std::strlen(text));
        return;
    }
    std::string text;
    if (v && ValueText(*v, text)) call.SetText(std::move(text));
}

bool IsIntValue(const XVariable& v) {
    return v.kind == XVariable::KindNumber && v.number && v.number->type == XNumber::TypeInt;
}
bool IsFloatValue(const XVariable& v) {
    return v.kind == XVariable::KindNumber && v.number && v.number->type == XNumber::TypeDouble;
}
bool IsStringValue(const XVariable& v) { return v.kind == XVariable::KindString && v.text; }
bool IsExtValue(const XVariable& v) {
    if (v.kind != XVariable::KindNumber || !v.number) return false;
    const XNumber& n = *v.number;
    return (n.type == XNumber::TypeExtNumber && n.extNumber) || (n.type == XNumber::TypeExtFraction && n.extFraction);
}

template <bool (*Test)(const XVariable&)>
void TypeTest(BuiltinCall& call) {
    if (call.argCount != 1) return;
    const XVariable* v = ValueOf(call.FetchArgument(0));
    call.SetNumber(NewInt(v && Test(*v) ? 1 : 0));
}

void Sleep(BuiltinCall& call) {
    if (call.argCount != 1) return;
    const XNumber* n = BuiltinCall::NumberOf(call.FetchArgument(0));
    if (!n || !n->CompareInt(2147483647, kCmpLess)) return;
    int32_t ms = 0;
    n->ToInt(&ms);
    // A negative time returns at once. The wait runs in short slices so that
    // a stop of the run ends it within a few milliseconds.
    if (ms > 0) {
        const uint64_t end = tv::platform::MonotonicUs() + static_cast<uint64_t>(ms) * 1000u;
        for (;;) {
            if (StopRequested(call)) break;
            const uint64_t now = tv::platform::MonotonicUs();
            if (now >= end) break;
            tv::platform::SleepMs(static_cast<uint32_t>(std::min<uint64_t>((end - now + 999) / 1000, 2)));
        }
    }
    call.SetNumber(new XNumber());
}

void OnlyInt(BuiltinCall& call) {
    if (call.argCount != 1) return;
    const XVariableItem* item = call.FetchArgument(0);
    if (const XVariable* v = ValueOf(item); v && v->HoldsNoNumber()) return;
    XNumber* n = BuiltinCall::NumberOf(item);
    if (!n) {
        call.SetNumber(new XNumber());
        return;
    }
    n->Round(false);  // toward zero, on the argument's own copy
    call.SetNumber(new XNumber(*n));
}

void Color(BuiltinCall& call) {
    if (call.argCount != 3) return;
    uint32_t parts[3] = {0, 0, 0};
    call.cursor = 0;
    for (uint32_t& part : parts) {
        const EquationElementItem* element = call.CurrentElement();
        if (!element) break;
        std::unique_ptr<XNumber> n(call.formula.GetNumberArgument(call.env, *element));
        ++call.cursor;
        int32_t v = 0;
        if (n) n->ToInt(&v);
        part = static_cast<uint32_t>(v) & 0xFFu;
    }
    auto* n = new XNumber();
    n->AssignULong(parts[0] | (parts[1] << 8) | (parts[2] << 16));
    call.SetNumber(n);
}

void Rand(BuiltinCall& call) {
    if (call.argCount != 0) return;
    call.SetNumber(NewInt(NextScriptRandom()));
}

void Pow(BuiltinCall& call) {
    XNumber* args[2] = {};
    if (!call.FetchNumbers(2, args)) return;
    call.SetNumber(Library().ExponentXNumber(args[0], args[1], 0));
}

void Abs(BuiltinCall& call) {
    if (call.argCount != 1) return;
    const XNumber* n = BuiltinCall::NumberOf(call.FetchArgument(0));
    if (!n) return;
    call.SetNumber(n->CompareInt(0, kCmpLess) ? XNumber::Negated(n) : new XNumber(*n));
}

void Equal(BuiltinCall& call) {
    XNumber* args[3] = {};
    if (call.argCount == 2) {
        if (!call.FetchNumbers(2, args)) return;
        call.SetNumber(NewInt(Library().CompareNumbers(args[0], args[1])));
    } else if (call.argCount == 3) {
        if (!call.FetchNumbers(3, args)) return;
        int32_t digits = 0;
        args[2]->ToInt(&digits);
        call.SetNumber(NewInt(Library().CompareNumbersToDigits(args[0], args[1], digits)));
    }
}

}  // namespace

void ResetScriptRandomGenerator() {
    RandomGenerator& g = Generator();
    std::lock_guard<std::mutex> lock(g.mutex);
    g.seeded = false;
    g.state = 0;
}

int32_t NextScriptRandom() {
    RandomGenerator& g = Generator();
    std::lock_guard<std::mutex> lock(g.mutex);
    const ThreadLevelsContext* run = CurrentRun();
    if (!g.seeded || g.run != run) {
        g.state = kRandomSeed;
        g.seeded = true;
        g.run = run;
    }
    g.state = g.state * 214013u + 2531011u;
    return static_cast<int32_t>((g.state >> 16) & 0x7FFFu);
}

void RegisterOutputBuiltins() {
    RegisterBuiltins({
        {"gettimems", &GetTimeMs},
        {"print", &Print},
        {"showvar", &ShowVar},
        {"gettype", &GetType},
        {"tonumber", &ToNumber},
        {"toextnumber", &ToExtNumber},
        {"tostring", &ToString},
        {"isint", &TypeTest<IsIntValue>},
        {"isfloat", &TypeTest<IsFloatValue>},
        {"isstring", &TypeTest<IsStringValue>},
        {"isextnumber", &TypeTest<IsExtValue>},
        {"sleep", &Sleep},
        {"onlyint", &OnlyInt},
        {"color", &Color},
        {"rand", &Rand},
        {"pow", &Pow},
        {"abs", &Abs},
        {"equal", &Equal},
    });
}
