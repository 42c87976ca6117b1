// Fuzz target for the script parser and interpreter: any text runs through
// the real run entry on its worker thread and ends cleanly with both
// run-finished messages. Each input has a time budget: when it runs out the
// stop flag is set, and the run must then end within a few seconds (a hang
// past that traps).
//
// Inputs that name built-ins reaching files, databases, sound, windows or
// the clock's sleep are skipped: they would touch the machine, not the
// engine.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "fuzz_engine.h"
#include "platform/appmessages.h"
#include "platform/codepage.h"
#include "platform/messaging.h"
#include "formula/calcexpression.h"
#include "script/scriptrun.h"

namespace {

[[noreturn]] void Fail() { __builtin_trap(); }

// Counts the run-finished messages.
class CountingSink : public tv::platform::MessageSink {
public:
    bool Post(tv::platform::WindowId, const tv::platform::Message& message) override {
        Count(message.number);
        return true;
    }
    intptr_t Send(tv::platform::WindowId, const tv::platform::Message& message) override {
        Count(message.number);
        return 1;
    }
    void Reset() {
        std::lock_guard<std::mutex> lock(mutex_);
        monitor_ = main_ = 0;
    }
    bool BothOnce() {
        std::lock_guard<std::mutex> lock(mutex_);
        return monitor_ == 1 && main_ == 1;
    }

private:
    void Count(uint32_t message) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (message == tv::platform::kMsgRunFinishedMonitor) ++monitor_;
        if (message == tv::platform::kMsgRunFinishedMain) {
            if (monitor_ != main_ + 1) Fail();  // the monitor's message comes first
            ++main_;
        }
    }
    std::mutex mutex_;
    int monitor_ = 0;
    int main_ = 0;
};

CountingSink* g_sink = nullptr;
std::string g_folder;

void Setup() {
    static bool done = false;
    if (done) return;
    done = true;
    g_folder = fuzz::SessionFolder();
    // Files the scripts may include: a library, one that includes itself and
    // two that include each other.
    auto write = [](const std::string& name, const char* text) {
        if (FILE* f = std::fopen((g_folder + name).c_str(), "wb")) {
            std::fputs(text, f);
            std::fclose(f);
        }
    };
    write("lib.tvns", "function twice(number n) { return 2 * n; }\nprint(\"lib\");\n");
    write("self.tvns", "include(\"self.tvns\");\n");
    write("a.tvns", "include(\"b.tvns\");\nfunction fa(number n) { return n; }\n");
    write("b.tvns", "include(\"a.tvns\");\n");

    static CountingSink sink;
    g_sink = &sink;
    EngineConfig config;
    config.messageSink = &sink;
    fuzz::StartFuzzEngine(config);
    EngineCalcErrors().SetReportWriter([](const std::string&) {});
}

bool Skipped(const std::string& text) {
    for (const char* word : {"file", "db", "sound", "window", "graph", "sleep", "table", "draw", "setpoint"})
        if (text.find(word) != std::string::npos) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Setup();
    std::string text(reinterpret_cast<const char*>(data), size);
    if (Skipped(text)) return 0;
    tv::platform::DefaultMessageBoxService().Clear();
    g_sink->Reset();
    auto task = std::make_unique<ScriptRunTask>();
    task->text = tv::platform::ToWide(text);
    task->mainWindow = 1;
    task->monitorWindow = 2;
    task->scriptDirectory = g_folder;
    if (StartScriptRun(std::move(task)) != RunStart::Started) Fail();
    if (!WaitScriptRunEnd(200)) {
        StopScriptRun();
        if (!WaitScriptRunEnd(20000)) Fail();
    }
    if (!g_sink->BothOnce()) Fail();
    if (ScriptRunActive()) Fail();
    return 0;
}
