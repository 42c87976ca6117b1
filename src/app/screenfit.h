// Every window of the program lies wholly inside the usable area of its
// screen when it is shown: the main window, each dialog, message box and
// file dialog. A screen at a high scale factor (2 on a screen of 1400 x 900
// pixels leaves 700 x 450 of the program's own) is smaller than the sizes
// the windows were made with; without this a window opens taller than the
// screen, its title bar above the top edge where it cannot be taken to
// move it, or its OK and Cancel below the bottom edge.
//
// The frame (title bar and borders) is the window manager's: what it adds
// is known only once it has framed the window, which happens after the
// program has asked for the window to be shown (windowframes.h reads it as
// the window manager reports it). So a window is fitted twice. As it shows
// (and as it sizes itself while shown) its size is bounded to the usable
// area less the frame reported for it or, before it has one, for the
// window it belongs to; a dialog nobody placed is centred on the window it
// belongs to (on the usable area when it has none), the same for every
// dialog and box, and a window that is no dialog keeps the place the
// window manager gives it. Once the window manager has framed it (it
// reports the frame, or shows the window), the frame itself is centred
// again with the frame as it is and moved the least distance that puts it
// inside, and the window made smaller where the frame does not fit. What
// the window system does later (a drag, a restore) is left as it is.
//
// A window whose least size is larger than the area is given that size as
// its least (its layout shares out less room); the program's tallest
// dialog, Settings, scrolls its pages instead, so nothing of it is cut.
#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

class QWidget;

namespace tv::app {

// The frame rectangle a window of that frame gets in the room: as large
// as it was but no larger than the room, never smaller than least (which
// the room may not hold: the frame then starts at the room's top left),
// moved the least distance that puts it inside the room.
QRect FitFrame(const QRect& room, const QRect& frame, const QSize& least);

// The margins, in the program's own pixels, that surely cover frame
// margins the window system reported as reported at that device pixel
// ratio. Qt gives a window's frame margins in the program's pixels rounded
// to whole ones, so at a fractional scale factor a margin may come out
// smaller than the device pixels it covers (20 at 1.5 reads 13, which is
// 19.5); at a whole scale factor they are exact.
QMargins CoveringMargins(const QMargins& reported, qreal devicePixelRatio);

// The part of a usable area (in the program's pixels) that a window's
// frame may use at that device pixel ratio: at a fractional ratio each of
// the area's edges, a window's place and its size are rounded to whole
// device pixels, which may move an edge outwards by up to a pixel and a
// half; the area is narrowed by as many of the program's pixels on every
// side. At a whole ratio it is the area itself.
QRect FittingRoom(const QRect& available, qreal devicePixelRatio);

// Fits a window to the usable area of its screen now (see above), with
// the frame margins known for it or its owner.
void FitOnScreen(QWidget& window);

// Installs the filter that fits every window of the application as it is
// shown and once the window manager has framed it; once for the
// application, later calls do nothing.
void InstallScreenFit();

}  // namespace tv::app
