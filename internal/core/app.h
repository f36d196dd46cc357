// App: the one facade through which the desktop shell and every view reach the system.
#pragma once

#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "core/audit_presets.h"
#include "core/audit_queries.h"
#include "core/audit_store.h"
#include "core/config.h"
#include "core/context.h"
#include "core/error.h"
#include "core/profiles.h"
#include "core/search_result.h"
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
// guards only the active cluster id and is never held while a store, service or plugin runs.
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
    std::shared_ptr<plugins::Registry> Plugins;  // may be absent
    std::shared_ptr<AuditStore> Audit;           // may be absent

    // ---- Profiles and the active cluster (app.cpp) ----

    // Bootstrap lists the cluster store once and returns only its error.
    Status Bootstrap(const Context& ctx);
    // Close releases nothing and always succeeds.
    Status Close();
    Result<std::vector<ClusterProfile>> ListClusters(const Context& ctx);
    Status UpsertCluster(const Context& ctx, const ClusterProfile& profile);
    Status DeleteCluster(const Context& ctx, const std::string& id);
    void SetActiveCluster(const std::string& id);
    std::string GetActiveCluster() const;
    // RequireActiveCluster fails with "no active cluster selected" when none is set.
    Result<std::string> RequireActiveCluster() const;

    // ---- Kubernetes operations (app_kube.cpp) ----
    // Unless said otherwise each fails with "no active cluster selected" before any call, then
    // passes the active cluster id and its arguments unchanged to the service operation of the
    // same meaning and returns its result and error unchanged.

    // KubeApply applies one manifest document to the active cluster.
    Status KubeApply(const Context& ctx, const std::string& manifest);
    // KubeCertificateInfo returns the certificates of a namespace (all namespaces when empty).
    Result<std::vector<kube::CertInfo>> KubeCertificateInfo(const Context& ctx,
                                                            const std::string& ns);
    // KubeClusterCostEstimate returns the active cluster's cost estimate.
    Result<kube::CostEstimate> KubeClusterCostEstimate(const Context& ctx);
    // KubeClusterHealthSummary returns the active cluster's health summary.
    Result<kube::ClusterHealthSummary> KubeClusterHealthSummary(const Context& ctx);
    // KubeDelete deletes the named object of a resource address.
    Status KubeDelete(const Context& ctx, const std::string& resource, const std::string& name);
    // KubeDryRun returns the server-side dry-run report of a manifest.
    Result<std::string> KubeDryRun(const Context& ctx, const std::string& manifest);
    // KubeGetNodeDetails returns a node's conditions, taints and labels.
    Result<kube::NodeDetails> KubeGetNodeDetails(const Context& ctx, const std::string& nodeName);
    // KubeGetResourceData returns the data map of a config map or secret.
    Result<kube::StringMap> KubeGetResourceData(const Context& ctx, const std::string& resource,
                                                const std::string& name);
    // KubeGetResourceDetails returns a map of detail names to values for one object.
    Result<kube::StringMap> KubeGetResourceDetails(const Context& ctx, const std::string& resource,
                                                   const std::string& name);
    // KubeGetResourceYAML returns one object as YAML.
    Result<std::string> KubeGetResourceYAML(const Context& ctx, const std::string& resource,
                                            const std::string& name);
    // KubeGlobalSearch returns the objects whose names or labels match the query.
    Result<std::vector<kube::SearchResult>> KubeGlobalSearch(const Context& ctx,
                                                             const std::string& query);
    // KubeHubbleFlows returns recent network flows of a namespace.
    Result<std::vector<kube::HubbleFlow>> KubeHubbleFlows(const Context& ctx, const std::string& ns,
                                                          std::int64_t limit);
    // KubeIngressBackends returns an ingress's backend lines.
    Result<std::vector<std::string>> KubeIngressBackends(const Context& ctx, const std::string& ns,
                                                         const std::string& ingressName);
    // KubeListArgoCDApplications returns the Argo CD applications of a namespace.
    Result<std::vector<kube::ArgoApp>> KubeListArgoCDApplications(const Context& ctx,
                                                                  const std::string& ns);
    // KubeListCRDs returns the custom resource definitions.
    Result<std::vector<kube::CRDInfo>> KubeListCRDs(const Context& ctx);
    // KubeListLonghornVolumes returns the Longhorn volumes of a namespace.
    Result<std::vector<kube::LonghornVolume>> KubeListLonghornVolumes(const Context& ctx,
                                                                      const std::string& ns);
    // KubeListNodeMetrics returns a usage text per node.
    Result<kube::StringMap> KubeListNodeMetrics(const Context& ctx);
    // KubeListPodDetails returns a details text per pod of a namespace.
    Result<kube::StringMap> KubeListPodDetails(const Context& ctx, const std::string& ns);
    // KubeListPodMetrics returns a usage text per pod of a namespace.
    Result<kube::StringMap> KubeListPodMetrics(const Context& ctx, const std::string& ns);
    // KubeListRBACBindings returns one record per subject of every role binding.
    Result<std::vector<kube::RBACBinding>> KubeListRBACBindings(const Context& ctx);
    // KubeList returns the object names of a resource address.
    Result<std::vector<std::string>> KubeList(const Context& ctx, const std::string& resource);
    // KubeListWithStatus returns the object names and one status word per object.
    Result<kube::NamesAndStatuses> KubeListWithStatus(const Context& ctx,
                                                      const std::string& resource);
    // KubeListWithStatusAndLabels is KubeListWithStatus restricted by a label selector.
    Result<kube::NamesAndStatuses> KubeListWithStatusAndLabels(const Context& ctx,
                                                               const std::string& resource,
                                                               const std::string& labelSelector);
    // KubePodContainers returns a pod's container names (init containers first).
    Result<std::vector<std::string>> KubePodContainers(const Context& ctx, const std::string& ns,
                                                       const std::string& pod);
    // KubePodEvents returns a pod's event lines.
    Result<std::vector<std::string>> KubePodEvents(const Context& ctx, const std::string& ns,
                                                   const std::string& pod);
    // KubePodExec runs a command in a pod's default container and returns its output.
    Result<std::string> KubePodExec(const Context& ctx, const std::string& ns,
                                    const std::string& pod,
                                    const std::vector<std::string>& command);
    // KubePodExecAdvanced runs a command in a pod's container and returns its output.
    Result<std::string> KubePodExecAdvanced(const Context& ctx, const std::string& ns,
                                            const std::string& pod, const std::string& container,
                                            const std::vector<std::string>& command);
    // KubePodLogs returns the last lines of a pod's log.
    Result<std::string> KubePodLogs(const Context& ctx, const std::string& ns,
                                    const std::string& pod, std::int64_t tailLines);
    // KubePodLogsAdvanced returns a container's log, limited by tail lines and since seconds.
    Result<std::string> KubePodLogsAdvanced(const Context& ctx, const std::string& ns,
                                            const std::string& pod, const std::string& container,
                                            std::int64_t tailLines, std::int64_t sinceSeconds);
    // KubePodLogsFollow follows a container's log up to a line and a time limit and returns it.
    Result<std::string> KubePodLogsFollow(const Context& ctx, const std::string& ns,
                                          const std::string& pod, const std::string& container,
                                          std::int64_t maxLines, std::int64_t timeoutSeconds);
    // KubePodLogsStream calls onLine with each log line until the stream ends.
    Status KubePodLogsStream(const Context& ctx, const std::string& ns, const std::string& pod,
                             const std::string& container, const kube::LineCallback& onLine);
    // KubePortForward starts a port forward and returns the function that stops it.
    Result<kube::StopFunc> KubePortForward(const Context& ctx, const std::string& ns,
                                           const std::string& pod, const std::string& localPort,
                                           const std::string& remotePort);
    // KubeResourceInsights returns the resource findings of the active cluster.
    Result<std::vector<kube::ResourceInsight>> KubeResourceInsights(const Context& ctx);
    // KubeResourceTree returns the ownership tree of one object as text.
    Result<std::string> KubeResourceTree(const Context& ctx, const std::string& resource,
                                         const std::string& name);
    // KubeSchedulingIssues returns why pending pods are not placed.
    Result<std::vector<kube::SchedulingIssue>> KubeSchedulingIssues(const Context& ctx);
    // KubeServiceEndpoints returns the pods behind a service.
    Result<std::vector<std::string>> KubeServiceEndpoints(const Context& ctx, const std::string& ns,
                                                          const std::string& serviceName);
    // KubeUpdateResourceData replaces the data map of a config map or secret.
    Status KubeUpdateResourceData(const Context& ctx, const std::string& resource,
                                  const std::string& name, const kube::StringMap& data);
    // KubeWatchEvents calls onLine with each event of a pod until the watch ends.
    Status KubeWatchEvents(const Context& ctx, const std::string& ns, const std::string& pod,
                           const kube::LineCallback& onLine);
    // KubeApplyToClusters applies the manifest to each of the caller's cluster ids; it needs no
    // active cluster.
    Status KubeApplyToClusters(const Context& ctx, const std::vector<std::string>& clusterIDs,
                               const std::string& manifest);
    // KubeClusterHealthSummaryFor returns the health summary of the caller's cluster id (also an
    // empty one); it needs no active cluster.
    Result<kube::ClusterHealthSummary> KubeClusterHealthSummaryFor(const Context& ctx,
                                                                   const std::string& clusterID);
    // KubeDescribeResource returns the object's YAML under "=== Resource YAML ===" and its events
    // under "=== Events ===". Fails with "get yaml: " and the cause; an events failure becomes
    // one report line.
    Result<std::string> KubeDescribeResource(const Context& ctx, const std::string& resource,
                                             const std::string& name);
    // KubeResourceEvents returns the event lines of one object; the address is split at every
    // ':' (type, namespace).
    Result<std::vector<std::string>> KubeResourceEvents(const Context& ctx,
                                                        const std::string& resource,
                                                        const std::string& name);
    // KubeSearchResources lists 21 resource types in parallel and returns the names containing
    // the query (trimmed, any case), sorted by type and name; errors of single types are dropped.
    Result<std::vector<SearchResult>> KubeSearchResources(const Context& ctx,
                                                          const std::string& query);

    // ---- Talos operations (app_talos.cpp) ----
    // Each fails with "no active cluster selected" before any call, then passes the active
    // cluster id and its arguments unchanged to the Talos node service.

    // TalosApplyConfig refuses a control-plane node ("refusing machine config apply on
    // controlplane node %s without explicit controlplane override"), then reads the file at path
    // (trimmed, "~" expanded) and applies its bytes. A failed role lookup or read is returned.
    Status TalosApplyConfig(const Context& ctx, const std::string& node, const std::string& path,
                            bool noReboot);
    // TalosApplyConfigAllowControlPlane is TalosApplyConfig that also accepts control-plane nodes.
    Status TalosApplyConfigAllowControlPlane(const Context& ctx, const std::string& node,
                                             const std::string& path, bool noReboot);
    // TalosBatchReboot reboots the nodes in order.
    Status TalosBatchReboot(const Context& ctx, const std::vector<std::string>& nodes);
    // TalosBatchUpgrade upgrades the nodes in order, without a control-plane check.
    Status TalosBatchUpgrade(const Context& ctx, const std::vector<std::string>& nodes,
                             const std::string& image);
    // TalosConfigDiff returns the line diff of two nodes' machine configurations.
    Result<std::string> TalosConfigDiff(const Context& ctx, const std::string& nodeA,
                                        const std::string& nodeB);
    // TalosHealth returns the health text of the active cluster.
    Result<std::string> TalosHealth(const Context& ctx);
    // TalosMaintenanceOff ends maintenance mode of a node.
    Status TalosMaintenanceOff(const Context& ctx, const std::string& node);
    // TalosMaintenanceOn requests maintenance mode of a node.
    Status TalosMaintenanceOn(const Context& ctx, const std::string& node);
    // TalosNodeMetrics returns a node's memory, container and disk report.
    Result<std::string> TalosNodeMetrics(const Context& ctx, const std::string& node);
    // TalosNodeVersion returns a node's Talos version text.
    Result<std::string> TalosNodeVersion(const Context& ctx, const std::string& node);
    // TalosNodes returns the node addresses of the active cluster.
    Result<std::vector<std::string>> TalosNodes(const Context& ctx);
    // TalosReadConfig returns a node's machine configuration as YAML.
    Result<std::string> TalosReadConfig(const Context& ctx, const std::string& node);
    // TalosReboot reboots a node.
    Status TalosReboot(const Context& ctx, const std::string& node);
    // TalosShutdown shuts a node down.
    Status TalosShutdown(const Context& ctx, const std::string& node);
    // TalosUpgrade refuses a control-plane node ("refusing upgrade on controlplane node %s
    // without explicit controlplane override"), then upgrades the node to the installer image.
    Status TalosUpgrade(const Context& ctx, const std::string& node, const std::string& image);
    // TalosUpgradeAllowControlPlane is TalosUpgrade that also accepts control-plane nodes.
    Status TalosUpgradeAllowControlPlane(const Context& ctx, const std::string& node,
                                         const std::string& image);

    // ---- Audit queries and presets (app_audit.cpp) ----

    // RecordAudit appends an entry stamped with the current UTC time: outcome "ok" with an
    // empty message, or "error" with the error's text. A failure to record is dropped; without
    // an audit store nothing happens.
    void RecordAudit(const Context& ctx, const std::string& action, const std::string& clusterID,
                     const std::string& target, const Status& result);
    template <typename T>
    void RecordAudit(const Context& ctx, const std::string& action, const std::string& clusterID,
                     const std::string& target, const Result<T>& result) {
        RecordAudit(ctx, action, clusterID, target, result.ok() ? ok() : Status(result.error()));
    }
    // ListAudit returns the newest `limit` entries (all when limit <= 0), oldest first; the
    // store's errors unchanged; without a store none.
    Result<std::vector<AuditEntry>> ListAudit(const Context& ctx, int limit);
    // ListAuditFiltered is ListAudit over the entries matching the filter.
    Result<std::vector<AuditEntry>> ListAuditFiltered(const Context& ctx, int limit,
                                                      const AuditFilter& filter);
    // ClearAudit empties the log; without a store no error.
    Status ClearAudit(const Context& ctx);
    // PruneAudit keeps the newest `keep` entries and returns how many were removed.
    Result<int> PruneAudit(const Context& ctx, int keep);
    // ExportAudit writes the filtered entries (limit as for ListAudit) as audit-log lines to
    // path (trimmed, "~" expanded; mode 0600 when created, missing directories not created).
    // Returns the list's or the file system's error; refuses the audit log itself as target.
    Status ExportAudit(const Context& ctx, const std::string& path, int limit,
                       const AuditFilter& filter);
    // AuditSummary counts the filtered entries by outcome, action, cluster and target.
    Result<core::AuditSummary> AuditSummary(const Context& ctx, int limit,
                                            const AuditFilter& filter);
    // AuditTrend counts the filtered entries per UTC hour ("hour" exactly) or else per day;
    // entries whose timestamp does not parse are skipped.
    Result<core::AuditTrend> AuditTrend(const Context& ctx, int limit, const AuditFilter& filter,
                                        const std::string& bucket);
    // ListAuditPresets returns the presets sorted by name. Fails with the file system's error
    // or "decode presets: ".
    Result<std::vector<AuditPreset>> ListAuditPresets(const Context& ctx);
    // SaveAuditPreset stores the filter under name, replacing one of that name. Fails with
    // "preset name is required", the load errors, or the write's error.
    Status SaveAuditPreset(const Context& ctx, const std::string& name, const AuditFilter& filter);
    // DeleteAuditPreset removes the preset if present and rewrites the file; errors as for save.
    Status DeleteAuditPreset(const Context& ctx, const std::string& name);

    // ---- Configuration export and import (app_config.cpp) ----

    // ExportConfig returns the bytes of each of "clusters.json", "audit.log", "session.json"
    // and "audit-presets.json" that exists. Fails with "read <name>: " and the cause.
    Result<std::map<std::string, std::string>> ExportConfig();
    // ImportConfig writes back the members with those four names (others are ignored). An
    // incoming "clusters.json" must open with this installation's store key. Every member is
    // staged in a temporary file before any is renamed into place, so a failure leaves the
    // old files whole. Fails with "write <name>: " and the cause.
    Status ImportConfig(const std::map<std::string, std::string>& members);
    // SetSessionPath names the desktop shell's session file, carried as "session.json";
    // SessionPath returns it (by default ConfigDir's "session.json").
    void SetSessionPath(std::string path);
    std::string SessionPath() const;

    // ---- Plugins (app_plugins.cpp) ----

    // ListPlugins returns every registered plugin in no fixed order; none without a registry.
    std::vector<std::shared_ptr<plugins::Plugin>> ListPlugins() const;
    // RunPluginAction runs an action of the plugin with exactly that id, passing the active
    // cluster id (possibly empty), and returns its report and error unchanged. Fails with
    // "plugin registry is not initialized", "plugin not found: %s" or "plugin has no actions: %s".
    Result<std::string> RunPluginAction(const Context& ctx, const std::string& pluginID,
                                        const std::string& actionID, const plugins::Args& args);

  private:
    Config m_cfg;
    mutable std::shared_mutex m_mu;
    std::string m_activeClusterID;
    std::string m_sessionPath;  // empty: ConfigDir's "session.json"
};

// NewApp creates the configuration directory (0700) and builds App with its stores, services
// and built-in plugins. Fails with "create config dir: " or "register built-in plugins: ".
Result<std::shared_ptr<App>> NewApp(const Config& cfg);

}  // namespace core
