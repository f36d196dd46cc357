// Benchmark of a start with profiles whose servers never answer: the real binary with one
// healthy profile (the test API server) and four whose servers accept connections and stay
// silent, beside a start with the healthy profile alone, interleaved in one run. For each start
// it measures the time to the first painted window and the longest stretch in which the event
// loop answered no _NET_WM_PING (a frozen window), and prints the medians.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/app.h"
#include "fixtures/kube_api_server/kube_api_server.h"
#include "fixtures/tempdir.h"
#include "x_display.h"

// Xlib defines macros such as Status; it comes after our own headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using Clock = std::chrono::steady_clock;

// How long each start is watched after its window maps: past the dashboard's 5 s limit.
constexpr auto kWatch = std::chrono::seconds(9);
constexpr auto kPingEvery = std::chrono::milliseconds(10);

// SilentServer accepts TCP connections (the kernel completes them) and never answers.
struct SilentServer {
    int fd = -1;
    int port = 0;
    SilentServer() {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
            ::listen(fd, 128) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            throw std::runtime_error("cannot listen on loopback");
        port = ntohs(addr.sin_port);
    }
    ~SilentServer() { ::close(fd); }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
};

std::string silentKubeconfig(const std::string& path, int port) {
    std::ofstream(path) << "apiVersion: v1\nkind: Config\nclusters:\n- name: s\n  cluster:\n"
                           "    server: https://127.0.0.1:"
                        << port
                        << "\n    insecure-skip-tls-verify: true\nusers:\n- name: u\n  user:\n"
                           "    token: t\ncontexts:\n- name: s\n  context:\n    cluster: s\n"
                           "    user: u\ncurrent-context: s\n";
    return path;
}

struct Run {
    double painted = 0;  // seconds from spawn to the first painted window
    double frozen = 0;   // longest stretch without a ping answer, seconds
};

// painted reports whether a line across the window's middle shows more than one colour.
bool painted(Display* dpy, Window win) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy, win, &a) || a.width < 2 || a.height < 2) return false;
    XImage* img = XGetImage(dpy, win, 0, a.height / 2, unsigned(a.width), 1, AllPlanes, ZPixmap);
    if (!img) return false;
    std::set<unsigned long> colours;
    for (int x = 0; x < a.width && colours.size() < 2; ++x) colours.insert(XGetPixel(img, x, 0));
    XDestroyImage(img);
    return colours.size() > 1;
}

// isMainWindow tells the main window from the small helper windows a Qt program maps.
bool isMainWindow(Display* dpy, Window win) {
    XWindowAttributes a;
    return XGetWindowAttributes(dpy, win, &a) && a.width >= 200 && a.height >= 200;
}

void sendPing(Display* dpy, Window win, Atom protocols, Atom ping, long serial) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = win;
    ev.xclient.message_type = protocols;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = long(ping);
    ev.xclient.data.l[1] = serial;  // the timestamp field carries our serial back
    ev.xclient.data.l[2] = long(win);
    XSendEvent(dpy, win, False, NoEventMask, &ev);
    XFlush(dpy);
}

// startOnce starts the binary on HOME (already seeded) and watches its window.
Run startOnce(const std::string& home) {
    const std::string& display = bench::benchDisplay();
    Display* dpy = XOpenDisplay(display.c_str());
    if (!dpy) throw std::runtime_error("no X display " + display);
    const Atom protocols = XInternAtom(dpy, "WM_PROTOCOLS", False);
    const Atom ping = XInternAtom(dpy, "_NET_WM_PING", False);
    // Maps arrive as substructure events of the root; Qt sends ping answers to the root with
    // the structure mask.
    XSelectInput(dpy, DefaultRootWindow(dpy), SubstructureNotifyMask | StructureNotifyMask);
    XSync(dpy, False);
    const std::vector<std::string> env = {"HOME=" + home, "DISPLAY=" + display,
                                          "QT_QPA_PLATFORM=xcb", "PATH=/usr/bin:/bin"};
    const auto t0 = Clock::now();
    const pid_t pid = bench::spawnProgram(TAVELUND_APP, {}, env);
    if (pid == 0) throw std::runtime_error("cannot start " TAVELUND_APP);

    Run run;
    Window win = 0;
    Clock::time_point mapped{}, lastAnswer{}, lastPing{};
    bool isPainted = false;
    long serial = 0;
    double longest = 0;
    while (Clock::now() - t0 < std::chrono::seconds(60)) {
        const auto now = Clock::now();
        if (win != 0 && now - mapped > kWatch) break;
        while (XPending(dpy)) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            if (ev.type == MapNotify && win == 0 && !ev.xmap.override_redirect &&
                isMainWindow(dpy, ev.xmap.window)) {
                win = ev.xmap.window;
                mapped = lastAnswer = Clock::now();
            } else if (ev.type == ClientMessage && ev.xclient.message_type == protocols &&
                       Atom(ev.xclient.data.l[0]) == ping) {
                const auto at = Clock::now();
                longest = std::max(longest, std::chrono::duration<double>(at - lastAnswer).count());
                lastAnswer = at;
            }
        }
        if (win != 0) {
            if (!isPainted && painted(dpy, win)) {
                isPainted = true;
                run.painted = std::chrono::duration<double>(Clock::now() - t0).count();
            }
            if (Clock::now() - lastPing >= kPingEvery) {
                sendPing(dpy, win, protocols, ping, ++serial);
                lastPing = Clock::now();
            }
        }
        pollfd fd{ConnectionNumber(dpy), POLLIN, 0};
        poll(&fd, 1, 2);
    }
    // A freeze still running when the watch ends counts up to its end.
    if (win != 0)
        longest =
            std::max(longest, std::chrono::duration<double>(Clock::now() - lastAnswer).count());
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    XCloseDisplay(dpy);
    if (win == 0) throw std::runtime_error("the window never mapped");
    if (!isPainted) run.painted = std::chrono::duration<double>(kWatch).count();
    run.frozen = longest;
    return run;
}

// seed stores the healthy profile and, when asked, four silent ones in a fresh HOME.
void seed(const std::string& home, const std::string& healthyKubeconfig,
          const std::vector<std::unique_ptr<SilentServer>>& silent) {
    auto app = core::NewApp(core::Config{home + "/.config/tavelund"});
    if (!app) throw std::runtime_error(app.error().text());
    const base::Context ctx = base::Context::background();
    auto st =
        (*app)->UpsertCluster(ctx, {"lab", "Lab", "kubernetes", healthyKubeconfig, "", "", ""});
    for (size_t i = 0; st && i < silent.size(); ++i) {
        const std::string id = "silent-" + std::to_string(i + 1);
        st = (*app)->UpsertCluster(
            ctx, {id, id, "kubernetes",
                  silentKubeconfig(home + "/" + id + ".kubeconfig", silent[i]->port), "", "", ""});
    }
    if (!st) throw std::runtime_error(st.error().text());
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    if (bench::benchDisplay().empty()) {
        std::fprintf(stderr, "no X server\n");
        return 1;
    }
    auto server = fixtures::KubeApiServer::start();
    if (!server) {
        std::fprintf(stderr, "the test API server did not start\n");
        return 1;
    }
    fixtures::TempDir serverDir;
    const std::string kubeconfig = server->writeKubeconfig(serverDir.file("kubeconfig"));

    struct Series {
        const char* name;
        int silent;
        std::vector<double> painted, frozen;
    } series[] = {{"healthy profile alone", 0, {}, {}}, {"healthy + 4 silent profiles", 4, {}, {}}};
    try {
        for (int r = 0; r < runs; ++r) {
            for (auto& s : series) {  // interleaved: one start of each per round
                std::vector<std::unique_ptr<SilentServer>> silent;
                for (int i = 0; i < s.silent; ++i)
                    silent.push_back(std::make_unique<SilentServer>());
                fixtures::TempDir home;
                seed(home.path(), kubeconfig, silent);
                const Run run = startOnce(home.path());
                s.painted.push_back(run.painted);
                s.frozen.push_back(run.frozen);
                std::printf("round %d, %-28s painted %6.3f s  longest freeze %6.3f s\n", r + 1,
                            s.name, run.painted, run.frozen);
                std::fflush(stdout);
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        bench::stopBenchDisplay();
        return 1;
    }
    std::printf("\nmedian of %d runs:\n", runs);
    for (const auto& s : series)
        std::printf("  %-28s first painted window %6.3f s  longest freeze %6.3f s\n", s.name,
                    median(s.painted), median(s.frozen));
    const double goal = 5.0 + median(series[0].frozen);
    std::printf("goal: longest freeze <= 5 s + the healthy start's own %.3f s = %.3f s: %s\n",
                median(series[0].frozen), goal,
                median(series[1].frozen) <= goal ? "met" : "missed");
    bench::stopBenchDisplay();
    return 0;
}
