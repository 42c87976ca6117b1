// The values of a formula over a range of one variable (the calcvalues
// built-in), serially or in batches on the calculation pool.
#pragma once

#include <cstdint>

class BuiltinCall;
class EquationItem;
class EvalEnvironment;
class XFuncLib;
class XMatrix;
class XNumber;

// Longest variable name a pooled evaluation takes (longer names are cut).
inline constexpr int32_t kCalcValuesNameLimit = 299;

// The formula evaluated with the variable `name` running from `from` by
// `step` for n = the integer part of (to - from) / step values (to itself
// is not reached): a new one-dimensional matrix of n cells, cell i an object
// value holding a point (x_i, the formula's number at x_i, index i); the y
// of a point is absent when the formula gave no number there. The values
// are spread over the pool in batches of FuncThreads threads when the
// library uses the pool for functions, with the same cells as the serial
// evaluation. No matrix, before anything is evaluated, when the step is 0,
// leads away from `to`, or gives more values than a matrix holds
// (XMatrix::kMaxMatrixCells): the run gets a warning that names the step
// and the reason and goes on. No matrix either when lib or formula is
// missing. A stop request or an error of the run (a point that failed),
// looked at between values, leaves the cells not yet reached empty: no
// later point is computed.
XMatrix* CalcValues(EvalEnvironment& env, XFuncLib* lib, EquationItem* formula, const XNumber& from, const XNumber& to,
                    const XNumber& step, const char* name);

// The calcvalues built-in (formula, from, to, step, variable name, one more
// argument): a coordinate-matrix object of the points CalcValues gives (the
// points where the formula gave a number), or the undefined number (also
// when a stop came before the points were all gathered). from
// and to count only when both are numbers (else both 0), step when it is a
// number (else 0); the name is "x" unless the fifth argument is a text. The
// dispatcher fills id 114 with it unless the formula group registers its own.
void BuiltinCalcValues(BuiltinCall& call);
