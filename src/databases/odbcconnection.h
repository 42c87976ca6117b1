// The ODBC connection behind a linked database as the rest of the program
// sees it (the table list, the copy statements, the tests); its
// implementation is OdbcConnectionImpl (odbcconnectionimpl.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "databases/dbvalue.h"
#include "databases/externaldatabase.h"
#include "databases/odbclayer.h"

namespace tv::databases {

// The ODBC connection behind a linked database; the extra operations the
// table list and the copy statements use.
class OdbcConnection : public DbConnection {
public:
    // The databases on the server (SHOW DATABASES for MySQL, the catalog
    // list elsewhere).
    virtual bool ListServerDatabases(std::vector<std::u16string>* names) = 0;
    virtual bool EmptyTable(std::u16string_view name) = 0;
    virtual bool DropDatabase(std::u16string_view name) = 0;
    virtual bool UseDatabase(std::u16string_view name) = 0;
    // Copies a table of column names and rows of values (no value: NULL)
    // into a new table of this database: CREATE TABLE, then one prepared
    // INSERT per row.
    virtual bool CopyTable(std::u16string_view name, const std::vector<DbColumnSpec>& columns,
                           const std::vector<std::vector<DbValue>>& rows) = 0;
    // Copies an open table of any kind (a table list adds an internal table
    // to a linked database this way): its name, column names and rows; a
    // column whose values share one kind gets that kind's column type,
    // others hold texts.
    using DbConnection::CopyTable;
    // The diagnostics of the last failing call.
    virtual const std::vector<OdbcError>& LastErrors() const = 0;
    // The identifier quote of the driver.
    virtual std::u16string IdentifierQuote() const = 0;
};

}  // namespace tv::databases
