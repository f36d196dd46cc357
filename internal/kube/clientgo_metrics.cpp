// ClientGoService: pod and node usage from the resource-metrics API.
#include "kube/clientgo_service.h"

#include "kube/memory_service.h"

namespace kube {

core::Result<StringMap> ClientGoService::ListPodMetrics(const core::Context& ctx,
                                                        const std::string& clusterID,
                                                        const std::string& ns) {
    return m_mem->ListPodMetrics(ctx, clusterID, ns);
}

core::Result<StringMap> ClientGoService::ListNodeMetrics(const core::Context& ctx,
                                                         const std::string& clusterID) {
    return m_mem->ListNodeMetrics(ctx, clusterID);
}

}  // namespace kube
