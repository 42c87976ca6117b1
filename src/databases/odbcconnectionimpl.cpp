// The session of a linked database's connection: calls on its call thread
// (statements, reads, batches of row statements) and the script's
// transaction (see odbcconnectionimpl.h); the recovery after a session given up or
// lost is odbcrecovery.cpp.
#include "databases/odbcconnectionimpl.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <mutex>

#include "databases/dbkinds.h"
#include "databases/odbctable.h"
#include "formula/calcexpression.h"
#include "platform/codepage.h"
#include "platform/windowthread.h"
#include "script/scriptrun.h"

namespace tv::databases::odbc {

namespace {

// Statements a session keeps prepared at most (a few shapes of row
// statements per table saved); the oldest is freed for a new one.
constexpr size_t kMaxPrepared = 16;

OdbcError OwnError(const char16_t* state, std::string message) {
    OdbcError e;
    e.state = state;
    e.source = kProgramSource;  // the program's own diagnostic (a time limit)
    e.message = tv::platform::ToWide(message);
    return e;
}

// A time limit's reason: the one-second text or the text with the seconds.
std::string LimitText(DbReason one, DbReason many, int32_t seconds) {
    return seconds == 1 ? DbReasonText(one) : DbReasonText(many, {std::to_string(seconds)});
}

}  // namespace

void WarnRunText(std::string text, int32_t line) {
    if (!ScriptRunActive()) return;
    // The collector of the evaluation the calling thread works for: the
    // database layer is reached from a built-in, which evaluates in its
    // environment on this thread.
    if (CalcErrorList* list = CalcErrorList::OfCallingThread())
        list->AddOutcomeWarning(kWarningDatabaseError, "database", line >= 0 ? line : list->CurrentLine(),
                                std::move(text));
}

int32_t CurrentRunLine() {
    if (!ScriptRunActive()) return -1;
    CalcErrorList* list = CalcErrorList::OfCallingThread();
    return list ? list->CurrentLine() : -1;
}

std::u16string WithDriverOptions(std::u16string text, int32_t kind) {
    if (kind != kKindMySql || text.empty()) return text;
    const std::u16string connect = tv::platform::ToWide(std::to_string(ConnectLimitSeconds() + kDriverSlackSeconds));
    const std::u16string statement =
        tv::platform::ToWide(std::to_string(StatementLimitSeconds() + kDriverSlackSeconds));
    if (text.back() != u';') text += u';';
    text += u"CONN_TIMEOUT=" + connect + u";READ_TIMEOUT=" + statement + u";WRITE_TIMEOUT=" + statement +
            u";CHARSET=utf8mb4;";
    return text;
}

OdbcError ConnectTimeoutError() {
    return OwnError(u"HYT01", LimitText(DbReason::ConnectTimeoutOne, DbReason::ConnectTimeout, ConnectLimitSeconds()));
}

OdbcError StatementTimeoutError() {
    return OwnError(u"HYT00",
                    LimitText(DbReason::StatementTimeoutOne, DbReason::StatementTimeout, StatementLimitSeconds()));
}

bool RunDirect(SQLHDBC dbc, std::u16string_view sql) {
    Statement st(dbc);
    std::vector<SQLWCHAR> q = SqlText(sql);
    return st.Valid() && SqlOk(SQLExecDirectW(st.Handle(), q.data(), SQL_NTS));
}

bool MaySeveralStatements(const std::vector<SQLWCHAR>& sql) {
    bool semicolon = false;
    for (const SQLWCHAR c : sql) {
        if (c == 0) break;
        if (c == u';') {
            semicolon = true;
        } else if (semicolon && c != u' ' && c != u'\t' && c != u'\r' && c != u'\n') {
            return true;
        }
    }
    return false;
}

namespace {

// A text the driver may take for several statements, run on a statement of
// its own.
bool ExecuteSeveral(SQLHDBC dbc, const std::vector<SQLWCHAR>& sql, OdbcOutcome& out) {
    Statement st(dbc);
    if (!st.Valid()) {
        out.Fail(SQL_HANDLE_DBC, dbc, dbc);
        return false;
    }
    SQLWCHAR* text = const_cast<SQLWCHAR*>(sql.data());
    // MariaDB's Connector/ODBC 3.1 executes a text it takes for several
    // statements, on a session that runs one statement a text, by
    // preparing it on the server; when the server refuses the text (1064),
    // the driver's direct execution returns with the connection's lock
    // still held. Prepared first, the server refuses the same text, and the
    // driver lets its lock go. A statement the server cannot prepare (1295)
    // is one statement: it is run directly.
    constexpr int32_t kNotPreparable = 1295;
    SQLRETURN r = SQLPrepareW(st.Handle(), text, SQL_NTS);
    if (SqlOk(r)) {
        r = SQLExecute(st.Handle());
    } else {
        const std::vector<OdbcError> why = Diagnostics(SQL_HANDLE_STMT, st.Handle());
        const bool notPreparable =
            std::any_of(why.begin(), why.end(), [](const OdbcError& e) { return e.number == kNotPreparable; });
        if (!notPreparable) {
            out.Fail(SQL_HANDLE_STMT, st.Handle(), dbc);
            return false;
        }
        r = SQLExecDirectW(st.Handle(), text, SQL_NTS);
    }
    if (!SqlOk(r) && r != SQL_NO_DATA) {
        out.Fail(SQL_HANDLE_STMT, st.Handle(), dbc);
        return false;
    }
    return true;
}

}  // namespace

bool ExecuteOn(SQLHDBC dbc, const std::vector<SQLWCHAR>& sql, OdbcOutcome& out, PreparedStatements* keep) {
    if (MaySeveralStatements(sql)) return ExecuteSeveral(dbc, sql, out);
    SQLHSTMT handle = keep ? keep->TakeDirect() : SQL_NULL_HSTMT;
    if (handle == SQL_NULL_HSTMT && !SqlOk(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &handle))) {
        out.Fail(SQL_HANDLE_DBC, dbc, dbc);
        return false;
    }
    const SQLRETURN r = SQLExecDirectW(handle, const_cast<SQLWCHAR*>(sql.data()), SQL_NTS);
    const bool done = SqlOk(r) || r == SQL_NO_DATA;
    if (!done) out.Fail(SQL_HANDLE_STMT, handle, dbc);
    // Only a statement that ran and whose results the driver has let go is
    // kept for the next text; after a refusal it is made anew.
    if (done && keep && SqlOk(SQLFreeStmt(handle, SQL_CLOSE)))
        keep->KeepDirect(handle);
    else
        SQLFreeHandle(SQL_HANDLE_STMT, handle);
    return done;
}

ServerSession ReadServerSession(SQLHDBC dbc) {
    ServerSession serverSession;
    Statement st(dbc);
    std::vector<SQLWCHAR> q = SqlText(
        u"SELECT ID, HOST, UNIX_TIMESTAMP() - (SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS "
        u"WHERE VARIABLE_NAME = 'UPTIME'), DATABASE(), @@max_allowed_packet FROM information_schema.PROCESSLIST "
        u"WHERE ID = CONNECTION_ID()");
    if (!st.Valid() || !SqlOk(SQLExecDirectW(st.Handle(), q.data(), SQL_NTS)) || !SqlOk(SQLFetch(st.Handle())))
        return serverSession;
    SQLBIGINT v = 0;
    SQLLEN ind = 0;
    SQLWCHAR client[256] = {0};
    if (SqlOk(SQLGetData(st.Handle(), 1, SQL_C_SBIGINT, &v, 0, &ind)) && ind != SQL_NULL_DATA) serverSession.id = v;
    if (SqlOk(SQLGetData(st.Handle(), 2, SQL_C_WCHAR, client, sizeof client, &ind)) && ind > 0)
        serverSession.client = FromSqlText(client, std::min<size_t>(static_cast<size_t>(ind) / sizeof(SQLWCHAR), 255));
    if (SqlOk(SQLGetData(st.Handle(), 3, SQL_C_SBIGINT, &v, 0, &ind)) && ind != SQL_NULL_DATA)
        serverSession.serverStart = v;
    SQLWCHAR database[256] = {0};
    if (SqlOk(SQLGetData(st.Handle(), 4, SQL_C_WCHAR, database, sizeof database, &ind)) && ind > 0)
        serverSession.database =
            FromSqlText(database, std::min<size_t>(static_cast<size_t>(ind) / sizeof(SQLWCHAR), 255));
    if (SqlOk(SQLGetData(st.Handle(), 5, SQL_C_SBIGINT, &v, 0, &ind)) && ind != SQL_NULL_DATA)
        serverSession.maxPacket = v;
    const SessionState state = ReadSessionState(dbc);
    serverSession.inTransaction = state.open;
    serverSession.autocommit = state.autocommit;
    Statement timeout(dbc);
    std::vector<SQLWCHAR> t = SqlText(u"SELECT @@innodb_rollback_on_timeout");
    if (timeout.Valid() && SqlOk(SQLExecDirectW(timeout.Handle(), t.data(), SQL_NTS)) &&
        SqlOk(SQLFetch(timeout.Handle())) && SqlOk(SQLGetData(timeout.Handle(), 1, SQL_C_SBIGINT, &v, 0, &ind)) &&
        ind != SQL_NULL_DATA)
        serverSession.rollbackOnTimeout = v != 0;
    return serverSession;
}

namespace {

// The state question: whether a transaction is open, whether each statement
// is committed, and the database in use. A server without @@in_transaction
// (MySQL's own) answers the second form. Asked once after connecting.
constexpr const char16_t* kStateQuestions[] = {u"SELECT @@in_transaction, @@autocommit, DATABASE()",
                                               u"SELECT NULL, @@autocommit, DATABASE()"};

// The answer of the state question, from its statement just executed
// (with the database as its third column where withDatabase).
SessionState StateAnswered(SQLHSTMT st, bool withDatabase) {
    SessionState state;
    if (!SqlOk(SQLFetch(st))) return state;
    SQLBIGINT v = 0;
    SQLLEN ind = 0;
    if (SqlOk(SQLGetData(st, 1, SQL_C_SBIGINT, &v, 0, &ind)) && ind != SQL_NULL_DATA) state.open = v != 0;
    if (SqlOk(SQLGetData(st, 2, SQL_C_SBIGINT, &v, 0, &ind)) && ind != SQL_NULL_DATA) state.autocommit = v != 0;
    if (!withDatabase) return state;
    SQLWCHAR database[256] = {0};
    if (SqlOk(SQLGetData(st, 3, SQL_C_WCHAR, database, sizeof database, &ind)))
        state.database =
            ind > 0 ? FromSqlText(database, std::min<size_t>(static_cast<size_t>(ind) / sizeof(SQLWCHAR), 255))
                    : std::u16string();
    return state;
}

}  // namespace

SessionState ReadSessionState(SQLHDBC dbc) {
    for (const char16_t* query : kStateQuestions) {
        Statement q(dbc);
        std::vector<SQLWCHAR> text = SqlText(query);
        if (q.Valid() && SqlOk(SQLExecDirectW(q.Handle(), text.data(), SQL_NTS)))
            return StateAnswered(q.Handle(), true);
    }
    return {};
}

SessionState ReadSessionState(PreparedStatements& prepared, SQLHDBC dbc) {
    // A prepared statement keeps DATABASE() as it was when prepared: the
    // database comes from the server's own report of it instead, which
    // MariaDB's driver keeps from the answer of every statement (it asks
    // the server to track the session's schema).
    static constexpr const char16_t* kPreparedQuestions[] = {u"SELECT @@in_transaction, @@autocommit",
                                                            u"SELECT NULL, @@autocommit"};
    for (const char16_t* query : kPreparedQuestions) {
        OdbcOutcome ignored;
        SQLHSTMT st = prepared.Get(query, &ignored);
        if (st == SQL_NULL_HSTMT || !SqlOk(SQLExecute(st))) continue;
        SessionState state = StateAnswered(st, false);
        SQLFreeStmt(st, SQL_CLOSE);
        SQLWCHAR database[256] = {0};
        SQLINTEGER bytes = 0;
        if (SqlOk(SQLGetConnectAttrW(dbc, SQL_ATTR_CURRENT_CATALOG, database, sizeof database - sizeof(SQLWCHAR),
                                     &bytes)))
            state.database =
                FromSqlText(database, std::min<size_t>(static_cast<size_t>(std::max<SQLINTEGER>(bytes, 0)) /
                                                           sizeof(SQLWCHAR),
                                                       255));
        return state;
    }
    return {};
}

bool RollsBackTransaction(const std::vector<OdbcError>& errors, bool rollbackOnTimeout) {
    constexpr int32_t kDeadlock = 1213, kLockWaitTimeout = 1205;
    return std::any_of(errors.begin(), errors.end(), [&](const OdbcError& e) {
        return e.number == kDeadlock || (e.number == kLockWaitTimeout && rollbackOnTimeout);
    });
}

std::u16string IdentifierQuoteOf(SQLHDBC dbc) {
    SQLWCHAR quote[8] = {0};
    SQLSMALLINT length = 0;
    if (!SqlOk(SQLGetInfoW(dbc, SQL_IDENTIFIER_QUOTE_CHAR, quote, sizeof quote, &length))) return {};
    return FromSqlText(quote,
                       std::min<size_t>(static_cast<size_t>(std::max<SQLSMALLINT>(length, 0)) / sizeof(SQLWCHAR), 7));
}

PreparedStatements::~PreparedStatements() {
    for (auto& [sql, handle] : prepared_) SQLFreeHandle(SQL_HANDLE_STMT, handle);
    if (direct_ != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, direct_);
}

SQLHSTMT PreparedStatements::TakeDirect() {
    SQLHSTMT handle = direct_;
    direct_ = SQL_NULL_HSTMT;
    return handle;
}

void PreparedStatements::KeepDirect(SQLHSTMT handle) {
    if (direct_ != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, direct_);
    direct_ = handle;
}

SQLHSTMT PreparedStatements::Get(const std::u16string& sql, OdbcOutcome* out) {
    if (auto it = prepared_.find(sql); it != prepared_.end()) {
        SQLFreeStmt(it->second, SQL_CLOSE);
        SQLFreeStmt(it->second, SQL_RESET_PARAMS);
        return it->second;
    }
    SQLHDBC dbc = handles_->Dbc();
    SQLHSTMT handle = SQL_NULL_HSTMT;
    if (!SqlOk(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &handle))) {
        out->Fail(SQL_HANDLE_DBC, dbc, dbc);
        return SQL_NULL_HSTMT;
    }
    std::vector<SQLWCHAR> text = SqlText(sql);
    if (!SqlOk(SQLPrepareW(handle, text.data(), SQL_NTS))) {
        out->Fail(SQL_HANDLE_STMT, handle, dbc);
        SQLFreeHandle(SQL_HANDLE_STMT, handle);
        return SQL_NULL_HSTMT;
    }
    if (order_.size() >= kMaxPrepared) {
        SQLFreeHandle(SQL_HANDLE_STMT, prepared_[order_.front()]);
        prepared_.erase(order_.front());
        order_.erase(order_.begin());
    }
    prepared_[sql] = handle;
    order_.push_back(sql);
    return handle;
}

OdbcConnectionImpl::OdbcConnectionImpl(int32_t kind, std::shared_ptr<DriverHandles> handles,
                                       std::shared_ptr<OdbcCallThread> thread, std::u16string connectionString,
                                       std::u16string quote, ServerEndpoint endpoint, ServerSession serverSession)
    : kind_(kind),
      thread_(std::move(thread)),
      connectionString_(std::move(connectionString)),
      quote_(std::move(quote)),
      endpoint_(endpoint),
      serverSession_(std::move(serverSession)) {
    database_ = serverSession_.database;
    // A server may begin sessions with autocommit off (its own setting).
    transaction_.open = serverSession_.inTransaction.value_or(false);
    transaction_.autocommitOff = serverSession_.autocommit == false;
    UseHandles(std::move(handles));
}

std::u16string OdbcConnectionImpl::TableIn(const std::u16string& database, std::u16string_view table) const {
    const std::u16string name = Quote(table);
    if (!IsMySql() || database.empty() || name.empty()) return name;
    const std::u16string in = Quote(database);
    return in.empty() ? name : in + u"." + name;
}

void OdbcConnectionImpl::UseHandles(std::shared_ptr<DriverHandles> handles) {
    LetGoHandles();
    handles_ = std::move(handles);
    prepared_ = handles_ ? std::make_shared<PreparedStatements>(handles_) : nullptr;
}

void OdbcConnectionImpl::LetGoHandles() {
    if (!handles_ && !prepared_) return;
    // The prepared statements are freed before the handles disconnect
    // (members end in the reverse order of their declaration).
    struct Held {
        std::shared_ptr<DriverHandles> handles;
        std::shared_ptr<PreparedStatements> prepared;
    };
    auto held = std::make_shared<Held>(Held{std::move(handles_), std::move(prepared_)});
    std::vector<int> sockets = held->handles ? held->handles->Sockets() : std::vector<int>{};
    // Without a call thread every call of the handles ran here.
    if (thread_) thread_->LetGo(std::move(held), std::move(sockets));
}

bool OdbcConnectionImpl::Alive(bool looked) {
    if (closed_) return false;
    if (!looked) DropClosedSession();
    if (handles_ && !lost_) return true;
    if (holdReconnects_) {
        if (lastError_.empty()) lastError_ = DbReasonText(DbReason::ConnectionFailed);
        return false;
    }
    return Reconnect();
}

bool OdbcConnectionImpl::RefusesWrites(std::string* why) {
    DropClosedSession();
    if (!transaction_.lost) return false;
    *why = TransactionRefusal();
    return true;
}

bool OdbcConnectionImpl::OnServer(std::function<void(SQLHDBC, OdbcOutcome&)> work, Report how, TxnWord statement,
                                  bool looked) {
    errors_.clear();
    lastError_.clear();
    lastCut_ = false;
    lastStopped_ = false;
    if (!Alive(looked)) return false;
    auto outcome = std::make_shared<OdbcOutcome>();
    // The session and its prepared statements go with the call, and nowhere
    // else but the connection: a call given up frees them on its own
    // thread, never beside a driver call of it.
    const CallEnd end = Call(
        [handles = handles_, prepared = prepared_, outcome, work = std::move(work)] {
            CallUsesHandles(*handles);
            work(handles->Dbc(), *outcome);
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

bool OdbcConnectionImpl::Run(std::u16string_view sql, std::vector<OdbcBound> bound, SQLLEN* affected, Report how,
                             bool direct, TxnWord statement) {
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

bool OdbcConnectionImpl::Select(std::u16string_view sql, std::vector<OdbcBound> bound, Report how, Selected* out,
                                std::u16string keysOf, size_t maxRows, std::u16string keysIn) {
    struct State {
        std::vector<SQLWCHAR> sql;
        std::vector<OdbcBound> bound;
        std::u16string keysOf, keysIn;
        size_t maxRows = 0;
        bool utf8Texts = false;
        Selected selected;
    };
    auto state = std::make_shared<State>();
    state->sql = SqlText(sql);
    state->bound = std::move(bound);
    state->keysOf = std::move(keysOf);
    state->keysIn = std::move(keysIn);
    state->maxRows = maxRows;
    state->selected.sink = out->sink;
    // MySQL's sessions give their texts in UTF-8 (WithDriverOptions).
    state->utf8Texts = IsMySql();
    const bool ok = OnServer(
        [state](SQLHDBC dbc, OdbcOutcome& out) {
            {
                Statement st(dbc);
                if (!st.Valid()) return out.Fail(SQL_HANDLE_DBC, dbc, dbc);
                if (!SqlOk(SQLPrepareW(st.Handle(), state->sql.data(), SQL_NTS)) ||
                    !BindParameters(st.Handle(), state->bound) || !SqlOk(SQLExecute(st.Handle())))
                    return out.Fail(SQL_HANDLE_STMT, st.Handle(), dbc);
                state->selected.columns = DescribeResult(st.Handle());
                // The rows go to the caller's sink, or into the result.
                struct IntoRows final : RowSink {
                    std::vector<OdbcFetchedRow>& rows;
                    explicit IntoRows(std::vector<OdbcFetchedRow>& r) : rows(r) {}
                    void Take(OdbcFetchedRow&& row) override { rows.push_back(std::move(row)); }
                    size_t Count() const override { return rows.size(); }
                } intoRows(state->selected.rows);
                RowSink& sink = state->selected.sink ? *state->selected.sink : intoRows;
                switch (FetchRows(st.Handle(), state->selected.columns, state->utf8Texts, state->maxRows, sink)) {
                case FetchEnd::Done: break;
                case FetchEnd::Stopped: out.stopped = true; return;
                case FetchEnd::Failed: return out.Fail(SQL_HANDLE_STMT, st.Handle(), dbc);
                }
            }
            if (state->keysOf.empty()) return;
            Statement ks(dbc);
            std::vector<SQLWCHAR> tn = SqlText(state->keysOf);
            std::vector<SQLWCHAR> in = SqlText(state->keysIn);
            if (!ks.Valid() || !SqlOk(SQLPrimaryKeysW(ks.Handle(), state->keysIn.empty() ? nullptr : in.data(),
                                                      state->keysIn.empty() ? 0 : SQL_NTS, nullptr, 0, tn.data(),
                                                      SQL_NTS)))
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

std::optional<int64_t> OdbcConnectionImpl::Count(std::u16string_view sql, std::vector<OdbcBound> bound) {
    Selected counted;
    if (!Select(sql, std::move(bound), Report::Quiet, &counted, {}, 1) || counted.rows.empty() ||
        counted.rows[0].fields.empty())
        return std::nullopt;
    const DbValue& v = counted.rows[0].fields[0];
    if (const auto* n = std::get_if<int64_t>(&v)) return *n;
    if (const auto* n = std::get_if<int32_t>(&v)) return *n;
    if (const auto* s = std::get_if<std::u16string>(&v)) return std::strtoll(tv::platform::FromWide(*s).c_str(), nullptr, 10);
    return std::nullopt;
}

namespace {

// The statements of a batch and their answers, shared by the caller and the
// call: a call given up goes on by itself, and must neither start a
// statement after that nor write an answer the caller reads meanwhile.
struct RowBatch {
    std::mutex mutex;
    // Told when a statement has returned and when the caller is done
    // ending one on the server.
    std::condition_variable changed;
    std::vector<RowStatement> statements;
    std::vector<RowAnswer> answers;
    bool abandoned = false;
    bool stopped = false;
    bool lost = false;
    // The caller ended a statement past the time limit: nothing more is
    // sent after it.
    bool halted = false;
    // The statement in flight is on the server (sent, and not yet
    // returned); while the caller ends it there (ending), the call waits
    // before it asks the server anything more, so that the end meets the
    // statement or an idle session, never the questions after it.
    bool executing = false;
    bool ending = false;
    // The session's transaction as the server says it: open at the start
    // (as the caller knew it; asked again first), whether a transaction was
    // open at any time, and whether one began during the batch. Under
    // autocommit off a change may begin one; a statement refused then took
    // the transaction with it only where the server had one open and now
    // has none, or where the refusal's code says so.
    bool open = false;
    bool everOpen = false;
    bool began = false;
    bool autocommitOff = false;
    bool rollbackOnTimeout = false;
    bool rolledBack = false;
};

// The server's code of a statement ended by KILL QUERY.
constexpr int32_t kQueryInterrupted = 1317;

// The one whole number a prepared query of the session answers (the first
// column of its first row); nullopt when the server could not be asked or
// answered NULL.
std::optional<int64_t> SingleNumber(PreparedStatements& prepared, const std::u16string& query) {
    OdbcOutcome ignored;
    SQLHSTMT st = prepared.Get(query, &ignored);
    if (st == SQL_NULL_HSTMT) return std::nullopt;
    SQLBIGINT v = 0;
    SQLLEN ind = 0;
    std::optional<int64_t> out;
    if (SqlOk(SQLExecute(st)) && SqlOk(SQLFetch(st)) && SqlOk(SQLGetData(st, 1, SQL_C_SBIGINT, &v, 0, &ind)) &&
        ind != SQL_NULL_DATA)
        out = v;
    SQLFreeStmt(st, SQL_CLOSE);
    return out;
}

// The key the server made for the row just inserted (MySQL).
std::optional<int64_t> LastInsertId(PreparedStatements& prepared) {
    return SingleNumber(prepared, u"SELECT LAST_INSERT_ID()");
}

// The warnings the server gave the statement just carried out (MySQL: a
// value stored other than sent where its sql_mode lets it, which the driver
// does not report), each with its code and words. Read before anything
// else is sent: the next statement clears them.
std::vector<OdbcError> ServerWarnings(PreparedStatements& prepared) {
    std::vector<OdbcError> out;
    OdbcOutcome ignored;
    SQLHSTMT st = prepared.Get(u"SHOW WARNINGS", &ignored);
    if (st == SQL_NULL_HSTMT) return out;
    if (SqlOk(SQLExecute(st))) {
        while (SqlOk(SQLFetch(st))) {
            OdbcError e;
            SQLBIGINT code = 0;
            SQLLEN ind = 0;
            if (SqlOk(SQLGetData(st, 2, SQL_C_SBIGINT, &code, 0, &ind)) && ind != SQL_NULL_DATA)
                e.number = static_cast<int32_t>(code);
            SQLWCHAR message[1024] = {0};
            if (SqlOk(SQLGetData(st, 3, SQL_C_WCHAR, message, sizeof message, &ind)) && ind > 0)
                e.message =
                    FromSqlText(message, std::min<size_t>(static_cast<size_t>(ind) / sizeof(SQLWCHAR), 1023));
            out.push_back(std::move(e));
        }
    }
    SQLFreeStmt(st, SQL_CLOSE);
    return out;
}

// Whether the session still has a transaction open (MySQL); nullopt when
// the server could not be asked or cannot tell.
std::optional<bool> StillInTransaction(PreparedStatements& prepared) {
    const std::optional<int64_t> v = SingleNumber(prepared, u"SELECT @@in_transaction");
    if (!v) return std::nullopt;
    return *v != 0;
}

}  // namespace

std::optional<int64_t> RollbacksSoFar(PreparedStatements& prepared) {
    return SingleNumber(prepared, u"SELECT SUM(VARIABLE_VALUE) FROM information_schema.SESSION_STATUS WHERE "
                                  u"VARIABLE_NAME IN ('HANDLER_ROLLBACK', 'HANDLER_SAVEPOINT_ROLLBACK')");
}

namespace {

// On the call thread: the batch's statements in order, until a stop of the
// run, the caller giving the call up or halting it, the session lost, or
// the script's transaction rolled back by the server.
void RunBatch(RowBatch& batch, const DriverHandles& handles, PreparedStatements& prepared, bool mysql) {
    CallUsesHandles(handles);
    SQLHDBC dbc = handles.Dbc();
    bool open = batch.open;
    // Where the server tells, it is asked: a read under autocommit off may
    // have begun a transaction since the program last asked.
    const std::optional<bool> atStart = mysql ? StillInTransaction(prepared) : std::nullopt;
    const bool tells = atStart.has_value();
    if (tells) open = *atStart;
    bool began = open && !batch.open;
    bool everOpen = open;
    auto keep = [&] {
        batch.open = open;
        batch.began = began;
        batch.everOpen = everOpen;
    };
    for (size_t i = 0; i < batch.statements.size(); ++i) {
        {
            std::lock_guard<std::mutex> lock(batch.mutex);
            keep();
            if (batch.abandoned || batch.halted) return;
            if (CallStopRequested()) {
                batch.stopped = true;
                return;
            }
            batch.answers[i].state = RowAnswer::State::InFlight;
            batch.executing = true;
        }
        RowStatement& s = batch.statements[i];
        OdbcOutcome out;
        SQLLEN affected = -1;
        SQLHSTMT st = prepared.Get(*s.sql, &out);
        if (st != SQL_NULL_HSTMT) {
            if (!BindParameters(st, s.bound)) {
                out.Fail(SQL_HANDLE_STMT, st, dbc);
            } else {
                const SQLRETURN r = SQLExecute(st);
                if (!SqlOk(r) && r != SQL_NO_DATA)
                    out.Fail(SQL_HANDLE_STMT, st, dbc);
                else
                    SQLRowCount(st, &affected);
            }
        }
        {
            std::unique_lock<std::mutex> lock(batch.mutex);
            batch.changed.wait(lock, [&] { return !batch.ending; });
            batch.executing = false;
        }
        const bool lost = out.failed && (out.dead || std::any_of(out.errors.begin(), out.errors.end(),
                                                                 [](const OdbcError& e) { return IsConnectionLoss(e); }));
        std::vector<OdbcError> warnings;
        std::optional<int64_t> insertId;
        bool rolledBack = false;
        if (!out.failed) {
            if (mysql) warnings = ServerWarnings(prepared);
            if (s.askInsertId) insertId = LastInsertId(prepared);
            // Under autocommit off a change may have begun a transaction
            // (not on a table without transactions: the server says).
            if (!open && batch.autocommitOff) {
                const std::optional<bool> now = tells ? StillInTransaction(prepared) : std::optional<bool>(true);
                if (now == true) began = true;
                open = now.value_or(open);
            }
        } else if (!lost) {
            // A deadlock (or a lock wait with innodb_rollback_on_timeout)
            // ends the whole transaction, not only the statement; any other
            // refusal only the statement.
            const std::optional<bool> now = tells ? StillInTransaction(prepared) : std::nullopt;
            rolledBack = open && mysql &&
                         (now == false || (!now && RollsBackTransaction(out.errors, batch.rollbackOnTimeout)));
            open = now.value_or(open && !rolledBack);
        }
        everOpen = everOpen || open;
        {
            std::lock_guard<std::mutex> lock(batch.mutex);
            keep();
            if (batch.abandoned) return;
            RowAnswer& a = batch.answers[i];
            a.affected = affected;
            a.insertId = insertId;
            a.errors = std::move(out.errors);
            a.warnings = std::move(warnings);
            // Cut off with the session: its end was not seen.
            a.state = lost ? RowAnswer::State::InFlight
                           : out.failed ? RowAnswer::State::Failed : RowAnswer::State::Done;
            if (lost) {
                batch.lost = true;
                return;
            }
            if (rolledBack) {
                batch.rolledBack = true;
                return;
            }
        }
        // The next statement has the whole time limit again.
        CallMadeProgress();
    }
    std::lock_guard<std::mutex> lock(batch.mutex);
    keep();
}

}  // namespace

BatchEnd OdbcConnectionImpl::RunRows(std::vector<RowStatement> statements, std::vector<RowAnswer>* answers) {
    errors_.clear();
    lastError_.clear();
    lastCut_ = false;
    lastStopped_ = false;
    BatchEnd end;
    answers->assign(statements.size(), RowAnswer{});
    if (statements.empty() || !Alive()) return end;
    auto batch = std::make_shared<RowBatch>();
    batch->statements = std::move(statements);
    batch->answers.resize(batch->statements.size());
    batch->open = transaction_.open;
    batch->everOpen = transaction_.open;
    batch->autocommitOff = transaction_.autocommitOff;
    batch->rollbackOnTimeout = serverSession_.rollbackOnTimeout;
    const bool mysql = IsMySql();
    // A statement of several rows past the time limit is ended on the
    // server, so that it can go again in smaller ones: the limit bounds the
    // wait for a row's worth of work, not for a thousand rows'.
    std::optional<size_t> ended;
    auto overdue = [this, batch, &ended]() -> bool {
        {
            std::lock_guard<std::mutex> lock(batch->mutex);
            const auto it = std::find_if(batch->answers.begin(), batch->answers.end(), [](const RowAnswer& a) {
                return a.state == RowAnswer::State::InFlight;
            });
            // Between two statements, or past the end of one: it ends by
            // itself.
            if (it == batch->answers.end() || !batch->executing) return true;
            const size_t at = static_cast<size_t>(it - batch->answers.begin());
            if (batch->statements[at].rows < 2 || !IsMySql()) return false;
            batch->halted = true;
            batch->ending = true;
            ended = at;
        }
        const bool done = EndRunningStatement();
        {
            std::lock_guard<std::mutex> lock(batch->mutex);
            batch->ending = false;
        }
        batch->changed.notify_all();
        return done;
    };
    const CallEnd call =
        Call([batch, handles = handles_, prepared = prepared_, mysql] { RunBatch(*batch, *handles, *prepared, mysql); },
             StatementLimitSeconds(), overdue);
    bool lost = false;
    {
        std::lock_guard<std::mutex> lock(batch->mutex);
        batch->abandoned = true;
        *answers = std::move(batch->answers);
        end.stopped = batch->stopped;
        end.rolledBack = batch->rolledBack;
        lost = batch->lost;
        // What the batch learned of the transaction; a transaction begun in
        // it is a new one.
        if (batch->began) ++transaction_.serial;
        if (batch->everOpen || end.rolledBack) end.transaction = transaction_.serial;
        transaction_.open = batch->open;
    }
    batch->changed.notify_all();
    if (lost) {
        Abandon(TxnWord::Other);
        lost_ = true;
    }
    if (ended && call == CallEnd::Done) {
        RowAnswer& a = (*answers)[*ended];
        a.overdue = a.state == RowAnswer::State::Failed &&
                    std::any_of(a.errors.begin(), a.errors.end(),
                                [](const OdbcError& e) { return e.number == kQueryInterrupted; });
        // The statement may have ended by itself meanwhile: those after it
        // go again either way.
        for (RowAnswer& after : *answers)
            if (after.state == RowAnswer::State::NotSent) after.again = true;
    }
    if (end.rolledBack) {
        const auto refused = std::find_if(answers->begin(), answers->end(), [](const RowAnswer& a) {
            return a.state == RowAnswer::State::Failed;
        });
        ServerRolledBack(refused != answers->end() ? refused->errors : std::vector<OdbcError>{});
    }
    if (call == CallEnd::Stopped) {
        GiveUp(TxnWord::Other);
        lastStopped_ = true;
        lastError_ = DbReasonText(DbReason::StoppedBeforeAnswer);
    } else if (call == CallEnd::TimedOut) {
        GiveUp(TxnWord::Other);
        Failed({StatementTimeoutError()}, Report::StatementBoxes);
    }
    end.cut = std::any_of(answers->begin(), answers->end(),
                          [](const RowAnswer& a) { return a.state == RowAnswer::State::InFlight; });
    lastCut_ = end.cut;
    if (end.cut && lastError_.empty()) {
        for (const RowAnswer& a : *answers)
            if (a.state == RowAnswer::State::InFlight && !a.errors.empty()) Failed(a.errors, Report::StatementBoxes);
    }
    return end;
}

bool OdbcConnectionImpl::EndRunningStatement() {
    if (serverSession_.id <= 0 || serverSession_.client.empty()) return false;
    struct State {
        std::u16string text;
        int32_t loginSeconds = 0;
        ServerEndpoint endpoint;
        int64_t id = 0;
        std::u16string client;
        bool ended = false;
    };
    auto state = std::make_shared<State>();
    state->text = WithDriverOptions(connectionString_, kind_);
    state->loginSeconds = ConnectLimitSeconds() + kDriverSlackSeconds;
    state->endpoint = endpoint_;
    state->id = serverSession_.id;
    state->client = serverSession_.client;
    // A thread of its own: the connection's is busy with the statement.
    auto thread = OdbcCallThread::Start();
    if (!thread) return false;
    const CallEnd end = thread->Call(
        [state] {
            OdbcOutcome outcome;
            auto helper = ConnectHandles(state->text, state->loginSeconds, state->endpoint, &outcome);
            if (!helper) return;
            CallUsesHandles(*helper);
            // The session is known by its number and its client end (never
            // by the text of what it runs: a trigger's statement shows
            // there while it runs). The batch waits before it asks the
            // server anything more until this is done: the end meets the
            // statement, or a session with nothing running, which it
            // leaves as it is.
            const std::u16string number = tv::platform::ToWide(std::to_string(state->id));
            // Whether the session is still there; nullopt when the server
            // cannot say.
            auto present = [&]() -> std::optional<bool> {
                Statement find(helper->Dbc());
                std::vector<SQLWCHAR> q = SqlText(u"SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " +
                                                  number + u" AND HOST = ?");
                std::vector<OdbcBound> bound(1);
                bound[0].text = SqlText(state->client);
                SQLBIGINT there = 0;
                SQLLEN ind = 0;
                if (!find.Valid() || !SqlOk(SQLPrepareW(find.Handle(), q.data(), SQL_NTS)) ||
                    !BindParameters(find.Handle(), bound) || !SqlOk(SQLExecute(find.Handle())) ||
                    !SqlOk(SQLFetch(find.Handle())) ||
                    !SqlOk(SQLGetData(find.Handle(), 1, SQL_C_SBIGINT, &there, 0, &ind)) || ind == SQL_NULL_DATA)
                    return std::nullopt;
                return there != 0;
            };
            const std::optional<bool> there = present();
            if (!there) return;
            // Gone (a KILL refused for a session that went meanwhile is no
            // harm either): nothing runs there any more.
            state->ended = !*there || RunDirect(helper->Dbc(), u"KILL QUERY " + number) || present() == false;
        },
        std::chrono::seconds(StatementLimitSeconds()), true);
    thread->Retire();
    return end == CallEnd::Done && state->ended;
}

bool OdbcConnectionImpl::Disconnect() {
    if (closed_) return false;
    closed_ = true;
    // What the tables still hold is dropped (and said) as they close.
    const std::vector<OdbcTable*> tables = tables_;
    for (OdbcTable* t : tables) t->Detach();
    tables_.clear();
    const bool held = handles_ != nullptr;
    UseHandles(nullptr);
    // The session ends on its call thread. A run waits for that as for a
    // call (a stop or the time limit gives it up: it ends on its thread by
    // itself), so that what the server held for the session is let go
    // before the run goes on; the window thread never waits for the driver.
    const tv::platform::WindowThreadService* windows = tv::platform::GetWindowThreadService();
    if (held && thread_ && !(windows && windows->IsWindowThread())) Call([] {}, StatementLimitSeconds());
    if (thread_) thread_->Retire();
    thread_.reset();
    return true;
}

namespace {

// Statements by which a script begins a transaction anew or ends the one it
// had.
bool BeginsOrEnds(TxnWord word) {
    switch (word) {
    case TxnWord::Begin:
    case TxnWord::Rollback:
    case TxnWord::RollbackChain:
    case TxnWord::AutocommitOff:
    case TxnWord::AutocommitOn:
    case TxnWord::XaBegin:
    case TxnWord::XaCommit:
    case TxnWord::XaRollback: return true;
    default: return false;
    }
}

// Whether a statement of the script (carried out or refused) undid rows of
// the transaction open before it: a ROLLBACK, ROLLBACK TO SAVEPOINT or XA
// ROLLBACK carried out says so; for a procedure the server's count of
// rollbacks before and after it does; a transaction the server no longer
// holds (ended), ended by no statement that commits, may have been undone.
bool UndidRows(TxnWord word, bool carriedOut, bool ended, std::optional<int64_t> rollbacksBefore,
               std::optional<int64_t> rollbacksAfter) {
    const bool rollsBack = word == TxnWord::Rollback || word == TxnWord::RollbackChain ||
                           word == TxnWord::RollbackTo || word == TxnWord::XaRollback;
    if (carriedOut && rollsBack) return true;
    if (rollbacksBefore && rollbacksAfter) return *rollbacksAfter != *rollbacksBefore;
    // A statement of the kinds that commit by themselves commits before it
    // runs, also when the server then refuses it.
    const bool commits = word == TxnWord::ImplicitCommit ||
                         (carriedOut && (word == TxnWord::Commit || word == TxnWord::CommitChain ||
                                         word == TxnWord::AutocommitOn || word == TxnWord::XaCommit));
    return ended && !commits;
}

// The statements of an XA transaction: the server holds its state, also
// past the session (a prepared one), and answers for each of them.
bool IsXa(TxnWord word) {
    return word == TxnWord::XaBegin || word == TxnWord::XaEnd || word == TxnWord::XaPrepare ||
           word == TxnWord::XaCommit || word == TxnWord::XaRollback;
}

}  // namespace

bool OdbcConnectionImpl::Execute(std::u16string_view statement) {
    const TxnWord word = ClassifyStatement(statement);
    // A session the server closed since the last statement took the
    // script's transaction with it: said before anything is sent.
    DropClosedSession();
    if (transaction_.lost) {
        // A new transaction, the end of the lost one, or a statement of an
        // XA transaction (which the server answers for) is sent; anything
        // else is refused. Either way the script learns of the loss.
        if (!BeginsOrEnds(word) && !IsXa(word)) {
            errors_.clear();
            lastError_ = TransactionRefusal();
            WarnRunText(lastError_);
            return false;
        }
        TransactionRefusal();
    }
    // A lost session is made anew first: what the server holds before the
    // statement is that session's.
    errors_.clear();
    lastError_.clear();
    lastCut_ = false;
    lastStopped_ = false;
    // Whether the server closed the session was looked at above, a moment
    // ago (each look is a call to the system).
    if (!Alive(true)) return false;
    const bool wasOpen = transaction_.open;
    const uint64_t serial = transaction_.serial;
    // The script's statements show their own boxes and warnings; the
    // statement and the line it was given up at are kept for what the next
    // session says about it.
    statementLine_ = CurrentRunLine();
    statement_ = statement;
    executing_ = true;
    struct State {
        std::vector<SQLWCHAR> sql;
        bool mysql = false;
        bool asked = false;
        // A statement whose words do not show what it runs (a procedure)
        // may roll back what tables saved in the open transaction: the
        // server's count of rollbacks before and after it tells.
        bool count = false;
        std::optional<int64_t> rollbacksBefore, rollbacksAfter;
        SessionState after;
    };
    auto state = std::make_shared<State>();
    state->sql = SqlText(statement);
    // Whether a transaction is open, whether the session commits each
    // statement, and the database it uses, are the server's to say after
    // every statement, carried out or refused: a SET list, a procedure or a
    // SET STATEMENT may switch autocommit, USE or a procedure the database;
    // a temporary table or COMMIT AND CHAIN leaves a transaction open, and
    // a refused statement may have committed the transaction (the kinds
    // that commit before they run) or taken it with it (a deadlock). The
    // question is prepared once per session.
    state->mysql = IsMySql();
    state->count = state->mysql && wasOpen && word == TxnWord::Routine && AnyTableWroteIn(serial);
    auto prepared = prepared_;
    const bool ok = OnServer(
        [state, prepared](SQLHDBC dbc, OdbcOutcome& out) {
            if (state->count) state->rollbacksBefore = RollbacksSoFar(*prepared);
            if (!ExecuteOn(dbc, state->sql, out, prepared.get()) && out.dead) return;
            if (!state->mysql) return;
            state->after = ReadSessionState(*prepared, dbc);
            if (state->count) state->rollbacksAfter = RollbacksSoFar(*prepared);
            state->asked = true;
        },
        Report::Statement, word, true);
    executing_ = false;
    // (A call given up is lost: its state is its own from here on.)
    if (!ok && (Lost() || !state->asked)) return false;
    // Rolled back with the statement only where the refusal's code says so
    // (a deadlock; a lock wait under innodb_rollback_on_timeout). A
    // statement that commits by itself commits before it runs, also when
    // the server then refuses it: the script goes on under the server's
    // autocommit.
    if (!ok && wasOpen && state->after.open != true &&
        RollsBackTransaction(errors_, serverSession_.rollbackOnTimeout)) {
        ReadAgainRolledBack(ServerRolledBack(errors_));
        return false;
    }
    TakeSessionState(state->after, ok ? word : TxnWord::Read);
    if (ok && transaction_.lost && BeginsOrEnds(word)) {
        transaction_.lost = false;
        transaction_.lostByServer = false;
        // A table the server refused its rows when it rolled the
        // transaction back (an XA one, until XA ROLLBACK) reads them now.
        const std::vector<OdbcTable*> tables = tables_;
        for (OdbcTable* t : tables)
            if (t->Stale() && !Lost()) t->ShowServerRows();
    }
    FollowXa(word, ok, state->after.open);
    if (wasOpen && UndidRows(word, ok, state->after.open == false, state->rollbacksBefore, state->rollbacksAfter))
        ShowServerRows(serial);
    return ok;
}

void OdbcConnectionImpl::FollowXa(TxnWord word, bool carriedOut, std::optional<bool> open) {
    if (carriedOut && word == TxnWord::XaPrepare) transaction_.xaPrepared = true;
    const bool ends = carriedOut && (word == TxnWord::XaCommit || word == TxnWord::XaRollback);
    if (ends || open == false) transaction_.xaPrepared = false;
    if (!ends) return;
    // The end of a prepared XA transaction whose session went: rolled
    // back, the rows its tables saved are gone.
    const uint64_t detached = transaction_.detachedXa;
    transaction_.detachedXa = 0;
    if (detached != 0 && word == TxnWord::XaRollback) ShowServerRows(detached);
}

bool OdbcConnectionImpl::AnyTableWroteIn(uint64_t transaction) const {
    return transaction != 0 && std::any_of(tables_.begin(), tables_.end(), [&](const OdbcTable* t) {
               return t->WroteInTransaction() == transaction;
           });
}

void OdbcConnectionImpl::ShowServerRows(uint64_t transaction) {
    if (transaction == 0) return;
    const std::vector<OdbcTable*> tables = tables_;
    for (OdbcTable* t : tables) {
        if (Lost()) break;
        if (t->WroteInTransaction() == transaction) t->ShowServerRows();
    }
}

bool OdbcConnectionImpl::Save() {
    bool ok = true;
    std::vector<std::string> reasons;
    saveFailures_.clear();
    const std::vector<OdbcTable*> tables = tables_;
    for (OdbcTable* t : tables) {
        std::string reason;
        if (!t->Save(&reason)) {
            ok = false;
            // A refusal of the whole connection (a lost transaction) is
            // said once, not once a table.
            if (!reason.empty() && std::find(reasons.begin(), reasons.end(), reason) == reasons.end())
                reasons.push_back(std::move(reason));
            for (auto& f : t->SaveFailures())
                if (std::find(saveFailures_.begin(), saveFailures_.end(), f) == saveFailures_.end())
                    saveFailures_.push_back(std::move(f));
        }
    }
    lastError_.clear();
    for (const std::string& r : reasons) lastError_ += (lastError_.empty() ? "" : "; ") + r;
    return ok;
}

void OdbcConnectionImpl::Failed(std::vector<OdbcError> errors, Report how) {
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

void OdbcConnectionImpl::TakeSessionState(const SessionState& state, TxnWord word) {
    if (state.database) database_ = *state.database;
    if (state.autocommit)
        transaction_.autocommitOff = !*state.autocommit;
    else if (word == TxnWord::AutocommitOff || word == TxnWord::AutocommitOn)
        transaction_.autocommitOff = word == TxnWord::AutocommitOff;
    bool open = transaction_.open;
    if (state.open) {
        open = *state.open;
    } else {
        // A server that cannot tell: the statement's words stand in.
        switch (word) {
        case TxnWord::Begin:
        case TxnWord::XaBegin:
        case TxnWord::CommitChain:
        case TxnWord::RollbackChain: open = true; break;
        case TxnWord::Commit:
        case TxnWord::Rollback:
        case TxnWord::XaCommit:
        case TxnWord::XaRollback:
        case TxnWord::ImplicitCommit:
        case TxnWord::AutocommitOn: open = false; break;
        case TxnWord::Other:
        case TxnWord::Routine: open = open || transaction_.autocommitOff; break;
        case TxnWord::AutocommitOff:
        case TxnWord::RollbackTo:
        case TxnWord::XaEnd:
        case TxnWord::XaPrepare:
        case TxnWord::Read: break;
        }
    }
    // A transaction open now that was not, or one the statement began anew
    // (START TRANSACTION while one was open, COMMIT or ROLLBACK that chain
    // the next), is a new one: the tables that wrote in the old one are no
    // longer in it.
    const bool anew = word == TxnWord::Begin || word == TxnWord::XaBegin || word == TxnWord::Commit ||
                      word == TxnWord::Rollback || word == TxnWord::CommitChain || word == TxnWord::RollbackChain;
    if (open && (!transaction_.open || anew)) ++transaction_.serial;
    transaction_.open = open;
}

void OdbcConnectionImpl::AskSessionState(TxnWord word) {
    if (!IsMySql()) return TakeSessionState({}, word);
    auto state = std::make_shared<SessionState>();
    // The errors of the statement before stay its own.
    const std::vector<OdbcError> errors = errors_;
    const std::string error = lastError_;
    if (OnServer([state](SQLHDBC dbc, OdbcOutcome&) { *state = ReadSessionState(dbc); }, Report::Quiet))
        TakeSessionState(*state, word);
    else if (!Lost())
        TakeSessionState({}, word);
    errors_ = errors;
    lastError_ = error;
}

std::string OdbcConnectionImpl::TransactionRefusal() {
    if (!transaction_.lostSaid) {
        transaction_.lostSaid = true;
        WarnRunText(DbReasonText(DbReason::TransactionRolledBack));
    }
    return DbReasonText(transaction_.lostByServer ? DbReason::TransactionRefusedByServer
                                                  : DbReason::TransactionRefused);
}

uint64_t OdbcConnectionImpl::ServerRolledBack(const std::vector<OdbcError>& errors) {
    const uint64_t serial = transaction_.serial;
    transaction_.lost = true;
    transaction_.lostByServer = true;
    transaction_.lostSaid = true;
    transaction_.open = false;
    std::string why = FormatOdbcErrors(errors);
    if (why.empty()) why = DbReasonText(DbReason::NoDiagnostic);
    WarnRunText(DbReasonText(DbReason::TransactionRolledBackByServer, {why}));
    return serial;
}

void OdbcConnectionImpl::ReadAgainRolledBack(uint64_t transaction) {
    if (transaction == 0) return;
    const std::vector<OdbcTable*> tables = tables_;
    for (OdbcTable* t : tables) {
        if (Lost()) break;
        if (t->WroteInTransaction() == transaction) t->Settle(true, true);
    }
}

CallEnd OdbcConnectionImpl::Call(std::function<void()> work, int32_t limitSeconds,
                                 const std::function<bool()>& overdue) {
    if (!settleUntil_) return RunCall(thread_, std::move(work), limitSeconds, overdue);
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(*settleUntil_ - std::chrono::steady_clock::now());
    return RunCallWithin(thread_, std::move(work), std::max(left, std::chrono::milliseconds(1)));
}

}  // namespace tv::databases::odbc
