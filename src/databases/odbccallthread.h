// Calls to a database server that neither a hung server nor a cut network
// can hold for good.
//
// Every driver call of a connection (connecting, statements, reads) runs on
// a thread of the connection's own, its call thread, while the calling
// thread waits. The wait ends when the call ends, when the run of the
// waiting thread is stopped (Stop, tvrun --timeout) and the call has not
// ended shortly after, or when the option's time for it has passed. In the
// last two cases the call is given up: it goes on by itself on its thread,
// holding by value everything it uses (its session among it), until the
// driver ends it; the driver is told the same time limits (a little later,
// so that the program's own notice comes first), so that this happens
// soon. A connection whose call was given up takes a new session and a new
// call thread for its next call.
//
// No call thread shows a box, writes a run warning or touches a table: the
// calls collect the driver's diagnostics, and the waiting thread reports.
//
// Every driver call of a session runs on its call thread, the freeing of
// its handles and its disconnect among them (LetGo): a driver may keep a
// lock of the connection held by the thread that made a call (MariaDB's
// Connector/ODBC 3.1 does after a direct execution of a text of several
// statements that the server refused); a call of another thread on that
// connection would wait for it for good.
//
// Before the process ends (StopDatabases), FinishCallThreads ends every
// call thread: a call still inside the driver (one given up on a server
// that does not answer) has the sockets of its session shut down, which
// ends the driver's wait, and each thread is joined, so that no driver call
// is running while the libraries under the driver are torn down.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "databases/lazylibraries.h"
#include "databases/odbchandles.h"
#include "databases/odbclayer.h"

namespace tv::databases {

// Connects anew with the connection string (the login limit set on its
// handle): the handles of the connect, or null with the driver's
// diagnostics in *outcome.
std::shared_ptr<DriverHandles> ConnectHandles(const std::u16string& connectionString, int32_t loginSeconds,
                                              const ServerEndpoint& where, OdbcOutcome* outcome);

// Inside the work of a call: the call waits on the sockets of these
// handles (a statement, a read).
void CallUsesHandles(const DriverHandles& handles);

// How a wait for a call ended.
enum class CallEnd { Done, Stopped, TimedOut };

// The thread that carries out the calls of one connection, one at a time.
class OdbcCallThread {
public:
    // A new call thread; null when no thread can be made (the calls then
    // run on the calling thread, without a limit).
    static std::shared_ptr<OdbcCallThread> Start();
    // Runs work on the thread and waits for it, at most limitSeconds; a
    // stop of the calling thread's run ends the wait once the work has had
    // kStopGraceMs to end by itself. Done, or the call was given up.
    // overdue (optional) is asked once, on the waiting thread, when the
    // limit has passed: true when it ended on the server what the work
    // waits for (the work then ends by itself, and is waited for once more
    // as long), false to give the call up.
    CallEnd Call(std::function<void()> work, int32_t limitSeconds, const std::function<bool()>& overdue = {});
    // The same within limit; heedStop false: the run's stop not heeded (the
    // short clean-up that ends a session given up by a stop, before the run
    // ends).
    CallEnd Call(std::function<void()> work, std::chrono::milliseconds limit, bool heedStop,
                 const std::function<bool()>& overdue = {});
    // What calls of this thread used (a session, its prepared statements)
    // is dropped on this thread once the calls before it have ended; the
    // caller does not wait. sockets: the session's, which the end of the
    // process shuts down should dropping it wait on the server. Without the
    // thread (it has ended) it is dropped here.
    void LetGo(std::shared_ptr<void> held, std::vector<int> sockets = {});
    // The thread ends after the calls it still has to carry out.
    void Retire();

    struct Job;

private:
    friend bool FinishCallThreads(std::chrono::milliseconds bound);
    void Loop();
    // The call the thread is carrying out, or null.
    std::shared_ptr<Job> Running();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<Job>> jobs_;
    std::shared_ptr<Job> running_;
    bool retired_ = false;
    bool ended_ = false;  // the loop has returned
};

// Ends every call thread of the process and joins it, waiting at most
// bound in all: the calls still inside the driver have their sessions'
// sockets shut down first. False when a thread did not end in time (it is
// then left to itself). Calls made meanwhile run on the calling thread.
// The process's end (StopDatabases, and at exit) calls it.
bool FinishCallThreads(std::chrono::milliseconds bound);
// How long the end of the process waits for the call threads at most.
inline constexpr std::chrono::milliseconds kFinishCallsBound{5000};

// How long a call whose run was stopped may still take to end by itself:
// a statement on a live server ends in that time, a hung one is given up.
inline constexpr int32_t kStopGraceMs = 250;

// Inside the work of a call that sends several statements (the rows of a
// save): one statement has ended, so the time limit starts again for the
// next one (each statement has the whole limit, however many a call sends).
void CallMadeProgress();

// Inside the work of a call: true once the caller's run was stopped or the
// caller gave the call up. Elsewhere: the stop of the calling thread's run
// (NumberStopRequested).
bool CallStopRequested();

// The limits of the options DbConnectTimeout and DbQueryTimeout, in seconds.
int32_t ConnectLimitSeconds();
int32_t StatementLimitSeconds();

// Runs work on thread (or here, without one, where nothing is overdue).
CallEnd RunCall(const std::shared_ptr<OdbcCallThread>& thread, std::function<void()> work, int32_t limitSeconds,
                const std::function<bool()>& overdue = {});
// Runs work on thread within limit; the run's stop is not heeded.
CallEnd RunCallWithin(const std::shared_ptr<OdbcCallThread>& thread, std::function<void()> work,
                      std::chrono::milliseconds limit);

}  // namespace tv::databases
