// XToolbar: a tool bar with large images for a dialog, a greyed copy of
// the images for disabled buttons, and tool tips over the buttons. The
// graph constructor dialog mixes it in; its static image routines (the grey
// background becomes the button face, the disabled look is made from the
// image itself) serve the main window's tool bar as well.
//
// The images of a tool bar come from one bitmap: a strip of square images
// drawn on RGB(192, 192, 192), one per button that is not a separator, left
// to right. Bitmaps are named by number and live in the program's
// resources as ":/graphs/toolbar-<number>.png".
//
// Tool tips go to the buttons in the order AddToolTip is called, starting
// with the first button; the position of the next one belongs to each tool
// bar, so two dialogs (or the same dialog opened twice) never shift each
// other's tips.
#pragma once

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QToolBar>

#include <string>
#include <vector>

class XToolbar {
public:
    // The background colour the images are drawn on, RGB(192, 192, 192).
    static constexpr QRgb kImageBackground = 0xFFC0C0C0;
    // Colour depths of LoadImages.
    static constexpr int kDepth8Bit = 0;
    static constexpr int kDepth24Bit = 1;

    explicit XToolbar(QWidget* owner);
    ~XToolbar();
    XToolbar(const XToolbar&) = delete;
    XToolbar& operator=(const XToolbar&) = delete;

    // Makes the owner's tool bar: a flat bar with one button per command id
    // (0 stands for a separator); each button carries its id as object name.
    // False when the owner is missing or the bar exists already.
    bool CreateToolBar(const std::vector<int>& commandIds);
    QToolBar* ToolBar() const { return toolBar_; }
    // The action of a command id (null when the bar has none).
    QAction* Action(int commandId) const;

    // Builds the normal and the disabled images from bitmap bitmapId and
    // gives them to the buttons of toolBar; colourDepth kDepth8Bit or
    // kDepth24Bit, imageSize the width and height of one image. The buttons
    // become (imageSize + 7) x (imageSize + 6) pixels. False, after a debug
    // trace, when the bitmap cannot be loaded or the depth is unknown.
    bool LoadImages(QToolBar* toolBar, int bitmapId, int colourDepth, int imageSize);
    const std::vector<QImage>& NormalImages() const { return normalImages_; }
    const std::vector<QImage>& DisabledImages() const { return disabledImages_; }

    // Gives text (and the command id) to the next button that is not a
    // separator; after the last button the next tip goes to the first
    // again. index is not used: the order of the calls decides.
    void AddToolTip(int index, const std::u16string& text, int commandId);
    // The button position the next tool tip goes to.
    int ToolTipPosition() const { return toolTipPosition_; }
    // The command id each button's tip was given with (-1 without a tip).
    int ToolTipCommand(int button) const;

    // ---- image routines, shared with the main window's tool bar ----
    // Every pixel equal to kImageBackground becomes buttonFace.
    static void ReplaceBackgroundColor(QImage& image, QColor buttonFace);
    // The disabled look: every pixel that is not the background (a
    // transparent pixel, or one equal to background) becomes
    // BlendToShadow(shadow, pixel); each pixel keeps its transparency.
    static QImage MakeGrayedBitmap(const QImage& image, QColor background, QColor shadow);
    // b = ((red + green + blue) / 3, an integer division) / 255.0; when
    // 0 < b <= 1 each channel c of shadow becomes c + (255 - c) * b
    // (truncated), otherwise (black pixels) the shadow colour itself.
    static QRgb BlendToShadow(QRgb shadow, QRgb pixel);
    // The resource path of a bitmap number.
    static QString BitmapPath(int bitmapId);

private:
    QWidget* owner_;
    std::vector<QImage> normalImages_;
    std::vector<QImage> disabledImages_;
    QPointer<QToolBar> toolBar_;  // a child of the owner, which may delete it first
    std::vector<int> toolTipCommands_;
    int toolTipPosition_ = 0;
};
