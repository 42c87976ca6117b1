// The option values that numeric values read.
//
// They are the fields of the same names of the options store; the store
// copies them here when it loads or the settings change (and the function
// library at the start of a run), so that the number types build and test
// without the settings subsystem. The digits of a quotient and of a
// logarithm and the trace switch are the digit floor's (DivExact, LogExact,
// OutputErrors of digits/digitsettings.h): one copy of each for all floors.
//
// As with the digit settings, an evaluation computes with a snapshot of its
// own bound to its thread (BindThreadNumberOptions); the values read are
// those in force on the calling thread (NumberOptionsInForce).
#pragma once

#include <cstdint>

class OptionsContainer;
class XNumber;

struct NumberOptions {
    bool EnableExtNumber = false;             // extreme numbers take part in calculations
    bool UseMaxLimit = false;                 // numeric values are limited by LimitMaxNumber
    const XNumber* LimitMaxNumber = nullptr;  // borrowed; null: no limit
    int32_t overflowIntIndex = 0;             // integer overflow: 0 double, 1 extreme number, 2 none
    int32_t overflowDoubleIndex = 0;          // double overflow: 0 extreme number, 1 none
    int32_t OutputDigitExact = 12;            // fraction digits of a number shown with exponent
};

// The process-wide values (defaults as the options store's): what new
// snapshots copy, and what a thread with nothing bound reads.
NumberOptions& GetNumberOptions();
// The values in force on the calling thread: the snapshot bound to it, else
// the process-wide values.
// (Inline: every operator asks.)
extern constinit thread_local const NumberOptions* t_boundNumberOptions;
inline const NumberOptions& NumberOptionsInForce() {
    return t_boundNumberOptions ? *t_boundNumberOptions : GetNumberOptions();
}
// Binds a snapshot to the calling thread (null: none) and returns what was
// bound. The caller keeps it alive while it is bound.
const NumberOptions* BindThreadNumberOptions(const NumberOptions* options);

// Copies the fields of the options store into to. The limit's number text
// becomes a number held here (read like TextToXNumber: an integer, a double
// or an extreme number); an empty text means no limit. Call it where the
// store's values are applied (start-up, the start of a run, the settings
// dialog), not while a calculation runs: the previous limit number is kept
// until the next call.
void CopyNumberOptions(const OptionsContainer& from, NumberOptions& to);
