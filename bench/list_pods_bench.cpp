// Listing 10,000 and 50,000 pods with status: ClientGoService::ListResourcesWithStatus against
// `kubectl get pods --no-headers`, on the same test API server and kubeconfig, the two runs
// interleaved.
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

#include "base/context.h"
#include "fixtures/kube_api_server/kube_api_server.h"
#include "fixtures/tempdir.h"
#include "kube/clientgo_service.h"
#include "kubectl_run.h"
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
using bench::kKubectl;

struct Run {
    double seconds = 0;
    double inCallSeconds = 0;  // ours only: the call itself, without fork and exit
    long maxRssKiB = 0;
    long items = -1;
    bool ok = false;
};

struct Totals {
    std::vector<Run> runs;
    double medianSeconds(bool inCall = false) const {
        std::vector<double> s;
        for (const auto& r : runs) s.push_back(inCall ? r.inCallSeconds : r.seconds);
        std::sort(s.begin(), s.end());
        return s.empty() ? 0 : s[s.size() / 2];
    }
    long peakRssKiB() const {
        long m = 0;
        for (const auto& r : runs) m = std::max(m, r.maxRssKiB);
        return m;
    }
};

Totals g_ours[2], g_kubectl[2];
std::string g_kubeconfig, g_home;

// seedServer adds each size's namespace and pods.
void seedServer(fixtures::KubeApiServer& server) {
    for (const auto& size : kSizes) {
        server.addObject(json::object{{"apiVersion", "v1"},
                                      {"kind", "Namespace"},
                                      {"metadata", json::object{{"name", size.ns}}},
                                      {"status", json::object{{"phase", "Active"}}}});
        for (int i = 0; i < size.pods; ++i) server.addObject(bench::realisticPod(size.ns, i));
    }
}

Run runKubectl(const Size& size) {
    const auto k =
        bench::runKubectl(g_home, g_kubeconfig, {"get", "pods", "-n", size.ns, "--no-headers"});
    Run run;
    run.seconds = k.seconds;
    run.maxRssKiB = k.maxRssKiB;
    run.items = k.lines;
    run.ok = k.ok && k.lines == size.pods;
    return run;
}

Run runOurs(const Size& size) {
    Run run;
    int out[2];
    if (::pipe(out) != 0) return run;
    auto start = Clock::now();
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(out[0]);
        std::string kubeconfig = g_kubeconfig;
        kube::ClientGoService svc(
            [kubeconfig](const base::Context&) -> base::Result<std::vector<kube::ClusterProfile>> {
                return std::vector<kube::ClusterProfile>{{"bench", "bench", kubeconfig}};
            });
        auto callStart = Clock::now();
        auto r = svc.ListResourcesWithStatus(base::Context::background(), "bench",
                                             std::string("pods:") + size.ns);
        double inCall = std::chrono::duration<double>(Clock::now() - callStart).count();
        long n = r.ok() ? static_cast<long>(r->names.size()) : -1;
        if (!r.ok()) std::fprintf(stderr, "ours: %s\n", r.error().text().c_str());
        (void)!::write(out[1], &n, sizeof n);
        (void)!::write(out[1], &inCall, sizeof inCall);
        ::_exit(r.ok() ? 0 : 1);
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
    run.items = n;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && n == size.pods;
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    if (::access(kKubectl, X_OK) != 0) {
        std::fprintf(stderr, "kubectl is not installed; nothing to compare\n");
        return 0;
    }
    fixtures::TempDir dir;
    int stopFd = bench::startServerProcess(dir.path(), seedServer);
    if (stopFd < 0) {
        std::fprintf(stderr, "could not start the test API server\n");
        return 1;
    }
    g_kubeconfig = dir.file("kubeconfig");
    g_home = dir.path();
    // kubectl's first run fills its discovery cache; the timed runs use it, as at a desk.
    runKubectl(kSizes[0]);

    // Interleaved, so that a change in the machine's load meets both programs alike.
    for (int i = 0; i < 2; ++i) {
        for (int r = 0; r < kRuns; ++r) {
            using Measure = Run (*)(const Size&);
            const std::pair<Measure, Totals*> both[] = {{runOurs, &g_ours[i]},
                                                        {runKubectl, &g_kubectl[i]}};
            for (auto [measure, into] : both) {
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
        double ours = o.medianSeconds(), theirs = k.medianSeconds();
        std::printf("\nlist %d pods with status (median of %d interleaved runs each)\n",
                    kSizes[i].pods, kRuns);
        std::printf("  ours    %8.1f ms   peak RSS %7.1f MiB   (%.1f ms inside the call)\n",
                    ours * 1000, o.peakRssKiB() / 1024.0, o.medianSeconds(true) * 1000);
        std::printf("  kubectl %8.1f ms   peak RSS %7.1f MiB\n", theirs * 1000,
                    k.peakRssKiB() / 1024.0);
        if (theirs > 0 && ours > 0)
            std::printf("  ratio ours/kubectl: time %.2f, memory %.2f\n", ours / theirs,
                        static_cast<double>(o.peakRssKiB()) / static_cast<double>(k.peakRssKiB()));
    }
    ::close(stopFd);
    int status = 0;
    ::wait(&status);
    return 0;
}
