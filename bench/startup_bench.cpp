// Benchmark of the desktop start-up: time from process start to the first mapped window, and
// the idle resident memory after it, for the real binary on an empty configuration and for a
// bare QMainWindow program, both under the same X server in the same run.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/app.h"
#include "fixtures/kube_api_server/kube_api_server.h"
#include "fixtures/tempdir.h"
#include "x_display.h"

// Xlib defines macros such as Status; it comes after our own headers.
#include <X11/Xlib.h>

namespace {

using Clock = std::chrono::steady_clock;

long rssKiB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

struct Run {
    double seconds = 0;
    long rss = 0;
};

// seedProfile stores, through the application's own store, one profile pointing at a test API
// server in HOME's configuration directory, so the start includes the dashboard's health call.
void seedProfile(const std::string& home) {
    static std::unique_ptr<fixtures::KubeApiServer> server;
    static fixtures::TempDir serverDir;
    static std::string kubeconfig;
    if (!server) {
        server = fixtures::KubeApiServer::start();
        if (!server) throw std::runtime_error("the test API server did not start");
        kubeconfig = server->writeKubeconfig(serverDir.file("kubeconfig"));
    }
    auto app = core::NewApp(core::Config{home + "/.config/tavelund"});
    if (!app) throw std::runtime_error(app.error().text());
    auto st = (*app)->UpsertCluster(base::Context::background(),
                                    {"lab", "Lab", "kubernetes", kubeconfig, "", "", ""});
    if (!st) throw std::runtime_error(st.error().text());
}

// startOnce starts program with a fresh HOME (seeded with a profile when asked) and waits for
// its first top-level window to map.
Run startOnce(const std::string& program, bool seeded = false) {
    fixtures::TempDir home;
    if (seeded) seedProfile(home.path());
    const std::string& display = bench::benchDisplay();
    Display* dpy = XOpenDisplay(display.c_str());
    if (!dpy) throw std::runtime_error("no X display " + display);
    XSelectInput(dpy, DefaultRootWindow(dpy), SubstructureNotifyMask);
    XSync(dpy, False);
    const std::vector<std::string> env = {"HOME=" + home.path(), "DISPLAY=" + display,
                                          "QT_QPA_PLATFORM=xcb", "PATH=/usr/bin:/bin"};
    const auto t0 = Clock::now();
    pid_t pid = bench::spawnProgram(program, {}, env);
    if (pid == 0) throw std::runtime_error("cannot start " + program);
    Run run;
    bool mapped = false;
    while (!mapped && Clock::now() - t0 < std::chrono::seconds(30)) {
        while (XPending(dpy)) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            if (ev.type == MapNotify) mapped = true;
        }
        if (mapped) break;
        pollfd fd{ConnectionNumber(dpy), POLLIN, 0};
        poll(&fd, 1, 5);
    }
    run.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    // Idle: the window is up and nothing is asked of it.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    run.rss = rssKiB(pid);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    XCloseDisplay(dpy);
    if (!mapped) throw std::runtime_error(program + " showed no window");
    return run;
}

void Start(benchmark::State& state, const char* program, bool seeded = false) {
    if (bench::benchDisplay().empty()) {
        state.SkipWithError("no X server");
        return;
    }
    double rss = 0;
    int n = 0;
    for (auto _ : state) {
        Run r = startOnce(program, seeded);
        state.SetIterationTime(r.seconds);
        rss += double(r.rss);
        ++n;
    }
    state.counters["idle_RSS_MiB"] = rss / n / 1024.0;
}

BENCHMARK_CAPTURE(Start, bare_qmainwindow, TAVELUND_BARE_WINDOW)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Start, status_message_window, TAVELUND_STATUS_WINDOW)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Start, tavelund, TAVELUND_APP)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Start, tavelund_with_profile, TAVELUND_APP, true)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bench::stopBenchDisplay();
    return 0;
}
