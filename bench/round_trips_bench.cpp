// Round trips per call: the service's one-object calls, describe, a 30-document dry run and the
// searches through a
// proxy that adds a round-trip time, beside kubectl (warm discovery cache) through the same
// proxy. Prints one table: milliseconds (median) on plain and on aggregated discovery and for
// kubectl, with the requests and connections of each.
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
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/allocator.h"
#include "base/context.h"
#include "core/app.h"
#include "fixtures/delay_proxy/delay_proxy.h"
#include "fixtures/kube_api_server/kube_api_server.h"
#include "fixtures/tempdir.h"
#include "kube/clientgo_service.h"
#include "kubectl_run.h"
#include "machine_load.h"

namespace {

namespace json = boost::json;
using Clock = std::chrono::steady_clock;

using bench::kKubectl;
// Serves as the first two fields of the profile given to the service and as the cluster argument
// of its calls, so these must stay the same string.
const char* kCluster = "bench";

// The time sums up all runs, the two counts come from the last run alone, and ok stays true only
// if no run failed.
struct Figures {
    double medianMs = 0;
    size_t requests = 0;
    size_t connections = 0;
    bool ok = true;
};

// Cluster is the test API server behind the delaying proxy, and a kubeconfig that names the
// proxy.
struct Cluster {
    // Declared before the proxy, so it is destroyed after it: the proxy never outlives the server
    // it forwards to.
    std::unique_ptr<fixtures::KubeApiServer> server;
    std::unique_ptr<fixtures::DelayProxy> proxy;
    std::string kubeconfig;
};

// On failure the result comes back with a null proxy, whether the server or the proxy did not
// start, so callers need to test only proxy.
Cluster startCluster(const fixtures::TempDir& dir, const std::string& name, bool aggregated,
                     int roundTripMs) {
    Cluster c;
    fixtures::KubeServerOptions opts;
    opts.aggregatedDiscovery = aggregated;
    c.server = fixtures::KubeApiServer::start(opts);
    if (!c.server) return c;
    // The proxy takes a one-way delay, hence the half: 50 ms becomes 25 ms each way. The division
    // is whole, so 51 also gives 25.
    c.proxy =
        fixtures::DelayProxy::start(c.server->port(), std::chrono::milliseconds(roundTripMs / 2));
    if (!c.proxy) return c;
    // This first kubeconfig names the server itself; the text is read back and only the address
    // changed, so everything else in it carries over.
    std::string direct = c.server->writeKubeconfig(dir.file(name + "-direct"));
    std::ifstream in(direct);
    std::stringstream text;
    text << in.rdbuf();
    std::string config = text.str();
    const std::string from = c.server->url();
    const std::string to = "https://127.0.0.1:" + std::to_string(c.proxy->port());
    // Only the first occurrence of the server's URL is replaced, and it must be there: replace
    // throws std::out_of_range on a position of npos.
    config.replace(config.find(from), from.size(), to);
    c.kubeconfig = dir.file(name);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before anything reads it.
    std::ofstream(c.kubeconfig) << config;
    return c;
}

bool runKubectl(const std::string& home, const std::string& kubeconfig,
                std::vector<std::string> args) {
    return bench::runKubectl(home, kubeconfig, args).ok;
}

// The name and namespace must match the arguments of the "delete a pod" row, for the service and
// for kubectl.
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
    // At least one run is needed, as the median is read from the collected times.
    Figures f;
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        if (prepare) prepare();
        // Cleared after prepare, so that requests made in preparing or in earlier runs are not
        // counted.
        c.server->clearRequests();
        // The proxy's count keeps growing, so a run's share is a difference; a run that reuses an
        // open connection can show 0.
        size_t conns = c.proxy->connections();
        auto start = Clock::now();
        // call() stands first so that it runs even after a failure; the other way round, && would
        // skip it and a near-zero time would enter the median.
        f.ok = call() && f.ok;
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        f.requests = c.server->requests().size();
        f.connections = c.proxy->connections() - conns;
    }
    std::sort(ms.begin(), ms.end());
    // With 5 runs this is the third smallest time; with an even number, such as 4, it is the upper
    // of the two middle ones.
    f.medianMs = ms[ms.size() / 2];
    return f;
}

// A failed measurement keeps its time and is marked, as in "52.3 FAILED".
std::string milliseconds(const Figures& f) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f%s", f.medianMs, f.ok ? "" : " FAILED");
    return buf;
}

// Line is one call's figures: ours on plain and on aggregated discovery, kubectl (warm cache)
// where it has such a command.
struct Line {
    std::string call;
    // Filled over the two passes of main; one left empty prints as "-".
    std::optional<Figures> plain, aggregated, kubectl;
};

void printTable(const std::vector<Line>& lines) {
    std::printf("| %-24s | %10s | %10s | %10s | %-26s | %-26s |\n", "call", "ours plain",
                "ours agg.", "kubectl", "requests plain/agg/kctl", "connections plain/agg/kctl");
    // Each dash run is two longer than its column's width, for the spaces beside the bars: 24
    // gives 26, 10 gives 12.
    std::printf("|%s|%s|%s|%s|%s|%s|\n", std::string(26, '-').c_str(), std::string(12, '-').c_str(),
                std::string(12, '-').c_str(), std::string(12, '-').c_str(),
                std::string(28, '-').c_str(), std::string(28, '-').c_str());
    auto ms = [](const std::optional<Figures>& f) {
        return f ? milliseconds(*f) : std::string("-");
    };
    // The pointer to member lets one lambda serve both counts; a row without kubectl reads like "3
    // / 2 / -".
    auto part = [](const std::optional<Figures>& f, size_t Figures::*n) {
        return f ? std::to_string((*f).*n) : std::string("-");
    };
    for (const auto& l : lines) {
        std::string req = part(l.plain, &Figures::requests) + " / " +
                          part(l.aggregated, &Figures::requests) + " / " +
                          part(l.kubectl, &Figures::requests);
        std::string conn = part(l.plain, &Figures::connections) + " / " +
                           part(l.aggregated, &Figures::connections) + " / " +
                           part(l.kubectl, &Figures::connections);
        std::printf("| %-24s | %10s | %10s | %10s | %-26s | %-26s |\n", l.call.c_str(),
                    ms(l.plain).c_str(), ms(l.aggregated).c_str(), ms(l.kubectl).c_str(),
                    req.c_str(), conn.c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    // As the program does first: the benchmark measures the allocator the user has.
    base::fixLargeBlockThreshold();
    int roundTripMs = argc > 1 ? std::atoi(argv[1]) : 50;
    int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    fixtures::TempDir dir;
    // Without an executable kubectl the benchmark still runs and its column shows "-".
    const bool haveKubectl = ::access(kKubectl, X_OK) == 0;
    const auto ctx = base::Context::background();
    std::printf("round trip %d ms, median of %d runs (kubectl: warm discovery cache)\n",
                roundTripMs, runs);
    bench::printLoad("at the start");
    std::printf("\n");
    std::vector<Line> lines;
    std::optional<Figures> kubectlStart;
    // A rendered chart's worth of documents, dry-run as the Manifest Editor does.
    std::string manifest30;
    // The separator goes before every document but the first, so 30 documents have 29 separators.
    for (int i = 0; i < 30; ++i)
        manifest30 += std::string(i > 0 ? "---\n" : "") +
                      "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: bench-doc-" +
                      std::to_string(i) + "\n  namespace: default\ndata:\n  k: v\n";
    const std::string manifest30File = dir.file("manifest30.yaml");
    std::ofstream(manifest30File) << manifest30;

    // Each pass has its own server, proxy, service and app, so nothing the service learned from
    // one form of discovery helps the other. Within a pass the rows share them, so row order can
    // affect the figures.
    for (bool aggregated : {true, false}) {
        Cluster c = startCluster(dir, aggregated ? "agg" : "legacy", aggregated, roundTripMs);
        if (!c.proxy) {
            std::fprintf(stderr, "could not start the server and proxy\n");
            return 1;
        }
        // A copy for the lambda below to capture by value.
        std::string kubeconfig = c.kubeconfig;
        kube::ClientGoService svc(
            [kubeconfig](const base::Context&) -> base::Result<std::vector<kube::ClusterProfile>> {
                return std::vector<kube::ClusterProfile>{{kCluster, kCluster, kubeconfig}};
            });
        core::App app(core::Config{dir.file("app")});
        // The deleter does nothing because svc lives on the stack; it is declared before app and
        // so outlives it.
        app.Kube = std::shared_ptr<kube::KubeResourceService>(&svc, [](auto*) {});
        // The app's calls in the rows name no cluster, unlike the service's, so they depend on
        // this.
        app.SetActiveCluster(kCluster);
        // Each delete removes the pod, so it must be put back before every run. It goes straight
        // to the server, not through the proxy.
        auto victim = [&] { c.server->addObject(kVictim); };

        // An empty kubectl list means that kubectl has no such command, and the row is measured
        // for the service or app alone.
        struct Row {
            const char* call;
            std::function<bool()> ours;
            std::vector<std::string> kubectl;
            bool needsVictim = false;
        };
        // The lambdas hold references to this pass's svc and app, so rows must not outlive the
        // pass. The order must be the same in both passes, as results are matched by index.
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
            {"dry run of 30 documents",
             [&] { return svc.DryRun(ctx, kCluster, manifest30).ok(); },
             {"apply", "--dry-run=server", "-f", manifest30File}},
            {"global search", [&] { return svc.GlobalSearch(ctx, kCluster, "web").ok(); }, {}},
            {"App's 21-kind search", [&] { return app.KubeSearchResources(ctx, "web").ok(); }, {}},
        };
        if (aggregated && haveKubectl) {
            // kubectl's first run fills its discovery cache, as at a desk.
            runKubectl(dir.path(), kubeconfig, {"get", "pods", "-n", "default"});
            // version --client asks nothing of the server, so this is the cost of starting the
            // process, which is part of every kubectl time in the table.
            auto start = measure(c, runs, [&] {
                return runKubectl(dir.path(), kubeconfig, {"version", "--client"});
            });
            kubectlStart = start;
        }
        for (size_t i = 0; i < rows.size(); ++i) {
            const auto& row = rows[i];
            // The first pass creates the lines; the second finds them by index and fills in the
            // other discovery column.
            if (lines.size() <= i) lines.push_back(Line{row.call, {}, {}, {}});
            std::function<void()> prepare;
            if (row.needsVictim) prepare = victim;
            (aggregated ? lines[i].aggregated : lines[i].plain) =
                measure(c, runs, row.ours, prepare);
            // kubectl is measured in the aggregated pass only, where its cache was warmed, and
            // with the same prepare, since its delete needs the pod too.
            if (aggregated && haveKubectl && !row.kubectl.empty())
                lines[i].kubectl = measure(
                    c, runs, [&] { return runKubectl(dir.path(), kubeconfig, row.kubectl); },
                    prepare);
        }
    }
    printTable(lines);
    bench::printLoad("at the end");
    // Empty when kubectl was not found.
    if (kubectlStart)
        std::printf("\nkubectl process start alone (version --client): %.1f ms\n",
                    kubectlStart->medianMs);
    // Failed calls show in the table and do not change the exit status; only a server or proxy
    // that does not start returns 1.
    return 0;
}
