// The graph pane: children, tool buttons and layout.
#include "graphs/window/graphpane.h"

#include <QShowEvent>
#include <QToolButton>

#include "graphs/window/coordinfo.h"
#include "graphs/window/graphicons.h"
#include "graphs/window/graphwindow.h"

namespace WindowClassesInterface {

using tv::graphs::CoordInfo;
using tv::graphs::GraphWindow;

namespace {
// Layout of the button column.
constexpr int kButtonX = 5;
constexpr int kButtonTop = 10;
// The 32-pixel button plus a gap of 5.
constexpr int kButtonPitch = 37;
}  // namespace

CMainTab2::CMainTab2(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("106"));
    // Until the first layout the graph window sits in the pane shrunk by 40
    // on the sides and 90 at top and bottom, moved up by 60.
    const QRect r = rect().adjusted(40, 90, -40, -90).translated(0, -60);
    graph_ = new GraphWindow(this, GraphWindow::Kind::Pane);
    // A small pane leaves no room: a height of 30 gives 30 - 180 = -150, an invalid rectangle, and
    // the graph window then gets an empty one.
    graph_->setGeometry(r.isValid() ? r : QRect());
    strip_ = new CoordInfo(this);
    strip_->setGeometry(QRect());
    graph_->SetStrip(strip_);
    graph_->MakeCurrent();

    // The loop index is the tool mode, the slot in buttons_ and the offset of the object name, so
    // these orders must stay in step; the names run from 1078 to 1082.
    for (int mode = 0; mode < 5; ++mode) {
        auto* button = new QToolButton(this);
        button->setObjectName(QString::number(kFirstButtonId + mode));
        button->setCheckable(true);
        button->setAutoRaise(true);
        button->setIcon(tv::graphs::ToolIcon(mode));
        button->setIconSize(QSize(tv::graphs::kToolIconSize, tv::graphs::kToolIconSize));
        button->setFixedSize(tv::graphs::kToolIconSize, tv::graphs::kToolIconSize);
        // clicked is not emitted by setChecked, so SetMode can tick buttons without calling itself
        // again.
        connect(button, &QToolButton::clicked, this, [this, mode] { SetMode(mode); });
        buttons_[static_cast<size_t>(mode)] = button;
    }
    // Must follow the loop, since SetMode touches every entry of buttons_.
    SetMode(tv::graphs::kToolPointer);
}

CMainTab2::~CMainTab2() = default;

QToolButton* CMainTab2::ModeButton(int mode) const {
    if (mode < 0 || mode >= static_cast<int>(buttons_.size())) return nullptr;
    return buttons_[static_cast<size_t>(mode)];
}

// A checkable button flips itself when clicked, so a click on the ticked one would untick it;
// setting all the states here ticks it again.
void CMainTab2::SetMode(int mode) {
    for (int m = 0; m < static_cast<int>(buttons_.size()); ++m) {
        buttons_[static_cast<size_t>(m)]->setChecked(m == mode);
        buttons_[static_cast<size_t>(m)]->update();
    }
    graph_->SetToolMode(mode);
}

int CMainTab2::Mode() const { return graph_->ToolMode(); }

void CMainTab2::Layout(int width, int height) {
    // If this changes the size of a visible, laid-out pane, resizeEvent calls Layout again with
    // the same numbers; that inner resize changes nothing, so the recursion ends there.
    resize(width, height);
    for (int m = 0; m < static_cast<int>(buttons_.size()); ++m) {
        QToolButton* b = buttons_[static_cast<size_t>(m)];
        b->setGeometry(kButtonX, kButtonTop + m * kButtonPitch, tv::graphs::kToolIconSize, tv::graphs::kToolIconSize);
        b->show();
    }
    graph_->setGeometry(40, 10, width - 46, height - 10);
    graph_->show();
    strip_->setGeometry(10, height - 40, width, 40);
    strip_->show();
    // The strip overlaps the bottom of the graph window, so it has to be on top to be seen.
    strip_->raise();
}

bool CMainTab2::IsPaneWindow(const QWidget* window) const {
    if (!window) return false;
    if (window == this || window == graph_ || window == strip_) return true;
    for (const QToolButton* b : buttons_)
        if (window == b) return true;
    return false;
}

void CMainTab2::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A show with an empty area leaves laidOut_ false, and a later show tries again.
    if (!laidOut_ && width() > 0 && height() > 0) {
        laidOut_ = true;
        graph_->SetStarted();
        Layout(width(), height());
    }
    shown_ = true;
    graph_->SetVisibleFlag(true);
}

void CMainTab2::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    graph_->SetVisibleFlag(false);
}

void CMainTab2::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Earlier size changes can be ignored because the first layout reads the size current at that
    // time.
    if (laidOut_) Layout(width(), height());
}

}  // namespace WindowClassesInterface
