// Listing 10,000 pods with status: ClientGoService::ListResourcesWithStatus against
// `kubectl get pods --no-headers`, on the same test API server and kubeconfig.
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
#include <vector>

#include <benchmark/benchmark.h>

#include "base/context.h"
#include "fixtures/kube_api_server/kube_api_server.h"
#include "fixtures/tempdir.h"
#include "kube/clientgo_service.h"
#include "kubectl_run.h"

namespace {

namespace json = boost::json;
using Clock = std::chrono::steady_clock;

constexpr int kPods = 10000;
const char* kNamespace = "bench";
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

Totals g_ours, g_kubectl;
std::string g_kubeconfig, g_home;

// benchPod is a pod as a kubelet reports it; one in twenty is crash-looping, one in fifty pending.
json::object benchPod(int i) {
    std::string name = "app-" + std::to_string(i);
    std::string ts = "2024-05-01T10:00:00Z";
    bool crashing = i % 20 == 7;
    bool pending = i % 50 == 3;
    json::object state =
        crashing ? json::object{{"waiting",
                                 json::object{{"reason", "CrashLoopBackOff"},
                                              {"message", "back-off restarting failed container"}}}}
                 : json::object{{"running", json::object{{"startedAt", ts}}}};
    json::array conditions;
    for (const char* t : {"PodScheduled", "Initialized", "ContainersReady", "Ready"})
        conditions.push_back(json::object{{"type", t},
                                          {"status", crashing || pending ? "False" : "True"},
                                          {"lastTransitionTime", ts}});
    json::object status{
        {"phase", pending ? "Pending" : "Running"},
        {"conditions", conditions},
        {"hostIP", "10.0.0.12"},
        {"podIP", "10.244." + std::to_string(i / 250) + "." + std::to_string(i % 250)},
        {"startTime", ts},
        {"qosClass", "Burstable"}};
    if (!pending)
        status["containerStatuses"] = json::array{
            json::object{{"name", "app"},
                         {"ready", !crashing},
                         {"restartCount", crashing ? 12 : 0},
                         {"image", "registry.example.com/app:1.4.2"},
                         {"imageID", "registry.example.com/app@sha256:0123456789abcdef"},
                         {"containerID", "containerd://" + name},
                         {"started", !crashing},
                         {"state", state}}};
    return json::object{
        {"apiVersion", "v1"},
        {"kind", "Pod"},
        {"metadata",
         json::object{
             {"name", name},
             {"namespace", kNamespace},
             {"labels", json::object{{"app", "app"}, {"pod-template-hash", "5d8f7c9b4"}}},
             {"creationTimestamp", ts},
             {"ownerReferences", json::array{json::object{{"apiVersion", "apps/v1"},
                                                          {"kind", "ReplicaSet"},
                                                          {"name", "app-5d8f7c9b4"},
                                                          {"uid", "rs-app"},
                                                          {"controller", true},
                                                          {"blockOwnerDeletion", true}}}}}},
        {"spec",
         json::object{
             {"containers",
              json::array{json::object{
                  {"name", "app"},
                  {"image", "registry.example.com/app:1.4.2"},
                  {"ports",
                   json::array{json::object{{"containerPort", 8080}, {"protocol", "TCP"}}}},
                  {"env", json::array{json::object{{"name", "MODE"}, {"value", "production"}}}},
                  {"resources",
                   json::object{{"requests", json::object{{"cpu", "100m"}, {"memory", "128Mi"}}},
                                {"limits", json::object{{"cpu", "500m"}, {"memory", "256Mi"}}}}},
                  {"imagePullPolicy", "IfNotPresent"}}}},
             {"nodeName", "node-" + std::to_string(i % 10)},
             {"restartPolicy", "Always"},
             {"serviceAccountName", "default"},
             {"schedulerName", "default-scheduler"},
             {"terminationGracePeriodSeconds", 30}}},
        {"status", status}};
}

// seedServer adds the benchmark's namespace and pods.
void seedServer(fixtures::KubeApiServer& server) {
    server.addObject(json::object{{"apiVersion", "v1"},
                                  {"kind", "Namespace"},
                                  {"metadata", json::object{{"name", kNamespace}}},
                                  {"status", json::object{{"phase", "Active"}}}});
    for (int i = 0; i < kPods; ++i) server.addObject(benchPod(i));
}

Run runKubectl() {
    const auto k =
        bench::runKubectl(g_home, g_kubeconfig, {"get", "pods", "-n", kNamespace, "--no-headers"});
    Run run;
    run.seconds = k.seconds;
    run.maxRssKiB = k.maxRssKiB;
    run.items = k.lines;
    run.ok = k.ok && k.lines == kPods;
    return run;
}

Run runOurs() {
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
                                             std::string("pods:") + kNamespace);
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
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && n == kPods;
    return run;
}

void record(benchmark::State& state, Totals& totals, Run (*measure)()) {
    for (auto _ : state) {
        Run r = measure();
        if (!r.ok) {
            state.SkipWithError(("run failed, items " + std::to_string(r.items)).c_str());
            break;
        }
        state.SetIterationTime(r.seconds);
        totals.runs.push_back(r);
    }
    state.counters["peak_rss_MiB"] = static_cast<double>(totals.peakRssKiB()) / 1024.0;
    state.counters["items"] = kPods;
}

void BM_ListPodsWithStatus_Ours(benchmark::State& state) {
    record(state, g_ours, runOurs);
}
void BM_ListPods_Kubectl(benchmark::State& state) {
    record(state, g_kubectl, runKubectl);
}

BENCHMARK(BM_ListPodsWithStatus_Ours)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListPods_Kubectl)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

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
    runKubectl();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    double ours = g_ours.medianSeconds(), theirs = g_kubectl.medianSeconds();
    std::printf("\nlist %d pods with status (median of %zu / %zu runs)\n", kPods,
                g_ours.runs.size(), g_kubectl.runs.size());
    std::printf("  ours    %8.1f ms   peak RSS %7.1f MiB   (%.1f ms inside the call)\n",
                ours * 1000, g_ours.peakRssKiB() / 1024.0, g_ours.medianSeconds(true) * 1000);
    std::printf("  kubectl %8.1f ms   peak RSS %7.1f MiB\n", theirs * 1000,
                g_kubectl.peakRssKiB() / 1024.0);
    if (theirs > 0 && ours > 0)
        std::printf(
            "  ratio ours/kubectl: time %.2f, memory %.2f\n", ours / theirs,
            static_cast<double>(g_ours.peakRssKiB()) / static_cast<double>(g_kubectl.peakRssKiB()));
    ::close(stopFd);
    int status = 0;
    ::wait(&status);
    return 0;
}
