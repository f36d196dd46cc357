// The text filter of the Workloads list in the real shell (its style sheets, a real window on an
// X display: the caller's, or a private Xvfb), over 10,000 and 50,000 pods with a current row:
// "node-5" typed key by key into the focused field and erased with Backspace, each key timed from
// its press to the end of the list's paint. Once with the machine as it is and once beside four
// busy loops (processes spinning on the processor), interleaved round by round and size by size;
// the median of each key over the rounds, the longest key beside it, the machine's load printed.
//
// The busy loops and the test API server are forked before Qt starts any thread.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMouseEvent>

#include "base/allocator.h"
#include "bench_app.h"
#include "busy_loops.h"
#include "filter_key.h"
#include "fixtures/kube_api_server/kube_api_server.h"
#include "kubectl_run.h"
#include "machine_load.h"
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
const Size kSizes[] = {{"f10k", 10000}, {"f50k", 50000}};
constexpr int kRounds = 5;
constexpr int kBusyLoops = 4;
// Pods run on node-0 to node-39: the last key hides all but about one in forty.
const QString kTyped = "node-5";

void seedServer(fixtures::KubeApiServer& server) {
    for (const auto& s : kSizes) bench::seedPods(server, s.ns, s.pods, true);
}

using bench::median;

void settle() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

// Desk is the shown Workloads view.
struct Desk {
    ui::uiState* ui = nullptr;
    QListWidget* items = nullptr;
    QLineEdit* filter = nullptr;

    // load refreshes the view on size's namespace and makes the first pod current with a click;
    // false when the list did not fill.
    bool load(const Size& s) {
        ui->workloadsNsField->setText(s.ns);
        ui->workloadsRefresh();
        settle();
        if (items->count() != s.pods) {
            std::fprintf(stderr, "listed %d pods, not %d\n", items->count(), s.pods);
            return false;
        }
        const QPointF at = items->visualItemRect(items->item(0)).center();
        const QPointF global = items->viewport()->mapToGlobal(at);
        QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(items->viewport(), &press);
        QApplication::sendEvent(items->viewport(), &release);
        filter->setFocus();
        settle();
        return items->currentRow() == 0;
    }

    int shown() const {
        int n = 0;
        for (int r = 0; r < items->count(); ++r) n += items->item(r)->isHidden() ? 0 : 1;
        return n;
    }

    // holding counts the rows whose text holds the needle, as the filter should leave them.
    int holding(const QString& needle) const {
        int n = 0;
        for (int r = 0; r < items->count(); ++r)
            n += items->item(r)->text().contains(needle, Qt::CaseInsensitive) ? 1 : 0;
        return n;
    }
};

// Keys holds, for one size and one load, each key's times over the rounds: the typed keys, then
// the Backspaces.
struct Keys {
    std::vector<std::vector<double>> byKey = std::vector<std::vector<double>>(2 * kTyped.size());
    double longest = 0;
};

// typeRound types kTyped and erases it; false when a key painted the list without rows or the
// filter narrowed to the wrong count.
bool typeRound(Desk& desk, bench::FilterKeyTimer& timer, const Size& s, Keys& keys) {
    const auto note = [&](int at, const bench::FilterKey& k) {
        keys.byKey[static_cast<std::size_t>(at)].push_back(k.painted);
        keys.longest = std::max(keys.longest, k.painted);
        return k.topRow != -1;
    };
    bool ok = true;
    const int want = desk.holding(kTyped);
    for (int i = 0; i < kTyped.size(); ++i)
        ok = note(i, timer.key(desk.filter, 0, kTyped[i])) && ok;
    if (want == 0 || want > s.pods / 10 || desk.shown() != want) {
        std::fprintf(stderr, "\"%s\" shows %d of %d pods\n", kTyped.toUtf8().constData(),
                     desk.shown(), s.pods);
        return false;
    }
    for (int i = 0; i < kTyped.size(); ++i)
        ok = note(static_cast<int>(kTyped.size()) + i,
                  timer.key(desk.filter, Qt::Key_Backspace, "")) &&
             ok;
    if (!ok) std::fprintf(stderr, "a filter key painted the list without rows\n");
    return ok && desk.shown() == s.pods;
}

void print(const Size& s, const char* load, const Keys& keys) {
    std::printf("  %6d pods, %-13s", s.pods, load);
    double worst = 0;
    for (std::size_t i = 0; i < keys.byKey.size(); ++i) {
        const double m = median(keys.byKey[i]);
        worst = std::max(worst, m);
        if (i < static_cast<std::size_t>(kTyped.size()))
            std::printf(" %c %5.1f", kTyped[static_cast<int>(i)].toLatin1(), m);
        else
            std::printf("%s %5.1f", i == static_cast<std::size_t>(kTyped.size()) ? "  | BS" : "",
                        m);
    }
    std::printf("  | longest median %5.1f ms, longest key %5.1f ms\n", worst, keys.longest);
}

}  // namespace

int main() {
    // As the program does first: the benchmark measures the allocator the user has.
    base::fixLargeBlockThreshold();
    bench::BusyLoops busy(kBusyLoops);
    auto server = bench::ServerBesideKubectl::start(seedServer, true);
    if (!server) return 1;
    bench::printLoad("at the start");
    if (!bench::useBenchDisplay()) return 1;
    ::setenv("HOME", server->home().c_str(), 1);
    int qargc = 1;
    char arg0[] = "list_filter_bench";
    char* qargv[] = {arg0, nullptr};
    QApplication qapp(qargc, qargv);
    auto app = bench::benchApp(server->home() + "/.config/tavelund", server->kubeconfig());
    if (!app) return 1;
    ui::shell::Shell shell = ui::shell::buildShell(app, qapp);
    if (!shell.ui) {
        std::fprintf(stderr, "the shell did not build\n");
        return 1;
    }
    QMainWindow& win = *shell.win;
    win.resize(1280, 800);
    win.show();
    shell.sidebar->setCurrentRow(shell.ui->workloadsIdx);
    for (int k = 0; k < 10; ++k) QApplication::processEvents();
    Desk desk;
    desk.ui = shell.ui.get();
    desk.items = win.findChild<QListWidget*>("workloads.items");
    desk.filter = win.findChild<QLineEdit*>("workloads.filter");
    if (!desk.items || !desk.filter || !desk.ui->workloadsRefresh) {
        std::fprintf(stderr, "no Workloads view\n");
        return 1;
    }
    bench::FilterKeyTimer timer(desk.items);
    qapp.installEventFilter(&timer);

    // Keys[size][0] with the machine as it is, [1] beside the busy loops; which comes first
    // alternates by round.
    Keys keys[2][2];
    int status = 0;
    for (int round = 0; round < kRounds && status == 0; ++round) {
        for (int i = 0; i < 2 && status == 0; ++i) {
            if (!desk.load(kSizes[i])) {
                status = 1;
                break;
            }
            for (int turn = 0; turn < 2 && status == 0; ++turn) {
                const int withBusy = (round + turn) % 2;
                if (withBusy) busy.run();
                if (!typeRound(desk, timer, kSizes[i], keys[i][withBusy])) status = 1;
                if (withBusy) busy.pause();
            }
        }
    }
    qapp.removeEventFilter(&timer);
    if (status == 0) {
        std::printf(
            "\nFilter \"%s\" typed into the Workloads view with a current row and erased with "
            "Backspace (BS), real shell, key to the painted list, ms, median of %d interleaved "
            "rounds\n",
            kTyped.toUtf8().constData(), kRounds);
        for (int i = 0; i < 2; ++i) {
            print(kSizes[i], "as it is", keys[i][0]);
            print(kSizes[i], "4 busy loops", keys[i][1]);
        }
    }
    bench::printLoad("at the end");
    bench::stopBenchDisplay();
    return status;
}
