// Benchmark of a start with profiles whose servers never answer: the real binary with one
// healthy profile (the test API server) and four whose servers accept connections and stay
// silent, beside a start with the healthy profile alone; four silent profiles alone and twenty
// profiles of which five are silent, beside a start with none; interleaved in one run. For each
// start it measures the time to the first painted window and the longest stretch after it in
// which the event loop answered no _NET_WM_PING (a frozen window), and prints the medians and
// the machine's load.
#include <arpa/inet.h>
#include <netinet/in.h>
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

// How long each start is watched after its window maps: past the dashboard's 5 s limit.
constexpr auto kWatch = std::chrono::seconds(9);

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

// startOnce starts the binary on HOME (already seeded) and watches its window.
Run startOnce(const std::string& home) {
    const std::string& display = bench::benchDisplay();
    bench::WindowWatch watch(display);
    const std::vector<std::string> env = {"HOME=" + home, "DISPLAY=" + display,
                                          "QT_QPA_PLATFORM=xcb", "PATH=/usr/bin:/bin"};
    const auto t0 = Clock::now();
    const pid_t pid = bench::spawnProgram(TAVELUND_APP, {}, env);
    if (pid == 0) throw std::runtime_error("cannot start " TAVELUND_APP);
    while (Clock::now() - t0 < std::chrono::seconds(60) &&
           !(watch.mapped && Clock::now() - *watch.mapped > kWatch))
        watch.poll(2);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    if (!watch.mapped) throw std::runtime_error("the window never mapped");
    Run run;
    run.painted =
        std::chrono::duration<double>(watch.painted ? *watch.painted - t0 : kWatch).count();
    // From the first paint on: what the user sees frozen. A freeze still running when the
    // watch ends counts up to its end.
    run.frozen = bench::longestGap(watch.answers, watch.painted ? *watch.painted : *watch.mapped,
                                   Clock::now());
    return run;
}

// seed stores the healthy profiles (all on the test API server) and the silent ones in a fresh
// HOME.
void seed(const std::string& home, const std::string& healthyKubeconfig, int healthy,
          const std::vector<std::unique_ptr<SilentServer>>& silent) {
    auto app = core::NewApp(core::Config{home + "/.config/tavelund"});
    if (!app) throw std::runtime_error(app.error().text());
    const base::Context ctx = base::Context::background();
    base::Status st = base::ok();
    for (int i = 0; st && i < healthy; ++i) {
        const std::string id = i == 0 ? "lab" : "lab-" + std::to_string(i + 1);
        st = (*app)->UpsertCluster(ctx, {id, id, "kubernetes", healthyKubeconfig, "", "", ""});
    }
    for (size_t i = 0; st && i < silent.size(); ++i) {
        const std::string id = "silent-" + std::to_string(i + 1);
        st = (*app)->UpsertCluster(
            ctx, {id, id, "kubernetes",
                  silentKubeconfig(home + "/" + id + ".kubeconfig", silent[i]->port), "", "", ""});
    }
    if (!st) throw std::runtime_error(st.error().text());
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3)
        std::printf("load average at the start %.2f %.2f %.2f on %ld CPUs\n", load[0], load[1],
                    load[2], sysconf(_SC_NPROCESSORS_ONLN));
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
        int healthy;
        int silent;
        std::vector<double> painted, frozen;
    } series[] = {{"healthy profile alone", 1, 0, {}, {}},
                  {"healthy + 4 silent profiles", 1, 4, {}, {}},
                  {"no profile", 0, 0, {}, {}},
                  {"4 silent profiles", 0, 4, {}, {}},
                  {"20 profiles, 5 silent", 15, 5, {}, {}}};
    try {
        for (int r = 0; r < runs; ++r) {
            for (auto& s : series) {  // interleaved: one start of each per round
                std::vector<std::unique_ptr<SilentServer>> silent;
                for (int i = 0; i < s.silent; ++i)
                    silent.push_back(std::make_unique<SilentServer>());
                fixtures::TempDir home;
                seed(home.path(), kubeconfig, s.healthy, silent);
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
    if (getloadavg(load, 3) == 3)
        std::printf("\nload average at the end %.2f %.2f %.2f on %ld CPUs\n", load[0], load[1],
                    load[2], sysconf(_SC_NPROCESSORS_ONLN));
    std::printf("\nmedian of %d runs:\n", runs);
    for (const auto& s : series)
        std::printf("  %-28s first painted window %6.3f s  longest freeze %6.3f s\n", s.name,
                    bench::median(s.painted), bench::median(s.frozen));
    for (int i : {1, 4})
        std::printf("goal: %s: longest freeze after the first paint <= 0.100 s: %s\n",
                    series[i].name, bench::median(series[i].frozen) <= 0.1 ? "met" : "missed");
    std::printf("goal: 20 profiles, 5 silent, paint within 1.2x the start with none (%.3f s): %s\n",
                1.2 * bench::median(series[2].painted),
                bench::median(series[4].painted) <= 1.2 * bench::median(series[2].painted)
                    ? "met"
                    : "missed");
    std::printf("goal: 4 silent profiles paint within 2x the start with none (%.3f s): %s\n",
                2 * bench::median(series[2].painted),
                bench::median(series[3].painted) <= 2 * bench::median(series[2].painted)
                    ? "met"
                    : "missed");
    bench::stopBenchDisplay();
    return 0;
}
