// The installed password prompt.
#include "databases/passwordprompt.h"

#include <memory>
#include <mutex>

namespace tv::databases {

namespace {
std::mutex g_mutex;
std::shared_ptr<PasswordPrompt> g_prompt;
}  // namespace

void SetPasswordPrompt(PasswordPrompt prompt) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_prompt = prompt ? std::make_shared<PasswordPrompt>(std::move(prompt)) : nullptr;
}

std::optional<std::string> AskPassword(const std::string& databaseName) {
    std::shared_ptr<PasswordPrompt> prompt;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        prompt = g_prompt;
    }
    if (!prompt) return std::nullopt;
    return (*prompt)(databaseName);
}

}  // namespace tv::databases
