// The per-window command queue: a deque under one mutex with a condition
// variable for the queue thread's blocking wait.
#include "graphs/graphqueue.h"

#include "numbers/coordmatrix.h"

namespace tv::graphs {

bool GraphCommandQueue::Post(ThreadItemMessage message) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Only the last queued command is compared, so merging never moves a request ahead of a
        // different one. A command already taken has left the queue, so the same request posted
        // while it runs is queued again.
        if (!ThreadItemMessage::CarriesData(message.command) && !queue_.empty() &&
            queue_.back().command == message.command)
            return false;
        queue_.push_back(std::move(message));
    }
    // Take and WaitIdle sleep on the same condition variable, so all waiters are woken; waking
    // just one could pick the wrong one.
    changed_.notify_all();
    return true;
}

bool GraphCommandQueue::Post(int32_t command) {
    ThreadItemMessage message;
    message.command = command;
    return Post(std::move(message));
}

bool GraphCommandQueue::Empty() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return queue_.empty();
}

size_t GraphCommandQueue::Size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return queue_.size();
}

std::vector<int32_t> GraphCommandQueue::Commands() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<int32_t> commands;
    for (const ThreadItemMessage& m : queue_) commands.push_back(m.command);
    return commands;
}

// Drops only waiting commands. One already taken still counts as executing until Executed is
// called.
void GraphCommandQueue::Clear() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.clear();
    }
    changed_.notify_all();
}

// Both predicates run with mutex_ held, so they must not call this queue's locking methods, which
// would deadlock.
std::optional<ThreadItemMessage> GraphCommandQueue::Take(const std::function<bool()>& stop,
                                                         const std::function<bool()>& mayRun) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (stop()) return std::nullopt;
        if (!queue_.empty() && mayRun()) {
            const auto now = std::chrono::steady_clock::now();
            // With 500 ms spacing and the last drawing taken at 0, one found at 200 waits until
            // 500. A notification ends the wait early, and the loop then tests stop and the queue
            // afresh. The first drawing has no lastDraw_ and is not delayed.
            if (ThreadItemMessage::IsFullDrawing(queue_.front().command) && lastDraw_ && now < *lastDraw_ + spacing_) {
                changed_.wait_until(lock, *lastDraw_ + spacing_);
                continue;
            }
            ThreadItemMessage message = std::move(queue_.front());
            queue_.pop_front();
            if (ThreadItemMessage::IsFullDrawing(message.command)) lastDraw_ = now;
            // Set under the same lock as the removal, so WaitIdle cannot see an empty queue and
            // report idle before the command runs.
            executing_ = true;
            return message;
        }
        changed_.wait(lock);
    }
}

// Taking the lock, though nothing is changed under it, keeps the notification from falling between
// Take's predicate test and its sleep, where it would be lost.
void GraphCommandQueue::Wake() {
    { std::lock_guard<std::mutex> lock(mutex_); }
    changed_.notify_all();
}

void GraphCommandQueue::SetDrawSpacing(std::chrono::milliseconds spacing) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        spacing_ = spacing;
    }
    // Wakes a spacing wait so that it works out its deadline from the new value.
    changed_.notify_all();
}

void GraphCommandQueue::Executed() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        executing_ = false;
    }
    changed_.notify_all();
}

bool GraphCommandQueue::WaitIdle(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    // On timeout the result is the condition's value at that moment, so true still means idle.
    return changed_.wait_for(lock, timeout, [&] { return queue_.empty() && !executing_; });
}

}  // namespace tv::graphs
