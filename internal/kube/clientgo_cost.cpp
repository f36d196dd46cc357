// ClientGoService: cost estimate, certificate expiry, RBAC bindings and custom resource
// definitions.
#include "kube/clientgo_service.h"

#include "kube/memory_service.h"

namespace kube {

core::Result<CostEstimate> ClientGoService::ClusterCostEstimate(const core::Context& ctx,
                                                                const std::string& clusterID) {
    return m_mem->ClusterCostEstimate(ctx, clusterID);
}

core::Result<std::vector<CertInfo>> ClientGoService::CertificateInfo(const core::Context& ctx,
                                                                     const std::string& clusterID,
                                                                     const std::string& ns) {
    return m_mem->CertificateInfo(ctx, clusterID, ns);
}

core::Result<std::vector<RBACBinding>> ClientGoService::ListRBACBindings(
    const core::Context& ctx, const std::string& clusterID) {
    return m_mem->ListRBACBindings(ctx, clusterID);
}

core::Result<std::vector<CRDInfo>> ClientGoService::ListCRDs(const core::Context& ctx,
                                                             const std::string& clusterID) {
    return m_mem->ListCRDs(ctx, clusterID);
}

}  // namespace kube
