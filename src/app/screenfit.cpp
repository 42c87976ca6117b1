// Windows inside the usable area of their screen (see screenfit.h).
#include "app/screenfit.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QHash>
#include <QLayout>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <optional>

#include "app/windowframes.h"

namespace tv::app {

namespace {

// Below this a device pixel ratio counts as whole (1, 2, 3).
constexpr qreal kWholeRatioTolerance = 1e-6;

bool IsWholeRatio(qreal ratio) { return std::abs(ratio - std::round(ratio)) < kWholeRatioTolerance; }

// The smallest whole number not below value, for values computed from a
// ratio that may carry a rounding error of the last bits.
int CeilOf(qreal value) { return static_cast<int>(std::ceil(value - kWholeRatioTolerance)); }

QWidget* OwnerOf(const QWidget& window) {
    return window.parentWidget() ? window.parentWidget()->window() : nullptr;
}

// The margins a window is fitted with before the window manager has framed
// it: its own frame when it has one (shown before), else the frame of the
// window it belongs to (a dialog is framed as its owner is), else none.
QMargins BestMargins(const QWidget& window) {
    if (const std::optional<QMargins> own = ReportedFrame(window)) return *own;
    const QWidget* owner = OwnerOf(window);
    if (owner && owner->isVisible())
        if (const std::optional<QMargins> owners = ReportedFrame(*owner)) return *owners;
    return QMargins();
}

// The windows a user places: not menus, tips or splash screens.
bool IsPlacedWindow(const QWidget& widget) {
    if (!widget.isWindow()) return false;
    const Qt::WindowType type = widget.windowType();
    return type == Qt::Window || type == Qt::Dialog || type == Qt::Sheet || type == Qt::Tool;
}

const QScreen* ScreenOf(const QWidget& window) {
    const QScreen* screen = window.screen();
    const QWidget* owner = OwnerOf(window);
    if (!screen && owner) screen = owner->screen();
    if (!screen) screen = QApplication::primaryScreen();
    return screen;
}

// How a fit may change a window's place.
enum class Placing {
    // Anywhere: the window manager has framed the window, or the program
    // placed it itself.
    Free,
    // Only its size when nobody placed the window: the window manager
    // places it as it shows.
    SizeOnly,
    // Its frame centred on its owner's frame (on the usable area for a
    // window without one): a dialog nobody placed.
    Centred,
};

// The frame of the window a dialog is centred on, else the room.
QRect CentreOf(const QWidget& window, const QRect& room) {
    const QWidget* owner = OwnerOf(window);
    if (!owner || !owner->isVisible()) return room;
    return owner->geometry().marginsAdded(ReportedFrame(*owner).value_or(QMargins()));
}

// Fits the window (its size: size when given, else its own) with frame
// margins margins (the program's pixels, covering the frame).
void Fit(QWidget& window, const QMargins& margins, Placing placing, std::optional<QSize> size = std::nullopt) {
    if (window.isMaximized() || window.isFullScreen()) return;
    const QScreen* screen = ScreenOf(window);
    if (!screen) return;
    const QRect room = FittingRoom(screen->availableGeometry(), screen->devicePixelRatio());
    const bool centred = placing == Placing::Centred;
    const QPoint centre = centred ? CentreOf(window, room).center() : QPoint();
    // The frame of that size in the room, centred where it is to be.
    auto place = [&](QRect frame, const QSize& least) {
        if (centred) frame.moveCenter(centre);
        return FitFrame(room, frame, least).marginsRemoved(margins);
    };
    // A least size the room cannot hold becomes what it holds.
    const QSize most = room.size().shrunkBy(margins);
    if (window.minimumWidth() > most.width() || window.minimumHeight() > most.height())
        window.setMinimumSize(window.minimumSize().boundedTo(most));
    const QSize wanted = size.value_or(window.size());
    QRect fitted =
        place(QRect(window.geometry().topLeft(), wanted).marginsAdded(margins), window.minimumSize().grownBy(margins));
    // A window whose text wraps (a message box) needs more lines when it is
    // narrower, and takes the room's width when its lines are more than the
    // room's height holds: its height follows its width, as far as the room
    // allows.
    const QLayout* layout = window.layout();
    if (layout && layout->hasHeightForWidth()) {
        if (layout->totalHeightForWidth(fitted.width()) > most.height() && fitted.width() < most.width())
            fitted.setWidth(most.width());
        const int height = std::min(layout->totalHeightForWidth(fitted.width()), most.height());
        if (height > fitted.height() || fitted.width() != wanted.width()) {
            fitted.setHeight(std::max(height, fitted.height()));
            fitted = place(fitted.marginsAdded(margins), fitted.size().grownBy(margins));
        }
    }
    const bool placed = window.testAttribute(Qt::WA_Moved);
    const bool sizeOnly = placing == Placing::SizeOnly && !placed;
    if (sizeOnly ? fitted.size() == window.size() : fitted == window.geometry()) return;
    // A window of a fixed size takes the size that fits.
    if (window.maximumWidth() < fitted.width() || window.maximumHeight() < fitted.height())
        window.setMaximumSize(window.maximumSize().expandedTo(fitted.size()));
    if (window.minimumWidth() > fitted.width() || window.minimumHeight() > fitted.height())
        window.setMinimumSize(window.minimumSize().boundedTo(fitted.size()));
    if (sizeOnly) {
        window.resize(fitted.size());
        return;
    }
    window.setGeometry(fitted);
    // Not a place of the user's or the program's choosing.
    if (!placed && placing == Placing::Free) window.setAttribute(Qt::WA_Moved, false);
}

class ScreenFitFilter : public QObject {
public:
    using QObject::QObject;

    // The window manager has framed a window, or changed its frame.
    void FitFramed(QWindow* handle) {
        for (auto it = shown_.begin(); it != shown_.end(); ++it) {
            if (!it->widget || it->widget->windowHandle() != handle) continue;
            if (!it->framePending) return;
            const std::optional<QMargins> margins = ReportedFrame(*it->widget);
            if (!margins) return;
            it->framePending = false;
            QWidget& widget = *it->widget;
            const Placing placing = it->centred ? Placing::Centred : Placing::Free;
            const QSize size = it->size;
            Run([&] { Fit(widget, *margins, placing, size); });
            return;
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (fitting_) return QObject::eventFilter(watched, event);
        const QEvent::Type type = event->type();
        if ((type == QEvent::Show || type == QEvent::Resize || type == QEvent::Hide) && watched->isWidgetType()) {
            OnWidgetEvent(*static_cast<QWidget*>(watched), *event);
        } else if (type == QEvent::Expose) {
            // The window manager maps a window once it has framed it; where
            // no frame change is watched this is when the frame is known.
            if (auto* handle = qobject_cast<QWindow*>(watched); handle && handle->isExposed()) FitFramed(handle);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // A window shown and not hidden again.
    struct Shown {
        QPointer<QWidget> widget;
        // Not yet framed by the window manager.
        bool framePending = true;
        // A dialog nobody placed: centred by this filter, not by Qt (Qt
        // centres the window inside a frame it guesses, and before a
        // message box has taken its size), and centred again at its next
        // show.
        bool centred = false;
        // The size the window took as it showed (its own, fitted): the
        // size fitted once it is framed, whatever sizes the window system
        // reports meanwhile (its first reports may be of a size the window
        // had before it showed).
        QSize size;
    };

    void OnWidgetEvent(QWidget& widget, const QEvent& event) {
        if (!IsPlacedWindow(widget)) return;
        const QEvent::Type type = event.type();
        auto it = shown_.find(&widget);
        const bool known = it != shown_.end() && it->widget == &widget;
        if (type == QEvent::Hide) {
            if (known && it->centred) widget.setAttribute(Qt::WA_Moved, false);
            if (it != shown_.end()) shown_.erase(it);
            return;
        }
        // What the window system does (a frame framed, a restore from the
        // minimised state, a drag of the frame) stays as it is.
        if (event.spontaneous()) return;
        // As a window shows, and as it sizes itself while shown (a message
        // box fits its text in its own show).
        if (type == QEvent::Show) {
            // (Windows destroyed while shown leave an empty entry.)
            shown_.removeIf([](const auto& entry) { return entry.value().widget.isNull(); });
            Shown& entry = shown_[&widget];
            entry = Shown{&widget, true, qobject_cast<QDialog*>(&widget) && !widget.testAttribute(Qt::WA_Moved), {}};
            const Placing placing = entry.centred ? Placing::Centred : Placing::SizeOnly;
            Run([&] { Fit(widget, BestMargins(widget), placing); });
            entry.size = widget.size();
        } else if (type == QEvent::Resize && widget.isVisible()) {
            const bool centring = known && it->centred && it->framePending;
            Run([&] { Fit(widget, BestMargins(widget), centring ? Placing::Centred : Placing::Free); });
            if (known && it->framePending) it->size = widget.size();
        }
    }

    template <class F>
    void Run(F fit) {
        fitting_ = true;
        fit();
        fitting_ = false;
    }

    bool fitting_ = false;  // the fit's own moves and resizes are not fitted again
    QHash<QWidget*, Shown> shown_;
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

QMargins CoveringMargins(const QMargins& reported, qreal devicePixelRatio) {
    if (devicePixelRatio <= 0) return reported;
    // Qt rounds device / ratio to the nearest whole number, halves away
    // from zero: a margin m covers fewer than (m + 1/2) x ratio device
    // pixels, and the margin that covers the most of those is the answer.
    auto covering = [devicePixelRatio](int m) {
        if (m <= 0) return m;
        const int mostDevicePixels = CeilOf((m + 0.5) * devicePixelRatio) - 1;
        return std::max(m, CeilOf(mostDevicePixels / devicePixelRatio));
    };
    return QMargins(covering(reported.left()), covering(reported.top()), covering(reported.right()),
                    covering(reported.bottom()));
}

QRect FittingRoom(const QRect& available, qreal devicePixelRatio) {
    if (devicePixelRatio <= 0 || IsWholeRatio(devicePixelRatio)) return available;
    // Half a device pixel from the area's own rounding and one from the
    // window's place and size: 1 + 1/ratio of the program's pixels.
    const int slack = CeilOf(1 + 1 / devicePixelRatio);
    const QRect inner = available.adjusted(slack, slack, -slack, -slack);
    return inner.isValid() ? inner : available;
}

void FitOnScreen(QWidget& window) { Fit(window, BestMargins(window), Placing::Free); }

void InstallScreenFit() {
    static QPointer<ScreenFitFilter> installed;
    if (installed || !qApp) return;
    installed = new ScreenFitFilter(qApp);
    qApp->installEventFilter(installed);
    QPointer<ScreenFitFilter> filter = installed;
    WatchFrames([filter](QWindow* window) {
        if (filter) filter->FitFramed(window);
    });
}

}  // namespace tv::app
