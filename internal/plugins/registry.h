// Plugins and the registry that holds them by id for the whole run.
#pragma once

#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace plugins {

// Args maps an action's argument names to values; a missing name reads as the empty text.
using Args = std::map<std::string, std::string>;

// Action describes one action of a plugin; RequiresActiveCluster is for display only.
struct Action {
    std::string ID;
    std::string Name;
    std::string Description;
    bool RequiresActiveCluster = false;

    bool operator==(const Action&) const = default;
};

// Plugin names itself and lists free-text capability words.
class Plugin {
  public:
    virtual ~Plugin() = default;
    virtual std::vector<std::string> Capabilities() const = 0;
    virtual std::string ID() const = 0;
    virtual std::string Name() const = 0;
};

// ActionPlugin is a Plugin that can run actions against a cluster and report in plain text.
class ActionPlugin : public Plugin {
  public:
    virtual std::vector<Action> Actions() const = 0;
    // Run runs one action; the cluster id may be empty.
    virtual base::Result<std::string> Run(const base::Context& ctx, const std::string& actionID,
                                          const std::string& clusterID, const Args& args) = 0;
};

// Registry holds plugins by id.
class Registry final {
  public:
    Registry() = default;

    // Register stores the plugin under its id. Fails with "plugin id is empty" or
    // "plugin already registered: %s"; a failed registration changes nothing.
    base::Status Register(std::shared_ptr<Plugin> plugin);

    // List returns every registered plugin, in no fixed order.
    std::vector<std::shared_ptr<Plugin>> List() const;

  private:
    mutable std::shared_mutex m_mu;
    std::map<std::string, std::shared_ptr<Plugin>> m_plugins;
};

// NewRegistry returns an empty registry.
std::shared_ptr<Registry> NewRegistry();

}  // namespace plugins
