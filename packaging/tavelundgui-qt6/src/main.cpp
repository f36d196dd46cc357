// Process entry: build the App, run the desktop shell, close the App.
#include <cstdio>
#include <ctime>

#include "base/allocator.h"
#include "core/app.h"
#include "ui/shell/mainwindow.h"
#include "ui/state/session.h"

namespace {
// fatal writes "YYYY/MM/DD hh:mm:ss <text>" to standard error.
void fatal(const std::string& text) {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &tm);
    std::fprintf(stderr, "%s %s\n", stamp, text.c_str());
}
}  // namespace

int main() {
    base::fixLargeBlockThreshold();
    core::Config cfg = core::DefaultConfig();
    // The start rolls an interrupted import back, and an import also carries the session file.
    cfg.SessionPath = ui::sessionPath();
    auto app = core::NewApp(cfg);
    if (!app) {
        fatal(app.error().text());
        return 1;
    }
    ui::shell::Run(*app);
    (void)(*app)->Close();
    return 0;
}
