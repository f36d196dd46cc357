// The cluster health summary, insights and scheduling issues read from the test server.
#include <functional>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "cluster_reads_fixture.h"
#include "fixtures/scoped_zone.h"

namespace {

using fixtures::ScopedZone;
using kubetest::kCluster;

// Builds small clusters on the test server and checks what the service concludes from them: totals
// and problem lists, findings per pod and claim, and reasons why pending pods are not placed. The
// tests add objects through the two helpers or as raw JSON, call the service and compare whole
// results, order included. Others inject faults to pin down one rule across the reads: a list
// refused with 403 leaves its part out and the rest is still answered, while a list that breaks in
// another way fails the whole call.
class Health : public kubetest::ClusterReads {
  protected:
    // taints is a raw JSON array, and ready is the condition's status text, such as "True" or
    // "False". Capacity and allocatable get the same values, so a test cannot tell which of them
    // the service reads.
    void addNode(const std::string& name, const std::string& ready,
                 const std::string& taints = "[]", const std::string& cpu = "4",
                 const std::string& mem = "16Gi") {
        add(fmt::format(R"({{"apiVersion":"v1","kind":"Node","metadata":{{"name":"{}"}},
            "spec":{{"taints":{}}},
            "status":{{"conditions":[{{"type":"Ready","status":"{}"}}],
                       "capacity":{{"cpu":"{}","memory":"{}"}},"allocatable":{{"cpu":"{}","memory":"{}"}}}}}})",
                        name, taints, ready, cpu, mem, cpu, mem)
                .c_str());
    }
    // extraSpec is pasted between the braces of spec as JSON members. extraStatus follows the
    // phase directly, so it must start with a comma when it is not empty. The default container
    // requests cpu, which avoids the finding about missing requests.
    void addPod(const std::string& ns, const std::string& name, const std::string& phase,
                const std::string& extraSpec =
                    R"("containers":[{"name":"c","resources":{"requests":{"cpu":"100m"}}}])",
                const std::string& extraStatus = "") {
        add(fmt::format(
                R"({{"apiVersion":"v1","kind":"Pod","metadata":{{"name":"{}","namespace":"{}"}},
            "spec":{{{}}},"status":{{"phase":"{}"{}}}}})",
                name, ns, extraSpec, phase, extraStatus)
                .c_str());
    }
};

TEST_F(Health, SummaryFromAllFourLists) {
    // Event times are printed in local time, so the zone is pinned. The sign in a POSIX zone
    // string is reversed: XST-02 is two hours ahead of UTC, which turns 10:00Z into 12:00+02:00
    // below.
    ScopedZone zone("XST-02");
    addNode("n1", "True");
    addNode("n2", "False");
    addPod("a", "run", "Running");
    addPod("a", "wait", "Pending");
    addPod("b", "dead", "Failed");
    addPod("b", "done", "Succeeded");
    add(R"({"apiVersion":"v1","kind":"PersistentVolumeClaim","metadata":{"name":"data","namespace":"a"},
        "status":{"phase":"Pending"}})");
    add(R"({"apiVersion":"v1","kind":"PersistentVolumeClaim","metadata":{"name":"ok","namespace":"a"},
        "status":{"phase":"Bound"}})");
    add(R"({"apiVersion":"v1","kind":"Event","metadata":{"name":"e1","namespace":"a"},"type":"Warning",
        "lastTimestamp":"2024-05-01T10:00:00Z","involvedObject":{"kind":"Pod","name":"wait"},
        "message":"0/2 nodes are available"})");
    // A Normal event, newer than the warning, must not reach RecentWarnings.
    add(R"({"apiVersion":"v1","kind":"Event","metadata":{"name":"e2","namespace":"a"},"type":"Normal",
        "lastTimestamp":"2024-05-01T10:01:00Z","involvedObject":{"kind":"Pod","name":"run"},"message":"Started"})");

    auto s = svc->ClusterHealthSummary(ctx, kCluster);
    ASSERT_TRUE(s.ok()) << s.error().text();
    kube::ClusterHealthSummary want;
    want.NodesTotal = 2;
    want.NodesReady = 1;
    want.NodesNotReady = 1;
    want.PodsTotal = 4;
    want.PodsRunning = 1;
    want.PodsPending = 1;
    want.PodsFailed = 1;
    want.PodsSucceeded = 1;
    want.PVCTotal = 2;
    want.PVCBound = 1;
    want.PVCPending = 1;
    want.RecentWarnings = {"2024-05-01T12:00:00+02:00 Pod/wait: 0/2 nodes are available"};
    // Nodes that are not ready share this list with pods, marked by the node/ prefix and placed
    // first. Pending and failed pods count as problems; succeeded ones do not.
    want.ProblemPods = {"node/n2", "a/wait", "b/dead"};
    want.ProblemPVCs = {"a/data"};
    // The whole struct is compared, so a field not set in want has to keep its default.
    EXPECT_EQ(*s, want);
    // The type filter has to travel in the request as an encoded field selector, and the events
    // are to be asked for once.
    EXPECT_EQ(requestsTo("/api/v1/events?fieldSelector=type%3DWarning"), 1u);
}

TEST_F(Health, OneForbiddenListLeavesItsSectionEmpty) {
    addNode("n1", "True");
    addPod("a", "run", "Running");
    server->injectFault("/api/v1/pods", kubetest::always(403));
    auto s = svc->ClusterHealthSummary(ctx, kCluster);
    ASSERT_TRUE(s.ok()) << s.error().text();
    EXPECT_EQ(s->NodesTotal, 1);
    // The pod exists, but its list was refused, so it counts as 0 while the node is still counted.
    EXPECT_EQ(s->PodsTotal, 0);
}

// Only a refusal may leave a part out. A list that broke (cut mid-body, a server error) was
// taken as an empty one: a summary of 0 pods, a cost of nodes alone, no findings, no bindings.
TEST_F(Health, AListThatCannotBeReadFailsTheWhole) {
    addNode("n1", "True");
    // Odd numbers are Pending, so 25 of the 50 pods also match the pending-only list that
    // SchedulingIssues asks for.
    for (int i = 0; i < 50; ++i) addPod("a", fmt::format("p{}", i), i % 2 ? "Pending" : "Running");
    fixtures::Fault cut;
    cut.dropMidStream = true;
    cut.times = -1;
    using Op = std::function<base::Status(kube::ClientGoService&)>;
    // The reads return different result types. Reducing each to a plain status lets one table hold
    // them all.
    auto status = [](const auto& r) { return r ? base::ok() : base::Status(r.error()); };
    const Op summary = [&](auto& s) { return status(s.ClusterHealthSummary(ctx, kCluster)); };
    const Op cost = [&](auto& s) { return status(s.ClusterCostEstimate(ctx, kCluster)); };
    const Op insights = [&](auto& s) { return status(s.ResourceInsights(ctx, kCluster)); };
    const Op scheduling = [&](auto& s) { return status(s.SchedulingIssues(ctx, kCluster)); };
    const Op rbac = [&](auto& s) { return status(s.ListRBACBindings(ctx, kCluster)); };
    // The pods path has no query, yet it must also hit the scheduling read, which lists pods with
    // a field selector.
    const struct {
        const char* name;
        std::string path;
        fixtures::Fault fault;
        Op op;
    } cases[] = {
        {"summary, pods cut", "/api/v1/pods", cut, summary},
        {"summary, claims 500", "/api/v1/persistentvolumeclaims", kubetest::always(500), summary},
        {"cost, pods cut", "/api/v1/pods", cut, cost},
        {"cost, nodes 503", "/api/v1/nodes", kubetest::always(503), cost},
        {"insights, pods cut", "/api/v1/pods", cut, insights},
        {"scheduling, pending pods cut", "/api/v1/pods", cut, scheduling},
        {"scheduling, nodes 500", "/api/v1/nodes", kubetest::always(500), scheduling},
        {"bindings, roles 500", "/apis/rbac.authorization.k8s.io/v1/roles", kubetest::always(500),
         rbac},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case ends with a 403 still in place, which has to go before the next one
        // starts.
        server->clearFaults();
        // The read must succeed without a fault first; otherwise the failure expected below would
        // prove nothing about the fault.
        ASSERT_TRUE(c.op(*svc).ok());
        server->injectFault(c.path, c.fault);
        EXPECT_FALSE(c.op(*svc).ok());
        // The same part refused stays out, and the rest is answered.
        server->clearFaults();
        // The same path and the same read, with only the status changed to 403, so the difference
        // in outcome comes from the kind of failure.
        server->injectFault(c.path, kubetest::always(403));
        auto refused = c.op(*svc);
        EXPECT_TRUE(refused.ok()) << refused.error().text();
    }
}

TEST_F(Health, UnreachableClusterIsAnErrorNotAnEmptyCluster) {
    // The path is a prefix, so the node, pod, claim and event lists fail together.
    server->injectFault("/api/v1/", kubetest::always(503));
    auto s = svc->ClusterHealthSummary(ctx, kCluster);
    ASSERT_FALSE(s.ok());
    EXPECT_TRUE(s.error().is(base::ErrorKind::Unavailable)) << s.error().text();
    EXPECT_FALSE(svc->ResourceInsights(ctx, kCluster).ok());
    EXPECT_FALSE(svc->SchedulingIssues(ctx, kCluster).ok());

    // The profile cannot be resolved, so the error describes the profile and not the 503 that is
    // still being injected.
    auto fallback = svc->ClusterHealthSummary(ctx, "broken");
    ASSERT_FALSE(fallback.ok());
    EXPECT_EQ(
        fallback.error().text(),
        "unknown cluster: broken: profile \"Broken\": cluster Broken missing kubeconfig path");
}

TEST_F(Health, InsightsFromPodsAndClaims) {
    // The phase is Running although the container keeps crashing, so the critical finding has to
    // come from the waiting reason in containerStatuses. This one pod gives three findings:
    // missing requests, the waiting reason and the 9 restarts.
    addPod(
        "a", "crash", "Running", R"("containers":[{"name":"app"}])",
        R"(,"containerStatuses":[{"name":"app","restartCount":9,"state":{"waiting":{"reason":"CrashLoopBackOff"}}}])");
    add(R"({"apiVersion":"v1","kind":"PersistentVolumeClaim","metadata":{"name":"data","namespace":"a"},
        "status":{"phase":"Pending"}})");
    auto got = svc->ResourceInsights(ctx, kCluster);
    ASSERT_TRUE(got.ok()) << got.error().text();
    std::vector<kube::ResourceInsight> want = {
        {"warning", "Pod", "crash", "a", "Container app has no resource requests"},
        {"critical", "Pod", "crash", "a", "Container app: CrashLoopBackOff"},
        {"warning", "Pod", "crash", "a", "High restart count: 9"},
        {"warning", "PVC", "data", "a", "PVC is pending (unbound)"},
    };
    EXPECT_EQ(*got, want);

    // Claims still count when the pods cannot be read.
    server->injectFault("/api/v1/pods", kubetest::always(403));
    auto partial = svc->ResourceInsights(ctx, kCluster);
    ASSERT_TRUE(partial.ok()) << partial.error().text();
    // want.back() is the claim's finding. Comparing the whole vector also shows that the three pod
    // findings are gone.
    EXPECT_EQ(*partial, std::vector<kube::ResourceInsight>{want.back()});
}

TEST_F(Health, SchedulingIssuesOfPendingPodsOnly) {
    const std::string taint = R"([{"key":"dedicated","value":"db","effect":"NoSchedule"}])";
    addNode("n1", "True", taint, "2", "8Gi");
    addNode("n2", "True", taint, "2", "8Gi");
    addNode("n3", "True", taint, "2", "8Gi");
    // Asks for 1 cpu and 1Gi on nodes with 2 and 8Gi, so size is no obstacle. It has no
    // toleration, which gives one taint issue for each of the three nodes.
    addPod("a", "fits", "Pending",
           R"("containers":[{"resources":{"requests":{"cpu":"1","memory":"1Gi"}}}])");
    // A toleration with operator Exists and no key matches every taint, so no taint issue follows.
    // The request of 3 cpu is over the 2 of each node though under their sum of 6, so capacity is
    // judged per node. The scheduler's own message is passed on with an empty suggestion.
    addPod(
        "a", "huge", "Pending",
        R"("tolerations":[{"operator":"Exists"}],"containers":[{"resources":{"requests":{"cpu":"3"}}}])",
        R"(,"conditions":[{"type":"PodScheduled","status":"False","reason":"Unschedulable","message":"0/3 nodes are available: 3 Insufficient cpu."}])");
    // Its 64 cpu would exceed every node, so it would show up in the result if running pods were
    // examined.
    addPod("a", "running", "Running", R"("containers":[{"resources":{"requests":{"cpu":"64"}}}])");
    auto got = svc->SchedulingIssues(ctx, kCluster);
    ASSERT_TRUE(got.ok()) << got.error().text();
    std::vector<kube::SchedulingIssue> want = {
        {"fits", "a", "taint", "Pod cannot tolerate taints on node n1",
         "Add tolerations for node taints"},
        {"fits", "a", "taint", "Pod cannot tolerate taints on node n2",
         "Add tolerations for node taints"},
        {"fits", "a", "taint", "Pod cannot tolerate taints on node n3",
         "Add tolerations for node taints"},
        {"huge", "a", "scheduling", "0/3 nodes are available: 3 Insufficient cpu.", ""},
        {"huge", "a", "resources", "Pod resource requests exceed available node capacity",
         "Reduce requests or add nodes"},
    };
    EXPECT_EQ(*got, want);
    EXPECT_EQ(requestsTo("/api/v1/pods?fieldSelector=status.phase%3DPending"), 1u);

    server->injectFault("/api/v1/nodes", kubetest::always(403));
    auto noNodes = svc->SchedulingIssues(ctx, kCluster);
    ASSERT_TRUE(noNodes.ok()) << noNodes.error().text();
    // Without nodes there are no taints or capacities to compare with. Only the message stored in
    // the huge pod's own condition remains, and fits yields nothing.
    ASSERT_EQ(noNodes->size(), 1u);
    EXPECT_EQ((*noNodes)[0].IssueType, "scheduling");
}

}  // namespace
