// The sums and products of script values spread over the calculation pool
// (the built-ins summall, multiall, summation and multiplying when the pool
// is on for functions), and the plain loop they replace.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class ThreadPoolRegistry;
class XNumber;

namespace tv::funclib {

// The plain loop: start op terms[first] op terms[first + 1] ... with the
// value operators, in order (start is taken over; null terms are skipped).
// On a stop: the partial result.
XNumber* FoldTerms(XNumber* start, const std::vector<const XNumber*>& terms, size_t first, bool product);

// The sum (product=false) or product of the terms over up to `threads`
// reserved pool threads, identical to the plain loop to the digit. Null
// where the pool cannot help or could change the result: the caller then
// runs the plain loop. See pooledreduce.cpp for when it runs.
XNumber* PooledReduce(ThreadPoolRegistry* pool, const std::vector<const XNumber*>& terms, bool product,
                      int32_t threads);

// Sizes below which the plain loop is kept (total digits of the terms), the
// digits each thread must have at least, the limbs of the shorter factor
// below which one product is not split over the threads, and the digit
// positions of a sum per item of work; tests lower them to reach every path
// (and the carries between items) with small terms. Zero restores the
// defaults; while they are lowered the pool also ignores the machine's load.
void SetPooledReduceThresholdsForTest(int64_t minimumDigits, int64_t digitsPerThread, size_t splitLimbs,
                                      size_t sumItemColumns = 0);
// How many pooled reductions ran to their end (tests).
uint64_t PooledReduceRunsForTest();

}  // namespace tv::funclib
