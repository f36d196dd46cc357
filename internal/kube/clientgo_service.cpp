// ClientGoService: construction and the helpers all its operations share.
#include "kube/clientgo_service.h"

#include "base/pathutil.h"
#include "base/textfmt.h"
#include "base/yaml.h"
#include "kube/action_share.h"
#include "kube/clientgo_internal.h"
#include "kube/memory_service.h"

namespace kube {

namespace json = base::json;

namespace {

// unresolvedCause says why the profile of clusterID does not resolve: the resolver's error, or
// the profile's name and what failed with its kubeconfig. The in-memory answer carries it, so
// the user learns the kubeconfig is the problem.
std::string unresolvedCause(const ProfileResolver& resolver, const std::string& clusterID) {
    // The callback that leads here hands over only a cluster ID, so there is no caller's context
    // to use; the resolver runs without a deadline or a way to cancel it.
    const auto ctx = base::Context::background();
    auto profiles = resolver(ctx);
    if (!profiles) return profiles.error().text();
    for (const auto& p : *profiles) {
        if (p.ID != clusterID) continue;
        // restConfig runs the resolver a second time. If the profile resolves by now, there is
        // nothing to explain and the cause is empty.
        auto conn = restConfig(resolver, ctx, clusterID);
        return conn ? "" : "profile " + base::quote(p.Name) + ": " + conn.error().text();
    }
    // An ID that no profile carries gives an empty cause, since no kubeconfig can be blamed for
    // it.
    return "";
}

}  // namespace

// The in-memory service gets a callback that owns its own copy of the resolver instead of pointing
// back to this object, so it does not depend on this object's lifetime. The callback looks the
// cause up each time it is called, so a kubeconfig repaired in the meantime is noticed.
ClientGoService::ClientGoService(ProfileResolver resolver)
    : m_resolver(std::move(resolver)),
      m_mem(NewMemoryService([r = m_resolver](const std::string& clusterID) {
          return unresolvedCause(r, clusterID);
      })) {}

ClientGoService::~ClientGoService() = default;

std::shared_ptr<ClientGoService> NewClientGoService(ProfileResolver resolver) {
    return std::make_shared<ClientGoService>(std::move(resolver));
}

namespace {

// Built once at program start by a lambda that is called on the spot. Keys are plural names only,
// so a short or singular form such as "deploy" resolves through discovery but never through this
// table. Each entry fixes one group, version and scope.
const std::map<std::string, FallbackResource> kFallback = [] {
    std::map<std::string, FallbackResource> m;
    // The name serves as both the key and the resource in the request path. emplace keeps the
    // first entry, so a second add of the same name would change nothing.
    auto add = [&](const char* name, const char* group, const char* version, bool namespaced) {
        m.emplace(name, FallbackResource{{group, version, name}, namespaced});
    };
    add("pods", "", "v1", true);
    add("services", "", "v1", true);
    add("configmaps", "", "v1", true);
    add("secrets", "", "v1", true);
    add("persistentvolumeclaims", "", "v1", true);
    add("persistentvolumes", "", "v1", false);
    add("namespaces", "", "v1", false);
    add("nodes", "", "v1", false);
    add("events", "", "v1", true);
    add("serviceaccounts", "", "v1", true);
    add("endpoints", "", "v1", true);
    add("deployments", "apps", "v1", true);
    add("statefulsets", "apps", "v1", true);
    add("daemonsets", "apps", "v1", true);
    add("replicasets", "apps", "v1", true);
    add("jobs", "batch", "v1", true);
    add("cronjobs", "batch", "v1", true);
    add("ingresses", "networking.k8s.io", "v1", true);
    add("networkpolicies", "networking.k8s.io", "v1", true);
    add("roles", "rbac.authorization.k8s.io", "v1", true);
    add("rolebindings", "rbac.authorization.k8s.io", "v1", true);
    add("clusterroles", "rbac.authorization.k8s.io", "v1", false);
    add("clusterrolebindings", "rbac.authorization.k8s.io", "v1", false);
    add("certificates", "cert-manager.io", "v1", true);
    add("issuers", "cert-manager.io", "v1", true);
    add("clusterissuers", "cert-manager.io", "v1", false);
    add("certificaterequests", "cert-manager.io", "v1", true);
    add("ciliumnetworkpolicies", "cilium.io", "v2", true);
    add("ciliumendpoints", "cilium.io", "v2", true);
    add("ciliumidentities", "cilium.io", "v2", false);
    add("ciliumclusterwidenetworkpolicies", "cilium.io", "v2", false);
    return m;
}();

}  // namespace

// The reference stays valid for the whole run, but the table is filled during static
// initialisation, so initialisers of globals in other source files must not call this.
const std::map<std::string, FallbackResource>& fallbackResources() {
    return kFallback;
}

std::string expandUserPath(const std::string& path) {
    return base::ExpandUserPath(path);
}

// Turns a cluster ID into a loaded kubeconfig and its profile, reading both afresh on each call.
// The first profile with the ID wins. An error here is what makes the service's operations turn to
// the in-memory service, so a new failure added here also changes where calls are answered.
base::Result<ClusterConnection> restConfig(const ProfileResolver& resolver,
                                           const base::Context& ctx, const std::string& clusterID) {
    auto profiles = resolver(ctx);
    if (!profiles) return profiles.error();
    const ClusterProfile* found = nullptr;
    for (const auto& p : *profiles) {
        if (p.ID == clusterID) {
            found = &p;
            break;
        }
    }
    if (found == nullptr) return base::Error("cluster not found: " + clusterID);
    // Checked before loading so that the error names the profile, which the loader is not told
    // about.
    if (found->KubeConfig.empty())
        return base::Error("cluster " + found->Name + " missing kubeconfig path");
    auto cfg = kubeclient::loadKubeconfig(expandUserPath(found->KubeConfig));
    if (!cfg) return cfg.error();
    // found points into the local profile list, which is gone after the return, so the profile is
    // copied into the result.
    return ClusterConnection{std::move(cfg).value(), *found};
}

base::Result<kubeclient::Client> newClient(const kubeclient::RestConfig& cfg) {
    return kubeclient::Client::create(cfg);
}

// Looks a name up by plural, singular or short name, matched exactly and with case. Lists are
// searched in the order given and the first hit wins, so the caller's order decides between groups
// that share a name. The result carries the plural: "deploy" found among the short names of
// "deployments" returns "deployments", ready for a request path.
std::optional<ResolvedResource> findGVR(const std::vector<kubeclient::APIResourceList>& lists,
                                        const std::string& name) {
    // Without this, an empty name would match the first resource whose singularName is empty.
    if (name.empty()) return std::nullopt;
    for (const auto& list : lists) {
        auto gv = kubeclient::parseGroupVersion(list.groupVersion);
        if (!gv) continue;
        for (const auto& r : list.resources) {
            if (r.name.find('/') != std::string::npos) continue;  // a subresource
            bool match = r.name == name || r.singularName == name;
            for (size_t i = 0; !match && i < r.shortNames.size(); ++i)
                match = r.shortNames[i] == name;
            if (match) return ResolvedResource{gv->first, gv->second, r.name, r.namespaced};
        }
    }
    return std::nullopt;
}

// Finds plural names in the built-in table without asking the server. A miss is a NotFound error
// with the same text as resolveGVR's own refusal, so callers see one message for an unknown
// resource.
base::Result<ResolvedResource> fallbackGVR(const std::string& name) {
    auto it = kFallback.find(name);
    if (it == kFallback.end())
        return base::Error("resource not found: " + name, base::ErrorKind::NotFound);
    const auto& e = it->second;
    return ResolvedResource{e.gvr.group, e.gvr.version, e.gvr.resource, e.namespaced};
}

// Resolves a user's resource name in three steps: the preferred versions, then every version, then
// the built-in table. The order matters: a resource served as both v1 and v1beta1 resolves to the
// preferred one, while one served only in another version is still found in the second step.
base::Result<ResolvedResource> resolveGVR(const base::Context& ctx,
                                          const kubeclient::Client& client,
                                          const std::string& name) {
    // "pods/exec" names a subresource, which would change the request path.
    if (name.find('/') != std::string::npos)
        return base::Error("resource not found: " + name, base::ErrorKind::NotFound);
    // The calls of one action ask the server once.
    ServerDiscovery discovery(ctx, client);
    const auto& preferred = discovery.preferred();
    // A server that gave no answer would give none to the request either: the call ends
    // with the transport's error instead of waiting once more. The built-in table stands in
    // only for a server that answered.
    if (preferred.unanswered) return *preferred.error;
    if (preferred.usable()) {
        if (auto r = findGVR(preferred.lists, name)) return *r;
        const auto& all = discovery.all();
        if (all.unanswered) return *all.error;
        if (all.usable()) {
            if (auto r = findGVR(all.lists, name)) return *r;
        }
    }
    // Reached when the server answered but its discovery was unusable or lacked the name. A name
    // from the table is not proof that the cluster serves it; "certificates" resolves here even
    // without cert-manager, and only the request that follows can tell.
    return fallbackGVR(name);
}

namespace {

// sharedDiscovery is the mapper's view of the action's discovery: the preferred versions until
// the mapper finds a kind missing there and invalidates, then every version.
class sharedDiscovery final : public kubeclient::CachedDiscovery {
  public:
    explicit sharedDiscovery(kubeclient::Client client) : m_client(std::move(client)) {}
    kubeclient::DiscoveryResult serverGroupsAndResources(const base::Context& ctx) override {
        // A ServerDiscovery lives for this one call, so m_own is passed in to outlast it and link
        // repeated calls of the same mapper.
        ServerDiscovery discovery(ctx, m_client, m_own);
        return m_every ? discovery.all() : discovery.preferred();
    }
    bool fresh() const override { return m_every; }
    // The switch goes one way: nothing sets m_every back, so after the first invalidate the mapper
    // sees fresh() as true and keeps getting every version.
    void invalidate() override { m_every = true; }

  private:
    kubeclient::Client m_client;
    std::shared_ptr<SharedDiscovery> m_own = std::make_shared<SharedDiscovery>();
    bool m_every = false;
};

}  // namespace

// Each mapper starts again from the preferred versions with its own discovery state. Code that
// maps several kinds should make one and pass it to the resolveGVRForGVK overload that takes a
// mapper.
std::unique_ptr<kubeclient::DeferredDiscoveryRESTMapper> discoveryRESTMapper(
    const kubeclient::Client& client) {
    return std::make_unique<kubeclient::DeferredDiscoveryRESTMapper>(
        std::make_shared<sharedDiscovery>(client));
}

// For a single lookup: the temporary mapper lives until the call in this statement has returned,
// and what it discovered goes with it.
base::Result<ResolvedResource> resolveGVRForGVK(const base::Context& ctx,
                                                const kubeclient::Client& client,
                                                const std::string& group,
                                                const std::string& version,
                                                const std::string& kind) {
    return resolveGVRForGVK(ctx, *discoveryRESTMapper(client), group, version, kind);
}

base::Result<ResolvedResource> resolveGVRForGVK(const base::Context& ctx,
                                                kubeclient::DeferredDiscoveryRESTMapper& mapper,
                                                const std::string& group,
                                                const std::string& version,
                                                const std::string& kind) {
    // Only the given version is offered, so the mapping is sought for the manifest's own version
    // rather than left to the server's preference.
    auto m = mapper.restMapping(ctx, group, kind, {version});
    if (!m) return m.error();
    return ResolvedResource{m->resource.group, m->resource.version, m->resource.resource,
                            m->scopeName == "namespace"};
}

// Decodes one manifest into an object. The first character after white space picks the parser: "{"
// means JSON, so even a YAML flow mapping such as {a: 1} goes to the JSON parser, and everything
// else is read as YAML. A document that decodes to null gives an empty object, so callers must
// check for missing fields themselves.
base::Result<json::object> decodeManifest(const std::string& bytes) {
    std::string_view trimmed = base::trimSpace(bytes);
    json::value v;
    if (!trimmed.empty() && trimmed.front() == '{') {
        auto parsed = base::parseJson(bytes);
        if (!parsed) return parsed.error();
        v = std::move(parsed).value();
    } else {
        auto parsed = base::parseYaml(bytes);
        if (!parsed) return parsed.error();
        v = std::move(parsed).value();
    }
    if (v.is_null()) return json::object();
    if (!v.is_object()) {
        // Null and objects are dealt with above, so what is left after array, string and bool is a
        // number. The message has the form of Go's encoding/json: the manifest "[1, 2]" is
        // reported as an array that cannot be unmarshalled.
        const char* what = v.is_array()    ? "array"
                           : v.is_string() ? "string"
                           : v.is_bool()   ? "bool"
                                           : "number";
        return base::Error(std::string("json: cannot unmarshal ") + what +
                               " into Go value of type map[string]interface {}",
                           base::ErrorKind::Invalid);
    }
    return std::move(v.get_object());
}

// Picks the namespace for a request path; empty means the path has none. Pods with no namespace
// give "default", while nodes with "dev" give "", because a namespace segment would be wrong for a
// cluster-wide resource.
std::string scopeNamespace(const ResolvedResource& r, const std::string& type,
                           const std::string& ns) {
    if (!r.namespaced || type == "namespaces") return {};
    return ns.empty() ? "default" : ns;
}

base::Result<AddressedResource> addressResource(const base::Context& ctx,
                                                const kubeclient::RestConfig& cfg,
                                                const std::string& type, const std::string& ns) {
    auto client = newClient(cfg);
    if (!client) return client.error();
    auto resolved = resolveGVR(ctx, *client, type);
    if (!resolved) return resolved.error();
    // Must come before the return, which moves resolved away.
    std::string scope = scopeNamespace(*resolved, type, ns);
    return AddressedResource{std::move(client).value(), std::move(resolved).value(),
                             std::move(scope)};
}

}  // namespace kube
