// What became of a row statement whose end was not seen (given up after the
// time limit or by a stop, or cut off with its session), found out by the
// next session once the old one can no longer carry it out (see
// odbctable.h).
//
// A statement is judged by what it sent: an INSERT by the whole row it
// sent, an UPDATE by the row's key with the new values against the key with
// the old ones, a DELETE by the row's absence. Where the server cannot tell
// (other rows the table knows of may hold the same values, the row holds
// neither the old values nor the new ones, the old session could not be
// ended) the answer is "not known", never yes or no, and the table's rows
// are read again from the server.
#include <algorithm>
#include <cwctype>
#include <map>

#include "databases/dbkinds.h"
#include "databases/odbctable.h"
#include "platform/codepage.h"

namespace tv::databases::odbc {

using tv::platform::FromWide;

namespace {

// Texts a server may take as equal: the same after trailing blanks and
// case (a column's collation compares so; where it is looser still, in
// accents, the server's own count tells: CountOnServer).
std::u16string LooseText(const std::u16string& text) {
    std::u16string out = text;
    while (!out.empty() && out.back() == u' ') out.pop_back();
    for (char16_t& c : out) c = static_cast<char16_t>(std::towlower(static_cast<wint_t>(c)));
    return out;
}

bool MaybeEqual(const DbValue& a, const DbValue& b) {
    const auto* ta = std::get_if<std::u16string>(&a);
    const auto* tb = std::get_if<std::u16string>(&b);
    if (ta && tb) return LooseText(*ta) == LooseText(*tb);
    return a == b;
}

// a: a row's values (a vector, or a cached row's packed values).
template <typename Values>
bool Alike(const Values& a, const std::vector<DbValue>& b, const std::vector<bool>& mask) {
    for (size_t c = 0; c < mask.size() && c < a.size() && c < b.size(); ++c)
        if (mask[c] && !MaybeEqual(a[c], b[c])) return false;
    return true;
}

}  // namespace

std::vector<bool> OdbcTable::FindingColumns(const ColumnList& unreadable) const {
    std::vector<bool> mask(columns_.size(), false);
    const bool anyKey = AnyKey();
    for (size_t c = 0; c < columns_.size(); ++c) {
        const bool readable = std::find(unreadable.begin(), unreadable.end(), c) == unreadable.end();
        mask[c] = anyKey ? columns_[c].key && readable : Comparable(c, unreadable);
    }
    return mask;
}

std::optional<OdbcTable::ServerCount> OdbcTable::CountOnServer(const std::vector<DbValue>& fields,
                                                               const std::vector<bool>& mask) {
    auto count = [&](bool exact) {
        std::vector<OdbcBound> bound;
        const std::u16string condition = Condition(fields, [&](size_t c) { return mask[c]; }, &bound, exact);
        return owner_->Count(u"SELECT COUNT(*) FROM " + Name() + u" WHERE " + condition,
                             std::move(bound));
    };
    const std::optional<int64_t> rows = count(false);
    if (!rows) return std::nullopt;
    ServerCount counted{*rows, false};
    // A text the column's collation takes as equal to another (case,
    // accents, trailing blanks) would make another row look like this one.
    if (owner_->IsMySql()) {
        const std::optional<int64_t> exact = count(true);
        counted.blurred = !exact || *exact != *rows;
    }
    return counted;
}

int64_t OdbcTable::KnownAlike(const std::vector<DbValue>& fields, const std::vector<bool>& mask,
                              const void* except) const {
    // Every row the server may hold as far as the table knows: the rows as
    // read (and the values a statement not yet settled sent), and the rows
    // whose deletion was not yet sent or not yet settled.
    int64_t alike = 0;
    for (const CachedRow& row : rows_) {
        if (&row == except) continue;
        if (!row.Added() && Alike(row.OnServer().fields, fields, mask)) ++alike;
        else if (row.State() != Unsettled::None && Alike(row.edit->sent, fields, mask)) ++alike;
    }
    for (const HeldDeletion& d : deleted_)
        if (&d != except && Alike(d.row.fields, fields, mask)) ++alike;
    return alike;
}

Fate OdbcTable::JudgeInsert(const CachedRow& row, std::string* cause) {
    const RowEdit& edit = *row.edit;
    std::vector<bool> mask(columns_.size(), false);
    for (size_t c = 0; c < columns_.size(); ++c)
        mask[c] = edit.sentColumns[c] && Comparable(c, ColumnList{}) && c < edit.sent.size();
    if (std::find(mask.begin(), mask.end(), true) == mask.end()) {
        *cause = DbReasonText(DbReason::FateNothingToFind);
        return Fate::Unknown;
    }
    const std::optional<ServerCount> found = CountOnServer(edit.sent.Unpacked(), mask);
    if (!found) {
        *cause = DbReasonText(DbReason::FateNotAsked);
        return Fate::Unknown;
    }
    if (found->blurred || (KnownAlike(edit.sent.Unpacked(), mask, &row) > 0 && found->rows > 0)) {
        *cause = DbReasonText(DbReason::FateEqualRows);
        return Fate::Unknown;
    }
    if (found->rows == 0) return Fate::NotCarried;
    if (found->rows == 1) return Fate::Carried;
    *cause = DbReasonText(DbReason::FateEqualRows);
    return Fate::Unknown;
}

Fate OdbcTable::JudgeUpdate(const CachedRow& row, std::string* cause) {
    const RowEdit& edit = *row.edit;
    const OdbcFetchedRow before = edit.stored.Unpacked();
    OdbcFetchedRow after;
    after.fields = edit.sent.Unpacked();
    after.unreadable = before.unreadable;
    // The key finds the row; the columns the statement set tell which
    // values it holds. Without a key the whole row does both.
    std::vector<bool> mask = FindingColumns(before.unreadable);
    const bool keyed = AnyKey();
    if (keyed)
        for (size_t c = 0; c < columns_.size(); ++c)
            if (c < edit.sentColumns.size() && edit.sentColumns[c] && Comparable(c, after.unreadable)) mask[c] = true;
    bool differs = false;
    for (size_t c = 0; c < columns_.size(); ++c)
        if (mask[c] && !(before.fields[c] == after.fields[c])) differs = true;
    if (!differs) {
        // The statement changed nothing the server can be asked about.
        *cause = DbReasonText(DbReason::FateNothingToFind);
        return Fate::Unknown;
    }
    const std::optional<ServerCount> asSent = CountOnServer(after.fields, mask);
    const std::optional<ServerCount> asBefore = CountOnServer(before.fields, mask);
    if (!asSent || !asBefore) {
        *cause = DbReasonText(DbReason::FateNotAsked);
        return Fate::Unknown;
    }
    if (asSent->blurred || asBefore->blurred ||
        (!keyed && (KnownAlike(after.fields, mask, &row) > 0 || KnownAlike(before.fields, mask, &row) > 0))) {
        *cause = DbReasonText(DbReason::FateEqualRows);
        return Fate::Unknown;
    }
    if (asSent->rows == 1 && asBefore->rows == 0) return Fate::Carried;
    if (asSent->rows == 0 && asBefore->rows == 1) return Fate::NotCarried;
    *cause = DbReasonText(DbReason::FateNeither);
    return Fate::Unknown;
}

Fate OdbcTable::JudgeDeletion(const HeldDeletion& deletion, std::string* cause) {
    const std::vector<bool> mask = FindingColumns(deletion.row.unreadable);
    if (std::find(mask.begin(), mask.end(), true) == mask.end()) {
        *cause = DbReasonText(DbReason::FateNothingToFind);
        return Fate::Unknown;
    }
    const std::optional<ServerCount> found = CountOnServer(deletion.row.fields.Unpacked(), mask);
    if (!found) {
        *cause = DbReasonText(DbReason::FateNotAsked);
        return Fate::Unknown;
    }
    // A key names one row; without one, a row the table knows of with the
    // same values cannot be told from the one deleted.
    if (!AnyKey() && (found->blurred || KnownAlike(deletion.row.fields.Unpacked(), mask, &deletion) > 0)) {
        *cause = DbReasonText(DbReason::FateEqualRows);
        return Fate::Unknown;
    }
    if (found->rows == 0) return Fate::Carried;
    if (found->rows == 1 || AnyKey()) return Fate::NotCarried;
    *cause = DbReasonText(DbReason::FateEqualRows);
    return Fate::Unknown;
}

OdbcTable::StatementFate OdbcTable::JudgeStatement(uint32_t statement) {
    StatementFate judged;
    judged.cause = DbReasonText(DbReason::FateNothingToFind);
    for (const CachedRow& row : rows_) {
        if (row.State() != Unsettled::Insert || row.edit->statement != statement) continue;
        judged.cause.clear();
        judged.fate = JudgeInsert(row, &judged.cause);
        // A row that other rows equal tells nothing; the next one may.
        if (judged.fate != Fate::Unknown || owner_->Lost()) break;
    }
    return judged;
}

bool OdbcTable::SettleInsert(CachedRow& row, Fate fate) {
    if (fate == Fate::NotCarried) return false;
    if (fate != Fate::Carried) return true;
    if (row.edit->statement != 0) {
        // Only rows that give every column share a statement: the row as
        // sent, as a save that saw the answer keeps it.
        TakeServerValues(row, row.edit->sent.Unpacked());
        return true;
    }
    // On the server as it stored the row, with the script's later changes
    // held against it.
    CachedRow stored;
    std::vector<OdbcBound> where;
    Reread(stored, InsertedCondition(row.edit->sent.Unpacked(), row.edit->sentColumns, &where), std::move(where));
    TakeServerValues(row, stored.fields.size() == columns_.size() ? stored.fields.Unpacked() : row.edit->sent.Unpacked());
    return true;
}

void OdbcTable::TakeServerValues(CachedRow& row, std::vector<DbValue> server) {
    RowEdit& edit = *row.edit;
    std::vector<bool> edited(columns_.size(), false);
    bool any = false;
    for (size_t c = 0; c < columns_.size() && c < edit.sent.size() && c < server.size(); ++c) {
        if (row.fields[c] == edit.sent[c]) row.fields.Set(c, server[c]);
        if (!(row.fields[c] == server[c])) edited[c] = any = true;
    }
    if (!any) {
        row.edit.reset();
        return;
    }
    // The script changed the row again since: those changes are held
    // against what the server now holds.
    RefusedTexts refused = std::move(edit.refused);
    row.edit = std::make_unique<RowEdit>();
    row.edit->edited = std::move(edited);
    row.edit->stored.fields = PackedValues(server);
    row.edit->refused = std::move(refused);
}

void OdbcTable::Settle(bool reload, bool ended) {
    if (!owner_) return;
    const std::string table = FromWide(tableName_);
    auto readAgain = [&](DbReason said) {
        // What the cache held from before is not what the server holds now.
        DropHeld();
        const int64_t at = currentRow_;
        if (Load()) {
            reloadAtSettle_ = false;
            if (said == DbReason::TableReadAgain) WarnRunText(DbReasonText(said, {table}));
            currentRow_ = std::min(at, rowCount_);
        } else if (reload) {
            stale_ = true;
        }
    };
    if (reload || reloadAtSettle_) return readAgain(DbReason::TableReadAgain);
    bool unknown = false;
    std::vector<size_t> told;  // rows said not known, still in question
    auto verdict = [&](Fate fate, const std::string& name, const std::string& cause) {
        if (fate == Fate::Carried) WarnRunText(DbReasonText(DbReason::RowCarriedOut, {name, table}));
        if (fate == Fate::NotCarried) WarnRunText(DbReasonText(DbReason::RowNotCarriedOut, {name, table}));
        if (fate == Fate::Unknown) {
            WarnRunText(DbReasonText(DbReason::RowFateUnknown, {name, table, cause}));
            unknown = true;
        }
    };
    std::vector<size_t> gone;
    std::map<uint32_t, StatementFate> statements;
    for (size_t i = 0; i < rows_.size() && !owner_->Lost(); ++i) {
        CachedRow& row = rows_[i];
        const Unsettled state = row.State();
        if (state == Unsettled::None) continue;
        std::string cause = DbReasonText(DbReason::FateSessionOpen);
        const std::string name = RowName(
            static_cast<int64_t>(i), state == Unsettled::Insert ? row.edit->sent : row.OnServer().fields);
        if (state == Unsettled::Insert) {
            Fate fate = Fate::Unknown;
            if (ended && row.edit->statement != 0) {
                // The rows of one INSERT share its fate: judged once, so
                // that settling a batch cut off by a stop takes one probe,
                // not one per row.
                auto [at, fresh] = statements.try_emplace(row.edit->statement);
                if (fresh) at->second = JudgeStatement(row.edit->statement);
                fate = at->second.fate;
                if (fate == Fate::Unknown) cause = at->second.cause;
            } else if (ended) {
                fate = JudgeInsert(row, &cause);
            }
            verdict(fate, name, cause);
            if (!SettleInsert(row, fate)) gone.push_back(i);
            if (fate == Fate::Unknown) told.push_back(i);
            continue;
        }
        const Fate fate = ended ? JudgeUpdate(row, &cause) : Fate::Unknown;
        verdict(fate, name, cause);
        if (fate == Fate::Unknown) told.push_back(i);
        if (fate == Fate::Carried) TakeServerValues(row, row.edit->sent.Unpacked());
        // The server holds the row as before: the change that was given up
        // is dropped (the save answered 0 for it).
        if (fate == Fate::NotCarried) TakeServerValues(row, row.edit->stored.fields.Unpacked());
    }
    std::vector<HeldDeletion> kept;
    for (HeldDeletion& d : deleted_) {
        if (!d.unsettled || owner_->Lost()) {
            kept.push_back(std::move(d));
            continue;
        }
        std::string cause = DbReasonText(DbReason::FateSessionOpen);
        const Fate fate = ended ? JudgeDeletion(d, &cause) : Fate::Unknown;
        verdict(fate, RowName(-1, d.row.fields), cause);
        if (fate == Fate::NotCarried) {
            // Not deleted: the cache shows the row again.
            CachedRow back;
            static_cast<PackedRow&>(back) = std::move(d.row);
            rows_.push_back(std::move(back));
        } else if (fate == Fate::Unknown && !owner_->Lost()) {
            kept.push_back(std::move(d));
        }
    }
    deleted_ = std::move(kept);
    // Rows whose fate is not known are read again: the cache then shows
    // what the server holds. Where the session went meanwhile, they were
    // said not known once, and are no longer in question.
    if (unknown && owner_->Lost())
        for (size_t i : told)
            if (std::find(gone.begin(), gone.end(), i) == gone.end() && !GiveUpFate(rows_[i])) gone.push_back(i);
    // (Rows a deletion not carried out put back went to the end: the
    // indexes before them stand.)
    std::sort(gone.begin(), gone.end());
    for (auto it = gone.rbegin(); it != gone.rend(); ++it) rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(*it));
    Counted();
    if (unknown && !owner_->Lost()) readAgain(DbReason::RowFateUnknown);
}

bool OdbcTable::GiveUpFate(CachedRow& row) {
    if (row.State() == Unsettled::Insert) return false;
    if (row.State() == Unsettled::Update) Revert(row);
    return true;
}

void OdbcTable::NotKnownAtStop(int64_t boundMs) {
    if (!owner_) return;
    const std::string table = FromWide(tableName_);
    const std::string bound = std::to_string(boundMs);
    std::vector<size_t> leaving;
    for (size_t i = 0; i < rows_.size(); ++i) {
        CachedRow& row = rows_[i];
        const Unsettled state = row.State();
        if (state == Unsettled::None) continue;
        const std::string name = RowName(
            static_cast<int64_t>(i), state == Unsettled::Insert ? row.edit->sent : row.OnServer().fields);
        WarnRunText(DbReasonText(DbReason::RowFateUnknownAtStop, {name, table, bound}));
        if (!GiveUpFate(row)) leaving.push_back(i);
    }
    for (auto it = leaving.rbegin(); it != leaving.rend(); ++it)
        rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(*it));
    for (const HeldDeletion& d : deleted_)
        if (d.unsettled) WarnRunText(DbReasonText(DbReason::RowFateUnknownAtStop, {RowName(-1, d.row.fields), table, bound}));
    std::erase_if(deleted_, [](const HeldDeletion& d) { return d.unsettled; });
    Counted();
}

}  // namespace tv::databases::odbc
