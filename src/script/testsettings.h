// The test settings of the function library: fixed precision and thread
// values that the performance test puts in force around its measurements,
// and the restore of what was in force before.
#pragma once

#include <atomic>

class XFuncLib;

// The four test flags the power kernels may read: three quick flags (always
// set together) and the multi flag.
struct LibraryTestFlags {
    std::atomic<bool> quick[3] = {false, false, false};
    std::atomic<bool> multi{false};
};
LibraryTestFlags& TestFlags();

// apply: saves the eight precision copies of lib (DivExact, RadExact,
// LogExact, DelMoreExist, DelMoreMuch, DelMoreStep, SummExact,
// SubtractExact), sets the test values (100, 30, 6, 1, 100, 100, 100, 100)
// and the quick flags to quick; the multi flag stays. Otherwise: restores
// the eight values and clears the quick flags.
void SetTestPrecision(XFuncLib& lib, bool apply, bool quick);

// apply: saves the precision and thread copies of lib, sets the precision
// test values, the quick flags to quick and the multi flag to quick && multi,
// turns every pool group on with n = the logical processor count threads
// each (memory index 12), and sizes the pool's bookkeeping for n threads.
// Otherwise: restores every saved copy, clears the four flags and sizes the
// pool's bookkeeping for the option AllThreadsCount again. A second apply
// without a restore overwrites the saved values.
void SetTestSettings(XFuncLib& lib, bool apply, bool quick, bool multi);
