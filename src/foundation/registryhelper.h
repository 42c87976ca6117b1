// Reading and writing the program's few registry values (language files,
// options file name, processor clock) through the platform's registry store.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/registrystore.h"

// Every call opens and closes its key; the object itself keeps no state.
// Subkey paths and value names are narrow texts; a null value name means
// the key's default value.
class RegistryHelper {
public:
    using Root = tv::platform::RegRoot;

    // The value when it exists and is a double word, else 0.
    uint32_t ReadDword(Root root, const char* subKey, const char* valueName) const;
    // The value when it exists and is a string or an expandable string (as
    // stored: variables are not expanded), else no result.
    std::optional<std::string> ReadString(Root root, const char* subKey, const char* valueName) const;
    // Stores text as a string value, creating the key when missing. A failure
    // shows the "Register error" box with the system's message for it; the
    // result is the status of the key (Ok once it could be opened).
    tv::platform::RegStatus WriteString(Root root, const char* subKey, const char* name, const char* text) const;
};
