// What the calls of one user action share: each server's discovery, asked once.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/context.h"
#include "base/json.h"
#include "kubeclient/discovery.h"
#include "kubeclient/dynamic.h"
#include "kubeclient/rest.h"

namespace kube {

// SharedDiscovery is one server's discovery within an action. mu is held while it is asked,
// so the action's calls running at the same time wait for one answer instead of each asking.
struct SharedDiscovery {
    std::mutex mu;
    std::optional<kubeclient::DiscoveryResult> preferred;
    std::optional<kubeclient::DiscoveryResult> all;  // every version of every group
};

// ActionShare is what one action's calls share; it goes with the action's context.
class ActionShare final {
  public:
    // discoveryOf returns the entry of client's server (its address, kubeconfig, context and
    // impersonated user), made empty at the first call.
    std::shared_ptr<SharedDiscovery> discoveryOf(const kubeclient::Client& client);

    // object returns the object read at path of client's server earlier in the action, if any;
    // remember keeps one; forgetObjects drops them all (the action changed something).
    std::optional<base::json::object> object(const kubeclient::Client& client,
                                             const std::string& path);
    void remember(const kubeclient::Client& client, const std::string& path,
                  const base::json::object& obj);
    void forgetObjects();

  private:
    std::mutex m_mu;
    std::map<std::string, std::shared_ptr<SharedDiscovery>> m_servers;
    std::map<std::string, base::json::object> m_objects;
};

// ServerDiscovery is one call's hold on its server's discovery: the entry its action shares
// (held until the call lets go of it), or one of its own outside an action share. What the
// server did not answer is not kept: the next call asks again.
class ServerDiscovery final {
  public:
    // own, when set, stands in for the action's entry outside an action share, so that a
    // caller asking more than once (a kind mapper) keeps what it was told.
    ServerDiscovery(const base::Context& ctx, const kubeclient::Client& client,
                    std::shared_ptr<SharedDiscovery> own = nullptr);
    ServerDiscovery(const ServerDiscovery&) = delete;
    ServerDiscovery& operator=(const ServerDiscovery&) = delete;

    // preferred returns the preferred version's resources of every group (serverPreferred-
    // Resources), asked at the action's first call.
    const kubeclient::DiscoveryResult& preferred();
    // all returns every version of every group (serverGroupsAndResources); aggregated
    // discovery gave it with preferred.
    const kubeclient::DiscoveryResult& all();

  private:
    const base::Context& m_ctx;
    kubeclient::DiscoveryClient m_discovery;
    std::shared_ptr<SharedDiscovery> m_entry;
    std::unique_lock<std::mutex> m_lock;
    kubeclient::DiscoveryResult m_unanswered;
};

// withActionShare returns ctx carrying a new share, or ctx itself when it carries one: nothing
// is kept past the action that made it.
base::Context withActionShare(const base::Context& ctx);

// actionShare returns the share ctx carries, or nullptr.
std::shared_ptr<ActionShare> actionShare(const base::Context& ctx);

// getSharedObject is getDynamic that reads an object once per action: the detail lines of one
// click ask for the same object. A write of the action (forgetSharedObjects) drops what was read.
base::Result<base::json::object> getSharedObject(const base::Context& ctx,
                                                 const kubeclient::Client& client,
                                                 const kubeclient::GroupVersionResource& gvr,
                                                 const std::string& ns, const std::string& name);
// forgetSharedObjects drops the objects ctx's action read (after it changed the cluster).
void forgetSharedObjects(const base::Context& ctx);

}  // namespace kube
