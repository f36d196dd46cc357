// The plugin registry: registration by unique id and listing.
#include "plugins/registry.h"

#include <mutex>

namespace plugins {

// Keeps plugins in a map under the id each reports; Register takes the lock exclusively, while
// calls to List can share it.
std::shared_ptr<Registry> NewRegistry() {
    return std::make_shared<Registry>();
}

base::Status Registry::Register(std::shared_ptr<Plugin> plugin) {
    if (!plugin) return base::Error("plugin is null");
    std::unique_lock lock(m_mu);
    std::string id = plugin->ID();
    if (id.empty()) return base::Error("plugin id is empty");
    if (m_plugins.count(id) != 0) return base::Error("plugin already registered: " + id);
    // Reached only after every check passed, so a refused plugin leaves the map untouched.
    m_plugins.emplace(std::move(id), std::move(plugin));
    return base::ok();
}

std::vector<std::shared_ptr<Plugin>> Registry::List() const {
    std::shared_lock lock(m_mu);
    std::vector<std::shared_ptr<Plugin>> out;
    out.reserve(m_plugins.size());
    // Copies the pointers, so callers share ownership and need no lock afterwards.
    for (const auto& [id, plugin] : m_plugins) out.push_back(plugin);
    return out;
}

}  // namespace plugins
