// The Qt side of the platform layer's bridges: how engine code reaches the
// windows of the program.
//
//  - Engine messages become EngineMessageEvent events delivered on the window
//    thread to the window registered under the target id, in posting order.
//  - A blocking send, a message box or any other call that must run on the
//    window thread runs directly when the caller is on that thread, and
//    otherwise waits for the window thread to run it.
//  - Once shutdown begins, every blocking call (pending or new) is answered
//    at once with its default: the window thread may be waiting for the very
//    thread that asks.
//  - Files and web addresses are opened with QDesktopServices.
//
// InstallQtBridges runs on the window thread after the QApplication exists.
#pragma once

#include <QEvent>
#include <QObject>

#include <cstdint>
#include <functional>
#include <string>

#include "platform/messaging.h"

namespace tv::app {

// One engine message as a Qt event. Its type is QEvent::User + the
// message's number in the application range (WM_APP + n gives User + n).
class EngineMessageEvent : public QEvent {
public:
    EngineMessageEvent(uint32_t message, uintptr_t wparam, intptr_t lparam);

    // The event type of a message; QEvent::None when the message lies
    // outside the application range that Qt's user types can hold.
    static QEvent::Type TypeOf(uint32_t message);
    // True for an event made by this class.
    static bool Is(const QEvent* event);

    uint32_t message;
    uintptr_t wparam;
    intptr_t lparam;
    // The answer of a sent message; the receiver sets it.
    intptr_t result = 0;
};

// ---- window ids --------------------------------------------------------------------
// Gives a window the id engine code addresses it by (never 0, never reused
// while the process lives). The id is dropped automatically when the window
// object is destroyed.
tv::platform::WindowId RegisterWindow(QObject* window);
void UnregisterWindow(tv::platform::WindowId id);
// The window of an id; null when there is none (or it is gone). Window
// thread only.
QObject* FindWindow(tv::platform::WindowId id);
// True while an id is registered (any thread).
bool IsWindowRegistered(tv::platform::WindowId id);

// ---- the window thread --------------------------------------------------------------
// True on the thread that runs the QApplication.
bool OnWindowThread();
// Runs call on the window thread and returns its answer: directly on that
// thread, else after waiting for it. Returns fallback at once, without
// running call, once shutdown has begun (also when it begins during the
// wait).
intptr_t CallOnWindowThread(const std::function<intptr_t()>& call, intptr_t fallback);

// ---- shutdown ----------------------------------------------------------------------------
// From now on every blocking call is answered with its default; waiting
// callers are released. Idempotent.
void BeginBridgeShutdown();
bool BridgeShutdownBegun();
// Test hook: blocking calls run again (a test process may close several
// windows).
void ResetBridgeShutdownForTesting();

// ---- the implementations -----------------------------------------------------------
class QtMessageSink : public tv::platform::MessageSink {
public:
    // Queues the message for the window registered under target; false when
    // no window has that id or the number is out of range.
    bool Post(tv::platform::WindowId target, uint32_t message, uintptr_t wparam, intptr_t lparam) override;
    // Delivers the message on the window thread and returns the receiver's
    // answer (0 when it is gone, or at once after shutdown began).
    intptr_t Send(tv::platform::WindowId target, uint32_t message, uintptr_t wparam, intptr_t lparam) override;
};

class QtMessageBoxService : public tv::platform::MessageBoxService {
public:
    // Shows a QMessageBox on the window thread, over the owner window when
    // it is registered, else over the active window. After shutdown began
    // the default button's answer comes back without a box.
    int Show(tv::platform::WindowId owner, const std::u16string& text, const std::u16string& caption,
             uint32_t style) override;
};

// Opens a file path or a web address with the desktop's program for it.
bool OpenWithDesktop(const std::u16string& target);

// Installs the sink, the box service and the URL opener (window thread,
// once the QApplication exists). RemoveQtBridges puts the recording ones back.
void InstallQtBridges();
void InstallQtMessageBoxService();
void RemoveQtBridges();

}  // namespace tv::app
