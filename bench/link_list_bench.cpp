// Listing pods over an emulated link: ClientGoService::ListResourcesWithStatus beside
// `kubectl get pods --no-headers` on the same test API server, through the delay proxy on
// loopback, at 100 Mbit/s and at 20 Mbit/s with a 30 ms round trip; 1,000, 10,000 and 50,000
// pods with the values a real cluster varies (the 10,000-pod list's gzip ratio at level 1 is
// printed). Runs interleaved, median of 5, the machine's load printed, the bytes each side
// received per call (as the proxy delivered them) and each side's peak memory (the maximum
// resident set of ours, a child that does only the list, and of kubectl; both start from this
// process's, printed before the runs).
//
//   link_list_bench [largest-size]     (default 50000: every size up to it)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <zlib.h>

#include "base/allocator.h"
#include "base/context.h"
#include "emulated_link.h"
#include "fixtures/delay_proxy/delay_proxy.h"
#include "fixtures/kube_api_server/kube_api_server.h"
#include "kube/clientgo_service.h"
#include "kubectl_run.h"
#include "machine_load.h"
#include "realistic_pod.h"
#include "stats.h"

namespace {

namespace json = boost::json;
using Clock = std::chrono::steady_clock;

struct Size {
    const char* ns;
    int pods;
};
const Size kSizes[] = {{"bench1k", 1000}, {"bench10k", 10000}, {"bench50k", 50000}};

const bench::LinkShape kLinks[] = {bench::kLoopback, bench::kFastLan, bench::kRemote};
constexpr int kRuns = 5;
int g_largest = 50000;

struct Run {
    double seconds = 0;
    double cpuSeconds = 0;
    std::uint64_t bytes = 0;
    long maxRssKiB = 0;
    bool ok = false;
};

using bench::median;

void seedServer(fixtures::KubeApiServer& server) {
    for (const auto& size : kSizes) {
        if (size.pods > g_largest) continue;
        bench::seedPods(server, size.ns, size.pods, false);
    }
}

// gzipRatio is how much a list of the first n pods of ns shrinks at gzip level 1, as the server
// sends it (in name order).
double gzipRatio(const char* ns, int n) {
    std::vector<json::object> pods;
    for (int i = 0; i < n; ++i) pods.push_back(bench::realisticPod(ns, i));
    std::sort(pods.begin(), pods.end(), [](const json::object& a, const json::object& b) {
        return a.at("metadata").at("name").as_string() < b.at("metadata").at("name").as_string();
    });
    json::array items;
    for (auto& p : pods) items.push_back(std::move(p));
    const std::string body = json::serialize(json::object{
        {"kind", "PodList"}, {"apiVersion", "v1"}, {"metadata", json::object{}}, {"items", items}});
    uLongf size = compressBound(body.size());
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                  reinterpret_cast<const Bytef*>(body.data()), body.size(), 1) != Z_OK)
        return 0;
    return double(body.size()) / double(size);
}

// inChild returns what f returns, run in a child process of its own.
double inChild(const std::function<double()>& f) {
    int out[2];
    if (::pipe(out) != 0) return 0;
    const pid_t pid = ::fork();
    if (pid == 0) {
        const double v = f();
        (void)!::write(out[1], &v, sizeof v);
        ::_exit(0);
    }
    ::close(out[1]);
    double v = 0;
    if (::read(out[0], &v, sizeof v) != sizeof v) v = 0;
    ::close(out[0]);
    ::waitpid(pid, nullptr, 0);
    return v;
}

// runOurs lists in a child of its own, so its processor time is its own (the proxy runs here).
Run runOurs(const std::string& kubeconfig, const Size& size) {
    Run run;
    auto start = Clock::now();
    pid_t pid = ::fork();
    if (pid == 0) {
        kube::ClientGoService svc(
            [kubeconfig](const base::Context&) -> base::Result<std::vector<kube::ClusterProfile>> {
                return std::vector<kube::ClusterProfile>{{"bench", "bench", kubeconfig}};
            });
        auto r = svc.ListResourcesWithStatus(base::Context::background(), "bench",
                                             std::string("pods:") + size.ns);
        if (!r.ok()) std::fprintf(stderr, "ours: %s\n", r.error().text().c_str());
        ::_exit(r.ok() && static_cast<int>(r->names.size()) == size.pods ? 0 : 1);
    }
    int status = 0;
    rusage ru{};
    ::wait4(pid, &status, 0, &ru);
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.cpuSeconds = bench::cpuSeconds(ru);
    run.maxRssKiB = ru.ru_maxrss;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

Run runKubectl(const std::string& home, const std::string& kubeconfig, const Size& size) {
    auto k = bench::runKubectl(home, kubeconfig, {"get", "pods", "-n", size.ns, "--no-headers"});
    return Run{k.seconds, k.cpuSeconds, 0, k.maxRssKiB, k.ok && k.lines == size.pods};
}

}  // namespace

int main(int argc, char** argv) {
    // As the program does first: the benchmark measures the allocator the user has.
    base::fixLargeBlockThreshold();
    const int largest = g_largest = argc > 1 ? std::atoi(argv[1]) : 50000;
    auto server = bench::ServerBesideKubectl::start(seedServer);
    if (!server) return bench::exitStatusWithoutServer();
    const int serverPort = bench::serverPort(server->kubeconfig());
    // The ratio is worked out in a child, so this process stays small: kubectl's peak memory
    // counts that of the process that spawned it.
    std::printf("a list of 10,000 pods gzips %.1fx at level 1\n",
                inChild([] { return gzipRatio("bench10k", 10000); }));
    {
        rusage self{};
        ::getrusage(RUSAGE_SELF, &self);
        std::printf("this process (the proxy, forking ours) peaks at %.1f MB before the runs\n",
                    self.ru_maxrss / 1024.0);
    }
    bench::printLoad("before");
    for (const auto& link : kLinks) {
        auto proxy = fixtures::DelayProxy::start(serverPort, link.oneWay, link.bitsPerSecond);
        if (!proxy) return 1;
        const std::string kubeconfig =
            bench::kubeconfigThrough(server->kubeconfig(), proxy->port(), "link");
        // kubectl's first run fills its discovery cache; the timed runs use it, as at a desk.
        bench::runKubectl(server->home(), kubeconfig, {"get", "pods", "-n", kSizes[0].ns});
        for (const auto& size : kSizes) {
            if (size.pods > largest) continue;
            std::vector<Run> ours, theirs;
            for (int r = 0; r < kRuns; ++r) {
                // Each round starts with the other program, so none always follows the same one.
                for (int m = 0; m < 2; ++m) {
                    const bool mine = (r + m) % 2 == 0;
                    const std::uint64_t before = proxy->bytesToClient();
                    Run run = mine ? runOurs(kubeconfig, size)
                                   : runKubectl(server->home(), kubeconfig, size);
                    run.bytes = proxy->bytesToClient() - before;
                    if (!run.ok) {
                        std::fprintf(stderr, "%s failed on %s with %d pods\n",
                                     mine ? "ours" : "kubectl", link.name, size.pods);
                        return 1;
                    }
                    (mine ? ours : theirs).push_back(run);
                }
            }
            auto med = [](const std::vector<Run>& runs, double Run::*f) {
                std::vector<double> v;
                for (const auto& r : runs) v.push_back(r.*f);
                return median(v);
            };
            const double ow = med(ours, &Run::seconds), tw = med(theirs, &Run::seconds);
            const double oc = med(ours, &Run::cpuSeconds), tc = med(theirs, &Run::cpuSeconds);
            auto rss = [](const std::vector<Run>& runs) {
                std::vector<double> v;
                for (const auto& r : runs) v.push_back(double(r.maxRssKiB) / 1024.0);
                return median(v);
            };
            const double om = rss(ours), tm = rss(theirs);
            std::printf(
                "%-17s %6d pods  ours %8.1f ms cpu %7.1f ms %8.2f MB rss %6.1f MB | kubectl "
                "%8.1f ms cpu %7.1f ms %8.2f MB rss %6.1f MB | wall %.2f cpu %.2f rss %.2f | "
                "load %s\n",
                link.name, size.pods, ow * 1000, oc * 1000, ours.back().bytes / 1e6, om, tw * 1000,
                tc * 1000, theirs.back().bytes / 1e6, tm, tw > 0 ? ow / tw : 0,
                tc > 0 ? oc / tc : 0, tm > 0 ? om / tm : 0, bench::loadAverage().c_str());
            std::fflush(stdout);
        }
    }
    return 0;
}
