// The window thread's queue of work from other threads (see
// windowtaskqueue.h).
#include "app/windowtaskqueue.h"

#include <QCoreApplication>
#include <QEvent>

#include "foundation/cxallocator.h"

namespace tv::app {

int WindowTaskQueue::EventType() {
    static const int type = QEvent::registerEventType();
    return type;
}

WindowTaskQueue::WindowTaskQueue(QObject* receiver) : receiver_(receiver) {}

void WindowTaskQueue::Push(std::function<void()> task) {
    bool post;
    {
        // The queue's blocks outlive the thread that posts: never from the
        // heap of a run, which it would keep mapped after the run.
        RuntimeHeapScope runtime;
        std::lock_guard<std::mutex> lock(mutex_);
        tasks_.push_back(std::move(task));
        post = NeedsEventLocked();
    }
    if (post) PostEvent();
}

void WindowTaskQueue::Drain() {
    const auto start = std::chrono::steady_clock::now();
    for (int taken = 0;; ++taken) {
        std::function<void()> task;
        bool post = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // The event that called this one has been taken from Qt's queue.
            if (taken == 0) eventPosted_ = false;
            if (tasks_.empty()) return;
            const bool sliceDone = taken >= kMaxTasksPerSlice ||
                                   (taken >= kTasksBeforeBudget &&
                                    std::chrono::steady_clock::now() - start >= kSliceBudget);
            if (sliceDone) {
                post = NeedsEventLocked();
            } else {
                task = std::move(tasks_.front());
                tasks_.pop_front();
                // What comes behind it goes on in the next round, or in an
                // event loop the function runs.
                if (!tasks_.empty()) post = NeedsEventLocked();
            }
        }
        if (post) PostEvent();
        if (!task) return;
        task();
    }
}

void WindowTaskQueue::Clear() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        dropped.swap(tasks_);
    }
    // Destroyed here, on the window thread, outside the lock.
}

size_t WindowTaskQueue::Size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return tasks_.size();
}

bool WindowTaskQueue::NeedsEventLocked() {
    if (eventPosted_) return false;
    eventPosted_ = true;
    return true;
}

void WindowTaskQueue::PostEvent() {
    RuntimeHeapScope runtime;
    QCoreApplication::postEvent(receiver_, new QEvent(static_cast<QEvent::Type>(EventType())));
}

}  // namespace tv::app
