// ClientGoService: manifest apply, multi-cluster apply, server-side dry run and delete.
#include "kube/clientgo_service.h"

#include "kube/memory_service.h"

namespace kube {

core::Status ClientGoService::Apply(const core::Context& ctx, const std::string& clusterID,
                                    const std::string& manifest) {
    return m_mem->Apply(ctx, clusterID, manifest);
}

core::Status ClientGoService::ApplyToClusters(const core::Context& ctx,
                                              const std::vector<std::string>& clusterIDs,
                                              const std::string& manifest) {
    return m_mem->ApplyToClusters(ctx, clusterIDs, manifest);
}

core::Result<std::string> ClientGoService::DryRun(const core::Context& ctx,
                                                  const std::string& clusterID,
                                                  const std::string& manifest) {
    return m_mem->DryRun(ctx, clusterID, manifest);
}

core::Status ClientGoService::Delete(const core::Context& ctx, const std::string& clusterID,
                                     const std::string& resource, const std::string& name) {
    return m_mem->Delete(ctx, clusterID, resource, name);
}

}  // namespace kube
