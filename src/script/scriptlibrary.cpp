// The script engine's records: construction, deep copies (a call of a script
// function runs on its own copy), memory sizes, lookups of functions and
// included files, include loading and the release of a run's parse.
#include "script/scriptlibrary.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "formula/calcexpression.h"
#include "formula/equationitem.h"
#include "foundation/recordchunks.h"
#include "numbers/numberissues.h"
#include "foundation/globfunctions.h"
#include "platform/atomicfile.h"
#include "platform/codepage.h"
#include "settings/systemreasons.h"
#include "script/plaincalls.h"
#include "script/scriptrun.h"

// ---------------------------------------------------------------------------
// Allocation of the records (see the header).

namespace {

// Allocator-aware records take the class pool; a function, a plain record,
// takes what the global operators give. The memory manager is thread-safe
// on its own: no program-wide lock is taken (a call of a script function
// makes and frees one record).
void* AllocateRecord(size_t size, bool classPool) {
    return classPool ? CXAllocator::AllocObject(size) : ::operator new(size);
}

void ReleaseRecord(void* block, bool classPool) {
    if (!block) return;
    if (classPool)
        CXAllocator::FreeObject(block);
    else
        ::operator delete(block);
}

// A statement the parser makes, and its keyword parts, are carved beside
// its formulas (foundation/recordchunks.h): a 24-byte record takes 32 there, 64
// as a block of its own. Those made outside a parse (copies, the
// interpreter's own) are blocks as the other records are.
void* ParsedRecord(size_t size, bool classPool) {
    return tv::foundation::RecordChunks::Active() ? tv::foundation::RecordChunks::Allocate(size)
                                                  : AllocateRecord(size, classPool);
}
void ReleaseParsedRecord(void* block, bool classPool) {
    if (block && tv::foundation::RecordChunks::Holds(block))
        tv::foundation::RecordChunks::Release(block);
    else
        ReleaseRecord(block, classPool);
}

}  // namespace

void* ScriptItem::operator new(size_t size) { return ParsedRecord(size, true); }
void ScriptItem::operator delete(void* block) { ReleaseParsedRecord(block, true); }
void* ScriptKeywordParts::operator new(size_t size) { return ParsedRecord(size, false); }
void ScriptKeywordParts::operator delete(void* block) { ReleaseParsedRecord(block, false); }
void* ScriptFunc::operator new(size_t size) { return AllocateRecord(size, false); }
void ScriptFunc::operator delete(void* block) { ReleaseRecord(block, false); }

void* ScriptFile::operator new(size_t size) { return AllocateRecord(size, true); }
void ScriptFile::operator delete(void* block) { ReleaseRecord(block, true); }
void* ScriptLibrary::operator new(size_t size) { return AllocateRecord(size, true); }
void ScriptLibrary::operator delete(void* block) { ReleaseRecord(block, true); }

ScriptItem* ScriptLibrary::StatementAt(EvalEnvironment& env, Statements list, int32_t depth,
                                       int32_t position) const {
    Statements statements = list;
    if (depth <= 1) {
        // Every frame and running body of a run's environment is a function
        // of its library (or a copy of one).
        const std::vector<FunctionFrame*>& running = env.RunningBodies();
        const FunctionFrame* frame = !running.empty() && running.back() ? running.back() : env.TopFrame();
        const auto* function = static_cast<const ScriptFunc*>(frame);
        statements = function ? function->Statements() : mainProgram.body;
    }
    if (position < 0 || static_cast<size_t>(position) >= statements.size()) return nullptr;
    return statements[static_cast<size_t>(position)].get();
}

namespace {

using FileList = std::vector<std::unique_ptr<ScriptFile>>;

// A fixed amount counted for each child list of a statement.
constexpr int32_t kListSize = static_cast<int32_t>(sizeof(StatementBlock));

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

// A copy of a statement's formula, with the script functions it calls
// (the formula's own copy takes its texts and elements only).
std::unique_ptr<EquationItem> CopyFormula(const EquationItem* source) {
    if (!source) return nullptr;
    auto copy = std::make_unique<EquationItem>();
    copy->CopyFrom(*source);
    if (source->IsStatement()) copy->MarkStatement();
    if (const auto& called = source->Rare().calledFunctions)
        copy->EditRare().calledFunctions = std::make_unique<std::vector<FunctionFrame*>>(*called);
    return copy;
}

}  // namespace

// ---------------------------------------------------------------------------
// ScriptFunc

ScriptFunc::ScriptFunc() = default;
ScriptFunc::~ScriptFunc() = default;

void ScriptFunc::CopyFrom(const ScriptFunc& source) {
    if (&source == this) return;
    boundFrom = nullptr;
    name = source.name;
    sharedBody = nullptr;
    body.clear();
    body.reserve(source.Statements().size());
    for (const auto& item : source.Statements()) {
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

void ScriptFunc::CopyForCall(const ScriptFunc& source) {
    if (&source == this) return;
    boundFrom = nullptr;
    name = source.name;
    body.clear();
    sharedBody = &source.Statements();
    parameters.Clear();
    parameters.CopyFrom(source.parameters);
    parameterTypes = source.parameterTypes;
    locals.Clear();
    locals.CopyFrom(source.locals);
    result.reset(source.result ? new XVariableItem(*source.result) : nullptr);
}

namespace {

// An item that holds nothing: what the parser makes of a parameter.
bool HoldsNothing(const XVariableItem& item) {
    return item.kind == XVariableItem::KindValue && !item.value && !item.secondValue && !item.matrix &&
           !item.formula && !item.coordMatrix && !item.reservedText;
}

// An argument whose item can become a parameter as it is: a value item
// holding a plain number and nothing else, so that the item is exactly
// what assigning it to an empty parameter would make (the assignment
// drops a built-in constant's mark and skips everything a value of
// another kind left behind; no stop is asked, under which it copies
// nothing).
bool MovableArgument(const XVariableItem& item) {
    if (item.kind != XVariableItem::KindValue || !item.value || item.secondValue || item.matrix || item.formula ||
        item.coordMatrix || item.reservedText)
        return false;
    const XVariable& v = *item.value;
    return v.kind == XVariable::KindNumber && v.number && !v.number->builtinConstant && !v.text && !v.object &&
           !v.sharedObject && v.subtype == XVariable::ObjNone && !v.undefined && !NumberStopRequested();
}

bool SameName(const char* a, const char* b) { return a == b || (a && b && std::strcmp(a, b) == 0); }

// Takes the plain arguments into the parameters a reused record kept, when
// it kept exactly the parameters source declares (same names, in order;
// a record keeps parameters only while each holds a plain number, see
// EmptyForReuse) and every one of them gets a plain number:
// the table is then what binding anew would make of it (each parameter the
// argument's item, named as declared), with the same items.
// sameLayout: the table is known to hold the parameters declared, by name
// and in order (ScriptFunc::boundFrom): the names need no comparison.
bool RebindPlainParameters(VariableList& parameters, const VariableList& declaredList,
                           std::span<const std::optional<tv::script::PlainNumber>> plainArguments, bool sameLayout) {
    const int32_t count = declaredList.Count();
    if (count == 0 || parameters.Count() != count || static_cast<size_t>(count) > plainArguments.size() ||
        (!sameLayout && !SameName(parameters.Name(), declaredList.Name())) || NumberStopRequested())
        return false;
    for (int32_t i = 0; i < count; ++i) {
        const XVariableItem* declared = declaredList.ItemAt(i);
        const XVariableItem* kept = parameters.ItemAt(i);
        if (!declared || !kept || !HoldsNothing(*declared) || !plainArguments[static_cast<size_t>(i)]) return false;
        if (!sameLayout &&
            (!declared->name || !kept->name || std::strcmp(declared->name, kept->name) != 0))
            return false;
    }
    for (int32_t i = 0; i < count; ++i)
        tv::script::SetPlainNumber(*parameters.ItemAt(i), *plainArguments[static_cast<size_t>(i)]);
    return true;
}

}  // namespace

void ScriptFunc::BindForCall(const ScriptFunc& source, std::span<std::unique_ptr<XVariableItem>> arguments,
                             std::span<const std::optional<tv::script::PlainNumber>> plainArguments,
                             EvalEnvironment* env) {
    // A reused record mostly had the same function.
    const bool again = boundFrom == &source;
    if (!again && name != source.name) name = source.name;
    body.clear();
    sharedBody = &source.Statements();
    if (!RebindPlainParameters(parameters, source.parameters, plainArguments,
                               again && parameters.Generation() == boundParameters))
        BindParameters(source, arguments, plainArguments, env);
    // A function without locals leaves an empty table of the same name as
    // it is (its generation too: where the number programs found their
    // variables in this record stays valid).
    if (locals.Count() != 0 || source.locals.Count() != 0 ||
        (!again && !SameName(locals.Name(), source.locals.Name()))) {
        locals.Clear();
        locals.CopyFrom(source.locals);
    }
    result.reset(source.result ? new XVariableItem(*source.result) : nullptr);
    boundFrom = &source;
    boundParameters = parameters.Generation();
}

void ScriptFunc::BindParameters(const ScriptFunc& source, std::span<std::unique_ptr<XVariableItem>> arguments,
                                std::span<const std::optional<tv::script::PlainNumber>> plainArguments,
                                EvalEnvironment* env) {
    parameters.Clear();
    if (source.parameters.Name()) parameters.SetName(source.parameters.Name());
    parameters.Reserve(static_cast<size_t>(source.parameters.Count()));
    for (int32_t i = 0; i < source.parameters.Count(); ++i) {
        const XVariableItem* declared = source.parameters.ItemAt(i);
        if (!declared) continue;
        const size_t index = static_cast<size_t>(i);
        std::unique_ptr<XVariableItem>* argument =
            index < arguments.size() && arguments[index] ? &arguments[index] : nullptr;
        // A plain number becomes the item its evaluation would have made.
        std::unique_ptr<XVariableItem> made;
        if (!argument && index < plainArguments.size() && plainArguments[index]) {
            // A spare item holds a plain number and nothing else: with the
            // number set it is the new item's equal (its name is set below).
            made = env ? env->TakeSpareItem() : nullptr;
            if (made)
                tv::script::SetPlainNumber(*made, *plainArguments[index]);
            else
                made = tv::script::PlainNumberItem(*plainArguments[index]);
            argument = &made;
        }
        if (argument && HoldsNothing(*declared) && MovableArgument(**argument)) {
            // The argument's own item, named as the parameter: no copy.
            std::unique_ptr<XVariableItem> item = std::move(*argument);
            item->SetName(declared->name);
            parameters.AdoptItem(std::move(item));
            continue;
        }
        parameters.AddItem(declared->name, declared);
        if (argument) *parameters.ItemAt(parameters.Count() - 1) = **argument;
    }
}

void ScriptFunc::EmptyForReuse() {
    // The order a record's destruction releases its parts in.
    result.reset();
    if (locals.Count() != 0) locals.Clear();
    bool plainOnly = true;
    for (int32_t i = 0; i < parameters.Count() && plainOnly; ++i) {
        const XVariableItem* item = parameters.ItemAt(i);
        plainOnly = item && tv::script::IsPlainNumberItem(*item);
    }
    if (!plainOnly) parameters.Clear();
    body.clear();
    sourceFile = nullptr;
    callingFunction = nullptr;
    sharedBody = nullptr;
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

namespace {

// Releases the statements of a block and everything under them. Blocks
// nest as deep as a script writes them (a generated script nests hundreds
// of thousands deep), so the walk never recurses; and it takes no memory,
// as it may run when a run has used its memory up. The statements whose
// children are being released wait in a chain threaded through their own
// lists: a waiting statement keeps the next one down in the place of the
// child just taken from its list, so a list never grows past its room.
// Each statement is released once its list is empty, which makes its own
// release go no deeper. Cost: linear in the statements.
void ReleaseStatements(StatementBlock& block) {
    std::unique_ptr<ScriptItem> waiting;
    while (!block.empty()) {
        std::unique_ptr<ScriptItem> current = block.pop_back();
        for (;;) {
            ScriptKeywordParts* parts = current ? current->keyword.get() : nullptr;
            if (parts && !parts->children.empty()) {
                std::unique_ptr<ScriptItem> child = parts->children.pop_back();
                parts->children.push_back(std::move(waiting));
                waiting = std::move(current);
                current = std::move(child);
                continue;
            }
            current.reset();
            if (!waiting) break;
            current = std::move(waiting);
            waiting = current->keyword->children.pop_back();
        }
    }
}

}  // namespace

ScriptKeywordParts::~ScriptKeywordParts() {
    if (ownsIncludedFile) delete includedFile;
    if (!children.empty()) ReleaseStatements(children);
}

ScriptItem::ScriptItem() = default;

ScriptItem::~ScriptItem() = default;

static_assert(sizeof(ScriptItem) == 24, "a loaded script keeps one statement record per statement");
static_assert(sizeof(ScriptKeywordParts) == 72, "a script of conditions and loops keeps keyword parts per line");

const ScriptKeywordParts& ScriptItem::NoParts() {
    static const ScriptKeywordParts none;
    return none;
}

namespace {

// A statement's own parts copied, its children left out: the copy's
// children list is made as long as the source's, empty.
void CopyOwnParts(ScriptItem& to, const ScriptItem& source) {
    to.formula = CopyFormula(source.formula.get());
    to.blockMarkType = source.blockMarkType;
    to.kind = source.kind;
    to.line = source.line;
    to.keyword.reset();
    if (!source.keyword) return;
    const ScriptKeywordParts& from = *source.keyword;
    ScriptKeywordParts& parts = to.EditParts();
    parts.keywords = from.keywords;
    parts.keywordFormulas.reserve(from.keywordFormulas.size());
    for (const auto& f : from.keywordFormulas) parts.keywordFormulas.push_back(CopyFormula(f.get()));
    parts.children.reserve(from.children.size());
    parts.blockOpened = from.blockOpened;
    parts.openBracePosition = from.openBracePosition;
    parts.closeBracePosition = from.closeBracePosition;
    parts.bracesOpened = from.bracesOpened;
    parts.bracesClosed = from.bracesClosed;
    parts.doBlockClosed = from.doBlockClosed;
    if (from.includedFile) {
        auto file = std::make_unique<ScriptFile>();
        file->CopyFrom(*from.includedFile);
        parts.includedFile = file.release();
        parts.ownsIncludedFile = true;
    }
    parts.text = from.text;
}

}  // namespace

void ScriptItem::CopyFrom(const ScriptItem& source) {
    if (&source == this) return;
    // Blocks nest as deep as the script writes them: the statements still
    // to copy wait in a list, never on the thread's stack. (An included
    // file's copy nests once per include, at most kMaxIncludeNesting.)
    std::vector<std::pair<const ScriptItem*, ScriptItem*>> pending{{&source, this}};
    while (!pending.empty()) {
        const auto [from, to] = pending.back();
        pending.pop_back();
        CopyOwnParts(*to, *from);
        if (!from->keyword) continue;
        for (const auto& child : from->keyword->children) {
            auto copy = std::make_unique<ScriptItem>();
            if (child) pending.emplace_back(child.get(), copy.get());
            to->keyword->children.push_back(std::move(copy));
        }
    }
}

int32_t ScriptItem::GetMemorySize() const {
    int32_t size = 0;
    // Every statement under this one, without recursion (see CopyFrom).
    std::vector<const ScriptItem*> pending{this};
    while (!pending.empty()) {
        const ScriptItem& item = *pending.back();
        pending.pop_back();
        size = AddSize(size, static_cast<int64_t>(sizeof(ScriptItem)));
        if (item.formula) size = AddSize(size, item.formula->GetMemorySize());
        if (!item.keyword) continue;
        const ScriptKeywordParts& parts = *item.keyword;
        size = AddSize(size, static_cast<int64_t>(sizeof(ScriptKeywordParts)));
        for (const auto& f : parts.keywordFormulas)
            if (f) size = AddSize(size, f->GetMemorySize());
        if (item.kind == KindKeyword && !parts.keywords.empty() && parts.keywords[0] >= KeyDo &&
            parts.keywords[0] <= KeySwitch) {
            size = AddSize(size, kListSize);
            for (const auto& child : parts.children)
                if (child) pending.push_back(child.get());
        }
        if (parts.includedFile) size = AddSize(size, parts.includedFile->GetMemorySize());
        if (parts.text) size = AddSize(size, static_cast<int64_t>(parts.text->size()));
    }
    return size;
}

// ---------------------------------------------------------------------------
// ScriptFile

ScriptFile::ScriptFile() = default;
ScriptFile::~ScriptFile() = default;

void ScriptFile::CopyFrom(const ScriptFile& source) {
    if (&source == this) return;
    name = source.name;
    errorSource = source.errorSource;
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

ScriptLibrary::ScriptLibrary() = default;

ScriptLibrary::~ScriptLibrary() {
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

FunctionFrame* ScriptLibrary::FindFunction(const std::string& name, ScriptFile* file) {
    if (file)
        if (const ScriptFunc* f = FindInFile(*file, name)) return const_cast<ScriptFunc*>(f);
    return FindFunction(name);
}

namespace {

// Pops the frame of a call and clears the active function, also when the
// called body throws.
class FrameGuard {
public:
    FrameGuard(EvalEnvironment& env, FunctionFrame* frame, EvalState& state) : env_(env), state_(state) {
        env_.Frames().push_back(frame);
    }
    ~FrameGuard() {
        if (!env_.Frames().empty()) env_.Frames().pop_back();
        state_.activeFunction = nullptr;
    }
    FrameGuard(const FrameGuard&) = delete;
    FrameGuard& operator=(const FrameGuard&) = delete;

private:
    EvalEnvironment& env_;
    EvalState& state_;
};

// Call records an environment keeps for reuse at most (deeper recursion
// makes and releases the records beyond them at every call).
constexpr size_t kMaxSpareRecords = 64;

// A call record: a spare one of env (emptied when its call ended), else a
// new one.
std::unique_ptr<ScriptFunc> TakeRecord(EvalEnvironment& env) {
    auto& spares = env.SpareFrames();
    if (spares.empty()) return std::make_unique<ScriptFunc>();
    // Every spare of a run's environment is a record this library made.
    std::unique_ptr<ScriptFunc> record(static_cast<ScriptFunc*>(spares.back().release()));
    spares.pop_back();
    return record;
}

// The end of a call's record: its tables are released now, in the order
// the record's destruction releases them (locals, then parameters); the
// emptied record is kept for the next call.
void KeepRecord(EvalEnvironment& env, std::unique_ptr<ScriptFunc> record) {
    auto& spares = env.SpareFrames();
    if (spares.size() >= kMaxSpareRecords) return;
    record->EmptyForReuse();
    spares.push_back(std::move(record));
}

}  // namespace

std::unique_ptr<XVariableItem> ScriptLibrary::Call(
    EvalEnvironment& env, FunctionFrame& description, std::span<std::unique_ptr<XVariableItem>> arguments,
    std::span<const std::optional<tv::script::PlainNumber>> plainArguments, EvalState& state) {
    // Every function a run's environment finds is one of its library's.
    auto& function = static_cast<ScriptFunc&>(description);
    // A call of plain numbers to a function of plain statements runs on the
    // plain path; one given up there runs here, whole.
    std::optional<tv::script::PlainCallHold> hold;
    if (const tv::script::PlainFunction* plain = tv::script::PlainFormOf(*this, function)) {
        std::unique_ptr<XVariableItem> result;
        switch (tv::script::RunPlainCall(env, *plain, arguments, plainArguments, state, result)) {
        case tv::script::PlainCallOutcome::Done: return result;
        case tv::script::PlainCallOutcome::GivenUp: hold.emplace(); break;
        case tv::script::PlainCallOutcome::NotTaken: break;
        }
    }
    std::unique_ptr<ScriptFunc> copy = TakeRecord(env);
    copy->BindForCall(function, arguments, plainArguments, &env);
    copy->sourceFile = function.sourceFile ? function.sourceFile : state.scriptFile;
    copy->callingFunction = env.TopFrame();
    {
        FrameGuard frame(env, copy.get(), state);
        state.scriptFile = copy->sourceFile;
        state.activeFunction = copy.get();
        Start(env, copy.get());
    }
    // The record goes with this call: its result is handed on, not copied.
    std::unique_ptr<XVariableItem> result = std::move(copy->result);
    KeepRecord(env, std::move(copy));
    return result;
}

std::unique_ptr<EvalEnvironment> ScriptLibrary::NewEnvironment(EvalEnvironment::Setup setup) {
    setup.calls = this;
    setup.fixed = &fixedVariables;
    return std::make_unique<EvalEnvironment>(setup);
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

ScriptLibrary::IncludeLoad ScriptLibrary::LoadIncludeFile(EvalEnvironment& env, const std::string& path,
                                                          ScriptFile* includingFile, std::string* reason) {
    ScriptFile* file = FindIncludedFile(path, includingFile);
    if (!file) return IncludeLoad::NotRegistered;
    if (file->loaded) return IncludeLoad::Loaded;
    std::string text;
    std::string error;
    int errorNumber = 0;
    // An empty file is an empty library.
    if (!tv::platform::ReadRegularFile(tv::foundation::NativePath(path.c_str()), text, &error, nullptr,
                                       [&env] { return env.StopRequested(); }, &errorNumber)) {
        // The reason in the interface's language: the system's, or that
        // the path names no regular file.
        if (reason) {
            if (error == "stopped")
                *reason = error;
            else if (errorNumber != 0)
                *reason = path + ": " + tv::platform::FromWide(SystemReasonText(errorNumber));
            else
                *reason = env.Errors().FormatText(CalcErrorList::kTextNotRegularFile, {path});
        }
        return IncludeLoad::Unreadable;
    }
    const auto length = static_cast<int32_t>(std::min<size_t>(text.size(), INT32_MAX));
    return Open(env, std::move(text), length, file) ? IncludeLoad::Loaded
               : IncludeLoad::Failed;
}

bool ScriptLibrary::LoadInclude(EvalEnvironment& env, const std::string& path, ScriptFile* includingFile) {
    return LoadIncludeFile(env, path, includingFile) == IncludeLoad::Loaded;
}

void ScriptLibrary::FreeScript(EvalEnvironment* env, bool keepGlobals) {
    if (env) env->Frames().clear();
    // Their storage too: it was made in the run's heap, which a block
    // kept by this engine (which outlives the run) would keep mapped.
    decltype(mainProgram.body)().swap(mainProgram.body);
    mainProgram.result.reset();
    decltype(functions)().swap(functions);
    includes.reset();
    decltype(openFiles_)().swap(openFiles_);
    if (env && env->GlobalsIfMade() && !keepGlobals) env->GlobalsIfMade()->Clear();
}
