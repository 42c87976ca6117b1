// ODBC connections and tables over unixODBC.
//
// Every driver call goes through the connection's call thread (odbccalls.h),
// so that a hung server gives up within the options' time limits and a stop
// of the run ends the wait at once. Values cross as odbcvalues.h makes them.
//
// Rows are found again by their primary key, or by every comparable column
// where a table has none, as the server holds them. A change or deletion
// that reaches no row (the row was changed or deleted elsewhere, or its
// values were never what the cache holds) is a failure with the row named,
// never a success; a row added to a table whose server makes some of its
// values (a generated key, defaults) is read back after the insert, so that
// it can be found again.
//
// A save answers for exactly the changes it tried: each is sent once, and
// one that does not go in is reported and dropped (never tried again by a
// later save or at the end of the run). A statement whose end was not seen
// (given up, or cut off with its session) may still have been carried out:
// the next session ends the old one on the server and finds out.
#include "databases/odbclayer.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>

#include "databases/datastructure.h"
#include "databases/dberrors.h"
#include "databases/dbkinds.h"
#include "databases/dbtablehandle.h"
#include "databases/dbvalue.h"
#include "databases/externaltable.h"
#include "databases/lazylibraries.h"
#include "databases/odbccalls.h"
#include "databases/odbcvalues.h"
#include "formula/calcexpression.h"
#include "foundation/globfunctions.h"
#include "numbers/numberoptions.h"
#include "platform/codepage.h"
#include "platform/messaging.h"
#include "platform/threads.h"
#include "script/scriptrun.h"

namespace tv::databases {

using tv::platform::FromWide;

namespace {

// The driver is told the program's time limits this much later, so that the
// program's own notice comes first and the driver then ends the call the
// program gave up.
constexpr int32_t kDriverSlackSeconds = 5;
// Values of a row a message names at most (a keyless table's row).
constexpr size_t kNamedValues = 4;
// Characters of a value shown in a message at most.
constexpr size_t kShownValueChars = 40;
// The source of the diagnostics the program makes itself (time limits).
constexpr char16_t kOwnSource[] = u"Tervalon";

// A warning of the run, when a script runs, on the line the run is at (or
// on the given line).
void WarnRunText(std::string text, int32_t line = -1) {
    if (!ScriptRunActive()) return;
    // The collector of the evaluation the calling thread works for: the
    // database layer is reached from a built-in, which evaluates in its
    // environment on this thread.
    if (CalcErrorList* list = CalcErrorList::OfCallingThread())
        list->AddWarning(kWarningDatabaseError, "database", line >= 0 ? line : list->CurrentLine(), nullptr, 0,
                         std::move(text));
}

// The connection string with the driver's own time limits, where the
// driver is known to take them (MariaDB's and MySQL's connectors).
std::u16string WithDriverLimits(std::u16string text, int32_t kind) {
    if (kind != kKindMySql || text.empty()) return text;
    const std::u16string connect = tv::platform::ToWide(std::to_string(ConnectLimitSeconds() + kDriverSlackSeconds));
    const std::u16string statement =
        tv::platform::ToWide(std::to_string(StatementLimitSeconds() + kDriverSlackSeconds));
    if (text.back() != u';') text += u';';
    text += u"CONN_TIMEOUT=" + connect + u";READ_TIMEOUT=" + statement + u";WRITE_TIMEOUT=" + statement + u";";
    return text;
}

OdbcError OwnError(const char16_t* state, std::string message) {
    OdbcError e;
    e.state = state;
    e.source = kOwnSource;
    e.message = tv::platform::ToWide(message);
    return e;
}

// A time limit's reason: the one-second text or the text with the seconds.
std::string LimitText(DbReason one, DbReason many, int32_t seconds) {
    return seconds == 1 ? DbReasonText(one) : DbReasonText(many, {std::to_string(seconds)});
}

OdbcError ConnectTimeoutError() {
    return OwnError(u"HYT01", LimitText(DbReason::ConnectTimeoutOne, DbReason::ConnectTimeout, ConnectLimitSeconds()));
}

OdbcError StatementTimeoutError() {
    return OwnError(u"HYT00",
                    LimitText(DbReason::StatementTimeoutOne, DbReason::StatementTimeout, StatementLimitSeconds()));
}

// What a session is on its server (MySQL): the server's number of it, the
// client end as the server names it (host and port), and when the server
// started (seconds since 1970). A server started anew numbers its sessions
// from 1 again: a session is the one left behind only when its number and
// its client end both match, on a server of the same start.
struct SessionFacts {
    int64_t id = 0;
    std::u16string client;
    int64_t serverStart = 0;
};

// Two readings of a server's start differ by the rounding of its uptime.
constexpr int64_t kServerStartSlackSeconds = 2;
// How often the end of a killed session is looked for.
constexpr uint32_t kKillPollMs = 20;

class Statement {
public:
    explicit Statement(SQLHDBC dbc) { ok_ = SqlOk(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &handle_)); }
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

// Runs a statement without a result on the handle; false when the driver
// refused it.
bool RunDirect(SQLHDBC dbc, std::u16string_view sql) {
    Statement st(dbc);
    std::vector<SQLWCHAR> q = SqlText(sql);
    return st.Valid() && SqlOk(SQLExecDirectW(st.Handle(), q.data(), SQL_NTS));
}

SessionFacts ReadSessionFacts(SQLHDBC dbc) {
    SessionFacts facts;
    Statement st(dbc);
    std::vector<SQLWCHAR> q = SqlText(
        u"SELECT ID, HOST, UNIX_TIMESTAMP() - (SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS "
        u"WHERE VARIABLE_NAME = 'UPTIME') FROM information_schema.PROCESSLIST WHERE ID = CONNECTION_ID()");
    if (!st.Valid() || !SqlOk(SQLExecDirectW(st.Handle(), q.data(), SQL_NTS)) || !SqlOk(SQLFetch(st.Handle())))
        return facts;
    SQLBIGINT v = 0;
    SQLLEN ind = 0;
    SQLWCHAR client[256] = {0};
    if (SqlOk(SQLGetData(st.Handle(), 1, SQL_C_SBIGINT, &v, 0, &ind)) && ind != SQL_NULL_DATA) facts.id = v;
    if (SqlOk(SQLGetData(st.Handle(), 2, SQL_C_WCHAR, client, sizeof client, &ind)) && ind > 0)
        facts.client = FromSqlText(client, std::min<size_t>(static_cast<size_t>(ind) / sizeof(SQLWCHAR), 255));
    if (SqlOk(SQLGetData(st.Handle(), 3, SQL_C_SBIGINT, &v, 0, &ind)) && ind != SQL_NULL_DATA) facts.serverStart = v;
    return facts;
}

// The line of the run the calling thread works for; -1 outside a run.
int32_t CurrentRunLine() {
    if (!ScriptRunActive()) return -1;
    CalcErrorList* list = CalcErrorList::OfCallingThread();
    return list ? list->CurrentLine() : -1;
}

// The identifier quote of a connection handle (answered by the driver
// without the server).
std::u16string IdentifierQuoteOf(SQLHDBC dbc) {
    SQLWCHAR quote[8] = {0};
    SQLSMALLINT length = 0;
    if (!SqlOk(SQLGetInfoW(dbc, SQL_IDENTIFIER_QUOTE_CHAR, quote, sizeof quote, &length))) return {};
    return FromSqlText(quote, std::min<size_t>(static_cast<size_t>(std::max<SQLSMALLINT>(length, 0)) / sizeof(SQLWCHAR), 7));
}

// How a failure is shown: a statement that the driver refused (two boxes),
// or a read of a table or a catalog (the driver's diagnostics, then the
// short report); each also as run warnings, or without them where the
// built-in warns with the reason itself; or not at all.
enum class Report { Statement, StatementBoxes, Reading, ReadingBoxes, Quiet };

// What a SELECT gave.
struct Selected {
    std::vector<OdbcColumn> columns;
    std::vector<OdbcFetchedRow> rows;
    std::vector<std::u16string> keys;  // the primary key's columns, when asked for
};

class OdbcConnectionImpl;

// A row statement whose end the program did not see (given up after the
// time limit or by a stop, or cut off with its session): the server may
// still have carried it out, and the next session finds out which.
enum class Unsettled { None, Insert, Update };

// One row of a table's cache: what the script sees, and what it changed
// since the last save.
struct CachedRow : OdbcFetchedRow {
    bool added = false;        // added by the script and not yet on the server
    std::vector<bool> given;   // of an added row: the columns the script wrote (NULL too)
    std::vector<bool> edited;  // of a stored row: the columns changed since the last save
    OdbcFetchedRow stored;     // of an edited row: its fields as the server holds them
    // Per column, why the value the script wrote last was refused (empty:
    // none): a row with a refused value is not sent.
    std::vector<std::string> refused;
    Unsettled unsettled = Unsettled::None;
    // Of an unsettled row: the values its statement sent (the script may
    // change the row again meanwhile).
    std::vector<DbValue> sent;

    bool Edited() const { return std::find(edited.begin(), edited.end(), true) != edited.end(); }
    bool Refused() const {
        return std::any_of(refused.begin(), refused.end(), [](const std::string& r) { return !r.empty(); });
    }
    // The row as the server holds it (as it was read, before the edits).
    const OdbcFetchedRow& OnServer() const { return stored.fields.empty() ? *this : stored; }
};

// A row the script deleted: its fields as the server holds them.
struct HeldDeletion {
    OdbcFetchedRow row;
    bool unsettled = false;  // its DELETE was given up or cut off
};

// One table of the connection: read whole into a row cache when opened;
// the cursor moves on the cache. What the script changes (values written,
// rows added and deleted, the table emptied) is held in the cache and sent
// by the next save only (updatedb), each change once: DELETE, UPDATE and
// INSERT statements, one per row. A change the server refuses is reported
// and dropped, as is one with a value the column refused; a change the
// table still holds when it is closed is dropped with a warning.
class OdbcTable final : public DBTableItem {
public:
    OdbcTable(OdbcConnectionImpl* owner, std::u16string name) : owner_(owner) { tableName_ = std::move(name); }
    ~OdbcTable() override;
    bool Load();
    // The connection closes: what the table holds is dropped (and said).
    void Detach() {
        DropHeld();
        owner_ = nullptr;
    }
    // A new session after one that was given up or lost: finds out what
    // became of the row statements whose end was not seen; reload reads the
    // rows again (a transaction the table wrote in was rolled back).
    void Settle(bool reload);
    // The serial of the script's transaction the table last wrote in (0:
    // none).
    uint64_t WroteInTransaction() const { return writeTransaction_; }

    bool IsLive() const override { return owner_ != nullptr; }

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
    std::vector<std::string> SaveFailures() const override { return failures_; }
    bool Close() override;
    std::string LastError() const override { return lastError_; }
    std::string LastNote() const override { return lastNote_; }

private:
    // Sends what the table holds, each change once; the changes the server
    // did not take go to failures_.
    void SendHeld();
    // Inserts one added row and reads back what the server made of it.
    bool Insert(CachedRow& row);
    // "a = ? AND b IS NULL" over the columns take chooses, with the values
    // bound; "1 = 1" for none.
    std::u16string Condition(const std::vector<DbValue>& fields, const std::function<bool(size_t)>& take,
                             std::vector<OdbcBound>* bound) const;
    // The WHERE clause that finds a row by the values the server holds,
    // with its bound values.
    std::u16string RowCondition(const OdbcFetchedRow& row, std::vector<OdbcBound>* bound) const;
    // The WHERE clause that finds an added row once it is on the server: by
    // its key when the script gave all of it, else by the values it gave.
    std::u16string InsertedCondition(const CachedRow& row, std::vector<OdbcBound>* bound) const;
    // Reads the row found by condition again into the cache: the values the
    // server made or computed for it.
    void Reread(CachedRow& row, const std::u16string& condition, std::vector<OdbcBound> bound);
    // Marks the columns whose values the server computes (MySQL's generated
    // and ON UPDATE columns).
    void FindComputedColumns();
    bool AnyComputed() const {
        return std::any_of(columns_.begin(), columns_.end(), [](const OdbcColumn& c) { return c.computed; });
    }
    // "row 2 (id = 7)": a row as messages name it (its index in the cache,
    // or none for a deleted one) with its key or its first values.
    std::string RowName(int64_t index, const std::vector<DbValue>& fields) const;
    // True when a row that condition finds is on the server; nullopt when
    // the server could not be asked.
    std::optional<bool> Found(const std::u16string& condition, std::vector<OdbcBound> bound);
    // The held changes as the warnings count them; empty when none.
    std::string HeldText() const;
    // Drops the held changes: the cache shows again what the server holds.
    void ClearHeld();
    // Drops what the table holds; says so when there was anything.
    void DropHeld();
    // Drops what a save could not send (why: the server was not reached),
    // as a failure of the save.
    void DropUnsent(const std::string& why);
    // A change the server did not take.
    void Failed(std::string why) { failures_.push_back(std::move(why)); }
    bool AnyKey() const {
        return std::any_of(columns_.begin(), columns_.end(), [](const OdbcColumn& c) { return c.key; });
    }
    // The row count follows the cache.
    void Counted() {
        rowCount_ = static_cast<int64_t>(rows_.size());
        if (currentRow_ > rowCount_) currentRow_ = rowCount_;
    }

    OdbcConnectionImpl* owner_;
    std::vector<OdbcColumn> columns_;
    std::vector<CachedRow> rows_;
    std::vector<HeldDeletion> deleted_;
    bool cleared_ = false;         // emptied by the script: TRUNCATE at the next save
    bool reloadAtSettle_ = false;  // a TRUNCATE was given up: the rows are read again
    std::string lastError_;
    std::string lastNote_;
    std::vector<std::string> failures_;  // of the last save: a reason per change not taken
    uint64_t writeTransaction_ = 0;
    int32_t lastChangeLine_ = -1;  // the run's line of the last change held
};

class OdbcConnectionImpl final : public OdbcConnection {
public:
    OdbcConnectionImpl(int32_t kind, std::shared_ptr<OdbcSession> session, std::shared_ptr<OdbcCallThread> thread,
                       std::u16string connectionString, std::u16string quote, ServerEndpoint endpoint,
                       SessionFacts facts)
        : kind_(kind),
          session_(std::move(session)),
          thread_(std::move(thread)),
          connectionString_(std::move(connectionString)),
          quote_(std::move(quote)),
          endpoint_(endpoint),
          facts_(facts) {}
    ~OdbcConnectionImpl() override { Disconnect(); }

    int32_t Kind() const { return kind_; }
    std::u16string Quote(std::u16string_view name) const { return QuoteIdentifier(name, quote_); }
    std::u16string IdentifierQuote() const override { return quote_; }
    const std::vector<OdbcError>& LastErrors() const override { return errors_; }
    std::string LastError() const override { return lastError_; }

    // True while the connection can be used; after a lost session it
    // connects again (false while the server is away).
    bool Alive() {
        if (closed_) return false;
        if (session_ && !lost_) return true;
        return Reconnect();
    }

    void Forget(OdbcTable* table) { std::erase(tables_, table); }
    // True while the session is gone (lost or given up).
    bool Lost() const { return lost_ || !session_; }
    // True when the last call on the server was given up or cut off with
    // its session: the server may have carried its statement out.
    bool LastCallCut() const { return lastCut_; }
    // True when that call was given up because the run was stopped: the
    // run ends, and no next session finds out.
    bool LastCallStopped() const { return lastStopped_; }

    // While a transaction of the script was rolled back with a lost session
    // and the script has not begun a new one (nor ended it), the writes of
    // tables are refused: why receives the reason (said once in full).
    bool RefusesWrites(std::string* why) {
        if (!txnLost_) return false;
        *why = TransactionRefusal();
        return true;
    }
    // A table sent a change: under autocommit off it belongs to a
    // transaction from here on. The serial of the transaction it belongs
    // to (0: none).
    uint64_t TableWrote() {
        if (autocommitOff_ && !explicit_ && !dirty_) {
            dirty_ = true;
            ++txnSerial_;
        }
        return InTransaction() ? txnSerial_ : 0;
    }

    // Runs work with the session's connection handle on the call thread.
    // False when there is no session, when the work failed (its failure
    // shown as how says), and when the call was given up: after a stop
    // nothing is shown, after the time limit the limit is.
    bool OnServer(std::function<void(SQLHDBC, OdbcOutcome&)> work, Report how, TxnWord statement = TxnWord::Read) {
        errors_.clear();
        lastError_.clear();
        lastCut_ = false;
        lastStopped_ = false;
        if (!Alive()) return false;
        auto session = session_;
        auto outcome = std::make_shared<OdbcOutcome>();
        const CallEnd end = RunCall(
            thread_,
            [session, outcome, work = std::move(work)] {
                CallUsesSession(*session);
                work(session->Dbc(), *outcome);
            },
            StatementLimitSeconds());
        if (end == CallEnd::Stopped) {
            GiveUp(statement);
            lastCut_ = true;
            lastStopped_ = true;
            // A reason, but no failure to show; a statement that changes
            // data says that the server may still carry it out.
            lastError_ = DbReasonText(DbReason::StoppedBeforeAnswer);
            if (statement != TxnWord::Read && executing_) WarnRunText(lastError_);
            return false;
        }
        if (end == CallEnd::TimedOut) {
            GiveUp(statement);
            lastCut_ = true;
            Failed({StatementTimeoutError()}, how);
            return false;
        }
        if (outcome->stopped) return false;  // a stop is no failure of the driver
        if (!outcome->failed) return true;
        if (outcome->dead || std::any_of(outcome->errors.begin(), outcome->errors.end(),
                                         [](const OdbcError& e) { return IsConnectionLoss(e); })) {
            // Cut off with its session: whether the server carried the
            // statement out is found out by the next session.
            Abandon(statement);
            lost_ = true;
            lastCut_ = true;
        }
        Failed(outcome->errors, how);
        return false;
    }

    // Runs a statement with bound values (prepared), or directly without;
    // affected receives the rows it changed.
    bool Run(std::u16string_view sql, std::vector<OdbcBound> bound = {}, SQLLEN* affected = nullptr,
             Report how = Report::Statement, bool direct = false, TxnWord statement = TxnWord::Other) {
        struct State {
            std::vector<SQLWCHAR> sql;
            std::vector<OdbcBound> bound;
            SQLLEN affected = -1;
        };
        auto state = std::make_shared<State>();
        state->sql = SqlText(sql);
        state->bound = std::move(bound);
        const bool ok = OnServer(
            [state, direct](SQLHDBC dbc, OdbcOutcome& out) {
                Statement st(dbc);
                if (!st.Valid()) return out.Fail(SQL_HANDLE_DBC, dbc, dbc);
                SQLRETURN r;
                if (direct) {
                    r = SQLExecDirectW(st.Handle(), state->sql.data(), SQL_NTS);
                } else {
                    if (!SqlOk(SQLPrepareW(st.Handle(), state->sql.data(), SQL_NTS)))
                        return out.Fail(SQL_HANDLE_STMT, st.Handle(), dbc);
                    if (!BindParameters(st.Handle(), state->bound)) return out.Fail(SQL_HANDLE_STMT, st.Handle(), dbc);
                    r = SQLExecute(st.Handle());
                }
                if (!SqlOk(r) && r != SQL_NO_DATA) return out.Fail(SQL_HANDLE_STMT, st.Handle(), dbc);
                SQLRowCount(st.Handle(), &state->affected);
            },
            how, statement);
        if (ok && affected) *affected = state->affected;
        return ok;
    }

    // Runs a SELECT with bound values into *out (all its rows, or the first
    // maxRows); keysOf names a table whose primary key is read as well.
    bool Select(std::u16string_view sql, std::vector<OdbcBound> bound, Report how, Selected* out,
                std::u16string keysOf = {}, size_t maxRows = std::numeric_limits<size_t>::max()) {
        struct State {
            std::vector<SQLWCHAR> sql;
            std::vector<OdbcBound> bound;
            std::u16string keysOf;
            size_t maxRows = 0;
            Selected selected;
        };
        auto state = std::make_shared<State>();
        state->sql = SqlText(sql);
        state->bound = std::move(bound);
        state->keysOf = std::move(keysOf);
        state->maxRows = maxRows;
        const bool ok = OnServer(
            [state](SQLHDBC dbc, OdbcOutcome& out) {
                {
                    Statement st(dbc);
                    if (!st.Valid()) return out.Fail(SQL_HANDLE_DBC, dbc, dbc);
                    if (!SqlOk(SQLPrepareW(st.Handle(), state->sql.data(), SQL_NTS)) ||
                        !BindParameters(st.Handle(), state->bound) || !SqlOk(SQLExecute(st.Handle())))
                        return out.Fail(SQL_HANDLE_STMT, st.Handle(), dbc);
                    state->selected.columns = DescribeResult(st.Handle());
                    std::vector<unsigned char> scratch;
                    SQLRETURN r;
                    while (state->selected.rows.size() < state->maxRows && SqlOk(r = SQLFetch(st.Handle()))) {
                        // A stop of the run ends the read between two rows or
                        // two pieces of a long value.
                        OdbcFetchedRow row;
                        bool stopped = false;
                        if (CallStopRequested() ||
                            !FetchRow(st.Handle(), state->selected.columns, &row, &stopped, &scratch)) {
                            out.stopped = true;
                            return;
                        }
                        state->selected.rows.push_back(std::move(row));
                    }
                    if (state->selected.rows.size() < state->maxRows && r != SQL_NO_DATA)
                        return out.Fail(SQL_HANDLE_STMT, st.Handle(), dbc);
                }
                if (state->keysOf.empty()) return;
                Statement ks(dbc);
                std::vector<SQLWCHAR> tn = SqlText(state->keysOf);
                if (!ks.Valid() || !SqlOk(SQLPrimaryKeysW(ks.Handle(), nullptr, 0, nullptr, 0, tn.data(), SQL_NTS)))
                    return;
                while (SqlOk(SQLFetch(ks.Handle()))) {
                    SQLWCHAR name[512] = {0};
                    SQLLEN length = 0;
                    if (SqlOk(SQLGetData(ks.Handle(), 4, SQL_C_WCHAR, name, sizeof name, &length)) && length > 0)
                        state->selected.keys.push_back(
                            FromSqlText(name, std::min<size_t>(static_cast<size_t>(length) / sizeof(SQLWCHAR), 511)));
                }
            },
            how);
        if (ok) *out = std::move(state->selected);
        return ok;
    }

    bool Disconnect() override {
        if (closed_) return false;
        closed_ = true;
        // What the tables still hold is dropped (and said) as they close.
        const std::vector<OdbcTable*> tables = tables_;
        for (OdbcTable* t : tables) t->Detach();
        tables_.clear();
        session_.reset();
        if (thread_) thread_->Retire();
        thread_.reset();
        return true;
    }

    bool RefreshTables(std::vector<std::u16string>* names, std::vector<int64_t>* sizes) override {
        struct State {
            bool mysql = false;
            std::u16string quote;
            std::vector<std::u16string> names;
            std::vector<int64_t> bytes, rows, columns;
        };
        auto state = std::make_shared<State>();
        state->mysql = kind_ == kKindMySql;
        state->quote = quote_;
        const bool ok = OnServer(
            [state](SQLHDBC dbc, OdbcOutcome& out) {
                {
                    Statement st(dbc);
                    if (!st.Valid()) return out.Fail(SQL_HANDLE_DBC, dbc, dbc);
                    SQLWCHAR type[] = {u'T', u'A', u'B', u'L', u'E', 0};
                    // The tables of the connection's own database only.
                    SQLWCHAR catalog[512] = {0};
                    SQLINTEGER catalogLength = 0;
                    const bool hasCatalog = SqlOk(SQLGetConnectAttrW(dbc, SQL_ATTR_CURRENT_CATALOG, catalog,
                                                                     sizeof catalog - sizeof(SQLWCHAR), &catalogLength)) &&
                                            catalogLength > 0;
                    if (!SqlOk(SQLTablesW(st.Handle(), hasCatalog ? catalog : nullptr, hasCatalog ? SQL_NTS : 0,
                                          nullptr, 0, nullptr, 0, type, SQL_NTS)))
                        return out.Fail(SQL_HANDLE_STMT, st.Handle(), dbc);
                    while (SqlOk(SQLFetch(st.Handle()))) {
                        SQLWCHAR name[512] = {0};
                        SQLLEN length = 0;
                        if (SqlOk(SQLGetData(st.Handle(), 3, SQL_C_WCHAR, name, sizeof name, &length)) && length > 0)
                            state->names.push_back(
                                FromSqlText(name, std::min<size_t>(static_cast<size_t>(length) / sizeof(SQLWCHAR), 511)));
                    }
                }
                for (const auto& table : state->names) {
                    int64_t columns = 0;
                    state->bytes.push_back(TableBytesOn(dbc, state->mysql, table, &columns));
                    state->columns.push_back(columns);
                    state->rows.push_back(CountRowsOn(dbc, QuoteIdentifier(table, state->quote)));
                }
            },
            Report::Reading);
        if (!ok) return false;
        rowCounts_ = state->rows;
        columnCounts_ = state->columns;
        if (names) *names = state->names;
        if (sizes) *sizes = state->bytes;
        return true;
    }

    // The bytes a table takes on the server (data and indexes) where the
    // server keeps statistics (MySQL's information_schema), else 0; columns
    // receives the number of its columns.
    int64_t TableBytes(const std::u16string& table, int64_t* columns) {
        struct State {
            bool mysql = false;
            std::u16string table;
            int64_t bytes = 0, columns = 0;
        };
        auto state = std::make_shared<State>();
        state->mysql = kind_ == kKindMySql;
        state->table = table;
        if (!OnServer([state](SQLHDBC dbc, OdbcOutcome&) {
                state->bytes = TableBytesOn(dbc, state->mysql, state->table, &state->columns);
            },
                      Report::Quiet))
            return 0;
        if (columns) *columns = state->columns;
        return state->bytes;
    }

    std::vector<int64_t> RowCounts() const override { return rowCounts_; }
    std::vector<int64_t> ColumnCounts() const override { return columnCounts_; }

    std::unique_ptr<DbTableSource> OpenTable(std::u16string_view name) override {
        if (Quote(name).empty()) {
            lastError_ = DbReasonText(DbReason::NameNotQuotable);
            return nullptr;
        }
        auto table = std::make_unique<OdbcTable>(this, std::u16string(name));
        if (!table->Load()) {
            if (lastError_.empty() && !errors_.empty()) lastError_ = FormatOdbcErrors(errors_);
            return nullptr;
        }
        tables_.push_back(table.get());
        return table;
    }

    std::unique_ptr<DbTableSource> CreateTable(std::u16string_view name,
                                               const std::vector<DbColumnSpec>& columns) override {
        if (!MakeTable(name, columns)) return nullptr;
        return OpenTable(name);
    }

    bool RunTableDefinition(std::u16string_view name, const std::vector<DbColumnSpec>& columns) override {
        return MakeTable(name, columns);
    }

    bool DropTable(std::u16string_view name) override {
        const std::u16string q = Quote(name);
        return !q.empty() && Run(u"DROP TABLE " + q, {}, nullptr, Report::Statement, false, TxnWord::ImplicitCommit) &&
               Noted(TxnWord::ImplicitCommit);
    }
    bool EmptyTable(std::u16string_view name) override { return EmptyTable(name, Report::Statement); }
    bool EmptyTable(std::u16string_view name, Report how) {
        const std::u16string q = Quote(name);
        return !q.empty() && Run(u"TRUNCATE TABLE " + q, {}, nullptr, how, false, TxnWord::ImplicitCommit) &&
               Noted(TxnWord::ImplicitCommit);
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
        struct State {
            bool mysql = false;
            std::vector<std::u16string> names;
        };
        auto state = std::make_shared<State>();
        state->mysql = kind_ == kKindMySql;
        const bool ok = OnServer(
            [state](SQLHDBC dbc, OdbcOutcome& out) {
                Statement st(dbc);
                if (!st.Valid()) return out.Fail(SQL_HANDLE_DBC, dbc, dbc);
                SQLRETURN r;
                SQLWCHAR all[] = {u'%', 0};
                SQLWCHAR empty[] = {0};
                if (state->mysql) {
                    std::vector<SQLWCHAR> q = SqlText(u"SHOW DATABASES");
                    r = SQLExecDirectW(st.Handle(), q.data(), SQL_NTS);
                } else {
                    r = SQLTablesW(st.Handle(), all, SQL_NTS, empty, 0, empty, 0, empty, 0);
                }
                if (!SqlOk(r)) return out.Fail(SQL_HANDLE_STMT, st.Handle(), dbc);
                while (SqlOk(SQLFetch(st.Handle()))) {
                    SQLWCHAR name[512] = {0};
                    SQLLEN length = 0;
                    if (SqlOk(SQLGetData(st.Handle(), 1, SQL_C_WCHAR, name, sizeof name, &length)) && length > 0)
                        state->names.push_back(
                            FromSqlText(name, std::min<size_t>(static_cast<size_t>(length) / sizeof(SQLWCHAR), 511)));
                }
            },
            Report::Reading);
        if (!ok) return false;
        *names = std::move(state->names);
        return true;
    }

    bool Execute(std::u16string_view statement) override {
        const TxnWord word = ClassifyStatement(statement);
        if (txnLost_) {
            // A new transaction, or the end of the lost one, is what the
            // script has to say first; either way it learns of the loss.
            if (word == TxnWord::Begin || word == TxnWord::Rollback || word == TxnWord::AutocommitOff ||
                word == TxnWord::AutocommitOn) {
                TransactionRefusal();
                txnLost_ = false;
            } else {
                errors_.clear();
                lastError_ = TransactionRefusal();
                WarnRunText(lastError_);
                return false;
            }
        }
        // The script's statements show their own boxes and warnings; the
        // line a statement was given up at is kept for what the next
        // session says about it.
        statementLine_ = CurrentRunLine();
        executing_ = true;
        const bool ok = Run(statement, {}, nullptr, Report::Statement, true, word);
        executing_ = false;
        return ok && Noted(word);
    }

    bool Save() override {
        bool ok = true;
        std::string why;
        saveFailures_.clear();
        const std::vector<OdbcTable*> tables = tables_;
        for (OdbcTable* t : tables) {
            std::string reason;
            if (!t->Save(&reason)) {
                ok = false;
                if (!reason.empty()) why += (why.empty() ? "" : "; ") + reason;
                for (auto& f : t->SaveFailures()) saveFailures_.push_back(std::move(f));
            }
        }
        lastError_ = why;
        return ok;
    }
    std::vector<std::string> SaveFailures() const override { return saveFailures_; }

    bool CopyTable(std::u16string_view name, const std::vector<DbColumnSpec>& columns,
                   const std::vector<std::vector<DbValue>>& rows) override;
    bool CopyTable(DbTableHandle& table) override;

private:
    static int64_t TableBytesOn(SQLHDBC dbc, bool mysql, const std::u16string& table, int64_t* columns) {
        int64_t bytes = 0;
        if (mysql) {
            std::vector<OdbcBound> b(1);
            b[0].text = SqlText(table);
            Statement st(dbc);
            std::vector<SQLWCHAR> q =
                SqlText(u"SELECT DATA_LENGTH + INDEX_LENGTH, (SELECT COUNT(*) FROM information_schema.COLUMNS c WHERE "
                        u"c.TABLE_SCHEMA = DATABASE() AND c.TABLE_NAME = t.TABLE_NAME) FROM information_schema.TABLES t "
                        u"WHERE t.TABLE_SCHEMA = DATABASE() AND t.TABLE_NAME = ?");
            if (st.Valid() && SqlOk(SQLPrepareW(st.Handle(), q.data(), SQL_NTS)) && BindParameters(st.Handle(), b) &&
                SqlOk(SQLExecute(st.Handle())) && SqlOk(SQLFetch(st.Handle()))) {
                SQLBIGINT v = 0;
                SQLLEN ind = 0;
                if (SqlOk(SQLGetData(st.Handle(), 1, SQL_C_SBIGINT, &v, 0, &ind)) && ind != SQL_NULL_DATA) bytes = v;
                if (SqlOk(SQLGetData(st.Handle(), 2, SQL_C_SBIGINT, &v, 0, &ind)) && ind != SQL_NULL_DATA && columns)
                    *columns = v;
            }
        } else if (columns) {
            // The catalog function lists the columns of kinds without a
            // statistics statement.
            *columns = 0;
            Statement cs(dbc);
            std::vector<SQLWCHAR> tn = SqlText(table);
            if (cs.Valid() && SqlOk(SQLColumnsW(cs.Handle(), nullptr, 0, nullptr, 0, tn.data(), SQL_NTS, nullptr, 0)))
                while (SqlOk(SQLFetch(cs.Handle()))) ++*columns;
        }
        return bytes;
    }

    // An exact row count (the catalog's is an estimate); 0 when it cannot
    // be read.
    static int64_t CountRowsOn(SQLHDBC dbc, const std::u16string& quotedTable) {
        if (quotedTable.empty()) return 0;
        Statement st(dbc);
        std::vector<SQLWCHAR> q = SqlText(u"SELECT COUNT(*) FROM " + quotedTable);
        if (st.Valid() && SqlOk(SQLExecDirectW(st.Handle(), q.data(), SQL_NTS)) && SqlOk(SQLFetch(st.Handle()))) {
            SQLBIGINT v = 0;
            SQLLEN ind = 0;
            if (SqlOk(SQLGetData(st.Handle(), 1, SQL_C_SBIGINT, &v, 0, &ind)) && ind != SQL_NULL_DATA) return v;
        }
        return 0;
    }

    // CREATE TABLE of the columns; a name the database already holds is
    // refused (MySQL's IF NOT EXISTS would hand the old table back as if it
    // were the new one: its note 1050 says so).
    bool MakeTable(std::u16string_view name, const std::vector<DbColumnSpec>& columns) {
        const std::u16string sql = BuildCreateTable(kind_, quote_, name, columns);
        if (sql.empty()) {
            errors_.clear();
            lastError_ = DbReasonText(DbReason::TableNotDefinable);
            return false;
        }
        struct State {
            std::vector<SQLWCHAR> sql;
            bool mysql = false;
            bool existed = false;
        };
        auto state = std::make_shared<State>();
        state->sql = SqlText(sql);
        state->mysql = kind_ == kKindMySql;
        const bool ok = OnServer(
            [state](SQLHDBC dbc, OdbcOutcome& out) {
                {
                    Statement st(dbc);
                    if (!st.Valid()) return out.Fail(SQL_HANDLE_DBC, dbc, dbc);
                    const SQLRETURN r = SQLExecDirectW(st.Handle(), state->sql.data(), SQL_NTS);
                    if (!SqlOk(r) && r != SQL_NO_DATA) return out.Fail(SQL_HANDLE_STMT, st.Handle(), dbc);
                }
                if (!state->mysql) return;
                Statement warnings(dbc);
                std::vector<SQLWCHAR> q = SqlText(u"SHOW WARNINGS");
                if (!warnings.Valid() || !SqlOk(SQLExecDirectW(warnings.Handle(), q.data(), SQL_NTS))) return;
                while (SqlOk(SQLFetch(warnings.Handle()))) {
                    SQLBIGINT code = 0;
                    SQLLEN ind = 0;
                    if (SqlOk(SQLGetData(warnings.Handle(), 2, SQL_C_SBIGINT, &code, 0, &ind)) && code == 1050)
                        state->existed = true;
                }
            },
            Report::StatementBoxes, TxnWord::ImplicitCommit);
        if (!ok) {
            if (lastError_.empty() && !errors_.empty()) lastError_ = FormatOdbcErrors(errors_);
            return false;
        }
        Noted(TxnWord::ImplicitCommit);
        if (state->existed) {
            lastError_ = DbReasonText(DbReason::TableExists);
            return false;
        }
        return true;
    }

    // Keeps a failure and shows it as how says.
    void Failed(std::vector<OdbcError> errors, Report how) {
        errors_ = std::move(errors);
        lastError_ = FormatOdbcErrors(errors_);
        if (lastError_.empty()) lastError_ = DbReasonText(DbReason::NoDiagnostic);
        switch (how) {
        case Report::Statement: ReportStatementFailure(errors_, u"", true); break;
        case Report::StatementBoxes: ReportStatementFailure(errors_, u"", false); break;
        case Report::Reading: ReportReadFailure(errors_, true); break;
        case Report::ReadingBoxes: ReportReadFailure(errors_, false); break;
        case Report::Quiet: break;
        }
    }

    // The script's transaction and the state of a session that does not
    // survive it: a statement of it noted once the server took it.
    bool Noted(TxnWord word) {
        switch (word) {
        case TxnWord::Begin:
            explicit_ = true;
            dirty_ = false;
            ++txnSerial_;
            break;
        case TxnWord::Commit:
        case TxnWord::Rollback:
        case TxnWord::ImplicitCommit:
            explicit_ = false;
            dirty_ = false;
            break;
        case TxnWord::AutocommitOff: autocommitOff_ = true; break;
        case TxnWord::AutocommitOn:  // switching it on commits
            autocommitOff_ = false;
            explicit_ = false;
            dirty_ = false;
            break;
        case TxnWord::Other: TableWrote(); break;
        case TxnWord::Read: break;
        }
        return true;
    }
    bool InTransaction() const { return explicit_ || (autocommitOff_ && dirty_); }

    // The reason statements are refused after a lost transaction; the
    // first time also the warning that it was rolled back.
    std::string TransactionRefusal() {
        if (!txnLostSaid_) {
            txnLostSaid_ = true;
            WarnRunText(DbReasonText(DbReason::TransactionRolledBack));
        }
        return DbReasonText(DbReason::TransactionRefused);
    }

    // The session of a statement whose end was not seen is left behind:
    // the next session finds out what became of the statement (and of the
    // row statements the tables keep as unsettled). A transaction the
    // script had open goes with the session.
    void Abandon(TxnWord statement) {
        Abandoned a;
        a.id = facts_.id;
        a.client = facts_.client;
        a.serverStart = facts_.serverStart;
        // A read the script sent changes nothing: what became of it is of
        // no account.
        a.script = executing_ && statement != TxnWord::Read;
        a.line = statementLine_;
        if (statement == TxnWord::Commit || statement == TxnWord::Rollback || statement == TxnWord::Begin ||
            statement == TxnWord::AutocommitOn) {
            // Whatever the server made of it, the transaction ends here.
            explicit_ = false;
            dirty_ = false;
        } else if (InTransaction()) {
            txnLost_ = true;
            txnLostSaid_ = false;  // the next statement says so
            a.rolledBack = txnSerial_;
            explicit_ = false;
            dirty_ = false;
        }
        abandoned_ = a;
    }

    // A call that was given up: its session and its thread are left to it,
    // and the next operation connects again on a new thread.
    void GiveUp(TxnWord statement) {
        Abandon(statement);
        session_.reset();
        lost_ = true;
        if (thread_) thread_->Retire();
        thread_ = OdbcCallThread::Start();
    }

    // How the session left behind ended, as the new session finds it.
    enum class SessionFate { Unknown, Gone, Ended, Finished };

    // MySQL: the session left behind is ended on the server (KILL) and
    // waited for until the server no longer holds it, so that its
    // statement cannot still be carried out after the tables look.
    SessionFate EndOldSession(int64_t id, const std::u16string& client) {
        struct State {
            int64_t id = 0;
            std::u16string client;
            int32_t waitMs = 0;
            SessionFate fate = SessionFate::Unknown;
        };
        auto state = std::make_shared<State>();
        state->id = id;
        state->client = client;
        // Well within the statement's own limit, which bounds the call.
        state->waitMs = StatementLimitSeconds() * 750;
        const bool ok = OnServer(
            [state](SQLHDBC dbc, OdbcOutcome& out) {
                const std::u16string number = tv::platform::ToWide(std::to_string(state->id));
                // The session is known by its number and its client end, and
                // is never this one.
                auto present = [&](bool* busy) -> std::optional<bool> {
                    Statement st(dbc);
                    std::vector<SQLWCHAR> q = SqlText(
                        u"SELECT COMMAND, INFO IS NOT NULL FROM "
                        u"information_schema.PROCESSLIST WHERE ID = " +
                        number + u" AND HOST = ? AND ID <> CONNECTION_ID()");
                    std::vector<OdbcBound> bound(1);
                    bound[0].text = SqlText(state->client);
                    if (!st.Valid() || !SqlOk(SQLPrepareW(st.Handle(), q.data(), SQL_NTS)) ||
                        !BindParameters(st.Handle(), bound) || !SqlOk(SQLExecute(st.Handle()))) {
                        out.Fail(SQL_HANDLE_STMT, st.Handle(), dbc);
                        return std::nullopt;
                    }
                    if (!SqlOk(SQLFetch(st.Handle()))) return false;
                    SQLBIGINT info = 0;
                    SQLLEN ind = 0;
                    if (busy && SqlOk(SQLGetData(st.Handle(), 2, SQL_C_SBIGINT, &info, 0, &ind)))
                        *busy = ind != SQL_NULL_DATA && info != 0;
                    return true;
                };
                bool busy = false;
                const std::optional<bool> there = present(&busy);
                if (!there) return;
                if (!*there) {
                    state->fate = SessionFate::Gone;
                    return;
                }
                {
                    // The old session may end by itself meanwhile: an
                    // unknown thread is no failure.
                    Statement kill(dbc);
                    std::vector<SQLWCHAR> q = SqlText(u"KILL " + number);
                    if (kill.Valid()) SQLExecDirectW(kill.Handle(), q.data(), SQL_NTS);
                }
                const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(state->waitMs);
                for (;;) {
                    const std::optional<bool> still = present(nullptr);
                    if (!still) return;
                    if (!*still) {
                        state->fate = busy ? SessionFate::Ended : SessionFate::Finished;
                        return;
                    }
                    if (CallStopRequested() || std::chrono::steady_clock::now() >= until) return;
                    // The server ends a killed session at its next check.
                    tv::platform::SleepMs(kKillPollMs);
                }
            },
            Report::Quiet);
        return ok ? state->fate : SessionFate::Unknown;
    }

    // After a new session: what became of the session left behind, of the
    // statement the script was told was given up, of the tables' row
    // statements whose end was not seen, and of the transaction it held.
    void SettleAbandoned() {
        if (!abandoned_) return;
        const Abandoned a = *abandoned_;
        abandoned_.reset();
        SessionFate fate = SessionFate::Unknown;
        if (kind_ == kKindMySql && a.id > 0 && !a.client.empty() && facts_.serverStart > 0) {
            // A server started anew took every session of the old one with it.
            fate = std::llabs(a.serverStart - facts_.serverStart) > kServerStartSlackSeconds
                       ? SessionFate::Gone
                       : EndOldSession(a.id, a.client);
        }
        if (a.script && a.line >= 0) {
            // The run counts its lines from 0 and shows them from 1.
            const std::string line = std::to_string(int64_t{a.line} + 1);
            switch (fate) {
            case SessionFate::Ended: WarnRunText(DbReasonText(DbReason::StatementEndedUnfinished, {line})); break;
            case SessionFate::Finished: WarnRunText(DbReasonText(DbReason::StatementFinishedLate, {line})); break;
            default: WarnRunText(DbReasonText(DbReason::StatementFateUnknown, {line})); break;
            }
        }
        const std::vector<OdbcTable*> tables = tables_;
        for (OdbcTable* t : tables) {
            if (Lost()) break;
            t->Settle(a.rolledBack != 0 && t->WroteInTransaction() == a.rolledBack);
        }
    }

    // A new session after a lost one; the tables keep their caches and go
    // on with it. A handle whose session was lost is never connected again:
    // the driver may keep the dead session in it, and the driver manager may
    // still count it as connected, which makes every connect on it fail.
    bool Reconnect() {
        session_.reset();
        // A run that is stopping does not wait for a server again: what it
        // still has to write (the rows of the tables it closes) fails at
        // once instead of waiting once more per row.
        if (CallStopRequested()) return false;
        struct State {
            std::u16string text;
            int32_t loginSeconds = 0;
            ServerEndpoint endpoint;
            bool mysql = false;
            bool autocommitOff = false;
            std::shared_ptr<OdbcSession> session;
            SessionFacts facts;
            OdbcOutcome outcome;
        };
        auto state = std::make_shared<State>();
        state->text = WithDriverLimits(connectionString_, kind_);
        state->loginSeconds = ConnectLimitSeconds() + kDriverSlackSeconds;
        state->endpoint = endpoint_;
        state->mysql = kind_ == kKindMySql;
        state->autocommitOff = autocommitOff_;
        const CallEnd end = RunCall(
            thread_,
            [state] {
                state->session = ConnectSession(state->text, state->loginSeconds, state->endpoint, &state->outcome);
                if (!state->session) return;
                if (state->mysql) state->facts = ReadSessionFacts(state->session->Dbc());
                // The script switched autocommit off: so is the new session.
                if (state->autocommitOff) RunDirect(state->session->Dbc(), u"SET autocommit = 0");
            },
            ConnectLimitSeconds());
        if (end == CallEnd::Done && state->session) {
            session_ = std::move(state->session);
            facts_ = state->facts;
            lost_ = false;
            dirty_ = false;
            SettleAbandoned();
            return !Lost();
        }
        if (end != CallEnd::Done) {
            if (thread_) thread_->Retire();
            thread_ = OdbcCallThread::Start();
        }
        if (end == CallEnd::Stopped) return false;  // the run is stopping: nothing to show
        errors_ = end == CallEnd::TimedOut ? std::vector<OdbcError>{ConnectTimeoutError()} : state->outcome.errors;
        lastError_ = FormatOdbcErrors(errors_);
        if (lastError_.empty()) lastError_ = DbReasonText(DbReason::ConnectionFailed);
        ReportStatementFailure(errors_, u"com error", true);
        return false;
    }

    // A session left behind, until the next session has settled it.
    struct Abandoned {
        int64_t id = 0;           // the server's number of the session (MySQL)
        std::u16string client;    // its client end as the server names it
        int64_t serverStart = 0;  // when its server started
        bool script = false;      // its statement was the script's own (querydb)
        int32_t line = -1;        // the run's line of that statement
        uint64_t rolledBack = 0;  // the serial of the transaction it took with it
    };

    int32_t kind_;
    std::shared_ptr<OdbcSession> session_;
    std::shared_ptr<OdbcCallThread> thread_;
    std::u16string connectionString_;  // kept for reconnects only, never shown
    std::u16string quote_;
    ServerEndpoint endpoint_;
    SessionFacts facts_;
    std::vector<OdbcTable*> tables_;
    bool lost_ = false;
    bool closed_ = false;
    bool lastCut_ = false;
    bool lastStopped_ = false;
    bool executing_ = false;  // a statement of the script is on the server
    int32_t statementLine_ = -1;
    std::optional<Abandoned> abandoned_;
    // The script's transaction: begun explicitly, or open under autocommit
    // off since a statement changed something; its serial tells the tables
    // that wrote in it.
    bool explicit_ = false;
    bool autocommitOff_ = false;
    bool dirty_ = false;
    uint64_t txnSerial_ = 0;
    bool txnLost_ = false;      // rolled back with a lost session: writes refused
    bool txnLostSaid_ = false;  // the script was told so
    std::vector<OdbcError> errors_;
    std::string lastError_;
    std::vector<std::string> saveFailures_;
    std::vector<int64_t> rowCounts_, columnCounts_;
};

// The text of a value in a message, cut to a readable length.
std::string ShownValue(const OdbcColumn& col, const DbValue& v) {
    std::u16string text;
    if (!HasValue(v))
        text = u"NULL";
    else if (const auto* when = std::get_if<DbDateTime>(&v); when && IsTimeType(col.type))
        text = DurationText(*when);
    else
        text = FieldText(v);
    if (text.size() > kShownValueChars) text = text.substr(0, kShownValueChars) + u"...";
    return FromWide(text);
}

OdbcTable::~OdbcTable() {
    if (owner_) {
        DropHeld();
        owner_->Forget(this);
    }
}

bool OdbcTable::Load() {
    Selected selected;
    // The built-in names the table in its own warning: the boxes only.
    if (!owner_->Select(u"SELECT * FROM " + owner_->Quote(tableName_), {}, Report::ReadingBoxes, &selected,
                        tableName_))
        return false;
    columns_ = std::move(selected.columns);
    for (auto& c : columns_) c.key = std::find(selected.keys.begin(), selected.keys.end(), c.name) != selected.keys.end();
    FindComputedColumns();
    rows_.clear();
    rows_.reserve(selected.rows.size());
    for (auto& fetched : selected.rows) {
        CachedRow row;
        static_cast<OdbcFetchedRow&>(row) = std::move(fetched);
        rows_.push_back(std::move(row));
    }
    columnNames_.clear();
    for (const auto& c : columns_) columnNames_.push_back(c.name);
    currentRow_ = 0;
    Counted();
    return true;
}

void OdbcTable::FindComputedColumns() {
    if (owner_->Kind() != kKindMySql) return;
    Selected computed;
    std::vector<OdbcBound> bound;
    OdbcColumn nameColumn;
    nameColumn.type = SQL_WVARCHAR;
    bound.push_back(BindField(DbValue{tableName_}, nameColumn));
    if (!owner_->Select(u"SELECT COLUMN_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND "
                        u"TABLE_NAME = ? AND (EXTRA LIKE '%GENERATED%' OR EXTRA LIKE 'on update%')",
                        std::move(bound), Report::Quiet, &computed))
        return;
    for (const auto& row : computed.rows) {
        const auto* name = row.fields.empty() ? nullptr : std::get_if<std::u16string>(&row.fields[0]);
        for (auto& c : columns_)
            if (name && c.name == *name) c.computed = true;
    }
}

void OdbcTable::Reread(CachedRow& row, const std::u16string& condition, std::vector<OdbcBound> bound) {
    std::u16string sql = u"SELECT * FROM " + owner_->Quote(tableName_) + u" WHERE " + condition;
    if (owner_->Kind() == kKindMySql) sql += u" LIMIT 1";
    Selected stored;
    if (owner_->Select(sql, std::move(bound), Report::Quiet, &stored, {}, 1) && !stored.rows.empty() &&
        stored.rows[0].fields.size() == columns_.size()) {
        row.fields = std::move(stored.rows[0].fields);
        row.unreadable = std::move(stored.rows[0].unreadable);
    }
}

std::u16string OdbcTable::Condition(const std::vector<DbValue>& fields, const std::function<bool(size_t)>& take,
                                    std::vector<OdbcBound>* bound) const {
    std::u16string where;
    for (size_t i = 0; i < columns_.size() && i < fields.size(); ++i) {
        if (!take(i)) continue;
        if (!where.empty()) where += u" AND ";
        const std::u16string name = owner_->Quote(columns_[i].name);
        if (!HasValue(fields[i])) {
            where += name + u" IS NULL";
        } else {
            where += name + u" = ?";
            bound->push_back(BindField(fields[i], columns_[i]));
        }
    }
    return where.empty() ? u"1 = 1" : where;
}

std::u16string OdbcTable::RowCondition(const OdbcFetchedRow& row, std::vector<OdbcBound>* bound) const {
    const bool anyKey = AnyKey();
    return Condition(
        row.fields,
        [&](size_t i) {
            if (anyKey && !columns_[i].key) return false;
            // Long texts and binary columns cannot be compared everywhere,
            // nor a field whose value was never read.
            if (!anyKey && IsLongType(columns_[i].type)) return false;
            // Nor what the server computes: it follows the other values.
            if (!anyKey && columns_[i].computed) return false;
            return std::find(row.unreadable.begin(), row.unreadable.end(), i) == row.unreadable.end();
        },
        bound);
}

std::u16string OdbcTable::InsertedCondition(const CachedRow& row, std::vector<OdbcBound>* bound) const {
    bool wholeKey = AnyKey();
    for (size_t i = 0; i < columns_.size() && wholeKey; ++i)
        if (columns_[i].key && (!row.given[i] || !HasValue(row.fields[i]))) wholeKey = false;
    if (wholeKey) return RowCondition(row, bound);
    // A row without a key, or whose key the server makes, is found by the
    // values the script gave it.
    return Condition(
        row.fields, [&](size_t i) { return row.given[i] && !IsLongType(columns_[i].type); }, bound);
}

std::string OdbcTable::RowName(int64_t index, const std::vector<DbValue>& fields) const {
    std::string values;
    const bool anyKey = AnyKey();
    size_t named = 0;
    for (size_t i = 0; i < columns_.size() && i < fields.size() && named < kNamedValues; ++i) {
        if (anyKey && !columns_[i].key) continue;
        if (!values.empty()) values += ", ";
        values += FromWide(columns_[i].name) + " = " + ShownValue(columns_[i], fields[i]);
        ++named;
    }
    if (!anyKey && columns_.size() > kNamedValues) values += ", ...";
    if (values.empty()) values = "-";
    return index >= 0 ? DbReasonText(DbReason::RowNamed, {std::to_string(index), values})
                      : DbReasonText(DbReason::DeletedRowNamed, {values});
}

std::optional<bool> OdbcTable::Found(const std::u16string& condition, std::vector<OdbcBound> bound) {
    std::u16string sql = u"SELECT 1 FROM " + owner_->Quote(tableName_) + u" WHERE " + condition;
    if (owner_->Kind() == kKindMySql) sql += u" LIMIT 1";
    Selected found;
    if (!owner_->Select(sql, std::move(bound), Report::Quiet, &found, {}, 1)) return std::nullopt;
    return !found.rows.empty();
}

DbValue OdbcTable::ReadField(uint32_t column) {
    if (!owner_ || currentRow_ < 0 || currentRow_ >= rowCount_ || column >= columns_.size()) return {};
    const CachedRow& row = rows_[static_cast<size_t>(currentRow_)];
    const DbValue& field = row.fields[column];
    const OdbcColumn& col = columns_[column];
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
    const CachedRow& row = rows_[static_cast<size_t>(currentRow_)];
    for (uint32_t i = 0; i < columns_.size(); ++i) {
        const bool unreadable = std::find(row.unreadable.begin(), row.unreadable.end(), i) != row.unreadable.end();
        const auto* when = std::get_if<DbDateTime>(&row.fields[i]);
        if (!unreadable && when && IsTimeType(columns_[i].type))
            texts->push_back(DurationText(*when));  // a duration: signed, hours past a day
        else
            // The cached field itself: a DECIMAL shows the server's digits.
            texts->push_back(FieldValueText(unreadable ? FieldRead::DriverError : FieldRead::Ok, row.fields[i]));
    }
    return true;
}

int32_t OdbcTable::ColumnType(uint32_t column) {
    if (!owner_ || column >= columns_.size()) return 0;
    const OdbcColumn& col = columns_[column];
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
    const OdbcColumn& col = columns_[column];
    // What ReadField gives: a wide DECIMAL an extreme number while extreme
    // numbers are on; binary data its hexadecimal text.
    if (IsDecimalType(col.type) && !DecimalFitsDouble(col) && GetNumberOptions().EnableExtNumber)
        return TypeExtNumber;
    if (IsBinaryType(col.type)) return TypeString;
    return DBTableItem::GetColumnType(column);
}

bool OdbcTable::WriteField(uint32_t column, const DbValue& value) {
    lastError_.clear();
    lastNote_.clear();
    if (!owner_ || currentRow_ < 0 || currentRow_ >= rowCount_ || column >= columns_.size()) return false;
    CachedRow& row = rows_[static_cast<size_t>(currentRow_)];
    const OdbcColumn& col = columns_[column];
    if (row.refused.size() != columns_.size()) row.refused.assign(columns_.size(), std::string());
    std::string why, note;
    std::optional<DbValue> field = FieldForColumn(value, col, owner_->Kind(), &why, &note);
    if (!field) {
        // Nothing is written, and the row is not sent while this column's
        // value stands refused: a row never goes to the server without a
        // value the script gave it.
        lastError_ = DbReasonText(DbReason::ColumnValueRefused, {FromWide(col.name), why});
        row.refused[column] = lastError_;
        return false;
    }
    row.refused[column].clear();
    auto& unread = row.unreadable;
    if (row.added) {
        row.fields[column] = std::move(*field);
        row.given[column] = true;
    } else {
        // The first change of a stored row keeps what the server holds: the
        // save finds the row by it.
        if (!row.Edited()) {
            row.stored.fields = row.fields;
            row.stored.unreadable = row.unreadable;
        }
        if (row.edited.size() != columns_.size()) row.edited.assign(columns_.size(), false);
        row.fields[column] = std::move(*field);
        row.edited[column] = true;
    }
    unread.erase(std::remove(unread.begin(), unread.end(), column), unread.end());
    lastChangeLine_ = CurrentRunLine();
    // What the column keeps of a value it shortens is told now: the value
    // stands so in the table from here on.
    if (!note.empty()) lastNote_ = "column \"" + FromWide(col.name) + "\": " + note;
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
    CachedRow row;
    row.fields.assign(columns_.size(), DbValue{});
    row.given.assign(columns_.size(), false);
    row.added = true;
    rows_.push_back(std::move(row));
    Counted();
    currentRow_ = rowCount_ - 1;
    lastChangeLine_ = CurrentRunLine();
    return true;
}

bool OdbcTable::Insert(CachedRow& row) {
    std::u16string names, marks;
    std::vector<OdbcBound> bound;
    bool allGiven = true;
    for (size_t i = 0; i < columns_.size(); ++i) {
        // A generated column given no value is the server's to fill, as one
        // not given at all.
        if (columns_[i].generated && !HasValue(row.fields[i])) row.given[i] = false;
        if (!row.given[i]) {
            allGiven = false;  // the column's default applies, or the server makes the value
            continue;
        }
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
    // The built-in's warning names the row: the box only.
    if (!owner_->Run(sql, std::move(bound), nullptr, Report::StatementBoxes)) return false;
    row.added = false;
    row.refused.clear();
    if (allGiven) {
        row.given.clear();
        return true;
    }

    // The values the server made: first a generated key (MySQL tells the
    // last one of the session), then the whole row as stored.
    const bool anyKey = AnyKey();
    if (owner_->Kind() == kKindMySql) {
        for (size_t i = 0; i < columns_.size(); ++i) {
            if (row.given[i] || !columns_[i].generated) continue;
            Selected id;
            std::string ignored;
            if (owner_->Select(u"SELECT LAST_INSERT_ID()", {}, Report::Quiet, &id) && !id.rows.empty() &&
                !id.rows[0].fields.empty())
                if (auto v = FieldForColumn(id.rows[0].fields[0], columns_[i], owner_->Kind(), &ignored))
                    row.fields[i] = std::move(*v);
            break;  // a table has one generated column
        }
    }
    std::vector<OdbcBound> where;
    // A keyless row is found by the values the script gave it.
    const std::u16string condition = anyKey ? RowCondition(row, &where) : InsertedCondition(row, &where);
    row.given.clear();
    Reread(row, condition, std::move(where));
    return true;
}

bool OdbcTable::DeleteRow(uint32_t row) {
    lastError_.clear();
    if (!owner_ || row >= rows_.size()) return false;
    // A stored row is deleted on the server by the next save, found by the
    // values the server holds (its changes are void); an added one was
    // never there.
    if (!rows_[row].added) deleted_.push_back({rows_[row].OnServer(), false});
    rows_.erase(rows_.begin() + row);
    Counted();
    lastChangeLine_ = CurrentRunLine();
    return true;
}

bool OdbcTable::Truncate() {
    if (!owner_) return false;
    // Emptied on the server by the next save; until then every row the
    // server holds counts as deleted (and comes back when the save fails).
    cleared_ = true;
    for (auto& row : rows_)
        if (!row.added) deleted_.push_back({row.OnServer(), false});
    rows_.clear();
    Counted();
    currentRow_ = 0;
    lastChangeLine_ = CurrentRunLine();
    return true;
}

void OdbcTable::SendHeld() {
    const std::string table = FromWide(tableName_);
    // A change cut off is found out by the next session, unless the run
    // stops.
    auto cut = [&](const std::string& why) {
        return owner_->LastCallStopped() ? why : why + "; " + DbReasonText(DbReason::MayBeCarriedOut);
    };
    // After a lost session nothing more is sent: what was not tried stays
    // held for the next save.
    auto sessionGone = [&] { return owner_->Lost(); };
    bool wrote = false;
    bool notSent = false;

    if (cleared_ && !sessionGone()) {
        wrote = true;
        if (owner_->EmptyTable(tableName_, Report::StatementBoxes)) {
            deleted_.clear();
            cleared_ = false;
        } else if (owner_->LastCallCut()) {
            Failed(cut(DbReasonText(DbReason::TableNotEmptied, {table, owner_->LastError()})));
            deleted_.clear();
            cleared_ = false;
            reloadAtSettle_ = true;
        } else {
            // Still on the server: the rows are back in the cache.
            Failed(DbReasonText(DbReason::TableNotEmptied, {table, owner_->LastError()}));
            std::vector<CachedRow> back;
            for (auto& d : deleted_) {
                CachedRow r;
                static_cast<OdbcFetchedRow&>(r) = std::move(d.row);
                back.push_back(std::move(r));
            }
            rows_.insert(rows_.begin(), std::make_move_iterator(back.begin()), std::make_move_iterator(back.end()));
            deleted_.clear();
            cleared_ = false;
        }
    }

    if (!cleared_) {
        for (size_t i = 0; i < deleted_.size();) {
            HeldDeletion& d = deleted_[i];
            if (d.unsettled) {
                ++i;
                continue;
            }
            if (sessionGone()) {
                notSent = true;
                break;
            }
            wrote = true;
            const std::string name = RowName(-1, d.row.fields);
            std::vector<OdbcBound> bound;
            std::u16string sql = u"DELETE FROM " + owner_->Quote(tableName_) + u" WHERE " + RowCondition(d.row, &bound);
            if (owner_->Kind() == kKindMySql) sql += u" LIMIT 1";
            SQLLEN affected = -1;
            if (owner_->Run(sql, std::move(bound), &affected, Report::StatementBoxes)) {
                if (affected == 0) Failed(DbReasonText(DbReason::RowNotThere, {name, table}));
                deleted_.erase(deleted_.begin() + static_cast<std::ptrdiff_t>(i));
            } else if (owner_->LastCallCut()) {
                Failed(cut(DbReasonText(DbReason::RowNotDeleted, {name, table, owner_->LastError()})));
                d.unsettled = true;
                ++i;
            } else {
                // The server keeps the row: the cache shows it again.
                Failed(DbReasonText(DbReason::RowNotDeleted, {name, table, owner_->LastError()}));
                CachedRow back;
                static_cast<OdbcFetchedRow&>(back) = std::move(d.row);
                rows_.push_back(std::move(back));
                deleted_.erase(deleted_.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
    }

    // The changes of stored rows (UPDATE), then the added rows (INSERT).
    std::vector<size_t> dropped;
    for (size_t i = 0; i < rows_.size(); ++i) {
        CachedRow& row = rows_[i];
        if (row.added || row.unsettled != Unsettled::None || (!row.Edited() && !row.Refused())) continue;
        const std::string name = RowName(static_cast<int64_t>(i), row.OnServer().fields);
        auto revert = [&row] {
            if (!row.stored.fields.empty()) static_cast<OdbcFetchedRow&>(row) = std::move(row.stored);
            row.stored = {};
            row.edited.clear();
            row.refused.clear();
        };
        if (row.Refused()) {
            for (const auto& r : row.refused)
                if (!r.empty()) Failed(DbReasonText(DbReason::RowNotWritten, {name, table, r}));
            revert();
            continue;
        }
        if (notSent || sessionGone()) {
            notSent = true;
            continue;
        }
        wrote = true;
        std::vector<OdbcBound> bound;
        std::u16string set;
        for (size_t c = 0; c < columns_.size(); ++c) {
            if (!row.edited[c]) continue;
            if (!set.empty()) set += u", ";
            set += owner_->Quote(columns_[c].name) + u" = ?";
            bound.push_back(BindField(row.fields[c], columns_[c]));
        }
        std::u16string sql =
            u"UPDATE " + owner_->Quote(tableName_) + u" SET " + set + u" WHERE " + RowCondition(row.OnServer(), &bound);
        if (owner_->Kind() == kKindMySql) sql += u" LIMIT 1";
        SQLLEN affected = -1;
        if (owner_->Run(sql, std::move(bound), &affected, Report::StatementBoxes)) {
            // No row changed: either the row holds these values already, or
            // it is not there as the server held it when it was read.
            if (affected == 0) {
                std::vector<OdbcBound> now;
                const std::u16string condition = RowCondition(row, &now);
                if (Found(condition, std::move(now)).value_or(false) == false) {
                    Failed(DbReasonText(DbReason::RowNotThere, {name, table}));
                    revert();
                    continue;
                }
            }
            row.stored = {};
            row.edited.clear();
            // What the server computes from the row changed with it.
            if (AnyComputed()) {
                std::vector<OdbcBound> where;
                const std::u16string condition = RowCondition(row, &where);
                Reread(row, condition, std::move(where));
            }
        } else if (owner_->LastCallCut()) {
            Failed(cut(DbReasonText(DbReason::RowNotWritten, {name, table, owner_->LastError()})));
            row.unsettled = Unsettled::Update;
            row.sent = row.fields;
        } else {
            Failed(DbReasonText(DbReason::RowNotWritten, {name, table, owner_->LastError()}));
            revert();
        }
    }
    for (size_t i = 0; i < rows_.size(); ++i) {
        CachedRow& row = rows_[i];
        if (!row.added || row.unsettled != Unsettled::None) continue;
        const std::string name = RowName(static_cast<int64_t>(i), row.fields);
        if (row.Refused()) {
            for (const auto& r : row.refused)
                if (!r.empty()) Failed(DbReasonText(DbReason::RowNotInserted, {name, table, r}));
            dropped.push_back(i);
            continue;
        }
        if (notSent || sessionGone()) {
            notSent = true;
            continue;
        }
        wrote = true;
        if (Insert(row)) continue;
        if (owner_->LastCallCut()) {
            Failed(cut(DbReasonText(DbReason::RowNotInserted, {name, table, owner_->LastError()})));
            row.unsettled = Unsettled::Insert;
            row.sent = row.fields;
        } else {
            Failed(DbReasonText(DbReason::RowNotInserted, {name, table, owner_->LastError()}));
            dropped.push_back(i);
        }
    }
    // A row the server did not take is not in the table.
    for (auto it = dropped.rbegin(); it != dropped.rend(); ++it)
        rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(*it));
    Counted();
    // What was not tried after the session was lost is dropped too: the
    // script was answered 0 for it, and a later save must not write it.
    if (notSent) DropUnsent(owner_->LastError());
    if (wrote) writeTransaction_ = owner_->TableWrote();
}

bool OdbcTable::Save(std::string* error) {
    lastError_.clear();
    failures_.clear();
    if (!owner_) return false;
    auto held = [](const CachedRow& r) {
        return r.unsettled == Unsettled::None && (r.added || r.Edited() || r.Refused());
    };
    // Nothing held: nothing to send (a deletion whose end was not seen
    // still takes the session to find out).
    if (!cleared_ && deleted_.empty() && std::none_of(rows_.begin(), rows_.end(), held)) return true;
    std::string refusal;
    if (owner_->RefusesWrites(&refusal)) {
        // Nothing is sent, and what was held is dropped: the script was
        // answered 0 for it.
        DropUnsent(refusal);
    } else if (!owner_->Alive()) {
        // A lost session is made anew first (which settles what the old one
        // left open); without the server nothing is sent.
        DropUnsent(owner_->LastError());
    } else {
        SendHeld();
    }
    if (failures_.empty()) return true;
    std::string why;
    for (const auto& reason : failures_) why += (why.empty() ? "" : "; ") + reason;
    lastError_ = why;
    if (error) *error = why;
    return false;
}

std::string OdbcTable::HeldText() const {
    int64_t added = 0, changed = 0, deletions = 0;
    for (const auto& row : rows_) {
        if (row.unsettled != Unsettled::None) continue;
        if (row.added)
            ++added;
        else if (row.Edited() || row.Refused())
            ++changed;
    }
    for (const auto& d : deleted_)
        if (!d.unsettled) ++deletions;
    std::string what;
    auto part = [&what](const std::string& text) { what += (what.empty() ? "" : ", ") + text; };
    if (cleared_)
        part(DbReasonText(DbReason::HeldEmptying));
    else if (deletions > 0)
        part(DbReasonText(DbReason::HeldDeletedRows, {std::to_string(deletions)}));
    if (changed > 0) part(DbReasonText(DbReason::HeldChangedRows, {std::to_string(changed)}));
    if (added > 0) part(DbReasonText(DbReason::HeldAddedRows, {std::to_string(added)}));
    return what;
}

void OdbcTable::ClearHeld() {
    // What the cache shows goes back to what the server holds; the rows
    // whose statement the server may have carried out wait for the next
    // session.
    std::erase_if(rows_, [](const CachedRow& r) { return r.added && r.unsettled == Unsettled::None; });
    for (auto& row : rows_) {
        if (row.unsettled != Unsettled::None) continue;
        if (!row.stored.fields.empty()) static_cast<OdbcFetchedRow&>(row) = std::move(row.stored);
        row.stored = {};
        row.edited.clear();
        row.refused.clear();
    }
    std::vector<HeldDeletion> unsettled;
    for (auto& d : deleted_) {
        if (d.unsettled) {
            unsettled.push_back(std::move(d));
            continue;
        }
        CachedRow back;
        static_cast<OdbcFetchedRow&>(back) = std::move(d.row);
        rows_.push_back(std::move(back));
    }
    deleted_ = std::move(unsettled);
    cleared_ = false;
    Counted();
}

void OdbcTable::DropHeld() {
    const std::string what = HeldText();
    if (what.empty()) return;
    // At the end of a run the warning stands at the last change dropped.
    if (RunEnding())
        WarnRunText(DbReasonText(DbReason::HeldDroppedAtEnd, {FromWide(tableName_), what}), lastChangeLine_);
    else
        WarnRunText(DbReasonText(DbReason::HeldDropped, {FromWide(tableName_), what}));
    ClearHeld();
}

void OdbcTable::DropUnsent(const std::string& why) {
    const std::string what = HeldText();
    if (what.empty()) return;
    Failed(DbReasonText(DbReason::HeldNotSent, {FromWide(tableName_), what, why}));
    ClearHeld();
}

void OdbcTable::Settle(bool reload) {
    if (!owner_) return;
    const std::string table = FromWide(tableName_);
    if (reload || reloadAtSettle_) {
        // What the cache held from before is not what the server holds now.
        DropHeld();
        const int64_t at = currentRow_;
        if (Load()) {
            reloadAtSettle_ = false;
            WarnRunText(DbReasonText(DbReason::TableReadAgain, {table}));
            currentRow_ = std::min(at, rowCount_);
        }
        return;
    }
    // The row takes what the server now holds, except in the columns the
    // script changed again since the statement was sent: those stay
    // changes of the row, held against it.
    auto changedSince = [this](CachedRow& row, const std::vector<DbValue>& server) {
        row.edited.assign(columns_.size(), false);
        for (size_t c = 0; c < columns_.size() && c < row.sent.size() && c < server.size(); ++c) {
            if (row.fields[c] == row.sent[c]) row.fields[c] = server[c];
            if (!(row.fields[c] == server[c])) row.edited[c] = true;
        }
        if (row.Edited()) {
            row.stored.fields = server;
            row.stored.unreadable.clear();
        } else {
            row.stored = {};
            row.edited.clear();
        }
        row.sent.clear();
        row.unsettled = Unsettled::None;
    };
    std::vector<size_t> gone;
    for (size_t i = 0; i < rows_.size(); ++i) {
        CachedRow& row = rows_[i];
        if (row.unsettled == Unsettled::None) continue;
        CachedRow asSent = row;
        asSent.fields = row.sent;
        std::vector<OdbcBound> bound;
        const std::u16string condition =
            row.unsettled == Unsettled::Insert ? InsertedCondition(asSent, &bound) : RowCondition(asSent, &bound);
        if (row.unsettled == Unsettled::Insert) {
            std::u16string sql = u"SELECT * FROM " + owner_->Quote(tableName_) + u" WHERE " + condition;
            if (owner_->Kind() == kKindMySql) sql += u" LIMIT 1";
            Selected stored;
            if (!owner_->Select(sql, std::move(bound), Report::Quiet, &stored, {}, 1)) continue;
            const std::string name = RowName(static_cast<int64_t>(i), row.sent);
            if (!stored.rows.empty() && stored.rows[0].fields.size() == columns_.size()) {
                // On the server as it stored the row, with the script's later
                // changes held against it.
                const std::vector<DbValue> server = stored.rows[0].fields;
                row.unreadable = std::move(stored.rows[0].unreadable);
                row.added = false;
                row.given.clear();
                changedSince(row, server);
                WarnRunText(DbReasonText(DbReason::RowCarriedOut, {name, table}));
            } else {
                gone.push_back(i);
                WarnRunText(DbReasonText(DbReason::RowNotCarriedOut, {name, table}));
            }
            continue;
        }
        const std::optional<bool> found = Found(condition, std::move(bound));
        if (!found) continue;
        const std::string name = RowName(static_cast<int64_t>(i), row.OnServer().fields);
        if (*found) {
            changedSince(row, std::vector<DbValue>(row.sent));
            WarnRunText(DbReasonText(DbReason::RowCarriedOut, {name, table}));
        } else {
            // The server holds the row as before: the change that was given
            // up is dropped (the save answered 0 for it).
            const std::vector<DbValue> server = row.stored.fields;
            changedSince(row, server);
            WarnRunText(DbReasonText(DbReason::RowNotCarriedOut, {name, table}));
        }
    }
    for (auto it = gone.rbegin(); it != gone.rend(); ++it)
        rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(*it));
    for (size_t i = 0; i < deleted_.size();) {
        HeldDeletion& d = deleted_[i];
        if (!d.unsettled) {
            ++i;
            continue;
        }
        std::vector<OdbcBound> bound;
        const std::u16string condition = RowCondition(d.row, &bound);
        const std::optional<bool> found = Found(condition, std::move(bound));
        if (!found) {
            ++i;
            continue;
        }
        const std::string name = RowName(-1, d.row.fields);
        if (*found) {
            // Not deleted: the cache shows the row again.
            WarnRunText(DbReasonText(DbReason::RowNotCarriedOut, {name, table}));
            CachedRow back;
            static_cast<OdbcFetchedRow&>(back) = std::move(d.row);
            rows_.push_back(std::move(back));
        } else {
            WarnRunText(DbReasonText(DbReason::RowCarriedOut, {name, table}));
        }
        deleted_.erase(deleted_.begin() + static_cast<std::ptrdiff_t>(i));
    }
    Counted();
}

bool OdbcTable::Close() {
    if (!owner_) return false;
    DropHeld();
    owner_->Forget(this);
    owner_ = nullptr;
    return true;
}

bool OdbcConnectionImpl::CopyTable(std::u16string_view name, const std::vector<DbColumnSpec>& columns,
                                   const std::vector<std::vector<DbValue>>& rows) {
    if (!MakeTable(name, columns)) return false;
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
    struct State {
        std::u16string text;
        int32_t loginSeconds = 0;
        ServerEndpoint endpoint;
        bool mysql = false;
        std::shared_ptr<OdbcSession> session;
        std::u16string quote;
        SessionFacts facts;
        OdbcOutcome outcome;
    };
    auto state = std::make_shared<State>();
    state->text = WithDriverLimits(text, settings.kind);
    state->loginSeconds = ConnectLimitSeconds() + kDriverSlackSeconds;
    // A server without a host, or on "localhost", may be reached through a
    // socket file instead of its port.
    state->endpoint.port = settings.port;
    state->endpoint.local = settings.host.empty() || settings.host == u"localhost";
    state->mysql = settings.kind == kKindMySql;
    auto thread = OdbcCallThread::Start();
    const CallEnd end = RunCall(
        thread,
        [state] {
            state->session = ConnectSession(state->text, state->loginSeconds, state->endpoint, &state->outcome);
            if (!state->session) return;
            state->quote = IdentifierQuoteOf(state->session->Dbc());
            if (state->mysql) state->facts = ReadSessionFacts(state->session->Dbc());
        },
        ConnectLimitSeconds());
    if (end == CallEnd::Done && state->session)
        return std::make_unique<OdbcConnectionImpl>(settings.kind, std::move(state->session), std::move(thread), text,
                                                    std::move(state->quote), state->endpoint, state->facts);
    if (thread) thread->Retire();
    if (end == CallEnd::Stopped) return fail(DbReasonText(DbReason::StoppedConnecting));
    const std::vector<OdbcError> errors =
        end == CallEnd::TimedOut ? std::vector<OdbcError>{ConnectTimeoutError()} : state->outcome.errors;
    // The boxes only: opendb turns the failure into its own warning.
    ReportStatementFailure(errors, u"com error", false);
    const std::string message = FormatOdbcErrors(errors);
    return fail(message.empty() ? DbReasonText(DbReason::ConnectionFailed) : message);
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

TxnWord ClassifyStatement(std::u16string_view statement) {
    // The words of the statement, upper case, up to a few: comments,
    // blanks and brackets between them are skipped; "=" and ":=" are words.
    std::vector<std::string> words;
    size_t i = 0;
    const size_t n = statement.size();
    while (i < n && words.size() < 6) {
        const char16_t c = statement[i];
        if (c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'(' || c == u';') {
            ++i;
        } else if (c == u'/' && i + 1 < n && statement[i + 1] == u'*') {
            const size_t end = statement.find(u"*/", i + 2);
            i = end == std::u16string_view::npos ? n : end + 2;
        } else if (c == u'#' || (c == u'-' && i + 1 < n && statement[i + 1] == u'-')) {
            const size_t end = statement.find(u'\n', i);
            i = end == std::u16string_view::npos ? n : end + 1;
        } else if (c == u'=' || (c == u':' && i + 1 < n && statement[i + 1] == u'=')) {
            words.push_back("=");
            i += c == u'=' ? 1 : 2;
        } else {
            std::string word;
            while (i < n) {
                const char16_t d = statement[i];
                const bool part = (d >= u'a' && d <= u'z') || (d >= u'A' && d <= u'Z') || (d >= u'0' && d <= u'9') ||
                                  d == u'_' || d == u'@' || d == u'.';
                if (!part) break;
                word.push_back(static_cast<char>(d >= u'a' && d <= u'z' ? d - u'a' + u'A' : d));
                ++i;
            }
            if (word.empty()) {
                ++i;  // a character of no word ends nothing here
                continue;
            }
            words.push_back(std::move(word));
        }
    }
    if (words.empty()) return TxnWord::Read;
    const std::string& first = words[0];
    auto at = [&words](size_t k) { return k < words.size() ? words[k] : std::string(); };
    if (first == "START" && at(1) == "TRANSACTION") return TxnWord::Begin;
    if (first == "BEGIN" && (words.size() == 1 || at(1) == "WORK")) return TxnWord::Begin;
    if (first == "COMMIT") return TxnWord::Commit;
    if (first == "ROLLBACK") return at(1) == "TO" || at(2) == "TO" ? TxnWord::Other : TxnWord::Rollback;
    if (first == "SET") {
        size_t k = 1;
        if (at(k) == "SESSION" || at(k) == "LOCAL") ++k;
        std::string name = at(k);
        for (const char* prefix : {"@@SESSION.", "@@LOCAL.", "@@"})
            if (name.rfind(prefix, 0) == 0) {
                name = name.substr(std::char_traits<char>::length(prefix));
                break;
            }
        if (name == "AUTOCOMMIT" && at(k + 1) == "=") {
            const std::string value = at(k + 2);
            if (value == "0" || value == "OFF" || value == "FALSE") return TxnWord::AutocommitOff;
            if (value == "1" || value == "ON" || value == "TRUE") return TxnWord::AutocommitOn;
        }
        return TxnWord::Read;
    }
    for (const char* word : {"CREATE", "ALTER", "DROP", "TRUNCATE", "RENAME", "GRANT", "REVOKE", "LOCK"})
        if (first == word) return TxnWord::ImplicitCommit;
    for (const char* word : {"SELECT", "SHOW", "DESCRIBE", "DESC", "EXPLAIN", "USE", "HELP"})
        if (first == word) return TxnWord::Read;
    return TxnWord::Other;
}

namespace {

// Each diagnostic becomes a warning of the run, when a script runs.
void WarnRun(const std::vector<OdbcError>& errors) {
    for (const DbFailure& f : FailuresOf(errors)) WarnRunText(FromWide(FailureText(f)));
}

}  // namespace

void ReportStatementFailure(const std::vector<OdbcError>& errors, std::u16string_view context, bool warnRun) {
    (void)context;
    ShowFailureBox(FailuresOf(errors));
    if (warnRun) WarnRun(errors);
}

void ReportReadFailure(const std::vector<OdbcError>& errors, bool warnRun) {
    ShowFailureBox(FailuresOf(errors));
    if (warnRun) WarnRun(errors);
}

std::u16string StatementFailureText(const std::vector<OdbcError>& errors, std::u16string_view context) {
    (void)context;
    return FailureText(FailuresOf(errors));
}

std::u16string ReadFailureText(const std::vector<OdbcError>& errors) { return FailureText(FailuresOf(errors)); }

std::string FormatOdbcErrors(const std::vector<OdbcError>& errors) { return FromWide(FailureText(FailuresOf(errors))); }

void SetLongValuePieceHook(std::function<void(size_t)> hook) { LongValuePieceHook() = std::move(hook); }

OdbcExternalDataBase& OdbcLayer() {
    static OdbcExternalDataBase layer;
    return layer;
}

void InstallOdbcLayer() { SetExternalDataBase(&OdbcLayer()); }

}  // namespace tv::databases
