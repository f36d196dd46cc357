// KubeResourceService: the forty Kubernetes operations, and the reduced profile the service
// resolves.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "kube/records.h"

namespace kube {

// ClusterProfile is what the Kubernetes service needs of a stored profile.
struct ClusterProfile {
    std::string ID;
    std::string Name;        // used in error texts
    std::string KubeConfig;  // kubeconfig path as stored (may start with "~")

    bool operator==(const ClusterProfile&) const = default;
};

// ProfileResolver returns the known profiles; it is called anew for every operation.
using ProfileResolver =
    std::function<core::Result<std::vector<ClusterProfile>>(const core::Context&)>;

// LineCallback receives one line of a log or event stream, on the streaming thread.
using LineCallback = std::function<void(const std::string&)>;

// StopFunc stops a running port forward.
using StopFunc = std::function<core::Status()>;

// StringMap is a map from text to text (detail names, data keys, pod names).
using StringMap = std::map<std::string, std::string>;

// NamesAndStatuses are two parallel lists: object names and one status word per object.
struct NamesAndStatuses {
    std::vector<std::string> names;
    std::vector<std::string> statuses;

    bool operator==(const NamesAndStatuses&) const = default;
};

// NodeDetails are a node's condition, taint and label lines.
struct NodeDetails {
    std::vector<std::string> conditions;
    std::vector<std::string> taints;
    std::vector<std::string> labels;

    bool operator==(const NodeDetails&) const = default;
};

// KubeResourceService is implemented by ClientGoService (a real cluster) and MemoryService.
// Every operation takes the context and then the cluster id (ApplyToClusters a list of ids).
// A resource address is "type" or "type:namespace"; the object name comes separately.
class KubeResourceService {
  public:
    virtual ~KubeResourceService() = default;

    virtual core::Status Apply(const core::Context& ctx, const std::string& clusterID,
                               const std::string& manifest) = 0;
    virtual core::Status ApplyToClusters(const core::Context& ctx,
                                         const std::vector<std::string>& clusterIDs,
                                         const std::string& manifest) = 0;
    virtual core::Result<std::vector<CertInfo>> CertificateInfo(const core::Context& ctx,
                                                                const std::string& clusterID,
                                                                const std::string& ns) = 0;
    virtual core::Result<CostEstimate> ClusterCostEstimate(const core::Context& ctx,
                                                           const std::string& clusterID) = 0;
    virtual core::Result<kube::ClusterHealthSummary> ClusterHealthSummary(
        const core::Context& ctx, const std::string& clusterID) = 0;
    virtual core::Status Delete(const core::Context& ctx, const std::string& clusterID,
                                const std::string& resource, const std::string& name) = 0;
    virtual core::Result<std::string> DryRun(const core::Context& ctx, const std::string& clusterID,
                                             const std::string& manifest) = 0;
    virtual core::Result<NodeDetails> GetNodeDetails(const core::Context& ctx,
                                                     const std::string& clusterID,
                                                     const std::string& nodeName) = 0;
    virtual core::Result<StringMap> GetResourceData(const core::Context& ctx,
                                                    const std::string& clusterID,
                                                    const std::string& resource,
                                                    const std::string& name) = 0;
    virtual core::Result<StringMap> GetResourceDetails(const core::Context& ctx,
                                                       const std::string& clusterID,
                                                       const std::string& resource,
                                                       const std::string& name) = 0;
    virtual core::Result<std::string> GetResourceYAML(const core::Context& ctx,
                                                      const std::string& clusterID,
                                                      const std::string& resource,
                                                      const std::string& name) = 0;
    virtual core::Result<std::vector<SearchResult>> GlobalSearch(const core::Context& ctx,
                                                                 const std::string& clusterID,
                                                                 const std::string& query) = 0;
    virtual core::Result<std::vector<HubbleFlow>> HubbleFlows(const core::Context& ctx,
                                                              const std::string& clusterID,
                                                              const std::string& ns,
                                                              std::int64_t limit) = 0;
    virtual core::Result<std::vector<std::string>> IngressBackends(
        const core::Context& ctx, const std::string& clusterID, const std::string& ns,
        const std::string& ingressName) = 0;
    virtual core::Result<std::vector<ArgoApp>> ListArgoCDApplications(const core::Context& ctx,
                                                                      const std::string& clusterID,
                                                                      const std::string& ns) = 0;
    virtual core::Result<std::vector<CRDInfo>> ListCRDs(const core::Context& ctx,
                                                        const std::string& clusterID) = 0;
    virtual core::Result<std::vector<LonghornVolume>> ListLonghornVolumes(
        const core::Context& ctx, const std::string& clusterID, const std::string& ns) = 0;
    virtual core::Result<StringMap> ListNodeMetrics(const core::Context& ctx,
                                                    const std::string& clusterID) = 0;
    virtual core::Result<StringMap> ListPodDetails(const core::Context& ctx,
                                                   const std::string& clusterID,
                                                   const std::string& ns) = 0;
    virtual core::Result<StringMap> ListPodMetrics(const core::Context& ctx,
                                                   const std::string& clusterID,
                                                   const std::string& ns) = 0;
    virtual core::Result<std::vector<RBACBinding>> ListRBACBindings(
        const core::Context& ctx, const std::string& clusterID) = 0;
    virtual core::Result<std::vector<std::string>> ListResources(const core::Context& ctx,
                                                                 const std::string& clusterID,
                                                                 const std::string& resource) = 0;
    virtual core::Result<NamesAndStatuses> ListResourcesWithStatus(const core::Context& ctx,
                                                                   const std::string& clusterID,
                                                                   const std::string& resource) = 0;
    virtual core::Result<NamesAndStatuses> ListResourcesWithStatusAndLabels(
        const core::Context& ctx, const std::string& clusterID, const std::string& resource,
        const std::string& labelSelector) = 0;
    virtual core::Result<std::vector<std::string>> PodContainers(const core::Context& ctx,
                                                                 const std::string& clusterID,
                                                                 const std::string& ns,
                                                                 const std::string& pod) = 0;
    virtual core::Result<std::vector<std::string>> PodEvents(const core::Context& ctx,
                                                             const std::string& clusterID,
                                                             const std::string& ns,
                                                             const std::string& pod) = 0;
    virtual core::Result<std::string> PodExec(const core::Context& ctx,
                                              const std::string& clusterID, const std::string& ns,
                                              const std::string& pod,
                                              const std::vector<std::string>& command) = 0;
    virtual core::Result<std::string> PodExecAdvanced(const core::Context& ctx,
                                                      const std::string& clusterID,
                                                      const std::string& ns, const std::string& pod,
                                                      const std::string& container,
                                                      const std::vector<std::string>& command) = 0;
    virtual core::Result<std::string> PodLogs(const core::Context& ctx,
                                              const std::string& clusterID, const std::string& ns,
                                              const std::string& pod, std::int64_t tailLines) = 0;
    virtual core::Result<std::string> PodLogsAdvanced(const core::Context& ctx,
                                                      const std::string& clusterID,
                                                      const std::string& ns, const std::string& pod,
                                                      const std::string& container,
                                                      std::int64_t tailLines,
                                                      std::int64_t sinceSeconds) = 0;
    virtual core::Result<std::string> PodLogsFollow(const core::Context& ctx,
                                                    const std::string& clusterID,
                                                    const std::string& ns, const std::string& pod,
                                                    const std::string& container,
                                                    std::int64_t maxLines,
                                                    std::int64_t timeoutSeconds) = 0;
    virtual core::Status PodLogsStream(const core::Context& ctx, const std::string& clusterID,
                                       const std::string& ns, const std::string& pod,
                                       const std::string& container,
                                       const LineCallback& onLine) = 0;
    virtual core::Result<StopFunc> PortForward(const core::Context& ctx,
                                               const std::string& clusterID, const std::string& ns,
                                               const std::string& pod, const std::string& localPort,
                                               const std::string& remotePort) = 0;
    virtual core::Result<std::vector<std::string>> ResourceEvents(const core::Context& ctx,
                                                                  const std::string& clusterID,
                                                                  const std::string& ns,
                                                                  const std::string& resourceType,
                                                                  const std::string& name) = 0;
    virtual core::Result<std::vector<ResourceInsight>> ResourceInsights(
        const core::Context& ctx, const std::string& clusterID) = 0;
    virtual core::Result<std::string> ResourceTree(const core::Context& ctx,
                                                   const std::string& clusterID,
                                                   const std::string& resource,
                                                   const std::string& name) = 0;
    virtual core::Result<std::vector<SchedulingIssue>> SchedulingIssues(
        const core::Context& ctx, const std::string& clusterID) = 0;
    virtual core::Result<std::vector<std::string>> ServiceEndpoints(
        const core::Context& ctx, const std::string& clusterID, const std::string& ns,
        const std::string& serviceName) = 0;
    virtual core::Status UpdateResourceData(const core::Context& ctx, const std::string& clusterID,
                                            const std::string& resource, const std::string& name,
                                            const StringMap& data) = 0;
    virtual core::Status WatchEvents(const core::Context& ctx, const std::string& clusterID,
                                     const std::string& ns, const std::string& pod,
                                     const LineCallback& onLine) = 0;
};

}  // namespace kube
