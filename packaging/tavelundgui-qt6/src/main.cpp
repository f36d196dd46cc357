// Process entry: build the App, run the desktop shell, close the App.
#include "base/allocator.h"
#include "base/log_line.h"
#include "core/app.h"
#include "core/instance_raise.h"
#include "ui/shell/mainwindow.h"
#include "ui/shell/quit_signals.h"
#include "ui/state/session.h"

int main() {
    // Before anything else: a signal while the App or the window is made quits through the
    // loop, with the session written, instead of ending the program unsaved.
    (void)ui::shell::catchQuitSignals();
    base::fixLargeBlockThreshold();
    core::Config cfg = core::DefaultConfig();
    // The start rolls an interrupted import back, and an import also carries the session file.
    cfg.SessionPath = ui::sessionPath();
    auto app = core::NewApp(cfg);
    if (!app) {
        // From a launcher nobody reads the line below: the running window comes forward.
        if (app.error().is(base::ErrorKind::Conflict)) (void)core::askToRaise(cfg.ConfigDir);
        base::logLine(app.error().text());
        return 1;
    }
    ui::shell::Run(*app);
    (void)(*app)->Close();
    return 0;
}
