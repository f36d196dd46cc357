// The Hubble view listing 100,000 flows in the shell (its sidebar and style sheets, a shown
// window on an X display, the caller's or a private Xvfb, painted through xcb): from the
// Refresh click to the painted list, the longest stretch in which the event loop could not run,
// and whether "Loaded 100000 Hubble flows" is still in the status bar when the list has been
// painted. Beside it, interleaved, the `hubble` the view runs, alone: a script that prints the
// flows. Medians of the rounds, the machine's load printed.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QStatusBar>

#include "base/allocator.h"
#include "bench_app.h"
#include "core/app.h"
#include "fake_hubble.h"
#include "fixtures/tempdir.h"
#include "machine_load.h"
#include "paint_watch.h"
#include "stats.h"
#include "ui/shell/mainwindow.h"
#include "x_display.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kFlows = 100'000;
constexpr int kRounds = 5;

using bench::median;
using bench::msSince;

// hubbleMs runs the fake hubble alone, its output read to the end, as the view's call does.
double hubbleMs(const std::string& program) {
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    std::string arg0 = program, a1 = "observe";
    char* argv[] = {arg0.data(), a1.data(), nullptr};
    const auto start = Clock::now();
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        return -1;
    }
    char buf[1 << 16];
    while (::read(fds[0], buf, sizeof buf) > 0) {
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return msSince(start);
}

// Load is one Refresh of the view: to the painted list, the longest stretch without the event
// loop, and whether the status text was still the load's when the list was painted.
struct Load {
    double painted = -1;
    double frozen = 0;
    bool statusKept = false;
};

Load loadOnce(QPushButton* refresh, QListWidget* list, bench::PaintWatch& paint, QStatusBar* bar) {
    Load out;
    paint.painted = false;
    const auto start = Clock::now();
    refresh->click();  // the handler runs here, as for a click
    out.frozen = msSince(start);
    while (!paint.painted) {
        const auto before = Clock::now();
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        out.frozen = std::max(out.frozen, msSince(before));
        if (msSince(start) > 120'000) return out;
    }
    // The events the paint leaves (the rest of the window's paint, the flush).
    const auto before = Clock::now();
    QApplication::processEvents();
    out.frozen = std::max(out.frozen, msSince(before));
    out.painted = msSince(start);
    if (list->count() != kFlows) out.painted = -1;
    out.statusKept = bar->currentMessage() == QString("Loaded %1 Hubble flows").arg(kFlows);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    // As the program does first: the benchmark measures the allocator the user has.
    base::fixLargeBlockThreshold();
    fixtures::TempDir dir;
    const std::string program = bench::writeFakeHubble(dir, kFlows);
    ::setenv("PATH", (dir.path() + ":" + std::getenv("PATH")).c_str(), 1);
    ::setenv("HOME", dir.path().c_str(), 1);
    const std::string kubeconfig = dir.file("kubeconfig");
    {
        std::ofstream k(kubeconfig);
        k << "apiVersion: v1\nkind: Config\nclusters:\n- name: c\n  cluster:\n"
             "    server: https://127.0.0.1:1\n    insecure-skip-tls-verify: true\n"
             "users:\n- name: u\n  user:\n    token: t\ncontexts:\n- name: x\n  context:\n"
             "    cluster: c\n    user: u\ncurrent-context: x\n";
    }

    if (!bench::useBenchDisplay()) return 1;
    QApplication qapp(argc, argv);
    auto app = bench::benchApp(dir.file("config"), kubeconfig);
    if (!app) return 1;
    ui::shell::Shell shell = ui::shell::buildShell(app, qapp);
    if (!shell.ui) {
        std::fprintf(stderr, "the shell did not start\n");
        return 1;
    }
    shell.win->resize(1280, 800);
    shell.win->show();
    shell.sidebar->setCurrentRow(shell.ui->hubbleIdx);
    for (int i = 0; i < 10; ++i) QApplication::processEvents();
    auto* limit = shell.win->findChild<QLineEdit*>("hubble.limit");
    auto* refresh = shell.win->findChild<QPushButton*>("hubble.refresh");
    auto* list = shell.win->findChild<QListWidget*>("hubble.items");
    if (!limit || !refresh || !list) {
        std::fprintf(stderr, "no Hubble view\n");
        return 1;
    }
    limit->setText(QString::number(kFlows));
    bench::PaintWatch paint;
    list->viewport()->installEventFilter(&paint);

    bench::printLoad("at the start");
    std::vector<double> painted, frozen, alone;
    int kept = 0;
    for (int round = 0; round < kRounds; ++round) {
        const Load l = loadOnce(refresh, list, paint, shell.win->statusBar());
        if (l.painted < 0) {
            std::fprintf(stderr, "the flows were not listed: %s\n",
                         shell.win->statusBar()->currentMessage().toUtf8().constData());
            return 1;
        }
        painted.push_back(l.painted);
        frozen.push_back(l.frozen);
        kept += l.statusKept ? 1 : 0;
        alone.push_back(hubbleMs(program));
    }
    std::printf(
        "Hubble view, %d flows, Refresh to the painted list (median of %d interleaved rounds): "
        "%.1f ms, longest frozen %.1f ms (longest of all rounds %.1f ms); the status text still "
        "shown after the paint in %d of %d rounds; hubble alone %.1f ms\n",
        kFlows, kRounds, median(painted), median(frozen),
        *std::max_element(frozen.begin(), frozen.end()), kept, kRounds, median(alone));
    bench::printLoad("at the end");
    shell.win.reset();
    bench::stopBenchDisplay();
    return 0;
}
