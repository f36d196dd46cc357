// MemoryService: in-memory answers for cluster ids whose profile cannot be resolved.
#include "kube/memory_service.h"

#include <algorithm>
#include <cctype>
#include <mutex>

#include <fmt/format.h>

#include "core/timefmt.h"
#include "kube/address.h"

namespace kube {

namespace {

// titleCase upper-cases the first character and each one after a separator (an ASCII character
// that is not a letter, digit or '_', or white space).
std::string titleCase(std::string s) {
    bool afterSeparator = true;
    for (char& ch : s) {
        const auto u = static_cast<unsigned char>(ch);
        if (afterSeparator && u < 0x80) ch = static_cast<char>(std::toupper(u));
        afterSeparator = u < 0x80 && !(std::isalnum(u) || ch == '_');
    }
    return s;
}

std::string orDefaultContainer(const std::string& container) {
    return container.empty() ? "<default>" : container;
}

std::string joinWords(const std::vector<std::string>& words) {
    std::string out;
    for (size_t i = 0; i < words.size(); ++i) {
        if (i > 0) out += ' ';
        out += words[i];
    }
    return out;
}

}  // namespace

std::shared_ptr<MemoryService> NewMemoryService() {
    return std::make_shared<MemoryService>();
}

std::optional<core::Error> MemoryService::unknownLocked(const std::string& clusterID) const {
    if (m_clusters.count(clusterID) == 0) return core::Error("unknown cluster: " + clusterID);
    return std::nullopt;
}

void MemoryService::Seed(const std::string& clusterID, const std::string& key,
                         const std::vector<std::string>& names) {
    std::unique_lock lock(m_mu);
    m_clusters[clusterID][key] = names;
}

// ---- state-changing operations ----

core::Status MemoryService::Apply(const core::Context&, const std::string& clusterID,
                                  const std::string& manifest) {
    if (manifest.empty()) return core::Error("manifest is empty");
    std::unique_lock lock(m_mu);
    m_resources[clusterID]["last"] = manifest;
    m_clusters[clusterID]["applied"].push_back("manifest");
    return core::ok();
}

core::Status MemoryService::ApplyToClusters(const core::Context&, const std::vector<std::string>&,
                                            const std::string&) {
    return core::ok();
}

core::Status MemoryService::Delete(const core::Context&, const std::string& clusterID,
                                   const std::string& resource, const std::string& name) {
    std::unique_lock lock(m_mu);
    if (auto err = unknownLocked(clusterID)) return *err;
    auto& lists = m_clusters[clusterID];
    std::vector<std::string> kept;
    if (auto it = lists.find(resource); it != lists.end())
        std::copy_if(it->second.begin(), it->second.end(), std::back_inserter(kept),
                     [&](const std::string& n) { return n != name; });
    lists[resource] = std::move(kept);
    return core::ok();
}

core::Status MemoryService::UpdateResourceData(const core::Context&, const std::string& clusterID,
                                               const std::string&, const std::string&,
                                               const StringMap&) {
    std::shared_lock lock(m_mu);
    if (auto err = unknownLocked(clusterID)) return *err;
    return core::ok();
}

// ---- listing, YAML, events, data ----

core::Result<std::vector<std::string>> MemoryService::ListResources(const core::Context&,
                                                                    const std::string& clusterID,
                                                                    const std::string& resource) {
    std::shared_lock lock(m_mu);
    if (auto err = unknownLocked(clusterID)) return *err;
    const auto& lists = m_clusters.at(clusterID);
    auto it = lists.find(resource);
    if (it == lists.end()) return std::vector<std::string>{};
    return it->second;
}

core::Result<NamesAndStatuses> MemoryService::ListResourcesWithStatus(const core::Context& ctx,
                                                                      const std::string& clusterID,
                                                                      const std::string& resource) {
    return ListResourcesWithStatusAndLabels(ctx, clusterID, resource, "");
}

core::Result<NamesAndStatuses> MemoryService::ListResourcesWithStatusAndLabels(
    const core::Context& ctx, const std::string& clusterID, const std::string& resource,
    const std::string&) {
    auto names = ListResources(ctx, clusterID, resource);
    if (!names) return names.error();
    NamesAndStatuses out;
    out.statuses.assign(names->size(), "Ready");
    out.names = std::move(names).value();
    return out;
}

core::Result<std::string> MemoryService::GetResourceYAML(const core::Context&,
                                                         const std::string& clusterID,
                                                         const std::string& resource,
                                                         const std::string& name) {
    std::shared_lock lock(m_mu);
    if (auto err = unknownLocked(clusterID)) return *err;
    auto [type, ns] = parseKind(resource);
    if (ns.empty()) ns = "default";
    return fmt::format("apiVersion: v1\nkind: {}\nmetadata:\n  name: {}\n  namespace: {}\n",
                       titleCase(type), name, ns);
}

core::Result<std::vector<std::string>> MemoryService::ResourceEvents(
    const core::Context&, const std::string& clusterID, const std::string&,
    const std::string& resourceType, const std::string& name) {
    std::shared_lock lock(m_mu);
    if (auto err = unknownLocked(clusterID)) return *err;
    return std::vector<std::string>{
        fmt::format("Normal Scheduled {}/{} on mock-node", resourceType, name),
        fmt::format("Normal Pulled image for {}/{}", resourceType, name),
    };
}

core::Result<std::vector<std::string>> MemoryService::PodEvents(const core::Context& ctx,
                                                                const std::string& clusterID,
                                                                const std::string& ns,
                                                                const std::string& pod) {
    return ResourceEvents(ctx, clusterID, ns, "pods", pod);
}

core::Result<StringMap> MemoryService::GetResourceData(const core::Context&,
                                                       const std::string& clusterID,
                                                       const std::string&, const std::string&) {
    std::shared_lock lock(m_mu);
    if (auto err = unknownLocked(clusterID)) return *err;
    return StringMap{{"mock-key", "mock-value"}};
}

// ---- details ----

core::Result<StringMap> MemoryService::GetResourceDetails(const core::Context&,
                                                          const std::string& clusterID,
                                                          const std::string&, const std::string&) {
    std::shared_lock lock(m_mu);
    if (auto err = unknownLocked(clusterID)) return *err;
    return StringMap{{"desired", "1"}, {"ready", "1"}};
}

core::Result<StringMap> MemoryService::ListPodDetails(const core::Context&,
                                                      const std::string& clusterID,
                                                      const std::string&) {
    std::shared_lock lock(m_mu);
    if (auto err = unknownLocked(clusterID)) return *err;
    return StringMap{{"mock-pod", "mock-node | 0 restarts | Guaranteed"}};
}

core::Result<NodeDetails> MemoryService::GetNodeDetails(const core::Context&,
                                                        const std::string& clusterID,
                                                        const std::string&) {
    std::shared_lock lock(m_mu);
    if (auto err = unknownLocked(clusterID)) return *err;
    return NodeDetails{{"Ready: True"}, {"mock-taint:NoSchedule"}, {"mock-label=value"}};
}

core::Result<std::vector<std::string>> MemoryService::ServiceEndpoints(const core::Context&,
                                                                       const std::string& clusterID,
                                                                       const std::string&,
                                                                       const std::string&) {
    std::shared_lock lock(m_mu);
    if (auto err = unknownLocked(clusterID)) return *err;
    return std::vector<std::string>{"mock-pod-1", "mock-pod-2"};
}

core::Result<std::vector<std::string>> MemoryService::IngressBackends(const core::Context&,
                                                                      const std::string& clusterID,
                                                                      const std::string&,
                                                                      const std::string&) {
    std::shared_lock lock(m_mu);
    if (auto err = unknownLocked(clusterID)) return *err;
    return std::vector<std::string>{"/ -> mock-service:80"};
}

// ---- apply preview and tree ----

core::Result<std::string> MemoryService::DryRun(const core::Context&, const std::string& clusterID,
                                                const std::string& manifest) {
    std::shared_lock lock(m_mu);
    if (auto err = unknownLocked(clusterID)) return *err;
    return "mock dry-run: would apply:\n" + manifest;
}

core::Result<std::string> MemoryService::ResourceTree(const core::Context&,
                                                      const std::string& clusterID,
                                                      const std::string& resource,
                                                      const std::string& name) {
    std::shared_lock lock(m_mu);
    if (auto err = unknownLocked(clusterID)) return *err;
    return fmt::format("mock tree for {}/{}", resource, name);
}

// ---- logs, exec, streams ----

core::Result<std::string> MemoryService::PodLogs(const core::Context&, const std::string& clusterID,
                                                 const std::string& ns, const std::string& pod,
                                                 std::int64_t tailLines) {
    std::shared_lock lock(m_mu);
    if (auto err = unknownLocked(clusterID)) return *err;
    return fmt::format("mock logs for {}/{} (tail={})", ns, pod, tailLines);
}

core::Result<std::string> MemoryService::PodLogsAdvanced(
    const core::Context&, const std::string& clusterID, const std::string& ns,
    const std::string& pod, const std::string& container, std::int64_t tailLines,
    std::int64_t sinceSeconds) {
    std::shared_lock lock(m_mu);
    if (auto err = unknownLocked(clusterID)) return *err;
    return fmt::format("mock logs for {}/{} (container={} tail={} since={})", ns, pod,
                       orDefaultContainer(container), tailLines, sinceSeconds);
}

core::Result<std::string> MemoryService::PodLogsFollow(
    const core::Context&, const std::string& clusterID, const std::string& ns,
    const std::string& pod, const std::string& container, std::int64_t maxLines,
    std::int64_t timeoutSeconds) {
    std::shared_lock lock(m_mu);
    if (auto err = unknownLocked(clusterID)) return *err;
    return fmt::format("mock follow logs for {}/{} (container={} max-lines={} timeout={})", ns, pod,
                       orDefaultContainer(container), maxLines <= 0 ? 50 : maxLines,
                       timeoutSeconds);
}

core::Status MemoryService::PodLogsStream(const core::Context&, const std::string& clusterID,
                                          const std::string& ns, const std::string& pod,
                                          const std::string&, const LineCallback& onLine) {
    {
        std::shared_lock lock(m_mu);
        if (auto err = unknownLocked(clusterID)) return *err;
    }
    // The callback runs without the lock so that it may call back into this service.
    for (int i = 0; i < 10; ++i) onLine(fmt::format("mock stream line {} for {}/{}", i, ns, pod));
    return core::ok();
}

core::Result<std::vector<std::string>> MemoryService::PodContainers(const core::Context&,
                                                                    const std::string& clusterID,
                                                                    const std::string&,
                                                                    const std::string&) {
    std::shared_lock lock(m_mu);
    if (auto err = unknownLocked(clusterID)) return *err;
    return std::vector<std::string>{"app"};
}

core::Result<std::string> MemoryService::PodExec(const core::Context& ctx,
                                                 const std::string& clusterID,
                                                 const std::string& ns, const std::string& pod,
                                                 const std::vector<std::string>& command) {
    return PodExecAdvanced(ctx, clusterID, ns, pod, "", command);
}

core::Result<std::string> MemoryService::PodExecAdvanced(
    const core::Context&, const std::string& clusterID, const std::string& ns,
    const std::string& pod, const std::string& container, const std::vector<std::string>& command) {
    std::shared_lock lock(m_mu);
    if (auto err = unknownLocked(clusterID)) return *err;
    return fmt::format("mock exec on {}/{} (container={}): {}", ns, pod,
                       orDefaultContainer(container), joinWords(command));
}

core::Status MemoryService::WatchEvents(const core::Context&, const std::string& clusterID,
                                        const std::string& ns, const std::string& pod,
                                        const LineCallback& onLine) {
    {
        std::shared_lock lock(m_mu);
        if (auto err = unknownLocked(clusterID)) return *err;
    }
    for (int i = 0; i < 5; ++i) onLine(fmt::format("mock event {} for {}/{}", i, ns, pod));
    return core::ok();
}

core::Result<StopFunc> MemoryService::PortForward(const core::Context&,
                                                  const std::string& clusterID, const std::string&,
                                                  const std::string&, const std::string&,
                                                  const std::string&) {
    std::shared_lock lock(m_mu);
    if (auto err = unknownLocked(clusterID)) return *err;
    return StopFunc([] { return core::ok(); });
}

// ---- metrics ----

core::Result<StringMap> MemoryService::ListPodMetrics(const core::Context&,
                                                      const std::string& clusterID,
                                                      const std::string&) {
    std::shared_lock lock(m_mu);
    if (auto err = unknownLocked(clusterID)) return *err;
    return StringMap{{"mock-pod", "[CPU 100m | Mem 128Mi]"}};
}

core::Result<StringMap> MemoryService::ListNodeMetrics(const core::Context&,
                                                       const std::string& clusterID) {
    std::shared_lock lock(m_mu);
    if (auto err = unknownLocked(clusterID)) return *err;
    return StringMap{{"mock-node", "[CPU 500m | Mem 2048Mi]"}};
}

// ---- whole-cluster reads ----

core::Result<kube::ClusterHealthSummary> MemoryService::ClusterHealthSummary(
    const core::Context&, const std::string& clusterID) {
    std::shared_lock lock(m_mu);
    if (auto err = unknownLocked(clusterID)) return *err;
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

core::Result<std::vector<ResourceInsight>> MemoryService::ResourceInsights(
    const core::Context&, const std::string& clusterID) {
    std::shared_lock lock(m_mu);
    if (auto err = unknownLocked(clusterID)) return *err;
    return std::vector<ResourceInsight>{
        {"warning", "Pod", "mock-pod", "default", "No resource requests"}};
}

core::Result<std::vector<SchedulingIssue>> MemoryService::SchedulingIssues(
    const core::Context&, const std::string& clusterID) {
    std::shared_lock lock(m_mu);
    if (auto err = unknownLocked(clusterID)) return *err;
    return std::vector<SchedulingIssue>{
        {"mock-pod", "default", "resources", "Exceeds node capacity", "Add nodes"}};
}

core::Result<CostEstimate> MemoryService::ClusterCostEstimate(const core::Context&,
                                                              const std::string& clusterID) {
    std::shared_lock lock(m_mu);
    if (auto err = unknownLocked(clusterID)) return *err;
    return CostEstimate{3, 8, 32, 100, 250};
}

core::Result<std::vector<RBACBinding>> MemoryService::ListRBACBindings(
    const core::Context&, const std::string& clusterID) {
    std::shared_lock lock(m_mu);
    if (auto err = unknownLocked(clusterID)) return *err;
    RBACBinding b{"ServiceAccount",
                  "default",
                  "default",
                  "Role",
                  "admin",
                  "default",
                  {RBACRule{{"*"}, {"*"}, {"*"}}}};
    return std::vector<RBACBinding>{b};
}

core::Result<std::vector<CertInfo>> MemoryService::CertificateInfo(const core::Context&,
                                                                   const std::string& clusterID,
                                                                   const std::string&) {
    std::shared_lock lock(m_mu);
    if (auto err = unknownLocked(clusterID)) return *err;
    const auto expiry = core::addCalendarDays(std::chrono::system_clock::now(), 60);
    return std::vector<CertInfo>{
        {"mock-cert", "default", "mock-issuer", core::formatRFC3339Local(expiry), 60, "True"}};
}

core::Result<std::vector<CRDInfo>> MemoryService::ListCRDs(const core::Context&,
                                                           const std::string& clusterID) {
    std::shared_lock lock(m_mu);
    if (auto err = unknownLocked(clusterID)) return *err;
    return std::vector<CRDInfo>{
        {"mock-crd.example.invalid", "example.invalid", {"v1"}, "Namespaced", 3}};
}

// ---- ecosystem ----

core::Result<std::vector<ArgoApp>> MemoryService::ListArgoCDApplications(
    const core::Context&, const std::string& clusterID, const std::string&) {
    std::shared_lock lock(m_mu);
    if (auto err = unknownLocked(clusterID)) return *err;
    return std::vector<ArgoApp>{{"mock-app", "argocd", "https://git.example.invalid/mock.git",
                                 "apps/mock", "HEAD", "Synced", "Healthy", 5}};
}

core::Result<std::vector<LonghornVolume>> MemoryService::ListLonghornVolumes(
    const core::Context&, const std::string& clusterID, const std::string&) {
    std::shared_lock lock(m_mu);
    if (auto err = unknownLocked(clusterID)) return *err;
    return std::vector<LonghornVolume>{
        {"mock-vol", "longhorn-system", "10Gi", "attached", "healthy", "node-1", "blockdev"}};
}

core::Result<std::vector<HubbleFlow>> MemoryService::HubbleFlows(const core::Context&,
                                                                 const std::string& clusterID,
                                                                 const std::string&, std::int64_t) {
    std::shared_lock lock(m_mu);
    if (auto err = unknownLocked(clusterID)) return *err;
    return std::vector<HubbleFlow>{
        {"2026-01-01T00:00:00Z", "default/pod-a", "default/pod-b", "FORWARDED", "tcp:80", "HTTP"}};
}

core::Result<std::vector<SearchResult>> MemoryService::GlobalSearch(const core::Context&,
                                                                    const std::string& clusterID,
                                                                    const std::string&) {
    std::shared_lock lock(m_mu);
    if (auto err = unknownLocked(clusterID)) return *err;
    return std::vector<SearchResult>{{"Pod", "mock-pod", "default", "name"}};
}

}  // namespace kube
