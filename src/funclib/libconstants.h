// The library's shared constants, made by XFuncLib::Init and read by the
// functions and the script engine: the extreme numbers 0, 1 and -1 of the
// default digit type and the script numbers 0, 1, -1 and "undefined".
// They are read-only after start-up; copy them, never release them.
#pragma once

class ExtremNumber;
class XNumber;

extern ExtremNumber* g_ExtZero;      // no digits, sign 0
extern ExtremNumber* g_ExtOne;       // one integer digit 1, sign +1
extern ExtremNumber* g_ExtMinusOne;  // one integer digit 1, sign -1
extern XNumber* g_XNumberZero;
extern XNumber* g_XNumberOne;
extern XNumber* g_XNumberMinusOne;
extern XNumber* g_XNumberUndefined;  // undefined flag set: no value in the domain

namespace tv::funclib {

// Indexes of the start-up messages in the library's texts (window
// "funclib" of part "messages"); the built-in English texts serve when no
// language file can be read.
inline constexpr int kTextStartupErrorCaption = 20;
inline constexpr int kTextCannotLoadPi = 21;
inline constexpr int kTextCannotLoadE = 22;
inline constexpr int kTextCannotLoadPrimes = 23;
// The options name no prime file (they could not be read); "%1" is the
// options file.
inline constexpr int kTextNoPrimesNamed = 24;

// Exit code of a start-up that cannot go on (a constants file is missing).
inline constexpr int kStartupFailureExitCode = 3;

}  // namespace tv::funclib
