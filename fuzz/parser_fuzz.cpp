// Fuzz target for the script parser: any text parses or fails cleanly, with
// includes of two prepared files; a parsed program copies deeply and is
// released again. Include names that climb out of the prepared folder are
// skipped, so that no input reads files elsewhere on the machine.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "formula/calcexpression.h"
#include "fuzz_engine.h"
#include "platform/messaging.h"
#include "script/scriptlibrary.h"
#include "script/scriptrun.h"

namespace {

[[noreturn]] void Fail() { __builtin_trap(); }

// Answers every box at once and keeps nothing, so long runs do not grow.
class SilentBoxes : public tv::platform::MessageBoxService {
public:
    int Show(tv::platform::WindowId, const std::u16string&, const std::u16string&, uint32_t) override {
        return tv::platform::mb::IdOk;
    }
};

ScriptLibrary* Setup() {
    static ScriptLibrary* library = nullptr;
    if (library) return library;
    static SilentBoxes boxes;
    EngineConfig config;
    config.boxService = &boxes;
    fuzz::StartFuzzEngine(config);
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("tv-parser-fuzz-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir / "sub");
    std::ofstream(dir / "a.tvnscr") << "function fa(number n) { if (n < 2) return 1; return n * fa(n - 1); }\n"
                                       "include('sub/b.tvnscr');\nx = fa(3);\n";
    std::ofstream(dir / "sub" / "b.tvnscr") << "function fb(string s) { return strlen(s); }\n"
                                               "do { y = y + 1; } while (y < 3);\n";
    library = &EnsureScriptLibrary();
    library->scriptDirectory = dir.string() + "/";
    return library;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ScriptLibrary* lib = Setup();
    std::string text(reinterpret_cast<const char*>(data), size);
    if (text.find("..") != std::string::npos) return 0;  // no climbing out of the prepared folder
    ProgramRunErrors().ClearErrors();
    lib->FreeScript(ProgramRunEnvironment());
    if (lib->Open(*ProgramRunEnvironment(), text, static_cast<int32_t>(text.size()), nullptr)) {
        ScriptFunc copy;
        copy.CopyFrom(lib->mainProgram);
        if (copy.body.size() != lib->mainProgram.body.size()) Fail();
        (void)copy.GetMemorySize();
        for (const auto& f : lib->functions) {
            if (!f || !f->name) Fail();
            if (lib->FindFunction(*f->name) == nullptr) Fail();
        }
    }
    lib->FreeScript(ProgramRunEnvironment());
    return 0;
}
