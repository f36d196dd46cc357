// The four built-in plugins: cluster summary, namespace inventory, pod debug, node overview.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "plugins/registry.h"

namespace core {

class App;

// clusterSummaryPlugin reports the active profile, a namespace preview and the Talos health.
class clusterSummaryPlugin final : public plugins::ActionPlugin {
  public:
    explicit clusterSummaryPlugin(App& app) : m_app(&app) {}
    std::vector<plugins::Action> Actions() const override;
    std::vector<std::string> Capabilities() const override;
    std::string ID() const override { return "core.cluster-summary"; }
    std::string Name() const override { return "Cluster Summary"; }
    base::Result<std::string> Run(const base::Context& ctx, const std::string& actionID,
                                  const std::string& clusterID, const plugins::Args& args) override;

  private:
    App* m_app;
};

// namespaceInventoryPlugin lists the workload and service resources of one namespace.
class namespaceInventoryPlugin final : public plugins::ActionPlugin {
  public:
    explicit namespaceInventoryPlugin(App& app) : m_app(&app) {}
    std::vector<plugins::Action> Actions() const override;
    std::vector<std::string> Capabilities() const override;
    std::string ID() const override { return "core.namespace-inventory"; }
    std::string Name() const override { return "Namespace Inventory"; }
    base::Result<std::string> Run(const base::Context& ctx, const std::string& actionID,
                                  const std::string& clusterID, const plugins::Args& args) override;

  private:
    App* m_app;
};

// podDebugPlugin gathers a pod's YAML, events, recent logs and containers.
class podDebugPlugin final : public plugins::ActionPlugin {
  public:
    explicit podDebugPlugin(App& app) : m_app(&app) {}
    std::vector<plugins::Action> Actions() const override;
    std::vector<std::string> Capabilities() const override;
    std::string ID() const override { return "core.pod-debug"; }
    std::string Name() const override { return "Pod Debug"; }
    base::Result<std::string> Run(const base::Context& ctx, const std::string& actionID,
                                  const std::string& clusterID, const plugins::Args& args) override;

  private:
    App* m_app;
};

// nodeOverviewPlugin lists the cluster's nodes with hostname and status.
class nodeOverviewPlugin final : public plugins::ActionPlugin {
  public:
    explicit nodeOverviewPlugin(App& app) : m_app(&app) {}
    std::vector<plugins::Action> Actions() const override;
    std::vector<std::string> Capabilities() const override;
    std::string ID() const override { return "core.node-overview"; }
    std::string Name() const override { return "Node Overview"; }
    base::Result<std::string> Run(const base::Context& ctx, const std::string& actionID,
                                  const std::string& clusterID, const plugins::Args& args) override;

  private:
    App* m_app;
};

// NewBuiltinPlugins returns the four built-in plugins in registration order, each holding app
// (which must outlive them).
std::vector<std::shared_ptr<plugins::Plugin>> NewBuiltinPlugins(App& app);

}  // namespace core
