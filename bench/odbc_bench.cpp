// Linked databases over ODBC against a private MariaDB server:
// - 10,000 rows written and read back through the database built-ins of a
//   script (tvrun), beside the mariadb client's own import of the same rows
//   (rows per second for each);
// - a save of 10,000 added rows (updatedb of the table) under autocommit and
//   in a transaction, beside the mariadb client's one-row INSERTs in a
//   transaction and its one multi-row INSERT under autocommit, on the same
//   server in the same run; each side's rows are counted and summed on the
//   server before its time is printed, and the ratios are printed;
// - 10,000 INSERTs sent one by one by querydb in a transaction beside the
//   mariadb client sending the same statements over TCP, medians of
//   interleaved rounds (TV_BENCH_QUERYDB_ONLY ends the bench after them);
// - the heap the row cache of an opened table of 100,000 rows takes (bytes
//   a row), measured in this process around OpenTable;
// - with TV_BENCH_CALLGRIND, the instructions a row saved in a transaction
//   takes (tvrun under callgrind with and without the save);
// TV_BENCH_SAVES_ONLY ends the bench after these;
// - a table of 100,000 rows (INT, VARCHAR(40), DOUBLE) opened by tvrun
//   (opentable, its row count and last row checked) beside the mariadb
//   client's SELECT * over TCP as the same user, each a whole process:
//   wall time, processor time and peak resident size, medians of
//   interleaved rounds, and the ratios; then 100,000 rows added by a script
//   and saved by updatedb in a transaction: the peak resident size above
//   the same script adding none, a row (TV_BENCH_PACE_ONLY ends the bench
//   after these, with the saves above; TV_BENCH_TVRUN_BEFORE names another
//   build's tvrun, measured in the same rounds beside this one);
// - a table of 10,000 and of 100,000 rows (INT, VARCHAR, DOUBLE) opened and
//   read by a cursor loop of a script, from its first statement to the end
//   of tvrun (the table's rows are freed after the script's last line),
//   beside the mariadb client's SELECT of the same rows;
// - one long cell (LONGTEXT of 'ж', LONGBLOB) read by opening its table,
//   beside the mariadb client reading the same value, at sizes on both sides
//   of the first piece (64 KiB) and of the largest piece (64 MiB) of the
//   long-value reader: seconds and MiB per second for each, so that the
//   time is seen to grow with the size and not with its square. Every value
//   read is checked whole before its time is printed. TV_BENCH_LONG_MAX
//   (characters, default 100,000,000) bounds the largest size.
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <variant>
#include <vector>

#include "../tests/databases/manager_fixture.h"

namespace {

const int kRows = std::getenv("TV_BENCH_ROWS") ? std::atoi(std::getenv("TV_BENCH_ROWS")) : 10000;

double Seconds(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

const int64_t kLongMax = std::getenv("TV_BENCH_LONG_MAX") ? std::atoll(std::getenv("TV_BENCH_LONG_MAX")) : 100000000;

// tvrun running a script with the bench's folders, its output to read.
// tvrun: this build's unless another is named.
FILE* OpenTvrun(const std::filesystem::path& work, const std::filesystem::path& script, const std::string& tvrun = {}) {
    const std::string cmd =
        "TERVALON_CONFIG_DIR=" + (work / "config").string() + " TERVALON_DATA_DIR=" + (work / "data").string() + " " +
        (tvrun.empty() ? std::string(TV_TVRUN_PATH) : tvrun) + " --timeout 600 " + script.string() + " 2>&1";
    return popen(cmd.c_str(), "r");
}

// Opens the table of one long cell through the ODBC layer and checks the
// value; its seconds, or -1 when the value is not what was stored.
double TimeOpen(tv::databases::OdbcConnection& c, const std::u16string& table, int64_t count, bool binary) {
    const auto start = std::chrono::steady_clock::now();
    auto t = c.OpenTable(table);
    if (!t || !t->MoveFirst()) return -1;
    const tv::databases::DbValue v = t->ReadValue(0);
    const double seconds = Seconds(start);
    const auto* text = std::get_if<std::u16string>(&v);
    if (!text) return -1;
    // The text: count times 'ж'; the bytes: count times 0xAB as hex text.
    const size_t expected = static_cast<size_t>(binary ? 2 * count : count);
    if (text->size() != expected) return -1;
    for (size_t i = 0; i < text->size(); ++i)
        if ((*text)[i] != (binary ? (i % 2 ? u'B' : u'A') : u'ж')) return -1;
    return seconds;
}

void LongValues(tvtest::MariaDbServer& server) {
    DbConnectionSettings settings = tvtest::ServerDatabase("benchlong", true);
    std::string error;
    auto made = tv::databases::OdbcLayer().Connect(settings, 1, &error);
    auto* c = dynamic_cast<tv::databases::OdbcConnection*>(made.get());
    if (!c) {
        std::fprintf(stderr, "no connection: %s\n", error.c_str());
        return;
    }
    std::printf("\nlong cell (characters or bytes)   layer s   layer MiB/s   client s   client MiB/s\n");
    int64_t previous = 0;
    for (const int64_t count : {int64_t{16000}, int64_t{1} << 20, int64_t{20} << 20, int64_t{40} << 20, kLongMax}) {
        if (count > kLongMax || count <= previous) continue;
        previous = count;
        for (const bool binary : {false, true}) {
            const std::string table = binary ? "b" + std::to_string(count) : "t" + std::to_string(count);
            const std::string type = binary ? "LONGBLOB" : "LONGTEXT";
            const std::string fill = binary ? "REPEAT(x'AB', " : "REPEAT('ж', ";
            if (!server.Client("CREATE TABLE benchlong." + table + " (v " + type + ") CHARACTER SET utf8mb4; " +
                               "INSERT INTO benchlong." + table + " VALUES (" + fill + std::to_string(count) + "));")) {
                std::printf("%s: the server refused the value\n", table.c_str());
                continue;
            }
            const double layer = TimeOpen(*c, tv::platform::ToWide(table), count, binary);
            std::string out;
            const auto start = std::chrono::steady_clock::now();
            const bool read = server.Client("SELECT v FROM benchlong." + table, &out);
            const double client = Seconds(start);
            // The client prints the bytes (UTF-8 'ж' is two) and a line end.
            const bool clientOk = read && out.size() == static_cast<size_t>(count) * (binary ? 1 : 2) + 1;
            const double mib = static_cast<double>(count) * (binary ? 1 : 2) / (1 << 20);
            if (layer < 0 || !clientOk) {
                std::printf("%-10s %12lld: the value read back differs\n", type.c_str(), static_cast<long long>(count));
                continue;
            }
            std::printf("%-10s %12lld   %8.3f   %10.1f   %8.3f   %10.1f\n", type.c_str(),
                        static_cast<long long>(count), layer, mib / layer, client, mib / client);
            server.Client("DROP TABLE benchlong." + table);
        }
    }
}

// Opens and reads a table of `rows` rows in a script: seconds from the
// script's first line to the end of tvrun, or -1 when the rows read differ.
double TimeTableRead(const std::filesystem::path& work, int rows) {
    const std::string table = "read" + std::to_string(rows);
    const std::filesystem::path script = work / (table + ".tvnscr");
    std::ofstream(script) << "db = opendb(\"server\");\n"
                             "print(\"start\");\n"
                             "t = opentable(db, \""
                          << table
                          << "\");\n"
                             "dbmovefirst(t);\n"
                             "n = 0;\n"
                             "while (dbtableend(t) == 0) {\n"
                             "  v = readfromdb(t, 2);\n"
                             "  n = n + 1;\n"
                             "  dbmovenext(t);\n"
                             "}\n"
                             "print(\"read \", n);\n";
    FILE* run = OpenTvrun(work, script);
    if (!run) return -1;
    char line[512];
    std::chrono::steady_clock::time_point start{};
    bool counted = false;
    while (std::fgets(line, sizeof line, run)) {
        const std::string l = line;
        if (l.rfind("start", 0) == 0)
            start = std::chrono::steady_clock::now();
        else if (l == "read " + std::to_string(rows) + "\n")
            counted = true;
        else
            std::printf("script: %s", line);
    }
    pclose(run);
    return counted ? Seconds(start) : -1;
}

void TableReads(tvtest::MariaDbServer& server, const std::filesystem::path& work) {
    std::printf("\ntable read (INT, VARCHAR, DOUBLE)   rows   script s   client s\n");
    for (const int rows : {10000, 100000}) {
        const std::string table = "bench.read" + std::to_string(rows);
        if (!server.Client("CREATE TABLE " + table + " (id INT, name VARCHAR(40), value DOUBLE); INSERT INTO " + table +
                           " SELECT seq, CONCAT('row', seq), seq * 0.5 FROM seq_1_to_" + std::to_string(rows) + ";")) {
            std::printf("%d rows: the server refused the table\n", rows);
            continue;
        }
        const double script = TimeTableRead(work, rows);
        std::string out;
        const auto start = std::chrono::steady_clock::now();
        const bool read = server.Client("SELECT * FROM " + table, &out);
        const double client = Seconds(start);
        const size_t lines = static_cast<size_t>(std::count(out.begin(), out.end(), '\n'));
        if (script < 0 || !read || lines != static_cast<size_t>(rows)) {
            std::printf("%d rows: the rows read differ\n", rows);
            continue;
        }
        std::printf("%35d   %8.3f   %8.3f\n", rows, script, client);
    }
}


// Runs a script in tvrun with the bench's folders; the seconds between its
// lines "go" and "done", or -1 when "done" is not printed. Other lines are
// shown.
double TimeBetweenMarks(const std::filesystem::path& work, const std::string& name, const std::string& text,
                        const std::string& tvrun = {}) {
    const std::filesystem::path script = work / (name + ".tvnscr");
    std::ofstream(script) << text;
    FILE* run = OpenTvrun(work, script, tvrun);
    if (!run) return -1;
    char line[512];
    std::chrono::steady_clock::time_point start{};
    double seconds = -1;
    while (std::fgets(line, sizeof line, run)) {
        const std::string l = line;
        if (l == "go\n")
            start = std::chrono::steady_clock::now();
        else if (l == "done 1\n")
            seconds = Seconds(start);
        else
            std::printf("script: %s", line);
    }
    pclose(run);
    return seconds;
}

// True when the table holds rows 0 .. rows-1 once each.
bool HoldsRows(tvtest::MariaDbServer& server, const std::string& table, int rows) {
    std::string out;
    const long long sum = static_cast<long long>(rows) * (rows - 1) / 2;
    return server.Client("SELECT COUNT(*), SUM(id), COUNT(DISTINCT id) FROM " + table, &out) &&
           out == std::to_string(rows) + "\t" + std::to_string(sum) + "\t" + std::to_string(rows) + "\n";
}

// 10,000 added rows saved by updatedb beside the mariadb client.
void SaveRows(tvtest::MariaDbServer& server, const std::filesystem::path& work) {
    const std::string fill = "t = opentable(db, \"%\");\n"
                             "for (i = 0; i < " +
                             std::to_string(kRows) +
                             "; i = i + 1) {\n"
                             "  addrowdb(t);\n"
                             "  savetodb(t, 0, i);\n"
                             "  savetodb(t, 1, \"row\");\n"
                             "  savetodb(t, 2, i * 0.5);\n"
                             "}\n"
                             "print(\"go\");\n";
    auto script = [&](const std::string& table, bool transaction) {
        std::string text = "db = opendb(\"server\");\n";
        std::string f = fill;
        f.replace(f.find('%'), 1, table);
        text += f;
        if (transaction) text += "querydb(db, \"START TRANSACTION\");\n";
        text += "ok = updatedb(t);\n";
        if (transaction) text += "ok = ok && querydb(db, \"COMMIT\");\n";
        text += "print(\"done \", ok);\n";
        return text;
    };
    const std::string create = " (id INT, name VARCHAR(40), value DOUBLE)";
    for (const char* t : {"save_auto", "save_txn", "client_txn", "client_multi"})
        server.Client(std::string("DROP TABLE IF EXISTS bench.") + t + "; CREATE TABLE bench." + t + create);
    const double autoSave = TimeBetweenMarks(work, "save_auto", script("save_auto", false));
    const bool autoOk = HoldsRows(server, "bench.save_auto", kRows);
    const double txnSave = TimeBetweenMarks(work, "save_txn", script("save_txn", true));
    const bool txnOk = HoldsRows(server, "bench.save_txn", kRows);

    std::string oneByOne = "START TRANSACTION;\n";
    for (int i = 0; i < kRows; ++i)
        oneByOne += "INSERT INTO bench.client_txn VALUES (" + std::to_string(i) + ", 'row', " + std::to_string(i * 0.5) +
                    ");\n";
    oneByOne += "COMMIT;\n";
    auto start = std::chrono::steady_clock::now();
    server.Client(oneByOne);
    const double clientTxn = Seconds(start);
    const bool clientTxnOk = HoldsRows(server, "bench.client_txn", kRows);
    std::string multi = "INSERT INTO bench.client_multi VALUES ";
    for (int i = 0; i < kRows; ++i)
        multi += (i ? ", (" : "(") + std::to_string(i) + ", 'row', " + std::to_string(i * 0.5) + ")";
    multi += ";\n";
    start = std::chrono::steady_clock::now();
    server.Client(multi);
    const double clientMulti = Seconds(start);
    const bool clientMultiOk = HoldsRows(server, "bench.client_multi", kRows);

    std::printf("\nsave of %d added rows                         seconds   ratio\n", kRows);
    auto line = [](const char* what, double seconds, bool ok, double against) {
        if (!ok || seconds < 0) return (void)std::printf("%-44s the rows on the server differ\n", what);
        if (against > 0)
            std::printf("%-44s %8.3f   %5.2f\n", what, seconds, seconds / against);
        else
            std::printf("%-44s %8.3f\n", what, seconds);
    };
    line("client: one-row INSERTs in a transaction", clientTxn, clientTxnOk, 0);
    line("updatedb in a transaction (against it)", txnSave, txnOk, clientTxn);
    line("client: one multi-row INSERT, autocommit", clientMulti, clientMultiOk, 0);
    line("updatedb under autocommit (against it)", autoSave, autoOk, clientMulti);
}

double Median(std::vector<double> v);

// 10,000 statements of a script (querydb, one INSERT each) in a
// transaction beside the mariadb client sending the same statements over
// TCP as the same user, medians of interleaved rounds: this build's tvrun,
// and another's where TV_BENCH_TVRUN_BEFORE names it.
void QuerydbStatements(tvtest::MariaDbServer& server, const std::filesystem::path& work) {
    constexpr int kRounds = 5;
    const std::string script =
        "db = opendb(\"server\");\n"
        "print(\"go\");\n"
        "ok = querydb(db, \"START TRANSACTION\");\n"
        "for (i = 0; i < " +
        std::to_string(kRows) +
        "; i = i + 1) {\n"
        "  ok = ok && querydb(db, \"INSERT INTO queried VALUES (\" + tostring(i) + "
        "\", 'row', \" + tostring(i * 0.5) + \")\");\n"
        "}\n"
        "ok = ok && querydb(db, \"COMMIT\");\n"
        "print(\"done \", ok);\n";
    const std::string create =
        "DROP TABLE IF EXISTS bench.queried; CREATE TABLE bench.queried (id INT, name "
        "VARCHAR(40), value DOUBLE)";
    // The seconds of one side's statements, or -1 where the server does not
    // hold every row once.
    auto ours = [&](const std::string& tvrun) {
        server.Client(create);
        const double seconds = TimeBetweenMarks(work, "queried", script, tvrun);
        return HoldsRows(server, "bench.queried", kRows) ? seconds : -1;
    };
    std::string statements = "START TRANSACTION;\n";
    for (int i = 0; i < kRows; ++i)
        statements +=
            "INSERT INTO bench.queried VALUES (" + std::to_string(i) + ", 'row', " + std::to_string(i * 0.5) + ");\n";
    statements += "COMMIT;\n";
    std::ofstream(work / "queried.sql") << statements;
    const std::string client = std::string("mariadb --no-defaults -N -B -h 127.0.0.1 -P ") +
                               std::to_string(server.Port()) + " -u" + tvtest::MariaDbServer::kUser + " '-p" +
                               tvtest::MariaDbServer::kPassword + "' bench < " + (work / "queried.sql").string();
    auto theirs = [&] {
        server.Client(create);
        const auto start = std::chrono::steady_clock::now();
        const bool sent = std::system(client.c_str()) == 0;
        const double seconds = Seconds(start);
        return sent && HoldsRows(server, "bench.queried", kRows) ? seconds : -1;
    };
    const char* before = std::getenv("TV_BENCH_TVRUN_BEFORE");
    std::vector<double> clientTimes, ourTimes, beforeTimes;
    for (int round = 0; round < kRounds; ++round) {
        clientTimes.push_back(theirs());
        ourTimes.push_back(ours({}));
        if (before) beforeTimes.push_back(ours(before));
    }
    auto failed = [](const std::vector<double>& v) {
        return std::any_of(v.begin(), v.end(), [](double s) { return s < 0; });
    };
    const double clientSeconds = Median(clientTimes);
    std::printf("\n%d INSERTs by querydb in a transaction, medians of %d        seconds   ratio\n", kRows, kRounds);
    auto line = [&](const char* what, const std::vector<double>& times) {
        if (failed(times)) return (void)std::printf("%-52s the rows on the server differ\n", what);
        std::printf("%-52s %8.3f   %5.2f\n", what, Median(times), Median(times) / clientSeconds);
    };
    line("client: the same statements over TCP", clientTimes);
    line("querydb (against the client)", ourTimes);
    if (before) line("querydb, TV_BENCH_TVRUN_BEFORE (against the client)", beforeTimes);
}

// What one whole process took: wall and processor seconds, peak resident
// kilobytes; its output in *out.
struct ProcessCost {
    double wall = -1, cpu = 0;
    long peakKb = 0;
};
ProcessCost MeasureProcess(const std::filesystem::path& work, const std::string& command, std::string* out) {
    const std::filesystem::path times = work / "times.txt", output = work / "process.out";
    const std::string cmd = "/usr/bin/time -o " + times.string() + " -f '%U %S %M' " + command + " > " +
                            output.string() + " 2>&1";
    ProcessCost cost;
    const auto start = std::chrono::steady_clock::now();
    if (std::system(cmd.c_str()) != 0) return cost;
    cost.wall = Seconds(start);
    double user = 0, system = 0;
    std::ifstream(times) >> user >> system >> cost.peakKb;
    cost.cpu = user + system;
    std::ifstream f(output);
    out->assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return cost;
}

// tvrun: the program measured (this build's when empty).
std::string TvrunCommand(const std::filesystem::path& work, const std::filesystem::path& script,
                         const std::string& tvrun = {}) {
    return "env TERVALON_CONFIG_DIR=" + (work / "config").string() + " TERVALON_DATA_DIR=" + (work / "data").string() +
           " " + (tvrun.empty() ? std::string(TV_TVRUN_PATH) : tvrun) + " --timeout 600 " + script.string();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// A table of 100,000 rows opened by a script beside the client's SELECT *,
// and 100,000 rows added and saved: see the head of the file.
void PaceBesideClient(tvtest::MariaDbServer& server, const std::filesystem::path& work) {
    constexpr int kPaceRows = 100000;
    constexpr int kRounds = 5;
    if (!server.Client("DROP TABLE IF EXISTS bench.pace; CREATE TABLE bench.pace (id INT, name VARCHAR(40), value "
                       "DOUBLE); INSERT INTO bench.pace SELECT seq, CONCAT('row', seq), seq * 0.5 FROM seq_1_to_" +
                       std::to_string(kPaceRows)))
        return (void)std::printf("the pace table was not made\n");
    const std::filesystem::path script = work / "pace.tvnscr";
    std::ofstream(script) << "db = opendb(\"server\");\nt = opentable(db, \"pace\");\nprint(\"rows \", countrowdb(t));\n"
                             "dbseek(t, countrowdb(t) - 1);\nprint(\"last \", readfromdb(t, 1), \" \", readfromdb(t, 2));\n";
    const std::string expected = "rows " + std::to_string(kPaceRows) + "\nlast row" + std::to_string(kPaceRows) + " " +
                                 std::to_string(kPaceRows / 2) + "\n";
    const std::string client = std::string("mariadb --no-defaults -N -B -h 127.0.0.1 -P ") + std::to_string(server.Port()) +
                               " -u " + tvtest::MariaDbServer::kUser + " '--password=" +
                               tvtest::MariaDbServer::kPassword + "' bench -e 'SELECT * FROM pace'";
    // TV_BENCH_TVRUN_BEFORE: another build of tvrun (the program before a
    // change) measured in the same rounds, beside this one.
    const char* beforeEnv = std::getenv("TV_BENCH_TVRUN_BEFORE");
    const std::string before = beforeEnv ? beforeEnv : "";
    std::vector<double> ours[3], theirs[3], earlier[3];
    for (int round = 0; round < kRounds; ++round) {
        std::string out;
        if (!before.empty()) {
            const ProcessCost e = MeasureProcess(work, TvrunCommand(work, script, before), &out);
            if (e.wall < 0 || out != expected)
                return (void)std::printf("opentable (before): the rows read differ: %s\n", out.c_str());
            earlier[0].push_back(e.wall);
            earlier[1].push_back(e.cpu);
            earlier[2].push_back(static_cast<double>(e.peakKb) / 1024);
        }
        const ProcessCost a = MeasureProcess(work, TvrunCommand(work, script), &out);
        if (a.wall < 0 || out != expected) return (void)std::printf("opentable: the rows read differ: %s\n", out.c_str());
        ours[0].push_back(a.wall);
        ours[1].push_back(a.cpu);
        ours[2].push_back(static_cast<double>(a.peakKb) / 1024);
        const ProcessCost b = MeasureProcess(work, client, &out);
        const auto lines = std::count(out.begin(), out.end(), '\n');
        if (b.wall < 0 || lines != kPaceRows || out.rfind("100000\trow100000\t50000\n") == std::string::npos)
            return (void)std::printf("client: the rows read differ\n");
        theirs[0].push_back(b.wall);
        theirs[1].push_back(b.cpu);
        theirs[2].push_back(static_cast<double>(b.peakKb) / 1024);
    }
    std::printf("\n%d rows (INT, VARCHAR(40), DOUBLE), medians of %d   tvrun opentable   client SELECT *   ratio\n",
                kPaceRows, kRounds);
    const char* what[3] = {"wall seconds", "processor seconds", "peak resident MB"};
    for (int k = 0; k < 3; ++k) {
        std::printf("%-52s %10.3f   %10.3f   %5.2f\n", what[k], Median(ours[k]), Median(theirs[k]),
                    Median(ours[k]) / Median(theirs[k]));
        if (!before.empty())
            std::printf("%-52s %10.3f   %10.3f   %5.2f\n", (std::string(what[k]) + ", before").c_str(),
                        Median(earlier[k]), Median(theirs[k]), Median(earlier[k]) / Median(theirs[k]));
    }

    // Rows added and saved: the peak above the same script adding none.
    auto added = [&](int rows, const std::string& tvrun) {
        server.Client("DROP TABLE IF EXISTS bench.added; CREATE TABLE bench.added (id INT, name VARCHAR(40), value "
                      "DOUBLE) ENGINE=InnoDB");
        const std::filesystem::path s = work / "added.tvnscr";
        std::ofstream(s) << "db = opendb(\"server\");\nt = opentable(db, \"added\");\nfor (i = 0; i < " << rows
                         << "; i = i + 1) {\n  addrowdb(t);\n  savetodb(t, 0, i);\n  savetodb(t, 1, \"row\");\n"
                            "  savetodb(t, 2, i * 0.5);\n}\nquerydb(db, \"START TRANSACTION\");\nok = updatedb(t);\n"
                            "ok = ok && querydb(db, \"COMMIT\");\nprint(\"done \", ok);\n";
        std::string out;
        const ProcessCost cost = MeasureProcess(work, TvrunCommand(work, s, tvrun), &out);
        const bool stored = rows == 0 || HoldsRows(server, "bench.added", rows);
        return cost.wall >= 0 && out == "done 1\n" && stored ? cost.peakKb : -1L;
    };
    std::vector<std::string> programs{std::string()};
    if (!before.empty()) programs.push_back(before);
    for (const std::string& tvrun : programs) {
        const long none = added(0, tvrun), many = added(kPaceRows, tvrun);
        if (none < 0 || many < 0) return (void)std::printf("added rows: the rows on the server differ\n");
        std::printf("%d rows added and saved%s: peak %.1f MB, %.1f MB with none: %.0f bytes a row\n", kPaceRows,
                    tvrun.empty() ? "" : " (before)", static_cast<double>(many) / 1024,
                    static_cast<double>(none) / 1024, static_cast<double>(many - none) * 1024 / kPaceRows);
    }
}

// The instructions tvrun carries out for a script under callgrind (its
// "summary" line), or -1.
long long CallgrindInstructions(const std::filesystem::path& work, const std::string& name, const std::string& text) {
    const std::filesystem::path script = work / (name + ".tvnscr"), out = work / (name + ".callgrind");
    std::ofstream(script) << text;
    const std::string cmd = "TERVALON_CONFIG_DIR=" + (work / "config").string() + " TERVALON_DATA_DIR=" +
                            (work / "data").string() + " valgrind --tool=callgrind --callgrind-out-file=" +
                            out.string() + " " + TV_TVRUN_PATH + " --timeout 3600 " + script.string() +
                            " > /dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return -1;
    std::ifstream f(out);
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("summary: ", 0) == 0) return std::atoll(line.c_str() + 9);
    return -1;
}

// TV_BENCH_CALLGRIND: the instructions updatedb takes a row in a
// transaction, as the difference of two runs under callgrind (the rows
// added and saved, and the same rows added only).
void SaveInstructions(tvtest::MariaDbServer& server, const std::filesystem::path& work) {
    constexpr int kCallgrindRows = 2000;
    server.Client("DROP TABLE IF EXISTS bench.cg; CREATE TABLE bench.cg (id INT, name VARCHAR(40), value DOUBLE)");
    auto script = [](bool save) {
        return "db = opendb(\"server\");\nt = opentable(db, \"cg\");\nfor (i = 0; i < " +
               std::to_string(kCallgrindRows) +
               "; i = i + 1) {\n  addrowdb(t);\n  savetodb(t, 0, i);\n  savetodb(t, 1, \"row\");\n"
               "  savetodb(t, 2, i * 0.5);\n}\nquerydb(db, \"START TRANSACTION\");\n" +
               std::string(save ? "updatedb(t);\n" : "") + "querydb(db, \"COMMIT\");\n";
    };
    const long long saved = CallgrindInstructions(work, "cg_saved", script(true));
    const bool rowsIn = HoldsRows(server, "bench.cg", kCallgrindRows);
    const long long added = CallgrindInstructions(work, "cg_added", script(false));
    if (saved < 0 || added < 0 || !rowsIn) return (void)std::printf("\ncallgrind: no measurement\n");
    std::printf("\nupdatedb in a transaction under callgrind: %lld instructions a row (%d rows)\n",
                (saved - added) / kCallgrindRows, kCallgrindRows);
}

// The heap the row cache of a table of 100,000 rows takes in this process.
void CacheMemory(tvtest::MariaDbServer& server) {
    constexpr int kCacheRows = 100000;
    server.Client("DROP TABLE IF EXISTS bench.cache; CREATE TABLE bench.cache (id INT, name VARCHAR(40), value DOUBLE); "
                  "INSERT INTO bench.cache SELECT seq, CONCAT('row', seq), seq * 0.5 FROM seq_1_to_" +
                  std::to_string(kCacheRows));
    std::string error;
    auto made = tv::databases::OdbcLayer().Connect(tvtest::ServerDatabase("bench", false), 1, &error);
    if (!made) return (void)std::printf("no connection: %s\n", error.c_str());
    // The heap in use, mapped blocks (the cache's row array) among it.
    auto inUse = [] {
        const struct mallinfo2 m = mallinfo2();
        return m.uordblks + m.hblkhd;
    };
    const size_t before = inUse();
    auto table = made->OpenTable(u"cache");
    const size_t after = inUse();
    if (!table || table->GetRowCount() != kCacheRows) return (void)std::printf("the cache table was not read whole\n");
    std::printf("\nrow cache of %d rows (INT, VARCHAR(40), DOUBLE): %.1f MB, %.0f bytes a row\n", kCacheRows,
                static_cast<double>(after - before) / 1e6, static_cast<double>(after - before) / kCacheRows);
}

}  // namespace

int main() {
    tvtest::MariaDbServer& server = tvtest::MariaDbServer::Get();
    if (!server.Running()) {
        std::fprintf(stderr, "MariaDB test server: %s\n", server.Error().c_str());
        return 1;
    }
    const std::filesystem::path work = server.Folder() / "bench";
    std::filesystem::create_directories(work / "config");
    std::filesystem::create_directories(work / "data" / "databases");
    {
        DataBaseManager manager(work / "data" / "databases");
        manager.StartUp();
        DbConnectionSettings settings = tvtest::ServerDatabase("bench", true);
        tv::databases::InstallOdbcLayer();
        std::string error;
        auto entry = manager.AddDatabase(1, &settings, "server", &error);
        if (!entry || !manager.RegisterDatabase(entry, &error)) {
            std::fprintf(stderr, "registration failed: %s\n", error.c_str());
            return 1;
        }
    }
    SaveRows(server, work);
    QuerydbStatements(server, work);
    if (std::getenv("TV_BENCH_QUERYDB_ONLY")) return 0;
    if (std::getenv("TV_BENCH_PACE_ONLY")) {
        PaceBesideClient(server, work);
        return 0;
    }
    CacheMemory(server);
    if (std::getenv("TV_BENCH_CALLGRIND")) SaveInstructions(server, work);
    // The saves and the cache alone (the rest takes minutes).
    if (std::getenv("TV_BENCH_SAVES_ONLY")) return 0;
    PaceBesideClient(server, work);
    const std::filesystem::path script = work / "rows.tvnscr";
    std::ofstream(script) << "db = opendb(\"server\");\n"
                             "querydb(db, \"CREATE TABLE items (id INT, name VARCHAR(40), value DOUBLE)\");\n"
                             "t = opentable(db, \"items\");\n"
                             "i = 0;\n"
                             "while (i < "
                          << kRows
                          << ") {\n"
                             "  addrowdb(t);\n"
                             "  savetodb(t, 0, i);\n"
                             "  savetodb(t, 1, \"row\");\n"
                             "  savetodb(t, 2, i * 0.5);\n"
                             "  i = i + 1;\n"
                             "}\n"
                             "updatedb(db);\n"
                             "print(\"written\");\n"
                             "closetable(t);\n"
                             "t = opentable(db, \"items\");\n"
                             "dbmovefirst(t);\n"
                             "n = 0;\n"
                             "while (dbtableend(t) == 0) {\n"
                             "  v = readfromdb(t, 2);\n"
                             "  n = n + 1;\n"
                             "  dbmovenext(t);\n"
                             "}\n"
                             "print(\"read \", n);\n";
    FILE* run = OpenTvrun(work, script);
    if (!run) return 1;
    char line[512];
    auto start = std::chrono::steady_clock::now();
    double writeSeconds = 0, readSeconds = 0;
    while (std::fgets(line, sizeof line, run)) {
        const std::string l = line;
        if (l.rfind("written", 0) == 0) {
            writeSeconds = Seconds(start);
            start = std::chrono::steady_clock::now();
        } else if (l.rfind("read ", 0) != 0) {
            std::printf("script: %s", line);
        } else {
            readSeconds = Seconds(start);
            std::printf("script: %s", line);
        }
    }
    pclose(run);

    // The client's own import of the same rows, one INSERT a row.
    std::string sql = "CREATE TABLE bench.client_rows (id INT, name VARCHAR(40), value DOUBLE);\n";
    for (int i = 0; i < kRows; ++i)
        sql += "INSERT INTO bench.client_rows VALUES (" + std::to_string(i) + ", 'row', " + std::to_string(i * 0.5) +
               ");\n";
    start = std::chrono::steady_clock::now();
    server.Client(sql);
    const double clientSeconds = Seconds(start);
    start = std::chrono::steady_clock::now();
    std::string out;
    server.Client("SELECT * FROM bench.client_rows", &out);
    const double clientReadSeconds = Seconds(start);

    std::printf("built-ins write: %.0f rows/s (%.2f s)\n", kRows / writeSeconds, writeSeconds);
    std::printf("built-ins read:  %.0f rows/s (%.2f s)\n", kRows / readSeconds, readSeconds);
    std::printf("mariadb client import: %.0f rows/s (%.2f s)\n", kRows / clientSeconds, clientSeconds);
    std::printf("mariadb client read:   %.0f rows/s (%.2f s)\n", kRows / clientReadSeconds, clientReadSeconds);

    TableReads(server, work);
    LongValues(server);
    return 0;
}
