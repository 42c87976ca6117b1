// The database built-ins 132 to 155: argument checks, the conversions
// between script values and the values of tables (DbValue), the access check of
// opendb, and what a run leaves open.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "databases/databasebuiltins.h"
#include "databases/databasemanager.h"
#include "databases/dberrors.h"
#include "databases/dbtablehandle.h"
#include "databases/externaldatabase.h"
#include "databases/externaltable.h"
#include "databases/passwordprompt.h"
#include "digits/extremnumber.h"
#include "formula/builtinregistry.h"
#include "formula/calcexpression.h"
#include "formula/equationeval_internal.h"
#include "formula/equationitem.h"
#include "formula/evalenvironment.h"
#include "formula/outwardtexts.h"
#include "formula/runtrace.h"
#include "formula/runendhooks.h"
#include "numbers/coordmatrix.h"
#include "numbers/extnumberoperation.h"
#include "numbers/fractions.h"
#include "numbers/numberoptions.h"
#include "numbers/xmatrix.h"
#include "numbers/xnumber.h"
#include "numbers/xvariable.h"
#include "platform/codepage.h"
#include "platform/messaging.h"

namespace tv::databases {

namespace {

using tv::builtins::OutwardUse;
using tv::builtins::SingleValueOf;

// ---------------------------------------------------------------------------
// Script values of databases and tables

// One opening of a registered entry, as a script holds it.
struct DatabaseRef {
    std::weak_ptr<StreamData> entry;
    uint64_t serial = 0;

    std::shared_ptr<StreamData> Live() const {
        auto e = entry.lock();
        if (!e || !e->IsOpen() || e->OpenSerial() != serial) return nullptr;
        return e;
    }
};

// Deleters that mark the objects as ours (a handle of another subsystem
// with the same subtype number is never taken for one).
struct DatabaseRefDeleter {
    void operator()(DatabaseRef* p) const { delete p; }
};
struct TableHandleDeleter {
    void operator()(DbTableHandle* p) const { delete p; }
};

// What the scripts of the current run opened.
struct RunOpenings {
    std::mutex lock;
    std::vector<std::weak_ptr<DbTableHandle>> tables;
    std::vector<std::weak_ptr<StreamData>> databases;
};

RunOpenings& Openings() {
    static RunOpenings openings;
    return openings;
}

std::unique_ptr<XVariable> DatabaseValue(const std::shared_ptr<StreamData>& entry) {
    std::shared_ptr<DatabaseRef> ref(new DatabaseRef{entry, entry->OpenSerial()}, DatabaseRefDeleter());
    auto v = std::make_unique<XVariable>();
    v->SetSharedObject(XVariable::ObjDatabase, std::move(ref));
    return v;
}

std::unique_ptr<XVariable> TableValue(std::unique_ptr<DbTableHandle> handle) {
    std::shared_ptr<DbTableHandle> shared(handle.release(), TableHandleDeleter());
    {
        RunOpenings& o = Openings();
        std::lock_guard<std::mutex> guard(o.lock);
        std::erase_if(o.tables, [](const auto& w) { return w.expired(); });
        o.tables.push_back(shared);
    }
    auto v = std::make_unique<XVariable>();
    v->SetSharedObject(XVariable::ObjTableHandle, std::move(shared));
    return v;
}

// A database or table value as a call holds it: the handle every copy of
// the value shares, kept while the later arguments are evaluated (whatever
// they do to the variable it was read from); whether it is live is asked
// under the manager's lock.
struct HeldHandle {
    int32_t subtype = 0;
    std::shared_ptr<void> handle;
};

HeldHandle HoldHandle(const XVariable* v) {
    if (!v || v->kind != XVariable::KindObject || !v->object || v->object != v->sharedObject.get()) return {};
    return {v->subtype, v->sharedObject};
}
HeldHandle HoldHandle(const XVariableItem* item) { return HoldHandle(SingleValueOf(item)); }

std::shared_ptr<StreamData> DatabaseArg(const HeldHandle& held) {
    if (held.subtype != XVariable::ObjDatabase || !std::get_deleter<DatabaseRefDeleter>(held.handle)) return nullptr;
    return static_cast<const DatabaseRef*>(held.handle.get())->Live();
}

DbTableHandle* TableArg(const HeldHandle& held) {
    if (held.subtype != XVariable::ObjTableHandle || !std::get_deleter<TableHandleDeleter>(held.handle))
        return nullptr;
    auto* handle = static_cast<DbTableHandle*>(held.handle.get());
    return handle->IsLive() ? handle : nullptr;
}

// The arguments of a call, evaluated one after another in their order, as
// FetchAll evaluates them. An argument that is the name of a variable or a
// constant is read where it is stored, without the copy an evaluation makes
// of it (a table value costs a record, its name and its value to copy and
// free, at every call of a loop over a table). The item read is the
// variable's own: a handler takes what it needs of it (a handle, a column,
// the value to write) before it reads the next argument, whose evaluation
// may change the variable, and never changes it.
class Arguments {
public:
    explicit Arguments(BuiltinCall& c) : c_(c) { c_.cursor = 0; }

    // The next argument (null for an unknown name, as its evaluation gives).
    const XVariableItem* Next() {
        const int slot = next_++;
        if (const XVariableItem* stored = InPlace(c_.CurrentElement())) {
            ++c_.cursor;
            return stored;
        }
        return c_.FetchArgument(slot);
    }

private:
    // The item an argument reads when it is a variable or a constant
    // (bracketed or not); null for anything else, for the library constants
    // and colour names (made when read), for an extreme constant (read in
    // the exponent form the options ask for), and while the trace log is on
    // (its lines follow the evaluation's steps).
    const XVariableItem* InPlace(const EquationElementItem* e) {
        while (e && !e->negatedName && e->kind == EquationElementItem::KindGroup && e->block && e->block->Count() == 1)
            e = (*e->block->elements)[0];
        if (!e || e->negatedName || tv::script::TraceOn()) return nullptr;
        if (e->kind == EquationElementItem::KindConstant) {
            if (const XNumber* n = e->ConstantNumber()) {
                if (n->type == XNumber::TypeExtNumber) return nullptr;
                if (e->value) return e->value.get();
                // A small integer (a column's number, mostly) has an item of
                // its own for reading; any other number is viewed as one.
                if (e->value.NumberShared())
                    if (const XVariableItem* shared = SharedSmallIntItem(n)) return shared;
                return &constant_.emplace(*n).Item();
            }
            return e->value.get();
        }
        if (e->kind != EquationElementItem::KindVariable || !e->name) return nullptr;
        // Found through the run's slots of names (a loop's next pass finds
        // its variables without a search).
        bool builtinName = false;
        const XVariableItem* stored = tv::script::StoredVariableOf(c_.env, *e, &builtinName);
        return builtinName ? nullptr : stored;
    }

    BuiltinCall& c_;
    int next_ = 0;
    std::optional<ConstantItemView> constant_;  // the last number constant read
};

// A text argument that becomes a name or a statement outside the run,
// every byte of it, kept beyond the evaluation of the next argument;
// nullopt for an argument that is no text, and for a text holding a zero
// byte, which is refused with a warning (*refused tells so).
std::optional<std::string> OutwardTextCopy(BuiltinCall& c, const XVariableItem* item, OutwardUse use,
                                           bool* refused = nullptr) {
    const std::optional<std::string_view> text = tv::builtins::OutwardTextView(c, item, use, refused);
    return text ? std::optional<std::string>(*text) : std::nullopt;
}

// The int value of a number argument (a date-time counts as its seconds
// since 1970, as in arithmetic); nullopt for anything that is no number.
// The item is read, never changed: it may be a variable's own.
std::optional<int32_t> IntArg(const XVariableItem* item) {
    const XVariable* v = SingleValueOf(item);
    if (!v) return std::nullopt;
    int32_t i = -1;
    if (v->kind == XVariable::KindDateTime) {
        std::unique_ptr<XNumber> seconds(v->DateTimeNumber());
        if (!seconds) return std::nullopt;
        seconds->ToInt(&i);
        return i;
    }
    if (v->kind != XVariable::KindNumber || !v->number) return std::nullopt;
    v->number->ToInt(&i);
    return i;
}

// A column argument: a number of 0 or more (its index), or a text (its
// name; a name holding a zero byte is refused with a warning).
struct Column {
    bool valid = false;
    bool byName = false;
    bool isNumber = false;
    bool refused = false;  // a name holding a zero byte, already said
    int32_t number = 0;  // the number given, also when it is below 0
    uint32_t index = 0;
    std::string name;
};

Column ColumnArg(BuiltinCall& call, const XVariableItem* item) {
    Column c;
    if (const std::optional<int32_t> i = IntArg(item)) {
        c.isNumber = true;
        c.number = *i;
        if (*i >= 0) {
            c.valid = true;
            c.index = static_cast<uint32_t>(*i);
        }
    } else if (std::optional<std::string> name = OutwardTextCopy(call, item, OutwardUse::ColumnName, &c.refused)) {
        c.valid = true;
        c.byName = true;
        c.name = std::move(*name);
    }
    return c;
}

// A row argument: its int value, -1 for anything that is no number.
int32_t RowArg(const XVariableItem* item) { return IntArg(item).value_or(-1); }

// Holds the manager's lock while a built-in works on its entries (the
// database dialogs use them from the window thread). Taken only after the
// arguments are evaluated, and never while a dialog is waited for.
std::unique_lock<std::recursive_mutex> LockDatabases() {
    DataBaseManager* manager = AppDatabaseManager();
    return manager ? std::unique_lock<std::recursive_mutex>(manager->Mutex())
                   : std::unique_lock<std::recursive_mutex>();
}

// ---------------------------------------------------------------------------
// Results

// An int result is kept in the call as it stands: the common ending makes
// its item (a spare one of the run where one is kept) without a number
// made and freed first.
void SetInt(BuiltinCall& c, int32_t v) { c.SetInt(v); }
void SetBool(BuiltinCall& c, bool v) { SetInt(c, v ? 1 : 0); }

// A count or size: an int while it fits, else a 64-bit integer.
void SetCount(BuiltinCall& c, int64_t v) {
    auto* n = new XNumber();
    if (v >= INT32_MIN && v <= INT32_MAX) {
        *n = static_cast<int32_t>(v);
    } else {
        n->SetMachineInt(XNumber::SubInt64, v);
    }
    c.SetNumber(n);
}

// The result of an argument of the wrong kind: 0 for the built-ins that
// answer with a number, nothing (the undefined number) for the others.
void SetRefused(BuiltinCall& c) {
    switch (c.id) {
    case 140:
    case 141:
    case 145:
    case 147:
    case 148:
    case 149:
    case 150:
    case 151:
    case 152:
    case 153:
    case 154:
    case 155: SetInt(c, 0); break;
    default: break;
    }
}

// ---------------------------------------------------------------------------
// Values

// The script value of a value read from a table: the machine numbers as
// ints, 64-bit integers as int64, a point in time as a date-time value (to
// the microsecond), a length of time (a TIME column) as its number of
// seconds, an unsigned 64-bit integer whole as an extreme number, texts as
// strings, a formula's text as a formula, objects as copies.
void SetReadValue(BuiltinCall& c, const DbValue& r) {
    struct Visitor {
        BuiltinCall& c;
        void Number(XNumber* n) const { c.SetNumber(n); }
        void Int(int32_t v) const { c.SetInt(v); }
        void Int64(int64_t v) const {
            auto* n = new XNumber();
            n->SetMachineInt(XNumber::SubInt64, v);
            Number(n);
        }
        void operator()(std::monostate) const {}
        void operator()(bool v) const { Int(v ? 1 : 0); }
        void operator()(uint8_t v) const { Int(v); }
        void operator()(int16_t v) const { Int(v); }
        void operator()(int32_t v) const { Int(v); }
        void operator()(int64_t v) const { Int64(v); }
        void operator()(const DbDateTime& v) const {
            auto value = std::make_unique<XVariable>();
            value->SetDateTime(v.seconds, v.micros);
            if (!v.duration) {
                c.valueResult = std::move(value);
                return;
            }
            // Seconds: whole as a 64-bit integer, a fraction as a double
            // where it gives the microseconds back, else every digit.
            Number(value->DateTimeNumber(BuiltinNameOfId(c.id)));
        }
        void operator()(uint64_t v) const {
            std::unique_ptr<ExtremNumber> x(ExtNumberOperation::FromUInt64(v));
            auto* n = new XNumber();
            if (x) *n = *x;
            Number(n);
        }
        void operator()(double v) const {
            auto* n = new XNumber();
            n->SetDouble(v);
            Number(n);
        }
        void operator()(const std::u16string& v) const { c.SetText(tv::platform::FromWide(v)); }
        void operator()(const DbFormula& v) const {
            auto* formula = new EquationItem();
            const std::string text = tv::platform::FromWide(v.text);
            formula->LoadFormula(text.c_str());
            auto item = std::make_unique<XVariableItem>();
            item->SetFormula(formula);
            c.itemResult = std::move(item);
        }
        void operator()(const std::shared_ptr<ExtremNumber>& x) const {
            auto* n = new XNumber();
            if (x) *n = *x;
            Number(n);
        }
        void operator()(const std::shared_ptr<ExtFraction>& f) const {
            auto* n = new XNumber();
            if (f) {
                n->Reset();
                n->type = XNumber::TypeExtFraction;
                n->extFraction = new ExtFraction(*f);
            }
            Number(n);
        }
        void operator()(const std::shared_ptr<XMatrix>& m) const {
            auto value = std::make_unique<XVariable>();
            if (m) value->SetMatrix(new XMatrix(*m));
            c.valueResult = std::move(value);
        }
        void operator()(const std::shared_ptr<CoordItem>& p) const {
            auto value = std::make_unique<XVariable>();
            if (p) value->SetCoordItem(new CoordItem(*p));
            c.valueResult = std::move(value);
        }
        void operator()(const std::shared_ptr<CoordMatrix>& m) const {
            auto value = std::make_unique<XVariable>();
            if (m) value->SetCoordMatrix(new CoordMatrix(*m));
            c.valueResult = std::move(value);
        }
    };
    std::visit(Visitor{c}, r);
}

// The formula text of a formula object; nullopt when it has none.
std::optional<DbValue> FormulaValue(const EquationItem* formula) {
    const FormulaHooks* hooks = GetFormulaHooks();
    if (!formula || !hooks || !hooks->text) return std::nullopt;
    std::unique_ptr<char[]> text(hooks->text(*formula));
    if (!text) return std::nullopt;
    return DbValue{DbFormula{tv::platform::ToWide(text.get())}};
}

// True for the undefined value of a script (a number without a value, as a
// NULL field reads): it is written as no value, NULL.
bool IsUndefinedValue(const XVariableItem* item) {
    return item && item->kind == XVariableItem::KindValue && item->value &&
           item->value->kind == XVariable::KindNumber && !item->value->number;
}

// The value a script value is stored as; nullopt for a value that has no
// cell (nothing is written then). An unsigned 32-bit number is kept whole
// as a 64-bit integer, an unsigned 64-bit one as an extreme number.
std::optional<DbValue> ValueOfItem(const XVariableItem* item) {
    if (!item) return std::nullopt;
    switch (item->kind) {
    case XVariableItem::KindMatrix:
        if (!item->matrix) return std::nullopt;
        return ArrayValue(*item->matrix);
    case XVariableItem::KindCoordMatrix:
        if (!item->coordMatrix) return std::nullopt;
        return CoordArrayValue(*item->coordMatrix);
    case XVariableItem::KindFormula: return FormulaValue(item->formula);
    case XVariableItem::KindValue: break;
    default: return std::nullopt;
    }
    const XVariable* v = item->value;
    if (!v) return std::nullopt;
    if (v->kind == XVariable::KindDateTime) return DbValue{DbDateTime{v->dateTime, v->dateMicros}};
    if (v->kind == XVariable::KindString) {
        if (!v->text) return std::nullopt;
        return DbValue{tv::platform::ToWide(v->TextView())};  // every byte, zero bytes included
    }
    if (v->kind == XVariable::KindObject) {
        switch (v->subtype) {
        case XVariable::ObjMatrix:
            if (!v->GetMatrix()) return std::nullopt;
            return ArrayValue(*v->GetMatrix());
        case XVariable::ObjCoordItem:
            if (!v->GetCoordItem()) return std::nullopt;
            return CoordValue(*v->GetCoordItem());
        case XVariable::ObjCoordMatrix:
            if (!v->GetCoordMatrix()) return std::nullopt;
            return CoordArrayValue(*v->GetCoordMatrix());
        case XVariable::ObjFormula: return FormulaValue(v->GetFormula());
        default: return std::nullopt;
        }
    }
    const XNumber* n = v->number;
    if (v->kind != XVariable::KindNumber || !n) return std::nullopt;
    switch (n->type) {
    case XNumber::TypeInt:
        switch (n->subtype) {
        case XNumber::SubInt: {
            int32_t i = 0;
            n->ToInt(&i);
            return DbValue{i};
        }
        case XNumber::SubUInt: return DbValue{static_cast<int64_t>(n->uintValue)};
        case XNumber::SubLong:
        case XNumber::SubULong:
        case XNumber::SubInt64: {
            int64_t i = 0;
            n->ToInt64(&i);
            return DbValue{i};
        }
        case XNumber::SubUInt64: {
            // Beyond the signed 64-bit range: kept whole as an extreme number.
            auto x = std::make_shared<ExtremNumber>();
            n->ToExtremNumber(x.get());
            return DbValue{std::move(x)};
        }
        default: return std::nullopt;
        }
    case XNumber::TypeDouble: {
        double d = 0;
        n->ToDouble(&d);
        return DbValue{d};
    }
    case XNumber::TypeIntFraction:
    case XNumber::TypeExtFraction: {
        auto f = std::make_shared<ExtFraction>();
        n->ToExtFraction(f.get());
        return DbValue{std::move(f)};
    }
    case XNumber::TypeExtNumber: {
        auto x = std::make_shared<ExtremNumber>();
        n->ToExtremNumber(x.get());
        return DbValue{std::move(x)};
    }
    default: return std::nullopt;
    }
}

// The column code a script sees for a value's type code: the code of the
// column word of that kind of value (bool 0 ... string 6, long string 7,
// date-time 8, extreme number 9, array 10, coordinate 11, coordinate array
// 12, exact fraction 13).
int32_t ScriptColumnCode(int32_t type) {
    if (type == TypeLongString) return 7;
    return type < 0 ? 0 : type;
}

// ---------------------------------------------------------------------------
// Warnings and the refusal box

// A run warning of the built-in: the text textIndex with "%" the name of
// the database or table and "%" the reason.
void Warn(const BuiltinCall& c, int32_t code, int32_t textIndex, const std::string& name,
          const std::string& reason = {}) {
    CalcErrorList* errors = &c.env.Errors();
    // What a database built-in says of the rows it stored or gave up is
    // said after a stop too: nothing else tells the script what is stored.
    errors->AddOutcomeWarning(code, BuiltinNameOfId(c.id), c.formula.line,
                              errors->FormatText(textIndex, {name, reason}));
}

// The name of an open table as the warnings give it.
std::string TableNameOf(DbTableHandle& table) {
    DbTableSource* source = table.Source();
    if (auto* internal = dynamic_cast<InternalTableSource*>(source)) {
        auto t = internal->Table();
        return t ? t->Name() : std::string();
    }
    if (auto* item = dynamic_cast<DBTableItem*>(source)) return tv::platform::FromWide(item->TableName());
    return std::string();
}

// The warning of a row change (addrowdb, deleterowdb, cleartabledb) the
// table refused with a reason of its own.
void WarnOfRowChange(const BuiltinCall& c, DbTableHandle& table, bool done) {
    if (done || !table.Source()) return;
    const std::string why = table.Source()->LastError();
    if (!why.empty()) Warn(c, kWarningTableNotChanged, kTextTableNotChanged, TableNameOf(table), why);
}

void ShowRefusalBox(const BuiltinCall& c) {
    std::u16string text = u"EMPTY", caption = u"EMPTY";
    if (c.executor) {
        text = c.executor->texts.GetText(0);
        caption = c.executor->texts.GetText(1);
    }
    tv::platform::ShowMessageBox(0, text, caption, tv::platform::mb::Ok | tv::platform::mb::IconWarning);
}

// ---------------------------------------------------------------------------
// createtabledb: the lists of names, types and modifiers

// The text of a part of a list argument: every byte of a text (a zero byte
// among them is refused before anything is made), the text of any other
// value.
std::string PartText(const XVariableItem* item) {
    if (!item) return {};
    if (const std::optional<std::string_view> text = tv::builtins::TextArgument(item)) return std::string(*text);
    return item->GetText();
}

// The parts of a list argument, each rendered as text: a bracketed group of
// several parts, a call's arguments, a matrix (its first cells up to the
// sum of its dimension sizes), or one value.
std::vector<std::string> ListArg(BuiltinCall& c, int32_t index) {
    std::vector<std::string> out;
    if (!c.arguments || !c.arguments->elements || index >= static_cast<int32_t>(c.arguments->elements->size()))
        return out;
    const EquationElementItem* argument = (*c.arguments->elements)[static_cast<size_t>(index)];
    const EquationBlock* parts = nullptr;
    if (argument && argument->block) {
        const EquationBlock& block = *argument->block;
        if (EquationBlock::FirstCallArgumentCount(block) > 1) {
            parts = EquationBlock::FirstCallArguments(block);
        } else if (block.Count() == 1) {
            const EquationElementItem& only = *block.elements->front();
            if (only.kind == EquationElementItem::KindGroup && only.block && only.block->Count() > 1)
                parts = only.block.get();
        }
    }
    if (parts) {
        for (const auto& part : *parts->elements) {
            std::unique_ptr<XVariableItem> item(c.formula.GetArgument(c.env, *part));
            out.push_back(PartText(item.get()));
        }
        return out;
    }
    const XVariableItem* item = c.argItems[index].get();
    if (!item) return out;
    const XMatrix* m = item->kind == XVariableItem::KindMatrix ? item->matrix : nullptr;
    if (!m && item->kind == XVariableItem::KindValue && item->value) m = item->value->GetMatrix();
    if (m) {
        const int32_t count = std::min(m->GetDimSum(), m->GetCellCount());
        for (int32_t i = 0; i < count; ++i) {
            std::unique_ptr<XVariableItem> cell(m->GetCellCopy(i));
            out.push_back(PartText(cell.get()));
        }
        return out;
    }
    if (const std::optional<std::string_view> text = tv::builtins::TextArgument(item)) out.emplace_back(*text);
    return out;
}

// True when every text of a list may leave the run as use; false at the
// first that may not (which is said).
bool MayLeaveRunAll(BuiltinCall& c, const std::vector<std::string>& texts, OutwardUse use) {
    for (const std::string& text : texts)
        if (!tv::builtins::MayLeaveRun(c, text, use)) return false;
    return true;
}

std::string Trimmed(std::string_view s) {
    const size_t first = s.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const size_t last = s.find_last_not_of(" \t\r\n");
    return std::string(s.substr(first, last - first + 1));
}

// The column words of createtabledb and the common spellings of the same
// kinds, compared without regard to case; the first word of each code is
// the one scripts are documented with. date and time make the server's
// DATE and TIME columns (the type names of the create-table dialog), which
// no code of scripts names; timeprec keeps the microseconds of a second.
struct ColumnWord {
    const char* word;
    int32_t code;
    const char16_t* typeName = u"";
};
constexpr ColumnWord kColumnWords[] = {
    {"bool", 0},        {"byte", 1},        {"short", 2},        {"int", 3},          {"bigint", 4},
    {"float", 5},       {"string", 6},      {"longstring", 7},   {"datetime", 8},     {"extnumber", 9},
    {"array", 10},      {"coord", 11},      {"coordarray", 12},  {"extfraction", 13}, {"timeprec", 14},
    {"date", 8, u"DATE"}, {"time", 8, u"TIME"},
    {"boolean", 0},     {"bit", 0},         {"tinyint", 1},      {"smallint", 2},     {"int16", 2},
    {"integer", 3},     {"int32", 3},       {"int64", 4},        {"double", 5},       {"real", 5},
    {"text", 6},        {"varchar", 6},     {"char", 6},         {"longtext", 7},     {"timestamp", 8},
};
// The first this many words are the words scripts are documented with.
constexpr size_t kScriptColumnWords = 17;
// The script code of the precise time, whose column keeps microseconds.
constexpr int32_t kPreciseTimeCode = 14;
constexpr int32_t kMicrosecondDigits = 6;

std::string LowerAscii(std::string s) {
    for (char& ch : s)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return s;
}

const ColumnWord* FindColumnWord(const std::string& word) {
    const std::string key = LowerAscii(Trimmed(word));
    for (const ColumnWord& w : kColumnWords)
        if (key == w.word) return &w;
    return nullptr;
}

// The refusal of a word no kind has: the word and every word understood.
std::string UnknownColumnWord(const std::string& word) {
    std::string types, scriptTypes;
    for (size_t i = 0; i < std::size(kColumnWords); ++i) {
        std::string& list = i < kScriptColumnWords ? types : scriptTypes;
        if (!list.empty()) list += ", ";
        list += kColumnWords[i].word;
    }
    return DbReasonText(DbReason::UnknownColumnType, {word, types, scriptTypes});
}

// "$$" is a dollar, "$#" a colon; a dollar before anything else ends the value.
std::string Unescaped(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '$') {
            out.push_back(s[i]);
            continue;
        }
        if (i + 1 < s.size() && s[i + 1] == '$') {
            out.push_back('$');
        } else if (i + 1 < s.size() && s[i + 1] == '#') {
            out.push_back(':');
        } else {
            break;
        }
        ++i;
    }
    return out;
}

// The modifier words of a column, compared without regard to case; a word
// of two parts may have blanks or one underscore between them ("Not Null",
// "primary_key", "auto_increment"), and no other spelling is taken (a
// column made from a word guessed at would not be what the script asked
// for). The first word of each flag is the documented one.
enum class Modifier { Null, NotNull, PrimaryKey, AutoIncrement };
struct ModifierWord {
    const char* first;
    const char* second;  // empty for a word of one part
    Modifier flag;
};
constexpr ModifierWord kModifierWords[] = {
    {"null", "", Modifier::Null},
    {"not", "null", Modifier::NotNull},
    {"primary", "key", Modifier::PrimaryKey},
    {"auto", "inc", Modifier::AutoIncrement},
    {"auto", "increment", Modifier::AutoIncrement},
};
// The modifiers as the refusal of an unknown one lists them: the words of
// scripts only (the help gives their other spellings), so that the list
// reads alike in every language.
constexpr const char* kModifierList = "null, notnull, primarykey, autoinc, default=value";

// word: trimmed, in lower case.
bool IsModifierWord(std::string_view word, const ModifierWord& m) {
    const std::string_view first = m.first, second = m.second;
    if (word.substr(0, first.size()) != first) return false;
    std::string_view rest = word.substr(first.size());
    if (rest == second) return true;
    if (second.empty()) return false;
    if (!rest.empty() && rest.front() == '_') return rest.substr(1) == second;
    const size_t blanks = rest.find_first_not_of(" \t");
    return blanks != 0 && blanks != std::string_view::npos && rest.substr(blanks) == second;
}
// Sets the flags of one column's modifiers ("primarykey:notnull",
// "default=x$#y"); nullopt, else the refusal of a word that is none of
// them (a column made without it would not be what the script asked for).
std::optional<std::string> ApplyModifiers(const std::string& text, DbColumnSpec& spec) {
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(':', start);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(start, end - start);
        start = end + 1;
        if (Trimmed(word).empty()) continue;
        const size_t equals = word.find('=');
        bool known = false;
        if (equals != std::string::npos) {
            known = LowerAscii(Trimmed(std::string_view(word).substr(0, equals))) == "default";
            if (known)
                spec.defaultValue = tv::platform::ToWide(Unescaped(Trimmed(std::string_view(word).substr(equals + 1))));
        } else {
            const std::string key = LowerAscii(Trimmed(word));
            for (const ModifierWord& m : kModifierWords) {
                if (!IsModifierWord(key, m)) continue;
                known = true;
                switch (m.flag) {
                case Modifier::Null: spec.null = true; break;
                case Modifier::NotNull: spec.notNull = true; break;
                case Modifier::PrimaryKey: spec.primaryKey = true; break;
                case Modifier::AutoIncrement: spec.autoIncrement = true; break;
                }
            }
        }
        if (!known)
            return DbReasonText(DbReason::UnknownColumnModifier, {Trimmed(word), kModifierList});
    }
    if (spec.null && spec.notNull) spec.null = spec.notNull = false;
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// The handlers

void BuiltinOpenDb(BuiltinCall& c) {
    if (c.argCount != 1) return;
    c.FetchAll();
    const std::optional<std::string> name = OutwardTextCopy(c, c.argItems[0].get(), OutwardUse::DatabaseName);
    DataBaseManager* manager = AppDatabaseManager();
    if (!name || !manager) return;
    auto entry = manager->FindDatabase(*name, true);
    if (!entry) {
        // Not registered: no value, and a word on why when its description
        // could not be read at start-up.
        if (auto skipped = manager->SkippedDescriptionOf(*name))
            Warn(c, kWarningDatabaseNotOpened, kTextDatabaseNotOpened, *name,
                 DbReasonText(DbReason::DescriptionUnread, {skipped->file.string(), skipped->reason}));
        else
            Warn(c, kWarningDatabaseNotOpened, kTextDatabaseNotOpened, *name, DbReasonText(DbReason::NotRegistered));
        return;
    }
    if (entry->isProtected) {
        if (!entry->accessScript) {
            Warn(c, kWarningDatabaseRefused, kTextDatabaseRefused, entry->name);
            return;
        }
        const std::optional<std::string> typed = AskPassword(entry->name);
        if (!typed || *typed != entry->password) {
            ShowRefusalBox(c);
            Warn(c, kWarningDatabaseRefused, kTextDatabaseRefused, entry->name);
            return;
        }
    }
    // An open internal database is given as it is: values from an earlier
    // opendb stay valid and unsaved changes are kept.
    auto lock = LockDatabases();
    if (!entry->IsOpen()) {
        std::string why;
        if (!manager->OpenDatabase(entry, &why)) {
            Warn(c, kWarningDatabaseNotOpened, kTextDatabaseNotOpened, entry->name, why);
            return;
        }
        RunOpenings& o = Openings();
        std::lock_guard<std::mutex> guard(o.lock);
        std::erase_if(o.databases, [](const auto& w) { return w.expired(); });
        o.databases.push_back(entry);
    }
    c.valueResult = DatabaseValue(entry);
}

void BuiltinOpenTable(BuiltinCall& c) {
    if (c.argCount != 2) return;
    Arguments args(c);
    const HeldHandle held = HoldHandle(args.Next());
    const std::optional<std::string> name = OutwardTextCopy(c, args.Next(), OutwardUse::TableName);
    auto lock = LockDatabases();
    auto db = DatabaseArg(held);
    if (!db || !name) return;
    std::string why;
    if (auto handle = db->OpenTable(*name, &why))
        c.valueResult = TableValue(std::move(handle));
    else
        Warn(c, kWarningTableNotOpened, kTextTableNotOpened, *name,
             why.empty() ? DbReasonText(DbReason::NoTableOfName) : why);
}

// The built-ins that take one open table and answer with a bool: the cursor
// (134 to 137), addrowdb, cleartabledb and closetable.
void BuiltinTableCall(BuiltinCall& c) {
    if (c.argCount != 1) return;
    const HeldHandle held = HoldHandle(Arguments(c).Next());
    auto lock = LockDatabases();
    DbTableHandle* t = TableArg(held);
    if (!t) return SetRefused(c);
    switch (c.id) {
    case 134: SetBool(c, t->MoveFirst()); break;
    case 135: SetBool(c, t->MoveNext()); break;
    case 136: SetBool(c, t->MovePrevious()); break;
    case 137: SetBool(c, t->IsEnd()); break;
    case 150: {
        const bool added = t->AddRow();
        SetBool(c, added);
        WarnOfRowChange(c, *t, added);
        break;
    }
    case 152: {
        const bool cleared = t->ClearTable();
        SetBool(c, cleared);
        WarnOfRowChange(c, *t, cleared);
        break;
    }
    case 153: SetBool(c, t->Close()); break;
    default: break;
    }
}

void BuiltinReadFromDb(BuiltinCall& c) {
    if (c.argCount != 2) return;
    Arguments args(c);
    const HeldHandle held = HoldHandle(args.Next());
    const Column column = ColumnArg(c, args.Next());
    auto lock = LockDatabases();
    DbTableHandle* t = TableArg(held);
    if (!t || !column.valid) return;
    SetReadValue(c, column.byName ? t->ReadValueByName(column.name) : t->ReadValue(column.index));
}

void BuiltinSaveToDb(BuiltinCall& c) {
    if (c.argCount != 3) return;
    Arguments args(c);
    const HeldHandle held = HoldHandle(args.Next());
    const Column column = ColumnArg(c, args.Next());
    const XVariableItem* item = args.Next();
    // The undefined value is no value: NULL in a server's column; an
    // internal table refuses it (its cells always hold a value).
    const std::optional<DbValue> value = IsUndefinedValue(item) ? std::optional<DbValue>(DbValue{}) : ValueOfItem(item);
    auto lock = LockDatabases();
    DbTableHandle* t = TableArg(held);
    if (!t) return;
    if (!column.valid) {
        // Nothing written: 0, and the script is told why (a name holding a
        // zero byte was told so when it was read).
        SetInt(c, 0);
        if (column.refused) return;
        return Warn(c, kWarningValueRefused, kTextValueRefused, TableNameOf(*t),
                    column.isNumber ? DbReasonText(DbReason::NegativeColumn, {std::to_string(column.number)})
                                    : DbReasonText(DbReason::NoColumnGiven));
    }
    if (!value) return SetInt(c, 0);
    if (column.byName && t->Source() && t->Source()->FindColumn(column.name) < 0) {
        SetInt(c, 0);
        return Warn(c, kWarningValueRefused, kTextValueRefused, TableNameOf(*t),
                    DbReasonText(DbReason::NoColumnNamed, {column.name}));
    }
    if (!column.byName && t->Source()) {
        const int64_t columns = t->GetColumnCount();
        if (columns >= 0 && column.index >= columns) {
            SetInt(c, 0);
            return Warn(c, kWarningValueRefused, kTextValueRefused, TableNameOf(*t),
                        DbReasonText(DbReason::NoColumnNumber, {std::to_string(column.index), std::to_string(columns)}));
        }
    }
    const bool written =
        column.byName ? t->WriteValueByName(column.name, *value) : t->WriteValue(column.index, *value);
    SetBool(c, written);
    if (!t->Source()) return;
    if (!written) {
        const std::string why = t->Source()->LastError();
        if (!why.empty()) Warn(c, kWarningValueRefused, kTextValueRefused, TableNameOf(*t), why);
        return;
    }
    const std::string note = t->Source()->LastNote();
    if (!note.empty()) Warn(c, kWarningValueShortened, kTextValueShortened, TableNameOf(*t), note);
}

void BuiltinUpdateDb(BuiltinCall& c) {
    if (c.argCount != 1) return;
    const HeldHandle held = HoldHandle(Arguments(c).Next());
    auto lock = LockDatabases();
    std::string why;
    // A save that failed for some of its changes names each (a row of a
    // linked table with its key), once: the next save does not try them
    // again.
    auto warn = [&c, &why](int32_t text, const std::string& name, const std::vector<std::string>& failures) {
        if (failures.empty()) return Warn(c, kWarningSaveFailed, text, name, why);
        for (const auto& failure : failures) Warn(c, kWarningSaveFailed, text, name, failure);
    };
    if (auto db = DatabaseArg(held)) {
        const bool saved = db->Save(&why);
        if (!saved)
            warn(kTextDatabaseSaveFailed, db->name,
                 db->connection ? db->connection->SaveFailures()
                 : db->database ? db->database->SaveFailures()
                                : std::vector<std::string>{});
        return SetBool(c, saved);
    }
    if (DbTableHandle* t = TableArg(held)) {
        const bool saved = t->Save(&why);
        if (!saved)
            warn(kTextTableSaveFailed, TableNameOf(*t),
                 t->Source() ? t->Source()->SaveFailures() : std::vector<std::string>{});
        return SetBool(c, saved);
    }
    SetRefused(c);
}

void BuiltinGetTypeDb(BuiltinCall& c) {
    if (c.argCount != 1) return;
    const HeldHandle held = HoldHandle(Arguments(c).Next());
    auto lock = LockDatabases();
    if (auto db = DatabaseArg(held)) return SetInt(c, db->kind);
    if (DbTableHandle* t = TableArg(held)) return SetInt(c, t->Kind());
    SetRefused(c);
}

void BuiltinGetDataTypeDb(BuiltinCall& c) {
    if (c.argCount != 2) return;
    Arguments args(c);
    const HeldHandle held = HoldHandle(args.Next());
    const Column column = ColumnArg(c, args.Next());
    auto lock = LockDatabases();
    DbTableHandle* t = TableArg(held);
    if (!t || !column.valid) return;
    const int32_t type = column.byName ? t->GetColumnTypeByName(column.name) : t->GetColumnType(column.index);
    SetInt(c, ScriptColumnCode(type));
}

void BuiltinCountRowDb(BuiltinCall& c) {
    if (c.argCount != 1) return;
    const HeldHandle held = HoldHandle(Arguments(c).Next());
    auto lock = LockDatabases();
    if (DbTableHandle* t = TableArg(held))
        SetCount(c, c.id == 143 ? t->GetRowCount() : t->GetColumnCount());
}

void BuiltinQueryDb(BuiltinCall& c) {
    if (c.argCount != 2) return;
    Arguments args(c);
    const HeldHandle held = HoldHandle(args.Next());
    const std::optional<std::string> statement = OutwardTextCopy(c, args.Next(), OutwardUse::Statement);
    auto lock = LockDatabases();
    auto db = DatabaseArg(held);
    if (!db || !statement || db->kind != StreamData::KindLinked || !db->connection) return SetInt(c, 0);
    SetBool(c, db->connection->Execute(tv::platform::ToWide(*statement)));
}

void BuiltinCreateTableDb(BuiltinCall& c) {
    if (c.argCount < 3 || c.argCount > 5) return;
    c.FetchAll();
    // The parts of the lists are evaluated before the lock is taken.
    const std::vector<std::string> names = ListArg(c, 2);
    std::vector<std::string> types;
    if (c.argCount >= 4) types = ListArg(c, 3);
    std::vector<std::string> modifiers;
    if (c.argCount >= 5) modifiers = ListArg(c, 4);
    const std::optional<std::string> tableName = OutwardTextCopy(c, c.argItems[1].get(), OutwardUse::TableName);
    if (!tableName || !MayLeaveRunAll(c, names, OutwardUse::ColumnName) ||
        !MayLeaveRunAll(c, types, OutwardUse::ColumnType) || !MayLeaveRunAll(c, modifiers, OutwardUse::ColumnModifiers))
        return;
    auto lock = LockDatabases();
    auto db = DatabaseArg(HoldHandle(c.argItems[0].get()));
    if (!db) return;
    // An external table needs a type for every column; an internal one
    // keeps no column types (each cell carries its own). Nothing is made
    // then, and the script is told why.
    std::string refusal;
    if (names.empty())
        refusal = DbReasonText(DbReason::NeedsColumnName);
    else if (db->kind == StreamData::KindLinked && (c.argCount < 4 || names.size() != types.size()))
        refusal = DbReasonText(DbReason::NeedsColumnTypes);
    else if (db->kind == StreamData::KindInternal && !types.empty() && names.size() != types.size())
        refusal = DbReasonText(DbReason::ListsDiffer);
    if (!refusal.empty()) return Warn(c, kWarningTableNotCreated, kTextTableNotCreated, *tableName, refusal);
    std::vector<DbColumnSpec> specs(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        specs[i].name = names[i];
        if (i < types.size()) {
            // A word of no kind makes no column of some other kind.
            const ColumnWord* word = FindColumnWord(types[i]);
            if (!word)
                return Warn(c, kWarningTableNotCreated, kTextTableNotCreated, *tableName, UnknownColumnWord(types[i]));
            specs[i].type = word->code;
            specs[i].typeName = word->typeName;
            if (word->code == kPreciseTimeCode) specs[i].secondDigits = kMicrosecondDigits;
        }
        if (i < modifiers.size())
            if (std::optional<std::string> refusal = ApplyModifiers(modifiers[i], specs[i]))
                return Warn(c, kWarningTableNotCreated, kTextTableNotCreated, *tableName, *refusal);
    }
    std::string why;
    if (auto handle = db->CreateTable(*tableName, specs, &why))
        c.valueResult = TableValue(std::move(handle));
    else if (!why.empty())
        Warn(c, kWarningTableNotCreated, kTextTableNotCreated, *tableName, why);
}

void BuiltinRowDb(BuiltinCall& c) {
    if (c.argCount != 2) return;
    Arguments args(c);
    const HeldHandle held = HoldHandle(args.Next());
    const int32_t row = RowArg(args.Next());
    auto lock = LockDatabases();
    DbTableHandle* t = TableArg(held);
    if (!t) return SetRefused(c);
    SetInt(c, 0);
    if (row < 0) return;
    if (c.id != 147) return SetBool(c, t->Seek(static_cast<uint32_t>(row)));
    const bool deleted = t->DeleteRow(static_cast<uint32_t>(row));
    SetBool(c, deleted);
    WarnOfRowChange(c, *t, deleted);
}

void BuiltinCountTablesDb(BuiltinCall& c) {
    if (c.argCount != 1) return;
    const HeldHandle held = HoldHandle(Arguments(c).Next());
    auto lock = LockDatabases();
    auto db = DatabaseArg(held);
    if (!db) return SetRefused(c);
    SetCount(c, db->GetTableCount());
}

void BuiltinBinSizeDb(BuiltinCall& c) {
    if (c.argCount != 1) return;
    const HeldHandle held = HoldHandle(Arguments(c).Next());
    auto lock = LockDatabases();
    if (auto db = DatabaseArg(held)) return SetCount(c, db->GetDataSize());
    if (DbTableHandle* t = TableArg(held)) {
        int64_t rows = 0, columns = 0;
        return SetCount(c, t->GetSize(&rows, &columns));
    }
    SetRefused(c);
}

void BuiltinDeleteTableDb(BuiltinCall& c) {
    if (c.argCount != 2) return;
    Arguments args(c);
    const HeldHandle held = HoldHandle(args.Next());
    const std::optional<std::string> name = OutwardTextCopy(c, args.Next(), OutwardUse::TableName);
    auto lock = LockDatabases();
    auto db = DatabaseArg(held);
    if (!db || !name) return SetRefused(c);
    std::string why;
    const bool deleted = db->DeleteTable(*name, &why);
    SetBool(c, deleted);
    if (!deleted && !why.empty()) Warn(c, kWarningTableNotDeleted, kTextTableNotDeleted, *name, why);
}

void BuiltinCloseDb(BuiltinCall& c) {
    if (c.argCount != 1) return;
    const HeldHandle held = HoldHandle(Arguments(c).Next());
    auto lock = LockDatabases();
    auto db = DatabaseArg(held);
    if (db && db->Manager()) db->Manager()->CloseDatabase(*db);
    SetInt(c, 0);
}

}  // namespace

void RegisterDatabaseBuiltins() {
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterBuiltins({
            {"opendb", &BuiltinOpenDb},
            {"opentable", &BuiltinOpenTable},
            {"dbmovefirst", &BuiltinTableCall},
            {"dbmovenext", &BuiltinTableCall},
            {"dbmoveprev", &BuiltinTableCall},
            {"dbtableend", &BuiltinTableCall},
            {"readfromdb", &BuiltinReadFromDb},
            {"savetodb", &BuiltinSaveToDb},
            {"updatedb", &BuiltinUpdateDb},
            {"gettypedb", &BuiltinGetTypeDb},
            {"getdatatypedb", &BuiltinGetDataTypeDb},
            {"countrowdb", &BuiltinCountRowDb},
            {"countcolumndb", &BuiltinCountRowDb},
            {"querydb", &BuiltinQueryDb},
            {"createtabledb", &BuiltinCreateTableDb},
            {"deleterowdb", &BuiltinRowDb},
            {"counttablesdb", &BuiltinCountTablesDb},
            {"binsizedb", &BuiltinBinSizeDb},
            {"addrowdb", &BuiltinTableCall},
            {"deletetabledb", &BuiltinDeleteTableDb},
            {"cleartabledb", &BuiltinTableCall},
            {"closetable", &BuiltinTableCall},
            {"closedb", &BuiltinCloseDb},
            {"dbseek", &BuiltinRowDb},
        });
        AddRunEndHook("databases", [] { CloseRunDatabases(); });
    });
}

std::shared_ptr<StreamData> DatabaseOfValue(const XVariable* value) { return DatabaseArg(HoldHandle(value)); }

DbTableHandle* TableOfValue(const XVariable* value) { return TableArg(HoldHandle(value)); }

int32_t CloseRunDatabases() {
    RunEndingScope ending;
    std::vector<std::shared_ptr<DbTableHandle>> tables;
    std::vector<std::shared_ptr<StreamData>> databases;
    {
        RunOpenings& o = Openings();
        std::lock_guard<std::mutex> guard(o.lock);
        for (auto& w : o.tables)
            if (auto t = w.lock()) tables.push_back(std::move(t));
        for (auto& w : o.databases)
            if (auto d = w.lock()) databases.push_back(std::move(d));
        o.tables.clear();
        o.databases.clear();
    }
    int32_t closed = 0;
    for (auto& t : tables)
        if (t->Close()) ++closed;
    for (auto& d : databases) {
        if (!d->IsOpen() || !d->Manager()) continue;
        d->Manager()->CloseDatabase(*d);
        ++closed;
    }
    return closed;
}

}  // namespace tv::databases
