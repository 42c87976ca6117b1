// Every window of the program lies wholly inside the usable area of the
// monitor it is on: the main window, each dialog, message box and file
// dialog, the help window. A screen at a high scale factor (2 on a screen
// of 1400 x 900 pixels leaves 700 x 450 of the program's own) is smaller
// than the sizes the windows were made with; without this a window opens
// taller than the screen, its title bar above the top edge where it cannot
// be taken to move it, or its OK and Cancel below the bottom edge.
//
// The frame (title bar and borders) is the window manager's: what it adds
// is known only once it has framed the window, which happens after the
// program has asked for the window to be shown (windowframes.h reads it as
// the window manager reports it). So a window is fitted as it shows and
// again once framed:
//  - As it shows (and as it sizes itself while shown) its size is bounded
//    to the usable area less the frame reported for it or, before it has
//    one, for the window it belongs to. A dialog nobody placed (and the
//    help window) is centred on the window it belongs to, on the monitor
//    that window is on (on the usable area when it has none), the same
//    for every dialog and box; a window that is no dialog keeps the place
//    the window manager gives it.
//  - Each time the window manager frames it or changes its frame, the
//    frame as it is now is centred again (the first time) and moved the
//    least distance that puts it inside, and the window made smaller
//    where the frame does not fit.
//  - Each time the screens change (a monitor's size, the usable area as a
//    panel comes or goes, a monitor added or taken away) or a window is
//    moved onto another monitor, every shown window is fitted again to the
//    monitor it is on, as at its start.
// A window the window manager has maximised or made full screen is the
// window manager's to fit (some maximise a window that would not fit as it
// maps it); a window the user drags stays where it is dragged while it
// stays on its monitor.
//
// A window whose least size is larger than the area is given that size as
// its least (its layout shares out less room); the program's tallest
// dialog, Settings, scrolls its pages instead, so nothing of it is cut.
#pragma once

#include <QRect>
#include <QSize>

class QWidget;

namespace tv::app {

// The frame rectangle a window of that frame gets in the room: as large
// as it was but no larger than the room, never smaller than least (which
// the room may not hold: the frame then starts at the room's top left),
// moved the least distance that puts it inside the room.
QRect FitFrame(const QRect& room, const QRect& frame, const QSize& least);

// A frame of that size centred on over (on the room without over: an
// invalid rectangle), then fitted into the room as FitFrame fits it.
QRect CentredFrame(const QRect& room, const QRect& over, const QSize& frame, const QSize& least);

// The part of a usable area (in the program's pixels) that a window's
// frame may use at that device pixel ratio: at a fractional ratio each of
// the area's edges, a window's place and its size are rounded to whole
// device pixels, which may move an edge outwards by up to a pixel and a
// half; the area is narrowed by as many of the program's pixels on every
// side. At a whole ratio it is the area itself.
QRect FittingRoom(const QRect& available, qreal devicePixelRatio);

// Has the window centred on the window it belongs to each time it shows,
// as a dialog nobody placed is (for windows that are no dialog).
void CentreWhenShown(QWidget& window);

// Fits a window to the usable area of its monitor now (see above), with
// the frame margins known for it or its owner.
void FitOnScreen(QWidget& window);

// Installs the filter that fits every window of the application as it is
// shown, once the window manager has framed it, and as the screens
// change; once for the application, later calls do nothing.
void InstallScreenFit();

}  // namespace tv::app
