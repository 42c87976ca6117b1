// The recovery of a linked database's session (see odbcconnectionimpl.h): a
// session given up, cut off or closed by the server is left behind; the
// next session ends it on the server (MySQL: KILL, then waits until the
// server no longer holds it), says what became of the script's statement
// and has the tables judge their row statements by what they sent
// (odbcsettle.cpp); the script's transaction lost with it is said.
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "databases/dbkinds.h"
#include "databases/odbcconnectionimpl.h"
#include "databases/odbctable.h"
#include "platform/codepage.h"
#include "platform/threads.h"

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

// True when the server closed a socket of the session (it stopped, was
// started again, or ended the session): nothing sent on it can arrive.
bool ClosedByServer(const DriverHandles& handles) {
    for (int fd : handles.Sockets()) {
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

void OdbcConnectionImpl::DropClosedSession() {
    if (!handles_ || lost_ || !ClosedByServer(*handles_)) return;
    // Nothing of the script's was on its way: the server ended the session
    // between two statements, and a transaction open in it was rolled back.
    Abandoned a;
    a.id = serverSession_.id;
    a.client = serverSession_.client;
    a.serverStart = serverSession_.serverStart;
    a.rolledBack = TransactionGoesWithSession(false);
    abandoned_ = a;
    UseHandles(nullptr);
    lost_ = true;
}

uint64_t OdbcConnectionImpl::TransactionGoesWithSession(bool ends) {
    uint64_t lost = 0;
    if (transaction_.xaPrepared) {
        // The server keeps a prepared XA transaction past its session (and
        // its restart): the script's XA COMMIT or XA ROLLBACK ends it.
        transaction_.detachedXa = transaction_.serial;
        transaction_.xaPrepared = false;
    } else if (!ends && InTransaction()) {
        transaction_.lost = true;
        transaction_.lostByServer = false;
        transaction_.lostSaid = false;  // the next statement says so
        lost = transaction_.serial;
    }
    transaction_.open = false;
    return lost;
}

void OdbcConnectionImpl::Abandon(TxnWord statement) {
    Abandoned a;
    a.id = serverSession_.id;
    a.client = serverSession_.client;
    a.serverStart = serverSession_.serverStart;
    // A read the script sent changes nothing: what became of it is of
    // no account.
    a.script = executing_ && statement != TxnWord::Read;
    if (a.script) a.statement = statement_;
    a.line = statementLine_;
    // The session goes, and with it what the server held open in it. A
    // statement that ends the transaction (whatever the server made of it,
    // what became of it is said of the statement itself) loses none.
    const bool ends = statement == TxnWord::Commit || statement == TxnWord::Rollback ||
                      statement == TxnWord::CommitChain || statement == TxnWord::RollbackChain ||
                      statement == TxnWord::Begin || statement == TxnWord::AutocommitOn ||
                      statement == TxnWord::XaCommit || statement == TxnWord::XaRollback;
    a.rolledBack = TransactionGoesWithSession(ends);
    abandoned_ = a;
}

void OdbcConnectionImpl::GiveUp(TxnWord statement) {
    Abandon(statement);
    UseHandles(nullptr);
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
    if (kind_ == kKindMySql && a.id > 0 && !a.client.empty() && serverSession_.serverStart > 0) {
        // A server started anew took every session of the old one with it.
        fate = std::llabs(a.serverStart - serverSession_.serverStart) > kServerStartSlackSeconds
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

CallEnd OdbcConnectionImpl::ConnectNew(std::shared_ptr<DriverHandles>* handles, ServerSession* serverSession,
                                       std::vector<OdbcError>* errors) {
    struct State {
        std::u16string text;
        int32_t loginSeconds = 0;
        ServerEndpoint endpoint;
        bool mysql = false;
        bool autocommitOff = false;
        std::u16string use;  // the database the old session used (quoted)
        std::shared_ptr<DriverHandles> handles;
        ServerSession serverSession;
        OdbcOutcome outcome;
    };
    auto state = std::make_shared<State>();
    state->text = WithDriverOptions(connectionString_, kind_);
    state->loginSeconds = ConnectLimitSeconds() + kDriverSlackSeconds;
    state->endpoint = endpoint_;
    state->mysql = kind_ == kKindMySql;
    state->autocommitOff = transaction_.autocommitOff;
    // The script's statements went to the database it chose with USE: so do
    // those of the new session.
    if (state->mysql && !database_.empty()) state->use = Quote(database_);
    const CallEnd end = Call(
        [state] {
            state->handles = ConnectHandles(state->text, state->loginSeconds, state->endpoint, &state->outcome);
            if (!state->handles) return;
            if (!state->use.empty()) RunDirect(state->handles->Dbc(), u"USE " + state->use);
            // Autocommit as the old session had it (the script may have
            // switched it, or the server begin sessions without it).
            if (state->mysql)
                RunDirect(state->handles->Dbc(), state->autocommitOff ? u"SET autocommit = 0" : u"SET autocommit = 1");
            if (state->mysql) state->serverSession = ReadServerSession(state->handles->Dbc());
        },
        ConnectLimitSeconds());
    if (end == CallEnd::Done) {
        *handles = std::move(state->handles);
        *serverSession = state->serverSession;
        *errors = std::move(state->outcome.errors);
    } else {
        // The connect goes on by itself: the next call needs a thread. What
        // it connects ends on its thread.
        if (thread_) {
            thread_->LetGo(std::move(state));
            thread_->Retire();
        }
        thread_ = OdbcCallThread::Start();
    }
    return end;
}

bool OdbcConnectionImpl::Reconnect() {
    UseHandles(nullptr);
    // A run that is stopping does not wait for a server again: what it
    // still has to write (the rows of the tables it closes) fails at
    // once instead of waiting once more per row.
    if (CallStopRequested()) return false;
    std::shared_ptr<DriverHandles> handles;
    ServerSession serverSession;
    std::vector<OdbcError> errors;
    const CallEnd end = ConnectNew(&handles, &serverSession, &errors);
    if (end == CallEnd::Done && handles) {
        UseHandles(std::move(handles));
        serverSession_ = serverSession;
        if (IsMySql()) database_ = serverSession_.database;
        lost_ = false;
        transaction_.open = serverSession_.inTransaction.value_or(false);
        if (serverSession_.autocommit) transaction_.autocommitOff = !*serverSession_.autocommit;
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
    std::shared_ptr<DriverHandles> handles;
    ServerSession serverSession;
    std::vector<OdbcError> ignored;
    if (ConnectNew(&handles, &serverSession, &ignored) == CallEnd::Done && handles) {
        UseHandles(std::move(handles));
        serverSession_ = serverSession;
        if (IsMySql()) database_ = serverSession_.database;
        lost_ = false;
        transaction_.open = serverSession_.inTransaction.value_or(false);
        if (serverSession_.autocommit) transaction_.autocommitOff = !*serverSession_.autocommit;
        SettleAbandoned();
    }
    settleUntil_.reset();
    // Where the time ran out before the server could tell, each row still
    // in question is said not known: the run ends, and nothing will tell
    // later.
    const std::vector<OdbcTable*> tables = tables_;
    for (OdbcTable* t : tables) t->NotKnownAtStop(kStopSettleMs.count());
    errors_ = errors;
    lastError_ = error;
}
}  // namespace tv::databases::odbc
