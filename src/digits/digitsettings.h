// The option values the digit floor reads: the digit type of new numbers,
// the digits kept by each kind of operation, where a read exponent goes and
// how many fraction digits a converted text gets; the precision and thread
// copies of the library; the cut switch and the exactness rule.
//
// They are copies of the options store's fields of the same names (option
// ids of options.xml), held by the current kernel object (DigitKernels::
// settings) and filled from the store at start-up and at each script start;
// tests set them directly. Without a kernel object the defaults below are
// in force.
//
// An evaluation (a script run, the calculator pane, a graph curve) computes
// with a snapshot of its own, taken when it starts: its environment binds
// the snapshot to the thread that evaluates (BindThreadDigitSettings), and
// the pool threads working for that thread see it too. The kernels read
// what is in force on the calling thread (DigitSettingsInForce), so a
// change of the process copies never reaches an evaluation under way.
#pragma once

#include <cstdint>

struct ExtNumberSettings {
    int32_t TypeNumber = 0;               // default digit type 0..4
    int32_t DivExact = 0;                 // division digits; fraction digits of non-decimal texts
    int32_t SummExact = 0;                // addition cut (alignment code 2)
    int32_t SubtractExact = 0;            // subtraction cut (alignment code 3)
    int32_t DelMoreMuch = 0;              // multiplication cut (alignment codes 4, 7)
    int32_t DelMoreStep = 0;              // powers, roots, logarithm cut (codes 7, 8, 9)
    int32_t mantissaType = 1;             // where a read exponent goes: 1 digits, 2 int, 3 number
    int32_t DigitRightTransform = 0;      // fraction digits made when converting a text to another base
    bool TransformAsOptionExact = false;  // derive that count from the text's own fraction length
    bool OutputErrors = false;            // trace log on
};

// Copies of the options store's fields the kernels read besides
// ExtNumberSettings (filled by the library's ApplySettings).
struct LibraryOptionCopies {
    int32_t RadExact = 0;
    int32_t LogExact = 0;
    int32_t DegreezType = 1;
    bool ShowvarQuote = false;
    bool UsingThreads = false;
    bool IsStepThreads = false;
    bool IsRadicalThreads = false;
    bool IsLogarifmThreads = false;
    bool IsFuncThreads = false;
    int32_t AllThreadsCount = 0;
    int32_t StepThreads = 0;
    int32_t RadicalThreads = 0;
    int32_t LogarifmThreads = 0;
    int32_t FuncThreads = 0;
    int32_t StepThreadsMemoryIndex = 0;
    int32_t RadicalThreadsMemoryIndex = 0;
    int32_t LogarifmThreadsMemoryIndex = 0;
    int32_t FuncThreadsMemoryIndex = 0;
};

// Every setting the digit floor reads, in one record.
struct DigitSettings {
    ExtNumberSettings ext;
    LibraryOptionCopies library;
    int32_t DelMoreExist = 0;   // cut switch of the precision options
    int32_t exactnessRule = 0;  // setexactoption: 0 larger, 1 smaller, 2 dividend's, 3 divisor's
};

class OptionsContainer;
// Copies the fields above from the options store.
void CopyExtNumberSettings(const OptionsContainer& from, ExtNumberSettings& to);

// The process copies: the current kernel object's, else a process-wide set
// of defaults (used before start-up and by tests). New snapshots copy them;
// a thread with nothing bound reads them.
DigitSettings& ProcessDigitSettings();
ExtNumberSettings& CurrentExtSettings();
// What is in force on the calling thread: the snapshot bound to it, else
// the process copies.
// (Inline: every plain run and every operator asks.)
extern constinit thread_local const DigitSettings* t_boundDigitSettings;
inline const DigitSettings& DigitSettingsInForce() {
    return t_boundDigitSettings ? *t_boundDigitSettings : ProcessDigitSettings();
}
inline const ExtNumberSettings& ExtSettingsInForce() { return DigitSettingsInForce().ext; }
// Binds a snapshot to the calling thread (null: none; the process copies
// are in force again) and returns what was bound. The caller keeps the
// snapshot alive while it is bound.
const DigitSettings* BindThreadDigitSettings(const DigitSettings* settings);
// The snapshot bound to the calling thread, null when none is.
const DigitSettings* ThreadDigitSettings();
// The default digit type (TypeNumber), for a digit-type argument of -1.
int32_t DefaultDigitType();
// t, or the default digit type when t is -1.
int32_t ResolveDigitType(int32_t t);
