// The window manager's frames round the program's windows (see
// windowframes.h).
#include "app/windowframes.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "app/screenfit.h"

namespace tv::app {

namespace {

// The X connection of the application, null off X11.
xcb_connection_t* XConnection() {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app) return nullptr;
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t FrameExtentsAtom(xcb_connection_t* connection) {
    static xcb_connection_t* asked = nullptr;
    static xcb_atom_t atom = XCB_ATOM_NONE;
    if (asked != connection) {
        static constexpr char kName[] = "_NET_FRAME_EXTENTS";
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(kName), kName), nullptr);
        atom = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        std::free(reply);
        asked = connection;
    }
    return atom;
}

// A margin of the server's pixels in the program's pixels, covering them.
int Covering(uint32_t devicePixels, qreal ratio) {
    if (ratio <= 0) return static_cast<int>(devicePixels);
    // A ratio such as 1.5 carries no error, others may in their last bits.
    return static_cast<int>(std::ceil(devicePixels / ratio - 1e-6));
}

std::optional<QMargins> XFrame(xcb_connection_t* connection, const QWindow& window) {
    const xcb_atom_t atom = FrameExtentsAtom(connection);
    if (atom == XCB_ATOM_NONE) return std::nullopt;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, static_cast<xcb_window_t>(window.winId()), atom, XCB_ATOM_CARDINAL, 0, 4),
        nullptr);
    std::optional<QMargins> margins;
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply) == 16) {
        // Left, right, top, bottom.
        const auto* e = static_cast<const uint32_t*>(xcb_get_property_value(reply));
        const qreal ratio = window.devicePixelRatio();
        margins = QMargins(Covering(e[0], ratio), Covering(e[2], ratio), Covering(e[1], ratio), Covering(e[3], ratio));
    }
    std::free(reply);
    return margins;
}

class FrameEventFilter : public QAbstractNativeEventFilter {
public:
    explicit FrameEventFilter(std::function<void(QWindow*)> onFramed) : onFramed_(std::move(onFramed)) {}

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t" || !message) return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
        const auto* change = static_cast<const xcb_property_notify_event_t*>(message);
        xcb_connection_t* connection = XConnection();
        if (!connection || change->atom != FrameExtentsAtom(connection)) return false;
        for (QWindow* window : QGuiApplication::topLevelWindows())
            if (window->handle() && static_cast<xcb_window_t>(window->winId()) == change->window) {
                onFramed_(window);
                break;
            }
        return false;  // Qt sees it too
    }

private:
    std::function<void(QWindow*)> onFramed_;
};

}  // namespace

std::optional<QMargins> ReportedFrame(const QWidget& window) {
    const QWindow* handle = window.windowHandle();
    if (!handle || !handle->handle()) return std::nullopt;
    if (xcb_connection_t* connection = XConnection()) return XFrame(connection, *handle);
    const QMargins margins = handle->frameMargins();
    if (margins.isNull()) return std::nullopt;
    return CoveringMargins(margins, handle->devicePixelRatio());
}

void WatchFrames(std::function<void(QWindow*)> onFramed) {
    static std::unique_ptr<FrameEventFilter> installed;
    if (installed || !QCoreApplication::instance() || !XConnection()) return;
    installed = std::make_unique<FrameEventFilter>(std::move(onFramed));
    QCoreApplication::instance()->installNativeEventFilter(installed.get());
}

}  // namespace tv::app
