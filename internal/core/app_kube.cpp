// App: the Kubernetes operations over the Kubernetes resource service.
#include <algorithm>
#include <mutex>

#include "base/parallel.h"
#include "base/textfmt.h"
#include "core/app.h"
#include "kube/action_share.h"
#include "kube/address.h"

namespace core {

namespace {

// The resource types KubeSearchResources lists, one worker each: the Workloads view's, then the
// cluster's own and the RBAC kinds that view does not list.
const std::vector<std::string> kSearchTypes = [] {
    // Runs once during static initialization, so WorkloadTypes() must not depend on
    // namespace-scope objects of another source file being constructed already. From then on the
    // list is const, which lets the search workers read it without a lock.
    std::vector<std::string> types = WorkloadTypes();
    // Nothing removes duplicates later. A name added here that WorkloadTypes() also returns would
    // be listed twice, and each of its matches would show up twice in the search results. The
    // position in the list does not matter, because the results are sorted at the end.
    for (const char* more :
         {"namespaces", "nodes", "roles", "clusterroles", "clusterrolebindings", "serviceaccounts"})
        types.push_back(more);
    return types;
}();

}  // namespace

// The sharing lives in the returned context, while ctx itself stays as it was. Calls that are
// meant to share must therefore all be given the returned context, as KubeSearchResources does for
// its workers.
base::Context App::ActionContext(const base::Context& ctx) {
    return kube::withActionShare(ctx);
}

base::Status App::KubeApply(const base::Context& ctx, const std::string& manifest) {
    // The lookup comes first because *id may only be read once it has succeeded. With no usable
    // active cluster its error goes back unchanged and the service is not called. The methods
    // below that work on the active cluster open with the same guard, and each call resolves the
    // cluster anew.
    auto id = RequireActiveCluster();
    if (!id) return id.error();
    return Kube->Apply(ctx, *id, manifest);
}

base::Result<std::vector<kube::CertInfo>> App::KubeCertificateInfo(const base::Context& ctx,
                                                                   const std::string& ns) {
    auto id = RequireActiveCluster();
    if (!id) return id.error();
    return Kube->CertificateInfo(ctx, *id, ns);
}

base::Result<kube::CostEstimate> App::KubeClusterCostEstimate(const base::Context& ctx) {
    auto id = RequireActiveCluster();
    if (!id) return id.error();
    return Kube->ClusterCostEstimate(ctx, *id);
}

base::Result<kube::ClusterHealthSummary> App::KubeClusterHealthSummary(const base::Context& ctx) {
    auto id = RequireActiveCluster();
    if (!id) return id.error();
    return Kube->ClusterHealthSummary(ctx, *id);
}

base::Status App::KubeDelete(const base::Context& ctx, const std::string& resource,
                             const std::string& name) {
    auto id = RequireActiveCluster();
    if (!id) return id.error();
    return Kube->Delete(ctx, *id, resource, name);
}

// The text comes from a separate service call, DryRun, and not from Apply with a flag, so a change
// to KubeApply does not carry over to this one.
base::Result<std::string> App::KubeDryRun(const base::Context& ctx, const std::string& manifest) {
    auto id = RequireActiveCluster();
    if (!id) return id.error();
    return Kube->DryRun(ctx, *id, manifest);
}

base::Result<kube::NodeDetails> App::KubeGetNodeDetails(const base::Context& ctx,
                                                        const std::string& nodeName) {
    auto id = RequireActiveCluster();
    if (!id) return id.error();
    return Kube->GetNodeDetails(ctx, *id, nodeName);
}

base::Result<std::string> App::KubeGetPodDetails(const base::Context& ctx, const std::string& ns,
                                                 const std::string& pod) {
    auto id = RequireActiveCluster();
    if (!id) return id.error();
    return Kube->GetPodDetails(ctx, *id, ns, pod);
}

// Forwards resource exactly as the caller wrote it. Unlike KubeDescribeResource and
// KubeResourceEvents, nothing is split off here, so any namespace inside the string is left for
// the service to interpret.
base::Result<kube::StringMap> App::KubeGetResourceData(const base::Context& ctx,
                                                       const std::string& resource,
                                                       const std::string& name) {
    auto id = RequireActiveCluster();
    if (!id) return id.error();
    return Kube->GetResourceData(ctx, *id, resource, name);
}

base::Result<kube::StringMap> App::KubeGetResourceDetails(const base::Context& ctx,
                                                          const std::string& resource,
                                                          const std::string& name) {
    auto id = RequireActiveCluster();
    if (!id) return id.error();
    return Kube->GetResourceDetails(ctx, *id, resource, name);
}

base::Result<std::string> App::KubeGetResourceYAML(const base::Context& ctx,
                                                   const std::string& resource,
                                                   const std::string& name) {
    auto id = RequireActiveCluster();
    if (!id) return id.error();
    return Kube->GetResourceYAML(ctx, *id, resource, name);
}

base::Result<kube::SearchOutcome> App::KubeGlobalSearch(const base::Context& ctx,
                                                        const std::string& query) {
    auto id = RequireActiveCluster();
    if (!id) return id.error();
    return Kube->GlobalSearch(ctx, *id, query);
}

// limit goes through unchecked, so the meaning of zero or a negative number is the service's
// decision.
base::Result<std::vector<kube::HubbleFlow>> App::KubeHubbleFlows(const base::Context& ctx,
                                                                 const std::string& ns,
                                                                 std::int64_t limit) {
    auto id = RequireActiveCluster();
    if (!id) return id.error();
    return Kube->HubbleFlows(ctx, *id, ns, limit);
}

base::Result<std::vector<std::string>> App::KubeIngressBackends(const base::Context& ctx,
                                                                const std::string& ns,
                                                                const std::string& ingressName) {
    auto id = RequireActiveCluster();
    if (!id) return id.error();
    return Kube->IngressBackends(ctx, *id, ns, ingressName);
}

base::Result<std::vector<kube::ArgoApp>> App::KubeListArgoCDApplications(const base::Context& ctx,
                                                                         const std::string& ns) {
    auto id = RequireActiveCluster();
    if (!id) return id.error();
    return Kube->ListArgoCDApplications(ctx, *id, ns);
}

base::Result<std::vector<kube::CRDInfo>> App::KubeListCRDs(const base::Context& ctx) {
    auto id = RequireActiveCluster();
    if (!id) return id.error();
    return Kube->ListCRDs(ctx, *id);
}

base::Result<std::vector<kube::LonghornVolume>> App::KubeListLonghornVolumes(
    const base::Context& ctx, const std::string& ns) {
    auto id = RequireActiveCluster();
    if (!id) return id.error();
    return Kube->ListLonghornVolumes(ctx, *id, ns);
}

base::Result<kube::StringMap> App::KubeListNodeMetrics(const base::Context& ctx) {
    auto id = RequireActiveCluster();
    if (!id) return id.error();
    return Kube->ListNodeMetrics(ctx, *id);
}

base::Result<kube::StringMap> App::KubeListPodDetails(const base::Context& ctx,
                                                      const std::string& ns) {
    auto id = RequireActiveCluster();
    if (!id) return id.error();
    return Kube->ListPodDetails(ctx, *id, ns);
}

// The return type carries two results, one for the pods and one for their details, in place of a
// single Result. That is why the guard below differs from the other methods.
kube::PodsWithDetails App::KubeListPodsWithDetails(const base::Context& ctx, const std::string& ns,
                                                   const std::string& labelSelector) {
    auto id = RequireActiveCluster();
    // Both halves receive the same error, so a caller that looks at only one of them still learns
    // that no cluster was available.
    if (!id) return {id.error(), id.error()};
    return Kube->ListPodsWithDetails(ctx, *id, ns, labelSelector);
}

base::Result<kube::StringMap> App::KubeListPodMetrics(const base::Context& ctx,
                                                      const std::string& ns) {
    auto id = RequireActiveCluster();
    if (!id) return id.error();
    return Kube->ListPodMetrics(ctx, *id, ns);
}

base::Result<std::vector<kube::RBACBinding>> App::KubeListRBACBindings(const base::Context& ctx) {
    auto id = RequireActiveCluster();
    if (!id) return id.error();
    return Kube->ListRBACBindings(ctx, *id);
}

// Calls the same service method, ListResources, that KubeSearchResources runs once per type. A
// change in what it returns therefore affects both the plain listing and the search.
base::Result<std::vector<std::string>> App::KubeList(const base::Context& ctx,
                                                     const std::string& resource) {
    auto id = RequireActiveCluster();
    if (!id) return id.error();
    return Kube->ListResources(ctx, *id, resource);
}

base::Result<kube::NamesAndStatuses> App::KubeListWithStatus(const base::Context& ctx,
                                                             const std::string& resource) {
    auto id = RequireActiveCluster();
    if (!id) return id.error();
    return Kube->ListResourcesWithStatus(ctx, *id, resource);
}

base::Result<kube::NamesAndStatuses> App::KubeListWithStatusAndLabels(
    const base::Context& ctx, const std::string& resource, const std::string& labelSelector) {
    auto id = RequireActiveCluster();
    if (!id) return id.error();
    return Kube->ListResourcesWithStatusAndLabels(ctx, *id, resource, labelSelector);
}

base::Result<std::vector<std::string>> App::KubePodContainers(const base::Context& ctx,
                                                              const std::string& ns,
                                                              const std::string& pod) {
    auto id = RequireActiveCluster();
    if (!id) return id.error();
    return Kube->PodContainers(ctx, *id, ns, pod);
}

base::Result<std::vector<std::string>> App::KubePodEvents(const base::Context& ctx,
                                                          const std::string& ns,
                                                          const std::string& pod) {
    auto id = RequireActiveCluster();
    if (!id) return id.error();
    return Kube->PodEvents(ctx, *id, ns, pod);
}

// command stays a vector of separate arguments and is not joined into one line here, so an
// argument with spaces in it is still one argument when it reaches the service. No container is
// named; KubePodExecAdvanced is the variant that takes one.
base::Result<std::string> App::KubePodExec(const base::Context& ctx, const std::string& ns,
                                           const std::string& pod,
                                           const std::vector<std::string>& command) {
    auto id = RequireActiveCluster();
    if (!id) return id.error();
    return Kube->PodExec(ctx, *id, ns, pod, command);
}

base::Result<std::string> App::KubePodExecAdvanced(const base::Context& ctx, const std::string& ns,
                                                   const std::string& pod,
                                                   const std::string& container,
                                                   const std::vector<std::string>& command) {
    auto id = RequireActiveCluster();
    if (!id) return id.error();
    return Kube->PodExecAdvanced(ctx, *id, ns, pod, container, command);
}

base::Result<std::string> App::KubePodLogs(const base::Context& ctx, const std::string& ns,
                                           const std::string& pod, std::int64_t tailLines) {
    auto id = RequireActiveCluster();
    if (!id) return id.error();
    return Kube->PodLogs(ctx, *id, ns, pod, tailLines);
}

// tailLines and sinceSeconds have the same type and sit side by side, so a swap would compile
// without complaint. Keep their order in step with the service's. Neither is range-checked here.
base::Result<std::string> App::KubePodLogsAdvanced(const base::Context& ctx, const std::string& ns,
                                                   const std::string& pod,
                                                   const std::string& container,
                                                   std::int64_t tailLines,
                                                   std::int64_t sinceSeconds) {
    auto id = RequireActiveCluster();
    if (!id) return id.error();
    return Kube->PodLogsAdvanced(ctx, *id, ns, pod, container, tailLines, sinceSeconds);
}

// Here the last two numbers are maxLines and timeoutSeconds, not the tailLines and sinceSeconds of
// KubePodLogsAdvanced, although both signatures have the same parameter types. A call moved from
// one to the other compiles but means something else.
base::Result<std::string> App::KubePodLogsFollow(const base::Context& ctx, const std::string& ns,
                                                 const std::string& pod,
                                                 const std::string& container,
                                                 std::int64_t maxLines,
                                                 std::int64_t timeoutSeconds) {
    auto id = RequireActiveCluster();
    if (!id) return id.error();
    return Kube->PodLogsFollow(ctx, *id, ns, pod, container, maxLines, timeoutSeconds);
}

// Lines are handed to onLine instead of being collected, and the Status reports only how the
// stream ended. The callback is passed on by reference, so the caller has to keep it alive for as
// long as the service may use it.
base::Status App::KubePodLogsStream(const base::Context& ctx, const std::string& ns,
                                    const std::string& pod, const std::string& container,
                                    const kube::LineCallback& onLine) {
    auto id = RequireActiveCluster();
    if (!id) return id.error();
    return Kube->PodLogsStream(ctx, *id, ns, pod, container, onLine);
}

// Both ports travel as text and are not parsed here, so a malformed number is not caught at this
// level. localPort comes before remotePort, and since both are strings a swap would go unnoticed
// by the compiler.
base::Result<kube::PortForwardHandle> App::KubePortForward(const base::Context& ctx,
                                                           const std::string& ns,
                                                           const std::string& pod,
                                                           const std::string& localPort,
                                                           const std::string& remotePort) {
    auto id = RequireActiveCluster();
    if (!id) return id.error();
    return Kube->PortForward(ctx, *id, ns, pod, localPort, remotePort);
}

base::Result<std::vector<kube::ResourceInsight>> App::KubeResourceInsights(
    const base::Context& ctx) {
    auto id = RequireActiveCluster();
    if (!id) return id.error();
    return Kube->ResourceInsights(ctx, *id);
}

base::Result<std::string> App::KubeResourceTree(const base::Context& ctx,
                                                const std::string& resource,
                                                const std::string& name) {
    auto id = RequireActiveCluster();
    if (!id) return id.error();
    return Kube->ResourceTree(ctx, *id, resource, name);
}

base::Result<std::vector<kube::SchedulingIssue>> App::KubeSchedulingIssues(
    const base::Context& ctx) {
    auto id = RequireActiveCluster();
    if (!id) return id.error();
    return Kube->SchedulingIssues(ctx, *id);
}

base::Result<std::vector<std::string>> App::KubeServiceEndpoints(const base::Context& ctx,
                                                                 const std::string& ns,
                                                                 const std::string& serviceName) {
    auto id = RequireActiveCluster();
    if (!id) return id.error();
    return Kube->ServiceEndpoints(ctx, *id, ns, serviceName);
}

// Passes the map on as a whole. Whether keys missing from it are kept or dropped on the cluster is
// decided by the service, not here.
base::Status App::KubeUpdateResourceData(const base::Context& ctx, const std::string& resource,
                                         const std::string& name, const kube::StringMap& data) {
    auto id = RequireActiveCluster();
    if (!id) return id.error();
    return Kube->UpdateResourceData(ctx, *id, resource, name, data);
}

base::Status App::KubeWatchEvents(const base::Context& ctx, const std::string& ns,
                                  const std::string& pod, const kube::LineCallback& onLine) {
    auto id = RequireActiveCluster();
    if (!id) return id.error();
    return Kube->WatchEvents(ctx, *id, ns, pod, onLine);
}

// The targets come from clusterIDs alone. The active cluster is not consulted, so this works with
// none selected and does not add the active one to the list.
base::Status App::KubeApplyToClusters(const base::Context& ctx,
                                      const std::vector<std::string>& clusterIDs,
                                      const std::string& manifest) {
    return Kube->ApplyToClusters(ctx, clusterIDs, manifest);
}

// The counterpart of KubeClusterHealthSummary for a named cluster. It skips RequireActiveCluster
// and therefore also works when no cluster is active.
base::Result<kube::ClusterHealthSummary> App::KubeClusterHealthSummaryFor(
    const base::Context& ctx, const std::string& clusterID) {
    return Kube->ClusterHealthSummary(ctx, clusterID);
}

namespace {

// probeLimitText is the limit as Go prints a duration: "5s", "1.5s", "200ms".
std::string probeLimitText(std::chrono::milliseconds limit) {
    // Below one second the count is printed whole, so 200 gives "200ms". From 1000 up it is split
    // into seconds and a remainder: 5000 gives "5s" and 1500 gives "1.5s".
    const auto ms = limit.count();
    if (ms < 1000) return std::to_string(ms) + "ms";
    std::string s = std::to_string(ms / 1000);
    if (auto frac = ms % 1000; frac != 0) {
        // Adding 1000 and dropping the first digit pads the remainder to three digits. For 2050 ms
        // the remainder 50 becomes "1050", then "050", and after trimming "05", which yields
        // "2.05s". Without the padding it would read "2.5s". The trimming loop stops before the
        // string is empty because a nonzero remainder has a nonzero digit.
        std::string f = std::to_string(1000 + frac).substr(1);
        while (f.back() == '0') f.pop_back();
        s += "." + f;
    }
    return s + "s";
}

}  // namespace

// Probes the given clusters in parallel and returns one result per ID, in the order of clusterIDs
// whatever order the answers arrive in. A failing cluster fills its own slot with an error and
// does not stop the others. onAnswer is optional and reports each result as it comes in; an empty
// ID list gives an empty vector.
std::vector<base::Result<kube::ClusterHealthSummary>> App::KubeClusterHealthSummariesFor(
    const base::Context& ctx, const std::vector<std::string>& clusterIDs,
    const HealthAnswer& onAnswer) {
    // Sized up front so that each worker writes only to its own index. The vector never grows
    // while workers run, so these writes need no lock.
    std::vector<base::Result<kube::ClusterHealthSummary>> out(clusterIDs.size());
    // Read once, so that the timeout of each probe and the duration quoted in its error text come
    // from the same value.
    const std::chrono::milliseconds limit = HealthProbeLimit;
    // Silent clusters hold their threads for the whole limit: the bound leaves room beside
    // them for the clusters that answer.
    constexpr std::size_t kMaxProbes = 32;
    // The lambda captures locals by reference and out is returned straight afterwards, so this
    // relies on runParallel returning only when the last call has ended. With 40 clusters, at most
    // 32 are probed at once and the other 8 wait for a free worker.
    base::runParallel(clusterIDs.size(), kMaxProbes, [&](std::size_t i) {
        // Each probe has the whole limit from its own start, however long it queued.
        auto [probe, release] = base::withTimeout(ctx, limit);
        // Uses the probe context, not ctx, since only the probe carries the limit. The ID comes
        // from the caller's list, so the active cluster plays no part.
        auto r = Kube->ClusterHealthSummary(probe, clusterIDs[i]);
        // Rewrites the error only if this probe's own context has ended while the caller's has
        // not. If the caller cancelled, the limit is not the cause and the error stays as it came.
        // An error that arrived before the deadline is also kept, and so is a success that arrived
        // late.
        if (!r && probe.done() && !ctx.done()) {
            // Past the deadline the cause is the limit, whatever the call made of the cut; a
            // call that names the silent server keeps its name.
            const std::string& text = r.error().text();
            // The position is needed twice below: to tell whether the error names the server, and
            // to cut off whatever stands in front of that phrase.
            const auto at = text.find("no answer from ");
            if (text.find(" was still answering after ") != std::string::npos) {
                // A server cut while it was sending said something: that text stays.
            } else if (r.error().is(base::ErrorKind::DeadlineExceeded) && at != std::string::npos) {
                // Drops the prefix and makes sure the limit is mentioned once. With a limit of
                // 5000 ms, "list nodes: no answer from api" becomes "no answer from api within
                // 5s", while a text that already says " within " gets nothing added. The substring
                // is a copy, which matters because r, whose error text came from, is overwritten
                // below.
                std::string named = text.substr(at);
                if (named.find(" within ") == std::string::npos)
                    named += " within " + probeLimitText(limit);
                r = base::Error(named, base::ErrorKind::DeadlineExceeded);
            } else {
                // Covers the errors that name no server or do not carry the DeadlineExceeded kind.
                // Their own text is replaced, and the kind is set so that callers can recognise a
                // timeout by kind instead of by wording.
                r = base::Error("no answer within " + probeLimitText(limit),
                                base::ErrorKind::DeadlineExceeded);
            }
        }
        // Comes after the probe.done() test, so that the test reflects the deadline and not the
        // release. It also precedes onAnswer, so a slow callback does not hold on to the probe.
        release();
        // Must run before the move below, which would leave r without its content. The call is
        // made from the worker and without a lock, so onAnswer has to cope with several calls at
        // the same time; the index i tells it which cluster the result belongs to.
        if (onAnswer) onAnswer(i, r);
        out[i] = std::move(r);
    });
    return out;
}

// Builds one text report from the object's YAML and its events. The two parts fail differently:
// without the YAML the whole call fails, while a failed event lookup only leaves a line in the
// events section.
base::Result<std::string> App::KubeDescribeResource(const base::Context& ctx,
                                                    const std::string& resource,
                                                    const std::string& name) {
    auto id = RequireActiveCluster();
    if (!id) return id.error();
    // Type comes first in the parsed pair, but the service call below takes the namespace before
    // the type. The unsplit resource is passed along as well.
    auto [type, ns] = kube::parseResourceAndNamespace(resource);
    // One service call, so the resource is looked up once for the object and its events.
    auto [yaml, events] = Kube->ResourceYAMLAndEvents(ctx, *id, resource, name, ns, type);
    if (!yaml) return base::Error::wrap("get yaml: ", yaml.error());

    // Holds either the events or a single line with the fetch error. Because the error counts as a
    // line, "No events found." appears only when the lookup succeeded and returned nothing.
    std::vector<std::string> lines;
    if (events)
        lines = std::move(events).value();
    else
        lines = {"Error fetching events: " + events.error().text()};

    // Reading *yaml is valid here because the failure case has returned above.
    std::string report = "=== Resource YAML ===\n" + *yaml + "\n\n=== Events ===\n";
    if (lines.empty()) report += "No events found.\n";
    for (const auto& line : lines) report += line + "\n";
    return report;
}

base::Result<std::vector<std::string>> App::KubeResourceEvents(const base::Context& ctx,
                                                               const std::string& resource,
                                                               const std::string& name) {
    auto id = RequireActiveCluster();
    if (!id) return id.error();
    // The pair arrives as type and namespace, while ResourceEvents expects namespace, type and
    // name in that order. Check the order against the service when changing either side.
    auto [type, ns] = kube::splitAddress(resource);
    return Kube->ResourceEvents(ctx, *id, ns, type, name);
}

// Finds resources whose name contains the query, ignoring case, across the types in kSearchTypes.
// A type that cannot be listed adds nothing and its error is not reported, so a successful result
// may cover fewer types than were asked for.
base::Result<std::vector<SearchResult>> App::KubeSearchResources(const base::Context& ctx,
                                                                 const std::string& query) {
    auto id = RequireActiveCluster();
    if (!id) return id.error();
    // Folded once here, and each name is folded the same way before comparing, so "  Web " finds
    // "my-web-1". A blank query must return early: an empty needle is found in any string and
    // would match each resource of the cluster.
    const std::string needle = base::foldCase(base::trimSpace(query));
    if (needle.empty()) return std::vector<SearchResult>{};

    const std::string clusterID = *id;
    // The 21 lists resolve their types through one discovery.
    const base::Context shared = ActionContext(ctx);
    // Guards results, the one object that the workers change together.
    std::mutex mu;
    std::vector<SearchResult> results;
    // The listing and the comparison run outside the lock, which is taken only to append a match,
    // so a slow list does not hold up the other workers. The second field of the result stays
    // empty, and the name is stored in its original case, not the folded one.
    auto search = [&](const char* type) {
        auto names = Kube->ListResources(shared, clusterID, type);
        if (!names) return;
        for (const auto& name : *names) {
            if (base::foldCase(name).find(needle) == std::string::npos) continue;
            std::lock_guard lock(mu);
            results.push_back(SearchResult{type, "", name});
        }
    };
    // There are as many workers as types, so no list has to wait for another to finish. results is
    // read below without the mutex, which depends on runParallel having finished its calls by
    // then.
    base::runParallel(std::size(kSearchTypes), std::size(kSearchTypes),
                      [&](size_t i) { search(kSearchTypes[i].c_str()); });

    // Workers append in whatever order their lists come back, so without sorting the same query
    // could give a different order each time. Types are compared first, then names, both as plain
    // strings: "nodes" sorts before "pods", and "web-10" before "web-2".
    std::sort(results.begin(), results.end(), [](const SearchResult& a, const SearchResult& b) {
        if (a.Resource != b.Resource) return a.Resource < b.Resource;
        return a.Name < b.Name;
    });
    return results;
}

}  // namespace core
