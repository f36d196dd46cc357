// App: construction, profiles and the active cluster.
#include "core/app.h"

#include <mutex>

namespace core {

// Passes profile calls on to ClusterStore and keeps the active cluster id and the profiles'
// generations under one shared mutex. A save or delete that succeeds gives its id a new
// generation, so a caller can compare ClusterGeneration before and after to tell whether what it
// listed is still valid.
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
    auto st = ClusterStore->Upsert(ctx, profile);
    if (st) noteProfileSaved(profile.ID);
    return st;
}

base::Status App::DeleteCluster(const base::Context& ctx, const std::string& id) {
    auto st = ClusterStore->Delete(ctx, id);
    // A failed delete leaves the generation as it was.
    if (st) noteProfileSaved(id);
    return st;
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

std::uint64_t App::ClusterGeneration(const std::string& id) const {
    std::shared_lock lock(m_mu);
    auto it = m_savedAt.find(id);
    return it != m_savedAt.end() ? it->second : m_allSavedAt;
}

void App::noteProfileSaved(const std::string& id) {
    std::unique_lock lock(m_mu);
    m_savedAt[id] = ++m_profileSaves;
}

void App::noteAllProfilesSaved() {
    std::unique_lock lock(m_mu);
    // With its own entry gone, each id falls back to m_allSavedAt: after single saves 1 and 2, all
    // ids report 3.
    m_savedAt.clear();
    m_allSavedAt = ++m_profileSaves;
}

}  // namespace core
