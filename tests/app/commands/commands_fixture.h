// What the tests of the file, print and find commands share: the shipped
// languages, recorded message boxes, the main window's texts, a file-dialog
// provider that answers from a queue, and an open-files pane in a window.
#pragma once

#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/editor/extedit.h"
#include "app/editor/openfilespane.h"
#include "foundation/commondialogs.h"
#include "platform/messaging.h"
#include "platform/paths.h"
#include "settings/languageitem.h"
#include "settings/langwindow.h"
#include "settings/ui/controltexts.h"
#include "test_support.h"

namespace tvtest {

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

// Makes English (or Russian) the current language, English the default one.
inline void UseLanguage(bool russian) {
    SetAppLanguages(&ShippedLanguage(russian ? "russian.xml" : "english.xml"), &ShippedLanguage("english.xml"));
}

// The control with that id (a test failure when there is none).
template <class T = QWidget>
T* Find(const QWidget* root, int id) {
    T* control = tv::settings::ui::Control<T>(root, id);
    EXPECT_NE(control, nullptr) << "no control " << id;
    return control;
}

inline std::string Utf8(const std::u16string& text) { return QString::fromStdU16String(text).toStdString(); }
inline std::u16string U16(const std::string& utf8) { return QString::fromStdString(utf8).toStdU16String(); }

// File dialogs answered from queues; every call is kept.
class QueuedFileDialogs : public tv::foundation::CommonDialogProvider {
public:
    struct Call {
        bool save;
        std::u16string initialFolder;
        std::u16string title;
        int activeTab;  // the pane's active tab while the dialog was up
    };

    std::optional<tv::foundation::FileChoice> OpenFile(tv::foundation::WindowId, const std::u16string& folder,
                                                       const std::vector<tv::foundation::FileFilterPair>& filter,
                                                       const std::u16string& title) override {
        return Answer(false, folder, filter, title, openAnswers);
    }
    std::optional<tv::foundation::FileChoice> SaveFile(tv::foundation::WindowId, const std::u16string& folder,
                                                       const std::vector<tv::foundation::FileFilterPair>& filter,
                                                       const std::u16string& title) override {
        return Answer(true, folder, filter, title, saveAnswers);
    }
    std::optional<std::u16string> BrowseFolder(tv::foundation::WindowId, const std::u16string&, uint32_t) override {
        return std::nullopt;
    }
    std::optional<uint32_t> ChooseColour(tv::foundation::WindowId, uint32_t, tv::foundation::CustomColours&) override {
        return std::nullopt;
    }

    // Answers in order; an empty path answers as a cancel.
    std::deque<std::filesystem::path> openAnswers;
    std::deque<std::filesystem::path> saveAnswers;
    std::vector<Call> calls;
    std::vector<tv::foundation::FileFilterPair> lastFilter;
    const CListOpenFilesDlg* pane = nullptr;

private:
    std::optional<tv::foundation::FileChoice> Answer(bool save, const std::u16string& folder,
                                                     const std::vector<tv::foundation::FileFilterPair>& filter,
                                                     const std::u16string& title,
                                                     std::deque<std::filesystem::path>& answers) {
        calls.push_back({save, folder, title, pane ? pane->ActiveIndex() : -1});
        lastFilter = filter;
        if (answers.empty()) return std::nullopt;
        const std::filesystem::path next = answers.front();
        answers.pop_front();
        if (next.empty()) return std::nullopt;
        return tv::foundation::FileChoice{next.u16string(), 1};
    }
};

// A main window stand-in holding an open-files pane, English texts,
// recorded boxes and the queued file dialogs.
class CommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        UseLanguage(false);
        tv::platform::SetMessageBoxService(&boxes);
        tv::foundation::SetCommonDialogProvider(&dialogs);
        window = std::make_unique<QWidget>();
        window->resize(640, 400);
        pane = new CListOpenFilesDlg(window.get());
        pane->resize(640, 400);
        dialogs.pane = pane;
        mainTexts.LoadTexts(u"main");
    }
    void TearDown() override {
        window.reset();
        // Other window tests expect no application language.
        SetAppLanguages(nullptr, nullptr);
        tv::foundation::SetCommonDialogProvider(nullptr);
        tv::platform::SetMessageBoxService(nullptr);
    }

    // The texts of the boxes shown so far, in English.
    std::vector<std::string> BoxTexts() const {
        std::vector<std::string> texts;
        for (const auto& box : boxes.Boxes()) texts.push_back(Utf8(box.text));
        return texts;
    }

    tv::platform::RecordingMessageBoxService boxes;
    QueuedFileDialogs dialogs;
    std::unique_ptr<QWidget> window;
    CListOpenFilesDlg* pane = nullptr;
    LangWindow mainTexts;
    TempDir temp;
};

}  // namespace tvtest
