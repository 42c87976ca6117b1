// Fuzz target for the constants files read at start-up: the texts of pi.txt
// and eln.txt (cut to the digit counts of the options, in every digit type)
// and a prime file (split into its lines). Input: two bytes of settings,
// then the pi text, a zero byte, the e text; the whole input is also the
// prime file.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "funclib/xfunclib.h"
#include "fuzz_support.h"
#include "platform/paths.h"
#include "settings/optionscontainer.h"

namespace {

// Digit counts up to this many keep each input fast; the files shipped hold
// 100,000 digits, read once at start-up.
constexpr int32_t kMaxCount = 1200;

std::filesystem::path g_primeFile;

XFuncLib& Setup() {
    static XFuncLib* library = nullptr;
    if (library) return *library;
    const std::filesystem::path root = tvfuzz::PrivateFolders("tv-constants-fuzz");
    // Start-up reads the shipped Data folder beside this program once.
    OptionsContainer& o = AppOptions();
    o.simplenum = "primes.txt";
    o.PiCount = 10;
    o.ExpCount = 10;
    library = new XFuncLib();
    g_pXFuncLib = library;
    library->Init();
    // From now on the prime file is the fuzz input's.
    tv::platform::SetProgramFolderForTesting(root / "program");
    std::filesystem::create_directories(root / "program" / "Data" / "simplenums");
    g_primeFile = root / "program" / "Data" / "simplenums" / "fuzz.txt";
    o.simplenum = "fuzz.txt";
    return *library;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    XFuncLib& lib = Setup();
    if (size < 3) return 0;
    OptionsContainer& o = AppOptions();
    o.PiCount = static_cast<int32_t>(data[0] * 5) % kMaxCount;
    o.ExpCount = static_cast<int32_t>(data[0] * 7) % kMaxCount;
    lib.options.TypeNumber = data[1] % 5;

    const std::string rest(reinterpret_cast<const char*>(data + 2), size - 2);
    const size_t zero = rest.find('\0');
    const std::string pi = rest.substr(0, zero);
    const std::string e = zero == std::string::npos ? std::string() : rest.substr(zero + 1);
    lib.MakeConstants(pi.c_str(), e.c_str());

    // The prime file: every non-empty line, in order, without line ends.
    {
        std::ofstream out(g_primeFile, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    lib.LoadPrimes();
    // The lines are read on the first request, not by LoadPrimes itself.
    const std::vector<const char*>* primes = lib.PrimeList();
    if (!primes) tvfuzz::Fail();
    size_t expected = 0;
    size_t start = 0;
    for (size_t i = 0; i <= size; ++i) {
        if (i == size || data[i] == '\r' || data[i] == '\n') {
            if (i > start) ++expected;
            start = i + 1;
        }
    }
    if (primes->size() != expected) tvfuzz::Fail();
    for (const char* line : *primes)
        if (std::strpbrk(line, "\r\n")) tvfuzz::Fail();
    return 0;
}
