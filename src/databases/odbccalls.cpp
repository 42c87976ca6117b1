// Calls to a database server on a call thread of their connection (see
// odbccalls.h).
#include "databases/odbccalls.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <system_error>
#include <thread>

#include "databases/odbcvalues.h"
#include "numbers/numberissues.h"
#include "settings/optionscontainer.h"

namespace tv::databases {

// Blocking driver calls run on a separate thread, so the caller can stop waiting when its run is
// stopped or the time limit passes. Call puts a Job in the thread's single slot, Loop takes it out
// and runs the work, and the job's mutex guards its done and givenUp marks and the stop flag
// pointer. Both sides share ownership of the job, so an abandoned call can still finish.
// ConnectSession and Diagnostics do the ODBC work itself, and RunCall works with or without a
// thread.
struct OdbcCallThread::Job {
    std::function<void()> work;
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    bool givenUp = false;
    // The stop flag of the caller's run while it waits; cleared when the
    // caller gives the call up (the flag may not outlive the caller's run).
    const std::atomic<bool>* callerStop = nullptr;
};

namespace {

// How often a waiting caller looks at its run's stop flag and the clock.
constexpr auto kWaitSlice = std::chrono::milliseconds(10);

thread_local OdbcCallThread::Job* t_currentJob = nullptr;

// t_numberStopFlag goes before g_numberStopFlag; the result may be null, which Call and
// CallStopRequested take as no flag to watch.
const std::atomic<bool>* CallerStopFlag() {
    return t_numberStopFlag ? t_numberStopFlag : g_numberStopFlag.load();
}

}  // namespace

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
        // A driver reports the full length of a message it had to cut, so the length is held to
        // what the buffer can contain.
        std::u16string text = FromSqlText(message, static_cast<size_t>(std::clamp<SQLSMALLINT>(length, 0, 1023)));
        // The driver names itself in the first leading brackets
        // ("[ma-3.1.18][10.11.6-MariaDB]..."); the others are dropped.
        size_t at = 0;
        // "[A][B]text" gives the source A and the message "text"; an unclosed bracket stays in the
        // message.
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

// ODBC wants this order: disconnect, free the connection, then free its environment.
OdbcSession::~OdbcSession() {
    if (dbc_) {
        SQLDisconnect(dbc_);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    }
    if (env_) SQLFreeHandle(SQL_HANDLE_ENV, env_);
}

void OdbcOutcome::Fail(SQLSMALLINT type, SQLHANDLE handle, SQLHDBC dbc) {
    failed = true;
    // The diagnostics are read first, since a further ODBC call on the same handle discards them.
    errors = Diagnostics(type, handle);
    if (dbc) {
        SQLUINTEGER flag = SQL_CD_FALSE;
        dead = SqlOk(SQLGetConnectAttr(dbc, SQL_ATTR_CONNECTION_DEAD, &flag, 0, nullptr)) && flag == SQL_CD_TRUE;
    }
}

std::shared_ptr<OdbcSession> ConnectSession(const std::u16string& connectionString, int32_t loginSeconds,
                                            OdbcOutcome* outcome) {
    SQLHENV env = SQL_NULL_HENV;
    if (!SqlOk(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) {
        outcome->failed = true;
        return nullptr;
    }
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLHDBC dbc = SQL_NULL_HDBC;
    if (!SqlOk(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc))) {
        outcome->Fail(SQL_HANDLE_ENV, env, nullptr);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
        return nullptr;
    }
    SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT,
                      reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(std::max(loginSeconds, 1))), 0);
    std::vector<SQLWCHAR> in = SqlText(connectionString);
    SQLWCHAR out[2048];
    SQLSMALLINT outLength = 0;
    if (!SqlOk(SQLDriverConnectW(dbc, nullptr, in.data(), SQL_NTS, out, 2048, &outLength, SQL_DRIVER_NOPROMPT))) {
        outcome->Fail(SQL_HANDLE_DBC, dbc, nullptr);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
        return nullptr;
    }
    return std::make_shared<OdbcSession>(env, dbc);
}

std::shared_ptr<OdbcCallThread> OdbcCallThread::Start() {
    auto thread = std::make_shared<OdbcCallThread>();
    try {
        // The thread holds its object: a call given up keeps both alive
        // until the driver ends it.
        std::thread([thread] { thread->Loop(); }).detach();
    } catch (const std::system_error&) {
        // A null result makes RunCall do the work on the caller's own thread.
        return nullptr;
    }
    return thread;
}

void OdbcCallThread::Loop() {
    for (;;) {
        std::shared_ptr<Job> job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return job_ != nullptr || retired_; });
            // A job already in the slot is run even after Retire; the thread ends once the slot is
            // empty.
            if (!job_) return;
            job = std::move(job_);
        }
        t_currentJob = job.get();
        try {
            job->work();
        } catch (...) {
            // The work reports through what it captured; a throw leaves
            // that as the work left it.
        }
        // What the call held (a session given up among it) goes here, on
        // this thread, before the caller learns that the call ended.
        job->work = nullptr;
        t_currentJob = nullptr;
        {
            std::lock_guard<std::mutex> lock(job->mutex);
            job->done = true;
        }
        job->ended.notify_all();
    }
}

void OdbcCallThread::Retire() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        retired_ = true;
    }
    wake_.notify_all();
}

// The work may outlive this call when it ends as Stopped or TimedOut, so it must own whatever it
// uses, and its results are complete only after Done. A limit below 1 is taken as 1 second.
CallEnd OdbcCallThread::Call(std::function<void()> work, int32_t limitSeconds) {
    auto job = std::make_shared<Job>();
    job->work = std::move(work);
    job->callerStop = CallerStopFlag();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        job_ = job;
    }
    wake_.notify_one();
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(std::max(limitSeconds, 1));
    std::optional<Clock::time_point> stopSeen;
    std::unique_lock<std::mutex> lock(job->mutex);
    for (;;) {
        if (job->done) return CallEnd::Done;
        job->ended.wait_for(lock, kWaitSlice);
        if (job->done) return CallEnd::Done;
        const Clock::time_point now = Clock::now();
        std::optional<CallEnd> end;
        if (job->callerStop && job->callerStop->load(std::memory_order_relaxed)) {
            // The first sight of the stop starts a grace period in which the work can see
            // CallStopRequested and end by itself; it is given up only after kStopGraceMs.
            if (!stopSeen) stopSeen = now;
            if (now - *stopSeen >= std::chrono::milliseconds(kStopGraceMs)) end = CallEnd::Stopped;
        }
        if (!end && now >= deadline) end = CallEnd::TimedOut;
        if (end) {
            // Set under the job's mutex, which CallStopRequested also holds while it reads the
            // flag, so the pointer is not followed after the caller has left.
            job->givenUp = true;
            job->callerStop = nullptr;
            return *end;
        }
    }
}

// Without a thread the limit does not apply and an exception from the work reaches the caller,
// whereas Loop swallows it.
CallEnd RunCall(const std::shared_ptr<OdbcCallThread>& thread, std::function<void()> work, int32_t limitSeconds) {
    if (thread) return thread->Call(std::move(work), limitSeconds);
    work();
    return CallEnd::Done;
}

// On a call thread the answer comes from the current job, so work left behind learns that nobody
// waits for it; other threads ask NumberStopRequested.
bool CallStopRequested() {
    if (OdbcCallThread::Job* job = t_currentJob) {
        std::lock_guard<std::mutex> lock(job->mutex);
        return job->givenUp || (job->callerStop && job->callerStop->load(std::memory_order_relaxed));
    }
    return NumberStopRequested();
}

int32_t ConnectLimitSeconds() { return std::max(AppOptions().DbConnectTimeout, 1); }
int32_t StatementLimitSeconds() { return std::max(AppOptions().DbQueryTimeout, 1); }

}  // namespace tv::databases
