// File commands over the editor tabs, printing, recent files, find and
// replace. The work is done by the commands over the open-files pane
// (files/, print/, find/); the main window gives them its texts, its
// title, its recent-files list and its Save commands.
#include "app/tervalondlg.h"

#include "app/commandids.h"
#include "app/editor/openfilespane.h"
#include "app/files/scriptfiles.h"
#include "app/find/findreplace.h"
#include "app/maintab1.h"
#include "app/monitor/executionmonitor.h"
#include "app/print/printcommand.h"
#include "app/run/runcontroller.h"
#include "app/editor/extedit.h"

#include <QPointer>
#include <QTreeWidget>

#include <filesystem>
#include <system_error>

namespace WindowClassesInterface {

void CTervalonDlg::CreateFileCommands() {
    CListOpenFilesDlg* pane = tab1_ ? tab1_->OpenFiles() : nullptr;
    if (!pane) return;
    files_ = std::make_unique<ScriptFileCommands>(*pane, this, *this);
    files_->onEnableSave = [this] { UpdateFileCommandStates(); };
    connect(pane, &CListOpenFilesDlg::activeFileChanged, this, [this] { UpdateFileCommandStates(); });
    // The title names the active tab's file whatever changed it (Open,
    // Save as, New, a click on a tab, Close); without tabs only the caption.
    files_->onFileTitle = [this](const QString&) { UpdateTitle(); };
    connect(pane, &CListOpenFilesDlg::activeFileChanged, this, [this] { UpdateTitle(); });
    files_->onFileOpened = [this](const std::u16string& path) { recentFiles_.Add(path, recentMenu_); };
    files_->onLayout = [this] { OnSize(0, 0, 0); };
    findReplace_ = std::make_unique<FindReplaceCommands>(*pane, this, windowId_, *this);
    print_ = std::make_unique<ScriptPrintCommand>(*pane, this, *this);
    // The report and the variables print from the execution monitor as it shows them.
    QPointer<ExecutionMonitor> monitor = tab1_->Monitor();
    if (monitor) connect(monitor, &ExecutionMonitor::commandRequested, this, [this](int id) { OnCommand(id); });
    if (monitor) connect(monitor, &ExecutionMonitor::reportLineActivated, this, &CTervalonDlg::GoToScriptLine);
    print_->SetReportSource([monitor]() -> std::u16string {
        return monitor ? monitor->ReportText().toStdU16String() : std::u16string();
    });
    print_->SetVariablesSource([monitor] {
        std::vector<VariableRow> rows;
        if (!monitor || !monitor->Variables()) return rows;
        QTreeWidget* list = monitor->Variables();
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = list->topLevelItem(i);
            rows.emplace_back(item->text(0).toStdU16String(), item->text(1).toStdU16String());
        }
        return rows;
    });
}

void CTervalonDlg::UpdateTitle() {
    CListOpenFilesDlg* pane = tab1_ ? tab1_->OpenFiles() : nullptr;
    const int active = pane ? pane->ActiveIndex() : -1;
    setWindowTitle(active < 0 ? caption_ : pane->GetTabText(active) + QStringLiteral(" - ") + caption_);
}

void CTervalonDlg::GoToScriptLine(int line, const QString& file) {
    CListOpenFilesDlg* pane = tab1_ ? tab1_->OpenFiles() : nullptr;
    if (!pane || line < 1) return;
    int tab = -1;
    if (file.isEmpty()) {
        // The script that ran; once its tab is closed no other tab is it.
        tab = RunController::Of(*this).LastRunTab();
    } else {
        tab = files_ ? files_->TabOfFile(file.toStdU16String()) : -1;
        if (tab < 0) {
            // Only a regular file is opened: reading a FIFO or device could
            // wait for ever, and a file that is gone has no line to show.
            std::error_code ec;
            const std::filesystem::path native(file.toStdU16String());
            if (!std::filesystem::is_regular_file(native, ec) || !files_) return;
            if (!files_->OnMenuOpen(file.toStdU16String())) return;
            tab = files_->TabOfFile(file.toStdU16String());
        }
    }
    if (tab < 0 || tab >= pane->GetFileCount()) return;
    if (tab != pane->ActiveIndex()) pane->SelectFile(tab);
    ExtEdit* editor = pane->Editor(tab);
    if (!editor) return;
    editor->ClearSelection();
    editor->SetCaretLine(line - 1);
    editor->SetCaretColumn(0);
    editor->Refresh();
    editor->setFocus();
}

void CTervalonDlg::OnMenuNew() {
    if (files_) files_->OnMenuNew();
}

void CTervalonDlg::OnMenuOpen(const std::u16string& path) {
    if (files_) files_->OnMenuOpen(path);
}

void CTervalonDlg::OpenRecentFile(int index) {
    const std::vector<std::u16string>& entries = recentFiles_.Entries();
    if (index < 0 || index >= static_cast<int>(entries.size())) return;
    pathToOpen_ = entries[static_cast<size_t>(index)];
    OnMenuOpen(pathToOpen_);
    pathToOpen_.clear();
}

void CTervalonDlg::OnMenuSave() {
    if (files_) files_->OnMenuSave();
}

void CTervalonDlg::OnMenuSaveAs() {
    if (files_) files_->OnMenuSaveAs();
}

void CTervalonDlg::OnMenuSaveAll() {
    if (files_) files_->OnMenuSaveAll();
}

void CTervalonDlg::OnMenuClose() {
    // The keys go on in the tab that comes to the front (Ctrl+W closes one
    // after another).
    if (files_ && files_->OnMenuClose() && tab1_ && pageHost_ && pageHost_->GetCurrentIndex() == 0)
        tab1_->RefreshActiveEditor();
}

void CTervalonDlg::OnMenuCloseAll() {
    if (files_) files_->OnMenuCloseAll();
}

void CTervalonDlg::OnMenuPrint() {
    if (print_) print_->OnMenuPrint();
}

bool CTervalonDlg::QueryEndSession() { return !files_ || files_->QueryExit(); }

void CTervalonDlg::OnMenuFind() {
    if (findReplace_) findReplace_->OnMenuFind();
}

void CTervalonDlg::OnMenuReplace() {
    if (findReplace_) findReplace_->OnMenuReplace();
}

intptr_t CTervalonDlg::OnFindReplaceMessage(const tv::platform::Message& message) {
    intptr_t result = 0;
    if (findReplace_) findReplace_->HandleMessage(message, result);
    return result;
}

}  // namespace WindowClassesInterface
