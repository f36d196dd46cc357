// ClientGoService: whole-cluster health summary.
#include "kube/clientgo_service.h"

#include "kube/memory_service.h"

namespace kube {

core::Result<kube::ClusterHealthSummary> ClientGoService::ClusterHealthSummary(
    const core::Context& ctx, const std::string& clusterID) {
    return m_mem->ClusterHealthSummary(ctx, clusterID);
}

}  // namespace kube
