// The Qt common dialogs behind the engine's dialog provider
// (foundation/commondialogs.h): QFileDialog for files and folders,
// QColorDialog for colours. The program installs them at start-up; tests
// install providers of their own instead.
#pragma once

#include <QStringList>

#include "foundation/commondialogs.h"

namespace tv::foundation::ui {

class QtCommonDialogProvider : public tv::foundation::CommonDialogProvider {
public:
    std::optional<tv::foundation::FileChoice> OpenFile(tv::foundation::WindowId owner,
                                                       const std::u16string& initialFolder,
                                                       const std::vector<tv::foundation::FileFilterPair>& filter,
                                                       const std::u16string& title) override;
    std::optional<tv::foundation::FileChoice> SaveFile(tv::foundation::WindowId owner,
                                                       const std::u16string& initialFolder,
                                                       const std::vector<tv::foundation::FileFilterPair>& filter,
                                                       const std::u16string& title) override;
    std::optional<std::u16string> BrowseFolder(tv::foundation::WindowId owner, const std::u16string& title,
                                               uint32_t flags) override;
    std::optional<uint32_t> ChooseColour(tv::foundation::WindowId owner, uint32_t initial,
                                         tv::foundation::CustomColours& customColours) override;
};

// Installs one process-wide QtCommonDialogProvider (call on the window
// thread once the QApplication exists).
void InstallQtCommonDialogs();

// The Qt name filters of a filter list: "description (patterns)", the
// patterns separated by blanks; a description that already ends with its
// patterns in parentheses is used as it stands.
QStringList QtNameFilters(const std::vector<tv::foundation::FileFilterPair>& filter);

}  // namespace tv::foundation::ui
