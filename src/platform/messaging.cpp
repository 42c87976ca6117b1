/*
 * Carries messages and message boxes to whichever service is installed, and supplies recording
 * services for when none is. The free functions at the end look the service up through an atomic
 * pointer on each call and fall back to a process-wide recorder when it is null. The two calls
 * that wait for an answer check for window shutdown first and then answer by themselves. The
 * recorders append under a mutex and hand out copies, so a reader can walk its list while other
 * threads add to the original.
 */
#include "platform/messaging.h"

#include <atomic>

#include "platform/windowthread.h"

namespace tv::platform {

bool RecordingMessageSink::Post(WindowId target, const Message& message) {
    std::lock_guard<std::mutex> g(mutex_);
    // The record shares the payload with the message, so the payload outlives the caller's copy.
    messages_.push_back({target, message.number, message.wparam, message.lparam, false, message.payload});
    return true;
}

intptr_t RecordingMessageSink::Send(WindowId target, const Message& message) {
    RecordedMessage m{target, message.number, message.wparam, message.lparam, true, message.payload};
    std::function<intptr_t(const RecordedMessage&)> handler;
    {
        std::lock_guard<std::mutex> g(mutex_);
        messages_.push_back(m);
        // Copied under the lock but called after it is released, so the handler may use this sink
        // again (Messages, Clear, another Send) without deadlocking on the mutex.
        handler = handler_;
    }
    return handler ? handler(m) : 0;
}

void RecordingMessageSink::SetSendHandler(std::function<intptr_t(const RecordedMessage&)> handler) {
    std::lock_guard<std::mutex> g(mutex_);
    handler_ = std::move(handler);
}

std::vector<RecordedMessage> RecordingMessageSink::Messages() const {
    std::lock_guard<std::mutex> g(mutex_);
    return messages_;
}

void RecordingMessageSink::Clear() {
    std::lock_guard<std::mutex> g(mutex_);
    messages_.clear();
}

int RecordingMessageBoxService::DefaultAnswer(uint32_t style) {
    // A slot left at 0 means the box has no such button.
    int buttons[3] = {mb::IdOk, 0, 0};
    switch (style & mb::ButtonMask) {
    case mb::OkCancel:
        buttons[0] = mb::IdOk;
        buttons[1] = mb::IdCancel;
        break;
    case mb::AbortRetryIgnore:
        buttons[0] = mb::IdAbort;
        buttons[1] = mb::IdRetry;
        buttons[2] = mb::IdIgnore;
        break;
    case mb::YesNoCancel:
        buttons[0] = mb::IdYes;
        buttons[1] = mb::IdNo;
        buttons[2] = mb::IdCancel;
        break;
    case mb::YesNo:
        buttons[0] = mb::IdYes;
        buttons[1] = mb::IdNo;
        break;
    case mb::RetryCancel:
        buttons[0] = mb::IdRetry;
        buttons[1] = mb::IdCancel;
        break;
    default: break;
    }
    // DefButton3 wins when both bits are set. YesNo with DefButton2 gives index 1, so IdNo;
    // OkCancel with DefButton3 hits an empty slot and falls back to IdOk.
    int index = (style & mb::DefButton3) ? 2 : (style & mb::DefButton2) ? 1 : 0;
    return buttons[index] ? buttons[index] : buttons[0];
}

int RecordingMessageBoxService::Show(WindowId owner, const std::u16string& text, const std::u16string& caption,
                                     uint32_t style) {
    std::lock_guard<std::mutex> g(mutex_);
    // A set answer wins over the style, even when the box has no button with that id.
    int answer = answer_ ? answer_ : DefaultAnswer(style);
    boxes_.push_back({owner, text, caption, style, answer});
    return answer;
}

void RecordingMessageBoxService::SetAnswer(int answer) {
    std::lock_guard<std::mutex> g(mutex_);
    answer_ = answer;
}

std::vector<RecordedBox> RecordingMessageBoxService::Boxes() const {
    std::lock_guard<std::mutex> g(mutex_);
    return boxes_;
}

void RecordingMessageBoxService::Clear() {
    std::lock_guard<std::mutex> g(mutex_);
    boxes_.clear();
}

namespace {
std::atomic<MessageSink*> g_sink{nullptr};
std::atomic<MessageBoxService*> g_boxes{nullptr};
}  // namespace

RecordingMessageSink& DefaultMessageSink() {
    static RecordingMessageSink sink;
    return sink;
}

RecordingMessageBoxService& DefaultMessageBoxService() {
    static RecordingMessageBoxService service;
    return service;
}

MessageSink& GetMessageSink() {
    MessageSink* s = g_sink.load();
    return s ? *s : DefaultMessageSink();
}

// Only the pointer is kept: the sink must outlive its installation and the calls already using it.
void SetMessageSink(MessageSink* sink) { g_sink.store(sink); }

MessageBoxService& GetMessageBoxService() {
    MessageBoxService* s = g_boxes.load();
    return s ? *s : DefaultMessageBoxService();
}

void SetMessageBoxService(MessageBoxService* service) { g_boxes.store(service); }

bool PostToWindow(WindowId target, const Message& message) { return GetMessageSink().Post(target, message); }

intptr_t SendToWindow(WindowId target, const Message& message) {
    // Tested before the sink is reached, so a refused message is not recorded either.
    if (WindowShutdownBegun()) return 0;
    return GetMessageSink().Send(target, message);
}

int ShowMessageBox(WindowId owner, const std::u16string& text, const std::u16string& caption, uint32_t style) {
    if (WindowShutdownBegun()) return RecordingMessageBoxService::DefaultAnswer(style);
    return GetMessageBoxService().Show(owner, text, caption, style);
}

}  // namespace tv::platform
