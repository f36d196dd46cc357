// MemoryService: an in-memory KubeResourceService answering with fixed samples for known ids.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "kube/service.h"

namespace kube {

// MemoryService knows no cluster at first and answers "unknown cluster: %s". A successful Apply
// (or Seed) makes a cluster id known for the rest of the run; known ids get the samples.
class MemoryService final : public KubeResourceService {
  public:
    MemoryService() = default;

    core::Status Apply(const core::Context& ctx, const std::string& clusterID,
                       const std::string& manifest) override;
    core::Status ApplyToClusters(const core::Context& ctx,
                                 const std::vector<std::string>& clusterIDs,
                                 const std::string& manifest) override;
    core::Result<std::vector<CertInfo>> CertificateInfo(const core::Context& ctx,
                                                        const std::string& clusterID,
                                                        const std::string& ns) override;
    core::Result<CostEstimate> ClusterCostEstimate(const core::Context& ctx,
                                                   const std::string& clusterID) override;
    core::Result<kube::ClusterHealthSummary> ClusterHealthSummary(
        const core::Context& ctx, const std::string& clusterID) override;
    core::Status Delete(const core::Context& ctx, const std::string& clusterID,
                        const std::string& resource, const std::string& name) override;
    core::Result<std::string> DryRun(const core::Context& ctx, const std::string& clusterID,
                                     const std::string& manifest) override;
    core::Result<NodeDetails> GetNodeDetails(const core::Context& ctx, const std::string& clusterID,
                                             const std::string& nodeName) override;
    core::Result<StringMap> GetResourceData(const core::Context& ctx, const std::string& clusterID,
                                            const std::string& resource,
                                            const std::string& name) override;
    core::Result<StringMap> GetResourceDetails(const core::Context& ctx,
                                               const std::string& clusterID,
                                               const std::string& resource,
                                               const std::string& name) override;
    core::Result<std::string> GetResourceYAML(const core::Context& ctx,
                                              const std::string& clusterID,
                                              const std::string& resource,
                                              const std::string& name) override;
    core::Result<std::vector<SearchResult>> GlobalSearch(const core::Context& ctx,
                                                         const std::string& clusterID,
                                                         const std::string& query) override;
    core::Result<std::vector<HubbleFlow>> HubbleFlows(const core::Context& ctx,
                                                      const std::string& clusterID,
                                                      const std::string& ns,
                                                      std::int64_t limit) override;
    core::Result<std::vector<std::string>> IngressBackends(const core::Context& ctx,
                                                           const std::string& clusterID,
                                                           const std::string& ns,
                                                           const std::string& ingressName) override;
    core::Result<std::vector<ArgoApp>> ListArgoCDApplications(const core::Context& ctx,
                                                              const std::string& clusterID,
                                                              const std::string& ns) override;
    core::Result<std::vector<CRDInfo>> ListCRDs(const core::Context& ctx,
                                                const std::string& clusterID) override;
    core::Result<std::vector<LonghornVolume>> ListLonghornVolumes(const core::Context& ctx,
                                                                  const std::string& clusterID,
                                                                  const std::string& ns) override;
    core::Result<StringMap> ListNodeMetrics(const core::Context& ctx,
                                            const std::string& clusterID) override;
    core::Result<StringMap> ListPodDetails(const core::Context& ctx, const std::string& clusterID,
                                           const std::string& ns) override;
    core::Result<StringMap> ListPodMetrics(const core::Context& ctx, const std::string& clusterID,
                                           const std::string& ns) override;
    core::Result<std::vector<RBACBinding>> ListRBACBindings(const core::Context& ctx,
                                                            const std::string& clusterID) override;
    core::Result<std::vector<std::string>> ListResources(const core::Context& ctx,
                                                         const std::string& clusterID,
                                                         const std::string& resource) override;
    core::Result<NamesAndStatuses> ListResourcesWithStatus(const core::Context& ctx,
                                                           const std::string& clusterID,
                                                           const std::string& resource) override;
    core::Result<NamesAndStatuses> ListResourcesWithStatusAndLabels(
        const core::Context& ctx, const std::string& clusterID, const std::string& resource,
        const std::string& labelSelector) override;
    core::Result<std::vector<std::string>> PodContainers(const core::Context& ctx,
                                                         const std::string& clusterID,
                                                         const std::string& ns,
                                                         const std::string& pod) override;
    core::Result<std::vector<std::string>> PodEvents(const core::Context& ctx,
                                                     const std::string& clusterID,
                                                     const std::string& ns,
                                                     const std::string& pod) override;
    core::Result<std::string> PodExec(const core::Context& ctx, const std::string& clusterID,
                                      const std::string& ns, const std::string& pod,
                                      const std::vector<std::string>& command) override;
    core::Result<std::string> PodExecAdvanced(const core::Context& ctx,
                                              const std::string& clusterID, const std::string& ns,
                                              const std::string& pod, const std::string& container,
                                              const std::vector<std::string>& command) override;
    core::Result<std::string> PodLogs(const core::Context& ctx, const std::string& clusterID,
                                      const std::string& ns, const std::string& pod,
                                      std::int64_t tailLines) override;
    core::Result<std::string> PodLogsAdvanced(const core::Context& ctx,
                                              const std::string& clusterID, const std::string& ns,
                                              const std::string& pod, const std::string& container,
                                              std::int64_t tailLines,
                                              std::int64_t sinceSeconds) override;
    core::Result<std::string> PodLogsFollow(const core::Context& ctx, const std::string& clusterID,
                                            const std::string& ns, const std::string& pod,
                                            const std::string& container, std::int64_t maxLines,
                                            std::int64_t timeoutSeconds) override;
    core::Status PodLogsStream(const core::Context& ctx, const std::string& clusterID,
                               const std::string& ns, const std::string& pod,
                               const std::string& container, const LineCallback& onLine) override;
    core::Result<StopFunc> PortForward(const core::Context& ctx, const std::string& clusterID,
                                       const std::string& ns, const std::string& pod,
                                       const std::string& localPort,
                                       const std::string& remotePort) override;
    core::Result<std::vector<std::string>> ResourceEvents(const core::Context& ctx,
                                                          const std::string& clusterID,
                                                          const std::string& ns,
                                                          const std::string& resourceType,
                                                          const std::string& name) override;
    core::Result<std::vector<ResourceInsight>> ResourceInsights(
        const core::Context& ctx, const std::string& clusterID) override;
    core::Result<std::string> ResourceTree(const core::Context& ctx, const std::string& clusterID,
                                           const std::string& resource,
                                           const std::string& name) override;
    core::Result<std::vector<SchedulingIssue>> SchedulingIssues(
        const core::Context& ctx, const std::string& clusterID) override;
    core::Result<std::vector<std::string>> ServiceEndpoints(
        const core::Context& ctx, const std::string& clusterID, const std::string& ns,
        const std::string& serviceName) override;
    core::Status UpdateResourceData(const core::Context& ctx, const std::string& clusterID,
                                    const std::string& resource, const std::string& name,
                                    const StringMap& data) override;
    core::Status WatchEvents(const core::Context& ctx, const std::string& clusterID,
                             const std::string& ns, const std::string& pod,
                             const LineCallback& onLine) override;

    // Seed makes the cluster id known and stores a copy of names under key.
    void Seed(const std::string& clusterID, const std::string& key,
              const std::vector<std::string>& names);

  private:
    using NameLists = std::map<std::string, std::vector<std::string>>;

    // unknownLocked returns "unknown cluster: %s" unless the id is known; callers hold m_mu.
    std::optional<core::Error> unknownLocked(const std::string& clusterID) const;

    mutable std::shared_mutex m_mu;
    std::map<std::string, NameLists> m_clusters;
    std::map<std::string, std::map<std::string, std::string>> m_resources;
};

// NewMemoryService returns an empty in-memory service.
std::shared_ptr<MemoryService> NewMemoryService();

}  // namespace kube
