// The Qt bridges: the window thread, the window registry, engine messages
// as events, message boxes and the desktop opener.
//
// Everything handed to the window thread goes through one queue (a
// WindowTaskQueue of the dispatcher object that lives there), so the
// messages and calls of every thread keep their order, and the window
// thread takes them a slice at a time between keys and paints. The waiting
// and the shutdown rule of blocking requests are the platform layer's
// (RunOnWindowThread); the service here only queues.
#include "app/qtbridges.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QUrl>
#include <QWidget>

#include <mutex>

#include "app/windowtaskqueue.h"
#include "foundation/cxallocator.h"
#include "foundation/ui/ownerwindow.h"
#include "foundation/ui/qtcommondialogs.h"
#include "foundation/weburl.h"
#include "platform/appmessages.h"
#include "settings/languageitem.h"

namespace tv::app {

namespace mb = tv::platform::mb;
using tv::platform::Message;
using tv::platform::WindowId;
using tv::platform::WindowKind;

// ---- events ------------------------------------------------------------------------------

EngineMessageEvent::EngineMessageEvent(Message m) : QEvent(TypeOf(m.number)), message(std::move(m)) {}

QEvent::Type EngineMessageEvent::TypeOf(uint32_t number) {
    if (number < tv::platform::kAppMessageBase) return QEvent::None;
    const uint32_t n = number - tv::platform::kAppMessageBase;
    if (n > static_cast<uint32_t>(QEvent::MaxUser - QEvent::User)) return QEvent::None;
    return static_cast<QEvent::Type>(QEvent::User + static_cast<int>(n));
}

bool OnWindowThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

namespace {

// The receiver of the functions queued to the window thread: the queue's
// event makes it run the next slice. The functions pass from thread to
// thread under the queue's own lock, and the queue's event is made on the
// window thread (windowtaskqueue.h), so every event this object reads was
// made on the thread that reads it.
class Dispatcher : public QObject {
public:
    Dispatcher() : queue_(this) {}
    WindowTaskQueue& Queue() { return queue_; }

protected:
    bool event(QEvent* event) override {
        if (event->type() != WindowTaskQueue::EventType()) return QObject::event(event);
        queue_.Drain();
        return true;
    }

private:
    WindowTaskQueue queue_;
};

// The dispatcher, made on first use and moved to the window thread; null
// while there is no QApplication. What is still queued when the
// application goes is dropped there, as Qt drops the events of its queue.
Dispatcher* TheDispatcher() {
    static std::once_flag once;
    static Dispatcher* dispatcher = nullptr;
    if (!QCoreApplication::instance()) return dispatcher;
    std::call_once(once, [] {
        // Made once for the process and never freed: not from the heap of
        // a run.
        RuntimeHeapScope runtime;
        dispatcher = new Dispatcher;
        dispatcher->moveToThread(QCoreApplication::instance()->thread());
        QObject::connect(QCoreApplication::instance(), &QObject::destroyed, [] { dispatcher->Queue().Clear(); });
    });
    return dispatcher;
}

bool QueueToDispatcher(std::function<void()> task, uint64_t tag = 0) {
    Dispatcher* dispatcher = TheDispatcher();
    if (!dispatcher) return false;
    dispatcher->Queue().Push(std::move(task), tag);
    return true;
}

// The tag of the printed lines posted to a window: its id (never 0).
uint64_t PrintedLinesTag(WindowId target) { return static_cast<uint64_t>(target); }

intptr_t DeliverMessage(WindowId target, const Message& message) {
    QObject* window = FindWindow(target);
    if (!window) return 0;
    EngineMessageEvent event(message);
    QCoreApplication::sendEvent(window, &event);
    return event.result;
}

// ---- message boxes ---------------------------------------------------------------------------

QString ToQt(const std::u16string& text) {
    QString s = QString::fromStdU16String(text);
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return s;
}

// A common button text of the language files (current language, else the
// default one); empty when neither has it.
std::u16string CommonButtonText(int index) {
    if (index < 0) return {};
    for (const CLanguageItem* language : {AppLanguage(), AppDefLanguage()})
        if (language && static_cast<size_t>(index) < language->buttons.size() &&
            !language->buttons[static_cast<size_t>(index)].empty())
            return language->buttons[static_cast<size_t>(index)];
    return {};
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
    for (const BoxButton& b : buttons) {
        QPushButton* added = box.addButton(b.button);
        // OK and Cancel read as on the program's own dialogs: the common
        // button texts of the language files (0 OK, 1 Cancel). The other
        // buttons are Qt's, in Qt's translation for the language.
        const int common = b.button == QMessageBox::Ok ? 0 : b.button == QMessageBox::Cancel ? 1 : -1;
        if (const std::u16string text = CommonButtonText(common); !text.empty())
            added->setText(QString::fromStdU16String(text));
    }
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

}  // namespace

// ---- window thread ------------------------------------------------------------------------

bool QtWindowThread::Queue(std::function<void()> task) { return QueueToDispatcher(std::move(task)); }

bool QtWindowThread::IsWindowThread() const { return OnWindowThread(); }

// ---- window registry -------------------------------------------------------------------------

WindowId QtWindowRegistry::AddObject(QObject* object, void* window, WindowKind kind) {
    if (!object || !window) return 0;
    WindowId id;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        id = next_++;
        entries_[id] = {window, kind == WindowKind::Any ? WindowKind::Dialog : kind, object, true};
    }
    QObject::connect(object, &QObject::destroyed, [this, id] { Remove(id); });
    return id;
}

QObject* QtWindowRegistry::FindObject(WindowId id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(id);
    return it == entries_.end() ? nullptr : it->second.object.data();
}

WindowId QtWindowRegistry::Add(void* window, WindowKind kind) {
    if (!window) return 0;
    std::lock_guard<std::mutex> lock(mutex_);
    const WindowId id = next_++;
    entries_[id] = {window, kind == WindowKind::Any ? WindowKind::Dialog : kind, nullptr, false};
    return id;
}

bool QtWindowRegistry::Remove(WindowId id) {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.erase(id) != 0;
}

void* QtWindowRegistry::Find(WindowId id, WindowKind kind) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(id);
    if (it == entries_.end() || !LiveLocked(it->second)) return nullptr;
    if (kind != WindowKind::Any && it->second.kind != kind) return nullptr;
    return it->second.window;
}

bool QtWindowRegistry::IsLive(WindowId id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(id);
    return it != entries_.end() && LiveLocked(it->second);
}

WindowKind QtWindowRegistry::KindOf(WindowId id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(id);
    return it == entries_.end() || !LiveLocked(it->second) ? WindowKind::Any : it->second.kind;
}

std::vector<WindowId> QtWindowRegistry::Ids(WindowKind kind) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<WindowId> out;
    for (const auto& [id, entry] : entries_)
        if (LiveLocked(entry) && (kind == WindowKind::Any || entry.kind == kind)) out.push_back(id);
    return out;
}

// ---- the sink and the box service -----------------------------------------------------------

bool QtMessageSink::Post(WindowId target, const Message& message) {
    if (EngineMessageEvent::TypeOf(message.number) == QEvent::None) return false;
    if (!TheQtWindowRegistry().IsLive(target) || !TheQtWindowRegistry().FindObject(target)) return false;
    // Posts keep going during shutdown: they never wait. A run's printed
    // lines can be taken out again before they are shown.
    const bool printed = message.PayloadAs<tv::platform::PrintedLinePayload>() != nullptr;
    return QueueToDispatcher([target, message] { DeliverMessage(target, message); },
                             printed ? PrintedLinesTag(target) : 0);
}

size_t DropQueuedPrintedLines(WindowId target) {
    Dispatcher* dispatcher = TheDispatcher();
    return dispatcher ? dispatcher->Queue().DropTagged(PrintedLinesTag(target)) : 0;
}

intptr_t QtMessageSink::Send(WindowId target, const Message& message) {
    if (EngineMessageEvent::TypeOf(message.number) == QEvent::None) return 0;
    if (OnWindowThread()) return DeliverMessage(target, message);
    return tv::platform::CallOnWindowThread<intptr_t>(0, [&] { return DeliverMessage(target, message); });
}

int QtMessageBoxService::Show(WindowId owner, const std::u16string& text, const std::u16string& caption,
                              uint32_t style) {
    const int fallback = tv::platform::RecordingMessageBoxService::DefaultAnswer(style);
    if (tv::platform::WindowShutdownBegun()) return fallback;
    if (OnWindowThread()) return ShowBoxNow(owner, text, caption, style);
    return tv::platform::CallOnWindowThread<int>(fallback, [&] { return ShowBoxNow(owner, text, caption, style); });
}

bool OpenWithDesktop(const std::u16string& target) {
    const QString text = QString::fromStdU16String(target);
    auto open = [&] {
        const QUrl url = QUrl::fromUserInput(text, QString(), QUrl::AssumeLocalFile);
        return url.isValid() && QDesktopServices::openUrl(url);
    };
    if (OnWindowThread()) return open();
    return tv::platform::CallOnWindowThread<bool>(false, open);
}

// ---- installation ------------------------------------------------------------------------------

QtWindowThread& TheQtWindowThread() {
    static QtWindowThread service;
    return service;
}

QtWindowRegistry& TheQtWindowRegistry() {
    static QtWindowRegistry* registry = new QtWindowRegistry;  // outlives every window
    return *registry;
}

QtMessageSink& TheQtMessageSink() {
    static QtMessageSink sink;
    return sink;
}

QtMessageBoxService& TheQtMessageBoxService() {
    static QtMessageBoxService boxes;
    return boxes;
}

void InstallQtBridges() {
    TheDispatcher();
    tv::platform::SetWindowThreadService(&TheQtWindowThread());
    tv::platform::SetWindowRegistry(&TheQtWindowRegistry());
    tv::platform::SetMessageSink(&TheQtMessageSink());
    tv::platform::SetMessageBoxService(&TheQtMessageBoxService());
    SetUrlOpener(&OpenWithDesktop);
    tv::foundation::ui::InstallQtCommonDialogs();
}

void RemoveQtBridges() {
    tv::platform::SetWindowThreadService(nullptr);
    tv::platform::SetWindowRegistry(nullptr);
    tv::platform::SetMessageSink(nullptr);
    tv::platform::SetMessageBoxService(nullptr);
    SetUrlOpener({});
}

}  // namespace tv::app
