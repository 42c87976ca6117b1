// The script engine's records: the engine object (ScriptLibrary), parsed
// script files (ScriptFile), script functions (ScriptFunc, also the main
// programs) and statements (ScriptItem).
//
// The library owns what a run parsed (main program, functions, included
// files) until FreeScript; a call of a script function runs on a deep copy
// of the function, pushed on the call-frame stack of the run's environment,
// so recursion never disturbs the caller's parameters and locals.
//
// A run's state (variables, call frames, flags, errors, output window,
// settings) is its evaluation environment (formula/evalenvironment.h),
// passed to Open and Start; the library is the environment's ScriptCalls:
// the evaluator and the loader find and call its script functions through
// it.
//
// Memory: the library and files are allocator-aware objects (class pool of
// CXAllocator); statements come from the same pool, except those of a
// parse, carved beside its formulas. Every record, functions included,
// comes from the memory manager, which is thread-safe on its own: no
// program-wide lock is taken for a record (a call of a script function
// makes one).
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <new>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "formula/equationitem.h"
#include "formula/evalenvironment.h"
#include "foundation/cxallocator.h"
#include "numbers/xvariable.h"

class EquationItem;
class ScriptFile;
class ScriptItem;
namespace tv::script {
class PlainFunction;
}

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
// Its name and tables are the FunctionFrame part the evaluator sees.
class ScriptFunc : public FunctionFrame {
public:
    ScriptFunc();
    ScriptFunc(const ScriptFunc&) = delete;
    ScriptFunc& operator=(const ScriptFunc&) = delete;
    ~ScriptFunc();
    static void* operator new(size_t size);
    static void operator delete(void* block);

    ScriptFile* sourceFile = nullptr;  // set on copies made for calls; not owned
    std::vector<std::unique_ptr<ScriptItem>> body;
    std::vector<int32_t> parameterTypes;    // ScriptParameterType of each parameter
    FunctionFrame* callingFunction = nullptr;  // set on copies made for calls; not owned
    // A call's record runs the statements of the function it was made from
    // (which outlives the call): set by CopyForCall, null otherwise.
    const std::vector<std::unique_ptr<ScriptItem>>* sharedBody = nullptr;
    // The function BindForCall bound this record for last (its name is that
    // function's), and its parameter table's generation after that bind:
    // while it is unchanged, the table holds the parameters that function
    // declares, by name and in order. Null when the record was made
    // otherwise since.
    const ScriptFunc* boundFrom = nullptr;
    uint64_t boundParameters = 0;
    // The plain call path's form of this function (script/plaincalls.h),
    // made on its first call, and its state (tv::script::PlainState).
    std::unique_ptr<tv::script::PlainFunction> plainForm;
    std::atomic<uint8_t> plainState{0};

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
    // The record of one call of source with these argument values (in
    // order; a null one leaves its parameter as declared): as CopyForCall,
    // each parameter then assigned its argument. An argument holding a
    // plain number becomes the parameter itself (moved out of arguments),
    // which is what the assignment would make of it; so does a plain
    // number of plainArguments (for a null argument). A record that held
    // the plain-number parameters of the same names (a reused record)
    // takes the plain numbers into them in place.
    // A plain number goes into a spare item of env when env is given and
    // keeps one.
    void BindForCall(const ScriptFunc& source, std::span<std::unique_ptr<XVariableItem>> arguments,
                     std::span<const std::optional<tv::script::PlainNumber>> plainArguments = {},
                     EvalEnvironment* env = nullptr);
    // A record whose call ended, emptied for reuse: result, locals and
    // parameters released, except parameters that hold plain numbers only,
    // which the next call of a function with the same parameters reuses.
    void EmptyForReuse();
    // BindForCall's parameters, bound anew.
    void BindParameters(const ScriptFunc& source, std::span<std::unique_ptr<XVariableItem>> arguments,
                        std::span<const std::optional<tv::script::PlainNumber>> plainArguments, EvalEnvironment* env);
    int32_t GetMemorySize() const;
};

// The keywords of a statement: one, or else then if. In place (two bytes
// and a count), read as a list.
class StatementKeywords {
public:
    StatementKeywords() = default;
    StatementKeywords& operator=(std::initializer_list<KeyWord> keys) {
        count_ = 0;
        for (KeyWord k : keys) push_back(k);
        return *this;
    }
    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    KeyWord operator[](size_t i) const { return static_cast<KeyWord>(words_[i]); }
    // At most two: the second is the if of an else-if.
    void push_back(KeyWord key) {
        if (count_ < kMax) words_[count_++] = static_cast<uint8_t>(key);
    }
    bool operator==(const std::vector<KeyWord>& other) const {
        if (other.size() != count_) return false;
        for (size_t i = 0; i < count_; ++i)
            if (other[i] != (*this)[i]) return false;
        return true;
    }

private:
    static constexpr uint8_t kMax = 2;
    uint8_t words_[kMax] = {0, 0};
    uint8_t count_ = 0;
};

// Owned records in a list that most statements hold one or three of: one
// entry in place, more in an array of their own (a block of the memory
// manager, grown by doubling unless reserved), in 16 bytes instead of a
// vector's 24 and its block. Read as a list of owners.
template <class T>
class OwnedList {
public:
    using Owner = std::unique_ptr<T>;
    OwnedList() noexcept : one_() {}
    OwnedList(const OwnedList&) = delete;
    OwnedList& operator=(const OwnedList&) = delete;
    OwnedList(OwnedList&& other) noexcept : one_() { Take(other); }
    OwnedList& operator=(OwnedList&& other) noexcept {
        if (this != &other) {
            clear();
            Take(other);
        }
        return *this;
    }
    ~OwnedList() { clear(); }

    size_t size() const { return size_; }
    size_t capacity() const { return capacity_; }
    bool empty() const { return size_ == 0; }
    const Owner* data() const { return capacity_ <= 1 ? &one_ : many_; }
    Owner* data() { return capacity_ <= 1 ? &one_ : many_; }
    const Owner* begin() const { return data(); }
    const Owner* end() const { return data() + size_; }
    const Owner& operator[](size_t i) const { return data()[i]; }
    Owner& operator[](size_t i) { return data()[i]; }

    void reserve(size_t count) {
        if (count <= capacity_) return;
        auto* grown = static_cast<Owner*>(::operator new(count * sizeof(Owner)));
        Owner* from = data();
        for (size_t i = 0; i < size_; ++i) new (grown + i) Owner(std::move(from[i]));
        // Each owner moved from ends once.
        if (capacity_ <= 1) {
            one_.~Owner();
        } else {
            for (size_t i = 0; i < size_; ++i) many_[i].~Owner();
            ::operator delete(many_);
        }
        new (&many_) Owner*(grown);
        capacity_ = static_cast<uint32_t>(count);
    }
    void push_back(Owner entry) {
        if (size_ == capacity_) reserve(2 * size_);
        if (capacity_ <= 1)
            one_ = std::move(entry);
        else
            new (many_ + size_) Owner(std::move(entry));
        ++size_;
    }
    // The last entry taken out. The list keeps its room: a push_back right
    // after takes no memory.
    Owner pop_back() {
        Owner& last = data()[size_ - 1];
        Owner taken = std::move(last);
        // Entries past the size of an array of their own are unmade (the
        // one in place stays, empty).
        if (capacity_ > 1) last.~Owner();
        --size_;
        return taken;
    }
    void clear() {
        if (capacity_ <= 1) {
            one_.reset();
        } else {
            for (size_t i = 0; i < size_; ++i) many_[i].~Owner();
            ::operator delete(many_);
            new (&one_) Owner();
            capacity_ = 1;
        }
        size_ = 0;
    }

private:
    void Take(OwnedList& other) {
        if (other.capacity_ <= 1) {
            one_ = std::move(other.one_);
        } else {
            one_.~Owner();
            new (&many_) Owner*(other.many_);
            new (&other.one_) Owner();
        }
        size_ = other.size_;
        capacity_ = other.capacity_;
        other.size_ = 0;
        other.capacity_ = 1;
    }

    union {
        Owner one_;  // while capacity_ is 1
        Owner* many_;
    };
    uint32_t size_ = 0;
    uint32_t capacity_ = 1;
};

// A block's statements, as the interpreter and the parser see them.
using StatementBlock = OwnedList<ScriptItem>;

// What only keyword statements have: their keywords and formulas, the
// statements of their block, the brace bookkeeping of the parser, the
// included file and the statement text. A formula statement (most of a
// script) holds none: one null pointer instead. Small, as a script of
// conditions and loops holds one per line: the keywords in place, the
// lists of one entry without a block, the text in a run carved right
// after the record.
struct ScriptKeywordParts {
    ScriptKeywordParts() = default;
    ScriptKeywordParts(const ScriptKeywordParts&) = delete;
    ScriptKeywordParts& operator=(const ScriptKeywordParts&) = delete;
    ~ScriptKeywordParts();
    // Carved beside the parse's formulas, as the statement (below).
    static void* operator new(size_t size);
    static void operator delete(void* block);

    // In source order: the condition of if, else-if and while (and of a
    // do, taken from the while that closes it), the value of switch and
    // case, the three parts of for (an empty part is a formula of empty
    // text), the value of return (none for a bare "return;").
    OwnedList<EquationItem> keywordFormulas;
    StatementBlock children;  // block keywords only
    // Include statements: the file (owned by the include list for statements
    // the parser made; owned here for copies, see ownsIncludedFile).
    ScriptFile* includedFile = nullptr;
    FormulaText text;  // statement text of keyword statements (trace only)
    int32_t openBracePosition = 0;
    int32_t closeBracePosition = 0;
    int32_t bracesOpened = 0;
    int32_t bracesClosed = 0;
    StatementKeywords keywords;
    uint8_t blockOpened = 0;
    uint8_t doBlockClosed = 0;
    bool ownsIncludedFile = false;
};

// A statement of a parse is carved beside the parse's formulas
// (foundation/recordchunks.h); one made otherwise comes from the class pool as
// the other records do (operator new below). No heap owner itself: a
// loaded script keeps one per statement, and an owner's state would take
// half of it.
class ScriptItem {
public:
    enum Kind : int32_t { KindFormula = 0, KindBlockMark = 1, KindKeyword = 2 };
    enum BlockMark : int32_t { MarkOpenBrace = 3, MarkCloseBrace = 4, MarkSemicolon = 5, MarkColon = 6 };

    ScriptItem();
    ScriptItem(const ScriptItem&) = delete;
    ScriptItem& operator=(const ScriptItem&) = delete;
    ~ScriptItem();
    static void* operator new(size_t size);
    static void operator delete(void* block);

    // A loaded script holds one record per statement: the small members
    // are kept together, and what only keyword statements have is one
    // pointer while unset.
    std::unique_ptr<EquationItem> formula;  // formula statements
    // Kind and block mark (a few values each) in 16 bits each, beside the
    // line: the record in 24 bytes. (The script functions a formula calls
    // are its formula's.)
    int16_t blockMarkType = 0;
    int16_t kind = KindFormula;
    int32_t line = 0;  // 0-based, counting every line of the text
    // Null for statements without keyword parts.
    std::unique_ptr<ScriptKeywordParts> keyword;

    // The keyword parts to read (empty ones when the statement has none):
    // never makes them, so statements shared by runs are only read.
    const ScriptKeywordParts& Parts() const { return keyword ? *keyword : NoParts(); }
    // The keyword parts to fill, made on first use (while a statement is
    // built or copied).
    ScriptKeywordParts& EditParts() {
        if (!keyword) keyword = std::make_unique<ScriptKeywordParts>();
        return *keyword;
    }

    // Deep copy (block statements and included files included) and the
    // bytes the statement and everything under it use. Blocks nest as deep
    // as a script writes them: neither recurses per block, nor does the
    // release of a statement (which takes no memory either).
    void CopyFrom(const ScriptItem& source);
    int32_t GetMemorySize() const;

private:
    static const ScriptKeywordParts& NoParts();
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
    // What the run's errors and warnings in this file name it by.
    std::shared_ptr<ErrorSource> errorSource;
    uint8_t loaded = 0;
    ScriptFunc mainProgram;

    void CopyFrom(const ScriptFile& source);
    // A new deep copy of the function of that name: included files first
    // (depth first), then this file's own; null when absent or not an
    // identifier.
    std::unique_ptr<ScriptFunc> FindFunction(const std::string& name) const;
    int32_t GetMemorySize() const;
};

// The engine: what a script run parsed, and its script functions. The
// program has one (EnsureScriptLibrary, script/scriptrun.h); any number may
// exist, each running in an environment of its own.
class ScriptLibrary : public CXAllocator, public CXAllocatorCounter, public ScriptCalls {
public:
    ScriptLibrary();
    ScriptLibrary(const ScriptLibrary&) = delete;
    ScriptLibrary& operator=(const ScriptLibrary&) = delete;
    ~ScriptLibrary() override;
    static void* operator new(size_t size);
    static void operator delete(void* block);

    std::vector<std::unique_ptr<ScriptFunc>> functions;  // of the main script
    ScriptFunc mainProgram;
    VariableList fixedVariables;  // searched before all others
    std::string scriptDirectory;  // ends with its separator
    std::unique_ptr<std::vector<std::unique_ptr<ScriptFile>>> includes;

    // An environment for a run of this library: the script functions are
    // this library's, the fixed table its own; the rest as setup says.
    std::unique_ptr<EvalEnvironment> NewEnvironment(EvalEnvironment::Setup setup);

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
    bool LoadInclude(EvalEnvironment& env, const std::string& path, ScriptFile* includingFile);
    // Releases everything a run parsed, and the call frames and global
    // table of env (when given) as they were when the run ended; with
    // keepGlobals the global table stays as the run left it (the program's
    // run keeps it for the calculator until the next run replaces it).
    void FreeScript(EvalEnvironment* env = nullptr, bool keepGlobals = false);

    // Parser: the script text into the statement trees of the main script
    // (file null) or of an included file. False when the text does not
    // parse: formula errors are reported at once (CalcErrorList::ReportError),
    // malformed statements, an else without an if and an include of a file
    // that is being included are added to env's error list. length is not
    // used (the whole string is parsed). The second form takes the text
    // over and releases it once it is read, before the script is complete.
    // Reading is linear in the text and asks env for a stop every
    // kReadStopInterval characters, inside long lines too: a stop ends it
    // with false and no error.
    bool Open(EvalEnvironment& env, const std::string& text, int32_t length, ScriptFile* file);
    bool Open(EvalEnvironment& env, std::string&& text, int32_t length, ScriptFile* file);
    // Characters read between two looks at the stop flag: a few
    // microseconds of reading, so a stop is seen at once.
    static constexpr size_t kReadStopInterval = 4096;
    // Test hook: called where the reader looks at the stop flag, with the
    // line (0-based) and the position in it reached (null: none).
    using ReadStopCheckHook = void (*)(int32_t line, size_t position);
    static void SetReadStopCheckHookForTest(ReadStopCheckHook hook);
    // Interpreter: runs the body of function (the main program when null)
    // in env; function calls pass their copy, already pushed on env's frames.
    bool Start(EvalEnvironment& env, ScriptFunc* function);

    // The statement at position of a statement list. Below the top level
    // (depth above 1) the list is the block being run and is given; at the
    // top level it is the body of the function env runs now: the innermost
    // Start's function (a call's frame copy, an included file's main
    // program), else the top call frame, else the main program. Null for a
    // position outside the list or a missing list.
    ScriptItem* GetStatement(EvalEnvironment& env, const StatementBlock* list, int32_t depth,
                             int32_t position) const {
        return StatementAt(env, list ? std::span<const std::unique_ptr<ScriptItem>>(*list) : Statements{}, depth,
                           position);
    }
    ScriptItem* GetStatement(EvalEnvironment& env, const std::vector<std::unique_ptr<ScriptItem>>* list,
                             int32_t depth, int32_t position) const {
        return StatementAt(env, list ? Statements(*list) : Statements{}, depth, position);
    }
    ScriptItem* GetStatement(EvalEnvironment& env, std::nullptr_t, int32_t depth, int32_t position) const {
        return StatementAt(env, {}, depth, position);
    }
    // Deepest chain of files including each other.
    static constexpr size_t kMaxIncludeNesting = 64;

    // ---- ScriptCalls: the evaluator's way to the script functions ----------
    // A formula of an included file sees that file's functions (its own
    // includes first), then those the main script sees.
    FunctionFrame* FindFunction(const std::string& name, ScriptFile* file) override;
    std::unique_ptr<XVariableItem> Call(EvalEnvironment& env, FunctionFrame& description,
                                        std::span<std::unique_ptr<XVariableItem>> arguments,
                                        std::span<const std::optional<tv::script::PlainNumber>> plainArguments,
                                        EvalState& state) override;

private:
    using Statements = std::span<const std::unique_ptr<ScriptItem>>;
    ScriptItem* StatementAt(EvalEnvironment& env, Statements list, int32_t depth, int32_t position) const;
    enum class IncludeLoad { NotRegistered, Unreadable, Failed, Loaded };
    // Only regular files are read (a folder, FIFO or device is refused
    // without blocking); a stop ends the reading. reason: why a file was
    // Unreadable, naming it ("stopped" after a stop).
    IncludeLoad LoadIncludeFile(EvalEnvironment& env, const std::string& path, ScriptFile* includingFile,
                                std::string* reason = nullptr);

    // Canonical paths of the files being parsed now, outermost first: an
    // include of one of them would include itself.
    std::vector<std::string> openFiles_;

    friend class ScriptParser;
};
