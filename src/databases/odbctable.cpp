// The row cache of an open table of a linked database and the changes the
// script holds in it until a save (see odbctable.h).
//
// Rows are found again by their primary key, or by every comparable column
// where a table has none, as the server holds them. Only a row the script
// changed carries a record of its change, so that a table read and not
// changed takes its values and little more.
#include "databases/odbctable.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <unordered_map>

#include "databases/dbkinds.h"
#include "numbers/numberoptions.h"
#include "platform/codepage.h"

namespace tv::databases::odbc {

using tv::platform::FromWide;

namespace {

// Values of a row a message names at most (a keyless table's row).
constexpr size_t kNamedValues = 4;
// Characters of a value shown in a message at most.
constexpr size_t kShownValueChars = 40;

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

}  // namespace

OdbcTable::~OdbcTable() {
    if (owner_) {
        DropHeld();
        owner_->Forget(this);
    }
}

namespace {

// The rows of a table go straight into cache rows as they are read, packed:
// the table is held once, not once as read and once in its cache, and the
// row as read is left to the reader for the next one.
class CacheRows final : public RowSink {
public:
    void Expect(size_t count) override { rows.reserve(count); }
    void Take(OdbcFetchedRow&& row) override {
        CachedRow& cached = rows.emplace_back();
        cached.fields = PackedValues(row.fields);
        cached.unreadable = row.unreadable;
    }
    bool TakesPacked() const override { return true; }
    void TakePacked(PackedRow&& row) override { static_cast<PackedRow&>(rows.emplace_back()) = std::move(row); }
    size_t Count() const override { return rows.size(); }

    std::vector<CachedRow> rows;
};

}  // namespace

bool OdbcTable::Load() {
    Selected selected;
    auto read = std::make_shared<CacheRows>();
    selected.sink = read;
    // The built-in names the table in its own warning: the boxes only.
    if (!owner_->Select(u"SELECT * FROM " + Name(), {}, Report::ReadingBoxes, &selected, tableName_,
                        std::numeric_limits<size_t>::max(), database_))
        return false;
    stale_ = false;
    columns_ = std::move(selected.columns);
    for (auto& c : columns_) c.key = std::find(selected.keys.begin(), selected.keys.end(), c.name) != selected.keys.end();
    ReadTableFacts();
    rows_ = std::move(read->rows);
    deleted_.clear();
    cleared_ = false;
    columnNames_.clear();
    for (const auto& c : columns_) columnNames_.push_back(c.name);
    currentRow_ = 0;
    Counted();
    return true;
}

void OdbcTable::ReadTableFacts() {
    transactional_ = false;
    insertTriggers_ = false;
    if (!owner_->IsMySql()) return;
    OdbcColumn nameColumn;
    nameColumn.type = SQL_WVARCHAR;
    // The table's database, bound after its name (the session's current one
    // where it is not known).
    const std::u16string schema = database_.empty() ? u"DATABASE()" : u"?";
    auto names = [&] {
        std::vector<OdbcBound> bound;
        bound.push_back(BindField(DbValue{tableName_}, nameColumn));
        if (!database_.empty()) bound.push_back(BindField(DbValue{database_}, nameColumn));
        return bound;
    };
    Selected facts;
    // Computed columns, the digits a FLOAT(M,D) or DOUBLE(M,D) keeps (the
    // driver describes those columns as plain floats), and BIT columns (the
    // driver describes those of more than one bit as binary data).
    if (owner_->Select(u"SELECT COLUMN_NAME, EXTRA LIKE '%GENERATED%' OR EXTRA LIKE 'on update%', "
                       u"IF(DATA_TYPE IN ('float', 'double'), NUMERIC_PRECISION, NULL), "
                       u"IF(DATA_TYPE IN ('float', 'double'), NUMERIC_SCALE, NULL), DATA_TYPE = 'bit' "
                       u"FROM information_schema.COLUMNS WHERE TABLE_NAME = ? AND TABLE_SCHEMA = " + schema,
                       names(), Report::Quiet, &facts)) {
        for (const auto& row : facts.rows) {
            if (row.fields.size() < 5) continue;
            const auto* name = std::get_if<std::u16string>(&row.fields[0]);
            const std::optional<int64_t> computed = WholeOfField(row.fields[1]);
            const std::optional<int64_t> precision = WholeOfField(row.fields[2]);
            const std::optional<int64_t> places = WholeOfField(row.fields[3]);
            for (auto& c : columns_) {
                if (!name || c.name != *name) continue;
                c.computed = computed.value_or(0) != 0;
                c.bit = WholeOfField(row.fields[4]).value_or(0) != 0 && IsBinaryType(c.type);
                if (precision && places && IsFloatType(c.type)) {
                    c.floatPrecision = static_cast<int>(*precision);
                    c.floatPlaces = static_cast<int>(*places);
                }
            }
        }
    }
    ReadEngineFacts();
}

void OdbcTable::ReadEngineFacts() {
    transactional_ = false;
    insertTriggers_ = beforeInsertTriggers_ = beforeUpdateTriggers_ = false;
    if (!owner_->IsMySql()) return;
    OdbcColumn nameColumn;
    nameColumn.type = SQL_WVARCHAR;
    // The table's name and database, bound for each question (the session's
    // current database where the table's is not known).
    const std::u16string schema = database_.empty() ? u"DATABASE()" : u"?";
    std::vector<OdbcBound> bound;
    for (int question = 0; question < 4; ++question) {
        bound.push_back(BindField(DbValue{tableName_}, nameColumn));
        if (!database_.empty()) bound.push_back(BindField(DbValue{database_}, nameColumn));
    }
    const std::u16string triggers =
        u"SELECT COUNT(*) FROM information_schema.TRIGGERS WHERE EVENT_OBJECT_TABLE = ? AND EVENT_OBJECT_SCHEMA = " +
        schema + u" AND EVENT_MANIPULATION = ";
    Selected engine;
    const bool told = owner_->Select(
        u"SELECT (SELECT COUNT(*) FROM information_schema.TABLES t JOIN information_schema.ENGINES e ON e.ENGINE = "
        u"t.ENGINE WHERE e.TRANSACTIONS = 'YES' AND t.TABLE_NAME = ? AND t.TABLE_SCHEMA = " + schema + u"), (" +
            triggers + u"'INSERT'), (" + triggers + u"'INSERT' AND ACTION_TIMING = 'BEFORE'), (" + triggers +
            u"'UPDATE' AND ACTION_TIMING = 'BEFORE')",
        std::move(bound), Report::Quiet, &engine, {}, 1);
    const bool answered = told && !engine.rows.empty() && engine.rows[0].fields.size() == 4;
    // Where the server cannot say: no transactions, and triggers assumed
    // (rows then go one by one, and each is read back once stored).
    auto count = [&](size_t at) { return answered ? WholeOfField(engine.rows[0].fields[at]).value_or(1) : 1; };
    transactional_ = answered && WholeOfField(engine.rows[0].fields[0]).value_or(0) > 0;
    insertTriggers_ = count(1) > 0;
    beforeInsertTriggers_ = count(2) > 0;
    beforeUpdateTriggers_ = count(3) > 0;
}

std::u16string OdbcTable::Condition(const std::vector<DbValue>& fields, const std::function<bool(size_t)>& take,
                                    std::vector<OdbcBound>* bound, bool exactTexts) const {
    std::u16string where;
    for (size_t i = 0; i < columns_.size() && i < fields.size(); ++i) {
        if (!take(i)) continue;
        if (!where.empty()) where += u" AND ";
        const std::u16string name = owner_->Quote(columns_[i].name);
        const SQLSMALLINT type = columns_[i].type;
        const bool text = type == SQL_CHAR || type == SQL_VARCHAR || type == SQL_WCHAR || type == SQL_WVARCHAR;
        if (!HasValue(fields[i])) {
            where += name + u" IS NULL";
        } else if (exactTexts && text) {
            where += u"CAST(" + name + u" AS BINARY) = CAST(? AS BINARY)";
            bound->push_back(BindField(fields[i], columns_[i]));
        } else {
            where += name + u" = ?";
            bound->push_back(BindField(fields[i], columns_[i]));
        }
    }
    return where.empty() ? u"1 = 1" : where;
}

bool OdbcTable::Comparable(size_t i, const ColumnList& unreadable) const {
    // Long texts and binary columns cannot be compared everywhere, nor a
    // field whose value was never read, nor what the server computes: it
    // follows the other values.
    if (IsLongType(columns_[i].type) || columns_[i].computed) return false;
    return std::find(unreadable.begin(), unreadable.end(), i) == unreadable.end();
}

std::u16string OdbcTable::RowCondition(const std::vector<DbValue>& fields, const ColumnList& unreadable,
                                       std::vector<OdbcBound>* bound) const {
    const bool anyKey = AnyKey();
    return Condition(
        fields,
        [&](size_t i) {
            if (anyKey)
                return columns_[i].key && std::find(unreadable.begin(), unreadable.end(), i) == unreadable.end();
            return Comparable(i, unreadable);
        },
        bound);
}

std::u16string OdbcTable::InsertedCondition(const std::vector<DbValue>& fields, const std::vector<bool>& given,
                                            std::vector<OdbcBound>* bound) const {
    bool wholeKey = AnyKey();
    for (size_t i = 0; i < columns_.size() && wholeKey; ++i)
        if (columns_[i].key && (!given[i] || !HasValue(fields[i]))) wholeKey = false;
    if (wholeKey) return RowCondition(fields, ColumnList{}, bound);
    // A row without a key, or whose key the server makes, is found by the
    // values the script gave it.
    return Condition(
        fields, [&](size_t i) { return given[i] && !IsLongType(columns_[i].type); }, bound);
}

std::string OdbcTable::Shown(size_t column, const DbValue& v) const { return ShownValue(columns_[column], v); }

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

DbValue OdbcTable::ReadField(uint32_t column) {
    if (!owner_ || currentRow_ < 0 || currentRow_ >= rowCount_ || column >= columns_.size()) return {};
    const CachedRow& row = rows_[static_cast<size_t>(currentRow_)];
    const DbValue field = row.fields[column];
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
    const std::string narrow = FromWide(*digits);
    return DbValue{std::strtod(narrow.c_str(), nullptr)};
}

bool OdbcTable::ReadRowTexts(std::vector<std::u16string>* texts) {
    if (!owner_ || currentRow_ < 0 || currentRow_ >= rowCount_) return false;
    const CachedRow& row = rows_[static_cast<size_t>(currentRow_)];
    for (uint32_t i = 0; i < columns_.size(); ++i) {
        const bool unreadable = std::find(row.unreadable.begin(), row.unreadable.end(), i) != row.unreadable.end();
        const DbValue field = row.fields[i];
        const auto* when = std::get_if<DbDateTime>(&field);
        if (!unreadable && when && IsTimeType(columns_[i].type))
            texts->push_back(DurationText(*when));  // a duration: signed, hours past a day
        else
            // The cached field itself: a DECIMAL shows the server's digits.
            texts->push_back(FieldValueText(unreadable ? FieldRead::DriverError : FieldRead::Ok, field));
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
    if (!owner_ || column >= columns_.size()) return false;
    if (currentRow_ < 0 || currentRow_ >= rowCount_) {
        // Past the last row there is no row to write into: said, so that a
        // script that expected the cursor elsewhere learns of it.
        lastError_ = DbReasonText(DbReason::NoCurrentRow);
        return false;
    }
    CachedRow& row = rows_[static_cast<size_t>(currentRow_)];
    const OdbcColumn& col = columns_[column];
    std::string why, note;
    std::optional<DbValue> field = FieldForColumn(value, col, owner_->Kind(), &why, &note);
    RowEdit& edit = row.Edit();
    if (!field) {
        // Nothing is written, and the row is not sent while this column's
        // value stands refused: a row never goes to the server without a
        // value the script gave it. Only a row with a refusal keeps a list
        // of them.
        lastError_ = DbReasonText(DbReason::ColumnValueRefused, {FromWide(col.name), why});
        if (edit.refused.size() != columns_.size()) edit.refused.assign(columns_.size(), std::string());
        edit.refused[column] = lastError_;
        return false;
    }
    if (column < edit.refused.size()) edit.refused[column].clear();
    auto& unread = row.unreadable;
    if (edit.added) {
        row.fields.Set(column, *field);
        edit.given.Set(column, true);
    } else {
        // The first change of a stored row keeps what the server holds: the
        // save finds the row by it.
        if (!row.Edited()) {
            edit.stored.fields = row.fields;
            edit.stored.unreadable = row.unreadable;
        }
        if (edit.edited.size() != columns_.size()) edit.edited.assign(columns_.size(), false);
        row.fields.Set(column, *field);
        edit.edited.Set(column, true);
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
    if (owner_->IsMySql() && owner_->Alive()) {
        int64_t ignored = 0;
        const int64_t bytes = owner_->TableBytes(database_, tableName_, &ignored);
        if (bytes > 0) return bytes;
    }
    int64_t bytes = 0;
    for (const auto& row : rows_)
        for (size_t i = 0; i < row.fields.size(); ++i) bytes += row.fields.CountedBytes(i);
    return bytes;
}

bool OdbcTable::AddNew() {
    if (!owner_) return false;
    CachedRow row;
    row.fields = PackedValues(columns_.size());
    RowEdit& edit = row.Edit();
    edit.given.assign(columns_.size(), false);
    edit.added = true;
    rows_.push_back(std::move(row));
    Counted();
    // The new row is the current one, as a recordset's new record is.
    currentRow_ = rowCount_ - 1;
    lastChangeLine_ = CurrentRunLine();
    return true;
}

bool OdbcTable::DeleteRow(uint32_t row) {
    lastError_.clear();
    if (!owner_ || row >= rows_.size()) return false;
    // A stored row is deleted on the server by the next save, found by the
    // values the server holds (its changes are void); an added one was
    // never there.
    if (!rows_[row].Added()) deleted_.push_back({rows_[row].OnServer(), false});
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
        if (!row.Added()) deleted_.push_back({row.OnServer(), false});
    rows_.clear();
    Counted();
    currentRow_ = 0;
    lastChangeLine_ = CurrentRunLine();
    return true;
}

void OdbcTable::Revert(CachedRow& row) {
    if (!row.edit) return;
    if (!row.edit->stored.fields.empty()) static_cast<PackedRow&>(row) = std::move(row.edit->stored);
    row.edit.reset();
}

std::u16string OdbcTable::FindingText(const PackedRow& row) const {
    const std::vector<bool> mask = FindingColumns({});
    std::u16string text;
    for (size_t c = 0; c < mask.size() && c < row.fields.size(); ++c) {
        if (!mask[c]) continue;
        const bool unreadable = std::find(row.unreadable.begin(), row.unreadable.end(), c) != row.unreadable.end();
        const DbValue v = row.fields[c];
        // Each value with its kind and its length, so that no two rows'
        // texts meet by chance.
        const std::u16string value = unreadable ? u"?" : HasValue(v) ? FieldText(v) : u"";
        text += static_cast<char16_t>(u'A' + (unreadable ? 0 : 1 + v.index()));
        text += tv::platform::ToWide(std::to_string(value.size())) + u":" + value;
    }
    return text;
}

void OdbcTable::ShowServerRows() {
    if (!owner_) return;
    // A row whose statement's end was not seen waits for a new session to
    // judge it; such a table shows the server's rows as after a lost one.
    if (std::any_of(rows_.begin(), rows_.end(), [](const CachedRow& r) { return r.State() != Unsettled::None; }) ||
        std::any_of(deleted_.begin(), deleted_.end(), [](const HeldDeletion& d) { return d.unsettled; }))
        return Settle(true, true);
    std::vector<CachedRow> held = std::move(rows_);
    std::vector<HeldDeletion> deletions = std::move(deleted_);
    const bool cleared = cleared_;
    const int64_t at = currentRow_;
    if (!Load()) {
        // The rows could not be read: the table stays as it was.
        rows_ = std::move(held);
        deleted_ = std::move(deletions);
        cleared_ = cleared;
        Counted();
        return;
    }
    // The rows as the server holds them now, by the values that find them.
    std::unordered_multimap<std::u16string, size_t> found;
    for (size_t i = 0; i < rows_.size(); ++i) found.emplace(FindingText(rows_[i]), i);
    auto take = [&](const PackedRow& row) -> std::optional<size_t> {
        const auto it = found.find(FindingText(row));
        if (it == found.end()) return std::nullopt;
        const size_t index = it->second;
        found.erase(it);
        return index;
    };
    // A change held of a stored row goes onto the row as the server holds
    // it now; a row the server no longer holds keeps no change.
    int64_t lost = 0;
    std::vector<CachedRow> added;
    for (CachedRow& row : held) {
        if (row.Added()) {
            added.push_back(std::move(row));
            continue;
        }
        if (!row.edit) continue;
        const std::optional<size_t> index = take(row.OnServer());
        if (!index) {
            if (row.Edited() || row.Refused()) ++lost;
            continue;
        }
        CachedRow& now = rows_[*index];
        std::unique_ptr<RowEdit> edit = std::move(row.edit);
        if (edit->edited.Any()) {
            edit->stored = static_cast<const PackedRow&>(now);
            for (size_t c = 0; c < columns_.size(); ++c) {
                if (!edit->edited[c]) continue;
                now.fields.Set(c, row.fields[c]);
                auto& unread = now.unreadable;
                unread.erase(std::remove(unread.begin(), unread.end(), c), unread.end());
            }
        }
        now.edit = std::move(edit);
    }
    // A deletion held finds its row as the server holds it now; a row the
    // server no longer holds needs none.
    std::vector<size_t> deleting;
    for (HeldDeletion& d : deletions)
        if (const std::optional<size_t> index = take(d.row)) deleting.push_back(*index);
    if (cleared) {
        deleting.clear();
        for (size_t i = 0; i < rows_.size(); ++i) deleting.push_back(i);
    }
    std::sort(deleting.begin(), deleting.end());
    std::vector<bool> gone(rows_.size(), false);
    for (size_t i : deleting) {
        deleted_.push_back({rows_[i].OnServer(), false});
        gone[i] = true;
    }
    size_t kept = 0;
    for (size_t i = 0; i < rows_.size(); ++i)
        if (!gone[i]) rows_[kept++] = std::move(rows_[i]);
    rows_.resize(kept);
    cleared_ = cleared;
    for (CachedRow& row : added) rows_.push_back(std::move(row));
    Counted();
    currentRow_ = std::min(at, rowCount_);
    if (lost > 0)
        WarnRunText(DbReasonText(DbReason::HeldDropped,
                                 {FromWide(tableName_), DbReasonText(DbReason::HeldChangedRows, {std::to_string(lost)})}));
}

std::string OdbcTable::HeldText() const {
    int64_t added = 0, changed = 0, deletions = 0;
    for (const auto& row : rows_) {
        if (row.State() != Unsettled::None) continue;
        if (row.Added())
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
    std::erase_if(rows_, [](const CachedRow& r) { return r.Added() && r.State() == Unsettled::None; });
    for (auto& row : rows_)
        if (row.State() == Unsettled::None) Revert(row);
    std::vector<HeldDeletion> unsettled;
    for (auto& d : deleted_) {
        if (d.unsettled) {
            unsettled.push_back(std::move(d));
            continue;
        }
        CachedRow back;
        static_cast<PackedRow&>(back) = std::move(d.row);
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

bool OdbcTable::Close() {
    if (!owner_) return false;
    DropHeld();
    owner_->Forget(this);
    owner_ = nullptr;
    return true;
}

}  // namespace tv::databases::odbc
