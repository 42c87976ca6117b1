// Fuzz target for the formula loader and the formula byte form: any text
// loads or fails cleanly, and a loaded formula prints, copies and loads
// its print again; any bytes are read or refused without reading past them.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "formula/calcexpression.h"
#include "formula/equationitem.h"
#include "fuzz_engine.h"
#include "platform/messaging.h"
#include "script/scriptrun.h"

namespace {

[[noreturn]] void Fail() { __builtin_trap(); }

void Setup() {
    static bool done = false;
    if (done) return;
    done = true;
    fuzz::StartFuzzEngine(EngineConfig{});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Setup();
    ProgramRunErrors().ClearErrors();
    tv::platform::DefaultMessageBoxService().Clear();

    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.c_str();  // a formula text ends at its first zero byte
    EquationItem f;
    if (f.LoadFormula(text.c_str(), ProgramRunEnvironment())) {
        std::string printed = EquationBlock::ToText(*f.elements);
        // The printed text loads again (or fails cleanly); elements without
        // a text of their own (unknown words) make exact equality no
        // property of arbitrary input.
        EquationItem g;
        if (g.LoadFormula(printed.c_str(), ProgramRunEnvironment())) (void)EquationBlock::ToText(*g.elements);
        EquationItem copy;
        copy.CopyFrom(f);
        if (EquationBlock::ToText(*copy.elements) != printed) Fail();
        (void)f.GetMemorySize();
    }

    EquationItem r;
    int32_t consumed = 0;
    if (r.Deserialize(data, size, &consumed)) {
        if (consumed < 0 || static_cast<size_t>(consumed) > size) Fail();
        int32_t length = 0;
        std::unique_ptr<uint8_t[]> bytes(r.Serialize(&length));
        EquationItem r2;
        int32_t used = 0;
        if (!r2.Deserialize(bytes.get(), static_cast<size_t>(length), &used) || used != length) Fail();
        int32_t length2 = 0;
        std::unique_ptr<uint8_t[]> bytes2(r2.Serialize(&length2));
        if (length2 != length || std::memcmp(bytes.get(), bytes2.get(), static_cast<size_t>(length)) != 0) Fail();
    }
    return 0;
}
