#include "app/maintab1.h"

#include <QFrame>

#include <algorithm>

namespace WindowClassesInterface {

namespace {
// Heights of the monitor's parts: the row of view buttons and the views.
constexpr int kViewButtonsHeight = 30;
constexpr int kViewHeight = 120;
}  // namespace

CMainTab1::CMainTab1(QWidget* parent) : MainPage(parent) { setObjectName(QStringLiteral("105")); }

void CMainTab1::OnInitDialog() {
    filesArea_ = new QFrame(this);
    filesArea_->setFrameShape(QFrame::StyledPanel);
    filesArea_->setObjectName(QStringLiteral("168"));
    monitorArea_ = new QFrame(this);
    monitorArea_->setFrameShape(QFrame::StyledPanel);
}

void CMainTab1::SetFilesPane(QWidget* pane) {
    if (!pane) return;
    pane->setParent(this);
    filesPane_ = pane;
    if (filesArea_) filesArea_->hide();
    pane->show();
    Layout(width(), height());
}

QWidget* CMainTab1::FilesPane() const { return filesPane_.data(); }

QWidget* CMainTab1::MonitorArea() const { return monitorArea_; }

void CMainTab1::Layout(int width, int height) {
    // The areas keep clear of the page's lower edge, which lies 10 pixels
    // above the height the main window passes.
    const int h = height - 10;
    const int w = width - 20;
    const int paneHeight = std::max(h - kViewButtonsHeight - kViewHeight - 20, 0);
    QWidget* pane = filesPane_ ? filesPane_.data() : filesArea_;
    if (pane) pane->setGeometry(0, 5, w, paneHeight);
    const int viewsY = 5 + paneHeight + 8 + kViewButtonsHeight + 10;
    if (monitorArea_) monitorArea_->setGeometry(10, viewsY, w, std::max(h - viewsY - 5, 0));
}

}  // namespace WindowClassesInterface
