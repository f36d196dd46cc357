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
    // A refused list contributes nothing; one that could not be read, or a cluster that lets
    // nothing be read, has no findings to report.
    if (auto err = firstUnread({&pods, &pvcs})) return *err;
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
    // Refused nodes count as none, refused pending pods as no issues; a list that could not be
    // read fails the check.
    if (auto err = firstUnread({&nodes, &pods})) return *err;
    if (!pods) return std::vector<SchedulingIssue>{};
    return schedulingIssuesFrom(nodes ? &nodes->items : nullptr, pods->items);
}

}  // namespace kube
