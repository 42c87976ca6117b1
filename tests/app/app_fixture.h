// Shared set-up of the window tests: the program's start-up with recording
// message boxes (so no box waits for a click), and small helpers.
#pragma once

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/commandids.h"
#include "app/editor/openfilespane.h"
#include "app/maintab1.h"
#include "app/tervalonapp.h"
#include "app/qtbridges.h"
#include "app/tervalondlg.h"
#include "platform/appmessages.h"
#include "platform/messaging.h"
#include "platform/paths.h"
#include "platform/registrystore.h"
#include "platform/windowthread.h"
#include "script/scriptrun.h"
#include "settings/optionscontainer.h"
#include "test_support.h"

namespace tvtest {

// Spins the event loop until done() holds or ms pass; true when it held.
inline bool WaitUntil(const std::function<bool()>& done, int ms = kGenerousWaitMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Counts the run ends a main window has handled: the message that offers
// Run again, shows the end-of-run box and writes the error and warning
// lists. The filter sees the message just before the window handles it, in
// the same event, so a count read between events is of ends already
// handled. It lives as long as the window (its parent).
class RunEndCounter : public QObject {
public:
    explicit RunEndCounter(QObject* window) : QObject(window) { window->installEventFilter(this); }
    int Count() const { return count_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* message = dynamic_cast<tv::app::EngineMessageEvent*>(event);
        if (message && message->message.number == tv::platform::kMsgRunFinishedMain) ++count_;
        return QObject::eventFilter(watched, event);
    }

private:
    int count_ = 0;
};

// Writes the seed options.xml of the Data folder into the user data folder
// with the given options changed (id -> text).
inline void WriteOptions(const std::vector<std::pair<std::string, std::string>>& options) {
    std::string xml = ReadFileBytes(tv::platform::ProgramDataFolder() / "options.xml");
    for (const auto& [id, text] : options) {
        const std::string key = "<option id=\"" + id + "\" text=\"";
        const size_t at = xml.find(key);
        ASSERT_NE(at, std::string::npos) << id;
        const size_t end = xml.find('"', at + key.size());
        xml.replace(at + key.size(), end - at - key.size(), text);
    }
    std::filesystem::create_directories(OptionsContainer::OptionsFolder());
    WriteFileBytes(OptionsContainer::OptionsFilePath(), xml);
}

// The program's start-up with recording boxes; the application object
// lives as long as the fixture.
class AppFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // Every test starts as a first start: no user registry, options or
        // recent files from a test before it in the same process.
        std::error_code ec;
        std::filesystem::remove(tv::platform::ConfigFolder() / "registry.xml", ec);
        std::filesystem::remove(OptionsContainer::OptionsFilePath(), ec);
        std::filesystem::remove(tv::platform::UserDataFolder() / "recents.lst", ec);
        tv::platform::EndWindowShutdown();
        tv::platform::SetMessageBoxService(&boxes);
        tv::platform::RegistryStore::Instance().Reload();
    }
    void TearDown() override {
        dialog.reset();
        app.reset();
        tv::app::RemoveQtBridges();
        tv::platform::SetMessageBoxService(nullptr);
        tv::platform::EndWindowShutdown();
    }

    // Runs start-up; false when it ended the program.
    bool StartApp() {
        app = std::make_unique<CTervalonApp>();
        app->SetInstallQtBridges(false);
        return app->StartUp();
    }

    // Start-up, then the main dialog created (its initialisation run) but
    // not shown.
    WindowClassesInterface::CTervalonDlg* MakeDialog() {
        if (!app && !StartApp()) return nullptr;
        dialog.reset(new WindowClassesInterface::CTervalonDlg(nullptr));
        Ends();
        dialog->Create();
        return dialog.get();
    }

    // The main dialog made and shown at 1000 x 720, the Qt bridges in, its
    // boxes going to box.
    // The interface language the next window starts in.
    static void ChooseLanguage(bool russian) {
        tv::platform::RegistryStore::Instance().SetValue(
            tv::platform::RegRoot::CurrentUser, "Software\\Tervalon", "LanguageFile",
            tv::platform::RegValue::FromString(russian ? "russian.xml" : "english.xml"));
    }
    // The program started in that language, its main window shown as the
    // program shows it (its own size and place), the Qt bridges in with
    // the boxes still recorded, and one script tab of that name (Print,
    // Font and Find act on one).
    void ShowAsTheProgramDoes(bool russian, const QString& tabName) {
        ChooseLanguage(russian);
        ASSERT_NE(MakeDialog(), nullptr);
        tv::app::InstallQtBridges();
        tv::platform::SetMessageBoxService(&boxes);
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        CListOpenFilesDlg* pane = dialog->ScriptsPage()->OpenFiles();
        const int tab = pane->AddFile(tabName, QStringLiteral("/tmp/scripts/") + tabName);
        pane->SetFileText(QStringLiteral("x = 1;\nprint(x);\n"), tab);
    }
    void ShowDialog(tv::platform::MessageBoxService* box) {
        ASSERT_NE(MakeDialog(), nullptr);
        tv::app::InstallQtBridges();
        tv::platform::SetMessageBoxService(box);
        dialog->resize(1000, 720);
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    }

    // Run on the active tab, then the end of the run that it started: true
    // once the main window has handled that run's end (Run offered again,
    // the end-of-run box shown, the lists written) and the run's flag is
    // down. The run's own end is waited for, so a run that Run starts a
    // moment later (the last run's worker still leaving) is waited for too.
    bool RunUntilEnded(int ms = kGenerousWaitMs) {
        const int before = Ends().Count();
        dialog->OnCommand(tv::app::cmd::Run);
        return WaitRunEnds(before + 1, ms);
    }
    // Until the main window has handled count run ends since it was made
    // (RunEnds()) and no run is active.
    bool WaitRunEnds(int count, int ms = kGenerousWaitMs) {
        return WaitUntil([&] { return Ends().Count() >= count && !ScriptRunActive(); }, ms);
    }
    int RunEnds() { return Ends().Count(); }
    // The counter of the dialog now shown (made for a dialog a test made).
    RunEndCounter& Ends() {
        if (!runEnds || runEnds->parent() != dialog.get()) runEnds = new RunEndCounter(dialog.get());
        return *runEnds;
    }
    // No run outlives its test: a run still active is stopped, and its
    // worker is waited for with the event loop served (a worker may be
    // waiting for the window) and joined. False when it did not end.
    bool EndAnyRun() {
        if (ScriptRunActive()) StopScriptRun();
        return WaitUntil([] { return WaitScriptRunEnd(0); });
    }

    tv::platform::RecordingMessageBoxService boxes;
    std::unique_ptr<CTervalonApp> app;
    std::unique_ptr<WindowClassesInterface::CTervalonDlg> dialog;
    // The run ends the dialog has handled (made with the dialog).
    QPointer<RunEndCounter> runEnds;
};

}  // namespace tvtest
