// Running a script from the main window: Run, Pause and Stop, and the
// messages of a run (output text, variable values, the end of the run).
#include "app/tervalondlg.h"

namespace WindowClassesInterface {

void CTervalonDlg::OnMenuStart() {}
void CTervalonDlg::OnMenuPause() {}
void CTervalonDlg::OnMenuStop() {}

intptr_t CTervalonDlg::OnRunFinished() {
    SetIdleMenuState();
    return 0;
}

intptr_t CTervalonDlg::OnVariableValue(const tv::platform::VariableValuePayload*) { return 1; }

intptr_t CTervalonDlg::OnOutputText(const tv::platform::OutputTextPayload*) { return 0; }

}  // namespace WindowClassesInterface
