#include "app/maintab2.h"

#include "graphs/window/graphpane.h"
#include "graphs/window/graphwindow.h"

namespace WindowClassesInterface {

CMainTab2::CMainTab2(QWidget* parent) : MainPage(parent) { setObjectName(QStringLiteral("106")); }

CMainTab2::~CMainTab2() = default;

void CMainTab2::OnInitDialog() {
    if (pane_) return;
    // The pane lays its children out itself (graph window 1052, strip 1084,
    // tool buttons 1078 to 1082); the page only gives it its whole area.
    pane_ = new tv::graphs::GraphPane(this);
    pane_->setObjectName(QStringLiteral("GraphPane"));
    pane_->show();
}

tv::graphs::GraphWindow* CMainTab2::Graph() const { return pane_ ? pane_->Graph() : nullptr; }

void CMainTab2::Layout(int, int) {
    // The pane fills the page as the dialog placed it (the size handed in
    // reaches past the page's lower edge); its own size change lays its
    // children out.
    if (pane_) pane_->setGeometry(rect());
}

void CMainTab2::SetGraphVisible(bool visible) {
    if (auto* graph = Graph()) graph->SetVisibleFlag(visible);
}

void CMainTab2::SetDrawMode(int32_t mode) {
    const bool changed = mode != drawMode_;
    drawMode_ = mode;
    auto* graph = Graph();
    if (changed && graph && graph->IsStarted()) graph->RefreshView();
}

void CMainTab2::SetClosing() {
    if (auto* graph = Graph()) graph->SetClosing();
}

bool CMainTab2::WaitForGraphThreads(int64_t) {
    // Shutdown joins the threads: the compute pass is cancelled at its next
    // point and the queue thread leaves its loop, so the wait is short.
    tv::graphs::StopGraphWindows();
    return true;
}

}  // namespace WindowClassesInterface
