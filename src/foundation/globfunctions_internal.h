// Small helpers shared by the globfunctions_*.cpp files only.
#pragma once

#include <cstdint>

namespace tv::foundation {

// double -> 32-bit integer by truncation, as the processor converts: NaN
// and values out of range give INT32_MIN.
int32_t DoubleToInt32(double v);

// The code page AnsiToWide uses for code page 0 (read and kept on first use).
int AnsiCodePageInUse();

}  // namespace tv::foundation
