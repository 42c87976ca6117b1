// The other commands of the main window: exit, edit commands, font,
// settings, languages, graph dialogs, performance test, database list,
// help, what's new, about, copying variables, and the version timer.
#include "app/tervalondlg.h"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QFontDialog>
#include <QTimer>
#include <QTreeWidget>

#include <future>

#include "app/editor/openfilespane.h"
#include "app/files/scriptfiles.h"
#include "app/editor/extedit.h"
#include "app/about/aboutdlg.h"
#include "app/helpwindow/helpwindow.h"
#include "app/maintab1.h"
#include "app/maintab2.h"
#include "app/perftest/testdlg.h"
#include "app/tervalonapp.h"
#include "databases/databasemanager.h"
#include "databases/ui/dblistdlg.h"
#include "foundation/weburl.h"
#include "graphs/ui/graphicsdialog.h"
#include "graphs/ui/graphicsscaledlg.h"
#include "graphs/window/graphwindow.h"
#include "funclib/xfunclib.h"
#include "numbers/numberoptions.h"
#include "platform/messaging.h"
#include "platform/paths.h"
#include "settings/languageitem.h"
#include "script/scriptrun.h"
#include "settings/optionscontainer.h"
#include "settings/ui/fontrecord.h"
#include "settings/ui/controltexts.h"
#include "settings/ui/settingsdialogs.h"
#include "settings/versioncheck.h"

namespace WindowClassesInterface {

void CTervalonDlg::OnMenuExit() {
    if (QueryEndSession()) EndDialog(IDOK);
}

namespace {

// Texts of the main window's section: the box of a help document that is
// missing (text and caption) and that of a clipboard that cannot be used.
constexpr int kTextHelpNotFound = 55;
constexpr int kTextHelpNotFoundCaption = 56;
constexpr int kTextNoClipboard = 57;

ExtEdit* ActiveEditorOf(CMainTab1* tab1) {
    if (!tab1 || !tab1->OpenFiles() || tab1->TabCount() == 0) return nullptr;
    return tab1->OpenFiles()->ActiveEditor();
}

// The variables list of the execution monitor (control 1129): the text of
// column `column` of its current row ("" without a list or a row).
QString VariablesListCell(const QWidget* root, int column) {
    auto* list = tv::settings::ui::Control<QTreeWidget>(root, 1129);
    if (!list || !list->currentItem()) return {};
    return list->currentItem()->text(column);
}

}  // namespace

void CTervalonDlg::OnMenuUndo() {
    if (ExtEdit* editor = ActiveEditorOf(tab1_)) {
        editor->Undo();
        OnUpdateUndoRedo();
    }
}
void CTervalonDlg::OnMenuRedo() {
    if (ExtEdit* editor = ActiveEditorOf(tab1_)) {
        editor->Redo();
        OnUpdateUndoRedo();
    }
}
void CTervalonDlg::OnMenuCut() {
    if (ExtEdit* editor = ActiveEditorOf(tab1_)) {
        editor->CopySelection();
        editor->DeleteSelection();
    }
}
void CTervalonDlg::OnMenuCopy() {
    if (ExtEdit* editor = ActiveEditorOf(tab1_)) editor->CopySelection();
}
void CTervalonDlg::OnMenuPaste() {
    if (ExtEdit* editor = ActiveEditorOf(tab1_)) {
        editor->Paste();
        tab1_->RefreshActiveEditor();
    }
}

// The font chosen applies to the active editor only and is not stored.
void CTervalonDlg::OnMenuFont() {
    ExtEdit* editor = ActiveEditorOf(tab1_);
    if (!editor) return;
    const QFont current = editor->GetFont();
    // The dialog shows the font the editor draws with (the family put in
    // place of the one asked for), and OK without a change keeps it.
    const QFont shown = tv::settings::ui::DrawnFont(current);
    bool ok = false;
    const QFont answer = fontChooser_ ? fontChooser_(this, shown, &ok) : QFontDialog::getFont(&ok, shown, this);
    if (ok) {
        editor->SetFont(tv::settings::ui::KeptOrChosen(current, shown, answer));
        editor->viewport()->repaint();
    }
    tab1_->RefreshActiveEditor();
}
void CTervalonDlg::OnMenuGraphScale() {
    if (tv::graphs::GraphWindow* graph = tv::graphs::GraphWindow::Current()) {
        const tv::graphs::GraphScale scale = graph->Scale();
        CGraphicsScaleDlg dialog(this);
        dialog.centreX = scale.centreX;
        dialog.centreY = scale.centreY;
        dialog.divisions = scale.divisions;
        dialog.xMin = scale.xMin;
        dialog.xMax = scale.xMax;
        if (dialog.exec() == QDialog::Accepted) {
            // The window keeps its scale when the values make no view (x max
            // not above x min, no divisions).
            graph->SetScale(dialog.centreX, dialog.centreY, dialog.divisions, dialog.xMin, dialog.xMax);
            graph->PostCommand(tv::graphs::kCommandDraw);
            graph->RefreshView();
        }
    }
    if (tab1_ && tab1_->TabCount() > 0) tab1_->RefreshActiveEditor();
}

void CTervalonDlg::OnMenuSettings() {
    OptionsContainer& options = AppOptions();
    const bool versionCheckBefore = options.UpdateVersionInfo;
    const int32_t drawModeBefore = options.GraphicDrawMode;

    const tv::settings::ui::SettingsDialogResult result = tv::settings::ui::RunSettingsDialog(this, options);

    // The default settings were put back and stored: the library starts
    // again with them (its constants and pool included). A running script
    // keeps what it started with; the next run's start applies the options.
    if (result.defaultsRequested && g_pXFuncLib && !ScriptRunActive()) g_pXFuncLib->Init();
    // Stored: the calculator and the graphs compute with them from now on,
    // not only after the next run starts (a run keeps the snapshot it took).
    if (result.stored && g_pXFuncLib) {
        g_pXFuncLib->ApplySettings();
        CopyNumberOptions(options, GetNumberOptions());
    }
    CTervalonApp* app = GetTervalonApp();
    if (result.stored && app && options.GraphicDrawMode != drawModeBefore && options.GraphicDrawMode == 1 &&
        app->m_nGdiplusStatus == kDrawingNotStarted)
        app->m_nGdiplusStatus = 0;  // antialiased drawing needs nothing started

    // Switched on here: the first check comes in a minute.
    constexpr int kVersionTimerAfterSettingsMs = 60000;
    if (options.UpdateVersionInfo && !versionCheckBefore) {
        if (!versionTimer_) {
            versionTimer_ = new QTimer(this);
            connect(versionTimer_, &QTimer::timeout, this, [this] { OnTimer(1); });
        }
        versionTimer_->start(kVersionTimerAfterSettingsMs);
    }
    if (tab2_) tab2_->SetDrawMode(options.GraphicDrawMode);

    // Every tab gets the script font again (a font chosen for one tab ends).
    if (tab1_ && tab1_->OpenFiles()) {
        CListOpenFilesDlg* pane = tab1_->OpenFiles();
        const QFont font = tv::settings::ui::FontFromRecord(options.ScriptFont);
        for (int i = 0; i < pane->GetFileCount(); ++i)
            if (ExtEdit* editor = pane->Editor(i)) {
                editor->SetFont(font);
                editor->viewport()->update();
            }
    }
    if (tab1_ && tab1_->TabCount() > 0) tab1_->RefreshActiveEditor();
}

void CTervalonDlg::OnMenuPerformanceTest() {
    // The test takes the script worker's place: not while a script runs (the
    // command is disabled then, and the test itself refuses to start).
    if (ScriptRunActive()) return;
    RunPerformanceTestDialog(this);
    if (tab1_ && tab1_->TabCount() > 0) tab1_->RefreshActiveEditor();
}
void CTervalonDlg::OnMenuGraphConstructor() {
    if (tv::graphs::GraphWindow* graph = tv::graphs::GraphWindow::Current()) {
        GraphicsDialog dialog(graph, this);
        // OK has handed the graphs to the window; they are drawn afresh.
        // Without graphs the axes are drawn again, so curves deleted in the
        // dialog do not stay in the picture.
        if (dialog.exec() == QDialog::Accepted)
            graph->PostCommand(graph->GraphCount() > 0 ? tv::graphs::kCommandDraw : tv::graphs::kCommandUpdate);
    }
    if (tab1_ && tab1_->TabCount() > 0) tab1_->RefreshActiveEditor();
}
void CTervalonDlg::OnMenuDatabaseList() {
    if (DataBaseManager* manager = AppDatabaseManager()) {
        CDbListDlg list(*manager, this);
        list.exec();
    }
}

void CTervalonDlg::OnMenuLanguages() {
    const tv::settings::ui::LanguageDialogResult result = tv::settings::ui::RunLanguageDialog(this);
    if (result.accepted && result.restartRequested) {
        // The tabs go with the program: kept in the session (unsaved texts
        // too, so nothing is asked and nothing lost), opened again by the
        // new process, which reads the new language. Without a session this
        // window ends as Exit ends it, asking about unsaved changes. This
        // one ends even when the new process fails to start; the session
        // then waits for the next start.
        if (files_ && files_->SaveSession())
            EndDialog(IDOK);
        else
            OnMenuExit();
        if (ended_)
            if (CTervalonApp* app = GetTervalonApp()) app->RestartProgram();
        return;
    }
    if (tab1_ && tab1_->TabCount() > 0) tab1_->RefreshActiveEditor();
}

HelpWindow* CTervalonDlg::HelpWindowIfMade() const { return helpWindow_.data(); }

HelpWindow* CTervalonDlg::Help() {
    if (!helpWindow_) helpWindow_ = new HelpWindow(this);
    return helpWindow_;
}

void CTervalonDlg::OnMenuHelp() {
    const CLanguageItem* language = AppLanguage();
    const std::u16string helpFile = language ? language->helpfile : std::u16string();
    const QString path = QString::fromStdU16String((tv::platform::ProgramFolder() / helpFile).u16string());
    if (!helpFile.empty() && QFileInfo(path).isFile()) {
        // The program's own window: it needs no browser on the desktop.
        Help()->ShowDocument(path);
        return;
    }
    tv::platform::ShowMessageBox(windowId_, GetText(kTextHelpNotFound), GetText(kTextHelpNotFoundCaption),
                                 tv::platform::mb::IconWarning);
    if (tab1_ && tab1_->TabCount() > 0) tab1_->RefreshActiveEditor();
}

void CTervalonDlg::OnMenuWhatsNew() {
    const std::u16string name = GetText(15);
    if (name.empty() || name == u"EMPTY") return;  // no document named: nothing to open
    // A missing document is said in a box by the help window.
    Help()->ShowDocument(QString::fromStdU16String((tv::platform::ProgramFolder() / name).u16string()));
}

void CTervalonDlg::OnMenuAbout() {
    RunAboutBox(this);
    if (tab1_ && tab1_->TabCount() > 0) tab1_->RefreshActiveEditor();
}

void CTervalonDlg::CopyTextToClipboard(const QString& text) {
    QClipboard* clipboard = QApplication::clipboard();
    if (!clipboard) {
        tv::platform::ShowMessageBox(windowId_, GetText(kTextNoClipboard), u"Tervalon", tv::platform::mb::Ok);
        return;
    }
    clipboard->setText(text);
}

void CTervalonDlg::OnMenuCopyVariable() { CopyTextToClipboard(VariablesListCell(this, 0)); }
void CTervalonDlg::OnMenuCopyValue() { CopyTextToClipboard(VariablesListCell(this, 1)); }
void CTervalonDlg::OnMenuCopyBlock() {
    CopyTextToClipboard(VariablesListCell(this, 0) + QLatin1Char('=') + VariablesListCell(this, 1));
}

// Timer 1: asks the version page on a worker; the answer comes back to the
// window thread. Only a version newer than ours is offered, and after "No"
// the prompt stays away for the rest of this run of the program.
void CTervalonDlg::OnTimer(int id) {
    if (id != 1 || versionPromptDeclined_ || versionCheckPending_) return;
    if (!AppOptions().UpdateVersionInfo) return;
    versionCheckPending_ = true;
    auto future = std::make_shared<std::future<bool>>(tv::settings::CheckNewVersionAsync(true));
    auto* poll = new QTimer(this);
    connect(poll, &QTimer::timeout, this, [this, poll, future] {
        if (future->wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
        poll->deleteLater();
        versionCheckPending_ = false;
        if (!future->get() || versionPromptDeclined_) return;
        const int answer = tv::platform::ShowMessageBox(windowId_, GetText(46), GetText(47),
                                                        tv::platform::mb::YesNo | tv::platform::mb::IconInformation);
        if (answer == tv::platform::mb::IdYes) {
            const std::u16string address = GetText(48);
            if (!address.empty() && address != u"EMPTY")
                OpenUrlInBrowser(QString::fromStdU16String(address).toLocal8Bit().constData());
        } else {
            versionPromptDeclined_ = true;
        }
    });
    poll->start(50);
}

}  // namespace WindowClassesInterface
