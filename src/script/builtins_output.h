// What the output, time, type and number built-ins offer beyond their
// handlers: the random generator of the script built-in rand.
#pragma once

#include <cstdint>

// Starts the rand generator afresh: the next rand draws the first value of
// the sequence again (seed 32767). The run entry calls it when a run starts,
// so each run draws its own sequence; nothing else touches the generator.
void ResetScriptRandomGenerator();

// The next value of the rand generator (0 to 32767); seeds it on first use.
// Safe on every thread: one lock guards the generator.
int32_t NextScriptRandom();
