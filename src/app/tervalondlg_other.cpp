// The other commands of the main window: exit, edit commands, font,
// settings, languages, graph dialogs, performance test, database list,
// help, what's new, about, copying variables, and the version timer.
#include "app/tervalondlg.h"

#include <QTimer>

#include "app/editor/openfilespane.h"
#include "app/editor/extedit.h"
#include "app/maintab1.h"
#include "app/maintab2.h"
#include "app/tervalonapp.h"
#include "funclib/xfunclib.h"
#include "script/scriptrun.h"
#include "settings/optionscontainer.h"
#include "settings/ui/fontrecord.h"
#include "settings/ui/settingsdialogs.h"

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

void CTervalonDlg::OnMenuSettings() {
    OptionsContainer& options = AppOptions();
    const bool versionCheckBefore = options.UpdateVersionInfo;
    const int32_t drawModeBefore = options.GraphicDrawMode;

    const tv::settings::ui::SettingsDialogResult result = tv::settings::ui::RunSettingsDialog(this, options);

    // The defaults were restored: the library takes the options again (its
    // constants and pool included). A running script keeps what it started
    // with; the next run's start applies the options.
    if (result.defaultsRequested && g_pXFuncLib && !ScriptRunActive()) g_pXFuncLib->Init();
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

void CTervalonDlg::OnMenuPerformanceTest() {}
void CTervalonDlg::OnMenuGraphConstructor() {}
void CTervalonDlg::OnMenuDatabaseList() {}

void CTervalonDlg::OnMenuLanguages() {
    const tv::settings::ui::LanguageDialogResult result = tv::settings::ui::RunLanguageDialog(this);
    if (result.accepted && result.restartRequested) {
        // This window ends as Exit ends it; then the new process starts and
        // reads the new language (this one ends even when that fails).
        OnMenuExit();
        if (ended_)
            if (CTervalonApp* app = GetTervalonApp()) app->RestartProgram();
        return;
    }
    if (tab1_ && tab1_->TabCount() > 0) tab1_->RefreshActiveEditor();
}

void CTervalonDlg::OnMenuHelp() {}
void CTervalonDlg::OnMenuWhatsNew() {}
void CTervalonDlg::OnMenuAbout() {}
void CTervalonDlg::OnMenuCopyVariable() {}
void CTervalonDlg::OnMenuCopyValue() {}
void CTervalonDlg::OnMenuCopyBlock() {}
void CTervalonDlg::OnTimer(int) {}

}  // namespace WindowClassesInterface
