// Ownership trees read from the test server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cluster_reads_fixture.h"

namespace {

using kubetest::kCluster;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Compares the text that ResourceTree returns, mostly as whole strings, so indentation, arrows,
// line order and line breaks are all under test. A pod is printed last with its owners above it,
// while other types come first with their children indented below. Each test reads through svc
// from the server that SetUp starts, and adds its own objects before the call when the starting
// ones don't have the shape it needs.
class Tree : public kubetest::ClusterReads {
  protected:
    void SetUp() override { startServer(true); }
};

TEST_F(Tree, PodOwnersUpward) {
    // "pods" without a namespace must find the same web-1 as "pods:default".
    for (const char* addr : {"pods:default", "pods"}) {
        SCOPED_TRACE(addr);
        auto t = svc->ResourceTree(ctx, kCluster, addr, "web-1");
        ASSERT_TRUE(t.ok()) << t.error().text();
        // The walk goes from the pod to its ReplicaSet and on to the Deployment, but the furthest
        // owner is printed first.
        EXPECT_EQ(*t, "  ↑ Deployment: web\n  ↑ ReplicaSet: web-7d4b9c\nPod: web-1 (Running)");
    }
}

TEST_F(Tree, MirrorPodReadsItsNodeClusterWide) {
    add(R"({"apiVersion":"v1","kind":"Pod","metadata":{"name":"etcd-node-1","namespace":"kube-system",
        "ownerReferences":[{"apiVersion":"v1","kind":"Node","name":"node-1","uid":"x"}]},
        "status":{"phase":"Running"}})");
    // Forgets earlier requests so that the count below covers this call alone.
    server->clearRequests();
    auto t = svc->ResourceTree(ctx, kCluster, "pods:kube-system", "etcd-node-1");
    ASSERT_TRUE(t.ok()) << t.error().text();
    EXPECT_EQ(*t, "  ↑ Node: node-1\nPod: etcd-node-1 (Running)");
    // The path has no namespace segment: a Node is cluster-scoped, so the pod's kube-system must
    // not be carried over to its owner.
    EXPECT_EQ(requestsTo("/api/v1/nodes/node-1"), 1u);
}

TEST_F(Tree, MissingOwnerAndCycle) {
    add(R"({"apiVersion":"v1","kind":"Pod","metadata":{"name":"orphaned","namespace":"default",
        "ownerReferences":[{"apiVersion":"apps/v1","kind":"ReplicaSet","name":"gone","uid":"g"}]},
        "status":{"phase":"Pending"}})");
    // An owner that can't be found doesn't fail the call. Its line is built from the kind and name
    // in the pod's ownerReferences.
    auto missing = svc->ResourceTree(ctx, kCluster, "pods:default", "orphaned");
    ASSERT_TRUE(missing.ok()) << missing.error().text();
    EXPECT_EQ(*missing, "  ↑ ReplicaSet: gone (not found)\nPod: orphaned (Pending)");

    // a and b own each other and the pod belongs to a, so the walk goes a, b, a and must stop
    // there. The repeated a carries the mark and, being the furthest step, is printed at the top.
    add(R"({"apiVersion":"apps/v1","kind":"ReplicaSet","metadata":{"name":"a","namespace":"default","uid":"ua",
        "ownerReferences":[{"apiVersion":"apps/v1","kind":"ReplicaSet","name":"b","uid":"ub"}]}})");
    add(R"({"apiVersion":"apps/v1","kind":"ReplicaSet","metadata":{"name":"b","namespace":"default","uid":"ub",
        "ownerReferences":[{"apiVersion":"apps/v1","kind":"ReplicaSet","name":"a","uid":"ua"}]}})");
    add(R"({"apiVersion":"v1","kind":"Pod","metadata":{"name":"looped","namespace":"default",
        "ownerReferences":[{"apiVersion":"apps/v1","kind":"ReplicaSet","name":"a","uid":"ua"}]},
        "status":{"phase":"Running"}})");
    auto cycle = svc->ResourceTree(ctx, kCluster, "pods:default", "looped");
    ASSERT_TRUE(cycle.ok()) << cycle.error().text();
    EXPECT_EQ(*cycle,
              "  ↑ ReplicaSet: a (cycle: already shown)\n  ↑ ReplicaSet: b\n  ↑ ReplicaSet: a\n"
              "Pod: looped (Running)");
}

TEST_F(Tree, DeploymentChildrenWithTheirPods) {
    auto t = svc->ResourceTree(ctx, kCluster, "deployments:default", "web");
    ASSERT_TRUE(t.ok()) << t.error().text();
    EXPECT_THAT(*t, StartsWith("deployments: web\n  ReplicaSet: web-7d4b9c ("));
    // The match starts at the ")" that closes the ReplicaSet's line, so the pods must follow it
    // directly, two spaces deeper.
    EXPECT_THAT(*t, HasSubstr(")\n    Pod: web-1 (Running)\n    Pod: web-2 (Running)"));
}

TEST_F(Tree, CronJobListsItsJobs) {
    add(R"({"apiVersion":"batch/v1","kind":"CronJob","metadata":{"name":"nightly","namespace":"default","uid":"cj1"},
        "spec":{"schedule":"0 1 * * *"}})");
    add(R"({"apiVersion":"batch/v1","kind":"Job","metadata":{"name":"nightly-100","namespace":"default","uid":"j1",
        "ownerReferences":[{"apiVersion":"batch/v1","kind":"CronJob","name":"nightly","uid":"cj1"}]},
        "status":{"succeeded":1}})");
    // This job has no owner reference, so the exact comparison below fails if jobs are picked by
    // namespace alone.
    add(R"({"apiVersion":"batch/v1","kind":"Job","metadata":{"name":"unrelated","namespace":"default","uid":"j2"}})");
    auto t = svc->ResourceTree(ctx, kCluster, "cronjobs:default", "nightly");
    ASSERT_TRUE(t.ok()) << t.error().text();
    EXPECT_EQ(*t, "cronjobs: nightly\n  Job: nightly-100 (Succeeded)");
}

TEST_F(Tree, ErrorsAndFallback) {
    // The leading blank is not trimmed. It stays part of the type name, hence the two spaces in
    // the message.
    auto blank = svc->ResourceTree(ctx, kCluster, " pods:default", "web-1");
    ASSERT_FALSE(blank.ok());
    EXPECT_EQ(blank.error().text(), "resource not found:  pods");

    auto noPod = svc->ResourceTree(ctx, kCluster, "pods:default", "nope");
    ASSERT_FALSE(noPod.ok());
    EXPECT_TRUE(noPod.error().is(base::ErrorKind::NotFound));

    // A type without a child lookup still succeeds and says so in the tree.
    auto svcTree = svc->ResourceTree(ctx, kCluster, "services:default", "web");
    ASSERT_TRUE(svcTree.ok()) << svcTree.error().text();
    EXPECT_EQ(*svcTree, "services: web\n  (no child resources for this type)");

    auto fallback = svc->ResourceTree(ctx, "broken", "pods", "x");
    ASSERT_FALSE(fallback.ok());
    EXPECT_EQ(
        fallback.error().text(),
        "unknown cluster: broken: profile \"Broken\": cluster Broken missing kubeconfig path");
}

}  // namespace
