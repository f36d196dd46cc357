// ClientGoService: resource listing with one status word per object.
#include "kube/clientgo_service.h"

#include "kube/memory_service.h"

namespace kube {

core::Result<std::vector<std::string>> ClientGoService::ListResources(const core::Context& ctx,
                                                                      const std::string& clusterID,
                                                                      const std::string& resource) {
    return m_mem->ListResources(ctx, clusterID, resource);
}

core::Result<NamesAndStatuses> ClientGoService::ListResourcesWithStatus(
    const core::Context& ctx, const std::string& clusterID, const std::string& resource) {
    return m_mem->ListResourcesWithStatus(ctx, clusterID, resource);
}

core::Result<NamesAndStatuses> ClientGoService::ListResourcesWithStatusAndLabels(
    const core::Context& ctx, const std::string& clusterID, const std::string& resource,
    const std::string& labelSelector) {
    return m_mem->ListResourcesWithStatusAndLabels(ctx, clusterID, resource, labelSelector);
}

}  // namespace kube
