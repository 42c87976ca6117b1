// The frame (title bar and borders) the window manager has put round a
// window, as the window manager reports it.
//
// Under X11 the window manager says it in the frame extents it sets on the
// window (_NET_FRAME_EXTENTS, in the server's pixels), read from the X
// server each time they are asked for; a change of them (the window
// framed, its decoration changed) is watched on the X connection. Qt's own
// idea of a window's frame is not used there: before the window is framed
// Qt works it out from the window tree and keeps what it found, which may
// be nothing or nonsense until the window manager next changes the
// extents. Elsewhere (the offscreen platform of the tests) Qt's frame
// margins are all there is.
#pragma once

#include <QMargins>

#include <functional>
#include <optional>

class QWidget;
class QWindow;

namespace tv::app {

// The frame's margins round the window in the program's own pixels, each
// covering the server's pixels it spans (at a fractional scale factor a
// margin of 20 pixels at 1.5 is 14); nullopt while the window manager has
// not framed the window.
std::optional<QMargins> ReportedFrame(const QWidget& window);

// Calls onFramed with the window each time the window manager sets or
// changes the frame of one of the application's windows (X11 only; once
// for the application, later calls do nothing).
void WatchFrames(std::function<void(QWindow*)> onFramed);

}  // namespace tv::app
