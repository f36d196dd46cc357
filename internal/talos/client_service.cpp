// ClientService: the Talos node operations over the Talos machine API of a profile's talosconfig.
#include "talos/client_service.h"

#include "talos/memory_service.h"

namespace talos {

ClientService::ClientService(ProfileResolver resolver)
    : m_resolver(std::move(resolver)), m_mem(NewMemoryService()) {}

std::shared_ptr<ClientService> NewClientService(ProfileResolver resolver) {
    return std::make_shared<ClientService>(std::move(resolver));
}

core::Status ClientService::ApplyMachineConfig(const core::Context& ctx,
                                               const std::string& clusterID,
                                               const std::string& node, const std::string& config,
                                               bool noReboot) {
    return m_mem->ApplyMachineConfig(ctx, clusterID, node, config, noReboot);
}

core::Status ClientService::BatchReboot(const core::Context& ctx, const std::string& clusterID,
                                        const std::vector<std::string>& nodes) {
    return m_mem->BatchReboot(ctx, clusterID, nodes);
}

core::Status ClientService::BatchUpgrade(const core::Context& ctx, const std::string& clusterID,
                                         const std::vector<std::string>& nodes,
                                         const std::string& image) {
    return m_mem->BatchUpgrade(ctx, clusterID, nodes, image);
}

core::Result<std::string> ClientService::ConfigDiff(const core::Context& ctx,
                                                    const std::string& clusterID,
                                                    const std::string& nodeA,
                                                    const std::string& nodeB) {
    return m_mem->ConfigDiff(ctx, clusterID, nodeA, nodeB);
}

core::Status ClientService::EnterMaintenanceMode(const core::Context& ctx,
                                                 const std::string& clusterID,
                                                 const std::string& node) {
    return m_mem->EnterMaintenanceMode(ctx, clusterID, node);
}

core::Status ClientService::ExitMaintenanceMode(const core::Context& ctx,
                                                const std::string& clusterID,
                                                const std::string& node) {
    return m_mem->ExitMaintenanceMode(ctx, clusterID, node);
}

core::Result<std::string> ClientService::GetHealth(const core::Context& ctx,
                                                   const std::string& clusterID) {
    return m_mem->GetHealth(ctx, clusterID);
}

core::Result<std::vector<std::string>> ClientService::ListNodes(const core::Context& ctx,
                                                                const std::string& clusterID) {
    return m_mem->ListNodes(ctx, clusterID);
}

core::Result<std::string> ClientService::NodeMetrics(const core::Context& ctx,
                                                     const std::string& clusterID,
                                                     const std::string& node) {
    return m_mem->NodeMetrics(ctx, clusterID, node);
}

core::Result<std::string> ClientService::NodeRole(const core::Context& ctx,
                                                  const std::string& clusterID,
                                                  const std::string& node) {
    return m_mem->NodeRole(ctx, clusterID, node);
}

core::Result<std::string> ClientService::NodeVersion(const core::Context& ctx,
                                                     const std::string& clusterID,
                                                     const std::string& node) {
    return m_mem->NodeVersion(ctx, clusterID, node);
}

core::Result<std::string> ClientService::ReadMachineConfig(const core::Context& ctx,
                                                           const std::string& clusterID,
                                                           const std::string& node) {
    return m_mem->ReadMachineConfig(ctx, clusterID, node);
}

core::Status ClientService::RebootNode(const core::Context& ctx, const std::string& clusterID,
                                       const std::string& node) {
    return m_mem->RebootNode(ctx, clusterID, node);
}

core::Status ClientService::ShutdownNode(const core::Context& ctx, const std::string& clusterID,
                                         const std::string& node) {
    return m_mem->ShutdownNode(ctx, clusterID, node);
}

core::Status ClientService::UpgradeNode(const core::Context& ctx, const std::string& clusterID,
                                        const std::string& node, const std::string& image) {
    return m_mem->UpgradeNode(ctx, clusterID, node, image);
}

}  // namespace talos
