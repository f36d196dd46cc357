// The longest drain tick of a pod log stream that starts on a backlog of 50,000 and 200,000
// lines, in a shown Operations output box: every line appended in one tick (as the
// drain did before) against the bounded ticks of takeStreamChunk. A tick is timed from the take
// to the end of the events it leaves (layout and paint), which is how long the window is held.
// The two ways alternate within each round; the figures are medians of the rounds. Beside the
// wall time, the GUI thread's own CPU time per tick: on a loaded machine the longest wall tick
// is mostly time spent waiting for a core. And the page faults of the longest tick: a tick in
// which the output's document moves its text to a larger buffer touches a fresh page for every
// 4 KiB of the whole log so far. The bench sets the allocator as the desktop does
// (base::fixLargeBlockThreshold); with "plain" as its argument it leaves the C library's defaults.
//
// Measured at a load of 10-12 on 8 cores, longest bounded tick (median of 5 rounds): 50,000 lines
// 9-14 ms, 200,000 lines 21-28 ms with the desktop's setting (44 ms with the defaults). At
// 200,000 lines the longest tick still copies about 16 MiB of the document into fresh pages (4,097
// faults): the document's two fragment arrays (blocks and text pieces) grow by realloc in place at
// the top of the heap, where the mapping threshold does not reach them, until at 8 MiB each they
// no longer fit and are copied into mappings of their own. At a load of 7, 200,000 lines: 58-66 ms
// and 4,097 faults with the desktop's setting and with "plain" alike; 12 ms and 18 faults with
// GLIBC_TUNABLES=glibc.malloc.hugetlb=1 (transparent huge pages in "madvise" mode).
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QPlainTextEdit>
#include <QString>

#include "base/allocator.h"
#include "ui/operations/podtools/pod_streams.h"
#include "ui/state/ui_state.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRounds = 5;

// Ticks are the durations of one stream's ticks in milliseconds.
struct Ticks {
    double longest = 0;
    double longestCpu = 0;
    double total = 0;
    long longestFaults = 0;
    size_t count = 0;
    std::vector<double> each;
};

std::deque<std::string> backlog(size_t lines) {
    std::deque<std::string> out;
    for (size_t i = 0; i < lines; ++i)
        out.push_back("2026-12-16T22:31:20." + std::to_string(100000 + i % 900000) +
                      "Z INFO request handled method=GET path=/api/v1/items/" + std::to_string(i) +
                      " status=200 duration=3.2ms");
    return out;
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

// drain shows pending in a fresh Operations output box, one tick per call of take, and times
// each tick.
template <typename Take>
Ticks drain(std::deque<std::string> pending, Take take) {
    std::unique_ptr<QPlainTextEdit> owned(ui::newOperationsOutput());
    QPlainTextEdit& box = *owned;
    box.resize(1000, 200);
    box.show();
    QApplication::processEvents();
    Ticks t;
    while (!pending.empty()) {
        const auto t0 = Clock::now();
        const double cpu0 = threadCpuMs();
        const long faults0 = threadFaults();
        box.appendPlainText(QString::fromStdString(take(pending)));
        QApplication::processEvents();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        if (ms > t.longest) t.longestFaults = threadFaults() - faults0;
        t.longest = std::max(t.longest, ms);
        t.longestCpu = std::max(t.longestCpu, threadCpuMs() - cpu0);
        t.total += ms;
        ++t.count;
        t.each.push_back(ms);
    }
    return t;
}

// whole is the drain before the bound: everything buffered in one tick.
std::string whole(std::deque<std::string>& pending) {
    std::string out;
    for (size_t i = 0; i < pending.size(); ++i) {
        if (i > 0) out += '\n';
        out += pending[i];
    }
    pending.clear();
    return out;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || std::string(argv[1]) != "plain") base::fixLargeBlockThreshold();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::printf("%-8s %-16s %14s %14s %14s %14s %6s %16s\n", "backlog", "drain", "longest tick",
                "longest (cpu)", "median tick", "all ticks", "ticks", "faults (longest)");
    for (size_t lines : {50000u, 200000u}) {
        const std::deque<std::string> lines0 = backlog(lines);
        std::vector<double> beforeLongest, beforeTotal, afterLongest, afterTotal, afterMedian;
        std::vector<double> beforeCpu, afterCpu, beforeFaults, afterFaults;
        size_t afterTicks = 0;
        for (int round = 0; round < kRounds; ++round) {
            Ticks before = drain(lines0, whole);
            Ticks after = drain(lines0, ui::operations::podtools::takeStreamChunk);
            beforeLongest.push_back(before.longest);
            beforeTotal.push_back(before.total);
            afterLongest.push_back(after.longest);
            afterTotal.push_back(after.total);
            afterMedian.push_back(median(after.each));
            beforeCpu.push_back(before.longestCpu);
            afterCpu.push_back(after.longestCpu);
            beforeFaults.push_back(static_cast<double>(before.longestFaults));
            afterFaults.push_back(static_cast<double>(after.longestFaults));
            afterTicks = after.count;
        }
        std::printf("%-8zu %-16s %11.1f ms %11.1f ms %11.1f ms %11.1f ms %6d %16.0f\n", lines,
                    "all in one tick", median(beforeLongest), median(beforeCpu),
                    median(beforeLongest), median(beforeTotal), 1, median(beforeFaults));
        std::printf("%-8zu %-16s %11.1f ms %11.1f ms %11.1f ms %11.1f ms %6zu %16.0f\n", lines,
                    "bounded ticks", median(afterLongest), median(afterCpu), median(afterMedian),
                    median(afterTotal), afterTicks, median(afterFaults));
    }
    return 0;
}
