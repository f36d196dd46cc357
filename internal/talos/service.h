// TalosNodeService: the fifteen Talos node operations, and the reduced profile the service
// resolves.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/error.h"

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
    std::function<core::Result<std::vector<ClusterProfile>>(const core::Context&)>;

// TalosNodeService is implemented by ClientService (the Talos machine API) and MemoryService.
// Every operation takes the context and then the cluster id; a node is an address or host name.
class TalosNodeService {
  public:
    virtual ~TalosNodeService() = default;

    virtual core::Status ApplyMachineConfig(const core::Context& ctx, const std::string& clusterID,
                                            const std::string& node, const std::string& config,
                                            bool noReboot) = 0;
    virtual core::Status BatchReboot(const core::Context& ctx, const std::string& clusterID,
                                     const std::vector<std::string>& nodes) = 0;
    virtual core::Status BatchUpgrade(const core::Context& ctx, const std::string& clusterID,
                                      const std::vector<std::string>& nodes,
                                      const std::string& image) = 0;
    virtual core::Result<std::string> ConfigDiff(const core::Context& ctx,
                                                 const std::string& clusterID,
                                                 const std::string& nodeA,
                                                 const std::string& nodeB) = 0;
    virtual core::Status EnterMaintenanceMode(const core::Context& ctx,
                                              const std::string& clusterID,
                                              const std::string& node) = 0;
    virtual core::Status ExitMaintenanceMode(const core::Context& ctx, const std::string& clusterID,
                                             const std::string& node) = 0;
    virtual core::Result<std::string> GetHealth(const core::Context& ctx,
                                                const std::string& clusterID) = 0;
    virtual core::Result<std::vector<std::string>> ListNodes(const core::Context& ctx,
                                                             const std::string& clusterID) = 0;
    virtual core::Result<std::string> NodeMetrics(const core::Context& ctx,
                                                  const std::string& clusterID,
                                                  const std::string& node) = 0;
    virtual core::Result<std::string> NodeRole(const core::Context& ctx,
                                               const std::string& clusterID,
                                               const std::string& node) = 0;
    virtual core::Result<std::string> NodeVersion(const core::Context& ctx,
                                                  const std::string& clusterID,
                                                  const std::string& node) = 0;
    virtual core::Result<std::string> ReadMachineConfig(const core::Context& ctx,
                                                        const std::string& clusterID,
                                                        const std::string& node) = 0;
    virtual core::Status RebootNode(const core::Context& ctx, const std::string& clusterID,
                                    const std::string& node) = 0;
    virtual core::Status ShutdownNode(const core::Context& ctx, const std::string& clusterID,
                                      const std::string& node) = 0;
    virtual core::Status UpgradeNode(const core::Context& ctx, const std::string& clusterID,
                                     const std::string& node, const std::string& image) = 0;
};

}  // namespace talos
