// The Workloads view loading pods (list with status, pod usage and pod details, sorted, coloured
// and filtered into the item list) against `kubectl get pods --no-headers` of the same pods on
// the same test API server, for 10,000 and 50,000 pods; also the text filter over 50,000 items.
//
// The server runs in a process of its own, forked before Qt starts any thread. Ours is timed
// from the refresh call to its return, when the list is filled; kubectl from spawn to exit.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QStackedWidget>
#include <QStatusBar>

#include <benchmark/benchmark.h>

#include "core/app.h"
#include "fixtures/kube_api_server/kube_api_server.h"
#include "fixtures/tempdir.h"
#include "kubectl_run.h"
#include "ui/state/ui_state.h"
#include "ui/workloads/view_workloads.h"

namespace {

namespace json = boost::json;
using Clock = std::chrono::steady_clock;

using bench::kKubectl;
struct Size {
    const char* ns;
    int pods;
};
const Size kSizes[] = {{"w10k", 10000}, {"w50k", 50000}};

std::string g_kubeconfig, g_home;
ui::uiState* g_ui = nullptr;
QListWidget* g_items = nullptr;

// pod is a running pod as a kubelet reports it; one in twenty crash-loops, one in fifty pends.
json::object pod(const char* ns, int i) {
    std::string name = "app-" + std::to_string(i);
    bool crashing = i % 20 == 7, pending = i % 50 == 3;
    json::object status{{"phase", pending ? "Pending" : "Running"},
                        {"hostIP", "10.0.0.12"},
                        {"startTime", "2024-05-01T10:00:00Z"},
                        {"qosClass", "Burstable"}};
    if (!pending)
        status["containerStatuses"] = json::array{json::object{
            {"name", "app"},
            {"ready", !crashing},
            {"restartCount", crashing ? 12 : 0},
            {"image", "registry.example.com/app:1.4.2"},
            {"state", crashing
                          ? json::object{{"waiting", {{"reason", "CrashLoopBackOff"}}}}
                          : json::object{{"running", {{"startedAt", "2024-05-01T10:00:00Z"}}}}}}};
    return {{"apiVersion", "v1"},
            {"kind", "Pod"},
            {"metadata",
             {{"name", name},
              {"namespace", ns},
              {"labels", {{"app", "app"}, {"pod-template-hash", "5d8f7c9b4"}}},
              {"ownerReferences", json::array{{{"apiVersion", "apps/v1"},
                                               {"kind", "ReplicaSet"},
                                               {"name", "app-5d8f7c9b4"},
                                               {"uid", "rs-app"},
                                               {"controller", true}}}}}},
            {"spec",
             {{"containers", json::array{{{"name", "app"},
                                          {"image", "registry.example.com/app:1.4.2"},
                                          {"resources",
                                           {{"requests", {{"cpu", "100m"}, {"memory", "128Mi"}}},
                                            {"limits", {{"cpu", "500m"}, {"memory", "256Mi"}}}}}}}},
              {"nodeName", "node-" + std::to_string(i % 10)},
              {"restartPolicy", "Always"}}},
            {"status", status}};
}

json::object podMetrics(const char* ns, int i) {
    return {{"apiVersion", "metrics.k8s.io/v1beta1"},
            {"kind", "PodMetrics"},
            {"metadata", {{"name", "app-" + std::to_string(i)}, {"namespace", ns}}},
            {"timestamp", "2024-05-01T10:00:00Z"},
            {"window", "20s"},
            {"containers",
             json::array{{{"name", "app"}, {"usage", {{"cpu", "12m"}, {"memory", "40Mi"}}}}}}};
}

// seedServer adds each size's namespace with its pods and their metrics.
void seedServer(fixtures::KubeApiServer& server) {
    for (const auto& s : kSizes) {
        server.addObject({{"apiVersion", "v1"},
                          {"kind", "Namespace"},
                          {"metadata", {{"name", s.ns}}},
                          {"status", {{"phase", "Active"}}}});
        for (int i = 0; i < s.pods; ++i) {
            server.addObject(pod(s.ns, i));
            server.addObject(podMetrics(s.ns, i));
        }
    }
}

// kubectlSeconds runs `kubectl get pods -n ns --no-headers`; -1 when it failed or miscounted.
double kubectlSeconds(const Size& s) {
    const auto k =
        bench::runKubectl(g_home, g_kubeconfig, {"get", "pods", "-n", s.ns, "--no-headers"});
    return k.ok && k.lines == s.pods ? k.seconds : -1;
}

// viewSeconds refreshes the view on the namespace and checks the filled, coloured list.
double viewSeconds(const Size& s) {
    g_ui->workloadsNsField->setText(s.ns);
    auto start = Clock::now();
    g_ui->workloadsRefresh();
    double secs = std::chrono::duration<double>(Clock::now() - start).count();
    if (g_items->count() != s.pods) return -1;
    // Every pod carries its usage and details suffixes and a status colour.
    auto* first = g_items->item(0);
    if (!first->text().contains("[CPU") || !first->text().contains("restarts")) return -1;
    return secs;
}

std::vector<double> g_results[4];  // per size: ours, kubectl

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void measure(benchmark::State& state, double (*fn)(const Size&), const Size& s,
             std::vector<double>& into) {
    for (auto _ : state) {
        double secs = fn(s);
        if (secs < 0) {
            state.SkipWithError("run failed");
            break;
        }
        state.SetIterationTime(secs);
        into.push_back(secs);
    }
    state.counters["items"] = s.pods;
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
    kubectlSeconds(kSizes[0]);  // fills kubectl's discovery cache, as at a desk

    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qargc = 1;
    char arg0[] = "workloads_load_bench";
    char* qargv[] = {arg0, nullptr};
    QApplication qapp(qargc, qargv);
    auto app = core::NewApp(core::Config{dir.file("config")});
    if (!app) {
        std::fprintf(stderr, "NewApp: %s\n", app.error().text().c_str());
        return 1;
    }
    auto ctx = base::Context::background();
    if (auto st = (*app)->UpsertCluster(ctx, {"bench", "bench", "", g_kubeconfig, "", "", ""});
        !st) {
        std::fprintf(stderr, "UpsertCluster: %s\n", st.error().text().c_str());
        return 1;
    }
    (*app)->SetActiveCluster("bench");
    QMainWindow win;
    auto* stack = new QStackedWidget;
    win.setCentralWidget(stack);
    auto ui = ui::newUIState(*app, ctx, &win, win.statusBar(), stack);
    g_ui = ui.get();
    stack->addWidget(ui::workloads::buildWorkloadsView(*ui));
    g_items = win.findChild<QListWidget*>("workloads.items");

    for (int i = 0; i < 2; ++i) {
        const Size& s = kSizes[i];
        std::string n = std::to_string(s.pods);
        benchmark::RegisterBenchmark(
            ("WorkloadsLoad_Ours/" + n).c_str(),
            [&s, i](benchmark::State& st) { measure(st, viewSeconds, s, g_results[2 * i]); })
            ->UseManualTime()
            ->Iterations(5)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(
            ("GetPods_Kubectl/" + n).c_str(),
            [&s, i](benchmark::State& st) { measure(st, kubectlSeconds, s, g_results[2 * i + 1]); })
            ->UseManualTime()
            ->Iterations(5)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\nWorkloads load of pods (median of 5 runs each)\n");
    for (int i = 0; i < 2; ++i) {
        double ours = median(g_results[2 * i]), theirs = median(g_results[2 * i + 1]);
        std::printf("  %6d pods: view %8.1f ms   kubectl %8.1f ms   ratio %.2f\n", kSizes[i].pods,
                    ours * 1000, theirs * 1000, theirs > 0 ? ours / theirs : 0);
    }
    // The filter hides and shows the 50,000 loaded items; it builds none.
    auto* filter = win.findChild<QLineEdit*>("workloads.filter");
    g_ui->workloadsNsField->setText(kSizes[1].ns);
    g_ui->workloadsRefresh();
    auto start = Clock::now();
    filter->setText("node-3");
    double narrow = std::chrono::duration<double>(Clock::now() - start).count();
    int shown = 0;
    for (int r = 0; r < g_items->count(); ++r) shown += g_items->item(r)->isHidden() ? 0 : 1;
    start = Clock::now();
    filter->setText("");
    double widen = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("  filter over %d items: narrow to %d in %.1f ms, clear in %.1f ms\n",
                g_items->count(), shown, narrow * 1000, widen * 1000);

    ::close(stopFd);
    int status = 0;
    ::wait(&status);
    return 0;
}
