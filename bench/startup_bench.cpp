// Benchmark of the desktop start-up: time from process start to the first mapped window and to
// its first paint, and the idle resident memory after it, for the real binary (on an empty
// configuration and with one stored profile) beside a bare QMainWindow program and a bare
// window showing one status message, all under the same X server, interleaved run by run.
// Under dbus-run-session every program finds a session bus, as in a desktop session.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/app.h"
#include "fixtures/kube_api_server/kube_api_server.h"
#include "fixtures/tempdir.h"
#include "machine_load.h"
#include "x_display.h"

// Xlib defines macros such as Status; it comes after our own headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kGiveUp = std::chrono::seconds(30);

long rssKiB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

double secondsSince(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

struct Run {
    double mapped = 0;
    double painted = 0;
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

// Screen is the pixels of the whole screen before a program starts, to tell its window's
// first paint from what lay under it: a window without a background shows what was there.
class Screen final {
  public:
    explicit Screen(Display* dpy) : m_dpy(dpy) {
        const int s = DefaultScreen(dpy);
        m_w = DisplayWidth(dpy, s);
        m_h = DisplayHeight(dpy, s);
        m_before = XGetImage(dpy, DefaultRootWindow(dpy), 0, 0, m_w, m_h, AllPlanes, ZPixmap);
        if (!m_before) throw std::runtime_error("cannot read the screen");
    }
    ~Screen() { XDestroyImage(m_before); }
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    // painted tells whether rows at a quarter, half and three quarters of window's height each
    // differ from the screen before: the whole height is drawn, not just a strip of it.
    bool painted(Window window) const {
        XWindowAttributes a;
        if (!XGetWindowAttributes(m_dpy, window, &a) || a.map_state != IsViewable) return false;
        const int x0 = std::max(a.x, 0), x1 = std::min(a.x + a.width, m_w);
        if (x1 <= x0) return false;
        for (int q = 1; q <= 3; ++q) {
            const int y = a.y + a.height * q / 4;
            if (y < 0 || y >= m_h) continue;
            // The root's contents include its children's, clipped to the screen.
            XImage* row =
                XGetImage(m_dpy, DefaultRootWindow(m_dpy), x0, y, x1 - x0, 1, AllPlanes, ZPixmap);
            if (!row) return false;
            bool changed = false;
            for (int x = 0; x < x1 - x0 && !changed; ++x)
                changed = XGetPixel(row, x, 0) != XGetPixel(m_before, x0 + x, y);
            XDestroyImage(row);
            if (!changed) return false;
        }
        return true;
    }

  private:
    Display* m_dpy;
    int m_w = 0, m_h = 0;
    XImage* m_before = nullptr;
};

// startOnce starts program with a fresh HOME (seeded with a profile when asked), waits for its
// first top-level window to map and then to be painted, and reads its memory once it is idle.
Run startOnce(const std::string& program, bool seeded) {
    fixtures::TempDir home;
    if (seeded) seedProfile(home.path());
    const std::string& display = bench::benchDisplay();
    Display* dpy = XOpenDisplay(display.c_str());
    if (!dpy) throw std::runtime_error("no X display " + display);
    XSelectInput(dpy, DefaultRootWindow(dpy), SubstructureNotifyMask);
    XSync(dpy, False);
    const Screen screen(dpy);
    std::vector<std::string> env = {"HOME=" + home.path(), "DISPLAY=" + display,
                                    "QT_QPA_PLATFORM=xcb", "PATH=/usr/bin:/bin"};
    bench::keepSessionBus(env);
    const auto t0 = Clock::now();
    pid_t pid = bench::spawnProgram(program, {}, env);
    if (pid == 0) throw std::runtime_error("cannot start " + program);
    Run run;
    Window window = 0;
    while (window == 0 && Clock::now() - t0 < kGiveUp) {
        while (window == 0 && XPending(dpy)) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            if (ev.type == MapNotify) window = ev.xmap.window;
        }
        if (window != 0) break;
        pollfd fd{ConnectionNumber(dpy), POLLIN, 0};
        poll(&fd, 1, 5);
    }
    run.mapped = secondsSince(t0);
    bool painted = false;
    // Each look is a few rows of pixels: cheap beside the program's own drawing.
    while (window != 0 && !(painted = screen.painted(window)) && Clock::now() - t0 < kGiveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    run.painted = secondsSince(t0);
    // Idle: the window is up and nothing is asked of it.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    run.rss = rssKiB(pid);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    // The next run's picture of the screen must not hold this window.
    const auto killed = Clock::now();
    for (bool gone = window == 0; !gone && Clock::now() - killed < kGiveUp;) {
        while (!gone && XPending(dpy)) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            gone = ev.type == DestroyNotify && ev.xdestroywindow.window == window;
        }
        pollfd fd{ConnectionNumber(dpy), POLLIN, 0};
        if (!gone) poll(&fd, 1, 5);
    }
    XCloseDisplay(dpy);
    if (window == 0) throw std::runtime_error(program + " showed no window");
    if (!painted) throw std::runtime_error(program + " painted no window");
    return run;
}

struct Program {
    const char* name;
    const char* path;
    bool seeded;
    std::vector<Run> runs;
};

template <typename F>
double median(const std::vector<Run>& runs, F field) {
    std::vector<double> v;
    for (const auto& r : runs) v.push_back(field(r));
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// ignoreXErrors keeps a window that goes between two looks from ending the benchmark.
int ignoreXErrors(Display*, XErrorEvent*) {
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    if (bench::benchDisplay().empty()) {
        std::fprintf(stderr, "no X server\n");
        return 1;
    }
    XSetErrorHandler(ignoreXErrors);
    Program programs[] = {{"bare_qmainwindow", TAVELUND_BARE_WINDOW, false, {}},
                          {"status_message_window", TAVELUND_STATUS_WINDOW, false, {}},
                          {"tavelund", TAVELUND_APP, false, {}},
                          {"tavelund_with_profile", TAVELUND_APP, true, {}}};
    bench::printLoad("at the start");
    try {
        // Interleaved, so that a change in the machine's load meets every program alike.
        for (int r = 0; r < runs; ++r)
            for (auto& p : programs) p.runs.push_back(startOnce(p.path, p.seeded));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        bench::stopBenchDisplay();
        return 1;
    }
    bench::stopBenchDisplay();
    bench::printLoad("at the end");

    std::printf(
        "start-up to the first mapped window and its first paint (median of %d "
        "interleaved runs each)\n",
        runs);
    std::printf("  %-22s %10s %12s %14s\n", "program", "mapped", "first paint", "idle RSS");
    for (const auto& p : programs)
        std::printf("  %-22s %7.1f ms %9.1f ms %10.1f MiB\n", p.name,
                    median(p.runs, [](const Run& r) { return r.mapped; }) * 1000,
                    median(p.runs, [](const Run& r) { return r.painted; }) * 1000,
                    median(p.runs, [](const Run& r) { return double(r.rss); }) / 1024.0);
    const double bare = median(programs[0].runs, [](const Run& r) { return r.painted; });
    for (int i = 2; i < 4; ++i)
        std::printf("  first paint %s / bare_qmainwindow: %.2f\n", programs[i].name,
                    median(programs[i].runs, [](const Run& r) { return r.painted; }) / bare);
    return 0;
}
