// RegistryHelper over the platform's registry store.
#include "foundation/registryhelper.h"

#include <exception>

#include "platform/codepage.h"
#include "platform/messaging.h"

using tv::platform::RegStatus;
using tv::platform::RegType;
using tv::platform::RegValue;

namespace {

// Turns a null subkey, value name or text into an empty one, so the store calls below are handed a
// real text even when the caller passes null.
const char* OrEmpty(const char* s) { return s ? s : ""; }

}  // namespace

uint32_t RegistryHelper::ReadDword(Root root, const char* subKey, const char* valueName) const {
    try {
        auto& store = tv::platform::RegistryStore::Instance();
        auto value = store.Query(root, OrEmpty(subKey), OrEmpty(valueName));
        if (!value || value->type != RegType::Dword) return 0;
        // A stored 0, a missing value, a value of another type and a failed query give the same 0,
        // so a caller can't tell them apart by the result.
        return value->AsDword().value_or(0);
    } catch (const std::exception&) {
        // A failing registry call counts as "invalid data": no value.
        return 0;
    }
}

std::optional<std::string> RegistryHelper::ReadString(Root root, const char* subKey, const char* valueName) const {
    try {
        auto& store = tv::platform::RegistryStore::Instance();
        auto value = store.Query(root, OrEmpty(subKey), OrEmpty(valueName));
        if (!value || (value->type != RegType::String && value->type != RegType::ExpandString)) return std::nullopt;
        // Stored bytes may carry their own terminator; the text ends at the first zero.
        return std::string(value->data.c_str());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

RegStatus RegistryHelper::WriteString(Root root, const char* subKey, const char* name, const char* text) const {
    // Both start as a failure, so an exception thrown while the key is created leaves the result
    // at InvalidData.
    RegStatus opened = RegStatus::InvalidData;
    RegStatus set = RegStatus::InvalidData;
    try {
        auto& store = tv::platform::RegistryStore::Instance();
        opened = store.CreateKey(root, OrEmpty(subKey));
        // A key that could not be created passes its status on to set, so the box below names the
        // real cause and no value is written.
        set = opened == RegStatus::Ok
                  ? store.SetValue(root, OrEmpty(subKey), OrEmpty(name), RegValue::FromString(OrEmpty(text)))
                  : opened;
    } catch (const std::exception&) {
        // Only set changes here: when SetValue throws after the key was created, opened stays Ok
        // and is still returned, though the box appears.
        set = RegStatus::InvalidData;
    }
    if (set != RegStatus::Ok) {
        tv::platform::ShowMessageBox(0, tv::platform::Utf8ToUtf16(tv::platform::RegStatusMessage(set)),
                                     u"Register error", tv::platform::mb::Ok | tv::platform::mb::IconError);
    }
    return opened;
}
