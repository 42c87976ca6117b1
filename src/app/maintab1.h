// CMainTab1: page 0 of the main dialog, the scripts page. Its upper part
// holds the open-files pane (the tabs of script editors); its lower part is
// the execution monitor (ExecutionMonitor: report, variables, call levels,
// threads).
#pragma once

#include "app/mainpage.h"

class CListOpenFilesDlg;
class QSplitter;

namespace WindowClassesInterface {

class ExecutionMonitor;

class CMainTab1 : public MainPage {
    Q_OBJECT
public:
    explicit CMainTab1(QWidget* parent = nullptr);

    // Creates the open-files pane (and shows it) and the monitor's area.
    void OnInitDialog() override;
    void Layout(int width, int height) override;

    // The open-files pane (null before OnInitDialog).
    CListOpenFilesDlg* OpenFiles() const { return openFiles_; }
    // The area of the execution monitor's views.
    QWidget* MonitorArea() const;
    // The splitter between the editors (0) and the monitor (1): the user
    // shares the page's height between them.
    QSplitter* Splitter() const { return splitter_; }
    // The least height of each side, so that neither shrinks to nothing:
    // a tab strip and a few lines of text, the view buttons and a few
    // lines of the report.
    static constexpr int kMinimumEditorHeight = 110;
    static constexpr int kMinimumMonitorHeight = 100;
    // The execution monitor (null before OnInitDialog).
    ExecutionMonitor* Monitor() const { return monitor_; }

    // The active script editor as the main dialog's commands need it.
    int TabCount() const;
    bool ActiveEditorCanUndo() const;
    bool ActiveEditorCanRedo() const;
    // Caret, scroll state and focus of the active editor (when a tab exists).
    void RefreshActiveEditor();

    // Escape moves between the editors and the execution monitor, so the
    // keyboard is never kept in the editor (where Tab types a tab): from the
    // editor (with no completion list open) to the monitor's button of the
    // view shown, from the monitor back to the active editor. Tab and
    // Shift+Tab then go along the view buttons and the view.
    bool PreTranslateMessage(QObject* target, QEvent* event) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void PlaceMonitor();

    QSplitter* splitter_ = nullptr;
    // The monitor's side of the splitter (the monitor sits in it with a
    // margin on the left).
    QWidget* monitorSide_ = nullptr;
    bool sized_ = false;
    CListOpenFilesDlg* openFiles_ = nullptr;
    ExecutionMonitor* monitor_ = nullptr;
};

}  // namespace WindowClassesInterface
