// Argo CD applications, Longhorn volumes and Hubble flow lines into records.
#include "kube/ecosystem_records.h"

#include <gtest/gtest.h>

namespace {

namespace json = boost::json;

// json::parse throws on malformed text, so a typo in a fixture fails the test at once instead of
// passing as an empty object.
json::object obj(const char* text) {
    return json::parse(text).as_object();
}

TEST(ArgoApp, FieldsAndWrongTypes) {
    // The three empty objects under resources are enough for the expected count of 3: the elements
    // are counted, not looked into.
    auto full = kube::argoAppFromObject(obj(R"({"metadata":{"name":"shop","namespace":"argocd"},
        "spec":{"source":{"repoURL":"https://git.example/shop","path":"deploy","targetRevision":"main"}},
        "status":{"sync":{"status":"Synced"},"health":{"status":"Healthy"},"resources":[{},{},{}]}})"));
    EXPECT_EQ(full, (kube::ArgoApp{"shop", "argocd", "https://git.example/shop", "deploy", "main",
                                   "Synced", "Healthy", 3}));

    // A missing status, a number for path and a null repoURL all read as empty text, and the
    // resource count as 0. Nothing here may throw, because one odd object should not cost the
    // caller its record.
    auto noStatus = kube::argoAppFromObject(
        obj(R"({"metadata":{"name":"a"},"spec":{"source":{"path":42,"repoURL":null}}})"));
    EXPECT_EQ(noStatus, (kube::ArgoApp{"a", "", "", "", "", "", "", 0}));

    // Here the wrong type sits one level higher: source is text, sync is a list and resources is
    // an object. Its one member must not be counted, so the result equals a default record.
    auto oddLevels = kube::argoAppFromObject(
        obj(R"({"spec":{"source":"x"},"status":{"sync":[],"resources":{"a":1}}})"));
    EXPECT_EQ(oddLevels, kube::ArgoApp{});
}

TEST(LonghornVolume, AttachedNodeSources) {
    // The rows fix the order in which AttachedNode is filled: currentNodeID, lastPVCRefAt,
    // lastPodRefAt, then ownerID. An empty string counts as absent and passes the choice on, as in
    // the second row, where "" gives way to "pvc-ref". A value of the wrong type is passed over in
    // the same way.
    const struct {
        const char* name;
        const char* status;
        const char* want;
    } cases[] = {
        {"current node first", R"({"currentNodeID":"node-a","ownerID":"node-b",
            "kubernetesStatus":{"lastPVCRefAt":"2024-01-01T00:00:00Z"}})",
         "node-a"},
        {"empty current node, PVC reference", R"({"currentNodeID":"",
            "kubernetesStatus":{"lastPVCRefAt":"pvc-ref","lastPodRefAt":"pod-ref"}})",
         "pvc-ref"},
        {"empty PVC reference, pod reference", R"({"kubernetesStatus":{"lastPVCRefAt":"",
            "lastPodRefAt":"pod-ref"},"ownerID":"node-b"})",
         "pod-ref"},
        {"owner last", R"({"kubernetesStatus":{},"ownerID":"node-b"})", "node-b"},
        {"wrongly typed sources", R"({"currentNodeID":7,"kubernetesStatus":"x","ownerID":3})", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json::object v = obj(R"({"metadata":{"name":"pv1","namespace":"longhorn-system"},
            "spec":{"size":"10737418240","frontend":"blockdev"}})");
        // Only the status differs between rows, so a failure points at the choice of source and
        // not at metadata or spec.
        v["status"] = json::parse(c.status);
        EXPECT_EQ(kube::longhornVolumeFromObject(v).AttachedNode, c.want);
    }
    auto v = kube::longhornVolumeFromObject(obj(R"({"metadata":{"name":"pv1","namespace":"lh"},
        "spec":{"size":"10Gi","frontend":"blockdev"},"status":{"state":"attached","robustness":"healthy"}})"));
    // With none of the four node sources in the status, AttachedNode stays empty while state and
    // robustness are still filled.
    EXPECT_EQ(v,
              (kube::LonghornVolume{"pv1", "lh", "10Gi", "attached", "healthy", "", "blockdev"}));
    // A numeric size is not turned into "10"; only a JSON string is taken.
    EXPECT_EQ(kube::longhornVolumeFromObject(obj(R"({"spec":{"size":10}})")).Size, "");
}

TEST(HubbleArguments, NamespaceAndLast) {
    using V = std::vector<std::string>;
    // An empty namespace leaves out the flag and its value together. A count of zero or below
    // falls back to 100, so --last is present in each of these calls.
    EXPECT_EQ(kube::hubbleArguments("", 0), (V{"observe", "-o", "jsonpb", "--last", "100"}));
    EXPECT_EQ(kube::hubbleArguments("", -3), (V{"observe", "-o", "jsonpb", "--last", "100"}));
    // The vectors are compared element by element, so the namespace pair has to come before
    // --last.
    EXPECT_EQ(kube::hubbleArguments("shop", 25),
              (V{"observe", "-o", "jsonpb", "--namespace", "shop", "--last", "25"}));
}

TEST(HubbleFlows, FlatShape) {
    // One flow per line; blank lines and surrounding blanks are dropped.
    auto flows = kube::parseHubbleFlows(
        "\n  "
        R"({"time":"2024-05-01T10:00:00Z","verdict":"FORWARDED","source":{"Identity":{"namespace":"shop","pod_name":"web-1"},"IP":"10.0.0.1"},"destination":{"Identity":{"namespace":"","pod_name":""},"IP":"10.0.0.9"},"l4":{"TCP":{"destination_port":443},"UDP":null}})"
        "  \n\n"
        R"({"time":"t2","verdict":"DROPPED","l4":{"TCP":null,"UDP":{"destination_port":53}},"l7":{"type":"REQUEST","dns":{"query":""}}})"
        "\r\n"
        R"({"time":"t3","l7":{"type":"","dns":{"query":"example.org."}}})"
        "\n"
        R"({"TIME":"t4","Verdict":"AUDIT"})"
        "\n");
    // The size is asserted, not just expected, because the indexing below would run past the end
    // of a shorter list.
    ASSERT_EQ(flows.size(), 4u);
    EXPECT_EQ(flows[0], (kube::HubbleFlow{"2024-05-01T10:00:00Z", "shop/web-1", "10.0.0.9",
                                          "FORWARDED", "tcp:443", ""}));
    // An empty DNS query does not count as a query, so the summary falls back to the l7 type. With
    // neither identity nor IP, both endpoints stay empty.
    EXPECT_EQ(flows[1], (kube::HubbleFlow{"t2", "", "", "DROPPED", "udp:53", "L7: REQUEST"}));
    // The query is enough for a summary even when the l7 type is empty, and its trailing dot is
    // kept.
    EXPECT_EQ(flows[2].Summary, "DNS: example.org.");
    EXPECT_EQ(flows[2].Protocol, "unknown");
    // Keys are matched without regard to case: "TIME" and "Verdict" fill the same fields as their
    // lower-case forms.
    EXPECT_EQ(flows[3].Timestamp, "t4");
    EXPECT_EQ(flows[3].Verdict, "AUDIT");
}

TEST(HubbleFlows, WhatHubblePrints) {
    // In this shape the flow sits under "flow", both addresses sit in one IP object, and namespace
    // and pod_name lie directly in the endpoint without an Identity level.
    auto flows = kube::parseHubbleFlows(
        R"({"flow":{"time":"2024-05-01T10:00:00.123Z","verdict":"FORWARDED","IP":{"source":"10.0.1.5","destination":"10.96.0.10","ipVersion":"IPv4"},"l4":{"UDP":{"source_port":40000,"destination_port":53}},"source":{"ID":12,"identity":4711,"namespace":"shop","labels":["k8s:app=web"],"pod_name":"web-1"},"destination":{"identity":2,"labels":["reserved:world"]},"Type":"L7","l7":{"type":"REQUEST","dns":{"query":"db.shop.svc."}}},"node_name":"n1","time":"2024-05-01T10:00:00.123Z"})"
        "\n"
        R"({"flow":{"verdict":"DROPPED","IP":{"source":"1.2.3.4","destination":"10.0.1.5"},"l4":{"TCP":{"destination_port":22}},"source":{"identity":2},"destination":{"namespace":"shop","pod_name":"web-1"}},"time":"outer"})");
    ASSERT_EQ(flows.size(), 2u);
    // The destination has only an identity number and labels, so its address is shown. The l7 part
    // has both a type and a query, and the query wins.
    EXPECT_EQ(flows[0], (kube::HubbleFlow{"2024-05-01T10:00:00.123Z", "shop/web-1", "10.96.0.10",
                                          "FORWARDED", "udp:53", "DNS: db.shop.svc."}));
    // The inner flow has no time of its own, so the one beside "flow" is taken.
    EXPECT_EQ(flows[1],
              (kube::HubbleFlow{"outer", "1.2.3.4", "shop/web-1", "DROPPED", "tcp:22", ""}));
}

TEST(HubbleFlows, SkippedLines) {
    // Each row is parsed alone and must give no flow and no exception. A port outside 0 to 65535,
    // or one with a fraction, drops the whole line rather than only the port; so does a field of
    // the wrong type. Valid JSON that holds no flow data, such as a lone time, is dropped too.
    const struct {
        const char* name;
        const char* line;
    } cases[] = {
        {"warning text", "level=warning msg=\"hubble-relay is unreachable\""},
        {"port above range", R"({"time":"t","l4":{"TCP":{"destination_port":70000}}})"},
        {"negative port", R"({"time":"t","l4":{"UDP":{"destination_port":-1}}})"},
        {"fractional port", R"({"time":"t","l4":{"TCP":{"destination_port":44.5}}})"},
        {"verdict a number", R"({"time":"t","verdict":1})"},
        {"identity a number in the flat shape", R"({"source":{"Identity":5}})"},
        {"wrapped port above range", R"({"flow":{"l4":{"TCP":{"destination_port":65536}}}})"},
        {"flow not an object", R"({"flow":"x"})"},
        // These used to become empty flows.
        {"node status",
         R"({"node_status":{"state_change":"NODE_CONNECTED","node_names":["n1"],"message":"Connected"},"node_name":"n1","time":"2024-05-01T10:00:00Z"})"},
        {"lost events",
         R"({"lost_events":{"source":"HUBBLE_RING_BUFFER","num_events_lost":3},"time":"t"})"},
        {"only a time", R"({"time":"t","node_name":"n1"})"},
        {"a list", "[1,2]"},
        {"null", "null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(kube::parseHubbleFlows(c.line).empty());
    }
    // This is the upper edge of the port range, next to the rejected 65536. It also shows that l4
    // alone makes a line a flow, with no time or verdict.
    EXPECT_EQ(kube::parseHubbleFlows(R"({"l4":{"TCP":{"destination_port":65535}}})")[0].Protocol,
              "tcp:65535");
}

}  // namespace
