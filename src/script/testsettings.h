// The test settings of the function library: fixed precision and thread
// values that the performance test puts in force around its measurements,
// and the restore of what was in force before.
#pragma once

#include "digits/poweroptions.h"

class XFuncLib;

// The four test flags the power kernels read (digits/poweroptions.h): three
// quick flags (always set together) and the multi flag.
using LibraryTestFlags = tv::digits::PowerTestFlags;
inline LibraryTestFlags& TestFlags() { return tv::digits::TestFlags(); }

// apply: keeps the eight precision copies of lib (DivExact, RadExact,
// LogExact, DelMoreExist, DelMoreMuch, DelMoreStep, SummExact,
// SubtractExact) unless some are kept already, sets the test values (100,
// 30, 6, 1, 100, 100, 100, 100) and the quick flags to quick; the multi flag
// stays. Otherwise: puts the kept values back (when any are kept), forgets
// them and clears the quick flags.
void SetTestPrecision(XFuncLib& lib, bool apply, bool quick);

// apply: keeps the precision and thread copies of lib unless they are kept
// already, sets the precision test values, the quick flags to quick and the
// multi flag to quick && multi, turns every pool group on with n = the
// logical processor count threads each (memory index 12), and sizes the
// pool's bookkeeping for n threads. Otherwise: puts every kept copy back,
// forgets them, clears the four flags and sizes the pool's bookkeeping for
// the option AllThreadsCount again. A second apply before the restore
// changes the values in force but keeps what was there before the first, so
// the one restore brings back the state from before the test.
void SetTestSettings(XFuncLib& lib, bool apply, bool quick, bool multi);
