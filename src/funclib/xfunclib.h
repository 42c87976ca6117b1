// The function library object (first slice): the option values the digit
// primitives, alignment and conversions read, the owner of the primitives,
// and the normalisation XFuncLib::DelNulls that every kernel uses.
//
// The rest of the library (start-up, constants, pool, kernels) extends this
// same class.
#pragma once

#include <atomic>
#include <cstdint>

#include "funclib/extnumberoperation.h"
#include "numbers/extremnumber.h"

// ---------------------------------------------------------------------------
// Option values read by the digit primitives, operand alignment and number
// conversions. Field names are the option ids of options.xml; the defaults
// are those the options store uses when the file gives none.
// The library's settings copy fills them from the options store with
// CopyExtNumberSettings (at start-up and at each script start); tests set
// them directly.
struct ExtNumberSettings {
    int32_t TypeNumber = 0;              // default digit type 0..4
    int32_t DivExact = 0;                // division digits; fraction digits of non-decimal texts
    int32_t SummExact = 0;               // addition cut (alignment code 2)
    int32_t SubtractExact = 0;           // subtraction cut (alignment code 3)
    int32_t DelMoreMuch = 0;             // multiplication cut (alignment codes 4, 7)
    int32_t DelMoreStep = 0;             // powers, roots, logarithm cut (codes 7, 8, 9)
    int32_t mantissaType = 1;            // where a read exponent goes: 1 digits, 2 int, 3 number
    int32_t DigitRightTransform = 0;     // fraction digits made when converting a text to another base
    bool TransformAsOptionExact = false; // derive that count from the text's own fraction length
    bool OutputErrors = false;           // trace log on
};

class OptionsContainer;
// Copies the fields above from the options store.
void CopyExtNumberSettings(const OptionsContainer& from, ExtNumberSettings& to);
// ---------------------------------------------------------------------------

class XFuncLib {
public:
    XFuncLib();
    ~XFuncLib();
    XFuncLib(const XFuncLib&) = delete;
    XFuncLib& operator=(const XFuncLib&) = delete;

    // Strips high-order zero integer digits and low-order zero fraction
    // digits in place. False only when the keep-digits flag stopped it.
    static bool DelNulls(ExtremNumber* x);
    // Zero digits directly after the point of a number without integer
    // digits; 0 when it has integer digits or no fraction.
    static int32_t CountFractionLeadingZeros(const ExtremNumber* x);

    ExtNumberOperation* operation = nullptr;  // the digit primitives
    ExtNumberSettings options;                 // see the block above

// The arithmetic kernels declare their members in a file of their own.
#if __has_include("funclib/xfunclib_kernels.inc")
#include "funclib/xfunclib_kernels.inc"
#endif
// Powers, roots and logarithms.
#if __has_include("funclib/xfunclib_powers.inc")
#include "funclib/xfunclib_powers.inc"
#endif
// Start-up, constants, tables and utilities of the library object.
#if __has_include("funclib/xfunclib_object.inc")
#include "funclib/xfunclib_object.inc"
#endif
// Integer, circular and hyperbolic functions and their inverses.
#if __has_include("funclib/xfunclib_functions.inc")
#include "funclib/xfunclib_functions.inc"
#endif
// The calculation thread pool.
#if __has_include("funclib/xfunclib_pool.inc")
#include "funclib/xfunclib_pool.inc"
#endif
};

// The library object of the process (created at start-up).
extern XFuncLib* g_pXFuncLib;

// The option values in force: the library's when it exists, else a
// process-wide set of defaults (used before start-up and by tests).
ExtNumberSettings& CurrentExtSettings();
// The default digit type (TypeNumber), for a digit-type argument of -1.
int32_t DefaultDigitType();
// t, or the default digit type when t is -1.
int32_t ResolveDigitType(int32_t t);
