// The frame (title bar and borders) the window manager has put round a
// window, as the window manager reports it, in the program's own pixels;
// and whether the window manager itself has made the window fill the
// usable area (maximised it, or made it full screen).
//
// Under X11 the window manager says it in properties it sets on the
// window, read from the X server each time they are asked for: the frame
// extents (_NET_FRAME_EXTENTS, in the server's pixels) and the window's
// state (_NET_WM_STATE). A change of the extents (the window framed, its
// decoration changed, as when a window manager takes the borders off a
// window it maximises) is watched on the X connection. Qt's own idea of a
// window's frame is not used there: before the window is framed Qt works
// it out from the window tree and keeps what it found, which may be
// nothing or nonsense until the window manager next changes the extents;
// and Qt learns of a state the window manager set only after the frame
// change that came with it. Elsewhere (the offscreen platform of the
// tests) Qt's frame margins and window state are all there is.
//
// The server's pixels become the program's here and only here: at a
// fractional scale factor a margin becomes the program's pixels that
// cover it (20 pixels at 1.5 are 14 of the program's, which span 21).
#pragma once

#include <QMargins>

#include <functional>
#include <optional>

class QWidget;
class QWindow;

namespace tv::app {

// The frame's margins round the window in the program's own pixels, each
// covering the server's pixels it spans; nullopt while the window manager
// has not framed the window.
std::optional<QMargins> ReportedFrame(const QWidget& window);

// True when the window manager has maximised the window (in either
// direction) or made it full screen: it has then sized and placed the
// frame itself to fill the usable area.
bool FilledByWindowManager(const QWidget& window);

// The margins, in the program's own pixels, that surely cover frame
// margins Qt reports in the program's pixels at that device pixel ratio.
// Qt rounds the server's pixels to whole ones of the program's, so at a
// fractional scale factor a margin may come out smaller than the server's
// pixels it stands for (20 at 1.5 reads 13, which is 19.5); at a whole
// scale factor they are exact.
QMargins CoveringMargins(const QMargins& reported, qreal devicePixelRatio);

// Calls onFramed with the window each time the window manager sets or
// changes the frame of one of the application's windows (X11 only; once
// for the application, later calls do nothing).
void WatchFrames(std::function<void(QWindow*)> onFramed);

}  // namespace tv::app
