// One step through a Workloads list of 10,000 pods in the real shell on an X display (a private
// Xvfb unless $DISPLAY is set): a mouse click on a pod row and one Down arrow key, each timed
// from the input event to the painted details box of the new pod, with the longest stretch in
// which the event loop could not run (the frozen window), beside `kubectl get pods` of the same
// pods on the same test API server, interleaved run by run (shown alone where kubectl is not
// installed).
//
// The server runs in a process of its own, forked before Qt starts any thread. The input events
// are posted to the list as the window system's would arrive, and go through the event loop.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QStackedWidget>

#include "base/allocator.h"
#include "bench_app.h"
#include "fixtures/kube_api_server/kube_api_server.h"
#include "kubectl_run.h"
#include "paint_watch.h"
#include "realistic_pod.h"
#include "stats.h"
#include "ui/shell/mainwindow.h"
#include "ui/state/ui_state.h"
#include "x_display.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kNamespace = "c10k";
constexpr int kPods = 10000;
constexpr int kRuns = 7;

void seedServer(fixtures::KubeApiServer& server) {
    bench::seedPods(server, kNamespace, kPods, false);
}

struct Step {
    double painted = -1;  // seconds from the input event to the painted details of the pod
    double frozen = -1;   // the longest stretch without the event loop, seconds
};

struct Desk {
    QListWidget* items = nullptr;
    QPlainTextEdit* details = nullptr;
    bench::PaintWatch* paint = nullptr;

    // step posts the input, runs the event loop until the details box shows pod and was painted,
    // and times it.
    Step step(const std::function<void()>& post, const QString& pod) {
        const QString want = "\nName: " + pod + "\n";
        paint->painted = false;
        const auto start = Clock::now();
        post();
        auto last = start;
        Step s;
        s.frozen = 0;
        for (;;) {
            QApplication::processEvents(QEventLoop::AllEvents);
            const auto now = Clock::now();
            s.frozen = std::max(s.frozen, std::chrono::duration<double>(now - last).count());
            last = now;
            if (paint->painted && details->toPlainText().contains(want)) break;
            if (now - start > std::chrono::seconds(60)) return {};
        }
        s.painted = std::chrono::duration<double>(last - start).count();
        return s;
    }

    // click presses and releases the left button over the row.
    Step click(int row) {
        QListWidgetItem* item = items->item(row);
        items->scrollToItem(item);
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
        const QPointF at = items->visualItemRect(item).center();
        const QPointF global = items->viewport()->mapToGlobal(at);
        QWidget* port = items->viewport();
        return step(
            [&] {
                QApplication::postEvent(
                    port, new QMouseEvent(QEvent::MouseButtonPress, at, global, Qt::LeftButton,
                                          Qt::LeftButton, Qt::NoModifier));
                QApplication::postEvent(
                    port, new QMouseEvent(QEvent::MouseButtonRelease, at, global, Qt::LeftButton,
                                          Qt::NoButton, Qt::NoModifier));
            },
            podName(row));
    }

    // arrowDown presses and releases the Down key in the focused list.
    Step arrowDown() {
        items->setFocus();
        const int next = items->currentRow() + 1;
        return step(
            [&] {
                QApplication::postEvent(
                    items, new QKeyEvent(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier));
                QApplication::postEvent(
                    items, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier));
            },
            podName(next));
    }

    QString podName(int row) const {
        const QString text = items->item(row)->text();
        return text.left(text.indexOf("  "));
    }
};

using bench::median;

// measure runs the shell on display and prints the steps beside kubectl; the exit status.
int measure(const bench::ServerBesideKubectl& server, const std::string& display,
            bool withKubectl) {
    const auto kubectlSeconds = [&server, withKubectl]() -> double {
        if (!withKubectl) return 0;
        const auto k = server.kubectl({"get", "pods", "-n", kNamespace, "--no-headers"});
        return k.ok && k.lines == kPods ? k.seconds : -1;
    };
    kubectlSeconds();  // fills kubectl's discovery cache, as at a desk

    ::setenv("DISPLAY", display.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ::setenv("HOME", server.home().c_str(), 1);
    int qargc = 1;
    char arg0[] = "workloads_click_bench";
    char* qargv[] = {arg0, nullptr};
    QApplication qapp(qargc, qargv);
    auto app = bench::benchApp(server.home() + "/.config/tavelund", server.kubeconfig());
    if (!app) return 1;

    ui::shell::Shell shell = ui::shell::buildShell(app, qapp);
    if (!shell.ui) {
        std::fprintf(stderr, "the shell did not build\n");
        return 1;
    }
    shell.win->show();
    shell.ui->stack->setCurrentIndex(shell.ui->workloadsIdx);
    Desk desk;
    desk.items = shell.win->findChild<QListWidget*>("workloads.items");
    desk.details = shell.win->findChild<QPlainTextEdit*>("workloads.details");
    if (!desk.items || !desk.details) {
        std::fprintf(stderr, "no Workloads list\n");
        return 1;
    }
    desk.paint = new bench::PaintWatch;
    desk.details->viewport()->installEventFilter(desk.paint);
    shell.ui->workloadsNsField->setText(kNamespace);
    shell.ui->workloadsRefresh();
    for (int i = 0; i < 20; ++i) QApplication::processEvents();
    if (desk.items->count() != kPods) {
        std::fprintf(stderr, "listed %d pods, not %d\n", desk.items->count(), kPods);
        return 1;
    }

    int status = 0;
    std::vector<double> clickPainted, clickFrozen, arrowPainted, arrowFrozen, kubectl;
    // Interleaved, so that a change in the machine's load meets both programs alike.
    for (int r = 0; r < kRuns; ++r) {
        const Step c = desk.click(137 + r * 1409);
        const Step a = desk.arrowDown();
        const double k = kubectlSeconds();
        if (c.painted < 0 || a.painted < 0 || k < 0) {
            std::fprintf(stderr, "run %d failed\n", r);
            status = 1;
            break;
        }
        clickPainted.push_back(c.painted);
        clickFrozen.push_back(c.frozen);
        arrowPainted.push_back(a.painted);
        arrowFrozen.push_back(a.frozen);
        kubectl.push_back(k);
    }
    if (status == 0) {
        const double theirs = median(kubectl);
        std::printf(
            "\nWorkloads list of %d pods, real shell on X display %s (median of %d "
            "interleaved runs)\n",
            kPods, display.c_str(), kRuns);
        const struct {
            const char* name;
            const std::vector<double>& painted;
            const std::vector<double>& frozen;
        } rows[] = {{"click on a pod row", clickPainted, clickFrozen},
                    {"one Down arrow step", arrowPainted, arrowFrozen}};
        for (const auto& row : rows) {
            const double frozen = median(row.frozen);
            std::printf("  %-20s frozen %7.1f ms   to painted details %7.1f ms", row.name,
                        frozen * 1000, median(row.painted) * 1000);
            if (withKubectl) std::printf("   frozen/kubectl %.3f", frozen / theirs);
            std::printf("\n");
        }
        if (withKubectl)
            std::printf("  kubectl get pods     %7.1f ms\n", theirs * 1000);
        else
            std::printf("  kubectl is not installed: nothing to compare with\n");
    }
    return status;
}

}  // namespace

int main() {
    // As the program does first: the benchmark measures the allocator the user has.
    base::fixLargeBlockThreshold();
    // Without kubectl the steps are still measured, and shown alone.
    const bool withKubectl = bench::kubectlInstalled();
    auto server = bench::ServerBesideKubectl::start(seedServer, true);
    if (!server) return 1;
    const std::string& display = bench::benchDisplay();
    if (display.empty()) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    const int status = measure(*server, display, withKubectl);
    bench::stopBenchDisplay();
    return status;
}
