// The statements a save of a linked table sends (see odbctable.h).
//
// A save answers for exactly the changes it tried: each is sent once, and
// one that does not go in is reported and dropped (never tried again by a
// later save or at the end of the run). The order is the table's emptying,
// the deletions, the changes of stored rows, then the added rows.
//
// Cost: the statements of one shape are prepared once per session and run
// for every row, many rows to one call of the connection's call thread.
// Where the table keeps its changes in transactions (MySQL's InnoDB), added
// rows that give the same columns go in INSERTs of up to kMaxRowsPerInsert
// rows: such a statement goes in whole or not at all, so its success
// answers for each of its rows, and one the server refuses is sent again
// row by row to find which rows it takes. A stop of the run is seen
// between two statements; what was not sent then is dropped with the
// count. Messages are made only for the rows that did not go in.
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
// server takes by default (16 MiB), so that a batch never meets it where
// one row alone would not.
constexpr size_t kMaxInsertBytes = size_t{1} << 20;

size_t BoundBytes(const OdbcBound& b) { return b.text.size() * sizeof(SQLWCHAR) + b.bytes.size() + 16; }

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

// A statement the server refused shows its box; the built-in's warning
// names the row.
void ShowRefusal(const RowAnswer& answer) { ReportStatementFailure(answer.errors, u"", false); }

bool AllGiven(const RowEdit& edit) { return std::find(edit.given.begin(), edit.given.end(), false) == edit.given.end(); }

}  // namespace

bool OdbcTable::Save(std::string* error) {
    lastError_.clear();
    failures_.clear();
    if (!owner_) return false;
    // Nothing held: nothing to send (a deletion whose end was not seen
    // still takes the session to find out).
    if (!cleared_ && deleted_.empty() && std::none_of(rows_.begin(), rows_.end(), [](const CachedRow& r) {
            return r.Held();
        }))
        return true;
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

void OdbcTable::SendHeld() {
    SaveState save;
    owner_->HoldSession(true);
    SendEmptying(save);
    SendDeletions(save);
    SendUpdates(save);
    SendInserts(save);
    owner_->HoldSession(false);
    // A row the server did not take is not in the table.
    std::sort(save.dropped.begin(), save.dropped.end());
    save.dropped.erase(std::unique(save.dropped.begin(), save.dropped.end()), save.dropped.end());
    for (auto it = save.dropped.rbegin(); it != save.dropped.rend(); ++it)
        rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(*it));
    Counted();
    // What was not sent after a stop or a lost session is dropped too: the
    // script was answered 0 for it, and a later save must not write it.
    if (save.halted) {
        const std::string why = owner_->LastError();
        DropUnsent(save.stopped || why.empty() ? DbReasonText(DbReason::SaveStopped) : why);
    }
    if (save.wrote) writeTransaction_ = owner_->TableWrote();
    // A statement a stop gave up is ended on the server and judged now: the
    // run ends, and the server must not carry it out later unsaid.
    if (save.stopped && owner_->Lost()) owner_->SettleAfterStop();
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
    const BatchEnd end = owner_->RunRows(std::move(statements), answers);
    if (std::any_of(answers->begin(), answers->end(),
                    [](const RowAnswer& a) { return a.state != RowAnswer::State::NotSent; }))
        save.wrote = true;
    if (end.stopped || owner_->LastCallStopped()) save.halted = save.stopped = true;
    if (end.cut || owner_->Lost()) save.halted = true;
    return !save.halted;
}

void OdbcTable::SendEmptying(SaveState& save) {
    if (!cleared_ || owner_->Lost()) return;
    const std::string table = FromWide(tableName_);
    save.wrote = true;
    if (owner_->EmptyTable(tableName_, Report::StatementBoxes)) {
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
        static_cast<OdbcFetchedRow&>(r) = std::move(d.row);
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
            u"DELETE FROM " + owner_->Quote(tableName_) + u" WHERE " + RowCondition(deleted_[i].row, &s.bound);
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
            static_cast<OdbcFetchedRow&>(row) = std::move(d.row);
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
        std::u16string sql = u"UPDATE " + owner_->Quote(tableName_) + u" SET " + set + u" WHERE " +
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
                if (Found(condition, std::move(now)).value_or(false) == false) {
                    Failed(DbReasonText(DbReason::RowNotThere, {name(), table}));
                    Revert(row);
                    break;
                }
            }
            row.edit.reset();
            // What the server computes from the row changed with it.
            if (AnyComputed()) {
                std::vector<OdbcBound> where;
                const std::u16string condition = RowCondition(row, &where);
                Reread(row, condition, std::move(where));
            }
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
        if (std::find(edit.given.begin(), edit.given.end(), true) == edit.given.end()) {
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
            if (columns_[c].generated && !HasValue(row.fields[c])) edit.given[c] = false;
        (AllGiven(edit) ? whole : partial).push_back(i);
    }
    InsertRows(whole, transactional_, save);
    InsertRows(partial, false, save);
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
    std::u16string sql = u"INSERT INTO " + owner_->Quote(tableName_);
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

void OdbcTable::InsertRows(const std::vector<size_t>& rows, bool severalPerStatement, SaveState& save) {
    const std::string table = FromWide(tableName_);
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
                const std::vector<bool>& shape = rows_[rows[at]].edit->given;
                const size_t perRow = static_cast<size_t>(std::count(shape.begin(), shape.end(), true));
                const size_t most = std::min(kMaxRowsPerInsert, kMaxParameters / std::max<size_t>(perRow, 1));
                size_t bytes = 0;
                for (size_t c = 0; c < columns_.size(); ++c)
                    if (shape[c]) bytes += BoundBytes(BindField(rows_[rows[at]].fields[c], columns_[c]));
                while (end < rows.size() && end - at < most && rows_[rows[end]].edit->given == shape) {
                    size_t rowBytes = 0;
                    for (const DbValue& v : rows_[rows[end]].fields) {
                        const auto* text = std::get_if<std::u16string>(&v);
                        rowBytes += (text ? text->size() * sizeof(SQLWCHAR) : 8) + 16;
                    }
                    if (bytes + rowBytes > kMaxInsertBytes) break;
                    bytes += rowBytes;
                    ++end;
                }
            }
            RowStatement s = InsertStatement(std::vector<size_t>(rows.begin() + static_cast<std::ptrdiff_t>(at),
                                                                 rows.begin() + static_cast<std::ptrdiff_t>(end)));
            s.sql = texts.Of(*s.sql);
            statements.push_back(std::move(s));
            spans.emplace_back(at, end);
            sent += end - at;
            at = end;
        }
        std::vector<RowAnswer> answers;
        Send(std::move(statements), &answers, save);
        std::vector<size_t> again;  // rows of a statement of several rows the server refused
        for (size_t k = 0; k < spans.size(); ++k) {
            const RowAnswer& a = answers[k];
            const bool several = spans[k].second - spans[k].first > 1;
            const uint32_t cut = several && a.state == RowAnswer::State::InFlight ? ++statementsCut_ : 0;
            for (size_t r = spans[k].first; r < spans[k].second; ++r) {
                const size_t index = rows[r];
                CachedRow& row = rows_[index];
                switch (a.state) {
                case RowAnswer::State::NotSent: break;
                case RowAnswer::State::Done:
                    if (a.insertId) {
                        for (size_t c = 0; c < columns_.size(); ++c) {
                            if (row.edit->given[c] || !columns_[c].generated) continue;
                            std::string ignored;
                            if (auto v = FieldForColumn(DbValue{*a.insertId}, columns_[c], owner_->Kind(), &ignored))
                                row.fields[c] = std::move(*v);
                            break;  // a table has one generated column
                        }
                    }
                    Inserted(row);
                    break;
                case RowAnswer::State::InFlight: InsertCut(index, cut); break;
                case RowAnswer::State::Failed:
                    if (several) {
                        // Nothing of the statement went in: each row is
                        // sent again on its own to be answered for.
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
        if (!again.empty()) InsertRows(again, false, save);
    }
}

void OdbcTable::Inserted(CachedRow& row) {
    RowEdit& edit = *row.edit;
    if (AllGiven(edit)) {
        row.edit.reset();
        return;
    }
    // The values the server made (defaults, a key): the whole row as
    // stored, found by its key or by the values the script gave it.
    const std::vector<bool> given = edit.given;
    row.edit.reset();
    std::vector<OdbcBound> where;
    const std::u16string condition =
        AnyKey() ? RowCondition(row, &where) : InsertedCondition(row.fields, given, &where);
    Reread(row, condition, std::move(where));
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

void OdbcTable::Reread(CachedRow& row, const std::u16string& condition, std::vector<OdbcBound> bound) {
    std::u16string sql = u"SELECT * FROM " + owner_->Quote(tableName_) + u" WHERE " + condition;
    if (owner_->IsMySql()) sql += u" LIMIT 1";
    Selected stored;
    if (owner_->Select(sql, std::move(bound), Report::Quiet, &stored, {}, 1) && !stored.rows.empty() &&
        stored.rows[0].fields.size() == columns_.size()) {
        row.fields = std::move(stored.rows[0].fields);
        row.unreadable = std::move(stored.rows[0].unreadable);
    }
}

std::optional<bool> OdbcTable::Found(const std::u16string& condition, std::vector<OdbcBound> bound) {
    std::u16string sql = u"SELECT 1 FROM " + owner_->Quote(tableName_) + u" WHERE " + condition;
    if (owner_->IsMySql()) sql += u" LIMIT 1";
    Selected found;
    if (!owner_->Select(sql, std::move(bound), Report::Quiet, &found, {}, 1)) return std::nullopt;
    return !found.rows.empty();
}

}  // namespace tv::databases::odbc
