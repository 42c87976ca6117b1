// A hung server (the MariaDB test server frozen with SIGSTOP: its port
// still accepts connections, and nothing answers) holds neither a
// connection attempt nor a statement past the options' time limits, and a
// stop of the run (tvrun --timeout, as Stop in the window) ends a run that
// waits on it. Each test freezes its own server and thaws it before it
// ends; the bounds below only end a test that would otherwise hang.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>

#include "databases/odbclayer.h"
#include "manager_fixture.h"
#include "mariadb_server.h"
#include "platform/codepage.h"
#include "settings/optionscontainer.h"

extern char** environ;

using namespace tv::databases;
using tv::platform::FromWide;

namespace {

// How long a test waits for tvrun at most before it kills it and fails: far
// beyond the few seconds of the limits and --timeout the runs are given.
constexpr int kRunBoundSeconds = 90;

// Thaws the server whatever way a test ends.
struct ThawAtEnd {
    ~ThawAtEnd() { tvtest::MariaDbServer::Get().Thaw(); }
};

DbConnectionSettings FrozenSettings(const std::string& database, bool fresh) {
    return tvtest::ServerDatabase(database, fresh);
}

// The options' time limits for the length of a test.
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

private:
    int32_t connect_, query_;
};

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
    tvtest::MariaDbServer::Get().Freeze();
    EXPECT_FALSE(c->Execute(u"INSERT INTO t VALUES (1)"));
    ASSERT_EQ(c->LastErrors().size(), 1u);
    EXPECT_EQ(c->LastErrors()[0].state, u"HYT00");
    EXPECT_EQ(FromWide(c->LastErrors()[0].message),
              "the server did not answer within 1 second, and the statement was given up (the option DbQueryTimeout "
              "sets the time)");
    // A connect meets the same server: it gives up too, and says so.
    EXPECT_EQ(OdbcLayer().Connect(settings, 1, &error), nullptr);
    EXPECT_NE(error.find("(0) the server did not accept the connection within 1 second (the option DbConnectTimeout "
                         "sets the time)"),
              std::string::npos)
        << error;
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

struct TvrunResult {
    std::string output;
    int exitCode = -1;
    bool killed = false;  // still running after kRunBoundSeconds
};

// Runs a script in tvrun with the registered databases of data/ and the
// given time limits in its options; onLine sees every line of the output as
// it comes.
TvrunResult RunTvrun(const std::filesystem::path& work, const std::string& script, int32_t connectLimit,
                     int32_t queryLimit, const std::vector<std::string>& options,
                     const std::function<void(const std::string&)>& onLine) {
    TvrunResult result;
    // The shipped options with the two limits changed.
    std::ifstream seed(std::filesystem::path(TV_TVRUN_PATH).parent_path() / "Data" / "options.xml");
    std::stringstream text;
    text << seed.rdbuf();
    std::string xml = std::regex_replace(text.str(), std::regex("id=\"DbConnectTimeout\" text=\"[0-9]+\""),
                                         "id=\"DbConnectTimeout\" text=\"" + std::to_string(connectLimit) + "\"");
    xml = std::regex_replace(xml, std::regex("id=\"DbQueryTimeout\" text=\"[0-9]+\""),
                             "id=\"DbQueryTimeout\" text=\"" + std::to_string(queryLimit) + "\"");
    std::ofstream(work / "data" / "options.xml") << xml;
    std::ofstream(work / "script.tvnscr") << script;

    int pipe[2];
    if (pipe2(pipe, O_CLOEXEC) != 0) return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], 2);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        // The test process's own folders give way to the run's.
        if (entry.rfind("TERVALON_CONFIG_DIR=", 0) != 0 && entry.rfind("TERVALON_DATA_DIR=", 0) != 0)
            env.push_back(entry);
    }
    env.push_back("TERVALON_CONFIG_DIR=" + (work / "config").string());
    env.push_back("TERVALON_DATA_DIR=" + (work / "data").string());
    std::vector<std::string> args = {TV_TVRUN_PATH};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back((work / "script.tvnscr").string());
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, TV_TVRUN_PATH, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipe[1]);
    if (spawned != 0) {
        close(pipe[0]);
        return result;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kRunBoundSeconds);
    std::string line;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd p{pipe[0], POLLIN, 0};
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) {
            kill(pid, SIGKILL);
            result.killed = true;
            break;
        }
        char buffer[4096];
        const ssize_t n = read(pipe[0], buffer, sizeof buffer);
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) {
            result.output += buffer[i];
            if (buffer[i] != '\n') {
                line += buffer[i];
                continue;
            }
            onLine(line);
            line.clear();
        }
    }
    close(pipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    return result;
}

TEST(FrozenServer, ScriptsGiveUpAndAStopEndsTheRun) {
    TV_REQUIRE_MARIADB();
    char pattern[] = "/tmp/tv-frozen-script-XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    const std::filesystem::path work = pattern;
    std::filesystem::create_directories(work / "config");
    std::filesystem::create_directories(work / "data" / "databases");
    {
        DataBaseManager manager(work / "data" / "databases");
        manager.StartUp();
        InstallOdbcLayer();
        // Two entries of the one server: each opendb connects anew.
        DbConnectionSettings settings = FrozenSettings("frozenrun", true);
        for (const char* name : {"server", "other"}) {
            std::string error;
            auto entry = manager.AddDatabase(1, &settings, name, &error);
            ASSERT_TRUE(entry && manager.RegisterDatabase(entry, &error)) << error;
        }
    }
    tvtest::MariaDbServer& server = tvtest::MariaDbServer::Get();
    ThawAtEnd thaw;
    // The script waits for the test to freeze the server: its statement is
    // then the first one nothing answers.
    const std::string waitForTheFreeze =
        "db = opendb(\"server\");\n"
        "print(\"ready\");\n"
        "while (querydb(db, \"SELECT 1\") == 1) { sleep(20); }\n";
    auto freezeWhenReady = [&](const std::string& line) {
        if (line == "ready") server.Freeze();
    };

    // Limits of two seconds: the statement and then a connect give up, and
    // the run goes on to its end.
    TvrunResult run = RunTvrun(work,
                               waitForTheFreeze + "print(\"statement given up\");\n"
                                                  "other = opendb(\"other\");\n"
                                                  "print(\"connect given up [\", other, \"]\");\n",
                               2, 2, {"--timeout", "120"}, freezeWhenReady);
    ASSERT_FALSE(run.killed) << run.output;
    EXPECT_NE(run.output.find("ready\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("statement given up\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("connect given up [ ]\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Warning(line 3 function database) :Number = 0;SQLSTATE = HYT00;Description = the "
                              "server did not answer within 2 seconds"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("Warning(line 5 function opendb) :The database other could not be opened: "
                              "[Tervalon] (0) the server did not accept the connection within 2 seconds"),
              std::string::npos)
        << run.output;

    // Limits far beyond the run's own: only the stop of --timeout ends a
    // connect to the frozen server...
    run = RunTvrun(work, "db = opendb(\"server\");\nprint(\"opened\");\n", 600, 600, {"--timeout", "3"},
                   [](const std::string&) {});
    ASSERT_FALSE(run.killed) << run.output;
    EXPECT_EQ(run.exitCode, 3) << run.output;  // tvrun's code of a run it had to stop

    // ... and a statement the frozen server does not answer.
    server.Thaw();
    run = RunTvrun(work, waitForTheFreeze + "print(\"never\");\n", 600, 600, {"--timeout", "6"}, freezeWhenReady);
    ASSERT_FALSE(run.killed) << run.output;
    EXPECT_NE(run.output.find("ready\n"), std::string::npos) << run.output;
    EXPECT_EQ(run.exitCode, 3) << run.output;
    // A stop is no failure of the server: no box, no warning.
    EXPECT_EQ(run.output.find("box:"), std::string::npos) << run.output;

    server.Thaw();
    std::string out;
    EXPECT_TRUE(server.Client("SELECT 1", &out)) << out;
    std::filesystem::remove_all(work);
}

}  // namespace
