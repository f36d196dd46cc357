// ClientGoService: pod and node usage from the resource-metrics API.
#include "kube/clientgo_service.h"

#include "kube/clientgo_internal.h"
#include "kube/memory_service.h"
#include "kube/metrics_text.h"
#include "kube/read_fields.h"

namespace kube {

namespace {

constexpr const char* kMetricsAPI = "/apis/metrics.k8s.io/v1beta1";

}  // namespace

base::Result<StringMap> ClientGoService::ListPodMetrics(const base::Context& ctx,
                                                        const std::string& clusterID,
                                                        const std::string& ns) {
    auto conn = restConfig(m_resolver, ctx, clusterID);
    if (!conn) return m_mem->ListPodMetrics(ctx, clusterID, ns);
    auto client = newClient(conn->config);
    if (!client) return client.error();
    const std::string namespaceName = ns.empty() ? "default" : ns;
    // The namespace becomes a path segment; "..", "/" or "%" would address another path.
    if (auto bad = kubeclient::checkSegment(namespaceName, "namespace")) return *bad;
    // Read as it arrives, keeping only what the usage texts read; a bad body fails as the
    // decoder's own error.
    auto doc = client->getJsonRead(ctx,
                                   std::string(kMetricsAPI) + "/namespaces/" +
                                       kubeclient::escapeSegment(namespaceName) + "/pods",
                                   {}, {&podMetricsFields(), nullptr}, "application/json, */*", "");
    if (!doc) return doc.error();
    return podUsageTextsOf(*doc);
}

base::Result<StringMap> ClientGoService::ListNodeMetrics(const base::Context& ctx,
                                                         const std::string& clusterID) {
    auto conn = restConfig(m_resolver, ctx, clusterID);
    if (!conn) return m_mem->ListNodeMetrics(ctx, clusterID);
    auto client = newClient(conn->config);
    if (!client) return client.error();
    auto body = client->rawGet(ctx, std::string(kMetricsAPI) + "/nodes");
    if (!body) return body.error();
    return nodeUsageTexts(*body);
}

}  // namespace kube
