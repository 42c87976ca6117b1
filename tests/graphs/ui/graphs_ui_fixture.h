// Fixture of the graph dialog tests: the engine started as the program
// starts it, the shipped language files (English or Russian), recorded
// message boxes with a set answer, and a graph window made by a script
// (not shown) whose graphs the dialogs edit.
#pragma once

#include <QApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "../graphs_fixture.h"
#include "graphs/window/graphwindow.h"
#include "platform/messaging.h"
#include "platform/paths.h"
#include "settings/languageitem.h"
#include "test_support.h"

namespace graphtest {

// Spins the event loop until done() holds or ms pass; true when it held.
inline bool WaitUntil(const std::function<bool()>& done, int ms = tvtest::kGenerousWaitMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

inline const CLanguageItem& ShippedLanguage(const char* file) {
    static std::map<std::string, std::unique_ptr<CLanguageItem>> loaded;
    auto& slot = loaded[file];
    if (!slot) {
        slot = std::make_unique<CLanguageItem>();
        const std::filesystem::path path = tv::platform::ProgramDataFolder() / "Languages" / file;
        EXPECT_TRUE(slot->Load(path)) << path;
    }
    return *slot;
}

inline void UseLanguage(bool russian) {
    SetAppLanguages(&ShippedLanguage(russian ? "russian.xml" : "english.xml"), &ShippedLanguage("english.xml"));
}

class DialogTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        UseLanguage(false);
        tv::platform::SetMessageBoxService(&boxes);
        window = std::make_unique<tv::graphs::GraphWindow>(nullptr, tv::graphs::GraphWindow::Kind::Script);
        window->SetDrawSpacing(std::chrono::milliseconds(0));
        window->resize(400, 300);
    }
    void TearDown() override {
        window.reset();
        tv::platform::SetMessageBoxService(nullptr);
        SetAppLanguages(nullptr, nullptr);
        EngineTest::TearDown();
    }

    // A graph of the window, as drawgraph or an earlier constructor made it.
    void AddWindowGraph(const std::string& formula, bool madeByScript, double width = 1.0, int style = 0,
                        int solid = 0) {
        auto g = std::make_unique<GraphItem>();
        EXPECT_TRUE(g->SetFormulaText(formula)) << formula;
        g->variable = "x";
        g->active = true;
        g->madeByScript = madeByScript;
        g->lineWidth = width;
        g->lineStyle = style;
        g->solid = solid;
        auto list = window->CopyGraphs();
        list.push_back(std::move(g));
        window->SetGraphs(std::move(list));
    }

    tv::platform::RecordingMessageBoxService boxes;
    std::unique_ptr<tv::graphs::GraphWindow> window;
};

}  // namespace graphtest
