// Comparison operators of extreme numbers, numeric values and script
// variables.
//
// Extreme numbers compare by value through the digit comparison of the
// function library (no stop-flag test). Numeric values compare through
// XNumber's typed comparisons and give false while the stop flag is set
// (also !=).
// Variables compare numbers by value and strings by their text; a string
// never equals a number, and objects never compare equal, less or greater.
// A number variable without a number object gets its undefined flag set
// and compares false, except that `<` first gives it the number 0.
#pragma once

#include <cstdint>

class ExtremNumber;
class XNumber;
class XVariable;

bool operator==(const ExtremNumber& a, const ExtremNumber& b);
bool operator!=(const ExtremNumber& a, const ExtremNumber& b);
bool operator<(const ExtremNumber& a, const ExtremNumber& b);
bool operator<=(const ExtremNumber& a, const ExtremNumber& b);
bool operator>(const ExtremNumber& a, const ExtremNumber& b);
bool operator>=(const ExtremNumber& a, const ExtremNumber& b);
// The int is made an extreme number of the library's default digit type.
bool operator==(const ExtremNumber& a, int32_t b);
bool operator!=(const ExtremNumber& a, int32_t b);
bool operator<(const ExtremNumber& a, int32_t b);
bool operator>(const ExtremNumber& a, int32_t b);

bool operator==(const XNumber& a, const XNumber& b);
bool operator!=(const XNumber& a, const XNumber& b);
bool operator<(const XNumber& a, const XNumber& b);
bool operator<=(const XNumber& a, const XNumber& b);
bool operator>(const XNumber& a, const XNumber& b);
bool operator>=(const XNumber& a, const XNumber& b);
bool operator==(const XNumber& a, int32_t b);
bool operator!=(const XNumber& a, int32_t b);
bool operator<(const XNumber& a, int32_t b);
bool operator>(const XNumber& a, int32_t b);
bool operator<(const XNumber& a, double b);
bool operator<=(const XNumber& a, double b);
bool operator>(const XNumber& a, double b);
bool operator>=(const XNumber& a, double b);

bool operator==(XVariable& a, const XVariable& b);
bool operator!=(XVariable& a, const XVariable& b);
bool operator<(XVariable& a, const XVariable& b);
bool operator<=(XVariable& a, const XVariable& b);
bool operator>(XVariable& a, const XVariable& b);
bool operator>=(XVariable& a, const XVariable& b);
bool operator==(XVariable& a, const XNumber& b);
bool operator!=(XVariable& a, const XNumber& b);
bool operator<(XVariable& a, const XNumber& b);
bool operator<=(XVariable& a, const XNumber& b);
bool operator>(XVariable& a, const XNumber& b);
// A number variable's number against the int; strings and objects false.
bool operator!=(XVariable& a, int32_t b);
