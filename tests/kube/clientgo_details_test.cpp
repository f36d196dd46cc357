// Resource, pod and node details; service endpoints and ingress backends.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cluster_reads_fixture.h"
#include "kube/object_details.h"

namespace {

using kubetest::kCluster;
using ::testing::ElementsAre;

// Checks how Kubernetes objects are boiled down to short facts and display lines. Two functions,
// extractResourceDetails and computeQoSClass, are tested on literal JSON alone; the other tests go
// through the service to a server that already holds objects and add their own to it. The expected
// values are exact, which also pins what happens to missing, empty and wrongly typed fields. Where
// the number or form of requests matters, a test clears the server's record, makes the call and
// then looks at what arrived.
boost::json::object obj(const char* json) {
    return boost::json::parse(json).as_object();
}

TEST(ExtractResourceDetails, FactsPerKind) {
    // Maps are compared whole, so a fact too many fails as surely as one too few. The type is
    // matched as written: "deploy" gives nothing where "deployments" gives five facts, and pods
    // have no facts here.
    struct Case {
        const char* type;
        const char* object;
        // Counters a kind reports are "0" when the field is missing or, like the parallelism "x",
        // not a number. Other facts are left out when there is nothing to show: no dataKeys for
        // empty data, no suspend when it is false.
        kube::StringMap want;
    } cases[] = {
        {"deployments",
         R"({"spec":{"replicas":3,"strategy":{"type":"RollingUpdate"}}})",
         {{"desired", "3"},
          {"ready", "0"},
          {"updated", "0"},
          {"available", "0"},
          {"strategy", "RollingUpdate"}}},
        {"deploy", R"({"spec":{"replicas":3}})", {}},
        {"pods", R"({"spec":{"nodeName":"n"}})", {}},
        {"jobs",
         R"({"spec":{"completions":1,"parallelism":"x"},"status":{"succeeded":1}})",
         {{"completions", "1"},
          {"parallelism", "0"},
          {"active", "0"},
          {"succeeded", "1"},
          {"failed", "0"}}},
        {"configmaps", R"({"data":{}})", {}},
        {"configmaps", R"({"data":{"a":"1","b":"2","c":"3"}})", {{"dataKeys", "3 keys"}}},
        {"secrets",
         R"({"type":"Opaque","data":{"a":"MQ=="}})",
         {{"dataKeys", "1 keys"}, {"type", "Opaque"}}},
        {"cronjobs",
         R"({"spec":{"schedule":"*/5 * * * *","suspend":false},
             "status":{"active":[{},{}],"lastScheduleTime":"2024-05-01T10:00:00Z"}})",
         {{"schedule", "*/5 * * * *"}, {"active", "2"}, {"lastSchedule", "2024-05-01T10:00:00Z"}}},
        {"cronjobs", R"({"spec":{"suspend":true},"status":{"active":[]}})", {{"suspend", "true"}}},
        {"services",
         R"({"spec":{"type":"ClusterIP","clusterIP":"10.0.0.1","selector":{"tier":"web","app":"x"},
             "ports":[{"port":80,"targetPort":8080,"protocol":"TCP"},{"port":443,"protocol":"TCP"},"bad"],
             "externalIPs":["1.2.3.4","5.6.7.8"]}})",
         {{"type", "ClusterIP"},
          {"clusterIP", "10.0.0.1"},
          {"selector", "app=x, tier=web"},
          {"ports", "80:8080/TCP, 443:<nil>/TCP"},
          {"externalIPs", "1.2.3.4, 5.6.7.8"}}},
        {"services", R"({"spec":{"selector":{"a":1},"externalIPs":["x",2]}})", {}},
        {"ingresses",
         R"({"spec":{"rules":[{"host":"a.example"},{"host":""},{"http":{}},{"host":"b.example"}],
             "tls":[{"hosts":["a.example"]},{"hosts":["c.example","d.example"]}],
             "defaultBackend":{"service":{"name":"fallback","port":{"number":80}}}}})",
         {{"hosts", "a.example, b.example"},
          {"tlsHosts", "a.example, c.example, d.example"},
          {"defaultBackend", "fallback"}}},
        {"daemonsets",
         R"({"status":{"desiredNumberScheduled":2,"numberReady":1}})",
         {{"desired", "2"},
          {"current", "0"},
          {"ready", "1"},
          {"available", "0"},
          {"updated", "0"}}},
        {"namespaces",
         R"({"metadata":{"creationTimestamp":"2024-05-01T10:00:00Z","labels":{"b":"2","a":"1"}},
             "status":{"phase":"Active"}})",
         {{"phase", "Active"}, {"created", "2024-05-01T10:00:00Z"}, {"labels", "a=1, b=2"}}},
        {"replicasets",
         R"({"spec":{"replicas":2},"status":{"fullyLabeledReplicas":2}})",
         {{"desired", "2"}, {"ready", "0"}, {"available", "0"}, {"fullyLabeled", "2"}}},
        {"statefulsets",
         R"({"spec":{"replicas":1},"status":{"currentReplicas":1}})",
         {{"desired", "1"}, {"ready", "0"}, {"current", "1"}, {"updated", "0"}}},
        {"persistentvolumes",
         R"({"spec":{"capacity":{"storage":"10Gi"},"storageClassName":"standard",
             "accessModes":["ReadWriteOnce","ReadOnlyMany"]},"status":{"phase":"Bound"}})",
         {{"phase", "Bound"},
          {"capacity", "storage=10Gi"},
          {"storageClass", "standard"},
          {"accessModes", "ReadWriteOnce, ReadOnlyMany"}}},
        {"persistentvolumeclaims",
         R"({"spec":{"accessModes":["ReadWriteOnce"]},"status":{"phase":"Pending","capacity":{}}})",
         {{"phase", "Pending"}, {"accessModes", "ReadWriteOnce"}}},
    };
    // Wrongly typed list members are treated in two ways. A port entry that isn't an object is
    // skipped and the others stay, with "<nil>" for a missing targetPort, whereas one non-string
    // value in a selector or in externalIPs drops the whole fact. Selectors and labels are printed
    // sorted by key.
    for (const auto& c : cases) {
        // Several types occur more than once in the table, so the trace adds the JSON to tell the
        // rows apart.
        SCOPED_TRACE(std::string(c.type) + " " + c.object);
        EXPECT_EQ(kube::extractResourceDetails(c.type, obj(c.object)), c.want);
    }
}

TEST(ComputeQoSClass, Rules) {
    // Requests and limits are compared as text, so "1" and "1000m" count as different and give
    // Burstable. A container that sets nothing doesn't affect the result, one equal resource is
    // enough for Guaranteed, and init containers are not looked at.
    struct Case {
        const char* name;
        const char* pod;
        const char* want;
    } cases[] = {
        {"no containers", R"({"spec":{}})", "BestEffort"},
        {"nothing set", R"({"spec":{"containers":[{"name":"a"},{"name":"b","resources":{}}]}})",
         "BestEffort"},
        {"equal cpu only",
         R"({"spec":{"containers":[{"resources":{"requests":{"cpu":"1"},"limits":{"cpu":"1"}}}]}})",
         "Guaranteed"},
        {"1 and 1000m differ",
         R"({"spec":{"containers":[{"resources":{"requests":{"cpu":"1"},"limits":{"cpu":"1000m"}}}]}})",
         "Burstable"},
        {"limit without request",
         R"({"spec":{"containers":[{"resources":{"limits":{"memory":"1Gi"}}}]}})", "Burstable"},
        {"one container unset, one equal",
         R"({"spec":{"containers":[{},{"resources":{"requests":{"memory":"1Gi"},"limits":{"memory":"1Gi"}}}]}})",
         "Guaranteed"},
        {"init containers ignored",
         R"({"spec":{"initContainers":[{"resources":{"limits":{"cpu":"1"}}}],"containers":[{}]}})",
         "BestEffort"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kube::computeQoSClass(obj(c.pod)), c.want);
    }
}

class Details : public kubetest::ClusterReads {
  protected:
    // The tests use web-config, the web deployment and the web-1 pod without adding them, so the
    // server must start with its objects in place.
    void SetUp() override { startServer(true); }
};

TEST_F(Details, ResourceDetailsFromTheServer) {
    // The blanks around both parts of the address have to be trimmed before the type and namespace
    // are used.
    auto d = svc->GetResourceDetails(ctx, kCluster, " configmaps : default ", "web-config");
    ASSERT_TRUE(d.ok()) << d.error().text();
    EXPECT_EQ(*d, (kube::StringMap{{"dataKeys", "2 keys"}}));
    // Namespaces are cluster-scoped, so the part after the colon is dropped rather than put into
    // the path.
    auto ns = svc->GetResourceDetails(ctx, kCluster, "namespaces:ignored", "default");
    ASSERT_TRUE(ns.ok()) << ns.error().text();
    EXPECT_EQ(ns->count("created"), 1u);
    // The server lookup understands the short name and finds the object, but the facts are chosen
    // by the type as typed, so the map is empty, as in the "deploy" row above.
    auto shortName = svc->GetResourceDetails(ctx, kCluster, "deploy", "web");
    ASSERT_TRUE(shortName.ok()) << shortName.error().text();
    EXPECT_TRUE(shortName->empty());
    auto missing = svc->GetResourceDetails(ctx, kCluster, "configmaps", "nope");
    ASSERT_FALSE(missing.ok());
    EXPECT_TRUE(missing.error().is(base::ErrorKind::NotFound));
}

TEST_F(Details, PodDetailLines) {
    // Has no node and no qosClass, so the line shows "<unassigned>" and a class worked out from
    // the containers: a CPU request without a limit is Burstable. The restarts are 2 + 3 = 5, as
    // the "x" adds nothing.
    add(R"({"apiVersion":"v1","kind":"Pod","metadata":{"name":"fresh","namespace":"team"},
        "spec":{"containers":[{"resources":{"requests":{"cpu":"1"}}},{}]},
        "status":{"containerStatuses":[{"restartCount":2},{"restartCount":3},{"restartCount":"x"}]}})");
    // A qosClass that is present but empty is taken as it is and not worked out, so the expected
    // line ends right after its last separator.
    add(R"({"apiVersion":"v1","kind":"Pod","metadata":{"name":"placed","namespace":"team"},
        "spec":{"nodeName":"node-1"},"status":{"qosClass":""}})");
    auto lines = svc->ListPodDetails(ctx, kCluster, "team");
    ASSERT_TRUE(lines.ok()) << lines.error().text();
    EXPECT_EQ(*lines, (kube::StringMap{{"fresh", "<unassigned> | 5 restarts | Burstable"},
                                       {"placed", "node-1 | 0 restarts | "}}));
    // An empty namespace means "default", not all namespaces.
    auto defaults = svc->ListPodDetails(ctx, kCluster, "");
    ASSERT_TRUE(defaults.ok()) << defaults.error().text();
    EXPECT_EQ(defaults->count("web-1"), 1u);

    // One pod's line is the list's line for it, from one request for that pod alone.
    for (const auto& [pod, line] : *lines) {
        SCOPED_TRACE(pod);
        server->clearRequests();
        auto one = svc->GetPodDetails(ctx, kCluster, "team", pod);
        ASSERT_TRUE(one.ok()) << one.error().text();
        EXPECT_EQ(*one, line);
        // The exact count also rules out a discovery run or a list of the namespace before the
        // read.
        ASSERT_EQ(server->requests().size(), 1u);
        EXPECT_EQ(server->requests()[0].method, "GET");
        EXPECT_EQ(server->requests()[0].target, "/api/v1/namespaces/team/pods/" + pod);
    }
    auto inDefault = svc->GetPodDetails(ctx, kCluster, "", "web-1");
    ASSERT_TRUE(inDefault.ok()) << inDefault.error().text();
    EXPECT_EQ(*inDefault, defaults->at("web-1"));
    // web-1 exists in "default" but not in "team", so this shows that the lookup stays in the
    // namespace it was given.
    auto missing = svc->GetPodDetails(ctx, kCluster, "team", "web-1");
    ASSERT_FALSE(missing.ok());
    EXPECT_TRUE(missing.error().is(base::ErrorKind::NotFound));
    auto unnamed = svc->GetPodDetails(ctx, kCluster, "team", "");
    ASSERT_FALSE(unnamed.ok());
    EXPECT_EQ(unnamed.error().text(), "resource name may not be empty");
}

TEST_F(Details, NodeConditionsTaintsAndLabels) {
    // Covers the gaps in a node: a condition with an empty status reads as "Unknown", and a taint
    // without a value is written without "=". The labels are given out of order to show that they
    // come back sorted, while conditions keep the order of the object.
    add(R"({"apiVersion":"v1","kind":"Node","metadata":{"name":"n9","labels":{"zone":"b","arch":"amd64"}},
        "spec":{"taints":[{"key":"dedicated","value":"db","effect":"NoSchedule"},{"key":"spot","effect":"NoExecute"}]},
        "status":{"conditions":[{"type":"Ready","status":"True"},{"type":"DiskPressure","status":""}]}})");
    auto d = svc->GetNodeDetails(ctx, kCluster, "n9");
    ASSERT_TRUE(d.ok()) << d.error().text();
    EXPECT_THAT(d->conditions, ElementsAre("Ready: True", "DiskPressure: Unknown"));
    EXPECT_THAT(d->taints, ElementsAre("dedicated=db:NoSchedule", "spot:NoExecute"));
    EXPECT_THAT(d->labels, ElementsAre("arch=amd64", "zone=b"));
}

TEST_F(Details, ServiceEndpoints) {
    add(R"({"apiVersion":"v1","kind":"Service","metadata":{"name":"ext","namespace":"default"},"spec":{}})");
    add(R"({"apiVersion":"v1","kind":"Service","metadata":{"name":"none","namespace":"default"},
        "spec":{"selector":{"app":"nothing"}}})");
    // The selector lists tier before app, while the request checked at the end has app first, so
    // the keys must be sorted when the label selector is built.
    add(R"({"apiVersion":"v1","kind":"Service","metadata":{"name":"pair","namespace":"default"},
        "spec":{"selector":{"tier":"x","app":"pair"}}})");
    // One of two containers is ready, and that is enough for the line to say "Ready". p2 has no
    // container statuses, so its line shows the phase alone.
    add(R"({"apiVersion":"v1","kind":"Pod","metadata":{"name":"p1","namespace":"default","labels":{"app":"pair","tier":"x"}},
        "status":{"phase":"Running","containerStatuses":[{"ready":false},{"ready":true}]}})");
    add(R"({"apiVersion":"v1","kind":"Pod","metadata":{"name":"p2","namespace":"default","labels":{"app":"pair","tier":"x"}},
        "status":{"phase":"Pending"}})");
    struct Case {
        const char* service;
        std::vector<std::string> want;
    } cases[] = {
        {"ext", {"No selector defined (headless or external service)"}},
        {"none", {"No pods match this selector"}},
        {"pair", {"p1 (Running, Ready)", "p2 (Pending)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.service);
        // Clears the record for each service, so the check after the loop sees the traffic of the
        // last row alone. "pair" therefore has to stay last.
        server->clearRequests();
        auto lines = svc->ServiceEndpoints(ctx, kCluster, "", c.service);
        ASSERT_TRUE(lines.ok()) << lines.error().text();
        EXPECT_EQ(*lines, c.want);
    }
    // The selector is percent-encoded in the query: %3D is "=" and %2C is the comma between the
    // two labels.
    EXPECT_EQ(requestsTo("/api/v1/namespaces/default/pods?labelSelector=app%3Dpair%2Ctier%3Dx"),
              1u);
}

TEST_F(Details, IngressBackends) {
    add(R"({"apiVersion":"networking.k8s.io/v1","kind":"Ingress","metadata":{"name":"only-default","namespace":"default"},
        "spec":{"defaultBackend":{"service":{"name":"fallback","port":{"number":8080}}}}})");
    // Of four possible entries two give a line. The path backed by a resource has no service and
    // is skipped, and the rule without http adds nothing. A rule without a host is shown as "*",
    // and a port given by name has no number, so it prints as 0.
    add(R"({"apiVersion":"networking.k8s.io/v1","kind":"Ingress","metadata":{"name":"rules","namespace":"default"},
        "spec":{"rules":[{"host":"a.example","http":{"paths":[{"path":"/api","backend":{"service":{"name":"api","port":{"number":80}}}},
                                                            {"path":"/files","backend":{"resource":{"kind":"Bucket","name":"b"}}}]}},
                         {"http":{"paths":[{"path":"/","backend":{"service":{"name":"web","port":{"name":"http"}}}}]}},
                         {"host":"no-http.example"}]}})");
    // A rule without paths and no default backend leaves nothing to list, which gives the fixed
    // sentence rather than an empty result.
    add(R"({"apiVersion":"networking.k8s.io/v1","kind":"Ingress","metadata":{"name":"empty","namespace":"default"},
        "spec":{"rules":[{"host":"x"}]}})");
    struct Case {
        const char* ingress;
        std::vector<std::string> want;
    } cases[] = {
        {"only-default", {"Default: fallback:8080"}},
        {"rules", {"a.example/api -> api:80", "*/ -> web:0"}},
        {"empty", {"No backend rules defined"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ingress);
        auto lines = svc->IngressBackends(ctx, kCluster, "default", c.ingress);
        ASSERT_TRUE(lines.ok()) << lines.error().text();
        EXPECT_EQ(*lines, c.want);
    }
}

TEST_F(Details, FallbackAndEmptyNames) {
    // A read for an unresolved profile is answered by the in-memory service, which doesn't know
    // the id either.
    auto mem = svc->GetResourceDetails(ctx, "nobody", "pods", "x");
    ASSERT_FALSE(mem.ok());
    EXPECT_EQ(mem.error().text(), "unknown cluster: nobody");
    // The three calls below share this reset, and the final check covers them together: an empty
    // name is refused before anything is sent, since a path without a name would read the
    // collection.
    server->clearRequests();
    EXPECT_EQ(svc->GetResourceDetails(ctx, kCluster, "pods", "").error().text(),
              "resource name may not be empty");
    EXPECT_EQ(svc->GetNodeDetails(ctx, kCluster, "").error().text(),
              "resource name may not be empty");
    EXPECT_EQ(svc->ServiceEndpoints(ctx, kCluster, "", "").error().text(),
              "resource name may not be empty");
    EXPECT_TRUE(server->requests().empty());
}

}  // namespace
