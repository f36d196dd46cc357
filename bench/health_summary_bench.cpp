// The start's cluster health summary (nodes, pods, claims and warning events of the whole
// cluster) on a cluster of 10,000 pods and 2,000 events, against `kubectl get pods -A` plus
// `kubectl get events -A` on the same test API server, interleaved. Ours is the service call
// the start makes on the GUI thread: its time is the window's frozen stretch.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "base/context.h"
#include "fixtures/kube_api_server/kube_api_server.h"
#include "kube/clientgo_service.h"
#include "kubectl_run.h"
#include "realistic_pod.h"

namespace {

namespace json = boost::json;
using Clock = std::chrono::steady_clock;

constexpr int kPods = 10000;
constexpr int kEvents = 2000;
constexpr int kRuns = 5;

json::object event(int i) {
    const bool warning = i % 2 == 0;
    return {{"apiVersion", "v1"},
            {"kind", "Event"},
            {"metadata", {{"name", "app-" + std::to_string(i) + ".17a"}, {"namespace", "health"}}},
            {"involvedObject",
             {{"kind", "Pod"}, {"name", "app-" + std::to_string(i)}, {"namespace", "health"}}},
            {"reason", warning ? "BackOff" : "Pulled"},
            {"message", warning ? "Back-off restarting failed container" : "Image pulled"},
            {"type", warning ? "Warning" : "Normal"},
            {"count", 3},
            {"firstTimestamp", "2024-05-01T10:00:00Z"},
            {"lastTimestamp", "2024-05-01T10:05:00Z"},
            {"source", {{"component", "kubelet"}, {"host", "node-1"}}}};
}

void seedServer(fixtures::KubeApiServer& server) {
    server.addObject({{"apiVersion", "v1"},
                      {"kind", "Namespace"},
                      {"metadata", {{"name", "health"}}},
                      {"status", {{"phase", "Active"}}}});
    for (int i = 0; i < kPods; ++i) server.addObject(bench::realisticPod("health", i));
    for (int i = 0; i < kEvents; ++i) server.addObject(event(i));
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main() {
    auto server = bench::ServerBesideKubectl::start(seedServer);
    if (!server) return bench::exitStatusWithoutServer();
    const std::string kubeconfig = server->kubeconfig();
    kube::ClientGoService svc(
        [kubeconfig](const base::Context&) -> base::Result<std::vector<kube::ClusterProfile>> {
            return std::vector<kube::ClusterProfile>{{"bench", "bench", kubeconfig}};
        });
    auto kubectl = [&](const char* what) {
        return server->kubectl({"get", what, "-A", "--no-headers"});
    };
    kubectl("pods");  // fills kubectl's discovery cache, as at a desk

    std::vector<double> ours, theirs;
    for (int r = 0; r < kRuns; ++r) {
        auto start = Clock::now();
        auto s = svc.ClusterHealthSummary(base::Context::background(), "bench");
        ours.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        if (!s.ok() || s->PodsTotal != kPods) {
            std::fprintf(stderr, "ours failed: %s\n",
                         s.ok() ? "miscounted" : s.error().text().c_str());
            return 1;
        }
        auto pods = kubectl("pods");
        auto events = kubectl("events");
        if (!pods.ok || pods.lines != kPods || !events.ok || events.lines != kEvents) {
            std::fprintf(stderr, "kubectl failed\n");
            return 1;
        }
        theirs.push_back(pods.seconds + events.seconds);
    }
    const double o = median(ours), k = median(theirs);
    std::printf("health summary at %d pods, %d events (median of %d interleaved runs each)\n",
                kPods, kEvents, kRuns);
    std::printf("  ours %8.1f ms   kubectl get pods -A + get events -A %8.1f ms   ratio %.2f\n",
                o * 1000, k * 1000, k > 0 ? o / k : 0);
    return 0;
}
