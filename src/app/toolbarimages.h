// The images of the main window's tool bar and menus. The bitmap routines
// (the grey background becomes the button face, the disabled look is made
// from the image itself) are XToolbar's, shared with the dialogs' tool bars.
#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>

#include "graphs/ui/xtoolbar.h"

namespace tv::app {

// The image of a command from the program's resources (":/icons/<name>"),
// with its disabled look made by MakeGrayedBitmap in the given palette
// colours. A null icon when the command has no image.
QIcon CommandIcon(int commandId, QColor buttonFace, QColor shadow);
// The program icon (resource 128) in all its sizes.
QIcon ProgramIcon();
// Registers the program's resources (images, icons) once.
void InitAppResources();

}  // namespace tv::app
