// Helpers of the window tests.
#pragma once

#include <QDir>
#include <QString>
#include <QWidget>

namespace tvtest {

// Saves a grab of the widget as <build>/screenshots/<name>.png, so that a
// person can look at what a test checked. Returns the file's path.
inline QString SaveScreenshot(QWidget& widget, const QString& name) {
#ifdef TV_SCREENSHOT_DIR
    const QString dir = QStringLiteral(TV_SCREENSHOT_DIR);
#else
    const QString dir = QDir::tempPath() + QStringLiteral("/tervalon-screenshots");
#endif
    QDir().mkpath(dir);
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    widget.grab().save(path);
    return path;
}

}  // namespace tvtest
