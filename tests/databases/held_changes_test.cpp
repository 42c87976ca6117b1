// When the changes of a linked table reach the server, and what each save
// answers, against the MariaDB test server: the server's own rows, read
// with the mariadb client, against what the script was told. A statement
// whose end the program did not see (given up after DbQueryTimeout while a
// row lock of another session holds it, or cut off with a server that
// stopped) is found out by the next statement of the connection, and a
// transaction lost with its session is said, and not committed.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <regex>
#include <set>
#include <string>
#include <thread>

#include "databases/odbclayer.h"
#include "mariadb_server.h"
#include "platform/codepage.h"
#include "server_script.h"

using namespace tv::databases;

namespace {

using tvtest::MariaDbServer;
using tvtest::ReadAll;
using tvtest::RunServerScript;

std::string Rows(const std::string& sql) {
    std::string out;
    EXPECT_TRUE(MariaDbServer::Get().Client(sql, &out)) << out;
    return out;
}

// The table s5: A's value is refused by the server, B's by the
// table before it is sent, C goes in, D is never saved; an edit, a
// deletion and an added row of another table are dropped by closetable,
// an emptying by closedb.
TEST(HeldChanges, ASaveAnswersForTheRowsItTried) {
    TV_REQUIRE_MARIADB();
    const std::string out = RunServerScript("db_held", "held");
    EXPECT_EQ(out, ReadAll(std::string(TV_SERVER_GOLDEN_DIR) + "/db_held.expected"));
    EXPECT_EQ(Rows("SELECT id, IFNULL(ti, 'NULL'), IFNULL(tm, 'NULL') FROM held.s5 ORDER BY id"), "3\t5\tNULL\n");
    EXPECT_EQ(Rows("SELECT id, n FROM held.kept ORDER BY id"), "1\t10\n2\t20\n3\t30\n");
}

}  // namespace

namespace {

// Another session of the server holds a row lock (an uncommitted INSERT of
// that key): a statement of the script that meets it waits until
// DbQueryTimeout gives it up, and goes on only when the lock is let go.
class RowLock {
public:
    RowLock(const std::string& database, const std::u16string& insert) {
        std::string error;
        auto made = OdbcLayer().Connect(tvtest::ServerDatabase(database, false), 1, &error);
        EXPECT_TRUE(made) << error;
        connection_.reset(static_cast<OdbcConnection*>(made.release()));
        if (!connection_) return;
        EXPECT_TRUE(connection_->Execute(u"START TRANSACTION"));
        EXPECT_TRUE(connection_->Execute(insert)) << FormatOdbcErrors(connection_->LastErrors());
    }
    ~RowLock() { Release(); }
    void Release() {
        if (connection_) connection_->Execute(u"ROLLBACK");
        connection_.reset();
    }

private:
    std::unique_ptr<OdbcConnection> connection_;
};

// Waits, within a generous bound, until the query's answer is expected.
bool ServerHolds(const std::string& sql, const std::string& expected) {
    const auto until = std::chrono::steady_clock::now() + tvtest::kGenerousWait;
    while (std::chrono::steady_clock::now() < until) {
        std::string out;
        if (MariaDbServer::Get().Client(sql, &out) && out == expected) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// The script goes on past "step N" once the table go has N rows; the test
// adds them when what it waits for has happened.
std::string WaitForStep(int n) {
    return "while (countrowdb(opentable(other, \"go\")) < " + std::to_string(n) + ") { sleep(20); }\n";
}

void Step(const std::string& database, int n) {
    EXPECT_TRUE(MariaDbServer::Get().Client("INSERT INTO `" + database + "`.go VALUES (" + std::to_string(n) + ")"));
}

// An added row whose INSERT was given up is not sent again: the next save
// first finds out whether the server carried it out (the session left
// behind is ended on the server and waited for), says which, and goes on;
// the server then holds exactly what the script was told.
TEST(GivenUp, TheNextStatementFindsOutWhatBecameOfARow) {
    TV_REQUIRE_MARIADB();
    const std::string script =
        "db = opendb(\"server\");\n"
        "other = opendb(\"other\");\n"
        "t = opentable(db, \"t\");\n"
        "print(\"ready\");\n" +
        WaitForStep(1) +
        "addrowdb(t);\n"
        "savetodb(t, \"id\", 1);\n"
        "savetodb(t, \"v\", 10);\n"
        "print(\"given up \", updatedb(t));\n" +
        WaitForStep(2) +
        "addrowdb(t);\n"
        "savetodb(t, \"id\", 2);\n"
        "savetodb(t, \"v\", 20);\n"
        "print(\"next \", updatedb(t), \", rows \", countrowdb(t), \", again \", updatedb(t));\n";
    const std::string limit =
        "the server did not answer within 2 seconds, and the statement was given up; the "
        "server may still carry it out (the option DbQueryTimeout sets the time); whether "
        "the server carried the statement out is found out when the connection is made again";
    struct Case {
        bool carriedOut;
        const char* rows;
        const char* told;
        const char* next;
    } cases[] = {
        {true, "1\t10\n2\t20\n", "the server did carry out the statement that was given up", "next 1, rows 2, again 1"},
        {false, "2\t20\n", "the server did not carry out the statement that was given up", "next 1, rows 1, again 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.carriedOut ? "carried out" : "not carried out");
        const std::string database = c.carriedOut ? "givenup1" : "givenup2";
        tvtest::RunFolder folder({{"server", database}, {"other", database}});
        ASSERT_TRUE(folder.Error().empty()) << folder.Error();
        ASSERT_TRUE(MariaDbServer::Get().Client("CREATE TABLE `" + database +
                                                "`.t (id INT PRIMARY KEY, v INT); "
                                                "CREATE TABLE `" +
                                                database + "`.go (n INT)"));
        std::unique_ptr<RowLock> lock;
        const tvtest::TvrunResult run =
            tvtest::RunTvrun(folder.Path(), script, 30, 2, {}, [&](const std::string& line, pid_t) {
                if (line == "ready") {
                    lock = std::make_unique<RowLock>(database, u"INSERT INTO t VALUES (1, 99)");
                    Step(database, 1);
                } else if (line.rfind("given up ", 0) == 0) {
                    if (c.carriedOut) {
                        // The lock goes: the INSERT left behind goes in.
                        lock->Release();
                        EXPECT_TRUE(ServerHolds("SELECT id, v FROM `" + database + "`.t", "1\t10\n"));
                    }
                    Step(database, 2);
                }
            });
        ASSERT_FALSE(run.killed) << run.output;
        EXPECT_NE(run.output.find("given up 0\n"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find(std::string(c.next) + "\n"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("Warning(line 9 function updatedb) :The table t could not be saved: row 0 (id = 1) "
                                  "of table \"t\" was not inserted: [Tervalon] (0) " +
                                  limit),
                  std::string::npos)
            << run.output;
        EXPECT_NE(run.output.find("Warning(line 14 function database) :row 0 (id = 1) of table \"t\": " +
                                  std::string(c.told)),
                  std::string::npos)
            << run.output;
        lock.reset();
        EXPECT_EQ(Rows("SELECT id, v FROM `" + database + "`.t ORDER BY id"), c.rows);
    }
}

// A save that a stop (Stop in the window, SIGINT to tvrun) ends while the
// server holds its statement back says that the server may still carry it
// out.
TEST(GivenUp, AStoppedSaveSaysTheServerMayStillCarryItOut) {
    TV_REQUIRE_MARIADB();
    const std::string database = "stoppedsave";
    tvtest::RunFolder folder({{"server", database}});
    ASSERT_TRUE(folder.Error().empty()) << folder.Error();
    ASSERT_TRUE(MariaDbServer::Get().Client("CREATE TABLE `" + database + "`.t (id INT PRIMARY KEY, v INT)"));
    RowLock lock(database, u"INSERT INTO t VALUES (1, 99)");
    const std::string script =
        "db = opendb(\"server\");\n"
        "t = opentable(db, \"t\");\n"
        "addrowdb(t);\n"
        "savetodb(t, \"id\", 1);\n"
        "print(\"saving\");\n"
        "print(\"saved \", updatedb(t));\n"
        "print(\"never\");\n";
    bool waiting = false;
    const tvtest::TvrunResult run =
        tvtest::RunTvrun(folder.Path(), script, 600, 600, {}, [&](const std::string& line, pid_t pid) {
            if (line != "saving") return;
            // Stopped once the server holds the INSERT back.
            waiting = ServerHolds("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO LIKE 'INSERT INTO%'",
                                  "1\n");
            kill(pid, SIGINT);
        });
    ASSERT_FALSE(run.killed) << run.output;
    EXPECT_TRUE(waiting);
    EXPECT_EQ(run.exitCode, 3) << run.output;
    EXPECT_EQ(run.output.find("never"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Warning(line 6 function updatedb) :The table t could not be saved: row 0 (id = 1) of "
                              "table \"t\" was not inserted: the run was stopped before the server answered; the "
                              "server may still carry the statement out\n"),
              std::string::npos)
        << run.output;
}

// A transaction of the script whose session is given up is rolled back
// with it: the next statement says so, statements are refused until the
// script begins a new transaction (or ends the old one), COMMIT answers 0,
// and the statement given up is found to have been ended on the server.
TEST(GivenUp, ALostTransactionIsSaidAndNotCommitted) {
    TV_REQUIRE_MARIADB();
    const std::string database = "lostwork";
    tvtest::RunFolder folder({{"server", database}, {"other", database}});
    ASSERT_TRUE(folder.Error().empty()) << folder.Error();
    ASSERT_TRUE(MariaDbServer::Get().Client("CREATE TABLE `" + database + "`.tx (id INT PRIMARY KEY); CREATE TABLE `" +
                                            database + "`.go (n INT)"));
    const std::string script =
        "db = opendb(\"server\");\n"
        "other = opendb(\"other\");\n"
        "print(\"begin \", querydb(db, \"START TRANSACTION\"));\n"
        "print(\"first \", querydb(db, \"INSERT INTO tx VALUES (1)\"));\n"
        "print(\"ready\");\n" +
        WaitForStep(1) +
        "print(\"second \", querydb(db, \"INSERT INTO tx VALUES (2)\"));\n"
        "print(\"third \", querydb(db, \"INSERT INTO tx VALUES (3)\"));\n"
        "print(\"commit \", querydb(db, \"COMMIT\"));\n"
        "print(\"begun again \", querydb(db, \"START TRANSACTION\"));\n"
        "print(\"fourth \", querydb(db, \"INSERT INTO tx VALUES (4)\"));\n"
        "print(\"committed \", querydb(db, \"COMMIT\"));\n";
    std::unique_ptr<RowLock> lock;
    const tvtest::TvrunResult run =
        tvtest::RunTvrun(folder.Path(), script, 30, 2, {}, [&](const std::string& line, pid_t) {
            if (line != "ready") return;
            lock = std::make_unique<RowLock>(database, u"INSERT INTO tx VALUES (2)");
            Step(database, 1);
        });
    ASSERT_FALSE(run.killed) << run.output;
    for (const char* line : {"begin 1\n", "first 1\n", "second 0\n", "third 0\n", "commit 0\n", "begun again 1\n",
                             "fourth 1\n", "committed 1\n"})
        EXPECT_NE(run.output.find(line), std::string::npos) << line << run.output;
    for (const char* warning :
         {"Warning(line 8 function database) :the session with the server was lost, and with it the transaction the "
          "script had begun: the server rolled it back, and its statements are undone",
          "Warning(line 8 function database) :refused: the transaction the script had begun was rolled back with "
          "the lost session; begin a new one (START TRANSACTION or BEGIN) or end it (ROLLBACK) first",
          "Warning(line 9 function database) :refused: the transaction",
          "Warning(line 10 function database) :the statement given up at line 7 was still running on the server and "
          "was ended there before it finished"})
        EXPECT_NE(run.output.find(warning), std::string::npos) << warning << "\n" << run.output;
    lock.reset();
    EXPECT_EQ(Rows("SELECT id FROM `" + database + "`.tx ORDER BY id"), "4\n");
}

// The same after a server killed and started again, under autocommit off:
// the new session has autocommit off again, the rows of a table saved in
// the lost transaction are read again from the server, and only what was
// committed afterwards stays.
TEST(GivenUpZ, ATransactionLostWithARestartedServer) {
    TV_REQUIRE_MARIADB();
    const std::string database = "restarted";
    tvtest::RunFolder folder({{"server", database}, {"other", database}});
    ASSERT_TRUE(folder.Error().empty()) << folder.Error();
    ASSERT_TRUE(MariaDbServer::Get().Client("CREATE TABLE `" + database + "`.tx (id INT PRIMARY KEY)"));
    const std::string script =
        "db = opendb(\"server\");\n"
        "other = opendb(\"other\");\n"
        "t = opentable(db, \"tx\");\n"
        "print(\"off \", querydb(db, \"SET autocommit = 0\"));\n"
        "addrowdb(t);\n"
        "savetodb(t, 0, 1);\n"
        "print(\"saved \", updatedb(t), \", rows \", countrowdb(t));\n"
        "print(\"ready\");\n"
        "k = 0;\n"
        "while (querydb(other, \"SELECT 1\") == 1 && k < 3000) { sleep(20); k = k + 1; }\n"
        "while (querydb(other, \"SELECT 1\") == 0 && k < 3000) { sleep(20); k = k + 1; }\n"
        "print(\"back\");\n"
        "print(\"second \", querydb(db, \"INSERT INTO tx VALUES (2)\"));\n"
        "print(\"third \", querydb(db, \"INSERT INTO tx VALUES (3)\"));\n"
        "print(\"commit \", querydb(db, \"COMMIT\"));\n"
        "print(\"ended \", querydb(db, \"ROLLBACK\"), \", rows \", countrowdb(t));\n"
        "print(\"fifth \", querydb(db, \"INSERT INTO tx VALUES (5)\"));\n"
        "print(\"sixth \", querydb(db, \"INSERT INTO tx VALUES (6)\"));\n"
        "print(\"undone \", querydb(db, \"ROLLBACK\"));\n"
        "print(\"seventh \", querydb(db, \"INSERT INTO tx VALUES (7)\"), \", committed \", "
        "querydb(db, \"COMMIT\"));\n";
    const tvtest::TvrunResult run =
        tvtest::RunTvrun(folder.Path(), script, 30, 30, {}, [&](const std::string& line, pid_t) {
            if (line != "ready") return;
            MariaDbServer::Get().Stop();
            EXPECT_TRUE(MariaDbServer::Get().Restart()) << MariaDbServer::Get().Error();
        });
    ASSERT_FALSE(run.killed) << run.output;
    for (const char* line : {"off 1\n", "saved 1, rows 1\n", "back\n", "second 0\n", "third 0\n", "commit 0\n",
                             "ended 1, rows 0\n", "fifth 1\n", "sixth 1\n", "undone 1\n", "seventh 1, committed 1\n"})
        EXPECT_NE(run.output.find(line), std::string::npos) << line << run.output;
    for (const char* warning :
         {"Warning(line 14 function database) :the session with the server was lost, and with it the transaction",
          "Warning(line 14 function database) :refused: the transaction",
          "Warning(line 16 function database) :the rows of table \"tx\" were read again from the server: the "
          "transaction they were saved in was rolled back"})
        EXPECT_NE(run.output.find(warning), std::string::npos) << warning << "\n" << run.output;
    EXPECT_EQ(Rows("SELECT id FROM `" + database + "`.tx ORDER BY id"), "7\n");
}

// A save loop while the server stops and comes back: every row whose save
// answered 1 is on the server, every row answered 0 is not (none is written
// by a later save), unless the next session says that the server carried
// its statement out after all.
TEST(GivenUpZ, EverySaveAnswersWhatTheServerHoldsAcrossARestart) {
    TV_REQUIRE_MARIADB();
    const std::string database = "saveloop";
    tvtest::RunFolder folder({{"server", database}, {"other", database}});
    ASSERT_TRUE(folder.Error().empty()) << folder.Error();
    ASSERT_TRUE(MariaDbServer::Get().Client("CREATE TABLE `" + database + "`.r (id INT PRIMARY KEY)"));
    // Rows 1-10 before the stop, 11-15 while the server is away, 16-25 once
    // it is back (the script waits for each through a second connection).
    const std::string script =
        "db = opendb(\"server\");\n"
        "other = opendb(\"other\");\n"
        "t = opentable(db, \"r\");\n"
        "k = 0;\n"
        "for (i = 1; i <= 25; i = i + 1) {\n"
        "  if (i == 11) {\n"
        "    print(\"stop\");\n"
        "    while (querydb(other, \"SELECT 1\") == 1 && k < 3000) { sleep(20); k = k + 1; }\n"
        "  }\n"
        "  if (i == 16) {\n"
        "    print(\"start\");\n"
        "    while (querydb(other, \"SELECT 1\") == 0 && k < 3000) { sleep(20); k = k + 1; }\n"
        "  }\n"
        "  addrowdb(t);\n"
        "  savetodb(t, 0, i);\n"
        "  print(\"row \", i, \" \", updatedb(t));\n"
        "}\n";
    const tvtest::TvrunResult run =
        tvtest::RunTvrun(folder.Path(), script, 30, 30, {}, [&](const std::string& line, pid_t) {
            if (line == "stop") {
                MariaDbServer::Get().Stop();
            } else if (line == "start") {
                EXPECT_TRUE(MariaDbServer::Get().Restart()) << MariaDbServer::Get().Error();
            }
        });
    ASSERT_FALSE(run.killed) << run.output;
    std::set<int> answered1, answered0, carriedOut;
    const std::regex rowLine("row ([0-9]+) ([01])\n");
    for (std::sregex_iterator it(run.output.begin(), run.output.end(), rowLine), end; it != end; ++it)
        ((*it)[2] == "1" ? answered1 : answered0).insert(std::stoi((*it)[1]));
    const std::regex carried("\\(id = ([0-9]+)\\) of table \"r\": the server did carry out");
    for (std::sregex_iterator it(run.output.begin(), run.output.end(), carried), end; it != end; ++it)
        carriedOut.insert(std::stoi((*it)[1]));
    EXPECT_EQ(answered1.size() + answered0.size(), 25u) << run.output;
    for (int i = 1; i <= 10; ++i) EXPECT_TRUE(answered1.count(i)) << i << run.output;
    for (int i = 11; i <= 15; ++i) EXPECT_TRUE(answered0.count(i)) << i << run.output;
    for (int i = 16; i <= 25; ++i) EXPECT_TRUE(answered1.count(i)) << i << run.output;
    std::string expected;
    for (int i = 1; i <= 25; ++i)
        if (answered1.count(i) || carriedOut.count(i)) expected += std::to_string(i) + "\n";
    EXPECT_EQ(Rows("SELECT id FROM `" + database + "`.r ORDER BY id"), expected) << run.output;
}

}  // namespace
