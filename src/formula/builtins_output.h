// What the output, time, type and number built-ins offer beyond their
// handlers: the random generator of the script built-in rand.
#pragma once

#include <cstdint>

// Starts the rand generator afresh: the next rand draws the first value of
// the sequence again (seed 32767). A new run (a new thread-level context of
// the library) starts it afresh by itself; nothing else touches the
// generator.
void ResetScriptRandomGenerator();

// The next value of the rand generator (0 to 32767); seeds it on first use
// and at the first use of each run. Safe on every thread: one lock guards
// the generator.
int32_t NextScriptRandom();
