// The longest drain tick of a pod log stream that starts on a backlog of 50,000 and 200,000
// lines, shown in the Operations output (a read-only plain text edit without undo history) in the
// bounded ticks of takeStreamChunk, under three allocator settings: the desktop's
// (base::fixLargeBlockThreshold), the mapping threshold alone (as the desktop set it before), and
// the C library's defaults. A setting holds for a whole process, so each run of a setting is a
// child process of this bench, the settings alternate, and the figures are medians of the runs.
// In each run two backlogs alternate within each of its rounds: lines a worker thread queued one
// by one (as the stream's worker does) and, as a heap with more history, the same lines copied
// from a backlog the GUI thread keeps. A tick is timed from the take to the end of the events it
// leaves (layout and paint), which is how long the window is held; beside it the GUI thread's own
// CPU time (on a loaded machine the longest wall tick is mostly time spent waiting for a core)
// and the page faults of the longest tick.
//
// The document keeps its text in one string and its blocks and text pieces in two arrays, each
// grown by realloc. Left to the C library, such a block grows within the heap while the heap has
// room and is copied into a fresh mapping only when it has none, at 1-16 MiB, one page fault per
// 4 KiB and 15-60 us per fault on this machine, all in one tick. The desktop's realloc moves it
// into its own mapping as it passes 128 KiB; from there it grows by a remap.
//
// Measured at a load of 1-7 on 8 cores, longest bounded tick (median of 3 runs of 3 rounds, two
// runs of the bench), 200,000 lines: desktop 9-15 ms (88 faults), threshold alone 31-38 ms (2,112
// faults) from the worker's queue and 9-10 ms (88) from the copy, C library defaults 52-69 ms
// (4,150-4,183). 50,000 lines: desktop 6-8 ms (87-217), threshold 7-14 ms (88-559), defaults
// 18-31 ms (1,094-2,135). Beside a full test run (load 6-8), 200,000 lines: desktop 43-48 ms wall
// but 25-26 ms CPU (87-88 faults), threshold alone 68 ms (67 ms CPU, 2,073 faults) from the
// worker's queue, defaults 55-69 ms (4,150).
#include <malloc.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <QApplication>
#include <QPlainTextEdit>
#include <QProcess>
#include <QString>
#include <QStringList>

#include "base/allocator.h"
#include "machine_load.h"
#include "stats.h"
#include "ui/operations/podtools/pod_streams.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRuns = 3;
constexpr int kRounds = 3;
const char* const kSettings[] = {"desktop", "threshold", "plain"};

// Ticks are the durations of one stream's ticks in milliseconds.
struct Ticks {
    double longest = 0;
    double longestCpu = 0;
    long longestFaults = 0;
};

std::string logLine(size_t i) {
    return "2026-12-16T22:31:20." + std::to_string(100000 + i % 900000) +
           "Z INFO request handled method=GET path=/api/v1/items/" + std::to_string(i) +
           " status=200 duration=3.2ms";
}

long threadFaults() {
    rusage r{};
    getrusage(RUSAGE_THREAD, &r);
    return r.ru_minflt + r.ru_majflt;
}

double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// drain shows pending in a fresh shown text edit in the bounded ticks, and times each tick.
Ticks drain(std::deque<std::string>& pending) {
    QPlainTextEdit box;
    box.setReadOnly(true);
    box.setMaximumHeight(200);
    box.setUndoRedoEnabled(false);
    box.resize(1000, 200);
    box.show();
    QApplication::processEvents();
    Ticks t;
    while (!pending.empty()) {
        const auto t0 = Clock::now();
        const double cpu0 = threadCpuMs();
        const long faults0 = threadFaults();
        box.appendPlainText(
            QString::fromStdString(ui::operations::podtools::takeStreamChunk(pending)));
        QApplication::processEvents();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        if (ms > t.longest) t.longestFaults = threadFaults() - faults0;
        t.longest = std::max(t.longest, ms);
        t.longestCpu = std::max(t.longestCpu, threadCpuMs() - cpu0);
    }
    return t;
}

// fromWorker is the stream's path: a worker thread pushes the lines into the shared vector, the
// drain moves them into its pending lines.
Ticks fromWorker(size_t lines) {
    std::vector<std::string> shared;
    std::thread worker([&] {
        for (size_t i = 0; i < lines; ++i) shared.push_back(logLine(i));
    });
    worker.join();
    std::deque<std::string> pending;
    for (auto& line : shared) pending.push_back(std::move(line));
    shared = {};
    return drain(pending);
}

Ticks fromCopy(const std::deque<std::string>& kept) {
    std::deque<std::string> pending = kept;
    return drain(pending);
}

using bench::median;

// Figures are one backlog's longest ticks, over runs or rounds.
struct Figures {
    std::vector<double> longest, cpu, faults;

    void add(double l, double c, double f) {
        longest.push_back(l);
        cpu.push_back(c);
        faults.push_back(f);
    }
};

// runChild is one run of a setting: both backlogs, kRounds rounds, one line of medians each
// ("<backlog> <lines> <longest> <cpu> <faults>").
int runChild(const std::string& setting, size_t lines) {
    if (setting == "desktop") base::fixLargeBlockThreshold();
    if (setting == "threshold") mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    int argc = 1;
    char name[] = "log_tick_bench";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    std::deque<std::string> kept;
    for (size_t i = 0; i < lines; ++i) kept.push_back(logLine(i));
    Figures worker, copy;
    for (int round = 0; round < kRounds; ++round) {
        Ticks w = fromWorker(lines);
        worker.add(w.longest, w.longestCpu, static_cast<double>(w.longestFaults));
        Ticks c = fromCopy(kept);
        copy.add(c.longest, c.longestCpu, static_cast<double>(c.longestFaults));
    }
    for (auto [backlog, f] : {std::pair{"worker", &worker}, std::pair{"copy", &copy}})
        std::printf("%s %zu %.2f %.2f %.0f\n", backlog, lines, median(f->longest), median(f->cpu),
                    median(f->faults));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc == 4 && std::string(argv[1]) == "--run") return runChild(argv[2], std::stoul(argv[3]));
    bench::printLoad("before");
    // (setting, backlog, lines) -> figures over the runs
    std::map<std::tuple<std::string, std::string, size_t>, Figures> all;
    for (int run = 0; run < kRuns; ++run) {
        for (size_t lines : {50000u, 200000u}) {
            for (const char* setting : kSettings) {
                QProcess child;
                child.start(QString::fromLocal8Bit(argv[0]),
                            {"--run", setting, QString::number(lines)});
                child.waitForFinished(-1);
                for (const QByteArray& row : child.readAllStandardOutput().split('\n')) {
                    char backlog[16] = {};
                    size_t n = 0;
                    double l = 0, c = 0, f = 0;
                    if (std::sscanf(row.constData(), "%15s %zu %lf %lf %lf", backlog, &n, &l, &c,
                                    &f) == 5)
                        all[{setting, backlog, n}].add(l, c, f);
                }
            }
        }
        bench::printLoad(("after run " + std::to_string(run + 1)).c_str());
    }
    std::printf("%-8s %-10s %-8s %14s %14s %16s\n", "backlog", "setting", "queued", "longest tick",
                "longest (cpu)", "faults (longest)");
    for (size_t lines : {50000u, 200000u})
        for (const char* backlog : {"worker", "copy"})
            for (const char* setting : kSettings) {
                const Figures& f = all[{setting, backlog, lines}];
                if (f.longest.empty()) continue;
                std::printf("%-8zu %-10s %-8s %11.1f ms %11.1f ms %16.0f\n", lines, setting,
                            backlog, median(f.longest), median(f.cpu), median(f.faults));
            }
    return 0;
}
