// Tervalon: the desktop program.
//
//   tervalon [FILE.tvnscr]
//
// The command line, its words joined by blanks, is one script path that is
// opened at start-up (relative to the working folder).
#include <QApplication>

#include <string>

#include "app/files/scriptfiles.h"
#include "app/tervalonapp.h"
#include "app/toolbarimages.h"

int main(int argc, char** argv) {
    QApplication qtApp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tervalon"));
    QApplication::setDesktopFileName(QStringLiteral("tervalon"));
    QApplication::setWindowIcon(tv::app::ProgramIcon());

    CTervalonApp app;
    app.SetCommandLine(WindowClassesInterface::CommandLineScriptPath(QApplication::arguments()));
    return app.InitInstance();
}
