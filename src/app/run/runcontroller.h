// RunController: the main window's side of a script run. It keeps what the
// window remembers between runs (the tab of the last run started) and does
// the work of Run, Pause and Stop and of the run's messages for
// CTervalonDlg, whose handlers only call it.
//
// The window reaches the run only through the run entry's control calls
// (StartScriptRun, PauseScriptRun, ResumeScriptRun, StopScriptRun) and
// learns what happened only from the run's messages and, after the end,
// from the error collector. Stop never waits: the window becomes idle when
// the run-finished message arrives, so a worker waiting on a sent showvar
// is always answered.
#pragma once

#include <QObject>
#include <QPointer>

#include <string>

#include "settings/langwindow.h"

class ExtEdit;

namespace WindowClassesInterface {

class CTervalonDlg;
class ExecutionMonitor;

class RunController : public QObject, public LangWindow {
    Q_OBJECT
public:
    // How often Run tries again when the previous worker is still leaving
    // (its run has ended, the thread not yet), and how long it waits
    // between tries: the leaving takes microseconds, but a loaded machine
    // may hold the thread; after five seconds a box says the run did not
    // start.
    static constexpr int kStartRetries = 250;
    static constexpr int kStartRetryMs = 20;

    // The controller of the dialog (made on first use, a child of it).
    static RunController& Of(CTervalonDlg& dialog);

    void OnMenuStart();
    void OnMenuPause();
    void OnMenuStop();
    intptr_t OnRunFinished();
    intptr_t OnVariableValue(const std::string& name, const std::string& value);
    intptr_t OnOutputText(const std::string& text);

    // The tab of the last run started: -1 before the first Run and once
    // that tab is closed (tabs after it move down, another takes its
    // place; the run is still that script's).
    int LastRunTab() const;

    // The window could not get the memory to show what a run sent (a long
    // text for the report, a value for the variables list): the run is
    // stopped (it holds the memory) and, unless the memory manager has
    // already shown it (reported), the allocator's failure box comes once
    // the handler has returned. The window and its tabs stay as they are.
    static void OnWindowOutOfMemory(bool reported);

private:
    explicit RunController(CTervalonDlg& dialog);
    ExecutionMonitor* Monitor() const;
    void Start(int tab, int retriesLeft);
    void InstallReportWriter();

    CTervalonDlg& dialog_;
    QPointer<::ExtEdit> lastRunEditor_;
    // Stop was asked for the run under way: its report says so at its end.
    bool stopAsked_ = false;
};

}  // namespace WindowClassesInterface
