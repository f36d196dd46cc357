// App: the one facade through which the desktop shell and every view reach the system.
#pragma once

#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/context.h"
#include "core/error.h"
#include "core/profiles.h"

namespace kube {
class KubeResourceService;
}
namespace talos {
class TalosNodeService;
}
namespace plugins {
class Registry;
}

namespace core {

class AuditStore;

// App owns the stores, the services and the plugin registry for the whole run. Its lock
// guards only the active cluster id and is never held while a store, service or plugin runs.
class App final {
public:
    // App builds nothing: NewApp wires the real parts, tests set the members they need.
    explicit App(Config cfg);
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    const Config& config() const { return m_cfg; }

    std::shared_ptr<core::ClusterStore> ClusterStore;
    std::shared_ptr<CredentialProvider> Credentials;
    std::shared_ptr<kube::KubeResourceService> Kube;
    std::shared_ptr<talos::TalosNodeService> Talos;
    std::shared_ptr<plugins::Registry> Plugins;  // may be absent
    std::shared_ptr<AuditStore> Audit;           // may be absent

    // ---- Profiles and the active cluster (app.cpp) ----

    // Bootstrap lists the cluster store once and returns only its error.
    Status Bootstrap(const Context& ctx);
    // Close releases nothing and always succeeds.
    Status Close();
    Result<std::vector<ClusterProfile>> ListClusters(const Context& ctx);
    Status UpsertCluster(const Context& ctx, const ClusterProfile& profile);
    Status DeleteCluster(const Context& ctx, const std::string& id);
    void SetActiveCluster(const std::string& id);
    std::string GetActiveCluster() const;
    // RequireActiveCluster fails with "no active cluster selected" when none is set.
    Result<std::string> RequireActiveCluster() const;

    // ---- Kubernetes operations (app_kube.cpp) ----

    // ---- Talos operations (app_talos.cpp) ----

    // ---- Audit queries and presets (app_audit.cpp) ----

    // ---- Configuration export and import (app_config.cpp) ----

    // ---- Plugins (app_plugins.cpp) ----

private:
    Config m_cfg;
    mutable std::shared_mutex m_mu;
    std::string m_activeClusterID;
};

// NewApp creates the configuration directory (0700) and builds App with its stores, services
// and built-in plugins. Fails with "create config dir: " or "register built-in plugins: ".
Result<std::shared_ptr<App>> NewApp(const Config& cfg);

}  // namespace core
