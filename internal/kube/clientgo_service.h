// ClientGoService: KubeResourceService over the Kubernetes API of the cluster a profile's
// kubeconfig names.
#pragma once

#include <chrono>
#include <memory>

#include "kube/service.h"

namespace kube {

// A declaration is enough here because the class holds only a shared_ptr to it; sources that call
// through m_mem include kube/memory_service.h.
class MemoryService;

// ClientGoService resolves the profile anew on every call and keeps no client between calls.
// When the profile cannot be resolved it passes the call unchanged to its in-memory service
// (PortForward reports the error instead).
class ClientGoService final : public KubeResourceService {
  public:
    // The resolver is kept and called again by each operation, and a copy goes to the in-memory
    // service, so it must stay callable, and give current profiles, for as long as the service
    // lives.
    explicit ClientGoService(ProfileResolver resolver);
    ~ClientGoService() override;

    base::Status Apply(const base::Context& ctx, const std::string& clusterID,
                       const std::string& manifest) override;
    base::Status ApplyToClusters(const base::Context& ctx,
                                 const std::vector<std::string>& clusterIDs,
                                 const std::string& manifest) override;
    base::Result<std::vector<CertInfo>> CertificateInfo(const base::Context& ctx,
                                                        const std::string& clusterID,
                                                        const std::string& ns) override;
    base::Result<CostEstimate> ClusterCostEstimate(const base::Context& ctx,
                                                   const std::string& clusterID) override;
    // The return type needs its kube:: prefix because, inside the class, the method of the same
    // name hides the type.
    base::Result<kube::ClusterHealthSummary> ClusterHealthSummary(
        const base::Context& ctx, const std::string& clusterID) override;
    base::Status Delete(const base::Context& ctx, const std::string& clusterID,
                        const std::string& resource, const std::string& name) override;
    base::Result<std::string> DryRun(const base::Context& ctx, const std::string& clusterID,
                                     const std::string& manifest) override;
    base::Result<NodeDetails> GetNodeDetails(const base::Context& ctx, const std::string& clusterID,
                                             const std::string& nodeName) override;
    base::Result<std::string> GetPodDetails(const base::Context& ctx, const std::string& clusterID,
                                            const std::string& ns, const std::string& pod) override;
    base::Result<StringMap> GetResourceData(const base::Context& ctx, const std::string& clusterID,
                                            const std::string& resource,
                                            const std::string& name) override;
    base::Result<StringMap> GetResourceDetails(const base::Context& ctx,
                                               const std::string& clusterID,
                                               const std::string& resource,
                                               const std::string& name) override;
    base::Result<std::string> GetResourceYAML(const base::Context& ctx,
                                              const std::string& clusterID,
                                              const std::string& resource,
                                              const std::string& name) override;
    // Discovers the resource types, lists each across all namespaces and matches names and labels.
    // Lists are asked for as metadata first; only those the server would not or did not answer in
    // that form are asked for again whole. A query that normalises to nothing returns an empty
    // outcome before any client is made. Found counts every match while Hits holds the merged
    // selection, so the two can differ. A failed list does not fail the search: it is named in
    // Unread, unless the error counts as refused, in which case it is left out.
    base::Result<SearchOutcome> GlobalSearch(const base::Context& ctx, const std::string& clusterID,
                                             const std::string& query) override;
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
    // Fetches the whole node-metrics body and leaves the parsing to nodeUsageTexts, unlike
    // ListPodMetrics, which filters the JSON while it arrives.
    base::Result<StringMap> ListNodeMetrics(const base::Context& ctx,
                                            const std::string& clusterID) override;
    base::Result<StringMap> ListPodDetails(const base::Context& ctx, const std::string& clusterID,
                                           const std::string& ns) override;
    // An empty namespace means "default", not all namespaces. The name is checked as a path
    // segment before anything is sent, so a value such as "a/b" fails without a request. Only the
    // fields the usage texts need are kept from the body.
    base::Result<StringMap> ListPodMetrics(const base::Context& ctx, const std::string& clusterID,
                                           const std::string& ns) override;
    base::Result<std::vector<RBACBinding>> ListRBACBindings(const base::Context& ctx,
                                                            const std::string& clusterID) override;
    base::Result<std::vector<std::string>> ListResources(const base::Context& ctx,
                                                         const std::string& clusterID,
                                                         const std::string& resource) override;
    base::Result<NamesAndStatuses> ListResourcesWithStatus(const base::Context& ctx,
                                                           const std::string& clusterID,
                                                           const std::string& resource) override;
    base::Result<NamesAndStatuses> ListResourcesWithStatusAndLabels(
        const base::Context& ctx, const std::string& clusterID, const std::string& resource,
        const std::string& labelSelector) override;
    // Returns init containers first, each with an "init:" prefix, then the regular ones: an init
    // container "setup" and a container "web" give "init:setup", "web". The prefix is for telling
    // them apart and is not part of the name; the log and exec calls only trim the container they
    // are given and do not remove it. On a cluster, an empty pod name fails before any request.
    base::Result<std::vector<std::string>> PodContainers(const base::Context& ctx,
                                                         const std::string& clusterID,
                                                         const std::string& ns,
                                                         const std::string& pod) override;
    base::Result<std::vector<std::string>> PodEvents(const base::Context& ctx,
                                                     const std::string& clusterID,
                                                     const std::string& ns,
                                                     const std::string& pod) override;
    // Forwards to PodExecAdvanced with no container named, so defaults, error texts and output
    // layout are the same for both.
    base::Result<std::string> PodExec(const base::Context& ctx, const std::string& clusterID,
                                      const std::string& ns, const std::string& pod,
                                      const std::vector<std::string>& command) override;
    // Runs the command and returns its standard output, followed by a line feed and standard error
    // if there was any: "a" and "b" give "a\nb". An empty command is replaced by a shell echo that
    // says so. A failing exit status is an error whose text is one line, the status plus the last
    // non-blank line of standard error, with the full output only in the detail. Output over the
    // limit is also an error, with the part received in its detail. Callers that log errors should
    // keep to the text.
    base::Result<std::string> PodExecAdvanced(const base::Context& ctx,
                                              const std::string& clusterID, const std::string& ns,
                                              const std::string& pod, const std::string& container,
                                              const std::vector<std::string>& command) override;
    // Forwards to PodLogsAdvanced with no container and a sinceSeconds of 0, which sets no age
    // limit.
    base::Result<std::string> PodLogs(const base::Context& ctx, const std::string& clusterID,
                                      const std::string& ns, const std::string& pod,
                                      std::int64_t tailLines) override;
    // Reads the log as it stands, without following. A tailLines or sinceSeconds of zero or less
    // is left out of the query, so 0 and 0 ask for the whole log. The text is gathered in memory
    // before it is returned, which makes tailLines the way to bound it; if the stream breaks, the
    // part already read is dropped and the error returned.
    base::Result<std::string> PodLogsAdvanced(const base::Context& ctx,
                                              const std::string& clusterID, const std::string& ns,
                                              const std::string& pod, const std::string& container,
                                              std::int64_t tailLines,
                                              std::int64_t sinceSeconds) override;
    // Follows the log until maxLines have come, the time is up or the stream ends, then returns
    // the lines joined by line feeds. A maxLines below 1 means 200; a timeoutSeconds below 1 adds
    // no deadline, so only the caller's context bounds the wait. Reaching the limit, the deadline
    // or a cancellation is a success with the lines so far, possibly none; another failure before
    // the limit returns the error and drops them.
    base::Result<std::string> PodLogsFollow(const base::Context& ctx, const std::string& clusterID,
                                            const std::string& ns, const std::string& pod,
                                            const std::string& container, std::int64_t maxLines,
                                            std::int64_t timeoutSeconds) override;
    // Blocks while it follows the log and calls onLine for each line, so onLine should return
    // quickly. There is no line limit or timeout: the caller ends it by cancelling ctx, which
    // counts as success. A line that arrives once ctx is done is not delivered.
    base::Status PodLogsStream(const base::Context& ctx, const std::string& clusterID,
                               const std::string& ns, const std::string& pod,
                               const std::string& container, const LineCallback& onLine) override;
    base::Result<PortForwardHandle> PortForward(const base::Context& ctx,
                                                const std::string& clusterID, const std::string& ns,
                                                const std::string& pod,
                                                const std::string& localPort,
                                                const std::string& remotePort) override;
    base::Result<std::vector<std::string>> ResourceEvents(const base::Context& ctx,
                                                          const std::string& clusterID,
                                                          const std::string& ns,
                                                          const std::string& resourceType,
                                                          const std::string& name) override;
    PodsWithDetails ListPodsWithDetails(const base::Context& ctx, const std::string& clusterID,
                                        const std::string& ns,
                                        const std::string& labelSelector) override;
    YAMLAndEvents ResourceYAMLAndEvents(const base::Context& ctx, const std::string& clusterID,
                                        const std::string& resource, const std::string& name,
                                        const std::string& ns,
                                        const std::string& resourceType) override;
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
    base::Status UpdateResourceData(const base::Context& ctx, const std::string& clusterID,
                                    const std::string& resource, const std::string& name,
                                    const StringMap& data) override;
    base::Status WatchEvents(const base::Context& ctx, const std::string& clusterID,
                             const std::string& ns, const std::string& pod,
                             const LineCallback& onLine) override;

    // setPortForwardWait sets how long PortForward waits for kubectl to say it forwards.
    void setPortForwardWait(std::chrono::milliseconds d) { m_portForwardWait = d; }

  private:
    // Must stay declared before m_mem: members are initialised in this order, and m_mem's
    // initialiser copies m_resolver into its callback.
    ProfileResolver m_resolver;
    // Made once in the constructor and kept, unlike the clients, so successive calls for an
    // unresolved profile reach the same in-memory service.
    std::shared_ptr<MemoryService> m_mem;
    // kubectl reaches the API server and the pod before it forwards: seconds on a loaded machine.
    std::chrono::milliseconds m_portForwardWait{10000};
};

// NewClientGoService returns a service over the resolver with its own empty in-memory service.
std::shared_ptr<ClientGoService> NewClientGoService(ProfileResolver resolver);

}  // namespace kube
