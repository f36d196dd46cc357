// The in-memory Kubernetes service: unknown and known ids, the samples, and apply and delete.
#include "kube/memory_service.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/timefmt.h"

namespace {

using base::statusOf;
using kube::MemoryService;

// One row of the table below. The name goes only into the failure trace, and the callable hides
// the differing signatures behind one shape, so that a single loop can drive every row.
struct Op {
    const char* name;
    // Only the status comes back. Operations that return a value are wrapped in statusOf, which
    // drops it, while Delete, PodLogsStream, UpdateResourceData and WatchEvents already return a
    // plain status.
    std::function<base::Status(MemoryService&, const std::string& id)> call;
};

// Every operation that answers "unknown cluster: %s" for an id it does not know.
std::vector<Op> checkedOps() {
    // The lambdas below capture this by value, because the table is returned and used after this
    // function's locals are gone.
    const auto ctx = base::Context::background();
    using M = MemoryService;
    using S = const std::string&;
    // The two streaming operations need a callback, but their rows look at the status alone, so
    // the lines are thrown away.
    auto noop = [](const std::string&) {};
    // A row's other arguments must be ones that succeed for a known id, since the test also
    // expects success there. GetPodDetails therefore asks for "mock-pod": another pod name would
    // answer NotFound even for a known id. An operation without a row here is not covered by the
    // loop.
    return {
        {"CertificateInfo", [=](M& m, S id) { return statusOf(m.CertificateInfo(ctx, id, "")); }},
        {"ClusterCostEstimate",
         [=](M& m, S id) { return statusOf(m.ClusterCostEstimate(ctx, id)); }},
        {"ClusterHealthSummary",
         [=](M& m, S id) { return statusOf(m.ClusterHealthSummary(ctx, id)); }},
        {"Delete", [=](M& m, S id) { return m.Delete(ctx, id, "pods:default", "a"); }},
        {"DryRun", [=](M& m, S id) { return statusOf(m.DryRun(ctx, id, "m")); }},
        {"GetNodeDetails", [=](M& m, S id) { return statusOf(m.GetNodeDetails(ctx, id, "n")); }},
        {"GetPodDetails",
         [=](M& m, S id) { return statusOf(m.GetPodDetails(ctx, id, "", "mock-pod")); }},
        {"GetResourceData",
         [=](M& m, S id) { return statusOf(m.GetResourceData(ctx, id, "configmaps", "c")); }},
        {"GetResourceDetails",
         [=](M& m, S id) { return statusOf(m.GetResourceDetails(ctx, id, "pods", "p")); }},
        {"GetResourceYAML",
         [=](M& m, S id) { return statusOf(m.GetResourceYAML(ctx, id, "pods", "p")); }},
        {"GlobalSearch", [=](M& m, S id) { return statusOf(m.GlobalSearch(ctx, id, "")); }},
        {"HubbleFlows", [=](M& m, S id) { return statusOf(m.HubbleFlows(ctx, id, "", 0)); }},
        {"IngressBackends",
         [=](M& m, S id) { return statusOf(m.IngressBackends(ctx, id, "", "i")); }},
        {"ListArgoCDApplications",
         [=](M& m, S id) { return statusOf(m.ListArgoCDApplications(ctx, id, "")); }},
        {"ListCRDs", [=](M& m, S id) { return statusOf(m.ListCRDs(ctx, id)); }},
        {"ListLonghornVolumes",
         [=](M& m, S id) { return statusOf(m.ListLonghornVolumes(ctx, id, "")); }},
        {"ListNodeMetrics", [=](M& m, S id) { return statusOf(m.ListNodeMetrics(ctx, id)); }},
        {"ListPodDetails", [=](M& m, S id) { return statusOf(m.ListPodDetails(ctx, id, "")); }},
        {"ListPodMetrics", [=](M& m, S id) { return statusOf(m.ListPodMetrics(ctx, id, "")); }},
        {"ListRBACBindings", [=](M& m, S id) { return statusOf(m.ListRBACBindings(ctx, id)); }},
        {"ListResources", [=](M& m, S id) { return statusOf(m.ListResources(ctx, id, "pods")); }},
        {"ListResourcesWithStatus",
         [=](M& m, S id) { return statusOf(m.ListResourcesWithStatus(ctx, id, "pods")); }},
        {"ListResourcesWithStatusAndLabels",
         [=](M& m, S id) {
             return statusOf(m.ListResourcesWithStatusAndLabels(ctx, id, "pods", "a=b"));
         }},
        {"PodContainers", [=](M& m, S id) { return statusOf(m.PodContainers(ctx, id, "", "p")); }},
        {"PodEvents", [=](M& m, S id) { return statusOf(m.PodEvents(ctx, id, "", "p")); }},
        {"PodExec", [=](M& m, S id) { return statusOf(m.PodExec(ctx, id, "", "p", {"ls"})); }},
        {"PodExecAdvanced",
         [=](M& m, S id) { return statusOf(m.PodExecAdvanced(ctx, id, "", "p", "", {"ls"})); }},
        {"PodLogs", [=](M& m, S id) { return statusOf(m.PodLogs(ctx, id, "", "p", 1)); }},
        {"PodLogsAdvanced",
         [=](M& m, S id) { return statusOf(m.PodLogsAdvanced(ctx, id, "", "p", "", 1, 0)); }},
        {"PodLogsFollow",
         [=](M& m, S id) { return statusOf(m.PodLogsFollow(ctx, id, "", "p", "", 1, 1)); }},
        {"PodLogsStream", [=](M& m, S id) { return m.PodLogsStream(ctx, id, "", "p", "", noop); }},
        {"PortForward",
         [=](M& m, S id) { return statusOf(m.PortForward(ctx, id, "", "p", "1", "2")); }},
        {"ResourceEvents",
         [=](M& m, S id) { return statusOf(m.ResourceEvents(ctx, id, "", "pods", "p")); }},
        {"ResourceInsights", [=](M& m, S id) { return statusOf(m.ResourceInsights(ctx, id)); }},
        {"ResourceTree",
         [=](M& m, S id) { return statusOf(m.ResourceTree(ctx, id, "pods", "p")); }},
        {"SchedulingIssues", [=](M& m, S id) { return statusOf(m.SchedulingIssues(ctx, id)); }},
        {"ServiceEndpoints",
         [=](M& m, S id) { return statusOf(m.ServiceEndpoints(ctx, id, "", "s")); }},
        {"UpdateResourceData",
         [=](M& m, S id) {
             return m.UpdateResourceData(ctx, id, "secrets", "s", {{"k", "v"}});
         }},
        {"WatchEvents", [=](M& m, S id) { return m.WatchEvents(ctx, id, "", "p", noop); }},
    };
}

// gtest builds a new fixture for each test, so each one starts with its own service, and ids made
// known in one test do not carry over to the next.
struct MemoryKube : ::testing::Test {
    MemoryService mem;
    base::Context ctx = base::Context::background();
};

TEST_F(MemoryKube, UnknownIdsAreRefusedByEveryOperation) {
    // Makes "c1" known, which the success check at the end of each row depends on.
    ASSERT_TRUE(mem.Apply(ctx, "c1", "kind: X").ok());
    // All rows share one service. An operation that wrongly registered "c2" while refusing it
    // would make the next row fail, because that row expects "c2" to be unknown still.
    for (const auto& op : checkedOps()) {
        SCOPED_TRACE(op.name);
        // "C1" differs from the known id only in case, so ids have to match exactly, and the empty
        // id gets no special treatment. Each literal becomes a std::string here, which lets the
        // expected text be built with + below.
        for (const std::string id : {"c2", "", "C1"}) {
            auto st = op.call(mem, id);
            ASSERT_FALSE(st.ok());
            // The id is echoed unchanged, so the empty one gives "unknown cluster: " with nothing
            // after the blank.
            EXPECT_EQ(st.error().text(), "unknown cluster: " + id);
        }
        // Shows that the refusals came from the id and not from the row's other arguments.
        EXPECT_TRUE(op.call(mem, "c1").ok());
    }
}

// An id that was neither seeded nor applied to gets an error from both summaries, not a record
// filled with zeros.
TEST_F(MemoryKube, UnknownIdGetsEmptyRecords) {
    auto health = mem.ClusterHealthSummary(ctx, "x");
    ASSERT_FALSE(health.ok());
    auto cost = mem.ClusterCostEstimate(ctx, "x");
    ASSERT_FALSE(cost.ok());
    EXPECT_EQ(cost.error().text(), "unknown cluster: x");
}

TEST_F(MemoryKube, EmptyManifestIsRefusedAndLeavesTheIdUnknown) {
    auto st = mem.Apply(ctx, "c1", "");
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().text(), "manifest is empty");
    // The refused Apply must not register "c1" as a side effect. The manifest therefore has to be
    // checked before the id is recorded.
    EXPECT_FALSE(mem.ListResources(ctx, "c1", "applied").ok());
    // Also for a known id.
    ASSERT_TRUE(mem.Apply(ctx, "c1", "x").ok());
    EXPECT_EQ(mem.Apply(ctx, "c1", "").error().text(), "manifest is empty");
    // The one entry comes from the "x" manifest; the refused call after it added nothing.
    EXPECT_EQ(mem.ListResources(ctx, "c1", "applied")->size(), 1u);
}

TEST_F(MemoryKube, ApplyAndDeleteStateMachine) {
    // The manifest is not parsed: this text is no valid YAML and is still accepted. Each accepted
    // Apply adds one entry named "manifest" to the list "applied", whatever the text says.
    ASSERT_TRUE(mem.Apply(ctx, "c1", "not even yaml: [").ok());
    // For a known id, a list that was never stored reads as empty and not as an error. Only an
    // unknown id fails, as the check on "c2" further down shows.
    auto pods = mem.ListResources(ctx, "c1", "pods:default");
    ASSERT_TRUE(pods.ok());
    EXPECT_TRUE(pods->empty());
    EXPECT_EQ(*mem.ListResources(ctx, "c1", "applied"), std::vector<std::string>{"manifest"});
    ASSERT_TRUE(mem.Apply(ctx, "c1", "kind: Y").ok());
    // Entries are not merged by name, so two applies leave two equal ones.
    EXPECT_EQ(*mem.ListResources(ctx, "c1", "applied"),
              (std::vector<std::string>{"manifest", "manifest"}));
    EXPECT_FALSE(mem.ListResources(ctx, "c2", "applied").ok());

    // The address is a key as given: "applied" is not "applied:default".
    EXPECT_TRUE(mem.ListResources(ctx, "c1", "applied:default")->empty());

    // Names and statuses are parallel lists: the status at an index belongs to the name at the
    // same index.
    auto listed = mem.ListResourcesWithStatus(ctx, "c1", "applied");
    ASSERT_TRUE(listed.ok());
    EXPECT_EQ(listed->names, (std::vector<std::string>{"manifest", "manifest"}));
    EXPECT_EQ(listed->statuses, (std::vector<std::string>{"Ready", "Ready"}));

    // Deleting a name that is not in the list succeeds and leaves both entries in place.
    ASSERT_TRUE(mem.Delete(ctx, "c1", "applied", "other").ok());
    EXPECT_EQ(mem.ListResources(ctx, "c1", "applied")->size(), 2u);
    // One Delete removes every entry of that name, taking the list from two entries to none.
    ASSERT_TRUE(mem.Delete(ctx, "c1", "applied", "manifest").ok());
    EXPECT_TRUE(mem.ListResources(ctx, "c1", "applied")->empty());
    // The list itself need not exist either: the call succeeds and the list still reads as empty.
    ASSERT_TRUE(mem.Delete(ctx, "c1", "never", "x").ok());
    EXPECT_TRUE(mem.ListResources(ctx, "c1", "never")->empty());
    // Deleting never makes the id unknown again.
    EXPECT_TRUE(mem.ListResources(ctx, "c1", "pods").ok());
}

TEST_F(MemoryKube, SeedMakesAnIdKnownAndReplacesTheList) {
    // No Apply comes first, so Seed alone has to make "s1" known. The names are given out of
    // alphabetical order to show that the list is returned as stored, not sorted.
    mem.Seed("s1", "pods:default", {"b", "a"});
    EXPECT_EQ(*mem.ListResources(ctx, "s1", "pods:default"), (std::vector<std::string>{"b", "a"}));
    // A second Seed of the same list replaces it; appending would give "b", "a", "c".
    mem.Seed("s1", "pods:default", {"c"});
    EXPECT_EQ(*mem.ListResources(ctx, "s1", "pods:default"), std::vector<std::string>{"c"});
    ASSERT_TRUE(mem.Delete(ctx, "s1", "pods:default", "c").ok());
    EXPECT_TRUE(mem.ListResources(ctx, "s1", "pods:default")->empty());
}

TEST_F(MemoryKube, ApplyToClustersDoesNothing) {
    EXPECT_TRUE(mem.ApplyToClusters(ctx, {"a", "b"}, "kind: X").ok());
    // Unlike Apply, this call accepts an empty manifest, and an empty list of clusters too.
    EXPECT_TRUE(mem.ApplyToClusters(ctx, {}, "").ok());
    // "a" was among the clusters above and is still unknown, so the successful call recorded
    // nothing for it.
    EXPECT_FALSE(mem.ListResources(ctx, "a", "applied").ok());
}

TEST_F(MemoryKube, TextSamples) {
    // Seeding an empty list under any key is enough to make the id known. Without it every call
    // below would answer "unknown cluster: c1".
    mem.Seed("c1", "x", {});
    // Turns a failed call into its error text, so that it shows up as a readable mismatch instead
    // of dereferencing a result that holds no value.
    auto text = [](const base::Result<std::string>& r) { return r.ok() ? *r : r.error().text(); };
    // In the YAML rows the address is split at colons and its parts are trimmed: "pods : web"
    // gives kind Pods in namespace web. From "cert-manager.io_x9y:ns:more" the third part is
    // dropped, and a letter is raised after "-" and "." but not after "_" or a digit, giving
    // "Cert-Manager.Io_x9y". The name is not trimmed, so " n " keeps its blanks.
    const struct {
        const char* name;
        // The calls run while the table is being built, before the loop starts. In the follow rows
        // a line limit of 0 or -4 becomes 50 while 3 is kept; a tail of 0 in the advanced logs
        // stays 0.
        std::string got, want;
    } cases[] = {
        {"yaml title-cases the type and trims the parts",
         text(mem.GetResourceYAML(ctx, "c1", "pods : web", "api")),
         "apiVersion: v1\nkind: Pods\nmetadata:\n  name: api\n  namespace: web\n"},
        {"yaml without namespace reads default",
         text(mem.GetResourceYAML(ctx, "c1", "nodes", "n1")),
         "apiVersion: v1\nkind: Nodes\nmetadata:\n  name: n1\n  namespace: default\n"},
        {"yaml title case after separators",
         text(mem.GetResourceYAML(ctx, "c1", "cert-manager.io_x9y:ns:more", " n ")),
         "apiVersion: v1\nkind: Cert-Manager.Io_x9y\nmetadata:\n  name:  n \n  namespace: ns\n"},
        {"logs", text(mem.PodLogs(ctx, "c1", "ns", "p", 20)), "mock logs for ns/p (tail=20)"},
        {"logs advanced default container",
         text(mem.PodLogsAdvanced(ctx, "c1", "ns", "p", "", 5, 60)),
         "mock logs for ns/p (container=<default> tail=5 since=60)"},
        {"logs advanced container", text(mem.PodLogsAdvanced(ctx, "c1", "ns", "p", "app", 0, 0)),
         "mock logs for ns/p (container=app tail=0 since=0)"},
        {"follow defaults", text(mem.PodLogsFollow(ctx, "c1", "ns", "p", "", 0, 7)),
         "mock follow logs for ns/p (container=<default> max-lines=50 timeout=7)"},
        {"follow negative lines", text(mem.PodLogsFollow(ctx, "c1", "ns", "p", "c", -4, 0)),
         "mock follow logs for ns/p (container=c max-lines=50 timeout=0)"},
        {"follow lines", text(mem.PodLogsFollow(ctx, "c1", "ns", "p", "c", 3, 1)),
         "mock follow logs for ns/p (container=c max-lines=3 timeout=1)"},
        {"exec", text(mem.PodExec(ctx, "c1", "ns", "p", {"ls", "-l", "/"})),
         "mock exec on ns/p (container=<default>): ls -l /"},
        {"exec advanced", text(mem.PodExecAdvanced(ctx, "c1", "ns", "p", "side", {})),
         "mock exec on ns/p (container=side): "},
        {"dry run", text(mem.DryRun(ctx, "c1", "kind: X\n")),
         "mock dry-run: would apply:\nkind: X\n"},
        {"tree", text(mem.ResourceTree(ctx, "c1", "deployments:ns", "web")),
         "mock tree for deployments:ns/web"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.got, c.want);
    }
}

TEST_F(MemoryKube, ListAndMapSamples) {
    // Makes "c1" known; the samples below do not depend on what is seeded.
    mem.Seed("c1", "x", {});
    using V = std::vector<std::string>;
    EXPECT_EQ(*mem.PodContainers(ctx, "c1", "ns", "p"), V{"app"});
    // The namespace argument leaves no trace in the text, which is built from type and name. The
    // pod events below have the same wording with "pods" as the type. Expected values with commas
    // inside braces need the extra parentheses, or the macro would take them as several arguments.
    EXPECT_EQ(*mem.ResourceEvents(ctx, "c1", "ignored", "deployments", "web"),
              (V{"Normal Scheduled deployments/web on mock-node",
                 "Normal Pulled image for deployments/web"}));
    EXPECT_EQ(*mem.PodEvents(ctx, "c1", "ns", "p"),
              (V{"Normal Scheduled pods/p on mock-node", "Normal Pulled image for pods/p"}));
    EXPECT_EQ(*mem.ServiceEndpoints(ctx, "c1", "ns", "s"), (V{"mock-pod-1", "mock-pod-2"}));
    EXPECT_EQ(*mem.IngressBackends(ctx, "c1", "ns", "i"), V{"/ -> mock-service:80"});
    EXPECT_EQ(*mem.ListPodMetrics(ctx, "c1", "ns"),
              (kube::StringMap{{"mock-pod", "[CPU 100m | Mem 128Mi]"}}));
    EXPECT_EQ(*mem.ListNodeMetrics(ctx, "c1"),
              (kube::StringMap{{"mock-node", "[CPU 500m | Mem 2048Mi]"}}));
    EXPECT_EQ(*mem.ListPodDetails(ctx, "c1", ""),
              (kube::StringMap{{"mock-pod", "mock-node | 0 restarts | Guaranteed"}}));
    // One pod's line is the one ListPodDetails holds for it; another pod is not there.
    EXPECT_EQ(*mem.GetPodDetails(ctx, "c1", "ns", "mock-pod"),
              "mock-node | 0 restarts | Guaranteed");
    // The cluster is known here and only the pod is missing, so the error kind is checked and not
    // the unknown-cluster text.
    EXPECT_TRUE(mem.GetPodDetails(ctx, "c1", "ns", "web").error().is(base::ErrorKind::NotFound));
    EXPECT_EQ(*mem.GetResourceData(ctx, "c1", "configmaps", "c"),
              (kube::StringMap{{"mock-key", "mock-value"}}));
    EXPECT_EQ(*mem.GetResourceDetails(ctx, "c1", "deployments", "d"),
              (kube::StringMap{{"desired", "1"}, {"ready", "1"}}));
    EXPECT_EQ(
        *mem.GetNodeDetails(ctx, "c1", "n"),
        (kube::NodeDetails{{"Ready: True"}, {"mock-taint:NoSchedule"}, {"mock-label=value"}}));
    // The handle can be stopped without an error, and ended() still holds no value after that.
    auto stop = mem.PortForward(ctx, "c1", "ns", "p", "8080", "80");
    ASSERT_TRUE(stop.ok());
    EXPECT_TRUE(stop->stop().ok());
    EXPECT_FALSE(stop->ended().has_value());
    // The update is accepted but not stored: reading the same secret back gives the fixed sample,
    // not k=v.
    EXPECT_TRUE(mem.UpdateResourceData(ctx, "c1", "secrets:ns", "s", {{"k", "v"}}).ok());
    EXPECT_EQ(*mem.GetResourceData(ctx, "c1", "secrets:ns", "s"),
              (kube::StringMap{{"mock-key", "mock-value"}}));
}

TEST_F(MemoryKube, RecordSamples) {
    mem.Seed("c1", "x", {});
    // Fields not set here keep their defaults, so the comparison expects those defaults from the
    // service as well.
    kube::ClusterHealthSummary health;
    health.NodesTotal = 3;
    health.NodesReady = 3;
    health.PodsTotal = 10;
    health.PodsRunning = 10;
    health.PVCTotal = 2;
    health.PVCBound = 2;
    health.RecentWarnings = {"mock warning event"};
    EXPECT_EQ(*mem.ClusterHealthSummary(ctx, "c1"), health);
    // Fixed, not the cost formula (which would give 266).
    EXPECT_EQ(*mem.ClusterCostEstimate(ctx, "c1"), (kube::CostEstimate{3, 8, 32, 100, 250}));
    EXPECT_EQ(*mem.ResourceInsights(ctx, "c1"),
              (std::vector<kube::ResourceInsight>{
                  {"warning", "Pod", "mock-pod", "default", "No resource requests"}}));
    EXPECT_EQ(*mem.SchedulingIssues(ctx, "c1"),
              (std::vector<kube::SchedulingIssue>{
                  {"mock-pod", "default", "resources", "Exceeds node capacity", "Add nodes"}}));
    EXPECT_EQ(*mem.ListRBACBindings(ctx, "c1"),
              (std::vector<kube::RBACBinding>{{"ServiceAccount",
                                               "default",
                                               "default",
                                               "Role",
                                               "admin",
                                               "default",
                                               {{{"*"}, {"*"}, {"*"}}}}}));
    // The time is a constant, so the whole record can be compared exactly, which the certificate's
    // expiry does not allow.
    EXPECT_EQ(*mem.HubbleFlows(ctx, "c1", "", 0),
              (std::vector<kube::HubbleFlow>{{"2026-01-01T00:00:00Z", "default/pod-a",
                                              "default/pod-b", "FORWARDED", "tcp:80", "HTTP"}}));
    // A blank query still finds the sample hit, with a total of 1.
    EXPECT_EQ(*mem.GlobalSearch(ctx, "c1", "  "),
              (kube::SearchOutcome{{{"Pod", "mock-pod", "default", "name", "pods"}}, 1}));
    EXPECT_EQ(*mem.ListLonghornVolumes(ctx, "c1", ""),
              (std::vector<kube::LonghornVolume>{{"mock-vol", "longhorn-system", "10Gi", "attached",
                                                  "healthy", "node-1", "blockdev"}}));

    // The list is taken out of the temporary result into a variable of its own, so it stays valid
    // after this statement.
    auto apps = *mem.ListArgoCDApplications(ctx, "c1", "");
    // Stops the test if the list has another size, as indexing an empty vector below would be
    // undefined.
    ASSERT_EQ(apps.size(), 1u);
    EXPECT_EQ(apps[0].Name, "mock-app");
    EXPECT_EQ(apps[0].Namespace, "argocd");
    EXPECT_FALSE(apps[0].RepoURL.empty());
    EXPECT_EQ(apps[0].Path, "apps/mock");
    EXPECT_EQ(apps[0].TargetRevision, "HEAD");
    EXPECT_EQ(apps[0].SyncStatus, "Synced");
    EXPECT_EQ(apps[0].HealthStatus, "Healthy");
    EXPECT_EQ(apps[0].Resources, 5);

    auto crds = *mem.ListCRDs(ctx, "c1");
    ASSERT_EQ(crds.size(), 1u);
    // The name is built from the group the service returned, so this checks that the two agree
    // without fixing the group itself.
    EXPECT_EQ(crds[0].Name, "mock-crd." + crds[0].Group);
    EXPECT_EQ(crds[0].Versions, std::vector<std::string>{"v1"});
    EXPECT_EQ(crds[0].Scope, "Namespaced");
    EXPECT_EQ(crds[0].InstanceCount, 3);
}

TEST_F(MemoryKube, CertificateExpiresInSixtyDays) {
    mem.Seed("c1", "x", {});
    // The expiry follows the clock, so the expected text is computed once before the call and once
    // after it. The text has whole seconds: if the second changes from 10 to 11 during the call,
    // the answer equals one of the two.
    const auto before =
        base::formatRFC3339Local(base::addCalendarDays(std::chrono::system_clock::now(), 60));
    auto certs = mem.CertificateInfo(ctx, "c1", "ns");
    const auto after =
        base::formatRFC3339Local(base::addCalendarDays(std::chrono::system_clock::now(), 60));
    ASSERT_TRUE(certs.ok());
    ASSERT_EQ(certs->size(), 1u);
    const auto& c = (*certs)[0];
    EXPECT_EQ(c.Name, "mock-cert");
    EXPECT_EQ(c.Namespace, "default");
    EXPECT_EQ(c.Issuer, "mock-issuer");
    // Either side of a second change is right; comparing with one of them alone would fail now and
    // then.
    EXPECT_TRUE(c.NotAfter == before || c.NotAfter == after) << c.NotAfter;
    EXPECT_EQ(c.DaysLeft, 60);
    EXPECT_EQ(c.Ready, "True");
}

TEST_F(MemoryKube, StreamsCallBackOnTheCallersThread) {
    mem.Seed("c1", "x", {});
    // The callbacks append here without a lock, and the list is read as soon as the call returns.
    // Both work only if the callbacks run before the return and not on another thread.
    std::vector<std::string> lines;
    ASSERT_TRUE(mem.PodLogsStream(ctx, "c1", "ns", "p", "app",
                                  [&](const std::string& l) { lines.push_back(l); })
                    .ok());
    // Must stop the test on a mismatch, because front() and back() are undefined on an empty
    // vector. Ten lines are numbered 0 to 9.
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines.front(), "mock stream line 0 for ns/p");
    EXPECT_EQ(lines.back(), "mock stream line 9 for ns/p");

    // The list is reused, so without this the count of five below would include the ten log lines.
    lines.clear();
    ASSERT_TRUE(
        mem.WatchEvents(ctx, "c1", "ns", "p", [&](const std::string& l) { lines.push_back(l); })
            .ok());
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines.front(), "mock event 0 for ns/p");
    EXPECT_EQ(lines.back(), "mock event 4 for ns/p");
}

// Regression: a callback that writes to the same service must not deadlock on the service's lock.
TEST_F(MemoryKube, StreamCallbackMayCallBackIntoTheService) {
    mem.Seed("c1", "x", {});
    // Each streamed line is applied as a manifest from inside the callback. Apply needs the
    // service's lock, so the stream must not hold it while it calls out. A failing ASSERT in the
    // lambda leaves only the lambda, not the test.
    ASSERT_TRUE(
        mem.PodLogsStream(ctx, "c1", "ns", "p", "",
                          [&](const std::string& l) { ASSERT_TRUE(mem.Apply(ctx, "c1", l).ok()); })
            .ok());
    // Seed runs once per event, but each run replaces the list, so a single "yes" is left at the
    // end.
    ASSERT_TRUE(mem.WatchEvents(ctx, "c1", "ns", "p",
                                [&](const std::string&) { mem.Seed("c1", "seen", {"yes"}); })
                    .ok());
    // Ten streamed lines gave ten applies.
    EXPECT_EQ(mem.ListResources(ctx, "c1", "applied")->size(), 10u);
    EXPECT_EQ(*mem.ListResources(ctx, "c1", "seen"), std::vector<std::string>{"yes"});
}

TEST_F(MemoryKube, ConcurrentAppliesAndReads) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // t is captured by value because the loop goes on changing it while the thread runs. The
        // rest is captured by reference, which holds because the threads are joined before the
        // test returns.
        threads.emplace_back([&, t] {
            // Even and odd threads share an id, so four threads compete for each of "c0" and "c1".
            const std::string id = "c" + std::to_string(t % 2);
            for (int i = 0; i < 200; ++i) {
                // Applying first makes the id known before this thread lists it. The Delete that
                // follows names another list, so it takes nothing away from the count.
                ASSERT_TRUE(mem.Apply(ctx, id, "m").ok());
                ASSERT_TRUE(mem.ListResources(ctx, id, "applied").ok());
                (void)mem.Delete(ctx, id, "other", "x");
            }
        });
    }
    // All threads must finish before the totals are read, and destroying a thread that was not
    // joined would end the program.
    for (auto& th : threads) th.join();
    // Four threads with 200 applies each make 800; a lost append would leave fewer.
    EXPECT_EQ(mem.ListResources(ctx, "c0", "applied")->size(), 800u);
    EXPECT_EQ(mem.ListResources(ctx, "c1", "applied")->size(), 800u);
}

TEST(LocalTime, FormatsTheOffsetOrZ) {
    const char* old = std::getenv("TZ");
    // Copied because the setenv calls below may invalidate the text getenv points to. From then on
    // the old pointer serves only to tell whether the variable was set.
    const std::string saved = old ? old : "";
    const auto t = std::chrono::system_clock::from_time_t(1767225600);  // 2026-01-01T00:00:00Z
    // A POSIX TZ offset counts hours west of UTC, the reverse of the printed sign. "IST-5:30"
    // therefore gives +05:30, and "EST5" gives -05:00, which moves midnight back to 19:00 on the
    // day before.
    const struct {
        const char* tz;
        std::string want;
    } cases[] = {
        {"UTC0", "2026-01-01T00:00:00Z"},
        {"IST-5:30", "2026-01-01T05:30:00+05:30"},
        {"EST5", "2025-12-31T19:00:00-05:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tz);
        setenv("TZ", c.tz, 1);
        // Makes the C library take up the changed variable before the time is formatted.
        tzset();
        // The extra 999 milliseconds must be cut off; rounding would print second 01.
        EXPECT_EQ(base::formatRFC3339Local(t + std::chrono::milliseconds(999)), c.want);
    }
    // TZ belongs to the whole process, so it is put back for later tests. A variable that was
    // unset is removed again, since an empty one is not the same as none.
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

}  // namespace
