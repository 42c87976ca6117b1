// What a statement given up after DbQueryTimeout (while another session of
// the MariaDB test server holds a lock) turns out to have done, as the next
// statement of the connection tells the script: judged by what the
// statement sent, "not known" (and the table read again) where the server
// cannot tell, never a yes or a no the server's rows contradict. The
// server's own rows, read with the mariadb client, are the judge.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mariadb_server.h"
#include "server_locks.h"
#include "server_script.h"

namespace {

using tvtest::MariaDbServer;
using tvtest::Rows;
using tvtest::ServerHolds;
using tvtest::Step;
using tvtest::WaitForStep;

const char* const kNotCarried = "the server did not carry out the statement that was given up";
const char* const kCarried = "the server did carry out the statement that was given up";

// dbseek(t, 0); savetodb(t, 1, 11); updatedb(t) meets a lock of another
// session and is given up; the next statement ends the old session on the
// server and asks for the row by its key and the value sent: the script is
// told what the server holds, and its table shows it.
TEST(GivenUpRows, AnUpdateIsJudgedByTheValueItSent) {
    TV_REQUIRE_MARIADB();
    const std::string script =
        "db = opendb(\"server\");\n"
        "other = opendb(\"other\");\n"
        "t = opentable(db, \"gk\");\n"
        "print(\"ready\");\n" +
        WaitForStep(1) +
        "dbseek(t, 0);\n"
        "savetodb(t, 1, 11);\n"
        "print(\"given up \", updatedb(t));\n" +
        WaitForStep(2) + "print(\"next \", querydb(db, \"SELECT 1\"), \", value \", readfromdb(t, 1));\n";
    struct Case {
        const char* name;
        std::vector<std::u16string> lock;
        bool letGo;  // the lock goes while the statement is given up: the server carries it out
        const char* told;
        const char* value;
    } cases[] = {
        {"table lock", {u"LOCK TABLES gk READ"}, false, kNotCarried, "10"},
        {"row lock", {u"START TRANSACTION", u"SELECT * FROM gk WHERE id = 1 FOR UPDATE"}, false, kNotCarried, "10"},
        {"row lock let go", {u"START TRANSACTION", u"SELECT * FROM gk WHERE id = 1 FOR UPDATE"}, true, kCarried,
         "11"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string database = "gk" + std::to_string(++n);
        tvtest::RunFolder folder({{"server", database}, {"other", database}});
        ASSERT_TRUE(folder.Error().empty()) << folder.Error();
        ASSERT_TRUE(MariaDbServer::Get().Client("CREATE TABLE `" + database + "`.gk (id INT PRIMARY KEY, v INT); " +
                                                "INSERT INTO `" + database + "`.gk VALUES (1, 10); CREATE TABLE `" +
                                                database + "`.go (n INT)"));
        std::unique_ptr<tvtest::HeldLock> lock;
        const tvtest::TvrunResult run =
            tvtest::RunTvrun(folder.Path(), script, 30, 2, {}, [&](const std::string& line, pid_t) {
                if (line == "ready") {
                    lock = std::make_unique<tvtest::HeldLock>(database, c.lock);
                    Step(database, 1);
                } else if (line.rfind("given up ", 0) == 0) {
                    if (c.letGo) {
                        lock->Release();
                        EXPECT_TRUE(ServerHolds("SELECT v FROM `" + database + "`.gk", "11\n"));
                    }
                    Step(database, 2);
                }
            });
        ASSERT_FALSE(run.killed) << run.output;
        EXPECT_NE(run.output.find("given up 0\n"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("next 1, value " + std::string(c.value) + "\n"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("Warning(line 10 function database) :row 0 (id = 1) of table \"gk\": " +
                                  std::string(c.told)),
                  std::string::npos)
            << run.output;
        lock.reset();
        EXPECT_EQ(Rows("SELECT v FROM `" + database + "`.gk"), std::string(c.value) + "\n");
    }
}

// In a table without a key, a row equal to another cannot be told from it:
// a DELETE of one of two equal rows (which the server carried out once the
// lock went) and an INSERT of a row the column's collation takes as equal
// to one there ("e" beside "é", which it did not carry out) are both "not
// known", and the table is read again, so that it shows what the server
// holds.
TEST(GivenUpRows, EqualRowsOfATableWithoutAKeyAreNotKnown) {
    TV_REQUIRE_MARIADB();
    const std::string database = "keyless";
    tvtest::RunFolder folder({{"server", database}, {"other", database}});
    ASSERT_TRUE(folder.Error().empty()) << folder.Error();
    ASSERT_TRUE(MariaDbServer::Get().Client(
        "CREATE TABLE `" + database + "`.kl (a INT, b INT); INSERT INTO `" + database +
        "`.kl VALUES (1, 1), (1, 1); CREATE TABLE `" + database +
        "`.kl2 (a INT, w VARCHAR(10) COLLATE utf8mb4_general_ci); INSERT INTO `" + database +
        "`.kl2 VALUES (5, 'é'); CREATE TABLE `" + database + "`.go (n INT)"));
    const std::string script =
        "db = opendb(\"server\");\n"
        "other = opendb(\"other\");\n"
        "t = opentable(db, \"kl\");\n"
        "u = opentable(db, \"kl2\");\n"
        "print(\"ready\");\n" +
        WaitForStep(1) +
        "deleterowdb(t, 0);\n"
        "print(\"deleted \", updatedb(t));\n" +
        WaitForStep(2) +
        "addrowdb(u);\n"
        "savetodb(u, 0, 5);\n"
        "savetodb(u, 1, \"e\");\n"
        "print(\"added \", updatedb(u));\n" +
        WaitForStep(3) +
        "print(\"next \", querydb(db, \"SELECT 1\"), \", rows \", countrowdb(t), \" \", countrowdb(u));\n";
    std::unique_ptr<tvtest::HeldLock> lock;
    const tvtest::TvrunResult run =
        tvtest::RunTvrun(folder.Path(), script, 30, 2, {}, [&](const std::string& line, pid_t) {
            if (line == "ready") {
                lock = std::make_unique<tvtest::HeldLock>(database, std::vector<std::u16string>{u"LOCK TABLES kl READ"});
                Step(database, 1);
            } else if (line.rfind("deleted ", 0) == 0) {
                // The DELETE goes in once the lock goes; the INSERT then meets one.
                lock->Release();
                EXPECT_TRUE(ServerHolds("SELECT COUNT(*) FROM `" + database + "`.kl", "1\n"));
                lock = std::make_unique<tvtest::HeldLock>(database, std::vector<std::u16string>{u"LOCK TABLES kl2 READ"});
                Step(database, 2);
            } else if (line.rfind("added ", 0) == 0) {
                Step(database, 3);
            }
        });
    ASSERT_FALSE(run.killed) << run.output;
    for (const char* said : {"deleted 0\n", "added 0\n", "next 1, rows 1 1\n"})
        EXPECT_NE(run.output.find(said), std::string::npos) << said << run.output;
    const std::string notKnown =
        "whether the server carried out the statement that was given up is not known (other rows of the table hold "
        "the same values, and the server cannot tell them apart); the rows of the table are read again from the "
        "server";
    for (const std::string said :
         {"Warning(line 13 function database) :the deleted row (a = 1, b = 1) of table \"kl\": " + notKnown,
          "Warning(line 15 function database) :row 1 (a = 5, w = e) of table \"kl2\": " + notKnown})
        EXPECT_NE(run.output.find(said), std::string::npos) << said << "\n" << run.output;
    EXPECT_EQ(run.output.find(kCarried), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find(kNotCarried), std::string::npos) << run.output;
    lock.reset();
    EXPECT_EQ(Rows("SELECT a, b FROM `" + database + "`.kl"), "1\t1\n");
    EXPECT_EQ(Rows("SELECT a, w FROM `" + database + "`.kl2"), "5\té\n");
}

// A statement of the script that the server was still running when the
// next session ended it: on a table that keeps transactions nothing of it
// stands; on a table without (MyISAM) the rows it had changed stay, which
// the script is told.
TEST(GivenUpRows, AStatementEndedPartWayOnATableWithoutTransactions) {
    TV_REQUIRE_MARIADB();
    struct Case {
        const char* engine;
        const char* told;
    } cases[] = {
        {"InnoDB", "the statement given up at line 4 was still running on the server and was ended there before it "
                   "finished"},
        {"MyISAM", "the statement given up at line 4 was ended on the server before it finished; a table without "
                   "transactions (such as MyISAM) keeps what the statement had changed by then, so what of it stands "
                   "is not known"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.engine);
        const std::string database = std::string("partway") + c.engine;
        tvtest::RunFolder folder({{"server", database}});
        ASSERT_TRUE(folder.Error().empty()) << folder.Error();
        ASSERT_TRUE(MariaDbServer::Get().Client("CREATE TABLE `" + database + "`.m (id INT PRIMARY KEY, v INT) ENGINE=" +
                                                c.engine + "; INSERT INTO `" + database +
                                                "`.m SELECT seq, 0 FROM seq_1_to_100"));
        // Each row holds the statement back a while: the limit gives it up
        // long before its end.
        const std::string script =
            "db = opendb(\"server\");\n"
            "print(\"ready\");\n"
            "\n"
            "print(\"update \", querydb(db, \"UPDATE m SET v = v + 1 + SLEEP(0.2)\"));\n"
            "print(\"next \", querydb(db, \"SELECT 1\"));\n";
        const tvtest::TvrunResult run = tvtest::RunTvrun(folder.Path(), script, 30, 1, {}, [](const std::string&, pid_t) {});
        ASSERT_FALSE(run.killed) << run.output;
        EXPECT_NE(run.output.find("update 0\n"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("next 1\n"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("Warning(line 5 function database) :" + std::string(c.told)), std::string::npos)
            << run.output;
        // Ended on the server: nothing changes after the run.
        const std::string after = Rows("SELECT SUM(v) FROM `" + database + "`.m");
        if (std::string(c.engine) == "InnoDB") EXPECT_EQ(after, "0\n");
        EXPECT_EQ(Rows("SELECT SUM(v) FROM `" + database + "`.m"), after);
    }
}

// Autocommit switched off in a SET list is the server's state, not a word
// of the statement: after the server is killed and started again, COMMIT
// as the first statement is refused and names the rolled-back transaction,
// and the new session has autocommit off again.
TEST(GivenUpZ, AutocommitOffInASetListAndACommitAfterARestart) {
    TV_REQUIRE_MARIADB();
    const std::string database = "setlist";
    tvtest::RunFolder folder({{"server", database}, {"other", database}});
    ASSERT_TRUE(folder.Error().empty()) << folder.Error();
    ASSERT_TRUE(MariaDbServer::Get().Client("CREATE TABLE `" + database + "`.tx (id INT PRIMARY KEY); CREATE TABLE `" +
                                            database + "`.go (n INT)"));
    const std::string script =
        "db = opendb(\"server\");\n"
        "other = opendb(\"other\");\n"
        "print(\"off \", querydb(db, \"SET sql_mode = DEFAULT, autocommit = 0\"));\n"
        "print(\"first \", querydb(db, \"INSERT INTO tx VALUES (1)\"));\n"
        "print(\"ready\");\n"
        "k = 0;\n"
        "while (querydb(other, \"SELECT 1\") == 1 && k < 3000) { sleep(20); k = k + 1; }\n"
        "while (querydb(other, \"SELECT 1\") == 0 && k < 3000) { sleep(20); k = k + 1; }\n"
        "print(\"commit \", querydb(db, \"COMMIT\"));\n"
        "print(\"second \", querydb(db, \"INSERT INTO tx VALUES (2)\"));\n"
        "print(\"ended \", querydb(db, \"ROLLBACK\"));\n"
        "print(\"third \", querydb(db, \"INSERT INTO tx VALUES (3)\"));\n"
        "print(\"uncommitted\");\n" +
        WaitForStep(1) + "print(\"committed \", querydb(db, \"COMMIT\"));\n";
    std::string beforeCommit;
    const tvtest::TvrunResult run =
        tvtest::RunTvrun(folder.Path(), script, 30, 30, {}, [&](const std::string& line, pid_t) {
            if (line == "ready") {
                MariaDbServer::Get().Stop();
                EXPECT_TRUE(MariaDbServer::Get().Restart()) << MariaDbServer::Get().Error();
            } else if (line == "uncommitted") {
                // Under autocommit off the third row waits for COMMIT.
                beforeCommit = Rows("SELECT COUNT(*) FROM `" + database + "`.tx");
                Step(database, 1);
            }
        });
    ASSERT_FALSE(run.killed) << run.output;
    for (const char* said : {"off 1\n", "first 1\n", "commit 0\n", "second 0\n", "ended 1\n", "third 1\n",
                             "committed 1\n"})
        EXPECT_NE(run.output.find(said), std::string::npos) << said << run.output;
    for (const char* warning :
         {"Warning(line 9 function database) :the session with the server was lost, and with it the transaction the "
          "script had begun: the server rolled it back, and its statements are undone",
          "Warning(line 9 function database) :refused: the transaction the script had begun was rolled back",
          "Warning(line 10 function database) :refused: the transaction"})
        EXPECT_NE(run.output.find(warning), std::string::npos) << warning << "\n" << run.output;
    EXPECT_EQ(beforeCommit, "0\n");
    EXPECT_EQ(Rows("SELECT id FROM `" + database + "`.tx ORDER BY id"), "3\n");
}

}  // namespace
