// Benchmark of the audit reads and of the Audit view's load over a 1,000,000-entry log,
// measured against `wc -l` on the same file in interleaved rounds, with peak memory taken in a
// fresh child process, and of Prune beside `tail -n` keeping the same number of lines.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <QApplication>
#include <QMainWindow>
#include <QStackedWidget>
#include <QStatusBar>

#include "base/allocator.h"
#include "base/timefmt.h"
#include "core/app.h"
#include "fixtures/tempdir.h"
#include "machine_load.h"
#include "stats.h"
#include "ui/audit/view_audit.h"
#include "ui/state/ui_state.h"

// Writes a synthetic log once and then measures it in three ways: through the registered Google
// Benchmark cases, through a summary table, and through the prune comparison. The parent process
// generates the log and leaves its path in a global that the later stages read. For memory figures
// the program starts itself again with a special first argument; that child runs one query and
// prints one line, which the parent reads from a pipe. The order in main matters: the child branch
// comes before the log is generated, and every measurement comes after it.
extern char** environ;

namespace {

// The generator writes this many lines, and the summary, trend and prune checks compare their
// results with it.
constexpr int kEntries = 1'000'000;

// Set once in main before any benchmark runs, because the registered functions take only the
// benchmark state. A child process leaves it empty and gets the path as an argument.
std::string g_log;

// generate writes kEntries lines shaped like the views' records and returns the byte count.
size_t generate(const std::string& path) {
    // Only the first action contains "delete", so it alone can satisfy deleteFilter.
    static const char* const actions[] = {
        "ui.workloads.delete", "ui.kube.pod-exec",     "ui.talos.reboot",
        "ui.helm.repo.add",    "ui.plugin.run",        "ui.multicluster.apply",
        "ui.kube.apply",       "ui.talos.upgrade",     "ui.helm.rollback",
        "ui.gitops.sync",      "ui.kube.port-forward", "ui.workloads.restart"};
    std::ofstream out(path, std::ios::binary);
    std::string buf;
    size_t total = 0;
    const auto start = std::chrono::sys_seconds{std::chrono::seconds{1704067200}};  // 2024-01-01
    // Entries are 3 seconds apart, so the last one is 2,999,997 seconds after the start and the
    // log spans 834 different clock hours for the hourly trend.
    for (int i = 0; i < kEntries; ++i) {
        core::AuditEntry e;
        e.Timestamp = base::formatRFC3339UTC(start + std::chrono::seconds{3 * i});
        // 7 and 12 share no factor, so 12 successive entries use all 12 actions: i = 0, 1, 2 pick
        // indexes 0, 7, 2. A delete falls on each multiple of 12, so the newest 500 deletes lie
        // within the last 6,000 entries.
        e.Action = actions[(i * 7) % 12];
        e.ClusterID = "cluster-" + std::to_string(i % 20);
        e.Target = "pods:namespace-" + std::to_string(i % 40) + "/app-" +
                   std::to_string((i * 31) % 5000) + "-7d9f8b6c5d";
        // One entry in ten fails (i = 3, 13, 23 and so on), which makes 100,000 errors that also
        // carry a message.
        if (i % 10 == 3) {
            e.Outcome = "error";
            e.Message = "pods \"app-" + std::to_string(i % 5000) + "\" not found";
        } else {
            e.Outcome = "ok";
        }
        buf += core::encodeAuditLine(e);
        // Writing in blocks of a little over 4 MiB keeps memory bounded without a write call per
        // entry; the rest goes out after the loop.
        if (buf.size() > (4 << 20)) {
            out.write(buf.data(), static_cast<std::streamsize>(buf.size()));
            total += buf.size();
            buf.clear();
        }
    }
    out.write(buf.data(), static_cast<std::streamsize>(buf.size()));
    return total + buf.size();
}

// run starts argv (no shell), its output sent to outFd or discarded, and waits for it.
int run(std::vector<std::string> args, int outFd = -1) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (outFd >= 0) {
        // The duplicate made here does not inherit close-on-exec, so a descriptor opened with
        // O_CLOEXEC still works as the child's standard output.
        posix_spawn_file_actions_adddup2(&fa, outFd, STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid;
    int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::shared_ptr<core::App> makeApp(const std::string& log) {
    auto app = std::make_shared<core::App>(core::Config{"/nonexistent"});
    app->Audit = core::NewAuditStore(log);
    return app;
}

// The upper-case text is matched against lower-case actions, so the 500 results the benchmark
// demands depend on a match that ignores case.
core::AuditFilter deleteFilter() {
    core::AuditFilter f;
    f.ActionContains = "DELETE";
    return f;
}

// AuditViewHost is the part of the window the Audit view needs, on an offscreen application.
struct AuditViewHost {
    // Member order matters: the application must exist before the window is constructed, and since
    // members are destroyed in reverse, state goes first and the application last.
    std::unique_ptr<QApplication> qapp;
    QMainWindow win;
    std::unique_ptr<ui::uiState> state;

    explicit AuditViewHost(const std::shared_ptr<core::App>& app)
        : qapp(makeQApp()),
          state(ui::newUIState(app, base::Context::background(), &win, win.statusBar(),
                               new QStackedWidget(&win))) {}

    static std::unique_ptr<QApplication> makeQApp() {
        // QApplication keeps a reference to argc and uses argv for its whole life, so these are
        // static rather than local. The platform variable has to be set before the constructor
        // reads it.
        static int argc = 1;
        static char arg0[] = "audit_bench";
        static char* argv[] = {arg0, nullptr};
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return std::make_unique<QApplication>(argc, argv);
    }
};

// For a line such as "VmHWM:   20480 kB", stol skips the blanks after the label, stops before the
// unit and gives 20480. The result is -1 when no such line is found.
long vmHWMkB() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// rssChild runs one query in this fresh process and prints its peak resident size.
int rssChild(const std::string& mode, const std::string& log) {
    auto app = makeApp(log);
    const auto ctx = base::Context::background();
    // Taken after the App is built but before the query, so the parent can show how much of the
    // peak was there already.
    const long before = vmHWMkB();
    // Stays 0 when the query fails or the mode is unknown.
    size_t n = 0;
    if (mode == "filtered500") {
        auto r = app->ListAuditFiltered(ctx, 500, deleteFilter());
        n = r ? r->size() : 0;
    } else if (mode == "list500") {
        auto r = app->ListAudit(ctx, 500);
        n = r ? r->size() : 0;
    } else if (mode == "summary") {
        auto r = app->AuditSummary(ctx, 0, {});
        n = r ? static_cast<size_t>(r->Total) : 0;
    } else if (mode == "view") {
        AuditViewHost host(app);
        delete ui::audit::buildAuditView(*host.state);
        n = 500;
    } else if (mode == "trend") {
        auto r = app->AuditTrend(ctx, 0, {}, "hour");
        n = r ? static_cast<size_t>(r->Total) : 0;
    }
    // The parent parses exactly these three fields with sscanf, so both formats must change
    // together. The peak never falls, so reading it after the view is gone still covers the view.
    std::printf("%ld %ld %zu\n", before, vmHWMkB(), n);
    return 0;
}

// The time includes starting the process and waiting for it, not just the counting.
void BM_WcL(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(run({"wc", "-l", g_log}));
}

void BM_ListAuditFiltered500(benchmark::State& state) {
    auto app = makeApp(g_log);
    const auto f = deleteFilter();
    for (auto _ : state) {
        // The App is made once outside the loop, so iterations share one store and its
        // construction is not timed.
        auto r = app->ListAuditFiltered(base::Context::background(), 500, f);
        if (!r || r->size() != 500) state.SkipWithError("wrong result");
    }
}

void BM_ListAudit500(benchmark::State& state) {
    auto app = makeApp(g_log);
    for (auto _ : state) {
        auto r = app->ListAudit(base::Context::background(), 500);
        if (!r || r->size() != 500) state.SkipWithError("wrong result");
    }
}

void BM_AuditSummaryAll(benchmark::State& state) {
    auto app = makeApp(g_log);
    for (auto _ : state) {
        auto r = app->AuditSummary(base::Context::background(), 0, {});
        // Requiring the full count proves that the arguments 0 and an empty filter cover the whole
        // log.
        if (!r || r->Total != kEntries) state.SkipWithError("wrong result");
    }
}

void BM_AuditTrendAll(benchmark::State& state) {
    auto app = makeApp(g_log);
    for (auto _ : state) {
        auto r = app->AuditTrend(base::Context::background(), 0, {}, "hour");
        if (!r || r->Total != kEntries) state.SkipWithError("wrong result");
    }
}

template <typename F>
double secondsOf(F&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

using bench::median;

std::string selfExe() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    // readlink adds no terminating zero, so the string is built from the returned length.
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string("/proc/self/exe");
}

// printSummary times each query, the Audit view's build and its Refresh beside `wc -l` on the
// same log, interleaved: each round runs all of them once, so a change in the machine's load
// meets every one alike; the figures are medians of the rounds.
void printSummary(size_t bytes) {
    constexpr int kRounds = 7;
    auto app = makeApp(g_log);
    const auto ctx = base::Context::background();
    AuditViewHost host(app);
    QWidget* view = nullptr;
    // The order is part of the logic: the first row is the baseline for all ratios, and the view
    // is built before the Refresh row so that one exists when auditRefresh runs.
    const struct {
        const char* name;
        std::function<void()> fn;
    } queries[] = {
        {"wc -l",
         [] {
             run({"wc", "-l", g_log});
         }},
        {"ListAuditFiltered(500, action~delete)",
         [&] { (void)app->ListAuditFiltered(ctx, 500, deleteFilter()); }},
        {"ListAudit(500)", [&] { (void)app->ListAudit(ctx, 500); }},
        {"ListAuditFiltered(500, no filter)", [&] { (void)app->ListAuditFiltered(ctx, 500, {}); }},
        {"AuditSummary(0, all)", [&] { (void)app->AuditSummary(ctx, 0, {}); }},
        {"AuditTrend(0, all, hour)", [&] { (void)app->AuditTrend(ctx, 0, {}, "hour"); }},
        // The view's load: build (presets and the newest 500 entries), then one Refresh.
        {"Audit view build + first load",
         [&] {
             // Null in the first round, where delete does nothing; later rounds replace the
             // previous view, so only one exists at a time.
             delete view;
             view = ui::audit::buildAuditView(*host.state);
         }},
        {"Audit view Refresh", [&] { host.state->auditRefresh(); }},
    };
    constexpr size_t kCount = std::size(queries);
    std::vector<double> times[kCount];
    for (int round = 0; round < kRounds; ++round)
        for (size_t q = 0; q < kCount; ++q) times[q].push_back(secondsOf(queries[q].fn));
    // The view works on host.state, so it goes before host is destroyed at the end of the
    // function.
    delete view;
    const double wc = median(times[0]);
    std::printf("\naudit.log: %d entries, %.1f MB; median of %d interleaved rounds\n", kEntries,
                static_cast<double>(bytes) / 1e6, kRounds);
    bench::printLoad("after the rounds");
    for (size_t q = 0; q < kCount; ++q) {
        // A median of 0.150 s against 0.050 s for the baseline prints as 150.0 ms and 3.0x.
        const double t = median(times[q]);
        std::printf("%-40s %9.1f ms  %5.1fx wc -l\n", queries[q].name, t * 1e3, t / wc);
    }
    for (const char* mode : {"filtered500", "list500", "summary", "trend", "view"}) {
        int fds[2];
        if (pipe(fds) != 0) return;
        // run returns only after the child has ended, so its output must fit in the pipe's buffer,
        // as one short line does.
        run({selfExe(), "--rss-child", mode, g_log}, fds[1]);
        // With the parent's write end closed, the read below returns 0 instead of blocking if the
        // child printed nothing.
        close(fds[1]);
        char text[128] = {};
        ssize_t n = read(fds[0], text, sizeof text - 1);
        close(fds[0]);
        long before = 0, after = 0;
        size_t count = 0;
        if (n > 0 && std::sscanf(text, "%ld %ld %zu", &before, &after, &count) == 3)
            std::printf("peak RSS %-12s %7.1f MB (%.1f MB at start), %zu entries\n", mode,
                        static_cast<double>(after) / 1024, static_cast<double>(before) / 1024,
                        count);
    }
}

// printPrune times Prune to 600,000 entries beside `tail -n 600000` into a file and beside the
// equally durable `tail -n 600000 f > t && sync t && mv t f`, interleaved, each on a fresh copy
// of the log (the copy is not timed), and prints the medians.
void printPrune() {
    constexpr int kKeep = 600'000;
    const std::string copy = g_log + ".prune", out = g_log + ".tail";
    const std::string keep = std::to_string(kKeep);
    // Prune and mv both change the copy, so each measurement starts by restoring it from the full
    // log.
    auto fresh = [&] {
        std::filesystem::copy_file(g_log, copy, std::filesystem::copy_options::overwrite_existing);
    };
    auto seconds = [](auto t0) {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    };
    std::vector<double> prune, tail, durable;
    for (int round = 0; round < 5; ++round) {
        fresh();
        auto store = core::NewAuditStore(copy);
        auto t0 = std::chrono::steady_clock::now();
        auto removed = store->Prune(base::Context::background(), kKeep);
        prune.push_back(seconds(t0));
        // The expected result is the number removed, 1,000,000 - 600,000 = 400,000, not the number
        // kept.
        if (!removed || *removed != kEntries - kKeep) std::printf("prune: wrong result\n");

        fresh();
        // Opened before the clock starts, so creating and truncating the file is not part of the
        // tail figure.
        int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        t0 = std::chrono::steady_clock::now();
        run({"tail", "-n", keep, copy}, fd);
        tail.push_back(seconds(t0));
        ::close(fd);

        fresh();
        fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        t0 = std::chrono::steady_clock::now();
        run({"tail", "-n", keep, copy}, fd);
        run({"sync", out});
        run({"mv", out, copy});
        durable.push_back(seconds(t0));
        ::close(fd);
    }
    const double p = median(prune), t = median(tail), d = median(durable);
    std::printf("%-40s %9.1f ms\n", "tail -n 600000 (median of 5)", t * 1e3);
    std::printf("%-40s %9.1f ms\n", "tail, sync, mv (median of 5)", d * 1e3);
    std::printf("%-40s %9.1f ms  %5.1fx tail -n  %5.1fx tail, sync, mv\n",
                "Prune(600000) (median of 5)", p * 1e3, p / t, p / d);
    bench::printLoad("after the prunes");
    std::filesystem::remove(copy);
    // The last round's mv has normally taken this file away already; remove just returns false for
    // a missing path.
    std::filesystem::remove(out);
}

}  // namespace

int main(int argc, char** argv) {
    // As the program does first: the benchmark measures the allocator the user has.
    base::fixLargeBlockThreshold();
    // Handled before the log is generated, so the child reuses the parent's file and its peak is
    // not raised by writing one.
    if (argc == 4 && std::strcmp(argv[1], "--rss-child") == 0) return rssChild(argv[2], argv[3]);

    fixtures::TempDir dir;
    g_log = dir.file("audit.log");
    const size_t bytes = generate(g_log);

    benchmark::RegisterBenchmark("wc -l", BM_WcL)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ListAuditFiltered/500", BM_ListAuditFiltered500)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ListAudit/500", BM_ListAudit500)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("AuditSummary/all", BM_AuditSummaryAll)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("AuditTrend/all/hour", BM_AuditTrendAll)
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // These two run after the registered cases whatever benchmark filter was given on the command
    // line.
    printSummary(bytes);
    printPrune();
    return 0;
}
