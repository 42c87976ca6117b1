// Entry point of the window tests under a real X server with a real window
// manager: Xvfb with one screen of TV_TEST_SCREEN pixels ("1400x900" unless
// set) and the window manager TV_TEST_WM on it ("openbox" unless set;
// "xfwm4", "icewm": tests/common/xdisplay.h), the program on Qt's X
// platform at the scale factor QT_SCALE_FACTOR gives (2 unless set). Before
// the program starts, the screen may be split into monitors
// (TV_TEST_MONITORS, "1400x900+0+0,1024x768+1400+0", as xrandr
// --setmonitor splits it) and a panel may reserve TV_TEST_PANEL pixels
// along the bottom of the first monitor, as a desktop's panel does. Each
// such set-up runs as a process of its own: the screen and the scale are
// fixed when the QApplication starts. Without Xvfb or the window manager
// every test is skipped and says which package is missing; when they are
// there and do not start, every test fails and says why.
#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "test_support.h"
#include "wm/wm_display.h"
#include "xdisplay.h"
#include "xscreen.h"

namespace {

std::string g_display;
std::string g_unavailable;
bool g_missing = false;
std::vector<tvtest::XRect> g_monitors;

std::string Env(const char* name, const char* otherwise = "") {
    const char* value = std::getenv(name);
    return value && *value ? value : otherwise;
}

// "1400x900+0+0,1024x768+1400+0": the monitors, in the server's pixels;
// false when a part does not read WIDTHxHEIGHT+X+Y.
bool ReadMonitors(const std::string& text, std::vector<tvtest::XRect>& monitors) {
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = std::min(text.find(',', start), text.size());
        tvtest::XRect r;
        if (std::sscanf(text.substr(start, end - start).c_str(), "%dx%d+%d+%d", &r.width, &r.height, &r.x, &r.y) != 4)
            return false;
        monitors.push_back(r);
        start = end + 1;
    }
    return !monitors.empty();
}

}  // namespace

namespace tvtest {

const std::string& WmDisplayName() { return g_display; }
const std::string& WmUnavailable() { return g_unavailable; }
bool WmPackagesMissing() { return g_missing; }
const std::vector<XRect>& WmMonitors() { return g_monitors; }

std::string WmScreenName() {
    std::string name;
    int width = 0, height = 0;
    tvtest::TestScreen(name, width, height);
    return name;
}

std::string WmScaleName() { return Env("QT_SCALE_FACTOR", "2"); }

std::string WmSetupName() {
    std::string name = Env("TV_TEST_WM", "openbox");
    if (std::atoi(Env("TV_TEST_PANEL", "0").c_str()) > 0) name += "+panel";
    if (!g_monitors.empty()) name += "+monitors";
    return name;
}

}  // namespace tvtest

int main(int argc, char** argv) {
    tvtest::IsolatedFolders folders;
    setenv("QT_SCALE_FACTOR", "2", 0);
    std::string screen;
    int width = 0, height = 0;
    if (!tvtest::TestScreen(screen, width, height)) return 2;
    tvtest::WindowManager manager = tvtest::WindowManager::Openbox;
    if (!tvtest::WindowManagerNamed(Env("TV_TEST_WM", "openbox"), manager)) {
        std::fprintf(stderr, "TV_TEST_WM must name openbox, xfwm4 or icewm, not %s\n", Env("TV_TEST_WM").c_str());
        return 2;
    }
    const std::string monitorsText = Env("TV_TEST_MONITORS");
    if (!monitorsText.empty() && !ReadMonitors(monitorsText, g_monitors)) {
        std::fprintf(stderr, "TV_TEST_MONITORS must read WxH+X+Y,WxH+X+Y..., not %s\n", monitorsText.c_str());
        return 2;
    }
    const int panel = std::atoi(Env("TV_TEST_PANEL", "0").c_str());
    // The server, its manager and the panel outlive the QApplication
    // (declared first).
    std::unique_ptr<tvtest::XDisplayWithWm> display =
        tvtest::XDisplayWithWm::Start(width, height, g_unavailable, &g_missing, manager);
    std::unique_ptr<tvtest::XProbe> panelOwner;
    if (display) {
        g_display = display->Name();
        if (!g_monitors.empty()) {
            tvtest::XScreen xscreen(g_display);
            if (!xscreen.SetMonitors(g_monitors, g_unavailable)) display.reset();
        }
    }
    if (display && panel > 0) {
        panelOwner = std::make_unique<tvtest::XProbe>(g_display);
        const tvtest::XRect along = g_monitors.empty() ? tvtest::XRect{0, 0, width, height} : g_monitors.front();
        const auto before = panelOwner->WorkArea();
        if (!panelOwner->AddBottomPanel(along, panel) ||
            !panelOwner->WaitFor(
                [&] {
                    const auto area = panelOwner->WorkArea();
                    return area && before && area->height < before->height;
                },
                tvtest::kGenerousWait)) {
            g_unavailable = "the window manager reserved no room for the panel";
            display.reset();
        }
    }
    if (display) {
        setenv("DISPLAY", g_display.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    } else {
        g_display.clear();
        // The tests say why they are skipped (or fail, when the server or
        // the manager is there and does not start); the application still
        // needs a platform to start on.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    int status;
    {
        QApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        status = RUN_ALL_TESTS();
    }
    return status;
}
