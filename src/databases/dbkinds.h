// The eleven database kinds of linked databases: their names, the keywords
// that pick an installed ODBC driver, the connection-string templates of
// every variant, the driver search, and the words of table definitions.
//
// Everything here is pure text work except OdbcDriverList::Search, which
// asks the ODBC installer for the installed drivers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "databases/externaldatabase.h"

namespace tv::databases {

// Kind numbers 1..11; 0 for anything else.
bool IsExternalKind(int32_t kind);
// The kind's name in the interface's language (the kind list of the
// connection dialog; texts 13 to 23 of the section "dbconnect"), and as
// built in ("Microsoft SQL Server Database" ...); empty for no kind.
std::u16string KindDisplayName(int32_t kind);
std::u16string_view KindBuiltInName(int32_t kind);
// The port the kind's servers listen on unless told otherwise: 1433 SQL
// Server, 3306 MySQL, 1521 Oracle, 50000 IBM DB2, 5000 Sybase, 3050
// InterBase; 0 for kinds without a server of their own.
int32_t DefaultPortOfKind(int32_t kind);
// The kinds whose source is one file (Access, Excel): no login, no port.
bool IsFileKind(int32_t kind);
// The keyword for the driver search, and the one for the installed-driver test.
std::u16string KindDriverKeyword(int32_t kind);
std::u16string KindTestKeyword(int32_t kind);
// What the driver search of a kind looks for on this system, in order: the
// kind's keyword, then the name Debian's package registers the kind's
// driver under where that name lacks the keyword: "MariaDB" (odbc-mariadb,
// "[MariaDB Unicode]") for MySQL, "FreeTDS" (tdsodbc, "[FreeTDS]") for SQL
// Server and Sybase. Empty for no kind.
std::vector<std::u16string> KindDriverKeywords(int32_t kind);
std::vector<std::u16string> KindTestKeywords(int32_t kind);
// The number of connection variants the retry order reaches (0 for no kind).
int32_t KindVariantCount(int32_t kind);

// The connection string of the settings' variant with driver as the driver
// name; empty for a variant the kind does not have (and for Excel without a
// driver). Every value is quoted as ODBC requires: a value inside braces has
// "}" doubled, a bare or quoted value that holds ';', braces, quotes or
// leading/trailing blanks is put into braces, so no value can add an
// attribute.
std::u16string BuildConnectionString(const DbConnectionSettings& settings, std::u16string_view driver);
// True for the variants that need a Windows-only provider (OLE DB) or the
// integrated Windows login; they are built but cannot connect here.
bool IsWindowsOnlyVariant(int32_t kind, int32_t variant);

// The names of the installed ODBC drivers, in the installer's order
// (SQLGetInstalledDriversW).
std::vector<std::u16string> InstalledOdbcDrivers();
// The installed names that contain a keyword (case-sensitive): those of the
// first keyword in the installer's order, then those of the next, each
// name once.
std::vector<std::u16string> MatchingDrivers(const std::vector<std::u16string>& installed,
                                            const std::vector<std::u16string>& keywords);

// The installed drivers that match a keyword.
struct OdbcDriverList {
    std::u16string chosenName;
    std::vector<std::u16string> names;
    int32_t index = 0;

    // Fills names with every installed driver whose name contains keyword
    // (case-sensitive), in the installer's order; an index of -1 becomes the
    // last position; the chosen name is the one at the index.
    void Search(std::u16string_view keyword);
    // The same with several keywords (MatchingDrivers).
    void SearchAny(const std::vector<std::u16string>& keywords);
    // The same over a given list of installed names.
    void SearchIn(const std::vector<std::u16string>& installed, const std::vector<std::u16string>& keywords);
    // Searches with the kind's test keywords; true when a driver matched.
    bool HasDriverForKind(int32_t kind);
};

// The retry step: next variant, and past the last one the previous driver.
// True while the driver index stays in range.
bool NextVariant(DbConnectionSettings* settings, OdbcDriverList* drivers);
// Prepares a retry loop: 1 for a known kind (the last driver matching the
// kind's keywords is chosen, the variant count written, the variant index
// reset), else 0.
int32_t SelectDriver(DbConnectionSettings* settings, OdbcDriverList* drivers);

// The external column type of a createtabledb type code (bool 0 ... timeprec
// 14): numbers keep their code, float is double, longstring long text,
// datetime and timeprec date-time, every object kind text; 0 beyond 14.
int32_t ExternalTypeOfScriptCode(int32_t code);
// Column type word of an external column type code (0..12) for a kind;
// empty when the kind has none.
std::u16string ColumnTypeWord(int32_t kind, int32_t code);
// Column type word of a type name of the create-table dialog ("INT",
// "BOOL", "BYTE", "SHORT", "INT64", "UINT64", "DOUBLE", "TEXT", "DATE",
// "TIME", "DATETIME", "BINARY"; compared exactly) for a kind; empty for
// another name and for kinds without column types (InterBase, text files).
std::u16string CopyColumnTypeWord(int32_t kind, std::u16string_view typeName);
// Quotes a name as an identifier with the given quote character (the
// driver's; the character inside the name is doubled). A blank quote
// character means the driver quotes nothing: then only names of letters,
// digits and underscores are accepted and an empty result says "refused".
std::u16string QuoteIdentifier(std::u16string_view name, std::u16string_view quote);
// A text as an SQL string literal ('' doubled; backslashes doubled for MySQL,
// whose literals treat them as escapes); a number stays as it is.
std::u16string SqlLiteral(std::u16string_view value, int32_t kind);
// The CREATE TABLE statement of a column list; empty when the kind builds
// none or a name is refused.
std::u16string BuildCreateTable(int32_t kind, std::u16string_view quote, std::u16string_view table,
                                const std::vector<DbColumnSpec>& columns);

}  // namespace tv::databases
