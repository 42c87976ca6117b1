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

// The texts of these messages belong to the receiver.
intptr_t CTervalonDlg::OnVariableValue(uintptr_t, intptr_t lparam) {
    delete[] reinterpret_cast<char*>(lparam);
    return 1;
}

intptr_t CTervalonDlg::OnOutputText(uintptr_t wparam, intptr_t) {
    delete[] reinterpret_cast<char*>(wparam);
    return 0;
}

}  // namespace WindowClassesInterface
