// The ODBC implementation of the external layer (unixODBC).
//
// One connection per database (SQLDriverConnectW), reused by its tables;
// its driver calls run on a call thread of its own, bounded by the options'
// time limits and ended by a stop of the run (odbccallthread.h). An opened table
// is read whole into a row cache; the cursor moves on the cache; what the
// script changes is held there until the table or its database is saved,
// which sends each change once: UPDATE, INSERT and DELETE statements whose
// values are bound parameters and whose names are quoted with the driver's
// identifier quote; a change that does not go in is reported with the row
// named and dropped. Diagnostics come from
// SQLGetDiagRecW: the SQLSTATE, the native error number, the driver as the
// source and the driver's text. Connection strings and passwords never
// enter a message.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "databases/dberrors.h"
#include "databases/dbvalue.h"
#include "databases/externaldatabase.h"

namespace tv::databases {

// One diagnostic record of the driver.
struct OdbcError {
    int32_t number = 0;     // the native error
    std::u16string source;  // the driver or driver manager
    std::u16string state;   // SQLSTATE
    std::u16string message;
};

class OdbcExternalDataBase final : public ExternalDataBase {
public:
    std::unique_ptr<DbConnection> Connect(const DbConnectionSettings& settings, int32_t openMode,
                                          std::string* error) override;
    // True when an installed driver serves the kind (the driver search of
    // OdbcDriverList with the kind's test keywords).
    bool HasDriverForKind(int32_t kind) override;
    // The connection string of the last connect (kept for the dialogs; it
    // holds the password and is never written anywhere).
    const std::u16string& LastConnectionString() const { return lastConnectionString_; }

private:
    std::u16string lastConnectionString_;
};

// The layer a program installs at start-up (one for the process).
OdbcExternalDataBase& OdbcLayer();
// Installs the ODBC layer as the external layer of the manager.
void InstallOdbcLayer();

// Warning code of a failed database statement during a run.
inline constexpr int32_t kWarningDatabaseError = 62;

// True for a diagnostic that means the session is gone: SQLSTATE class 08
// or HYT01, or the MariaDB client library's no connection (2002, 2003),
// server gone away (2006), connection lost (2013, 2055), and failed reads
// and writes on its socket (5013, 5014: "Write error: Broken pipe" when the
// server stopped between two statements).
bool IsConnectionLoss(const OdbcError& e);

// What a statement of a script says of its session's transaction, from
// its first words (comments and blanks before them skipped, any case):
// START TRANSACTION or BEGIN [WORK]; COMMIT; ROLLBACK; ROLLBACK TO a
// savepoint; either of COMMIT and ROLLBACK AND CHAIN (the next transaction
// begins at once); SET [SESSION] autocommit = 0/OFF/FALSE or 1/ON/TRUE; a
// statement that commits by itself (CREATE, ALTER, DROP, TRUNCATE, RENAME,
// GRANT, REVOKE, LOCK; not CREATE or DROP of a TEMPORARY table); the
// statements of an XA transaction (XA START or BEGIN, END, PREPARE, COMMIT,
// ROLLBACK; XA RECOVER reads); a read (SELECT, SHOW, DESCRIBE, EXPLAIN,
// USE, any other SET); a change of rows (INSERT, UPDATE, DELETE, REPLACE,
// LOAD, SAVEPOINT, RELEASE SAVEPOINT, DO, HANDLER); anything else (CALL,
// EXECUTE, a compound statement) runs statements its words do not show.
// Where the server tells whether a transaction is open (MariaDB's
// @@in_transaction) its answer decides, never these words; they stand in
// only for a server that cannot tell, and say which statement ended a
// transaction the script began.
enum class TxnWord {
    Other,
    Read,
    Begin,
    Commit,
    Rollback,
    CommitChain,
    RollbackChain,
    RollbackTo,
    AutocommitOff,
    AutocommitOn,
    ImplicitCommit,
    XaBegin,
    XaEnd,
    XaPrepare,
    XaCommit,
    XaRollback,
    Routine
};
TxnWord ClassifyStatement(std::u16string_view statement);

// A statement the driver refused (also a connect): one box with every
// diagnostic as dberrors says a failure (ShowFailureBox: none within a
// dialog's FailuresToldByCaller). During a script run with warnRun set each
// diagnostic is also a run warning of the same text. context is not shown.
void ReportStatementFailure(const std::vector<OdbcError>& errors, std::u16string_view context, bool warnRun);
// A failed read of a table or a catalog: the same.
void ReportReadFailure(const std::vector<OdbcError>& errors, bool warnRun);
// The texts of those boxes.
std::u16string StatementFailureText(const std::vector<OdbcError>& errors, std::u16string_view context);
std::u16string ReadFailureText(const std::vector<OdbcError>& errors);

// The text of diagnostics as a message (FailureText of dberrors, one a line).
std::string FormatOdbcErrors(const std::vector<OdbcError>& errors);

// Long values (texts, binary data) are read in pieces that grow; a stop of
// the run is seen between two of them. The hook (tests) is called after
// every piece but the last with its size in bytes; an empty one removes it.
void SetLongValuePieceHook(std::function<void(size_t)> hook);

// A save of a linked table sends its statements in calls of many; the hook
// (tests) is called before each call with its number in the save, from 0;
// an empty one removes it.
void SetSaveCallHook(std::function<void(uint32_t)> hook);

}  // namespace tv::databases
