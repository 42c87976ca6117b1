// Number-level wrappers of the function library's extreme-number kernels.
//
// Each takes two numeric values and returns a new one owned by the caller,
// or nullptr when no number could be made. With extreme numbers enabled
// both operands are taken as extreme numbers (an extnumber operand's own
// number, any other converted) and the kernel computes an extnumber result;
// otherwise the result is a double, and when that double is infinite the
// kernel computes from extreme numbers made of both operands. Division
// computes in doubles unless an operand is an extreme number and extreme
// numbers are enabled. These are the library object's SummationXNumber ...
// LogarifmXNumber; they need no library state beyond the kernels.
#pragma once

#include <cstdint>

class XNumber;

XNumber* SummationXNumber(const XNumber* left, const XNumber* right);
XNumber* SubtractionXNumber(const XNumber* left, const XNumber* right);
XNumber* MultiplicationXNumber(const XNumber* left, const XNumber* right);
// digits: fraction digits of an extreme quotient (0: the option DivExact).
XNumber* DivideXNumber(const XNumber* left, const XNumber* right, int32_t digits, int32_t flag);
XNumber* ExponentXNumber(const XNumber* left, const XNumber* right, int32_t flag);
// The logarithm of value to base: in doubles while that is finite.
XNumber* LogarifmXNumber(const XNumber* value, const XNumber* base, int32_t flag);
