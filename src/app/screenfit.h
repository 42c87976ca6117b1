// Every window of the program lies wholly inside the usable area of its
// screen when it is shown: the main window, each dialog, message box and
// file dialog. A screen at a high scale factor (2 on a screen of 1400 x 900
// pixels leaves 700 x 450 of the program's own) is smaller than the sizes
// the windows were made with; without this a window opens taller than the
// screen, its title bar above the top edge where it cannot be taken to
// move it, or its OK and Cancel below the bottom edge.
//
// As a window shows, and as it sizes itself while shown, its size is
// bounded to the usable area less its frame, and its frame is moved the
// least distance that puts it inside.
// A window whose least size is larger than the area is given that size as
// its least (its layout shares out less room); the program's tallest
// dialog, Settings, scrolls its pages instead, so nothing of it is cut. The
// frame's margins are the window's own once the window system knows them,
// else those of the window it belongs to.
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

// Fits a window to the usable area of its screen now (see above).
void FitOnScreen(QWidget& window);

// Installs the filter that fits every window of the application as it is
// shown; once for the application, later calls do nothing.
void InstallScreenFit();

}  // namespace tv::app
