// DbTableHandle and the internal table kind.
#include "databases/dbtablehandle.h"

#include "databases/databasebuiltins.h"
#include "databases/datastructure.h"
#include "databases/dberrors.h"
#include "databases/interiordatabase.h"
#include "platform/codepage.h"
#include "settings/langwindow.h"

namespace {

// The reason before the language files are loaded.
constexpr const char16_t* kNoStoredForm =
    u"the value holds what a table file cannot keep (a window, a file or a database), or its stored form would "
    u"pass 2 GB";

}  // namespace

// ---------------------------------------------------------------------------
// InternalTableSource

bool InternalTableSource::MoveFirst() {
    // Table() is asked anew in each call, and a null result counts as failure, so a source whose
    // table is gone answers without touching it.
    auto t = Table();
    return t && t->MoveFirst();
}

bool InternalTableSource::MoveNext() {
    auto t = Table();
    return t && t->MoveNext();
}

bool InternalTableSource::MovePrevious() {
    auto t = Table();
    return t && t->MovePrevious();
}

bool InternalTableSource::Seek(uint32_t row) {
    auto t = Table();
    return t && t->Seek(row);
}

bool InternalTableSource::IsEnd() const {
    // A missing table counts as the end, so a loop that runs until IsEnd stops instead of
    // spinning.
    auto t = Table();
    return !t || t->IsEnd();
}

tv::databases::DbValue InternalTableSource::ReadValue(uint32_t column) {
    auto t = Table();
    const DBData* cell = t ? t->GetCell(column) : nullptr;
    if (!cell) return {};
    // A cell whose bytes are no value of its tag gives none.
    return cell->Value().value_or(tv::databases::DbValue{});
}

bool InternalTableSource::WriteValue(uint32_t column, const tv::databases::DbValue& value) {
    // Cleared first so that a reason from an earlier write cannot be taken for this one. A missing
    // table or a column out of range then returns false with no reason set.
    lastError_.clear();
    auto t = Table();
    if (!t || column >= t->GetColumnCount()) return false;
    if (t->IsEnd()) {
        // No row to write into: said, so that a script that expected the
        // cursor on a row learns of it.
        lastError_ = tv::databases::DbReasonText(tv::databases::DbReason::NoCurrentRow);
        return false;
    }
    // The value is converted into a local cell, so a refused value never replaces what the table
    // holds.
    DBData cell;
    // Both refusals only set the reason and fall through to the shared exit below. The undefined
    // value is tested first, so it gets its own message and never reaches Set.
    if (!tv::databases::HasValue(value)) {
        // The cells of an internal table always hold a value: its file has
        // no empty cell to keep the undefined value in.
        lastError_ = tv::databases::DbReasonText(tv::databases::DbReason::UndefinedInInternal);
    } else if (!cell.Set(value)) {
        // An object whose byte form could not be made: said, never stored
        // as an empty cell.
        lastError_ = tv::platform::FromWide(
            StartupText(u"errmsg", u"messages", tv::databases::kTextValueNoStoredForm, kNoStoredForm));
    }
    // The reason was cleared on entry, so text here can only come from one of the two refusals
    // above.
    if (!lastError_.empty()) {
        // The row is not written while the value stands refused.
        t->RefuseCell(column, lastError_);
        return false;
    }
    // Nothing reaches the table file until the database is saved.
    return t->SetCell(column, std::move(cell));
}

// The type is that of the value ReadValue finds at the cursor, not a declared column type, so it
// can differ from row to row.
int32_t InternalTableSource::GetColumnType(uint32_t column) {
    auto t = Table();
    // An empty slot, and a cell without a value, give 0.
    const tv::databases::DbValue value = ReadValue(column);
    return t && tv::databases::HasValue(value) ? tv::databases::TypeOf(value) : 0;
}

// The -1 for a missing table looks the same as an unknown column to the by-name methods of
// DbTableHandle, which test for a negative result.
int64_t InternalTableSource::FindColumn(std::string_view name) {
    auto t = Table();
    return t ? t->FindColumn(name) : -1;
}

std::string InternalTableSource::GetColumnName(uint32_t column) {
    auto t = Table();
    return t ? t->GetColumnName(column) : std::string();
}

int64_t InternalTableSource::GetRowCount() {
    auto t = Table();
    return t ? t->GetRowCount() : 0;
}

int64_t InternalTableSource::GetColumnCount() {
    auto t = Table();
    return t ? t->GetColumnCount() : 0;
}

// Either pointer may be null. The result is the data size, not a cell count, and without a table
// the outputs are left untouched.
int64_t InternalTableSource::GetSize(int64_t* rows, int64_t* columns) {
    auto t = Table();
    if (!t) return 0;
    if (rows) *rows = t->GetRowCount();
    if (columns) *columns = t->GetColumnCount();
    return t->GetDataSize();
}

bool InternalTableSource::AddRow() {
    auto t = Table();
    return t && t->AddRow();
}

bool InternalTableSource::DeleteRow(uint32_t row) {
    auto t = Table();
    return t && t->DeleteRow(row);
}

// With a table present this always reports success; false means only that there was no table.
bool InternalTableSource::ClearTable() {
    auto t = Table();
    if (!t) return false;
    t->ClearRows();
    return true;
}

// The save goes through the table to its database. Without a table the result is false and error
// is not written.
bool InternalTableSource::Save(std::string* error) {
    auto t = Table();
    return t && t->SaveDatabase(error);
}

// An empty list also comes back when there is no table or the table has no owner, so it does not
// prove that a save succeeded.
std::vector<std::string> InternalTableSource::SaveFailures() const {
    auto t = Table();
    return t && t->Owner() ? t->Owner()->SaveFailures() : std::vector<std::string>{};
}

bool InternalTableSource::Close() {
    // The table stays in its database.
    table_.reset();
    return true;
}

// ---------------------------------------------------------------------------
// DbTableHandle

DbTableHandle::DbTableHandle(int32_t kind, std::unique_ptr<DbTableSource> source)
    : kind_(kind), source_(std::move(source)) {}

DbTableHandle::~DbTableHandle() = default;

// The handle's methods forward to the source that Live() returns. A null from it marks a dead
// handle, which answers with false, 0 or an empty value instead of reaching the source.
bool DbTableHandle::MoveFirst() {
    DbTableSource* s = Live();
    return s && s->MoveFirst();
}

bool DbTableHandle::MoveNext() {
    DbTableSource* s = Live();
    return s && s->MoveNext();
}

bool DbTableHandle::MovePrevious() {
    DbTableSource* s = Live();
    return s && s->MovePrevious();
}

bool DbTableHandle::Seek(uint32_t row) {
    DbTableSource* s = Live();
    return s && s->Seek(row);
}

bool DbTableHandle::IsEnd() const {
    DbTableSource* s = Live();
    // A dead handle reports the end, in line with the internal source, so script loops finish.
    return !s || s->IsEnd();
}

tv::databases::DbValue DbTableHandle::ReadValue(uint32_t column) {
    DbTableSource* s = Live();
    // Reads are bounded here for every kind of source. WriteValue below passes the column on
    // unchecked, so each source has to test it itself, as the internal one does.
    if (!s || column >= s->GetColumnCount()) return {};
    return s->ReadValue(column);
}

tv::databases::DbValue DbTableHandle::ReadValueByName(std::string_view name) {
    DbTableSource* s = Live();
    if (!s) return {};
    const int64_t column = s->FindColumn(name);
    // The negative result must be caught before the cast: -1 would turn into column 4294967295.
    // The name is looked up again on each call, so no column number is kept between calls.
    return column < 0 ? tv::databases::DbValue{} : s->ReadValue(static_cast<uint32_t>(column));
}

bool DbTableHandle::WriteValue(uint32_t column, const tv::databases::DbValue& value) {
    DbTableSource* s = Live();
    return s && s->WriteValue(column, value);
}

bool DbTableHandle::WriteValueByName(std::string_view name, const tv::databases::DbValue& value) {
    DbTableSource* s = Live();
    if (!s) return false;
    const int64_t column = s->FindColumn(name);
    // The sign test short-circuits, so an unknown name returns false without calling the source,
    // and the source sets no reason for it.
    return column >= 0 && s->WriteValue(static_cast<uint32_t>(column), value);
}

int32_t DbTableHandle::GetColumnType(uint32_t column) {
    DbTableSource* s = Live();
    return s ? s->GetColumnType(column) : 0;
}

int32_t DbTableHandle::GetColumnTypeByName(std::string_view name) {
    DbTableSource* s = Live();
    if (!s) return 0;
    const int64_t column = s->FindColumn(name);
    // An unknown name gives 0, the same answer as a dead handle.
    return column < 0 ? 0 : s->GetColumnType(static_cast<uint32_t>(column));
}

int64_t DbTableHandle::GetRowCount() {
    DbTableSource* s = Live();
    return s ? s->GetRowCount() : 0;
}

int64_t DbTableHandle::GetColumnCount() {
    DbTableSource* s = Live();
    return s ? s->GetColumnCount() : 0;
}

int64_t DbTableHandle::GetSize(int64_t* rows, int64_t* columns) {
    DbTableSource* s = Live();
    if (!s) {
        // The outputs are zeroed here so that a caller reading them after a dead handle does not
        // see stale numbers.
        if (rows) *rows = 0;
        if (columns) *columns = 0;
        return 0;
    }
    return s->GetSize(rows, columns);
}

bool DbTableHandle::AddRow() {
    DbTableSource* s = Live();
    return s && s->AddRow();
}

bool DbTableHandle::DeleteRow(uint32_t row) {
    DbTableSource* s = Live();
    return s && s->DeleteRow(row);
}

bool DbTableHandle::ClearTable() {
    DbTableSource* s = Live();
    return s && s->ClearTable();
}

bool DbTableHandle::Save(std::string* error) {
    DbTableSource* s = Live();
    // On a dead handle error stays unwritten, so a caller cannot rely on finding a text there
    // after false.
    return s && s->Save(error);
}

bool DbTableHandle::Close() {
    // A handle that is already dead has nothing left to close.
    const bool live = IsLive();
    // The liveness was taken before this call, so the result describes the handle as it was found.
    // The source is closed even when the handle is dead, and source_ itself is kept, so later
    // calls still go through Live().
    if (source_) source_->Close();
    return live;
}
