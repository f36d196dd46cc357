// Benchmark of first shows and watches on a server that completes TLS and never answers: the
// real binary with one profile, on that silent server or on the healthy test API server, in
// turns, default limits. drive_window.py (run inside the accessibility bus session that
// run_unanswered_server_bench.sh sets up) makes the profile active, shows the Cluster view or
// Workloads and presses its Watch. Measured from outside through _NET_WM_PING answers: the
// longest frozen stretch of the view's first show, and over 120 s of Watch the longest stretch
// and the share of the time the window answered; medians over the rounds.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/app.h"
#include "fixtures/kube_api_server/kube_api_server.h"
#include "fixtures/tempdir.h"
#include "stats.h"
#include "window_watch.h"
#include "x_display.h"

namespace {

using bench::Clock;
using namespace std::chrono_literals;

constexpr auto kWatchFor = 120s;
constexpr auto kSettle = 5s;    // watched after the driver is done, without a Watch
constexpr auto kGiveUp = 600s;  // a start that takes longer is a failure of the bench

// Marks are the driver's steps ("show", "watch", "done") at the times it printed.
using Marks = std::map<std::string, Clock::time_point>;

// Driver runs drive_window.py with its output on a pipe and reads its marks as they come.
class Driver {
  public:
    Driver(pid_t app, int row, bool watch) {
        std::vector<std::string> args = {"/usr/bin/python3", DRIVE_WINDOW_PY, std::to_string(app),
                                         std::to_string(row)};
        if (watch) args.push_back("watch");
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int fds[2];
        if (::pipe(fds) != 0) throw std::runtime_error("pipe");
        // Only async-signal-safe calls between fork and exec: the test servers run threads.
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(fds[1], 1);
            ::close(fds[0]);
            ::close(fds[1]);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(fds[1]);
        m_fd = fds[0];
        ::fcntl(m_fd, F_SETFL, O_NONBLOCK);
    }
    ~Driver() {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        ::close(m_fd);
    }
    // read takes the marks printed so far; the driver's clock is this process's steady clock.
    void read(Marks& marks) {
        char buf[512];
        for (ssize_t n; (n = ::read(m_fd, buf, sizeof buf)) > 0;) m_text.append(buf, size_t(n));
        for (size_t nl; (nl = m_text.find('\n')) != std::string::npos; m_text.erase(0, nl + 1)) {
            std::istringstream line(m_text.substr(0, nl));
            std::string step;
            double at = 0;
            if (line >> step >> at)
                marks[step] = Clock::time_point(
                    std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(at)));
        }
    }
    bool exited() { return ::waitpid(m_pid, &m_status, WNOHANG) == m_pid; }

  private:
    pid_t m_pid = 0;
    int m_fd = -1;
    int m_status = 0;
    std::string m_text;
};

struct Run {
    double show = 0;   // longest freeze of the view's first show, seconds
    double watch = 0;  // longest freeze over the watched 120 s
    double share = 1;  // share of the 120 s in which the window answered
};

// runOnce starts the binary on HOME and lets the driver show the sidebar row (and watch).
Run runOnce(const std::string& home, int row, bool watch) {
    const std::string& display = bench::benchDisplay();
    bench::WindowWatch window(display);
    std::vector<std::string> env = {"HOME=" + home, "DISPLAY=" + display, "QT_QPA_PLATFORM=xcb",
                                    "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1", "PATH=/usr/bin:/bin"};
    bench::keepSessionBus(env);
    const auto t0 = Clock::now();
    const pid_t pid = bench::spawnProgram(TAVELUND_APP, {}, env);
    if (pid == 0) throw std::runtime_error("cannot start " TAVELUND_APP);
    std::unique_ptr<Driver> driver;
    Marks marks;
    Clock::time_point end = t0 + kGiveUp;
    while (Clock::now() < end) {
        window.poll(5);
        if (!driver && window.painted) driver = std::make_unique<Driver>(pid, row, watch);
        if (!driver) continue;
        driver->read(marks);
        if (watch && marks.count("watch")) end = std::min(end, marks["watch"] + kWatchFor);
        if (!watch && marks.count("done")) end = std::min(end, marks["done"] + kSettle);
        if (!marks.count("done") && driver->exited()) {
            driver->read(marks);
            if (!marks.count("done")) break;
        }
    }
    const auto stopped = Clock::now();
    driver.reset();
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    if (!marks.count("show") || !marks.count(watch ? "watch" : "done"))
        throw std::runtime_error("the driver did not get through (see its output above)");
    Run run;
    const auto showEnd = watch ? marks["watch"] : std::min(stopped, marks["done"] + kSettle);
    run.show = bench::longestGap(window.answers, marks["show"], showEnd);
    if (watch) {
        const auto to = std::min(stopped, marks["watch"] + kWatchFor);
        run.watch = bench::longestGap(window.answers, marks["watch"], to);
        run.share = bench::answeringShare(window.answers, marks["watch"], to);
    }
    return run;
}

void seed(const std::string& home, const std::string& kubeconfig) {
    auto app = core::NewApp(core::Config{home + "/.config/tavelund"});
    if (!app) throw std::runtime_error(app.error().text());
    auto st = (*app)->UpsertCluster(base::Context::background(),
                                    {"lab", "Lab", "kubernetes", kubeconfig, "", "", ""});
    if (!st) throw std::runtime_error(st.error().text());
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
        std::fprintf(stderr, "run me through bench/run_unanswered_server_bench.sh\n");
        return 1;
    }
    if (bench::benchDisplay().empty()) {
        std::fprintf(stderr, "no X server\n");
        return 1;
    }
    auto healthy = fixtures::KubeApiServer::start();
    auto silent = fixtures::KubeApiServer::start();
    if (!healthy || !silent) {
        std::fprintf(stderr, "the test API servers did not start\n");
        return 1;
    }
    // It completes TLS and reads each request, then says nothing.
    fixtures::Fault silence;
    silence.delay = std::chrono::hours(24);
    silence.times = -1;
    silent->injectFault("/", silence);
    fixtures::TempDir serverDir;
    const std::string kubeconfigs[] = {healthy->writeKubeconfig(serverDir.file("healthy")),
                                       silent->writeKubeconfig(serverDir.file("silent"))};
    const char* serverNames[] = {"healthy", "silent"};
    struct Series {
        const char* view;
        int row;  // the sidebar row
        bool watch;
        std::vector<double> show[2], watchFreeze[2], share[2];
    } series[] = {{"Cluster view + Watch", 3, true, {}, {}, {}},
                  {"Workloads + Watch", 1, true, {}, {}, {}}};
    try {
        for (int r = 0; r < runs; ++r) {
            for (auto& s : series) {
                for (int k = 0; k < 2; ++k) {  // interleaved: healthy, then silent
                    fixtures::TempDir home;
                    seed(home.path(), kubeconfigs[k]);
                    const Run run = runOnce(home.path(), s.row, s.watch);
                    s.show[k].push_back(run.show);
                    s.watchFreeze[k].push_back(run.watch);
                    s.share[k].push_back(run.share);
                    std::printf(
                        "round %d, %-22s %-8s first show: longest freeze %7.3f s;  "
                        "watch: longest freeze %7.3f s, answering %5.1f %%\n",
                        r + 1, s.view, serverNames[k], run.show, run.watch, 100 * run.share);
                    std::fflush(stdout);
                }
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        bench::stopBenchDisplay();
        return 1;
    }
    std::printf("\nmedian of %d runs:\n", runs);
    bool met = true;
    for (const auto& s : series) {
        for (int k = 0; k < 2; ++k) {
            const double show = bench::median(s.show[k]), watch = bench::median(s.watchFreeze[k]),
                         share = bench::median(s.share[k]);
            std::printf(
                "  %-22s %-8s first show %7.3f s  watch: longest %7.3f s, answering "
                "%5.1f %%\n",
                s.view, serverNames[k], show, watch, 100 * share);
            if (k == 1) met = met && show <= 31 && watch <= 31 && share >= 0.7;
        }
    }
    std::printf(
        "goals on the silent server (first show <= 31 s, watch: no freeze > 31 s and "
        "answering >= 70 %%): %s\n",
        met ? "met" : "missed");
    bench::stopBenchDisplay();
    return 0;
}
