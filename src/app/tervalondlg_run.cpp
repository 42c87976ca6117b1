// Running a script from the main window: Run, Pause and Stop, and the
// messages of a run (output text, variable values, the end of the run).
// The work is RunController's (app/run/runcontroller.h).
#include "app/tervalondlg.h"

#include "app/run/runcontroller.h"

namespace WindowClassesInterface {

void CTervalonDlg::OnMenuStart() { RunController::Of(*this).OnMenuStart(); }
void CTervalonDlg::OnMenuPause() { RunController::Of(*this).OnMenuPause(); }
void CTervalonDlg::OnMenuStop() { RunController::Of(*this).OnMenuStop(); }

intptr_t CTervalonDlg::OnRunFinished() { return RunController::Of(*this).OnRunFinished(); }

intptr_t CTervalonDlg::OnVariableValue(const tv::platform::VariableValuePayload* value) {
    if (!value) return 1;
    return RunController::Of(*this).OnVariableValue(value->name, value->value);
}

intptr_t CTervalonDlg::OnOutputText(const tv::platform::OutputTextPayload* text) {
    if (!text) return 0;
    return RunController::Of(*this).OnOutputText(
        text->text, dynamic_cast<const tv::platform::PrintedLinePayload*>(text) != nullptr);
}

}  // namespace WindowClassesInterface
