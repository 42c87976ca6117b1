// Scripts run in tvrun against the MariaDB test server: the server
// registered as the linked database "server" of a fresh data folder, the
// script's output compared with what is expected.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "databases/databasemanager.h"
#include "databases/odbclayer.h"
#include "manager_fixture.h"
#include "test_support.h"

extern char** environ;

namespace tvtest {

inline std::string ReadAll(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Runs a script of server_golden/ in tvrun with the server's database
// (made afresh) registered as the linked database "server"; gives the
// output. more (optional) registers further databases with the run's
// manager, in the run's folder; after (optional) looks at the folder once
// the run ended.
using RunFolderHook = std::function<void(DataBaseManager&, const std::filesystem::path&)>;
inline std::string RunServerScript(const std::string& name, const std::string& database,
                                   const std::string& options = "", const RunFolderHook& more = {},
                                   const std::function<void(const std::filesystem::path&)>& after = {}) {
    char pattern[] = "/tmp/tv-server-script-XXXXXX";
    if (!mkdtemp(pattern)) return "no temporary folder";
    const std::filesystem::path work = pattern;
    std::filesystem::create_directories(work / "config");
    std::filesystem::create_directories(work / "data" / "databases");
    {
        DataBaseManager manager(work / "data" / "databases");
        manager.StartUp();
        DbConnectionSettings settings = ServerDatabase(database, true);
        tv::databases::InstallOdbcLayer();
        std::string error;
        auto entry = manager.AddDatabase(1, &settings, "server", &error);
        if (!entry || !manager.RegisterDatabase(entry, &error)) return "registration failed: " + error;
        if (more) more(manager, work);
    }
    const std::string cmd =
        tvtest::TvrunCommand(TV_TVRUN_PATH, work / "config", work / "data",
                             options + " " + tvtest::ShellQuoted(std::string(TV_SERVER_GOLDEN_DIR) + "/" + name + ".tvnscr")) +
        " > " + tvtest::ShellQuoted((work / "out.txt").string()) + " 2>&1";
    std::system(cmd.c_str());
    // The driver names itself with its version ("ma-3.1.15").
    const std::string out = std::regex_replace(ReadAll(work / "out.txt"), std::regex("ma-[0-9.]+"), "ma-N");
    if (after) after(work);
    std::filesystem::remove_all(work);
    if (const char* dump = std::getenv("TV_DUMP_GOLDEN")) std::ofstream(std::string(dump) + "/" + name + ".out") << out;
    return out;
}

// A run folder of tvrun (config and data folders) whose databases are the
// given databases of the test server, each registered under its name
// (made afresh); removed with the object.
class RunFolder {
public:
    explicit RunFolder(const std::vector<std::pair<std::string, std::string>>& databases) {
        char pattern[] = "/tmp/tv-server-run-XXXXXX";
        if (!mkdtemp(pattern)) return;
        work_ = pattern;
        std::filesystem::create_directories(work_ / "config");
        std::filesystem::create_directories(work_ / "data" / "databases");
        DataBaseManager manager(work_ / "data" / "databases");
        manager.StartUp();
        tv::databases::InstallOdbcLayer();
        for (const auto& [name, database] : databases) {
            DbConnectionSettings settings = ServerDatabase(database, true);
            std::string error;
            auto entry = manager.AddDatabase(1, &settings, name, &error);
            if (!entry || !manager.RegisterDatabase(entry, &error)) error_ += name + ": " + error + "\n";
        }
    }
    ~RunFolder() {
        std::error_code ec;
        if (!work_.empty()) std::filesystem::remove_all(work_, ec);
    }
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;
    const std::filesystem::path& Path() const { return work_; }
    // Empty when every database was registered.
    const std::string& Error() const { return error_; }

private:
    std::filesystem::path work_;
    std::string error_;
};

// The lines a run printed (the boxes of refusals and the run's warnings
// aside).
inline std::string Printed(const std::string& output) {
    std::string printed;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("box:", 0) != 0 && line.rfind("Warning(", 0) != 0) printed += line + "\n";
    return printed;
}

struct TvrunResult {
    std::string output;
    int exitCode = -1;
    bool killed = false;  // still running after kRunBoundSeconds
};

// How long a test waits for tvrun at most before it kills it and fails: far
// beyond the few seconds of the limits the runs are given.
inline constexpr int kRunBoundSeconds = 120;

// Runs a script in tvrun in a run folder, with the given time limits in its
// options; onLine sees every line of the output as it comes, with the
// run's process (a test stops the run with SIGINT when it chooses). hooks:
// variables of the test build of tvrun ("TVRUN_LIMIT_AFTER_SIGNAL=1"), which
// then runs the script instead.
inline TvrunResult RunTvrun(const std::filesystem::path& work, const std::string& script, int32_t connectLimit,
                            int32_t queryLimit, const std::vector<std::string>& options,
                            const std::function<void(const std::string&, pid_t)>& onLine,
                            const std::vector<std::string>& hooks = {}) {
    const char* program = hooks.empty() ? TV_TVRUN_PATH : TV_TVRUN_HOOKS_PATH;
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
    env.insert(env.end(), hooks.begin(), hooks.end());
    std::vector<std::string> args = {program};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back((work / "script.tvnscr").string());
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program, &actions, nullptr, argv.data(), envp.data());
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
            onLine(line, pid);
            line.clear();
        }
    }
    close(pipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    // The driver names itself with its version ("ma-3.1.15").
    result.output = std::regex_replace(result.output, std::regex("ma-[0-9.]+"), "ma-N");
    return result;
}

}  // namespace tvtest
