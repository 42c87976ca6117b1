#include "platform/threads.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include <sched.h>
#include <climits>
#include <ctime>
#include <future>
#include <memory>

namespace tv::platform {

uint32_t CurrentThreadId() {
    // Constant-initialised (no per-call guard); thread ids are never 0.
    thread_local uint32_t id = 0;
    if (id == 0) id = static_cast<uint32_t>(::syscall(SYS_gettid));
    return id;
}

void SleepMs(uint32_t ms) {
    if (ms == 0) {
        sched_yield();
        return;
    }
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0) {}
}

uint64_t MonotonicUs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000ULL + static_cast<uint64_t>(ts.tv_nsec) / 1000ULL;
}

uint64_t MonotonicMs() { return MonotonicUs() / 1000ULL; }

uint32_t TickCountMs() { return static_cast<uint32_t>(MonotonicMs()); }

namespace {
struct StartData {
    std::function<void()> body;
    std::promise<uint32_t> id;
};
}  // namespace

void* PlatformThread::Trampoline(void* arg) {
    std::unique_ptr<StartData> data(static_cast<StartData*>(arg));
    data->id.set_value(CurrentThreadId());
    std::function<void()> body = std::move(data->body);
    data.reset();
    body();
    return nullptr;
}

bool PlatformThread::Start(std::function<void()> body, size_t stackSize) {
    if (started_) return false;
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    if (stackSize > 0) {
        long page = sysconf(_SC_PAGESIZE);
        if (page <= 0) page = 4096;
        size_t size = stackSize < static_cast<size_t>(PTHREAD_STACK_MIN) ? PTHREAD_STACK_MIN : stackSize;
        size = (size + static_cast<size_t>(page) - 1) / static_cast<size_t>(page) * static_cast<size_t>(page);
        if (pthread_attr_setstacksize(&attr, size) != 0) {
            pthread_attr_destroy(&attr);
            return false;
        }
    }
    auto* data = new StartData{std::move(body), {}};
    std::future<uint32_t> idFuture = data->id.get_future();
    int rc = pthread_create(&handle_, &attr, &Trampoline, data);
    if (rc == 0) {
        size_t actual = 0;
        pthread_attr_getstacksize(&attr, &actual);
        stackSize_ = actual;
    }
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete data;
        return false;
    }
    started_ = true;
    id_ = idFuture.get();
    return true;
}

void PlatformThread::Join() {
    if (!started_) return;
    pthread_join(handle_, nullptr);
    started_ = false;
}

PlatformThread::~PlatformThread() { Join(); }

size_t CurrentThreadStackSize() {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
    size_t size = 0;
    pthread_attr_getstacksize(&attr, &size);
    pthread_attr_destroy(&attr);
    return size;
}

Doorbell::Doorbell(Waiters waiters) : oneWaiter_(waiters == Waiters::One) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
    // The ringer never waits; a single waiter's read waits by itself.
    const int flags = fcntl(ends[0], F_GETFL);
    if (oneWaiter_ && (flags < 0 || fcntl(ends[0], F_SETFL, flags & ~O_NONBLOCK) != 0)) {
        close(ends[0]);
        close(ends[1]);
        return;
    }
    read_ = ends[0];
    write_ = ends[1];
}

Doorbell::~Doorbell() {
    if (read_ >= 0) close(read_);
    if (write_ >= 0) close(write_);
}

void Doorbell::Ring() {
    if (write_ < 0) return;
    const char ring = 1;
    // A full pipe already holds rings the waiter has yet to take.
    while (write(write_, &ring, 1) < 0 && errno == EINTR) {}
}

bool Doorbell::Wait(int timeoutMs) {
    if (read_ < 0) return false;
    if (timeoutMs >= 0 || !oneWaiter_) {
        pollfd p{read_, POLLIN, 0};
        int ready;
        while ((ready = poll(&p, 1, timeoutMs)) < 0 && errno == EINTR) {}
        if (ready <= 0) return false;
    }
    // A read of a pipe returns what it holds, up to the size asked for:
    // the rings so far (rings past these wake a later wait early, which
    // looks and waits again). Another waiter may have taken them since the
    // look: this wait ends all the same, and its caller looks again.
    char rings[256];
    ssize_t got;
    while ((got = read(read_, rings, sizeof rings)) < 0 && errno == EINTR) {}
    return got > 0 || !oneWaiter_;
}

}  // namespace tv::platform
