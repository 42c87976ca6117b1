// CMainTab1: page 0 of the main dialog, the scripts page. Its upper part
// holds the open-files pane (the tabs of script editors); its lower part is
// the execution monitor, whose views are still to come: until then the page
// shows their area empty.
#pragma once

#include "app/mainpage.h"

class CListOpenFilesDlg;
class QFrame;

namespace WindowClassesInterface {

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

    // The active script editor as the main dialog's commands need it.
    int TabCount() const;
    bool ActiveEditorCanUndo() const;
    bool ActiveEditorCanRedo() const;
    // Caret, scroll state and focus of the active editor (when a tab exists).
    void RefreshActiveEditor();

private:
    CListOpenFilesDlg* openFiles_ = nullptr;
    QFrame* monitorArea_ = nullptr;
};

}  // namespace WindowClassesInterface
