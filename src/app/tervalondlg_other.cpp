// The other commands of the main window: exit, edit commands, font,
// settings, languages, graph dialogs, performance test, database list,
// help, what's new, about, copying variables, and the version timer.
#include "app/tervalondlg.h"

namespace WindowClassesInterface {

void CTervalonDlg::OnMenuExit() {
    if (QueryEndSession()) EndDialog(IDOK);
}
void CTervalonDlg::OnMenuUndo() {}
void CTervalonDlg::OnMenuRedo() {}
void CTervalonDlg::OnMenuCut() {}
void CTervalonDlg::OnMenuCopy() {}
void CTervalonDlg::OnMenuPaste() {}
void CTervalonDlg::OnMenuFont() {}
void CTervalonDlg::OnMenuGraphScale() {}
void CTervalonDlg::OnMenuSettings() {}
void CTervalonDlg::OnMenuPerformanceTest() {}
void CTervalonDlg::OnMenuGraphConstructor() {}
void CTervalonDlg::OnMenuDatabaseList() {}
void CTervalonDlg::OnMenuLanguages() {}
void CTervalonDlg::OnMenuHelp() {}
void CTervalonDlg::OnMenuWhatsNew() {}
void CTervalonDlg::OnMenuAbout() {}
void CTervalonDlg::OnMenuCopyVariable() {}
void CTervalonDlg::OnMenuCopyValue() {}
void CTervalonDlg::OnMenuCopyBlock() {}
void CTervalonDlg::OnTimer(int) {}

}  // namespace WindowClassesInterface
