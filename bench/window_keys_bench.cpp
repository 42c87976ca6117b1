// How long the desktop window takes to answer a key while a script prints a
// million lines, beside the same keys with no run: the program itself
// (build/bin/tervalon) on a real X server with a real window manager (Xvfb
// and openbox of the benchmark's own, tests/common/xdisplay.h), driven only
// through the X server as a user drives it.
//
//     build/bin/bench_window_keys [--lines N] [--presses N] [--screen WxH] [--program PATH]
//
// The program opens two scripts in two tabs: one prints N lines (1,000,000
// unless --lines says otherwise) and ends with a division by zero, so that
// its end shows the end-of-run box; the other does nothing. A key is
// Ctrl+Page Down or Ctrl+Page Up sent to the main window; its delay is the
// time until the window's title (_NET_WM_NAME, the active tab's name)
// changes, and its paint delay the time until the window's pixels have
// changed (the other tab's editor and tab strip drawn). First --presses
// keys (20 unless set) with no run; then F5, and keys one after another
// until the end-of-run box appears; the print's time is from F5 to that
// box. Medians and maxima in milliseconds; every key is checked (its
// title must name the other tab) before it counts.
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"
#include "xdisplay.h"

namespace {

using Clock = std::chrono::steady_clock;
using tvtest::XProbe;

// The longest a key may take before the benchmark gives up on it, and the
// longest the print may take.
constexpr std::chrono::seconds kKeyLimit{120};
constexpr std::chrono::seconds kPrintLimit{900};
// The pause between two looks at the window's pixels.
constexpr std::chrono::milliseconds kPixelPoll{2};

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Figures {
    std::vector<double> title;
    std::vector<double> paint;
};

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}
double Max(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one;
    in >> one;
    return one.empty() ? "?" : one;
}

std::string Commit() {
    bool ok = false;
    std::string out = tvtest::RunCommand("git -C " + tvtest::ShellQuoted(TV_SOURCE_DIR) + " rev-parse --short HEAD 2>/dev/null", &ok);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return ok && !out.empty() ? out : "unknown";
}

class Bench {
public:
    Bench(XProbe& x, uint32_t window) : x_(x), window_(window) { x_.Watch(window_); }

    std::string Title() { return x_.Text(window_, "_NET_WM_NAME"); }

    enum class Answer { Answered, Unanswered, Ended };

    // One key: sent, then its title and its paint. Unanswered when the
    // title did not change to a tab's name within the limit; Ended, and not
    // counted, when ended() came true first (the end-of-run box, which
    // holds the keys of the window under it).
    Answer Press(uint32_t keysym, Figures& figures, const std::function<bool()>& ended) {
        const std::string before = Title();
        const std::vector<uint8_t> pixels = x_.Pixels(window_);
        const auto sent = Clock::now();
        if (!x_.SendKey(window_, keysym, tvtest::kXControlMask)) return Answer::Unanswered;
        std::string after;
        bool over = false;
        const bool changed = x_.WaitFor(
            [&] {
                after = Title();
                over = ended();
                return after != before || over;
            },
            kKeyLimit);
        const auto titled = Clock::now();
        if (after == before && over) return Answer::Ended;
        if (!changed || after.find(".tvnscr") == std::string::npos) return Answer::Unanswered;
        figures.title.push_back(Ms(titled - sent));
        while (Clock::now() - sent < kKeyLimit) {
            if (x_.Pixels(window_) != pixels) {
                figures.paint.push_back(Ms(Clock::now() - sent));
                return Answer::Answered;
            }
            std::this_thread::sleep_for(kPixelPoll);
        }
        return Answer::Unanswered;
    }

private:
    XProbe& x_;
    uint32_t window_;
};

void PrintRow(const char* what, const Figures& f) {
    std::printf("| %s | %zu | %.1f | %.1f | %.1f | %.1f |\n", what, f.title.size(), Median(f.title), Max(f.title),
                Median(f.paint), Max(f.paint));
}

}  // namespace

int main(int argc, char** argv) {
    long lines = 1000000;
    int presses = 20;
    int width = 1400, height = 900;
    std::string program = TV_TERVALON_PATH;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--lines") lines = std::atol(argv[i + 1]);
        else if (option == "--presses") presses = std::atoi(argv[i + 1]);
        else if (option == "--program") program = argv[i + 1];
        else if (option == "--screen") std::sscanf(argv[i + 1], "%dx%d", &width, &height);
        else {
            std::fprintf(stderr, "unknown option %s\n", option.c_str());
            return 2;
        }
    }
    if (lines < 1 || presses < 1 || width < 640 || height < 480) {
        std::fprintf(stderr, "--lines and --presses need whole numbers from 1, --screen at least 640x480\n");
        return 2;
    }
    std::string why;
    std::unique_ptr<tvtest::XDisplayWithWm> display = tvtest::XDisplayWithWm::Start(width, height, why);
    if (!display) {
        std::fprintf(stderr, "no X server with a window manager: %s\n", why.c_str());
        return 1;
    }
    tvtest::TempDir work;
    const auto config = work.path() / "config";
    const auto data = work.path() / "data";
    std::filesystem::create_directories(config);
    std::filesystem::create_directories(data);
    const auto printScript = work.path() / "print.tvnscr";
    const auto otherScript = work.path() / "other.tvnscr";
    tvtest::WriteFileBytes(printScript, "for (i = 0; i < " + std::to_string(lines) +
                                            "; i = i + 1) { print(\"line \", i); }\nx = 1 / 0;\n");
    tvtest::WriteFileBytes(otherScript, "x = 1;\n");
    const pid_t pid = display->Launch(program, {program, printScript.string(), otherScript.string()},
                                      {{"QT_QPA_PLATFORM", "xcb"},
                                       {"TERVALON_CONFIG_DIR", config.string()},
                                       {"TERVALON_DATA_DIR", data.string()},
                                       {"XDG_RUNTIME_DIR", work.path().string()}});
    if (pid <= 0) {
        std::fprintf(stderr, "%s did not start\n", program.c_str());
        return 1;
    }
    int status = 1;
    {
        XProbe x(display->Name());
        // The main window: the first client, once both scripts are open
        // (the last one opened is the active tab).
        uint32_t window = 0;
        const bool up = x.WaitFor(
            [&] {
                const std::vector<uint32_t> clients = x.Clients();
                if (clients.empty()) return false;
                window = clients.front();
                return x.Text(window, "_NET_WM_NAME").find("other.tvnscr") != std::string::npos;
            },
            kKeyLimit);
        Bench bench(x, window);
        Figures idle;
        Figures printing;
        bool ok = up;
        if (!up) std::fprintf(stderr, "no main window with both scripts open\n");
        const auto never = [] { return false; };
        auto press = [&](int i, Figures& figures, const std::function<bool()>& ended) {
            return bench.Press(i % 2 ? tvtest::keysym::kPageDown : tvtest::keysym::kPageUp, figures, ended);
        };
        // The printing script's tab (before the other one).
        Figures ignored;
        ok = ok && press(0, ignored, never) == Bench::Answer::Answered &&
             bench.Title().find("print.tvnscr") != std::string::npos;
        // Keys with no run, leaving the printing tab active (an even number).
        for (int i = 1; ok && i <= 2 * ((presses + 1) / 2); ++i)
            ok = press(i, idle, never) == Bench::Answer::Answered;
        double printMs = 0;
        if (ok) {
            const size_t clientsBefore = x.Clients().size();
            const auto ended = [&] { return x.Clients().size() > clientsBefore; };
            const auto started = Clock::now();
            x.SendKey(window, tvtest::keysym::kF5, 0);
            bool over = false;
            for (int i = 1; ok && !over && Clock::now() - started < kPrintLimit; ++i) {
                const Bench::Answer answer = press(i, printing, ended);
                over = answer == Bench::Answer::Ended || ended();
                ok = answer != Bench::Answer::Unanswered;
            }
            over = over || x.WaitFor(ended, kPrintLimit);
            printMs = Ms(Clock::now() - started);
            if (ok && !over) {
                std::fprintf(stderr, "the print did not end within the limit\n");
                ok = false;
            }
        }
        if (ok) {
            // The commit is the source tree's: it names the program only
            // when the program is the tree's own build.
            const std::string built = program == TV_TERVALON_PATH ? "commit " + Commit() : "program " + program;
            std::printf("Window keys: %ld-line print, screen %dx%d, %s, load average %s\n\n", lines, width, height,
                        built.c_str(), LoadAverage().c_str());
            std::printf("| keys | presses | title median (ms) | title max (ms) | paint median (ms) | paint max (ms) |\n");
            std::printf("|---|---:|---:|---:|---:|---:|\n");
            PrintRow("no run", idle);
            PrintRow("during the print", printing);
            std::printf("\nThe print: F5 to the end-of-run box %.0f ms.\n", printMs);
            status = 0;
        } else {
            std::fprintf(stderr, "a key went unanswered (title now \"%s\")\n", bench.Title().c_str());
        }
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return status;
}
