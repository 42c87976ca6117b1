// StreamData: the table operations of one registered database, dispatched
// on its kind (internal tables here, linked ones through the connection).
#include "databases/databasemanager.h"
#include "databases/dberrors.h"
#include "databases/dbkinds.h"
#include "databases/dbnames.h"
#include "databases/dbtablehandle.h"
#include "platform/codepage.h"

using tv::databases::DbReason;
using tv::databases::DbReasonText;

// Turns table requests into calls on either the internal database object or the connection, and
// wraps an opened or created table in a DbTableHandle whose source matches the kind. A request
// whose backing object is not set, or whose kind is neither of the two, ends in null, false or
// zero. Save is the one operation here that tries to open the database first; the others work only
// on what is already open. The error text is optional, and some failures leave it untouched, so
// the return value decides. Destruction disconnects a connection that is still held.
StreamData::~StreamData() {
    if (connection) connection->Disconnect();
}

namespace {

// Returns false so that a bool method can fail in one statement. A null error pointer is accepted
// and the reason is then dropped. CreateTable returns a pointer, so it calls this only to store
// the text.
bool Fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

}  // namespace

// Checks only that the backing object exists. For a kind other than internal the connection
// decides, whatever state that connection is in.
bool StreamData::IsOpen() const { return kind == KindInternal ? database != nullptr : connection != nullptr; }

std::unique_ptr<DbTableHandle> StreamData::OpenTable(std::string_view tableName, std::string* error) {
    if (kind == KindInternal) {
        if (!database) return nullptr;
        auto table = database->FindTable(tableName);
        // An internal table that is not found gives null without a text, while the linked branch
        // below reports the connection's last error.
        if (!table) return nullptr;
        return std::make_unique<DbTableHandle>(kind, std::make_unique<InternalTableSource>(table));
    }
    if (kind == KindLinked && connection) {
        auto source = connection->OpenTable(tv::platform::ToWide(tableName));
        if (!source) {
            if (error) *error = connection->LastError();
            return nullptr;
        }
        return std::make_unique<DbTableHandle>(kind, std::move(source));
    }
    return nullptr;
}

std::unique_ptr<DbTableHandle> StreamData::CreateTable(std::string_view tableName,
                                                       const std::vector<DbColumnSpec>& columns, std::string* error) {
    if (columns.empty()) return nullptr;
    if (kind == KindInternal) {
        // The column limit holds for internal tables only; a linked database gets the list at
        // whatever length it has.
        if (!database || columns.size() > tv::databases::kMaxColumnCount) return nullptr;
        // Tables are found by name: a second table of a name could never
        // be opened.
        if (database->FindTable(tableName)) {
            Fail(error, DbReasonText(DbReason::TableExistsIn, {name}));
            return nullptr;
        }
        // A count of zero also occurs after the last table was deleted, so this step can run more
        // than once for a database. It comes before the table is added, so a failure here leaves
        // the table list as it was.
        if (database->GetTableCount() == 0 && manager_) {
            // The first table: the database's file is made when it is missing.
            if (!database->CreateFile(tv::databases::FileStemOf(name), manager_->Folder(), error)) return nullptr;
        }
        // Saving a table writes its database to the entry's own file.
        if (database->Path().empty() && manager_) database->SetPath(manager_->TableFilePath(name));
        DataStructure fresh;
        fresh.SetName(tableName);
        fresh.SetColumnCount(static_cast<uint32_t>(columns.size()));
        // The column count is set above before the names, since names are set by index. Only the
        // names are used for an internal table; the type in each column spec is not read in this
        // branch.
        for (size_t i = 0; i < columns.size(); ++i) fresh.SetColumnName(static_cast<uint32_t>(i), columns[i].name);
        auto added = database->AddTable(&fresh);
        if (!added) return nullptr;
        return std::make_unique<DbTableHandle>(kind, std::make_unique<InternalTableSource>(added));
    }
    if (kind == KindLinked && connection) {
        // The script's column codes become the external layer's types.
        std::vector<DbColumnSpec> external = columns;
        // The codes are changed in a copy, because the caller's list is const and keeps its script
        // codes.
        for (auto& column : external) column.type = tv::databases::ExternalTypeOfScriptCode(column.type);
        auto source = connection->CreateTable(tv::platform::ToWide(tableName), external);
        if (!source) {
            if (error) *error = connection->LastError();
            return nullptr;
        }
        return std::make_unique<DbTableHandle>(kind, std::move(source));
    }
    return nullptr;
}

bool StreamData::DeleteTable(std::string_view tableName, std::string* error) {
    if (kind == KindInternal) {
        if (!database) return false;
        const int64_t index = database->FindTableIndex(tableName);
        // The index must be tested before the cast below: -1 as uint32_t would become 4294967295.
        if (index < 0) return Fail(error, DbReasonText(DbReason::NoTableOfName));
        return database->RemoveTable(static_cast<uint32_t>(index));
    }
    if (kind == KindLinked && connection) {
        if (connection->DropTable(tv::platform::ToWide(tableName))) return true;
        return Fail(error, connection->LastError());
    }
    return false;
}

int64_t StreamData::GetTableCount() {
    if (kind == KindInternal) return database ? database->GetTableCount() : 0;
    if (kind == KindLinked && connection) {
        std::vector<std::u16string> names;
        std::vector<int64_t> sizes;
        // The names are fetched anew on each call just to be counted. A failed refresh gives 0,
        // the same as a database with no tables.
        return connection->RefreshTables(&names, &sizes) ? static_cast<int64_t>(names.size()) : 0;
    }
    return 0;
}

int64_t StreamData::GetDataSize() {
    if (kind == KindInternal) return database ? database->GetDataSize() : 0;
    if (kind == KindLinked && connection) {
        std::vector<std::u16string> names;
        std::vector<int64_t> sizes;
        if (!connection->RefreshTables(&names, &sizes)) return 0;
        int64_t total = 0;
        // Two tables of 100 and 250 give 350. The refresh is tested first, so a failed one returns
        // 0 and not a partial sum.
        for (int64_t s : sizes) total += s;
        return total;
    }
    return 0;
}

bool StreamData::AddTable(DbTableHandle& table) {
    // A linked database takes a copy through its connection (a spreadsheet:
    // a new sheet).
    if (kind == KindLinked) return connection && table.IsLive() && connection->CopyTable(table);
    if (kind != KindInternal || !database || table.Kind() != KindInternal) return false;
    // The cast gives null when the handle has a source of another class; the null then passes
    // through t and makes the method return false.
    auto* source = dynamic_cast<InternalTableSource*>(table.Source());
    auto t = source ? source->Table() : nullptr;
    // As for a new table: no second table of one name.
    return t && !database->FindTable(t->Name()) && database->AddTable(t.get()) != nullptr;
}

bool StreamData::RunTableDefinition(std::u16string_view tableName, const std::vector<DbColumnSpec>& columns,
                                    std::string* error) {
    if (kind != KindLinked || !connection || tableName.empty() || columns.empty()) return false;
    // The name is already wide and the column types go on as given, unlike CreateTable, which
    // converts both.
    if (connection->RunTableDefinition(tableName, columns)) return true;
    return Fail(error, connection->LastError());
}

bool StreamData::Save(std::string* error) {
    if (kind != KindInternal && kind != KindLinked) return false;
    if (!IsOpen()) {
        // OpenDatabase takes a shared pointer to this entry. The lock gives null when no
        // shared_ptr owns the object, and Save then fails rather than pass on an empty pointer.
        std::shared_ptr<StreamData> self = weak_from_this().lock();
        if (!manager_ || !self || !manager_->OpenDatabase(self, error)) return false;
    }
    if (kind == KindInternal) {
        // A path that is already set is kept; only an empty one is derived from the entry's name.
        if (database->Path().empty())
            database->SetPath(manager_ ? manager_->TableFilePath(name) : std::filesystem::path());
        return database->Save(std::nullopt, error);
    }
    if (connection->Save()) return true;
    // The connection may have no text for the failure; a general reason then stands in, so the
    // caller's error is not left blank.
    const std::string why = connection->LastError();
    return Fail(error, why.empty() ? DbReasonText(DbReason::LinkedNotSaved) : why);
}
