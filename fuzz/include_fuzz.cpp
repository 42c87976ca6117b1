// Fuzz target for include resolution: the input is a small tree of script
// files (its parts, split at zero bytes, are the main script and the files
// "a.tvnscr", "b.tvnscr" and "sub/c.tvnscr"), beside a folder "dir", a FIFO
// "pipe" and a link "loop" that points at itself. The main script is parsed
// with its includes: missing files, folders, the FIFO, cycles, deep chains,
// absolute names ("@/" stands for the tree's own folder) and byte-order
// marks must all end in a parse or an error, never a hang, a crash or a
// failure without an error. Names that climb out of the tree, and absolute
// names elsewhere, are skipped, so that no input reads other files.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "formula/calcexpression.h"
#include "fuzz_engine.h"
#include "platform/messaging.h"
#include "script/scriptlibrary.h"
#include "script/scriptrun.h"

namespace {

[[noreturn]] void Fail() { __builtin_trap(); }

class SilentBoxes : public tv::platform::MessageBoxService {
public:
    int Show(tv::platform::WindowId, const std::u16string&, const std::u16string&, uint32_t) override {
        return tv::platform::mb::IdOk;
    }
};

// Drops every message at once, so that nothing it carries is kept.
class DroppingSink : public tv::platform::MessageSink {
public:
    bool Post(tv::platform::WindowId, const tv::platform::Message&) override { return true; }
    intptr_t Send(tv::platform::WindowId, const tv::platform::Message&) override { return 1; }
};

std::filesystem::path g_tree;
int g_reports = 0;

ScriptLibrary* Setup() {
    static ScriptLibrary* library = nullptr;
    if (library) return library;
    static SilentBoxes boxes;
    static DroppingSink sink;
    EngineConfig config;
    config.boxService = &boxes;
    config.messageSink = &sink;
    fuzz::StartFuzzEngine(config);
    g_tree = std::filesystem::path(fuzz::SessionFolder()) / "includes";
    std::filesystem::create_directories(g_tree / "sub");
    std::filesystem::create_directories(g_tree / "dir");
    ::mkfifo((g_tree / "pipe").c_str(), 0600);
    std::error_code ec;
    std::filesystem::create_symlink("loop", g_tree / "loop", ec);
    library = &EnsureScriptLibrary();
    library->scriptDirectory = g_tree.string() + "/";
    EngineCalcErrors().SetReportWriter([](const std::string&) { ++g_reports; });
    return library;
}

std::vector<std::string> Split(const std::string& text) {
    std::vector<std::string> parts(1);
    for (char c : text) {
        if (c == '\0' && parts.size() < 4)
            parts.emplace_back();
        else
            parts.back() += c;
    }
    return parts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ScriptLibrary* lib = Setup();
    std::string text(reinterpret_cast<const char*>(data), size);
    if (text.find("..") != std::string::npos) return 0;  // no climbing out of the tree
    if (text.find("\"/") != std::string::npos || text.find("'/") != std::string::npos) return 0;
    std::vector<std::string> parts = Split(text);
    for (std::string& part : parts) {
        for (size_t at = part.find("@/"); at != std::string::npos; at = part.find("@/", at))
            part.replace(at, 2, g_tree.string() + "/");
    }
    const char* names[] = {"a.tvnscr", "b.tvnscr", "sub/c.tvnscr"};
    for (size_t i = 0; i < 3; ++i) {
        std::ofstream out(g_tree / names[i], std::ios::binary | std::ios::trunc);
        if (i + 1 < parts.size()) out << parts[i + 1];
    }

    CalcErrorList& errors = EngineCalcErrors();
    errors.ClearErrors();
    g_reports = 0;
    lib->FreeScript(ProgramRunEnvironment());
    const bool parsed = lib->Open(*ProgramRunEnvironment(), parts[0], static_cast<int32_t>(parts[0].size()), nullptr);
    // A script that does not parse always says why.
    if (!parsed && errors.ErrorCount() == 0 && g_reports == 0) Fail();
    lib->FreeScript(ProgramRunEnvironment());
    errors.ClearErrors();
    return 0;
}
