// The plugin registry: registration by unique id and listing.
#include "plugins/registry.h"

#include <mutex>

namespace plugins {

std::shared_ptr<Registry> NewRegistry() {
    return std::make_shared<Registry>();
}

core::Status Registry::Register(std::shared_ptr<Plugin> plugin) {
    if (!plugin) return core::Error("plugin is null");
    std::unique_lock lock(m_mu);
    std::string id = plugin->ID();
    if (id.empty()) return core::Error("plugin id is empty");
    if (m_plugins.count(id) != 0) return core::Error("plugin already registered: " + id);
    m_plugins.emplace(std::move(id), std::move(plugin));
    return core::ok();
}

std::vector<std::shared_ptr<Plugin>> Registry::List() const {
    std::shared_lock lock(m_mu);
    std::vector<std::shared_ptr<Plugin>> out;
    out.reserve(m_plugins.size());
    for (const auto& [id, plugin] : m_plugins) out.push_back(plugin);
    return out;
}

}  // namespace plugins
