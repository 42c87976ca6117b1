// Font records and Qt fonts (see fontrecord.h).
#include "settings/ui/fontrecord.h"

#include <QFontInfo>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "settings/ui/controltexts.h"

namespace tv::settings::ui {

namespace {

// The platform's multiply-divide: a * b / c rounded half away from zero.
int MulDiv(int a, int b, int c) {
    // The platform's function also answers -1 for a zero divisor.
    if (c == 0) return -1;
    // The product is formed as a double, so a * b cannot overflow an int.
    return static_cast<int>(std::lround(static_cast<double>(a) * b / c));
}

}  // namespace

QFont FontFromRecord(const OptionsFont& record) {
    QFont font(ToQString(record.FaceName()));
    const int height = std::abs(record.lfHeight);
    // A height of -16 gives 16 * 72 / 96 = 12 points. A height of 0 leaves Qt's default size.
    if (height > 0) font.setPointSizeF(height * 72.0 / kFontRecordDpi);
    // A weight of 0 leaves the default weight; others are held within 100 to 900, so 1000 becomes
    // 900.
    if (record.lfWeight > 0) font.setWeight(static_cast<QFont::Weight>(std::clamp(record.lfWeight, 100, 900)));
    font.setItalic(record.lfItalic != 0);
    font.setUnderline(record.lfUnderline != 0);
    font.setStrikeOut(record.lfStrikeOut != 0);
    return font;
}

QFont DrawnFont(const QFont& font) {
    QFont drawn(font);
    const QString family = QFontInfo(font).family();
    // Just the family is replaced; size and style stay as asked.
    if (!family.isEmpty()) drawn.setFamily(family);
    return drawn;
}

QFont KeptOrChosen(const QFont& initial, const QFont& shown, const QFont& chosen) {
    // These are the properties RecordFromFont stores, so a difference in anything else does not
    // count as a change.
    const bool same = chosen.family() == shown.family() && chosen.pointSizeF() == shown.pointSizeF() &&
                      chosen.weight() == shown.weight() && chosen.italic() == shown.italic() &&
                      chosen.underline() == shown.underline() && chosen.strikeOut() == shown.strikeOut();
    // Returning shown here would put the substitute family into the options in place of the stored
    // one.
    return same ? initial : chosen;
}

OptionsFont RecordFromFont(const QFont& font) {
    OptionsFont record;
    // Qt reports a point size of -1 for a font sized in pixels; its pixel size is converted
    // instead.
    const double points = font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize() * 72.0 / kFontRecordDpi;
    // 12 points give -16. 10 points give 13.33, stored as -13, which FontFromRecord reads back as
    // 9.75 points.
    record.lfHeight = -static_cast<int32_t>(std::lround(points * kFontRecordDpi / 72.0));
    record.lfWeight = static_cast<int32_t>(font.weight());
    record.lfItalic = font.italic() ? 1 : 0;
    record.lfUnderline = font.underline() ? 1 : 0;
    record.lfStrikeOut = font.strikeOut() ? 1 : 0;
    record.lfCharSet = 1;  // the default character set
    record.SetFaceName(FromQString(font.family()));
    return record;
}

QString FontDescription(const OptionsFont& record, int dpi) {
    // Height -13 at 96 dpi is 9.75 and shows as 10 pt. A dpi of 0 or less falls back to 96.
    const int points = MulDiv(std::abs(record.lfHeight), 72, dpi > 0 ? dpi : kFontRecordDpi);
    return ToQString(record.FaceName()) + QStringLiteral(", ") + QString::number(points) + QStringLiteral(" pt");
}

QString FontDescription(const QFont& font) {
    // The cast cuts the fraction, so 9.75 points show as 9 pt.
    const int points = font.pointSizeF() > 0 ? static_cast<int>(font.pointSizeF())
                                              : static_cast<int>(font.pixelSize() * 72.0 / kFontRecordDpi);
    return font.family() + QStringLiteral(", ") + QString::number(points) + QStringLiteral(" pt");
}

}  // namespace tv::settings::ui
