// Renaming a registered database: its name, its table file and its
// description file change together, or nothing changes.
#pragma once

#include <memory>
#include <string>
#include <string_view>

class DataBaseManager;
class StreamData;

namespace tv::databases {

// Gives the registered entry a new name. The table file of an internal
// database moves to the new name, the description is written under the
// new name and the old description removed; an open internal database
// saves to its new file from then on. Refused with a reason, and nothing
// changed, when the name is not a valid entry name, another entry has it,
// or a file of the new name exists already; a step that fails undoes the
// steps before it. The same name is no change and succeeds.
bool RenameDatabase(DataBaseManager& manager, const std::shared_ptr<StreamData>& entry, std::string_view newName,
                    std::string* error = nullptr);

}  // namespace tv::databases
