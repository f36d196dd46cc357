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
class TalosNodeService {
  public:
    virtual ~TalosNodeService() = default;

    virtual base::Status ApplyMachineConfig(const base::Context& ctx, const std::string& clusterID,
                                            const std::string& node, const std::string& config,
                                            bool noReboot) = 0;
    virtual base::Status BatchReboot(const base::Context& ctx, const std::string& clusterID,
                                     const std::vector<std::string>& nodes) = 0;
    virtual base::Status BatchUpgrade(const base::Context& ctx, const std::string& clusterID,
                                      const std::vector<std::string>& nodes,
                                      const std::string& image) = 0;
    virtual base::Result<std::string> ConfigDiff(const base::Context& ctx,
                                                 const std::string& clusterID,
                                                 const std::string& nodeA,
                                                 const std::string& nodeB) = 0;
    virtual base::Status EnterMaintenanceMode(const base::Context& ctx,
                                              const std::string& clusterID,
                                              const std::string& node) = 0;
    virtual base::Status ExitMaintenanceMode(const base::Context& ctx, const std::string& clusterID,
                                             const std::string& node) = 0;
    virtual base::Result<std::string> GetHealth(const base::Context& ctx,
                                                const std::string& clusterID) = 0;
    virtual base::Result<std::vector<std::string>> ListNodes(const base::Context& ctx,
                                                             const std::string& clusterID) = 0;
    virtual base::Result<std::string> NodeMetrics(const base::Context& ctx,
                                                  const std::string& clusterID,
                                                  const std::string& node) = 0;
    virtual base::Result<std::string> NodeRole(const base::Context& ctx,
                                               const std::string& clusterID,
                                               const std::string& node) = 0;
    virtual base::Result<std::string> NodeVersion(const base::Context& ctx,
                                                  const std::string& clusterID,
                                                  const std::string& node) = 0;
    virtual base::Result<std::string> ReadMachineConfig(const base::Context& ctx,
                                                        const std::string& clusterID,
                                                        const std::string& node) = 0;
    virtual base::Status RebootNode(const base::Context& ctx, const std::string& clusterID,
                                    const std::string& node) = 0;
    virtual base::Status ShutdownNode(const base::Context& ctx, const std::string& clusterID,
                                      const std::string& node) = 0;
    virtual base::Status UpgradeNode(const base::Context& ctx, const std::string& clusterID,
                                     const std::string& node, const std::string& image) = 0;
};

}  // namespace talos
