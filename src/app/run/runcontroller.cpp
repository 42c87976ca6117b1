#include "app/run/runcontroller.h"

#include <QAction>
#include <QApplication>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <utility>

#include "app/commandids.h"
#include "app/editor/extedit.h"
#include "app/editor/openfilespane.h"
#include "app/maintab1.h"
#include "app/monitor/executionmonitor.h"
#include "app/qtbridges.h"
#include "app/tervalonapp.h"
#include "app/tervalondlg.h"
#include "formula/calcexpression.h"
#include "foundation/cxallocator.h"
#include "foundation/globfunctions.h"
#include "platform/appmessages.h"
#include "platform/codepage.h"
#include "platform/windowregistry.h"
#include "script/scriptrun.h"
#include "settings/optionscontainer.h"

namespace WindowClassesInterface {

namespace cmd = tv::app::cmd;

namespace {

// Texts of the main window's list: the end-of-run box (40 with "%" for the
// count, caption 41).
constexpr int kTextRunResult = 40;
constexpr int kTextRunResultCaption = 41;
// The one box of a run that ended with errors and warnings ("%" the
// errors, "%" the warnings): two boxes of text 40 would read alike.
constexpr int kTextRunResultBoth = 42;
// The box of a script refused while it was read ("%" the errors): no line
// of it ran, which "finished with messages" would not say.
constexpr int kTextRunRefused = 59;
// Texts of section "run": the box when no worker thread can be made.
constexpr int kTextStartFailed = 0;
constexpr int kTextStartFailedCaption = 1;
constexpr int kTextStartBusy = 6;
// The report's line of a run that Stop ended.
constexpr int kTextRunStopped = 12;
// The report's line of a showing that Stop ended ("%" the lines left out).
constexpr int kTextShowingStopped = 13;

// An editor with no text still holds its one line end: such a text is
// empty for Run.
bool NoScript(const std::u16string& text) {
    return text.find_first_not_of(u"\r\n") == std::u16string::npos;
}

std::u16string WithCount(std::u16string text, size_t count) {
    const std::u16string number = tv::platform::ToWide(std::to_string(count));
    const size_t at = text.find(u'%');
    if (at != std::u16string::npos) text.replace(at, 1, number);
    return text;
}

}  // namespace

RunController::RunController(CTervalonDlg& dialog) : QObject(&dialog), dialog_(dialog) {
    setObjectName(QStringLiteral("runcontroller"));
    LoadTexts(u"run", u"window");
}

RunController& RunController::Of(CTervalonDlg& dialog) {
    if (auto* existing = dialog.findChild<RunController*>(QString(), Qt::FindDirectChildrenOnly)) return *existing;
    return *new RunController(dialog);
}

int RunController::LastRunTab() const {
    CMainTab1* page = dialog_.ScriptsPage();
    CListOpenFilesDlg* pane = page ? page->OpenFiles() : nullptr;
    if (!pane || !lastRunEditor_) return -1;
    return pane->IndexOf(lastRunEditor_);
}

ExecutionMonitor* RunController::Monitor() const {
    return dialog_.ScriptsPage() ? dialog_.ScriptsPage()->Monitor() : nullptr;
}

void RunController::OnMenuStart() {
    CMainTab1* page = dialog_.ScriptsPage();
    CListOpenFilesDlg* pane = page ? page->OpenFiles() : nullptr;
    if (!pane || pane->GetFileCount() == 0) return;
    const int tab = pane->ActiveIndex();
    if (NoScript(pane->ActiveText())) return;

    // A run started in another tab is neither resumed nor disturbed.
    // (Nor is one whose tab was closed.)
    if (ScriptRunActive() && LastRunTab() != tab) return;
    lastRunEditor_ = pane->Editor(tab);
    if (CTervalonApp* app = GetTervalonApp()) {
        app->Trace("MainDlg: OnMenuStart: init");
        app->Trace("MainDlg: OnMenuStart: process");
    }

    if (!ScriptRunActive()) {
        Start(tab, kStartRetries);
    } else if (ScriptRunPaused()) {
        ResumeScriptRun();
        dialog_.SetRunningMenuState();
    }
    page->RefreshActiveEditor();
}

void RunController::Start(int tab, int retriesLeft) {
    CMainTab1* page = dialog_.ScriptsPage();
    CListOpenFilesDlg* pane = page ? page->OpenFiles() : nullptr;
    ExecutionMonitor* monitor = Monitor();
    if (!pane || !monitor || tab >= pane->GetFileCount()) return;
    const std::u16string text = pane->Editor(tab) ? pane->Editor(tab)->Text() : std::u16string();
    if (NoScript(text)) return;

    auto task = std::make_unique<ScriptRunTask>();
    task->text = text;
    task->mainWindow = dialog_.WindowId();
    task->monitorWindow = monitor->WindowId();
    monitor->ClearReport();
    monitor->ClearVariables();
    if (QAction* test = dialog_.Command(cmd::PerformanceTest)) test->setEnabled(false);
    const std::string path = tv::platform::FromWide(pane->FilePath(tab).toStdU16String());
    task->scriptDirectory = GetDirectoryPart(path.c_str());

    InstallReportWriter();
    stopAsked_ = false;
    showingStopped_ = false;
    showing_ = true;

    switch (StartScriptRun(std::move(task))) {
        case RunStart::Started:
            dialog_.SetRunningMenuState();
            return;
        case RunStart::Busy:
            // The last run has ended but its thread is still leaving: try
            // again shortly. A run that really is active is left alone.
            if (!ScriptRunActive() && retriesLeft > 0) {
                QPointer<RunController> self(this);
                QTimer::singleShot(kStartRetryMs, this, [self, tab, retriesLeft] {
                    if (self && !ScriptRunActive()) self->Start(tab, retriesLeft - 1);
                });
                break;
            }
            // A thread that never leaves must not swallow the Run press
            // without a word.
            if (!ScriptRunActive()) {
                dialog_.SetIdleMenuState();
                tv::platform::ShowMessageBox(dialog_.WindowId(), GetText(kTextStartBusy),
                                             GetText(kTextStartFailedCaption),
                                             tv::platform::mb::Ok | tv::platform::mb::IconError);
            }
            break;
        case RunStart::Failed:
            dialog_.SetIdleMenuState();
            tv::platform::ShowMessageBox(dialog_.WindowId(), GetText(kTextStartFailed), GetText(kTextStartFailedCaption),
                                         tv::platform::mb::Ok | tv::platform::mb::IconError);
            break;
    }
    // No run of this Run is under way (yet).
    showing_ = false;
}

void RunController::InstallReportWriter() {
    // The collector's lines (a text that does not parse is reported while
    // the worker opens it; the lists at the end of the run) go to the
    // report: at once here, posted behind the print lines from the worker.
    ExecutionMonitor* monitor = Monitor();
    CalcErrorList* errors = &ProgramRunErrors();
    if (!monitor || !errors) return;
    const tv::platform::WindowId main = dialog_.WindowId();
    QPointer<ExecutionMonitor> target(monitor);
    errors->SetReportWriter([main, target](const std::string& line) {
        if (tv::app::OnWindowThread()) {
            if (target) target->AppendOutputText(line);
        } else {
            tv::platform::PostToWindow(main, tv::platform::Message::With(tv::platform::kMsgOutputText,
                                                                         tv::platform::OutputTextPayload{line}));
        }
    });
}

void RunController::OnMenuPause() {
    if (!ScriptRunActive()) return;
    PauseScriptRun();
    dialog_.SetPausedMenuState();
}

void RunController::OnMenuStop() {
    // Only asks: the run ends at its next statement or kernel step, and the
    // idle state follows with the run-finished message.
    if (ScriptRunActive()) stopAsked_ = true;
    StopScriptRun();
    // The run may have printed far more than the window has shown, or
    // ended already with its end queued behind its lines: the showing
    // stops too, so that the end comes at once.
    if (showing_ && !showingStopped_) StopShowing();
    if (QAction* test = dialog_.Command(cmd::PerformanceTest)) test->setEnabled(true);
}

void RunController::StopShowing() {
    showingStopped_ = true;
    ExecutionMonitor* monitor = Monitor();
    size_t left = tv::app::DropQueuedPrintedLines(dialog_.WindowId());
    if (monitor) left += monitor->DropPendingPrintedLines();
    if (left == 0 || !monitor) return;
    monitor->AppendOutputText(tv::platform::FromWide(WithCount(GetText(kTextShowingStopped), left)));
}

intptr_t RunController::OnRunFinished() {
    dialog_.SetIdleMenuState();
    showing_ = false;
    showingStopped_ = false;
    CalcErrorList* errors = &ProgramRunErrors();
    if (!errors) return 1;
    InstallReportWriter();
    const size_t recorded = static_cast<size_t>(std::max(errors->ErrorCount(), 0));
    // A formula that does not load while the script is read is reported at
    // once and ends the run just as a recorded error does.
    const size_t errorCount = recorded + static_cast<size_t>(std::max(errors->ReportedErrorCount(), 0));
    const size_t warningCount = errors->WarningCount();
    // A run that failed shows its report, even when the variables or the
    // call levels were in front.
    if (errorCount > 0) {
        if (ExecutionMonitor* monitor = Monitor()) monitor->SetView(0);
        // From the graph or the calculator page too: the report is on the
        // scripts page.
        if (dialog_.PageHost() && dialog_.PageHost()->ShownPage() != 0) dialog_.SwitchPage(0);
    }
    if (!AppOptions().NoShowWarningMessage && (errorCount > 0 || warningCount > 0)) {
        std::u16string text;
        if (errorCount > 0 && LastScriptRunRefused())
            text = WithCount(dialog_.GetText(kTextRunRefused), errorCount);
        else if (errorCount > 0 && warningCount > 0)
            text = WithCount(WithCount(dialog_.GetText(kTextRunResultBoth), errorCount), warningCount);
        else
            text = WithCount(dialog_.GetText(kTextRunResult), errorCount > 0 ? errorCount : warningCount);
        tv::platform::ShowMessageBox(dialog_.WindowId(), text, dialog_.GetText(kTextRunResultCaption),
                                     tv::platform::mb::IconWarning);
    }
    // A run that Stop ended says so once, before its errors and warnings
    // (what the stop cut short adds none); a run that had done its last
    // statement when Stop came has finished, and says nothing of it.
    const bool stopped = std::exchange(stopAsked_, false) && LastScriptRunStopped();
    if (stopped) {
        if (ExecutionMonitor* monitor = Monitor()) monitor->AppendOutputText(tv::platform::FromWide(GetText(kTextRunStopped)));
    }
    if (recorded > 0) errors->PrintErrors();
    if (warningCount > 0) errors->PrintWarnings();
    return 1;
}

void RunController::OnWindowOutOfMemory(bool reported) {
    StopScriptRun();
    if (reported) return;
    // One box for a burst of failures (every message of a long run may
    // fail the same way).
    static bool queued = false;
    if (queued) return;
    try {
        queued = true;
        QTimer::singleShot(0, qApp, [] {
            queued = false;
            const std::vector<tv::platform::WindowId> mains =
                tv::platform::GetWindowRegistry().Ids(tv::platform::WindowKind::MainWindow);
            ShowAllocFailureBox(mains.empty() ? 0 : mains.front());
        });
    } catch (const std::bad_alloc&) {
        queued = false;
    }
}

intptr_t RunController::OnVariableValue(const std::string& name, const std::string& value) {
    if (ExecutionMonitor* monitor = Monitor()) monitor->OnVariableValue(name, value);
    return 1;
}

intptr_t RunController::OnOutputText(const std::string& text, bool printed) {
    ExecutionMonitor* monitor = Monitor();
    if (!monitor) return 0;
    if (!printed) {
        monitor->AppendOutputText(text);
    } else if (!showingStopped_) {
        monitor->AppendPrintedLine(text);
    }
    return 0;
}

}  // namespace WindowClassesInterface
