// The two word texts of the script language mode, built once per process
// from the engine's own tables and shared by every script editor: the names
// of the built-in functions (coloured as list 3, never offered by word
// completion) and the named colours (list 2). Each name is followed by ";".
// Qt-free.
#pragma once

#include <string>

namespace editor {

// Built-in function names in id order.
const std::u16string& ScriptWordText1();
// Named colours in table order.
const std::u16string& ScriptWordText2();

}  // namespace editor
