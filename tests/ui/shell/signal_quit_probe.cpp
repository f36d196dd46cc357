// The desktop shell as the application runs it (runShell on its own QApplication) on the HOME it
// is given, with argv[1] as the active cluster and the session file choosing the Pod Tools page.
// Once the window shows it starts a port forward there as a user does and prints "forwarding"
// (else "no forward: <status>") on standard output; then it runs until it quits.
#include <QApplication>
#include <QMainWindow>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

#include <cstdio>
#include <string>

#include "core/app.h"
#include "ui/shell/mainwindow.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    auto app = core::NewApp(core::DefaultConfig());
    if (!app) {
        std::fprintf(stderr, "%s\n", app.error().text().c_str());
        return 1;
    }
    (*app)->SetActiveCluster(argv[1]);
    QApplication qapp(argc, argv);
    QTimer::singleShot(0, &qapp, [] {
        QPushButton* start = nullptr;
        QStatusBar* status = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!start) start = top->findChild<QPushButton*>("podtools.startForward");
            if (auto* win = qobject_cast<QMainWindow*>(top)) status = win->statusBar();
        }
        if (start) start->click();
        const std::string said = status ? status->currentMessage().toStdString() : "";
        const std::string line =
            said == "Port forward started" ? "forwarding" : "no forward: " + said;
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    });
    const int rc = ui::shell::runShell(*app, qapp);
    (void)(*app)->Close();
    return rc;
}
