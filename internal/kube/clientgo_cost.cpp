// ClientGoService: cost estimate, certificate expiry, RBAC bindings and custom resource
// definitions.
#include "kube/clientgo_service.h"

#include <algorithm>
#include <chrono>

#include "kube/clientgo_internal.h"
#include "kube/inventory_records.h"
#include "kube/memory_service.h"
#include "kubeclient/dynamic.h"

namespace kube {

namespace {

// Answers cost, certificate, RBAC and custom resource queries from live lists. Each method asks
// restConfig for a connection and hands the query to m_mem when there is none, but a client that
// cannot be built is returned as an error. The lists then go through converters such as
// costEstimateFrom and certInfoFrom. Cost and RBAC put up with refused lists by way of firstUnread
// and itemsOf, whereas the other two return an error when their main list fails. itemsOf returns a
// pointer into the result it is given, or null for a failed one, so that result must outlive the
// pointer.
const base::json::array* itemsOf(const base::Result<kubeclient::ObjectList>& l) {
    return l ? &l->items : nullptr;
}

}  // namespace

base::Result<CostEstimate> ClientGoService::ClusterCostEstimate(const base::Context& ctx,
                                                                const std::string& clusterID) {
    auto conn = restConfig(m_resolver, ctx, clusterID);
    if (!conn) return m_mem->ClusterCostEstimate(ctx, clusterID);
    auto client = newClient(conn->config);
    if (!client) return client.error();
    // Nodes have no namespace; for pods and volume claims the empty namespace takes in the whole
    // cluster.
    auto nodes = kubeclient::listDynamic(*client, ctx, {"", "v1", "nodes"}, "");
    auto pods = kubeclient::listDynamic(*client, ctx, {"", "v1", "pods"}, "");
    auto pvcs = kubeclient::listDynamic(*client, ctx, {"", "v1", "persistentvolumeclaims"}, "");
    // A refused list adds nothing; one that could not be read would make a figure of nothing.
    if (auto err = firstUnread({&nodes, &pods, &pvcs})) return *err;
    // Past the check above, a failed list can only be a refused one, and itemsOf passes it on as
    // null, distinct from a list that is empty.
    return costEstimateFrom(itemsOf(nodes), itemsOf(pods), itemsOf(pvcs));
}

base::Result<std::vector<CertInfo>> ClientGoService::CertificateInfo(const base::Context& ctx,
                                                                     const std::string& clusterID,
                                                                     const std::string& ns) {
    auto conn = restConfig(m_resolver, ctx, clusterID);
    if (!conn) return m_mem->CertificateInfo(ctx, clusterID, ns);
    auto client = newClient(conn->config);
    if (!client) return client.error();
    auto list =
        kubeclient::listDynamic(*client, ctx, {"cert-manager.io", "v1", "certificates"}, ns);
    if (!list) return base::Error::wrap("list certificates: ", list.error());
    // The clock is read once, so all certificates of one answer are judged against the same
    // instant.
    const base::Timestamp now =
        std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
    std::vector<CertInfo> certs;
    for (const auto& item : list->items) {
        // Items that are not JSON objects are left out and do not fail the list.
        if (const auto* obj = item.if_object()) certs.push_back(certInfoFrom(*obj, now));
    }
    return certs;
}

base::Result<std::vector<RBACBinding>> ClientGoService::ListRBACBindings(
    const base::Context& ctx, const std::string& clusterID) {
    auto conn = restConfig(m_resolver, ctx, clusterID);
    if (!conn) return m_mem->ListRBACBindings(ctx, clusterID);
    auto client = newClient(conn->config);
    if (!client) return client.error();
    const std::string rbac = "rbac.authorization.k8s.io";
    auto roles = kubeclient::listDynamic(*client, ctx, {rbac, "v1", "roles"}, "");
    auto clusterRoles = kubeclient::listDynamic(*client, ctx, {rbac, "v1", "clusterroles"}, "");
    auto bindings = kubeclient::listDynamic(*client, ctx, {rbac, "v1", "rolebindings"}, "");
    auto clusterBindings =
        kubeclient::listDynamic(*client, ctx, {rbac, "v1", "clusterrolebindings"}, "");
    // A refused list leaves its part out; one that could not be read fails the whole.
    if (auto err = firstUnread({&roles, &clusterRoles, &bindings, &clusterBindings})) return *err;
    // The arguments are all of one type, so swapping two would still compile: roles, cluster
    // roles, bindings, cluster bindings.
    return rbacBindingsFrom(itemsOf(roles), itemsOf(clusterRoles), itemsOf(bindings),
                            itemsOf(clusterBindings));
}

base::Result<std::vector<CRDInfo>> ClientGoService::ListCRDs(const base::Context& ctx,
                                                             const std::string& clusterID) {
    auto conn = restConfig(m_resolver, ctx, clusterID);
    if (!conn) return m_mem->ListCRDs(ctx, clusterID);
    auto client = newClient(conn->config);
    if (!client) return client.error();
    auto list = kubeclient::listDynamic(
        *client, ctx, {"apiextensions.k8s.io", "v1", "customresourcedefinitions"}, "");
    if (!list) return base::Error::wrap("list crds: ", list.error());

    std::vector<CRDInfo> crds;
    for (const auto& item : list->items) {
        const auto* obj = item.if_object();
        if (obj == nullptr) continue;
        CRDInfo c = crdInfoFrom(*obj);
        // Without a group and a version there is no resource to list, so InstanceCount stays as
        // crdInfoFrom left it.
        if (!c.Versions.empty() && !c.Group.empty()) {
            // One item and the server's remaining count give the total without reading all.
            kubeclient::ListOptions one;
            one.limit = 1;
            // This costs one request per definition, made one after the other. A custom resource's
            // objects can be read through each version it serves, so asking for one version is
            // enough and avoids counting objects twice.
            auto count = kubeclient::listDynamic(
                *client, ctx, {c.Group, c.Versions.front(), crdPluralName(c.Name)}, "", one);
            // A failed count does not fail the method: the definition is still listed, with its
            // count untouched.
            if (count) {
                // With 41 objects, the page holds 1 and the server reports 40 remaining, giving
                // 41. When no remaining count is sent, the items on the page are the total.
                c.InstanceCount = static_cast<std::int64_t>(count->items.size()) +
                                  count->remainingItemCount.value_or(0);
            }
        }
        crds.push_back(std::move(c));
    }
    // Names are compared byte by byte, which gives the same order whatever order the server used.
    std::sort(crds.begin(), crds.end(),
              [](const CRDInfo& a, const CRDInfo& b) { return a.Name < b.Name; });
    return crds;
}

}  // namespace kube
