// The share of one action's calls, carried by the action's context.
#include "kube/action_share.h"

#include <algorithm>

namespace kube {

namespace {

// The key the share goes under in a context.
const char kShareKey = 0;

// serverKey names a server as one kubeconfig context and user reaches it.
std::string serverKey(const kubeclient::Client& client) {
    // The impersonated user belongs in the key because a server can answer two users differently;
    // the line breaks keep neighbouring parts from running together.
    const auto& cfg = client.config();
    return cfg.host + '\n' + cfg.kubeconfigPath + '\n' + cfg.contextName + '\n' +
           cfg.impersonateUser;
}

}  // namespace

// m_mu covers only the map lookup. The caller then waits on the entry's own mutex, so slow
// discovery of one server does not hold up the others.
std::shared_ptr<SharedDiscovery> ActionShare::discoveryOf(const kubeclient::Client& client) {
    const std::string key = serverKey(client);
    std::lock_guard lock(m_mu);
    // operator[] adds a null pointer for a new key, which the next line replaces with an empty
    // entry.
    auto& entry = m_servers[key];
    if (!entry) entry = std::make_shared<SharedDiscovery>();
    return entry;
}

std::optional<base::json::object> ActionShare::object(const kubeclient::Client& client,
                                                      const std::string& path) {
    const std::string key = serverKey(client) + '\n' + path;
    std::lock_guard lock(m_mu);
    auto it = m_objects.find(key);
    if (it == m_objects.end()) return std::nullopt;
    // The object is copied out under the lock, so the caller's copy survives a later
    // forgetObjects.
    return it->second;
}

void ActionShare::remember(const kubeclient::Client& client, const std::string& path,
                           const base::json::object& obj) {
    const std::string key = serverKey(client) + '\n' + path;
    std::lock_guard lock(m_mu);
    m_objects.insert_or_assign(key, obj);
}

void ActionShare::forgetObjects() {
    std::lock_guard lock(m_mu);
    m_objects.clear();
}

base::Result<base::json::object> getSharedObject(const base::Context& ctx,
                                                 const kubeclient::Client& client,
                                                 const kubeclient::GroupVersionResource& gvr,
                                                 const std::string& ns, const std::string& name) {
    auto share = actionShare(ctx);
    auto path = kubeclient::resourcePath(gvr, ns, name);
    // Without a share, a path and a name there is no key for a single object, so the read bypasses
    // the share.
    if (!share || !path || name.empty()) return kubeclient::getDynamic(client, ctx, gvr, ns, name);
    if (auto known = share->object(client, *path)) return std::move(*known);
    // No lock is held during the request: two calls at the same time may both read the object, and
    // the later remember replaces the earlier one.
    auto obj = kubeclient::getDynamic(client, ctx, gvr, ns, name);
    // Failures are not remembered, so the next call asks the server again.
    if (obj) share->remember(client, *path, *obj);
    return obj;
}

void forgetSharedObjects(const base::Context& ctx) {
    if (auto share = actionShare(ctx)) share->forgetObjects();
}

ServerDiscovery::ServerDiscovery(const base::Context& ctx, const kubeclient::Client& client,
                                 std::shared_ptr<SharedDiscovery> own)
    : m_ctx(ctx), m_discovery(client) {
    // The action's share comes first; own counts only when the context carries none.
    if (auto share = actionShare(ctx))
        m_entry = share->discoveryOf(client);
    else
        m_entry = own ? std::move(own) : std::make_shared<SharedDiscovery>();
    // The lock lasts as long as this object. The mutex is not recursive, so a thread must not make
    // a second ServerDiscovery on the same entry while the first one lives.
    m_lock = std::unique_lock(m_entry->mu);
}

const kubeclient::DiscoveryResult& ServerDiscovery::preferred() {
    if (m_entry->preferred) return *m_entry->preferred;
    std::optional<kubeclient::DiscoveryResult> every;
    auto found = m_discovery.serverPreferredResources(m_ctx, every);
    // An incomplete answer goes into this object, not the shared entry, so the returned reference
    // is good only until the next unanswered result or the end of this object.
    if (found.unanswered) return m_unanswered = std::move(found);
    if (every) m_entry->all = std::move(every);
    // Where every group serves one version, the preferred versions are all there is.
    const bool oneVersionEach =
        std::all_of(found.groups.begin(), found.groups.end(),
                    [](const kubeclient::APIGroup& g) { return g.versions.size() <= 1; });
    // found is copied here because the next line moves it away.
    if (!m_entry->all && oneVersionEach) m_entry->all = found;
    return *(m_entry->preferred = std::move(found));
}

const kubeclient::DiscoveryResult& ServerDiscovery::all() {
    if (m_entry->all) return *m_entry->all;
    auto found = m_discovery.serverGroupsAndResources(m_ctx);
    // As in preferred, only a full answer reaches the shared entry.
    if (found.unanswered) return m_unanswered = std::move(found);
    return *(m_entry->all = std::move(found));
}

base::Context withActionShare(const base::Context& ctx) {
    // A nested call keeps the outer share, so the objects and discovery already read stay in use.
    if (actionShare(ctx)) return ctx;
    return base::withValue(ctx, &kShareKey, std::make_shared<ActionShare>());
}

std::shared_ptr<ActionShare> actionShare(const base::Context& ctx) {
    // The key is the address of kShareKey, not its value; the cast relies on withActionShare
    // storing an ActionShare under it.
    return std::static_pointer_cast<ActionShare>(ctx.value(&kShareKey));
}

}  // namespace kube
