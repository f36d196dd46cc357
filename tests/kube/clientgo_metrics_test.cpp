// Pod and node usage read from the test server's resource-metrics API.
#include <gtest/gtest.h>

#include "cluster_reads_fixture.h"

namespace {

using kubetest::kCluster;

// Adds usage objects to the fixture's server and checks the short text that the service makes of
// them, in a map keyed by pod or node name. The tests also cover an empty namespace, a server
// without the metrics API and a profile that does not resolve.
class Metrics : public kubetest::ClusterReads {};

TEST_F(Metrics, PodUsageSummedOverContainers) {
    add(R"({"apiVersion":"metrics.k8s.io/v1beta1","kind":"PodMetrics",
        "metadata":{"name":"web-1","namespace":"default"},
        "containers":[{"name":"a","usage":{"cpu":"100m","memory":"10Mi"}},
                      {"name":"b","usage":{"cpu":"250m","memory":"20Mi"}}]})");
    add(R"({"apiVersion":"metrics.k8s.io/v1beta1","kind":"PodMetrics",
        "metadata":{"name":"other","namespace":"shop"},
        "containers":[{"name":"a","usage":{"cpu":"2","memory":"1Gi"}}]})");
    auto m = svc->ListPodMetrics(ctx, kCluster, "");
    ASSERT_TRUE(m.ok()) << m.error().text();
    // 100m + 250m is 350m and 10Mi + 20Mi is 30Mi. The blank namespace means "default", so "other"
    // in "shop" is left out.
    EXPECT_EQ(*m, (kube::StringMap{{"web-1", "[CPU 350m | Mem 30Mi]"}}));
    EXPECT_EQ(requestsTo("/apis/metrics.k8s.io/v1beta1/namespaces/default/pods"), 1u);

    auto shop = svc->ListPodMetrics(ctx, kCluster, "shop");
    ASSERT_TRUE(shop.ok()) << shop.error().text();
    // Whole units are converted: 2 cores are 2000m and 1Gi is 1024Mi.
    EXPECT_EQ(*shop, (kube::StringMap{{"other", "[CPU 2000m | Mem 1024Mi]"}}));
}

TEST_F(Metrics, NodeUsage) {
    add(R"({"apiVersion":"metrics.k8s.io/v1beta1","kind":"NodeMetrics","metadata":{"name":"n1"},
        "usage":{"cpu":"1500m","memory":"1536Ki"}})");
    add(R"({"apiVersion":"metrics.k8s.io/v1beta1","kind":"NodeMetrics","metadata":{"name":"n2"},
        "usage":{"cpu":"123456789n","memory":"2Gi"}})");
    auto m = svc->ListNodeMetrics(ctx, kCluster);
    ASSERT_TRUE(m.ok()) << m.error().text();
    // CPU is rounded up and memory down: 123456789n is 123.46m and shows as 124m, while 1536Ki is
    // 1.5Mi and shows as 1Mi.
    EXPECT_EQ(
        *m, (kube::StringMap{{"n1", "[CPU 1500m | Mem 1Mi]"}, {"n2", "[CPU 124m | Mem 2048Mi]"}}));

    // A namespace without usage gives an empty map, not an error.
    auto empty = svc->ListPodMetrics(ctx, kCluster, "nothing-here");
    ASSERT_TRUE(empty.ok()) << empty.error().text();
    EXPECT_TRUE(empty->empty());
}

TEST_F(Metrics, NoMetricsServerIsTheServersError) {
    server->failGroupVersion("metrics.k8s.io/v1beta1", 404);
    auto nodes = svc->ListNodeMetrics(ctx, kCluster);
    ASSERT_FALSE(nodes.ok());
    EXPECT_TRUE(nodes.error().is(base::ErrorKind::NotFound)) << nodes.error().text();
    EXPECT_FALSE(svc->ListPodMetrics(ctx, kCluster, "default").ok());
}

TEST_F(Metrics, UnresolvableProfileFallsBack) {
    auto m = svc->ListNodeMetrics(ctx, "broken");
    ASSERT_FALSE(m.ok());
    EXPECT_EQ(
        m.error().text(),
        "unknown cluster: broken: profile \"Broken\": cluster Broken missing kubeconfig path");
}

}  // namespace
