// The MariaDB test server's general log of what the programs sent, as a
// table (mysql.general_log), from the object's making until it goes.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "mariadb_server.h"
#include "server_locks.h"

namespace tvtest {

class GeneralLog {
public:
    GeneralLog() {
        EXPECT_TRUE(MariaDbServer::Get().Client(
            "SET GLOBAL log_output = 'TABLE'; TRUNCATE mysql.general_log; SET GLOBAL general_log = ON"));
    }
    ~GeneralLog() { MariaDbServer::Get().Client("SET GLOBAL general_log = OFF"); }
    GeneralLog(const GeneralLog&) = delete;
    GeneralLog& operator=(const GeneralLog&) = delete;
    // The row statements sent (prepared ones), in the order the log holds
    // them; where given, only those whose text holds the word.
    std::string Changes(const std::string& holding = {}) const {
        std::string quoted;
        for (char c : holding) quoted += c == '\'' ? std::string("''") : std::string(1, c);
        return Rows("SELECT argument FROM mysql.general_log WHERE command_type = 'Execute' AND argument RLIKE "
                    "'^(INSERT|UPDATE|DELETE)'" +
                    (holding.empty() ? std::string() : " AND INSTR(argument, '" + quoted + "') > 0"));
    }
};

}  // namespace tvtest
