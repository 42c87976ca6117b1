// Running work on the window thread, from engine code.
//
// Windows, dialogs and message boxes live on the window thread. Engine code
// that must make or show one (a script window, the password dialog, a
// database error box) hands a function to the window thread and waits for
// its answer:
//
//     // on the script worker:
//     const int answer = tv::platform::CallOnWindowThread(0, [&] {
//         return AskForPassword(name);  // runs on the window thread
//     });
//
// The function runs on the window thread while the caller waits, so it may
// use the caller's locals by reference. The caller gets the default (the
// first argument) at once, and the function never runs, when
//   - no window-thread service is installed (tvrun, engine tests: there are
//     no windows), or
//   - window shutdown has begun (BeginWindowShutdown): the window thread may
//     itself be waiting for the worker (WaitScriptRunEnd), so nobody may wait
//     for it any more. Requests that are queued but not started when
//     shutdown begins are answered with their default at that moment; a
//     function that has started runs to its end (the window side closes its
//     dialogs when it begins shutting down).
// Called on the window thread itself, the function runs directly (a queued
// hand-off to oneself would never be served). An exception thrown by the
// function is thrown again in the caller.
//
// PostToWindowThread queues work without waiting (releasing windows at the
// end of a run, redraw requests).
//
// The GUI implements WindowThreadService (queue a function to the window
// thread; tell whether the caller is on it) and installs it at start-up.
// Tests install RecordingWindowThread: a thread of its own stands in for
// the window thread and counts what it ran.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>

namespace tv::platform {

class WindowThreadService {
public:
    virtual ~WindowThreadService() = default;
    // Queues task to run once on the window thread, soon, and returns at
    // once. False when the window thread takes no more work (task is then
    // dropped without running).
    virtual bool Queue(std::function<void()> task) = 0;
    // True when the calling thread is the window thread.
    virtual bool IsWindowThread() const = 0;
};

// The installed service; null (the default) means there is no window thread.
void SetWindowThreadService(WindowThreadService* service);
WindowThreadService* GetWindowThreadService();

// Runs task on the window thread and waits for it. True when it ran; false
// (it did not run and never will) under the rules at the top of this file.
bool RunOnWindowThread(const std::function<void()>& task);

// Runs task on the window thread and returns its answer, or defaultAnswer
// under the rules at the top of this file.
template <class T, class F>
T CallOnWindowThread(T defaultAnswer, F&& task) {
    static_assert(std::is_convertible_v<std::invoke_result_t<F&>, T>, "the task's answer must convert to T");
    T answer = defaultAnswer;
    if (!RunOnWindowThread([&] { answer = task(); })) return defaultAnswer;
    return answer;
}

// Queues task for the window thread without waiting. False (task dropped)
// when there is no window thread or shutdown has begun.
bool PostToWindowThread(std::function<void()> task);

// From now on every blocking request of the bridges (RunOnWindowThread,
// CallOnWindowThread, SendToWindow, ShowMessageBox) answers its default at
// once, and the pending ones are released with their default. The GUI calls
// it when the main window begins to close, before it waits for the worker.
void BeginWindowShutdown();
bool WindowShutdownBegun();
// Serves requests again (a new engine start-up, tests).
void EndWindowShutdown();

// A stand-in window thread for engine tests: its own thread runs the queued
// tasks in order. While held, tasks wait in the queue (for tests of
// requests that are pending when shutdown begins).
class RecordingWindowThread : public WindowThreadService {
public:
    RecordingWindowThread();
    ~RecordingWindowThread() override;  // drops what is still queued, joins
    RecordingWindowThread(const RecordingWindowThread&) = delete;
    RecordingWindowThread& operator=(const RecordingWindowThread&) = delete;

    bool Queue(std::function<void()> task) override;
    bool IsWindowThread() const override;

    void Hold();
    void Release();
    // Tasks queued and not yet started; tasks taken from the queue to run
    // (a task counts once it starts: it answers its caller itself).
    size_t QueuedCount() const;
    size_t RanCount() const;
    // Waits until a task is queued (at least count in the queue).
    void WaitQueued(size_t count) const;
    // The id of its thread (CurrentThreadId there).
    uint32_t ThreadId() const;

private:
    void Loop();

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::deque<std::function<void()>> queue_;
    bool held_ = false;
    bool stopping_ = false;
    size_t ran_ = 0;
    uint32_t threadId_ = 0;
    std::thread thread_;
};

}  // namespace tv::platform
