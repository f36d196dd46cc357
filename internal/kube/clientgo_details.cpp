// ClientGoService: details of resources, pods and nodes; service endpoints and ingress backends.
#include "kube/clientgo_service.h"

#include "kube/memory_service.h"

namespace kube {

core::Result<StringMap> ClientGoService::GetResourceDetails(const core::Context& ctx,
                                                            const std::string& clusterID,
                                                            const std::string& resource,
                                                            const std::string& name) {
    return m_mem->GetResourceDetails(ctx, clusterID, resource, name);
}

core::Result<StringMap> ClientGoService::ListPodDetails(const core::Context& ctx,
                                                        const std::string& clusterID,
                                                        const std::string& ns) {
    return m_mem->ListPodDetails(ctx, clusterID, ns);
}

core::Result<NodeDetails> ClientGoService::GetNodeDetails(const core::Context& ctx,
                                                          const std::string& clusterID,
                                                          const std::string& nodeName) {
    return m_mem->GetNodeDetails(ctx, clusterID, nodeName);
}

core::Result<std::vector<std::string>> ClientGoService::ServiceEndpoints(
    const core::Context& ctx, const std::string& clusterID, const std::string& ns,
    const std::string& serviceName) {
    return m_mem->ServiceEndpoints(ctx, clusterID, ns, serviceName);
}

core::Result<std::vector<std::string>> ClientGoService::IngressBackends(
    const core::Context& ctx, const std::string& clusterID, const std::string& ns,
    const std::string& ingressName) {
    return m_mem->IngressBackends(ctx, clusterID, ns, ingressName);
}

}  // namespace kube
