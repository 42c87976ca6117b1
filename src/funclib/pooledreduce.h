// The sums and products of script values spread over the calculation pool
// (the built-ins summall, multiall and the series sums when the pool is on
// for functions).
#pragma once

#include <cstdint>
#include <vector>

class ThreadPoolRegistry;
class XNumber;

namespace tv::funclib {

// The reduction of the sums (product=false) and products over the pool:
// passes of up to `threads` pool threads, each pass's first thread taking
// the previous pass's result. Null when no pool thread is idle (the caller
// then computes alone). On a stop: the result of the last finished pass.
XNumber* PooledReduce(ThreadPoolRegistry& pool, const std::vector<const XNumber*>& terms, bool product, int32_t threads,
                      bool recordCallerSlot);

}  // namespace tv::funclib
