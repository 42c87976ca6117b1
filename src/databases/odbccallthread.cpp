// Calls to a database server on a call thread of their connection (see
// odbccallthread.h).
#include "databases/odbccallthread.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <system_error>
#include <thread>

#include "databases/odbcvalues.h"
#include "numbers/numberissues.h"
#include "platform/sockets.h"
#include "settings/optionscontainer.h"

namespace tv::databases {

struct OdbcCallThread::Job {
    std::function<void()> work;
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    bool givenUp = false;
    // The stop flag of the caller's run while it waits; cleared when the
    // caller gives the call up (the flag may not outlive the caller's run).
    const std::atomic<bool>* callerStop = nullptr;
    // The sockets the call waits on: its session's, or, while it connects,
    // those that were open before it began and where it leads.
    std::vector<int> sockets;
    bool connecting = false;
    std::vector<uint64_t> before;
    ServerEndpoint where;
    // When the work last ended a statement (CallMadeProgress): the time
    // limit counts from there.
    std::atomic<std::chrono::steady_clock::rep> progress{0};
};

namespace {

// The call threads of the process, each joined once it ended (reaped when
// the next one starts) or when the process ends (FinishCallThreads).
struct CallThreadEntry {
    std::shared_ptr<OdbcCallThread> object;
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> ended;
};

struct CallThreadRegistry {
    std::mutex mutex;
    std::condition_variable ended;  // a thread's loop returned
    std::vector<CallThreadEntry> threads;
    bool finished = false;  // the threads are being ended: no new one meanwhile
};

CallThreadRegistry& Registry() {
    // Never destroyed: threads left to themselves may still end after the
    // process's static objects are gone.
    static CallThreadRegistry* registry = new CallThreadRegistry();
    return *registry;
}

// The sockets that a connect opened: made since it began (not among the
// inodes of before), leading to the server's port or, for a local server,
// to a socket file of this machine. While connecting (settled false) a TCP
// socket whose connect is still under way counts too: it leads nowhere yet.
std::vector<int> SocketsOpenedSince(const std::vector<uint64_t>& before, const ServerEndpoint& where, bool settled) {
    std::vector<int> out;
    for (const auto& s : tv::platform::StreamSockets()) {
        if (std::find(before.begin(), before.end(), s.inode) != before.end()) continue;
        const bool toPort = !s.local && s.connected && where.port > 0 && s.peerPort == where.port;
        const bool toFile = s.local && s.connected && where.local && !s.peerPath.empty();
        const bool underWay = !settled && !s.local && !s.connected;
        if (toPort || toFile || underWay) out.push_back(s.fd);
    }
    return out;
}

// How often a waiting caller looks at its run's stop flag and the clock.
constexpr auto kWaitSlice = std::chrono::milliseconds(10);

thread_local OdbcCallThread::Job* t_currentJob = nullptr;

const std::atomic<bool>* CallerStopFlag() {
    return t_numberStopFlag ? t_numberStopFlag : g_numberStopFlag.load();
}

}  // namespace

std::shared_ptr<DriverHandles> ConnectHandles(const std::u16string& connectionString, int32_t loginSeconds,
                                              const ServerEndpoint& where, OdbcOutcome* outcome) {
    // The sockets open before the driver connects: what it opens is told
    // from them (on a call thread only: the end of the process may have to
    // cut a connect that waits for a server).
    OdbcCallThread::Job* job = t_currentJob;
    std::vector<uint64_t> before;
    if (job) {
        for (const auto& socket : tv::platform::StreamSockets()) before.push_back(socket.inode);
        std::lock_guard<std::mutex> lock(job->mutex);
        job->before = before;
        job->where = where;
        job->connecting = true;
    }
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
    const bool connected =
        SqlOk(SQLDriverConnectW(dbc, nullptr, in.data(), SQL_NTS, out, 2048, &outLength, SQL_DRIVER_NOPROMPT));
    std::vector<int> sockets;
    if (job && connected) sockets = SocketsOpenedSince(before, where, true);
    if (job) {
        std::lock_guard<std::mutex> lock(job->mutex);
        job->connecting = false;
        job->sockets = sockets;
    }
    if (!connected) {
        outcome->Fail(SQL_HANDLE_DBC, dbc, nullptr);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
        return nullptr;
    }
    auto handles = std::make_shared<DriverHandles>(env, dbc);
    handles->SetSockets(std::move(sockets));
    return handles;
}

void CallUsesHandles(const DriverHandles& handles) {
    if (OdbcCallThread::Job* job = t_currentJob) {
        std::lock_guard<std::mutex> lock(job->mutex);
        job->sockets = handles.Sockets();
    }
}

std::shared_ptr<OdbcCallThread> OdbcCallThread::Start() {
    auto thread = std::make_shared<OdbcCallThread>();
    CallThreadRegistry& registry = Registry();
    std::vector<std::thread> reaped;
    {
        std::lock_guard<std::mutex> lock(registry.mutex);
        if (registry.finished) return nullptr;
        // Threads whose loop returned are joined here, outside the lock.
        for (auto it = registry.threads.begin(); it != registry.threads.end();) {
            if (it->ended->load(std::memory_order_acquire)) {
                reaped.push_back(std::move(it->thread));
                it = registry.threads.erase(it);
            } else {
                ++it;
            }
        }
        auto ended = std::make_shared<std::atomic<bool>>(false);
        try {
            // The thread holds its object: a call given up keeps both alive
            // until the driver ends it.
            std::thread t([thread, ended] {
                thread->Loop();
                CallThreadRegistry& r = Registry();
                {
                    std::lock_guard<std::mutex> guard(r.mutex);
                    ended->store(true, std::memory_order_release);
                }
                r.ended.notify_all();
            });
            registry.threads.push_back({thread, std::move(t), std::move(ended)});
        } catch (const std::system_error&) {
            return nullptr;
        }
    }
    for (auto& t : reaped) t.join();
    return thread;
}

std::shared_ptr<OdbcCallThread::Job> OdbcCallThread::Running() {
    std::lock_guard<std::mutex> lock(mutex_);
    return running_;
}

void OdbcCallThread::Loop() {
    for (;;) {
        std::shared_ptr<Job> job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return !jobs_.empty() || retired_; });
            if (jobs_.empty()) {
                ended_ = true;
                return;
            }
            job = std::move(jobs_.front());
            jobs_.pop_front();
            running_ = job;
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
            std::lock_guard<std::mutex> lock(mutex_);
            running_.reset();
        }
        {
            std::lock_guard<std::mutex> lock(job->mutex);
            job->done = true;
        }
        job->ended.notify_all();
    }
}

bool FinishCallThreads(std::chrono::milliseconds bound) {
    CallThreadRegistry& registry = Registry();
    std::vector<CallThreadEntry> entries;
    {
        std::lock_guard<std::mutex> lock(registry.mutex);
        registry.finished = true;
        entries.swap(registry.threads);
    }
    for (auto& e : entries) {
        e.object->Retire();
        const std::shared_ptr<OdbcCallThread::Job> job = e.object->Running();
        if (!job) continue;
        // A call still inside the driver: its wait on the server ends when
        // the session's sockets (or those its connect opened) are shut down.
        std::vector<int> sockets;
        {
            std::lock_guard<std::mutex> lock(job->mutex);
            sockets = job->connecting ? SocketsOpenedSince(job->before, job->where, false) : job->sockets;
        }
        for (int fd : sockets) tv::platform::ShutDownSocket(fd);
    }
    const auto deadline = std::chrono::steady_clock::now() + bound;
    bool all = true;
    for (auto& e : entries) {
        bool ended = false;
        {
            std::unique_lock<std::mutex> lock(registry.mutex);
            ended = registry.ended.wait_until(lock, deadline, [&] { return e.ended->load(std::memory_order_acquire); });
        }
        if (ended) {
            e.thread.join();
        } else {
            // Still in the driver after its sockets were cut: left to itself.
            e.thread.detach();
            all = false;
        }
    }
    // A program that goes on (a test that stopped the databases and starts
    // them again) may make call threads again.
    {
        std::lock_guard<std::mutex> lock(registry.mutex);
        registry.finished = false;
    }
    return all;
}

void OdbcCallThread::LetGo(std::shared_ptr<void> held, std::vector<int> sockets) {
    if (!held) return;
    auto job = std::make_shared<Job>();
    job->sockets = std::move(sockets);
    // Dropped with the work, on the thread, after the work has run.
    job->work = [held = std::move(held)] {};
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!ended_) {
            jobs_.push_back(std::move(job));
            job = nullptr;
        }
    }
    // The thread has ended: nothing of its calls still runs.
    if (job) {
        job->work = nullptr;
        return;
    }
    wake_.notify_all();
}

void OdbcCallThread::Retire() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        retired_ = true;
    }
    wake_.notify_all();
}

namespace {

// The process's end joins the call threads (FinishCallThreads) even where
// nobody calls StopDatabases (test programs). Registered once the first
// call has returned: the driver has started the libraries it uses by then,
// and their own clean-up, registered earlier, runs after this.
void FinishCallsAtExit() {
    static std::once_flag once;
    std::call_once(once, [] { std::atexit([] { FinishCallThreads(kFinishCallsBound); }); });
}

}  // namespace

CallEnd OdbcCallThread::Call(std::function<void()> work, int32_t limitSeconds, const std::function<bool()>& overdue) {
    return Call(std::move(work), std::chrono::seconds(std::max(limitSeconds, 1)), true, overdue);
}

CallEnd OdbcCallThread::Call(std::function<void()> work, std::chrono::milliseconds limit, bool heedStop,
                             const std::function<bool()>& overdue) {
    struct AtReturn {
        ~AtReturn() { FinishCallsAtExit(); }
    } atReturn;
    auto job = std::make_shared<Job>();
    job->work = std::move(work);
    job->callerStop = heedStop ? CallerStopFlag() : nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        jobs_.push_back(job);
    }
    wake_.notify_one();
    using Clock = std::chrono::steady_clock;
    Clock::time_point deadline = Clock::now() + limit;
    std::optional<Clock::time_point> stopSeen;
    bool overdueAsked = false;
    std::unique_lock<std::mutex> lock(job->mutex);
    for (;;) {
        if (job->done) return CallEnd::Done;
        job->ended.wait_for(lock, kWaitSlice);
        if (job->done) return CallEnd::Done;
        const Clock::time_point now = Clock::now();
        std::optional<CallEnd> end;
        if (job->callerStop && job->callerStop->load(std::memory_order_relaxed)) {
            if (!stopSeen) stopSeen = now;
            if (now - *stopSeen >= std::chrono::milliseconds(kStopGraceMs)) end = CallEnd::Stopped;
        }
        if (!end && now >= deadline) {
            // A call of several statements has the limit for each of them.
            const Clock::time_point progress{Clock::duration(job->progress.load(std::memory_order_relaxed))};
            if (progress + limit <= now) {
                if (overdue && !overdueAsked) {
                    // Asked without the job's lock: the work goes on
                    // meanwhile, and may end by itself.
                    overdueAsked = true;
                    lock.unlock();
                    const bool ended = overdue();
                    lock.lock();
                    if (ended) {
                        deadline = Clock::now() + limit;
                        continue;
                    }
                }
                end = CallEnd::TimedOut;
            }
        }
        if (end) {
            job->givenUp = true;
            job->callerStop = nullptr;
            return *end;
        }
    }
}

CallEnd RunCall(const std::shared_ptr<OdbcCallThread>& thread, std::function<void()> work, int32_t limitSeconds,
                const std::function<bool()>& overdue) {
    if (thread) return thread->Call(std::move(work), limitSeconds, overdue);
    work();
    return CallEnd::Done;
}

void CallMadeProgress() {
    if (OdbcCallThread::Job* job = t_currentJob)
        job->progress.store(std::chrono::steady_clock::now().time_since_epoch().count(), std::memory_order_relaxed);
}

CallEnd RunCallWithin(const std::shared_ptr<OdbcCallThread>& thread, std::function<void()> work,
                      std::chrono::milliseconds limit) {
    if (thread) return thread->Call(std::move(work), limit, false);
    work();
    return CallEnd::Done;
}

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
