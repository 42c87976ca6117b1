// A hung server (the MariaDB test server frozen with SIGSTOP: its port
// still accepts connections, and nothing answers) holds neither a
// connection attempt nor a statement past the options' time limits, and a
// stop of the run (SIGINT to tvrun, as Stop in the window) ends a run that
// waits on it. Each test freezes its own server once a freeze has landed
// (every thread of it stopped) and thaws it before it ends; the bounds
// below only end a test that would otherwise hang.
#include <gtest/gtest.h>

#include <signal.h>

#include <string>

#include "databases/odbcconnection.h"
#include "databases/odbclayer.h"
#include "manager_fixture.h"
#include "mariadb_server.h"
#include "platform/codepage.h"
#include "server_limits.h"
#include "server_script.h"

using namespace tv::databases;
using tv::platform::FromWide;

namespace {

using tvtest::Limits;

// Thaws the server whatever way a test ends.
struct ThawAtEnd {
    ~ThawAtEnd() { tvtest::MariaDbServer::Get().Thaw(); }
};

DbConnectionSettings FrozenSettings(const std::string& database, bool fresh) {
    return tvtest::ServerDatabase(database, fresh);
}

TEST(FrozenServer, ConnectAndStatementGiveUpWithinTheirLimits) {
    TV_REQUIRE_MARIADB();
    Limits limits(1, 1);
    const DbConnectionSettings settings = FrozenSettings("frozen", true);
    std::string error;
    auto made = OdbcLayer().Connect(settings, 1, &error);
    ASSERT_TRUE(made) << error;
    auto* c = static_cast<OdbcConnection*>(made.get());
    ASSERT_TRUE(c->Execute(u"CREATE TABLE t (n INT)"));

    ThawAtEnd thaw;
    ASSERT_TRUE(tvtest::MariaDbServer::Get().Freeze());
    EXPECT_FALSE(c->Execute(u"INSERT INTO t VALUES (1)"));
    ASSERT_EQ(c->LastErrors().size(), 1u);
    EXPECT_EQ(c->LastErrors()[0].state, u"HYT00");
    EXPECT_EQ(FromWide(c->LastErrors()[0].message),
              "the server did not answer within 1 second, and the statement was given up; the server may still "
              "carry it out (Settings, Database page: \"Give up a statement after (seconds)\" sets the time)");
    // A connect meets the same server: it gives up too, and says so.
    EXPECT_EQ(OdbcLayer().Connect(settings, 1, &error), nullptr);
    // In the program's own words, with no raw number before them.
    EXPECT_EQ(error, "the server did not accept the connection within 1 second (Settings, Database page: \"Give up a "
                     "connection after (seconds)\" sets the time)");
    // And again on the connection, which now has to connect first.
    EXPECT_FALSE(c->Execute(u"SELECT 1"));
    ASSERT_FALSE(c->LastErrors().empty());
    EXPECT_EQ(c->LastErrors()[0].state, u"HYT01");

    // The server answers again: the connection comes back by itself.
    tvtest::MariaDbServer::Get().Thaw();
    EXPECT_TRUE(c->Execute(u"INSERT INTO t VALUES (2)")) << FormatOdbcErrors(c->LastErrors());
    std::string rows;
    ASSERT_TRUE(tvtest::MariaDbServer::Get().Client("SELECT n FROM frozen.t", &rows));
    // The first INSERT was never answered; whether the frozen server took it
    // when it went on is its own affair, the second is there.
    EXPECT_NE(rows.find("2\n"), std::string::npos) << rows;
}

TEST(FrozenServer, ScriptsGiveUpAndAStopEndsTheRun) {
    TV_REQUIRE_MARIADB();
    // Two entries of the one server: each opendb connects anew.
    tvtest::RunFolder folder({{"server", "frozenrun"}, {"other", "frozenrun"}});
    ASSERT_TRUE(folder.Error().empty()) << folder.Error();
    tvtest::MariaDbServer& server = tvtest::MariaDbServer::Get();
    ThawAtEnd thaw;
    // The script waits for the test to freeze the server: its statement is
    // then the first one nothing answers.
    const std::string waitForTheFreeze =
        "db = opendb(\"server\");\n"
        "print(\"ready\");\n"
        "while (querydb(db, \"SELECT 1\") == 1) { sleep(20); }\n";
    bool frozen = false;
    auto freezeWhenReady = [&](const std::string& line, pid_t) {
        if (line == "ready") frozen = server.Freeze();
    };

    // Limits of two seconds: the statement and then a connect give up, and
    // the run goes on to its end.
    tvtest::TvrunResult run = tvtest::RunTvrun(folder.Path(),
                                               waitForTheFreeze +
                                                   "print(\"statement given up\");\n"
                                                   "other = opendb(\"other\");\n"
                                                   "print(\"connect given up [\", other, \"]\");\n",
                                               2, 2, {}, freezeWhenReady);
    ASSERT_FALSE(run.killed) << run.output;
    ASSERT_TRUE(frozen) << run.output;
    EXPECT_NE(run.output.find("ready\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("statement given up\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("connect given up [ ]\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Warning(line 3 function database) :the "
                              "server did not answer within 2 seconds, and the statement was given up; the server "
                              "may still carry it out"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("Warning(line 5 function opendb) :The database other could not be opened: "
                              "the server did not accept the connection within 2 seconds"),
              std::string::npos)
        << run.output;

    // Limits far beyond the run's own: only a stop (SIGINT, as Stop in the
    // window) ends a connect to the frozen server...
    run = tvtest::RunTvrun(folder.Path(), "print(\"connecting\");\ndb = opendb(\"server\");\nprint(\"opened\");\n", 600,
                           600, {}, [](const std::string& line, pid_t pid) {
                               if (line == "connecting") kill(pid, SIGINT);
                           });
    ASSERT_FALSE(run.killed) << run.output;
    EXPECT_EQ(run.exitCode, 3) << run.output;  // tvrun's code of a run it had to stop
    EXPECT_EQ(run.output.find("opened\n"), std::string::npos) << run.output;

    // ... and a statement the frozen server does not answer. What a table
    // held when the run was stopped is dropped, with a warning.
    server.Thaw();
    frozen = false;
    run = tvtest::RunTvrun(folder.Path(),
                           "db = opendb(\"server\");\n"
                           "querydb(db, \"CREATE TABLE held (id INT PRIMARY KEY)\");\n"
                           "t = opentable(db, \"held\");\n"
                           "addrowdb(t);\n"
                           "savetodb(t, 0, 1);\n"
                           "print(\"ready\");\n"
                           "while (querydb(db, \"SELECT 1\") == 1) { sleep(20); }\n"
                           "print(\"never\");\n",
                           600, 600, {}, [&](const std::string& line, pid_t pid) {
                               if (line != "ready") return;
                               frozen = server.Freeze();
                               kill(pid, SIGINT);
                           });
    ASSERT_FALSE(run.killed) << run.output;
    ASSERT_TRUE(frozen) << run.output;
    EXPECT_EQ(run.exitCode, 3) << run.output;
    EXPECT_EQ(run.output.find("never"), std::string::npos) << run.output;
    // A stop is no failure of the server: no box.
    EXPECT_EQ(run.output.find("box:"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Warning(line 5 function database) :the run ended, and the changes of table \"held\" "
                              "not written with updatedb are dropped: added rows: 1"),
              std::string::npos)
        << run.output;

    server.Thaw();
    std::string out;
    EXPECT_TRUE(server.Client("SELECT COUNT(*) FROM frozenrun.held", &out)) << out;
    EXPECT_EQ(out, "0\n");
}

}  // namespace
