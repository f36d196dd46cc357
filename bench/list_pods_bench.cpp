// Listing 10,000 and 50,000 pods with status: ClientGoService::ListResourcesWithStatus against
// `kubectl get pods --no-headers`, on the same test API server and kubeconfig, with the floor
// under both beside them (the bare answer over TLS, read by a plain OpenSSL client and Boost.JSON's
// basic_parser that share no code with ours, keeping only what a row shows), the
// runs interleaved.
//
// The server runs in a process of its own; each measured run is a child process too (ours
// forked, kubectl spawned) so that wall time and peak memory (wait4 ru_maxrss) are per run.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "base/allocator.h"
#include "base/context.h"
#include "fixtures/kube_api_server/kube_api_server.h"
#include "kube/clientgo_service.h"
#include "kubectl_run.h"
#include "machine_load.h"
#include "plain_list_reader.h"
#include "realistic_pod.h"

namespace {

namespace json = boost::json;
using Clock = std::chrono::steady_clock;

struct Size {
    const char* ns;
    int pods;
};
const Size kSizes[] = {{"bench", 10000}, {"bench50k", 50000}};
constexpr int kRuns = 5;

struct Run {
    double seconds = 0;
    double inCallSeconds = 0;  // forked runs: the call itself, without fork and exit
    double cpuSeconds = 0;     // user and system time of the run's process
    long maxRssKiB = 0;
    long items = -1;
    bool ok = false;
};

struct Totals {
    std::vector<Run> runs;
    // sorted is one field of every run, smallest first.
    std::vector<double> sorted(double Run::*field) const {
        std::vector<double> s;
        for (const auto& r : runs) s.push_back(r.*field);
        std::sort(s.begin(), s.end());
        return s;
    }
    double median(double Run::*field) const {
        auto s = sorted(field);
        return s.empty() ? 0 : s[s.size() / 2];
    }
    long peakRssKiB() const {
        long m = 0;
        for (const auto& r : runs) m = std::max(m, r.maxRssKiB);
        return m;
    }
    // print writes the row: median wall time with the fastest and slowest run (a burst of load
    // on the machine shows as a wide spread), median processor time and peak memory.
    void print(const char* name) const {
        auto wall = sorted(&Run::seconds);
        std::printf("  %-7s %8.1f ms (%.0f..%.0f)   cpu %8.1f ms   peak RSS %7.1f MiB", name,
                    median(&Run::seconds) * 1000, wall.front() * 1000, wall.back() * 1000,
                    median(&Run::cpuSeconds) * 1000, peakRssKiB() / 1024.0);
        if (median(&Run::inCallSeconds) > 0)
            std::printf("   (%.1f ms inside the call)", median(&Run::inCallSeconds) * 1000);
        std::printf("\n");
    }
};

Totals g_ours[2], g_limit[2], g_kubectl[2];
std::string g_kubeconfig, g_home;

// seedServer adds each size's namespace and pods.
void seedServer(fixtures::KubeApiServer& server) {
    for (const auto& size : kSizes) {
        bench::seedPods(server, size.ns, size.pods, false);
    }
}

Run runKubectl(const Size& size) {
    const auto k =
        bench::runKubectl(g_home, g_kubeconfig, {"get", "pods", "-n", size.ns, "--no-headers"});
    Run run;
    run.seconds = k.seconds;
    run.maxRssKiB = k.maxRssKiB;
    run.cpuSeconds = k.cpuSeconds;
    run.items = k.lines;
    run.ok = k.ok && k.lines == size.pods;
    return run;
}

// listOurs is the service call: discovery, the list and one status word per pod.
long listOurs(const Size& size) {
    std::string kubeconfig = g_kubeconfig;
    kube::ClientGoService svc(
        [kubeconfig](const base::Context&) -> base::Result<std::vector<kube::ClusterProfile>> {
            return std::vector<kube::ClusterProfile>{{"bench", "bench", kubeconfig}};
        });
    auto r = svc.ListResourcesWithStatus(base::Context::background(), "bench",
                                         std::string("pods:") + size.ns);
    if (!r.ok()) std::fprintf(stderr, "ours: %s\n", r.error().text().c_str());
    return r.ok() ? static_cast<long>(r->names.size()) : -1;
}

// listLimit is the floor under any client: the same answer received over loopback TLS on a
// known path (no discovery) by a reader that shares no code with ours, keeping only name, phase,
// node, QoS class and restarts.
long listLimit(const Size& size) {
    return bench::readPodList(g_kubeconfig, size.ns);
}

// runForked runs list in a child of its own, so that its peak memory is its own.
Run runForked(const Size& size, long (*list)(const Size&)) {
    Run run;
    int out[2];
    if (::pipe(out) != 0) return run;
    auto start = Clock::now();
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(out[0]);
        auto callStart = Clock::now();
        long n = list(size);
        double inCall = std::chrono::duration<double>(Clock::now() - callStart).count();
        (void)!::write(out[1], &n, sizeof n);
        (void)!::write(out[1], &inCall, sizeof inCall);
        ::_exit(n >= 0 ? 0 : 1);
    }
    ::close(out[1]);
    long n = -1;
    if (::read(out[0], &n, sizeof n) != sizeof n) n = -1;
    if (::read(out[0], &run.inCallSeconds, sizeof run.inCallSeconds) != sizeof run.inCallSeconds)
        run.inCallSeconds = 0;
    ::close(out[0]);
    int status = 0;
    rusage ru{};
    ::wait4(pid, &status, 0, &ru);
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.maxRssKiB = ru.ru_maxrss;
    run.cpuSeconds = bench::cpuSeconds(ru);
    run.items = n;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && n == size.pods;
    return run;
}

Run runOurs(const Size& size) {
    return runForked(size, listOurs);
}
Run runLimit(const Size& size) {
    return runForked(size, listLimit);
}

}  // namespace

int main() {
    // As the program does first: the benchmark measures the allocator the user has.
    base::fixLargeBlockThreshold();
    auto server = bench::ServerBesideKubectl::start(seedServer);
    if (!server) return bench::exitStatusWithoutServer();
    g_kubeconfig = server->kubeconfig();
    g_home = server->home();
    // kubectl's first run fills its discovery cache; the timed runs use it, as at a desk.
    runKubectl(kSizes[0]);
    bench::printLoad("at the start");

    // Interleaved, so that a change in the machine's load meets every program alike.
    for (int i = 0; i < 2; ++i) {
        for (int r = 0; r < kRuns; ++r) {
            using Measure = Run (*)(const Size&);
            const std::pair<Measure, Totals*> all[] = {
                {runOurs, &g_ours[i]}, {runLimit, &g_limit[i]}, {runKubectl, &g_kubectl[i]}};
            // Each round starts with the next program, so none always follows the same one.
            for (int m = 0; m < 3; ++m) {
                auto [measure, into] = all[(r + m) % 3];
                Run run = measure(kSizes[i]);
                if (!run.ok) {
                    std::fprintf(stderr, "run failed, items %ld\n", run.items);
                    return 1;
                }
                into->runs.push_back(run);
            }
        }
        const Totals& o = g_ours[i];
        const Totals& k = g_kubectl[i];
        std::printf("\nlist %d pods with status (median of %d interleaved runs each)\n",
                    kSizes[i].pods, kRuns);
        o.print("ours");
        g_limit[i].print("limit");
        k.print("kubectl");
        const double ours = o.median(&Run::seconds), theirs = k.median(&Run::seconds);
        if (theirs > 0 && ours > 0)
            std::printf("  ratio ours/kubectl: time %.2f, cpu %.2f, memory %.2f\n", ours / theirs,
                        o.median(&Run::cpuSeconds) / k.median(&Run::cpuSeconds),
                        static_cast<double>(o.peakRssKiB()) / static_cast<double>(k.peakRssKiB()));
        const double limitCpu = g_limit[i].median(&Run::cpuSeconds);
        const double limitWall = g_limit[i].median(&Run::seconds);
        if (limitCpu > 0 && limitWall > 0)
            std::printf("  ratio ours/limit: time %.2f, cpu %.2f\n", ours / limitWall,
                        o.median(&Run::cpuSeconds) / limitCpu);
    }
    bench::printLoad("at the end");
    return 0;
}
