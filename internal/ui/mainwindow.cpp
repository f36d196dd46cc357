// The main window.
#include "ui/mainwindow.h"

#include <QApplication>
#include <QMainWindow>
#include <QStatusBar>

#include "core/app.h"

namespace ui {

// Shows the main window with a starting status message, then runs the Qt event loop until it ends
// and returns its exit code.
int Run(const std::shared_ptr<core::App>& app) {
    (void)app;
    // Static because QApplication keeps referring to argc and argv while it lives.
    static int argc = 1;
    static char arg0[] = "tavelund";
    static char* argv[] = {arg0, nullptr};
    QApplication qapp(argc, argv);
    QMainWindow window;
    window.setWindowTitle("Tavelund");
    window.resize(1200, 800);
    window.setMinimumSize(900, 600);
    window.setUnifiedTitleAndToolBarOnMac(true);
    window.statusBar()->showMessage("Initializing...");
    window.show();
    return qapp.exec();
}

}  // namespace ui
