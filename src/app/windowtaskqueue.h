// WindowTaskQueue: the one queue through which other threads hand work to
// the window thread (the engine's posted and sent messages, the functions
// of the window-thread service).
//
// A run may hand over far more than the window can take in at once (a
// script printing a million lines posts a million messages in a second or
// two). Were each of them an event of Qt's own queue, the event loop would
// deliver every one of them before it looked at the keyboard or painted
// again, and the window would stand still for seconds. Here the work waits
// in this queue, first in, first out, and one event of Qt's queue stands
// for all of it: each time it comes round, the window thread takes a
// slice (at most kMaxTasksPerSlice functions, and no more once
// kSliceBudget has passed after the first kTasksBeforeBudget), then leaves
// the rest to the next round, behind the keys, mouse and paints that came
// meanwhile. What is handed over and its order are untouched.
//
// A function may run an event loop of its own (a modal message box): the
// functions behind it go on inside that loop, in their order, so a box
// that one thread waits on holds up no other thread's messages.
#pragma once

#include <QObject>

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>

namespace tv::app {

class WindowTaskQueue {
public:
    // At most this many functions a slice: each is small (a line for the
    // report, a value for the variables list), so a slice stays well under
    // the time a key may wait.
    static constexpr int kMaxTasksPerSlice = 2000;
    // A slice of functions that turn out slow ends once this has passed...
    static constexpr std::chrono::milliseconds kSliceBudget{10};
    // ...checked only after this many, so a short backlog (a few messages
    // of a run) is always taken whole, as it was handed over.
    static constexpr int kTasksBeforeBudget = 256;

    // receiver: the window thread's object that gets the queue's event and
    // calls Drain (it lives as long as the process).
    explicit WindowTaskQueue(QObject* receiver);

    // Any thread: queues the function. It never waits for the window
    // thread.
    void Push(std::function<void()> task);
    // Window thread, on the queue's event: runs the next slice.
    void Drain();
    // Window thread: drops what is queued (the application is going).
    void Clear();
    // The number of functions queued and not yet taken.
    size_t Size() const;

    // The event type of the queue's event.
    static int EventType();

private:
    // Under mutex_: makes sure one event stands for the queue in Qt's
    // queue; the caller posts it (outside the lock) when told to.
    bool NeedsEventLocked();
    void PostEvent();

    QObject* receiver_;
    mutable std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
    bool eventPosted_ = false;
};

}  // namespace tv::app
