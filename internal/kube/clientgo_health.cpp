// ClientGoService: one look at a whole cluster's nodes, pods, claims and warning events.
#include "kube/clientgo_service.h"

#include "base/parallel.h"

#include "kube/clientgo_internal.h"
#include "kube/health_summary.h"
#include "kube/memory_service.h"
#include "kubeclient/dynamic.h"

namespace kube {

base::Result<kube::ClusterHealthSummary> ClientGoService::ClusterHealthSummary(
    const base::Context& ctx, const std::string& clusterID) {
    auto conn = restConfig(m_resolver, ctx, clusterID);
    if (!conn) return m_mem->ClusterHealthSummary(ctx, clusterID);
    auto client = newClient(conn->config);
    if (!client) return client.error();

    // The four lists are independent: they go out together.
    kubeclient::ListOptions warnings;
    warnings.fieldSelector = "type=Warning";
    const kubeclient::GroupVersionResource gvrs[4] = {{"", "v1", "nodes"},
                                                      {"", "v1", "pods"},
                                                      {"", "v1", "persistentvolumeclaims"},
                                                      {"", "v1", "events"}};
    base::Result<kubeclient::ObjectList> lists[4];
    base::runParallel(4, 4, [&](size_t i) {
        lists[i] = kubeclient::listDynamic(*client, ctx, gvrs[i], "",
                                           i == 3 ? warnings : kubeclient::ListOptions{});
    });
    auto& [nodes, pods, pvcs, events] = lists;

    // A cluster that answers no list at all is unreachable, not healthy and empty.
    if (!nodes && !pods && !pvcs && !events) return nodes.error();
    return buildHealthSummary(nodes ? &nodes->items : nullptr, pods ? &pods->items : nullptr,
                              pvcs ? &pvcs->items : nullptr, events ? &events->items : nullptr);
}

}  // namespace kube
