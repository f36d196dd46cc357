// App: the one facade through which the desktop shell and every view reach the system.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/file_lock.h"
#include "core/audit_presets.h"
#include "core/audit_queries.h"
#include "core/audit_store.h"
#include "core/config.h"
#include "core/instance_raise.h"
#include "core/profiles.h"
#include "core/search_result.h"
#include "core/workload_types.h"
#include "kube/service.h"
#include "plugins/registry.h"

namespace kube {
class KubeResourceService;
}
namespace talos {
class TalosNodeService;
}
namespace plugins {
class Registry;
}

namespace core {

class AuditStore;

// App owns the stores, the services and the plugin registry for the whole run. Its lock
// guards only the active cluster id and the profiles' generations and is never held while a
// store, service or plugin runs.
class App final {
  public:
    // App builds nothing: NewApp wires the real parts, tests set the members they need.
    explicit App(Config cfg);
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    const Config& config() const { return m_cfg; }

    std::shared_ptr<core::ClusterStore> ClusterStore;
    std::shared_ptr<CredentialProvider> Credentials;
    std::shared_ptr<kube::KubeResourceService> Kube;
    std::shared_ptr<talos::TalosNodeService> Talos;
    // HealthProbeLimit bounds each probe of KubeClusterHealthSummariesFor: a health check is
    // a probe.
    std::chrono::milliseconds HealthProbeLimit = std::chrono::seconds(5);
    // ActionLimit is the budget of one user action (a click, key, shortcut, timer tick or a
    // view's first show): everything its handler asks of the servers waits this long in total,
    // and once it is spent the action's further calls fail at once.
    std::chrono::milliseconds ActionLimit = std::chrono::seconds(30);
    // ActionContext returns ctx carrying what the calls of one user action share: each
    // server's discovery, asked once. Nothing of it outlives the contexts made from it.
    static base::Context ActionContext(const base::Context& ctx);
    std::shared_ptr<plugins::Registry> Plugins;  // may be absent
    std::shared_ptr<AuditStore> Audit;           // may be absent
    // InstanceLock is NewApp's lock on the configuration directory, held while the App lives.
    base::FileLock InstanceLock;
    // StartNotice is what NewApp found that the user must hear of (a damaged import journal
    // moved aside); empty when nothing. The Clusters view shows it.
    std::string StartNotice;

    // ---- Profiles and the active cluster (app.cpp) ----

    // Bootstrap lists the cluster store once and returns only its error.
    base::Status Bootstrap(const base::Context& ctx);
    // Close releases nothing and always succeeds.
    base::Status Close();
    base::Result<std::vector<ClusterProfile>> ListClusters(const base::Context& ctx);
    base::Status UpsertCluster(const base::Context& ctx, const ClusterProfile& profile);
    base::Status DeleteCluster(const base::Context& ctx, const std::string& id);
    void SetActiveCluster(const std::string& id);
    std::string GetActiveCluster() const;
    // RequireActiveCluster fails with "no active cluster selected" when none is set.
    base::Result<std::string> RequireActiveCluster() const;
    // ClusterGeneration returns a number that changes whenever the profile id may have come to
    // name another connection: on each UpsertCluster or DeleteCluster of that id that succeeds
    // and on each ImportConfig that carries "clusters.json". Whatever was listed under one
    // number may belong to another server under the next.
    std::uint64_t ClusterGeneration(const std::string& id) const;

    // ---- Kubernetes operations (app_kube.cpp) ----
    // Unless said otherwise each fails with "no active cluster selected" before any call, then
    // passes the active cluster id and its arguments unchanged to the service operation of the
    // same meaning and returns its result and error unchanged.

    // KubeApply applies one manifest document to the active cluster.
    base::Status KubeApply(const base::Context& ctx, const std::string& manifest);
    // KubeCertificateInfo returns the certificates of a namespace (all namespaces when empty).
    base::Result<std::vector<kube::CertInfo>> KubeCertificateInfo(const base::Context& ctx,
                                                                  const std::string& ns);
    // KubeClusterCostEstimate returns the active cluster's cost estimate.
    base::Result<kube::CostEstimate> KubeClusterCostEstimate(const base::Context& ctx);
    // KubeClusterHealthSummary returns the active cluster's health summary.
    base::Result<kube::ClusterHealthSummary> KubeClusterHealthSummary(const base::Context& ctx);
    // KubeDelete deletes the named object of a resource address.
    base::Status KubeDelete(const base::Context& ctx, const std::string& resource,
                            const std::string& name);
    // KubeDryRun returns the server-side dry-run report of a manifest.
    base::Result<std::string> KubeDryRun(const base::Context& ctx, const std::string& manifest);
    // KubeGetNodeDetails returns a node's conditions, taints and labels.
    base::Result<kube::NodeDetails> KubeGetNodeDetails(const base::Context& ctx,
                                                       const std::string& nodeName);
    // KubeGetPodDetails returns one pod's details text, as KubeListPodDetails gives it, from a
    // request for that pod alone.
    base::Result<std::string> KubeGetPodDetails(const base::Context& ctx, const std::string& ns,
                                                const std::string& pod);
    // KubeGetResourceData returns the data map of a config map or secret.
    base::Result<kube::StringMap> KubeGetResourceData(const base::Context& ctx,
                                                      const std::string& resource,
                                                      const std::string& name);
    // KubeGetResourceDetails returns a map of detail names to values for one object.
    base::Result<kube::StringMap> KubeGetResourceDetails(const base::Context& ctx,
                                                         const std::string& resource,
                                                         const std::string& name);
    // KubeGetResourceYAML returns one object as YAML.
    base::Result<std::string> KubeGetResourceYAML(const base::Context& ctx,
                                                  const std::string& resource,
                                                  const std::string& name);
    // KubeGlobalSearch returns the objects whose names or labels match the query.
    base::Result<kube::SearchOutcome> KubeGlobalSearch(const base::Context& ctx,
                                                       const std::string& query);
    // KubeHubbleFlows returns recent network flows of a namespace.
    base::Result<std::vector<kube::HubbleFlow>> KubeHubbleFlows(const base::Context& ctx,
                                                                const std::string& ns,
                                                                std::int64_t limit);
    // KubeIngressBackends returns an ingress's backend lines.
    base::Result<std::vector<std::string>> KubeIngressBackends(const base::Context& ctx,
                                                               const std::string& ns,
                                                               const std::string& ingressName);
    // KubeListArgoCDApplications returns the Argo CD applications of a namespace.
    base::Result<std::vector<kube::ArgoApp>> KubeListArgoCDApplications(const base::Context& ctx,
                                                                        const std::string& ns);
    // KubeListCRDs returns the custom resource definitions.
    base::Result<std::vector<kube::CRDInfo>> KubeListCRDs(const base::Context& ctx);
    // KubeListLonghornVolumes returns the Longhorn volumes of a namespace.
    base::Result<std::vector<kube::LonghornVolume>> KubeListLonghornVolumes(
        const base::Context& ctx, const std::string& ns);
    // KubeListNodeMetrics returns a usage text per node.
    base::Result<kube::StringMap> KubeListNodeMetrics(const base::Context& ctx);
    // KubeListPodDetails returns a details text per pod of a namespace.
    base::Result<kube::StringMap> KubeListPodDetails(const base::Context& ctx,
                                                     const std::string& ns);
    // KubeListPodsWithDetails returns the pods of a namespace (matching labelSelector when it
    // is not empty) with one status word each, and their details texts, from one listing.
    kube::PodsWithDetails KubeListPodsWithDetails(const base::Context& ctx, const std::string& ns,
                                                  const std::string& labelSelector);
    // KubeListPodMetrics returns a usage text per pod of a namespace.
    base::Result<kube::StringMap> KubeListPodMetrics(const base::Context& ctx,
                                                     const std::string& ns);
    // KubeListRBACBindings returns one record per subject of every role binding.
    base::Result<std::vector<kube::RBACBinding>> KubeListRBACBindings(const base::Context& ctx);
    // KubeList returns the object names of a resource address.
    base::Result<std::vector<std::string>> KubeList(const base::Context& ctx,
                                                    const std::string& resource);
    // KubeListWithStatus returns the object names and one status word per object.
    base::Result<kube::NamesAndStatuses> KubeListWithStatus(const base::Context& ctx,
                                                            const std::string& resource);
    // KubeListWithStatusAndLabels is KubeListWithStatus restricted by a label selector.
    base::Result<kube::NamesAndStatuses> KubeListWithStatusAndLabels(
        const base::Context& ctx, const std::string& resource, const std::string& labelSelector);
    // KubePodContainers returns a pod's container names (init containers first).
    base::Result<std::vector<std::string>> KubePodContainers(const base::Context& ctx,
                                                             const std::string& ns,
                                                             const std::string& pod);
    // KubePodEvents returns a pod's event lines.
    base::Result<std::vector<std::string>> KubePodEvents(const base::Context& ctx,
                                                         const std::string& ns,
                                                         const std::string& pod);
    // KubePodExec runs a command in a pod's default container and returns its output.
    base::Result<std::string> KubePodExec(const base::Context& ctx, const std::string& ns,
                                          const std::string& pod,
                                          const std::vector<std::string>& command);
    // KubePodExecAdvanced runs a command in a pod's container and returns its output.
    base::Result<std::string> KubePodExecAdvanced(const base::Context& ctx, const std::string& ns,
                                                  const std::string& pod,
                                                  const std::string& container,
                                                  const std::vector<std::string>& command);
    // KubePodLogs returns the last lines of a pod's log.
    base::Result<std::string> KubePodLogs(const base::Context& ctx, const std::string& ns,
                                          const std::string& pod, std::int64_t tailLines);
    // KubePodLogsAdvanced returns a container's log, limited by tail lines and since seconds.
    base::Result<std::string> KubePodLogsAdvanced(const base::Context& ctx, const std::string& ns,
                                                  const std::string& pod,
                                                  const std::string& container,
                                                  std::int64_t tailLines,
                                                  std::int64_t sinceSeconds);
    // KubePodLogsFollow follows a container's log up to a line and a time limit and returns it.
    base::Result<std::string> KubePodLogsFollow(const base::Context& ctx, const std::string& ns,
                                                const std::string& pod,
                                                const std::string& container, std::int64_t maxLines,
                                                std::int64_t timeoutSeconds);
    // KubePodLogsStream calls onLine with each log line until the stream ends.
    base::Status KubePodLogsStream(const base::Context& ctx, const std::string& ns,
                                   const std::string& pod, const std::string& container,
                                   const kube::LineCallback& onLine);
    // KubePortForward starts a port forward and returns its handle once kubectl forwards.
    base::Result<kube::PortForwardHandle> KubePortForward(const base::Context& ctx,
                                                          const std::string& ns,
                                                          const std::string& pod,
                                                          const std::string& localPort,
                                                          const std::string& remotePort);
    // KubeResourceInsights returns the resource findings of the active cluster.
    base::Result<std::vector<kube::ResourceInsight>> KubeResourceInsights(const base::Context& ctx);
    // KubeResourceTree returns the ownership tree of one object as text.
    base::Result<std::string> KubeResourceTree(const base::Context& ctx,
                                               const std::string& resource,
                                               const std::string& name);
    // KubeSchedulingIssues returns why pending pods are not placed.
    base::Result<std::vector<kube::SchedulingIssue>> KubeSchedulingIssues(const base::Context& ctx);
    // KubeServiceEndpoints returns the pods behind a service.
    base::Result<std::vector<std::string>> KubeServiceEndpoints(const base::Context& ctx,
                                                                const std::string& ns,
                                                                const std::string& serviceName);
    // KubeUpdateResourceData replaces the data map of a config map or secret.
    base::Status KubeUpdateResourceData(const base::Context& ctx, const std::string& resource,
                                        const std::string& name, const kube::StringMap& data);
    // KubeWatchEvents calls onLine with each event of a pod until the watch ends.
    base::Status KubeWatchEvents(const base::Context& ctx, const std::string& ns,
                                 const std::string& pod, const kube::LineCallback& onLine);
    // KubeApplyToClusters applies the manifest to each of the caller's cluster ids; it needs no
    // active cluster.
    base::Status KubeApplyToClusters(const base::Context& ctx,
                                     const std::vector<std::string>& clusterIDs,
                                     const std::string& manifest);
    // KubeClusterHealthSummaryFor returns the health summary of the caller's cluster id (also an
    // empty one); it needs no active cluster.
    base::Result<kube::ClusterHealthSummary> KubeClusterHealthSummaryFor(
        const base::Context& ctx, const std::string& clusterID);
    // HealthAnswer receives the answer for the index-th cluster id, on the thread that got it.
    using HealthAnswer =
        std::function<void(std::size_t index, const base::Result<kube::ClusterHealthSummary>&)>;
    // KubeClusterHealthSummariesFor returns the health summary of each of the caller's cluster
    // ids, in their order, and hands each to onAnswer (when set) as soon as it is there. The
    // calls go out together on a bounded pool; each has HealthProbeLimit from its own start: a
    // cluster that has not answered by then fails with "no answer within 5s" (or "no answer
    // from <server> within 5s" where the service names it). It needs no active cluster.
    std::vector<base::Result<kube::ClusterHealthSummary>> KubeClusterHealthSummariesFor(
        const base::Context& ctx, const std::vector<std::string>& clusterIDs,
        const HealthAnswer& onAnswer = {});
    // KubeDescribeResource returns the object's YAML under "=== Resource YAML ===" and its events
    // under "=== Events ===". Fails with "get yaml: " and the cause; an events failure becomes
    // one report line.
    base::Result<std::string> KubeDescribeResource(const base::Context& ctx,
                                                   const std::string& resource,
                                                   const std::string& name);
    // KubeResourceEvents returns the event lines of one object; the address is split at every
    // ':' (type, namespace).
    base::Result<std::vector<std::string>> KubeResourceEvents(const base::Context& ctx,
                                                              const std::string& resource,
                                                              const std::string& name);
    // KubeSearchResources lists 21 resource types in parallel and returns the names containing
    // the query (trimmed, any case), sorted by type and name; errors of single types are dropped.
    base::Result<std::vector<SearchResult>> KubeSearchResources(const base::Context& ctx,
                                                                const std::string& query);

    // ---- Talos operations (app_talos.cpp) ----
    // Each fails with "no active cluster selected" before any call, then passes the active
    // cluster id and its arguments unchanged to the Talos node service.

    // TalosApplyConfig refuses a control-plane node ("refusing machine config apply on
    // controlplane node %s without explicit controlplane override"), then reads the file at path
    // (trimmed, "~" expanded) and applies its bytes. A failed role lookup or read is returned.
    base::Status TalosApplyConfig(const base::Context& ctx, const std::string& node,
                                  const std::string& path, bool noReboot);
    // TalosApplyConfigAllowControlPlane is TalosApplyConfig that also accepts control-plane nodes.
    base::Status TalosApplyConfigAllowControlPlane(const base::Context& ctx,
                                                   const std::string& node, const std::string& path,
                                                   bool noReboot);
    // TalosBatchReboot reboots the nodes in order.
    base::Status TalosBatchReboot(const base::Context& ctx, const std::vector<std::string>& nodes);
    // TalosBatchUpgrade upgrades the nodes in order, without a control-plane check.
    base::Status TalosBatchUpgrade(const base::Context& ctx, const std::vector<std::string>& nodes,
                                   const std::string& image);
    // TalosConfigDiff returns the line diff of two nodes' machine configurations.
    base::Result<std::string> TalosConfigDiff(const base::Context& ctx, const std::string& nodeA,
                                              const std::string& nodeB);
    // TalosHealth returns the health text of the active cluster.
    base::Result<std::string> TalosHealth(const base::Context& ctx);
    // TalosMaintenanceOff ends maintenance mode of a node.
    base::Status TalosMaintenanceOff(const base::Context& ctx, const std::string& node);
    // TalosMaintenanceOn requests maintenance mode of a node.
    base::Status TalosMaintenanceOn(const base::Context& ctx, const std::string& node);
    // TalosNodeMetrics returns a node's memory, container and disk report.
    base::Result<std::string> TalosNodeMetrics(const base::Context& ctx, const std::string& node);
    // TalosNodeVersion returns a node's Talos version text.
    base::Result<std::string> TalosNodeVersion(const base::Context& ctx, const std::string& node);
    // TalosNodes returns the node addresses of the active cluster.
    base::Result<std::vector<std::string>> TalosNodes(const base::Context& ctx);
    // TalosReadConfig returns a node's machine configuration as YAML.
    base::Result<std::string> TalosReadConfig(const base::Context& ctx, const std::string& node);
    // TalosReboot reboots a node.
    base::Status TalosReboot(const base::Context& ctx, const std::string& node);
    // TalosShutdown shuts a node down.
    base::Status TalosShutdown(const base::Context& ctx, const std::string& node);
    // TalosUpgrade refuses a control-plane node ("refusing upgrade on controlplane node %s
    // without explicit controlplane override"), then upgrades the node to the installer image.
    base::Status TalosUpgrade(const base::Context& ctx, const std::string& node,
                              const std::string& image);
    // TalosUpgradeAllowControlPlane is TalosUpgrade that also accepts control-plane nodes.
    base::Status TalosUpgradeAllowControlPlane(const base::Context& ctx, const std::string& node,
                                               const std::string& image);

    // ---- Audit queries and presets (app_audit.cpp) ----

    // RecordAudit appends an entry stamped with the current UTC time: outcome "ok" with an
    // empty message, or "error" with the error's text. Returns the store's error, for the caller
    // to tell the user of the hole in the trail; the operation it records stands either way.
    // Without an audit store nothing happens.
    base::Status RecordAudit(const base::Context& ctx, const std::string& action,
                             const std::string& clusterID, const std::string& target,
                             const base::Status& result);
    template <typename T>
    base::Status RecordAudit(const base::Context& ctx, const std::string& action,
                             const std::string& clusterID, const std::string& target,
                             const base::Result<T>& result) {
        return RecordAudit(ctx, action, clusterID, target, base::statusOf(result));
    }
    // ListAudit returns the newest `limit` entries (all when limit <= 0), oldest first; the
    // store's errors unchanged; without a store none.
    base::Result<std::vector<AuditEntry>> ListAudit(const base::Context& ctx, int limit);
    // ListAuditFiltered is ListAudit over the entries matching the filter.
    base::Result<std::vector<AuditEntry>> ListAuditFiltered(const base::Context& ctx, int limit,
                                                            const AuditFilter& filter);
    // ClearAudit empties the log; without a store no error.
    base::Status ClearAudit(const base::Context& ctx);
    // PruneAudit keeps the newest `keep` entries and returns how many were removed.
    base::Result<int> PruneAudit(const base::Context& ctx, int keep);
    // ExportAudit writes the filtered entries (limit as for ListAudit) as audit-log lines to
    // path (trimmed, "~" expanded) through WriteExportFile (missing directories not created).
    // Returns the list's error or WriteExportFile's.
    base::Status ExportAudit(const base::Context& ctx, const std::string& path, int limit,
                             const AuditFilter& filter);
    // OwnFiles are the files the application keeps (audit log, profiles, store key, presets,
    // session, import journal, instance lock and socket); an export never writes over them.
    std::vector<std::string> OwnFiles() const;
    // WriteExportFile is every save of a user's file: it writes data to path (as given)
    // atomically with mode 0600, replacing a symbolic link there instead of following it.
    // Refuses any of OwnFiles, compared by directory and name whether or not it exists yet,
    // with "export path is one of the application's own files: <path>"; else returns the file
    // system's error.
    base::Status WriteExportFile(const std::string& path, std::string_view data) const;
    // AuditSummary counts the filtered entries by outcome, action, cluster and target.
    base::Result<core::AuditSummary> AuditSummary(const base::Context& ctx, int limit,
                                                  const AuditFilter& filter);
    // AuditTrend counts the filtered entries per UTC hour ("hour" exactly) or else per day;
    // entries whose timestamp does not parse are skipped.
    base::Result<core::AuditTrend> AuditTrend(const base::Context& ctx, int limit,
                                              const AuditFilter& filter, const std::string& bucket);
    // ListAuditPresets returns the presets sorted by name. Fails with the file system's error
    // or "decode presets: ".
    base::Result<std::vector<AuditPreset>> ListAuditPresets(const base::Context& ctx);
    // SaveAuditPreset stores the filter under name, replacing one of that name. Fails with
    // "preset name is required", the load errors, or the write's error.
    base::Status SaveAuditPreset(const base::Context& ctx, const std::string& name,
                                 const AuditFilter& filter);
    // DeleteAuditPreset removes the preset if present and rewrites the file; errors as for save.
    base::Status DeleteAuditPreset(const base::Context& ctx, const std::string& name);

    // ---- Configuration export and import (app_config.cpp) ----

    // ExportConfig returns the bytes of each of "clusters.json", "audit.log", "session.json"
    // and "audit-presets.json" that exists. Fails with "read <name>: " and the cause.
    base::Result<std::map<std::string, std::string>> ExportConfig();
    // ImportConfig writes back the members with those four names (others are ignored). An
    // incoming "clusters.json" must open with this installation's store key. The import is
    // all-or-nothing, also across a crash: each old member is kept aside and a journal names
    // them before the first is replaced (NewApp rolls an interrupted import back); on any
    // failure every member written so far gets its old file back. Fails with "write <name>: ",
    // the cause and "; restored <names>" (or "; could not restore <names>").
    base::Status ImportConfig(const std::map<std::string, std::string>& members);
    // SetSessionPath names the desktop shell's session file, carried as "session.json", and
    // removes the temporaries of it that a crash left (older than this process);
    // SessionPath returns it (by default ConfigDir's "session.json").
    void SetSessionPath(std::string path);
    std::string SessionPath() const;

    // ---- Plugins (app_plugins.cpp) ----

    // ListPlugins returns every registered plugin in no fixed order; none without a registry.
    std::vector<std::shared_ptr<plugins::Plugin>> ListPlugins() const;
    // RunPluginAction runs an action of the plugin with exactly that id, passing the active
    // cluster id (possibly empty), and returns its report and error unchanged. Fails with
    // "plugin registry is not initialized", "plugin not found: %s" or "plugin has no actions: %s".
    base::Result<std::string> RunPluginAction(const base::Context& ctx, const std::string& pluginID,
                                              const std::string& actionID,
                                              const plugins::Args& args);

  private:
    Config m_cfg;
    // noteProfileSaved gives id a new generation; noteAllProfilesSaved gives every id one.
    void noteProfileSaved(const std::string& id);
    void noteAllProfilesSaved();

    mutable std::shared_mutex m_mu;
    std::string m_activeClusterID;
    // Generations, under m_mu: m_profileSaves counts saves; an id in m_savedAt was last saved at
    // its count, any other id at m_allSavedAt (0 at the start, then the last import).
    std::uint64_t m_profileSaves = 0;
    std::uint64_t m_allSavedAt = 0;
    std::map<std::string, std::uint64_t> m_savedAt;
    std::string m_sessionPath;  // empty: ConfigDir's "session.json"
};

// NewApp creates the configuration directory (0700), takes its instance lock, rolls back an
// import a crash interrupted, and builds App with its stores, services and built-in plugins.
// Fails with "create config dir: ", "Tavelund is already running with this configuration
// (<dir>)" (ErrorKind::Conflict; nothing is read or written then), "cannot take the instance
// lock <path>: " and the cause (any other failure to take it: a link, a directory, a file of
// another user; nothing is read or written then either), "roll back interrupted import: " or
// "register built-in plugins: ".
base::Result<std::shared_ptr<App>> NewApp(const Config& cfg);

}  // namespace core
