// The Qt bridges: engine messages as events, calls on the window thread,
// message boxes and the desktop opener.
//
// Every cross-thread request goes through one dispatcher object that lives
// on the window thread, so messages and calls from one thread keep their
// order (Qt's posted-event queue is first in, first out). A caller that
// waits does so on a condition variable shared with BeginBridgeShutdown,
// which releases every waiter at once.
#include "app/qtbridges.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QPointer>
#include <QThread>
#include <QUrl>
#include <QWidget>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

#include "foundation/ui/ownerwindow.h"
#include "foundation/ui/qtcommondialogs.h"
#include "foundation/weburl.h"

namespace tv::app {

namespace mb = tv::platform::mb;
using tv::platform::WindowId;

// ---- events ------------------------------------------------------------------------------

EngineMessageEvent::EngineMessageEvent(uint32_t msg, uintptr_t w, intptr_t l)
    : QEvent(TypeOf(msg)), message(msg), wparam(w), lparam(l) {}

QEvent::Type EngineMessageEvent::TypeOf(uint32_t message) {
    if (message < tv::platform::kAppMessageBase) return QEvent::None;
    const uint32_t n = message - tv::platform::kAppMessageBase;
    if (n > static_cast<uint32_t>(QEvent::MaxUser - QEvent::User)) return QEvent::None;
    return static_cast<QEvent::Type>(QEvent::User + static_cast<int>(n));
}

bool EngineMessageEvent::Is(const QEvent* event) { return event && dynamic_cast<const EngineMessageEvent*>(event); }

namespace {

// ---- window ids ----------------------------------------------------------------------------

std::mutex g_windowsMutex;
std::map<WindowId, QPointer<QObject>> g_windows;
WindowId g_nextWindowId = 1;

// ---- shutdown and waiting ----------------------------------------------------------------

std::mutex g_callMutex;
std::condition_variable g_callDone;
std::atomic<bool> g_shutdown{false};

struct PendingCall {
    std::function<intptr_t()> call;
    intptr_t result = 0;
    bool done = false;
};

// A call handed to the window thread.
class CallEvent : public QEvent {
public:
    static QEvent::Type Type() {
        static const int type = QEvent::registerEventType();
        return static_cast<QEvent::Type>(type);
    }
    explicit CallEvent(std::shared_ptr<PendingCall> pending) : QEvent(Type()), pending(std::move(pending)) {}
    std::shared_ptr<PendingCall> pending;
};

// A posted engine message on its way to its window.
class PostedMessageEvent : public QEvent {
public:
    static QEvent::Type Type() {
        static const int type = QEvent::registerEventType();
        return static_cast<QEvent::Type>(type);
    }
    PostedMessageEvent(WindowId target, uint32_t message, uintptr_t wparam, intptr_t lparam)
        : QEvent(Type()), target(target), message(message), wparam(wparam), lparam(lparam) {}
    WindowId target;
    uint32_t message;
    uintptr_t wparam;
    intptr_t lparam;
};

intptr_t DeliverMessage(WindowId target, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    QObject* window = FindWindow(target);
    if (!window) return 0;
    EngineMessageEvent event(message, wparam, lparam);
    QCoreApplication::sendEvent(window, &event);
    return event.result;
}

class Dispatcher : public QObject {
public:
    bool event(QEvent* e) override {
        if (e->type() == PostedMessageEvent::Type()) {
            auto* m = static_cast<PostedMessageEvent*>(e);
            DeliverMessage(m->target, m->message, m->wparam, m->lparam);
            return true;
        }
        if (e->type() == CallEvent::Type()) {
            const std::shared_ptr<PendingCall>& pending = static_cast<CallEvent*>(e)->pending;
            // A caller released by the shutdown no longer waits: running
            // the call now would show a box nobody answers for.
            if (g_shutdown.load()) return true;
            const intptr_t result = pending->call();
            std::lock_guard<std::mutex> lock(g_callMutex);
            pending->result = result;
            pending->done = true;
            g_callDone.notify_all();
            return true;
        }
        return QObject::event(e);
    }
};

// The dispatcher, made on first use and moved to the window thread; null
// while there is no QApplication.
Dispatcher* TheDispatcher() {
    static std::once_flag once;
    static Dispatcher* dispatcher = nullptr;
    if (!QCoreApplication::instance()) return dispatcher;
    std::call_once(once, [] {
        dispatcher = new Dispatcher;
        dispatcher->moveToThread(QCoreApplication::instance()->thread());
    });
    return dispatcher;
}

// ---- message boxes ---------------------------------------------------------------------------

QString ToQt(const std::u16string& text) {
    QString s = QString::fromStdU16String(text);
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return s;
}

struct BoxButton {
    QMessageBox::StandardButton button;
    int answer;
};

std::vector<BoxButton> ButtonsOf(uint32_t style) {
    switch (style & mb::ButtonMask) {
        case mb::OkCancel: return {{QMessageBox::Ok, mb::IdOk}, {QMessageBox::Cancel, mb::IdCancel}};
        case mb::AbortRetryIgnore:
            return {{QMessageBox::Abort, mb::IdAbort}, {QMessageBox::Retry, mb::IdRetry},
                    {QMessageBox::Ignore, mb::IdIgnore}};
        case mb::YesNoCancel:
            return {{QMessageBox::Yes, mb::IdYes}, {QMessageBox::No, mb::IdNo}, {QMessageBox::Cancel, mb::IdCancel}};
        case mb::YesNo: return {{QMessageBox::Yes, mb::IdYes}, {QMessageBox::No, mb::IdNo}};
        case mb::RetryCancel: return {{QMessageBox::Retry, mb::IdRetry}, {QMessageBox::Cancel, mb::IdCancel}};
        default: return {{QMessageBox::Ok, mb::IdOk}};
    }
}

QMessageBox::Icon IconOf(uint32_t style) {
    switch (style & mb::IconMask) {
        case mb::IconError: return QMessageBox::Critical;
        case mb::IconQuestion: return QMessageBox::Question;
        case mb::IconWarning: return QMessageBox::Warning;
        case mb::IconInformation: return QMessageBox::Information;
        default: return QMessageBox::NoIcon;
    }
}

int ShowBoxNow(WindowId owner, const std::u16string& text, const std::u16string& caption, uint32_t style) {
    // A registered window, else a widget named by its address (the owner
    // ids of the common dialogs), else the active window.
    QWidget* parent = qobject_cast<QWidget*>(FindWindow(owner));
    if (!parent && owner) parent = tv::foundation::ui::OwnerWidget(owner);
    if (!parent) parent = QApplication::activeWindow();
    const std::vector<BoxButton> buttons = ButtonsOf(style);
    QMessageBox box(IconOf(style), ToQt(caption), ToQt(text), QMessageBox::NoButton, parent);
    for (const BoxButton& b : buttons) box.addButton(b.button);
    const size_t defIndex = (style & mb::DefButton3) ? 2 : (style & mb::DefButton2) ? 1 : 0;
    box.setDefaultButton(buttons[defIndex < buttons.size() ? defIndex : 0].button);
    box.exec();
    const auto clicked = box.standardButton(box.clickedButton());
    for (const BoxButton& b : buttons)
        if (b.button == clicked) return b.answer;
    // Closed without a button: Cancel where the box has one, else its default.
    for (const BoxButton& b : buttons)
        if (b.answer == mb::IdCancel) return b.answer;
    return tv::platform::RecordingMessageBoxService::DefaultAnswer(style);
}

QtMessageSink g_sink;
QtMessageBoxService g_boxes;

}  // namespace

// ---- window ids -------------------------------------------------------------------------------

WindowId RegisterWindow(QObject* window) {
    if (!window) return 0;
    WindowId id;
    {
        std::lock_guard<std::mutex> lock(g_windowsMutex);
        id = g_nextWindowId++;
        g_windows[id] = window;
    }
    QObject::connect(window, &QObject::destroyed, [id] { UnregisterWindow(id); });
    return id;
}

void UnregisterWindow(WindowId id) {
    std::lock_guard<std::mutex> lock(g_windowsMutex);
    g_windows.erase(id);
}

QObject* FindWindow(WindowId id) {
    std::lock_guard<std::mutex> lock(g_windowsMutex);
    auto it = g_windows.find(id);
    return it == g_windows.end() ? nullptr : it->second.data();
}

bool IsWindowRegistered(WindowId id) {
    std::lock_guard<std::mutex> lock(g_windowsMutex);
    auto it = g_windows.find(id);
    return it != g_windows.end() && !it->second.isNull();
}

// ---- the window thread ----------------------------------------------------------------------

bool OnWindowThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

intptr_t CallOnWindowThread(const std::function<intptr_t()>& call, intptr_t fallback) {
    if (g_shutdown.load()) return fallback;
    if (OnWindowThread()) return call();
    Dispatcher* dispatcher = TheDispatcher();
    if (!dispatcher) return fallback;
    auto pending = std::make_shared<PendingCall>();
    pending->call = call;
    QCoreApplication::postEvent(dispatcher, new CallEvent(pending));
    std::unique_lock<std::mutex> lock(g_callMutex);
    g_callDone.wait(lock, [&] { return pending->done || g_shutdown.load(); });
    return pending->done ? pending->result : fallback;
}

void BeginBridgeShutdown() {
    std::lock_guard<std::mutex> lock(g_callMutex);
    g_shutdown.store(true);
    g_callDone.notify_all();
}

bool BridgeShutdownBegun() { return g_shutdown.load(); }

void ResetBridgeShutdownForTesting() {
    std::lock_guard<std::mutex> lock(g_callMutex);
    g_shutdown.store(false);
}

// ---- the sink and the box service -----------------------------------------------------------

bool QtMessageSink::Post(WindowId target, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    if (EngineMessageEvent::TypeOf(message) == QEvent::None || !IsWindowRegistered(target)) return false;
    Dispatcher* dispatcher = TheDispatcher();
    if (!dispatcher) return false;
    QCoreApplication::postEvent(dispatcher, new PostedMessageEvent(target, message, wparam, lparam));
    return true;
}

intptr_t QtMessageSink::Send(WindowId target, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    if (EngineMessageEvent::TypeOf(message) == QEvent::None) return 0;
    return CallOnWindowThread([=] { return DeliverMessage(target, message, wparam, lparam); }, 0);
}

int QtMessageBoxService::Show(WindowId owner, const std::u16string& text, const std::u16string& caption,
                              uint32_t style) {
    const int fallback = tv::platform::RecordingMessageBoxService::DefaultAnswer(style);
    return static_cast<int>(
        CallOnWindowThread([=]() -> intptr_t { return ShowBoxNow(owner, text, caption, style); }, fallback));
}

bool OpenWithDesktop(const std::u16string& target) {
    const QString text = QString::fromStdU16String(target);
    return CallOnWindowThread(
               [text]() -> intptr_t {
                   const QUrl url = QUrl::fromUserInput(text, QString(), QUrl::AssumeLocalFile);
                   return url.isValid() && QDesktopServices::openUrl(url) ? 1 : 0;
               },
               0) != 0;
}

void InstallQtMessageBoxService() { tv::platform::SetMessageBoxService(&g_boxes); }

void InstallQtBridges() {
    TheDispatcher();
    tv::platform::SetMessageSink(&g_sink);
    InstallQtMessageBoxService();
    SetUrlOpener(&OpenWithDesktop);
    tv::foundation::ui::InstallQtCommonDialogs();
}

void RemoveQtBridges() {
    tv::platform::SetMessageSink(nullptr);
    tv::platform::SetMessageBoxService(nullptr);
    SetUrlOpener({});
}

}  // namespace tv::app
