// Shared set-up of the window tests: the program's start-up with recording
// message boxes (so no box waits for a click), and small helpers.
#pragma once

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QToolBar>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/tervalonapp.h"
#include "app/qtbridges.h"
#include "app/tervalondlg.h"
#include "platform/messaging.h"
#include "platform/paths.h"
#include "platform/registrystore.h"
#include "platform/windowthread.h"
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
        dialog->Create();
        return dialog.get();
    }

    tv::platform::RecordingMessageBoxService boxes;
    std::unique_ptr<CTervalonApp> app;
    std::unique_ptr<WindowClassesInterface::CTervalonDlg> dialog;
};

}  // namespace tvtest
