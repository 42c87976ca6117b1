// Live windows by id.
//
// Engine code never holds a window pointer: a script value, a message
// target or a database error box names its window by a WindowId. The window
// side adds each window to the registry when it is made and removes it when
// it goes; whoever holds an id asks the registry, and a closed window is
// simply not found, instead of leaving a dangling pointer. Ids are never
// reused, so an old id can never reach a newer window.
//
// How to use:
//
//     // window thread, when a script window is made, and when it goes:
//     const WindowId id = tv::platform::GetWindowRegistry().Add(dialog, WindowKind::ScriptWindow);
//     tv::platform::GetWindowRegistry().Remove(id);
//     // a built-in on the worker, through the window thread:
//     const bool shown = tv::platform::CallOnWindowThread(false, [&] {
//         auto* w = static_cast<QWidget*>(GetWindowRegistry().Find(id, WindowKind::ScriptWindow));
//         if (w) w->show();
//         return w != nullptr;
//     });
//
// Look a window up on the window thread when you are going to use it:
// windows are destroyed there, so only there does a window that was found
// stay alive while it is used. From other threads IsLive only tells whether
// the window was open a moment ago.
//
// The GUI may install a registry of its own (SetWindowRegistry); the basic
// one below serves until then and is what engine tests use.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "platform/messaging.h"

namespace tv::platform {

// What a registered window is; Find can insist on a kind.
enum class WindowKind : uint32_t {
    Any = 0,       // matches every kind in Find and Ids
    MainWindow,    // the main dialog (end of a run, output, variables)
    MonitorPane,   // the execution monitor pane
    GraphWindow,   // a graph window (the graph pane's, or one a script made)
    ScriptWindow,  // a window a script made with createwindow
    Dialog,        // any other dialog or window
};

class WindowRegistry {
public:
    virtual ~WindowRegistry() = default;
    // Registers window (an opaque pointer, never null) and returns its new
    // id; 0 when window is null.
    virtual WindowId Add(void* window, WindowKind kind) = 0;
    // Forgets the id; false when it was not live.
    virtual bool Remove(WindowId id) = 0;
    // The window of a live id of that kind (Any: of any kind); else null.
    virtual void* Find(WindowId id, WindowKind kind = WindowKind::Any) const = 0;
    virtual bool IsLive(WindowId id) const = 0;
    // The kind of a live id (Any when the id is not live).
    virtual WindowKind KindOf(WindowId id) const = 0;
    // The live ids of that kind (Any: all), oldest first.
    virtual std::vector<WindowId> Ids(WindowKind kind = WindowKind::Any) const = 0;
};

// A map from id to window, guarded by a mutex.
class BasicWindowRegistry : public WindowRegistry {
public:
    // First id handed out: small ids stay free for fixed test targets.
    static constexpr WindowId kFirstId = 0x1000;

    WindowId Add(void* window, WindowKind kind) override;
    bool Remove(WindowId id) override;
    void* Find(WindowId id, WindowKind kind = WindowKind::Any) const override;
    bool IsLive(WindowId id) const override;
    WindowKind KindOf(WindowId id) const override;
    std::vector<WindowId> Ids(WindowKind kind = WindowKind::Any) const override;

private:
    struct Entry {
        void* window;
        WindowKind kind;
    };
    mutable std::mutex mutex_;
    std::map<WindowId, Entry> entries_;
    WindowId next_ = kFirstId;
};

// The installed registry; the basic one until another is installed
// (nullptr restores it).
WindowRegistry& GetWindowRegistry();
void SetWindowRegistry(WindowRegistry* registry);
BasicWindowRegistry& DefaultWindowRegistry();

}  // namespace tv::platform
