// The bridge from engine code to windows: messages and message boxes.
//
// Engine code never touches a widget. It posts or sends numbered messages to
// a window through the message sink, and asks for message boxes through the
// message-box service. The GUI installs implementations that deliver on the
// window thread; headless runs and tests use the recording ones below.
//
// How to use (the numbers and payload types are in platform/appmessages.h):
//
//     // worker: a line for the report; the payload owns its text
//     tv::platform::PostToWindow(mainWindow, tv::platform::Message::With(
//         kMsgOutputText, tv::platform::OutputTextPayload{"42"}));
//     // window side: read it, free nothing
//     if (auto* p = message.PayloadAs<tv::platform::OutputTextPayload>()) Append(p->text);
//     // worker: a box on the window thread; its answer comes back
//     int answer = tv::platform::ShowMessageBox(0, u"text", u"caption", mb::YesNo);
//
// Once window shutdown has begun (platform/windowthread.h), SendToWindow
// answers 0 and ShowMessageBox the box's default button at once, without
// reaching any window: the window thread may be waiting for the worker.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace tv::platform {

// Opaque id of a window that engine code addresses (0 = none). Live ids
// are kept by the window registry (platform/windowregistry.h).
using WindowId = uintptr_t;

// First message number of the application range.
inline constexpr uint32_t kAppMessageBase = 0x8000;

// What a message carries besides its two numbers. A payload owns its data
// and the message shares it: no receiver frees anything by hand, and a
// message that is never delivered leaks nothing. Payload types derive from
// this (see platform/appmessages.h).
struct MessagePayload {
    virtual ~MessagePayload() = default;
};

// One message: its number, two plain parameters and an optional payload.
struct Message {
    uint32_t number = 0;
    uintptr_t wparam = 0;
    intptr_t lparam = 0;
    std::shared_ptr<const MessagePayload> payload;

    // The payload as T, or null when it is absent or of another type.
    template <class T>
    const T* PayloadAs() const {
        return dynamic_cast<const T*>(payload.get());
    }
    // A message with a payload of its own: Message::With(n, OutputTextPayload{"x"}).
    template <class T>
    static Message With(uint32_t number, T payload) {
        static_assert(std::is_base_of_v<MessagePayload, T>, "a payload derives from MessagePayload");
        Message m;
        m.number = number;
        m.payload = std::make_shared<const T>(std::move(payload));
        return m;
    }
    static Message Plain(uint32_t number, uintptr_t wparam = 0, intptr_t lparam = 0) {
        Message m;
        m.number = number;
        m.wparam = wparam;
        m.lparam = lparam;
        return m;
    }
};

class MessageSink {
public:
    virtual ~MessageSink() = default;
    // Queues the message for the target and returns at once. False when the
    // target is unknown or gone.
    virtual bool Post(WindowId target, const Message& message) = 0;
    // Delivers the message and waits for the target's answer (0 when the
    // target is unknown or gone).
    virtual intptr_t Send(WindowId target, const Message& message) = 0;
};

// Message-box styles and answers, with the original system's numbers so
// that callers can combine them as the program always did.
namespace mb {
inline constexpr uint32_t Ok = 0x0;
inline constexpr uint32_t OkCancel = 0x1;
inline constexpr uint32_t AbortRetryIgnore = 0x2;
inline constexpr uint32_t YesNoCancel = 0x3;
inline constexpr uint32_t YesNo = 0x4;
inline constexpr uint32_t RetryCancel = 0x5;
inline constexpr uint32_t ButtonMask = 0xF;
inline constexpr uint32_t IconError = 0x10;
inline constexpr uint32_t IconQuestion = 0x20;
inline constexpr uint32_t IconWarning = 0x30;
inline constexpr uint32_t IconInformation = 0x40;
inline constexpr uint32_t IconMask = 0xF0;
inline constexpr uint32_t DefButton2 = 0x100;
inline constexpr uint32_t DefButton3 = 0x200;

inline constexpr int IdOk = 1;
inline constexpr int IdCancel = 2;
inline constexpr int IdAbort = 3;
inline constexpr int IdRetry = 4;
inline constexpr int IdIgnore = 5;
inline constexpr int IdYes = 6;
inline constexpr int IdNo = 7;
}  // namespace mb

class MessageBoxService {
public:
    virtual ~MessageBoxService() = default;
    // Shows text with caption, buttons and icon (mb:: flags); returns the
    // answer (mb::IdOk ...). owner may be 0.
    virtual int Show(WindowId owner, const std::u16string& text, const std::u16string& caption, uint32_t style) = 0;
};

// What a recording sink or box service kept.
struct RecordedMessage {
    WindowId target;
    uint32_t message;  // the number
    uintptr_t wparam;
    intptr_t lparam;
    bool sent;  // Send rather than Post
    std::shared_ptr<const MessagePayload> payload;

    template <class T>
    const T* PayloadAs() const {
        return dynamic_cast<const T*>(payload.get());
    }
};

struct RecordedBox {
    WindowId owner;
    std::u16string text;
    std::u16string caption;
    uint32_t style;
    int answer;
};

// Keeps every message; Send answers through an optional handler (else 0).
class RecordingMessageSink : public MessageSink {
public:
    bool Post(WindowId target, const Message& message) override;
    intptr_t Send(WindowId target, const Message& message) override;

    void SetSendHandler(std::function<intptr_t(const RecordedMessage&)> handler);
    std::vector<RecordedMessage> Messages() const;
    void Clear();

private:
    mutable std::mutex mutex_;
    std::vector<RecordedMessage> messages_;
    std::function<intptr_t(const RecordedMessage&)> handler_;
};

// Keeps every box and answers with the default button of its style (the
// first button, or the one DefButton2/3 names), or with a set answer.
class RecordingMessageBoxService : public MessageBoxService {
public:
    int Show(WindowId owner, const std::u16string& text, const std::u16string& caption, uint32_t style) override;

    // Answer every following box with this id (0 = back to the default button).
    void SetAnswer(int answer);
    std::vector<RecordedBox> Boxes() const;
    void Clear();

    static int DefaultAnswer(uint32_t style);

private:
    mutable std::mutex mutex_;
    std::vector<RecordedBox> boxes_;
    int answer_ = 0;
};

// The installed services. Until something is installed, process-wide
// recording instances serve. Installing nullptr restores them.
MessageSink& GetMessageSink();
void SetMessageSink(MessageSink* sink);
MessageBoxService& GetMessageBoxService();
void SetMessageBoxService(MessageBoxService* service);

// The recording instances that serve when nothing else is installed.
RecordingMessageSink& DefaultMessageSink();
RecordingMessageBoxService& DefaultMessageBoxService();

// Through the installed sink. PostToWindow always posts (it never waits);
// SendToWindow answers 0 without sending once window shutdown has begun.
bool PostToWindow(WindowId target, const Message& message);
intptr_t SendToWindow(WindowId target, const Message& message);

// GetMessageBoxService().Show(...), or the style's default button at once
// (RecordingMessageBoxService::DefaultAnswer) once window shutdown has begun.
int ShowMessageBox(WindowId owner, const std::u16string& text, const std::u16string& caption, uint32_t style);

}  // namespace tv::platform
