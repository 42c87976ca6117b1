// The system's reasons for a failed file operation in the interface's
// language. The C library says them in English (the program runs in the C
// locale); the common ones have a text in the section messages "system" of
// the language files, the rare rest keep the C library's words.
#pragma once

#include <string>

// The reason for the error number errno gave.
std::u16string SystemReasonText(int errorNumber);
