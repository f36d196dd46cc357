// App: construction, profiles and the active cluster.
#include "core/app.h"

#include <mutex>

namespace core {

App::App(Config cfg) : m_cfg(std::move(cfg)) {}
App::~App() = default;

Status App::Bootstrap(const Context& ctx) {
    auto profiles = ClusterStore->List(ctx);
    if (!profiles) return profiles.error();
    return ok();
}

Status App::Close() {
    return ok();
}

Result<std::vector<ClusterProfile>> App::ListClusters(const Context& ctx) {
    return ClusterStore->List(ctx);
}

Status App::UpsertCluster(const Context& ctx, const ClusterProfile& profile) {
    return ClusterStore->Upsert(ctx, profile);
}

Status App::DeleteCluster(const Context& ctx, const std::string& id) {
    return ClusterStore->Delete(ctx, id);
}

void App::SetActiveCluster(const std::string& id) {
    std::unique_lock lock(m_mu);
    m_activeClusterID = id;
}

std::string App::GetActiveCluster() const {
    std::shared_lock lock(m_mu);
    return m_activeClusterID;
}

Result<std::string> App::RequireActiveCluster() const {
    std::string id = GetActiveCluster();
    if (id.empty()) return Error("no active cluster selected");
    return id;
}

}  // namespace core
