// The script engine's records: the engine object (ScriptLibrary), parsed
// script files (ScriptFile), script functions (ScriptFunc, also the main
// programs) and statements (ScriptItem).
//
// The library owns what a run parsed (main program, functions, included
// files) until FreeScript; a call of a script function runs on a deep copy
// of the function, pushed on the call-frame stack, so recursion never
// disturbs the caller's parameters and locals.
//
// While a library exists, the formula loader recognises its script
// functions through the lookup the library installs (SetScriptFunctionLookup).
//
// Memory: the library, files and statements are allocator-aware objects
// (class pool of CXAllocator); every record, functions included, comes from
// the memory manager, which is thread-safe on its own: no program-wide lock
// is taken for a record (a call of a script function makes one).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/cxallocator.h"
#include "numbers/xvariable.h"

class EquationItem;
class ExecutionTypesClass;
class ScriptFile;
class ScriptItem;
class ScriptFunctionLookup;

// Keywords of statements. An else-if statement carries KeyElse then KeyIf;
// every other keyword statement carries one value.
enum KeyWord : int32_t {
    KeyNone = 0,  // a formula statement
    KeyBreak = 1,
    KeyCase = 2,
    KeyDo = 3,
    KeyFor = 4,
    KeyWhile = 5,
    KeyIf = 6,
    KeyElse = 7,
    KeySwitch = 8,
    KeyDefault = 9,
    KeyReturn = 10,
    KeyContinue = 11,
    KeyFunction = 12,  // a typed script-function definition
    KeyInclude = 13,
};

// Types of script-function parameters.
enum ScriptParameterType : int32_t { ParamNumber = 1, ParamString = 2, ParamObject = 3 };

// A script function; also the main program of a script or included file.
class ScriptFunc {
public:
    ScriptFunc();
    ScriptFunc(const ScriptFunc&) = delete;
    ScriptFunc& operator=(const ScriptFunc&) = delete;
    ~ScriptFunc();
    static void* operator new(size_t size);
    static void operator delete(void* block);

    ScriptFile* sourceFile = nullptr;  // set on copies made for calls; not owned
    std::vector<std::unique_ptr<ScriptItem>> body;
    std::optional<std::string> name;
    VariableList parameters;              // one per parameter, in order
    std::vector<int32_t> parameterTypes;  // ScriptParameterType of each parameter
    VariableList locals;
    std::unique_ptr<XVariableItem> result;  // set by return
    ScriptFunc* callingFunction = nullptr;  // set on copies made for calls; not owned
    // A call's record runs the statements of the function it was made from
    // (which outlives the call): set by CopyForCall, null otherwise.
    const std::vector<std::unique_ptr<ScriptItem>>* sharedBody = nullptr;

    // The statements this function runs: its own, or the shared ones.
    const std::vector<std::unique_ptr<ScriptItem>>& Statements() const { return sharedBody ? *sharedBody : body; }

    // Deep copy: name, statements, both tables (values included), result.
    // The source file and calling function are left as they are.
    void CopyFrom(const ScriptFunc& source);
    // The record one call runs on: name, both tables (values included) and
    // result copied; the statements shared with source, never copied (the
    // interpreter keeps the state of a running body in its own frames, so
    // calls of one function, recursive ones included, never disturb each
    // other). source must outlive the record.
    void CopyForCall(const ScriptFunc& source);
    int32_t GetMemorySize() const;
};

class ScriptItem : public CXAllocator, public CXAllocatorCounter {
public:
    enum Kind : int32_t { KindFormula = 0, KindBlockMark = 1, KindKeyword = 2 };
    enum BlockMark : int32_t { MarkOpenBrace = 3, MarkCloseBrace = 4, MarkSemicolon = 5, MarkColon = 6 };

    ScriptItem();
    ScriptItem(const ScriptItem&) = delete;
    ScriptItem& operator=(const ScriptItem&) = delete;
    ~ScriptItem() override;
    static void* operator new(size_t size);
    static void operator delete(void* block);

    std::unique_ptr<EquationItem> formula;  // formula statements
    int32_t blockMarkType = 0;
    std::vector<KeyWord> keywords;
    // In source order: the condition of if, else-if and while (and of a
    // do, taken from the while that closes it), the value of switch and
    // case, the three parts of for (an empty part is a formula of empty
    // text), the value of return (none for a bare "return;").
    std::vector<std::unique_ptr<EquationItem>> keywordFormulas;
    int32_t kind = KindFormula;
    int32_t line = 0;  // 0-based, counting every line of the text
    std::vector<std::unique_ptr<ScriptItem>> children;  // block keywords only
    uint8_t blockOpened = 0;
    int32_t openBracePosition = 0;
    int32_t closeBracePosition = 0;
    int32_t bracesOpened = 0;
    int32_t bracesClosed = 0;
    uint8_t doBlockClosed = 0;
    // Include statements: the file (owned by the include list for statements
    // the parser made; owned here for copies, see ownsIncludedFile).
    ScriptFile* includedFile = nullptr;
    bool ownsIncludedFile = false;
    std::optional<std::string> text;  // statement text (trace only)
    // The script functions the formula calls: the list of the formula the
    // parser made (a copy shares the original's list, which lives as long
    // as the parsed script). Not owned.
    std::vector<ScriptFunc*>* calledFunctions = nullptr;

    void CopyFrom(const ScriptItem& source);
    int32_t GetMemorySize() const;
};

// One included file.
class ScriptFile : public CXAllocator, public CXAllocatorCounter {
public:
    ScriptFile();
    ScriptFile(const ScriptFile&) = delete;
    ScriptFile& operator=(const ScriptFile&) = delete;
    ~ScriptFile() override;
    static void* operator new(size_t size);
    static void operator delete(void* block);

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
class ScriptLibrary : public CXAllocator, public CXAllocatorCounter {
public:
    ScriptLibrary();
    ScriptLibrary(const ScriptLibrary&) = delete;
    ScriptLibrary& operator=(const ScriptLibrary&) = delete;
    ~ScriptLibrary() override;
    static void* operator new(size_t size);
    static void operator delete(void* block);

    std::vector<std::unique_ptr<ScriptFunc>> functions;  // of the main script
    ScriptFunc mainProgram;
    std::unique_ptr<VariableList> globals;  // a new table per run
    VariableList fixedVariables;            // searched before all others
    std::string scriptDirectory;            // ends with its separator
    std::unique_ptr<ExecutionTypesClass> executor;
    std::atomic<EquationItem*> executingFormula{nullptr};  // set before each built-in call; not owned
    std::unique_ptr<std::vector<std::unique_ptr<ScriptFile>>> includes;
    void* mainWindow = nullptr;
    std::atomic<int32_t> topFrame{0};  // index of the top frame of the run's worker
    std::atomic<uint8_t> running{0};
    std::atomic<uint8_t> paused{0};
    std::atomic<uint8_t> stopped{0};

    // The first function of that name in the main script, then in each
    // included file in inclusion order; null when absent.
    ScriptFunc* FindFunction(const std::string& name) const;
    // The file of that full path (exact comparison) in the include list of
    // file (made empty when missing), or of the library when file is null.
    ScriptFile* FindIncludedFile(const std::string& path, ScriptFile* file);
    // Reads and parses the registered file of that path (registered in the
    // include list of includingFile, or of the library when null). False
    // when it is not registered, cannot be read or does not parse; true
    // without parsing again when it is loaded already.
    bool LoadInclude(const std::string& path, ScriptFile* includingFile);
    // Releases everything a run parsed and empties the global table.
    void FreeScript();

    // Parser: the script text into the statement trees of the main script
    // (file null) or of an included file. False when the text does not
    // parse: formula errors are reported at once (CalcErrorList::ReportError),
    // malformed statements, an else without an if and an include of a file
    // that is being included are added to the run's error list. length is
    // not used (the whole string is parsed).
    bool Open(const std::string& text, int32_t length, ScriptFile* file);
    // Interpreter: runs the body of function (the main program when null);
    // function calls pass their copy, already pushed on CallFrames().
    bool Start(ScriptFunc* function);
    void Pause() { paused = 1; }
    void Resume() { paused = 0; }
    void Stop() { stopped = 1; }
    // The function whose body runs now: the top call frame, else null.
    ScriptFunc* TopFrame() const {
        const std::vector<ScriptFunc*>& frames = CallFrames();
        return frames.empty() ? nullptr : frames.back();
    }
    // The call-frame stack of the calling thread (copies being called,
    // innermost last, owned by the caller). The run's worker and every pool
    // thread evaluating a formula have their own, so calls made on several
    // threads at once never interleave on one stack.
    static std::vector<ScriptFunc*>& CallFrames();

    // The statement at position of a statement list. Below the top level
    // (depth above 1) the list is the block being run and is given; at the
    // top level it is the body of the function the calling thread runs now:
    // the innermost Start's function (a call's frame copy, an included
    // file's main program), else the top call frame, else the main program.
    // Null for a position outside the list or a missing list.
    ScriptItem* GetStatement(const std::vector<std::unique_ptr<ScriptItem>>* list, int32_t depth,
                             int32_t position) const;
    // Marks function as the one whose body the calling thread runs, for the
    // time of one Start (nested Starts stack).
    class RunningFunctionScope {
    public:
        explicit RunningFunctionScope(ScriptFunc* function);
        ~RunningFunctionScope();
        RunningFunctionScope(const RunningFunctionScope&) = delete;
        RunningFunctionScope& operator=(const RunningFunctionScope&) = delete;
    };
    // Deepest chain of files including each other.
    static constexpr size_t kMaxIncludeNesting = 64;

private:
    enum class IncludeLoad { NotRegistered, Unreadable, Failed, Loaded };
    // Only regular files are read (a folder, FIFO or device is refused
    // without blocking); a stop ends the reading. reason: why a file was
    // Unreadable, naming it ("stopped" after a stop).
    IncludeLoad LoadIncludeFile(const std::string& path, ScriptFile* includingFile, std::string* reason = nullptr);

    // Canonical paths of the files being parsed now, outermost first: an
    // include of one of them would include itself.
    std::vector<std::string> openFiles_;
    // How the formula loader finds this library's script functions, and the
    // lookup that was installed before this library installed its own.
    std::unique_ptr<ScriptFunctionLookup> functionLookup_;
    ScriptFunctionLookup* previousLookup_ = nullptr;

    friend class ScriptParser;
};

// The engine object; null until start-up made it.
extern ScriptLibrary* g_pScriptLibrary;
