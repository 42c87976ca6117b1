// Fuzz target for the options file: any bytes either fail to parse or are
// read into the options store; what the store writes must read back to the
// same bytes, and a save merged onto the input as the file on disk must
// keep the store's own change, read back, and merge onto itself unchanged.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "settings/optionscontainer.h"
#include "settings/xmldoc.h"

namespace {

// A loaded store: the shipped seed's form with a few values.
constexpr std::string_view kLoaded =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<options version=\"1.0\">"
    "<option id=\"simplenum\" file=\"primes.txt\"/><option id=\"DivExact\" text=\"60\"/>"
    "<option id=\"EnableExtNumber\" text=\"1\"/><option id=\"UseMaxLimit\" text=\"1\"/>"
    "<option id=\"LimitMaxNumber\" text=\"1e100\"/></options>\n";

void Setup() {
    static bool done = false;
    if (done) return;
    done = true;
    tvfuzz::PrivateFolders("tv-options-fuzz");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Setup();
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    XmlDoc input;
    if (!input.LoadMemory(bytes)) return 0;

    // Read, write, read again, write again: the same bytes.
    OptionsContainer first;
    first.ReadOptionsDocument(input);
    const std::string written = first.BuildOptionsXml();
    XmlDoc back;
    if (!back.LoadMemory(written)) tvfuzz::Fail();
    OptionsContainer second;
    second.ReadOptionsDocument(back);
    if (second.BuildOptionsXml() != written) tvfuzz::Fail();

    // A loaded store that changed one value saves onto the input.
    XmlDoc loadedDoc;
    if (!loadedDoc.LoadMemory(kLoaded)) tvfuzz::Fail();
    OptionsContainer store;
    store.ReadOptionsDocument(loadedDoc);
    store.MarkLoaded(true);
    store.RadExact = 4242;
    const std::string merged = store.BuildOptionsXml(&input);
    XmlDoc mergedDoc;
    if (!mergedDoc.LoadMemory(merged)) tvfuzz::Fail();
    OptionsContainer check;
    check.ReadOptionsDocument(mergedDoc);
    if (check.RadExact != 4242) tvfuzz::Fail();
    // Merging again onto what was written changes nothing.
    if (store.BuildOptionsXml(&mergedDoc) != merged) tvfuzz::Fail();
    return 0;
}
