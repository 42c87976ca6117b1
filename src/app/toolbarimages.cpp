/*
 * Builds command and program icons from PNG images in the program's resources. For a command, its
 * id gives a base name, name and pixel size give a resource path, and each image that loads adds a
 * normal and a disabled pixmap. Both icon builders register the resources themselves, so callers
 * need no prior call.
 */
#include "app/toolbarimages.h"

#include <QFile>
#include <QPixmap>

#include <map>
#include <mutex>

#include "app/commandids.h"

// Resource registration must be called outside any namespace.
static void InitTervalonResources() { Q_INIT_RESOURCE(tervalon); }

namespace tv::app {

namespace {

// Image file of each command that has one (tool bar 173 and the menu icons
// of tool bar 1052).
const char* ImageName(int commandId) {
    // Ids on one line share an image; "new" becomes new-16.png and new-32.png in CommandIcon.
    switch (commandId) {
        case cmd::New: case cmd::ToolNew: return "new";
        case cmd::Open: case cmd::ToolOpen: return "open";
        case cmd::Save: case cmd::ToolSave: return "save";
        case cmd::Undo: return "undo";
        case cmd::Redo: return "redo";
        case cmd::Cut: return "cut";
        case cmd::Copy: return "copy";
        case cmd::Paste: return "paste";
        case cmd::ToolUnused: return "delete";
        case cmd::Run: return "run";
        case cmd::Pause: return "pause";
        case cmd::Stop: return "stop";
        case cmd::ToolFind: return "find";
        case cmd::Replace: case cmd::ToolReplace: return "replace";
        case cmd::Settings: case cmd::ToolSettings: return "settings";
        default: return nullptr;
    }
}

}  // namespace

void InitAppResources() {
    // The flag makes repeated calls harmless, from several threads too.
    static std::once_flag once;
    std::call_once(once, [] { InitTervalonResources(); });
}

QIcon CommandIcon(int commandId, QColor buttonFace, QColor shadow) {
    InitAppResources();
    const char* name = ImageName(commandId);
    if (!name) return QIcon();
    QIcon icon;
    for (int size : {16, 32}) {
        QImage image(QStringLiteral(":/icons/%1-%2.png").arg(QLatin1String(name)).arg(size));
        // A size that fails to load is skipped; if both fail, the icon stays null.
        if (image.isNull()) continue;
        // Must come first: both pixmaps below are made from the recoloured image.
        XToolbar::ReplaceBackgroundColor(image, buttonFace);
        icon.addPixmap(QPixmap::fromImage(image), QIcon::Normal);
        icon.addPixmap(QPixmap::fromImage(XToolbar::MakeGrayedBitmap(image, buttonFace, shadow)), QIcon::Disabled);
    }
    return icon;
}

QIcon ProgramIcon() {
    InitAppResources();
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128, 256}) {
        const QString file = QStringLiteral(":/icons/tervalon-%1.png").arg(size);
        // addFile returns nothing, so a missing size is ruled out beforehand.
        if (QFile::exists(file)) icon.addFile(file, QSize(size, size));
    }
    return icon;
}

}  // namespace tv::app
