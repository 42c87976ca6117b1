// The handles of a connect and the diagnostics of a driver call (see
// odbchandles.h).
#include "databases/odbchandles.h"

#include <algorithm>

#include "databases/odbcvalues.h"

namespace tv::databases {

// Reads the records from number 1 until the driver has no more, at most 19 of them; a handle
// without diagnostics gives an empty list.
std::vector<OdbcError> Diagnostics(SQLSMALLINT type, SQLHANDLE handle) {
    std::vector<OdbcError> out;
    for (SQLSMALLINT i = 1; i < 20; ++i) {
        SQLWCHAR state[6] = {0};
        SQLINTEGER native = 0;
        SQLWCHAR message[1024] = {0};
        SQLSMALLINT length = 0;
        if (!SqlOk(SQLGetDiagRecW(type, handle, i, state, &native, message, 1023, &length))) break;
        OdbcError e;
        e.number = native;
        e.state = FromSqlText(state, 5);
        // The driver reports a message's full length even where it cut the text to fit, so the
        // clamp keeps the read inside the buffer.
        std::u16string text = FromSqlText(message, static_cast<size_t>(std::clamp<SQLSMALLINT>(length, 0, 1023)));
        // The driver names itself in the first leading brackets
        // ("[ma-3.1.18][10.11.6-MariaDB]..."); the others are dropped.
        size_t at = 0;
        // "[a][b]Text" gives source "a" and message "Text"; a bracket that never closes stays in
        // the message.
        while (at < text.size() && text[at] == u'[') {
            const size_t close = text.find(u']', at);
            if (close == std::u16string::npos) break;
            if (e.source.empty()) e.source = text.substr(at + 1, close - at - 1);
            at = close + 1;
        }
        e.message = text.substr(at);
        out.push_back(std::move(e));
    }
    return out;
}

DriverHandles::~DriverHandles() {
    // The order matters: ODBC frees a connection handle only once disconnected, and an environment
    // only once its connections are freed.
    if (dbc_) {
        SQLDisconnect(dbc_);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    }
    if (env_) SQLFreeHandle(SQL_HANDLE_ENV, env_);
}

void OdbcOutcome::Fail(SQLSMALLINT type, SQLHANDLE handle, SQLHDBC dbc) {
    failed = true;
    // Read before the attribute call below, which would replace the diagnostics when handle is dbc
    // itself.
    errors = Diagnostics(type, handle);
    if (dbc) {
        SQLUINTEGER flag = SQL_CD_FALSE;
        dead = SqlOk(SQLGetConnectAttr(dbc, SQL_ATTR_CONNECTION_DEAD, &flag, 0, nullptr)) && flag == SQL_CD_TRUE;
    }
}

}  // namespace tv::databases
