// A private MariaDB server for the tests of linked databases: made in a
// temporary folder, listening on a free local port and its own socket,
// stopped and removed when the test program ends. The tests reach it
// through the MariaDB driver as Debian's odbc-mariadb registers it
// ("[MariaDB Unicode]" in /etc/odbcinst.ini), as a user's program does.
// When the server cannot start, every test that needs it fails with the
// reason.
//
// Test programs run side by side, each with a server of its own: a port
// chosen free may be taken by another program's server before this one
// binds it. So the server counts as started only once the port answers
// with this server's data folder; while it runs it holds the port, so a
// connection to the port reaches it. A freeze counts as landed only once
// every thread of the server has stopped.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

namespace tvtest {

class MariaDbServer {
public:
    static constexpr const char* kUser = "tv";
    // A password that would end the attribute and open a new one if it were
    // put into a connection string unquoted.
    static constexpr const char* kPassword = "p;w}d=1{";
    static constexpr const char* kDatabase = "tvtest";
    // The largest packet of the server and the client: room for the long
    // values of the tests and benchmarks (a value of up to this size).
    static constexpr const char* kMaxPacket = "1G";

    // The server of this test program, started on first use.
    static MariaDbServer& Get() {
        static MariaDbServer server;
        return server;
    }

    bool Running() const { return pid_ > 0 && error_.empty(); }
    const std::string& Error() const { return error_; }
    int Port() const { return port_; }
    const std::filesystem::path& Folder() const { return dir_; }

    // Runs SQL through the mariadb client as root; its output (tab separated,
    // no headers) or nullopt-like empty with ok false. A client that the
    // server does not answer is ended after kClientBoundSeconds.
    bool Client(const std::string& sql, std::string* output = nullptr) const {
        const std::filesystem::path in = dir_ / "client.sql", out = dir_ / "client.out";
        std::ofstream(in) << sql;
        const std::string cmd = "timeout " + std::to_string(kClientBoundSeconds) +
                                " mariadb --no-defaults --max-allowed-packet=" + std::string(kMaxPacket) +
                                " -uroot -N -B -S " + (dir_ / "sock").string() + " " + kDatabase + " < " + in.string() +
                                " > " + out.string() + " 2>&1";
        const int rc = std::system(cmd.c_str());
        if (output) {
            std::ifstream f(out);
            std::stringstream ss;
            ss << f.rdbuf();
            *output = ss.str();
        }
        return rc == 0;
    }

    // Freezes the server as a hung server or a cut network looks (SIGSTOP):
    // its port still accepts connections, and nothing answers. True once
    // every thread of it is stopped: a thread that had not yet seen the
    // signal could still answer a statement sent right after it. Thaw lets
    // it go on.
    bool Freeze() {
        if (pid_ <= 0 || kill(pid_, SIGSTOP) != 0) return false;
        // The server is this program's child: the system tells once the
        // stop is complete, that is once its last thread has stopped.
        int status = 0;
        return waitpid(pid_, &status, WUNTRACED) == pid_ && WIFSTOPPED(status);
    }
    void Thaw() {
        if (pid_ > 0) kill(pid_, SIGCONT);
    }
    // The server's process (to look at it from a test).
    pid_t Pid() const { return pid_; }

    // Stops the server (a test of a lost connection); Restart brings it back
    // on the same port. A server that does not end within
    // kServerBoundSeconds of SIGTERM is killed.
    void Stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGCONT);  // a frozen server ends only once it runs again
        kill(pid_, SIGTERM);
        if (!Reaped(kServerBoundSeconds)) {
            kill(pid_, SIGKILL);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
        pid_ = -1;
    }
    // options: further options of the server from here on (each restart
    // sets them anew; none by default).
    bool Restart(std::vector<std::string> options = {}) {
        options_ = std::move(options);
        Launch();
        return Running();
    }

    ~MariaDbServer() {
        Stop();
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }

private:
    MariaDbServer() {
        char pattern[] = "/tmp/tv-mariadb-XXXXXX";
        if (!mkdtemp(pattern)) {
            error_ = "no temporary folder for the MariaDB server";
            return;
        }
        dir_ = pattern;
        // No data sources of the user's own reach the tests.
        setenv("ODBCINI", (dir_ / "odbc.ini").c_str(), 1);
        std::ofstream(dir_ / "odbc.ini") << "";
        // Each server has a temporary folder of its own: servers of test
        // programs running at once name their temporary tables alike.
        std::filesystem::create_directories(dir_ / "tmp");
        const std::string install = "mariadb-install-db --no-defaults --datadir=" + (dir_ / "data").string() +
                                    " --tmpdir=" + (dir_ / "tmp").string() + " --user=root --auth-root-authentication-method=normal > " +
                                    (dir_ / "install.log").string() + " 2>&1";
        if (std::system(install.c_str()) != 0) {
            error_ = "mariadb-install-db failed (see " + (dir_ / "install.log").string() + ")";
            return;
        }
        // A port another program's server took first is given up for
        // another one.
        for (int attempt = 0; attempt < kLaunchAttempts; ++attempt) {
            port_ = 0;
            Launch();
            if (error_.empty()) break;
        }
        if (!error_.empty()) return;
        const std::string setup = std::string("CREATE DATABASE ") + kDatabase + ";\nCREATE USER '" + kUser +
                                  "'@'127.0.0.1' IDENTIFIED BY '" + kPassword + "';\nGRANT ALL ON *.* TO '" + kUser +
                                  "'@'127.0.0.1';\n";
        std::string out;
        const std::filesystem::path in = dir_ / "setup.sql";
        std::ofstream(in) << setup;
        const std::string cmd = "mariadb --no-defaults -uroot -S " + (dir_ / "sock").string() + " < " + in.string() +
                                " > " + (dir_ / "setup.log").string() + " 2>&1";
        if (std::system(cmd.c_str()) != 0) error_ = "the test user could not be made (see setup.log)";
    }

    static int FreePort() {
        const int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = 0;
        socklen_t len = sizeof a;
        int port = 0;
        if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port = ntohs(a.sin_port);
        close(s);
        return port;
    }

    // True when a client over TCP to the port reaches this server: it
    // answers with this server's data folder.
    bool PortIsOurs() const {
        const std::filesystem::path out = dir_ / "identity.out";
        const std::string cmd = "timeout " + std::to_string(kClientBoundSeconds) +
                                " mariadb --no-defaults --protocol=tcp -h 127.0.0.1 -P " + std::to_string(port_) +
                                " -uroot -N -B -e 'SELECT @@datadir' > " + out.string() + " 2>/dev/null";
        if (std::system(cmd.c_str()) != 0) return false;
        std::ifstream f(out);
        std::string folder;
        std::getline(f, folder);
        std::error_code ec;
        return !folder.empty() && std::filesystem::equivalent(folder, dir_ / "data", ec);
    }

    // Waits for the server's process to end, at most seconds; true once it
    // was reaped.
    bool Reaped(int seconds) const {
        const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
        if (fd >= 0) {
            pollfd p{fd, POLLIN, 0};
            const int ready = poll(&p, 1, seconds * 1000);
            close(fd);
            if (ready <= 0) return false;
        }
        int status = 0;
        waitpid(pid_, &status, 0);
        return true;
    }

    void Launch() {
        error_.clear();
        if (port_ == 0) port_ = FreePort();
        const std::string data = "--datadir=" + (dir_ / "data").string();
        const std::string sock = "--socket=" + (dir_ / "sock").string();
        const std::string port = "--port=" + std::to_string(port_);
        const std::string log = "--log-error=" + (dir_ / "server.log").string();
        const std::string pidFile = "--pid-file=" + (dir_ / "server.pid").string();
        const std::string tmp = "--tmpdir=" + (dir_ / "tmp").string();
        const std::string packet = std::string("--max-allowed-packet=") + kMaxPacket;
        std::vector<std::string> args = {"mariadbd", "--no-defaults", "--user=root", data, sock, port,
                                         "--bind-address=127.0.0.1", log, pidFile, tmp, "--skip-log-bin",
                                         "--innodb-buffer-pool-size=32M", "--character-set-server=utf8mb4", packet};
        args.insert(args.end(), options_.begin(), options_.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            setsid();
            execvp("mariadbd", argv.data());
            _exit(127);
        }
        if (pid_ < 0) {
            error_ = "the MariaDB server could not be started";
            return;
        }
        const std::string ping = "mariadb --no-defaults -uroot -S " + (dir_ / "sock").string() +
                                 " -e 'SELECT 1' > /dev/null 2>&1";
        const auto until = std::chrono::steady_clock::now() + kGenerousWait;
        while (std::chrono::steady_clock::now() < until) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                error_ = "the MariaDB server ended at start (see " + (dir_ / "server.log").string() + ")";
                return;
            }
            // Ready when the client answers on the socket and the TCP port
            // (which the tests' connections use) answers as this server.
            if (std::system(ping.c_str()) == 0) {
                if (PortIsOurs()) return;
                // Another program's server holds the port.
                kill(pid_, SIGKILL);
                int ended = 0;
                waitpid(pid_, &ended, 0);
                pid_ = -1;
                error_ = "the port " + std::to_string(port_) + " answers as another server";
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        error_ = "the MariaDB server did not answer within " + std::to_string(kGenerousWait.count()) + " s";
    }

    // A server that does not start, answer or end within this is given up.
    static constexpr int kServerBoundSeconds = 60;
    // A client of the mariadb program is ended after this.
    static constexpr int kClientBoundSeconds = 120;
    // Ports tried at the start (each chosen free) before the server fails.
    static constexpr int kLaunchAttempts = 3;

    std::filesystem::path dir_;
    std::vector<std::string> options_;  // further options of the server
    int port_ = 0;
    pid_t pid_ = -1;
    std::string error_;
};

}  // namespace tvtest

// Ends a test with the server's reason when it is not running.
#define TV_REQUIRE_MARIADB()                                                                 \
    do {                                                                                     \
        if (!tvtest::MariaDbServer::Get().Running())                                         \
            FAIL() << "MariaDB test server: " << tvtest::MariaDbServer::Get().Error();       \
    } while (0)
