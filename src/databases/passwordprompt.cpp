// The installed password dialog, reached through the window thread.
#include "databases/passwordprompt.h"

#include <memory>
#include <mutex>

#include "platform/windowthread.h"

namespace tv::databases {

namespace {
std::mutex g_mutex;
std::shared_ptr<PasswordDialog> g_dialog;
}  // namespace

void SetPasswordDialog(PasswordDialog dialog) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_dialog = dialog ? std::make_shared<PasswordDialog>(std::move(dialog)) : nullptr;
}

std::optional<std::string> AskPassword(const std::string& databaseName) {
    std::shared_ptr<PasswordDialog> dialog;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        dialog = g_dialog;
    }
    if (!dialog) return std::nullopt;
    return tv::platform::CallOnWindowThread(std::optional<std::string>(), [&] { return (*dialog)(databaseName); });
}

}  // namespace tv::databases
