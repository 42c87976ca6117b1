// Every place where a script's text becomes a name outside the run or an SQL
// statement, given a text holding a zero byte: the call is refused with a
// warning that names the text, and nothing is run or opened. Without the
// refusal the system and the server would read each text up to its zero
// byte only: "DELETE FROM victim" + zero + "..." deletes every row of
// victim, "report" + zero + ".bak" overwrites report. The judges are the
// MariaDB test server (its rows, its tables and its general log of every
// statement and connection) and the file system (a file keeps its bytes, a
// file is not made).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "databases/databasemanager.h"
#include "mariadb_server.h"
#include "server_locks.h"
#include "server_script.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using tvtest::MariaDbServer;
using tvtest::Rows;

// One place: the script's line (prints its label and the call's answer), the
// line it prints, the warning's words (the use and the text as a script
// writes it), and what the server's general log must not hold (empty: the
// place is not the server's).
struct Place {
    const char* label;
    std::string line;
    std::string printed;
    std::string warning;
    std::string notLogged;
};

std::string ReadFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

TEST(ZeroByteNames, EveryNameAndStatementWithAZeroByteIsRefusedAndNothingRunsOrOpens) {
    TV_REQUIRE_MARIADB();
    const std::string database = "zeronames";
    tvtest::RunFolder folder({{"server", database}, {"spare", "zerospare"}});
    ASSERT_TRUE(folder.Error().empty()) << folder.Error();
    MariaDbServer& server = MariaDbServer::Get();
    // The server's objects, made by its root; a cell holds the name
    // "victim", a zero byte and "z", as the issue's script read it.
    ASSERT_TRUE(server.Client("USE `" + database +
                              "`; CREATE TABLE victim (id INT PRIMARY KEY); INSERT INTO victim VALUES (1), (2), (3);"
                              "CREATE TABLE opened (id INT); CREATE TABLE kept (id INT); CREATE TABLE dropme (id INT);"
                              "CREATE TABLE cols (id INT PRIMARY KEY, v INT, vx INT); INSERT INTO cols VALUES (1, 10, 20);"
                              "CREATE TABLE names (n VARCHAR(20)); INSERT INTO names VALUES (CONCAT('victim', CHAR(0), 'z'))"));
    {
        DataBaseManager manager(folder.Path() / "data" / "databases");
        manager.StartUp();
        std::string error;
        auto inner = manager.AddDatabase(StreamData::KindInternal, nullptr, "inner", &error);
        ASSERT_TRUE(inner && manager.RegisterDatabase(inner, &error)) << error;
    }
    // The files: one that an open for writing would empty, one that an
    // open for reading would read.
    const fs::path files = folder.Path() / "files";
    fs::create_directories(files);
    std::ofstream(files / "report") << "precious";
    std::ofstream(files / "secret") << "secret bytes";
    const std::string dir = files.string() + "/";

    const std::vector<Place> places = {
        // The issue's statement: the table's name read from a cell.
        {"query from a cell", "querydb(db, \"DELETE FROM \" + cell + \" WHERE id = 2\")", "0",
         R"(The SQL statement "DELETE FROM victim\0z WHERE id = 2")", "DELETE FROM victim"},
        // A literal's \0 is a zero byte of the text too.
        {"query literal", "querydb(db, \"DROP TABLE dropme\\0 IF EXISTS\")", "0",
         R"(The SQL statement "DROP TABLE dropme\0 IF EXISTS")", "DROP TABLE dropme"},
        {"query joined", "querydb(db, \"TRUNCATE victim\" + z)", "0", R"(The SQL statement "TRUNCATE victim\0")",
         "TRUNCATE victim"},
        {"opendb", "gettype(opendb(\"spare\" + z + \"x\"))", "0", R"(The database name "spare\0x")", "zerospare"},
        {"opentable", "gettype(opentable(db, \"opened\\0x\"))", "0", R"(The table name "opened\0x")", "opened"},
        {"savetodb", "savetodb(cols, \"v\" + z + \"x\", 99)", "0", R"(The column name "v\0x")", "UPDATE `"},
        {"readfromdb", "\"[\", readfromdb(cols, \"v\" + z + \"x\"), \"]\"", "[ ]", R"(The column name "v\0x")", ""},
        {"getdatatypedb", "\"[\", getdatatypedb(cols, \"vx\\0\"), \"]\"", "[ ]", R"(The column name "vx\0")", ""},
        {"createtabledb name", "gettype(createtabledb(db, \"made1\" + z, (\"a\", \"b\"), (\"int\", \"int\")))", "0",
         R"(The table name "made1\0")", "made1"},
        {"createtabledb column", "gettype(createtabledb(db, \"made2\", (\"a\", \"b\\0c\"), (\"int\", \"int\")))", "0",
         R"(The column name "b\0c")", "made2"},
        {"createtabledb type", "gettype(createtabledb(db, \"made3\", (\"a\", \"b\"), (\"int\", \"int\\0\")))", "0",
         R"(The column type "int\0")", "made3"},
        {"createtabledb default",
         "gettype(createtabledb(db, \"made4\", (\"a\", \"b\"), (\"int\", \"string\"), (\"primarykey\", \"default=x\\0y\")))",
         "0", R"(The column modifiers "default=x\0y")", "made4"},
        {"deletetabledb", "deletetabledb(db, \"kept\" + z + \"x\")", "0", R"(The table name "kept\0x")", "kept"},
        {"internal createtabledb", "gettype(createtabledb(inner, \"n\\0\", (\"a\", \"b\")))", "0",
         R"(The table name "n\0")", ""},
        {"internal opentable", "gettype(opentable(inner, \"m\" + z))", "0", R"(The table name "m\0")", ""},
        // Files: the name the system would read is a file that exists.
        {"openfile w", "\"[\", writefile(openfile(\"" + dir + "report\" + z + \".bak\", \"w\"), \"lost\", 4), \"]\"", "[ ]",
         "The file name \"" + dir + R"(report\0.bak")", ""},
        {"openfile r", "\"[\", readfile(openfile(\"" + dir + "secret\\0.nothere\", \"r\"), 100), \"]\"", "[ ]",
         "The file name \"" + dir + R"(secret\0.nothere")", ""},
        {"openfile a", "\"[\", writefile(openfile(\"" + dir + "fresh\" + z, \"a\"), \"new\", 3), \"]\"", "[ ]",
         "The file name \"" + dir + R"(fresh\0")", ""},
        // A mode with a zero byte is no mode: the file is not made.
        {"openfile mode", "\"[\", writefile(openfile(\"" + dir + "fresh2\", \"w\" + z + \"+\"), \"new\", 3), \"]\"", "[ ]",
         "The file " + dir + "fresh2 could not be opened: Invalid argument", ""},
    };

    std::string script =
        "db = opendb(\"server\");\ninner = opendb(\"inner\");\nm = createtabledb(inner, \"m\", (\"a\", \"b\"));\n"
        "z = \"\\0\";\nnames = opentable(db, \"names\");\ndbmovefirst(names);\ncell = readfromdb(names, \"n\");\n"
        "cols = opentable(db, \"cols\");\ndbmovefirst(cols);\nprint(\"cell \", strlen(cell));\n";
    for (const Place& p : places) script += "print(\"" + std::string(p.label) + ": \", " + p.line + ");\n";
    script += "print(\"saved \", updatedb(cols), \" tables \", counttablesdb(inner));\n";

    ASSERT_TRUE(server.Client("SET GLOBAL log_output = 'TABLE'; TRUNCATE mysql.general_log; SET GLOBAL general_log = ON"));
    const tvtest::TvrunResult run = tvtest::RunTvrun(folder.Path(), script, 30, 30, {}, [](const std::string&, pid_t) {});
    ASSERT_TRUE(server.Client("SET GLOBAL general_log = OFF"));
    ASSERT_FALSE(run.killed) << run.output;
    EXPECT_NE(run.output.find("cell 8\n"), std::string::npos) << run.output;
    for (const Place& p : places) {
        SCOPED_TRACE(p.label);
        EXPECT_NE(run.output.find(std::string(p.label) + ": " + p.printed + "\n"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find(p.warning), std::string::npos) << run.output;
        if (p.notLogged.empty()) continue;
        EXPECT_EQ(Rows("SELECT COUNT(*) FROM mysql.general_log WHERE argument LIKE '%" + p.notLogged + "%'"), "0\n");
    }
    EXPECT_NE(run.output.find("saved 1 tables 1\n"), std::string::npos) << run.output;
    // The file object of a refused name names it so in its later warnings.
    EXPECT_NE(run.output.find("The file object holds no open file: \"" + dir + "report\\0.bak\"\n"), std::string::npos)
        << run.output;
    // The words of the refusal, once in full.
    EXPECT_NE(run.output.find("Warning(line 11 function querydb) :The SQL statement \"DELETE FROM victim\\0z WHERE id "
                              "= 2\" holds a zero byte and is refused: nothing was opened or sent"),
              std::string::npos)
        << run.output;
    // The program's own statements are in the log: it was on.
    EXPECT_NE(Rows("SELECT COUNT(*) FROM mysql.general_log WHERE argument LIKE '%cols%'"), "0\n");

    // The server holds what it held.
    EXPECT_EQ(Rows("SELECT id FROM `" + database + "`.victim ORDER BY id"), "1\n2\n3\n");
    EXPECT_EQ(Rows("SELECT id, v, vx FROM `" + database + "`.cols"), "1\t10\t20\n");
    EXPECT_EQ(Rows("SELECT table_name FROM information_schema.tables WHERE table_schema = '" + database +
                   "' ORDER BY table_name"),
              "cols\ndropme\nkept\nnames\nopened\nvictim\n");
    // The files too: report keeps its bytes, no file is made.
    EXPECT_EQ(ReadFile(files / "report"), "precious");
    EXPECT_EQ(ReadFile(files / "secret"), "secret bytes");
    EXPECT_EQ(run.output.find("secret bytes"), std::string::npos) << run.output;
    std::vector<std::string> made;
    for (const auto& e : fs::directory_iterator(files)) made.push_back(e.path().filename().string());
    std::sort(made.begin(), made.end());
    EXPECT_EQ(made, (std::vector<std::string>{"report", "secret"}));
}

}  // namespace
