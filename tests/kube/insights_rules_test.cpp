// Resource findings, scheduling issues and the taint rule.
#include "kube/insights_rules.h"

#include <gtest/gtest.h>

namespace {

namespace json = boost::json;

// The fixture must be a JSON array at the top level; malformed text throws and fails the test.
json::array arr(const char* text) {
    return json::parse(text).as_array();
}

TEST(CanTolerateTaints, Table) {
    using kube::Taint;
    using kube::Toleration;
    // Each NoSchedule or NoExecute taint needs a toleration that matches it, and one left over
    // makes the answer false; PreferNoSchedule does not count. In a toleration, an empty effect
    // matches any effect, an empty operator compares values as Equal does, and an empty key with
    // Exists matches every taint. The initializers are positional: key, operator, value, effect
    // for a toleration and key, value, effect for a taint.
    const struct {
        const char* name;
        std::vector<Toleration> tols;
        std::vector<Taint> taints;
        bool want;
    } cases[] = {
        {"no taints", {}, {}, true},
        {"untolerated NoSchedule", {}, {{"gpu", "yes", "NoSchedule"}}, false},
        {"untolerated NoExecute", {}, {{"gpu", "yes", "NoExecute"}}, false},
        {"PreferNoSchedule is passed over", {}, {{"gpu", "yes", "PreferNoSchedule"}}, true},
        {"empty key Exists tolerates all",
         {{"", "Exists", "", ""}},
         {{"a", "1", "NoSchedule"}, {"b", "2", "NoExecute"}},
         true},
        {"Equal with matching value",
         {{"gpu", "Equal", "yes", "NoSchedule"}},
         {{"gpu", "yes", "NoSchedule"}},
         true},
        {"Equal with other value",
         {{"gpu", "Equal", "no", "NoSchedule"}},
         {{"gpu", "yes", "NoSchedule"}},
         false},
        {"empty operator compares values",
         {{"gpu", "", "yes", ""}},
         {{"gpu", "yes", "NoExecute"}},
         true},
        {"effect must match when set",
         {{"gpu", "Exists", "", "NoExecute"}},
         {{"gpu", "yes", "NoSchedule"}},
         false},
        {"key is case-sensitive", {{"GPU", "Exists", "", ""}}, {{"gpu", "", "NoSchedule"}}, false},
        {"operator is case-sensitive",
         {{"gpu", "exists", "", ""}},
         {{"gpu", "x", "NoSchedule"}},
         false},
        {"one of two taints untolerated",
         {{"a", "Exists", "", ""}},
         {{"a", "", "NoSchedule"}, {"b", "", "NoSchedule"}},
         false},
    };
    for (const auto& c : cases) {
        // The trace adds the row's name to a failure, since the compared values are only booleans.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kube::canTolerateTaints(c.tols, c.taints), c.want);
    }
}

TEST(ResourceInsights, PodAndClaimFindingsInOrder) {
    // Pod web covers the request check: container a has no resources at all and b has an empty
    // requests object, and both are reported. A cpu request alone is enough for c, and the init
    // container without requests is not reported. Pods four and five sit on either side of the
    // restart limit.
    auto pods = arr(R"([
      {"metadata":{"name":"web","namespace":"shop"},
       "spec":{"containers":[{"name":"a"},{"name":"b","resources":{"requests":{}}},
                             {"name":"c","resources":{"requests":{"cpu":"10m"}}}],
               "initContainers":[{"name":"init"}]},
       "status":{"containerStatuses":[
         {"name":"a","restartCount":7,"state":{"waiting":{"reason":"CrashLoopBackOff"}}},
         {"name":"b","restartCount":2,"state":{"waiting":{"reason":"ContainerCreating"}}}]}},
      {"metadata":{"name":"four","namespace":"shop"},
       "spec":{"containers":[{"name":"x","resources":{"requests":{"cpu":"1"}}}]},
       "status":{"containerStatuses":[{"name":"x","restartCount":4}]}},
      {"metadata":{"name":"five","namespace":"shop"},
       "spec":{"containers":[{"name":"x","resources":{"requests":{"cpu":"1"}}}]},
       "status":{"containerStatuses":[{"name":"x","restartCount":5,"state":{"waiting":{"reason":"ErrImagePull"}}}]}}
    ])");
    // Only the phase decides for claims: the pending one is reported and the bound one is not.
    auto pvcs = arr(R"([{"metadata":{"name":"data","namespace":"db"},"status":{"phase":"Pending"}},
                        {"metadata":{"name":"ok","namespace":"db"},"status":{"phase":"Bound"}}])");
    auto got = kube::resourceInsightsFrom(&pods, &pvcs);
    // Findings keep the order of the input: within a pod the missing requests come first, then the
    // waiting reason, then the restart count, and claims follow all pods. ContainerCreating is a
    // normal waiting reason and gives nothing. Five restarts are reported and four are not, so the
    // limit includes 5.
    std::vector<kube::ResourceInsight> want = {
        {"warning", "Pod", "web", "shop", "Container a has no resource requests"},
        {"warning", "Pod", "web", "shop", "Container b has no resource requests"},
        {"critical", "Pod", "web", "shop", "Container a: CrashLoopBackOff"},
        {"warning", "Pod", "web", "shop", "High restart count: 7"},
        {"critical", "Pod", "five", "shop", "Container x: ErrImagePull"},
        {"warning", "Pod", "five", "shop", "High restart count: 5"},
        {"warning", "PVC", "data", "db", "PVC is pending (unbound)"},
    };
    EXPECT_EQ(got, want);
    // A null pod list drops only the pod findings; the pending claim is still reported.
    EXPECT_EQ(kube::resourceInsightsFrom(nullptr, &pvcs).size(), 1u);
    EXPECT_TRUE(kube::resourceInsightsFrom(nullptr, nullptr).empty());
}

TEST(SchedulingIssues, ConditionTaintsAndCapacity) {
    // The cpu amounts are written in two forms, "2" and "2000m", which mean the same. The taint on
    // n3 is only PreferNoSchedule, so it must not raise a taint issue for either pod.
    auto nodes = arr(R"([
      {"metadata":{"name":"n1"},"spec":{"taints":[{"key":"dedicated","value":"db","effect":"NoSchedule"}]},
       "status":{"allocatable":{"cpu":"2","memory":"8Gi"}}},
      {"metadata":{"name":"n2"},"spec":{"taints":[{"key":"dedicated","value":"db","effect":"NoSchedule"}]},
       "status":{"allocatable":{"cpu":"2000m","memory":"4Gi"}}},
      {"metadata":{"name":"n3"},"spec":{"taints":[{"key":"soft","effect":"PreferNoSchedule"}]},
       "status":{"allocatable":{"cpu":"1","memory":"16Gi"}}}])");
    // Pod small has two PodScheduled conditions, and only the one with status "False" may supply a
    // message. Pod big has no status, so it gets no scheduling entry, and its Exists toleration
    // has no effect set and so covers the dedicated taint on n1 and n2.
    auto pending = arr(R"([
      {"metadata":{"name":"small","namespace":"shop"},
       "spec":{"containers":[{"resources":{"requests":{"cpu":"500m","memory":"1Gi"}}}]},
       "status":{"conditions":[{"type":"PodScheduled","status":"False","message":"0/3 nodes are available: 2 node(s) had untolerated taint."},
                               {"type":"PodScheduled","status":"True","message":"ignored"}]}},
      {"metadata":{"name":"big","namespace":"shop"},
       "spec":{"tolerations":[{"key":"dedicated","operator":"Exists"}],
               "containers":[{"resources":{"requests":{"cpu":"2","memory":"1Gi"}}},
                             {"resources":{"requests":{"cpu":"1"}}}]}}])");
    auto got = kube::schedulingIssuesFrom(&nodes, pending);
    // Pod small gets one taint issue per node that repels it, even though n3 would accept it. Pod
    // big asks for 2 + 1 = 3 cores in total. No single node has more than 2, so it is reported
    // although the three nodes add up to 5: capacity is compared node by node, not as a sum.
    std::vector<kube::SchedulingIssue> want = {
        {"small", "shop", "scheduling", "0/3 nodes are available: 2 node(s) had untolerated taint.",
         ""},
        {"small", "shop", "taint", "Pod cannot tolerate taints on node n1",
         "Add tolerations for node taints"},
        {"small", "shop", "taint", "Pod cannot tolerate taints on node n2",
         "Add tolerations for node taints"},
        {"big", "shop", "resources", "Pod resource requests exceed available node capacity",
         "Reduce requests or add nodes"},
    };
    EXPECT_EQ(got, want);

    // Without a node list there is nothing to compare against.
    auto noNodes = kube::schedulingIssuesFrom(nullptr, pending);
    // The message from the pod's own condition needs no nodes and remains; the taint and capacity
    // checks are skipped. With no node list, pod big must not be reported as too large.
    ASSERT_EQ(noNodes.size(), 1u);
    EXPECT_EQ(noNodes[0].IssueType, "scheduling");
}

}  // namespace
