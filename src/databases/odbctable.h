// One open table of a linked database (ODBC): its row cache, the changes
// the script holds in it until a save, the statements a save sends
// (odbcsave.cpp) and the judging of row statements whose end was not seen
// (odbcsettle.cpp). Internal to the ODBC layer.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "databases/externaltable.h"
#include "databases/odbcconnectionimpl.h"
#include "databases/odbcfetch.h"
#include "databases/odbcpackedrow.h"

namespace tv::databases::odbc {

// A row statement whose end the program did not see (given up after the
// time limit or by a stop, or cut off with its session): the server may
// still have carried it out, and the next session finds out which.
enum class Unsettled : uint8_t { None, Insert, Update };

// Per column, why the value the script wrote last was refused: a pointer
// only in a change record, a list where a value was refused. The
// operations of the vector it stands for, where the cache uses them.
class RefusedTexts {
public:
    RefusedTexts() = default;
    RefusedTexts(RefusedTexts&&) noexcept = default;
    RefusedTexts& operator=(RefusedTexts&&) noexcept = default;

    size_t size() const { return list_ ? list_->size() : 0; }
    void assign(size_t count, const std::string& text) {
        if (!list_) list_ = std::make_unique<std::vector<std::string>>();
        list_->assign(count, text);
    }
    // Of a column below size().
    std::string& operator[](size_t column) { return (*list_)[column]; }
    const std::string* begin() const { return list_ ? list_->data() : nullptr; }
    const std::string* end() const { return list_ ? list_->data() + list_->size() : nullptr; }

private:
    std::unique_ptr<std::vector<std::string>> list_;
};

// What the script changed in a row since the last save; only a row with a
// change has one, so that the cache of a table read and not changed takes
// no more than its values. Its marks are bits and the values it keeps are
// packed: a table of many added rows takes little more than their values.
struct RowEdit {
    bool added = false;  // added by the script and not yet on the server
    Unsettled unsettled = Unsettled::None;
    // Of an unsettled added row that went in one INSERT with other rows:
    // that statement's number in its table (0: a statement of its own).
    // Such a statement goes in whole or not at all, so the fate of one of
    // its rows is the fate of all of them.
    uint32_t statement = 0;
    ColumnMarks given;   // of an added row: the columns the script wrote (NULL too)
    ColumnMarks edited;  // of a stored row: the columns changed since the last save
    PackedRow stored;    // of an edited row: its fields as the server holds them
    // Per column, why the value the script wrote last was refused (empty:
    // none): a row with a refused value is not sent. Empty for a row that
    // never had a refusal.
    RefusedTexts refused;
    // Of an unsettled row: the values its statement sent (the script may
    // change the row again meanwhile) and the columns it set.
    PackedValues sent;
    ColumnMarks sentColumns;
};

// One row of a table's cache: what the script sees (its values packed),
// and what it changed since the last save.
struct CachedRow : PackedRow {
    std::unique_ptr<RowEdit> edit;

    bool Added() const { return edit && edit->added; }
    bool Edited() const { return edit && edit->edited.Any(); }
    bool Refused() const {
        return edit && std::any_of(edit->refused.begin(), edit->refused.end(),
                                   [](const std::string& r) { return !r.empty(); });
    }
    Unsettled State() const { return edit ? edit->unsettled : Unsettled::None; }
    // A change the next save sends.
    bool Held() const { return State() == Unsettled::None && (Added() || Edited() || Refused()); }
    // The row as the server holds it (as it was read, before the edits).
    const PackedRow& OnServer() const {
        return edit && !edit->stored.fields.empty() ? edit->stored : static_cast<const PackedRow&>(*this);
    }
    RowEdit& Edit() {
        if (!edit) edit = std::make_unique<RowEdit>();
        return *edit;
    }
};

// A row the script deleted: its fields as the server holds them.
struct HeldDeletion {
    PackedRow row;
    bool unsettled = false;  // its DELETE was given up or cut off
};

// How a given-up statement of a row turned out, as the server tells.
enum class Fate { Carried, NotCarried, Unknown };

// What a save has come to so far.
struct SaveState {
    bool wrote = false;     // a statement was sent
    bool halted = false;    // nothing more is sent (a stop, a lost session, a statement cut off)
    bool stopped = false;   // the halt is a stop of the run
    // The halt is the server's rollback of the script's transaction: the
    // tables that wrote in it read their rows again.
    bool rolledBack = false;
    // The serial of the script's transaction the statements went in (0:
    // none), as the server told it.
    uint64_t transaction = 0;
    // A row stored with a warning could not be found again: the table's
    // rows are read again once the save ends.
    bool readAgain = false;
    std::vector<size_t> dropped;  // rows of the cache the server did not take
    uint32_t calls = 0;           // calls of statements made so far
};

// One table of the connection: read whole into a row cache when opened;
// the cursor moves on the cache. What the script changes (values written,
// rows added and deleted, the table emptied) is held in the cache and sent
// by the next save only (updatedb), each change once. A change the server
// refuses is reported and dropped, as is one with a value the column
// refused; a change the table still holds when it is closed is dropped
// with a warning.
class OdbcTable final : public DBTableItem {
public:
    // database: the one the session used when the table was opened (empty:
    // not known); every statement of the table names it.
    OdbcTable(OdbcConnectionImpl* owner, std::u16string name, std::u16string database)
        : owner_(owner), database_(std::move(database)) {
        tableName_ = std::move(name);
    }
    ~OdbcTable() override;
    bool Load();
    // The connection closes: what the table holds is dropped (and said).
    void Detach() {
        DropHeld();
        owner_ = nullptr;
    }
    // A new session after one that was given up or lost: finds out what
    // became of the row statements whose end was not seen; reload reads the
    // rows again (a transaction the table wrote in was rolled back). ended:
    // the old session can no longer carry a statement out (else every such
    // row is not known).
    void Settle(bool reload, bool ended);
    // A statement of the script undid what the table saved in its
    // transaction (ROLLBACK, ROLLBACK TO SAVEPOINT, a procedure that rolls
    // back): the table reads the server's rows again and keeps the changes
    // it holds, each on its row as the server now holds it (a change of a
    // row the server no longer holds is dropped, and said).
    void ShowServerRows();
    // A stop of the run gave a statement up, and the time it leaves to find
    // out what became of it (boundMs) ran out: each row still in question
    // is said not known, once.
    void NotKnownAtStop(int64_t boundMs);
    // The serial of the script's transaction the table last wrote in (0:
    // none).
    uint64_t WroteInTransaction() const { return writeTransaction_; }
    // The server rolled back a transaction the table wrote in, and refused
    // to give its rows then (an XA transaction it holds to be rolled back
    // refuses every read): the table shows rows the server no longer holds
    // until it reads them again.
    bool Stale() const { return stale_; }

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
    // --- odbctable.cpp: the cache -----------------------------------------
    // The table as statements name it: with its database (TableIn).
    std::u16string Name() const { return owner_->TableIn(database_, tableName_); }
    // Marks the columns whose values the server computes (MySQL's generated
    // and ON UPDATE columns), then reads the engine's facts.
    void ReadTableFacts();
    // Whether the table keeps its changes in transactions, and which
    // triggers run on it (MySQL): read when the table is opened and again
    // before a save sends its rows, and when a statement of several rows was
    // refused (another client may have altered the table since).
    void ReadEngineFacts();
    bool AnyComputed() const {
        return std::any_of(columns_.begin(), columns_.end(), [](const OdbcColumn& c) { return c.computed; });
    }
    bool AnyKey() const {
        return std::any_of(columns_.begin(), columns_.end(), [](const OdbcColumn& c) { return c.key; });
    }
    // "a = ? AND b IS NULL" over the columns take chooses, with the values
    // bound; "1 = 1" for none.
    // exactTexts (MySQL): short texts compared byte for byte, not as the
    // column's collation compares them.
    std::u16string Condition(const std::vector<DbValue>& fields, const std::function<bool(size_t)>& take,
                             std::vector<OdbcBound>* bound, bool exactTexts = false) const;
    // True for a column a row is found by when the table has no key.
    // unreadable: the row's fields the driver refused to give.
    bool Comparable(size_t column, const ColumnList& unreadable) const;
    // The WHERE clause that finds a row by the values the server holds,
    // with its bound values.
    std::u16string RowCondition(const std::vector<DbValue>& fields, const ColumnList& unreadable,
                                std::vector<OdbcBound>* bound) const;
    std::u16string RowCondition(const PackedRow& row, std::vector<OdbcBound>* bound) const {
        return RowCondition(row.fields.Unpacked(), row.unreadable, bound);
    }
    // The WHERE clause that finds an added row once it is on the server: by
    // its key when the script gave all of it, else by the values it gave.
    std::u16string InsertedCondition(const std::vector<DbValue>& fields, const std::vector<bool>& given,
                                     std::vector<OdbcBound>* bound) const;
    // The text of a value of a column in a message, cut to a readable
    // length.
    std::string Shown(size_t column, const DbValue& v) const;
    // "row 2 (id = 7)": a row as messages name it (its index in the cache,
    // or none for a deleted one) with its key or its first values. Made
    // only for a row a message names.
    std::string RowName(int64_t index, const std::vector<DbValue>& fields) const;
    std::string RowName(int64_t index, const PackedValues& fields) const { return RowName(index, fields.Unpacked()); }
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
    // The row count follows the cache.
    void Counted() {
        rowCount_ = static_cast<int64_t>(rows_.size());
        if (currentRow_ > rowCount_) currentRow_ = rowCount_;
    }
    // A stored row's edits are dropped: it shows what the server holds.
    static void Revert(CachedRow& row);
    // The values of a row that find it among rows read alike (its key, or
    // every comparable column), as one text.
    std::u16string FindingText(const PackedRow& row) const;

    // --- odbcsave.cpp: the statements a save sends -----------------------
    // Sends what the table holds, each change once; the changes the server
    // did not take go to failures_.
    void SendHeld();
    void SendEmptying(SaveState& save);
    void SendDeletions(SaveState& save);
    void SendUpdates(SaveState& save);
    void SendInserts(SaveState& save);
    // Sends added rows (indexes into rows_): those of one shape in INSERTs
    // of up to mostRows rows where the server takes such a statement whole
    // or not at all (the table keeps transactions and has no INSERT
    // trigger), the others one by one. A statement of several rows the
    // server refuses is sent again row by row, so that each row is answered
    // for; one ended past the time limit goes again in smaller statements.
    void InsertRows(const std::vector<size_t>& rows, bool severalPerStatement, SaveState& save, size_t mostRows);
    // Statements of several rows did not go in (smaller: rows of one ended
    // past the time limit; again: of one the server refused): the table's
    // facts are read again, and where it keeps no transactions now their
    // rows are judged (JudgePartlyStored). True while the table takes such a
    // statement whole or not at all.
    bool TakesSeveralWhole(std::vector<size_t>* smaller, std::vector<size_t>* again, SaveState& save);
    // The rows of a statement of several rows that did not go in, into a
    // table found without transactions (altered since its facts were read):
    // the server may have stored some of them. Each is judged by the values
    // it sent; one stored counts as inserted, one whose fate is not known is
    // said and the table read again, and *rows keeps those not stored.
    void JudgePartlyStored(std::vector<size_t>* rows, SaveState& save);
    // Bytes of values one INSERT carries at most: below the largest packet
    // the server takes.
    size_t InsertBytesBound() const;
    // A statement the server carried out with warnings (a value stored
    // other than sent, where its sql_mode lets it): the row (index into
    // rows_) is read again by the columns no warning names; what the server
    // stored other than sent is said, and the row shows it. sent: the
    // columns the statement set, with the values it sent.
    void CheckStored(size_t index, const std::vector<bool>& sentColumns, const std::vector<DbValue>& sent,
                     const std::vector<OdbcError>& warnings, SaveState& save);
    // The INSERT of rows that all give the same columns.
    RowStatement InsertStatement(const std::vector<size_t>& rows) const;
    // One statement for each of count items (build gives none for an item
    // not sent), in calls of many statements; each item's answer goes to
    // answer, in order.
    void SendEach(size_t count, const std::function<std::optional<RowStatement>(size_t)>& build,
                  const std::function<void(size_t, const RowAnswer&)>& answer, SaveState& save);
    // The statements of a batch go to the server; false when the save sends
    // nothing more after them.
    bool Send(std::vector<RowStatement> statements, std::vector<RowAnswer>* answers, SaveState& save);
    // An added row (index into rows_) went in: it takes the key the server
    // made (insertId), and is checked against what the server stored where
    // the server warned about it.
    void InsertDone(size_t index, std::optional<int64_t> insertId, const std::vector<OdbcError>& warnings,
                    SaveState& save);
    // An added row is on the server: the values the server made are read
    // back where it made some (or a trigger may have changed them); false
    // when the row could not be found again (the table is then read again).
    bool Inserted(CachedRow& row);
    // An added row's statement was given up or cut off: it waits for the
    // next session. statement: the number of the INSERT of several rows it
    // went in (0: one of its own).
    void InsertCut(size_t index, uint32_t statement);
    // The reason of a statement whose end was not seen.
    std::string CutReason(const std::string& why) const;
    // Reads the row found by condition again into the cache: the values the
    // server made or computed for it. False when no row was found.
    bool Reread(CachedRow& row, const std::u16string& condition, std::vector<OdbcBound> bound);
    // True when a row that condition finds is on the server; nullopt when
    // the server could not be asked.
    std::optional<bool> Found(const std::u16string& condition, std::vector<OdbcBound> bound);

    // --- odbcsettle.cpp: what became of a statement given up --------------
    Fate JudgeInsert(const CachedRow& row, std::string* cause);
    Fate JudgeUpdate(const CachedRow& row, std::string* cause);
    Fate JudgeDeletion(const HeldDeletion& deletion, std::string* cause);
    // The fate of an INSERT of several rows (by its number), judged once for
    // all its rows: by its rows in turn until one tells.
    struct StatementFate {
        Fate fate = Fate::Unknown;
        std::string cause;
    };
    StatementFate JudgeStatement(uint32_t statement);
    // An added row whose INSERT was given up takes its fate; false when
    // the row is not on the server (it leaves the cache).
    bool SettleInsert(CachedRow& row, Fate fate);
    // A row whose fate was said not known, and which the table cannot read
    // again: it is no longer in question (an added row leaves the cache, a
    // change is dropped). False when the row leaves the cache.
    bool GiveUpFate(CachedRow& row);
    // Rows of the server a probe over the columns in mask finds; blurred
    // when the server's comparison of texts finds other rows than a
    // comparison byte for byte (rows it takes as equal that are not).
    struct ServerCount {
        int64_t rows = 0;
        bool blurred = false;
    };
    std::optional<ServerCount> CountOnServer(const std::vector<DbValue>& fields, const std::vector<bool>& mask);
    // Rows the table knows of (other than except) that the server may hold
    // with these values in the columns of mask.
    int64_t KnownAlike(const std::vector<DbValue>& fields, const std::vector<bool>& mask, const void* except) const;
    // The columns a row is found by: its key, else every comparable one.
    std::vector<bool> FindingColumns(const ColumnList& unreadable) const;
    // The row takes what the server now holds, except in the columns the
    // script changed again since the statement was sent. server is a copy:
    // the row's change record it may come from is replaced here.
    void TakeServerValues(CachedRow& row, std::vector<DbValue> server);

    OdbcConnectionImpl* owner_;
    std::u16string database_;
    std::vector<OdbcColumn> columns_;
    std::vector<CachedRow> rows_;
    std::vector<HeldDeletion> deleted_;
    bool cleared_ = false;         // emptied by the script: TRUNCATE at the next save
    bool reloadAtSettle_ = false;  // a TRUNCATE was given up: the rows are read again
    bool stale_ = false;           // see Stale
    // The table keeps its changes in transactions (MySQL's InnoDB): a
    // statement the server refuses leaves nothing of it.
    bool transactional_ = false;
    // A trigger runs for every row inserted (MySQL): it may write into a
    // table without transactions, which makes the server store what it can
    // of an INSERT of several rows instead of refusing it whole.
    bool insertTriggers_ = false;
    // A trigger runs before a row is inserted or updated: it may change the
    // row's values, so the row is read back once the server stored it.
    bool beforeInsertTriggers_ = false;
    bool beforeUpdateTriggers_ = false;
    std::string lastError_;
    std::string lastNote_;
    std::vector<std::string> failures_;  // of the last save: a reason per change not taken
    uint64_t writeTransaction_ = 0;
    uint32_t statementsCut_ = 0;   // INSERTs of several rows given up or cut off so far (their numbers)
    int32_t lastChangeLine_ = -1;  // the run's line of the last change held
};

}  // namespace tv::databases::odbc
