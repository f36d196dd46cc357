// The cluster health summary (nodes, pods, claims and warning events of the whole cluster) on a
// cluster of 10,000 pods, 40 nodes and 2,000 events, as the dashboard probes it through App
// (KubeClusterHealthSummariesFor, each probe within App::HealthProbeLimit), against
// `kubectl get nodes/pods/pvc/events -A` (what the summary reads) on the same test API server,
// through the delay proxy on loopback and at 20 Mbit/s with a 30 ms round trip. Interleaved,
// median of 5, the machine's load printed, and the bytes each side received.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "base/allocator.h"
#include "base/context.h"
#include "bench_app.h"
#include "core/app.h"
#include "emulated_link.h"
#include "fixtures/delay_proxy/delay_proxy.h"
#include "fixtures/kube_api_server/kube_api_server.h"
#include "kubectl_run.h"
#include "machine_load.h"
#include "realistic_pod.h"
#include "stats.h"

namespace {

namespace json = boost::json;
using Clock = std::chrono::steady_clock;

// Compares one health summary call with four kubectl reads of the same seeded cluster. For each
// link, main starts a delay proxy and gives both sides a kubeconfig that points at it, so they
// share the same delay and rate and the proxy can count their bytes. Each round times the summary
// first, then the kubectl reads one after another, and the medians are printed per link. A failed
// or miscounted run ends the benchmark with status 1.
constexpr int kPods = 10000;
constexpr int kNodes = 40;
constexpr int kEvents = 2000;
constexpr int kRuns = 5;
// Each entry is one kubectl call; a round's kubectl time is the sum of the four.
const char* const kReads[] = {"nodes", "pods", "pvc", "events"};

// Even indexes give warnings, so 2,000 events hold 1,000 Warning and 1,000 Normal ones. The
// namespace must be the one seedServer creates.
json::object event(int i) {
    const bool warning = i % 2 == 0;
    const std::string pod = bench::realisticPodName(i);
    return {{"apiVersion", "v1"},
            {"kind", "Event"},
            {"metadata", {{"name", pod + ".17a"}, {"namespace", "health"}}},
            {"involvedObject", {{"kind", "Pod"}, {"name", pod}, {"namespace", "health"}}},
            {"reason", warning ? "BackOff" : "Pulled"},
            {"message", warning ? "Back-off restarting failed container" : "Image pulled"},
            {"type", warning ? "Warning" : "Normal"},
            {"count", 3},
            {"firstTimestamp", "2024-05-01T10:00:00Z"},
            {"lastTimestamp", "2024-05-01T10:05:00Z"},
            {"source", {{"component", "kubelet"}, {"host", "node-1"}}}};
}

// A node that reports Ready. It has no namespace, since nodes belong to the whole cluster.
json::object node(int i) {
    return {{"apiVersion", "v1"},
            {"kind", "Node"},
            {"metadata", {{"name", "node-" + std::to_string(i)}}},
            {"status",
             {{"conditions", json::array{{{"type", "Ready"}, {"status", "True"}}}},
              {"capacity", {{"cpu", "8"}, {"memory", "32Gi"}, {"pods", "110"}}}}}};
}

// Fills the server with the namespace, nodes, pods and events. No claims are added, so the pvc
// read costs kubectl a request but brings back no seeded objects.
void seedServer(fixtures::KubeApiServer& server) {
    server.addObject({{"apiVersion", "v1"},
                      {"kind", "Namespace"},
                      {"metadata", {{"name", "health"}}},
                      {"status", {{"phase", "Active"}}}});
    for (int i = 0; i < kNodes; ++i) server.addObject(node(i));
    for (int i = 0; i < kPods; ++i) server.addObject(bench::realisticPod("health", i));
    for (int i = 0; i < kEvents; ++i) server.addObject(event(i));
}

using bench::median;

}  // namespace

int main() {
    // As the program does first: the benchmark measures the allocator the user has.
    base::fixLargeBlockThreshold();
    auto server = bench::ServerBesideKubectl::start(seedServer);
    if (!server) return bench::exitStatusWithoutServer();
    bench::printLoad("before");
    std::printf(
        "health summary at %d pods, %d nodes, %d events, through App's probe; median of %d "
        "interleaved runs each\n",
        kPods, kNodes, kEvents, kRuns);
    // Loopback goes through a proxy too, so both links take the same path and have their bytes
    // counted. The remote link delays 15 ms each way, which makes the 30 ms round trip.
    for (const auto& link : {bench::kLoopback, bench::kRemote}) {
        auto proxy = fixtures::DelayProxy::start(bench::serverPort(server->kubeconfig()),
                                                 link.oneWay, link.bitsPerSecond);
        if (!proxy) return 1;
        const std::string kubeconfig =
            bench::kubeconfigThrough(server->kubeconfig(), proxy->port(), "health");
        // The proxy's port in the directory name keeps the app configuration of one link apart
        // from that of the other.
        auto app = bench::benchApp(server->home() + "/config-" + std::to_string(proxy->port()),
                                   kubeconfig);
        if (!app) return 1;
        // Only the loopback link has no rate limit, so this line is printed once.
        if (link.bitsPerSecond == 0)
            std::printf("  probe limit %lld ms\n",
                        static_cast<long long>(app->HealthProbeLimit.count()));
        auto kubectl = [&](const char* what) {
            return bench::runKubectl(server->home(), kubeconfig,
                                     {"get", what, "-A", "--no-headers"});
        };
        kubectl("pods");  // fills kubectl's discovery cache, as at a desk

        std::vector<double> ours, theirs;
        std::uint64_t ourBytes = 0, theirBytes = 0;
        for (int r = 0; r < kRuns; ++r) {
            // The proxy's counter keeps running, so each side's bytes are the difference between
            // two readings.
            std::uint64_t before = proxy->bytesToClient();
            auto start = Clock::now();
            auto s = app->KubeClusterHealthSummariesFor(base::Context::background(), {"bench"});
            ours.push_back(std::chrono::duration<double>(Clock::now() - start).count());
            // Assigned, not added up: the bytes printed at the end are those of the last round,
            // while the times are medians of all rounds.
            ourBytes = proxy->bytesToClient() - before;
            // One cluster was asked for, so exactly one result must come back, and it must count
            // all 10,000 pods. Otherwise a partial summary could pass for a fast one.
            if (s.size() != 1 || !s[0].ok() || s[0]->PodsTotal != kPods) {
                // The error text exists only when the single result is an error; a wrong number of
                // results or of pods is reported as miscounted.
                std::fprintf(
                    stderr, "ours failed: %s\n",
                    s.size() == 1 && !s[0].ok() ? s[0].error().text().c_str() : "miscounted");
                return 1;
            }
            before = proxy->bytesToClient();
            double secs = 0;
            for (const char* what : kReads) {
                auto k = kubectl(what);
                if (!k.ok) {
                    std::fprintf(stderr, "kubectl get %s failed\n", what);
                    return 1;
                }
                // Adds the time each kubectl run reports, so the work of this loop between runs is
                // left out.
                secs += k.seconds;
            }
            theirs.push_back(secs);
            theirBytes = proxy->bytesToClient() - before;
        }
        // The ratio is ours over kubectl's, so below 1 means the summary was faster: 500 ms
        // against 2,000 ms gives 0.25. A kubectl median of zero prints 0 instead of dividing by
        // it.
        const double o = median(ours), k = median(theirs);
        std::printf(
            "  %-17s ours %8.1f ms %7.2f MB | kubectl get nodes,pods,pvc,events -A %8.1f ms "
            "%7.2f MB | ratio %.2f | load %s\n",
            link.name, o * 1000, ourBytes / 1e6, k * 1000, theirBytes / 1e6, k > 0 ? o / k : 0,
            bench::loadAverage().c_str());
        // Shows a link's result as soon as it is done, even when the output goes to a pipe or
        // file.
        std::fflush(stdout);
    }
    return 0;
}
