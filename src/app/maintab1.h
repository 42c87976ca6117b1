// CMainTab1: page 0 of the main dialog, the scripts page. Its upper part
// hosts the open-files pane (the tabs of script editors); its lower part is
// the execution monitor.
//
// Until those panes exist the page shows their two areas empty. The
// open-files pane is put in with SetFilesPane; the editor queries below
// answer "no tabs" until it is there.
#pragma once

#include <QPointer>

#include "app/mainpage.h"

class QFrame;

namespace WindowClassesInterface {

class CMainTab1 : public MainPage {
    Q_OBJECT
public:
    explicit CMainTab1(QWidget* parent = nullptr);

    void OnInitDialog() override;
    void Layout(int width, int height) override;

    // The open-files pane: becomes a child of this page and takes the upper
    // area (the empty area it replaces goes).
    void SetFilesPane(QWidget* pane);
    QWidget* FilesPane() const;
    // The area of the execution monitor's views.
    QWidget* MonitorArea() const;

    // The active script editor as the main dialog's commands need it.
    virtual int TabCount() const { return 0; }
    virtual bool ActiveEditorCanUndo() const { return false; }
    virtual bool ActiveEditorCanRedo() const { return false; }
    // Caret, scroll state and focus of the active editor (when a tab exists).
    virtual void RefreshActiveEditor() {}

private:
    QPointer<QWidget> filesPane_;
    QFrame* filesArea_ = nullptr;
    QFrame* monitorArea_ = nullptr;
};

}  // namespace WindowClassesInterface
