// The window thread's queue of work from other threads (see
// windowtaskqueue.h).
#include "app/windowtaskqueue.h"

#include <QCoreApplication>
#include <QEvent>

#include <algorithm>
#include <cstddef>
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
        if (tag == 0) {
            entries_.push_back(Entry{std::move(task), 0, 0});
        } else {
            tagged_[tag].push_back(std::move(task));
            // The stretch of the tag's functions goes on, or a new one
            // starts behind what came between.
            if (!entries_.empty() && entries_.back().tag == tag && entries_.back().count > 0)
                ++entries_.back().count;
            else
                entries_.push_back(Entry{{}, tag, 1});
        }
        ++size_;
        post = EventToPostLocked();
    }
    if (post) PostEvent(post);
}

std::function<void()> WindowTaskQueue::TakeLocked() {
    while (!entries_.empty()) {
        Entry& entry = entries_.front();
        if (entry.tag == 0) {
            std::function<void()> task = std::move(entry.run);
            entries_.pop_front();
            --size_;
            return task;
        }
        // A stretch whose functions were taken out unrun is empty.
        if (entry.count == 0) {
            entries_.pop_front();
            continue;
        }
        auto stream = tagged_.find(entry.tag);
        std::function<void()> task = std::move(stream->second.front());
        stream->second.pop_front();
        if (stream->second.empty()) tagged_.erase(stream);
        if (--entry.count == 0) entries_.pop_front();
        --size_;
        return task;
    }
    return {};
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
                // What was taken out unrun goes a piece at each turn.
                if (!dropped_.empty()) post = EventToPostLocked();
            }
            const bool sliceDone = taken >= kMaxTasksPerSlice ||
                                   (taken >= kTasksBeforeBudget &&
                                    std::chrono::steady_clock::now() - start >= kSliceBudget);
            if (size_ > 0 && sliceDone) {
                if (!post) post = EventToPostLocked();
            } else if (size_ > 0) {
                task = TakeLocked();
                // What comes behind it goes on in the next round, or in an
                // event loop the function runs.
                if (size_ > 0 && !post) post = EventToPostLocked();
            }
        }
        if (post) PostEvent(post);
        if (!task) break;
        task();
    }
    delete fresh;
    DestroySomeDropped();
}

void WindowTaskQueue::Clear() {
    std::deque<Entry> entries;
    std::map<uint64_t, std::deque<std::function<void()>>> tagged;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        entries.swap(entries_);
        tagged.swap(tagged_);
        size_ = 0;
    }
    dropped_.clear();
    // Destroyed here, on the window thread, outside the lock.
}

size_t WindowTaskQueue::DropTagged(uint64_t tag) {
    if (tag == 0) return 0;
    std::deque<std::function<void()>> taken;
    QEvent* post = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto stream = tagged_.find(tag);
        if (stream == tagged_.end()) return 0;
        taken.swap(stream->second);
        tagged_.erase(stream);
        for (Entry& entry : entries_)
            if (entry.tag == tag) entry.count = 0;
        size_ -= taken.size();
        // The turns that destroy them.
        post = EventToPostLocked();
    }
    if (post) PostEvent(post);
    const size_t count = taken.size();
    if (dropped_.empty()) {
        dropped_.swap(taken);
    } else {
        RuntimeHeapScope runtime;
        for (std::function<void()>& task : taken) dropped_.push_back(std::move(task));
    }
    return count;
}

void WindowTaskQueue::DestroySomeDropped() {
    if (dropped_.empty()) return;
    const size_t count = std::min(dropped_.size(), kDestroyedPerTurn);
    dropped_.erase(dropped_.begin(), dropped_.begin() + static_cast<std::ptrdiff_t>(count));
}

size_t WindowTaskQueue::Size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return size_;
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
