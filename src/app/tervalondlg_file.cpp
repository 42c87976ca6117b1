// File commands over the editor tabs, printing, recent files, find and
// replace. The open-files pane brings the tabs these commands work on.
#include "app/tervalondlg.h"

namespace WindowClassesInterface {

void CTervalonDlg::OnMenuNew() {}
void CTervalonDlg::OnMenuOpen(const std::u16string&) {}
void CTervalonDlg::OnMenuSave() {}
void CTervalonDlg::OnMenuSaveAs() {}
void CTervalonDlg::OnMenuSaveAll() {}
void CTervalonDlg::OnMenuClose() {}
void CTervalonDlg::OnMenuCloseAll() {}
void CTervalonDlg::OnMenuPrint() {}
void CTervalonDlg::OpenRecentFile(int) {}
void CTervalonDlg::OnMenuFind() {}
void CTervalonDlg::OnMenuReplace() {}
intptr_t CTervalonDlg::OnFindReplaceMessage(uint32_t, uintptr_t, intptr_t) { return 0; }

}  // namespace WindowClassesInterface
