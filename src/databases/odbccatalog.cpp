// The catalog of a linked database's connection: the tables and their
// sizes, the server's databases, table definitions, and copies of tables of
// any kind into the server (see odbcconnectionimpl.h).
#include <algorithm>

#include "databases/dbkinds.h"
#include "databases/dbtablehandle.h"
#include "databases/datastructure.h"
#include "databases/odbctable.h"
#include "platform/codepage.h"

namespace tv::databases::odbc {

namespace {

// database: the table's (empty: the session's current one).
int64_t TableBytesOn(SQLHDBC dbc, bool mysql, const std::u16string& database, const std::u16string& table,
                     int64_t* columns) {
    // For MySQL one query brings both size and column count. Any other kind leaves the size 0 and
    // only counts columns, and only if the caller asked for them. A failed step shows as 0 bytes,
    // not as an error.
    int64_t bytes = 0;
    if (mysql) {
        // The order of the bound texts follows the question marks of the query: the table name
        // first, then the database. Without a database the query uses DATABASE() and has one mark,
        // so a second entry here would have no place.
        std::vector<OdbcBound> b(1);
        b[0].text = SqlText(table);
        if (!database.empty()) {
            b.emplace_back();
            b[1].text = SqlText(database);
        }
        Statement st(dbc);
        std::vector<SQLWCHAR> q = SqlText(
            std::u16string(u"SELECT DATA_LENGTH + INDEX_LENGTH, (SELECT COUNT(*) FROM information_schema.COLUMNS c WHERE "
                           u"c.TABLE_SCHEMA = t.TABLE_SCHEMA AND c.TABLE_NAME = t.TABLE_NAME) FROM "
                           u"information_schema.TABLES t WHERE t.TABLE_NAME = ? AND t.TABLE_SCHEMA = ") +
            (database.empty() ? u"DATABASE()" : u"?"));
        // Each step runs only if the one before it succeeded, and a table the server does not list
        // yields no row. In all these cases bytes stays 0 and *columns keeps what the caller put
        // there.
        if (st.Valid() && SqlOk(SQLPrepareW(st.Handle(), q.data(), SQL_NTS)) && BindParameters(st.Handle(), b) &&
            SqlOk(SQLExecute(st.Handle())) && SqlOk(SQLFetch(st.Handle()))) {
            SQLBIGINT v = 0;
            SQLLEN ind = 0;
            // The sum is NULL where the server keeps no sizes, as for a view, so the indicator is
            // checked before v is used. Column 1 is read before column 2 because many drivers
            // allow SQLGetData only in ascending order.
            if (SqlOk(SQLGetData(st.Handle(), 1, SQL_C_SBIGINT, &v, 0, &ind)) && ind != SQL_NULL_DATA) bytes = v;
            if (SqlOk(SQLGetData(st.Handle(), 2, SQL_C_SBIGINT, &v, 0, &ind)) && ind != SQL_NULL_DATA && columns)
                *columns = v;
        }
    } else if (columns) {
        // The catalog function lists the columns of kinds without a
        // statistics statement.
        *columns = 0;
        // The result has one row per column, so counting the fetches gives the number without
        // reading any data.
        Statement cs(dbc);
        std::vector<SQLWCHAR> tn = SqlText(table);
        if (cs.Valid() && SqlOk(SQLColumnsW(cs.Handle(), nullptr, 0, nullptr, 0, tn.data(), SQL_NTS, nullptr, 0)))
            while (SqlOk(SQLFetch(cs.Handle()))) ++*columns;
    }
    return bytes;
}

// An exact row count (the catalog's is an estimate); 0 when it cannot
// be read.
int64_t CountRowsOn(SQLHDBC dbc, const std::u16string& quotedTable) {
    // An empty text would leave the statement without a table after FROM, so nothing is sent for
    // it.
    if (quotedTable.empty()) return 0;
    Statement st(dbc);
    std::vector<SQLWCHAR> q = SqlText(u"SELECT COUNT(*) FROM " + quotedTable);
    if (st.Valid() && SqlOk(SQLExecDirectW(st.Handle(), q.data(), SQL_NTS)) && SqlOk(SQLFetch(st.Handle()))) {
        SQLBIGINT v = 0;
        SQLLEN ind = 0;
        if (SqlOk(SQLGetData(st.Handle(), 1, SQL_C_SBIGINT, &v, 0, &ind)) && ind != SQL_NULL_DATA) return v;
    }
    return 0;
}

}  // namespace

bool OdbcConnectionImpl::RefreshTables(std::vector<std::u16string>* names, std::vector<int64_t>* sizes) {
    // The work captures this state by shared pointer and nothing of the object or of this frame. A
    // call that is given up goes on running on its thread after the method has returned, and must
    // still find its data alive.
    struct State {
        bool mysql = false;
        std::u16string quote;
        std::vector<std::u16string> names;
        std::vector<int64_t> bytes, rows, columns;
    };
    auto state = std::make_shared<State>();
    state->mysql = kind_ == kKindMySql;
    state->quote = quote_;
    const bool ok = OnServer(
        [state](SQLHDBC dbc, OdbcOutcome& out) {
            {
                // The inner block frees this statement before the loop below sends its own. Some
                // drivers refuse a second statement on a connection while the result of the first
                // is still open.
                Statement st(dbc);
                if (!st.Valid()) return out.Fail(SQL_HANDLE_DBC, dbc, dbc);
                SQLWCHAR type[] = {u'T', u'A', u'B', u'L', u'E', 0};
                // The tables of the connection's own database only.
                SQLWCHAR catalog[512] = {0};
                SQLINTEGER catalogLength = 0;
                // Sizes are in bytes here, and one SQLWCHAR is held back so that the text stays
                // terminated: with 2-byte units, 1024 - 2 = 1022. If the catalog is unknown or
                // empty, SQLTablesW gets null and does not filter by catalog.
                const bool hasCatalog = SqlOk(SQLGetConnectAttrW(dbc, SQL_ATTR_CURRENT_CATALOG, catalog,
                                                                 sizeof catalog - sizeof(SQLWCHAR), &catalogLength)) &&
                                        catalogLength > 0;
                if (!SqlOk(SQLTablesW(st.Handle(), hasCatalog ? catalog : nullptr, hasCatalog ? SQL_NTS : 0,
                                      nullptr, 0, nullptr, 0, type, SQL_NTS)))
                    return out.Fail(SQL_HANDLE_STMT, st.Handle(), dbc);
                while (SqlOk(SQLFetch(st.Handle()))) {
                    SQLWCHAR name[512] = {0};
                    SQLLEN length = 0;
                    // Column 3 of the SQLTables result is the table name, and length counts bytes.
                    // With 2-byte units a length of 12 gives 6 characters. For a name cut to fit,
                    // length can be that of the whole name, say 1200, so 600 is limited to the 511
                    // the buffer holds.
                    if (SqlOk(SQLGetData(st.Handle(), 3, SQL_C_WCHAR, name, sizeof name, &length)) && length > 0)
                        state->names.push_back(
                            FromSqlText(name, std::min<size_t>(static_cast<size_t>(length) / sizeof(SQLWCHAR), 511)));
                }
            }
            // Every name adds exactly one entry to bytes, columns and rows, so the same index
            // means the same table in all four lists. A table whose figures cannot be read gets
            // zeros and does not make the refresh fail.
            for (const auto& table : state->names) {
                int64_t columns = 0;
                state->bytes.push_back(TableBytesOn(dbc, state->mysql, {}, table, &columns));
                state->columns.push_back(columns);
                state->rows.push_back(CountRowsOn(dbc, QuoteIdentifier(table, state->quote)));
            }
        },
        Report::Reading);
    // On failure the counts of the last successful refresh and the caller's lists stay as they
    // were, even if the work had already collected part of the names.
    if (!ok) return false;
    rowCounts_ = state->rows;
    columnCounts_ = state->columns;
    if (names) *names = state->names;
    if (sizes) *sizes = state->bytes;
    return true;
}

int64_t OdbcConnectionImpl::TableBytes(const std::u16string& database, const std::u16string& table, int64_t* columns) {
    struct State {
        bool mysql = false;
        std::u16string database, table;
        int64_t bytes = 0, columns = 0;
    };
    auto state = std::make_shared<State>();
    state->mysql = kind_ == kKindMySql;
    state->database = database;
    state->table = table;
    // A failed call returns 0 and leaves *columns untouched, so a caller that needs to tell the
    // cases apart must set it beforehand.
    if (!OnServer([state](SQLHDBC dbc, OdbcOutcome&) {
            state->bytes = TableBytesOn(dbc, state->mysql, state->database, state->table, &state->columns);
        },
                  Report::Quiet))
        return 0;
    if (columns) *columns = state->columns;
    return state->bytes;
}

std::unique_ptr<DbTableSource> OdbcConnectionImpl::OpenTable(std::u16string_view name) {
    // The quoted form serves only as a test here; the table object receives the plain name.
    if (Quote(name).empty()) {
        lastError_ = DbReasonText(DbReason::NameNotQuotable);
        return nullptr;
    }
    // The table stays the one of the database used now, whatever USE says
    // later.
    auto table = std::make_unique<OdbcTable>(this, std::u16string(name), database_);
    if (!table->Load()) {
        // A reason that is already set is kept, and the driver's diagnostics are used only when
        // there is none.
        if (lastError_.empty() && !errors_.empty()) lastError_ = FormatOdbcErrors(errors_);
        return nullptr;
    }
    // Only a loaded table is entered. The list holds a plain pointer while the caller owns the
    // object, so an entry must not be used once its table is destroyed.
    tables_.push_back(table.get());
    return table;
}

std::unique_ptr<DbTableSource> OdbcConnectionImpl::CreateTable(std::u16string_view name,
                                           const std::vector<DbColumnSpec>& columns) {
    if (!MakeTable(name, columns)) return nullptr;
    return OpenTable(name);
}

// These statements commit the session's transaction by themselves; whether
// one is open afterwards is the server's to say.
bool OdbcConnectionImpl::DropTable(std::u16string_view name) {
    const std::u16string q = Quote(name);
    // The built-in names the table in its own warning: the boxes only.
    return !q.empty() && Committing(u"DROP TABLE " + q, Report::StatementBoxes);
}
bool OdbcConnectionImpl::EmptyNamed(const std::u16string& table, Report how) {
    // The name goes into the statement as it stands, so the caller has to pass it already quoted.
    return !table.empty() && Committing(u"TRUNCATE TABLE " + table, how);
}
bool OdbcConnectionImpl::DropDatabase(std::u16string_view name) {
    const std::u16string q = Quote(name);
    return !q.empty() && Committing(u"DROP DATABASE " + q, Report::Statement);
}
bool OdbcConnectionImpl::Committing(const std::u16string& sql, Report how) {
    // After success the session's state is asked for with ImplicitCommit, after a refusal with
    // Read. Following a failure with the session lost or the call cut, nothing is asked. The
    // result is that of the statement alone.
    const bool ok = Run(sql, {}, nullptr, how, false, TxnWord::ImplicitCommit);
    // Refused too, the statement may have committed before it ran.
    if (ok || (!Lost() && !LastCallCut())) AskSessionState(ok ? TxnWord::ImplicitCommit : TxnWord::Read);
    return ok;
}
bool OdbcConnectionImpl::UseDatabase(std::u16string_view name) {
    const std::u16string q = Quote(name);
    // database_ changes only once the server has accepted the USE, because OpenTable hands it to
    // each new table as the database it belongs to.
    if (q.empty() || !Run(u"USE " + q)) return false;
    database_ = name;
    return true;
}

bool OdbcConnectionImpl::ListServerDatabases(std::vector<std::u16string>* names) {
    struct State {
        bool mysql = false;
        std::vector<std::u16string> names;
    };
    auto state = std::make_shared<State>();
    state->mysql = kind_ == kKindMySql;
    const bool ok = OnServer(
        [state](SQLHDBC dbc, OdbcOutcome& out) {
            Statement st(dbc);
            if (!st.Valid()) return out.Fail(SQL_HANDLE_DBC, dbc, dbc);
            SQLRETURN r;
            SQLWCHAR all[] = {u'%', 0};
            SQLWCHAR empty[] = {0};
            if (state->mysql) {
                std::vector<SQLWCHAR> q = SqlText(u"SHOW DATABASES");
                r = SQLExecDirectW(st.Handle(), q.data(), SQL_NTS);
            } else {
                // A catalog of "%" with empty, not null, schema and table names is ODBC's special
                // form for listing the catalogs. Their names come in column 1, as with SHOW
                // DATABASES, so one loop reads both results.
                r = SQLTablesW(st.Handle(), all, SQL_NTS, empty, 0, empty, 0, empty, 0);
            }
            if (!SqlOk(r)) return out.Fail(SQL_HANDLE_STMT, st.Handle(), dbc);
            while (SqlOk(SQLFetch(st.Handle()))) {
                SQLWCHAR name[512] = {0};
                SQLLEN length = 0;
                if (SqlOk(SQLGetData(st.Handle(), 1, SQL_C_WCHAR, name, sizeof name, &length)) && length > 0)
                    state->names.push_back(
                        FromSqlText(name, std::min<size_t>(static_cast<size_t>(length) / sizeof(SQLWCHAR), 511)));
            }
        },
        Report::Reading);
    // The caller's list is replaced only after success; names must not be null.
    if (!ok) return false;
    *names = std::move(state->names);
    return true;
}

bool OdbcConnectionImpl::MakeTable(std::u16string_view name, const std::vector<DbColumnSpec>& columns) {
    const std::u16string sql = BuildCreateTable(kind_, quote_, name, columns);
    if (sql.empty()) {
        // No statement was sent, so diagnostics left from an earlier call are cleared and cannot
        // be taken for the cause.
        errors_.clear();
        lastError_ = DbReasonText(DbReason::TableNotDefinable);
        return false;
    }
    struct State {
        std::vector<SQLWCHAR> sql;
        bool mysql = false;
        bool existed = false;
    };
    auto state = std::make_shared<State>();
    state->sql = SqlText(sql);
    state->mysql = kind_ == kKindMySql;
    const bool ok = OnServer(
        [state](SQLHDBC dbc, OdbcOutcome& out) {
            // The warnings must be read in the same call, straight after the CREATE, since the
            // next ordinary statement on the session replaces them. If they cannot be read,
            // existed stays false and the table counts as new.
            if (!ExecuteOn(dbc, state->sql, out) || !state->mysql) return;
            Statement warnings(dbc);
            std::vector<SQLWCHAR> q = SqlText(u"SHOW WARNINGS");
            if (!warnings.Valid() || !SqlOk(SQLExecDirectW(warnings.Handle(), q.data(), SQL_NTS))) return;
            while (SqlOk(SQLFetch(warnings.Handle()))) {
                SQLBIGINT code = 0;
                SQLLEN ind = 0;
                // Column 2 of SHOW WARNINGS is the code; 1050 is MySQL's code for a table that
                // already exists.
                if (SqlOk(SQLGetData(warnings.Handle(), 2, SQL_C_SBIGINT, &code, 0, &ind)) && code == 1050)
                    state->existed = true;
            }
        },
        Report::StatementBoxes, TxnWord::ImplicitCommit);
    if (!ok) {
        if (lastError_.empty() && !errors_.empty()) lastError_ = FormatOdbcErrors(errors_);
        // Refused too, the statement may have committed before it ran.
        if (!Lost() && !LastCallCut()) AskSessionState(TxnWord::Read);
        return false;
    }
    // This comes before the look at existed because the statement ran, with its effect on the
    // transaction, even when the table was already there.
    AskSessionState(TxnWord::ImplicitCommit);
    // An existing table counts as a failure, which also keeps CopyTable from adding its rows to
    // it.
    if (state->existed) {
        lastError_ = DbReasonText(DbReason::TableExists);
        return false;
    }
    return true;
}

bool OdbcConnectionImpl::CopyTable(std::u16string_view name, const std::vector<DbColumnSpec>& columns,
                                   const std::vector<std::vector<DbValue>>& rows) {
    if (!MakeTable(name, columns)) return false;
    auto table = OpenTable(name);
    if (!table) return false;
    // Cells without a value are not written, and values beyond the column list are ignored: a row
    // of 3 values for 2 columns writes 2. A failed write returns before Save is reached.
    for (const auto& row : rows) {
        table->AddRow();
        for (size_t c = 0; c < row.size() && c < columns.size(); ++c)
            if (HasValue(row[c]) && !table->WriteValue(static_cast<uint32_t>(c), row[c])) return false;
    }
    return table->Save(nullptr);
}

bool OdbcConnectionImpl::CopyTable(DbTableHandle& handle) {
    DbTableSource* source = handle.IsLive() ? handle.Source() : nullptr;
    if (!source) return false;
    std::u16string name;
    if (auto* internal = dynamic_cast<InternalTableSource*>(source)) {
        if (auto t = internal->Table()) name = tv::platform::ToWide(t->Name());
    } else if (auto* item = dynamic_cast<DBTableItem*>(source)) {
        name = item->TableName();
    }
    const int64_t columnCount = source->GetColumnCount();
    // A source of neither kind above leaves the name empty and ends here, before its rows are
    // read.
    if (name.empty() || columnCount <= 0) return false;
    std::vector<DbColumnSpec> columns(static_cast<size_t>(columnCount));
    for (uint32_t c = 0; c < columns.size(); ++c) {
        columns[c].name = source->GetColumnName(c);
        // The number counts from 1, so an unnamed first column becomes "column1".
        if (columns[c].name.empty()) columns[c].name = "column" + std::to_string(c + 1);
    }
    // Every row's values; a column whose values all have one type gets the
    // type of that kind, any other column keeps texts.
    std::vector<std::vector<DbValue>> rows;
    // TypeNone means that no value has been seen yet. Int, empty, Int leaves a column at Int,
    // while Int followed by Double marks it mixed.
    std::vector<int32_t> typeOf(columns.size(), TypeNone);
    std::vector<bool> mixed(columns.size(), false);
    if (source->MoveFirst()) {
        while (!source->IsEnd()) {
            std::vector<DbValue> row(columns.size());
            for (uint32_t c = 0; c < columns.size(); ++c) {
                row[c] = source->ReadValue(c);
                if (!HasValue(row[c])) continue;
                // Long and ordinary strings count as one type, so a column holding both is not
                // marked mixed.
                const int32_t t = TypeOf(row[c]) == TypeLongString ? int32_t{TypeString} : TypeOf(row[c]);
                if (typeOf[c] == TypeNone)
                    typeOf[c] = t;
                else if (typeOf[c] != t)
                    mixed[c] = true;
            }
            rows.push_back(std::move(row));
            // A failed step ends the walk; otherwise a source that cannot advance would be read at
            // the same row forever.
            if (!source->MoveNext()) break;
        }
    }
    for (size_t c = 0; c < columns.size(); ++c) {
        const int32_t t = typeOf[c];
        // A column without any value still has TypeNone, which is not in this list, so it is
        // created as text.
        const bool simple = !mixed[c] && (t == TypeBool || t == TypeByte || t == TypeShort || t == TypeInt ||
                                          t == TypeInt64 || t == TypeDouble || t == TypeDateTime);
        columns[c].type = ExternalTypeOfScriptCode(simple ? t : int32_t{TypeString});
        if (!simple) {
            // Values of other kinds are written as their texts.
            for (auto& row : rows) {
                if (!HasValue(row[c])) continue;
                // The first form that applies is taken: a bool's yes/no text, then WrittenText if
                // it yields one, then FieldText. Empty cells are skipped above and so stay empty
                // instead of becoming texts.
                if (const bool* flag = std::get_if<bool>(&row[c]))
                    row[c] = YesNoText(*flag);
                else if (auto text = WrittenText(row[c]))
                    row[c] = std::move(*text);
                else
                    row[c] = FieldText(row[c]);
            }
        }
    }
    return CopyTable(name, columns, rows);
}

}  // namespace tv::databases::odbc
