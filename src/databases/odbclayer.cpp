// ODBC connections and tables over unixODBC.
#include "databases/odbclayer.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <functional>
#include <limits>

#include "databases/datastructure.h"
#include "databases/dberrors.h"
#include "databases/dbkinds.h"
#include "databases/dbtablehandle.h"
#include "databases/dbvalue.h"
#include "databases/lazylibraries.h"
#include "databases/externaltable.h"
#include "formula/calcexpression.h"
#include "foundation/globfunctions.h"
#include "numbers/numberissues.h"
#include "numbers/numberoptions.h"
#include "platform/codepage.h"
#include "platform/messaging.h"
#include "script/scriptrun.h"

namespace tv::databases {

using tv::platform::FromWide;

namespace {

std::vector<SQLWCHAR> Sql(std::u16string_view text) {
    std::vector<SQLWCHAR> out(text.begin(), text.end());
    out.push_back(0);
    return out;
}

std::u16string FromSql(const SQLWCHAR* text, size_t length) {
    return std::u16string(reinterpret_cast<const char16_t*>(text), length);
}

bool Ok(SQLRETURN r) { return r == SQL_SUCCESS || r == SQL_SUCCESS_WITH_INFO; }

// A warning of the run, when a script runs, on the line the run is at.
void WarnRunText(std::string text) {
    if (!ScriptRunActive()) return;
    // The collector of the evaluation the calling thread works for: the
    // database layer is reached from a built-in, which evaluates in its
    // environment on this thread.
    if (CalcErrorList* list = CalcErrorList::OfCallingThread())
        list->AddWarning(kWarningDatabaseError, "database", list->CurrentLine(), nullptr, 0, std::move(text));
}

std::vector<OdbcError> Diagnostics(SQLSMALLINT type, SQLHANDLE handle) {
    std::vector<OdbcError> out;
    for (SQLSMALLINT i = 1; i < 20; ++i) {
        SQLWCHAR state[6] = {0};
        SQLINTEGER native = 0;
        SQLWCHAR message[1024] = {0};
        SQLSMALLINT length = 0;
        if (!Ok(SQLGetDiagRecW(type, handle, i, state, &native, message, 1023, &length))) break;
        OdbcError e;
        e.number = native;
        e.state = FromSql(state, 5);
        std::u16string text = FromSql(message, static_cast<size_t>(std::min<SQLSMALLINT>(length, 1023)));
        // The driver names itself in the first leading brackets
        // ("[ma-3.1.18][10.11.6-MariaDB]..."); the others are dropped.
        size_t at = 0;
        while (at < text.size() && text[at] == u'[') {
            const size_t close = text.find(u']', at);
            if (close == std::u16string::npos) break;
            if (e.source.empty()) e.source = text.substr(at + 1, close - at - 1);
            at = close + 1;
        }
        e.message = text.substr(at);
        out.push_back(std::move(e));
    }
    return out;
}

// Seconds since 1970 (UTC) of a timestamp, and back.
int64_t ToSeconds(const SQL_TIMESTAMP_STRUCT& t) {
    std::tm tm{};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month ? t.month - 1 : 0;
    tm.tm_mday = t.day ? t.day : 1;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    return static_cast<int64_t>(timegm(&tm));
}

SQL_TIMESTAMP_STRUCT FromSeconds(int64_t seconds) {
    const time_t s = static_cast<time_t>(seconds);
    std::tm tm{};
    gmtime_r(&s, &tm);
    SQL_TIMESTAMP_STRUCT t{};
    t.year = static_cast<SQLSMALLINT>(tm.tm_year + 1900);
    t.month = static_cast<SQLUSMALLINT>(tm.tm_mon + 1);
    t.day = static_cast<SQLUSMALLINT>(tm.tm_mday);
    t.hour = static_cast<SQLUSMALLINT>(tm.tm_hour);
    t.minute = static_cast<SQLUSMALLINT>(tm.tm_min);
    t.second = static_cast<SQLUSMALLINT>(tm.tm_sec);
    return t;
}

struct Column {
    std::u16string name;
    SQLSMALLINT type = 0;
    SQLULEN size = 0;        // precision of numbers, length of texts
    SQLSMALLINT digits = 0;  // scale of DECIMAL and NUMERIC
    bool isUnsigned = false;
    bool key = false;
};

bool IsDateType(SQLSMALLINT t) {
    return t == SQL_TYPE_DATE || t == SQL_TYPE_TIME || t == SQL_TYPE_TIMESTAMP || t == SQL_DATE || t == SQL_TIME ||
           t == SQL_TIMESTAMP;
}
bool IsIntegerType(SQLSMALLINT t) {
    return t == SQL_BIT || t == SQL_TINYINT || t == SQL_SMALLINT || t == SQL_INTEGER || t == SQL_BIGINT;
}
bool IsFloatType(SQLSMALLINT t) { return t == SQL_REAL || t == SQL_FLOAT || t == SQL_DOUBLE; }
bool IsDecimalType(SQLSMALLINT t) { return t == SQL_DECIMAL || t == SQL_NUMERIC; }
bool IsBinaryType(SQLSMALLINT t) { return t == SQL_BINARY || t == SQL_VARBINARY || t == SQL_LONGVARBINARY; }

// The most significant digits every decimal number of that many digits
// keeps through a double (DBL_DIG): a DECIMAL column of at most this
// precision reads as a double with every digit it can hold.
constexpr SQLULEN kDoubleDecimalDigits = 15;

// A DECIMAL or NUMERIC column whose numbers a double holds with every digit.
bool DecimalFitsDouble(const Column& col) { return col.size > 0 && col.size <= kDoubleDecimalDigits; }

// A value bound to a statement parameter; it lives until the statement ran.
struct Bound {
    SQLSMALLINT cType = SQL_C_WCHAR;
    SQLSMALLINT sqlType = SQL_WVARCHAR;
    SQLULEN columnSize = 0;
    SQLSMALLINT digits = 0;
    SQLLEN indicator = 0;
    std::vector<SQLWCHAR> text;
    std::vector<unsigned char> bytes;
    int64_t integer = 0;
    uint64_t unsignedValue = 0;
    double real = 0;
    unsigned char bit = 0;
    SQL_TIMESTAMP_STRUCT stamp{};
    SQL_DATE_STRUCT date{};
    SQL_TIME_STRUCT time{};
};

// The bytes of a binary field's hexadecimal text (two digits a byte, as
// the driver gives binary data as text); nullopt for any other text.
std::optional<std::vector<unsigned char>> BytesOfHex(std::u16string_view hex) {
    auto digit = [](char16_t c) -> int {
        if (c >= u'0' && c <= u'9') return c - u'0';
        if (c >= u'a' && c <= u'f') return c - u'a' + 10;
        if (c >= u'A' && c <= u'F') return c - u'A' + 10;
        return -1;
    };
    if (hex.size() % 2 != 0) return std::nullopt;
    std::vector<unsigned char> bytes(hex.size() / 2);
    for (size_t i = 0; i < bytes.size(); ++i) {
        const int hi = digit(hex[2 * i]), lo = digit(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        bytes[i] = static_cast<unsigned char>(hi * 16 + lo);
    }
    return bytes;
}

std::u16string HexOfBytes(const unsigned char* bytes, size_t count) {
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    std::u16string hex(count * 2, u'0');
    for (size_t i = 0; i < count; ++i) {
        hex[2 * i] = kDigits[bytes[i] >> 4];
        hex[2 * i + 1] = kDigits[bytes[i] & 15];
    }
    return hex;
}

// A cached field as a bound value of its own column type.
Bound BindField(const DbValue& v, const Column& col) {
    Bound b;
    if (!HasValue(v)) {
        b.indicator = SQL_NULL_DATA;
        b.text.push_back(0);
        return b;
    }
    if (const auto* flag = std::get_if<bool>(&v)) {
        b.cType = SQL_C_BIT;
        b.sqlType = SQL_BIT;
        b.bit = *flag ? 1 : 0;
    } else if (const auto* i32 = std::get_if<int32_t>(&v)) {
        b.cType = SQL_C_SBIGINT;
        b.sqlType = SQL_BIGINT;
        b.integer = *i32;
    } else if (const auto* i64 = std::get_if<int64_t>(&v)) {
        b.cType = SQL_C_SBIGINT;
        b.sqlType = SQL_BIGINT;
        b.integer = *i64;
    } else if (const auto* u64 = std::get_if<uint64_t>(&v)) {
        b.cType = SQL_C_UBIGINT;
        b.sqlType = SQL_BIGINT;
        b.unsignedValue = *u64;
    } else if (const auto* real = std::get_if<double>(&v)) {
        b.cType = SQL_C_DOUBLE;
        b.sqlType = SQL_DOUBLE;
        b.real = *real;
    } else if (const auto* when = std::get_if<DbDateTime>(&v)) {
        // Dates and times keep their own types: a time compared with a
        // timestamp would take the date of the day.
        const SQL_TIMESTAMP_STRUCT t = FromSeconds(when->seconds);
        if (col.type == SQL_TYPE_DATE || col.type == SQL_DATE) {
            b.cType = SQL_C_TYPE_DATE;
            b.sqlType = SQL_TYPE_DATE;
            b.date = {t.year, t.month, t.day};
        } else if (col.type == SQL_TYPE_TIME || col.type == SQL_TIME) {
            b.cType = SQL_C_TYPE_TIME;
            b.sqlType = SQL_TYPE_TIME;
            b.time = {t.hour, t.minute, t.second};
        } else {
            b.cType = SQL_C_TYPE_TIMESTAMP;
            b.sqlType = SQL_TYPE_TIMESTAMP;
            b.stamp = t;
        }
    } else if (const auto* text = std::get_if<std::u16string>(&v)) {
        if (IsBinaryType(col.type)) {
            b.cType = SQL_C_BINARY;
            b.sqlType = SQL_LONGVARBINARY;
            b.bytes = BytesOfHex(*text).value_or(std::vector<unsigned char>());
        } else if (IsDecimalType(col.type)) {
            // The exact digits: the server reads the text as a decimal.
            b.sqlType = SQL_DECIMAL;
            b.columnSize = col.size;
            b.digits = col.digits;
            b.text = Sql(*text);
        } else {
            b.sqlType = SQL_WLONGVARCHAR;
            b.text = Sql(*text);
        }
    } else {
        b.indicator = SQL_NULL_DATA;
        b.text.push_back(0);
    }
    return b;
}

// "m/d/y [h:m:s]", "d.m.y [h:m:s]" or "y-m-d[ T]h:m:s" as seconds since
// 1970; nullopt for any other text or a day that does not exist.
std::optional<int64_t> ParseDateText(const std::string& s) {
    int a = 0, b = 0, c = 0, hh = 0, mm = 0, ss = 0;
    int year = 0, month = 0, day = 0;
    char sep = ' ';
    int n = 0;
    if (s.find('/') != std::string::npos &&
        (n = std::sscanf(s.c_str(), "%d/%d/%d %d:%d:%d", &a, &b, &c, &hh, &mm, &ss)) >= 3) {
        month = a, day = b, year = c;
    } else if (s.find('.') != std::string::npos &&
               (n = std::sscanf(s.c_str(), "%d.%d.%d %d:%d:%d", &a, &b, &c, &hh, &mm, &ss)) >= 3) {
        day = a, month = b, year = c;
    } else if ((n = std::sscanf(s.c_str(), "%d-%d-%d%c%d:%d:%d", &a, &b, &c, &sep, &hh, &mm, &ss)) >= 3) {
        if (n > 3 && sep != ' ' && sep != 'T') return std::nullopt;
        year = a, month = b, day = c;
    } else {
        return std::nullopt;
    }
    if (month < 1 || month > 12 || day < 1 || day > 31 || hh < 0 || hh > 23 || mm < 0 || mm > 59 || ss < 0 ||
        ss > 60 || year < 0 || year > 9999)
        return std::nullopt;
    SQL_TIMESTAMP_STRUCT t{};
    t.year = static_cast<SQLSMALLINT>(year);
    t.month = static_cast<SQLUSMALLINT>(month);
    t.day = static_cast<SQLUSMALLINT>(day);
    t.hour = static_cast<SQLUSMALLINT>(hh);
    t.minute = static_cast<SQLUSMALLINT>(mm);
    t.second = static_cast<SQLUSMALLINT>(ss);
    const int64_t seconds = ToSeconds(t);
    // 31 February and its kind: the calendar moves them on, the user meant none.
    if (FromSeconds(seconds).day != t.day) return std::nullopt;
    return seconds;
}

// A script value as the cached field of a column, in the form ReadField
// gives back: the column's own kind of number, a text, a date-time.
// Nullopt, with the reason, for a value the column takes no conversion from.
std::optional<DbValue> FieldForColumn(const DbValue& v, const Column& col, std::string* why) {
    auto refuse = [why](std::string reason) -> std::optional<DbValue> {
        *why = std::move(reason);
        return std::nullopt;
    };
    if (!HasValue(v)) return refuse(DbReasonText(DbReason::NoValue));
    // The value as a number where it is one (date-times by their seconds).
    std::optional<int64_t> integer;
    std::optional<uint64_t> unsignedInteger;
    std::optional<double> real;
    if (const auto* flag = std::get_if<bool>(&v)) integer = *flag ? 1 : 0;
    if (const auto* x = std::get_if<uint8_t>(&v)) integer = *x;
    if (const auto* x = std::get_if<int16_t>(&v)) integer = *x;
    if (const auto* x = std::get_if<int32_t>(&v)) integer = *x;
    if (const auto* x = std::get_if<int64_t>(&v)) integer = *x;
    if (const auto* x = std::get_if<DbDateTime>(&v)) integer = x->seconds;
    if (const auto* x = std::get_if<uint64_t>(&v)) {
        unsignedInteger = *x;
        if (*x <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) integer = static_cast<int64_t>(*x);
        real = static_cast<double>(*x);
    }
    if (const auto* x = std::get_if<double>(&v)) real = *x;
    if (integer && !real) real = static_cast<double>(*integer);
    const std::optional<std::u16string> written = WrittenText(v);
    const bool isText = std::holds_alternative<std::u16string>(v) || std::holds_alternative<DbFormula>(v);

    if (IsIntegerType(col.type)) {
        if (!integer && !unsignedInteger && real) {
            // A double goes in without its fraction.
            if (!(std::fabs(*real) < 9.2e18)) return refuse(DbReasonText(DbReason::IntegerColumnOverflow));
            integer = static_cast<int64_t>(*real);
        }
        if (!integer && !unsignedInteger && written) {
            // A text (or an extreme number, a fraction) by its decimal digits.
            const std::string s = tv::platform::FromWide(*written);
            const char* begin = s.c_str();
            while (*begin == ' ') ++begin;
            char* end = nullptr;
            errno = 0;
            if (col.isUnsigned && *begin != '-') {
                const unsigned long long u = std::strtoull(begin, &end, 10);
                if (end != begin && errno == 0) unsignedInteger = u;
            } else {
                const long long i = std::strtoll(begin, &end, 10);
                if (end != begin && errno == 0) integer = i;
            }
            if (end == begin) return refuse(DbReasonText(DbReason::TextNoInteger));
            if (errno != 0) return refuse(DbReasonText(DbReason::IntegerColumnOverflow));
            if (unsignedInteger && *unsignedInteger <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
                integer = static_cast<int64_t>(*unsignedInteger);
        }
        if (col.type == SQL_BIT) {
            if (!integer) return refuse(DbReasonText(DbReason::ValueNoNumber));
            return DbValue{*integer != 0};
        }
        if (col.type == SQL_BIGINT && col.isUnsigned) {
            if (unsignedInteger) return DbValue{*unsignedInteger};
            if (!integer || *integer < 0) return refuse(DbReasonText(DbReason::UnsignedColumnOverflow));
            return DbValue{static_cast<uint64_t>(*integer)};
        }
        if (!integer) return refuse(DbReasonText(DbReason::IntegerColumnOverflow));
        // Read back as the column is read: 32-bit where the column is.
        const bool wide = col.type == SQL_BIGINT || (col.type == SQL_INTEGER && col.isUnsigned);
        if (!wide && *integer >= INT32_MIN && *integer <= INT32_MAX) return DbValue{static_cast<int32_t>(*integer)};
        return DbValue{*integer};
    }
    if (IsFloatType(col.type)) {
        if (!real && written) {
            const std::string s = tv::platform::FromWide(*written);
            char* end = nullptr;
            const double d = std::strtod(s.c_str(), &end);
            if (end == s.c_str()) return refuse(DbReasonText(DbReason::TextNoNumber));
            real = d;
        }
        if (!real) return refuse(DbReasonText(DbReason::ValueNoNumber));
        return DbValue{*real};
    }
    if (IsDecimalType(col.type)) {
        // Every digit goes to the server as text; it keeps what its scale allows.
        std::u16string digits;
        if (integer && !std::holds_alternative<double>(v))
            digits = WrittenText(DbValue{*integer}).value_or(u"0");
        else if (written)
            digits = *written;
        else
            return refuse(DbReasonText(DbReason::ValueNoNumber));
        while (!digits.empty() && digits.front() == u' ') digits.erase(digits.begin());
        while (!digits.empty() && digits.back() == u' ') digits.pop_back();
        if (!ExtNumberFromDecimal(digits)) return refuse(DbReasonText(DbReason::TextNoNumber));
        return DbValue{std::move(digits)};
    }
    if (IsDateType(col.type)) {
        if (const auto* when = std::get_if<DbDateTime>(&v)) return DbValue{*when};
        if (isText) {
            const auto seconds = ParseDateText(tv::platform::FromWide(*written));
            if (!seconds)
                return refuse(DbReasonText(DbReason::TextNoDate));
            return DbValue{DbDateTime{*seconds}};
        }
        if (integer) return DbValue{DbDateTime{*integer}};
        return refuse(DbReasonText(DbReason::ValueNoDate));
    }
    if (IsBinaryType(col.type)) {
        if (!isText || !BytesOfHex(*written)) return refuse(DbReasonText(DbReason::BinaryNeedsHex));
        return DbValue{*written};
    }
    // Text columns (and any type the layer does not know) take texts.
    if (const auto* flag = std::get_if<bool>(&v)) return DbValue{std::u16string(*flag ? u"1" : u"0")};
    if (const auto* when = std::get_if<DbDateTime>(&v)) {
        std::u16string text;
        FormatTimeT(text, when->seconds, false);
        return DbValue{std::move(text)};
    }
    if (written) return DbValue{*written};
    return refuse(DbReasonText(DbReason::ValueNoText));
}

class Statement {
public:
    explicit Statement(SQLHDBC dbc) { ok_ = Ok(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &handle_)); }
    ~Statement() {
        if (ok_) SQLFreeHandle(SQL_HANDLE_STMT, handle_);
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    bool Valid() const { return ok_; }
    SQLHSTMT Handle() const { return handle_; }

private:
    SQLHSTMT handle_ = SQL_NULL_HSTMT;
    bool ok_ = false;
};

class OdbcConnectionImpl;

// How a failure is shown: a statement that the driver refused (two boxes),
// or a read of a table or a catalog (the driver's diagnostics, then the
// short report).
enum class Report { Statement, Reading };

// One table of the connection: read whole into a row cache when opened;
// the cursor moves on the cache; changes go to the server at once (UPDATE,
// DELETE) or, for added rows, when the table is saved or its cursor is
// moved to the first row (INSERT).
class OdbcTable final : public DBTableItem {
public:
    OdbcTable(OdbcConnectionImpl* owner, std::u16string name) : owner_(owner) { tableName_ = std::move(name); }
    ~OdbcTable() override;
    bool Load();
    void Detach() { owner_ = nullptr; }

    bool IsLive() const override { return owner_ != nullptr; }
    bool MoveFirst() override {
        // Rows added since the last save reach the server first.
        if (!owner_ || !Flush()) return false;
        return DBTableItem::MoveFirst();
    }

    bool RefreshColumns() override { return owner_ != nullptr; }
    DbValue ReadField(uint32_t column) override;
    bool WriteField(uint32_t column, const DbValue& value) override;
    bool ReadRowTexts(std::vector<std::u16string>* texts) override;
    int32_t ColumnType(uint32_t column) override;
    int32_t GetColumnType(uint32_t column) override;
    int64_t GetStatistics(int64_t* rows, int64_t* columns) override;
    bool AddNew() override;
    bool Truncate() override;
    bool DeleteRow(uint32_t row) override;
    bool Save(std::string* error) override;
    bool Close() override;

private:
    // One row of the cache: its fields as the column's kind of value.
    struct Row {
        std::vector<DbValue> fields;
        std::vector<uint32_t> unreadable;  // columns whose value the driver refused
        bool pending = false;              // added and not yet inserted
    };

    // Reads the current row of a statement into row; false when the
    // driver failed or a stop of the run ended the read.
    bool FetchRow(SQLHSTMT st, Row* row, bool* stopped);
    // Sends the rows added since the last save (INSERT).
    bool Flush();
    // The WHERE clause that finds a cached row, with its bound values.
    std::u16string RowCondition(const Row& row, std::vector<Bound>* bound) const;
    // The row count follows the cache.
    void Counted() { rowCount_ = static_cast<int64_t>(rows_.size()); }

    OdbcConnectionImpl* owner_;
    std::vector<Column> columns_;
    std::vector<Row> rows_;
};

// Seconds a connect may take before it is given up (a server that does not
// answer must not hang a run).
constexpr SQLULEN kLoginTimeoutSeconds = 10;

// Connects a fresh connection handle of env; the handle, or null with the
// driver's diagnostics.
SQLHDBC ConnectHandle(SQLHENV env, const std::u16string& connectionString, std::vector<OdbcError>* errors) {
    SQLHDBC dbc = SQL_NULL_HDBC;
    if (!Ok(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc))) {
        if (errors) *errors = Diagnostics(SQL_HANDLE_ENV, env);
        return SQL_NULL_HDBC;
    }
    SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(kLoginTimeoutSeconds), 0);
    std::vector<SQLWCHAR> in = Sql(connectionString);
    SQLWCHAR out[2048];
    SQLSMALLINT outLength = 0;
    if (!Ok(SQLDriverConnectW(dbc, nullptr, in.data(), SQL_NTS, out, 2048, &outLength, SQL_DRIVER_NOPROMPT))) {
        if (errors) *errors = Diagnostics(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        return SQL_NULL_HDBC;
    }
    return dbc;
}

class OdbcConnectionImpl final : public OdbcConnection {
public:
    OdbcConnectionImpl(int32_t kind, SQLHENV env, SQLHDBC dbc, std::u16string connectionString)
        : kind_(kind), env_(env), dbc_(dbc), connectionString_(std::move(connectionString)) {
        SQLWCHAR quote[8] = {0};
        SQLSMALLINT length = 0;
        if (Ok(SQLGetInfoW(dbc_, SQL_IDENTIFIER_QUOTE_CHAR, quote, sizeof quote, &length)))
            quote_ = FromSql(quote, static_cast<size_t>(length) / sizeof(SQLWCHAR));
    }
    ~OdbcConnectionImpl() override { Disconnect(); }

    int32_t Kind() const { return kind_; }
    SQLHDBC Dbc() const { return dbc_; }
    std::u16string Quote(std::u16string_view name) const { return QuoteIdentifier(name, quote_); }
    std::u16string IdentifierQuote() const override { return quote_; }
    const std::vector<OdbcError>& LastErrors() const override { return errors_; }

    // Keeps and shows the diagnostics of a failed call. A lost session (by
    // its errors, or because the driver says the connection is dead) makes
    // the next operation connect again.
    void Remember(SQLSMALLINT type, SQLHANDLE handle, Report how = Report::Statement) {
        errors_ = Diagnostics(type, handle);
        bool lost = false;
        for (const auto& e : errors_) lost = lost || IsConnectionLoss(e);
        if (!lost && dbc_) {
            SQLUINTEGER dead = SQL_CD_FALSE;
            lost = Ok(SQLGetConnectAttr(dbc_, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)) && dead == SQL_CD_TRUE;
        }
        if (lost) lost_ = true;
        if (how == Report::Statement)
            ReportStatementFailure(errors_, u"", true);
        else
            ReportReadFailure(errors_, true);
    }

    // True while the connection can be used; after a lost session it
    // connects again (false while the server is away).
    bool Alive() {
        if (closed_) return false;
        if (dbc_ && !lost_) return true;
        return Reconnect();
    }

    void Forget(OdbcTable* table) { std::erase(tables_, table); }

    // Runs a statement with bound values; false (diagnostics kept) on failure.
    bool Run(std::u16string_view sql, std::vector<Bound>* bound = nullptr, SQLLEN* affected = nullptr) {
        if (!Alive()) return false;
        Statement st(dbc_);
        if (!st.Valid()) {
            Remember(SQL_HANDLE_DBC, dbc_);
            return false;
        }
        std::vector<SQLWCHAR> text = Sql(sql);
        if (!Ok(SQLPrepareW(st.Handle(), text.data(), SQL_NTS))) {
            Remember(SQL_HANDLE_STMT, st.Handle());
            return false;
        }
        if (bound && !BindAll(st.Handle(), *bound)) return false;
        const SQLRETURN r = SQLExecute(st.Handle());
        if (!Ok(r) && r != SQL_NO_DATA) {
            Remember(SQL_HANDLE_STMT, st.Handle());
            return false;
        }
        if (affected) SQLRowCount(st.Handle(), affected);
        return true;
    }
    bool BindAll(SQLHSTMT st, std::vector<Bound>& bound) {
        for (size_t i = 0; i < bound.size(); ++i) {
            Bound& b = bound[i];
            void* data = nullptr;
            SQLLEN size = 0;
            switch (b.cType) {
            case SQL_C_BIT: data = &b.bit; break;
            case SQL_C_SBIGINT: data = &b.integer; break;
            case SQL_C_UBIGINT: data = &b.unsignedValue; break;
            case SQL_C_DOUBLE: data = &b.real; break;
            case SQL_C_TYPE_TIMESTAMP: data = &b.stamp; break;
            case SQL_C_TYPE_DATE: data = &b.date; break;
            case SQL_C_TYPE_TIME: data = &b.time; break;
            case SQL_C_BINARY:
                data = b.bytes.data();
                size = static_cast<SQLLEN>(b.bytes.size());
                if (b.indicator != SQL_NULL_DATA) b.indicator = size;
                break;
            default:
                data = b.text.data();
                size = static_cast<SQLLEN>(b.text.size() * sizeof(SQLWCHAR));
                if (b.indicator != SQL_NULL_DATA)
                    b.indicator = static_cast<SQLLEN>((b.text.size() - 1) * sizeof(SQLWCHAR));
                break;
            }
            SQLULEN columnSize = b.columnSize;
            if (columnSize == 0 && b.cType == SQL_C_WCHAR) columnSize = std::max<SQLULEN>(1, b.text.size());
            if (columnSize == 0 && b.cType == SQL_C_BINARY) columnSize = std::max<SQLULEN>(1, b.bytes.size());
            if (!Ok(SQLBindParameter(st, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, b.cType, b.sqlType,
                                     columnSize, b.digits, data, size, &b.indicator))) {
                Remember(SQL_HANDLE_STMT, st);
                return false;
            }
        }
        return true;
    }

    bool Disconnect() override {
        if (closed_) return false;
        closed_ = true;
        for (OdbcTable* t : tables_) t->Detach();
        tables_.clear();
        DropHandle();
        SQLFreeHandle(SQL_HANDLE_ENV, env_);
        env_ = SQL_NULL_HENV;
        return true;
    }

    bool RefreshTables(std::vector<std::u16string>* names, std::vector<int64_t>* sizes) override {
        if (!Alive()) return false;
        std::vector<std::u16string> found;
        {
            Statement st(dbc_);
            if (!st.Valid()) {
                Remember(SQL_HANDLE_DBC, dbc_, Report::Reading);
                return false;
            }
            SQLWCHAR type[] = {u'T', u'A', u'B', u'L', u'E', 0};
            // The tables of the connection's own database only.
            SQLWCHAR catalog[512] = {0};
            SQLINTEGER catalogLength = 0;
            const bool hasCatalog = Ok(SQLGetConnectAttrW(dbc_, SQL_ATTR_CURRENT_CATALOG, catalog,
                                                          sizeof catalog - sizeof(SQLWCHAR), &catalogLength)) &&
                                    catalogLength > 0;
            if (!Ok(SQLTablesW(st.Handle(), hasCatalog ? catalog : nullptr, hasCatalog ? SQL_NTS : 0, nullptr, 0,
                               nullptr, 0, type, SQL_NTS))) {
                Remember(SQL_HANDLE_STMT, st.Handle(), Report::Reading);
                return false;
            }
            while (Ok(SQLFetch(st.Handle()))) {
                SQLWCHAR name[512] = {0};
                SQLLEN length = 0;
                if (Ok(SQLGetData(st.Handle(), 3, SQL_C_WCHAR, name, sizeof name, &length)) && length > 0)
                    found.push_back(FromSql(name, static_cast<size_t>(length) / sizeof(SQLWCHAR)));
            }
        }
        rowCounts_.assign(found.size(), 0);
        columnCounts_.assign(found.size(), 0);
        std::vector<int64_t> bytes(found.size(), 0);
        for (size_t i = 0; i < found.size(); ++i) {
            bytes[i] = TableBytes(found[i], &columnCounts_[i]);
            rowCounts_[i] = CountRows(found[i]);
        }
        if (names) *names = found;
        if (sizes) *sizes = bytes;
        return true;
    }

    // The bytes a table takes on the server (data and indexes) where the
    // server keeps statistics (MySQL's information_schema), else 0; columns
    // receives the number of its columns.
    int64_t TableBytes(const std::u16string& table, int64_t* columns) {
        int64_t bytes = 0;
        if (kind_ == kKindMySql) {
            std::vector<Bound> b(1);
            b[0].text = Sql(table);
            Statement st(dbc_);
            std::vector<SQLWCHAR> q =
                Sql(u"SELECT DATA_LENGTH + INDEX_LENGTH, (SELECT COUNT(*) FROM information_schema.COLUMNS c WHERE "
                    u"c.TABLE_SCHEMA = DATABASE() AND c.TABLE_NAME = t.TABLE_NAME) FROM information_schema.TABLES t "
                    u"WHERE t.TABLE_SCHEMA = DATABASE() AND t.TABLE_NAME = ?");
            if (st.Valid() && Ok(SQLPrepareW(st.Handle(), q.data(), SQL_NTS)) && BindAll(st.Handle(), b) &&
                Ok(SQLExecute(st.Handle())) && Ok(SQLFetch(st.Handle()))) {
                SQLBIGINT v = 0;
                SQLLEN ind = 0;
                if (Ok(SQLGetData(st.Handle(), 1, SQL_C_SBIGINT, &v, 0, &ind)) && ind != SQL_NULL_DATA) bytes = v;
                if (Ok(SQLGetData(st.Handle(), 2, SQL_C_SBIGINT, &v, 0, &ind)) && ind != SQL_NULL_DATA && columns)
                    *columns = v;
            }
        } else if (columns) {
            // The catalog function lists the columns of kinds without a
            // statistics statement.
            *columns = 0;
            Statement cs(dbc_);
            std::vector<SQLWCHAR> tn = Sql(table);
            if (cs.Valid() && Ok(SQLColumnsW(cs.Handle(), nullptr, 0, nullptr, 0, tn.data(), SQL_NTS, nullptr, 0)))
                while (Ok(SQLFetch(cs.Handle()))) ++*columns;
        }
        return bytes;
    }

    // An exact row count (the catalog's is an estimate); 0 when it cannot
    // be read.
    int64_t CountRows(const std::u16string& table) {
        Statement st(dbc_);
        std::vector<SQLWCHAR> q = Sql(u"SELECT COUNT(*) FROM " + Quote(table));
        if (st.Valid() && Ok(SQLExecDirectW(st.Handle(), q.data(), SQL_NTS)) && Ok(SQLFetch(st.Handle()))) {
            SQLBIGINT v = 0;
            SQLLEN ind = 0;
            if (Ok(SQLGetData(st.Handle(), 1, SQL_C_SBIGINT, &v, 0, &ind)) && ind != SQL_NULL_DATA) return v;
        }
        return 0;
    }

    std::vector<int64_t> RowCounts() const override { return rowCounts_; }
    std::vector<int64_t> ColumnCounts() const override { return columnCounts_; }

    std::unique_ptr<DbTableSource> OpenTable(std::u16string_view name) override {
        if (!Alive() || Quote(name).empty()) return nullptr;
        auto table = std::make_unique<OdbcTable>(this, std::u16string(name));
        if (!table->Load()) return nullptr;
        tables_.push_back(table.get());
        return table;
    }

    std::unique_ptr<DbTableSource> CreateTable(std::u16string_view name,
                                               const std::vector<DbColumnSpec>& columns) override {
        const std::u16string sql = BuildCreateTable(kind_, quote_, name, columns);
        if (sql.empty() || !Run(sql)) return nullptr;
        return OpenTable(name);
    }

    bool RunTableDefinition(std::u16string_view name, const std::vector<DbColumnSpec>& columns) override {
        const std::u16string sql = BuildCreateTable(kind_, quote_, name, columns);
        return !sql.empty() && Run(sql);
    }

    bool DropTable(std::u16string_view name) override {
        const std::u16string q = Quote(name);
        return !q.empty() && Run(u"DROP TABLE " + q);
    }
    bool EmptyTable(std::u16string_view name) override {
        const std::u16string q = Quote(name);
        return !q.empty() && Run(u"TRUNCATE TABLE " + q);
    }
    bool DropDatabase(std::u16string_view name) override {
        const std::u16string q = Quote(name);
        return !q.empty() && Run(u"DROP DATABASE " + q);
    }
    bool UseDatabase(std::u16string_view name) override {
        const std::u16string q = Quote(name);
        return !q.empty() && Run(u"USE " + q);
    }

    bool ListServerDatabases(std::vector<std::u16string>* names) override {
        if (!Alive()) return false;
        names->clear();
        Statement st(dbc_);
        if (!st.Valid()) {
            Remember(SQL_HANDLE_DBC, dbc_, Report::Reading);
            return false;
        }
        SQLRETURN r;
        SQLWCHAR all[] = {u'%', 0};
        SQLWCHAR empty[] = {0};
        if (kind_ == kKindMySql) {
            std::vector<SQLWCHAR> q = Sql(u"SHOW DATABASES");
            r = SQLExecDirectW(st.Handle(), q.data(), SQL_NTS);
        } else {
            r = SQLTablesW(st.Handle(), all, SQL_NTS, empty, 0, empty, 0, empty, 0);
        }
        if (!Ok(r)) {
            Remember(SQL_HANDLE_STMT, st.Handle(), Report::Reading);
            return false;
        }
        while (Ok(SQLFetch(st.Handle()))) {
            SQLWCHAR name[512] = {0};
            SQLLEN length = 0;
            if (Ok(SQLGetData(st.Handle(), 1, SQL_C_WCHAR, name, sizeof name, &length)) && length > 0)
                names->push_back(FromSql(name, static_cast<size_t>(length) / sizeof(SQLWCHAR)));
        }
        return true;
    }

    bool Execute(std::u16string_view statement) override {
        if (!Alive()) return false;
        Statement st(dbc_);
        if (!st.Valid()) {
            Remember(SQL_HANDLE_DBC, dbc_);
            return false;
        }
        std::vector<SQLWCHAR> text = Sql(statement);
        const SQLRETURN r = SQLExecDirectW(st.Handle(), text.data(), SQL_NTS);
        if (!Ok(r) && r != SQL_NO_DATA) {
            Remember(SQL_HANDLE_STMT, st.Handle());
            return false;
        }
        return true;
    }

    bool Save() override {
        bool ok = true;
        for (OdbcTable* t : tables_) ok = t->Save(nullptr) && ok;
        return ok;
    }

    bool CopyTable(std::u16string_view name, const std::vector<DbColumnSpec>& columns,
                   const std::vector<std::vector<DbValue>>& rows) override;
    bool CopyTable(DbTableHandle& table) override;

private:
    // Gives the connection handle up. A handle whose session was lost is
    // never connected again: the driver may keep the dead session in it,
    // and the driver manager may still count it as connected, which makes
    // every connect on it fail.
    void DropHandle() {
        if (!dbc_) return;
        SQLDisconnect(dbc_);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
        dbc_ = SQL_NULL_HDBC;
    }

    // A new session on a fresh handle after a lost one; the tables keep
    // their caches and go on with it.
    bool Reconnect() {
        DropHandle();
        std::vector<OdbcError> errors;
        SQLHDBC fresh = ConnectHandle(env_, connectionString_, &errors);
        if (!fresh) {
            errors_ = std::move(errors);
            ReportStatementFailure(errors_, u"com error", true);
            return false;
        }
        dbc_ = fresh;
        lost_ = false;
        return true;
    }

    int32_t kind_;
    SQLHENV env_;
    SQLHDBC dbc_;
    std::u16string quote_;
    std::vector<OdbcTable*> tables_;
    std::u16string connectionString_;  // kept for reconnects only, never shown
    bool lost_ = false;
    bool closed_ = false;
    std::vector<OdbcError> errors_;
    std::vector<int64_t> rowCounts_, columnCounts_;
};
// A long value (text or binary) is read in pieces that double from the
// first size to the largest: a value of any length takes few calls of the
// driver (a call of the MariaDB driver takes time in the length of the
// whole value, so that fixed small pieces made the time grow with the
// square of the length), and a stop of the run is seen between two of them.
constexpr size_t kFirstPieceBytes = 64 * 1024;
// The largest piece: a stop is seen at least once per this much data.
constexpr size_t kLargestPieceBytes = 64 * 1024 * 1024;

std::function<void(size_t)>& PieceHook() {
    static std::function<void(size_t)> hook;
    return hook;
}

enum class LongRead { Ok, Null, Failed, Stopped };

// Reads field n of the current row of st whole: wide text into text, or
// the bytes of a binary field as their hexadecimal text.
LongRead ReadLongField(SQLHSTMT st, SQLUSMALLINT n, bool binary, std::u16string* text) {
    std::u16string wide;                // SQL_C_WCHAR: the characters
    std::vector<unsigned char> bytes;   // SQL_C_BINARY: the bytes
    size_t used = 0;                    // bytes of the value read so far
    size_t piece = kFirstPieceBytes;
    for (;;) {
        // The driver ends a wide piece with a zero character of its own.
        const size_t terminator = binary ? 0 : sizeof(SQLWCHAR);
        unsigned char* at = nullptr;
        if (binary) {
            bytes.resize(used + piece);
            at = bytes.data() + used;
        } else {
            wide.resize((used + piece + terminator) / sizeof(char16_t));
            at = reinterpret_cast<unsigned char*>(wide.data()) + used;
        }
        SQLLEN ind = 0;
        const SQLRETURN g = SQLGetData(st, n, binary ? SQL_C_BINARY : SQL_C_WCHAR, at,
                                       static_cast<SQLLEN>(piece + terminator), &ind);
        if (g == SQL_NO_DATA) break;  // the previous piece ended the value
        if (!Ok(g)) return LongRead::Failed;
        if (ind == SQL_NULL_DATA) return LongRead::Null;
        if (g == SQL_SUCCESS || (ind != SQL_NO_TOTAL && ind >= 0 && static_cast<size_t>(ind) <= piece)) {
            // The rest fitted (a notice of the driver may come with it): ind
            // is its length.
            used += static_cast<size_t>(ind);
            break;
        }
        // Cut (01004): the piece is full. When the driver tells the length
        // of the rest, the next piece takes all of it at once if that is
        // within the largest piece.
        used += piece;
        if (PieceHook()) PieceHook()(piece);
        if (NumberStopRequested()) return LongRead::Stopped;
        size_t next = std::min(piece * 2, kLargestPieceBytes);
        if (ind != SQL_NO_TOTAL && ind > static_cast<SQLLEN>(piece)) {
            const size_t rest = static_cast<size_t>(ind) - piece;
            if (rest <= kLargestPieceBytes) next = std::max(rest, next / 2);
        }
        // Whole characters: a wide piece holds an even number of bytes.
        piece = binary ? next : (next + 1) & ~size_t{1};
    }
    if (binary) {
        *text = HexOfBytes(bytes.data(), used);
    } else {
        wide.resize(used / sizeof(char16_t));
        *text = std::move(wide);
    }
    return LongRead::Ok;
}

bool OdbcTable::FetchRow(SQLHSTMT st, Row* row, bool* stopped) {
    row->fields.assign(columns_.size(), DbValue{});
    for (size_t i = 0; i < columns_.size(); ++i) {
        const Column& col = columns_[i];
        const SQLUSMALLINT n = static_cast<SQLUSMALLINT>(i + 1);
        SQLLEN ind = 0;
        SQLRETURN got = SQL_SUCCESS;
        DbValue value;
        const SQLSMALLINT t = col.type;
        if (IsIntegerType(t) && !(t == SQL_BIGINT && col.isUnsigned)) {
            SQLBIGINT v = 0;
            got = SQLGetData(st, n, SQL_C_SBIGINT, &v, 0, &ind);
            // An unsigned 32-bit column needs 64 bits.
            if (t == SQL_BIT)
                value = v != 0;
            else if (t == SQL_BIGINT || (t == SQL_INTEGER && col.isUnsigned))
                value = static_cast<int64_t>(v);
            else
                value = static_cast<int32_t>(v);
        } else if (t == SQL_BIGINT) {
            SQLUBIGINT v = 0;
            got = SQLGetData(st, n, SQL_C_UBIGINT, &v, 0, &ind);
            value = static_cast<uint64_t>(v);
        } else if (IsFloatType(t)) {
            double v = 0;
            got = SQLGetData(st, n, SQL_C_DOUBLE, &v, 0, &ind);
            value = v;
        } else if (IsDateType(t)) {
            SQL_TIMESTAMP_STRUCT v{};
            got = SQLGetData(st, n, SQL_C_TYPE_TIMESTAMP, &v, sizeof v, &ind);
            if (t == SQL_TYPE_TIME || t == SQL_TIME) {
                v.year = 1970;
                v.month = 1;
                v.day = 1;
            }
            value = DbDateTime{ToSeconds(v)};
        } else {
            // Texts, the exact digits of DECIMAL and NUMERIC, binary data.
            std::u16string text;
            const LongRead r = ReadLongField(st, n, IsBinaryType(t), &text);
            if (r == LongRead::Stopped) {
                *stopped = true;
                return false;
            }
            got = r == LongRead::Failed ? SQL_ERROR : SQL_SUCCESS;
            ind = r == LongRead::Null ? SQL_NULL_DATA : 0;
            value = std::move(text);
        }
        // A value the driver refused to give stands as its marker.
        if (!Ok(got))
            row->unreadable.push_back(static_cast<uint32_t>(i));
        else if (ind != SQL_NULL_DATA)
            row->fields[i] = std::move(value);
    }
    return true;
}

bool OdbcTable::Load() {
    Statement st(owner_->Dbc());
    if (!st.Valid()) {
        owner_->Remember(SQL_HANDLE_DBC, owner_->Dbc(), Report::Reading);
        return false;
    }
    std::vector<SQLWCHAR> q = Sql(u"SELECT * FROM " + owner_->Quote(tableName_));
    if (!Ok(SQLExecDirectW(st.Handle(), q.data(), SQL_NTS))) {
        owner_->Remember(SQL_HANDLE_STMT, st.Handle(), Report::Reading);
        return false;
    }
    SQLSMALLINT count = 0;
    SQLNumResultCols(st.Handle(), &count);
    columns_.assign(static_cast<size_t>(count), Column{});
    for (SQLSMALLINT i = 0; i < count; ++i) {
        SQLWCHAR name[512] = {0};
        SQLSMALLINT length = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        SQLDescribeColW(st.Handle(), static_cast<SQLUSMALLINT>(i + 1), name, 511, &length, &type, &size, &digits,
                        &nullable);
        columns_[i].name = FromSql(name, static_cast<size_t>(std::min<SQLSMALLINT>(length, 511)));
        columns_[i].type = type;
        columns_[i].size = size;
        columns_[i].digits = digits;
        SQLLEN isUnsigned = SQL_FALSE;
        SQLColAttributeW(st.Handle(), static_cast<SQLUSMALLINT>(i + 1), SQL_DESC_UNSIGNED, nullptr, 0, nullptr,
                         &isUnsigned);
        columns_[i].isUnsigned = isUnsigned == SQL_TRUE;
    }
    rows_.clear();
    SQLRETURN r;
    bool stopped = false;
    while (Ok(r = SQLFetch(st.Handle()))) {
        // A stop of the run ends the read between two rows or two pieces of
        // a long value: the table is not opened, and no failure is shown.
        Row row;
        if (NumberStopRequested() || !FetchRow(st.Handle(), &row, &stopped)) {
            rows_.clear();
            return false;
        }
        rows_.push_back(std::move(row));
    }
    if (r != SQL_NO_DATA) {
        owner_->Remember(SQL_HANDLE_STMT, st.Handle(), Report::Reading);
        rows_.clear();
        return false;
    }
    columnNames_.clear();
    for (const auto& c : columns_) columnNames_.push_back(c.name);
    // The primary key finds a row; without one every column does.
    Statement ks(owner_->Dbc());
    std::vector<SQLWCHAR> tn = Sql(tableName_);
    if (ks.Valid() && Ok(SQLPrimaryKeysW(ks.Handle(), nullptr, 0, nullptr, 0, tn.data(), SQL_NTS))) {
        while (Ok(SQLFetch(ks.Handle()))) {
            SQLWCHAR name[512] = {0};
            SQLLEN length = 0;
            if (Ok(SQLGetData(ks.Handle(), 4, SQL_C_WCHAR, name, sizeof name, &length)) && length > 0) {
                const std::u16string column = FromSql(name, static_cast<size_t>(length) / sizeof(SQLWCHAR));
                for (auto& c : columns_)
                    if (c.name == column) c.key = true;
            }
        }
    }
    currentRow_ = 0;
    Counted();
    return true;
}

std::u16string OdbcTable::RowCondition(const Row& row, std::vector<Bound>* bound) const {
    bool anyKey = false;
    for (const auto& c : columns_) anyKey = anyKey || c.key;
    std::u16string where;
    for (size_t i = 0; i < columns_.size(); ++i) {
        if (anyKey && !columns_[i].key) continue;
        // Long texts and binary columns cannot be compared everywhere.
        const SQLSMALLINT t = columns_[i].type;
        if (!anyKey && (t == SQL_WLONGVARCHAR || t == SQL_LONGVARCHAR || t == SQL_LONGVARBINARY)) continue;
        // Nor a field whose value was never read.
        if (std::find(row.unreadable.begin(), row.unreadable.end(), i) != row.unreadable.end()) continue;
        if (!where.empty()) where += u" AND ";
        const std::u16string name = owner_->Quote(columns_[i].name);
        if (!HasValue(row.fields[i])) {
            where += name + u" IS NULL";
        } else {
            where += name + u" = ?";
            bound->push_back(BindField(row.fields[i], columns_[i]));
        }
    }
    return where.empty() ? u"1 = 1" : where;
}

OdbcTable::~OdbcTable() {
    if (owner_) {
        Flush();
        owner_->Forget(this);
    }
}

DbValue OdbcTable::ReadField(uint32_t column) {
    if (!owner_ || currentRow_ < 0 || currentRow_ >= rowCount_ || column >= columns_.size()) return {};
    const Row& row = rows_[static_cast<size_t>(currentRow_)];
    const DbValue& field = row.fields[column];
    const Column& col = columns_[column];
    const auto* digits = std::get_if<std::u16string>(&field);
    if (!IsDecimalType(col.type) || !digits) return field;
    // A DECIMAL or NUMERIC field: a double where the column's digits fit
    // one; wider columns keep every digit as an extreme number while
    // extreme numbers are on, and are doubles (as every number is) while
    // they are off.
    if (!DecimalFitsDouble(col) && GetNumberOptions().EnableExtNumber) {
        if (auto x = ExtNumberFromDecimal(*digits)) return DbValue{std::move(x)};
    }
    const std::string narrow = tv::platform::FromWide(*digits);
    return DbValue{std::strtod(narrow.c_str(), nullptr)};
}

bool OdbcTable::ReadRowTexts(std::vector<std::u16string>* texts) {
    if (!owner_ || currentRow_ < 0 || currentRow_ >= rowCount_) return false;
    const Row& row = rows_[static_cast<size_t>(currentRow_)];
    for (uint32_t i = 0; i < columns_.size(); ++i) {
        const bool unreadable = std::find(row.unreadable.begin(), row.unreadable.end(), i) != row.unreadable.end();
        // The cached field itself: a DECIMAL shows the server's digits.
        texts->push_back(FieldValueText(unreadable ? FieldRead::DriverError : FieldRead::Ok, row.fields[i]));
    }
    return true;
}

int32_t OdbcTable::ColumnType(uint32_t column) {
    if (!owner_ || column >= columns_.size()) return 0;
    const Column& col = columns_[column];
    switch (col.type) {
    case SQL_BIT: return ColumnBool;
    case SQL_TINYINT: return ColumnByte;
    case SQL_SMALLINT: return ColumnShort;
    case SQL_INTEGER: return ColumnInt;
    case SQL_BIGINT: return col.isUnsigned ? ColumnUInt64 : ColumnInt64;
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_DECIMAL:
    case SQL_NUMERIC: return ColumnDouble;
    case SQL_TYPE_DATE:
    case SQL_DATE: return ColumnDate;
    case SQL_TYPE_TIME:
    case SQL_TIME: return ColumnTime;
    case SQL_TYPE_TIMESTAMP:
    case SQL_TIMESTAMP: return ColumnDateTime;
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR: return ColumnText;
    case SQL_LONGVARCHAR:
    case SQL_WLONGVARCHAR: return ColumnLongText;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY: return ColumnBinary;
    default: return 0;
    }
}

int32_t OdbcTable::GetColumnType(uint32_t column) {
    if (!owner_ || column >= columns_.size()) return 0;
    const Column& col = columns_[column];
    // What ReadField gives: a wide DECIMAL an extreme number while extreme
    // numbers are on; binary data its hexadecimal text.
    if (IsDecimalType(col.type) && !DecimalFitsDouble(col) && GetNumberOptions().EnableExtNumber)
        return TypeExtNumber;
    if (IsBinaryType(col.type)) return TypeString;
    return DBTableItem::GetColumnType(column);
}

bool OdbcTable::WriteField(uint32_t column, const DbValue& value) {
    if (!owner_ || currentRow_ < 0 || currentRow_ >= rowCount_ || column >= columns_.size()) return false;
    const size_t row = static_cast<size_t>(currentRow_);
    std::string why;
    std::optional<DbValue> field = FieldForColumn(value, columns_[column], &why);
    if (!field) {
        // Nothing is written; the run is told why.
        WarnRunText("column \"" + tv::platform::FromWide(columns_[column].name) + "\" of table \"" +
                    tv::platform::FromWide(tableName_) + "\": " + why);
        return false;
    }
    auto forget = [&] {
        auto& bad = rows_[row].unreadable;
        bad.erase(std::remove(bad.begin(), bad.end(), column), bad.end());
    };
    if (rows_[row].pending) {
        rows_[row].fields[column] = std::move(*field);
        forget();
        return true;
    }
    std::vector<Bound> bound;
    bound.push_back(BindField(*field, columns_[column]));
    std::u16string sql = u"UPDATE " + owner_->Quote(tableName_) + u" SET " + owner_->Quote(columns_[column].name) +
                         u" = ? WHERE " + RowCondition(rows_[row], &bound);
    if (owner_->Kind() == kKindMySql) sql += u" LIMIT 1";
    if (!owner_->Run(sql, &bound)) return false;
    rows_[row].fields[column] = std::move(*field);
    forget();
    return true;
}

int64_t OdbcTable::GetStatistics(int64_t* rows, int64_t* columns) {
    if (rows) *rows = owner_ ? rowCount_ : 0;
    if (columns) *columns = owner_ ? static_cast<int64_t>(columns_.size()) : 0;
    if (!owner_) return 0;
    // The server's own figure where it keeps one; else the cached data.
    if (owner_->Kind() == kKindMySql && owner_->Alive()) {
        int64_t ignored = 0;
        const int64_t bytes = owner_->TableBytes(tableName_, &ignored);
        if (bytes > 0) return bytes;
    }
    int64_t bytes = 0;
    for (const auto& row : rows_)
        for (const auto& f : row.fields) {
            if (!HasValue(f)) continue;
            const auto* text = std::get_if<std::u16string>(&f);
            bytes += text ? static_cast<int64_t>(text->size() * 2) : 8;
        }
    return bytes;
}

bool OdbcTable::AddNew() {
    if (!owner_) return false;
    Row row;
    row.fields.assign(columns_.size(), DbValue{});
    row.pending = true;
    rows_.push_back(std::move(row));
    Counted();
    currentRow_ = rowCount_ - 1;
    return true;
}

bool OdbcTable::Flush() {
    if (!owner_) return false;
    bool ok = true;
    for (Row& row : rows_) {
        if (!row.pending) continue;
        std::u16string names, marks;
        std::vector<Bound> bound;
        for (size_t i = 0; i < columns_.size(); ++i) {
            if (!HasValue(row.fields[i])) continue;  // the column's default applies
            if (!names.empty()) {
                names += u", ";
                marks += u", ";
            }
            names += owner_->Quote(columns_[i].name);
            marks += u"?";
            bound.push_back(BindField(row.fields[i], columns_[i]));
        }
        std::u16string sql = u"INSERT INTO " + owner_->Quote(tableName_);
        sql += names.empty() ? (owner_->Kind() == kKindMySql ? u" () VALUES ()" : u" DEFAULT VALUES")
                             : u" (" + names + u") VALUES (" + marks + u")";
        if (owner_->Run(sql, &bound))
            row.pending = false;
        else
            ok = false;
    }
    return ok;
}

bool OdbcTable::DeleteRow(uint32_t row) {
    if (!owner_ || row >= rows_.size()) return false;
    if (!rows_[row].pending) {
        std::vector<Bound> bound;
        std::u16string sql =
            u"DELETE FROM " + owner_->Quote(tableName_) + u" WHERE " + RowCondition(rows_[row], &bound);
        if (owner_->Kind() == kKindMySql) sql += u" LIMIT 1";
        if (!owner_->Run(sql, &bound)) return false;
    }
    rows_.erase(rows_.begin() + row);
    Counted();
    if (currentRow_ > rowCount_) currentRow_ = rowCount_;
    return true;
}

bool OdbcTable::Truncate() {
    if (!owner_ || !owner_->EmptyTable(tableName_)) return false;
    rows_.clear();
    Counted();
    currentRow_ = 0;
    return true;
}

bool OdbcTable::Save(std::string* error) {
    if (!owner_) return false;
    if (Flush()) return true;
    if (error) *error = FormatOdbcErrors(owner_->LastErrors());
    return false;
}

bool OdbcTable::Close() {
    if (!owner_) return false;
    const bool ok = Flush();
    owner_->Forget(this);
    owner_ = nullptr;
    return ok;
}

bool OdbcConnectionImpl::CopyTable(std::u16string_view name, const std::vector<DbColumnSpec>& columns,
                                   const std::vector<std::vector<DbValue>>& rows) {
    const std::u16string create = BuildCreateTable(kind_, quote_, name, columns);
    if (create.empty() || !Run(create)) return false;
    auto table = OpenTable(name);
    if (!table) return false;
    for (const auto& row : rows) {
        table->AddRow();
        for (size_t c = 0; c < row.size() && c < columns.size(); ++c)
            if (HasValue(row[c]) && !table->WriteValue(static_cast<uint32_t>(c), row[c])) return false;
    }
    return table->Save(nullptr);
}

bool OdbcConnectionImpl::CopyTable(DbTableHandle& handle) {
    DbTableSource* source = handle.IsLive() ? handle.Source() : nullptr;
    if (!source) return false;
    std::u16string name;
    if (auto* internal = dynamic_cast<InternalTableSource*>(source)) {
        if (auto t = internal->Table()) name = tv::platform::ToWide(t->Name());
    } else if (auto* item = dynamic_cast<DBTableItem*>(source)) {
        name = item->TableName();
    }
    const int64_t columnCount = source->GetColumnCount();
    if (name.empty() || columnCount <= 0) return false;
    std::vector<DbColumnSpec> columns(static_cast<size_t>(columnCount));
    for (uint32_t c = 0; c < columns.size(); ++c) {
        columns[c].name = source->GetColumnName(c);
        if (columns[c].name.empty()) columns[c].name = "column" + std::to_string(c + 1);
    }
    // Every row's values; a column whose values all have one type gets the
    // type of that kind, any other column keeps texts.
    std::vector<std::vector<DbValue>> rows;
    std::vector<int32_t> typeOf(columns.size(), TypeNone);
    std::vector<bool> mixed(columns.size(), false);
    if (source->MoveFirst()) {
        while (!source->IsEnd()) {
            std::vector<DbValue> row(columns.size());
            for (uint32_t c = 0; c < columns.size(); ++c) {
                row[c] = source->ReadValue(c);
                if (!HasValue(row[c])) continue;
                const int32_t t = TypeOf(row[c]) == TypeLongString ? int32_t{TypeString} : TypeOf(row[c]);
                if (typeOf[c] == TypeNone)
                    typeOf[c] = t;
                else if (typeOf[c] != t)
                    mixed[c] = true;
            }
            rows.push_back(std::move(row));
            if (!source->MoveNext()) break;
        }
    }
    for (size_t c = 0; c < columns.size(); ++c) {
        const int32_t t = typeOf[c];
        const bool simple = !mixed[c] && (t == TypeBool || t == TypeByte || t == TypeShort || t == TypeInt ||
                                          t == TypeInt64 || t == TypeDouble || t == TypeDateTime);
        columns[c].type = ExternalTypeOfScriptCode(simple ? t : int32_t{TypeString});
        if (!simple) {
            // Values of other kinds are written as their texts.
            for (auto& row : rows) {
                if (!HasValue(row[c])) continue;
                if (const bool* flag = std::get_if<bool>(&row[c]))
                    row[c] = YesNoText(*flag);
                else if (auto text = WrittenText(row[c]))
                    row[c] = std::move(*text);
                else
                    row[c] = FieldText(row[c]);
            }
        }
    }
    return CopyTable(name, columns, rows);
}
}  // namespace

std::unique_ptr<DbConnection> OdbcExternalDataBase::Connect(const DbConnectionSettings& settings, int32_t,
                                                            std::string* error) {
    auto fail = [&](std::string text) -> std::unique_ptr<DbConnection> {
        if (error) *error = std::move(text);
        return nullptr;
    };
    if (!IsExternalKind(settings.kind)) return fail(DbReasonText(DbReason::UnknownKind));
    if (settings.kind == kKindExcel) return fail(DbReasonText(DbReason::SpreadsheetNotOdbc));
    OdbcDriverList drivers;
    drivers.SearchAny(KindDriverKeywords(settings.kind));
    DbConnectionSettings used = settings;
    used.variantCount = KindVariantCount(settings.kind);
    if (IsWindowsOnlyVariant(used.kind, used.variantIndex))
        return fail(DbReasonText(DbReason::WindowsOnlyVariant));
    const std::u16string text = BuildConnectionString(used, drivers.chosenName);
    lastConnectionString_ = text;
    if (text.empty()) return fail(DbReasonText(DbReason::NoConnectionString));
    if (drivers.chosenName.empty() && text.find(u"Dsn=") != 0)
        return fail(DbReasonText(DbReason::NoDriver, {tv::platform::FromWide(KindDisplayName(settings.kind))}));
    if (!OdbcFunctions::Get().loaded) return fail(DbReasonText(DbReason::OdbcMissingBecause, {OdbcFunctions::Get().error}));
    SQLHENV env = SQL_NULL_HENV;
    if (!Ok(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) return fail(DbReasonText(DbReason::OdbcMissing));
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    std::vector<OdbcError> errors;
    SQLHDBC dbc = ConnectHandle(env, text, &errors);
    if (!dbc) {
        // The boxes only: opendb turns the failure into its own warning.
        ReportStatementFailure(errors, u"com error", false);
        const std::string message = FormatOdbcErrors(errors);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
        return fail(message.empty() ? DbReasonText(DbReason::ConnectionFailed) : message);
    }
    return std::make_unique<OdbcConnectionImpl>(settings.kind, env, dbc, text);
}

bool OdbcExternalDataBase::HasDriverForKind(int32_t kind) { return OdbcDriverList().HasDriverForKind(kind); }

bool IsConnectionLoss(const OdbcError& e) {
    if (e.state.rfind(u"08", 0) == 0 || e.state == u"HYT01") return true;
    switch (e.number) {
    case 2002:
    case 2003:
    case 2006:
    case 2013:
    case 2055:
    case 5013:
    case 5014: return true;
    default: return false;
    }
}

DbFailure FailureOf(const std::vector<OdbcError>& errors) {
    DbFailure f;
    if (!errors.empty()) {
        f.description = errors.front().message;
        f.source = errors.front().source;
    }
    return f;
}

namespace {

// Each diagnostic becomes a warning of the run, when a script runs.
void WarnRun(const std::vector<OdbcError>& errors) {
    for (const auto& e : errors) WarnRunText(FromWide(DiagnosticText(e.number, e.state, e.message)));
}

}  // namespace

void ReportStatementFailure(const std::vector<OdbcError>& errors, std::u16string_view context, bool warnRun) {
    const DbFailure f = FailureOf(errors);
    tv::platform::ShowMessageBox(0, SystemErrorText(f.code), kSystemErrorCaption,
                                 tv::platform::mb::Ok | tv::platform::mb::IconError);
    tv::platform::ShowMessageBox(0, FailureReportText(f, context), kFailureCaption,
                                 tv::platform::mb::Ok | tv::platform::mb::IconError);
    if (warnRun) WarnRun(errors);
}

void ReportReadFailure(const std::vector<OdbcError>& errors, bool warnRun) {
    for (const auto& e : errors)
        tv::platform::ShowMessageBox(0, DiagnosticText(e.number, e.state, e.message), kFailureCaption,
                                     tv::platform::mb::Ok);
    tv::platform::ShowMessageBox(0, FailureSummaryText(FailureOf(errors)), kFailureCaption, tv::platform::mb::Ok);
    if (warnRun) WarnRun(errors);
}

std::string FormatOdbcErrors(const std::vector<OdbcError>& errors) {
    std::string out;
    for (const auto& e : errors) {
        if (!out.empty()) out += "\n";
        out += '[';
        out += tv::platform::FromWide(e.source);
        out += "] (";
        out += std::to_string(e.number);
        out += ") ";
        out += tv::platform::FromWide(e.message);
    }
    return out;
}

void SetLongValuePieceHook(std::function<void(size_t)> hook) { PieceHook() = std::move(hook); }

OdbcExternalDataBase& OdbcLayer() {
    static OdbcExternalDataBase layer;
    return layer;
}

void InstallOdbcLayer() { SetExternalDataBase(&OdbcLayer()); }

}  // namespace tv::databases
