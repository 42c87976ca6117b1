// The driver's handles of one connect to a database server, where the
// connect leads, and what a driver call on them came to. (The session is
// the server's side of a connect: its number, its transaction.)
#pragma once

#include <string>
#include <vector>

#include "databases/lazylibraries.h"
#include "databases/odbclayer.h"

namespace tv::databases {

// The driver's diagnostics of a handle.
std::vector<OdbcError> Diagnostics(SQLSMALLINT type, SQLHANDLE handle);

// The handles of one connect: an environment and a connection handle of its
// own. The last owner (a connection, or a call given up) disconnects.
class DriverHandles {
public:
    DriverHandles(SQLHENV env, SQLHDBC dbc) : env_(env), dbc_(dbc) {}
    ~DriverHandles();
    DriverHandles(const DriverHandles&) = delete;
    DriverHandles& operator=(const DriverHandles&) = delete;
    SQLHDBC Dbc() const { return dbc_; }
    // The sockets the driver opened for the connect (descriptors), as
    // found when it connected.
    const std::vector<int>& Sockets() const { return sockets_; }
    void SetSockets(std::vector<int> fds) { sockets_ = std::move(fds); }

private:
    SQLHENV env_;
    SQLHDBC dbc_;
    std::vector<int> sockets_;
};

// Where a connect leads: the server's port, and whether the driver may
// reach it through a socket of this machine's file system instead (a host
// "localhost" or none). It tells the sockets a driver opens for a session
// from the process's other sockets.
struct ServerEndpoint {
    int32_t port = 0;
    bool local = false;
};

// What a call on the server came to.
struct OdbcOutcome {
    bool failed = false;
    bool dead = false;     // the driver says the session is gone
    bool stopped = false;  // the call saw a stop and ended early (no failure)
    std::vector<OdbcError> errors;
    // Keeps the diagnostics of a failed driver call (and whether the
    // connection handle dbc is dead).
    void Fail(SQLSMALLINT type, SQLHANDLE handle, SQLHDBC dbc);
};

}  // namespace tv::databases
