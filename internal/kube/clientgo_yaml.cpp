// ClientGoService: resource YAML, events about an object, and config-map and secret data.
#include "kube/clientgo_service.h"

#include "kube/memory_service.h"

namespace kube {

core::Result<std::string> ClientGoService::GetResourceYAML(const core::Context& ctx,
                                                           const std::string& clusterID,
                                                           const std::string& resource,
                                                           const std::string& name) {
    return m_mem->GetResourceYAML(ctx, clusterID, resource, name);
}

core::Result<std::vector<std::string>> ClientGoService::ResourceEvents(
    const core::Context& ctx, const std::string& clusterID, const std::string& ns,
    const std::string& resourceType, const std::string& name) {
    return m_mem->ResourceEvents(ctx, clusterID, ns, resourceType, name);
}

core::Result<std::vector<std::string>> ClientGoService::PodEvents(const core::Context& ctx,
                                                                  const std::string& clusterID,
                                                                  const std::string& ns,
                                                                  const std::string& pod) {
    return m_mem->PodEvents(ctx, clusterID, ns, pod);
}

core::Result<StringMap> ClientGoService::GetResourceData(const core::Context& ctx,
                                                         const std::string& clusterID,
                                                         const std::string& resource,
                                                         const std::string& name) {
    return m_mem->GetResourceData(ctx, clusterID, resource, name);
}

core::Status ClientGoService::UpdateResourceData(const core::Context& ctx,
                                                 const std::string& clusterID,
                                                 const std::string& resource,
                                                 const std::string& name, const StringMap& data) {
    return m_mem->UpdateResourceData(ctx, clusterID, resource, name, data);
}

}  // namespace kube
