// ClientGoService: argo CD applications, Longhorn volumes and Hubble flows.
#include "kube/clientgo_service.h"

#include "kube/memory_service.h"

namespace kube {

core::Result<std::vector<ArgoApp>> ClientGoService::ListArgoCDApplications(
    const core::Context& ctx, const std::string& clusterID, const std::string& ns) {
    return m_mem->ListArgoCDApplications(ctx, clusterID, ns);
}

core::Result<std::vector<LonghornVolume>> ClientGoService::ListLonghornVolumes(
    const core::Context& ctx, const std::string& clusterID, const std::string& ns) {
    return m_mem->ListLonghornVolumes(ctx, clusterID, ns);
}

core::Result<std::vector<HubbleFlow>> ClientGoService::HubbleFlows(const core::Context& ctx,
                                                                   const std::string& clusterID,
                                                                   const std::string& ns,
                                                                   std::int64_t limit) {
    return m_mem->HubbleFlows(ctx, clusterID, ns, limit);
}

}  // namespace kube
