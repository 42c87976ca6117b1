// OptionsContainer::SetConstantDigits and the connection to the library.
#include "settings/constantdigits.h"

#include <cstring>
#include <mutex>

#include "settings/optionscontainer.h"

namespace tv::settings {

namespace {
std::mutex g_handlerMutex;
ConstantDigitsHandler g_handler;
}  // namespace

void SetConstantDigitsHandler(ConstantDigitsHandler handler) {
    std::lock_guard<std::mutex> lock(g_handlerMutex);
    g_handler = std::move(handler);
}

}  // namespace tv::settings

void OptionsContainer::SetConstantDigits(const char* digits, const char* name) {
    if (!digits || !name) return;
    if (std::strcmp(name, "pi") != 0 && std::strcmp(name, "exp") != 0) return;
    // The handler is copied under the lock and called after its release, so a handler may itself
    // call SetConstantDigitsHandler without a deadlock, and one replaced meanwhile by another
    // thread stays alive until its call returns. Without a handler the replacement is dropped.
    tv::settings::ConstantDigitsHandler handler;
    {
        std::lock_guard<std::mutex> lock(tv::settings::g_handlerMutex);
        handler = tv::settings::g_handler;
    }
    if (handler) handler(digits, name);
}
