// The statements a save of a linked table sends (see odbctable.h).
//
// A save answers for exactly the changes it tried: each is sent once, and
// one that does not go in is reported and dropped (never tried again by a
// later save or at the end of the run). The order is the table's emptying,
// the deletions, the changes of stored rows, then the added rows.
//
// Every statement reaches the table that was read: the table is named with
// its database (MySQL), whatever database the session uses since.
//
// Cost: the statements of one shape are prepared once per session and run
// for every row, many rows to one call of the connection's call thread.
// Where the server takes an INSERT of several rows whole or not at all (the
// table keeps its changes in transactions, as MySQL's InnoDB does, and no
// trigger runs for its inserted rows: one that writes into a table without
// transactions makes the server store what it can of such a statement; the
// server is asked at every save, since another client may have altered the
// table), added rows that give the same columns go in INSERTs of up to
// kMaxRowsPerInsert rows and InsertBytesBound bytes, so that the success of
// one answers for each of its rows; one the server refuses is sent again
// row by row to find which rows it takes, and one still running after the
// time limit is ended on the server and sent again in statements of a
// tenth of its rows, down to one row (the server asked again first: rows of
// a table found without transactions since are each looked for on the
// server before they go again). The server's warnings are read after
// every statement: a value stored other than sent is said, and the row
// shows what the server holds, as it does after a trigger that runs before
// the row is stored. A statement after which the server rolled back the
// script's transaction (a deadlock) ends the save: nothing more is sent,
// and the tables that wrote in it read their rows again. A stop of
// the run is seen between two statements; what was not sent then is
// dropped with the count. Messages are made only for the rows that did not
// go in as sent.
#include <algorithm>

#include "databases/dbkinds.h"
#include "databases/odbctable.h"
#include "platform/codepage.h"

namespace tv::databases::odbc {

using tv::platform::FromWide;

namespace {

// Statements handed to one call at most: bounds the bound values held at
// once.
constexpr size_t kStatementsPerCall = 1000;
// Rows of one INSERT at most.
constexpr size_t kMaxRowsPerInsert = 1000;
// Parameters of one statement at most (MySQL's limit of a prepared
// statement).
constexpr size_t kMaxParameters = 65535;
// Bytes of the values of one INSERT at most: far below the packet the
// server takes by default (16 MiB); a server that takes less bounds it
// further (InsertBytesBound), so that a batch never meets the packet's size
// where one row alone would not.
constexpr size_t kMaxInsertBytes = size_t{1} << 20;
// The rows of an INSERT past the time limit go again in statements of this
// fraction of them: a thousand rows, then a hundred, ten, one.
constexpr size_t kSplitFactor = 10;
// Bytes of UTF-8 a UTF-16 unit becomes at most (a character of the basic
// plane; a pair of units becomes four).
constexpr size_t kUtf8PerUnit = 3;
// Bytes a parameter takes in the server's packet beside its value at most
// (its type, the length before its value, its bit of the NULL map).
constexpr size_t kParameterBytes = 16;

size_t BoundBytes(const OdbcBound& b) {
    return b.text.size() * kUtf8PerUnit + b.bytes.size() + kParameterBytes;
}

// The bytes a value of a column takes in an INSERT's packet at most.
size_t ValueBytes(const DbValue& v, const OdbcColumn& column) {
    if (const auto* text = std::get_if<std::u16string>(&v)) return text->size() * kUtf8PerUnit + kParameterBytes;
    if (std::holds_alternative<DbDateTime>(v)) return 16 + kParameterBytes;
    if (!HasValue(v) || std::holds_alternative<bool>(v) || std::holds_alternative<int32_t>(v) ||
        std::holds_alternative<int64_t>(v) || std::holds_alternative<uint64_t>(v) || std::holds_alternative<double>(v))
        return 8 + kParameterBytes;
    return BoundBytes(BindField(v, column));
}

// What the server's warnings name: columns ("for column 'v'", or
// "`db`.`t`.`v`"), and rows of a statement of several rows ("at row 3",
// counted from 1). A warning that names no row, or a list cut at what the
// server shows, may concern every row.
struct WarnedAbout {
    std::vector<std::u16string> columns;
    std::vector<size_t> rows;
    bool everyRow = false;
};

// Where a warning names a column ("column" or "Column"), the position of
// the quote after the word; npos for none.
size_t ColumnNamedAt(const std::u16string& m) {
    for (const char16_t* word : {u"column '", u"Column '", u"column `", u"Column `"})
        if (const size_t at = m.find(word); at != std::u16string::npos) return at + 7;
    return std::u16string::npos;
}

// The warnings that may concern a value stored: those that name a column
// (a value cut, set to a default, or out of range), and every one where the
// list was cut at what the server shows. Others (a statement unsafe for a
// binary log in statement format) say nothing of the row's values.
std::vector<OdbcError> ValueWarnings(const std::vector<OdbcError>& warnings) {
    if (warnings.size() >= kWarningsShown) return warnings;
    std::vector<OdbcError> of;
    for (const OdbcError& w : warnings)
        if (ColumnNamedAt(w.message) != std::u16string::npos) of.push_back(w);
    return of;
}

WarnedAbout WhatWarningsName(const std::vector<OdbcError>& warnings) {
    WarnedAbout about;
    about.everyRow = warnings.size() >= kWarningsShown;
    for (const OdbcError& w : warnings) {
        const std::u16string& m = w.message;
        const size_t named = ColumnNamedAt(m);
        if (named != std::u16string::npos && m[named] == u'\'') {
            const size_t from = named + 1, to = m.find(u'\'', from);
            if (to != std::u16string::npos) about.columns.push_back(m.substr(from, to - from));
        } else if (named != std::u16string::npos) {
            // `db`.`table`.`column`: the last name.
            size_t from = named;
            std::u16string last;
            while (from < m.size() && m[from] == u'`') {
                const size_t to = m.find(u'`', from + 1);
                if (to == std::u16string::npos) break;
                last = m.substr(from + 1, to - from - 1);
                from = to + 1;
                if (from < m.size() && m[from] == u'.') ++from;
            }
            if (!last.empty()) about.columns.push_back(last);
        }
        const size_t row = m.rfind(u" at row ");
        size_t n = 0;
        for (size_t i = row == std::u16string::npos ? m.size() : row + 8; i < m.size() && m[i] >= u'0' && m[i] <= u'9';
             ++i)
            n = n * 10 + static_cast<size_t>(m[i] - u'0');
        if (n > 0)
            about.rows.push_back(n);
        else
            about.everyRow = true;
    }
    return about;
}

// The warnings of a statement of several rows that may concern its row at
// (from 1): those that name it, and those that name no row.
std::vector<OdbcError> WarningsOfRow(const std::vector<OdbcError>& warnings, size_t at) {
    std::vector<OdbcError> of;
    for (const OdbcError& w : warnings) {
        const WarnedAbout about = WhatWarningsName({w});
        if (about.everyRow || std::find(about.rows.begin(), about.rows.end(), at) != about.rows.end())
            of.push_back(w);
    }
    // A list cut at what the server shows may leave the row's own out.
    if (of.empty() && warnings.size() >= kWarningsShown) return warnings;
    return of;
}

// A number's text with its digits only where they count ("2.50" and "2.5"
// alike, "007" and "7"); other texts as they stand.
std::u16string NumberShape(std::u16string text) {
    size_t at = text.size() && (text[0] == u'-' || text[0] == u'+') ? 1 : 0;
    const size_t point = text.find(u'.');
    for (size_t i = at; i < text.size(); ++i)
        if (i != point && (text[i] < u'0' || text[i] > u'9')) return text;
    if (point != std::u16string::npos) {
        while (text.back() == u'0') text.pop_back();
        if (text.back() == u'.') text.pop_back();
    }
    while (text.size() > at + 1 && text[at] == u'0' && text[at + 1] != u'.') text.erase(at, 1);
    if (text == u"-0") text = u"0";
    return text;
}

// True when the server holds the value that was sent as the column keeps
// it: the same value, or the same number in the column's own form (a
// DECIMAL "2.00" for 2, "1.01" for 1.005 rounded to its places as the
// savetodb that wrote it said).
bool SameStored(const DbValue& server, const DbValue& sent, const OdbcColumn& column) {
    if (server == sent) return true;
    if (!HasValue(server) || !HasValue(sent)) return false;
    if (!IsDecimalType(column.type) && !IsIntegerType(column.type) && !IsFloatType(column.type)) return false;
    std::u16string kept = FieldText(sent);
    if (IsDecimalType(column.type))
        if (std::optional<std::u16string> rounded = DecimalKept(kept, column.digits)) kept = std::move(*rounded);
    return NumberShape(FieldText(server)) == NumberShape(kept);
}

std::string WarningsText(const std::vector<OdbcError>& warnings) {
    std::string text;
    for (const OdbcError& w : warnings) {
        std::string one = FromWide(w.message);
        if (w.number != 0) one += " (" + DbReasonText(DbReason::ServerCode, {std::to_string(w.number)}) + ")";
        if (text.find(one) == std::string::npos) text += (text.empty() ? "" : "; ") + one;
    }
    return text;
}

// The texts of the statements of a save, one object per shape.
class StatementTexts {
public:
    std::shared_ptr<const std::u16string> Of(std::u16string text) {
        auto& shared = texts_[text];
        if (!shared) shared = std::make_shared<const std::u16string>(std::move(text));
        return shared;
    }

private:
    std::map<std::u16string, std::shared_ptr<const std::u16string>> texts_;
};

std::string ErrorsText(const std::vector<OdbcError>& errors) {
    std::string text = FormatOdbcErrors(errors);
    return text.empty() ? DbReasonText(DbReason::NoDiagnostic) : text;
}

std::function<void(uint32_t)>& SaveCallHook() {
    static std::function<void(uint32_t)> hook;
    return hook;
}

// A statement the server refused shows its box; the built-in's warning
// names the row.
void ShowRefusal(const RowAnswer& answer) { ReportStatementFailure(answer.errors, u"", false); }

bool AllGiven(const RowEdit& edit) { return edit.given.All(); }

}  // namespace

}  // namespace tv::databases::odbc

namespace tv::databases {
void SetSaveCallHook(std::function<void(uint32_t)> hook) { odbc::SaveCallHook() = std::move(hook); }
}  // namespace tv::databases

namespace tv::databases::odbc {

bool OdbcTable::Save(std::string* error) {
    lastError_.clear();
    failures_.clear();
    if (!owner_) return false;
    const bool held = cleared_ || !deleted_.empty() ||
                      std::any_of(rows_.begin(), rows_.end(), [](const CachedRow& r) { return r.Held(); });
    std::string refusal;
    if (owner_->RefusesWrites(&refusal)) {
        // Nothing is sent, and what was held is dropped: the script was
        // answered 0 for it. A save that holds nothing is refused too: the
        // rows it showed of the lost transaction are not on the server.
        DropUnsent(refusal);
        if (failures_.empty()) Failed(refusal);
        // A new session finds out what became of them: the tables that
        // wrote in the transaction show what the server holds.
        owner_->Alive();
    } else if (!held) {
        // Nothing held: nothing to send (a deletion whose end was not seen
        // still takes the session to find out).
        return true;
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

void OdbcTable::SendHeld() {
    SaveState save;
    // Another client may have altered the table since it was read (its
    // engine, its triggers): how rows go, and whether they are read back,
    // follows what the server says now.
    if (std::any_of(rows_.begin(), rows_.end(), [](const CachedRow& r) { return r.Held(); })) ReadEngineFacts();
    owner_->HoldReconnects(true);
    SendEmptying(save);
    SendDeletions(save);
    SendUpdates(save);
    SendInserts(save);
    owner_->HoldReconnects(false);
    // A row the server did not take is not in the table.
    std::sort(save.dropped.begin(), save.dropped.end());
    save.dropped.erase(std::unique(save.dropped.begin(), save.dropped.end()), save.dropped.end());
    for (auto it = save.dropped.rbegin(); it != save.dropped.rend(); ++it)
        rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(*it));
    Counted();
    // What was not sent after a stop, a lost session or a rollback is
    // dropped too: the script was answered 0 for it, and a later save must
    // not write it.
    if (save.rolledBack) {
        DropUnsent(DbReasonText(DbReason::TransactionRefusedByServer));
    } else if (save.halted) {
        const std::string why = owner_->LastError();
        DropUnsent(save.stopped || why.empty() ? DbReasonText(DbReason::SaveStopped) : why);
    }
    if (save.wrote || save.rolledBack) writeTransaction_ = save.transaction;
    // A statement a stop gave up is ended on the server and judged now: the
    // run ends, and the server must not carry it out later unsaid.
    if (save.stopped && owner_->Lost()) owner_->SettleAfterStop();
    // The session went, and the script's transaction this save wrote in
    // with it: a new session finds out what became of the rows, and this
    // table and the others that wrote in it show what the server holds.
    if (!save.stopped && owner_->Lost() && owner_->TransactionLost() && writeTransaction_ != 0) owner_->Alive();
    // What the rolled-back transaction wrote is undone: this table and the
    // others that wrote in it show what the server holds.
    if (save.rolledBack) {
        owner_->ReadAgainRolledBack(save.transaction);
    } else if (save.readAgain && !owner_->Lost() &&
               std::none_of(rows_.begin(), rows_.end(), [](const CachedRow& r) { return r.State() != Unsettled::None; }) &&
               std::none_of(deleted_.begin(), deleted_.end(), [](const HeldDeletion& d) { return d.unsettled; })) {
        const int64_t at = currentRow_;
        if (Load()) currentRow_ = std::min(at, rowCount_);
    }
}

std::string OdbcTable::CutReason(const std::string& why) const {
    // A change cut off is found out by the next session, unless the run
    // stops.
    return owner_->LastCallStopped() ? why : why + "; " + DbReasonText(DbReason::MayBeCarriedOut);
}

bool OdbcTable::Send(std::vector<RowStatement> statements, std::vector<RowAnswer>* answers, SaveState& save) {
    if (save.halted || CallStopRequested()) {
        if (!save.halted) save.halted = save.stopped = true;
        answers->assign(statements.size(), RowAnswer{});
        return false;
    }
    if (statements.empty()) {
        answers->clear();
        if (owner_->Lost()) save.halted = true;
        return !save.halted;
    }
    if (SaveCallHook()) SaveCallHook()(save.calls);
    ++save.calls;
    const BatchEnd end = owner_->RunRows(std::move(statements), answers);
    if (std::any_of(answers->begin(), answers->end(),
                    [](const RowAnswer& a) { return a.state != RowAnswer::State::NotSent; })) {
        save.wrote = true;
        save.transaction = end.transaction;
    }
    if (end.rolledBack) {
        save.halted = save.rolledBack = true;
        save.transaction = end.transaction;
    }
    if (end.stopped || owner_->LastCallStopped()) save.halted = save.stopped = true;
    if (end.cut || owner_->Lost()) save.halted = true;
    return !save.halted;
}

void OdbcTable::SendEmptying(SaveState& save) {
    if (!cleared_ || owner_->Lost()) return;
    const std::string table = FromWide(tableName_);
    save.wrote = true;
    if (owner_->EmptyNamed(Name(), Report::StatementBoxes)) {
        deleted_.clear();
        cleared_ = false;
        return;
    }
    if (owner_->LastCallCut()) {
        Failed(CutReason(DbReasonText(DbReason::TableNotEmptied, {table, owner_->LastError()})));
        deleted_.clear();
        cleared_ = false;
        reloadAtSettle_ = true;
        save.halted = true;
        save.stopped = owner_->LastCallStopped();
        return;
    }
    // Still on the server: the rows are back in the cache.
    Failed(DbReasonText(DbReason::TableNotEmptied, {table, owner_->LastError()}));
    std::vector<CachedRow> back;
    for (auto& d : deleted_) {
        CachedRow r;
        static_cast<PackedRow&>(r) = std::move(d.row);
        back.push_back(std::move(r));
    }
    rows_.insert(rows_.begin(), std::make_move_iterator(back.begin()), std::make_move_iterator(back.end()));
    deleted_.clear();
    cleared_ = false;
}

void OdbcTable::SendEach(size_t count, const std::function<std::optional<RowStatement>(size_t)>& build,
                         const std::function<void(size_t, const RowAnswer&)>& answer, SaveState& save) {
    for (size_t at = 0; at < count && !save.halted;) {
        std::vector<size_t> which;
        std::vector<RowStatement> statements;
        for (; at < count && statements.size() < kStatementsPerCall; ++at) {
            std::optional<RowStatement> s = build(at);
            if (!s) continue;
            statements.push_back(std::move(*s));
            which.push_back(at);
        }
        std::vector<RowAnswer> answers;
        Send(std::move(statements), &answers, save);
        for (size_t k = 0; k < which.size(); ++k) answer(which[k], answers[k]);
    }
}

void OdbcTable::SendDeletions(SaveState& save) {
    if (cleared_) return;
    const std::string table = FromWide(tableName_);
    StatementTexts texts;
    std::vector<bool> gone(deleted_.size(), false);
    std::vector<CachedRow> back;
    auto build = [&](size_t i) -> std::optional<RowStatement> {
        if (deleted_[i].unsettled) return std::nullopt;
        RowStatement s;
        std::u16string sql =
            u"DELETE FROM " + Name() + u" WHERE " + RowCondition(deleted_[i].row, &s.bound);
        if (owner_->IsMySql()) sql += u" LIMIT 1";
        s.sql = texts.Of(std::move(sql));
        return s;
    };
    auto answer = [&](size_t i, const RowAnswer& a) {
        HeldDeletion& d = deleted_[i];
        switch (a.state) {
        case RowAnswer::State::NotSent: break;
        case RowAnswer::State::Done:
            if (a.affected == 0) Failed(DbReasonText(DbReason::RowNotThere, {RowName(-1, d.row.fields), table}));
            gone[i] = true;
            break;
        case RowAnswer::State::InFlight:
            Failed(CutReason(
                DbReasonText(DbReason::RowNotDeleted, {RowName(-1, d.row.fields), table, owner_->LastError()})));
            d.unsettled = true;
            break;
        case RowAnswer::State::Failed: {
            ShowRefusal(a);
            Failed(DbReasonText(DbReason::RowNotDeleted, {RowName(-1, d.row.fields), table, ErrorsText(a.errors)}));
            // The server keeps the row: the cache shows it again.
            CachedRow row;
            static_cast<PackedRow&>(row) = std::move(d.row);
            back.push_back(std::move(row));
            gone[i] = true;
            break;
        }
        }
    };
    SendEach(deleted_.size(), build, answer, save);
    std::vector<HeldDeletion> kept;
    for (size_t i = 0; i < deleted_.size(); ++i)
        if (!gone[i]) kept.push_back(std::move(deleted_[i]));
    deleted_ = std::move(kept);
    for (auto& row : back) rows_.push_back(std::move(row));
}

void OdbcTable::SendUpdates(SaveState& save) {
    const std::string table = FromWide(tableName_);
    StatementTexts texts;
    // Rows with a value the column refused are not sent.
    for (size_t i = 0; i < rows_.size(); ++i) {
        CachedRow& row = rows_[i];
        if (row.Added() || row.State() != Unsettled::None || !row.Refused()) continue;
        const std::string name = RowName(static_cast<int64_t>(i), row.OnServer().fields);
        for (const auto& r : row.edit->refused)
            if (!r.empty()) Failed(DbReasonText(DbReason::RowNotWritten, {name, table, r}));
        Revert(row);
    }
    auto build = [&](size_t i) -> std::optional<RowStatement> {
        const CachedRow& row = rows_[i];
        if (row.Added() || row.State() != Unsettled::None || !row.Edited()) return std::nullopt;
        RowStatement s;
        std::u16string set;
        for (size_t c = 0; c < columns_.size(); ++c) {
            if (!row.edit->edited[c]) continue;
            if (!set.empty()) set += u", ";
            set += owner_->Quote(columns_[c].name) + u" = ?";
            s.bound.push_back(BindField(row.fields[c], columns_[c]));
        }
        std::u16string sql = u"UPDATE " + Name() + u" SET " + set + u" WHERE " +
                             RowCondition(row.OnServer(), &s.bound);
        if (owner_->IsMySql()) sql += u" LIMIT 1";
        s.sql = texts.Of(std::move(sql));
        return s;
    };
    auto answer = [&](size_t i, const RowAnswer& a) {
        CachedRow& row = rows_[i];
        auto name = [&] { return RowName(static_cast<int64_t>(i), row.OnServer().fields); };
        switch (a.state) {
        case RowAnswer::State::NotSent: break;
        case RowAnswer::State::Done: {
            // No row changed: either the row holds these values already, or
            // it is not there as the server held it when it was read.
            if (a.affected == 0) {
                std::vector<OdbcBound> now;
                const std::u16string condition = RowCondition(row, &now);
                const std::optional<bool> there = Found(condition, std::move(now));
                if (there != true) {
                    Failed(DbReasonText(DbReason::RowNotThere, {name(), table}));
                    // Not on the server (another client deleted it): the
                    // table no longer shows it. Where the server could not
                    // be asked, the row shows what was read.
                    if (there == false)
                        save.dropped.push_back(i);
                    else
                        Revert(row);
                    break;
                }
            }
            const std::vector<bool> set = row.edit->edited;
            const std::vector<DbValue> sent = row.fields.Unpacked();
            row.edit.reset();
            // What the server computes from the row changed with it, and
            // what a trigger made of the values sent.
            if (AnyComputed() || beforeUpdateTriggers_) {
                std::vector<OdbcBound> where;
                const std::u16string condition = RowCondition(row, &where);
                if (!Reread(row, condition, std::move(where))) save.readAgain = true;
            }
            if (const std::vector<OdbcError> warned = ValueWarnings(a.warnings); !warned.empty())
                CheckStored(i, set, sent, warned, save);
            break;
        }
        case RowAnswer::State::InFlight:
            Failed(CutReason(DbReasonText(DbReason::RowNotWritten, {name(), table, owner_->LastError()})));
            row.edit->unsettled = Unsettled::Update;
            row.edit->sent = row.fields;
            row.edit->sentColumns = row.edit->edited;
            break;
        case RowAnswer::State::Failed:
            ShowRefusal(a);
            Failed(DbReasonText(DbReason::RowNotWritten, {name(), table, ErrorsText(a.errors)}));
            Revert(row);
            break;
        }
    };
    SendEach(rows_.size(), build, answer, save);
}

void OdbcTable::SendInserts(SaveState& save) {
    const std::string table = FromWide(tableName_);
    std::vector<size_t> whole, partial;
    // Room for every added row once: a list that doubles as it grows held
    // up to one and a half times the rows beside their cache.
    const auto added = static_cast<size_t>(std::count_if(rows_.begin(), rows_.end(), [](const CachedRow& r) {
        return r.Added() && r.State() == Unsettled::None;
    }));
    whole.reserve(added);
    for (size_t i = 0; i < rows_.size(); ++i) {
        CachedRow& row = rows_[i];
        if (!row.Added() || row.State() != Unsettled::None) continue;
        RowEdit& edit = *row.edit;
        if (row.Refused()) {
            const std::string name = RowName(static_cast<int64_t>(i), row.fields);
            for (const auto& r : edit.refused)
                if (!r.empty()) Failed(DbReasonText(DbReason::RowNotInserted, {name, table, r}));
            save.dropped.push_back(i);
            continue;
        }
        if (!edit.given.Any()) {
            // A row no savetodb filled is not made up of defaults behind
            // the script's back.
            Failed(DbReasonText(DbReason::RowNotInserted, {RowName(static_cast<int64_t>(i), row.fields), table,
                                                           DbReasonText(DbReason::NoValueGiven)}));
            save.dropped.push_back(i);
            continue;
        }
        // A generated column given no value is the server's to fill, as one
        // not given at all.
        for (size_t c = 0; c < columns_.size(); ++c)
            if (columns_[c].generated && !HasValue(row.fields[c])) edit.given.Set(c, false);
        (AllGiven(edit) ? whole : partial).push_back(i);
    }
    InsertRows(whole, transactional_ && !insertTriggers_, save, kMaxRowsPerInsert);
    InsertRows(partial, false, save, 1);
}

RowStatement OdbcTable::InsertStatement(const std::vector<size_t>& rows) const {
    RowStatement s;
    const RowEdit& first = *rows_[rows.front()].edit;
    std::u16string names, marks;
    for (size_t c = 0; c < columns_.size(); ++c) {
        if (!first.given[c]) continue;
        if (!names.empty()) {
            names += u", ";
            marks += u", ";
        }
        names += owner_->Quote(columns_[c].name);
        marks += u"?";
    }
    std::u16string sql = u"INSERT INTO " + Name();
    if (names.empty()) {
        sql += owner_->IsMySql() ? u" () VALUES ()" : u" DEFAULT VALUES";
    } else {
        sql += u" (" + names + u") VALUES ";
        const std::u16string one = u"(" + marks + u")";
        sql.reserve(sql.size() + rows.size() * (one.size() + 2));
        for (size_t r = 0; r < rows.size(); ++r) sql += r == 0 ? one : u", " + one;
    }
    s.sql = std::make_shared<const std::u16string>(std::move(sql));
    for (size_t index : rows) {
        const CachedRow& row = rows_[index];
        for (size_t c = 0; c < columns_.size(); ++c)
            if (first.given[c]) s.bound.push_back(BindField(row.fields[c], columns_[c]));
    }
    // A key the server makes is read right after the row went in.
    if (rows.size() == 1 && owner_->IsMySql())
        for (size_t c = 0; c < columns_.size(); ++c)
            if (!first.given[c] && columns_[c].generated) s.askInsertId = true;
    return s;
}

size_t OdbcTable::InsertBytesBound() const {
    const int64_t packet = owner_->MaxPacketBytes();
    // A quarter of the packet is left to the statement's own words and
    // what the estimate of the values leaves out.
    if (packet <= 0) return kMaxInsertBytes;
    return std::min(kMaxInsertBytes, static_cast<size_t>(packet) / 4 * 3);
}

void OdbcTable::InsertRows(const std::vector<size_t>& rows, bool severalPerStatement, SaveState& save,
                           size_t mostRows) {
    const std::string table = FromWide(tableName_);
    const size_t byteBound = InsertBytesBound();
    auto rowBytes = [&](size_t index) {
        const CachedRow& row = rows_[index];
        size_t bytes = 0;
        for (size_t c = 0; c < columns_.size(); ++c)
            if (row.edit->given[c]) bytes += ValueBytes(row.fields[c], columns_[c]);
        return bytes;
    };
    // The texts of statements of several rows are the same for every full
    // statement: one object, so that the session prepares it once.
    StatementTexts texts;
    for (size_t at = 0; at < rows.size() && !save.halted;) {
        std::vector<std::pair<size_t, size_t>> spans;  // [first, end) of rows per statement
        std::vector<RowStatement> statements;
        size_t sent = 0;
        while (at < rows.size() && sent < kStatementsPerCall) {
            size_t end = at + 1;
            if (severalPerStatement) {
                const ColumnMarks& shape = rows_[rows[at]].edit->given;
                const size_t perRow = shape.Count();
                const size_t most = std::min(mostRows, kMaxParameters / std::max<size_t>(perRow, 1));
                size_t bytes = rowBytes(rows[at]);
                while (end < rows.size() && end - at < most && rows_[rows[end]].edit->given == shape) {
                    const size_t more = rowBytes(rows[end]);
                    if (bytes + more > byteBound) break;
                    bytes += more;
                    ++end;
                }
            }
            RowStatement s = InsertStatement(std::vector<size_t>(rows.begin() + static_cast<std::ptrdiff_t>(at),
                                                                 rows.begin() + static_cast<std::ptrdiff_t>(end)));
            s.sql = texts.Of(*s.sql);
            s.rows = static_cast<uint32_t>(end - at);
            statements.push_back(std::move(s));
            spans.emplace_back(at, end);
            sent += end - at;
            at = end;
        }
        std::vector<RowAnswer> answers;
        Send(std::move(statements), &answers, save);
        std::vector<size_t> again;    // rows of a statement of several rows the server refused
        std::vector<size_t> smaller;  // rows of a statement ended past the time limit
        std::vector<size_t> unsent;   // rows of the statements after it
        size_t smallerMost = 1;
        for (size_t k = 0; k < spans.size(); ++k) {
            const RowAnswer& a = answers[k];
            const size_t count = spans[k].second - spans[k].first;
            const bool several = count > 1;
            if (a.overdue || (a.again && !save.halted)) {
                // Its rows go again, those of the statement past the time
                // limit in smaller statements.
                for (size_t r = spans[k].first; r < spans[k].second; ++r)
                    (a.overdue ? smaller : unsent).push_back(rows[r]);
                if (a.overdue) smallerMost = std::max<size_t>(1, count / kSplitFactor);
                continue;
            }
            const uint32_t cut = several && a.state == RowAnswer::State::InFlight ? ++statementsCut_ : 0;
            const std::vector<OdbcError> warned = ValueWarnings(a.warnings);
            for (size_t r = spans[k].first; r < spans[k].second; ++r) {
                const size_t index = rows[r];
                CachedRow& row = rows_[index];
                switch (a.state) {
                case RowAnswer::State::NotSent: break;
                case RowAnswer::State::Done:
                    InsertDone(index, a.insertId, several ? WarningsOfRow(warned, r - spans[k].first + 1) : warned,
                               save);
                    break;
                case RowAnswer::State::InFlight: InsertCut(index, cut); break;
                case RowAnswer::State::Failed:
                    if (several && !save.rolledBack) {
                        // Nothing of the statement went in: each row is
                        // sent again on its own to be answered for (unless
                        // the save ends here: the rows are then not sent).
                        again.push_back(index);
                        break;
                    }
                    ShowRefusal(a);
                    Failed(DbReasonText(DbReason::RowNotInserted, {RowName(static_cast<int64_t>(index), row.fields),
                                                                   table, ErrorsText(a.errors)}));
                    save.dropped.push_back(index);
                    break;
                }
            }
        }
        if ((!smaller.empty() || !again.empty()) && !save.halted)
            severalPerStatement = severalPerStatement && TakesSeveralWhole(&smaller, &again, save);
        if (!smaller.empty()) InsertRows(smaller, severalPerStatement, save, smallerMost);
        if (!again.empty()) InsertRows(again, false, save, 1);
        if (!unsent.empty()) InsertRows(unsent, severalPerStatement, save, mostRows);
    }
}

bool OdbcTable::TakesSeveralWhole(std::vector<size_t>* smaller, std::vector<size_t>* again, SaveState& save) {
    // Another client may have altered the table since its facts were read.
    // Where it still takes such a statement whole or not at all, nothing of
    // it stands; else each of its rows is found out on the server.
    ReadEngineFacts();
    if (!transactional_ && !owner_->Lost()) {
        JudgePartlyStored(smaller, save);
        JudgePartlyStored(again, save);
    }
    return transactional_ && !insertTriggers_;
}

void OdbcTable::JudgePartlyStored(std::vector<size_t>* rows, SaveState& save) {
    const std::string table = FromWide(tableName_);
    std::vector<size_t> notStored;
    // Judged before any of them goes again, by the values each one sent.
    std::vector<Fate> fates;
    std::vector<std::string> causes(rows->size());
    for (size_t k = 0; k < rows->size(); ++k) {
        CachedRow& row = rows_[(*rows)[k]];
        row.edit->sent = row.fields;
        row.edit->sentColumns = row.edit->given;
        fates.push_back(JudgeInsert(row, &causes[k]));
        row.edit->sent = PackedValues();
        row.edit->sentColumns = ColumnMarks();
    }
    for (size_t k = 0; k < rows->size(); ++k) {
        const size_t index = (*rows)[k];
        switch (fates[k]) {
        case Fate::Carried: InsertDone(index, std::nullopt, {}, save); break;
        case Fate::NotCarried: notStored.push_back(index); break;
        case Fate::Unknown:
            Failed(DbReasonText(DbReason::RowStoredNotKnown,
                                {RowName(static_cast<int64_t>(index), rows_[index].fields), table, causes[k]}));
            save.dropped.push_back(index);
            save.readAgain = true;
            break;
        }
    }
    *rows = std::move(notStored);
}

void OdbcTable::CheckStored(size_t index, const std::vector<bool>& sentColumns, const std::vector<DbValue>& sent,
                            const std::vector<OdbcError>& warnings, SaveState& save) {
    CachedRow& row = rows_[index];
    const std::string table = FromWide(tableName_);
    const WarnedAbout about = WhatWarningsName(warnings);
    std::vector<bool> warned(columns_.size(), false);
    for (size_t c = 0; c < columns_.size(); ++c)
        warned[c] = std::find(about.columns.begin(), about.columns.end(), columns_[c].name) != about.columns.end();
    const bool named = std::find(warned.begin(), warned.end(), true) != warned.end();
    // Found by its key where no warning names a part of it, else by the
    // values sent that no warning names.
    bool byKey = AnyKey();
    for (size_t c = 0; c < columns_.size(); ++c)
        if (columns_[c].key && (warned[c] || !HasValue(row.fields[c]))) byKey = false;
    std::vector<OdbcBound> bound;
    const std::u16string condition = Condition(
        row.fields.Unpacked(),
        [&](size_t c) {
            if (byKey) return columns_[c].key;
            return c < sentColumns.size() && sentColumns[c] && !warned[c] && Comparable(c, row.unreadable);
        },
        &bound);
    std::u16string sql = u"SELECT * FROM " + Name() + u" WHERE " + condition;
    if (owner_->IsMySql()) sql += u" LIMIT 2";
    Selected stored;
    if (!owner_->Select(sql, std::move(bound), Report::Quiet, &stored, {}, 2) || stored.rows.size() != 1 ||
        stored.rows[0].fields.size() != columns_.size()) {
        Failed(DbReasonText(DbReason::RowStoredUnfound,
                            {RowName(static_cast<int64_t>(index), row.fields), table, WarningsText(warnings)}));
        save.readAgain = true;
        return;
    }
    OdbcFetchedRow& server = stored.rows[0];
    std::string differences;
    for (size_t c = 0; c < columns_.size() && c < sent.size(); ++c) {
        if (c >= sentColumns.size() || !sentColumns[c] || (named && !warned[c]) ||
            SameStored(server.fields[c], sent[c], columns_[c]))
            continue;
        const std::string one = DbReasonText(DbReason::ColumnStoredAs, {FromWide(columns_[c].name),
                                                                        Shown(c, server.fields[c]), Shown(c, sent[c])});
        differences += (differences.empty() ? "" : "; ") + one;
    }
    static_cast<PackedRow&>(row) = server;
    if (differences.empty()) return;
    Failed(DbReasonText(DbReason::RowStoredOtherwise, {RowName(static_cast<int64_t>(index), row.fields), table,
                                                       differences, WarningsText(warnings)}));
}

void OdbcTable::InsertDone(size_t index, std::optional<int64_t> insertId, const std::vector<OdbcError>& warnings,
                           SaveState& save) {
    CachedRow& row = rows_[index];
    if (insertId) {
        for (size_t c = 0; c < columns_.size(); ++c) {
            if (row.edit->given[c] || !columns_[c].generated) continue;
            std::string ignored;
            if (auto v = FieldForColumn(DbValue{*insertId}, columns_[c], owner_->Kind(), &ignored))
                row.fields.Set(c, *v);
            break;  // a table has one generated column
        }
    }
    if (warnings.empty()) {
        if (!Inserted(row)) save.readAgain = true;
        return;
    }
    const std::vector<bool> given = row.edit->given;
    const std::vector<DbValue> values = row.fields.Unpacked();
    Inserted(row);
    CheckStored(index, given, values, warnings, save);
}

bool OdbcTable::Inserted(CachedRow& row) {
    RowEdit& edit = *row.edit;
    if (AllGiven(edit) && !beforeInsertTriggers_) {
        row.edit.reset();
        return true;
    }
    // The values the server made (defaults, a key, what a trigger made of
    // the values sent): the whole row as stored, found by its key or by the
    // values the script gave it.
    const std::vector<bool> given = edit.given;
    row.edit.reset();
    std::vector<OdbcBound> where;
    const std::u16string condition =
        AnyKey() ? RowCondition(row, &where) : InsertedCondition(row.fields.Unpacked(), given, &where);
    return Reread(row, condition, std::move(where));
}

void OdbcTable::InsertCut(size_t index, uint32_t statement) {
    CachedRow& row = rows_[index];
    Failed(CutReason(DbReasonText(DbReason::RowNotInserted, {RowName(static_cast<int64_t>(index), row.fields),
                                                             FromWide(tableName_), owner_->LastError()})));
    row.edit->unsettled = Unsettled::Insert;
    row.edit->sent = row.fields;
    row.edit->sentColumns = row.edit->given;
    row.edit->statement = statement;
}

bool OdbcTable::Reread(CachedRow& row, const std::u16string& condition, std::vector<OdbcBound> bound) {
    std::u16string sql = u"SELECT * FROM " + Name() + u" WHERE " + condition;
    if (owner_->IsMySql()) sql += u" LIMIT 1";
    Selected stored;
    if (owner_->Select(sql, std::move(bound), Report::Quiet, &stored, {}, 1) && !stored.rows.empty() &&
        stored.rows[0].fields.size() == columns_.size()) {
        static_cast<PackedRow&>(row) = stored.rows[0];
        return true;
    }
    return false;
}

std::optional<bool> OdbcTable::Found(const std::u16string& condition, std::vector<OdbcBound> bound) {
    std::u16string sql = u"SELECT 1 FROM " + Name() + u" WHERE " + condition;
    if (owner_->IsMySql()) sql += u" LIMIT 1";
    Selected found;
    if (!owner_->Select(sql, std::move(bound), Report::Quiet, &found, {}, 1)) return std::nullopt;
    return !found.rows.empty();
}

}  // namespace tv::databases::odbc
