// MemoryService: in-memory answers for cluster ids whose profile cannot be resolved.
#include "kube/memory_service.h"

#include <algorithm>
#include <cctype>
#include <mutex>

#include <fmt/format.h>

#include "base/textfmt.h"
#include "base/timefmt.h"
#include "kube/address.h"

namespace kube {

namespace {

// titleCase upper-cases the first character and each one after a separator (an ASCII character
// that is not a letter, digit or '_', or white space).
std::string titleCase(std::string s) {
    // Starting as true makes the first character count as a word start, so "network-policies"
    // becomes "Network-Policies" and an empty string stays empty.
    bool afterSeparator = true;
    for (char& ch : s) {
        const auto u = static_cast<unsigned char>(ch);
        // The byte goes through unsigned char because toupper and isalnum are undefined for
        // negative values, which a signed char gives for bytes from 0x80 up. Those bytes are left
        // as they are, so multi-byte characters stay intact.
        if (afterSeparator && u < 0x80) ch = static_cast<char>(std::toupper(u));
        // The flag is set for the next character, after this one was handled. An underscore, a
        // digit or a byte from 0x80 up continues a word: "a_b" gives "A_b" and "v1beta" gives
        // "V1beta".
        afterSeparator = u < 0x80 && !(std::isalnum(u) || ch == '_');
    }
    return s;
}

// Stands in for an empty container name in the log and exec texts, so that "container=" is
// followed by something readable. PodExec relies on it by passing "" as its container.
std::string orDefaultContainer(const std::string& container) {
    return container.empty() ? "<default>" : container;
}

}  // namespace

// The cause may be an empty function; unknownLocked then leaves the reason out of its error text.
std::shared_ptr<MemoryService> NewMemoryService(UnresolvedCause cause) {
    return std::make_shared<MemoryService>(std::move(cause));
}

// An id is known exactly when it is a key of m_clusters, even if it has no lists. The method takes
// no lock itself: its callers already hold m_mu, and locking a shared_mutex twice on one thread is
// undefined.
std::optional<base::Error> MemoryService::unknownLocked(const std::string& clusterID) const {
    if (m_clusters.count(clusterID) != 0) return std::nullopt;
    std::string text = "unknown cluster: " + clusterID;
    // Calling an empty std::function throws, hence the test first. The cause runs while m_mu is
    // held, so it must not call back into this service. If it returns "bad file" for id "c1", the
    // text is "unknown cluster: c1: bad file"; an empty answer adds neither colon nor reason.
    if (m_cause) {
        if (std::string why = m_cause(clusterID); !why.empty()) text += ": " + why;
    }
    return base::Error(text);
}

// Replaces the whole list under this key and leaves the cluster's other keys alone. The map's
// operator[] creates the cluster entry when it is absent, so seeding an empty list is enough to
// make an id known.
void MemoryService::Seed(const std::string& clusterID, const std::string& key,
                         const std::vector<std::string>& names) {
    std::unique_lock lock(m_mu);
    m_clusters[clusterID][key] = names;
}

// ---- state-changing operations ----

base::Status MemoryService::Apply(const base::Context&, const std::string& clusterID,
                                  const std::string& manifest) {
    // Checked before anything is touched, so a rejected manifest does not make the cluster id
    // known. Only a zero-length text is refused; white space passes, as the content is not parsed.
    if (manifest.empty()) return base::Error("manifest is empty");
    std::unique_lock lock(m_mu);
    // Each Apply overwrites the text under "last", so one manifest per cluster is held, whatever
    // resources it describes.
    m_resources[clusterID]["last"] = manifest;
    // This line makes the id known, because operator[] inserts it when missing. What is appended
    // is the literal word "manifest", not the text: after two calls, ListResources with "applied"
    // returns "manifest" twice.
    m_clusters[clusterID]["applied"].push_back("manifest");
    return base::ok();
}

// Succeeds without looking at its arguments and stores nothing, so ids passed here do not become
// known as they do through Apply.
base::Status MemoryService::ApplyToClusters(const base::Context&, const std::vector<std::string>&,
                                            const std::string&) {
    return base::ok();
}

base::Status MemoryService::Delete(const base::Context&, const std::string& clusterID,
                                   const std::string& resource, const std::string& name) {
    // Exclusive, because the list is rewritten below, and held from the check to the store so that
    // no other writer comes between them.
    std::unique_lock lock(m_mu);
    // Must come before the operator[] below, which would insert a missing id and so turn an
    // unknown cluster into a known one.
    if (auto err = unknownLocked(clusterID)) return *err;
    auto& lists = m_clusters[clusterID];
    std::vector<std::string> kept;
    // Names are compared exactly and every equal entry is dropped: deleting "a" from {"a", "b",
    // "a"} leaves {"b"}. A resource without a list simply yields nothing to keep.
    if (auto it = lists.find(resource); it != lists.end())
        std::copy_if(it->second.begin(), it->second.end(), std::back_inserter(kept),
                     [&](const std::string& n) { return n != name; });
    // Stores the result even when it is empty or the resource had no list before. Deleting a name
    // that is not there therefore succeeds, and repeating a delete does no harm.
    lists[resource] = std::move(kept);
    return base::ok();
}

// Checks the cluster id and drops the data, so GetResourceData answers with the same sample before
// and after an update. A shared lock is enough because nothing is written.
base::Status MemoryService::UpdateResourceData(const base::Context&, const std::string& clusterID,
                                               const std::string&, const std::string&,
                                               const StringMap&) {
    std::shared_lock lock(m_mu);
    if (auto err = unknownLocked(clusterID)) return *err;
    return base::ok();
}

// ---- listing, YAML, events, data ----

base::Result<std::vector<std::string>> MemoryService::ListResources(const base::Context&,
                                                                    const std::string& clusterID,
                                                                    const std::string& resource) {
    std::shared_lock lock(m_mu);
    if (auto err = unknownLocked(clusterID)) return *err;
    // Uses at() because operator[] could insert, which is not allowed under a shared lock. It
    // cannot throw here: the check above found the id and the lock has been held since.
    const auto& lists = m_clusters.at(clusterID);
    auto it = lists.find(resource);
    // A resource that was never stored gives an empty list and not an error; only an unknown
    // cluster id fails.
    if (it == lists.end()) return std::vector<std::string>{};
    return it->second;
}

// Takes no lock, since the call it forwards to ends in ListResources, which locks for itself.
base::Result<NamesAndStatuses> MemoryService::ListResourcesWithStatus(const base::Context& ctx,
                                                                      const std::string& clusterID,
                                                                      const std::string& resource) {
    return ListResourcesWithStatusAndLabels(ctx, clusterID, resource, "");
}

base::Result<NamesAndStatuses> MemoryService::ListResourcesWithStatusAndLabels(
    const base::Context& ctx, const std::string& clusterID, const std::string& resource,
    const std::string&) {
    // The selector is not applied, so any value returns the full list. Locking is left to
    // ListResources; holding m_mu here as well would lock it twice on the same thread.
    auto names = ListResources(ctx, clusterID, resource);
    if (!names) return names.error();
    NamesAndStatuses out;
    // The size has to be read before the next line moves the names out. Both vectors end up
    // equally long, so statuses[i] belongs to names[i]; three stored names give "Ready" three
    // times.
    out.statuses.assign(names->size(), "Ready");
    out.names = std::move(names).value();
    return out;
}

base::Result<std::string> MemoryService::GetResourceYAML(const base::Context&,
                                                         const std::string& clusterID,
                                                         const std::string& resource,
                                                         const std::string& name) {
    std::shared_lock lock(m_mu);
    if (auto err = unknownLocked(clusterID)) return *err;
    // Splits the resource text into a type and a namespace. The structured binding holds copies or
    // values of its own, so ns can be replaced below when it is empty.
    auto [type, ns] = parseKind(resource);
    if (ns.empty()) ns = "default";
    // The document is built from the arguments alone: the name is not looked up in the stored
    // lists, so one that was never seeded also gets YAML. The kind is the type text with its word
    // starts upper-cased, so a type of "pods" prints as "Pods"; the table in
    // deriveKindFromResource is not consulted.
    return fmt::format("apiVersion: v1\nkind: {}\nmetadata:\n  name: {}\n  namespace: {}\n",
                       titleCase(type), name, ns);
}

// Echoes the type and name exactly as passed, with no check that such an object was stored. For
// "pods" and "web" the first line is "Normal Scheduled pods/web on mock-node".
base::Result<std::vector<std::string>> MemoryService::ResourceEvents(
    const base::Context&, const std::string& clusterID, const std::string&,
    const std::string& resourceType, const std::string& name) {
    std::shared_lock lock(m_mu);
    if (auto err = unknownLocked(clusterID)) return *err;
    return std::vector<std::string>{
        fmt::format("Normal Scheduled {}/{} on mock-node", resourceType, name),
        fmt::format("Normal Pulled image for {}/{}", resourceType, name),
    };
}

base::Result<std::vector<std::string>> MemoryService::PodEvents(const base::Context& ctx,
                                                                const std::string& clusterID,
                                                                const std::string& ns,
                                                                const std::string& pod) {
    // The fixed type "pods" is what appears before the slash in the event texts. ResourceEvents
    // does the locking and the id check.
    return ResourceEvents(ctx, clusterID, ns, "pods", pod);
}

// The resource and name do not affect the answer, so every object of a known cluster has the same
// single entry.
base::Result<StringMap> MemoryService::GetResourceData(const base::Context&,
                                                       const std::string& clusterID,
                                                       const std::string&, const std::string&) {
    std::shared_lock lock(m_mu);
    if (auto err = unknownLocked(clusterID)) return *err;
    return StringMap{{"mock-key", "mock-value"}};
}

// ---- details ----

base::Result<StringMap> MemoryService::GetResourceDetails(const base::Context&,
                                                          const std::string& clusterID,
                                                          const std::string&, const std::string&) {
    std::shared_lock lock(m_mu);
    if (auto err = unknownLocked(clusterID)) return *err;
    return StringMap{{"desired", "1"}, {"ready", "1"}};
}

// The key and value here are repeated by hand in GetPodDetails, so a change to either has to be
// made in both places for the list and the single lookup to agree.
base::Result<StringMap> MemoryService::ListPodDetails(const base::Context&,
                                                      const std::string& clusterID,
                                                      const std::string&) {
    std::shared_lock lock(m_mu);
    if (auto err = unknownLocked(clusterID)) return *err;
    return StringMap{{"mock-pod", "mock-node | 0 restarts | Guaranteed"}};
}

base::Result<std::string> MemoryService::GetPodDetails(const base::Context&,
                                                       const std::string& clusterID,
                                                       const std::string&, const std::string& pod) {
    std::shared_lock lock(m_mu);
    if (auto err = unknownLocked(clusterID)) return *err;
    // The one pod ListPodDetails knows.
    if (pod != "mock-pod")
        return base::Error("pods \"" + pod + "\" not found", base::ErrorKind::NotFound);
    return std::string("mock-node | 0 restarts | Guaranteed");
}

base::Result<NodeDetails> MemoryService::GetNodeDetails(const base::Context&,
                                                        const std::string& clusterID,
                                                        const std::string&) {
    std::shared_lock lock(m_mu);
    if (auto err = unknownLocked(clusterID)) return *err;
    // The three lists are filled by position: one condition, one taint, one label. Their order
    // here has to follow the field order of NodeDetails.
    return NodeDetails{{"Ready: True"}, {"mock-taint:NoSchedule"}, {"mock-label=value"}};
}

base::Result<std::vector<std::string>> MemoryService::ServiceEndpoints(const base::Context&,
                                                                       const std::string& clusterID,
                                                                       const std::string&,
                                                                       const std::string&) {
    std::shared_lock lock(m_mu);
    if (auto err = unknownLocked(clusterID)) return *err;
    return std::vector<std::string>{"mock-pod-1", "mock-pod-2"};
}

base::Result<std::vector<std::string>> MemoryService::IngressBackends(const base::Context&,
                                                                      const std::string& clusterID,
                                                                      const std::string&,
                                                                      const std::string&) {
    std::shared_lock lock(m_mu);
    if (auto err = unknownLocked(clusterID)) return *err;
    return std::vector<std::string>{"/ -> mock-service:80"};
}

// ---- apply preview and tree ----

base::Result<std::string> MemoryService::DryRun(const base::Context&, const std::string& clusterID,
                                                const std::string& manifest) {
    std::shared_lock lock(m_mu);
    if (auto err = unknownLocked(clusterID)) return *err;
    // The manifest is repeated unparsed after the heading, and nothing is stored. Unlike Apply,
    // this needs a known id and accepts an empty manifest.
    return "mock dry-run: would apply:\n" + manifest;
}

base::Result<std::string> MemoryService::ResourceTree(const base::Context&,
                                                      const std::string& clusterID,
                                                      const std::string& resource,
                                                      const std::string& name) {
    std::shared_lock lock(m_mu);
    if (auto err = unknownLocked(clusterID)) return *err;
    return fmt::format("mock tree for {}/{}", resource, name);
}

// ---- logs, exec, streams ----

base::Result<std::string> MemoryService::PodLogs(const base::Context&, const std::string& clusterID,
                                                 const std::string& ns, const std::string& pod,
                                                 std::int64_t tailLines) {
    std::shared_lock lock(m_mu);
    if (auto err = unknownLocked(clusterID)) return *err;
    // The tail value is printed and not acted on, so zero or a negative number shows up unchanged
    // in the text.
    return fmt::format("mock logs for {}/{} (tail={})", ns, pod, tailLines);
}

base::Result<std::string> MemoryService::PodLogsAdvanced(
    const base::Context&, const std::string& clusterID, const std::string& ns,
    const std::string& pod, const std::string& container, std::int64_t tailLines,
    std::int64_t sinceSeconds) {
    std::shared_lock lock(m_mu);
    if (auto err = unknownLocked(clusterID)) return *err;
    return fmt::format("mock logs for {}/{} (container={} tail={} since={})", ns, pod,
                       orDefaultContainer(container), tailLines, sinceSeconds);
}

base::Result<std::string> MemoryService::PodLogsFollow(
    const base::Context&, const std::string& clusterID, const std::string& ns,
    const std::string& pod, const std::string& container, std::int64_t maxLines,
    std::int64_t timeoutSeconds) {
    std::shared_lock lock(m_mu);
    if (auto err = unknownLocked(clusterID)) return *err;
    // A limit of zero or less is shown as 50, while a positive one is kept: 0 and -5 both print
    // "max-lines=50", 7 prints "max-lines=7". The timeout gets no such default, and the call
    // returns at once without waiting for it.
    return fmt::format("mock follow logs for {}/{} (container={} max-lines={} timeout={})", ns, pod,
                       orDefaultContainer(container), maxLines <= 0 ? 50 : maxLines,
                       timeoutSeconds);
}

base::Status MemoryService::PodLogsStream(const base::Context&, const std::string& clusterID,
                                          const std::string& ns, const std::string& pod,
                                          const std::string&, const LineCallback& onLine) {
    {
        std::shared_lock lock(m_mu);
        if (auto err = unknownLocked(clusterID)) return *err;
    }
    // The callback runs without the lock so that it may call back into this service.
    for (int i = 0; i < 10; ++i) onLine(fmt::format("mock stream line {} for {}/{}", i, ns, pod));
    return base::ok();
}

base::Result<std::vector<std::string>> MemoryService::PodContainers(const base::Context&,
                                                                    const std::string& clusterID,
                                                                    const std::string&,
                                                                    const std::string&) {
    std::shared_lock lock(m_mu);
    if (auto err = unknownLocked(clusterID)) return *err;
    return std::vector<std::string>{"app"};
}

base::Result<std::string> MemoryService::PodExec(const base::Context& ctx,
                                                 const std::string& clusterID,
                                                 const std::string& ns, const std::string& pod,
                                                 const std::vector<std::string>& command) {
    // The empty container name shows up as "<default>" in the resulting text.
    return PodExecAdvanced(ctx, clusterID, ns, pod, "", command);
}

base::Result<std::string> MemoryService::PodExecAdvanced(
    const base::Context&, const std::string& clusterID, const std::string& ns,
    const std::string& pod, const std::string& container, const std::vector<std::string>& command) {
    std::shared_lock lock(m_mu);
    if (auto err = unknownLocked(clusterID)) return *err;
    // Nothing is run; the text only shows the call. The command {"ls", "-l"} on pod "web" in
    // "default" gives "mock exec on default/web (container=<default>): ls -l".
    return fmt::format("mock exec on {}/{} (container={}): {}", ns, pod,
                       orDefaultContainer(container), base::join(command, " "));
}

base::Status MemoryService::WatchEvents(const base::Context&, const std::string& clusterID,
                                        const std::string& ns, const std::string& pod,
                                        const LineCallback& onLine) {
    {
        std::shared_lock lock(m_mu);
        if (auto err = unknownLocked(clusterID)) return *err;
    }
    // Runs after the lock is released, for the same reason as in PodLogsStream. It ends after five
    // events, numbered 0 to 4, instead of watching until the context is done.
    for (int i = 0; i < 5; ++i) onLine(fmt::format("mock event {} for {}/{}", i, ns, pod));
    return base::ok();
}

base::Result<PortForwardHandle> MemoryService::PortForward(const base::Context&,
                                                           const std::string& clusterID,
                                                           const std::string&, const std::string&,
                                                           const std::string&, const std::string&) {
    std::shared_lock lock(m_mu);
    if (auto err = unknownLocked(clusterID)) return *err;
    // No port is opened. Both functions return immediately and capture nothing, so the handle
    // stays usable after this service is gone.
    return PortForwardHandle{[] { return base::ok(); },
                             []() -> std::optional<base::Error> { return std::nullopt; }};
}

// ---- metrics ----

base::Result<StringMap> MemoryService::ListPodMetrics(const base::Context&,
                                                      const std::string& clusterID,
                                                      const std::string&) {
    std::shared_lock lock(m_mu);
    if (auto err = unknownLocked(clusterID)) return *err;
    return StringMap{{"mock-pod", "[CPU 100m | Mem 128Mi]"}};
}

base::Result<StringMap> MemoryService::ListNodeMetrics(const base::Context&,
                                                       const std::string& clusterID) {
    std::shared_lock lock(m_mu);
    if (auto err = unknownLocked(clusterID)) return *err;
    return StringMap{{"mock-node", "[CPU 500m | Mem 2048Mi]"}};
}

// ---- whole-cluster reads ----

base::Result<kube::ClusterHealthSummary> MemoryService::ClusterHealthSummary(
    const base::Context&, const std::string& clusterID) {
    std::shared_lock lock(m_mu);
    if (auto err = unknownLocked(clusterID)) return *err;
    // The kube:: prefix is needed because inside the class the plain name ClusterHealthSummary
    // finds this method and not the record type.
    kube::ClusterHealthSummary s;
    s.NodesTotal = 3;
    s.NodesReady = 3;
    s.PodsTotal = 10;
    s.PodsRunning = 10;
    s.PVCTotal = 2;
    s.PVCBound = 2;
    s.RecentWarnings = {"mock warning event"};
    return s;
}

base::Result<std::vector<ResourceInsight>> MemoryService::ResourceInsights(
    const base::Context&, const std::string& clusterID) {
    std::shared_lock lock(m_mu);
    if (auto err = unknownLocked(clusterID)) return *err;
    return std::vector<ResourceInsight>{
        {"warning", "Pod", "mock-pod", "default", "No resource requests"}};
}

base::Result<std::vector<SchedulingIssue>> MemoryService::SchedulingIssues(
    const base::Context&, const std::string& clusterID) {
    std::shared_lock lock(m_mu);
    if (auto err = unknownLocked(clusterID)) return *err;
    return std::vector<SchedulingIssue>{
        {"mock-pod", "default", "resources", "Exceeds node capacity", "Add nodes"}};
}

base::Result<CostEstimate> MemoryService::ClusterCostEstimate(const base::Context&,
                                                              const std::string& clusterID) {
    std::shared_lock lock(m_mu);
    if (auto err = unknownLocked(clusterID)) return *err;
    // The values are fixed and fill the record by position; costEstimateFrom and its prices play
    // no part in this answer.
    return CostEstimate{3, 8, 32, 100, 250};
}

base::Result<std::vector<RBACBinding>> MemoryService::ListRBACBindings(
    const base::Context&, const std::string& clusterID) {
    std::shared_lock lock(m_mu);
    if (auto err = unknownLocked(clusterID)) return *err;
    // The innermost braces build one rule whose three lists each hold "*", so the sample binding
    // has a single rule that names everything by wildcard.
    RBACBinding b{"ServiceAccount",
                  "default",
                  "default",
                  "Role",
                  "admin",
                  "default",
                  {RBACRule{{"*"}, {"*"}, {"*"}}}};
    return std::vector<RBACBinding>{b};
}

base::Result<std::vector<CertInfo>> MemoryService::CertificateInfo(const base::Context&,
                                                                   const std::string& clusterID,
                                                                   const std::string&) {
    std::shared_lock lock(m_mu);
    if (auto err = unknownLocked(clusterID)) return *err;
    // The expiry is worked out from the clock on each call, so the date moves along with the fixed
    // 60 days left. The number stands in both lines and has to be changed in both, or the date and
    // the count would disagree.
    const auto expiry = base::addCalendarDays(std::chrono::system_clock::now(), 60);
    return std::vector<CertInfo>{
        {"mock-cert", "default", "mock-issuer", base::formatRFC3339Local(expiry), 60, "True"}};
}

base::Result<std::vector<CRDInfo>> MemoryService::ListCRDs(const base::Context&,
                                                           const std::string& clusterID) {
    std::shared_lock lock(m_mu);
    if (auto err = unknownLocked(clusterID)) return *err;
    return std::vector<CRDInfo>{
        {"mock-crd.example.invalid", "example.invalid", {"v1"}, "Namespaced", 3}};
}

// ---- ecosystem ----

base::Result<std::vector<ArgoApp>> MemoryService::ListArgoCDApplications(
    const base::Context&, const std::string& clusterID, const std::string&) {
    std::shared_lock lock(m_mu);
    if (auto err = unknownLocked(clusterID)) return *err;
    // The namespace argument does not filter: the sample in "argocd" is returned whichever
    // namespace is asked for.
    return std::vector<ArgoApp>{{"mock-app", "argocd", "https://git.example.invalid/mock.git",
                                 "apps/mock", "HEAD", "Synced", "Healthy", 5}};
}

base::Result<std::vector<LonghornVolume>> MemoryService::ListLonghornVolumes(
    const base::Context&, const std::string& clusterID, const std::string&) {
    std::shared_lock lock(m_mu);
    if (auto err = unknownLocked(clusterID)) return *err;
    return std::vector<LonghornVolume>{
        {"mock-vol", "longhorn-system", "10Gi", "attached", "healthy", "node-1", "blockdev"}};
}

base::Result<std::vector<HubbleFlow>> MemoryService::HubbleFlows(const base::Context&,
                                                                 const std::string& clusterID,
                                                                 const std::string&, std::int64_t) {
    std::shared_lock lock(m_mu);
    if (auto err = unknownLocked(clusterID)) return *err;
    // The timestamp is a constant and does not follow the clock, unlike the expiry in
    // CertificateInfo. Neither the namespace nor the limit is applied, so a limit of 0 still gets
    // this one flow.
    return std::vector<HubbleFlow>{
        {"2026-01-01T00:00:00Z", "default/pod-a", "default/pod-b", "FORWARDED", "tcp:80", "HTTP"}};
}

base::Result<SearchOutcome> MemoryService::GlobalSearch(const base::Context&,
                                                        const std::string& clusterID,
                                                        const std::string&) {
    std::shared_lock lock(m_mu);
    if (auto err = unknownLocked(clusterID)) return *err;
    // The query is not matched against anything, the seeded lists included, so every search of a
    // known cluster gives this same hit.
    return SearchOutcome{{{"Pod", "mock-pod", "default", "name", "pods"}}, 1};
}

}  // namespace kube
