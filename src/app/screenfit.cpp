// Windows inside the usable area of their monitor (see screenfit.h).
#include "app/screenfit.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QHash>
#include <QLayout>
#include <QPointer>
#include <QScreen>
#include <QTimer>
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

// The dynamic property that asks for a window to be centred as it shows.
constexpr char kCentredProperty[] = "tvCentredWhenShown";

bool IsWholeRatio(qreal ratio) { return std::abs(ratio - std::round(ratio)) < kWholeRatioTolerance; }

// The smallest whole number not below value, for values computed from a
// ratio that may carry a rounding error of the last bits.
int CeilOf(qreal value) { return static_cast<int>(std::ceil(value - kWholeRatioTolerance)); }

QWidget* OwnerOf(const QWidget& window) {
    return window.parentWidget() ? window.parentWidget()->window() : nullptr;
}

const QWidget* ShownOwnerOf(const QWidget& window) {
    const QWidget* owner = OwnerOf(window);
    return owner && owner->isVisible() ? owner : nullptr;
}

// The margins a window is fitted with before the window manager has framed
// it: its own frame when it has one (shown before), else the frame of the
// window it belongs to (a dialog is framed as its owner is), else none.
QMargins BestMargins(const QWidget& window) {
    if (const std::optional<QMargins> own = ReportedFrame(window)) return *own;
    if (const QWidget* owner = ShownOwnerOf(window))
        if (const std::optional<QMargins> owners = ReportedFrame(*owner)) return *owners;
    return QMargins();
}

// A shown window's frame, as the window manager reports it.
QRect FrameOf(const QWidget& window) {
    return window.geometry().marginsAdded(ReportedFrame(window).value_or(QMargins()));
}

// The windows a user places: not menus, tips or splash screens.
bool IsPlacedWindow(const QWidget& widget) {
    if (!widget.isWindow()) return false;
    const Qt::WindowType type = widget.windowType();
    return type == Qt::Window || type == Qt::Dialog || type == Qt::Sheet || type == Qt::Tool;
}

// A window centred on its owner each time it shows: a dialog nobody
// placed, or a window that asked for it.
bool IsCentredWhenShown(const QWidget& window) {
    if (window.testAttribute(Qt::WA_Moved)) return false;
    return qobject_cast<const QDialog*>(&window) || window.property(kCentredProperty).toBool();
}

// The monitor that holds the middle of that rectangle, else the one that
// holds the most of it; null when none holds any of it.
QScreen* ScreenHolding(const QRect& rect) {
    if (QScreen* screen = QGuiApplication::screenAt(rect.center())) return screen;
    QScreen* best = nullptr;
    qint64 most = 0;
    for (QScreen* screen : QGuiApplication::screens()) {
        const QRect common = screen->geometry().intersected(rect);
        const qint64 area = qint64(common.width()) * common.height();
        if (common.isValid() && area > most) {
            most = area;
            best = screen;
        }
    }
    return best;
}

// The frame lies within the area but for the rounding of either to the
// program's pixels.
bool LiesWithin(const QRect& area, const QRect& frame) {
    return area.adjusted(-1, -1, 1, 1).contains(frame);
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

// The monitor a window is fitted to: for a window centred on its owner,
// the one its owner is on; for a window with a place (framed, or placed by
// the program), the one that holds it; for one the window manager is yet
// to place, the one Qt expects it on, else its owner's.
const QScreen* ScreenOf(const QWidget& window, Placing placing) {
    const QWidget* owner = ShownOwnerOf(window);
    const QScreen* screen = nullptr;
    if (placing == Placing::Centred && owner) screen = ScreenHolding(FrameOf(*owner));
    else if (placing == Placing::Free || window.testAttribute(Qt::WA_Moved)) screen = ScreenHolding(window.geometry());
    else if (owner) screen = owner->screen();
    if (!screen) screen = window.screen();
    if (!screen) screen = QApplication::primaryScreen();
    return screen;
}

// Fits the window (its size: size when given, else its own) with frame
// margins margins (the program's pixels, covering the frame).
void Fit(QWidget& window, const QMargins& margins, Placing placing, std::optional<QSize> size = std::nullopt) {
    if (window.isMinimized() || window.isFullScreen()) return;
    const QScreen* screen = ScreenOf(window, placing);
    if (!screen) return;
    // A window the window manager has maximised is its to fit while it
    // lies in the usable area; one it left where the usable area no longer
    // is (a panel came, and the manager did not size the window again) is
    // fitted here, which ends its maximised state.
    if ((window.isMaximized() || FilledByWindowManager(window)) &&
        LiesWithin(screen->availableGeometry(), window.geometry().marginsAdded(margins)))
        return;
    const QRect room = FittingRoom(screen->availableGeometry(), screen->devicePixelRatio());
    const bool centred = placing == Placing::Centred;
    const QWidget* owner = ShownOwnerOf(window);
    const QRect over = centred && owner ? FrameOf(*owner) : QRect();
    // The frame of that size in the room, centred where it is to be.
    auto place = [&](const QRect& frame, const QSize& least) {
        return (centred ? CentredFrame(room, over, frame.size(), least) : FitFrame(room, frame, least))
            .marginsRemoved(margins);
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
    explicit ScreenFitFilter(QObject* parent) : QObject(parent) {
        for (QScreen* screen : QGuiApplication::screens()) WatchScreen(screen);
        connect(qApp, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
            WatchScreen(screen);
            RefitSoon();
        });
        connect(qApp, &QGuiApplication::screenRemoved, this, &ScreenFitFilter::RefitSoon);
        connect(qApp, &QGuiApplication::primaryScreenChanged, this, &ScreenFitFilter::RefitSoon);
    }

    // The window manager has framed a window, or changed its frame.
    void FitFramed(QWindow* handle) {
        for (auto it = shown_.begin(); it != shown_.end(); ++it) {
            if (!it->widget || it->widget->windowHandle() != handle) continue;
            const std::optional<QMargins> margins = ReportedFrame(*it->widget);
            if (!margins) return;
            QWidget& widget = *it->widget;
            if (!it->framePending) {
                // A frame changed later (a decoration taken off or put
                // back): the window fitted to it as it is, centred again
                // where nobody has moved it since it was.
                const bool centring = it->centred && it->centredAt == widget.geometry().topLeft();
                Run([&] { Fit(widget, *margins, centring ? Placing::Centred : Placing::Free); });
                if (centring) it->centredAt = widget.geometry().topLeft();
                return;
            }
            it->framePending = false;
            const Placing placing = it->centred ? Placing::Centred : Placing::Free;
            const QSize size = it->size;
            Run([&] { Fit(widget, *margins, placing, size); });
            if (it->centred) it->centredAt = widget.geometry().topLeft();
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
            if (auto* handle = qobject_cast<QWindow*>(watched); handle && handle->isExposed() && IsPending(handle))
                FitFramed(handle);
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
        // Where this filter last centred it: while it is there (nobody
        // has moved it), a size it takes later (a box that fits its text
        // once framed) is centred again.
        std::optional<QPoint> centredAt;
    };

    bool IsPending(const QWindow* handle) const {
        for (const Shown& entry : shown_)
            if (entry.widget && entry.widget->windowHandle() == handle) return entry.framePending;
        return false;
    }

    void WatchScreen(QScreen* screen) {
        connect(screen, &QScreen::geometryChanged, this, &ScreenFitFilter::RefitSoon, Qt::UniqueConnection);
        connect(screen, &QScreen::availableGeometryChanged, this, &ScreenFitFilter::RefitSoon, Qt::UniqueConnection);
    }

    // The screens changed, or a window went to another monitor: every
    // shown window is fitted again once the window system has told all of
    // it (a new size comes with a new usable area, one report after the
    // other).
    void RefitSoon() {
        if (refitQueued_) return;
        refitQueued_ = true;
        QTimer::singleShot(0, this, [this] {
            refitQueued_ = false;
            for (const Shown& entry : shown_) {
                // One not yet framed is fitted as it is framed.
                if (!entry.widget || !entry.widget->isVisible() || entry.framePending) continue;
                QWidget& widget = *entry.widget;
                Run([&] { Fit(widget, BestMargins(widget), Placing::Free); });
            }
        });
    }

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
            entry = Shown{&widget, true, IsCentredWhenShown(widget), {}};
            if (QWindow* handle = widget.windowHandle())
                connect(handle, &QWindow::screenChanged, this, &ScreenFitFilter::RefitSoon, Qt::UniqueConnection);
            const Placing placing = entry.centred ? Placing::Centred : Placing::SizeOnly;
            Run([&] { Fit(widget, BestMargins(widget), placing); });
            entry.size = widget.size();
            if (entry.centred) entry.centredAt = widget.geometry().topLeft();
        } else if (type == QEvent::Resize && widget.isVisible()) {
            const bool centring = known && it->centred && (it->framePending || it->centredAt == widget.geometry().topLeft());
            Run([&] { Fit(widget, BestMargins(widget), centring ? Placing::Centred : Placing::Free); });
            if (known && it->framePending) it->size = widget.size();
            if (centring) it->centredAt = widget.geometry().topLeft();
        }
    }

    template <class F>
    void Run(F fit) {
        fitting_ = true;
        fit();
        fitting_ = false;
    }

    bool fitting_ = false;  // the fit's own moves and resizes are not fitted again
    bool refitQueued_ = false;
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

QRect CentredFrame(const QRect& room, const QRect& over, const QSize& frame, const QSize& least) {
    QRect centred(QPoint(0, 0), frame.boundedTo(room.size()).expandedTo(least));
    centred.moveCenter(over.isValid() ? over.center() : room.center());
    return FitFrame(room, centred, least);
}

QRect FittingRoom(const QRect& available, qreal devicePixelRatio) {
    if (devicePixelRatio <= 0 || IsWholeRatio(devicePixelRatio)) return available;
    // Half a device pixel from the area's own rounding and one from the
    // window's place and size: 1 + 1/ratio of the program's pixels.
    const int slack = CeilOf(1 + 1 / devicePixelRatio);
    const QRect inner = available.adjusted(slack, slack, -slack, -slack);
    return inner.isValid() ? inner : available;
}

void CentreWhenShown(QWidget& window) { window.setProperty(kCentredProperty, true); }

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
