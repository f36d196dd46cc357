// ClientGoService: resource insights and scheduling issues of pending pods.
#include "kube/clientgo_service.h"

#include "kube/memory_service.h"

namespace kube {

core::Result<std::vector<ResourceInsight>> ClientGoService::ResourceInsights(
    const core::Context& ctx, const std::string& clusterID) {
    return m_mem->ResourceInsights(ctx, clusterID);
}

core::Result<std::vector<SchedulingIssue>> ClientGoService::SchedulingIssues(
    const core::Context& ctx, const std::string& clusterID) {
    return m_mem->SchedulingIssues(ctx, clusterID);
}

}  // namespace kube
