// The window-thread bridge: blocking requests with their shutdown rule, and
// the recording stand-in thread (see windowthread.h).
//
// Every request has a state guarded by one mutex: queued, running, done or
// abandoned. The function queued to the window thread starts the request
// only while it is still queued and shutdown has not begun; shutdown wakes
// every waiter, and a waiter whose request is still queued abandons it and
// returns its default. So a function that refers to the caller's locals
// either runs while the caller waits or never runs at all.
#include "platform/windowthread.h"

#include <atomic>
#include <exception>
#include <memory>

#include "platform/threads.h"

namespace tv::platform {

namespace {

std::atomic<WindowThreadService*> g_service{nullptr};

std::mutex g_mutex;
std::condition_variable g_changed;
bool g_shutdown = false;  // guarded by g_mutex
std::atomic<bool> g_shutdownFlag{false};

enum class RequestState { Queued, Running, Done, Abandoned };

struct Request {
    const std::function<void()>* task = nullptr;  // the caller's; valid while it waits
    RequestState state = RequestState::Queued;    // guarded by g_mutex
    std::exception_ptr failure;
};

}  // namespace

void SetWindowThreadService(WindowThreadService* service) { g_service.store(service); }

WindowThreadService* GetWindowThreadService() { return g_service.load(); }

bool RunOnWindowThread(const std::function<void()>& task) {
    WindowThreadService* service = g_service.load();
    if (!service || !task || WindowShutdownBegun()) return false;
    if (service->IsWindowThread()) {
        task();
        return true;
    }
    auto request = std::make_shared<Request>();
    request->task = &task;
    const bool queued = service->Queue([request] {
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            if (request->state != RequestState::Queued) return;
            if (g_shutdown) {
                request->state = RequestState::Abandoned;
                g_changed.notify_all();
                return;
            }
            request->state = RequestState::Running;
        }
        try {
            (*request->task)();
        } catch (...) {
            request->failure = std::current_exception();
        }
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            request->state = RequestState::Done;
        }
        g_changed.notify_all();
    });
    if (!queued) return false;
    std::unique_lock<std::mutex> lock(g_mutex);
    g_changed.wait(lock, [&] {
        return request->state == RequestState::Done || request->state == RequestState::Abandoned ||
               (g_shutdown && request->state == RequestState::Queued);
    });
    if (request->state != RequestState::Done) {
        request->state = RequestState::Abandoned;
        return false;
    }
    lock.unlock();
    if (request->failure) std::rethrow_exception(request->failure);
    return true;
}

bool PostToWindowThread(std::function<void()> task) {
    WindowThreadService* service = g_service.load();
    if (!service || !task || WindowShutdownBegun()) return false;
    return service->Queue(std::move(task));
}

void BeginWindowShutdown() {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_shutdown = true;
        g_shutdownFlag.store(true, std::memory_order_release);
    }
    g_changed.notify_all();
}

bool WindowShutdownBegun() { return g_shutdownFlag.load(std::memory_order_acquire); }

void EndWindowShutdown() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_shutdown = false;
    g_shutdownFlag.store(false, std::memory_order_release);
}

// ---------------------------------------------------------------------------
// RecordingWindowThread

RecordingWindowThread::RecordingWindowThread() {
    std::unique_lock<std::mutex> lock(mutex_);
    thread_ = std::thread([this] { Loop(); });
    changed_.wait(lock, [this] { return threadId_ != 0; });
}

RecordingWindowThread::~RecordingWindowThread() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void RecordingWindowThread::Loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    threadId_ = CurrentThreadId();
    changed_.notify_all();
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || (!held_ && !queue_.empty()); });
        if (stopping_) break;
        std::function<void()> task = std::move(queue_.front());
        queue_.pop_front();
        // Counted before it runs: the task itself hands the answer to its
        // caller, who may read the count as soon as it has it.
        ++ran_;
        lock.unlock();
        task();
        lock.lock();
        changed_.notify_all();
    }
    // What is still queued is dropped: its requests are answered by the
    // shutdown of the bridge, or were abandoned already.
    std::deque<std::function<void()>> dropped;
    dropped.swap(queue_);
    lock.unlock();
}

bool RecordingWindowThread::Queue(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) return false;
        queue_.push_back(std::move(task));
    }
    changed_.notify_all();
    return true;
}

bool RecordingWindowThread::IsWindowThread() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return CurrentThreadId() == threadId_;
}

void RecordingWindowThread::Hold() {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = true;
}

void RecordingWindowThread::Release() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        held_ = false;
    }
    changed_.notify_all();
}

size_t RecordingWindowThread::QueuedCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return queue_.size();
}

size_t RecordingWindowThread::RanCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return ran_;
}

void RecordingWindowThread::WaitQueued(size_t count) const {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return queue_.size() >= count; });
}

uint32_t RecordingWindowThread::ThreadId() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return threadId_;
}

}  // namespace tv::platform
