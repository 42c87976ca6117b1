// The program's built-in language texts: the bytes of the shipped English
// language file, built into the program (embedtexts.cmake), so that its
// texts serve where no language file can be read.
#pragma once

#include <string_view>

std::string_view BuiltInLanguageBytes();
