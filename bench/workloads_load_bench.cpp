// The Workloads view loading pods (list with status, pod usage and pod details, sorted, coloured
// and filtered into the item list of the shown window) against `kubectl get pods --no-headers`
// of the same pods on the same test API server, for 10,000 and 50,000 pods, interleaved; then a
// click that makes the first row current and an arrow step to the next, and the text filter over
// 50,000 items typed key by key and erased with Backspace. The refreshes run on loopback
// straight to the server and again with the active cluster's kubeconfig through the delay proxy
// at 100 Mbit/s and at 20 Mbit/s with a 30 ms round trip, kubectl through the same link, with
// the bytes each side received per refresh.
//
// The window is the shell with its style sheets, a real one on an X display (the caller's, or a
// private Xvfb), painted through xcb. The server runs in a process of its own, forked before Qt
// starts any thread. Ours is timed from the refresh (what the Refresh button runs) to the first
// paint of the filled list, and the longest stretch in which the event loop could not run is
// reported beside it; kubectl is timed from spawn to exit. A click or arrow is timed from its event
// to the end of the events it leaves (its handler, layout and paint); a filter key from its press
// to the end of the list's paint, with the longest stretch in which the event loop could not run
// beside it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMouseEvent>

#include "base/allocator.h"
#include "core/app.h"
#include "emulated_link.h"
#include "filter_key.h"
#include "fixtures/delay_proxy/delay_proxy.h"
#include "fixtures/kube_api_server/kube_api_server.h"
#include "kubectl_run.h"
#include "machine_load.h"
#include "paint_watch.h"
#include "realistic_pod.h"
#include "stats.h"
#include "ui/shell/mainwindow.h"
#include "ui/state/ui_state.h"
#include "x_display.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Size {
    const char* ns;
    int pods;
};
const Size kSizes[] = {{"w10k", 10000}, {"w50k", 50000}};

std::string g_kubeconfig, g_home;
ui::uiState* g_ui = nullptr;
QListWidget* g_items = nullptr;

// seedServer adds each size's namespace with its pods and their metrics.
void seedServer(fixtures::KubeApiServer& server) {
    for (const auto& s : kSizes) bench::seedPods(server, s.ns, s.pods, true);
}

// kubectlSeconds runs `kubectl get pods -n ns --no-headers`; -1 when it failed or miscounted.
double kubectlSeconds(const Size& s) {
    const auto k =
        bench::runKubectl(g_home, g_kubeconfig, {"get", "pods", "-n", s.ns, "--no-headers"});
    return k.ok && k.lines == s.pods ? k.seconds : -1;
}

bench::PaintWatch* g_paint = nullptr;

// viewSeconds refreshes the view on the namespace, runs the event loop until the list is
// painted and checks the filled, coloured list.
double viewSeconds(const Size& s, std::vector<double>& frozen) {
    g_ui->workloadsNsField->setText(s.ns);
    QApplication::processEvents();
    g_paint->painted = false;
    auto start = Clock::now();
    g_ui->workloadsRefresh();
    auto now = Clock::now();
    double longest = std::chrono::duration<double>(now - start).count();
    while (!g_paint->painted) {
        auto before = Clock::now();
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        now = Clock::now();
        longest = std::max(longest, std::chrono::duration<double>(now - before).count());
        if (now - start > std::chrono::seconds(120)) return -1;
    }
    double secs = std::chrono::duration<double>(now - start).count();
    if (g_items->count() != s.pods) return -1;
    // Every pod carries its usage and details suffixes and a status colour.
    auto* first = g_items->item(0);
    if (!first->text().contains("[CPU") || !first->text().contains("restarts")) return -1;
    frozen.push_back(longest);
    return secs;
}

using bench::median;
using bench::msSince;

// settle runs the event loop until no event is left, painting included.
void settle() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

double msBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// eventMs sends e to w and returns the milliseconds until the events it leaves are done.
double eventMs(QWidget* w, QEvent* e) {
    auto start = Clock::now();
    QApplication::sendEvent(w, e);
    settle();
    return msSince(start);
}

double keyMs(QWidget* w, int key, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    double ms = eventMs(w, &press);
    return ms + eventMs(w, &release);
}

// clickMs clicks the middle of row's item, as a user makes it current.
double clickMs(QListWidget* list, int row) {
    const QPointF at = list->visualItemRect(list->item(row)).center();
    const QPointF global = list->viewport()->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    double ms = eventMs(list->viewport(), &press);
    return ms + eventMs(list->viewport(), &release);
}

}  // namespace

int main(int argc, char** argv) {
    // As the program does first: the benchmark measures the allocator the user has.
    base::fixLargeBlockThreshold();
    // --filter-only skips the interleaved refreshes: one load, then the filter (for a profiler).
    const bool filterOnly = argc > 1 && std::string(argv[1]) == "--filter-only";
    auto server = bench::ServerBesideKubectl::start(seedServer);
    if (!server) return bench::exitStatusWithoutServer();
    g_kubeconfig = server->kubeconfig();
    g_home = server->home();
    kubectlSeconds(kSizes[0]);  // fills kubectl's discovery cache, as at a desk
    bench::printLoad("at the start");

    if (!bench::useBenchDisplay()) return 1;
    int qargc = 1;
    char arg0[] = "workloads_load_bench";
    char* qargv[] = {arg0, nullptr};
    QApplication qapp(qargc, qargv);
    auto app = core::NewApp(core::Config{server->home() + "/config"});
    if (!app) {
        std::fprintf(stderr, "NewApp: %s\n", app.error().text().c_str());
        return 1;
    }
    auto ctx = base::Context::background();
    if (auto st = (*app)->UpsertCluster(ctx, {"bench", "bench", "", g_kubeconfig, "", "", ""});
        !st) {
        std::fprintf(stderr, "UpsertCluster: %s\n", st.error().text().c_str());
        return 1;
    }
    (*app)->SetActiveCluster("bench");
    // The whole window as the user has it: the shell, its style sheets, Workloads from the
    // sidebar.
    ui::shell::Shell shell = ui::shell::buildShell(*app, qapp);
    if (!shell.ui) {
        std::fprintf(stderr, "the shell did not start\n");
        return 1;
    }
    QMainWindow& win = *shell.win;
    g_ui = shell.ui.get();
    win.resize(1280, 800);
    win.show();
    shell.sidebar->setCurrentRow(g_ui->workloadsIdx);
    for (int k = 0; k < 10; ++k) QApplication::processEvents();
    g_items = win.findChild<QListWidget*>("workloads.items");
    if (!g_items || !g_ui->workloadsRefresh) {
        std::fprintf(stderr, "no Workloads view\n");
        return 1;
    }
    g_paint = new bench::PaintWatch;
    g_items->viewport()->installEventFilter(g_paint);
    for (int k = 0; k < 10; ++k) QApplication::processEvents();

    // Interleaved, so that a change in the machine's load meets both programs alike. After each
    // refresh a click makes the first row current and the Down arrow steps to the second.
    // Straight to the server first, then through each emulated link; the active cluster's
    // kubeconfig names the link, as a user's names a remote server.
    const bench::LinkShape* const links[] = {nullptr, &bench::kFastLan, &bench::kRemote};
    std::vector<double> clicks[2], arrows[2];
    for (const bench::LinkShape* link : links) {
        if (filterOnly) break;
        std::unique_ptr<fixtures::DelayProxy> proxy;
        g_kubeconfig = server->kubeconfig();
        if (link) {
            proxy = fixtures::DelayProxy::start(bench::serverPort(g_kubeconfig), link->oneWay,
                                                link->bitsPerSecond);
            if (!proxy) return 1;
            g_kubeconfig = bench::kubeconfigThrough(server->kubeconfig(), proxy->port(), "link");
            if (auto st =
                    (*app)->UpsertCluster(ctx, {"bench", "bench", "", g_kubeconfig, "", "", ""});
                !st) {
                std::fprintf(stderr, "UpsertCluster: %s\n", st.error().text().c_str());
                return 1;
            }
            settle();
            kubectlSeconds(kSizes[0]);  // kubectl's discovery cache for this address
        }
        auto received = [&] { return proxy ? proxy->bytesToClient() : 0; };
        std::vector<double> ours[2], theirs[2], frozen[2];
        std::uint64_t ourBytes[2] = {0, 0}, theirBytes[2] = {0, 0};
        bool failed[2] = {false, false};
        for (int i = 0; i < 2; ++i) {
            for (int r = 0; r < 5 && !failed[i]; ++r) {
                for (int m = 0; m < 2; ++m) {
                    const bool mine = (r + m) % 2 == 0;
                    const std::uint64_t before = received();
                    const double secs =
                        mine ? viewSeconds(kSizes[i], frozen[i]) : kubectlSeconds(kSizes[i]);
                    (mine ? ourBytes : theirBytes)[i] = received() - before;
                    if (secs < 0) {
                        std::fprintf(stderr, "%s failed on %s with %d pods\n",
                                     mine ? "the view" : "kubectl", link ? link->name : "loopback",
                                     kSizes[i].pods);
                        failed[i] = true;
                        break;
                    }
                    (mine ? ours : theirs)[i].push_back(secs);
                }
                if (link || failed[i]) continue;
                clicks[i].push_back(clickMs(g_items, 0));
                arrows[i].push_back(keyMs(g_items, Qt::Key_Down, ""));
                if (g_items->currentRow() != 1) {
                    std::fprintf(stderr, "the click and the arrow did not reach row 1\n");
                    return 1;
                }
            }
        }
        std::printf(
            "\nWorkloads refresh of pods, shown window, to the painted list, %s (median of 5 "
            "interleaved runs each; load %s)\n",
            link ? link->name : "loopback, straight to the server", bench::loadAverage().c_str());
        for (int i = 0; i < 2; ++i) {
            if (failed[i]) {
                std::printf("  %6d pods: FAILED\n", kSizes[i].pods);
                continue;
            }
            const double o = median(ours[i]), t = median(theirs[i]), f = median(frozen[i]);
            std::printf(
                "  %6d pods: view %8.1f ms   kubectl %8.1f ms   ratio %.2f   longest frozen "
                "%8.1f ms (ratio %.2f)",
                kSizes[i].pods, o * 1000, t * 1000, t > 0 ? o / t : 0, f * 1000, t > 0 ? f / t : 0);
            if (proxy)
                std::printf("   received: view %.2f MB, kubectl %.2f MB", ourBytes[i] / 1e6,
                            theirBytes[i] / 1e6);
            std::printf("\n");
        }
        std::fflush(stdout);
    }
    if (!filterOnly) {
        for (int i = 0; i < 2; ++i)
            std::printf("  %6d pods: click to the current row %6.1f ms, arrow step %6.1f ms\n",
                        kSizes[i].pods, median(clicks[i]), median(arrows[i]));
        g_kubeconfig = server->kubeconfig();
        if (auto st = (*app)->UpsertCluster(ctx, {"bench", "bench", "", g_kubeconfig, "", "", ""});
            !st)
            return 1;
        settle();
    }

    // The filter hides and shows the 50,000 loaded items; it builds none. Typed a key at a time
    // into the focused field, then erased with Backspace, as at a desk.
    auto* filter = win.findChild<QLineEdit*>("workloads.filter");
    g_ui->workloadsNsField->setText(kSizes[1].ns);
    g_ui->workloadsRefresh();
    settle();
    // A pod is current, as after a click at a desk.
    clickMs(g_items, 0);
    if (g_items->currentRow() != 0) {
        std::fprintf(stderr, "the click did not make row 0 current\n");
        return 1;
    }
    filter->setFocus();
    settle();
    const QString typed = "node-3";
    auto* timer = new bench::FilterKeyTimer(g_items);
    qapp.installEventFilter(timer);
    std::vector<double> keys, backspaces, frozen;
    bool blank = false;  // a key's paint showed no rows
    for (int round = 0; round < 3; ++round) {
        for (QChar c : typed) {
            const bench::FilterKey k = timer->key(filter, 0, QString(c));
            if (k.topRow == -1) blank = true;
            keys.push_back(k.painted);
            frozen.push_back(k.frozen);
        }
        for (int k = 0; k < typed.size(); ++k) {
            const bench::FilterKey b = timer->key(filter, Qt::Key_Backspace, "");
            if (b.topRow == -1) blank = true;
            backspaces.push_back(b.painted);
            frozen.push_back(b.frozen);
        }
    }
    qapp.removeEventFilter(timer);
    if (blank) {
        std::fprintf(stderr, "a filter key painted the list without rows\n");
        return 1;
    }
    if (filterOnly) {
        for (double k : keys) std::printf(" %.1f", k);
        std::printf("  | Backspace:");
        for (double k : backspaces) std::printf(" %.1f", k);
        std::printf("  | frozen:");
        for (double k : frozen) std::printf(" %.1f", k);
        std::printf("\n");
    }
    int shown = 0;
    filter->setText(typed);
    for (int r = 0; r < g_items->count(); ++r) shown += g_items->item(r)->isHidden() ? 0 : 1;
    filter->setText("");
    std::printf(
        "  filter over %d items (\"%s\" narrows to %d), 3 rounds, to the painted list: key "
        "median %.1f ms, longest %.1f ms; Backspace median %.1f ms, longest %.1f ms; longest "
        "frozen stretch %.1f ms\n",
        g_items->count(), typed.toUtf8().constData(), shown, median(keys),
        *std::max_element(keys.begin(), keys.end()), median(backspaces),
        *std::max_element(backspaces.begin(), backspaces.end()),
        *std::max_element(frozen.begin(), frozen.end()));
    bench::printLoad("at the end");
    bench::stopBenchDisplay();
    return 0;
}
