// ClientGoService: Argo CD applications, Longhorn volumes and Hubble flows.
#include "kube/clientgo_service.h"

#include "base/process.h"
#include "base/textfmt.h"
#include "kube/clientgo_internal.h"
#include "kube/ecosystem_records.h"
#include "kube/memory_service.h"
#include "kubeclient/dynamic.h"

namespace kube {

// Reads three add-ons of a cluster: Argo CD applications, Longhorn volumes and Hubble flows. Each
// call first asks restConfig for the connection, and any failure there, not just an unknown id,
// passes the same arguments to m_mem and returns its answer. The first two then list custom
// resources through a client made for that call and convert the items one by one, while the flows
// come from running the hubble program and parsing what it prints. Failures after the connection
// step reach the caller as errors, without a second try in m_mem.
base::Result<std::vector<ArgoApp>> ClientGoService::ListArgoCDApplications(
    const base::Context& ctx, const std::string& clusterID, const std::string& ns) {
    auto conn = restConfig(m_resolver, ctx, clusterID);
    if (!conn) return m_mem->ListArgoCDApplications(ctx, clusterID, ns);
    auto client = newClient(conn->config);
    if (!client) return client.error();
    // An empty ns selects the namespace "argocd" here, not all namespaces.
    const std::string where = ns.empty() ? "argocd" : ns;
    auto list =
        kubeclient::listDynamic(*client, ctx, {"argoproj.io", "v1alpha1", "applications"}, where);
    if (!list)
        return base::Error::wrap("list argocd applications in " + where + ": ", list.error());
    std::vector<ArgoApp> apps;
    for (const auto& item : list->items) {
        // Items that are not JSON objects are skipped, so the result can be shorter than the list.
        if (const auto* obj = item.if_object()) apps.push_back(argoAppFromObject(*obj));
    }
    return apps;
}

base::Result<std::vector<LonghornVolume>> ClientGoService::ListLonghornVolumes(
    const base::Context& ctx, const std::string& clusterID, const std::string& ns) {
    auto conn = restConfig(m_resolver, ctx, clusterID);
    if (!conn) return m_mem->ListLonghornVolumes(ctx, clusterID, ns);
    auto client = newClient(conn->config);
    if (!client) return client.error();
    const std::string where = ns.empty() ? "longhorn-system" : ns;
    // Group, version and plural are fixed rather than discovered, so a cluster that does not serve
    // v1beta2 volumes gives an error, not an empty result.
    auto list = kubeclient::listDynamic(*client, ctx, {"longhorn.io", "v1beta2", "volumes"}, where);
    if (!list) return base::Error::wrap("list longhorn volumes in " + where + ": ", list.error());
    std::vector<LonghornVolume> vols;
    for (const auto& item : list->items) {
        if (const auto* obj = item.if_object()) vols.push_back(longhornVolumeFromObject(*obj));
    }
    return vols;
}

base::Result<std::vector<HubbleFlow>> ClientGoService::HubbleFlows(const base::Context& ctx,
                                                                   const std::string& clusterID,
                                                                   const std::string& ns,
                                                                   std::int64_t limit) {
    // The connection only decides whether the cluster is known; hubble gets none of it.
    auto conn = restConfig(m_resolver, ctx, clusterID);
    if (!conn) return m_mem->HubbleFlows(ctx, clusterID, ns, limit);
    auto run =
        base::runCombined(ctx, "hubble", hubbleArguments(ns, limit), base::programLimits().read);
    if (run.error) {
        // The program's trimmed output joins the message, and the original kind is kept so that
        // callers can still tell failures apart by it.
        return base::Error("hubble observe: " + run.error->text() +
                               " (output: " + std::string(base::trimSpace(run.output)) + ")",
                           run.error->kind());
    }
    return parseHubbleFlows(run.output);
}

}  // namespace kube
