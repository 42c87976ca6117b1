// The option values the digit floor reads: the digit type of new numbers,
// the digits kept by each kind of operation, where a read exponent goes and
// how many fraction digits a converted text gets.
//
// They are copies of the options store's fields of the same names (option
// ids of options.xml), held by the current kernel object (DigitKernels::
// options) and filled from the store with CopyExtNumberSettings at start-up
// and at each script start; tests set them directly. Without a kernel
// object the defaults below are in force.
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

class OptionsContainer;
// Copies the fields above from the options store.
void CopyExtNumberSettings(const OptionsContainer& from, ExtNumberSettings& to);

// The option values in force: the current kernel object's, else a
// process-wide set of defaults (used before start-up and by tests).
ExtNumberSettings& CurrentExtSettings();
// The default digit type (TypeNumber), for a digit-type argument of -1.
int32_t DefaultDigitType();
// t, or the default digit type when t is -1.
int32_t ResolveDigitType(int32_t t);
