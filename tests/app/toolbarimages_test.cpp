// The tool-bar bitmap routines and the restart of the program.
#include <QImage>

#include <gtest/gtest.h>

#include "app/tervalonapp.h"
#include "app/toolbarimages.h"

namespace {

// Checks the colour arithmetic of the tool-bar images on single pixels, then the icons built for
// command numbers, and finally the restart of the program. ReplaceBackgroundColor has to run
// before MakeGrayedBitmap, which recognises the background by the face colour and uses
// BlendToShadow for the other opaque pixels.
struct BlendCase {
    QRgb shadow;
    QRgb pixel;
    QRgb expected;
};

// Second case: (30 + 60 + 90) / 3 = 60, so 128 + 127 * 60 / 255 = 157.88, which is cut to 157.
// Rounding would give 158.
TEST(ToolbarImages, BlendToShadowLightensTheShadowByThePixelsBrightness) {
    // Expected values worked out from the rule by hand (Python): grey =
    // (r + g + b) / 3 in integers, b = grey / 255, c + (255 - c) * b cut.
    const BlendCase cases[] = {
        {qRgb(128, 128, 128), qRgb(255, 255, 255), qRgb(255, 255, 255)},
        {qRgb(128, 128, 128), qRgb(30, 60, 90), qRgb(157, 157, 157)},
        {qRgb(64, 32, 0), qRgb(100, 150, 200), qRgb(176, 163, 150)},
        {qRgb(128, 128, 128), qRgb(0, 0, 0), qRgb(128, 128, 128)},        // black: the shadow itself
        {qRgb(160, 160, 160), qRgb(1, 1, 2), qRgb(160, 160, 160)},        // grey 1: b > 0 but tiny
    };
    for (const BlendCase& c : cases)
        EXPECT_EQ(XToolbar::BlendToShadow(c.shadow, c.pixel), c.expected) << std::hex << c.pixel;
}

TEST(ToolbarImages, GreyBackgroundBecomesTheFaceAndTheDisabledLookKeepsIt) {
    QImage image(2, 2, QImage::Format_ARGB32);
    // One pixel for each case: background, plain colour, fully transparent and opaque black, which
    // must not be confused with the transparent one.
    image.setPixel(0, 0, XToolbar::kImageBackground);
    image.setPixel(1, 0, qRgb(255, 0, 0));
    image.setPixel(0, 1, qRgba(0, 0, 0, 0));
    image.setPixel(1, 1, qRgb(0, 0, 0));
    const QColor face(230, 230, 230);
    XToolbar::ReplaceBackgroundColor(image, face);
    EXPECT_EQ(image.pixel(0, 0), face.rgb());
    EXPECT_EQ(image.pixel(1, 0), qRgb(255, 0, 0));

    const QColor shadow(128, 128, 128);
    const QImage grey = XToolbar::MakeGrayedBitmap(image, face, shadow);
    EXPECT_EQ(grey.pixel(0, 0), face.rgb());                                   // background stays
    EXPECT_EQ(grey.pixel(1, 0), XToolbar::BlendToShadow(shadow.rgb(), qRgb(255, 0, 0)));
    EXPECT_EQ(qAlpha(grey.pixel(0, 1)), 0);                                     // transparent stays
    EXPECT_EQ(grey.pixel(1, 1), shadow.rgb());                                  // black: the shadow
}

TEST(ToolbarImages, EveryButtonAndTheProgramHaveImages) {
    for (int id : {32786, 32788, 32789, 32790, 32791, 32792, 32793, 32794, 32795, 32796, 32827, 32797, 32798,
                   32799, 32800, 32820, 32814, 32780, 32802, 32812})
        EXPECT_FALSE(tv::app::CommandIcon(id, Qt::lightGray, Qt::darkGray).isNull()) << id;
    // A command without a picture gives a null icon.
    EXPECT_TRUE(tv::app::CommandIcon(32822, Qt::lightGray, Qt::darkGray).isNull());
    const QIcon program = tv::app::ProgramIcon();
    EXPECT_FALSE(program.isNull());
    EXPECT_EQ(program.availableSizes().size(), 6);
}

TEST(Restart, TheProgramStartsAgainAsAProcessOfItsOwn) {
    CTervalonApp app;
    // This command exits at once, so the result only says that the process could be started.
    app.m_pszModuleFileName = "/bin/true";
    EXPECT_TRUE(app.RestartProgram());
    app.m_pszModuleFileName = "/nonexistent/tervalon";
    EXPECT_FALSE(app.RestartProgram());
}

}  // namespace
