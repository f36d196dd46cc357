// App: listing the registered plugins and running a plugin's action.
#include "core/app.h"

namespace core {

std::vector<std::shared_ptr<plugins::Plugin>> App::ListPlugins() const {
    if (!Plugins) return {};
    return Plugins->List();
}

base::Result<std::string> App::RunPluginAction(const base::Context& ctx,
                                               const std::string& pluginID,
                                               const std::string& actionID,
                                               const plugins::Args& args) {
    if (!Plugins) return base::Error("plugin registry is not initialized");
    std::shared_ptr<plugins::Plugin> target;
    for (const auto& plugin : Plugins->List()) {
        if (plugin->ID() == pluginID) {
            target = plugin;
            break;
        }
    }
    if (!target) return base::Error("plugin not found: " + pluginID);
    auto actions = std::dynamic_pointer_cast<plugins::ActionPlugin>(target);
    if (!actions) return base::Error("plugin has no actions: " + pluginID);
    // No lock is held here, so the plugin may call back into App.
    return actions->Run(ctx, actionID, GetActiveCluster(), args);
}

}  // namespace core
