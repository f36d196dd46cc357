// MemoryService: an in-memory TalosNodeService over seeded node lists and health texts.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "talos/service.h"

namespace talos {

// UnresolvedCause returns why the profile of a cluster id could not be resolved, or "" when
// there is nothing to add (no profile has the id).
using UnresolvedCause = std::function<std::string(const std::string& clusterID)>;

// MemoryService knows a cluster only once Seed named it; every other id gets
// "unknown cluster: %s", followed by ": <cause>" when its UnresolvedCause gives one. Health is
// one text per cluster, overwritten by each state change.
class MemoryService final : public TalosNodeService {
  public:
    explicit MemoryService(UnresolvedCause cause = {}) : m_cause(std::move(cause)) {}

    base::Status ApplyMachineConfig(const base::Context& ctx, const std::string& clusterID,
                                    const std::string& node, const std::string& config,
                                    bool noReboot) override;
    base::Status BatchReboot(const base::Context& ctx, const std::string& clusterID,
                             const std::vector<std::string>& nodes) override;
    base::Status BatchUpgrade(const base::Context& ctx, const std::string& clusterID,
                              const std::vector<std::string>& nodes,
                              const std::string& image) override;
    base::Result<std::string> ConfigDiff(const base::Context& ctx, const std::string& clusterID,
                                         const std::string& nodeA,
                                         const std::string& nodeB) override;
    base::Status EnterMaintenanceMode(const base::Context& ctx, const std::string& clusterID,
                                      const std::string& node) override;
    base::Status ExitMaintenanceMode(const base::Context& ctx, const std::string& clusterID,
                                     const std::string& node) override;
    base::Result<std::string> GetHealth(const base::Context& ctx,
                                        const std::string& clusterID) override;
    base::Result<std::vector<std::string>> ListNodes(const base::Context& ctx,
                                                     const std::string& clusterID) override;
    base::Result<std::string> NodeMetrics(const base::Context& ctx, const std::string& clusterID,
                                          const std::string& node) override;
    base::Result<std::string> NodeRole(const base::Context& ctx, const std::string& clusterID,
                                       const std::string& node) override;
    base::Result<std::string> NodeVersion(const base::Context& ctx, const std::string& clusterID,
                                          const std::string& node) override;
    base::Result<std::string> ReadMachineConfig(const base::Context& ctx,
                                                const std::string& clusterID,
                                                const std::string& node) override;
    base::Status RebootNode(const base::Context& ctx, const std::string& clusterID,
                            const std::string& node) override;
    base::Status ShutdownNode(const base::Context& ctx, const std::string& clusterID,
                              const std::string& node) override;
    base::Status UpgradeNode(const base::Context& ctx, const std::string& clusterID,
                             const std::string& node, const std::string& image) override;

    // Seed stores a copy of the cluster's node list, and the health text when it is not empty.
    void Seed(const std::string& clusterID, const std::vector<std::string>& nodes,
              const std::string& health);

  private:
    // checkLocked tests the cluster, then (when given) that the node is one of its nodes.
    std::optional<base::Error> checkLocked(const std::string& clusterID,
                                           const std::string* node) const;

    const UnresolvedCause m_cause;
    mutable std::shared_mutex m_mu;
    std::map<std::string, std::vector<std::string>> m_nodes;
    std::map<std::string, std::string> m_healths;
};

// NewMemoryService returns an empty in-memory service.
std::shared_ptr<MemoryService> NewMemoryService(UnresolvedCause cause = {});

}  // namespace talos
