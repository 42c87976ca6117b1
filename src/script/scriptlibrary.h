// The script engine's records: the engine object (ScriptLibrary), parsed
// script files (ScriptFile), script functions (ScriptFunc, also the main
// programs) and statements (ScriptItem).
//
// The library owns what a run parsed (main program, functions, included
// files) until FreeScript; a call of a script function runs on a deep copy
// of the function, pushed on the call-frame stack, so recursion never
// disturbs the caller's parameters and locals.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "numbers/xvariable.h"

class EquationItem;
class ExecutionTypesClass;
class ScriptFile;
class ScriptItem;

// Keywords of statements.
enum KeyWord : int32_t {
    KeyNone = 0,
    KeyIf,
    KeyElse,
    KeyFor,
    KeyWhile,
    KeyDo,
    KeySwitch,
    KeyCase,
    KeyDefault,
    KeyBreak,
    KeyContinue,
    KeyReturn,
    KeyInclude,
    KeyFunction,  // a typed script-function definition
};

// A script function; also the main program of a script or included file.
class ScriptFunc {
public:
    ScriptFunc();
    ScriptFunc(const ScriptFunc&) = delete;
    ScriptFunc& operator=(const ScriptFunc&) = delete;
    ~ScriptFunc();

    ScriptFile* sourceFile = nullptr;                 // set on copies made for calls; not owned
    std::vector<std::unique_ptr<ScriptItem>> body;
    std::optional<std::string> name;
    VariableList parameters;                          // one per parameter, in order
    VariableList locals;
    std::unique_ptr<XVariableItem> result;            // set by return
    ScriptFunc* callingFunction = nullptr;            // set on copies made for calls; not owned

    // Deep copy: name, statements, both tables (values included), result.
    void CopyFrom(const ScriptFunc& source);
    int32_t GetMemorySize() const;
};

class ScriptItem {
public:
    enum Kind : int32_t { KindFormula = 0, KindBlockMark = 1, KindKeyword = 2 };

    ScriptItem();
    ScriptItem(const ScriptItem&) = delete;
    ScriptItem& operator=(const ScriptItem&) = delete;
    ~ScriptItem();

    std::unique_ptr<EquationItem> formula;                     // formula statements
    int32_t blockMarkType = 0;
    std::vector<KeyWord> keywords;
    std::vector<std::unique_ptr<EquationItem>> keywordFormulas;
    int32_t kind = KindFormula;
    int32_t line = 0;                                          // 0-based
    int32_t savedPosition = 0;
    std::vector<std::unique_ptr<ScriptItem>> children;         // block keywords only
    uint8_t blockOpened = 0;
    uint8_t started = 0;
    int32_t openBracePosition = 0;
    int32_t closeBracePosition = 0;
    int32_t bracesOpened = 0;
    int32_t bracesClosed = 0;
    uint8_t doBlockClosed = 0;
    std::unique_ptr<XVariableItem> switchValue;
    uint8_t branchTaken = 0;
    uint8_t ifSeen = 0;
    // Include statements: the file (owned by the include list for statements
    // the parser made; owned here for copies, see ownsIncludedFile).
    ScriptFile* includedFile = nullptr;
    bool ownsIncludedFile = false;
    std::optional<std::string> text;                           // statement text
    std::vector<ScriptFunc*>* calledFunctions = nullptr;       // not owned

    void CopyFrom(const ScriptItem& source);
    int32_t GetMemorySize() const;
};

// One included file.
class ScriptFile {
public:
    ScriptFile();
    ScriptFile(const ScriptFile&) = delete;
    ScriptFile& operator=(const ScriptFile&) = delete;
    ~ScriptFile();

    std::vector<std::unique_ptr<ScriptFunc>> functions;
    std::unique_ptr<std::vector<std::unique_ptr<ScriptFile>>> includes;  // made on first use
    std::string name;                                                    // full path
    uint8_t loaded = 0;
    ScriptFunc mainProgram;

    void CopyFrom(const ScriptFile& source);
    // A new deep copy of the function of that name: included files first
    // (depth first), then this file's own; null when absent or not an
    // identifier.
    std::unique_ptr<ScriptFunc> FindFunction(const std::string& name) const;
    int32_t GetMemorySize() const;
};

// The engine: one object for the process (g_pScriptLibrary).
class ScriptLibrary {
public:
    ScriptLibrary();
    ScriptLibrary(const ScriptLibrary&) = delete;
    ScriptLibrary& operator=(const ScriptLibrary&) = delete;
    ~ScriptLibrary();

    std::vector<std::unique_ptr<ScriptFunc>> functions;   // of the main script
    ScriptFunc mainProgram;
    std::unique_ptr<VariableList> globals;                // a new table per run
    VariableList fixedVariables;                          // searched before all others
    std::string scriptDirectory;                          // ends with its separator
    std::unique_ptr<ExecutionTypesClass> executor;
    EquationItem* executingFormula = nullptr;             // set before each built-in call; not owned
    std::unique_ptr<std::vector<std::unique_ptr<ScriptFile>>> includes;
    std::vector<ScriptFunc*> callFrames;                  // copies being called, innermost last (owned by the caller)
    void* mainWindow = nullptr;
    int32_t topFrame = 0;
    std::atomic<uint8_t> running{0};
    std::atomic<uint8_t> paused{0};
    std::atomic<uint8_t> stopped{0};

    // The first function of that name in the main script, then in each
    // included file in inclusion order; null when absent.
    ScriptFunc* FindFunction(const std::string& name) const;
    ScriptFile* FindIncludedFile(const std::string& path, ScriptFile* file);
    bool LoadInclude(const std::string& path, ScriptFile* includingFile);
    // Releases everything a run parsed and empties the global table.
    void FreeScript();

    // Parser: the script text into the statement trees of the main script
    // (file null) or of an included file. False with errors in the run's list.
    bool Open(const std::string& text, int32_t length, ScriptFile* file);
    // Interpreter: runs the body of function (the main program when null);
    // function calls pass their copy, already pushed on callFrames.
    bool Start(ScriptFunc* function);
    void Pause() { paused = 1; }
    void Resume() { paused = 0; }
    void Stop() { stopped = 1; }
    // The function whose body runs now: the top call frame, else null.
    ScriptFunc* TopFrame() const { return callFrames.empty() ? nullptr : callFrames.back(); }
};

// The engine object; null until start-up made it.
extern ScriptLibrary* g_pScriptLibrary;
