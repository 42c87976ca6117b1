// How the engine asks for the access password of a protected database.
//
// The window part installs a prompt that shows the password dialog on the
// window thread and waits for it; it answers "cancel" at once once shutdown
// has begun. Without a prompt (headless runs, tests) every request is
// cancelled.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace tv::databases {

// The typed password (ANSI), or nullopt when the dialog was cancelled.
using PasswordPrompt = std::function<std::optional<std::string>(const std::string& databaseName)>;

// Installs the prompt (an empty function removes it).
void SetPasswordPrompt(PasswordPrompt prompt);
// Asks through the installed prompt; nullopt without one.
std::optional<std::string> AskPassword(const std::string& databaseName);

}  // namespace tv::databases
