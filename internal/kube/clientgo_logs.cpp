// ClientGoService: pod logs, log streams, containers and command execution.
#include "kube/clientgo_service.h"

#include "kube/memory_service.h"

namespace kube {

core::Result<std::string> ClientGoService::PodLogs(const core::Context& ctx,
                                                   const std::string& clusterID,
                                                   const std::string& ns, const std::string& pod,
                                                   std::int64_t tailLines) {
    return m_mem->PodLogs(ctx, clusterID, ns, pod, tailLines);
}

core::Result<std::string> ClientGoService::PodLogsAdvanced(
    const core::Context& ctx, const std::string& clusterID, const std::string& ns,
    const std::string& pod, const std::string& container, std::int64_t tailLines,
    std::int64_t sinceSeconds) {
    return m_mem->PodLogsAdvanced(ctx, clusterID, ns, pod, container, tailLines, sinceSeconds);
}

core::Result<std::string> ClientGoService::PodLogsFollow(
    const core::Context& ctx, const std::string& clusterID, const std::string& ns,
    const std::string& pod, const std::string& container, std::int64_t maxLines,
    std::int64_t timeoutSeconds) {
    return m_mem->PodLogsFollow(ctx, clusterID, ns, pod, container, maxLines, timeoutSeconds);
}

core::Status ClientGoService::PodLogsStream(const core::Context& ctx, const std::string& clusterID,
                                            const std::string& ns, const std::string& pod,
                                            const std::string& container,
                                            const LineCallback& onLine) {
    return m_mem->PodLogsStream(ctx, clusterID, ns, pod, container, onLine);
}

core::Result<std::vector<std::string>> ClientGoService::PodContainers(const core::Context& ctx,
                                                                      const std::string& clusterID,
                                                                      const std::string& ns,
                                                                      const std::string& pod) {
    return m_mem->PodContainers(ctx, clusterID, ns, pod);
}

core::Result<std::string> ClientGoService::PodExec(const core::Context& ctx,
                                                   const std::string& clusterID,
                                                   const std::string& ns, const std::string& pod,
                                                   const std::vector<std::string>& command) {
    return m_mem->PodExec(ctx, clusterID, ns, pod, command);
}

core::Result<std::string> ClientGoService::PodExecAdvanced(
    const core::Context& ctx, const std::string& clusterID, const std::string& ns,
    const std::string& pod, const std::string& container, const std::vector<std::string>& command) {
    return m_mem->PodExecAdvanced(ctx, clusterID, ns, pod, container, command);
}

}  // namespace kube
