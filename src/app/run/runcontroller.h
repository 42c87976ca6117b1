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
//
// A run prints far faster than the window shows lines: its end may come
// while the window still has hundreds of thousands of its lines to show.
// Stop then ends the showing at once: the printed lines not shown yet are
// left out (a line of the report says how many), and the run's end,
// queued behind them, comes next.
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
    // printed: a line of the print built-in (one the showing may leave
    // out), not a line of the error collector's report.
    intptr_t OnOutputText(const std::string& text, bool printed);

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
    // Leaves out the printed lines of the run that wait to be shown, and
    // those still to come from it; a report line says so.
    void StopShowing();

    CTervalonDlg& dialog_;
    QPointer<::ExtEdit> lastRunEditor_;
    // Stop was asked for the run under way: its report says so at its end
    // when the stop ended it.
    bool stopAsked_ = false;
    // From Run to the run's end message: the run's lines may be on their
    // way to the report.
    bool showing_ = false;
    // Stop ended the showing of the run's printed lines.
    bool showingStopped_ = false;
};

}  // namespace WindowClassesInterface
