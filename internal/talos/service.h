// TalosNodeService: the fifteen Talos node operations, and the reduced profile the service
// resolves.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace talos {

// ClusterProfile is what the Talos service needs of a stored profile.
struct ClusterProfile {
    std::string ID;
    std::string Name;
    std::string TalosConfig;  // talosconfig path as stored (may start with "~")
    std::string TalosContext;
    std::string APIEndpoint;

    bool operator==(const ClusterProfile&) const = default;
};

// ProfileResolver returns the known profiles; it is called anew for every operation.
using ProfileResolver =
    std::function<base::Result<std::vector<ClusterProfile>>(const base::Context&)>;

// TalosNodeService is implemented by ClientService (the Talos machine API) and MemoryService.
// Every operation takes the context and then the cluster id; a node is an address or host name.
// A cluster whose profile does not resolve (an unknown id, no talosconfig path) is answered by
// the in-memory service, so those calls fail with "unknown cluster: <id>"; otherwise failures are
// the talosconfig's, the connection's or the node's gRPC error.
class TalosNodeService {
  public:
    virtual ~TalosNodeService() = default;

    // ApplyMachineConfig applies config to node, rebooting it unless noReboot; fails with the
    // node's refusal (a config it cannot parse).
    virtual base::Status ApplyMachineConfig(const base::Context& ctx, const std::string& clusterID,
                                            const std::string& node, const std::string& config,
                                            bool noReboot) = 0;
    // BatchReboot reboots each node in order; stops at the first failure with "reboot <node>: ".
    virtual base::Status BatchReboot(const base::Context& ctx, const std::string& clusterID,
                                     const std::vector<std::string>& nodes) = 0;
    // BatchUpgrade upgrades each node to image in order; stops at the first failure with
    // "upgrade <node>: ".
    virtual base::Status BatchUpgrade(const base::Context& ctx, const std::string& clusterID,
                                      const std::vector<std::string>& nodes,
                                      const std::string& image) = 0;
    // ConfigDiff returns a line diff of the machine configs of nodeA and nodeB; fails with
    // "read config for <node>: " and the cause.
    virtual base::Result<std::string> ConfigDiff(const base::Context& ctx,
                                                 const std::string& clusterID,
                                                 const std::string& nodeA,
                                                 const std::string& nodeB) = 0;
    // EnterMaintenanceMode creates the node's maintenance request; one that exists already is
    // success.
    virtual base::Status EnterMaintenanceMode(const base::Context& ctx,
                                              const std::string& clusterID,
                                              const std::string& node) = 0;
    // ExitMaintenanceMode removes the node's maintenance request; none present is success.
    virtual base::Status ExitMaintenanceMode(const base::Context& ctx, const std::string& clusterID,
                                             const std::string& node) = 0;
    // GetHealth probes every node of the cluster and returns "healthy", "unreachable",
    // "degraded (<up>/<all> reachable)" or "unknown" when no node is configured.
    virtual base::Result<std::string> GetHealth(const base::Context& ctx,
                                                const std::string& clusterID) = 0;
    // ListNodes returns the context's nodes, else its endpoints as hosts, else the profile's API
    // endpoint host; fails with "no talos nodes configured for cluster <name>".
    virtual base::Result<std::vector<std::string>> ListNodes(const base::Context& ctx,
                                                             const std::string& clusterID) = 0;
    // NodeMetrics returns the node's memory, container stats and disks as text, a failed part as
    // its own "error:" line.
    virtual base::Result<std::string> NodeMetrics(const base::Context& ctx,
                                                  const std::string& clusterID,
                                                  const std::string& node) = 0;
    // NodeRole returns the node's machine type from its config ("controlplane", "worker") or
    // "unknown"; fails as ReadMachineConfig.
    virtual base::Result<std::string> NodeRole(const base::Context& ctx,
                                               const std::string& clusterID,
                                               const std::string& node) = 0;
    // NodeVersion returns the node's "<tag> <sha>", or "unknown" when the reply holds none.
    virtual base::Result<std::string> NodeVersion(const base::Context& ctx,
                                                  const std::string& clusterID,
                                                  const std::string& node) = 0;
    // ReadMachineConfig returns the node's machine config YAML (persistent, else active); fails
    // NotFound when the node has none.
    virtual base::Result<std::string> ReadMachineConfig(const base::Context& ctx,
                                                        const std::string& clusterID,
                                                        const std::string& node) = 0;
    // RebootNode asks node to reboot and returns once it accepted.
    virtual base::Status RebootNode(const base::Context& ctx, const std::string& clusterID,
                                    const std::string& node) = 0;
    // ShutdownNode asks node to shut down and returns once it accepted.
    virtual base::Status ShutdownNode(const base::Context& ctx, const std::string& clusterID,
                                      const std::string& node) = 0;
    // UpgradeNode asks node to upgrade to the installer image and returns once it accepted.
    virtual base::Status UpgradeNode(const base::Context& ctx, const std::string& clusterID,
                                     const std::string& node, const std::string& image) = 0;
};

}  // namespace talos
