// App: the Talos operations over the Talos node service, with the control-plane guard.
#include <fmt/format.h>

#include "core/app.h"
#include "core/fileutil.h"
#include "core/pathutil.h"
#include "core/textfmt.h"
#include "talos/service.h"

namespace core {

namespace {

// guardTalosNodeRole looks up the node's role and refuses a control-plane node unless
// allowControlPlane is set. A failed lookup fails the operation whatever the override says.
// (Only ASCII letters fold to the letters of "controlplane", so an ASCII fold is exact here.)
Status guardTalosNodeRole(talos::TalosNodeService& svc, const Context& ctx,
                          const std::string& clusterID, const std::string& node,
                          bool allowControlPlane, const std::string& operation) {
    auto role = svc.NodeRole(ctx, clusterID, node);
    if (!role) return role.error();
    if (equalFold(*role, "controlplane") && !allowControlPlane)
        return Error(fmt::format(
            "refusing {} on controlplane node {} without explicit controlplane override", operation,
            node));
    return ok();
}

// applyConfig guards the node, then reads the configuration file and applies its bytes.
Status applyConfig(talos::TalosNodeService& svc, const Context& ctx, const std::string& clusterID,
                   const std::string& node, const std::string& path, bool noReboot,
                   bool allowControlPlane) {
    if (auto st = guardTalosNodeRole(svc, ctx, clusterID, node, allowControlPlane,
                                     "machine config apply");
        !st)
        return st;
    auto config = readFile(ExpandUserPath(path));
    if (!config) return config.error();
    return svc.ApplyMachineConfig(ctx, clusterID, node, *config, noReboot);
}

Status upgrade(talos::TalosNodeService& svc, const Context& ctx, const std::string& clusterID,
               const std::string& node, const std::string& image, bool allowControlPlane) {
    if (auto st = guardTalosNodeRole(svc, ctx, clusterID, node, allowControlPlane, "upgrade"); !st)
        return st;
    return svc.UpgradeNode(ctx, clusterID, node, image);
}

}  // namespace

Status App::TalosApplyConfig(const Context& ctx, const std::string& node, const std::string& path,
                             bool noReboot) {
    auto id = RequireActiveCluster();
    if (!id) return id.error();
    return applyConfig(*Talos, ctx, *id, node, path, noReboot, false);
}

Status App::TalosApplyConfigAllowControlPlane(const Context& ctx, const std::string& node,
                                              const std::string& path, bool noReboot) {
    auto id = RequireActiveCluster();
    if (!id) return id.error();
    return applyConfig(*Talos, ctx, *id, node, path, noReboot, true);
}

Status App::TalosBatchReboot(const Context& ctx, const std::vector<std::string>& nodes) {
    auto id = RequireActiveCluster();
    if (!id) return id.error();
    return Talos->BatchReboot(ctx, *id, nodes);
}

Status App::TalosBatchUpgrade(const Context& ctx, const std::vector<std::string>& nodes,
                              const std::string& image) {
    auto id = RequireActiveCluster();
    if (!id) return id.error();
    return Talos->BatchUpgrade(ctx, *id, nodes, image);
}

Result<std::string> App::TalosConfigDiff(const Context& ctx, const std::string& nodeA,
                                         const std::string& nodeB) {
    auto id = RequireActiveCluster();
    if (!id) return id.error();
    return Talos->ConfigDiff(ctx, *id, nodeA, nodeB);
}

Result<std::string> App::TalosHealth(const Context& ctx) {
    auto id = RequireActiveCluster();
    if (!id) return id.error();
    return Talos->GetHealth(ctx, *id);
}

Status App::TalosMaintenanceOff(const Context& ctx, const std::string& node) {
    auto id = RequireActiveCluster();
    if (!id) return id.error();
    return Talos->ExitMaintenanceMode(ctx, *id, node);
}

Status App::TalosMaintenanceOn(const Context& ctx, const std::string& node) {
    auto id = RequireActiveCluster();
    if (!id) return id.error();
    return Talos->EnterMaintenanceMode(ctx, *id, node);
}

Result<std::string> App::TalosNodeMetrics(const Context& ctx, const std::string& node) {
    auto id = RequireActiveCluster();
    if (!id) return id.error();
    return Talos->NodeMetrics(ctx, *id, node);
}

Result<std::string> App::TalosNodeVersion(const Context& ctx, const std::string& node) {
    auto id = RequireActiveCluster();
    if (!id) return id.error();
    return Talos->NodeVersion(ctx, *id, node);
}

Result<std::vector<std::string>> App::TalosNodes(const Context& ctx) {
    auto id = RequireActiveCluster();
    if (!id) return id.error();
    return Talos->ListNodes(ctx, *id);
}

Result<std::string> App::TalosReadConfig(const Context& ctx, const std::string& node) {
    auto id = RequireActiveCluster();
    if (!id) return id.error();
    return Talos->ReadMachineConfig(ctx, *id, node);
}

Status App::TalosReboot(const Context& ctx, const std::string& node) {
    auto id = RequireActiveCluster();
    if (!id) return id.error();
    return Talos->RebootNode(ctx, *id, node);
}

Status App::TalosShutdown(const Context& ctx, const std::string& node) {
    auto id = RequireActiveCluster();
    if (!id) return id.error();
    return Talos->ShutdownNode(ctx, *id, node);
}

Status App::TalosUpgrade(const Context& ctx, const std::string& node, const std::string& image) {
    auto id = RequireActiveCluster();
    if (!id) return id.error();
    return upgrade(*Talos, ctx, *id, node, image, false);
}

Status App::TalosUpgradeAllowControlPlane(const Context& ctx, const std::string& node,
                                          const std::string& image) {
    auto id = RequireActiveCluster();
    if (!id) return id.error();
    return upgrade(*Talos, ctx, *id, node, image, true);
}

}  // namespace core
