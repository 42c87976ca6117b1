// Windows inside the usable area of their screen (see screenfit.h).
#include "app/screenfit.h"

#include <QApplication>
#include <QEvent>
#include <QLayout>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace tv::app {

namespace {

// The margins the window system puts round a window (null until it knows
// them).
QMargins FrameMargins(const QWidget& window) {
    const QRect frame = window.frameGeometry();
    const QRect inner = window.geometry();
    return QMargins(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                    frame.bottom() - inner.bottom());
}

// The windows a user places: not menus, tips or splash screens.
bool IsPlacedWindow(const QWidget& widget) {
    if (!widget.isWindow()) return false;
    const Qt::WindowType type = widget.windowType();
    return type == Qt::Window || type == Qt::Dialog || type == Qt::Sheet || type == Qt::Tool;
}

class ScreenFitFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // As a window shows, and as it sizes itself while shown (a message
        // box fits its text in its own show); not what the window system
        // does (a restore from the minimised state, a drag of the frame).
        const QEvent::Type type = event->type();
        if ((type == QEvent::Show || type == QEvent::Resize) && !event->spontaneous() && !fitting_ &&
            watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            if (IsPlacedWindow(*widget) && (type == QEvent::Show || widget->isVisible())) {
                fitting_ = true;
                FitOnScreen(*widget);
                fitting_ = false;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool fitting_ = false;  // the fit's own resize is not fitted again
};

}  // namespace

QRect FitFrame(const QRect& room, const QRect& frame, const QSize& least) {
    const QSize size = frame.size().boundedTo(room.size()).expandedTo(least);
    // The least distance inside; a frame larger than the room keeps its
    // title bar and its left edge on the screen.
    const int left = std::max(room.left(), std::min(frame.left(), room.left() + room.width() - size.width()));
    const int top = std::max(room.top(), std::min(frame.top(), room.top() + room.height() - size.height()));
    return QRect(QPoint(left, top), size);
}

void FitOnScreen(QWidget& window) {
    if (window.isMaximized() || window.isFullScreen()) return;
    const QWidget* owner = window.parentWidget() ? window.parentWidget()->window() : nullptr;
    const QScreen* screen = window.screen();
    if (!screen && owner) screen = owner->screen();
    if (!screen) screen = QApplication::primaryScreen();
    if (!screen) return;
    const QRect room = screen->availableGeometry();
    QMargins margins = FrameMargins(window);
    if (margins.isNull() && owner && owner->isVisible()) margins = FrameMargins(*owner);
    // A least size the room cannot hold becomes what it holds.
    const QSize most = room.size().shrunkBy(margins);
    if (window.minimumWidth() > most.width() || window.minimumHeight() > most.height())
        window.setMinimumSize(window.minimumSize().boundedTo(most));
    const QRect frame = window.geometry().marginsAdded(margins);
    QRect fitted = FitFrame(room, frame, window.minimumSize().grownBy(margins)).marginsRemoved(margins);
    // A window whose text wraps (a message box) needs more lines when it is
    // narrower, and takes the room's width when its lines are more than the
    // room's height holds: its height follows its width, as far as the room
    // allows.
    const QLayout* layout = window.layout();
    if (layout && layout->hasHeightForWidth()) {
        if (layout->totalHeightForWidth(fitted.width()) > most.height() && fitted.width() < most.width())
            fitted.setWidth(most.width());
        const int wanted = std::min(layout->totalHeightForWidth(fitted.width()), most.height());
        if (wanted > fitted.height() || fitted.width() != window.width()) {
            fitted.setHeight(std::max(wanted, fitted.height()));
            fitted = FitFrame(room, fitted.marginsAdded(margins), fitted.size().grownBy(margins)).marginsRemoved(margins);
        }
    }
    if (fitted == window.geometry()) return;
    // A window of a fixed size takes the size that fits.
    if (window.maximumWidth() < fitted.width() || window.maximumHeight() < fitted.height())
        window.setMaximumSize(window.maximumSize().expandedTo(fitted.size()));
    if (window.minimumWidth() > fitted.width() || window.minimumHeight() > fitted.height())
        window.setMinimumSize(window.minimumSize().boundedTo(fitted.size()));
    window.setGeometry(fitted);
}

void InstallScreenFit() {
    static QPointer<ScreenFitFilter> installed;
    if (installed || !qApp) return;
    installed = new ScreenFitFilter(qApp);
    qApp->installEventFilter(installed);
}

}  // namespace tv::app
