// KubeResourceService: the forty Kubernetes operations, and the reduced profile the service
// resolves.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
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
    std::function<base::Result<std::vector<ClusterProfile>>(const base::Context&)>;

// LineCallback receives one line of a log or event stream, on the streaming thread.
using LineCallback = std::function<void(const std::string&)>;

// StopFunc stops a running port forward.
using StopFunc = std::function<base::Status()>;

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

    virtual base::Status Apply(const base::Context& ctx, const std::string& clusterID,
                               const std::string& manifest) = 0;
    virtual base::Status ApplyToClusters(const base::Context& ctx,
                                         const std::vector<std::string>& clusterIDs,
                                         const std::string& manifest) = 0;
    virtual base::Result<std::vector<CertInfo>> CertificateInfo(const base::Context& ctx,
                                                                const std::string& clusterID,
                                                                const std::string& ns) = 0;
    virtual base::Result<CostEstimate> ClusterCostEstimate(const base::Context& ctx,
                                                           const std::string& clusterID) = 0;
    virtual base::Result<kube::ClusterHealthSummary> ClusterHealthSummary(
        const base::Context& ctx, const std::string& clusterID) = 0;
    virtual base::Status Delete(const base::Context& ctx, const std::string& clusterID,
                                const std::string& resource, const std::string& name) = 0;
    virtual base::Result<std::string> DryRun(const base::Context& ctx, const std::string& clusterID,
                                             const std::string& manifest) = 0;
    virtual base::Result<NodeDetails> GetNodeDetails(const base::Context& ctx,
                                                     const std::string& clusterID,
                                                     const std::string& nodeName) = 0;
    virtual base::Result<StringMap> GetResourceData(const base::Context& ctx,
                                                    const std::string& clusterID,
                                                    const std::string& resource,
                                                    const std::string& name) = 0;
    virtual base::Result<StringMap> GetResourceDetails(const base::Context& ctx,
                                                       const std::string& clusterID,
                                                       const std::string& resource,
                                                       const std::string& name) = 0;
    virtual base::Result<std::string> GetResourceYAML(const base::Context& ctx,
                                                      const std::string& clusterID,
                                                      const std::string& resource,
                                                      const std::string& name) = 0;
    virtual base::Result<std::vector<SearchResult>> GlobalSearch(const base::Context& ctx,
                                                                 const std::string& clusterID,
                                                                 const std::string& query) = 0;
    virtual base::Result<std::vector<HubbleFlow>> HubbleFlows(const base::Context& ctx,
                                                              const std::string& clusterID,
                                                              const std::string& ns,
                                                              std::int64_t limit) = 0;
    virtual base::Result<std::vector<std::string>> IngressBackends(
        const base::Context& ctx, const std::string& clusterID, const std::string& ns,
        const std::string& ingressName) = 0;
    virtual base::Result<std::vector<ArgoApp>> ListArgoCDApplications(const base::Context& ctx,
                                                                      const std::string& clusterID,
                                                                      const std::string& ns) = 0;
    virtual base::Result<std::vector<CRDInfo>> ListCRDs(const base::Context& ctx,
                                                        const std::string& clusterID) = 0;
    virtual base::Result<std::vector<LonghornVolume>> ListLonghornVolumes(
        const base::Context& ctx, const std::string& clusterID, const std::string& ns) = 0;
    virtual base::Result<StringMap> ListNodeMetrics(const base::Context& ctx,
                                                    const std::string& clusterID) = 0;
    virtual base::Result<StringMap> ListPodDetails(const base::Context& ctx,
                                                   const std::string& clusterID,
                                                   const std::string& ns) = 0;
    virtual base::Result<StringMap> ListPodMetrics(const base::Context& ctx,
                                                   const std::string& clusterID,
                                                   const std::string& ns) = 0;
    virtual base::Result<std::vector<RBACBinding>> ListRBACBindings(
        const base::Context& ctx, const std::string& clusterID) = 0;
    virtual base::Result<std::vector<std::string>> ListResources(const base::Context& ctx,
                                                                 const std::string& clusterID,
                                                                 const std::string& resource) = 0;
    virtual base::Result<NamesAndStatuses> ListResourcesWithStatus(const base::Context& ctx,
                                                                   const std::string& clusterID,
                                                                   const std::string& resource) = 0;
    virtual base::Result<NamesAndStatuses> ListResourcesWithStatusAndLabels(
        const base::Context& ctx, const std::string& clusterID, const std::string& resource,
        const std::string& labelSelector) = 0;
    virtual base::Result<std::vector<std::string>> PodContainers(const base::Context& ctx,
                                                                 const std::string& clusterID,
                                                                 const std::string& ns,
                                                                 const std::string& pod) = 0;
    virtual base::Result<std::vector<std::string>> PodEvents(const base::Context& ctx,
                                                             const std::string& clusterID,
                                                             const std::string& ns,
                                                             const std::string& pod) = 0;
    virtual base::Result<std::string> PodExec(const base::Context& ctx,
                                              const std::string& clusterID, const std::string& ns,
                                              const std::string& pod,
                                              const std::vector<std::string>& command) = 0;
    virtual base::Result<std::string> PodExecAdvanced(const base::Context& ctx,
                                                      const std::string& clusterID,
                                                      const std::string& ns, const std::string& pod,
                                                      const std::string& container,
                                                      const std::vector<std::string>& command) = 0;
    virtual base::Result<std::string> PodLogs(const base::Context& ctx,
                                              const std::string& clusterID, const std::string& ns,
                                              const std::string& pod, std::int64_t tailLines) = 0;
    virtual base::Result<std::string> PodLogsAdvanced(const base::Context& ctx,
                                                      const std::string& clusterID,
                                                      const std::string& ns, const std::string& pod,
                                                      const std::string& container,
                                                      std::int64_t tailLines,
                                                      std::int64_t sinceSeconds) = 0;
    virtual base::Result<std::string> PodLogsFollow(const base::Context& ctx,
                                                    const std::string& clusterID,
                                                    const std::string& ns, const std::string& pod,
                                                    const std::string& container,
                                                    std::int64_t maxLines,
                                                    std::int64_t timeoutSeconds) = 0;
    virtual base::Status PodLogsStream(const base::Context& ctx, const std::string& clusterID,
                                       const std::string& ns, const std::string& pod,
                                       const std::string& container,
                                       const LineCallback& onLine) = 0;
    virtual base::Result<StopFunc> PortForward(const base::Context& ctx,
                                               const std::string& clusterID, const std::string& ns,
                                               const std::string& pod, const std::string& localPort,
                                               const std::string& remotePort) = 0;
    virtual base::Result<std::vector<std::string>> ResourceEvents(const base::Context& ctx,
                                                                  const std::string& clusterID,
                                                                  const std::string& ns,
                                                                  const std::string& resourceType,
                                                                  const std::string& name) = 0;
    virtual base::Result<std::vector<ResourceInsight>> ResourceInsights(
        const base::Context& ctx, const std::string& clusterID) = 0;
    virtual base::Result<std::string> ResourceTree(const base::Context& ctx,
                                                   const std::string& clusterID,
                                                   const std::string& resource,
                                                   const std::string& name) = 0;
    virtual base::Result<std::vector<SchedulingIssue>> SchedulingIssues(
        const base::Context& ctx, const std::string& clusterID) = 0;
    virtual base::Result<std::vector<std::string>> ServiceEndpoints(
        const base::Context& ctx, const std::string& clusterID, const std::string& ns,
        const std::string& serviceName) = 0;
    virtual base::Status UpdateResourceData(const base::Context& ctx, const std::string& clusterID,
                                            const std::string& resource, const std::string& name,
                                            const StringMap& data) = 0;
    virtual base::Status WatchEvents(const base::Context& ctx, const std::string& clusterID,
                                     const std::string& ns, const std::string& pod,
                                     const LineCallback& onLine) = 0;
};

}  // namespace kube
