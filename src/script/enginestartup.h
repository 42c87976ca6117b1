// Bringing the engine up, and down again: the one start-up of the program,
// of tvrun, of the fuzz targets and of the engine tests.
//
// StartEngine does, in this order: the memory manager's start-up and the
// timer calibration (once per process); the main thread's id; the program
// and data folders; the message sink and box service; the options
// (options.xml of the data folder, seeded from Data/options.xml); the
// language files; the function library (its pool threads, the constants pi
// and e, the primes, the built-in descriptors and its texts); the script
// engine with a fresh global table, its error collector and its texts, and
// the handlers of the script's own built-ins.
//
//     EngineConfig config;
//     config.messageSink = &sink;                 // else the recording default
//     config.boxService = &boxes;
//     config.trace = false;                       // else as options.xml says
//     const EngineStartReport report = StartEngine(config);
//     if (!report.languageLoaded) ...             // the program shows its box
//     // the GUI installs its bridges (window thread, registry) and the
//     // libraries of windows, graphs, sound and databases register their
//     // built-ins and run-end hooks; then runs may start.
//     ...
//     ShutdownEngine();                           // at the end
//
// ShutdownEngine begins window shutdown (every blocking bridge request then
// answers its default: the window thread may be waiting here), stops a
// running script and waits for it, ends the pool threads and the trace
// writer, and releases the library and the languages. Evaluations outside a
// run (formula/evalcontext.h) must have ended before. StartEngine while the
// engine runs shuts it down first, so a test can start afresh.
//
// A missing constants file (Data/pi.txt, Data/eln.txt, the primes) ends the
// process with a message, as the program always did.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/messaging.h"

class CalcErrorList;
class OptionsContainer;

struct EngineConfig {
    // The program's folder, whose Data folder holds the constants, the
    // primes, the seed options and the language files. Empty: the folder of
    // the executable.
    std::filesystem::path programFolder;
    // The shared application-data folder (options.xml, databases, trace
    // logs). Empty: TERVALON_DATA_DIR, else the XDG data folder.
    std::filesystem::path dataFolder;
    // Where messages and message boxes go; null: the recording defaults.
    tv::platform::MessageSink* messageSink = nullptr;
    tv::platform::MessageBoxService* boxService = nullptr;
    // The trace log (the option OutputErrors) on or off; unset: as the
    // options file says.
    std::optional<bool> trace;
    // The current and default language files: a file name in
    // Data/Languages, or a full path. Both empty: the names in the registry
    // (LanguageFile, DefLanguageFile), as the program reads them, with its
    // message boxes when a file does not load.
    std::string languageFile = "english.xml";
    std::string defaultLanguageFile = "english.xml";
    // Changes to the options after they are read and before the library is
    // made (tools and tests: digits, threads, output settings).
    std::function<void(OptionsContainer&)> adjustOptions;
};

struct EngineStartReport {
    bool languageLoaded = false;         // the current language file loaded
    bool defaultLanguageLoaded = false;  // the default language file loaded
    // False only when the registry names no language file (the program must
    // end, after the message the start-up showed).
    bool languageNamed = true;
};

EngineStartReport StartEngine(const EngineConfig& config);
// The path of a language file as EngineConfig names it: a file name in
// Data/Languages of the program's folder, or a full path.
std::filesystem::path EngineLanguagePath(const std::string& name);
void ShutdownEngine();
bool EngineStarted();

// The run's error collector: one object for the whole process, emptied by
// every start-up and by every run.
CalcErrorList& EngineCalcErrors();
