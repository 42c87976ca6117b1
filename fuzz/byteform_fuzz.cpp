// Fuzz target for the byte-form readers of values: every reader gets the
// input; a form that is accepted must write back and read back to the same
// bytes, and its value must copy and release cleanly.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "digits/extremnumber.h"
#include "numbers/byteform.h"
#include "numbers/coordmatrix.h"
#include "numbers/fractions.h"
#include "numbers/xmatrix.h"
#include "numbers/xnumber.h"
#include "numbers/xvariable.h"

namespace bf = tv::byteform;

namespace {

[[noreturn]] void Fail() { __builtin_trap(); }

// write(read(form)) must itself read back and write to the same bytes.
template <class T, class R, class W>
void CheckStable(const uint8_t* data, size_t size, R read, W write) {
    T first;
    int32_t used = 0;
    if (!read(first, data, size, &used)) return;
    if (used < 0 || static_cast<size_t>(used) > size) Fail();
    std::vector<uint8_t> form;
    if (!write(first, form)) return;  // a value without a form (not produced by these readers)
    T second;
    int32_t used2 = 0;
    if (!read(second, form.data(), form.size(), &used2)) Fail();
    if (static_cast<size_t>(used2) != form.size()) Fail();
    std::vector<uint8_t> again;
    if (!write(second, again) || again != form) Fail();
    T copy(second);  // deep copy and release
    (void)copy;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CheckStable<ExtremNumber>(
        data, size, [](ExtremNumber& x, const uint8_t* d, size_t n, int32_t* u) { return bf::ReadExtremNumber(x, d, n, u); },
        [](const ExtremNumber& x, std::vector<uint8_t>& o) { return bf::WriteExtremNumber(x, o); });
    CheckStable<XNumber>(
        data, size, [](XNumber& x, const uint8_t* d, size_t n, int32_t* u) { return bf::ReadNumber(x, d, n, u); },
        [](const XNumber& x, std::vector<uint8_t>& o) { return bf::WriteNumber(x, o); });
    CheckStable<XVariable>(
        data, size, [](XVariable& x, const uint8_t* d, size_t n, int32_t* u) { return bf::ReadVariable(x, d, n, u); },
        [](const XVariable& x, std::vector<uint8_t>& o) { return bf::WriteVariable(x, o); });
    CheckStable<XVariableItem>(
        data, size, [](XVariableItem& x, const uint8_t* d, size_t n, int32_t* u) { return bf::ReadItem(x, d, n, u); },
        [](const XVariableItem& x, std::vector<uint8_t>& o) { return bf::WriteItem(x, o); });
    CheckStable<XMatrix>(
        data, size, [](XMatrix& x, const uint8_t* d, size_t n, int32_t* u) { return bf::ReadMatrix(x, d, n, u); },
        [](const XMatrix& x, std::vector<uint8_t>& o) { return bf::WriteMatrix(x, o); });
    CheckStable<CoordItem>(
        data, size, [](CoordItem& x, const uint8_t* d, size_t n, int32_t* u) { return bf::ReadCoordItem(x, d, n, u); },
        [](const CoordItem& x, std::vector<uint8_t>& o) { return bf::WriteCoordItem(x, o); });
    CheckStable<CoordDistance>(
        data, size,
        [](CoordDistance& x, const uint8_t* d, size_t n, int32_t* u) { return bf::ReadCoordDistance(x, d, n, u); },
        [](const CoordDistance& x, std::vector<uint8_t>& o) { return bf::WriteCoordDistance(x, o); });
    CheckStable<CoordMatrix>(
        data, size,
        [](CoordMatrix& x, const uint8_t* d, size_t n, int32_t* u) { return bf::ReadCoordMatrix(x, d, n, u); },
        [](const CoordMatrix& x, std::vector<uint8_t>& o) { return bf::WriteCoordMatrix(x, o); });
    // The extended fraction fills its whole input.
    CheckStable<ExtFraction>(
        data, size,
        [](ExtFraction& x, const uint8_t* d, size_t n, int32_t* u) {
            if (!bf::ReadExtFraction(x, d, n)) return false;
            *u = static_cast<int32_t>(n);
            return true;
        },
        [](const ExtFraction& x, std::vector<uint8_t>& o) { return bf::WriteExtFraction(x, o); });
    return 0;
}
