// ClientService: TalosNodeService over the Talos machine API of the nodes a profile's talosconfig
// names.
#pragma once

#include <memory>

#include "talos/service.h"

namespace talos {

class MemoryService;

// ClientService resolves the profile anew on every call; when it cannot, it passes the call
// unchanged to its in-memory service.
class ClientService final : public TalosNodeService {
  public:
    explicit ClientService(ProfileResolver resolver);

    core::Status ApplyMachineConfig(const core::Context& ctx, const std::string& clusterID,
                                    const std::string& node, const std::string& config,
                                    bool noReboot) override;
    core::Status BatchReboot(const core::Context& ctx, const std::string& clusterID,
                             const std::vector<std::string>& nodes) override;
    core::Status BatchUpgrade(const core::Context& ctx, const std::string& clusterID,
                              const std::vector<std::string>& nodes,
                              const std::string& image) override;
    core::Result<std::string> ConfigDiff(const core::Context& ctx, const std::string& clusterID,
                                         const std::string& nodeA,
                                         const std::string& nodeB) override;
    core::Status EnterMaintenanceMode(const core::Context& ctx, const std::string& clusterID,
                                      const std::string& node) override;
    core::Status ExitMaintenanceMode(const core::Context& ctx, const std::string& clusterID,
                                     const std::string& node) override;
    core::Result<std::string> GetHealth(const core::Context& ctx,
                                        const std::string& clusterID) override;
    core::Result<std::vector<std::string>> ListNodes(const core::Context& ctx,
                                                     const std::string& clusterID) override;
    core::Result<std::string> NodeMetrics(const core::Context& ctx, const std::string& clusterID,
                                          const std::string& node) override;
    core::Result<std::string> NodeRole(const core::Context& ctx, const std::string& clusterID,
                                       const std::string& node) override;
    core::Result<std::string> NodeVersion(const core::Context& ctx, const std::string& clusterID,
                                          const std::string& node) override;
    core::Result<std::string> ReadMachineConfig(const core::Context& ctx,
                                                const std::string& clusterID,
                                                const std::string& node) override;
    core::Status RebootNode(const core::Context& ctx, const std::string& clusterID,
                            const std::string& node) override;
    core::Status ShutdownNode(const core::Context& ctx, const std::string& clusterID,
                              const std::string& node) override;
    core::Status UpgradeNode(const core::Context& ctx, const std::string& clusterID,
                             const std::string& node, const std::string& image) override;

  private:
    ProfileResolver m_resolver;
    std::shared_ptr<MemoryService> m_mem;
};

// NewClientService returns a service over the resolver with its own empty in-memory service.
std::shared_ptr<ClientService> NewClientService(ProfileResolver resolver);

}  // namespace talos
