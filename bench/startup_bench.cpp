// Benchmark of the desktop start-up: time from process start to the first mapped window, and
// the idle resident memory after it, for the real binary on an empty configuration and for a
// bare QMainWindow program, both under the same X server in the same run.
#include <poll.h>
#include <signal.h>
#include <spawn.h>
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

// Xlib defines macros such as Status; it comes after our own headers.
#include <X11/Xlib.h>

namespace {

using Clock = std::chrono::steady_clock;

std::string g_display;
pid_t g_xvfb = 0;

pid_t spawn(const std::string& program, const std::vector<std::string>& args,
            const std::vector<std::string>& env) {
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0)
        return 0;
    return pid;
}

// ensureDisplay uses $DISPLAY or starts a private Xvfb.
bool ensureDisplay() {
    if (!g_display.empty()) return true;
    if (const char* d = std::getenv("DISPLAY"); d && *d) {
        g_display = d;
        return true;
    }
    g_display = ":" + std::to_string(150 + getpid() % 80);
    g_xvfb =
        spawn("/usr/bin/Xvfb", {g_display, "-screen", "0", "1600x1000x24", "-nolisten", "tcp"}, {});
    for (int i = 0; i < 100; ++i) {
        if (Display* dpy = XOpenDisplay(g_display.c_str())) {
            XCloseDisplay(dpy);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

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
    Display* dpy = XOpenDisplay(g_display.c_str());
    if (!dpy) throw std::runtime_error("no X display " + g_display);
    XSelectInput(dpy, DefaultRootWindow(dpy), SubstructureNotifyMask);
    XSync(dpy, False);
    const std::vector<std::string> env = {"HOME=" + home.path(), "DISPLAY=" + g_display,
                                          "QT_QPA_PLATFORM=xcb", "PATH=/usr/bin:/bin"};
    const auto t0 = Clock::now();
    pid_t pid = spawn(program, {}, env);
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
    if (!ensureDisplay()) {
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
    if (g_xvfb) {
        kill(g_xvfb, SIGTERM);
        waitpid(g_xvfb, nullptr, 0);
    }
    return 0;
}
