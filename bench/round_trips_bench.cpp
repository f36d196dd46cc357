// Round trips per call: the service's one-object calls, describe and the searches through a
// proxy that adds a round-trip time, beside kubectl (warm discovery cache) through the same
// proxy. Prints milliseconds (median), requests and connections per call.
//
//   round_trips_bench [round-trip-ms] [runs]     (defaults: 50 ms, 5 runs)
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "base/context.h"
#include "core/app.h"
#include "fixtures/delay_proxy/delay_proxy.h"
#include "fixtures/kube_api_server/kube_api_server.h"
#include "fixtures/tempdir.h"
#include "kube/clientgo_service.h"
#include "kubectl_run.h"

namespace {

namespace json = boost::json;
using Clock = std::chrono::steady_clock;

using bench::kKubectl;
const char* kCluster = "bench";

struct Figures {
    double medianMs = 0;
    size_t requests = 0;
    size_t connections = 0;
    bool ok = true;
};

// Cluster is the test API server behind the delaying proxy, and a kubeconfig that names the
// proxy.
struct Cluster {
    std::unique_ptr<fixtures::KubeApiServer> server;
    std::unique_ptr<fixtures::DelayProxy> proxy;
    std::string kubeconfig;
};

Cluster startCluster(const fixtures::TempDir& dir, const std::string& name, bool aggregated,
                     int roundTripMs) {
    Cluster c;
    fixtures::KubeServerOptions opts;
    opts.aggregatedDiscovery = aggregated;
    c.server = fixtures::KubeApiServer::start(opts);
    if (!c.server) return c;
    c.proxy =
        fixtures::DelayProxy::start(c.server->port(), std::chrono::milliseconds(roundTripMs / 2));
    if (!c.proxy) return c;
    std::string direct = c.server->writeKubeconfig(dir.file(name + "-direct"));
    std::ifstream in(direct);
    std::stringstream text;
    text << in.rdbuf();
    std::string config = text.str();
    const std::string from = c.server->url();
    const std::string to = "https://127.0.0.1:" + std::to_string(c.proxy->port());
    config.replace(config.find(from), from.size(), to);
    c.kubeconfig = dir.file(name);
    std::ofstream(c.kubeconfig) << config;
    return c;
}

bool runKubectl(const std::string& home, const std::string& kubeconfig,
                std::vector<std::string> args) {
    return bench::runKubectl(home, kubeconfig, args).ok;
}

const json::object kVictim = {
    {"apiVersion", "v1"},
    {"kind", "Pod"},
    {"metadata", json::object{{"name", "bench-victim"}, {"namespace", "default"}}},
    {"spec",
     json::object{{"containers", json::array{json::object{{"name", "c"}, {"image", "busybox"}}}}}}};

// measure runs call `runs` times (prepare before each, untimed) and keeps the median time and
// the requests and connections of the last run.
Figures measure(Cluster& c, int runs, const std::function<bool()>& call,
                const std::function<void()>& prepare = {}) {
    Figures f;
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        if (prepare) prepare();
        c.server->clearRequests();
        size_t conns = c.proxy->connections();
        auto start = Clock::now();
        f.ok = call() && f.ok;
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        f.requests = c.server->requests().size();
        f.connections = c.proxy->connections() - conns;
    }
    std::sort(ms.begin(), ms.end());
    f.medianMs = ms[ms.size() / 2];
    return f;
}

void print(const std::string& call, const std::string& who, const Figures& f) {
    std::printf("| %-28s | %-26s | %8.1f | %8zu | %11zu |%s\n", call.c_str(), who.c_str(),
                f.medianMs, f.requests, f.connections, f.ok ? "" : " FAILED");
}

}  // namespace

int main(int argc, char** argv) {
    int roundTripMs = argc > 1 ? std::atoi(argv[1]) : 50;
    int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    fixtures::TempDir dir;
    const bool haveKubectl = ::access(kKubectl, X_OK) == 0;
    const auto ctx = base::Context::background();
    std::printf("round trip %d ms, median of %d runs\n\n", roundTripMs, runs);
    std::printf("| %-28s | %-26s | %8s | %8s | %11s |\n", "call", "client", "ms", "requests",
                "connections");
    std::printf("|%s|%s|%s|%s|%s|\n", std::string(30, '-').c_str(), std::string(28, '-').c_str(),
                std::string(10, '-').c_str(), std::string(10, '-').c_str(),
                std::string(13, '-').c_str());

    for (bool aggregated : {true, false}) {
        const std::string mode = aggregated ? "ours, aggregated" : "ours, legacy discovery";
        Cluster c = startCluster(dir, aggregated ? "agg" : "legacy", aggregated, roundTripMs);
        if (!c.proxy) {
            std::fprintf(stderr, "could not start the server and proxy\n");
            return 1;
        }
        std::string kubeconfig = c.kubeconfig;
        kube::ClientGoService svc(
            [kubeconfig](const base::Context&) -> base::Result<std::vector<kube::ClusterProfile>> {
                return std::vector<kube::ClusterProfile>{{kCluster, kCluster, kubeconfig}};
            });
        core::App app(core::Config{dir.file("app")});
        app.Kube = std::shared_ptr<kube::KubeResourceService>(&svc, [](auto*) {});
        app.SetActiveCluster(kCluster);
        auto victim = [&] { c.server->addObject(kVictim); };

        struct Row {
            const char* call;
            std::function<bool()> ours;
            std::vector<std::string> kubectl;
            bool needsVictim = false;
        };
        const std::vector<Row> rows = {
            {"list pods of a namespace",
             [&] { return svc.ListResourcesWithStatus(ctx, kCluster, "pods:default").ok(); },
             {"get", "pods", "-n", "default"}},
            {"get YAML of a pod",
             [&] { return svc.GetResourceYAML(ctx, kCluster, "pods:default", "web-1").ok(); },
             {"get", "pod", "web-1", "-n", "default", "-o", "yaml"}},
            {"events of a pod",
             [&] { return svc.PodEvents(ctx, kCluster, "default", "web-1").ok(); },
             {"get", "events", "-n", "default", "--field-selector", "involvedObject.name=web-1"}},
            {"delete a pod",
             [&] { return svc.Delete(ctx, kCluster, "pods:default", "bench-victim").ok(); },
             {"delete", "pod", "bench-victim", "-n", "default", "--wait=false"},
             true},
            {"describe a pod",
             [&] { return app.KubeDescribeResource(ctx, "pods:default", "web-1").ok(); },
             {"describe", "pod", "web-1", "-n", "default"}},
            {"cluster health summary",
             [&] { return svc.ClusterHealthSummary(ctx, kCluster).ok(); },
             {}},
            {"global search", [&] { return svc.GlobalSearch(ctx, kCluster, "web").ok(); }, {}},
            {"App's 21-kind search", [&] { return app.KubeSearchResources(ctx, "web").ok(); }, {}},
        };
        if (aggregated && haveKubectl) {
            // kubectl's first run fills its discovery cache, as at a desk.
            runKubectl(dir.path(), kubeconfig, {"get", "pods", "-n", "default"});
            auto start = measure(c, runs, [&] {
                return runKubectl(dir.path(), kubeconfig, {"version", "--client"});
            });
            print("(process start only)", "kubectl version --client", start);
        }
        for (const auto& row : rows) {
            std::function<void()> prepare;
            if (row.needsVictim) prepare = victim;
            print(row.call, mode, measure(c, runs, row.ours, prepare));
            if (aggregated && haveKubectl && !row.kubectl.empty())
                print(row.call, "kubectl, warm cache",
                      measure(
                          c, runs, [&] { return runKubectl(dir.path(), kubeconfig, row.kubectl); },
                          prepare));
        }
    }
    return 0;
}
