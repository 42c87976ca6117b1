// The Qt side of the platform layer's bridges: how engine code reaches the
// windows of the program.
//
//  - The window-thread service: functions queued to the window thread run
//    there in order (platform/windowthread.h holds the waiting and the
//    shutdown rule: once window shutdown begins, every blocking request is
//    answered at once with its default).
//  - The window registry: live windows by id; a window registered as a Qt
//    object leaves the registry by itself when it is destroyed.
//  - The message sink: engine messages become EngineMessageEvent events
//    delivered on the window thread to the registered window, in posting
//    order; a send waits for the window's answer.
//  - The message-box service (QMessageBox) and the desktop opener
//    (QDesktopServices).
//
// InstallQtBridges runs on the window thread once the QApplication exists.
#pragma once

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/messaging.h"
#include "platform/windowregistry.h"
#include "platform/windowthread.h"

namespace tv::app {

// One engine message as a Qt event. Its type is QEvent::User + the
// message's number in the application range (WM_APP + n gives User + n).
class EngineMessageEvent : public QEvent {
public:
    explicit EngineMessageEvent(tv::platform::Message message);

    // The event type of a message number; QEvent::None when the number lies
    // outside the application range that Qt's user types can hold.
    static QEvent::Type TypeOf(uint32_t number);

    tv::platform::Message message;
    // The answer of a sent message; the receiver sets it.
    intptr_t result = 0;
};

// True on the thread that runs the QApplication.
bool OnWindowThread();

// ---- the implementations -----------------------------------------------------------

class QtWindowThread : public tv::platform::WindowThreadService {
public:
    // Queues the task to the window thread's event loop; false while there
    // is no QApplication.
    bool Queue(std::function<void()> task) override;
    bool IsWindowThread() const override;
};

class QtWindowRegistry : public tv::platform::WindowRegistry {
public:
    // Registers a Qt object: window is the pointer Find hands back (the
    // object itself as its own class); the entry goes when the object is
    // destroyed.
    tv::platform::WindowId AddObject(QObject* object, void* window, tv::platform::WindowKind kind);
    // The Qt object of a live id, or null (window thread).
    QObject* FindObject(tv::platform::WindowId id) const;

    tv::platform::WindowId Add(void* window, tv::platform::WindowKind kind) override;
    bool Remove(tv::platform::WindowId id) override;
    void* Find(tv::platform::WindowId id, tv::platform::WindowKind kind = tv::platform::WindowKind::Any) const override;
    bool IsLive(tv::platform::WindowId id) const override;
    tv::platform::WindowKind KindOf(tv::platform::WindowId id) const override;
    std::vector<tv::platform::WindowId> Ids(tv::platform::WindowKind kind = tv::platform::WindowKind::Any) const override;

private:
    struct Entry {
        void* window;
        tv::platform::WindowKind kind;
        QPointer<QObject> object;  // set for Qt objects
        bool tracked;
    };
    bool LiveLocked(const Entry& entry) const { return !entry.tracked || !entry.object.isNull(); }

    mutable std::mutex mutex_;
    std::map<tv::platform::WindowId, Entry> entries_;
    tv::platform::WindowId next_ = tv::platform::BasicWindowRegistry::kFirstId;
};

class QtMessageSink : public tv::platform::MessageSink {
public:
    // Queues the message for the window registered under target; false when
    // no Qt window has that id or the number is out of range.
    bool Post(tv::platform::WindowId target, const tv::platform::Message& message) override;
    // Delivers the message on the window thread and returns the receiver's
    // answer (0 when it is gone, or at once once shutdown has begun).
    intptr_t Send(tv::platform::WindowId target, const tv::platform::Message& message) override;
};

class QtMessageBoxService : public tv::platform::MessageBoxService {
public:
    // Shows a QMessageBox on the window thread, over the owner window when
    // it is registered, else over the active window. Once shutdown has
    // begun the default button's answer comes back without a box.
    int Show(tv::platform::WindowId owner, const std::u16string& text, const std::u16string& caption,
             uint32_t style) override;
};

// The process's Qt instances (installed by InstallQtBridges).
QtWindowThread& TheQtWindowThread();
QtWindowRegistry& TheQtWindowRegistry();
QtMessageSink& TheQtMessageSink();
QtMessageBoxService& TheQtMessageBoxService();

// Registers a window in the Qt registry (whether or not it is installed):
// its id, never 0.
// A widget is stored as its QWidget* (what the window side casts Find's
// answer to, whatever class made it); any other object as itself.
template <class W>
tv::platform::WindowId RegisterWindow(W* window, tv::platform::WindowKind kind = tv::platform::WindowKind::Dialog) {
    if constexpr (std::is_base_of_v<QWidget, W>)
        return TheQtWindowRegistry().AddObject(window, static_cast<void*>(static_cast<QWidget*>(window)), kind);
    else
        return TheQtWindowRegistry().AddObject(window, static_cast<void*>(window), kind);
}
inline void UnregisterWindow(tv::platform::WindowId id) { TheQtWindowRegistry().Remove(id); }
// The Qt window of an id, or null (window thread).
inline QObject* FindWindow(tv::platform::WindowId id) { return TheQtWindowRegistry().FindObject(id); }

// Window thread: the lines a run printed for the window target (messages
// with a PrintedLinePayload) that are queued and not yet delivered, taken
// out unrun; their number. The other messages keep their order.
size_t DropQueuedPrintedLines(tv::platform::WindowId target);

// Opens a file path or a web address with the desktop's program for it.
bool OpenWithDesktop(const std::u16string& target);

// Installs the window-thread service, the window registry, the sink, the
// box service, the URL opener and the common dialogs (window thread, once
// the QApplication exists). RemoveQtBridges puts the platform's defaults
// back.
void InstallQtBridges();
void RemoveQtBridges();

}  // namespace tv::app
