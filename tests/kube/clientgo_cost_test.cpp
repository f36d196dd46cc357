// Cost estimate, certificates, RBAC bindings and CRDs read from the test server.
#include <chrono>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/timefmt.h"
#include "cluster_reads_fixture.h"

namespace {

using kubetest::kCluster;

// Puts hand-written objects on a test server and checks four summaries the service builds from
// them: a cost estimate, certificate expiry, RBAC bindings joined with their rules, and CRDs with
// instance counts. Each test adds its objects first, since the expected numbers and lists are
// exact. Faults injected partway separate the reads whose failure only leaves a zero, such as
// volume claims or an instance count, from those that fail the call, such as the CRD list.
class Inventory : public kubetest::ClusterReads {};

TEST_F(Inventory, CostWorkedExample) {
    for (const char* n : {"n1", "n2"}) {
        // The doubled braces are fmt escapes for literal JSON braces; the single {} takes the node
        // name.
        add(fmt::format(R"({{"apiVersion":"v1","kind":"Node","metadata":{{"name":"{}"}},
            "status":{{"capacity":{{"cpu":"2","memory":"8Gi"}}}}}})",
                        n)
                .c_str());
    }
    add(R"({"apiVersion":"v1","kind":"Pod","metadata":{"name":"p","namespace":"a"},
        "spec":{"containers":[{"name":"c","resources":{"requests":{"cpu":"500m","memory":"1Gi"}}}]},
        "status":{"phase":"Succeeded"}})");
    add(R"({"apiVersion":"v1","kind":"PersistentVolumeClaim","metadata":{"name":"d","namespace":"a"},
        "spec":{"resources":{"requests":{"storage":"10Gi"}}}})");
    auto e = svc->ClusterCostEstimate(ctx, kCluster);
    ASSERT_TRUE(e.ok()) << e.error().text();
    EXPECT_EQ(e->Nodes, 2);
    // Two nodes of 2 CPUs plus the pod's 500m give 4.5, and two of 8Gi plus its 1Gi give 17. The
    // pod's requests count on top of node capacity, even though its phase is Succeeded.
    EXPECT_DOUBLE_EQ(e->CPU_cores, 4.5);
    EXPECT_DOUBLE_EQ(e->Memory_GiB, 17);
    EXPECT_DOUBLE_EQ(e->Storage_GiB, 10);
    EXPECT_DOUBLE_EQ(e->MonthlyUSD, 142);

    // Losing the claims list must not lose the estimate: storage drops to 0 and the CPU figure
    // stays as it was.
    server->injectFault("/api/v1/persistentvolumeclaims", kubetest::always(403));
    auto partial = svc->ClusterCostEstimate(ctx, kCluster);
    ASSERT_TRUE(partial.ok()) << partial.error().text();
    EXPECT_DOUBLE_EQ(partial->Storage_GiB, 0);
    EXPECT_DOUBLE_EQ(partial->CPU_cores, 4.5);

    // For a profile that can't be used, the error starts with the usual "unknown cluster" and adds
    // the reason the profile failed.
    auto fallback = svc->ClusterCostEstimate(ctx, "broken");
    ASSERT_FALSE(fallback.ok());
    EXPECT_EQ(
        fallback.error().text(),
        "unknown cluster: broken: profile \"Broken\": cluster Broken missing kubeconfig path");
}

TEST_F(Inventory, CertificatesOfANamespaceOrAll) {
    addCRD("certificates", "cert-manager.io", "Certificate", {"v1"});
    // The argument is in hours despite the name, so callers write days as 24 * n. The extra 36
    // hours used below put the expiry half a day away from a whole number, so the seconds the test
    // takes can't change DaysLeft.
    const auto inDays = [](int hours) {
        return base::formatRFC3339Local(std::chrono::system_clock::now() +
                                        std::chrono::hours(hours));
    };
    add(fmt::format(R"({{"apiVersion":"cert-manager.io/v1","kind":"Certificate",
        "metadata":{{"name":"web-tls","namespace":"shop"}},
        "spec":{{"issuerRef":{{"name":"letsencrypt"}}}},
        "status":{{"notAfter":"{}","conditions":[{{"type":"Ready","status":"True"}}]}}}})",
                    inDays(36 + 24 * 10))
            .c_str());
    add(fmt::format(R"({{"apiVersion":"cert-manager.io/v1","kind":"Certificate",
        "metadata":{{"name":"old","namespace":"ops"}},"spec":{{"issuerRef":{{"name":"internal"}}}},
        "status":{{"notAfter":"{}","conditions":[{{"type":"Ready","status":"False"}}]}}}})",
                    inDays(-36))
            .c_str());
    auto all = svc->CertificateInfo(ctx, kCluster, "");
    ASSERT_TRUE(all.ok()) << all.error().text();
    ASSERT_EQ(all->size(), 2u);
    // "old" comes first although it was added second; both its name and its namespace sort before
    // those of web-tls.
    EXPECT_EQ((*all)[0].Name, "old");
    // Expired 36 hours ago is -1.5 days, and the part after the point is cut off, giving -1 rather
    // than -2. In the same way 276 hours ahead is 11.5 days and gives 11.
    EXPECT_EQ((*all)[0].DaysLeft, -1);
    EXPECT_EQ((*all)[0].Ready, "NotReady");
    EXPECT_EQ((*all)[1].Issuer, "letsencrypt");
    EXPECT_EQ((*all)[1].DaysLeft, 11);
    EXPECT_EQ((*all)[1].Ready, "Ready");

    auto shop = svc->CertificateInfo(ctx, kCluster, "shop");
    ASSERT_TRUE(shop.ok());
    EXPECT_EQ(shop->size(), 1u);
}

TEST_F(Inventory, CertificatesWithoutCertManager) {
    // No certificates CRD was added in this test, so the list has to fail rather than come back
    // empty.
    auto r = svc->CertificateInfo(ctx, kCluster, "");
    ASSERT_FALSE(r.ok());
    // rfind with position 0 can match only at the start, so this checks the prefix and leaves the
    // rest of the message open.
    EXPECT_EQ(r.error().text().rfind("list certificates: ", 0), 0u) << r.error().text();
}

TEST_F(Inventory, RBACBindingsWithSubjectsAndRules) {
    add(R"({"apiVersion":"rbac.authorization.k8s.io/v1","kind":"Role","metadata":{"name":"reader","namespace":"shop"},
        "rules":[{"apiGroups":[""],"resources":["pods"],"verbs":["get","list"]}]})");
    add(R"({"apiVersion":"rbac.authorization.k8s.io/v1","kind":"ClusterRole","metadata":{"name":"admin"},
        "rules":[{"apiGroups":["*"],"resources":["*"],"verbs":["*"]}]})");
    add(R"({"apiVersion":"rbac.authorization.k8s.io/v1","kind":"RoleBinding","metadata":{"name":"b1","namespace":"shop"},
        "roleRef":{"apiGroup":"rbac.authorization.k8s.io","kind":"Role","name":"reader"},
        "subjects":[{"kind":"User","name":"alice"},{"kind":"Group","name":"devs"},
                    {"kind":"ServiceAccount","name":"ci","namespace":"tools"}]})");
    add(R"({"apiVersion":"rbac.authorization.k8s.io/v1","kind":"RoleBinding","metadata":{"name":"b2","namespace":"shop"},
        "roleRef":{"apiGroup":"rbac.authorization.k8s.io","kind":"ClusterRole","name":"admin"},
        "subjects":[{"kind":"User","name":"bob"}]})");
    // Refers to a Role that is never added. The binding must still be listed, with an empty rule
    // list, rather than dropped or turned into an error.
    add(R"({"apiVersion":"rbac.authorization.k8s.io/v1","kind":"RoleBinding","metadata":{"name":"b3","namespace":"shop"},
        "roleRef":{"apiGroup":"rbac.authorization.k8s.io","kind":"Role","name":"deleted"},
        "subjects":[{"kind":"User","name":"carol"}]})");
    add(R"({"apiVersion":"rbac.authorization.k8s.io/v1","kind":"ClusterRoleBinding","metadata":{"name":"c1"},
        "roleRef":{"apiGroup":"rbac.authorization.k8s.io","kind":"ClusterRole","name":"admin"},
        "subjects":[{"kind":"Group","name":"ops"}]})");
    auto got = svc->ListRBACBindings(ctx, kCluster);
    ASSERT_TRUE(got.ok()) << got.error().text();
    // The fields are given as verbs, resources and API groups, not in the order of the JSON above.
    // The empty group is the core API.
    const kube::RBACRule reader{{"get", "list"}, {"pods"}, {""}};
    const kube::RBACRule admin{{"*"}, {"*"}, {"*"}};
    // A binding yields one entry for each subject, so b1 gives three. The third field is the
    // subject's own namespace and the sixth the binding's: ci comes from "tools" but is bound in
    // "shop". Bob's entry takes its rules from a ClusterRole yet stays in "shop", and the
    // cluster-wide binding has an empty namespace. The order is compared too.
    std::vector<kube::RBACBinding> want = {
        {"User", "alice", "", "Role", "reader", "shop", {reader}},
        {"Group", "devs", "", "Role", "reader", "shop", {reader}},
        {"ServiceAccount", "ci", "tools", "Role", "reader", "shop", {reader}},
        {"User", "bob", "", "ClusterRole", "admin", "shop", {admin}},
        {"User", "carol", "", "Role", "deleted", "shop", {}},
        {"Group", "ops", "", "ClusterRole", "admin", "", {admin}},
    };
    EXPECT_EQ(*got, want);
}

TEST_F(Inventory, CRDsCountedThroughLimitOne) {
    addCRD("widgets", "example.com", "Widget", {"v1beta1", "v1"});
    addCRD("gadgets", "acme.io", "Gadget", {"v1"}, false);
    // Spread over three namespaces, so the count has to cover the whole cluster.
    for (int i = 0; i < 250; ++i) {
        add(fmt::format(R"({{"apiVersion":"example.com/v1beta1","kind":"Widget",
            "metadata":{{"name":"w{}","namespace":"ns{}"}}}})",
                        i, i % 3)
                .c_str());
    }
    add(R"({"apiVersion":"acme.io/v1","kind":"Gadget","metadata":{"name":"g1"}})");
    server->clearRequests();
    auto crds = svc->ListCRDs(ctx, kCluster);
    ASSERT_TRUE(crds.ok()) << crds.error().text();
    ASSERT_EQ(crds->size(), 2u);
    // The result is ordered by name, as gadgets was added after widgets.
    EXPECT_EQ((*crds)[0], (kube::CRDInfo{"gadgets.acme.io", "acme.io", {"v1"}, "Cluster", 1}));
    EXPECT_EQ((*crds)[1],
              (kube::CRDInfo{
                  "widgets.example.com", "example.com", {"v1beta1", "v1"}, "Namespaced", 250}));
    // One request with limit=1 returns a single widget, so the other 249 have to come from the
    // remaining count in the list's metadata. It goes to v1beta1, the first version the CRD names.
    EXPECT_EQ(requestsTo("/apis/example.com/v1beta1/widgets?limit=1"), 1u);

    // When the instances can't be listed, the CRD stays in the result with a count of 0.
    server->failGroupVersion("example.com/v1beta1", 503);
    auto failing = svc->ListCRDs(ctx, kCluster);
    ASSERT_TRUE(failing.ok()) << failing.error().text();
    EXPECT_EQ((*failing)[1].InstanceCount, 0);
}

TEST_F(Inventory, CRDListFailure) {
    // Here the list of CRDs itself is refused. Nothing is left to report, so the call fails,
    // unlike a failed instance count.
    server->injectFault("/apis/apiextensions.k8s.io", kubetest::always(403));
    auto crds = svc->ListCRDs(ctx, kCluster);
    ASSERT_FALSE(crds.ok());
    EXPECT_EQ(crds.error().text().rfind("list crds: ", 0), 0u) << crds.error().text();
}

}  // namespace
