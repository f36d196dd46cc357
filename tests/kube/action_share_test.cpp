// The calls of one action share the server's discovery; calls outside a share ask afresh.
#include "kube/action_share.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "base/parallel.h"
#include "cluster_reads_fixture.h"

namespace {

using kubetest::kCluster;

class ActionShare : public kubetest::ClusterReads {
  protected:
    // discoveries counts the discovery passes the server saw (each asks "/apis" once).
    size_t discoveries() const {
        size_t n = 0;
        for (const auto& r : server->requests()) n += r.target == "/apis" ? 1 : 0;
        return n;
    }
    // oneClick is what a pod click asks of the service: details, events and the YAML.
    void oneClick(const base::Context& c) {
        EXPECT_TRUE(svc->GetResourceDetails(c, kCluster, "pods:shop", "web-1").ok());
        EXPECT_TRUE(svc->ResourceEvents(c, kCluster, "shop", "pods", "web-1").ok());
        EXPECT_TRUE(svc->GetResourceYAML(c, kCluster, "deployments:shop", "web").ok());
        EXPECT_TRUE(svc->GlobalSearch(c, kCluster, "web").ok());
    }
};

TEST_F(ActionShare, OneDiscoveryPerActionAndAFreshOneForTheNext) {
    add(R"({"apiVersion":"v1","kind":"Pod","metadata":{"name":"web-1","namespace":"shop"}})");
    add(R"({"apiVersion":"apps/v1","kind":"Deployment","metadata":{"name":"web","namespace":"shop"}})");
    server->clearRequests();
    oneClick(ctx);
    EXPECT_EQ(discoveries(), 4u) << "outside an action every call discovers";

    server->clearRequests();
    oneClick(kube::withActionShare(ctx));
    EXPECT_EQ(discoveries(), 1u);
    server->clearRequests();
    oneClick(kube::withActionShare(ctx));
    EXPECT_EQ(discoveries(), 1u) << "the next action asks again";

    // A share found on the context is kept, not replaced.
    const base::Context action = kube::withActionShare(ctx);
    EXPECT_EQ(kube::actionShare(kube::withActionShare(action)), kube::actionShare(action));
}

// Calls of one action running at the same time wait for one discovery instead of each asking.
TEST_F(ActionShare, ConcurrentCallsWaitForOneDiscovery) {
    const base::Context action = kube::withActionShare(ctx);
    server->clearRequests();
    const char* types[] = {"pods",    "services", "deployments", "configmaps",
                           "secrets", "nodes",    "namespaces",  "jobs"};
    base::runParallel(std::size(types), std::size(types), [&](size_t i) {
        EXPECT_TRUE(svc->ListResources(action, kCluster, types[i]).ok()) << types[i];
    });
    EXPECT_EQ(discoveries(), 1u);
}

// The detail lines of one click read the object once; a change the action makes drops what it
// read, so nothing stale is shown after it.
TEST_F(ActionShare, ObjectsAreReadOncePerActionUntilItChangesSomething) {
    add(R"({"apiVersion":"v1","kind":"Pod","metadata":{"name":"web-1","namespace":"shop"}})");
    const base::Context action = kube::withActionShare(ctx);
    server->clearRequests();
    EXPECT_TRUE(svc->GetPodDetails(action, kCluster, "shop", "web-1").ok());
    EXPECT_TRUE(svc->GetResourceDetails(action, kCluster, "pods:shop", "web-1").ok());
    EXPECT_EQ(requestsTo("/api/v1/namespaces/shop/pods/web-1"), 1u);

    ASSERT_TRUE(svc->Delete(action, kCluster, "pods:shop", "web-1").ok());
    auto gone = svc->GetResourceDetails(action, kCluster, "pods:shop", "web-1");
    ASSERT_FALSE(gone.ok()) << "the deleted pod is not shown from what was read before";
    EXPECT_TRUE(gone.error().is(base::ErrorKind::NotFound));
}

}  // namespace
