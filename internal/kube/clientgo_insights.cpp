// ClientGoService: resource findings and the reasons pending pods are not scheduled.
#include "kube/clientgo_service.h"

#include "kube/clientgo_internal.h"
#include "kube/insights_rules.h"
#include "kube/memory_service.h"
#include "kubeclient/dynamic.h"

namespace kube {

base::Result<std::vector<ResourceInsight>> ClientGoService::ResourceInsights(
    const base::Context& ctx, const std::string& clusterID) {
    auto conn = restConfig(m_resolver, ctx, clusterID);
    if (!conn) return m_mem->ResourceInsights(ctx, clusterID);
    auto client = newClient(conn->config);
    if (!client) return client.error();

    auto pods = kubeclient::listDynamic(*client, ctx, {"", "v1", "pods"}, "");
    auto pvcs = kubeclient::listDynamic(*client, ctx, {"", "v1", "persistentvolumeclaims"}, "");
    // Nothing readable means an unreachable cluster, not one without findings.
    if (!pods && !pvcs) return pods.error();
    return resourceInsightsFrom(pods ? &pods->items : nullptr, pvcs ? &pvcs->items : nullptr);
}

base::Result<std::vector<SchedulingIssue>> ClientGoService::SchedulingIssues(
    const base::Context& ctx, const std::string& clusterID) {
    auto conn = restConfig(m_resolver, ctx, clusterID);
    if (!conn) return m_mem->SchedulingIssues(ctx, clusterID);
    auto client = newClient(conn->config);
    if (!client) return client.error();

    auto nodes = kubeclient::listDynamic(*client, ctx, {"", "v1", "nodes"}, "");
    kubeclient::ListOptions pending;
    pending.fieldSelector = "status.phase=Pending";
    auto pods = kubeclient::listDynamic(*client, ctx, {"", "v1", "pods"}, "", pending);
    if (!nodes && !pods) return nodes.error();
    if (!pods) return std::vector<SchedulingIssue>{};
    return schedulingIssuesFrom(nodes ? &nodes->items : nullptr, pods->items);
}

}  // namespace kube
