// MemoryService: an in-memory KubeResourceService answering with fixed samples for known ids.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "kube/service.h"

namespace kube {

// UnresolvedCause returns why the profile of a cluster id could not be resolved, or "" when
// there is nothing to add (no profile has the id).
using UnresolvedCause = std::function<std::string(const std::string& clusterID)>;

// MemoryService knows no cluster at first and answers "unknown cluster: %s", followed by
// ": <cause>" when its UnresolvedCause gives one. A successful Apply (or Seed) makes a cluster
// id known for the rest of the run; known ids get the samples.
class MemoryService final : public KubeResourceService {
  public:
    // The cause is moved in and stays fixed for the life of the object. Without one, errors for
    // unknown ids carry the id alone.
    explicit MemoryService(UnresolvedCause cause = {}) : m_cause(std::move(cause)) {}

    // Needs no known id, since it is the call that creates one. It fails only for an empty
    // manifest.
    base::Status Apply(const base::Context& ctx, const std::string& clusterID,
                       const std::string& manifest) override;
    // Reports success for any input, an empty list of ids or an empty manifest included.
    base::Status ApplyToClusters(const base::Context& ctx,
                                 const std::vector<std::string>& clusterIDs,
                                 const std::string& manifest) override;
    // Gives the same certificate for any namespace, with an expiry date that depends on the time
    // of the call.
    base::Result<std::vector<CertInfo>> CertificateInfo(const base::Context& ctx,
                                                        const std::string& clusterID,
                                                        const std::string& ns) override;
    base::Result<CostEstimate> ClusterCostEstimate(const base::Context& ctx,
                                                   const std::string& clusterID) override;
    // The return type is written with kube:: because the method has the same name as the record
    // and hides it inside the class.
    base::Result<kube::ClusterHealthSummary> ClusterHealthSummary(
        const base::Context& ctx, const std::string& clusterID) override;
    // Fails only for an unknown cluster id. The effect is visible through ListResources and the
    // status listings built on it, but not in the fixed samples.
    base::Status Delete(const base::Context& ctx, const std::string& clusterID,
                        const std::string& resource, const std::string& name) override;
    // Reads only; it never makes an id known, so a first manifest cannot be previewed here before
    // an Apply or Seed.
    base::Result<std::string> DryRun(const base::Context& ctx, const std::string& clusterID,
                                     const std::string& manifest) override;
    base::Result<NodeDetails> GetNodeDetails(const base::Context& ctx, const std::string& clusterID,
                                             const std::string& nodeName) override;
    // Accepts only the pod name that ListPodDetails returns, in any namespace; other names give a
    // NotFound error.
    base::Result<std::string> GetPodDetails(const base::Context& ctx, const std::string& clusterID,
                                            const std::string& ns, const std::string& pod) override;
    // Returns a fixed sample and does not reflect what UpdateResourceData was given.
    base::Result<StringMap> GetResourceData(const base::Context& ctx, const std::string& clusterID,
                                            const std::string& resource,
                                            const std::string& name) override;
    base::Result<StringMap> GetResourceDetails(const base::Context& ctx,
                                               const std::string& clusterID,
                                               const std::string& resource,
                                               const std::string& name) override;
    // The namespace is taken from the resource text, with "default" used when that holds none.
    base::Result<std::string> GetResourceYAML(const base::Context& ctx,
                                              const std::string& clusterID,
                                              const std::string& resource,
                                              const std::string& name) override;
    // Searches nothing: an empty query gets the same hit as any other.
    base::Result<SearchOutcome> GlobalSearch(const base::Context& ctx, const std::string& clusterID,
                                             const std::string& query) override;
    // The limit has no effect on the number of flows returned.
    base::Result<std::vector<HubbleFlow>> HubbleFlows(const base::Context& ctx,
                                                      const std::string& clusterID,
                                                      const std::string& ns,
                                                      std::int64_t limit) override;
    base::Result<std::vector<std::string>> IngressBackends(const base::Context& ctx,
                                                           const std::string& clusterID,
                                                           const std::string& ns,
                                                           const std::string& ingressName) override;
    base::Result<std::vector<ArgoApp>> ListArgoCDApplications(const base::Context& ctx,
                                                              const std::string& clusterID,
                                                              const std::string& ns) override;
    base::Result<std::vector<CRDInfo>> ListCRDs(const base::Context& ctx,
                                                const std::string& clusterID) override;
    base::Result<std::vector<LonghornVolume>> ListLonghornVolumes(const base::Context& ctx,
                                                                  const std::string& clusterID,
                                                                  const std::string& ns) override;
    base::Result<StringMap> ListNodeMetrics(const base::Context& ctx,
                                            const std::string& clusterID) override;
    base::Result<StringMap> ListPodDetails(const base::Context& ctx, const std::string& clusterID,
                                           const std::string& ns) override;
    base::Result<StringMap> ListPodMetrics(const base::Context& ctx, const std::string& clusterID,
                                           const std::string& ns) override;
    base::Result<std::vector<RBACBinding>> ListRBACBindings(const base::Context& ctx,
                                                            const std::string& clusterID) override;
    // Returns a copy of the stored list in stored order, duplicates included. The key is compared
    // exactly, so it must be spelled as it was given to Seed.
    base::Result<std::vector<std::string>> ListResources(const base::Context& ctx,
                                                         const std::string& clusterID,
                                                         const std::string& resource) override;
    // Same as the variant with labels, called with an empty selector.
    base::Result<NamesAndStatuses> ListResourcesWithStatus(const base::Context& ctx,
                                                           const std::string& clusterID,
                                                           const std::string& resource) override;
    // Adds "Ready" for each name that ListResources returns and passes its error on unchanged. The
    // label selector is accepted for the interface and ignored.
    base::Result<NamesAndStatuses> ListResourcesWithStatusAndLabels(
        const base::Context& ctx, const std::string& clusterID, const std::string& resource,
        const std::string& labelSelector) override;
    base::Result<std::vector<std::string>> PodContainers(const base::Context& ctx,
                                                         const std::string& clusterID,
                                                         const std::string& ns,
                                                         const std::string& pod) override;
    // Forwards to ResourceEvents with the type "pods", so changes to the event texts there show up
    // here too.
    base::Result<std::vector<std::string>> PodEvents(const base::Context& ctx,
                                                     const std::string& clusterID,
                                                     const std::string& ns,
                                                     const std::string& pod) override;
    // Forwards to PodExecAdvanced without a container. The command is put into the answer and not
    // executed.
    base::Result<std::string> PodExec(const base::Context& ctx, const std::string& clusterID,
                                      const std::string& ns, const std::string& pod,
                                      const std::vector<std::string>& command) override;
    base::Result<std::string> PodExecAdvanced(const base::Context& ctx,
                                              const std::string& clusterID, const std::string& ns,
                                              const std::string& pod, const std::string& container,
                                              const std::vector<std::string>& command) override;
    base::Result<std::string> PodLogs(const base::Context& ctx, const std::string& clusterID,
                                      const std::string& ns, const std::string& pod,
                                      std::int64_t tailLines) override;
    // An empty container is shown as "<default>"; both numbers are repeated as given, whatever
    // their sign.
    base::Result<std::string> PodLogsAdvanced(const base::Context& ctx,
                                              const std::string& clusterID, const std::string& ns,
                                              const std::string& pod, const std::string& container,
                                              std::int64_t tailLines,
                                              std::int64_t sinceSeconds) override;
    // Returns one finished text and does not follow anything. Only maxLines has a default, used
    // for zero and below.
    base::Result<std::string> PodLogsFollow(const base::Context& ctx, const std::string& clusterID,
                                            const std::string& ns, const std::string& pod,
                                            const std::string& container, std::int64_t maxLines,
                                            std::int64_t timeoutSeconds) override;
    // Calls onLine on the caller's thread, and only for a known id, so the callback is finished by
    // the time this returns. It may use this service, because no lock is held during the calls.
    base::Status PodLogsStream(const base::Context& ctx, const std::string& clusterID,
                               const std::string& ns, const std::string& pod,
                               const std::string& container, const LineCallback& onLine) override;
    // Neither port is parsed or checked, so any text is accepted for a known cluster.
    base::Result<PortForwardHandle> PortForward(const base::Context& ctx,
                                                const std::string& clusterID, const std::string& ns,
                                                const std::string& pod,
                                                const std::string& localPort,
                                                const std::string& remotePort) override;
    // The namespace does not appear in the answer. The type is repeated as passed, in whatever
    // form the caller uses.
    base::Result<std::vector<std::string>> ResourceEvents(const base::Context& ctx,
                                                          const std::string& clusterID,
                                                          const std::string& ns,
                                                          const std::string& resourceType,
                                                          const std::string& name) override;
    base::Result<std::vector<ResourceInsight>> ResourceInsights(
        const base::Context& ctx, const std::string& clusterID) override;
    base::Result<std::string> ResourceTree(const base::Context& ctx, const std::string& clusterID,
                                           const std::string& resource,
                                           const std::string& name) override;
    base::Result<std::vector<SchedulingIssue>> SchedulingIssues(
        const base::Context& ctx, const std::string& clusterID) override;
    base::Result<std::vector<std::string>> ServiceEndpoints(
        const base::Context& ctx, const std::string& clusterID, const std::string& ns,
        const std::string& serviceName) override;
    // A success means only that the cluster id is known; the data is not kept.
    base::Status UpdateResourceData(const base::Context& ctx, const std::string& clusterID,
                                    const std::string& resource, const std::string& name,
                                    const StringMap& data) override;
    // Follows the same pattern as PodLogsStream: check under the lock, release it, then call
    // onLine a fixed number of times.
    base::Status WatchEvents(const base::Context& ctx, const std::string& clusterID,
                             const std::string& ns, const std::string& pod,
                             const LineCallback& onLine) override;

    // Seed makes the cluster id known and stores a copy of names under key.
    void Seed(const std::string& clusterID, const std::string& key,
              const std::vector<std::string>& names);

  private:
    using NameLists = std::map<std::string, std::vector<std::string>>;

    // unknownLocked returns "unknown cluster: %s" unless the id is known; callers hold m_mu.
    std::optional<base::Error> unknownLocked(const std::string& clusterID) const;

    // Being const, it can be read without a lock of its own. It is called by unknownLocked with
    // m_mu held, so a slow cause delays writers, and one that calls back into this object would
    // lock m_mu twice.
    const UnresolvedCause m_cause;
    // Guards m_clusters and m_resources. Seed, Apply and Delete take it exclusively, the reading
    // methods shared. It is not recursive, so a method that forwards to another locking method
    // must not hold it.
    mutable std::shared_mutex m_mu;
    // Maps cluster id to resource key to names. Having an entry is what makes an id known, and no
    // method removes one. Reading code must therefore use find, count or at, since operator[]
    // would add the id.
    std::map<std::string, NameLists> m_clusters;
    // Maps cluster id to the manifest text of its latest successful Apply, under the key "last".
    // Seed does not touch it, so a known id may have no entry here.
    std::map<std::string, std::map<std::string, std::string>> m_resources;
};

// NewMemoryService returns an empty in-memory service.
std::shared_ptr<MemoryService> NewMemoryService(UnresolvedCause cause = {});

}  // namespace kube
