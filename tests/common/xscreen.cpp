// The X screen's size and monitors through RandR (see xscreen.h).
#include "xscreen.h"

#include <sys/uio.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace tvtest {

namespace {

// Holds a reply that xcb allocated with malloc and frees it on leaving the scope. A null reply is
// fine, as free ignores it. Keep it a plain local: a copy would free the same reply twice. The
// mode, output and controller lists read below point into the reply, so it must outlive them.
template <class Reply>
struct Freed {
    Reply* reply;
    ~Freed() { std::free(reply); }
};

// Millimetres of a length at 96 pixels an inch.
uint32_t Millimetres(int pixels) { return static_cast<uint32_t>(pixels * 254 / 960); }

// Reads the error without freeing it; callers free it afterwards. The number is -1 when there is
// no error record.
std::string ErrorText(const std::string& what, const xcb_generic_error_t* error) {
    return what + " refused (X error " + std::to_string(error ? error->error_code : -1) + ")";
}

// RandR's SetMonitor with the monitor's record (its outputs after it),
// written out here: libxcb's own (1.15) leaves the connection closed for
// an over-long request once it has sent one.
xcb_void_cookie_t SendSetMonitor(xcb_connection_t* connection, xcb_window_t root, const std::vector<uint8_t>& record) {
    // The opcodes and the request length stay zero here, as xcb_send_request fills them in.
    xcb_randr_set_monitor_request_t head{};
    head.window = root;
    std::vector<uint8_t> body(sizeof head + record.size());
    std::memcpy(body.data(), &head, sizeof head);
    std::memcpy(body.data() + sizeof head, record.data(), record.size());
    // Two places before the parts are xcb's own.
    iovec parts[4] = {};
    parts[2].iov_base = body.data();
    parts[2].iov_len = body.size();
    parts[3].iov_base = nullptr;
    // The bytes needed to reach a multiple of four, as X requests require: 36 bytes need 0, 33
    // would need 3. For a null base xcb sends zero bytes of its own.
    parts[3].iov_len = -body.size() & 3;
    // The count of 2 covers the body and the padding, not the two reserved places. The request is
    // checked, so an error waits for xcb_request_check instead of joining the event queue.
    xcb_protocol_request_t request{2, &xcb_randr_id, XCB_RANDR_SET_MONITOR, 1};
    return {xcb_send_request(connection, XCB_REQUEST_CHECKED, parts + 2, &request)};
}

}  // namespace

// A failed connection leaves connection_ null, which the other methods test before they send
// anything.
XScreen::XScreen(const std::string& display) {
    connection_ = ConnectDisplay(display, root_);
    if (!connection_) return;
    // The server answers a client as one of the version it says it speaks
    // (without this, as a client of RandR 1.0).
    std::free(xcb_randr_query_version_reply(connection_, xcb_randr_query_version(connection_, 1, 5), nullptr));
}

XScreen::~XScreen() {
    if (connection_) xcb_disconnect(connection_);
}

// Asks the server each time, so a change made by another client shows too. An empty rectangle
// means the question failed.
XRect XScreen::Size() {
    if (!connection_) return {};
    Freed<xcb_get_geometry_reply_t> geometry{
        xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, root_), nullptr)};
    return geometry.reply ? XRect{0, 0, geometry.reply->width, geometry.reply->height} : XRect{};
}

// Works in stages: find or make the mode, give it to the output, set screen and controller, then
// read the size back. A stage that fails returns at once, and what earlier stages did stays on the
// server.
bool XScreen::Resize(int width, int height, std::string& why) {
    if (!connection_) {
        why = "no connection to the X server";
        return false;
    }
    Freed<xcb_randr_get_screen_resources_reply_t> resources{xcb_randr_get_screen_resources_reply(
        connection_, xcb_randr_get_screen_resources(connection_, root_), nullptr)};
    if (!resources.reply || resources.reply->num_outputs < 1 || resources.reply->num_crtcs < 1) {
        why = "the server has no output to size";
        return false;
    }
    const xcb_randr_output_t output = xcb_randr_get_screen_resources_outputs(resources.reply)[0];
    const xcb_randr_crtc_t crtc = xcb_randr_get_screen_resources_crtcs(resources.reply)[0];
    // A mode of that size: the one the server has, else a new one given to
    // the output.
    xcb_randr_mode_t mode = XCB_NONE;
    const xcb_randr_mode_info_t* modes = xcb_randr_get_screen_resources_modes(resources.reply);
    // Looks through the modes of the whole screen, not just this output's, so a mode made by an
    // earlier Resize to the same size is used again. Of several matches the last one wins.
    for (int i = 0; i < resources.reply->num_modes; ++i)
        if (modes[i].width == width && modes[i].height == height) mode = modes[i].id;
    xcb_generic_error_t* error = nullptr;
    if (mode == XCB_NONE) {
        const std::string name = "tv" + std::to_string(width) + "x" + std::to_string(height);
        xcb_randr_mode_info_t info{};
        info.width = static_cast<uint16_t>(width);
        info.height = static_cast<uint16_t>(height);
        // Without blanking, the totals equal the visible size, so the dot clock below gives 60
        // frames a second: 1024 x 768 x 60 = 47185920. The id stays zero; the server's reply
        // brings the real one.
        info.hsync_start = info.hsync_end = info.htotal = info.width;
        info.vsync_start = info.vsync_end = info.vtotal = info.height;
        info.dot_clock = 60u * static_cast<uint32_t>(width) * static_cast<uint32_t>(height);
        info.name_len = static_cast<uint16_t>(name.size());
        Freed<xcb_randr_create_mode_reply_t> created{xcb_randr_create_mode_reply(
            connection_, xcb_randr_create_mode(connection_, root_, info, name.size(), name.c_str()), &error)};
        if (!created.reply) {
            why = ErrorText("a new mode", error);
            std::free(error);
            return false;
        }
        mode = created.reply->mode;
    }
    Freed<xcb_randr_get_output_info_reply_t> outputInfo{xcb_randr_get_output_info_reply(
        connection_, xcb_randr_get_output_info(connection_, output, resources.reply->config_timestamp), nullptr)};
    if (!outputInfo.reply) {
        why = "the output tells nothing of itself";
        return false;
    }
    const xcb_randr_mode_t* outputModes = xcb_randr_get_output_info_modes(outputInfo.reply);
    // The mode may exist on the server without belonging to this output, and a controller can only
    // drive an output with a mode from its list.
    if (std::find(outputModes, outputModes + outputInfo.reply->num_modes, mode) ==
        outputModes + outputInfo.reply->num_modes) {
        error = xcb_request_check(connection_, xcb_randr_add_output_mode_checked(connection_, output, mode));
        if (error) {
            why = ErrorText("the mode for the output", error);
            std::free(error);
            return false;
        }
    }
    // The controller always lies inside the screen: a screen grows before
    // the controller does, and shrinks after.
    const XRect now = Size();
    const bool grows = width > now.width || height > now.height;
    // Shared by the two places below, of which exactly one runs; an unchanged size takes the later
    // one. The physical size follows the pixels: 1400 x 900 becomes 370 x 238 mm, rounded down.
    auto setScreen = [&] {
        error = xcb_request_check(connection_,
                                  xcb_randr_set_screen_size_checked(connection_, root_, static_cast<uint16_t>(width),
                                                                    static_cast<uint16_t>(height), Millimetres(width),
                                                                    Millimetres(height)));
        if (!error) return true;
        why = ErrorText("the screen size", error);
        std::free(error);
        return false;
    };
    if (grows && !setScreen()) return false;
    Freed<xcb_randr_set_crtc_config_reply_t> set{xcb_randr_set_crtc_config_reply(
        connection_,
        xcb_randr_set_crtc_config(connection_, crtc, XCB_CURRENT_TIME, resources.reply->config_timestamp, 0, 0, mode,
                                  XCB_RANDR_ROTATION_ROTATE_0, 1, &output),
        &error)};
    // Refusal comes in two forms: an X error with no reply, or a reply whose status is not
    // success.
    if (!set.reply || set.reply->status != XCB_RANDR_SET_CONFIG_SUCCESS) {
        why = error ? ErrorText("the output's mode", error)
                    : "the output's mode refused (status " + std::to_string(set.reply ? set.reply->status : -1) + ")";
        std::free(error);
        return false;
    }
    if (!grows && !setScreen()) return false;
    const XRect after = Size();
    if (after.width != width || after.height != height) {
        why = "the screen is " + after.Text() + " after it was set to " + std::to_string(width) + "x" +
              std::to_string(height);
        return false;
    }
    return true;
}

// Removes only the monitors this object made, then adds the new ones in order. An empty list
// therefore just removes them.
bool XScreen::SetMonitors(const std::vector<XRect>& monitors, std::string& why) {
    if (!connection_) {
        why = "no connection to the X server";
        return false;
    }
    // Deletion comes first because the names TV-1, TV-2 and so on are used again. It is unchecked,
    // so a monitor the server has already dropped does not make the call fail.
    for (uint32_t name : ownMonitors_) xcb_randr_delete_monitor(connection_, root_, name);
    ownMonitors_.clear();
    Freed<xcb_randr_get_screen_resources_reply_t> resources{xcb_randr_get_screen_resources_reply(
        connection_, xcb_randr_get_screen_resources(connection_, root_), nullptr)};
    const bool hasOutput = resources.reply && resources.reply->num_outputs > 0;
    const xcb_randr_output_t output = hasOutput ? xcb_randr_get_screen_resources_outputs(resources.reply)[0] : 0;
    for (size_t i = 0; i < monitors.size(); ++i) {
        const std::string name = "TV-" + std::to_string(i + 1);
        Freed<xcb_intern_atom_reply_t> atom{
            xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, name.size(), name.c_str()), nullptr)};
        if (!atom.reply) {
            why = "no atom for the monitor's name";
            return false;
        }
        // The monitor's record and, for the first, the output it shows.
        const bool onOutput = i == 0 && hasOutput;
        // The output's id follows the fixed part directly, and nOutput must agree with the
        // record's length. That makes 28 bytes for the first monitor with an output, 24 otherwise.
        std::vector<uint8_t> record(sizeof(xcb_randr_monitor_info_t) + (onOutput ? sizeof(xcb_randr_output_t) : 0));
        auto* info = reinterpret_cast<xcb_randr_monitor_info_t*>(record.data());
        info->name = atom.reply->atom;
        info->primary = i == 0;
        info->automatic = 0;
        info->nOutput = onOutput ? 1 : 0;
        info->x = static_cast<int16_t>(monitors[i].x);
        info->y = static_cast<int16_t>(monitors[i].y);
        info->width = static_cast<uint16_t>(monitors[i].width);
        info->height = static_cast<uint16_t>(monitors[i].height);
        info->width_in_millimeters = Millimetres(monitors[i].width);
        info->height_in_millimeters = Millimetres(monitors[i].height);
        if (onOutput) std::memcpy(record.data() + sizeof(xcb_randr_monitor_info_t), &output, sizeof output);
        xcb_generic_error_t* error = xcb_request_check(connection_, SendSetMonitor(connection_, root_, record));
        if (error) {
            why = ErrorText("the monitor " + name, error);
            std::free(error);
            return false;
        }
        // Noted only once the server has accepted it, so after a failure part-way the next call
        // still removes those that were made.
        ownMonitors_.push_back(atom.reply->atom);
    }
    return true;
}

std::vector<XRect> XScreen::Monitors() {
    std::vector<XRect> out;
    if (!connection_) return out;
    Freed<xcb_randr_get_monitors_reply_t> reply{
        xcb_randr_get_monitors_reply(connection_, xcb_randr_get_monitors(connection_, root_, 1), nullptr)};
    if (!reply.reply) return out;
    // Records vary in length with their outputs, so the iterator has to step through them; plain
    // indexing would land inside a record.
    for (xcb_randr_monitor_info_iterator_t it = xcb_randr_get_monitors_monitors_iterator(reply.reply); it.rem;
         xcb_randr_monitor_info_next(&it))
        out.push_back(XRect{it.data->x, it.data->y, it.data->width, it.data->height});
    return out;
}

XRect XScreen::MonitorHolding(const XRect& rect) {
    const std::vector<XRect> monitors = Monitors();
    // Right and bottom edges are exclusive, so a middle on a shared border belongs to one monitor:
    // x 1300 and width 200 give 1400, which falls to the monitor starting there.
    const int cx = rect.x + rect.width / 2, cy = rect.y + rect.height / 2;
    for (const XRect& m : monitors)
        if (cx >= m.x && cx < m.Right() && cy >= m.y && cy < m.Bottom()) return m;
    XRect best = Size();
    long long most = -1;
    for (const XRect& m : monitors) {
        // Negative when the two lie apart, hence the test of both signs: two negatives would
        // multiply to a positive area. With monitors 1400x900 and, to its right, 1024x768, a
        // 200x200 rect at 1300, 760 has its middle in neither; the overlaps are 100 x 140 and 100
        // x 8, so the first wins. Equal overlaps go to the one listed first.
        const long long w = std::min(m.Right(), rect.Right()) - std::max(m.x, rect.x);
        const long long h = std::min(m.Bottom(), rect.Bottom()) - std::max(m.y, rect.y);
        if (w > 0 && h > 0 && w * h > most) {
            most = w * h;
            best = m;
        }
    }
    return best;
}

}  // namespace tvtest
