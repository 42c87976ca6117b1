// The window thread's queue of work from other threads (see
// windowtaskqueue.h).
#include "app/windowtaskqueue.h"

#include <QCoreApplication>
#include <QEvent>

#include <new>
#include <utility>

#include "foundation/cxallocator.h"

namespace tv::app {

int WindowTaskQueue::EventType() {
    static const int type = QEvent::registerEventType();
    return type;
}

namespace {
QEvent* MakeEvent() {
    // Kept for as long as it waits to be posted: never from the heap of a
    // run.
    RuntimeHeapScope runtime;
    return new QEvent(static_cast<QEvent::Type>(WindowTaskQueue::EventType()));
}
}  // namespace

WindowTaskQueue::WindowTaskQueue(QObject* receiver) : receiver_(receiver), spare_(MakeEvent()) {}

WindowTaskQueue::~WindowTaskQueue() { delete spare_; }

void WindowTaskQueue::Push(std::function<void()> task, uint64_t tag) {
    QEvent* post;
    {
        // The queue's blocks outlive the thread that posts: never from the
        // heap of a run, which it would keep mapped after the run.
        RuntimeHeapScope runtime;
        std::lock_guard<std::mutex> lock(mutex_);
        tasks_.push_back(Task{std::move(task), tag});
        post = EventToPostLocked();
    }
    if (post) PostEvent(post);
}

void WindowTaskQueue::Drain() {
    const auto start = std::chrono::steady_clock::now();
    // The event that called this one has been taken from Qt's queue (Qt
    // deletes it): the next post takes one made here, on the window thread.
    QEvent* fresh = nullptr;
    try {
        fresh = MakeEvent();
    } catch (const std::bad_alloc&) {}
    for (int taken = 0;; ++taken) {
        std::function<void()> task;
        QEvent* post = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (taken == 0) {
                eventPosted_ = false;
                if (!spare_) spare_ = std::exchange(fresh, nullptr);
            }
            if (tasks_.empty()) break;
            const bool sliceDone = taken >= kMaxTasksPerSlice ||
                                   (taken >= kTasksBeforeBudget &&
                                    std::chrono::steady_clock::now() - start >= kSliceBudget);
            if (sliceDone) {
                post = EventToPostLocked();
            } else {
                task = std::move(tasks_.front().run);
                tasks_.pop_front();
                // What comes behind it goes on in the next round, or in an
                // event loop the function runs.
                if (!tasks_.empty()) post = EventToPostLocked();
            }
        }
        if (post) PostEvent(post);
        if (!task) break;
        task();
    }
    delete fresh;
}

void WindowTaskQueue::Clear() {
    std::deque<Task> dropped;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        dropped.swap(tasks_);
    }
    // Destroyed here, on the window thread, outside the lock.
}

size_t WindowTaskQueue::DropTagged(uint64_t tag) {
    if (tag == 0) return 0;
    std::deque<Task> dropped;
    {
        RuntimeHeapScope runtime;
        std::lock_guard<std::mutex> lock(mutex_);
        std::deque<Task> kept;
        for (Task& task : tasks_) (task.tag == tag ? dropped : kept).push_back(std::move(task));
        tasks_.swap(kept);
    }
    // Destroyed here, on the window thread, outside the lock.
    return dropped.size();
}

size_t WindowTaskQueue::Size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return tasks_.size();
}

QEvent* WindowTaskQueue::EventToPostLocked() {
    if (eventPosted_) return nullptr;
    // A spare is made at the start and as each event is taken, before
    // eventPosted_ goes down; only when the window thread had no memory for
    // it is one made here.
    QEvent* event = std::exchange(spare_, nullptr);
    if (!event) event = MakeEvent();
    eventPosted_ = true;
    return event;
}

void WindowTaskQueue::PostEvent(QEvent* event) {
    RuntimeHeapScope runtime;
    QCoreApplication::postEvent(receiver_, event);
}

}  // namespace tv::app
