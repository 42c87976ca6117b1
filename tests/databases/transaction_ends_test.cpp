// How the script's transaction ended is the server's to say, against the
// MariaDB test server: a statement of the kinds that commit by themselves
// commits the open transaction before it runs, also when the server then
// refuses it; a prepared XA transaction outlives its session, and the
// statements that end an XA transaction always reach the server; after the
// script's own ROLLBACK, ROLLBACK TO SAVEPOINT, a procedure that rolls back
// or XA ROLLBACK, the tables that saved in the transaction show the rows
// the server holds and keep the changes they held. The server's rows, its
// own @@in_transaction (written into a table by the script's session), XA
// RECOVER and its general log are the judge.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "general_log.h"
#include "manager_fixture.h"
#include "mariadb_server.h"
#include "server_locks.h"
#include "server_script.h"

namespace {

using tvtest::MariaDbServer;
using tvtest::Printed;
using tvtest::Rows;
using tvtest::ServerHolds;
using tvtest::Step;
using tvtest::WaitForStep;

// A script line that prints the answer of querydb of a statement.
std::string Query(const std::string& label, const std::string& statement) {
    return "print(\"" + label + " \", querydb(db, \"" + statement + "\"));\n";
}

// A script line that adds the row (key, v) to table t and saves it.
std::string SaveRow(int key, const std::string& v) {
    const std::string k = std::to_string(key);
    return "addrowdb(t); savetodb(t, 0, " + k + "); savetodb(t, 1, \"" + v + "\");\nprint(\"saved " + k +
           " \", updatedb(t));\n";
}

// The script's lines that print the rows of table t as "id:v", one a line.
const std::string kPrintRows =
    "dbmovefirst(t);\n"
    "while (dbtableend(t) == 0) { print(readfromdb(t, 0), \":\", readfromdb(t, 1)); dbmovenext(t); }\n";

// The script goes on once the table go of the database "other" has a row,
// also where the session of "other" goes meanwhile (the server restarted):
// a table that cannot be opened then has no row count, and the script asks
// again.
const std::string kWaitThroughLoss =
    "n = 0;\n"
    "while (n < 1) { c = countrowdb(opentable(other, \"go\")); if (c >= 1) { n = c; } sleep(20); }\n";

// The server ends the one session that uses the database, and the test
// waits until it no longer holds it.
void KillTheSessionOf(const std::string& database) {
    std::string id = Rows("SELECT ID FROM information_schema.PROCESSLIST WHERE DB = '" + database + "'");
    ASSERT_FALSE(id.empty());
    id.pop_back();
    ASSERT_TRUE(MariaDbServer::Get().Client("KILL " + id));
    EXPECT_TRUE(ServerHolds("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " + id, "0\n"));
}

// The statements of a script the server answers for; the lines it said.
std::string LoggedStatements(const std::string& like) {
    return Rows("SELECT argument FROM mysql.general_log WHERE argument LIKE '" + like +
                "' AND command_type IN ('Query', 'Execute') ORDER BY event_time");
}

// The statements that commit by themselves, each refused by the server
// after it has parsed it, inside a transaction the script began (START
// TRANSACTION before each) and under autocommit off. The server commits
// before such a statement runs: the row saved before it stays after the
// script's ROLLBACK, @@in_transaction is 0 after it, and the script goes on
// under the server's autocommit. A statement the server cannot parse
// commits nothing: its transaction stays open, and ROLLBACK undoes the row
// (which the script's table then no longer shows). Nothing is said to be
// rolled back or refused.
TEST(TransactionEnds, ARefusedStatementThatCommitsByItselfCommits) {
    TV_REQUIRE_MARIADB();
    const std::vector<std::string> refused = {
        "DROP TABLE nothere",
        "CREATE TABLE dk (id INT)",
        "ALTER TABLE nothere ADD c INT",
        "CREATE INDEX i1 ON nothere (a)",
        "TRUNCATE TABLE nothere",
        "RENAME TABLE nothere TO n2",
        "LOCK TABLES nothere WRITE",
        "GRANT SELECT ON nothere.* TO nobody@nowhere",
    };
    // The statement the server cannot parse, the last one.
    const std::string unparsed = "DROP TABLE IF EXISTS";
    for (const char* begin : {"START TRANSACTION", "SET autocommit = 0"}) {
        SCOPED_TRACE(begin);
        const bool explicitly = std::string(begin) == "START TRANSACTION";
        const std::string database = explicitly ? "commitsbegun" : "commitsoff";
        tvtest::RunFolder folder({{"server", database}});
        ASSERT_TRUE(folder.Error().empty()) << folder.Error();
        // seen (MyISAM, outside every transaction): @@in_transaction of the
        // script's session after each refused statement, as the server
        // says it.
        ASSERT_TRUE(MariaDbServer::Get().Client("CREATE TABLE `" + database +
                                                "`.dk (id INT PRIMARY KEY, v VARCHAR(10)); CREATE TABLE `" + database +
                                                "`.seen (k INT, open INT) ENGINE=MyISAM"));
        std::string script = "db = opendb(\"server\");\nt = opentable(db, \"dk\");\n";
        if (!explicitly) script += Query("off", begin);
        std::string expected = explicitly ? "" : "off 1\n";
        std::string held, seen;
        for (size_t i = 0; i <= refused.size(); ++i) {
            const int key = static_cast<int>(i) + 1;
            const std::string k = std::to_string(key);
            const std::string statement = i < refused.size() ? refused[i] : unparsed;
            if (explicitly) script += Query("begun", begin);
            script += SaveRow(key, "s" + k) + Query("refused", statement) +
                      Query("seen", "INSERT INTO seen SELECT " + k + ", @@in_transaction") +
                      Query("undone", "ROLLBACK");
            expected += std::string(explicitly ? "begun 1\n" : "") + "saved " + k + " 1\nrefused 0\nseen 1\nundone 1\n";
            const bool commits = i < refused.size();
            if (commits) held += k + "\ts" + k + "\n";
            seen += k + "\t" + (commits ? "0" : "1") + "\n";
        }
        script += SaveRow(100, "last") + Query("commit", "COMMIT") + kPrintRows;
        expected += "saved 100 1\ncommit 1\n";
        held += "100\tlast\n";
        for (size_t i = 0; i < refused.size(); ++i) {
            const std::string k = std::to_string(i + 1);
            expected += k + ":s" + k + "\n";
        }
        expected += "100:last\n";
        tvtest::GeneralLog log;
        const tvtest::TvrunResult run = tvtest::RunTvrun(folder.Path(), script, 30, 30, {}, [](auto&&...) {});
        ASSERT_FALSE(run.killed) << run.output;
        EXPECT_EQ(Printed(run.output), expected) << run.output;
        EXPECT_EQ(Rows("SELECT id, v FROM `" + database + "`.dk ORDER BY id"), held);
        EXPECT_EQ(Rows("SELECT k, open FROM `" + database + "`.seen ORDER BY k"), seen);
        for (const char* unsaid : {"rolled back", "refused:", "not sent", "dropped"})
            EXPECT_EQ(run.output.find(unsaid), std::string::npos) << unsaid << "\n" << run.output;
        // Every row was sent once, and the refused statements reached the
        // server.
        const std::string sent = log.Changes("`" + database + "`.`dk`");
        for (int key = 1; key <= static_cast<int>(refused.size()) + 1; ++key) {
            const std::string row = "VALUES (" + std::to_string(key) + ", 's";
            EXPECT_NE(sent.find(row), std::string::npos) << key << "\n" << sent;
            EXPECT_EQ(sent.find(row), sent.rfind(row)) << key << "\n" << sent;
        }
        EXPECT_EQ(LoggedStatements("DROP TABLE nothere"), "DROP TABLE nothere\n");
        EXPECT_EQ(LoggedStatements("GRANT SELECT%"), "GRANT SELECT ON nothere.* TO nobody@nowhere\n");
    }
}

// The program's own statements of those kinds commit alike: deletetabledb
// of a table the database does not hold, inside the script's transaction,
// is refused and commits the row saved before it. So when the server then
// ends the session, nothing of the script's was open: no transaction is
// said to be lost, and the next save goes in.
TEST(TransactionEnds, ARefusedDropOfTheProgramCommitsToo) {
    TV_REQUIRE_MARIADB();
    const std::string database = "programdrop";
    const std::string steps = database + "steps";
    tvtest::RunFolder folder({{"server", database}, {"other", steps}});
    ASSERT_TRUE(folder.Error().empty()) << folder.Error();
    ASSERT_TRUE(MariaDbServer::Get().Client("CREATE TABLE `" + database +
                                            "`.pd (id INT PRIMARY KEY, v VARCHAR(10)); CREATE TABLE `" + steps +
                                            "`.go (n INT)"));
    const std::string script =
        "db = opendb(\"server\");\n"
        "other = opendb(\"other\");\n"
        "t = opentable(db, \"pd\");\n" +
        Query("begun", "START TRANSACTION") + SaveRow(1, "first") +
        "print(\"dropped \", deletetabledb(db, \"nothere\"));\n"
        "print(\"ready\");\n" +
        WaitForStep(1) + SaveRow(2, "second") + kPrintRows;
    std::string open;
    const tvtest::TvrunResult run =
        tvtest::RunTvrun(folder.Path(), script, 30, 30, {}, [&](const std::string& line, pid_t) {
            if (line != "ready") return;
            // The server's word: the session holds no transaction.
            open = Rows(
                "SELECT COUNT(*) FROM information_schema.INNODB_TRX t JOIN information_schema.PROCESSLIST p "
                "ON p.ID = t.trx_mysql_thread_id WHERE p.DB = '" +
                database + "' AND t.trx_rows_modified > 0");
            KillTheSessionOf(database);
            Step(steps, 1);
        });
    ASSERT_FALSE(run.killed) << run.output;
    EXPECT_EQ(open, "0\n");
    EXPECT_EQ(Printed(run.output), "begun 1\nsaved 1 1\ndropped 0\nready\nsaved 2 1\n1:first\n2:second\n")
        << run.output;
    for (const char* unsaid : {"rolled back", "refused:"})
        EXPECT_EQ(run.output.find(unsaid), std::string::npos) << unsaid << "\n" << run.output;
    EXPECT_EQ(Rows("SELECT id, v FROM `" + database + "`.pd ORDER BY id"), "1\tfirst\n2\tsecond\n");
}

// An XA transaction prepared by the script (XA START, a save, XA END, XA
// PREPARE), and then its session lost: the server restarted, or the session
// killed. The server keeps the prepared transaction (XA RECOVER lists it),
// nothing is said to be rolled back, and the script's XA COMMIT or XA
// ROLLBACK reaches the server in the new session and ends it there: the
// committed row is on the server; the rolled-back one is not, and the
// script's table no longer shows it.
TEST(TransactionEndsZ, APreparedXaTransactionOutlivesItsSession) {
    TV_REQUIRE_MARIADB();
    struct Case {
        const char* name;
        bool restart;      // else the session is killed
        const char* end;   // the script's end of the XA transaction
        const char* held;  // the server's rows at the end
    } cases[] = {
        {"server restarted, XA COMMIT", true, "XA COMMIT 'x9'", "1\tprepared\n2\tafter\n"},
        {"session killed, XA ROLLBACK", false, "XA ROLLBACK 'x9'", "2\tafter\n"},
    };
    int n = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const std::string database = "xaprepared" + std::to_string(++n);
        // The script waits for the test through a database of its own: the
        // session of the XA transaction is the only one of its database.
        const std::string steps = database + "steps";
        tvtest::RunFolder folder({{"server", database}, {"other", steps}});
        ASSERT_TRUE(folder.Error().empty()) << folder.Error();
        ASSERT_TRUE(MariaDbServer::Get().Client("CREATE TABLE `" + database +
                                                "`.xp (id INT PRIMARY KEY, v VARCHAR(10)); CREATE TABLE `" + steps +
                                                "`.go (n INT)"));
        const std::string script =
            "db = opendb(\"server\");\n"
            "other = opendb(\"other\");\n"
            "t = opentable(db, \"xp\");\n" +
            Query("started", "XA START 'x9'") + SaveRow(1, "prepared") + Query("ended", "XA END 'x9'") +
            Query("prepared", "XA PREPARE 'x9'") + "print(\"ready\");\n" + kWaitThroughLoss + Query("end", k.end) +
            "print(\"rows \", countrowdb(t));\n" + SaveRow(2, "after") + kPrintRows;
        std::string recovered;
        std::optional<tvtest::GeneralLog> log;
        const tvtest::TvrunResult run =
            tvtest::RunTvrun(folder.Path(), script, 30, 30, {}, [&](const std::string& line, pid_t) {
                if (line != "ready") return;
                if (k.restart) {
                    MariaDbServer::Get().Stop();
                    EXPECT_TRUE(MariaDbServer::Get().Restart()) << MariaDbServer::Get().Error();
                } else {
                    KillTheSessionOf(database);
                }
                // The server holds the transaction prepared, without a
                // session.
                recovered = Rows("XA RECOVER");
                log.emplace();
                Step(steps, 1);
            });
        ASSERT_FALSE(run.killed) << run.output;
        EXPECT_EQ(recovered, "1\t2\t0\tx9\n");
        const bool commits = std::string(k.end).rfind("XA COMMIT", 0) == 0;
        EXPECT_EQ(Printed(run.output), std::string("started 1\nsaved 1 1\nended 1\nprepared 1\nready\nend 1\n") +
                                           (commits ? "rows 1\n" : "rows 0\n") + "saved 2 1\n" +
                                           (commits ? "1:prepared\n" : "") + "2:after\n")
            << run.output;
        for (const char* unsaid : {"rolled back", "refused:"})
            EXPECT_EQ(run.output.find(unsaid), std::string::npos) << unsaid << "\n" << run.output;
        EXPECT_EQ(LoggedStatements("XA %"), std::string(k.end) + "\n");
        EXPECT_EQ(Rows("XA RECOVER"), "");
        EXPECT_EQ(Rows("SELECT id, v FROM `" + database + "`.xp ORDER BY id"), k.held);
        // Nothing holds the table's locks any more.
        EXPECT_TRUE(MariaDbServer::Get().Client("SET SESSION lock_wait_timeout = 5; DROP TABLE `" + database + "`.xp"));
    }
}

// A deadlock inside XA START: the server rolls the XA transaction back and
// leaves it to be ended (ROLLBACK ONLY). That is said; the script's XA END
// reaches the server, which refuses it (XAER_RMFAIL), and its XA ROLLBACK
// reaches it and ends the transaction, after which the script writes again.
TEST(TransactionEnds, AnXaTransactionADeadlockRolledBackIsEndedByTheScript) {
    TV_REQUIRE_MARIADB();
    const std::string database = "xadeadlock";
    tvtest::RunFolder folder({{"server", database}, {"other", database}});
    ASSERT_TRUE(folder.Error().empty()) << folder.Error();
    ASSERT_TRUE(tvtest::MakeDeadlockTables(database));
    const std::string script =
        "db = opendb(\"server\");\n"
        "other = opendb(\"other\");\n"
        "t = opentable(db, \"dl\");\n" +
        Query("started", "XA START 'xd'") + SaveRow(1, "script") + "print(\"ready\");\n" + WaitForStep(1) +
        SaveRow(20, "script") + Query("ended", "XA END 'xd'") + Query("rolled back", "XA ROLLBACK 'xd'") +
        SaveRow(30, "after") + kPrintRows;
    std::unique_ptr<tvtest::HeldLock> client;
    tvtest::GeneralLog log;
    const tvtest::TvrunResult run =
        tvtest::RunTvrun(folder.Path(), script, 30, 30, {}, [&](const std::string& line, pid_t) {
            if (line == "ready") client = tvtest::DeadlockTheScript(database, 1);
        });
    ASSERT_FALSE(run.killed) << run.output;
    client.reset();
    EXPECT_EQ(Printed(run.output),
              "started 1\nsaved 1 1\nready\nsaved 20 0\nended 0\nrolled back 1\nsaved 30 1\n30:after\n")
        << run.output;
    for (const char* said :
         {"the server rolled back the transaction the script had begun when it refused a statement of it "
          "(serialization failure: Deadlock found",
          "XAER_RMFAIL: The command cannot be executed when global transaction is in the  ROLLBACK ONLY state"})
        EXPECT_NE(run.output.find(said), std::string::npos) << said << "\n" << run.output;
    EXPECT_EQ(LoggedStatements("XA %"), "XA START 'xd'\nXA END 'xd'\nXA ROLLBACK 'xd'\n");
    EXPECT_EQ(Rows("XA RECOVER"), "");
    EXPECT_EQ(Rows("SELECT id, v FROM `" + database + "`.dl ORDER BY id"), "30\tafter\n");
}

// The script's own statement undoes what its table saved in the
// transaction: ROLLBACK, ROLLBACK TO SAVEPOINT, ROLLBACK AND CHAIN, a
// procedure that rolls back (whole, or to the savepoint), UNLOCK TABLES and
// ROLLBACK under autocommit off, XA END and XA ROLLBACK. Before it the
// script saved row 4 (before the savepoint s1), then a change of row 1 and
// the new row 2; row 9 is added and held, not saved. Once the statement
// answered, the table shows the server's rows and the held row 9; a change
// of row 1 and a new row 3 then go in (row 1 is found as the server holds
// it), and COMMIT keeps them. The table shows what the server holds at each
// step.
TEST(TransactionEnds, TheScriptsOwnRollbackShowsTheServersRows) {
    TV_REQUIRE_MARIADB();
    struct Case {
        const char* name;
        const char* begin;
        std::vector<std::string> undo;
        bool keeps4;  // the rollback went back to the savepoint only
    } cases[] = {
        {"ROLLBACK", "START TRANSACTION", {"ROLLBACK"}, false},
        {"ROLLBACK TO SAVEPOINT", "START TRANSACTION", {"ROLLBACK TO SAVEPOINT s1"}, true},
        {"ROLLBACK AND CHAIN", "START TRANSACTION", {"ROLLBACK AND CHAIN"}, false},
        {"procedure", "START TRANSACTION", {"CALL undo_all()"}, false},
        {"procedure to a savepoint", "START TRANSACTION", {"CALL undo_to_s1()"}, true},
        {"autocommit off", "SET autocommit = 0", {"UNLOCK TABLES", "ROLLBACK"}, false},
        {"XA", "XA START 'xr'", {"XA END 'xr'", "XA ROLLBACK 'xr'"}, false},
    };
    int n = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const std::string database = "ownrollback" + std::to_string(++n);
        tvtest::RunFolder folder({{"server", database}});
        ASSERT_TRUE(folder.Error().empty()) << folder.Error();
        ASSERT_TRUE(MariaDbServer::Get().Client(
            "CREATE TABLE `" + database + "`.rb (id INT PRIMARY KEY, v VARCHAR(10)); INSERT INTO `" + database +
            "`.rb VALUES (1, 'server'); CREATE PROCEDURE `" + database + "`.undo_all() ROLLBACK; CREATE PROCEDURE `" +
            database + "`.undo_to_s1() ROLLBACK TO SAVEPOINT s1"));
        const bool xa = std::string(k.begin).rfind("XA", 0) == 0;
        std::string script =
            "db = opendb(\"server\");\nt = opentable(db, \"rb\");\n" + Query("begun", k.begin) + SaveRow(4, "kept");
        if (!xa) script += Query("savepoint", "SAVEPOINT s1");
        script += "dbmovefirst(t); savetodb(t, 1, \"changed\");\n" + SaveRow(2, "saved") +
                  "addrowdb(t); savetodb(t, 0, 9); savetodb(t, 1, \"held\");\n";
        for (const std::string& u : k.undo) script += Query("undo", u);
        script += kPrintRows + "dbmovefirst(t); savetodb(t, 1, \"later\");\n" + SaveRow(3, "after") +
                  Query("commit", "COMMIT") + kPrintRows;
        const std::string kept = k.keeps4 ? "4:kept\n" : "";
        std::string expected = "begun 1\nsaved 4 1\n" + std::string(xa ? "" : "savepoint 1\n") + "saved 2 1\n";
        for (size_t i = 0; i < k.undo.size(); ++i) expected += "undo 1\n";
        expected += "1:server\n" + kept + "9:held\nsaved 3 1\ncommit 1\n1:later\n" + kept + "9:held\n3:after\n";
        const tvtest::TvrunResult run = tvtest::RunTvrun(folder.Path(), script, 30, 30, {}, [](auto&&...) {});
        ASSERT_FALSE(run.killed) << run.output;
        EXPECT_EQ(Printed(run.output), expected) << run.output;
        for (const char* unsaid : {"another client", "rolled back", "refused", "dropped", "Warning("})
            EXPECT_EQ(run.output.find(unsaid), std::string::npos) << unsaid << "\n" << run.output;
        EXPECT_EQ(Rows("SELECT id, v FROM `" + database + "`.rb ORDER BY id"),
                  std::string("1\tlater\n3\tafter\n") + (k.keeps4 ? "4\tkept\n" : "") + "9\theld\n");
    }
}

// Statements of the script that give results (rows, the two results of a
// procedure, a list of the server's) or that the server refuses leave the
// session ready for the next one: each later statement gets its own
// answer, the server holds each row once, and the transaction stays open
// until COMMIT, as the server's own @@in_transaction says.
TEST(TransactionEnds, StatementsWithResultsLeaveTheNextOneItsOwnAnswer) {
    TV_REQUIRE_MARIADB();
    const std::string database = "resultsthen";
    tvtest::RunFolder folder({{"server", database}});
    ASSERT_TRUE(folder.Error().empty()) << folder.Error();
    ASSERT_TRUE(MariaDbServer::Get().Client(
        "CREATE TABLE `" + database + "`.dk (id INT PRIMARY KEY, v VARCHAR(10)); CREATE TABLE `" + database +
        "`.seen (k INT, open INT) ENGINE=MyISAM;\nDELIMITER //\nCREATE PROCEDURE `" + database +
        "`.two() BEGIN SELECT 1; SELECT 2 UNION SELECT 3; END//\nDELIMITER ;\n"));
    const std::pair<std::string, int> steps[] = {
        {"START TRANSACTION", 1},
        {"SELECT * FROM dk", 1},
        {"INSERT INTO dk VALUES (1, 'a')", 1},
        {"CALL two()", 1},
        {"INSERT INTO dk VALUES (2, 'b')", 1},
        {"SHOW TABLES", 1},
        {"INSERT INTO seen SELECT 1, @@in_transaction", 1},
        {"SELECT * FROM nothere", 0},
        {"INSERT INTO dk VALUES (3, 'c')", 1},
        {"INSERT INTO dk VALUES (1, 'again')", 0},
        {"SELECT id FROM dk WHERE id > 1", 1},
        {"INSERT INTO seen SELECT 2, @@in_transaction", 1},
        {"COMMIT", 1},
        {"INSERT INTO seen SELECT 3, @@in_transaction", 1},
    };
    std::string script = "db = opendb(\"server\");\n", expected;
    for (const auto& [statement, answer] : steps) {
        script += Query("q", statement);
        expected += "q " + std::to_string(answer) + "\n";
    }
    const tvtest::TvrunResult run = tvtest::RunTvrun(folder.Path(), script, 30, 30, {}, [](auto&&...) {});
    ASSERT_FALSE(run.killed) << run.output;
    EXPECT_EQ(Printed(run.output), expected) << run.output;
    EXPECT_EQ(Rows("SELECT id, v FROM `" + database + "`.dk ORDER BY id"), "1\ta\n2\tb\n3\tc\n");
    EXPECT_EQ(Rows("SELECT k, open FROM `" + database + "`.seen ORDER BY k"), "1\t1\n2\t1\n3\t0\n");
    EXPECT_EQ(run.output.find("rolled back"), std::string::npos) << run.output;
}

}  // namespace
