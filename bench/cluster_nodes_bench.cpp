// The Cluster view's node list of a 2,000-node cluster, from the click on "Refresh Nodes" to the
// filled, coloured list, against `kubectl get nodes` on the same test API server in the same run.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QStackedWidget>
#include <QStatusBar>

#include "base/allocator.h"
#include "core/app.h"
#include "fixtures/kube_api_server/kube_api_server.h"
#include "fixtures/tempdir.h"
#include "kubectl_run.h"
#include "stats.h"
#include "ui/cluster/view_cluster.h"
#include "ui/state/ui_state.h"

namespace {

namespace json = boost::json;
using Clock = std::chrono::steady_clock;
// Both the number of nodes put on the server and the row count that the exit code requires.
constexpr int kNodes = 2000;
using bench::kKubectl;

json::object benchNode(int i) {
    // Every fiftieth node is not ready (0, 50, up to 1950), so 40 of the 2,000 rows show the other
    // state and the list's colouring has both cases to handle.
    const bool ready = i % 50 != 0;
    return json::object{
        {"apiVersion", "v1"},
        {"kind", "Node"},
        {"metadata", json::object{{"name", "node-" + std::to_string(i)},
                                  {"labels", json::object{{"kubernetes.io/os", "linux"}}}}},
        {"status",
         json::object{{"conditions", json::array{json::object{
                                         {"type", "Ready"}, {"status", ready ? "True" : "False"}}}},
                      {"capacity", json::object{{"cpu", "8"}, {"memory", "32Gi"}}},
                      {"allocatable", json::object{{"cpu", "8"}, {"memory", "32Gi"}}}}}};
}

using bench::median;

// kubectlSeconds runs kubectl get nodes (no shell) and times it; -1 when it failed.
double kubectlSeconds(const std::string& home, const std::string& kubeconfig) {
    // The time comes from the helper's own measurement, so work done here around the call is not
    // counted.
    const auto k = bench::runKubectl(home, kubeconfig, {"get", "nodes"});
    return k.ok ? k.seconds : -1;
}

}  // namespace

int main() {
    // As the program does first: the benchmark measures the allocator the user has.
    base::fixLargeBlockThreshold();
    // A machine without kubectl ends with exit code 0, so the absent tool is not reported as a
    // failed benchmark.
    if (::access(kKubectl, X_OK) != 0) {
        std::fprintf(stderr, "kubectl is not installed; nothing to compare\n");
        return 0;
    }
    fixtures::TempDir dir;
    ::setenv("HOME", dir.path().c_str(), 1);
    // Must be set before the QApplication below is constructed, since the platform is chosen
    // there.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    fixtures::KubeServerOptions opts;
    // The final check wants exactly kNodes rows, so the server should hold only the nodes added in
    // the loop below.
    opts.seedDefaults = false;
    auto server = fixtures::KubeApiServer::start(opts);
    if (!server) return 1;
    for (int i = 0; i < kNodes; ++i) server->addObject(benchNode(i));
    const std::string kubeconfig = server->writeKubeconfig(dir.file("kubeconfig"));
    kubectlSeconds(dir.path(), kubeconfig);  // fills kubectl's discovery cache, as at a desk

    auto app = core::NewApp(core::Config{dir.file("config")});
    if (!app) return 1;
    (void)(*app)->UpsertCluster(base::Context::background(),
                                {"bench", "bench", "kubernetes", kubeconfig, "", "", ""});
    (*app)->SetActiveCluster("bench");

    // Static because QApplication refers to argc and argv for as long as it lives.
    static int argc = 1;
    static char arg0[] = "cluster_nodes_bench";
    static char* argv[] = {arg0, nullptr};
    QApplication qapp(argc, argv);
    QMainWindow win;
    auto ui = ui::newUIState(*app, base::Context::background(), &win, win.statusBar(),
                             new QStackedWidget(&win));
    // Declared after the window, the application and the UI state, so it is destroyed before them.
    std::unique_ptr<QWidget> view(ui::cluster::buildClusterView(*ui));
    QPushButton* refresh = nullptr;
    for (auto* b : view->findChildren<QPushButton*>())
        if (b->text() == "Refresh Nodes") refresh = b;
    // Found by object name, while the button above is found by its visible text; renaming either
    // in the view breaks this lookup.
    auto* list = view->findChild<QListWidget*>("cluster.nodes");

    std::vector<double> ours, theirs;
    for (int i = 0; i < 5; ++i) {
        const auto t0 = Clock::now();
        // click calls the connected slots directly and no event loop is started here, so the
        // figure covers what is done before click returns. Alternating with kubectl in each pass
        // exposes both to similar machine load.
        refresh->click();
        ours.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
        theirs.push_back(kubectlSeconds(dir.path(), kubeconfig));
    }
    std::printf("nodes listed: %d of %d\n", list->count(), kNodes);
    std::printf("Cluster view node refresh (median of 5) %8.1f ms\n", median(ours) * 1e3);
    std::printf("kubectl get nodes (median of 5)        %8.1f ms\n", median(theirs) * 1e3);
    // Below 1 means the view was faster: 40 ms against 80 ms prints 0.50.
    std::printf("ratio ours/kubectl                      %8.2f\n", median(ours) / median(theirs));
    // The exit code judges only whether the list is complete, never the speed.
    return list->count() == kNodes ? 0 : 1;
}
