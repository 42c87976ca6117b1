// Handing a function from one thread to another through a queue whose lock
// this program does not own (the GUI toolkit's posted-event queue):
//
//     // on a worker thread:
//     QMetaObject::invokeMethod(window, tv::platform::HandOver([=] { ... }), Qt::QueuedConnection);
//
// The queue's own lock orders the making of the function before its call,
// but that lock lives in a library built without ThreadSanitizer's
// instrumentation, so the sanitizer cannot see it and reports the
// function's captures as a race. HandedOver publishes the function with a
// release store once it is complete and every call and the destruction
// begin with the matching acquire load, so the order is one this program
// owns, visible to the sanitizer and to the language's memory model alike.
// The cost is one atomic store and load per hand-off.
#pragma once

#include <atomic>
#include <type_traits>
#include <utility>

namespace tv::platform {

template <class F>
class HandedOver {
public:
    explicit HandedOver(F function) : function_(std::move(function)) { Publish(); }
    // The queue may move the function into its own storage on the sending
    // thread; the new copy is published again once it is complete.
    HandedOver(HandedOver&& other) : function_((other.Receive(), std::move(other.function_))) { Publish(); }
    HandedOver(const HandedOver& other) : function_((other.Receive(), other.function_)) { Publish(); }
    HandedOver& operator=(const HandedOver&) = delete;
    HandedOver& operator=(HandedOver&&) = delete;
    // A queue that drops the function unrun (its receiver is gone)
    // destroys it on the receiving thread.
    ~HandedOver() { Receive(); }

    decltype(auto) operator()() {
        Receive();
        return function_();
    }

private:
    void Publish() { published_.store(true, std::memory_order_release); }
    void Receive() const { (void)published_.load(std::memory_order_acquire); }

    F function_;
    std::atomic<bool> published_{false};
};

template <class F>
HandedOver<std::decay_t<F>> HandOver(F&& function) {
    return HandedOver<std::decay_t<F>>(std::forward<F>(function));
}

}  // namespace tv::platform
