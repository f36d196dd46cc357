// ClientGoService: global search over every listable resource type of a cluster.
#include "kube/clientgo_service.h"

#include <algorithm>

#include "base/parallel.h"
#include "kube/clientgo_internal.h"
#include "kube/memory_service.h"
#include "kube/search_match.h"
#include "kube/search_merge.h"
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

    struct Target {
        kubeclient::GroupVersionResource gvr;
        std::string kind;
    };
    std::vector<Target> targets;
    for (const auto& list : found.lists) {
        auto gv = kubeclient::parseGroupVersion(list.groupVersion);
        if (!gv) continue;
        for (const auto& res : list.resources) {
            if (res.name.find('/') != std::string::npos) continue;
            targets.push_back({{gv->first, gv->second, res.name}, res.kind});
        }
    }
    // The lists go out together, pipelined in a few lanes on a connection each; their matches
    // are merged in discovery order afterwards, so the results and the cap are those of listing
    // one type after the other.
    std::vector<std::vector<SearchResult>> matches(targets.size());
    auto listing = base::withCancel(ctx);
    const base::Context& listCtx = listing.first;
    auto& stopListing = listing.second;
    SearchPrefix prefix(targets.size(), stopListing);
    const size_t lanes = std::min(kSearchParallel, targets.size());
    base::runParallel(lanes, lanes, [&](size_t lane) {
        std::vector<size_t> mine;
        std::vector<kubeclient::GroupVersionResource> gvrs;
        for (size_t i = lane; i < targets.size(); i += lanes) {
            mine.push_back(i);
            gvrs.push_back(targets[i].gvr);
        }
        kubeclient::listDynamicEach(*client, listCtx, gvrs, "",
                                    [&](size_t k, base::Result<kubeclient::ObjectList> objects) {
                                        const size_t i = mine[k];
                                        if (objects) {
                                            matchObjects(objects->items, targets[i].kind, q,
                                                         matches[i]);
                                            // The plural name lets the desktop send a hit to the
                                            // view that lists it.
                                            for (auto& hit : matches[i])
                                                hit.Resource = targets[i].gvr.resource;
                                        }
                                        prefix.finished(i, matches[i].size());
                                    });
    });
    stopListing();
    return mergeSearchMatches(matches);
}

}  // namespace kube
