// The note of a graph window's mouse tools (see viewnotice.h).
#include "graphs/window/viewnotice.h"

#include <QToolTip>

#include <algorithm>

namespace tv::graphs {

namespace {
// Pixels between the pointer and the note, and how far the pointer may
// wander from where the note was said before it goes.
constexpr int kOffset = 16;
constexpr int kReach = 48;
constexpr int kWidest = 420;
}  // namespace

ViewNotice::ViewNotice(QWidget* window) : QLabel(window) {
    setObjectName(QString::fromLatin1(kObjectName));
    setWordWrap(true);
    setFrameShape(QFrame::Box);
    setMargin(4);
    setPalette(QToolTip::palette());
    setFont(QToolTip::font());
    setAutoFillBackground(true);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}

void ViewNotice::Say(const QString& text, QPoint at) {
    const QWidget* window = parentWidget();
    setText(text);
    const int width = std::max(1, std::min(kWidest, window ? window->width() - 2 * kOffset : kWidest));
    setFixedWidth(width);
    adjustSize();
    // Below right of the pointer where it fits, else moved back inside.
    QPoint place = at + QPoint(kOffset, kOffset);
    if (window) {
        place.setX(std::clamp(place.x(), 0, std::max(0, window->width() - this->width())));
        if (place.y() + height() > window->height()) place.setY(at.y() - kOffset - height());
        place.setY(std::clamp(place.y(), 0, std::max(0, window->height() - height())));
    }
    move(place);
    saidAt_ = at;
    show();
    raise();
}

void ViewNotice::FollowPointer(QPoint pointer) {
    if (isVisible() && (pointer - saidAt_).manhattanLength() > kReach) hide();
}

}  // namespace tv::graphs
