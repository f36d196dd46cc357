// ClientGoService: ownership tree of one object.
#include "kube/clientgo_service.h"

#include "kube/address.h"
#include "kube/clientgo_internal.h"
#include "kube/kind_names.h"
#include "kube/memory_service.h"
#include "kube/tree_builder.h"
#include "kubeclient/dynamic.h"

namespace kube {

namespace json = base::json;

namespace {

// ClusterTreeSource reads the tree's objects through one call's API client.
class ClusterTreeSource final : public TreeSource {
  public:
    // Both arguments are kept as references, so the context and the client must outlive the
    // source. ResourceTree meets this by declaring the client before the source and finishing the
    // tree before it returns.
    ClusterTreeSource(const base::Context& ctx, const kubeclient::Client& client)
        : m_ctx(ctx), m_client(client) {}

    base::Result<TreeResource> resolve(const std::string& resource) override {
        auto r = resolveGVR(m_ctx, m_client, resource);
        if (!r) return r.error();
        return TreeResource{r->group, r->version, r->resource, r->namespaced};
    }
    base::Result<TreeResource> resolveKind(const std::string& group, const std::string& version,
                                           const std::string& kind) override {
        // The lookup starts from a kind instead of a resource name, and gives the same four fields
        // as resolve, so either result can be passed to get and list.
        auto r = resolveGVRForGVK(m_ctx, m_client, group, version, kind);
        if (!r) return r.error();
        return TreeResource{r->group, r->version, r->resource, r->namespaced};
    }
    base::Result<json::object> get(const TreeResource& r, const std::string& ns,
                                   const std::string& name) override {
        return kubeclient::getDynamic(m_client, m_ctx, {r.group, r.version, r.resource}, ns, name);
    }
    base::Result<json::array> list(const TreeResource& r, const std::string& ns) override {
        auto l = kubeclient::listDynamic(m_client, m_ctx, {r.group, r.version, r.resource}, ns);
        if (!l) return l.error();
        // The list result is local to this call, so its items are moved out instead of copied.
        return std::move(l->items);
    }
    std::string status(const std::string& resourceType, const json::object& obj) override {
        return extractStatus(resourceType, obj);
    }
    std::string kindOf(const std::string& resourceType) override {
        return deriveKindFromResource(resourceType);
    }

  private:
    const base::Context& m_ctx;
    const kubeclient::Client& m_client;
};

}  // namespace

base::Result<std::string> ClientGoService::ResourceTree(const base::Context& ctx,
                                                        const std::string& clusterID,
                                                        const std::string& resource,
                                                        const std::string& name) {
    // Without a connection for the cluster the in-memory service answers, and it gets the resource
    // text unsplit. A client that can't be built further down is returned as an error instead.
    auto conn = restConfig(m_resolver, ctx, clusterID);
    if (!conn) return m_mem->ResourceTree(ctx, clusterID, resource, name);
    // The address is split as typed: a blank before "pods" makes it another type.
    auto [type, ns] = splitAddress(resource);
    if (ns.empty()) ns = "default";

    auto client = newClient(conn->config);
    if (!client) return client.error();
    ClusterTreeSource src(ctx, *client);
    // Only the exact type "pods" is followed upwards to its owners; any other type is expanded
    // downwards. The two builders take their strings in different orders, and since all are
    // strings the compiler would not notice a swap.
    if (type == "pods") return buildParentChain(src, ns, name);
    return buildChildTree(src, ns, type, name);
}

}  // namespace kube
