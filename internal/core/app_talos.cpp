// App: the Talos operations over the Talos node service, with the control-plane guard.
#include <fmt/format.h>

#include "base/fileutil.h"
#include "base/pathutil.h"
#include "base/regular_file.h"
#include "base/textfmt.h"
#include "core/app.h"
#include "talos/service.h"

namespace core {

namespace {

// guardTalosNodeRole looks up the node's role and refuses a control-plane node unless
// allowControlPlane is set. A failed lookup fails the operation whatever the override says, with
// "read role of node <node>: <cause>".
// (Only ASCII letters fold to the letters of "controlplane", so an ASCII fold is exact here.)
base::Status guardTalosNodeRole(talos::TalosNodeService& svc, const base::Context& ctx,
                                const std::string& clusterID, const std::string& node,
                                bool allowControlPlane, const std::string& operation) {
    // Asks the node service on each call and keeps nothing, so the decision rests on the role
    // reported now and costs one lookup before the real operation.
    auto role = svc.NodeRole(ctx, clusterID, node);
    // Named as its own step: a node that did not answer was taken for an upgrade that failed.
    if (!role) return base::Error::wrap("read role of node " + node + ": ", role.error());
    // The override matters only for a control-plane node; other roles pass with or without it.
    // operation is used solely for the message: "upgrade" on node "n1" gives "refusing upgrade on
    // controlplane node n1 without explicit controlplane override".
    if (base::equalFold(*role, "controlplane") && !allowControlPlane)
        return base::Error(fmt::format(
            "refusing {} on controlplane node {} without explicit controlplane override", operation,
            node));
    return base::ok();
}

// applyConfig guards the node, then reads the configuration file and applies its bytes.
base::Status applyConfig(talos::TalosNodeService& svc, const base::Context& ctx,
                         const std::string& clusterID, const std::string& node,
                         const std::string& path, bool noReboot, bool allowControlPlane) {
    // Guarding first means that a refused node, or one whose role cannot be read, ends the call
    // before the file is opened and before anything is sent to be applied.
    if (auto st = guardTalosNodeRole(svc, ctx, clusterID, node, allowControlPlane,
                                     "machine config apply");
        !st)
        return st;
    // The path is expanded before it is opened, and the read is bounded by kConfigFileLimit. A
    // read error is returned as it is, without the kind of prefix the role lookup adds.
    auto config = base::readRegularFile(base::ExpandUserPath(path), base::kConfigFileLimit);
    if (!config) return config.error();
    return svc.ApplyMachineConfig(ctx, clusterID, node, *config, noReboot);
}

// The upgrade counterpart of applyConfig. UpgradeNode is reached only after the guard returned
// success, and image is forwarded without being checked here.
base::Status upgrade(talos::TalosNodeService& svc, const base::Context& ctx,
                     const std::string& clusterID, const std::string& node,
                     const std::string& image, bool allowControlPlane) {
    if (auto st = guardTalosNodeRole(svc, ctx, clusterID, node, allowControlPlane, "upgrade"); !st)
        return st;
    return svc.UpgradeNode(ctx, clusterID, node, image);
}

}  // namespace

// The trailing false makes the guard refuse a control-plane node. This method and its
// AllowControlPlane twin share applyConfig and differ in that one argument, so changes to the
// steps belong in the helper.
base::Status App::TalosApplyConfig(const base::Context& ctx, const std::string& node,
                                   const std::string& path, bool noReboot) {
    auto id = RequireActiveCluster();
    if (!id) return id.error();
    return applyConfig(*Talos, ctx, *id, node, path, noReboot, false);
}

// Passing true lifts only the refusal. The role is still looked up, and a node whose role cannot
// be read still fails the call.
base::Status App::TalosApplyConfigAllowControlPlane(const base::Context& ctx,
                                                    const std::string& node,
                                                    const std::string& path, bool noReboot) {
    auto id = RequireActiveCluster();
    if (!id) return id.error();
    return applyConfig(*Talos, ctx, *id, node, path, noReboot, true);
}

// Hands over the whole list in one call. The order in which nodes are rebooted, and whether a
// failure stops the rest, is therefore settled in the service, and one Status stands for the
// entire batch.
base::Status App::TalosBatchReboot(const base::Context& ctx,
                                   const std::vector<std::string>& nodes) {
    auto id = RequireActiveCluster();
    if (!id) return id.error();
    return Talos->BatchReboot(ctx, *id, nodes);
}

// One image applies to the whole list. As with the batch reboot, the caller gets a single Status
// and no result per node.
base::Status App::TalosBatchUpgrade(const base::Context& ctx, const std::vector<std::string>& nodes,
                                    const std::string& image) {
    auto id = RequireActiveCluster();
    if (!id) return id.error();
    return Talos->BatchUpgrade(ctx, *id, nodes, image);
}

// Both nodes are looked up in the same active cluster. nodeA and nodeB are passed in the order
// given, so swapping them may change which side a difference is shown on.
base::Result<std::string> App::TalosConfigDiff(const base::Context& ctx, const std::string& nodeA,
                                               const std::string& nodeB) {
    auto id = RequireActiveCluster();
    if (!id) return id.error();
    return Talos->ConfigDiff(ctx, *id, nodeA, nodeB);
}

// Takes no node, since the request is addressed to the active cluster as a whole.
base::Result<std::string> App::TalosHealth(const base::Context& ctx) {
    auto id = RequireActiveCluster();
    if (!id) return id.error();
    return Talos->GetHealth(ctx, *id);
}

// Off maps to ExitMaintenanceMode and On, below, to EnterMaintenanceMode. The signatures are
// identical, so the compiler would not notice if the two were mixed up.
base::Status App::TalosMaintenanceOff(const base::Context& ctx, const std::string& node) {
    auto id = RequireActiveCluster();
    if (!id) return id.error();
    return Talos->ExitMaintenanceMode(ctx, *id, node);
}

base::Status App::TalosMaintenanceOn(const base::Context& ctx, const std::string& node) {
    auto id = RequireActiveCluster();
    if (!id) return id.error();
    return Talos->EnterMaintenanceMode(ctx, *id, node);
}

base::Result<std::string> App::TalosNodeMetrics(const base::Context& ctx, const std::string& node) {
    auto id = RequireActiveCluster();
    if (!id) return id.error();
    return Talos->NodeMetrics(ctx, *id, node);
}

base::Result<std::string> App::TalosNodeVersion(const base::Context& ctx, const std::string& node) {
    auto id = RequireActiveCluster();
    if (!id) return id.error();
    return Talos->NodeVersion(ctx, *id, node);
}

base::Result<std::vector<std::string>> App::TalosNodes(const base::Context& ctx) {
    auto id = RequireActiveCluster();
    if (!id) return id.error();
    return Talos->ListNodes(ctx, *id);
}

base::Result<std::string> App::TalosReadConfig(const base::Context& ctx, const std::string& node) {
    auto id = RequireActiveCluster();
    if (!id) return id.error();
    return Talos->ReadMachineConfig(ctx, *id, node);
}

base::Status App::TalosReboot(const base::Context& ctx, const std::string& node) {
    auto id = RequireActiveCluster();
    if (!id) return id.error();
    return Talos->RebootNode(ctx, *id, node);
}

base::Status App::TalosShutdown(const base::Context& ctx, const std::string& node) {
    auto id = RequireActiveCluster();
    if (!id) return id.error();
    return Talos->ShutdownNode(ctx, *id, node);
}

// Refuses a control-plane node through the guard in upgrade. Callers that mean to upgrade one have
// to choose TalosUpgradeAllowControlPlane explicitly, which keeps the override visible at the call
// site.
base::Status App::TalosUpgrade(const base::Context& ctx, const std::string& node,
                               const std::string& image) {
    auto id = RequireActiveCluster();
    if (!id) return id.error();
    return upgrade(*Talos, ctx, *id, node, image, false);
}

// Differs from TalosUpgrade only in the final true. The role lookup still runs first, so an
// unreachable node is reported as a failed role read and not as a failed upgrade.
base::Status App::TalosUpgradeAllowControlPlane(const base::Context& ctx, const std::string& node,
                                                const std::string& image) {
    auto id = RequireActiveCluster();
    if (!id) return id.error();
    return upgrade(*Talos, ctx, *id, node, image, true);
}

}  // namespace core
