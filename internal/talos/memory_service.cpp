// MemoryService: in-memory Talos answers for cluster ids whose profile cannot be resolved.
#include "talos/memory_service.h"

#include <algorithm>
#include <mutex>

#include "base/textfmt.h"

namespace talos {

// Answers every node operation from two maps keyed by cluster id, one of node lists and one of
// health texts, and contacts no node. Seed fills the maps; until it has named a cluster, each
// operation on that id returns the error that checkLocked builds. An operation first takes m_mu,
// shared when it only reads and exclusive when it changes health, then calls checkLocked, and only
// after that uses the maps or its other arguments. State changes keep no record per node, so
// GetHealth shows just the latest one.
std::shared_ptr<MemoryService> NewMemoryService(UnresolvedCause cause) {
    return std::make_shared<MemoryService>(std::move(cause));
}

// The caller must already hold m_mu, shared or exclusive, because the lookup reads m_nodes and no
// lock is taken here. nullopt means the operation may go on. A null node skips the node test,
// which is how the cluster-wide operations call it.
std::optional<base::Error> MemoryService::checkLocked(const std::string& clusterID,
                                                      const std::string* node) const {
    auto it = m_nodes.find(clusterID);
    if (it == m_nodes.end()) {
        std::string text = "unknown cluster: " + clusterID;
        // Calling an empty std::function would throw, hence the test. For id "c1" and the cause
        // "no path" the text is "unknown cluster: c1: no path"; an empty cause adds nothing, not
        // even the colon. The callback runs with m_mu held, so it must not call back into this
        // service.
        if (m_cause) {
            if (std::string why = m_cause(clusterID); !why.empty()) text += ": " + why;
        }
        return base::Error(text);
    }
    // Names must match exactly, including case. A cluster seeded with an empty list passes the
    // cluster test but rejects every node.
    if (node != nullptr &&
        std::find(it->second.begin(), it->second.end(), *node) == it->second.end())
        return base::Error("node not found: " + *node);
    return std::nullopt;
}

void MemoryService::Seed(const std::string& clusterID, const std::vector<std::string>& nodes,
                         const std::string& health) {
    std::unique_lock lock(m_mu);
    // Seeding an id again replaces its list; the old nodes are not merged in.
    m_nodes[clusterID] = nodes;
    // An empty text keeps what the id already has, so reseeding after RebootNode leaves "degraded:
    // reboot pending" in place.
    if (!health.empty()) m_healths[clusterID] = health;
}

base::Result<std::vector<std::string>> MemoryService::ListNodes(const base::Context&,
                                                                const std::string& clusterID) {
    std::shared_lock lock(m_mu);
    if (auto err = checkLocked(clusterID, nullptr)) return *err;
    // at() cannot throw, since checkLocked found the id under the same lock. The list is copied
    // before the lock is released.
    return m_nodes.at(clusterID);
}

base::Status MemoryService::RebootNode(const base::Context&, const std::string& clusterID,
                                       const std::string& node) {
    std::unique_lock lock(m_mu);
    if (auto err = checkLocked(clusterID, &node)) return *err;
    // Rebooting one node of three marks the whole cluster. Time does not clear the text; it stays
    // until another change or a Seed with a health text replaces it.
    m_healths[clusterID] = "degraded: reboot pending";
    return base::ok();
}

base::Status MemoryService::ShutdownNode(const base::Context&, const std::string& clusterID,
                                         const std::string& node) {
    std::unique_lock lock(m_mu);
    if (auto err = checkLocked(clusterID, &node)) return *err;
    // The node stays in m_nodes, so ListNodes still returns it and later operations on it still
    // succeed.
    m_healths[clusterID] = "degraded: shutdown pending";
    return base::ok();
}

base::Status MemoryService::EnterMaintenanceMode(const base::Context&, const std::string& clusterID,
                                                 const std::string& node) {
    std::unique_lock lock(m_mu);
    if (auto err = checkLocked(clusterID, &node)) return *err;
    m_healths[clusterID] = "degraded: maintenance requested";
    return base::ok();
}

base::Status MemoryService::ExitMaintenanceMode(const base::Context&, const std::string& clusterID,
                                                const std::string& node) {
    std::unique_lock lock(m_mu);
    if (auto err = checkLocked(clusterID, &node)) return *err;
    // Replaces whatever text was there, so a pending reboot or upgrade is dropped too, even one
    // requested for another node.
    m_healths[clusterID] = "healthy";
    return base::ok();
}

base::Result<std::string> MemoryService::NodeVersion(const base::Context&,
                                                     const std::string& clusterID,
                                                     const std::string& node) {
    std::shared_lock lock(m_mu);
    if (auto err = checkLocked(clusterID, &node)) return *err;
    // The same text for each known node; UpgradeNode does not change it.
    return std::string("talos-mock v1.0.0");
}

base::Result<std::string> MemoryService::NodeRole(const base::Context&,
                                                  const std::string& clusterID,
                                                  const std::string& node) {
    std::shared_lock lock(m_mu);
    if (auto err = checkLocked(clusterID, &node)) return *err;
    const std::string lower = base::toLower(node);
    if (lower.find("cp") != std::string::npos || lower.find("control") != std::string::npos)
        return std::string("controlplane");
    return std::string("worker");
}

base::Status MemoryService::UpgradeNode(const base::Context&, const std::string& clusterID,
                                        const std::string& node, const std::string& image) {
    std::unique_lock lock(m_mu);
    if (auto err = checkLocked(clusterID, &node)) return *err;
    // Tested after the node, so an unknown node with an empty image reports the node. Failing here
    // leaves the health text as it was.
    if (image.empty()) return base::Error("upgrade image is required");
    m_healths[clusterID] = "degraded: upgrade pending";
    return base::ok();
}

base::Result<std::string> MemoryService::ReadMachineConfig(const base::Context&,
                                                           const std::string& clusterID,
                                                           const std::string& node) {
    std::shared_lock lock(m_mu);
    if (auto err = checkLocked(clusterID, &node)) return *err;
    // A fixed text, so a config given to ApplyMachineConfig is not read back here.
    return std::string(
        "machine:\n  type: worker\ncluster:\n  network:\n    cni:\n      name: none\n");
}

base::Status MemoryService::ApplyMachineConfig(const base::Context&, const std::string& clusterID,
                                               const std::string& node, const std::string& config,
                                               bool noReboot) {
    std::unique_lock lock(m_mu);
    if (auto err = checkLocked(clusterID, &node)) return *err;
    // Only emptiness is tested. The config is neither parsed nor stored, so its one effect is the
    // health text.
    if (config.empty()) return base::Error("empty machine config payload");
    m_healths[clusterID] = noReboot ? "degraded: config apply pending (no reboot)"
                                    : "degraded: config apply pending (reboot)";
    return base::ok();
}

base::Result<std::string> MemoryService::GetHealth(const base::Context&,
                                                   const std::string& clusterID) {
    std::shared_lock lock(m_mu);
    if (auto err = checkLocked(clusterID, nullptr)) return *err;
    // find is used because operator[] would insert a missing id, a write that the shared lock does
    // not permit.
    auto it = m_healths.find(clusterID);
    return it == m_healths.end() ? std::string("healthy") : it->second;
}

base::Result<std::string> MemoryService::NodeMetrics(const base::Context&,
                                                     const std::string& clusterID,
                                                     const std::string&) {
    std::shared_lock lock(m_mu);
    if (auto err = checkLocked(clusterID, nullptr)) return *err;
    return std::string(
        "Memory: total=8192 MiB, free=4096 MiB\nStats:\n  init: cpu_usage=10, memory_usage=64\n"
        "Disks:\n  /dev/sda: size=51200 MiB, model=MockDisk\n");
}

base::Result<std::string> MemoryService::ConfigDiff(const base::Context&,
                                                    const std::string& clusterID,
                                                    const std::string& nodeA,
                                                    const std::string& nodeB) {
    std::shared_lock lock(m_mu);
    if (auto err = checkLocked(clusterID, nullptr)) return *err;
    // Neither node is looked up; the names only fill the two header lines.
    return "--- " + nodeA + "\n+++ " + nodeB + "\n-machine:\n+machine:\n";
}

base::Status MemoryService::BatchReboot(const base::Context&, const std::string& clusterID,
                                        const std::vector<std::string>&) {
    std::unique_lock lock(m_mu);
    if (auto err = checkLocked(clusterID, nullptr)) return *err;
    // The node list is ignored, so even an empty one marks the cluster.
    m_healths[clusterID] = "degraded: batch reboot pending";
    return base::ok();
}

base::Status MemoryService::BatchUpgrade(const base::Context&, const std::string& clusterID,
                                         const std::vector<std::string>&,
                                         const std::string& image) {
    std::unique_lock lock(m_mu);
    if (auto err = checkLocked(clusterID, nullptr)) return *err;
    if (image.empty()) return base::Error("upgrade image is required");
    m_healths[clusterID] = "degraded: batch upgrade pending";
    return base::ok();
}

}  // namespace talos
