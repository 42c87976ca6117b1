// Fuzz target for the registry file: any bytes either fail to parse or give
// a tree whose written form reads back to the same tree (compared by the
// written form again).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "platform/registrystore.h"

using tv::platform::RegistryStore;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RegistryStore::Tree tree;
    tv::platform::XmlFault fault;
    if (!RegistryStore::ParseXml(std::string_view(reinterpret_cast<const char*>(data), size), tree, &fault)) {
        // A refused file always says where (the message names the fault).
        if (fault.message.empty()) tvfuzz::Fail();
        return 0;
    }
    const std::string written = RegistryStore::ToXml(tree);
    RegistryStore::Tree again;
    if (!RegistryStore::ParseXml(written, again)) tvfuzz::Fail();
    if (again.size() != tree.size()) tvfuzz::Fail();
    if (RegistryStore::ToXml(again) != written) tvfuzz::Fail();
    return 0;
}
