// A real X server with a real window manager, for the window tests and
// benchmarks whose answer is the window manager's: where it puts a frame,
// how large the frame is, what usable area it leaves, how long a key
// takes through the real window.
//
//     std::string why;
//     auto display = tvtest::XDisplayWithWm::Start(1400, 900, why);
//     if (!display) GTEST_SKIP() << why;          // Xvfb or openbox missing
//     tvtest::XProbe x(display->Name());
//     x.WorkArea();  x.FrameExtents(window);  x.FrameWindowOnRoot(window);
//
// XDisplayWithWm starts Xvfb on a display number the server picks itself
// (-displayfd: no clash with other tests running at the same time) and a
// window manager on it (openbox unless another is asked for: xfwm4, with
// the session bus its settings service needs, or icewm with its taskbar),
// and ends both by their process ids (the manager with every process it
// started). Xvfb keeps what clients set after they leave (-noreset), so a
// screen size or a monitor set by one client holds for the next. XProbe is
// a client connection of its own (xcb) that reads what the X server and
// the window manager say: properties of the root and of windows
// (_NET_WORKAREA, _NET_FRAME_EXTENTS, _NET_WM_NAME), window geometry on
// the root, the frame window the manager made; and acts as a user's other
// programs do: sends keys to a window, asks the manager to move one (as a
// pager does), puts up a panel that reserves an edge of the screen. Its
// waits wait for X events (property changes, configures), bounded by a
// limit. The screen's size and monitors: xscreen.h.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct xcb_connection_t;

namespace tvtest {

// A rectangle in the X server's pixels; right and bottom are exclusive.
struct XRect {
    int x = 0, y = 0, width = 0, height = 0;
    int Right() const { return x + width; }
    int Bottom() const { return y + height; }
    bool Contains(const XRect& r) const {
        return r.x >= x && r.y >= y && r.Right() <= Right() && r.Bottom() <= Bottom();
    }
    std::string Text() const;
};

// Frame extents as _NET_FRAME_EXTENTS gives them.
struct XExtents {
    int left = 0, right = 0, top = 0, bottom = 0;
};

// The window managers the tests run under.
enum class WindowManager { Openbox, Xfwm4, Icewm };

// The manager named ("openbox", "xfwm4", "icewm"); false for another name.
bool WindowManagerNamed(const std::string& name, WindowManager& manager);

class XDisplayWithWm {
public:
    // Xvfb with one screen of width x height pixels at 24 bits, and the
    // window manager managing it (the root names the manager and its
    // usable area). Null with why set when Xvfb or the manager is not
    // installed (missing is then set; why names the package) or either
    // does not come up within the generous wait.
    static std::unique_ptr<XDisplayWithWm> Start(int width, int height, std::string& why, bool* missing = nullptr,
                                                 WindowManager manager = WindowManager::Openbox);
    ~XDisplayWithWm();
    XDisplayWithWm(const XDisplayWithWm&) = delete;
    XDisplayWithWm& operator=(const XDisplayWithWm&) = delete;

    // The display's name (":12").
    const std::string& Name() const { return name_; }
    // Starts a program (its path) as a client of this display, its output
    // thrown away, with the environment of this process and env's entries
    // added or replaced; its process id, or -1. The caller ends it.
    pid_t Launch(const std::string& program, const std::vector<std::string>& argv,
                 std::vector<std::pair<std::string, std::string>> env) const;

private:
    XDisplayWithWm() = default;
    std::string name_;
    pid_t server_ = -1;
    pid_t manager_ = -1;
    std::filesystem::path managerConfig_;  // the manager's own settings folder
};

// A client connection to the display and its screen's root window; null
// (root 0) when the server does not take it.
xcb_connection_t* ConnectDisplay(const std::string& display, uint32_t& root);

class XProbe {
public:
    explicit XProbe(const std::string& display);
    ~XProbe();
    XProbe(const XProbe&) = delete;
    XProbe& operator=(const XProbe&) = delete;

    bool Connected() const { return connection_ != nullptr; }
    uint32_t Root() const { return root_; }
    uint32_t Atom(const char* name);

    // 32-bit values of a property (CARDINAL, WINDOW, ATOM); empty when the
    // window has no such property.
    std::vector<uint32_t> Values(uint32_t window, const char* property);
    // A UTF8_STRING or STRING property as bytes.
    std::string Text(uint32_t window, const char* property);

    // The usable area the window manager reports (_NET_WORKAREA of the
    // current desktop).
    std::optional<XRect> WorkArea();
    // _NET_FRAME_EXTENTS of a client window, once the manager has set it.
    std::optional<XExtents> FrameExtents(uint32_t window);
    // The client window's own area on the root.
    std::optional<XRect> ClientOnRoot(uint32_t window);
    // The window the manager made round the client (its ancestor that is a
    // child of the root), border included; the client itself when it has
    // none.
    std::optional<XRect> FrameWindowOnRoot(uint32_t window);
    // The client's area grown by its frame extents.
    std::optional<XRect> FrameByExtents(uint32_t window);
    // The top-level client windows the manager manages (_NET_CLIENT_LIST).
    std::vector<uint32_t> Clients();

    // Asks for the window's property changes and configures (the waits
    // below wake on them); the root's property changes are watched always.
    void Watch(uint32_t window);
    // Until condition holds, checked at once and after each X event that
    // arrives; false when limit passed first.
    bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit);
    // A key press and release of the keysym with the modifier mask (X's
    // ShiftMask 1, ControlMask 4, Mod1Mask 8) sent to the window.
    bool SendKey(uint32_t window, uint32_t keysym, uint16_t modifiers);
    // A round trip: everything sent before has reached the server.
    void Sync();
    // The window's pixels (32-bit ZPixmap), empty when it cannot be read.
    std::vector<uint8_t> Pixels(uint32_t window);

    // Asks the window manager to move the client's frame so that its top
    // left is at x, y (_NET_MOVERESIZE_WINDOW, as a pager asks).
    void MoveFrame(uint32_t window, int x, int y);
    // A panel along the bottom edge of the area given (a monitor, or the
    // whole screen), thickness pixels high: a dock window that reserves
    // that strip of the screen (_NET_WM_STRUT_PARTIAL), as a desktop's
    // panel does. Its window, 0 when it could not be made.
    uint32_t AddBottomPanel(const XRect& along, int thickness);
    void DestroyWindow(uint32_t window);

private:
    uint8_t KeycodeOf(uint32_t keysym);

    xcb_connection_t* connection_ = nullptr;
    uint32_t root_ = 0;
};

// X keysyms the tests and benchmarks send.
namespace keysym {
inline constexpr uint32_t kF5 = 0xffc2;
inline constexpr uint32_t kPageUp = 0xff55;
inline constexpr uint32_t kPageDown = 0xff56;
inline constexpr uint32_t kL = 0x006c;
inline constexpr uint32_t kF = 0x0066;
}  // namespace keysym
inline constexpr uint16_t kXControlMask = 4;

}  // namespace tvtest
