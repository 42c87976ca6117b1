// Linked databases over ODBC: 10,000 rows written and read back through the
// database built-ins of a script (tvrun) against a private MariaDB server,
// beside the mariadb client's own import of the same rows. Prints rows per
// second for each.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "../tests/databases/manager_fixture.h"

namespace {

const int kRows = std::getenv("TV_BENCH_ROWS") ? std::atoi(std::getenv("TV_BENCH_ROWS")) : 10000;

double Seconds(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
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
    const std::string cmd = "TERVALON_CONFIG_DIR=" + (work / "config").string() + " TERVALON_DATA_DIR=" +
                            (work / "data").string() + " " + TV_TVRUN_PATH + " --timeout 600 " + script.string() + " 2>&1";
    FILE* run = popen(cmd.c_str(), "r");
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
    return 0;
}
