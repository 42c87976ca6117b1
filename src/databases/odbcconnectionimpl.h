// The connection of a linked database and its session with the server:
// the calls that run on the connection's call thread (statements, reads,
// batches of row statements), the script's transaction as the server
// holds it, and the recovery after a session given up or lost (the old
// session ended on the server, what became of its statement found out).
// Internal to the ODBC layer: odbclayer.h is what the rest of the program
// sees.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "databases/dberrors.h"
#include "databases/dbkinds.h"
#include "databases/lazylibraries.h"
#include "databases/odbccallthread.h"
#include "databases/odbcconnection.h"
#include "databases/odbcfetch.h"
#include "databases/odbclayer.h"
#include "databases/odbcvalues.h"

namespace tv::databases::odbc {

// The driver is told the program's time limits this much later, so that the
// program's own notice comes first and the driver then ends the call the
// program gave up.
inline constexpr int32_t kDriverSlackSeconds = 5;

// A warning of the run, when a script runs, on the line the run is at (or
// on the given line).
void WarnRunText(std::string text, int32_t line = -1);
// The line of the run the calling thread works for; -1 outside a run.
int32_t CurrentRunLine();

// The connection string with the driver's own time limits and UTF-8 as the
// character set of its texts, where the driver is known to take them
// (MariaDB's and MySQL's connectors): texts are read as the driver's bytes,
// whatever a data source names.
std::u16string WithDriverOptions(std::u16string text, int32_t kind);
OdbcError ConnectTimeoutError();
OdbcError StatementTimeoutError();

// What a session is on its server (MySQL): the server's number of it, the
// client end as the server names it (host and port), and when the server
// started (seconds since 1970). A server started anew numbers its sessions
// from 1 again: a session is the one left behind only when its number and
// its client end both match, on a server of the same start.
struct ServerSession {
    int64_t id = 0;
    std::u16string client;
    int64_t serverStart = 0;
    std::u16string database;  // the session's current database (empty: none)
    int64_t maxPacket = 0;    // the largest packet the server takes (0: not known)
    // Whether the session holds a transaction (MariaDB's @@in_transaction;
    // none where the server has no such variable) and commits each
    // statement (@@autocommit), as the server says.
    std::optional<bool> inTransaction;
    std::optional<bool> autocommit;
    // A lock wait past its limit rolls back the whole transaction, not only
    // the statement (innodb_rollback_on_timeout).
    bool rollbackOnTimeout = false;
};
ServerSession ReadServerSession(SQLHDBC dbc);

// The state of a session as the server says it after a statement: whether
// a transaction is open (nullopt where the server cannot tell), whether it
// commits each statement, and the database it uses. MySQL sessions.
struct SessionState {
    std::optional<bool> open;
    std::optional<bool> autocommit;
    std::optional<std::u16string> database;
};
SessionState ReadSessionState(SQLHDBC dbc);
// True for a refusal whose code says that the server rolled back the whole
// transaction with the statement: a deadlock (1213), and a lock wait past
// its limit (1205) where the server rolls back on it.
bool RollsBackTransaction(const std::vector<OdbcError>& errors, bool rollbackOnTimeout);
// The identifier quote of a connection handle (answered by the driver
// without the server).
std::u16string IdentifierQuoteOf(SQLHDBC dbc);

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
bool RunDirect(SQLHDBC dbc, std::u16string_view sql);
class PreparedStatements;
// Runs a statement given as the driver's text on the handle (its result,
// if any, dropped); false with the driver's diagnostics in out. keep
// (optional): the session's statements, whose statement for direct texts
// runs it instead of one made for it.
bool ExecuteOn(SQLHDBC dbc, const std::vector<SQLWCHAR>& sql, OdbcOutcome& out, PreparedStatements* keep = nullptr);
// True when the text holds a ";" with more than blanks after it (inside a
// quote or a comment too): it may be several statements as a driver reads
// it.
bool MaySeveralStatements(const std::vector<SQLWCHAR>& sql);

// How a failure is shown: a statement that the driver refused (two boxes),
// or a read of a table or a catalog (the driver's diagnostics, then the
// short report); each also as run warnings, or without them where the
// built-in warns with the reason itself; or not at all.
enum class Report { Statement, StatementBoxes, Reading, ReadingBoxes, Quiet };

// What a SELECT gave.
struct Selected {
    std::vector<OdbcColumn> columns;
    std::vector<OdbcFetchedRow> rows;
    // Where set, the rows go there as they are read instead (a table's
    // cache, which then holds them once). Shared with the call: a call
    // given up goes on writing into it, never into its caller.
    std::shared_ptr<RowSink> sink;
    std::vector<std::u16string> keys;  // the primary key's columns, when asked for
};

// The statements a session keeps prepared (the row statements of saves,
// prepared once and run for every row of their shape); freed before the
// session disconnects. Used on the call thread only.
class PreparedStatements {
public:
    explicit PreparedStatements(std::shared_ptr<DriverHandles> handles) : handles_(std::move(handles)) {}
    ~PreparedStatements();
    PreparedStatements(const PreparedStatements&) = delete;
    PreparedStatements& operator=(const PreparedStatements&) = delete;
    // The statement of the text, prepared on first use; SQL_NULL_HSTMT with
    // the driver's diagnostics in *out when it cannot be prepared.
    SQLHSTMT Get(const std::u16string& sql, OdbcOutcome* out);
    // A statement for texts executed directly, kept between them: making
    // and freeing a statement in the driver costs about as much processor
    // time as sending a short statement. SQL_NULL_HSTMT when none was
    // kept; KeepDirect takes one back once its result is closed.
    SQLHSTMT TakeDirect();
    void KeepDirect(SQLHSTMT handle);

private:
    std::shared_ptr<DriverHandles> handles_;
    SQLHSTMT direct_ = SQL_NULL_HSTMT;
    std::map<std::u16string, SQLHSTMT> prepared_;
    std::vector<std::u16string> order_;  // oldest first, for the bound below
};

// The same after a statement of the script: one execution of a statement
// prepared once per session (dbc: its connection handle).
SessionState ReadSessionState(PreparedStatements& prepared, SQLHDBC dbc);
// How often the server rolled the session's changes back, whole or to a
// savepoint (MariaDB's Handler_rollback and Handler_savepoint_rollback):
// a statement after which it grew undid rows. nullopt when the server
// could not be asked.
std::optional<int64_t> RollbacksSoFar(PreparedStatements& prepared);

// Warnings the server shows of a statement at most (MySQL's max_error_count
// by default): a statement with this many may have had more.
inline constexpr size_t kWarningsShown = 64;

// One statement of a batch (a row's DELETE, UPDATE or INSERT, or an INSERT
// of several rows): its text, shared by the statements of one shape, and
// its values.
struct RowStatement {
    std::shared_ptr<const std::u16string> sql;
    std::vector<OdbcBound> bound;
    // An INSERT whose row gets a key the server makes: the key is read
    // right after it (MySQL tells the last one of the session).
    bool askInsertId = false;
    // The rows the statement carries: one past the time limit is ended on
    // the server and sent again in smaller statements where it carries
    // several (an INSERT of several rows into a table whose server takes
    // such a statement whole or not at all).
    uint32_t rows = 1;
};

// What became of one statement of a batch.
struct RowAnswer {
    enum class State : uint8_t {
        NotSent,   // never reached the server
        InFlight,  // sent, and its end not seen (given up, or cut off with the session)
        Done,      // carried out: affected holds the rows it changed
        Failed,    // refused by the server: errors say why
    };
    State state = State::NotSent;
    SQLLEN affected = -1;
    std::vector<OdbcError> errors;
    std::optional<int64_t> insertId;  // of an INSERT that asked for it
    // The server's warnings about a statement it carried out (MySQL: a
    // value it stored other than sent where its sql_mode lets it): the
    // rows are read again and said.
    std::vector<OdbcError> warnings;
    // Failed because the program ended it on the server after the time
    // limit (a statement of several rows): nothing of it stands, and its
    // rows go again in smaller statements.
    bool overdue = false;
    // Not sent because the batch stopped after a statement past the time
    // limit: it goes again as it was.
    bool again = false;
};

// How a batch ended: a stop of the run seen between two statements (those
// after it were not sent), and whether a statement's end was not seen.
struct BatchEnd {
    bool stopped = false;
    bool cut = false;
    // A statement failed, and the server rolled back the script's
    // transaction with it (a deadlock): the statements after it were not
    // sent.
    bool rolledBack = false;
    // The serial of the script's transaction the statements went in (the
    // one rolled back, where it was); 0 for none.
    uint64_t transaction = 0;
};

// The script's transaction on its connection: as the server said last
// whether one is open (where the server cannot tell, as the words of the
// statements say) and whether it commits each statement; the serial of the
// transaction tells the tables that wrote in it; and whether it was lost.
struct ScriptTransaction {
    bool open = false;
    bool autocommitOff = false;
    uint64_t serial = 0;
    bool lost = false;          // rolled back with a lost session or by the server: writes refused
    bool lostSaid = false;      // the script was told so
    bool lostByServer = false;  // rolled back by the server with a refused statement
    // The script's XA transaction is prepared (XA PREPARE carried out) and
    // not yet ended: the server keeps it when the session goes.
    bool xaPrepared = false;
    // The serial of a prepared XA transaction whose session went (0: none):
    // it waits on the server for the script's XA COMMIT or XA ROLLBACK.
    uint64_t detachedXa = 0;
};

class OdbcTable;

class OdbcConnectionImpl final : public OdbcConnection {
public:
    OdbcConnectionImpl(int32_t kind, std::shared_ptr<DriverHandles> handles, std::shared_ptr<OdbcCallThread> thread,
                       std::u16string connectionString, std::u16string quote, ServerEndpoint endpoint,
                       ServerSession serverSession);
    ~OdbcConnectionImpl() override { Disconnect(); }

    int32_t Kind() const { return kind_; }
    bool IsMySql() const { return kind_ == kKindMySql; }
    std::u16string Quote(std::u16string_view name) const { return QuoteIdentifier(name, quote_); }
    // A table of a database as statements name it: with its database where
    // the server names tables so (MySQL), so that every statement reaches
    // the table that was read, whatever database the session uses since
    // (USE); the table alone where the database is not known.
    std::u16string TableIn(const std::u16string& database, std::u16string_view table) const;
    // The session's current database as the server last told it (after
    // connecting and after every statement of the script).
    const std::u16string& CurrentDatabase() const { return database_; }
    // The largest packet the server takes (0: not known).
    int64_t MaxPacketBytes() const { return serverSession_.maxPacket; }
    std::u16string IdentifierQuote() const override { return quote_; }
    const std::vector<OdbcError>& LastErrors() const override { return errors_; }
    std::string LastError() const override { return lastError_; }

    // True while the connection can be used; after a lost session it
    // connects again (false while the server is away), except while a save
    // sends its statements (HoldReconnects). looked: the caller has just
    // looked whether the server closed the session (DropClosedSession).
    bool Alive(bool looked = false);
    // While a table sends the statements of a save, a session lost on the
    // way is not made anew (no reconnect): the new session would judge the table's rows
    // while the save still walks them. The save ends instead.
    void HoldReconnects(bool hold) { holdReconnects_ = hold; }
    // A session the server closed while it was idle (a server stopped or
    // started again, the session killed) is dropped before anything is sent
    // on it: its transaction is then known to be rolled back.
    void DropClosedSession();

    void Forget(OdbcTable* table) { std::erase(tables_, table); }
    // True while the session is gone (lost or given up).
    bool Lost() const { return lost_ || !handles_; }
    // True when the last call on the server was given up or cut off with
    // its session: the server may have carried its statement out.
    bool LastCallCut() const { return lastCut_; }
    // True when that call was given up because the run was stopped: the
    // run ends, and no next session finds out.
    bool LastCallStopped() const { return lastStopped_; }

    // While a transaction of the script was rolled back with a lost session
    // and the script has not begun a new one (nor ended it), the writes of
    // tables are refused: why receives the reason (said once in full).
    bool RefusesWrites(std::string* why);
    // True while the server holds a transaction of the session (as it said
    // last): its changes are undone with a lost session.
    bool InTransaction() const { return transaction_.open; }
    // True while the script's transaction stands rolled back (with a lost
    // session or by the server) and the script has not yet begun a new one.
    bool TransactionLost() const { return transaction_.lost; }
    // After the server rolled back the script's transaction: the tables
    // that wrote in it read their rows again (what they showed of it is
    // undone).
    void ReadAgainRolledBack(uint64_t transaction);
    // After a statement of the script undid what the tables saved in its
    // transaction (ROLLBACK, ROLLBACK TO SAVEPOINT, a procedure that rolls
    // back): the tables that wrote in it show the server's rows, and keep
    // the changes they hold.
    void ShowServerRows(uint64_t transaction);
    bool AnyTableWroteIn(uint64_t transaction) const;

    // Runs work with the session's connection handle on the call thread.
    // False when there is no session, when the work failed (its failure
    // shown as how says), and when the call was given up: after a stop
    // nothing is shown, after the time limit the limit is.
    // looked: as for Alive.
    bool OnServer(std::function<void(SQLHDBC, OdbcOutcome&)> work, Report how, TxnWord statement = TxnWord::Read,
                  bool looked = false);
    // Runs a statement with bound values (prepared), or directly without;
    // affected receives the rows it changed.
    bool Run(std::u16string_view sql, std::vector<OdbcBound> bound = {}, SQLLEN* affected = nullptr,
             Report how = Report::Statement, bool direct = false, TxnWord statement = TxnWord::Other);
    // Runs a SELECT with bound values into *out (all its rows, or the first
    // maxRows); keysOf names a table whose primary key is read as well.
    // keysIn: the database of that table (empty: the session's).
    bool Select(std::u16string_view sql, std::vector<OdbcBound> bound, Report how, Selected* out,
                std::u16string keysOf = {}, size_t maxRows = std::numeric_limits<size_t>::max(),
                std::u16string keysIn = {});
    // Counts the rows a SELECT COUNT(*) gives; nullopt when the server could
    // not be asked.
    std::optional<int64_t> Count(std::u16string_view sql, std::vector<OdbcBound> bound);
    // Runs the statements of a save in order in one call, each prepared once
    // per session and its end answered on its own (a refused statement does
    // not end the batch, unless the server rolled back the script's
    // transaction with it). A stop of the run is seen between two
    // statements; each statement has the whole time limit. A statement of
    // several rows past it is ended on the server (MySQL), the batch stops
    // there, and its answer is marked overdue; one of a single row is given
    // up. The server's warnings are read after every statement. Nothing is
    // shown but the time limit when a statement was given up for it.
    BatchEnd RunRows(std::vector<RowStatement> statements, std::vector<RowAnswer>* answers);

    // After a stop of the run gave a statement up: a new session ends the
    // old one on the server and the tables judge what it sent, within
    // kStopSettleMs, before the run ends (so that nothing given up is
    // carried out later without a word). Does nothing when no statement was
    // given up.
    void SettleAfterStop();

    bool Disconnect() override;
    bool RefreshTables(std::vector<std::u16string>* names, std::vector<int64_t>* sizes) override;
    // The bytes a table takes on the server (data and indexes) where the
    // server keeps statistics (MySQL's information_schema), else 0; columns
    // receives the number of its columns.
    int64_t TableBytes(const std::u16string& database, const std::u16string& table, int64_t* columns);
    std::vector<int64_t> RowCounts() const override { return rowCounts_; }
    std::vector<int64_t> ColumnCounts() const override { return columnCounts_; }
    std::unique_ptr<DbTableSource> OpenTable(std::u16string_view name) override;
    std::unique_ptr<DbTableSource> CreateTable(std::u16string_view name,
                                               const std::vector<DbColumnSpec>& columns) override;
    bool RunTableDefinition(std::u16string_view name, const std::vector<DbColumnSpec>& columns) override {
        return MakeTable(name, columns);
    }
    bool DropTable(std::u16string_view name) override;
    bool EmptyTable(std::u16string_view name) override { return EmptyTable(name, Report::Statement); }
    bool EmptyTable(std::u16string_view name, Report how) { return EmptyNamed(Quote(name), how); }
    // TRUNCATE of a table named as statements name it (TableIn).
    bool EmptyNamed(const std::u16string& table, Report how);
    // Runs a statement of the program's own that commits by itself (DROP,
    // TRUNCATE); whether a transaction is open afterwards is the server's
    // to say.
    bool Committing(const std::u16string& sql, Report how);
    bool DropDatabase(std::u16string_view name) override;
    bool UseDatabase(std::u16string_view name) override;
    bool ListServerDatabases(std::vector<std::u16string>* names) override;
    bool Execute(std::u16string_view statement) override;
    bool Save() override;
    std::vector<std::string> SaveFailures() const override { return saveFailures_; }
    bool CopyTable(std::u16string_view name, const std::vector<DbColumnSpec>& columns,
                   const std::vector<std::vector<DbValue>>& rows) override;
    bool CopyTable(DbTableHandle& table) override;

private:
    // CREATE TABLE of the columns; a name the database already holds is
    // refused (MySQL's IF NOT EXISTS would hand the old table back as if it
    // were the new one: its note 1050 says so).
    bool MakeTable(std::u16string_view name, const std::vector<DbColumnSpec>& columns);
    // Keeps a failure and shows it as how says.
    void Failed(std::vector<OdbcError> errors, Report how);
    // The script's transaction takes what the server said of the session
    // after a statement (word: what the statement's words say, which stand
    // in only where the server cannot tell whether a transaction is open).
    void TakeSessionState(const SessionState& state, TxnWord word);
    // After a statement of the program's own that may commit (CREATE, DROP,
    // TRUNCATE), carried out or refused: the server is asked whether a
    // transaction is still open.
    void AskSessionState(TxnWord word);
    // After a statement of the script: whether it prepared an XA
    // transaction (which then outlives the session), or ended one (a
    // prepared one whose session went, rolled back: its tables show the
    // server's rows). open: the server's word on the session's transaction.
    void FollowXa(TxnWord word, bool carriedOut, std::optional<bool> open);
    // A session goes (lost, given up, closed by the server), and with it
    // the transaction the server held open in it, unless ends (the
    // statement cut off was to end it) or the transaction is a prepared XA
    // one, which the server keeps. The serial of the transaction lost (0:
    // none).
    uint64_t TransactionGoesWithSession(bool ends);
    // The reason statements are refused after a lost transaction; the
    // first time also the warning that it was rolled back.
    std::string TransactionRefusal();
    // A statement failed, and with it the server rolled back the script's
    // transaction (a deadlock; a lock wait with innodb_rollback_on_timeout):
    // said at once, and writes are refused as after a lost session. The
    // serial of the transaction.
    uint64_t ServerRolledBack(const std::vector<OdbcError>& errors);
    // MySQL, a statement of a batch past the time limit: a session of its
    // own ends the statement the session is running, by the session's own
    // number (KILL QUERY of its connection id), so that the session and the
    // script's transaction go on without it. False when it could not be
    // done within the time limit (the call is then given up).
    bool EndRunningStatement();
    // The session of a statement whose end was not seen is left behind:
    // the next session finds out what became of the statement (and of the
    // row statements the tables keep as unsettled). A transaction the
    // script had open goes with the session.
    void Abandon(TxnWord statement);
    // A call that was given up: its session and its thread are left to it,
    // and the next operation connects again on a new thread.
    void GiveUp(TxnWord statement);
    // How the session left behind ended, as the new session finds it.
    enum class SessionFate { Unknown, Gone, Ended, Finished };
    // MySQL: the session left behind is ended on the server (KILL) and
    // waited for until the server no longer holds it, so that its
    // statement cannot still be carried out after the tables look.
    SessionFate EndOldSession(int64_t id, const std::u16string& client);
    // MySQL: true when the table a statement of the script changes keeps
    // its changes in transactions (a statement ended part-way leaves
    // nothing of it); false for tables without (MyISAM), for a statement
    // whose table is not told by its words, and when the server cannot say.
    bool TargetIsTransactional(std::u16string_view statement);
    // After a new session: what became of the session left behind, of the
    // statement the script was told was given up, of the tables' row
    // statements whose end was not seen, and of the transaction it held.
    void SettleAbandoned();
    // A new session after a lost one; the tables keep their caches and go
    // on with it. A handle whose session was lost is never connected again:
    // the driver may keep the dead session in it, and the driver manager may
    // still count it as connected, which makes every connect on it fail.
    bool Reconnect();
    // The handles of the connect in use from here on (and so its session);
    // those before them are let go on the call thread (LetGoHandles).
    void UseHandles(std::shared_ptr<DriverHandles> handles);
    // The handles and their prepared statements are handed to the call
    // thread that made their calls, which frees them after those calls: no
    // other thread makes a driver call of them.
    void LetGoHandles();
    // Connects a new session (autocommit off again where the script had
    // switched it off); errors receives the failure.
    CallEnd ConnectNew(std::shared_ptr<DriverHandles>* handles, ServerSession* serverSession,
                       std::vector<OdbcError>* errors);
    // Runs work on the call thread: bounded by the statement limit and ended
    // by a stop, or, while a stop is settled, by what is left of its time.
    // overdue: see OdbcCallThread::Call.
    CallEnd Call(std::function<void()> work, int32_t limitSeconds, const std::function<bool()>& overdue = {});
    // While a stop is settled: when its time is up.
    std::optional<std::chrono::steady_clock::time_point> settleUntil_;

    // A session left behind, until the next session has settled it.
    struct Abandoned {
        int64_t id = 0;           // the server's number of the session (MySQL)
        std::u16string client;    // its client end as the server names it
        int64_t serverStart = 0;  // when its server started
        bool script = false;      // its statement was the script's own (querydb)
        std::u16string statement;  // that statement
        int32_t line = -1;        // the run's line of that statement
        uint64_t rolledBack = 0;  // the serial of the transaction it took with it
    };

    int32_t kind_;
    std::shared_ptr<DriverHandles> handles_;
    std::shared_ptr<PreparedStatements> prepared_;  // of handles_
    std::shared_ptr<OdbcCallThread> thread_;
    std::u16string connectionString_;  // kept for reconnects only, never shown
    std::u16string quote_;
    ServerEndpoint endpoint_;
    ServerSession serverSession_;
    std::vector<OdbcTable*> tables_;
    bool lost_ = false;
    bool closed_ = false;
    bool holdReconnects_ = false;
    bool lastCut_ = false;
    bool lastStopped_ = false;
    bool executing_ = false;  // a statement of the script is on the server
    std::u16string statement_;  // that statement
    int32_t statementLine_ = -1;
    std::optional<Abandoned> abandoned_;
    ScriptTransaction transaction_;
    std::u16string database_;  // the session's current database
    std::vector<OdbcError> errors_;
    std::string lastError_;
    std::vector<std::string> saveFailures_;
    std::vector<int64_t> rowCounts_, columnCounts_;
};

}  // namespace tv::databases::odbc
