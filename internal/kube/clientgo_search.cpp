// ClientGoService: global search over every listable resource type of a cluster.
#include "kube/clientgo_service.h"

#include "kube/clientgo_internal.h"
#include "kube/memory_service.h"
#include "kube/search_match.h"
#include "kubeclient/discovery.h"
#include "kubeclient/dynamic.h"

namespace kube {

base::Result<std::vector<SearchResult>> ClientGoService::GlobalSearch(const base::Context& ctx,
                                                                      const std::string& clusterID,
                                                                      const std::string& query) {
    auto conn = restConfig(m_resolver, ctx, clusterID);
    if (!conn) return m_mem->GlobalSearch(ctx, clusterID, query);
    const std::string q = normaliseQuery(query);
    if (q.empty()) return std::vector<SearchResult>{};
    auto client = newClient(conn->config);
    if (!client) return client.error();

    // Like resource resolution, a group that fails discovery (an aggregated API that is down)
    // leaves the others searchable.
    kubeclient::DiscoveryClient discovery(*client);
    auto found = discovery.serverPreferredResources(ctx);
    if (!found.usable()) return *found.error;

    std::vector<SearchResult> results;
    for (const auto& list : found.lists) {
        auto gv = kubeclient::parseGroupVersion(list.groupVersion);
        if (!gv) continue;
        for (const auto& res : list.resources) {
            if (res.name.find('/') != std::string::npos) continue;
            auto objects =
                kubeclient::listDynamic(*client, ctx, {gv->first, gv->second, res.name}, "");
            if (!objects) continue;
            const std::size_t before = results.size();
            const bool full = matchObjects(objects->items, res.kind, q, results);
            for (std::size_t i = before; i < results.size(); ++i) results[i].Resource = res.name;
            if (full) return results;
        }
    }
    return results;
}

}  // namespace kube
