// Process entry: build the App, run the desktop shell, close the App.
#include "base/allocator.h"
#include "base/log_line.h"
#include "core/app.h"
#include "ui/shell/mainwindow.h"
#include "ui/state/session.h"

int main() {
    base::fixLargeBlockThreshold();
    core::Config cfg = core::DefaultConfig();
    // The start rolls an interrupted import back, and an import also carries the session file.
    cfg.SessionPath = ui::sessionPath();
    auto app = core::NewApp(cfg);
    if (!app) {
        base::logLine(app.error().text());
        return 1;
    }
    ui::shell::Run(*app);
    (void)(*app)->Close();
    return 0;
}
