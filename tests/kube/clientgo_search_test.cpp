// Global search over every listable resource of the test server.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "cluster_reads_fixture.h"

namespace {

using kubetest::kCluster;

class Search : public kubetest::ClusterReads {};

TEST_F(Search, ByNameAndLabelInDiscoveryOrder) {
    add(R"({"apiVersion":"v1","kind":"Pod","metadata":{"name":"web-nginx-1","namespace":"shop"}})");
    add(R"({"apiVersion":"apps/v1","kind":"Deployment","metadata":{"name":"frontend","namespace":"shop",
        "labels":{"app":"Nginx"}}})");
    add(R"({"apiVersion":"v1","kind":"ConfigMap","metadata":{"name":"nginx","namespace":"shop",
        "labels":{"app":"nginx"}}})");
    add(R"({"apiVersion":"v1","kind":"Namespace","metadata":{"name":"nginx-system"}})");
    auto r = svc->GlobalSearch(ctx, kCluster, "  NGINX ");
    ASSERT_TRUE(r.ok()) << r.error().text();
    auto has = [&](const kube::SearchResult& want) {
        return std::find(r->begin(), r->end(), want) != r->end();
    };
    EXPECT_TRUE(has({"Pod", "web-nginx-1", "shop", "name", "pods"}));
    EXPECT_TRUE(has({"Deployment", "frontend", "shop", "label app=Nginx", "deployments"}));
    EXPECT_TRUE(has({"Namespace", "nginx-system", "", "name", "namespaces"}));
    auto cm = std::find(r->begin(), r->end(),
                        kube::SearchResult{"ConfigMap", "nginx", "shop", "name", "configmaps"});
    ASSERT_NE(cm, r->end());
    ASSERT_NE(cm + 1, r->end());
    EXPECT_EQ(*(cm + 1),
              (kube::SearchResult{"ConfigMap", "nginx", "shop", "label app=nginx", "configmaps"}));
    EXPECT_EQ(r->size(), 5u);

    // Subresources ("pods/log") are never listed.
    for (const auto& req : server->requests()) {
        EXPECT_EQ(req.target.find("/log"), std::string::npos) << req.target;
        EXPECT_EQ(req.target.find("/status"), std::string::npos) << req.target;
    }
}

TEST_F(Search, BlankQueryAsksNothing) {
    server->clearRequests();
    auto r = svc->GlobalSearch(ctx, kCluster, " \t ");
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r->empty());
    EXPECT_TRUE(server->requests().empty());

    auto fallback = svc->GlobalSearch(ctx, "broken", "");
    ASSERT_FALSE(fallback.ok());
    EXPECT_EQ(
        fallback.error().text(),
        "unknown cluster: broken: profile \"Broken\": cluster Broken missing kubeconfig path");
}

TEST_F(Search, FailingGroupAndForbiddenListAreSkipped) {
    add(R"({"apiVersion":"v1","kind":"Pod","metadata":{"name":"web-1","namespace":"shop"}})");
    add(R"({"apiVersion":"v1","kind":"Service","metadata":{"name":"web","namespace":"shop"}})");
    server->failGroupVersion("metrics.k8s.io/v1beta1", 503);
    server->injectFault("/api/v1/services", kubetest::always(403));
    auto r = svc->GlobalSearch(ctx, kCluster, "web");
    ASSERT_TRUE(r.ok()) << r.error().text();
    EXPECT_EQ(*r, (std::vector<kube::SearchResult>{{"Pod", "web-1", "shop", "name", "pods"}}));
}

TEST_F(Search, StopsAtTheCap) {
    for (int i = 0; i < 300; ++i) {
        add(fmt::format(
                R"({{"apiVersion":"v1","kind":"Pod","metadata":{{"name":"web-{}","namespace":"shop",
            "labels":{{"app":"web"}}}}}})",
                i)
                .c_str());
    }
    add(R"({"apiVersion":"apps/v1","kind":"Deployment","metadata":{"name":"web","namespace":"shop"}})");
    server->clearRequests();
    auto r = svc->GlobalSearch(ctx, kCluster, "web");
    ASSERT_TRUE(r.ok()) << r.error().text();
    EXPECT_EQ(r->size(), 200u);
    // The lists run together, so later types may have been asked; none of them is reported.
    for (const auto& hit : *r) EXPECT_EQ(hit.Kind, "Pod");
}

}  // namespace
