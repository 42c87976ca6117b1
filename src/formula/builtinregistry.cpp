// Handlers of the built-in table's rows (see builtinregistry.h).
//
// Each row has one slot for a handler of any argument count and a few slots
// for handlers of one count. Writers take a mutex; the dispatcher reads the
// slots as atomics without one, so formulas evaluated on several threads
// never wait for each other here. A row notes which small argument counts
// have handlers of their own, so that most calls find theirs at once.
#include "formula/builtinregistry.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>

#include "numbers/xvariable.h"

// The groups of the script engine (each in the file named beside it).
void RegisterMathBuiltins();        // builtins_math.cpp
void RegisterOutputBuiltins();      // builtins_output.cpp
void RegisterMatrixFileBuiltins();  // builtins_matrixfile.cpp
void RegisterFractionBuiltins();    // builtins_fraction.cpp
void RegisterStringBuiltins();      // builtins_strings.cpp
void RegisterFormulaBuiltins();     // builtins_formula.cpp
void RegisterPointBuiltins();       // builtins_points.cpp

namespace {

struct CountHandler {
    std::atomic<int32_t> count{kAnyArgumentCount};  // kAnyArgumentCount: slot free
    std::atomic<BuiltinHandler> handler{nullptr};
};

struct Row {
    std::atomic<BuiltinHandler> any{nullptr};
    std::array<CountHandler, kMaxCountHandlers> byCount;
    // Bit n set while a slot holds a handler of its own for n arguments
    // (n below 32): a call of another count takes the one of any count
    // without looking through the slots.
    std::atomic<uint32_t> ownCounts{0};
};

struct Registry {
    std::array<Row, kBuiltinCount + 1> rows;  // index = id; 0 unused
    std::mutex writers;
};

Registry& TheRegistry() {
    // Never destroyed: pool threads may dispatch until the process ends.
    static Registry* registry = new Registry();
    return *registry;
}

// The handler a row gives for argumentCount: one of that count, else the
// one of any count.
BuiltinHandler LookUp(const Row& row, int32_t argumentCount) {
    for (const CountHandler& slot : row.byCount)
        if (slot.count.load(std::memory_order_acquire) == argumentCount && argumentCount != kAnyArgumentCount)
            if (BuiltinHandler h = slot.handler.load(std::memory_order_acquire)) return h;
    return row.any.load(std::memory_order_acquire);
}

// The row's bits of counts with handlers of their own, again after a
// change of its slots (under the writers' lock; the slots first, so that a
// reader that sees a bit finds its handler).
void NoteOwnCounts(Row& row) {
    uint32_t own = 0;
    for (const CountHandler& slot : row.byCount) {
        const int32_t count = slot.count.load(std::memory_order_relaxed);
        if (count >= 0 && count < 32 && slot.handler.load(std::memory_order_relaxed)) own |= 1u << count;
    }
    row.ownCounts.store(own, std::memory_order_release);
}

bool Register(Registry& r, int32_t id, BuiltinHandler handler, int32_t argumentCount) {
    Row& row = r.rows[static_cast<size_t>(id)];
    if (argumentCount == kAnyArgumentCount) {
        row.any.store(handler, std::memory_order_release);
        return true;
    }
    CountHandler* free = nullptr;
    for (CountHandler& slot : row.byCount) {
        const int32_t count = slot.count.load(std::memory_order_relaxed);
        if (count == argumentCount) {
            slot.handler.store(handler, std::memory_order_release);
            if (!handler) slot.count.store(kAnyArgumentCount, std::memory_order_release);
            return true;
        }
        if (count == kAnyArgumentCount && !free) free = &slot;
    }
    if (!handler) return true;  // nothing to remove
    if (!free) return false;
    // The handler first: a reader that sees the count finds its handler.
    free->handler.store(handler, std::memory_order_release);
    free->count.store(argumentCount, std::memory_order_release);
    return true;
}

}  // namespace

bool RegisterBuiltin(int32_t id, BuiltinHandler handler, int32_t argumentCount) {
    if (id < 1 || id > kBuiltinCount) return false;
    if (argumentCount < 0 && argumentCount != kAnyArgumentCount) return false;
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.writers);
    const bool done = Register(r, id, handler, argumentCount);
    if (argumentCount != kAnyArgumentCount) NoteOwnCounts(r.rows[static_cast<size_t>(id)]);
    return done;
}

bool RegisterBuiltin(std::string_view name, BuiltinHandler handler, int32_t argumentCount) {
    const BuiltinSpec* spec = FindBuiltinSpec(name);
    return spec && RegisterBuiltin(spec->id, handler, argumentCount);
}

bool RegisterBuiltins(std::initializer_list<BuiltinBinding> bindings) {
    bool all = true;
    for (const BuiltinBinding& b : bindings)
        if (!RegisterBuiltin(b.name, b.handler, b.argumentCount)) all = false;
    return all;
}

BuiltinHandler FindBuiltinHandler(int32_t id, int32_t argumentCount) {
    if (id < 1 || id > kBuiltinCount) return nullptr;
    const Row& row = TheRegistry().rows[static_cast<size_t>(id)];
    if (argumentCount >= 0 && argumentCount < 32 &&
        !(row.ownCounts.load(std::memory_order_acquire) & (1u << argumentCount)))
        return row.any.load(std::memory_order_acquire);
    return LookUp(row, argumentCount);
}

bool HasBuiltinHandler(int32_t id) {
    if (id < 1 || id > kBuiltinCount) return false;
    const Row& row = TheRegistry().rows[static_cast<size_t>(id)];
    if (row.any.load(std::memory_order_acquire)) return true;
    for (const CountHandler& slot : row.byCount)
        if (slot.handler.load(std::memory_order_acquire)) return true;
    return false;
}

void RegisterScriptBuiltins() {
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterMathBuiltins();
        RegisterOutputBuiltins();
        RegisterMatrixFileBuiltins();
        RegisterFractionBuiltins();
        RegisterStringBuiltins();
        RegisterFormulaBuiltins();
        RegisterPointBuiltins();
    });
}

const char* BuiltinNameOfId(int32_t id) {
    const BuiltinSpec* spec = FindBuiltinSpec(id);
    return spec ? spec->name : nullptr;
}

int32_t BuiltinIdOfName(std::string_view name) {
    const BuiltinSpec* spec = FindBuiltinSpec(name);
    return spec ? spec->id : 0;
}

namespace tv::builtins {

XVariable* NewWindowObject(int32_t subtype, tv::platform::WindowId id) {
    auto* v = new XVariable();
    v->SetSharedObject(subtype, std::make_shared<tv::platform::WindowId>(id));
    return v;
}

tv::platform::WindowId WindowIdOf(const XVariableItem* item, int32_t subtype) {
    if (!item || item->kind != XVariableItem::KindValue || !item->value) return 0;
    const XVariable& v = *item->value;
    if (v.kind != XVariable::KindObject || v.subtype != subtype || !v.object) return 0;
    return *static_cast<const tv::platform::WindowId*>(v.object);
}

}  // namespace tv::builtins
