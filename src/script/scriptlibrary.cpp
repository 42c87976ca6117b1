// The script engine's records: construction, deep copies (a call of a script
// function runs on its own copy), memory sizes, lookups of functions and
// included files, include loading and the release of a run's parse.
#include "script/scriptlibrary.h"

#include <algorithm>
#include <climits>
#include <filesystem>
#include <system_error>

#include "foundation/globfunctions.h"
#include "platform/atomicfile.h"
#include "formula/enginelink.h"
#include "formula/equationeval_internal.h"
#include "formula/equationitem.h"
#include "formula/executiontypes.h"
#include "script/scriptrun.h"

ScriptLibrary* g_pScriptLibrary = nullptr;

// ---------------------------------------------------------------------------
// Allocation of the records: the block alone under MainLock (see the header).

namespace {

// Allocator-aware records take the class pool; a function, a plain record,
// takes what the global operators give.
void* AllocateRecord(size_t size, bool classPool) {
    ThreadLockGuard guard(MainLock, LockCritical);
    return classPool ? CXAllocator::AllocObject(size) : ::operator new(size);
}

void ReleaseRecord(void* block, bool classPool) {
    if (!block) return;
    ThreadLockGuard guard(MainLock, LockCritical);
    if (classPool)
        CXAllocator::FreeObject(block);
    else
        ::operator delete(block);
}

}  // namespace

void* ScriptFunc::operator new(size_t size) { return AllocateRecord(size, false); }
void ScriptFunc::operator delete(void* block) { ReleaseRecord(block, false); }
void* ScriptItem::operator new(size_t size) { return AllocateRecord(size, true); }
void ScriptItem::operator delete(void* block) { ReleaseRecord(block, true); }
void* ScriptFile::operator new(size_t size) { return AllocateRecord(size, true); }
void ScriptFile::operator delete(void* block) { ReleaseRecord(block, true); }
void* ScriptLibrary::operator new(size_t size) { return AllocateRecord(size, true); }
void ScriptLibrary::operator delete(void* block) { ReleaseRecord(block, true); }

std::vector<ScriptFunc*>& ScriptLibrary::CallFrames() {
    thread_local std::vector<ScriptFunc*> frames;
    return frames;
}

namespace {
// The functions the calling thread's Start calls run, innermost last.
std::vector<ScriptFunc*>& RunningFunctions() {
    thread_local std::vector<ScriptFunc*> running;
    return running;
}
}  // namespace

ScriptLibrary::RunningFunctionScope::RunningFunctionScope(ScriptFunc* function) {
    RunningFunctions().push_back(function);
}

ScriptLibrary::RunningFunctionScope::~RunningFunctionScope() { RunningFunctions().pop_back(); }

ScriptItem* ScriptLibrary::GetStatement(const std::vector<std::unique_ptr<ScriptItem>>* list, int32_t depth,
                                        int32_t position) const {
    if (depth <= 1) {
        const std::vector<ScriptFunc*>& running = RunningFunctions();
        const ScriptFunc* function = !running.empty() && running.back() ? running.back() : TopFrame();
        list = function ? &function->body : &mainProgram.body;
    }
    if (!list || position < 0 || static_cast<size_t>(position) >= list->size()) return nullptr;
    return (*list)[static_cast<size_t>(position)].get();
}

namespace {

using FileList = std::vector<std::unique_ptr<ScriptFile>>;

// A fixed amount counted for each child list of a statement.
constexpr int32_t kListSize = static_cast<int32_t>(sizeof(std::vector<std::unique_ptr<ScriptItem>>));

int32_t AddSize(int32_t a, int64_t b) {
    const int64_t sum = static_cast<int64_t>(a) + b;
    return sum > INT32_MAX ? INT32_MAX : static_cast<int32_t>(sum);
}

// The function of that name in file: its included files first, depth first,
// then its own functions.
const ScriptFunc* FindInFile(const ScriptFile& file, const std::string& name) {
    if (file.includes)
        for (const auto& included : *file.includes)
            if (included)
                if (const ScriptFunc* f = FindInFile(*included, name)) return f;
    for (const auto& f : file.functions)
        if (f && f->name && *f->name == name) return f.get();
    return nullptr;
}

std::unique_ptr<EquationItem> CopyFormula(const EquationItem* source) {
    if (!source) return nullptr;
    auto copy = std::make_unique<EquationItem>();
    copy->CopyFrom(*source);
    return copy;
}

}  // namespace

// How the formula loader recognises calls of this library's functions: a
// formula of an included file sees that file's functions (its own includes
// first), then those the main script sees.
class LibraryFunctionLookup : public ScriptFunctionLookup {
public:
    explicit LibraryFunctionLookup(ScriptLibrary& library) : library_(library) {}
    ScriptFunc* FindFunction(const std::string& name, ScriptFile* file) override {
        if (file)
            if (const ScriptFunc* f = FindInFile(*file, name)) return const_cast<ScriptFunc*>(f);
        return library_.FindFunction(name);
    }
    int32_t ParameterCount(const ScriptFunc* function) override { return function ? function->parameters.Count() : 0; }
    std::string FunctionName(const ScriptFunc* function) override {
        return function && function->name ? *function->name : std::string();
    }

private:
    ScriptLibrary& library_;
};

// How the evaluator reaches the engine (formula/enginelink.h): the engine
// object of the process, whichever it is at the moment of the call.
class LibraryEngineLink final : public ScriptEngineLink {
public:
    bool Present() const override { return g_pScriptLibrary != nullptr; }
    VariableList& FixedVariables() override { return g_pScriptLibrary->fixedVariables; }
    VariableList* Globals(bool make) override {
        ScriptLibrary& lib = *g_pScriptLibrary;
        if (!lib.globals && make) lib.globals = std::make_unique<VariableList>();
        return lib.globals.get();
    }
    ScriptFunc* TopFrame() override { return g_pScriptLibrary->TopFrame(); }
    VariableList& FrameParameters(ScriptFunc& frame) override { return frame.parameters; }
    VariableList& FrameLocals(ScriptFunc& frame) override { return frame.locals; }
    std::string FunctionName(const ScriptFunc& function) override { return function.name.value_or(std::string()); }
    std::vector<ScriptFunc*>& CallFrames() override { return ScriptLibrary::CallFrames(); }
    bool Running() const override { return g_pScriptLibrary->running.load() != 0; }
    bool Stopped() const override { return g_pScriptLibrary->stopped.load() != 0; }
    void MarkStopped() override { g_pScriptLibrary->stopped.store(1); }
    void* MainWindow() const override { return g_pScriptLibrary->mainWindow; }
    ExecutionTypesClass* Dispatcher(EquationItem& formula) override {
        ScriptLibrary& lib = *g_pScriptLibrary;
        if (!lib.executor) return nullptr;
        lib.executingFormula = &formula;
        return lib.executor.get();
    }
    XVariableItem* CallScriptFunction(EquationItem& formula, ScriptFunc& description, const EquationElementItem& call,
                                      tv::script::EvalState& state) override;
};

namespace {

// Pops the frame of a call and clears the active function, also when the
// called body throws.
class FrameGuard {
public:
    FrameGuard(ScriptLibrary& lib, ScriptFunc* frame, tv::script::EvalState& state) : lib_(lib), state_(state) {
        lib_.CallFrames().push_back(frame);
        lib_.topFrame = static_cast<int32_t>(lib_.CallFrames().size()) - 1;
    }
    ~FrameGuard() {
        if (!lib_.CallFrames().empty()) lib_.CallFrames().pop_back();
        lib_.topFrame = lib_.CallFrames().empty() ? 0 : static_cast<int32_t>(lib_.CallFrames().size()) - 1;
        state_.activeFunction = nullptr;
    }
    FrameGuard(const FrameGuard&) = delete;
    FrameGuard& operator=(const FrameGuard&) = delete;

private:
    ScriptLibrary& lib_;
    tv::script::EvalState& state_;
};

LibraryEngineLink g_engineLink;

}  // namespace

XVariableItem* LibraryEngineLink::CallScriptFunction(EquationItem& formula, ScriptFunc& description,
                                                     const EquationElementItem& call, tv::script::EvalState& state) {
    ScriptLibrary& lib = *g_pScriptLibrary;
    auto copy = std::make_unique<ScriptFunc>();
    copy->CopyFrom(description);
    if (!copy->sourceFile) copy->sourceFile = description.sourceFile ? description.sourceFile : state.scriptFile;
    copy->callingFunction = lib.TopFrame();
    const size_t count = call.block ? call.block->Count() : 0;
    for (size_t i = 0; i < count; ++i) {
        std::unique_ptr<XVariableItem> argument(formula.GetArgument(*(*call.block->elements)[i]));
        XVariableItem* parameter = copy->parameters.ItemAt(static_cast<int32_t>(i));
        if (argument && parameter) *parameter = *argument;
    }
    {
        FrameGuard frame(lib, copy.get(), state);
        state.scriptFile = copy->sourceFile;
        state.activeFunction = copy.get();
        lib.Start(copy.get());
    }
    return copy->result ? new XVariableItem(*copy->result) : nullptr;
}

// ---------------------------------------------------------------------------
// ScriptFunc

ScriptFunc::ScriptFunc() = default;
ScriptFunc::~ScriptFunc() = default;

void ScriptFunc::CopyFrom(const ScriptFunc& source) {
    if (&source == this) return;
    name = source.name;
    body.clear();
    body.reserve(source.body.size());
    for (const auto& item : source.body) {
        auto copy = std::make_unique<ScriptItem>();
        if (item) copy->CopyFrom(*item);
        body.push_back(std::move(copy));
    }
    parameters.Clear();
    parameters.CopyFrom(source.parameters);
    parameterTypes = source.parameterTypes;
    locals.Clear();
    locals.CopyFrom(source.locals);
    result.reset(source.result ? new XVariableItem(*source.result) : nullptr);
}

int32_t ScriptFunc::GetMemorySize() const {
    int32_t size = static_cast<int32_t>(sizeof(ScriptFunc));
    for (const auto& item : body)
        if (item) size = AddSize(size, item->GetMemorySize());
    size = AddSize(size, parameters.GetMemorySize());
    size = AddSize(size, locals.GetMemorySize());
    if (result) size = AddSize(size, result->GetMemorySize());
    return size;
}

// ---------------------------------------------------------------------------
// ScriptItem

ScriptItem::ScriptItem() = default;

ScriptItem::~ScriptItem() {
    if (ownsIncludedFile) delete includedFile;
}

void ScriptItem::CopyFrom(const ScriptItem& source) {
    if (&source == this) return;
    formula = CopyFormula(source.formula.get());
    blockMarkType = source.blockMarkType;
    keywords = source.keywords;
    keywordFormulas.clear();
    for (const auto& f : source.keywordFormulas) keywordFormulas.push_back(CopyFormula(f.get()));
    kind = source.kind;
    line = source.line;
    savedPosition = source.savedPosition;
    children.clear();
    children.reserve(source.children.size());
    for (const auto& child : source.children) {
        auto copy = std::make_unique<ScriptItem>();
        if (child) copy->CopyFrom(*child);
        children.push_back(std::move(copy));
    }
    blockOpened = source.blockOpened;
    started = source.started;
    openBracePosition = source.openBracePosition;
    closeBracePosition = source.closeBracePosition;
    bracesOpened = source.bracesOpened;
    bracesClosed = source.bracesClosed;
    doBlockClosed = source.doBlockClosed;
    switchValue.reset(source.switchValue ? new XVariableItem(*source.switchValue) : nullptr);
    branchTaken = source.branchTaken;
    ifSeen = source.ifSeen;
    if (ownsIncludedFile) delete includedFile;
    includedFile = nullptr;
    ownsIncludedFile = false;
    if (source.includedFile) {
        auto file = std::make_unique<ScriptFile>();
        file->CopyFrom(*source.includedFile);
        includedFile = file.release();
        ownsIncludedFile = true;
    }
    text = source.text;
    calledFunctions = source.calledFunctions;
}

int32_t ScriptItem::GetMemorySize() const {
    int32_t size = static_cast<int32_t>(sizeof(ScriptItem));
    if (formula) size = AddSize(size, formula->GetMemorySize());
    for (const auto& f : keywordFormulas)
        if (f) size = AddSize(size, f->GetMemorySize());
    if (kind == KindKeyword && !keywords.empty() && keywords[0] >= KeyDo && keywords[0] <= KeySwitch) {
        size = AddSize(size, kListSize);
        for (const auto& child : children)
            if (child) size = AddSize(size, child->GetMemorySize());
    }
    if (switchValue) size = AddSize(size, switchValue->GetMemorySize());
    if (includedFile) size = AddSize(size, includedFile->GetMemorySize());
    if (text) size = AddSize(size, static_cast<int64_t>(text->size()));
    return size;
}

// ---------------------------------------------------------------------------
// ScriptFile

ScriptFile::ScriptFile() = default;
ScriptFile::~ScriptFile() = default;

void ScriptFile::CopyFrom(const ScriptFile& source) {
    if (&source == this) return;
    name = source.name;
    loaded = source.loaded;
    functions.clear();
    functions.reserve(source.functions.size());
    for (const auto& f : source.functions) {
        auto copy = std::make_unique<ScriptFunc>();
        if (f) copy->CopyFrom(*f);
        functions.push_back(std::move(copy));
    }
    mainProgram.CopyFrom(source.mainProgram);
}

std::unique_ptr<ScriptFunc> ScriptFile::FindFunction(const std::string& functionName) const {
    if (!IsIdentifier(functionName.c_str())) return nullptr;
    const ScriptFunc* found = FindInFile(*this, functionName);
    if (!found) return nullptr;
    auto copy = std::make_unique<ScriptFunc>();
    copy->CopyFrom(*found);
    return copy;
}

int32_t ScriptFile::GetMemorySize() const {
    int32_t size = static_cast<int32_t>(sizeof(ScriptFile));
    for (const auto& f : functions)
        if (f) size = AddSize(size, f->GetMemorySize());
    size = AddSize(size, mainProgram.GetMemorySize());
    return AddSize(size, static_cast<int64_t>(name.size()));
}

// ---------------------------------------------------------------------------
// ScriptLibrary

ScriptLibrary::ScriptLibrary()
    : executor(std::make_unique<ExecutionTypesClass>()),
      functionLookup_(std::make_unique<LibraryFunctionLookup>(*this)),
      previousLookup_(GetScriptFunctionLookup()) {
    SetScriptFunctionLookup(functionLookup_.get());
    SetScriptEngineLink(&g_engineLink);
}

ScriptLibrary::~ScriptLibrary() {
    // A library made for a while (a test's) gives the lookup back to the
    // one it found, the engine's.
    if (GetScriptFunctionLookup() == functionLookup_.get()) SetScriptFunctionLookup(previousLookup_);
    // The statements refer to functions and files; release them first.
    mainProgram.body.clear();
    functions.clear();
    includes.reset();
}

ScriptFunc* ScriptLibrary::FindFunction(const std::string& name) const {
    for (const auto& f : functions)
        if (f && f->name && *f->name == name) return f.get();
    if (includes)
        for (const auto& file : *includes)
            if (file)
                for (const auto& f : file->functions)
                    if (f && f->name && *f->name == name) return f.get();
    return nullptr;
}

ScriptFile* ScriptLibrary::FindIncludedFile(const std::string& path, ScriptFile* file) {
    FileList* list = nullptr;
    if (file) {
        if (!file->includes) file->includes = std::make_unique<FileList>();
        list = file->includes.get();
    } else {
        list = includes.get();
    }
    if (!list) return nullptr;
    for (const auto& f : *list)
        if (f && f->name == path) return f.get();
    return nullptr;
}

ScriptLibrary::IncludeLoad ScriptLibrary::LoadIncludeFile(const std::string& path, ScriptFile* includingFile,
                                                          std::string* reason) {
    ScriptFile* file = FindIncludedFile(path, includingFile);
    if (!file) return IncludeLoad::NotRegistered;
    if (file->loaded) return IncludeLoad::Loaded;
    std::string text;
    std::string error;
    // An empty file is an empty library.
    if (!tv::platform::ReadRegularFile(tv::foundation::NativePath(path.c_str()), text, &error, nullptr,
                                       [this] { return tv::script::StopRequested(*this); })) {
        if (reason) *reason = error;
        return IncludeLoad::Unreadable;
    }
    return Open(text, static_cast<int32_t>(std::min<size_t>(text.size(), INT32_MAX)), file) ? IncludeLoad::Loaded
                                                                                            : IncludeLoad::Failed;
}

bool ScriptLibrary::LoadInclude(const std::string& path, ScriptFile* includingFile) {
    return LoadIncludeFile(path, includingFile) == IncludeLoad::Loaded;
}

void ScriptLibrary::FreeScript() {
    CallFrames().clear();
    topFrame = 0;
    mainProgram.body.clear();
    mainProgram.result.reset();
    functions.clear();
    includes.reset();
    openFiles_.clear();
    executingFormula = nullptr;
    if (globals) globals->Clear();
}
