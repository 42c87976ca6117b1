// Dialogs larger than their screen scroll rather than squeeze.
//
// A dialog's layout knows the least room its controls need. On a small
// screen at a high scale factor (1024 x 768 at scale 2 leaves 512 x 384 of
// the program's own pixels) that may be more than the usable area holds,
// frame included; bounding the window to the screen (screenfit.h) then
// makes the layout share out less than it needs: controls drawn over each
// other, texts cut at both ends, a list under its buttons.
//
// Such a dialog instead gets its controls, at the sizes their layout
// needs, inside a scroll area that takes what the screen holds; the row of
// the dialog's own buttons at its foot (OK, Cancel) stays below the scroll
// area, in view. A control that takes the focus other than by a click
// (Tab, an access letter, the dialog opening) is scrolled into view, whole
// where the view holds it. The same holds for Qt's own dialogs (file,
// font, printer, colour). A dialog that fits is left exactly as it was
// made, and a message box keeps its own sizing (it wraps its text to the
// screen).
//
// The decision is taken as the dialog is first polished and again as it
// shows (a screen may have changed since): before the screen fit bounds it.
#pragma once

class QWidget;

namespace tv::app {

// True when the dialog's controls stand in the scroll area of this fit.
bool ScrollsToFit(const QWidget& dialog);

// Moves the dialog's controls into a scroll area when its layout (or its
// fixed size, for a dialog placed by hand) needs more than its screen
// holds; nothing otherwise. True when they are (or were already) moved.
bool FitDialogToScreen(QWidget& dialog);

// Installs the filter that fits every dialog of the application as above;
// once for the application, later calls do nothing. Installed after the
// screen fit, so that it acts before it.
void InstallDialogFit();

}  // namespace tv::app
