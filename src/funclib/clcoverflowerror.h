// The exception of a machine-integer overflow inside a calculation. The run
// entry and the formula evaluator catch it by type and end the run or the
// evaluation with their overflow message.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

class clcoverflow_error : public std::overflow_error {
public:
    clcoverflow_error() : std::overflow_error("null") {}
    clcoverflow_error(const std::string& message, int32_t code, int32_t detail1, int32_t detail2, int32_t detail3)
        : std::overflow_error(message), code(code), detail1(detail1), detail2(detail2), detail3(detail3) {}

    int32_t code = 0;
    int32_t detail1 = 0;
    int32_t detail2 = 0;
    int32_t detail3 = 0;
};
