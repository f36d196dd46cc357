// The global search's bytes on a cluster whose Secrets and ConfigMaps carry data (2,000 Secrets
// of 4 KiB, 2,000 ConfigMaps of about 2 KiB): the search as it runs (lists asked for as metadata
// only) against the old way (whole lists), reproduced by a server that refuses the metadata form
// so the search falls back to whole lists. Both through the delay proxy at 20 Mbit/s with a 30 ms
// round trip, interleaved, median of 5, the machine's load printed; the two ways must find the
// same.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "base/allocator.h"
#include "base/context.h"
#include "emulated_link.h"
#include "fixtures/base64.h"
#include "fixtures/delay_proxy/delay_proxy.h"
#include "fixtures/kube_api_server/kube_api_server.h"
#include "kube/clientgo_service.h"
#include "kubectl_run.h"
#include "machine_load.h"
#include "stats.h"

namespace {

namespace json = boost::json;
using Clock = std::chrono::steady_clock;

constexpr int kSecrets = 2000;
constexpr int kConfigMaps = 2000;
constexpr int kRuns = 5;
const char* const kApps[] = {"web", "api", "billing", "search", "auth", "cart", "orders", "cache"};

// seed fills a server with the namespaces, Secrets and ConfigMaps; the same on both servers.
void seed(fixtures::KubeApiServer& server) {
    std::mt19937_64 random(42);
    for (int n = 0; n < 20; ++n)
        server.addObject({{"apiVersion", "v1"},
                          {"kind", "Namespace"},
                          {"metadata", {{"name", "team-" + std::to_string(n)}}},
                          {"status", {{"phase", "Active"}}}});
    for (int i = 0; i < kSecrets; ++i) {
        std::string key(4096, '\0');
        for (auto& c : key) c = static_cast<char>(random());
        const char* app = kApps[i % std::size(kApps)];
        server.addObject({{"apiVersion", "v1"},
                          {"kind", "Secret"},
                          {"metadata",
                           {{"name", std::string(app) + "-tls-" + std::to_string(i)},
                            {"namespace", "team-" + std::to_string(i % 20)},
                            {"labels", {{"app", app}}}}},
                          {"type", "kubernetes.io/tls"},
                          {"data", {{"tls.key", fixtures::base64(key)}}}});
    }
    for (int i = 0; i < kConfigMaps; ++i) {
        std::string config;
        while (config.size() < 2048)
            config += "setting_" + std::to_string(random() % 1000) + " = " +
                      std::to_string(random() % 100000) + "\n";
        const char* app = kApps[(i + 3) % std::size(kApps)];
        server.addObject({{"apiVersion", "v1"},
                          {"kind", "ConfigMap"},
                          {"metadata",
                           {{"name", std::string(app) + "-config-" + std::to_string(i)},
                            {"namespace", "team-" + std::to_string(i % 20)},
                            {"labels", {{"app", app}}}}},
                          {"data", {{"app.conf", config}}}});
    }
}

using bench::median;

// Way is one server (answering metadata or refusing it) behind its own emulated link.
struct Way {
    const char* name;
    std::unique_ptr<bench::ServerBesideKubectl> server = nullptr;
    std::unique_ptr<fixtures::DelayProxy> proxy = nullptr;
    std::unique_ptr<kube::ClientGoService> svc = nullptr;
    std::vector<double> seconds = {};
    std::uint64_t bytes = 0;
    kube::SearchOutcome outcome = {};
};

bool startWay(Way& way, bool refuseMetadata) {
    way.server = bench::ServerBesideKubectl::start(
        [refuseMetadata](fixtures::KubeApiServer& s) {
            seed(s);
            s.refuseMetadataLists(refuseMetadata);
        },
        true);
    if (!way.server) return false;
    const auto& link = bench::kRemote;
    way.proxy = fixtures::DelayProxy::start(bench::serverPort(way.server->kubeconfig()),
                                            link.oneWay, link.bitsPerSecond);
    if (!way.proxy) return false;
    const std::string kubeconfig =
        bench::kubeconfigThrough(way.server->kubeconfig(), way.proxy->port(), "link");
    way.svc = std::make_unique<kube::ClientGoService>(
        [kubeconfig](const base::Context&) -> base::Result<std::vector<kube::ClusterProfile>> {
            return std::vector<kube::ClusterProfile>{{"bench", "bench", kubeconfig}};
        });
    return true;
}

}  // namespace

int main() {
    // As the program does first: the benchmark measures the allocator the user has.
    base::fixLargeBlockThreshold();
    Way ways[2] = {{"metadata lists (as it runs)"}, {"whole lists (the old way)"}};
    // Both servers fork before any thread starts.
    for (int w = 0; w < 2; ++w)
        if (!startWay(ways[w], w == 1)) return 1;
    bench::printLoad("before");
    for (int r = 0; r < kRuns; ++r) {
        for (int m = 0; m < 2; ++m) {
            Way& way = ways[(r + m) % 2];
            const std::uint64_t before = way.proxy->bytesToClient();
            const auto start = Clock::now();
            auto found = way.svc->GlobalSearch(base::Context::background(), "bench", "web");
            way.seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
            way.bytes = way.proxy->bytesToClient() - before;
            if (!found) {
                std::fprintf(stderr, "%s: %s\n", way.name, found.error().text().c_str());
                return 1;
            }
            way.outcome = *found;
        }
    }
    if (!(ways[0].outcome == ways[1].outcome) || ways[0].outcome.Found == 0) {
        std::fprintf(stderr, "the two ways found different things (%zu and %zu hits)\n",
                     ways[0].outcome.Found, ways[1].outcome.Found);
        return 1;
    }
    std::printf(
        "global search for \"web\" over %d Secrets (4 KiB) and %d ConfigMaps (2 KiB), %s, "
        "median of %d interleaved runs; both found %zu\n",
        kSecrets, kConfigMaps, bench::kRemote.name, kRuns, ways[0].outcome.Found);
    for (const auto& way : ways)
        std::printf("  %-28s %8.1f ms %8.2f MB received\n", way.name, median(way.seconds) * 1000,
                    way.bytes / 1e6);
    std::printf(
        "  bytes ratio %.3f, time ratio %.2f\n",
        ways[1].bytes > 0 ? double(ways[0].bytes) / double(ways[1].bytes) : 0,
        median(ways[1].seconds) > 0 ? median(ways[0].seconds) / median(ways[1].seconds) : 0);
    bench::printLoad("after");
    return 0;
}
