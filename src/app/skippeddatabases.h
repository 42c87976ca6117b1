// Telling the user, once the main window shows, which database
// descriptions the start-up could not read: their databases are not
// registered, and without a word the user would only find them missing.
#pragma once

#include <string>
#include <vector>

#include "databases/databasemanager.h"

namespace tv::app {

// Indexes of the texts in the section "skipped_databases" of part "messages".
inline constexpr int kTextSkippedCaption = 0;
inline constexpr int kTextSkippedIntro = 1;

// The box's text for the skipped descriptions: the introduction, then one
// line per file, "name: reason".
std::u16string SkippedDatabasesText(const std::u16string& intro,
                                    const std::vector<DataBaseManager::SkippedDescription>& skipped);

// Shows the skipped descriptions of the application's database manager in a
// warning box, each of them once; nothing when none was skipped.
void TellSkippedDatabases();

}  // namespace tv::app
