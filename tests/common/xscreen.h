// The X screen's size and its monitors, read and changed through RandR as
// a user's xrandr does, for the window tests where the screen changes
// under a running program or is split into monitors:
//
//     tvtest::XScreen screen(display->Name());
//     screen.Resize(1024, 768, why);                      // xrandr --output ... --mode ... --fb
//     screen.SetMonitors({{0, 0, 1400, 900}, {1400, 0, 1024, 768}}, why);  // xrandr --setmonitor
//     screen.Monitors();                                  // xrandr --listactivemonitors
//
// Xvfb takes any size up to the one it started with: a mode of that size
// is made and given to its one output, and the screen and the output's
// controller are set to it (in the order that keeps the controller inside
// the screen). Monitors are set as user-defined monitors, the first one
// on the output, the others on none; the server keeps them (Xvfb runs
// with -noreset) until they are taken away or the screen changes.
#pragma once

#include <string>
#include <vector>

#include "xdisplay.h"

namespace tvtest {

class XScreen {
public:
    explicit XScreen(const std::string& display);
    ~XScreen();
    XScreen(const XScreen&) = delete;
    XScreen& operator=(const XScreen&) = delete;

    bool Connected() const { return connection_ != nullptr; }
    // The screen's size, as the root window has it.
    XRect Size();
    // Sets the screen and its output to width x height; false with why
    // when the server refuses or the screen did not take the size.
    bool Resize(int width, int height, std::string& why);
    // Splits the screen into these monitors (replacing the ones set
    // before); false with why when the server refuses.
    bool SetMonitors(const std::vector<XRect>& monitors, std::string& why);
    // The active monitors as the server lists them.
    std::vector<XRect> Monitors();
    // The monitor that holds the middle of rect, else the one that holds
    // the most of it; the whole screen when no monitor is listed.
    XRect MonitorHolding(const XRect& rect);

private:
    xcb_connection_t* connection_ = nullptr;
    uint32_t root_ = 0;
    std::vector<uint32_t> ownMonitors_;  // names (atoms) of the monitors set here
};

}  // namespace tvtest
