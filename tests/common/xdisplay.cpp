// An X server with a window manager, and a connection that reads what they
// say (see xdisplay.h).
#include "xdisplay.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <thread>

#include "test_support.h"

namespace tvtest {

namespace {

using Clock = std::chrono::steady_clock;

// The descriptor on which Xvfb writes its display number once it takes
// connections.
constexpr int kDisplayFd = 9;
// How often the end of a process is looked for while it leaves, and how
// long it has before it is killed.
constexpr std::chrono::milliseconds kLeavePoll{10};
constexpr std::chrono::seconds kLeaveLimit{10};

// The full path of a program found on PATH; empty when there is none.
std::string OnPath(const std::string& program) {
    // Walks the colon-separated folders in order and returns the first executable hit. Empty
    // entries are skipped, so "/usr/bin::/bin" looks in two folders and not in the current one.
    const char* path = std::getenv("PATH");
    const std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    for (;;) {
        const size_t end = dirs.find(':', start);
        const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return dir + "/" + program;
        if (end == std::string::npos) return {};
        start = end + 1;
    }
}

// Starts a program with its output thrown away, the environment of this
// process with the entries given replaced, and, when keepFd >= 0, that
// descriptor as kDisplayFd.
pid_t Spawn(const std::string& program, const std::vector<std::string>& argv,
            const std::vector<std::pair<std::string, std::string>>& env, int keepFd) {
    // execve wants pointers to non-const char, hence the cast. The pointers refer to the strings
    // in argv, which outlive the fork, and a null pointer must end the list.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // The child's environment is made here: between fork and exec only
    // async-signal-safe calls.
    std::vector<std::string> entries;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        // rfind at position 0 is a prefix test, and the "=" makes it match whole names: DISPLAY
        // drops "DISPLAY=:0" but keeps "DISPLAYS=1".
        for (const auto& [name, value] : env) replaced = replaced || entry.rfind(name + "=", 0) == 0;
        if (!replaced) entries.push_back(entry);
    }
    for (const auto& [name, value] : env) entries.push_back(name + "=" + value);
    std::vector<char*> envp;
    // Pointers are taken only once entries has stopped growing. A later push_back could move the
    // strings and leave them dangling.
    for (std::string& e : entries) envp.push_back(e.data());
    envp.push_back(nullptr);
    const pid_t pid = fork();
    // The parent leaves here, and so does a failed fork with -1, which Stop ignores.
    if (pid != 0) return pid;
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
    }
    // The copy made by dup2 lacks the close-on-exec flag, so it survives execve while the pipe's
    // original descriptors are closed by it.
    if (keepFd >= 0) dup2(keepFd, kDisplayFd);
    setsid();  // no signal of the test's terminal reaches it
    execve(program.c_str(), args.data(), envp.data());
    // Reached only when execve failed. _exit skips the exit handlers and the buffered output
    // copied from the test process; 127 is the shell's status for a command not found.
    _exit(127);
}

std::filesystem::path MakeTempFolder(const char* prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
    // Failure gives an empty path and no exception; the destructor of XDisplayWithWm takes an
    // empty path to mean there is nothing to remove.
    return mkdtemp(pattern.data()) ? std::filesystem::path(pattern) : std::filesystem::path();
}

void Stop(pid_t pid) {
    // kill treats 0 and -1 as whole groups of processes, the test itself among them, so a pid that
    // was never set or a failed fork must stop here.
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    const auto until = Clock::now() + kLeaveLimit;
    while (Clock::now() < until) {
        // A successful waitpid also reaps the child, so no zombie is left and the pid must not be
        // used again.
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(kLeavePoll);
    }
    // SIGKILL cannot be caught or ignored, which is why the wait after it may block without a
    // limit.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

bool Exited(pid_t pid) {
    int status = 0;
    // Reaps the child when it has ended, so this answers true once only; afterwards the caller
    // must forget the pid, as Start does.
    return waitpid(pid, &status, WNOHANG) == pid;
}

// Owns a reply of xcb, which the caller has to release with free. A null reply is fine, since free
// ignores it. Keep it a local that is never copied: two copies would free the same reply.
template <class Reply>
struct Freed {
    Reply* reply;
    ~Freed() { std::free(reply); }
};

}  // namespace

std::string XRect::Text() const {
    return std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(width) + "x" + std::to_string(height) +
           " (x " + std::to_string(x) + ".." + std::to_string(Right()) + ", y " + std::to_string(y) + ".." +
           std::to_string(Bottom()) + ")";
}

// ---- the server and the manager -------------------------------------------------------------

bool WindowManagerNamed(const std::string& name, WindowManager& manager) {
    // Names must match exactly, in lower case. An unknown name returns false and leaves manager as
    // it was.
    if (name == "openbox") manager = WindowManager::Openbox;
    else if (name == "xfwm4") manager = WindowManager::Xfwm4;
    else if (name == "icewm") manager = WindowManager::Icewm;
    else return false;
    return true;
}

namespace {

// How a window manager is started: its program, and what it needs beside.
struct ManagerStart {
    std::string name;     // as the messages name it
    std::string package;  // the Debian package that brings it
    std::string program;  // found on PATH; empty when missing
    // The first entry is the program's own name, as execve expects; the options follow.
    std::vector<std::string> argv;
    // The variable that points the manager at a settings folder of its
    // own (the folder is made for it), so that no user's settings count.
    std::string configVariable;
    // Settings fixed for this manager. Start adds DISPLAY and the configVariable entry before it
    // spawns the program.
    std::vector<std::pair<std::string, std::string>> env;
};

ManagerStart StartOf(WindowManager manager) {
    switch (manager) {
        // Two programs are needed: dbus-run-session is what gets started, and xfwm4 runs under it.
        // If either is not on PATH, program is empty and Start reports the manager as missing.
        case WindowManager::Xfwm4: {
            // xfwm4 reads its settings through xfconf, a service of the
            // session bus: a bus of its own, ended with it. No
            // accessibility bus (it would outlive the manager).
            ManagerStart start{"xfwm4", "xfwm4 and dbus-daemon", OnPath("xfwm4").empty() ? "" : OnPath("dbus-run-session"),
                               {"dbus-run-session", "--", "xfwm4", "--compositor=off", "--sm-client-disable"},
                               "XDG_CONFIG_HOME", {{"NO_AT_BRIDGE", "1"}}};
            return start;
        }
        case WindowManager::Icewm:
            return {"icewm", "icewm", OnPath("icewm"), {"icewm"}, "ICEWM_PRIVCFG", {}};
        // Openbox leaves the switch and uses the return below, so the function has a result for
        // every path.
        case WindowManager::Openbox:
            break;
    }
    return {"openbox", "openbox", OnPath("openbox"), {"openbox", "--sm-disable"}, "XDG_CONFIG_HOME", {}};
}

}  // namespace

std::unique_ptr<XDisplayWithWm> XDisplayWithWm::Start(int width, int height, std::string& why, bool* missing,
                                                      WindowManager managerKind) {
    // Start checks the programs first, then brings up the server, learns its display number,
    // starts the manager on it and waits until that has taken the screen. Each failure returns
    // null with the reason in why; missing is true only when a program is not installed, so a
    // caller can tell this from a failed start.
    const std::string server = OnPath("Xvfb");
    ManagerStart manager = StartOf(managerKind);
    if (missing) *missing = server.empty() || manager.program.empty();
    if (server.empty()) {
        why = "Xvfb is not installed (Debian package xvfb): no X server for the window manager tests";
        return nullptr;
    }
    if (manager.program.empty()) {
        why = manager.name + " is not installed (Debian packages " + manager.package +
              "): no window manager for the window manager tests";
        return nullptr;
    }
    // From here on an early return destroys display, and its destructor stops whatever has been
    // started and removes the settings folder.
    std::unique_ptr<XDisplayWithWm> display(new XDisplayWithWm);
    int fds[2];
    // Close-on-exec keeps both ends from leaking into programs started later; Spawn hands the
    // server its own copy of the write end.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        why = "no pipe for the X server's display number";
        return nullptr;
    }
    // Width, height and colour depth in bits: 1400 by 900 gives "1400x900x24".
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    display->server_ = Spawn(server, {"Xvfb", "-displayfd", std::to_string(kDisplayFd), "-screen", "0", screen, "-nolisten",
                              "tcp", "-noreset"},
                             {}, fds[1]);
    // The parent must drop its write end. Otherwise read would never see the end of the pipe if
    // the server dies, and the loop would sit out the whole wait.
    close(fds[1]);
    // The server writes its number once it takes connections.
    std::string number;
    const auto until = Clock::now() + kGenerousWait;
    // A read may bring only part of the number, so the newline marks its end: "9" could still be
    // the start of "99".
    while (Clock::now() < until && (number.empty() || number.back() != '\n')) {
        pollfd p{fds[0], POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        // A negative timeout would make poll wait for ever, so the time left is held at 0 or
        // above.
        if (poll(&p, 1, static_cast<int>(std::max<long long>(left, 0))) <= 0) break;
        char buffer[32];
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        number.append(buffer, static_cast<size_t>(n));
    }
    close(fds[0]);
    if (number.empty() || number.back() != '\n') {
        why = "Xvfb did not start (no display number within the wait)";
        return nullptr;
    }
    // Drop the newline: "99\n" becomes the display name ":99".
    number.pop_back();
    display->name_ = ":" + number;

    // The manager reads its settings from the package's own files only.
    display->managerConfig_ = MakeTempFolder(("tv-" + manager.name + "-").c_str());
    manager.env.emplace_back("DISPLAY", display->name_);
    manager.env.emplace_back(manager.configVariable, display->managerConfig_.string());
    display->manager_ = Spawn(manager.program, manager.argv, manager.env, -1);
    // The manager has taken the screen once the root names it and the
    // usable area it leaves.
    XProbe probe(display->name_);
    if (!probe.Connected()) {
        why = "no connection to Xvfb on " + display->name_;
        return nullptr;
    }
    const pid_t managerPid = display->manager_;
    bool managerGone = false;
    // The condition also returns true when the manager has ended, to cut the wait short;
    // managerGone tells the two outcomes apart, so it is tested before managed.
    const bool managed = probe.WaitFor(
        [&] {
            if (Exited(managerPid)) {
                managerGone = true;
                return true;
            }
            return !probe.Values(probe.Root(), "_NET_SUPPORTING_WM_CHECK").empty() && probe.WorkArea().has_value();
        },
        kGenerousWait);
    if (managerGone) {
        // Exited has already reaped this pid and the system may give it to another process, so the
        // destructor must not signal it.
        display->manager_ = -1;
        why = manager.name + " ended at its start on " + display->name_;
        return nullptr;
    }
    if (!managed) {
        why = manager.name + " did not take the screen within the wait";
        return nullptr;
    }
    return display;
}

pid_t XDisplayWithWm::Launch(const std::string& program, const std::vector<std::string>& argv,
                             std::vector<std::pair<std::string, std::string>> env) const {
    // Only the pid is handed back and this object keeps no record of it: its destructor stops the
    // manager and the server, so the caller has to end and reap the launched program. A program
    // that cannot be executed still yields a pid, whose process exits with 127.
    env.emplace_back("DISPLAY", name_);
    return Spawn(program, argv, env, -1);
}

XDisplayWithWm::~XDisplayWithWm() {
    // The manager leads a session of its own (Spawn): the signal reaches
    // every process it started (a session bus, its services).
    if (manager_ > 0) kill(-manager_, SIGTERM);
    // The manager goes before the server, so that it still has its display while it leaves. Its
    // folder is removed last, when the manager no longer uses it.
    Stop(manager_);
    Stop(server_);
    if (!managerConfig_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(managerConfig_, ec);
    }
}

// ---- the probe ---------------------------------------------------------------------------------

xcb_connection_t* ConnectDisplay(const std::string& display, uint32_t& root) {
    root = 0;
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(display.c_str(), &screenNumber);
    // xcb_connect does not return null on failure but a connection in an error state, which must
    // still be released with xcb_disconnect.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return nullptr;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // The display name may carry a screen number: ":99.1" sets screenNumber to 1, and one step
    // leads to that screen. The rem test stops the walk at the last screen.
    for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
    root = it.data->root;
    return connection;
}

XProbe::XProbe(const std::string& display) {
    // If this fails, connection_ stays null, which the other public calls test before they use it;
    // callers can ask Connected first.
    connection_ = ConnectDisplay(display, root_);
    if (!connection_) return;
    // These events are what wakes WaitFor: property changes on the root, where the manager
    // publishes its state, and windows directly below the root being created, mapped, moved or
    // destroyed.
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
    // xcb only queues requests; without the flush the server might not hear of the mask until some
    // later call.
    xcb_flush(connection_);
}

XProbe::~XProbe() {
    if (connection_) xcb_disconnect(connection_);
}

uint32_t XProbe::Atom(const char* name) {
    if (!connection_) return 0;
    Freed<xcb_intern_atom_reply_t> reply{
        xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, std::strlen(name), name), nullptr)};
    return reply.reply ? reply.reply->atom : 0;
}

std::vector<uint32_t> XProbe::Values(uint32_t window, const char* property) {
    std::vector<uint32_t> out;
    if (!connection_) return out;
    // The length is counted in units of four bytes, so at most 1024 values come back and a longer
    // list is cut there.
    Freed<xcb_get_property_reply_t> reply{xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, Atom(property), XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
        nullptr)};
    // A property that is not set is answered with format 0, so it gives an empty list just as a
    // failed request does. Start relies on this while it waits for the manager.
    if (!reply.reply || reply.reply->format != 32) return out;
    const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply.reply));
    // xcb gives the length in bytes: 16 bytes are 4 values.
    out.assign(data, data + xcb_get_property_value_length(reply.reply) / 4);
    return out;
}

std::string XProbe::Text(uint32_t window, const char* property) {
    if (!connection_) return {};
    // Here 4096 units of four bytes allow 16384 bytes of text.
    Freed<xcb_get_property_reply_t> reply{xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, Atom(property), XCB_GET_PROPERTY_TYPE_ANY, 0, 4096),
        nullptr)};
    if (!reply.reply || reply.reply->format != 8) return {};
    // The value has no closing zero byte, so its length has to be passed along.
    return std::string(static_cast<const char*>(xcb_get_property_value(reply.reply)),
                       static_cast<size_t>(xcb_get_property_value_length(reply.reply)));
}

std::optional<XRect> XProbe::WorkArea() {
    const std::vector<uint32_t> area = Values(root_, "_NET_WORKAREA");
    const std::vector<uint32_t> current = Values(root_, "_NET_CURRENT_DESKTOP");
    const size_t desktop = current.empty() ? 0 : current[0];
    // The property holds four numbers per desktop. Desktop 1 needs at least 8 values and starts at
    // index 4; a shorter list means that its area is not known yet. With no current desktop
    // published, desktop 0 is used.
    if (area.size() < 4 * (desktop + 1)) return std::nullopt;
    const uint32_t* a = area.data() + 4 * desktop;
    return XRect{static_cast<int>(a[0]), static_cast<int>(a[1]), static_cast<int>(a[2]), static_cast<int>(a[3])};
}

std::optional<XExtents> XProbe::FrameExtents(uint32_t window) {
    const std::vector<uint32_t> e = Values(window, "_NET_FRAME_EXTENTS");
    // The standard order is left, right, top, bottom, and XExtents is filled by position. Any
    // other count means that the manager has not set the property properly or at all.
    if (e.size() != 4) return std::nullopt;
    return XExtents{static_cast<int>(e[0]), static_cast<int>(e[1]), static_cast<int>(e[2]), static_cast<int>(e[3])};
}

std::optional<XRect> XProbe::ClientOnRoot(uint32_t window) {
    if (!connection_) return std::nullopt;
    // Geometry gives a position relative to the parent, which is the manager's frame once the
    // window has been reparented. So only the size is taken from it, and the position comes from
    // translating the window's own corner 0,0 to the root.
    Freed<xcb_get_geometry_reply_t> geometry{
        xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr)};
    Freed<xcb_translate_coordinates_reply_t> origin{xcb_translate_coordinates_reply(
        connection_, xcb_translate_coordinates(connection_, window, root_, 0, 0), nullptr)};
    if (!geometry.reply || !origin.reply) return std::nullopt;
    return XRect{origin.reply->dst_x, origin.reply->dst_y, geometry.reply->width, geometry.reply->height};
}

std::optional<XRect> XProbe::FrameWindowOnRoot(uint32_t window) {
    if (!connection_) return std::nullopt;
    uint32_t current = window;
    // Climb from parent to parent until the window directly below the root: that is the manager's
    // outermost frame, or the window itself if it was not reparented. A window that vanishes on
    // the way gives no reply and ends the search with nullopt.
    for (;;) {
        Freed<xcb_query_tree_reply_t> tree{
            xcb_query_tree_reply(connection_, xcb_query_tree(connection_, current), nullptr)};
        if (!tree.reply) return std::nullopt;
        if (tree.reply->parent == root_ || tree.reply->parent == XCB_WINDOW_NONE) break;
        current = tree.reply->parent;
    }
    Freed<xcb_get_geometry_reply_t> geometry{
        xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, current), nullptr)};
    if (!geometry.reply) return std::nullopt;
    // X leaves the border out of width and height, while x and y name its outer corner. A width of
    // 800 with a border of 1 covers 802 pixels.
    const int border = geometry.reply->border_width;
    return XRect{geometry.reply->x, geometry.reply->y, geometry.reply->width + 2 * border,
                 geometry.reply->height + 2 * border};
}

std::optional<XRect> XProbe::FrameByExtents(uint32_t window) {
    const std::optional<XExtents> e = FrameExtents(window);
    const std::optional<XRect> client = ClientOnRoot(window);
    if (!e || !client) return std::nullopt;
    // Works from what the manager announces, where FrameWindowOnRoot measures the real window, so
    // a test can compare the two. A client at 105,130 of 800x600 with extents left 5, right 5, top
    // 30, bottom 5 gives a frame at 100,100 of 810x635.
    return XRect{client->x - e->left, client->y - e->top, client->width + e->left + e->right,
                 client->height + e->top + e->bottom};
}

std::vector<uint32_t> XProbe::Clients() { return Values(root_, "_NET_CLIENT_LIST"); }

void XProbe::Watch(uint32_t window) {
    if (!connection_) return;
    // The root's mask does not cover properties of other windows, so WaitFor wakes for changes
    // such as new frame extents only after this call. The mask replaces the one this connection
    // had on the window; for the root that would drop the constructor's choice.
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection_, window, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection_);
}

bool XProbe::WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    if (!connection_) return false;
    const auto until = Clock::now() + limit;
    for (;;) {
        if (condition()) return true;
        // Every event that came is taken; the condition is asked again
        // once the connection has had news.
        bool news = false;
        // The condition's own requests can pull events off the socket into xcb's queue, where poll
        // on the descriptor would not notice them. The queue must therefore be empty before the
        // poll below.
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            std::free(event);
            news = true;
        }
        if (news) continue;
        // A broken connection brings no more events, so the condition gets a last say.
        if (xcb_connection_has_error(connection_)) return condition();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        // Ask once more at the limit, since something may have changed that sent no event, such as
        // a process that ended.
        if (left <= 0) return condition();
        pollfd p{xcb_get_file_descriptor(connection_), POLLIN, 0};
        // The result does not matter: after news, a timeout or a signal the loop asks the
        // condition and the clock again.
        poll(&p, 1, static_cast<int>(left));
    }
}

uint8_t XProbe::KeycodeOf(uint32_t keysym) {
    // There is no test for a null connection here: the caller has to make sure of it, as SendKey
    // does.
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    const uint8_t first = setup->min_keycode;
    const int count = setup->max_keycode - setup->min_keycode + 1;
    Freed<xcb_get_keyboard_mapping_reply_t> map{xcb_get_keyboard_mapping_reply(
        connection_, xcb_get_keyboard_mapping(connection_, first, static_cast<uint8_t>(count)), nullptr)};
    if (!map.reply) return 0;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.reply);
    const int perCode = map.reply->keysyms_per_keycode;
    // The table has perCode keysyms for each keycode, one row after another: with 7 per code, row
    // 2 and column 1 is entry 15. All columns are searched, so a shifted symbol finds its key too,
    // but the modifiers it needs are not reported. 0 can mean "not found" because X keycodes start
    // at 8.
    for (int code = 0; code < count; ++code)
        for (int k = 0; k < perCode; ++k)
            if (syms[code * perCode + k] == keysym) return static_cast<uint8_t>(first + code);
    return 0;
}

bool XProbe::SendKey(uint32_t window, uint32_t keysym, uint16_t modifiers) {
    if (!connection_) return false;
    const uint8_t code = KeycodeOf(keysym);
    if (code == 0) return false;
    // Press and release share one event layout, so one struct serves both; a key left without its
    // release would look held down.
    for (const uint8_t type : {uint8_t{XCB_KEY_PRESS}, uint8_t{XCB_KEY_RELEASE}}) {
        xcb_key_press_event_t event{};
        event.response_type = type;
        event.detail = code;
        event.time = XCB_CURRENT_TIME;
        event.root = root_;
        event.event = window;
        event.child = XCB_WINDOW_NONE;
        event.state = modifiers;
        event.same_screen = 1;
        // The event goes straight to the window whatever has the focus, and it is marked as sent
        // by a client, which a program may choose to ignore. True from SendKey means that it was
        // sent, not that it was handled.
        xcb_send_event(connection_, 0, window,
                       type == XCB_KEY_PRESS ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE,
                       reinterpret_cast<const char*>(&event));
    }
    xcb_flush(connection_);
    return true;
}

void XProbe::Sync() {
    if (!connection_) return;
    // The server handles the requests of one connection in order, so a reply to this cheap
    // question proves that the earlier ones are done. It says nothing about what other clients
    // have processed.
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

std::vector<uint8_t> XProbe::Pixels(uint32_t window) {
    std::vector<uint8_t> out;
    if (!connection_) return out;
    Freed<xcb_get_geometry_reply_t> geometry{
        xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr)};
    if (!geometry.reply) return out;
    // All planes of the whole window, without its border. The bytes keep the server's own pixel
    // layout and row padding, so compare them only with images from the same kind of screen. A
    // window that is unmapped, or that shrank since its geometry was read, gives an error and thus
    // an empty result.
    Freed<xcb_get_image_reply_t> image{xcb_get_image_reply(
        connection_,
        xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, geometry.reply->width,
                      geometry.reply->height, ~0u),
        nullptr)};
    if (!image.reply) return out;
    const uint8_t* data = xcb_get_image_data(image.reply);
    out.assign(data, data + xcb_get_image_data_length(image.reply));
    return out;
}

void XProbe::MoveFrame(uint32_t window, int x, int y) {
    if (!connection_) return;
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = Atom("_NET_MOVERESIZE_WINDOW");
    // North-west gravity (the frame's top left), x and y given, asked by a
    // pager (source 2).
    constexpr uint32_t kNorthWest = 1, kX = 1u << 8, kY = 1u << 9, kPager = 2u << 12;
    // The flags come to 1 + 256 + 512 + 8192 = 8961. The bits for width and height are left out,
    // so the zeros in the last two fields do not resize the window.
    event.data.data32[0] = kNorthWest | kX | kY | kPager;
    // A negative position survives the cast, as its bits are the same in two's complement.
    event.data.data32[1] = static_cast<uint32_t>(x);
    event.data.data32[2] = static_cast<uint32_t>(y);
    // The message names the window but is sent to the root, where the manager listens through its
    // substructure redirect mask. It is only a request: the caller has to wait until the frame has
    // really moved.
    xcb_send_event(connection_, 0, root_,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(connection_);
}

uint32_t XProbe::AddBottomPanel(const XRect& along, int thickness) {
    if (!connection_) return 0;
    Freed<xcb_get_geometry_reply_t> root{xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, root_), nullptr)};
    if (!root.reply) return 0;
    const uint32_t panel = xcb_generate_id(connection_);
    // The panel lies inside the given area, along its lower edge. If that edge is at 870 on a
    // screen 900 high, a thickness of 40 puts the top at 830 and the reservation becomes 70, since
    // it counts from the screen's edge.
    const int top = along.Bottom() - thickness;
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, panel, root_, static_cast<int16_t>(along.x),
                      static_cast<int16_t>(top), static_cast<uint16_t>(along.width), static_cast<uint16_t>(thickness),
                      0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    const uint32_t dock = Atom("_NET_WM_WINDOW_TYPE_DOCK");
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, panel, Atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1,
                        &dock);
    // Left, right, top, bottom (from the screen's edges), then the ranges
    // each reservation spans: this one spans the area's width.
    const uint32_t bottom = static_cast<uint32_t>(root.reply->height - top);
    // Entry 3 is the bottom reservation and entries 10 and 11 are its first and last column. The
    // last one is inclusive, hence the minus one: an area from 0 to a Right() of 1400 spans
    // 0..1399.
    const uint32_t strut[12] = {0, 0, 0, bottom, 0, 0, 0, 0, 0, 0, static_cast<uint32_t>(along.x),
                                static_cast<uint32_t>(along.Right() - 1)};
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, panel, Atom("_NET_WM_STRUT_PARTIAL"), XCB_ATOM_CARDINAL,
                        32, 12, strut);
    // The older property holds just the first four numbers, for managers that do not read the
    // partial one.
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, panel, Atom("_NET_WM_STRUT"), XCB_ATOM_CARDINAL, 32, 4,
                        strut);
    // Map only after the type and the struts are set, so that the manager finds them when it first
    // handles the window.
    xcb_map_window(connection_, panel);
    xcb_flush(connection_);
    return panel;
}

void XProbe::DestroyWindow(uint32_t window) {
    // 0 is what AddBottomPanel returns on failure, so its result can be passed on here without a
    // test.
    if (!connection_ || window == 0) return;
    xcb_destroy_window(connection_, window);
    xcb_flush(connection_);
}

}  // namespace tvtest
