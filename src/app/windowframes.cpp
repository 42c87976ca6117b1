// The window manager's frames round the program's windows (see
// windowframes.h).
#include "app/windowframes.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace tv::app {

namespace {

// The X connection of the application, null off X11.
xcb_connection_t* XConnection() {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app) return nullptr;
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// The atoms this file asks about.
enum class Name { FrameExtents, State, MaximizedVert, MaximizedHorz, Fullscreen, Count };

xcb_atom_t AtomOf(xcb_connection_t* connection, Name name) {
    static constexpr const char* kNames[] = {"_NET_FRAME_EXTENTS", "_NET_WM_STATE", "_NET_WM_STATE_MAXIMIZED_VERT",
                                             "_NET_WM_STATE_MAXIMIZED_HORZ", "_NET_WM_STATE_FULLSCREEN"};
    static_assert(std::size(kNames) == static_cast<size_t>(Name::Count));
    static xcb_connection_t* asked = nullptr;
    static xcb_atom_t atoms[std::size(kNames)] = {};
    if (asked != connection) {
        // All at once: one round trip for every name.
        xcb_intern_atom_cookie_t cookies[std::size(kNames)];
        for (size_t i = 0; i < std::size(kNames); ++i)
            cookies[i] = xcb_intern_atom(connection, 0, std::strlen(kNames[i]), kNames[i]);
        for (size_t i = 0; i < std::size(kNames); ++i) {
            xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookies[i], nullptr);
            atoms[i] = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
            std::free(reply);
        }
        asked = connection;
    }
    return atoms[static_cast<size_t>(name)];
}

// The 32-bit values of a property of the window (of the type asked for,
// at most count of them); empty when the window has none.
std::vector<uint32_t> Values(xcb_connection_t* connection, const QWindow& window, Name property, xcb_atom_t type,
                             uint32_t count) {
    std::vector<uint32_t> values;
    const xcb_atom_t atom = AtomOf(connection, property);
    if (atom == XCB_ATOM_NONE) return values;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, static_cast<xcb_window_t>(window.winId()), atom, type, 0, count),
        nullptr);
    if (reply && reply->format == 32) {
        const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply));
        values.assign(data, data + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return values;
}

// Below this a ratio's last bits count as rounding error (a ratio such as
// 1.5 carries none, others may).
constexpr qreal kRatioTolerance = 1e-6;

// The smallest whole number not below value, for values worked out from a
// ratio.
int CeilOf(qreal value) { return static_cast<int>(std::ceil(value - kRatioTolerance)); }

// The program's pixels that cover that many of the server's: the one
// conversion of a frame's margins.
int CoveringProgramPixels(qreal devicePixels, qreal ratio) {
    return ratio > 0 ? CeilOf(devicePixels / ratio) : CeilOf(devicePixels);
}

std::optional<QMargins> XFrame(xcb_connection_t* connection, const QWindow& window) {
    // Left, right, top, bottom.
    const std::vector<uint32_t> e = Values(connection, window, Name::FrameExtents, XCB_ATOM_CARDINAL, 4);
    if (e.size() != 4) return std::nullopt;
    const qreal ratio = window.devicePixelRatio();
    return QMargins(CoveringProgramPixels(e[0], ratio), CoveringProgramPixels(e[2], ratio),
                    CoveringProgramPixels(e[1], ratio), CoveringProgramPixels(e[3], ratio));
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
        if (!connection || change->atom != AtomOf(connection, Name::FrameExtents)) return false;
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

bool FilledByWindowManager(const QWidget& window) {
    const QWindow* handle = window.windowHandle();
    if (!handle || !handle->handle()) return false;
    xcb_connection_t* connection = XConnection();
    if (!connection) return (handle->windowStates() & (Qt::WindowMaximized | Qt::WindowFullScreen)) != 0;
    // Every state the window has (a window has few; 32 are more than any
    // window manager sets).
    const std::vector<uint32_t> states = Values(connection, *handle, Name::State, XCB_ATOM_ATOM, 32);
    return std::any_of(states.begin(), states.end(), [connection](uint32_t state) {
        return state == AtomOf(connection, Name::MaximizedVert) || state == AtomOf(connection, Name::MaximizedHorz) ||
               state == AtomOf(connection, Name::Fullscreen);
    });
}

QMargins CoveringMargins(const QMargins& reported, qreal devicePixelRatio) {
    if (devicePixelRatio <= 0) return reported;
    // Qt rounds device / ratio to the nearest whole number, halves away
    // from zero: a margin m stands for fewer than (m + 1/2) x ratio of the
    // server's pixels, and the most of those it may stand for is covered.
    auto covering = [devicePixelRatio](int m) {
        if (m <= 0) return m;
        const int mostDevicePixels = CeilOf((m + 0.5) * devicePixelRatio) - 1;
        return std::max(m, CoveringProgramPixels(mostDevicePixels, devicePixelRatio));
    };
    return QMargins(covering(reported.left()), covering(reported.top()), covering(reported.right()),
                    covering(reported.bottom()));
}

void WatchFrames(std::function<void(QWindow*)> onFramed) {
    static std::unique_ptr<FrameEventFilter> installed;
    if (installed || !QCoreApplication::instance() || !XConnection()) return;
    installed = std::make_unique<FrameEventFilter>(std::move(onFramed));
    QCoreApplication::instance()->installNativeEventFilter(installed.get());
}

}  // namespace tv::app
