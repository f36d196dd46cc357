// The four built-in plugins: their identities, the calls they make and their reports.
#include "core/plugins_builtin.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/app.h"
#include "fixtures/recording_kube_service.h"
#include "fixtures/recording_talos_service.h"

namespace {

using fixtures::RecordingKubeService;
using fixtures::RecordingTalosService;
using Names = std::vector<std::string>;

// A cluster store in memory. List answers from profiles unless err is set, which wins even when
// profiles are there. Upsert and Delete report success and change nothing, so tests fill profiles
// directly.
class FakeStore final : public core::ClusterStore {
  public:
    base::Status Delete(const base::Context&, const std::string&) override { return base::ok(); }
    base::Result<std::vector<core::ClusterProfile>> List(const base::Context&) override {
        // Counted before err is looked at, so a failing List counts as well and a count of 0
        // proves that the store was not asked.
        ++lists;
        if (err) return *err;
        return profiles;
    }
    base::Status Upsert(const base::Context&, const core::ClusterProfile&) override {
        return base::ok();
    }
    std::vector<core::ClusterProfile> profiles;
    std::optional<base::Error> err;
    int lists = 0;
};

// An App whose store, Kube and Talos services are replaced by fakes. The fixture and the App share
// each fake, so a test can change an answer after a plugin is built and read the recorded calls
// afterwards.
struct BuiltinPlugins : ::testing::Test {
    BuiltinPlugins()
        : app(core::Config{"/nonexistent"}),
          store(std::make_shared<FakeStore>()),
          kube(std::make_shared<RecordingKubeService>()),
          talos(std::make_shared<RecordingTalosService>()) {
        app.ClusterStore = store;
        app.Kube = kube;
        app.Talos = talos;
    }
    core::App app;
    std::shared_ptr<FakeStore> store;
    std::shared_ptr<RecordingKubeService> kube;
    std::shared_ptr<RecordingTalosService> talos;
    base::Context ctx = base::Context::background();
};

TEST_F(BuiltinPlugins, IdentitiesAndActions) {
    auto all = core::NewBuiltinPlugins(app);
    // The table below is matched by index, so the order of the plugins counts as well as their
    // number. Stopping here keeps want[i] within its four entries.
    ASSERT_EQ(all.size(), 4u);
    const struct {
        std::string id, name;
        Names caps;
        plugins::Action action;
    } want[] = {
        {"core.cluster-summary",
         "Cluster Summary",
         {"cluster.summary", "kube.list", "talos.health"},
         {"summary", "Active Cluster Summary",
          "Show profile basics, namespace count preview, and Talos health for active cluster.",
          true}},
        {"core.namespace-inventory",
         "Namespace Inventory",
         {"kube.list", "namespace.inventory"},
         {"inventory", "Namespace Inventory",
          "List all workload and service resources in a namespace.", true}},
        {"core.pod-debug",
         "Pod Debug",
         {"kube.list", "kube.get", "kube.logs", "kube.events", "pod.debug"},
         {"debug", "Pod Debug Report", "Gather YAML, events, and recent logs for a pod.", true}},
        {"core.node-overview",
         "Node Overview",
         {"kube.list", "node.overview"},
         {"overview", "Cluster Node Overview",
          "List all nodes in the active cluster with basic YAML preview.", true}},
    };
    for (size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(want[i].id);
        // The list holds plugins by a more general type, while Actions and Run need ActionPlugin.
        // A plugin that is not one gives a null pointer, and the test stops before using it.
        auto p = std::dynamic_pointer_cast<plugins::ActionPlugin>(all[i]);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->ID(), want[i].id);
        EXPECT_EQ(p->Name(), want[i].name);
        EXPECT_EQ(p->Capabilities(), want[i].caps);
        EXPECT_EQ(p->Actions(), std::vector<plugins::Action>{want[i].action});

        // Any other action id is refused before any call.
        auto other = p->Run(ctx, i == 0 ? "debug" : "summary", "c1", {});
        // The id asked for is a real action of another plugin: the first is given "debug", the
        // other three "summary". Each plugin must therefore compare with its own action, not just
        // with the known ones.
        ASSERT_FALSE(other.ok());
        EXPECT_EQ(other.error().text(), "unknown action \"" +
                                            std::string(i == 0 ? "debug" : "summary") +
                                            "\" for plugin " + want[i].id);
    }
    EXPECT_TRUE(kube->calls().empty());
    EXPECT_EQ(store->lists, 0);
}

// ---- cluster summary ----

TEST_F(BuiltinPlugins, ClusterSummaryReport) {
    store->profiles = {{"other", "Other", "", "", "", "", ""},
                       {"c1", "Prod", "hybrid", "~/k.yaml", "~/t.yaml", "ctx", "https://x"}};
    // The names run down from ns-25 to ns-01. The count covers all 25, while the preview takes the
    // first ten as they came, ns-25 to ns-16. A sorted preview would begin with ns-01 and fail.
    Names ns;
    for (int i = 25; i >= 1; --i) ns.push_back(fmt::format("ns-{:02d}", i));
    kube->onListResources = [ns](auto&&...) { return base::Result<Names>(ns); };
    talos->onGetHealth = [](auto&&...) { return base::Result<std::string>("healthy"); };
    // The health line depends on the App's active cluster, not only on the id given to Run.
    // Without this call it would be an error line, as in the next test.
    app.SetActiveCluster("c1");

    core::clusterSummaryPlugin plugin(app);
    auto report = plugin.Run(ctx, "summary", "c1", {});
    ASSERT_TRUE(report.ok()) << report.error().text();
    EXPECT_EQ(*report,
              "cluster_id=c1\n"
              "cluster_name=Prod\n"
              "cluster_type=hybrid\n"
              "kubeconfig=~/k.yaml\n"
              "talosconfig=~/t.yaml\n"
              "kube_namespaces_count=25\n"
              "kube_namespaces_preview=ns-25, ns-24, ns-23, ns-22, ns-21, ns-20, ns-19, ns-18, "
              "ns-17, ns-16\n"
              "talos_health=healthy");
    // Count and preview come from one list call. The handlers above ignore their arguments, so
    // this is where the cluster id and the address are checked.
    EXPECT_EQ(kube->calls(),
              (std::vector<RecordingKubeService::Call>{{"ListResources", {"c1", "namespaces"}}}));
}

TEST_F(BuiltinPlugins, ClusterSummaryReportsFailedCallsInline) {
    store->profiles = {{"c1", "Prod", "", "", "", "", ""}};
    kube->failWith("ListResources", base::Error("unknown cluster: c1"));
    // This handler would give an empty list. The report below expects the error instead, so a
    // failure set with failWith has to win over a handler, even one set later.
    kube->onListResources = [](auto&&...) { return base::Result<Names>(Names{}); };
    // No active cluster in App: the Talos health line carries that error.
    core::clusterSummaryPlugin plugin(app);
    auto report = plugin.Run(ctx, "summary", "c1", {});
    // Both parts fail and the report still succeeds. A single kube_namespaces_error line takes the
    // place of the count and preview lines.
    ASSERT_TRUE(report.ok());
    EXPECT_EQ(*report,
              "cluster_id=c1\ncluster_name=Prod\ncluster_type=\nkubeconfig=\ntalosconfig=\n"
              "kube_namespaces_error=unknown cluster: c1\n"
              "talos_health_error=no active cluster selected");
    // The missing active cluster is noticed before Talos is asked.
    EXPECT_TRUE(talos->calls().empty());
}

TEST_F(BuiltinPlugins, ClusterSummaryFewNamespaces) {
    store->profiles = {{"c1", "P", "", "", "", "", ""}};
    // Two names are below the preview's limit of ten, so both are shown, again in the order given:
    // "b, a".
    kube->onListResources = [](auto&&...) { return base::Result<Names>(Names{"b", "a"}); };
    talos->failWith("GetHealth", base::Error("unknown cluster: c1"));
    app.SetActiveCluster("c1");
    auto report = core::clusterSummaryPlugin(app).Run(ctx, "summary", "c1", {});
    ASSERT_TRUE(report.ok());
    EXPECT_EQ(*report,
              "cluster_id=c1\ncluster_name=P\ncluster_type=\nkubeconfig=\ntalosconfig=\n"
              "kube_namespaces_count=2\nkube_namespaces_preview=b, a\n"
              "talos_health_error=unknown cluster: c1");
}

TEST_F(BuiltinPlugins, ClusterSummaryFailures) {
    core::clusterSummaryPlugin plugin(app);
    store->profiles = {{"c1", "P", "", "", "", "", ""}};

    // An empty id is refused before the store is read, so the count of List calls stays 0.
    auto none = plugin.Run(ctx, "summary", "", {});
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().text(), "no active cluster selected");
    EXPECT_EQ(store->lists, 0);

    // The stored ID is "c1" and the one asked for is "C1": IDs are matched with regard to case.
    auto missing = plugin.Run(ctx, "summary", "C1", {});
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().text(), "active cluster not found in store: C1");

    // The profile "c1" is still in the fake, but err wins. The store's error comes through without
    // a prefix, unlike the list errors of the other plugins.
    store->err = base::Error("decrypt store: bad tag");
    auto broken = plugin.Run(ctx, "summary", "c1", {});
    ASSERT_FALSE(broken.ok());
    EXPECT_EQ(broken.error().text(), "decrypt store: bad tag");
    // Holds for all three failures: the cluster must be found in the store before the Kubernetes
    // service is asked for anything.
    EXPECT_TRUE(kube->calls().empty());
}

// ---- namespace inventory ----

TEST_F(BuiltinPlugins, NamespaceInventory) {
    const struct {
        const char* name;
        plugins::Args args;
        // Stands in for the service and is given addresses of the form kind:namespace, such as
        // "services:default". A kind with an empty list gets no line in the report, and if no kind
        // has a line, one sentence replaces the whole report.
        std::function<base::Result<Names>(const std::string& address)> list;
        std::string want;
        std::string wantNs;
    } cases[] = {
        {"blank namespace means default, names sorted",
         {{"namespace", "  "}},
         [](const std::string& a) {
             return a == "services:default" ? Names{"web", "api"} : Names{};
         },
         "Namespace: default\nservices (2): api, web",
         "default"},
        {"nothing found",
         {{"namespace", " team-a "}},
         [](const std::string&) { return Names{}; },
         "No resources found in namespace team-a",
         "team-a"},
        {"errors become lines",
         {},
         [](const std::string& a) -> base::Result<Names> {
             if (a == "pods:default" || a == "networkpolicies:default")
                 return base::Error("forbidden", base::ErrorKind::Forbidden);
             if (a == "configmaps:default") return Names{"kube-root-ca.crt"};
             return Names{};
         },
         "Namespace: default\npods: error: forbidden\nconfigmaps (1): kube-root-ca.crt\n"
         "networkpolicies: error: forbidden",
         "default"},
    };
    // The blanks around the namespace are cut first: "  " becomes empty and so "default", and "
    // team-a " becomes "team-a". A missing argument also means "default".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new recorder for each case, so that the 14 calls counted below belong to this case
        // alone.
        auto svc = std::make_shared<RecordingKubeService>();
        auto list = c.list;
        svc->onListResources = [list](const base::Context&, const std::string&,
                                      const std::string& a) { return list(a); };
        app.Kube = svc;
        // The cluster id is empty here and is passed on as it is, which the recorded calls show.
        // The summary plugin refuses such an id.
        auto report = core::namespaceInventoryPlugin(app).Run(ctx, "inventory", "", c.args);
        ASSERT_TRUE(report.ok());
        EXPECT_EQ(*report, c.want);
        auto calls = svc->callsOf("ListResources");
        // One call for each kind, from pods to networkpolicies. In the third case the first call
        // is already refused and the other 13 are still made. The lines of the report keep this
        // order, while the names within a line are sorted. Stopping on a wrong count also keeps
        // front and back from reading an empty list.
        ASSERT_EQ(calls.size(), 14u);
        EXPECT_EQ(calls.front(), (Names{"", "pods:" + c.wantNs}));
        EXPECT_EQ(calls.back(), (Names{"", "networkpolicies:" + c.wantNs}));
    }
}

// A list that could not be read (no answer, a cut answer, a server error) made a report of its
// error line, shown as completed; only a refusal is a line of the report.
TEST_F(BuiltinPlugins, InventoryAndNodeOverviewFailWhenAListCannotBeRead) {
    const base::Error late("no answer from https://10.0.0.1:6443 within 30s",
                           base::ErrorKind::DeadlineExceeded);
    kube->onListResources = [&](const base::Context&, const std::string&,
                                const std::string& a) -> base::Result<Names> {
        // The other kinds would each give "x", so there is enough for a partial report. One list
        // that fails for a reason other than a refusal must still fail the whole run.
        if (a == "services:default") return late;
        return Names{"x"};
    };
    auto inventory = core::namespaceInventoryPlugin(app).Run(ctx, "inventory", "c1", {});
    ASSERT_FALSE(inventory.ok());
    // The prefix names the address that failed, and the service's own text follows unchanged.
    EXPECT_EQ(inventory.error().text(), "list services:default: " + late.text());

    kube->onListResourcesWithStatus = [](auto&&...) {
        return base::Result<kube::NamesAndStatuses>(
            kube::NamesAndStatuses{{"node-a", "node-b"}, {"Ready", "Ready"}});
    };
    kube->onGetResourceYAML = [&](const base::Context&, const std::string&, const std::string&,
                                  const std::string& name) -> base::Result<std::string> {
        // The node list and node-a can be read and only node-b fails. Again nothing partial is
        // returned, and the error names the node.
        if (name == "node-b") return late;
        return std::string("kind: Node\n");
    };
    auto overview = core::nodeOverviewPlugin(app).Run(ctx, "overview", "c1", {});
    ASSERT_FALSE(overview.ok());
    EXPECT_EQ(overview.error().text(), "get node node-b: " + late.text());
}

// ---- pod debug ----

TEST_F(BuiltinPlugins, PodDebugReport) {
    kube->onGetResourceYAML = [](auto&&...) { return base::Result<std::string>("kind: Pod\n"); };
    kube->onPodEvents = [](auto&&...) {
        return base::Result<Names>(Names{"Normal A: x", "Warning B: y"});
    };
    kube->onPodLogsAdvanced = [](auto&&...) { return base::Result<std::string>("line1\nline2\n"); };
    kube->onPodContainers = [](auto&&...) {
        return base::Result<Names>(Names{"init:setup", "app"});
    };
    // The blanks around the pod name are cut, and the namespace left out becomes "default", as the
    // recorded calls show.
    auto report = core::podDebugPlugin(app).Run(ctx, "debug", "c1", {{"pod", " web-1 "}});
    ASSERT_TRUE(report.ok());
    // Each section is followed by two newlines. The YAML and the logs bring a final newline of
    // their own, which is kept, so they are followed by two blank lines. The events are joined
    // without a final newline and are followed by one.
    EXPECT_EQ(*report,
              "=== YAML ===\nkind: Pod\n\n\n"
              "=== Events ===\nNormal A: x\nWarning B: y\n\n"
              "=== Logs (last 100 lines) ===\nline1\nline2\n\n\n"
              "=== Containers ===\ninit:setup\napp");
    // The order matters: the YAML comes first because its failure ends the run before the other
    // calls. It takes kind and namespace as one address, the others the namespace alone. The "100"
    // has to agree with "last 100 lines" in the heading.
    std::vector<RecordingKubeService::Call> want = {
        {"GetResourceYAML", {"c1", "pods:default", "web-1"}},
        {"PodEvents", {"c1", "default", "web-1"}},
        {"PodLogsAdvanced", {"c1", "default", "web-1", "", "100", "0"}},
        {"PodContainers", {"c1", "default", "web-1"}},
    };
    EXPECT_EQ(kube->calls(), want);
}

TEST_F(BuiltinPlugins, PodDebugSectionsSurviveFailures) {
    // Nothing is set for the YAML and the events, so the recorder gives empty answers. These are
    // no errors: the YAML section stays empty and the events section says that none were found.
    kube->failWith("PodLogsAdvanced", base::Error("container not ready"));
    kube->failWith("PodContainers", base::Error("gone"));
    auto report =
        core::podDebugPlugin(app).Run(ctx, "debug", "c1", {{"namespace", "ops"}, {"pod", "p"}});
    ASSERT_TRUE(report.ok());
    // When the logs fail, their heading loses "(last 100 lines)" and the error stands in place of
    // the text. The containers section is still asked for and written.
    EXPECT_EQ(*report,
              "=== YAML ===\n\n\n"
              "=== Events ===\nNo events found\n\n"
              "=== Logs ===\nError: container not ready\n\n"
              "=== Containers ===\nError: gone");
    EXPECT_EQ(kube->callsOf("PodEvents"), (std::vector<Names>{{"c1", "ops", "p"}}));
}

// A pod the server does not have gave a report of four errors, shown as completed.
TEST_F(BuiltinPlugins, PodDebugFailsWithoutThePod) {
    // Only the YAML call decides whether the pod is there. Failures of the logs or the containers
    // stay inside the report, as in the test above.
    kube->failWith("GetResourceYAML", base::Error("pods \"p\" not found"));
    auto report =
        core::podDebugPlugin(app).Run(ctx, "debug", "c1", {{"namespace", "ops"}, {"pod", "p"}});
    ASSERT_FALSE(report.ok());
    EXPECT_EQ(report.error().text(), "get pod ops/p: pods \"p\" not found");
    EXPECT_EQ(kube->calls().size(), 1u) << "nothing else is asked for";
}

TEST_F(BuiltinPlugins, PodDebugNeedsAPod) {
    // A missing name and a blank one give the same error, and a namespace does not make up for it.
    for (const plugins::Args& args :
         {plugins::Args{}, plugins::Args{{"pod", "  "}, {"namespace", "x"}}}) {
        auto report = core::podDebugPlugin(app).Run(ctx, "debug", "c1", args);
        ASSERT_FALSE(report.ok());
        EXPECT_EQ(report.error().text(), "pod name is required (set 'pod' argument)");
    }
    EXPECT_TRUE(kube->calls().empty());
}

TEST_F(BuiltinPlugins, PodDebugEmptyContainers) {
    auto report = core::podDebugPlugin(app).Run(ctx, "debug", "c1", {{"pod", "p"}});
    ASSERT_TRUE(report.ok());
    // With no containers the report ends right after the heading's newline. There is no filler
    // sentence here, unlike in the events section.
    EXPECT_TRUE(report->ends_with("\n\n=== Containers ===\n")) << *report;
}

// ---- node overview ----

TEST_F(BuiltinPlugins, NodeOverviewReport) {
    // Names and statuses are two lists matched by position. The report is sorted by name, so each
    // status has to move with its name: "NotReady" stands first here and must end up on node-b,
    // the second line.
    kube->onListResourcesWithStatus = [](auto&&...) {
        return base::Result<kube::NamesAndStatuses>(kube::NamesAndStatuses{
            {"node-b", "node-a", "node-c", "node-d"}, {"NotReady", "Ready", "Ready", ""}});
    };
    kube->onGetResourceYAML = [](const base::Context&, const std::string&, const std::string&,
                                 const std::string& name) -> base::Result<std::string> {
        // Only node-a has the hostname label. The blanks around its value are cut, giving
        // hostname=host-a, and nodes without the label get no hostname part.
        if (name == "node-a")
            return std::string(
                "apiVersion: v1\nkind: Node\nmetadata:\n  labels:\n"
                "    kubernetes.io/hostname:   host-a  \n  name: node-a\n");
        // A refusal becomes this node's line and replaces its status, so the "Ready" of node-c is
        // not shown. An error of another kind would fail the run, as in the test of lists that
        // cannot be read.
        if (name == "node-c") return base::Error("forbidden", base::ErrorKind::Forbidden);
        return std::string("apiVersion: v1\nkind: Node\nmetadata:\n  name: " + name + "\n");
    };
    auto report = core::nodeOverviewPlugin(app).Run(ctx, "overview", "c1", {});
    ASSERT_TRUE(report.ok());
    // An empty status, as node-d has, is written as "unknown".
    EXPECT_EQ(*report,
              "Cluster: c1\nNodes: 4\n\n"
              "Node: node-a  hostname=host-a  status=Ready\n"
              "Node: node-b  status=NotReady\n"
              "Node: node-c (YAML error: forbidden)\n"
              "Node: node-d  status=unknown");
    EXPECT_EQ(kube->callsOf("ListResourcesWithStatus"), (std::vector<Names>{{"c1", "nodes"}}));
    // The YAML is read once for each node in sorted order, and the refusal for node-c does not
    // keep node-d from being read.
    EXPECT_EQ(kube->callsOf("GetResourceYAML"), (std::vector<Names>{{"c1", "nodes", "node-a"},
                                                                    {"c1", "nodes", "node-b"},
                                                                    {"c1", "nodes", "node-c"},
                                                                    {"c1", "nodes", "node-d"}}));
}

TEST_F(BuiltinPlugins, NodeOverviewEmptyAndFailing) {
    // No handler is set, so the recorder gives an empty list. That is a success with a sentence of
    // its own, without the "Cluster:" and "Nodes:" lines. An empty cluster id is not refused here.
    auto empty = core::nodeOverviewPlugin(app).Run(ctx, "overview", "", {});
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(*empty, "No nodes found in cluster");

    kube->failWith("ListResourcesWithStatus",
                   base::Error("unknown cluster: ", base::ErrorKind::NotFound));
    auto failed = core::nodeOverviewPlugin(app).Run(ctx, "overview", "", {});
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().text(), "list nodes: unknown cluster: ");
    // The prefix "list nodes: " is added to the text while the kind stays, so a caller can still
    // tell NotFound from other failures.
    EXPECT_TRUE(failed.error().is(base::ErrorKind::NotFound));
}

}  // namespace
