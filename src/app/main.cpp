// Tervalon: the desktop program.
//
//   tervalon [FILE.tvnscr ...]
//
// Each argument is a script path (relative to the working folder), opened
// at start-up in a tab of its own; a file given twice gets one tab.
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/files/scriptfiles.h"
#include "app/tervalonapp.h"
#include "app/tervalondlg.h"
#include "app/toolbarimages.h"

namespace {

// For the start-up benchmark (bench/window_startup.py) only: with
// TERVALON_STARTUP_PROBE set, the first paint of the main window prints how
// long after the start of main it came and ends the process at once (nothing
// has been changed that could need saving).
class StartupProbe : public QObject {
public:
    StartupProbe() { clock_.start(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && dynamic_cast<WindowClassesInterface::CTervalonDlg*>(watched)) {
            std::fprintf(stderr, "tervalon: main window painted %.1f ms after main\n",
                         static_cast<double>(clock_.nsecsElapsed()) / 1e6);
            std::fflush(stderr);
            std::_Exit(0);
        }
        return false;
    }

private:
    QElapsedTimer clock_;
};

}  // namespace

int main(int argc, char** argv) {
    static StartupProbe* probe = std::getenv("TERVALON_STARTUP_PROBE") ? new StartupProbe() : nullptr;
    QApplication qtApp(argc, argv);
    if (probe) qtApp.installEventFilter(probe);
    QApplication::setApplicationName(QStringLiteral("Tervalon"));
    QApplication::setDesktopFileName(QStringLiteral("tervalon"));
    QApplication::setWindowIcon(tv::app::ProgramIcon());

    CTervalonApp app;
    app.SetCommandLine(WindowClassesInterface::CommandLineScriptPaths(QApplication::arguments()));
    return app.InitInstance();
}
