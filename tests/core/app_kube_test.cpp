// The Kubernetes facade: what reaches the service, the active-cluster rule, describe and search.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/app.h"
#include "fixtures/recording_kube_service.h"

namespace {

using base::statusOf;
using fixtures::RecordingKubeService;

// Calls the Kubernetes methods of core::App and checks what a recording service received and what
// the App made of the answers. A table of calls feeds three tests: arguments forwarded, errors
// handed back, and refusal when no cluster is active. The remaining tests script the service
// through its on... hooks or failWith, run one App method, then read the log with calls() or
// callsOf(). The fixture starts with no active cluster, so a test that needs one must call
// SetActiveCluster first. The last tests cover probes that run in parallel, where hooks and
// callbacks share counters under a mutex.
struct KubeFacade : ::testing::Test {
    KubeFacade()
        : app(core::Config{"/nonexistent"}), kube(std::make_shared<RecordingKubeService>()) {
        // Both pointers own the same service, so a hook set through kube later still takes effect
        // in app. A test that puts another service into app.Kube must read that one's log, since
        // kube then records nothing more.
        app.Kube = kube;
    }
    core::App app;
    std::shared_ptr<RecordingKubeService> kube;
    base::Context ctx = base::Context::background();
};

// One row of the forwarding table. The methods return different result types, and statusOf reduces
// them to a Status so that they fit one function signature.
struct ForwardCase {
    const char* name;
    std::function<base::Status(core::App&, const base::Context&)> call;
    // The name under which the service records the call, and also the key failWith uses to make it
    // fail. It is empty in the rows where no call is expected.
    std::string op;
    std::vector<std::string> args;  // after the active cluster id
};

// Builds the table anew on each call, so a caller may append rows of its own. Several arguments
// are odd on purpose: blanks around " pods : x ", an empty address and a count of -3 would show up
// at once if the App trimmed, defaulted or clamped them.
std::vector<ForwardCase> forwardCases() {
    using A = core::App;
    using C = base::Context;
    // The lambdas copy this vector, because they run after the function has returned and a
    // reference would dangle. The log holds the command as one argument, "ls,-l".
    const std::vector<std::string> cmd = {"ls", "-l"};
    return {
        {"apply", [](A& a, const C& c) { return a.KubeApply(c, "kind: X"); }, "Apply", {"kind: X"}},
        {"certificates",
         [](A& a, const C& c) { return statusOf(a.KubeCertificateInfo(c, "ns")); },
         "CertificateInfo",
         {"ns"}},
        {"cost",
         [](A& a, const C& c) { return statusOf(a.KubeClusterCostEstimate(c)); },
         "ClusterCostEstimate",
         {}},
        {"health",
         [](A& a, const C& c) { return statusOf(a.KubeClusterHealthSummary(c)); },
         "ClusterHealthSummary",
         {}},
        {"delete",
         [](A& a, const C& c) { return a.KubeDelete(c, " pods : x ", " web "); },
         "Delete",
         {" pods : x ", " web "}},
        {"dry run",
         [](A& a, const C& c) { return statusOf(a.KubeDryRun(c, "m")); },
         "DryRun",
         {"m"}},
        {"node details",
         [](A& a, const C& c) { return statusOf(a.KubeGetNodeDetails(c, "n1")); },
         "GetNodeDetails",
         {"n1"}},
        {"pod details",
         [](A& a, const C& c) { return statusOf(a.KubeGetPodDetails(c, "ns", "p1")); },
         "GetPodDetails",
         {"ns", "p1"}},
        {"resource data",
         [](A& a, const C& c) { return statusOf(a.KubeGetResourceData(c, "configmaps:ns", "cm")); },
         "GetResourceData",
         {"configmaps:ns", "cm"}},
        {"resource details",
         [](A& a, const C& c) {
             return statusOf(a.KubeGetResourceDetails(c, "deployments:ns", "d"));
         },
         "GetResourceDetails",
         {"deployments:ns", "d"}},
        {"yaml",
         [](A& a, const C& c) { return statusOf(a.KubeGetResourceYAML(c, "pods", "p")); },
         "GetResourceYAML",
         {"pods", "p"}},
        {"global search",
         [](A& a, const C& c) { return statusOf(a.KubeGlobalSearch(c, " q ")); },
         "GlobalSearch",
         {" q "}},
        {"hubble",
         [](A& a, const C& c) { return statusOf(a.KubeHubbleFlows(c, "", -3)); },
         "HubbleFlows",
         {"", "-3"}},
        {"ingress backends",
         [](A& a, const C& c) { return statusOf(a.KubeIngressBackends(c, "ns", "ing")); },
         "IngressBackends",
         {"ns", "ing"}},
        {"list",
         [](A& a, const C& c) { return statusOf(a.KubeList(c, "")); },
         "ListResources",
         {""}},
        {"argo",
         [](A& a, const C& c) { return statusOf(a.KubeListArgoCDApplications(c, "")); },
         "ListArgoCDApplications",
         {""}},
        {"crds", [](A& a, const C& c) { return statusOf(a.KubeListCRDs(c)); }, "ListCRDs", {}},
        {"longhorn",
         [](A& a, const C& c) { return statusOf(a.KubeListLonghornVolumes(c, "x")); },
         "ListLonghornVolumes",
         {"x"}},
        {"node metrics",
         [](A& a, const C& c) { return statusOf(a.KubeListNodeMetrics(c)); },
         "ListNodeMetrics",
         {}},
        {"pod details",
         [](A& a, const C& c) { return statusOf(a.KubeListPodDetails(c, "ns")); },
         "ListPodDetails",
         {"ns"}},
        {"pod metrics",
         [](A& a, const C& c) { return statusOf(a.KubeListPodMetrics(c, "ns")); },
         "ListPodMetrics",
         {"ns"}},
        {"rbac",
         [](A& a, const C& c) { return statusOf(a.KubeListRBACBindings(c)); },
         "ListRBACBindings",
         {}},
        {"list with status",
         [](A& a, const C& c) { return statusOf(a.KubeListWithStatus(c, "pods:default")); },
         "ListResourcesWithStatus",
         {"pods:default"}},
        {"list with labels",
         [](A& a, const C& c) {
             // The selector travels as its own argument after the address and is not folded into
             // it.
             return statusOf(a.KubeListWithStatusAndLabels(c, "pods:default", "app=web"));
         },
         "ListResourcesWithStatusAndLabels",
         {"pods:default", "app=web"}},
        {"containers",
         [](A& a, const C& c) { return statusOf(a.KubePodContainers(c, "ns", "p")); },
         "PodContainers",
         {"ns", "p"}},
        {"pod events",
         [](A& a, const C& c) { return statusOf(a.KubePodEvents(c, "ns", "p")); },
         "PodEvents",
         {"ns", "p"}},
        {"exec",
         [cmd](A& a, const C& c) { return statusOf(a.KubePodExec(c, "ns", "p", cmd)); },
         "PodExec",
         {"ns", "p", "ls,-l"}},
        {"exec advanced",
         [cmd](A& a, const C& c) {
             // The container comes between the pod and the command; "side" differs from the other
             // values, so a swap would show.
             return statusOf(a.KubePodExecAdvanced(c, "ns", "p", "side", cmd));
         },
         "PodExecAdvanced",
         {"ns", "p", "side", "ls,-l"}},
        {"logs",
         [](A& a, const C& c) { return statusOf(a.KubePodLogs(c, "ns", "p", 7)); },
         "PodLogs",
         {"ns", "p", "7"}},
        {"logs advanced",
         [](A& a, const C& c) {
             // Two different numbers, so that exchanging them would fail the comparison; the log
             // keeps them as the texts "100" and "3600".
             return statusOf(a.KubePodLogsAdvanced(c, "ns", "p", "app", 100, 3600));
         },
         "PodLogsAdvanced",
         {"ns", "p", "app", "100", "3600"}},
        {"logs follow",
         [](A& a, const C& c) { return statusOf(a.KubePodLogsFollow(c, "ns", "p", "", 0, 5)); },
         "PodLogsFollow",
         {"ns", "p", "", "0", "5"}},
        {"logs stream",
         [](A& a, const C& c) {
             // A function has no text to compare, so the log holds the fixed word "<callback>" in
             // its place.
             return a.KubePodLogsStream(c, "ns", "p", "app", [](const std::string&) {});
         },
         "PodLogsStream",
         {"ns", "p", "app", "<callback>"}},
        {"port forward",
         [](A& a, const C& c) { return statusOf(a.KubePortForward(c, "ns", "p", "8080", "80")); },
         "PortForward",
         {"ns", "p", "8080", "80"}},
        {"insights",
         [](A& a, const C& c) { return statusOf(a.KubeResourceInsights(c)); },
         "ResourceInsights",
         {}},
        {"tree",
         [](A& a, const C& c) { return statusOf(a.KubeResourceTree(c, "pods:ns", "p")); },
         "ResourceTree",
         {"pods:ns", "p"}},
        {"scheduling",
         [](A& a, const C& c) { return statusOf(a.KubeSchedulingIssues(c)); },
         "SchedulingIssues",
         {}},
        {"endpoints",
         [](A& a, const C& c) { return statusOf(a.KubeServiceEndpoints(c, "ns", "svc")); },
         "ServiceEndpoints",
         {"ns", "svc"}},
        {"update data",
         [](A& a, const C& c) {
             // The map is logged as a single argument of key=value pairs joined by commas, hence
             // "a=1,b=2" in the row.
             return a.KubeUpdateResourceData(c, "secrets:ns", "s", {{"a", "1"}, {"b", "2"}});
         },
         "UpdateResourceData",
         {"secrets:ns", "s", "a=1,b=2"}},
        {"watch events",
         [](A& a, const C& c) {
             return a.KubeWatchEvents(c, "ns", "p", [](const std::string&) {});
         },
         "WatchEvents",
         {"ns", "p", "<callback>"}},
        {"resource events",
         [](A& a, const C& c) { return statusOf(a.KubeResourceEvents(c, "pods:ns:extra", "p")); },
         "ResourceEvents",
         {"ns", "pods", "p"}},
    };
}

// Runs the table for the success path. The resource events row is the one whose address arrives in
// pieces: "pods:ns:extra" is logged as "ns", "pods", and the third part is dropped.
TEST_F(KubeFacade, EveryOperationPassesTheActiveClusterAndArgumentsUnchanged) {
    app.SetActiveCluster("c1");
    for (const auto& c : forwardCases()) {
        SCOPED_TRACE(c.name);
        // A fresh service per row starts with an empty log, so the count of one below belongs to
        // this row alone.
        auto svc = std::make_shared<RecordingKubeService>();
        app.Kube = svc;
        EXPECT_TRUE(c.call(app, ctx).ok());
        std::vector<std::string> want = {"c1"};
        // The cluster id comes first and the row's arguments follow: the logs row expects {"c1",
        // "ns", "p", "7"}.
        want.insert(want.end(), c.args.begin(), c.args.end());
        // This has to stop the test, because the next lines index calls()[0], which an empty log
        // does not have.
        ASSERT_EQ(svc->calls().size(), 1u);
        EXPECT_EQ(svc->calls()[0].op, c.op);
        EXPECT_EQ(svc->calls()[0].args, want);
    }
}

// Text and kind must both survive with no prefix added. KubeDescribeResource behaves differently:
// it puts "get yaml: " before the service's text, which is one reason it is not in the table.
TEST_F(KubeFacade, ServiceErrorsPassThroughUnchanged) {
    app.SetActiveCluster("c1");
    for (const auto& c : forwardCases()) {
        SCOPED_TRACE(c.name);
        auto svc = std::make_shared<RecordingKubeService>();
        // The failure is tied to the row's op, so a method that reached some other operation would
        // succeed here and trip the check below.
        svc->failWith(c.op, base::Error("unknown cluster: c1", base::ErrorKind::NotFound));
        app.Kube = svc;
        auto st = c.call(app, ctx);
        ASSERT_FALSE(st.ok());
        EXPECT_EQ(st.error().text(), "unknown cluster: c1");
        EXPECT_TRUE(st.error().is(base::ErrorKind::NotFound));
    }
}

TEST_F(KubeFacade, NoActiveClusterFailsBeforeAnyCall) {
    auto cases = forwardCases();
    // Describe and search are added here and kept out of the shared table because they do not map
    // to one plain call: describe asks for YAML and events together, and search lists many types
    // and swallows their errors.
    cases.push_back({"describe",
                     [](core::App& a, const base::Context& c) {
                         return statusOf(a.KubeDescribeResource(c, "pods:ns", "p"));
                     },
                     "",
                     {}});
    // Without an active cluster search reports an error, in contrast to the empty success it gives
    // when the lists themselves fail.
    cases.push_back({"search",
                     [](core::App& a, const base::Context& c) {
                         return statusOf(a.KubeSearchResources(c, "web"));
                     },
                     "",
                     {}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto st = c.call(app, ctx);
        ASSERT_FALSE(st.ok());
        EXPECT_EQ(st.error().text(), "no active cluster selected");
    }
    // All rows ran against the fixture's own service, so one look at its log after the loop covers
    // them all.
    EXPECT_TRUE(kube->calls().empty());
}

TEST_F(KubeFacade, ResultsPassThrough) {
    app.SetActiveCluster("c1");
    kube->onListResourcesWithStatus = [](const base::Context&, const std::string&,
                                         const std::string&) {
        // Names and statuses are parallel lists: "a" is Running and "b" is Pending, so their order
        // must survive too.
        return kube::NamesAndStatuses{{"a", "b"}, {"Running", "Pending"}};
    };
    auto listed = app.KubeListWithStatus(ctx, "pods");
    ASSERT_TRUE(listed.ok());
    EXPECT_EQ(listed->names, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(listed->statuses, (std::vector<std::string>{"Running", "Pending"}));
}

// No cluster is made active before the first three calls; their ids come from the caller.
TEST_F(KubeFacade, MultiClusterOperationsNeedNoActiveCluster) {
    EXPECT_TRUE(app.KubeApplyToClusters(ctx, {"a", "b"}, "m").ok());
    EXPECT_TRUE(app.KubeClusterHealthSummaryFor(ctx, "other").ok());
    // An empty id is handed on as it is. It neither falls back to the active cluster nor gives "no
    // active cluster selected".
    EXPECT_TRUE(app.KubeClusterHealthSummaryFor(ctx, "").ok());
    // Comparing the whole log checks the order of the calls and rules out extra ones. The list of
    // ids is logged as one argument, "a,b", with no active cluster before it.
    std::vector<RecordingKubeService::Call> want = {
        {"ApplyToClusters", {"a,b", "m"}},
        {"ClusterHealthSummary", {"other"}},
        {"ClusterHealthSummary", {""}},
    };
    EXPECT_EQ(kube->calls(), want);

    // With an active cluster the explicit id still wins.
    app.SetActiveCluster("c1");
    EXPECT_TRUE(app.KubeClusterHealthSummaryFor(ctx, "other").ok());
    EXPECT_EQ(kube->callsOf("ClusterHealthSummary").back(), (std::vector<std::string>{"other"}));
}

// The type ends at the first colon and the namespace at the second; what follows is dropped. The
// service takes the namespace before the type, the reverse of their order in the address.
TEST_F(KubeFacade, ResourceEventsSplitsAtEveryColon) {
    app.SetActiveCluster("c1");
    const struct {
        const char* name;
        std::string address, ns, type;
    } cases[] = {
        {"type alone", "nodes", "", "nodes"},
        {"type and namespace", "pods:web", "web", "pods"},
        {"second colon ends the namespace", "pods:web:x", "web", "pods"},
        {"blanks are kept", " pods : web ", " web ", " pods "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one service, so its log grows and back() picks the call just made.
        ASSERT_TRUE(app.KubeResourceEvents(ctx, c.address, "obj").ok());
        EXPECT_EQ(kube->callsOf("ResourceEvents").back(),
                  (std::vector<std::string>{"c1", c.ns, c.type, "obj"}));
    }
}

// The report is a YAML section followed by an events section. The YAML ends in its own newline and
// "\n\n" is added after it, which leaves two empty lines before the events heading. Failing events
// become a line of the report, and the call as a whole still succeeds.
TEST_F(KubeFacade, DescribeResourceReport) {
    app.SetActiveCluster("c1");
    const std::string yaml = "kind: Pod\nmetadata:\n  name: p\n";
    const struct {
        const char* name;
        std::optional<std::vector<std::string>> events;  // nullopt: the events call fails
        std::string want;
    } cases[] = {
        {"with events",
         std::vector<std::string>{"Normal Pulled: ok", "Warning BackOff: restarting"},
         "=== Resource YAML ===\n" + yaml +
             "\n\n=== Events ===\nNormal Pulled: ok\nWarning BackOff: restarting\n"},
        {"without events", std::vector<std::string>{},
         "=== Resource YAML ===\n" + yaml + "\n\n=== Events ===\nNo events found.\n"},
        {"events fail", std::nullopt,
         "=== Resource YAML ===\n" + yaml +
             "\n\n=== Events ===\nError fetching events: forbidden: events\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto svc = std::make_shared<RecordingKubeService>();
        // The lambda takes whatever arguments the hook passes. It may hold yaml by reference
        // because yaml is declared outside the loop and lives through the calls.
        svc->onGetResourceYAML = [&](auto&&...) { return base::Result<std::string>(yaml); };
        // An empty list and a missing one are different cases: the first gives "No events found.",
        // the second makes the events call fail.
        if (c.events) {
            auto lines = *c.events;
            // The hook gets its own copy of the lines, as the local vector ends with this block
            // while the service is called later.
            svc->onResourceEvents = [lines](auto&&...) {
                return base::Result<std::vector<std::string>>(lines);
            };
        } else {
            // Failing the events half is enough: the combined call is logged together with its two
            // halves, and what is set on a half shows in the report.
            svc->failWith("ResourceEvents", base::Error("forbidden: events"));
        }
        app.Kube = svc;
        // The third part of the address tells this split from the one in KubeResourceEvents: here
        // "ns:x" stays whole as the namespace, there the "x" would be dropped.
        auto report = app.KubeDescribeResource(ctx, "pods:ns:x", "p");
        ASSERT_TRUE(report.ok());
        EXPECT_EQ(*report, c.want);
        // One service call, so the service can look the type up once for both parts.
        EXPECT_EQ(
            svc->callsOf("ResourceYAMLAndEvents"),
            (std::vector<std::vector<std::string>>{{"c1", "pods:ns:x", "p", "ns:x", "pods"}}));
        // The YAML gets the unsplit address; the events all the text after the first colon.
        EXPECT_EQ(svc->callsOf("GetResourceYAML"),
                  (std::vector<std::vector<std::string>>{{"c1", "pods:ns:x", "p"}}));
        EXPECT_EQ(svc->callsOf("ResourceEvents"),
                  (std::vector<std::vector<std::string>>{{"c1", "ns:x", "pods", "p"}}));
    }
}

// "nodes" has no colon, so the whole address is the type and the namespace is empty. The events
// are still asked for.
TEST_F(KubeFacade, DescribeClusterScopedAsksEventsWithEmptyNamespace) {
    app.SetActiveCluster("c1");
    ASSERT_TRUE(app.KubeDescribeResource(ctx, "nodes", "n1").ok());
    EXPECT_EQ(kube->callsOf("ResourceEvents"),
              (std::vector<std::vector<std::string>>{{"c1", "", "nodes", "n1"}}));
}

// The YAML is the part the report cannot do without, so its failure fails the call, unlike a
// failure of the events. The prefix changes the text but keeps the kind, so a caller can still
// test for NotFound.
TEST_F(KubeFacade, DescribeFailsWhenTheYAMLCannotBeRead) {
    app.SetActiveCluster("c1");
    kube->failWith("GetResourceYAML",
                   base::Error("unknown cluster: c1", base::ErrorKind::NotFound));
    auto report = app.KubeDescribeResource(ctx, "pods:ns", "p");
    ASSERT_FALSE(report.ok());
    EXPECT_EQ(report.error().text(), "get yaml: unknown cluster: c1");
    EXPECT_TRUE(report.error().is(base::ErrorKind::NotFound));
    // The events went out together with the YAML; the report is still the YAML's error alone.
}

// Adds scripted lists to an active cluster "c1". The base constructor has already run, so app and
// kube are ready here. Types with matches, types that fail and types with no names are mixed, so
// one search meets all three.
struct SearchFixture : KubeFacade {
    SearchFixture() {
        app.SetActiveCluster("c1");
        kube->onListResources =
            [](const base::Context&, const std::string& cluster,
               const std::string& type) -> base::Result<std::vector<std::string>> {
            // Search drops list errors, so a wrong cluster id would show as missing hits and not
            // as this text.
            if (cluster != "c1") return base::Error("wrong cluster");
            // "Web-1" checks that case is ignored in matching yet kept in the result; "db-0" must
            // be filtered out.
            if (type == "pods") return std::vector<std::string>{"Web-1", "db-0", "web-2"};
            if (type == "services") return std::vector<std::string>{"web", "api"};
            if (type == "clusterroles") return std::vector<std::string>{"web"};
            // Two types refuse to be listed; the search must go on and return the hits from the
            // others.
            if (type == "secrets" || type == "nodes") return base::Error("forbidden");
            return std::vector<std::string>{};
        };
    }
};

// The query is trimmed and matched without regard to case, so "  WEB " finds "web", "Web-1" and
// "web-2". Hits come ordered by type and then by name, whichever list answered first.
TEST_F(SearchFixture, ListsAllTypesAndSortsTheHits) {
    auto hits = app.KubeSearchResources(ctx, "  WEB ");
    ASSERT_TRUE(hits.ok());
    std::vector<core::SearchResult> want = {
        {"clusterroles", "", "web"},
        {"pods", "", "Web-1"},
        {"pods", "", "web-2"},
        {"services", "", "web"},
    };
    EXPECT_EQ(*hits, want);

    auto calls = kube->callsOf("ListResources");
    // One list per type, with the two refused ones counted as well.
    ASSERT_EQ(calls.size(), 21u);
    std::vector<std::string> types;
    // Element 0 of a logged call is the cluster id; element 1 is the type.
    for (const auto& c : calls) types.push_back(c[1]);
    // The lists run at the same time, so their order in the log varies from run to run and must be
    // fixed before comparing.
    std::sort(types.begin(), types.end());
    std::vector<std::string> wantTypes = {"clusterrolebindings",
                                          "clusterroles",
                                          "configmaps",
                                          "cronjobs",
                                          "daemonsets",
                                          "deployments",
                                          "ingresses",
                                          "jobs",
                                          "namespaces",
                                          "networkpolicies",
                                          "nodes",
                                          "persistentvolumeclaims",
                                          "persistentvolumes",
                                          "pods",
                                          "replicasets",
                                          "rolebindings",
                                          "roles",
                                          "secrets",
                                          "serviceaccounts",
                                          "services",
                                          "statefulsets"};
    EXPECT_EQ(types, wantTypes);
}

// A query of blanks is empty once trimmed, and an empty text is contained in any name. The search
// therefore returns no hits without asking the service at all.
TEST_F(SearchFixture, BlankQueryListsNothing) {
    auto hits = app.KubeSearchResources(ctx, " \t ");
    ASSERT_TRUE(hits.ok());
    EXPECT_TRUE(hits->empty());
    EXPECT_TRUE(kube->calls().empty());
}

TEST_F(SearchFixture, AllTypesFailingIsAnEmptySuccess) {
    // This failure has to win over the hook set by SearchFixture; if the hook still answered,
    // "web" would give four hits.
    kube->failWith("ListResources", base::Error("unknown cluster: c1"));
    auto hits = app.KubeSearchResources(ctx, "web");
    ASSERT_TRUE(hits.ok());
    EXPECT_TRUE(hits->empty());
    // A failing type does not cut the search short: the other types are still asked.
    EXPECT_EQ(kube->callsOf("ListResources").size(), 21u);
}

TEST_F(SearchFixture, WorkersRunConcurrently) {
    // Every worker waits until all 21 have started; run one after another this would never end.
    std::mutex mu;
    std::condition_variable cv;
    int started = 0;
    // Replaces the fixture's hook. The captured locals outlive the workers' use of them because
    // the search collects their answers before it returns.
    kube->onListResources = [&](const base::Context&, const std::string&,
                                const std::string& type) -> base::Result<std::vector<std::string>> {
        std::unique_lock lock(mu);
        ++started;
        cv.notify_all();
        // Waiting releases mu, which lets the next worker in to count itself. The predicate covers
        // a notify that came before the wait. The ten seconds turn missing concurrency into an
        // error, and so into fewer hits, where an unbounded wait would hang the test.
        bool all = cv.wait_for(lock, std::chrono::seconds(10), [&] { return started == 21; });
        if (!all) return base::Error("not concurrent");
        return std::vector<std::string>{type + "-x"};
    };
    auto hits = app.KubeSearchResources(ctx, "-x");
    ASSERT_TRUE(hits.ok());
    // Each type returned one name ending in "-x", so 21 hits mean that no worker timed out.
    EXPECT_EQ(hits->size(), 21u);
}

}  // namespace

namespace {

// The pods of a refresh with their details come from one service call, on the active cluster.
TEST_F(KubeFacade, PodsWithDetailsOnTheActiveCluster) {
    // The answer carries two results, list and details. With no active cluster both must hold an
    // error, so a caller may look at either one first.
    auto none = app.KubeListPodsWithDetails(ctx, "ns", "");
    ASSERT_FALSE(none.list.ok());
    EXPECT_EQ(none.list.error().text(), "no active cluster selected");
    EXPECT_FALSE(none.details.ok());
    EXPECT_TRUE(kube->calls().empty());

    app.SetActiveCluster("c1");
    kube->onListResourcesWithStatus = [](const base::Context&, const std::string&,
                                         const std::string&) {
        return kube::NamesAndStatuses{{"a"}, {"Running"}};
    };
    auto both = app.KubeListPodsWithDetails(ctx, "ns", "");
    ASSERT_TRUE(both.list.ok());
    EXPECT_EQ(both.list->names, std::vector<std::string>{"a"});
    EXPECT_TRUE(both.details.ok());
    // The namespace takes two forms: the list is asked by address, "pods:ns", and the details by
    // the bare "ns". The empty selector chose the list operation without labels.
    EXPECT_EQ(kube->callsOf("ListResourcesWithStatus").back(),
              (std::vector<std::string>{"c1", "pods:ns"}));
    EXPECT_EQ(kube->callsOf("ListPodDetails").back(), (std::vector<std::string>{"c1", "ns"}));
    (void)app.KubeListPodsWithDetails(ctx, "ns", "app=web");
    // A selector that is not empty moves the list to the operation with labels and is passed as a
    // separate argument.
    EXPECT_EQ(kube->callsOf("ListResourcesWithStatusAndLabels").back(),
              (std::vector<std::string>{"c1", "pods:ns", "app=web"}));
}

}  // namespace

namespace {

// The answer of a quick cluster. Its node count of 1 lets a test see that the summary itself came
// through, not just a success.
kube::ClusterHealthSummary oneNode() {
    kube::ClusterHealthSummary s;
    s.NodesTotal = s.NodesReady = 1;
    return s;
}

}  // namespace

// The probes shared one deadline: behind 16 silent clusters every later one, however quick,
// started past it and read "no answer".
TEST_F(KubeFacade, EachHealthProbeHasTheLimitFromItsOwnStart) {
    app.HealthProbeLimit = std::chrono::milliseconds(500);
    // Probes run on several threads, so the counter they share needs a lock.
    std::mutex mu;
    int startedDone = 0;
    kube->onClusterHealthSummary =
        [&](const base::Context& c,
            const std::string& id) -> base::Result<kube::ClusterHealthSummary> {
        // Looks at the context on entry, before any waiting: a probe whose time ran out while it
        // stood in a queue would be counted here.
        if (c.done()) {
            std::lock_guard lock(mu);
            ++startedDone;
            return *c.err();
        }
        // rfind with position 0 can match at the very start alone, so this is a test for the
        // prefix.
        if (id.rfind("silent", 0) == 0) {
            // The hour is never meant to pass: the probe's context ends the wait after 500 ms, and
            // err() then holds the reason.
            c.waitFor(std::chrono::hours(1));
            return *c.err();
        }
        return oneNode();
    };
    std::vector<std::string> ids;
    // Enough silent clusters, listed first, to delay the quick ones if places are limited. Were 16
    // probes to run at once, the 40 would take two rounds of 500 ms and part of a third, so the
    // quick ones would start about 1 s in, past a deadline counted from the start of the call.
    for (int i = 0; i < 40; ++i) ids.push_back("silent-" + std::to_string(i));
    for (int i = 0; i < 5; ++i) ids.push_back("quick-" + std::to_string(i));
    auto answers = app.KubeClusterHealthSummariesFor(ctx, ids);
    // Answers stand in the order of the ids, and the loop below indexes both lists, so a wrong
    // size must stop the test.
    ASSERT_EQ(answers.size(), ids.size());
    EXPECT_EQ(startedDone, 0) << "a probe started with its time already spent";
    for (std::size_t i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(ids[i]);
        if (i < 40) {
            ASSERT_FALSE(answers[i].ok());
            // The context's own error is replaced by a text that names the limit.
            EXPECT_EQ(answers[i].error().text(), "no answer within 500ms");
        } else {
            ASSERT_TRUE(answers[i].ok()) << answers[i].error().text();
            EXPECT_EQ(answers[i]->NodesTotal, 1);
        }
    }
}

// The dashboard drew its cards after the slowest answer: each answer is handed over as it comes,
// so a quick cluster listed after silent ones is heard while they still wait.
TEST_F(KubeFacade, HealthAnswersArriveAsEachClusterAnswers) {
    app.HealthProbeLimit = std::chrono::seconds(30);  // a hang guard: nothing waits for it
    // Guards quickAnswered and order, which the service hook and the answer callback touch from
    // different threads.
    std::mutex mu;
    std::condition_variable cv;
    int quickAnswered = 0;
    // The silent probes hold their places until all ten quick clusters are heard. Started in list
    // order, more than 20 probes must therefore be under way at once, or no quick one would begin
    // before the silent ones reach their deadline.
    constexpr int kSilent = 20, kQuick = 10;
    kube->onClusterHealthSummary =
        [&](const base::Context& c,
            const std::string& id) -> base::Result<kube::ClusterHealthSummary> {
        if (id.rfind("silent", 0) != 0) return oneNode();
        // Silent until every quick cluster was heard, or until the probe's end.
        std::unique_lock lock(mu);
        // Waiting frees mu so that the callback can count. The probe's context must carry a
        // deadline, which HealthProbeLimit gives it; that bounds the wait if the quick answers are
        // not handed over early.
        cv.wait_until(lock, *c.deadline(), [&] { return quickAnswered == kQuick; });
        return base::Error("silent " + id);
    };
    std::vector<std::string> ids;
    for (int i = 0; i < kSilent; ++i) ids.push_back("silent-" + std::to_string(i));
    for (int i = 0; i < kQuick; ++i) ids.push_back("quick-" + std::to_string(i));
    std::vector<std::size_t> order;
    auto answers = app.KubeClusterHealthSummariesFor(
        ctx, ids, [&](std::size_t i, const base::Result<kube::ClusterHealthSummary>& r) {
            // Recording the index and counting it happen under one lock, so a silent probe that
            // wakes finds all ten quick answers already in order.
            std::lock_guard lock(mu);
            order.push_back(i);
            EXPECT_EQ(r.ok(), i >= kSilent) << ids[i];
            // The left side is tested first, so silent answers do not raise the count. The tenth
            // quick one wakes all the waiting probes.
            if (i >= kSilent && ++quickAnswered == kQuick) cv.notify_all();
        });
    // The callback ran once for each cluster. The size is checked first because the next line
    // indexes order.
    ASSERT_EQ(order.size(), ids.size());
    // No silent probe can return before the tenth quick answer is recorded, so the first ten
    // entries must all be 20 or higher.
    for (int k = 0; k < kQuick; ++k) EXPECT_GE(order[k], std::size_t(kSilent)) << k;
    // The returned list keeps the order of the ids although the answers arrived in another. An
    // error the service gave itself keeps its text and is not turned into "no answer".
    EXPECT_EQ(answers[0].error().text(), "silent silent-0");
    EXPECT_TRUE(answers[kSilent].ok());
}
