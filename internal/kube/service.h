// KubeResourceService: the Kubernetes operations, and the reduced profile the service
// resolves.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/parallel.h"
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

// PortForwardHandle is a running port forward: stop ends it; ended returns nothing while it
// runs, else why it ended by itself ("exit status 1: <kubectl's output>").
struct PortForwardHandle {
    StopFunc stop;
    std::function<std::optional<base::Error>()> ended;
};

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

// YAMLAndEvents is an object's YAML and its event lines, each with its own error.
struct YAMLAndEvents {
    base::Result<std::string> yaml;
    base::Result<std::vector<std::string>> events;
};

// PodsWithDetails is a pods list with status and the pods' details lines, each with its own
// error.
struct PodsWithDetails {
    base::Result<NamesAndStatuses> list;
    base::Result<StringMap> details;
};

// refused reports whether a call failed because the server refused it (403: no permission, 404:
// no such resource or object, 405: not allowed), which a whole-cluster report may pass over as
// an empty part.
// Any other failure (no connection, a time limit, a server error, a cut or undecodable answer)
// means the part could not be read, and says so.
inline bool refused(const base::Error& err) {
    return err.kind() == base::ErrorKind::Forbidden || err.kind() == base::ErrorKind::NotFound ||
           err.kind() == base::ErrorKind::MethodNotAllowed;
}

// KubeResourceService is implemented by ClientGoService (a real cluster) and MemoryService.
// Every operation takes the context and then the cluster id (ApplyToClusters a list of ids).
// A resource address is "type" or "type:namespace"; the object name comes separately.
// A cluster whose profile does not resolve is answered by the in-memory service, so those calls
// fail with "unknown cluster: <id>". Otherwise failures are the server's Status error (its reason
// as the kind: NotFound, Forbidden, Conflict, ...) or the connection's; a type that names no
// resource fails with "resource not found: <type>" (NotFound), an empty object name with
// "resource name may not be empty" (Invalid). The whole-cluster reports (health summary, cost
// estimate, insights, scheduling issues, RBAC bindings) pass over a list the server refuses
// (403, 404) and fail with the error of any other list that could not be read.
class KubeResourceService {
  public:
    virtual ~KubeResourceService() = default;

    // Apply creates or updates every object of a YAML or JSON manifest, passing over documents
    // that hold only comments; fails at the first object the server refuses, or with "manifest
    // missing kind/apiVersion".
    virtual base::Status Apply(const base::Context& ctx, const std::string& clusterID,
                               const std::string& manifest) = 0;
    // ApplyToClusters applies the manifest to each cluster in turn, also after a failure; the
    // error ("applied on a; apply failed on 1 clusters: b: ...") names where it went and where not.
    virtual base::Status ApplyToClusters(const base::Context& ctx,
                                         const std::vector<std::string>& clusterIDs,
                                         const std::string& manifest) = 0;
    // CertificateInfo returns the TLS certificates of the namespace's secrets with subject,
    // issuer and expiry.
    virtual base::Result<std::vector<CertInfo>> CertificateInfo(const base::Context& ctx,
                                                                const std::string& clusterID,
                                                                const std::string& ns) = 0;
    // ClusterCostEstimate returns the cluster's estimated cost from its nodes and requests.
    virtual base::Result<CostEstimate> ClusterCostEstimate(const base::Context& ctx,
                                                           const std::string& clusterID) = 0;
    // ClusterHealthSummary returns node, pod and workload counts with their problems.
    virtual base::Result<kube::ClusterHealthSummary> ClusterHealthSummary(
        const base::Context& ctx, const std::string& clusterID) = 0;
    // Delete removes the named object of the address; NotFound when it does not exist.
    virtual base::Status Delete(const base::Context& ctx, const std::string& clusterID,
                                const std::string& resource, const std::string& name) = 0;
    // DryRun returns what applying the manifest would do, without changing the cluster; fails
    // as Apply.
    virtual base::Result<std::string> DryRun(const base::Context& ctx, const std::string& clusterID,
                                             const std::string& manifest) = 0;
    // GetNodeDetails returns the node's condition, taint and label lines; NotFound for an unknown
    // node.
    virtual base::Result<NodeDetails> GetNodeDetails(const base::Context& ctx,
                                                     const std::string& clusterID,
                                                     const std::string& nodeName) = 0;
    // GetPodDetails returns the detail line ListPodDetails gives the one pod of the namespace
    // ("" = "default"), from a request for that pod alone; NotFound for an unknown pod.
    virtual base::Result<std::string> GetPodDetails(const base::Context& ctx,
                                                    const std::string& clusterID,
                                                    const std::string& ns,
                                                    const std::string& pod) = 0;
    // GetResourceData returns the data map of a ConfigMap or Secret (Secret values decoded);
    // fails with "resource has no data field" for other objects.
    virtual base::Result<StringMap> GetResourceData(const base::Context& ctx,
                                                    const std::string& clusterID,
                                                    const std::string& resource,
                                                    const std::string& name) = 0;
    // GetResourceDetails returns the object's detail fields by name.
    virtual base::Result<StringMap> GetResourceDetails(const base::Context& ctx,
                                                       const std::string& clusterID,
                                                       const std::string& resource,
                                                       const std::string& name) = 0;
    // GetResourceYAML returns the object as `kubectl get -o yaml` prints it.
    virtual base::Result<std::string> GetResourceYAML(const base::Context& ctx,
                                                      const std::string& clusterID,
                                                      const std::string& resource,
                                                      const std::string& name) = 0;
    // GlobalSearch returns the objects of every searched kind whose name or a label key or value
    // contains query, ignoring case, up to a cap, with the number found in all and the kinds
    // whose lists failed.
    virtual base::Result<SearchOutcome> GlobalSearch(const base::Context& ctx,
                                                     const std::string& clusterID,
                                                     const std::string& query) = 0;
    // HubbleFlows returns up to limit recent flows of the namespace from `hubble observe`; fails
    // with "hubble observe: " and the program's error.
    virtual base::Result<std::vector<HubbleFlow>> HubbleFlows(const base::Context& ctx,
                                                              const std::string& clusterID,
                                                              const std::string& ns,
                                                              std::int64_t limit) = 0;
    // IngressBackends returns the ingress's rules as "<host><path> -> <backend>" lines and its
    // "Default: <backend>".
    virtual base::Result<std::vector<std::string>> IngressBackends(
        const base::Context& ctx, const std::string& clusterID, const std::string& ns,
        const std::string& ingressName) = 0;
    // ListArgoCDApplications returns the Argo CD applications of the namespace with sync and
    // health state.
    virtual base::Result<std::vector<ArgoApp>> ListArgoCDApplications(const base::Context& ctx,
                                                                      const std::string& clusterID,
                                                                      const std::string& ns) = 0;
    // ListCRDs returns the custom resource definitions with group, kind and versions.
    virtual base::Result<std::vector<CRDInfo>> ListCRDs(const base::Context& ctx,
                                                        const std::string& clusterID) = 0;
    // ListLonghornVolumes returns the Longhorn volumes of the namespace with state and size.
    virtual base::Result<std::vector<LonghornVolume>> ListLonghornVolumes(
        const base::Context& ctx, const std::string& clusterID, const std::string& ns) = 0;
    // ListNodeMetrics returns each node's CPU and memory use from the metrics API; fails when
    // the metrics API is not served.
    virtual base::Result<StringMap> ListNodeMetrics(const base::Context& ctx,
                                                    const std::string& clusterID) = 0;
    // ListPodDetails returns one detail line per pod of the namespace, by pod name.
    virtual base::Result<StringMap> ListPodDetails(const base::Context& ctx,
                                                   const std::string& clusterID,
                                                   const std::string& ns) = 0;
    // ListPodMetrics returns each pod's CPU and memory use in the namespace; fails as
    // ListNodeMetrics.
    virtual base::Result<StringMap> ListPodMetrics(const base::Context& ctx,
                                                   const std::string& clusterID,
                                                   const std::string& ns) = 0;
    // ListRBACBindings returns the role bindings and cluster role bindings with their subjects.
    virtual base::Result<std::vector<RBACBinding>> ListRBACBindings(
        const base::Context& ctx, const std::string& clusterID) = 0;
    // ListResources returns the names of the objects at the address.
    virtual base::Result<std::vector<std::string>> ListResources(const base::Context& ctx,
                                                                 const std::string& clusterID,
                                                                 const std::string& resource) = 0;
    // ListResourcesWithStatus returns the names of the objects at the address with one status
    // word each.
    virtual base::Result<NamesAndStatuses> ListResourcesWithStatus(const base::Context& ctx,
                                                                   const std::string& clusterID,
                                                                   const std::string& resource) = 0;
    // ListResourcesWithStatusAndLabels is ListResourcesWithStatus for the objects matching
    // labelSelector; a bad selector is the server's error.
    virtual base::Result<NamesAndStatuses> ListResourcesWithStatusAndLabels(
        const base::Context& ctx, const std::string& clusterID, const std::string& resource,
        const std::string& labelSelector) = 0;
    // PodContainers returns the names of the pod's containers in spec order.
    virtual base::Result<std::vector<std::string>> PodContainers(const base::Context& ctx,
                                                                 const std::string& clusterID,
                                                                 const std::string& ns,
                                                                 const std::string& pod) = 0;
    // PodEvents returns the pod's events as "<type> <reason>: <message>" lines.
    virtual base::Result<std::vector<std::string>> PodEvents(const base::Context& ctx,
                                                             const std::string& clusterID,
                                                             const std::string& ns,
                                                             const std::string& pod) = 0;
    // PodExec runs command in the pod's default container; fails as PodExecAdvanced.
    virtual base::Result<std::string> PodExec(const base::Context& ctx,
                                              const std::string& clusterID, const std::string& ns,
                                              const std::string& pod,
                                              const std::vector<std::string>& command) = 0;
    // PodExecAdvanced runs command in container and returns its stdout, then its stderr; a
    // non-zero exit fails with the one line "command terminated with exit code N: " and the last
    // line of stderr, with what the command printed as the error's detail. Output past the exec
    // limit fails with "exec in <ns>/<pod>: output from <server> passed <limit>", its detail
    // what came up to the limit and then "[output cut after <limit>]".
    virtual base::Result<std::string> PodExecAdvanced(const base::Context& ctx,
                                                      const std::string& clusterID,
                                                      const std::string& ns, const std::string& pod,
                                                      const std::string& container,
                                                      const std::vector<std::string>& command) = 0;
    // PodLogs returns the last tailLines lines of the pod's log (all when 0).
    virtual base::Result<std::string> PodLogs(const base::Context& ctx,
                                              const std::string& clusterID, const std::string& ns,
                                              const std::string& pod, std::int64_t tailLines) = 0;
    // PodLogsAdvanced returns the container's log limited by tailLines and sinceSeconds (0: no
    // limit).
    virtual base::Result<std::string> PodLogsAdvanced(const base::Context& ctx,
                                                      const std::string& clusterID,
                                                      const std::string& ns, const std::string& pod,
                                                      const std::string& container,
                                                      std::int64_t tailLines,
                                                      std::int64_t sinceSeconds) = 0;
    // PodLogsFollow follows the container's log and returns what arrived after maxLines lines or
    // timeoutSeconds, whichever comes first.
    virtual base::Result<std::string> PodLogsFollow(const base::Context& ctx,
                                                    const std::string& clusterID,
                                                    const std::string& ns, const std::string& pod,
                                                    const std::string& container,
                                                    std::int64_t maxLines,
                                                    std::int64_t timeoutSeconds) = 0;
    // PodLogsStream follows the container's log, calling onLine for each line on this thread,
    // until ctx ends (no error then) or the stream fails.
    virtual base::Status PodLogsStream(const base::Context& ctx, const std::string& clusterID,
                                       const std::string& ns, const std::string& pod,
                                       const std::string& container,
                                       const LineCallback& onLine) = 0;
    // PortForward starts `kubectl port-forward` from localPort to the pod's remotePort and returns
    // once kubectl says it forwards; a port outside 1-65535 is Invalid.
    virtual base::Result<PortForwardHandle> PortForward(
        const base::Context& ctx, const std::string& clusterID, const std::string& ns,
        const std::string& pod, const std::string& localPort, const std::string& remotePort) = 0;
    // ResourceEvents returns the events of the named object as "<type> <reason>: <message>" lines.
    virtual base::Result<std::vector<std::string>> ResourceEvents(const base::Context& ctx,
                                                                  const std::string& clusterID,
                                                                  const std::string& ns,
                                                                  const std::string& resourceType,
                                                                  const std::string& name) = 0;
    // ResourceYAMLAndEvents returns what GetResourceYAML(resource, name) and
    // ResourceEvents(ns, resourceType, name) return, from one call, so that an implementation
    // can look the resource up once for both. This form runs the two operations together.
    virtual YAMLAndEvents ResourceYAMLAndEvents(const base::Context& ctx,
                                                const std::string& clusterID,
                                                const std::string& resource,
                                                const std::string& name, const std::string& ns,
                                                const std::string& resourceType) {
        YAMLAndEvents out;
        base::runParallel(2, 2, [&](size_t i) {
            if (i == 0)
                out.yaml = GetResourceYAML(ctx, clusterID, resource, name);
            else
                out.events = ResourceEvents(ctx, clusterID, ns, resourceType, name);
        });
        return out;
    }
    // ListPodsWithDetails returns what ListResourcesWithStatusAndLabels("pods:" + ns,
    // labelSelector) (ListResourcesWithStatus for an empty selector) and ListPodDetails(ns)
    // return, from one call, so that an implementation can list the pods once for both. This
    // form runs the two operations.
    virtual PodsWithDetails ListPodsWithDetails(const base::Context& ctx,
                                                const std::string& clusterID, const std::string& ns,
                                                const std::string& labelSelector) {
        PodsWithDetails out;
        const std::string resource = "pods:" + ns;
        out.list = labelSelector.empty()
                       ? ListResourcesWithStatus(ctx, clusterID, resource)
                       : ListResourcesWithStatusAndLabels(ctx, clusterID, resource, labelSelector);
        out.details = ListPodDetails(ctx, clusterID, ns);
        return out;
    }
    // ResourceInsights returns the findings of the insight rules over the cluster's workloads.
    virtual base::Result<std::vector<ResourceInsight>> ResourceInsights(
        const base::Context& ctx, const std::string& clusterID) = 0;
    // ResourceTree returns the object and what it owns as an indented tree text.
    virtual base::Result<std::string> ResourceTree(const base::Context& ctx,
                                                   const std::string& clusterID,
                                                   const std::string& resource,
                                                   const std::string& name) = 0;
    // SchedulingIssues returns the pods that cannot be scheduled, with the reason.
    virtual base::Result<std::vector<SchedulingIssue>> SchedulingIssues(
        const base::Context& ctx, const std::string& clusterID) = 0;
    // ServiceEndpoints returns the pods behind the service as "<name> (<phase>[, Ready])" lines,
    // or "No pods match this selector".
    virtual base::Result<std::vector<std::string>> ServiceEndpoints(
        const base::Context& ctx, const std::string& clusterID, const std::string& ns,
        const std::string& serviceName) = 0;
    // UpdateResourceData replaces the data map of a ConfigMap or Secret (Secret values encoded)
    // in one update; an object changed meanwhile is the server's Conflict.
    virtual base::Status UpdateResourceData(const base::Context& ctx, const std::string& clusterID,
                                            const std::string& resource, const std::string& name,
                                            const StringMap& data) = 0;
    // WatchEvents calls onLine for each new event of the pod until ctx ends (no error then); a
    // watch ERROR fails with "watch error: " and the Status message, keeping its kind (Expired).
    virtual base::Status WatchEvents(const base::Context& ctx, const std::string& clusterID,
                                     const std::string& ns, const std::string& pod,
                                     const LineCallback& onLine) = 0;
};

}  // namespace kube
