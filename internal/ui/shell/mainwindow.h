// The desktop shell: the main window with its sidebar, view stack, toolbar and shortcuts.
#pragma once

#include <memory>

#include "ui/state/ui_state.h"

class QApplication;
class QListWidget;
class QMainWindow;

namespace core {
class App;
}

namespace ui::shell {

// Shell is a built main window. On a start-up error only win (with the error page) is set.
struct Shell {
    Shell() = default;
    Shell(Shell&&) = default;
    Shell& operator=(Shell&&) = default;
    // ~Shell deletes the window before the uiState its handlers hold.
    ~Shell();

    std::unique_ptr<QMainWindow> win;
    std::unique_ptr<uiState> ui;  // null on the start-up error page
    QListWidget* sidebar = nullptr;
    // quit runs the about-to-quit handler: cleanups, then the session is stored and written.
    std::function<void()> quit;
    // refresh runs the toolbar's refresh dispatch; health the "❓ Health" check.
    std::function<void()> refresh;
    std::function<void()> health;
};

// buildShell builds the whole window on an existing QApplication without showing it or
// running the event loop; tests call it on an application they own.
Shell buildShell(const std::shared_ptr<core::App>& app, QApplication& qapp);

// runShell builds the shell on qapp, shows the window and runs the event loop until quit, with
// SIGTERM, SIGHUP and SIGINT quitting as a closed window does (quitOnSignals); returns the
// loop's exit code. Call it once per process.
int runShell(const std::shared_ptr<core::App>& app, QApplication& qapp);

// Run creates the Qt application and runs the shell on it with runShell.
int Run(const std::shared_ptr<core::App>& app);

}  // namespace ui::shell
