// The built-in word lists of the editor's language modes 1 to 6. Qt-free.
// Mode 6's lists 2 and 3 are not here: they are the engine's colour names and
// built-in names (scriptwords.h), never a copy.
#pragma once

#include <string>
#include <string_view>

namespace editor {

// The ";"-terminated word list text that a language mode loads into a list
// (1 to 3); empty when the mode leaves that list unchanged.
std::u16string_view ModeWordText(int mode, int list);

}  // namespace editor
