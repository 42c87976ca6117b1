// The options' font records (OptionsFont) as Qt fonts. The records keep
// their heights in pixels of a 96 dots-per-inch screen (negative: the
// character height, as the platform's font records do); Qt fonts are
// made in points from them, so a font looks the same size on any screen.
#pragma once

#include <QFont>
#include <QString>

#include "settings/optionscontainer.h"

namespace tv::settings::ui {

// Resolution the heights of font records refer to.
inline constexpr int kFontRecordDpi = 96;

QFont FontFromRecord(const OptionsFont& record);
// The record of a font: height -(points * 96 / 72, rounded), weight,
// italic, underline, strike-out, the default character set, the family.
OptionsFont RecordFromFont(const QFont& font);

// The font as the system draws it: with the family put in place of the
// one asked for ("Liberation Mono" for "Courier New"). A font dialog opened
// on it shows that font chosen, where one opened on a family it does not
// list shows its own default instead.
QFont DrawnFont(const QFont& font);
// What a font dialog opened on shown (DrawnFont(initial)) answered: initial
// itself when the user kept what was shown, so that OK without a change
// changes nothing; else the chosen font.
QFont KeptOrChosen(const QFont& initial, const QFont& shown, const QFont& chosen);

// "Face, 14 pt": the point size is the character height times 72 divided
// by dpi (rounded), as the font would be measured on that device.
QString FontDescription(const OptionsFont& record, int dpi);
// "Face, 14 pt" of a chosen font (its whole point size).
QString FontDescription(const QFont& font);

}  // namespace tv::settings::ui
