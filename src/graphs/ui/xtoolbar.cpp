// The dialog tool bar: images from a bitmap strip, their disabled look, and
// tool tips given in order (see xtoolbar.h).
#include "graphs/ui/xtoolbar.h"

#include <QAction>
#include <QIcon>
#include <QPalette>
#include <QPixmap>
#include <QToolButton>

#include <cstdio>
#include <mutex>

// Resource registration must be called outside any namespace.
static void InitGraphResources() { Q_INIT_RESOURCE(graphs); }

namespace {

void DebugTrace(const char* text) { std::fputs(text, stderr); }

// Runs the registration at most once per process, however many bars load images. It has to come
// before a ":/" path is opened, because an unregistered resource reads as a missing file.
void EnsureResources() {
    static std::once_flag once;
    std::call_once(once, [] { InitGraphResources(); });
}

}  // namespace

// The owner is held as a raw pointer and not owned; CreateToolBar parents the bar to it and
// LoadImages reads its palette, so it must be alive for those calls.
XToolbar::XToolbar(QWidget* owner) : owner_(owner) {}

XToolbar::~XToolbar() {
    // The tool tips go with the buttons; then the bar and the images.
    toolTipCommands_.clear();
    // If the owner has already destroyed the bar, the QPointer reads null and the delete does
    // nothing.
    delete toolBar_.data();
    normalImages_.clear();
    disabledImages_.clear();
}

bool XToolbar::CreateToolBar(const std::vector<int>& commandIds) {
    if (!owner_ || toolBar_) return false;
    toolBar_ = new QToolBar(owner_);
    toolBar_->setObjectName(QStringLiteral("XToolbar"));
    toolBar_->setMovable(false);
    toolBar_->setFloatable(false);
    toolBar_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    for (int id : commandIds) {
        if (id == 0) {
            toolBar_->addSeparator();
            continue;
        }
        QAction* action = toolBar_->addAction(QString());
        action->setObjectName(QString::number(id));
        action->setData(id);
        if (QWidget* button = toolBar_->widgetForAction(action)) {
            button->setObjectName(QString::number(id));
            if (auto* tool = qobject_cast<QToolButton*>(button)) tool->setAutoRaise(true);
        }
    }
    // One entry per action, separators included, so an index here is a position in actions(). Ids
    // {5, 0, 7} give three entries, and the tip of 7 belongs at index 2.
    toolTipCommands_.assign(toolBar_->actions().size(), -1);
    return true;
}

QAction* XToolbar::Action(int commandId) const {
    if (!toolBar_) return nullptr;
    // A separator carries no data, which toInt() would read as 0; skipping it makes a lookup of 0
    // return null.
    for (QAction* a : toolBar_->actions())
        if (!a->isSeparator() && a->data().toInt() == commandId) return a;
    return nullptr;
}

QString XToolbar::BitmapPath(int bitmapId) { return QStringLiteral(":/icons/graph-toolbar-%1.png").arg(bitmapId); }

// Works on the bar passed in, which need not be the one CreateToolBar made. Every failure returns
// before the image lists are cleared, so a failed call leaves the earlier images and icons in
// place.
bool XToolbar::LoadImages(QToolBar* toolBar, int bitmapId, int colourDepth, int imageSize) {
    EnsureResources();
    if (!toolBar || imageSize <= 0) return false;
    const QImage bitmap(BitmapPath(bitmapId));
    if (bitmap.isNull()) {
        DebugTrace("Can't load image tool bar from bitmap !\n");
        return false;
    }
    QImage normal = bitmap.convertToFormat(QImage::Format_ARGB32);
    QImage disabled = normal;
    if (normal.isNull()) {
        DebugTrace("Can't attach BitmapNormal !\n");
        return false;
    }
    const QPalette palette = owner_ ? owner_->palette() : toolBar->palette();
    const QColor face = palette.color(QPalette::Button);
    ReplaceBackgroundColor(normal, face);
    // The strip to be greyed needs the face colour too: MakeGrayedBitmap recognises background by
    // that colour and would otherwise grey the area around each image.
    ReplaceBackgroundColor(disabled, face);

    QImage::Format format;
    if (colourDepth == kDepth8Bit) {
        format = QImage::Format_Indexed8;
    } else if (colourDepth == kDepth24Bit) {
        format = QImage::Format_RGB888;
    } else {
        DebugTrace("Can't create m_NormalImageList !\n");
        return false;
    }
    normalImages_.clear();
    disabledImages_.clear();
    const QImage greyed = MakeGrayedBitmap(disabled, face, palette.color(QPalette::Shadow));
    // Only whole images are cut: a strip 100 pixels wide with size 32 gives three, at 0, 32 and
    // 64, and the last 4 pixels are dropped.
    for (int x = 0; x + imageSize <= normal.width(); x += imageSize) {
        normalImages_.push_back(normal.copy(x, 0, imageSize, imageSize).convertToFormat(format));
        disabledImages_.push_back(greyed.copy(x, 0, imageSize, imageSize).convertToFormat(format));
    }

    // Image i goes to the i-th button that is not a separator.
    size_t image = 0;
    for (QAction* a : toolBar->actions()) {
        if (a->isSeparator()) continue;
        // With fewer images than buttons, the remaining buttons keep the icon and size they had.
        if (image >= normalImages_.size()) break;
        QIcon icon;
        icon.addPixmap(QPixmap::fromImage(normalImages_[image]), QIcon::Normal);
        icon.addPixmap(QPixmap::fromImage(disabledImages_[image]), QIcon::Disabled);
        a->setIcon(icon);
        if (QWidget* button = toolBar->widgetForAction(a)) button->setFixedSize(imageSize + 7, imageSize + 6);
        ++image;
    }
    toolBar->setIconSize(QSize(imageSize, imageSize));
    return true;
}

// The position counts separators. For a button, a separator and a button, the first call fills
// position 0, the second skips 1 and fills 2, and the position then wraps to 0.
void XToolbar::AddToolTip(int /*index*/, const std::u16string& text, int commandId) {
    if (!toolBar_) return;
    const QList<QAction*> actions = toolBar_->actions();
    const int count = static_cast<int>(actions.size());
    if (count == 0) return;
    // The bar may have lost actions since the last call, which would leave the position past the
    // end.
    if (toolTipPosition_ >= count) toolTipPosition_ = 0;
    // Separators take no tip; the position passes over them.
    while (toolTipPosition_ < count && actions[toolTipPosition_]->isSeparator()) ++toolTipPosition_;
    if (toolTipPosition_ >= count) {
        toolTipPosition_ = 0;
        return;
    }
    actions[toolTipPosition_]->setToolTip(QString::fromStdU16String(text));
    // Keeps the list in step with actions added or removed since the bar was made; new entries
    // start without a tip.
    toolTipCommands_.resize(count, -1);
    toolTipCommands_[toolTipPosition_] = commandId;
    if (++toolTipPosition_ >= count) toolTipPosition_ = 0;
}

int XToolbar::ToolTipCommand(int button) const {
    return button >= 0 && button < static_cast<int>(toolTipCommands_.size()) ? toolTipCommands_[button] : -1;
}

// ---------------------------------------------------------------- image routines

void XToolbar::ReplaceBackgroundColor(QImage& image, QColor buttonFace) {
    // The loop reads each row as 32-bit QRgb values, so any other format must be converted first.
    // The comparison includes alpha, so only fully opaque background pixels are replaced.
    if (image.format() != QImage::Format_ARGB32) image = image.convertToFormat(QImage::Format_ARGB32);
    const QRgb face = buttonFace.rgba();
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (line[x] == kImageBackground) line[x] = face;
    }
}

// Brighter pixels move the shadow colour further towards white. Shadow (100, 100, 100) with pixel
// (30, 60, 90) has grey 60 and b about 0.235, so each channel becomes 136; a white pixel gives
// white. The result is opaque, so a caller that needs transparency must put it back.
QRgb XToolbar::BlendToShadow(QRgb shadow, QRgb pixel) {
    const int grey = (qRed(pixel) + qGreen(pixel) + qBlue(pixel)) / 3;
    const double b = grey / 255.0;
    // The integer division makes grey 0 for channel sums below 3, so nearly black pixels such as
    // (1, 1, 0) also take the plain shadow colour.
    if (!(b > 0.0 && b <= 1.0)) return qRgb(qRed(shadow), qGreen(shadow), qBlue(shadow));
    auto channel = [b](int c) { return static_cast<int>(c + (255 - c) * b); };
    return qRgb(channel(qRed(shadow)), channel(qGreen(shadow)), channel(qBlue(shadow)));
}

QImage XToolbar::MakeGrayedBitmap(const QImage& source, QColor background, QColor shadow) {
    QImage image = source.convertToFormat(QImage::Format_ARGB32);
    const QRgb bg = background.rgb();
    const QRgb sh = shadow.rgb();
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = line[x];
            const int alpha = qAlpha(p);
            // Alpha is forced to opaque on both sides, so a half-transparent pixel of the
            // background colour is left alone too, as is a pixel inside an image that happens to
            // have that colour.
            if (alpha == 0 || (p | 0xFF000000u) == (bg | 0xFF000000u)) continue;
            // Semi-transparent edge pixels blend their own colour, not the
            // premultiplied one, and keep their coverage.
            const QRgb blended = BlendToShadow(sh, qRgb(qRed(p), qGreen(p), qBlue(p)));
            line[x] = qRgba(qRed(blended), qGreen(blended), qBlue(blended), alpha);
        }
    }
    return image;
}
