// Libraries opened at first use: see sharedlibrary.h.
#include "platform/sharedlibrary.h"

#include <dlfcn.h>

#include <vector>

namespace tv::platform {

namespace {

std::string LoaderError() {
    const char* why = dlerror();
    return why ? std::string(why) : std::string("unknown reason");
}

}  // namespace

bool LoadLibrarySymbols(const char* library, std::span<const LibrarySymbol> symbols, std::string* error) {
    auto fail = [&](std::string text) {
        if (error) *error = std::move(text);
        return false;
    };
    const std::string name = library ? library : "";
    if (name.empty()) return fail("cannot load a library without a name");
    // RTLD_LOCAL: the library's symbols resolve only through the slots, never
    // in place of the program's own.
    void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return fail("cannot load the library " + name + ": " + LoaderError());
    std::vector<void*> found;
    found.reserve(symbols.size());
    for (const LibrarySymbol& s : symbols) {
        dlerror();
        void* address = dlsym(handle, s.name);
        if (!address) {
            const std::string why = LoaderError();
            dlclose(handle);
            return fail("the library " + name + " has no function " + s.name + ": " + why);
        }
        found.push_back(address);
    }
    for (size_t i = 0; i < symbols.size(); ++i) *symbols[i].slot = found[i];
    return true;
}

}  // namespace tv::platform
