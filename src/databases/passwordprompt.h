// How the engine asks for the access password of a protected database.
//
// The window part installs the dialog: a function that shows it and gives
// the typed password, run on the window thread. AskPassword, called on the
// script worker, hands it to the window thread and waits; the answer is
// "cancelled" at once when no dialog or no window thread is installed
// (headless runs, tests), and once window shutdown has begun.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace tv::databases {

// The typed password (ANSI), or nullopt when the dialog was cancelled.
using PasswordDialog = std::function<std::optional<std::string>(const std::string& databaseName)>;

// Installs the dialog (an empty function removes it).
void SetPasswordDialog(PasswordDialog dialog);
// Shows the installed dialog on the window thread and waits for it;
// nullopt (cancelled) under the rules above.
std::optional<std::string> AskPassword(const std::string& databaseName);

}  // namespace tv::databases
