// The X display of the window manager tests (wm_main.cpp).
#pragma once

#include <string>
#include <vector>

#include "xdisplay.h"

namespace tvtest {

// The display the process's X server and window manager run on; empty when
// they could not start, and then why, and whether it is because Xvfb or
// the window manager is not installed.
const std::string& WmDisplayName();
const std::string& WmUnavailable();
bool WmPackagesMissing();
// The screen size and the scale factor of the process, as named in grabs
// and in the figures the tests print ("1400x900", "1.5").
std::string WmScreenName();
std::string WmScaleName();
// The window manager and what stands on the screen beside it, as named in
// grabs and figures ("openbox", "xfwm4+panel", "icewm").
std::string WmSetupName();
// The monitors the screen was split into before the program started
// (TV_TEST_MONITORS); empty for a screen of one monitor.
const std::vector<XRect>& WmMonitors();

}  // namespace tvtest
