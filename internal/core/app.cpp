// App: construction, profiles and the active cluster.
#include "core/app.h"

#include <mutex>

namespace core {

App::App(Config cfg) : m_cfg(std::move(cfg)) {}
App::~App() = default;

base::Status App::Bootstrap(const base::Context& ctx) {
    auto profiles = ClusterStore->List(ctx);
    if (!profiles) return profiles.error();
    return base::ok();
}

base::Status App::Close() {
    return base::ok();
}

base::Result<std::vector<ClusterProfile>> App::ListClusters(const base::Context& ctx) {
    return ClusterStore->List(ctx);
}

base::Status App::UpsertCluster(const base::Context& ctx, const ClusterProfile& profile) {
    return ClusterStore->Upsert(ctx, profile);
}

base::Status App::DeleteCluster(const base::Context& ctx, const std::string& id) {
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

base::Result<std::string> App::RequireActiveCluster() const {
    std::string id = GetActiveCluster();
    if (id.empty()) return base::Error("no active cluster selected");
    return id;
}

}  // namespace core
