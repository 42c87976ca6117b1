// A run ends within its bound whatever its calls to the server wait for,
// against the MariaDB test server: a text of two statements that the server
// refuses after a save leaves the session as usable as before (the driver
// would otherwise keep the connection's lock, and closing the connection
// at closedb or the end of the run would wait for it for good), and a call
// the server holds (a lock wait, a frozen server) ends with the run's time
// limit or SIGTERM. The judges are the server (its rows, its general log,
// its sessions), tvrun's exit status and output; the waits end with the
// server's own state or a signal of the test, never after a time of the
// test's own.
#include <gtest/gtest.h>

#include <signal.h>

#include <string>
#include <utility>
#include <vector>

#include "general_log.h"
#include "mariadb_server.h"
#include "server_locks.h"
#include "server_script.h"

namespace {

using tvtest::MariaDbServer;
using tvtest::Rows;

struct ThawAtEnd {
    ~ThawAtEnd() { MariaDbServer::Get().Thaw(); }
};

const char kRefused[] =
    "syntax error or access violation: You have an error in your SQL syntax; check the manual that corresponds to "
    "your MariaDB server version for the right syntax to use near 'INSERT INTO hh VALUES (3, 'c')' at line 1 (server "
    "code 1064, SQLSTATE 42000)";

// The two statements come after a save (its INSERT prepared and kept by the
// session); the session serves the statements after them, the text with a
// ";" inside a value and the one with a ";" at its end among them. Each case
// ends the run its own way: at the script's end, with closedb first, by the
// time limit, by SIGTERM.
TEST(DriverCallsBounded, ATextOfTwoStatementsAfterASaveIsRefusedAndTheRunEnds) {
    TV_REQUIRE_MARIADB();
    const std::string database = "twostatements";
    const std::string common =
        "db = opendb(\"server\");\n"
        "t = opentable(db, \"hh\");\n"
        "addrowdb(t); savetodb(t, 0, 1); savetodb(t, 1, \"a\");\n"
        "print(\"saved \", updatedb(t));\n"
        "print(\"two \", querydb(db, \"INSERT INTO hh VALUES (2, 'b'); INSERT INTO hh VALUES (3, 'c')\"));\n"
        "print(\"inside \", querydb(db, \"INSERT INTO hh VALUES (5, 'x;y')\"));\n"
        "print(\"after \", querydb(db, \"INSERT INTO hh VALUES (6, 'z');\"));\n";
    const int twoLine = 5;
    struct Case {
        const char* name;
        std::string end;               // the script after the common part
        std::vector<std::string> options, hooks;
        int signal;                    // sent once "ready" is printed (0: none)
        int status;
        std::string last;              // the last line the script prints
    };
    const std::string wait = "print(\"ready\");\nwhile (1) { sleep(20); }\n";
    const std::vector<Case> cases = {
        {"the end of the script", "print(\"end\");\n", {}, {}, 0, 1, "end"},
        {"closedb", "print(\"closed \", closedb(db));\nprint(\"end\");\n", {}, {}, 0, 1, "end"},
        // The limit passes once the test lets it (SIGUSR2), when the run
        // is past the two statements.
        {"the time limit", wait, {"--timeout", "0.001"}, {"TVRUN_LIMIT_AFTER_SIGNAL=1"}, SIGUSR2, 3, "ready"},
        {"SIGTERM", wait, {}, {}, SIGTERM, 3, "ready"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tvtest::RunFolder folder(std::vector<std::pair<std::string, std::string>>{{"server", database}});
        ASSERT_TRUE(folder.Error().empty()) << folder.Error();
        ASSERT_TRUE(MariaDbServer::Get().Client("CREATE TABLE `" + database +
                                                "`.hh (id INT PRIMARY KEY, v VARCHAR(10)) ENGINE = InnoDB"));
        tvtest::GeneralLog log;
        const tvtest::TvrunResult run = tvtest::RunTvrun(
            folder.Path(), common + c.end, 30, 30, c.options,
            [&](const std::string& line, pid_t pid) {
                if (c.signal != 0 && line == "ready") kill(pid, c.signal);
            },
            c.hooks);
        ASSERT_FALSE(run.killed) << run.output;
        EXPECT_EQ(run.exitCode, c.status) << run.output;
        for (const std::string& line : {std::string("saved 1"), std::string("two 0"), std::string("inside 1"),
                                        std::string("after 1"), c.last})
            EXPECT_NE(run.output.find(line + "\n"), std::string::npos) << line << "\n" << run.output;
        if (c.name == std::string("closedb")) EXPECT_NE(run.output.find("closed 0\n"), std::string::npos) << run.output;
        if (c.signal == SIGUSR2)
            EXPECT_NE(run.output.find("ready\nThe run was stopped: its time limit of 0.001 seconds was reached\n"),
                      std::string::npos)
                << run.output;
        // The refusal in its box and as the run's warning, written at the
        // run's end.
        EXPECT_NE(run.output.find("box: Tervalon Database Error: S" + std::string(kRefused + 1)), std::string::npos)
            << run.output;
        EXPECT_NE(run.output.find("Warning(line " + std::to_string(twoLine) + " function database) :" + kRefused),
                  std::string::npos)
            << run.output;
        // The server refused the text whole (neither of its statements
        // reached it on its own): it holds the save and the rows after the
        // text.
        EXPECT_EQ(Rows("SELECT id, v FROM `" + database + "`.hh ORDER BY id"), "1\ta\n5\tx;y\n6\tz\n");
        EXPECT_EQ(Rows("SELECT COUNT(*) FROM mysql.general_log WHERE argument LIKE '%VALUES (2, ''b'')%' OR "
                       "argument LIKE '%VALUES (3, ''c'')%'"),
                  "0\n");
        // The session ended when the run closed it.
        EXPECT_EQ(Rows("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE DB = '" + database + "'"), "0\n");
    }
}

// A statement the server holds (it waits for a row another session keeps
// locked; then also with the server frozen) ends with the run's time limit
// (let pass by the test once the server shows the statement waiting) and
// with SIGTERM: status 3, the run's warnings written (the server may still
// carry the statement out: its session waits on), nothing after the
// statement run.
TEST(DriverCallsBounded, ACallTheServerHoldsEndsWithTheRunsLimitOrSigterm) {
    TV_REQUIRE_MARIADB();
    const std::string database = "heldcalls";
    MariaDbServer& server = MariaDbServer::Get();
    ThawAtEnd thaw;
    struct Case {
        const char* name;
        bool freeze;
        bool term;
    };
    const Case cases[] = {
        {"a lock wait, the time limit", false, false},
        {"a lock wait, SIGTERM", false, true},
        {"a frozen server, the time limit", true, false},
        {"a frozen server, SIGTERM", true, true},
    };
    const std::string script =
        "db = opendb(\"server\");\n"
        "print(\"ready\");\n"
        "print(\"inserted \", querydb(db, \"INSERT INTO held VALUES (1)\"));\n"
        "print(\"never\");\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tvtest::RunFolder folder(std::vector<std::pair<std::string, std::string>>{{"server", database}});
        ASSERT_TRUE(folder.Error().empty()) << folder.Error();
        ASSERT_TRUE(server.Client("CREATE TABLE `" + database + "`.held (id INT PRIMARY KEY) ENGINE = InnoDB"));
        auto lock = tvtest::RowLockOf(database, u"INSERT INTO held VALUES (1)");
        bool held = false;
        // The limits of the options far beyond the test's: only the run's
        // own end ends the call.
        const tvtest::TvrunResult run = tvtest::RunTvrun(
            folder.Path(), script, 600, 600,
            c.term ? std::vector<std::string>{} : std::vector<std::string>{"--timeout", "0.001"},
            [&](const std::string& line, pid_t pid) {
                if (line != "ready") return;
                // The script's INSERT is on the server, waiting for the row.
                held = tvtest::ServerHolds("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE DB = '" +
                                               database + "' AND INFO = 'INSERT INTO held VALUES (1)'",
                                           "1\n");
                if (c.freeze) held = held && server.Freeze();
                kill(pid, c.term ? SIGTERM : SIGUSR2);
            },
            c.term ? std::vector<std::string>{} : std::vector<std::string>{"TVRUN_LIMIT_AFTER_SIGNAL=1"});
        server.Thaw();
        ASSERT_FALSE(run.killed) << run.output;
        EXPECT_TRUE(held) << run.output;
        EXPECT_EQ(run.exitCode, 3) << run.output;
        EXPECT_EQ(run.output.find("inserted"), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("never"), std::string::npos) << run.output;
        if (!c.term)
            EXPECT_NE(run.output.find("The run was stopped: its time limit of 0.001 seconds was reached\n"),
                      std::string::npos)
                << run.output;
        EXPECT_NE(run.output.find("Warning(line 3 function database) :the run was stopped before the server answered; "
                                  "the server may still carry the statement out"),
                  std::string::npos)
            << run.output;
        EXPECT_EQ(run.output.find("box:"), std::string::npos) << run.output;
    }
}

}  // namespace
