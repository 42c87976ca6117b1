// The option values numeric values read (see numberoptions.h).
#include "numbers/numberoptions.h"

NumberOptions& GetNumberOptions() {
    static NumberOptions options;
    return options;
}
