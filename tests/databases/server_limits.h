// The options' time limits of a connection to a server (DbConnectTimeout,
// DbQueryTimeout) for the length of a scope, for tests in this process.
#pragma once

#include <cstdint>

#include "settings/optionscontainer.h"

namespace tvtest {

class Limits {
public:
    Limits(int32_t connect, int32_t query)
        : connect_(AppOptions().DbConnectTimeout), query_(AppOptions().DbQueryTimeout) {
        AppOptions().DbConnectTimeout = connect;
        AppOptions().DbQueryTimeout = query;
    }
    ~Limits() {
        AppOptions().DbConnectTimeout = connect_;
        AppOptions().DbQueryTimeout = query_;
    }
    Limits(const Limits&) = delete;
    Limits& operator=(const Limits&) = delete;

private:
    int32_t connect_, query_;
};

}  // namespace tvtest
