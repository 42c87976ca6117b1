#include "app/maintab1.h"

#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTreeWidget>

#include <algorithm>

#include "app/editor/extedit.h"
#include "app/editor/openfilespane.h"
#include "app/monitor/executionmonitor.h"

namespace WindowClassesInterface {

namespace {
// Heights of the monitor's parts: the row of view buttons and the views.
constexpr int kViewButtonsHeight = 30;
constexpr int kViewHeight = 120;
// Between the buttons and the views.
constexpr int kViewGap = 10;
// Dialog template of the open-files pane.
constexpr int kOpenFilesTemplate = 168;
}  // namespace

CMainTab1::CMainTab1(QWidget* parent) : MainPage(parent) { setObjectName(QStringLiteral("105")); }

void CMainTab1::OnInitDialog() {
    splitter_ = new QSplitter(Qt::Vertical, this);
    splitter_->setObjectName(QStringLiteral("scriptsSplitter"));
    splitter_->setChildrenCollapsible(false);
    openFiles_ = new CListOpenFilesDlg(splitter_);
    openFiles_->setObjectName(QString::number(kOpenFilesTemplate));
    openFiles_->setMinimumHeight(kMinimumEditorHeight);
    monitorSide_ = new QWidget(splitter_);
    monitorSide_->setMinimumHeight(kMinimumMonitorHeight);
    monitor_ = new ExecutionMonitor(monitorSide_);
    monitorSide_->installEventFilter(this);
    splitter_->addWidget(openFiles_);
    splitter_->addWidget(monitorSide_);
    // A taller window gives its height to the editors; the monitor keeps
    // what the user gave it.
    splitter_->setStretchFactor(0, 1);
    splitter_->setStretchFactor(1, 0);
    splitter_->show();
    openFiles_->show();
    monitor_->show();

    // Tab goes along the view buttons, then into the views (the hidden ones
    // are passed over).
    QWidget* order[] = {monitor_->ViewButton(0), monitor_->ViewButton(1), monitor_->ViewButton(2),
                        monitor_->ViewButton(3), monitor_->Report(),      monitor_->Variables(),
                        monitor_->ThreadCombo(), monitor_->StackList(),   monitor_->ThreadList()};
    for (size_t i = 0; i + 1 < std::size(order); ++i)
        if (order[i] && order[i + 1]) QWidget::setTabOrder(order[i], order[i + 1]);
}

bool CMainTab1::PreTranslateMessage(QObject* target, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier || !openFiles_ || !monitor_) return false;
    auto* widget = qobject_cast<QWidget*>(target);
    if (!widget) return false;
    if (auto* editor = qobject_cast<ExtEdit*>(widget); editor && openFiles_->isAncestorOf(editor)) {
        // Escape first closes the completion list (the list has the keys then).
        if (editor->IsCompletionShown()) return false;
        if (QPushButton* button = monitor_->ViewButton(monitor_->View())) button->setFocus(Qt::ShortcutFocusReason);
        return true;
    }
    if (monitor_->isAncestorOf(widget) && openFiles_->GetFileCount() > 0) {
        openFiles_->RefreshActiveEditor();
        if (ExtEdit* editor = openFiles_->ActiveEditor()) editor->setFocus(Qt::ShortcutFocusReason);
        return true;
    }
    return false;
}

bool CMainTab1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == monitorSide_ && event->type() == QEvent::Resize) PlaceMonitor();
    return MainPage::eventFilter(watched, event);
}

void CMainTab1::PlaceMonitor() {
    if (!monitor_ || !monitorSide_) return;
    const int w = std::max(monitorSide_->width() - 10, 0);
    const int h = std::max(monitorSide_->height() - 5, 0);
    monitor_->setGeometry(10, 8, w, std::max(h - 8, 0));
    monitor_->LayoutViews(w, std::max(h - 8, 0));
}

QWidget* CMainTab1::MonitorArea() const { return monitor_; }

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
    if (!splitter_) return;
    splitter_->setGeometry(0, 5, w + 10, std::max(h - 5, 0));
    if (!sized_ && h > kViewButtonsHeight + kViewHeight + 40) {
        // The first share: the monitor its buttons and a view of the
        // report; the editors the rest.
        const int monitorHeight = kViewButtonsHeight + kViewGap + kViewHeight + 13;
        splitter_->setSizes({std::max(h - 5 - monitorHeight - splitter_->handleWidth(), kMinimumEditorHeight),
                             monitorHeight});
        sized_ = true;
    }
    PlaceMonitor();
}

}  // namespace WindowClassesInterface
