// The session of a linked database's connection: calls on its call thread,
// the script's transaction, and the recovery after a session given up or
// lost (see odbcsession.h).
//
// A statement whose end was not seen (given up after the time limit or by a
// stop, or cut off with its session) may still have been carried out: the
// next session ends the old one on the server (MySQL: KILL, then waits
// until the server no longer holds it) and the tables then judge their row
// statements by what they sent (odbcsettle.cpp).
#include "databases/odbcsession.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>

#include "databases/dbkinds.h"
#include "databases/odbctable.h"
#include "formula/calcexpression.h"
#include "platform/codepage.h"
#include "platform/threads.h"
#include "script/scriptrun.h"

namespace tv::databases::odbc {

namespace {

// Two readings of a server's start differ by the rounding of its uptime.
constexpr int64_t kServerStartSlackSeconds = 2;
// How often the end of a killed session is looked for.
constexpr uint32_t kKillPollMs = 20;
// How long a stopped run may take to end the session a stop gave up and to
// judge its statement: a live server answers in a few milliseconds, and a
// server that does not is left to the driver's own limits.
constexpr std::chrono::milliseconds kStopSettleMs{1000};
// Statements a session keeps prepared at most (a few shapes of row
// statements per table saved); the oldest is freed for a new one.
constexpr size_t kMaxPrepared = 16;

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

// True when the server closed a socket of the session (it stopped, was
// started again, or ended the session): nothing sent on it can arrive.
bool ClosedByServer(const OdbcSession& session) {
    for (int fd : session.Sockets()) {
        pollfd p{fd, POLLRDHUP, 0};
        if (poll(&p, 1, 0) == 1 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL))) return true;
    }
    return false;
}

// The words of a statement in their own case, up to a few; quotes around a
// name are dropped.
std::vector<std::u16string> LeadingWords(std::u16string_view statement, size_t most) {
    std::vector<std::u16string> words;
    std::u16string word;
    for (char16_t c : statement) {
        const bool part = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                          c == u'_' || c == u'.' || c == u'$' || c > 0x7F;
        if (part) {
            word.push_back(c);
            continue;
        }
        if (!word.empty()) words.push_back(std::move(word));
        word.clear();
        if (words.size() >= most) break;
    }
    if (!word.empty() && words.size() < most) words.push_back(std::move(word));
    return words;
}

bool SameWord(const std::u16string& word, const char* upper) {
    size_t i = 0;
    for (; upper[i] && i < word.size(); ++i) {
        char16_t c = word[i];
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
        if (c != static_cast<char16_t>(upper[i])) return false;
    }
    return !upper[i] && i == word.size();
}

// The table a statement changes, as its words name it (UPDATE t, INSERT
// INTO t, REPLACE t, DELETE FROM t); empty when they do not say.
std::u16string TargetTable(std::u16string_view statement) {
    const std::vector<std::u16string> words = LeadingWords(statement, 8);
    if (words.empty()) return {};
    const bool update = SameWord(words[0], "UPDATE");
    const bool insert = SameWord(words[0], "INSERT") || SameWord(words[0], "REPLACE");
    const bool remove = SameWord(words[0], "DELETE");
    if (!update && !insert && !remove) return {};
    for (size_t i = 1; i < words.size(); ++i) {
        const std::u16string& w = words[i];
        if (SameWord(w, "LOW_PRIORITY") || SameWord(w, "DELAYED") || SameWord(w, "HIGH_PRIORITY") ||
            SameWord(w, "IGNORE") || SameWord(w, "QUICK") || SameWord(w, "INTO") || SameWord(w, "FROM"))
            continue;
        return w;
    }
    return {};
}

}  // namespace

void WarnRunText(std::string text, int32_t line) {
    if (!ScriptRunActive()) return;
    // The collector of the evaluation the calling thread works for: the
    // database layer is reached from a built-in, which evaluates in its
    // environment on this thread.
    if (CalcErrorList* list = CalcErrorList::OfCallingThread())
        list->AddWarning(kWarningDatabaseError, "database", line >= 0 ? line : list->CurrentLine(), nullptr, 0,
                         std::move(text));
}

int32_t CurrentRunLine() {
    if (!ScriptRunActive()) return -1;
    CalcErrorList* list = CalcErrorList::OfCallingThread();
    return list ? list->CurrentLine() : -1;
}

std::u16string WithDriverLimits(std::u16string text, int32_t kind) {
    if (kind != kKindMySql || text.empty()) return text;
    const std::u16string connect = tv::platform::ToWide(std::to_string(ConnectLimitSeconds() + kDriverSlackSeconds));
    const std::u16string statement =
        tv::platform::ToWide(std::to_string(StatementLimitSeconds() + kDriverSlackSeconds));
    if (text.back() != u';') text += u';';
    text += u"CONN_TIMEOUT=" + connect + u";READ_TIMEOUT=" + statement + u";WRITE_TIMEOUT=" + statement + u";";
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

bool ExecuteOn(SQLHDBC dbc, const std::vector<SQLWCHAR>& sql, OdbcOutcome& out) {
    Statement st(dbc);
    if (!st.Valid()) {
        out.Fail(SQL_HANDLE_DBC, dbc, dbc);
        return false;
    }
    const SQLRETURN r = SQLExecDirectW(st.Handle(), const_cast<SQLWCHAR*>(sql.data()), SQL_NTS);
    if (!SqlOk(r) && r != SQL_NO_DATA) {
        out.Fail(SQL_HANDLE_STMT, st.Handle(), dbc);
        return false;
    }
    return true;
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

std::u16string IdentifierQuoteOf(SQLHDBC dbc) {
    SQLWCHAR quote[8] = {0};
    SQLSMALLINT length = 0;
    if (!SqlOk(SQLGetInfoW(dbc, SQL_IDENTIFIER_QUOTE_CHAR, quote, sizeof quote, &length))) return {};
    return FromSqlText(quote,
                       std::min<size_t>(static_cast<size_t>(std::max<SQLSMALLINT>(length, 0)) / sizeof(SQLWCHAR), 7));
}

PreparedStatements::~PreparedStatements() {
    for (auto& [sql, handle] : prepared_) SQLFreeHandle(SQL_HANDLE_STMT, handle);
}

SQLHSTMT PreparedStatements::Get(const std::u16string& sql, OdbcOutcome* out) {
    if (auto it = prepared_.find(sql); it != prepared_.end()) {
        SQLFreeStmt(it->second, SQL_CLOSE);
        SQLFreeStmt(it->second, SQL_RESET_PARAMS);
        return it->second;
    }
    SQLHDBC dbc = session_->Dbc();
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

OdbcConnectionImpl::OdbcConnectionImpl(int32_t kind, std::shared_ptr<OdbcSession> session,
                                       std::shared_ptr<OdbcCallThread> thread, std::u16string connectionString,
                                       std::u16string quote, ServerEndpoint endpoint, SessionFacts facts)
    : kind_(kind),
      thread_(std::move(thread)),
      connectionString_(std::move(connectionString)),
      quote_(std::move(quote)),
      endpoint_(endpoint),
      facts_(std::move(facts)) {
    UseSession(std::move(session));
}

void OdbcConnectionImpl::UseSession(std::shared_ptr<OdbcSession> session) {
    session_ = std::move(session);
    prepared_ = session_ ? std::make_shared<PreparedStatements>(session_) : nullptr;
}

bool OdbcConnectionImpl::Alive() {
    if (closed_) return false;
    DropClosedSession();
    if (session_ && !lost_) return true;
    return Reconnect();
}

void OdbcConnectionImpl::DropClosedSession() {
    if (!session_ || lost_ || !ClosedByServer(*session_)) return;
    // Nothing of the script's was on its way: the server ended the session
    // between two statements, and a transaction open in it was rolled back.
    Abandoned a;
    a.id = facts_.id;
    a.client = facts_.client;
    a.serverStart = facts_.serverStart;
    if (InTransaction()) {
        txnLost_ = true;
        txnLostSaid_ = false;
        a.rolledBack = txnSerial_;
    }
    explicit_ = false;
    dirty_ = false;
    abandoned_ = a;
    UseSession(nullptr);
    lost_ = true;
}

bool OdbcConnectionImpl::RefusesWrites(std::string* why) {
    DropClosedSession();
    if (!txnLost_) return false;
    *why = TransactionRefusal();
    return true;
}

uint64_t OdbcConnectionImpl::TableWrote() {
    if (autocommitOff_ && !explicit_ && !dirty_) {
        dirty_ = true;
        ++txnSerial_;
    }
    return InTransaction() ? txnSerial_ : 0;
}

bool OdbcConnectionImpl::OnServer(std::function<void(SQLHDBC, OdbcOutcome&)> work, Report how, TxnWord statement) {
    errors_.clear();
    lastError_.clear();
    lastCut_ = false;
    lastStopped_ = false;
    if (!Alive()) return false;
    auto session = session_;
    // The session's prepared statements go with the call: a call given up
    // frees them on its own thread, never beside a driver call of it.
    auto prepared = prepared_;
    auto outcome = std::make_shared<OdbcOutcome>();
    const CallEnd end = Call(
        [session, prepared, outcome, work = std::move(work)] {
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
                                std::u16string keysOf, size_t maxRows) {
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
    std::vector<RowStatement> statements;
    std::vector<RowAnswer> answers;
    bool abandoned = false;
    bool stopped = false;
    bool lost = false;
};

// The key the server made for the row just inserted (MySQL).
std::optional<int64_t> LastInsertId(PreparedStatements& prepared) {
    OdbcOutcome ignored;
    SQLHSTMT id = prepared.Get(u"SELECT LAST_INSERT_ID()", &ignored);
    if (id == SQL_NULL_HSTMT) return std::nullopt;
    SQLBIGINT v = 0;
    SQLLEN ind = 0;
    std::optional<int64_t> out;
    if (SqlOk(SQLExecute(id)) && SqlOk(SQLFetch(id)) && SqlOk(SQLGetData(id, 1, SQL_C_SBIGINT, &v, 0, &ind)) &&
        ind != SQL_NULL_DATA)
        out = v;
    SQLFreeStmt(id, SQL_CLOSE);
    return out;
}

// On the call thread: the batch's statements in order, until a stop of the
// run, the caller giving the call up, or the session lost.
void RunBatch(RowBatch& batch, const OdbcSession& session, PreparedStatements& prepared) {
    CallUsesSession(session);
    SQLHDBC dbc = session.Dbc();
    for (size_t i = 0; i < batch.statements.size(); ++i) {
        {
            std::lock_guard<std::mutex> lock(batch.mutex);
            if (batch.abandoned) return;
            if (CallStopRequested()) {
                batch.stopped = true;
                return;
            }
            batch.answers[i].state = RowAnswer::State::InFlight;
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
        const std::optional<int64_t> insertId =
            !out.failed && s.askInsertId ? LastInsertId(prepared) : std::nullopt;
        const bool lost = out.failed && (out.dead || std::any_of(out.errors.begin(), out.errors.end(),
                                                                 [](const OdbcError& e) { return IsConnectionLoss(e); }));
        {
            std::lock_guard<std::mutex> lock(batch.mutex);
            if (batch.abandoned) return;
            RowAnswer& a = batch.answers[i];
            a.affected = affected;
            a.insertId = insertId;
            a.errors = std::move(out.errors);
            // Cut off with the session: its end was not seen.
            a.state = lost ? RowAnswer::State::InFlight
                           : out.failed ? RowAnswer::State::Failed : RowAnswer::State::Done;
            if (lost) {
                batch.lost = true;
                return;
            }
        }
        // The next statement has the whole time limit again.
        CallMadeProgress();
    }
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
    auto session = session_;
    auto prepared = prepared_;
    const CallEnd call = Call([batch, session, prepared] { RunBatch(*batch, *session, *prepared); },
                              StatementLimitSeconds());
    {
        std::lock_guard<std::mutex> lock(batch->mutex);
        batch->abandoned = true;
        *answers = std::move(batch->answers);
        end.stopped = batch->stopped;
        if (batch->lost) {
            Abandon(TxnWord::Other);
            lost_ = true;
        }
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

bool OdbcConnectionImpl::Disconnect() {
    if (closed_) return false;
    closed_ = true;
    // What the tables still hold is dropped (and said) as they close.
    const std::vector<OdbcTable*> tables = tables_;
    for (OdbcTable* t : tables) t->Detach();
    tables_.clear();
    UseSession(nullptr);
    if (thread_) thread_->Retire();
    thread_.reset();
    return true;
}

bool OdbcConnectionImpl::Execute(std::u16string_view statement) {
    TxnWord word = ClassifyStatement(statement);
    // A session the server closed since the last statement took the
    // script's transaction with it: said before anything is sent.
    DropClosedSession();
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
    // statement and the line it was given up at are kept for what the next
    // session says about it.
    statementLine_ = CurrentRunLine();
    statement_ = statement;
    executing_ = true;
    struct State {
        std::vector<SQLWCHAR> sql;
        bool askAutocommit = false;
        int64_t autocommit = -1;
    };
    auto state = std::make_shared<State>();
    state->sql = SqlText(statement);
    // Whether the session commits each statement is the server's to say: a
    // SET list, a procedure or a SET STATEMENT may switch it too.
    state->askAutocommit = IsMySql();
    const bool ok = OnServer(
        [state](SQLHDBC dbc, OdbcOutcome& out) {
            if (!ExecuteOn(dbc, state->sql, out) || !state->askAutocommit) return;
            Statement q(dbc);
            std::vector<SQLWCHAR> text = SqlText(u"SELECT @@autocommit");
            SQLBIGINT v = 0;
            SQLLEN ind = 0;
            if (q.Valid() && SqlOk(SQLExecDirectW(q.Handle(), text.data(), SQL_NTS)) && SqlOk(SQLFetch(q.Handle())) &&
                SqlOk(SQLGetData(q.Handle(), 1, SQL_C_SBIGINT, &v, 0, &ind)) && ind != SQL_NULL_DATA)
                state->autocommit = v;
        },
        Report::Statement, word);
    executing_ = false;
    if (!ok) return false;
    if (state->autocommit == 0 && !autocommitOff_ && word != TxnWord::AutocommitOff) {
        if (word == TxnWord::Other) Noted(word);
        word = TxnWord::AutocommitOff;
    } else if (state->autocommit == 1 && autocommitOff_ && word != TxnWord::AutocommitOn) {
        word = TxnWord::AutocommitOn;
    }
    return Noted(word);
}

bool OdbcConnectionImpl::Save() {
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

bool OdbcConnectionImpl::Noted(TxnWord word) {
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

std::string OdbcConnectionImpl::TransactionRefusal() {
    if (!txnLostSaid_) {
        txnLostSaid_ = true;
        WarnRunText(DbReasonText(DbReason::TransactionRolledBack));
    }
    return DbReasonText(DbReason::TransactionRefused);
}

void OdbcConnectionImpl::Abandon(TxnWord statement) {
    Abandoned a;
    a.id = facts_.id;
    a.client = facts_.client;
    a.serverStart = facts_.serverStart;
    // A read the script sent changes nothing: what became of it is of
    // no account.
    a.script = executing_ && statement != TxnWord::Read;
    if (a.script) a.statement = statement_;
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

void OdbcConnectionImpl::GiveUp(TxnWord statement) {
    Abandon(statement);
    UseSession(nullptr);
    lost_ = true;
    if (thread_) thread_->Retire();
    thread_ = OdbcCallThread::Start();
}

OdbcConnectionImpl::SessionFate OdbcConnectionImpl::EndOldSession(int64_t id, const std::u16string& client) {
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
    if (settleUntil_) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*settleUntil_ -
                                                                                std::chrono::steady_clock::now());
        state->waitMs = static_cast<int32_t>(std::clamp<int64_t>(left.count() / 2, 1, state->waitMs));
    }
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

bool OdbcConnectionImpl::TargetIsTransactional(std::u16string_view statement) {
    std::u16string table = TargetTable(statement);
    if (table.empty()) return false;
    std::u16string schema;
    if (const size_t dot = table.find(u'.'); dot != std::u16string::npos) {
        schema = table.substr(0, dot);
        table = table.substr(dot + 1);
    }
    std::vector<OdbcBound> bound;
    OdbcColumn text;
    text.type = SQL_WVARCHAR;
    bound.push_back(BindField(DbValue{table}, text));
    std::u16string sql =
        u"SELECT COUNT(*) FROM information_schema.TABLES t JOIN information_schema.ENGINES e ON e.ENGINE = t.ENGINE "
        u"WHERE e.TRANSACTIONS = 'YES' AND t.TABLE_NAME = ? AND t.TABLE_SCHEMA = ";
    if (schema.empty()) {
        sql += u"DATABASE()";
    } else {
        sql += u"?";
        bound.push_back(BindField(DbValue{schema}, text));
    }
    const std::optional<int64_t> n = Count(sql, std::move(bound));
    return n && *n > 0;
}

void OdbcConnectionImpl::SettleAbandoned() {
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
        case SessionFate::Ended:
            // A table without transactions keeps what the statement
            // changed before it was ended.
            WarnRunText(DbReasonText(TargetIsTransactional(a.statement) ? DbReason::StatementEndedUnfinished
                                                                        : DbReason::StatementEndedPartly,
                                     {line}));
            break;
        case SessionFate::Finished: WarnRunText(DbReasonText(DbReason::StatementFinishedLate, {line})); break;
        default: WarnRunText(DbReasonText(DbReason::StatementFateUnknown, {line})); break;
        }
    }
    // The tables judge their row statements only once the old session can
    // no longer carry them out.
    const bool settled = fate != SessionFate::Unknown;
    const std::vector<OdbcTable*> tables = tables_;
    for (OdbcTable* t : tables) {
        if (Lost()) break;
        t->Settle(a.rolledBack != 0 && t->WroteInTransaction() == a.rolledBack, settled);
    }
}

CallEnd OdbcConnectionImpl::Call(std::function<void()> work, int32_t limitSeconds) {
    if (!settleUntil_) return RunCall(thread_, std::move(work), limitSeconds);
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(*settleUntil_ - std::chrono::steady_clock::now());
    return RunCallWithin(thread_, std::move(work), std::max(left, std::chrono::milliseconds(1)));
}

CallEnd OdbcConnectionImpl::ConnectNew(std::shared_ptr<OdbcSession>* session, SessionFacts* facts,
                                       std::vector<OdbcError>* errors) {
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
    const CallEnd end = Call(
        [state] {
            state->session = ConnectSession(state->text, state->loginSeconds, state->endpoint, &state->outcome);
            if (!state->session) return;
            if (state->mysql) state->facts = ReadSessionFacts(state->session->Dbc());
            // The script switched autocommit off: so is the new session.
            if (state->autocommitOff) RunDirect(state->session->Dbc(), u"SET autocommit = 0");
        },
        ConnectLimitSeconds());
    if (end == CallEnd::Done) {
        *session = std::move(state->session);
        *facts = state->facts;
        *errors = std::move(state->outcome.errors);
    } else {
        // The connect goes on by itself: the next call needs a thread.
        if (thread_) thread_->Retire();
        thread_ = OdbcCallThread::Start();
    }
    return end;
}

bool OdbcConnectionImpl::Reconnect() {
    UseSession(nullptr);
    // A run that is stopping does not wait for a server again: what it
    // still has to write (the rows of the tables it closes) fails at
    // once instead of waiting once more per row.
    if (CallStopRequested()) return false;
    std::shared_ptr<OdbcSession> session;
    SessionFacts facts;
    std::vector<OdbcError> errors;
    const CallEnd end = ConnectNew(&session, &facts, &errors);
    if (end == CallEnd::Done && session) {
        UseSession(std::move(session));
        facts_ = facts;
        lost_ = false;
        dirty_ = false;
        SettleAbandoned();
        return !Lost();
    }
    if (end == CallEnd::Stopped) return false;  // the run is stopping: nothing to show
    errors_ = end == CallEnd::TimedOut ? std::vector<OdbcError>{ConnectTimeoutError()} : errors;
    lastError_ = FormatOdbcErrors(errors_);
    if (lastError_.empty()) lastError_ = DbReasonText(DbReason::ConnectionFailed);
    ReportStatementFailure(errors_, u"com error", true);
    return false;
}

void OdbcConnectionImpl::SettleAfterStop() {
    if (!abandoned_ || closed_ || !Lost()) return;
    // The error of the statement given up stays the reason of what its save
    // could not send.
    const std::vector<OdbcError> errors = errors_;
    const std::string error = lastError_;
    settleUntil_ = std::chrono::steady_clock::now() + kStopSettleMs;
    std::shared_ptr<OdbcSession> session;
    SessionFacts facts;
    std::vector<OdbcError> ignored;
    if (ConnectNew(&session, &facts, &ignored) == CallEnd::Done && session) {
        UseSession(std::move(session));
        facts_ = facts;
        lost_ = false;
        dirty_ = false;
        SettleAbandoned();
    }
    settleUntil_.reset();
    errors_ = errors;
    lastError_ = error;
}

}  // namespace tv::databases::odbc
