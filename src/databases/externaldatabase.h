// The seam of the external database kinds: connection settings, a live
// connection and the facade that makes connections.
//
// Linked databases (ODBC data sources through unixODBC, spreadsheet files
// read as tables) are reached only through these interfaces. A build
// installs its implementation of ExternalDataBase at start-up; until one is
// installed every connection attempt answers that external databases are
// not available, and the manager and the table operations report failure
// for linked entries instead of touching anything.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "databases/dbtablehandle.h"

// Database kinds of linked databases.
namespace tv::databases {
inline constexpr int32_t kKindSqlServer = 1;
inline constexpr int32_t kKindAccess = 2;
inline constexpr int32_t kKindExcel = 3;  // spreadsheet files
inline constexpr int32_t kKindMySql = 4;
inline constexpr int32_t kKindCount = 11;
inline constexpr int32_t kDefaultPort = 3306;
}  // namespace tv::databases

// The description of one external database.
struct DbConnectionSettings {
    int32_t kind = tv::databases::kKindSqlServer;
    std::u16string login;
    std::u16string password;  // in clear, as connection strings use it
    std::u16string host;      // server name, or the path of a file or folder
    std::u16string database;  // database name, data-source name, or a path
    int32_t port = tv::databases::kDefaultPort;
    int32_t variantIndex = 0;
    int32_t variantCount = 0;
};

// One column of a table to create (createtabledb): the script's type code,
// the name and the modifiers.
struct DbColumnSpec {
    int32_t type = 0;
    std::string name;
    bool null = false;
    bool notNull = false;
    std::optional<std::u16string> defaultValue;
    bool autoIncrement = false;
    bool primaryKey = false;
    // The SQL type name the create-table dialog chose ("INT64", "DATE",
    // ...), or createtabledb's date and time; empty where the type code
    // applies. A layer that builds a CREATE TABLE statement prefers it to
    // the code.
    std::u16string typeName;
    // Digits of a second a date-time column keeps (createtabledb's
    // timeprec: 6, to the microsecond), where the server's type takes them.
    int32_t secondDigits = 0;
};

// One live connection of a linked database.
class DbConnection {
public:
    virtual ~DbConnection() = default;

    virtual bool Disconnect() = 0;
    // Loads the list of the database's tables (or a workbook's sheets) and
    // their data sizes in bytes.
    virtual bool RefreshTables(std::vector<std::u16string>* names, std::vector<int64_t>* sizes) = 0;
    // Row and column counts per table of the last RefreshTables, in its
    // order; empty when the kind reads them from each opened table instead.
    virtual std::vector<int64_t> RowCounts() const { return {}; }
    virtual std::vector<int64_t> ColumnCounts() const { return {}; }
    // Opens a table by name; null when it cannot be opened.
    virtual std::unique_ptr<DbTableSource> OpenTable(std::u16string_view name) = 0;
    virtual std::unique_ptr<DbTableSource> CreateTable(std::u16string_view name,
                                                       const std::vector<DbColumnSpec>& columns) = 0;
    virtual bool DropTable(std::u16string_view name) = 0;
    // Runs a table definition (CREATE TABLE of the columns, by their type
    // names where they have them) and keeps no table open.
    virtual bool RunTableDefinition(std::u16string_view name, const std::vector<DbColumnSpec>& columns) {
        auto table = CreateTable(name, columns);
        return table && table->Close();
    }
    // Runs a statement of a script.
    virtual bool Execute(std::u16string_view statement) = 0;
    // Writes what the connection keeps (a workbook) back to its source.
    virtual bool Save() = 0;
    // Nothing can be written to the source (an xlsx workbook): every change
    // and every save is refused, and there is never anything to save.
    virtual bool ReadOnly() const { return false; }
    // Why the last operation that failed with a reason of its own failed (a
    // workbook that could not be saved, a sheet that could not be read);
    // empty when there is none to give.
    virtual std::string LastError() const { return {}; }
    // After a Save that failed: one reason per change of its tables that
    // did not go in; empty when the save failed as a whole.
    virtual std::vector<std::string> SaveFailures() const { return {}; }
    // Adds a copy of an open table (its name, column names and rows) to the
    // database; false when the kind cannot take one.
    virtual bool CopyTable(DbTableHandle& table) {
        (void)table;
        return false;
    }
    // The names of the databases on the connection's server, in the
    // server's order; false when the kind has no server or the list cannot
    // be read.
    virtual bool ListServerDatabases(std::vector<std::u16string>* names) {
        (void)names;
        return false;
    }
};

// The facade of the external layer.
class ExternalDataBase {
public:
    virtual ~ExternalDataBase() = default;
    // A new connection with settings (open mode 1: for reading and writing);
    // null with a reason when it cannot be made.
    virtual std::unique_ptr<DbConnection> Connect(const DbConnectionSettings& settings, int32_t openMode,
                                                  std::string* error) = 0;
    // True when an installed driver serves the database kind (1 to 11).
    virtual bool HasDriverForKind(int32_t kind) {
        (void)kind;
        return false;
    }
};

namespace tv::databases {

// The external layer in use; null until a build installs one (not owned).
void SetExternalDataBase(ExternalDataBase* layer);
ExternalDataBase* GetExternalDataBase();

// Connects through the installed layer; without one, null with the reason
// that external databases are not available.
std::unique_ptr<DbConnection> ConnectExternal(const DbConnectionSettings& settings, int32_t openMode,
                                              std::string* error);
// Whether the installed layer has a driver for the kind; false without one.
bool HasDriverForKind(int32_t kind);

// True on the thread that closes what a run left open at the run's end
// (CloseRunDatabases): what a table still holds is dropped because the
// run ended, not because the script closed it.
bool RunEnding();
class RunEndingScope {
public:
    RunEndingScope();
    ~RunEndingScope();
    RunEndingScope(const RunEndingScope&) = delete;
    RunEndingScope& operator=(const RunEndingScope&) = delete;

private:
    bool was_;
};

}  // namespace tv::databases
