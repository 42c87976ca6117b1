// Tervalon: the desktop program.
//
//   tervalon [FILE.tvnscr]
//
// The command line, its words joined by blanks, is one script path that is
// opened at start-up.
#include <QApplication>

#include <string>

#include "app/tervalonapp.h"
#include "app/toolbarimages.h"

int main(int argc, char** argv) {
    QApplication qtApp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tervalon"));
    QApplication::setDesktopFileName(QStringLiteral("tervalon"));
    QApplication::setWindowIcon(tv::app::ProgramIcon());

    QString commandLine;
    const QStringList args = QApplication::arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (i > 1) commandLine += QLatin1Char(' ');
        commandLine += args[i];
    }

    CTervalonApp app;
    app.SetCommandLine(commandLine.toStdU16String());
    return app.InitInstance();
}
