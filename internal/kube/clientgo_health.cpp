// ClientGoService: one look at a whole cluster's nodes, pods, claims and warning events.
#include "kube/clientgo_service.h"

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

    auto nodes = kubeclient::listDynamic(*client, ctx, {"", "v1", "nodes"}, "");
    auto pods = kubeclient::listDynamic(*client, ctx, {"", "v1", "pods"}, "");
    auto pvcs = kubeclient::listDynamic(*client, ctx, {"", "v1", "persistentvolumeclaims"}, "");
    kubeclient::ListOptions warnings;
    warnings.fieldSelector = "type=Warning";
    auto events = kubeclient::listDynamic(*client, ctx, {"", "v1", "events"}, "", warnings);

    // A cluster that answers no list at all is unreachable, not healthy and empty.
    if (!nodes && !pods && !pvcs && !events) return nodes.error();
    return buildHealthSummary(nodes ? &nodes->items : nullptr, pods ? &pods->items : nullptr,
                              pvcs ? &pvcs->items : nullptr, events ? &events->items : nullptr);
}

}  // namespace kube
