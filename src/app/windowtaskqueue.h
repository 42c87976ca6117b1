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
//
// A function handed over with a tag can be taken out again unrun
// (DropTagged): the lines a run printed and the window has not shown yet
// go at once when the user stops the showing. A million of them must go in
// no time, so the functions of a tag wait in a queue of their own, and the
// queue in order holds one entry for each stretch of them (a run's print
// lines are one stretch, or a few between its other messages): taking
// them out swaps that queue away and empties those entries. What is taken
// out is destroyed a bounded piece at each turn of the event loop.
//
// The one event of Qt's queue that stands for the queue is made on the
// window thread ahead of need, and the thread that posts it takes it under
// mutex_: everything our code does with it (making it, the receiver reading
// its type) is then on the window thread or ordered by mutex_, an order
// the race checker sees. An event made on the posting thread would reach
// the window thread only through the lock of Qt's own queue, inside a
// library the checker does not see.
#pragma once

#include <QObject>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

class QEvent;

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
    // Functions taken out unrun destroyed at each turn, at most: a few
    // milliseconds' worth.
    static constexpr size_t kDestroyedPerTurn = 4096;

    // receiver: the window thread's object that gets the queue's event and
    // calls Drain (it lives as long as the process).
    // Made on the window thread (or before any thread posts).
    explicit WindowTaskQueue(QObject* receiver);
    ~WindowTaskQueue();
    WindowTaskQueue(const WindowTaskQueue&) = delete;
    WindowTaskQueue& operator=(const WindowTaskQueue&) = delete;

    // Any thread: queues the function. It never waits for the window
    // thread. A tag other than 0 lets DropTagged take it out unrun.
    void Push(std::function<void()> task, uint64_t tag = 0);
    // Window thread, on the queue's event: runs the next slice.
    void Drain();
    // Window thread: drops what is queued (the application is going).
    void Clear();
    // Window thread: takes every queued function of the tag (not 0) out
    // unrun; the others keep their order. The number taken out.
    size_t DropTagged(uint64_t tag);
    // The number of functions queued and not yet taken.
    size_t Size() const;

    // The event type of the queue's event.
    static int EventType();

private:
    // In the order handed over: a function without a tag, or the next count
    // functions of the tag's own queue.
    struct Entry {
        std::function<void()> run;
        uint64_t tag = 0;
        size_t count = 0;
    };
    // Under mutex_: the next function, taken out of the queue; empty when
    // none waits.
    std::function<void()> TakeLocked();
    // Under mutex_: the event to post (outside the lock) when none stands
    // for the queue in Qt's queue yet, else null.
    QEvent* EventToPostLocked();
    void PostEvent(QEvent* event);
    // Window thread: destroys a piece of what was taken out unrun.
    void DestroySomeDropped();

    QObject* receiver_;
    mutable std::mutex mutex_;
    std::deque<Entry> entries_;
    std::map<uint64_t, std::deque<std::function<void()>>> tagged_;
    size_t size_ = 0;
    bool eventPosted_ = false;
    // Taken out unrun, destroyed piece by piece (window thread only).
    std::deque<std::function<void()>> dropped_;
    // The event the next post takes: made on the window thread, there
    // whenever eventPosted_ is false.
    QEvent* spare_ = nullptr;
};

}  // namespace tv::app
