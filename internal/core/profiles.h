// Cluster profiles and the two store interfaces App holds.
#pragma once

#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace core {

// ClusterType is free text naming the kind of cluster; nothing depends on its value.
using ClusterType = std::string;

// ClusterProfile is one known cluster; JSON keys "id", "name", "type", "kubeConfig",
// "talosConfig", "talosContext", "apiEndpoint".
struct ClusterProfile {
    std::string ID;
    std::string Name;
    ClusterType Type;
    std::string KubeConfig;
    std::string TalosConfig;
    std::string TalosContext;
    std::string APIEndpoint;

    bool operator==(const ClusterProfile&) const = default;
};

// ClusterStore keeps the cluster profiles.
class ClusterStore {
  public:
    virtual ~ClusterStore() = default;
    virtual base::Status Delete(const base::Context& ctx, const std::string& id) = 0;
    virtual base::Result<std::vector<ClusterProfile>> List(const base::Context& ctx) = 0;
    virtual base::Status Upsert(const base::Context& ctx, const ClusterProfile& profile) = 0;
};

// CredentialProvider keeps secrets by key.
class CredentialProvider {
  public:
    virtual ~CredentialProvider() = default;
    virtual base::Status Delete(const base::Context& ctx, const std::string& key) = 0;
    virtual base::Result<std::string> Load(const base::Context& ctx, const std::string& key) = 0;
    virtual base::Status Store(const base::Context& ctx, const std::string& key,
                               const std::string& secret) = 0;
};

}  // namespace core
