// The bitmap routines of the tool bars: the grey background of the images
// becomes the button face, and the disabled look of each image is made from
// the image itself, blended towards the shadow colour.
#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>

namespace XToolbar {

// The background colour the images are drawn on, RGB(192, 192, 192).
inline constexpr QRgb kImageBackground = 0xFFC0C0C0;

// Every pixel equal to kImageBackground becomes buttonFace.
void ReplaceBackgroundColor(QImage& image, QColor buttonFace);

// The disabled look: every pixel that is not the background (a transparent
// pixel, or one equal to background) becomes BlendToShadow(shadow, pixel);
// each pixel keeps its transparency.
QImage MakeGrayedBitmap(const QImage& image, QColor background, QColor shadow);

// b = ((red + green + blue) / 3, an integer division) / 255.0; when
// 0 < b <= 1 each channel c of shadow becomes c + (255 - c) * b
// (truncated), otherwise (black pixels) the shadow colour itself.
QRgb BlendToShadow(QRgb shadow, QRgb pixel);

}  // namespace XToolbar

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
