// The X display of the window manager tests (wm_main.cpp).
#pragma once

#include <string>

namespace tvtest {

// The display the process's X server and window manager run on; empty when
// they could not start, and then why, and whether it is because Xvfb or
// openbox is not installed.
const std::string& WmDisplayName();
const std::string& WmUnavailable();
bool WmPackagesMissing();
// The screen size and the scale factor of the process, as named in grabs
// and in the figures the tests print ("1400x900", "1.5").
std::string WmScreenName();
std::string WmScaleName();

}  // namespace tvtest
