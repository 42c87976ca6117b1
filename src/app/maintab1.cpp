#include "app/maintab1.h"

#include <QFrame>

#include <algorithm>

#include "app/editor/openfilespane.h"

namespace WindowClassesInterface {

namespace {
// Heights of the monitor's parts: the row of view buttons and the views.
constexpr int kViewButtonsHeight = 30;
constexpr int kViewHeight = 120;
// Dialog template of the open-files pane.
constexpr int kOpenFilesTemplate = 168;
}  // namespace

CMainTab1::CMainTab1(QWidget* parent) : MainPage(parent) { setObjectName(QStringLiteral("105")); }

void CMainTab1::OnInitDialog() {
    openFiles_ = new CListOpenFilesDlg(this);
    openFiles_->setObjectName(QString::number(kOpenFilesTemplate));
    openFiles_->show();
    monitorArea_ = new QFrame(this);
    monitorArea_->setFrameShape(QFrame::StyledPanel);
}

QWidget* CMainTab1::MonitorArea() const { return monitorArea_; }

int CMainTab1::TabCount() const { return openFiles_ ? openFiles_->GetFileCount() : 0; }

bool CMainTab1::ActiveEditorCanUndo() const { return openFiles_ && openFiles_->ActiveEditorCanUndo(); }

bool CMainTab1::ActiveEditorCanRedo() const { return openFiles_ && openFiles_->ActiveEditorCanRedo(); }

void CMainTab1::RefreshActiveEditor() {
    if (openFiles_ && openFiles_->GetFileCount() > 0) openFiles_->RefreshActiveEditor();
}

void CMainTab1::Layout(int width, int height) {
    // The areas keep clear of the page's lower edge, which lies 10 pixels
    // above the height the main window passes.
    const int h = height - 10;
    const int w = width - 20;
    const int paneHeight = std::max(h - kViewButtonsHeight - kViewHeight - 20, 0);
    if (openFiles_) openFiles_->setGeometry(0, 5, w, paneHeight);
    const int viewsY = 5 + paneHeight + 8 + kViewButtonsHeight + 10;
    if (monitorArea_) monitorArea_->setGeometry(10, viewsY, w, std::max(h - viewsY - 5, 0));
}

}  // namespace WindowClassesInterface
