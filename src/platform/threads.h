// Threads, thread ids and time.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace tv::platform {

// The id of the calling thread, unique among the live threads of the
// process (the kernel thread id). Never 0.
uint32_t CurrentThreadId();

// Sleeps the calling thread for ms milliseconds (0 yields the processor).
void SleepMs(uint32_t ms);

// Milliseconds of a monotonic clock (wraps like a 32-bit tick count).
uint32_t TickCountMs();

// Milliseconds of the monotonic clock without wrapping.
uint64_t MonotonicMs();

// Microseconds of the monotonic clock (the high-resolution counter).
uint64_t MonotonicUs();

// A joinable thread with an explicit stack size. The stack size is rounded
// up to the system's minimum and page size; 0 means the system default.
class PlatformThread {
public:
    PlatformThread() = default;
    ~PlatformThread();  // joins a thread that is still joinable
    PlatformThread(const PlatformThread&) = delete;
    PlatformThread& operator=(const PlatformThread&) = delete;

    // Starts body on a new thread. Returns false when the thread cannot be
    // created (the object stays empty).
    bool Start(std::function<void()> body, size_t stackSize = 0);
    void Join();
    bool Joinable() const { return started_; }

    // The thread's id as CurrentThreadId() reports it inside the thread;
    // valid once Start has returned true.
    uint32_t Id() const { return id_; }

    // The stack size the thread really got.
    size_t StackSize() const { return stackSize_; }

private:
    static void* Trampoline(void* arg);

    pthread_t handle_{};
    bool started_ = false;
    uint32_t id_ = 0;
    size_t stackSize_ = 0;
};

// The stack size of the calling thread as the system reports it.
size_t CurrentThreadStackSize();

// A wake-up of one thread by others, for threads that hand work back and
// forth and each wait while the other works. It is a pipe: the system takes
// a pipe's writer for one about to wait, and lets the woken thread run on
// the writer's processor at once, where a futex wake (a condition
// variable's) sends it to the processor it last ran on and waits there
// for a turn; on a busy machine that wait is most of a short hand-over.
// Rings are never lost: one made before the wait ends the wait at once.
// The waiter looks at what it waits for after every wake (a ring may be an
// older one's, or meant for another waiter).
class Doorbell {
public:
    // Whether one thread only ever waits on the bell: its wait without a
    // limit is then one read, a call to the system less than a look first
    // (several waiters look first: a ring one of them takes leaves the
    // others waiting on).
    enum class Waiters { One, Several };
    explicit Doorbell(Waiters waiters = Waiters::Several);
    ~Doorbell();
    Doorbell(const Doorbell&) = delete;
    Doorbell& operator=(const Doorbell&) = delete;

    // False when the system gave no pipe (no descriptors left): nothing
    // rings then.
    bool Valid() const { return read_ >= 0; }
    // Wakes the waiter, or the next wait; never blocks.
    void Ring();
    // Waits until rung, at most timeoutMs (negative: no limit); takes every
    // ring made so far. True when rung.
    bool Wait(int timeoutMs);

private:
    bool oneWaiter_ = false;
    int read_ = -1;
    int write_ = -1;
};

}  // namespace tv::platform
