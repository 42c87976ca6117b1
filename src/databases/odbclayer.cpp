// ODBC connections and tables over unixODBC.
#include "databases/odbclayer.h"

#include <sql.h>
#include <sqlext.h>

#include <cstring>
#include <ctime>
#include <limits>

#include "databases/datastructure.h"
#include "databases/dberrors.h"
#include "databases/dbkinds.h"
#include "databases/dbreadvalue.h"
#include "databases/dbtablehandle.h"
#include "databases/externaltable.h"
#include "foundation/globfunctions.h"
#include "platform/codepage.h"
#include "platform/messaging.h"
#include "formula/calcexpression.h"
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

// One cell of the row cache.
struct Cell {
    bool null = true;
    FieldRead read = FieldRead::Ok;  // how reading it from the driver ended
    std::u16string text;             // character, decimal and binary columns
    int64_t integer = 0;             // integer columns, date-times as seconds
    uint64_t unsignedValue = 0;      // unsigned 64-bit columns
    double real = 0;
};

struct Column {
    std::u16string name;
    SQLSMALLINT type = 0;
    bool isUnsigned = false;
    bool key = false;
};

// A value bound to a statement parameter; it lives until the statement ran.
struct Bound {
    SQLSMALLINT cType = SQL_C_WCHAR;
    SQLSMALLINT sqlType = SQL_WVARCHAR;
    SQLLEN indicator = 0;
    std::vector<SQLWCHAR> text;
    int64_t integer = 0;
    uint64_t unsignedValue = 0;
    int32_t small = 0;
    double real = 0;
    unsigned char bit = 0;
    SQL_TIMESTAMP_STRUCT stamp{};
    SQL_DATE_STRUCT date{};
    SQL_TIME_STRUCT time{};
};

// A cell as a bound value of its own column type.
Bound BindCell(const Cell& c, const Column& col) {
    Bound b;
    if (c.null) {
        b.indicator = SQL_NULL_DATA;
        b.cType = SQL_C_WCHAR;
        b.sqlType = SQL_WVARCHAR;
        b.text.push_back(0);
        return b;
    }
    switch (col.type) {
    case SQL_BIT:
        b.cType = SQL_C_BIT;
        b.sqlType = SQL_BIT;
        b.bit = c.integer ? 1 : 0;
        break;
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
        b.cType = SQL_C_SBIGINT;
        b.sqlType = SQL_BIGINT;
        b.integer = c.integer;
        break;
    case SQL_BIGINT:
        if (col.isUnsigned) {
            b.cType = SQL_C_UBIGINT;
            b.sqlType = SQL_BIGINT;
            b.unsignedValue = c.unsignedValue;
        } else {
            b.cType = SQL_C_SBIGINT;
            b.sqlType = SQL_BIGINT;
            b.integer = c.integer;
        }
        break;
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
        b.cType = SQL_C_DOUBLE;
        b.sqlType = SQL_DOUBLE;
        b.real = c.real;
        break;
    // Dates and times keep their own types: a time compared with a
    // timestamp would take the date of the day.
    case SQL_TYPE_DATE:
    case SQL_DATE: {
        const SQL_TIMESTAMP_STRUCT t = FromSeconds(c.integer);
        b.cType = SQL_C_TYPE_DATE;
        b.sqlType = SQL_TYPE_DATE;
        b.date = {t.year, t.month, t.day};
        break;
    }
    case SQL_TYPE_TIME:
    case SQL_TIME: {
        const SQL_TIMESTAMP_STRUCT t = FromSeconds(c.integer);
        b.cType = SQL_C_TYPE_TIME;
        b.sqlType = SQL_TYPE_TIME;
        b.time = {t.hour, t.minute, t.second};
        break;
    }
    case SQL_TYPE_TIMESTAMP:
    case SQL_TIMESTAMP:
        b.cType = SQL_C_TYPE_TIMESTAMP;
        b.sqlType = SQL_TYPE_TIMESTAMP;
        b.stamp = FromSeconds(c.integer);
        break;
    default:
        b.cType = SQL_C_WCHAR;
        b.sqlType = SQL_WLONGVARCHAR;
        b.text = Sql(c.text);
        break;
    }
    return b;
}

bool IsDateType(SQLSMALLINT t) {
    return t == SQL_TYPE_DATE || t == SQL_TYPE_TIME || t == SQL_TYPE_TIMESTAMP || t == SQL_DATE || t == SQL_TIME ||
           t == SQL_TIMESTAMP;
}

// A script value as a cell of a column; false for a value the column takes
// no conversion from.
bool CellFromScriptValue(const DbReadValue& v, const Column& col, Cell* out) {
    Cell c;
    c.null = false;
    int64_t integer = 0;
    double real = 0;
    bool numeric = true;
    switch (v.type) {
    case DbReadValue::TypeBool: integer = v.boolValue; break;
    case DbReadValue::TypeByte: integer = v.byteValue; break;
    case DbReadValue::TypeShort: integer = v.shortValue; break;
    case DbReadValue::TypeInt: integer = v.intValue; break;
    case DbReadValue::TypeInt64: integer = v.int64Value; break;
    case DbReadValue::TypeUInt32: integer = v.uintValue; break;
    case DbReadValue::TypeDateTime: integer = v.int64Value; break;
    case DbReadValue::TypeDouble:
        real = v.doubleValue;
        numeric = false;
        break;
    case DbReadValue::TypeString:
    case DbReadValue::TypeLongString: numeric = false; break;
    default: return false;
    }
    const bool isText = v.type == DbReadValue::TypeString || v.type == DbReadValue::TypeLongString;
    const bool isDouble = v.type == DbReadValue::TypeDouble;
    if (numeric && !isDouble) real = static_cast<double>(integer);
    if (isDouble) integer = static_cast<int64_t>(real);
    if (isText) {
        const std::string s = tv::platform::FromWide(v.text);
        char* end = nullptr;
        switch (col.type) {
        case SQL_BIT:
        case SQL_TINYINT:
        case SQL_SMALLINT:
        case SQL_INTEGER:
        case SQL_BIGINT:
            if (col.isUnsigned) c.unsignedValue = std::strtoull(s.c_str(), &end, 10);
            integer = std::strtoll(s.c_str(), &end, 10);
            if (end == s.c_str()) return false;
            break;
        case SQL_REAL:
        case SQL_FLOAT:
        case SQL_DOUBLE:
            real = std::strtod(s.c_str(), &end);
            if (end == s.c_str()) return false;
            break;
        default:
            if (IsDateType(col.type)) {
                // "m/d/y [h:m:s]" or "d.m.y [h:m:s]".
                int a = 0, b = 0, y = 0, hh = 0, mm = 0, ss = 0;
                SQL_TIMESTAMP_STRUCT t{};
                if (s.find('/') != std::string::npos &&
                    std::sscanf(s.c_str(), "%d/%d/%d %d:%d:%d", &a, &b, &y, &hh, &mm, &ss) >= 3) {
                    t.month = static_cast<SQLUSMALLINT>(a);
                    t.day = static_cast<SQLUSMALLINT>(b);
                } else if (std::sscanf(s.c_str(), "%d.%d.%d %d:%d:%d", &a, &b, &y, &hh, &mm, &ss) >= 3) {
                    t.day = static_cast<SQLUSMALLINT>(a);
                    t.month = static_cast<SQLUSMALLINT>(b);
                } else {
                    return false;
                }
                t.year = static_cast<SQLSMALLINT>(y);
                t.hour = static_cast<SQLUSMALLINT>(hh);
                t.minute = static_cast<SQLUSMALLINT>(mm);
                t.second = static_cast<SQLUSMALLINT>(ss);
                integer = ToSeconds(t);
            }
            break;
        }
        c.text = v.text;
    } else {
        // Numbers into text columns are written as decimal text.
        std::string s;
        if (isDouble) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%.17g", real);
            s = buf;
        } else {
            s = std::to_string(integer);
        }
        c.text = tv::platform::ToWide(s);
    }
    c.integer = integer;
    c.real = real;
    if (!(isText && col.isUnsigned)) c.unsignedValue = static_cast<uint64_t>(integer);
    *out = std::move(c);
    return true;
}

// A field value as a cell of a column: the script's value it stands for,
// converted as scripts' values are; unsigned 64-bit values whole.
bool CellFromField(const ExternalFieldValue& f, const Column& col, Cell* out) {
    if (f.kind == ExternalFieldValue::KindUInt64) {
        Cell c;
        c.null = false;
        c.unsignedValue = f.uint64Value;
        c.integer = static_cast<int64_t>(f.uint64Value);
        c.real = static_cast<double>(f.uint64Value);
        c.text = UInt64ToWString(f.uint64Value);
        // A signed column takes only what fits.
        if ((col.type == SQL_BIGINT || col.type == SQL_INTEGER || col.type == SQL_SMALLINT || col.type == SQL_TINYINT ||
             col.type == SQL_BIT) &&
            !col.isUnsigned && f.uint64Value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
            return false;
        *out = std::move(c);
        return true;
    }
    DbReadValue v;
    switch (f.kind) {
    case ExternalFieldValue::KindBool:
        v.type = DbReadValue::TypeBool;
        v.boolValue = f.boolValue;
        break;
    case ExternalFieldValue::KindByte:
        v.type = DbReadValue::TypeByte;
        v.byteValue = f.byteValue;
        break;
    case ExternalFieldValue::KindShort:
        v.type = DbReadValue::TypeShort;
        v.shortValue = f.shortValue;
        break;
    case ExternalFieldValue::KindInt:
        v.type = DbReadValue::TypeInt;
        v.intValue = f.intValue;
        break;
    case ExternalFieldValue::KindInt64:
        v.type = DbReadValue::TypeInt64;
        v.int64Value = f.int64Value;
        break;
    case ExternalFieldValue::KindDouble:
        v.type = DbReadValue::TypeDouble;
        v.doubleValue = f.doubleValue;
        break;
    case ExternalFieldValue::KindText:
        v.type = DbReadValue::TypeString;
        v.text = f.text;
        break;
    case ExternalFieldValue::KindDate:
    case ExternalFieldValue::KindTime:
    case ExternalFieldValue::KindDateTime:
        v.type = DbReadValue::TypeDateTime;
        v.int64Value = f.dateTime;
        break;
    case ExternalFieldValue::KindList:
        // A list goes into text columns only, its texts joined with ";".
        if (col.type != SQL_CHAR && col.type != SQL_VARCHAR && col.type != SQL_LONGVARCHAR && col.type != SQL_WCHAR &&
            col.type != SQL_WVARCHAR && col.type != SQL_WLONGVARCHAR)
            return false;
        v.type = DbReadValue::TypeString;
        v.text = JoinList(f.list);
        break;
    default: return false;
    }
    return CellFromScriptValue(v, col, out);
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
    bool WriteValue(uint32_t column, const DbReadValue& value) override;

    bool RefreshColumns() override { return owner_ != nullptr; }
    std::optional<ExternalFieldValue> ReadField(uint32_t column) override;
    bool WriteField(uint32_t column, const ExternalFieldValue& value) override;
    bool ReadRowTexts(std::vector<std::u16string>* texts) override;
    int32_t ColumnType(uint32_t column) override;
    int64_t GetStatistics(int64_t* rows, int64_t* columns) override;
    bool AddNew() override;
    bool Truncate() override;
    bool DeleteRow(uint32_t row) override;
    bool Save(std::string* error) override;
    bool Close() override;

private:
    // Sends the rows added since the last save (INSERT).
    bool Flush();
    // The WHERE clause that finds a cached row, with its bound values.
    std::u16string RowCondition(const std::vector<Cell>& row, std::vector<Bound>* bound) const;
    // The row count follows the cache.
    void Counted() { rowCount_ = static_cast<int64_t>(rows_.size()); }

    OdbcConnectionImpl* owner_;
    std::vector<Column> columns_;
    std::vector<std::vector<Cell>> rows_;
    std::vector<bool> pending_;  // a row added and not yet inserted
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
            default:
                data = b.text.data();
                size = static_cast<SQLLEN>(b.text.size() * sizeof(SQLWCHAR));
                if (b.indicator != SQL_NULL_DATA)
                    b.indicator = static_cast<SQLLEN>((b.text.size() - 1) * sizeof(SQLWCHAR));
                break;
            }
            const SQLULEN columnSize = b.cType == SQL_C_WCHAR ? std::max<SQLULEN>(1, b.text.size()) : 0;
            if (!Ok(SQLBindParameter(st, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, b.cType, b.sqlType,
                                     columnSize, 0, data, size, &b.indicator))) {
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
                   const std::vector<std::vector<std::unique_ptr<DbReadValue>>>& rows) override;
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
        SQLLEN isUnsigned = SQL_FALSE;
        SQLColAttributeW(st.Handle(), static_cast<SQLUSMALLINT>(i + 1), SQL_DESC_UNSIGNED, nullptr, 0, nullptr,
                         &isUnsigned);
        columns_[i].isUnsigned = isUnsigned == SQL_TRUE;
    }
    rows_.clear();
    SQLRETURN r;
    while (Ok(r = SQLFetch(st.Handle()))) {
        std::vector<Cell> row(columns_.size());
        for (size_t i = 0; i < columns_.size(); ++i) {
            Cell& c = row[i];
            const SQLUSMALLINT n = static_cast<SQLUSMALLINT>(i + 1);
            SQLLEN ind = 0;
            SQLRETURN got = SQL_SUCCESS;
            const SQLSMALLINT t = columns_[i].type;
            if (t == SQL_BIT || t == SQL_TINYINT || t == SQL_SMALLINT || t == SQL_INTEGER ||
                (t == SQL_BIGINT && !columns_[i].isUnsigned)) {
                SQLBIGINT v = 0;
                got = SQLGetData(st.Handle(), n, SQL_C_SBIGINT, &v, 0, &ind);
                c.integer = v;
                c.unsignedValue = static_cast<uint64_t>(v);
                c.real = static_cast<double>(v);
            } else if (t == SQL_BIGINT) {
                SQLUBIGINT v = 0;
                got = SQLGetData(st.Handle(), n, SQL_C_UBIGINT, &v, 0, &ind);
                c.unsignedValue = v;
                c.integer = static_cast<int64_t>(v);
            } else if (t == SQL_REAL || t == SQL_FLOAT || t == SQL_DOUBLE || t == SQL_DECIMAL || t == SQL_NUMERIC) {
                double v = 0;
                got = SQLGetData(st.Handle(), n, SQL_C_DOUBLE, &v, 0, &ind);
                c.real = v;
            } else if (IsDateType(t)) {
                SQL_TIMESTAMP_STRUCT v{};
                got = SQLGetData(st.Handle(), n, SQL_C_TYPE_TIMESTAMP, &v, sizeof v, &ind);
                if (t == SQL_TYPE_TIME || t == SQL_TIME) {
                    v.year = 1970;
                    v.month = 1;
                    v.day = 1;
                }
                c.integer = ToSeconds(v);
            } else {
                // Text in pieces of any length.
                std::u16string text;
                SQLWCHAR piece[2048];
                for (;;) {
                    const SQLRETURN g = SQLGetData(st.Handle(), n, SQL_C_WCHAR, piece, sizeof piece, &ind);
                    got = g == SQL_NO_DATA ? SQL_SUCCESS : g;
                    if (!Ok(g) || ind == SQL_NULL_DATA) break;
                    const size_t have = (ind == SQL_NO_TOTAL || ind >= static_cast<SQLLEN>(sizeof piece))
                                            ? 2047
                                            : static_cast<size_t>(ind) / sizeof(SQLWCHAR);
                    text.append(reinterpret_cast<const char16_t*>(piece), have);
                    if (g == SQL_SUCCESS) break;
                }
                c.text = std::move(text);
            }
            // A value the driver refused to give stands as its marker.
            if (!Ok(got)) {
                c.read = FieldRead::DriverError;
                c.null = true;
            } else {
                c.null = ind == SQL_NULL_DATA;
            }
        }
        rows_.push_back(std::move(row));
    }
    if (r != SQL_NO_DATA) {
        owner_->Remember(SQL_HANDLE_STMT, st.Handle(), Report::Reading);
        return false;
    }
    pending_.assign(rows_.size(), false);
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

std::u16string OdbcTable::RowCondition(const std::vector<Cell>& row, std::vector<Bound>* bound) const {
    bool anyKey = false;
    for (const auto& c : columns_) anyKey = anyKey || c.key;
    std::u16string where;
    for (size_t i = 0; i < columns_.size(); ++i) {
        if (anyKey && !columns_[i].key) continue;
        // Long texts and binary columns cannot be compared everywhere.
        const SQLSMALLINT t = columns_[i].type;
        if (!anyKey && (t == SQL_WLONGVARCHAR || t == SQL_LONGVARCHAR || t == SQL_LONGVARBINARY)) continue;
        if (!where.empty()) where += u" AND ";
        const std::u16string name = owner_->Quote(columns_[i].name);
        if (row[i].null) {
            where += name + u" IS NULL";
        } else {
            where += name + u" = ?";
            bound->push_back(BindCell(row[i], columns_[i]));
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

std::optional<ExternalFieldValue> OdbcTable::ReadField(uint32_t column) {
    if (!owner_ || currentRow_ < 0 || currentRow_ >= rowCount_ || column >= columns_.size()) return std::nullopt;
    const Cell& c = rows_[static_cast<size_t>(currentRow_)][column];
    if (c.read != FieldRead::Ok) return std::nullopt;
    ExternalFieldValue f;  // no value: NULL
    if (c.null) return f;
    const Column& col = columns_[column];
    switch (col.type) {
    case SQL_BIT:
        f.kind = ExternalFieldValue::KindBool;
        f.boolValue = c.integer != 0;
        break;
    case SQL_TINYINT:
    case SQL_SMALLINT:
        f.kind = ExternalFieldValue::KindInt;
        f.intValue = static_cast<int32_t>(c.integer);
        break;
    case SQL_INTEGER:
        // An unsigned 32-bit column needs 64 bits.
        if (col.isUnsigned) {
            f.kind = ExternalFieldValue::KindInt64;
            f.int64Value = c.integer;
        } else {
            f.kind = ExternalFieldValue::KindInt;
            f.intValue = static_cast<int32_t>(c.integer);
        }
        break;
    case SQL_BIGINT:
        if (col.isUnsigned) {
            f.kind = ExternalFieldValue::KindUInt64;
            f.uint64Value = c.unsignedValue;
        } else {
            f.kind = ExternalFieldValue::KindInt64;
            f.int64Value = c.integer;
        }
        break;
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_DECIMAL:
    case SQL_NUMERIC:
        f.kind = ExternalFieldValue::KindDouble;
        f.doubleValue = c.real;
        break;
    default:
        if (IsDateType(col.type)) {
            f.kind = ExternalFieldValue::KindDateTime;
            f.dateTime = c.integer;
        } else {
            f.kind = ExternalFieldValue::KindText;
            f.text = c.text;
        }
        break;
    }
    return f;
}

bool OdbcTable::ReadRowTexts(std::vector<std::u16string>* texts) {
    if (!owner_ || currentRow_ < 0 || currentRow_ >= rowCount_) return false;
    const auto& row = rows_[static_cast<size_t>(currentRow_)];
    for (uint32_t i = 0; i < columns_.size(); ++i) {
        if (row[i].read != FieldRead::Ok) {
            texts->push_back(FieldValueText(row[i].read, ExternalFieldValue{}));
            continue;
        }
        const auto field = ReadField(i);
        texts->push_back(field ? FieldText(*field) : std::u16string(kReadErrorMarker));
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

bool OdbcTable::WriteValue(uint32_t column, const DbReadValue& value) {
    if (!owner_) return false;
    // Booleans and small integers go into the column as numbers (a field
    // value of their own kind).
    ExternalFieldValue f;
    switch (value.type) {
    case DbReadValue::TypeBool:
        f.kind = ExternalFieldValue::KindBool;
        f.boolValue = value.boolValue;
        return WriteField(column, f);
    case DbReadValue::TypeByte:
        f.kind = ExternalFieldValue::KindByte;
        f.byteValue = value.byteValue;
        return WriteField(column, f);
    case DbReadValue::TypeShort:
        f.kind = ExternalFieldValue::KindShort;
        f.shortValue = value.shortValue;
        return WriteField(column, f);
    default: return DBTableItem::WriteValue(column, value);
    }
}

bool OdbcTable::WriteField(uint32_t column, const ExternalFieldValue& value) {
    if (!owner_ || currentRow_ < 0 || currentRow_ >= rowCount_ || column >= columns_.size()) return false;
    const size_t row = static_cast<size_t>(currentRow_);
    Cell cell;
    if (!CellFromField(value, columns_[column], &cell)) return false;
    if (pending_[row]) {
        rows_[row][column] = std::move(cell);
        return true;
    }
    std::vector<Bound> bound;
    bound.push_back(BindCell(cell, columns_[column]));
    std::u16string sql = u"UPDATE " + owner_->Quote(tableName_) + u" SET " + owner_->Quote(columns_[column].name) +
                         u" = ? WHERE " + RowCondition(rows_[row], &bound);
    if (owner_->Kind() == kKindMySql) sql += u" LIMIT 1";
    if (!owner_->Run(sql, &bound)) return false;
    rows_[row][column] = std::move(cell);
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
        for (const auto& c : row) bytes += c.null ? 0 : static_cast<int64_t>(c.text.empty() ? 8 : c.text.size() * 2);
    return bytes;
}

bool OdbcTable::AddNew() {
    if (!owner_) return false;
    rows_.emplace_back(columns_.size());
    pending_.push_back(true);
    Counted();
    currentRow_ = rowCount_ - 1;
    return true;
}

bool OdbcTable::Flush() {
    if (!owner_) return false;
    bool ok = true;
    for (size_t r = 0; r < rows_.size(); ++r) {
        if (!pending_[r]) continue;
        std::u16string names, marks;
        std::vector<Bound> bound;
        for (size_t i = 0; i < columns_.size(); ++i) {
            if (rows_[r][i].null) continue;  // the column's default applies
            if (!names.empty()) {
                names += u", ";
                marks += u", ";
            }
            names += owner_->Quote(columns_[i].name);
            marks += u"?";
            bound.push_back(BindCell(rows_[r][i], columns_[i]));
        }
        std::u16string sql = u"INSERT INTO " + owner_->Quote(tableName_);
        sql += names.empty() ? (owner_->Kind() == kKindMySql ? u" () VALUES ()" : u" DEFAULT VALUES")
                             : u" (" + names + u") VALUES (" + marks + u")";
        if (owner_->Run(sql, &bound))
            pending_[r] = false;
        else
            ok = false;
    }
    return ok;
}

bool OdbcTable::DeleteRow(uint32_t row) {
    if (!owner_ || row >= rows_.size()) return false;
    if (!pending_[row]) {
        std::vector<Bound> bound;
        std::u16string sql =
            u"DELETE FROM " + owner_->Quote(tableName_) + u" WHERE " + RowCondition(rows_[row], &bound);
        if (owner_->Kind() == kKindMySql) sql += u" LIMIT 1";
        if (!owner_->Run(sql, &bound)) return false;
    }
    rows_.erase(rows_.begin() + row);
    pending_.erase(pending_.begin() + row);
    Counted();
    if (currentRow_ > rowCount_) currentRow_ = rowCount_;
    return true;
}

bool OdbcTable::Truncate() {
    if (!owner_ || !owner_->EmptyTable(tableName_)) return false;
    rows_.clear();
    pending_.clear();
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
                                   const std::vector<std::vector<std::unique_ptr<DbReadValue>>>& rows) {
    const std::u16string create = BuildCreateTable(kind_, quote_, name, columns);
    if (create.empty() || !Run(create)) return false;
    auto table = OpenTable(name);
    if (!table) return false;
    for (const auto& row : rows) {
        table->AddRow();
        for (size_t c = 0; c < row.size() && c < columns.size(); ++c)
            if (row[c] && !table->WriteValue(static_cast<uint32_t>(c), *row[c])) return false;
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
    std::vector<std::vector<std::unique_ptr<DbReadValue>>> rows;
    std::vector<int32_t> typeOf(columns.size(), DbReadValue::TypeNone);
    std::vector<bool> mixed(columns.size(), false);
    if (source->MoveFirst()) {
        while (!source->IsEnd()) {
            std::vector<std::unique_ptr<DbReadValue>> row(columns.size());
            for (uint32_t c = 0; c < columns.size(); ++c) {
                row[c] = source->ReadValue(c);
                if (!row[c]) continue;
                const int32_t t =
                    row[c]->type == DbReadValue::TypeLongString ? int32_t{DbReadValue::TypeString} : row[c]->type;
                if (typeOf[c] == DbReadValue::TypeNone)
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
        const bool simple =
            !mixed[c] && (t == DbReadValue::TypeBool || t == DbReadValue::TypeByte || t == DbReadValue::TypeShort ||
                          t == DbReadValue::TypeInt || t == DbReadValue::TypeInt64 || t == DbReadValue::TypeDouble ||
                          t == DbReadValue::TypeDateTime);
        columns[c].type = ExternalTypeOfScriptCode(simple ? t : DbReadValue::TypeString);
        if (!simple) {
            // Values of other kinds are written as their texts.
            for (auto& row : rows) {
                if (!row[c]) continue;
                auto field = FieldFromValue(*row[c]);
                auto text = std::make_unique<DbReadValue>();
                text->type = DbReadValue::TypeString;
                if (field && field->kind == ExternalFieldValue::KindList)
                    text->text = JoinList(field->list);
                else if (field)
                    text->text = FieldText(*field);
                else if (row[c]->type == DbReadValue::TypeBool)
                    text->text = YesNoText(row[c]->boolValue);
                else
                    text.reset();
                row[c] = std::move(text);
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
    if (!IsExternalKind(settings.kind)) return fail("unknown database kind");
    if (settings.kind == kKindExcel) return fail("spreadsheet files are not read through ODBC");
    OdbcDriverList drivers;
    drivers.Search(KindDriverKeyword(settings.kind));
    DbConnectionSettings used = settings;
    used.variantCount = KindVariantCount(settings.kind);
    if (IsWindowsOnlyVariant(used.kind, used.variantIndex))
        return fail("this connection variant needs a Windows provider or login and is not available here");
    const std::u16string text = BuildConnectionString(used, drivers.chosenName);
    lastConnectionString_ = text;
    if (text.empty()) return fail("no connection string for this kind and variant");
    if (drivers.chosenName.empty() && text.find(u"Dsn=") != 0)
        return fail("no ODBC driver for \"" + tv::platform::FromWide(KindDisplayName(settings.kind)) +
                    "\" is installed");
    SQLHENV env = SQL_NULL_HENV;
    if (!Ok(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) return fail("ODBC is not available");
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    std::vector<OdbcError> errors;
    SQLHDBC dbc = ConnectHandle(env, text, &errors);
    if (!dbc) {
        // The boxes only: opendb turns the failure into its own warning.
        ReportStatementFailure(errors, u"com error", false);
        const std::string message = FormatOdbcErrors(errors);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
        return fail(message.empty() ? "the connection failed" : message);
    }
    return std::make_unique<OdbcConnectionImpl>(settings.kind, env, dbc, text);
}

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

// Each diagnostic becomes a warning of the run, when a script runs: of the
// evaluation the calling thread works for (the database layer is reached
// from a built-in, which evaluates in its environment on this thread).
void WarnRun(const std::vector<OdbcError>& errors) {
    if (!ScriptRunActive()) return;
    CalcErrorList* list = CalcErrorList::OfCallingThread();
    if (!list) return;
    for (const auto& e : errors)
        list->AddWarning(kWarningDatabaseError, "database", 0, nullptr, 0,
                         FromWide(DiagnosticText(e.number, e.state, e.message)));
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
        out += "[" + tv::platform::FromWide(e.source) + "] (" + std::to_string(e.number) + ") " +
               tv::platform::FromWide(e.message);
    }
    return out;
}

OdbcExternalDataBase& OdbcLayer() {
    static OdbcExternalDataBase layer;
    return layer;
}

void InstallOdbcLayer() { SetExternalDataBase(&OdbcLayer()); }

}  // namespace tv::databases
