// The calculation settings of one evaluation: every option the engine
// computes with, in one immutable record.
//
// A script run takes a snapshot when it starts, the calculator pane at each
// calculation, a graph curve when its computation starts; the snapshot
// does not change while it is held, whatever the settings dialog or
// another run does meanwhile. A script's own option built-ins
// (enable_extnumber, setexactoption) put a changed copy in force for their
// run (EvalEnvironment::ReplaceSettings) and change the process copies as
// they always did, so later runs start with the change.
//
// The parts: the digit floor's (digits/digitsettings.h: digit type, the
// digits of each operation, the library's precision and thread copies, the
// cut switch and the exactness rule), the numeric values' (numbers/
// numberoptions.h: extreme numbers on, the value limit, the overflow
// rules, the output digits) and the evaluator's own.
#pragma once

#include <cstdint>
#include <memory>

#include "digits/digitsettings.h"
#include "numbers/numberoptions.h"

class XNumber;

struct CalcSettings {
    DigitSettings digits;
    NumberOptions numbers;  // numbers.LimitMaxNumber points into limitNumber
    std::shared_ptr<const XNumber> limitNumber;
    bool ViewConstAsExtnum = false;         // pi and e read as extreme numbers
    int32_t ProgramMemorySizeIndex32 = 0;  // the memory a run's texts and arrays may take

    // A snapshot of the settings in force for new evaluations: the process
    // copies of the digit floor and the numeric values, and the options
    // store's fields of the evaluator.
    static std::shared_ptr<const CalcSettings> TakeInForce();
    // A copy of base to change (an option built-in).
    static std::shared_ptr<CalcSettings> CopyOf(const CalcSettings& base);
};
