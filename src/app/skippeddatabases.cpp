/*
 * Turns the descriptions the database manager gives up as untold into one warning box, so that
 * several failures cost the user a single answer.
 */
#include "app/skippeddatabases.h"

#include "platform/codepage.h"
#include "platform/messaging.h"
#include "settings/langwindow.h"

namespace tv::app {

std::u16string SkippedDatabasesText(const std::u16string& intro,
                                    const std::vector<DataBaseManager::SkippedDescription>& skipped) {
    std::u16string text = intro;
    // File a.xml with reason r adds a line break and "a.xml: r"; nothing follows the last entry.
    for (const auto& s : skipped)
        text += u"\r\n" + tv::platform::Utf8ToUtf16(s.file.filename().string()) + u": " +
                tv::platform::Utf8ToUtf16(s.reason);
    return text;
}

void TellSkippedDatabases() {
    DataBaseManager* manager = AppDatabaseManager();
    if (!manager) return;
    const auto skipped = manager->TakeUntoldSkippedDescriptions();
    if (skipped.empty()) return;
    // Loaded after the empty test, so a start with nothing skipped reads no language section.
    LangWindow texts;
    texts.LoadTexts(u"skipped_databases", u"messages");
    tv::platform::ShowMessageBox(0, SkippedDatabasesText(texts.GetText(kTextSkippedIntro), skipped),
                                 texts.GetText(kTextSkippedCaption),
                                 tv::platform::mb::Ok | tv::platform::mb::IconWarning);
}

}  // namespace tv::app
